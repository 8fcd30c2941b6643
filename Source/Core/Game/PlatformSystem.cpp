#include "Source/Core/Game/PlatformSystem.h"
#include "Source/Core/Game/PlatformSystemTestSeam.h"

#include <x86intrin.h>

#include <chrono>

#include "Source/Core/SystemManager.h"
#include "Source/Core/Memory.h"
#include "Source/Core/Options.h"
#include "Source/Core/PathSystem.h"
#include "Source/World/Render/Graphics.h"
#include "Source/World/Render/RenderCaps.h"
#include "cmn/zolt/RenderContext.h"
#include "nixa/asyncfile.h"
#include "nixa/filesys.h"
#include "nixa/font.h"
#include "nixa/input.h"
#include "nixa/memory.h"
#include "nixa/system.h"
#include "nixa/timer.h"
#include "platform/window.h"

bool TaskSwitchPending = false;

PlatformNeighbours gPlatformNeighbours = {StartGraphics, ShutdownGraphics, GraphicsDeviceExists,
                                          RenderCapabilities::IsFullscreen, HandleAppDeactivation,
                                          GetActivationState};

namespace {

// ---- The built-in hook library ---------------------------------------------------------------
void* gBuiltinHookHandle = nullptr;

intptr_t builtinHookProc(int, uintptr_t, intptr_t) { return 0; }
void builtinSetHookHandle(void* hook) { gBuiltinHookHandle = hook; }
void builtinGetValues(int* caught, int* unused, int* virtualKey, int* message) {
    if (caught) *caught = 0;
    if (unused) *unused = 0;
    if (virtualKey) *virtualKey = 0;
    if (message) *message = 0;
}

const KeyboardHookLibrary kBuiltinHookLibrary = {builtinHookProc, builtinSetHookHandle, builtinGetValues};
const KeyboardHookLibrary* loadBuiltinHookLibrary() { return &kBuiltinHookLibrary; }

KeyboardHookLoader gHookLoader = loadBuiltinHookLibrary;
const KeyboardHookLibrary* gHookLibrary = nullptr;  // loaded
void* gHook = nullptr;                               // the low-level hook, when set
// Kept, never shown.
int gLoadError = 0;
int gUnhookError = 0;

// There is no system-wide keyboard hook on this platform: the handle stands
// for the procedure being installed, and unhooking always succeeds.
void* setLowLevelKeyboardHook(intptr_t (*procedure)(int, uintptr_t, intptr_t)) {
    return reinterpret_cast<void*>(procedure);
}
bool unhookKeyboardHook(void*) { return true; }

constexpr int kErrorModNotFound = 126;
constexpr int kErrorProcNotFound = 127;

bool isTaskSwitchKey(int message, int virtualKey) {
    return (message == int(WM_SYSKEYDOWN) && virtualKey == VK_TAB) ||
           (message == int(WM_KEYDOWN) && virtualKey == VK_ESCAPE) || virtualKey == VK_LWIN || virtualKey == VK_RWIN;
}

bool isDeactivation(const MSG& m) {
    return (m.message == WM_ACTIVATEAPP && m.wParam == 0) ||
           (m.message == WM_ACTIVATE && LOWORD(m.wParam) == WA_INACTIVE);
}

bool isActivation(const MSG& m) {
    return (m.message == WM_ACTIVATEAPP && m.wParam != 0) || (m.message == WM_ACTIVATE && LOWORD(m.wParam) != 0);
}

// The frame whose messages were pumped: many draw helpers ask the service
// in one frame, and one pump per frame is enough. INT_MIN: none yet. Loops
// that present no frames (loading) still pump after the interval.
int gPumpedFrame = INT32_MIN;
std::chrono::steady_clock::time_point gPumpedAt;
std::chrono::milliseconds gPumpInterval{16};

bool pumpDue() {
    const int frame = ZOLT::GetFrameCount();
    const auto now = std::chrono::steady_clock::now();
    if (frame == gPumpedFrame && now - gPumpedAt < gPumpInterval) return false;
    gPumpedFrame = frame;
    gPumpedAt = now;
    return true;
}

bool focusAway() {
    const int state = gPlatformNeighbours.GetActivationState ? gPlatformNeighbours.GetActivationState() : 0;
    return state == 4 || state == 5;
}

// The give-way loop sleeps this long at most between looks at the queue.
constexpr uint32_t kGiveWayWaitMs = 50;

}  // namespace

void PlatformSystem::Init() {
    THREAD_init();
    TIMER_init(120);
    FILESYS_setallocator(MEM_alloc, MEM_free);
    FILESYS_init(0, 1000, 0);
    ASYNCFILE_init(16, CLASS_LEVEL);
    int code = gPlatformNeighbours.StartGraphics();
    if (InitErrorCode != 0) return;
    InitErrorCode = code;
    if (code != 0) return;
    if (!InstallKeyboardHook()) {
        SetInitError(7);
        return;
    }
    // A server run without graphics reads no keyboard, mouse or controllers.
    if (gPlatformNeighbours.GraphicsDeviceExists()) {
        KEYBOARD_init();
        MOUSE_init();
        INPUT_init();
    }
    InitBigArchiveLock();
    SetInitError(GetModuleFolderError());
}

void PlatformSystem::DeInit() {
    RemoveKeyboardHook();
    ShutdownBigArchives();
    FONT_releasedefault();
    gPlatformNeighbours.ShutdownGraphics();
}

KeyboardHookLoader SetKeyboardHookLoader(KeyboardHookLoader loader) {
    KeyboardHookLoader old = gHookLoader;
    gHookLoader = loader ? loader : loadBuiltinHookLibrary;
    return old;
}

bool InstallKeyboardHook() {
    if (OptionSet(OPT_nowin2khook)) return true;
    const KeyboardHookLibrary* library = gHookLoader();
    if (!library) {
        gLoadError = kErrorModNotFound;
        return false;
    }
    if (!library->LowLevelKeyboardProc || !library->SetHookHandle || !library->GetValues) {
        gLoadError = kErrorProcNotFound;
        return false;
    }
    gHookLibrary = library;
    // Only Windows 2000 ever gets the hook; everywhere else the library must merely be there.
    if (!IsWindows2000) return true;
    gHook = setLowLevelKeyboardHook(library->LowLevelKeyboardProc);
    library->SetHookHandle(gHook);
    gLoadError = 0;
    return gHook != nullptr;
}

bool RemoveKeyboardHook() {
    bool ok = true;
    if (gHook) {
        ok = unhookKeyboardHook(gHook);
        if (!ok) gUnhookError = 1;
        gHook = nullptr;
    }
    gHookLibrary = nullptr;
    return ok;
}

bool IsTaskSwitchKeyCaught() {
    if (!gHookLibrary || !gHook) return false;
    int caught = 0, unused = 0, virtualKey = 0, message = 0;
    gHookLibrary->GetValues(&caught, &unused, &virtualKey, &message);
    return caught && isTaskSwitchKey(message, virtualKey);
}

bool ServiceWindowMessages() {
    if (!gPlatformNeighbours.IsFullscreen()) return false;
    if (TaskSwitchPending) return true;
    // Losing the focus is this platform's task switch (the hook never
    // catches a key here); focus that came back within the same pump is no
    // switch. The frame's own pump may have taken the news already: the
    // window's activation state keeps it.
    bool focusLost = focusAway();
    MSG m;
    if (pumpDue()) {
        while (PeekMessageA(&m, 0, 0, 0, PM_REMOVE)) {
            if (isDeactivation(m)) focusLost = true;
            else if (isActivation(m)) focusLost = false;
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
    }
    if (!IsTaskSwitchKeyCaught() && !focusLost) return false;
    // A game asked to quit does not wait for the focus: it is closing.
    if (WINDOW_quitrequested()) return true;

    TaskSwitchPending = true;
    gPlatformNeighbours.HandleAppDeactivation();
    // Give way until the game is active again, sleeping while nothing happens.
    for (;;) {
        gPlatformNeighbours.HandleAppDeactivation();
        // The close box, Ctrl+C or a termination request while given way:
        // the game goes on to its shutdown.
        if (WINDOW_quitrequested()) return true;
        if (!PeekMessageA(&m, 0, 0, 0, PM_REMOVE)) {
            WaitMessageTimeout(kGiveWayWaitMs);
            continue;
        }
        TranslateMessage(&m);
        DispatchMessageA(&m);
        if (m.message == WM_DESTROY || m.message == WM_QUIT || isActivation(m)) return true;
    }
}

void ClearTaskSwitchFlag() {
    if (gPlatformNeighbours.IsFullscreen() && gHookLibrary) {
        int caught = 0, unused = 0, virtualKey = 0, message = 0;
        gHookLibrary->GetValues(&caught, &unused, &virtualKey, &message);  // reading clears it
    }
    TaskSwitchPending = false;
    gPumpedFrame = INT32_MIN;
}

void ForgetWindowPump() { gPumpedFrame = INT32_MIN; }
std::chrono::milliseconds SetWindowPumpInterval(std::chrono::milliseconds interval) {
    const auto old = gPumpInterval;
    gPumpInterval = interval;
    return old;
}

uint32_t ElapsedTscUnits() {
    static uint32_t last = 0, total = 0;
    uint32_t now = uint32_t(__rdtsc() >> 15) & 0x1FFFF;
    total += now - last;
    if (now <= last) total += 0x1FFFF;
    last = now;
    return total / 9;
}
