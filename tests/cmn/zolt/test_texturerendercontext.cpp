// Texture render contexts: restore lists, targets of their view ports and the
// way through a device reset on the null device; on the gl device, drawing
// into a texture, sampling it on the screen, and doing so again after a loss.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cmn/zolt/Caps.h"
#include "cmn/zolt/Device.h"
#include "cmn/zolt/RenderContext.h"
#include "cmn/zolt/TextureRenderContext.h"
#include "cmn/zolt/Viewport.h"
#include "platform/d3d8/d3d8ext.h"

#include "tests/cmn/zolt/GlContextOpen.h"
#include "tests/support/GlTestEnv.h"
#include "tests/support/LowHeap.h"
#include "tests/support/ZoltReportCapture.h"
#include "tests/support/ZoltHeap.h"

namespace {

using ZOLT::TAR;
using ZOLT::Viewport;
using Private = TextureRenderContextPrivate;

// Holds the allocation tag to refuse, or null to refuse nothing. Open and TearDown both set it
// back to null, so a test that stops early cannot pass its refusal on to the next one.
const char* gRefuseTag = nullptr;

// Open installs this as the library's allocator. The whole tag is compared by content, so one kind
// of allocation fails while everything around it still succeeds.
void* RefusingAlloc(size_t size, const char* tag) {
    if (gRefuseTag && std::strcmp(tag, gRefuseTag) == 0) return nullptr;
    return testsupport::LowAlloc(size, tag);  // TARs hold 32-bit addresses
}
void LowFree(void* pointer, size_t) { testsupport::LowFree(pointer); }

// Restore-list entries of one context: (front-buffer entries, z-buffer entries).
std::pair<int, int> EntriesOf(TextureRenderContext* context) {
    // Both lists are global and shared by all contexts, so each entry is matched against the
    // address of this context's private part. The comparison adds 1 or 0 to the count.
    int front = 0, z = 0;
    for (Private::FrontBufferToRestore* e = Private::gpFrontBuffers; e; e = e->mpNext)
        front += e->mpContext == &context->mPrivate;
    for (Private::ZBufferToRestore* e = Private::gpZBuffers; e; e = e->mpNext) z += e->mpContext == &context->mPrivate;
    return {front, z};
}

// Opens a windowed context on a caller's window with the chosen back end.
class ContextOnBackend : public ::testing::Test {
protected:
    testsupport::ZoltReportCapture reports;

    // The heap and the back end are chosen before the device is opened, so the opening itself
    // already runs through both. Reports are cleared first, so a test sees only what its own
    // device raised.
    void Open(D3D8Backend backend, HWND window, int size) {
        reports.clear();
        gRefuseTag = nullptr;
        testsupport::SetZoltHeap(RefusingAlloc, LowFree);
        D3D8_SetBackend(backend);
        D3D8_ResetNullConfig();
        mWindow = window;
        // A fatal assertion inside a called function only leaves that function. The wrapper makes
        // Open stop too, instead of going on with a device that was not opened.
        ASSERT_NO_FATAL_FAILURE(gltest::OpenContext(size, size, &mDevice, &mContext, &mWindow, 8));
        ASSERT_NE(ZOLT::GetD3DDevice(), nullptr);
    }

    // Runs even when SetUp failed, hence the check of mDevice. The order is contexts, then their
    // targets, then the device, and the heap last, so that what RefusingAlloc handed out still
    // goes back through LowFree.
    void TearDown() override {
        gRefuseTag = nullptr;
        if (mDevice) {
            // Takes the head of the list afresh each time, because destroying a context removes it
            // from the list. Tests may therefore leave the contexts they create to this loop.
            while (TextureRenderContext* c = mDevice->TextureRenderContextList())
                mDevice->DestroyTextureRenderContext(c);
            for (TAR* t : mTars) ZOLT::DestroyTAR(t);
        }
        gltest::CloseDevice(&mDevice);
        testsupport::SetZoltHeap(nullptr, nullptr);
    }

    // Registers a target for destruction in TearDown and hands it back. Null passes through
    // unregistered, so callers can wrap the creating call and check the result afterwards. A
    // target that a test destroys itself must not go through here, or it would be destroyed twice.
    TAR* Keep(TAR* tar) {
        if (tar) mTars.push_back(tar);
        return tar;
    }

    // A lost device that needs a reset, noticed at the end of a frame.
    void LoseAndRecover() {
        // The loss is only simulated here; EndFrame is the call that notices it and resets the
        // device. TestCooperativeLevel answers D3D_OK only once that reset has succeeded, so the
        // last check proves the recovery took place.
        ASSERT_EQ(D3D8_SimulateDeviceLoss(ZOLT::GetD3DDevice(), 0, true), D3D_OK);
        mContext->EndFrame();
        ASSERT_EQ(ZOLT::GetD3DDevice()->TestCooperativeLevel(), D3D_OK);
    }

    HWND mWindow = 0;
    ZOLT::Device* mDevice = nullptr;
    RenderContext* mContext = nullptr;
    std::vector<TAR*> mTars;
};

// ---- Null device ------------------------------------------------------------------------

class NullTextureContext : public ContextOnBackend {
protected:
    // The texture is 128 by 64 on a 256 by 256 screen: width and height differ, so swapped values
    // show, and both are smaller than the screen, so texture limits can be told from screen
    // limits. The context starts without a target; each test sets its own.
    void SetUp() override {
        Open(D3D8Backend::Null, 0x77, 256);
        mColour = Keep(ZOLT::CreateRenderTargetTAR(128, 64, 32));
        mDepth = Keep(ZOLT::CreateDepthStencilTAR(mContext, 128, 64, 16));
        ASSERT_TRUE(mColour && mDepth);
        ASSERT_NE(mColour->GetTexture(), nullptr);
        ASSERT_NE(mDepth->GetSurface(), nullptr);
        mTexture = mDevice->CreateTextureRenderContext();
        ASSERT_NE(mTexture, nullptr);
    }

    TAR* mColour = nullptr;
    TAR* mDepth = nullptr;
    TextureRenderContext* mTexture = nullptr;
};

TEST_F(NullTextureContext, ATargetGivesSizeBitsAndSurfaces) {
    EXPECT_EQ(mTexture->SetRenderTarget(mColour, mDepth), 1);
    float w = 0, h = 0;
    mTexture->GetResolution(&w, &h);
    EXPECT_EQ(w, 128.0f);
    EXPECT_EQ(h, 64.0f);
    EXPECT_EQ(mTexture->GetColourBitsPerPixel(), 32);
    EXPECT_EQ(mTexture->GetDepthBitsPerPixel(), 16);
    EXPECT_EQ(mTexture->GetDepthSurface(), mDepth->GetSurface());
    IDirect3DSurface8* level0 = nullptr;
    ASSERT_EQ(mColour->GetTexture()->GetSurfaceLevel(0, &level0), D3D_OK);
    EXPECT_EQ(mTexture->GetColourSurface(), level0);
    // GetSurfaceLevel added a reference for the caller. It is given back once the pointers have
    // been compared, since a level still held would stand in the way of a device reset.
    level0->Release();

    // View ports of the context are clamped to the texture, not the screen.
    Viewport* vp = mTexture->CreateViewport();
    ASSERT_NE(vp, nullptr);
    // The request is exactly the size of the screen, so a clamp to the screen would leave it at
    // 256 by 256. A result of 128 by 64 can only come from the texture.
    vp->SetViewport(0, 0, 256, 256, 0, 1);
    float x, y, vw, vh, zn, zf;
    vp->GetViewport(&x, &y, &vw, &vh, &zn, &zf);
    EXPECT_EQ(vw, 128.0f);
    EXPECT_EQ(vh, 64.0f);

    // Without a depth target there is no depth surface.
    EXPECT_EQ(mTexture->SetRenderTarget(mColour, nullptr), 1);
    EXPECT_EQ(mTexture->GetDepthSurface(), nullptr);
    EXPECT_EQ(mTexture->GetDepthBitsPerPixel(), 0);
    // The second SetRenderTarget replaced the entries of the first instead of adding to them, and
    // a context without a depth target still has its z-buffer entry.
    EXPECT_EQ(EntriesOf(mTexture), std::make_pair(1, 1));
}

TEST_F(NullTextureContext, EachContextKeepsOneEntryPerRestoreList) {
    // This context is set up first so that its entries are the older ones, behind those of
    // mTexture in both lists.
    TextureRenderContext* other = mDevice->CreateTextureRenderContext();
    TAR* otherColour = Keep(ZOLT::CreateRenderTargetTAR(32, 32, 16));
    ASSERT_NE(otherColour, nullptr);
    other->SetRenderTarget(otherColour, nullptr);

    mTexture->SetRenderTarget(mColour, mDepth);
    // The repeated call must replace the entries; if it only added them, the counts below would be
    // (2, 2).
    mTexture->SetRenderTarget(mColour, mDepth);
    EXPECT_EQ(EntriesOf(mTexture), std::make_pair(1, 1));
    EXPECT_EQ(EntriesOf(other), std::make_pair(1, 1));
    // Newest first: this context's entries lead both lists.
    EXPECT_EQ(Private::gpFrontBuffers->mpContext, &mTexture->mPrivate);
    EXPECT_EQ(Private::gpZBuffers->mpContext, &mTexture->mPrivate);
    EXPECT_EQ(Private::gpZBuffers->mpTar, mDepth);

    // Removes the entries at the head of both lists. The remaining context's entry must become the
    // head with no neighbour on either side, which fails if unlinking leaves a link to a freed
    // entry.
    mDevice->DestroyTextureRenderContext(mTexture);
    mTexture = nullptr;
    ASSERT_NE(Private::gpFrontBuffers, nullptr);
    EXPECT_EQ(Private::gpFrontBuffers->mpContext, &other->mPrivate);
    EXPECT_EQ(Private::gpFrontBuffers->mpPrev, nullptr);
    EXPECT_EQ(Private::gpFrontBuffers->mpNext, nullptr);
    ASSERT_NE(Private::gpZBuffers, nullptr);
    EXPECT_EQ(Private::gpZBuffers->mpContext, &other->mPrivate);
    EXPECT_EQ(Private::gpZBuffers->mpNext, nullptr);
}

TEST_F(NullTextureContext, ViewPortsDrawIntoTheTextureAndTheScreenTakesTheBackBufferAgain) {
    mTexture->SetRenderTarget(mColour, mDepth);
    Viewport* inTexture = mTexture->CreateViewport();
    Viewport* onScreen = mContext->CreateViewport();
    inTexture->SetViewport(0, 0, 128, 64, 0, 1);
    onScreen->SetViewport(0, 0, 256, 256, 0, 1);

    // Drops the calls made while setting up, so the lists compared below hold only what the two
    // view ports cause.
    D3D8_CallLog().Clear();
    mTexture->BeginFrame();
    EXPECT_EQ(mDevice->GetCurrentTextureRenderContext(), mTexture);
    inTexture->Begin();
    EXPECT_EQ(mTexture->GetActiveViewport(), inTexture);
    // Each context tracks its own active view port, so beginning one in the texture leaves the
    // screen context without any.
    EXPECT_EQ(mContext->GetActiveViewport(), nullptr);
    inTexture->End();
    mTexture->EndFrame();
    EXPECT_EQ(mDevice->GetCurrentTextureRenderContext(), nullptr);
    onScreen->Begin();
    onScreen->End();

    const auto id = [](IUnknown8* o) { return std::to_string(D3D8_ObjectId(o)); };
    // The full list is compared, so a surplus call fails as well: one switch to the texture, one
    // back to the back buffer, and none from End or EndFrame.
    EXPECT_EQ(D3D8_CallLog().Texts("SetRenderTarget"),
              (std::vector<std::string>{
                  "SetRenderTarget(" + id(mTexture->GetColourSurface()) + "," + id(mDepth->GetSurface()) + ")",
                  "SetRenderTarget(" + id(mContext->GetBackBufferSurface()) + "," +
                      id(mContext->GetDepthStencilSurface()) + ")"}));
    // The log gives depths as the bits of a float: 1065353216 is 1.0f, the far depth passed to
    // SetViewport above.
    EXPECT_EQ(D3D8_CallLog().Texts("SetViewport"),
              (std::vector<std::string>{"SetViewport(0,0,128,64,0,1065353216)",
                                        "SetViewport(0,0,256,256,0,1065353216)"}));
}

TEST_F(NullTextureContext, DestroyingTheActiveViewPortForgetsIt) {
    mTexture->SetRenderTarget(mColour, mDepth);
    Viewport* first = mTexture->CreateViewport();
    Viewport* second = mTexture->CreateViewport();
    first->SetViewport(0, 0, 64, 64, 0, 1);
    second->SetViewport(0, 0, 32, 32, 0, 1);
    first->Begin();
    mTexture->DestroyViewport(first);  // still begun
    EXPECT_EQ(mTexture->GetActiveViewport(), nullptr);
    // Beginning another view port must not reach the freed one.
    second->Begin();
    // A view port that begins while another is active remembers that one as suspended. Had the
    // context kept its pointer to the destroyed view port, it would turn up here and End would go
    // back to freed memory.
    EXPECT_EQ(second->mpSuspended, Viewport::kNoneSuspended);
    second->End();
    EXPECT_EQ(mTexture->GetActiveViewport(), nullptr);
}

TEST_F(NullTextureContext, SurfacesComeBackAfterAReset) {
    mTexture->SetRenderTarget(mColour, mDepth);
    LoseAndRecover();
    ASSERT_NE(mColour->GetTexture(), nullptr);
    ASSERT_NE(mDepth->GetSurface(), nullptr);
    IDirect3DSurface8* level0 = nullptr;
    // The level is fetched anew from the restored texture; comparing with a pointer saved before
    // the loss would prove nothing, as the reset replaces the surfaces.
    ASSERT_EQ(mColour->GetTexture()->GetSurfaceLevel(0, &level0), D3D_OK);
    EXPECT_EQ(mTexture->GetColourSurface(), level0);
    level0->Release();
    EXPECT_EQ(mTexture->GetDepthSurface(), mDepth->GetSurface());
    EXPECT_EQ(EntriesOf(mTexture), std::make_pair(1, 1));

    // The restored target takes drawing again.
    Viewport* vp = mTexture->CreateViewport();
    vp->SetViewport(0, 0, 128, 64, 0, 1);
    D3D8_CallLog().Clear();
    vp->Begin();
    vp->End();
    // This has to be a fatal check, because the next line reads element 0 of the same result.
    ASSERT_EQ(D3D8_CallLog().Filter("SetRenderTarget").size(), 1u);
    EXPECT_EQ(D3D8_CallLog().Filter("SetRenderTarget")[0].args[0], D3D8_ObjectId(mTexture->GetColourSurface()));
}

TEST_F(NullTextureContext, ATargetThatDoesNotComeBackLosesItsEntries) {
    TextureRenderContext* other = mDevice->CreateTextureRenderContext();
    TAR* otherColour = Keep(ZOLT::CreateRenderTargetTAR(32, 32, 32));
    other->SetRenderTarget(otherColour, nullptr);
    mTexture->SetRenderTarget(mColour, mDepth);

    // The steps of a reset, with this context's targets failing to come back.
    TextureRenderContext::ReleaseSurfaces();
    // Contexts let go of their surfaces before the targets are released, and take them again only
    // after the targets are restored. Running the steps by hand leaves room between the two
    // restores to spoil a target.
    EXPECT_EQ(mTexture->GetColourSurface(), nullptr);
    EXPECT_EQ(mTexture->GetDepthSurface(), nullptr);
    ZOLT::ReleaseRenderTargetTARs();
    ZOLT::RestoreRenderTargetTARs();
    ASSERT_NE(mColour->GetTexture(), nullptr);
    ASSERT_NE(mDepth->GetSurface(), nullptr);
    // Takes away the texture and surface that just came back, and clears the pointers so that the
    // restore calls find null instead of a freed object.
    mColour->mpShared->texture->Release();
    mColour->mpShared->texture = nullptr;
    mDepth->mpShared->surface->Release();
    mDepth->mpShared->surface = nullptr;
    TextureRenderContext::RestoreFrontBuffers();
    TextureRenderContext::RestoreZBuffers();

    EXPECT_EQ(EntriesOf(mTexture), std::make_pair(0, 0));
    EXPECT_EQ(mTexture->GetColourSurface(), nullptr);
    EXPECT_EQ(mTexture->GetDepthSurface(), nullptr);
    // The other context's entries (its z entry has no depth target) stay.
    EXPECT_EQ(EntriesOf(other), std::make_pair(1, 1));
    EXPECT_NE(other->GetColourSurface(), nullptr);
}

TEST_F(NullTextureContext, ATargetDestroyedFirstIsForgottenAndDoesNotBlockAReset) {
    // These two are not passed to Keep, because the test destroys them itself while the context
    // still uses them.
    TAR* colour = ZOLT::CreateRenderTargetTAR(64, 64, 32);
    TAR* depth = ZOLT::CreateDepthStencilTAR(mContext, 64, 64, 16);
    ASSERT_TRUE(colour && depth);
    mTexture->SetRenderTarget(colour, depth);
    ASSERT_NE(mTexture->GetColourSurface(), nullptr);
    ZOLT::DestroyTAR(colour);
    ZOLT::DestroyTAR(depth);
    EXPECT_EQ(mTexture->GetColourSurface(), nullptr);
    EXPECT_EQ(mTexture->GetDepthSurface(), nullptr);
    EXPECT_EQ(EntriesOf(mTexture), std::make_pair(0, 0));

    LoseAndRecover();  // a held level of the freed texture would refuse the reset
    EXPECT_EQ(mTexture->GetColourSurface(), nullptr);
    EXPECT_EQ(EntriesOf(mTexture), std::make_pair(0, 0));
}

TEST_F(NullTextureContext, RefusalsAreReportedAndLeaveNothingBehind) {
    // Without a colour target nothing is set and nothing is listed.
    EXPECT_EQ(mTexture->SetRenderTarget(nullptr, mDepth), 0);
    EXPECT_FALSE(reports.empty());
    EXPECT_EQ(EntriesOf(mTexture), std::make_pair(0, 0));
    EXPECT_EQ(mTexture->GetColourSurface(), nullptr);

    // A restore entry that cannot be allocated is not added.
    reports.clear();
    // Refuses only the z-buffer entry. The target is still set and the call returns 1, but the
    // context is left with (1, 0).
    gRefuseTag = "TextureRenderContextPrivate::ZBufferToRestore new";
    EXPECT_EQ(mTexture->SetRenderTarget(mColour, mDepth), 1);
    EXPECT_EQ(EntriesOf(mTexture), std::make_pair(1, 0));
    EXPECT_FALSE(reports.empty());
    // Now the front-buffer entry is refused and the z-buffer one is not, yet the count is (0, 0):
    // the entry from the call before is gone, and no z-buffer entry is added without its
    // front-buffer partner.
    gRefuseTag = "TextureRenderContextPrivate::FrontBufferToRestore new";
    EXPECT_EQ(mTexture->SetRenderTarget(mColour, mDepth), 1);
    EXPECT_EQ(EntriesOf(mTexture), std::make_pair(0, 0));
    EXPECT_NE(mTexture->GetColourSurface(), nullptr);
    gRefuseTag = nullptr;

    // Cards that cannot render to textures get no targets.
    ZOLT::DeviceCapabilities* caps = ZOLT::GetDeviceCaps();
    ASSERT_NE(caps, nullptr);
    // The capabilities are changed in place through the pointer, so the bit has to be cleared
    // again after the two checks.
    caps->quirks |= ZOLT::QUIRK_NO_RENDER_TARGET_TEXTURES;
    EXPECT_EQ(ZOLT::CreateRenderTargetTAR(16, 16, 32), nullptr);
    EXPECT_EQ(ZOLT::CreateDepthStencilTAR(mContext, 16, 16, 16), nullptr);
    caps->quirks &= ~ZOLT::QUIRK_NO_RENDER_TARGET_TEXTURES;
}

// ---- gl device --------------------------------------------------------------------------

constexpr int kScreenTexturerendercontext = 64;
// Half the screen size, and ShowTexture draws it 32 pixels wide and high, so one texel covers
// exactly one screen pixel.
constexpr int kTextureSize = 32;

// The field order must match the vertex format below: transformed position, diffuse colour, one
// pair of texture coordinates. The struct's size is also the stride passed to DrawPrimitiveUP.
struct ScreenVertexTexturerendercontext {
    float x, y, z, rhw;
    D3DCOLOR colour;
    float u, v;
};
constexpr DWORD kScreenFvfTexturerendercontext = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

class GlTextureContext : public ContextOnBackend {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(mHidden.Open("zolt", kScreenTexturerendercontext));
        Open(D3D8Backend::GL, mHidden.handle, kScreenTexturerendercontext);
    }
    // The device is closed before the window it draws to.
    void TearDown() override {
        ContextOnBackend::TearDown();
        mHidden.Close();
    }

    // Corners are in pixels of the current target, as the vertices are already transformed. Only u
    // varies by argument; v runs from 0 at the top to 1 at the bottom.
    static void DrawRect(float x0, float y0, float x1, float y1, D3DCOLOR colour, float u0, float u1) {
        IDirect3DDevice8* d = ZOLT::GetD3DDevice();
        const ScreenVertexTexturerendercontext quad[4] = {{x0, y0, 0.5f, 1, colour, u0, 0},
                                      {x1, y0, 0.5f, 1, colour, u1, 0},
                                      {x1, y1, 0.5f, 1, colour, u1, 1},
                                      {x0, y1, 0.5f, 1, colour, u0, 1}};
        // Culling, depth test, fog and blending are switched off so that the colours arrive
        // exactly as given, whatever state was left behind.
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        d->SetRenderState(D3DRS_ZENABLE, FALSE);
        d->SetRenderState(D3DRS_FOGENABLE, FALSE);
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        d->SetVertexShader(kScreenFvfTexturerendercontext);
        ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(ScreenVertexTexturerendercontext)), D3D_OK);
    }

    // Texture: left half green (drawn), right half the clear colour.
    void RenderIntoTexture(Viewport* vp, D3DCOLOR clear) {
        IDirect3DDevice8* d = ZOLT::GetD3DDevice();
        mTexture->BeginFrame();
        vp->Begin();
        vp->SetClearColour(clear);
        vp->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
        // The texture being drawn into must not also be bound as a source.
        d->SetTexture(0, nullptr);
        DrawRect(0, 0, kTextureSize / 2, kTextureSize, 0xFF00FF00, 0, 0);
        vp->End();
        mTexture->EndFrame();
    }

    // Screen: blue, with the texture shown at (16,16)-(48,48).
    void ShowTexture(Viewport* vp) {
        IDirect3DDevice8* d = ZOLT::GetD3DDevice();
        vp->Begin();
        vp->SetClearColour(0xFF0000FF);
        vp->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
        d->SetTexture(0, mColour->GetTexture());
        // Passes the texel on unchanged and ignores the white vertex colour. Point filtering keeps
        // the edge between the two halves from mixing.
        d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        d->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
        d->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_POINT);
        DrawRect(16, 16, 48, 48, 0xFFFFFFFF, 0, 1);
        // Unbinds the texture, since the next round draws into it and a reset in between has to
        // release it.
        d->SetTexture(0, nullptr);
        vp->End();
    }

    // Reads one back-buffer pixel at 4 bytes each, with Pitch as the length of a row, and masks
    // off the top byte. The value for a failed lock has bits in that byte, so it can never equal a
    // colour that was really read.
    uint32_t Pixel(int x, int y) {
        uint32_t value = 0;
        IDirect3DSurface8* back = mContext->GetBackBufferSurface();
        D3DLOCKED_RECT locked;
        if (back->LockRect(&locked, nullptr, D3DLOCK_READONLY) != D3D_OK) return 0xDEADBEEF;
        std::memcpy(&value, static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, 4);
        back->UnlockRect();
        return value & 0xFFFFFF;
    }

    // The quad starts at x = 16, so pixel 20 shows texel 4, in the green columns 0 to 15, and
    // pixel 44 shows texel 28, in the cleared columns 16 to 31.
    void ExpectPicture(uint32_t right) {
        EXPECT_EQ(Pixel(4, 4), 0x0000FFu);    // outside the quad
        EXPECT_EQ(Pixel(20, 32), 0x00FF00u);  // left half of the texture
        EXPECT_EQ(Pixel(44, 32), right);      // right half: the texture's clear colour
        EXPECT_EQ(Pixel(60, 60), 0x0000FFu);
    }

    gltest::HiddenWindow mHidden;
    TAR* mColour = nullptr;
    TextureRenderContext* mTexture = nullptr;
};

TEST_F(GlTextureContext, DrawsIntoATextureAndSamplesItAgainAfterADeviceLoss) {
    mColour = Keep(ZOLT::CreateRenderTargetTAR(kTextureSize, kTextureSize, 32));
    TAR* depth = Keep(ZOLT::CreateDepthStencilTAR(mContext, kTextureSize, kTextureSize, 16));
    ASSERT_TRUE(mColour && depth);
    mTexture = mDevice->CreateTextureRenderContext();
    ASSERT_EQ(mTexture->SetRenderTarget(mColour, depth), 1);
    Viewport* inTexture = mTexture->CreateViewport();
    Viewport* onScreen = mContext->CreateViewport();
    inTexture->SetViewport(0, 0, kTextureSize, kTextureSize, 0, 1);
    onScreen->SetViewport(0, 0, kScreenTexturerendercontext, kScreenTexturerendercontext, 0, 1);

    mContext->BeginFrame();
    RenderIntoTexture(inTexture, 0xFFFF0000);
    ShowTexture(onScreen);
    ExpectPicture(0xFF0000u);

    // Kept as an id, not a pointer: the object is released during the reset, and a new one could
    // land at the same address.
    const uint32_t before = D3D8_ObjectId(mColour->GetTexture());
    LoseAndRecover();
    ASSERT_NE(mColour->GetTexture(), nullptr);
    ASSERT_NE(mTexture->GetColourSurface(), nullptr);
    EXPECT_EQ(mTexture->GetDepthSurface(), depth->GetSurface());
    EXPECT_NE(D3D8_ObjectId(mColour->GetTexture()), before);  // made again

    mContext->BeginFrame();
    // A different clear colour from the first round, so a picture left over from before the loss
    // cannot pass.
    RenderIntoTexture(inTexture, 0xFFFFFF00);
    ShowTexture(onScreen);
    ExpectPicture(0xFFFF00u);
}

}  // namespace
