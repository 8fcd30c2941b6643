// Vector and matrix math. Single precision throughout; results that take a
// copy first allow the output to be an input.
#include "nixa/math.h"

#include <cmath>
#include <cstring>

#include "nixa/random.h"
#include "nixa/vertex.h"

namespace {

// round(atan(i / 256) x 1024 / 2 pi), 0 to 128.
const uint8_t kAtanTable[257] = {
    0,   1,   1,   2,   3,   3,   4,   4,   5,   6,   6,   7,   8,   8,   9,   10,  10,  11,  11,  12,  13,  13,
    14,  15,  15,  16,  16,  17,  18,  18,  19,  20,  20,  21,  22,  22,  23,  23,  24,  25,  25,  26,  27,  27,
    28,  28,  29,  30,  30,  31,  31,  32,  33,  33,  34,  34,  35,  36,  36,  37,  38,  38,  39,  39,  40,  41,
    41,  42,  42,  43,  44,  44,  45,  45,  46,  46,  47,  48,  48,  49,  49,  50,  51,  51,  52,  52,  53,  53,
    54,  55,  55,  56,  56,  57,  57,  58,  58,  59,  60,  60,  61,  61,  62,  62,  63,  63,  64,  65,  65,  66,
    66,  67,  67,  68,  68,  69,  69,  70,  70,  71,  71,  72,  72,  73,  74,  74,  75,  75,  76,  76,  77,  77,
    78,  78,  79,  79,  80,  80,  81,  81,  82,  82,  83,  83,  84,  84,  84,  85,  85,  86,  86,  87,  87,  88,
    88,  89,  89,  90,  90,  91,  91,  91,  92,  92,  93,  93,  94,  94,  95,  95,  96,  96,  96,  97,  97,  98,
    98,  99,  99,  99,  100, 100, 101, 101, 102, 102, 102, 103, 103, 104, 104, 104, 105, 105, 106, 106, 106, 107,
    107, 108, 108, 108, 109, 109, 110, 110, 110, 111, 111, 112, 112, 112, 113, 113, 113, 114, 114, 115, 115, 115,
    116, 116, 116, 117, 117, 118, 118, 118, 119, 119, 119, 120, 120, 120, 121, 121, 121, 122, 122, 122, 123, 123,
    123, 124, 124, 124, 125, 125, 125, 126, 126, 126, 127, 127, 127, 128, 128,
};

// The one generator state shared by MATH_seedrandom and MATH_random. Neither takes a lock, so all
// callers draw from, and reseed, the same sequence.
RAND6 gRandom;

// 0x39FFFFF7 and 0x3A7FFFF7: just under 1/2048 and 1/1024, so that a packed
// angle never unpacks to a full turn.
constexpr float kUnpackXY = 0x1.ffffeep-12f;
constexpr float kUnpackZ = 0x1.ffffeep-11f;

float lengthOf(float x, float y, float z) { return std::sqrt(x * x + y * y + z * z); }

// Angles below 0 get a turn added; a tiny negative one would round up to a
// whole turn, which is 0 again.
float toUnitTurn(float a) {
    // The callers pass results of atan2 in turns, -0.5 to 0.5, so adding a single turn is enough;
    // this does not reduce larger angles.
    if (a < 0.0f) a += 1.0f;
    if (a >= 1.0f) a = 0.0f;
    return a;
}

// acos of a cosine that rounding may have pushed past +-1.
float acosTurns(float c) {
    // Without the clamp a dot product such as 1.0000001 would make acos return NaN. The result
    // runs from 0 for the same direction to 0.5 turns for opposite ones.
    if (c > 1.0f) c = 1.0f;
    if (c < -1.0f) c = -1.0f;
    return std::acos(c) * MATH_INVTWOPI;
}

// Fills the matrix in row-major order: element (row r, column c) is m[r * 3 + c]. The values
// arrive by copy, so they may have been read from the matrix being written.
void rows3(MATRIX3* out, float a0, float a1, float a2, float b0, float b1, float b2, float c0, float c1, float c2) {
    float* m = out->m;
    m[0] = a0; m[1] = a1; m[2] = a2;
    m[3] = b0; m[4] = b1; m[5] = b2;
    m[6] = c0; m[7] = c1; m[8] = c2;
}

// m x R for a rotation R whose only non-trivial elements sit at rows/columns
// i and j: column i becomes c col_i - s col_j, column j becomes s col_i + c col_j
// (with the signs of the single-axis matrices).
void rotateColumns4(const MATRIX4* m, float angle, int i, int j, float sign, MATRIX4* out) {
    float s, c;
    MATH_sincos(angle, &s, &c);
    s *= sign;
    // Starting from a full copy keeps the two untouched columns, and reading a and b from m while
    // writing r lets out be the same matrix as m.
    MATRIX4 r = *m;
    for (int row = 0; row < 4; ++row) {
        float a = m->m[row * 4 + i];
        float b = m->m[row * 4 + j];
        r.m[row * 4 + i] = a * c - b * s;
        r.m[row * 4 + j] = a * s + b * c;
    }
    *out = r;
}

// Stands in for a fixed-point quotient with divisor 0: the extreme of the sign of a, and 0 for 0 /
// 0.
int32_t saturatingZeroDivide(int32_t a) { return a > 0 ? INT32_MAX : (a < 0 ? INT32_MIN : 0); }

}  // namespace

// ---------------------------------------------------------------- VECTOR3

void MATH_cross(const VECTOR3* a, const VECTOR3* b, VECTOR3* out) {
    VECTOR3 r = {a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x};
    *out = r;
}

// Parallel or zero inputs give a zero cross product, which MATH_normalize passes on as the zero
// vector. out may be a or b, because MATH_cross finishes its result before storing it.
void MATH_crossnormal(const VECTOR3* a, const VECTOR3* b, VECTOR3* out) {
    MATH_cross(a, b, out);
    MATH_normalize(out, out);
}

void MATH_normalize(const VECTOR3* v, VECTOR3* out) { MATH_normalizescale(v, 1.0f, out); }

// Gives the direction of v with length |s|; a negative s reverses it. For v = (3, 0, 4) and s =
// 10, len is 5, k is 2 and the result is (6, 0, 8).
void MATH_normalizescale(const VECTOR3* v, float s, VECTOR3* out) {
    float len = lengthOf(v->x, v->y, v->z);
    if (len == 0.0f) {
        // No direction to keep: the zero vector rather than 0/0.
        out->x = out->y = out->z = 0.0f;
        return;
    }
    float k = s / len;
    VECTOR3 r = {v->x * k, v->y * k, v->z * k};
    *out = r;
}

float MATH_dot(const VECTOR3* a, const VECTOR3* b) { return a->x * b->x + a->y * b->y + a->z * b->z; }

void MATH_dotarray(int32_t n, const VECTOR3* vectors, const VECTOR3* v, float* out) {
    for (int32_t i = 0; i < n; ++i) out[i] = MATH_dot(&vectors[i], v);
}

float MATH_length(const VECTOR3* v) { return lengthOf(v->x, v->y, v->z); }

float MATH_distance(const VECTOR3* a, const VECTOR3* b) { return lengthOf(b->x - a->x, b->y - a->y, b->z - a->z); }

// Unsigned angle between the directions in turns, 0 to 0.5. A zero vector normalizes to zero, so
// the dot product is 0 and the answer is a quarter turn, 0.25.
float MATH_angle(const VECTOR3* a, const VECTOR3* b) {
    VECTOR3 na, nb;
    MATH_normalize(a, &na);
    MATH_normalize(b, &nb);
    return acosTurns(MATH_dot(&na, &nb));
}

void MATH_addarray(int32_t n, const VECTOR3* vectors, const VECTOR3* v, VECTOR3* out) {
    // Copied before the loop because v may point into out; otherwise the first store could change
    // the offset used for the remaining elements.
    const VECTOR3 d = *v;
    for (int32_t i = 0; i < n; ++i) {
        out[i].x = vectors[i].x + d.x;
        out[i].y = vectors[i].y + d.y;
        out[i].z = vectors[i].z + d.z;
    }
}

void MATH_subarray(int32_t n, const VECTOR3* vectors, const VECTOR3* v, VECTOR3* out) {
    const VECTOR3 d = *v;
    for (int32_t i = 0; i < n; ++i) {
        out[i].x = vectors[i].x - d.x;
        out[i].y = vectors[i].y - d.y;
        out[i].z = vectors[i].z - d.z;
    }
}

void MATH_scalearray(int32_t n, const VECTOR3* vectors, float s, VECTOR3* out) {
    for (int32_t i = 0; i < n; ++i) {
        out[i].x = vectors[i].x * s;
        out[i].y = vectors[i].y * s;
        out[i].z = vectors[i].z * s;
    }
}

// ---------------------------------------------------------------- VECTOR4

void MATH_cross4(const VECTOR4* a, const VECTOR4* b, VECTOR4* out) {
    // Treats the inputs as homogeneous, standing for xyz / w. The cross product of a.xyz / a.w and
    // b.xyz / b.w is the plain cross product over a.w * b.w, so that product becomes the new w.
    VECTOR4 r = {a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x, a->w * b->w};
    *out = r;
}

void MATH_crossnormal4(const VECTOR4* a, const VECTOR4* b, VECTOR4* out) {
    MATH_cross4(a, b, out);
    MATH_normalize4(out, out);
}

void MATH_normalize4(const VECTOR4* v, VECTOR4* out) { MATH_normalizescale4(v, 1.0f, out); }

void MATH_normalizescale4(const VECTOR4* v, float s, VECTOR4* out) {
    float len = lengthOf(v->x, v->y, v->z);
    if (len == 0.0f) {
        out->x = out->y = out->z = 0.0f;
        out->w = v->w;
        return;
    }
    // The extra factor v->w makes xyz / w, not xyz, come out with length s, while w itself is
    // kept. For (3, 0, 4, 2) and s = 1, len is 5 and k is 0.4, giving (1.2, 0, 1.6, 2), which
    // stands for (0.6, 0, 0.8).
    float k = s * v->w / len;
    VECTOR4 r = {v->x * k, v->y * k, v->z * k, v->w};
    *out = r;
}

float MATH_dot4(const VECTOR4* a, const VECTOR4* b) {
    // Dividing once by both w values equals the dot product of the two divided-out vectors. Both w
    // must be non-zero.
    return (a->x * b->x + a->y * b->y + a->z * b->z) / (a->w * b->w);
}

float MATH_length4(const VECTOR4* v) { return lengthOf(v->x, v->y, v->z) / v->w; }

float MATH_distance4(const VECTOR4* a, const VECTOR4* b) {
    VECTOR4 d;
    // The difference carries the w of a, which MATH_length4 then divides out. For a = (4, 0, 0, 2)
    // and b = (1, 0, 0, 1), b is scaled to (2, 0, 0), d is (2, 0, 0, 2) and the distance is 1.
    MATH_subarray4(1, a, b, &d);
    return MATH_length4(&d);
}

float MATH_angle4(const VECTOR4* a, const VECTOR4* b) {
    VECTOR4 na, nb;
    MATH_normalize4(a, &na);
    MATH_normalize4(b, &nb);
    return acosTurns(MATH_dot4(&na, &nb));
}

namespace {
// Shared body of MATH_addarray4 and MATH_subarray4. Homogeneous vectors can be added component by
// component only when their w agree, so v is rescaled to each element's w and the element keeps
// its own w.
template <bool Add>
void addOrSubArray4(int32_t n, const VECTOR4* vectors, const VECTOR4* v, VECTOR4* out) {
    // Taken by value, like p in the loop, so that v may be an element of out and out may be the
    // input array.
    const VECTOR4 d = *v;
    // v brought to the w of each vector; the scaled copy is kept while w repeats.
    float lastW = d.w;
    VECTOR4 scaled = d;
    for (int32_t i = 0; i < n; ++i) {
        const VECTOR4 p = vectors[i];
        if (p.w != lastW) {
            // A vector with w = 2 against a v with w = 1 gives k = 2, so v's xyz are doubled and
            // still stand for the same point. d.w must be non-zero whenever an element's w differs
            // from it.
            float k = p.w / d.w;
            scaled.x = d.x * k;
            scaled.y = d.y * k;
            scaled.z = d.z * k;
            lastW = p.w;
        }
        // With equal w the unscaled v is used directly, which needs no division and holds even
        // when both w are 0.
        const VECTOR4& e = p.w == d.w ? d : scaled;
        if (Add)
            out[i] = VECTOR4{p.x + e.x, p.y + e.y, p.z + e.z, p.w};
        else
            out[i] = VECTOR4{p.x - e.x, p.y - e.y, p.z - e.z, p.w};
    }
}
}  // namespace

void MATH_addarray4(int32_t n, const VECTOR4* vectors, const VECTOR4* v, VECTOR4* out) {
    addOrSubArray4<true>(n, vectors, v, out);
}

void MATH_subarray4(int32_t n, const VECTOR4* vectors, const VECTOR4* v, VECTOR4* out) {
    addOrSubArray4<false>(n, vectors, v, out);
}

void MATH_scalearray4(int32_t n, const VECTOR4* vectors, float s, VECTOR4* out) {
    for (int32_t i = 0; i < n; ++i) {
        out[i].x = vectors[i].x * s;
        out[i].y = vectors[i].y * s;
        out[i].z = vectors[i].z * s;
        // w stays as it is: scaling it along with xyz would cancel out when xyz is divided by w.
        out[i].w = vectors[i].w;
    }
}

// ---------------------------------------------------------------- scalars

float MATH_sqrt(float x) { return std::sqrt(x); }
// Angles in this file are in turns, not radians: 0.25 is 90 degrees and 1.0 a full circle.
// MATH_iatan2 alone uses integer units, 1024 to the turn.
float MATH_sin(float angle) { return std::sin(angle * MATH_TWOPI); }
float MATH_cos(float angle) { return std::cos(angle * MATH_TWOPI); }
float MATH_tan(float angle) { return std::tan(angle * MATH_TWOPI); }

void MATH_sincos(float angle, float* sinOut, float* cosOut) {
    float r = angle * MATH_TWOPI;
    *sinOut = std::sin(r);
    *cosOut = std::cos(r);
}

// The result is in turns from -0.5 to 0.5, so callers wanting 0 to 1 must wrap it, as
// MATH_matrix3toeuler does with toUnitTurn.
float MATH_atan2(float y, float x) { return std::atan2(y, x) * MATH_INVTWOPI; }

// Integer atan2 with a as the y and b as the x argument, in 1024ths of a turn, from -512 to 512.
// The signs pick the quadrant through base and flip, the ratio of the magnitudes looks up an angle
// of 0 to 128, and the larger magnitude decides whether that angle is measured from the b axis or
// the a axis.
int32_t MATH_iatan2(int32_t a, int32_t b) {
    // Magnitudes as unsigned so that INT32_MIN negates cleanly.
    const bool negB = b < 0;
    int32_t base = negB ? 512 : 0;
    bool flip = negB;
    uint32_t ua = static_cast<uint32_t>(a);
    if (a < 0) {
        ua = 0u - ua;
        // base is the half turn where the b axis points, 0 or +-512, and flip says that the table
        // angle runs against the sign of rotation. A negative a mirrors both: for a = -1, b = -1,
        // base is -512, flip is false and the result is -512 + 128 = -384, or -135 degrees.
        base = -base;
        flip = !flip;
    }
    const uint32_t ub = negB ? 0u - static_cast<uint32_t>(b) : static_cast<uint32_t>(b);

    int32_t value;
    if (ua == ub) {
        value = 128;  // 45 degrees (and the undefined 0, 0)
    } else {
        // The magnitudes differ here, so larger is at least 1 and the divisions below cannot be by
        // zero.
        const uint64_t smaller = ua < ub ? ua : ub;
        const uint64_t larger = ua < ub ? ub : ua;
        uint64_t index;
        if (smaller < 0x800000u) {
            // Ratio times 256, rounded to nearest by adding half the divisor. For 1 and 2 this is
            // (1 + 256) / 2 = 128, where the table holds 76. A ratio close to 1 can round up to
            // 256, which is why the table has 257 entries.
            index = (larger / 2 + smaller * 256) / larger;
        } else {
            // For large magnitudes the ratio is formed as a 32-bit fraction: its top 8 bits are
            // the index and bit 23 rounds it. The largest index is again 255 + 1 = 256.
            uint64_t f = (smaller << 32) / larger;
            index = (f >> 24) + ((f >> 23) & 1);
        }
        value = kAtanTable[index];
    }
    if (ub >= ua) return flip ? base - value : base + value;
    // Steeper than 45 degrees: side is the quarter turn on a's side, +256 or -256, and value is
    // measured from there. For a = 2, b = 1 the result is 256 - 76 = 180; for a = 2, b = -1 it is
    // 256 + 76 = 332.
    int32_t side = base - 512 * (flip ? 1 : 0) + 256;
    return flip ? side + value : side - value;
}

// Returns a / b as 16.16 fixed point, truncated toward zero. A zero divisor saturates, but a
// quotient too large for 16.16 keeps only its low 32 bits.
int32_t MATH_fixdiv(int32_t a, int32_t b) {
    if (b == 0) return saturatingZeroDivide(a);
    const int64_t a64 = a, b64 = b;
    // Remainder and whole part are scaled separately and added. For 7 / 2 that is 1 * 65536 / 2 +
    // 3 * 65536 = 229376, which is 3.5. In 64 bits INT32_MIN / -1 does not overflow.
    int64_t r = (a64 % b64) * 65536 / b64 + (a64 / b64) * 65536;
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(r)));
}

// Same result as MATH_fixdiv, zero divisor and wrapping included, by a single division: a * 65536
// needs at most 48 bits and so fits in int64_t.
int32_t MATH_fixdiv64(int32_t a, int32_t b) {
    if (b == 0) return saturatingZeroDivide(a);
    int64_t r = static_cast<int64_t>(a) * 65536 / b;
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(r)));
}

// ---------------------------------------------------------------- MATRIX3

void MATH_matmul3(const MATRIX3* a, const MATRIX3* b, MATRIX3* out) {
    // Both inputs are copied so that out may be either of them; the loop would otherwise read
    // elements it had already replaced.
    const MATRIX3 x = *a, y = *b;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out->m[r * 3 + c] = x.m[r * 3] * y.m[c] + x.m[r * 3 + 1] * y.m[3 + c] + x.m[r * 3 + 2] * y.m[6 + c];
}

void MATH_transpose3(const MATRIX3* m, MATRIX3* out) {
    const MATRIX3 s = *m;
    rows3(out, s.m[0], s.m[3], s.m[6], s.m[1], s.m[4], s.m[7], s.m[2], s.m[5], s.m[8]);
}

void MATH_scalematrix3(const MATRIX3* m, const VECTOR3* v, MATRIX3* out) {
    // i / 3 is the row, so this scales rows (x the first, y the second, z the third), unlike
    // MATH_scalecolumns4, which scales columns. Copying v first keeps the factors stable while out
    // is written.
    const float k[3] = {v->x, v->y, v->z};
    for (int i = 0; i < 9; ++i) out->m[i] = m->m[i] * k[i / 3];
}

void MATH_makerotx3(MATRIX3* out, float angle) {
    float s, c;
    MATH_sincos(angle, &s, &c);
    rows3(out, 1, 0, 0, 0, c, s, 0, -s, c);
}

void MATH_makeroty3(MATRIX3* out, float angle) {
    float s, c;
    MATH_sincos(angle, &s, &c);
    rows3(out, c, 0, -s, 0, 1, 0, s, 0, c);
}

void MATH_makerotz3(MATRIX3* out, float angle) {
    float s, c;
    MATH_sincos(angle, &s, &c);
    rows3(out, c, s, 0, -s, c, 0, 0, 0, 1);
}

void MATH_rotatex3(const MATRIX3* m, float angle, MATRIX3* out) {
    MATRIX3 r;
    MATH_makerotx3(&r, angle);
    // The rotation goes on the left, R x m, and so mixes the rows of m. The 4x4 counterparts
    // compute m x R and mix columns, so the two families are not interchangeable.
    MATH_matmul3(&r, m, out);
}

void MATH_rotatey3(const MATRIX3* m, float angle, MATRIX3* out) {
    MATRIX3 r;
    MATH_makeroty3(&r, angle);
    MATH_matmul3(&r, m, out);
}

void MATH_rotatez3(const MATRIX3* m, float angle, MATRIX3* out) {
    MATRIX3 r;
    MATH_makerotz3(&r, angle);
    MATH_matmul3(&r, m, out);
}

void MATH_makerotaxis3(const VECTOR3* axis, float angle, MATRIX3* out) {
    // Exact identity for a zero angle, whatever the axis holds. For other angles the axis must
    // have some length, since a zero axis leaves only the cosine on the diagonal.
    if (angle == 0.0f) {
        rows3(out, 1, 0, 0, 0, 1, 0, 0, 0, 1);
        return;
    }
    VECTOR3 u;
    MATH_normalize(axis, &u);
    float s, c;
    MATH_sincos(angle, &s, &c);
    const float t = 1.0f - c;
    // The axis-angle formula in the same sense as the single-axis matrices: with u = (1, 0, 0) the
    // rows become (1 0 0), (0 c s) and (0 -s c), as in MATH_makerotx3.
    rows3(out, t * u.x * u.x + c, t * u.x * u.y + s * u.z, t * u.x * u.z - s * u.y,  //
          t * u.x * u.y - s * u.z, t * u.y * u.y + c, t * u.y * u.z + s * u.x,        //
          t * u.x * u.z + s * u.y, t * u.y * u.z - s * u.x, t * u.z * u.z + c);
}

void MATH_eulertomatrix3(float x, float y, float z, MATRIX3* out) {
    MATRIX3 rx, ry, rz, zy;
    MATH_makerotx3(&rx, x);
    MATH_makeroty3(&ry, y);
    MATH_makerotz3(&rz, z);
    // The order is fixed as Rz x Ry x Rx. MATH_matrix3toeuler and MATH_eulertoquat are derived
    // from this product, so a change here has to be made in them too.
    MATH_matmul3(&rz, &ry, &zy);
    MATH_matmul3(&zy, &rx, out);
}

// Reads the angles back from Rz x Ry x Rx, whose last row is (sin y, -cos y sin x, cos y cos x)
// and whose first column starts with cos z cos y, -sin z cos y. Results are in turns in [0, 1).
// The cosine of y is taken as non-negative, so a y beyond a quarter turn either way comes back as
// a different triple for the same rotation.
void MATH_matrix3toeuler(const MATRIX3* mat, float* x, float* y, float* z) {
    const float* m = mat->m;
    const float s = -m[6];
    // Rounding can leave |s| a hair above 1; that is the c = 0 case.
    const float cc = 1.0f - s * s;
    const float c = cc > 0.0f ? std::sqrt(cc) : 0.0f;
    float ax, ay, az;
    if (c != 0.0f) {
        ax = -MATH_atan2(m[7] / c, m[8] / c);
        ay = -MATH_atan2(s, c);
        az = -MATH_atan2(m[3] / c, m[0] / c);
    } else {
        // With cos y = 0 the x and z turns share one axis and only their combination can be
        // recovered. It all goes into x, read from the middle row, and z is set to 0.
        ax = -MATH_atan2(-m[5], m[4]);
        ay = -MATH_atan2(s, c);
        az = -MATH_atan2(0.0f, 1.0f);
    }
    *x = toUnitTurn(ax);
    *y = toUnitTurn(ay);
    *z = toUnitTurn(az);
}

// Packs the angles as x in bits 21-31, y in bits 10-20 and z in bits 0-9. For x = 0.25, y = 0.125,
// z = 0.75 the fields are 512, 256 and 768, giving 0x40040300. The rounding costs up to 1/4096
// turn in x and y and 1/2048 in z.
void MATH_packeuler(const MATRIX3* m, uint32_t* out) {
    float x, y, z;
    MATH_matrix3toeuler(m, &x, &y, &z);
    // Round to nearest; a full turn wraps to 0 through the shifts and masks.
    const uint32_t px = static_cast<uint32_t>(std::lrint(x * 2048.0f));
    const uint32_t py = static_cast<uint32_t>(std::lrint(y * 2048.0f));
    const uint32_t pz = static_cast<uint32_t>(std::lrint(z * 1024.0f));
    *out = (px << 21) | ((py << 10) & 0x1FFFFFu) | (pz & 0x3FFu);
}

void MATH_unpackeuler(uint32_t packed, MATRIX3* out) {
    const float x = float(packed >> 21) * kUnpackXY;
    const float y = float((packed >> 10) & 0x7FFu) * kUnpackXY;
    const float z = float(packed & 0x3FFu) * kUnpackZ;
    MATH_eulertomatrix3(x, y, z, out);
}

// Expects a unit quaternion, as nothing here normalizes it. Every term is a product of two
// components, so q and -q give the same matrix.
void MATH_quattomatrix3(const QUATERNION* q, MATRIX3* out) {
    const float x = q->x, y = q->y, z = q->z, w = q->w;
    rows3(out, 1 - 2 * y * y - 2 * z * z, 2 * x * y - 2 * z * w, 2 * x * z + 2 * y * w,  //
          2 * x * y + 2 * z * w, 1 - 2 * x * x - 2 * z * z, 2 * y * z - 2 * x * w,          //
          2 * x * z - 2 * y * w, 2 * y * z + 2 * x * w, 1 - 2 * x * x - 2 * y * y);
}

// Inverse of MATH_quattomatrix3 for a rotation matrix, up to the sign of the whole quaternion. One
// component comes from a square root of the diagonal, and the others from sums or differences of
// mirrored elements divided by it.
void MATH_matrix3toquat(const MATRIX3* mat, QUATERNION* q) {
    const float* m = mat->m;
    const float t = m[0] + m[4] + m[8];
    QUATERNION r;
    if (t > 0.0f) {
        // d is twice w, and a positive trace keeps it above 1, so the divisions are well
        // conditioned. The identity has t = 3, d = 2 and gives (0, 0, 0, 1).
        const float d = std::sqrt(t + 1.0f);
        r.w = d / 2;
        r.x = (m[7] - m[5]) * 0.5f / d;
        r.y = (m[2] - m[6]) * 0.5f / d;
        r.z = (m[3] - m[1]) * 0.5f / d;
        *q = r;
        return;
    }
    // The largest diagonal element picks the component computed first. The
    // radicand is clamped at 0: a matrix that is not quite a rotation gives
    // k = 0 rather than NaN.
    const float big = m[4] > m[0] ? m[4] : m[0];
    auto root = [](float v) { return v > 0.0f ? std::sqrt(v) : 0.0f; };
    // Taking the largest diagonal element keeps the divisor away from 0. A half turn about z,
    // diagonal (-1, -1, 1), has t = -1 and lands here: d = 2, k = 0.25, z = 1 and the rest are 0.
    if (m[8] > big) {
        const float d = root(m[8] - (m[4] + m[0]) + 1.0f);
        const float k = d != 0.0f ? 0.5f / d : 0.0f;
        r.z = d / 2;
        r.w = k * (m[3] - m[1]);
        r.x = k * (m[6] + m[2]);
        r.y = k * (m[7] + m[5]);
    } else if (m[4] > m[0]) {
        const float d = root(m[4] - (m[8] + m[0]) + 1.0f);
        const float k = d != 0.0f ? 0.5f / d : 0.0f;
        r.y = d / 2;
        r.w = k * (m[2] - m[6]);
        r.z = k * (m[7] + m[5]);
        r.x = k * (m[3] + m[1]);
    } else {
        const float d = root(m[0] - (m[4] + m[8]) + 1.0f);
        const float k = d != 0.0f ? 0.5f / d : 0.0f;
        r.x = d / 2;
        r.w = k * (m[7] - m[5]);
        r.y = k * (m[3] + m[1]);
        r.z = k * (m[6] + m[2]);
    }
    *q = r;
}

void MATH_quattoeuler(const QUATERNION* q, float* x, float* y, float* z) {
    MATRIX3 m;
    // Going through the matrix gives the result the range and the cos y = 0 handling of
    // MATH_matrix3toeuler.
    MATH_quattomatrix3(q, &m);
    MATH_matrix3toeuler(&m, x, y, z);
}

void MATH_eulertoquat(float x, float y, float z, QUATERNION* q) {
    float sx, cx, sy, cy, sz, cz;
    MATH_sincos(x / 2, &sx, &cx);
    MATH_sincos(y / 2, &sy, &cy);
    MATH_sincos(z / 2, &sz, &cz);
    QUATERNION r;
    r.x = cz * cy * sx + sz * sy * cx;
    r.y = cz * sy * cx - sz * cy * sx;
    r.z = sz * cy * cx + cz * sy * sx;
    // w is negative for small angles because MATH_quattomatrix3 turns the opposite way to the
    // single-axis matrices for a positive w. Zero angles give (0, 0, 0, -1), still the identity,
    // whereas MATH_matrix3toquat returns w = +1 for it.
    r.w = sz * sy * sx - cz * cy * cx;
    *q = r;
}

// ---------------------------------------------------------------- MATRIX4

void MATH_matmul4(const MATRIX4* a, const MATRIX4* b, MATRIX4* out) {
    // Local copies instead of shared scratch: any aliasing works, from any thread.
    const MATRIX4 x = *a, y = *b;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out->m[r * 4 + c] = x.m[r * 4] * y.m[c] + x.m[r * 4 + 1] * y.m[4 + c] + x.m[r * 4 + 2] * y.m[8 + c] +
                                x.m[r * 4 + 3] * y.m[12 + c];
}

void MATH_transform4(const VECTOR3* p, const MATRIX4* m, VECTOR4* out) {
    // w = 1 makes the matrix's last row, elements 12 to 14, act as the translation.
    const VECTOR4 v = {p->x, p->y, p->z, 1.0f};
    MATH_transformvec4(&v, m, out);
}

void MATH_transformpoint(const VECTOR3* p, const MATRIX4* m, VECTOR3* out) {
    VECTOR4 r;
    MATH_transform4(p, m, &r);
    // w is dropped without dividing by it, so the result is a true point only for matrices that
    // leave w at 1, not for projections.
    out->x = r.x;
    out->y = r.y;
    out->z = r.z;
}

// Multiplies a row vector by the matrix, so in a product a x b from MATH_matmul4 the transform a
// is applied first and b second.
void MATH_transformvec4(const VECTOR4* v, const MATRIX4* mat, VECTOR4* out) {
    const VECTOR4 p = *v;
    const float* m = mat->m;
    VECTOR4 r;
    r.x = p.x * m[0] + p.y * m[4] + p.z * m[8] + p.w * m[12];
    r.y = p.x * m[1] + p.y * m[5] + p.z * m[9] + p.w * m[13];
    r.z = p.x * m[2] + p.y * m[6] + p.z * m[10] + p.w * m[14];
    r.w = p.x * m[3] + p.y * m[7] + p.z * m[11] + p.w * m[15];
    *out = r;
}

void MATH_transformvec4to3(const VECTOR4* v, const MATRIX4* m, VECTOR3* out) {
    VECTOR4 r;
    MATH_transformvec4(v, m, &r);
    out->x = r.x;
    out->y = r.y;
    out->z = r.z;
}

// Rx = (1 0 0 / 0 c s / 0 -s c): column 1 becomes c col1 - s col2, column 2
// s col1 + c col2. Ry = (c 0 -s / 0 1 0 / s 0 c): column 0 becomes c col0 +
// s col2, column 2 -s col0 + c col2. Rz as Rx on columns 0 and 1.
void MATH_rotatex4(const MATRIX4* m, float angle, MATRIX4* out) { rotateColumns4(m, angle, 1, 2, 1.0f, out); }
void MATH_rotatey4(const MATRIX4* m, float angle, MATRIX4* out) { rotateColumns4(m, angle, 0, 2, -1.0f, out); }
void MATH_rotatez4(const MATRIX4* m, float angle, MATRIX4* out) { rotateColumns4(m, angle, 0, 1, 1.0f, out); }

// Computes m x T, where T is the identity with v as its last row: each row gains v times its own
// w. With v = (5, 0, 0, 1) the identity's last row becomes (5, 0, 0, 1) and its other rows, with w
// = 0, do not change.
void MATH_translate4(const MATRIX4* m, const VECTOR4* v, MATRIX4* out) {
    MATRIX4 r;
    for (int row = 0; row < 4; ++row) {
        const float* s = &m->m[row * 4];
        const float w = s[3];
        r.m[row * 4 + 0] = s[0] + v->x * w;
        r.m[row * 4 + 1] = s[1] + v->y * w;
        r.m[row * 4 + 2] = s[2] + v->z * w;
        r.m[row * 4 + 3] = v->w * w;
    }
    *out = r;
}

void MATH_scalecolumns4(const MATRIX4* m, const VECTOR4* v, MATRIX4* out) {
    const float k[4] = {v->x, v->y, v->z, v->w};
    for (int i = 0; i < 16; ++i) out->m[i] = m->m[i] * k[i % 4];
}

// Computes m x P for a projection that sets z to a * z + b * w and w to the old z. After the
// divide by w, a point that had w = 1 has depth a + b / z.
void MATH_projectz4(const MATRIX4* m, float a, float b, MATRIX4* out) {
    MATRIX4 r = *m;
    for (int row = 0; row < 4; ++row) {
        const float z = m->m[row * 4 + 2], w = m->m[row * 4 + 3];
        r.m[row * 4 + 2] = a * z + b * w;
        r.m[row * 4 + 3] = z;
    }
    *out = r;
}

void MATH_transpose4(const MATRIX4* m, MATRIX4* out) {
    const MATRIX4 s = *m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out->m[r * 4 + c] = s.m[c * 4 + r];
}

// ---------------------------------------------------------------- arrays of points

void MATH_transformpoints(int32_t n, const VECTOR3* points, const MATRIX3* m, VECTOR3* out) {
    // The matrix and strides are settings of the XFORM layer that outlast the call. Each setter's
    // return value is kept and put back afterwards, so other users find their own settings and m
    // is not left installed.
    const MATRIX3* oldMatrix = XFORM_setmatrix(m);
    const int32_t oldIn = XFORM_setinstride(12);
    const int32_t oldOut = XFORM_setoutstride(12);
    XFORM_process(XFORM_MATRIX, n, points, out);
    XFORM_setoutstride(oldOut);
    XFORM_setinstride(oldIn);
    XFORM_setmatrix(oldMatrix);
}

void MATH_transformpointstranslate(int32_t n, const VECTOR3* points, const MATRIX3* m, const VECTOR3* t, void* out,
                                   int32_t outStride) {
    const MATRIX3* oldMatrix = XFORM_setmatrix(m);
    const VECTOR3* oldTranslation = XFORM_settranslation(t);
    const int32_t oldIn = XFORM_setinstride(12);
    // The output stride is the caller's, in bytes, so that the points can be written into larger
    // records; the input is tightly packed, 12 bytes per VECTOR3.
    const int32_t oldOut = XFORM_setoutstride(outStride);
    XFORM_process(XFORM_MATRIX | XFORM_TRANSLATE, n, points, out);
    XFORM_setoutstride(oldOut);
    XFORM_setinstride(oldIn);
    XFORM_settranslation(oldTranslation);
    XFORM_setmatrix(oldMatrix);
}

// ---------------------------------------------------------------- random numbers

void MATH_seedrandom(uint32_t seed) { RAND6_seed(&gRandom, seed); }
uint32_t MATH_random() { return RAND6_next(&gRandom); }
