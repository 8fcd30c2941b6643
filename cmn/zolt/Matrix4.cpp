// Matrix4: setting, combining, inverting and array transforms.
#include "cmn/zolt/Matrix4.h"

#include <cmath>
#include <cstring>

#include "cmn/zolt/Device.h"

namespace ZOLT {

namespace {
// Builds, combines, inverts and applies 4 x 4 matrices stored as 16 floats, row after row, for row
// vectors: the translation sits in elements 12 to 14, and in a product the left matrix acts first.
// The Set methods overwrite the matrix, and the Post and Pre methods build a temporary with them
// and multiply it in on the right or the left. Inversion rests on a determinant and a cofactor
// function that call each other on ever smaller matrices. The array transforms share one strided
// loop and differ in the element types and the math call they give it.
constexpr float kDegreesToRadians = 0.017453293f;
constexpr float kDegreesToTurns = 1.0f / 360.0f;
constexpr float kSingular = 0.00001f;

// These are the first elements of the three axis rows; 12, the translation row, is excluded.
bool IsRowStart(int element) { return element == 0 || element == 4 || element == 8; }

void SetRow(float* m, int start, float x, float y, float z, float w) {
    m[start] = x;
    m[start + 1] = y;
    m[start + 2] = z;
    m[start + 3] = w;
}

// Reads and writes through memcpy: strided arrays need not be float-aligned.
template <typename In, typename Out, typename Op>
void TransformArray(int32_t count, const void* in, int32_t inStride, void* out, int32_t outStride, Op op) {
    if (count <= 0 || !in || !out) return;
    // A stride of 0 means tightly packed elements. Strides count bytes, not elements.
    if (inStride == 0) inStride = sizeof(In);
    if (outStride == 0) outStride = sizeof(Out);
    const auto* src = static_cast<const unsigned char*>(in);
    auto* dst = static_cast<unsigned char*>(out);
    for (int32_t i = 0; i < count; ++i) {
        // Each element is read whole before its result is written, so transforming in place works
        // when both strides are equal. Packed three-float input with four-float output must not
        // share a buffer: the first result would cover the x of the second point before it is
        // read.
        In value;
        memcpy(&value, src + static_cast<ptrdiff_t>(i) * inStride, sizeof value);
        Out result;
        op(&value, &result);
        memcpy(dst + static_cast<ptrdiff_t>(i) * outStride, &result, sizeof result);
    }
}
}  // namespace

// ---- Setting -----------------------------------------------------------------------

void Matrix4::SetIdentity() {
    memset(m, 0, sizeof m);
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

// A starting point for sums made with AddScaled, which leaves element 15 alone: the 1 set here
// survives the whole sum.
void Matrix4::SetZeroAffine() {
    memset(m, 0, sizeof m);
    m[15] = 1.0f;
}

void Matrix4::SetScale(float sx, float sy, float sz, float sw) {
    memset(m, 0, sizeof m);
    m[0] = sx;
    m[5] = sy;
    m[10] = sz;
    m[15] = sw;
}

void Matrix4::SetTranslation(float x, float y, float z) {
    SetIdentity();
    m[12] = x;
    m[13] = y;
    m[14] = z;
}

void Matrix4::SetRotation(float degrees, float x, float y, float z) {
    float angle = degrees * kDegreesToRadians;
    // Returning before the normalisation lets a zero angle come with any axis, even one of zero
    // length. For other angles the axis may have any length but zero.
    if (angle == 0.0f) {
        SetIdentity();
        return;
    }
    VECTOR3 axis{x, y, z};
    MATH_normalize(&axis, &axis);
    x = axis.x;
    y = axis.y;
    z = axis.z;
    float c = std::cos(angle);
    float s = std::sin(angle);
    float t = 1.0f - c;
    // 90 degrees about z gives c = 0, s = 1 and a first row of (0,1,0), so x turns into y.
    SetRow(m, 0, c + x * x * t, x * y * t + s * z, x * z * t - s * y, 0.0f);
    SetRow(m, 4, x * y * t - s * z, c + y * y * t, y * z * t + s * x, 0.0f);
    SetRow(m, 8, x * z * t + s * y, y * z * t - s * x, c + z * z * t, 0.0f);
    SetRow(m, 12, 0.0f, 0.0f, 0.0f, 1.0f);
}

void Matrix4::SetScaleRotateTranslate(float sx, float sy, float sz, float ax, float ay, float az, float tx, float ty,
                                      float tz) {
    // MATH_cos and MATH_sin are given turns, not radians: 90 degrees goes in as 0.25.
    float cx = MATH_cos(ax * kDegreesToTurns), snx = MATH_sin(ax * kDegreesToTurns);
    float cy = MATH_cos(ay * kDegreesToTurns), sny = MATH_sin(ay * kDegreesToTurns);
    float cz = MATH_cos(az * kDegreesToTurns), snz = MATH_sin(az * kDegreesToTurns);
    // The rows are the written-out product of scale, rotation about x, then y, then z; the
    // translation comes last and is therefore neither scaled nor turned.
    SetRow(m, 0, sx * (cy * cz), sx * (cy * snz), sx * (-sny), 0.0f);
    SetRow(m, 4, sy * (snx * sny * cz - cx * snz), sy * (snx * sny * snz + cx * cz), sy * (snx * cy), 0.0f);
    SetRow(m, 8, sz * (cx * sny * cz + snx * snz), sz * (cx * sny * snz - snx * cz), sz * (cx * cy), 0.0f);
    SetRow(m, 12, tx, ty, tz, 1.0f);
}

// The quaternion must have unit length, as nothing normalises it here. For (0, 0, 0.7071, 0.7071)
// the first row comes out as (0,1,0), the same quarter turn about z that SetRotation gives. The w
// of row3 is stored as passed.
void Matrix4::SetFromQuaternion(const QUATERNION* q, const VECTOR4* row3) {
    float x = q->x, y = q->y, z = q->z, w = q->w;
    SetRow(m, 0, 1.0f - (2 * y * y + 2 * z * z), 2 * x * y + 2 * z * w, 2 * x * z - 2 * y * w, 0.0f);
    SetRow(m, 4, 2 * x * y - 2 * z * w, 1.0f - (2 * z * z + 2 * x * x), 2 * y * z + 2 * x * w, 0.0f);
    SetRow(m, 8, 2 * x * z + 2 * y * w, 2 * y * z - 2 * x * w, 1.0f - (2 * y * y + 2 * x * x), 0.0f);
    SetRow(m, 12, row3->x, row3->y, row3->z, row3->w);
}

void Matrix4::SetFromMatrix3Vector4(const MATRIX3* m3, const VECTOR4* row3) {
    // The nine source floats are packed three to a row, so row 1 starts at a[3] but goes to m[4].
    const float* a = m3->m;
    SetRow(m, 0, a[0], a[1], a[2], 0.0f);
    SetRow(m, 4, a[3], a[4], a[5], 0.0f);
    SetRow(m, 8, a[6], a[7], a[8], 0.0f);
    SetRow(m, 12, row3->x, row3->y, row3->z, row3->w);
}

void Matrix4::SetFromMatrix3Vector3(const MATRIX3* m3, const VECTOR3* translation) {
    VECTOR4 row3{translation->x, translation->y, translation->z, 1.0f};
    SetFromMatrix3Vector4(m3, &row3);
}

void Matrix4::SetBasis(const VECTOR3* a, const VECTOR3* b, int rowA, int rowB) {
    // Any other row numbers would write outside the matrix.
    if (!IsRowStart(rowA) || !IsRowStart(rowB) || rowA == rowB) {
        Report(1, "Matrix4::SetBasis - rows %d and %d are not two rows of 0, 4 and 8\n", rowA, rowB);
        return;
    }
    // c1 is the normal of both inputs, and c2 is b made perpendicular to a. Row a is stored as
    // given, so it must already have unit length, and a and b must not be parallel.
    VECTOR3 c1, c2;
    MATH_crossnormal(b, a, &c1);
    MATH_crossnormal(a, &c1, &c2);
    SetRow(m, rowA, a->x, a->y, a->z, 0.0f);
    SetRow(m, rowB, c2.x, c2.y, c2.z, 0.0f);
    // The three row starts add up to 12, so this finds the free one: 0 and 4 leave 8. It receives
    // b x a, so the handedness depends on the rows chosen: a in 8 and b in 4 give a rotation, a in
    // 0 and b in 4 a mirrored frame.
    SetRow(m, 12 - rowA - rowB, c1.x, c1.y, c1.z, 0.0f);
    SetRow(m, 12, 0.0f, 0.0f, 0.0f, 1.0f);
}

// memmove keeps copying a matrix onto itself well defined.
void Matrix4::Copy(const Matrix4* other) { memmove(m, other->m, sizeof m); }

// ---- Reading ------------------------------------------------------------------------

void Matrix4::GetMatrix3Vector3(MATRIX3* m3, VECTOR3* translation) const {
    float* a = m3->m;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) a[r * 3 + c] = m[r * 4 + c];
    }
    translation->x = m[12];
    translation->y = m[13];
    translation->z = m[14];
}

// Expects a pure rotation in the upper three rows; scale there would distort the result. The
// branches choose the largest component to take from the square root, because the others are
// divided by it and a small divisor would magnify rounding errors.
void Matrix4::GetQuaternion(QUATERNION* q, VECTOR4* row3) const {
    float d0 = m[0], d1 = m[5], d2 = m[10];
    // Guards the three branches below, where rounding or a matrix that is no rotation can bring
    // the root to 0. The first branch needs no guard, as its root is above 1.
    auto factor = [](float r) { return r != 0.0f ? 1.0f / (2.0f * r) : 0.0f; };
    if (d0 + d1 + d2 > 0.0f) {
        float r = std::sqrt(d0 + d1 + d2 + 1.0f);
        q->w = r / 2.0f;
        q->x = (m[6] - m[9]) / (2.0f * r);
        q->y = (m[8] - m[2]) / (2.0f * r);
        q->z = (m[1] - m[4]) / (2.0f * r);
    } else if (d2 > (d1 > d0 ? d1 : d0)) {
        // A half turn about z has the diagonal (-1,-1,1): r is 2, so z becomes 1 and w becomes 0.
        float r = std::sqrt(d2 - d1 - d0 + 1.0f);
        float f = factor(r);
        q->z = r / 2.0f;
        q->w = (m[1] - m[4]) * f;
        q->x = (m[8] + m[2]) * f;
        q->y = (m[9] + m[6]) * f;
    } else if (d1 > d0) {
        float r = std::sqrt(d1 - d2 - d0 + 1.0f);
        float f = factor(r);
        q->y = r / 2.0f;
        q->w = (m[8] - m[2]) * f;
        q->z = (m[9] + m[6]) * f;
        q->x = (m[4] + m[1]) * f;
    } else {
        float r = std::sqrt(d0 - (d2 + d1) + 1.0f);
        float f = factor(r);
        q->x = r / 2.0f;
        q->w = (m[6] - m[9]) * f;
        q->y = (m[4] + m[1]) * f;
        q->z = (m[8] + m[2]) * f;
    }
    row3->x = m[12];
    row3->y = m[13];
    row3->z = m[14];
    row3->w = m[15];
}

// ---- Combining ----------------------------------------------------------------------

void Matrix4::PostMultiply(const Matrix4* other) { MATH_matmul4(this, other, this); }
void Matrix4::PreMultiply(const Matrix4* other) { MATH_matmul4(other, this, this); }

// Scales the translation row too: an x translation of 1 becomes 2 under a scale of 2, whereas
// PreScale with sw 1 leaves it at 1.
void Matrix4::PostScale(float sx, float sy, float sz, float sw) {
    Matrix4 t;
    t.SetScale(sx, sy, sz, sw);
    PostMultiply(&t);
}

void Matrix4::PreScale(float sx, float sy, float sz, float sw) {
    Matrix4 t;
    t.SetScale(sx, sy, sz, sw);
    PreMultiply(&t);
}

void Matrix4::PostTranslate(float x, float y, float z) {
    Matrix4 t;
    t.SetTranslation(x, y, z);
    PostMultiply(&t);
}

// The offset passes through the existing matrix. After a quarter turn about z, (1,0,0) adds
// (0,1,0) to the translation here, but (1,0,0) in PostTranslate.
void Matrix4::PreTranslate(float x, float y, float z) {
    Matrix4 t;
    t.SetTranslation(x, y, z);
    PreMultiply(&t);
}

// Turns the translation row about the origin as well; PreRotate leaves that row as it is.
void Matrix4::PostRotate(float degrees, float x, float y, float z) {
    Matrix4 t;
    t.SetRotation(degrees, x, y, z);
    PostMultiply(&t);
}

void Matrix4::PreRotate(float degrees, float x, float y, float z) {
    Matrix4 t;
    t.SetRotation(degrees, x, y, z);
    PreMultiply(&t);
}

void Matrix4::PostMultiplyMatrix3Vector4(const MATRIX3* m3, const VECTOR4* row3) {
    Matrix4 t;
    t.SetFromMatrix3Vector4(m3, row3);
    PostMultiply(&t);
}

void Matrix4::PreMultiplyMatrix3Vector4(const MATRIX3* m3, const VECTOR4* row3) {
    Matrix4 t;
    t.SetFromMatrix3Vector4(m3, row3);
    PreMultiply(&t);
}

void Matrix4::PostMultiplyMatrix3Vector3(const MATRIX3* m3, const VECTOR3* translation) {
    Matrix4 t;
    t.SetFromMatrix3Vector3(m3, translation);
    PostMultiply(&t);
}

void Matrix4::PostMultiplyQuaternion(const QUATERNION* q, const VECTOR4* row3) {
    Matrix4 t;
    t.SetFromQuaternion(q, row3);
    PostMultiply(&t);
}

void Matrix4::PreMultiplyQuaternion(const QUATERNION* q, const VECTOR4* row3) {
    Matrix4 t;
    t.SetFromQuaternion(q, row3);
    PreMultiply(&t);
}

void Matrix4::PostMultiplyBasis(const VECTOR3* a, const VECTOR3* b, int rowA, int rowB) {
    // SetBasis returns without filling t on such rows, so they are tested before the product and
    // this matrix stays unchanged.
    if (!IsRowStart(rowA) || !IsRowStart(rowB) || rowA == rowB) {
        Report(1, "Matrix4::PostMultiplyBasis - rows %d and %d are not two rows of 0, 4 and 8\n", rowA, rowB);
        return;
    }
    Matrix4 t;
    t.SetBasis(a, b, rowA, rowB);
    PostMultiply(&t);
}

void Matrix4::Multiply(const Matrix4* other, Matrix4* out) const { MATH_matmul4(this, other, out); }

// ---- Inverse, transpose ------------------------------------------------------------------

float MatrixDeterminant(const float* e, int n) {
    // Rows are 4 floats apart for every n, so a 3 x 3 is read from elements 0-2, 4-6 and 8-10.
    switch (n) {
    case 0:
        // The empty determinant is 1, which makes the cofactor of a 1 x 1 matrix come out as 1.
        return 1.0f;
    case 1:
        return e[0];
    case 3:
        return e[0] * (e[5] * e[10] - e[6] * e[9]) - e[1] * (e[4] * e[10] - e[6] * e[8]) +
               e[2] * (e[4] * e[9] - e[5] * e[8]);
    case 4: {
        // 2x2 determinants of the lower two rows, then the upper two rows against them.
        float s0 = e[8] * e[13] - e[9] * e[12];
        float s1 = e[8] * e[14] - e[10] * e[12];
        float s2 = e[8] * e[15] - e[11] * e[12];
        float s3 = e[9] * e[14] - e[10] * e[13];
        float s4 = e[9] * e[15] - e[11] * e[13];
        float s5 = e[10] * e[15] - e[11] * e[14];
        float c0 = e[5] * s5 - e[6] * s4 + e[7] * s3;
        float c1 = e[4] * s5 - e[6] * s2 + e[7] * s1;
        float c2 = e[4] * s4 - e[5] * s2 + e[7] * s0;
        float c3 = e[4] * s3 - e[5] * s1 + e[6] * s0;
        return e[0] * c0 - e[1] * c1 + e[2] * c2 - e[3] * c3;
    }
    case 2: {
        float sum = 0.0f;
        for (int c = 0; c < n; ++c) {
            // For n = 2 the cofactors reduce to single elements, giving e[0] * e[5] - e[1] * e[4].
            float term = e[c] * MatrixCofactor(e, 0, c, n);
            sum += term;
        }
        return sum;
    }
    default:
        return 0.0f;  // rows are 4 floats apart: nothing larger than 4 x 4 exists
    }
}

float MatrixCofactor(const float* e, int row, int column, int n) {
    if (n < 1 || n > 4 || row < 0 || row >= n || column < 0 || column >= n) return 0.0f;
    float minor[16] = {};
    int mr = 0;
    for (int r = 0; r < n; ++r) {
        if (r == row) continue;
        int mc = 0;
        for (int c = 0; c < n; ++c) {
            if (c == column) continue;
            // The minor keeps the spacing of 4 floats that MatrixDeterminant expects, with the
            // struck row and column closed up.
            minor[mr * 4 + mc] = e[r * 4 + c];
            ++mc;
        }
        ++mr;
    }
    float d = MatrixDeterminant(minor, n - 1);
    return ((row + column) & 1) ? -d : d;
}

float Matrix4::Invert(const Matrix4* source, Matrix4* destination) {
    const float* e = source->m;
    float det = MatrixDeterminant(e, 4);
    // The limit is absolute, so small scales count as singular: a uniform 0.02 has determinant
    // 0.000008 and is refused, while 0.03 with 0.000027 passes. On refusal the destination is
    // untouched, and the returned determinant is how a caller can tell.
    if (std::fabs(det) < kSingular) return det;
    float inverse[16];
    for (int r = 0; r < 4; ++r) {
        // Swapping r and c on the write transposes the cofactors, as the inverse requires. The
        // local array keeps the source intact until all 16 are computed.
        for (int c = 0; c < 4; ++c) inverse[c * 4 + r] = MatrixCofactor(e, r, c, 4) / det;
    }
    memcpy(destination->m, inverse, sizeof inverse);
    return det;
}

float Matrix4::GetInverse(Matrix4* out) const { return Invert(this, out); }

float Matrix4::InvertInPlace() {
    Matrix4 copy;
    copy.Copy(this);
    return Invert(&copy, this);
}

void TransposeMatrix(const Matrix4* source, Matrix4* destination) {
    // The temporary allows source and destination to be the same matrix, as in Transpose.
    float t[16];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) t[c * 4 + r] = source->m[r * 4 + c];
    }
    memcpy(destination->m, t, sizeof t);
}

void Matrix4::Transpose() { TransposeMatrix(this, this); }

// Accumulates weighted matrices: x translations of 4 and 8 with weights 0.25 and 0.75 add up to 7.
// The last column is left out, so it keeps what the target held.
void Matrix4::AddScaled(float k, const Matrix4* other) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) m[r * 4 + c] += k * other->m[r * 4 + c];
    }
    m[12] += k * other->m[12];
    m[13] += k * other->m[13];
    m[14] += k * other->m[14];
}

// ---- Array transforms ----------------------------------------------------------------------

void Matrix4::TransformPoints(int32_t count, const void* points, int32_t stride, void* out, int32_t outStride) const {
    // The lambda reads this matrix for each element, so the output must not overlap it.
    TransformArray<VECTOR3, VECTOR3>(count, points, stride, out, outStride,
                                     [this](const VECTOR3* p, VECTOR3* r) { MATH_transformpoint(p, this, r); });
}

void Matrix4::TransformPointArray(int32_t count, const VECTOR3* points, VECTOR3* out) const {
    TransformPoints(count, points, 0, out, 0);
}

void Matrix4::TransformVectors4(int32_t count, const void* vectors, int32_t stride, void* out,
                                int32_t outStride) const {
    TransformArray<VECTOR4, VECTOR4>(count, vectors, stride, out, outStride,
                                     [this](const VECTOR4* v, VECTOR4* r) { MATH_transformvec4(v, this, r); });
}

void Matrix4::TransformVector4Array(int32_t count, const VECTOR4* vectors, VECTOR4* out) const {
    TransformVectors4(count, vectors, 0, out, 0);
}

void Matrix4::TransformPointsTo4(int32_t count, const void* points, int32_t stride, void* out,
                                 int32_t outStride) const {
    TransformArray<VECTOR3, VECTOR4>(count, points, stride, out, outStride,
                                     [this](const VECTOR3* p, VECTOR4* r) { MATH_transform4(p, this, r); });
}

void Matrix4::TransformPointArrayTo4(int32_t count, const VECTOR3* points, VECTOR4* out) const {
    TransformPointsTo4(count, points, 0, out, 0);
}

void Matrix4::TransformVectors4To3(int32_t count, const void* vectors, int32_t stride, void* out,
                                   int32_t outStride) const {
    // Results are smaller than the inputs, so packed data can be converted in its own buffer:
    // writing stays behind reading.
    TransformArray<VECTOR4, VECTOR3>(count, vectors, stride, out, outStride,
                                     [this](const VECTOR4* v, VECTOR3* r) { MATH_transformvec4to3(v, this, r); });
}

void Matrix4::TransformVector4ArrayTo3(int32_t count, const VECTOR4* vectors, VECTOR3* out) const {
    TransformVectors4To3(count, vectors, 0, out, 0);
}

}  // namespace ZOLT
