/*
 * Keeps the road segments and the junctions where their ends meet, and answers where a position
 * lies on the roads, how far it has to go on the course and which way between two places is
 * shortest. AddSegment fills the junction table, ComputeCourseDistances then labels the junctions
 * with distances to a reference point, and GetCourseDistance interpolates between those labels, so
 * the three run in that order. Route queries share one search graph, rebuilt on the first query
 * after a change; each new search in it replaces the results of the last. The debug views draw the
 * same tables.
 */
#include "Source/AI/Road/RoadNetwork.h"

#include <cfloat>
#include <cmath>

#include "Source/AI/Entity.h"
#include "Source/AI/Road/RoadMath.h"
#include "Source/AI/Road/RouteFollower.h"
#include "Source/AI/Vehicles/Vehicle.h"
#include "Source/Core/SystemManager.h"
#include "Source/World/Bodies/Newton.h"
#include "Source/World/Level/LevelManager.h"
#include "Source/World/Render/SingleDraw.h"
#include "Source/World/Level/GOBManager.h"
#include "nixa/math.h"
#include "Source/World/Track/TrackManager.h"

namespace AI {

namespace {

constexpr float kNoDistance = -1.0f;

// Segment ends closer than this on every axis share a junction.
bool near(const VECTOR3& a, float x, float y, float z) {
    // Tested axis by axis, so two points 0.9 apart on all three axes still match at about 1.56
    // apart. Matching does not chain: with ends at x = 0, 0.9 and 1.8 the middle one matches both
    // others, which do not match each other.
    return std::fabs(a.x - x) < 1.0f && std::fabs(a.y - y) < 1.0f && std::fabs(a.z - z) < 1.0f;
}

VECTOR3 positionOf(const RoadPoint* p) { return {p->x, p->y, p->z}; }

// A circuit unless the current track is raced from one end to the other.
bool currentTrackIsCircuit() {
    TrackManager* tracks = GetSubsystem<TrackManager>(SLOT_TRACKMANAGER);
    // Without a track manager the course counts as a circuit.
    return !tracks || tracks->GetCurrentTrack()->loop;
}

// How far along the segment the position lies, measured at point i.
float alongAt(const Path* s, int i, const VECTOR3& p) {
    const RoadPoint* pt = s->GetPoint(i);
    // The offset from point i is projected on the road's forward vector, so sideways distance
    // drops out. A position 3 ahead of a point at distance 40 gives 43. The result is not clamped:
    // it can be negative before the first point or exceed the length past the last.
    return road::Dot(road::Sub(p, positionOf(pt)), s->GetFrame(i).forward) + pt->distance;
}

}  // namespace

// ---------------------------------------------------------------- cursor

int RoadCursor::Advance(bool includeCurrent) {
    mCandidateCount = 0;
    // A cursor without a junction, segment or network yields no candidates and stays where it is.
    if (mJunction < 0 || !mSegment || !mNetwork) return 0;
    // Crosses to the other end of the segment. A junction that is neither end leads to the start
    // junction.
    const int j = mJunction == mSegment->GetStartJunction() ? mSegment->GetEndJunction()
                                                           : mSegment->GetStartJunction();
    const Junction* J = mNetwork->GetJunction(j);
    if (!J) return 0;
    mJunction = j;
    if (J->segmentCount == 1) {
        // A dead end: back along the same segment.
        mCandidates[mCandidateCount++] = J->segments[0];
        // The segment is left set here, so the cursor can be advanced again without a pick.
        return mCandidateCount;
    }
    Path* current = mSegment;
    // The segment stays null until the caller chooses one, through PickEasiest or by setting
    // mSegment; until then a further Advance returns 0.
    mSegment = nullptr;
    for (int i = 0; i < J->segmentCount && mCandidateCount < kJunctionSegments; ++i)
        if (includeCurrent || J->segments[i] != current) mCandidates[mCandidateCount++] = J->segments[i];
    return mCandidateCount;
}

// The comparison is strict, so among equally difficult candidates the first one listed wins. With
// no candidates the result is null and mSegment keeps its value.
Path* RoadCursor::PickEasiest() {
    Path* best = nullptr;
    for (int i = 0; i < mCandidateCount; ++i)
        if (!best || mCandidates[i]->GetDifficulty() < best->GetDifficulty()) best = mCandidates[i];
    if (best) mSegment = best;
    return best;
}

void RoadCursor::Step() {
    if (!mSegment) {
        mCandidateCount = 0;
        return;
    }
    // Changes ends before Advance changes them again, so the cursor finishes at the junction it
    // began at with that junction's segments as candidates. At junction 3 of a segment from 3 to
    // 7, it goes to 7 here and Advance brings it back to 3.
    if (mJunction == mSegment->GetStartJunction())
        mJunction = mSegment->GetEndJunction();
    else if (mJunction == mSegment->GetEndJunction())
        mJunction = mSegment->GetStartJunction();
    Advance(true);
}

// ---------------------------------------------------------------- network

RoadNetwork::RoadNetwork() = default;

RoadNetwork::~RoadNetwork() { Clear(); }

// The network owns its segments, so pointers to them held by cursors, candidates or followers
// dangle after this. The graph itself is emptied later, by the next EnsureGraph, which the dirty
// flag triggers.
void RoadNetwork::Clear() {
    for (int i = 0; i < mSegmentCount; ++i) {
        delete mSegments[i];
        mSegments[i] = nullptr;
    }
    mSegmentCount = 0;
    mJunctionCount = 0;
    mDirty = true;
    mCourseLength = -1.0f;  // an empty network has no course
}

// The first junction in table order wins when several lie close enough, so indices depend on the
// order in which segments were added.
int RoadNetwork::findJunction(const VECTOR3& position) const {
    for (int i = 0; i < mJunctionCount; ++i)
        if (near(position, mJunctions[i].x, mJunctions[i].y, mJunctions[i].z)) return i;
    return -1;
}

int RoadNetwork::FindJunction(const VECTOR3* position) {
    const int found = findJunction(*position);
    if (found >= 0) return found;
    // A full table gives -1, which is also the value of a segment end that has no junction.
    if (mJunctionCount >= kMaxJunctions) return -1;
    Junction& j = mJunctions[mJunctionCount];
    j.x = position->x;
    j.y = position->y;
    j.z = position->z;
    j.segmentCount = 0;
    j.courseDistance = kNoDistance;
    return mJunctionCount++;
}

bool RoadNetwork::AddSegment(Path* s) {
    // On false nothing has been changed and the caller still owns the segment; on true the network
    // will delete it.
    if (!s || s->GetPointCount() < 2) return false;
    if (mSegmentCount >= kMaxSegments) return false;
    const VECTOR3 P = positionOf(s->GetFirstPoint());
    const VECTOR3 Q = positionOf(s->GetLastPoint());
    // Every junction must be a node of the route search.
    const bool newStart = findJunction(P) < 0;
    // When both ends are new but close to each other, as on a loop, they will share one junction
    // and must be counted once.
    const bool newEnd = findJunction(Q) < 0 && !(newStart && near(Q, P.x, P.y, P.z));
    // The room is checked before anything is stored, so a refused segment leaves no stray junction
    // behind. With two places left a segment with two new ends still fits; with one left it is
    // refused.
    if (mJunctionCount + int(newStart) + int(newEnd) > kRouteNodes) return false;

    // Lengths and point distances have to exist before any course or route query reads them.
    s->ComputeDistances();
    mSegments[mSegmentCount++] = s;
    s->mStartJunction = FindJunction(&P);
    s->mEndJunction = FindJunction(&Q);
    for (int i = 0; i < mJunctionCount; ++i) {
        Junction& j = mJunctions[i];
        // The segment goes to every junction near either end, which can be more than the two it
        // names. A loop whose ends share a junction is listed there once, since each junction is
        // visited once.
        if (!near(P, j.x, j.y, j.z) && !near(Q, j.x, j.y, j.z)) continue;
        // A junction with a full list does not take the segment, though the segment still records
        // that junction as its end.
        if (j.segmentCount < kJunctionSegments) j.segments[j.segmentCount++] = s;
    }
    mDirty = true;
    return true;
}

Path* RoadNetwork::FindNearestSegment(const VECTOR3* position, int* pointIndex) const {
    Path* best = nullptr;
    int bestIndex = -1;
    float bestDistance = 0.0f;
    for (int i = 0; i < mSegmentCount; ++i) {
        float d;
        const int index = mSegments[i]->FindNearestPoint(position, &d);
        if (index < 0) continue;
        // Strictly nearer is required, so the segment added first wins a tie. Segments without
        // points were skipped above, and if none is left the result is null with index -1.
        if (!best || d < bestDistance) {
            best = mSegments[i];
            bestIndex = index;
            bestDistance = d;
        }
    }
    if (pointIndex) *pointIndex = bestIndex;
    return best;
}

void RoadNetwork::FindRoadPosition(const VECTOR3* heading, const VECTOR3* position, const RouteFollower* follower,
                                   bool prefer, RoadCursor* cursor, int* pointIndex, int* direction) {
    Path* winner = nullptr;
    int index = -1;
    if (prefer && follower) {
        // With the preference on, a segment the follower finds under the position settles the
        // matter at once, even if another centre line is nearer.
        winner = follower->FindSegmentUnder(position);
        if (winner) index = winner->FindNearestPoint(position, nullptr);
    }
    if (!winner) {
        float best = 0.0f;
        for (int i = 0; i < mSegmentCount; ++i) {
            Path* s = mSegments[i];
            float d;
            const int k = s->FindNearestPoint(position, &d);
            if (k < 0) continue;
            if (prefer && follower &&
                (s == follower->Previous().segment || s == follower->Current().segment ||
                 s == follower->Next().segment)) {
                // The follower's own road counts as nearer by its half-width.
                const RoadPoint* pt = s->GetPoint(k);
                // With edges 6 and -4, a follower's segment 9 away counts as 3 away and beats a
                // strange road at 5. The value can go below zero when the position is within the
                // road's width, so it serves for comparison only.
                d -= std::fmax(std::fabs(pt->edgeA), std::fabs(pt->edgeB));
            }
            if (!winner || d < best) {
                winner = s;
                index = k;
                best = d;
            }
        }
    }
    if (!winner || index < 0) {
        *cursor = RoadCursor();
        *pointIndex = -1;
        *direction = 0;
        return;
    }
    VECTOR3 flat{heading->x, 0.0f, heading->z};
    road::Normalize(&flat);
    // Only the horizontal heading counts. A heading square to the road, or a zero one, gives +1.
    const int dir = road::Dot(flat, winner->GetFlatDirection(index)) >= 0.0f ? 1 : -1;
    *cursor = RoadCursor(this, dir > 0 ? winner->GetStartJunction() : winner->GetEndJunction());
    // The cursor was placed at the junction behind the driver, the start when going with the point
    // order, so its first Advance reaches the junction ahead.
    cursor->mSegment = winner;
    *pointIndex = index;
    *direction = dir;
}

// ---------------------------------------------------------------- course distances

void RoadNetwork::ComputeCourseDistances(const VECTOR3* reference) {
    ComputeCourseDistances(reference, currentTrackIsCircuit());
}

void RoadNetwork::ComputeCourseDistances(const VECTOR3* reference, bool circuit) {
    mCircuit = circuit;
    if (mSegmentCount == 0) return;
    for (int i = 0; i < mJunctionCount; ++i) mJunctions[i].courseDistance = kNoDistance;
    // Which junctions have a distance: a distance may itself come out as -1.
    bool known[kMaxJunctions] = {};
    auto set = [&](int j, float d) {
        mJunctions[j].courseDistance = d;
        known[j] = true;
    };

    int i;
    Path* s = FindNearestSegment(reference, &i);
    if (!s) return;
    float along = alongAt(s, i, *reference);
    // The reference is held 0.1 inside both ends, so on a segment longer than 0.2 the start
    // junction gets a positive distance even when the reference projects beyond an end.
    if (along < 0.1f) along = 0.1f;
    if (along > s->GetLength() - 0.1f) along = s->GetLength() - 0.1f;

    // Back from the reference along the easiest way into each junction.
    float d = along;
    int J = s->GetStartJunction();
    // Distances are those still to go to the reference, hence they grow while walking back. On a
    // circuit the walk ends on meeting a junction already labelled; elsewhere it ends where no
    // segment leads in.
    while (J >= 0 && J < mJunctionCount && !known[J]) {
        set(J, d);
        const Junction& junction = mJunctions[J];
        Path* easiest = nullptr;
        for (int k = 0; k < junction.segmentCount; ++k) {
            Path* in = junction.segments[k];
            // Only segments whose point order leads into this junction count, since the course is
            // driven in that order.
            if (in->GetEndJunction() != J) continue;
            if (!easiest || in->GetDifficulty() < easiest->GetDifficulty()) easiest = in;
        }
        if (!easiest) break;
        d = d + easiest->GetLength();
        J = easiest->GetStartJunction();
    }

    // Then every junction from a neighbour that has one: from the junction
    // ahead of it first (that distance plus the segment), then from the one
    // behind it (less the segment). Each pass names one more junction or ends.
    auto spread = [&](bool fromAhead) {
        for (bool changed = true; changed;) {
            changed = false;
            for (int r = 0; r < mJunctionCount; ++r) {
                // A label once given is kept, so the walk along the easiest way takes precedence
                // over the spreading, and the first spread over the second.
                if (known[r]) continue;
                const Junction& junction = mJunctions[r];
                for (int k = 0; k < junction.segmentCount; ++k) {
                    const Path* way = junction.segments[k];
                    const int here = fromAhead ? way->GetStartJunction() : way->GetEndJunction();
                    const int there = fromAhead ? way->GetEndJunction() : way->GetStartJunction();
                    if (here != r || there < 0 || there >= mJunctionCount || !known[there]) continue;
                    const float from = mJunctions[there].courseDistance;
                    set(r, fromAhead ? from + way->GetLength() : from - way->GetLength());
                    changed = true;
                    // The first usable segment in the junction's list decides, not the shortest. A
                    // neighbour ahead at 200 over a segment of 50 gives 250, even if a later one
                    // would give less.
                    break;
                }
            }
        }
    };
    spread(true);
    spread(false);

    if (circuit) {
        const float end = mJunctions[s->GetEndJunction()].courseDistance;
        // The end junction's label goes all the way round to the reference. With a segment of 100,
        // the reference 30 along it and 900 of other road, the start has 30 and the end 930, so
        // the course is 930 + 100 - 30 = 1000. An end without a positive label leaves the length
        // at -1.
        mCourseLength = end > 0.0f ? end + s->GetLength() - mJunctions[s->GetStartJunction()].courseDistance : -1.0f;
    } else {
        float longest = 0.0f;
        for (int r = 0; r < mJunctionCount; ++r) longest = std::fmax(longest, mJunctions[r].courseDistance);
        mCourseLength = longest;
    }
}

bool RoadNetwork::GetCourseDistance(const Path* s, int i, const VECTOR3* p, float* distance) const {
    *distance = -1.0f;
    const Junction* start = s ? GetJunction(s->GetStartJunction()) : nullptr;
    const Junction* end = s ? GetJunction(s->GetEndJunction()) : nullptr;
    if (!start || !end || i < 0 || i >= s->GetPointCount()) return false;
    float ds = start->courseDistance, de = end->courseDistance;
    if (ds == kNoDistance || de == kNoDistance) return false;
    const float length = s->GetLength();
    // A segment of zero length is taken at its start, which avoids dividing by zero.
    const float f = length != 0.0f ? alongAt(s, i, *p) / length : 0.0f;
    if (mCircuit) {
        const float course = mCourseLength;
        // On a course of 1000 with 30 at the start and 930 at the end, the end becomes -70, so
        // distances fall steadily through the reference. Halfway along gives -20, which the wrap
        // below turns into 980.
        if (course * 0.35f > ds && course * 0.65f < de)
            de = de - course;  // the segment crosses the reference point
        else if (de > ds)
            ds = de + 5.0f;
        // Where the end was labelled farther than the start, the start has been replaced by the
        // end plus 5. Labels of 350 and 400 thus run from 405 down to 400, so the distance still
        // falls in the driving direction.
        float result = f * (de - ds) + ds;
        if (result <= 0.0f) result += course;
        *distance = result;
    } else {
        *distance = (de - ds) * f + ds;
    }
    return true;
}

// ---------------------------------------------------------------- routes

void RoadNetwork::EnsureGraph() {
    if (!mDirty) return;
    mGraph.Clear();
    // Routes are asked for by junction index, so the nodes are added in that order.
    for (int i = 0; i < mJunctionCount; ++i) mGraph.AddNode(mJunctions[i]);
    for (int i = 0; i < mSegmentCount; ++i) mGraph.AddEdge(mSegments[i]);
    mDirty = false;
}

float RoadNetwork::ShortestRoute(int startJunction, int goalJunction, Route* route) {
    EnsureGraph();
    return mGraph.Search(startJunction, goalJunction, route);
}

float RoadNetwork::RouteFromPoint(const Path* s, int i, int goal, Route* route, int* leaving) {
    EnsureGraph();
    if (leaving) *leaving = -1;
    if (!s || i < 0 || i >= s->GetPointCount()) {
        if (route) route->Clear();
        return FLT_MAX;
    }
    const float d = s->GetPoint(i)->distance;
    // The first way leaves by the start junction and costs the d already covered from it; the
    // second leaves by the end and costs the rest of the segment. At 30 along a segment of 100
    // that adds 30 or 70.
    const float a = mGraph.Search(s->GetStartJunction(), goal, route) + d;
    mGraph.ResetFrom(s->GetEndJunction());
    mGraph.RunSearch();
    const float b = mGraph.WalkBack(goal, nullptr) + (s->GetLength() - d);
    // The second way was only measured so far. Its route replaces the first while its search is
    // still the one in the graph; on a tie the start junction stays.
    if (b < a) {
        if (route) mGraph.WalkBack(goal, route);
        if (leaving) *leaving = s->GetEndJunction();
        return b;
    }
    if (leaving) *leaving = s->GetStartJunction();
    return a;
}

float RoadNetwork::fourWays(const Path* A, float toStartA, float toEndA, const Path* B, float fromStartB,
                            float fromEndB, Route* route, int* leaving) {
    // One search from each end of A serves both ends of B.
    mGraph.ResetFrom(A->GetStartJunction());
    mGraph.RunSearch();
    // The first combination writes its route straight away, and the others overwrite it only when
    // strictly shorter. The absolute values matter because positions beyond a segment's end make
    // the partial lengths negative.
    float best = std::fabs(toStartA + mGraph.WalkBack(B->GetStartJunction(), route) + fromStartB);
    int from = A->GetStartJunction();
    const float c2 = std::fabs(toStartA + mGraph.WalkBack(B->GetEndJunction(), nullptr) + fromEndB);
    if (c2 < best) {
        best = c2;
        mGraph.WalkBack(B->GetEndJunction(), route);
    }
    // This discards the search from A's start, so both of its results must have been read by now.
    mGraph.ResetFrom(A->GetEndJunction());
    mGraph.RunSearch();
    const float c3 = std::fabs(toEndA + mGraph.WalkBack(B->GetStartJunction(), nullptr) + fromStartB);
    if (c3 < best) {
        best = c3;
        from = A->GetEndJunction();
        mGraph.WalkBack(B->GetStartJunction(), route);
    }
    const float c4 = std::fabs(toEndA + mGraph.WalkBack(B->GetEndJunction(), nullptr) + fromEndB);
    if (c4 < best) {
        best = c4;
        from = A->GetEndJunction();
        mGraph.WalkBack(B->GetEndJunction(), route);
    }
    if (leaving) *leaving = from;
    return best;
}

float RoadNetwork::RouteBetweenPoints(const Path* A, int ia, const Path* B, int ib, Route* route, int* leaving) {
    EnsureGraph();
    if (route) route->Clear();
    if (leaving) *leaving = -1;
    if (!A || !B || ia < 0 || ia >= A->GetPointCount() || ib < 0 || ib >= B->GetPointCount()) return FLT_MAX;
    const float dA = A->GetPoint(ia)->distance, dB = B->GetPoint(ib)->distance;
    // On one segment no junction is passed: the route stays empty and leaving stays -1.
    if (A == B) return std::fabs(dB - dA);
    return fourWays(A, dA, A->GetLength() - dA, B, dB, B->GetLength() - dB, route, leaving);
}

float RoadNetwork::RouteBetweenPositions(const Path* A, int ia, const VECTOR3* pa, const Path* B, int ib,
                                         const VECTOR3* pb, Route* route, int* leaving) {
    EnsureGraph();
    if (route) route->Clear();
    if (leaving) *leaving = -1;
    if (!A || !B || ia < 0 || ia >= A->GetPointCount() || ib < 0 || ib >= B->GetPointCount()) return FLT_MAX;
    const RoadPoint* a = A->GetPoint(ia);
    const RoadPoint* b = B->GetPoint(ib);
    // Measures from the position's projection, not from the point itself, so a car between two
    // points gets its own distance.
    const float aA = a->distance + road::Dot(road::Sub(*pa, positionOf(a)), A->GetUnitDirection(ia));
    const float aB = b->distance + road::Dot(road::Sub(*pb, positionOf(b)), B->GetUnitDirection(ib));
    if (A == B) return aB - aA;  // signed: negative when B lies behind
    return fourWays(A, aA, A->GetLength() - aA, B, aB, B->GetLength() - aB, route, leaving);
}

// ---------------------------------------------------------------- debug view

namespace {

// The top byte is set in every colour, so none of them equals the 0 that entityColour returns for
// types left out.
constexpr uint32_t kOpaque = 0xFF000000u;
constexpr uint32_t kJunctionColour = kOpaque | 0xFFFFFFu;
constexpr uint32_t kCentreColour = kOpaque | 0x00C000u;
constexpr uint32_t kEdgeAColour = kOpaque | 0x507000u;
constexpr uint32_t kEdgeBColour = kOpaque | 0x007050u;
constexpr uint32_t kLineColour = kOpaque | 0xB0B060u;
constexpr uint32_t kFocusCurrentColour = kOpaque | 0xFFFFFFu;
constexpr uint32_t kFocusNextColour = kOpaque | 0x00FFFFu;
constexpr uint32_t kFocusPreviousColour = kOpaque | 0xFF00FFu;

// The road's frame is the one the world is drawn in (the physics' z turned round).
SingleDrawVertex drawn(const VECTOR3& p, uint32_t colour) { return {p.x, p.y, p.z, colour, 0.0f, 0.0f}; }

// A wire cube of half-size h round the point; true when switched away.
bool drawCube(const VECTOR3& c, float h, uint32_t colour) {
    SingleDrawVertex corners[8];
    for (int k = 0; k < 8; ++k)
        corners[k] = drawn({c.x + (k & 1 ? h : -h), c.y + (k & 2 ? h : -h), c.z + (k & 4 ? h : -h)}, colour);
    // Bits 0, 1 and 2 of a corner number choose the side in x, y and z, so each pair of numbers
    // here differs in one bit: four lines along x, then four along y, then four along z.
    static const int kEdges[24] = {0, 1, 2, 3, 4, 5, 6, 7, 0, 2, 1, 3, 4, 6, 5, 7, 0, 4, 1, 5, 2, 6, 3, 7};
    return SingleDraw_IndexedLines(12, corners, kEdges);
}

// One of a segment's lines: its points moved sideways by the frame vector
// that pick chooses. In pieces of a fixed size, each starting where the last
// ended; true when switched away.
bool drawSegmentLine(const Path* s, VECTOR3 RoadFrame::*pick, uint32_t colour) {
    constexpr int kPiece = 64;
    SingleDrawVertex points[kPiece];
    // Stepping by one less than the piece repeats the joining point. A segment of 100 points is
    // drawn as 0 to 63 and 63 to 99, and the loop condition keeps out a piece of one point.
    for (int first = 0; first + 1 < s->GetPointCount(); first += kPiece - 1) {
        int n = 0;
        for (int i = first; i < s->GetPointCount() && n < kPiece; ++i, ++n) {
            const RoadFrame f = s->GetFrame(i);
            points[n] = drawn(pick ? road::Add(f.position, f.*pick) : f.position, colour);
        }
        if (SingleDraw_Polyline(n, points)) return true;
    }
    return false;
}

constexpr float kMapScale = 0.003f;
constexpr float kMapCube = 5.0f;
constexpr float kArrowLength = 50.0f;
constexpr float kArrowHeadLength = 10.0f;
constexpr float kArrowHeadHalfWidth = 5.0f;
constexpr uint32_t kUnlabelledColour = kOpaque | 0xFFFF00u;
constexpr uint32_t kNoBodyColour = kOpaque | 0xFFFFFFu;
constexpr uint32_t kArrestSpotColour = kOpaque | 0xFF0000u;

// An entity type's arrow colour; 0 for the types the map leaves out.
uint32_t entityColour(int type) {
    switch (type) {
        case kEntityRacer: return kOpaque | 0x0000FFu;
        case kEntityPlayer:
        case kEntityPlayerCop: return kOpaque | 0xFFFF00u;
        case kEntityCop: return kOpaque | 0xFF0000u;
        case kEntityTraffic: return kOpaque | 0x00FF7Fu;
        case kEntityHelicopter: return kOpaque | 0xFF00FFu;
        case kEntitySpikestrip: return kOpaque | 0xC0C0C0u;
        default: return 0;
    }
}

// A flat arrow from the point along the unit direction, its head two
// strokes back from the tip; true when switched away.
bool drawArrow(const VECTOR3& from, const VECTOR3& along, uint32_t colour) {
    const VECTOR3 tip = road::Add(from, road::Scale(along, kArrowLength));
    const VECTOR3 back = road::Sub(tip, road::Scale(along, kArrowHeadLength));
    // Square to the direction in the horizontal plane. Heading along +z, the tip is 50 ahead and
    // the head's ends are 40 ahead, 5 to either side.
    const VECTOR3 side{along.z * kArrowHeadHalfWidth, 0.0f, -along.x * kArrowHeadHalfWidth};
    const SingleDrawVertex points[4] = {drawn(from, colour), drawn(tip, colour), drawn(road::Add(back, side), colour),
                                        drawn(road::Sub(back, side), colour)};
    static const int kStrokes[6] = {0, 1, 1, 2, 1, 3};
    return SingleDraw_IndexedLines(3, points, kStrokes);
}

// An entity's arrow; true when switched away.
bool drawEntity(Entity* e) {
    uint32_t colour = entityColour(e->GetType());
    if (!colour) return false;
    const PhysicalObject* physical = dynamic_cast<const PhysicalObject*>(e);
    const NewtonBody* body = physical ? physical->GetBodyConst() : nullptr;
    if (!body || !body->active) colour = kNoBodyColour;
    // Without a body the arrow has no heading and shrinks to its point.
    VECTOR3 heading{0.0f, 0.0f, 0.0f};
    if (body) physical->GetForward(&heading);
    // Normalised after the height is dropped, so on a slope the arrow keeps its full length.
    heading.y = 0.0f;
    road::Normalize(&heading);
    return drawArrow(*e->GetPosition(), heading, colour);
}

}  // namespace

void RoadNetwork::DrawDebug(const RouteFollower* focus) const {
    // Each helper returns true when drawing was switched away, and the whole view then stops at
    // once.
    for (int j = 0; j < mJunctionCount; ++j)
        if (drawCube({mJunctions[j].x, mJunctions[j].y, mJunctions[j].z}, 1.0f, kJunctionColour)) return;
    for (int i = 0; i < mSegmentCount; ++i) {
        const Path* s = mSegments[i];
        uint32_t line = kLineColour;
        // The follower's segments are told apart by the racing line's colour alone; a segment in
        // several roles shows as current first, then next, then previous.
        if (focus && s == focus->Current().segment)
            line = kFocusCurrentColour;
        else if (focus && s == focus->Next().segment)
            line = kFocusNextColour;
        else if (focus && s == focus->Previous().segment)
            line = kFocusPreviousColour;
        if (drawSegmentLine(s, nullptr, kCentreColour) || drawSegmentLine(s, &RoadFrame::edgeA, kEdgeAColour) ||
            drawSegmentLine(s, &RoadFrame::edgeB, kEdgeBColour) || drawSegmentLine(s, &RoadFrame::offsetC, line))
            return;
    }
}

void RoadNetwork::DrawDebugMap() const {
    float camera[16] = {};
    // A plain scale about the world's origin: 1000 units become 3.
    camera[0] = camera[5] = camera[10] = kMapScale;
    camera[15] = 1.0f;
    SingleDraw_SetMatrix(camera);
    for (int j = 0; j < mJunctionCount; ++j)
        if (drawCube({mJunctions[j].x, mJunctions[j].y, mJunctions[j].z}, kMapCube, kJunctionColour)) return;
    for (int i = 0; i < mSegmentCount; ++i) {
        const Path* s = mSegments[i];
        const Junction* a = GetJunction(s->GetStartJunction());
        const Junction* b = GetJunction(s->GetEndJunction());
        // A segment takes the labelled colour only with a distance at both ends, so roads the
        // course distances did not reach stand out.
        const bool labelled = a && b && a->courseDistance != kNoDistance && b->courseDistance != kNoDistance;
        if (drawSegmentLine(s, nullptr, labelled ? kCentreColour : kUnlabelledColour)) return;
    }
    Entity::List::Iterator it(GetEntityList());
    for (Entity* e = it.First(); e; e = it.Next())
        if (e->IsActive() && drawEntity(e)) return;
    const LevelManager* level = GetSubsystem<LevelManager>(SLOT_LEVELMANAGER);
    const int spots = level ? level->GetCount(LT_ARREST) : 0;
    for (int i = 0; i < spots; ++i)
        if (const LevelObjectRecord* r = level->GetLevelObject(LT_ARREST, i))
            if (drawCube({r->position[0], r->position[1], r->position[2]}, kMapCube, kArrestSpotColour)) return;
}

// ---------------------------------------------------------------- location

void Location::Set(int id, const float* source) {
    mId = id;
    mSource = source;
    if (!source) {
        // A null source gives the origin and no drive path point; the id is still taken.
        mX = mY = mZ = 0.0f;
        mDrivePathPoint = -1;
        return;
    }
    // The coordinates are a copy of this moment. Later changes behind the pointer show only after
    // another Set.
    mX = source[0];
    mY = source[1];
    mZ = source[2];
    // The lookup takes z negated, while the stored coordinates keep the source's sign.
    const VECTOR3 world{mX, mY, -mZ};
    mDrivePathPoint = gGOBDatabase ? gGOBDatabase->FindNearestDrivePathPoint(&world) : -1;
}

}  // namespace AI
