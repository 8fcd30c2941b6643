// Stub of the rigid-body props: nothing to reset until they exist.
#include "Source/Game_Objects/car/Cars.h"

void NEWTON_resetbodies() {}
