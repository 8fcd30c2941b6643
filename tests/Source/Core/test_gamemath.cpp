// The game's small math helpers over the platform math types.
#include "Source/Core/GameMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Tolerance for results that go through roots or trigonometry; values that are exact in float are
// compared with EXPECT_EQ.
constexpr float kEps = 1e-5f;

// Builds NaNs with a chosen payload, which a literal cannot express. memcpy avoids the aliasing
// trouble of a pointer cast.
float FromBits(uint32_t bits) {
    float f;
    memcpy(&f, &bits, sizeof f);
    return f;
}

void ExpectMat3Near(const MATRIX3& a, const MATRIX3& b, float eps = kEps) {
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(a.m[i], b.m[i], eps) << "element " << i;
}

TEST(GameMath, Axes) {
    EXPECT_EQ(UpAxis.y, 1.0f);
    EXPECT_EQ(UpAxis.x + UpAxis.z + UpAxis.w, 0.0f);
    EXPECT_EQ(ForwardAxis.z, 1.0f);
    EXPECT_EQ(ForwardAxis.x + ForwardAxis.y + ForwardAxis.w, 0.0f);
}

TEST(GameMath, VectorMeasures) {
    const VECTOR3 a = {1, 2, 3}, b = {4, 6, 3};
    // The differences are 3, 4 and 0, so 9 + 16 = 25 and the distance is 5.
    EXPECT_EQ(VecDistanceSquared(&a, &b), 25.0f);
    EXPECT_EQ(VecLengthSquared(&a), 14.0f);
    EXPECT_EQ(VecDistance(&a, &b), 5.0f);

    VECTOR3 v = {0, 3, 4};
    // The return value is the length before scaling, so a caller gets both length and direction
    // from one call.
    EXPECT_EQ(VecNormalize(&v), 5.0f);
    EXPECT_NEAR(v.y, 0.6f, kEps);
    EXPECT_NEAR(v.z, 0.8f, kEps);
    // A zero vector stays as it is and gives 0.
    VECTOR3 zero = {0, 0, 0};
    EXPECT_EQ(VecNormalize(&zero), 0.0f);
    EXPECT_EQ(zero.x, 0.0f);
    EXPECT_FALSE(std::isnan(zero.y) || std::isnan(zero.z));

    const VECTOR4 p = {1, 2, 3, 4}, q = {0.5f, 0.5f, 0.5f, 0.5f};
    VECTOR4 out;
    Vec4Add(&p, &q, &out);
    EXPECT_EQ(out.w, 4.5f);
    // The returned pointer is the first operand, not out, so a chained call would go on with p.
    EXPECT_EQ(Vec4Sub(&p, &q, &out), &p);
    EXPECT_EQ(out.x, 0.5f);
    EXPECT_EQ(out.w, 3.5f);
    Vec4Scale(&p, -2, &out);
    EXPECT_EQ(out.y, -4.0f);
    EXPECT_EQ(out.w, -8.0f);
}

// Angles are counted in turns and wrapped into 0 up to but not including 1: -3.5 becomes 0.5, and
// a whole turn becomes 0.
TEST(GameMath, WrapUnitFloat) {
    struct Case {
        float in, out;
    };
    const Case cases[] = {
        {2.25f, 0.25f}, {-0.25f, 0.75f}, {0.5f, 0.5f}, {-3.5f, 0.5f}, {1.0f, 0.0f}, {0.0f, 0.0f},
        {FromBits(0xFFC00000u), 0.0f}, {FromBits(0x7FC00000u), 0.0f},
        // Other NaNs and the infinities have no angle either.
        {FromBits(0x7FC12345u), 0.0f}, {std::numeric_limits<float>::infinity(), 0.0f},
    };
    for (const Case& c : cases) EXPECT_EQ(WrapUnitFloat(c.in), c.out) << c.in;
    // A tiny negative angle would round to a whole turn: it stays below 1.
    const float tiny = WrapUnitFloat(-1e-9f);
    // In float, 1 - 1e-9 rounds to exactly 1, so simply adding a turn would break the upper bound.
    EXPECT_GE(tiny, 0.0f);
    EXPECT_LT(tiny, 1.0f);
}

TEST(GameMath, PlaneHeight) {
    const VECTOR3 up = {0, 1, 0}, point = {3, 5, -2}, query = {100, -7, 50};
    // The query's own height of -7 plays no part; a level plane through y = 5 gives 5 at any x and
    // z.
    EXPECT_EQ(PlaneHeightAtXZ(&up, &point, &query), 5.0f);
    // The plane x + y = 0 through the origin: y = -x.
    const VECTOR3 tilted = {0.70710677f, 0.70710677f, 0}, origin = {0, 0, 0}, at = {2, 0, 9};
    EXPECT_NEAR(PlaneHeightAtXZ(&tilted, &origin, &at), -2.0f, kEps);
}

// Angles are in turns, so 0.25 is a right angle.
TEST(GameMath, MatrixRotateXYZAppliesXThenYThenZ) {
    const MATRIX3 identity = {{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    MATRIX3 out;
    // Rx(1/4) x Ry(1/4).
    MatrixRotateXYZ(&identity, 0.25f, 0.25f, 0.0f, &out);
    ExpectMat3Near(out, MATRIX3{{0, 0, -1, 1, 0, 0, 0, -1, 0}});
    // The matrix comes first; out may be the matrix.
    MATRIX3 m = {{0, 1, 0, 1, 0, 0, 0, 0, 1}};
    // The input swaps x and y, which makes the order visible: the reverse product would be {1, 0,
    // 0, 0, -1, 0, 0, 0, 1}. Passing m twice also checks that no element is overwritten before it
    // has been read.
    MatrixRotateXYZ(&m, 0.0f, 0.0f, 0.25f, &m);
    ExpectMat3Near(m, MATRIX3{{-1, 0, 0, 0, 1, 0, 0, 0, 1}});
}

TEST(GameMath, PerpendicularAndQuaternionFromTwoVectors) {
    VECTOR3 out;
    const VECTOR3 nearlyVertical = {0.001f, 5, 0};
    Vec2PerpendicularXZ(&nearlyVertical, &out);
    // An x of 0.001 against y = 5 is treated as zero, so the answer is exactly (1, 0, 0) and not
    // slightly tilted.
    EXPECT_EQ(out.x, 1.0f);
    EXPECT_EQ(out.y, 0.0f);
    const VECTOR3 v = {3, 4, 7};
    Vec2PerpendicularXZ(&v, &out);
    // The result is (y, -x) divided by its length: (4, -3) / 5. The z of 7 is ignored.
    EXPECT_NEAR(out.x, 0.8f, kEps);
    EXPECT_NEAR(out.y, -0.6f, kEps);
    EXPECT_EQ(out.z, 0.0f);

    QUATERNION q;
    const VECTOR3 x = {1, 0, 0}, y = {0, 1, 0}, minusX = {-1, 0, 0};
    QuatFromTwoVectors(&x, &x, &q);
    EXPECT_NEAR(q.x, 0, kEps);
    EXPECT_NEAR(q.y, 0, kEps);
    EXPECT_NEAR(q.z, 0, kEps);
    EXPECT_NEAR(q.w, 1, kEps);
    QuatFromTwoVectors(&x, &y, &q);  // a quarter turn about z
    // A quaternion holds the half angle, and the sine and cosine of 45 degrees are both 0.7071.
    EXPECT_NEAR(q.z, 0.70710677f, kEps);
    EXPECT_NEAR(q.w, 0.70710677f, kEps);
    // Opposite: half a turn about the perpendicular, w = 0.
    QuatFromTwoVectors(&x, &minusX, &q);
    // Opposite vectors have a zero cross product and so no axis of their own; (y, -x) of (1, 0, 0)
    // supplies (0, -1, 0).
    EXPECT_NEAR(q.x, 0, kEps);
    EXPECT_NEAR(q.y, -1, kEps);
    EXPECT_EQ(q.w, 0.0f);
}

TEST(GameMath, Orthonormalize) {
    // A rotation whose rows have drifted a little.
    MATRIX3 m;
    MATH_eulertomatrix3(0.1f, 0.2f, 0.3f, &m);
    const MATRIX3 clean = m;
    // One element in each row is disturbed, so all three rows need correcting.
    m.m[0] += 0.01f;
    m.m[4] -= 0.008f;
    m.m[7] += 0.005f;
    Mat3Orthonormalize(&m);
    MATRIX3 t, product;
    MATH_transpose3(&m, &t);
    MATH_matmul3(&m, &t, &product);
    // A matrix times its transpose has the rows' squared lengths on the diagonal and their dot
    // products elsewhere, so identity means unit rows at right angles.
    ExpectMat3Near(product, MATRIX3{{1, 0, 0, 0, 1, 0, 0, 0, 1}}, 2e-6f);
    // The first check alone would accept any rotation; this one requires the result to stay close
    // to the starting one.
    ExpectMat3Near(m, clean, 0.02f);
    // An orthonormal matrix stays where it is.
    MATRIX3 r = clean;
    Mat3Orthonormalize(&r);
    ExpectMat3Near(r, clean, 2e-6f);
}

TEST(GameMath, PowersOfTwoAndByteSwap) {
    struct Case {
        uint32_t n;
        bool power;
    };
    // By this helper's rule 0 counts as a power of two and 0x80000000 does not, so a caller that
    // cares about either must test for it separately.
    const Case cases[] = {{0, true},  {1, true},     {2, true},           {6, false},
                          {64, true}, {0x40000000u, true}, {0x80000000u, false}, {0xFFFFFFFFu, false}};
    for (const Case& c : cases) EXPECT_EQ(IsPowerOfTwo(c.n), c.power) << c.n;

    unsigned char bytes[5] = {1, 2, 3, 4, 5};
    ByteSwap32(bytes + 1);  // any alignment
    // Bytes 2, 3, 4, 5 become 5, 4, 3, 2, while the neighbour at index 0 stays untouched.
    EXPECT_EQ(bytes[1], 5);
    EXPECT_EQ(bytes[4], 2);
    EXPECT_EQ(bytes[0], 1);
    NullHook();
}

TEST(GameMath, PointInOrientedBox) {
    // A box of half extents (2, 1, 1) turned a quarter about y: long along z.
    MATRIX3 orientation;
    MATH_makeroty3(&orientation, 0.25f);
    const VECTOR3 centre = {10, 0, 10}, half = {2, 1, 1};
    const VECTOR3 alongZ = {10, 0, 11.5f}, alongX = {11.5f, 0, 10}, inside = {10.5f, 0.5f, 9};
    // Both points lie 1.5 from the centre. After the turn the half extent along z is 2, which
    // holds the first, and along x it is 1, which leaves the second outside.
    EXPECT_TRUE(PointInOrientedBox(&alongZ, &centre, &orientation, &half));
    EXPECT_FALSE(PointInOrientedBox(&alongX, &centre, &orientation, &half));
    EXPECT_TRUE(PointInOrientedBox(&inside, &centre, &orientation, &half));
}

TEST(GameMath, PointInPolygon) {
    // Corners are flat coordinate pairs, and the last argument counts corners, not floats.
    const float square[8] = {0, 0, 4, 0, 4, 4, 0, 4};
    EXPECT_TRUE(PointInPolygon2D(1, 1, square, 4));
    EXPECT_FALSE(PointInPolygon2D(5, 1, square, 4));
    EXPECT_FALSE(PointInPolygon2D(-1, 2, square, 4));
    EXPECT_TRUE(PointInPolygon2D(4, 4, square, 4));  // a vertex counts
    // A single corner encloses nothing, so the answer is false even on the corner itself.
    EXPECT_FALSE(PointInPolygon2D(0, 0, square, 1));
    // A concave L shape: the notch is outside.
    const float l[12] = {0, 0, 4, 0, 4, 1, 1, 1, 1, 4, 0, 4};
    EXPECT_TRUE(PointInPolygon2D(0.5f, 3, l, 6));
    EXPECT_FALSE(PointInPolygon2D(3, 3, l, 6));
}

TEST(GameMath, SegmentsAndLines) {
    const float a[4] = {0, 0, 2, 2};
    const float crossing[4] = {0, 2, 2, 0};
    const float parallel[4] = {1, 0, 3, 2};
    const float short_[4] = {0, 2, 0.5f, 1.5f};   // stops before a's line
    const float touching[4] = {1, 1, 2, 0};       // ends on a
    EXPECT_TRUE(Segments2DIntersect(a, crossing));
    EXPECT_FALSE(Segments2DIntersect(a, parallel));
    EXPECT_FALSE(Segments2DIntersect(a, short_));
    // The test is strict: an end that merely lies on the other segment is not a crossing.
    EXPECT_FALSE(Segments2DIntersect(a, touching));

    // Heights are dropped. Seen from above, sa and sb cross at (1, 1), although sa is at height 0
    // there and sb at 4.5.
    const VECTOR3 sa[2] = {{0, 5, 0}, {2, -5, 2}}, sb[2] = {{0, 0, 2}, {2, 9, 0}}, sc[2] = {{3, 0, 0}, {5, 0, 2}};
    EXPECT_TRUE(Segments2DIntersectXZ(sa, sb));
    EXPECT_FALSE(Segments2DIntersectXZ(sa, sc));

    const VECTOR3 point = {3, 99, 4}, dirX = {5, 0, 0}, origin = {0, 0, 0}, none = {0, 0, 0};
    // The direction has length 5, so it need not be a unit vector, and the point's height of 99 is
    // ignored.
    EXPECT_NEAR(DistancePointToLine2D(&point, &dirX, &origin), 4.0f, kEps);
    EXPECT_NEAR(DistancePointToLine2D(&point, &none, &origin), 5.0f, kEps);  // no direction: the origin

    QUATERNION q = {0, 0, 0.70710677f, 0.70710677f};
    MATRIX3 m;
    QuatToMatrix(&q, &m);
    // This is the transpose of the quarter turn about z that MatrixRotateXYZ multiplies in above,
    // so the two must not be mixed without care.
    ExpectMat3Near(m, MATRIX3{{0, -1, 0, 1, 0, 0, 0, 0, 1}});
}

}  // namespace
