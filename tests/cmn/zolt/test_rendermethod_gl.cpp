// A render method linked from our object draws on the gl back end: its
// technique header, state, dynamic stream, world-view-projection and pass
// states reach OpenGL, and the picture read back shows the triangle.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cmn/zolt/Device.h"
#include "cmn/zolt/DynamicLoader.h"
#include "cmn/zolt/GeoPrimState.h"
#include "cmn/zolt/RenderContext.h"
#include "cmn/zolt/RenderMethod.h"
#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8ext.h"
#include "tests/cmn/zolt/GlContextOpen.h"
#include "tests/support/Frame.h"
#include "tests/support/GlTestEnv.h"
#include "tests/support/LowHeap.h"
#include "tests/support/ZoltHeap.h"
#include "tools/formats/elfobject.h"
#include "tools/formats/rendermethod.h"

namespace {

// Swallows the library's printed output while the fixture is up.
int SilentRendermethodGl(const char*, va_list) { return 0; }

constexpr int kSizeRendermethodGl = 32;
constexpr uint32_t kClearRendermethodGl = 0xFF204060;
constexpr uint32_t kRedRendermethodGl = 0xFFFF0000;

// Copies the bits instead of converting the value: 1.0f becomes 0x3F800000. Vertices are stored as
// words, with the colour among the floats.
uint32_t BitsRendermethodGl(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return v;
}

// Opens a device on the GL back end for a 32 by 32 picture and owns what a test allocates, so a
// test that stops early at an ASSERT is still cleaned up.
class RenderMethodGl : public ::testing::Test {
protected:
    void SetUp() override {
        gltestenv::KeepGlDriverLoaded();
        testsupport::SetZoltHeap(testsupport::LowZoltAlloc, testsupport::LowZoltFree);
        // Chosen before the context is opened, so the device is created on GL.
        D3D8_SetBackend(D3D8Backend::GL);
        ZOLT::SetPrintHook(&SilentRendermethodGl);
        // A fatal failure inside a helper ends just the helper; the wrapper makes SetUp stop as
        // well.
        ASSERT_NO_FATAL_FAILURE(gltest::OpenContext(kSizeRendermethodGl, kSizeRendermethodGl, &mDevice, &mContext));
    }
    void TearDown() override {
        // The loader goes first: its image is one of the blocks freed next, and its methods still
        // need the device to release their buffers. The heap is reset last, once nothing allocated
        // from it is left.
        delete mLoader;
        for (void* block : mBlocks) testsupport::LowFree(block);
        gltest::CloseDevice(&mDevice);
        ZOLT::SetPrintHook(static_cast<ZOLT::PrintHook>(nullptr));
        testsupport::SetZoltHeap(nullptr, nullptr);
    }
    // Copies data to low memory and returns its 32-bit address, the form in which a primitive
    // stores pointers. The block is freed in TearDown.
    template <typename T>
    uint32_t Low(const T* data, size_t bytes) {
        void* block = testsupport::LowCopy(data, bytes);
        mBlocks.push_back(block);
        return ToAddr32(block);
    }
    std::vector<uint32_t> ReadBack() { return testsupport::ReadBackBuffer(mContext, kSizeRendermethodGl, kSizeRendermethodGl); }

    ZOLT::Device* mDevice = nullptr;
    RenderContext* mContext = nullptr;
    ZOLT::DynamicLoader* mLoader = nullptr;
    std::vector<void*> mBlocks;
};

TEST_F(RenderMethodGl, LinkedMethodDrawsItsTriangle) {
    elfobj::ObjectWriter w;
    std::map<std::string, uint32_t> symbols;
    rmwriter::RenderMethodSpec spec;
    spec.name = "flat";
    std::string error;
    // State and stream are bound by position, parameters 1 and 2, while the operand 3 names the
    // matrix by index.
    ASSERT_TRUE(spec.pcode.Assemble("technique 1\nblank\nstate\ndynamic_stream 0 16 0x42\n"
                                    "world_view_projection 3\ndraw\nend\n",
                                    &error))
        << error;
    spec.effect = rmwriter::FixedFunctionEffect(0x42);
    // Colour and alpha straight from the vertices.
    spec.effect.techniques[0].passes[0].assignments[2] =
        rmwriter::StageBlockAssignment(rmwriter::DefaultStageBlock(D3DTOP_SELECTARG2));
    spec.parameterNames = {"draw", "state", "vertices", "matrix"};
    rmwriter::EmitRenderMethod(w, spec, symbols);
    const Bytes bytes = w.Build();
    void* image = testsupport::LowCopy(bytes.data(), bytes.size());
    mBlocks.push_back(image);
    mLoader = new ZOLT::DynamicLoader(image, uint32_t(bytes.size()), nullptr);
    void* address = nullptr;
    ASSERT_TRUE(mLoader->GetAddr("RenderMethod", "flat", &address));
    auto* method = static_cast<ZOLT::RenderMethod*>(address);
    ASSERT_TRUE(method->IsConstructed());

    // The upper-left half of the screen, in clip space (view and projection identity).
    const uint32_t vertices[] = {BitsRendermethodGl(-1), BitsRendermethodGl(-1), BitsRendermethodGl(0.5f), kRedRendermethodGl,  //
                                 BitsRendermethodGl(-1), BitsRendermethodGl(1),  BitsRendermethodGl(0.5f), kRedRendermethodGl,  //
                                 BitsRendermethodGl(1),  BitsRendermethodGl(1),  BitsRendermethodGl(0.5f), kRedRendermethodGl};
    const uint32_t draw[] = {3, 0, 1, 0};
    ZOLT::GeoPrimState state;
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The method's address, then a count and an address for each parameter, in the order of
    // parameterNames.
    const uint32_t prim[] = {ToAddr32(method),         1, Low(draw, sizeof draw), 1, Low(&state, sizeof state),
                             3, Low(vertices, sizeof vertices), 1, Low(identity, sizeof identity)};
    auto* primitive = reinterpret_cast<ZOLT::GeoPrim*>(testsupport::LowCopy(prim, sizeof prim));
    mBlocks.push_back(primitive);

    IDirect3DDevice8* device = ZOLT::GetD3DDevice();
    mContext->BeginFrame();
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClearRendermethodGl, 1.0f, 0);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    method->Execute(primitive);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    const std::vector<uint32_t> pixels = ReadBack();
    ASSERT_EQ(pixels.size(), size_t(kSizeRendermethodGl * kSizeRendermethodGl));
    int red = 0, clear = 0;
    for (int y = 0; y < kSizeRendermethodGl; ++y)
        for (int x = 0; x < kSizeRendermethodGl; ++x) {
            // Which pixels on the edge are filled depends on rounding, so three diagonals, x + y
            // from 31 to 33, are left out.
            if (std::abs(x + y - kSizeRendermethodGl) <= 1) continue;  // the diagonal edge
            // Row 0 is the top, so small sums are upper left: (10,10) gives 20 and is red, (20,20)
            // gives 40 and keeps the clear colour.
            const uint32_t expected = x + y < kSizeRendermethodGl ? kRedRendermethodGl : kClearRendermethodGl;
            // Alpha is forced to 255, so that the comparison covers colour alone.
            EXPECT_EQ(pixels[y * kSizeRendermethodGl + x] | 0xFF000000u, expected) << x << "," << y;
            (expected == kRedRendermethodGl ? red : clear)++;
        }
    // The counters follow the expected colour, 496 red and 435 clear pixels, and show that the
    // loop really compared both halves.
    EXPECT_GT(red, 300);
    EXPECT_GT(clear, 300);
}

}  // namespace
