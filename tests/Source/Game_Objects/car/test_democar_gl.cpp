// The demo car drawn on the gl back end from its own archive, seen from the
// side: its paint fills the middle of the picture, its tyres show dark below
// it, and the second skin repaints it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Source/Game_Objects/car/VehicleDamage.h"
#include "Source/Game_Objects/car/VehicleGeometry.h"
#include "Source/Game_Objects/car/VehicleResources.h"
#include "Source/World/Characters/AnimTable.h"
#include "Source/World/Render/RenderModule.h"
#include "cmn/zolt/Model.h"
#include "cmn/zolt/RenderContext.h"
#include "cmn/zolt/Viewport.h"
#include "cmn/zolt/anim/FnAnim.h"
#include "cmn/zolt/anim/Skeleton.h"
#include "tests/support/Frame.h"
#include "tests/Source/CarDataEnv.h"
#include "Source/World/Render/Graphics.h"

namespace {

class DemoCarGl : public CarDataEnv {
protected:
    bool UseGl() const override { return true; }

    // The model drawn alone, its side towards the eye, 5 units ahead.
    std::vector<uint32_t> Frame(ZOLT::Model* model) {
        RenderContext* context = GetGraphicsContext();
        float w = 0, h = 0;
        context->GetResolution(&w, &h);
        width = int(w), height = int(h);
        ZOLT::Viewport* viewport = GetWorldViewport();
        viewport->SetPerspective(90.0f, w / h, 0.5f, 100.0f);
        ZOLT::Matrix4 matrix;
        matrix.SetIdentity();
        viewport->SetViewMatrix(&matrix);
        viewport->SetClearColour(0xFF000000u);
        matrix.SetRotation(90.0f, 0, 1, 0);
        matrix.m[12] = 0, matrix.m[13] = -0.7f, matrix.m[14] = -5;
        std::vector<uint32_t> pixels;
        context->BeginFrame();
        viewport->Begin();
        viewport->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL);
        model->Draw(&matrix);
        viewport->End();
        pixels = testsupport::ReadBackBuffer(context, width, height);
        context->EndFrame();
        return pixels;
    }
    // Pixels of the rows [top, bottom) (fractions of the height) that pass.
    template <typename Test>
    int Count(const std::vector<uint32_t>& pixels, float top, float bottom, Test test) const {
        return testsupport::CountIn(pixels, width, height, {0, int(top * float(height)), width, int(bottom * float(height))},
                                    test);
    }
    // The mean row of the pixels that pass; -1 when none do.
    template <typename Test>
    float MeanRow(const std::vector<uint32_t>& pixels, Test test) const {
        double sum = 0;
        int n = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const uint32_t p = pixels[size_t(y) * size_t(width) + size_t(x)];
                if (test(int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF))) sum += y, ++n;
            }
        return n ? float(sum / n) : -1.0f;
    }
    // Writes the picture as a PPM into the folder QRZ_KEEP_FRAMES names, if any.
    void Keep(const std::vector<uint32_t>& pixels, const std::string& name) const {
        testsupport::KeepFrame("DemoCarGl_" + name, pixels, width, height);
    }
    int width = 0, height = 0;
};

bool Red(int r, int g, int b) { return r > 60 && r > 2 * g && r > 2 * b; }

TEST_F(DemoCarGl, TheCarShowsItsPaintAboveDarkTyresAndTheSecondSkinRepaintsIt) {
    CarResourceSet set;
    ASSERT_TRUE(resources.AcquireCar(0, "hsvcgts", &set));
    ModelSymbol symbol;
    FindModelSymbol(&symbol, set.carLoader, "car", true);
    ASSERT_NE(symbol.model, nullptr);
    VehicleGeometry geometry;
    geometry.Load(symbol.model, "hsvcgts");
    geometry.SetPassVisibility(kPassOpaque, 90, false);
    // The model skins by the skeleton: at rest for these pictures.
    VehicleSkeleton skeleton;
    ASSERT_TRUE(skeleton.Build(set.skeletonLoader));
    skeleton.SetRestPose();
    skeleton.ComputeMatrices();
    const std::vector<uint32_t> first = Frame(symbol.model);
    ASSERT_FALSE(first.empty());
    const int area = width * height;
    auto red = [](int r, int g, int b) { return r > 60 && r > 2 * g && r > 2 * b; };
    auto yellow = [](int r, int g, int b) { return r > 60 && g > r / 2 && b < g / 2; };
    auto grey = [](int low, int high) {
        return [=](int r, int g, int b) { return r >= low && r <= high && g == r && b >= r - 8 && b <= r + 8; };
    };
    const auto tyre = grey(40, 110), hub = grey(120, 220);
    EXPECT_GT(Count(first, 0.0f, 1.0f, red), area / 40);
    EXPECT_EQ(Count(first, 0.0f, 1.0f, yellow), 0);
    // The wheels: dark tyres round light hubs, low on the car, none above it.
    EXPECT_GT(Count(first, 0.5f, 0.7f, tyre), area / 400);
    EXPECT_GT(Count(first, 0.5f, 0.7f, hub), area / 1000);
    EXPECT_EQ(Count(first, 0.0f, 0.45f, tyre), 0);
    EXPECT_EQ(Count(first, 0.0f, 0.45f, hub), 0);

    // The second skin: the silver of its swatch (lit a little blue) where
    // the body was red.
    auto silver = [](int r, int g, int b) { return r > 90 && std::abs(r - g) <= 12 && b >= r && b <= r + 30; };
    const int redBefore = Count(first, 0.0f, 1.0f, red), silverBefore = Count(first, 0.0f, 1.0f, silver);
    void* skin = resources.AcquireSkin(0, 1, "hsvcgts");
    ASSERT_NE(skin, nullptr);
    symbol.model->ApplyShapeFile(skin);
    const std::vector<uint32_t> second = Frame(symbol.model);
    EXPECT_GT(Count(second, 0.0f, 1.0f, silver) - silverBefore, redBefore / 2);
    EXPECT_EQ(Count(second, 0.0f, 1.0f, red), 0);
    EXPECT_EQ(Count(second, 0.0f, 1.0f, yellow), 0);
}

}  // namespace

TEST_F(DemoCarGl, TheSkinnedCarAtRestMatchesTheRigidOneAndFollowsItsSkeleton) {
    auto frameOf = [&](int damage, VehicleSkeleton* skeleton, float lift) {
        vehicles->mDamageDetail = damage;
        CarResourceSet set;
        EXPECT_TRUE(resources.AcquireCar(0, "hsvcgts", &set));
        ModelSymbol symbol;
        FindModelSymbol(&symbol, set.carLoader, "car", true);
        std::vector<uint32_t> pixels;
        if (symbol.model) {
            VehicleGeometry geometry;
            geometry.Load(symbol.model, "hsvcgts");
            geometry.SetPassVisibility(kPassOpaque, 90, false);
            if (skeleton && skeleton->Build(set.skeletonLoader)) {
                skeleton->SetRestPose();
                skeleton->GetRootPose()[ZOLTAnim::kPoseTranslation + 1] += lift;
                skeleton->ComputeMatrices();
            }
            pixels = Frame(symbol.model);
        }
        if (skeleton) skeleton->Release();
        resources.ReleaseCar(0);
        return pixels;
    };
    const std::vector<uint32_t> rigid = frameOf(0, nullptr, 0);
    VehicleSkeleton skeleton;
    const std::vector<uint32_t> rest = frameOf(1, &skeleton, 0);
    ASSERT_EQ(rigid.size(), rest.size());
    ASSERT_FALSE(rest.empty());
    size_t differ = 0;
    for (size_t i = 0; i < rest.size(); ++i) differ += rigid[i] != rest[i] ? 1 : 0;
    EXPECT_LT(differ, rest.size() / 200) << "the skinned car at rest looks as the rigid one";
    EXPECT_GT(Count(rest, 0.0f, 1.0f, Red), width * height / 40);
    // Lifting the root bone lifts the whole car: its paint rises on screen.
    const std::vector<uint32_t> lifted = frameOf(1, &skeleton, 1.0f);
    ASSERT_FALSE(lifted.empty());
    EXPECT_LT(MeanRow(lifted, Red), MeanRow(rest, Red) - float(height) / 20);
    EXPECT_GT(Count(lifted, 0.0f, 1.0f, Red), width * height / 40);
}

// A hit dents where it lands. The skinned car seen from the side, its
// front-end zone (0) or its back-end zone (6) fully damaged: each dent
// changes the picture at its own end of the car only, and the car at rest
// again looks as before.
TEST_F(DemoCarGl, ADentShowsAtTheEndOfTheCarThatWasHit) {
    // The damage's channels run on the animation library.
    const bool started = !ZOLTAnim::IsInitialised();
    if (started) ASSERT_TRUE(ZOLTAnim::Init(200000));
    const std::string car = "hsvcgts";
    CarResourceSet set;
    ASSERT_TRUE(resources.AcquireCar(0, car.c_str(), &set));
    ModelSymbol symbol;
    FindModelSymbol(&symbol, set.carLoader, "car", true);
    ASSERT_NE(symbol.model, nullptr);
    VehicleGeometry geometry;
    geometry.Load(symbol.model, car.c_str());
    geometry.SetPassVisibility(kPassOpaque, 90, false);
    VehicleSkeleton skeleton;
    ASSERT_TRUE(skeleton.Build(set.skeletonLoader));
    const democar::CarSize size = democar::SizeOf(car);
    VehicleDamage damage;
    ASSERT_TRUE(damage.Setup(car.c_str(), VECTOR3{-size.halfWidth, 0.0f, -size.halfLength},
                             VECTOR3{size.halfWidth, size.height, size.halfLength}));
    const uint32_t floats = uint32_t(skeleton.Model()->BoneCount()) * uint32_t(ZOLTAnim::kPoseFloats);
    auto draw = [&](int zone) {
        damage.SetZoneDamage(-1, 0.0f);
        if (zone >= 0) damage.mpZones[zone].mDamage = damage.GetZoneMaxDamage(zone);
        skeleton.SetRestPose();
        damage.ApplyToPose(skeleton.GetRootPose(), floats);
        skeleton.ComputeMatrices();
        return Frame(symbol.model);
    };
    const std::vector<uint32_t> rest = draw(-1);
    ASSERT_FALSE(rest.empty());
    Keep(rest, "rest");
    // Columns where two pictures differ.
    auto changedColumns = [&](const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int* first, int* last) {
        int n = 0;
        *first = width, *last = -1;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if ((a[size_t(y) * size_t(width) + size_t(x)] ^ b[size_t(y) * size_t(width) + size_t(x)]) & 0xFFFFFFu) {
                    ++n;
                    *first = std::min(*first, x), *last = std::max(*last, x);
                }
        return n;
    };
    int frontFirst = 0, frontLast = 0, backFirst = 0, backLast = 0;
    const std::vector<uint32_t> front = draw(0);
    Keep(front, "front_dent");
    const int frontChanged = changedColumns(front, rest, &frontFirst, &frontLast);
    const std::vector<uint32_t> back = draw(6);
    Keep(back, "back_dent");
    const int backChanged = changedColumns(back, rest, &backFirst, &backLast);
    EXPECT_GT(frontChanged, width * height / 1000);
    EXPECT_GT(backChanged, width * height / 1000);
    // The two ends lie on either side of the picture's middle.
    const bool frontOnLeft = frontLast < width / 2;
    EXPECT_TRUE(frontOnLeft ? frontLast < width / 2 : frontFirst > width / 2) << frontFirst << ".." << frontLast;
    EXPECT_TRUE(frontOnLeft ? backFirst > width / 2 : backLast < width / 2) << backFirst << ".." << backLast;
    int unused0 = 0, unused1 = 0;
    EXPECT_EQ(changedColumns(draw(-1), rest, &unused0, &unused1), 0) << "undamaged again";
    damage.Release();
    skeleton.Release();
    if (started) {
        ShutdownAnimEvents();
        ZOLTAnim::Shutdown();
    }
}
