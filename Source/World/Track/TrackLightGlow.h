// A compartment's street lamps and other lights: "lightglow.dat" describes
// glows (colour, texture, blinking) and lights that place them; each light
// draws its glow as a sprite that faces the eye.
//
// "lightglow.dat", little-endian: int32 glow count G, G glow records of 20
// bytes, int32 light count L, L light records of 132 bytes.
//   glow:  0 red, 1 green, 2 blue, 3 transparency (alpha = 255 - it),
//          4 float blink period in seconds (0 steady), 8 unused,
//          12 size (kept; the sprite scales with distance instead),
//          16 int32 image index in "lightglows.fsh".
//   light: 0 int32 glow index, 4 position x, y, z and a fourth value,
//          20 six corner points (3 floats each, the sprite's two triangles),
//          92 unused (40 bytes).
#pragma once
#include <cstddef>
#include <cstdint>

#include "Source/Core/Memory.h"
#include "cmn/zolt/GeoPrimState.h"
#include "nixa/math.h"

#include "Source/World/Render/LightGlow.h"

constexpr size_t kGlowRecordBytes = 20;
constexpr size_t kLightRecordBytes = 132;

struct TrackLight {
    uint8_t on = 1;
    int32_t glow = 0;
    float position[3] = {0, 0, 0};
    float extra = 0;  // the fourth value, kept with the light
};

class TrackLightGlow : public MemObject {
public:
    TrackLightGlow();
    ~TrackLightGlow();
    TrackLightGlow(const TrackLightGlow&) = delete;
    TrackLightGlow& operator=(const TrackLightGlow&) = delete;

    // Checks the file against its own counts and the images of the shape
    // (imageCount of them): false, with the reason in why, when a count is
    // negative, the records run past the bytes, there are no glows, or a
    // light's glow index or a glow's image index is out of range.
    static bool Check(const void* data, size_t size, int32_t imageCount, char* why, size_t whyLength);

    // Builds the set from a checked file; false (and an empty set) when the
    // file is refused, with the reason in why when given. glowShape:
    // "lightglows.fsh" (may be null: then every image index is out of range).
    bool Init(const void* data, size_t size, const void* glowShape, char* why = nullptr, size_t whyLength = 0);
    void Release();
    // Every light's glow, with the identity orientation from the track.
    void Draw(const MATRIX3* orientation);

    bool Ready() const { return mReady; }
    int32_t LightCount() const { return mLightCount; }
    int32_t GlowCount() const { return mGlowCount; }
    const TrackLight* Light(int i) const { return (i >= 0 && i < mLightCount) ? &mLights[i] : nullptr; }
    LightGlow* Glow(int i) const { return (i >= 0 && i < mGlowCount) ? &mGlows[i] : nullptr; }
    const ZOLT::GeoPrimState& State() const { return mState; }

private:
    ZOLT::GeoPrimState mState;
    int32_t mLightCount = 0;
    TrackLight* mLights = nullptr;
    int32_t mGlowCount = 0;
    LightGlow* mGlows = nullptr;
    bool mReady = false;
};

// The sun's glow, made with the track's resources when the level has a sun
// record and the track's "sun.fsh" exists, and deleted with them. Nothing
// draws it yet: it is kept ready with its two states.
struct SunGlow : public MemObject {
    LightGlow glow;     // eye-relative: placed at the eye plus the position
    VECTOR3 position;   // the record's direction x kSunDistance, z negated
    float size = 0.0f;  // "SunGlow" size, kept for the sprite
    ZOLT::GeoPrimState textured;
    ZOLT::GeoPrimState untextured;
};
constexpr float kSunDistance = 2000.0f;

// "Sun LightGlow" from the sun record's position, the "SunGlow" colour (0..1
// a channel; held to that range) and size, and the first image of the
// shape. Null, with a report, when the position has no direction (zero or
// not finite) or the shape has no image: said as a fault of the file that
// holds the record, or of the one the shape came from.
SunGlow* CreateSunGlow(const float recordPosition[3], const float colour[3], float size, const void* sunShape,
                       const char* recordFile, const char* shapeFile);
// Frees the glow and its texture; null is ignored.
void DestroySunGlow(SunGlow* sun);
