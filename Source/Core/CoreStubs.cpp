// Stubs of the game-core services listed in CoreServices.h.
#include "Source/Core/CoreServices.h"

CRCSystem::CRCSystem(int, uint32_t, uint32_t, uint32_t, bool) {}

void RaceManager::CreateRace(int) {}
void RaceManager::StartRace() {}
void RaceManager::EndRace() {}
void RaceManager::AfterLevelDeInit() {}

void PollInput() {}
bool GetKeyDown(int) { return false; }
void StopAllRumble() {}
void ReleaseAllCachedIniFiles() {}
void FreeControllerLists() {}
