// The pressable widgets: GButton (push, check and radio button whose look is
// its child widgets, shown, hidden and recoloured by state), GToggleButton
// (steps through a list of choices), GTabButton (a radio button that shows
// one page and hides the others) and GSpinButton (up/down children that
// step or accelerate an integer). A button draws nothing itself.
#pragma once
#include <cstdint>

#include "gui/GListItem.h"
#include "gui/GWidget.h"

// BS_ flags ("GButton.mButtonStyle").
enum : uint32_t {
    BS_GREYBUTTON = 0x1,    // builds its own grey look instead of binding tagged children
    BS_CHECK = 0x2,         // Click toggles the check
    BS_RADIO = 0x4,         // Click checks; checking unchecks the same-group siblings
    BS_REPEAT = 0x8,        // presses on every mouse-down, key and pad repeat
    BS_DEFAULTCHECK = 0x10, // checked once its properties are read
    BS_INHERITSTATE = 0x20, // the parent's disabled and focused state count as its own
    BS_AUTOBUTTON = 0x40,   // presses at the first mouse-down
};

// State bits of GButton::GetState and BEVENT_GETSTATE.
enum : uint32_t {
    BSTATE_PRESSED = 0x1,
    BSTATE_FOCUSED = 0x2,
    BSTATE_DISABLED = 0x4,
};

// TBS_ flags ("GTabButtom.mTabButtonStyle", the key as layout files spell it).
enum : uint32_t { TBS_BRINGTOTOP = 0x1 };

extern const GFlagEntry gButtonStyleFlags[];
extern const GFlagEntry gTabButtonStyleFlags[];

class GButton : public GWidget {
public:
    explicit GButton(GUI* parent);
    ~GButton() override = default;

    GUI_KIND(GButton, GWidget)
    int ReadProperties(GPropertyStore* store) override;
    int WriteProperties(GPropertyStore* store) override;
    void SetText(const GUIStr& text) override;
    GResult HandleEvent(int event, GParam a, GParam b) override;
    GResult OnBegin() override;
    void OnFocusLost(GUI* newFocus) override;
    int OnKeyDown(uint32_t key, uint32_t flags) override;
    int OnButtonDown(uint32_t button, uint32_t flags) override;
    int OnMouseDown(uint32_t button, uint32_t flags) override;
    int OnMouseUp(uint32_t button, uint32_t flags) override;

    // Added by GButton.
    virtual void SetCheck(int check);
    virtual uint32_t GetState();
    virtual int Click();
    virtual void OnChecked(int check);
    virtual void OnSetCheck(int check);

    int GetCheck() const { return mChecked; }
    // Shows the image of the current state and colours the text and icon;
    // run at every idle event.
    void UpdateState();

    // Children by id, 0 when absent.
    uint32_t mUpId = 0;
    uint32_t mDownId = 0;
    uint32_t mFocusId = 0;
    uint32_t mFocusDownId = 0;
    uint32_t mDisableId = 0;
    uint32_t mTextId = 0;
    uint32_t mIconId = 0;
    uint32_t mDisableDownId = 0;
    uint32_t mButtonStyle = 0;
    int32_t mChecked = 0;
    int32_t mRadioGroup = 0;
    int32_t mShownState = -1;  // state last applied to the children; -1 none yet

protected:
    void ReadButtonKeys(GPropertyStore* store);
    void WriteButtonKeys(GPropertyStore* store);

private:
    void BindChildren();
    void BuildGreyLook();
};

// The table's rows are the choices; the selected row's column-0 item is the
// current one, its text what the "<TAG>" child shows.
class GToggleButton : public GButton, public GListItemTable {
public:
    explicit GToggleButton(GUI* parent) : GButton(parent) {}
    ~GToggleButton() override = default;

    GUI_KIND(GToggleButton, GButton)
    void Draw(GDisplayDriver* driver) override;
    GResult OnBegin() override;
    int OnKeyDown(uint32_t key, uint32_t flags) override;
    int OnButtonDown(uint32_t button, uint32_t flags) override;
    int Click() override;

private:
    int Step(bool forward);
};

class GTabButton : public GButton {
public:
    explicit GTabButton(GUI* parent);
    ~GTabButton() override = default;

    GUI_KIND(GTabButton, GButton)
    int ReadProperties(GPropertyStore* store) override;
    int WriteProperties(GPropertyStore* store) override;
    GResult OnBegin() override;
    void OnChecked(int check) override;
    // Makes the named sibling this tab's page, then shows or hides it by the check.
    virtual void ActivateTab(const char* name);

    void ShowTabView(int show);

    GUIStr mTabView;         // instance name of the sibling that is the page
    uint32_t mTabButtonStyle = 0;
    GUIStr mDynamicLoad;     // ".gui" file of the page's children, loaded on first show
};

class GSpinButton : public GWidget {
public:
    explicit GSpinButton(GUI* parent);
    ~GSpinButton() override = default;

    GUI_KIND(GSpinButton, GWidget)
    int ReadProperties(GPropertyStore* store) override;
    int WriteProperties(GPropertyStore* store) override;
    void OnChildEvent(GUI* child, int event, GParam a, GParam b) override;
    GResult OnBegin() override;
    void OnIdle(uint32_t elapsedTicks) override;

    // The clamped position.
    int SetPos(int position);
    void SetRange(int low, int high);
    int GetPos() const { return mPos; }

    int32_t mMin = 0;
    int32_t mMax = 100;
    int32_t mAccel = 100;  // units per second squared
    float mSpeed = 0.0f;   // units per second
    float mPosF = 0.0f;
    int32_t mPos = 0;
    uint32_t mUpId = 0;
    uint32_t mDownId = 0;
    uint32_t mBuddyId = 0;

private:
    void Step(int delta);
    void Report(int oldPos);
    int IsChildPressed(uint32_t childId);
};

// A GButton child of that button style, as the bars build their grey arrows;
// null when memory is short.
GButton* GUI_CreateButtonPart(GUI* parent, uint32_t buttonStyle);

// Factories of the class records (the toolkit's class list names them).
GUI* GUI_CreateGButton(void* parentArgument);
GUI* GUI_CreateGToggleButton(void* parentArgument);
GUI* GUI_CreateGTabButton(void* parentArgument);
GUI* GUI_CreateGSpinButton(void* parentArgument);
