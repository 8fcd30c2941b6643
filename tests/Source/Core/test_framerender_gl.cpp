// The demo track's race frame on the gl back end, headless: the game's own
// graphics started, the camera riding the loop at its start, the view drawn
// through the frame's passes and read back from the back buffer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CameraTestDirector.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Options.h"
#include "Source/Core/PathSystem.h"
#include "Source/Core/SystemManager.h"
#include "Source/World/FrameRender.h"
#include "Source/World/RenderCapsTestSeam.h"
#include "Source/World/World.h"
#include "TestHeap.h"
#include "cmn/zolt/RenderContext.h"
#include "cmn/zolt/Viewport.h"
#include "nixa/asyncfile.h"
#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8ext.h"
#include "tests/support/DemoTrackWorld.h"
#include "tests/support/GlTestEnv.h"
#include "tests/support/TempDir.h"
#include "tools/writers/demomodel.h"
#include "tools/writers/demotrack.h"

namespace {

class FrameRenderGl : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureGameHeap();
        gltestenv::KeepGlDriverLoaded();
        ASSERT_NE(getcwd(mSavedDir, sizeof mSavedDir), nullptr);
        ASSERT_EQ(chdir(mData.path().c_str()), 0);
        D3D8_SetBackend(D3D8Backend::GL);
        SetRenderCapsFolder("");
        mSavedScreenshots = gOptions.flags[OPT_screenshots];
        gOptions.flags[OPT_screenshots] = 1;  // a back buffer that can be read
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
        if (track) track->LevelDeInit();
        CloseAllBigArchives();
        if (gSystemManager) {
            gSystemManager->DestroyAll();
            delete gSystemManager;
            gSystemManager = nullptr;
        }
        ASYNCFILE_shutdown();
        ShutdownGraphics();
        ResetRenderSettings();
        SetRenderCapsFolder(nullptr);
        gOptions.flags[OPT_screenshots] = mSavedScreenshots;
        EXPECT_EQ(chdir(mSavedDir), 0);
    }

    // Draws the frame again through every view and reads the back buffer.
    std::vector<uint32_t> Frame(int* width, int* height) {
        RenderContext* context = GetGraphicsContext();
        float w = 0, h = 0;
        context->GetResolution(&w, &h);
        *width = int(w), *height = int(h);
        std::vector<uint32_t> pixels;
        context->BeginFrame();
        RenderAllViews();
        IDirect3DSurface8* back = context->GetBackBufferSurface();
        D3DLOCKED_RECT locked;
        if (back && back->LockRect(&locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
            pixels.resize(size_t(*width) * size_t(*height));
            for (int y = 0; y < *height; ++y)
                std::memcpy(&pixels[size_t(y) * size_t(*width)], static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch,
                            size_t(*width) * 4);
            back->UnlockRect();
        }
        context->EndFrame();
        return pixels;
    }

    testsupport::TempDir mData{"qrz_frame_gl"};
    char mSavedDir[PATH_MAX] = {};
    int mSavedScreenshots = 0;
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
    // The sky covers the top, the road and the grass the bottom; only the
    // distance between them, beyond the ground, keeps the clear colour.
    const uint32_t clear = GetWorldViewport()->GetClearColour() & 0xFFFFFFu;
    auto at = [&](int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)] & 0xFFFFFFu; };
    const uint32_t top = at(width / 2, height / 8), bottom = at(width / 2, height * 7 / 8);
    EXPECT_NE(top, bottom);
    for (int y : {0, height / 8, height * 6 / 10, height * 7 / 8, height - 1}) {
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
    constexpr int kCols = 8, kRows = 6;
    static const uint32_t kReference[kRows][kCols] = {
        {0x8AAAD2u, 0x8BABD3u, 0x8CACD4u, 0x8DADD5u, 0x8CACD4u, 0x8AAAD2u, 0x8AAAD2u, 0x8CACD4u},
        {0x67818Fu, 0x67818Eu, 0x657F8Bu, 0x637D88u, 0x637C87u, 0x627C85u, 0x617A83u, 0x5F7880u},
        {0x394E39u, 0x3A4E39u, 0x3A4B3Au, 0x3A493Bu, 0x3A4B3Bu, 0x3A4E39u, 0x394D39u, 0x3A4D3Au},
        {0x375532u, 0x374736u, 0x383A3Cu, 0x39393Du, 0x3A3A3Eu, 0x3A3C3Du, 0x3A443Au, 0x3A4D38u},
        {0x37373Bu, 0x37373Bu, 0x38383Cu, 0x38383Bu, 0x38383Cu, 0x39393Du, 0x39393Du, 0x39393Du},
        {0x38383Cu, 0x37373Bu, 0x37373Bu, 0x38383Cu, 0x37373Bu, 0x39393Du, 0x39393Du, 0x38383Cu},
    };
    for (int by = 0; by < kRows; ++by)
        for (int bx = 0; bx < kCols; ++bx) {
            long sum[3] = {0, 0, 0};
            long n = 0;
            for (int y = by * height / kRows; y < (by + 1) * height / kRows; ++y)
                for (int x = bx * width / kCols; x < (bx + 1) * width / kCols; ++x, ++n) {
                    const uint32_t p = pixels[size_t(y) * size_t(width) + size_t(x)];
                    for (int c = 0; c < 3; ++c) sum[c] += long((p >> (16 - 8 * c)) & 0xFF);
                }
            ASSERT_GT(n, 0);
            uint32_t mean = 0;
            for (int c = 0; c < 3; ++c) mean |= uint32_t(sum[c] / n) << (16 - 8 * c);
            for (int c = 0; c < 3; ++c) {
                const int got = int((mean >> (16 - 8 * c)) & 0xFF);
                const int want = int((kReference[by][bx] >> (16 - 8 * c)) & 0xFF);
                EXPECT_NEAR(got, want, 10) << "block " << bx << "," << by << " channel " << c << std::hex
                                           << " got " << mean << " want " << kReference[by][bx];
            }
        }
}

}  // namespace
