// Car shadows on the gl back end, headless, seen from above. The splat: a
// dark quad on the ground under the car, as dark as the car is low, as long
// as its size along the car's heading, and not culled away by its winding.
// The projected shadow: the demo car's shadow model flattened onto the
// ground along the sun, in the level's shadow colour, each pixel darkened
// once.
#include <gtest/gtest.h>

#include <cstring>

#include "Source/Core/Memory.h"
#include "Source/Game_Objects/car/CarRenderModel.h"
#include "Source/Game_Objects/car/VehicleResources.h"
#include "Source/World/Render/RenderModule.h"
#include "Source/World/Render/ShadowManager.h"
#include "Source/World/Render/SingleDraw.h"
#include "Source/World/Render/WorldLights.h"
#include "cmn/zolt/DrawGouraud.h"
#include "cmn/zolt/Model.h"
#include "cmn/zolt/RenderContext.h"
#include "cmn/zolt/Viewport.h"
#include "tests/support/Frame.h"
#include "tests/Source/CarDataEnv.h"
#include "tests/Source/GlWorldEnv.h"
#include "Source/World/Render/Graphics.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFFu, kBlack = 0;

// The eye 10 above the ground looking straight down, world x to the right
// and world -z up the screen: 90 degrees shows 20 units across, 3.2 pixels a
// unit, the origin at pixel (32, 32). White ground.
class FromAboveGl : public glworld::Env {
protected:
    void SetUp() override {
        glworld::Env::SetUp();
        mViewport->SetPerspective(90.0f, 1.0f, 1.0f, 100.0f);
        ZOLT::Matrix4 view;
        view.SetIdentity();
        view.m[5] = 0.0f, view.m[6] = 1.0f;   // world y becomes view z
        view.m[9] = -1.0f, view.m[10] = 0.0f;  // world z becomes view -y
        view.m[14] = -10.0f;
        mViewport->SetViewMatrix(&view);
        mViewport->SetClearColour(0xFFFFFFFFu);
    }
};

class SplatGl : public FromAboveGl {
protected:
    void SetUp() override {
        FromAboveGl::SetUp();
        shadows = new ("Shadow Manager", CLASS_LEVEL) ShadowManager();
        shadows->Init();
        shadows->SetMirrored(false);
    }
    void TearDown() override {
        delete shadows;
        if (gpZOLTSingleDrawTex) gpZOLTSingleDrawTex->SetTexture(nullptr);
        FromAboveGl::TearDown();
    }
    // A car at the origin, heading the given way, height above the ground.
    std::vector<uint32_t> Splat(float height, float heading, float sizeX, float sizeZ) {
        ZOLT::Matrix4 model;
        model.SetRotation(heading, 0.0f, 1.0f, 0.0f);
        model.m[13] = height;
        const VECTOR3 ground = {0.0f, 0.0f, 0.0f}, normal = {0.0f, 1.0f, 0.0f};
        return Frame([&] { shadows->DrawCarShadow(true, nullptr, &model, &ground, &normal, 1.0f, sizeX, sizeZ); });
    }
    ShadowManager* shadows = nullptr;
};

TEST_F(SplatGl, AnUntexturedSplatDarkensTheGroundUnderTheCarByHeight) {
    ExpectColours(Splat(0.5f, 0.0f, 2.0f, 2.0f), {{32, 32, kBlack}, {38, 26, kBlack}, {48, 32, kWhite}, {32, 48, kWhite}});
    ExpectColours(Splat(2.0f, 0.0f, 2.0f, 2.0f), {{32, 32, 0x808080u}, {48, 32, kWhite}});
    ExpectColours(Splat(3.5f, 0.0f, 2.0f, 2.0f), {{32, 32, kWhite}});
    // The mirrored tracks' cull direction keeps the other winding: in this
    // unmirrored view the quad shows its back and is culled.
    shadows->SetMirrored(true);
    ExpectColours(Splat(0.5f, 0.0f, 2.0f, 2.0f), {{32, 32, kWhite}});
}

TEST_F(SplatGl, TheSplatRunsAlongTheCarsHeading) {
    // Heading along z: long up the screen, narrow across it.
    ExpectColours(Splat(0.5f, 0.0f, 1.0f, 4.0f), {{32, 22, kBlack}, {32, 42, kBlack}, {40, 32, kWhite}});
    // Turned a quarter: long across the screen.
    ExpectColours(Splat(0.5f, 90.0f, 1.0f, 4.0f), {{22, 32, kBlack}, {42, 32, kBlack}, {32, 40, kWhite}});
}

// The demo car's shadow model as the car's files give it (the shadow
// manager's constants published before it links), the level's lights in
// their slot, and the world view port looking straight down from 10 above
// the origin: world x to the right, z down the screen, W / 20 pixels a unit.
class ProjectedGl : public CarDataEnv {
protected:
    bool UseGl() const override { return true; }
    void SetUp() override {
        CarDataEnv::SetUp();
        lights = new ("WorldLightManager", CLASS_LEVEL) WorldLightManager();
        gSystemManager->SetSlot(SLOT_WORLDLIGHT, lights);
        CarResourceSet set;
        ASSERT_TRUE(resources.AcquireCar(0, "hsvcgts", &set));
        ASSERT_NE(set.shadowLoader, nullptr) << "the module links against the published constants";
        ModelSymbol symbol;
        FindModelSymbol(&symbol, set.shadowLoader, "shadow", true);
        model = symbol.model;
        ASSERT_NE(model, nullptr);
        CarRenderModel::SetRenderStates(model, 1);  // as the car's render model sets it
        float w = 0, h = 0;
        GetGraphicsContext()->GetResolution(&w, &h);
        width = int(w), height = int(h);
        ZOLT::Viewport* port = GetWorldViewport();
        port->SetViewport(0, 0, w, h, 0, 1);
        port->SetPerspective(90.0f, w / h, 1.0f, 100.0f);
        ZOLT::Matrix4 view;
        view.SetIdentity();
        view.m[5] = 0.0f, view.m[6] = 1.0f;   // world y becomes view z
        view.m[9] = -1.0f, view.m[10] = 0.0f;  // world z becomes view -y
        view.m[14] = -10.0f;
        port->SetViewMatrix(&view);
        port->SetClearColour(0xFFFFFFFFu);
    }
    // The car standing at the origin on flat ground, heading along z, under
    // a sun at that place; the shadow in that colour and strength.
    std::vector<uint32_t> Shadow(const VECTOR3& sun, float red, float green, float blue, float strength) {
        lights->mSunPosition = sun;
        lights->mShadowColour[0] = red, lights->mShadowColour[1] = green, lights->mShadowColour[2] = blue;
        ZOLT::Matrix4 car;
        car.SetIdentity();
        const VECTOR3 ground = {0.0f, 0.0f, 0.0f}, normal = {0.0f, 1.0f, 0.0f};
        RenderContext* context = GetGraphicsContext();
        ZOLT::Viewport* port = GetWorldViewport();
        std::vector<uint32_t> pixels;
        context->BeginFrame();
        port->Begin();
        port->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL);
        shadows->DrawCarShadow(false, model, &car, &ground, &normal, strength, 1.0f, 1.0f);
        port->End();
        pixels = testsupport::ReadBackBuffer(context, width, height);
        context->EndFrame();
        return pixels;
    }
    // The colour at each ground point (x, z), each channel within 3.
    struct Point {
        float x, z;
        uint32_t rgb;
    };
    void ExpectGround(const std::vector<uint32_t>& pixels, std::initializer_list<Point> points) const {
        ASSERT_EQ(pixels.size(), size_t(width) * size_t(height));
        const float scale = float(width) / 20.0f;
        for (const Point& p : points) {
            const int x = int(float(width) / 2.0f + p.x * scale), y = int(float(height) / 2.0f + p.z * scale);
            const uint32_t got = pixels[size_t(y) * size_t(width) + size_t(x)];
            for (int shift : {16, 8, 0})
                EXPECT_NEAR(int((got >> shift) & 0xFF), int((p.rgb >> shift) & 0xFF), 3)
                    << "at (" << p.x << "," << p.z << ") got " << std::hex << got << " want " << p.rgb;
        }
    }
    WorldLightManager* lights = nullptr;
    ZOLT::Model* model = nullptr;
    int width = 0, height = 0;
};

// A low sun (its height stretched, the light falls at about 27 degrees):
// the body (0.9 wide each side, 0.77 to the waist) casts 1.54 units away from
// the sun, the cabin (0.77 wide, 1.4 high, from 1.21 behind the middle to
// 0.55 ahead of it) 2.8. Beside the cabin the shadow reaches past the body's;
// towards the sun nothing falls beyond the car.
TEST_F(ProjectedGl, TheShadowFallsAwayFromTheSun) {
    constexpr uint32_t kHalf = 0x808080u;
    for (float side : {1.0f, -1.0f}) {
        SCOPED_TRACE(side);
        const std::vector<uint32_t> frame = Shadow({1000.0f * side, 125.0f, 0.0f}, 0.0f, 0.0f, 0.0f, 0.5f);
        // At z = 0 across the cabin, at z = 1.9 across the body only.
        ExpectGround(frame, {{0.0f, 0.0f, kHalf},
                             {-3.0f * side, 0.0f, kHalf},
                             {-3.8f * side, 0.0f, kWhite},
                             {1.3f * side, 0.0f, kWhite},
                             {-2.0f * side, 1.9f, kHalf},
                             {-3.0f * side, 1.9f, kWhite},
                             {1.3f * side, 1.9f, kWhite},
                             {0.0f, 2.6f, kWhite},
                             {0.0f, -2.6f, kWhite}});
    }
}

// The colour and strength are the shadow colour's; where the flattened faces
// overlap (under the car, where body and cabin both fall) it is still one
// layer deep.
TEST_F(ProjectedGl, TheShadowTakesTheShadowColourAndDarkensEachPixelOnce) {
    const VECTOR3 sun = {1000.0f, 125.0f, 0.0f};
    ExpectGround(Shadow(sun, 0.0f, 0.0f, 0.0f, 1.0f), {{0.0f, 0.0f, kBlack}, {-2.0f, 0.0f, kBlack}, {1.3f, 0.0f, kWhite}});
    ExpectGround(Shadow(sun, 0.0f, 0.0f, 1.0f, 0.5f),
                 {{0.0f, 0.0f, 0x8080FFu}, {-1.0f, 0.0f, 0x8080FFu}, {-3.0f, 0.0f, 0x8080FFu}});
    ExpectGround(Shadow(sun, 0.0f, 0.0f, 0.0f, 0.0f), {{0.0f, 0.0f, kWhite}, {-3.0f, 0.0f, kWhite}});
}

}  // namespace
