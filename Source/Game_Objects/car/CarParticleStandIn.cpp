// Stand-in for the car particles until they are built: the level particle
// system's calls at level init, de-init and reset are only counted, so the
// tests can see them made. The real module replaces this whole file.
#include "Source/Game_Objects/car/Cars.h"

namespace {
CarParticle::StandInCalls gCalls;
}

void CarParticle::LoadAll() { ++gCalls.loads; }
void CarParticle::FreeAll() { ++gCalls.frees; }
void CarParticle::ClearAll() { ++gCalls.clears; }

CarParticle::StandInCalls& CarParticle::StandInCallCounts() { return gCalls; }
