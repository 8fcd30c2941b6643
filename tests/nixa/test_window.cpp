// The platform library's window module: the handler table, the default
// handlers, the key ring, the mouse clamped to its limits, the screen saver
// and the library's own window, headless with SDL's off-screen driver.
#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

#include "nixa/input.h"
#include "nixa/system.h"
#include "nixa/window.h"
#include "nixa/window_testseam.h"
#include "platform/dinput/dinputext.h"
#include "platform/window.h"

#include "tests/support/GlTestEnv.h"

namespace {

// Offers each message to the handler table first and falls back to the default procedure when no
// handler claims it. The handler's result counts only when the call returns true, so a handler can
// look at a message, return 0 and still let the usual processing run.
LRESULT forwardingProc(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam) {
    LRESULT result = 0;
    if (callmessagehandler(window, message, wparam, lparam, &result)) return result;
    return DefWindowProcA(window, message, wparam, lparam);
}

// Stands for an installed handler in the table test, which tells it from handlerB by its address;
// no message is sent there.
int handlerA(MAINWINDOW*, HWND, uint32_t, WPARAM, LPARAM, LRESULT* r) {
    *r = 0xA;
    return 1;
}
int handlerB(MAINWINDOW*, HWND, uint32_t, WPARAM, LPARAM, LRESULT* r) {
    *r = 0xB;
    return 1;
}

// Every message of the default table.
const uint32_t kDefaultMessages[] = {
    WM_CREATE, WM_DESTROY, WM_MOVE, WM_SIZE, WM_ACTIVATE, WM_PAINT, WM_CLOSE, WM_ERASEBKGND, WM_SETTINGCHANGE,
    WM_ACTIVATEAPP, WM_KEYDOWN, WM_KEYUP, WM_CHAR, WM_SYSKEYDOWN, WM_SYSKEYUP, WM_SYSCOMMAND, WM_MOUSEMOVE,
    WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK,
    WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MBUTTONDBLCLK, WM_POWERBROADCAST, WM_NIXA_DESTROYWINDOW,
};

// getkey gives 0 on an empty ring, which ends the loop. That works because an entry yielding
// neither code nor character is dropped on the way in.
void drainRing() {
    while (getkey()) {
    }
}

// Takes messages of every window and kind and throws them away undispatched, so no handler runs
// for them.
void drainQueue() {
    MSG m;
    while (PeekMessageA(&m, 0, 0, 0, PM_REMOVE)) {
    }
}

// Tests share one process: each starts with an empty key ring and no key filter.
class WindowModule : public ::testing::Test {
protected:
    // The filter is cleared here as well as in the test that sets one, because a failed ASSERT
    // leaves that test before its own clearing.
    void SetUp() override {
        clearkeyfilter();
        while (getkey()) {
        }
    }
};
using KeyRing = WindowModule;
using LibraryWindow = WindowModule;

class ScreenSaver : public WindowModule {
protected:
    void SetUp() override {
        WindowModule::SetUp();
        // Earlier tests may have opened a window and so saved screen saver settings; without this,
        // a restore before the first set would have something to put back.
        WINDOW_forgetscreensaverfortest();
    }
};

// The table as a fresh process has it; whatever other modules installed comes back after.
class HandlerTable : public WindowModule {
protected:
    void SetUp() override {
        WindowModule::SetUp();
        mSaved = WINDOW_takehandlersfortest();
    }
    // Runs after a failed assertion too, so later tests get the former table back in any case.
    void TearDown() override { WINDOW_puthandlersbackfortest(mSaved); }
    WINDOWHANDLERS* mSaved = nullptr;
};

// An adopted main window, as the graphics library hands one over.
class MainWindowTest : public WindowModule {
protected:
    // Order matters: the class must be registered before a window can use it, and the queue and
    // both rings are emptied last, so that whatever creating and adopting the window left there is
    // not taken for a test's own input. A failed ASSERT here skips the test body, but TearDown
    // still runs.
    void SetUp() override {
        WindowModule::SetUp();
        WNDCLASSA cls{0, forwardingProc, "nixa test"};
        RegisterClassA(&cls);
        mWindow = CreateWindowExA(0, "nixa test", "nixa", WS_CAPTION, 0, 0, 640, 480);
        ASSERT_NE(mWindow, 0u) << SDL_GetError();
        // One window serves as both the main and the focus window; the last argument is the
        // full-screen flag, 0 for windowed.
        setmainwindow(mWindow, mWindow, 0);
        enablemessagehandlers();
        // Limits set by an earlier test would otherwise still clamp the mouse positions of this
        // one.
        resetcursorlimits();
        drainQueue();
        drainRing();
        flushinputevents();
    }
    void TearDown() override {
        // The record lets go of the window before it is destroyed, so it does not keep a dead
        // handle. The class goes after the window, since a class still in use cannot be
        // unregistered.
        setmainwindow(0, 0, 0);
        DestroyWindow(mWindow);
        UnregisterClassA("nixa test");
        drainQueue();
        drainRing();
        flushinputevents();
    }

    // Calls the handler table directly, past the queue and the window procedure, and returns
    // whether a handler claimed the message. Window 0 means the main window; tests pass mWindow +
    // 1000 for a handle that is not the main one. Callers who don't care for the result leave it
    // to the local.
    bool Call(uint32_t message, WPARAM wparam, LPARAM lparam, LRESULT* result = nullptr, HWND window = 0) {
        LRESULT local = -1;
        return callmessagehandler(window ? window : mWindow, message, wparam, lparam, result ? result : &local);
    }

    HWND mWindow = 0;
};

TEST_F(ScreenSaver, RestoreBeforeAnySetChangesNothingThenPutsBackWhatWasSaved) {
    // Set to off beforehand, so a restore that wrongly wrote a default of on would show.
    SetScreenSaveActive(false);
    SYS_restorescreensaver();
    EXPECT_FALSE(GetScreenSaveActive());

    SetScreenSaveActive(true);
    SetPowerOffActive(true);
    // The first set saves both settings as it finds them, here on and on, before it turns them
    // off. The later calls must not replace what was saved, or the final restore would not bring
    // back both.
    SYS_setscreensaver(0);
    EXPECT_FALSE(GetScreenSaveActive());
    EXPECT_FALSE(GetPowerOffActive());
    SYS_setscreensaver(1);
    EXPECT_TRUE(GetScreenSaveActive());
    SYS_setscreensaver(0);
    SYS_restorescreensaver();  // the settings of the first use
    EXPECT_TRUE(GetScreenSaveActive());
    EXPECT_TRUE(GetPowerOffActive());
}

TEST_F(HandlerTable, DefaultsFillPartOfItAndTheRestHoldsUpTo128Sorted) {
    installdefaulthandlers();
    for (uint32_t m : kDefaultMessages) EXPECT_NE(getmessagehandler(m), nullptr) << m;
    EXPECT_EQ(getmessagehandler(WM_MOUSEWHEEL), nullptr);

    // Added out of order; every one must still be found by the sorted search.
    const int room = MSGHANDLER_MAX - int(std::size(kDefaultMessages));
    std::vector<uint32_t> added;
    for (int i = 0; i < room + 1; ++i) {
        // The 28 default messages leave room for 100 of the 128, and the loop offers 101. As 37
        // and 101 share no factor, i * 37 % 101 takes each value from 0 to 100 once, in jumbled
        // order: 0, 37, 74, 10 and so on. The numbers are therefore distinct, and all lie above
        // the defaults.
        uint32_t m = 0x8000 + uint32_t((i * 37) % (room + 1)) * 3;
        // The call gives 1 even for the last message, which the full table does not take; only a
        // lookup tells whether it went in.
        EXPECT_EQ(setmessagehandler(m, handlerA), 1);
        added.push_back(m);
    }
    int found = 0;
    for (uint32_t m : added) found += getmessagehandler(m) != nullptr;
    EXPECT_EQ(found, room) << "the 129th message is not taken";
    EXPECT_EQ(getmessagehandler(added.back()), nullptr);

    // Replacing keeps the count; removing one makes room for another.
    setmessagehandler(added[3], handlerB);
    EXPECT_EQ(getmessagehandler(added[3]), handlerB);
    // A null handler removes the entry, which brings the count from 128 to 127 and leaves one
    // place for the next message.
    setmessagehandler(added[5], nullptr);
    EXPECT_EQ(getmessagehandler(added[5]), nullptr);
    setmessagehandler(0x11, handlerA);  // sorts in among the defaults
    EXPECT_EQ(getmessagehandler(0x11), handlerA);
    for (uint32_t m : kDefaultMessages) EXPECT_NE(getmessagehandler(m), nullptr) << m;
    // Stops before the last element, which was not taken, and skips index 5, which was removed.
    // The others must have survived the shifting that an insertion near the front causes.
    for (size_t i = 0; i + 1 < added.size(); ++i) {
        if (i == 5) continue;
        EXPECT_NE(getmessagehandler(added[i]), nullptr) << i;
    }
    setmessagehandler(0x7000, handlerA);
    EXPECT_EQ(getmessagehandler(0x7000), nullptr) << "full again";

    setmessagehandler(0x11, nullptr);
    // This list also names two messages that are not in the table, the removed one and the refused
    // one; removing those must leave the defaults alone.
    for (uint32_t m : added) setmessagehandler(m, nullptr);
    for (uint32_t m : kDefaultMessages) EXPECT_NE(getmessagehandler(m), nullptr) << m;
}

TEST_F(KeyRing, KeepsTheLast31KeysInOrder) {
    installdefaulthandlers();
    drainRing();
    // Forty keys go into room for 31, so the oldest nine are lost and key 10 is at the front. An
    // entry holds the code in the low word and the scan code in the high word: key 10 is 0x10A
    // with 10 above it, 0xA010A.
    for (int i = 1; i <= 40; ++i) putkey(0x100 + i, i);
    EXPECT_EQ(peekkey(), (0x100 + 10) | (10 << 16));
    EXPECT_EQ(peekkey(), (0x100 + 10) | (10 << 16)) << "peeking takes nothing";
    for (int i = 10; i <= 40; ++i) EXPECT_EQ(getkey(), (0x100 + i) | (i << 16)) << i;
    EXPECT_EQ(getkey(), 0);
    EXPECT_EQ(peekkey(), 0);
}

TEST_F(KeyRing, EntriesWithoutCodeTakeTheKeyboardsCharacterOrAreDropped) {
    installdefaulthandlers();
    if (KEYBOARD_capslock()) KEYBOARD_tochar(0x3A);  // caps lock off: lower case
    drainRing();
    putkey(0, 0);     // yields nothing: dropped
    putkey(0, 0x10);  // the Q key: the keyboard module's character
    putkey(0, 0x3B);  // F1: a key code in the high byte
    // Looking at the front shows both that the empty entry before it was dropped and that the
    // character comes from the keyboard module.
    EXPECT_EQ(peekkey(), KEYBOARD_tochar(0x10) | (0x10 << 16));
    EXPECT_EQ(getkey(), 'q' | (0x10 << 16));
    EXPECT_EQ(getkey(), 0x3B00 | (0x3B << 16));
    EXPECT_EQ(getkey(), 0);
}

TEST_F(MainWindowTest, KeyDownPutsTheTranslatedCodeRepeatCountTimes) {
    struct Case {
        int vk;
        int code;
    } cases[] = {
        {VK_PRIOR, 0x4900}, {VK_NUMPAD9, 0x4900}, {VK_NEXT, 0x5100}, {VK_NUMPAD3, 0x5100}, {VK_END, 0x4F00},
        {VK_NUMPAD1, 0x4F00}, {VK_HOME, 0x4700}, {VK_NUMPAD7, 0x4700}, {VK_LEFT, 0x4B00}, {VK_NUMPAD4, 0x4B00},
        {VK_UP, 0x4800}, {VK_NUMPAD8, 0x4800}, {VK_RIGHT, 0x4D00}, {VK_NUMPAD6, 0x4D00}, {VK_DOWN, 0x5000},
        {VK_NUMPAD2, 0x5000}, {VK_INSERT, 0x5200}, {VK_NUMPAD0, 0x5200}, {VK_DELETE, 0x5300},
        {VK_NUMPAD5, 0x4C00}, {VK_CLEAR, 0x4C00}, {VK_F1, 0x3B00}, {VK_F2, 0x3C00}, {VK_F5, 0x3F00},
        {VK_F10, 0x4400}, {VK_F11, 0x8700}, {VK_F12, 0x8800},
    };
    for (const Case& c : cases) {
        for (uint32_t message : {WM_KEYDOWN, WM_SYSKEYDOWN}) {
            // The long parameter holds the repeat count in its low word and the scan code from bit
            // 16, here 1 and 0x48. The same scan code is sent with every key, so the differing
            // codes can come only from the virtual key.
            EXPECT_TRUE(Call(message, WPARAM(c.vk), 0x00480001)) << std::hex << c.vk;
            EXPECT_EQ(getkey(), c.code | (0x48 << 16)) << std::hex << c.vk;
            EXPECT_EQ(getkey(), 0);
        }
    }
    // Keys without a code are left to the default procedure (their WM_CHAR follows).
    for (int vk : {int('A'), int(VK_RETURN), int(VK_ESCAPE), int(VK_SPACE), int(VK_SHIFT)}) {
        EXPECT_FALSE(Call(WM_KEYDOWN, WPARAM(vk), 0x001E0001)) << vk;
        EXPECT_EQ(getkey(), 0);
    }
    // Bits 16-22 only: the extended bit and bit 23 of the scan code are not part of the index.
    EXPECT_TRUE(Call(WM_KEYDOWN, VK_UP, LPARAM(0x01C80003)));
    EXPECT_EQ(getkey(), 0x4800 | (0x48 << 16));
    EXPECT_EQ(getkey(), 0x4800 | (0x48 << 16));
    EXPECT_EQ(getkey(), 0x4800 | (0x48 << 16));
    EXPECT_EQ(getkey(), 0);
    // Not the main window: nothing.
    EXPECT_FALSE(Call(WM_KEYDOWN, VK_UP, 0x00480001, nullptr, mWindow + 1000));
    // A release goes to the default procedure unclaimed, even for the main window, and adds
    // nothing to the key ring.
    EXPECT_FALSE(Call(WM_KEYUP, VK_UP, LPARAM(0xC0480001u)));
    EXPECT_EQ(getkey(), 0);
}

TEST_F(MainWindowTest, CharactersGoIntoTheRingAtMostRingSizeTimes) {
    EXPECT_TRUE(Call(WM_CHAR, 'x', 0x002D0002));
    EXPECT_EQ(getkey(), 'x' | (0x2D << 16));
    EXPECT_EQ(getkey(), 'x' | (0x2D << 16));
    EXPECT_EQ(getkey(), 0);
    // The count of 500 is far above what the ring can hold. One slot stays free, so KEYRING_SIZE -
    // 1 entries come out before getkey gives 0 and ends the count. The character 0x20AC shows that
    // more than the low byte is kept.
    EXPECT_TRUE(Call(WM_CHAR, 0x20AC, 0x00120000 | 500));
    int n = 0;
    while (getkey() == (0x20AC | (0x12 << 16))) ++n;
    EXPECT_EQ(n, KEYRING_SIZE - 1);
}

TEST_F(MainWindowTest, MouseMessagesUpdateTheClampedMouse) {
    setcursorlimits(0, 0, 640, 480);
    // The limits are inclusive: 700 becomes 480 itself and not 479, and -5 becomes 0.
    updatemouse(-5, 700, 1);
    int b = -1, x = -1, y = -1;
    getmousestate(&b, &x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 480);
    EXPECT_EQ(b, 1);

    // The buttons are renumbered from the message's flags: left gives 1, right 2 and middle 4,
    // while Shift and Control are left out. Middle with left is therefore 4 + 1 = 5.
    struct Case {
        uint32_t message;
        WPARAM wparam;
        int x, y;
        int buttons, wantX, wantY;
    } cases[] = {
        {WM_MOUSEMOVE, 0, 100, 200, 0, 100, 200},
        {WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, 10, 20, 1, 10, 20},
        {WM_RBUTTONDBLCLK, MK_RBUTTON | MK_CONTROL, 10, 20, 2, 10, 20},
        {WM_MBUTTONDOWN, MK_MBUTTON | MK_LBUTTON, 10, 20, 5, 10, 20},
        {WM_MOUSEMOVE, 0, -5, 700, 0, 0, 480},  // signed words: left of and below the client area
        {WM_MOUSEMOVE, 0, 900, -1, 0, 640, 0},
    };
    for (const Case& c : cases) {
        // The handler records the mouse but does not claim the message, so the default procedure
        // still gets it.
        EXPECT_FALSE(Call(c.message, c.wparam, MAKELPARAM(uint32_t(c.x), uint32_t(c.y))));
        getmousestate(&b, &x, &y);
        EXPECT_EQ(b, c.buttons) << c.message;
        EXPECT_EQ(x, c.wantX) << c.message;
        EXPECT_EQ(y, c.wantY) << c.message;
    }
    // Each output may be null, even all three at once.
    getmousestate(nullptr, nullptr, nullptr);

    // New limits apply to where the mouse is now.
    updatemouse(600, 400, 0);
    setcursorlimits(0, 0, 320, 240);
    getmousestate(nullptr, &x, &y);
    EXPECT_EQ(x, 320);
    EXPECT_EQ(y, 240);
    // Without limits the mouse goes anywhere.
    resetcursorlimits();
    updatemouse(-30, 900, 0);
    getmousestate(nullptr, &x, &y);
    EXPECT_EQ(x, -30);
    EXPECT_EQ(y, 900);
    setmouseposition(50, 60);
    getmousestate(nullptr, &x, &y);
    EXPECT_EQ(x, 50);
    EXPECT_EQ(y, 60);
}

TEST_F(MainWindowTest, DefaultAnswers) {
    LRESULT r = 0;
    EXPECT_TRUE(Call(WM_POWERBROADCAST, 0, 0, &r));
    EXPECT_EQ(r, 0x424D5144);

    // The close handler claims the message and posts a quit message, which the filtered look below
    // picks out of the queue.
    EXPECT_TRUE(Call(WM_CLOSE, 0, 0));
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, 0, WM_QUIT, WM_QUIT, PM_REMOVE)) << "closing the main window quits";
    EXPECT_EQ(m.wParam, 0u);
    EXPECT_FALSE(Call(WM_CLOSE, 0, 0, nullptr, mWindow + 1000));

    // Windowed: system commands and background erasing take their usual course.
    EXPECT_FALSE(Call(WM_SYSCOMMAND, 0xF100, 0));
    EXPECT_FALSE(Call(WM_ERASEBKGND, 0, 0));
    EXPECT_TRUE(Call(WM_PAINT, 0, 0, &r));
    EXPECT_EQ(r, 1);

    // The size and move messages record where the client area is.
    SetWindowPos(mWindow, 70, 80, 640, 480);
    EXPECT_FALSE(Call(WM_MOVE, 0, MAKELPARAM(70, 80)));
    EXPECT_EQ(getmainwindowrecord()->clientx, 70);
    EXPECT_EQ(getmainwindowrecord()->clienty, 80);

    // Full screen: every system command but the four is swallowed.
    setmainwindow(mWindow, mWindow, 1);
    // The last of these is one above SC_MINIMIZE and is swallowed too: the command is compared
    // whole, without masking its low bits.
    for (WPARAM command : {WPARAM(0xF100), WPARAM(0xF010), WPARAM(SC_MINIMIZE + 1)}) {
        EXPECT_TRUE(Call(WM_SYSCOMMAND, command, 0)) << std::hex << command;
    }
    for (WPARAM command : {WPARAM(SC_MINIMIZE), WPARAM(SC_MAXIMIZE), WPARAM(SC_CLOSE), WPARAM(SC_RESTORE)}) {
        EXPECT_FALSE(Call(WM_SYSCOMMAND, command, 0)) << std::hex << command;
    }
    EXPECT_TRUE(Call(WM_ERASEBKGND, 0, 0, &r));
    EXPECT_EQ(r, 1);

    // Activation runs the default procedure and is handled either way.
    EXPECT_TRUE(Call(WM_ACTIVATE, WA_ACTIVE, 0));
    // The high word of the parameter is the minimized flag; the message is claimed with it set as
    // well.
    EXPECT_TRUE(Call(WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 1), 0));
    EXPECT_FALSE(Call(WM_ACTIVATE, WA_ACTIVE, 0, nullptr, mWindow + 1000));

    // While the handlers are disabled, even a message that was answered above goes unclaimed.
    // Enabling them again is enough to bring the answer back, with no handler installed anew.
    disablemessagehandlers();
    EXPECT_FALSE(Call(WM_POWERBROADCAST, 0, 0));
    enablemessagehandlers();
    EXPECT_TRUE(Call(WM_POWERBROADCAST, 0, 0));
}

TEST_F(MainWindowTest, PumpedEventsReachTheKeyRingAndTheMouse) {
    // SDL copies the event into its queue, so the caller can go on changing and pushing the same
    // one.
    auto push = [&](SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); };
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_KEYDOWN;
    e.key.windowID = mWindow;
    e.key.keysym.scancode = SDL_SCANCODE_KP_9;
    e.key.keysym.sym = SDLK_KP_9;
    e.key.keysym.mod = KMOD_NUM;
    push(e);
    e.key.keysym.scancode = SDL_SCANCODE_F12;
    e.key.keysym.sym = SDLK_F12;
    push(e);
    SDL_zero(e);
    e.type = SDL_TEXTINPUT;
    e.text.windowID = mWindow;
    SDL_strlcpy(e.text.text, "z", sizeof e.text.text);
    push(e);
    SDL_zero(e);
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = mWindow;
    e.motion.x = 33;
    e.motion.y = 44;
    push(e);

    MSG m;
    while (PeekMessageA(&m, 0, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    EXPECT_EQ(getkey(), 0x4900 | (0x49 << 16));
    EXPECT_EQ(getkey(), 0x8800 | (0x58 << 16));
    // A text event carries no scan code, so the character is stored with that of the key pressed
    // last: 0x58, from F12.
    EXPECT_EQ(getkey(), 'z' | (0x58 << 16));
    EXPECT_EQ(getkey(), 0);
    int x = 0, y = 0;
    getmousestate(nullptr, &x, &y);
    EXPECT_EQ(x, 33);
    EXPECT_EQ(y, 44);
}

// Runs the path of a real message loop until the queue is empty: SDL events come out of
// PeekMessageA as window messages, and dispatching hands them to the window procedure and so to
// the handler table.
void pumpAndDispatch() {
    MSG m;
    while (PeekMessageA(&m, 0, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
}

// Every key the window knows, pressed, held (the window's own repeat) and
// released between two looks: its press and release wait in the event ring
// under the key's DirectInput scan code.
TEST_F(MainWindowTest, EveryKeysPressAndReleaseWaitInTheRingUnderItsDirectInputCode) {
    int keys = 0;
    for (int sc = 1; sc < SDL_NUM_SCANCODES; ++sc) {
        const SDL_Keycode sym = SDL_GetKeyFromScancode(SDL_Scancode(sc));
        // Scan codes the window has no key for are skipped; the count checked at the end keeps the
        // test from passing on an empty loop.
        if (!WINDOW_keyfromsdl(sc, sym, true, nullptr)) continue;
        SCOPED_TRACE(SDL_GetScancodeName(SDL_Scancode(sc)));
        ++keys;
        SDL_Event e;
        SDL_zero(e);
        e.key.windowID = mWindow;
        e.key.keysym.scancode = SDL_Scancode(sc);
        e.key.keysym.sym = sym;
        e.key.keysym.mod = KMOD_NUM;
        // The second round is SDL's auto-repeat of a held key. It must not add an event, so that
        // exactly one press and one release are found below.
        for (int repeat : {0, 1}) {
            e.type = SDL_KEYDOWN;
            e.key.repeat = uint8_t(repeat);
            ASSERT_EQ(SDL_PushEvent(&e), 1);
        }
        e.type = SDL_KEYUP;
        e.key.repeat = 0;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
        pumpAndDispatch();
        // The key ring is separate from the event ring. Emptying it drops the codes and characters
        // these presses left and does not touch the events read next.
        drainRing();
        const int code = dinput::ScanCodeFromSDL(sc);
        KEYEVENT k{};
        ASSERT_TRUE(getkeyevent(&k));
        EXPECT_EQ(int(k.scancode), code);
        EXPECT_EQ(k.down, 1);
        ASSERT_TRUE(getkeyevent(&k)) << "the window's repeat is no press";
        EXPECT_EQ(int(k.scancode), code);
        EXPECT_EQ(k.down, 0);
        EXPECT_FALSE(getkeyevent(&k));
    }
    EXPECT_GT(keys, 100);
}

TEST_F(MainWindowTest, ButtonPressesAndReleasesWaitInTheRingWhereTheLimitsPutThem) {
    setcursorlimits(0, 0, 320, 240);
    struct Case {
        uint32_t message;
        int x, y;
        BUTTONEVENT want;
    } const cases[] = {
        {WM_LBUTTONDOWN, 10, 20, {0, 1, 10, 20}},  {WM_LBUTTONUP, 11, 21, {0, 0, 11, 21}},
        {WM_RBUTTONDBLCLK, 600, 20, {1, 1, 320, 20}}, {WM_RBUTTONUP, 5, -9, {1, 0, 5, 0}},
        {WM_MBUTTONDOWN, 1, 2, {2, 1, 1, 2}},     {WM_MBUTTONUP, 1, 2, {2, 0, 1, 2}},
    };
    // All messages are sent before any event is read, so the loop below also checks the order. A
    // double click counts as a press, and positions are clamped when stored: 600 becomes 320 and
    // -9 becomes 0.
    for (const Case& c : cases) Call(c.message, 0, MAKELPARAM(uint32_t(c.x), uint32_t(c.y)));
    Call(WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        BUTTONEVENT b{};
        ASSERT_TRUE(getbuttonevent(&b));
        EXPECT_EQ(b.button, c.want.button);
        EXPECT_EQ(b.down, c.want.down);
        EXPECT_EQ(b.x, c.want.x);
        EXPECT_EQ(b.y, c.want.y);
    }
    EXPECT_FALSE(getbuttonevent(nullptr)) << "a move is no button event";
    // Full: the oldest go.
    for (int i = 0; i < EVENTRING_SIZE + 3; ++i) putbuttonevent(0, i % 2 == 0, i, 0);
    BUTTONEVENT b{};
    ASSERT_TRUE(getbuttonevent(&b));
    EXPECT_EQ(b.x, 4);
    flushinputevents();
    EXPECT_FALSE(getbuttonevent(&b));
}

TEST_F(MainWindowTest, PostingToTheMainWindow) {
    // Mind the argument order: the long parameter comes before the word parameter, and the last
    // argument chooses between posting (0) and sending (1).
    EXPECT_TRUE(postmainwindowmessage(WM_USER, 2, 1, 0));
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, 0, WM_USER, WM_USER, PM_REMOVE));
    EXPECT_EQ(m.hwnd, mWindow);
    EXPECT_EQ(m.wParam, 1u);
    EXPECT_EQ(m.lParam, 2);
    // Sent: the handlers answer at once, nothing is queued.
    EXPECT_TRUE(postmainwindowmessage(WM_CHAR, 0x00100001, 'q', 1));
    EXPECT_FALSE(PeekMessageA(&m, 0, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(getkey(), 'q' | (0x10 << 16));

    setmainwindow(0, 0, 0);
    EXPECT_FALSE(postmainwindowmessage(WM_USER, 0, 0, 0));
}

TEST_F(MainWindowTest, LockKeysAreSwitchedOnlyWhenTheyDiffer) {
    const int vks[3] = {VK_CAPITAL, VK_NUMLOCK, VK_SCROLL};
    for (int key = 0; key < 3; ++key) {
        SetLockKeyToggle(vks[key], true);
        // Key numbers 0, 1 and 2 are Caps Lock, Num Lock and Scroll Lock. A key already in the
        // wanted state gives that state back, but one that had to be switched gives 0 even when it
        // is now on, so a result of 0 does not mean off.
        EXPECT_EQ(SYS_setlockkey(key, 1), 1) << key << ": nothing to do gives the state";
        EXPECT_EQ(GetKeyState(vks[key]) & 1, 1) << key;
        EXPECT_EQ(SYS_setlockkey(key, 0), 0) << key;
        EXPECT_EQ(GetKeyState(vks[key]) & 1, 0) << key;
        EXPECT_EQ(SYS_setlockkey(key, 0), 0) << key;
        EXPECT_EQ(GetKeyState(vks[key]) & 1, 0) << key << ": already off stays off";
        EXPECT_EQ(SYS_setlockkey(key, 1), 0) << key << ": toggling gives 0";
        EXPECT_EQ(GetKeyState(vks[key]) & 1, 1) << key;
        SetLockKeyToggle(vks[key], false);
    }
    // Caps Lock is on while key numbers out of range are asked to go off, so one mistaken for key
    // 0 would show.
    SetLockKeyToggle(VK_CAPITAL, true);
    for (int key : {-1, 3, 20}) EXPECT_EQ(SYS_setlockkey(key, 0), 0) << key;
    EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, 1) << "other key numbers change nothing";
    SetLockKeyToggle(VK_CAPITAL, false);
}

// The hook is a plain function without a context argument, so its calls are noted in a global. The
// other thread writes it, and the test reads it after waiting for that thread to end.
std::vector<int> gHookCalls;
void recordBlockingHook(int on) { gHookCalls.push_back(on); }

TEST_F(MainWindowTest, MovingTheMouseFromAnotherThreadIsBracketedByTheBlockingHook) {
    THREAD_init();
    BlockingHook old = SYS_setblockinghook(recordBlockingHook);
    gHookCalls.clear();
    setcursorlimits(0, 0, 640, 480);
    // An SDL thread: SDL keeps per-thread state that only its own threads give back.
    SDL_Thread* other = SDL_CreateThread(
        [](void*) {
            setmouseposition(700, -3);
            return 0;
        },
        "mouse mover", nullptr);
    ASSERT_NE(other, nullptr) << SDL_GetError();
    SDL_WaitThread(other, nullptr);
    // The hook gets 1 before the wait and 0 after it, once each.
    EXPECT_EQ(gHookCalls, (std::vector<int>{1, 0}));
    int x = -1, y = -1;
    getmousestate(nullptr, &x, &y);
    EXPECT_EQ(x, 640);
    EXPECT_EQ(y, 0);

    gHookCalls.clear();
    setmouseposition(30, 40);
    EXPECT_TRUE(gHookCalls.empty()) << "the main thread needs no blocking hook";
    getmousestate(nullptr, &x, &y);
    EXPECT_EQ(x, 30);
    EXPECT_EQ(y, 40);
    // Setting a hook returns the one before it, so this both puts the old hook back and shows that
    // ours was still installed.
    EXPECT_EQ(SYS_setblockinghook(old), recordBlockingHook) << "the installed hook is kept";
}

int gFilterModifier = -1, gFilterKey = -1, gFilterCalls = 0;
// Returning 1 swallows the key. The arguments and the number of calls are kept for the test to
// check.
int swallowAll(int modifier, int key) {
    gFilterModifier = modifier;
    gFilterKey = key;
    ++gFilterCalls;
    return 1;
}

TEST_F(LibraryWindow, OpensClosesAndAnswersThroughTheHandlers) {
    gFilterModifier = gFilterKey = -1;
    gFilterCalls = 0;
    // Both are switched on first, so that finding the saver off while the window is open, and on
    // after closing, shows a real change each time.
    SetScreenSaveActive(true);
    SetPowerOffActive(true);
    ASSERT_TRUE(openmainwindow(320, 240, 0)) << SDL_GetError();
    HWND w = getmainwindow();
    ASSERT_NE(w, 0u);
    EXPECT_EQ(getfocuswindow(), w);
    EXPECT_TRUE(iswindowinit());
    EXPECT_TRUE(IsWindow(w));
    EXPECT_EQ(getmainwindowrecord()->created, 1);
    EXPECT_FALSE(GetScreenSaveActive()) << "no screen saver while the window is open";
    RECT r;
    ASSERT_TRUE(GetClientRect(w, &r));
    EXPECT_EQ(r.right, 320);
    EXPECT_EQ(r.bottom, 240);
    EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, 0);
    EXPECT_EQ(GetKeyState(VK_NUMLOCK) & 1, 0);

    // The desktop's close button: the window procedure answers with the quit message.
    drainQueue();
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = w;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&e);
    bool quit = false;
    MSG m;
    while (PeekMessageA(&m, 0, 0, 0, PM_REMOVE)) {
        quit |= m.message == WM_QUIT;
        // Dispatching the close message is what makes the window procedure post the quit message,
        // which a later turn of the loop then finds.
        DispatchMessageA(&m);
    }
    EXPECT_TRUE(quit);
    EXPECT_TRUE(IsWindow(w)) << "closing is the game's decision";

    // The destroy request destroys the library's window.
    EXPECT_TRUE(postmainwindowmessage(WM_NIXA_DESTROYWINDOW, 0, 0, 0));
    while (PeekMessageA(&m, 0, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    EXPECT_FALSE(IsWindow(w));

    // The window is already gone here; closing must still clear the record and put the settings
    // back.
    closemainwindow();
    EXPECT_EQ(getmainwindow(), 0u);
    EXPECT_TRUE(GetScreenSaveActive()) << "settings put back";

    // Full screen: hooks are installed at creation and pass system keys to a filter.
    ASSERT_TRUE(openmainwindow(0, 0, 1));
    w = getmainwindow();
    ASSERT_NE(w, 0u);
    EXPECT_EQ(getmainwindowrecord()->fullscreen, 1);
    ASSERT_TRUE(GetClientRect(w, &r));
    // The window was opened with a size of 0 by 0; full screen takes the width of the screen
    // instead.
    EXPECT_EQ(r.right, GetSystemMetrics(SM_CXSCREEN));
    setkeyfilter(1, swallowAll);
    LRESULT result = 0;
    callmessagehandler(w, WM_ACTIVATEAPP, 1, 0, &result);
    auto pushKey = [&](SDL_Scancode sc, SDL_Keycode sym, uint16_t mod) {
        SDL_Event k;
        SDL_zero(k);
        k.type = SDL_KEYDOWN;
        k.key.windowID = w;
        k.key.keysym.scancode = sc;
        k.key.keysym.sym = sym;
        k.key.keysym.mod = mod;
        SDL_PushEvent(&k);
    };
    pushKey(SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LALT);
    pushKey(SDL_SCANCODE_TAB, SDLK_TAB, KMOD_LALT);
    pushKey(SDL_SCANCODE_UP, SDLK_UP, KMOD_LALT);
    // Emptied before the pushed keys are dispatched, so what is read below can only come from
    // them.
    drainRing();
    while (PeekMessageA(&m, 0, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    // Of the three keys, only Tab with Alt held reaches the filter, as modifier 56 and key 15, the
    // scan codes of Alt and Tab. Alt by itself does not call it, and neither does the Up key,
    // which goes on to the key ring.
    EXPECT_EQ(gFilterCalls, 1);
    EXPECT_EQ(gFilterModifier, 56);
    EXPECT_EQ(gFilterKey, 15);
    EXPECT_EQ(getkey(), 0x4800 | (0x48 << 16)) << "other keys pass";
    clearkeyfilter();
    callmessagehandler(w, WM_ACTIVATEAPP, 0, 0, &result);

    // This time the window is still open, so closing has to destroy it as well as clear the
    // record.
    closemainwindow();
    EXPECT_FALSE(IsWindow(w));
    EXPECT_EQ(getmainwindow(), 0u);
}

}  // namespace
