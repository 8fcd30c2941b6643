// Where an AI vehicle is on the road network and which way it drives: three
// consecutive legs (previous, current, next segment, each with a point index
// and a direction) and the junction cursor. Drivers address road points by an
// offset from the current point across segment ends, and find the point a
// distance ahead with its road frame and speed.
#pragma once
#include <cstdint>

#include "Source/AI/Road/Path.h"
#include "Source/AI/Road/RoadNetwork.h"
#include "nixa/math.h"

namespace AI {

// What the route follower asks of the vehicle it serves.
class RouteDriver {
public:
    // The network of the vehicle's road layer.
    virtual RoadNetwork* GetRoadNetwork() = 0;
    // Its entity type (3 a cop and 7 the helicopter keep the direction the
    // road gives; 0, a racer, prefers its own road when placed).
    virtual int GetDriverType() const = 0;
    // The segment to take among the cursor's candidates; null to turn back.
    virtual Path* ChooseSegment(const RoadCursor& candidates) = 0;
    // +1 along the point order, -1 against it.
    virtual int GetPreferredDirection() = 0;

protected:
    ~RouteDriver() = default;
};

struct RouteLeg {
    int32_t pointIndex = 0;
    int32_t direction = 0;  // +1 with the point order, -1 against, 0 empty
    Path* segment = nullptr;

    void Clear() { *this = RouteLeg{}; }
    int PointCount() const { return (direction != 0 && segment) ? segment->GetPointCount() : 0; }
    // The last point in driving order; null for an empty leg.
    RoadPoint* LastPoint() const;
    VECTOR3 Position() const;  // of its point; zero for an empty leg
    RoadFrame Frame() const;   // at its point
    void Negate() { direction = -direction; }
};

class RouteFollower {
public:
    RouteFollower() = default;

    // Finds the road under the vehicle and starts the route there.
    void Init(RoadNetwork* network, const VECTOR3* heading, const VECTOR3* position, RouteDriver* driver);
    void SetRoute(const RoadCursor& cursor, int pointIndex, int direction, RouteDriver* driver);
    // Picks the next segment at the junction ahead (keeping one already
    // chosen that is still there).
    void ChooseNext(RouteDriver* driver);
    void Reverse();
    void Clear();
    void ClearNext() { mNext.Clear(); }
    bool SnapToNearest(const VECTOR3* position);

    // The leg and point index k points ahead of the current point (behind for
    // negative k), clamped to the legs there are.
    const RouteLeg* Locate(int offset, int* index) const;
    RoadPoint* GetPointAt(int offset) const;  // null where no leg has a point
    Path* GetSegmentAt(int offset) const;
    RoadFrame GetFrameAt(int offset) const;  // in the segment's point order
    RoadPoint* GetLookPoint() const { return GetPointAt(mLookOffset); }
    RoadPoint* GetCurrentPoint() const;

    int PointsAhead(int limit) const;
    int PointsBehind(int limit) const;
    float EdgeForDirection(const RoadPoint* point) const;
    float DistanceAlongCurrent(bool toEnd) const;
    bool HasSegment() const { return mCurrent.segment != nullptr; }

    // Walks the points ahead (horizontal distances) until the distance is
    // covered or the route ends: the distance walked and the point reached.
    // WalkAhead keeps the offset reached as the look offset; Probe does not.
    float WalkAhead(float distance, RoadPoint** reached);
    float Probe(float distance, RoadPoint** reached, int* offset = nullptr) const;
    // The walk of Probe, or, when more than one way leaves the junction ahead,
    // the distance to the current leg's end and its last point.
    float DistanceToFork(float distance, VECTOR3* position) const;
    // The target a distance ahead of the position along the route (behind
    // when reversed): position with the racing-line offset, speed (at least
    // 10), point and frame, interpolated between points. False without a
    // segment or for a negative distance.
    bool FindPointAhead(const VECTOR3* position, float distance, bool reversed, VECTOR3* target, float* speed,
                        RoadPoint** point, RoadFrame* frame) const;
    // The segment (current or next) whose road surface around the current
    // point holds the position; null when neither does.
    Path* FindSegmentUnder(const VECTOR3* position) const;

    const RouteLeg& Previous() const { return mPrevious; }
    const RouteLeg& Current() const { return mCurrent; }
    const RouteLeg& Next() const { return mNext; }
    const RoadCursor& Cursor() const { return mCursor; }
    int GetLookOffset() const { return mLookOffset; }

    // Fields in order.
    int32_t mLookOffset = 0;
    RouteLeg mPrevious;
    RouteLeg mCurrent;
    RouteLeg mNext;
    RoadCursor mCursor;
};

// Vector helpers the collision code shares with the route code.
void Vec3Clear(float* v);
float* Vec3Scale(float* out, const float* v, float s);

}  // namespace AI
