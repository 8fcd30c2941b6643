/*
 * Turns a compartment's light data into glow sprites that can be drawn, and builds the single glow
 * of the sun. Init runs Check over the raw bytes before it reads any record, because the loops
 * that follow index glows and images straight from the file. Glows and lights then live in two
 * plain memory blocks that Release takes apart, and Draw walks the lights, each pointing at a glow
 * it may share with others. The sun's glow stands apart from the sets: CreateSunGlow makes it and
 * DestroySunGlow must free it.
 */
#include "Source/World/Track/TrackLightGlow.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>

#include "Source/Core/GameClock.h"
#include "Source/Core/GameView.h"
#include "Source/Core/Memory.h"
#include "Source/World/Render/LightGlow.h"
#include "Source/World/Render/SingleDraw.h"
#include "cmn/zolt/Device.h"
#include "cmn/zolt/DrawGouraud.h"
#include "cmn/zolt/TAR.h"
#include "nixa/memory.h"
#include "nixa/print.h"
#include "nixa/shape.h"
#include "platform/littleendian.h"

namespace {



// Always returns false, so a caller can store the reason and fail in one statement. A null or
// zero-length buffer is skipped, and a reason too long for it is cut but still terminated.
bool refuse(char* why, size_t whyLength, const char* text) {
    if (why && whyLength) std::snprintf(why, whyLength, "%s", text);
    return false;
}

}  // namespace

TrackLightGlow::TrackLightGlow() = default;

TrackLightGlow::~TrackLightGlow() { Release(); }

bool TrackLightGlow::Check(const void* data, size_t size, int32_t imageCount, char* why, size_t whyLength) {
    const uint8_t* b = static_cast<const uint8_t*>(data);
    char text[128];
    // Nothing past the glow count: no set.
    if (!b || size <= 8) return refuse(why, whyLength, "too short");
    const int32_t glows = le::I32(b);
    if (glows <= 0) return refuse(why, whyLength, glows == 0 ? "no glows" : "negative glow count");
    // Worked out in 64 bits so that a huge count cannot wrap round and pass the size tests. With 2
    // glows the light count sits at 4 + 2 * 20 = 44; with 3 lights the file then needs at least 44
    // + 4 + 3 * 132 = 444 bytes. Extra bytes at the end are accepted.
    const uint64_t lightCountAt = 4 + uint64_t(glows) * kGlowRecordBytes;
    if (lightCountAt + 4 > size) return refuse(why, whyLength, "the glow records run past the end");
    const int32_t lights = le::I32(b + lightCountAt);
    if (lights < 0) return refuse(why, whyLength, "negative light count");
    if (lightCountAt + 4 + uint64_t(lights) * kLightRecordBytes > size)
        return refuse(why, whyLength, "the light records run past the end");
    // With an imageCount of 0 the first glow already fails here, so a set cannot be built without
    // its shape.
    for (int32_t i = 0; i < glows; ++i) {
        const int32_t image = le::I32(b + 4 + size_t(i) * kGlowRecordBytes + 16);
        if (image < 0 || image >= imageCount) {
            std::snprintf(text, sizeof text, "glow %d names image %d of %d", int(i), int(image), int(imageCount));
            return refuse(why, whyLength, text);
        }
    }
    // Init and Draw use this index on the glow array without testing it again, so it has to be
    // proved in range here.
    for (int32_t j = 0; j < lights; ++j) {
        const int32_t glow = le::I32(b + lightCountAt + 4 + size_t(j) * kLightRecordBytes);
        if (glow < 0 || glow >= glows) {
            std::snprintf(text, sizeof text, "light %d names glow %d of %d", int(j), int(glow), int(glows));
            return refuse(why, whyLength, text);
        }
    }
    return true;
}

bool TrackLightGlow::Init(const void* data, size_t size, const void* glowShape, char* why, size_t whyLength) {
    // The old set goes before the new file is looked at. A refused file therefore leaves the
    // object empty, and a second Init does not leak the first set's blocks.
    Release();
    const int32_t images = glowShape ? SHAPE_count(glowShape) : 0;
    if (why && whyLength) why[0] = 0;
    if (!Check(data, size, images, why, whyLength)) return false;
    const uint8_t* b = static_cast<const uint8_t*>(data);
    const int32_t glows = le::I32(b);
    const uint8_t* lightBase = b + 4 + size_t(glows) * kGlowRecordBytes;
    const int32_t lights = le::I32(lightBase);
    lightBase += 4;

    // Raw memory only: the glows and lights are constructed in place further down, which is why
    // Release runs the glow destructors by hand.
    void* glowBlock = MEM_alloc("TrackLightGlow Instance List", int32_t(sizeof(LightGlow) * size_t(glows)),
                                uint32_t(CLASS_LEVEL));
    void* lightBlock = lights > 0 ? MEM_alloc("TrackLightGlow Light List",
                                              int32_t(sizeof(TrackLight) * size_t(lights)), uint32_t(CLASS_LEVEL))
                                  : nullptr;
    // Both blocks or neither. The members are not set yet, so whichever block did arrive must be
    // freed here; Release would not find it. No light block is normal when the file has no lights.
    if (!glowBlock || (lights > 0 && !lightBlock)) {
        if (glowBlock) MEM_free(glowBlock);
        if (lightBlock) MEM_free(lightBlock);
        if (why && whyLength)
            std::snprintf(why, whyLength, "no memory for %d glows and %d lights", int(glows), int(lights));
        return false;
    }
    mGlows = static_cast<LightGlow*>(glowBlock);
    mGlowCount = glows;
    // Simulation ticks to seconds at 60 a second: tick 90 gives 1.5. Every glow of the set starts
    // its blink timing from this same moment.
    const float now = float(SimTick) / 60.0f;
    // Two triangles that share the diagonal from (0,0) to (1,1), which is why those two corners
    // appear twice.
    static const float kTexCoords[6][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 1}, {1, 0}, {0, 0}};
    for (int32_t i = 0; i < glows; ++i) {
        const uint8_t* r = b + 4 + size_t(i) * kGlowRecordBytes;
        LightGlow* g = new (&mGlows[i]) LightGlow();
        g->mScale = 1.0f;
        g->mFactor = 1.0f;
        g->mBlinkPeriod = le::F32(r + 4);
        g->mRed = r[0];
        g->mGreen = r[1];
        g->mBlue = r[2];
        // The file stores transparency, so the byte is turned round: 55 gives alpha 200 and an
        // intensity of about 0.78. With red 255, green 128 and blue 0 the packed colour becomes
        // 0xC8FF8000, alpha in the top byte.
        const uint32_t alpha = 255u - r[3];
        g->mColour = alpha << 24 | uint32_t(r[0]) << 16 | uint32_t(r[1]) << 8 | r[2];
        g->mIntensity = float(alpha) / 255.0f;
        for (int v = 0; v < 6; ++v) {
            g->mTexCoords[v][0] = kTexCoords[v][0];
            g->mTexCoords[v][1] = kTexCoords[v][1];
        }
        const void* shape = SHAPE_getbyindex(glowShape, le::I32(r + 16));
        void* block = ZOLT::Alloc(sizeof(ZOLT::TAR), "TrackLightGlow TAR");
        // When the texture's memory cannot be had the glow stays in the set with a null texture;
        // Init does not fail for it.
        g->mTexture = block ? new (block) ZOLT::TAR(shape) : nullptr;
        g->mLastToggle = now;
        g->mHidden = 0;
        // Lamps along the track grow and fade with distance.
        g->mDistanceFade = 1;
    }

    mLights = static_cast<TrackLight*>(lightBlock);
    mLightCount = lights;
    for (int32_t j = 0; j < lights; ++j) {
        const uint8_t* r = lightBase + size_t(j) * kLightRecordBytes;
        TrackLight* light = new (&mLights[j]) TrackLight();
        light->on = 1;
        light->glow = le::I32(r);
        for (int k = 0; k < 3; ++k) light->position[k] = le::F32(r + 4 + 4 * k);
        light->extra = le::F32(r + 16);
        // The six points are the sprite's two triangles; corners 2 and 3
        // trade places so the first four go round the quad. A glow shared by
        // several lights keeps the corners of the last.
        float points[6][3];
        // Point p starts at byte 20 + 12 * p of the record, so the last one ends at byte 92.
        for (int p = 0; p < 6; ++p)
            for (int k = 0; k < 3; ++k) points[p][k] = le::F32(r + 20 + 12 * p + 4 * k);
        static const int kFrom[4] = {0, 1, 3, 2};
        LightGlow& g = mGlows[light->glow];
        for (int c = 0; c < 4; ++c) {
            for (int k = 0; k < 3; ++k) g.mCorners[c][k] = points[kFrom[c]][k];
            g.mCorners[c][3] = 1.0f;
        }
    }

    SetGlowRenderState(&mState);
    // Set last, once both arrays and the render state are complete, since Draw does nothing until
    // it is true.
    mReady = true;
    return true;
}

// Each glow gives up its texture and is destroyed before the block under it is freed. Lights hold
// plain values and need no destructor. Clearing the pointers and counts makes a repeated call
// harmless, which Init and the destructor rely on.
void TrackLightGlow::Release() {
    if (mGlows) {
        for (int32_t i = 0; i < mGlowCount; ++i) {
            mGlows[i].ReleaseTexture();
            mGlows[i].~LightGlow();
        }
        MEM_free(mGlows);
    }
    if (mLights) MEM_free(mLights);
    mGlows = nullptr;
    mLights = nullptr;
    mGlowCount = 0;
    mLightCount = 0;
    mReady = false;
}

void TrackLightGlow::Draw(const MATRIX3* orientation) {
    if (!mReady || mLightCount == 0) return;
    // One state serves the whole set, so it is handed to the batcher once, before the loop.
    if (ZOLT::DrawGouraudTextured* batcher = gpZOLTSingleDrawTex) batcher->SetState(mState);
    // Without depth writes, overlapping sprites cannot hide one another through the depth buffer.
    // They are switched on again after the loop, whatever the setting was before.
    ZOLT::GeoPrimState::ApplyDepthWrite(false);
    const VECTOR3 direction{0.0f, 0.0f, 1.0f};
    for (int32_t j = 0; j < mLightCount; ++j) {
        const TrackLight& light = mLights[j];
        if (!light.on) continue;
        const VECTOR3 position{light.position[0], light.position[1], light.position[2]};
        LightGlow::DrawTrackGlow(&mGlows[light.glow], GetPlayerView(0), orientation, &position, &direction);
    }
    ZOLT::GeoPrimState::ApplyDepthWrite(true);
}

namespace {
// 0..1 to a byte; anything else held to the range (NaN reads as 0).
uint8_t channelByte(float v) { return uint8_t(v > 0.0f ? (v < 1.0f ? v * 255.0f : 255.0f) : 0.0f); }
}  // namespace

SunGlow* CreateSunGlow(const float recordPosition[3], const float colour[3], float size, const void* sunShape,
                       const char* recordFile, const char* shapeFile) {
    if (!recordPosition || !colour) return nullptr;
    const float x = recordPosition[0], y = recordPosition[1], z = recordPosition[2];
    const float length = std::sqrt(x * x + y * y + z * z);
    // Catches a zero vector, NaN and infinities, and also components so large that their squares
    // overflow. Any of these would spoil the division by length below.
    if (!std::isfinite(length) || !(length > 0.0f)) {
        PRINT_datafault(recordFile ? recordFile : "level.dat",
                        "the sun record's position (%g, %g, %g) gives no direction; the track has no sun glow",
                        double(x), double(y), double(z));
        return nullptr;
    }
    const void* image = sunShape ? SHAPE_getbyindex(sunShape, 0) : nullptr;
    if (!image) {
        PRINT_datafault(shapeFile ? shapeFile : "sun.fsh", "sun.fsh has no image; the track has no sun glow");
        return nullptr;
    }
    SunGlow* sun = new ("Sun LightGlow", CLASS_LEVEL) SunGlow();
    if (!sun) return nullptr;
    // Scales the vector to kSunDistance whatever its own length. A record of (0, 3, 4) has length
    // 5, so k is 400 and the position becomes (0, 1200, -1600).
    const float k = kSunDistance / length;
    sun->position = VECTOR3{x * k, y * k, -z * k};
    sun->size = size;
    LightGlow& g = sun->glow;
    g.mScale = 1.0f;
    g.mFactor = 1.0f;
    g.mBlinkPeriod = 0.0f;
    // The fraction is dropped, so 0.5 becomes 127; values above 1 give 255 and negative ones 0.
    g.mRed = channelByte(colour[0]);
    g.mGreen = channelByte(colour[1]);
    g.mBlue = channelByte(colour[2]);
    g.mColour = 0xFF000000u | uint32_t(g.mRed) << 16 | uint32_t(g.mGreen) << 8 | g.mBlue;
    g.mIntensity = 1.0f;
    g.mEyeRelative = 1;
    static const float kTexCoords[6][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 1}, {1, 0}, {0, 0}};
    for (int v = 0; v < 6; ++v) {
        g.mTexCoords[v][0] = kTexCoords[v][0];
        g.mTexCoords[v][1] = kTexCoords[v][1];
    }
    void* block = ZOLT::Alloc(sizeof(ZOLT::TAR), "TrackLightGlow TAR");
    g.mTexture = block ? new (block) ZOLT::TAR(image) : nullptr;
    g.mLastToggle = float(SimTick) / 60.0f;
    // Both states blend additively with no culling and no alpha test. They differ in two settings:
    // the textured one passes every depth test, while the untextured one is hidden by nearer
    // geometry.
    for (ZOLT::GeoPrimState* state : {&sun->textured, &sun->untextured}) {
        const bool textured = state == &sun->textured;
        state->SetPrimitiveType(ZOLT::PT_TRIANGLELIST);
        state->SetShading(ZOLT::S_GOURAUD);
        state->SetTextureEnable(textured ? 1 : 0);
        state->SetAlphaTestEnable(0);
        state->SetAlphaBlendMode(ZOLT::ABM_ADD);
        state->SetTransparencyMethod(ZOLT::TM_ALPHA);
        state->SetCullEnable(0);
        state->SetDepthTestMethod(textured ? ZOLT::CMP_ALWAYS : ZOLT::CMP_LEQUAL);
    }
    return sun;
}

void DestroySunGlow(SunGlow* sun) {
    if (!sun) return;
    // The texture is released while the glow still exists, the same order as in
    // TrackLightGlow::Release.
    sun->glow.ReleaseTexture();
    delete sun;
}
