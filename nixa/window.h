// The game window as the platform library sees it: the adopted main window,
// a sorted table of message handlers that the window procedure offers every
// message to, the key ring filled from key messages, the mouse state clamped
// to cursor limits, and the screen saver switched off while the game runs.
#pragma once
#include <cstdint>

#include "platform/window.h"

// The main window's record, given to every handler.
struct MAINWINDOW {
    int32_t width, height;     // client size
    HWND window;               // the main window
    HWND focuswindow;          // the input devices' cooperative-level window
    int32_t fullscreen;
    int32_t clientx, clienty;  // the client area's position on the screen
    int32_t created;           // the library made the window itself
};

// Returns 1 when it handled the message; *result is then the answer to the
// sender. Any other return lets the default window procedure run.
using MSGHANDLER = int (*)(MAINWINDOW* record, HWND window, uint32_t message, WPARAM wparam, LPARAM lparam,
                           LRESULT* result);
// The key filter of the keyboard hooks: (modifier scan code, key); non-zero swallows the key.
using KEYFILTER = int (*)(int modifier, int key);

constexpr int MSGHANDLER_MAX = 128;
constexpr int KEYRING_SIZE = 32;
// Asks the library to destroy its own window.
constexpr uint32_t WM_NIXA_DESTROYWINDOW = 0x466;

void setmainwindow(HWND window, HWND focuswindow, int fullscreen);
HWND getmainwindow();
HWND getfocuswindow();
bool iswindowinit();
MAINWINDOW* getmainwindowrecord();

// A library-made window on the calling thread (SDL's windows live on the
// thread that pumps them). Nothing in the game opens one.
bool openmainwindow(int width, int height, int fullscreen);
void closemainwindow();

int setmessagehandler(uint32_t message, MSGHANDLER handler);
MSGHANDLER getmessagehandler(uint32_t message);
bool callmessagehandler(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam, LRESULT* result);
void enablemessagehandlers();
void disablemessagehandlers();
void installdefaulthandlers();

// The keyboard hooks pass system keys to the filter while the application is
// active. altcombinations switches the Alt+Tab, Alt+Escape and Ctrl+Alt+Space
// combinations on. Nothing in the game installs a filter.
void setkeyfilter(int altcombinations, KEYFILTER filter);
void clearkeyfilter();

// Key ring: entries of (code, scan index). getkey and peekkey give the code in
// the low 16 bits (an entry without a code gets the keyboard module's
// character for its scan index) and the scan index above; 0 when empty.
void putkey(int code, int scan);
int getkey();
int peekkey();

// Presses and releases of keys and mouse buttons in the order the main
// window's messages brought them (the window's own auto-repeats left out), so
// that a reader looking only now and then misses no tap. Oldest first; the
// oldest is lost when a ring is full.
struct KEYEVENT {
    uint8_t scancode;  // DirectInput scan code
    uint8_t down;
};
struct BUTTONEVENT {
    uint8_t button;  // 0 left, 1 right, 2 middle
    uint8_t down;
    int16_t x, y;    // client coordinates, as the cursor limits clamp them
};
constexpr int EVENTRING_SIZE = 64;
void putkeyevent(int scancode, bool down);
bool getkeyevent(KEYEVENT* event);
void putbuttonevent(int button, bool down, int x, int y);
bool getbuttonevent(BUTTONEVENT* event);
void flushinputevents();

// Mouse in client coordinates; buttons 1 left, 2 right, 4 middle. While all
// four limits are 0 the position is not clamped.
void setcursorlimits(int left, int top, int right, int bottom);
void resetcursorlimits();
void updatemouse(int x, int y, int buttons);
void setmouseposition(int x, int y);
void getmousestate(int* buttons, int* x, int* y);
void movecursor(MAINWINDOW* record, int x, int y);

bool postmainwindowmessage(uint32_t message, LPARAM lparam, WPARAM wparam, int send);

void SYS_setscreensaver(int on);
void SYS_restorescreensaver();
// key 0 Caps Lock, 1 Num Lock, 2 Scroll Lock.
int SYS_setlockkey(int key, int on);
