#include "Source/FrontEnd/Input/WindowPump.h"

#include "Source/Core/SystemManager.h"
#include "Source/FrontEnd/FrontEnd.h"
#include "gui/GUI.h"
#include "platform/window.h"

namespace {

bool gQuitRequested = false;

int EndWithQuit(GUI* widget, GParam, GParam) {
    widget->Exit(kFlowQuit);
    return 1;
}

}  // namespace

bool FrontEndQuitRequested() { return gQuitRequested; }
void ClearFrontEndQuitRequest() { gQuitRequested = false; }

void PumpWindowForScreens(int32_t) {
    MSG msg;
    while (PeekMessageA(&msg, 0, 0, 0, PM_REMOVE)) {
        // The close box asks the window to close; the window answers with a
        // quit request.
        if (msg.message == WM_QUIT) {
            gQuitRequested = true;
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    if (!gQuitRequested) return;
    if (FrontEnd* fe = GetSubsystem<FrontEnd>(SLOT_FRONTEND)) fe->ClearScreenStack();
    GUI_ForEachModal(&EndWithQuit, 0, 0);
}
