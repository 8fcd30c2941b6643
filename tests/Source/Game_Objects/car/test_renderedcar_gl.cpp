// The race view with cars on the gl back end, headless: the demo track, the
// demo cars' data and the car subsystems, the player's car and a second car
// on the road ahead of the camera at the start of the loop, drawn through
// the frame's car pass and read back from the back buffer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Source/World/Bodies/Newton.h"
#include "tests/Source/CameraTestDirector.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/IniLayer.h"
#include "Source/Core/Options.h"
#include "Source/Core/PathSystem.h"
#include "Source/Core/SystemManager.h"
#include "Source/Game_Objects/car/CarManager.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/Game_Objects/car/VehicleManager.h"
#include "Source/World/Characters/Actor.h"
#include "Source/World/Characters/AnimTable.h"
#include "Source/World/Characters/CharacterSystem.h"
#include "Source/World/Characters/CharacterTable.h"
#include "Source/World/Render/FrameRender.h"
#include "Source/World/Render/RenderCapsTestSeam.h"
#include "Source/World/Level/RoadMesh.h"
#include "Source/World/Render/ShadowManager.h"
#include "Source/World/Render/SkeletonSystem.h"
#include "Source/World/Render/Graphics.h"
#include "Source/World/Track/Track.h"
#include "Source/View/Camera/CameraDirector.h"
#include "Source/World/Render/WorldLights.h"
#include "tests/Source/TestHeap.h"
#include "cmn/zolt/RenderContext.h"
#include "cmn/zolt/SymbolPool.h"
#include "cmn/zolt/Viewport.h"
#include "nixa/asyncfile.h"
#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8ext.h"
#include "tests/support/Frame.h"
#include "tests/support/DemoRaceCars.h"
#include "tests/support/DemoTrackWorld.h"
#include "tests/support/GlTestEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/TrackStandIn.h"
#include "tools/formats/initext.h"
#include "tools/demo/demoactor.h"
#include "tools/demo/democar.h"
#include "tools/demo/demomodel.h"
#include "tools/demo/demotrack.h"

namespace {

constexpr int kCols = 8, kRows = 6;
using Blocks = std::vector<uint32_t>;  // kCols x kRows mean colours

class RenderedCarGl : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureGameHeap();
        gltestenv::KeepGlDriverLoaded();
        ASSERT_NE(getcwd(mSavedDir, sizeof mSavedDir), nullptr);
        ASSERT_EQ(chdir(mData.path().c_str()), 0);
        ReleaseAllCachedIniFiles();
        D3D8_SetBackend(D3D8Backend::GL);
        SetRenderCapsFolder("");
        mSavedScreenshots = gOptions.flags[OPT_screenshots];
        gOptions.flags[OPT_screenshots] = 1;  // a back buffer that can be read
        std::string error;
        ASSERT_TRUE(demomodel::WriteDemoModel(mData.path(), &error)) << error;
        ASSERT_TRUE(WriteDemoTrack(mData.path() + "/TRACKS", &error)) << error;
        ASSERT_TRUE(testsupport::WriteDemoRaceCarData(mData.path(), &error)) << error;
        ASSERT_EQ(StartGraphics(), 0);
        track = testsupport::InstallDemoTrackWorld();
        track->LevelInit();
        ASSERT_FALSE(track->mCheckFailed) << track->mCheckMessage;
        race.Install();
        // View 0 shows a camera standing at the start of the loop.
        camera = new HandBuiltDirector(0, {CAM_LOW});
        camera->PushCamera(CAM_LOW);
        PlaceOnDemoLoop(track, 0.0f, camera->GetCurrentView());
        gCameraDirectors[0] = camera;
        ASSERT_FALSE(race.vehicles->mResources.CheckFailed()) << race.vehicles->mResources.CheckMessage();
        ASSERT_TRUE(CarShaderGlobals::IsRegistered());
        ASSERT_TRUE(LoadTrackStandIn());
        ASSERT_TRUE(DrawTrackStandIn(0));
    }
    void TearDown() override {
        gCameraDirectors[0] = nullptr;
        delete camera;
        camera = nullptr;
        race.Release();
        ReleaseTrackStandIn();
        testsupport::RemoveDemoTrackWorld(track);
        ShutdownGraphics();
        ResetRenderSettings();
        SetRenderCapsFolder(nullptr);
        ReleaseAllCachedIniFiles();
        gOptions.flags[OPT_screenshots] = mSavedScreenshots;
        EXPECT_EQ(chdir(mSavedDir), 0);
    }

    // The player's car close ahead on the right, the second car further on
    // the left.
    void PlaceBoth() {
        ASSERT_TRUE(race.Place(0, 0, 9.0f, 1.2f));
        ASSERT_TRUE(race.Place(1, 1, 16.0f, -2.0f));
    }

    // Draws the frame through every view and reads the back buffer (one
    // 0xAARRGGBB word a pixel, rows top down); empty when it cannot be read.
    std::vector<uint32_t> Pixels(int* widthOut = nullptr, int* heightOut = nullptr) {
        RenderContext* context = GetGraphicsContext();
        float w = 0, h = 0;
        context->GetResolution(&w, &h);
        const int width = int(w), height = int(h);
        if (widthOut) *widthOut = width;
        if (heightOut) *heightOut = height;
        std::vector<uint32_t> pixels;
        context->BeginFrame();
        ClearRaceFrame();
        RenderAllViews();
        pixels = testsupport::ReadBackBuffer(context, width, height);
        context->EndFrame();
        Keep(pixels, width, height);
        return pixels;
    }

    // Every frame drawn, as a PPM named after the test and the frame's
    // number, in the folder QRZ_KEEP_FRAMES names (if any).
    void Keep(const std::vector<uint32_t>& pixels, int width, int height) {
        testsupport::KeepFrame(testsupport::TestFrameName(&mKept), pixels, width, height);
    }
    int mKept = 0;

    // The frame averaged over cols x rows blocks.
    Blocks Frame(int cols = kCols, int rows = kRows) {
        int width = 0, height = 0;
        const std::vector<uint32_t> pixels = Pixels(&width, &height);
        Blocks blocks;
        if (pixels.empty()) return blocks;
        for (int by = 0; by < rows; ++by)
            for (int bx = 0; bx < cols; ++bx)
                blocks.push_back(testsupport::MeanIn(pixels, width, height,
                                                     {bx * width / cols, by * height / rows, (bx + 1) * width / cols,
                                                      (by + 1) * height / rows})
                                     .Rgb());
        return blocks;
    }

    static int Channel(uint32_t colour, int c) { return int((colour >> (16 - 8 * c)) & 0xFF); }
    static int Difference(uint32_t a, uint32_t b) {
        int d = 0;
        for (int c = 0; c < 3; ++c) d += std::abs(Channel(a, c) - Channel(b, c));
        return d;
    }

    testsupport::TempDir mData{"qrz_renderedcar_gl"};
    char mSavedDir[PATH_MAX] = {};
    int mSavedScreenshots = 0;
    Track* track = nullptr;
    testsupport::DemoRaceCars race;
    HandBuiltDirector* camera = nullptr;
};

TEST_F(RenderedCarGl, BothCarsAreDrawnWithTheirModelsWhereTheRoadWas) {
    const Blocks empty = Frame();
    ASSERT_EQ(empty.size(), size_t(kCols * kRows));
    PlaceBoth();
    const Blocks withCars = Frame();
    ASSERT_EQ(withCars.size(), empty.size());
    for (int i = 0; i < 2; ++i) {
        const Vehicle* v = race.shells[i].mVehicle;
        EXPECT_TRUE(v->mVisible) << i;
        ASSERT_NE(v->mRenderModel.mpModel, nullptr) << i;
        EXPECT_NE(v->mRenderModel.mpShadowModel, nullptr) << i;
        EXPECT_EQ(v->mRenderModel.mModelDraws, 1) << i;
        EXPECT_EQ(v->mpPhysicsCar, &race.shells[i]) << "the pass attaches the physics car";
        EXPECT_NE(v->mpSkinShape, nullptr) << i;
    }
    // The cars change the picture only in the lower middle, where the road is.
    int changed = 0;
    for (int b = 0; b < kCols * kRows; ++b) {
        int d = 0;
        for (int c = 0; c < 3; ++c) d += std::abs(Channel(withCars[size_t(b)], c) - Channel(empty[size_t(b)], c));
        if (d > 12) {
            ++changed;
            EXPECT_GE(b / kCols, 2) << "block " << b << " above the horizon";
        }
    }
    EXPECT_GE(changed, 2);
}

// A car's siren byte (a chasing cop sets it) lights its police lights when
// the car is drawn; the other car's stay dark.
TEST_F(RenderedCarGl, TheSirenLightsThePoliceLights) {
    PlaceBoth();
    race.shells[0].mSiren = 1;
    Frame();
    const auto on = [&](int i) {
        return race.shells[i].mVehicle->mLightGlows.GetGroup(VehicleLightGlows::kCopLights)->on;
    };
    EXPECT_EQ(1, on(0));
    EXPECT_EQ(0, on(1));
    race.shells[0].mSiren = 0;
    Frame();
    EXPECT_EQ(0, on(0)) << "off with the siren";
}

// The frame with both cars, averaged over 8 x 6 blocks, against its reference
// picture: each block within 10 of its reference in every channel. The red
// player's car fills the lower middle right, the blue second car the left
// of the road further on; the rest is the empty track's picture.
TEST_F(RenderedCarGl, TheRaceFrameWithTwoCarsMatchesItsReferencePicture) {
    PlaceBoth();
    const Blocks blocks = Frame();
    ASSERT_EQ(blocks.size(), size_t(kCols * kRows));
    static const uint32_t kReference[kRows][kCols] = {
        {0x5D83CEu, 0x5D83CEu, 0x5D83CEu, 0x5D83CEu, 0x5D83CEu, 0x5D83CEu, 0x5D83CEu, 0x5D83CEu},
        {0x6086CFu, 0x6086CFu, 0x6186CFu, 0x6187D0u, 0x6187D0u, 0x6187D0u, 0x6287D0u, 0x6288D0u},
        {0x7B9EBDu, 0x90ABC0u, 0x889CBDu, 0x8196BBu, 0x849CC6u, 0x98AECDu, 0x8BA9C4u, 0x90AEC5u},
        {0x6F6F5Cu, 0x605A55u, 0x454858u, 0x3A4157u, 0x4A4044u, 0x4B4246u, 0x585252u, 0x636157u},
        {0x3F3F42u, 0x404042u, 0x39393Eu, 0x39393Eu, 0x763C42u, 0x7D3E44u, 0x3C3A3Eu, 0x3C3C40u},
        {0x3B3B3Eu, 0x3A3A3Eu, 0x3B3B3Eu, 0x3B3B3Eu, 0x4D3538u, 0x55373Au, 0x3E3A3Du, 0x3A3A3Eu},
    };
    std::string got;
    char text[16];
    for (int by = 0; by < kRows; ++by) {
        got += "        {";
        for (int bx = 0; bx < kCols; ++bx) {
            std::snprintf(text, sizeof text, "0x%06Xu%s", unsigned(blocks[size_t(by * kCols + bx)]),
                          bx + 1 < kCols ? ", " : "},\n");
            got += text;
        }
    }
    for (int by = 0; by < kRows; ++by)
        for (int bx = 0; bx < kCols; ++bx)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(Channel(blocks[size_t(by * kCols + bx)], c), Channel(kReference[by][bx], c), 10)
                    << "block " << bx << "," << by << " channel " << c << "\n" << got;
}

// Which end of a car leads: a car coming towards the camera shows its pale
// head lamps, one driving away its red tail lamps (red on the blue car too,
// not the pink of red light added to blue paint). The car going away is on
// the left of the road, the one coming on the right. QRZ_KEEP_FRAMES keeps
// the pictures.
TEST_F(RenderedCarGl, TheHeadLampEndLeadsInTheDirectionOfTravel) {
    int width = 0, height = 0;
    const std::vector<uint32_t> empty = Pixels(&width, &height);
    ASSERT_TRUE(race.Place(0, 1, 9.0f, -1.6f, false));
    ASSERT_TRUE(race.Place(1, 1, 9.0f, 1.6f, true));
    const std::vector<uint32_t> pixels = Pixels(&width, &height);
    ASSERT_EQ(pixels.size(), size_t(width) * size_t(height));
    ASSERT_EQ(empty.size(), pixels.size());
    // Pale head-lamp, red tail-lamp and pink pixels in each half of the
    // picture below the horizon, where the cars are (the roadside barriers'
    // red and white blocks are no lamps).
    int headLamps[2] = {0, 0}, tailLamps[2] = {0, 0}, pink[2] = {0, 0};
    for (int y = height / 3; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t p = pixels[size_t(y) * size_t(width) + size_t(x)];
            if (Difference(p, empty[size_t(y) * size_t(width) + size_t(x)]) <= 30) continue;
            const int r = Channel(p, 0), g = Channel(p, 1), b = Channel(p, 2), half = x < width / 2 ? 0 : 1;
            if (r >= 180 && g >= 160) ++headLamps[half];
            if (r >= 150 && r > 2 * g && r > 2 * b) ++tailLamps[half];
            if (r >= 150 && b >= 150 && g < r / 2) ++pink[half];
        }
    EXPECT_EQ(headLamps[0], 0) << "head lamps on the car going away";
    EXPECT_GE(headLamps[1], 8) << "no head lamps on the car coming";
    EXPECT_GE(tailLamps[0], 8) << "no red tail lamps on the car going away";
    EXPECT_EQ(tailLamps[1], 0) << "tail lamps on the car coming";
    EXPECT_EQ(pink[0] + pink[1], 0) << "lamp light added to the blue paint";
}

// The same view drawn again looks the same: nothing a frame draws late
// (lamp glows, added lamp parts, shadows) carries over into the next frame's
// car paint. Coming and going cars show both lamp ends.
TEST_F(RenderedCarGl, TheSameViewDrawnAgainLooksTheSame) {
    constexpr int kFineCols = 32, kFineRows = 24;
    ASSERT_TRUE(race.Place(0, 1, 9.0f, -1.6f, false));
    ASSERT_TRUE(race.Place(1, 1, 9.0f, 1.6f, true));
    const Blocks first = Frame(kFineCols, kFineRows);
    ASSERT_EQ(first.size(), size_t(kFineCols * kFineRows));
    for (int frame = 2; frame <= 10; ++frame) {
        const Blocks again = Frame(kFineCols, kFineRows);
        ASSERT_EQ(again.size(), first.size());
        if (frame != 2 && frame != 10) continue;
        for (size_t b = 0; b < first.size(); ++b)
            EXPECT_LE(Difference(again[b], first[b]), 6) << "frame " << frame << " block " << b % kFineCols << ","
                                                          << b / kFineCols;
    }
}

// A braking car going away keeps its paint: only its lamps may change, and
// only towards red. Pixels the car covers (against the empty road) mostly
// look the same braking or not, frame after frame.
TEST_F(RenderedCarGl, BrakingLightsOnlyTheLamps) {
    int width = 0, height = 0;
    const std::vector<uint32_t> empty = Pixels(&width, &height);
    ASSERT_TRUE(race.Place(0, 1, 7.0f, 0.0f, false));
    const std::vector<uint32_t> rolling = Pixels();
    ASSERT_EQ(rolling.size(), empty.size());
    auto sum = [](uint32_t a, uint32_t b) { return Difference(a, b); };
    size_t car = 0;
    for (size_t i = 0; i < empty.size(); ++i) car += sum(rolling[i], empty[i]) > 30 ? 1 : 0;
    ASSERT_GE(car, size_t(400)) << "the car is in view";
    race.shells[0].mControls.brake = 255;
    for (int frame = 1; frame <= 3; ++frame) {
        const std::vector<uint32_t> braking = Pixels();
        ASSERT_EQ(braking.size(), empty.size());
        size_t changed = 0, redder = 0;
        for (size_t i = 0; i < empty.size(); ++i) {
            if (sum(braking[i], rolling[i]) <= 30) continue;
            ++changed;
            if (Channel(braking[i], 0) > Channel(rolling[i], 0)) ++redder;
        }
        EXPECT_LT(changed, car / 4) << "frame " << frame << ": more than the lamps changed";
        EXPECT_GE(redder * 10, changed * 9) << "frame " << frame << ": the lamps turn red";
    }
}

}  // namespace

// The driver in the player's car: drawn with and without the driver, the
// picture changes, clearly (the glass is see-through), and only where the
// car itself is.
TEST_F(RenderedCarGl, TheDriverIsDrawnInsideTheCar) {
    constexpr int kFineCols = 32, kFineRows = 24;
    std::string error;
    ASSERT_TRUE(demoactor::WriteDemoActors(mData.path(), &error)) << error;
    std::strcpy(GetSubsystem<PathSystem>(SLOT_PATH)->mPaths[kActorsPathIndex], "ACTORS\\");
    // The driver is posed in the skeleton system's buffers.
    auto* skeletons = new ("Skeleton System", CLASS_LEVEL) SkeletonSystem();
    skeletons->Init();
    skeletons->LevelInit();
    gSystemManager->SetSlot(SLOT_SKELETON, skeletons);
    auto* characters = new ("Character System", CLASS_LEVEL) CharacterSystem();
    gSystemManager->SetSlot(SLOT_CHARACTER, characters);
    characters->Init();
    characters->LevelInit();

    GetGameRules()->SetSetting(kSettingCarDetail, 2);  // drivers drawn
    const Blocks empty = Frame(kFineCols, kFineRows);
    ASSERT_TRUE(race.Place(0, 0, 9.0f, 0.0f));  // ahead: the rear window faces the camera
    Vehicle* vehicle = race.shells[0].mVehicle;
    ASSERT_TRUE(vehicle->HasDriver()) << "a race car gets its driver when set up";
    // The car's light level eases in over the first frames.
    Blocks withDriver;
    for (int i = 0; i < 40; ++i) withDriver = Frame(kFineCols, kFineRows);
    EXPECT_EQ(Frame(kFineCols, kFineRows), withDriver) << "a settled picture";
    EXPECT_TRUE(vehicle->mVisible);
    const std::vector<uint32_t> withPixels = Pixels();
    vehicle->RemoveDriver();
    const Blocks without = Frame(kFineCols, kFineRows);
    const std::vector<uint32_t> withoutPixels = Pixels();
    ASSERT_EQ(withDriver.size(), size_t(kFineCols * kFineRows));
    ASSERT_EQ(without.size(), withDriver.size());
    ASSERT_EQ(empty.size(), withDriver.size());
    int byDriver = 0, byCar = 0;
    for (size_t b = 0; b < withDriver.size(); ++b) {
        const bool car = Difference(without[b], empty[b]) > 12;
        byCar += car ? 1 : 0;
        if (Difference(withDriver[b], without[b]) > 12) {
            ++byDriver;
            EXPECT_TRUE(car) << "block " << b << " changed by the driver lies outside the car";
        }
    }
    EXPECT_GE(byDriver, 1) << "the driver shows through the windows";
    EXPECT_LT(byDriver * 4, byCar) << "the driver is a small part of the car's picture";
    // Seen clearly through the see-through glass: pixels the driver changes,
    // lit as the figure is (dark glass in front of it, or glass fighting
    // with the cabin, changes only dark pixels).
    ASSERT_EQ(withPixels.size(), withoutPixels.size());
    int clearly = 0;
    for (size_t i = 0; i < withPixels.size(); ++i) {
        const uint32_t p = withPixels[i];
        const bool lit = Channel(p, 0) + Channel(p, 1) + Channel(p, 2) > 250;
        clearly += lit && Difference(p, withoutPixels[i]) > 60 ? 1 : 0;
    }
    EXPECT_GT(clearly, 300) << "the driver is seen clearly";

    race.Release();
    characters->LevelDeInit();
    characters->DeInit();
    ShutdownAnimEvents();  // made with this test's allocator
}
