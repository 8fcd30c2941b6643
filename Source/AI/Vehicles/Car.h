// The AI car: a vehicle bound to one physics car that it drives by filling a
// control record every tick, as a human driver's input would. Racers,
// traffic, cops and the humans' own race cars are all cars.
#pragma once
#include <cstdint>

#include "Source/AI/Appearance.h"
#include "Source/AI/Vehicles/Vehicle.h"

class QVVehicle;
class CameraView;
struct CollisionReport;

namespace AI {

class LookAhead;
class Pursuit;
class VehicleProto;

// Driving states.
enum DrivingState : int32_t {
    kNormal = 0,
    kReverse = 1,
    kReverseTurn = 2,
    kRockford = 3,
    kParked = 4,
    kPullingOver = 5,
};

// Stun lengths (frames) every car shares.
extern int32_t gMaxStunPeriod;  // 180

class Car : public Vehicle {
public:
    // The name, model, skin, paint colour and horn patterns come from the
    // prototype (none: empty name and patterns, ids 0).
    explicit Car(const VehicleProto* proto = nullptr);
    ~Car() override = default;

    // ---- physical object
    NewtonBody* GetBody() override;
    const NewtonBody* GetBodyConst() const override;

    // ---- castable
    Car* AsCar() override { return this; }
    const Car* AsCarConst() const override { return this; }

    // ---- entity and vehicle operations
    bool Think() override;
    void Drive(bool planOnly) override;
    bool IsHiddenInView(const PlayerView* view) const override;
    void Reset() override;
    void StartPullingOver(int frames) override;
    int GetRoadLayer() const override { return 0; }
    void DriveTowards(float speed, const VECTOR3* point) override;
    uint8_t GetThrottle() const override;
    uint8_t GetBrake() const override;
    float GetSteer() const override;
    const VECTOR3* GetLocalVelocity() const override;
    VECTOR3* GetLocalVelocity() override;
    float GetSpeed() const override;
    using Vehicle::SetLocalVelocity;
    void SetLocalVelocity(float x, float y, float z) override;
    const MATRIX3* GetOrientation() const override;
    MATRIX3* GetOrientation() override;
    // Throttle and brake from a target speed (m/s), kept between ticks.
    void ComputeThrottle(float targetSpeed, ControlInput* control) override;

    // ---- car operations
    virtual void Park() { mDrivingState = kParked; }
    virtual void PullOver() { mDrivingState = kPullingOver; }
    // Wakes a sleeping car on the road where it is, along its route; false
    // off the (loaded) road.
    virtual bool SnapToRoute();
    virtual void OnImpact(const CollisionReport* report);
    virtual void HonkOncoming(Entity* other, float closingSpeed, float distance);
    // Whether to follow the car ahead; the base car honks and never follows.
    virtual bool HonkBlocking(Entity* other, float distance);
    virtual void DriveNormal(ControlInput* control) = 0;
    virtual void DriveReverse(ControlInput* control);
    virtual void DriveIdle(ControlInput* control) { (void)control; }
    virtual void DrivePullingOver(ControlInput* control);
    virtual void DriveParked(ControlInput* control);
    // A three-point turn towards the road's direction; true when it took control.
    virtual bool TurnAround(ControlInput* control, float speed);
    virtual void SetParked(bool parked);
    virtual bool IsParked() const { return mDrivingState == kParked; }
    virtual bool IsPullingOver() const { return mDrivingState == kPullingOver; }
    virtual void Stun(float strength);
    virtual int GetStunFramesLeft();
    virtual int GetMinStunPeriod() const { return 1; }
    virtual int GetMaxStunPeriod() const { return gMaxStunPeriod; }
    virtual float GetGripFactor() const;
    // The look-ahead plan: the point to steer at and the speed; false leaves
    // the outputs as the inputs.
    virtual bool ComputeSteerTarget(const VECTOR3* point, VECTOR3* outPoint, float speed, float* outSpeed,
                                    float lookAheadTime);
    // One neighbour's influence on the plan.
    virtual void ObserveEntity(LookAhead* planner, Entity* entity, float speed);

    // ---- non-virtual
    int GetCarIndex() const;
    QVVehicle* GetVehicle() const { return mCar; }
    // Stores the car and leaves the entity inactive until spawned.
    void AttachCar(QVVehicle* car);
    void SetResetPending(bool pending);
    bool IsResetPending() const { return mResetPending; }
    int GetDrivingState() const { return mDrivingState; }
    void SetDrivingState(int state) { mDrivingState = state; }
    const char* GetDrivingStateName() const;
    static const char* GetDrivingStateName(int state);
    void DeactivateBody();
    bool IsStoppedOrInactive() const;
    // Steers at the point (AI frame): the angle to it in turns.
    float SteerTowards(const VECTOR3* point, ControlInput* control);
    void Honk(const char* pattern);
    void Honk(int pattern) { Honk(pattern >= 0 && pattern < kHornPatternCount ? mHorns[pattern] : nullptr); }
    void ApplyHornPattern(ControlInput* control) const;
    bool IsHornSounding(int now) const;
    // Places the body (physics frame) and re-finds the route.
    void PlaceAt(const VECTOR3* position, const MATRIX3* orientation, bool keepRoute);
    // The road point some metres ahead on the route, with its two side
    // points (AI frame); false without a route.
    struct RoutePoint {
        VECTOR3 position;
        VECTOR3 sides[2];
    };
    bool FindPointAhead(float metres, RoutePoint* out) const;
    // The triangle the player cop sees above a suspect, in the colour given,
    // drawn in the view's world; it never lets the window messages through
    // from inside the drawing.
    void DrawMarker(PlayerView* view, uint8_t red, uint8_t green, uint8_t blue) const;
    void DrawMarker(const CameraView* camera, uint8_t red, uint8_t green, uint8_t blue) const;
    // While alive: depth writes off and no window messages pumped from inside
    // the drawing (a marker is drawn in the middle of the frame); the state
    // before comes back at its end.
    class MarkerDrawState {
    public:
        MarkerDrawState();
        ~MarkerDrawState();
        MarkerDrawState(const MarkerDrawState&) = delete;
        MarkerDrawState& operator=(const MarkerDrawState&) = delete;

    private:
        bool mDepthWrite;
        bool mAlpha;
        bool mPump;
    };

    // Fields in order.
    char mName[kVehicleNameSize] = {};
    uint8_t mSpareByte = 0;
    int32_t mModelId = 0;
    int32_t mSkinId = 0;
    int32_t mPaintColourId = 0;
    QVVehicle* mCar = nullptr;
    int32_t mPullOverStart = -1;
    int32_t mPullOverDuration = -1;
    VECTOR3 mReverseAnchor{0.0f, 0.0f, 0.0f};
    float mThrottleState = 0.0f;
    float mSteeringAngle = 0.0f;
    float mTargetSpeed = 0.0f;
    int32_t mDrivingState = kNormal;
    bool mDeactivateWhenParked = false;
    bool mResetPending = false;
    int32_t mResetFrame = -1;
    int32_t mResetHold = 1200;
    int32_t mStunStart = -1;
    int32_t mStunLength = -1;
    char mHorns[kHornPatternCount][kHornPatternSize] = {};
    char mHornBuffer[kHornPatternSize] = {};
    int32_t mHornStart = 0;
    int32_t mHornLength = 0;
    // The unattended driver's watch on a car nobody drives: the frame it
    // last made way along the road (-1: not yet watched), the frame it last
    // moved either way, and the frame its backing off ends (-1: not backing).
    int32_t mUnattendedWayFrame = -1;
    int32_t mUnattendedMovedFrame = -1;
    int32_t mUnattendedBackOffUntil = -1;
};

}  // namespace AI
