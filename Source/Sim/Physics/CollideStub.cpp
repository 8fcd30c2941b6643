// Stub of the collision module: no bodies, no contacts yet.
#include "Source/Game_Objects/car/Cars.h"

void COLLIDE_integratebodies() {}
void COLLIDE_step(bool) {}
void COLLIDE_clearrace() {}
