// A model linked from an object made by the model emitter, with one textured
// part, drawn headless on the gl back end through its render method and a
// view port; the read-back picture is compared with small reference images
// (one character per 8 x 8 cell, sampled at the cell's centre).
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cmn/zolt/DynamicLoader.h"
#include "cmn/zolt/Model.h"
#include "cmn/zolt/RenderContext.h"
#include "cmn/zolt/TAR.h"
#include "cmn/zolt/Viewport.h"
#include "nixa/shape.h"
#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8ext.h"
#include "tests/cmn/zolt/ModelFixture.h"
#include "tests/support/GlTestEnv.h"
#include "tools/writers/elfobject.h"
#include "tools/writers/model.h"
#include "tools/writers/shape.h"

namespace {

using modeltest::LowImage;
using ZOLT::Model;

constexpr int kScreen = 64;
constexpr uint32_t kClear = 0xFF202020;

// Characters of the reference images and the colours they stand for.
uint32_t Colour(char c) {
    switch (c) {
    case 'R': return 0xFF0000;
    case 'G': return 0x00FF00;
    case 'B': return 0x0000FF;
    case 'W': return 0xFFFFFF;
    case 'Y': return 0xFFFF00;
    default: return kClear & 0xFFFFFF;
    }
}

class GlModel : public ::testing::Test {
protected:
    testsupport::ZoltReportCapture reports;

    void SetUp() override {
        gltestenv::KeepGlDriverLoaded();
        testsupport::SetZoltHeap(testsupport::LowZoltAlloc, testsupport::LowZoltFree);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        mSdlWindow = SDL_CreateWindow("model", 0, 0, kScreen, kScreen, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(mSdlWindow, nullptr) << SDL_GetError();
        D3D8_SetBackend(D3D8Backend::GL);
        mDevice = new ZOLT::Device();
        ASSERT_TRUE(mDevice->Init());
        mContext = mDevice->CreateRenderContext();
        ASSERT_NE(mContext, nullptr);
        mContext->SetDisplayMode(RenderContext::MODE_WINDOWED_CALLER);
        mWindow = D3D8_WindowHandle(mSdlWindow);
        mContext->SetWindowHandle(&mWindow);
        mContext->SetResolution(float(kScreen), float(kScreen));
        mContext->SetZBufferDepth(24);
        mContext->SetLockableBackBuffer();
        ASSERT_EQ(mContext->Open(), 1);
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
        if (mDevice) {
            mDevice->Shutdown();
            delete mDevice;
        }
        if (mSdlWindow) SDL_DestroyWindow(mSdlWindow);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        testsupport::SetZoltHeap(nullptr, nullptr);
    }

    // One frame: clear, draw the model at the world matrix, read back.
    std::vector<std::string> Frame(Model* model, const ZOLT::Matrix4& world) {
        mContext->BeginFrame();
        mViewport->Begin();
        mViewport->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
        model->Draw(&world);
        mViewport->End();
        std::vector<std::string> cells(8, std::string(8, '?'));
        IDirect3DSurface8* back = mContext->GetBackBufferSurface();
        D3DLOCKED_RECT locked;
        EXPECT_EQ(back->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        for (int cy = 0; cy < 8; ++cy)
            for (int cx = 0; cx < 8; ++cx) {
                uint32_t pixel;
                memcpy(&pixel, static_cast<uint8_t*>(locked.pBits) + (cy * 8 + 4) * locked.Pitch + (cx * 8 + 4) * 4, 4);
                cells[cy][cx] = Nearest(pixel & 0xFFFFFF);
            }
        back->UnlockRect();
        mContext->EndFrame();
        return cells;
    }

    // The reference character whose colour the pixel matches (within 8 per
    // channel), '?' for none.
    static char Nearest(uint32_t rgb) {
        for (char c : std::string("RGBWY.")) {
            const uint32_t want = Colour(c);
            bool close = true;
            for (int shift = 0; shift < 24; shift += 8)
                close = close && std::abs(int((rgb >> shift) & 0xFF) - int((want >> shift) & 0xFF)) <= 8;
            if (close) return c;
        }
        return '?';
    }

    SDL_Window* mSdlWindow = nullptr;
    HWND mWindow = 0;
    ZOLT::Device* mDevice = nullptr;
    RenderContext* mContext = nullptr;
    ZOLT::Viewport* mViewport = nullptr;
};

TEST_F(GlModel, ATexturedPartDrawsThroughItsRenderMethodAndViewPort) {
    const Bytes object = modeltest::TexturedSquareObject();
    ASSERT_FALSE(object.empty());
    LowImage image(object);
    ZOLT::DynamicLoader loader(image.data(), image.size(), nullptr);
    ASSERT_TRUE(loader.IsGood());
    void* address = nullptr;
    ASSERT_TRUE(loader.GetAddr("Model", "square", &address));
    Model* square = static_cast<Model*>(address);
    ASSERT_TRUE(square->IsDrawable()) << modeltest::Joined(reports);

    ZOLT::Matrix4 world;
    world.SetTranslation(0, 0, -2);  // fills the middle half of the screen
    const std::vector<std::string> drawn = {"........", "........", "..RRGG..", "..RRGG..",
                                            "..BBWW..", "..BBWW..", "........", "........"};
    const std::vector<std::string> empty(8, "........");
    EXPECT_EQ(Frame(square, world), drawn);

    // Its part switched off: nothing.
    Model::PartSwitch* face = square->FindPart("face");
    ASSERT_NE(face, nullptr);
    face->mOn = 0;
    EXPECT_EQ(Frame(square, world), empty);
    face->mOn = 1;

    // Behind the camera: culled by the sphere before anything is sent.
    ZOLT::Matrix4 behind;
    behind.SetTranslation(0, 0, 5);
    EXPECT_EQ(Frame(square, behind), empty);

    // A new shape for the texture group, then the model's own again.
    ShapeFileContents contents;
    ShapeEntry yellow;
    yellow.name = "quad";
    Bytes pixels;
    for (int i = 0; i < 4; ++i) PutU32LE(pixels, 0xFFFFFF00);
    yellow.chain.push_back(MakeShapeImage(0x7D, 2, 2, 0, pixels));
    contents.shapes = {yellow};
    Bytes fileBytes;
    std::string error;
    ASSERT_TRUE(BuildShapeFile(contents, &fileBytes, &error)) << error;
    LowImage file(fileBytes);
    ASSERT_TRUE(SHAPE_checkfile(file.data(), int32_t(file.size())));
    square->ApplyShapeFile(file.data());
    EXPECT_EQ(Frame(square, world), (std::vector<std::string>{"........", "........", "..YYYY..", "..YYYY..",
                                                              "..YYYY..", "..YYYY..", "........", "........"}));
    ASSERT_TRUE(loader.GetAddr("SHAPE", "shape_quad", &address));
    square->SetTextureShape("quad", address);
    EXPECT_EQ(Frame(square, world), drawn);
}

}  // namespace
