// The AI vehicle: its body in the AI frame and the route services that keep
// its route matched to where the body is.
#include "Source/AI/Vehicles/Vehicle.h"

#include <cfloat>
#include <cmath>

#include "Source/AI/AISystem.h"
#include "Source/AI/Road/RoadMath.h"
#include "Source/Core/Game/ControlInput.h"
#include "Source/Core/SystemManager.h"
#include "Source/World/Bodies/Newton.h"

namespace AI {

using namespace road;

namespace {
// The flat road direction at the follower's current point, turned round
// against the point order; false without a point.
bool flatRoadDirection(const RouteFollower& route, VECTOR3* out) {
    if (!route.GetCurrentPoint()) return false;
    RoadFrame f = route.GetFrameAt(0);
    *out = f.flatForward;
    if (route.Current().direction == -1) *out = Scale(*out, -1.0f);
    return true;
}
}  // namespace

// ---------------------------------------------------------------- physical object

VECTOR3* PhysicalObject::GetForward(VECTOR3* out) const {
    const NewtonBody* body = GetBodyConst();
    if (!body) {
        *out = VECTOR3{0.0f, 0.0f, 0.0f};
        return nullptr;
    }
    const float* m = body->orientation.m;
    *out = VECTOR3{m[6], m[7], -m[8]};
    return out;
}

void PhysicalObject::UpdatePosition() const {
    const NewtonBody* body = GetBodyConst();
    mCachedPosition = body ? VECTOR3{body->position.x, body->position.y, -body->position.z} : VECTOR3{0.0f, 0.0f, 0.0f};
}

// ---------------------------------------------------------------- vehicle

const VECTOR3* Vehicle::GetPosition() const {
    UpdatePosition();
    return &mCachedPosition;
}

bool Vehicle::SetActive(bool active) {
    if (NewtonBody* body = GetBody()) body->active = active ? 1 : 0;
    return Entity::SetActive(active);
}

void Vehicle::Reset() {
    Entity::Reset();
    mTarget = VECTOR3{0.0f, 0.0f, 0.0f};
    mRoute.Clear();
    VECTOR3 heading;
    GetForward(&heading);
    mRoute.Init(GetRoadNetwork(), &heading, GetPosition(), this);
}

float Vehicle::GetSpeed() const { return GetLocalVelocity()->z; }

void Vehicle::SetLocalVelocity(const VECTOR3* v) { *GetLocalVelocity() = *v; }

void Vehicle::DriveTowards(float speed, const VECTOR3* point) {
    NewtonBody* body = GetBody();
    if (!body || !point) return;
    VECTOR3 d{point->x - body->position.x, point->y - body->position.y, -point->z - body->position.z};
    Normalize(&d);
    d = Scale(d, speed);
    body->velocity = VECTOR3{0.0f, 0.0f, 0.0f};
    body->angularVelocity = VECTOR3{0.0f, 0.0f, 0.0f};
    body->position = Add(body->position, Scale(d, 1.0f / 30.0f));
}

void Vehicle::BrakeToStop(ControlInput* control) {
    const float v = GetSpeed();
    if (std::fabs(v) > 2.23515f) {
        ComputeThrottle(0.0f, control);
    } else {
        ComputeThrottle(v, control);
        NewtonBody* body = GetBody();
        if (body && std::fabs(body->velocity.x) < 0.223515f && std::fabs(body->velocity.y) < 0.223515f &&
            std::fabs(body->velocity.z) < 0.223515f) {
            SetLocalVelocity(0.0f, 0.0f, 0.0f);
            body->velocity = VECTOR3{0.0f, 0.0f, 0.0f};
        }
    }
    control->mFlags |= ControlFlags::kHandBrake;
}

Path* Vehicle::ChooseSegment(const RoadCursor& candidates) {
    const int n = candidates.GetCandidateCount();
    if (n <= 0) return nullptr;
    if (n == 1) return candidates.GetCandidate(0);
    const Path* current = mRoute.Current().segment;
    const int ahead = !current ? -1 : (mRoute.Current().direction == 1 ? current->GetEndJunction() : current->GetStartJunction());
    Path* best = nullptr;
    for (int i = 0; i < n; ++i) {
        Path* c = candidates.GetCandidate(i);
        if (!c || c->GetStartJunction() != ahead) continue;
        if (!best || c->GetDifficulty() < best->GetDifficulty()) best = c;
    }
    return best ? best : candidates.GetCandidate(0);
}

RoadNetwork* Vehicle::GetRoadNetwork() {
    System* ai = GetSubsystem<System>(SLOT_AI);
    return ai ? ai->GetRoadNetwork(GetRoadLayer()) : nullptr;
}

void Vehicle::UpdateRoute() {
    RoadNetwork* network = GetRoadNetwork();
    if (!network) return;
    RoadCursor cursor(network);
    VECTOR3 heading;
    GetForward(&heading);
    const int type = GetType();
    const bool prefer = type == kEntityRacer || type == kEntityPlayer || type == kEntityCop || type == kEntityTraffic;
    int index = -1, direction = 0;
    network->FindRoadPosition(&heading, GetPosition(), &mRoute, prefer, &cursor, &index, &direction);
    if (const int preferred = GetPreferredDirection()) direction = preferred;
    if (mRoute.HasSegment()) mRoute.ChooseNext(this);
    if (cursor.mSegment && (cursor.mSegment != mRoute.Current().segment || direction != mRoute.Current().direction))
        mRoute.SetRoute(cursor, index, direction, this);
}

void Vehicle::SnapRouteToPosition() { mRoute.SnapToNearest(GetPosition()); }

float Vehicle::GetRouteSpeed() const {
    const RoadPoint* p = mRoute.GetCurrentPoint();
    const float s = p ? p->speed : 0.0f;
    return s > 10.0f ? s : 10.0f;
}

bool Vehicle::IsOnMyRoute(const Entity* entity) const {
    const Path* s = entity ? entity->GetSegment() : nullptr;
    if (!s) return false;
    return s == mRoute.Previous().segment || s == mRoute.Current().segment || s == mRoute.Next().segment;
}

float Vehicle::GetRoadBearing() const {
    VECTOR3 d;
    const NewtonBody* body = GetBodyConst();
    if (!body || !flatRoadDirection(mRoute, &d)) return 1.0f;
    // Into the body's frame (physics: z negated).
    const VECTOR3 p{d.x, d.y, -d.z};
    const float* m = body->orientation.m;
    const float x = p.x * m[0] + p.y * m[1] + p.z * m[2];
    const float z = p.x * m[6] + p.y * m[7] + p.z * m[8];
    return MATH_atan2(x, z);
}

float Vehicle::GetLateralOffset() const {
    const Path* s = mRoute.Current().segment;
    const RoadPoint* p = mRoute.GetCurrentPoint();
    if (!s || !p || p->edgeA <= p->edgeB) return 0.0f;
    const RoadFrame f = s->GetFrame(mRoute.Current().pointIndex);
    const float g = Dot(Sub(*GetPosition(), f.position), f.lateral);
    float r;
    if (g >= p->edgeA) r = 1.0f;
    else if (g <= p->edgeB) r = -1.0f;
    else r = 2.0f * (g - p->edgeB) / (p->edgeA - p->edgeB) - 1.0f;
    return mRoute.Current().direction == 1 ? -r : r;
}

float Vehicle::GetHeadingAlignment() const {
    VECTOR3 d, forward;
    if (!flatRoadDirection(mRoute, &d)) return 1.0f;
    GetForward(&forward);
    return Dot(d, forward);
}

float Vehicle::GetVelocityAlongPath() const {
    const NewtonBody* body = GetBodyConst();
    if (!body || !mRoute.GetCurrentPoint()) return 1.0f;
    VECTOR3 u = mRoute.GetFrameAt(0).forward;
    u.z = -u.z;
    const float v = Dot(body->velocity, u);
    return mRoute.Current().direction == -1 ? -v : v;
}

void Vehicle::TurnRouteAround() {
    mRoute.Reverse();
    mRoute.SnapToNearest(GetPosition());
    mRoute.ChooseNext(this);
    mRoute.WalkAhead(20.0f, nullptr);
}

void Vehicle::ReseedRoute(const VECTOR3* heading) { mRoute.Init(GetRoadNetwork(), heading, GetPosition(), this); }

bool Vehicle::FindRoadPointAhead(bool backwards, float distance, float clearance, Path** segmentOut,
                                 int* pointIndexOut) const {
    Path* segment = mRoute.Current().segment;
    int index = mRoute.Current().pointIndex;
    if (!segment || segment->GetPointCount() <= 0) return false;
    RoadNetwork* network = const_cast<Vehicle*>(this)->GetRoadNetwork();
    RoadCursor cursor(network, backwards ? segment->GetEndJunction() : segment->GetStartJunction());
    cursor.mSegment = segment;
    // Which way the walk runs along the segment it is on: towards the last
    // point, or towards point 0.
    bool towardsEnd = !backwards;
    auto enter = [&](Path* next) {
        // Entered at the junction just left: from its first point when that
        // is where it starts.
        const int at = cursor.mJunction;
        towardsEnd = next->GetStartJunction() == at || next->GetEndJunction() != at;
        segment = next;
        index = towardsEnd ? 0 : next->GetPointCount() - 1;
    };
    auto advance = [&]() -> bool {
        cursor.mSegment = segment;
        cursor.mJunction = towardsEnd ? segment->GetStartJunction() : segment->GetEndJunction();
        if (cursor.Advance(false) <= 0) return false;
        Path* next = cursor.PickEasiest();
        if (!next || next->GetPointCount() <= 0) return false;
        // A dead end (only the way it came) ends the walk; a segment that
        // loops back to its own junction goes round again.
        const bool loop = segment->GetStartJunction() == segment->GetEndJunction() && segment->GetStartJunction() >= 0;
        if (next == segment && !loop) return false;
        enter(next);
        return true;
    };
    float sum = 0.0f;
    for (int i = 0; i < 100; ++i) {
        const RoadPoint* p = segment->GetPoint(index);
        const float rest = towardsEnd ? segment->GetLength() - p->distance : p->distance;
        if (!(sum + rest < distance)) break;
        sum += rest;
        if (!advance()) break;
    }
    System* ai = GetSubsystem<System>(SLOT_AI);
    for (int step = 0; step < 1000; ++step) {
        const RoadPoint* p = segment->GetPoint(index);
        if (sum >= distance) {
            const VECTOR3 at{p->x, p->y, p->z};
            if (!ai || !ai->IsNearPlayer(&at, clearance)) break;
        }
        const int nextIndex = towardsEnd ? index + 1 : index - 1;
        if (nextIndex < 0 || nextIndex >= segment->GetPointCount()) {
            if (!advance()) break;
            continue;
        }
        sum += Path::Distance(p, segment->GetPoint(nextIndex));
        index = nextIndex;
    }
    if (segmentOut) *segmentOut = segment;
    if (pointIndexOut) *pointIndexOut = index;
    return true;
}

float GetDistanceToNearestPlayer(const VECTOR3* position) {
    System* ai = GetSubsystem<System>(SLOT_AI);
    float best = FLT_MAX;
    if (!ai || !position) return best;
    for (int i = 0; i < 2; ++i) {
        const Entity* player = ai->GetPlayerEntity(i);
        if (!player) continue;
        const float d = Distance(*player->GetPosition(), *position);
        if (d < best) best = d;
    }
    return best;
}

}  // namespace AI
