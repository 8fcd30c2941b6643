// A small window on the gl back end, headless, with the single-draw helpers
// made on it, for the world's drawing services: one 64 x 64 view port, a
// frame drawn by the test and read back from the back buffer.
#pragma once
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "Source/World/Render/SingleDraw.h"
#include "cmn/zolt/CapsTestSeam.h"
#include "cmn/zolt/Device.h"
#include "cmn/zolt/RenderContext.h"
#include "cmn/zolt/Viewport.h"
#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8ext.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/Frame.h"
#include "tests/support/GlTestEnv.h"
#include "tests/support/ZoltHeap.h"

namespace glworld {

constexpr int kSize = 64;

inline int Quiet(const char*, va_list) { return 0; }

class Env : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureGameHeap();  // the single-draw helpers live in the render class
        gltestenv::KeepGlDriverLoaded();
        D3D8_SetBackend(D3D8Backend::GL);
        ZOLT::ForgetDeviceCaps();
        ZOLT::SetPrintHook(Quiet);
        testsupport::SetZoltHeap(testsupport::LowZoltAlloc, testsupport::LowZoltFree);
        mDevice = new ZOLT::Device();
        ASSERT_TRUE(mDevice->Init());
        mContext = mDevice->CreateRenderContext();
        ASSERT_NE(mContext, nullptr);
        mContext->SetDisplayMode(RenderContext::MODE_WINDOWED);
        mContext->SetResolution(kSize, kSize);
        mContext->SetZBufferDepth(24);
        mContext->SetStencilBits(8);
        mContext->SetLockableBackBuffer();
        ASSERT_EQ(mContext->Open(), 1);
        mViewport = mContext->CreateViewport();
        ASSERT_NE(mViewport, nullptr);
        mViewport->SetViewport(0, 0, kSize, kSize, 0, 1);
        mViewport->SetScreenOrthographic(0.0f, 10.0f);
        mViewport->SetClearColour(0xFF000000u);
        SingleDraw_Init();
        ASSERT_NE(gpZOLTSingleDraw, nullptr);
        ASSERT_NE(gpZOLTSingleDrawTex, nullptr);
    }

    void TearDown() override {
        SingleDraw_Shutdown();
        if (mDevice) {
            mDevice->Shutdown();
            delete mDevice;
            mDevice = nullptr;
        }
        ZOLT::SetDevice(nullptr);  // later tests ask the library about a device of their own
        testsupport::SetZoltHeap(nullptr, nullptr);
        ZOLT::SetPrintHook(static_cast<ZOLT::PrintHook>(nullptr));
        ZOLT::ForgetDeviceCaps();
    }

    // Clears colour, depth and stencil, runs the drawing, reads the back buffer.
    template <typename Draw>
    std::vector<uint32_t> Frame(Draw draw) {
        mContext->BeginFrame();
        mViewport->Begin();
        mViewport->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL);
        draw();
        mViewport->End();
        std::vector<uint32_t> pixels = testsupport::ReadBackBuffer(mContext, kSize, kSize);
        mContext->EndFrame();
        return pixels;
    }

    // The colour at each point, each channel within a tolerance.
    struct Point {
        int x, y;
        uint32_t rgb;
    };
    static void ExpectColours(const std::vector<uint32_t>& pixels, std::initializer_list<Point> points) {
        ASSERT_EQ(pixels.size(), size_t(kSize * kSize));
        for (const Point& p : points) {
            const uint32_t got = pixels[size_t(p.y) * kSize + size_t(p.x)];
            for (int shift : {16, 8, 0})
                EXPECT_NEAR(int((got >> shift) & 0xFF), int((p.rgb >> shift) & 0xFF), 3)
                    << "at (" << p.x << "," << p.y << ") got " << std::hex << got << " want " << p.rgb;
        }
    }

    ZOLT::Device* mDevice = nullptr;
    RenderContext* mContext = nullptr;
    ZOLT::Viewport* mViewport = nullptr;
};

}  // namespace glworld
