// The splat shadow on the gl back end, headless, seen from above: a dark quad
// on the ground under the car, as dark as the car is low, as long as its size
// along the car's heading, and not culled away by its winding.
#include <gtest/gtest.h>

#include "Source/Core/Memory.h"
#include "Source/World/ShadowManager.h"
#include "Source/World/SingleDraw.h"
#include "cmn/zolt/DrawGouraud.h"
#include "tests/Source/Core/GlWorldEnv.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFFu, kBlack = 0;

class SplatGl : public glworld::Env {
protected:
    void SetUp() override {
        glworld::Env::SetUp();
        // The eye 10 above the ground looking straight down, world -z up the
        // screen: 90 degrees shows 20 units across, 3.2 pixels a unit.
        mViewport->SetPerspective(90.0f, 1.0f, 1.0f, 100.0f);
        ZOLT::Matrix4 view;
        view.SetIdentity();
        view.m[5] = 0.0f, view.m[6] = 1.0f;   // world y becomes view z
        view.m[9] = -1.0f, view.m[10] = 0.0f;  // world z becomes view -y
        view.m[14] = -10.0f;
        mViewport->SetViewMatrix(&view);
        mViewport->SetClearColour(0xFFFFFFFFu);
        shadows = new ("Shadow Manager", CLASS_LEVEL) ShadowManager();
        shadows->Init();
        shadows->SetMirrored(false);
    }
    void TearDown() override {
        delete shadows;
        if (gpZOLTSingleDrawTex) gpZOLTSingleDrawTex->SetTexture(nullptr);
        glworld::Env::TearDown();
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

}  // namespace
