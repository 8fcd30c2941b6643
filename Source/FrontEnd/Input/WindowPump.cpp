#include "Source/FrontEnd/Input/WindowPump.h"

#include "Source/Core/SystemManager.h"
#include "Source/FrontEnd/FrontEnd.h"
#include "gui/GUI.h"
#include "platform/window.h"

namespace {

struct ModalIds {
    uint32_t ids[64];
    int count = 0;
};

int NoteModal(GUI* widget, GParam a, GParam) {
    auto* modal = reinterpret_cast<ModalIds*>(a);
    if (modal->count < 64) modal->ids[modal->count++] = widget->mId;
    return 1;
}

// Every running screen and box ends with quit. Ending a widget ends what
// runs inside it with another code, so the outermost goes first and each
// one inside it is then told to quit itself.
void EndEveryModalWithQuit() {
    ModalIds modal;
    GUI_ForEachModal(&NoteModal, reinterpret_cast<GParam>(&modal), 0);
    for (int i = modal.count - 1; i >= 0; --i)
        if (GUI* widget = GUI_GetWidget(modal.ids[i])) widget->Exit(kFlowQuit);
}

}  // namespace

bool FrontEndQuitRequested() { return WINDOW_quitrequested(); }
void ClearFrontEndQuitRequest() { WINDOW_forgetquit(); }

void PumpWindowForScreens(int32_t) {
    MSG msg;
    while (PeekMessageA(&msg, 0, 0, 0, PM_REMOVE)) {
        // The close box asks the window to close; the window answers with a
        // quit request, which stays noted whichever loop takes the message.
        if (msg.message == WM_QUIT) continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    if (!FrontEndQuitRequested()) return;
    if (FrontEnd* fe = GetSubsystem<FrontEnd>(SLOT_FRONTEND)) fe->ClearScreenStack();
    EndEveryModalWithQuit();
}
