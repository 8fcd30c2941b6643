// View ports on the null device: clamping and the projection correction,
// projections, Begin/End nesting as the device sees it, the published
// matrices by name, sphere culling, and the device's lists of contexts.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cmn/zolt/Device.h"
#include "cmn/zolt/Matrix4.h"
#include "cmn/zolt/RenderContext.h"
#include "cmn/zolt/SymbolPool.h"
#include "cmn/zolt/TextureRenderContext.h"
#include "cmn/zolt/Viewport.h"
#include "platform/d3d8/d3d8ext.h"

#include "tests/support/GlTestEnv.h"
#include "tests/support/ZoltReportCapture.h"
#include "tests/support/ZoltHeap.h"

namespace {

using ZOLT::Matrix4;
using ZOLT::Viewport;

// Allocation hook that can refuse one tag and records every free (blocks
// below 4 GiB, as the render methods' records need).
struct AllocRecord {
    // Held as a string copy, so the tests compare tags with literals by content and need nothing
    // from the caller after the allocation.
    std::string tag;
    size_t size;
};
std::vector<AllocRecord> gAllocs;
// Sizes the library passes to the deallocator, in order of the frees. It is a global shared by
// both fixtures, so a test that counts frees clears it right before the step it measures.
std::vector<size_t> gFreeSizes;
// Null refuses nothing. The match is on the whole string, so "RenderContext new" does not also
// refuse "TextureRenderContext new".
const char* gRefuseTagViewport = nullptr;

// The refusal comes before the record, so gAllocs lists just the requests that were passed on to
// the low heap. The tag must not be null, because the comparison and the record both read it as a
// string.
void* TestAlloc(size_t size, const char* tag) {
    if (gRefuseTagViewport && std::strcmp(tag, gRefuseTagViewport) == 0) return nullptr;
    gAllocs.push_back({tag, size});
    return testsupport::LowAlloc(size, tag);
}

// LowFree takes no size, so a wrong size from the library would go unnoticed unless it were
// recorded here.
void TestFree(void* pointer, size_t size) {
    gFreeSizes.push_back(size);
    testsupport::LowFree(pointer);
}

// Compares bits, not values: 0.0 and -0.0 count as different and no rounding is forgiven. That
// suits matrices that were copied or formed by the same operations; hand-computed values need
// EXPECT_NEAR instead.
bool SameMatrix(const MATRIX4& a, const MATRIX4& b) { return std::memcmp(a.m, b.m, sizeof a.m) == 0; }

// The call log prints float arguments as their 32 bits in decimal, so expected texts go through
// this. For example 1.0f is 0x3F800000 and reads 1065353216. The copy by memcpy avoids the
// undefined behaviour of reading a float through an integer pointer.
uint32_t BitsViewport(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// The device's lists need no Direct3D device.
class ContextFactory : public ::testing::Test {
protected:
    testsupport::ZoltReportCapture reports;

    // The heap hooks go in before the device exists, so that its contexts are allocated and freed
    // through the same pair. Init is not called, which is why these tests cover list keeping and
    // no drawing.
    void SetUp() override {
        reports.clear();
        gAllocs.clear();
        gFreeSizes.clear();
        gRefuseTagViewport = nullptr;
        testsupport::SetZoltHeap(TestAlloc, TestFree);
        mDevice = new ZOLT::Device();
    }
    // Takes the head of each list until it is null, which ends because destroying a context
    // unlinks it. Refusal is lifted before anything is destroyed, and the hooks are removed last
    // so that blocks go back through the heap they came from.
    void TearDown() override {
        gRefuseTagViewport = nullptr;
        while (RenderContext* c = mDevice->RenderContextList()) mDevice->DestroyRenderContext(c);
        while (TextureRenderContext* c = mDevice->TextureRenderContextList()) mDevice->DestroyTextureRenderContext(c);
        // Comes after both lists are empty and while TestFree is still installed.
        delete mDevice;
        testsupport::SetZoltHeap(nullptr, nullptr);
    }

    // Follows GetNext from the head, so the vector has the list's own order. Comparing whole
    // vectors checks length, order and links at once: a context left linked, or one dropped along
    // with its neighbour, shows up as a mismatch.
    std::vector<RenderContext*> RenderContexts() {
        std::vector<RenderContext*> out;
        for (RenderContext* c = mDevice->RenderContextList(); c; c = c->GetNext()) out.push_back(c);
        return out;
    }
    // Texture contexts hang on a chain of their own, so creating or destroying one kind must not
    // disturb the result for the other.
    std::vector<TextureRenderContext*> TextureContexts() {
        std::vector<TextureRenderContext*> out;
        for (TextureRenderContext* c = mDevice->TextureRenderContextList(); c; c = c->GetNext()) out.push_back(c);
        return out;
    }

    ZOLT::Device* mDevice = nullptr;
};

// Creation puts a context at the head and makes it current. The test then removes one from the
// middle, one from the end and the last one left, which are the three ways of unlinking that
// differ.
TEST_F(ContextFactory, RenderContextsAreListedNewestFirstAndTheCurrentOneFollowsDestruction) {
    RenderContext* a = mDevice->CreateRenderContext();
    RenderContext* b = mDevice->CreateRenderContext();
    RenderContext* c = mDevice->CreateRenderContext();
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(RenderContexts(), (std::vector<RenderContext*>{c, b, a}));
    EXPECT_EQ(mDevice->GetCurrentRenderContext(), c);
    EXPECT_EQ(a->GetDevice(), mDevice);

    // Makes the oldest context current, so the list is c, b, a with the current one at the tail.
    // Destroying b then has to join c to a without touching the current pointer.
    mDevice->SetCurrentRenderContext(a);
    mDevice->DestroyRenderContext(b);  // not current: the current one stays
    EXPECT_EQ(RenderContexts(), (std::vector<RenderContext*>{c, a}));
    EXPECT_EQ(mDevice->GetCurrentRenderContext(), a);

    mDevice->DestroyRenderContext(a);  // current: the head takes over
    EXPECT_EQ(RenderContexts(), (std::vector<RenderContext*>{c}));
    EXPECT_EQ(mDevice->GetCurrentRenderContext(), c);

    // With no head to fall back on, the current pointer has to become null instead of keeping the
    // freed context.
    mDevice->DestroyRenderContext(c);
    EXPECT_TRUE(RenderContexts().empty());
    EXPECT_EQ(mDevice->GetCurrentRenderContext(), nullptr);
}

TEST_F(ContextFactory, AllocationsCarryTheirTagsAndFreesTheirSizes) {
    RenderContext* rc = mDevice->CreateRenderContext();
    TextureRenderContext* tc = mDevice->CreateTextureRenderContext();
    ASSERT_TRUE(rc && tc);
    // Both start at zero, so a tag that never turns up fails the comparison with sizeof below. The
    // loop passes over whatever else was allocated since SetUp.
    size_t rcSize = 0, tcSize = 0;
    for (const AllocRecord& r : gAllocs) {
        if (r.tag == "RenderContext new") rcSize = r.size;
        if (r.tag == "TextureRenderContext new") tcSize = r.size;
    }
    EXPECT_EQ(rcSize, sizeof(RenderContext));
    EXPECT_EQ(tcSize, sizeof(TextureRenderContext));
    // Cleared here so the exact one-element vector below also shows that a texture context without
    // view ports gives back a single block.
    gFreeSizes.clear();
    mDevice->DestroyTextureRenderContext(tc);
    EXPECT_EQ(gFreeSizes, (std::vector<size_t>{sizeof(TextureRenderContext)}));
}

// Unlike a render context, a texture context is current just between BeginFrame and EndFrame.
// Creation links it into the list and leaves the current pointer null.
TEST_F(ContextFactory, TextureContextsNeverBecomeCurrentByCreation) {
    TextureRenderContext* a = mDevice->CreateTextureRenderContext();
    TextureRenderContext* b = mDevice->CreateTextureRenderContext();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(TextureContexts(), (std::vector<TextureRenderContext*>{b, a}));
    EXPECT_EQ(mDevice->GetCurrentTextureRenderContext(), nullptr);

    a->BeginFrame();
    EXPECT_EQ(mDevice->GetCurrentTextureRenderContext(), a);
    EXPECT_TRUE(a->IsDrawing());
    a->EndFrame();
    EXPECT_EQ(mDevice->GetCurrentTextureRenderContext(), nullptr);
    EXPECT_FALSE(a->IsDrawing());

    // Destroying the drawing target leaves no stale current context behind.
    b->BeginFrame();
    // The context is destroyed between BeginFrame and EndFrame, so nobody will call EndFrame for
    // it. The destruction itself has to clear the device's current pointer, or it would point at
    // freed memory.
    mDevice->DestroyTextureRenderContext(b);
    EXPECT_EQ(mDevice->GetCurrentTextureRenderContext(), nullptr);
    EXPECT_EQ(TextureContexts(), (std::vector<TextureRenderContext*>{a}));
}

// One context of each kind exists before memory is refused, so the checks can tell a list left
// alone from one that was emptied or relinked.
TEST_F(ContextFactory, FailedAllocationsLeaveTheListsAlone) {
    RenderContext* first = mDevice->CreateRenderContext();
    TextureRenderContext* firstTexture = mDevice->CreateTextureRenderContext();
    gRefuseTagViewport = "RenderContext new";
    EXPECT_EQ(mDevice->CreateRenderContext(), nullptr);
    gRefuseTagViewport = "TextureRenderContext new";
    EXPECT_EQ(mDevice->CreateTextureRenderContext(), nullptr);
    EXPECT_EQ(RenderContexts(), (std::vector<RenderContext*>{first}));
    EXPECT_EQ(TextureContexts(), (std::vector<TextureRenderContext*>{firstTexture}));
    // A failed creation must also leave the current context as it was, since a successful one
    // would have replaced it.
    EXPECT_EQ(mDevice->GetCurrentRenderContext(), first);

    // Replaces the earlier refusal. Render contexts and texture contexts allocate their view ports
    // under this same tag, so one setting covers both calls.
    gRefuseTagViewport = "ZOLT::Viewport new";
    EXPECT_EQ(first->CreateViewport(), nullptr);
    EXPECT_EQ(firstTexture->CreateViewport(), nullptr);
    EXPECT_EQ(first->GetViewports(), nullptr);
    EXPECT_EQ(firstTexture->GetViewports(), nullptr);
}

TEST_F(ContextFactory, ForeignContextsAndViewPortsAreRefused) {
    ZOLT::Device other;  // becomes the library's current device; harmless here
    RenderContext* mine = mDevice->CreateRenderContext();
    RenderContext* theirs = other.CreateRenderContext();
    mDevice->DestroyRenderContext(theirs);
    // Still being the head of its own device's list shows that the wrong device neither unlinked
    // nor freed it.
    EXPECT_EQ(other.RenderContextList(), theirs);
    EXPECT_EQ(RenderContexts(), (std::vector<RenderContext*>{mine}));
    EXPECT_FALSE(reports.empty());

    Viewport* vp = theirs->CreateViewport();
    ASSERT_NE(vp, nullptr);
    // Drops the report from the refused context, so the check below can be met only by a report
    // from the refused view port.
    reports.clear();
    mine->DestroyViewport(vp);
    EXPECT_EQ(theirs->GetViewports(), vp);
    EXPECT_FALSE(reports.empty());
    // The owner does accept it. The context goes while its device still exists, because that
    // device is a local that ends with the test body, before TearDown runs.
    other.DestroyRenderContext(theirs);
    EXPECT_EQ(other.RenderContextList(), nullptr);
}

// View ports are listed newest first, like contexts, and know their owner through one of two
// getters; the getter for the other kind of context returns null.
TEST_F(ContextFactory, ViewPortListsAndTheActivePointer) {
    RenderContext* rc = mDevice->CreateRenderContext();
    TextureRenderContext* tc = mDevice->CreateTextureRenderContext();
    Viewport* r1 = rc->CreateViewport();
    Viewport* r2 = rc->CreateViewport();
    Viewport* t1 = tc->CreateViewport();
    Viewport* t2 = tc->CreateViewport();
    ASSERT_TRUE(r1 && r2 && t1 && t2);
    EXPECT_EQ(rc->GetViewports(), r2);
    EXPECT_EQ(r2->GetNext(), r1);
    EXPECT_EQ(r1->GetRenderContext(), rc);
    EXPECT_EQ(t1->GetTextureRenderContext(), tc);
    EXPECT_EQ(t1->GetRenderContext(), nullptr);

    // Destroying the active view port of either kind of context forgets it.
    rc->SetActiveViewport(r1);
    // r1 is the tail here, so r2 must end up with a null link, and the active pointer must be
    // cleared because its target is gone.
    rc->DestroyViewport(r1);
    EXPECT_EQ(rc->GetActiveViewport(), nullptr);
    EXPECT_EQ(rc->GetViewports(), r2);
    EXPECT_EQ(r2->GetNext(), nullptr);

    // This time the active view port is also the head, so the list's head has to move on to t1 as
    // well.
    tc->SetActiveViewport(t2);
    tc->DestroyViewport(t2);
    EXPECT_EQ(tc->GetActiveViewport(), nullptr);
    EXPECT_EQ(tc->GetViewports(), t1);

    // Destroying another one leaves the active pointer alone.
    Viewport* t3 = tc->CreateViewport();
    // The active one is the older of the two and the one destroyed is the head, so clearing the
    // pointer on every destruction, or whenever the head goes, would fail here.
    tc->SetActiveViewport(t1);
    tc->DestroyViewport(t3);
    EXPECT_EQ(tc->GetActiveViewport(), t1);
}

TEST_F(ContextFactory, ANewViewPortHasItsDefaults) {
    TextureRenderContext* tc = mDevice->CreateTextureRenderContext();
    Viewport* vp = tc->CreateViewport();
    ASSERT_NE(vp, nullptr);
    Matrix4 identity;
    identity.SetIdentity();
    EXPECT_TRUE(SameMatrix(*vp->GetProjectionMatrix(), identity));
    EXPECT_TRUE(SameMatrix(*vp->GetViewMatrix(), identity));
    EXPECT_TRUE(SameMatrix(*vp->GetViewProjectionMatrix(), identity));
    // Compared exactly, as these are values set by the constructor or creator and not results of
    // arithmetic.
    EXPECT_EQ(vp->GetClearDepth(), 1.0f);
    EXPECT_EQ(vp->GetClearColour(), 0u);
    EXPECT_EQ(vp->GetCulling(), 0);
    EXPECT_FALSE(vp->IsOrthographic());
    EXPECT_FALSE(vp->IsActive());
    EXPECT_EQ(vp->mpSelf, vp);
    EXPECT_EQ(vp->mpBack, vp);

    // Without a render target there is nothing to cover.
    vp->SetViewport(5, 5, 100, 100, 0, 1);
    float x, y, w, h, zn, zf;
    vp->GetViewport(&x, &y, &w, &h, &zn, &zf);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(w, 0.0f);
    EXPECT_EQ(h, 0.0f);
}

// ---- With an open context on the null device ------------------------------------------

constexpr float kTargetW = 640.0f;
// The tests write 640 and 480 out as literals, for instance in the clamping table and the nesting
// test, so a change of the target size has to be carried into them.
constexpr float kTargetH = 480.0f;

// Opens a render context of 640 x 480 with two view ports and no real window. Most checks then
// compare texts from the back end's call log, or the globals that Begin publishes for the rest of
// the renderer.
class NullViewport : public ::testing::Test {
protected:
    testsupport::LowZoltHeap lowHeap;  // first: outlives the device
    testsupport::ZoltReportCapture reports;

    // The order matters: the back end is chosen and reset before Init, and the mode, window,
    // resolution and buffer depths are set before Open uses them. The log is cleared at the very
    // end, so a test sees none of the calls made while opening.
    void SetUp() override {
        reports.clear();
        ZOLT::SetReportLevel(10);
        D3D8_SetBackend(D3D8Backend::Null);
        D3D8_ResetNullConfig();
        mDevice = new ZOLT::Device();
        ASSERT_TRUE(mDevice->Init());
        mContext = mDevice->CreateRenderContext();
        ASSERT_NE(mContext, nullptr);
        mContext->SetDisplayMode(RenderContext::MODE_WINDOWED_CALLER);
        mContext->SetWindowHandle(&mWindow);
        mContext->SetResolution(kTargetW, kTargetH);
        mContext->SetZBufferDepth(24);
        // A stencil buffer next to the depth buffer is what lets the clear test expect the target,
        // depth and stencil flags together.
        mContext->SetStencilBits(8);
        ASSERT_EQ(mContext->Open(), 1);
        ASSERT_NE(ZOLT::GetD3DDevice(), nullptr);
        mA = mContext->CreateViewport();
        mB = mContext->CreateViewport();
        ASSERT_TRUE(mA && mB);
        D3D8_CallLog().Clear();
    }
    // gtest runs this even after a failed assertion in SetUp. The context and the view ports are
    // left to the device's Shutdown, so a test may destroy them early without anything here using
    // a stale pointer.
    void TearDown() override {
        if (mDevice) {
            mDevice->Shutdown();
            delete mDevice;
        }
    }

    // The scene and target calls of the log since the last Clear.
    static std::vector<std::string> SceneCalls() {
        // Keeps the log's order and drops other calls, such as state changes. Comparing the whole
        // vector therefore fixes both the sequence and the number of target, scene and viewport
        // calls.
        std::vector<std::string> out;
        for (const D3D8Call& c : D3D8_CallLog().Calls())
            if (c.Is("SetRenderTarget") || c.Is("BeginScene") || c.Is("EndScene") || c.Is("SetViewport"))
                out.push_back(c.Text());
        return out;
    }
    // The log names surfaces by object id, so the expected text is built from the ids of the
    // context's own back buffer and depth surface.
    std::string TargetCall() const {
        return "SetRenderTarget(" + std::to_string(D3D8_ObjectId(mContext->GetBackBufferSurface())) + "," +
               std::to_string(D3D8_ObjectId(mContext->GetDepthStencilSurface())) + ")";
    }
    // The depth range is fixed at 0 to 1, so it fits just those view ports set with that range.
    // ViewportCall(10, 20, 320, 240) ends in "240,0,1065353216)".
    static std::string ViewportCall(int x, int y, int w, int h) {
        return "SetViewport(" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) + "," +
               std::to_string(h) + "," + std::to_string(BitsViewport(0.0f)) + "," + std::to_string(BitsViewport(1.0f)) + ")";
    }

    // An integer handle that belongs to no window; the null back end opens without one.
    HWND mWindow = 0x51;
    ZOLT::Device* mDevice = nullptr;
    RenderContext* mContext = nullptr;
    Viewport* mA = nullptr;
    Viewport* mB = nullptr;
};

struct RectCase {
    const char* what;
    float x, y, w, h;
    // The rectangle expected after clamping, as whole pixels.
    int ix, iy, iw, ih;
    bool corrected;  // scale, offsets and extents differ from the identity terms
};

// Cutting keeps the covered part and does not shift the request. A view from -100 with width 300
// reaches to 200, so it becomes 0 with width 200; one from 540 with width 200 would reach 740 and
// keeps 100 columns. An origin of 10.75 loses its fraction without counting as a cut.
TEST_F(NullViewport, TheRectangleIsClampedToTheTarget) {
    const RectCase cases[] = {
        {"whole target", 0, 0, 640, 480, 0, 0, 640, 480, false},
        {"inside", 10, 20, 100, 50, 10, 20, 100, 50, false},
        {"one pixel too wide", 0, 0, 641, 480, 0, 0, 640, 480, true},
        {"100 pixels past the right edge", 540, 0, 200, 480, 540, 0, 100, 480, true},
        {"above and left of the target", -100, -50, 300, 150, 0, 0, 200, 100, true},
        {"below the bottom edge", 0, 400, 640, 200, 0, 400, 640, 80, true},
        {"fractional origin", 10.75f, 20.5f, 100, 50, 10, 20, 100, 50, false},
    };
    for (const RectCase& c : cases) {
        SCOPED_TRACE(c.what);
        mA->SetViewport(c.x, c.y, c.w, c.h, 0.25f, 0.75f);
        float x, y, w, h, zn, zf;
        mA->GetViewport(&x, &y, &w, &h, &zn, &zf);
        EXPECT_EQ(x, static_cast<float>(c.ix));
        EXPECT_EQ(y, static_cast<float>(c.iy));
        EXPECT_EQ(w, static_cast<float>(c.iw));
        EXPECT_EQ(h, static_cast<float>(c.ih));
        EXPECT_EQ(zn, 0.25f);
        EXPECT_EQ(zf, 0.75f);
        // Compared exactly: a rectangle that was not cut must leave the projection untouched to
        // the last bit, so its correction terms have to be precisely one and zero.
        const bool identityTerms = mA->mScaleX == 1.0f && mA->mScaleY == 1.0f && mA->mOffsetX == 0.0f &&
                                   mA->mOffsetY == 0.0f && mA->mExtentLeft == 1.0f && mA->mExtentRight == 1.0f &&
                                   mA->mExtentTop == 1.0f && mA->mExtentBottom == 1.0f;
        EXPECT_EQ(identityTerms, !c.corrected);
    }
}

TEST_F(NullViewport, AClampedViewShowsTheSamePartOfTheRequestedImage) {
    // B is the requested 400 x 480 view placed where it fits; A is the same
    // view requested at x = 340, of which only 300 columns lie on the target.
    // A world point must land on the same column of the requested image.
    mB->SetViewport(0, 0, 400, 480, 0, 1);
    mB->SetPerspective(70.0f, 400.0f / 480.0f, 1.0f, 100.0f);
    mA->SetViewport(340, 0, 400, 480, 0, 1);
    mA->SetPerspective(70.0f, 400.0f / 480.0f, 1.0f, 100.0f);

    // Projects a point and maps it into the view port's actual rectangle. Dividing by w gives -1
    // to 1 across the view; y is turned over because pixel rows count downwards. For (0, 0, -10)
    // view B gives column 200, and A must give 540, which is two thirds across its 300 remaining
    // columns.
    const auto toPixel = [](Viewport* vp, const VECTOR3& p, float* px, float* py) {
        VECTOR4 clip;
        MATH_transform4(&p, vp->GetProjectionMatrix(), &clip);
        float x, y, w, h, zn, zf;
        vp->GetViewport(&x, &y, &w, &h, &zn, &zf);
        *px = x + (clip.x / clip.w + 1.0f) / 2.0f * w;
        *py = y + (1.0f - clip.y / clip.w) / 2.0f * h;
    };
    // The points are in camera space, with negative z in front. They stay inside the cut view too:
    // the steepest to the right is 2.5 / 8, about 0.31, while the cut edge lies near 0.35, half
    // the tangent of 35 degrees.
    const VECTOR3 points[] = {{0, 0, -10}, {-3, 1, -5}, {2.5f, -2, -8}, {6, 3, -20}, {-0.5f, 4, -7}};
    for (const VECTOR3& p : points) {
        float ux, uy, cx, cy;
        toPixel(mB, p, &ux, &uy);
        toPixel(mA, p, &cx, &cy);
        // 340 is the distance between the two requested origins. The tolerance of 1.5 pixels
        // leaves room for a correction that is not exact to the subpixel.
        EXPECT_NEAR(cx, ux + 340.0f, 1.5f) << p.x << "," << p.y << "," << p.z;
        EXPECT_NEAR(cy, uy, 1.5f) << p.x << "," << p.y << "," << p.z;
    }
    // The visible part ends short of the requested right edge: the right
    // side plane is narrower than the left one.
    EXPECT_LT(mA->mTanRight, -mA->mTanLeft);
    // Left tangents are negative, hence the sign. Without a cut the two sides mirror each other.
    EXPECT_NEAR(mB->mTanRight, -mB->mTanLeft, 1e-6f);
}

TEST_F(NullViewport, PerspectiveOrthographicAndScreenProjectionsHaveTheirHandValues) {
    mA->SetViewport(0, 0, 640, 480, 0, 1);
    mA->SetPerspective(90.0f, 4.0f / 3.0f, 1.0f, 100.0f);
    // This pointer is read again after SetOrthographic, so the test also relies on the projection
    // being rewritten in place.
    const float* m = mA->GetProjectionMatrix()->m;
    // The field of view is horizontal: tan 45 degrees is 1, so element 0 is 1 and element 5 is the
    // aspect. With near 1 and far 100 the depth terms are both -100/99. At z = -1 depth comes out
    // as 0, and at z = -100 as 100 with w = 100, which divides to 1.
    const float expected[16] = {1, 0, 0, 0, 0, 4.0f / 3.0f, 0, 0, 0, 0, -100.0f / 99.0f, -1, 0, 0, -100.0f / 99.0f, 0};
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], expected[i], 1e-5f) << "element " << i;
    float fov, aspect, zn, zf;
    mA->GetProjection(&fov, &aspect, &zn, &zf);
    // The getters return the request in degrees, not something derived back from the matrix.
    EXPECT_EQ(fov, 90.0f);
    EXPECT_EQ(aspect, 4.0f / 3.0f);
    EXPECT_EQ(mA->GetNearClip(), 1.0f);
    EXPECT_EQ(mA->GetFarClip(), 100.0f);
    EXPECT_FALSE(mA->IsOrthographic());
    // Side planes: 45 degrees left and right; top and bottom tan 0.75 (cos 0.8).
    EXPECT_NEAR(mA->mTanRight, 1.0f, 1e-6f);
    EXPECT_NEAR(mA->mCosRight, 0.70710678f, 1e-6f);
    EXPECT_NEAR(mA->mTanLeft, -1.0f, 1e-6f);
    EXPECT_NEAR(mA->mTanTop, 0.75f, 1e-6f);
    // The cosine follows from the tangent: 1 / sqrt(1 + 0.75 * 0.75) = 1 / 1.25 = 0.8.
    EXPECT_NEAR(mA->mCosTop, 0.8f, 1e-6f);
    EXPECT_NEAR(mA->mTanBottom, -0.75f, 1e-6f);
    EXPECT_NEAR(mA->mCosBottom, 0.8f, 1e-6f);

    mA->SetOrthographic(2.0f, 1.0f, 10.0f);
    // Depth is linear here: near 1 and far 10 give -1/9 twice, so z = -1 maps to 0 and z = -10 to
    // 1. Element 5 is 1 / 2.0 from the first argument, and the final 1 keeps w at one.
    const float ortho[16] = {1, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, -1.0f / 9.0f, 0, 0, 0, -1.0f / 9.0f, 1};
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], ortho[i], 1e-6f) << "element " << i;
    EXPECT_TRUE(mA->IsOrthographic());
    EXPECT_EQ(mA->GetAspect(), 2.0f);
    EXPECT_EQ(mA->GetFieldOfView(), 0.0f);

    // Pixel units with y downwards: the corners of a 320 x 240 view port.
    mA->SetViewport(100, 100, 320, 240, 0, 1);
    mA->SetScreenOrthographic(0.0f, 1.0f);
    VECTOR4 corner;
    const VECTOR3 topLeft = {0, 0, 0}, bottomRight = {320, 240, 0};
    MATH_transform4(&topLeft, mA->GetProjectionMatrix(), &corner);
    EXPECT_NEAR(corner.x, -1.0f, 1e-6f);
    EXPECT_NEAR(corner.y, 1.0f, 1e-6f);
    MATH_transform4(&bottomRight, mA->GetProjectionMatrix(), &corner);
    EXPECT_NEAR(corner.x, 1.0f, 1e-6f);
    EXPECT_NEAR(corner.y, -1.0f, 1e-6f);
    EXPECT_EQ(mA->GetAspect(), 1.0f);
    EXPECT_TRUE(mA->IsOrthographic());
}

// Setting a rectangle, projection or view on an idle view port only stores it; Begin is what sends
// it to the device and copies the matrices into the globals.
TEST_F(NullViewport, BeginSetsTargetSceneAndViewportAndPublishesTheMatrices) {
    mA->SetViewport(10, 20, 320, 240, 0, 1);
    mA->SetPerspective(60.0f, 4.0f / 3.0f, 1.0f, 50.0f);
    Matrix4 view;
    view.SetTranslation(1, 2, 3);
    mA->SetViewMatrix(&view);
    EXPECT_FALSE(SameMatrix(ZOLT::ViewPort::gpViewMatrix, view));  // inactive: nothing published

    mA->Begin();
    // The target has to be set before the scene opens, and the viewport after the target, because
    // Direct3D resets the viewport when the render target changes.
    EXPECT_EQ(SceneCalls(), (std::vector<std::string>{TargetCall(), "BeginScene()", ViewportCall(10, 20, 320, 240)}));
    EXPECT_TRUE(mA->IsActive());
    EXPECT_EQ(mContext->GetActiveViewport(), mA);

    // View times projection, in that order, as vectors are multiplied from the left. The
    // comparison is bitwise, so the library must form the product in the same way.
    Matrix4 viewProjection;
    view.Multiply(mA->GetProjectionMatrix(), &viewProjection);
    EXPECT_TRUE(SameMatrix(*mA->GetViewProjectionMatrix(), viewProjection));
    EXPECT_TRUE(SameMatrix(ZOLT::ViewPort::gpViewMatrix, view));
    EXPECT_TRUE(SameMatrix(ZOLT::ViewPort::gpProjectionMatrix, *mA->GetProjectionMatrix()));
    EXPECT_TRUE(SameMatrix(ZOLT::ViewPort::gpViewProjectionMatrix, viewProjection));
    EXPECT_TRUE(SameMatrix(*ZOLT::GetCurrentViewMatrix(), view));

    // Half the size negated, then two over the size with y turned over. Adding the first pair and
    // multiplying by the second takes pixel (0, 0) to (-1, 1) and (320, 240) to (1, -1). The
    // origin of 10, 20 plays no part.
    const float* info = ZOLT::RenderMethodConstants::gScreenInfo;
    EXPECT_EQ(info[0], -160.0f);
    EXPECT_EQ(info[1], -120.0f);
    EXPECT_FLOAT_EQ(info[2], 2.0f / 320.0f);
    EXPECT_FLOAT_EQ(info[3], -2.0f / 240.0f);

    D3D8_CallLog().Clear();
    mA->SetClearColour(0xFF112233);
    mA->SetClearDepth(0.5f);
    mA->Clear(0xFF);  // only target, z and stencil reach the device
    // The 7 is target 1, depth 2 and stencil 4 from the Direct3D clear flags. The colour is logged
    // in decimal and the depth as float bits.
    EXPECT_EQ(D3D8_CallLog().Texts("Clear"),
              (std::vector<std::string>{"Clear(0,7," + std::to_string(0xFF112233u) + "," +
                                        std::to_string(BitsViewport(0.5f)) + ",0)"}));

    // A new view matrix on the active view port is republished at once.
    Matrix4 moved;
    moved.SetTranslation(-4, 0, 0);
    mA->SetViewMatrix(&moved);
    EXPECT_TRUE(SameMatrix(ZOLT::ViewPort::gpViewMatrix, moved));
    EXPECT_TRUE(mA->IsActive());

    D3D8_CallLog().Clear();
    // Nothing was suspended by this view port, so End closes the scene and opens no other.
    mA->End();
    EXPECT_EQ(SceneCalls(), (std::vector<std::string>{"EndScene()"}));
    EXPECT_FALSE(mA->IsActive());
    EXPECT_EQ(mContext->GetActiveViewport(), nullptr);
}

TEST_F(NullViewport, BeginningASecondViewPortSuspendsTheFirstUntilItEnds) {
    mA->SetViewport(0, 0, 640, 480, 0, 1);
    mA->SetPerspective(90.0f, 4.0f / 3.0f, 1.0f, 100.0f);
    mB->SetViewport(0, 0, 200, 100, 0, 1);
    mB->SetOrthographic(1.0f, 0.5f, 5.0f);
    // Different translations let the published view matrix tell which of the two view ports is in
    // force.
    Matrix4 viewA, viewB;
    viewA.SetTranslation(0, 0, -5);
    viewB.SetTranslation(3, 0, 0);
    mA->SetViewMatrix(&viewA);
    mB->SetViewMatrix(&viewB);

    mA->Begin();
    // Leaves out A's own Begin, so the log starts with the switch to B.
    D3D8_CallLog().Clear();
    mB->Begin();
    // Scenes cannot nest in Direct3D, so A's scene is closed before B's opens, although A still
    // counts as begun and is remembered in mpSuspended.
    EXPECT_EQ(SceneCalls(), (std::vector<std::string>{"EndScene()", TargetCall(), "BeginScene()",
                                                      ViewportCall(0, 0, 200, 100)}));
    EXPECT_FALSE(mA->IsActive());
    EXPECT_TRUE(mB->IsActive());
    EXPECT_EQ(mB->mpSuspended, mA);
    EXPECT_EQ(mContext->GetActiveViewport(), mB);
    EXPECT_TRUE(SameMatrix(ZOLT::ViewPort::gpViewMatrix, viewB));
    EXPECT_TRUE(SameMatrix(ZOLT::ViewPort::gpProjectionMatrix, *mB->GetProjectionMatrix()));
    EXPECT_EQ(ZOLT::RenderMethodConstants::gScreenInfo[0], -100.0f);

    D3D8_CallLog().Clear();
    // Ending B starts A afresh: target, scene, viewport, matrices and screen terms are all put
    // back, with no call on A by the user.
    mB->End();
    EXPECT_EQ(SceneCalls(), (std::vector<std::string>{"EndScene()", TargetCall(), "BeginScene()",
                                                      ViewportCall(0, 0, 640, 480)}));
    EXPECT_TRUE(mA->IsActive());
    EXPECT_FALSE(mB->IsActive());
    // The link is dropped once used, or a later End of B would resume A a second time.
    EXPECT_EQ(mB->mpSuspended, nullptr);
    EXPECT_EQ(mContext->GetActiveViewport(), mA);
    EXPECT_TRUE(SameMatrix(ZOLT::ViewPort::gpViewMatrix, viewA));
    EXPECT_TRUE(SameMatrix(ZOLT::ViewPort::gpProjectionMatrix, *mA->GetProjectionMatrix()));
    EXPECT_EQ(ZOLT::RenderMethodConstants::gScreenInfo[0], -320.0f);

    D3D8_CallLog().Clear();
    mA->End();  // nothing was suspended below A
    EXPECT_EQ(SceneCalls(), (std::vector<std::string>{"EndScene()"}));
    EXPECT_EQ(mContext->GetActiveViewport(), nullptr);
}

// Re-beginning the inner view port (directly or through a new view matrix)
// must not lose the outer one it suspended, nor leave the inner one running.
TEST_F(NullViewport, ReapplyingANestedViewPortStillResumesTheOuterOne) {
    mA->SetViewport(0, 0, 640, 480, 0, 1);
    mB->SetViewport(0, 0, 200, 100, 0, 1);
    Matrix4 viewA, viewB;
    viewA.SetTranslation(0, 0, -5);
    viewB.SetTranslation(3, 0, 0);
    mA->SetViewMatrix(&viewA);

    const struct {
        const char* what;
        std::function<void()> reapply;
    } cases[] = {
        {"new view matrix", [&] { mB->SetViewMatrix(&viewB); }},
        {"begun again", [&] { mB->Begin(); }},
    };
    // Both cases run on the same pair, so a round has to leave both view ports idle for the next
    // one to start correctly.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        mA->Begin();
        mB->Begin();
        c.reapply();
        EXPECT_TRUE(mB->IsActive());
        EXPECT_FALSE(mA->IsActive());
        // If beginning B again recorded the active view port as suspended, B would point to itself
        // here, and End would resume B instead of A.
        EXPECT_EQ(mB->mpSuspended, mA);
        EXPECT_EQ(mContext->GetActiveViewport(), mB);
        // Compared with B's own matrix instead of viewB, because in the first round B starts with
        // its default view and in the second it already holds viewB.
        EXPECT_TRUE(SameMatrix(ZOLT::ViewPort::gpViewMatrix, *mB->GetViewMatrix()));

        mB->End();
        EXPECT_FALSE(mB->IsActive());
        EXPECT_TRUE(mA->IsActive());
        EXPECT_EQ(mContext->GetActiveViewport(), mA);
        EXPECT_TRUE(SameMatrix(ZOLT::ViewPort::gpViewMatrix, viewA));
        mA->End();
        EXPECT_EQ(mContext->GetActiveViewport(), nullptr);
        EXPECT_FALSE(mA->IsActive());
    }
}

TEST_F(NullViewport, DestroyingASuspendedViewPortMeansNothingIsResumed) {
    mA->SetViewport(0, 0, 640, 480, 0, 1);
    mB->SetViewport(0, 0, 100, 100, 0, 1);
    mA->Begin();
    mB->Begin();
    // B still holds A as the view port to resume. Destroying A must clear that link, or the End
    // below would work on freed memory.
    mContext->DestroyViewport(mA);
    mA = nullptr;
    D3D8_CallLog().Clear();
    mB->End();
    EXPECT_EQ(SceneCalls(), (std::vector<std::string>{"EndScene()"}));
    EXPECT_EQ(mContext->GetActiveViewport(), nullptr);
    EXPECT_EQ(mContext->GetViewports(), mB);
}

TEST_F(NullViewport, ThePublishedMatricesAreReachableByName) {
    const struct {
        const char* name;
        const Matrix4* matrix;
    } published[] = {
        {"ZOLT::ViewPort::gpProjectionMatrix", &ZOLT::ViewPort::gpProjectionMatrix},
        {"ZOLT::ViewPort::gpViewMatrix", &ZOLT::ViewPort::gpViewMatrix},
        {"ZOLT::ViewPort::gpViewProjectionMatrix", &ZOLT::ViewPort::gpViewProjectionMatrix},
        {"ZOLT::ViewPort::gpModelMatrix", &ZOLT::ViewPort::gpModelMatrix},
        {"ZOLT::ViewPort::gpModelViewMatrix", &ZOLT::ViewPort::gpModelViewMatrix},
        {"ZOLT::ViewPort::gpModelViewProjectionMatrix", &ZOLT::ViewPort::gpModelViewProjectionMatrix},
    };
    for (const auto& p : published) {
        SCOPED_TRACE(p.name);
        int32_t found = 0;
        // The pool hands out 32-bit values, here addresses, so the matrices must lie below 4 GiB.
        // Whether the name exists comes back separately through the flag.
        const uint32_t value = ZOLT::GlobalSymbolPool().Find(p.name, &found);
        EXPECT_EQ(found, 1);
        EXPECT_EQ(static_cast<uintptr_t>(value), reinterpret_cast<uintptr_t>(p.matrix));
    }

    // What render methods read through the symbol is what Begin published.
    mA->SetViewport(0, 0, 640, 480, 0, 1);
    mA->SetPerspective(75.0f, 4.0f / 3.0f, 2.0f, 300.0f);
    Matrix4 view;
    view.SetTranslation(7, -1, 2);
    mA->SetViewMatrix(&view);
    mA->Begin();
    int32_t found = 0;
    const auto* byName = reinterpret_cast<const MATRIX4*>(
        static_cast<uintptr_t>(ZOLT::GlobalSymbolPool().Find("ZOLT::ViewPort::gpViewProjectionMatrix", &found)));
    ASSERT_EQ(found, 1);
    EXPECT_TRUE(SameMatrix(*byName, *mA->GetViewProjectionMatrix()));
    mA->End();

    // Kept to the end, since it removes the names looked up above. The flag still holds 1 from the
    // last search, so the check also shows that a failed search writes 0.
    ZOLT::UnregisterViewPortSymbols();
    ZOLT::GlobalSymbolPool().Find("ZOLT::ViewPort::gpViewMatrix", &found);
    EXPECT_EQ(found, 0);
}

struct SphereCase {
    const char* what;
    VECTOR3 centre;
    float radius;
    // Expected answers for the same sphere under the two projections.
    bool perspective, orthographic;
};

TEST_F(NullViewport, SpheresOutsideTheFrustumAreNotVisible) {
    // Camera at the origin looking down -z, 90 degrees wide, square view.
    const SphereCase cases[] = {
        {"straight ahead", {0, 0, -10}, 1, true, true},
        {"behind the camera", {0, 0, 5}, 1, false, false},
        {"straddling the near plane", {0, 0, -0.5f}, 1, true, true},
        {"beyond the far plane", {0, 0, -102}, 1, false, false},
        {"straddling the far plane", {0, 0, -100.5f}, 1, true, true},
        {"far to the right", {20, 0, -10}, 1, false, true},
        {"touching the right plane", {10.5f, 0, -10}, 1, true, true},
        {"far to the left", {-20, 0, -10}, 1, false, true},
        {"touching the left plane", {-10.5f, 0, -10}, 1, true, true},
        {"far above", {0, 20, -10}, 1, false, true},
        {"far below", {0, -20, -10}, 1, false, true},
        {"large sphere far to the right", {20, 0, -10}, 8, true, true},
    };
    mA->SetViewport(0, 0, 480, 480, 0, 1);
    mA->SetPerspective(90.0f, 1.0f, 1.0f, 100.0f);
    // Publishes the default identity view, so the centres in the table count as camera space.
    mA->Begin();
    for (const SphereCase& c : cases) EXPECT_EQ(mA->IsSphereVisible(&c.centre, c.radius), c.perspective) << c.what;
    mA->End();
    // Runs after End, with the identity view still published from the last Begin. The orthographic
    // answers depend on near and far alone: spheres far to the side count as visible.
    mA->SetOrthographic(1.0f, 1.0f, 100.0f);
    for (const SphereCase& c : cases) EXPECT_EQ(mA->IsSphereVisible(&c.centre, c.radius), c.orthographic) << c.what;

    // The centre goes through the published view: a camera moved back by 10
    // sees the origin.
    mA->SetPerspective(90.0f, 1.0f, 1.0f, 100.0f);
    Matrix4 view;
    view.SetTranslation(0, 0, -10);
    mA->SetViewMatrix(&view);
    // Under the identity view this sphere reaches z = -0.5 and so falls short of the near plane at
    // 1; with the moved view its centre is at z = -10.
    const VECTOR3 origin = {0, 0, 0};
    EXPECT_FALSE(mA->IsSphereVisible(&origin, 0.5f));  // old view still published
    mA->Begin();
    EXPECT_TRUE(mA->IsSphereVisible(&origin, 0.5f));
    mA->End();
}

TEST_F(NullViewport, DestroyingTheContextDestroysItsViewPorts) {
    size_t freed = 0;
    // Earlier tests may have left sizes behind in this global.
    gFreeSizes.clear();
    ZOLT::SetDeallocator(TestFree);
    mDevice->DestroyRenderContext(mContext);
    mContext = nullptr;
    // Adds one for each block of a view port's size, which picks the view ports out from whatever
    // else the context frees. SetUp made two.
    for (size_t s : gFreeSizes) freed += s == sizeof(Viewport);
    ZOLT::SetDeallocator(testsupport::LowZoltFree);  // the fixture's heap
    EXPECT_EQ(freed, 2u);
}

}  // namespace
