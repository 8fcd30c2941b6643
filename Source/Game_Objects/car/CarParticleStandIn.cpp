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

// The car's particle requests go nowhere until the particles exist.
void QVVehicle::EmitSparks(const VECTOR3*, float, const VECTOR3*) {}
void QVVehicle::EmitExhaust(const VECTOR3*, float) {}
void QVVehicle::EmitWheelParticles(int, const VECTOR3*, int, float) {}
