// The look-ahead planner of the AI cars (see LookAhead.h).
#include "Source/AI/Vehicles/LookAhead.h"

#include <algorithm>
#include <cmath>

#include "Source/AI/AISystem.h"
#include "Source/AI/Pursuit/Spikestrip.h"
#include "Source/AI/Road/RoadMath.h"
#include "Source/AI/Vehicles/Car.h"
#include "Source/Core/SystemManager.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/World/Bodies/Newton.h"
#include "Source/World/Level/StaticRefs.h"
#include "nixa/math.h"
#include "Source/World/Level/LevelManager.h"

namespace AI {

using namespace road;

namespace {
// In metres per second. ComputeSteerTarget plans only when both the car's speed and the wanted
// speed are above it.
constexpr float kLookAhead10Mph = 4.4703f;

// Mirrors z between the AI frame and the physics frame. The mirror is its own inverse, so Choose
// uses it to go back to the AI frame too.
VECTOR3 toPhysics(const VECTOR3& v) { return VECTOR3{v.x, v.y, -v.z}; }
VECTOR3 flat(VECTOR3 v) {
    v.y = 0.0f;
    return v;
}
// A point of the body's own frame in the physics frame.
VECTOR3 bodyPoint(const NewtonBody* body, float x, float y, float z) {
    // Each row of the matrix is one body axis in the physics frame, so the point is the position
    // plus the three rows scaled by x, y and z. ObserveSide does the opposite with dot products.
    const float* m = body->orientation.m;
    return VECTOR3{body->position.x + x * m[0] + y * m[3] + z * m[6], body->position.y + x * m[1] + y * m[4] + z * m[7],
                   body->position.z + x * m[2] + y * m[5] + z * m[8]};
}
// Adds v to a lane's score: summed when both have the same sign, else v.
float merge(float score, float v) { return ((score >= 0.0f) == (v >= 0.0f)) ? v + score : v; }
float headingOf(const VECTOR3& u) { return MATH_atan2(u.x, u.z); }
// Angles are in turns and wrap at 1: headings 0.95 and 0.05 differ by 0.9, which becomes 0.1.
float turnDifference(float a, float b) {
    float d = std::fabs(a - b);
    return d > 0.5f ? 1.0f - d : d;
}
// Null when there is no AI system; both callers then do without a plan.
const Tuning* tuning() {
    System* ai = GetSubsystem<System>(SLOT_AI);
    return ai ? &ai->GetTuning() : nullptr;
}
}  // namespace

// ---------------------------------------------------------------- road geometry

LookAhead::Edges LookAhead::EdgesAt(int offset) const {
    // A leg driven backwards (direction -1) has its frame reversed, so that the fallback direction
    // below still points the way the car travels.
    int index;
    const RouteLeg* leg = mRoute.Locate(offset, &index);
    RoadFrame f = mRoute.GetFrameAt(offset);
    if (leg && leg->direction == -1) Path::ReverseFrame(&f);
    Edges e;
    e.edgeA = toPhysics(Add(f.position, f.edgeA));
    e.edgeB = toPhysics(Add(f.position, f.edgeB));
    e.racingLine = toPhysics(Add(f.position, f.offsetC));
    RoadFrame n = mRoute.GetFrameAt(offset + 1);
    const VECTOR3 next = toPhysics(Add(n.position, n.offsetC));
    VECTOR3 d = flat(Sub(next, e.racingLine));
    // At the end of the route the next point is the same point, and two points may also coincide
    // on the ground; neither gives a direction, so the frame's own forward is used.
    if (mRoute.GetPointAt(offset + 1) == mRoute.GetPointAt(offset) || Normalize(&d) == 0.0f) {
        d = flat(toPhysics(f.flatForward));
        Normalize(&d);
    }
    e.direction = d;
    // The direction turned a quarter turn on the ground: heading (0, 0, 1) gives side (1, 0, 0).
    // Lane numbers grow towards this side.
    e.side = VECTOR3{d.z, 0.0f, -d.x};
    return e;
}

// Lanes are one metre wide and centred on the car: a point 2.6 m to the side gives floor(3.1) = 3,
// so kOwnLane + 3. Points further out fall into the outermost lane, so two distant points can
// share a lane.
int LookAhead::LaneOf(const VECTOR3& p) const {
    const int lane = int(std::floor(Dot(Sub(p, mOrigin), mSide) + 0.5f)) + kOwnLane;
    return std::clamp(lane, 0, kLanes - 1);
}

// Signed metres along the planner's forward axis, height ignored; negative is behind the car.
float LookAhead::forwardDistance(const VECTOR3& p) const { return Dot(flat(Sub(p, mOrigin)), mForward); }

// Fills the cache of route points around the car, in the physics frame, on first need. Begin
// clears the flag because the points belong to the route it was given.
void LookAhead::takeRoutePoints() const {
    mRoutePointsTaken = true;
    const RoadPoint* last = nullptr;
    for (int k = -kNearSpan; k <= kNearSpan; ++k) {
        const RoadPoint* q = mRoute.GetPointAt(k);
        const int i = k + kNearSpan;
        mRoutePointUsed[i] = q && q != last;  // clamped at an end of the route
        if (q) mRoutePoint[i] = VECTOR3{q->x, q->y, -q->z};
        last = q;
    }
}

// Offset of the cached route point closest to p, height included; negative offsets lie behind
// point 0. The result is 0 when no point is usable.
int LookAhead::NearestRouteOffset(const VECTOR3& p) const {
    if (!mRoutePointsTaken) takeRoutePoints();
    int best = 0;
    float bestDistance = 10000.0f * 10000.0f;
    for (int i = 0; i <= 2 * kNearSpan; ++i) {
        if (!mRoutePointUsed[i]) continue;
        const float d = DistanceSquared(mRoutePoint[i], p);
        if (d < bestDistance) {
            bestDistance = d;
            best = i - kNearSpan;
        }
    }
    return best;
}

// Compares p's sideways distance from the racing line with the two edges at the nearest route
// point. With edges at 4 and -6, a point at -5 is on the road and one at 5 is not.
bool LookAhead::OnRoad(const VECTOR3& p) const {
    const Edges e = EdgesAt(NearestRouteOffset(p));
    const float f = Dot(flat(Sub(p, e.racingLine)), e.side);
    // The road's extent on each side of the racing line, whichever edge lies there.
    const float a = Dot(flat(Sub(e.edgeA, e.racingLine)), e.side);
    const float b = Dot(flat(Sub(e.edgeB, e.racingLine)), e.side);
    const float high = std::max(a, b), low = std::min(a, b);
    return f <= high && f >= low;
}

// ---------------------------------------------------------------- setting up

bool LookAhead::Begin(Car* car, float T, const RouteFollower& route, const VECTOR3* target, float speed,
                      float weight) {
    // The later divisions by the look-ahead time rely on T being positive; the negated test also
    // turns away a NaN. The target is not checked and must not be null.
    if (!car || !car->GetVehicle() || !(T > 0.0f) || !route.HasSegment()) return false;
    const NewtonBody* body = car->GetBodyConst();
    if (!body) return false;
    for (int i = 0; i < kLanes; ++i) mScore[i] = mClearDistance[i] = mClearTime[i] = mLaneSpeed[i] = 0.0f;
    mRoute = route;
    mRoutePointsTaken = false;
    mCar = car->GetVehicle();
    mOrigin = body->position;
    // The order from here matters: the signed offset needs mOrigin, ComputeAxes needs the offset,
    // the forward speed needs the axes, Horizon needs speed and time, and Attract needs the lanes'
    // axes and the index where Horizon stopped.
    const Edges here = EdgesAt(0);
    // Metres along the road from route point 0: positive once the car has passed it, negative
    // before it. The sign tells which neighbouring point to use.
    mSignedOffset = Dot(flat(Sub(mOrigin, here.racingLine)), here.direction);
    ComputeAxes();
    mVelocity = body->velocity;
    mForwardSpeed = Dot(mVelocity, mForward);
    mLookAheadTime = T;
    mOwnLane = kOwnLane;
    mSpeedOut = speed;
    if (!Horizon()) return false;
    Attract(toPhysics(*target), weight);
    return true;
}

// Blends the axes of point 0 with those of the neighbour on the car's side, so they turn gradually
// as the car moves. With points 40 m apart g is 20: 10 m past point 0 the two weigh the same, and
// from 20 m on the neighbour's axes hold alone.
void LookAhead::ComputeAxes() {
    const int k = mSignedOffset > 0.0f ? 1 : -1;
    const Edges a = EdgesAt(0), b = EdgesAt(k);
    const float g = 0.5f * Distance(a.racingLine, b.racingLine);
    if (g == 0.0f) {
        const Edges e = mSignedOffset > 0.0f ? b : a;
        mForward = e.direction;
        mSide = e.side;
        return;
    }
    const float t = std::min(std::fabs(mSignedOffset) / g, 1.0f);
    mForward = Add(Scale(a.direction, 1.0f - t), Scale(b.direction, t));
    mSide = Add(Scale(a.side, 1.0f - t), Scale(b.side, t));
    // Two opposite directions can cancel out in the blend; point 0's axis then stands in.
    if (Normalize(&mForward) == 0.0f) mForward = a.direction;
    if (Normalize(&mSide) == 0.0f) mSide = a.side;
}

// Walks the route to find how far the straight lanes can stand for the road, and gives each lane
// that distance and time as its starting limit.
bool LookAhead::Horizon() {
    const float T = mLookAheadTime;
    const float budget = mForwardSpeed * T;
    // The first route point still ahead: point 0 if the car has not reached it, otherwise the next
    // one.
    const int start = mSignedOffset < 0.0f ? 0 : 1;
    const Edges s = EdgesAt(start);
    VECTOR3 C = s.racingLine;
    const float h0 = headingOf(s.direction);
    float D = Dot(flat(Sub(C, mOrigin)), s.direction);
    // Both edges in one lane means the road has no usable width in these lanes, for instance when
    // it lies wholly beyond the outermost one.
    if (LaneOf(s.edgeA) == LaneOf(s.edgeB)) return false;
    const int ahead = mRoute.PointsAhead(20);
    mWalkIndex = start;
    for (int k = start + 1; k < ahead; ++k) {
        mWalkIndex = k;
        const Edges e = EdgesAt(k);
        // A repeated point adds no length and is passed over.
        if (e.racingLine.x == C.x && e.racingLine.y == C.y && e.racingLine.z == C.z) continue;
        D += Distance(e.racingLine, C);
        // Stops when the look-ahead distance is covered or the road has turned more than an eighth
        // of a turn, where straight lanes no longer fit it. The last step is already counted: with
        // a budget of 50 m, points 20 m apart and the first 5 m ahead, D runs 5, 25, 45, 65 and
        // stops.
        if (D >= budget || turnDifference(headingOf(e.direction), h0) > 0.125f) break;
        C = e.racingLine;
    }
    if (!(D > 0.0f)) return false;
    for (int i = 0; i < kLanes; ++i) {
        mClearDistance[i] = D;
        // At 20 m/s with 30 m clear and T of 2 s, the clear time is 1.5 s. A car not moving
        // forward gets the whole T.
        mClearTime[i] = mForwardSpeed > 0.0f ? std::min(T, D / mForwardSpeed) : T;
    }
    return true;
}

void LookAhead::Attract(VECTOR3 P, float w) {
    const int k = NearestRouteOffset(P);
    // A target beyond the walked stretch is shifted back along the racing line to the stretch's
    // end. It keeps its offset from the line, so its lane still means the same place on the road.
    if (k > mWalkIndex) P = Add(P, Sub(EdgesAt(mWalkIndex).racingLine, EdgesAt(k).racingLine));
    const int j = LaneOf(P);
    mTargetLane = j;
    mScore[j] += w;
    float v = w;
    // The pull fades by a tenth per lane, so a weight of 10 gives 10, 9, 8.1 and so on. This slope
    // is what leads Choose from the car's lane towards the target. One of the two indices can
    // already be outside the lanes while the other is inside.
    for (int n = 1; j - n >= 0 || j + n < kLanes; ++n) {
        v *= 0.9f;
        AddToLane(j - n, v);
        AddToLane(j + n, v);
    }
    const float h = Dot(Sub(P, mOrigin), mForward);
    // Caps how far ahead Choose aims; a target beside or behind the car gives no cap of its own,
    // so the look-ahead distance is used.
    mHorizon = h > 0.0f ? h : mForwardSpeed * mLookAheadTime;
}

// ---------------------------------------------------------------- the road

void LookAhead::ObserveWalls(float w) {
    if (!(mForwardSpeed > 0.0f)) return;
    const Edges e = EdgesAt(mSignedOffset >= 0.0f ? 1 : 0);
    int a = LaneOf(e.edgeA), b = LaneOf(e.edgeB);
    if (a == b) return;
    if (a > b) std::swap(a, b);
    float v = w;
    // From each edge outwards the weight grows by 5% per lane: -20, -21, -22.05. With a negative
    // weight the scores keep falling away from the road, so Choose finds no slope leading off it.
    for (int i = a; i >= 0; --i, v *= 1.05f) mScore[i] += v;
    v = w;
    for (int i = b; i < kLanes; ++i, v *= 1.05f) mScore[i] += v;
    ObserveStatics(w);
}

void LookAhead::ObserveNearEdges(float w) {
    const Edges e = EdgesAt(mSignedOffset > 0.0f ? 1 : 0);
    int a = LaneOf(e.edgeA), b = LaneOf(e.edgeB);
    if (a == b) return;
    if (a > b) std::swap(a, b);
    // The three lanes inside each edge get the full, half and quarter weight. With edges in lanes
    // 10 and 20 and a weight of -8, lanes 11 and 19 get -8, 12 and 18 get -4, 13 and 17 get -2. On
    // a narrow road the two sides add up.
    const float v[3] = {w, w / 2.0f, w / 4.0f};
    for (int n = 0; n < 3; ++n) {
        AddToLane(a + 1 + n, v[n]);
        AddToLane(b - 1 - n, v[n]);
    }
}

void LookAhead::ObserveStatics(float w) {
    if (!(mForwardSpeed > 0.0f)) return;
    LevelManager* level = GetSubsystem<LevelManager>(SLOT_LEVELMANAGER);
    if (!level) return;
    const float budget = mLookAheadTime * mForwardSpeed;
    int ci = 0, cj = 0;
    StaticRefs_CellOf(&mOrigin, &ci, &cj);
    for (int di = -4; di <= 4; ++di) {
        for (int dj = -4; dj <= 4; ++dj) {
            const StaticRefCell* cell = StaticRefs_GetCell(ci + di, cj + dj);
            if (!cell || !cell->refs) continue;
            for (int r = 0; r < cell->count; ++r) {
                const StaticObjectRecord* o = level->GetStaticObject(cell->refs[r]);
                if (!o) continue;
                VECTOR3 corners[4];
                VECTOR3 c{0.0f, 0.0f, 0.0f};
                for (int k = 0; k < 4; ++k) {
                    corners[k] = VECTOR3{o->corner[k][0], 0.0f, o->corner[k][1]};
                    c = Add(c, corners[k]);
                }
                c = Scale(c, 0.25f);
                // The records hold ground coordinates only. OnRoad picks the nearest route point
                // with height included, so the middle is given the car's height; at height 0 the
                // wrong point could win on a high road.
                c.y = mOrigin.y;
                const float d = forwardDistance(c);
                if (!(d >= 0.0f && d <= budget) || !OnRoad(c)) continue;
                int low, high;
                laneRange(corners, 4, 3, &low, &high);
                // An object reaching into the target's lane is left out altogether, so it does not
                // push the car off the point it was asked to reach.
                if (mTargetLane >= low && mTargetLane <= high) continue;
                const float v = (1.0f - d / budget) * w;
                for (int i = low; i <= high; ++i) {
                    // Only an object nearer than the lane's present limit counts, and it becomes
                    // the new limit. The outcome therefore depends on the order in which things
                    // are observed.
                    if (!(mClearDistance[i] > d)) continue;
                    mScore[i] = merge(mScore[i], v);
                    mClearDistance[i] = d;
                }
            }
        }
    }
}

void LookAhead::KeepSide(bool upper, float w) {
    const RoadPoint* p = mRoute.GetPointAt(0);
    if (!p) return;
    // The split is at the lane of the route point itself, not of the racing line; that lane gets
    // the weight on either choice.
    const int c = LaneOf(VECTOR3{p->x, p->y, -p->z});
    if (upper)
        for (int i = c; i < kLanes; ++i) mScore[i] += w;
    else
        for (int i = 0; i <= c; ++i) mScore[i] += w;
}

// ---------------------------------------------------------------- other cars

bool LookAhead::laneRange(const VECTOR3* points, int count, int widen, int* low, int* high) const {
    // With no points the outputs stay unset. Otherwise the span is widened on both sides and kept
    // within the lanes: points in lanes 10 to 12 widened by 3 give 7 to 15.
    if (count <= 0) return false;
    int lo = LaneOf(points[0]), hi = lo;
    for (int i = 1; i < count; ++i) {
        const int l = LaneOf(points[i]);
        lo = std::min(lo, l);
        hi = std::max(hi, l);
    }
    *low = std::max(lo - widen, 0);
    *high = std::min(hi + widen, kLanes - 1);
    return true;
}

// Writes the middle and the four wheels, or the box corners when wheels are not wanted or there is
// no vehicle. The array must hold five points; 0 means no body.
int LookAhead::outline(const Car* other, bool wheels, VECTOR3* out) const {
    const NewtonBody* b = other->GetBodyConst();
    if (!b) return 0;
    if (!wheels || !other->GetVehicle()) return boxOutline(b, out);
    out[0] = b->position;
    for (int w = 0; w < 4; ++w) {
        const float* p = other->GetVehicle()->mDerived.wheels[w].position;
        out[1 + w] = bodyPoint(b, p[0], p[1], p[2]);
    }
    return 5;
}

int LookAhead::boxOutline(const NewtonBody* b, VECTOR3* out) const {
    out[0] = b->position;
    const VECTOR3& h = b->halfExtents;
    const float sx[4] = {-1, 1, -1, 1}, sz[4] = {-1, -1, 1, 1};
    for (int k = 0; k < 4; ++k) out[1 + k] = bodyPoint(b, sx[k] * h.x, 0.0f, sz[k] * h.z);
    return 5;
}

void LookAhead::ObserveClosing(Car* other, float w, Car* observer) {
    observeClosing(other ? other->GetBodyConst() : nullptr, w, other, observer);
}

void LookAhead::ObserveClosingBody(const NewtonBody* body, float w) { observeClosing(body, w, nullptr, nullptr); }

void LookAhead::observeClosing(const NewtonBody* ob, float w, Car* other, Car* observer) {
    if (!ob) return;
    const float d = forwardDistance(ob->position);
    if (!(d > 0.0f)) return;
    // Speed at which the gap shrinks along the road: 30 m/s behind a car doing 10 gives 20,
    // against one coming at 10 gives 40. Bodies that are not getting closer are ignored.
    const float c = Dot(Sub(mVelocity, ob->velocity), mForward);
    if (!(c > 0.0f)) return;
    const float t = d / c;
    const float T = mLookAheadTime;
    if (t > T) return;
    // The sooner the meeting, the heavier the weight: 60 m at 20 m/s is 3 s, and with T of 4 s a
    // quarter of w remains.
    const float v = (1.0f - t / T) * w;
    VECTOR3 points[5];
    int low, high;
    if (!laneRange(points, boxOutline(ob, points), 3, &low, &high)) return;
    for (int i = low; i <= high; ++i) {
        if (!(mClearDistance[i] > d)) continue;
        // A weight of the opposite sign replaces the score instead of adding to it: a lane at 8.1
        // hit by -5 becomes -5, so the target's pull cannot outweigh a body in the way.
        mScore[i] = merge(mScore[i], v);
        mClearDistance[i] = d;
        if (v < 0.0f) mLaneSpeed[i] = std::max(c, 0.0f);
        mClearTime[i] = std::min(mClearTime[i], t);
    }
    if (observer && other && mOwnLane >= low && mOwnLane <= high) observer->HonkOncoming(other, c, d);
}

void LookAhead::ObserveFollowing(Car* other, float w, float m, Car* observer) {
    const NewtonBody* ob = other ? other->GetBodyConst() : nullptr;
    const NewtonBody* own = mCar ? mCar->mBody : nullptr;
    if (!ob || !own || !(m > 0.0f) || w == 0.0f) return;
    float d = forwardDistance(ob->position);
    const float ownHalf = own->halfExtents.z, otherHalf = ob->halfExtents.z;
    // From overlapping the car's rear half up to m metres between the two ends. With half lengths
    // 2.2 and 2.3 and m of 3, the middle may be from -2.2 to 7.5 m ahead.
    if (!(-ownHalf < d && d <= m + ownHalf + otherHalf)) return;
    if (d < 0.0f) d = 0.0f;
    VECTOR3 points[5];
    int low, high;
    if (!laneRange(points, outline(other, true, points), 2, &low, &high)) return;
    for (int i = low; i <= high; ++i) mScore[i] += w;
    // HonkBlocking is asked last because the call itself may honk; it must run only for a car
    // really ahead in the own lane. If it says to follow, the plan's speed drops just below the
    // other's, 19 m/s behind one at 20.
    if (observer && mOwnLane >= low && mOwnLane <= high && d > 0.0f && observer->HonkBlocking(other, d))
        mSpeedOut = 0.95f * other->GetSpeed();
}

void LookAhead::ObserveSide(Car* other, float w, float b, float c) {
    const NewtonBody* ob = other ? other->GetBodyConst() : nullptr;
    const NewtonBody* own = mCar ? mCar->mBody : nullptr;
    if (!ob || !own) return;
    const VECTOR3 rel = Sub(ob->position, own->position);
    const float* m = own->orientation.m;
    // The other's position in this car's own frame, sideways and lengthways. Both must be within
    // the two half sizes plus the margins b and c.
    const float x = rel.x * m[0] + rel.y * m[1] + rel.z * m[2];
    const float z = rel.x * m[6] + rel.y * m[7] + rel.z * m[8];
    if (std::fabs(z) > own->halfExtents.z + ob->halfExtents.z + c) return;
    if (std::fabs(x) > own->halfExtents.x + ob->halfExtents.x + b) return;
    // The whole side the neighbour is on gets the weight, the own lane none. Taking negative x for
    // the lower lanes holds while the car faces along the road.
    if (x < 0.0f)
        for (int i = 0; i < mOwnLane; ++i) mScore[i] += w;
    else
        for (int i = mOwnLane + 1; i < kLanes; ++i) mScore[i] += w;
}

void LookAhead::ObserveBehind(Car* other, float w, float b, float c) {
    const NewtonBody* ob = other ? other->GetBodyConst() : nullptr;
    const NewtonBody* own = mCar ? mCar->mBody : nullptr;
    if (!ob || !own || w == 0.0f) return;
    const float d = forwardDistance(ob->position);
    const float halves = own->halfExtents.z + ob->halfExtents.z;
    // Wholly behind, with no overlap, and at most c metres back between the middles: with half
    // lengths adding to 4.5 and c of 20, d runs from -20 to just under -4.5.
    if (!(d + halves < 0.0f) || d < -c) return;
    if (std::fabs(Dot(flat(Sub(ob->position, mOrigin)), mSide)) > b) return;
    VECTOR3 points[5];
    int low, high;
    if (!laneRange(points, outline(other, true, points), 3, &low, &high)) return;
    for (int i = low; i <= high; ++i) mScore[i] += w;
}

void LookAhead::ObserveObstacle(Entity* obstacle, float w) {
    if (!obstacle) return;
    const VECTOR3 p = toPhysics(*obstacle->GetPosition());
    const float d = forwardDistance(p);
    if (!(d > 0.0f)) return;
    // Uses the larger of the present and the planned speed, so a slow car about to speed up reacts
    // in time. If both are zero the result is infinite and the next test drops the obstacle.
    const float u = d / std::max(mForwardSpeed, mSpeedOut);
    const float T = mLookAheadTime;
    if (!(u > 0.0f) || u > T) return;
    // Fades only to a quarter at the edge of the look-ahead: -45 at half the time gives -28.1.
    const float v = (1.0f - u * 0.75f / T) * w;
    if (NearestRouteOffset(p) < 0) return;
    // Its position and its four corners: a strip's own rectangle on the road
    // (metres across it, not only the lane of its middle), a vehicle's body.
    VECTOR3 points[5] = {p, p, p, p, p};
    if (Spikestrip* strip = obstacle->AsSpikestrip()) {
        if (strip->GetBodyConst()) {
            strip->ComputeCorners();
            for (int k = 0; k < 4; ++k) points[1 + k] = strip->mCorners[k];
        }
    } else if (Vehicle* vehicle = obstacle->AsVehicle()) {
        if (const NewtonBody* b = vehicle->GetBodyConst())
            for (int k = 0; k < 4; ++k)
                points[1 + k] = bodyPoint(b, (k & 1 ? 1.0f : -1.0f) * b->halfExtents.x, 0.0f,
                                          (k & 2 ? 1.0f : -1.0f) * b->halfExtents.z);
    }
    int low, high;
    laneRange(points, 5, 1, &low, &high);
    // Its middle weighs twice the weight, less towards its ends: a car already
    // in its lanes climbs out by the nearer end. The same weight in every lane
    // left the point the car aims at to lead it on over the strip.
    const float mid = 0.5f * float(low + high), reach = 0.5f * float(high - low) + 1.0f;
    for (int i = low; i <= high; ++i) {
        mClearDistance[i] = std::min(mClearDistance[i], d);
        // For lanes 8 to 12, mid is 10 and reach 3: lane 10 gets 2v, lanes 9 and 11 about 1.67v,
        // lanes 8 and 12 about 1.33v. Unlike for cars, this adds up whatever the lane's clear
        // distance.
        mScore[i] += v * (2.0f - std::fabs(float(i) - mid) / reach);
        if (v < 0.0f) mLaneSpeed[i] = std::max(mForwardSpeed, 0.0f);
        mClearTime[i] = std::min(mClearTime[i], std::min(u, T));
    }
}

// ---------------------------------------------------------------- the choice

bool LookAhead::Choose(VECTOR3* point, float* speed) const {
    // Climbs from the own lane while the next score is no worse, so a dip is not crossed. With 5
    // in the own lane and 6, 7, 4, 9 beside it, the climb ends at 7. Equal tops go to the left.
    int left = mOwnLane;
    while (left > 0 && mScore[left - 1] >= mScore[left]) --left;
    int right = mOwnLane;
    while (right < kLanes - 1 && mScore[right + 1] >= mScore[right]) ++right;
    const int lane = mScore[right] > mScore[left] ? right : left;
    const float fs = mForwardSpeed, T = mLookAheadTime;
    float b = fs * T;
    b = std::min(b, fs * mClearTime[mOwnLane]);
    b = std::min(b, fs * mClearTime[lane]);
    b = std::min(b, mClearDistance[mOwnLane]);
    b = std::min(b, mClearDistance[lane]);
    b = std::min(b, mHorizon);
    // The aim point is kept at least 22 m away even when less is clear: limits of 40 and 30 give
    // 30, limits of 40 and 12 give 22.
    b = std::max(b, 22.0f);
    const VECTOR3 p = Add(Add(mOrigin, Scale(mSide, float(lane - mOwnLane))), Scale(mForward, b));
    *point = toPhysics(p);
    *speed = mSpeedOut;
    return true;
}

// ---------------------------------------------------------------- the car's side

bool Car::ComputeSteerTarget(const VECTOR3* point, VECTOR3* outPoint, float speed, float* outSpeed, float T) {
    *outPoint = *point;
    *outSpeed = speed;
    const NewtonBody* body = GetBodyConst();
    if (!body || !body->active || GetHeadingAlignment() < 0.5f) return false;
    const float v = GetSpeed();
    if (!(v > kLookAhead10Mph) || !(speed > kLookAhead10Mph)) return false;
    const Tuning* t = tuning();
    if (!t) return false;
    LookAhead plan;
    if (!plan.Begin(this, T, mRoute, point, speed, t->globalWorld.best)) return false;
    plan.ObserveWalls(t->globalWorld.walls);
    // With negative weights this takes the milder one: at 20 m/s and a wall weight of -30 the
    // edges weigh -10, so they matter less at low speed.
    plan.ObserveNearEdges(std::max(t->globalWorld.walls, -0.5f * v));
    if (body->holdoff == 0) {
        for (int i = 0; i < GetNeighbourCount(); ++i) {
            Entity* n = GetNeighbour(i);
            if (!n) continue;
            // Ends the scan instead of skipping, which relies on the neighbours being listed
            // nearest first.
            if (GetDistanceTo(n) > 500.0f) break;
            if (!n->IsActive() || !IsOnMyRoute(n)) continue;
            if (Vehicle* other = n->AsVehicle())
                if (const NewtonBody* ob = other->GetBodyConst(); ob && ob->holdoff != 0) continue;
            ObserveEntity(&plan, n, speed);
        }
    }
    if (Entity::List* list = GetEntityList()) {
        // Sides are kept only while there is traffic in the entity list: traffic is weighted on
        // the lower lanes, other cars on the upper ones.
        Entity::List::TypedIterator traffic(list, kEntityTraffic);
        if (traffic.First()) {
            if (GetType() == kEntityTraffic)
                plan.KeepSide(false, t->globalWorld.walls);
            else
                plan.KeepSide(true, t->globalWorld.driveSide);
        }
    }
    return plan.Choose(outPoint, outSpeed);
}

void Car::ObserveEntity(LookAhead* planner, Entity* entity, float speed) {
    (void)speed;
    const Tuning* t = tuning();
    if (!planner || !entity || !t) return;
    const int type = entity->GetType();
    // Relies on the order of the entity types: every type numbered from racer to perp is handled
    // as a car.
    if (type >= kEntityRacer && type <= kEntityPerp) {
        Car* other = entity->AsCar();
        if (!other) return;
        planner->ObserveClosing(other, t->globalCar.oncoming, this);
        // The gap is about 0.045 s of travel: 1.34 m at 30 m/s.
        planner->ObserveFollowing(other, t->globalCar.following, GetSpeed() * 0.1f * 0.44703f, this);
        planner->ObserveSide(other, t->globalCar.side, 3.0f, 3.0f);
    } else if (type == kEntitySpikestrip) {
        planner->ObserveObstacle(entity, -45.0f);
    }
}

}  // namespace AI
