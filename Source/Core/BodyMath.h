// Small single-precision vector helpers for the rigid bodies and the
// collision code. Written out term by term so that every build computes the
// same floats (replays compare bodies bit for bit).
#pragma once
#include <cmath>

#include "nixa/math.h"

namespace body {

constexpr float kTwoPi = 6.28318530718f;

inline VECTOR3 V(float x, float y, float z) { return VECTOR3{x, y, z}; }
inline VECTOR3 Add(const VECTOR3& a, const VECTOR3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline VECTOR3 Sub(const VECTOR3& a, const VECTOR3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline VECTOR3 Scale(const VECTOR3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float Dot(const VECTOR3& a, const VECTOR3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline VECTOR3 Cross(const VECTOR3& a, const VECTOR3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float Length(const VECTOR3& a) { return std::sqrt(Dot(a, a)); }
// a / |a|; a zero vector stays zero.
inline VECTOR3 Unit(const VECTOR3& a) {
    const float l = Length(a);
    return l > 0.0f ? Scale(a, 1.0f / l) : a;
}
// The unit normal of the triangle a b c, turned to point up (y >= 0): the
// wheels' road plane and the collision code's resting faces.
inline VECTOR3 COLLIDE_triangleupnormal(const VECTOR3& a, const VECTOR3& b, const VECTOR3& c) {
    VECTOR3 n = Unit(Cross(Sub(b, a), Sub(c, a)));
    if (n.y < 0.0f) n = Scale(n, -1.0f);
    return n;
}
inline bool Finite(const VECTOR3& a) { return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z); }

// Row vector times matrix: p x m (the rows of m are the frame's axes).
inline VECTOR3 Mul(const VECTOR3& p, const MATRIX3& m) {
    return {p.x * m.m[0] + p.y * m.m[3] + p.z * m.m[6], p.x * m.m[1] + p.y * m.m[4] + p.z * m.m[7],
            p.x * m.m[2] + p.y * m.m[5] + p.z * m.m[8]};
}
inline VECTOR3 Row(const MATRIX3& m, int i) { return {m.m[i * 3], m.m[i * 3 + 1], m.m[i * 3 + 2]}; }
inline MATRIX3 Transpose(const MATRIX3& m) {
    return MATRIX3{{m.m[0], m.m[3], m.m[6], m.m[1], m.m[4], m.m[7], m.m[2], m.m[5], m.m[8]}};
}
inline MATRIX3 Identity() { return MATRIX3{{1, 0, 0, 0, 1, 0, 0, 0, 1}}; }

}  // namespace body
