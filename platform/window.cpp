/*
 * Gives the game a Win32-style window and message layer on top of SDL. PeekMessageA pumps SDL,
 * whose events are translated into MSG records in gQueue; the caller then passes each to
 * TranslateMessage and DispatchMessageA, which calls the window's procedure. Posts from other
 * threads enter the same queue and wake a waiting pump, while sends call the procedure directly.
 * Windows and classes live in vectors under gWindowLock, the queue has its own lock, and key state
 * changes only as key messages are removed. Mouse positions pass through the picture scaling, so
 * the game sees the pixels it draws in.
 */
#include "platform/window.h"

#include <SDL.h>

#include "platform/imm.h"
#include "platform/interrupt.h"
#include "platform/sdlstart.h"
#include "platform/xwatch.h"
// The leak checker is told about the GL driver kept for the whole run.
#if defined(__SANITIZE_ADDRESS__)
#define QRZ_HAS_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang announces the sanitizer through __has_feature, GCC through the macro tested above.
#define QRZ_HAS_LSAN 1
#endif
#endif
#ifdef QRZ_HAS_LSAN
#include <dlfcn.h>
#include <link.h>
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// What CreateWindowExA copies into a new window. Classes are found by exact, case-sensitive name.
struct WindowClass {
    std::string name;
    uint32_t style;
    WNDPROC proc;
};

// One live window. Records sit by value in gWindows, so a pointer to one is good only while
// gWindowLock is held: adding or erasing a window may move the others.
struct Window {
    HWND id;
    SDL_Window* sdl;
    WNDPROC proc;
    uint32_t classStyle;
    std::string className;
    // The thread that created the window. GetActiveWindow looks only at its own thread's windows,
    // and SendNotifyMessageA uses this to choose between a direct call and a post.
    std::thread::id owner;
    bool minimized;
    // Set before WM_DESTROY is sent, so that a nested DestroyWindow returns without erasing the
    // record under the outer call.
    bool destroying;
    int8_t focus;  // 1 has the keyboard focus, 0 lost it, -1 never told either way
    // The size of the picture the device stretches over the window (0: none
    // told). Mouse positions are given in its pixels, as the game draws in them.
    int pictureWidth = 0;
    int pictureHeight = 0;
    bool composing = false;  // between WM_IME_STARTCOMPOSITION and WM_IME_ENDCOMPOSITION
};

// Classes and windows: created and destroyed on the game thread, looked up
// from any thread (posting, sending from other threads).
std::recursive_mutex gWindowLock;
std::vector<WindowClass> gClasses;
std::vector<Window> gWindows;

// The message queue. SDL's own queue feeds it on the game thread; posts from
// other threads land here directly and wake a waiting pump.
std::mutex gQueueLock;
// Wakes WaitMessageTimeout when the video is not up. With video the wait sits inside SDL, and an
// SDL event has to end it.
std::condition_variable gQueueWake;
std::deque<MSG> gQueue;
// SDL's number for the event that ends such a wait; 0 until the first window registers it, or if
// SDL had none left.
uint32_t gWakeEvent = 0;

// Key state as of the last key message taken (Windows keeps it per thread).
uint8_t gKeyState[256];
bool gKeyStateSynced = false;
// The keys by SDL scan code as the key events taken from SDL left them; read
// by the keyboard's device state, possibly from another thread.
std::mutex gSdlKeysLock;
// Follows SDL's events at once, whereas gKeyState follows the messages as they are taken, so the
// two may differ while key messages wait in the queue.
uint8_t gSdlKeys[SDL_NUM_SCANCODES];
uint32_t gMouseButtons = 0;  // MK_ bits of the buttons held, from SDL's events
LPARAM gLastKeyParam = 1;    // the last key-down's lParam, given to its characters

// Counts shows minus hides, as Windows does; the cursor is visible from 0 upwards.
int gCursorCounter = 0;
bool gScreenSaveActive = true;
bool gPowerOffActive = true;

// The caller must hold gWindowLock for as long as it uses the result. Id 0 stands for no window.
Window* findWindow(HWND id) {
    if (!id) return nullptr;
    for (auto& w : gWindows)
        if (w.id == id) return &w;
    return nullptr;
}

// The window's own points and the picture's pixels, when a picture of another
// size is stretched over it (a desktop-sized full screen, a resized window).
bool pictureScale(const Window* w, int* windowWidth, int* windowHeight) {
    if (!w || !w->sdl || w->pictureWidth <= 0 || w->pictureHeight <= 0) return false;
    SDL_GetWindowSize(w->sdl, windowWidth, windowHeight);
    if (*windowWidth <= 0 || *windowHeight <= 0) return false;
    return *windowWidth != w->pictureWidth || *windowHeight != w->pictureHeight;
}

// For a 640x480 picture over a 1920x1080 window, the window point (960, 540) becomes (320, 240).
// The product is formed in 64 bits so that it cannot overflow before the division.
POINT pictureFromWindow(const Window* w, int x, int y) {
    int ww = 0, wh = 0;
    if (!pictureScale(w, &ww, &wh)) return POINT{x, y};
    return POINT{int(int64_t(x) * w->pictureWidth / ww), int(int64_t(y) * w->pictureHeight / wh)};
}

// The opposite direction, with the same fallback to the unchanged point. Both divisions drop the
// fraction, so a point taken there and back may end a pixel off.
POINT windowFromPicture(const Window* w, int x, int y) {
    int ww = 0, wh = 0;
    if (!pictureScale(w, &ww, &wh)) return POINT{x, y};
    return POINT{int(int64_t(x) * ww / w->pictureWidth), int(int64_t(y) * wh / w->pictureHeight)};
}

POINT clientPoint(HWND h, int x, int y) {
    std::lock_guard<std::recursive_mutex> lk(gWindowLock);
    return pictureFromWindow(findWindow(h), x, y);
}

// A full-screen window whose picture is not the display's size: the game
// asked for a display mode, so its screen is the picture with the window at
// its origin, whatever the display really shows.
Window* fullScreenPictureWindow() {
    // The first match wins. As with findWindow, the caller holds gWindowLock while it uses the
    // pointer.
    for (auto& w : gWindows) {
        int ww = 0, wh = 0;
        if ((SDL_GetWindowFlags(w.sdl) & SDL_WINDOW_FULLSCREEN) && pictureScale(&w, &ww, &wh)) return &w;
    }
    return nullptr;
}

WindowClass* findClass(const char* name) {
    if (!name) return nullptr;
    for (auto& c : gClasses)
        if (c.name == name) return &c;
    return nullptr;
}

// Returns a copy of the procedure pointer so that callers can run it with the lock released. A
// procedure may create or destroy windows, or wait for another thread that needs the lock.
WNDPROC procOf(HWND id) {
    std::lock_guard<std::recursive_mutex> lk(gWindowLock);
    Window* w = findWindow(id);
    return w ? w->proc : nullptr;
}

bool videoUp() { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }

// SDL has one switch for the Windows settings for screen saver and power-off, so either one being
// off keeps the display awake. Without video nothing happens; CreateWindowExA applies the settings
// once it is up.
void applyScreenSaver() {
    if (!videoUp()) return;
    if (gScreenSaveActive && gPowerOffActive)
        SDL_EnableScreenSaver();
    else
        SDL_DisableScreenSaver();
}

void applyCursor() {
    if (videoUp()) SDL_ShowCursor(gCursorCounter >= 0 ? SDL_ENABLE : SDL_DISABLE);
}

// Takes over Caps, Num and Scroll Lock as they stood before the game saw any key. It runs once, at
// the first need after the video is up; from then on the key messages keep the toggles right.
void syncLockToggles() {
    if (gKeyStateSynced || !videoUp()) return;
    gKeyStateSynced = true;
    SDL_Keymod mod = SDL_GetModState();
    if (mod & KMOD_CAPS) gKeyState[VK_CAPITAL] |= 1;
    if (mod & KMOD_NUM) gKeyState[VK_NUMLOCK] |= 1;
    if (mod & KMOD_SCROLL) gKeyState[VK_SCROLL] |= 1;
}

// SDL's millisecond clock, or 0 for messages queued while there is no video.
uint32_t nowMs() { return videoUp() ? SDL_GetTicks() : 0; }

// The cursor as of the last pump: read on the game thread only (the display
// connection is not to be used from others).
std::atomic<int32_t> gCursorX{0}, gCursorY{0};
// Stays set after the WM_QUIT message is taken, until WINDOW_forgetquit clears it.
std::atomic<bool> gQuitPosted{false};

POINT cursorNow() { return POINT{gCursorX.load(), gCursorY.load()}; }

void readCursor() {
    int x = 0, y = 0;
    SDL_GetGlobalMouseState(&x, &y);
    {
        std::lock_guard<std::recursive_mutex> lk(gWindowLock);
        // SDL reports desktop coordinates. The window's origin is subtracted first and the rest
        // scaled, which gives positions on the screen the game believes it has.
        if (const Window* w = fullScreenPictureWindow()) {
            int wx = 0, wy = 0;
            SDL_GetWindowPosition(w->sdl, &wx, &wy);
            const POINT p = pictureFromWindow(w, x - wx, y - wy);
            x = p.x;
            y = p.y;
        }
    }
    gCursorX.store(x);
    gCursorY.store(y);
}

// Usable from any thread. Time and cursor position are stamped before the lock is taken, and
// waiters are woken after it is released. With front set, the message overtakes all that wait.
void queueMessage(HWND hwnd, uint32_t message, WPARAM wparam, LPARAM lparam, bool front = false) {
    MSG m{hwnd, message, wparam, lparam, nowMs(), cursorNow()};
    {
        std::lock_guard<std::mutex> lk(gQueueLock);
        if (front)
            gQueue.push_front(m);
        else
            gQueue.push_back(m);
    }
    gQueueWake.notify_all();
}

// ---- SDL keys to Windows keys ------------------------------------------------------
struct KeyRow {
    SDL_Scancode sdl;
    uint8_t vk;
    uint8_t scan;
    bool extended;
};

// Searched from the top by SDL code. Some keys share a scan code and differ only in the extended
// flag: 0x47 is keypad 7 without it and Home with it. Shift, Control and Alt carry the common
// virtual key, and sideKey finds the side later.
const KeyRow kKeys[] = {
    {SDL_SCANCODE_ESCAPE, VK_ESCAPE, 0x01, false},
    {SDL_SCANCODE_1, '1', 0x02, false}, {SDL_SCANCODE_2, '2', 0x03, false},
    {SDL_SCANCODE_3, '3', 0x04, false}, {SDL_SCANCODE_4, '4', 0x05, false},
    {SDL_SCANCODE_5, '5', 0x06, false}, {SDL_SCANCODE_6, '6', 0x07, false},
    {SDL_SCANCODE_7, '7', 0x08, false}, {SDL_SCANCODE_8, '8', 0x09, false},
    {SDL_SCANCODE_9, '9', 0x0A, false}, {SDL_SCANCODE_0, '0', 0x0B, false},
    {SDL_SCANCODE_MINUS, VK_OEM_MINUS, 0x0C, false}, {SDL_SCANCODE_EQUALS, VK_OEM_PLUS, 0x0D, false},
    {SDL_SCANCODE_BACKSPACE, VK_BACK, 0x0E, false}, {SDL_SCANCODE_TAB, VK_TAB, 0x0F, false},
    {SDL_SCANCODE_Q, 'Q', 0x10, false}, {SDL_SCANCODE_W, 'W', 0x11, false},
    {SDL_SCANCODE_E, 'E', 0x12, false}, {SDL_SCANCODE_R, 'R', 0x13, false},
    {SDL_SCANCODE_T, 'T', 0x14, false}, {SDL_SCANCODE_Y, 'Y', 0x15, false},
    {SDL_SCANCODE_U, 'U', 0x16, false}, {SDL_SCANCODE_I, 'I', 0x17, false},
    {SDL_SCANCODE_O, 'O', 0x18, false}, {SDL_SCANCODE_P, 'P', 0x19, false},
    {SDL_SCANCODE_LEFTBRACKET, VK_OEM_4, 0x1A, false}, {SDL_SCANCODE_RIGHTBRACKET, VK_OEM_6, 0x1B, false},
    {SDL_SCANCODE_RETURN, VK_RETURN, 0x1C, false}, {SDL_SCANCODE_LCTRL, VK_CONTROL, 0x1D, false},
    {SDL_SCANCODE_A, 'A', 0x1E, false}, {SDL_SCANCODE_S, 'S', 0x1F, false},
    {SDL_SCANCODE_D, 'D', 0x20, false}, {SDL_SCANCODE_F, 'F', 0x21, false},
    {SDL_SCANCODE_G, 'G', 0x22, false}, {SDL_SCANCODE_H, 'H', 0x23, false},
    {SDL_SCANCODE_J, 'J', 0x24, false}, {SDL_SCANCODE_K, 'K', 0x25, false},
    {SDL_SCANCODE_L, 'L', 0x26, false}, {SDL_SCANCODE_SEMICOLON, VK_OEM_1, 0x27, false},
    {SDL_SCANCODE_APOSTROPHE, VK_OEM_7, 0x28, false}, {SDL_SCANCODE_GRAVE, VK_OEM_3, 0x29, false},
    {SDL_SCANCODE_LSHIFT, VK_SHIFT, 0x2A, false}, {SDL_SCANCODE_BACKSLASH, VK_OEM_5, 0x2B, false},
    {SDL_SCANCODE_NONUSHASH, VK_OEM_5, 0x2B, false},
    {SDL_SCANCODE_Z, 'Z', 0x2C, false}, {SDL_SCANCODE_X, 'X', 0x2D, false},
    {SDL_SCANCODE_C, 'C', 0x2E, false}, {SDL_SCANCODE_V, 'V', 0x2F, false},
    {SDL_SCANCODE_B, 'B', 0x30, false}, {SDL_SCANCODE_N, 'N', 0x31, false},
    {SDL_SCANCODE_M, 'M', 0x32, false}, {SDL_SCANCODE_COMMA, VK_OEM_COMMA, 0x33, false},
    {SDL_SCANCODE_PERIOD, VK_OEM_PERIOD, 0x34, false}, {SDL_SCANCODE_SLASH, VK_OEM_2, 0x35, false},
    {SDL_SCANCODE_RSHIFT, VK_SHIFT, 0x36, false}, {SDL_SCANCODE_KP_MULTIPLY, VK_MULTIPLY, 0x37, false},
    {SDL_SCANCODE_LALT, VK_MENU, 0x38, false}, {SDL_SCANCODE_SPACE, VK_SPACE, 0x39, false},
    {SDL_SCANCODE_CAPSLOCK, VK_CAPITAL, 0x3A, false},
    {SDL_SCANCODE_F1, VK_F1, 0x3B, false}, {SDL_SCANCODE_F2, VK_F2, 0x3C, false},
    {SDL_SCANCODE_F3, VK_F3, 0x3D, false}, {SDL_SCANCODE_F4, VK_F4, 0x3E, false},
    {SDL_SCANCODE_F5, VK_F5, 0x3F, false}, {SDL_SCANCODE_F6, VK_F6, 0x40, false},
    {SDL_SCANCODE_F7, VK_F7, 0x41, false}, {SDL_SCANCODE_F8, VK_F8, 0x42, false},
    {SDL_SCANCODE_F9, VK_F9, 0x43, false}, {SDL_SCANCODE_F10, VK_F10, 0x44, false},
    {SDL_SCANCODE_NUMLOCKCLEAR, VK_NUMLOCK, 0x45, true}, {SDL_SCANCODE_SCROLLLOCK, VK_SCROLL, 0x46, false},
    // Keypad digits: virtual keys chosen by Num Lock below.
    {SDL_SCANCODE_KP_7, VK_NUMPAD7, 0x47, false}, {SDL_SCANCODE_KP_8, VK_NUMPAD8, 0x48, false},
    {SDL_SCANCODE_KP_9, VK_NUMPAD9, 0x49, false}, {SDL_SCANCODE_KP_MINUS, VK_SUBTRACT, 0x4A, false},
    {SDL_SCANCODE_KP_4, VK_NUMPAD4, 0x4B, false}, {SDL_SCANCODE_KP_5, VK_NUMPAD5, 0x4C, false},
    {SDL_SCANCODE_KP_6, VK_NUMPAD6, 0x4D, false}, {SDL_SCANCODE_KP_PLUS, VK_ADD, 0x4E, false},
    {SDL_SCANCODE_KP_1, VK_NUMPAD1, 0x4F, false}, {SDL_SCANCODE_KP_2, VK_NUMPAD2, 0x50, false},
    {SDL_SCANCODE_KP_3, VK_NUMPAD3, 0x51, false}, {SDL_SCANCODE_KP_0, VK_NUMPAD0, 0x52, false},
    {SDL_SCANCODE_KP_PERIOD, VK_DECIMAL, 0x53, false},
    {SDL_SCANCODE_NONUSBACKSLASH, VK_OEM_102, 0x56, false},
    {SDL_SCANCODE_F11, VK_F11, 0x57, false}, {SDL_SCANCODE_F12, VK_F12, 0x58, false},
    {SDL_SCANCODE_KP_ENTER, VK_RETURN, 0x1C, true}, {SDL_SCANCODE_RCTRL, VK_CONTROL, 0x1D, true},
    {SDL_SCANCODE_KP_DIVIDE, VK_DIVIDE, 0x35, true}, {SDL_SCANCODE_PRINTSCREEN, VK_SNAPSHOT, 0x37, true},
    {SDL_SCANCODE_RALT, VK_MENU, 0x38, true}, {SDL_SCANCODE_PAUSE, VK_PAUSE, 0x45, false},
    {SDL_SCANCODE_HOME, VK_HOME, 0x47, true}, {SDL_SCANCODE_UP, VK_UP, 0x48, true},
    {SDL_SCANCODE_PAGEUP, VK_PRIOR, 0x49, true}, {SDL_SCANCODE_LEFT, VK_LEFT, 0x4B, true},
    {SDL_SCANCODE_RIGHT, VK_RIGHT, 0x4D, true}, {SDL_SCANCODE_END, VK_END, 0x4F, true},
    {SDL_SCANCODE_DOWN, VK_DOWN, 0x50, true}, {SDL_SCANCODE_PAGEDOWN, VK_NEXT, 0x51, true},
    {SDL_SCANCODE_INSERT, VK_INSERT, 0x52, true}, {SDL_SCANCODE_DELETE, VK_DELETE, 0x53, true},
    {SDL_SCANCODE_LGUI, VK_LWIN, 0x5B, true}, {SDL_SCANCODE_RGUI, VK_RWIN, 0x5C, true},
    {SDL_SCANCODE_APPLICATION, VK_APPS, 0x5D, true},
};

// Keypad keys with Num Lock off: the navigation key of the same place.
int keypadNavigation(int vk) {
    // Keys off the keypad fall through unchanged, so it can be applied to any virtual key.
    switch (vk) {
    case VK_NUMPAD0: return VK_INSERT;
    case VK_NUMPAD1: return VK_END;
    case VK_NUMPAD2: return VK_DOWN;
    case VK_NUMPAD3: return VK_NEXT;
    case VK_NUMPAD4: return VK_LEFT;
    case VK_NUMPAD5: return VK_CLEAR;
    case VK_NUMPAD6: return VK_RIGHT;
    case VK_NUMPAD7: return VK_HOME;
    case VK_NUMPAD8: return VK_UP;
    case VK_NUMPAD9: return VK_PRIOR;
    case VK_DECIMAL: return VK_DELETE;
    default: return vk;
    }
}

// Which of the left/right pair a key message names (Windows reports the pair's
// common virtual key; the key state keeps both sides).
int sideKey(int vk, LPARAM lparam) {
    // Bits 16 to 23 of lParam hold the scan code. The Shift keys differ by that code, 0x2A on the
    // left and 0x36 on the right; the Control and Alt pairs share one and differ by the extended
    // flag.
    uint8_t scan = uint8_t((lparam >> 16) & 0xFF);
    bool ext = (lparam & KF_EXTENDED_BIT) != 0;
    switch (vk) {
    case VK_SHIFT: return scan == 0x36 ? VK_RSHIFT : VK_LSHIFT;
    case VK_CONTROL: return ext ? VK_RCONTROL : VK_LCONTROL;
    case VK_MENU: return ext ? VK_RMENU : VK_LMENU;
    default: return 0;
    }
}

// Brings gKeyState up to date with one message as it leaves the queue, so that GetKeyState answers
// for the moment of that message even when later keys are already queued. Messages other than keys
// change nothing.
void noteKeyMessage(const MSG& m) {
    bool down;
    switch (m.message) {
    case WM_KEYDOWN: case WM_SYSKEYDOWN: down = true; break;
    case WM_KEYUP: case WM_SYSKEYUP: down = false; break;
    default: return;
    }
    int vk = int(m.wParam & 0xFF);
    // Must come before the toggle below: a first synchronisation after it would set the old lock
    // bits over the new state.
    syncLockToggles();
    bool wasDown = gKeyState[vk] & 0x80;
    // Only the change from up to down flips a lock, so the repeats of a held Caps Lock do not.
    if (down && !wasDown && (vk == VK_CAPITAL || vk == VK_NUMLOCK || vk == VK_SCROLL)) gKeyState[vk] ^= 1;
    auto set = [&](int k) {
        if (down)
            gKeyState[k] |= 0x80;
        else
            gKeyState[k] &= 0x7F;
    };
    set(vk);
    if (int side = sideKey(vk, m.lParam)) {
        set(side);
        // The common key is down while either side is.
        int other = (side == VK_LSHIFT) ? VK_RSHIFT : (side == VK_RSHIFT) ? VK_LSHIFT
                  : (side == VK_LCONTROL) ? VK_RCONTROL : (side == VK_RCONTROL) ? VK_LCONTROL
                  : (side == VK_LMENU) ? VK_RMENU : VK_LMENU;
        // With both Shift keys held, releasing the left one clears VK_SHIFT and VK_LSHIFT above;
        // VK_RSHIFT is still down, so VK_SHIFT is set again.
        if (!down && (gKeyState[other] & 0x80)) gKeyState[vk] |= 0x80;
    }
}

bool keyDown(int vk) { return (gKeyState[vk] & 0x80) != 0; }

// The MK_ bits for mouse messages. The buttons come from SDL's events, but Shift and Control from
// the key messages already taken.
uint32_t modifierBits() {
    uint32_t mk = gMouseButtons;
    if (keyDown(VK_SHIFT)) mk |= MK_SHIFT;
    if (keyDown(VK_CONTROL)) mk |= MK_CONTROL;
    return mk;
}

void translateKey(const SDL_KeyboardEvent& e) {
    // Recorded before the lookup, so keys that have no row in kKeys still reach the device state.
    if (e.keysym.scancode > 0 && e.keysym.scancode < SDL_NUM_SCANCODES) {
        std::lock_guard<std::mutex> lk(gSdlKeysLock);
        gSdlKeys[e.keysym.scancode] = e.type == SDL_KEYDOWN ? 1 : 0;
    }
    WINKEY key;
    if (!WINDOW_keyfromsdl(e.keysym.scancode, e.keysym.sym, (e.keysym.mod & KMOD_NUM) != 0, &key)) return;
    bool alt = (e.keysym.mod & KMOD_ALT) != 0;
    bool ctrl = (e.keysym.mod & KMOD_CTRL) != 0;
    bool isAlt = key.virtualKey == VK_MENU;
    // As Windows: with Alt held (and no Ctrl), on F10 and on Alt itself the keys are system keys.
    bool sys = ((alt || isAlt) && !ctrl) || key.virtualKey == VK_F10;
    // The repeat count 1 in the low word and the scan code from bit 16: the A key, scan 0x1E,
    // starts as 0x001E0001 before any flag.
    LPARAM lp = 1 | (LPARAM(key.scan) << 16);
    if (key.extended) lp |= KF_EXTENDED_BIT;
    if (alt) lp |= KF_ALTDOWN_BIT;
    uint32_t message;
    if (e.type == SDL_KEYDOWN) {
        // Says that the key was already down. A release sets the same bit along with the up bit,
        // as Windows does.
        if (e.repeat) lp |= KF_REPEAT_BIT;
        message = sys ? WM_SYSKEYDOWN : WM_KEYDOWN;
        // The text event that SDL sends after the key carries no scan code, so translateText takes
        // it from here.
        gLastKeyParam = lp;
    } else {
        lp |= KF_REPEAT_BIT | KF_UP_BIT;
        message = sys ? WM_SYSKEYUP : WM_KEYUP;
    }
    queueMessage(e.windowID, message, WPARAM(key.virtualKey), lp);
}

// UTF-8 to UTF-16 code units; broken sequences are skipped.
std::u16string utf16(const char* text, size_t size) {
    std::u16string out;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    // Stops at the terminating zero or at size, whichever comes first. A size of SIZE_MAX
    // therefore relies on the zero.
    size_t n = strnlen(text, size);
    size_t i = 0;
    while (i < n) {
        uint32_t c = s[i];
        // The number of continuation bytes the lead byte promises. A lone continuation byte gets 0
        // here and fails the check below.
        size_t extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        // The sequence must fit into the text before its bytes are looked at. A broken one costs
        // only its first byte, and the scan resumes right behind it.
        bool valid = c < 0x80 || (c >= 0xC0 && c < 0xF8 && i + extra < n);
        for (size_t k = 1; valid && k <= extra; ++k) valid = (s[i + k] & 0xC0) == 0x80;
        if (!valid) {
            ++i;
            continue;
        }
        // Keeps the payload bits of the lead byte. For E2 82 AC that leaves 0x02; adding six bits
        // from each of the other two gives 0x82 and then 0x20AC.
        c &= extra == 3 ? 0x07 : extra == 2 ? 0x0F : extra == 1 ? 0x1F : 0x7F;
        for (size_t k = 1; k <= extra; ++k) c = (c << 6) | (s[i + k] & 0x3F);
        i += extra + 1;
        // Beyond 16 bits a surrogate pair is needed: 0x1F600 less 0x10000 is 0xF600, which splits
        // into D83D and DE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(char16_t(0xD800 + (c >> 10)));
            out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(char16_t(c));
        }
    }
    return out;
}

bool composingIn(HWND id) {
    std::lock_guard<std::recursive_mutex> lk(gWindowLock);
    Window* w = findWindow(id);
    return w && w->composing;
}

void setComposing(HWND id, bool on) {
    std::lock_guard<std::recursive_mutex> lk(gWindowLock);
    if (Window* w = findWindow(id)) w->composing = on;
}

// Does nothing when no composition runs, so callers need not ask first, and each start is matched
// by at most one end. The context's string is emptied before the message is queued.
void endComposition(HWND id) {
    if (!composingIn(id)) return;
    setComposing(id, false);
    IMM_setcomposition(id, nullptr, 0);
    queueMessage(id, WM_IME_ENDCOMPOSITION, 0, 0);
}

// The string being composed: its start, each change and its emptying
// (cancelled) become composition messages while the window's context is
// open. The character shown is the one before SDL's cursor.
void translateEditing(HWND id, const char* text, size_t size, int cursor) {
    // If the context closed in mid-composition, the composition still has to be ended.
    if (!IMM_windowcomposes(id)) {
        endComposition(id);
        return;
    }
    const std::u16string s = utf16(text, size);
    if (s.empty()) {
        endComposition(id);
        return;
    }
    // Only the first non-empty change sends the start message; later ones just update the string.
    if (!composingIn(id)) {
        setComposing(id, true);
        queueMessage(id, WM_IME_STARTCOMPOSITION, 0, 0);
    }
    IMM_setcomposition(id, s.data(), s.size());
    // For three units and a cursor of 2, the second is shown; a cursor of 0 or past the end picks
    // the last. The string is not empty here, so at is at least 1.
    size_t at = cursor > 0 && size_t(cursor) <= s.size() ? size_t(cursor) : s.size();
    queueMessage(id, WM_IME_COMPOSITION, s[at - 1], GCS_COMPSTR | CS_INSERTCHAR | CS_NOMOVECARET);
}

void translateText(const SDL_TextInputEvent& e) {
    // Keeps the scan code and the extended flag of the last key-down and puts the repeat count
    // back to 1.
    LPARAM lp = (gLastKeyParam & 0x01FF0000) | 1;
    std::u16string s = utf16(e.text, sizeof e.text);
    size_t i = 0;
    // Text committed during a composition finishes it: the first character
    // is the composition's result, the rest are typed characters.
    if (composingIn(e.windowID) && !s.empty()) {
        queueMessage(e.windowID, WM_IME_COMPOSITION, s[0], GCS_RESULTSTR);
        i = 1;
    }
    // Queued after the result and before the remaining characters, so those arrive as ordinary
    // typing.
    endComposition(e.windowID);
    for (; i < s.size(); ++i) queueMessage(e.windowID, WM_CHAR, s[i], lp);
}

uint32_t buttonBit(uint8_t button) {
    switch (button) {
    case SDL_BUTTON_LEFT: return MK_LBUTTON;
    case SDL_BUTTON_RIGHT: return MK_RBUTTON;
    case SDL_BUTTON_MIDDLE: return MK_MBUTTON;
    default: return 0;
    }
}

void translateButton(const SDL_MouseButtonEvent& e) {
    uint32_t bit = buttonBit(e.button);
    if (!bit) return;
    // Windows numbers the three messages of a button in a row: down, up, double click. Hence base,
    // base + 1 and base + 2 below.
    uint32_t base = bit == MK_LBUTTON ? WM_LBUTTONDOWN : bit == MK_RBUTTON ? WM_RBUTTONDOWN : WM_MBUTTONDOWN;
    uint32_t message;
    if (e.type == SDL_MOUSEBUTTONDOWN) {
        gMouseButtons |= bit;
        bool doubleClick = false;
        // SDL goes on counting fast clicks. Every even one ends a pair, so four quick clicks give
        // two double clicks. Classes without CS_DBLCLKS get plain button-downs.
        if (e.clicks >= 2 && e.clicks % 2 == 0) {
            std::lock_guard<std::recursive_mutex> lk(gWindowLock);
            Window* w = findWindow(e.windowID);
            doubleClick = w && (w->classStyle & CS_DBLCLKS);
        }
        message = doubleClick ? base + 2 : base;
    } else {
        // The button state changes before modifierBits is read: a press reports its own button as
        // held, a release does not.
        gMouseButtons &= ~bit;
        message = base + 1;
    }
    const POINT p = clientPoint(e.windowID, e.x, e.y);
    queueMessage(e.windowID, message, modifierBits(), MAKELPARAM(uint32_t(p.x), uint32_t(p.y)));
}

void translateMotion(const SDL_MouseMotionEvent& e) {
    uint32_t mk = 0;
    if (e.state & SDL_BUTTON_LMASK) mk |= MK_LBUTTON;
    if (e.state & SDL_BUTTON_RMASK) mk |= MK_RBUTTON;
    if (e.state & SDL_BUTTON_MMASK) mk |= MK_MBUTTON;
    // Motion events carry the full button state, so this also corrects a press or release that
    // never arrived.
    gMouseButtons = mk;
    const POINT p = clientPoint(e.windowID, e.x, e.y);
    queueMessage(e.windowID, WM_MOUSEMOVE, modifierBits(), MAKELPARAM(uint32_t(p.x), uint32_t(p.y)));
}

void translateWheel(const SDL_MouseWheelEvent& e) {
    // A notch away from the user gives WHEEL_DELTA, one towards the user its negative. A flipped
    // direction is turned back, so the sign keeps this meaning.
    int delta = e.y * WHEEL_DELTA;
    if (e.direction == SDL_MOUSEWHEEL_FLIPPED) delta = -delta;
    if (!delta) return;
    POINT p = clientPoint(e.windowID, e.mouseX, e.mouseY);
    // Unlike the other mouse messages, WM_MOUSEWHEEL carries screen coordinates.
    ClientToScreen(e.windowID, &p);
    queueMessage(e.windowID, WM_MOUSEWHEEL, MAKEWPARAM(modifierBits(), uint32_t(delta)),
                 MAKELPARAM(uint32_t(p.x), uint32_t(p.y)));
}

void translateWindow(const SDL_WindowEvent& e) {
    HWND h = e.windowID;
    bool minimized = false;
    {
        std::lock_guard<std::recursive_mutex> lk(gWindowLock);
        // The record is updated now, while the messages wait in the queue: IsIconic and
        // GetActiveWindow may already give the new answer before the procedure hears of it.
        if (Window* w = findWindow(h)) {
            if (e.event == SDL_WINDOWEVENT_MINIMIZED) w->minimized = true;
            if (e.event == SDL_WINDOWEVENT_RESTORED || e.event == SDL_WINDOWEVENT_MAXIMIZED) w->minimized = false;
            if (e.event == SDL_WINDOWEVENT_FOCUS_GAINED) w->focus = 1;
            if (e.event == SDL_WINDOWEVENT_FOCUS_LOST) w->focus = 0;
            minimized = w->minimized;
        }
    }
    RECT client{0, 0, 0, 0};
    switch (e.event) {
    case SDL_WINDOWEVENT_EXPOSED: queueMessage(h, WM_PAINT, 0, 0); break;
    case SDL_WINDOWEVENT_MOVED: queueMessage(h, WM_MOVE, 0, MAKELPARAM(uint32_t(e.data1), uint32_t(e.data2))); break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        queueMessage(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(uint32_t(e.data1), uint32_t(e.data2)));
        break;
    case SDL_WINDOWEVENT_MINIMIZED: queueMessage(h, WM_SIZE, SIZE_MINIMIZED, 0); break;
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_RESTORED:
        // These events bring no size, so it is asked for here. If the window is gone, the
        // rectangle stays empty.
        GetClientRect(h, &client);
        queueMessage(h, WM_SIZE, e.event == SDL_WINDOWEVENT_MAXIMIZED ? SIZE_MAXIMIZED : SIZE_RESTORED,
                     MAKELPARAM(uint32_t(client.right), uint32_t(client.bottom)));
        break;
    // Windows' order: the application's activation first, the window's after;
    // on the way out the window's first.
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        queueMessage(h, WM_ACTIVATEAPP, 1, 0);
        // The high word tells whether the window is minimised.
        queueMessage(h, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, minimized ? 1 : 0), 0);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        queueMessage(h, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, minimized ? 1 : 0), 0);
        queueMessage(h, WM_ACTIVATEAPP, 0, 0);
        break;
    case SDL_WINDOWEVENT_CLOSE: queueMessage(h, WM_CLOSE, 0, 0); break;
    default: break;
    }
}

// The desktop (or Ctrl+C) asks the program to end: every window is asked to
// close; without a window the quit message comes at once.
void askEveryWindowToClose() {
    std::vector<HWND> ids;
    {
        // The ids are copied so that nothing is queued while the window lock is held.
        std::lock_guard<std::recursive_mutex> lk(gWindowLock);
        for (auto& w : gWindows) ids.push_back(w.id);
    }
    if (ids.empty()) queueMessage(0, WM_QUIT, 0, 0);
    for (HWND id : ids) queueMessage(id, WM_CLOSE, 0, 0);
}

void translateEvent(const SDL_Event& e) {
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: translateKey(e.key); break;
    case SDL_TEXTINPUT: translateText(e.text); break;
    case SDL_TEXTEDITING: translateEditing(e.edit.windowID, e.edit.text, sizeof e.edit.text, e.edit.start); break;
#if SDL_VERSION_ATLEAST(2, 0, 22)
    case SDL_TEXTEDITING_EXT:  // a long composition, when SDL is asked for them
        // This text is allocated by SDL and ends with a zero, so SIZE_MAX sets no limit. It
        // belongs to the receiver of the event, hence the SDL_free after use.
        translateEditing(e.editExt.windowID, e.editExt.text ? e.editExt.text : "", e.editExt.text ? SIZE_MAX : 0,
                         e.editExt.start);
        SDL_free(e.editExt.text);
        break;
#endif
    case SDL_MOUSEMOTION: translateMotion(e.motion); break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: translateButton(e.button); break;
    case SDL_MOUSEWHEEL: translateWheel(e.wheel); break;
    case SDL_WINDOWEVENT: translateWindow(e.window); break;
    case SDL_QUIT: askEveryWindowToClose(); break;
    case SDL_SYSWMEVENT: XWATCH_noteevent(e); break;
    default: break;  // other devices read their own state; wake-ups carry nothing
    }
}

// Moves SDL's pending events into the message queue (game thread).
void pumpSdl() {
    // Interrupts and lost windows are handled before the video check, so Ctrl+C ends the program
    // even when no window was ever made.
    if (INTERRUPT_takeforpump()) askEveryWindowToClose();
    // A window destroyed under the game: as its close box.
    if (XWATCH_takelost()) askEveryWindowToClose();
    if (!videoUp()) return;
    SDL_PumpEvents();
    // Read before the events are translated, so the messages of this pump are stamped with the
    // present cursor position.
    readCursor();
    SDL_Event e;
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) translateEvent(e);
}

// Ends a wait in WaitMessageTimeout whichever way it waits: through the condition variable, or
// inside SDL, where only an event helps. The message itself must already be queued.
void wakePump() {
    gQueueWake.notify_all();
    if (videoUp() && gWakeEvent) {
        SDL_Event e;
        SDL_zero(e);
        e.type = gWakeEvent;
        SDL_PushEvent(&e);
    }
}

// A window of 0 matches every message, and a range of 0 to 0 matches every number; otherwise both
// ends of the range are included. With a window given, messages meant for no window are passed
// over.
bool matches(const MSG& m, HWND window, uint32_t first, uint32_t last) {
    if (window && m.hwnd != window) return false;
    if (first == 0 && last == 0) return true;
    return m.message >= first && m.message <= last;
}

}  // namespace

// ---- Keys ---------------------------------------------------------------------------------

bool WINDOW_keyfromsdl(int sdlScancode, int sdlKeycode, bool numLock, WINKEY* key) {
    for (const KeyRow& r : kKeys) {
        // Position decides scan code and flag, while the layout may still change the virtual key:
        // on a French keyboard the key at Q's place types "a", so it becomes 'A' but keeps scan
        // 0x10. The digit keys there type signs, so they keep the table's digit.
        if (r.sdl != sdlScancode) continue;
        int vk = r.vk;
        // Letters and digits follow the layout, as Windows' virtual keys do.
        if (sdlKeycode >= 'a' && sdlKeycode <= 'z') vk = sdlKeycode - 'a' + 'A';
        else if (sdlKeycode >= '0' && sdlKeycode <= '9' && ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')))
            vk = sdlKeycode;
        if (!numLock) vk = keypadNavigation(vk);
        if (key) *key = WINKEY{vk, r.scan, r.extended};
        return true;
    }
    return false;
}

// Fills the caller's whole array; entries past SDL's table are 0.
void WINDOW_sdlkeystate(uint8_t* out, int count) {
    std::lock_guard<std::mutex> lk(gSdlKeysLock);
    for (int i = 0; i < count; ++i) out[i] = i < SDL_NUM_SCANCODES ? gSdlKeys[i] : 0;
}

int16_t GetKeyState(int virtualKey) {
    if (virtualKey < 0 || virtualKey > 255) return 0;
    syncLockToggles();
    uint8_t s = gKeyState[virtualKey];
    // A held key sets the top bit, which makes the result negative, and an active lock sets the
    // lowest: Caps Lock held and on gives 0x8001.
    return int16_t(((s & 0x80) ? 0x8000 : 0) | (s & 1));
}

// Only the three lock keys are accepted. The initial synchronisation runs first, because a later
// one could switch the lock back on.
bool SetLockKeyToggle(int virtualKey, bool on) {
    SDL_Keymod bit;
    switch (virtualKey) {
    case VK_CAPITAL: bit = KMOD_CAPS; break;
    case VK_NUMLOCK: bit = KMOD_NUM; break;
    case VK_SCROLL: bit = KMOD_SCROLL; break;
    default: return false;
    }
    syncLockToggles();
    if (on)
        gKeyState[virtualKey] |= 1;
    else
        gKeyState[virtualKey] &= uint8_t(~1);
    if (videoUp()) {
        // SDL's modifiers must agree, since translateKey takes Num Lock from them when it chooses
        // the keypad's virtual keys.
        int mod = SDL_GetModState();
        SDL_SetModState(SDL_Keymod(on ? (mod | bit) : (mod & ~bit)));
    }
    return true;
}

// ---- Classes and windows ---------------------------------------------------------------------

bool RegisterClassA(const WNDCLASSA* windowClass) {
    // Refuses incomplete classes and names already taken; the first registration stays as it was.
    if (!windowClass || !windowClass->lpszClassName || !windowClass->lpfnWndProc) return false;
    std::lock_guard<std::recursive_mutex> lk(gWindowLock);
    if (findClass(windowClass->lpszClassName)) return false;
    gClasses.push_back({windowClass->lpszClassName, windowClass->style, windowClass->lpfnWndProc});
    return true;
}

bool UnregisterClassA(const char* className) {
    std::lock_guard<std::recursive_mutex> lk(gWindowLock);
    WindowClass* c = findClass(className);
    if (!c) return false;
    // A class cannot go while a window made from it exists.
    for (auto& w : gWindows)
        if (w.className == c->name) return false;
    // The pointer into the vector is turned into an index for the erase.
    gClasses.erase(gClasses.begin() + (c - gClasses.data()));
    return true;
}

namespace {
// Loaded once, never unloaded: what the driver allocates is kept on purpose.
bool pinGlDriver() {
#ifdef QRZ_HAS_LSAN
    // What is allocated between this call and the matching enable is not reported as a leak.
    __lsan_disable();
#endif
    const bool ok = SDL_GL_LoadLibrary(nullptr) == 0;
#ifdef QRZ_HAS_LSAN
    __lsan_enable();
#endif
    return ok;
}

// Mesa unloads its DRI driver with the last surface and leaves blocks that
// only the driver's own data points at: once unmapped, the leak checker
// reports them, from an unknown module no suppression can name. Kept loaded
// for the run, they are held like the rest of the driver's.
void pinGlDriverModules() {
#ifdef QRZ_HAS_LSAN
    std::vector<std::string> modules;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            const char* name = info->dlpi_name;
            if (name && (strstr(name, "_dri.so") || strstr(name, "libgallium")))
                static_cast<std::vector<std::string>*>(out)->push_back(name);
            return 0;
        },
        &modules);
    // Done after the walk, so the loader's list is not worked on from inside its own callback.
    // RTLD_NOLOAD loads nothing new, and RTLD_NODELETE marks a module already present so that
    // later closes leave it mapped.
    for (const std::string& name : modules) (void)dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
#endif
}
}  // namespace

HWND CreateWindowExA(uint32_t exStyle, const char* className, const char* title, uint32_t style, int x, int y,
                     int width, int height) {
    // A copy, because the lock is given up before the slow start of the video and the class may
    // move or vanish meanwhile.
    WindowClass cls;
    {
        std::lock_guard<std::recursive_mutex> lk(gWindowLock);
        WindowClass* c = findClass(className);
        if (!c) return 0;
        cls = *c;
    }
    // Closing the last window is the game's business (WM_CLOSE), not a quit
    // request.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // Each window holds one count on SDL's video. It is given back below when no window can be
    // made, and otherwise in DestroyWindow.
    if (SDLSTART_init(SDL_INIT_VIDEO) != 0) return 0;
    if (!gWakeEvent) {
        uint32_t e = SDL_RegisterEvents(1);
        gWakeEvent = e == uint32_t(-1) ? 0 : e;
    }
    applyScreenSaver();
    applyCursor();

    uint32_t flags = 0;
    if (!(style & WS_VISIBLE)) flags |= SDL_WINDOW_HIDDEN;
    // WS_CAPTION consists of two bits, so the whole mask is compared: a popup with only one of
    // them still has no title bar. Topmost windows never get a frame.
    bool frameless = (exStyle & WS_EX_TOPMOST) || ((style & WS_POPUP) && (style & WS_CAPTION) != WS_CAPTION);
    if (frameless) flags |= SDL_WINDOW_BORDERLESS;
    else if (style & WS_THICKFRAME) flags |= SDL_WINDOW_RESIZABLE;
    if (cls.style & (CS_OWNDC | CS_CLASSDC)) {
        flags |= SDL_WINDOW_OPENGL;
        // SDL unloads the GL driver with the last GL window; a display-mode
        // change re-creates the window, so the driver is kept for the run.
        static const bool pinned = pinGlDriver();
        (void)pinned;
    }
    int px = x == CW_USEDEFAULT ? int(SDL_WINDOWPOS_UNDEFINED) : x;
    int py = y == CW_USEDEFAULT ? int(SDL_WINDOWPOS_UNDEFINED) : y;
    width = std::max(width, 1);
    height = std::max(height, 1);
    SDL_Window* sdl = SDL_CreateWindow(title ? title : "", px, py, width, height, flags);
    // A window without OpenGL is better than none, so the creation is tried once more without that
    // flag.
    if (!sdl && (flags & SDL_WINDOW_OPENGL)) sdl = SDL_CreateWindow(title ? title : "", px, py, width, height, flags & ~SDL_WINDOW_OPENGL);
    if (!sdl) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return 0;
    }
    if (SDL_GetWindowFlags(sdl) & SDL_WINDOW_OPENGL) pinGlDriverModules();
    XWATCH_add(sdl);
    HWND id = SDL_GetWindowID(sdl);
    {
        std::lock_guard<std::recursive_mutex> lk(gWindowLock);
        // The record must exist before WM_CREATE, as the procedure may already use the handle.
        // Focus starts at -1, which GetActiveWindow accepts when no window is known to have it.
        gWindows.push_back({id, sdl, cls.proc, cls.style, cls.name, std::this_thread::get_id(), false, false, -1});
    }
    // The procedure refuses the window by returning -1. DestroyWindow then undoes everything, and
    // WM_DESTROY is sent as well.
    if (cls.proc(id, WM_CREATE, 0, 0) == -1) {
        DestroyWindow(id);
        return 0;
    }
    return id;
}

namespace {
// On X, SDL takes a full-screen window out of full screen before destroying
// it and waits for the window manager to answer, up to a tenth of a second
// (the whole tenth where there is none). That matters only where the screen's
// mode changed for the window; in the desktop's own mode there is nothing to
// restore.
bool leftToProcessEnd(SDL_Window* sdl) {
    const char* driver = SDL_GetCurrentVideoDriver();
    // Any doubt, here or in the queries below, answers false and leads to the ordinary
    // destruction.
    if (!sdl || !driver || strcmp(driver, "x11") != 0) return false;
    if (!(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN)) return false;
    const int display = SDL_GetWindowDisplayIndex(sdl);
    SDL_DisplayMode now, desktop;
    if (display < 0 || SDL_GetCurrentDisplayMode(display, &now) != 0 ||
        SDL_GetDesktopDisplayMode(display, &desktop) != 0)
        return false;
    return now.w == desktop.w && now.h == desktop.h && now.refresh_rate == desktop.refresh_rate &&
           now.format == desktop.format;
}
}  // namespace

// The order matters: the procedure gets WM_DESTROY while the handle still works, then the record
// goes, then the window's waiting messages, and last the SDL window with its count on the video.
// Returns false for an unknown handle.
bool DestroyWindow(HWND window) {
    WNDPROC proc;
    {
        std::lock_guard<std::recursive_mutex> lk(gWindowLock);
        Window* w = findWindow(window);
        if (!w) return false;
        if (w->destroying) return true;  // called again from its own WM_DESTROY
        w->destroying = true;
        proc = w->proc;
    }
    // Called without the lock and with the SDL window still alive.
    proc(window, WM_DESTROY, 0, 0);
    SDL_Window* sdl = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lk(gWindowLock);
        // Looked up again, because the procedure may have created or destroyed other windows and
        // so moved this record. The destroying flag ensures it is still there.
        Window* w = findWindow(window);
        sdl = w->sdl;
        gWindows.erase(gWindows.begin() + (w - gWindows.data()));
        // With the last window gone no key's release can come: a key held
        // then is not held for the next window, as SDL's own table forgets it.
        if (gWindows.empty()) {
            std::lock_guard<std::mutex> keys(gSdlKeysLock);
            std::memset(gSdlKeys, 0, sizeof gSdlKeys);
        }
    }
    {
        std::lock_guard<std::mutex> lk(gQueueLock);
        // No message may reach a window that is gone. A WM_QUIT posted from WM_DESTROY survives,
        // as it belongs to window 0.
        gQueue.erase(std::remove_if(gQueue.begin(), gQueue.end(), [&](const MSG& m) { return m.hwnd == window; }),
                     gQueue.end());
    }
    // Left to the process's end, the X server takes the window with the
    // connection.
    if (SDLSTART_isprocessending() && leftToProcessEnd(sdl)) return true;
    XWATCH_remove(sdl);
    SDL_DestroyWindow(sdl);
    XWATCH_settle();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return true;
}

bool IsWindow(HWND window) {
    std::lock_guard<std::recursive_mutex> lk(gWindowLock);
    return findWindow(window) != nullptr;
}

namespace {
SDL_Window* sdlOf(HWND id) {
    std::lock_guard<std::recursive_mutex> lk(gWindowLock);
    Window* w = findWindow(id);
    return w ? w->sdl : nullptr;
}
}  // namespace

bool ShowWindow(HWND window, int command) {
    SDL_Window* w = sdlOf(window);
    if (!w) return false;
    // Taken before the change, since the return value tells whether the window was visible
    // earlier.
    bool wasVisible = (SDL_GetWindowFlags(w) & SDL_WINDOW_SHOWN) != 0;
    switch (command) {
    case SW_HIDE: SDL_HideWindow(w); break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE: SDL_MinimizeWindow(w); break;
    case SW_MAXIMIZE: SDL_ShowWindow(w); SDL_MaximizeWindow(w); break;
    case SW_RESTORE: SDL_ShowWindow(w); SDL_RestoreWindow(w); break;
    default: SDL_ShowWindow(w); break;
    }
    return wasVisible;
}

bool UpdateWindow(HWND window) {
    WNDPROC proc = procOf(window);
    if (!proc) return false;
    // Paints at once through the procedure, past the queue and whether or not anything needs
    // painting.
    proc(window, WM_PAINT, 0, 0);
    return true;
}

bool ValidateRect(HWND window) { return IsWindow(window); }

bool SetWindowPos(HWND window, int x, int y, int width, int height) {
    SDL_Window* w = sdlOf(window);
    if (!w) return false;
    SDL_SetWindowPosition(w, x, y);
    // SDL does not accept sizes below 1.
    SDL_SetWindowSize(w, std::max(width, 1), std::max(height, 1));
    return true;
}

bool GetClientRect(HWND window, RECT* rect) {
    SDL_Window* w = sdlOf(window);
    if (!w || !rect) return false;
    int cw = 0, ch = 0;
    SDL_GetWindowSize(w, &cw, &ch);
    *rect = RECT{0, 0, cw, ch};
    return true;
}

// Changes the point in place: it is scaled from picture pixels to window points first, then moved
// by the window's position. A full-screen picture needs neither step.
bool ClientToScreen(HWND window, POINT* point) {
    SDL_Window* w = sdlOf(window);
    if (!w || !point) return false;
    std::lock_guard<std::recursive_mutex> lk(gWindowLock);
    const Window* record = findWindow(window);
    if (record && record == fullScreenPictureWindow()) return true;  // it is the whole screen
    *point = windowFromPicture(record, point->x, point->y);
    int wx = 0, wy = 0;
    SDL_GetWindowPosition(w, &wx, &wy);
    point->x += wx;
    point->y += wy;
    return true;
}

// From here on mouse positions for this window are scaled. A size of 0, or a negative one, turns
// the scaling off.
void SetWindowPictureSize(HWND window, int width, int height) {
    std::lock_guard<std::recursive_mutex> lk(gWindowLock);
    if (Window* w = findWindow(window)) {
        w->pictureWidth = std::max(width, 0);
        w->pictureHeight = std::max(height, 0);
    }
}

bool SetForegroundWindow(HWND window) {
    SDL_Window* w = sdlOf(window);
    if (!w) return false;
    SDL_RaiseWindow(w);
    return true;
}

bool IsIconic(HWND window) {
    std::lock_guard<std::recursive_mutex> lk(gWindowLock);
    const Window* w = findWindow(window);
    return w && w->minimized;
}

HWND GetActiveWindow() {
    std::lock_guard<std::recursive_mutex> lk(gWindowLock);
    const std::thread::id self = std::this_thread::get_id();
    for (const Window& w : gWindows)
        if (w.owner == self && w.focus == 1) return w.id;
    // Off-screen and headless drivers never give a window the focus: a window
    // that was never told either way counts as the active one.
    for (const Window& w : gWindows)
        if (w.owner == self && w.focus == -1) return w.id;
    return 0;
}

bool SetWindowTextA(HWND window, const char* title) {
    SDL_Window* w = sdlOf(window);
    if (!w || !title) return false;
    SDL_SetWindowTitle(w, title);
    return true;
}

HWND SetFocus(HWND window) {
    SDL_Window* w = sdlOf(window);
    if (!w) return 0;
    // Read before the window is raised, which may move the focus.
    SDL_Window* previous = SDL_GetKeyboardFocus();
    SDL_RaiseWindow(w);
    return previous ? SDL_GetWindowID(previous) : 0;
}

int GetSystemMetrics(int index) {
    if (index != SM_CXSCREEN && index != SM_CYSCREEN) return 0;
    // The video may not be running yet; this starts it and leaves it up, so asking again is cheap.
    if (SDLSTART_videoforquery() != 0) return 0;
    SDL_DisplayMode mode;
    int value = 0;
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0) value = index == SM_CXSCREEN ? mode.w : mode.h;
    return value;
}

int GetDesktopBitsPerPixel() {
    if (SDLSTART_videoforquery() != 0) return 0;
    SDL_DisplayMode mode;
    int bits = 0;
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
        // Windows counts the padding byte of 8-bit RGB: four bytes are 32 bits.
        bits = SDL_BYTESPERPIXEL(mode.format) * 8;
        // Formats of less than a byte per pixel would come out as 0 above. For the others whole
        // bytes count: 24-bit colour stored in four bytes gives 32, and 5-6-5 colour gives 16.
        if (SDL_BITSPERPIXEL(mode.format) < 8) bits = int(SDL_BITSPERPIXEL(mode.format));
    }
    return bits;
}

// ---- Messages ---------------------------------------------------------------------------------

namespace {
struct Hook {
    HHOOK id;
    HOOKPROC proc;
};
std::vector<Hook> gHooks;  // newest first; game thread only

// Only the newest hook is called. The older ones run if it passes the message on through
// CallNextHookEx.
void callGetMessageHooks(MSG* msg) {
    if (!gHooks.empty()) gHooks.front().proc(HC_ACTION, PM_REMOVE, reinterpret_cast<LPARAM>(msg));
}
}  // namespace

// Never waits. Takes the first match in queue order; without PM_REMOVE the message stays queued,
// and neither the key state nor the hooks are touched.
bool PeekMessageA(MSG* msg, HWND window, uint32_t first, uint32_t last, uint32_t remove) {
    pumpSdl();
    MSG found;
    {
        std::lock_guard<std::mutex> lk(gQueueLock);
        auto it = std::find_if(gQueue.begin(), gQueue.end(),
                               [&](const MSG& m) { return matches(m, window, first, last); });
        if (it == gQueue.end()) return false;
        found = *it;
        if (remove & PM_REMOVE) gQueue.erase(it);
    }
    if (remove & PM_REMOVE) {
        // Key state first, so a hook that asks GetKeyState sees this key. Both steps run with the
        // queue unlocked, which lets a hook post messages.
        noteKeyMessage(found);
        callGetMessageHooks(&found);
    }
    // Copied out after the hooks, so any change they make to the message reaches the caller.
    if (msg) *msg = found;
    return true;
}

// ---- Message hooks ------------------------------------------------------------------------------

HHOOK SetWindowsHookExA(int hookId, HOOKPROC proc, void*, uint32_t threadId) {
    if (hookId != WH_GETMESSAGE || !proc) return 0;
    // Hooks run on the game thread alone, so another thread's id is refused; 0 is accepted.
    if (threadId != 0 && threadId != GetCurrentThreadId()) return 0;
    static HHOOK next = 0;
    Hook h{++next, proc};
    gHooks.insert(gHooks.begin(), h);
    return h.id;
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wparam, LPARAM lparam) {
    for (size_t i = 0; i < gHooks.size(); ++i) {
        if (gHooks[i].id != hook) continue;
        // The next entry is the next older hook. At the end of the chain, or for an unknown
        // handle, the result is 0.
        if (i + 1 < gHooks.size()) return gHooks[i + 1].proc(code, wparam, lparam);
        return 0;
    }
    return 0;
}

bool UnhookWindowsHookEx(HHOOK hook) {
    for (size_t i = 0; i < gHooks.size(); ++i) {
        if (gHooks[i].id != hook) continue;
        gHooks.erase(gHooks.begin() + ptrdiff_t(i));
        return true;
    }
    return false;
}

uint32_t GetCurrentThreadId() {
    // Stable for the thread's life, never 0.
    static std::atomic<uint32_t> counter{0};
    // Each thread takes the next number the first time it asks, starting from 1.
    thread_local uint32_t id = ++counter;
    return id;
}

void WINDOW_cancelcomposition(HWND window) {
    if (!composingIn(window)) return;
    endComposition(window);
    // SDL's way to make the system's input method drop what it composes.
    if (videoUp() && SDL_IsTextInputActive()) {
        // Stopped and started again at once, so text input stays on for the next key.
        SDL_StopTextInput();
        SDL_StartTextInput();
    }
}

// Makes only the characters that SDL sends no text event for, such as Backspace, Enter and Ctrl
// with a letter. Printable text arrives through translateText, so a plain letter returns false
// here. It reads the key state, so the message must have been removed from the queue first.
bool TranslateMessage(const MSG* msg) {
    if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return false;
    int vk = int(msg->wParam & 0xFF);
    bool ctrl = keyDown(VK_CONTROL) && !keyDown(VK_MENU);
    uint32_t c = 0;
    switch (vk) {
    case VK_BACK: c = ctrl ? 0x7F : 0x08; break;
    case VK_TAB: c = ctrl ? 0 : 0x09; break;
    case VK_RETURN: c = ctrl ? 0x0A : 0x0D; break;
    case VK_ESCAPE: c = 0x1B; break;
    case VK_OEM_4: c = ctrl ? 0x1B : 0; break;
    case VK_OEM_5: c = ctrl ? 0x1C : 0; break;
    case VK_OEM_6: c = ctrl ? 0x1D : 0; break;
    default:
        // Ctrl+A gives 1 and Ctrl+C gives 3.
        if (ctrl && vk >= 'A' && vk <= 'Z') c = uint32_t(vk - 'A' + 1);
        break;
    }
    if (!c) return false;
    // Next in line, as Windows puts the character right behind its key.
    queueMessage(msg->hwnd, msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR, c, msg->lParam, true);
    return true;
}

namespace {
std::atomic<DispatchObserver> gDispatchObserver{nullptr};
}  // namespace

// Returns the observer it replaces, so a caller can put that one back. Null switches observing
// off.
DispatchObserver SetDispatchObserver(DispatchObserver observer) { return gDispatchObserver.exchange(observer); }

LRESULT DispatchMessageA(const MSG* msg) {
    if (!msg) return 0;
    if (DispatchObserver observer = gDispatchObserver.load()) observer(msg);
    // Looked up at dispatch time: if the window has gone since the message was taken, nothing is
    // called and the result is 0.
    WNDPROC proc = procOf(msg->hwnd);
    return proc ? proc(msg->hwnd, msg->message, msg->wParam, msg->lParam) : 0;
}

LRESULT DefWindowProcA(HWND window, uint32_t message, WPARAM wparam, LPARAM) {
    switch (message) {
    case WM_CLOSE: DestroyWindow(window); return 0;
    case WM_PAINT: ValidateRect(window); return 0;
    case WM_SYSCOMMAND:
        // The low four bits of the command are left out of the comparison, as Windows uses them
        // internally.
        switch (wparam & 0xFFF0) {
        // Goes through the window's own procedure rather than straight to DestroyWindow, so the
        // game can still refuse to close.
        case SC_CLOSE: SendMessageA(window, WM_CLOSE, 0, 0); break;
        case SC_MINIMIZE: ShowWindow(window, SW_MINIMIZE); break;
        case SC_MAXIMIZE: ShowWindow(window, SW_MAXIMIZE); break;
        case SC_RESTORE: ShowWindow(window, SW_RESTORE); break;
        default: break;
        }
        return 0;
    default: return 0;
    }
}

bool PostMessageA(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam) {
    if (window && !IsWindow(window)) return false;
    queueMessage(window, message, wparam, lparam);
    // queueMessage has woken the condition variable, but a pump waiting inside SDL needs an event
    // as well.
    wakePump();
    return true;
}

// Runs the procedure on the calling thread, whichever thread owns the window, and past the queue.
LRESULT SendMessageA(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam) {
    WNDPROC proc = procOf(window);
    return proc ? proc(window, message, wparam, lparam) : 0;
}

bool SendNotifyMessageA(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam) {
    WNDPROC proc;
    bool own;
    {
        std::lock_guard<std::recursive_mutex> lk(gWindowLock);
        Window* w = findWindow(window);
        if (!w) return false;
        proc = w->proc;
        own = w->owner == std::this_thread::get_id();
    }
    // For another thread's window the message is queued and the call returns without waiting; for
    // an own window the procedure has finished by the time it returns.
    if (!own) return PostMessageA(window, message, wparam, lparam);
    proc(window, message, wparam, lparam);
    return true;
}

void PostQuitMessage(int code) {
    // The flag is set along with the message so that code which does not read the queue can also
    // learn of the quit.
    gQuitPosted.store(true);
    queueMessage(0, WM_QUIT, WPARAM(code), 0);
    wakePump();
}

bool WINDOW_quitrequested() { return gQuitPosted.load() || INTERRUPT_requested(); }
void WINDOW_forgetquit() { gQuitPosted.store(false); }

bool WaitMessageTimeout(uint32_t ms) {
    {
        std::lock_guard<std::mutex> lk(gQueueLock);
        // Messages already translated or posted would not end a wait inside SDL, so they are
        // checked first.
        if (!gQueue.empty()) return true;
    }
    // With no event buffer, SDL leaves the event in its queue for the next pump. True therefore
    // means there is something to pump, not that a message is sure to follow. Times beyond an int
    // are cut to its maximum.
    if (videoUp()) return SDL_WaitEventTimeout(nullptr, int(std::min<uint32_t>(ms, INT32_MAX))) != 0;
    std::unique_lock<std::mutex> lk(gQueueLock);
    return gQueueWake.wait_for(lk, std::chrono::milliseconds(ms), [] { return !gQueue.empty(); });
}

// ---- Cursor, clipping, screen saver, gamma --------------------------------------------------

bool SetCursorPos(int x, int y) {
    if (!videoUp()) return false;
    {
        std::lock_guard<std::recursive_mutex> lk(gWindowLock);
        // In a full-screen picture the game's coordinates count from the window's origin, so the
        // cursor is moved relative to the window after scaling. Otherwise they are desktop
        // coordinates.
        if (const Window* w = fullScreenPictureWindow()) {
            const POINT p = windowFromPicture(w, x, y);
            SDL_WarpMouseInWindow(w->sdl, p.x, p.y);
            return true;
        }
    }
    return SDL_WarpMouseGlobal(x, y) == 0;
}

bool GetCursorPos(POINT* point) {
    if (!point || !videoUp()) return false;
    // Asks SDL anew instead of using the last pump's value, so game loops that never pump still
    // see the mouse move.
    readCursor();
    *point = cursorNow();
    return true;
}

int ShowCursor(bool show) {
    // The calls nest: after two hides it takes two shows to bring the cursor back.
    gCursorCounter += show ? 1 : -1;
    applyCursor();
    return gCursorCounter;
}

HCURSOR SetCursor(HCURSOR cursor) {
    static HCURSOR current = IDC_ARROW;
    HCURSOR previous = current;
    current = cursor;
    // Null hides the cursor, and any other handle shows it if the counter allows; the handle
    // itself selects no shape.
    if (videoUp()) SDL_ShowCursor(cursor && gCursorCounter >= 0 ? SDL_ENABLE : SDL_DISABLE);
    return previous;
}

bool ClipCursor(const RECT* rect) {
    // Without video nothing is confined, so a release succeeds and a request fails.
    if (!videoUp()) return rect == nullptr;
    std::lock_guard<std::recursive_mutex> lk(gWindowLock);
    if (!rect) {
        for (auto& w : gWindows) SDL_SetWindowGrab(w.sdl, SDL_FALSE);
        return true;
    }
    SDL_Window* focus = SDL_GetKeyboardFocus();
    for (auto& w : gWindows)
        if (w.sdl == focus || gWindows.size() == 1) {
            SDL_SetWindowGrab(w.sdl, SDL_TRUE);
            return true;
        }
    return false;
}

bool GetScreenSaveActive() { return gScreenSaveActive; }
void SetScreenSaveActive(bool on) {
    gScreenSaveActive = on;
    applyScreenSaver();
}
bool GetPowerOffActive() { return gPowerOffActive; }
void SetPowerOffActive(bool on) {
    gPowerOffActive = on;
    applyScreenSaver();
}

// The ramp is 768 values: 256 for red, then green, then blue.
bool SetDeviceGammaRamp(HWND window, const uint16_t* ramp) {
    SDL_Window* w = sdlOf(window);
    return w && ramp && SDL_SetWindowGammaRamp(w, ramp, ramp + 256, ramp + 512) == 0;
}

bool GetDeviceGammaRamp(HWND window, uint16_t* ramp) {
    SDL_Window* w = sdlOf(window);
    return w && ramp && SDL_GetWindowGammaRamp(w, ramp, ramp + 256, ramp + 512) == 0;
}
