// The demo track's race frame on the gl back end, headless: the game's own
// graphics started, the camera riding the loop at its start, the view drawn
// through the frame's passes and read back from the back buffer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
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
#include "Source/Core/Options.h"
#include "Source/Core/PathSystem.h"
#include "Source/Core/SystemManager.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/World/Level/RoadMesh.h"
#include "Source/World/Render/FrameRender.h"
#include "Source/World/Render/RenderCapsTestSeam.h"
#include "Source/World/Render/Graphics.h"
#include "nixa/math.h"
#include "Source/World/Track/Track.h"
#include "Source/View/Camera/CameraDirector.h"
#include "tests/Source/TestHeap.h"
#include "cmn/zolt/RenderContext.h"
#include "cmn/zolt/Viewport.h"
#include "nixa/asyncfile.h"
#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8ext.h"
#include "tests/support/DemoTrackWorld.h"
#include "tests/Source/GlDataFolder.h"
#include "tests/support/GlTestEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/TrackStandIn.h"
#include "tools/demo/demomodel.h"
#include "tools/demo/demotrack.h"
#include "tests/support/Frame.h"

namespace {

class FrameRenderGl : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mFolder.Enter(mData.path()));
        std::string error;
        ASSERT_TRUE(demomodel::WriteDemoModel(mData.path(), &error)) << error;
        ASSERT_TRUE(WriteDemoTrack(mData.path() + "/TRACKS", &error)) << error;
        ASSERT_EQ(StartGraphics(), 0);
        track = testsupport::InstallDemoTrackWorld();
        track->LevelInit();
        // View 0 shows a camera standing at the start of the loop.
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
        testsupport::RemoveDemoTrackWorld(track);
        ShutdownGraphics();
        ResetRenderSettings();
        EXPECT_TRUE(mFolder.Leave());
    }

    // Draws the frame again through every view and reads the back buffer.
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
        Keep(pixels, *width, *height);
        return pixels;
    }

    // Every frame drawn, as a PPM named after the test and the frame's
    // number, in the folder QRZ_KEEP_FRAMES names (if any).
    void Keep(const std::vector<uint32_t>& pixels, int width, int height) {
        testsupport::KeepFrame(testsupport::TestFrameName(&mKept), pixels, width, height);
    }
    int mKept = 0;

    // The frame averaged over 8 x 6 blocks, each block's mean colour.
    static constexpr int kCols = 8, kRows = 6;
    using Blocks = std::array<std::array<uint32_t, kCols>, kRows>;
    static Blocks Average(const std::vector<uint32_t>& pixels, int width, int height) {
        Blocks out{};
        for (int by = 0; by < kRows; ++by)
            for (int bx = 0; bx < kCols; ++bx)
                out[size_t(by)][size_t(bx)] =
                    testsupport::MeanIn(pixels, width, height,
                                        {bx * width / kCols, by * height / kRows, (bx + 1) * width / kCols,
                                         (by + 1) * height / kRows})
                        .Rgb();
        return out;
    }
    // Each block within 10 of its reference in every channel (rasterisers
    // differ in edges, not in blocks).
    static void ExpectBlocks(const Blocks& got, const uint32_t (&reference)[kRows][kCols], const std::string& what) {
        // The blocks as a table, to show next to a failure.
        std::string table;
        char text[16];
        for (int by = 0; by < kRows; ++by) {
            table += "          {";
            for (int bx = 0; bx < kCols; ++bx) {
                std::snprintf(text, sizeof text, "0x%06Xu%s", unsigned(got[size_t(by)][size_t(bx)]),
                              bx + 1 < kCols ? ", " : "},\n");
                table += text;
            }
        }
        SCOPED_TRACE(what + " blocks:\n" + table);
        for (int by = 0; by < kRows; ++by)
            for (int bx = 0; bx < kCols; ++bx)
                for (int c = 0; c < 3; ++c) {
                    const uint32_t mean = got[size_t(by)][size_t(bx)];
                    const int g = int((mean >> (16 - 8 * c)) & 0xFF);
                    const int want = int((reference[by][bx] >> (16 - 8 * c)) & 0xFF);
                    EXPECT_NEAR(g, want, 10) << what << " block " << bx << "," << by << " channel " << c << std::hex
                                             << " got " << mean << " want " << reference[by][bx];
                }
    }

    testsupport::TempDir mData{"qrz_frame_gl"};
    gltestenv::DataFolder mFolder;
    Track* track = nullptr;
    HandBuiltDirector* camera = nullptr;
};

TEST_F(FrameRenderGl, TheStartOfTheLoopShowsSkyAboveAndTheTrackBelow) {
    ASSERT_FALSE(track->mCheckFailed) << track->mCheckMessage;
    ASSERT_TRUE(LoadTrackStandIn());
    ASSERT_TRUE(DrawTrackStandIn(0));  // the camera at the start of the loop
    int width = 0, height = 0;
    const std::vector<uint32_t> pixels = Frame(&width, &height);
    ASSERT_EQ(pixels.size(), size_t(width) * size_t(height));
    // The sky covers the top, the road and the grass the bottom, and they
    // meet at the horizon: the clear colour shows nowhere.
    const uint32_t clear = GetWorldViewport()->GetClearColour() & 0xFFFFFFu;
    auto at = [&](int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)] & 0xFFFFFFu; };
    const uint32_t top = at(width / 2, height / 8), bottom = at(width / 2, height * 7 / 8);
    EXPECT_NE(top, bottom);
    for (int y = 0; y < height; ++y) {
        int cleared = 0;
        for (int x = 0; x < width; ++x) cleared += at(x, y) == clear;
        EXPECT_EQ(cleared, 0) << "row " << y;
    }
    // Sky blue above, grey road below: blue leads in the sky, the road's
    // channels lie close together.
    EXPECT_GT(int(top & 0xFF), int((top >> 16) & 0xFF) + 40) << std::hex << top;
    const int r = int((bottom >> 16) & 0xFF), g = int((bottom >> 8) & 0xFF), b = int(bottom & 0xFF);
    EXPECT_LT(std::abs(r - g) + std::abs(g - b), 40) << std::hex << bottom;
}

// The walls the road mesh marks, which the cars crash into, stand along
// both edges of the road as barriers: red and white blocks over concrete,
// seen below the horizon at either side of the road ahead.
TEST_F(FrameRenderGl, TheRoadsWallsStandAlongItsEdgesAsBarriers) {
    ASSERT_FALSE(track->mCheckFailed) << track->mCheckMessage;
    ASSERT_TRUE(LoadTrackStandIn());
    ASSERT_TRUE(DrawTrackStandIn(0));
    int width = 0, height = 0;
    const std::vector<uint32_t> pixels = Frame(&width, &height);
    ASSERT_EQ(pixels.size(), size_t(width) * size_t(height));
    int red[2] = {0, 0}, white[2] = {0, 0}, redAbove = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t p = pixels[size_t(y) * size_t(width) + size_t(x)];
            const int r = int((p >> 16) & 0xFF), g = int((p >> 8) & 0xFF), b = int(p & 0xFF);
            const int half = x < width / 2 ? 0 : 1;
            if (r > 120 && g < r / 2 && b < r / 2) (y < height / 6 ? redAbove : red[half])++;
            if (r > 180 && g > 180 && b > 170 && std::abs(r - b) < 40) white[half]++;
        }
    for (int half : {0, 1}) {
        EXPECT_GT(red[half], 50) << "red blocks on the " << (half ? "right" : "left");
        EXPECT_GT(white[half], 50) << "white blocks on the " << (half ? "right" : "left");
    }
    EXPECT_EQ(redAbove, 0) << "nothing red in the sky";
}

// The frame from the start of the loop, averaged over 8 x 6 blocks, against
// the reference picture of the demo track: each block within 10 of its
// reference in every channel (rasterisers differ in edges, not in blocks;
// without the road the lower blocks show the clear colour, 22 greener).
TEST_F(FrameRenderGl, TheStartOfTheLoopMatchesItsReferencePicture) {
    ASSERT_FALSE(track->mCheckFailed) << track->mCheckMessage;
    ASSERT_TRUE(LoadTrackStandIn());
    ASSERT_TRUE(DrawTrackStandIn(0));
    int width = 0, height = 0;
    const std::vector<uint32_t> pixels = Frame(&width, &height);
    ASSERT_EQ(pixels.size(), size_t(width) * size_t(height));
    static const uint32_t kReference[kRows][kCols] = {
        {0x5D83CEu, 0x5D83CEu, 0x5D83CEu, 0x5D83CEu, 0x5D83CEu, 0x5D83CEu, 0x5D83CEu, 0x5D83CEu},
        {0x6086CFu, 0x6086CFu, 0x6186CFu, 0x6187D0u, 0x6187D0u, 0x6187D0u, 0x6287D0u, 0x6288D0u},
        {0x7B9EBDu, 0x90ABC0u, 0x889CBDu, 0x8196BBu, 0x849CC6u, 0x98AECDu, 0x8BA9C4u, 0x90AEC5u},
        {0x6F6F5Cu, 0x605A55u, 0x454446u, 0x3B3B3Fu, 0x3D3D41u, 0x424144u, 0x585252u, 0x636157u},
        {0x3F3F42u, 0x404042u, 0x3A3A3Eu, 0x3B3B3Eu, 0x454547u, 0x3B3B3Eu, 0x3B3B3Eu, 0x3C3C40u},
        {0x3B3B3Eu, 0x3A3A3Eu, 0x3B3B3Eu, 0x3B3B3Eu, 0x3C3C3Fu, 0x3B3B3Fu, 0x3B3B3Eu, 0x3A3A3Eu},
    };
    ExpectBlocks(Average(pixels, width, height), kReference, "loop start");
}

// A scripted drive: a car runs round the demo loop at 40 m/s, weaving across
// its lanes, and view 0's own director (its cameras as built for a race)
// follows it in the chase camera while the track streams round the car.
// Frames at chosen ticks against their reference pictures.
TEST_F(FrameRenderGl, AScriptedDriveSeenThroughTheChaseCameraMatchesItsReferencePictures) {
    ASSERT_FALSE(track->mCheckFailed) << track->mCheckMessage;
    NEWTON_resetbodies();
    NewtonBody* body = NEWTON_allocbody();
    ASSERT_NE(body, nullptr);
    body->Setup(1500.0f, 0.9f, 0.6f, 2.3f, kShapeBox, kBodyMaterialCar);
    body->objectFlag = 0;
    QVVehicle* car = new QVVehicle();
    body->owner = car;
    car->mBody = body;
    RoadContact::Clear(&body->roadContact);
    const LoopRoad road = DemoLoopRoad();
    constexpr float kSpeed = 40.0f;
    // The pose at a tick: along the loop (angle increasing), weaving 4 m
    // either side of the centre line, level, wheels on the road.
    auto place = [&](int tick) {
        const float t = 0.01f + kSpeed * float(tick) / 60.0f / (6.2831853f * road.radius);
        float centre[3];
        LoopRoadCentre(road, t, centre);
        const float a = t * 6.2831853f;
        const float weave = 4.0f * std::sin(float(tick) / 40.0f);
        const float c = std::cos(a), s = std::sin(a);
        VECTOR3 at{centre[0] + c * weave, 100.0f, centre[2] + s * weave};
        if (RoadMesh::GroundHeight(&body->roadContact, &at)) at.y += 0.6f;
        else at.y = centre[1] + 0.6f;
        body->position = at;
        // Rows right, up, forward: forward along the loop's direction.
        body->orientation = MATRIX3{{c, 0, s, 0, 1, 0, -s, 0, c}};
        body->inverseOrientation = MATRIX3{{c, 0, -s, 0, 1, 0, s, 0, c}};
        body->contactCounter = 0;
        car->mSpeed = kSpeed;
        car->mWheelsOnGround = 4;
    };
    place(0);
    VQCameraDirector* director = new ("VQCameraDirector", CLASS_LEVEL) VQCameraDirector(0);
    director->BuildCameras();
    director->SetTarget(car);
    ASSERT_EQ(director->GetCameraType(), CAM_LOW) << "the player's first driving camera";
    gCameraDirectors[0] = director;
    ASSERT_TRUE(LoadTrackStandIn());

    struct Shot {
        int tick;
        uint32_t reference[kRows][kCols];
    };
    // Early in the first compartment, then further round with the curve
    // opening up: the sky shows more as the road bends away.
    static const Shot kShots[] = {
        {30,
         {{0x7999D5u, 0x7597D5u, 0x82A0D9u, 0x7A9CD9u, 0x7B9DDAu, 0x80A1DAu, 0x7C9EDAu, 0x799CD9u},
          {0x666660u, 0x5B5A5Bu, 0x444346u, 0x454347u, 0x555457u, 0x65645Fu, 0x777B6Cu, 0x7E846Cu},
          {0x3B3B3Eu, 0x3B3B3Fu, 0x474749u, 0x3B3B3Fu, 0x3B3B3Fu, 0x424244u, 0x3E3E42u, 0x454547u},
          {0x3B3B3Fu, 0x3B3B3Fu, 0x3B3B3Fu, 0x3A3A3Eu, 0x3A3A3Eu, 0x3B3B3Fu, 0x3D3D41u, 0x3B3B3Fu},
          {0x3A3A3Eu, 0x3C3C40u, 0x3B3B3Fu, 0x3B3B3Eu, 0x3A3A3Eu, 0x3C3C3Fu, 0x39393Du, 0x3B3B3Fu},
          {0x3A3A3Du, 0x3D3D41u, 0x39393Cu, 0x3B3B3Fu, 0x3A3A3Eu, 0x3A3A3Du, 0x3D3D41u, 0x3B3B3Fu}}},
        {150,
         {{0x688ED3u, 0x658BD1u, 0x668CD2u, 0x678DD2u, 0x688DD3u, 0x6A8FD3u, 0x7195D7u, 0x6B91D4u},
          {0x898C83u, 0x7D7E7Du, 0x5B5E68u, 0x60626Bu, 0x666B76u, 0x75797Cu, 0x828883u, 0x818C86u},
          {0x414144u, 0x474749u, 0x3C3C40u, 0x3B3B3Fu, 0x3E3E41u, 0x48484Au, 0x3B3B3Fu, 0x3F3F42u},
          {0x414143u, 0x444446u, 0x3C3C3Fu, 0x3B3B3Fu, 0x3C3C3Fu, 0x3B3B3Fu, 0x3C3C40u, 0x3B3B3Fu},
          {0x3B3B3Eu, 0x3B3B3Eu, 0x3A3A3Eu, 0x3B3B3Fu, 0x3C3C40u, 0x3C3C3Fu, 0x3E3E42u, 0x3C3C40u},
          {0x3F3F43u, 0x3B3B3Eu, 0x3B3B3Fu, 0x3A3A3Eu, 0x39393Du, 0x3D3D40u, 0x3C3C3Fu, 0x3D3D41u}}},
        {300,
         {{0x7598D7u, 0x6D91D4u, 0x678CD2u, 0x6389D1u, 0x658BD2u, 0x6D92D5u, 0x6C91D4u, 0x6F94D6u},
          {0x818481u, 0x78797Au, 0x62646Eu, 0x5B5E68u, 0x656A75u, 0x828582u, 0x899085u, 0x7B9281u},
          {0x3C3C40u, 0x444446u, 0x3D3D41u, 0x3C3C40u, 0x3D3D40u, 0x444447u, 0x454447u, 0x675B5Bu},
          {0x525252u, 0x414144u, 0x3D3D40u, 0x3C3C40u, 0x3D3D41u, 0x444446u, 0x555556u, 0x3D3D41u},
          {0x3C3C40u, 0x3D3D41u, 0x3C3C40u, 0x3C3C40u, 0x3E3E41u, 0x3C3C40u, 0x464648u, 0x444447u},
          {0x3D3D40u, 0x3C3C3Fu, 0x3E3E41u, 0x3C3C3Fu, 0x3C3C3Fu, 0x3A3A3Eu, 0x3D3D40u, 0x3C3C40u}}},
    };
    int tick = 0;
    for (const Shot& shot : kShots) {
        for (; tick < shot.tick; ++tick) {
            place(tick + 1);
            director->Update();
            track->Tick((tick & 1) != 0);
        }
        ASSERT_TRUE(DrawTrackStandIn(tick));
        int width = 0, height = 0;
        const std::vector<uint32_t> pixels = Frame(&width, &height);
        ASSERT_EQ(pixels.size(), size_t(width) * size_t(height));
        // The camera stays behind the car, above the road, looking its way.
        const CameraView* view = director->GetCurrentView();
        const VECTOR3 d{view->eye.x - body->position.x, view->eye.y - body->position.y,
                        view->eye.z - body->position.z};
        const float behind = -(d.x * body->orientation.m[6] + d.z * body->orientation.m[8]);
        EXPECT_GT(behind, 2.0f) << "tick " << tick;
        EXPECT_LT(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), 12.0f) << "tick " << tick;
        EXPECT_GT(d.y, 0.5f) << "tick " << tick;
        ExpectBlocks(Average(pixels, width, height), shot.reference, "tick " + std::to_string(tick));
    }
    ReleaseTrackStandIn();
    gCameraDirectors[0] = camera;
    director->DestroyCameras();
    delete director;
    car->mBody = nullptr;
    delete car;
    NEWTON_resetbodies();
}

// Looking up at the sky from the loop, round the whole turn: the sky's
// gradient runs smoothly up to its lid, with no light seam along the top of
// its walls where the picture's top would run on into its bottom (the haze).
// A seam pixel is lighter than the sky a few rows above and below it alike.
TEST_F(FrameRenderGl, TheSkyRunsSmoothlyUpToItsLidWithoutASeam) {
    ASSERT_FALSE(track->mCheckFailed) << track->mCheckMessage;
    ASSERT_TRUE(LoadTrackStandIn());
    ASSERT_TRUE(DrawTrackStandIn(0));
    CameraView* view = camera->GetCurrentView();
    int seams = 0, frames = 0;
    for (int step = 0; step < 8; ++step) {
        PlaceOnDemoLoop(track, step / 8.0f, view);
        // Along the loop and up, the top of the sky's walls across the view.
        for (float lift : {0.25f, 0.4f}) {
            const VECTOR3 along{view->target.x - view->eye.x, 0.0f, view->target.z - view->eye.z};
            const float n = std::sqrt(along.x * along.x + along.z * along.z);
            view->target = VECTOR3{view->eye.x + along.x / n, view->eye.y + lift, view->eye.z + along.z / n};
            int width = 0, height = 0;
            const std::vector<uint32_t> pixels = Frame(&width, &height);
            ASSERT_EQ(pixels.size(), size_t(width) * size_t(height));
            ++frames;
            auto channel = [&](int x, int y, int shift) {
                return int((pixels[size_t(y) * size_t(width) + size_t(x)] >> shift) & 0xFF);
            };
            auto light = [&](int x, int y) { return channel(x, y, 16) + channel(x, y, 8) + channel(x, y, 0); };
            auto sky = [&](int x, int y) { return channel(x, y, 0) > channel(x, y, 16) + 60; };
            for (int y = 2; y + 2 < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const int here = light(x, y);
                    seams += sky(x, y - 2) && sky(x, y + 2) && here > light(x, y - 2) + 30 &&
                             here > light(x, y + 2) + 30;
                }
        }
    }
    EXPECT_EQ(frames, 16);
    EXPECT_EQ(seams, 0) << "light seam pixels across the sky";
}

}  // namespace
