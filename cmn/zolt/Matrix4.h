// The graphics library's 4x4 float matrix. Same convention as the platform
// math: row vectors multiplied on the left (v' = v x M), translation in the
// fourth row, and A x B applies A first.
//
// No constructor: it sits inside loaded records, so its contents are whatever
// the owner put there until one of the Set functions runs.
#pragma once
#include <cstdint>

#include "nixa/math.h"

namespace ZOLT {

class Matrix4 : public MATRIX4 {
public:
    // ---- Setting
    void SetIdentity();
    void SetZeroAffine();  // all 0 except m15 = 1
    void SetScale(float sx, float sy, float sz, float sw);
    void SetTranslation(float x, float y, float z);
    // Rotation about the axis (normalised here); identity for a zero angle.
    void SetRotation(float degrees, float x, float y, float z);
    // Scale, then rotation about x, y and z, then translation.
    void SetScaleRotateTranslate(float sx, float sy, float sz, float ax, float ay, float az, float tx, float ty,
                                 float tz);
    // Rotation of the unit quaternion; fourth row = row3.
    void SetFromQuaternion(const QUATERNION* q, const VECTOR4* row3);
    void SetFromMatrix3Vector4(const MATRIX3* m, const VECTOR4* row3);
    void SetFromMatrix3Vector3(const MATRIX3* m, const VECTOR3* translation);
    // rowA and rowB are the first elements (0, 4 or 8) of two different rows:
    // rowA gets a as given, rowB the second axis, the third row the first.
    void SetBasis(const VECTOR3* a, const VECTOR3* b, int rowA, int rowB);
    void Copy(const Matrix4* other);

    // ---- Reading
    void GetMatrix3Vector3(MATRIX3* m, VECTOR3* translation) const;
    void GetQuaternion(QUATERNION* q, VECTOR4* row3) const;

    // ---- Combining: Post = this x M (M applied after), Pre = M x this.
    void PostMultiply(const Matrix4* m);
    void PreMultiply(const Matrix4* m);
    void PostScale(float sx, float sy, float sz, float sw);
    void PreScale(float sx, float sy, float sz, float sw);
    void PostTranslate(float x, float y, float z);
    void PreTranslate(float x, float y, float z);
    void PostRotate(float degrees, float x, float y, float z);
    void PreRotate(float degrees, float x, float y, float z);
    void PostMultiplyMatrix3Vector4(const MATRIX3* m, const VECTOR4* row3);
    void PreMultiplyMatrix3Vector4(const MATRIX3* m, const VECTOR4* row3);
    void PostMultiplyMatrix3Vector3(const MATRIX3* m, const VECTOR3* translation);
    void PostMultiplyQuaternion(const QUATERNION* q, const VECTOR4* row3);
    void PreMultiplyQuaternion(const QUATERNION* q, const VECTOR4* row3);
    void PostMultiplyBasis(const VECTOR3* a, const VECTOR3* b, int rowA, int rowB);
    // out = this x other; out may be this or other.
    void Multiply(const Matrix4* other, Matrix4* out) const;

    // ---- Inverse, transpose
    // Returns the determinant; the destination is left untouched when its
    // magnitude is below 0.00001.
    static float Invert(const Matrix4* source, Matrix4* destination);
    float GetInverse(Matrix4* out) const;
    float InvertInPlace();
    void Transpose();
    // Adds k x other to rows 0 to 2 (first three columns) and to m12..m14.
    void AddScaled(float k, const Matrix4* other);

    // ---- Array transforms. Strides are in bytes; 0 means the element size
    // (12 for points, 16 for 4-vectors). Output may be the input when the
    // strides match.
    void TransformPoints(int32_t count, const void* points, int32_t stride, void* out, int32_t outStride) const;
    void TransformPointArray(int32_t count, const VECTOR3* points, VECTOR3* out) const;
    void TransformVectors4(int32_t count, const void* vectors, int32_t stride, void* out, int32_t outStride) const;
    void TransformVector4Array(int32_t count, const VECTOR4* vectors, VECTOR4* out) const;
    void TransformPointsTo4(int32_t count, const void* points, int32_t stride, void* out, int32_t outStride) const;
    void TransformPointArrayTo4(int32_t count, const VECTOR3* points, VECTOR4* out) const;
    void TransformVectors4To3(int32_t count, const void* vectors, int32_t stride, void* out,
                              int32_t outStride) const;
    void TransformVector4ArrayTo3(int32_t count, const VECTOR4* vectors, VECTOR3* out) const;
};
static_assert(sizeof(Matrix4) == 64, "Matrix4 is 16 floats");

void TransposeMatrix(const Matrix4* source, Matrix4* destination);  // destination may be source
// Determinant of the n x n matrix whose rows start every 4 floats (n = 1 to 4).
float MatrixDeterminant(const float* elements, int n);
// (-1)^(row + column) times the determinant of the minor without that row and column.
float MatrixCofactor(const float* elements, int row, int column, int n);

}  // namespace ZOLT
