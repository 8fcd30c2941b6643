// One road segment of the AI's road network: a polyline of road points from
// one junction to another, with its length and a difficulty rating, and the
// geometric questions the drivers ask of it. The AI works in the level file's
// frame, which the world is drawn in; the physics has z the other way round,
// so placement hands positions over negated.
#pragma once
#include <cstdint>

#include "Source/Core/Memory.h"
#include "nixa/math.h"

namespace AI {

// One point of a segment. Edge A is the road's extent on the side the
// lateral vector points to (>= 0), edge B on the other side (<= 0).
struct RoadPoint {
    float x, y, z;
    float edgeA;
    float edgeB;
    float offsetC;   // the racing line's lateral offset
    float speed;     // m/s; users take at least 10
    float distance;  // from the segment's first point, computed
};
static_assert(sizeof(RoadPoint) == 32, "eight floats");

// The road's frame at a point (all in the AI frame).
struct RoadFrame {
    VECTOR3 position;
    VECTOR3 forward;      // unit, towards the next point; zero for a lone point
    VECTOR3 flatForward;  // forward with y = 0, unit unless zero
    VECTOR3 lateral;      // (flat.z, 0, -flat.x)
    VECTOR3 edgeA;        // lateral x edge A
    VECTOR3 edgeB;        // lateral x edge B
    VECTOR3 offsetC;      // lateral x offset C
};

// Sizes of one record of "aipaths.dat": 9 header words, 7 words a point.
constexpr int kPathHeaderBytes = 36;
constexpr int kPathPointBytes = 28;

class Path : public MemObject {
public:
    Path();
    virtual ~Path();
    Path(const Path&) = delete;
    Path& operator=(const Path&) = delete;

    // Reads one path record at *at (advanced past it) that must end by `end`:
    // the header and the points, with edge A raised to 0 and edge B lowered
    // to 0. False, with the reason in why, when the record does not fit, its
    // point count is negative, a value is not a finite number or the points
    // cannot be allocated; the path then holds no points.
    bool Load(const uint8_t** at, const uint8_t* end, char* why, int whyLength);
    // Takes the points as given (count of them), copied; false when they
    // cannot be allocated. Distances are made when the segment joins a network.
    bool SetPoints(const RoadPoint* points, int count);

    void ComputeDistances();

    RoadPoint* GetFirstPoint() const { return mPointCount > 0 ? mPoints : nullptr; }
    RoadPoint* GetLastPoint() const { return mPointCount > 0 ? mPoints + mPointCount - 1 : nullptr; }
    RoadPoint* GetPoint(int i) const { return mPoints + i; }  // no range check
    int GetPointCount() const { return mPointCount; }
    float GetLength() const { return mLength; }
    int GetDifficulty() const { return mDifficulty; }
    int GetStartJunction() const { return mStartJunction; }
    int GetEndJunction() const { return mEndJunction; }
    const char* GetName() const { return mName; }

    // Towards the next point (from the previous one at the last point); zero
    // with fewer than 2 points. An index outside the points is taken as the
    // nearer end.
    VECTOR3 GetDirection(int i) const;
    VECTOR3 GetUnitDirection(int i) const;
    VECTOR3 GetFlatDirection(int i) const;
    RoadFrame GetFrame(int i) const;
    // For driving against the point order: forward, flat forward and lateral
    // turned round, the two edge vectors exchanged.
    static void ReverseFrame(RoadFrame* frame);
    // A car's position and orientation at point i in the physics frame (z
    // negated), facing the road's way (against it when reversed).
    void GetPlacement(int i, bool reversed, VECTOR3* position, MATRIX3* orientation) const;

    // The point nearest to the position (first of equals); -1 without points.
    int FindNearestPointIndex(const VECTOR3* position) const;
    // The point at the end of the nearest piece of the polyline that lies
    // nearer the foot of the perpendicular, and the distance to that piece;
    // -1 and -1 without points.
    int FindNearestPoint(const VECTOR3* position, float* distance) const;
    // The index reached walking from start towards the last point while the
    // distance left covers the next step; a start at or past the last point
    // (or before the first) comes back unchanged.
    int AdvanceByDistance(int start, float distance) const;

    // Point measures: three-dimensional and horizontal (x, z).
    static float SquaredDistance(const RoadPoint* a, const RoadPoint* b);
    static float Distance(const RoadPoint* a, const RoadPoint* b);
    static float FlatSquaredDistance(const RoadPoint* a, const RoadPoint* b);

    // Fields in the record's order.
    char mName[16] = {};
    int32_t mStartJunction = -1;
    int32_t mEndJunction = -1;
    uint32_t mExtra = 0;  // kept, never read
    int32_t mDifficulty = 0;
    int32_t mPointCount = 0;
    RoadPoint* mPoints = nullptr;
    float mLength = 0.0f;

private:
    void freePoints();
};

}  // namespace AI
