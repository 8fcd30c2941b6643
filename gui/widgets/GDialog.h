// GDialog: the toolkit's modal window. Hidden and disabled until a modal run
// begins; then shown centred and focused, and closed with an exit code by its
// "<OK>" and "<CANCEL>" children, Return and Escape, pad buttons 7 and 8, a
// press outside it, or its time-out. GMsgBox adds a title and a text child
// and is made from a layout template. Dialogs draw nothing themselves.
#pragma once
#include <cstdint>

#include "gui/GWidget.h"

// DS_ flags ("GDialog.mDialogStyle").
enum : uint32_t {
    DS_KEYOK = 0x1,            // Return and pad button 7 accept
    DS_KEYCANCEL = 0x2,        // Escape and pad button 8 cancel
    DS_NOAUTOCENTER = 0x4,
    DS_CANCELONNCHIT = 0x8,    // a press outside the dialog cancels it
};
extern const GFlagEntry gDialogStyleFlags[];

// Exit codes of a dialog's modal run.
enum : int { GDIALOG_ACCEPTED = 2, GDIALOG_CANCELLED = 3, GDIALOG_TIMEDOUT = 8 };

class GDialog : public GWidget {
public:
    explicit GDialog(GUI* parent);
    ~GDialog() override;

    GUI_KIND(GDialog, GWidget)
    int ReadProperties(GPropertyStore* store) override;
    int WriteProperties(GPropertyStore* store) override;
    int BeginModal() override;
    void EndModal() override;
    GResult HandleEvent(int event, GParam a, GParam b) override;
    void OnChildEvent(GUI* child, int event, GParam a, GParam b) override;
    GResult OnBegin() override;
    void OnIdle(uint32_t elapsedTicks) override;
    void OnFocusSet(GUI* oldFocus) override;
    int OnKeyDown(uint32_t key, uint32_t flags) override;
    int OnButtonDown(uint32_t button, uint32_t flags) override;
    int OnMouseDown(uint32_t button, uint32_t flags) override;
    void OnAccept() override;
    void OnCancel() override;
    // Shows, enables, centres and focuses the dialog as its run begins.
    virtual void OnInitDialog();
    // Hides and disables it as its run ends.
    virtual void OnDeinitDialog();

    // The time-out counts from now again.
    void ResetTimeOut() { mElapsed = 0.0f; }

    // The widget of section "instance.className" of a layout file, begun,
    // when it is of the class asked for; otherwise null with nothing left behind.
    static GUI* CreateOfClass(const GUIStr& fileName, const GUIStr& instanceName, const GUIStr& className,
                              GUI* parent, GClassId classId);

    uint32_t mOkId = 0;
    uint32_t mCancelId = 0;
    uint32_t mDialogStyle = DS_KEYOK | DS_KEYCANCEL;
    uint32_t mPrevFocusId = 0;
    float mTimeOut = 0.0f;  // seconds; 0 = never
    float mElapsed = 0.0f;  // seconds since the run began
};

class GMsgBox : public GDialog {
public:
    explicit GMsgBox(GUI* parent);
    ~GMsgBox() override;

    GUI_KIND(GMsgBox, GDialog)
    GResult OnBegin() override;

    // The box's text and title are shown by its "<TEXT>" and "<TITLE>"
    // children; the box keeps its own text too.
    void SetText(const GUIStr& text) override;
    void SetTitle(const GUIStr& title);

    // The box of section "instance.className" of a layout file, begun, with
    // its text and title; null (nothing left behind) when it cannot be made
    // or is not a message box.
    static GMsgBox* Create(const GUIStr& fileName, const GUIStr& instanceName, const GUIStr& className,
                           GUI* parent, const GUIStr& text, const GUIStr& title);

    uint32_t mTitleId = 0;
    uint32_t mTextId = 0;
};

GUI* GUI_CreateGDialog(void* parentArgument);
GUI* GUI_CreateGMsgBox(void* parentArgument);
