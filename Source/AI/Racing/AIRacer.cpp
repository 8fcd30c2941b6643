// The AI racer (see AIRacer.h).
#include "Source/AI/Racing/AIRacer.h"

#include <cmath>

#include "Source/AI/AISystem.h"
#include "Source/AI/Pursuit/Helicopter.h"
#include "Source/AI/Racing/RacerRules.h"
#include "Source/AI/Pursuit/Spikestrip.h"
#include "Source/AI/Vehicles/LookAhead.h"
#include "Source/Core/Game/ControlInput.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Game/Race.h"
#include "Source/Core/Game/RaceManager.h"
#include "Source/Core/GameClock.h"
#include "Source/Core/SystemManager.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/World/Bodies/Newton.h"

namespace AI {

namespace {
// Drives a computer-controlled race car from the start line to the finish. Each tick DriveNormal
// first has UpdateRacerState choose a state, then hands the controls to the matching driver:
// launch, racing, recovery or pulling over. The drivers take a point and speed from the route
// ahead, scale the speed for this racer, let the steering planner adjust both, and write throttle
// and steering into the control record. The frame at which the state last changed is shared with
// ResetCheck, which puts a car stuck too long back on the road. Impacts from human-driven cars
// stun the racer and can build up anger, which makes ChaseTarget take over from ordinary racing.
constexpr float kMph = 0.44703f;
constexpr float kMinLookDistance = 8.9406f;  // 20 mph for one second
constexpr float kSlowSpeed = 13.4109f;       // 30 mph
constexpr float kLookAheadSeconds = 5.0f;
// Six seconds after the start, at the 60 frames per second that ResetCheck counts with.
constexpr int kLaunchFrames = 360;
// Metres to the nearest player. Beyond it a finished racer may go to sleep and a running one stops
// colliding with other bodies.
constexpr float kFarFromHumans = 300.0f;

Race* currentRace() {
    RaceManager* races = GetSubsystem<RaceManager>(SLOT_RACEMANAGER);
    return races ? races->GetRace() : nullptr;
}
int remainingPlayers() { return CountRemainingPlayers(); }
// Null without an AI system, so callers fall back to a neutral result or do nothing.
const Tuning* tuning() {
    System* ai = GetSubsystem<System>(SLOT_AI);
    return ai ? &ai->GetTuning() : nullptr;
}
bool bodyActive(const NewtonBody* body) { return body && body->active; }
// The body's countdown of ticks without collisions against other bodies.
int ghostCountdown(const NewtonBody* body) { return body ? body->holdoff : 0; }
// The car's top speed from its gearing (m/s): the fastest gear's.
float topSpeedOf(const QVVehicle& car) {
    // Entries of zero or less are skipped, which also avoids dividing by zero. Inverses of 0.05
    // and 0.02 mean 20 and 50 m/s, so the result is 50; with no usable entry it stays 0.
    float top = 0.0f;
    for (float inverse : car.mDerived.inverseTopSpeed)
        if (inverse > 0.0f && 1.0f / inverse > top) top = 1.0f / inverse;
    return top;
}
}  // namespace

AIRacer::AIRacer(const VehicleProto* proto, const RacerAttributes& personality)
    : RaceCar(proto), mPersonality(personality) {}

AIRacer::~AIRacer() = default;

// Asking for the current state again must not touch mStateFrame: UpdateRacerState calls this every
// tick, and ResetCheck needs the frame at which the state began.
void AIRacer::SetRacerState(int state) {
    if (state == mRacerState) return;
    mRacerState = state;
    mStateFrame = CurrentFrame();
}

int AIRacer::GetBehaviourBits() const {
    return RacerBehaviourBits(mPersonality.attitude, GetGameSetting(kSettingDifficulty), mRacerState == kRacerLaunch);
}

// ---------------------------------------------------------------- think and reset

bool AIRacer::SleepWhenFinishedAndAlone() {
    if (GetGameSetting(kSettingGameMode) != 1) return false;
    Race* race = currentRace();
    const RacerEntry* entry = race ? race->GetRacerEntry(GetCarIndex()) : nullptr;
    if (!entry || !entry->HasFinished()) return false;
    const NewtonBody* body = GetBodyConst();
    // Only an active body near a player keeps the finished car awake. An active one at 250 m
    // stays, one at 350 m sleeps, and an inactive one sleeps at any distance.
    if (GetDistanceToNearestPlayer(GetPosition()) <= kFarFromHumans && bodyActive(body)) return false;
    DeactivateBody();
    SetActive(false);
    return true;
}

// The result of the sleep check is not used: the base think still runs in the tick that puts the
// car to sleep.
bool AIRacer::Think() {
    SleepWhenFinishedAndAlone();
    return Car::Think();
}

void AIRacer::Reset() {
    // Set directly, without stamping mStateFrame; the next real change of state stamps it.
    mRacerState = kRacerRacing;
    for (int32_t& w : mUnused) w = 0;
    mChaseTarget = nullptr;
    mChaseFrames = 0;
    mAnger = 0.0f;
    RaceCar::Reset();
}

// A racer can be picked only while no racer pursuit is running and it is not in a pursuit already.
bool AIRacer::CanBePursued() const {
    System* ai = GetSubsystem<System>(SLOT_AI);
    return ai && gCopsChaseAIRacers && !ai->GetPursuitDirector()->mRacerPursuitRunning && !GetPursuit();
}

bool AIRacer::SnapToRoute() {
    // In this mode a finished racer is switched off instead of being put back on its route.
    if (mFinished && GetGameSetting(kSettingGameMode) == 1) {
        SetActive(false);
        return false;
    }
    return Car::SnapToRoute();
}

void AIRacer::DriveParked(ControlInput* control) {
    SleepWhenFinishedAndAlone();
    Car::DriveParked(control);
}

// ---------------------------------------------------------------- speed

float AIRacer::SpeedFor(float v) {
    // Turns the road's speed v into the speed this racer aims for. A network car, or a missing
    // tuning table, gets v back unchanged.
    QVVehicle* car = GetVehicle();
    if (car && car->IsNetworkCar()) return v;
    const Tuning* t = tuning();
    if (!t) return v;
    SpeedInputs in{};
    in.routeSpeed = v;
    in.overallFactor = t->racerOverallSpeedFactor;
    // Only the launch varies the overall factor by race position and by how many players remain.
    if (mRacerState == kRacerLaunch)
        in.overallFactor = LaunchSpeedFactor(in.overallFactor, mRacePosition, remainingPlayers());
    in.skillRange = t->racerSkillSpeedRange;
    in.skill = mPersonality.skill;
    in.classFactor = t->racerClassFactor;
    in.hasCar = car != nullptr;
    in.topSpeed = car ? topSpeedOf(*car) : 0.0f;
    in.glue = GetGlueFactor();
    in.grip = GetGripFactor();
    return RacerSpeed(in);
}

// The factor ties the racer's speed to a human's; 1 leaves the speed as it is and is the answer
// whenever there is nobody to compare with.
float AIRacer::GetGlueFactor() {
    const Tuning* t = tuning();
    if (!GetVehicle() || !t) return 1.0f;
    const int remaining = remainingPlayers();
    if (remaining < 2) return 1.0f;
    // The nearest human among the neighbours.
    RaceCar* human = nullptr;
    // Stops at the first player in the neighbour list, so the list's order decides which human
    // counts.
    for (int i = 0; i < GetNeighbourCount() && !human; ++i) {
        Entity* e = GetNeighbour(i);
        if (e && e->AsPlayer()) human = e->AsRaceCar();
    }
    if (!human) return 1.0f;
    GlueInputs in{};
    in.racerPosition = mRacePosition;
    in.humanPosition = human->GetRacePosition();
    in.remaining = remaining;
    in.laps = GetGameSetting(kSettingLaps);
    RaceManager* races = GetSubsystem<RaceManager>(SLOT_RACEMANAGER);
    in.racerLap = races ? races->GetRacerLap(GetCarIndex()) : 0;
    in.distance = std::sqrt(SquaredDistanceNow(human));
    in.humanSpeed = human->GetSpeed();
    in.bodyActive = bodyActive(GetBodyConst());
    return GlueFactor(in, t->racerGlue);
}

// ---------------------------------------------------------------- state

bool AIRacer::IsWrongWay() {
    const NewtonBody* body = GetBodyConst();
    if (!GetSegment() || !bodyActive(body)) return false;
    // A high contact count is treated as the wrong way even when the car faces along the road, so
    // a car pressed against something is also sent to Recover.
    if (body->contactCounter > 32) return true;
    return GetHeadingAlignment() < 0.5f;
}

// The order of the tests matters. A finished racer pulls over whichever way it faces, a car turned
// round at the start recovers instead of launching, and the low speeds of a standing start are not
// taken for being stuck because launch is tested before slow.
void AIRacer::UpdateRacerState() {
    if (!RaceStarted) {
        SetRacerState(kRacerWaiting);
    } else if (!IsPerp() && currentRace() && !currentRace()->CanRacerContinue(GetCarIndex())) {
        SetRacerState(kRacerDone);
    } else if (IsWrongWay()) {
        SetRacerState(kRacerWrongWay);
    } else if (CurrentFrame() - RaceStartTick < kLaunchFrames) {
        SetRacerState(kRacerLaunch);
    } else {
        const NewtonBody* body = GetBodyConst();
        const float speed = GetSpeed();
        // All the limits must hold. With a target of 20 m/s the car is slow below 10; with a
        // target of 40 half would be 20, so the 13.4 limit decides.
        const bool slow = bodyActive(body) && speed < kSlowSpeed && body->horizontalSpeed < kSlowSpeed &&
                          speed < 0.5f * mTargetSpeed;
        SetRacerState(slow ? kRacerSlow : kRacerRacing);
    }
    if (GetDistanceToNearestPlayer(GetPosition()) > kFarFromHumans) {
        // Renewed every tick while far away, so collisions return only once the count has run out
        // after a player comes near. Until then Crowding and ObserveEntity also ignore the
        // surroundings.
        if (NewtonBody* body = GetBody()) body->holdoff = 16;
    }
}

// ---------------------------------------------------------------- driving

bool AIRacer::PointAhead(float distance, VECTOR3* point, float* speed, RoadFrame* frame) const {
    RoadPoint* reached = nullptr;
    RoadFrame local;
    // Callers that don't need the road frame pass null and a local one takes its place. On false
    // the outputs must not be used.
    return mRoute.FindPointAhead(GetPosition(), distance, false, point, speed, &reached, frame ? frame : &local);
}

void AIRacer::DriveNormal(ControlInput* control) {
    if (!GetVehicle()) return;
    UpdateRacerState();
    System* ai = GetSubsystem<System>(SLOT_AI);
    // The setting that freezes the cops stops the racers too, before any state's driving or the
    // spike swerve.
    if (ai && ai->GetPursuitDirector()->mDefs.freezeCops != 0) {
        BrakeToStop(control);
        return;
    }
    switch (mRacerState) {
        case kRacerWaiting: {
            VECTOR3 point;
            float speed;
            // The throttle opens just before the start: with a start tick of 1000, from frame 971
            // on. The point itself is not used, only the fact that the route has one.
            if (PointAhead(20.0f, &point, &speed) && RaceStartTick - CurrentFrame() < 30) ComputeThrottle(40.0f, control);
            break;
        }
        case kRacerWrongWay: Recover(control); break;
        case kRacerLaunch: DriveLaunch(control); break;
        case kRacerSlow:
            // Drive first, since ResetCheck may move the car and change the state.
            DriveRacing(control);
            ResetCheck();
            break;
        case kRacerDone: DrivePullingOver(control); break;
        default: DriveRacing(control); break;
    }
    // Comes last so that the swerve works on the controls the state's driver has just written.
    ApplySpikeSwerve(control);
}

void AIRacer::DriveLaunch(ControlInput* control) {
    // Looks about one second ahead: 30 m at 30 m/s. The minimum gives a standing car a point far
    // enough away to steer at.
    const float distance = std::fmax(std::fabs(GetSpeed()), kMinLookDistance);
    VECTOR3 point;
    float speed;
    if (!PointAhead(distance, &point, &speed)) return;
    mTargetSpeed = SpeedFor(speed);
    VECTOR3 steer = point;
    float target = mTargetSpeed;
    // The planner's speed is taken only when it reports a result; otherwise the scaled road speed
    // stands.
    if (ComputeSteerTarget(&point, &steer, mTargetSpeed, &target, kLookAheadSeconds)) mTargetSpeed = target;
    ComputeThrottle(mTargetSpeed, control);
    SteerTowards(&steer, control);
}

void AIRacer::DriveRacing(ControlInput* control) {
    const NewtonBody* body = GetBodyConst();
    VECTOR3 point;
    float speed;
    // With an inactive body the car simply follows a point 10 m ahead, without chasing, stun or
    // planning around others.
    if (!bodyActive(body)) {
        if (!PointAhead(10.0f, &point, &speed)) return;
        mTargetSpeed = SpeedFor(speed);
        ComputeThrottle(mTargetSpeed, control);
        SteerTowards(&point, control);
        return;
    }
    // A chase writes the controls itself, so nothing below may overwrite them.
    if (ChaseTarget(control)) return;
    if (GetStunFramesLeft() > 0) {
        const int n = RacerStunPeriod(mPersonality.attitude, IsPerp());
        // A stunned driver reacts only half the time. With a period of 20, frames 0 to 9 hold the
        // present steering and speed and frames 10 to 19 drive normally. The period is a divisor
        // and must not be 0.
        if (CurrentFrame() % n < n / 2) {
            control->mSteering = int8_t(int(GetSteer() * 127.0f));
            ComputeThrottle(GetSpeed(), control);
            return;
        }
    }
    const float distance = std::fmax(std::fabs(GetSpeed()), kMinLookDistance);
    if (!PointAhead(distance, &point, &speed)) return;
    // The floor applies before scaling, so a road speed near zero does not bring the racer to a
    // halt.
    mTargetSpeed = SpeedFor(std::fmax(speed, kMinLookDistance));
    VECTOR3 steer = point;
    float target = mTargetSpeed;
    if (ComputeSteerTarget(&point, &steer, mTargetSpeed, &target, kLookAheadSeconds)) mTargetSpeed = target;
    SteerTowards(&steer, control);
    // Worked out before ComputeThrottle so that the pedals obey the corner's limit. The launch has
    // no such step.
    mTargetSpeed = CornerBrake(mTargetSpeed, GetSpeed(), GetSteer(), mCar->mDerived.maxSteer);
    ComputeThrottle(mTargetSpeed, control);
}

void AIRacer::BrakeToStop(ControlInput* control) {
    const NewtonBody* body = GetBodyConst();
    const float speed = GetSpeed();
    if (!bodyActive(body) && speed > 4.4703f) {
        // Asks for 3% less than the present speed each tick, for example 19.4 at 20 m/s, so the
        // car slows gradually until the base braking takes over below 4.47 m/s.
        ComputeThrottle(0.97f * speed, control);
        return;
    }
    if (bodyActive(body) && speed > 8.9406f && mFinished) {
        // Finished racers stop on alternate sides of the road.
        VECTOR3 point;
        float pointSpeed;
        RoadFrame frame;
        if (!PointAhead(speed, &point, &pointSpeed, &frame)) {
            Car::BrakeToStop(control);
            return;
        }
        // The edge is an offset added to the point on the road. Position 1 takes edgeB, position 2
        // edgeA, and so on.
        const VECTOR3& edge = (mRacePosition % 2 == 0) ? frame.edgeA : frame.edgeB;
        VECTOR3 aim{point.x + edge.x, point.y + edge.y, point.z + edge.z};
        VECTOR3 steer = aim;
        float target = pointSpeed;
        // Only the steering point is used; the planner's speed is dropped because the car is
        // braking anyway.
        if (ComputeSteerTarget(&aim, &steer, pointSpeed, &target, 6.0f)) aim = steer;
        Car::BrakeToStop(control);
        // Steers after the base braking so that the aim at the roadside is what stands in the
        // record.
        SteerTowards(&aim, control);
        return;
    }
    Car::BrakeToStop(control);
}

void AIRacer::Recover(ControlInput* control) {
    // When no turn is called for, the car creeps at 15 mph towards a point 20 m ahead instead.
    if (!TurnAround(control, 6.70545f)) {
        VECTOR3 point;
        float speed;
        if (!PointAhead(20.0f, &point, &speed)) return;
        mTargetSpeed = speed;
        SteerTowards(&point, control);
        ComputeThrottle(6.70545f, control);
    }
    ResetCheck();
}

void AIRacer::ResetCheck() {
    const NewtonBody* body = GetBodyConst();
    if (!bodyActive(body) || InPursuit()) return;
    // A slow car with a contact count from 1 to 11 waits; with none, or with 12 and more, it may
    // be reset.
    if (mRacerState == kRacerSlow && body->contactCounter != 0 && body->contactCounter < 12) return;
    const Tuning* t = tuning();
    if (!t) return;
    // The tuning time is in seconds: a value of 5 needs more than 300 frames in the same state.
    if (float(CurrentFrame() - mStateFrame) <= t->racerManualResetTime * 60.0f) return;
    float speed = t->racerResetSpeedMPH * kMph;
    // Out of a player's reach the car may return at road speed, at least 10 m/s, instead of the
    // usual reset speed. A distance of 0 turns this off.
    if (t->racerFastResetDist != 0.0f && GetDistanceToNearestPlayer(GetPosition()) > t->racerFastResetDist)
        speed = std::fmax(GetRouteSpeed(), 10.0f);
    if (QVVehicle* car = GetVehicle()) car->ResetOnRoad(speed);
    // Leaving the state restarts the clock, so a car that gets stuck again must wait the full time
    // before another reset.
    SetRacerState(kRacerRacing);
}

// ---------------------------------------------------------------- branches

float AIRacer::Crowding(const Path* segment) const {
    const NewtonBody* body = GetBodyConst();
    if (!bodyActive(body) || ghostCountdown(GetBodyConst()) > 0) return 0.0f;
    // The sum is in the same units as path difficulty. Another racer, a spike strip and an
    // oncoming traffic car on the segment give 1 + 5 + 0.5 = 6.5.
    float score = 0.0f;
    for (int i = 0; i < GetNeighbourCount(); ++i) {
        Entity* e = GetNeighbour(i);
        if (!e || !e->IsActive()) continue;
        Vehicle* v = e->AsVehicle();
        // A vehicle counts if it is on the segment or will enter it next. Being true also proves v
        // is not null, which the traffic test below relies on.
        const bool onIt = v && (v->GetSegment() == segment || v->GetRouteFollower()->Next().segment == segment);
        Car* car = e->AsCar();
        if (e->AsRaceCar() && car && onIt && bodyActive(car->GetBodyConst()) && ghostCountdown(car->GetBodyConst()) == 0)
            score += 1.0f;
        if (e->GetType() == kEntitySpikestrip && e->GetSegment() == segment) score += 5.0f;
        if (e->GetType() == kEntityCop && onIt && e->AsPursuitMember() && e->AsPursuitMember()->InPursuit())
            score += 2.0f;
        if (e->GetType() == kEntityTraffic && onIt && v->GetRouteFollower()->Current().direction !=
                                                          GetRouteFollower()->Current().direction)
            score += 0.5f;
    }
    return score < 0.0f ? 0.0f : score;
}

Path* AIRacer::ChooseSegment(const RoadCursor& candidates) {
    const int n = candidates.GetCandidateCount();
    // With no real choice, neither scoring nor a random number is needed.
    if (n == 0) return nullptr;
    if (n == 1) return candidates.GetCandidate(0);
    const Tuning* t = tuning();
    const int low = t ? t->racerMinPathDifficulty : 0;
    const int high = t ? t->racerMaxPathDifficulty : 10;
    int limit = PathDifficultyLimit(mPersonality.skill, low, high, GameRandomFloat());
    // Raises the limit to the highest difficulty that scoring accepts, whatever the racer's skill.
    if (!bodyActive(GetBodyConst()) && GetGameSetting(kSettingHumanPlayers) <= 1) limit = 10;
    float scores[kJunctionSegments];
    for (int i = 0; i < n; ++i) {
        const Path* s = candidates.GetCandidate(i);
        // A score of -1 marks a branch that is missing, does not start at this junction or is
        // harder than 10. A usable one of difficulty 3 with a pursuing cop on it scores 5.
        scores[i] = (s && s->GetStartJunction() == candidates.mJunction && s->GetDifficulty() <= 10)
                        ? float(s->GetDifficulty()) + Crowding(s)
                        : -1.0f;
    }
    return candidates.GetCandidate(PickBranch(scores, n, limit));
}

// ---------------------------------------------------------------- other cars

void AIRacer::ObserveEntity(LookAhead* planner, Entity* entity, float speedOut) {
    (void)speedOut;
    const NewtonBody* body = GetBodyConst();
    // A car that is not colliding or not active has no reason to plan around others.
    if (!planner || !entity || ghostCountdown(GetBodyConst()) > 0 || !bodyActive(body)) return;
    const Tuning* t = tuning();
    if (!t) return;
    const ObserveCarWeights& w = t->racerCar;
    const float speed = GetSpeed();
    // Grows with speed: about 1.34 at a speed of 30. Fellow racers below get twice that.
    const float margin = speed * 0.1f * kMph;
    Car* other = entity->AsCar();
    switch (entity->GetType()) {
        case kEntityRacer:
        case kEntityPerp:
            if (!other) return;
            planner->ObserveClosing(other, w.oncoming, this);
            planner->ObserveFollowing(other, w.following, speed * 0.2f * kMph, this);
            planner->ObserveSide(other, w.side, 3.0f, 4.0f);
            break;
        case kEntityPlayer:
        case kEntityPlayerCop: {
            if (!other) return;
            const int bits = GetBehaviourBits();
            // Ramming needs the behaviour bit, a running chase of this very car and less than 30 m
            // between them (900 is squared). It then uses the blocking weight in all directions
            // and skips the ordinary choices.
            if ((bits & kRams) && mChaseTarget == entity && mChaseFrames > 0 && SquaredDistanceNow(entity) < 900.0f) {
                planner->ObserveSide(other, w.blocking, 30.0f, 3.0f);
                planner->ObserveBehind(other, w.blocking, 20.0f, 20.0f);
                planner->ObserveClosing(other, w.blocking, nullptr);
                planner->ObserveFollowing(other, w.blocking, margin, nullptr);
                break;
            }
            // Side, following and behind are decided separately; in each the blocking bit wins
            // over the plain one.
            if (bits & kObserveSideBlocking)
                planner->ObserveSide(other, w.blocking, 3.0f, 3.0f);
            else if (bits & kObserveSide)
                planner->ObserveSide(other, w.side, 3.0f, 3.0f);
            if (bits & kObserveFollowBlocking) {
                planner->ObserveFollowing(other, w.blocking, margin, nullptr);
            } else if (bits & kObserveAsFollower) {
                planner->ObserveClosing(other, w.oncoming, this);
                planner->ObserveFollowing(other, w.following, margin, this);
            } else {
                planner->ObserveClosing(other, w.oncoming, nullptr);
                planner->ObserveFollowing(other, w.following, margin, nullptr);
            }
            if (bits & kObserveBehindBlocking)
                planner->ObserveBehind(other, w.blocking, 6.0f, 10.0f);
            else if (bits & kObserveBehind)
                planner->ObserveBehind(other, w.side, 6.0f, 10.0f);
            break;
        }
        case kEntityCop:
            if (!other) return;
            planner->ObserveClosing(other, w.oncoming, this);
            planner->ObserveSide(other, w.side, 3.0f, 3.0f);
            planner->ObserveBehind(other, w.side, 6.0f, 10.0f);
            break;
        case kEntityTraffic:
            if (other) planner->ObserveClosing(other, w.oncoming, nullptr);
            break;
        // Strips and barrels use a fixed weight instead of one from the tuning table.
        case kEntitySpikestrip: planner->ObserveObstacle(entity, -45.0f); break;
        case kEntityHeliProjectile:
            if (const HeliProjectile* barrel = entity->AsHeliProjectile())
                planner->ObserveClosingBody(barrel->GetBodyConst(), -45.0f);
            break;
        default: break;
    }
}

void AIRacer::HonkOncoming(Entity* other, float closingSpeed, float distance) {
    if (mRacerState == kRacerLaunch) return;
    if (other && other->AsPlayer()) Car::HonkOncoming(other, closingSpeed, distance);
}

bool AIRacer::HonkBlocking(Entity* other, float distance) {
    if (!other) return false;
    // Traffic gets the horn but never counts as blocking in the result.
    if (other->GetType() == kEntityTraffic) {
        Car::HonkBlocking(other, distance);
        return false;
    }
    Vehicle* vehicle = other->AsVehicle();
    const float otherSpeed = vehicle ? vehicle->GetSpeed() : 0.0f;
    if (std::fabs(GetSpeed() - otherSpeed) >= 6.70545f) return false;
    // Outside the launch, a car well short of its target does not qualify: with a target of 40 m/s
    // it fails at 30 and passes at 35.
    if (mRacerState != kRacerLaunch && GetSpeed() < mTargetSpeed - 6.70545f) return false;
    // Only humans hear the horn, but true is returned for other cars as well.
    if (IsHumanDriven(other)) Car::HonkBlocking(other, distance);
    return true;
}

void AIRacer::OnImpact(const CollisionReport* report) {
    RaceCar::OnImpact(report);
    // Hits during a stun or while chase frames remain are ignored, so neither effect piles up on
    // itself.
    if (!report || mChaseFrames > 0 || GetStunFramesLeft() > 0 || report->kind != 2) return;
    Entity* other = EntityOfBody(report->otherBody);
    if (!IsHumanDriven(other)) return;
    const NewtonBody* body = GetBodyConst();
    const float mass = body && body->mass > 0.0f ? body->mass : 1.0f;
    // Impulse over mass is the change of speed. Up to 1 m/s counts for nothing, 7 m/s gives 0.3
    // and 21 m/s gives 1.
    const float a = (report->impulse / mass - 1.0f) * 0.05f;
    if (a <= 0.0f) return;
    Stun(a < 1.0f ? a : 1.0f);
    if ((GetBehaviourBits() & kRams) && other->AsPlayer()) {
        mChaseTarget = other;
        // Anger takes the uncapped value, unlike the stun. At 0.3 a hit, an angry racer passes the
        // limit of 1 after four hits, others after seven.
        mAnger += mPersonality.attitude == kAttitudeAngry ? a : a / 2.0f;
    }
}

bool AIRacer::ChaseTarget(ControlInput* control) {
    if (mAnger > 1.0f) {
        // Fifteen seconds of chasing; clearing the anger means the next chase has to be earned
        // afresh.
        mChaseFrames = 900;
        mAnger = 0.0f;
    }
    // Out of range or off the route, the racer drives normally and the count stands still, so the
    // chase resumes if the target comes back.
    if (mChaseFrames <= 0 || !mChaseTarget || SquaredDistanceNow(mChaseTarget) > 80.0f * 80.0f ||
        !IsOnMyRoute(mChaseTarget))
        return false;
    --mChaseFrames;
    RaceCar* target = mChaseTarget->AsRaceCar();
    // A target more than 10 behind in progress is not turned back for, though the chase time keeps
    // running down.
    if (target && target->GetRaceProgress() + 10.0f < GetRaceProgress()) return false;
    SteerTowards(mChaseTarget->GetPosition(), control);
    Vehicle* vehicle = mChaseTarget->AsVehicle();
    const float speed = vehicle ? vehicle->GetSpeed() : 0.0f;
    // Aims 20% above the target's speed but at least at 80 mph: a target at 20 m/s is chased at
    // 35.8, one at 40 at 48.
    ComputeThrottle(std::fmax(1.2f * speed, 35.7624f), control);
    if (mChaseFrames % 150 == 0) Honk("ZDZ");
    return true;
}

bool AIRacer::GetSuspectMarkerColour(uint8_t rgb[3]) {
    const bool inPursuit = InPursuit();
    // Starts from black so that each case sets only the channels it needs: red in a pursuit, blue
    // in the grace period, green otherwise. The stun is tested first and hides the others.
    rgb[0] = rgb[1] = rgb[2] = 0;
    if (GetStunFramesLeft() > 0) {
        // Stunned: yellow in a pursuit, else black.
        if (inPursuit) rgb[0] = rgb[1] = 255;
    } else if (inPursuit) {
        rgb[0] = 255;
    } else if (InGracePeriod(false)) {
        rgb[2] = 255;
    } else {
        rgb[1] = 255;
    }
    // A racer has a marker colour in every state, while a player's car has none outside a pursuit
    // and its grace period.
    return true;
}

}  // namespace AI
