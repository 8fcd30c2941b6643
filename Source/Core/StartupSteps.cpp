#include "Source/Core/StartupSteps.h"

#include <cstdio>

#include "Source/Core/SystemManager.h"
#include "nixa/print.h"
#include "platform/mmsystem.h"
#include "platform/window.h"

namespace {
int gSteps = 0;
uint32_t gFirstStepMs = 0;
bool gRefused = false;  // a step was refused: the start-up is over
StartupStepObserver gObserver = nullptr;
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
    if (gRefused) return false;
    char name[96];
    if (slot >= 0) std::snprintf(name, sizeof name, "%s of slot %d (%s)", what ? what : "", slot, SystemManager::SlotName(slot));
    else std::snprintf(name, sizeof name, "%s", what ? what : "");
    const uint32_t now = timeGetTime();
    if (gSteps++ == 0) gFirstStepMs = now;
    PRINT_printf(kStartupPrintChannel, "start-up step %d: %s (%u ms)\n", gSteps, name, now - gFirstStepMs);
    if (gObserver) gObserver(gSteps, name);
    if (!StartupQuitRequested()) return true;
    gRefused = true;
    PRINT_printf(kStartupPrintChannel, "start-up step %d: not run, the game was asked to quit\n", gSteps);
    return false;
}

StartupStepObserver SetStartupStepObserver(StartupStepObserver observer) {
    StartupStepObserver old = gObserver;
    gObserver = observer;
    return old;
}

void ResetStartupSteps() {
    gSteps = 0;
    gRefused = false;
    gFirstStepMs = 0;
}
