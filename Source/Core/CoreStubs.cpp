// Stubs of the game-core services listed in CoreServices.h.
#include "Source/Core/CoreServices.h"

void PollInput() {}
bool GetKeyDown(int) { return false; }
void StopAllRumble() {}
void FreeControllerLists() {}
