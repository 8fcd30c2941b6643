// The car's render model and the shared car constants (see CarRenderModel.h).
#include "Source/Game_Objects/car/CarRenderModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Memory.h"
#include "Source/Core/SystemManager.h"
#include "Source/Game_Objects/car/CarTable.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/Game_Objects/car/VehicleDamage.h"
#include "Source/Game_Objects/car/VehicleManager.h"
#include "Source/World/Bodies/Newton.h"
#include "Source/World/Render/EnvReflectionSystem.h"
#include "Source/World/Render/Graphics.h"
#include "Source/World/Render/LOD.h"
#include "Source/World/Render/RenderModule.h"
#include "Source/World/Level/RoadMesh.h"
#include "Source/World/Render/ShadowManager.h"
#include "Source/World/Render/WorldLights.h"
#include "cmn/zolt/Device.h"
#include "cmn/zolt/Model.h"
#include "cmn/zolt/RenderContext.h"
#include "cmn/zolt/SymbolPool.h"
#include "cmn/zolt/TAR.h"
#include "nixa/memory.h"
#include "nixa/print.h"
#include "nixa/shape.h"

namespace {

// Draws a car in four passes with its shadows, and publishes one shared set of shader constants
// and textures under global names. Register creates the textures and binds the names; Unregister
// undoes both. Each car's Init finds its models, skin and damage texture, and Draw then rewrites
// the shared constants for that car, draws the shadows and runs the passes. Since the constants,
// the damage texture and even models are shared between cars, whatever differs per car must be set
// again before its draw.
CarShaderConstants gConstants;
ZOLT::TAR* gEnviro = nullptr;
ZOLT::TAR* gStaticEnvMap = nullptr;
ZOLT::TAR* gDamage = nullptr;
bool gRegistered = false;

// What a zone shows the shader: 1 undamaged, down to 0 at its maximum. No
// damage state, damage off or a zone without a maximum shows 1.
float ZoneShade(const VehicleDamage* damage, int zone) {
    // No damage state gives a maximum of 0 and so takes the same way out as a zone without one,
    // which also avoids dividing by zero. Damage of 30 out of 120 shows 0.75.
    const float maximum = damage ? damage->GetZoneMaxDamage(zone) : 0.0f;
    if (!(maximum > 0.0f)) return 1.0f;
    const float a = 1.0f - damage->GetZoneDamage(zone) / maximum;
    return a < 0.0f ? 0.0f : (a > 1.0f ? 1.0f : a);
}

// The order must match the rows in addressOf, because the index alone ties a name to its data.
const char* const kNames[CarShaderGlobals::kNameCount] = {
    "gVehicleLightBlock",    "gAmbientSky",           "gAmbientGround",
    "gPaintSpecularColour",  "gGlassSpecularColour",  "gRubberSpecularColour",
    "gHotSpecularColour",    "gPaintLightConstants",  "gGlassLightConstants",
    "gRubberLightConstants", "gGlossColourConstants", "gSphereMapConstants",
    "gSphereMapScale",       "gVehicleStandardConstants", "gVehiclePixelStandardConstants",
    "gCameraPosition",       "gVehiclePosition",      "gSunPosition",
    "gVehicleDamageScale",   "gVehicleDamageZoneAmounts", "gTextureEnviro",
    "gTextureDamage"};

// The address each name stands for, in table order.
const void* addressOf(int i) {
    CarShaderConstants& c = gConstants;
    // Built afresh on every call because the last two rows are the current texture pointers: the
    // textures must exist before names are bound. The assert below checks the number of rows, not
    // their order.
    const void* const rows[] = {c.lightBlock,      c.ambientSky,     c.ambientGround,  c.paintSpecular,
                                c.glassSpecular,   c.rubberSpecular, c.hotSpecular,    c.paintLight,
                                c.glassLight,      c.rubberLight,    c.glossColour,    c.sphereMap,
                                c.sphereMapScale,  c.standard,       c.pixelStandard,  c.cameraPosition,
                                c.vehiclePosition, c.sunPosition,    c.damageScale,    c.damageZones,
                                gEnviro,           gDamage};
    static_assert(sizeof rows / sizeof rows[0] == CarShaderGlobals::kNameCount, "an address for every name");
    return rows[i];
}

void set4(float* row, float a, float b, float c, float d) {
    row[0] = a;
    row[1] = b;
    row[2] = c;
    row[3] = d;
}

// A TAR of the shape (null: the library's fallback) in the cars' class.
ZOLT::TAR* newTexture(const void* shape, const char* tag) {
    // Built in a block from MEM_alloc, so it must go back through freeTexture, which runs the
    // destructor and then MEM_free; plain delete would not match. A failed allocation gives null.
    void* block = MEM_alloc(tag, int32_t(sizeof(ZOLT::TAR)), uint32_t(CLASS_CARS));
    return block ? new (block) ZOLT::TAR(shape) : nullptr;
}

// Takes the pointer by reference and clears it, so a repeated call does nothing.
void freeTexture(ZOLT::TAR*& tar) {
    if (!tar) return;
    tar->~TAR();
    MEM_free(tar);
    tar = nullptr;
}

// Null when there is no file, which newTexture turns into the fallback texture.
const void* shapeOf(const void* file, const char* name) { return file ? SHAPE_find(file, name) : nullptr; }

void setDepthWrites(bool on) {
    if (RenderContext* context = ZOLT::GetRenderContext()) context->SetZWriteEnable(on);
}

float clamp1(float v) { return v > 1.0f ? 1.0f : v; }

}  // namespace

// ---------------------------------------------------------------- constants

void CarShaderConstants::Reset() {
    // Clears raw bytes, so the struct has to stay plain data; a member with a constructor of its
    // own would be wiped.
    std::memset(this, 0, sizeof *this);
    // The lights' directions start as the three axes.
    for (int i = 0; i < 3; ++i) lightBlock[i][i] = 1.0f;
    set4(glassSpecular, 1, 1, 1, 1);
    set4(rubberSpecular, 1, 1, 1, 1);
    set4(glossColour, 0, 0, 0, 1);
    set4(sphereMap, 0.5f, 0.5f, 0.5f, 0.5f);
    set4(sphereMapScale, 0.85f, 0.85f, 0.85f, 0.85f);
    set4(standard, 0.0f, 0.5f, 1.0f, 0.4f);
    set4(pixelStandard, 1, 1, 1, 1);
    // 1 means undamaged, as in ZoneShade, so zones show no damage before the first car is drawn.
    for (auto& row : damageZones) set4(row, 1, 1, 1, 1);
}

const char* CarShaderGlobals::Name(int i) { return i >= 0 && i < kNameCount ? kNames[i] : nullptr; }

bool CarShaderGlobals::Register(const void* commonShapes, const void* staticEnvMap) {
    // False also when already registered, so a true result marks the caller that did the work.
    // Textures need the device, hence the second test.
    if (gRegistered || !GraphicsDeviceExists()) return false;
    gConstants.Reset();
    gEnviro = newTexture(shapeOf(commonShapes, "refl"), "GLOBAL STATIC MODEL ENVIRO TAR");
    // A sphere map: looked up round its centre out to its rim, never wrapped
    // (the sky at its top would bleed into the ground at its bottom).
    if (gEnviro) gEnviro->SetClampMode(ZOLT::CM_CLAMP);
    // The count is tested first, so an empty shape file leads to the fallback texture and not to a
    // look-up of entry 0.
    gStaticEnvMap = newTexture(staticEnvMap && SHAPE_count(staticEnvMap) > 0 ? SHAPE_getbyindex(staticEnvMap, 0)
                                                                             : nullptr,
                               "STATIC ENV MAP TAR");
    gDamage = newTexture(shapeOf(commonShapes, "swap"), "GLOBAL STATIC MODEL DAMAGE TAR");
    for (int i = 0; i < kNameCount; ++i) {
        // A name left behind by an earlier owner is replaced, never doubled.
        ZOLT::RemoveGlobalSymbol(kNames[i]);
        ZOLT::AddGlobalSymbol(kNames[i], addressOf(i));
    }
    gRegistered = true;
    return true;
}

void CarShaderGlobals::Unregister() {
    if (!gRegistered) return;
    for (int i = 0; i < kNameCount; ++i) {
        int32_t found = 0;
        void* current = ZOLT::FindGlobalSymbol(kNames[i], &found);
        // Removes a name only while it still points at this module's data; one that has since been
        // bound to something else is left to its new owner. This has to come before the textures
        // are freed, because addressOf compares their pointers and no name may be left pointing at
        // a freed one.
        if (found && current == addressOf(i)) ZOLT::RemoveGlobalSymbol(kNames[i]);
    }
    freeTexture(gEnviro);
    freeTexture(gStaticEnvMap);
    freeTexture(gDamage);
    gRegistered = false;
}

bool CarShaderGlobals::IsRegistered() { return gRegistered; }
CarShaderConstants& CarShaderGlobals::Constants() { return gConstants; }
ZOLT::TAR* CarShaderGlobals::EnviroTexture() { return gEnviro; }
ZOLT::TAR* CarShaderGlobals::StaticEnvMapTexture() { return gStaticEnvMap; }
ZOLT::TAR* CarShaderGlobals::DamageTexture() { return gDamage; }

// Takes a snapshot of the settings that drawing depends on. A subsystem that is absent leaves the
// defaults of its fields.
CarDrawWorld CarDrawWorld::FromWorld() {
    CarDrawWorld w;
    if (const VehicleManager* vehicles = GetSubsystem<VehicleManager>(SLOT_VEHICLEMANAGER)) {
        w.inFrontEnd = vehicles->IsInFrontEnd();
        w.envMapMode = vehicles->mEnvMapMode;
        w.damageDetail = vehicles->mDamageDetail;
        w.shaderVariant = vehicles->mShaderVariant;
    }
    if (const GameRules* rules = GetGameRules()) w.twoPlayer = rules->IsTwoPlayer();
    if (const LOD* lod = GetSubsystem<LOD>(SLOT_LOD)) {
        w.allowSplat = lod->mSplatShadows != 0;
        w.allowStencil = lod->mStencilShadows != 0;
    }
    w.lights = GetSubsystem<WorldLightManager>(SLOT_WORLDLIGHT);
    if (const EnviroReflection* reflection = GetSubsystem<EnviroReflection>(SLOT_ENVIROREFLECTION))
        w.reflectionTexture = reflection->GetCompositeTexture();
    return w;
}

// ---------------------------------------------------------------- render model

const int CarRenderModel::kPasses[kPassCount] = {kPassOpaque, kPassAddOn, kPassAlphaTrans, kPassAlphaAdd};
// Runs parallel to kPasses: entry i is the blend mode drawPass hands to SetRenderStates for pass
// i. The opaque pass uses 0 and the additive one 2.
const int CarRenderModel::kPassVariants[kPassCount] = {0, 1, 1, 2};

CarRenderModel::CarRenderModel() {
    mWorldMatrix.SetIdentity();
    mModelMatrixCopy.SetIdentity();
}

void CarRenderModel::SetSkinLighting(const CarTableEntry& entry, const SkinRecord& skin) {
    // Bytes to 0..1: 51 becomes 0.2. UpdateConstants adds the sunlight to this colour.
    for (int i = 0; i < 3; ++i) mSpecularColour[i] = float(skin.specular[i]) / 255.0f;
    mSpecularColour[3] = 1.0f;
    mPaintExponent = skin.paintExponent;
    mGlassExponent = skin.glassExponent;
    mRubberExponent = skin.rubberExponent;
    mSunIntensity = skin.sunIntensity;
    mHotspotExponent = entry.specularHotspotExponent;
    mFresnelScaler = entry.fresnelScaler;
}

void CarRenderModel::SetSplatSize(float scale, const VECTOR3& halfExtents) {
    mSplatSizeX = scale * halfExtents.x;
    mSplatSizeZ = scale * halfExtents.z;
}

ZOLT::Model* CarRenderModel::LoadVariation(ZOLT::DynamicLoader* loader, const void* carShapes, const char* name,
                                           int variation) {
    if (!loader || !name) return nullptr;
    // Variation 0 is the bare name; variation 2 of "car" is "car.variation2".
    char full[64];
    if (variation == 0)
        std::snprintf(full, sizeof full, "%s", name);
    else
        std::snprintf(full, sizeof full, "%s%s%d", name, ".variation", variation);
    BeginVehicleModelLoad();
    // The car's shapes are registered only for the duration of the look-up and must be taken out
    // again on the same path. A null model tells Init that the variation was not found.
    RegisterModuleShapes(carShapes);
    ModelSymbol symbol;
    // Exact: "car" must not find "car.variation1".
    FindModelSymbol(&symbol, loader, full, true);
    UnregisterModuleShapes(carShapes);
    return symbol.model;
}

namespace {
// An extent with no image holds everything (tests and hand-made models).
const ModuleExtent* extentOrNull(const ModuleExtent& extent) { return extent.image ? &extent : nullptr; }
}  // namespace

// Sets up the first "State" record found in the model and copies it over the others, so that one
// call puts the whole model into one blend mode. Must run again before each pass, since the
// records hold only one mode at a time.
void CarRenderModel::SetRenderStates(ZOLT::Model* model, int variant, const ModuleExtent* extent) {
    if (!model) return;
    static const char kName[] = "State";
    ZOLT::GeoPrimState* first = nullptr;
    for (ZOLT::Model::Parameter* p = model->ParametersBegin(); p && p != model->ParametersEnd(); ++p) {
        // Word 0 must be non-zero and word 1 holds the record's address; parameters without either
        // are passed over.
        if (!p->mpName || std::strcmp(p->mpName, kName) != 0 || p->mWords[0] == 0 || p->mWords[1] == 0) continue;
        auto* state = reinterpret_cast<ZOLT::GeoPrimState*>(uintptr_t(p->mWords[1]));
        // The address comes from the model's data, so it is used only if the whole record lies
        // inside the module's image. Without an extent the check has no bounds to hold it to.
        if (!ModuleHolds(extent, state, sizeof *state, nullptr)) continue;
        if (!first) {
            first = state;
            first->SetTransparencyMethod(ZOLT::TM_ALPHA);
            first->SetAlphaTestEnable(0);
            first->SetTextureEnable(1);
            // The record is shared by all four passes and blend mode off keeps
            // whatever factors it holds: start each pass from the plain blend so
            // the opaque pass never inherits the lamps' additive factors.
            first->SetAlphaBlendMode(ZOLT::ABM_BLEND);
            first->SetAlphaBlendMode(variant);
            first->SetShading(ZOLT::S_GOURAUD);
            first->SetDepthTestMethod(ZOLT::CMP_LEQUAL);
        } else if (state != first) {
            *state = *first;
        }
    }
}

namespace {
// The skin each model wears now: a model shared by cars of different skins
// is dressed again before each of them is drawn.
struct WornSkin {
    const ZOLT::Model* model;
    const void* skin;
    int32_t number;
};
// Models loaded since are remembered in turn over the oldest; one forgotten
// is only dressed again.
WornSkin gWornSkins[64];
uint32_t gNextWornSkin = 0;
WornSkin* wornSkinOf(const ZOLT::Model* model) {
    for (WornSkin& w : gWornSkins)
        if (w.model == model) return &w;
    // Overwrites the slots in turn. The counter may wrap, as 64 divides its range evenly. The new
    // entry has no skin and number -1, so it does not match a car that has a skin.
    WornSkin* w = &gWornSkins[gNextWornSkin++ % 64u];
    *w = WornSkin{model, nullptr, -1};
    return w;
}
}  // namespace

void CarRenderModel::applySkin() {
    if (!mpModel) return;
    // The skin goes on first and the car's own shapes over it, so a texture present in both ends
    // up as the car's.
    if (mpSkinShapes) mpModel->ApplyShapeFile(mpSkinShapes);
    // For the special skin number, "wlqr" takes the place of "wl00" and the car's shape file is
    // not applied as a whole. If the car has no such shape, the normal way is used.
    const void* special = mSkinNumber == kSpecialSkinNumber ? shapeOf(mpCarShapes, "wlqr") : nullptr;
    if (special)
        mpModel->SetTextureShape("wl00", special);
    else if (mpCarShapes)
        mpModel->ApplyShapeFile(mpCarShapes);
    if (const void* wheels = shapeOf(mpCarShapes, "wlod")) mpModel->SetTextureShape("wlod", wheels);
    // Records what the model wears now; Draw compares this with its own car to see whether another
    // car has dressed the model since.
    WornSkin* worn = wornSkinOf(mpModel);
    worn->skin = mpSkinShapes;
    worn->number = mSkinNumber;
}

void CarRenderModel::Init(void* carShapes, void* damageShapes, ZOLT::DynamicLoader* carLoader,
                          ZOLT::DynamicLoader* shadowLoader, const void* skinShapes, int variation,
                          const CarDrawWorld& world, const ModuleExtent& carExtent,
                          const ModuleExtent& shadowExtent) {
    mpCarLoader = carLoader;
    mpShadowLoader = shadowLoader;
    mCarExtent = carExtent;
    mShadowExtent = shadowExtent;
    mpCarShapes = carShapes;
    mpDamageShapes = damageShapes;
    mModelDraws = 0;
    mHotEased = 0;
    // Frees the texture of an earlier Init, which would otherwise leak when the pointer is
    // overwritten below.
    ReleaseDamageTexture();
    if (damageShapes && SHAPE_count(damageShapes) > 0)
        mpDamageTexture = newTexture(SHAPE_getbyindex(damageShapes, 0), "VEHICLE DAMAGE TAR");

    mpSkinShapes = skinShapes;
    mpModel = LoadVariation(carLoader, carShapes, "car", variation);
    // More cars of one kind than the module has variations: the last
    // variation is shared rather than the car going without its body.
    for (int v = variation - 1; !mpModel && v >= 0; --v) {
        mpModel = LoadVariation(carLoader, carShapes, "car", v);
        if (mpModel)
            PRINT_printf(PRINTCH_GENERAL, "CarRenderModel: no model variation %d; shares variation %d\n", variation, v);
    }
    if (mpModel) {
        // Done without asking what the model wears: a newly loaded model may sit at the address of
        // an old one and match its stale entry. Needs the shape pointers set above.
        applySkin();
        SetRenderStates(mpModel, 1, extentOrNull(mCarExtent));
        // Hidden until a pass shows its parts.
        for (uint32_t i = 0; mpModel->mpPartSwitches && i <= mpModel->mPartCount; ++i)
            if (i > 0) mpModel->mpPartSwitches.get()[i].mOn = 0;
    }
    mpShadowModel = nullptr;
    if (shadowLoader) {
        ModelSymbol symbol;
        FindModelSymbol(&symbol, shadowLoader, "shadow", true);
        mpShadowModel = symbol.model;
        SetRenderStates(mpShadowModel, 1, extentOrNull(mShadowExtent));
    }

    if (!world.inFrontEnd && gEnviro) {
        // Two players or mode 1 use the static map, even when mode 2 is set. Without a static map,
        // mode 2 can still take the live reflection; otherwise the texture from Register stays.
        if ((world.envMapMode == 1 || world.twoPlayer) && gStaticEnvMap)
            gEnviro->ShareTexture(*gStaticEnvMap);
        else if (world.envMapMode == 2 && world.reflectionTexture)
            gEnviro->ShareTexture(*world.reflectionTexture);
    }
    if (world.damageDetail == 1 && gDamage && mpDamageTexture) gDamage->ShareTexture(*mpDamageTexture);

    mShaderVariant = world.shaderVariant;
    if (mpModel) {
        static const char kIndex[] = "ComputationIndex::vehicleComputationIndex";
        ZOLT::Model::Parameter *p = nullptr, *end = nullptr;
        mpModel->FindParameterBegin(kIndex, &p);
        mpModel->FindParameterEnd(kIndex, &end);
        const uint16_t variant = uint16_t(mShaderVariant);
        for (; p && p < end; ++p) {
            void* slot = reinterpret_cast<void*>(uintptr_t(p->mWords[1]));
            // The shader variant is written straight into the model's data, so the slot must be
            // non-null and its two bytes must lie inside the module's image.
            if (p->mWords[0] > 0 && slot && ModuleHolds(extentOrNull(mCarExtent), slot, sizeof variant, nullptr))
                std::memcpy(slot, &variant, sizeof variant);
        }
    }
}

void CarRenderModel::ReleaseDamageTexture() { freeTexture(mpDamageTexture); }

void CarRenderModel::ResetLighting() {
    mLightLevel = 0.0f;
    mLightLevelCopy[0] = mLightLevelCopy[1] = 0.0f;
    mLightingSpare = 0.0f;
    // Makes the next light update jump to its value and not ease towards it from 0.
    mLightingSet = 0;
}

void CarRenderModel::GetModelBounds(VECTOR3* min, VECTOR3* max) const {
    if (!min || !max) return;
    // Without a model the box is empty at the origin, so callers get defined values.
    if (!mpModel) {
        *min = VECTOR3{0, 0, 0};
        *max = VECTOR3{0, 0, 0};
        return;
    }
    *min = VECTOR3{mpModel->mBounds[0][0], mpModel->mBounds[0][1], mpModel->mBounds[0][2]};
    *max = VECTOR3{mpModel->mBounds[1][0], mpModel->mBounds[1][1], mpModel->mBounds[1][2]};
}

// Works out the detail figure that the shadows and the visible parts depend on. Distance 20 gives
// 60 at detail level 0 and 80 at other levels. A ceiling below 100 caps that; otherwise the base
// ceiling's shortfall comes off, so 80 with a base of 90 becomes 70. The result is at least 1
// outside the front end, and traffic gets 10 more, up to 100.
float CarRenderModel::ComputeDetail(const CarDetailInputs& in) {
    float m;
    if (in.inFrontEnd) {
        m = in.baseCeiling;
    } else {
        const float range = in.carDetailLevel == 0 ? 50.0f : 100.0f;
        m = 100.0f - in.distance * 100.0f / range;
        if (in.ceiling < 100.0f) {
            if (in.ceiling < m) m = in.ceiling;
        } else if (m > 0.0f) {
            m -= 100.0f - in.baseCeiling;
        }
        if (m < 1.0f) m = 1.0f;
    }
    if (in.traffic) {
        m += 10.0f;
        if (m > 100.0f) m = 100.0f;
    }
    return m;
}

void CarRenderModel::UpdateLightLevelFrom(float brightness, bool ease) {
    const float c = brightness / 255.0f;
    // The first value after a reset is taken at once; later ones move by at most kLightStep per
    // call, and min and max stop them from overshooting the target.
    if (!mLightingSet || !ease) {
        mLightLevel = c;
        mLightingSet = 1;
    } else if (mLightLevel < c) {
        mLightLevel = std::min(c, mLightLevel + kLightStep);
    } else if (mLightLevel > c) {
        mLightLevel = std::max(c, mLightLevel - kLightStep);
    }
    mLightLevelCopy[0] = mLightLevelCopy[1] = mLightLevel;
}

void CarRenderModel::UpdateLightLevel(bool ease, const CarDrawWorld& world) {
    if (world.inFrontEnd) return;
    const NewtonBody* body = mpPhysicsCar ? mpPhysicsCar->GetBody() : nullptr;
    UpdateLightLevelFrom(GetRoadBrightness(body ? &body->roadContact : nullptr), ease);
}

// Must run before the shadows and passes of each car: it overwrites the one shared set of
// constants and stores mCarPosition, which DrawShadow reads.
void CarRenderModel::UpdateConstants(const VECTOR3& carPosition, const CarDrawWorld& world) {
    CarShaderConstants& k = gConstants;
    const bool frontEnd = world.inFrontEnd;
    const WorldLightManager* lights = world.lights;
    mCarPosition = carPosition;

    // 1. Positions.
    if (frontEnd)
        set4(k.cameraPosition, carPosition.x, carPosition.y, carPosition.z + mEyePosition.z + 20.0f, 0.0f);
    else
        set4(k.cameraPosition, mEyePosition.x, mEyePosition.y, -mEyePosition.z, 0.0f);
    set4(k.vehiclePosition, carPosition.x, carPosition.y, carPosition.z, 1.0f);
    if (lights) set4(k.sunPosition, lights->mSunPosition.x, lights->mSunPosition.y, lights->mSunPosition.z, 0.0f);

    // 2. The colours the previous draw worked out.
    std::memcpy(k.paintSpecular, mPaintSpecular, sizeof k.paintSpecular);
    // These members are worked out again near the end, so the shader sees the specular colours one
    // draw late.
    std::memcpy(k.glassSpecular, mGlassSpecular, sizeof k.glassSpecular);
    std::memcpy(k.rubberSpecular, mRubberSpecular, sizeof k.rubberSpecular);

    // 3. The hot highlight fades in over the road and out on faces marked 4.
    const NewtonBody* body = mpPhysicsCar ? mpPhysicsCar->GetBody() : nullptr;
    const bool marked = body && body->roadContact.face && (body->roadContact.flags & 4) != 0;
    const float target = (mpPhysicsCar && !frontEnd && !marked) ? 1.0f : 0.0f;
    for (float& t : mHotTarget) t = target;
    // The first draw on the road starts at the target, so the highlight does not fade in from
    // nothing.
    if (!mHotEased && !frontEnd) {
        mHotCurrent[0] = target;
        mHotEased = 1;
    } else if (mHotCurrent[0] < target) {
        mHotCurrent[0] = std::min(target, mHotCurrent[0] + kHotStep);
    } else if (mHotCurrent[0] > target) {
        mHotCurrent[0] = std::max(target, mHotCurrent[0] - kHotStep);
    }
    // Light levels up to 0.2 give no hot highlight and leave the plain paint colour; 0.5 blends by
    // 0.7, and 0.8 or more goes all the way.
    const float blend = (mLightLevel > 0.2f && !frontEnd) ? clamp1(mLightLevel + 0.2f) : 0.0f;
    for (int i = 0; i < 3; ++i) k.hotSpecular[i] = mPaintSpecular[i] + (mHotCurrent[0] - mPaintSpecular[i]) * blend;
    k.hotSpecular[3] = 0.0f;

    // 4. This car's constants.
    if (gDamage && mpDamageTexture) gDamage->ShareTexture(*mpDamageTexture);
    for (int n = 0; n < CarShaderConstants::kDamageZones; ++n) {
        const float a = ZoneShade(mpDamage, n);
        set4(k.damageZones[n], a, a, a, a);
    }
    // The last row belongs to no zone and stays at 1, whatever the damage.
    set4(k.damageZones[CarShaderConstants::kDamageZoneRows - 1], 1, 1, 1, 1);
    // Keeps a floor under the light, so a car on a black stretch of road is still lit at 0.4.
    const float e = std::max(mLightLevel, 0.4f);
    set4(k.paintLight, e, mPaintExponent, mHotspotExponent, mFresnelScaler);
    set4(k.glassLight, e, mGlassExponent, mHotspotExponent, mFresnelScaler);
    set4(k.rubberLight, e, mRubberExponent, 255.0f, mFresnelScaler);

    WorldLight light[3] = {};
    if (lights)
        for (int i = 0; i < 3; ++i) light[i] = lights->mLights[i];
    // On the road, light 0 takes its direction from the car light's position and its intensity
    // from the road, while its colour stays that of the world light.
    if (!frontEnd && lights) {
        light[0].direction[0] = lights->mCarLightPosition.x;
        light[0].direction[1] = lights->mCarLightPosition.y;
        light[0].direction[2] = lights->mCarLightPosition.z;
        light[0].intensity = e;
    }
    // Sunlight scaled by the skin's intensity is added to the skin's own specular colour and cut
    // at 1. The result reaches the shader on the next draw.
    for (int i = 0; i < 3; ++i) mPaintSpecular[i] = clamp1(mSunIntensity * light[0].colour[i] + mSpecularColour[i]);
    mPaintSpecular[3] = 0.0f;
    set4(mGlassSpecular, 1, 1, 1, 1);
    set4(mRubberSpecular, 1, 1, 1, 1);
    if (lights) {
        set4(k.ambientSky, lights->mAmbientSky[0], lights->mAmbientSky[1], lights->mAmbientSky[2], 0.0f);
        set4(k.ambientGround, lights->mAmbientGround[0], lights->mAmbientGround[1], lights->mAmbientGround[2], 0.0f);
        for (int i = 0; i < 3; ++i) {
            // Rows 0 to 2 hold the directions and rows 3 to 5 the colours with the intensity in
            // the fourth place. Without a light manager the block keeps its previous contents.
            set4(k.lightBlock[i], light[i].direction[0], light[i].direction[1], light[i].direction[2], 0.0f);
            set4(k.lightBlock[3 + i], light[i].colour[0], light[i].colour[1], light[i].colour[2], light[i].intensity);
        }
        set4(k.lightBlock[6], 0, 0, 0, 0);
    }
}

VECTOR3 CarRenderModel::ShadowGroundNormal(const VECTOR3& face) {
    VECTOR3 n = face;
    // Limits the tilt to 30 degrees, whose cosine is 0.866 and sine 0.5: a face of (0.8, 0.6, 0)
    // becomes (0.5, 0.866, 0). This keeps a shadow on a steep face from being stretched far out.
    if (n.y < 0.866f) {
        n.y = 0.866f;
        const float side = std::sqrt(n.x * n.x + n.z * n.z);
        if (side > 0.0f) {
            n.x *= 0.5f / side;
            n.z *= 0.5f / side;
        }
    }
    const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (length > 0.0f) {
        n.x /= length;
        n.y /= length;
        n.z /= length;
    }
    // Turns the normal from the road's frame into the car's, whose z runs the other way.
    n.z = -n.z;
    return n;
}

float CarRenderModel::ShadowStrength(bool splat, const CarDrawWorld& world) const {
    // Splat shadows need only their own switch; the other kind needs both switches on.
    if (!world.allowSplat || (!splat && !world.allowStencil)) return 0.0f;
    if (!mpShadowModel || mDetail < 50.0f || world.inFrontEnd) return 0.0f;
    // Fades in from detail 50 to full strength at 100, so 75 gives 0.5. The kind that is not a
    // splat also fades with the light: at full detail a level of 0.9 leaves 0.4, and 0.5 or darker
    // leaves none.
    float strength = (mDetail - 50.0f) * 0.02f;
    if (!splat) strength *= mLightLevel - 0.5f;
    strength = clamp1(strength);
    return strength > 0.0f ? strength : 0.0f;
}

void CarRenderModel::DrawShadow(bool splat, const CarDrawWorld& world) {
    const float strength = ShadowStrength(splat, world);
    if (strength <= 0.0f) return;
    const NewtonBody* body = mpPhysicsCar ? mpPhysicsCar->GetBody() : nullptr;
    if (!body || !body->roadContact.face) return;
    // A copy, so the ground search cannot change the contact the physics body is using.
    RoadContact contact = body->roadContact;
    VECTOR3 ground{mCarPosition.x, mCarPosition.y, -mCarPosition.z};
    if (!RoadMesh::GroundHeight(&contact, &ground)) return;
    const VECTOR3 n = ShadowGroundNormal(contact.normal);
    // Moves a tenth of the way to the new normal per call, so the shadow does not snap at the edge
    // between two faces. Scaled back to length 1 below, since the mix comes out shorter.
    mShadowNormal.x += (n.x - mShadowNormal.x) * 0.1f;
    mShadowNormal.y += (n.y - mShadowNormal.y) * 0.1f;
    mShadowNormal.z += (n.z - mShadowNormal.z) * 0.1f;
    MATH_normalize(&mShadowNormal, &mShadowNormal);
    ShadowManager* shadows = GetSubsystem<ShadowManager>(SLOT_SHADOWS);
    if (!shadows) return;
    // The shadow lies on the ground under the car, in the car's frame.
    const VECTOR3 groundPoint{mCarPosition.x, ground.y, mCarPosition.z};
    shadows->DrawCarShadow(splat, mpShadowModel, &mModelMatrixCopy, &groundPoint, &mShadowNormal, strength, mSplatSizeX,
                           mSplatSizeZ);
}

void CarRenderModel::drawPass(int pass, int variant, bool inFrontEnd) {
    // States and part visibility have to be in place before the model is drawn, because both live
    // in the model or its settings and still hold those of the previous pass.
    SetRenderStates(mpModel, variant, extentOrNull(mCarExtent));
    mPassMask = pass;
    mGeometry.SetPassVisibility(pass, mDetail, inFrontEnd);
    mpModel->Draw(&mWorldMatrix);
}

void CarRenderModel::Draw(const ZOLT::Matrix4& model, const VECTOR3& carPosition, const CarDrawWorld& world) {
    mWorldMatrix.Copy(&model);
    UpdateConstants(carPosition, world);
    // Shadows are drawn without depth writes, so they cannot hide the car drawn after them.
    // Writing is switched on again before the early return, which leaves the context as later
    // drawing expects it.
    setDepthWrites(false);
    DrawShadow(false, world);
    DrawShadow(true, world);
    setDepthWrites(true);
    if (!mpModel) return;
    const WornSkin* worn = wornSkinOf(mpModel);
    // Another car sharing this model may have dressed it since; a changed skin number is picked up
    // here as well.
    if (worn->skin != mpSkinShapes || worn->number != mSkinNumber) applySkin();
    // Opaque and add-on parts write depth; see-through and glowing parts
    // blend over them without it.
    drawPass(kPasses[0], kPassVariants[0], world.inFrontEnd);
    drawPass(kPasses[1], kPassVariants[1], world.inFrontEnd);
    setDepthWrites(false);
    drawPass(kPasses[2], kPassVariants[2], world.inFrontEnd);
    drawPass(kPasses[3], kPassVariants[3], world.inFrontEnd);
    setDepthWrites(true);
    ++mModelDraws;
}
