// Stub of the collision module: no bodies, no contacts yet.
#include "Source/Game_Objects/car/Cars.h"
#include "Source/World/StubJournal.h"

void COLLIDE_integratebodies() { StubJournal::Note("COLLIDE_integratebodies"); }
void COLLIDE_step(bool) { StubJournal::Note("COLLIDE_step"); }
void COLLIDE_clearrace() {}
