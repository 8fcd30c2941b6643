// Software vertex pipeline: runs an array of vertices through one of 32
// routines chosen by a flags word (matrix, translation, projection, index
// list), then optional clip-code and duplication passes. The matrix routines
// come in a plain and an SSE form, picked per call from the processor flags.
// One set of module state; game thread only.
#pragma once
#include <cstdint>

#include "nixa/math.h"

enum : uint32_t {
    XFORM_INDEXED = 0x01,      // vertices come through the index list
    XFORM_MATRIX = 0x02,       // multiply by the matrix
    XFORM_TRANSLATE = 0x04,    // add the translation
    XFORM_PROJECT = 0x08,      // project to the screen
    XFORM_KEEP = 0x10,         // with XFORM_PROJECT: unprojected x, y, z to the keep list
    XFORM_CLIPCODES = 0x10000, // a clip code per output vertex afterwards
    XFORM_DUPLICATE = 0x20000, // copy each output vertex count[i] times afterwards
    XFORM_FORCEPLAIN = 0x10000000,  // the plain matrix routines whatever the processor
};

// Clip code bits.
enum : uint8_t {
    XFORM_CLIP_NEAR = 1,
    XFORM_CLIP_FAR = 2,
    XFORM_CLIP_TOP = 4,
    XFORM_CLIP_BOTTOM = 8,
    XFORM_CLIP_LEFT = 16,
    XFORM_CLIP_RIGHT = 32,
};

// Each setter stores its item and returns the previous one. Strides are in
// bytes; 0 means the default (12 in, 32 out).
const MATRIX3* XFORM_setmatrix(const MATRIX3* m);
const VECTOR3* XFORM_settranslation(const VECTOR3* t);
int32_t XFORM_setinstride(int32_t stride);
int32_t XFORM_setoutstride(int32_t stride);
const uint32_t* XFORM_setindexlist(const uint32_t* indexes);
uint8_t* XFORM_setclipcodes(uint8_t* codes);
const uint32_t* XFORM_setduplicatecounts(const uint32_t* counts);
void* XFORM_setduplicateoutput(void* output);
uint8_t* XFORM_setduplicatecodes(uint8_t* codes);
float* XFORM_setkeeplist(float* keep);

// Runs n vertices; returns the flags in effect after dropping the bits whose
// data are missing, or 0 when n <= 0 or an array is null. Without projection
// 12 bytes are written per vertex (x, y, z), with it 16 (x', y', z', 1/z).
uint32_t XFORM_process(uint32_t flags, int32_t n, const void* input, void* output);

// fovX and fovY are half-angles in turns.
void XFORM_setviewport(int32_t x, int32_t y, int32_t width, int32_t height, float zNear, float zFar, float fovX,
                       float fovY);
// fovY chosen so that pixels stay square.
void XFORM_setviewportfov(int32_t x, int32_t y, int32_t width, int32_t height, float zNear, float zFar, float fovX);
// One view-space point through the projection; every output is optional.
void XFORM_projectpoint(const VECTOR3* point, float* x, float* y, float* z, float* w, uint8_t* clipCode);
// The view-space direction (at z = 1) of a screen position.
void XFORM_unproject(float sx, float sy, VECTOR3* out);

// Clip codes of one record against the current viewport and clip bounds.
uint8_t XFORM_clipcodeprojected(const float* vertex);  // x', y', z', w
uint8_t XFORM_clipcodeview(const VECTOR3* point);
uint8_t XFORM_clipcode2d(float x, float y);

// Which matrix routines a call with these flags runs (tests, benchmarks).
enum XformVariant { XFORMVARIANT_PLAIN = 0, XFORMVARIANT_SSE = 1 };
int XFORM_variant(uint32_t flags);
// Back to the start-up state: nothing set, default strides, initial viewport (tests).
void XFORM_reset();
