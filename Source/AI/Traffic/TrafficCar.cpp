// Traffic cars and their pool (see TrafficCar.h).
#include "Source/AI/Traffic/TrafficCar.h"

#include <algorithm>
#include <cmath>

#include "Source/AI/AISystem.h"
#include "Source/AI/Protos.h"
#include "Source/AI/Pursuit/PursuitMember.h"
#include "Source/AI/Road/RoadNetwork.h"
#include "Source/AI/Vehicles/LookAhead.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/GameClock.h"
#include "Source/Core/SystemManager.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/World/Bodies/Newton.h"
#include "Source/World/Level/RoadMesh.h"
#include "Source/World/TickTrace.h"

namespace AI {

namespace {
// Speeds here are metres per second: 15 mph times 0.44703 is 6.70545.
constexpr float k15Mph = 6.70545f;
constexpr float k20Mph = 8.9406f;
constexpr float k10Mph = 4.4703f;
// Ticks of standstill per metre per second of impact, not per millisecond: 1 m/s is 2.2369864 mph,
// times 10.
constexpr float kFramesPerMs = 22.369864f;  // 10 frames per mph
constexpr float kNeighbourRange = 50.0f;

// Switches simulation and drawing together, so a car off the road is neither moved nor seen.
void setBodyAwake(NewtonBody* body, bool awake) {
    if (!body) return;
    body->active = awake ? 1 : 0;
    body->visible = awake ? 1 : 0;
}

bool isTrafficCar(const NewtonBody* body) {
    const QVVehicle* car = body ? body->GetOwnerCar() : nullptr;
    return car && car->mController && car->mController->GetType() == kEntityTraffic;
}
}  // namespace

// Without a prototype the header's defaults stay: no respawn delay and 55 mph.
TrafficCar::TrafficCar(const TrafficCarProto* proto) : Car(proto) {
    if (!proto) return;
    mRespawnDelay = proto->mTraffic.delay;
    mCruisingSpeed = proto->mTraffic.speed;
}

// The respawn delay counts from the given frame. Think passes the current tick, while Place passes
// the old sleep frame so that a failed placement does not start the wait again.
void TrafficCar::Retire(int frame) {
    setBodyAwake(GetBody(), false);
    mSleepFrame = frame;
    mInUse = 0;
    mStoppedUntil = 0;
    SetActive(false);
}

// A car in use whose body is no longer active has come to rest for good and is retired here. Cars
// not in use skip the base thinking altogether.
bool TrafficCar::Think() {
    if (!mInUse) return false;
    const NewtonBody* body = GetBodyConst();
    if (body && !body->active) Retire(SimTick);
    return Car::Think();
}

// Goes back to the state before the first placement; with the sleep frame at 0 the respawn delay
// counts from tick 0.
void TrafficCar::Reset() {
    Car::Reset();
    setBodyAwake(GetBody(), false);
    mSleepFrame = 0;
    mInUse = 0;
    mStoppedUntil = 0;
    SetActive(false);
    mPreferredDirection = -1;
}

// Keeps to segments that can be driven in the preferred direction: going up, a segment must start
// at the junction, going down it must end there. Of difficulties 3, 1, 2, 1 the fourth is taken: 1
// replaces 3, the 2 is skipped, and the last 1 replaces the earlier one.
Path* TrafficCar::ChooseSegment(const RoadCursor& candidates) {
    const int n = candidates.GetCandidateCount();
    if (n == 0) return nullptr;
    if (n == 1) return candidates.GetCandidate(0);
    const int junction = candidates.mJunction;
    Path* best = nullptr;
    for (int i = 0; i < n; ++i) {
        Path* s = candidates.GetCandidate(i);
        if (!s) continue;
        const int from = mPreferredDirection > 0 ? s->GetStartJunction() : s->GetEndJunction();
        if (from != junction) continue;
        // Without this test a difficulty below 1 would displace an easy road through the
        // comparison below.
        if (best && best->GetDifficulty() == 1 && s->GetDifficulty() != 1) continue;
        // An easy road (difficulty 1) wins over all, the last such one; else the easiest, first of equals.
        if (!best || s->GetDifficulty() == 1 || s->GetDifficulty() < best->GetDifficulty()) best = s;
    }
    // When no segment runs the preferred way the first candidate is taken regardless of its
    // direction.
    return best ? best : candidates.GetCandidate(0);
}

// Bumps between traffic cars are dropped entirely, the base handling included. Other impacts
// always reach the base, even when the body or its mass is missing.
void TrafficCar::OnImpact(const CollisionReport* report) {
    if (!report) return;
    if (isTrafficCar(report->otherBody)) return;
    const NewtonBody* body = GetBodyConst();
    const float mass = body ? body->mass : 0.0f;
    if (mass > 0.0f) {
        const float v = report->impulse / mass;
        // Impulse over mass is the change of speed. At 10 m/s the car stands for 223 ticks; just
        // above the 10 mph threshold it is about 100. The maximum keeps a lighter second hit from
        // shortening a longer stop.
        if (v > k10Mph) mStoppedUntil = std::max(mStoppedUntil, SimTick + int32_t(v * kFramesPerMs));
    }
    Car::OnImpact(report);
}

void TrafficCar::HonkOncoming(Entity* other, float closingSpeed, float distance) {
    if (other && other->GetType() == kEntityTraffic) return;
    Car::HonkOncoming(other, closingSpeed, distance);
}

// The base's answer is discarded: the result is true for every blocker, and only the horn is
// withheld from other traffic.
bool TrafficCar::HonkBlocking(Entity* other, float distance) {
    if (!other || other->GetType() != kEntityTraffic) Car::HonkBlocking(other, distance);
    return true;
}

bool TrafficCar::IsBlocked() const {
    if (mStoppedUntil && SimTick < mStoppedUntil) return true;
    for (int i = 0; i < GetNeighbourCount(); ++i) {
        Entity* other = GetNeighbour(i);
        if (!other || !other->IsActive()) continue;
        // Leaving the loop here relies on the neighbours being listed nearest first; in any other
        // order a close cop further down would be missed.
        if (GetDistanceTo(other) > kNeighbourRange) break;
        if (!other->AsCopCar() || !IsOnMyRoute(other)) continue;
        const PursuitMember* cop = other->AsPursuitMember();
        // A cop without a pursuit does not stop traffic.
        if (cop && cop->GetPursuit()) return true;
    }
    return false;
}

bool TrafficCar::CarRightAhead() const {
    const NewtonBody* body = GetBodyConst();
    if (!body) return false;
    const VECTOR3* me = GetPosition();
    const float* m = body->orientation.m;
    const VECTOR3 half = body->halfExtents;
    for (int i = 0; i < GetNeighbourCount(); ++i) {
        Entity* other = GetNeighbour(i);
        if (!other || !other->IsActive()) continue;
        if (GetDistanceTo(other) > kNeighbourRange) break;
        if (!other->AsCar() || !IsOnMyRoute(other)) continue;
        // The other car in this car's frame (physics axes; the AI frame has z negated).
        const VECTOR3* p = other->GetPosition();
        const VECTOR3 d{p->x - me->x, p->y - me->y, -(p->z - me->z)};
        // Elements 0 to 2 of the orientation are the car's sideways axis, 6 to 8 its forward axis;
        // the dot products split the offset along them.
        const float side = d.x * m[0] + d.y * m[1] + d.z * m[2];
        const float ahead = d.x * m[6] + d.y * m[7] + d.z * m[8];
        // Distances are between centres. With half extents of 1 wide and 2.2 long, a car counts
        // from 2.2 to 30 ahead and less than 2 to either side, so one level with this car is left
        // out.
        if (ahead < 30.0f && ahead > half.z && std::fabs(side) < 2.0f * half.x) return true;
    }
    return false;
}

// Looks for a point along the player's route first, changing nothing, and only then wakes the car.
// Each failure after the waking must put it back to sleep and clear mInUse, or the pool would
// count it as taken.
bool TrafficCar::Place(Entity* player) {
    Vehicle* leader = player ? player->AsVehicle() : nullptr;
    NewtonBody* body = GetBody();
    if (mInUse || !leader || !body || !mCar) return false;
    // The delay is in seconds at 60 ticks each: a delay of 5 keeps the car off the road for 300
    // ticks.
    if (SimTick < mSleepFrame + int32_t(mRespawnDelay * 60.0f)) return false;
    const RouteFollower& route = *leader->GetRouteFollower();
    if (!route.HasSegment()) return false;
    // The farthest easy point ahead, every ten points, while the road mesh
    // has a face under them.
    int candidate = -1;
    const int ahead = route.PointsAhead(100000);
    for (int k = 10; k <= ahead; k += 10) {
        const RoadPoint* p = route.GetPointAt(k);
        Path* segment = route.GetSegmentAt(k);
        if (!p || !segment) break;
        VECTOR3 at{p->x, p->y, -p->z};
        // A copy, so that probing faces far ahead leaves the body's own road contact alone.
        RoadContact contact = body->roadContact;
        if (!RoadMesh::FindFace(&at, &contact)) break;
        // Later hits overwrite earlier ones. With difficulties 1, 3, 1 at points 10, 20, 30 and no
        // face at 40, the candidate is 30.
        if (segment->GetDifficulty() < 2) candidate = k;
    }
    if (candidate < 0) return false;

    SetActive(true);
    setBodyAwake(body, true);
    mInUse = 1;
    mRoute = route;
    int index = 0;
    const RouteLeg* leg = route.Locate(candidate, &index);
    Path* segment = leg ? leg->segment : nullptr;
    if (!segment) {
        Retire(mSleepFrame);
        return false;
    }
    const int playerDirection = leg->direction < 0 ? -1 : 1;
    // One car in four drives the player's way, the others come towards the player.
    const bool sameWay = GameRandomFloat() > 0.75f;
    mPreferredDirection = sameWay ? playerDirection : -playerDirection;
    // The road's own placement at the point, facing the way the car drives.
    VECTOR3 position;
    MATRIX3 orientation;
    segment->GetPlacement(index, mPreferredDirection < 0, &position, &orientation);
    if (!sameWay) mRoute.Reverse();
    position.y += 1.0f;
    // Back from physics axes to the AI frame, which the road network search expects: z is negated
    // in both the position and the heading.
    const VECTOR3 aiPosition{position.x, position.y, -position.z};
    const float* m = orientation.m;
    const VECTOR3 heading{m[6], m[7], -m[8]};
    RoadCursor cursor;
    int pointIndex = -1, direction = 0;
    if (RoadNetwork* network = GetRoadNetwork())
        network->FindRoadPosition(&heading, &aiPosition, nullptr, false, &cursor, &pointIndex, &direction);
    mRoute.Clear();
    if (cursor.mSegment && pointIndex >= 0) mRoute.SetRoute(cursor, pointIndex, mPreferredDirection, this);
    PlaceAt(&position, &orientation, true);
    Path* now = mRoute.Current().segment;
    // Stricter than the search above, which accepts any difficulty below 2. It also catches a
    // missing network or road position, since the cleared route then has no segment.
    if (now && now->GetDifficulty() == 1) {
        mCar->SetSpeed(3.0f);
        mStoppedUntil = 0;
        return true;
    }
    // Not on an easy road after all: taken off again.
    SetActive(false);
    // The sleep frame is left as it was, so the car may be tried again without a new delay.
    setBodyAwake(body, false);
    mInUse = 0;
    return false;
}

void TrafficCar::DriveNormal(ControlInput* control) {
    if (!mInUse) return;
    // Aims about one second ahead at the current speed, but never nearer than 8.94, so that a
    // standing car still has a point to steer at.
    const float d = std::max(std::fabs(GetSpeed()), k20Mph);
    RoadFrame frame;
    VECTOR3 target;
    if (!mRoute.FindPointAhead(GetPosition(), d, false, &target, nullptr, nullptr, &frame)) return;
    VECTOR3 aim = frame.position;
    float speed = mCruisingSpeed;
    const bool against = mRoute.Current().direction < 1;
    const NewtonBody* body = GetBodyConst();
    if (IsBlocked()) {
        // Over to the road's edge, slowly, and stop there.
        speed = k15Mph;
        const float s = against ? -1.0f : 1.0f;
        aim = VECTOR3{aim.x + frame.edgeB.x * s, aim.y + frame.edgeB.y * s, aim.z + frame.edgeB.z * s};
        // Keeps rolling at 15 mph until it is more than 0.75 off the centre, then stops.
        if (std::fabs(GetLateralOffset()) > 0.75f) speed = 0.0f;
    } else if (GetSegment() && body && body->contactCounter <= 32 && GetHeadingAlignment() >= 0.5f) {
        const VECTOR3& edge = against ? frame.edgeA : frame.edgeB;
        // Half the way from the centre to the edge on the car's own side is the middle of its
        // lane.
        aim = VECTOR3{aim.x + edge.x * 0.5f, aim.y + edge.y * 0.5f, aim.z + edge.z * 0.5f};
        VECTOR3 planned = aim;
        float plannedSpeed = speed;
        if (ComputeSteerTarget(&aim, &planned, mCruisingSpeed, &plannedSpeed, 10.0f)) {
            aim = planned;
            speed = plannedSpeed;
        } else if (CarRightAhead()) {
            speed = 0.0f;
        }
    } else if (TurnAround(control, k15Mph)) {
        // The turn has its own control input, which the steering and throttle below would
        // overwrite.
        return;
    }
    SteerTowards(&aim, control);
    ComputeThrottle(speed, control);
}

void TrafficCar::ObserveEntity(LookAhead* planner, Entity* entity, float speed) {
    (void)speed;
    System* ai = GetSubsystem<System>(SLOT_AI);
    if (!planner || !entity || !ai) return;
    const ObserveCarWeights& w = ai->GetTuning().trafficCar;
    const int type = entity->GetType();
    // Relies on the order of the entity kinds: whatever lies between racer and perpetrator is
    // weighed as a car.
    if (type >= kEntityRacer && type <= kEntityPerp) {
        Car* other = entity->AsCar();
        if (!other) return;
        planner->ObserveClosing(other, w.oncoming, this);
        planner->ObserveFollowing(other, w.following, 50.0f, this);
        planner->ObserveSide(other, w.side, 3.0f, 3.0f);
    } else if (type == kEntitySpikestrip) {
        planner->ObserveObstacle(entity, -45.0f);
    }
}

// ---------------------------------------------------------------- the pool

void TrafficPool::LevelInit() { LevelInit(GetGameRules()); }

void TrafficPool::LevelInit(const GameRules* rules) {
    LevelDeInit();
    const int density = rules ? rules->GetSetting(kSettingTrafficLevel) : 0;
    // Seconds between placements, plus one for AI cops and one for each human and AI racer. Level
    // 3 with cops, one human and three AI racers gives 5 + 1 + 1 + 3 = 10.
    mInterval = density == 2 ? 10.0f : (density == 3 ? 5.0f : 20.0f);
    if (rules)
        mInterval += float((rules->mAICops != 0 ? 1 : 0) + rules->GetSetting(kSettingHumanPlayers) +
                           rules->GetSetting(kSettingAIRacers));
}

void TrafficPool::LevelDeInit() {
    TickTrace::Note("AI::TrafficPool::LevelDeInit");
    // Only forgets the cars; the pool does not delete them.
    for (TrafficCar*& car : mCars) car = nullptr;
    mCount = 0;
    mLastSpawnFrame = 0;
}

// The cars stay in the pool; the interval counts from tick 0 again.
void TrafficPool::LevelReset() {
    TickTrace::Note("AI::TrafficPool::LevelReset");
    mLastSpawnFrame = 0;
}

void TrafficPool::Add(TrafficCar* car) {
    if (!car || mCount >= kMaxCars) return;
    mCars[mCount++] = car;
}

void TrafficPool::Update(Entity* const players[2]) {
    TickTrace::Note("AI::TrafficPool::Update");  // the AI update's order, as the tests read it
    if (mCount == 0 || SimTick < mLastSpawnFrame + int32_t(mInterval * 60.0f)) return;
    bool anyFree = false;
    // Checked before the draw below, so the game's random generator is not advanced when no car
    // could be placed.
    for (int i = 0; i < mCount && !anyFree; ++i) anyFree = mCars[i] && !mCars[i]->IsInUse();
    if (!anyFree) return;
    const int first = int(GameRandom() & 1u);
    for (int k = 0; k < 2; ++k) {
        Entity* player = players[(first + k) & 1];
        if (!player) continue;
        for (int i = 0; i < mCount; ++i)
            if (mCars[i] && mCars[i]->Place(player)) {
                // Set only on success: after a failed attempt the next update tries again, and
                // after a success the full interval passes before another car.
                mLastSpawnFrame = SimTick;
                return;
            }
    }
}

}  // namespace AI
