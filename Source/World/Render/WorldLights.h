// The lighting of the current level as the cars and their shadows see it:
// ambient sky and ground colours, the sun, the direction of the light that
// falls on cars, the shadow colour and three directional lights (light 0 is
// the sun). Read from the level's "lighting.ini" at each level start; the
// front end's car widget sets the lights itself.
#pragma once
#include <cstdint>

#include "Source/Core/Subsystem.h"
#include "nixa/math.h"

namespace ZOLT {
class Matrix4;
}

struct WorldLight {
    float colour[3];     // 0..1
    float direction[3];
    float intensity;
};

class WorldLightManager : public Subsystem {
public:
    static constexpr int kLightCount = 3;

    WorldLightManager() { Reset(); }

    void Init() override { Reset(); }
    void DeInit() override {}
    // Resets, then reads the current level's "lighting.ini".
    void LevelInit() override;
    // The level's values stay until the next reset.
    void LevelDeInit() override {}
    void LevelReset() override {}
    void FrontEndInit() override { Reset(); }
    void FrontEndDeInit() override { Reset(); }

    // Every value back to its reset value; loaded stays as it is.
    void Reset();
    // Resets, then reads the file (a missing file reads as an empty one).
    // sunObjectPosition: the level's sun object, as the level table holds it
    // (null: the file's sun position).
    void ReadLighting(const char* path, const float* sunObjectPosition, bool mirrored);

    // Light i (0..2), writable by the caller; null outside the table.
    WorldLight* GetLight(int i) { return (i >= 0 && i < kLightCount) ? &mLights[i] : nullptr; }
    // Each false (nothing stored) for an index outside the table.
    bool SetLight(int i, const float colour[3], float intensity, const float direction[3]);
    bool SetLightColour(int i, const float colour[3]);

    // 0..255 values into floats / 255.
    static void ColorToFloats(int32_t r, int32_t g, int32_t b, int32_t a, float out[4]);
    static void ColorToFloats(int32_t r, int32_t g, int32_t b, float out[3]);
    // How far a view faces the sun, 0 (away) to 1 (towards), in the ground
    // plane; from the view matrix's third column.
    float SunFacing(const ZOLT::Matrix4& view) const;

    int32_t mLoaded = 0;
    int32_t mSpare = 0;
    float mAmbientSky[3];
    float mAmbientGround[3];
    VECTOR3 mSunPosition;
    float mShadowColour[4];
    VECTOR3 mCarLightPosition;  // normalised once read
    WorldLight mLights[kLightCount];
};
