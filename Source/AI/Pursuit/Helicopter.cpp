// The police helicopter and its barrels (see Helicopter.h).
#include "Source/AI/Pursuit/Helicopter.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "Source/AI/AISystem.h"
#include "Source/AI/Protos.h"
#include "Source/AI/Pursuit/ChaseDefs.h"
#include "Source/AI/Pursuit/Perp.h"
#include "Source/AI/Pursuit/Pursuit.h"
#include "Source/AI/Pursuit/PursuitDirector.h"
#include "Source/AI/Pursuit/PursuitLinks.h"
#include "Source/AI/Pursuit/PursuitRadio.h"
#include "Source/AI/Racing/AIPlayer.h"
#include "Source/AI/Racing/RaceCar.h"
#include "Source/AI/Road/RoadMath.h"
#include "Source/Core/DebugPrint.h"
#include "Source/Core/GameClock.h"
#include "Source/Core/GameSound.h"
#include "Source/Core/SystemManager.h"
#include "Source/FrontEnd/FrontEndServices.h"
#include "Source/Game_Objects/car/CarParticle.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/World/Bodies/Newton.h"
#include "Source/World/Level/BoomObject.h"
#include "Source/World/Level/GOBManager.h"
#include "Source/World/Level/RoadMesh.h"

namespace AI {

using namespace road;

namespace {

constexpr float kGravity = 9.81f;
constexpr float kMaxDropSpeed = 8.9406f;
constexpr float kMinLookSpeed = 8.9406f;  // 20 mph
constexpr float kKeepGoingSpeed = 13.4109f;
constexpr float kStoppedSpeed = 2.23515f;
// One tick at 60 a second. PostPhysics moves the helicopter by this step itself.
constexpr float kFrame = 0.016667f;
// Rotor pivots in the model's units.
constexpr VECTOR3 kMainPivot = {0.0f, 1.328f, 0.0f};
constexpr VECTOR3 kTailPivot = {-0.15348f, 0.24160f, 5.60369f};

int now() { return SimTick; }

const ChaseDefs& defs() {
    const PursuitDirector* d = GetPursuitDirector();
    return d ? d->GetDefs() : DefaultChaseDefs();
}
// Null without the AI system; the minimum number of patterns is then 0 and barrels do no damage to
// a perpetrator.
const Tuning* tuning() {
    System* ai = GetSubsystem<System>(SLOT_AI);
    return ai ? &ai->GetTuning() : nullptr;
}

// Angles are in turns. 0.75 becomes -0.25, the short way round, while exactly 0.5 and -0.5 stay as
// they are.
float wrapTurn(float a) {
    while (a > 0.5f) a -= 1.0f;
    while (a < -0.5f) a += 1.0f;
    return a;
}
float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
// The AI side and the physics side differ in the sign of z. Applying this twice gives back the
// original.
VECTOR3 physics(const VECTOR3& ai) { return {ai.x, ai.y, -ai.z}; }
float flatDistance(const VECTOR3& a, const VECTOR3& b) {
    const float dx = a.x - b.x, dz = a.z - b.z;
    return std::sqrt(dx * dx + dz * dz);
}
// For a pure rotation the transpose is the inverse, which is how inverseOrientation is kept in
// step with orientation here.
MATRIX3 transpose(const MATRIX3& m) {
    return {{m.m[0], m.m[3], m.m[6], m.m[1], m.m[4], m.m[7], m.m[2], m.m[5], m.m[8]}};
}
// a then b (row vectors: v x a x b).
MATRIX3 mul(const MATRIX3& a, const MATRIX3& b) {
    MATRIX3 out;
    MATH_matmul3(&a, &b, &out);
    return out;
}
MATRIX3 rot(int axis, float turns) {
    MATRIX3 m;
    if (axis == 0) MATH_makerotx3(&m, turns);
    else if (axis == 1) MATH_makeroty3(&m, turns);
    else MATH_makerotz3(&m, turns);
    return m;
}
// p x M + t.
VECTOR3 toWorld(const VECTOR3& p, const MATRIX3& m, const VECTOR3& t) {
    // The rows of the matrix are the body's own axes in the world: the first three values are its
    // x axis, the last three its z axis. DropProjectile reads the speeder's right from the first
    // row.
    const float* a = m.m;
    return {p.x * a[0] + p.y * a[3] + p.z * a[6] + t.x, p.x * a[1] + p.y * a[4] + p.z * a[7] + t.y,
            p.x * a[2] + p.y * a[5] + p.z * a[8] + t.z};
}

// A blade prop turned about its pivot and carried with the helicopter.
void poseBlades(BoomObject* blades, const MATRIX3& spin, const VECTOR3& pivot, const NewtonBody* heli) {
    // With a physics body the pose goes into the body and the prop is synchronised from it;
    // without one the mirrored pose is written straight into the prop.
    if (!blades || !heli) return;
    const MATRIX3 o = mul(spin, heli->orientation);
    // The pivot stays where it is: p' = (p - pivot) spin + pivot, then the body.
    const VECTOR3 back = toWorld({-pivot.x, -pivot.y, -pivot.z}, spin, pivot);
    const VECTOR3 at = toWorld(back, heli->orientation, heli->position);
    NewtonBody* b = blades->Body();
    if (b) {
        b->position = at;
        b->orientation = o;
        b->inverseOrientation = transpose(o);
        blades->SyncFromBody();
    } else {
        Boom_MirrorPosition(&at, &blades->mPosition);
        Boom_MirrorOrientation(&o, &blades->mOrientation);
    }
}

// The helicopter and its rotors get 0 for active throughout, because PostPhysics places them by
// hand; visible alone shows or hides them.
void setBodyState(NewtonBody* body, uint8_t first, uint8_t second) {
    if (!body) return;
    body->active = first;
    body->visible = second;
}

}  // namespace

// Aims for a fall of one second. From 2 m a barrel falls freely for 0.64 s; from 10 m it is thrown
// down at 5.095 m/s and takes 1 s; from 25 m the throw is held at 8.94 m/s and the fall takes
// about 1.52 s.
DropTiming ComputeDropTiming(float h) {
    constexpr float kHalfG = kGravity * 0.5f;
    if (h <= kHalfG) return {std::sqrt(2.0f * h / kGravity), 0.0f};
    const float speed = h - kHalfG;
    if (speed <= kMaxDropSpeed) return {1.0f, speed};
    // The positive root of h = v t + g t t / 2, with v at the greatest throwing speed.
    return {(std::sqrt(2.0f * kGravity * h + kMaxDropSpeed * kMaxDropSpeed) - kMaxDropSpeed) / kGravity, kMaxDropSpeed};
}

float DropLateralFactor(int pattern, int index) {
    static const float kPattern0[5] = {-1.0f, 1.0f, 0.0f, -1.0f, 1.0f};
    // The index can reach 5, since a pattern may run to a sixth drop; that one reuses the last
    // entry.
    if (index < 0) index = 0;
    if (index > 4) index = 4;
    if (pattern == 0) return kPattern0[index];
    // A steady sweep from one side to the other: -1, -0.5, 0, 0.5, 1.
    if (pattern == 1) return float(2 * index - 4) * 0.25f;
    return GameRandomFloat() * 2.0f - 1.0f;
}

// ---------------------------------------------------------------- helicopter

AIHelicopter::AIHelicopter(const HelicopterProto* proto)
    : mProto(proto), mMaxSpeed(proto ? proto->mMaxSpeed : 134.10901f) {
    mRouteBuffer.Clear();
}

VECTOR3* AIHelicopter::GetForward(VECTOR3* out) const {
    *out = VECTOR3{std::sin(mYaw * MATH_TWOPI), 0.0f, -std::cos(mYaw * MATH_TWOPI)};
    return out;
}

const MATRIX3* AIHelicopter::GetOrientation() const { return mBody ? &mBody->orientation : nullptr; }
MATRIX3* AIHelicopter::GetOrientation() { return mBody ? &mBody->orientation : nullptr; }

// The rotors are shown and hidden with the body, as they are separate props that would otherwise
// stay in view.
bool AIHelicopter::SetActive(bool active) {
    const bool result = Entity::SetActive(active);
    setBodyState(mBody, 0, active ? 1 : 0);
    if (mMainBlades) setBodyState(mMainBlades->Body(), 0, active ? 1 : 0);
    if (mTailBlades) setBodyState(mTailBlades->Body(), 0, active ? 1 : 0);
    return result;
}

// Bodies are made first, then the three props are hidden together by SetActive, and Vehicle::Reset
// runs only if there is a body. The claim flag mTaken is left alone; HelicopterPool::Reset clears
// it.
void AIHelicopter::Reset() {
    if (mBoom) {
        if (mBoom->MakePhysical(true)) mBody = mBoom->Body();
        mBoom->mMayRelease = 0;
        setBodyState(mBody, 0, 0);
        mBoom->Unlink();
        mBoom->AddToTickList();
    }
    // The rotors fly with the body: off the ground's cells, onto the list the
    // level draws every frame, or nothing would draw them.
    for (BoomObject* blades : {mMainBlades, mTailBlades}) {
        if (!blades) continue;
        blades->Unlink();
        blades->AddToTickList();
        if (blades->MakePhysical(true)) {
            blades->mMayRelease = 0;
            setBodyState(blades->Body(), 0, 0);
        }
    }
    SetActive(false);
    mLocalVelocity = {0.0f, 0.0f, 0.0f};
    mPitch = mYaw = mRoll = 0.0f;
    mPitchRate = mYawRate = mRollRate = 0.0f;
    mTargetSpeed = 0.0f;
    mThrottleState = 0.0f;
    mSteer = 0;
    mThrottle = mBrake = 0;
    mFlightState = kHeliIdle;
    mPursuit = nullptr;
    mBladeAngle = 0.0f;
    endFlight();
    mDropSpeed = 0.0f;
    mNextDropFrame = 0;
    mTargetPosition = nullptr;
    mTargetSegment = nullptr;
    mTargetPoint = -1;
    mRouteBuffer.Clear();
    mRouteCount = 0;
    mChaseDirection = 1;
    if (mBody) Vehicle::Reset();
    mFallTime = -1.0f;
}

const Entity* AIHelicopter::speeder() const { return mPursuit ? mPursuit->mSpeeder : nullptr; }

// Takes an AI-side position. The half turn matches the one PostPhysics adds at yaw 0, and the yaw
// is cleared before the heading is used to seed the route. mLocalVelocity is not touched, so the
// caller sets it.
void AIHelicopter::PlaceAt(const VECTOR3* position) {
    if (!mBody || !position) return;
    mBody->velocity = mBody->angularVelocity = VECTOR3{0.0f, 0.0f, 0.0f};
    mPitch = mYaw = mRoll = 0.0f;
    mPitchRate = mYawRate = mRollRate = 0.0f;
    mBody->position = physics(*position);
    const MATRIX3 level = rot(1, 0.5f);
    mBody->orientation = level;
    mBody->inverseOrientation = transpose(level);
    if (mBoom) mBoom->SyncFromBody();
    VECTOR3 heading;
    GetForward(&heading);
    ReseedRoute(&heading);
    UpdateRoute();
}

// Turns mTargetPosition into a road segment and point for the route search. While chasing, the
// position is the pointer taken at launch, and its nearest segment is looked up again on each
// Think.
void AIHelicopter::UpdateTargetSegment() {
    if (mFlightState != kHeliChasing && mFlightState != kHeliReturning) {
        mTargetPosition = nullptr;
        mTargetSegment = nullptr;
        mTargetPoint = -1;
        return;
    }
    RoadNetwork* net = GetRoadNetwork();
    if (mFlightState == kHeliReturning && !mPursuit) {
        // Home: the junction farthest from the nearest human player.
        float best = -1.0f;
        mHome = {0.0f, 0.0f, 0.0f};
        // Starting from -1 lets the first junction win, and equal distances keep the earlier one.
        // The search repeats while returning, so home shifts as the players move. Without a
        // network it stays at the origin.
        for (int j = 0; net && j < net->mJunctionCount; ++j) {
            const VECTOR3 p = {net->mJunctions[j].x, net->mJunctions[j].y, net->mJunctions[j].z};
            const float d = GetDistanceToNearestPlayer(&p);
            if (d > best) {
                best = d;
                mHome = p;
            }
        }
        mTargetPosition = &mHome;
    }
    if (!mTargetPosition || !net) {
        mTargetSegment = nullptr;
        mTargetPoint = -1;
        return;
    }
    int point = -1;
    mTargetSegment = net->FindNearestSegment(mTargetPosition, &point);
    mTargetPoint = mTargetSegment ? point : -1;
}

// The pursuit and flight state must be set before UpdateTargetSegment, which clears the target in
// any state other than chasing or returning. The new position is then needed before a route can be
// searched from it.
void AIHelicopter::Launch(Pursuit* pursuit) {
    const ChaseDefs& d = defs();
    mFlying = true;
    mClose = false;
    mDropWindow = false;
    mDropSpeed = 0.0f;
    mFallTime = -1.0f;
    mPatternsDone = 0;
    mDropsInPattern = 0;
    mPattern = int(GameRandom() % 3u);
    mSide = (GameRandom() & 1u) ? 1 : -1;
    // A soft limit: Chase also waits for the minimum number of finished patterns before it
    // releases the helicopter.
    mFlightEnd = now() + d.helicopterMaxFlightTime;
    mPursuit = pursuit;
    mFlightState = kHeliChasing;
    SetActive(true);
    const Entity* target = speeder();
    mTargetPosition = target ? target->GetPosition() : nullptr;
    UpdateTargetSegment();
    // Appear some way ahead of or behind the speeder, out of the players' sight.
    const Vehicle* v = target ? const_cast<Entity*>(target)->AsVehicle() : nullptr;
    const bool backwards = (GameRandom() & 1u) != 0;
    Path* segment = nullptr;
    int point = -1;
    // Ahead or behind is an even draw. When no road point is found at that distance, the
    // helicopter starts directly above the speeder instead.
    if (v && v->FindRoadPointAhead(backwards, kHeliLaunchDistance, kHeliLaunchDistance, &segment, &point)) {
        const RoadPoint* rp = segment->GetPoint(point);
        if (rp) {
            const VECTOR3 at = {rp->x, rp->y + kHeliSpawnHeight, rp->z};
            PlaceAt(&at);
            int direction = 1;
            float along = 0.0f;
            Path* next = nullptr;
            if (routeToTarget(&direction, &along, &next)) {
                const RoadFrame f = GetRouteFollower()->GetFrameAt(0);
                // The inverse of GetForward: the road's forward direction becomes a yaw in turns.
                // Against the point order half a turn is added, so 0.3 becomes 0.8 and wraps to
                // -0.2.
                float yaw = MATH_atan2(f.flatForward.x, -f.flatForward.z);
                if (direction < 0) yaw = wrapTurn(yaw + 0.5f);
                mYaw = yaw;
                if (direction != mRoute.Current().direction) TurnRouteAround();
            }
        }
    } else if (mTargetPosition) {
        const VECTOR3 above = {mTargetPosition->x, mTargetPosition->y + kHeliSpawnHeight, mTargetPosition->z};
        PlaceAt(&above);
    }
    mLocalVelocity = {0.0f, 0.0f, kHeliInitialSpeed};
    RadioCall(RADIO_HELICOPTER_ARRIVED, 0, 0, 0, 0, 0, 0);
}

// The pursuit must be cleared before UpdateTargetSegment, since that picks a home junction only
// when there is none. The helicopter keeps flying, and mTaken stays set until ReturnHome finds it
// out of range.
void AIHelicopter::SendHome() {
    mPursuit = nullptr;
    mFlightState = kHeliReturning;
    RadioCall(RADIO_HELICOPTER_LEAVING, 0, 0, 0, 0, 0, 0);
    mTargetPosition = &mHome;
    UpdateTargetSegment();
    endFlight();
}

// Clears the chase counters and flags but neither mFlightState nor the active flag, so a
// helicopter on its way home keeps moving.
void AIHelicopter::endFlight() {
    mFlying = false;
    mClose = false;
    mDropWindow = false;
    mFlightEnd = 0;
    mPatternsDone = 0;
    mDropsInPattern = 0;
    mFallTime = -1.0f;
}

bool AIHelicopter::Think() {
    if (!IsActive()) return false;
    // Forgets the road planned next, so that UpdateRoute can ask ChooseSegment again with the
    // latest route to the speeder.
    if (mPursuit) mRoute.ClearNext();
    // mClose latches: once the speeder has been within drop range, a drop is tried on each Think
    // until the flight ends, even if the gap grows again. DropProjectile makes the finer checks.
    if (mClose) {
        DropProjectile();
    } else if (const Entity* s = speeder()) {
        mClose = std::sqrt(SquaredDistanceNow(s)) < kHeliDropRange;
    }
    UpdateRoute();
    UpdateTargetSegment();
    return false;
}

void AIHelicopter::Drive(bool planOnly) {
    (void)planOnly;
    if (!mBody) return;
    SnapRouteToPosition();
    // The chase or return step sets the look point, target speed and steering, ApplyControls turns
    // those into rates, and PostPhysics moves the body by them.
    if (mFlightState == kHeliChasing) Chase();
    else if (mFlightState == kHeliReturning) ReturnHome();
    // Checked again because ReturnHome may just have switched the helicopter off.
    if (!IsActive()) return;
    ApplyControls();
    RotorWash();
}

// Dust blown off the ground under a low helicopter: stronger and in a tighter
// ring the lower it flies.
void AIHelicopter::RotorWash() {
    float above = 0.0f;
    if (!mBody || !mBody->roadContact.face || !RoadMesh::HeightAbove(&mBody->roadContact, &mBody->position, &above))
        return;
    if (above < 0.0f || above >= kRotorWashHeight) return;
    // Runs from 1 at the ground to 0 at kRotorWashHeight. At half that height it is 0.5, which
    // gives a strength of 0.6.
    const float i = 1.0f - above * (1.0f / kRotorWashHeight);
    const VECTOR3 ground{mBody->position.x, mBody->position.y - above, mBody->position.z};
    const VECTOR3 up{0.0f, 1.0f, 0.0f}, still{0.0f, 0.0f, 0.0f};
    CarParticle::Emit(&ground, &up, CarParticle::kWash, i * 0.8f + 0.2f, &still, i * 3.0f, i * 3.0f + 1.0f);
}

Path* AIHelicopter::ChooseSegment(const RoadCursor& candidates) {
    if (mFlightState == kHeliChasing && mRouteBuffer.GetCount() > 0) {
        const Path* current = mRoute.Current().segment;
        // Tries the first road on the route that differs from the current one. If this junction
        // does not offer it, the base class chooses; later roads on the route are not considered.
        for (int r = 0; r < mRouteBuffer.GetCount(); ++r) {
            Path* next = mRouteBuffer.Get(r);
            if (next == current) continue;
            for (int i = 0; i < candidates.GetCandidateCount(); ++i)
                if (candidates.GetCandidate(i) == next) return next;
            break;
        }
    }
    return Vehicle::ChooseSegment(candidates);
}

// Leaves the route in mRouteBuffer for ChooseSegment and reports the way to go in point order. On
// failure the outputs are untouched, which is why callers preset them.
bool AIHelicopter::routeToTarget(int* direction, float* along, Path** next) {
    RoadNetwork* net = GetRoadNetwork();
    const RouteLeg& leg = mRoute.Current();
    if (!net || !leg.segment || !mTargetSegment || mTargetPoint < 0 || !mTargetPosition) return false;
    int leaving = -1;
    const float d = net->RouteBetweenPositions(leg.segment, leg.pointIndex, GetPosition(), mTargetSegment,
                                               mTargetPoint, mTargetPosition, &mRouteBuffer, &leaving);
    if (!(d < FLT_MAX)) return false;
    mRouteCount = int16_t(mRouteBuffer.GetCount());
    // On a shared road the sign tells the way: -25 gives direction -1 and a distance of 25.
    if (leg.segment == mTargetSegment) {
        *direction = d < 0.0f ? -1 : 1;
        *along = std::fabs(d);
        *next = mTargetSegment;
        return true;
    }
    // If the route leaves by a junction other than the one this leg runs to, the helicopter has to
    // go the opposite way. A leg without a direction counts as 1.
    const int ahead = leg.direction == 1 ? leg.segment->GetEndJunction() : leg.segment->GetStartJunction();
    *direction = (leaving >= 0 && leaving != ahead) ? -leg.direction : leg.direction;
    if (*direction == 0) *direction = 1;
    *along = d;
    *next = mTargetSegment;
    for (int i = 0; i < mRouteBuffer.GetCount(); ++i)
        if (mRouteBuffer.Get(i) != leg.segment) {
            *next = mRouteBuffer.Get(i);
            break;
        }
    return true;
}

float AIHelicopter::SteerTowards(const VECTOR3* point) {
    const VECTOR3* p = GetPosition();
    const float dx = point->x - p->x, dz = point->z - p->z;
    float e = 0.0f;
    // A point straight above or below gives no bearing, so the error stays 0 and the steering is
    // centred.
    if (dx != 0.0f || dz != 0.0f) e = wrapTurn(MATH_atan2(dx, -dz) - mYaw);
    if (mLocalVelocity.z < 0.0f) e = -e;
    // Steering reaches its limit at an error of 1/120 turn, or 3 degrees. An error of 0.005 turn
    // gives 0.3 times 254, so mSteer is 76.
    float s = clampf(e * 60.0f, -0.5f, 0.5f) * 254.0f;
    mSteer = int8_t(clampf(s, -127.0f, 127.0f));
    return e;
}

void AIHelicopter::steerAndThrottle(float targetSpeed) {
    const float e = SteerTowards(&mLookPoint);
    // The farther the nose is off the look point, the slower it flies: at 90 degrees the limit is
    // 7.85 m/s, at 30 degrees about 58.6. Below roughly 8 degrees no limit applies.
    const float c = 1.0f - std::cos(std::fabs(e) * MATH_TWOPI);
    if (c > 0.01f) {
        const float limit = (5.0f / c) * 1.5707964f;
        targetSpeed = clampf(targetSpeed, -limit, limit);
    }
    ComputeThrottle(targetSpeed, nullptr);
}

void AIHelicopter::Chase() {
    // Closed before the first early return, so a tick without a route or a speeder leaves no old
    // drop window for DropProjectile.
    mDropWindow = false;
    mFallTime = -1.0f;
    mDropSpeed = 0.0f;
    const Tuning* t = tuning();
    const int minimumPayload = t ? t->copterMinimumPayload : 0;
    if (mFlightEnd > 0 && now() > mFlightEnd && mPatternsDone >= minimumPayload) {
        if (mFlying && mPursuit) mPursuit->ReleaseHelicopter();
        return;
    }
    const Entity* target = speeder();
    Entity* targetEntity = const_cast<Entity*>(target);
    Vehicle* tv = targetEntity ? targetEntity->AsVehicle() : nullptr;
    int direction = 1;
    float along = 0.0f;
    Path* next = nullptr;
    // Without a route the steering and throttle of the tick before stay in force, because Drive
    // still applies the controls.
    if (!tv || !routeToTarget(&direction, &along, &next)) return;
    // Which way the speeder travels along its road, and which way we face.
    const RoadFrame tf = mTargetSegment->GetFrame(mTargetPoint);
    const NewtonBody* tb = tv->GetBodyConst();
    const VECTOR3 tvel = tb ? VECTOR3{tb->velocity.x, tb->velocity.y, -tb->velocity.z} : VECTOR3{0, 0, 0};
    const int speederSign = Dot(tvel, tf.flatForward) < 0.0f ? -1 : 1;
    const float speederSpeed = std::fabs(tv->GetSpeed());
    const float ownSpeed = std::fabs(mLocalVelocity.z);
    const RoadFrame of = mRoute.GetFrameAt(0);
    VECTOR3 fwd;
    GetForward(&fwd);
    const int facing = Dot(fwd, of.flatForward) < 0.0f ? -1 : 1;
    // Directions along the point order: follow the speeder when it is near,
    // never turn round at speed.
    int D = direction;
    bool follow = false, keepGoing = false;
    // The speeder is coming towards the helicopter and they would meet within four seconds, so it
    // turns to fly ahead of the speeder. At 20 and 30 m/s that starts from 200 m.
    if (D != speederSign && (ownSpeed + speederSpeed) * 4.0f >= along) {
        D = speederSign;
        follow = true;
    }
    // At speed the present heading is kept and the target speed drops to 0 below, so the
    // helicopter slows before it turns round.
    if (D != facing && ownSpeed > kKeepGoingSpeed) {
        D = facing;
        keepGoing = true;
    }
    mChaseDirection = D;
    if (D != mRoute.Current().direction) TurnRouteAround();
    // Look ahead along the route, a little below the flight line.
    VECTOR3 look;
    float roadSpeed = 10.0f;
    if (!mRoute.FindPointAhead(GetPosition(), std::fmax(ownSpeed, kMinLookSpeed), false, &look, &roadSpeed, nullptr,
                               nullptr))
        return;
    look.y -= 3.0f;
    // ApplyControls also takes its height goal from this point, so the look point sets both
    // heading and altitude.
    mLookPoint = look;
    // When a barrel dropped now would land.
    const VECTOR3* sp = target->GetPosition();
    const float h = std::fabs(GetPosition()->y - sp->y);
    const DropTiming timing = ComputeDropTiming(h);
    mFallTime = timing.fallTime;
    mDropSpeed = timing.dropSpeed;
    // How far in front of the speeder to fly: its travel during the fall and one more second, plus
    // 5 m. With a fall of 1 s and a speeder at 30 m/s this is 65 m.
    const float lead = (mFallTime + 1.0f) * speederSpeed + 5.0f;
    // Drops are allowed only while flying ahead. For the 65 m lead at 30 m/s the window is from 50
    // to 95 m.
    mDropWindow = follow && lead - speederSpeed * 0.5f < along && along < lead + speederSpeed;
    // At the ideal lead this equals the speeder's speed. For the same 65 m lead, being 80 m ahead
    // asks for 15 m/s, and being 40 m behind asks for 135 before the cap.
    float target_speed = speederSpeed + lead + (follow ? -along : along);
    if (keepGoing || target_speed < 0.0f) target_speed = 0.0f;
    if (target_speed > mMaxSpeed) target_speed = mMaxSpeed;
    // Close over a stopped speeder the helicopter just slows to a halt, as the bearing would swing
    // wildly at such short range.
    if (speederSpeed < kStoppedSpeed && flatDistance(*GetPosition(), *sp) < 5.0f) {
        ComputeThrottle(0.0f, nullptr);
        return;
    }
    mTargetSpeed = target_speed;
    steerAndThrottle(target_speed);
}

void AIHelicopter::ReturnHome() {
    // The flight ends once the nearest player is far enough away, wherever the helicopter is; it
    // need not reach the junction. Clearing mTaken here lets the pool hand it out again.
    if (GetDistanceToNearestPlayer(GetPosition()) > kHeliHomeRadius) {
        mFlightState = kHeliIdle;
        SetActive(false);
        mTargetPosition = nullptr;
        mTaken = false;
        return;
    }
    int direction = 1;
    float along = 0.0f;
    Path* next = nullptr;
    if (!routeToTarget(&direction, &along, &next)) return;
    const float ownSpeed = std::fabs(mLocalVelocity.z);
    const bool keepGoing = direction != mRoute.Current().direction && ownSpeed > kKeepGoingSpeed;
    mChaseDirection = direction;
    if (!keepGoing && direction != mRoute.Current().direction) TurnRouteAround();
    VECTOR3 look;
    if (!mRoute.FindPointAhead(GetPosition(), std::fmax(ownSpeed, kMinLookSpeed), false, &look, nullptr, nullptr,
                               nullptr))
        return;
    look.y -= 3.0f;
    mLookPoint = look;
    // The target speed in m/s equals the metres left, up to the maximum, so the helicopter slows
    // as it nears home.
    mTargetSpeed = clampf(along, 0.0f, mMaxSpeed);
    steerAndThrottle(mTargetSpeed);
}

void AIHelicopter::ComputeThrottle(float t, ControlInput* control) {
    (void)control;
    mTargetSpeed = t;
    const float v = mLocalVelocity.z;
    float s = mThrottleState;
    // The throttle state moves by at most 0.06 a call, so going from rest to full takes 17 calls.
    if (v < t) s = std::fmin(1.0f, s + 0.06f);
    else if (v > t) s = std::fmax(-1.0f, s - 0.06f);
    else s = s > 0.0f ? std::fmax(0.0f, s - 0.06f) : std::fmin(0.0f, s + 0.06f);
    const float gap = std::fabs(v - t);
    if (gap < 4.4703f) {
        // Within 10 mph of the target the state is mostly held to a limit that shrinks with the
        // gap, to stop it swinging about the target. A gap of 1 m/s and a state of 0.9 give 0.8 x
        // 0.224 + 0.2 x 0.9, about 0.36.
        const float lim = gap * 0.22369862f;
        s = clampf(s, -lim, lim) * 0.8f + s * 0.2f;
    }
    mThrottleState = s;
    // The sign picks the pedal and the other one is cleared, so throttle and brake are not applied
    // together.
    if (s >= 0.0f) {
        mThrottle = uint8_t(clampf(s * 255.0f, 0.0f, 255.0f));
        mBrake = 0;
    } else {
        mBrake = uint8_t(clampf(-s * 255.0f, 0.0f, 255.0f));
        mThrottle = 0;
    }
}

void AIHelicopter::ApplyControls() {
    if (!mBody) return;
    const float b = float(mThrottle), c = float(mBrake);
    const float v = mLocalVelocity.z;
    // A top speed of 0 holds the helicopter still rather than dividing by it.
    float v2 = 0.0f;
    // Full throttle adds 0.894 m/s a tick, and drag takes away exactly that much at mMaxSpeed, so
    // the speed settles there.
    if (mMaxSpeed > 0.0f)
        v2 = clampf(v * (1.0f - 0.8940601f / mMaxSpeed) + (b - c) * 0.003506118f, -mMaxSpeed, mMaxSpeed);
    float turn = float(mSteer) / 127.0f;
    // Undoes the reversal SteerTowards makes when flying backwards, so the yaw still turns towards
    // the look point.
    if (v2 < 0.0f) turn = -turn;
    float goal = mLookPoint.y;
    float above = 0.0f;
    if (mBody->roadContact.face && RoadMesh::HeightAbove(&mBody->roadContact, &mBody->position, &above))
        goal = std::fmax(goal, mBody->position.y - above + kHeliSpawnHeight);
    // The climb rate is twice the height error: 3 m too low gives 6 m/s upwards. The goal was
    // raised above to at least kHeliSpawnHeight over the ground, if the ground is known.
    mLocalVelocity = {0.0f, 2.0f * (goal - mBody->position.y), v2};
    // The rate is the wanted tilt minus the present one, so PostPhysics closes a sixtieth of the
    // difference each tick. The nose tilts at most 15 degrees, reached when the speed is about
    // 16.8 m/s short.
    mPitchRate = clampf((mTargetSpeed - v2) * 0.0024855402f, -0.041666668f, 0.041666668f) - mPitch;
    mYawRate = turn * 0.25f;
    // Banks into the turn in proportion to speed, at most 20 degrees; at full steering that is
    // reached from about 22.4 m/s.
    mRollRate = clampf(-v2 * turn * 0.0024855402f, -0.055555556f, 0.055555556f) - mRoll;
}

void AIHelicopter::PostPhysics() {
    if (!mBody || !IsActive()) return;
    mPitch += mPitchRate / 60.0f;
    mYaw = wrapTurn(mYaw + mYawRate / 60.0f);
    mRoll += mRollRate / 60.0f;
    // The model faces its own -z: the last half turn points it forwards.
    const MATRIX3 o = mul(mul(mul(rot(0, mPitch), rot(1, mYaw)), rot(2, mRoll)), rot(1, 0.5f));
    mBody->orientation = o;
    mBody->inverseOrientation = transpose(o);
    // Forward along the yaw (physics frame: z turned round), up as asked.
    const float sy = std::sin(mYaw * MATH_TWOPI), cy = std::cos(mYaw * MATH_TWOPI);
    VECTOR3 vel = {sy * mLocalVelocity.z, mLocalVelocity.y, cy * mLocalVelocity.z};
    // Pulled sideways back onto the route.
    if (mRoute.GetCurrentPoint()) {
        const RoadFrame f = mRoute.GetFrameAt(0);
        const VECTOR3* p = GetPosition();
        // Distance off the route line, measured flat. 2 m off adds 8 m/s back towards it, and z is
        // corrected with the opposite sign because the velocity is in the physics frame.
        const float lateral = (p->x - f.position.x) * f.lateral.x + (p->z - f.position.z) * f.lateral.z;
        vel.x -= 4.0f * lateral * f.lateral.x;
        vel.z += 4.0f * lateral * f.lateral.z;
    }
    mBody->velocity = vel;
    mBody->position = {mBody->position.x + vel.x * kFrame, mBody->position.y + vel.y * kFrame,
                       mBody->position.z + vel.z * kFrame};
    if (mBoom) mBoom->SyncFromBody();
    // Heard while it flies: the sound update places the rotor each tick.
    if (GameSound* audio = GetGameSound()) audio->UpdateHelicopterSound(&mBody->position, &mBody->velocity);
    // The angle is in degrees. With the default 3.8 a tick, the blades go round once in about 95
    // ticks.
    mBladeAngle += defs().helicopterBladeRotationIncrement;
    while (mBladeAngle >= 360.0f) mBladeAngle -= 360.0f;
    const float turns = mBladeAngle / 360.0f;
    // Posed after the body has its new place, or the rotors would trail it by a tick. The main
    // rotor turns about the vertical axis, the tail rotor about the sideways one.
    poseBlades(mMainBlades, rot(1, turns), kMainPivot, mBody);
    poseBlades(mTailBlades, rot(0, turns), kTailPivot, mBody);
    if (now() & 1) {
        if (mMainBlades) setBodyState(mMainBlades->Body(), 0, 1);
        if (mTailBlades) setBodyState(mTailBlades->Body(), 0, 1);
        float above = 0.0f;
        // A face that no longer gives a height is dropped, and ApplyControls and RotorWash then do
        // without the ground until there is a new one.
        if (!RoadMesh::HeightAbove(&mBody->roadContact, &mBody->position, &above)) mBody->roadContact.face = nullptr;
    }
}

void AIHelicopter::DropProjectile() {
    HelicopterPool& pool = HelicopterPool::Get();
    if (pool.mProjectileCount <= 0) return;
    // A new pattern waits until the barrels of the last one are all free, so it can start with the
    // whole pool.
    if (mDropsInPattern == 0 && !pool.AllProjectilesFree()) return;
    if (now() < mNextDropFrame || !mBody) return;
    const Entity* target = speeder();
    if (!target) return;
    Entity* te = const_cast<Entity*>(target);
    const PhysicalObject* tp = te->AsVehicle();
    const NewtonBody* tb = tp ? tp->GetBodyConst() : nullptr;
    if (!tb) return;
    const float dh = mBody->position.y - tb->position.y;
    const ChaseDefs& d = defs();
    // Drops need the helicopter above the speeder by no more than the configured height, 25 by
    // default.
    if (dh < 0.0f || dh > d.helicopterProjectileDropHeight) return;
    // The speeder's flat forward (physics frame) and its right.
    VECTOR3 f = {tb->orientation.m[6], 0.0f, tb->orientation.m[8]};
    const float fl = std::sqrt(f.x * f.x + f.z * f.z);
    f = fl > 0.0f ? VECTOR3{f.x / fl, 0.0f, f.z / fl} : VECTOR3{0.0f, 0.0f, -1.0f};
    const VECTOR3 right = {tb->orientation.m[0], 0.0f, tb->orientation.m[2]};
    if (!mDropWindow) return;
    HeliProjectile* barrel = pool.FirstFreeProjectile();
    if (!barrel) return;
    const float b = DropLateralFactor(mPattern, mDropsInPattern);
    VECTOR3 v = {0.0f, 0.0f, 0.0f};
    if (mFallTime > 0.1f) {
        // Dividing by the fall time makes the sideways shift at landing about 0.7 m times the
        // factor whatever the height: a fall of 1.4 s gives 0.5 m/s. Falls of 0.1 s or less get no
        // throw, which keeps this from growing huge.
        const float side = b * float(mSide) * (0.7f / mFallTime);
        v = {right.x * side, -mDropSpeed, right.z * side};
    }
    barrel->Launch(this, &v);
    // Tested before the count goes up, so a pattern ends with its sixth barrel, or sooner if the
    // pool holds fewer.
    const bool fullPattern = mDropsInPattern >= 5;
    ++mDropsInPattern;
    bool patternDone = fullPattern || mDropsInPattern >= pool.mProjectileCount;
    if (patternDone) {
        ++mPatternsDone;
        mDropsInPattern = 0;
        mPattern = int(GameRandom() % 3u);
        mSide = (GameRandom() & 1u) ? 1 : -1;
    }
    const int lo = patternDone ? d.helicopterPatternWaitMin : d.helicopterProjectileDropFreqMin;
    const int hi = patternDone ? d.helicopterPatternWaitMax : d.helicopterProjectileDropFreqMax;
    int wait = lo;
    // Both ends are included: the default drop range of 180 to 600 draws from 421 values. An upper
    // bound not above the lower gives the lower one.
    if (hi > lo) wait += int(GameRandom() % uint32_t(hi - lo + 1));
    mNextDropFrame = now() + wait;
}

// ---------------------------------------------------------------- the pursuit's hold

void FreeHelicopter(AIHelicopter* helicopter) {
    if (!helicopter) return;
    // One in flight leaves first and stays claimed until ReturnHome releases it, so the pool
    // cannot hand it out while it is still in the air.
    if (helicopter->IsFlying()) {
        helicopter->SendHome();
        return;
    }
    // Never launched: straight back to the pool.
    helicopter->mPursuit = nullptr;
    helicopter->mTaken = false;
}
void SendHelicopterHome(AIHelicopter* helicopter) { FreeHelicopter(helicopter); }
void DetachHelicopter(AIHelicopter* helicopter) { FreeHelicopter(helicopter); }

// ---------------------------------------------------------------- barrels

const VECTOR3* HeliProjectile::GetPosition() const {
    UpdatePosition();
    return &mCachedPosition;
}

void HeliProjectile::Reset() {
    Entity::Reset();
    mArmed = false;
    mHelicopter = nullptr;
    mExplosionCountdown = 0;
    mDustCountdown = 0;
    mRemainingAfterHit = 0;
    mLaunchFrame = 0;
    if (mBody) mBody->visible = 0;
    SetActive(false);
}

void HeliProjectile::Launch(AIHelicopter* helicopter, const VECTOR3* velocity) {
    const ChaseDefs& d = defs();
    mLaunchFrame = now();
    mHelicopter = helicopter;
    mArmed = true;
    SetActive(true);
    if (!mBoom) return;
    mBoom->mMayRelease = 0;
    if (!mBoom->MakePhysical(true)) return;
    mBody = mBoom->Body();
    // A mass of 0 or less is replaced by 1, because its inverse is taken next.
    mBody->mass = d.helicopterProjectileMass > 0.0f ? d.helicopterProjectileMass : 1.0f;
    mBody->inverseMass = 1.0f / mBody->mass;
    mBody->angularVelocity = {float(GameRandom() % 100u) * 0.01f, float(GameRandom() % 100u) * 0.01f,
                              float(GameRandom() % 100u) * 0.01f};
    // The barrel starts at the helicopter's place but does not take on its forward speed. It drops
    // nearly straight down, and the speeder drives up to it, as the lead in Chase assumes.
    mBody->velocity = *velocity;
    const NewtonBody* hb = helicopter ? helicopter->GetBodyConst() : nullptr;
    if (hb) {
        mBody->position = hb->position;
        mBody->orientation = hb->orientation;
        mBody->inverseOrientation = hb->inverseOrientation;
    }
    mBody->active = 1;
    mBody->visible = 1;
    mExplosionCountdown = 0;
    mDustCountdown = 5;
    mBoom->SyncFromBody();
    if (hb)
        if (GameSound* audio = GetGameSound()) audio->PlayPositionalSound(&hb->position, 50, 100.0f);
}

void HeliProjectile::Explode(Car* car) {
    // One explosion per launch: it is refused while one is running or after the barrel has been
    // disarmed.
    if (mExplosionCountdown > 0 || !mArmed) return;
    mExplosionCountdown = 12;
    if (mBody)
        if (GameSound* audio = GetGameSound()) audio->PlayPositionalSound(&mBody->position, 49, 100.0f);
    if (mBody) mBody->visible = 0;
    mArmed = false;
    mRemainingAfterHit = 12;
    // Null when the barrel simply ran out of time: the effect plays, but nothing is spun.
    if (!car) return;
    if (NewtonBody* b = car->GetBody()) {
        b->angularVelocity.x += (GameRandom() & 1u) ? 1.0f : -1.0f;
        b->angularVelocity.z += (GameRandom() & 1u) ? 1.0f : -1.0f;
        b->angularVelocity.y += 2.0f;
    }
    // The camera call is made only if the car is a player's.
    if (AIPlayer* player = car->AsPlayer()) player->TriggerCamera(4);
}

void HeliProjectile::Drive(bool planOnly) {
    (void)planOnly;
    if (!mBody) {
        mArmed = false;
        SetActive(false);
        return;
    }
    if (mDustCountdown > 0) CarParticle::Spawn(mBody, CarParticle::kBurst, 1.0f, nullptr);
    if (mExplosionCountdown > 0) {
        CarParticle::Spawn(mBody, CarParticle::kExplosion, 1.0f, nullptr);
        CarParticle::Spawn(mBody, CarParticle::kBombSparks, 1.0f, nullptr);
    } else if (mArmed) {
        // The trail leaves the barrel three quarters of the way up.
        const VECTOR3 top{0.0f, 0.5f * mBody->halfExtents.y, 0.0f};
        CarParticle::Spawn(mBody, CarParticle::kSmokeBomb, 1.0f, &top);
    }
    if (mDustCountdown > 0) --mDustCountdown;
    if (mExplosionCountdown > 0) --mExplosionCountdown;
    if (mRemainingAfterHit > 0) {
        // The barrel stays active, though hidden, while the explosion plays out, and is switched
        // off on the eleventh call after the hit.
        if (--mRemainingAfterHit <= 1) {
            mRemainingAfterHit = 0;
            mArmed = false;
            SetActive(false);
            mBody->active = 0;
            mBody->visible = 0;
        }
    } else if (mArmed) {
        if (now() - mLaunchFrame > defs().helicopterProjectileLifetime) {
            Explode(nullptr);
        } else {
            // The car of the body it hit, or of a car body that hit it.
            QVVehicle* hit = mBody->report.otherBody ? mBody->report.otherBody->GetOwnerCar() : nullptr;
            // A collision may be recorded on the car's body alone, so when the barrel's own report
            // names no car, the bodies in use are searched for one reporting this barrel. The
            // highest index is itself included.
            for (int i = 0; !hit && i <= NEWTON_highestinuse(); ++i) {
                const NewtonBody* b = NEWTON_getbody(i);
                if (NEWTON_isinuse(b) && b->objectFlag == 0 && b->report.otherBody == mBody) hit = b->GetOwnerCar();
            }
            Entity* controller = hit ? EntityOf(hit->mController) : nullptr;
            Car* car = controller ? controller->AsCar() : nullptr;
            // Hitting something that is not a car leaves the barrel armed, so it can still go off
            // later or run out its lifetime.
            if (car) {
                Explode(car);
                // A perpetrator hit by its own pursuit's barrel takes damage.
                const Pursuit* pursuit = mHelicopter ? mHelicopter->GetPursuit() : nullptr;
                const Tuning* t = tuning();
                Perp* perp = controller->AsPerp();
                // The pursuit is read from the helicopter at the moment of the hit. After SendHome
                // it is null, so a barrel landing later still explodes but does no damage.
                if (perp && pursuit && pursuit->IsSpeeder(controller) && t) perp->AddDamage(t->perp.projectileDamage);
            }
        }
    }
    if (mBoom) mBoom->SyncFromBody();
}

// ---------------------------------------------------------------- pool

HelicopterPool& HelicopterPool::Get() {
    static HelicopterPool pool;
    return pool;
}

// Helicopters just lose their claim, while barrels are fully reset and hidden. The helicopters'
// own Reset is not called from here.
void HelicopterPool::Reset() {
    for (int i = 0; i < mHelicopterCount; ++i)
        if (mHelicopters[i]) mHelicopters[i]->mTaken = false;
    for (int i = 0; i < mProjectileCount; ++i)
        if (mProjectiles[i]) mProjectiles[i]->Reset();
}

// Forgets the pointers without deleting anything; Load allocates the objects under CLASS_LEVEL.
void HelicopterPool::Release() {
    for (auto& h : mHelicopters) h = nullptr;
    for (auto& p : mProjectiles) p = nullptr;
    mHelicopterCount = 0;
    mProjectileCount = 0;
}

// Finding and claiming happen together, so two callers in turn cannot get the same helicopter.
// Null means none is free.
AIHelicopter* HelicopterPool::TakeFreeHelicopter() {
    for (int i = 0; i < mHelicopterCount; ++i) {
        AIHelicopter* h = mHelicopters[i];
        if (h && !h->mTaken) {
            h->mTaken = true;
            return h;
        }
    }
    return nullptr;
}

void HelicopterPool::PostPhysicsAll() {
    for (int i = 0; i < mHelicopterCount; ++i)
        if (mHelicopters[i] && mHelicopters[i]->IsActive()) mHelicopters[i]->PostPhysics();
}

// True for an empty pool as well, which DropProjectile rules out beforehand by testing the count.
bool HelicopterPool::AllProjectilesFree() const {
    for (int i = 0; i < mProjectileCount; ++i)
        if (mProjectiles[i] && !mProjectiles[i]->IsFree()) return false;
    return true;
}

HeliProjectile* HelicopterPool::FirstFreeProjectile() const {
    for (int i = 0; i < mProjectileCount; ++i)
        if (mProjectiles[i] && mProjectiles[i]->IsFree()) return mProjectiles[i];
    return nullptr;
}

// ---------------------------------------------------------------- loading

namespace {
const HelicopterProto* nextHelicopterProto(const ProtoTable& table, const HelicopterProto* after) {
    // The search starts just after the given prototype and wraps to the beginning. With two, the
    // one after the second is the first again, so helicopters share prototypes when there are
    // fewer of them.
    int start = 0;
    if (after)
        for (int i = 0; i < table.count; ++i)
            if (table.protos[i] == after) start = i + 1;
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = pass == 0 ? start : 0; i < table.count; ++i)
            if (table.protos[i] && table.protos[i]->GetType() == kEntityHelicopter)
                return table.protos[i]->AsHelicopterProto();
        if (!after) break;
    }
    return nullptr;
}
}  // namespace

int Helicopter::Load(int n) {
    // At least two helicopters are asked for, whatever the caller passes; the result is how many
    // were really made.
    if (n < 2) n = 2;
    HelicopterPool& pool = HelicopterPool::Get();
    pool.Release();
    int slots = HelicopterPool::kMaxProjectiles;
    System* ai = GetSubsystem<System>(SLOT_AI);
    const HelicopterProto* proto = ai ? nextHelicopterProto(ai->mProtos, nullptr) : nullptr;
    const int booms = gGOBDatabase && gGOBDatabase->mBooms ? gGOBDatabase->mBoomCount : 0;
    DebugPrintf("Helicopter::Load(): reading %d boom objects\n", booms);
    LoadProgress progress(booms);
    int made = 0;
    // Ends when enough helicopters exist or the barrel slots are used up, so the order of props in
    // the database matters.
    for (int i = 0; i < booms && n > 0 && slots > 0; ++i) {
        progress.Step();
        BoomObject* boom = &gGOBDatabase->mBooms[i];
        const char* name = boom->Type() ? boom->Type()->name : "";
        DebugPrintf("Helicopter::Load(): reading boom object %d (%d): %s\n", i, booms, name);
        if (strcasecmp(name, "helicopter") == 0) {
            // Skipped instead of ending the loop, so barrels further down the list are still
            // picked up.
            if (pool.mHelicopterCount >= HelicopterPool::kMaxHelicopters) continue;  // the pool is full
            boom->mMayRelease = 0;
            AIHelicopter* h = new ("AIHelicopter", CLASS_LEVEL) AIHelicopter(proto);
            if (!h) break;
            h->mBoom = boom;
            pool.mHelicopters[pool.mHelicopterCount++] = h;
            ++made;
            --n;
            if (ai) proto = nextHelicopterProto(ai->mProtos, proto);
        } else if (strcasecmp(name, "blades_main") == 0 || strcasecmp(name, "blades_tail") == 0) {
            const bool main = strcasecmp(name, "blades_main") == 0;
            // Blades go to the helicopters read so far that still lack that rotor, so a helicopter
            // has to come before its blades in the database.
            for (int k = 0; k < pool.mHelicopterCount; ++k) {
                BoomObject*& slot = main ? pool.mHelicopters[k]->mMainBlades : pool.mHelicopters[k]->mTailBlades;
                if (!slot) slot = boom;
            }
        } else if (std::strncmp(name, "Tbarrel", 7) == 0) {
            boom->mMayRelease = 0;
            HeliProjectile* p = new ("AIHelicopterProjectile", CLASS_LEVEL) HeliProjectile();
            if (!p) break;
            // Taken before the count goes up, so it equals the barrel's slot in mProjectiles.
            p->mPoolIndex = pool.mProjectileCount;
            p->mBoom = boom;
            pool.mProjectiles[pool.mProjectileCount++] = p;
            --slots;
        }
    }
    return made;
}

}  // namespace AI
