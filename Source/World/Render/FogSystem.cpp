/*
 * Holds the current fog values, moves them towards those passed in each frame and sets the render
 * context from them. Update runs start, end and the two densities through Ease, one channel each.
 * Fog is on only when the caller of Apply asks for it and both mEnabled (switched by Enable and
 * Disable) and mApplied (set per level) are non-zero.
 */
#include "Source/World/Render/FogSystem.h"

#include <cmath>

#include "Source/Core/Game/GameRules.h"
#include "Source/Core/SystemManager.h"
#include "Source/World/Render/Graphics.h"
#include "cmn/zolt/RenderContext.h"

void FogSystem::Init() {
    RenderContext* context = GetGraphicsContext();
    if (!context) return;
    mEnabled = 0;
    context->SetFogEnable(false);
    context->SetFogTableMode(uint32_t(mTableMode));
    context->SetFogVertexMode(uint32_t(mVertexMode));
    context->SetFogColour(colour());
    context->SetFogDensity(mDensity);
    context->SetFogStart(mStart);
    context->SetFogEnd(mEnd);
    mApplied = 1;
}

// Without game rules mApplied is 0, and Apply then switches fog off even after Enable.
void FogSystem::LevelInit() {
    const GameRules* rules = GetSubsystem<GameRules>(SLOT_GAMERULES);
    mApplied = (rules && rules->GetSetting(kSettingEffectsDetail) >= 4) ? 1 : 0;
}

void FogSystem::setColour(uint32_t argb) {
    mAlpha = int32_t(argb >> 24);
    mRed = int32_t((argb >> 16) & 0xFF);
    mGreen = int32_t((argb >> 8) & 0xFF);
    mBlue = int32_t(argb & 0xFF);
}

void FogSystem::SetFog(float density, float skyDensity, float start, float end, int32_t mode, uint32_t argb,
                       int32_t rampFrames) {
    mDensity = density;
    mSkyDensity = skyDensity;
    mStart = start;
    mEnd = end;
    mVertexMode = mode;
    setColour(argb);
    mRampFrames = rampFrames;
}

// The curve is half a sine wave, with g = counter / frames - 0.5. From 0 to 10 over 4 frames,
// counter starting at 1: g = -0.25 gives 1.46, g = 0 gives 5, and the third call lands on 10. A
// length below 1 leaves the value alone.
void FogSystem::Ease(Channel& ch, float* value, float target, int32_t frames) {
    if (frames < 1) return;
    if (*value == target) {
        ch.counter = 1;
        ch.total = 0.0f;
        ch.perFrame = 0.0f;
        return;
    }
    // The last step assigns the target itself, so no rounding error is left over.
    if (ch.counter + 1 == frames) {
        *value = target;
        return;
    }
    // A total near zero marks a ramp not yet begun.
    if (std::fabs(ch.total) < 1e-11f) {
        ch.base = *value;
        ch.total = target - *value;
        ch.perFrame = ch.total / float(frames);
    }
    float g = 0.0f;
    if (ch.total != 0.0f) g = 1.0f - (target - (float(ch.counter) * ch.perFrame + ch.base)) / ch.total - 0.5f;
    const float offset = g == 0.0f ? 0.0f : ch.total * (std::sin(3.14159265358979f * g) + 1.0f) / 2.0f;
    // g = 0 at the midpoint also yields offset 0, so the halfway value is set here.
    if (offset == 0.0f) {
        if (ch.counter == frames / 2) *value = ch.base + ch.total / 2.0f;
        ++ch.counter;
    } else {
        ++ch.counter;
        *value = ch.base + offset;
    }
}

void FogSystem::Update(float density, float skyDensity, float start, float end, int32_t mode, uint32_t argb,
                       int32_t rampFrames) {
    mVertexMode = mode;
    setColour(argb);
    mRampFrames = rampFrames;
    for (Channel& ch : mChannels)
        if (ch.counter == 0) ch.counter = 1;
    Ease(mChannels[0], &mStart, start, rampFrames);
    Ease(mChannels[1], &mEnd, end, rampFrames);
    Ease(mChannels[2], &mDensity, density, rampFrames);
    Ease(mChannels[3], &mSkyDensity, skyDensity, rampFrames);
}

void FogSystem::Disable() {
    mEnabled = 0;
    if (RenderContext* context = GetGraphicsContext()) context->SetFogEnable(false);
}

void FogSystem::Apply(bool sky, bool on) {
    RenderContext* context = GetGraphicsContext();
    if (!context) return;
    if (!on || !mEnabled || !mApplied) {
        context->SetFogEnable(false);
        return;
    }
    context->SetFogEnable(true);
    context->SetFogTableMode(0);
    context->SetFogVertexMode(2);
    context->SetFogColour(colour());
    context->SetFogDensity(AppliedDensity(sky));
}

// Density 20 gives the world 0.2; with sky density 0.5 the sky gets 20 * 0.5 * 0.04 = 0.4.
float FogSystem::AppliedDensity(bool sky) const {
    const float density = sky ? mDensity * mSkyDensity * 0.04f : mDensity * 0.01f;
    return density < 0.0f ? 0.0f : (density > 1.0f ? 1.0f : density);
}
