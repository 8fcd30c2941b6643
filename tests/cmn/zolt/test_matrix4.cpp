// Matrix4 against hand-worked values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "cmn/zolt/Device.h"
#include "cmn/zolt/Matrix4.h"

using ZOLT::Matrix4;

namespace {

// Zero is passed in its place where values are merely copied or come out exact in float.
constexpr float kTolMatrix4 = 1e-5f;

// Fills the matrix row by row, so elements 12 to 14 hold the translation. The loop does not check
// the length: the list must hold exactly 16 values.
Matrix4 Rows(std::initializer_list<float> values) {
    Matrix4 m;
    int i = 0;
    for (float v : values) m.m[i++] = v;
    return m;
}

Matrix4 Identity() {
    Matrix4 m;
    m.SetIdentity();
    return m;
}

// Treats p as a row vector, so in a product the left matrix acts on it first. The combining tests
// below rest on this order.
VECTOR3 Apply(const Matrix4& m, VECTOR3 p) {
    VECTOR3 out;
    m.TransformPointArray(1, &p, &out);
    return out;
}

void ExpectNearMatrix4(const VECTOR3& a, const VECTOR3& b, float tol = kTolMatrix4) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

void ExpectMatrixNear(const Matrix4& a, const Matrix4& b, float tol = kTolMatrix4) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.m[i], b.m[i], tol) << "element " << i;
}

// Stands in for printing: the message is dropped unformatted and 1 is returned.
int CountPrints(const char*, va_list) { return 1; }

}  // namespace

TEST(Matrix4Set, SimpleForms) {
    // Starting from nines shows up an element that the setter fails to write.
    Matrix4 m = Rows({9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9});
    m.SetZeroAffine();
    for (int i = 0; i < 15; ++i) EXPECT_EQ(m.m[i], 0.0f);
    EXPECT_EQ(m.m[15], 1.0f);

    m.SetScale(2, 3, 4, 5);
    EXPECT_EQ(m.m[0], 2.0f);
    EXPECT_EQ(m.m[5], 3.0f);
    EXPECT_EQ(m.m[10], 4.0f);
    EXPECT_EQ(m.m[15], 5.0f);
    EXPECT_EQ(m.m[1], 0.0f);
    EXPECT_EQ(m.m[12], 0.0f);

    // The matrix still holds the scale from above, so a plain shift to (6, 8, 10) also shows that
    // the old diagonal is gone.
    m.SetTranslation(5, 6, 7);
    ExpectNearMatrix4(Apply(m, {1, 2, 3}), {6, 8, 10});

    Matrix4 copy;
    copy.Copy(&m);
    EXPECT_EQ(0, memcmp(copy.m, m.m, sizeof m.m));
}

// Right-handed rotations of row vectors, axis given unnormalised in places.
TEST(Matrix4Set, RotationMapsAxes) {
    struct Case {
        float degrees, ax, ay, az;
        VECTOR3 in, out;
    } cases[] = {
        {90, 0, 0, 1, {1, 0, 0}, {0, 1, 0}},
        {90, 0, 0, 5, {1, 0, 0}, {0, 1, 0}},
        {90, 1, 0, 0, {0, 1, 0}, {0, 0, 1}},
        {90, 0, 1, 0, {0, 0, 1}, {1, 0, 0}},
        {180, 0, 0, 1, {1, 2, 3}, {-1, -2, 3}},
        {-90, 0, 0, 1, {0, 1, 0}, {1, 0, 0}},
        {120, 1, 1, 1, {1, 0, 0}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        Matrix4 m;
        // The axis (0, 0, 5) must act like (0, 0, 1), so its length may not leak into the result.
        // The 120 degree turn about (1, 1, 1) passes x on to y.
        m.SetRotation(c.degrees, c.ax, c.ay, c.az);
        SCOPED_TRACE(testing::Message() << c.degrees << " about " << c.ax << "," << c.ay << "," << c.az);
        ExpectNearMatrix4(Apply(m, c.in), c.out);
        // The matrix is fresh, so SetRotation has to fill the translation row and the corner
        // itself.
        EXPECT_EQ(m.m[12], 0.0f);
        EXPECT_EQ(m.m[15], 1.0f);
    }
}

TEST(Matrix4Set, ZeroAngleIsIdentityEvenWithZeroAxis) {
    Matrix4 m = Rows({9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9});
    // An axis of length zero cannot be normalised; dividing by its length would give NaN. The
    // tolerance of zero demands an exact identity.
    m.SetRotation(0, 0, 0, 0);
    ExpectMatrixNear(m, Identity(), 0.0f);
}

TEST(Matrix4Set, ScaleRotateTranslate) {
    Matrix4 m;
    // The arguments are scale, angles in degrees, then translation: (1, 1, 1) scales to (2, 3, 4)
    // and moves to (7, 9, 11).
    m.SetScaleRotateTranslate(2, 3, 4, 0, 0, 0, 5, 6, 7);
    ExpectNearMatrix4(Apply(m, {1, 1, 1}), {7, 9, 11});

    // Scale first, then the rotation about z.
    m.SetScaleRotateTranslate(2, 1, 1, 0, 0, 90, 0, 0, 10);
    // Scaling gives (2, 0, 0), the turn (0, 2, 0) and the shift z 10. Turning first would leave y
    // at 1, as the scale only stretches x.
    ExpectNearMatrix4(Apply(m, {1, 0, 0}), {0, 2, 10});

    // Rotations apply about x, then y, then z.
    const float angles[][3] = {{30, 45, 60}, {90, 0, 90}, {-20, 170, 5}};
    for (const auto& a : angles) {
        m.SetScaleRotateTranslate(1, 1, 1, a[0], a[1], a[2], 0, 0, 0);
        Matrix4 composed;
        // PostRotate appends on the right, so a row vector meets the x turn first, then y, then z.
        // This chain is the reference for the one-call form.
        composed.SetRotation(a[0], 1, 0, 0);
        composed.PostRotate(a[1], 0, 1, 0);
        composed.PostRotate(a[2], 0, 0, 1);
        SCOPED_TRACE(testing::Message() << a[0] << " " << a[1] << " " << a[2]);
        ExpectMatrixNear(m, composed, 1e-4f);
    }
}

TEST(Matrix4Set, FromMatrix3AndBack) {
    MATRIX3 m3 = {{1, 2, 3, 4, 5, 6, 7, 8, 9}};
    VECTOR4 row3 = {10, 11, 12, 13};
    Matrix4 m;
    // The fourth column of the upper rows becomes 0, but the w of the last row is copied, 13 here.
    // The Vector3 form below has no w and puts 1 there.
    m.SetFromMatrix3Vector4(&m3, &row3);
    ExpectMatrixNear(m, Rows({1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 13}), 0.0f);

    VECTOR3 t = {-1, -2, -3};
    m.SetFromMatrix3Vector3(&m3, &t);
    ExpectMatrixNear(m, Rows({1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, -1, -2, -3, 1}), 0.0f);

    MATRIX3 back;
    VECTOR3 tb;
    m.GetMatrix3Vector3(&back, &tb);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(back.m[i], m3.m[i]);
    EXPECT_EQ(tb.x, -1.0f);
    EXPECT_EQ(tb.y, -2.0f);
    EXPECT_EQ(tb.z, -3.0f);
}

TEST(Matrix4Set, BasisRows) {
    VECTOR3 a = {0, 0, 2}, b = {0, 1, 0};
    Matrix4 m;
    // The two numbers are element indexes of row starts: 8 puts a in row 2 and 4 puts b in row 1.
    // The free row 0 takes the unit direction of b x a, which is +x.
    m.SetBasis(&a, &b, 8, 4);
    // Row of a kept unnormalised; the others unit axes completing the frame.
    ExpectMatrixNear(m, Rows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1}));

    m.SetBasis(&a, &b, 0, 8);
    ExpectMatrixNear(m, Rows({0, 0, 2, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1}));
}

TEST(Matrix4Set, BasisWithBadRowsChangesNothing) {
    ZOLT::SetPrintHook(CountPrints);
    VECTOR3 a = {0, 0, 1}, b = {0, 1, 0};
    // The rows named must be two different ones out of 0, 4 and 8. The pairs try the translation
    // row, the same row twice, an index inside a row and a negative index.
    const int bad[][2] = {{12, 4}, {4, 4}, {2, 8}, {-4, 0}};
    for (const auto& rows : bad) {
        Matrix4 m = Rows({9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9});
        Matrix4 before = m;
        m.SetBasis(&a, &b, rows[0], rows[1]);
        EXPECT_EQ(0, memcmp(m.m, before.m, sizeof m.m)) << rows[0] << "," << rows[1];
        // The multiplying form has to refuse before it touches the matrix, so the nines must
        // survive this call too.
        m.PostMultiplyBasis(&a, &b, rows[0], rows[1]);
        EXPECT_EQ(0, memcmp(m.m, before.m, sizeof m.m)) << rows[0] << "," << rows[1];
    }
    // The hook is shared by the whole program, so it is taken out before other tests run.
    ZOLT::SetPrintHook(nullptr);
}

TEST(Matrix4Quaternion, MatchesAxisAngle) {
    // A quaternion holds the sine and cosine of half the angle, and for 90 degrees both are
    // sqrt(0.5).
    float h = std::sqrt(0.5f);
    QUATERNION q = {0, 0, h, h};  // 90 degrees about z
    VECTOR4 row3 = {1, 2, 3, 1};
    Matrix4 m;
    m.SetFromQuaternion(&q, &row3);
    Matrix4 r;
    r.SetRotation(90, 0, 0, 1);
    // SetRotation leaves the translation at zero, so the row passed to SetFromQuaternion is put in
    // by hand before comparing.
    r.m[12] = 1, r.m[13] = 2, r.m[14] = 3;
    ExpectMatrixNear(m, r);
}

TEST(Matrix4Quaternion, RoundTripEveryBranch) {
    // Positive trace, and each of x, y and z dominating a negative trace.
    const QUATERNION quats[] = {
        {0.1f, 0.2f, 0.3f, 0.927362f}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0},
        {0.7f, 0.1f, 0.1f, 0.7f / 1.0f}, {0.6f, -0.7f, 0.2f, 0.1f}, {-0.1f, 0.3f, -0.9f, 0.2f},
    };
    for (QUATERNION q : quats) {
        float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
        // The inputs are only roughly unit length; {0.6, -0.7, 0.2, 0.1} measures about 0.949.
        // Without this step the round trip would compare different lengths.
        q = {q.x / n, q.y / n, q.z / n, q.w / n};
        VECTOR4 row3 = {4, 5, 6, 1};
        Matrix4 m;
        m.SetFromQuaternion(&q, &row3);
        QUATERNION back;
        VECTOR4 row3back;
        m.GetQuaternion(&back, &row3back);
        // q and -q describe the same rotation, so GetQuaternion may return either. The sign of the
        // dot product lines the two up before the parts are compared.
        float sign = (back.x * q.x + back.y * q.y + back.z * q.z + back.w * q.w) < 0 ? -1.0f : 1.0f;
        SCOPED_TRACE(testing::Message() << q.x << " " << q.y << " " << q.z << " " << q.w);
        EXPECT_NEAR(back.x * sign, q.x, 1e-4f);
        EXPECT_NEAR(back.y * sign, q.y, 1e-4f);
        EXPECT_NEAR(back.z * sign, q.z, 1e-4f);
        EXPECT_NEAR(back.w * sign, q.w, 1e-4f);
        EXPECT_EQ(row3back.x, 4.0f);
        EXPECT_EQ(row3back.y, 5.0f);
        EXPECT_EQ(row3back.z, 6.0f);
        EXPECT_EQ(row3back.w, 1.0f);
    }
}

TEST(Matrix4Combine, TranslateAfterOrBeforeRotation) {
    Matrix4 post;
    post.SetRotation(90, 0, 0, 1);
    // Post means after the rotation: (1, 0, 0) turns to (0, 1, 0) and then moves to (10, 1, 0).
    post.PostTranslate(10, 0, 0);
    ExpectNearMatrix4(Apply(post, {1, 0, 0}), {10, 1, 0});

    Matrix4 pre;
    pre.SetRotation(90, 0, 0, 1);
    // Pre means before it: (1, 0, 0) moves to (11, 0, 0), which then turns to (0, 11, 0).
    pre.PreTranslate(10, 0, 0);
    ExpectNearMatrix4(Apply(pre, {1, 0, 0}), {0, 11, 0});
}

TEST(Matrix4Combine, PostAndPreForms) {
    Matrix4 m;
    m.SetTranslation(1, 0, 0);
    // Shift first, then scale: (2, 1, 1) becomes (4, 3, 4). PreScale below gives (2, 3, 4) and
    // then adds 1 to x.
    m.PostScale(2, 3, 4, 1);
    ExpectNearMatrix4(Apply(m, {1, 1, 1}), {4, 3, 4});
    m.SetTranslation(1, 0, 0);
    m.PreScale(2, 3, 4, 1);
    ExpectNearMatrix4(Apply(m, {1, 1, 1}), {3, 3, 4});

    m.SetTranslation(1, 0, 0);
    m.PreRotate(90, 0, 0, 1);
    ExpectNearMatrix4(Apply(m, {1, 0, 0}), {1, 1, 0});

    MATRIX3 swapXY = {{0, 1, 0, 1, 0, 0, 0, 0, 1}};
    VECTOR4 t4 = {0, 0, 5, 1};
    VECTOR3 t3 = {0, 0, 5};
    m.SetTranslation(1, 0, 0);
    // (1, 2, 3) shifts to (2, 2, 3), where swapping x and y changes nothing, and z gains 5. The
    // Pre form swaps first: (2, 1, 3), then z 8, then x 3.
    m.PostMultiplyMatrix3Vector4(&swapXY, &t4);
    ExpectNearMatrix4(Apply(m, {1, 2, 3}), {2, 2, 8});
    m.SetTranslation(1, 0, 0);
    m.PostMultiplyMatrix3Vector3(&swapXY, &t3);
    ExpectNearMatrix4(Apply(m, {1, 2, 3}), {2, 2, 8});
    m.SetTranslation(1, 0, 0);
    m.PreMultiplyMatrix3Vector4(&swapXY, &t4);
    ExpectNearMatrix4(Apply(m, {1, 2, 3}), {3, 1, 8});

    float h = std::sqrt(0.5f);
    QUATERNION q = {0, 0, h, h};
    VECTOR4 zero = {0, 0, 0, 1};
    m.SetTranslation(1, 0, 0);
    // The point shifts to (2, 0, 0) and turns to (0, 2, 0). With the Pre form it turns first and
    // ends at (1, 1, 0).
    m.PostMultiplyQuaternion(&q, &zero);
    ExpectNearMatrix4(Apply(m, {1, 0, 0}), {0, 2, 0});
    m.SetTranslation(1, 0, 0);
    m.PreMultiplyQuaternion(&q, &zero);
    ExpectNearMatrix4(Apply(m, {1, 0, 0}), {1, 1, 0});

    VECTOR3 a = {0, 0, 1}, b = {0, 1, 0};
    m.SetTranslation(0, 0, 7);
    // Row 2 becomes b x a = +x, which makes this a true swap and not a rotation: z 3 + 7 = 10
    // moves to x, and x 1 moves to z.
    m.PostMultiplyBasis(&a, &b, 0, 4);  // x and z swap places
    ExpectNearMatrix4(Apply(m, {1, 2, 3}), {10, 2, 1});
}

TEST(Matrix4Combine, ProductMayUseItself) {
    Matrix4 m;
    m.SetRotation(90, 0, 0, 1);
    // Operand and destination are the same matrix, so the product must not read elements it has
    // already overwritten. Two quarter turns make a half turn.
    m.PostMultiply(&m);
    ExpectNearMatrix4(Apply(m, {1, 0, 0}), {-1, 0, 0});

    Matrix4 a, b, out;
    a.SetTranslation(1, 2, 3);
    b.SetScale(2, 2, 2, 1);
    // The shift acts before the doubling, so the origin goes to (2, 4, 6); the other order would
    // stop at (1, 2, 3).
    a.Multiply(&b, &out);
    ExpectNearMatrix4(Apply(out, {0, 0, 0}), {2, 4, 6});
    a.Multiply(&b, &a);
    ExpectMatrixNear(a, out, 0.0f);
}

TEST(Matrix4Inverse, DeterminantsByHand) {
    // Smaller matrices sit in the upper left of the 4 x 4 array, and the last argument gives their
    // size. Here 2 x (6 - 2) + 1 x (1 - 3) = 6.
    Matrix4 e = Rows({2, 0, 1, 0, 1, 3, 2, 0, 1, 1, 2, 0, 0, 0, 0, 0});
    EXPECT_NEAR(ZOLT::MatrixDeterminant(e.m, 3), 6.0f, kTolMatrix4);
    Matrix4 two = Rows({3, 8, 0, 0, 4, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_NEAR(ZOLT::MatrixDeterminant(two.m, 2), -14.0f, kTolMatrix4);
    EXPECT_EQ(ZOLT::MatrixDeterminant(two.m, 1), 3.0f);
    // With zeros below the diagonal the determinant is the product of the diagonal, 2 x 3 x 4 x 5
    // = 120.
    Matrix4 tri = Rows({2, 7, 1, 8, 0, 3, 2, 8, 0, 0, 4, 5, 0, 0, 0, 5});
    EXPECT_NEAR(ZOLT::MatrixDeterminant(tri.m, 4), 120.0f, kTolMatrix4);
    // The first row gives 1 x 5 + 2 x 9 - 1 x 7 = 16.
    Matrix4 full = Rows({1, 2, 0, 1, 0, 1, 3, 0, 2, 0, 1, 1, 1, 1, 0, 2});
    // Expanded by hand along the first row.
    EXPECT_NEAR(ZOLT::MatrixDeterminant(full.m, 4), 16.0f, kTolMatrix4);

    // Cofactors of the 3x3: signs alternate.
    EXPECT_NEAR(ZOLT::MatrixCofactor(e.m, 0, 0, 3), 4.0f, kTolMatrix4);
    // Without row 1 and column 0 the rest gives 0 x 2 - 1 x 1 = -1, and the odd position flips the
    // sign. Row 0 and column 1 would give 0, so this also settles the argument order.
    EXPECT_NEAR(ZOLT::MatrixCofactor(e.m, 1, 0, 3), 1.0f, kTolMatrix4);
    EXPECT_NEAR(ZOLT::MatrixCofactor(e.m, 0, 2, 3), -2.0f, kTolMatrix4);
    EXPECT_EQ(ZOLT::MatrixCofactor(e.m, 3, 0, 3), 0.0f);  // row outside the matrix
}

TEST(Matrix4Inverse, InverseUndoesTransform) {
    Matrix4 m;
    m.SetScaleRotateTranslate(2, 3, 0.5f, 10, 20, 30, 4, -5, 6);
    Matrix4 inv;
    // Rotation and translation leave the determinant alone, so it is the product of the scales: 2
    // x 3 x 0.5 = 3.
    float det = m.GetInverse(&inv);
    EXPECT_NEAR(det, 3.0f, 1e-4f);
    Matrix4 product;
    m.Multiply(&inv, &product);
    ExpectMatrixNear(product, Identity(), 1e-5f);

    Matrix4 copy = m;
    copy.InvertInPlace();
    ExpectMatrixNear(copy, inv, 0.0f);
    ExpectNearMatrix4(Apply(inv, Apply(m, {1, 2, 3})), {1, 2, 3}, 1e-4f);
}

TEST(Matrix4Inverse, SingularLeavesDestination) {
    // Row 1 is twice row 0, so the determinant is zero. Invert still returns it, which is how a
    // caller learns that the destination was not written.
    Matrix4 singular = Rows({1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 0, 0, 0, 0, 1});
    Matrix4 dest = Rows({7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7});
    Matrix4 before = dest;
    float det = Matrix4::Invert(&singular, &dest);
    EXPECT_LT(std::fabs(det), 0.00001f);
    EXPECT_EQ(0, memcmp(dest.m, before.m, sizeof dest.m));

    Matrix4 tiny;
    // This scale has an inverse on paper, yet its determinant counts as too small and the matrix
    // stays as it was. Callers that use tiny scales must expect that.
    tiny.SetScale(0.01f, 0.01f, 0.01f, 1);  // determinant 1e-6
    Matrix4 self = tiny;
    self.InvertInPlace();
    EXPECT_EQ(0, memcmp(self.m, tiny.m, sizeof self.m));
}

TEST(Matrix4Other, TransposeAndAddScaled) {
    Matrix4 m = Rows({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    Matrix4 t;
    ZOLT::TransposeMatrix(&m, &t);
    ExpectMatrixNear(t, Rows({1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16}), 0.0f);
    m.Transpose();
    ExpectMatrixNear(m, t, 0.0f);
    // Source and destination are the same, so element pairs have to be swapped, not copied. A
    // second transpose restores the starting values used below.
    ZOLT::TransposeMatrix(&m, &m);
    ExpectMatrixNear(m, Rows({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}), 0.0f);

    Matrix4 ones = Rows({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
    m.AddScaled(0.5f, &ones);
    // Column 3 and m15 stay.
    ExpectMatrixNear(m, Rows({1.5f, 2.5f, 3.5f, 4, 5.5f, 6.5f, 7.5f, 8, 9.5f, 10.5f, 11.5f, 12, 13.5f, 14.5f, 15.5f,
                              16}),
                     0.0f);
}

TEST(Matrix4Transform, StridedArraysKeepTheirGaps) {
    Matrix4 m;
    m.SetScaleRotateTranslate(2, 2, 2, 0, 0, 0, 1, 2, 3);

    // 17-byte records: the floats are not aligned; the byte after each point stays.
    constexpr int kStride = 17;
    // A record is 12 bytes of floats and 5 spare bytes. Later records start at odd offsets, so the
    // test goes through memcpy instead of a float pointer.
    unsigned char in[3 * kStride];
    unsigned char out[3 * kStride];
    memset(out, 0xAB, sizeof out);
    for (int i = 0; i < 3; ++i) {
        float p[3] = {float(i), float(i + 1), float(i + 2)};
        memcpy(in + i * kStride, p, sizeof p);
    }
    // Points are doubled and then moved by (1, 2, 3): the first, (0, 1, 2), becomes (1, 4, 7).
    m.TransformPoints(3, in, kStride, out, kStride);
    for (int i = 0; i < 3; ++i) {
        float p[3];
        memcpy(p, out + i * kStride, sizeof p);
        EXPECT_EQ(p[0], 2.0f * i + 1);
        EXPECT_EQ(p[1], 2.0f * (i + 1) + 2);
        EXPECT_EQ(p[2], 2.0f * (i + 2) + 3);
        for (int k = 12; k < kStride; ++k) EXPECT_EQ(out[i * kStride + k], 0xAB);
    }

    VECTOR4 v4[2] = {{1, 0, 0, 0}, {1, 0, 0, 1}};
    VECTOR4 o4[2];
    // The w of a vector weights the translation row: with w = 0, (1, 0, 0) only doubles to (2, 0,
    // 0); with w = 1 it also moves, to (3, 2, 3).
    m.TransformVector4Array(2, v4, o4);
    EXPECT_EQ(o4[0].x, 2.0f);  // a direction ignores the translation
    EXPECT_EQ(o4[0].y, 0.0f);
    EXPECT_EQ(o4[1].x, 3.0f);
    EXPECT_EQ(o4[1].z, 3.0f);
    EXPECT_EQ(o4[1].w, 1.0f);

    VECTOR3 p3[2] = {{0, 0, 0}, {1, 1, 1}};
    VECTOR4 p4[2];
    // A three-part point has no w and is taken as having 1, so the translation applies and the
    // result carries w = 1.
    m.TransformPointArrayTo4(2, p3, p4);
    EXPECT_EQ(p4[1].x, 3.0f);
    EXPECT_EQ(p4[1].y, 4.0f);
    EXPECT_EQ(p4[1].z, 5.0f);
    EXPECT_EQ(p4[1].w, 1.0f);

    VECTOR3 o3[2];
    m.TransformVector4ArrayTo3(2, v4, o3);
    EXPECT_EQ(o3[1].x, 3.0f);
    EXPECT_EQ(o3[1].y, 2.0f);

    // Zero strides mean packed elements; in place works.
    VECTOR3 inplace[2] = {{1, 0, 0}, {0, 1, 0}};
    // Source and destination are the same array, so a point must be read in full before its result
    // is written: (1, 0, 0) becomes (3, 2, 3).
    m.TransformPoints(2, inplace, 0, inplace, 0);
    EXPECT_EQ(inplace[0].x, 3.0f);
    EXPECT_EQ(inplace[1].y, 4.0f);
    VECTOR4 wide[2] = {{1, 1, 1, 1}, {0, 0, 0, 1}};
    VECTOR4 wideOut[2];
    m.TransformVectors4(2, wide, 0, wideOut, 0);
    EXPECT_EQ(wideOut[1].z, 3.0f);
    // Overwrites wideOut[0] from the earlier call; p3[0] is the origin, so the result is the bare
    // translation.
    m.TransformPointsTo4(1, p3, 0, wideOut, 0);
    EXPECT_EQ(wideOut[0].y, 2.0f);
    m.TransformVectors4To3(1, wide, 0, o3, 0);
    EXPECT_EQ(o3[0].z, 5.0f);
}
