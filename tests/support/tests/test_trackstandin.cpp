// The track's stand-in on the null back end: it links the demo's render
// methods and model from the current folder as mkdemo writes them and draws
// the model once per race frame; without the files it draws nothing and the
// race runs on; Esc and the window's close box end the frame loop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "tests/Source/CameraTestDirector.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/PathSystem.h"
#include "Source/Core/SystemManager.h"
#include "Source/World/Render/RenderCapsTestSeam.h"
#include "Source/World/Render/Graphics.h"
#include "Source/World/Render/RenderCaps.h"
#include "Source/World/Track/Track.h"
#include "Source/View/Camera/CameraDirector.h"
#include "tests/Source/TestHeap.h"
#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8ext.h"
#include "platform/window.h"
#include "tests/support/DemoTrackWorld.h"
#include "tests/support/TempDir.h"
#include "tests/support/TrackStandIn.h"
#include "nixa/asyncfile.h"
#include "tools/demo/demomodel.h"
#include "tools/demo/demotrack.h"

namespace {

class TrackStandInTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureGameHeap();
        ASSERT_NE(getcwd(mSavedDir, sizeof mSavedDir), nullptr);
        ASSERT_EQ(chdir(mData.path().c_str()), 0);
        D3D8_SetBackend(D3D8Backend::Null);
        D3D8_ResetNullConfig();
        ASSERT_EQ(StartGraphics(), 0);
        // Nothing left over in the queue from an earlier test.
        MSG msg;
        while (PeekMessageA(&msg, 0, 0, 0, PM_REMOVE)) {
        }
    }
    void TearDown() override {
        ReleaseTrackStandIn();
        ShutdownGraphics();
        ResetRenderSettings();  // the modes the start chose are not the next test's
        D3D8_ResetNullConfig();
        D3D8_SetBackend(D3D8Backend::GL);
        EXPECT_EQ(chdir(mSavedDir), 0);
    }
    void WriteData() {
        std::string error;
        ASSERT_TRUE(demomodel::WriteDemoModel(mData.path(), &error)) << error;
    }
    static std::vector<uint32_t> DrawnTriangles() {
        std::vector<uint32_t> counts;
        for (const D3D8Call& call : D3D8_CallLog().Filter("DrawPrimitive")) counts.push_back(call.args[2]);
        return counts;
    }

    testsupport::TempDir mData{"qrz_standin"};
    char mSavedDir[PATH_MAX] = {};
};

TEST_F(TrackStandInTest, DrawsTheDemoModelEachFrame) {
    WriteData();
    ASSERT_TRUE(LoadTrackStandIn());
    for (int frame : {0, 1, 90}) {
        D3D8_CallLog().Clear();
        EXPECT_TRUE(DrawTrackStandIn(frame));
        // The body's four sides, then the roof; then the frame is shown.
        EXPECT_EQ(DrawnTriangles(), (std::vector<uint32_t>{8, 2})) << frame;
        EXPECT_FALSE(D3D8_CallLog().Filter("Present").empty()) << frame;
    }
    ReleaseTrackStandIn();
    D3D8_CallLog().Clear();
    EXPECT_TRUE(DrawTrackStandIn(2));
    EXPECT_TRUE(DrawnTriangles().empty()) << "released: nothing drawn";
}

TEST_F(TrackStandInTest, WithoutTheFilesNothingIsDrawnAndTheRaceRunsOn) {
    EXPECT_FALSE(LoadTrackStandIn());
    D3D8_CallLog().Clear();
    EXPECT_TRUE(DrawTrackStandIn(0));
    EXPECT_TRUE(DrawnTriangles().empty());
    // The model without the render methods it links to is refused too.
    WriteData();
    ASSERT_EQ(unlink(demomodel::kRenderMethodsPath), 0);
    EXPECT_FALSE(LoadTrackStandIn());
}

TEST_F(TrackStandInTest, EscapeOrTheCloseBoxEndsTheFrameLoop) {
    WriteData();
    ASSERT_TRUE(LoadTrackStandIn());
    struct Case {
        uint32_t message;
        WPARAM key;
        bool goesOn;
    };
    const Case cases[] = {{WM_KEYDOWN, VK_SPACE, true}, {WM_KEYDOWN, VK_ESCAPE, false}, {WM_CLOSE, 0, false}};
    for (const Case& k : cases) {
        ASSERT_TRUE(PostMessageA(0, k.message, k.key, 0));
        EXPECT_EQ(DrawTrackStandIn(0), k.goesOn) << k.message << " " << k.key;
    }
}

TEST_F(TrackStandInTest, WithTheTracksModelsLinkedItDrawsTheCompartmentsAndLeadsTheStreaming) {
    WriteData();
    std::string error;
    ASSERT_TRUE(WriteDemoTrack(mData.path() + "/TRACKS", &error)) << error;
    // Started again with the render methods there: the shared module links them.
    ShutdownGraphics();
    ASSERT_EQ(StartGraphics(), 0);
    // One player: one view, drawn through the frame's passes.
    Track* track = testsupport::InstallDemoTrackWorld();
    track->LevelInit();
    EXPECT_FALSE(track->mCheckFailed) << track->mCheckMessage;
    for (int k = 0; k < kDemoCompartments; ++k) EXPECT_NE(track->Record(k, 0).model, nullptr) << k;
    // View 0's camera rides the loop; without a car its focus is the point
    // it looks at.
    HandBuiltDirector* camera = new HandBuiltDirector(0, {CAM_LOW});
    camera->PushCamera(CAM_LOW);
    gCameraDirectors[0] = camera;
    auto ride = [&](int frame) {
        PlaceOnDemoLoop(track, float(frame % 2400) / 2400.0f, camera->GetCurrentView());
        camera->Update();
    };
    ride(0);
    ASSERT_TRUE(LoadTrackStandIn());
    // The first frame draws every compartment in sight (16 rows of 4 quads
    // each, and a quad of barrier along each edge of every row), later ones
    // only the ring's three; sky (a lid and four sides) and ground come last.
    for (int frame : {0, 1}) {
        SCOPED_TRACE(frame);
        D3D8_CallLog().Clear();
        EXPECT_TRUE(DrawTrackStandIn(frame));
        const std::vector<uint32_t> drawn = DrawnTriangles();
        ASSERT_GE(drawn.size(), 3u);
        EXPECT_EQ(drawn[drawn.size() - 2], 10u);
        EXPECT_EQ(drawn[drawn.size() - 1], 2u);
        const auto compartments = std::count(drawn.begin(), drawn.end(), 128u);
        EXPECT_EQ(std::count(drawn.begin(), drawn.end(), 64u), compartments) << "each with its barriers";
        EXPECT_EQ(2 * compartments, int(drawn.size()) - 2);
        EXPECT_GE(compartments, frame == 0 ? 3 : 2);
        EXPECT_LE(compartments, frame == 0 ? kDemoCompartments : 3);
    }
    // The frame begins with one clear of colour and depth, before anything
    // is drawn, whether or not the views clear a stencil of their own.
    for (int stencilBits : {0, 8}) {
        SCOPED_TRACE(stencilBits);
        RenderCapabilities::Block(false).stencilBits = stencilBits;
        D3D8_CallLog().Clear();
        EXPECT_TRUE(DrawTrackStandIn(2));
        std::vector<std::string> order;
        for (const D3D8Call& call : D3D8_CallLog().Calls())
            if (std::strcmp(call.name, "Clear") == 0 || std::strcmp(call.name, "DrawPrimitive") == 0) order.push_back(call.name);
        ASSERT_GE(order.size(), 2u);
        EXPECT_EQ(order[0], "Clear");
        const std::vector<D3D8Call> clears = D3D8_CallLog().Filter("Clear");
        EXPECT_EQ(clears.front().args[1], uint32_t(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER));
    }
    RenderCapabilities::Block(false).stencilBits = 0;
    // A quarter of the way round the camera is in compartment 1 or 2: the
    // ring has followed it.
    for (int frame = 0; frame <= 600; frame += 50) {
        ride(frame);
        EXPECT_TRUE(DrawTrackStandIn(frame));
        track->Tick(true);
        track->Tick(true);
    }
    EXPECT_GE(track->GetCurrentCompartment(0), 1);
    EXPECT_LE(track->GetCurrentCompartment(0), 2);
    ReleaseTrackStandIn();
    gCameraDirectors[0] = nullptr;
    delete camera;
    testsupport::RemoveDemoTrackWorld(track);
}

}  // namespace
