// The damage bar over a chased perpetrator on the null back end: the red
// part is the strength it has left, from the bar's left end as the camera
// sees it, under a black outline; depth writes and the message pump come
// back as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Source/AI/Pursuit/Perp.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/World/Bodies/Newton.h"
#include "Source/World/Render/CameraView.h"
#include "Source/World/Render/SingleDraw.h"
#include "cmn/zolt/RenderContext.h"
#include "tests/Source/NullGraphicsEnv.h"

namespace {

class PerpMarkerTest : public nullgraphics::Env {
protected:
    void SetUp() override {
        nullgraphics::Env::SetUp();
        SingleDraw_End2D();
        body.halfExtents = {0.9f, 0.7f, 2.2f};
        vehicle.mBody = &body;
        perp.mCar = &vehicle;
        camera.eye = {0, 5, -20};
        camera.target = {0, 0, 0};
    }
    void TearDown() override {
        perp.mCar = nullptr;
        vehicle.mBody = nullptr;
        nullgraphics::Env::TearDown();
    }
    std::vector<nullgraphics::Drawn> Bar(float damage) {
        perp.mDamage = damage;
        D3D8_CallLog().Clear();
        perp.DrawDamageMarker(&camera);
        return nullgraphics::Draws();
    }
    static float Width(const nullgraphics::Drawn& d) {
        return *std::max_element(d.x.begin(), d.x.end()) - *std::min_element(d.x.begin(), d.x.end());
    }

    NewtonBody body{};
    QVVehicle vehicle;
    AI::Perp perp{nullptr};
    CameraView camera;
};

TEST_F(PerpMarkerTest, TheRedPartIsTheStrengthLeft) {
    RenderContext* context = GetGraphicsContext();
    ASSERT_TRUE(context);
    context->SetZWriteEnable(true);
    const struct {
        float damage, strength;
    } cases[] = {{0.0f, 1.0f}, {0.5f, 0.525f}, {1.0f, 0.05f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damage);
        const std::vector<nullgraphics::Drawn> draws = Bar(c.damage);
        ASSERT_EQ(5u, draws.size()) << "the fill, then four edges";
        for (uint32_t colour : draws[0].colour) EXPECT_EQ(0xFFFF0000u, colour) << "opaque red";
        float left = 1e9f, right = -1e9f;
        for (size_t k = 1; k < 5; ++k) {
            for (uint32_t colour : draws[k].colour) EXPECT_EQ(0xFF000000u, colour) << "black edges";
            for (float x : draws[k].x) left = std::fmin(left, x), right = std::fmax(right, x);
        }
        // The camera looks along +z with its right axis along +x.
        EXPECT_NEAR(c.strength, Width(draws[0]) / (right - left), 1e-4f);
        EXPECT_NEAR(left, *std::min_element(draws[0].x.begin(), draws[0].x.end()), 1e-4f) << "from the left end";
        EXPECT_TRUE(context->GetZWriteEnable()) << "depth writes back on";
    }
    EXPECT_TRUE(SingleDraw_SetPumpMessages(true)) << "the pump is back on for other drawing";
}

TEST_F(PerpMarkerTest, NothingOutOfSight) {
    body.position = {0, 0, 230};
    EXPECT_TRUE(Bar(0.5f).empty());
    body.position = {0, 0, -40};
    EXPECT_TRUE(Bar(0.5f).empty());
}

}  // namespace
