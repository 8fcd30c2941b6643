// Vehicle and physics services the game core calls: the physics cars and
// their manager, and the vehicle manager with its car table.
#pragma once
#include <cstdint>
#include "Source/Core/Subsystem.h"
#include "Source/Game_Objects/car/CarManager.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/Game_Objects/car/VehicleManager.h"

namespace CarParticle {
void Tick();
// Stand-ins until the car particles exist (CarParticleStandIn.cpp): the level
// particle system loads, frees and clears them with the level.
void LoadAll();
void FreeAll();
void ClearAll();
struct StandInCalls {
    int loads = 0, frees = 0, clears = 0;
};
StandInCalls& StandInCallCounts();
// Stub: the car particles are tested again for a view whose camera changed
// (counts the calls per view).
void ResetViewFlags(int view);
int ResetViewFlagsCount(int view);
}

void NEWTON_resetbodies();
void COLLIDE_integratebodies();
void COLLIDE_step(bool odd);
void COLLIDE_clearrace();
