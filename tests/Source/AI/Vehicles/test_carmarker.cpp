// The marker above a suspect's car on the null back end: a filled triangle
// and its black outline over the car, only within sight, drawn even while
// the window reports a task switch (the marker never pumps the window's
// messages from inside the frame's drawing).
#include <gtest/gtest.h>

#include <cmath>

#include "Source/AI/Vehicles/Car.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/World/Bodies/Newton.h"
#include "Source/World/Render/CameraView.h"
#include "Source/World/Render/SingleDraw.h"
#include "cmn/zolt/RenderContext.h"
#include "tests/Source/NullGraphicsEnv.h"

namespace {

class MarkedCar : public AI::Car {
public:
    int GetType() const override { return AI::kEntityPerp; }
    void DriveNormal(ControlInput*) override {}
};

class CarMarkerTest : public nullgraphics::Env {
protected:
    void SetUp() override {
        nullgraphics::Env::SetUp();
        SingleDraw_End2D();
        body.halfExtents = {0.9f, 0.7f, 2.2f};
        vehicle.mBody = &body;
        car.mCar = &vehicle;
        camera.eye = {0, 5, -20};
        camera.target = {0, 0, 0};
    }
    void TearDown() override {
        car.mCar = nullptr;
        vehicle.mBody = nullptr;
        nullgraphics::Env::TearDown();
    }
    std::vector<nullgraphics::Drawn> Marker() {
        D3D8_CallLog().Clear();
        car.DrawMarker(&camera, 0x10, 0x20, 0x30);
        return nullgraphics::Draws();
    }

    NewtonBody body{};
    QVVehicle vehicle;
    MarkedCar car;
    CameraView camera;
};

TEST_F(CarMarkerTest, ATriangleAndItsOutlineAboveTheCar) {
    RenderContext* context = GetGraphicsContext();
    ASSERT_TRUE(context);
    context->SetZWriteEnable(true);
    const std::vector<nullgraphics::Drawn> draws = Marker();
    ASSERT_EQ(4u, draws.size()) << "the fill, then three edges";
    EXPECT_TRUE(context->GetZWriteEnable()) << "depth writes back on";
    ASSERT_EQ(3u, draws[0].colour.size());
    float top = -1e9f, bottom = 1e9f;
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(0x9F102030u, draws[0].colour[i]);
        top = std::fmax(top, draws[0].y[i]);
        bottom = std::fmin(bottom, draws[0].y[i]);
    }
    // The apex over the car, raised by the size, the half height and 0.2.
    const VECTOR3 d{0, -5, 20};
    const float f = std::sqrt(d.y * d.y + d.z * d.z);  // straight along the view
    const float l = std::pow(f, 0.1f) * 0.5f;
    EXPECT_NEAR(l + 0.7f + 0.2f, bottom, 1e-3f);
    EXPECT_GT(top, bottom) << "pointing down at the car";
    for (size_t k = 1; k < 4; ++k)
        for (uint32_t c : draws[k].colour) EXPECT_EQ(0xFF000000u, c) << "black edges";
    EXPECT_TRUE(SingleDraw_SetPumpMessages(true)) << "the pump is back on for other drawing";
}

TEST_F(CarMarkerTest, OnlyCarsBetweenTwoAnd240UnitsInFront) {
    struct Row {
        VECTOR3 at;
        bool drawn;
    } rows[] = {{{0, 0, 0}, true},     {{0, 0, 200}, true},  {{0, 0, 230}, false},
                {{0, 0, -40}, false},  {{0, 5, -19}, false}, {{0, 5, -17.5f}, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.at.z);
        body.position = r.at;
        EXPECT_EQ(r.drawn, !Marker().empty());
    }
    // No view, no car.
    D3D8_CallLog().Clear();
    car.DrawMarker(static_cast<const CameraView*>(nullptr), 1, 2, 3);
    car.mCar = nullptr;
    car.DrawMarker(&camera, 1, 2, 3);
    EXPECT_TRUE(nullgraphics::Draws().empty());
}

TEST_F(CarMarkerTest, DrawnEvenWhileTheWindowReportsATaskSwitch) {
    SwitchAway();
    EXPECT_EQ(4u, Marker().size());
    // Other drawing still gives way.
    D3D8_CallLog().Clear();
    const SingleDrawVertex a{0, 0, 0, 0xFFFFFFFFu, 0, 0}, b{1, 0, 0, 0xFFFFFFFFu, 0, 0};
    EXPECT_TRUE(SingleDraw_Line(a, b));
    EXPECT_TRUE(nullgraphics::Draws().empty());
}

}  // namespace
