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
// The level particle system loads, frees and clears them with the level.
void LoadAll();
void FreeAll();
void ClearAll();
// The view's camera changed: no streak may join the old and the new camera.
void ResetViewFlags(int view);
}

