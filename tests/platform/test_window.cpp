// The window stand-in headless (SDL's off-screen driver): windows open and
// close, SDL events injected with SDL_PushEvent come out of the pump as the
// Windows messages with their numbers, virtual keys and key-message bits.
#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/sdlstart.h"
#include "platform/window.h"

namespace {

// Filled by recordingProc with what reaches the procedure, by dispatch or by a direct call.
// Messages that Take or Drain pull from the queue are not dispatched and so do not show up here.
std::vector<MSG> gSeen;  // what the test procedure received
// What recordingProc returns for WM_CREATE: 0 lets the window be made, -1 refuses it.
LRESULT gCreateAnswer = 0;

// Records first and then leaves the message to the default handling, which the close test relies
// on to have WM_CLOSE destroy the window.
LRESULT recordingProc(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam) {
    gSeen.push_back(MSG{window, message, wparam, lparam, 0, {0, 0}});
    if (message == WM_CREATE) return gCreateAnswer;
    return DefWindowProcA(window, message, wparam, lparam);
}

// Registers two classes that differ only in CS_DBLCLKS, and gives helpers that push SDL events in
// at one end and take the translated messages out at the other. Tests usually push a batch, call
// Take and compare the messages in order.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        gSeen.clear();
        gCreateAnswer = 0;
        WNDCLASSA plain{0, recordingProc, "test plain"};
        WNDCLASSA clicks{CS_DBLCLKS, recordingProc, "test clicks"};
        RegisterClassA(&plain);
        RegisterClassA(&clicks);
    }
    // The order matters: the button release has to be pumped while its window still exists, and
    // the windows have to go before their classes, since a class with a window cannot be
    // unregistered.
    void TearDown() override {
        // Let go of any mouse button a test left held: the window layer
        // remembers them for the next messages.
        if (!mWindows.empty()) {
            SDL_Event e;
            SDL_zero(e);
            // The zeroed event has a motion state of 0, which says that no button is held.
            e.type = SDL_MOUSEMOTION;
            e.motion.windowID = mWindows.front();
            SDL_PushEvent(&e);
            Drain();
        }
        // A test may have destroyed its window already; DestroyWindow then just returns false, so
        // stale handles in the list do no harm.
        for (HWND w : mWindows) DestroyWindow(w);
        Drain();
        UnregisterClassA("test plain");
        UnregisterClassA("test clicks");
        // The window procedure is shared with the tests outside this fixture.
        gCreateAnswer = 0;
    }

    // Throws away the messages of the opening, both queued and recorded, so a test starts from an
    // empty queue and an empty gSeen. A test that wants to see WM_CREATE has to call
    // CreateWindowExA itself. On failure it returns 0 and lists nothing for TearDown.
    HWND Open(const char* cls = "test plain", int width = 320, int height = 200) {
        HWND w = CreateWindowExA(0, cls, "test", WS_CAPTION | WS_SYSMENU, 10, 20, width, height);
        if (w) mWindows.push_back(w);
        Drain();
        gSeen.clear();
        return w;
    }

    // Removes messages without dispatching them, so the window procedure does not see them, but
    // taking them still updates the key state.
    static void Drain() {
        MSG m;
        while (PeekMessageA(&m, 0, 0, 0, PM_REMOVE)) {
        }
    }

    // Empties the queue and returns the messages in the order they came out, again without
    // dispatching.
    static std::vector<MSG> Take() {
        std::vector<MSG> out;
        MSG m;
        while (PeekMessageA(&m, 0, 0, 0, PM_REMOVE)) out.push_back(m);
        return out;
    }

    // The window handle doubles as the SDL window ID, here and in the other helpers. The modifiers
    // travel in the event itself, so a test can claim Alt is held without pushing an Alt key
    // first. An ASSERT here ends only this helper, not the calling test.
    static void PushKey(HWND w, bool down, SDL_Scancode sc, SDL_Keycode sym, uint16_t mod = 0, bool repeat = false) {
        SDL_Event e;
        SDL_zero(e);
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = w;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = repeat ? 1 : 0;
        e.key.keysym.scancode = sc;
        e.key.keysym.sym = sym;
        e.key.keysym.mod = mod;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }

    // The text is UTF-8 and is cut to the event's fixed array, so a long string would have to be
    // pushed in pieces.
    static void PushText(HWND w, const char* text) {
        SDL_Event e;
        SDL_zero(e);
        e.type = SDL_TEXTINPUT;
        e.text.windowID = w;
        SDL_strlcpy(e.text.text, text, sizeof e.text.text);
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }

    // What data1 and data2 hold depends on the event: width and height for a size change, x and y
    // for a move.
    static void PushWindowEvent(HWND w, uint8_t event, int data1 = 0, int data2 = 0) {
        SDL_Event e;
        SDL_zero(e);
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = w;
        e.window.event = event;
        e.window.data1 = data1;
        e.window.data2 = data2;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }

    // clicks is SDL's running count: 2 marks the second press of a double click.
    static void PushButton(HWND w, bool down, uint8_t button, int x, int y, uint8_t clicks = 1) {
        SDL_Event e;
        SDL_zero(e);
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = w;
        e.button.button = button;
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = clicks;
        e.button.x = x;
        e.button.y = y;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }

    // Windows made through Open, for TearDown to destroy. A window a test creates directly is not
    // listed and is the test's own to close.
    std::vector<HWND> mWindows;
};

TEST_F(WindowTest, OpensAndClosesWithCreateAndDestroyMessages) {
    // Created directly because Open would clear the recorded WM_CREATE.
    HWND w = CreateWindowExA(0, "test plain", "test", WS_CAPTION, 0, 0, 320, 200);
    ASSERT_NE(w, 0u);
    ASSERT_FALSE(gSeen.empty());
    EXPECT_EQ(gSeen[0].message, WM_CREATE);
    EXPECT_TRUE(IsWindow(w));
    RECT r;
    ASSERT_TRUE(GetClientRect(w, &r));
    EXPECT_EQ(r.right, 320);
    EXPECT_EQ(r.bottom, 200);
    // A class with a window cannot go.
    EXPECT_FALSE(UnregisterClassA("test plain"));

    // Left in the queue on purpose, to check below that destroying the window drops it.
    PostMessageA(w, WM_USER, 1, 2);
    gSeen.clear();
    EXPECT_TRUE(DestroyWindow(w));
    // WM_DESTROY arrives without any pumping: DestroyWindow calls the procedure directly.
    ASSERT_EQ(gSeen.size(), 1u);
    EXPECT_EQ(gSeen[0].message, WM_DESTROY);
    EXPECT_FALSE(IsWindow(w));
    EXPECT_FALSE(DestroyWindow(w));
    // Its queued messages went with it.
    MSG m;
    EXPECT_FALSE(PeekMessageA(&m, w, 0, 0, PM_REMOVE));
    EXPECT_FALSE(PostMessageA(w, WM_USER, 0, 0));
}

TEST_F(WindowTest, RefusedOrUnknownWindowsAreNotMade) {
    EXPECT_EQ(CreateWindowExA(0, "no such class", "x", 0, 0, 0, 10, 10), 0u);
    // A procedure that answers -1 to WM_CREATE refuses the window: the caller gets 0, and the
    // procedure still receives WM_DESTROY so that it can undo what it began.
    gCreateAnswer = -1;
    HWND w = CreateWindowExA(0, "test plain", "x", 0, 0, 0, 10, 10);
    EXPECT_EQ(w, 0u);
    ASSERT_GE(gSeen.size(), 2u);
    EXPECT_EQ(gSeen.back().message, WM_DESTROY);
    // SetUp has registered this name already, and a duplicate is refused.
    WNDCLASSA again{0, recordingProc, "test plain"};
    EXPECT_FALSE(RegisterClassA(&again));
}

// The virtual key follows the symbol the layout gives, while the scan code follows the key's place
// on the keyboard. That is why A on the Q key yields 'A' with scan 0x10. The extended flag tells
// apart keys that share a scan code: the arrow and keypad 8 are both 0x48, and without Num Lock
// both give VK_UP, but only the arrow is extended.
TEST(WindowKeys, SdlKeysBecomeWindowsKeys) {
    struct Case {
        SDL_Scancode sc;
        SDL_Keycode sym;
        bool numLock;
        int vk;
        uint8_t scan;
        bool extended;
    } cases[] = {
        {SDL_SCANCODE_A, SDLK_a, true, 'A', 0x1E, false},
        {SDL_SCANCODE_Q, SDLK_a, true, 'A', 0x10, false},  // a French layout: the key gives A where Q stands
        {SDL_SCANCODE_1, SDLK_1, true, '1', 0x02, false},
        {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, true, VK_ESCAPE, 0x01, false},
        {SDL_SCANCODE_RETURN, SDLK_RETURN, true, VK_RETURN, 0x1C, false},
        {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, true, VK_RETURN, 0x1C, true},
        {SDL_SCANCODE_LCTRL, SDLK_LCTRL, true, VK_CONTROL, 0x1D, false},
        {SDL_SCANCODE_RCTRL, SDLK_RCTRL, true, VK_CONTROL, 0x1D, true},
        {SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, true, VK_SHIFT, 0x36, false},
        {SDL_SCANCODE_RALT, SDLK_RALT, true, VK_MENU, 0x38, true},
        {SDL_SCANCODE_UP, SDLK_UP, true, VK_UP, 0x48, true},
        {SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, true, VK_NEXT, 0x51, true},
        {SDL_SCANCODE_DELETE, SDLK_DELETE, true, VK_DELETE, 0x53, true},
        {SDL_SCANCODE_KP_8, SDLK_KP_8, true, VK_NUMPAD8, 0x48, false},
        {SDL_SCANCODE_KP_8, SDLK_KP_8, false, VK_UP, 0x48, false},
        {SDL_SCANCODE_KP_5, SDLK_KP_5, false, VK_CLEAR, 0x4C, false},
        {SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, false, VK_DELETE, 0x53, false},
        {SDL_SCANCODE_F1, SDLK_F1, true, VK_F1, 0x3B, false},
        {SDL_SCANCODE_F10, SDLK_F10, true, VK_F10, 0x44, false},
        {SDL_SCANCODE_F11, SDLK_F11, true, VK_F11, 0x57, false},
        {SDL_SCANCODE_F12, SDLK_F12, true, VK_F12, 0x58, false},
        {SDL_SCANCODE_LGUI, SDLK_LGUI, true, VK_LWIN, 0x5B, true},
        {SDL_SCANCODE_TAB, SDLK_TAB, true, VK_TAB, 0x0F, false},
        {SDL_SCANCODE_CAPSLOCK, SDLK_CAPSLOCK, true, VK_CAPITAL, 0x3A, false},
        {SDL_SCANCODE_NUMLOCKCLEAR, SDLK_NUMLOCKCLEAR, true, VK_NUMLOCK, 0x45, true},
    };
    for (const Case& c : cases) {
        WINKEY k{};
        ASSERT_TRUE(WINDOW_keyfromsdl(c.sc, c.sym, c.numLock, &k)) << SDL_GetScancodeName(c.sc);
        EXPECT_EQ(k.virtualKey, c.vk) << SDL_GetScancodeName(c.sc) << " numlock " << c.numLock;
        EXPECT_EQ(k.scan, c.scan) << SDL_GetScancodeName(c.sc);
        EXPECT_EQ(k.extended, c.extended) << SDL_GetScancodeName(c.sc);
    }
    // A key outside the mapping is reported by the return value, so callers must check it before
    // using the result.
    WINKEY k{};
    EXPECT_FALSE(WINDOW_keyfromsdl(SDL_SCANCODE_F13, SDLK_F13, true, &k));
}

TEST_F(WindowTest, KeyEventsBecomeKeyMessagesWithWindowsBits) {
    HWND w = Open();
    ASSERT_NE(w, 0u);
    // Press, auto-repeat and release of one key, then an extended key, then the cases that decide
    // between WM_KEYDOWN and WM_SYSKEYDOWN: Alt held, F10 alone, and Ctrl with Alt.
    PushKey(w, true, SDL_SCANCODE_A, SDLK_a);
    PushKey(w, true, SDL_SCANCODE_A, SDLK_a, 0, true);
    PushKey(w, false, SDL_SCANCODE_A, SDLK_a);
    PushKey(w, true, SDL_SCANCODE_UP, SDLK_UP);
    PushKey(w, true, SDL_SCANCODE_TAB, SDLK_TAB, KMOD_LALT);
    PushKey(w, false, SDL_SCANCODE_TAB, SDLK_TAB, KMOD_LALT);
    PushKey(w, true, SDL_SCANCODE_F10, SDLK_F10);
    PushKey(w, true, SDL_SCANCODE_E, SDLK_e, KMOD_LCTRL | KMOD_LALT);  // AltGr: not a system key
    std::vector<MSG> got = Take();
    // In lparam the low word is the repeat count, bits 16 to 23 the scan code, bit 24 extended,
    // bit 29 Alt held, bit 30 the key was down before, bit 31 a release. So 0xC01E0001 is the
    // release of scan 0x1E (bits 31 and 30), and 0x01480001 a first press of the extended scan
    // 0x48. F10 is a system key with bit 29 clear, while the E with Ctrl and Alt has bit 29 set
    // and is still a plain WM_KEYDOWN.
    struct Want {
        uint32_t message;
        WPARAM vk;
        LPARAM lparam;
    } want[] = {
        {WM_KEYDOWN, 'A', 0x001E0001},
        {WM_KEYDOWN, 'A', 0x401E0001},
        {WM_KEYUP, 'A', LPARAM(0xC01E0001u)},
        {WM_KEYDOWN, VK_UP, 0x01480001},
        {WM_SYSKEYDOWN, VK_TAB, 0x200F0001},
        {WM_SYSKEYUP, VK_TAB, LPARAM(0xE00F0001u)},
        {WM_SYSKEYDOWN, VK_F10, 0x00440001},
        {WM_KEYDOWN, 'E', 0x20120001},
    };
    // Must be an ASSERT: the loop indexes want by got's size.
    ASSERT_EQ(got.size(), std::size(want));
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].hwnd, w) << i;
        EXPECT_EQ(got[i].message, want[i].message) << i;
        EXPECT_EQ(got[i].wParam, want[i].vk) << i;
        EXPECT_EQ(got[i].lParam, want[i].lparam) << std::hex << got[i].lParam << " case " << i;
    }
}

TEST_F(WindowTest, TextBecomesCharactersWithTheKeysScanCode) {
    HWND w = Open();
    // A text event names no key, so the characters take their lParam from this press: scan 0x12,
    // count 1.
    PushKey(w, true, SDL_SCANCODE_E, SDLK_e);
    PushText(w, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");  // a, e acute, euro, a face beyond 16 bits
    PushText(w, "\x80x\xE2\x82");                          // a stray byte, x, a cut sequence
    std::vector<MSG> got = Take();
    std::vector<WPARAM> chars;
    for (const MSG& m : got) {
        if (m.message != WM_CHAR) continue;
        chars.push_back(m.wParam);
        EXPECT_EQ(m.lParam, 0x00120001) << "the scan code of the key down";
    }
    // UTF-8 is decoded to 16-bit units: C3 A9 gives 0xE9, E2 82 AC gives 0x20AC, and the four-byte
    // F0 9F 98 80 is U+1F600, which needs the surrogate pair D83D DE00 and so two messages. The
    // stray byte and the cut sequence yield no message, and the x between them survives.
    std::vector<WPARAM> want = {'a', 0xE9, 0x20AC, 0xD83D, 0xDE00, 'x'};
    EXPECT_EQ(chars, want);
}

// TranslateMessage makes a character only where SDL sends no text event. For a plain A it must
// return false, or the letter would arrive twice. Ctrl+C gives 0x03, the letter's place in the
// alphabet.
TEST_F(WindowTest, TranslateGivesTheControlCharactersSdlDoesNot) {
    HWND w = Open();
    struct Case {
        SDL_Scancode sc;
        SDL_Keycode sym;
        bool ctrl;
        WPARAM character;  // 0: none
    } cases[] = {
        {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, false, 0x1B},
        {SDL_SCANCODE_RETURN, SDLK_RETURN, false, 0x0D},
        {SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, false, 0x08},
        {SDL_SCANCODE_TAB, SDLK_TAB, false, 0x09},
        {SDL_SCANCODE_C, SDLK_c, true, 0x03},
        {SDL_SCANCODE_A, SDLK_a, false, 0},  // SDL's text gives it
        {SDL_SCANCODE_UP, SDLK_UP, false, 0},
    };
    for (const Case& c : cases) {
        if (c.ctrl) PushKey(w, true, SDL_SCANCODE_LCTRL, SDLK_LCTRL, KMOD_LCTRL);
        PushKey(w, true, c.sc, c.sym, c.ctrl ? KMOD_LCTRL : 0);
        // With the release already waiting, a character merely appended to the queue would come
        // out after it, and the check on next would fail.
        PushKey(w, false, c.sc, c.sym, c.ctrl ? KMOD_LCTRL : 0);  // queued behind the key
        MSG m;
        if (c.ctrl) {
            // The Ctrl press was pushed first, so its own message has to be taken before the key
            // under test is at the front.
            ASSERT_TRUE(PeekMessageA(&m, 0, 0, 0, PM_REMOVE));
            EXPECT_EQ(m.wParam, WPARAM(VK_CONTROL));
        }
        ASSERT_TRUE(PeekMessageA(&m, 0, 0, 0, PM_REMOVE));
        ASSERT_EQ(m.message, WM_KEYDOWN);
        EXPECT_EQ(TranslateMessage(&m), c.character != 0) << SDL_GetScancodeName(c.sc);
        MSG next;
        ASSERT_TRUE(PeekMessageA(&next, 0, 0, 0, PM_REMOVE));
        if (c.character) {
            EXPECT_EQ(next.message, WM_CHAR) << "the character comes right behind its key";
            EXPECT_EQ(next.wParam, c.character);
            EXPECT_EQ(next.lParam, m.lParam);
        } else {
            EXPECT_EQ(next.message, WM_KEYUP);
        }
        // Releases Ctrl so that the next case does not start with it down; the drain also removes
        // the key-up left over when a character came first.
        if (c.ctrl) PushKey(w, false, SDL_SCANCODE_LCTRL, SDLK_LCTRL);
        Drain();
    }
}

// GetKeyState reflects the messages already removed from the queue, not the keys at this instant.
// A negative result means down, and bit 0 is the toggle of a lock key. The right Shift sets both
// VK_SHIFT and VK_RSHIFT but not VK_LSHIFT.
TEST_F(WindowTest, KeyStateFollowsTheMessagesTaken) {
    HWND w = Open();
    PushKey(w, true, SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, KMOD_RSHIFT);
    MSG m;
    // Queued but not taken: the state has not changed yet.
    EXPECT_TRUE(PeekMessageA(&m, 0, 0, 0, PM_NOREMOVE));
    EXPECT_GE(GetKeyState(VK_SHIFT), 0);
    ASSERT_TRUE(PeekMessageA(&m, 0, 0, 0, PM_REMOVE));
    EXPECT_LT(GetKeyState(VK_SHIFT), 0);
    EXPECT_LT(GetKeyState(VK_RSHIFT), 0);
    EXPECT_GE(GetKeyState(VK_LSHIFT), 0);
    PushKey(w, false, SDL_SCANCODE_RSHIFT, SDLK_RSHIFT);
    Drain();
    EXPECT_GE(GetKeyState(VK_SHIFT), 0);

    // The toggle may be on or off at the start, so the test compares against the flipped value and
    // not a fixed one. Press, repeat and release together must flip it once.
    int caps = GetKeyState(VK_CAPITAL) & 1;
    PushKey(w, true, SDL_SCANCODE_CAPSLOCK, SDLK_CAPSLOCK);
    PushKey(w, true, SDL_SCANCODE_CAPSLOCK, SDLK_CAPSLOCK, 0, true);  // auto-repeat does not toggle
    PushKey(w, false, SDL_SCANCODE_CAPSLOCK, SDLK_CAPSLOCK);
    Drain();
    EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, caps ^ 1);
    // This sets the toggle to a given value instead of flipping it, and SDL's own modifier state
    // has to follow. 'A' is not a lock key and is refused.
    EXPECT_TRUE(SetLockKeyToggle(VK_CAPITAL, false));
    EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, 0);
    EXPECT_EQ(SDL_GetModState() & KMOD_CAPS, 0);
    EXPECT_FALSE(SetLockKeyToggle('A', true));
}

TEST_F(WindowTest, MouseEventsBecomeMouseMessages) {
    HWND plain = Open("test plain");
    HWND clicks = Open("test clicks");
    PushButton(plain, true, SDL_BUTTON_LEFT, 12, 34);
    PushButton(plain, false, SDL_BUTTON_LEFT, 12, 34);
    PushButton(plain, true, SDL_BUTTON_LEFT, 12, 34, 2);  // no double clicks for this class
    PushButton(plain, false, SDL_BUTTON_LEFT, 12, 34, 2);
    // The right button is not released, so the middle press that follows must report both buttons
    // as held.
    PushButton(clicks, true, SDL_BUTTON_RIGHT, 5, 6, 2);
    PushButton(clicks, true, SDL_BUTTON_MIDDLE, 7, 8);
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = clicks;
    e.motion.x = 100;
    e.motion.y = 50;
    // SDL's motion state names the middle button alone. The expected MK_MBUTTON without MK_RBUTTON
    // shows that a motion event replaces the remembered buttons, which is also how TearDown lets
    // go of them.
    e.motion.state = SDL_BUTTON_MMASK;
    SDL_PushEvent(&e);
    SDL_zero(e);
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = clicks;
    e.wheel.y = -1;
    SDL_PushEvent(&e);

    std::vector<MSG> got = Take();
    // The two windows get different answers to a click count of 2: the class without CS_DBLCLKS
    // sees an ordinary WM_LBUTTONDOWN, the one with it sees WM_RBUTTONDBLCLK.
    struct Want {
        HWND hwnd;
        uint32_t message;
        WPARAM wparam;
        LPARAM lparam;
    } want[] = {
        {plain, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(12, 34)},
        {plain, WM_LBUTTONUP, 0, MAKELPARAM(12, 34)},
        {plain, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(12, 34)},
        {plain, WM_LBUTTONUP, 0, MAKELPARAM(12, 34)},
        {clicks, WM_RBUTTONDBLCLK, MK_RBUTTON, MAKELPARAM(5, 6)},
        {clicks, WM_MBUTTONDOWN, MK_RBUTTON | MK_MBUTTON, MAKELPARAM(7, 8)},
        {clicks, WM_MOUSEMOVE, MK_MBUTTON, MAKELPARAM(100, 50)},
    };
    // The one beyond the table is the wheel message, checked apart below for its kind and its
    // amount alone.
    ASSERT_EQ(got.size(), std::size(want) + 1);
    for (size_t i = 0; i < std::size(want); ++i) {
        EXPECT_EQ(got[i].hwnd, want[i].hwnd) << i;
        EXPECT_EQ(got[i].message, want[i].message) << i;
        EXPECT_EQ(got[i].wParam, want[i].wparam) << i;
        EXPECT_EQ(got[i].lParam, want[i].lparam) << i;
    }
    EXPECT_EQ(got.back().message, WM_MOUSEWHEEL);
    // The amount is the signed high word of wParam, so without the cast to int16_t one notch down
    // would read as a large positive number.
    EXPECT_EQ(int16_t(HIWORD(got.back().wParam)), -WHEEL_DELTA);
}

// A picture stretched over a window of another size (a window the desktop
// made larger): the game reads the mouse in the picture's pixels.
TEST_F(WindowTest, MousePositionsAreInThePicturesPixels) {
    HWND w = Open("test plain", 320, 200);
    // Positions scale by picture size over window size, rounded down. With a 640 wide picture 160
    // * 640 / 320 is 320. With the 160 by 120 picture 319 * 160 / 320 is 159.5, giving 159, and
    // 199 * 120 / 200 is 119.4, giving 119, so the last pixel of the window stays inside the
    // picture.
    struct Case {
        int pictureW, pictureH, x, y, wantX, wantY;
    } cases[] = {
        {0, 0, 160, 100, 160, 100},        // no picture told: the window's own
        {320, 200, 160, 100, 160, 100},    // the window's size
        {640, 400, 160, 100, 320, 200},    // twice as large
        {160, 120, 319, 199, 159, 119},    // smaller, both ways
    };
    for (const Case& c : cases) {
        SetWindowPictureSize(w, c.pictureW, c.pictureH);
        PushButton(w, true, SDL_BUTTON_LEFT, c.x, c.y);
        PushButton(w, false, SDL_BUTTON_LEFT, c.x, c.y);
        SDL_Event e;
        SDL_zero(e);
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = w;
        e.motion.x = c.x;
        e.motion.y = c.y;
        SDL_PushEvent(&e);
        const std::vector<MSG> got = Take();
        ASSERT_EQ(got.size(), 3u) << c.pictureW;
        // Press, release and motion must agree on the position, or a click would land elsewhere
        // than the pointer.
        for (const MSG& m : got) {
            EXPECT_EQ(int(LOWORD(m.lParam)), c.wantX) << c.pictureW << " message " << m.message;
            EXPECT_EQ(int(HIWORD(m.lParam)), c.wantY) << c.pictureW << " message " << m.message;
        }
        // And back: a picture point goes to where it shows on the screen.
        POINT origin{0, 0}, p{c.wantX, c.wantY};
        // Subtracting the mapped origin takes the window's place on the screen out of the
        // comparison.
        ASSERT_TRUE(ClientToScreen(w, &origin));
        ASSERT_TRUE(ClientToScreen(w, &p));
        // The way back cannot be exact after rounding: 159 in the 160 wide picture returns as 318,
        // not 319, hence the tolerance of one pixel.
        EXPECT_NEAR(p.x - origin.x, c.x, 1) << c.pictureW;
        EXPECT_NEAR(p.y - origin.y, c.y, 1) << c.pictureW;
    }
    SetWindowPictureSize(w, 0, 0);
}

// Gaining the focus tells the application first and then the window; losing it goes the other way
// round. A focus loss while minimised sets the high word of WM_ACTIVATE's wparam, so the order of
// the pushed events matters.
TEST_F(WindowTest, WindowEventsBecomeActivationCloseAndSizeMessages) {
    HWND w = Open();
    PushWindowEvent(w, SDL_WINDOWEVENT_FOCUS_GAINED);
    PushWindowEvent(w, SDL_WINDOWEVENT_FOCUS_LOST);
    PushWindowEvent(w, SDL_WINDOWEVENT_MINIMIZED);
    PushWindowEvent(w, SDL_WINDOWEVENT_FOCUS_LOST);
    PushWindowEvent(w, SDL_WINDOWEVENT_SIZE_CHANGED, 640, 480);
    PushWindowEvent(w, SDL_WINDOWEVENT_MOVED, 30, 40);
    PushWindowEvent(w, SDL_WINDOWEVENT_CLOSE);
    std::vector<MSG> got = Take();
    struct Want {
        uint32_t message;
        WPARAM wparam;
        LPARAM lparam;
    } want[] = {
        {WM_ACTIVATEAPP, 1, 0},
        {WM_ACTIVATE, WA_ACTIVE, 0},
        {WM_ACTIVATE, WA_INACTIVE, 0},
        {WM_ACTIVATEAPP, 0, 0},
        {WM_SIZE, SIZE_MINIMIZED, 0},
        {WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 1), 0},  // minimised
        {WM_ACTIVATEAPP, 0, 0},
        {WM_SIZE, SIZE_RESTORED, MAKELPARAM(640, 480)},
        {WM_MOVE, 0, MAKELPARAM(30, 40)},
        {WM_CLOSE, 0, 0},
    };
    ASSERT_EQ(got.size(), std::size(want));
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].message, want[i].message) << i;
        EXPECT_EQ(got[i].wParam, want[i].wparam) << i;
        EXPECT_EQ(got[i].lParam, want[i].lparam) << i;
    }

    // The desktop's quit request asks each window to close.
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
    got = Take();
    // One message, because this is the one window open: a window left over from an earlier test
    // would add its own WM_CLOSE.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, WM_CLOSE);
    EXPECT_EQ(got[0].hwnd, w);

    // Dispatched to a procedure that leaves it to the default, WM_CLOSE destroys the window.
    got[0].hwnd = w;
    // recordingProc hands WM_CLOSE to DefWindowProcA, which does the destroying.
    DispatchMessageA(&got[0]);
    EXPECT_FALSE(IsWindow(w));
}

// The focus and the minimised state the sound's focus mute asks about: a
// window never told either way counts as the active one.
TEST_F(WindowTest, ActiveWindowAndMinimisedFollowTheEvents) {
    HWND w = Open();
    EXPECT_EQ(w, GetActiveWindow());
    EXPECT_FALSE(IsIconic(w));
    // The steps build on one another. Minimising alone does not take the focus away, so after the
    // third step the window is both active and minimised; only a focus event changes the active
    // window here.
    const struct {
        uint8_t event;
        bool active, minimised;
    } steps[] = {{SDL_WINDOWEVENT_FOCUS_LOST, false, false},
                 {SDL_WINDOWEVENT_FOCUS_GAINED, true, false},
                 {SDL_WINDOWEVENT_MINIMIZED, true, true},
                 {SDL_WINDOWEVENT_RESTORED, true, false}};
    for (const auto& s : steps) {
        PushWindowEvent(w, s.event);
        Take();
        EXPECT_EQ(s.active ? w : HWND(0), GetActiveWindow()) << int(s.event);
        EXPECT_EQ(s.minimised, IsIconic(w)) << int(s.event);
    }
    // An unknown handle is answered with false.
    EXPECT_FALSE(IsIconic(HWND(9999)));
}

TEST_F(WindowTest, PeekFiltersByWindowAndRangeAndCanLeaveTheMessage) {
    HWND a = Open();
    HWND b = Open();
    // The queue holds messages for a, b and a again, then the quit. The filtered peeks below reach
    // past earlier messages without disturbing them: b's is looked at but left, the third is taken
    // by its number, and so the first two remain, in order.
    PostMessageA(a, WM_USER + 1, 0, 0);
    PostMessageA(b, WM_USER + 2, 0, 0);
    PostMessageA(a, WM_USER + 3, 0, 0);
    PostQuitMessage(7);
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, b, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, WM_USER + 2u);
    ASSERT_TRUE(PeekMessageA(&m, 0, WM_USER + 3, WM_USER + 3, PM_REMOVE));
    EXPECT_EQ(m.hwnd, a);
    ASSERT_TRUE(PeekMessageA(&m, 0, WM_QUIT, WM_QUIT, PM_REMOVE));
    // The quit message belongs to no window, and its exit code travels in wParam.
    EXPECT_EQ(m.hwnd, 0u);
    EXPECT_EQ(m.wParam, 7u);
    std::vector<MSG> rest = Take();
    ASSERT_EQ(rest.size(), 2u);
    EXPECT_EQ(rest[0].message, WM_USER + 1u);
    EXPECT_EQ(rest[1].message, WM_USER + 2u);
}

TEST_F(WindowTest, PostsFromOtherThreadsWakeTheWaitAndSendsStayOnTheOwnersThread) {
    HWND w = Open();
    // With nothing queued and no time to wait, the answer is false.
    EXPECT_FALSE(WaitMessageTimeout(0));
    std::thread poster([w] {
        SDL_Delay(20);
        PostMessageA(w, WM_USER, 5, 0);
    });
    bool woke = false;
    // A wait may end without the posted message being there, so the test peeks after each one and
    // tries again. The limit of 100 waits of 100 ms keeps a lost wake-up from hanging it for more
    // than about ten seconds.
    for (int i = 0; i < 100 && !woke; ++i) {
        WaitMessageTimeout(100);
        MSG m;
        woke = PeekMessageA(&m, 0, WM_USER, WM_USER, PM_REMOVE);
    }
    poster.join();
    EXPECT_TRUE(woke);

    // Own thread: the procedure runs now. Other thread: the message is posted.
    gSeen.clear();
    EXPECT_TRUE(SendNotifyMessageA(w, WM_USER + 1, 0, 0));
    ASSERT_EQ(gSeen.size(), 1u);
    std::thread sender([w] { SendNotifyMessageA(w, WM_USER + 2, 0, 0); });
    // Joined before gSeen is read, so the sending is finished by then. The unchanged size shows
    // that the procedure did not run on the sender's thread; the message waits in the queue for
    // the owner to take.
    sender.join();
    EXPECT_EQ(gSeen.size(), 1u);
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER + 2u);
}

// SDL has one switch for the two Windows settings: it is on only while both are on, and turning
// off either one turns it off.
TEST_F(WindowTest, ScreenSaverSwitchFollowsBothSettings) {
    HWND w = Open();
    ASSERT_NE(w, 0u);
    SetScreenSaveActive(true);
    SetPowerOffActive(true);
    EXPECT_TRUE(SDL_IsScreenSaverEnabled());
    SetPowerOffActive(false);
    EXPECT_FALSE(SDL_IsScreenSaverEnabled());
    SetPowerOffActive(true);
    SetScreenSaveActive(false);
    EXPECT_FALSE(SDL_IsScreenSaverEnabled());
    // Also leaves both settings on for the tests that follow.
    SetScreenSaveActive(true);
    EXPECT_TRUE(SDL_IsScreenSaverEnabled());
}

}  // namespace

namespace {
// Message numbers passed to observe, kept apart from gSeen because the observer is called on
// dispatch and not by the window procedure.
std::vector<uint32_t> gObserved;
void observe(const MSG* m) { gObserved.push_back(m->message); }
}  // namespace

TEST_F(WindowTest, TheDispatchObserverSeesWhatEveryPumpHandsOn) {
    HWND w = Open();
    gObserved.clear();
    // Setting an observer returns the one before it: none here, and observe itself when it is
    // removed below.
    EXPECT_EQ(SetDispatchObserver(observe), nullptr);
    // One SDL event becomes two messages, and the observer has to see both in their order.
    PushWindowEvent(w, SDL_WINDOWEVENT_FOCUS_LOST);
    MSG m;
    while (PeekMessageA(&m, 0, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    const std::vector<uint32_t> expected = {WM_ACTIVATE, WM_ACTIVATEAPP};
    EXPECT_EQ(gObserved, expected);
    EXPECT_EQ(SetDispatchObserver(nullptr), observe);
    PostMessageA(w, WM_USER, 0, 0);
    while (PeekMessageA(&m, 0, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    EXPECT_EQ(gObserved, expected) << "removed: sees nothing more";
}

TEST_F(WindowTest, TitleAndDesktopDepth) {
    HWND w = Open();
    EXPECT_TRUE(SetWindowTextA(w, "Tarvex"));
    EXPECT_STREQ(SDL_GetWindowTitle(SDL_GetWindowFromID(w)), "Tarvex");
    // A null title and a window that does not exist are both refused.
    EXPECT_FALSE(SetWindowTextA(w, nullptr));
    EXPECT_FALSE(SetWindowTextA(0, "none"));
    const int bits = GetDesktopBitsPerPixel();
    // The depth depends on the display the test runs on, so any of the usual values will do.
    EXPECT_TRUE(bits == 16 || bits == 24 || bits == 32) << bits;
}

// Asked while nothing has SDL's video started, the desktop's size and depth
// open the display's connection once and hold it: the next question and the
// window made next use it (the window takes the hold over, so the connection
// goes with the window's end); a hold nothing took over is let go on request.
TEST(DesktopQuestions, OpenTheDisplayOnceAndHandItToTheWindow) {
    // Outside the fixture, so that no window is open at the start. The test depends on earlier
    // tests having let go of SDL's video; otherwise the questions below would have no connection
    // to open.
    ASSERT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u) << "a test before left the video started";
    EXPECT_GT(GetSystemMetrics(SM_CXSCREEN), 0);
    EXPECT_TRUE(SDLSTART_videoheld());
    EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u) << "kept for the next question";
    EXPECT_GT(GetSystemMetrics(SM_CYSCREEN), 0);
    EXPECT_GT(GetDesktopBitsPerPixel(), 0);
    WNDCLASSA plain{0, recordingProc, "test desktop"};
    ASSERT_TRUE(RegisterClassA(&plain));
    // Once the window has taken the hold over, destroying it is enough to shut the video down,
    // with no call to release the hold.
    const HWND w = CreateWindowExA(0, "test desktop", "test", WS_CAPTION, 0, 0, 64, 48);
    ASSERT_NE(w, 0u);
    EXPECT_FALSE(SDLSTART_videoheld()) << "the window took the hold over";
    DestroyWindow(w);
    MSG m;
    while (PeekMessageA(&m, 0, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    UnregisterClassA("test desktop");
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u) << "the connection went with the window";

    // The same again without a window: nothing takes the hold over, so the video stays started
    // until SDLSTART_releasevideohold is called.
    EXPECT_GT(GetDesktopBitsPerPixel(), 0);
    EXPECT_TRUE(SDLSTART_videoheld());
    SDLSTART_releasevideohold();
    EXPECT_FALSE(SDLSTART_videoheld());
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u) << "let go";
}
