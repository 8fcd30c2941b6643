// Single-precision vector arithmetic of the road code, written out so that
// each sum is evaluated in the order the route code relies on.
#pragma once
#include <cmath>

#include "nixa/math.h"

namespace AI::road {

inline VECTOR3 Add(const VECTOR3& a, const VECTOR3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline VECTOR3 Sub(const VECTOR3& a, const VECTOR3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline VECTOR3 Scale(const VECTOR3& v, float s) { return {v.x * s, v.y * s, v.z * s}; }
inline float Dot(const VECTOR3& a, const VECTOR3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float DistanceSquared(const VECTOR3& a, const VECTOR3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}
inline float Distance(const VECTOR3& a, const VECTOR3& b) { return std::sqrt(DistanceSquared(a, b)); }
// Scales to unit length unless zero; returns the former length.
inline float Normalize(VECTOR3* v) {
    const float length = std::sqrt(Dot(*v, *v));
    if (length > 0.0f) *v = Scale(*v, 1.0f / length);
    return length;
}

}  // namespace AI::road
