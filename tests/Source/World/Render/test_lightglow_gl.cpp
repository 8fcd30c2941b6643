// Glow sprites on the gl back end, headless: a textured glow facing the eye
// lands where its position projects, as large as its scale makes it; a Gouraud
// array lands where the view port and its own matrix put it.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/Source/CameraTestDirector.h"
#include "Source/Core/Memory.h"
#include "Source/World/Render/GouraudArray.h"
#include "Source/World/Render/LightGlow.h"
#include "nixa/math.h"
#include "Source/View/Camera/CameraDirector.h"
#include "cmn/zolt/DrawGouraud.h"
#include "cmn/zolt/TAR.h"
#include "tests/Source/GlWorldEnv.h"

namespace {

// The eye at the origin: the high camera's, the one an empty stack reads.
class GlDirector : public HandBuiltDirector {
public:
    GlDirector() : HandBuiltDirector(0, {CAM_HIGH}) { FindController(CAM_HIGH)->view.eye = {0.0f, 0.0f, 0.0f}; }
};

// The library's fallback texture is plain red (0xEF), drawn as it is under a white glow.
constexpr uint32_t kRed = 0xEF0000u, kBlack = 0;

class LightGlowGl : public glworld::Env {
protected:
    void SetUp() override {
        glworld::Env::SetUp();
        // 90 degrees: at distance 10 the view is 20 units high.
        mViewport->SetPerspective(90.0f, 1.0f, 1.0f, 100.0f);
        ZOLT::Matrix4 view;
        view.SetIdentity();
        mViewport->SetViewMatrix(&view);
        glow.mRed = glow.mGreen = glow.mBlue = 0xFF;
        const float corners[4][4] = {{-1, -1, 0, 1}, {1, -1, 0, 1}, {1, 1, 0, 1}, {-1, 1, 0, 1}};
        std::memcpy(glow.mCorners, corners, sizeof corners);
        const float uv[6][2] = {{0, 0}, {1, 0}, {1, 1}, {1, 1}, {0, 1}, {0, 0}};
        for (int i = 0; i < 6; ++i) glow.mTexCoords[i][0] = uv[i][0], glow.mTexCoords[i][1] = uv[i][1];
        glow.mTexture = ZOLT::CreateTARFromShape(ZOLT::GetFallbackShape());
        ASSERT_NE(glow.mTexture, nullptr);
    }
    void TearDown() override {
        if (gpZOLTSingleDrawTex) gpZOLTSingleDrawTex->SetTexture(nullptr);
        glow.ReleaseTexture();
        glworld::Env::TearDown();
    }
    LightGlow glow;
    GlDirector director;
};

TEST_F(LightGlowGl, AGlowFacingTheEyeLandsWhereItsPositionProjects) {
    struct Case {
        const char* name;
        VECTOR3 at;
        float scale;
        std::initializer_list<Point> points;
    };
    // 2 x scale units wide at distance 10: 0.2 x scale of the half-width.
    const Case cases[] = {
        {"centre", {0, 0, -10}, 2.0f, {{32, 32, kRed}, {28, 36, kRed}, {20, 32, kBlack}, {32, 20, kBlack}}},
        {"right", {5, 0, -10}, 2.0f, {{48, 32, kRed}, {44, 28, kRed}, {32, 32, kBlack}, {48, 20, kBlack}}},
        {"larger", {0, 0, -10}, 4.0f, {{32, 32, kRed}, {22, 32, kRed}, {32, 42, kRed}, {10, 10, kBlack}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        glow.mScale = c.scale;
        const std::vector<uint32_t> pixels = Frame([&] {
            const VECTOR3 direction{0, 0, 1};
            LightGlow::Draw(&glow, &director, nullptr, &c.at, &direction);
        });
        ExpectColours(pixels, c.points);
    }
}

}  // namespace

namespace {

// A Gouraud array of one triangle drawn through the library's built-in method
// with the view port's matrices and its own model matrix.
class GouraudArrayGl : public glworld::Env {};

TEST_F(GouraudArrayGl, ATriangleLandsWhereTheViewPortAndItsMatrixPutIt) {
    mViewport->SetPerspective(90.0f, 1.0f, 1.0f, 100.0f);
    ZOLT::Matrix4 view;
    view.SetIdentity();
    mViewport->SetViewMatrix(&view);
    GouraudArray* array = new ("gl test array", CLASS_LEVEL) GouraudArray(3, CLASS_LEVEL, ZOLT::PT_TRIANGLELIST);
    ASSERT_NE(array, nullptr);
    ASSERT_TRUE(array->IsUsable());
    // A green triangle around the origin, 10 units ahead: 6 units across.
    const VECTOR3 corners[3] = {{-3, -3, 0}, {3, -3, 0}, {0, 3, 0}};
    for (int i = 0; i < 3; ++i) array->SetVertex(i, corners[i], 0xFF00FF00u);
    struct Case {
        const char* name;
        float x;  // the model matrix moves it across
        std::initializer_list<Point> points;
    };
    const Case cases[] = {
        {"ahead", 0.0f, {{32, 36, 0x00FF00u}, {10, 10, 0}, {54, 32, 0}}},
        {"moved right", 5.0f, {{48, 36, 0x00FF00u}, {32, 36, 0}, {10, 10, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZOLT::Matrix4 model;
        model.SetTranslation(c.x, 0.0f, -10.0f);
        array->SetMatrix(model);
        ExpectColours(Frame([&] { array->Draw(); }), c.points);
    }
    delete array;
}

}  // namespace
