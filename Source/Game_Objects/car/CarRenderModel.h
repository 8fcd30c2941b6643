// How one car is drawn: the constants the car's render methods read (shared
// by every car and published by name in the graphics library's symbol pool),
// and the car's render model, which fills them before it draws its model in
// four passes and asks the shadow manager for the car's shadows.
//
// The car modules' render methods are data; only the names, layouts and
// values of the constants are fixed here. On this device the methods run
// fixed-function techniques, which read few of them (see port.md).
#pragma once
#include <cstdint>

#include "Source/Game_Objects/car/VehicleGeometry.h"
#include "Source/World/Render/RenderModule.h"
#include "cmn/zolt/GeoPrimState.h"
#include "cmn/zolt/Matrix4.h"
#include "nixa/math.h"

class QVVehicle;
class WorldLightManager;
struct SkinRecord;
struct CarTableEntry;
class VehicleDamage;
namespace ZOLT {
class DynamicLoader;
class Model;
class TAR;
}  // namespace ZOLT

// The shared constants, each row four floats.
struct CarShaderConstants {
    static constexpr int kLightRows = 7;
    static constexpr int kDamageZoneRows = 16;
    static constexpr int kDamageZones = 10;

    float lightBlock[kLightRows][4];  // directions of lights 0-2, colour x intensity, zero
    float ambientSky[4];
    float ambientGround[4];
    float paintSpecular[4];
    float glassSpecular[4];
    float rubberSpecular[4];
    float hotSpecular[4];
    float paintLight[4];   // light level, paint exponent, hotspot exponent, fresnel
    float glassLight[4];   // light level, glass exponent, hotspot exponent, fresnel
    float rubberLight[4];  // light level, rubber exponent, 255, fresnel
    float glossColour[4];
    float sphereMap[4];
    float sphereMapScale[4];
    float standard[4];
    float pixelStandard[4];
    float cameraPosition[4];
    float vehiclePosition[4];
    float sunPosition[4];
    float damageScale[4];
    float damageZones[kDamageZoneRows][4];

    // Every row to its start value.
    void Reset();
};

class CarShaderGlobals {
public:
    // The names published, in table order (the two texture names last).
    static constexpr int kNameCount = 22;
    static const char* Name(int i);  // null outside the table

    // Only with a graphics device, and once until Unregister: the shared
    // environment, static environment and damage textures from the cars'
    // shared shapes ("refl" and "swap") and the track's static map (its
    // first shape), then every name. A missing shape gives the library's
    // fallback texture. False when nothing was registered.
    static bool Register(const void* commonShapes, const void* staticEnvMap);
    // Every name out of the pool, the three textures freed.
    static void Unregister();
    static bool IsRegistered();

    static CarShaderConstants& Constants();
    static ZOLT::TAR* EnviroTexture();
    static ZOLT::TAR* StaticEnvMapTexture();
    static ZOLT::TAR* DamageTexture();
};

// What the render model reads of the world for one draw; FromWorld fills it
// from the subsystems, tests fill it themselves.
struct CarDrawWorld {
    bool inFrontEnd = false;
    bool twoPlayer = false;
    int32_t envMapMode = 2;
    int32_t damageDetail = 1;
    int32_t shaderVariant = 0;
    bool allowSplat = true;
    bool allowStencil = true;
    const WorldLightManager* lights = nullptr;
    // The reflection subsystem's composite texture; null when it is not active.
    ZOLT::TAR* reflectionTexture = nullptr;

    static CarDrawWorld FromWorld();
};

class CarRenderModel {
public:
    static constexpr float kHotStep = 0.1f;
    static constexpr float kLightStep = 10.0f / 255.0f;

    CarRenderModel();
    ~CarRenderModel() { ReleaseDamageTexture(); }
    CarRenderModel(const CarRenderModel&) = delete;
    CarRenderModel& operator=(const CarRenderModel&) = delete;

    // Specular colour, exponents and sun intensity from the skin; hotspot
    // exponent and fresnel scaler from the car's entry.
    void SetSkinLighting(const CarTableEntry& entry, const SkinRecord& skin);
    void SetSplatSize(float scale, const VECTOR3& halfExtents);

    // The model ("car" or its variation) and shadow of the car's modules,
    // textured from the car's and the skin's shapes, states set, parts hidden.
    // The extents are the modules' images: inputs whose values point outside
    // them are left alone.
    void Init(void* carShapes, void* damageShapes, ZOLT::DynamicLoader* carLoader, ZOLT::DynamicLoader* shadowLoader,
              const void* skinShapes, int variation, const CarDrawWorld& world, const ModuleExtent& carExtent = {},
              const ModuleExtent& shadowExtent = {});
    // The model of that name in the loader's module: "car" for variation 0,
    // else "car.variation<n>". Null when the module has none.
    static ZOLT::Model* LoadVariation(ZOLT::DynamicLoader* loader, const void* carShapes, const char* name,
                                      int variation);
    // The model's first "State" input with transparency, blend mode v and
    // the car's other settings, copied into every "State" input (only those
    // inside the extent's image when one is given).
    static void SetRenderStates(ZOLT::Model* model, int variant, const ModuleExtent* extent = nullptr);

    // The constants (UpdateConstants), then the shadows and the four passes.
    void Draw(const ZOLT::Matrix4& model, const VECTOR3& carPosition, const CarDrawWorld& world);
    // Fills the shared constants for this car as Draw does before its passes.
    void UpdateConstants(const VECTOR3& carPosition, const CarDrawWorld& world);
    // The car's detail percentage for this draw, 1..100: it falls with the
    // eye's distance over 50 (car detail level 0) or 100 units and is held
    // under the vehicle manager's ceilings; a traffic car gets 10 more.
    static float ComputeDetail(const CarDetailInputs& in);
    // The light level from the brightness of the road under the car, eased
    // by 10/255 per call or taken at once.
    void UpdateLightLevel(bool ease, const CarDrawWorld& world);
    // As UpdateLightLevel with the road's brightness 0..255 given.
    void UpdateLightLevelFrom(float brightness, bool ease);
    void ResetLighting();
    void ReleaseDamageTexture();
    void GetModelBounds(VECTOR3* min, VECTOR3* max) const;

    // The shadow's strength for the pass (0: not drawn) and whether the
    // shadow is drawn at all, before the road is asked.
    float ShadowStrength(bool splat, const CarDrawWorld& world) const;
    void DrawShadow(bool splat, const CarDrawWorld& world);
    // The ground normal the shadow leans on, from the road's face normal:
    // a steep face is held to 30 degrees from upright; z negated.
    static VECTOR3 ShadowGroundNormal(const VECTOR3& faceNormal);

    // Pass masks of the four model passes.
    static constexpr int kPassCount = 4;
    static const int kPasses[kPassCount];
    static const int kPassVariants[kPassCount];

    float mPaintExponent = 40.0f, mGlassExponent = 1.0f, mRubberExponent = 40.0f;
    ZOLT::Model* mpModel = nullptr;
    ZOLT::Model* mpShadowModel = nullptr;
    VehicleGeometry mGeometry;
    float mSplatSizeX = 1.2f, mSplatSizeZ = 4.5f;
    float mFresnelScaler = 3.0f;
    float mHotspotExponent = 40.0f;
    float mLightLevel = 0.0f, mLightLevelCopy[2] = {0.0f, 0.0f}, mLightingSpare = 0.0f;
    uint8_t mLightingSet = 0;
    float mSpecularColour[4] = {1.0f, 1.0f, 1.0f, 0.0f};
    float mSunIntensity = 0.0f;
    const VehicleDamage* mpDamage = nullptr;
    int32_t mPassMask = 0;
    float mDetail = 100.0f;
    QVVehicle* mpPhysicsCar = nullptr;
    int32_t mSkinNumber = 0;
    uint8_t mTraffic = 0;
    VECTOR3 mEyePosition{0.0f, 0.0f, 0.0f};
    VECTOR3 mCarPosition{0.0f, 0.0f, 0.0f};
    ZOLT::Matrix4 mWorldMatrix;
    ZOLT::Matrix4 mModelMatrixCopy;
    VECTOR3 mShadowNormal{0.0f, 1.0f, 0.0f};
    ZOLT::DynamicLoader* mpCarLoader = nullptr;
    ZOLT::DynamicLoader* mpShadowLoader = nullptr;
    ModuleExtent mCarExtent;
    ModuleExtent mShadowExtent;
    ZOLT::TAR* mpDamageTexture = nullptr;
    void* mpCarShapes = nullptr;
    void* mpDamageShapes = nullptr;
    const void* mpSkinShapes = nullptr;
    float mPaintSpecular[4] = {1.0f, 1.0f, 1.0f, 0.0f};
    float mRubberSpecular[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float mGlassSpecular[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float mHotTarget[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float mHotCurrent[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    uint8_t mHotEased = 0;
    int32_t mShaderVariant = 0;
    // Draws since Init in which the model's passes ran (for the tests and the
    // benchmark's count of drawn cars).
    int32_t mModelDraws = 0;

private:
    // Dresses the model in this car's skin (a shared model may wear another's).
    void applySkin();
    void drawPass(int pass, int variant, bool inFrontEnd);
};
