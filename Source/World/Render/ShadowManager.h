// Car shadows for the car renderer: either the car's shadow model flattened
// onto the ground along the sun and drawn dark through the stencil (each
// pixel darkens once), or a soft textured splat laid on the ground under the
// car. Publishes the constants the shadow render methods read. Beside it, the
// view box test the world's object lists cull with.
#pragma once
#include <cstdint>

#include "Source/Core/Subsystem.h"
#include "cmn/zolt/GeoPrimState.h"
#include "cmn/zolt/Matrix4.h"
#include "nixa/math.h"

namespace ZOLT {
class Model;
class TAR;
}  // namespace ZOLT

// "gAmbientShadow": the track's shadow colour (r, g, b) from its lighting file.
extern float gAmbientShadow[3];

class ShadowManager : public Subsystem {
public:
    // The stencil value the projected shadows mark (the frame clears it to 0).
    static constexpr uint32_t kStencilValue = 1;

    ShadowManager();
    // Takes its constants back out of the symbol pool.
    ~ShadowManager() override;

    // Registers "gShadowColor", "gShadowTransform" and "gAmbientShadow"; sets
    // the splat's render state.
    void Init() override;
    void DeInit() override {}
    // With a device: the splat texture from the cars' shared shapes; the
    // splat's cull direction for the track's handedness.
    void LevelInit() override;
    void LevelDeInit() override;
    void LevelReset() override {}

    // The splat texture from shape "spla" of the shape file (null: none, the
    // splat then draws untextured). Frees any earlier one.
    void MakeSplatTexture(const void* shapeFile);
    void SetMirrored(bool mirrored);

    // Nothing while the game is switched away; otherwise the projected shadow
    // (splat false) or the splat. groundPoint and groundNormal: the ground
    // under the car; strength: the shadow's darkness 0..1.
    void DrawCarShadow(bool splat, ZOLT::Model* shadowModel, const ZOLT::Matrix4* model, const VECTOR3* groundPoint,
                       const VECTOR3* groundNormal, float strength, float splatSizeX, float splatSizeZ);
    // Strength from the top byte, r, g, b as the bytes themselves.
    void SetShadowColourBytes(uint32_t argb);

    // The sun direction shadows are cast along: its height stretched (x4 below
    // 1000, else x3) so that shadows stay short, then normalised.
    static VECTOR3 LightDirection(const VECTOR3& sunPosition);
    // Flattening onto the plane through point with normal n along light:
    // v maps to v - ((v - point) . n / (light . n)) light. A light parallel
    // to the plane is used unscaled.
    static void PlanarProjection(const VECTOR3& light, const VECTOR3& normal, const VECTOR3& point,
                                 ZOLT::Matrix4* out);
    // The splat's alpha 0..255: full up to 0.5 above the ground, none from 3.5.
    static uint32_t SplatAlpha(float carHeight, float groundHeight);
    // The splat's world matrix: scaled, lying in the ground plane with its y
    // along the car's forward axis (the model matrix's third row).
    static void SplatMatrix(const ZOLT::Matrix4& model, const VECTOR3& groundPoint, const VECTOR3& groundNormal,
                            float sizeX, float sizeZ, ZOLT::Matrix4* out);

    ZOLT::Matrix4 mShadowTransform;
    float mShadowColour[4] = {0.0f, 0.0f, 0.0f, 0.5f};
    float mDepthOffset = -0.01f;
    ZOLT::TAR* mSplatTexture = nullptr;
    ZOLT::GeoPrimState mSplatState;

private:
    void drawProjected(ZOLT::Model* shadowModel, const ZOLT::Matrix4& model, const VECTOR3& groundPoint,
                       const VECTOR3& groundNormal, float strength);
    void drawSplat(const ZOLT::Matrix4& model, const VECTOR3& groundPoint, const VECTOR3& groundNormal,
                   float sizeX, float sizeZ);
    void releaseSplatTexture();
    bool mRegistered = false;
};

// 0 when the box lies outside the view begun last (SingleDraw_BeginViewport),
// 2 otherwise (also when no view has been begun).
int IsBoxInView(const VECTOR3* min, const VECTOR3* max);
