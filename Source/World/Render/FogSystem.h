// Distance fog: the current fog of the player's compartment, eased from
// compartment to compartment with a sinusoidal ramp, and the render
// context's fog states for the world and the (more strongly fogged) sky.
#pragma once
#include <cstdint>

#include "Source/Core/Subsystem.h"

class FogSystem : public Subsystem {
public:
    struct Channel {
        float base = 0.0f;
        float total = 0.0f;
        float perFrame = 0.0f;
        int32_t counter = 0;
    };

    void Init() override;
    void DeInit() override {}
    // Fog only at the highest effects detail.
    void LevelInit() override;
    void LevelDeInit() override {}
    void LevelReset() override {}

    // Every value at once.
    void SetFog(float density, float skyDensity, float start, float end, int32_t mode, uint32_t colour,
                int32_t rampFrames);
    // Once a frame: mode, colour and ramp length at once, the rest eased.
    void Update(float density, float skyDensity, float start, float end, int32_t mode, uint32_t colour,
                int32_t rampFrames);
    void Enable() { mEnabled = 1; }
    void Disable();
    // The render context's fog for what is drawn next.
    void Apply(bool sky, bool on);

    // The density Apply gives the render context, clamped to 0..1.
    float AppliedDensity(bool sky) const;
    // One channel's step towards its target over a ramp of frames frames.
    static void Ease(Channel& channel, float* value, float target, int32_t frames);

    Channel mChannels[4];  // start, end, density, sky density
    int32_t mAlpha = 255, mRed = 0, mGreen = 0, mBlue = 0;
    float mStart = 0.0f, mEnd = 0.0f, mDensity = 0.0f, mSkyDensity = 0.0f;
    int32_t mTableMode = 0;
    int32_t mVertexMode = 1;
    int32_t mRampFrames = 0;
    uint8_t mEnabled = 0;
    uint8_t mApplied = 0;

private:
    uint32_t colour() const {
        return (uint32_t(mAlpha & 0xFF) << 24) | (uint32_t(mRed & 0xFF) << 16) | (uint32_t(mGreen & 0xFF) << 8) |
               uint32_t(mBlue & 0xFF);
    }
    void setColour(uint32_t argb);
};
