// GDialog and GMsgBox: the modal run's opening and closing, the ways a
// dialog is accepted or cancelled, and its time-out.
#include "gui/widgets/GDialog.h"

#include <cstdint>
#include <cstring>

#include "gui/GClassRegistry.h"
#include "gui/GInputDevice.h"
#include "gui/GPropertyStore.h"
#include "gui/GToolkit.h"

// Runs a dialog from BeginModal to EndModal. BeginModal notes who held the focus and sends
// DEVENT_INITDIALOG, which enables, shows and focuses the dialog; EndModal undoes this and gives
// the focus back. In between, child buttons, keys and pad buttons are turned into WEVENT_ACCEPT or
// WEVENT_CANCEL, while OnIdle watches the time-out. OnAccept and OnCancel end the run through Exit
// with their own codes. GMsgBox adds a title and a text child to this.
const GFlagEntry gDialogStyleFlags[] = {
    {"DS_KEYOK", 0, DS_KEYOK},
    {"DS_KEYCANCEL", 0, DS_KEYCANCEL},
    {"DS_NOAUTOCENTER", 0, DS_NOAUTOCENTER},
    {"DS_CANCELONNCHIT", 0, DS_CANCELONNCHIT},
    {nullptr, 0, 0},
};

namespace {

// Pad buttons that accept and cancel.
constexpr uint32_t kDialogPadAccept = 7;
constexpr uint32_t kPadCancel = 8;

// Tells a new press from a held one, so a Return or Escape kept down does not go on to answer a
// dialog that opens meanwhile.
bool DialogFirstPress(uint32_t flags) { return (flags & GINPUT_REPEATMASK) == 0; }

}  // namespace

// A dialog starts hidden and disabled and stays so until OnInitDialog. BeginModal relies on this
// when it reads the focus holder.
GDialog::GDialog(GUI* parent) : GWidget(parent) { mStyle |= GS_DISABLE | GS_HIDE | GS_ABSOLUTE | GS_MODAL; }

GDialog::~GDialog() = default;

int GDialog::ReadProperties(GPropertyStore* store) {
    if (store) {
        // The default must match the one in WriteProperties, or a dialog with the default style
        // could change between saving and loading.
        store->ReadFlags("GDialog.mDialogStyle", mDialogStyle, gDialogStyleFlags, DS_KEYOK | DS_KEYCANCEL);
        store->ReadFloat("GDialog.mTimeOut", mTimeOut, 0.0f);
    }
    return GWidget::ReadProperties(store);
}

int GDialog::WriteProperties(GPropertyStore* store) {
    if (store) {
        store->WriteFlags("GDialog.mDialogStyle", mDialogStyle, gDialogStyleFlags, DS_KEYOK | DS_KEYCANCEL);
        store->WriteFloat("GDialog.mTimeOut", mTimeOut, 2, 0.0f);
    }
    return GWidget::WriteProperties(store);
}

// ---------------------------------------------------------------- modal run

int GDialog::BeginModal() {
    // The dialog is still disabled here, so this only names the holder.
    GUI* previous = SetFocus();
    // Kept as an id, not a pointer, because that widget may be destroyed while the dialog is open.
    mPrevFocusId = previous ? previous->mId : 0;
    if (!GWidget::BeginModal()) return 0;
    SendEvent(DEVENT_INITDIALOG, 0, 0);
    // Reset after the dialog is set up, so neither the set-up nor an earlier run counts towards
    // the time-out.
    mElapsed = 0.0f;
    return 1;
}

void GDialog::EndModal() {
    SendEvent(DEVENT_DEINITDIALOG, 0, 0);
    GWidget::EndModal();
    // Comes last, when the dialog is hidden and its modal run is over. If the earlier holder no
    // longer exists, the focus is not handed back.
    if (GUI* previous = GUI_GetWidget(mPrevFocusId)) previous->SetFocus();
    mPrevFocusId = 0;
}

void GDialog::OnInitDialog() {
    // Enabling has to come before SetFocus below, since a disabled dialog does not take the focus.
    Enable(1);
    Show(1);
    BringToTop();
    if (!(mDialogStyle & DS_NOAUTOCENTER)) Layout(LAYOUT_VCENTER | LAYOUT_HCENTER);
    SetFocus();
}

void GDialog::OnDeinitDialog() {
    Enable(0);
    Show(0);
}

GResult GDialog::HandleEvent(int event, GParam a, GParam b) {
    if (event == DEVENT_INITDIALOG)
        OnInitDialog();
    else if (event == DEVENT_DEINITDIALOG)
        OnDeinitDialog();
    return GWidget::HandleEvent(event, a, b);
}

void GDialog::OnIdle(uint32_t elapsedTicks) {
    // At least a tick a pass, so a dialog always times out in the end.
    const int32_t ticks = elapsedTicks < 1 ? 1 : (elapsedTicks > INT32_MAX ? INT32_MAX : int32_t(elapsedTicks));
    mElapsed += GUI_TicksToSeconds(ticks);
    // A time-out of 0 means none, and a dialog that already has an exit code is left alone. With
    // mTimeOut 2.5, a pass that takes mElapsed from 2.4 to 2.6 posts the exit.
    if (mTimeOut != 0.0f && mElapsed >= mTimeOut && mExitCode == 0)
        PostEvent(GEVENT_EXIT, GDIALOG_TIMEDOUT, mId);
    GWidget::OnIdle(elapsedTicks);
}

// ---------------------------------------------------------------- closing

GResult GDialog::OnBegin() {
    mOkId = FindChildId("<OK>");
    mCancelId = FindChildId("<CANCEL>");
    return GWidget::OnBegin();
}

void GDialog::OnChildEvent(GUI* child, int event, GParam a, GParam) {
    if (!child || event != BEVENT_PRESSED) return;
    // Posted instead of sent, so the button finishes handling its press before the dialog closes.
    // Other children's presses are ignored here.
    if (child->mId == mOkId)
        PostEvent(WEVENT_ACCEPT, a, 0);
    else if (child->mId == mCancelId)
        PostEvent(WEVENT_CANCEL, a, 0);
}

// Passes the focus on to a control, so SetFocus in OnInitDialog lands on the first tab stop.
void GDialog::OnFocusSet(GUI*) { FocusFirstTabStop(); }

int GDialog::OnKeyDown(uint32_t key, uint32_t flags) {
    // Repeats, and keys whose style flag is off, go on to the base class.
    if (DialogFirstPress(flags)) {
        if (key == GKEY_ESCAPE && (mDialogStyle & DS_KEYCANCEL)) {
            PostEvent(WEVENT_CANCEL, 0, 0);
            return 1;
        }
        if (key == GKEY_RETURN && (mDialogStyle & DS_KEYOK)) {
            PostEvent(WEVENT_ACCEPT, 0, 0);
            return 1;
        }
    }
    return GWidget::OnKeyDown(key, flags);
}

int GDialog::OnButtonDown(uint32_t button, uint32_t flags) {
    if (DialogFirstPress(flags)) {
        // The pad follows the same two style flags as Return and Escape.
        if (button == kDialogPadAccept && (mDialogStyle & DS_KEYOK)) {
            PostEvent(WEVENT_ACCEPT, 0, 0);
            return 1;
        }
        if (button == kPadCancel && (mDialogStyle & DS_KEYCANCEL)) {
            PostEvent(WEVENT_CANCEL, 0, 0);
            return 1;
        }
    }
    return GWidget::OnButtonDown(button, flags);
}

int GDialog::OnMouseDown(uint32_t button, uint32_t flags) {
    // Tests the mouse position against the dialog's screen rectangle, for any mouse button. A
    // press inside goes on to GUI::OnMouseDown.
    if ((mDialogStyle & DS_CANCELONNCHIT) && DialogFirstPress(flags) && !GetScreenRect().Contains(GUI_GetMousePos())) {
        // At once: the press must not reach anything behind the dialog first.
        SendEvent(WEVENT_CANCEL, 0, 0);
        return 1;
    }
    return GUI::OnMouseDown(button, flags);
}

void GDialog::OnAccept() { Exit(GDIALOG_ACCEPTED, mId); }

GUI* GDialog::CreateOfClass(const GUIStr& fileName, const GUIStr& instanceName, const GUIStr& className,
                            GUI* parent, GClassId classId) {
    GUI* widget = GUI_CreateWidget(fileName, instanceName, className, parent);
    // A widget of the wrong class is destroyed here, so it is not left behind under the parent,
    // and callers may cast the result without a check. A failed creation passes through as null.
    if (widget && !widget->IsKindOfClass(classId)) {
        GUI_DestroyWidget(widget);
        return nullptr;
    }
    return widget;
}

void GDialog::OnCancel() { Exit(GDIALOG_CANCELLED, mId); }

// ---------------------------------------------------------------- message box

GMsgBox::GMsgBox(GUI* parent) : GDialog(parent) {}

GMsgBox::~GMsgBox() = default;

GResult GMsgBox::OnBegin() {
    mTitleId = FindChildId("<TITLE>");
    mTextId = FindChildId("<TEXT>");
    // Looked up here again because the call below goes to GWidget::OnBegin and skips GDialog's
    // version, which would otherwise find these two.
    mOkId = FindChildId("<OK>");
    mCancelId = FindChildId("<CANCEL>");
    return GWidget::OnBegin();
}

void GMsgBox::SetText(const GUIStr& text) {
    GDialog::SetText(text);
    // The id is set in OnBegin; before that, or without a "<TEXT>" child, only the box's own text
    // changes.
    if (GUI* child = FindChildById(mTextId)) child->SetText(text);
}

void GMsgBox::SetTitle(const GUIStr& title) {
    if (GUI* child = FindChildById(mTitleId)) child->SetText(title);
}

GMsgBox* GMsgBox::Create(const GUIStr& fileName, const GUIStr& instanceName, const GUIStr& className, GUI* parent,
                         const GUIStr& text, const GUIStr& title) {
    // Null when the widget cannot be made or is not a message box. Title and text are filled in
    // only after creation, once the children can exist.
    GUI* widget = CreateOfClass(fileName, instanceName, className, parent, &GMsgBox::StaticClassName);
    if (!widget) return nullptr;
    auto* box = static_cast<GMsgBox*>(widget);
    box->SetText(text);
    box->SetTitle(title);
    return box;
}

// ---------------------------------------------------------------- factories

GUI* GUI_CreateGDialog(void* parentArgument) {
    return new (0, "GDialog") GDialog(static_cast<GUI*>(parentArgument));
}

GUI* GUI_CreateGMsgBox(void* parentArgument) {
    return new (0, "GMsgBox") GMsgBox(static_cast<GUI*>(parentArgument));
}

