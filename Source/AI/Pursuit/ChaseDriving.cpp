// The AI cop's driving in a pursuit: the shortest road route to the speeder,
// manoeuvres round it when alongside (boxing it in, blocking, ramming),
// following at a lag, the wobble of a stunned cop and the warp that brings
// a cop left far behind back into the chase out of the players' sight.
#include <cfloat>
#include <cmath>

#include "Source/AI/AISystem.h"
#include "Source/AI/Pursuit/AICop.h"
#include "Source/AI/Pursuit/ChaseDriving.h"
#include "Source/AI/Pursuit/ChaseDefs.h"
#include "Source/AI/Pursuit/Locations.h"
#include "Source/AI/Pursuit/Pursuit.h"
#include "Source/AI/Pursuit/PursuitDirector.h"
#include "Source/AI/Racing/RaceCar.h"
#include "Source/AI/Road/RoadMath.h"
#include "Source/Core/Game/ControlInput.h"
#include "Source/Core/GameClock.h"
#include "Source/Core/SystemManager.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/World/Bodies/Newton.h"
#include "Source/World/Level/RoadMesh.h"
#include "Source/World/Track/Track.h"

namespace AI {

using namespace road;

namespace {

// Speeds are metres per second at 0.44703 to the mile per hour, so 80 mph is 35.7624, and they
// compare directly with what GetSpeed() returns.
constexpr float k5Mph = 2.23515f;
constexpr float k15Mph = 6.70545f;
constexpr float k20Mph = 8.9406f;
constexpr float k30Mph = 13.4109f;
constexpr float k80Mph = 35.7624f;
constexpr float k100Mph = 44.703f;
constexpr float kPlayerClearance = 250.0f;

int now() { return SimTick; }

const ChaseDefs& chaseDefs() {
    const PursuitDirector* d = GetPursuitDirector();
    return d ? d->GetDefs() : DefaultChaseDefs();
}
// Null without the AI system. Callers then go without the tuned extras: no catch-up warp, no stun
// wobble, a lag of 0, and a manoeuvre range of 0 that keeps the cop from starting one.
const CopChaseTuning* copTuning() {
    System* ai = GetSubsystem<System>(SLOT_AI);
    return ai ? &ai->GetTuning().copChase : nullptr;
}

// Physics bodies hold z with the opposite sign to the road data, so z is turned round here before
// the result is dotted with a road frame. A missing vehicle or body gives a zero vector.
VECTOR3 aiVelocity(const Entity* e) {
    const Vehicle* v = e ? const_cast<Entity*>(e)->AsVehicle() : nullptr;
    const NewtonBody* b = v ? v->GetBodyConst() : nullptr;
    return b ? VECTOR3{b->velocity.x, b->velocity.y, -b->velocity.z} : VECTOR3{0.0f, 0.0f, 0.0f};
}
float speedOf(const Entity* e) {
    const Vehicle* v = e ? const_cast<Entity*>(e)->AsVehicle() : nullptr;
    return v ? v->GetSpeed() : 0.0f;
}
float distance(const VECTOR3& a, const VECTOR3& b) { return Distance(a, b); }
// Zero counts as +1, so a standing car still gets a usable direction along its road.
int signOf(float v) { return v < 0.0f ? -1 : 1; }

}  // namespace

float ChaseLag(int mode, float speederSpeed, const CopChaseTuning& t) {
    if (mode != kCopChaseLag) return 0.0f;
    return std::fmin(t.contentLagDist + t.contentLagTime * std::fabs(speederSpeed), t.contentLagDistMax);
}

int ChaseManoeuvreMode(uint32_t draw, float speederSpeed) {
    // Of twelve equal draws, 0 to 3 give mode 2, 4 to 6 give 3, 7 and 8 give 4, and 9 to 11 give
    // 5. A draw of 22 leaves 10 and so mode 5, which turns into 2 when the speeder is slower than
    // 35.76 m/s.
    const int r = int(draw % 12u);
    int mode = r <= 3 ? 2 : (r <= 6 ? 3 : (r <= 8 ? 4 : 5));
    if (std::fabs(speederSpeed) < k80Mph) {
        if (mode == 5) mode = 2;
        if (mode == 6) mode = 3;
    }
    return mode;
}

// Both sizes are sums over the two cars. With 2 for the widths and 4.5 for the lengths, mode 2
// aims 0.5 ahead and 2.5 across, mode 3 aims 5.5 straight ahead, mode 4 level and 2.5 across, and
// mode 5 one behind and 2.5 across.
ChaseAim ChaseManoeuvreAim(int mode, float halfWidths, float halfLengths, bool side) {
    ChaseAim a{0.5f, halfWidths + 0.5f};
    switch (mode) {
        case 3: a = {halfLengths + 1.0f, 0.0f}; break;
        case 4: a = {0.0f, halfWidths + 0.5f}; break;
        case 5: a = {-1.0f, halfWidths + 0.5f}; break;
        case 6: a = {-(halfLengths + 0.5f), 0.0f}; break;
        default: break;
    }
    if (side) a.offset = -a.offset;
    return a;
}

// ---- the cop's route to its speeder

namespace {

// direction is +1 or -1 in the point order of the cop's road, not relative to its nose. next is
// the first road to turn into, or the speeder's own road when both are on it.
struct SpeederRoute {
    int direction = 1;
    float along = 0.0f;
    Path* next = nullptr;
    bool sameSegment = false;
};

// Besides filling out, this refreshes the cop's mRouteToSpeeder and its count. On failure out
// keeps its old contents, so callers must test the result first.
bool RouteToSpeeder(AICop& cop, Entity* speeder, SpeederRoute* out) {
    if (cop.GetState() != kCopPursuit || !speeder) return false;
    const RouteLeg& leg = cop.GetRouteFollower()->Current();
    Path* target = speeder->GetSegment();
    const int targetPoint = speeder->GetPointIndex();
    RoadNetwork* net = cop.GetRoadNetwork();
    if (!net || !leg.segment || leg.pointIndex < 0 || !target || targetPoint < 0) return false;
    int leaving = -1;
    const float d = net->RouteBetweenPositions(leg.segment, leg.pointIndex, cop.GetPosition(), target, targetPoint,
                                               speeder->GetPosition(), &cop.mRouteToSpeeder, &leaving);
    if (!(d < FLT_MAX)) return false;
    cop.mRouteToSpeederCount = int16_t(cop.mRouteToSpeeder.GetCount());
    out->sameSegment = leg.segment == target;
    // On a shared road the distance is signed by point order: -40 means the speeder is 40 back
    // along the points, giving direction -1 and along 40.
    if (out->sameSegment) {
        out->direction = d < 0.0f ? -1 : 1;
        out->along = std::fabs(d);
        out->next = target;
        return true;
    }
    // The route may leave by the junction behind the cop. When leaving names a different junction
    // from the one the current leg runs to, the direction is reversed; -1 for leaving keeps it as
    // it is.
    const int ahead = leg.direction == 1 ? leg.segment->GetEndJunction() : leg.segment->GetStartJunction();
    out->direction = leg.direction == 0 ? 1 : leg.direction;
    if (leaving >= 0 && leaving != ahead) out->direction = -out->direction;
    out->along = d;
    out->next = target;
    for (int i = 0; i < cop.mRouteToSpeeder.GetCount(); ++i)
        if (cop.mRouteToSpeeder.Get(i) != leg.segment) {
            out->next = cop.mRouteToSpeeder.Get(i);
            break;
        }
    return true;
}

// The warp of a cop left far behind a human speeder: to a point on the
// speeder's route behind it, out of every player's sight.
bool CatchUpWarp(AICop& cop, Entity* speeder) {
    // True means the cop has been placed and given its speed, and ChaseDrive then returns without
    // writing controls for this tick.
    const CopChaseTuning* t = copTuning();
    Vehicle* sv = speeder ? speeder->AsVehicle() : nullptr;
    if (!t || !sv || speeder->GetType() != kEntityPlayer || sv->GetHeadingAlignment() < 0.5f) return false;
    const VECTOR3 copAt = *cop.GetPosition();
    const VECTOR3 speederAt = *speeder->GetPosition();
    const float copGap = distance(copAt, speederAt);
    if (GetDistanceToNearestPlayer(&copAt) <= kPlayerClearance || copGap <= t->warpFrom) return false;
    const RouteFollower* route = sv->GetRouteFollower();
    // The walk starts at the speeder and goes back along its own route, so the first point to pass
    // the distance tests is the one nearest to it, at most 1000 points behind.
    const int behind = route->PointsBehind(1000);
    for (int k = 1; k <= behind; ++k) {
        const RoadPoint* p = route->GetPointAt(-k);
        if (!p) break;
        VECTOR3 at = {p->x, p->y, p->z};
        if (distance(at, speederAt) <= t->warpTo || GetDistanceToNearestPlayer(&at) <= kPlayerClearance) continue;
        // Landing no nearer than the cop already is would gain nothing. With a gap of 600, a point
        // 310 back can be used if it passes the tests above, but reaching one 600 back ends the
        // attempt.
        if (distance(at, speederAt) >= copGap) return false;
        int index = 0;
        const RouteLeg* leg = route->Locate(-k, &index);
        if (!leg || !leg->segment) return false;
        VECTOR3 position;
        MATRIX3 orientation;
        leg->segment->GetPlacement(index, leg->direction == -1, &position, &orientation);
        RoadContact contact;
        RoadContact::Clear(&contact);
        // With no road face under the point, a substitute is looked for. That can move the
        // position, so the distance to the players is tested again, with z turned back to the road
        // data's sign.
        if (!RoadMesh::FindFace(&position, &contact)) {
            Track* track = GetSubsystem<Track>(SLOT_TRACK);
            RoadMesh* mesh = track ? track->GetRoadMesh(1, 0) : nullptr;
            if (!RoadMesh::FindSafePoint(mesh, &position)) return false;
            const VECTOR3 ai = {position.x, position.y, -position.z};
            if (GetDistanceToNearestPlayer(&ai) <= kPlayerClearance) return false;
        }
        cop.PlaceAt(&position, &orientation, false);
        // A cop left asleep behind (its road unloaded) lands on a road face
        // awake, so it drives on at the warp's speed, not from a standstill.
        if (NewtonBody* body = cop.GetBody()) {
            body->active = 1;
            body->visible = 1;
        }
        const float roadSpeed = std::fmax(p->speed, 10.0f);
        // A fifth faster than the speeder, at least 15 mph, but no faster than the road point
        // allows. A speeder at 30 m/s asks for 36, and a road speed of 28 cuts that to 28.
        const float speed = std::fmin(std::fmax(1.2f * std::fabs(sv->GetSpeed()), k15Mph), roadSpeed);
        cop.mThrottleState = 1.0f;
        if (QVVehicle* car = cop.GetVehicle()) car->SetSpeed(speed);
        return true;
    }
    return false;
}

// Drives after the speeder along the route; false when it stopped short of
// the normal plan (no route, braking next to a stopped speeder, close-in).
bool ChaseSpeeder(AICop& cop, Entity* speeder, ControlInput* control, float lag) {
    Pursuit* pursuit = cop.GetPursuit();
    SpeederRoute route;
    Vehicle* sv = speeder ? speeder->AsVehicle() : nullptr;
    if (!pursuit || !sv || !RouteToSpeeder(cop, speeder, &route)) return false;
    const bool starting = pursuit->mPhase == kPursuitStarting;
    // Which way each travels along its own road.
    const Path* sseg = speeder->GetSegment();
    const RoadFrame sf = sseg->GetFrame(speeder->GetPointIndex());
    // Three times the smoothed velocity is added to the present one, so a short spin or bounce
    // does not flip the speeder's direction: 10 smoothed and -5 now still gives 25.
    const VECTOR3 sm = {cop.mSpeederVelocity[0], 0.0f, cop.mSpeederVelocity[1]};
    const int speederSign = signOf(Dot(Add(aiVelocity(speeder), Scale(sm, 3.0f)), sf.flatForward));
    const float sp = float(speederSign) * std::fabs(sv->GetSpeed());
    const RouteFollower* follower = cop.GetRouteFollower();
    const RoadFrame cf = follower->GetFrameAt(0);
    VECTOR3 forward;
    cop.GetForward(&forward);
    const int facing = signOf(Dot(forward, cf.flatForward));
    const float sc = float(facing) * std::fabs(cop.GetSpeed());
    int D = route.direction;
    bool follow = false, keepGoing = false;
    // The speeder is coming the other way and would cover the gap within ten seconds, so the cop
    // turns to run ahead of it instead of meeting it. At 30 m/s that happens from 300 m inwards.
    if (D != speederSign && std::fabs(sp) * 10.0f >= route.along) {
        D = speederSign;
        follow = true;
    }
    // Above 30 mph the cop does not swing round. keepGoing leaves the target speed at 0, so it
    // slows on its present heading until a turn is allowed.
    if (D != facing && std::fabs(sc) > k30Mph) {
        D = facing;
        keepGoing = true;
    }
    if (starting) D = speederSign;
    cop.mChaseDirection = D;
    // The route has to be turned before the frame below is read, because the frame is taken from
    // the follower's current leg.
    if (D != follower->Current().direction) cop.TurnRouteAround();
    RoadFrame frame = cop.GetRouteFollower()->GetFrameAt(0);
    // Road frames follow the point order. Reversing the axes on a leg of direction -1 makes
    // lateral mean the same side as the cop sees it, which the manoeuvre offset and the sideways
    // pull depend on.
    if (cop.GetRouteFollower()->Current().direction == -1) {
        frame.forward = Scale(frame.forward, -1.0f);
        frame.flatForward = Scale(frame.flatForward, -1.0f);
        frame.lateral = Scale(frame.lateral, -1.0f);
    }
    // Manoeuvres alongside the speeder.
    const CopChaseTuning* t = copTuning();
    const float lagMax = t ? t->contentLagDistMax : 0.0f;
    const VECTOR3 copAt = *cop.GetPosition();
    const VECTOR3 speederAt = *speeder->GetPosition();
    bool aimSet = false;
    VECTOR3 aim = speederAt;
    float gain = 1.0f, weight = 1.0f, g = 0.0f;
    // A lagging cop starts no manoeuvre in the last tenth of the pursuit: with mDuration 1800,
    // once mRemaining is below 180.
    const bool lastTenth = cop.mMode == kCopChaseLag && pursuit->mDuration > 0 &&
                           float(pursuit->mRemaining) < 0.1f * float(pursuit->mDuration);
    // Manoeuvres need the cars close and at like speeds: 40 against 34 differs by 6, within the 8
    // allowed, while 40 against 30 does not qualify.
    if (!lastTenth && distance(copAt, speederAt) < lagMax &&
        std::fabs(sp - sc) < 0.2f * std::fmax(sp, sc)) {
        float lateral = sv->GetLateralOffset();
        if (sv->GetRouteFollower()->Current().direction != cop.GetRouteFollower()->Current().direction)
            lateral = -lateral;
        const bool side = lateral < 0.0f;
        const int n = now();
        // A choice made at tick 1000 lasts to 1900. The cop holds its place until 1300, rams until
        // 1540, eases off for 30 ticks, and repeats that pattern until the next choice.
        if (cop.mMode == kCopChaseClose || cop.mMode == kCopChaseLag || n >= cop.mManoeuvreEnd) {
            cop.mMode = ChaseManoeuvreMode(GameRandom(), std::fabs(sv->GetSpeed()));
            cop.mManoeuvreEnd = n + 900;
            cop.mRam = false;
            cop.mRamSwitch = n + 300;
        }
        if (n >= cop.mRamSwitch) {
            cop.mRam = !cop.mRam;
            cop.mRamSwitch = n + (cop.mRam ? 240 : 30);
        }
        aimSet = true;
        // A ram keeps the aim on the speeder itself with no gap. The gain of 10 drives the
        // sideways pull to its limit quickly, and the weight of 2 doubles the closing speed gained
        // per metre.
        if (cop.mRam) {
            gain = 10.0f;
            weight = 2.0f;
        } else {
            const NewtonBody* a = cop.GetBodyConst();
            const NewtonBody* b = sv->GetBodyConst();
            const float W = (a ? a->halfExtents.x : 0.0f) + (b ? b->halfExtents.x : 0.0f);
            const float L = (a ? a->halfExtents.z : 0.0f) + (b ? b->halfExtents.z : 0.0f);
            const ChaseAim m = ChaseManoeuvreAim(cop.mMode, W, L, side);
            g = m.gap;
            aim = Add(speederAt, Scale(frame.lateral, m.offset));
        }
    }
    // Look ahead along the route, pulled sideways towards the aim.
    VECTOR3 look;
    float roadSpeed = 10.0f;
    if (!cop.GetRouteFollower()->FindPointAhead(&copAt, std::fmax(std::fabs(sc), k20Mph), false, &look, &roadSpeed,
                                                nullptr, nullptr))
        return false;
    if (aimSet) {
        // The pull is limited to 15 percent of the look-ahead distance, 6 m at 40 m, so even a
        // ram's gain cannot drag the target far off the route.
        const float reach = 0.15f * distance(copAt, look);
        float shift = Dot(Sub(aim, copAt), frame.lateral) * gain;
        shift = std::fmax(-reach, std::fmin(reach, shift));
        look = Add(look, Scale(frame.lateral, shift));
    }
    const float a = route.along;
    float T = 0.0f;
    if (!keepGoing) {
        // One m/s is added per metre of gap, or taken away when the cop runs in front. At speeder
        // speed 30, 20 m apart, gap 0.5 and no lag, the result is 50.5 behind it and 10.5 ahead of
        // it.
        T = sp + weight * (g + (follow ? -a : a) - lag);
        if (follow) T = std::fmax(T, starting ? 0.8f * std::fabs(sp) : 0.0f);
    }
    const float cap = D == 1 ? std::fmax(roadSpeed, aimSet ? 1.1f * sp : k100Mph) : k100Mph;
    T = std::fmin(T, cap);
    const float speederSpeed = std::fabs(sv->GetSpeed());
    if (speederSpeed < k5Mph && distance(copAt, speederAt) < 5.0f) {
        cop.BrakeToStop(control);
        return false;
    }
    if (speederSpeed < k15Mph && a < 20.0f) {
        // Close in on a slow speeder, backing up to it when it is behind.
        const bool reversing = Dot(Sub(speederAt, copAt), forward) < 0.0f;
        if (reversing) {
            T = -T;
            float align = cop.GetHeadingAlignment() + 0.5f;
            if (align > 1.0f) align -= 2.0f;
            const float lat = cop.GetLateralOffset();
            if ((lat < -0.75f && align > 0.1f) || (lat > 0.75f && align < -0.1f)) T = -k15Mph;
        } else {
            const float align = cop.GetHeadingAlignment();
            const float lat = cop.GetLateralOffset();
            if ((lat < -0.75f && align > 0.1f) || (lat > 0.75f && align < -0.1f)) T = k15Mph;
        }
        cop.ComputeThrottle(T, control);
        if (reversing) {
            // This is the speeder's position mirrored through the cop: with the cop at x 10 and
            // the speeder at 4 it lies at 16. Pointing the nose there points the tail at the
            // speeder.
            const VECTOR3 away = Sub(Scale(copAt, 2.0f), speederAt);
            cop.SteerTowards(&away, control);
        } else {
            cop.SteerTowards(&speederAt, control);
        }
        // False although the controls are set. ChaseDrive replaces them only if the cop also has
        // no road segment.
        return false;
    }
    if (cop.TurnAround(control, k15Mph)) return false;
    VECTOR3 point = look;
    float speed = T;
    cop.ComputeSteerTarget(&look, &point, T, &speed, 6.0f);
    cop.ComputeThrottle(speed, control);
    cop.SteerTowards(&point, control);
    return true;
}

}  // namespace

void AICop::TakeSpotAhead() {
    PursuitDirector* director = Director();
    if (copSpawnLocationManager* spots = director ? director->GetSpawnLocations() : nullptr)
        spots->AcquireNearestAhead(this);
}

Path* AICop::ChooseSegment(const RoadCursor& candidates) {
    const int n = candidates.GetCandidateCount();
    if (n <= 0) return nullptr;
    if (n == 1) return candidates.GetCandidate(0);
    SpeederRoute route;
    Entity* speeder = GetPursuitSpeeder();
    // The route is searched only at a real fork. The road just left is refused, so the cop does
    // not double back at the junction, and a next road that is not among the candidates leaves the
    // choice to the base class.
    if (GetPursuit() && RouteToSpeeder(*this, speeder, &route) && route.next &&
        route.next != GetRouteFollower()->Previous().segment)
        for (int i = 0; i < n; ++i)
            if (candidates.GetCandidate(i) == route.next) return route.next;
    return Vehicle::ChooseSegment(candidates);
}

void AICop::ChaseDrive(ControlInput* control) {
    Entity* speeder = GetPursuitSpeeder();
    if (!speeder) {
        BrakeToStop(control);
        return;
    }
    // The speeder's velocity, smoothed harder when close.
    const float k = SquaredDistanceNow(speeder) < 100.0f ? 0.04f : 0.15f;
    const VECTOR3 v = aiVelocity(speeder);
    // Done before the freeze, warp and stun exits, so the average stays current while the cop is
    // held. From rest, a speeder at 20 m/s adds 0.8 per call within 10 m and 3 farther away.
    mSpeederVelocity[0] += k * (v.x - mSpeederVelocity[0]);
    mSpeederVelocity[1] += k * (v.z - mSpeederVelocity[1]);
    if (chaseDefs().freezeCops) {
        BrakeToStop(control);
        return;
    }
    if (CatchUpWarp(*this, speeder)) return;
    const CopChaseTuning* t = copTuning();
    // With a modulus of 20 a stunned cop holds its steering and speed for ticks 0 to 9, then
    // drives normally for 10 to 19. A modulus of 0 skips this and avoids dividing by it.
    const int m = t ? t->stunModulus : 0;
    if (GetStunFramesLeft() > 0 && m != 0) {
        const int n = now();
        if (((n % m) + m) % m < m / 2) {
            const float steer = GetSteer() * 127.0f;
            control->mSteering = int8_t(std::fmax(-127.0f, std::fmin(127.0f, std::round(steer))));
            ComputeThrottle(GetSpeed(), control);
            return;
        }
    }
    const float lag = t ? ChaseLag(mMode, speedOf(speeder), *t) : 0.0f;
    if (!ChaseSpeeder(*this, speeder, control, lag) && !GetRouteFollower()->HasSegment()) {
        // Off every road: straight at the speeder.
        SteerTowards(speeder->GetPosition(), control);
        ComputeThrottle(std::fmax(1.1f * std::fabs(speedOf(speeder)), 20.0f), control);
    }
}

}  // namespace AI
