// Skid marks on the gl back end, headless: the demo track seen from the start
// of the loop through the frame's passes, a braking strip laid on the road
// ahead, and the frame's block averages before and after.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/Source/CameraTestDirector.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Options.h"
#include "Source/Core/PathSystem.h"
#include "Source/Core/SystemManager.h"
#include "Source/World/Render/FrameRender.h"
#include "Source/World/Render/RenderCapsTestSeam.h"
#include "Source/World/Level/RoadMesh.h"
#include "Source/World/Effects/SkidMarks.h"
#include "Source/World/Render/Graphics.h"
#include "nixa/math.h"
#include "Source/World/Track/Track.h"
#include "Source/View/Camera/CameraDirector.h"
#include "tests/Source/TestHeap.h"
#include "cmn/zolt/GeoPrimState.h"
#include "cmn/zolt/RenderContext.h"
#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8ext.h"
#include "tests/support/DemoTrackWorld.h"
#include "tests/support/Files.h"
#include "tests/Source/GlDataFolder.h"
#include "tests/support/GlTestEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/TrackStandIn.h"
#include "tools/demo/democar.h"
#include "tools/demo/demomodel.h"
#include "tools/demo/demotrack.h"
#include "tools/formats/meshsim.h"
#include "tests/support/Frame.h"

namespace {

class SkidMarksGl : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mFolder.Enter(mData.path()));
        std::string error;
        ASSERT_TRUE(demomodel::WriteDemoModel(mData.path(), &error)) << error;
        ASSERT_TRUE(WriteDemoTrack(mData.path() + "/TRACKS", &error)) << error;
        ASSERT_EQ(StartGraphics(), 0);
        track = testsupport::InstallDemoTrackWorld();
        std::strcpy(GetSubsystem<PathSystem>(SLOT_PATH)->mPaths[8], "CARS\\");
        skids = new ("SkidSystem", CLASS_LEVEL) SkidSystem();
        gSystemManager->SetSlot(SLOT_SKIDS, skids);
        skids->Init();
        track->LevelInit();
        camera = new HandBuiltDirector(0, {CAM_LOW});
        camera->PushCamera(CAM_LOW);
        PlaceOnDemoLoop(track, 0.0f, camera->GetCurrentView());
        gCameraDirectors[0] = camera;
    }
    void TearDown() override {
        gCameraDirectors[0] = nullptr;
        delete camera;
        camera = nullptr;
        ReleaseTrackStandIn();
        testsupport::RemoveDemoTrackWorld(track);  // the skid system with the rest
        ShutdownGraphics();
        ResetRenderSettings();
        EXPECT_TRUE(mFolder.Leave());
    }

    // Draws the frame through every view and reads the back buffer.
    std::vector<uint32_t> Frame(int* width, int* height) {
        RenderContext* context = GetGraphicsContext();
        float w = 0, h = 0;
        context->GetResolution(&w, &h);
        *width = int(w), *height = int(h);
        std::vector<uint32_t> pixels;
        context->BeginFrame();
        ClearRaceFrame();
        RenderAllViews();
        pixels = testsupport::ReadBackBuffer(context, *width, *height);
        context->EndFrame();
        return pixels;
    }

    // The frame averaged over 16 x 12 blocks: each block's mean grey level
    // (the three channels together).
    static constexpr int kCols = 16, kRows = 12;
    using Blocks = std::array<std::array<float, kCols>, kRows>;
    Blocks AverageFrame() {
        int width = 0, height = 0;
        const std::vector<uint32_t> pixels = Frame(&width, &height);
        Blocks out{};
        EXPECT_EQ(pixels.size(), size_t(width) * size_t(height));
        if (pixels.size() != size_t(width) * size_t(height) || width < kCols || height < kRows) return out;
        for (int by = 0; by < kRows; ++by)
            for (int bx = 0; bx < kCols; ++bx)
                out[size_t(by)][size_t(bx)] = float(testsupport::MeanIn(pixels, width, height,
                                                                        {bx * width / kCols, by * height / kRows,
                                                                         (bx + 1) * width / kCols, (by + 1) * height / kRows})
                                                        .Grey());
        return out;
    }

    // A car braking straight along the loop's centre line from 6 to 24 m
    // ahead of the camera: one point a metre, dropped onto the road, laid in
    // the drawing frame (z negated).
    void LayBrakingStrip(int kind) {
        const LoopRoad road = DemoLoopRoad();
        SkidStrip* strip = skids->NewStrip();
        ASSERT_NE(strip, nullptr);
        for (int metre = 6; metre <= 24; ++metre) {
            float centre[3];
            LoopRoadCentre(road, float(metre) / (6.2831853f * road.radius), centre);
            VECTOR3 at{centre[0], 100.0f, centre[2]};
            RoadContact contact;
            RoadContact::Clear(&contact);
            ASSERT_TRUE(RoadMesh::GroundHeight(&contact, &at)) << "metre " << metre;
            EXPECT_TRUE(skids->ExtendStripOrRecycle(strip, VECTOR3{at.x, at.y, -at.z}, kStripWidth, kind, 1.0f));
        }
        strip->Finish();
    }

    // Wide enough to fill a good part of a block near the camera.
    static constexpr float kStripWidth = 2.0f;

    testsupport::TempDir mData{"qrz_skids_gl"};
    gltestenv::DataFolder mFolder;
    Track* track = nullptr;
    SkidSystem* skids = nullptr;
    HandBuiltDirector* camera = nullptr;
};

// The demo texture's columns: kind 1 is dark rubber, kind 3 a pale grey
// lighter than the road. Drawn textured, kind 1 darkens the road and kind 3
// lightens it; without the texture both are dark rubber. The blocks are
// finer than the frame tests' so one strip fills a good part of one.
TEST_F(SkidMarksGl, ABrakingStripDrawsADarkTexturedMarkOnTheRoad) {
    ASSERT_FALSE(track->mCheckFailed) << track->mCheckMessage;
    ASSERT_TRUE(LoadTrackStandIn());
    ASSERT_TRUE(DrawTrackStandIn(0));
    struct Case {
        const char* name;
        bool textured;
        int kind;
        bool darker;
        int variant;  // 2 mirrors the view: the marks show all the same
    };
    const Case cases[] = {
        {"dark rubber", true, 1, true, 0},
        {"pale column", true, 3, false, 0},
        {"no texture", false, 3, true, 0},
        {"mirrored", true, 1, true, 2},
    };
    GameRules* rules = GetSubsystem<GameRules>(SLOT_GAMERULES);
    ASSERT_NE(rules, nullptr);
    const std::string texture = mData.path() + "/CARS/skidmarks.fsh";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(testsupport::RemoveTree(mData.path() + "/CARS"));
        if (c.textured) {
            ASSERT_EQ(mkdir((mData.path() + "/CARS").c_str(), 0755), 0);
            ASSERT_TRUE(testsupport::WriteFile(texture, democar::BuildSkidShapes()));
        }
        rules->SetSetting(kSettingTrackVariant, c.variant);
        skids->LevelInit();
        ASSERT_NE(skids->Mesh(), nullptr);
        EXPECT_EQ(skids->Texture() != nullptr, c.textured);
        const Blocks before = AverageFrame();
        LayBrakingStrip(c.kind);
        const Blocks after = AverageFrame();
        // The largest change lies in the lower half, where the road is, the
        // way the case says; no block changes the other way; the sky stays.
        float most = 0.0f, against = 0.0f;
        int row = -1;
        for (int by = 0; by < kRows; ++by)
            for (int bx = 0; bx < kCols; ++bx) {
                const float d = (after[size_t(by)][size_t(bx)] - before[size_t(by)][size_t(bx)]) * (c.darker ? -1 : 1);
                if (d > most) most = d, row = by;
                against = std::fmax(against, -d);
                if (by == 0) EXPECT_NEAR(d, 0.0f, 0.5f) << "block " << bx << ",0";
            }
        // (Measured: about 9 darker for dark rubber, 14 without the texture,
        // 6 lighter for the pale column.)
        EXPECT_GE(most, 3.0f) << "the mark's block changed too little";
        EXPECT_GE(row, kRows / 2);
        // A pale mark over the road's white lines greys them a little.
        EXPECT_LE(against, c.darker ? 0.5f : most / 2);
        skids->LevelDeInit();
    }
    rules->SetSetting(kSettingTrackVariant, 0);
}

// Culling on the gl back end: the marks' state culls one winding. Laid on
// the road, the strip's quads show the camera the side the level start
// keeps (clockwise, or counter-clockwise on a mirrored track, whose view
// turns them over); culling that side instead hides the mark, and with
// culling off it shows again. The same strip is drawn each time, so the
// state's cache must follow every change.
TEST_F(SkidMarksGl, CullingHidesTheMarkOnlyWhenItsShownSideIsCulled) {
    ASSERT_FALSE(track->mCheckFailed) << track->mCheckMessage;
    ASSERT_TRUE(LoadTrackStandIn());
    ASSERT_TRUE(DrawTrackStandIn(0));
    ASSERT_EQ(mkdir((mData.path() + "/CARS").c_str(), 0755), 0);
    ASSERT_TRUE(testsupport::WriteFile(mData.path() + "/CARS/skidmarks.fsh", democar::BuildSkidShapes()));
    GameRules* rules = GetSubsystem<GameRules>(SLOT_GAMERULES);
    ASSERT_NE(rules, nullptr);
    for (int variant : {0, 2}) {
        SCOPED_TRACE(variant);
        rules->SetSetting(kSettingTrackVariant, variant);
        skids->LevelInit();
        ASSERT_NE(skids->Mesh(), nullptr);
        ZOLT::GeoPrimState* state = skids->State();
        ASSERT_NE(state, nullptr);
        int32_t kept = -1;
        state->GetCullDirection(&kept);
        EXPECT_EQ(kept, variant == 2 ? ZOLT::PCCD_CCW : ZOLT::PCCD_CW);
        const int32_t other = kept == ZOLT::PCCD_CW ? ZOLT::PCCD_CCW : ZOLT::PCCD_CW;
        const Blocks before = AverageFrame();
        LayBrakingStrip(1);
        struct Case {
            const char* name;
            uint8_t cull;
            int32_t direction;
            bool shown;
        };
        const Case cases[] = {
            {"the shown side kept", 1, kept, true},   {"the shown side culled", 1, other, false},
            {"culling off", 0, other, true},          {"the shown side culled again", 1, other, false},
            {"the shown side kept again", 1, kept, true},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            state->SetCullEnable(c.cull);
            state->SetCullDirection(c.direction);
            const Blocks after = AverageFrame();
            float most = 0.0f;
            for (int by = 0; by < kRows; ++by)
                for (int bx = 0; bx < kCols; ++bx)
                    most = std::fmax(most, before[size_t(by)][size_t(bx)] - after[size_t(by)][size_t(bx)]);
            if (c.shown)
                EXPECT_GE(most, 3.0f) << "the mark is drawn";
            else
                EXPECT_LE(most, 0.5f) << "the mark is culled";
        }
        skids->LevelDeInit();
    }
    rules->SetSetting(kSettingTrackVariant, 0);
}

}  // namespace
