// The screen on the null device: what opening sends and in which order, the
// presentation parameters each display mode builds, mode changes of the
// library window, frames, and the paths through a lost device.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "cmn/zolt/BuiltInRenderMethods.h"
#include "cmn/zolt/Caps.h"
#include "cmn/zolt/CapsTestSeam.h"
#include "cmn/zolt/Device.h"
#include "cmn/zolt/GeoPrimState.h"
#include "cmn/zolt/GeoPrimStateTestSeam.h"
#include "cmn/zolt/RenderContext.h"
#include "cmn/zolt/RenderContextTestSeam.h"
#include "cmn/zolt/RenderMethod.h"
#include "cmn/zolt/RenderMethodTestSeam.h"
#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8ext.h"
#include "nixa/window.h"
#include "platform/window.h"

#include "tests/support/GlTestEnv.h"
#include "tests/support/ZoltHeap.h"

namespace {

// Builds the text the call log gives for a SetRenderState call, with state and value in decimal:
// State(D3DRS_ZENABLE, 1) is "SetRenderState(7,1)". Tests compare these strings whole, so the
// format must match the log character for character.
std::string State(D3DRENDERSTATETYPE state, DWORD value) {
    return "SetRenderState(" + std::to_string(static_cast<unsigned>(state)) + "," + std::to_string(value) + ")";
}

// Float render states travel through a DWORD with their bits unchanged, not converted to an
// integer: 10.0f is sent as 0x41200000, where a cast would give 10.
DWORD BitsRendercontext(float value) {
    DWORD bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Swallows the library's printed output while a test runs and reports zero characters written.
int QuietRendercontext(const char*, va_list) { return 0; }

// Puts the library on the null device for each test. Tests that loop over cases call TearDown and
// SetUp themselves to get a fresh library per case, so both have to work repeatedly and TearDown
// has to cope with no device having been made.
class NullContext : public ::testing::Test {
protected:
    // One heap serves a whole test, even when a loop calls TearDown and SetUp per case: those
    // remake the device, not the fixture's members.
    testsupport::LowZoltHeap lowHeap;  // first: outlives the device
    // The null configuration goes back to its defaults here, so a test changes it after SetUp and
    // before Start, which probes the adapter. The log is cleared last and therefore starts empty.
    void SetUp() override {
        D3D8_SetBackend(D3D8Backend::Null);
        D3D8_ResetNullConfig();
        ZOLT::ForgetDeviceCaps();
        ZOLT::SetPrintHook(QuietRendercontext);
        D3D8_CallLog().Clear();
    }

    // Shutdown comes before the delete, and the pointer is cleared so that a second call skips
    // both. That happens in the looping tests, whose first pass tears down before anything was
    // started.
    void TearDown() override {
        if (mDevice) {
            mDevice->Shutdown();
            delete mDevice;
            mDevice = nullptr;
        }
        // Shutdown must have taken the Direct3D device with it, even when a test left its context
        // open.
        EXPECT_EQ(ZOLT::GetD3DDevice(), nullptr);
        ZOLT::ForgetDeviceCaps();
        ZOLT::SetPrintHook(nullptr);
        D3D8_ResetNullConfig();
        // Tests that run later in the same process would otherwise stay on the null device.
        D3D8_SetBackend(D3D8Backend::GL);
    }

    // Starts the library (which probes the adapter) and makes a context.
    RenderContext* Start() {
        // The member is set before Init is called, so TearDown still frees the object when Init
        // fails and null is returned.
        mDevice = new ZOLT::Device();
        if (!mDevice->Init()) return nullptr;
        return mDevice->CreateRenderContext();
    }

    // Opens a small window with 24 depth and 8 stencil bits, which together match a 32-bit desktop
    // and so are kept as asked. Null means that either the start or the open failed, so callers
    // assert on the result.
    RenderContext* OpenWindowed(int width = 64, int height = 48) {
        RenderContext* context = Start();
        if (!context) return nullptr;
        context->SetDisplayMode(RenderContext::MODE_WINDOWED);
        context->SetResolution(static_cast<float>(width), static_cast<float>(height));
        context->SetZBufferDepth(24);
        context->SetStencilBits(8);
        // Drops the calls made by the probe and the setters, so that afterwards the log holds what
        // Open itself sent.
        D3D8_CallLog().Clear();
        return context->Open() == 1 ? context : nullptr;
    }

    // Owned by the fixture: Start fills it and TearDown deletes it. A second Start without a
    // TearDown between them would lose the first object.
    ZOLT::Device* mDevice = nullptr;
};

// Does the steps of OpenWindowed by hand, because the values checked below have to be in the
// context before Open runs.
TEST_F(NullContext, OpenSendsTheDefaultStatesInOrder) {
    RenderContext* context = Start();
    ASSERT_NE(context, nullptr);
    context->SetDisplayMode(RenderContext::MODE_WINDOWED);
    context->SetResolution(64.0f, 48.0f);
    context->SetZBufferDepth(24);
    context->SetStencilBits(8);
    // Values the context carries into the device.
    context->SetDither(true);
    context->SetCullMode(D3DCULL_CW);
    context->SetStencilRef(5);
    context->SetFogStart(10.0f);
    context->SetFogEnd(90.0f);
    context->SetFogDensity(0.25f);
    D3D8_CallLog().Clear();
    ASSERT_EQ(context->Open(), 1);

    // States without a setter call above come from the context's defaults. The plain numbers are
    // Direct3D values: stencil operation 1 is D3DSTENCILOP_KEEP and comparison 8 is D3DCMP_ALWAYS,
    // so the stencil starts switched off and without effect.
    const std::vector<std::string> expected = {
        State(D3DRS_DITHERENABLE, 1),
        State(D3DRS_ZWRITEENABLE, 1),
        State(D3DRS_CULLMODE, D3DCULL_CW),
        State(D3DRS_STENCILZFAIL, 1),
        State(D3DRS_STENCILPASS, 1),
        State(D3DRS_STENCILFAIL, 1),
        State(D3DRS_STENCILFUNC, 8),
        State(D3DRS_STENCILREF, 5),
        State(D3DRS_STENCILMASK, 0xFFFFFFFFu),
        State(D3DRS_STENCILWRITEMASK, 0xFFFFFFFFu),
        State(D3DRS_STENCILENABLE, 0),
        State(D3DRS_ALPHABLENDENABLE, 1),
        State(D3DRS_ZENABLE, 1),
        State(D3DRS_FOGENABLE, 0),
        State(D3DRS_FOGTABLEMODE, 0),
        State(D3DRS_FOGVERTEXMODE, 0),
        State(D3DRS_FOGSTART, BitsRendercontext(10.0f)),
        State(D3DRS_FOGEND, BitsRendercontext(90.0f)),
        State(D3DRS_FOGDENSITY, BitsRendercontext(0.25f)),  // as stored, not negated
        State(D3DRS_FOGCOLOR, 0xFFFFFFFFu),
        State(D3DRS_NORMALIZENORMALS, 1),
        State(D3DRS_LIGHTING, 0),
    };
    const std::vector<std::string> sent = D3D8_CallLog().Texts("SetRenderState");
    // Stops the test before the next line would form an iterator past the end of a shorter log.
    ASSERT_GE(sent.size(), expected.size());
    // Compares the first 22 states, order included. Whatever Open sends after them is left open.
    EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + static_cast<long>(expected.size())), expected);

    // Created once, with mixed processing first, on the library's own window.
    const std::vector<D3D8Call> created = D3D8_CallLog().Filter("CreateDevice");
    // A single call means the first attempt succeeded; a refused one is followed by a second with
    // software processing. The arguments follow CreateDevice: index 2 is the focus window and
    // index 3 the behaviour flags.
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].args[2], ZOLT::GetLibraryWindow());
    EXPECT_EQ(created[0].args[3], static_cast<uint32_t>(D3DCREATE_MIXED_VERTEXPROCESSING));
    EXPECT_TRUE(ZOLT::LibraryCreatedWindow());
    EXPECT_TRUE(IsWindow(ZOLT::GetLibraryWindow()));

    // The first frame is cleared to opaque black and presented.
    const std::vector<D3D8Call> clears = D3D8_CallLog().Filter("Clear");
    ASSERT_FALSE(clears.empty());
    // Flags and colour sit at indices 1 and 2, one place earlier than in Clear's own parameter
    // list. The comparison is exact, so the first clear leaves the stencil out although the format
    // is D24S8.
    EXPECT_EQ(clears[0].args[1], static_cast<uint32_t>(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER));
    EXPECT_EQ(clears[0].args[2], 0xFF000000u);
    EXPECT_EQ(D3D8_CallLog().Count("Present"), 1u);
    // The frame presented by Open is not counted, but it does move the back buffer index on, which
    // is why the index reads 1 while the count is still 0.
    EXPECT_EQ(ZOLT::GetFrameCount(), 0);
    EXPECT_EQ(context->GetBackBufferIndex(), 1);
    EXPECT_NE(context->GetBackBufferSurface(), nullptr);
    EXPECT_NE(context->GetDepthStencilSurface(), nullptr);
    EXPECT_EQ(context->GetDepthStencilFormat(), static_cast<uint32_t>(D3DFMT_D24S8));
}

TEST_F(NullContext, FogModesAreSentOnlyWhenTheCardHasThem) {
    // Must come before OpenWindowed, since the probe inside Start fills the capability record.
    D3D8_NullConfig().caps.RasterCaps &= ~static_cast<DWORD>(D3DPRASTERCAPS_FOGTABLE | D3DPRASTERCAPS_FOGVERTEX);
    ASSERT_NE(OpenWindowed(), nullptr);
    const std::vector<std::string> sent = D3D8_CallLog().Texts("SetRenderState");
    // Without this an empty log would pass the loop below without checking anything.
    ASSERT_FALSE(sent.empty());
    for (const std::string& text : sent) {
        // rfind with position 0 is a starts-with test. State 35 is D3DRS_FOGTABLEMODE and 140 is
        // D3DRS_FOGVERTEXMODE; the comma keeps longer numbers with the same leading digits from
        // matching.
        EXPECT_NE(text.rfind("SetRenderState(35,", 0), 0u) << text;
        EXPECT_NE(text.rfind("SetRenderState(140,", 0), 0u) << text;
    }
}

// One device limit and what Open should make of it: the number of LightEnable calls and the
// ambient value of the default material.
struct LightCase {
    DWORD maxLights;
    size_t enables;  // LightEnable calls made
    float ambient;
};

// Open touches at most 16 lights and switches on the first three. The ambient share is one divided
// by the lights switched on, with no lights treated like one: a limit of 2 gives 0.5, and a limit
// of 20 gives 16 calls, three lights on and 0.333333.
TEST_F(NullContext, LightsAndAmbientFollowTheDeviceLimit) {
    // The third is written as 0.333333f on purpose: EXPECT_FLOAT_EQ allows 4 units in the last
    // place, and a computed 1.0f / 3 lies about eleven away. The literal has to stay in step with
    // the library's.
    const LightCase cases[] = {{0, 0, 1.0f}, {1, 1, 1.0f}, {2, 2, 0.5f}, {3, 3, 0.333333f}, {20, 16, 0.333333f}};
    for (const LightCase& c : cases) {
        SCOPED_TRACE(c.maxLights);
        TearDown();
        SetUp();
        // Set after SetUp, which restores the default limits, and before the start that reads
        // them.
        D3D8_NullConfig().caps.MaxActiveLights = c.maxLights;
        RenderContext* context = OpenWindowed();
        ASSERT_NE(context, nullptr);
        const std::vector<D3D8Call> enables = D3D8_CallLog().Filter("LightEnable");
        ASSERT_EQ(enables.size(), c.enables);
        for (size_t i = 0; i < enables.size(); ++i) {
            EXPECT_EQ(enables[i].args[0], i);
            EXPECT_EQ(enables[i].args[1], i < 3 ? 1u : 0u);
        }
        // The count reported is the device's own limit, not the 16 lights touched: for a limit of
        // 20 it stays 20.
        EXPECT_EQ(context->GetLightCount(), static_cast<int>(c.maxLights));
        D3DMATERIAL8 material = {};
        // Read back from the device rather than the context, so it shows the material was really
        // set there.
        ZOLT::GetD3DDevice()->GetMaterial(&material);
        EXPECT_FLOAT_EQ(material.Ambient.r, c.ambient);
        EXPECT_FLOAT_EQ(material.Ambient.a, c.ambient);
        EXPECT_EQ(material.Diffuse.r, 0.0f);
        EXPECT_EQ(material.Specular.g, 0.0f);
        EXPECT_EQ(material.Emissive.b, 0.0f);
    }
}

TEST_F(NullContext, FirstOpenBuildsTheRenderMethodsOnceAndReopenResets) {
    // Both counters may already have been raised by earlier tests in the process, so the checks
    // below look at the difference and not at absolute values.
    const int builtBefore = ZOLTInternal::BuiltInRenderMethodConstructions();
    const int copiesBefore = ZOLTInternal::PendingCopyCompletions();
    RenderContext* context = OpenWindowed(64, 48);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(ZOLTInternal::BuiltInRenderMethodConstructions(), builtBefore + 1);
    EXPECT_EQ(ZOLTInternal::PendingCopyCompletions(), copiesBefore + 1);
    // The library's own methods are ready for drawing from the first open.
    for (ZOLT::RenderMethod* m : {&ZOLT::BuiltInRenderMethods::Textured(), &ZOLT::BuiltInRenderMethods::Untextured(),
                            &ZOLT::BuiltInRenderMethods::ImmediateUntextured(),
                            &ZOLT::BuiltInRenderMethods::ImmediateTextured()})
        EXPECT_TRUE(m->IsConstructed());
    IDirect3DDevice8* device = ZOLT::GetD3DDevice();
    // Brings the frame count to 1, so that the 0 expected after the second open shows it was
    // restarted.
    context->EndFrame();
    EXPECT_EQ(ZOLT::GetFrameCount(), 1);

    // A new resolution resets the one device instead of creating another.
    context->SetResolution(128.0f, 96.0f);
    D3D8_CallLog().Clear();
    ASSERT_EQ(context->Open(), 1);
    // The same pointer, no creation and one reset together show that the device was kept and only
    // given new parameters.
    EXPECT_EQ(ZOLT::GetD3DDevice(), device);
    EXPECT_EQ(D3D8_CallLog().Count("CreateDevice"), 0u);
    EXPECT_EQ(D3D8_CallLog().Count("Reset"), 1u);
    EXPECT_EQ(ZOLTInternal::BuiltInRenderMethodConstructions(), builtBefore + 1);
    EXPECT_EQ(ZOLT::GetFrameCount(), 0);
    D3DSURFACE_DESC desc = {};
    // The surface is fetched again after the reset because the back buffer was remade at the new
    // size.
    ASSERT_NE(context->GetBackBufferSurface(), nullptr);
    context->GetBackBufferSurface()->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 128u);
    EXPECT_EQ(desc.Height, 96u);
    EXPECT_EQ(ZOLT::GetPresentParameters()->BackBufferWidth, 128u);
}

TEST_F(NullContext, WindowedDepthFollowsTheDesktop) {
    // Depth and stencil that do not add up to the desktop depth become the desktop depth.
    struct Case {
        D3DFORMAT desktop;
        int depth, stencil;
        int expectedDepth;
        uint32_t expectedFormat;
        int colourDepth;
    };
    // Worked through: 24 + 8 is 32 and stays on a 32-bit desktop. 24 + 0 is 24, which matches
    // neither desktop, so it becomes 32 with D3DFMT_D32 or 16 with D3DFMT_D16. 16 + 0 already
    // matches the 16-bit desktop.
    const Case cases[] = {
        {D3DFMT_X8R8G8B8, 24, 8, 24, D3DFMT_D24S8, 32},
        {D3DFMT_X8R8G8B8, 24, 0, 32, D3DFMT_D32, 32},
        {D3DFMT_R5G6B5, 24, 0, 16, D3DFMT_D16, 16},
        {D3DFMT_R5G6B5, 16, 0, 16, D3DFMT_D16, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.desktop) + " " + std::to_string(c.depth) + "/" + std::to_string(c.stencil));
        TearDown();
        SetUp();
        D3D8_NullConfig().desktop.Format = c.desktop;
        RenderContext* context = Start();
        ASSERT_NE(context, nullptr);
        context->SetDisplayMode(RenderContext::MODE_WINDOWED);
        context->SetResolution(64.0f, 48.0f);
        // Asks for 32-bit colour on the 16-bit desktop too; the expected 16 there shows that in a
        // window the desktop format wins over the request.
        context->SetColourDepth(32);
        context->SetZBufferDepth(c.depth);
        context->SetStencilBits(c.stencil);
        ASSERT_EQ(context->Open(), 1);
        EXPECT_EQ(context->GetZBufferDepth(), c.expectedDepth);
        EXPECT_EQ(context->GetDepthStencilFormat(), c.expectedFormat);
        EXPECT_EQ(ZOLT::GetPresentParameters()->AutoDepthStencilFormat, static_cast<D3DFORMAT>(c.expectedFormat));
        EXPECT_EQ(context->GetColourDepth(), c.colourDepth);
        EXPECT_EQ(context->GetActualColourDepth(), c.colourDepth);
        EXPECT_EQ(context->GetBackBufferFormat(), static_cast<uint32_t>(c.desktop));
        EXPECT_EQ(ZOLT::GetPresentParameters()->Windowed, TRUE);
        // Direct3D 8 accepts nothing but the default interval, zero, for a windowed device.
        EXPECT_EQ(ZOLT::GetPresentParameters()->FullScreen_PresentationInterval, 0u);
    }
}

// A reset in a window keeps the depth-stencil format the open chose: the
// stencil asked for survives any number of resets, whichever way they come.
TEST_F(NullContext, WindowedResetKeepsTheDepthStencilFormat) {
    // Depth and stencil as asked for, then the format and the two values the context should hold
    // after the open and after each reset.
    struct Case {
        D3DFORMAT desktop;
        int depth, stencil;
        uint32_t format;
        int depthAfter, stencilAfter;
    };
    // The third case keeps D3DFMT_D24S8 although 24 + 8 does not match the 16-bit desktop. In the
    // second, the first open turns 24 into 32, and later resets start from that stored 32, which
    // matches and therefore stays.
    const Case cases[] = {
        {D3DFMT_X8R8G8B8, 24, 8, D3DFMT_D24S8, 24, 8},
        {D3DFMT_X8R8G8B8, 24, 0, D3DFMT_D32, 32, 0},
        {D3DFMT_R5G6B5, 24, 8, D3DFMT_D24S8, 24, 8},
        {D3DFMT_R5G6B5, 16, 0, D3DFMT_D16, 16, 0},
    };
    // One way of bringing about a reset. An ASSERT inside the function leaves that function alone;
    // the calling loop goes on and then checks the reset count.
    struct Route {
        const char* name;
        void (*reset)(RenderContext* context);
    };
    const Route routes[] = {
        {"open again", [](RenderContext* context) { ASSERT_EQ(context->Open(), 1); }},
        {"lost device",
         [](RenderContext* context) {
             // Zero lost polls and a reset required: the device is ready to be reset at once, so
             // HandleDeviceLost is called directly, without going through a frame.
             ASSERT_EQ(D3D8_SimulateDeviceLoss(ZOLT::GetD3DDevice(), 0, true), D3D_OK);
             context->HandleDeviceLost();
             ASSERT_EQ(ZOLT::GetD3DDevice()->TestCooperativeLevel(), D3D_OK);
         }},
    };
    for (const Route& route : routes) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(route.name) + ", desktop " + std::to_string(c.desktop) + ", " +
                         std::to_string(c.depth) + "/" + std::to_string(c.stencil));
            TearDown();
            SetUp();
            D3D8_NullConfig().desktop.Format = c.desktop;
            RenderContext* context = Start();
            ASSERT_NE(context, nullptr);
            context->SetDisplayMode(RenderContext::MODE_WINDOWED);
            context->SetResolution(64.0f, 48.0f);
            context->SetZBufferDepth(c.depth);
            context->SetStencilBits(c.stencil);
            // Handling a loss runs the lost callback; an empty one keeps that out of these checks.
            context->SetLostCallback([] {});
            ASSERT_EQ(context->Open(), 1);
            // Round 0 checks the open itself, rounds 1 and 2 the state after one and two resets.
            // The third reset, at the end of the last round, is counted but its state is not
            // looked at again.
            for (int round = 0; round < 3; ++round) {
                SCOPED_TRACE("after " + std::to_string(round) + " resets");
                EXPECT_EQ(context->GetDepthStencilFormat(), c.format);
                EXPECT_EQ(ZOLT::GetPresentParameters()->AutoDepthStencilFormat, static_cast<D3DFORMAT>(c.format));
                EXPECT_EQ(ZOLT::GetPresentParameters()->EnableAutoDepthStencil, TRUE);
                EXPECT_EQ(context->GetZBufferDepth(), c.depthAfter);
                EXPECT_EQ(context->GetStencilBits(), c.stencilAfter);
                EXPECT_NE(context->GetDepthStencilSurface(), nullptr);
                // Cleared each round so that the count below is for one reset and not a running
                // total.
                D3D8_CallLog().Clear();
                route.reset(context);
                EXPECT_EQ(D3D8_CallLog().Count("Reset"), 1u);
            }
        }
    }
}

// The request (colour depth, vertical sync), what the adapter offers (intervals, 32-bit formats),
// then the expected outcome. When opened is 0 the fields after it are not compared, because the
// loop moves on.
struct FullScreenCase {
    const char* name;
    int colourDepth;
    bool waitForVSync;
    DWORD intervals;
    bool accept32;
    int opened;
    DWORD interval;
    int colourAfter;
    uint32_t backBuffer;
};

// With vertical sync the device must list the interval of one, or Open fails. Without it,
// immediate presentation is used if listed and the interval of one otherwise. A refused 32-bit
// format is no failure: the open falls back to 16 bits and the context then reports 16.
TEST_F(NullContext, FullScreenChoosesFormatsAndPresentationInterval) {
    const FullScreenCase cases[] = {
        {"32-bit", 32, true, D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_IMMEDIATE, true, 1, D3DPRESENT_INTERVAL_ONE,
         32, D3DFMT_A8R8G8B8},
        {"no vsync, immediate listed", 32, false, D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_IMMEDIATE, true, 1,
         D3DPRESENT_INTERVAL_IMMEDIATE, 32, D3DFMT_A8R8G8B8},
        {"no vsync, immediate missing", 32, false, D3DPRESENT_INTERVAL_ONE, true, 1, D3DPRESENT_INTERVAL_ONE, 32,
         D3DFMT_A8R8G8B8},
        {"interval one missing", 32, true, D3DPRESENT_INTERVAL_IMMEDIATE, true, 0, D3DPRESENT_INTERVAL_ONE, 32, 0},
        {"no 32-bit pair falls back to 16", 32, true, D3DPRESENT_INTERVAL_ONE, false, 1, D3DPRESENT_INTERVAL_ONE, 16,
         D3DFMT_R5G6B5},
        {"16-bit", 16, true, D3DPRESENT_INTERVAL_ONE, true, 1, D3DPRESENT_INTERVAL_ONE, 16, D3DFMT_R5G6B5},
    };
    for (const FullScreenCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // Stands in for a card without 32-bit full-screen modes by refusing any full-screen pair
        // with a 32-bit display or back buffer. Windowed pairs are still judged by the second
        // rule.
        if (!c.accept32)
            D3D8_NullConfig().checkDeviceType = [](UINT, D3DFORMAT display, D3DFORMAT back, BOOL windowed) -> HRESULT {
                if (!windowed && (display == D3DFMT_X8R8G8B8 || back == D3DFMT_A8R8G8B8 || back == D3DFMT_X8R8G8B8))
                    return D3DERR_NOTAVAILABLE;
                // Equal formats pass, and so does an alpha back buffer on an X8R8G8B8 display.
                // That mixed pair gets this far only in a window, since the rule above has already
                // refused it for full screen.
                if (display == back || (display == D3DFMT_X8R8G8B8 && back == D3DFMT_A8R8G8B8)) return D3D_OK;
                return D3DERR_NOTAVAILABLE;
            };
        RenderContext* context = Start();
        ASSERT_NE(context, nullptr);
        // The decision reads the capability record the probe filled.
        ZOLT::GetDeviceCaps()->caps.PresentationIntervals = c.intervals;
        context->SetDisplayMode(RenderContext::MODE_FULLSCREEN);
        context->SetResolution(800.0f, 600.0f);
        context->SetColourDepth(c.colourDepth);
        context->SetZBufferDepth(16);
        context->SetWaitForVSync(c.waitForVSync);
        ASSERT_EQ(context->Open(), c.opened);
        // A refused first open must leave no device behind; there are then no presentation
        // parameters worth checking.
        if (!c.opened) {
            EXPECT_EQ(ZOLT::GetD3DDevice(), nullptr);
            continue;
        }
        const D3DPRESENT_PARAMETERS* pp = ZOLT::GetPresentParameters();
        EXPECT_EQ(pp->Windowed, FALSE);
        EXPECT_EQ(pp->FullScreen_PresentationInterval, c.interval);
        EXPECT_EQ(pp->BackBufferFormat, static_cast<D3DFORMAT>(c.backBuffer));
        EXPECT_EQ(context->GetColourDepth(), c.colourAfter);
        EXPECT_EQ(context->GetActualColourDepth(), c.colourAfter);
        EXPECT_EQ(pp->BackBufferWidth, 800u);
        EXPECT_EQ(pp->hDeviceWindow, ZOLT::GetLibraryWindow());
    }
}

TEST_F(NullContext, RefreshRatePreferencePicksFromTheModeTable) {
    // 800 x 600 listed at 60, 75 and 85 Hz in both depths.
    std::vector<D3DDISPLAYMODE>& modes = D3D8_NullConfig().modes;
    // The rates are listed out of order, with the lowest in the middle, so picking the first or
    // last entry would not give 60.
    for (UINT rate : {75u, 60u, 85u}) {
        modes.push_back({800, 600, rate, D3DFMT_X8R8G8B8});
        modes.push_back({800, 600, rate, D3DFMT_R5G6B5});
    }
    struct Case {
        int preference;
        int depth;
        UINT rate;
    };
    // Preference 0 leaves the rate at zero, which Direct3D takes as the default rate; 1 takes the
    // lowest listed rate and 2 the highest, in either colour depth.
    const Case cases[] = {{0, 32, 0}, {1, 32, 60}, {2, 32, 85}, {1, 16, 60}, {2, 16, 85}};
    // One context serves all the cases, so each open after the first is a reopen and must replace
    // the rate chosen before.
    RenderContext* context = Start();
    ASSERT_NE(context, nullptr);
    context->SetDisplayMode(RenderContext::MODE_FULLSCREEN);
    context->SetResolution(800.0f, 600.0f);
    for (const Case& c : cases) {
        // Packs both values into one number for the failure message: preference 2 at 16 bits shows
        // as 216.
        SCOPED_TRACE(c.preference * 100 + c.depth);
        context->SetRefreshRatePreference(c.preference);
        context->SetColourDepth(c.depth);
        ASSERT_EQ(context->Open(), 1);
        EXPECT_EQ(ZOLT::GetPresentParameters()->FullScreen_RefreshRateInHz, c.rate);
    }
}

// Walks one context through window, full screen, the caller's window and full screen again,
// checking at each change which windows still exist. The library may destroy windows it made
// itself and no others.
TEST_F(NullContext, ModeChangesReplaceOnlyTheLibrarysWindow) {
    RenderContext* context = OpenWindowed(640, 480);
    ASSERT_NE(context, nullptr);
    const HWND windowed = ZOLT::GetLibraryWindow();
    ASSERT_NE(windowed, 0u);

    // Windowed to full screen: the overlapped window gives way to a top-most one.
    context->SetDisplayMode(RenderContext::MODE_FULLSCREEN);
    ASSERT_EQ(context->Open(), 1);
    const HWND fullScreen = ZOLT::GetLibraryWindow();
    EXPECT_NE(fullScreen, windowed);
    // The handle saved before the change shows that the old window is really gone, not just hidden
    // or restyled.
    EXPECT_FALSE(IsWindow(windowed));
    EXPECT_TRUE(IsWindow(fullScreen));
    EXPECT_EQ(ZOLT::GetPresentParameters()->hDeviceWindow, fullScreen);

    // Onto the caller's window, then back: the caller's window survives.
    WNDCLASSA windowClass = {};
    windowClass.style = CS_CLASSDC;
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.lpszClassName = "caller window";
    ASSERT_TRUE(RegisterClassA(&windowClass));
    HWND caller = CreateWindowExA(0, "caller window", "caller", 0, 0, 0, 640, 480);
    ASSERT_NE(caller, 0u);
    context->SetWindowHandle(&caller);
    context->SetDisplayMode(RenderContext::MODE_FULLSCREEN_CALLER);
    ASSERT_EQ(context->Open(), 1);
    EXPECT_FALSE(IsWindow(fullScreen));
    EXPECT_EQ(ZOLT::GetPresentParameters()->hDeviceWindow, caller);
    EXPECT_FALSE(ZOLT::LibraryCreatedWindow());

    context->SetDisplayMode(RenderContext::MODE_FULLSCREEN);
    ASSERT_EQ(context->Open(), 1);
    // Leaving the caller's window must not destroy it, and the library has to make a new one of
    // its own instead of staying on it.
    EXPECT_TRUE(IsWindow(caller));
    EXPECT_NE(ZOLT::GetLibraryWindow(), caller);
    EXPECT_TRUE(ZOLT::LibraryCreatedWindow());

    // Closing takes the library's window and class with it, never the caller's.
    const HWND library = ZOLT::GetLibraryWindow();
    mDevice->DestroyRenderContext(context);
    EXPECT_FALSE(IsWindow(library));
    EXPECT_TRUE(IsWindow(caller));
    EXPECT_EQ(ZOLT::GetD3DDevice(), nullptr);
    // The window goes first: a class cannot be unregistered while one of its windows exists.
    DestroyWindow(caller);
    EXPECT_TRUE(UnregisterClassA("caller window"));
}

// Two refusals are checked: no handle given at all, and a pointer to a handle that is zero. Both
// must fail without leaving a device, and the same context must then open once it gets a handle
// that is not zero.
TEST_F(NullContext, CallerModesNeedAWindow) {
    RenderContext* context = Start();
    ASSERT_NE(context, nullptr);
    context->SetDisplayMode(RenderContext::MODE_WINDOWED_CALLER);
    context->SetResolution(64.0f, 48.0f);
    EXPECT_EQ(context->Open(), 0);
    HWND none = 0;
    context->SetWindowHandle(&none);
    EXPECT_EQ(context->Open(), 0);
    EXPECT_EQ(ZOLT::GetD3DDevice(), nullptr);
    // The null device takes any handle: the context is usable after a failure.
    HWND some = 77;
    context->SetWindowHandle(&some);
    EXPECT_EQ(context->Open(), 1);
    EXPECT_EQ(ZOLT::GetPresentParameters()->hDeviceWindow, 77u);
}

TEST_F(NullContext, FailedCreationKeepsTheResultAndTriesSoftwareProcessing) {
    // The probe (full screen) succeeds; windowed devices follow the rule below.
    std::vector<DWORD> tried;
    bool softwareWorks = false;
    // Captures tried and softwareWorks by reference, so the test can change the answer later
    // without installing the hook again.
    D3D8_NullConfig().createDevice = [&](UINT, DWORD behaviour, const D3DPRESENT_PARAMETERS& pp) -> HRESULT {
        // Lets the probe through unrecorded; otherwise Start itself would fail and its attempt
        // would be counted in tried.
        if (!pp.Windowed) return D3D_OK;
        tried.push_back(behaviour);
        return softwareWorks && behaviour == D3DCREATE_SOFTWARE_VERTEXPROCESSING ? D3D_OK : D3DERR_NOTAVAILABLE;
    };
    RenderContext* context = Start();
    ASSERT_NE(context, nullptr);
    context->SetDisplayMode(RenderContext::MODE_WINDOWED);
    context->SetResolution(64.0f, 48.0f);
    EXPECT_EQ(context->Open(), 0);
    EXPECT_EQ(context->GetLastError(), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(ZOLT::GetD3DDevice(), nullptr);
    // Mixed processing is tried first and software second, with no further attempt once both are
    // refused.
    ASSERT_EQ(tried.size(), 2u);
    EXPECT_EQ(tried[0], static_cast<DWORD>(D3DCREATE_MIXED_VERTEXPROCESSING));
    EXPECT_EQ(tried[1], static_cast<DWORD>(D3DCREATE_SOFTWARE_VERTEXPROCESSING));

    // The context stays usable: software processing alone is enough.
    tried.clear();
    softwareWorks = true;
    EXPECT_EQ(context->Open(), 1);
    // The error kept from the failed open must not outlive a successful one.
    EXPECT_EQ(context->GetLastError(), D3D_OK);
    // Still two attempts: mixed processing is refused again before software processing succeeds.
    EXPECT_EQ(tried.size(), 2u);
    EXPECT_NE(ZOLT::GetD3DDevice(), nullptr);
}

TEST_F(NullContext, SettersStoreAndSendWhatTheyShould) {
    // Written before the start, so the name is in place when the adapter is asked for it. 512 is
    // the size of the Description array in Direct3D's adapter identifier.
    std::snprintf(D3D8_NullConfig().identifier.Description, 512, "%s", "Test adapter 3000");
    RenderContext* context = OpenWindowed();
    ASSERT_NE(context, nullptr);
    IDirect3DDevice8* device = ZOLT::GetD3DDevice();
    // A setter, its getter and the render state it drives. Each value must be accepted, read back
    // from the context and be found on the device.
    struct Case {
        bool (RenderContext::*set)(uint32_t);
        uint32_t (RenderContext::*get)() const;
        D3DRENDERSTATETYPE state;
        uint32_t value;
    };
    // The operations, comparison and masks differ from what Open sends by default (1, 8 and all
    // bits set), so a setter that stored the value without sending it would be noticed.
    const Case cases[] = {
        {&RenderContext::SetStencilZFail, &RenderContext::GetStencilZFail, D3DRS_STENCILZFAIL, D3DSTENCILOP_INCR},
        {&RenderContext::SetStencilPass, &RenderContext::GetStencilPass, D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE},
        {&RenderContext::SetStencilFail, &RenderContext::GetStencilFail, D3DRS_STENCILFAIL, D3DSTENCILOP_ZERO},
        {&RenderContext::SetStencilFunc, &RenderContext::GetStencilFunc, D3DRS_STENCILFUNC, D3DCMP_EQUAL},
        {&RenderContext::SetStencilRef, &RenderContext::GetStencilRef, D3DRS_STENCILREF, 9},
        {&RenderContext::SetStencilMask, &RenderContext::GetStencilMask, D3DRS_STENCILMASK, 0x0F},
        {&RenderContext::SetStencilWriteMask, &RenderContext::GetStencilWriteMask, D3DRS_STENCILWRITEMASK, 0xF0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        EXPECT_TRUE((context->*c.set)(c.value));
        EXPECT_EQ((context->*c.get)(), c.value);
        DWORD sent = 0;
        device->GetRenderState(c.state, &sent);
        EXPECT_EQ(sent, c.value);
    }
    // Stored only, applied at the next open.
    D3D8_CallLog().Clear();
    context->SetCullMode(D3DCULL_NONE);
    context->SetZEnable(0);
    EXPECT_EQ(D3D8_CallLog().Count("SetRenderState"), 0u);
    EXPECT_EQ(context->GetCullMode(), static_cast<uint32_t>(D3DCULL_NONE));

    context->SetDither(true);
    // Unlike the two setters above, dither and stencil enable reach the open device at once.
    context->SetStencilEnable(true);
    DWORD value = 0;
    device->GetRenderState(D3DRS_DITHERENABLE, &value);
    EXPECT_EQ(value, 1u);
    device->GetRenderState(D3DRS_STENCILENABLE, &value);
    EXPECT_EQ(value, 1u);

    // Depth writes go through the shared cache: only changes reach the device.
    D3D8_CallLog().Clear();
    // Open left depth writes on, so the first call sends 0, the repeat sends nothing and the third
    // sends 1. The shared cache then holds 1.
    context->SetZWriteEnable(false);
    context->SetZWriteEnable(false);
    context->SetZWriteEnable(true);
    EXPECT_EQ(D3D8_CallLog().Texts("SetRenderState"),
              (std::vector<std::string>{State(D3DRS_ZWRITEENABLE, 0), State(D3DRS_ZWRITEENABLE, 1)}));
    EXPECT_EQ(ZOLT::GeoPrimStateTestSeam::GetDepthWriteCache(), 1);

    // Software vertex processing only on change.
    D3D8_CallLog().Clear();
    // The same pattern as depth writes: on, a repeat that is dropped, off. Direct3D 8 allows this
    // switch on a device made with mixed processing, which is what Open asks for first.
    context->SetSoftwareVertexProcessing(true);
    context->SetSoftwareVertexProcessing(true);
    context->SetSoftwareVertexProcessing(false);
    std::vector<std::string> svp;
    // Picks out state 153, D3DRS_SOFTWAREVERTEXPROCESSING, so other states sent along with the
    // switch do not disturb the comparison.
    for (const std::string& text : D3D8_CallLog().Texts("SetRenderState"))
        if (text.rfind("SetRenderState(153,", 0) == 0) svp.push_back(text);
    EXPECT_EQ(svp, (std::vector<std::string>{State(D3DRS_SOFTWAREVERTEXPROCESSING, 1),
                                             State(D3DRS_SOFTWAREVERTEXPROCESSING, 0)}));

    // The swap effect goes straight into the presentation parameters.
    context->SetSwapEffect(2);
    EXPECT_EQ(ZOLT::GetPresentParameters()->SwapEffect, D3DSWAPEFFECT_COPY);

    // Adapters.
    EXPECT_EQ(context->GetAdapterCount(), 1);
    // With one adapter, index 0 is the single valid choice; one past the end and a negative index
    // are both refused.
    EXPECT_FALSE(context->SetAdapter(1));
    EXPECT_FALSE(context->SetAdapter(-1));
    EXPECT_TRUE(context->SetAdapter(0));
    char* name = context->GetAdapterName(0);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "Test adapter 3000");
    // The name is a block from the library's heap that the caller must free, giving its full 512
    // bytes and not the length of the text.
    ZOLT::Free(name, 512);
    EXPECT_EQ(context->GetAdapterName(4), nullptr);
}

TEST_F(NullContext, ColourWritesNeedTheCapability) {
    // The second pass takes the capability away: the setter still returns true and stores the
    // mask, but nothing is sent to the device.
    for (DWORD misc : {DWORD(D3DPMISCCAPS_COLORWRITEENABLE), DWORD(0)}) {
        SCOPED_TRACE(misc);
        TearDown();
        SetUp();
        D3D8_NullConfig().caps.PrimitiveMiscCaps = misc;
        RenderContext* context = OpenWindowed();
        ASSERT_NE(context, nullptr);
        D3D8_CallLog().Clear();
        EXPECT_TRUE(context->SetColourWriteEnable(D3DCOLORWRITEENABLE_RED));
        EXPECT_EQ(context->GetColourWriteEnable(), static_cast<uint32_t>(D3DCOLORWRITEENABLE_RED));
        EXPECT_EQ(D3D8_CallLog().Count("SetRenderState"), misc ? 1u : 0u);
    }
}

TEST_F(NullContext, WindowNameMustFitItsBuffer) {
    RenderContext* context = Start();
    ASSERT_NE(context, nullptr);
    char* name = nullptr;
    ASSERT_TRUE(context->GetWindowName(&name));
    EXPECT_STREQ(name, "ZOLT PC");
    // 255 characters and the terminator fill 256 bytes exactly; one more character no longer fits.
    const std::string fits(255, 'a');
    const std::string tooLong(256, 'b');
    EXPECT_TRUE(context->SetWindowName(fits.c_str()));
    EXPECT_FALSE(context->SetWindowName(tooLong.c_str()));
    context->GetWindowName(&name);
    // A name that is too long is refused outright, neither cut short nor stored, so the earlier
    // one remains.
    EXPECT_EQ(std::string(name), fits);
}

TEST_F(NullContext, FramesAdvanceTheBackBufferIndex) {
    RenderContext* context = OpenWindowed();
    ASSERT_NE(context, nullptr);
    std::vector<int> indices;
    for (int i = 0; i < 4; ++i) {
        context->BeginFrame();
        EXPECT_EQ(ZOLT::GetRenderContext(), context);
        context->EndFrame();
        indices.push_back(context->GetBackBufferIndex());
    }
    // With one back buffer the index runs modulo 2. Open leaves it at 1, so the first frame gives
    // (1 + 1) % 2 = 0, the next 1, and so on.
    EXPECT_EQ(indices, (std::vector<int>{0, 1, 0, 1}));
    EXPECT_EQ(ZOLT::GetFrameCount(), 4);

    // With two back buffers the index walks 0, 1, 2; presenting to the first stops at 0.
    context->SetBackBufferCount(2);
    ASSERT_EQ(context->Open(), 1);
    // Two back buffers make the modulus 3: the reopen puts the index back at 1 and this frame
    // moves it to 2. One more present gives (2 + 1) % 3 = 0, which is why a single call is
    // expected below.
    context->EndFrame();
    EXPECT_EQ(context->GetBackBufferIndex(), 2);
    D3D8_CallLog().Clear();
    context->PresentToFirstBackBuffer();
    EXPECT_EQ(context->GetBackBufferIndex(), 0);
    EXPECT_EQ(D3D8_CallLog().Count("Present"), 1u);

    // A count no device accepts fails the reopen, but the old device stays
    // and frames go on: the index must not be taken modulo zero.
    context->SetBackBufferCount(-1);
    EXPECT_EQ(context->Open(), 0);
    ASSERT_NE(ZOLT::GetD3DDevice(), nullptr);
    context->EndFrame();
    EXPECT_EQ(context->GetBackBufferIndex(), 0);
    context->PresentToFirstBackBuffer();
    EXPECT_EQ(context->GetBackBufferIndex(), 0);
}

TEST_F(NullContext, ResolutionIsTruncatedAndKeptInIntRange) {
    RenderContext* context = Start();
    ASSERT_NE(context, nullptr);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float in;
        int32_t stored;
    };
    // Truncation is towards zero, so -3.7 becomes -3 and not -4. NaN becomes 0, and values beyond
    // the 32-bit range, infinities included, stop at its nearest end.
    const Case cases[] = {
        {640.9f, 640}, {-3.7f, -3}, {nan, 0}, {inf, INT32_MAX}, {-inf, INT32_MIN}, {1e10f, INT32_MAX}, {-1e10f, INT32_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_TRUE(context->SetResolution(c.in, 480.0f));
        // Read from the member because GetResolution hands out floats, which cannot show the
        // largest integers exactly.
        EXPECT_EQ(context->mWidth, c.stored);
        EXPECT_TRUE(context->SetResolution(320.0f, c.in));
        EXPECT_EQ(context->mHeight, c.stored);
        float width = 0.0f, height = 0.0f;
        // GetResolution reports 0 here, unlike the setter, which returns true.
        EXPECT_EQ(context->GetResolution(&width, &height), 0);
        EXPECT_EQ(width, 320.0f);
        // Both sides go through the same conversion: INT32_MAX becomes 2147483648.0f on either
        // one.
        EXPECT_EQ(height, static_cast<float>(c.stored));
    }
}

int gHandled = 0;
// Returning 1 marks the message as handled, and the answer goes out through result. Doubling
// wparam makes it recognisable: 21 comes back as 42.
int AnswerHandler(MAINWINDOW*, HWND, uint32_t, WPARAM wparam, LPARAM, LRESULT* result) {
    ++gHandled;
    *result = static_cast<LRESULT>(wparam) * 2;
    return 1;
}

TEST_F(NullContext, WindowProcedureOffersTheLibrarysWindowToTheHandlers) {
    // 0x0400 is WM_USER, where message numbers free for private use begin.
    constexpr uint32_t kMessage = 0x0400 + 17;  // a private message
    // Without a device the library answers zero; once one is open it passes on the device's own
    // figure.
    ASSERT_EQ(ZOLT::GetAvailableTextureMemory(), 0u);
    RenderContext* context = OpenWindowed();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(ZOLT::GetAvailableTextureMemory(), ZOLT::GetD3DDevice()->GetAvailableTextureMem());

    // Registering the handler and enabling handlers are separate steps; both are done before the
    // procedure is called.
    setmessagehandler(kMessage, AnswerHandler);
    enablemessagehandlers();
    gHandled = 0;
    const HWND library = ZOLT::GetLibraryWindow();
    ASSERT_TRUE(ZOLT::LibraryCreatedWindow());
    EXPECT_EQ(ZOLT::RenderContextWindowProc(library, kMessage, 21, 0), 42);
    EXPECT_EQ(gHandled, 1);

    // A caller's window only ever gets the default procedure.
    HWND caller = 91;
    context->SetWindowHandle(&caller);
    context->SetDisplayMode(RenderContext::MODE_WINDOWED_CALLER);
    ASSERT_EQ(context->Open(), 1);
    EXPECT_FALSE(ZOLT::LibraryCreatedWindow());
    // The handler is still registered and enabled here, so the unchanged count shows that it is
    // ownership of the window that keeps it from being asked.
    EXPECT_EQ(ZOLT::RenderContextWindowProc(caller, kMessage, 21, 0), DefWindowProcA(caller, kMessage, 21, 0));
    EXPECT_EQ(gHandled, 1);

    // The handler table does not belong to the context, so it has to be put back by hand or later
    // tests would still find this handler.
    disablemessagehandlers();
    setmessagehandler(kMessage, nullptr);
}

// The counters keep their values from one test to the next, so each test that reads them sets them
// to zero first.
int gLostCalls = 0;
int gResetFailedCalls = 0;
void CountLost() { ++gLostCalls; }
void CountResetFailed() { ++gResetFailedCalls; }

// The whole recovery takes place inside one EndFrame, which does not return until the device is
// back.
TEST_F(NullContext, LostDeviceIsWaitedForAndReset) {
    RenderContext* context = OpenWindowed();
    ASSERT_NE(context, nullptr);
    context->SetLostCallback(CountLost);
    context->SetResetFailedCallback(CountResetFailed);
    gLostCalls = gResetFailedCalls = 0;
    context->EndFrame();
    context->EndFrame();
    ASSERT_EQ(ZOLT::GetFrameCount(), 2);
    // A known value in the cache, so that the -2 expected below can only come from the reset. As
    // -2 equals neither 0 nor 1, the next depth write will differ from it and reach the device.
    ZOLT::GeoPrimStateTestSeam::SetDepthWriteCache(1);

    // The device reports itself lost for three polls and then asks for a reset.
    ASSERT_EQ(D3D8_SimulateDeviceLoss(ZOLT::GetD3DDevice(), 3, true), D3D_OK);
    D3D8_CallLog().Clear();
    context->EndFrame();
    // Three polls lost, then the reset, then once more when it is back.
    EXPECT_EQ(gLostCalls, 4);
    EXPECT_EQ(gResetFailedCalls, 0);
    EXPECT_EQ(D3D8_CallLog().Count("Reset"), 1u);
    EXPECT_EQ(ZOLT::GetD3DDevice()->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(ZOLT::GetFrameCount(), 1);  // restarted by the reset, then this frame
    EXPECT_EQ(ZOLT::GeoPrimStateTestSeam::GetDepthWriteCache(), -2);
    EXPECT_NE(context->GetBackBufferSurface(), nullptr);
    EXPECT_NE(context->GetDepthStencilSurface(), nullptr);
    // The default lights and material are back.
    BOOL enabled = FALSE;
    // The reset loses device state, so the first light being on again shows that the defaults were
    // sent a second time.
    ZOLT::GetD3DDevice()->GetLightEnable(0, &enabled);
    EXPECT_TRUE(enabled);
    context->EndFrame();
    EXPECT_EQ(ZOLT::GetFrameCount(), 2);
}

TEST_F(NullContext, LossThatEndsByItselfResetsNothing) {
    RenderContext* context = OpenWindowed();
    ASSERT_NE(context, nullptr);
    context->SetLostCallback(CountLost);
    gLostCalls = 0;
    context->EndFrame();
    // Two lost polls and then the device is simply back, with no reset asked for. The callback
    // therefore runs twice, without the extra call that follows a reset.
    ASSERT_EQ(D3D8_SimulateDeviceLoss(ZOLT::GetD3DDevice(), 2, false), D3D_OK);
    D3D8_CallLog().Clear();
    context->EndFrame();
    EXPECT_EQ(gLostCalls, 2);
    EXPECT_EQ(D3D8_CallLog().Count("Reset"), 0u);
    // The count goes on from 1 to 2; it restarts only when the device is reset.
    EXPECT_EQ(ZOLT::GetFrameCount(), 2);
}

TEST_F(NullContext, FailedResetRunsTheResetFailedCallback) {
    RenderContext* context = OpenWindowed();
    ASSERT_NE(context, nullptr);
    context->SetLostCallback(CountLost);
    context->SetResetFailedCallback(CountResetFailed);
    gLostCalls = gResetFailedCalls = 0;
    // A default-pool resource nobody releases blocks the reset.
    IDirect3DIndexBuffer8* stray = nullptr;
    // Direct3D refuses a reset while a default-pool resource is still held, so this buffer makes
    // both attempts fail.
    ASSERT_EQ(ZOLT::GetD3DDevice()->CreateIndexBuffer(64, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &stray), D3D_OK);
    ASSERT_EQ(D3D8_SimulateDeviceLoss(ZOLT::GetD3DDevice(), 0, true), D3D_OK);
    D3D8_CallLog().Clear();
    context->EndFrame();
    EXPECT_EQ(gResetFailedCalls, 1);
    EXPECT_EQ(D3D8_CallLog().Count("Reset"), 2u);  // tried twice
    EXPECT_EQ(gLostCalls, 1);                       // once after the attempt
    // EndFrame still returns and counts its frame when the device could not be brought back.
    EXPECT_EQ(ZOLT::GetFrameCount(), 1);
    // Released by hand before TearDown shuts the library down.
    stray->Release();

    // The default callback asks the library window to close.
    context->SetResetFailedCallback(nullptr);
    // A context that has just been constructed and never opened still carries the default
    // callback. The first context stays open and provides the library window that receives the
    // message.
    RenderContext fresh(mDevice);
    MSG msg;
    // Empties the queue, so that a WM_CLOSE found afterwards must come from the callback.
    while (PeekMessageA(&msg, 0, 0, 0, PM_REMOVE)) {
    }
    ASSERT_TRUE(fresh.mResetFailedCallback != nullptr);
    fresh.mResetFailedCallback();
    // The equal lower and upper bounds let through nothing but WM_CLOSE for the library's window.
    // Finding it in the queue shows it was posted, so the window itself still exists at this
    // point.
    ASSERT_TRUE(PeekMessageA(&msg, ZOLT::GetLibraryWindow(), WM_CLOSE, WM_CLOSE, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, ZOLT::GetLibraryWindow());
}

TEST_F(NullContext, ProbeLeavesNothingBehind) {
    ASSERT_NE(Start(), nullptr);
    // One device was made and released by the probe; no window class is left.
    EXPECT_EQ(D3D8_CallLog().Count("CreateDevice"), 1u);
    WNDCLASSA probe = {};
    probe.lpfnWndProc = DefWindowProcA;
    probe.lpszClassName = "ZOLT PC Caps Retrieval";
    // Registering a class name that is still taken fails, so success shows that the probe removed
    // its own class.
    EXPECT_TRUE(RegisterClassA(&probe));
    EXPECT_TRUE(UnregisterClassA("ZOLT PC Caps Retrieval"));
    ASSERT_NE(ZOLT::GetDeviceCaps(), nullptr);
    EXPECT_EQ(ZOLT::GetDeviceCaps()->valid, 1u);
    EXPECT_EQ(ZOLT::GetD3DDevice(), nullptr);
}

}  // namespace
