// The AI's road network of one road layer: segments joined at junctions
// (segment ends closer than 1.0 on every axis share one), the shortest-route
// search over them, the distance still to drive to the course's reference
// point, and the cursor a driver carries to choose its way at junctions.
#pragma once
#include <cstdint>

#include "Source/AI/Road/Path.h"
#include "Source/AI/Road/RouteGraph.h"
#include "nixa/math.h"

namespace AI {

class RouteFollower;

constexpr int kMaxSegments = 300;   // a layer's segments
constexpr int kMaxJunctions = 301;  // the junction table
constexpr int kJunctionSegments = 8;

struct Junction {
    float x, y, z;  // the first segment end that made it
    Path* segments[kJunctionSegments];
    uint16_t segmentCount;
    float courseDistance;  // still to drive to the reference point; -1 unknown
};

class RoadNetwork;

// Where a driver is in the network and which segments may come next.
class RoadCursor {
public:
    explicit RoadCursor(RoadNetwork* network = nullptr, int junction = -1) : mNetwork(network), mJunction(junction) {}

    void SetSegment(Path* segment) {
        if (segment) mSegment = segment;
    }
    // On to the junction at the current segment's other end; its segments
    // become the candidates (all but the current one unless includeCurrent),
    // or at a dead end the current segment alone. The candidate count.
    int Advance(bool includeCurrent);
    // The candidate of lowest difficulty (first of equals) made current;
    // null without candidates.
    Path* PickEasiest();
    // Turns round: the junction becomes the current segment's other end and
    // the candidates are those at the junction left behind.
    void Step();

    int GetCandidateCount() const { return mCandidateCount; }
    Path* GetCandidate(int i) const { return (i >= 0 && i < mCandidateCount) ? mCandidates[i] : nullptr; }

    RoadNetwork* mNetwork;
    int32_t mJunction;  // the junction last passed, -1 none
    Path* mSegment = nullptr;
    Path* mCandidates[kJunctionSegments] = {};
    uint16_t mCandidateCount = 0;
};

class RoadNetwork {
public:
    RoadNetwork();
    virtual ~RoadNetwork();
    RoadNetwork(const RoadNetwork&) = delete;
    RoadNetwork& operator=(const RoadNetwork&) = delete;

    // Deletes every segment; no segments and no junctions.
    void Clear();
    // Joins the segment to the network, which then owns it: distances made,
    // ends found or made as junctions, the segment listed at each junction
    // within reach of either end (at most 8 a junction). False (the caller
    // still owns it) when it has fewer than 2 points, the layer holds 300
    // segments already, or it would need a junction the route search cannot
    // cover (more than 300).
    bool AddSegment(Path* segment);

    Path* GetSegment(int i) const { return (i >= 0 && i < mSegmentCount) ? mSegments[i] : nullptr; }
    const Junction* GetJunction(int i) const { return (i >= 0 && i < mJunctionCount) ? &mJunctions[i] : nullptr; }
    int GetSegmentCount() const { return mSegmentCount; }
    int GetJunctionCount() const { return mJunctionCount; }
    // The first junction closer than 1.0 on every axis; else a new one there
    // with no segments. -1 when the table is full.
    int FindJunction(const VECTOR3* position);
    // The segment and point with the smallest nearest-point distance (first
    // of equals); null and -1 without segments.
    Path* FindNearestSegment(const VECTOR3* position, int* pointIndex) const;
    // The road under a driver at the position heading that way: the cursor on
    // the nearest segment (leaving from the junction behind), the point index
    // and the way along it (+1 with the point order). With prefer, the
    // follower's own road counts as nearer by its half-width. Without
    // segments: index -1, direction 0, an empty cursor.
    void FindRoadPosition(const VECTOR3* heading, const VECTOR3* position, const RouteFollower* follower, bool prefer,
                          RoadCursor* cursor, int* pointIndex, int* direction);

    // Course distances from the reference point (the layer's lowest-difficulty
    // way back to it first) and the course length, for the current track
    // (a circuit unless the track list says it is raced end to end).
    void ComputeCourseDistances(const VECTOR3* reference);
    // The same for a circuit or a point-to-point course as given; the
    // distances asked for later follow that course.
    void ComputeCourseDistances(const VECTOR3* reference, bool circuit);
    // The distance still to drive from a position on a segment at its point i;
    // false (and -1) while the segment's junctions have none.
    bool GetCourseDistance(const Path* segment, int pointIndex, const VECTOR3* position, float* distance) const;
    float GetCourseLength() const { return mCourseLength; }
    // Whether the distances were made for a circuit (else end to end).
    bool IsCircuit() const { return mCircuit; }

    // Shortest routes (the search graph rebuilt first when the network changed).
    void EnsureGraph();
    float ShortestRoute(int startJunction, int goalJunction, Route* route);
    // From point i of a segment to a junction, leaving the segment at the
    // cheaper end.
    float RouteFromPoint(const Path* segment, int pointIndex, int goalJunction, Route* route, int* leavingJunction);
    // Between two road points (on one segment: along it, no route).
    float RouteBetweenPoints(const Path* a, int pointA, const Path* b, int pointB, Route* route,
                             int* leavingJunction);
    // Between two positions on the road, each projected onto its segment at
    // its point (on one segment: the signed distance along it).
    float RouteBetweenPositions(const Path* a, int pointA, const VECTOR3* positionA, const Path* b, int pointB,
                                const VECTOR3* positionB, Route* route, int* leavingJunction);
    RouteGraph& GetGraph() { return mGraph; }

    // A view of the network for finding faults in road data (nothing in the
    // game draws it yet): every junction as a white wire cube, every
    // segment's centre line, its two edges and its racing line, the focus
    // follower's current, next and previous segments picked out by the
    // racing line's colour. Immediate lines; the caller sets up the view.
    void DrawDebug(const RouteFollower* focus = nullptr) const;
    // The same network as a map (nothing in the game draws it either): the
    // world shrunk 0.003 times through the single-draw matrix, which it
    // leaves so; junctions as large white cubes, centre lines green where
    // both junctions have a course distance and yellow where not, every
    // active entity of a drawn type as an arrow along its heading in its
    // type's colour (white without a live body), the arrest spots as red
    // cubes.
    void DrawDebugMap() const;

    // Fields in order.
    Junction mJunctions[kMaxJunctions] = {};
    Path* mSegments[kMaxSegments] = {};
    uint16_t mSegmentCount = 0;
    uint16_t mJunctionCount = 0;
    bool mDirty = true;
    float mCourseLength = -1.0f;
    RouteGraph mGraph;
    bool mCircuit = true;  // the course the distances were made for

private:
    int findJunction(const VECTOR3& position) const;
    // From both ends of a (lengths to them: toStart, toEnd) to both ends of
    // b, the cheapest of the four ways.
    float fourWays(const Path* a, float toStartA, float toEndA, const Path* b, float fromStartB, float fromEndB,
                   Route* route, int* leavingJunction);
};

// A level position tied to the world's nearest drive-path point.
class Location {
public:
    Location() = default;
    virtual ~Location() = default;
    // Source: a level record whose first three floats are a position; null
    // gives position 0 and point -1.
    virtual void Set(int id, const float* source);

    int32_t mId = 0;
    int32_t mDrivePathPoint = 0;
    const float* mSource = nullptr;
    float mX = 0.0f, mY = 0.0f, mZ = 0.0f;
};

}  // namespace AI
