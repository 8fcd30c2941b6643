// Smooth paths through the level: a uniform cubic B-spline through a list of
// keys, sampled into points with unit tangents and segment lengths, and a
// walker that follows one by a distance each tick.
#pragma once
#include <cstdint>

#include "nixa/math.h"

// What a curve is built from: keys in level coordinates (z is negated on
// the way in), and the path's own values.
struct KeyedCurveSource {
    const VECTOR3* keys;
    int32_t keyCount;
    int32_t sourceValue;
    int32_t endMode;
    int32_t reverse;
};

class KeyedCurve {
public:
    KeyedCurve() = default;
    ~KeyedCurve();
    KeyedCurve(const KeyedCurve&) = delete;
    KeyedCurve& operator=(const KeyedCurve&) = delete;

    // Samples 3n - 2 points for n keys in the memory class given; false (an
    // empty curve) with no keys or when memory runs out.
    bool Build(const KeyedCurveSource& source, int32_t memoryClass);
    void Free();

    VECTOR3* mPoints = nullptr;
    VECTOR3* mTangents = nullptr;
    float* mLengths = nullptr;
    int32_t mCount = 0;
    int32_t mTag = 0;
    char mName[40] = {};
    int32_t mSourceValue = 0;
    int32_t mEndMode = 0;
    int32_t mReverse = 0;
};

class PathFollower {
public:
    void Init(const KeyedCurve* curve);
    void StartNearest(const VECTOR3* point);
    // 1 when the end of the curve was reached in this step, else 0.
    int Advance(const VECTOR3* position, float distance, VECTOR3* outPosition, VECTOR3* outDirection);

    const KeyedCurve* mCurve = nullptr;
    uint8_t mFollowing = 0;
    uint8_t mOnPath = 0;
    int32_t mSegment = 0;
    float mFraction = 0.0f;
};
