// The AI cop's state machine, radar and reactions (see AICop.h).
#include "Source/AI/Pursuit/AICop.h"

#include <cmath>

#include "Source/AI/AISystem.h"
#include "Source/AI/Pursuit/Pursuit.h"
#include "Source/AI/Pursuit/PursuitDirector.h"
#include "Source/AI/Racing/RaceCar.h"
#include "Source/Core/Game/ControlInput.h"
#include "Source/Core/Game/Race.h"
#include "Source/Core/Game/RaceManager.h"
#include "Source/Core/GameClock.h"
#include "Source/Core/SystemManager.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/World/Bodies/Newton.h"
#include "Source/World/Level/GOBManager.h"
#include "Source/World/Level/RoadMesh.h"

namespace AI {

namespace {

System* aiSystem() { return GetSubsystem<System>(SLOT_AI); }

// Without an AI system the answer is false, so callers treat the cop as out of sight and free to
// be moved.
bool nearPlayer(const Entity* e, float radius) {
    System* ai = aiSystem();
    return ai && ai->IsNearPlayer(e->GetPosition(), radius);
}

// The race car of the entity, or null.
RaceCar* raceCarOf(Entity* e) { return e ? e->AsRaceCar() : nullptr; }

}  // namespace

AICop::AICop(const VehicleProto* proto) : CopCar(proto) {}

// The trap and pull-over timers are differences of this tick count, compared with frame counts
// such as copBoredomThreshold.
int AICop::Now() { return SimTick; }

PursuitDirector* AICop::Director() { return GetPursuitDirector(); }

// Falls back to the built-in values when there is no director, so callers can use the reference
// without a check.
const ChaseDefs& AICop::Defs() {
    const PursuitDirector* d = Director();
    return d ? d->GetDefs() : DefaultChaseDefs();
}

// ---------------------------------------------------------------- names

const char* AICop::GetStateName(int state) {
    static const char* const kNames[] = {"Inactivated",         "EnterSpeedTrap", "SpeedTrap",
                                         "Roadblock",           "pursuitAcceleration", "pursuit",
                                         "ticket",              "PulloverAndWait", "AwaitingReassignment"};
    return (state >= 0 && state < int(sizeof kNames / sizeof kNames[0])) ? kNames[state] : "???";
}

const char* AICop::GetEventName(int event) {
    switch (event) {
        case kCopEventNOP: return "CopEventNOP";
        case kCopEventAny: return "CopEvent";
        case kCopEventGetReassignment: return "CopEventGetReassignment";
        case kCopEventDeactivate: return "CopEventDeactivate";
        case kCopEventSpeederDetected: return "CopEventSpeederDetected";
        case kCopEventPursuitStarted: return "CopEventPursuitStarted";
        case kCopEventSpeederEscaped: return "CopEventSpeederEscaped";
        case kCopEventSpeederStopped: return "CopEventSpeederStopped";
        case kCopEventRoadblock: return "CopEventRoadblock";
        case kCopEventSpeedTrap: return "CopEventSpeedTrap";
        case kCopEventArrivedAtSpeedTrap: return "CopEventArrivedAtSpeedTrap";
        case kCopEventPulloverAndWait: return "CopEventPulloverAndWait";
        default: return "???";
    }
}

uint32_t AICop::GetDebugColour() const {
    // One colour per CopState in enum order; a state outside 0..8 is drawn black.
    static const uint32_t kColours[] = {0x808080, 0x00FFFF, 0x0000FF, 0xFF8000, 0xFFFF00,
                                        0xFF0000, 0xFF00FF, 0x00FF00, 0xFFFFFF};
    return (mState >= 0 && mState < int(sizeof kColours / sizeof kColours[0])) ? kColours[mState] : 0x000000;
}

// ---------------------------------------------------------------- lifecycle

void AICop::Reset() {
    // Returns the state machine and the chase fields to their starting values, with the base reset
    // in the middle. The role in mRoadblockCop is not among the fields set here.
    mTrapStart = 0;
    mState = kCopInactivated;
    mMode = 0;
    mAccelerationFrames = 0;
    mChaseDirection = 1;
    CopCar::Reset();
    SetSiren(false);
    mWatchedCar = nullptr;
    // -1 means no gap measured yet, so the first measurement in WatchSpeedTrap cannot count as the
    // car having passed.
    mLastPathGap = -1;
    mSpeederVelocity[0] = mSpeederVelocity[1] = 0.0f;
    mRouteToSpeeder.Clear();
    mRouteToSpeederCount = 0;
    mManoeuvreEnd = mRamSwitch = 0;
    mRam = false;
}

// No case looks at the current state, so an event takes effect from whatever state the cop is in;
// senders must only send one that fits. The step is immediate, and some cases send a further event
// before they return.
void AICop::HandleEvent(int event) {
    switch (event) {
        case kCopEventGetReassignment:
            // The state is left to the director here; without one the event does nothing.
            if (PursuitDirector* d = Director()) d->ReassignCop(this);
            break;
        case kCopEventDeactivate:
            mState = kCopInactivated;
            SetActive(false);
            break;
        case kCopEventPursuitStarted: mState = kCopPursuit; break;
        case kCopEventSpeederEscaped:
            // A roadblock cop parks where it is with a wait of 0 frames, so DriveParked may
            // deactivate it from the next tick on, once its visibility test allows. Other cops
            // take a spot ahead and pull over instead.
            if (mRoadblockCop) {
                mPullOverStart = Now();
                mPullOverDuration = 0;
                Park();
                mState = kCopPulloverAndWait;
            } else {
                TakeSpotAhead();
                // This comes back into HandleEvent with kCopEventPulloverAndWait, which sets the
                // state, and then starts the base pull-over.
                StartPullingOver(5);
            }
            break;
        // A passing state: the next DriveNormal step turns it into EnterSpeedTrap, and the drive
        // step after that into SpeedTrap with the cop parked.
        case kCopEventSpeederStopped: mState = kCopTicket; break;
        case kCopEventRoadblock: mState = kCopRoadblock; break;
        case kCopEventSpeedTrap:
            mState = kCopEnterSpeedTrap;
            SetActive(true);
            break;
        case kCopEventArrivedAtSpeedTrap:
            // Starts the waiting time that WatchSpeedTrap measures against the boredom threshold.
            mTrapStart = Now();
            mState = kCopSpeedTrap;
            SetParked(true);
            break;
        case kCopEventPulloverAndWait: mState = kCopPulloverAndWait; break;
        default: break;  // 0, 1 and 5 change nothing here
    }
}

void AICop::StartPullingOver(int frames) {
    // The event only sets the state, so calling it from here cannot loop back into this method.
    HandleEvent(kCopEventPulloverAndWait);
    Car::StartPullingOver(frames);
}

// ---------------------------------------------------------------- thinking and driving

bool AICop::Think() {
    const Entity* speeder = GetPursuitSpeeder();
    // Keep the chosen branch only while it leads onto the speeder's road.
    if (!speeder || mRoute.Next().segment != speeder->GetSegment()) mRoute.ClearNext();
    return Car::Think();
}

void AICop::DriveNormal(ControlInput* control) {
    // GetPreferredDirection hands this value out, so a direction left from a chase must not
    // outlive the pursuit state.
    if (mState != kCopPursuit) mChaseDirection = 0;
    switch (mState) {
        // Arrival needs no driving: the first drive step in this state already parks the cop at
        // its trap.
        case kCopEnterSpeedTrap: HandleEvent(kCopEventArrivedAtSpeedTrap); break;
        case kCopPursuitAcceleration:
            if (++mAccelerationFrames >= kCopAccelerationFrames) mState = kCopPursuit;
            break;
        case kCopPursuit: ChaseDrive(control); break;
        case kCopTicket: HandleEvent(kCopEventSpeedTrap); break;
        case kCopPulloverAndWait: LookForSpeeders(); break;
        default: break;
    }
}

void AICop::DriveParked(ControlInput* control) {
    const ChaseDefs& defs = Defs();
    // A start of 0 or less means no pull-over is running. The comparison is strict, so a duration
    // of 0 runs out one tick after the start.
    if (mPullOverStart > 0 && Now() - mPullOverStart > mPullOverDuration && !InPursuit()) {
        // A nonzero freezeCops skips the visibility test. Otherwise a cop near a player keeps its
        // expired timer and is tested again on each parked step until the player is gone.
        if (defs.freezeCops != 0 || !nearPlayer(this, defs.copSpawnDistanceThreshold)) {
            mPullOverStart = mPullOverDuration = -1;
            if (mRoadblockCop) {
                HandleEvent(kCopEventDeactivate);
            } else if (PursuitDirector* d = Director()) {
                // The old spot is given back before the reassignment, so the cop no longer holds
                // it while the director moves it.
                d->ReleaseSpawnLocation(this);
                d->ReassignCop(this);
            }
        }
    }
    // Reads the state afresh, since the block above may just have changed it; a cop deactivated
    // there falls through to the default.
    switch (mState) {
        case kCopEnterSpeedTrap: HandleEvent(kCopEventArrivedAtSpeedTrap); break;
        case kCopSpeedTrap: WatchSpeedTrap(control); break;
        case kCopPulloverAndWait: {
            if (mRoadblockCop) break;
            // InPursuit is asked again afterwards because the sweep may have started a chase, and
            // then the steering below must not run.
            if (!InPursuit()) LookForSpeeders();
            if (InPursuit()) break;
            // Nothing to chase: drive on along the road.
            RouteFollower walk = mRoute;
            RoadPoint* reached = nullptr;
            // The walk is done on a copy, so looking ahead does not move the cop's own route.
            walk.WalkAhead(2.0f, &reached);
            const RoadFrame f = walk.GetFrameAt(walk.GetLookOffset());
            SteerTowards(&f.position, control);
            if (std::fabs(GetLateralOffset()) > 0.75f)
                BrakeToStop(control);
            else
                ComputeThrottle(20.0f, control);
            break;
        }
        default: break;
    }
}

void AICop::WatchSpeedTrap(ControlInput* control) {
    const ChaseDefs& defs = Defs();
    const int now = Now();
    // 0 stands for a wait not yet started, as Reset leaves it.
    if (mTrapStart == 0) mTrapStart = now;
    const int waited = now - mTrapStart;
    BrakeToStop(control);
    bool bored = false;
    QVVehicle* watched = mWatchedCar ? mWatchedCar->GetVehicle() : nullptr;
    if (watched && mCar) {
        // Brings the watched car up to date before its path point and distance are read.
        mWatchedCar->UpdatePosition();
        // Path points left until the watched car reaches the cop. A negative difference wraps
        // round the path: with 1000 points, a cop at 10 and a car at 990 give -980 + 1000 = 20.
        int gap = mCar->mNearestPathPoint - watched->mNearestPathPoint;
        if (gap < 0 && gGOBDatabase) gap += gGOBDatabase->GetDrivePathPointCount();
        const bool far = GetDistanceTo(mWatchedCar) > defs.copSpawnDistanceThreshold;
        // The gap shrinks as the car approaches and jumps up once it is past: with 1000 points and
        // the cop at 10, a car going from 5 to 12 takes it from 5 to 998. A car that backs up by a
        // point also raises it and counts as passed.
        const bool passed = mLastPathGap != -1 && gap > mLastPathGap;
        mLastPathGap = gap;
        // Distance alone is not enough: a car far away ends the watch only after the boredom
        // threshold.
        bored = passed || (far && waited >= defs.copBoredomThreshold);
    } else {
        // With no car to watch, the waiting time alone decides.
        bored = waited >= defs.copBoredomThreshold;
    }
    if (!bored) {
        LookForSpeeders();
        return;
    }
    // A nonzero freezeCops lets the cop leave in view. Otherwise the wait starts over, so boredom
    // by time needs the full threshold again.
    if (defs.freezeCops == 0 && nearPlayer(this, defs.copSpawnDistanceThreshold)) {
        // A player could see it drive off: it stays.
        mTrapStart = now;
        LookForSpeeders();
        return;
    }
    if (PursuitDirector* d = Director()) d->SendToSpeedTrap(this);
}

// ---------------------------------------------------------------- radar

bool AICop::RadarCatches(float distance, float speedMph, bool blownTyre, float radarTime) {
    // The range grows with speed but never falls below 40. With a radar time of 0.5, 100 mph is
    // seen from 50 units, while 60 mph would give 30 and gets 40. The limits are strict, so
    // exactly 60 mph is not speeding; a blown tyre is caught at any speed.
    const float range = std::fmax(speedMph * radarTime, kCopRadarMinRange);
    return distance <= range && (speedMph > kCopSpeedLimitMph || speedMph < kCopReverseLimitMph || blownTyre);
}

bool AICop::LookForSpeeders() {
    // While a human plays the cop, the sweep starts nothing and only reports the present pursuit.
    if (InPursuit() || !gNoPlayerCop) return InPursuit();
    System* ai = aiSystem();
    // Without an AI system the radar time is 0, which leaves the minimum range.
    const float radarTime = ai ? ai->GetTuning().copRadarTime : 0.0f;
    // In seconds, multiplied by the racer's speed: at 50 m/s and 5 seconds, a last-lap car with
    // 200 left is spared and one with 300 left is not.
    const float immunity = float(Defs().secondsImmunityBeforeFinish);
    RaceManager* races = GetSubsystem<RaceManager>(SLOT_RACEMANAGER);
    const Race* race = races ? races->GetRace() : nullptr;
    for (int i = 0; i < GetNeighbourCount(); ++i) {
        RaceCar* car = raceCarOf(GetNeighbour(i));
        if (!car) continue;
        const float d = GetDistanceTo(car);
        // The sign is kept, so that reversing can be told from driving forward.
        const float v = car->GetSpeed() * kMsToMph;
        if (!car->CanBePursued() || car->InGracePeriod(false)) continue;
        // A car about to finish is left alone.
        if (race && race->IsRacerOnLastLap(car->GetCarIndex()) &&
            FinishImmune(car->GetSpeed(), car->GetRemainingDistance(), immunity))
            continue;
        const QVVehicle* vehicle = car->GetVehicle();
        const bool blown = vehicle && vehicle->mDamage.blownTyres != 0;
        if (!RadarCatches(d, v, blown, radarTime)) continue;
        HandleEvent(kCopEventSpeederDetected);
        OnSpeederDetected(car, false);
        // The first car caught in neighbour order ends the sweep, not the nearest, even if no
        // pursuit came of it. That is why the result is asked from InPursuit.
        break;
    }
    return InPursuit();
}

void AICop::OnSpeederDetected(Entity* speeder, bool announce) {
    // Used by both the radar and a ram. Anything but a race car, a car already chased and one that
    // has finished are ignored.
    RaceCar* car = raceCarOf(speeder);
    if (!car || car->InPursuit() || car->mFinished) return;
    if (PursuitDirector* d = Director()) d->StartPursuit(this, speeder, announce);
}

// ---------------------------------------------------------------- pursuit member

void AICop::JoinPursuit(Pursuit* pursuit) {
    if (PursuitDirector* d = Director()) d->ReleaseSpawnLocation(this);
    HandleEvent(kCopEventPursuitStarted);
    CopCar::JoinPursuit(pursuit);
    // DriveParked has no case for the pursuit state, so a cop left parked would not chase.
    SetParked(false);
    // The speeder's velocity in the AI frame (z negated) starts the smoothing.
    Car* speederCar = pursuit && pursuit->mSpeeder ? pursuit->mSpeeder->AsCar() : nullptr;
    if (const NewtonBody* body = speederCar ? speederCar->GetBodyConst() : nullptr) {
        mSpeederVelocity[0] = body->velocity.x;
        mSpeederVelocity[1] = -body->velocity.z;
    }
}

void AICop::LeavePursuit(Pursuit* pursuit) {
    // The event is sent only if there was a pursuit to leave, while the fields below are cleared
    // in either case. A bust leads to the ticket state, any other ending to the escape handling.
    if (InPursuit()) {
        CopCar::LeavePursuit(pursuit);
        HandleEvent(pursuit && pursuit->mStatus == kPursuitBust ? kCopEventSpeederStopped : kCopEventSpeederEscaped);
    }
    mStunStart = -1;
    mWatchedCar = nullptr;
    mLastPathGap = -1;
}

// ---------------------------------------------------------------- collisions and stuns

float AICop::RamStunStrength(float impulsePerMass) {
    // No stun up to 3, then a straight rise to a full stun at 23: an impulse per mass of 13 gives
    // (13 - 3) * 0.05 = 0.5.
    const float strength = (impulsePerMass - 3.0f) * 0.05f;
    return strength > 0.0f ? std::fmin(strength, 1.0f) : 0.0f;
}

void AICop::OnImpact(const CollisionReport* report) {
    // A cop still stunned ignores further hits, so rams can neither lengthen nor restart a stun
    // from here.
    if (!report || mRoadblockCop || GetStunFramesLeft() > 0) return;
    const QVVehicle* otherCar = report->otherBody ? report->otherBody->GetOwnerCar() : nullptr;
    Entity* other = otherCar ? EntityOf(otherCar->mController) : nullptr;
    RaceCar* racer = raceCarOf(other);
    if (!racer) return;
    if (!InPursuit()) {
        // A ram is as good as a radar hit, unless a human cop plays.
        if (gNoPlayerCop && !racer->InGracePeriod(true)) OnSpeederDetected(racer, true);
        // The ram that starts a pursuit does not stun as well; only later ones can.
        return;
    }
    // Only the cop's own speeder can stun it, not another racer that hits it during the chase.
    if (!Defs().copCanBeStunned || GetPursuitSpeeder() != other) return;
    // The mass term guards the division: a record without one cannot stun.
    if (!(report->effectiveMass > 0.0f)) return;
    const float strength = RamStunStrength(report->impulse / report->effectiveMass);
    if (strength > 0.0f) Stun(strength);
}

// In frames, converted from seconds when the file is loaded; loading also keeps the minimum at 1
// or more.
int AICop::GetMinStunPeriod() const { return Defs().minAICopStunPeriod; }
int AICop::GetMaxStunPeriod() const { return Defs().maxAICopStunPeriod; }

void AICop::HonkOncoming(Entity* other, float closingSpeed, float distance) {
    (void)other;
    (void)closingSpeed;
    (void)distance;
}

bool AICop::HonkBlocking(Entity* other, float distance) {
    (void)other;
    (void)distance;
    return false;
}

// The null test matters because there may be no speeder: two nulls must not count as a match.
void AICop::ObserveEntity(LookAhead* planner, Entity* entity, float speed) {
    // The speeder is the aim, not an obstacle.
    if (entity && entity == GetPursuitSpeeder()) return;
    Car::ObserveEntity(planner, entity, speed);
}

bool AICop::SnapToRoute() {
    // Only a roadblock cop is kept off the route; others are placed by the base class.
    if (!mRoadblockCop) return Car::SnapToRoute();
    NewtonBody* body = GetBody();
    if (!body) return false;
    // A roadblock stands where it was lined up: only put it on the ground.
    RoadContact contact;
    RoadContact::Clear(&contact);
    VECTOR3 ground = body->position;
    // Nothing on the body has changed yet, so a spot without ground leaves it as it was.
    if (!RoadMesh::GroundHeight(&contact, &ground)) return false;
    body->roadContact = contact;
    // Keeps the heading given when the roadblock was lined up.
    NEWTON_updategroundcontact(body, kGroundKeepOrientation);
    body->active = 1;
    body->visible = 1;
    return true;
}

}  // namespace AI
