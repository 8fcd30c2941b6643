// The Platform System: start-up order and its error codes, the keyboard-hook
// library, and the window service's give-way to a task switch, driven by
// posted and injected messages (never waiting on a person).
#include <SDL.h>
#include <csignal>
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "Source/Core/Main/GameMain.h"
#include "Source/Core/SystemManager.h"
#include "Source/Core/Options.h"
#include "Source/Core/PathSystem.h"
#include "Source/Core/Game/PlatformSystem.h"
#include "Source/Core/Game/PlatformSystemTestSeam.h"
#include "tests/Source/TestHeap.h"
#include "nixa/asyncfile.h"
#include "nixa/input.h"
#include "nixa/print.h"
#include "nixa/timer.h"
#include "nixa/window.h"
#include "platform/interrupt.h"
#include "platform/window.h"
#include "tests/support/PrintCapture.h"

namespace {

// The fakes and hook loaders push one text per call, and tests compare the whole list, so a
// missing, extra or misplaced start-up step shows up as a difference.
std::vector<std::string> gLog;

// What the faked graphics start-up returns. The case table below shows how it is used: 3 with no
// earlier error becomes InitErrorCode 3, while 2 with 5 already set leaves 5 standing.
int gGraphicsCode = 0;
bool gDevice = true;
bool gFullscreen = true;
// Calls of fakeDeactivation since the last reset. The triggers below compare against this number,
// so a test that loops over cases has to zero it for each case.
int gDeactivations = 0;
// The deactivation fake posts another message on call gOtherOnCall and runs
// gBack (what brings the game back) on call gBackOnCall.
int gOtherOnCall = 0;
int gBackOnCall = 0;
void (*gBack)() = nullptr;

int fakeStartGraphics() {
    // The timer frequency is read at the moment the graphics start, so the logged text itself
    // tells whether the 120 Hz timer was already running.
    gLog.push_back(TIMER_getfrequency() == 120 ? "graphics after timer" : "graphics before timer");
    return gGraphicsCode;
}
void fakeShutdownGraphics() { gLog.push_back("shutdown graphics"); }
bool fakeDeviceExists() {
    gLog.push_back("device?");
    return gDevice;
}
bool fakeFullscreen() { return gFullscreen; }
// A way out on call gEscapeOnCall, for a test whose game would wait for ever.
int gEscapeOnCall = 0;
void (*gEscape)() = nullptr;
// The count is raised before the comparisons, so calls are numbered from 1 and a trigger left at 0
// never fires. Each trigger matches one exact call: with gOtherOnCall 2 and gBackOnCall 4, call 2
// posts WM_USER, call 3 does nothing and call 4 runs gBack. Since this is called from inside the
// wait, it is the one place where a test can bring the game back.
void fakeDeactivation() {
    ++gDeactivations;
    if (gDeactivations == gOtherOnCall) PostMessageA(0, WM_USER, 0, 0);
    if (gDeactivations == gBackOnCall && gBack) gBack();
    if (gDeactivations == gEscapeOnCall && gEscape) gEscape();
}

// Hook libraries a test can load in place of the built-in one.
int gCaught = 0, gCaughtKey = 0, gCaughtMessage = 0;
// The last hook passed to testSetHookHandle; null means the library was not handed one since the
// reset.
void* gHandedHook = nullptr;
intptr_t testHookProc(int, uintptr_t, intptr_t) { return 0; }
void testSetHookHandle(void* hook) { gHandedHook = hook; }
void testGetValues(int* caught, int* unused, int* key, int* message) {
    *caught = gCaught;
    *unused = 0;
    *key = gCaughtKey;
    *message = gCaughtMessage;
    // Reading uses up the key: a test that sets gCaught once gets one report, and must set it
    // again for another. The key and message values stay but count for nothing while gCaught is 0.
    gCaught = 0;
}
const KeyboardHookLibrary kTestLibrary = {testHookProc, testSetHookHandle, testGetValues};
// This table and the next each lack one function. Init has to refuse both with error 7, the same
// code as for a loader that returns null.
const KeyboardHookLibrary kNoGetValues = {testHookProc, testSetHookHandle, nullptr};
const KeyboardHookLibrary kNoHookProc = {nullptr, testSetHookHandle, testGetValues};
// Each loader logs before it answers, so a test can tell a library that failed from one that was
// never asked for, as with the nowin2khook option.
const KeyboardHookLibrary* loadTest() {
    gLog.push_back("hook library");
    return &kTestLibrary;
}
const KeyboardHookLibrary* loadMissing() {
    gLog.push_back("hook library");
    return nullptr;
}
const KeyboardHookLibrary* loadNoGetValues() {
    gLog.push_back("hook library");
    return &kNoGetValues;
}
const KeyboardHookLibrary* loadNoHookProc() {
    gLog.push_back("hook library");
    return &kNoHookProc;
}

// Messages are removed but not dispatched, so leftovers from one case neither reach a window
// procedure through this loop nor count in the next case. A quit request is cleared separately,
// with WINDOW_forgetquit.
void drainQueue() {
    MSG m;
    while (PeekMessageA(&m, 0, 0, 0, PM_REMOVE)) {
    }
}

// Runs the platform code against fake neighbours. The neighbours, the hook loader, the options and
// the error code are all globals, so SetUp gives each a known value and TearDown puts them back,
// even when a test stopped early on an ASSERT.
class PlatformSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureGameHeap();
        FindModuleFolder();
        // Must come before the assignment below, since TearDown restores the neighbours from this
        // copy.
        mSaved = gPlatformNeighbours;
        // The last place is null; tests that need an activation state assign GetActivationState
        // themselves.
        gPlatformNeighbours = {fakeStartGraphics, fakeShutdownGraphics, fakeDeviceExists, fakeFullscreen,
                               fakeDeactivation, nullptr};
        gLog.clear();
        gGraphicsCode = 0;
        gDevice = true;
        gFullscreen = true;
        gDeactivations = 0;
        gOtherOnCall = 0;
        gBackOnCall = 0;
        gBack = nullptr;
        gEscapeOnCall = 0;
        gEscape = nullptr;
        gCaught = 0;
        gHandedHook = nullptr;
        InitErrorCode = 0;
        IsWindows2000 = false;
        gOptions.flags[OPT_nowin2khook] = 0;
        SetKeyboardHookLoader(loadTest);
        ClearTaskSwitchFlag();
        drainQueue();
        WINDOW_forgetquit();
    }
    void TearDown() override {
        // The hook is removed before the loader is reset, so that removal happens under the loader
        // the test left in place.
        RemoveKeyboardHook();
        ClearTaskSwitchFlag();
        SetKeyboardHookLoader(nullptr);
        gHandedHook = nullptr;
        gPlatformNeighbours = mSaved;
        IsWindows2000 = false;
        gOptions.flags[OPT_nowin2khook] = 0;
        InitErrorCode = 0;
        MOUSE_shutdown();
        KEYBOARD_shutdown();
        INPUT_shutdown();
        TIMER_shutdown();  // Init started the 120 Hz timer
        drainQueue();
        WINDOW_forgetquit();
        // A warning printed during the test fails it even if its expectations held. This comes
        // last so that warnings from the shutdown calls above are counted too.
        for (const std::string& w : warnings) ADD_FAILURE() << "warning: " << w;
    }
    testsupport::WarningCapture warnings;
    PlatformNeighbours mSaved{};
};

// Each row gives the faults to inject and the exact steps that should have run. The logs show
// where Init stops: an error after the graphics step keeps the hook library from being asked for,
// and a hook error keeps the device from being asked about. Input starts only in rows that get
// through with a device; having no device is not an error.
TEST_F(PlatformSystemTest, InitStepsAndTheirErrorCodes) {
    struct Case {
        const char* name;
        int graphicsCode;
        int presetError;
        KeyboardHookLoader loader;
        bool noHookOption;
        bool device;
        int wantError;
        std::vector<std::string> wantLog;
        bool wantInput;
    } cases[] = {
        {"all well", 0, 0, loadTest, false, true, 0, {"graphics after timer", "hook library", "device?"}, true},
        {"no device (server)", 0, 0, loadTest, false, false, 0, {"graphics after timer", "hook library", "device?"}, false},
        {"graphics fails", 3, 0, loadTest, false, true, 3, {"graphics after timer"}, false},
        {"error already set", 2, 5, loadTest, false, true, 5, {"graphics after timer"}, false},
        {"error already set, graphics fine", 0, 5, loadTest, false, true, 5, {"graphics after timer"}, false},
        {"hook library missing", 0, 0, loadMissing, false, true, 7, {"graphics after timer", "hook library"}, false},
        {"hook library without GetValues", 0, 0, loadNoGetValues, false, true, 7,
         {"graphics after timer", "hook library"}, false},
        {"hook library without its procedure", 0, 0, loadNoHookProc, false, true, 7,
         {"graphics after timer", "hook library"}, false},
        {"missing but nowin2khook", 0, 0, loadMissing, true, true, 0, {"graphics after timer", "device?"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gLog.clear();
        gGraphicsCode = c.graphicsCode;
        gDevice = c.device;
        InitErrorCode = c.presetError;
        gOptions.flags[OPT_nowin2khook] = c.noHookOption;
        SetKeyboardHookLoader(c.loader);
        PlatformSystem system;
        system.Init();
        EXPECT_EQ(InitErrorCode, c.wantError);
        EXPECT_EQ(gLog, c.wantLog);
        EXPECT_EQ(KEYBOARD_isactive(), c.wantInput);
        EXPECT_EQ(INPUT_isinit(), c.wantInput);
        // Emptied so that DeInit is judged alone. It shuts the graphics down in every row,
        // including those where Init ended with an error.
        gLog.clear();
        system.DeInit();
        EXPECT_EQ(gLog, std::vector<std::string>{"shutdown graphics"});
        MOUSE_shutdown();
        KEYBOARD_shutdown();
        INPUT_shutdown();
        ASYNCFILE_shutdown();  // the exit callback's work; a second start-up warns otherwise
        InitErrorCode = 0;
    }
}

TEST_F(PlatformSystemTest, TheHookIsOnlySetOnWindows2000) {
    EXPECT_TRUE(InstallKeyboardHook());
    // Installing reports success here although no hook was set: without IsWindows2000 there is
    // nothing to do, and that is not a failure.
    EXPECT_EQ(gHandedHook, nullptr);
    EXPECT_TRUE(RemoveKeyboardHook());

    IsWindows2000 = true;
    EXPECT_TRUE(InstallKeyboardHook());
    EXPECT_NE(gHandedHook, nullptr) << "the library is handed the hook";
    gCaught = 1;
    gCaughtKey = VK_TAB;
    gCaughtMessage = WM_SYSKEYDOWN;
    EXPECT_TRUE(IsTaskSwitchKeyCaught());
    EXPECT_TRUE(RemoveKeyboardHook());
    // Set again because the successful check above used the key up. Otherwise the false below
    // would come from an empty library and say nothing about the removed hook.
    gCaught = 1;
    EXPECT_FALSE(IsTaskSwitchKeyCaught()) << "no hook, no key";
    EXPECT_TRUE(RemoveKeyboardHook()) << "nothing to remove";

    // The built-in library is always there and never catches anything.
    SetKeyboardHookLoader(nullptr);
    EXPECT_TRUE(InstallKeyboardHook());
    EXPECT_FALSE(IsTaskSwitchKeyCaught());
}

TEST_F(PlatformSystemTest, WindowedServiceReturnsAtOnceWithoutPumping) {
    gFullscreen = false;
    // A focus loss that would make a full-screen game give way. In a window it has to stay in the
    // queue; PM_NOREMOVE below looks without taking it.
    PostMessageA(0, WM_ACTIVATEAPP, 0, 0);
    EXPECT_FALSE(ServiceWindowMessages());
    MSG m;
    EXPECT_TRUE(PeekMessageA(&m, 0, 0, 0, PM_NOREMOVE)) << "the message is still queued";
    EXPECT_EQ(gDeactivations, 0);
}

TEST_F(PlatformSystemTest, FullScreenServicePumpsAndCarriesOnWhileActive) {
    PostMessageA(0, WM_USER, 0, 0);
    PostMessageA(0, WM_ACTIVATEAPP, 1, 0);
    EXPECT_FALSE(ServiceWindowMessages());
    MSG m;
    EXPECT_FALSE(PeekMessageA(&m, 0, 0, 0, PM_NOREMOVE)) << "every message taken";
    EXPECT_EQ(gDeactivations, 0);
    // Focus lost and back within one pump: no switch.
    ForgetWindowPump();
    PostMessageA(0, WM_ACTIVATEAPP, 0, 0);
    PostMessageA(0, WM_ACTIVATEAPP, 1, 0);
    // The flags are judged after the whole pump, so the activation that came second cancels the
    // loss that came first.
    EXPECT_FALSE(ServiceWindowMessages());
    EXPECT_FALSE(PeekMessageA(&m, 0, 0, 0, PM_NOREMOVE)) << "pumped again in a new frame";
    EXPECT_EQ(gDeactivations, 0);
}

// Despite the name it pushes whichever window event code it is given; pushCloseBox uses it for the
// close event. The window handle doubles as the SDL window ID.
void pushFocus(HWND window, uint8_t event) {
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = window;
    e.window.event = event;
    SDL_PushEvent(&e);
}

void postActivate() { PostMessageA(0, WM_ACTIVATE, MAKEWPARAM(WA_CLICKACTIVE, 0), 0); }
void postActivateApp() { PostMessageA(0, WM_ACTIVATEAPP, 1, 0); }
void postQuit() { PostQuitMessage(0); }
void postDestroy() { PostMessageA(0, WM_DESTROY, 0, 0); }
// The high word of wparam says the window is minimised. The table of ways back below expects this
// to end the wait like a plain activation.
void postMinimisedActivate() { PostMessageA(0, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 1), 0); }

int gFakeActivation = 0;
int fakeActivationState() { return gFakeActivation; }

TEST_F(PlatformSystemTest, OnePumpPerFrameAndTheWindowsOwnFocusNews) {
    // An hour is longer than the test can last, so only ForgetWindowPump can cause another pump
    // until the interval is changed. The old interval is kept to be put back.
    const auto interval = SetWindowPumpInterval(std::chrono::hours(1));
    EXPECT_FALSE(ServiceWindowMessages());  // this frame's pump
    PostMessageA(0, WM_USER, 0, 0);
    // Had one of these calls pumped, WM_USER would be gone and the peek below would fail.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(ServiceWindowMessages());
    MSG m;
    EXPECT_TRUE(PeekMessageA(&m, 0, 0, 0, PM_NOREMOVE)) << "later calls in the frame only look at the flags";
    ForgetWindowPump();
    EXPECT_FALSE(ServiceWindowMessages());
    EXPECT_FALSE(PeekMessageA(&m, 0, 0, 0, PM_NOREMOVE));
    // A loop that presents no frames still pumps once the interval is over.
    SetWindowPumpInterval(std::chrono::milliseconds(0));
    PostMessageA(0, WM_USER, 0, 0);
    EXPECT_FALSE(ServiceWindowMessages());
    EXPECT_FALSE(PeekMessageA(&m, 0, 0, 0, PM_NOREMOVE)) << "pumped again without a new frame";
    SetWindowPumpInterval(interval);

    // The focus went away in a pump of its own (the frame's): the window's
    // activation state carries the news to the next call.
    gPlatformNeighbours.GetActivationState = fakeActivationState;
    // States 4 and 5 count as a lost focus; 1, 3 and 6 do not. No focus message is posted here, so
    // a switch can only come from the state.
    struct Case {
        int state;
        bool switches;
    } cases[] = {{1, false}, {3, false}, {4, true}, {5, true}, {6, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        // A row that switched leaves TaskSwitchPending set, and the next call would then return
        // true whatever the state was.
        ClearTaskSwitchFlag();
        gDeactivations = 0;
        gFakeActivation = c.state;
        // Ends the wait on the second call. Without a way back, a row that gives way would never
        // return.
        gBackOnCall = 2;
        gBack = postActivateApp;
        EXPECT_EQ(ServiceWindowMessages(), c.switches);
        EXPECT_EQ(gDeactivations > 0, c.switches);
        drainQueue();
    }
    gFakeActivation = 0;
}

TEST_F(PlatformSystemTest, LosingTheFocusGivesWayUntilTheGameIsBack) {
    struct Case {
        const char* name;
        void (*back)();
    } cases[] = {
        {"activation", postActivate},
        {"application activation", postActivateApp},
        {"quit", postQuit},
        {"destroy", postDestroy},
        {"activation while minimised", postMinimisedActivate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearTaskSwitchFlag();
        gDeactivations = 0;
        gOtherOnCall = 2;  // another message on the way keeps the game waiting
        // Later than call 2, so a service that took the WM_USER message for the return of the game
        // would stop too early and miss the count of 4.
        gBackOnCall = 4;
        gBack = c.back;
        PostMessageA(0, WM_ACTIVATE, WA_INACTIVE, 0);
        PostMessageA(0, WM_ACTIVATEAPP, 0, 0);
        EXPECT_TRUE(ServiceWindowMessages());
        EXPECT_GE(gDeactivations, 4) << "kept giving way past the other message";
        EXPECT_TRUE(TaskSwitchPending);
        // While pending, the service answers at once and takes nothing.
        PostMessageA(0, WM_USER, 0, 0);
        int before = gDeactivations;
        EXPECT_TRUE(ServiceWindowMessages());
        EXPECT_EQ(gDeactivations, before);
        MSG m;
        // The filter from WM_USER to WM_USER finds just the message posted above, whatever else is
        // queued, and takes it out.
        EXPECT_TRUE(PeekMessageA(&m, 0, WM_USER, WM_USER, PM_REMOVE));
        ClearTaskSwitchFlag();
        EXPECT_FALSE(TaskSwitchPending);
        EXPECT_FALSE(ServiceWindowMessages());
        drainQueue();
        // The quit row may leave a request behind, which must not end the wait of the next row.
        WINDOW_forgetquit();
    }
}

TEST_F(PlatformSystemTest, FocusLossFromTheWindowSystemIsTheTaskSwitch) {
    WNDCLASSA cls{0, DefWindowProcA, "platform system test"};
    ASSERT_TRUE(RegisterClassA(&cls));
    HWND w = CreateWindowExA(0, "platform system test", "t", WS_CAPTION, 0, 0, 64, 64);
    ASSERT_NE(w, 0u) << SDL_GetError();
    // Creating the window can queue events of its own; after this the pushed focus loss is the
    // only news.
    drainQueue();
    // gBack is a plain function pointer, so the lambda below cannot capture. A static variable can
    // be used inside it without a capture.
    static HWND window;
    window = w;
    pushFocus(window, SDL_WINDOWEVENT_FOCUS_LOST);
    gBackOnCall = 2;
    gBack = [] { pushFocus(window, SDL_WINDOWEVENT_FOCUS_GAINED); };
    EXPECT_TRUE(ServiceWindowMessages());
    EXPECT_GE(gDeactivations, 2);
    EXPECT_TRUE(TaskSwitchPending);
    ClearTaskSwitchFlag();
    DestroyWindow(w);
    UnregisterClassA("platform system test");
}

// The game's own window: its messages go to the platform library's handlers
// (the close box becomes the quit message there).
LRESULT gameWindowProc(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam) {
    LRESULT result = 0;
    // A message the platform handlers deal with returns their result; the rest fall through to the
    // default procedure.
    if (callmessagehandler(window, message, wparam, lparam, &result)) return result;
    return DefWindowProcA(window, message, wparam, lparam);
}

// The window's focus as the graphics keep it: away once it was lost.
bool gFocusAway = false;
// Uses states from the table above: 4 makes the service give way, 1 does not.
int focusActivationState() { return gFocusAway ? 4 : 1; }

HWND gGameWindow = 0;
void pushCloseBox() { pushFocus(gGameWindow, SDL_WINDOWEVENT_CLOSE); }
void raiseTerm() { raise(SIGTERM); }
// Only the escape: the state is changed before the event is pushed, so both agree by the time the
// event is read.
void focusBack() {
    gFocusAway = false;
    pushFocus(gGameWindow, SDL_WINDOWEVENT_FOCUS_GAINED);
}

// A full-screen game that lost the focus gives way; the close box or a
// termination request then ends the giving way for good, and the next
// frame does not give way again: the game goes on to its shutdown.
TEST_F(PlatformSystemTest, AGameThatLostTheFocusQuitsOnTheCloseBoxOrASignal) {
    WNDCLASSA cls{0, gameWindowProc, "platform system game"};
    ASSERT_TRUE(RegisterClassA(&cls));
    gGameWindow = CreateWindowExA(WS_EX_TOPMOST, "platform system game", "t", WS_POPUP, 0, 0, 64, 64);
    ASSERT_NE(gGameWindow, 0u) << SDL_GetError();
    setmainwindow(gGameWindow, gGameWindow, 1);
    gPlatformNeighbours.GetActivationState = focusActivationState;
    struct sigaction savedTerm {}, savedInt{};
    // A null new action only reads the current one. Both are read before INTERRUPT_install so that
    // the end of the test can put them back.
    sigaction(SIGTERM, nullptr, &savedTerm);
    sigaction(SIGINT, nullptr, &savedInt);
    struct Case {
        const char* name;
        void (*ask)();
    } const cases[] = {{"close box", pushCloseBox}, {"SIGTERM", raiseTerm}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A request left from the previous row would end this one before its own request was made.
        INTERRUPT_clear();
        INTERRUPT_install();
        WINDOW_forgetquit();
        ClearTaskSwitchFlag();
        drainQueue();
        gDeactivations = 0;
        gFocusAway = true;
        pushFocus(gGameWindow, SDL_WINDOWEVENT_FOCUS_LOST);
        gBackOnCall = 3;
        gBack = c.ask;
        // If the request on call 3 is ignored, call 400 brings the focus back and ends the loop,
        // so the test fails on the count below instead of hanging.
        gEscapeOnCall = 400;
        gEscape = focusBack;
        EXPECT_TRUE(ServiceWindowMessages());
        EXPECT_TRUE(WINDOW_quitrequested());
        EXPECT_LT(gDeactivations, 400) << "the request ended the giving way";
        // The next frame, still without the focus.
        ClearTaskSwitchFlag();
        ForgetWindowPump();
        const int before = gDeactivations;
        // True with an unchanged count: the caller is still told to leave its loop, but the
        // service does not wait for the focus again.
        EXPECT_TRUE(ServiceWindowMessages());
        EXPECT_EQ(gDeactivations, before) << "no giving way again while quitting";
        gEscapeOnCall = 0;
        gFocusAway = false;
    }
    sigaction(SIGTERM, &savedTerm, nullptr);
    sigaction(SIGINT, &savedInt, nullptr);
    INTERRUPT_clear();
    WINDOW_forgetquit();
    ClearTaskSwitchFlag();
    // The platform library has to let go of the window before it is destroyed, or it would keep a
    // dead handle.
    setmainwindow(0, 0, 0);
    DestroyWindow(gGameWindow);
    UnregisterClassA("platform system game");
    gGameWindow = 0;
}

TEST_F(PlatformSystemTest, CaughtTaskSwitchKeysGiveWay) {
    // Without this the hook is not set and no key would be reported, so the rows that expect a
    // switch would fail.
    IsWindows2000 = true;
    ASSERT_TRUE(InstallKeyboardHook());
    // Key and message count together. Tab switches only as WM_SYSKEYDOWN, which means Alt is held,
    // and Escape only as WM_KEYDOWN; the rows for the Windows keys switch on release as well as on
    // press.
    struct Case {
        uint32_t message;
        int key;
        bool switches;
    } cases[] = {
        {WM_SYSKEYDOWN, VK_TAB, true},   {WM_KEYDOWN, VK_ESCAPE, true}, {WM_KEYUP, VK_LWIN, true},
        {WM_KEYDOWN, VK_RWIN, true},     {WM_KEYDOWN, VK_TAB, false},   {WM_SYSKEYDOWN, VK_ESCAPE, false},
        {WM_SYSKEYDOWN, VK_SPACE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        ClearTaskSwitchFlag();
        gDeactivations = 0;
        gCaught = 1;
        gCaughtKey = c.key;
        gCaughtMessage = int(c.message);
        gBackOnCall = 2;
        gBack = postActivateApp;
        EXPECT_EQ(ServiceWindowMessages(), c.switches);
        EXPECT_EQ(gDeactivations > 0, c.switches);
        drainQueue();
    }
    // Clearing the flag also reads away a key caught meanwhile.
    ClearTaskSwitchFlag();
    // The same key and message made the first row give way, so the false below shows that the
    // clearing used the key up.
    gCaught = 1;
    gCaughtKey = VK_TAB;
    gCaughtMessage = WM_SYSKEYDOWN;
    ClearTaskSwitchFlag();
    EXPECT_FALSE(ServiceWindowMessages());
}

TEST(ElapsedTsc, GrowsWithTime) {
    uint32_t a = ElapsedTscUnits();
    // The comparison is strict, so the counter needs time to move between the two readings.
    SDL_Delay(5);
    uint32_t b = ElapsedTscUnits();
    EXPECT_GT(b, a);
}

}  // namespace
