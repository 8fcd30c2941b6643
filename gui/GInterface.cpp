// The modal run of GUI and the screen root class GInterface.
#include "gui/GInterface.h"

#include <cstring>

#include "gui/GClassRegistry.h"
#include "gui/GDisplayDriver.h"
#include "gui/GManager.h"
#include "gui/GPropertyStore.h"
#include "gui/GToolkit.h"

// ---------------------------------------------------------------- modal run

int GUI::BeginModal() {
    GManager* manager = GUI_GetManager();
    if (!manager || (mState & GUISTATE_MODAL)) return 0;
    for (const GUI* w = this; w; w = w->mParent)
        if (!w->IsBegun()) return 0;
    mExitCode = 0;
    mState |= GUISTATE_MODAL;
    // Input queued before the run (the key that opened it) is not for it.
    manager->FlushMessageRange(GEVENT_SYSBUTTONDOWN, GEVENT_MOUSEUP);
    GUI_DropFocusAndCapture();
    // Focused when enabled and inside the current modal widget, if any.
    SetFocus();
    if (manager->PushModal(this) != 0) {
        mState &= ~GUISTATE_MODAL;
        return 0;
    }
    return 1;
}

void GUI::EndModal() {
    mState &= ~GUISTATE_MODAL;
    if (GManager* manager = GUI_GetManager()) manager->RemoveModal(this);
}

int GUI::RunModal(void (*startCallback)(GUI* widget)) {
    if (!BeginModal()) return GUI_ERR_MODAL;
    mStyle |= GS_MODAL;
    const uint32_t id = mId;
    if (startCallback) startCallback(this);
    while (mExitCode == 0) {
        GManager* manager = GUI_GetManager();
        int failed = manager ? 0 : 1;
        if (manager) {
            manager->Dispatch();
            // Destroyed by one of its own handlers: nothing of it is left to end.
            if (id != 0 && GUI_GetWidget(id) != this) return GUI_ERR_MODAL;
            // Ended by what was just delivered: input not read yet is for
            // whatever runs next, not for this widget's leftovers.
            if (mExitCode == 0 && GUI_PollInputDevices(this) != 0) failed = 1;
            if (GUI_Render(GetRoot()) != 0) failed = 1;
        }
        if (failed) SendEvent(GEVENT_EXIT, 7, mId);
        if (id != 0 && GUI_GetWidget(id) != this) return GUI_ERR_MODAL;
    }
    EndModal();
    return mExitCode;
}

void GUI::Exit(int code, uint32_t targetId) {
    SendEvent(GEVENT_EXIT, GParam(uint32_t(code)), targetId ? targetId : mId);
}

// ---------------------------------------------------------------- GInterface

GInterface::GInterface(void*) : GUI(nullptr) {
    mStyle &= ~(GS_DISABLE | GS_HIDE);
    mStyle |= GS_MODAL;
}

int GInterface::BeginModal() {
    if (!GUI::BeginModal()) return 0;
    FocusFirstTabStop();
    return 1;
}

int GInterface::OnKeyDown(uint32_t key, uint32_t flags) {
    if (!GUI_GetFocusWidget()) {
        switch (key) {
            case 15:   // tab
            case 205:  // right
            case 208:  // down
                FocusFirstTabStop();
                return 1;
            case 200:  // up
            case 203:  // left
                FocusLastTabStop();
                return 1;
            default: break;
        }
    }
    return GUI::OnKeyDown(key, flags);
}

int GInterface::OnButtonDown(uint32_t button, uint32_t flags) {
    if (!GUI_GetFocusWidget()) {
        if (button == 1) {
            FocusFirstTabStop();
            return 1;
        }
        if (button == 2) {
            FocusLastTabStop();
            return 1;
        }
    }
    return GUI::OnButtonDown(button, flags);
}

GUI* GUI_CreateInterface(const char* name, const char* className) {
    if (!GUI_GetDisplayDriver()) return nullptr;
    if (!name || !*name || !className || !*className) return nullptr;
    GPropertyStore store{GUIStr("System\\GInterface.gui")};
    GUI* widget = GUI_CreateClass(className, nullptr);
    if (!widget) return nullptr;
    widget->mName = name;
    GUIStr section;
    section.FormatA("%s.%s", name, className);
    store.SelectSection(section.GetNarrow());
    widget->ReadProperties(&store);
    widget->LoadChildren(1);
    widget->Begin();
    return widget;
}
