// The car render model and the rendered car without a race: the shared
// constants' start values and names, their values for a known car state,
// the hot highlight and the light level easing, shadow strengths and the
// ground normal, and which cars a view draws by distance, road and camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Source/World/Bodies/Newton.h"
#include "tests/Source/CarDataEnv.h"
#include "tests/Source/NullGraphicsEnv.h"
#include "Source/Game_Objects/car/CarRenderModel.h"
#include "Source/Game_Objects/car/CarTable.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/Game_Objects/car/RenderedCar.h"
#include "Source/World/Level/RoadMesh.h"
#include "Source/World/Render/WorldLights.h"
#include "tests/Source/TestHeap.h"
#include "cmn/zolt/Model.h"
#include "cmn/zolt/SymbolPool.h"

namespace {

// Compares one shader row, four floats starting at row, with a tolerance of 1e-5 per component. A
// failure prints the row's name and the component's index; the row must have at least four floats
// behind it.
void ExpectRow(const float* row, float a, float b, float c, float d, const char* what) {
    const float want[4] = {a, b, c, d};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(row[i], want[i], 1e-5f) << what << " [" << i << "]";
}

// Fixture for the constants a car's draw fills in. CarShaderGlobals::Constants() is one object
// shared by every test in the process, so it is reset both before and after each test and no test
// sees another's values. The physics car is wired by hand from the members: car to body, body to
// road contact, contact to face.
class CarConstants : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureGameHeap();
        CarShaderGlobals::Constants().Reset();
        lights = new ("WorldLightManager", CLASS_LEVEL) WorldLightManager();
        // A contact with a face means the car is over the road. Tests change this pointer or the
        // contact's flags to move the car off the road or onto another kind of face.
        body.roadContact.face = &face;
        car.mBody = &body;
        model.mpDamage = &damage;
    }
    void TearDown() override {
        // The body is a member of the fixture, so the car's link to it is cut before the members
        // are destroyed.
        car.mBody = nullptr;
        delete lights;
        CarShaderGlobals::Constants().Reset();
    }

    // A red-leaning skin with a touch of sun on the paint.
    void KnownCar() {
        // The inputs are chosen so that mixed-up sources show: the three lights, the three
        // exponents and the two ambient colours all differ from one another. Tests that call this
        // can overwrite single values afterwards.
        CarTableEntry entry;
        entry.specularHotspotExponent = 32.0f;
        entry.fresnelScaler = 2.5f;
        SkinRecord skin;
        skin.specular[0] = 200, skin.specular[1] = 200, skin.specular[2] = 220;
        skin.paintExponent = 6.0f, skin.glassExponent = 60.0f, skin.rubberExponent = 50.0f;
        skin.sunIntensity = 0.1f;
        model.SetSkinLighting(entry, skin);
        const float colour[3][3] = {{1.0f, 0.8f, 0.6f}, {0.2f, 0.3f, 0.4f}, {0.5f, 0.5f, 0.5f}};
        // Light 0 points along y here while the level's car light set below points elsewhere, so a
        // test can tell which of the two reached light 0's row.
        const float direction[3][3] = {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}};
        // Light 0's 0.9 differs from the light level of 0.6 set below, which shows whether the
        // fourth component came from the light or from the road.
        const float intensity[3] = {0.9f, 0.7f, 0.3f};
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(lights->SetLight(i, colour[i], intensity[i], direction[i]));
        // A unit vector: 0.36² + 0.48² + 0.8² = 0.1296 + 0.2304 + 0.64 = 1.
        lights->mCarLightPosition = VECTOR3{0.36f, 0.48f, 0.8f};
        const float sky[3] = {0.1f, 0.2f, 0.3f}, ground[3] = {0.3f, 0.2f, 0.1f};
        std::memcpy(lights->mAmbientSky, sky, sizeof sky);
        std::memcpy(lights->mAmbientGround, ground, sizeof ground);
        lights->mSunPosition = VECTOR3{100.0f, 800.0f, -50.0f};
        world.lights = lights;
        model.mEyePosition = VECTOR3{10.0f, 2.0f, 30.0f};
        model.mpPhysicsCar = &car;
        // Brightness is given on a 0 to 255 scale, so 153 / 255 = 0.6. Passing false takes the
        // value at once instead of easing to it.
        model.UpdateLightLevelFrom(153.0f, false);  // 0.6
        // Every zone a maximum of 1 but zone 7 (4); zone 3 a quarter, zone 7 wrecked.
        ASSERT_TRUE(damage.SetupZones(VECTOR3{-1, -1, -2}, VECTOR3{1, 1, 2}));
        // Runs before the single zones are changed, because it would put zone 7's maximum back to
        // 1.
        for (int n = 0; n < kDamageZones; ++n) damage.mpZones[n].mMaxDamage = 1.0f;
        damage.mpZones[3].mDamage = 0.25f;
        // With a maximum other than 1, the expected result depends on damage being divided by the
        // maximum: 4 / 4 is a full wreck, while the bare 4 would lie far outside the 0 to 1 range.
        damage.mpZones[7].mMaxDamage = 4.0f;
        damage.mpZones[7].mDamage = 4.0f;
    }

    WorldLightManager* lights = nullptr;
    RoadFace face{};
    NewtonBody body{};
    QVVehicle car;
    VehicleDamage damage;
    CarRenderModel model;
    CarDrawWorld world;
};

// Checks the table as Reset leaves it, before any car is drawn. Shaders read these values until a
// draw replaces them, hence the neutral ones and the zones at 1, which means no damage.
TEST_F(CarConstants, StartValuesAndNames) {
    const CarShaderConstants& k = CarShaderGlobals::Constants();
    ExpectRow(k.lightBlock[0], 1, 0, 0, 0, "light 0 direction");
    ExpectRow(k.lightBlock[1], 0, 1, 0, 0, "light 1 direction");
    ExpectRow(k.lightBlock[2], 0, 0, 1, 0, "light 2 direction");
    // Rows 3 to 5 later hold each light's colour with its intensity in the fourth component, and
    // row 6 stays zero, so with nothing set the lights add nothing.
    for (int r = 3; r < 7; ++r) ExpectRow(k.lightBlock[r], 0, 0, 0, 0, "light rows 3-6");
    ExpectRow(k.glassSpecular, 1, 1, 1, 1, "glass");
    ExpectRow(k.rubberSpecular, 1, 1, 1, 1, "rubber");
    ExpectRow(k.glossColour, 0, 0, 0, 1, "gloss");
    ExpectRow(k.sphereMap, 0.5f, 0.5f, 0.5f, 0.5f, "sphere map");
    ExpectRow(k.sphereMapScale, 0.85f, 0.85f, 0.85f, 0.85f, "sphere map scale");
    ExpectRow(k.standard, 0.0f, 0.5f, 1.0f, 0.4f, "standard");
    ExpectRow(k.pixelStandard, 1, 1, 1, 1, "pixel standard");
    ExpectRow(k.damageScale, 0, 0, 0, 0, "damage scale");
    for (const auto& row : k.damageZones) ExpectRow(row, 1, 1, 1, 1, "undamaged zones");

    // Names unique, the texture names last; none outside the table.
    for (int i = 0; i < CarShaderGlobals::kNameCount; ++i) {
        ASSERT_NE(CarShaderGlobals::Name(i), nullptr) << i;
        // Compares each name with all those before it, which covers every pair once.
        for (int j = 0; j < i; ++j) EXPECT_STRNE(CarShaderGlobals::Name(i), CarShaderGlobals::Name(j));
    }
    EXPECT_STREQ(CarShaderGlobals::Name(0), "gVehicleLightBlock");
    EXPECT_STREQ(CarShaderGlobals::Name(CarShaderGlobals::kNameCount - 1), "gTextureDamage");
    // Both ends are tried: -1 lies just before the table and kNameCount just after it, and each
    // must give null rather than a read outside the array.
    EXPECT_EQ(CarShaderGlobals::Name(-1), nullptr);
    EXPECT_EQ(CarShaderGlobals::Name(CarShaderGlobals::kNameCount), nullptr);
}

// This fixture sets up no graphics environment, so Register has to refuse and leave no trace: no
// flag, no symbol and no texture.
TEST_F(CarConstants, WithoutADeviceNothingIsRegistered) {
    EXPECT_FALSE(CarShaderGlobals::Register(nullptr, nullptr));
    EXPECT_FALSE(CarShaderGlobals::IsRegistered());
    // Starts at 1 so that the check below passes only if the lookup itself writes 0 for an unknown
    // symbol.
    int32_t found = 1;
    ZOLT::FindGlobalSymbol("gVehicleLightBlock", &found);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(CarShaderGlobals::EnviroTexture(), nullptr);
    CarShaderGlobals::Unregister();  // harmless
}

// Traces every input set in KnownCar to the row and component it ends in. UpdateConstants is
// called twice because the paint colour reaches the table one draw late: a call publishes the
// colour left by the previous one, then works out its own.
TEST_F(CarConstants, AKnownCarStateGivesTheNamedValues) {
    KnownCar();
    const VECTOR3 position{12.0f, 1.0f, -28.0f};
    model.UpdateConstants(position, world);
    const CarShaderConstants& k = CarShaderGlobals::Constants();
    // The first draw shows the colours of the start (nothing drawn before).
    ExpectRow(k.paintSpecular, 1, 1, 1, 0, "paint on the first draw");
    // The same state again, which brings out the paint colour the first call worked out. The hot
    // highlight took its target in the first call and stays there, so the rest does not move.
    model.UpdateConstants(position, world);

    // The eye was set at z = 30 and comes out at -30, since the eye's z is mirrored into the level
    // frame. The car's position and the sun go through unchanged.
    ExpectRow(k.cameraPosition, 10.0f, 2.0f, -30.0f, 0.0f, "camera");
    ExpectRow(k.vehiclePosition, 12.0f, 1.0f, -28.0f, 1.0f, "vehicle");
    ExpectRow(k.sunPosition, 100.0f, 800.0f, -50.0f, 0.0f, "sun");
    // Sun intensity x light 0's colour + the skin's specular / 255.
    const float paint[3] = {0.1f * 1.0f + 200.0f / 255.0f, 0.1f * 0.8f + 200.0f / 255.0f,
                            0.1f * 0.6f + 220.0f / 255.0f};
    // In numbers about 0.884, 0.864 and 0.923: for red 0.1 * 1.0 + 200 / 255 = 0.1 + 0.784.
    ExpectRow(k.paintSpecular, paint[0], paint[1], paint[2], 0.0f, "paint");
    ExpectRow(k.glassSpecular, 1, 1, 1, 1, "glass");
    ExpectRow(k.rubberSpecular, 1, 1, 1, 1, "rubber");
    // Over the road, lit at 0.6: blend 0.8 towards the full highlight.
    ExpectRow(k.hotSpecular, paint[0] + (1 - paint[0]) * 0.8f, paint[1] + (1 - paint[1]) * 0.8f,
              paint[2] + (1 - paint[2]) * 0.8f, 0.0f, "hot");
    // The components are the light level, the skin's exponent for this material, the car table's
    // hotspot exponent and its fresnel scaler.
    ExpectRow(k.paintLight, 0.6f, 6.0f, 32.0f, 2.5f, "paint light");
    ExpectRow(k.glassLight, 0.6f, 60.0f, 32.0f, 2.5f, "glass light");
    // Rubber has 255 in the third component where paint and glass have the car table's 32.
    ExpectRow(k.rubberLight, 0.6f, 50.0f, 255.0f, 2.5f, "rubber light");
    // Light 0 takes the level's car light and the light level.
    ExpectRow(k.lightBlock[0], 0.36f, 0.48f, 0.8f, 0.0f, "light 0 direction");
    // Lights 1 and 2 keep the directions given to SetLight; only light 0 is replaced by the
    // level's car light.
    ExpectRow(k.lightBlock[1], 1, 0, 0, 0, "light 1 direction");
    ExpectRow(k.lightBlock[2], 0, 0, 1, 0, "light 2 direction");
    // The colour is light 0's own, but the fourth component is the light level 0.6 instead of the
    // light's intensity 0.9. Lights 1 and 2 keep their 0.7 and 0.3.
    ExpectRow(k.lightBlock[3], 1.0f, 0.8f, 0.6f, 0.6f, "light 0 colour");
    ExpectRow(k.lightBlock[4], 0.2f, 0.3f, 0.4f, 0.7f, "light 1 colour");
    ExpectRow(k.lightBlock[5], 0.5f, 0.5f, 0.5f, 0.3f, "light 2 colour");
    ExpectRow(k.lightBlock[6], 0, 0, 0, 0, "light block end");
    ExpectRow(k.ambientSky, 0.1f, 0.2f, 0.3f, 0.0f, "sky");
    ExpectRow(k.ambientGround, 0.3f, 0.2f, 0.1f, 0.0f, "ground");
    for (int n = 0; n < 16; ++n) {
        // A zone's value is what is left of it, 1 - damage / maximum, in all four components: zone
        // 3 gives 1 - 0.25 / 1 = 0.75, zone 7 gives 1 - 4 / 4 = 0, the others stay at 1.
        const float a = n == 3 ? 0.75f : (n == 7 ? 0.0f : 1.0f);
        ExpectRow(k.damageZones[n], a, a, a, a, "zone");
    }
    // The world's light table itself is left as the level set it.
    EXPECT_FLOAT_EQ(lights->mLights[0].intensity, 0.9f);
}

TEST_F(CarConstants, ADarkRoadHoldsTheLightConstantsAtFourTenthsAndTheFrontEndPlacesTheCamera) {
    KnownCar();
    // 51 / 255 = 0.2, taken at once. With easing, a single call could only bring the 0.6 from
    // KnownCar down by 10 / 255, to about 0.56.
    model.UpdateLightLevelFrom(51.0f, false);  // 0.2
    world.inFrontEnd = true;
    model.UpdateConstants(VECTOR3{1.0f, 2.0f, 3.0f}, world);
    const CarShaderConstants& k = CarShaderGlobals::Constants();
    // In the menus the camera row is built from the car's position: x is the car's 1 and not the
    // eye's 10, and z is 3 + 30 + 20 = 53.
    ExpectRow(k.cameraPosition, 1.0f, 2.0f, 3.0f + 30.0f + 20.0f, 0.0f, "front-end camera");
    // The road gives 0.2, but the published level does not go below 0.4. The exponents beside it
    // are not affected.
    ExpectRow(k.paintLight, 0.4f, 6.0f, 32.0f, 2.5f, "paint light");
    // The menus keep the lights as set: light 0 from its own direction.
    ExpectRow(k.lightBlock[0], 0, 1, 0, 0, "light 0 direction");
    // The fourth component is the light's own intensity of 0.9, not the light level as on the
    // road.
    ExpectRow(k.lightBlock[3], 1.0f, 0.8f, 0.6f, 0.9f, "light 0 colour");
    // No highlight in the menus: the paint colour of the previous draw (the
    // start colour here) with blend 0.
    ExpectRow(k.hotSpecular, 1, 1, 1, 0, "hot");
}

// The highlight's blend moves towards its target by 0.1 per draw. Flag 4 on the road contact, or
// having no physics car, makes that target 0; on an ordinary face it is 1. The first draw skips
// the easing, so a new car does not fade in.
TEST_F(CarConstants, OnAFaceMarkedFourTheHotHighlightFadesOutOverTenDraws) {
    KnownCar();
    const VECTOR3 position{0.0f, 0.0f, 0.0f};
    model.UpdateConstants(position, world);
    EXPECT_FLOAT_EQ(model.mHotCurrent[0], 1.0f) << "the first draw takes the target";
    body.roadContact.flags = 4;
    // Each call counts as one draw, so the fade is measured in draws and not in time: after 3
    // draws the blend is 0.7, after 10 it is 0.
    for (int draw = 1; draw <= 10; ++draw) {
        model.UpdateConstants(position, world);
        EXPECT_NEAR(model.mHotCurrent[0], 1.0f - 0.1f * float(draw), 1e-5f) << draw;
    }
    // An eleventh step would reach -0.1 if the blend were not stopped at its target.
    model.UpdateConstants(position, world);
    EXPECT_FLOAT_EQ(model.mHotCurrent[0], 0.0f) << "held at the target";
    body.roadContact.flags = 0;
    model.UpdateConstants(position, world);
    EXPECT_NEAR(model.mHotCurrent[0], 0.1f, 1e-5f) << "and back up as slowly";
    // Without a physics car the target is 0.
    model.mpPhysicsCar = nullptr;
    // The blend stood at 0.1, so one step is enough to reach 0.
    model.UpdateConstants(position, world);
    EXPECT_NEAR(model.mHotCurrent[0], 0.0f, 1e-5f);
}

// Easing limits a change to 10 / 255 per call and stops at the road's value. The first call after
// construction or ResetLighting ignores the ease flag, as there is no earlier level to ease from.
TEST_F(CarConstants, TheLightLevelEasesByTenStepsOfAByteWithoutPassingTheRoad) {
    struct Step {
        float brightness;
        bool ease;
        float level;
    };
    // The order of the rows matters, since each starts from the level the one before it left. In
    // the fourth, the level is 235 / 255 and a full step would give 245, so it stops at 240; in
    // the last, only 5 remain from 100 to 105.
    const Step steps[] = {
        {255.0f, true, 1.0f},                    // the first time takes it
        {0.0f, true, 1.0f - 10.0f / 255.0f},     // then steps down
        {0.0f, true, 1.0f - 20.0f / 255.0f},
        {240.0f, true, 240.0f / 255.0f},         // not past the road's value
        {100.0f, false, 100.0f / 255.0f},        // without easing, at once
        {105.0f, true, 105.0f / 255.0f},
    };
    for (const Step& s : steps) {
        model.UpdateLightLevelFrom(s.brightness, s.ease);
        EXPECT_NEAR(model.mLightLevel, s.level, 1e-5f) << s.brightness;
        // Both copies have to follow the level after every call, eased or not.
        EXPECT_FLOAT_EQ(model.mLightLevelCopy[0], model.mLightLevel);
        EXPECT_FLOAT_EQ(model.mLightLevelCopy[1], model.mLightLevel);
    }
    model.ResetLighting();
    EXPECT_EQ(model.mLightingSet, 0);
    // Easing is asked for, yet the level arrives at 0.2 in one call, which is more than a step of
    // 10 / 255 could cover from zero. The cleared mLightingSet marks the call as a first one.
    model.UpdateLightLevelFrom(51.0f, true);
    EXPECT_NEAR(model.mLightLevel, 0.2f, 1e-5f) << "after a reset the next call takes the road's value";
}

// There are two kinds of shadow. A splat's strength is (detail - 50) / 50 and ignores the light; a
// projected shadow's is that same factor times (light - 0.5), never below 0. The menus, a missing
// shadow model or splats switched off give 0 for both kinds.
TEST_F(CarConstants, ShadowStrengthsByDetailLightAndSwitches) {
    // Zeroed bytes the size of a Model, used only to have an address that is not null. Nothing is
    // loaded into them.
    std::vector<uint8_t> record(sizeof(ZOLT::Model), 0);
    struct Case {
        const char* what;
        float detail, light;
        bool splat, allowSplat, allowStencil, frontEnd, shadowModel;
        float strength;
    };
    // Worked through: a splat at 75 gives 25 / 50 = 0.5; a projected shadow at detail 100 and
    // light 0.9 gives 1 * 0.4; at detail 75 and light 1 it gives 0.5 * 0.5 = 0.25. At light 0.3
    // the product would be negative and is held at 0.
    const Case cases[] = {
        {"splat at 75", 75, 1.0f, true, true, true, false, true, 0.5f},
        {"splat at 50 is not drawn", 50, 1.0f, true, true, true, false, true, 0.0f},
        {"splat below 50", 49, 1.0f, true, true, true, false, true, 0.0f},
        {"splat at 100", 100, 0.0f, true, true, true, false, true, 1.0f},
        {"projected at 100, bright road", 100, 0.9f, false, true, true, false, true, 0.4f},
        {"projected on a dark road", 100, 0.5f, false, true, true, false, true, 0.0f},
        {"projected darker still", 100, 0.3f, false, true, true, false, true, 0.0f},
        {"projected at 75, full light", 75, 1.0f, false, true, true, false, true, 0.25f},
        {"no stencil shadows: projected off", 100, 1.0f, false, true, false, false, true, 0.0f},
        {"no stencil shadows: splat still", 75, 1.0f, true, true, false, false, true, 0.5f},
        {"no splat shadows: none at all", 100, 1.0f, false, false, true, false, true, 0.0f},
        {"in the menus", 100, 1.0f, true, true, true, true, true, 0.0f},
        {"no shadow model", 100, 1.0f, true, true, true, false, false, 0.0f},
    };
    for (const Case& c : cases) {
        model.mDetail = c.detail;
        model.mLightLevel = c.light;
        model.mpShadowModel = c.shadowModel ? reinterpret_cast<ZOLT::Model*>(record.data()) : nullptr;
        world.allowSplat = c.allowSplat;
        world.allowStencil = c.allowStencil;
        world.inFrontEnd = c.frontEnd;
        EXPECT_NEAR(model.ShadowStrength(c.splat, world), c.strength, 1e-5f) << c.what;
    }
    // The bytes are freed at the end of this test while the model lives on until the fixture is
    // destroyed, so the pointer is cleared first.
    model.mpShadowModel = nullptr;
}

// The normal's z is negated into the level frame, and a slope steeper than 30 degrees is pulled
// back to 30 while keeping its direction on the ground.
TEST_F(CarConstants, TheShadowLeansOnTheRoadAtMostThirtyDegrees) {
    struct Case {
        VECTOR3 face, normal;
    };
    // The cosine and sine of 30 degrees, rounded to 0.866 and 0.5 and then brought to unit length,
    // as the held normal is expected to have length 1.
    const float c30 = 0.866f / std::sqrt(0.866f * 0.866f + 0.25f), s30 = 0.5f / std::sqrt(0.866f * 0.866f + 0.25f);
    // The third row leans by about 26 degrees (cosine 0.9), so only its z changes sign. A vertical
    // face such as {1, 0, 0} still gives a normal that is mostly upright.
    const Case cases[] = {
        {{0, 1, 0}, {0, 1, 0}},
        {{0.6f, 0.8f, 0}, {s30, c30, 0}},  // 37 degrees: held at 30
        {{0, 0.9f, 0.43589f}, {0, 0.9f, -0.43589f}},
        {{1, 0, 0}, {s30, c30, 0}},
        {{0, 0.5f, 0.866f}, {0, c30, -s30}},
        {{0, 0.5f, 0}, {0, 1, 0}},  // no slope to hold: upright, no division by zero
    };
    for (const Case& c : cases) {
        const VECTOR3 n = CarRenderModel::ShadowGroundNormal(c.face);
        EXPECT_NEAR(n.x, c.normal.x, 1e-4f) << c.face.x << "," << c.face.y << "," << c.face.z;
        EXPECT_NEAR(n.y, c.normal.y, 1e-4f) << c.face.x << "," << c.face.y << "," << c.face.z;
        EXPECT_NEAR(n.z, c.normal.z, 1e-4f) << c.face.x << "," << c.face.y << "," << c.face.z;
    }
}

TEST_F(CarConstants, SplatSizeIsTheScaledHalfExtents) {
    // 0.75 * 0.9 = 0.675 and 0.75 * 2.2 = 1.65. The height of 0.7 plays no part, as a splat lies
    // flat.
    model.SetSplatSize(0.75f, VECTOR3{0.9f, 0.7f, 2.2f});
    EXPECT_FLOAT_EQ(model.mSplatSizeX, 0.675f);
    EXPECT_FLOAT_EQ(model.mSplatSizeZ, 1.65f);
    // With nothing to load from, the result is null.
    EXPECT_EQ(CarRenderModel::LoadVariation(nullptr, nullptr, "car", 0), nullptr);
}

// ---------------------------------------------------------------- visibility

class VehicleVisibility : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureGameHeap();
        vehicle = new ("Vehicle", CLASS_CARS) Vehicle();
        vehicle->mInUse = true;
        // The box stands on y = 0 instead of being centred there, so half its height is (1.4 - 0)
        // / 2 = 0.7.
        vehicle->mNormalMin = VECTOR3{-0.9f, 0.0f, -2.2f};
        vehicle->mNormalMax = VECTOR3{0.9f, 1.4f, 2.2f};
        body.roadContact.face = &face;
        car.mBody = &body;
        // The slot is what a view's followedSlot is compared with, so following 2 means following
        // this car.
        car.mSlot = 2;
        vehicle->AttachPhysicsCar(&car);
    }
    void TearDown() override {
        car.mBody = nullptr;
        // The vehicle goes while the physics car it may still be attached to, a fixture member, is
        // alive.
        delete vehicle;
    }
    // Draws the car unturned at a distance along x, which keeps the mirrored z of the eye out of
    // the result, and returns whether it was seen.
    bool DrawAt(float distance, const VehicleView& view) {
        const MATRIX3 identity{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
        return vehicle->Draw(view, VECTOR3{distance, 0.0f, 0.0f}, identity);
    }

    RoadFace face{};
    NewtonBody body{};
    QVVehicle car;
    Vehicle* vehicle = nullptr;
};

// Up to 100 units a car is seen with or without road under it, from there to 300 only over the
// road, and beyond that not at all. The cases sit just on either side of both limits.
TEST_F(VehicleVisibility, ByDistanceAndRoad) {
    struct Case {
        float distance;
        bool overRoad;
        bool visible;
    };
    const Case cases[] = {
        {10.0f, true, true},   {10.0f, false, true},    // near: road or not
        {99.0f, false, true},  {101.0f, false, false},  // past 100 only over the road
        {150.0f, true, true},  {150.0f, false, false},  //
        {299.0f, true, true},  {301.0f, true, false},   // never past 300
    };
    VehicleView view;
    for (const Case& c : cases) {
        body.roadContact.face = c.overRoad ? &face : nullptr;
        EXPECT_EQ(DrawAt(c.distance, view), c.visible) << c.distance << (c.overRoad ? " over the road" : " off it");
        // The vehicle keeps the answer in mVisible as well, and it has to match the returned value
        // after every draw.
        EXPECT_EQ(vehicle->mVisible != 0, c.visible);
    }
    // The eye's z is taken negated: an eye at z = -200 stands at 200 in the
    // level frame, 90 from a car at 290.
    view.eye = VECTOR3{0.0f, 0.0f, -200.0f};
    const MATRIX3 identity{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    body.roadContact.face = nullptr;
    EXPECT_TRUE(vehicle->Draw(view, VECTOR3{0.0f, 0.0f, 290.0f}, identity));
    // The eye at 200 is 350 away from -150, past the limit. Without the mirroring both results
    // would swap: the car at 290 would be 490 away and this one only 50.
    EXPECT_FALSE(vehicle->Draw(view, VECTOR3{0.0f, 0.0f, -150.0f}, identity));
}

TEST_F(VehicleVisibility, WithoutAPhysicsCarOnlyTheNearRangeIsSeen) {
    // Detaching takes away two things at once: the slot a view can follow and the road contact
    // that allows the range beyond 100.
    vehicle->AttachPhysicsCar(nullptr);
    VehicleView view;
    view.cameraType = VehicleView::kBumperCamera;
    // These settings would hide the car if it still had its slot of 2, so being seen at 50 shows
    // that the old slot is not remembered.
    view.followedSlot = 2;
    EXPECT_TRUE(DrawAt(50.0f, view)) << "no physics car: it follows nothing";
    EXPECT_FALSE(DrawAt(150.0f, view)) << "no road known under it";
    vehicle->AttachPhysicsCar(&car);
}

// A car is hidden only if the view follows its slot and either the camera is the bumper camera or
// drawOwnCar is off. Another slot, or -1 for none, leaves it visible.
TEST_F(VehicleVisibility, TheFollowedCarIsHiddenFromTheBumperCameraAndTheReflection) {
    struct Case {
        const char* what;
        int cameraType;
        int followed;
        bool drawOwnCar;
        bool visible;
    };
    const Case cases[] = {
        {"chase camera on it", 1, 2, true, true},
        {"bumper camera on it", VehicleView::kBumperCamera, 2, true, false},
        {"bumper camera on another car", VehicleView::kBumperCamera, 5, true, true},
        {"reflection pass on it", 1, 2, false, false},
        {"reflection pass of another car", 1, 7, false, true},
        {"bumper camera following nothing", VehicleView::kBumperCamera, -1, true, true},
    };
    for (const Case& c : cases) {
        VehicleView view;
        view.cameraType = c.cameraType;
        view.followedSlot = c.followed;
        view.drawOwnCar = c.drawOwnCar;
        // At 5 units neither the distance limits nor the road can hide the car, so only the camera
        // rules decide.
        EXPECT_EQ(DrawAt(5.0f, view), c.visible) << c.what;
    }
}

TEST_F(VehicleVisibility, HalfExtentsAndTheModelMatrixFollowTheDraw) {
    VECTOR3 half;
    vehicle->GetHalfExtents(&half);
    EXPECT_FLOAT_EQ(half.x, 0.9f);
    EXPECT_FLOAT_EQ(half.y, 0.7f);
    EXPECT_FLOAT_EQ(half.z, 2.2f);
    // A quarter turn round y. It is not symmetric, so a transposed copy would put the -1 and the 1
    // in each other's places.
    const MATRIX3 turned{{0, 0, -1, 0, 1, 0, 1, 0, 0}};
    VehicleView view;
    vehicle->Draw(view, VECTOR3{3.0f, 4.0f, 5.0f}, turned);
    const float* m = vehicle->mModelMatrix.m;
    // The 3x3 rows are spread over the first three rows of a 4x4 matrix: cell 2 stays cell 2, cell
    // 6 becomes cell 8. The position fills cells 12 to 14, and cell 15 is 1.
    EXPECT_FLOAT_EQ(m[2], -1.0f);
    EXPECT_FLOAT_EQ(m[8], 1.0f);
    EXPECT_FLOAT_EQ(m[12], 3.0f);
    EXPECT_FLOAT_EQ(m[13], 4.0f);
    EXPECT_FLOAT_EQ(m[14], 5.0f);
    EXPECT_FLOAT_EQ(m[15], 1.0f);
    // A drawn car copied its matrix and eye into the render model.
    EXPECT_FLOAT_EQ(vehicle->mRenderModel.mModelMatrixCopy.m[14], 5.0f);
}

TEST_F(VehicleVisibility, TheBodyFrameTurnsIntoTheLevelFrame) {
    // A body turned a quarter round y: the car's z axis along the
    // simulation's x. In the level frame z points the other way.
    const MATRIX3 o{{0, 0, -1, 0, 1, 0, 1, 0, 0}};
    VECTOR3 p;
    MATRIX3 l;
    // Mirroring z negates the position's z and the matrix cells that link z with another axis:
    // cell 2 goes from -1 to 1 and cell 6 from 1 to -1, while the 1 for y in cell 4 stays.
    BodyToLevelFrame(VECTOR3{1.0f, 2.0f, 3.0f}, o, &p, &l);
    EXPECT_FLOAT_EQ(p.x, 1.0f);
    EXPECT_FLOAT_EQ(p.y, 2.0f);
    EXPECT_FLOAT_EQ(p.z, -3.0f);
    const float want[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
    for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(l.m[i], want[i]) << i;
}

// Gives the vehicle a damaged zone and a light level first, so that the zeros after Reset are a
// change. The damage zones remain enabled; only their amounts are cleared.
TEST_F(VehicleVisibility, ResetClearsLightingAndDamage) {
    ASSERT_TRUE(vehicle->mDamage.SetupZones(VECTOR3{-1, -1, -2}, VECTOR3{1, 1, 2}));
    vehicle->mDamage.mpZones[2].mMaxDamage = 1.0f;
    vehicle->mDamage.mpZones[2].mDamage = 0.5f;
    vehicle->mRenderModel.UpdateLightLevelFrom(200.0f, false);
    vehicle->Reset();
    EXPECT_EQ(vehicle->mRenderModel.mLightingSet, 0);
    EXPECT_FLOAT_EQ(vehicle->mRenderModel.mLightLevel, 0.0f);
    EXPECT_FLOAT_EQ(vehicle->mDamage.GetZoneDamage(2), 0.0f);
    EXPECT_TRUE(vehicle->mDamage.Enabled());
    EXPECT_EQ(vehicle->mResets, 1);
    // A traffic car never takes a driver, nor does a car without a
    // skeleton to seat one in.
    vehicle->mTraffic = 1;
    vehicle->CreateDriver();
    EXPECT_FALSE(vehicle->HasDriver());
    vehicle->mTraffic = 0;
    vehicle->CreateDriver();
    EXPECT_FALSE(vehicle->HasDriver());
}

// ---------------------------------------------------------------- registration

class CarConstantsRegistered : public nullgraphics::Env {};

// With a graphics environment present, registering succeeds once, publishes every name in the
// table and creates the textures. Unregister has to undo all of it, or a later level would find
// stale symbols.
TEST_F(CarConstantsRegistered, EveryNameIsPublishedOnceAndWithdrawnAtTheEnd) {
    ASSERT_TRUE(CarShaderGlobals::Register(nullptr, nullptr));
    EXPECT_FALSE(CarShaderGlobals::Register(nullptr, nullptr)) << "once until unregistered";
    EXPECT_NE(CarShaderGlobals::EnviroTexture(), nullptr);
    EXPECT_NE(CarShaderGlobals::StaticEnvMapTexture(), nullptr);
    EXPECT_NE(CarShaderGlobals::DamageTexture(), nullptr);
    const CarShaderConstants& k = CarShaderGlobals::Constants();
    // A symbol stands for an address, not for a copy of the values, so a shader that looked it up
    // sees each later update of the shared constants.
    const void* expected[] = {k.lightBlock, k.damageZones, CarShaderGlobals::EnviroTexture(),
                              CarShaderGlobals::DamageTexture()};
    const char* names[] = {"gVehicleLightBlock", "gVehicleDamageZoneAmounts", "gTextureEnviro", "gTextureDamage"};
    for (int i = 0; i < 4; ++i) {
        int32_t found = 0;
        EXPECT_EQ(ZOLT::FindGlobalSymbol(names[i], &found), expected[i]) << names[i];
        EXPECT_EQ(found, 1) << names[i];
    }
    for (int i = 0; i < CarShaderGlobals::kNameCount; ++i) {
        int32_t found = 0;
        ZOLT::FindGlobalSymbol(CarShaderGlobals::Name(i), &found);
        EXPECT_EQ(found, 1) << CarShaderGlobals::Name(i);
    }
    CarShaderGlobals::Unregister();
    EXPECT_FALSE(CarShaderGlobals::IsRegistered());
    EXPECT_EQ(CarShaderGlobals::EnviroTexture(), nullptr);
    for (int i = 0; i < CarShaderGlobals::kNameCount; ++i) {
        // Starts at 1 here, where the loops above start at 0, so that in both places the lookup
        // has to write the answer itself.
        int32_t found = 1;
        ZOLT::FindGlobalSymbol(CarShaderGlobals::Name(i), &found);
        EXPECT_EQ(found, 0) << CarShaderGlobals::Name(i);
    }
}

}  // namespace

// ---------------------------------------------------------------- with the demo cars

class RenderedCarData : public CarDataEnv {
protected:
    // Finds the render state behind the model's first parameter named "State" whose two words are
    // both set; the second word is the state's address. The result points into data the model uses
    // and is not the caller's to free. Null if there is no such parameter.
    static ZOLT::GeoPrimState* FirstState(ZOLT::Model* model) {
        for (ZOLT::Model::Parameter* p = model->ParametersBegin(); p && p != model->ParametersEnd(); ++p)
            if (p->mpName && std::strcmp(p->mpName, "State") == 0 && p->mWords[0] && p->mWords[1])
                return reinterpret_cast<ZOLT::GeoPrimState*>(uintptr_t(p->mWords[1]));
        return nullptr;
    }
};

// Follows two vehicles of one car from loading to drawing. The order is fixed: settings, PostInit
// and LevelInit come before AddVehicle, and LevelInit is what registers the shared constants.
TEST_F(RenderedCarData, VehiclesOfOneCarTakeTheModelAndItsVariationsAndAMissingSkinFallsBackToTheFirst) {
    rules->SetSetting(kSettingCarDetail, 4);  // the top car detail: drivers, full range
    vehicles->PostInit();
    vehicles->mFrontEnd = 0;
    vehicles->LevelInit();
    ASSERT_TRUE(CarShaderGlobals::IsRegistered());
    Vehicle* first = vehicles->AddVehicle(0, 1);
    Vehicle* second = vehicles->AddVehicle(0, 5);  // the demo cars have skins 0 and 1
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(first->mRenderModel.mpModel, nullptr);
    ASSERT_NE(second->mRenderModel.mpModel, nullptr);
    EXPECT_NE(first->mRenderModel.mpModel, second->mRenderModel.mpModel) << "the second takes variation 1";
    EXPECT_NE(first->mRenderModel.mpShadowModel, nullptr);
    EXPECT_EQ(first->mSkin, 1);
    EXPECT_EQ(second->mSkin, 0) << "a skin the car lacks falls back to the first";
    EXPECT_NE(second->mpSkinShape, nullptr);
    EXPECT_EQ(second->mRenderModel.mSkinNumber, 0);
    EXPECT_GT(first->mRenderModel.mGeometry.mPartCount, 0);
    EXPECT_NE(first->mSkeleton.Model(), nullptr);
    EXPECT_TRUE(first->mSkeleton.HasBone(kBonePlayer)) << "a race car has a seat for its driver";
    // The top byte of the packed colour is its alpha, which must be fully opaque.
    EXPECT_EQ(first->mPaintColour >> 24, 0xFFu);
    EXPECT_FLOAT_EQ(first->mRenderModel.mSplatSizeX, 0.75f * first->mHalfExtents.x);
    EXPECT_FLOAT_EQ(first->mRenderModel.mSplatSizeZ, 0.75f * first->mHalfExtents.z);
    EXPECT_GT(first->mHalfExtents.z, first->mHalfExtents.x);

    // Set up: blended states, every part hidden until a pass shows it.
    ZOLT::Model* model = first->mRenderModel.mpModel;
    ZOLT::GeoPrimState* state = FirstState(model);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->mAlphaBlendMode, ZOLT::ABM_BLEND);
    EXPECT_EQ(state->mDepthTestMethod, ZOLT::CMP_LEQUAL);
    // Parts are numbered from 1, so the loop leaves out entry 0 and includes the count itself.
    for (uint32_t i = 1; i <= model->GetPartCount(); ++i) EXPECT_EQ(model->mpPartSwitches.get()[i].mOn, 0) << i;
    // Inputs pointing outside the module's image are never written.
    static uint8_t elsewhere[64];
    const ModuleExtent other{nullptr, elsewhere, sizeof elsewhere};
    // The extent limits writes to states inside the given memory. The model's states lie outside
    // these 64 bytes, so asking for ABM_ADD changes nothing. A null extent, as further down, sets
    // no such limit.
    CarRenderModel::SetRenderStates(model, ZOLT::ABM_ADD, &other);
    EXPECT_EQ(state->mAlphaBlendMode, ZOLT::ABM_BLEND);

    // A draw close by runs the four passes, the glowing parts last, added.
    QVVehicle shell;
    NewtonBody body{};
    RoadFace face{};
    body.roadContact.face = &face;
    shell.mBody = &body;
    first->AttachPhysicsCar(&shell);
    const MATRIX3 identity{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    VehicleView view;
    // The eye's z is mirrored to 10 and the car is drawn at 30.
    view.eye = VECTOR3{0.0f, 1.0f, -10.0f};  // 20 from the car
    EXPECT_TRUE(first->Draw(view, VECTOR3{0.0f, 0.0f, 30.0f}, identity));
    // The counter goes up once per draw of the car and not once per pass. The pass mask and the
    // blend state are those of the last pass, which is why the checks below can read the added
    // blending.
    EXPECT_EQ(first->mRenderModel.mModelDraws, 1);
    EXPECT_EQ(first->mRenderModel.mPassMask, kPassAlphaAdd);
    EXPECT_EQ(state->mAlphaBlendMode, ZOLT::ABM_ADD);
    EXPECT_EQ(state->mDestinationBlend, ZOLT::PCBF_ONE);
    // The next draw's opaque pass must not keep the added pass's factors.
    CarRenderModel::SetRenderStates(model, ZOLT::ABM_OFF, nullptr);
    EXPECT_EQ(state->mAlphaBlendMode, ZOLT::ABM_OFF);
    EXPECT_EQ(state->mSourceBlend, ZOLT::PCBF_SRCALPHA);
    EXPECT_EQ(state->mDestinationBlend, ZOLT::PCBF_INVSRCALPHA);
    // The eye is 1 unit up, so the full distance is the root of 20² + 1², about 20.02; the
    // tolerance of 0.1 covers that.
    EXPECT_NEAR(first->mRenderModel.mDetail, 80.0f, 0.1f) << "20 units away at the top car detail";
    ExpectRow(CarShaderGlobals::Constants().vehiclePosition, 0, 0, 30, 1, "drawn car's position");
    // The shell and its body are locals of this test, so the vehicle lets go of them before the
    // level is taken down.
    first->AttachPhysicsCar(nullptr);

    vehicles->LevelDeInit();
    EXPECT_FALSE(CarShaderGlobals::IsRegistered());
}

TEST_F(RenderedCarData, ACarMissingFromTheTableIsKeptButDrawsNothing) {
    vehicles->PostInit();
    vehicles->LevelInit();
    // No car 40 exists in the table. The vehicle returned is still valid and in use, so a pointer
    // that is not null says nothing about whether a model was loaded.
    Vehicle* v = vehicles->AddVehicle(40, 0);
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->mInUse);
    EXPECT_EQ(v->mRenderModel.mpModel, nullptr);
    EXPECT_FALSE(v->mHoldsResources);
    const MATRIX3 identity{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    VehicleView view;
    EXPECT_TRUE(v->Draw(view, VECTOR3{0.0f, 0.0f, 5.0f}, identity)) << "close by it counts as seen";
    EXPECT_EQ(v->mRenderModel.mModelDraws, 0) << "but has no model to draw";
    vehicles->LevelDeInit();
}

// A chase puts more cars of one kind on the road than the car's module has
// model variations, and cops come and go among them: every car still has a
// body to draw, and one that comes after another went takes the variation
// it left rather than sharing one still in use.
TEST_F(RenderedCarData, EveryCarOfAKindHasABodyHoweverManyComeAndGo) {
    vehicles->PostInit();
    vehicles->mFrontEnd = 0;
    vehicles->LevelInit();
    // Two more cars than variations, so at least one variation has to be shared while all of them
    // are on the road.
    const int count = democar::kModelVariations + 2;
    std::vector<Vehicle*> cars;
    for (int i = 0; i < count; ++i) {
        cars.push_back(vehicles->AddVehicle(0, i % 2));
        ASSERT_NE(cars.back(), nullptr);
    }
    // Counts the different model pointers among the cars still present; entries set to null after
    // a removal are skipped.
    auto distinctModels = [&] {
        std::vector<ZOLT::Model*> models;
        for (Vehicle* v : cars)
            if (v && std::find(models.begin(), models.end(), v->mRenderModel.mpModel) == models.end())
                models.push_back(v->mRenderModel.mpModel);
        return int(models.size());
    };
    QVVehicle shell;
    NewtonBody body{};
    RoadFace face{};
    body.roadContact.face = &face;
    shell.mBody = &body;
    const MATRIX3 identity{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    VehicleView view;
    view.eye = VECTOR3{0.0f, 1.0f, -10.0f};
    // Attaches the one physics car to each vehicle in turn, draws it 20 units from the eye and
    // detaches it again, so no two vehicles hold it at the same time.
    auto expectAllDrawn = [&](const char* when) {
        for (size_t i = 0; i < cars.size(); ++i) {
            Vehicle* v = cars[i];
            if (!v) continue;
            EXPECT_NE(v->mRenderModel.mpModel, nullptr) << when << ": car " << i;
            // The cars that stay are drawn in both rounds, so the test looks for one more draw
            // than before and not for a fixed number.
            const int before = v->mRenderModel.mModelDraws;
            v->AttachPhysicsCar(&shell);
            EXPECT_TRUE(v->Draw(view, VECTOR3{0.0f, 0.0f, 30.0f}, identity)) << when << ": car " << i;
            EXPECT_EQ(v->mRenderModel.mModelDraws, before + 1) << when << ": car " << i << "'s body";
            v->AttachPhysicsCar(nullptr);
        }
    };
    expectAllDrawn("all on the road");
    EXPECT_EQ(distinctModels(), democar::kModelVariations) << "each variation in use";
    // Two go from the middle and two come: they take the variations left.
    vehicles->RemoveVehicle(cars[1]);
    vehicles->RemoveVehicle(cars[2]);
    // The removed vehicles must not be used again, and null makes both helpers pass over them.
    cars[1] = cars[2] = nullptr;
    cars[1] = vehicles->AddVehicle(0, 1);
    cars[2] = vehicles->AddVehicle(0, 0);
    ASSERT_NE(cars[1], nullptr);
    ASSERT_NE(cars[2], nullptr);
    expectAllDrawn("after two came and went");
    // Leaves out the two surplus cars, which may rightly share a model. This only shortens the
    // test's list; the vehicles themselves stay until LevelDeInit. As many different models as
    // cars left then means that no two are the same.
    cars.resize(democar::kModelVariations);
    EXPECT_EQ(distinctModels(), democar::kModelVariations) << "no two of the first cars share a variation";
    vehicles->LevelDeInit();
}
