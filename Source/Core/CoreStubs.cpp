// Stubs of the game-core services listed in CoreServices.h.
#include "Source/Core/CoreServices.h"
