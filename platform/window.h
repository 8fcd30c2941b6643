// Windows and their messages over SDL. A window is an SDL window named by its
// SDL window id (the same number the Direct3D layer takes as a device window);
// SDL's events become the Windows messages the game handles, with Windows'
// message numbers, virtual-key codes and key-message bits, and reach the
// window's procedure through a PeekMessage-shaped pump. Windows, the pump and
// the cursor calls belong to the game thread (SDL's video thread); posting a
// message is safe from any thread.
//
// Sizes are client sizes: the window manager draws any frame outside them.
#pragma once
#include <cstdint>

#include "platform/wintypes.h"

typedef uint32_t HWND;  // SDL window id; 0 = none
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef const void* HCURSOR;
typedef LRESULT (*WNDPROC)(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam);


struct MSG {
    HWND hwnd;
    uint32_t message;
    WPARAM wParam;
    LPARAM lParam;
    uint32_t time;  // milliseconds since the pump started
    POINT pt;       // cursor position (screen) when the message was made
};

struct WNDCLASSA {
    uint32_t style;  // CS_*
    WNDPROC lpfnWndProc;
    const char* lpszClassName;
};

// ---- Message numbers ------------------------------------------------------------
enum : uint32_t {
    WM_NULL = 0x0000,
    WM_CREATE = 0x0001,
    WM_DESTROY = 0x0002,
    WM_MOVE = 0x0003,
    WM_SIZE = 0x0005,
    WM_ACTIVATE = 0x0006,
    WM_PAINT = 0x000F,
    WM_CLOSE = 0x0010,
    WM_QUIT = 0x0012,
    WM_ERASEBKGND = 0x0014,
    WM_SETTINGCHANGE = 0x001A,
    WM_ACTIVATEAPP = 0x001C,
    WM_KEYDOWN = 0x0100,
    WM_KEYUP = 0x0101,
    WM_CHAR = 0x0102,
    WM_SYSKEYDOWN = 0x0104,
    WM_SYSKEYUP = 0x0105,
    WM_SYSCHAR = 0x0106,
    WM_SYSCOMMAND = 0x0112,
    WM_MOUSEMOVE = 0x0200,
    WM_LBUTTONDOWN = 0x0201,
    WM_LBUTTONUP = 0x0202,
    WM_LBUTTONDBLCLK = 0x0203,
    WM_RBUTTONDOWN = 0x0204,
    WM_RBUTTONUP = 0x0205,
    WM_RBUTTONDBLCLK = 0x0206,
    WM_MBUTTONDOWN = 0x0207,
    WM_MBUTTONUP = 0x0208,
    WM_MBUTTONDBLCLK = 0x0209,
    WM_MOUSEWHEEL = 0x020A,
    WM_POWERBROADCAST = 0x0218,
    WM_USER = 0x0400,
};

enum : uint32_t { WA_INACTIVE = 0, WA_ACTIVE = 1, WA_CLICKACTIVE = 2 };
enum : uint32_t { SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2 };
enum : uint32_t { SC_MINIMIZE = 0xF020, SC_MAXIMIZE = 0xF030, SC_CLOSE = 0xF060, SC_RESTORE = 0xF120 };
enum : uint32_t { MK_LBUTTON = 0x01, MK_RBUTTON = 0x02, MK_SHIFT = 0x04, MK_CONTROL = 0x08, MK_MBUTTON = 0x10 };
constexpr int WHEEL_DELTA = 120;

// Key-message lParam: repeat count in bits 0-15, scan code in 16-23, extended
// key in 24, Alt held in 29, key already down in 30, key going up in 31.
constexpr LPARAM KF_EXTENDED_BIT = LPARAM(1) << 24;
constexpr LPARAM KF_ALTDOWN_BIT = LPARAM(1) << 29;
constexpr LPARAM KF_REPEAT_BIT = LPARAM(1) << 30;
constexpr LPARAM KF_UP_BIT = LPARAM(1) << 31;

// ---- Virtual keys ------------------------------------------------------------------
enum : int {
    VK_LBUTTON = 0x01, VK_RBUTTON = 0x02, VK_MBUTTON = 0x04,
    VK_BACK = 0x08, VK_TAB = 0x09, VK_CLEAR = 0x0C, VK_RETURN = 0x0D,
    VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12, VK_PAUSE = 0x13, VK_CAPITAL = 0x14,
    VK_ESCAPE = 0x1B, VK_SPACE = 0x20,
    VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24,
    VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28,
    VK_SNAPSHOT = 0x2C, VK_INSERT = 0x2D, VK_DELETE = 0x2E,
    VK_LWIN = 0x5B, VK_RWIN = 0x5C, VK_APPS = 0x5D,
    VK_NUMPAD0 = 0x60, VK_NUMPAD1, VK_NUMPAD2, VK_NUMPAD3, VK_NUMPAD4,
    VK_NUMPAD5, VK_NUMPAD6, VK_NUMPAD7, VK_NUMPAD8, VK_NUMPAD9,
    VK_MULTIPLY = 0x6A, VK_ADD = 0x6B, VK_SEPARATOR = 0x6C, VK_SUBTRACT = 0x6D, VK_DECIMAL = 0x6E,
    VK_DIVIDE = 0x6F,
    VK_F1 = 0x70, VK_F2, VK_F3, VK_F4, VK_F5, VK_F6, VK_F7, VK_F8, VK_F9, VK_F10, VK_F11, VK_F12,
    VK_NUMLOCK = 0x90, VK_SCROLL = 0x91,
    VK_LSHIFT = 0xA0, VK_RSHIFT = 0xA1, VK_LCONTROL = 0xA2, VK_RCONTROL = 0xA3, VK_LMENU = 0xA4,
    VK_RMENU = 0xA5,
    VK_OEM_1 = 0xBA, VK_OEM_PLUS = 0xBB, VK_OEM_COMMA = 0xBC, VK_OEM_MINUS = 0xBD, VK_OEM_PERIOD = 0xBE,
    VK_OEM_2 = 0xBF, VK_OEM_3 = 0xC0, VK_OEM_4 = 0xDB, VK_OEM_5 = 0xDC, VK_OEM_6 = 0xDD, VK_OEM_7 = 0xDE,
    VK_OEM_102 = 0xE2,
};

// ---- Window styles and commands ----------------------------------------------------
enum : uint32_t {
    WS_OVERLAPPED = 0x00000000,
    WS_POPUP = 0x80000000,
    WS_VISIBLE = 0x10000000,
    WS_BORDER = 0x00800000,
    WS_DLGFRAME = 0x00400000,
    WS_CAPTION = 0x00C00000,
    WS_SYSMENU = 0x00080000,
    WS_THICKFRAME = 0x00040000,
    WS_MINIMIZEBOX = 0x00020000,
    WS_MAXIMIZEBOX = 0x00010000,
    WS_OVERLAPPEDWINDOW = 0x00CF0000,
    WS_POPUPWINDOW = 0x80880000,
};
// A top-most window is a full-screen window: made without decorations.
enum : uint32_t { WS_EX_TOPMOST = 0x00000008 };
// A class with its own or a class device context is drawn by OpenGL: its
// windows are made as OpenGL windows.
enum : uint32_t { CS_VREDRAW = 0x0001, CS_HREDRAW = 0x0002, CS_DBLCLKS = 0x0008, CS_OWNDC = 0x0020, CS_CLASSDC = 0x0040 };
constexpr int CW_USEDEFAULT = int(0x80000000);
enum : int { SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWMINIMIZED = 2, SW_MAXIMIZE = 3, SW_SHOW = 5, SW_MINIMIZE = 6, SW_RESTORE = 9 };
enum : uint32_t { PM_NOREMOVE = 0, PM_REMOVE = 1 };
enum : int { SM_CXSCREEN = 0, SM_CYSCREEN = 1 };
#define IDC_ARROW (reinterpret_cast<HCURSOR>(uintptr_t(32512)))

inline uint16_t LOWORD(uintptr_t v) { return uint16_t(v & 0xFFFF); }
inline uint16_t HIWORD(uintptr_t v) { return uint16_t((v >> 16) & 0xFFFF); }
inline LPARAM MAKELPARAM(uint32_t low, uint32_t high) { return LPARAM((low & 0xFFFF) | ((high & 0xFFFF) << 16)); }
inline WPARAM MAKEWPARAM(uint32_t low, uint32_t high) { return WPARAM((low & 0xFFFF) | ((high & 0xFFFF) << 16)); }

// ---- Classes and windows --------------------------------------------------------------
bool RegisterClassA(const WNDCLASSA* windowClass);  // false when the name is taken
bool UnregisterClassA(const char* className);       // false while a window of the class exists
// Sends WM_CREATE before returning; a procedure answering -1 refuses the window.
// x or y CW_USEDEFAULT leaves the place to the window manager. 0 on failure.
HWND CreateWindowExA(uint32_t exStyle, const char* className, const char* title, uint32_t style, int x, int y,
                     int width, int height);
// Sends WM_DESTROY, then destroys the window and drops its queued messages.
bool DestroyWindow(HWND window);
bool IsWindow(HWND window);
bool ShowWindow(HWND window, int command);
bool UpdateWindow(HWND window);  // sends WM_PAINT
bool ValidateRect(HWND window);  // the empty paint
bool SetWindowPos(HWND window, int x, int y, int width, int height);
bool GetClientRect(HWND window, RECT* rect);
bool ClientToScreen(HWND window, POINT* point);
// The size of the picture the graphics device stretches over the window:
// mouse positions in the window's messages are given in its pixels.
void SetWindowPictureSize(HWND window, int width, int height);
bool SetForegroundWindow(HWND window);
bool IsIconic(HWND window);  // minimised
// The calling thread's window that has the keyboard focus, 0 when none has.
HWND GetActiveWindow();
bool SetWindowTextA(HWND window, const char* title);
HWND SetFocus(HWND window);
// SM_CXSCREEN and SM_CYSCREEN: the desktop's size. These questions start the
// video when nothing has it up and leave it held for its next user
// (SDLSTART_videoforquery).
int GetSystemMetrics(int index);
// The desktop's bits per pixel as Windows counts them (32 for 8-bit RGB in
// four bytes); 0 when there is no display.
int GetDesktopBitsPerPixel();

// ---- Messages ---------------------------------------------------------------------------
// Takes SDL's pending events into the queue, then finds the first message for
// the window (0 = any) whose number lies in first..last (0, 0 = any).
bool PeekMessageA(MSG* msg, HWND window, uint32_t first, uint32_t last, uint32_t remove);
// A key-down message of a key that SDL gives no text for (Escape, Enter,
// Backspace, Tab, Ctrl with a letter) queues its WM_CHAR (WM_SYSCHAR) next.
bool TranslateMessage(const MSG* msg);
LRESULT DispatchMessageA(const MSG* msg);
// Sees every message DispatchMessageA hands on, before the window's
// procedure, whichever loop pumps it. Null removes it; returns the previous.
using DispatchObserver = void (*)(const MSG* msg);
DispatchObserver SetDispatchObserver(DispatchObserver observer);
LRESULT DefWindowProcA(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam);
bool PostMessageA(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam);
LRESULT SendMessageA(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam);
// Sends on the window's own thread, posts from any other.
bool SendNotifyMessageA(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam);
void PostQuitMessage(int code);
// True once the program was asked to end (a quit message posted, Ctrl+C or a
// termination request), for the rest of the run: whichever loop took the quit
// message out of the queue, every loop can still see the request.
bool WINDOW_quitrequested();
// Forgets the request (tests).
void WINDOW_forgetquit();
// Waits until a message may be queued or the time is up; true when one may be.
bool WaitMessageTimeout(uint32_t ms);

// ---- Message hooks -----------------------------------------------------------------------
// WH_GETMESSAGE hooks see each message PeekMessageA takes from the queue
// (PM_REMOVE), newest hook first, before the caller does; a hook may change
// the message through lParam (MSG*) and passes it on with CallNextHookEx.
// wParam is PM_REMOVE, code is 0 (HC_ACTION). Game thread only.
typedef uintptr_t HHOOK;
typedef LRESULT (*HOOKPROC)(int code, WPARAM wparam, LPARAM lparam);
enum : int { WH_GETMESSAGE = 3 };
enum : int { HC_ACTION = 0 };
// module is not used; threadId 0 or the calling thread's id (anything else
// is refused: this platform hooks the game thread only).
HHOOK SetWindowsHookExA(int hookId, HOOKPROC proc, void* module, uint32_t threadId);
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wparam, LPARAM lparam);
bool UnhookWindowsHookEx(HHOOK hook);
uint32_t GetCurrentThreadId();

// ---- Keyboard ----------------------------------------------------------------------------
// The key state as of the last key message taken from the queue: bit 15 while
// down, bit 0 while a lock key is toggled on.
int16_t GetKeyState(int virtualKey);
// The keys held as the key events the window took from SDL left them, by SDL
// scan code (1 while down): SDL's own table for keys typed on the window, and
// key events put on SDL's queue by other means count the same, from the
// moment the window takes them.
void WINDOW_sdlkeystate(uint8_t* out, int count);
// Switches the toggle of VK_CAPITAL, VK_NUMLOCK or VK_SCROLL (there is no
// synthetic key press here; the toggle is SDL's and the key state's).
bool SetLockKeyToggle(int virtualKey, bool on);
// SDL scan code to Windows key: virtual key, classic scan code and extended
// flag. numLock chooses the keypad's digit or navigation keys. False for keys
// Windows has no code for.
struct WINKEY {
    int virtualKey;
    uint8_t scan;
    bool extended;
};
bool WINDOW_keyfromsdl(int sdlScancode, int sdlKeycode, bool numLock, WINKEY* key);
// Drops the window's composition in progress, if any, ending it with
// WM_IME_ENDCOMPOSITION; the system's input method starts afresh (platform/imm.h).
void WINDOW_cancelcomposition(HWND window);

// ---- Cursor, clipping, screen saver, gamma --------------------------------------------
bool SetCursorPos(int x, int y);  // screen coordinates
bool GetCursorPos(POINT* point);
int ShowCursor(bool show);        // display counter; the cursor shows while it is >= 0
HCURSOR SetCursor(HCURSOR cursor);  // null hides the shape
bool ClipCursor(const RECT* rect);  // keeps the cursor in the focus window; null frees it
// Screen saver and monitor power-off. SDL has one switch for both: the
// display may sleep only while both are on. Applied while video is up.
bool GetScreenSaveActive();
void SetScreenSaveActive(bool on);
bool GetPowerOffActive();
void SetPowerOffActive(bool on);
// 3 x 256 entries: red, green, blue.
bool SetDeviceGammaRamp(HWND window, const uint16_t* ramp);
bool GetDeviceGammaRamp(HWND window, uint16_t* ramp);
