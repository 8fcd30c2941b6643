/*
 * Keeps a vehicle's place on the road as a chain of three legs and turns offsets and distances
 * along that chain into points, frames and speeds. Init or SetRoute fixes the current leg and then
 * calls ChooseNext, which reads that leg to find the junction ahead and lets the driver pick the
 * way on. Locate maps a signed offset onto one of the legs, and the point, segment and frame
 * lookups rest on it, as do the walks built on them. The walks therefore depend on the previous
 * and next legs really adjoining the current one.
 */
#include "Source/AI/Road/RouteFollower.h"

#include <cmath>

#include "Source/AI/Road/RoadMath.h"

namespace AI {

namespace {

constexpr int kTypeCop = 3;
constexpr int kTypeRacer = 0;
constexpr int kTypeHelicopter = 7;

float flatDistance(const RoadPoint* a, const RoadPoint* b) { return std::sqrt(Path::FlatSquaredDistance(a, b)); }

VECTOR3 positionOf(const RoadPoint* p) { return {p->x, p->y, p->z}; }

// Whether p lies in the quadrilateral a, b, c, d of the x-z plane (edges
// count as inside).
bool insideQuad(const VECTOR3& p, const VECTOR3& a, const VECTOR3& b, const VECTOR3& c, const VECTOR3& d) {
    // Each pass checks that p is on the inner side of one edge, so the corners must go round in
    // one sense: (0,0), (1,0), (1,1), (0,1) in x and z holds (0.5, 0.5), while the same corners in
    // reverse order reject it.
    const VECTOR3* corners[5] = {&a, &b, &c, &d, &a};
    for (int k = 0; k < 4; ++k) {
        const VECTOR3& u = *corners[k];
        const VECTOR3& w = *corners[k + 1];
        if (!((u.z - w.z) * (p.x - w.x) >= (u.x - w.x) * (p.z - w.z))) return false;
    }
    return true;
}

// Negating z reverses the sense in which a ring of corners turns, which insideQuad depends on. The
// corners and the tested position must all be mirrored, or they no longer share a plane.
VECTOR3 mirrored(const VECTOR3& v) { return {v.x, v.y, -v.z}; }

// The weights are expected to add up to 1. Blended directions come out shorter than unit length
// when the two differ, so the caller has to normalize them.
RoadFrame blend(const RoadFrame& a, float ga, const RoadFrame& b, float gb) {
    auto mix = [&](const VECTOR3& u, const VECTOR3& v) { return road::Add(road::Scale(u, ga), road::Scale(v, gb)); };
    RoadFrame f;
    f.position = mix(a.position, b.position);
    f.forward = mix(a.forward, b.forward);
    f.flatForward = mix(a.flatForward, b.flatForward);
    f.lateral = mix(a.lateral, b.lateral);
    f.edgeA = mix(a.edgeA, b.edgeA);
    f.edgeB = mix(a.edgeB, b.edgeB);
    f.offsetC = mix(a.offsetC, b.offsetC);
    return f;
}

}  // namespace

// ---------------------------------------------------------------- legs

RoadPoint* RouteLeg::LastPoint() const {
    if (PointCount() == 0) return nullptr;
    return direction < 0 ? segment->GetFirstPoint() : segment->GetLastPoint();
}

VECTOR3 RouteLeg::Position() const {
    if (!segment || pointIndex < 0 || pointIndex >= segment->GetPointCount()) return {0, 0, 0};
    return positionOf(segment->GetPoint(pointIndex));
}

RoadFrame RouteLeg::Frame() const { return segment ? segment->GetFrame(pointIndex) : RoadFrame{}; }

// ---------------------------------------------------------------- setting the route

void RouteFollower::Init(RoadNetwork* network, const VECTOR3* heading, const VECTOR3* position, RouteDriver* driver) {
    if (!network) return;
    int index, direction;
    // This must run before mCurrent is replaced, since the search is handed this follower and may
    // favour the road it is still on.
    network->FindRoadPosition(heading, position, this, driver && driver->GetDriverType() == kTypeRacer, &mCursor,
                              &index, &direction);
    if (driver) {
        const int type = driver->GetDriverType();
        // Other types take the driver's own direction even where the road search, going by the
        // heading, found the opposite one.
        if (type != kTypeCop && type != kTypeHelicopter) direction = driver->GetPreferredDirection();
    }
    mPrevious = mCurrent;
    mCurrent = {index, direction, mCursor.mSegment};
    mLookOffset = 1;
    ChooseNext(driver);
}

void RouteFollower::SetRoute(const RoadCursor& cursor, int pointIndex, int direction, RouteDriver* driver) {
    mCursor = cursor;
    // Arriving on the segment chosen as next means the vehicle drove on, so the old current leg
    // adjoins the new one. Anything else is a jump, and keeping the old leg would make offsets
    // behind the vehicle land on an unconnected road. The test has to come before mCurrent is
    // overwritten.
    if (cursor.mSegment == mNext.segment)
        mPrevious = mCurrent;
    else
        mPrevious.Clear();
    mCurrent = {pointIndex, direction, cursor.mSegment};
    mLookOffset = 1;
    ChooseNext(driver);
}

void RouteFollower::ChooseNext(RouteDriver* driver) {
    Path* current = mCurrent.segment;
    if (!current) return;
    RoadNetwork* network = driver ? driver->GetRoadNetwork() : nullptr;
    if (!network) network = mCursor.mNetwork;
    const int j = mCurrent.direction == 1 ? current->GetEndJunction() : current->GetStartJunction();
    const Junction* J = network ? network->GetJunction(j) : nullptr;

    RoadCursor candidates(network, j);
    candidates.mSegment = current;
    for (int i = 0; J && i < J->segmentCount && candidates.mCandidateCount < kJunctionSegments; ++i)
        if (J->segments[i] != current) candidates.mCandidates[candidates.mCandidateCount++] = J->segments[i];
    // Repeated calls keep the earlier choice together with its point index and direction. Once the
    // vehicle has moved onto that segment it is the current one, is left out of the candidates,
    // and a fresh choice follows.
    for (int i = 0; i < candidates.mCandidateCount; ++i)
        if (mNext.segment && candidates.mCandidates[i] == mNext.segment) return;

    Path* next = driver ? driver->ChooseSegment(candidates) : nullptr;
    if (!next) next = current;  // nothing on: back the way it came
    mNext.segment = next;
    // The leg is entered at whichever end touches junction j, and at point 0 when both ends do.
    // Turning back at the end junction of a 12-point segment gives index 11 and direction -1.
    if (j == next->GetStartJunction() || j != next->GetEndJunction()) {
        mNext.pointIndex = 0;
        mNext.direction = 1;
    } else {
        mNext.pointIndex = next->GetPointCount() - 1;
        mNext.direction = -1;
    }
}

// The old previous leg becomes the next one, whatever segment the cursor picks. Point indices stay
// and only directions flip: previous +1, current +1, next -1 turns into previous +1, current -1,
// next -1.
void RouteFollower::Reverse() {
    mCursor.Step();
    mCursor.PickEasiest();
    const RouteLeg previous = mPrevious;
    mPrevious = mNext;
    mNext = previous;
    mPrevious.Negate();
    mNext.Negate();
    mCurrent.Negate();
}

void RouteFollower::Clear() {
    mPrevious.Clear();
    mCurrent.Clear();
    mNext.Clear();
}

// Only the index on the current segment moves; a position that has passed onto the next leg still
// snaps to a point of this one.
bool RouteFollower::SnapToNearest(const VECTOR3* position) {
    if (!mCurrent.segment) return false;
    mCurrent.pointIndex = mCurrent.segment->FindNearestPointIndex(position);
    return true;
}

// ---------------------------------------------------------------- points by offset

const RouteLeg* RouteFollower::Locate(int offset, int* index) const {
    const int count = mCurrent.PointCount();
    // From here on the index is in point order, so going ahead against that order lowers it.
    const int at = mCurrent.direction > 0 ? mCurrent.pointIndex + offset : mCurrent.pointIndex - offset;
    int i = at;
    const RouteLeg* leg = &mCurrent;
    int link = -1;
    if (i < 0) {
        leg = mCurrent.direction > 0 ? &mPrevious : &mNext;
        i = -i;
        link = mCurrent.segment ? mCurrent.segment->GetStartJunction() : -1;
    } else if (i >= count) {
        leg = mCurrent.direction > 0 ? &mNext : &mPrevious;
        // The junction point belongs to both legs and is counted once. From point 4 of 5, offset 1
        // gives 5, which becomes 1 here: the adjoining point 1, or point 4 of 6 if that segment
        // has its last point at the junction.
        i = i + 1 - count;
        link = mCurrent.segment ? mCurrent.segment->GetEndJunction() : -1;
    }
    if (leg != &mCurrent) {
        if (leg->segment) {
            // The shared junction is the adjoining segment's point 0 or its
            // last point: count from whichever end it is.
            if (link != leg->segment->GetStartJunction())
                i = leg->direction != 0 ? leg->segment->GetPointCount() - i - 1 : -i - 1;
        } else {
            leg = &mCurrent;  // nothing beyond: the current leg's own end
            i = at;
        }
    }
    const int n = leg->PointCount();
    // An empty leg has n = 0 and can yield -1, so callers check the segment and the index before
    // using them.
    if (i < 0 || i >= n) i = i < 0 ? 0 : n - 1;
    *index = i;
    return leg;
}

RoadPoint* RouteFollower::GetPointAt(int offset) const {
    int i;
    const RouteLeg* leg = Locate(offset, &i);
    if (!leg->segment || i < 0 || i >= leg->segment->GetPointCount()) return nullptr;
    return leg->segment->GetPoint(i);
}

Path* RouteFollower::GetSegmentAt(int offset) const {
    int i;
    return Locate(offset, &i)->segment;
}

RoadFrame RouteFollower::GetFrameAt(int offset) const {
    int i;
    const RouteLeg* leg = Locate(offset, &i);
    if (!leg->segment || i < 0) return RoadFrame{};
    return leg->segment->GetFrame(i);
}

RoadPoint* RouteFollower::GetCurrentPoint() const {
    const Path* s = mCurrent.segment;
    if (!s || mCurrent.pointIndex < 0 || mCurrent.pointIndex >= s->GetPointCount()) return nullptr;
    return s->GetPoint(mCurrent.pointIndex);
}

int RouteFollower::PointsAhead(int limit) const {
    // Driving with the point order counts the junction point in both legs: at point 4 of 5 with 6
    // points next this gives 7, though offset 5 already reaches the last point. A limit of 0 means
    // no limit.
    const int n = mCurrent.direction > 0
                      ? mNext.PointCount() + mCurrent.PointCount() - mCurrent.pointIndex
                      : mCurrent.pointIndex + mNext.PointCount();
    return (limit != 0 && limit < n) ? limit : n;
}

// The result is a negative offset, and so is the limit: with 9 points behind, a limit of -5 gives
// -5.
int RouteFollower::PointsBehind(int limit) const {
    const int n = mCurrent.direction > 0 ? -(mCurrent.pointIndex + mPrevious.PointCount())
                                         : -(mCurrent.PointCount() + mPrevious.PointCount() - mCurrent.pointIndex);
    return (limit != 0 && limit > n) ? limit : n;
}

float RouteFollower::EdgeForDirection(const RoadPoint* point) const {
    return mCurrent.direction <= 0 ? point->edgeA : point->edgeB;
}

// Distances run in point order whatever the driving direction, so against it the stretch still to
// drive is the one with toEnd false.
float RouteFollower::DistanceAlongCurrent(bool toEnd) const {
    const RoadPoint* p = GetCurrentPoint();
    if (!p) return 0.0f;
    return toEnd ? mCurrent.segment->GetLastPoint()->distance - p->distance : p->distance;
}

// ---------------------------------------------------------------- walking ahead

float RouteFollower::Probe(float distance, RoadPoint** reached, int* offset) const {
    int n = 0;
    float walked = 0.0f;
    RoadPoint* at = GetPointAt(0);
    const int ahead = PointsAhead(0);
    // The walk stops on a whole point, so it can overshoot: with points 10 apart, a distance of 25
    // returns 30 and offset 3.
    while (at && walked < distance && n + 1 < ahead) {
        RoadPoint* q = GetPointAt(n + 1);
        if (!q || q == at) break;  // clamped at the end of the route
        walked += flatDistance(at, q);
        at = q;
        ++n;
    }
    if (reached) *reached = at;
    if (offset) *offset = n;
    return walked;
}

float RouteFollower::WalkAhead(float distance, RoadPoint** reached) {
    int n;
    const float walked = Probe(distance, reached, &n);
    mLookOffset = n;
    return walked;
}

float RouteFollower::DistanceToFork(float distance, VECTOR3* position) const {
    RoadPoint* reached;
    float walked = Probe(distance, &reached);
    if (position) *position = reached ? positionOf(reached) : VECTOR3{0, 0, 0};
    const Path* current = mCurrent.segment;
    if (!current) return walked;
    // A copy is advanced so that the follower's own cursor stays at its junction.
    RoadCursor ahead = mCursor;
    ahead.Advance(false);
    const int j = mCurrent.direction == 1 ? current->GetEndJunction() : current->GetStartJunction();
    int leaving = 0;
    // Only segments whose point order starts at the junction count as leaving it; one that ends
    // there does not.
    for (int i = 0; i < ahead.mCandidateCount; ++i)
        if (ahead.mCandidates[i]->GetStartJunction() == j) ++leaving;
    if (leaving > 1) {
        // The fork comes first: stop at the end of the current leg.
        const RoadPoint* last = mCurrent.LastPoint();
        const RoadPoint* here = GetCurrentPoint();
        if (last && here) {
            // This replaces the walked distance even when the leg's end is farther off than the
            // distance asked for. Driving against the point order makes the difference negative,
            // hence the absolute value.
            walked = std::fabs(last->distance - here->distance);
            if (position) *position = positionOf(last);
        }
    }
    return walked;
}

bool RouteFollower::FindPointAhead(const VECTOR3* p, float D, bool reversed, VECTOR3* target, float* speed,
                                   RoadPoint** point, RoadFrame* frame) const {
    // On failure only speed and point are reset; target and frame keep what the caller had in
    // them.
    if (speed) *speed = 0.0f;
    if (point) *point = nullptr;
    if (!mCurrent.segment || D < 0.0f) return false;

    // f: how far the position is past the current point. The target lies D
    // beyond the position, so D + f beyond the current point; counting it
    // from the point instead (D - f) pulls the target back onto a car that
    // is half D past its point, and a sleeping car driven at it stops dead.
    const RoadFrame F0 = GetFrameAt(0);
    float f = road::Dot(road::Sub(*p, F0.position), F0.forward);
    if (mCurrent.direction < 0) f = -f;
    const float R = reversed ? D - f : D + f;

    int n = 0;
    float W = 0.0f;
    // A negative R puts the target before the current point. The walk is skipped, W stays 0 and is
    // still greater than R, so the blend below runs back towards the point behind: D = 2 and f =
    // -5 give R = -3 and o = 3.
    if (!(R < 0.0f)) {
        n = 1;
        const int ahead = PointsAhead(0);
        while (n < ahead) {
            const RoadPoint* q = GetPointAt(n);
            const RoadPoint* before = GetPointAt(n - 1);
            if (!q || q == before) break;
            W += flatDistance(before, q);
            if (W > R) break;
            ++n;
        }
    }

    RoadFrame Fn = GetFrameAt(n);
    RoadPoint* at = GetPointAt(n);
    // Both ends are raised to 10 before blending, so the blended speed cannot fall below it
    // either.
    float s = std::fmax(at ? at->speed : 0.0f, 10.0f);
    // W beyond R means point n overshoots by o. With points 10 apart and R = 18, the walk ends at
    // W = 20 with n = 2, o is 2, and the result is 0.8 of point 2 and 0.2 of point 1. If the route
    // ran out first, the last point's frame is used as it is.
    if (W > R) {
        const float o = W - R;
        const RoadFrame Fp = GetFrameAt(n - 1);
        const RoadPoint* behind = GetPointAt(n - 1);
        const float sp = std::fmax(behind ? behind->speed : 0.0f, 10.0f);
        const float t = road::Distance(Fp.position, Fn.position);
        // Since o is above 0 here, this also keeps coinciding points out of the division.
        if (t > o) {
            const float r = o / t, g = 1.0f - r;
            Fn = blend(Fn, g, Fp, r);
            s = r * sp + g * s;
            // Only the directions are brought back to unit length; the edge and racing-line
            // offsets carry real widths and must keep their blended length.
            road::Normalize(&Fn.forward);
            road::Normalize(&Fn.flatForward);
            road::Normalize(&Fn.lateral);
        }
    }
    if (target) *target = road::Add(Fn.position, Fn.offsetC);
    if (speed) *speed = s;
    if (point) *point = at;
    if (frame) *frame = Fn;
    return true;
}

Path* RouteFollower::FindSegmentUnder(const VECTOR3* position) const {
    if (!mCurrent.segment || !mNext.segment) return nullptr;
    const RoadFrame behind = GetFrameAt(-1), here = GetFrameAt(0), ahead = GetFrameAt(1);
    const VECTOR3 c0 = mirrored(road::Add(ahead.position, ahead.edgeA));
    const VECTOR3 c1 = mirrored(road::Add(ahead.position, ahead.edgeB));
    const VECTOR3 c2 = mirrored(road::Add(here.position, here.edgeB));
    const VECTOR3 c3 = mirrored(road::Add(behind.position, behind.edgeB));
    const VECTOR3 c4 = mirrored(road::Add(behind.position, behind.edgeA));
    const VECTOR3 c5 = mirrored(road::Add(here.position, here.edgeA));
    const VECTOR3 p = mirrored(*position);
    // The stretch ahead is tested first, so a position exactly on the line across the current
    // point goes to the segment of the point ahead. Height plays no part in either test.
    if (insideQuad(p, c5, c2, c1, c0)) return GetSegmentAt(1);
    if (insideQuad(p, c4, c3, c2, c5)) return GetSegmentAt(0);
    return nullptr;
}

// ---------------------------------------------------------------- vectors

void Vec3Clear(float* v) { v[0] = v[1] = v[2] = 0.0f; }

// The output may be the input itself, because each component is read before it is written.
float* Vec3Scale(float* out, const float* v, float s) {
    out[0] = v[0] * s;
    out[1] = v[1] * s;
    out[2] = v[2] * s;
    return out;
}

}  // namespace AI
