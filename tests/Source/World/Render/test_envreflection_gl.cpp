// The environment reflection on the gl back end, headless: the demo track
// and the player's car (view 0's camera following it), the reflection
// subsystem drawing its faces through the frame's reflection pass, and the
// faces and the composite sphere map read back from their render targets, at
// the start of the loop and after a ride round it. Also the subsystem without
// graphics and its settings file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Source/Core/Game/GameRules.h"
#include "Source/Core/IniLayer.h"
#include "Source/Core/Options.h"
#include "Source/Core/SystemManager.h"
#include "Source/Game_Objects/car/CarManager.h"
#include "Source/Game_Objects/car/CarRenderModel.h"
#include "Source/Game_Objects/car/VehicleManager.h"
#include "Source/World/Render/EnvReflectionSystem.h"
#include "Source/World/Render/FrameRender.h"
#include "Source/World/Render/RenderCapsTestSeam.h"
#include "Source/World/Level/RoadMesh.h"
#include "Source/World/Render/Graphics.h"
#include "nixa/math.h"
#include "Source/World/Track/Track.h"
#include "Source/View/Camera/CameraDirector.h"
#include "tests/Source/CameraTestDirector.h"
#include "tests/Source/TestHeap.h"
#include "cmn/zolt/RenderContext.h"
#include "cmn/zolt/TAR.h"
#include "nixa/asyncfile.h"
#include "nixa/print.h"
#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8ext.h"
#include "tests/support/DemoRaceCars.h"
#include "tests/support/DemoTrackWorld.h"
#include "tests/support/Frame.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/GlTestEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/TrackStandIn.h"
#include "tools/demo/demomodel.h"
#include "tools/demo/demotrack.h"

namespace {

using Pixels = std::vector<uint32_t>;  // 128 x 128, ARGB

// A render-target texture's pixels through an image surface (render targets
// cannot be locked); empty when it cannot be read.
Pixels ReadTarget(ZOLT::TAR* tar) { return testsupport::ReadTexture(tar ? tar->GetTexture() : nullptr); }

class EnvReflectionGl : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureGameHeap();
        gltestenv::KeepGlDriverLoaded();
        ASSERT_NE(getcwd(mSavedDir, sizeof mSavedDir), nullptr);
        ASSERT_EQ(chdir(mData.path().c_str()), 0);
        ReleaseAllCachedIniFiles();
        D3D8_SetBackend(D3D8Backend::GL);
        SetRenderCapsFolder("");
        std::string error;
        ASSERT_TRUE(demomodel::WriteDemoModel(mData.path(), &error)) << error;
        ASSERT_TRUE(WriteDemoTrack(mData.path() + "/TRACKS", &error)) << error;
        ASSERT_TRUE(testsupport::WriteDemoRaceCarData(mData.path(), &error)) << error;
        mSavedScreenshots = gOptions.flags[OPT_screenshots];
        gOptions.flags[OPT_screenshots] = 1;  // a back buffer that can be read
        ASSERT_EQ(StartGraphics(), 0);
        track = testsupport::InstallDemoTrackWorld();
        track->LevelInit();
        ASSERT_FALSE(track->mCheckFailed) << track->mCheckMessage;
        race.Install();
        camera = new HandBuiltDirector(0, {CAM_LOW});
        camera->PushCamera(CAM_LOW);
        PlaceOnDemoLoop(track, 0.0f, camera->GetCurrentView());
        gCameraDirectors[0] = camera;
        GetSubsystem<GameRules>(SLOT_GAMERULES)->mPlayerCarSlot[0] = 0;
        ASSERT_TRUE(race.Place(0, 0, 9.0f, 1.2f));
        camera->followedCar = &race.shells[0];  // the player's own car
        ASSERT_TRUE(LoadTrackStandIn());
        ASSERT_TRUE(DrawTrackStandIn(0));
        reflection = new ("EnviroReflection", CLASS_CARS) EnviroReflection();
        gSystemManager->SetSlot(SLOT_ENVIROREFLECTION, reflection);
    }
    void TearDown() override {
        GetFrameNeighbours().rearViewVisible = nullptr;
        if (reflection) reflection->DeInit();
        gCameraDirectors[0] = nullptr;
        delete camera;
        camera = nullptr;
        race.Release();
        ReleaseTrackStandIn();
        testsupport::RemoveDemoTrackWorld(track);
        ShutdownGraphics();
        gOptions.flags[OPT_screenshots] = mSavedScreenshots;
        ResetRenderSettings();
        SetRenderCapsFolder(nullptr);
        ReleaseAllCachedIniFiles();
        EXPECT_EQ(chdir(mSavedDir), 0);
    }

    // The player's car on the road `ahead` metres in front of view 0's
    // camera and `right` to its right, facing along the view.
    void MoveCar(float ahead, float right) {
        VECTOR3 r, u, f;
        camera->GetCurrentView()->GetBasis(&r, &u, &f);
        const VECTOR3& eye = camera->GetCurrentView()->eye;
        VECTOR3 point{eye.x + f.x * ahead + r.x * right, eye.y + 50.0f, eye.z + f.z * ahead + r.z * right};
        NewtonBody& body = race.bodies[0];
        RoadContact::Clear(&body.roadContact);
        ASSERT_TRUE(RoadMesh::GroundHeight(&body.roadContact, &point));
        body.position = point;
        // The body's centre is the middle of the car's box.
        body.position.y += QVVehicle::BodyHalfExtents(race.shells[0].mVehicle).y;
        const float length = std::sqrt(f.x * f.x + f.z * f.z);
        const float zx = f.x / length, zz = f.z / length;
        body.orientation = MATRIX3{{zz, 0, -zx, 0, 1, 0, zx, 0, zz}};
    }

    // Camera and car ride round the loop to that turn, in steps the track's
    // streaming follows, drawing a frame at each.
    void Ride(float turn) {
        const int steps = int(turn * 60.0f);
        for (int i = 1; i <= steps; ++i) {
            PlaceOnDemoLoop(track, turn * float(i) / float(steps), camera->GetCurrentView());
            MoveCar(9.0f, 1.2f);
            camera->Update();
            Frame();
            track->Tick(true);
            track->Tick(true);
        }
    }

    // One frame through every view (the reflection pass among them).
    void Frame() {
        RenderContext* context = GetGraphicsContext();
        context->BeginFrame();
        ClearRaceFrame();
        RenderAllViews();
        context->EndFrame();
    }

    testsupport::TempDir mData{"qrz_envreflection_gl"};
    char mSavedDir[PATH_MAX] = {};
    int mSavedScreenshots = 0;
    Track* track = nullptr;
    testsupport::DemoRaceCars race;
    HandBuiltDirector* camera = nullptr;
    EnviroReflection* reflection = nullptr;
};

TEST_F(EnvReflectionGl, InitMakesSixFacesAndACompositeAndHooksTheFramePass) {
    race.vehicles->mEnvMapMode = 2;
    reflection->Init();
    ASSERT_TRUE(reflection->IsEnabled());
    EXPECT_EQ(reflection->mRearView, 1) << "the dynamic map is on";
    for (int face = 0; face < EnvReflection::kFaceCount; ++face) {
        ZOLT::TAR* tar = reflection->GetTargetTexture(face);
        ASSERT_NE(tar, nullptr) << face;
        EXPECT_EQ(tar->GetSharedData()->width, EnviroReflection::kSize);
        EXPECT_EQ(tar->GetSharedData()->height, EnviroReflection::kSize);
    }
    for (int face : {-1, 6, 1000}) EXPECT_EQ(reflection->GetTargetTexture(face), nullptr) << face;
    ASSERT_NE(reflection->GetCompositeTexture(), nullptr);
    EXPECT_NE(GetFrameNeighbours().renderReflection, nullptr);
    // The car paint takes the composite as its environment map.
    EXPECT_EQ(CarDrawWorld::FromWorld().reflectionTexture, reflection->GetCompositeTexture());

    reflection->DeInit();
    EXPECT_FALSE(reflection->IsEnabled());
    EXPECT_EQ(reflection->GetTargetTexture(2), nullptr);
    EXPECT_EQ(reflection->GetCompositeTexture(), nullptr);
    EXPECT_EQ(GetFrameNeighbours().renderReflection, nullptr);
    EXPECT_EQ(CarDrawWorld::FromWorld().reflectionTexture, nullptr);
}

// Frame 0 draws the rear face, frame 1 the four side faces. With the static
// map (mode 1) the pass runs only while the rear view is shown, and then
// draws only the rear face, every second frame.
TEST_F(EnvReflectionGl, FacesAreDrawnOnTheirFrames) {
    struct Case {
        int32_t mode;
        bool rearView;
        int frames;
        int32_t passes;  // reflection passes run
        int32_t counts[EnvReflection::kFaceCount];
    };
    const Case cases[] = {
        {2, false, 1, 1, {0, 0, 1, 0, 0, 0}},
        {2, false, 2, 2, {1, 1, 1, 1, 0, 1}},
        {2, true, 5, 5, {2, 2, 3, 2, 0, 2}},
        {1, true, 5, 5, {0, 0, 3, 0, 0, 0}},
        {1, false, 5, 0, {0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + (c.rearView ? ", rear view" : "") + ", frames " +
                     std::to_string(c.frames));
        race.vehicles->mEnvMapMode = c.mode;
        GetFrameNeighbours().rearViewVisible = c.rearView ? +[] { return true; } : nullptr;
        reflection->Init();
        ASSERT_TRUE(reflection->IsEnabled());
        for (int i = 0; i < c.frames; ++i) Frame();
        EXPECT_EQ(reflection->GetFrameCounter(), c.passes);
        for (int face = 0; face < EnvReflection::kFaceCount; ++face)
            EXPECT_EQ(reflection->GetFaceRenderCount(face), c.counts[face]) << "face " << face;
        reflection->DeInit();
    }
    GetFrameNeighbours().rearViewVisible = nullptr;
}

// The rear face shows the track (not just its clear colour); the composite
// holds the five faces inside the sphere map's disc, black outside it.
TEST_F(EnvReflectionGl, TheRenderedMapIsNotEmpty) {
    race.vehicles->mEnvMapMode = 2;
    reflection->Init();
    ASSERT_TRUE(reflection->IsEnabled());
    Frame();
    Frame();
    const Pixels rear = ReadTarget(reflection->GetTargetTexture(EnvReflection::kRearFace));
    ASSERT_EQ(rear.size(), size_t(EnviroReflection::kSize * EnviroReflection::kSize));
    const uint32_t rearClear = EnviroReflection::kFaceClearColours[EnvReflection::kRearFace] & 0xFFFFFFu;
    int drawn = 0;
    for (uint32_t p : rear) drawn += (p & 0xFFFFFFu) != rearClear ? 1 : 0;
    EXPECT_GT(drawn, int(rear.size()) / 4) << "the track covers much of the rear face";

    const Pixels first = ReadTarget(reflection->GetCompositeTexture());
    ASSERT_EQ(first.size(), rear.size());
    const int n = EnviroReflection::kSize;
    int inside = 0, insideLit = 0, outsideLit = 0, outside = 0;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const float dx = float(x) + 0.5f - n / 2.0f, dy = float(y) + 0.5f - n / 2.0f;
            const float r = std::sqrt(dx * dx + dy * dy);
            const bool lit = (first[size_t(y * n + x)] & 0xFFFFFFu) != 0;
            if (r < 40.0f) ++inside, insideLit += lit ? 1 : 0;
            if (r > 72.0f) ++outside, outsideLit += lit ? 1 : 0;
        }
    EXPECT_EQ(insideLit, inside) << "the front faces fill the centre of the map";
    EXPECT_EQ(outsideLit, 0) << "the back face is never composed: the corners stay black";
    // Not one flat colour: the faces show different parts of the world.
    int distinct = 0;
    for (size_t i = 1; i < first.size(); ++i) distinct += first[i] != first[i - 1] ? 1 : 0;
    EXPECT_GT(distinct, n);
}

// Mean colour of a picture (r, g, b), and the share of its pixels that pass.
struct Mean {
    int r, g, b;
};
Mean MeanOf(const Pixels& p) {
    long sum[3] = {0, 0, 0};
    for (uint32_t c : p)
        for (int k = 0; k < 3; ++k) sum[k] += long((c >> (16 - 8 * k)) & 0xFF);
    const long n = p.empty() ? 1 : long(p.size());
    return {int(sum[0] / n), int(sum[1] / n), int(sum[2] / n)};
}
template <typename Test>
float Share(const Pixels& p, Test test) {
    int n = 0;
    for (uint32_t c : p) n += test(int((c >> 16) & 0xFF), int((c >> 8) & 0xFF), int(c & 0xFF)) ? 1 : 0;
    return p.empty() ? 0.0f : float(n) / float(p.size());
}
bool SkyBlue(int r, int g, int b) { return b > r + 30 && b > g + 10 && r > 80; }
bool RoadGrey(int r, int g, int b) { return r < 110 && std::abs(r - g) < 12 && std::abs(b - r) < 16; }
bool RedPaint(int r, int g, int b) { return r > 90 && r > 2 * g && r > 2 * b; }

// The faces round the player's car seen from halfway up it: the sky above,
// the road below, and looking back the world without the player's own car
// (the camera follows it; the second car is not on the road).
void ExpectFacesShowTheWorld(EnviroReflection* reflection, const char* where) {
    SCOPED_TRACE(where);
    const Pixels up = ReadTarget(reflection->GetTargetTexture(0));
    const Pixels down = ReadTarget(reflection->GetTargetTexture(5));
    const Pixels rear = ReadTarget(reflection->GetTargetTexture(EnvReflection::kRearFace));
    ASSERT_EQ(up.size(), size_t(EnviroReflection::kSize * EnviroReflection::kSize));
    ASSERT_EQ(down.size(), up.size());
    ASSERT_EQ(rear.size(), up.size());
    EXPECT_GT(Share(up, SkyBlue), 0.95f) << "the up face shows the sky";
    EXPECT_GT(Share(down, RoadGrey), 0.95f) << "the down face shows the road";
    EXPECT_GT(Share(rear, SkyBlue), 0.2f) << "the rear face shows sky above";
    EXPECT_GT(Share(rear, RoadGrey), 0.2f) << "and the road below";
    EXPECT_LT(Share(rear, RedPaint), 0.01f) << "never the player's own car round the eye";
}

// Writes a 128 x 128 target as a PPM into the folder QRZ_KEEP_FRAMES names, if any.
void Keep(const Pixels& p, const std::string& name) {
    testsupport::KeepFrame("EnvReflectionGl_" + name, p, EnviroReflection::kSize, int(p.size()) / EnviroReflection::kSize);
}

// The composite at the start of the loop, averaged over 8 x 8 blocks of 16
// pixels, against its reference picture: each block within 10 of its
// reference in every channel. Sky over the upper half of the disc, the
// barriers along the horizon, road below; black corners (the back face is
// never composed). The world fills every face it shows: no face and no
// part of the map keeps a face's clear colour (the demo sky reaches down
// past the horizon).
TEST_F(EnvReflectionGl, TheFacesShowTheWorldAndTheMapMatchesItsReferencePicture) {
    race.vehicles->mEnvMapMode = 2;
    reflection->Init();
    ASSERT_TRUE(reflection->IsEnabled());
    Frame();
    Frame();
    ExpectFacesShowTheWorld(reflection, "start of the loop");
    const Pixels map = ReadTarget(reflection->GetCompositeTexture());
    ASSERT_EQ(map.size(), size_t(EnviroReflection::kSize * EnviroReflection::kSize));
    Keep(map, "map");
    auto near = [](uint32_t a, uint32_t b) {
        for (int shift : {16, 8, 0})
            if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 8) return false;
        return true;
    };
    for (int face : {0, 1, 2, 3, 5}) {
        const Pixels seen = ReadTarget(reflection->GetTargetTexture(face));
        Keep(seen, "face" + std::to_string(face));
        ASSERT_EQ(seen.size(), map.size()) << face;
        const uint32_t clear = EnviroReflection::kFaceClearColours[face];
        int cleared = 0, inMap = 0;
        for (uint32_t c : seen) cleared += near(c, clear) ? 1 : 0;
        for (uint32_t c : map) inMap += near(c, clear) ? 1 : 0;
        EXPECT_EQ(cleared, 0) << "face " << face << " keeps its clear colour";
        EXPECT_EQ(inMap, 0) << "the map shows face " << face << "'s clear colour";
    }
    constexpr int kBlocks = 8, kBlock = EnviroReflection::kSize / kBlocks;
    static const uint32_t kReference[kBlocks][kBlocks] = {
        {0x000000u, 0x090D14u, 0x3C5485u, 0x597EC6u, 0x5A7FC8u, 0x3F598Cu, 0x0B1019u, 0x000000u},
        {0x090D14u, 0x4F70B1u, 0x5D83CEu, 0x5D83CEu, 0x5D83CEu, 0x5D83CEu, 0x5274B7u, 0x0C111Bu},
        {0x3D5585u, 0x5D83CEu, 0x5D83CEu, 0x5D83CEu, 0x5D83CEu, 0x5D83CEu, 0x5D83CEu, 0x425D92u},
        {0x7480A3u, 0x6086CFu, 0x5D83CEu, 0x5D83CEu, 0x5D83CEu, 0x5D83CEu, 0x5F85CFu, 0x7585ADu},
        {0x434143u, 0x64656Fu, 0x657492u, 0x637597u, 0x637598u, 0x647290u, 0x656672u, 0x454345u},
        {0x28282Au, 0x3B3B3Eu, 0x3A3A3Eu, 0x3B3B3Fu, 0x3B3B3Fu, 0x3D3D40u, 0x3A3A3Eu, 0x2B2B2Eu},
        {0x070707u, 0x333337u, 0x39393Du, 0x3B3B3Fu, 0x3A3A3Eu, 0x3A3A3Eu, 0x36363Au, 0x090909u},
        {0x000000u, 0x080809u, 0x2A2A2Cu, 0x3A3A3Eu, 0x3C3C3Fu, 0x2D2D30u, 0x090909u, 0x000000u},
    };
    Mean means[kBlocks][kBlocks];
    std::string got;
    char text[16];
    for (int by = 0; by < kBlocks; ++by) {
        got += "        {";
        for (int bx = 0; bx < kBlocks; ++bx) {
            Pixels block;
            for (int y = by * kBlock; y < (by + 1) * kBlock; ++y)
                for (int x = bx * kBlock; x < (bx + 1) * kBlock; ++x)
                    block.push_back(map[size_t(y * EnviroReflection::kSize + x)]);
            const Mean m = means[by][bx] = MeanOf(block);
            std::snprintf(text, sizeof text, "0x%02X%02X%02Xu%s", unsigned(m.r), unsigned(m.g), unsigned(m.b),
                          bx + 1 < kBlocks ? ", " : "},\n");
            got += text;
        }
    }
    for (int by = 0; by < kBlocks; ++by)
        for (int bx = 0; bx < kBlocks; ++bx) {
            const int channels[3] = {means[by][bx].r, means[by][bx].g, means[by][bx].b};
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(channels[c], int((kReference[by][bx] >> (16 - 8 * c)) & 0xFF), 10)
                    << "block " << bx << "," << by << " channel " << c << "\n" << got;
        }
}

// Riding 0.3 of the way round the loop with the car the map changes: the
// faces are drawn from the car's new place and still show sky above and road
// below.
TEST_F(EnvReflectionGl, TheMapFollowsTheCarRoundTheLoop) {
    race.vehicles->mEnvMapMode = 2;
    reflection->Init();
    ASSERT_TRUE(reflection->IsEnabled());
    Frame();
    Frame();
    const Pixels first = ReadTarget(reflection->GetCompositeTexture());
    const VECTOR3 start = race.bodies[0].position;
    Ride(0.3f);
    const VECTOR3 there = race.bodies[0].position;
    ASSERT_GT(std::hypot(there.x - start.x, there.z - start.z), 100.0f) << "the car is elsewhere on the loop";
    EXPECT_NE(track->GetCurrentCompartment(0), 0) << "the track's streaming followed";
    Frame();
    Frame();
    ExpectFacesShowTheWorld(reflection, "0.3 round the loop");
    const Pixels second = ReadTarget(reflection->GetCompositeTexture());
    ASSERT_EQ(second.size(), first.size());
    long difference = 0;
    for (size_t i = 0; i < first.size(); ++i)
        for (int shift : {16, 8, 0})
            difference += std::abs(int((first[i] >> shift) & 0xFF) - int((second[i] >> shift) & 0xFF));
    EXPECT_GT(difference, long(first.size()) * 3) << "the map shows the new place";
}

// The frame's reflection pass looks from the player's car's centre (the
// body's position, halfway up the car), however the car is tilted.
TEST_F(EnvReflectionGl, TheFacesAreSeenFromThePlayersCarsCentre) {
    race.vehicles->mEnvMapMode = 2;
    reflection->Init();
    ASSERT_TRUE(reflection->IsEnabled());
    const FrameNeighbours& frame = GetFrameNeighbours();
    ASSERT_NE(frame.carPosition, nullptr);
    for (float tilt : {0.0f, 30.0f}) {
        SCOPED_TRACE(tilt);
        NewtonBody& body = race.bodies[0];
        const float a = tilt * 3.14159265f / 180.0f;
        body.orientation = MATRIX3{{std::cos(a), std::sin(a), 0, -std::sin(a), std::cos(a), 0, 0, 0, 1}};
        body.position = VECTOR3{10.0f + tilt, 2.0f, -3.0f};
        VECTOR3 eye;
        ASSERT_TRUE(frame.carPosition(0, &eye));
        EXPECT_EQ(eye.x, body.position.x);
        EXPECT_EQ(eye.y, body.position.y);
        EXPECT_EQ(eye.z, body.position.z);
    }
    VECTOR3 unused;
    EXPECT_FALSE(frame.carPosition(5, &unused)) << "no car in that slot";
}

// The debug view puts each face and the composite where it says, only while
// both of its switches are on; the composite quad covers the whole screen.
// Each picture is compared by its mean over a middle part (the same part of
// the texture), which neither scaling nor a flip changes.
TEST_F(EnvReflectionGl, TheDebugViewAndTheCompositeQuadShowTheTargets) {
    race.vehicles->mEnvMapMode = 2;
    reflection->Init();
    ASSERT_TRUE(reflection->IsEnabled());
    Frame();
    Frame();
    RenderContext* context = GetGraphicsContext();
    float w = 0.0f, h = 0.0f;
    context->GetResolution(&w, &h);
    const int width = int(w), height = int(h);
    int kept = 0;
    // The screen after one frame that only clears and then draws.
    const auto screenAfter = [&](auto draw) {
        context->BeginFrame();
        ClearRaceFrame();
        draw();
        std::vector<uint32_t> pixels = testsupport::ReadBackBuffer(context, width, height);
        context->EndFrame();
        testsupport::KeepFrame(testsupport::TestFrameName(&kept), pixels, width, height);
        return pixels;
    };
    const std::vector<uint32_t> cleared = screenAfter([] {});
    ASSERT_EQ(cleared.size(), size_t(width) * size_t(height));

    struct Switches {
        bool reflection, targets;
    };
    for (const Switches& sw : {Switches{false, false}, Switches{true, false}, Switches{false, true}}) {
        gDebugReflection = sw.reflection;
        gDebugReflectionTargets = sw.targets;
        EXPECT_EQ(screenAfter([&] { reflection->DebugDraw(); }), cleared)
            << "switches " << sw.reflection << ", " << sw.targets << ": nothing drawn";
    }

    const auto near = [](const testsupport::Mean& got, const testsupport::Mean& want) {
        return std::fabs(got.r - want.r) < 8.0 && std::fabs(got.g - want.g) < 8.0 && std::fabs(got.b - want.b) < 8.0;
    };
    const int n = EnviroReflection::kSize;
    gDebugReflection = gDebugReflectionTargets = true;
    const std::vector<uint32_t> debug = screenAfter([&] { reflection->DebugDraw(); });
    gDebugReflection = gDebugReflectionTargets = false;
    // Where each face's quad starts, and a part of it that the composite does
    // not cover (x0, y0, x1, y1 within the 64 x 64 quad; the same part of the
    // texture is twice that), compared block by block of 8 x 8 pixels. Face 4
    // is never drawn with the dynamic map: its texture holds nothing to compare.
    struct Shown {
        int face, x, y;
        testsupport::Region part;
    } shownFaces[] = {
        {0, 84, 20, {8, 8, 56, 56}}, {1, 20, 84, {8, 8, 56, 56}}, {2, 84, 84, {8, 8, 56, 56}},
        {3, 148, 84, {8, 0, 56, 32}}, {5, 84, 148, {8, 8, 56, 56}},
    };
    std::vector<Pixels> textures;
    for (int face = 0; face < EnvReflection::kFaceCount; ++face)
        textures.push_back(ReadTarget(reflection->GetTargetTexture(face)));
    using Blocks = std::vector<testsupport::Mean>;
    const auto screenBlocks = [&](const Shown& f) {
        Blocks b;
        for (int y = f.part.y0; y < f.part.y1; y += 8)
            for (int x = f.part.x0; x < f.part.x1; x += 8)
                b.push_back(testsupport::MeanIn(debug, width, height, {f.x + x, f.y + y, f.x + x + 8, f.y + y + 8}));
        return b;
    };
    const auto textureBlocks = [&](int face, const testsupport::Region& part) {
        Blocks b;
        for (int y = part.y0; y < part.y1; y += 8)
            for (int x = part.x0; x < part.x1; x += 8)
                b.push_back(testsupport::MeanIn(textures[size_t(face)], n, n, {2 * x, 2 * y, 2 * x + 16, 2 * y + 16}));
        return b;
    };
    // The largest difference of one channel of one block.
    const auto apart = [](const Blocks& a, const Blocks& b) {
        double most = 0.0;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
            most = std::max({most, std::fabs(a[i].r - b[i].r), std::fabs(a[i].g - b[i].g), std::fabs(a[i].b - b[i].b)});
        return most;
    };
    for (const Shown& f : shownFaces) {
        SCOPED_TRACE("face " + std::to_string(f.face));
        const Blocks shown = screenBlocks(f), want = textureBlocks(f.face, f.part);
        EXPECT_LT(apart(shown, want), 20.0);
        // Another face's picture there would show: where the faces differ, it differs from them.
        for (const Shown& other : shownFaces) {
            const Blocks theirs = textureBlocks(other.face, f.part);
            if (other.face != f.face && apart(theirs, want) > 60.0)
                EXPECT_GT(apart(shown, theirs), 20.0) << other.face;
        }
    }
    const Pixels composite = ReadTarget(reflection->GetCompositeTexture());
    const testsupport::Mean map = testsupport::MeanIn(composite, n, n, {n / 4, n / 4, n - n / 4, n - n / 4});
    const testsupport::Mean shownMap = testsupport::MeanIn(debug, width, height, {244, 184, 372, 312});
    EXPECT_TRUE(near(shownMap, map)) << testsupport::Hex(shownMap.Rgb()) << " / " << testsupport::Hex(map.Rgb());
    // Outside the quads the screen is as cleared.
    EXPECT_EQ(testsupport::PixelAt(debug, width, height, 10, 10), testsupport::PixelAt(cleared, width, height, 10, 10));
    EXPECT_EQ(testsupport::PixelAt(debug, width, height, width - 10, height - 10),
              testsupport::PixelAt(cleared, width, height, width - 10, height - 10));

    // The composite over the whole screen: its middle is the map's middle.
    const std::vector<uint32_t> full = screenAfter([&] { reflection->DrawComposite(); });
    const testsupport::Mean fullMiddle =
        testsupport::MeanIn(full, width, height, {width / 4, height / 4, width - width / 4, height - height / 4});
    EXPECT_TRUE(near(fullMiddle, map)) << testsupport::Hex(fullMiddle.Rgb()) << " / " << testsupport::Hex(map.Rgb());
    // Its corners are the map's black corners, not the cleared screen.
    for (const auto& corner : {std::pair<int, int>{2, 2}, {width - 3, 2}, {2, height - 3}, {width - 3, height - 3}})
        EXPECT_EQ(testsupport::PixelAt(full, width, height, corner.first, corner.second), 0u);
    ASSERT_NE(testsupport::PixelAt(cleared, width, height, 2, 2), 0u) << "the cleared screen is not black";

    // Disabled, neither draws.
    reflection->DeInit();
    gDebugReflection = gDebugReflectionTargets = true;
    EXPECT_EQ(screenAfter([&] {
                  reflection->DebugDraw();
                  reflection->DrawComposite();
              }),
              cleared);
    gDebugReflection = gDebugReflectionTargets = false;
}

// Without graphics the subsystem stays off, makes no targets, answers null
// and draws nothing.
TEST(EnvReflection, WithoutGraphicsItStaysOffAndDrawsNothing) {
    EnsureGameHeap();
    ASSERT_EQ(GetGraphicsContext(), nullptr);
    EnviroReflection* reflection = new ("EnviroReflection", CLASS_CARS) EnviroReflection();
    reflection->Init();
    EXPECT_FALSE(reflection->IsEnabled());
    for (int face = 0; face < EnvReflection::kFaceCount; ++face) EXPECT_EQ(reflection->GetTargetTexture(face), nullptr);
    EXPECT_EQ(reflection->GetCompositeTexture(), nullptr);
    EXPECT_EQ(GetFrameNeighbours().renderReflection, nullptr);
    const VECTOR3 position{1.0f, 2.0f, 3.0f};
    reflection->Render(nullptr, &position);
    reflection->ComposeEnvironmentMap();
    EXPECT_EQ(reflection->GetFrameCounter(), 0);
    delete reflection;
}

// "reflection.ini": the tint per channel, held to 0..255; a missing file or
// key keeps full brightness (the file is optional: nothing is said). A value
// out of range or not a number is said once, on the alert channel, naming the
// file and the value used.
TEST(EnvReflection, TheSettingsFileGivesTheTintHeldToItsRange) {
    EnsureGameHeap();
    testsupport::TempDir dir{"qrz_envreflection_ini"};
    struct Case {
        const char* text;  // null: no file
        int32_t red, green, blue;
        const char* said;  // null: nothing said
    };
    const Case cases[] = {
        {nullptr, 255, 255, 255, nullptr},
        {"[brightness]\nred=10\ngreen=20\nblue=30\n", 10, 20, 30, nullptr},
        {"[brightness]\nred=300\ngreen=-5\n", 255, 0, 255, "[brightness] red = 300 is outside 0..255; 255 is used"},
        {"[brightness]\nred=20\nblue=dim\n", 20, 255, 255, "[brightness] blue is not a number; 255 is used"},
        {"[other]\nred=1\n", 255, 255, 255, nullptr},
    };
    int k = 0;
    for (const Case& c : cases) {
        const std::string path = dir.path() + "/reflection" + std::to_string(k++) + ".ini";
        if (c.text) std::ofstream(path) << c.text;
        PRINT_forgetdatafaults();
        testsupport::DeviceCapture alert(PRINTDEV_CONSOLE, PRINTCH_ALERT);
        testsupport::DeviceCapture general(PRINTDEV_DEBUGGER, PRINTCH_GENERAL);
        for (int race = 0; race < 2; ++race) {
            EnviroReflection* reflection = new ("EnviroReflection", CLASS_CARS) EnviroReflection();
            reflection->ReadSettings(path.c_str());
            EXPECT_EQ(reflection->mRed, c.red) << path;
            EXPECT_EQ(reflection->mGreen, c.green) << path;
            EXPECT_EQ(reflection->mBlue, c.blue) << path;
            delete reflection;
        }
        EXPECT_TRUE(general.empty()) << general.front();
        if (!c.said) {
            EXPECT_TRUE(alert.empty()) << alert.takeText();
            continue;
        }
        ASSERT_EQ(alert.size(), 1u) << alert.takeText();
        EXPECT_TRUE(alert.contains({path, c.said})) << alert[0];
    }
    PRINT_forgetdatafaults();
    ReleaseAllCachedIniFiles();
}

}  // namespace
