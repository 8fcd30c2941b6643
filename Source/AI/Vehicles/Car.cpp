// The AI car: the per-tick plan and drive, throttle and brake from a target
// speed, steering, turning round, stopping, pulling over, stun and the horn.
#include "Source/AI/Vehicles/Car.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "Source/AI/AISystem.h"
#include "Source/AI/Protos.h"
#include "Source/AI/Road/RoadMath.h"
#include "Source/Core/GameClock.h"
#include "Source/Core/Game/ControlInput.h"
#include "Source/Core/Game/InputSystem.h"
#include "Source/Core/Game/Race.h"
#include "Source/Core/Game/RaceManager.h"
#include "Source/Core/GameSound.h"
#include "Source/Core/GameView.h"
#include "Source/Core/SystemManager.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/World/Bodies/Newton.h"
#include "Source/World/Level/Surfaces.h"

namespace AI {

using namespace road;

// Turns a route and a target speed into the controls of an AI car, then moves the car. Think
// refreshes the route; Drive clears the plan, lets the handler of the driving state fill a
// ControlInput, passes it to the control listener, and then either runs the physics or moves the
// car straight towards its target. mTargetSpeed and mTarget carry the plan into that last step.
// Stun, pull-over and horn timing is kept in SimTick frames, and with no QVVehicle attached the
// getters return neutral values.
int32_t gMaxStunPeriod = 180;

namespace {
constexpr float k10Mph = 4.4703f;
constexpr float k60Mph = 26.8218f;
constexpr int kAirborneFrames = 15;

// The counter must exceed 15, so a short hop does not take throttle and steering away. A body that
// is not active never counts as airborne.
bool airborne(const NewtonBody* body) { return body && body->active && body->contactCounter > kAirborneFrames; }

// Letter k of a horn pattern lasts (k - 64) x 5 frames.
int letterFrames(char c) { return (std::toupper(static_cast<unsigned char>(c)) - 64) * 5; }

// A vector of the physics frame in the body's own frame.
VECTOR3 toBody(const NewtonBody* body, const VECTOR3& v) {
    // Each row of the matrix is one body axis, so the three dot products are the vector's parts
    // along the body's x, y and z.
    const float* m = body->orientation.m;
    return VECTOR3{v.x * m[0] + v.y * m[1] + v.z * m[2], v.x * m[3] + v.y * m[4] + v.z * m[5],
                   v.x * m[6] + v.y * m[7] + v.z * m[8]};
}
}  // namespace

// Copies what it needs from the proto; a null proto leaves the members at their defaults. The last
// byte of the name and of each horn pattern is forced to 0, so later string reads end inside the
// arrays.
Car::Car(const VehicleProto* proto) {
    if (!proto) return;
    const VehicleDescription& d = proto->mDescription;
    std::memcpy(mName, d.name, sizeof mName);
    mName[sizeof mName - 1] = 0;
    mModelId = d.model;
    mSkinId = d.skin;
    VehicleProto* p = const_cast<VehicleProto*>(proto);
    if (const AIRacerProto* racer = p->AsRacerProto()) mPaintColourId = racer->mAttributes.colour;
    if (const PerpProto* perp = p->AsPerpProto()) mPaintColourId = perp->mAttributes.colour;
    std::memcpy(mHorns, d.horns, sizeof mHorns);
    for (auto& h : mHorns) h[kHornPatternSize - 1] = 0;
}

NewtonBody* Car::GetBody() { return mCar ? mCar->mBody : nullptr; }
const NewtonBody* Car::GetBodyConst() const { return mCar ? mCar->mBody : nullptr; }

int Car::GetCarIndex() const { return mCar ? mCar->mSlot : -1; }

void Car::AttachCar(QVVehicle* car) {
    mCar = car;
    SetActive(false);
}

// The frame is stored with the flag so that the wait can be measured; -1 means no reset is
// pending.
void Car::SetResetPending(bool pending) {
    mResetPending = pending;
    mResetFrame = pending ? SimTick : -1;
}

const char* Car::GetDrivingStateName(int state) {
    static const char* const kNames[] = {"kNormal", "kReverse", "kReverseTurn", "kRockford", "kParked", "kPullingOver"};
    return (state >= 0 && state < 6) ? kNames[state] : "UNKNOWN STATE";
}
const char* Car::GetDrivingStateName() const { return GetDrivingStateName(mDrivingState); }

void Car::DeactivateBody() {
    NewtonBody* body = GetBody();
    if (!body) return;
    // Skids are ended on all four wheels before the body is switched off and hidden.
    for (int w = 0; w < 4; ++w) mCar->EndWheelSkid(w);
    body->active = 0;
    body->visible = 0;
}

bool Car::IsStoppedOrInactive() const {
    return !IsActive() || mDrivingState == kParked || mDrivingState == kPullingOver;
}

// The value -1 marks the frame timers as unset, while a horn start and length of 0 together mean
// no pattern, which is the pair ApplyHornPattern tests.
void Car::Reset() {
    mDrivingState = kNormal;
    Vehicle::Reset();
    mReverseAnchor = VECTOR3{0.0f, 0.0f, 0.0f};
    mThrottleState = mSteeringAngle = mTargetSpeed = 0.0f;
    mDeactivateWhenParked = mResetPending = false;
    mHornStart = mHornLength = 0;
    mStunStart = mStunLength = -1;
    mPullOverStart = mPullOverDuration = -1;
    mResetFrame = -1;
    mUnattendedWayFrame = mUnattendedMovedFrame = mUnattendedBackOffUntil = -1;
}

// The time runs from this call and not from the moment the car stands still, so the drive to the
// road's edge uses up part of it.
void Car::StartPullingOver(int frames) {
    mPullOverStart = SimTick;
    mPullOverDuration = frames;
    mDrivingState = kPullingOver;
}

void Car::SetParked(bool parked) {
    if (!mCar) return;
    if (parked)
        Park();
    else
        mDrivingState = kNormal;
}

// ---------------------------------------------------------------- the car's state

uint8_t Car::GetThrottle() const { return mCar ? mCar->mControls.throttle : 0; }
uint8_t Car::GetBrake() const { return mCar ? mCar->mControls.brake : 0; }
float Car::GetSteer() const { return mCar ? mCar->mControls.steering : 0.0f; }

const VECTOR3* Car::GetLocalVelocity() const {
    static const VECTOR3 kZero{0.0f, 0.0f, 0.0f};
    return mCar ? &mCar->mLocalVelocity : &kZero;
}
VECTOR3* Car::GetLocalVelocity() {
    // Without a car, callers get a shared scratch vector that is zeroed at each call; anything
    // written to it is lost.
    static VECTOR3 scratch;
    if (mCar) return &mCar->mLocalVelocity;
    scratch = VECTOR3{0.0f, 0.0f, 0.0f};
    return &scratch;
}
// Signed speed along the car's own z axis, negative when rolling backwards; the throttle and
// steering code depend on that sign.
float Car::GetSpeed() const { return mCar ? mCar->mLocalVelocity.z : 0.0f; }
void Car::SetLocalVelocity(float x, float y, float z) {
    if (mCar) mCar->mLocalVelocity = VECTOR3{x, y, z};
}

const MATRIX3* Car::GetOrientation() const {
    const NewtonBody* body = GetBodyConst();
    return body ? &body->orientation : nullptr;
}
MATRIX3* Car::GetOrientation() {
    NewtonBody* body = GetBody();
    return body ? &body->orientation : nullptr;
}

// ---------------------------------------------------------------- thinking and driving

bool Car::Think() {
    if (!IsActive()) return false;
    UpdateRoute();
    const NewtonBody* body = GetBodyConst();
    // An active body is moved by the physics in Drive, so only a car whose body is switched off is
    // put back on its route here.
    if (!mCar || !body || body->active) return true;
    SnapToRoute();
    return true;
}

void Car::Drive(bool planOnly) {
    if (!mCar) return;
    // Cleared first, so a handler that sets no speed leaves a target of 0 instead of the last
    // update's speed.
    mTargetSpeed = 0.0f;
    SnapRouteToPosition();
    ControlInput control;
    std::memset(static_cast<void*>(&control), 0, sizeof control);
    // The horn goes in right after the clearing; steering and throttle later add their flags with
    // OR, which keeps the horn bit.
    ApplyHornPattern(&control);
    switch (mDrivingState) {
        case kParked: DriveParked(&control); break;
        case kPullingOver: DrivePullingOver(&control); break;
        default: DriveNormal(&control); break;
    }
    CarControlListener::Instance().ProcessForCar(this, control);
    // A plan-only call still changes the driving state and reaches the control listener, but
    // leaves out the sound, the movement and the state block.
    if (planOnly) return;
    if (GameSound* audio = GetGameSound()) audio->AddNearbyCar(mCar, GetType());
    NewtonBody* body = GetBody();
    if (body && body->active)
        mCar->UpdatePhysics();
    else
        DriveTowards(mTargetSpeed, &mTarget);
    mCar->UpdateStateBlock();
}

void Car::DriveTowards(float speed, const VECTOR3* point) {
    Vehicle::DriveTowards(speed, point);
    // No physics step sets the velocity on this path, so it is written by hand for GetSpeed to
    // report the speed used.
    if (mCar) mCar->mLocalVelocity.z = speed;
}

void Car::ComputeThrottle(float t, ControlInput* control) {
    control->mFlags |= ControlFlags::kThrottleAnalog | ControlFlags::kBrakeAnalog;
    // Off the ground both pedals are released and the function returns early, so mThrottleState
    // and mTargetSpeed keep their values.
    if (airborne(GetBodyConst())) {
        control->mThrottle = control->mBrake = 0;
        return;
    }
    mTargetSpeed = t;
    const float v = GetSpeed();
    float s = mThrottleState;
    if (t > 0.0f && v > 0.0f) {
        // With target and speed both forward, the pedal follows the error directly. Up to 10 mph
        // too fast the car coasts; beyond that it brakes at 0.02 per mph, so 25 mph over gives
        // 0.5. Too slow, it gains 0.05 per mph, so a 20 mph gap gives full throttle.
        const float d = t - v;
        if (d < -k10Mph)
            s = std::clamp(d * kMsToMph * 0.02f, -1.0f, 1.0f);
        else if (d < 0.0f)
            s = 0.0f;
        else
            s = std::clamp(d * kMsToMph * 0.05f, -1.0f, 1.0f);
    } else {
        // When car and target go opposite ways, both faster than 10 mph, the pedal jumps to its
        // far end. Stepping there by 0.06 would take 17 calls from 0.
        if (v > k10Mph && t < -k10Mph && s >= 0.0f)
            s = -1.0f;
        else if (v < -k10Mph && t > k10Mph && s <= 0.0f)
            s = 1.0f;
        if (v < t) {
            s = std::min(s + 0.06f, 1.0f);
        } else if (v > t) {
            if (v < t + k10Mph && v > k60Mph)
                s = 0.0f;
            else
                s = std::max(std::min(s, 0.0f) - 0.06f, -1.0f);
        } else {
            if (s < 0.0f) s = 0.0f;
            else s = std::max(s - 0.06f, 0.0f);
        }
        s = std::clamp(s, -1.0f, 1.0f);
        const float e = std::fabs(v - t);
        // Within 10 mph of the target most of the pedal is limited to the size of the error, which
        // softens the approach. At 5 mph off, h is 0.5 and a pedal of 1 becomes 0.8 x 0.5 + 0.2 x
        // 1 = 0.6.
        if (e < k10Mph) {
            const float h = e / k10Mph;
            s = 0.8f * std::clamp(s, -h, h) + 0.2f * s;
        }
    }
    mThrottleState = s;
    // One signed state drives both pedals, so throttle and brake are never pressed together.
    // Negative targets also end up on the brake, which thereby serves as the reverse pedal.
    if (s >= 0.0f) {
        control->mThrottle = uint8_t(std::clamp(int(s * 255.0f), 0, 255));
        control->mBrake = 0;
    } else {
        control->mBrake = uint8_t(std::clamp(int(-s * 255.0f), 0, 255));
        control->mThrottle = 0;
    }
}

float Car::SteerTowards(const VECTOR3* point, ControlInput* control) {
    SetTarget(point);
    control->mFlags |= ControlFlags::kSteeringAnalog;
    const NewtonBody* body = GetBodyConst();
    if (!body) return 0.0f;
    // Route points have z with the opposite sign to the physics frame, hence -point->z; without
    // the flip the car would steer for a mirrored point.
    const VECTOR3 offset{point->x - body->position.x, point->y - body->position.y, -point->z - body->position.z};
    // A target directly above or below gives no direction, so the wheels are set straight.
    if (offset.x == 0.0f && offset.z == 0.0f) {
        mSteeringAngle = 0.0f;
        control->mSteering = 0;
        return 0.0f;
    }
    const VECTOR3 local = toBody(body, offset);
    float angle = std::clamp(MATH_atan2(local.x, local.z), -0.5f, 0.5f);
    // Rolling backwards, the same wheel angle swings the car the other way, so the sign is turned.
    if (GetSpeed() < 0.0f) angle = -angle;
    float used = angle;
    // In the air the wheels are set along the direction of travel rather than at the target. The
    // returned angle is still the one to the target.
    if (airborne(body)) {
        const VECTOR3& lv = mCar->mLocalVelocity;
        used = (lv.x == 0.0f && lv.z == 0.0f) ? 0.0f : MATH_atan2(lv.x, lv.z);
    }
    const float lock = mCar->mDerived.maxSteer;
    mSteeringAngle = used;
    if (lock > 0.0f) {
        // Scales to the car's own lock: at half of it, 0.5 x 127 = 63.5 is cut to 63.
        // mSteeringAngle keeps the angle from before this limit.
        used = std::clamp(used, -lock, lock);
        control->mSteering = int8_t(std::clamp(int(used / lock * 127.0f), -127, 127));
    } else {
        control->mSteering = 0;
    }
    return angle;
}

void Car::DrivePullingOver(ControlInput* control) {
    // The walk runs on a copy, so looking ahead for the aim point does not advance mRoute.
    RouteFollower walk = mRoute;
    RoadPoint* reached = nullptr;
    walk.WalkAhead(2.0f, &reached);
    const RoadFrame f = walk.GetFrameAt(walk.GetLookOffset());
    const RoadPoint* p = walk.GetPointAt(walk.GetLookOffset());
    VECTOR3 aim = f.position;
    if (p) {
        // The edge depends on the travel direction along the path; the aim is moved from the
        // frame's position by that extent along the lateral axis.
        const float extent = mRoute.Current().direction < 0 ? p->edgeA : p->edgeB;
        aim = Add(f.position, Scale(f.lateral, extent));
    }
    SteerTowards(&aim, control);
    BrakeToStop(control);
    if (std::fabs(GetSpeed()) <= 0.223699f) Park();
}

void Car::DriveParked(ControlInput* control) {
    BrakeToStop(control);
    // Without a running timer the car stays parked until something else changes its state. With
    // start 100 and duration 60 it is still held at frame 160 and released at 161.
    if (mPullOverStart > 0 && SimTick - mPullOverStart > mPullOverDuration) {
        mPullOverStart = mPullOverDuration = -1;
        if (mDeactivateWhenParked)
            SetActive(false);
        else
            mDrivingState = kNormal;
    }
}

void Car::DriveReverse(ControlInput* control) {
    const VECTOR3 here = *GetPosition();
    // The zero vector means no anchor yet, so the first call of a reversing spell records where it
    // began.
    if (mReverseAnchor.x == 0.0f && mReverseAnchor.y == 0.0f && mReverseAnchor.z == 0.0f) mReverseAnchor = here;
    control->mBrake = 255;
    control->mThrottle = 0;
    control->mFlags |= ControlFlags::kBrakeAnalog | ControlFlags::kThrottleAnalog;
    const VECTOR3 point = mRoute.GetFrameAt(0).position;
    SteerTowards(&point, control);
    // Compared squared: past 10 units from the anchor the spell ends, and the anchor is cleared so
    // that the next one starts afresh.
    if (DistanceSquared(here, mReverseAnchor) > 100.0f) {
        mReverseAnchor = VECTOR3{0.0f, 0.0f, 0.0f};
        mDrivingState = kNormal;
    }
}

bool Car::TurnAround(ControlInput* control, float u) {
    if (!mRoute.GetCurrentPoint()) return false;
    RoadFrame f = mRoute.GetFrameAt(0);
    // The frame is turned to the direction of travel, so that a below compares the car's heading
    // with the way it should go.
    if (mRoute.Current().direction == -1) Path::ReverseFrame(&f);
    VECTOR3 forward;
    GetForward(&forward);
    const float a = Dot(forward, f.flatForward);
    const float c = -Dot(forward, f.lateral);
    const float b = GetLateralOffset();
    int steer = 0;
    bool back = false;
    // Within 60 degrees of the road direction no turn is needed, and false is returned with the
    // controls untouched.
    if (a > 0.5f) return false;
    bool decided = false;
    // Facing more than about 135 degrees away, the lateral offset alone decides. With a = -0.9 and
    // b = 1 the steering is 127 and the car backs up.
    if (a <= -0.707f && b != 0.0f) {
        decided = true;
        if (b < -0.25f) { steer = -127; back = true; }
        else if (b > 0.25f) { steer = 127; back = true; }
        else if (b > 0.0f) { steer = 127; back = false; }
        else { steer = -127; back = false; }
    }
    if (!decided) {
        if (c >= 0.0f && b > 0.5f) { steer = 127; back = true; }
        else if (c >= 0.0f && b < -0.5f) { steer = -127; back = false; }
        else if (c > 0.0f && b >= -0.5f && b < 0.5f) { steer = 127; back = true; }
        else if (c > 0.0f) return false;  // b exactly 0.5
        else if (b > 0.5f) { steer = 127; back = false; }
        else { steer = -127; back = true; }
    }
    control->mSteering = int8_t(steer);
    control->mFlags |= ControlFlags::kSteeringAnalog;
    // Backing up is asked for as a negative target speed, with u as the size in both directions.
    ComputeThrottle(back ? -u : u, control);
    return true;
}

// ---------------------------------------------------------------- stun and grip

void Car::Stun(float x) {
    // Written as a negated test so that NaN is turned away along with 0 and negative values.
    if (!(x > 0.0f)) return;
    mStunStart = SimTick;
    const int lo = GetMinStunPeriod(), hi = GetMaxStunPeriod();
    // x runs linearly between the two periods: with 60 and 180, 0.5 gives 120 frames. The start
    // moves to now and a longer stored length is kept, so another hit never shortens a stun.
    mStunLength = std::max(mStunLength, lo + int(x * float(hi - lo)));
}

int Car::GetStunFramesLeft() {
    if (mStunStart < 0 || mStunLength < 0) return 0;
    const int left = mStunStart + mStunLength - SimTick;
    // The query also clears an expired stun, which keeps its old length from counting in the next
    // Stun call.
    if (left <= 0) {
        mStunStart = mStunLength = -1;
        return 0;
    }
    return left;
}

float Car::GetGripFactor() const {
    if (!mCar) return 1.0f;
    // The car's own grip: the least of its tyres'.
    float grip = mCar->mDerived.wheels[0].widthGrip;
    for (const CarWheelConstants& w : mCar->mDerived.wheels) grip = std::min(grip, w.widthGrip);
    const NewtonBody* body = GetBodyConst();
    if (body && body->active && body->roadContact.face) {
        const SurfaceInfo* here = SURFACE_getinfo(SURFACE_idOf(uint8_t(body->roadContact.surface)));
        const SurfaceInfo* road = SURFACE_getinfo(1);
        if (here && road && road->grip1 > 0.0f) {
            // Surface 1 is the reference. Poorer ground scales the grip down, so 0.9 at a ratio of
            // 0.5 gives 0.45, while better ground adds nothing.
            const float ratio = here->grip1 / road->grip1;
            if (ratio < 1.0f) grip *= ratio;
        }
    }
    return std::min(grip, 1.0f);
}

// ---------------------------------------------------------------- horn

void Car::Honk(const char* pattern) {
    if (AsCopCar() || !pattern || !*pattern) return;
    // A pattern still sounding is not interrupted; the new one is dropped, not queued.
    if (IsHornSounding(SimTick)) return;
    int length = 0, n = 0;
    // Copying stops one short of the buffer size to leave room for the 0. "BAB" lasts 10 + 5 + 10
    // = 25 frames.
    for (; n < kHornPatternSize - 1 && pattern[n]; ++n) {
        mHornBuffer[n] = pattern[n];
        length += letterFrames(pattern[n]);
    }
    mHornBuffer[n] = 0;
    mHornStart = SimTick;
    mHornLength = length;
}

bool Car::IsHornSounding(int now) const { return mHornBuffer[0] && mHornStart + mHornLength >= now; }

void Car::ApplyHornPattern(ControlInput* control) const {
    if (const_cast<Car*>(this)->AsCopCar() || AsPlayer()) return;
    if (GetType() == kEntityRacer) {
        RaceManager* races = GetSubsystem<RaceManager>(SLOT_RACEMANAGER);
        const Race* race = races ? races->GetRace() : nullptr;
        // A racer that can no longer continue the race stays silent even in the middle of a
        // pattern.
        if (race && !race->CanRacerContinue(GetCarIndex())) return;
    }
    if (mHornStart == 0 && mHornLength == 0) return;
    const int elapsed = SimTick - mHornStart;
    if (elapsed < 0 || elapsed >= mHornLength) return;
    int at = 0;
    for (int k = 0; k < kHornPatternSize && mHornBuffer[k]; ++k) {
        at += letterFrames(mHornBuffer[k]);
        if (elapsed < at) {
            // Letters at even places sound and those at odd places are pauses, so "BAB" sounds in
            // frames 0 to 9, rests in 10 to 14 and sounds in 15 to 24.
            if (k % 2 == 0)
                control->mFlags |= ControlFlags::kHorn;
            else
                control->mFlags &= ~ControlFlags::kHorn;
            return;
        }
    }
}

void Car::OnImpact(const CollisionReport* report) {
    if (!report || !report->otherBody) return;
    NewtonBody* other = report->otherBody;
    if (other->objectFlag != 0) {
        // Only the first car to hit such a body is recorded, and these hits cause no horn.
        if (other->recordsHitter && !other->firstHitter) other->firstHitter = mCar;
        return;
    }
    // A record without a mass carries no impact speed.
    if (!(report->effectiveMass > 0.0f)) return;
    // Impulse over mass gives the speed change of the hit. The tests run from the fastest down at
    // about 60, 40, 20 and 10 mph, so the order matters.
    const float speed = report->impulse / report->effectiveMass;
    if (speed > k60Mph) Honk(kHornCollision4);
    else if (speed > 17.8812f) Honk(kHornCollision3);
    else if (speed > 8.9406f) Honk(kHornCollision2);
    else if (speed > k10Mph) Honk(kHornCollision1);
}

void Car::HonkOncoming(Entity* other, float closingSpeed, float distance) {
    (void)other;
    // The closing speed must pass about 30 mph; the distance merely has to differ from 0.
    if (closingSpeed > 13.4109f && closingSpeed != 0.0f && distance != 0.0f) Honk(kHornOncoming);
}

bool Car::HonkBlocking(Entity* other, float distance) {
    (void)other;
    if (distance < 15.0f) Honk(kHornBlocking);
    return false;
}

// ---------------------------------------------------------------- drawing

bool Car::IsHiddenInView(const PlayerView* view) const {
    const NewtonBody* body = GetBodyConst();
    if (!IsActive() || SimulationPaused.load() || !body || body->holdoff == 0) return false;
    if (!view || !view->InDrivingCamera()) return false;
    const uint32_t r = 120, t = GameClockCallCount();
    // Makes the car blink while holdoff is set: t % 20 above 10 hides it for 9 of every 20 counts.
    return t % (r / 6) > r / 12;
}

}  // namespace AI
