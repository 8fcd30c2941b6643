/*
 * Computes geometry results from its arguments alone, keeping no state between calls; results go
 * back by value or through the caller's pointers. Degenerate input such as a zero vector, opposite
 * directions or a line without direction has its own branch in several functions, while others
 * leave it to the caller. The two segment tests share one crossing check, and QuatFromTwoVectors
 * falls back on Vec2PerpendicularXZ for its axis.
 */
#include "Source/Core/GameMath.h"

#include <cmath>
#include <cstring>

const VECTOR4 UpAxis = {0.0f, 1.0f, 0.0f, 0.0f};
const VECTOR4 ForwardAxis = {0.0f, 0.0f, 1.0f, 0.0f};

float VecDistanceSquared(const VECTOR3* a, const VECTOR3* b) {
    const float dx = b->x - a->x, dy = b->y - a->y, dz = b->z - a->z;
    return dx * dx + dy * dy + dz * dz;
}

float VecLengthSquared(const VECTOR3* v) { return v->x * v->x + v->y * v->y + v->z * v->z; }

float VecNormalize(VECTOR3* v) {
    const float length = std::sqrt(VecLengthSquared(v));
    // Keeps the division below from turning a zero vector into NaNs.
    if (length == 0.0f) return 0.0f;
    const float k = 1.0f / length;
    v->x *= k;
    v->y *= k;
    v->z *= k;
    return length;
}

float VecDistance(const VECTOR3* a, const VECTOR3* b) {
    const VECTOR3 d = {a->x - b->x, a->y - b->y, a->z - b->z};
    return MATH_length(&d);
}

// The sum is complete before it is stored, so out may be a or b; Vec4Sub and Vec4Scale work the
// same way.
void Vec4Add(const VECTOR4* a, const VECTOR4* b, VECTOR4* out) {
    *out = VECTOR4{a->x + b->x, a->y + b->y, a->z + b->z, a->w + b->w};
}

const VECTOR4* Vec4Sub(const VECTOR4* a, const VECTOR4* b, VECTOR4* out) {
    *out = VECTOR4{a->x - b->x, a->y - b->y, a->z - b->z, a->w - b->w};
    return a;
}

void Vec4Scale(const VECTOR4* v, float s, VECTOR4* out) { *out = VECTOR4{v->x * s, v->y * s, v->z * s, v->w * s}; }

// 2.75 gives 0.75, and -0.25 leaves a remainder of -0.25, which becomes 0.75.
float WrapUnitFloat(float value) {
    // fmod is exact; a tiny negative remainder plus one rounds to a whole turn.
    float r = std::fmod(value, 1.0f);
    // The remainder of an infinity is NaN too, so this catches both.
    if (std::isnan(r)) return 0.0f;
    if (r < 0.0f) r += 1.0f;
    if (r >= 1.0f) r = 0.0f;
    return r;
}

// Solves the plane equation for y. The normal need not have unit length, but its y must not be
// zero, as in a vertical plane. Normal (1, 1, 0) through the origin gives height -2 at x = 2.
float PlaneHeightAtXZ(const VECTOR3* normal, const VECTOR3* point, const VECTOR3* query) {
    return point->y - ((query->z - point->z) * normal->z + (query->x - point->x) * normal->x) / normal->y;
}

void MatrixRotateXYZ(const MATRIX3* matrix, float angleX, float angleY, float angleZ, MATRIX3* out) {
    MATRIX3 r;
    MATH_makerotx3(&r, angleX);
    // The input matrix is read just here; the later products build on out, which is why the two
    // may be the same.
    MATH_matmul3(matrix, &r, out);
    MATH_makeroty3(&r, angleY);
    MATH_matmul3(out, &r, out);
    MATH_makerotz3(&r, angleZ);
    MATH_matmul3(out, &r, out);
}

// Works in x and y and ignores z: (3, 4, 0) gives (0.8, -0.6, 0).
void Vec2PerpendicularXZ(const VECTOR3* v, VECTOR3* out) {
    // With x near zero the X axis is perpendicular to within 0.002, and the branch also avoids
    // dividing by zero when y is zero too.
    if (std::fabs(v->x) < 0.002f) {
        *out = VECTOR3{1.0f, 0.0f, 0.0f};
        return;
    }
    const float k = 1.0f / std::sqrt(v->x * v->x + v->y * v->y);
    *out = VECTOR3{v->y * k, -v->x * k, 0.0f};
}

// With d = 1 + cos of the angle, the scaling yields the sine and cosine of half the angle without
// trigonometry. From X to Y, d is 1 and the result is (0, 0, 0.707, 0.707), a quarter turn about
// Z. Both inputs must have unit length.
void QuatFromTwoVectors(const VECTOR3* a, const VECTOR3* b, QUATERNION* out) {
    const float d = MATH_dot(a, b) + 1.0f;
    // Below this the vectors are within about 3.6 degrees of opposite, where the cross product
    // fades and the division by the root of d blows up.
    if (d >= 0.002f) {
        VECTOR3 axis;
        MATH_cross(a, b, &axis);
        const float k = 0.70710677f / std::sqrt(d);
        *out = QUATERNION{axis.x * k, axis.y * k, axis.z * k, d * k};
        return;
    }
    // Opposite vectors: half a turn about any perpendicular.
    VECTOR3 axis;
    Vec2PerpendicularXZ(a, &axis);
    *out = QUATERNION{axis.x, axis.y, axis.z, 0.0f};
}

// The error e is mT m minus the identity, and the series sums (1 + e)^(-1/2) over nine terms. It
// converges for small errors only: a matrix scaled by 1.01 has e = 0.0201 on the diagonal, and the
// sum comes to about 0.9901, which undoes the scale.
void Mat3Orthonormalize(MATRIX3* m) {
    static const float kCoefficients[9] = {-0.5f,          0.375f,           -0.3125f,
                                           0.2734375f,     -0.24609375f,     0.2255859375f,
                                           -0.20947265625f, 0.196380615234375f, -0.1854705810546875f};
    MATRIX3 e;
    MATH_transpose3(m, &e);
    MATH_matmul3(&e, m, &e);
    e.m[0] -= 1.0f;
    e.m[4] -= 1.0f;
    e.m[8] -= 1.0f;
    MATRIX3 sum = {{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    MATRIX3 power = e;
    for (int k = 0; k < 9; ++k) {
        // In round k this holds e to the power k + 1, matching the coefficient used next.
        if (k > 0) MATH_matmul3(&power, &e, &power);
        for (int i = 0; i < 9; ++i) sum.m[i] += kCoefficients[k] * power.m[i];
    }
    MATH_matmul3(m, &sum, m);
}

// n & (n - 1) clears the lowest set bit, so 8 leaves 0 but 12 leaves 8.
bool IsPowerOfTwo(uint32_t n) { return n != 0x80000000u && (n & (n - 1)) == 0; }

void NullHook() {}

// Goes through byte copies, so the four bytes need no alignment.
void ByteSwap32(void* value) {
    uint8_t b[4];
    memcpy(b, value, 4);
    const uint8_t r[4] = {b[3], b[2], b[1], b[0]};
    memcpy(value, r, 4);
}

bool PointInOrientedBox(const VECTOR3* point, const VECTOR3* centre, const MATRIX3* orientation,
                        const VECTOR3* halfExtents) {
    VECTOR3 local = {point->x - centre->x, point->y - centre->y, point->z - centre->z};
    // The matrix must turn world directions into the box's own axes, since the result is compared
    // with the half extents axis by axis. Points exactly on a face count as inside.
    MATH_transformpoints(1, &local, orientation, &local);
    return std::fabs(local.x) <= halfExtents->x && std::fabs(local.y) <= halfExtents->y &&
           std::fabs(local.z) <= halfExtents->z;
}

// Counts the edges crossed by a ray towards larger x; an odd count means inside. In a square from
// 0 to 2, the point (1, 1) crosses just the edge at x = 2. A point on a corner counts as inside.
bool PointInPolygon2D(float x, float y, const float* points, int count) {
    if (count < 2) return false;
    bool inside = false;
    for (int i = 0, j = count - 1; i < count; j = i++) {
        const float xi = points[i * 2], yi = points[i * 2 + 1];
        const float xj = points[j * 2], yj = points[j * 2 + 1];
        if (xi == x && yi == y) return true;
        // An edge counts when exactly one end lies above y. That skips level edges, which would
        // divide by zero, and keeps a corner shared by two edges from being counted wrongly.
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
    }
    return inside;
}

namespace {
// Which side of the line p0-p1 the point q lies on (sign of the 2-D cross product).
float side(float x0, float y0, float x1, float y1, float qx, float qy) {
    return (x1 - x0) * (qy - y0) - (y1 - y0) * (qx - x0);
}

// Each segment's ends must lie strictly on opposite sides of the other's line. An end that just
// touches, or segments on one line, give a zero product and so false.
bool crosses(float ax0, float ay0, float ax1, float ay1, float bx0, float by0, float bx1, float by1) {
    return side(ax0, ay0, ax1, ay1, bx0, by0) * side(ax0, ay0, ax1, ay1, bx1, by1) < 0.0f &&
           side(bx0, by0, bx1, by1, ax0, ay0) * side(bx0, by0, bx1, by1, ax1, ay1) < 0.0f;
}
}  // namespace

bool Segments2DIntersect(const float* a, const float* b) {
    return crosses(a[0], a[1], a[2], a[3], b[0], b[1], b[2], b[3]);
}

bool Segments2DIntersectXZ(const VECTOR3* a, const VECTOR3* b) {
    return crosses(a[0].x, a[0].z, a[1].x, a[1].z, b[0].x, b[0].z, b[1].x, b[1].z);
}

void QuatToMatrix(const QUATERNION* q, MATRIX3* out) { MATH_quattomatrix3(q, out); }

float DistancePointToLine2D(const VECTOR3* point, const VECTOR3* direction, const VECTOR3* origin) {
    const float dx = point->x - origin->x, dz = point->z - origin->z;
    const float length = std::sqrt(direction->x * direction->x + direction->z * direction->z);
    // A line without a direction is its origin.
    if (length == 0.0f) return std::sqrt(dx * dx + dz * dz);
    // The cross product over the direction's length, so the direction need not be a unit vector:
    // direction (0, 0, 2) and a point 3 away in x give 6 / 2 = 3.
    return std::fabs(dx * direction->z - dz * direction->x) / length;
}
