// The police helicopter and the barrels it drops. At high pursuit levels the
// director calls a helicopter in: it appears some way ahead of or behind the
// speeder, flies over it along the helicopter's own road network (layer 1),
// drops barrels in patterns when it is right above, and flies home when the
// pursuit is over. Helicopter, rotor blades and barrels are level props
// ("helicopter", "blades_main", "blades_tail", "Tbarrel...").
//
// Frames: the flight works in the AI frame (z negated); the body, the props
// and the barrels' launch velocities are in the physics frame.
#pragma once
#include <cstdint>

#include "Source/AI/Road/RouteGraph.h"
#include "Source/AI/Vehicles/Vehicle.h"

class BoomObject;
class NewtonBody;

namespace AI {

class HelicopterProto;
class Pursuit;
class HeliProjectile;

// When a barrel dropped from a height h above the speeder lands, and how fast
// it is thrown down to land in time.
struct DropTiming {
    float fallTime;   // seconds
    float dropSpeed;  // initial downward speed, m/s
};
DropTiming ComputeDropTiming(float height);
// The sideways factor (-1..1) of drop `index` (0..4) of a pattern 0..2; the
// third pattern draws it from GameRandom.
float DropLateralFactor(int pattern, int index);

constexpr float kHeliDropRange = 100.0f;
constexpr float kHeliLaunchDistance = 250.0f;
constexpr float kHeliSpawnHeight = 5.5f;
constexpr float kHeliInitialSpeed = 44.703f;
constexpr float kHeliHomeRadius = 300.0f;
// The rotor wash reaches the ground below this height.
constexpr float kRotorWashHeight = 20.0f;

enum HeliFlightState : int32_t { kHeliIdle = 0, kHeliChasing = 1, kHeliReturning = 2 };

class AIHelicopter : public Vehicle {
public:
    explicit AIHelicopter(const HelicopterProto* proto);
    ~AIHelicopter() override = default;

    int GetType() const override { return kEntityHelicopter; }
    NewtonBody* GetBody() override { return mBody; }
    const NewtonBody* GetBodyConst() const override { return mBody; }
    VECTOR3* GetForward(VECTOR3* out) const override;

    bool Think() override;
    void Drive(bool planOnly) override;
    // The body and both blade props are shown (never simulated) while active.
    bool SetActive(bool active) override;
    void Reset() override;
    int GetRoadLayer() const override { return 1; }
    uint8_t GetThrottle() const override { return mThrottle; }
    uint8_t GetBrake() const override { return mBrake; }
    float GetSteer() const override { return float(mSteer) / 127.0f; }
    const VECTOR3* GetLocalVelocity() const override { return &mLocalVelocity; }
    VECTOR3* GetLocalVelocity() override { return &mLocalVelocity; }
    float GetSpeed() const override { return mLocalVelocity.z; }
    using Vehicle::SetLocalVelocity;
    void SetLocalVelocity(float x, float y, float z) override { mLocalVelocity = {x, y, z}; }
    const MATRIX3* GetOrientation() const override;
    MATRIX3* GetOrientation() override;
    Path* ChooseSegment(const RoadCursor& candidates) override;
    int GetPreferredDirection() override { return mChaseDirection; }
    // Moves the throttle state towards the target speed (the control is the
    // helicopter's own; the argument may be null).
    void ComputeThrottle(float targetSpeed, ControlInput* control) override;

    // ---- flight
    void Launch(Pursuit* pursuit);
    void SendHome();
    void DropProjectile();
    // After the physics step: attitude, pose, blades.
    void PostPhysics();
    void Chase();
    void ReturnHome();
    void ApplyControls();
    void RotorWash();
    void UpdateTargetSegment();
    // Puts the helicopter at a point (AI frame), still, level, on its route.
    void PlaceAt(const VECTOR3* position);
    // The yaw error (turns) towards the point, the steer byte set from it.
    float SteerTowards(const VECTOR3* point);
    bool IsFlying() const { return mFlying; }
    Pursuit* GetPursuit() const { return mPursuit; }

    // Fields in order.
    NewtonBody* mBody = nullptr;
    const HelicopterProto* mProto;
    int32_t mChaseDirection = 1;
    int32_t mPattern = 0;
    int32_t mSide = 1;
    int32_t mDropsInPattern = 0;
    bool mTaken = false;
    bool mFlying = false;
    int32_t mPatternsDone = 0;
    VECTOR3 mLocalVelocity{0.0f, 0.0f, 0.0f};
    int32_t mFlightState = kHeliIdle;
    float mPitch = 0.0f, mYaw = 0.0f, mRoll = 0.0f;  // turns
    float mPitchRate = 0.0f, mYawRate = 0.0f, mRollRate = 0.0f;  // turns per second
    float mTargetSpeed = 0.0f;
    float mMaxSpeed;
    Pursuit* mPursuit = nullptr;
    float mThrottleState = 0.0f;
    int8_t mSteer = 0;
    uint8_t mThrottle = 0;
    uint8_t mBrake = 0;
    VECTOR3 mHome{0.0f, 0.0f, 0.0f};
    const VECTOR3* mTargetPosition = nullptr;
    Path* mTargetSegment = nullptr;
    int32_t mTargetPoint = -1;
    Route mRouteBuffer;
    int16_t mRouteCount = 0;
    int32_t mFlightEnd = 0;
    float mBladeAngle = 0.0f;
    bool mClose = false;
    int32_t mNextDropFrame = 0;
    bool mDropWindow = false;
    float mFallTime = -1.0f;
    float mDropSpeed = 0.0f;
    BoomObject* mMainBlades = nullptr;
    BoomObject* mTailBlades = nullptr;
    BoomObject* mBoom = nullptr;
    VECTOR3 mLookPoint{0.0f, 0.0f, 0.0f};  // AI frame, the last one steered at

private:
    // The speeder's position (AI frame), null without a pursuit or speeder.
    const Entity* speeder() const;
    // Route to the target on layer 1; the direction to fly, the distance
    // along (signed on one segment) and the next segment. False without one.
    bool routeToTarget(int* direction, float* along, Path** next);
    // Not flying, no drops under way, no flight time.
    void endFlight();
    // Turn limit and throttle for a target speed with the look-ahead point.
    void steerAndThrottle(float targetSpeed);
};

// A barrel the helicopter drops: a level prop given a body while it flies.
class HeliProjectile : public Entity, public virtual PhysicalObject {
public:
    HeliProjectile() = default;
    ~HeliProjectile() override = default;
    int GetType() const override { return kEntityHeliProjectile; }
    const VECTOR3* GetPosition() const override;
    NewtonBody* GetBody() override { return mBody; }
    const NewtonBody* GetBodyConst() const override { return mBody; }
    bool Think() override { return false; }
    // The barrel's step: its age, what it hit, the prop following the body.
    void Drive(bool planOnly) override;
    void Reset() override;

    // Thrown from the helicopter with a velocity (physics frame).
    void Launch(AIHelicopter* helicopter, const VECTOR3* velocity);
    // Once: the barrel bursts; a car it hit is thrown about.
    void Explode(Car* car);
    bool IsFree() const { return !IsActive(); }

    NewtonBody* mBody = nullptr;
    int32_t mPoolIndex = 0;
    BoomObject* mBoom = nullptr;
    int32_t mLaunchFrame = 0;
    AIHelicopter* mHelicopter = nullptr;
    int32_t mExplosionCountdown = 0;
    int32_t mSpare = 0;
    int32_t mDustCountdown = 0;
    bool mArmed = false;
    int32_t mRemainingAfterHit = 0;
};

// The level's helicopters and barrels.
class HelicopterPool {
public:
    static constexpr int kMaxHelicopters = 2;
    static constexpr int kMaxProjectiles = 5;
    static HelicopterPool& Get();

    // Level reset: none taken, every barrel back.
    void Reset();
    // Level end: forgets them (the entity list deletes them).
    void Release();
    // The first helicopter no pursuit has, now taken; null when none.
    AIHelicopter* TakeFreeHelicopter();
    void PostPhysicsAll();
    bool AllProjectilesFree() const;
    HeliProjectile* FirstFreeProjectile() const;

    AIHelicopter* mHelicopters[kMaxHelicopters] = {};
    int32_t mHelicopterCount = 0;
    HeliProjectile* mProjectiles[kMaxProjectiles] = {};
    int32_t mProjectileCount = 0;
};

struct Helicopter {
    // Makes the level's helicopters (at least two when the level has them;
    // the argument is the number of human race cars) and barrels from its
    // props, in prop order, until both or five barrels are made; how many
    // helicopters were made.
    static int Load(int humanRaceCars);
};

}  // namespace AI
