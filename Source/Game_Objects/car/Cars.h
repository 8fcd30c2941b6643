// Vehicle and physics services the game core calls (stubs until the cars exist).
#pragma once
#include <cstdint>
#include "Source/Core/Subsystem.h"

class VehicleManager : public EmptySubsystem {
public:
    bool mFrontEnd = false;
};

// ---- Stub: the physics car as the race results read it.
// The 128-byte vehicle state block (the car's performance records).
struct VehicleState {
    uint8_t mBytes[128];
    static void Copy(VehicleState* destination, const VehicleState* source);
};

class QVVehicle {
public:
    float GetTopSpeed() const { return mTopSpeed; }          // metres per second
    float GetAverageSpeed() const { return mAverageSpeed; }  // distance over driving time
    float GetRaceDistance() const { return mRaceDistance; }  // metres this race
    VehicleState* GetState() { return &mState; }

    float mTopSpeed = 0.0f;
    float mAverageSpeed = 0.0f;
    float mRaceDistance = 0.0f;
    VehicleState mState{};
};

class CarManager : public EmptySubsystem {
public:
    static constexpr int kCarSlots = 24;

    void PreTick();
    void TickAll();
    // The car of player 0 or 1 through GameRules' player car slots.
    QVVehicle* GetCar(int player);
    // Stub: the physics car of a car slot, null when none.
    QVVehicle* GetCarInSlot(int slot) { return (slot >= 0 && slot < kCarSlots) ? mCars[slot] : nullptr; }
    QVVehicle* mCars[kCarSlots] = {};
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
