// Small vector, plane, polygon, quaternion and matrix helpers shared by the
// world, cars, AI and front end, over the platform math types. Single precision.
#pragma once
#include <cstdint>

#include "nixa/math.h"

extern const VECTOR4 UpAxis;       // (0, 1, 0, 0)
extern const VECTOR4 ForwardAxis;  // (0, 0, 1, 0)

float VecDistanceSquared(const VECTOR3* a, const VECTOR3* b);
float VecLengthSquared(const VECTOR3* v);
// Scales v to unit length and returns the old length; a zero v stays, giving 0.
float VecNormalize(VECTOR3* v);
float VecDistance(const VECTOR3* a, const VECTOR3* b);

void Vec4Add(const VECTOR4* a, const VECTOR4* b, VECTOR4* out);
const VECTOR4* Vec4Sub(const VECTOR4* a, const VECTOR4* b, VECTOR4* out);  // returns a
void Vec4Scale(const VECTOR4* v, float s, VECTOR4* out);

// An angle in turns wrapped into [0, 1); NaN and infinities give 0.
float WrapUnitFloat(float value);
// The plane's y at the query's x and z.
float PlaneHeightAtXZ(const VECTOR3* normal, const VECTOR3* pointOnPlane, const VECTOR3* query);
// out = matrix x Rx x Ry x Rz; out may be matrix.
void MatrixRotateXYZ(const MATRIX3* matrix, float angleX, float angleY, float angleZ, MATRIX3* out);
void Vec2PerpendicularXZ(const VECTOR3* v, VECTOR3* out);
// The rotation taking unit vector a to unit vector b.
void QuatFromTwoVectors(const VECTOR3* a, const VECTOR3* b, QUATERNION* out);
// m x (mT m)^(-1/2), by series: keeps a nearly orthonormal matrix orthonormal.
void Mat3Orthonormalize(MATRIX3* m);
// 0 counts as a power of two; 0x80000000 does not.
bool IsPowerOfTwo(uint32_t n);
void NullHook();
void ByteSwap32(void* value);
bool PointInOrientedBox(const VECTOR3* point, const VECTOR3* centre, const MATRIX3* orientation,
                        const VECTOR3* halfExtents);
// points: count pairs of floats (x, y).
bool PointInPolygon2D(float x, float y, const float* points, int count);
// Segments as (x0, y0, x1, y1); true when each crosses the other's line.
bool Segments2DIntersect(const float* a, const float* b);
// The same on the x and z of two endpoints each.
bool Segments2DIntersectXZ(const VECTOR3* a, const VECTOR3* b);
void QuatToMatrix(const QUATERNION* q, MATRIX3* out);
// Distance in x-z from a point to the line through origin along direction.
float DistancePointToLine2D(const VECTOR3* point, const VECTOR3* direction, const VECTOR3* origin);
