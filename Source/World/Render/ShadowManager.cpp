/*
 * Draws car shadows in two ways and tests boxes against the current view. A projected shadow
 * flattens a shadow model onto the ground plane, passing its colour and transform through members
 * whose addresses Init publishes as global symbols; a splat is a textured quad laid on the ground
 * that fades as the car rises. Init registers the symbols and sets the splat's state, LevelInit
 * then makes the texture and picks the cull direction for the track, and LevelDeInit drops the
 * texture. DrawCarShadow chooses between the two ways for each call.
 */
#include "Source/World/Render/ShadowManager.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Game/PlatformSystem.h"
#include "Source/Core/GameCars.h"
#include "Source/Core/SystemManager.h"
#include "Source/World/Render/Graphics.h"
#include "Source/World/Render/RenderObjects.h"
#include "Source/World/Render/SingleDraw.h"
#include "Source/World/Render/WorldLights.h"
#include "cmn/zolt/Device.h"
#include "cmn/zolt/DrawGouraud.h"
#include "cmn/zolt/Model.h"
#include "cmn/zolt/RenderContext.h"
#include "cmn/zolt/SymbolPool.h"
#include "cmn/zolt/TAR.h"
#include "cmn/zolt/Viewport.h"
#include "nixa/memory.h"
#include "nixa/shape.h"

float gAmbientShadow[3] = {0.0f, 0.0f, 0.0f};

namespace {

constexpr const char* kColourSymbol = "gShadowColor";
constexpr const char* kTransformSymbol = "gShadowTransform";
constexpr const char* kAmbientSymbol = "gAmbientShadow";

float dot(const VECTOR3& a, const VECTOR3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Registers the address under the name, replacing an earlier registration.
void publish(const char* name, const void* address) {
    ZOLT::RemoveGlobalSymbol(name);
    ZOLT::AddGlobalSymbol(name, address);
}

// Takes the name out of the pool when it still points at the address.
void withdraw(const char* name, const void* address) {
    int32_t found = 0;
    void* current = ZOLT::FindGlobalSymbol(name, &found);
    // If another manager has since published its own address under this name, that registration is
    // left in place.
    if (found && current == address) ZOLT::RemoveGlobalSymbol(name);
}

// Without game rules the variant counts as 0, which is not mirrored.
bool mirroredTrack() {
    const GameRules* rules = GetSubsystem<GameRules>(SLOT_GAMERULES);
    const int variant = rules ? rules->GetSetting(kSettingTrackVariant) : 0;
    return variant == 2 || variant == 3;
}

}  // namespace

ShadowManager::ShadowManager() { mShadowTransform.SetIdentity(); }

ShadowManager::~ShadowManager() {
    releaseSplatTexture();
    if (!mRegistered) return;
    withdraw(kColourSymbol, mShadowColour);
    withdraw(kTransformSymbol, &mShadowTransform);
    withdraw(kAmbientSymbol, gAmbientShadow);
}

// The pool receives addresses, not values, so later changes to the members are seen through the
// symbols. The manager must therefore not move while it is registered.
void ShadowManager::Init() {
    publish(kColourSymbol, mShadowColour);
    publish(kTransformSymbol, &mShadowTransform);
    publish(kAmbientSymbol, gAmbientShadow);
    mRegistered = true;
    mSplatState.SetShading(ZOLT::S_GOURAUD);
    mSplatState.SetTextureEnable(1);
    mSplatState.SetAlphaTestEnable(0);
    mSplatState.SetAlphaBlendMode(ZOLT::ABM_BLEND);
    mSplatState.SetTransparencyMethod(ZOLT::TM_ALPHA);
    mSplatState.SetCullEnable(1);
    mSplatState.SetDepthTestMethod(ZOLT::CMP_LEQUAL);
}

void ShadowManager::LevelInit() {
    if (GraphicsDeviceExists()) {
        // The vehicle manager's level start has loaded the cars' shared shapes.
        const GameVehicles* vehicles = GetGameVehicles();
        // A null shape file still releases the old texture and leaves none.
        MakeSplatTexture(vehicles ? vehicles->GetCommonShapes() : nullptr);
    }
    SetMirrored(mirroredTrack());
}

void ShadowManager::LevelDeInit() { releaseSplatTexture(); }

void ShadowManager::SetMirrored(bool mirrored) {
    // A mirrored track turns every triangle round.
    mSplatState.SetCullDirection(mirrored ? ZOLT::PCCD_CW : ZOLT::PCCD_CCW);
}

void ShadowManager::MakeSplatTexture(const void* shapeFile) {
    releaseSplatTexture();
    const void* shape = shapeFile ? SHAPE_find(shapeFile, "spla") : nullptr;
    if (!shape) return;
    void* block = MEM_alloc("Splat TAR", int32_t(sizeof(ZOLT::TAR)), uint32_t(CLASS_CARS));
    if (block) mSplatTexture = new (block) ZOLT::TAR(shape);
}

void ShadowManager::releaseSplatTexture() {
    if (!mSplatTexture) return;
    // The texture was built with placement new in a MEM_alloc block, so it is destroyed and freed
    // in two steps rather than with delete.
    mSplatTexture->~TAR();
    MEM_free(mSplatTexture);
    mSplatTexture = nullptr;
}

// Components stay in the range 0 to 255, stored as red, green, blue, alpha: 0x80FF4020 gives 255,
// 64, 32, 128.
void ShadowManager::SetShadowColourBytes(uint32_t argb) {
    mShadowColour[3] = float(argb >> 24);
    mShadowColour[0] = float((argb >> 16) & 0xFF);
    mShadowColour[1] = float((argb >> 8) & 0xFF);
    mShadowColour[2] = float(argb & 0xFF);
}

// Raising the sun makes the light steeper, which keeps shadows shorter. A sun at (300, 100, 0)
// becomes (300, 400, 0) and normalizes to (0.6, 0.8, 0).
VECTOR3 ShadowManager::LightDirection(const VECTOR3& sun) {
    VECTOR3 light = {sun.x, sun.y * (sun.y < 1000.0f ? 4.0f : 3.0f), sun.z};
    MATH_normalize(&light, &light);
    return light;
}

// Builds, for row vectors, p' = p + (n·p + d) * l, where l is the light scaled so that n·l = -1;
// that slides p along the light until it meets the plane. With n = (0, 1, 0), a plane through the
// origin and light (0.6, 0.8, 0), l is (-0.75, -1, 0) and (0, 2, 0) lands on (-1.5, 0, 0).
void ShadowManager::PlanarProjection(const VECTOR3& light, const VECTOR3& n, const VECTOR3& point,
                                     ZOLT::Matrix4* out) {
    const float ln = dot(light, n);
    // A light along the ground would divide by zero: it is used as it is.
    const float k = ln != 0.0f ? -1.0f / ln : 1.0f;
    const float l[3] = {light.x * k, light.y * k, light.z * k};
    const float nn[3] = {n.x, n.y, n.z};
    const float d = -dot(n, point);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) out->m[i * 4 + j] = (i == j ? 1.0f : 0.0f) + nn[i] * l[j];
        out->m[i * 4 + 3] = 0.0f;
        out->m[12 + i] = d * l[i];
    }
    out->m[15] = 1.0f;
}

// Full strength up to 0.5 above the ground, fading to nothing at 3.5. At a height of 2 the factor
// is 0.5, and 127.5 is cut to 127.
uint32_t ShadowManager::SplatAlpha(float carHeight, float groundHeight) {
    const float a = 1.0f - (carHeight - groundHeight - 0.5f) / 3.0f;
    if (!(a > 0.0f)) return 0;  // also a height that is not a number
    return uint32_t(std::min(a, 1.0f) * 255.0f);
}

void ShadowManager::SplatMatrix(const ZOLT::Matrix4& model, const VECTOR3& groundPoint, const VECTOR3& groundNormal,
                                float sizeX, float sizeZ, ZOLT::Matrix4* out) {
    const VECTOR3 forward = {model.m[8], model.m[9], model.m[10]};
    out->SetScale(sizeX, sizeZ, 1.0f, 1.0f);
    // The quad's z along the normal, its y along the car's forward axis.
    out->PostMultiplyBasis(&groundNormal, &forward, 8, 4);
    // Set after the basis is applied, so the ground point is neither scaled nor rotated.
    out->m[12] = groundPoint.x;
    out->m[13] = groundPoint.y;
    out->m[14] = groundPoint.z;
}

void ShadowManager::DrawCarShadow(bool splat, ZOLT::Model* shadowModel, const ZOLT::Matrix4* model,
                                  const VECTOR3* groundPoint, const VECTOR3* groundNormal, float strength,
                                  float splatSizeX, float splatSizeZ) {
    if (!model || !groundPoint || !groundNormal) return;
    if (ServiceWindowMessages()) return;
    if (splat)
        drawSplat(*model, *groundPoint, *groundNormal, splatSizeX, splatSizeZ);
    else
        drawProjected(shadowModel, *model, *groundPoint, *groundNormal, strength);
}

void ShadowManager::drawProjected(ZOLT::Model* shadowModel, const ZOLT::Matrix4& model, const VECTOR3& groundPoint,
                                  const VECTOR3& groundNormal, float strength) {
    VECTOR3 sun = {0.0f, 0.0f, 0.0f};
    if (const WorldLightManager* lights = GetSubsystem<WorldLightManager>(SLOT_WORLDLIGHT)) {
        mShadowColour[0] = lights->mShadowColour[0];
        mShadowColour[1] = lights->mShadowColour[1];
        mShadowColour[2] = lights->mShadowColour[2];
        sun = lights->mSunPosition;
    }
    // Without a light manager the colour keeps its previous values, but the strength is replaced
    // on each call.
    mShadowColour[3] = strength;

    ZOLT::Matrix4 projection;
    PlanarProjection(LightDirection(sun), groundNormal, groundPoint, &projection);
    ZOLT::Matrix4 t;
    // The order matters: car space to world, flattened onto the ground, then view and projection.
    // The depth offset comes last because the flattened triangles lie in the ground plane and
    // would otherwise compete with it for depth.
    model.Multiply(&projection, &t);
    t.PostMultiply(ZOLT::GetCurrentViewMatrix());
    t.PostMultiply(ZOLT::GetCurrentProjectionMatrix());
    t.PostTranslate(0.0f, 0.0f, mDepthOffset);
    mShadowTransform.Copy(&t);

    // Flattening puts several surfaces of the car on the same pixels; the marking lets only the
    // first one darken each. The transform and colour must be in place before the draw.
    SetStencilMarking(kStencilValue);
    if (shadowModel) shadowModel->Draw(&model);  // the car renderer passes only cars that have one
    ClearStencilMarking();
}

void ShadowManager::drawSplat(const ZOLT::Matrix4& model, const VECTOR3& groundPoint, const VECTOR3& groundNormal,
                              float sizeX, float sizeZ) {
    ZOLT::DrawGouraudTextured* batcher = gpZOLTSingleDrawTex;
    if (!batcher) return;
    ZOLT::Viewport* port = SingleDraw_GetViewport();
    if (port) port->Begin();
    ZOLT::Matrix4 world;
    SplatMatrix(model, groundPoint, groundNormal, sizeX, sizeZ, &world);
    // Only the top byte is filled, so the vertices are black with the fade as alpha.
    const uint32_t colour = SplatAlpha(model.m[13], groundPoint.y) << 24;
    batcher->SetTexture(mSplatTexture);
    batcher->SetState(mSplatState);
    batcher->SetModelMatrix(world);
    batcher->SetPrimitiveType(ZOLT::PT_TRIANGLELIST);
    // The corners lie at -1 and 1, so the sizes are half extents: a sizeX of 2 gives a quad 4
    // wide.
    static constexpr float kCorners[4][4] = {{-1, 1, 0, 1}, {1, 1, 0, 1}, {1, -1, 0, 1}, {-1, -1, 0, 1}};
    static constexpr float kTexture[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // Two triangles share the diagonal from corner 0 to corner 2 and wind the same way, so culling
    // treats both alike.
    for (int i : {0, 1, 2, 3, 0, 2}) {
        const float* c = kCorners[i];
        batcher->AddVertex(VECTOR4{c[0], c[1], c[2], c[3]}, colour, VECTOR3{kTexture[i][0], kTexture[i][1], 1.0f});
    }
    batcher->EndPrimitive();
    // The batch must go out before the viewport ends.
    batcher->Flush();
    if (port) port->End();
}

// Cheap tests on the sphere around the box come first, then its eight corners. The answer is 0 for
// outside and 2 for everything else, including missing input, so a doubtful box is drawn.
int IsBoxInView(const VECTOR3* min, const VECTOR3* max) {
    ZOLT::Viewport* port = SingleDraw_GetViewport();
    if (!port || !min || !max) return 2;
    const ZOLT::Matrix4& view = *port->GetViewMatrix();
    const float nearClip = SingleDraw_GetNearClip(), farClip = SingleDraw_GetFarClip();
    const float t = SingleDraw_GetTanHalfFieldOfView();

    const VECTOR3 c = {(min->x + max->x) * 0.5f, (min->y + max->y) * 0.5f, (min->z + max->z) * 0.5f};
    const VECTOR3 h = {(max->x - min->x) * 0.5f, (max->y - min->y) * 0.5f, (max->z - min->z) * 0.5f};
    const float r2 = dot(h, h);
    VECTOR3 v;
    MATH_transformpoint(&c, &view, &v);

    // Wholly in front of the near plane or beyond the far plane.
    if (v.z >= -nearClip && r2 <= (nearClip + v.z) * (nearClip + v.z)) return 0;
    if (v.z < -farClip && (-farClip - v.z) * (-farClip - v.z) > r2) return 0;

    // Wholly outside a side plane: x = t * depth (depth = -z), distances
    // compared squared, scaled by the plane normal's length t^2 + 1.
    auto outside = [r2](float along, float tangent, float z) {
        for (float sign : {1.0f, -1.0f}) {
            // Positive d means the centre is beyond this plane; without that check, squaring would
            // also cull centres deep inside. With tangent 1, x = 10 and z = -4, d is 6, and 36 > 9
            // * 2 culls a sphere of radius 3.
            const float d = sign * along + tangent * z;
            if (d > 0.0f && d * d > r2 * (tangent * tangent + 1.0f)) return true;
        }
        return false;
    };
    float width = 0.0f, height = 0.0f;
    if (RenderContext* context = ZOLT::GetRenderContext()) context->GetResolution(&width, &height);
    // Scales the tangent to the picture's shape: at 1280 by 720, 0.8 becomes 0.45.
    const float tv = width > 0.0f ? t * height / width : t;
    if (outside(v.x, t, v.z) || outside(v.y, tv, v.z)) return 0;

    // Out-codes of the corners: culled when all share one.
    enum : unsigned { kLeft = 1, kRight = 2, kTop = 4, kBottom = 8, kFar = 16, kNear = 32 };
    // Starts with every bit set and keeps those that all corners have. One corner off to the left
    // and another off to the right leave 0, because the box may span the view.
    unsigned shared = kLeft | kRight | kTop | kBottom | kFar | kNear;
    for (int i = 0; i < 8 && shared; ++i) {
        // The low three bits of i pick the corner: 5 takes max x, min y and max z.
        const VECTOR3 corner = {(i & 1) ? max->x : min->x, (i & 2) ? max->y : min->y, (i & 4) ? max->z : min->z};
        VECTOR3 p;
        MATH_transformpoint(&corner, &view, &p);
        const float depth = -p.z;
        unsigned code = 0;
        if (p.x < -t * depth) code |= kLeft;
        if (p.x > t * depth) code |= kRight;
        if (p.y > tv * depth) code |= kTop;
        if (p.y < -tv * depth) code |= kBottom;
        if (depth > farClip) code |= kFar;
        if (depth < nearClip) code |= kNear;
        shared &= code;
    }
    return shared ? 0 : 2;
}
