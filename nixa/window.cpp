/*
 * Runs one main window, adopted or created here, and turns its messages into a mouse state and
 * queues that other code reads. libraryWindowProc hands a message to callmessagehandler, which
 * offers it to the key filter, then to a table of handlers; what stays unhandled goes to
 * DefWindowProcA. The default handlers call the same public functions as outside code, such as
 * putkey and updatemouse. Handlers run with the window mutex held and take the key mutex inside
 * it, so code holding the key mutex must not ask for the window mutex. installdefaulthandlers must
 * run before the rings accept or deliver anything.
 */
#include "nixa/window.h"
#include "nixa/window_testseam.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "nixa/input.h"
#include "nixa/print.h"
#include "nixa/system.h"

namespace {

struct HandlerPair {
    uint32_t message;
    MSGHANDLER handler;
};

struct KeyEntry {
    uint16_t code;
    uint16_t scan;
};

// Window mutex: guards the handler table and the mouse state.
MUTEX gWindowMutex;
bool gWindowMutexReady = false;
// The first gHandlerCount entries are sorted by message, with one entry per message and no null
// handler; the binary searches depend on this order.
HandlerPair gHandlers[MSGHANDLER_MAX];
int gHandlerCount = 0;
// While false, callmessagehandler declines at once and the library window falls back to
// DefWindowProcA, even for WM_NIXA_DESTROYWINDOW.
bool gDispatch = true;
// Also the gate for the rings: until it is set, the key and event functions return without
// touching the key mutex.
bool gDefaultsInstalled = false;

// A null window means there is no main window. The created field is 1 for a window made by
// openmainwindow and 0 for an adopted one, which decides who destroys it.
MAINWINDOW gRecord;
// Turned on by setmainwindow and openmainwindow and left on by closemainwindow, so it does not
// tell whether a window is open now.
bool gWindowInit = false;
// Follows WM_ACTIVATEAPP; while it is false, hookKey lets key messages pass.
bool gAppActive = false;

// Key ring, under its own mutex so any thread may read it.
MUTEX gKeyMutex;
// gRead is the oldest entry and gWrite the next free slot. Equal indexes mean empty, so one slot
// stays unused and a full ring holds gRingSize - 1 keys.
KeyEntry gRing[KEYRING_SIZE];
// Zero until installdefaulthandlers sets it. The index arithmetic divides by it, so the ring must
// not be used earlier.
int gRingSize = 0;
int gRead = 0, gWrite = 0;

// The press and release rings, under the key ring's mutex.
template <typename T>
struct EventRing {
    T entries[EVENTRING_SIZE];
    // Equal indexes mean empty, so at most EVENTRING_SIZE - 1 events are held.
    int read = 0, write = 0;
    void put(const T& e) {
        entries[write] = e;
        write = (write + 1) % EVENTRING_SIZE;
        if (write == read) read = (read + 1) % EVENTRING_SIZE;  // the oldest is lost
    }
    // A null e discards the oldest event; on an empty ring e is left untouched.
    bool get(T* e) {
        if (read == write) return false;
        if (e) *e = entries[read];
        read = (read + 1) % EVENTRING_SIZE;
        return true;
    }
    void clear() { read = write = 0; }
};
EventRing<KEYEVENT> gKeyEvents;
EventRing<BUTTONEVENT> gButtonEvents;

int gMouseX = 0, gMouseY = 0, gMouseButtons = 0;
// Four zeros mean no limits. Otherwise the edges are inclusive client coordinates.
int gLimitLeft = 0, gLimitTop = 0, gLimitRight = 0, gLimitBottom = 0;

// Makes SYS_setscreensaver record the settings on its first call alone; a later call would
// otherwise save the values set by the earlier one.
bool gSaverSaved = false;
bool gSavedSaver = true, gSavedPowerOff = true;

KEYFILTER gKeyFilter = nullptr;
int gAltCombinations = 0;
bool gHooksInstalled = false;

bool gClassRegistered = false;
char gClassName[260];

void ensureWindowMutex() {
    if (gWindowMutexReady) return;
    MUTEX_init(&gWindowMutex);
    gWindowMutexReady = true;
}

// The test of record->window keeps a null window from passing as the main one when none is open.
bool isMain(const MAINWINDOW* record, HWND window) { return record && record->window && window == record->window; }

void callBlockingHook(int on) { SYS_callblockinghook(on); }

// ---- Keyboard hooks ----------------------------------------------------------------------
// There is no system-wide hook here: the hooks see the key messages on their
// way to the handlers.
void installHooks() { gHooksInstalled = true; }
void removeHooks() { gHooksInstalled = false; }

// True when the hooks swallow the key message.
bool hookKey(uint32_t message, WPARAM wparam) {
    if (!gHooksInstalled || !gKeyFilter || !gAppActive) return false;
    bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
    bool up = message == WM_KEYUP || message == WM_SYSKEYUP;
    if (!down && !up) return false;
    int vk = int(wparam);
    // GetKeyState sets the top bit while the key is down, so the value is negative.
    bool alt = GetKeyState(VK_MENU) < 0;
    bool ctrl = GetKeyState(VK_CONTROL) < 0;
    // The order of the tests decides overlaps: Ctrl+Alt+Esc reaches the filter as (56, 1) when Alt
    // combinations are on and as (29, 1) when they are off. The keys of the last group pass their
    // virtual key code with modifier 0.
    int modifier = -1, key = 0;
    if (alt && gAltCombinations && vk == VK_TAB) modifier = 56, key = 15;
    else if (alt && gAltCombinations && vk == VK_ESCAPE) modifier = 56, key = 1;
    else if (alt && gAltCombinations && ctrl && vk == VK_SPACE) modifier = 56, key = 57;
    else if (ctrl && vk == VK_ESCAPE) modifier = 29, key = 1;
    else if (vk == VK_SNAPSHOT || vk == VK_LWIN || vk == VK_RWIN || vk == VK_APPS) modifier = 0, key = vk;
    // Zero is a valid modifier here, so only a negative one means that no combination matched.
    if (modifier < 0) return false;
    return gKeyFilter(modifier, key) != 0;
}

// ---- Mouse -------------------------------------------------------------------------------
bool limitsSet() { return gLimitLeft || gLimitTop || gLimitRight || gLimitBottom; }

// The caller holds the window mutex. With limits 0 to 639, x = -5 becomes 0 and x = 700 becomes
// 639; if right is less than left, right wins because it is applied last.
void clampPoint(int* x, int* y) {
    if (!limitsSet()) return;
    *x = std::min(std::max(*x, gLimitLeft), gLimitRight);
    *y = std::min(std::max(*y, gLimitTop), gLimitBottom);
}

void moveSystemCursor(int x, int y) {
    if (!gRecord.window) return;
    POINT p{x, y};
    if (ClientToScreen(gRecord.window, &p)) SetCursorPos(p.x, p.y);
}

// ---- Default handlers --------------------------------------------------------------------
int translateVirtualKey(WPARAM vk) {
    // The keypad digits share the code of the navigation key on the same cap, so keypad 9 gives
    // 0x4900 with Num Lock on or off.
    switch (vk) {
    case VK_PRIOR: case VK_NUMPAD9: return 0x4900;
    case VK_NEXT: case VK_NUMPAD3: return 0x5100;
    case VK_END: case VK_NUMPAD1: return 0x4F00;
    case VK_HOME: case VK_NUMPAD7: return 0x4700;
    case VK_LEFT: case VK_NUMPAD4: return 0x4B00;
    case VK_UP: case VK_NUMPAD8: return 0x4800;
    case VK_RIGHT: case VK_NUMPAD6: return 0x4D00;
    case VK_DOWN: case VK_NUMPAD2: return 0x5000;
    case VK_INSERT: case VK_NUMPAD0: return 0x5200;
    case VK_DELETE: return 0x5300;
    case VK_NUMPAD5: case VK_CLEAR: return 0x4C00;  // keypad 5 with Num Lock on or off
    case VK_F11: return 0x8700;
    case VK_F12: return 0x8800;
    default:
        // F1 to F10 have consecutive codes, so F10 gives 0x3B00 + 9 * 0x100 = 0x4400. F11 and F12
        // do not continue that series and need their own cases.
        if (vk >= WPARAM(VK_F1) && vk <= WPARAM(VK_F10)) return int(0x3B00 + (vk - VK_F1) * 0x100);
        // Zero tells onKeyDown that the key has no code of its own.
        return 0;
    }
}

int putRepeated(int code, LPARAM lparam) {
    // The low word of lparam is the repeat count. Capping it at the ring size loses nothing, since
    // further copies would just overwrite earlier ones; a count of 0 stores no key.
    int repeat = std::min<int>(LOWORD(uintptr_t(lparam)), gRingSize);
    int scan = int((lparam >> 16) & 0x7F);
    for (int i = 0; i < repeat; ++i) putkey(code, scan);
    // Callers return this value as their own, so the message counts as handled even when no key
    // was stored.
    return 1;
}

int onCreate(MAINWINDOW* record, HWND, uint32_t, WPARAM, LPARAM, LRESULT*) {
    // WM_CREATE arrives while CreateWindowExA is still running and gRecord.window is null, so
    // isMain would fail here; openmainwindow fills in fullscreen beforehand for this test.
    if (record && record->fullscreen) installHooks();
    return 0;
}

int onActivateApp(MAINWINDOW*, HWND, uint32_t, WPARAM wparam, LPARAM, LRESULT*) {
    gAppActive = wparam != 0;
    return 0;
}

int onActivate(MAINWINDOW* record, HWND window, uint32_t message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
    if (!isMain(record, window)) return 0;
    // The low word is zero on deactivation and the high word is nonzero for a minimised window. A
    // wparam of 1 takes this branch, while 0x10001, active but minimised, is treated like a
    // deactivation.
    if (LOWORD(wparam) != 0 && wparam < 0x10000) {
        *result = DefWindowProcA(window, message, wparam, lparam);
        if (gKeyFilter) installHooks();
    } else {
        if (gKeyFilter) {
            removeHooks();
            ShowCursor(true);
        }
        *result = DefWindowProcA(window, message, wparam, lparam);
    }
    return 1;
}

int onMoveSize(MAINWINDOW* record, HWND window, uint32_t, WPARAM, LPARAM, LRESULT*) {
    if (isMain(record, window) && !record->fullscreen) {
        // Converting client point (0, 0) gives the screen position of the client area, without
        // borders and caption.
        POINT p{0, 0};
        if (ClientToScreen(window, &p)) {
            record->clientx = p.x;
            record->clienty = p.y;
        }
    }
    return 0;
}

int onClose(MAINWINDOW* record, HWND window, uint32_t, WPARAM, LPARAM, LRESULT* result) {
    if (!isMain(record, window)) return 0;
    // Ends the message loop but leaves the window standing. Returning 1 keeps the default
    // procedure from destroying it, so closemainwindow still finds it.
    PostQuitMessage(0);
    *result = 0;
    return 1;
}

int onDestroy(MAINWINDOW*, HWND, uint32_t, WPARAM, LPARAM, LRESULT*) {
    removeHooks();
    return 0;
}

int onPaint(MAINWINDOW* record, HWND window, uint32_t, WPARAM, LPARAM, LRESULT* result) {
    if (!isMain(record, window)) return 0;
    if (record->fullscreen) SetForegroundWindow(window);
    callBlockingHook(1);
    // Nothing is drawn, but the update region must be emptied or WM_PAINT would keep coming.
    ValidateRect(window);
    callBlockingHook(0);
    *result = 1;
    return 1;
}

int onEraseBackground(MAINWINDOW* record, HWND window, uint32_t, WPARAM, LPARAM, LRESULT* result) {
    // In full screen the answer 1 claims the background is erased, so the system does not paint
    // over the picture; a windowed one gets the default erase.
    if (!isMain(record, window) || !record->fullscreen) return 0;
    *result = 1;
    return 1;
}

int onSettingChange(MAINWINDOW* record, HWND window, uint32_t, WPARAM, LPARAM, LRESULT*) {
    // The changed setting may have turned the screen saver back on, so it is switched off again.
    if (isMain(record, window) && record->fullscreen) SYS_setscreensaver(0);
    return 0;
}

int onSysCommand(MAINWINDOW* record, HWND, uint32_t, WPARAM wparam, LPARAM, LRESULT* result) {
    if (!record || !record->fullscreen) return 0;
    // These four go on to the default procedure. In full screen other commands, such as starting
    // the screen saver or opening the menu by key, are swallowed.
    if (wparam == SC_MINIMIZE || wparam == SC_MAXIMIZE || wparam == SC_CLOSE || wparam == SC_RESTORE) return 0;
    *result = 0;
    return 1;
}

int onDestroyRequest(MAINWINDOW* record, HWND window, uint32_t, WPARAM, LPARAM, LRESULT* result) {
    if (!isMain(record, window)) return 0;
    // The library's window lives on the game thread here: destroyed at once.
    if (record->created) DestroyWindow(window);
    *result = 0;
    return 1;
}

int onChar(MAINWINDOW* record, HWND window, uint32_t, WPARAM wparam, LPARAM lparam, LRESULT* result) {
    if (!isMain(record, window)) return 0;
    *result = 0;
    return putRepeated(int(wparam & 0xFFFF), lparam);
}

// The DirectInput scan code of a key message.
int directInputScanCode(LPARAM lparam) {
    const int scan = int((lparam >> 16) & 0x7F);
    bool extended = (lparam & KF_EXTENDED_BIT) != 0;
    // The one key pair the two numberings disagree on: key messages give Num
    // Lock extended and Pause plain, DirectInput the other way round.
    if (scan == 0x45) extended = !extended;
    // Right Ctrl, scan 0x1D with the extended bit, becomes 0x9D and left Ctrl stays 0x1D. After
    // the swap above, Num Lock gives 0x45 and Pause 0xC5.
    return extended ? scan | 0x80 : scan;
}

int onKeyDown(MAINWINDOW* record, HWND window, uint32_t, WPARAM wparam, LPARAM lparam, LRESULT* result) {
    if (!isMain(record, window)) return 0;
    // Auto-repeat is kept out of the press and release events, so a held key gives one press
    // there, while the key ring below does receive the repeats.
    if (!(lparam & KF_REPEAT_BIT)) putkeyevent(directInputScanCode(lparam), true);
    int code = translateVirtualKey(wparam);
    if (!code) return 0;  // the default procedure runs and a WM_CHAR follows
    *result = 0;
    return putRepeated(code, lparam);
}

int onKeyUp(MAINWINDOW* record, HWND window, uint32_t, WPARAM, LPARAM lparam, LRESULT*) {
    if (isMain(record, window)) putkeyevent(directInputScanCode(lparam), false);
    // Returning 0 lets the default procedure see the release too, which it needs for system keys.
    return 0;
}

int onMouse(MAINWINDOW* record, HWND window, uint32_t message, WPARAM wparam, LPARAM lparam, LRESULT*) {
    if (!isMain(record, window)) return 0;
    // Coordinates are signed: a captured mouse reports points left of or above the client area.
    int x = int16_t(LOWORD(uintptr_t(lparam)));
    int y = int16_t(HIWORD(uintptr_t(lparam)));
    // Left and right keep their bits 1 and 2, and the middle button is moved to 4, so left and
    // middle together give 5. This runs before the event is queued because it applies the cursor
    // limits.
    updatemouse(x, y, int(wparam & 3) + ((wparam & MK_MBUTTON) ? 4 : 0));
    // Stays -1 for WM_MOUSEMOVE, which updates the state but queues no button event.
    int button = -1;
    bool down = true;
    switch (message) {
    case WM_LBUTTONUP: down = false; [[fallthrough]];
    // The window class asks for double clicks, so the second press of a quick pair arrives as a
    // DBLCLK message in place of a DOWN. It has to count as a press or its release would have no
    // partner.
    case WM_LBUTTONDOWN: case WM_LBUTTONDBLCLK: button = 0; break;
    case WM_RBUTTONUP: down = false; [[fallthrough]];
    case WM_RBUTTONDOWN: case WM_RBUTTONDBLCLK: button = 1; break;
    case WM_MBUTTONUP: down = false; [[fallthrough]];
    case WM_MBUTTONDOWN: case WM_MBUTTONDBLCLK: button = 2; break;
    default: break;
    }
    if (button >= 0) {
        getmousestate(nullptr, &x, &y);  // where the limits put it
        putbuttonevent(button, down, x, y);
    }
    return 0;
}

int onPowerBroadcast(MAINWINDOW*, HWND, uint32_t, WPARAM, LPARAM, LRESULT* result) {
    *result = 0x424D5144;  // refuses a suspension request
    return 1;
}

// The library window's procedure.
LRESULT libraryWindowProc(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam) {
    LRESULT result = 0;
    if (callmessagehandler(window, message, wparam, lparam, &result)) return result;
    return DefWindowProcA(window, message, wparam, lparam);
}

void moduleName(char* out, size_t size) {
    // readlink does not terminate the string, so one byte is kept back for the zero written at the
    // end; a longer path is cut.
    ssize_t n = readlink("/proc/self/exe", out, size - 1);
    if (n <= 0) {
        strncpy(out, "NIXA application", size - 1);
        n = ssize_t(strlen(out));
    }
    out[n] = 0;
}

}  // namespace

// ---- Main window -------------------------------------------------------------------------------

void setmainwindow(HWND window, HWND focuswindow, int fullscreen) {
    ensureWindowMutex();
    PRINT_printf(PRINTCH_SYSTEM, "setmainwindow\n");
    installdefaulthandlers();
    // Must come before the record is overwritten, since gRecord holds the handle by which a window
    // created earlier is destroyed.
    closemainwindow();
    gWindowInit = true;
    gRecord.window = window;
    gRecord.focuswindow = focuswindow;
    gRecord.fullscreen = fullscreen;
    gRecord.created = 0;
    RECT client{0, 0, 0, 0};
    if (GetClientRect(window, &client)) {
        gRecord.width = client.right;
        gRecord.height = client.bottom;
    }
    POINT p{0, 0};
    if (ClientToScreen(window, &p)) {
        gRecord.clientx = p.x;
        gRecord.clienty = p.y;
    }
}

HWND getmainwindow() { return gRecord.window; }
HWND getfocuswindow() { return gRecord.focuswindow; }
bool iswindowinit() { return gWindowInit; }
// Gives the live record, not a copy, so changes made through the pointer take effect here.
MAINWINDOW* getmainwindowrecord() { return &gRecord; }

bool openmainwindow(int width, int height, int fullscreen) {
    ensureWindowMutex();
    installdefaulthandlers();
    closemainwindow();
    if (!gClassRegistered) {
        moduleName(gClassName, sizeof gClassName);
        WNDCLASSA cls{CS_OWNDC | CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, libraryWindowProc, gClassName};
        if (!RegisterClassA(&cls)) return false;
        gClassRegistered = true;
    }
    gWindowInit = true;
    // The record is cleared and fullscreen set before CreateWindowExA, because WM_CREATE is
    // handled during that call and reads it.
    gRecord = MAINWINDOW{};
    gRecord.fullscreen = fullscreen;
    gRecord.created = 1;
    int screenW = GetSystemMetrics(SM_CXSCREEN), screenH = GetSystemMetrics(SM_CYSCREEN);
    HWND window;
    if (fullscreen) {
        window = CreateWindowExA(WS_EX_TOPMOST, gClassName, gClassName, WS_POPUP | WS_VISIBLE, 0, 0, screenW, screenH);
        width = screenW;
        height = screenH;
    } else {
        // Centred; on screens more than twice as wide as high, centred on the left half.
        int area = screenW > 2 * screenH ? screenW / 2 : screenW;
        // For 640 x 480 on a 1920 x 1080 screen this gives (640, 300). On 3840 x 1080 the area is
        // 1920 wide and the result is the same. The lower bound 0 keeps the top left corner on
        // screen when the window is larger than the screen.
        int x = std::max(0, (area - width) / 2), y = std::max(0, (screenH - height) / 2);
        window = CreateWindowExA(0, gClassName, gClassName, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_VISIBLE, x, y,
                                 width, height);
    }
    if (!window) {
        gRecord.created = 0;
        return false;
    }
    if (fullscreen) SetCursor(nullptr);
    // Only from here on does isMain accept the window. Move and size messages sent during creation
    // were ignored, so the client position is fetched below.
    gRecord.window = window;
    gRecord.focuswindow = window;
    gRecord.width = width;
    gRecord.height = height;
    POINT p{0, 0};
    if (ClientToScreen(window, &p)) {
        gRecord.clientx = p.x;
        gRecord.clienty = p.y;
    }
    for (int key = 0; key < 3; ++key) SYS_setlockkey(key, 0);
    SYS_setscreensaver(0);
    return true;
}

void closemainwindow() {
    HWND window = gRecord.window;
    if (!window) return;
    if (gRecord.created) {
        SYS_restorescreensaver();
        // Reaches onDestroyRequest, which needs gRecord.window and created still in place; that is
        // why the record is cleared afterwards.
        SendMessageA(window, WM_NIXA_DESTROYWINDOW, 0, 0);
        if (IsWindow(window)) DestroyWindow(window);  // with dispatch switched off
    }
    // An adopted window belongs to its maker, which destroys it.
    gRecord.window = 0;
    gRecord.focuswindow = 0;
    gRecord.created = 0;
    // Unregistering fails while a window of the class still exists. The flag then stays set and
    // openmainwindow uses the registered class again.
    if (gClassRegistered && UnregisterClassA(gClassName)) gClassRegistered = false;
}

// ---- Handler table ---------------------------------------------------------------------------------

int setmessagehandler(uint32_t message, MSGHANDLER handler) {
    ensureWindowMutex();
    MUTEX_lock(&gWindowMutex);
    HandlerPair* end = gHandlers + gHandlerCount;
    // Finds the first entry not below message, which is both the place of an existing entry and
    // the insertion point. With messages 1, 5 and 16 in the table, 3 lands on the entry for 5.
    HandlerPair* at = std::lower_bound(gHandlers, end, message,
                                       [](const HandlerPair& p, uint32_t m) { return p.message < m; });
    bool present = at != end && at->message == message;
    // An existing entry is replaced, or removed when handler is null; a null handler for an absent
    // message changes nothing.
    if (present && handler) {
        at->handler = handler;
    } else if (present) {
        std::move(at + 1, end, at);
        --gHandlerCount;
    } else if (handler && gHandlerCount < MSGHANDLER_MAX) {
        // Shifts the tail up by one, last entry first so that none is overwritten. The count test
        // above guarantees room for the slot at end.
        std::move_backward(at, end, end + 1);
        *at = HandlerPair{message, handler};
        ++gHandlerCount;
    }
    MUTEX_unlock(&gWindowMutex);
    return 1;
}

MSGHANDLER getmessagehandler(uint32_t message) {
    ensureWindowMutex();
    MUTEX_lock(&gWindowMutex);
    HandlerPair* end = gHandlers + gHandlerCount;
    HandlerPair* at = std::lower_bound(gHandlers, end, message,
                                       [](const HandlerPair& p, uint32_t m) { return p.message < m; });
    MSGHANDLER h = (at != end && at->message == message) ? at->handler : nullptr;
    MUTEX_unlock(&gWindowMutex);
    return h;
}

bool callmessagehandler(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
    if (!gDispatch) return false;
    ensureWindowMutex();
    LRESULT local = 0;
    if (!result) result = &local;
    // Held while the handler runs. Handlers and getmessagehandler lock the same mutex again, and
    // destroying a window sends nested messages, so the mutex must let its owner lock it
    // repeatedly. Other threads wait until the handler returns.
    MUTEX_lock(&gWindowMutex);
    bool handled;
    if (hookKey(message, wparam)) {
        *result = 0;
        handled = true;
    } else {
        MSGHANDLER h = getmessagehandler(message);
        // Just the value 1 counts as handled; with another one the caller goes on to the default
        // procedure.
        handled = h && h(&gRecord, window, message, wparam, lparam, result) == 1;
    }
    MUTEX_unlock(&gWindowMutex);
    return handled;
}

void enablemessagehandlers() { gDispatch = true; }
void disablemessagehandlers() { gDispatch = false; }

void installdefaulthandlers() {
    if (gDefaultsInstalled) return;
    gDefaultsInstalled = true;
    // The key mutex and ring are set up once, even if the handlers are installed again after
    // WINDOW_takehandlersfortest cleared the flag.
    if (!gKeyMutex.impl) {
        MUTEX_init(&gKeyMutex);
        gRingSize = KEYRING_SIZE;
        gRead = gWrite = 0;
    }
    static const HandlerPair defaults[] = {
        {WM_CREATE, onCreate},
        {WM_ACTIVATEAPP, onActivateApp},
        {WM_ACTIVATE, onActivate},
        {WM_MOVE, onMoveSize},
        {WM_SIZE, onMoveSize},
        {WM_CLOSE, onClose},
        {WM_DESTROY, onDestroy},
        {WM_PAINT, onPaint},
        {WM_ERASEBKGND, onEraseBackground},
        {WM_SETTINGCHANGE, onSettingChange},
        {WM_SYSCOMMAND, onSysCommand},
        {WM_NIXA_DESTROYWINDOW, onDestroyRequest},
        {WM_CHAR, onChar},
        {WM_KEYDOWN, onKeyDown},
        {WM_SYSKEYDOWN, onKeyDown},
        {WM_KEYUP, onKeyUp},
        {WM_SYSKEYUP, onKeyUp},
        {WM_LBUTTONDOWN, onMouse},
        {WM_RBUTTONDOWN, onMouse},
        {WM_MBUTTONDOWN, onMouse},
        {WM_LBUTTONDBLCLK, onMouse},
        {WM_RBUTTONDBLCLK, onMouse},
        {WM_MBUTTONDBLCLK, onMouse},
        {WM_LBUTTONUP, onMouse},
        {WM_RBUTTONUP, onMouse},
        {WM_MBUTTONUP, onMouse},
        {WM_MOUSEMOVE, onMouse},
        {WM_POWERBROADCAST, onPowerBroadcast},
    };
    // setmessagehandler sorts the entries in, so the list above may stand in any order. It also
    // replaces handlers set earlier for these messages, so a program's own belong after this call.
    for (const HandlerPair& p : defaults) setmessagehandler(p.message, p.handler);
}

// Setting a filter does not install the hooks. That happens when a full-screen window is created
// or when the main window is next activated.
void setkeyfilter(int altcombinations, KEYFILTER filter) {
    gAltCombinations = altcombinations;
    gKeyFilter = filter;
}

void clearkeyfilter() {
    gKeyFilter = nullptr;
    gAltCombinations = 0;
}

// ---- Key ring -------------------------------------------------------------------------------------------

void putkey(int code, int scan) {
    if (!gDefaultsInstalled) return;  // no ring yet
    MUTEX_lock(&gKeyMutex);
    gRing[gWrite] = KeyEntry{uint16_t(code), uint16_t(scan)};
    gWrite = (gWrite + 1) % gRingSize;
    if (gWrite == gRead) gRead = (gRead + 1) % gRingSize;  // the oldest key is lost
    MUTEX_unlock(&gKeyMutex);
}

namespace {
// The next entry's code, dropping entries that yield none; take removes it.
int nextKey(bool take) {
    if (!gDefaultsInstalled) return 0;
    MUTEX_lock(&gKeyMutex);
    int result = 0;
    while (gRead != gWrite) {
        KeyEntry e = gRing[gRead];
        // An entry stored with code 0 gets its character from the scan code.
        int code = e.code ? e.code : (KEYBOARD_tochar(e.scan) & 0xFFFF);
        if (code && !take) {
            // The code fills the low 16 bits and the scan code the bits above: Page Up with scan
            // 0x49 gives 0x494900. Peeking leaves before the read index moves.
            result = code | (e.scan << 16);
            break;
        }
        // Reached when taking a key and also when peeking at an entry without a character, so a
        // peek does remove such dead entries.
        gRead = (gRead + 1) % gRingSize;
        if (code) {
            result = code | (e.scan << 16);
            break;
        }
    }
    MUTEX_unlock(&gKeyMutex);
    return result;
}
}  // namespace

int getkey() { return nextKey(true); }
int peekkey() { return nextKey(false); }

void putkeyevent(int scancode, bool down) {
    // The range fits the one-byte field of KEYEVENT; 0 would be no key.
    if (!gDefaultsInstalled || scancode <= 0 || scancode > 255) return;
    MUTEX_lock(&gKeyMutex);
    gKeyEvents.put(KEYEVENT{uint8_t(scancode), uint8_t(down ? 1 : 0)});
    MUTEX_unlock(&gKeyMutex);
}

bool getkeyevent(KEYEVENT* event) {
    if (!gDefaultsInstalled) return false;
    MUTEX_lock(&gKeyMutex);
    const bool got = gKeyEvents.get(event);
    MUTEX_unlock(&gKeyMutex);
    return got;
}

void putbuttonevent(int button, bool down, int x, int y) {
    if (!gDefaultsInstalled || button < 0 || button > 2) return;
    // Clamps before narrowing, so -40000 becomes -32768 and does not wrap round to 25536.
    auto coordinate = [](int v) { return int16_t(std::min(std::max(v, -32768), 32767)); };
    MUTEX_lock(&gKeyMutex);
    gButtonEvents.put(BUTTONEVENT{uint8_t(button), uint8_t(down ? 1 : 0), coordinate(x), coordinate(y)});
    MUTEX_unlock(&gKeyMutex);
}

bool getbuttonevent(BUTTONEVENT* event) {
    if (!gDefaultsInstalled) return false;
    MUTEX_lock(&gKeyMutex);
    const bool got = gButtonEvents.get(event);
    MUTEX_unlock(&gKeyMutex);
    return got;
}

// Empties the press and release rings but leaves the key ring and the mouse state as they are.
void flushinputevents() {
    if (!gDefaultsInstalled) return;
    MUTEX_lock(&gKeyMutex);
    gKeyEvents.clear();
    gButtonEvents.clear();
    MUTEX_unlock(&gKeyMutex);
}

// ---- Mouse ------------------------------------------------------------------------------------------------

void setcursorlimits(int left, int top, int right, int bottom) {
    ensureWindowMutex();
    MUTEX_lock(&gWindowMutex);
    gLimitLeft = left;
    gLimitTop = top;
    gLimitRight = right;
    gLimitBottom = bottom;
    MUTEX_unlock(&gWindowMutex);
    // Applies the new limits to the present position, so a cursor outside them is pulled in at
    // once and not at the next mouse message.
    updatemouse(gMouseX, gMouseY, gMouseButtons);
}

void resetcursorlimits() {
    ensureWindowMutex();
    MUTEX_lock(&gWindowMutex);
    gLimitLeft = gLimitTop = gLimitRight = gLimitBottom = 0;
    MUTEX_unlock(&gWindowMutex);
}

void updatemouse(int x, int y, int buttons) {
    ensureWindowMutex();
    MUTEX_lock(&gWindowMutex);
    int cx = x, cy = y;
    clampPoint(&cx, &cy);
    gMouseButtons = buttons;
    // The system cursor is moved back just when the limits changed the point. The mouse message
    // this causes lies within the limits, so it does not trigger another move.
    if (cx != x || cy != y) moveSystemCursor(cx, cy);
    gMouseX = cx;
    gMouseY = cy;
    MUTEX_unlock(&gWindowMutex);
}

void setmouseposition(int x, int y) {
    ensureWindowMutex();
    bool mainThread = THREAD_iscurrent(nullptr);
    // On other threads the blocking hook goes on before the mutex is taken and off after its
    // release, so the wait for the mutex lies inside it.
    if (!mainThread) callBlockingHook(1);
    MUTEX_lock(&gWindowMutex);
    clampPoint(&x, &y);
    gMouseX = x;
    gMouseY = y;
    moveSystemCursor(x, y);
    MUTEX_unlock(&gWindowMutex);
    if (!mainThread) callBlockingHook(0);
}

void getmousestate(int* buttons, int* x, int* y) {
    ensureWindowMutex();
    MUTEX_lock(&gWindowMutex);
    if (buttons) *buttons = gMouseButtons;
    if (x) *x = gMouseX;
    if (y) *y = gMouseY;
    MUTEX_unlock(&gWindowMutex);
}

void movecursor(MAINWINDOW* record, int x, int y) {
    POINT p{x, y};
    // Without a record, or when the conversion fails, x and y are taken as screen coordinates.
    // Unlike setmouseposition, this applies no limits and does not store the position.
    if (!record || !ClientToScreen(record->window, &p)) p = POINT{x, y};
    SetCursorPos(p.x, p.y);
    SetCursor(nullptr);
}

// lparam comes before wparam here, the reverse of the system calls below. A nonzero send uses
// SendNotifyMessageA, which does not wait for a window of another thread; otherwise the message is
// queued.
bool postmainwindowmessage(uint32_t message, LPARAM lparam, WPARAM wparam, int send) {
    HWND window = gRecord.window;
    if (!window) return false;
    return send ? SendNotifyMessageA(window, message, wparam, lparam) : PostMessageA(window, message, wparam, lparam);
}

// ---- Screen saver and lock keys ------------------------------------------------------------------------------

void SYS_setscreensaver(int on) {
    if (!gSaverSaved) {
        gSavedSaver = GetScreenSaveActive();
        gSavedPowerOff = GetPowerOffActive();
        gSaverSaved = true;
    }
    if (GetScreenSaveActive() != (on != 0)) SetScreenSaveActive(on != 0);
    if (GetPowerOffActive() != (on != 0)) SetPowerOffActive(on != 0);
}

void SYS_restorescreensaver() {
    // Without a saved state there is nothing to put back. The saved pair is kept, so a repeated
    // call restores the same settings.
    if (!gSaverSaved) return;
    SetScreenSaveActive(gSavedSaver);
    SetPowerOffActive(gSavedPowerOff);
}

int SYS_setlockkey(int key, int on) {
    static const int keys[3] = {VK_CAPITAL, VK_NUMLOCK, VK_SCROLL};
    if (key < 0 || key > 2) return 0;
    // The low bit of GetKeyState is the toggle state, as opposed to the top bit, which tells
    // whether the key is down.
    int state = GetKeyState(keys[key]) & 1;
    // The result is 1 just when the lock was asked for and already on; after a switch it is 0.
    if (state == (on ? 1 : 0)) return state;
    SetLockKeyToggle(keys[key], on != 0);
    return 0;
}

void WINDOW_forgetscreensaverfortest() {
    gSaverSaved = false;
    gSavedSaver = gSavedPowerOff = true;
}

struct WINDOWHANDLERS {
    HandlerPair handlers[MSGHANDLER_MAX];
    int count;
    bool defaultsInstalled;
};

WINDOWHANDLERS* WINDOW_takehandlersfortest() {
    ensureWindowMutex();
    auto* saved = new WINDOWHANDLERS;
    MUTEX_lock(&gWindowMutex);
    memcpy(saved->handlers, gHandlers, sizeof gHandlers);
    saved->count = gHandlerCount;
    saved->defaultsInstalled = gDefaultsInstalled;
    // An empty table with the flag cleared makes the next installdefaulthandlers fill it afresh.
    // Until then the rings neither take nor give entries.
    gHandlerCount = 0;
    gDefaultsInstalled = false;
    MUTEX_unlock(&gWindowMutex);
    return saved;
}

// Handlers set since the matching take are overwritten. The snapshot is freed here, so saved must
// not be used again; null is ignored.
void WINDOW_puthandlersbackfortest(WINDOWHANDLERS* saved) {
    if (!saved) return;
    ensureWindowMutex();
    MUTEX_lock(&gWindowMutex);
    memcpy(gHandlers, saved->handlers, sizeof gHandlers);
    gHandlerCount = saved->count;
    gDefaultsInstalled = saved->defaultsInstalled;
    MUTEX_unlock(&gWindowMutex);
    delete saved;
}
