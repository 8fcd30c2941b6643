// Glow sprites: head, brake and police lights, lamps along the track, the sun.
// A textured quad at a position, facing the camera or turned with its owner,
// that may blink and, along the track, grow and fade with distance. Drawn
// through the textured single-draw batcher.
#pragma once
#include <cstdint>

#include "nixa/math.h"

namespace ZOLT {
class GeoPrimState;
class TAR;
}
class PlayerView;

class LightGlow {
public:
    LightGlow();

    // Destroys and frees the texture.
    void ReleaseTexture();

    // A car's glow: blinks, faces the eye (directional glows turn with the
    // owner and are brightest when they point at the line of sight).
    // position in the world, direction in owner space.
    static void Draw(LightGlow* glow, PlayerView* director, const MATRIX3* orientation,
                     const VECTOR3* position, const VECTOR3* direction);
    // A track glow or the sun: always faces the eye; distance-fading glows
    // grow and fade with distance; eye-relative glows sit at the eye plus the
    // position and show as much as the sun is visible.
    static void DrawTrackGlow(LightGlow* glow, PlayerView* director, const MATRIX3* orientation,
                              const VECTOR3* position, const VECTOR3* direction);

    float mBlinkPeriod;   // seconds between toggles; 0 = steady
    float mScale;
    uint8_t mHidden;      // toggled by blinking
    float mCorners[4][4];  // sprite space: x, y, z (the fourth is not read)
    float mTexCoords[6][4];  // u, v of the six vertices (the rest is not read)
    uint32_t mColour;     // ARGB, computed while drawing
    float mLastToggle;    // game time of the last toggle, seconds
    ZOLT::TAR* mTexture;
    uint8_t mRed, mGreen, mBlue;
    uint8_t mDirectional;
    float mIntensity;     // brightness of a directional glow
    uint8_t mDistanceFade;
    uint8_t mEyeRelative;
    float mFactor;        // 1.0; not read by the drawing
};

// The track's glow settings from its "lighting.ini" (the track fills them in
// when it loads; the built-in values otherwise).
struct LightGlowSettings {
    float glowScale = 50.0f;     // "GlowScale"
    float glowDistScale = 0.0f;  // "GlowDistScale"
    float glowFadeScale = 10.0f;  // "GlowFadeScale"
    // The second set; kept with the track, not read by the sprites here.
    float glowDistScale2 = 0.5f;  // "GlowDistScale2"
    float glowFadeScale2 = 6.0f;  // "GlowFadeScale2"
    float glowScale2 = 50.0f;     // "GlowScale2"
};
LightGlowSettings& GetLightGlowSettings();

// The render state of every glow, the cars' and the track's: textured, added
// onto the scene, depth tested but never written.
void SetGlowRenderState(ZOLT::GeoPrimState* state);

// The sun's visibility in a view (0 to 1), measured when the sun's glow is
// drawn: how much of the sun lies inside the view.
constexpr int kGlowViews = 2;
void ClearSunVisibility(int view);
float GetSunVisibility(int view);
