// Vehicle and physics services the game core calls (stubs until the cars exist).
#pragma once
#include <cstdint>
#include "Source/Core/Subsystem.h"
#include "Source/Game_Objects/car/VehicleManager.h"

namespace AI {
class AIPlayer;
class Car;
}
class NewtonBody;

// ---- Stub: the physics car as the race results read it.
// The 128-byte vehicle state block (the car's performance records).
struct VehicleState {
    uint8_t mBytes[128];
    static void Copy(VehicleState* destination, const VehicleState* source);
};

// ---- Stub: the car's rigid body as far as the replay reads it.
struct RigidBody {
    float mCheckValue = 0.0f;  // repeats when the same inputs replay from the same seed
};

class QVVehicle {
public:
    RigidBody* GetRigidBody() { return mRigidBody; }
    RigidBody* mRigidBody = nullptr;  // stub: null until physics gives the car a body

    // ---- Stub: the controls and the transmission the Input System drives.
    struct Controls {
        uint8_t throttle = 0;
        bool throttleAnalog = false;
        uint8_t brake = 0;
        bool brakeAnalog = false;
        float steering = 0.0f;  // -1..1, positive = left
        bool steeringAnalog = false;
        uint8_t handbrake = 0;
        uint8_t horn = 0;
    };
    bool IsAutomatic() const { return mAutomatic; }
    int ShiftUp() { return mGear < 7 ? ++mGear : mGear; }   // the gear now (0 reverse, 1 neutral, 2..7)
    int ShiftDown() { return mGear > 0 ? --mGear : mGear; }
    void SelectGear(int gear) {
        if (gear >= 0 && gear <= 7) mGear = gear;
    }
    void ResetOnRoad(float speed) {  // metres per second
        ++mResetCount;
        mResetSpeed = speed;
    }
    AI::AIPlayer* GetPlayerController() { return mPlayerController; }
    Controls mControls;
    bool mAutomatic = true;
    int32_t mGear = 1;
    int32_t mRequestedGear = 1;
    bool mResetRefused = false;
    int32_t mResetCount = 0;
    float mResetSpeed = 0.0f;
    AI::AIPlayer* mPlayerController = nullptr;

    // ---- Stand-in: what the rigid bodies and the collision step ask of the
    // ---- physics car (its body, who drives it, whether its wheels carry it).
    NewtonBody* mBody = nullptr;
    bool mComputerDriven = false;
    int32_t mPlayerIndex = -1;           // the human player driving it, -1 none
    bool mSupportedOnGround = false;     // the wheels carry the car
    AI::Car* mController = nullptr;      // the AI car driving it, null none
    bool IsComputerDriven() const { return mComputerDriven; }
    bool IsHumanDriven() const { return !mComputerDriven && mPlayerIndex >= 0; }
    bool SupportOnGround() const { return mSupportedOnGround; }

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

namespace CarParticle {
void Tick();
}

void NEWTON_resetbodies();
void COLLIDE_integratebodies();
void COLLIDE_step(bool odd);
void COLLIDE_clearrace();
