#include "Source/World/Render/LightGlow.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Source/Core/Game/PlatformSystem.h"
#include "Source/Core/GameClock.h"
#include "Source/Core/GameView.h"
#include "Source/Core/SystemManager.h"
#include "Source/World/Render/SingleDraw.h"
#include "nixa/math.h"
#include "cmn/zolt/DrawGouraud.h"
#include "cmn/zolt/GeoPrimState.h"
#include "cmn/zolt/Matrix4.h"
#include "cmn/zolt/TAR.h"
#include "cmn/zolt/Viewport.h"

namespace {

LightGlowSettings gSettings;
float gSunVisibility[kGlowViews] = {};

// How far in from the view's edge the sun fades in (in normalised device units).
constexpr float kSunEdgeFade = 0.1f;

VECTOR3 sub(const VECTOR3& a, const VECTOR3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float dot(const VECTOR3& a, const VECTOR3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
VECTOR3 cross(const VECTOR3& a, const VECTOR3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float length(const VECTOR3& a) { return std::sqrt(dot(a, a)); }
VECTOR3 unit(const VECTOR3& a) {
    const float l = length(a);
    return l > 0.0f ? VECTOR3{a.x / l, a.y / l, a.z / l} : VECTOR3{0.0f, 0.0f, 0.0f};
}
// Row vector times the matrix: how orientations turn owner-space directions.
VECTOR3 turn(const VECTOR3& v, const MATRIX3& m) {
    return {v.x * m.m[0] + v.y * m.m[3] + v.z * m.m[6], v.x * m.m[1] + v.y * m.m[4] + v.z * m.m[7],
            v.x * m.m[2] + v.y * m.m[5] + v.z * m.m[8]};
}

// The camera's eye in the glows' frame.
VECTOR3 eyeOf(const PlayerView* director) {
    VECTOR3 eye{0.0f, 0.0f, 0.0f};
    if (director) director->GetEyePosition(&eye);
    eye.z = -eye.z;
    return eye;
}

int viewOf(const PlayerView* director) {
    for (int i = 0; i < kGlowViews && i < 2; ++i)
        if (GetPlayerView(i) == director) return i;
    return 0;
}

// Rows: the sprite's x, y and z axes, scaled; then its position.
void spriteMatrix(const VECTOR3& x, const VECTOR3& y, const VECTOR3& z, float scale, const VECTOR3& at,
                  ZOLT::Matrix4* m) {
    const VECTOR3 rows[3] = {x, y, z};
    for (int r = 0; r < 3; ++r) {
        m->m[r * 4 + 0] = rows[r].x * scale;
        m->m[r * 4 + 1] = rows[r].y * scale;
        m->m[r * 4 + 2] = rows[r].z * scale;
        m->m[r * 4 + 3] = 0.0f;
    }
    m->m[12] = at.x, m->m[13] = at.y, m->m[14] = at.z, m->m[15] = 1.0f;
}

// Faces the eye: z along the line of sight, y as near to up as it allows.
void facingMatrix(const VECTOR3& toEye, float scale, const VECTOR3& at, ZOLT::Matrix4* m) {
    const VECTOR3 z = toEye;
    VECTOR3 x = unit(cross(VECTOR3{0.0f, 1.0f, 0.0f}, z));
    if (length(x) == 0.0f) x = {1.0f, 0.0f, 0.0f};  // looking straight up or down
    spriteMatrix(x, cross(z, x), z, scale, at, m);
}

uint32_t argb(const LightGlow& g, uint32_t alpha) {
    return (alpha << 24) | (uint32_t(g.mRed) << 16) | (uint32_t(g.mGreen) << 8) | g.mBlue;
}

// 0..1 to 0..255, truncated.
uint32_t alphaOf(float fraction) { return uint32_t(std::min(std::max(fraction, 0.0f), 1.0f) * 255.0f); }

// Blinking: false when the glow is hidden now.
bool shows(LightGlow* g) {
    if (g->mBlinkPeriod > 0.0f) {
        const float now = float(SimTick) / 60.0f;
        if (now >= g->mLastToggle + g->mBlinkPeriod) {
            g->mLastToggle = now;
            g->mHidden = g->mHidden ? 0 : 1;
        }
    }
    return !g->mHidden;
}

// The six vertices of the two triangles; nothing while the game is switched away.
void drawSprite(LightGlow* g, const ZOLT::Matrix4& matrix) {
    ZOLT::DrawGouraudTextured* batcher = gpZOLTSingleDrawTex;
    if (!batcher) return;
    batcher->SetTexture(g->mTexture);
    batcher->SetModelMatrix(matrix);
    if (ServiceWindowMessages()) return;
    batcher->SetPrimitiveType(ZOLT::PT_TRIANGLELIST);
    static constexpr int kCorner[6] = {0, 1, 2, 2, 3, 0};
    for (int i = 0; i < 6; ++i) {
        const float* c = g->mCorners[kCorner[i]];
        batcher->AddVertex(VECTOR4{c[0], c[1], c[2], 1.0f}, g->mColour,
                           VECTOR3{g->mTexCoords[i][0], g->mTexCoords[i][1], 1.0f});
    }
    batcher->EndPrimitive();
    batcher->Flush();
}

// How much of the sun at that point lies inside the view begun last: 1 well
// inside, fading to 0 at the edges, 0 behind the camera.
float measureSun(const VECTOR3& at) {
    ZOLT::Matrix4 viewProjection;
    ZOLT::GetCurrentViewMatrix()->Multiply(ZOLT::GetCurrentProjectionMatrix(), &viewProjection);
    const float* m = viewProjection.m;
    const float x = at.x * m[0] + at.y * m[4] + at.z * m[8] + m[12];
    const float y = at.x * m[1] + at.y * m[5] + at.z * m[9] + m[13];
    const float w = at.x * m[3] + at.y * m[7] + at.z * m[11] + m[15];
    if (!(w > 0.0f)) return 0.0f;
    const float edge = std::max(std::fabs(x / w), std::fabs(y / w));
    const float inside = (1.0f - edge) / kSunEdgeFade;
    return std::isfinite(inside) ? std::min(std::max(inside, 0.0f), 1.0f) : 0.0f;
}

}  // namespace

LightGlow::LightGlow()
    : mBlinkPeriod(0.0f),
      mScale(1.0f),
      mHidden(0),
      mCorners{},
      mTexCoords{},
      mColour(0),
      mLastToggle(0.0f),
      mTexture(nullptr),
      mRed(0),
      mGreen(0),
      mBlue(0),
      mDirectional(0),
      mIntensity(0.0f),
      mDistanceFade(0),
      mEyeRelative(0),
      mFactor(1.0f) {}

void SetGlowRenderState(ZOLT::GeoPrimState* state) {
    state->SetShading(ZOLT::S_GOURAUD);
    state->SetTextureEnable(1);
    state->SetAlphaTestEnable(0);
    state->SetAlphaBlendMode(ZOLT::ABM_ADD);
    state->SetTransparencyMethod(ZOLT::TM_ALPHA);
    state->SetCullEnable(0);
    state->SetDepthTestMethod(ZOLT::CMP_LEQUAL);
    // Glows never write depth; a state that followed the render context
    // would switch depth writes back on as the batcher applies it.
    state->SetZWritesEnable(0);
}

void LightGlow::ReleaseTexture() {
    ZOLT::DestroyTAR(mTexture);
    mTexture = nullptr;
}

void LightGlow::Draw(LightGlow* g, PlayerView* director, const MATRIX3* orientation, const VECTOR3* position,
                     const VECTOR3* direction) {
    if (!g || !position || !shows(g)) return;
    const VECTOR3 toEye = unit(sub(*position, eyeOf(director)));
    ZOLT::Matrix4 matrix;
    if (g->mDirectional && orientation && direction) {
        const float facing = std::max(0.0f, dot(toEye, turn(*direction, *orientation)));
        g->mColour = argb(*g, alphaOf(g->mIntensity * facing));
        // The owner's axes turned 90 degrees about x: y becomes z, z becomes -y.
        const MATRIX3& o = *orientation;
        spriteMatrix({o.m[0], o.m[1], o.m[2]}, {o.m[6], o.m[7], o.m[8]}, {-o.m[3], -o.m[4], -o.m[5]}, g->mScale,
                     *position, &matrix);
    } else {
        g->mColour = argb(*g, 0xFF);
        facingMatrix(toEye, g->mScale, *position, &matrix);
    }
    drawSprite(g, matrix);
}

void LightGlow::DrawTrackGlow(LightGlow* g, PlayerView* director, const MATRIX3* orientation,
                              const VECTOR3* position, const VECTOR3* direction) {
    if (!g || !position || !shows(g)) return;
    const VECTOR3 eye = eyeOf(director);
    const VECTOR3 at = g->mEyeRelative ? VECTOR3{eye.x + position->x, eye.y + position->y, eye.z + position->z}
                                       : *position;
    const VECTOR3 fromEye = sub(at, eye);
    const float distance = length(fromEye);
    const VECTOR3 toEye = unit(fromEye);

    float scale = g->mScale;
    uint32_t alpha = 0xFF;
    if (g->mDirectional && orientation && direction)
        alpha = alphaOf(g->mIntensity * std::max(0.0f, dot(toEye, turn(*direction, *orientation))));
    if (g->mDistanceFade) {
        const LightGlowSettings& s = gSettings;
        if (s.glowScale != 0.0f) scale = distance / s.glowScale + s.glowDistScale;
        alpha = distance > 0.0f ? alphaOf(s.glowFadeScale / distance) : 0xFFu;
    }
    if (g->mEyeRelative) {
        // Measured here, before it is read: nothing else keeps it.
        const int view = viewOf(director);
        gSunVisibility[view] = measureSun(at);
        alpha = alphaOf(gSunVisibility[view]);
    }
    g->mColour = argb(*g, alpha);

    ZOLT::Matrix4 matrix;
    facingMatrix(toEye, scale, at, &matrix);
    if (gpZOLTSingleDraw) gpZOLTSingleDraw->SetModelMatrix(matrix);
    drawSprite(g, matrix);
}

LightGlowSettings& GetLightGlowSettings() { return gSettings; }

void ClearSunVisibility(int view) {
    if (view >= 0 && view < kGlowViews) gSunVisibility[view] = 0.0f;
}

float GetSunVisibility(int view) { return (view >= 0 && view < kGlowViews) ? gSunVisibility[view] : 0.0f; }
