// Tests stand in for the keyboard-hook library and for the world services the
// Platform System calls.
#pragma once
#include <chrono>
#include <cstdint>

// The keyboard-hook library. It is built in: the hook procedure passes every
// key on, and no key is ever caught. Its hook is only set on Windows 2000,
// which this platform never reports.
struct KeyboardHookLibrary {
    intptr_t (*LowLevelKeyboardProc)(int code, uintptr_t wparam, intptr_t lparam);
    void (*SetHookHandle)(void* hook);
    // caught: non-zero when a key was caught and blocked since the last call.
    void (*GetValues)(int* caught, int* unused, int* virtualKey, int* message);
};
// Loads the library: null when it is missing. Tests install their own loader
// (a null loader restores the built-in one); returns the previous loader.
using KeyboardHookLoader = const KeyboardHookLibrary* (*)();
KeyboardHookLoader SetKeyboardHookLoader(KeyboardHookLoader loader);

// The world services the Platform System calls, replaceable in tests.
struct PlatformNeighbours {
    int (*StartGraphics)();
    void (*ShutdownGraphics)();
    bool (*GraphicsDeviceExists)();
    bool (*IsFullscreen)();
    void (*HandleAppDeactivation)();
    // The window's activation state (4 or 5: the focus is away); may be null.
    int (*GetActivationState)();
};
extern PlatformNeighbours gPlatformNeighbours;

// The next ServiceWindowMessages pumps even within the frame already pumped.
void ForgetWindowPump();
// Within one frame the pump runs again after this long (16 ms); returns the old value.
std::chrono::milliseconds SetWindowPumpInterval(std::chrono::milliseconds interval);
