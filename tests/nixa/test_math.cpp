// Vector and matrix math: angles in turns, row vectors, Euler packing,
// quaternions, the integer arctangent, fixed-point division and the random
// generator.
#include "nixa/math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "nixa/vertex.h"

namespace {

constexpr float kEps = 1e-5f;

MATRIX3 Mat3(float a0, float a1, float a2, float b0, float b1, float b2, float c0, float c1, float c2) {
    return MATRIX3{{a0, a1, a2, b0, b1, b2, c0, c1, c2}};
}
const MATRIX3 kIdentity3 = Mat3(1, 0, 0, 0, 1, 0, 0, 0, 1);

MATRIX4 Identity4() {
    MATRIX4 m = {};
    m.m[0] = m.m[5] = m.m[10] = m.m[15] = 1.0f;
    return m;
}

void ExpectMat3Near(const MATRIX3& a, const MATRIX3& b, float eps = kEps) {
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(a.m[i], b.m[i], eps) << "element " << i;
}

void ExpectMat4Near(const MATRIX4& a, const MATRIX4& b, float eps = kEps) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.m[i], b.m[i], eps) << "element " << i;
}

// Distance between two angles in turns, around the circle.
float TurnDiff(float a, float b) {
    float d = std::fabs(a - b);
    return std::fmin(d, 1.0f - d);
}

// ---------------------------------------------------------------- random numbers

TEST(MathRandom, SequenceFollowsFromTheSeed) {
    // Worked out from the six seeded words by the add-with-carry steps.
    struct Case {
        uint32_t seed;
        uint32_t first[5];
    };
    const Case cases[] = {
        {0, {0x559A51EDu, 0x274EA7F5u, 0xE827F7E0u, 0x76B65632u, 0x7F1B3FEBu}},
        {12345, {0x559B7343u, 0x27529CA2u, 0xE8328458u, 0x76CE1240u, 0x7F4AB807u}},
        {0xFFFFFFFFu, {0x559A51E7u, 0x274EA7E0u, 0xE827F7A8u, 0x76B655B4u, 0x7F1B3EEFu}},
    };
    for (const Case& c : cases) {
        MATH_seedrandom(c.seed);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(MATH_random(), c.first[i]) << "seed " << c.seed << " draw " << i;
    }
    // Reseeding starts the same sequence again.
    MATH_seedrandom(0);
    EXPECT_EQ(MATH_random(), 0x559A51EDu);
}

// ---------------------------------------------------------------- scalars

TEST(MathScalars, AnglesAreInTurns) {
    EXPECT_NEAR(MATH_sin(0.25f), 1.0f, kEps);
    EXPECT_NEAR(MATH_cos(0.5f), -1.0f, kEps);
    EXPECT_NEAR(MATH_tan(0.125f), 1.0f, kEps);
    float s = 0, c = 0;
    MATH_sincos(-0.25f, &s, &c);
    EXPECT_NEAR(s, -1.0f, kEps);
    EXPECT_NEAR(c, 0.0f, kEps);
    EXPECT_NEAR(MATH_atan2(1.0f, 0.0f), 0.25f, kEps);
    EXPECT_NEAR(MATH_atan2(0.0f, -1.0f), 0.5f, kEps);
    EXPECT_NEAR(MATH_atan2(-1.0f, -1.0f), -0.375f, kEps);
    EXPECT_EQ(MATH_sqrt(6.25f), 2.5f);
}

TEST(MathScalars, IntegerArctangentHandValues) {
    struct Case {
        int32_t a, b, expected;
    };
    const Case cases[] = {
        {0, 1, 0},       {1, 0, 256},       {1, -1, 384},    {-1, 1, -128},   {-1, -1, -384},
        {3, 3, 128},     {0, -5, 512},      {1, -2, 436},    {2, -1, 332},    {-2, -1, -332},
        {-2, 1, -180},   {1, 2, 76},        {-1, 0, -256},   {0, 0, 128},
        // Both magnitudes past 0x800000: the 64-bit quotient path.
        {0x1000000, 0x2000000, 76},         {0x2000000, 0x1000000, 180},
        // The extreme that cannot be negated in 32 bits.
        {INT32_MIN, 1, -256},               {1, INT32_MIN, 512},
    };
    for (const Case& c : cases) EXPECT_EQ(MATH_iatan2(c.a, c.b), c.expected) << c.a << ", " << c.b;
}

// Along b = 256 the table index is a itself, so every one of the 257
// entries shows exactly: round(atan(i / 256) x 1024 / 2 pi).
TEST(MathScalars, IntegerArctangentTableIsExact) {
    for (int32_t i = 0; i <= 256; ++i) {
        const int32_t expected = int32_t(std::lround(std::atan(i / 256.0) * 1024.0 / (2 * M_PI)));
        EXPECT_EQ(MATH_iatan2(i, 256), expected) << "entry " << i;
        // The mirrored octants read the same entry.
        EXPECT_EQ(MATH_iatan2(-i, 256), -expected) << "entry " << i;
        EXPECT_EQ(MATH_iatan2(256, i), 256 - expected) << "entry " << i;
    }
}

TEST(MathScalars, IntegerArctangentFollowsTheCircle) {
    // Within one unit (1/1024 turn) of the true angle all the way round.
    for (int step = 0; step < 4096; ++step) {
        const double t = step / 4096.0 * 2 * M_PI;
        for (double radius : {50.0, 3.0e6, 1.0e9}) {
            const int32_t a = int32_t(std::lround(radius * std::sin(t)));
            const int32_t b = int32_t(std::lround(radius * std::cos(t)));
            double expected = std::atan2(double(a), double(b)) * 1024.0 / (2 * M_PI);
            int32_t got = MATH_iatan2(a, b);
            double diff = std::fabs(got - expected);
            if (diff > 512) diff = 1024 - diff;  // +512 and -512 are the same direction
            EXPECT_LE(diff, 1.0) << a << ", " << b;
            EXPECT_GE(got, -512);
            EXPECT_LE(got, 512);
        }
    }
}

TEST(MathScalars, FixedPointDivision) {
    struct Case {
        int32_t a, b, fixdiv, fixdiv64;
    };
    const Case cases[] = {
        {3, 2, 0x18000, 0x18000},
        {-3, 2, -0x18000, -0x18000},
        {1, 3, 21845, 21845},
        {-7, 2, -229376, -229376},
        // (a mod b) x 65536 does not fit 32 bits here.
        {1000000, 700000, 93622, 93622},
        // A zero divisor saturates instead of trapping.
        {5, 0, INT32_MAX, INT32_MAX},
        {-5, 0, INT32_MIN, INT32_MIN},
        {0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MATH_fixdiv(c.a, c.b), c.fixdiv) << c.a << " / " << c.b;
        EXPECT_EQ(MATH_fixdiv64(c.a, c.b), c.fixdiv64) << c.a << " / " << c.b;
    }
    // INT32_MIN / -1 overflows the quotient: wraps, never traps.
    (void)MATH_fixdiv(INT32_MIN, -1);
    (void)MATH_fixdiv64(INT32_MIN, -1);
}

// ---------------------------------------------------------------- vectors

TEST(MathVectors, NormalizeAndItsZeroVector) {
    VECTOR3 v = {3, 0, 4};
    MATH_normalize(&v, &v);  // in place
    EXPECT_NEAR(v.x, 0.6f, kEps);
    EXPECT_NEAR(v.z, 0.8f, kEps);
    VECTOR3 s;
    const VECTOR3 w = {0, -2, 0};
    MATH_normalizescale(&w, 5.0f, &s);
    EXPECT_NEAR(s.y, -5.0f, kEps);

    // A zero vector has no direction: zero comes out, never NaN.
    const VECTOR3 zero = {0, 0, 0};
    VECTOR3 out = {9, 9, 9};
    MATH_normalize(&zero, &out);
    EXPECT_EQ(out.x, 0.0f);
    EXPECT_EQ(out.y, 0.0f);
    EXPECT_EQ(out.z, 0.0f);
    MATH_normalizescale(&zero, 3.0f, &out);
    EXPECT_FALSE(std::isnan(out.x) || std::isnan(out.y) || std::isnan(out.z));
    // Parallel vectors have a zero cross product.
    const VECTOR3 a = {1, 2, 3}, b = {2, 4, 6};
    MATH_crossnormal(&a, &b, &out);
    EXPECT_FALSE(std::isnan(out.x) || std::isnan(out.y) || std::isnan(out.z));
    VECTOR4 z4 = {0, 0, 0, 2}, o4;
    MATH_normalize4(&z4, &o4);
    EXPECT_EQ(o4.x, 0.0f);
    EXPECT_EQ(o4.w, 2.0f);
}

TEST(MathVectors, CrossDotLengthDistanceAngle) {
    const VECTOR3 x = {1, 0, 0}, y = {0, 1, 0};
    VECTOR3 c;
    MATH_cross(&x, &y, &c);
    EXPECT_EQ(c.x, 0.0f);
    EXPECT_EQ(c.y, 0.0f);
    EXPECT_EQ(c.z, 1.0f);
    const VECTOR3 big = {0, 0, 7};
    VECTOR3 cn = big;
    MATH_crossnormal(&big, &x, &cn);  // output aliases an input
    EXPECT_NEAR(cn.y, 1.0f, kEps);
    const VECTOR3 p = {1, 2, 2}, q = {4, 6, 2};
    EXPECT_EQ(MATH_dot(&p, &q), 20.0f);
    EXPECT_EQ(MATH_length(&p), 3.0f);
    EXPECT_EQ(MATH_distance(&p, &q), 5.0f);
    EXPECT_NEAR(MATH_angle(&x, &y), 0.25f, kEps);
    EXPECT_NEAR(MATH_angle(&p, &p), 0.0f, 1e-3f);  // rounding may push the cosine past 1
    const VECTOR3 v = {0.3f, 0.7f, 0.1f};
    EXPECT_FALSE(std::isnan(MATH_angle(&v, &v)));
    const VECTOR3 nx = {-2, 0, 0};
    EXPECT_NEAR(MATH_angle(&x, &nx), 0.5f, kEps);
}

TEST(MathVectors, Arrays) {
    const VECTOR3 in[2] = {{1, 2, 3}, {-1, 0, 5}};
    const VECTOR3 d = {1, 1, 1};
    VECTOR3 out[2];
    float dots[2];
    MATH_addarray(2, in, &d, out);
    EXPECT_EQ(out[1].x, 0.0f);
    EXPECT_EQ(out[1].z, 6.0f);
    MATH_subarray(2, in, &d, out);
    EXPECT_EQ(out[0].y, 1.0f);
    MATH_scalearray(2, in, -2.0f, out);
    EXPECT_EQ(out[1].z, -10.0f);
    MATH_dotarray(2, in, &d, dots);
    EXPECT_EQ(dots[0], 6.0f);
    EXPECT_EQ(dots[1], 4.0f);
}

TEST(MathVectors, HomogeneousArraysBringVToEachW) {
    // v.w = 2, vectors[i].w = 1: v.xyz / 2 is added.
    const VECTOR4 v = {2, 4, 6, 2};
    const VECTOR4 in[5] = {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 2}, {0, 0, 0, 4}, {1, 1, 1, 1}};
    VECTOR4 out[5];
    MATH_addarray4(5, in, &v, out);
    const float expected[5][4] = {{2, 3, 4, 1}, {2, 3, 4, 1}, {3, 5, 7, 2}, {4, 8, 12, 4}, {2, 3, 4, 1}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(out[i].x, expected[i][0]) << i;
        EXPECT_EQ(out[i].y, expected[i][1]) << i;
        EXPECT_EQ(out[i].z, expected[i][2]) << i;
        EXPECT_EQ(out[i].w, expected[i][3]) << i;
    }
    MATH_subarray4(5, in, &v, out);
    EXPECT_EQ(out[0].x, 0.0f);
    EXPECT_EQ(out[2].z, -5.0f);
    EXPECT_EQ(out[3].y, -8.0f);
    MATH_scalearray4(1, in + 3, 3.0f, out);
    EXPECT_EQ(out[0].w, 4.0f);
}

TEST(MathVectors, HomogeneousMeasures) {
    // (2, 0, 0, 2) is the point (1, 0, 0); (0, 3, 0, 3) is (0, 1, 0).
    const VECTOR4 a = {2, 0, 0, 2}, b = {0, 3, 0, 3};
    EXPECT_NEAR(MATH_length4(&a), 1.0f, kEps);
    EXPECT_NEAR(MATH_distance4(&a, &b), std::sqrt(2.0f), kEps);
    EXPECT_NEAR(MATH_dot4(&a, &a), 1.0f, kEps);
    EXPECT_NEAR(MATH_angle4(&a, &b), 0.25f, kEps);
    VECTOR4 n;
    const VECTOR4 c = {0, 0, 8, 2};
    MATH_normalize4(&c, &n);  // the point (0, 0, 4) becomes (0, 0, 1)
    EXPECT_NEAR(n.z / n.w, 1.0f, kEps);
    EXPECT_EQ(n.w, 2.0f);
    VECTOR4 x;
    MATH_cross4(&a, &b, &x);
    EXPECT_EQ(x.z, 6.0f);
    EXPECT_EQ(x.w, 6.0f);
    MATH_crossnormal4(&a, &b, &x);
    EXPECT_NEAR(x.z / x.w, 1.0f, kEps);
    MATH_normalizescale4(&c, 3.0f, &n);
    EXPECT_NEAR(n.z / n.w, 3.0f, kEps);
}

// ---------------------------------------------------------------- 3 x 3 matrices

TEST(MathMatrix3, SingleAxisRotationsTurnRowVectors) {
    // For positive angles x x Rz turns towards y, y x Rx towards z, z x Ry towards x.
    MATRIX3 r;
    MATH_makerotz3(&r, 0.25f);
    ExpectMat3Near(r, Mat3(0, 1, 0, -1, 0, 0, 0, 0, 1));
    MATH_makerotx3(&r, 0.25f);
    ExpectMat3Near(r, Mat3(1, 0, 0, 0, 0, 1, 0, -1, 0));
    MATH_makeroty3(&r, 0.25f);
    ExpectMat3Near(r, Mat3(0, 0, -1, 0, 1, 0, 1, 0, 0));
}

TEST(MathMatrix3, ProductTransposeAndScale) {
    const MATRIX3 a = Mat3(1, 2, 3, 4, 5, 6, 7, 8, 9);
    const MATRIX3 b = Mat3(0, 1, 0, 0, 0, 1, 1, 0, 0);
    const MATRIX3 ab = Mat3(3, 1, 2, 6, 4, 5, 9, 7, 8);
    MATRIX3 out;
    MATH_matmul3(&a, &b, &out);
    ExpectMat3Near(out, ab, 0);
    MATRIX3 x = a;
    MATH_matmul3(&x, &b, &x);  // out is a
    ExpectMat3Near(x, ab, 0);
    x = b;
    MATH_matmul3(&a, &x, &x);  // out is b
    ExpectMat3Near(x, ab, 0);
    x = a;
    MATH_transpose3(&x, &x);
    ExpectMat3Near(x, Mat3(1, 4, 7, 2, 5, 8, 3, 6, 9), 0);
    const VECTOR3 s = {2, 0, -1};
    MATH_scalematrix3(&a, &s, &out);
    ExpectMat3Near(out, Mat3(2, 4, 6, 0, 0, 0, -7, -8, -9), 0);
}

TEST(MathMatrix3, RotateComesBeforeTheMatrix) {
    // Rx(1/4) x m: row 0 kept, row 1 becomes row 2, row 2 becomes -row 1.
    const MATRIX3 m = Mat3(1, 2, 3, 4, 5, 6, 7, 8, 9);
    MATRIX3 out = m;
    MATH_rotatex3(&out, 0.25f, &out);
    ExpectMat3Near(out, Mat3(1, 2, 3, 7, 8, 9, -4, -5, -6));
    MATH_rotatez3(&m, 0.25f, &out);
    ExpectMat3Near(out, Mat3(4, 5, 6, -1, -2, -3, 7, 8, 9));
    MATH_rotatey3(&m, 0.25f, &out);
    ExpectMat3Near(out, Mat3(-7, -8, -9, 4, 5, 6, 1, 2, 3));
}

TEST(MathMatrix3, AxisRotation) {
    MATRIX3 r;
    const VECTOR3 zero = {0, 0, 0};
    MATH_makerotaxis3(&zero, 0.0f, &r);  // angle 0: identity even without an axis
    ExpectMat3Near(r, kIdentity3, 0);
    // The same sense as the single-axis rotations, for any axis length.
    const VECTOR3 axes[3] = {{5, 0, 0}, {0, 0.5f, 0}, {0, 0, 2}};
    void (*single[3])(MATRIX3*, float) = {MATH_makerotx3, MATH_makeroty3, MATH_makerotz3};
    for (int i = 0; i < 3; ++i) {
        MATRIX3 expected;
        single[i](&expected, 0.1f);
        MATH_makerotaxis3(&axes[i], 0.1f, &r);
        ExpectMat3Near(r, expected);
    }
    // About (1, 1, 1) a third of a turn cycles the axes: x -> y -> z.
    const VECTOR3 diag = {1, 1, 1};
    MATH_makerotaxis3(&diag, 1.0f / 3.0f, &r);
    ExpectMat3Near(r, Mat3(0, 1, 0, 0, 0, 1, 1, 0, 0));
}

TEST(MathMatrix3, EulerAngles) {
    MATRIX3 m;
    // Rz(z) x Ry(y) x Rx(x): a quarter turn about z, then x.
    MATH_eulertomatrix3(0.25f, 0.0f, 0.25f, &m);
    ExpectMat3Near(m, Mat3(0, 0, 1, -1, 0, 0, 0, -1, 0));

    float x = -1, y = -1, z = -1;
    MATH_matrix3toeuler(&kIdentity3, &x, &y, &z);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
    EXPECT_EQ(z, 0.0f);

    const float angles[][3] = {{0.25f, 0.1f, 0.75f}, {0.9f, 0.2f, 0.05f}, {0.5f, 0.8f, 0.3f}, {0.01f, 0.99f, 0.6f}};
    for (const auto& a : angles) {
        MATH_eulertomatrix3(a[0], a[1], a[2], &m);
        MATH_matrix3toeuler(&m, &x, &y, &z);
        EXPECT_NEAR(TurnDiff(x, a[0]), 0, 1e-4f) << a[0];
        EXPECT_NEAR(TurnDiff(y, a[1]), 0, 1e-4f) << a[1];
        EXPECT_NEAR(TurnDiff(z, a[2]), 0, 1e-4f) << a[2];
        for (float v : {x, y, z}) {
            EXPECT_GE(v, 0.0f);
            EXPECT_LT(v, 1.0f);
        }
    }

    // Gimbal lock (y a quarter turn): the angles found rebuild the same matrix.
    MATH_eulertomatrix3(0.1f, 0.25f, 0.3f, &m);
    MATH_matrix3toeuler(&m, &x, &y, &z);
    MATRIX3 back;
    MATH_eulertomatrix3(x, y, z, &back);
    ExpectMat3Near(back, m, 1e-3f);

    // m6 a hair past -1 (rounding in a product of rotations): no NaN.
    MATRIX3 over = Mat3(0, 0, 1, 0, 1, 0, -1.0000001f, 0, 0);
    MATH_matrix3toeuler(&over, &x, &y, &z);
    EXPECT_FALSE(std::isnan(x) || std::isnan(y) || std::isnan(z));
    EXPECT_NEAR(y, 0.75f, 1e-4f);  // sin y = m6 = -1
}

TEST(MathMatrix3, PackedEuler) {
    MATRIX3 m;
    MATH_eulertomatrix3(0.5f, 0.125f, 0.5f, &m);
    uint32_t packed = 0;
    MATH_packeuler(&m, &packed);
    EXPECT_EQ(packed, (1024u << 21) | (256u << 10) | 512u);

    // Unpacking: x and y in 2048ths, z in 1024ths, each scaled just under.
    MATRIX3 u;
    MATH_unpackeuler(packed, &u);
    ExpectMat3Near(u, m, 2e-3f);
    // The largest packed angles stay below a whole turn.
    MATH_unpackeuler(0xFFFFFFFFu, &u);
    float x, y, z;
    MATH_matrix3toeuler(&u, &x, &y, &z);
    EXPECT_NEAR(x, 2047.0f / 2048, 1e-3f);
    EXPECT_NEAR(z, 1023.0f / 1024, 1e-3f);

    // Angles close to a whole turn wrap to 0 in the word.
    MATH_eulertomatrix3(0.9999f, 0.0f, 0.9999f, &m);
    MATH_packeuler(&m, &packed);
    EXPECT_EQ(packed, 0u);

    // A round trip stays within the packing step.
    const float angles[][3] = {{0.3f, 0.2f, 0.7f}, {0.77f, 0.9f, 0.1f}};
    for (const auto& a : angles) {
        MATH_eulertomatrix3(a[0], a[1], a[2], &m);
        MATH_packeuler(&m, &packed);
        MATH_unpackeuler(packed, &u);
        ExpectMat3Near(u, m, 0.01f);
    }
}

TEST(MathMatrix3, Quaternions) {
    // A quarter turn about z.
    const float h = std::sqrt(0.5f);
    const QUATERNION qz = {0, 0, h, h};
    MATRIX3 m;
    MATH_quattomatrix3(&qz, &m);
    ExpectMat3Near(m, Mat3(0, -1, 0, 1, 0, 0, 0, 0, 1));

    // Each branch of the inverse: positive trace, then the largest diagonal.
    struct Case {
        MATRIX3 m;
        QUATERNION q;
    };
    const Case cases[] = {
        {kIdentity3, {0, 0, 0, 1}},
        {Mat3(-1, 0, 0, 0, -1, 0, 0, 0, 1), {0, 0, 1, 0}},
        {Mat3(-1, 0, 0, 0, 1, 0, 0, 0, -1), {0, 1, 0, 0}},
        {Mat3(1, 0, 0, 0, -1, 0, 0, 0, -1), {1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        QUATERNION q;
        MATH_matrix3toquat(&c.m, &q);
        EXPECT_NEAR(q.x, c.q.x, kEps);
        EXPECT_NEAR(q.y, c.q.y, kEps);
        EXPECT_NEAR(q.z, c.q.z, kEps);
        EXPECT_NEAR(q.w, c.q.w, kEps);
    }

    // Round trips, through every branch: q and -q are the same rotation.
    const float angles[][3] = {{0.1f, 0.2f, 0.3f}, {0.45f, 0.05f, 0.5f}, {0.5f, 0.3f, 0.1f}, {0.0f, 0.5f, 0.25f}};
    for (const auto& a : angles) {
        QUATERNION q;
        MATH_eulertoquat(a[0], a[1], a[2], &q);
        MATRIX3 fromQuat, fromEuler;
        MATH_quattomatrix3(&q, &fromQuat);
        MATH_eulertomatrix3(a[0], a[1], a[2], &fromEuler);
        ExpectMat3Near(fromQuat, fromEuler);

        QUATERNION back;
        MATH_matrix3toquat(&fromQuat, &back);
        const float sign = (back.x * q.x + back.y * q.y + back.z * q.z + back.w * q.w) < 0 ? -1.0f : 1.0f;
        EXPECT_NEAR(back.x * sign, q.x, 1e-4f);
        EXPECT_NEAR(back.y * sign, q.y, 1e-4f);
        EXPECT_NEAR(back.z * sign, q.z, 1e-4f);
        EXPECT_NEAR(back.w * sign, q.w, 1e-4f);

        float x, y, z;
        MATH_quattoeuler(&q, &x, &y, &z);
        MATRIX3 rebuilt;
        MATH_eulertomatrix3(x, y, z, &rebuilt);
        ExpectMat3Near(rebuilt, fromEuler, 1e-4f);
    }
    // The identity rotation comes out with w = -1.
    QUATERNION q;
    MATH_eulertoquat(0, 0, 0, &q);
    EXPECT_EQ(q.w, -1.0f);
}

// ---------------------------------------------------------------- 4 x 4 matrices

TEST(MathMatrix4, ProductAndTransforms) {
    MATRIX4 a = {{1, 2, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1}};
    MATRIX4 b = {{0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1}};
    const MATRIX4 ab = {{-2, 1, 0, 0, -1, 0, 0, 0, 0, 0, 2, 0, -6, 5, 14, 1}};
    MATRIX4 out;
    MATH_matmul4(&a, &b, &out);
    ExpectMat4Near(out, ab, 0);
    MATRIX4 x = a;
    MATH_matmul4(&x, &b, &x);
    ExpectMat4Near(x, ab, 0);
    x = b;
    MATH_matmul4(&a, &x, &x);
    ExpectMat4Near(x, ab, 0);

    // The translation sits in the last row.
    const VECTOR3 p = {1, 1, 1};
    VECTOR4 h;
    MATH_transform4(&p, &a, &h);
    EXPECT_EQ(h.x, 6.0f);
    EXPECT_EQ(h.y, 9.0f);
    EXPECT_EQ(h.z, 8.0f);
    EXPECT_EQ(h.w, 1.0f);
    VECTOR3 t;
    MATH_transformpoint(&p, &a, &t);
    EXPECT_EQ(t.y, 9.0f);
    const VECTOR4 dir = {1, 1, 1, 0};  // w = 0: no translation
    MATH_transformvec4(&dir, &a, &h);
    EXPECT_EQ(h.x, 1.0f);
    EXPECT_EQ(h.y, 3.0f);
    EXPECT_EQ(h.w, 0.0f);
    MATH_transformvec4to3(&dir, &a, &t);
    EXPECT_EQ(t.z, 1.0f);
    MATH_transpose4(&a, &out);
    EXPECT_EQ(out.m[3], 5.0f);
    EXPECT_EQ(out.m[4], 2.0f);
}

TEST(MathMatrix4, RotateTranslateScaleProject) {
    // m x Rz(1/4): the translation row turns as well.
    MATRIX4 m = Identity4();
    m.m[12] = 1;
    MATRIX4 out;
    MATH_rotatez4(&m, 0.25f, &out);
    const MATRIX4 rz = {{0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 1}};
    ExpectMat4Near(out, rz);
    MATH_rotatex4(&m, 0.25f, &out);
    EXPECT_NEAR(out.m[6], 1.0f, kEps);   // y turns towards z
    EXPECT_NEAR(out.m[12], 1.0f, kEps);  // x untouched
    m.m[12] = 0;
    m.m[14] = 1;
    MATH_rotatey4(&m, 0.25f, &m);  // in place; z turns towards x
    EXPECT_NEAR(m.m[12], 1.0f, kEps);
    EXPECT_NEAR(m.m[14], 0.0f, kEps);

    // Translate: every row (x, y, z, w) becomes (x + vx w, y + vy w, z + vz w, vw w).
    const MATRIX4 r = {{1, 0, 0, 0, 0, 1, 0, 2, 0, 0, 1, 0, 3, 4, 5, 1}};
    const VECTOR4 v = {10, 20, 30, 2};
    MATH_translate4(&r, &v, &out);
    const MATRIX4 translated = {{1, 0, 0, 0, 20, 41, 60, 4, 0, 0, 1, 0, 13, 24, 35, 2}};
    ExpectMat4Near(out, translated, 0);
    MATH_scalecolumns4(&r, &v, &out);
    EXPECT_EQ(out.m[7], 4.0f);
    EXPECT_EQ(out.m[13], 80.0f);
    // Project: (x, y, z, w) becomes (x, y, a z + b w, z).
    MATH_projectz4(&r, 2.0f, -1.0f, &out);
    EXPECT_EQ(out.m[14], 9.0f);
    EXPECT_EQ(out.m[15], 5.0f);
    EXPECT_EQ(out.m[6], -2.0f);
    EXPECT_EQ(out.m[7], 0.0f);
}

// ---------------------------------------------------------------- point arrays

TEST(MathPoints, TransformPointsWritesTwelveBytesEach) {
    const MATRIX3 m = Mat3(0, 1, 0, -1, 0, 0, 0, 0, 2);
    std::vector<VECTOR3> in = {{1, 0, 0}, {0, 1, 0}, {1, 2, 3}};
    // Packed output with a guard after it.
    std::vector<float> out(3 * 3 + 1, -7.0f);
    MATH_transformpoints(3, in.data(), &m, reinterpret_cast<VECTOR3*>(out.data()));
    const float expected[9] = {0, 1, 0, -1, 0, 0, -2, 1, 6};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(out[i], expected[i]) << i;
    EXPECT_EQ(out[9], -7.0f);
    // In place.
    MATH_transformpoints(3, in.data(), &m, in.data());
    EXPECT_EQ(in[2].x, -2.0f);
    EXPECT_EQ(in[2].z, 6.0f);
}

TEST(MathPoints, TranslateWithOutputStrideAndRestoredPipeline) {
    const MATRIX3 m = Mat3(2, 0, 0, 0, 2, 0, 0, 0, 2);
    const VECTOR3 t = {1, 2, 3};
    const VECTOR3 in[2] = {{1, 1, 1}, {0, 0, -1}};
    float out[8];
    for (float& f : out) f = -9.0f;
    const MATRIX3 previous = kIdentity3;
    XFORM_setmatrix(&previous);
    MATH_transformpointstranslate(2, in, &m, &t, out, 16);
    const float expected[8] = {3, 4, 5, -9, 1, 2, 1, -9};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], expected[i]) << i;
    // The pipeline's own settings come back.
    EXPECT_EQ(XFORM_setmatrix(nullptr), &previous);
    EXPECT_EQ(XFORM_settranslation(nullptr), nullptr);
    EXPECT_EQ(XFORM_setoutstride(0), 0);
    // The other name for the same operation.
    MATH_transformpointsnormals(1, in, &m, &t, out, 12);
    EXPECT_EQ(out[2], 5.0f);
}

}  // namespace
