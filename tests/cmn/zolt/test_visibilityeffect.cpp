// The screen-region visibility effect on the null back end: what it makes and
// gives back, when it draws at all, the halving steps and their render
// targets, the alpha-only marking, and the tint from the back buffer's alpha.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "cmn/zolt/CapsTestSeam.h"
#include "cmn/zolt/Device.h"
#include "cmn/zolt/ETTObject.h"
#include "cmn/zolt/RenderContext.h"
#include "cmn/zolt/TAR.h"
#include "cmn/zolt/TextureRenderContext.h"
#include "cmn/zolt/Viewport.h"
#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8ext.h"
#include "tests/support/LowHeap.h"
#include "tests/support/ZoltHeap.h"
#include "tests/support/ZoltReportCapture.h"

namespace {

// The sample squares in the tests are placed by hand for this size: 32 is the centre, and the edge
// cases lie against 0 and 64.
constexpr int kScreenVisibilityeffect = 64;
// While set, allocations with exactly this tag fail. It has to be null again before anything that
// needs memory is expected to work.
const char* gRefuseTagVisibilityeffect = nullptr;

// A block without a tag cannot be refused and goes straight to the low heap, which also counts the
// live blocks that the leak checks compare.
void* RefusingAllocVisibilityeffect(size_t size, const char* tag) {
    if (gRefuseTagVisibilityeffect && tag && std::strcmp(tag, gRefuseTagVisibilityeffect) == 0) return nullptr;
    return testsupport::LowAlloc(size, tag);
}

std::vector<std::string> CallsVisibilityeffect(const char* name) { return D3D8_CallLog().Texts(name); }
// Counts exact matches, arguments included; a text that merely starts the same does not count.
size_t Count(const std::vector<std::string>& texts, const std::string& text) {
    size_t n = 0;
    for (const std::string& t : texts) n += t == text;
    return n;
}

// Opens a 64 x 64 full-screen context whose back buffer stores alpha, because the effect marks
// visible pixels there and reads them back.
class VisibilityEffect : public ::testing::Test {
protected:
    testsupport::ZoltReportCapture reports;

    // The heap, the cached capabilities and the null configuration are all settled before Init,
    // which would otherwise work with answers from an earlier test.
    void SetUp() override {
        reports.clear();
        gRefuseTagVisibilityeffect = nullptr;
        testsupport::SetZoltHeap(RefusingAllocVisibilityeffect, testsupport::LowZoltFree);
        ZOLTInternal::ForgetEffectCaps();
        D3D8_SetBackend(D3D8Backend::Null);
        D3D8_ResetNullConfig();
        // A full-screen mode whose back buffer keeps alpha.
        D3D8_NullConfig().modes.push_back({kScreenVisibilityeffect, kScreenVisibilityeffect, 60, D3DFMT_X8R8G8B8});
        // Equal formats pass in full screen, and in a window when they are X8R8G8B8. Differing
        // formats pass only in full screen with an A8R8G8B8 back buffer. So an X8R8G8B8 display
        // can have a back buffer with alpha, but not in a window.
        D3D8_NullConfig().checkDeviceType = [](UINT, D3DFORMAT display, D3DFORMAT backBuffer, BOOL windowed) {
            const bool fits = backBuffer == display ? !windowed || display == D3DFMT_X8R8G8B8
                                                    : !windowed && backBuffer == D3DFMT_A8R8G8B8;
            return fits ? D3D_OK : D3DERR_NOTAVAILABLE;
        };
        ZOLT::ForgetDeviceCaps();  // probed afresh with these answers
        mDevice = new ZOLT::Device();
        ASSERT_TRUE(mDevice->Init());
        mContext = mDevice->CreateRenderContext();
        ASSERT_NE(mContext, nullptr);
        mContext->SetDisplayMode(RenderContext::MODE_FULLSCREEN);
        mContext->SetResolution(float(kScreenVisibilityeffect), float(kScreenVisibilityeffect));
        mContext->SetColourDepth(32);
        // FillAlpha locks the back buffer to write pixels, which Direct3D permits only when it was
        // created lockable.
        mContext->SetLockableBackBuffer();
        ASSERT_EQ(mContext->Open(), 1);
        ASSERT_EQ(mContext->GetActualColourDepth(), 32);
        // Makes sure that Open did not settle for a format without alpha, on which the rest of the
        // tests could not work.
        ASSERT_EQ(mContext->GetBackBufferFormat(), uint32_t(D3DFMT_A8R8G8B8));
        mTexture = ZOLT::CreateTAR(8, 8, 32);
        ASSERT_NE(mTexture, nullptr);
        // Taken last, after the context and the texture exist, so a later difference comes from
        // the effect alone.
        mBlocksBefore = testsupport::LowLiveBlocks();
    }

    // The effect and the texture go before the device they were made on. The library's device
    // pointer, the caches, the back end and the heap hooks are global, so they are put back for
    // whichever test runs next.
    void TearDown() override {
        gRefuseTagVisibilityeffect = nullptr;
        if (mDevice) {
            mContext->DestroyVisibilityEffect();
            ZOLT::DestroyTAR(mTexture);
            mDevice->Shutdown();
            delete mDevice;
            ZOLT::SetDevice(nullptr);
        }
        ZOLTInternal::ForgetEffectCaps();
        ZOLT::ForgetDeviceCaps();
        D3D8_SetBackend(D3D8Backend::GL);
        D3D8_ResetNullConfig();
        testsupport::SetZoltHeap(nullptr, nullptr);
    }

    int TextureContexts() const {
        int n = 0;
        for (TextureRenderContext* c = mDevice->TextureRenderContextList(); c; c = c->GetNext()) ++n;
        return n;
    }
    // Counts view ports on the render context itself; those of the effect's texture contexts are
    // on lists of their own.
    int ScreenViewports() const {
        int n = 0;
        for (ZOLT::Viewport* v = mContext->GetViewports(); v; v = v->GetNext()) ++n;
        return n;
    }

    // Alpha of the back buffer's pixels in the square at (left, top).
    void FillAlpha(int left, int top, int size, uint8_t (*alpha)(int x, int y)) {
        IDirect3DSurface8* back = mContext->GetBackBufferSurface();
        D3DLOCKED_RECT locked;
        ASSERT_EQ(back->LockRect(&locked, nullptr, 0), D3D_OK);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                static_cast<uint8_t*>(locked.pBits)[(top + y) * locked.Pitch + (left + x) * 4 + 3] = alpha(x, y);
        back->UnlockRect();
    }

    // The colours of the last draw's six vertices (24-byte vertices).
    std::vector<uint32_t> LastDrawColours() {
        std::vector<uint32_t> colours;
        IDirect3DDevice8* d = ZOLT::GetD3DDevice();
        IDirect3DVertexBuffer8* vb = nullptr;
        IDirect3DIndexBuffer8* ib = nullptr;
        UINT stride = 0, base = 0;
        if (d->GetStreamSource(0, &vb, &stride) != D3D_OK || !vb) return colours;
        // In Direct3D 8 the base vertex is set together with the index buffer, so the draw's own
        // vertices start at base and not at the start of the buffer.
        d->GetIndices(&ib, &base);
        BYTE* data = nullptr;
        if (stride == 24 && vb->Lock(0, 0, &data, D3DLOCK_READONLY) == D3D_OK) {
            for (UINT i = 0; i < 6; ++i) {
                uint32_t c;
                // The colour follows a position of three floats, hence offset 12.
                std::memcpy(&c, data + (base + i) * stride + 12, 4);
                colours.push_back(c);
            }
            vb->Unlock();
        }
        // GetStreamSource and GetIndices add a reference to what they return, so both have to be
        // released here.
        vb->Release();
        if (ib) ib->Release();
        return colours;
    }

    ZOLT::Device* mDevice = nullptr;
    RenderContext* mContext = nullptr;
    ZOLT::TAR* mTexture = nullptr;
    size_t mBlocksBefore = 0;
};

TEST_F(VisibilityEffect, CreateMakesItsPartsAndDestroyGivesThemBack) {
    const int viewports = ScreenViewports();
    // The second round creates the effect while it already exists; the counts must stay at two
    // texture contexts and one extra view port.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(mContext->CreateVisibilityEffect());
        EXPECT_EQ(TextureContexts(), 2);
        EXPECT_EQ(ScreenViewports(), viewports + 1);
    }
    mContext->DestroyVisibilityEffect();
    EXPECT_EQ(TextureContexts(), 0);
    EXPECT_EQ(ScreenViewports(), viewports);
    EXPECT_EQ(testsupport::LowLiveBlocks(), mBlocksBefore) << "creating twice leaks nothing";
    mContext->DestroyVisibilityEffect();  // nothing left to destroy
    EXPECT_EQ(TextureContexts(), 0);

    // Without memory for any of its parts nothing is made and nothing stays.
    for (const char* tag : {"ZOLT::Rendermethod new", "ZOLT::GeoPrim new", "ZOLT::DrawArray new",
                            "TextureRenderContext new"}) {
        SCOPED_TRACE(tag);
        // Refuses one part at a time, so creation fails at different points, and whatever was made
        // before that point has to be given back. The refusal is lifted before the checks.
        gRefuseTagVisibilityeffect = tag;
        EXPECT_FALSE(mContext->CreateVisibilityEffect());
        gRefuseTagVisibilityeffect = nullptr;
        EXPECT_EQ(TextureContexts(), 0);
        EXPECT_EQ(ScreenViewports(), viewports);
        EXPECT_EQ(testsupport::LowLiveBlocks(), mBlocksBefore);
        D3D8_CallLog().Clear();
        mContext->DrawVisibilityEffect(mTexture, 32, 32, 8.0f, 4.0f);
        EXPECT_TRUE(CallsVisibilityeffect("DrawIndexedPrimitive").empty()) << "an effect not made draws nothing";
    }
}

TEST_F(VisibilityEffect, DrawsOnlyOnA32BitFullScreenWithTheSampleSquareOnTheScreen) {
    ASSERT_TRUE(mContext->CreateVisibilityEffect());
    struct Case {
        const char* name;
        uint32_t mode;
        int depth;
        bool texture;
        int x, y;
        float sample;
        bool draws;
    };
    const float nan = std::nanf("");
    // The square reaches half the sample to each side of the centre. At x = 2 with sample 4 it
    // spans 0 to 4 and at y = 62 it spans 60 to 64, both just inside; x = 1 would begin at -1 and
    // y = 63 would end at 65. Comparisons with a NaN are false, so it has a case of its own.
    const Case cases[] = {
        {"full screen, 32 bits", 0, 32, true, 32, 32, 4, true},
        {"square at the edges", 0, 32, true, 2, 62, 4, true},
        {"windowed", 1, 32, true, 32, 32, 4, false},
        {"16 bits", 0, 16, true, 32, 32, 4, false},
        {"no texture", 0, 32, false, 32, 32, 4, false},
        {"past the left edge", 0, 32, true, 1, 32, 4, false},
        {"past the bottom", 0, 32, true, 32, 63, 4, false},
        {"larger than the screen", 0, 32, true, 32, 32, 128, false},
        {"no sample", 0, 32, true, 32, 32, 0, false},
        {"sample not a number", 0, 32, true, 32, 32, nan, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Changes just the context's settings without opening it again, so the device stays the
        // same and the effect's own checks decide.
        mContext->SetDisplayMode(c.mode);
        mContext->mActualColourDepth = c.depth;
        D3D8_CallLog().Clear();
        mContext->DrawVisibilityEffect(c.texture ? mTexture : nullptr, c.x, c.y, 8.0f, c.sample);
        // Two draws mark the alpha and one puts the texture on the screen. A sample of 4 needs no
        // halving draws.
        EXPECT_EQ(CallsVisibilityeffect("DrawIndexedPrimitive").size(), c.draws ? 3u : 0u);
        EXPECT_EQ(CallsVisibilityeffect("CopyRects").empty(), !c.draws);
    }
    mContext->SetDisplayMode(RenderContext::MODE_FULLSCREEN);
    mContext->mActualColourDepth = 32;
}

// Alpha only is written while the square is marked: first everywhere under
// the quad with the depth test off, then where the depth test passes.
TEST_F(VisibilityEffect, MarksAlphaOnlyThenCopiesTheSquareAndDrawsTheTextureAdded) {
    ASSERT_TRUE(mContext->CreateVisibilityEffect());
    D3D8_CallLog().Clear();
    mContext->DrawVisibilityEffect(mTexture, 32, 32, 8.0f, 4.0f);
    // Filters the log down to the colour-write mask, the depth function, draws and copies. States
    // keep their arguments because those matter here; draws and copies are cut at the bracket, so
    // ids and counts do not enter the comparison.
    std::vector<std::string> order;
    for (const std::string& t : D3D8_CallLog().Texts()) {
        if (t == "SetRenderState(168,8)" || t == "SetRenderState(168,15)" || t.rfind("DrawIndexedPrimitive(", 0) == 0 ||
            t.rfind("CopyRects(", 0) == 0 || t == "SetRenderState(23,4)" || t == "SetRenderState(23,8)")
            order.push_back(t.substr(0, t.find('(')) + (t.rfind("SetRenderState", 0) == 0 ? t.substr(t.find('(')) : ""));
    }
    const std::vector<std::string> expected = {
        "SetRenderState(168,8)",  // alpha writes only
        "SetRenderState(23,8)",   // depth test always: alpha 0 under the quad
        "DrawIndexedPrimitive",
        "SetRenderState(23,4)",  // less or equal: alpha 255 where nothing is nearer
        "DrawIndexedPrimitive",
        "CopyRects",               // the sample square into a texture
        "SetRenderState(168,15)",  // all colour writes again
        "CopyRects",               // the 4 x 4 texels read back
        "SetRenderState(23,8)",
        "DrawIndexedPrimitive",  // the texture over the screen
    };
    // Compares the full sequence, so an extra change of the mask or the depth function fails as
    // well as a missing one.
    EXPECT_EQ(order, expected);
    const std::vector<std::string> states = CallsVisibilityeffect("SetRenderState");
    EXPECT_GE(Count(states, "SetRenderState(19,2)"), 1u) << "source factor one";
    EXPECT_GE(Count(states, "SetRenderState(20,2)"), 1u) << "destination factor one";
}

// Square sides are halved on render targets until the next half would be 3
// texels or fewer; what is left is averaged whatever its size.
TEST_F(VisibilityEffect, HalvesTheSampleOnRenderTargetsDownToFourTexels) {
    ASSERT_TRUE(mContext->CreateVisibilityEffect());
    struct Case {
        float sample;
        std::vector<int> halves;
    };
    // A side of 8 gives 4, and the next half of 2 is too small. 12 gives 6 and stops because 3 is
    // too small, and 6 is not halved at all for the same reason. 32 gives 16, 8 and 4.
    const Case cases[] = {{4, {}}, {6, {}}, {7, {}}, {8, {4}}, {12, {6}}, {16, {8, 4}}, {32, {16, 8, 4}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sample);
        D3D8_CallLog().Clear();
        mContext->DrawVisibilityEffect(mTexture, 32, 32, 8.0f, c.sample);
        // Measured after the first draw, so buffers that are kept between draws are already part
        // of it.
        const size_t blocks = testsupport::LowLiveBlocks();
        std::vector<int> targets;
        for (const D3D8Call& call : D3D8_CallLog().Calls())
            if (call.Is("CreateTexture") && call.args[3] == D3DUSAGE_RENDERTARGET) {
                // The targets are square, so the width alone stands for the size below.
                EXPECT_EQ(call.args[0], call.args[1]);
                targets.push_back(int(call.args[0]));
            }
        EXPECT_EQ(targets, c.halves);
        // One draw per halving step, on top of the two marking draws and the final one.
        EXPECT_EQ(CallsVisibilityeffect("DrawIndexedPrimitive").size(), 3 + c.halves.size());
        // The textures of a draw are given back: the same draw again keeps
        // no more memory (the methods keep their buffers from the first).
        mContext->DrawVisibilityEffect(mTexture, 32, 32, 8.0f, c.sample);
        EXPECT_EQ(testsupport::LowLiveBlocks(), blocks);
    }
}

// Without halving the read texels are the back buffer's: the tint is their
// average alpha in every byte of the vertex colour.
TEST_F(VisibilityEffect, TintsTheTextureByTheAverageAlphaOfTheSquare) {
    ASSERT_TRUE(mContext->CreateVisibilityEffect());
    struct Case {
        const char* name;
        int sample;
        uint8_t (*alpha)(int x, int y);
        uint32_t level;
    };
    // The average drops its fraction: eight of sixteen texels at 255 give 2040 / 16 = 127.5 and so
    // 127. One texel of 160 gives 160 / 16 = 10, and twelve of thirty-six at 255 give 3060 / 36 =
    // 85.
    const Case cases[] = {
        {"all background", 4, [](int, int) -> uint8_t { return 255; }, 255},
        {"all hidden", 4, [](int, int) -> uint8_t { return 0; }, 0},
        {"left half background", 4, [](int x, int) -> uint8_t { return x < 2 ? 255 : 0; }, 127},
        {"one texel", 4, [](int x, int y) -> uint8_t { return x == 1 && y == 2 ? 160 : 0; }, 10},
        {"six by six, a third", 6, [](int, int y) -> uint8_t { return y < 2 ? 255 : 0; }, 85},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Centres the pattern on the point drawn at: sample 4 starts at 30. The values survive
        // until the read-back because the marking draws leave the null back buffer's pixels alone.
        FillAlpha(32 - c.sample / 2, 32 - c.sample / 2, c.sample, c.alpha);
        D3D8_CallLog().Clear();
        mContext->DrawVisibilityEffect(mTexture, 32, 32, 8.0f, float(c.sample));
        ASSERT_EQ(CallsVisibilityeffect("DrawIndexedPrimitive").size(), 3u);
        const std::vector<uint32_t> colours = LastDrawColours();
        ASSERT_EQ(colours.size(), 6u);
        // The multiplication repeats the level in all four bytes, so 127 becomes 0x7F7F7F7F.
        for (uint32_t colour : colours) EXPECT_EQ(colour, c.level * 0x01010101u);
    }
}

TEST_F(VisibilityEffect, ALostDeviceStopsBeforeTheTextureIsDrawn) {
    ASSERT_TRUE(mContext->CreateVisibilityEffect());
    // A first draw on the working device sets up the buffers that persist, so the block count
    // taken next is a steady baseline.
    mContext->DrawVisibilityEffect(mTexture, 32, 32, 8.0f, 4.0f);
    const size_t blocks = testsupport::LowLiveBlocks();
    ASSERT_EQ(D3D8_SimulateDeviceLoss(ZOLT::GetD3DDevice(), 0, true), D3D_OK);
    D3D8_CallLog().Clear();
    mContext->DrawVisibilityEffect(mTexture, 32, 32, 8.0f, 4.0f);
    // Positions are stored plus one, so zero means the call did not occur. The strict comparison
    // below therefore also needs at least one copy to have been logged.
    size_t lastCopy = 0, lastDraw = 0;
    const std::vector<D3D8Call>& calls = D3D8_CallLog().Calls();
    for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].Is("CopyRects")) lastCopy = i + 1;
        if (calls[i].Is("DrawIndexedPrimitive")) lastDraw = i + 1;
    }
    EXPECT_LT(lastDraw, lastCopy) << "nothing drawn after the read-back";
    // The textures made for the interrupted draw have to be released on this early way out too.
    EXPECT_EQ(testsupport::LowLiveBlocks(), blocks);
}

}  // namespace
