// The Platform System, thin for now: threads and the 120 Hz timer, the
// graphics start and the built-in keyboard hook. Files, asynchronous loads and
// input join as they are built.
#include "Source/Core/PlatformSystem.h"

#include "Source/Core/GameMain.h"
#include "Source/Core/PathSystem.h"
#include "Source/World/World.h"
#include "nixa/system.h"
#include "nixa/timer.h"

void PlatformSystem::Init() {
    THREAD_init();
    TIMER_init(120);
    int code = StartGraphics();
    if (InitErrorCode != 0) return;
    InitErrorCode = code;
    if (code != 0) return;
    if (!InstallKeyboardHook()) {
        SetInitError(7);
        return;
    }
    SetInitError(GetModuleFolderError());
}

void PlatformSystem::DeInit() {
    RemoveKeyboardHook();
    ShutdownGraphics();
}

// The keyboard hook is built in on this platform and never installed.
bool InstallKeyboardHook() { return true; }
bool RemoveKeyboardHook() { return true; }
