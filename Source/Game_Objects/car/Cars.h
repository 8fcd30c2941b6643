// Vehicle and physics services the game core calls: the physics cars and
// their manager, and stubs of the vehicle manager's car table.
#pragma once
#include <cstdint>
#include "Source/Core/Subsystem.h"
#include "Source/Game_Objects/car/CarManager.h"
#include "Source/Game_Objects/car/QVVehicle.h"

class VehicleManager : public EmptySubsystem {
public:
    bool mFrontEnd = false;
};

// ---- Stub: the vehicle manager's car table.
struct CarTableEntry {
    int32_t carClass = 7;
    int32_t aiUsable = 1;      // non-zero: AI racers may drive it
    bool police = false;
    bool locked = false;
    int32_t displayNameId = -1;
    int32_t paintCount = 1;    // paints (colour values) the car offers
};

class CarTable {
public:
    static constexpr int kStubCars = 32;
    static CarTableEntry* GetEntry(int carId);  // null when the id names no car
    static int GetCarCount();
    static void SetCarCount(int count);          // stub: cars 0..count-1 exist
    static int GetClassOfCar(int carId);         // 7 when unknown
    static int GetDisplayNameId(int carId);      // -1 when unknown
    static int GetNthCarOfClass(int carClass, int n);  // -1 when none
    static bool IsCarIdLocked(int carId);        // false when unknown
};

namespace CarParticle {
void Tick();
}

void NEWTON_resetbodies();
void COLLIDE_integratebodies();
void COLLIDE_step(bool odd);
void COLLIDE_clearrace();
