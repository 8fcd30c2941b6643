// Writer for "lightglow.dat", a compartment's light glows, little-endian:
//   int32 glow count, glow records of 20 bytes (red, green, blue,
//   transparency, float blink period, float unused, float size, int32 image),
//   int32 light count, light records of 132 bytes (int32 glow, float x, y, z,
//   float fourth value, six corner points of 3 floats, 40 bytes of zeros).
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "tools/formats/bytes.h"

struct LightGlowDatGlow {
    uint8_t red = 255, green = 255, blue = 255, transparency = 0;
    float blinkPeriod = 0.0f;  // seconds between toggles; 0 steady
    float size = 1.0f;
    int32_t image = 0;  // in "lightglows.fsh"
};

struct LightGlowDatLight {
    int32_t glow = 0;
    float position[3] = {0, 0, 0};  // the file's frame (z mirrored)
    float extra = 0.0f;
    float corners[6][3] = {};  // sprite space, the two triangles
};

struct LightGlowDat {
    std::vector<LightGlowDatGlow> glows;
    std::vector<LightGlowDatLight> lights;
};

constexpr size_t kLightGlowDatGlowBytes = 20;
constexpr size_t kLightGlowDatLightBytes = 132;

Bytes BuildLightGlowDat(const LightGlowDat& file);
// A square sprite of half size h: the six points whose first four, with the
// middle two swapped, go round the quad.
void LightGlowSquare(float h, float corners[6][3]);
