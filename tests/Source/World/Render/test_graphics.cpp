// The world's graphics start-up on the null back end: the display it opens,
// the settings it saves, the globals it publishes, the gamma ramp, the start
// error codes and the activation states driven by the window's focus events.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "Source/Core/GameClock.h"
#include "Source/Core/IniLayer.h"
#include "Source/Core/Options.h"
#include "Source/World/Render/CameraView.h"
#include "Source/World/Render/Graphics.h"
#include "Source/World/Render/GraphicsTestSeam.h"
#include "Source/World/Render/RenderCaps.h"
#include "Source/World/Render/RenderCapsTestSeam.h"
#include "Source/World/Render/TextureImage.h"
#include "cmn/zolt/CapsTestSeam.h"
#include "cmn/zolt/Device.h"
#include "cmn/zolt/DeviceTestSeam.h"
#include "cmn/zolt/Font.h"
#include "cmn/zolt/LookAt.h"
#include "cmn/zolt/RenderContext.h"
#include "cmn/zolt/RenderContextTestSeam.h"
#include "cmn/zolt/SymbolPool.h"
#include "cmn/zolt/Viewport.h"
#include "gui/GToolkit.h"
#include "nixa/filesys.h"
#include "nixa/font.h"
#include "nixa/input.h"
#include "nixa/memory.h"
#include "platform/d3d8/d3d8ext.h"
#include "platform/window.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

namespace {

// Passed by address to GUI_Init in SetUp, so it sits at namespace scope and outlives each test's
// use of it.
const GUIHostCallbacks kGraphicsHost = {nullptr, nullptr, nullptr, nullptr, nullptr};
// Put in as the library's print hook by SetUp, so whatever the library logs during a start or a
// failed start stays out of the test output.
int quiet(const char*, va_list) { return 0; }

// Width, height and colour depth that fakeDesktop reports. It is read at each call, so a test
// changes the desktop by writing here before it calls StartGraphics.
int gDesktop[3] = {1024, 768, 32};
// Stands in for the desktop query among the graphics neighbours. Each output may be null, and then
// only the others are filled in.
void fakeDesktop(int* w, int* h, int* bits) {
    if (w) *w = gDesktop[0];
    if (h) *h = gDesktop[1];
    if (bits) *bits = gDesktop[2];
}
int gAudioSyncs = 0;
void countAudioSync() { ++gAudioSyncs; }
// The answer fakeInFrontEnd gives at the moment it is asked: a test flips it to make the same call
// behave as in a race.
bool gInFrontEnd = true;
bool fakeInFrontEnd() { return gInFrontEnd; }
int gCursorRestores = 0;
void countCursorRestore() { ++gCursorRestores; }

// Runs each test on the null Direct3D back end, in a scratch folder of its own, with four of the
// graphics' neighbours replaced by the fakes above. Settings, options, capabilities, gamma ramp
// and activation state are process-wide, so SetUp and TearDown both reset them; a test that starts
// graphics several times has to reset the ones it depends on itself.
class GraphicsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The heap comes first: the file system is given MEM_alloc and MEM_free just below.
        EnsureGameHeap();
        ASSERT_EQ(GUI_Init(&kGraphicsHost, 4 << 20, nullptr, GUI_VERSION), 0);
        FILESYS_setallocator(MEM_alloc, MEM_free);
        scratch.enter();
        SetRenderCapsFolder("");
        ResetRenderSettings();
        D3D8_SetBackend(D3D8Backend::Null);
        D3D8_ResetNullConfig();
        // Capabilities are remembered once probed, so those found under another back end or null
        // configuration must go before the first start here.
        ZOLT::ForgetDeviceCaps();
        ZOLT::SetPrintHook(quiet);
        gOptions = CommandLineOptions{};
        // Reset first, then override: the other way round the reset would throw the four fakes
        // away.
        ResetGraphicsNeighbours();
        GraphicsNeighbours& n = GetGraphicsNeighbours();
        n.desktopMode = fakeDesktop;
        n.syncAudioWithFocus = countAudioSync;
        n.inFrontEnd = fakeInFrontEnd;
        n.restoreMouseCursor = countCursorRestore;
        gDesktop[0] = 1024, gDesktop[1] = 768, gDesktop[2] = 32;
        gAudioSyncs = gCursorRestores = 0;
        gInFrontEnd = true;
        ForgetDesktopGammaRamp();
    }
    void TearDown() override {
        // Shut down while the null back end and the fake neighbours are still in place, since the
        // device was made with them. Several tests have already shut down by now, so this call is
        // often the second in a row.
        ShutdownGraphics();
        // A display switch starts the input devices again on the new window.
        KEYBOARD_shutdown();
        INPUT_shutdown();
        // ShutdownGraphics leaves the state at ACTIVATION_SHUT_DOWN, in which focus events are
        // ignored; the next test must not inherit that.
        SetActivationState(0);
        ForgetDesktopGammaRamp();
        ResetGraphicsNeighbours();
        ResetRenderSettings();
        SetRenderCapsFolder(nullptr);
        gOptions = CommandLineOptions{};
        ZOLT::ForgetDeviceCaps();
        ZOLT::SetPrintHook(nullptr);
        D3D8_ResetNullConfig();
        D3D8_SetBackend(D3D8Backend::GL);
        ReleaseAllCachedIniFiles();
        EXPECT_EQ(GUI_Shutdown(), 0);
        FILESYS_setallocator(nullptr, nullptr);
        SimTick = 0;
        GameClockSeconds.store(0.0f);
        // Removed last, after the cached ini files that belong to this folder have been released.
        EXPECT_TRUE(scratch.remove());
    }

    // Delivers whatever the window system has queued.
    static void pump() {
        MSG m;
        while (PeekMessageA(&m, 0, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
    }
    // Queues an SDL focus event for the window and delivers it before returning, so a caller can
    // check the new state on the very next line. The HWND serves directly as the SDL window ID, as
    // the SDL_GetWindowFromID calls in the tests also show.
    static void focus(HWND window, bool gained) {
        SDL_Event e;
        SDL_zero(e);
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = window;
        e.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
        SDL_PushEvent(&e);
        pump();
    }

    testsupport::TempDir scratch{"qrz_graphics"};
};

TEST_F(GraphicsTest, StartOpensTheFrontEndModeAndShutdownTakesItAllDown) {
    const float defaultFieldOfView = gDefaultFieldOfView;
    // A value that is plainly not 50, so the check after the start proves that StartGraphics set
    // it and that it was not merely left over.
    gDefaultFieldOfView = 10.0f;
    ASSERT_EQ(StartGraphics(), 0);
    EXPECT_EQ(gDefaultFieldOfView, 50.0f) << "views without a director see 50 degrees";
    gDefaultFieldOfView = defaultFieldOfView;
    pump();
    EXPECT_TRUE(GraphicsDeviceExists());
    RenderContext* context = GetGraphicsContext();
    ASSERT_NE(context, nullptr);
    float w = 0, h = 0;
    context->GetResolution(&w, &h);
    EXPECT_EQ(w, 800.0f);
    EXPECT_EQ(h, 600.0f);
    EXPECT_EQ(gRenderSettings.frontEnd.width, 800);
    EXPECT_EQ(gRenderSettings.frontEnd.colourDepth, 32);
    EXPECT_EQ(gRenderSettings.frontEnd.stencilBits, context->GetStencilBits()) << "the opened context's stencil";
    EXPECT_EQ(gRenderSettings.windowedAllowed, 1);
    EXPECT_EQ(context->GetDisplayMode(), uint32_t(RenderContext::MODE_FULLSCREEN)) << "first run: full screen";
    EXPECT_TRUE(IsCursorClipped());
    EXPECT_EQ(gRenderSettings.gammaScale, 1.0f) << "no desktop ramp: the scale becomes 1";
    EXPECT_TRUE(testsupport::FileExists("rendercaps.ini")) << "saved on every configuration";
    EXPECT_EQ(ZOLT::GetFontShapeType(), 109);
    EXPECT_EQ(FONT_getrenderer(), ZOLT::GetFontRenderOps()) << "text draws through the library";

    const HWND window = ZOLT::GetLibraryWindow();
    ASSERT_NE(window, 0u);
    SDL_Window* sdl = SDL_GetWindowFromID(window);
    ASSERT_NE(sdl, nullptr);
    EXPECT_STREQ(SDL_GetWindowTitle(sdl), kGameWindowTitle);

    for (ZOLT::Viewport* v : {GetWorldViewport(), GetDecalViewport(), GetScreenViewport()}) {
        ASSERT_NE(v, nullptr);
        float x, y, vw, vh, z0, z1;
        v->GetViewport(&x, &y, &vw, &vh, &z0, &z1);
        EXPECT_EQ(vw, 800.0f);
        EXPECT_EQ(vh, 600.0f);
    }
    EXPECT_TRUE(GetScreenViewport()->IsOrthographic());
    EXPECT_EQ(GetScreenViewport()->GetClearColour(), 0xFF3A4D3Au);
    ASSERT_NE(gZOLTCamera, nullptr);
    EXPECT_EQ(gZOLTCamera->GetEye().z, 50.0f);

    int32_t found = 0;
    const float* bias = static_cast<const float*>(ZOLT::FindGlobalSymbol("gpzbias", &found));
    ASSERT_TRUE(found);
    EXPECT_EQ(bias[2], 100.0f);
    const float* lights = static_cast<const float*>(ZOLT::FindGlobalSymbol("gpPositionalLightSources", &found));
    ASSERT_TRUE(found);
    // Ones at 0, 5 and 10, zeros elsewhere: the diagonal of the first twelve floats taken as rows
    // of four. The bound of 12 matters, because 15, 20 and 25 are multiples of 5 too and must be
    // zero.
    for (int i = 0; i < 28; ++i) EXPECT_EQ(lights[i], (i < 12 && i % 5 == 0) ? 1.0f : 0.0f) << i;
    ZOLT::FindGlobalSymbol("gTimeFactor", &found);
    EXPECT_TRUE(found);
    ZOLT::FindGlobalSymbol("ZOLTAnimationBuffer", &found);
    EXPECT_TRUE(found);
    bool resolved = false;
    EXPECT_NE(ResolveGameSymbol("gStaticShadowColorScale", &resolved), nullptr);
    EXPECT_TRUE(resolved);
    // One letter too many must miss: a lookup that compared only the beginning of the name would
    // still find the symbol here.
    EXPECT_EQ(ResolveGameSymbol("gStaticShadowColorScaleX", &resolved), nullptr);
    EXPECT_FALSE(resolved);

    ShutdownGraphics();
    EXPECT_EQ(GetActivationState(), ACTIVATION_SHUT_DOWN);
    EXPECT_FALSE(GraphicsDeviceExists());
    EXPECT_EQ(GetGraphicsContext(), nullptr);
    EXPECT_EQ(GetWorldViewport(), nullptr);
    EXPECT_EQ(gZOLTCamera, nullptr);
    EXPECT_EQ(gZOLTDev, nullptr);
    EXPECT_EQ(FONT_getrenderer(), nullptr);
    // The symbols published at the start point at the game's globals, and shutdown has to withdraw
    // them along with the device.
    ZOLT::FindGlobalSymbol("gpzbias", &found);
    EXPECT_FALSE(found);
}

// Both sides of the desktop must be larger than 800 x 600, not equal to it: 801 x 601 passes,
// while 1024 x 600 and 800 x 768 each fail on one side. The 24-bit case fails on depth alone, its
// size being the same as that of the allowed ones.
TEST_F(GraphicsTest, WindowedPlayNeedsALargeDesktopOfSixteenOrThirtyTwoBits) {
    struct Case {
        int width, height, bits;
        int allowed;
    } cases[] = {
        {1024, 768, 32, 1}, {1024, 768, 16, 1}, {1024, 768, 24, 0}, {800, 600, 32, 0},
        {801, 601, 32, 1},  {1024, 600, 32, 0}, {800, 768, 16, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "x" + std::to_string(c.bits));
        gDesktop[0] = c.width, gDesktop[1] = c.height, gDesktop[2] = c.bits;
        // The saved choice is windowed: only an allowed window is used.
        testsupport::WriteFile("rendercaps.ini", "[Graphics]\r\nFullscreen=0\r\n");
        // Drops what the previous case settled on, so that this start takes its settings afresh.
        ResetRenderSettings();
        ASSERT_EQ(StartGraphics(), 0);
        EXPECT_EQ(gRenderSettings.windowedAllowed, c.allowed);
        // A refused window is no error: the start still returns 0 and falls back to full screen,
        // which also clips the cursor.
        EXPECT_EQ(GetGraphicsContext()->GetDisplayMode(),
                  c.allowed ? uint32_t(RenderContext::MODE_WINDOWED) : uint32_t(RenderContext::MODE_FULLSCREEN));
        EXPECT_EQ(IsCursorClipped(), c.allowed == 0);
        ShutdownGraphics();
    }
}

TEST_F(GraphicsTest, StartErrorsAndARunWithoutGraphics) {
    // With both options set the start reports success but opens nothing, so callers cannot take a
    // result of 0 to mean that a context exists.
    gOptions.flags[OPT_server] = gOptions.flags[OPT_nographics] = 1;
    EXPECT_EQ(StartGraphics(), 0);
    EXPECT_FALSE(GraphicsDeviceExists());
    EXPECT_EQ(GetGraphicsContext(), nullptr);
    ShutdownGraphics();
    gOptions = CommandLineOptions{};

    // No usable display mode: an empty mode list, or no depth buffer.
    static ZOLT::DeviceCapabilities empty;
    // Static, because SetRenderCapsRecord is handed its address and the record has to stay valid
    // until the null below takes it out again.
    std::memset(&empty, 0, sizeof empty);
    SetRenderCapsRecord(&empty);
    EXPECT_EQ(StartGraphics(), 4);
    ShutdownGraphics();
    SetRenderCapsRecord(nullptr);
    SetDepthStencilTest([](int, int, int, bool) { return false; });
    EXPECT_EQ(StartGraphics(), 4);
    ShutdownGraphics();
    // The default test has to be back before the next case: with depth buffers still refused, the
    // start would give 4 where 1 is expected.
    SetDepthStencilTest(nullptr);

    // The device does not start (no Direct3D): code 1, no device.
    ZOLT::SetDirect3DCreateHook([](uint32_t) -> IDirect3D8* { return nullptr; });
    EXPECT_EQ(StartGraphics(), 1);
    ZOLT::SetDirect3DCreateHook(nullptr);
    EXPECT_FALSE(GraphicsDeviceExists());
    EXPECT_EQ(gZOLTDev, nullptr);
    ShutdownGraphics();

    // Opening the display fails: code 2.
    D3D8_NullConfig().createDevice = [](UINT, DWORD, const D3DPRESENT_PARAMETERS&) {
        return HRESULT(D3DERR_NOTAVAILABLE);
    };
    ZOLT::GetDeviceCaps();  // the probe's device is made before the failure starts
    // The failing createDevice stays installed to the end of the test; D3D8_ResetNullConfig in
    // TearDown takes it away.
    EXPECT_EQ(StartGraphics(), 2);
    ShutdownGraphics();
}

TEST_F(GraphicsTest, DisplaySwitchSizesTheViewPortsWindowAndContextToTheOtherMode) {
    // The race runs in 640 x 480 at 16 bits, the front end in 800 x 600 at 32.
    ASSERT_EQ(StartGraphics(), 0);
    // The first start is only there to get the capabilities: the ini file stores the race mode as
    // an index into the mode list, which has to be looked up for this device.
    const int raceMode = RenderCapabilities::FindMode(GetGraphicsCaps(), 640, 480, 16);
    ASSERT_GE(raceMode, 0);
    ShutdownGraphics();
    ResetRenderSettings();
    testsupport::WriteFile("rendercaps.ini", "[Graphics]\r\nFullscreen=0\r\nScreenModeIndex=" + std::to_string(raceMode) +
                                                 "\r\nBDepth=16\r\nZDepth=16\r\nWidth=640\r\nHeight=480\r\n"
                                                 "[GraphicsFE]\r\nBDepth=32\r\n");
    // The start opens the mode of wherever the game is, so this one comes up in the race mode
    // rather than the front end's.
    gInFrontEnd = false;
    ASSERT_EQ(StartGraphics(), 0);
    EXPECT_EQ(GetGraphicsContext()->GetDisplayMode(), uint32_t(RenderContext::MODE_WINDOWED));
    EXPECT_FALSE(IsCursorClipped());
    // Fetched once and used after each switch: the switches are expected to resize this same
    // window, not to replace it.
    SDL_Window* window = SDL_GetWindowFromID(ZOLT::GetLibraryWindow());
    ASSERT_NE(window, nullptr);
    // A window keeps the desktop's colour depth: the sizes tell the modes apart.
    struct Switch {
        bool frontEnd;
        int width, height;
    } switches[] = {{false, 640, 480}, {true, 800, 600}, {false, 640, 480}};
    // The first switch asks for the race mode that is already open, so a switch to the current
    // mode must succeed as well and leave the sizes alone.
    for (const Switch& sw : switches) {
        SCOPED_TRACE(sw.frontEnd ? "to the front end" : "to the race");
        EXPECT_EQ(ApplyDisplayMode(sw.frontEnd), 0);
        EXPECT_EQ(RenderCapabilities::SameModeForRaceAndFrontEnd(), false);
        float w = 0, h = 0;
        GetGraphicsContext()->GetResolution(&w, &h);
        EXPECT_EQ(w, float(sw.width));
        EXPECT_EQ(h, float(sw.height));
        for (ZOLT::Viewport* v : {GetWorldViewport(), GetDecalViewport(), GetScreenViewport()}) {
            float x, y, vw, vh, z0, z1;
            v->GetViewport(&x, &y, &vw, &vh, &z0, &z1);
            EXPECT_EQ(vw, float(sw.width));
            EXPECT_EQ(vh, float(sw.height));
        }
        int ww = 0, wh = 0;
        SDL_GetWindowSize(window, &ww, &wh);
        EXPECT_EQ(ww, sw.width);
        EXPECT_EQ(wh, sw.height);
    }
    EXPECT_EQ(gRenderSettings.race.width, 640);
    EXPECT_EQ(gRenderSettings.race.colourDepth, 16);
    EXPECT_EQ(gRenderSettings.frontEnd.width, 800);
    // The saved file holds what was chosen.
    ReleaseAllCachedIniFiles();
    // Opened after the cache was released, so the values come from the file on disk and not from
    // the copy in memory.
    IniHandle ini("rendercaps.ini", false);
    int32_t depth = 0, width = 0;
    EXPECT_TRUE(ini.GetInt("Graphics", "BDepth", &depth));
    EXPECT_TRUE(ini.GetInt("Graphics", "Width", &width));
    EXPECT_EQ(depth, 16);
    EXPECT_EQ(width, 640);
}

// The display's gamma ramp is the desktop's too: the game's ramp is set only
// while it has the screen to itself, never by a window, at start or at a
// switch or when the scale is changed.
TEST_F(GraphicsTest, OnlyAFullScreenDisplayTakesTheGamesGammaRamp) {
    struct Case {
        const char* what;
        const char* ini;
        size_t ramps;  // set at the start, at two switches and a new scale
    } cases[] = {
        {"full screen", "[Graphics]\r\nGammaScale=0.5\r\n", 4},
        {"windowed", "[Graphics]\r\nFullscreen=0\r\nGammaScale=0.5\r\n", 0},
        {"windowed, first scale from the desktop", "[Graphics]\r\nFullscreen=0\r\nGammaScale=-1\r\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::WriteFile("rendercaps.ini", c.ini);
        // The file has just been rewritten under the same name; a cached copy would give this case
        // the previous one's settings.
        ReleaseAllCachedIniFiles();
        ResetRenderSettings();
        // Cleared before the start, so the count below covers this case's start, its two switches
        // and its new scale, and nothing from earlier.
        D3D8_CallLog().Clear();
        ASSERT_EQ(StartGraphics(), 0);
        EXPECT_GT(gRenderSettings.gammaScale, 0.0f) << "the scale is settled either way";
        EXPECT_EQ(ApplyDisplayMode(false), 0);
        EXPECT_EQ(ApplyDisplayMode(true), 0);
        float scale = 0.75f;
        SetGammaScale(&scale);
        EXPECT_EQ(scale, 0.75f);
        EXPECT_EQ(D3D8_CallLog().Count("SetGammaRamp"), c.ramps);
        ShutdownGraphics();
    }
}

// An entry is its index times 256 times the scale, held at 65535. At scale 2, entry 127 gives
// 65024 and still fits, while 128 would give 65536 and is cut. At scale 1 the last entry is 65280,
// short of the full 65535.
TEST_F(GraphicsTest, GammaRamps) {
    struct Case {
        float scale;
        int entry;
        uint16_t value;
    } cases[] = {
        {1.0f, 0, 0},        {1.0f, 1, 256},   {1.0f, 255, 65280}, {0.5f, 1, 128},
        {2.0f, 127, 65024},  {2.0f, 128, 65535}, {2.0f, 255, 65535}, {0.0f, 200, 0},
    };
    // Three channels of 256 entries one after another, red, green, blue; the game's ramp is the
    // same in all three.
    uint16_t ramp[768];
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.scale) + " " + std::to_string(c.entry));
        BuildGammaRamp(c.scale, ramp);
        EXPECT_EQ(ramp[c.entry], c.value);
        EXPECT_EQ(ramp[256 + c.entry], c.value);
        EXPECT_EQ(ramp[512 + c.entry], c.value);
    }
    // A negative scale: the desktop ramp's own (the red channel), else 1.
    float scale = -1.0f;
    // The scale is passed by pointer because a negative one is replaced in place. SetUp has
    // forgotten any desktop ramp, so the fallback of 1 applies here.
    SetGammaScale(&scale);
    EXPECT_EQ(scale, 1.0f);
    uint16_t desktop[768] = {};
    // The only red entry that is not zero: 32768 of 65535, a scale just over a half. Had the green
    // 0xFFFF below been counted, the result would be 1.
    desktop[10] = 0x8000;
    desktop[300] = 0xFFFF;  // green is not looked at
    SetDesktopGammaRamp(desktop);
    scale = -0.5f;
    SetGammaScale(&scale);
    EXPECT_FLOAT_EQ(scale, 32768.0f / 65535.0f);
    scale = 0.25f;
    SetGammaScale(&scale);
    EXPECT_EQ(scale, 0.25f) << "a positive scale is kept";
}

TEST_F(GraphicsTest, ActivationFollowsTheWindowsFocus) {
    ASSERT_EQ(StartGraphics(), 0);
    const HWND window = ZOLT::GetLibraryWindow();
    ASSERT_NE(window, 0u);
    // Delivers the events left from opening the window now, so they cannot move the state in the
    // middle of a case.
    pump();
    struct Case {
        const char* name;
        int start;
        std::vector<bool> events;  // true: focus gained
        // A first loss gives 4 and a further one 5, where it stays; a gain leads back to 3 from
        // either. States 2 (shut down) and 6 (reactivating) ignore focus events.
        std::vector<int> states;   // after each event
        // One for each loss that is acted on, even the third in a row, which no longer changes the
        // state; gains add none.
        int audioSyncs;
        // Counted only when focus returns after a loss: gains with nothing lost before them, as in
        // "gained at start", restore nothing.
        int cursorRestores;
    } cases[] = {
        {"lost twice, then back", ACTIVATION_STARTED, {false, false, true}, {4, 5, 3}, 2, 1},
        {"lost three times", ACTIVATION_ACTIVE_AGAIN, {false, false, false}, {4, 5, 5}, 3, 0},
        {"gained at start", ACTIVATION_STARTED, {true, true}, {3, 3}, 0, 0},
        {"lost and back twice", ACTIVATION_ACTIVE_AGAIN, {false, true, false, true}, {4, 3, 4, 3}, 2, 2},
        {"after shutdown nothing", ACTIVATION_SHUT_DOWN, {false, true}, {2, 2}, 0, 0},
        {"while reactivating", ACTIVATION_REACTIVATING, {false, true}, {6, 6}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetActivationState(c.start);
        gAudioSyncs = gCursorRestores = 0;
        for (size_t i = 0; i < c.events.size(); ++i) {
            focus(window, c.events[i]);
            EXPECT_EQ(GetActivationState(), c.states[i]) << "event " << i;
        }
        EXPECT_EQ(gAudioSyncs, c.audioSyncs);
        EXPECT_EQ(gCursorRestores, c.cursorRestores);
    }
}

TEST_F(GraphicsTest, DeactivationFreesTheCursorAndReactivationInARaceResetsTheClock) {
    ASSERT_EQ(StartGraphics(), 0);
    pump();
    ASSERT_TRUE(IsCursorClipped());
    // The pump above may already have delivered a focus event and moved the state on, so the
    // starting point is set outright.
    SetActivationState(ACTIVATION_STARTED);
    HandleAppDeactivation();
    EXPECT_FALSE(IsCursorClipped());
    gInFrontEnd = false;
    // 120 ticks at 60 to the second make the 2.0 seconds expected below. The 9.0 stored next is a
    // deliberately wrong time, which shows that the clock is set from the tick.
    SimTick = 120;
    GameClockSeconds.store(9.0f);
    EXPECT_EQ(HandleAppReactivation(), ACTIVATION_ACTIVE_AGAIN);
    EXPECT_EQ(GameClockSeconds.load(), 2.0f);
    EXPECT_FALSE(IsCursorClipped()) << "the flag is kept as it was";
    // In the front end the clock is left alone.
    HandleAppDeactivation();
    gInFrontEnd = true;
    // 600 ticks would put the clock at 10.0 if it were reset here too; it has to stay at the 2.0
    // from before.
    SimTick = 600;
    EXPECT_EQ(HandleAppReactivation(), ACTIVATION_ACTIVE_AGAIN);
    EXPECT_EQ(GameClockSeconds.load(), 2.0f);
    ReleaseCursorClip();
    EXPECT_FALSE(IsCursorClipped());
}

TEST_F(GraphicsTest, StartWritesTheTextureSettingsAndFlagsAChangedDevice) {
    // No file yet: all zeros differ from any device.
    ASSERT_EQ(StartGraphics(), 0);
    EXPECT_TRUE(TexturesNeedReconversion());
    ASSERT_TRUE(testsupport::FileExists(scratch / "TexConv.ini"));
    {
        const TextureImage written("TexConv.ini", ".");
        EXPECT_TRUE(written.SameSettings(GetTextureImage()));
        EXPECT_GT(written.mMaxWidth, 0);
    }
    ShutdownGraphics();
    // Compares the device with the file the first start wrote, and so finds nothing changed.
    ASSERT_EQ(StartGraphics(), 0);
    EXPECT_FALSE(TexturesNeedReconversion()) << "the same device again";
    ShutdownGraphics();

    // A file written before the device had one of its formats.
    uint32_t gained = 0;
    // Picks a format whose name converts back to the same value, since the file keys its formats
    // by name. Empty slots are zero and skipped; if several formats qualify, the last one is used.
    for (uint32_t f : GetTextureImage().mDeviceFormats)
        if (f && FormatOfName(NameOfFormat(f)) == f) gained = f;
    ASSERT_NE(gained, 0u);
    {
        IniHandle ini("TexConv.ini", false);
        // Marks the format as not supported, so the file describes a device with one format fewer
        // than the real one.
        ASSERT_TRUE(ini.SetInt("Format", NameOfFormat(gained), 0));
    }
    ReleaseAllCachedIniFiles();
    ASSERT_EQ(StartGraphics(), 0);
    EXPECT_TRUE(TexturesNeedReconversion());
    // Read only after the start, which has replaced the edited file: the format marked 0 above is
    // listed again.
    const TextureImage rewritten("TexConv.ini", ".");
    EXPECT_TRUE(rewritten.HasFormat(gained)) << "the file is written anew at every start";
}

}  // namespace
