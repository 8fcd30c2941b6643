#include "Source/Core/StartupSteps.h"

#include <cstdio>

#include "Source/Core/SystemManager.h"
#include "nixa/print.h"
#include "platform/mmsystem.h"
#include "platform/window.h"

namespace {
int gStartupStepCount = 0;
uint32_t gStartupFirstStepMs = 0;
bool gStartupRefused = false;  // a step was refused: the start-up is over
StartupStepObserver gStartupObserver = nullptr;
}  // namespace

bool StartupQuitRequested() {
    // Nothing else reads the window during the start-up: its close box would
    // wait in the queue until the first screen. The window answers the close
    // request with the quit request; every other message stays for later.
    MSG msg;
    while (PeekMessageA(&msg, 0, WM_CLOSE, WM_CLOSE, PM_REMOVE)) DispatchMessageA(&msg);
    return WINDOW_quitrequested();
}

bool BeginStartupStep(const char* what, int slot) {
    if (gStartupRefused) return false;
    char name[96];
    if (slot >= 0) std::snprintf(name, sizeof name, "%s of slot %d (%s)", what ? what : "", slot, SystemManager::SlotName(slot));
    else std::snprintf(name, sizeof name, "%s", what ? what : "");
    const uint32_t now = timeGetTime();
    if (gStartupStepCount++ == 0) gStartupFirstStepMs = now;
    PRINT_printf(kStartupPrintChannel, "start-up step %d: %s (%u ms)\n", gStartupStepCount, name, now - gStartupFirstStepMs);
    if (gStartupObserver) gStartupObserver(gStartupStepCount, name);
    if (!StartupQuitRequested()) return true;
    gStartupRefused = true;
    PRINT_printf(kStartupPrintChannel, "start-up step %d: not run, the game was asked to quit\n", gStartupStepCount);
    return false;
}

StartupStepObserver SetStartupStepObserver(StartupStepObserver observer) {
    StartupStepObserver old = gStartupObserver;
    gStartupObserver = observer;
    return old;
}

void ResetStartupSteps() {
    gStartupStepCount = 0;
    gStartupRefused = false;
    gStartupFirstStepMs = 0;
}
