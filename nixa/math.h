// Vector and matrix math over small float records, and the platform's random
// generator. Angles are in turns (1.0 is a full circle). Vectors are rows
// multiplied on the left of a matrix (v x M), so the translation of a 4 x 4
// matrix sits in its last row. Inputs come first, the output last; where an
// output may be one of the inputs it says so.
#pragma once
#include <cstdint>

struct VECTOR3 {
    float x, y, z;
};

// Homogeneous: the point it names is (x/w, y/w, z/w).
struct VECTOR4 {
    float x, y, z, w;
};

// Row-major: m0 m1 m2 / m3 m4 m5 / m6 m7 m8.
struct MATRIX3 {
    float m[9];
};

// Row-major; rows 0-2 rotation and scale, row 3 the translation.
struct MATRIX4 {
    float m[16];
};

struct QUATERNION {
    float x, y, z, w;
};

// Turns to radians and back.
constexpr float MATH_TWOPI = 6.2831855f;
constexpr float MATH_INVTWOPI = 0.15915494f;

// ---------------------------------------------------------------- VECTOR3
// Outputs may be inputs throughout.
void MATH_cross(const VECTOR3* a, const VECTOR3* b, VECTOR3* out);
void MATH_crossnormal(const VECTOR3* a, const VECTOR3* b, VECTOR3* out);
// A zero vector comes out as the zero vector.
void MATH_normalize(const VECTOR3* v, VECTOR3* out);
void MATH_normalizescale(const VECTOR3* v, float s, VECTOR3* out);
float MATH_dot(const VECTOR3* a, const VECTOR3* b);
void MATH_dotarray(int32_t n, const VECTOR3* vectors, const VECTOR3* v, float* out);
float MATH_length(const VECTOR3* v);
float MATH_distance(const VECTOR3* a, const VECTOR3* b);
float MATH_angle(const VECTOR3* a, const VECTOR3* b);  // turns, 0 to 0.5
void MATH_addarray(int32_t n, const VECTOR3* vectors, const VECTOR3* v, VECTOR3* out);
void MATH_subarray(int32_t n, const VECTOR3* vectors, const VECTOR3* v, VECTOR3* out);
void MATH_scalearray(int32_t n, const VECTOR3* vectors, float s, VECTOR3* out);

// ---------------------------------------------------------------- VECTOR4
void MATH_cross4(const VECTOR4* a, const VECTOR4* b, VECTOR4* out);
void MATH_crossnormal4(const VECTOR4* a, const VECTOR4* b, VECTOR4* out);
// x, y, z scaled so that the point has length 1; w kept.
void MATH_normalize4(const VECTOR4* v, VECTOR4* out);
void MATH_normalizescale4(const VECTOR4* v, float s, VECTOR4* out);
float MATH_dot4(const VECTOR4* a, const VECTOR4* b);
float MATH_length4(const VECTOR4* v);
float MATH_distance4(const VECTOR4* a, const VECTOR4* b);
float MATH_angle4(const VECTOR4* a, const VECTOR4* b);
// Each result keeps vectors[i].w; v is brought to that w first.
void MATH_addarray4(int32_t n, const VECTOR4* vectors, const VECTOR4* v, VECTOR4* out);
void MATH_subarray4(int32_t n, const VECTOR4* vectors, const VECTOR4* v, VECTOR4* out);
void MATH_scalearray4(int32_t n, const VECTOR4* vectors, float s, VECTOR4* out);

// ---------------------------------------------------------------- scalars
float MATH_sqrt(float x);
float MATH_sin(float angle);
float MATH_cos(float angle);
float MATH_tan(float angle);
void MATH_sincos(float angle, float* sinOut, float* cosOut);
float MATH_atan2(float y, float x);  // turns, -0.5 to 0.5
// Angle of (a, b) from the +b axis towards +a in 1/1024 turns, -512 to 512.
int32_t MATH_iatan2(int32_t a, int32_t b);
// 16.16 quotients; a zero divisor saturates (0 for 0 / 0).
int32_t MATH_fixdiv(int32_t a, int32_t b);
int32_t MATH_fixdiv64(int32_t a, int32_t b);

// ---------------------------------------------------------------- MATRIX3
void MATH_matmul3(const MATRIX3* a, const MATRIX3* b, MATRIX3* out);  // out may be a or b
void MATH_transpose3(const MATRIX3* m, MATRIX3* out);                  // in place allowed
void MATH_scalematrix3(const MATRIX3* m, const VECTOR3* v, MATRIX3* out);
void MATH_makerotx3(MATRIX3* out, float angle);
void MATH_makeroty3(MATRIX3* out, float angle);
void MATH_makerotz3(MATRIX3* out, float angle);
// R(angle) x m; out may be m.
void MATH_rotatex3(const MATRIX3* m, float angle, MATRIX3* out);
void MATH_rotatey3(const MATRIX3* m, float angle, MATRIX3* out);
void MATH_rotatez3(const MATRIX3* m, float angle, MATRIX3* out);
void MATH_makerotaxis3(const VECTOR3* axis, float angle, MATRIX3* out);
// Rz(z) x Ry(y) x Rx(x).
void MATH_eulertomatrix3(float x, float y, float z, MATRIX3* out);
// Each angle in 0 <= a < 1.
void MATH_matrix3toeuler(const MATRIX3* m, float* x, float* y, float* z);
// x in bits 21-31, y in 10-20 (2048 per turn), z in 0-9 (1024 per turn).
void MATH_packeuler(const MATRIX3* m, uint32_t* out);
void MATH_unpackeuler(uint32_t packed, MATRIX3* out);
void MATH_quattomatrix3(const QUATERNION* q, MATRIX3* out);
void MATH_matrix3toquat(const MATRIX3* m, QUATERNION* q);
void MATH_quattoeuler(const QUATERNION* q, float* x, float* y, float* z);
void MATH_eulertoquat(float x, float y, float z, QUATERNION* q);

// ---------------------------------------------------------------- MATRIX4
void MATH_matmul4(const MATRIX4* a, const MATRIX4* b, MATRIX4* out);  // out may be a or b
void MATH_transform4(const VECTOR3* p, const MATRIX4* m, VECTOR4* out);      // (p, 1) x m
void MATH_transformpoint(const VECTOR3* p, const MATRIX4* m, VECTOR3* out);  // its x, y, z
void MATH_transformvec4(const VECTOR4* v, const MATRIX4* m, VECTOR4* out);
void MATH_transformvec4to3(const VECTOR4* v, const MATRIX4* m, VECTOR3* out);
// m x R(angle), all four rows; out may be m.
void MATH_rotatex4(const MATRIX4* m, float angle, MATRIX4* out);
void MATH_rotatey4(const MATRIX4* m, float angle, MATRIX4* out);
void MATH_rotatez4(const MATRIX4* m, float angle, MATRIX4* out);
// m x T, T the identity with its last row replaced by v.
void MATH_translate4(const MATRIX4* m, const VECTOR4* v, MATRIX4* out);
void MATH_scalecolumns4(const MATRIX4* m, const VECTOR4* v, MATRIX4* out);
// Every row (x, y, z, w) becomes (x, y, a z + b w, z).
void MATH_projectz4(const MATRIX4* m, float a, float b, MATRIX4* out);
void MATH_transpose4(const MATRIX4* m, MATRIX4* out);

// ---------------------------------------------------------------- arrays of points
// Through the software vertex pipeline. Points are read 12 bytes apart and
// exactly 12 bytes are written per point; out may be points.
void MATH_transformpoints(int32_t n, const VECTOR3* points, const MATRIX3* m, VECTOR3* out);
void MATH_transformpointstranslate(int32_t n, const VECTOR3* points, const MATRIX3* m, const VECTOR3* t, void* out,
                                   int32_t outStride);
// The name the game's subsystems use for the same operation.
inline void MATH_transformpointsnormals(int32_t n, const VECTOR3* points, const MATRIX3* m, const VECTOR3* t,
                                        void* out, int32_t outStride) {
    MATH_transformpointstranslate(n, points, m, t, out, outStride);
}

// ---------------------------------------------------------------- random numbers
// One generator for the whole program; use it from one thread.
void MATH_seedrandom(uint32_t seed);
uint32_t MATH_random();
