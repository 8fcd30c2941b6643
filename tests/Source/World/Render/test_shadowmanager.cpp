// The shadow manager on the null back end: the published constants, the
// light direction and planar projection, shadow strength and colour, the
// projected shadow's transform inside the stencil marking, the splat's
// darkness by height, its quad and matrix, the splat texture and cull
// direction per level, and the view box test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Source/Core/Game/GameRules.h"
#include "Source/Core/SystemManager.h"
#include "Source/Game_Objects/car/VehicleManager.h"
#include "Source/World/Render/ShadowManager.h"
#include "Source/World/Render/SingleDraw.h"
#include "Source/World/Render/Graphics.h"
#include "nixa/math.h"
#include "Source/World/Render/WorldLights.h"
#include "cmn/zolt/DrawGouraud.h"
#include "cmn/zolt/RenderContext.h"
#include "cmn/zolt/SymbolPool.h"
#include "cmn/zolt/TAR.h"
#include "cmn/zolt/Viewport.h"
#include "nixa/shape.h"
#include "tests/Source/NullGraphicsEnv.h"
#include "tests/support/LowHeap.h"
#include "tools/formats/shape.h"

namespace {

using nullgraphics::Draws;
using nullgraphics::Drawn;

// Points are row vectors: the translation sits in m[12] to m[14], and m[4] is the share of y that
// goes into x.
VECTOR3 times(const VECTOR3& v, const ZOLT::Matrix4& m) {
    VECTOR3 out;
    MATH_transformpoint(&v, &m, &out);
    return out;
}
float dot(const VECTOR3& a, const VECTOR3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// The vector is passed by value, so normalising it in place leaves the caller's copy as it was.
VECTOR3 unit(VECTOR3 v) {
    MATH_normalize(&v, &v);
    return v;
}

// ---- Pure rules ---------------------------------------------------------------------------

TEST(ShadowRules, TheSplatIsFullyDarkLowHalfAtTwoAndGoneFromThreeAndAHalf) {
    // The expected values fit a straight fade from 0.5 to 3.5 above the ground: at 2.0 that is
    // (3.5 - 2.0) / 3 = 0.5, and 0.5 * 255 = 127.5 is cut to 127. Heights beyond either end stay
    // at 255 or 0.
    struct Case {
        float above;
        uint32_t alpha;
    } const cases[] = {{-1.0f, 255}, {0.0f, 255}, {0.5f, 255}, {2.0f, 127}, {3.5f, 0}, {10.0f, 0}};
    for (const Case& c : cases) {
        // The ground is put at 7 rather than 0, so a result that used the car's height alone
        // instead of the difference would fail.
        EXPECT_EQ(ShadowManager::SplatAlpha(7.0f + c.above, 7.0f), c.alpha) << c.above;
    }
    // Comparisons with a NaN are false, so a clamp alone could let it through to the integer
    // conversion; the rule asks for an invisible splat instead.
    EXPECT_EQ(ShadowManager::SplatAlpha(std::nanf(""), 0.0f), 0u) << "no height, no splat";
}

TEST(ShadowRules, TheSunsHeightIsStretchedFourTimesBelowAThousandAndThreeTimesAbove) {
    // The height is stretched before normalising: 999 * 4 = 3996, but 2000 * 3 = 6000. A sun below
    // the horizon takes the factor four as well, -10 becoming -40. In the row at 1000 the sun is
    // straight overhead, so its unit direction is {0, 1, 0} whichever factor applies.
    struct Case {
        VECTOR3 sun, light;
    } const cases[] = {
        {{100.0f, 100.0f, 0.0f}, unit({100.0f, 400.0f, 0.0f})},
        {{0.0f, 999.0f, 50.0f}, unit({0.0f, 3996.0f, 50.0f})},
        {{0.0f, 1000.0f, 0.0f}, {0.0f, 1.0f, 0.0f}},
        {{300.0f, 2000.0f, -300.0f}, unit({300.0f, 6000.0f, -300.0f})},
        {{5.0f, -10.0f, 0.0f}, unit({5.0f, -40.0f, 0.0f})},
    };
    for (const Case& c : cases) {
        const VECTOR3 l = ShadowManager::LightDirection(c.sun);
        EXPECT_NEAR(l.x, c.light.x, 1e-6f) << c.sun.y;
        EXPECT_NEAR(l.y, c.light.y, 1e-6f) << c.sun.y;
        EXPECT_NEAR(l.z, c.light.z, 1e-6f) << c.sun.y;
    }
}

TEST(ShadowRules, PointsAreFlattenedOntoTheGroundPlaneAlongTheLight) {
    // The cases cover level and tilted ground, planes away from the origin, and a light that
    // points down instead of up, which must flatten points onto the same plane.
    struct Case {
        VECTOR3 light, normal, point;
    } const cases[] = {
        {unit({0.3f, 1.0f, 0.2f}), {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
        {unit({-0.5f, 2.0f, 0.7f}), {0.0f, 1.0f, 0.0f}, {10.0f, 3.5f, -4.0f}},
        {unit({0.1f, 1.0f, -0.4f}), unit({0.2f, 1.0f, 0.1f}), {-6.0f, 1.0f, 2.0f}},
        {unit({0.0f, -1.0f, 0.0f}), unit({0.0f, 1.0f, 0.3f}), {1.0f, 2.0f, 3.0f}},
    };
    const VECTOR3 points[] = {{1.0f, 2.0f, 3.0f}, {-4.0f, 0.5f, 2.0f}, {0.0f, 7.0f, -1.0f}};
    for (const Case& c : cases) {
        ZOLT::Matrix4 p;
        ShadowManager::PlanarProjection(c.light, c.normal, c.point, &p);
        // With 0 in m[3] and 1 in m[15] the matrix stays affine, so it can be multiplied with the
        // model and view matrices without bringing in a perspective term of its own.
        EXPECT_EQ(p.m[15], 1.0f);
        EXPECT_EQ(p.m[3], 0.0f);
        for (const VECTOR3& v : points) {
            const VECTOR3 q = times(v, p);
            // This is the plane equation: a point lies in the plane when its product with the
            // normal equals that of the known ground point. In the second case, with a level plane
            // through y = 3.5, all the points must end at that height.
            EXPECT_NEAR(dot(q, c.normal), dot(c.point, c.normal), 1e-4f) << "on the plane";
            // The move from v to q runs along the light.
            const VECTOR3 d = {q.x - v.x, q.y - v.y, q.z - v.z};
            // Because the light has unit length, s is the signed distance moved along it. If s
            // times the light gives back the whole move, there was no sideways part.
            const float s = dot(d, c.light);
            EXPECT_NEAR(d.x, s * c.light.x, 1e-4f);
            EXPECT_NEAR(d.y, s * c.light.y, 1e-4f);
            EXPECT_NEAR(d.z, s * c.light.z, 1e-4f);
        }
    }
}

TEST(ShadowRules, ALightAlongTheGroundIsUsedUnscaled) {
    const VECTOR3 light = {1.0f, 0.0f, 0.0f}, normal = {0.0f, 1.0f, 0.0f}, point = {0.0f, 2.0f, 0.0f};
    ZOLT::Matrix4 p;
    ShadowManager::PlanarProjection(light, normal, point, &p);
    // Here the light and the normal are at right angles, so their product is 0, and dividing by it
    // would fill the matrix with infinities or NaNs.
    for (float f : p.m) EXPECT_TRUE(std::isfinite(f));
    // I + n l^T, translation -(n . point) l.
    const float expected[16] = {1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, -2, 0, 0, 1};
    // Traced for (0, 5, 0): x becomes 0 + 5 - 2 = 3 and y stays 5. The point slides along the
    // light but is not flattened, which is the accepted result for this degenerate case. All terms
    // are small whole numbers, so exact comparison is fine.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(p.m[i], expected[i]) << i;
}

TEST(ShadowRules, TheSplatLiesInTheGroundAlongTheCarScaledAndAtTheGroundPoint) {
    ZOLT::Matrix4 model;
    model.SetIdentity();
    model.SetRotation(30.0f, 0.0f, 1.0f, 0.0f);
    // The car is at height 9 while the ground point is at 1, so the translation checks below can
    // tell which of the two the matrix took.
    model.m[12] = 4.0f, model.m[13] = 9.0f, model.m[14] = -2.0f;
    const VECTOR3 normal = unit({0.0f, 1.0f, 0.2f}), ground = {4.0f, 1.0f, -2.0f};
    ZOLT::Matrix4 m;
    ShadowManager::SplatMatrix(model, ground, normal, 1.5f, 2.5f, &m);
    // The rows of the matrix are the quad's axes in the world: x is its width, y its length and z
    // its normal. The two scales apply to x and y, while z keeps unit length.
    const VECTOR3 x = {m.m[0], m.m[1], m.m[2]}, y = {m.m[4], m.m[5], m.m[6]}, z = {m.m[8], m.m[9], m.m[10]};
    EXPECT_NEAR(std::sqrt(dot(x, x)), 1.5f, 1e-5f);
    EXPECT_NEAR(std::sqrt(dot(y, y)), 2.5f, 1e-5f);
    EXPECT_NEAR(z.x, normal.x, 1e-5f);
    EXPECT_NEAR(z.y, normal.y, 1e-5f);
    EXPECT_NEAR(z.z, normal.z, 1e-5f);
    EXPECT_NEAR(dot(x, normal), 0.0f, 1e-5f);
    EXPECT_NEAR(dot(y, normal), 0.0f, 1e-5f);
    const VECTOR3 forward = {model.m[8], model.m[9], model.m[10]};
    // The ground is tilted, so a length axis lying in it cannot match the car's forward axis
    // exactly and the product stays below the full 2.5. A value above 2.4 still means the two are
    // within about 16 degrees, and pointing the same way rather than opposite.
    EXPECT_GT(dot(y, forward), 2.4f) << "the quad's length runs along the car";
    EXPECT_EQ(m.m[12], 4.0f);
    EXPECT_EQ(m.m[13], 1.0f);
    EXPECT_EQ(m.m[14], -2.0f);
    EXPECT_EQ(m.m[15], 1.0f);
}

// ---- The subsystem ---------------------------------------------------------------------

class ShadowManagerTest : public nullgraphics::Env {
protected:
    void SetUp() override {
        nullgraphics::Env::SetUp();
        gSystemManager = new ("System Manager", CLASS_LEVEL) SystemManager();
        shadows = new ("Shadow Manager", CLASS_LEVEL) ShadowManager();
        gSystemManager->SetSlot(SLOT_SHADOWS, shadows);
        shadows->Init();
        model.SetIdentity();
        model.m[12] = 3.0f, model.m[13] = 2.5f, model.m[14] = -6.0f;
        // Setting up may already have sent device calls, so the log is cleared to leave each test
        // with just its own.
        D3D8_CallLog().Clear();
    }
    void TearDown() override {
        gSystemManager->DestroyAll();
        delete gSystemManager;
        gSystemManager = nullptr;
        // The shape blocks are freed after the managers, so nothing that might still point into
        // them is alive by then.
        for (void* p : lowBlocks) testsupport::LowFree(p);
        nullgraphics::Env::TearDown();
    }
    // The slot takes over the new light manager, so the returned pointer is for filling in values
    // and must not be deleted by the test.
    WorldLightManager* Lights() {
        auto* lights = new ("WorldLightManager", CLASS_LEVEL) WorldLightManager();
        gSystemManager->SetSlot(SLOT_WORLDLIGHT, lights);
        return lights;
    }
    // The world view port begun with a camera at the origin looking down -z.
    ZOLT::Viewport* BeginView(float fov = 90.0f, float nearZ = 1.0f, float farZ = 100.0f) {
        ZOLT::Viewport* port = GetWorldViewport();
        ZOLT::Matrix4 view;
        view.SetIdentity();
        port->SetViewMatrix(&view);
        port->SetPerspective(fov, 4.0f / 3.0f, nearZ, farZ);
        SingleDraw_BeginViewport(port);
        return port;
    }
    // STENCILENABLE values sent to the device, in order.
    static std::vector<uint32_t> StencilSwitches() {
        std::vector<uint32_t> out;
        for (const D3D8Call& call : D3D8_CallLog().Filter("SetRenderState"))
            if (call.args[0] == 52) out.push_back(call.args[1]);
        return out;
    }

    ShadowManager* shadows = nullptr;
    ZOLT::Matrix4 model;
    std::vector<void*> lowBlocks;
};

TEST_F(ShadowManagerTest, InitPublishesTheConstantsAndTheSplatStateAndTheEndWithdrawsThem) {
    // The pool must hand out the addresses of the manager's own fields rather than copies, so that
    // values written for a later draw are seen through the names without publishing them again.
    struct Symbol {
        const char* name;
        const void* address;
    } const symbols[] = {{"gShadowColor", shadows->mShadowColour},
                         {"gShadowTransform", &shadows->mShadowTransform},
                         {"gAmbientShadow", gAmbientShadow}};
    for (const Symbol& s : symbols) {
        int32_t found = 0;
        EXPECT_EQ(ZOLT::FindGlobalSymbol(s.name, &found), s.address) << s.name;
        EXPECT_TRUE(found) << s.name;
    }
    EXPECT_EQ(shadows->mShadowColour[3], 0.5f);
    EXPECT_EQ(shadows->mDepthOffset, -0.01f);
    // The indices divisible by 5 (0, 5, 10 and 15) are the diagonal, so the transform starts as
    // the identity.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(shadows->mShadowTransform.m[i], (i % 5 == 0) ? 1.0f : 0.0f) << i;
    const ZOLT::GeoPrimState& s = shadows->mSplatState;
    EXPECT_EQ(s.mShading, ZOLT::S_GOURAUD);
    EXPECT_EQ(s.mAlphaBlendMode, ZOLT::ABM_BLEND);
    EXPECT_EQ(s.mTransparencyMethod, ZOLT::TM_ALPHA);
    EXPECT_EQ(s.mAlphaTestEnable, 0);
    EXPECT_EQ(s.mCullEnable, 1);
    EXPECT_EQ(s.mDepthTestMethod, ZOLT::CMP_LEQUAL);
    uint8_t texturing = 0;
    s.GetTextureEnable(&texturing);
    EXPECT_EQ(texturing, 1);

    // A second manager takes the names over; the first one's end leaves them.
    ShadowManager* second = new ("Shadow Manager", CLASS_LEVEL) ShadowManager();
    second->Init();
    int32_t found = 0;
    EXPECT_EQ(ZOLT::FindGlobalSymbol("gShadowColor", &found), second->mShadowColour);
    // The slot is emptied before the delete, so the system manager never holds a pointer to a
    // destroyed object, not even if a later check ends the test early.
    gSystemManager->SetSlot(SLOT_SHADOWS, nullptr);
    delete shadows;
    shadows = second;
    gSystemManager->SetSlot(SLOT_SHADOWS, second);
    // The first manager's destructor must withdraw a name just when it still refers to its own
    // field; withdrawing by name alone would take away the second manager's entry.
    EXPECT_EQ(ZOLT::FindGlobalSymbol("gShadowColor", &found), second->mShadowColour);
    delete second;
    shadows = nullptr;
    gSystemManager->SetSlot(SLOT_SHADOWS, nullptr);
    // The first two addresses in the table belong to the deleted first manager by now, so this
    // loop uses the names alone.
    for (const Symbol& s : symbols) {
        ZOLT::FindGlobalSymbol(s.name, &found);
        EXPECT_FALSE(found) << s.name << " left pointing at a freed manager";
    }
}

TEST_F(ShadowManagerTest, ShadowColourBytesKeepTheByteValues) {
    // The bytes go in from the top as alpha, red, green, blue: 0x10, 0x20 and 0x30 become 16, 32
    // and 48 in the first three places, and 0x80 becomes 128 in the last. They are not scaled down
    // to the range 0 to 1.
    shadows->SetShadowColourBytes(0x80102030u);
    EXPECT_EQ(shadows->mShadowColour[0], 16.0f);
    EXPECT_EQ(shadows->mShadowColour[1], 32.0f);
    EXPECT_EQ(shadows->mShadowColour[2], 48.0f);
    EXPECT_EQ(shadows->mShadowColour[3], 128.0f);
}

TEST_F(ShadowManagerTest, TheProjectedShadowTakesTheLevelsColourTheStrengthAndDrawsInsideTheStencilMarking) {
    WorldLightManager* lights = Lights();
    lights->mShadowColour[0] = 0.1f, lights->mShadowColour[1] = 0.2f, lights->mShadowColour[2] = 0.3f;
    // 0.9 differs from all the strengths used below, so a copy of the level's alpha would be
    // noticed.
    lights->mShadowColour[3] = 0.9f;
    // The sun's height of 300 is under a thousand, so the light runs along (200, 1200, -100)
    // before normalising.
    lights->mSunPosition = {200.0f, 300.0f, -100.0f};
    BeginView();
    const VECTOR3 ground = {3.0f, 0.5f, -6.0f}, normal = {0.0f, 1.0f, 0.0f};
    for (float strength : {0.0f, 0.35f, 1.0f}) {
        D3D8_CallLog().Clear();
        shadows->DrawCarShadow(false, nullptr, &model, &ground, &normal, strength, 2.0f, 3.0f);
        EXPECT_EQ(shadows->mShadowColour[0], 0.1f);
        EXPECT_EQ(shadows->mShadowColour[1], 0.2f);
        EXPECT_EQ(shadows->mShadowColour[2], 0.3f);
        EXPECT_EQ(shadows->mShadowColour[3], strength) << "strength, not the level's alpha";
        // The marking is switched on once and off once per shadow, at strength 0 as well, so later
        // draws do not inherit an enabled stencil.
        EXPECT_EQ(StencilSwitches(), (std::vector<uint32_t>{1, 0})) << strength;
    }
    // A model-space point lands where the flattened world point lands in clip
    // space, moved by the depth offset.
    ZOLT::Matrix4 viewProjection;
    // The matrices are the current ones of the open view, which is why the view is ended only
    // after the comparison.
    ZOLT::GetCurrentViewMatrix()->Multiply(ZOLT::GetCurrentProjectionMatrix(), &viewProjection);
    const VECTOR3 light = ShadowManager::LightDirection(lights->mSunPosition);
    for (const VECTOR3& v : {VECTOR3{0.0f, 0.0f, 0.0f}, VECTOR3{1.0f, 1.2f, -2.0f}, VECTOR3{-1.0f, 0.3f, 2.0f}}) {
        const VECTOR3 world = times(v, model);
        // k is how far to go back along the light until the height equals the ground's. For the
        // model's origin at (3, 2.5, -6) the drop is 2, so x moves by 2 * 200 / 1200 = 0.333 to
        // 2.667, and z by 0.167 to -5.833.
        const float k = (world.y - ground.y) / light.y;
        const VECTOR3 flat = {world.x - k * light.x, ground.y, world.z - k * light.z};
        VECTOR4 expected, got;
        MATH_transform4(&flat, &viewProjection, &expected);
        MATH_transform4(&v, &shadows->mShadowTransform, &got);
        EXPECT_NEAR(got.x, expected.x, 1e-3f);
        EXPECT_NEAR(got.y, expected.y, 1e-3f);
        // The offset is multiplied by w so that it survives the perspective divide as a constant
        // 0.01 at any distance. It moves the shadow nearer to the viewer, which keeps it from
        // fighting with the ground it lies on.
        EXPECT_NEAR(got.z, expected.z - 0.01f * expected.w, 1e-3f);
        EXPECT_NEAR(got.w, expected.w, 1e-3f);
    }
    GetWorldViewport()->End();
}

TEST_F(ShadowManagerTest, TheSplatIsOneTexturedQuadDarkByHeight) {
    BeginView();
    const VECTOR3 ground = {3.0f, 0.5f, -6.0f}, normal = {0.0f, 1.0f, 0.0f};
    // With the ground at 0.5 these car heights are 0.5, 2.0 and 3.5 above it, the start, middle
    // and end of the fade. At alpha 0 the quad is still sent, so the count of one draw holds for
    // all three.
    struct Case {
        float carHeight;
        uint32_t alpha;
    } const cases[] = {{1.0f, 255}, {2.5f, 127}, {4.0f, 0}};
    for (const Case& c : cases) {
        model.m[13] = c.carHeight;
        D3D8_CallLog().Clear();
        shadows->DrawCarShadow(true, nullptr, &model, &ground, &normal, 0.5f, 2.0f, 3.0f);
        const std::vector<Drawn> draws = Draws();
        ASSERT_EQ(draws.size(), 1u) << c.carHeight;
        const Drawn& d = draws[0];
        ASSERT_EQ(d.x.size(), 6u);
        // The quad is two triangles that share the diagonal from (-1, 1) to (1, -1). It spans -1
        // to 1 in its own space because size and place come from the matrix, and v runs downwards,
        // 0 at y = 1 and 1 at y = -1.
        static const float kX[6] = {-1, 1, 1, -1, -1, 1}, kY[6] = {1, 1, -1, -1, 1, -1};
        static const float kU[6] = {0, 1, 1, 0, 0, 1}, kV[6] = {0, 0, 1, 1, 0, 1};
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(d.x[i], kX[i]) << i;
            EXPECT_EQ(d.y[i], kY[i]) << i;
            EXPECT_EQ(d.z[i], 0.0f) << i;
            EXPECT_EQ(d.u[i], kU[i]) << i;
            EXPECT_EQ(d.v[i], kV[i]) << i;
            // The colour has its alpha in the top byte and zeros below: 127 gives 0x7F000000. The
            // strength of 0.5 passed above plays no part in it.
            EXPECT_EQ(d.colour[i], c.alpha << 24) << "black, alpha by height " << c.carHeight;
        }
        EXPECT_TRUE(StencilSwitches().empty()) << "the splat does not mark the stencil";
    }
    ZOLT::Matrix4 expected;
    ShadowManager::SplatMatrix(model, ground, normal, 2.0f, 3.0f, &expected);
    const float* m = gpZOLTSingleDrawTex->GetModelMatrix().m;
    // Exact equality is right here, since both matrices come from the same inputs: the model as
    // the last case left it, the ground point, the normal and the two sizes.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i], expected.m[i]) << i;
    GetWorldViewport()->End();
}

TEST_F(ShadowManagerTest, NothingIsDrawnWhileTheGameIsSwitchedAway) {
    BeginView();
    const VECTOR3 ground = {0.0f, 0.0f, -6.0f}, normal = {0.0f, 1.0f, 0.0f};
    SwitchAway();
    D3D8_CallLog().Clear();
    // The stored 0.5 differs from the 0.9 passed in, so finding it unchanged afterwards shows that
    // the draw returned before it touched the published shadow colour.
    shadows->mShadowColour[3] = 0.5f;
    for (bool splat : {true, false})
        shadows->DrawCarShadow(splat, nullptr, &model, &ground, &normal, 0.9f, 1.0f, 1.0f);
    EXPECT_TRUE(Draws().empty());
    EXPECT_TRUE(StencilSwitches().empty());
    EXPECT_EQ(shadows->mShadowColour[3], 0.5f);
    GetWorldViewport()->End();
}

TEST_F(ShadowManagerTest, EachLevelMakesTheSplatTextureAndSetsTheCullDirectionForTheTrack) {
    GameRules* rules = new ("GameRules", CLASS_LEVEL) GameRules();
    gSystemManager->SetSlot(SLOT_GAMERULES, rules);
    // Variants 0 and 1 share one cull direction, 2 and 3 the opposite one. No vehicle manager is
    // in its slot during this loop, so the level start must also cope without any shapes to take
    // the splat from.
    struct Case {
        int variant;
        int32_t cull;
    } const cases[] = {{0, ZOLT::PCCD_CCW}, {1, ZOLT::PCCD_CCW}, {2, ZOLT::PCCD_CW}, {3, ZOLT::PCCD_CW}};
    for (const Case& c : cases) {
        rules->SetSetting(kSettingTrackVariant, c.variant);
        shadows->LevelInit();
        EXPECT_EQ(shadows->mSplatState.mCullDirection, c.cull) << c.variant;
        shadows->LevelDeInit();
        EXPECT_EQ(shadows->mSplatTexture, nullptr);
    }

    // The splat texture comes from shape "spla" of the shared shapes.
    ShapeFileContents contents;
    const Bytes pixels(16 * 16 * 4, 0x80);
    // Another shape stands before the splat, so the lookup has to go by name; taking the first
    // entry would go unnoticed with a file of one shape.
    contents.shapes = {{"refl", {MakeShapeImage(0x7D, 16, 16, 0, pixels)}},
                       {"spla", {MakeShapeImage(0x7D, 16, 16, 0, pixels)}}};
    Bytes file;
    ASSERT_TRUE(BuildShapeFile(contents, &file));
    void* low = testsupport::LowCopy(file.data(), file.size());
    // The block is recorded straight away, because a failing ASSERT leaves the test at once and
    // the teardown still has to free it.
    lowBlocks.push_back(low);
    ASSERT_TRUE(SHAPE_checkfile(low, int32_t(file.size())));
    // At the level start, from the shapes the vehicle manager loaded.
    VehicleManager* vehicles = new ("VehicleManager", CLASS_LEVEL) VehicleManager();
    gSystemManager->SetSlot(SLOT_VEHICLEMANAGER, vehicles);
    vehicles->mResources.mCommonShapes = low;
    shadows->LevelInit();
    // This is reset before the next ASSERT can leave the test, so the vehicle manager is not
    // destroyed while holding a block that the teardown frees itself.
    vehicles->mResources.mCommonShapes = nullptr;  // the test's own block
    ASSERT_NE(shadows->mSplatTexture, nullptr);
    EXPECT_NE(shadows->mSplatTexture->GetTexture(), nullptr);
    shadows->LevelDeInit();
    EXPECT_EQ(shadows->mSplatTexture, nullptr);
    shadows->MakeSplatTexture(low);
    ASSERT_NE(shadows->mSplatTexture, nullptr);
    // Calling it again without shapes must also drop the texture made by the call before, not
    // merely skip making a new one.
    shadows->MakeSplatTexture(nullptr);
    EXPECT_EQ(shadows->mSplatTexture, nullptr) << "no shapes: untextured";
    // Removing the last entry leaves a valid file with just the other shape, which tests a failed
    // lookup rather than a missing file.
    contents.shapes.pop_back();
    ASSERT_TRUE(BuildShapeFile(contents, &file));
    void* withoutSplat = testsupport::LowCopy(file.data(), file.size());
    lowBlocks.push_back(withoutSplat);
    shadows->MakeSplatTexture(withoutSplat);
    EXPECT_EQ(shadows->mSplatTexture, nullptr) << "no splat shape: untextured";
}

// ---- The view box test ------------------------------------------------------------------

TEST_F(ShadowManagerTest, BoxesOutsideTheViewAreCulledAndOthersKept) {
    SingleDraw_BeginViewport(nullptr);
    const VECTOR3 a = {-1, -1, -1}, b = {1, 1, 1};
    // Without an open view there is nothing to test against, and the answer leans towards drawing:
    // 2 means kept, 0 means culled.
    EXPECT_EQ(IsBoxInView(&a, &b), 2) << "no view begun: kept";
    // 4:3: the vertical view is three quarters as wide as the horizontal one.
    RenderContext* context = ZOLT::GetRenderContext();
    ASSERT_NE(context, nullptr);
    float width = 0.0f, height = 0.0f;
    // The old resolution is remembered and put back at the end. The checks in between are EXPECTs,
    // which do not leave the test, so a failing case cannot skip that step.
    context->GetResolution(&width, &height);
    context->SetResolution(800.0f, 600.0f);
    BeginView(90.0f, 1.0f, 100.0f);
    // At a depth of 10 the view reaches 10 to each side but just 7.5 up and down. A box from y =
    // 8.2 is therefore out, though it would fit the horizontal range, and one ending at 7.2 is in.
    // In the last case the bounding sphere has a radius of about 1.46 and its centre is about 1.31
    // outside the right plane, so the sphere alone would keep the box; the corners, with x from
    // 10.7 against a limit of 10.5, decide that it is culled.
    struct Case {
        VECTOR3 min, max;
        int expected;
        const char* what;
    } const cases[] = {
        {{-1, -1, -11}, {1, 1, -9}, 2, "ahead"},
        {{-1, -1, 9}, {1, 1, 11}, 0, "behind the camera"},
        {{-1, -1, -3}, {1, 1, 5}, 2, "round the camera"},
        {{-1, -1, -0.5f}, {1, 1, 5}, 0, "all nearer than the near plane"},
        {{-0.1f, -0.1f, -0.4f}, {0.1f, 0.1f, -0.2f}, 0, "before the near plane"},
        {{-1, -1, -140}, {1, 1, -120}, 0, "beyond the far plane"},
        {{-5, -5, -105}, {5, 5, -95}, 2, "across the far plane"},
        {{40, -1, -11}, {42, 1, -9}, 0, "far to the right"},
        {{-42, -1, -11}, {-40, 1, -9}, 0, "far to the left"},
        {{-1, 30, -11}, {1, 32, -9}, 0, "far above"},
        {{-1, -32, -11}, {1, -30, -9}, 0, "far below"},
        {{9, -1, -11}, {12, 1, -9}, 2, "across the right edge"},
        {{-1, 8.2f, -10.1f}, {1, 8.4f, -9.9f}, 0, "above: outside the narrower vertical view"},
        {{-1, 7.0f, -10.1f}, {1, 7.2f, -9.9f}, 2, "inside the vertical view"},
        // Just right of the view: the sphere reaches into it, every corner
        // lies outside the right plane.
        {{10.7f, 8.0f, -10.5f}, {13.0f, 9.5f, -9.5f}, 0, "just off the right edge"},
    };
    for (const Case& c : cases) EXPECT_EQ(IsBoxInView(&c.min, &c.max), c.expected) << c.what;
    GetWorldViewport()->End();
    context->SetResolution(width, height);
}

}  // namespace
