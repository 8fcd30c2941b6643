// Stub until the script engine exists: start, stop and registry clearing
// only record the state they leave.
#include "gui/GScriptStub.h"
#include "gui/GScriptStubTestSeam.h"

namespace {
bool gRunning = false;
bool gRegistryCleared = false;
}  // namespace

int GUI_InitScript() {
    gRunning = true;
    gRegistryCleared = false;
    return 0;
}

int GUI_ShutdownScript() {
    gRunning = false;
    return 0;
}

int GUI_ClearScriptRegistry() {
    gRegistryCleared = true;
    return 0;
}

int GUI_IsScriptRunning() { return gRunning ? 1 : 0; }
int GUI_IsScriptRegistryCleared() { return gRegistryCleared ? 1 : 0; }
