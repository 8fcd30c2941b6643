// The screen on the gl device, headless: opening, reopening with new sizes and
// modes, surviving a simulated loss, and screen shots written as TGA files
// whose header and pixels are read back.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "cmn/zolt/Caps.h"
#include "cmn/zolt/CapsTestSeam.h"
#include "cmn/zolt/Device.h"
#include "cmn/zolt/RenderContext.h"
#include "cmn/zolt/RenderContextTestSeam.h"
#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8ext.h"
#include "platform/window.h"

#include "tests/support/GlTestEnv.h"
#include "tests/support/Files.h"
#include "tests/support/ZoltHeap.h"

namespace {

// Takes the place of the library's print output for the whole run of a test, drops every message
// and reports 0.
int QuietRendercontextGl(const char*, va_list) { return 0; }

// The process id keeps test runs going on side by side from writing the same file. The stem must
// stay short, since snprintf cuts the path at 63 characters.
std::string TempPath(const char* stem) {
    char path[64];
    std::snprintf(path, sizeof path, "/tmp/%s_%d.tga", stem, static_cast<int>(getpid()));
    return path;
}

class GlContext : public ::testing::Test {
protected:
    testsupport::LowZoltHeap lowHeap;  // first: outlives the device
    // The backend is picked before Init, which brings the device up on it. If an ASSERT fails
    // here, gtest skips the test body but still runs TearDown; mDevice is set before the first
    // ASSERT, so TearDown can use it.
    void SetUp() override {
        D3D8_SetBackend(D3D8Backend::GL);
        ZOLT::ForgetDeviceCaps();
        ZOLT::SetPrintHook(QuietRendercontextGl);
        mDevice = new ZOLT::Device();
        ASSERT_TRUE(mDevice->Init());
        mContext = mDevice->CreateRenderContext();
        ASSERT_NE(mContext, nullptr);
    }

    // Shutdown comes before the delete. The context came from the device and is not deleted here.
    // Files are removed even when a test stopped early at an ASSERT.
    void TearDown() override {
        mDevice->Shutdown();
        delete mDevice;
        EXPECT_EQ(ZOLT::GetD3DDevice(), nullptr);
        ZOLT::ForgetDeviceCaps();
        ZOLT::SetPrintHook(nullptr);
        for (const std::string& path : mFiles) std::remove(path.c_str());
    }

    // The setters come first and Open then acts on them; the tests later call Open again after
    // changing only some of these. Both lockable cases are set outright, so no earlier state
    // carries over.
    bool OpenWindowed(int width, int height, bool lockable = true) {
        mContext->SetDisplayMode(RenderContext::MODE_WINDOWED);
        mContext->SetResolution(static_cast<float>(width), static_cast<float>(height));
        mContext->SetZBufferDepth(24);
        mContext->SetStencilBits(8);
        if (lockable)
            mContext->SetLockableBackBuffer();
        else
            mContext->ClearLockableBackBuffer();
        return mContext->Open() == 1;
    }

    // Top rows one colour, the rest another.
    void PaintHalves(int width, int height, D3DCOLOR top, D3DCOLOR bottom) {
        IDirect3DDevice8* device = ZOLT::GetD3DDevice();
        device->Clear(0, nullptr, D3DCLEAR_TARGET, top, 1.0f, 0);
        // A D3DRECT holds two corners, not a size, with the right and bottom edges left out. For
        // height 10 this repaints rows 5 to 9 over the full clear above.
        const D3DRECT lower = {0, height / 2, width, height};
        device->Clear(1, &lower, D3DCLEAR_TARGET, bottom, 1.0f, 0);
    }

    // Call this before the file is written, so that TearDown removes it even if the shot or a
    // later check fails.
    std::string Track(const std::string& path) {
        mFiles.push_back(path);
        return path;
    }

    ZOLT::Device* mDevice = nullptr;
    RenderContext* mContext = nullptr;
    std::vector<std::string> mFiles;
};

TEST_F(GlContext, ScreenShotIsATopDownTga) {
    constexpr int kWidth = 20, kHeight = 10;
    ASSERT_TRUE(OpenWindowed(kWidth, kHeight));
    ASSERT_EQ(mContext->GetActualColourDepth(), 32);
    PaintHalves(kWidth, kHeight, D3DCOLOR_ARGB(0xFF, 0xE0, 0x40, 0x10), D3DCOLOR_ARGB(0xFF, 0x10, 0x60, 0xC0));

    const std::string path = Track(TempPath("zolt_shot"));
    ASSERT_TRUE(RenderContext::SaveScreenShot(mContext, path.c_str(), 0));
    const std::vector<uint8_t> file = testsupport::ReadBytes(path);
    ASSERT_EQ(file.size(), 18u + kWidth * kHeight * 4);
    // Type 2 is uncompressed true colour. Width and height are 16-bit little-endian, so both
    // constants must stay below 256 to fit their low byte here. In 0x28, the 8 is the number of
    // alpha bits and 0x20 marks the first row as the top one.
    const uint8_t header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, kWidth, 0, kHeight, 0, 32, 0x28};
    EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 18), std::vector<uint8_t>(header, header + 18));
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // Four bytes a pixel with no row padding: x 3, y 5 lies at 18 + (5 * 20 + 3) * 4 =
            // 430.
            const uint8_t* p = &file[18 + (y * kWidth + x) * 4];
            const bool top = y < kHeight / 2;
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            EXPECT_NEAR(p[0], top ? 0x10 : 0xC0, 1);  // blue, green, red
            EXPECT_NEAR(p[1], top ? 0x40 : 0x60, 1);
            EXPECT_NEAR(p[2], top ? 0xE0 : 0x10, 1);
        }
    }
}

// Both halves are painted with an alpha other than 0xFF, so an opaque result can only come from
// the shot itself.
TEST_F(GlContext, ForcedOpaqueShotChangesTheBackBufferToo) {
    constexpr int kWidth = 8, kHeight = 6;
    ASSERT_TRUE(OpenWindowed(kWidth, kHeight));
    PaintHalves(kWidth, kHeight, D3DCOLOR_ARGB(0x20, 0x80, 0x80, 0x80), D3DCOLOR_ARGB(0x00, 0x20, 0x20, 0x20));
    const std::string path = Track(TempPath("zolt_opaque"));
    ASSERT_TRUE(mContext->SaveScreenShot(path.c_str(), true));
    const std::vector<uint8_t> file = testsupport::ReadBytes(path);
    ASSERT_EQ(file.size(), 18u + kWidth * kHeight * 4);
    // Alpha is the fourth byte of each pixel, first found at offset 21 after the 18-byte header.
    for (size_t i = 18 + 3; i < file.size(); i += 4) EXPECT_EQ(file[i], 0xFF) << i;

    // Read after the shot, so this shows what the shot left in the back buffer rather than in the
    // file.
    void* block = mContext->CopyBackBuffer();
    ASSERT_NE(block, nullptr);
    const uint8_t* bytes = static_cast<const uint8_t*>(block);
    for (int i = 0; i < kWidth * kHeight; ++i) EXPECT_EQ(bytes[i * 4 + 3], 0xFF) << i;
    EXPECT_NEAR(bytes[0], 0x80, 1);
    // First pixel of the last row, byte 8 * 5 * 4 = 160; the colours stay as painted while alpha
    // changes.
    EXPECT_NEAR(bytes[(kWidth * (kHeight - 1)) * 4], 0x20, 1);
    // The copy belongs to the caller, who gives it back with its size in bytes, here 8 * 6 * 4 =
    // 192.
    ZOLT::Free(block, kWidth * kHeight * 4);
}

TEST_F(GlContext, BackBufferThatCannotBeLockedGivesNoShot) {
    ASSERT_TRUE(OpenWindowed(8, 8, false));
    const std::string path = Track(TempPath("zolt_locked"));
    // Clears away a leftover of the same name, so that the access check below speaks only for this
    // call.
    std::remove(path.c_str());
    EXPECT_FALSE(mContext->SaveScreenShot(path.c_str(), false));
    EXPECT_NE(access(path.c_str(), F_OK), 0);
}

TEST_F(GlContext, ReopensWithNewSizesAndModes) {
    ASSERT_TRUE(OpenWindowed(32, 16));
    IDirect3DDevice8* device = ZOLT::GetD3DDevice();
    const HWND windowed = ZOLT::GetLibraryWindow();
    SDL_Window* sdl = D3D8_WindowFromHandle(windowed);
    ASSERT_NE(sdl, nullptr);
    EXPECT_TRUE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_OPENGL);

    // A new size resets the same device and window.
    mContext->SetResolution(48.0f, 24.0f);
    ASSERT_EQ(mContext->Open(), 1);
    EXPECT_EQ(ZOLT::GetD3DDevice(), device);
    EXPECT_EQ(ZOLT::GetLibraryWindow(), windowed);
    D3DSURFACE_DESC desc = {};
    ASSERT_NE(mContext->GetBackBufferSurface(), nullptr);
    mContext->GetBackBufferSurface()->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 48u);
    EXPECT_EQ(desc.Height, 24u);
    PaintHalves(48, 24, 0xFF00FF00u, 0xFF0000FFu);
    void* block = mContext->CopyBackBuffer();
    ASSERT_NE(block, nullptr);
    const uint8_t* bytes = static_cast<const uint8_t*>(block);
    EXPECT_EQ(bytes[1], 0xFF);                      // green on top
    // Index 48 * 23 + 47 = 1151 is the last of the 1152 pixels, which proves the copy spans the
    // whole new size.
    EXPECT_EQ(bytes[(48 * 23 + 47) * 4 + 0], 0xFF);  // blue at the bottom right
    ZOLT::Free(block, 48 * 24 * 4);

    // Full screen on a new, top-most window.
    mContext->SetDisplayMode(RenderContext::MODE_FULLSCREEN);
    mContext->SetResolution(640.0f, 480.0f);
    ASSERT_EQ(mContext->Open(), 1);
    EXPECT_NE(ZOLT::GetLibraryWindow(), windowed);
    // The old handle must be dead, not merely replaced as the library's window.
    EXPECT_FALSE(IsWindow(windowed));
    EXPECT_EQ(ZOLT::GetPresentParameters()->Windowed, FALSE);
    mContext->EndFrame();
    // Three opens have gone by but only one EndFrame, so opening does not count as a frame.
    EXPECT_EQ(ZOLT::GetFrameCount(), 1);

    // And back to a window.
    mContext->SetDisplayMode(RenderContext::MODE_WINDOWED);
    mContext->SetResolution(24.0f, 12.0f);
    ASSERT_EQ(mContext->Open(), 1);
    EXPECT_EQ(ZOLT::GetPresentParameters()->Windowed, TRUE);
    EXPECT_EQ(ZOLT::GetPresentParameters()->BackBufferWidth, 24u);
}

// The lost callback takes no arguments, so its count has to live outside the fixture. Zero it
// before each use.
int gLost = 0;
void CountLostRendercontextGl() { ++gLost; }

TEST_F(GlContext, SurvivesASimulatedLoss) {
    ASSERT_TRUE(OpenWindowed(16, 8));
    mContext->SetLostCallback(CountLostRendercontextGl);
    gLost = 0;
    ASSERT_EQ(D3D8_SimulateDeviceLoss(ZOLT::GetD3DDevice(), 1, true), D3D_OK);
    mContext->EndFrame();
    // The count was zeroed just before the loss, so both calls fall between the simulated loss and
    // the end of this EndFrame.
    EXPECT_EQ(gLost, 2);
    EXPECT_EQ(ZOLT::GetD3DDevice()->TestCooperativeLevel(), D3D_OK);
    // The frame that met the loss is still counted, and only once.
    EXPECT_EQ(ZOLT::GetFrameCount(), 1);
    ASSERT_NE(mContext->GetBackBufferSurface(), nullptr);

    // Drawing and reading work again.
    ZOLT::GetD3DDevice()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699u, 1.0f, 0);
    void* block = mContext->CopyBackBuffer();
    ASSERT_NE(block, nullptr);
    const uint8_t* bytes = static_cast<const uint8_t*>(block);
    // 0xFF336699 lies in memory as blue, green, red, alpha: 99, 66, 33, FF.
    EXPECT_EQ(bytes[0], 0x99);
    EXPECT_EQ(bytes[1], 0x66);
    EXPECT_EQ(bytes[2], 0x33);
    ZOLT::Free(block, 16 * 8 * 4);
    mContext->EndFrame();
    EXPECT_EQ(ZOLT::GetFrameCount(), 2);
}

}  // namespace
