// The look-ahead planner: the road ahead of an AI car cut into 40 lanes of
// one metre, each scored by what lies in it (road edges, roadside objects,
// other cars, spike strips) and by the point the driver wants to reach. The
// car steers into the best lane it can reach without crossing a worse one.
// The planner works in the physics frame throughout (the AI frame's z
// negated); points come in and go out in the AI frame.
#pragma once
#include <cstdint>

#include "Source/AI/Road/RouteFollower.h"
#include "nixa/math.h"

class QVVehicle;
class NewtonBody;

namespace AI {

class Car;
class Entity;

class LookAhead {
public:
    static constexpr int kLanes = 40;
    static constexpr int kOwnLane = 20;

    // The road at route offset k (physics frame): the edge points (the first
    // always on the same side of travel), the racing-line point, the unit
    // direction to the next racing-line point and the side across it.
    struct Edges {
        VECTOR3 edgeA, edgeB, racingLine, direction, side;
    };

    LookAhead() = default;

    // Sets up the plan; false without car or route, or for a horizon that
    // cannot be had.
    bool Begin(Car* car, float lookAheadTime, const RouteFollower& route, const VECTOR3* target, float speed,
               float weight);
    void ObserveWalls(float weight);
    void ObserveNearEdges(float weight);
    void ObserveStatics(float weight);
    void ObserveClosing(Car* other, float weight, Car* observer);
    // The same for a body that is not a car's (a helicopter's barrel).
    void ObserveClosingBody(const NewtonBody* body, float weight);
    void ObserveFollowing(Car* other, float weight, float margin, Car* observer);
    void ObserveSide(Car* other, float weight, float lateralMargin, float longitudinalMargin);
    void ObserveBehind(Car* other, float weight, float lateralMargin, float longitudinalMargin);
    void ObserveObstacle(Entity* obstacle, float weight);
    void KeepSide(bool upper, float weight);
    // The point to steer at (AI frame) and the planned speed.
    bool Choose(VECTOR3* point, float* speed) const;

    // ---- queries
    int LaneOf(const VECTOR3& physicsPoint) const;
    Edges EdgesAt(int offset) const;
    // The route offset (-100..100) of the point nearest the position
    // (physics frame); 0 when none lies within 10000 units.
    int NearestRouteOffset(const VECTOR3& physicsPoint) const;
    bool OnRoad(const VECTOR3& physicsPoint) const;
    void AddToLane(int lane, float value) {
        if (lane >= 0 && lane < kLanes) mScore[lane] += value;
    }

    // Fields in order.
    float mScore[kLanes] = {};
    float mClearDistance[kLanes] = {};
    float mClearTime[kLanes] = {};
    float mLaneSpeed[kLanes] = {};
    QVVehicle* mCar = nullptr;
    VECTOR3 mOrigin{0.0f, 0.0f, 0.0f};
    VECTOR3 mVelocity{0.0f, 0.0f, 0.0f};
    VECTOR3 mForward{0.0f, 0.0f, 1.0f};
    VECTOR3 mSide{1.0f, 0.0f, 0.0f};
    float mForwardSpeed = 0.0f;
    float mLookAheadTime = 0.0f;
    float mHorizon = 0.0f;
    int32_t mTargetLane = kOwnLane;
    RouteFollower mRoute;
    int32_t mOwnLane = kOwnLane;
    int32_t mWalkIndex = 0;
    float mSignedOffset = 0.0f;
    float mSpeedOut = 0.0f;

private:
    static constexpr int kNearSpan = 100;  // route offsets searched each way
    // The route points from -100 to 100 (physics frame), taken once per plan;
    // an offset whose point repeats its neighbour's (an end of the route) is
    // left out.
    void takeRoutePoints() const;
    mutable bool mRoutePointsTaken = false;
    mutable bool mRoutePointUsed[2 * kNearSpan + 1] = {};
    mutable VECTOR3 mRoutePoint[2 * kNearSpan + 1] = {};

    void ComputeAxes();
    bool Horizon();
    void Attract(VECTOR3 target, float weight);
    // The lanes of the points widened by n each side (clamped); false when
    // there are none.
    bool laneRange(const VECTOR3* points, int count, int widen, int* low, int* high) const;
    // The other car's outline: its body's four corners, or its wheels.
    int outline(const Car* other, bool wheels, VECTOR3* out) const;
    int boxOutline(const NewtonBody* body, VECTOR3* out) const;
    void observeClosing(const NewtonBody* body, float weight, Car* other, Car* observer);
    float forwardDistance(const VECTOR3& physicsPoint) const;
};

}  // namespace AI
