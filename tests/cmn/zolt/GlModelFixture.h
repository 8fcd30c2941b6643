// A 64 x 64 hidden window on the gl back end with an open context and a view
// port (90 degrees, camera at the origin looking down -z), for models drawn
// headless: a frame is read back as 8 x 8 cells (each sampled at its centre)
// and each cell matched against a palette of reference characters.
#pragma once
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cmn/zolt/Device.h"
#include "cmn/zolt/Matrix4.h"
#include "cmn/zolt/RenderContext.h"
#include "cmn/zolt/Viewport.h"
#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8ext.h"
#include "tests/cmn/zolt/GlContextOpen.h"
#include "tests/support/GlTestEnv.h"
#include "tests/support/ZoltHeap.h"
#include "tests/support/ZoltReportCapture.h"

namespace modeltest {

// Reference characters and the RGB colours they stand for.
using Palette = std::vector<std::pair<char, uint32_t>>;

class GlModelFixture : public ::testing::Test {
public:
    static constexpr int kScreen = 64;
    static constexpr uint32_t kClear = 0xFF202020;

protected:
    testsupport::ZoltReportCapture reports;

    void SetUp() override {
        gltestenv::KeepGlDriverLoaded();
        testsupport::SetZoltHeap(testsupport::LowZoltAlloc, testsupport::LowZoltFree);
        ASSERT_NO_FATAL_FAILURE(mHidden.Open("model", kScreen));
        mWindow = mHidden.handle;
        ASSERT_NO_FATAL_FAILURE(gltest::OpenContext(kScreen, kScreen, &mDevice, &mContext, &mWindow));
        mViewport = mContext->CreateViewport();
        mViewport->SetViewport(0, 0, kScreen, kScreen, 0, 1);
        mViewport->SetPerspective(90.0f, 1.0f, 1.0f, 100.0f);
        ZOLT::Matrix4 view;
        view.SetIdentity();
        mViewport->SetViewMatrix(&view);
        mViewport->SetClearColour(kClear);
        mViewport->SetCulling(1);
    }

    void TearDown() override {
        gltest::CloseDevice(&mDevice);
        mHidden.Close();
        testsupport::SetZoltHeap(nullptr, nullptr);
    }

    // One frame: clear, draw, read back the cells as reference characters.
    std::vector<std::string> Frame(const std::function<void()>& draw, const Palette& palette) {
        mContext->BeginFrame();
        mViewport->Begin();
        mViewport->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
        draw();
        mViewport->End();
        std::vector<std::string> cells(8, std::string(8, '?'));
        IDirect3DSurface8* back = mContext->GetBackBufferSurface();
        D3DLOCKED_RECT locked;
        EXPECT_EQ(back->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        for (int cy = 0; cy < 8; ++cy)
            for (int cx = 0; cx < 8; ++cx) {
                uint32_t pixel;
                memcpy(&pixel, static_cast<uint8_t*>(locked.pBits) + (cy * 8 + 4) * locked.Pitch + (cx * 8 + 4) * 4,
                       4);
                cells[cy][cx] = Nearest(pixel & 0xFFFFFF, palette);
                mLastPixels[cy * 8 + cx] = pixel & 0xFFFFFF;
            }
        back->UnlockRect();
        mContext->EndFrame();
        return cells;
    }

    // The first reference character whose colour the pixel matches (within 8
    // per channel), '?' for none.
    static char Nearest(uint32_t rgb, const Palette& palette) {
        for (const auto& [c, want] : palette) {
            bool close = true;
            for (int shift = 0; shift < 24; shift += 8)
                close = close && std::abs(int((rgb >> shift) & 0xFF) - int((want >> shift) & 0xFF)) <= 8;
            if (close) return c;
        }
        return '?';
    }

    gltest::HiddenWindow mHidden;
    HWND mWindow = 0;
    ZOLT::Device* mDevice = nullptr;
    RenderContext* mContext = nullptr;
    ZOLT::Viewport* mViewport = nullptr;
    uint32_t mLastPixels[64] = {};  // of the last frame, for failure messages
};

}  // namespace modeltest
