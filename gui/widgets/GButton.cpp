// GButton: state images, check and radio groups, repeat and auto buttons,
// and the generated grey look.
#include "gui/widgets/GButton.h"

#include <cstring>
#include <initializer_list>

#include "gui/GClassRegistry.h"
#include "gui/GDisplayDriver.h"
#include "gui/GInputDevice.h"
#include "gui/GPropertyStore.h"
#include "gui/widgets/GImage.h"
#include "gui/widgets/GText.h"

// Turns input into presses and presses into check changes, and picks the child picture and label
// colour that show the result. Keyboard, pad and mouse handlers send BEVENT_PRESSED, which
// HandleEvent passes to Click; Click sets the check and then sends WEVENT_ACCEPT. The look follows
// separately: on an idle event UpdateState compares GetState with the state last shown. An event
// handler may delete the button, so code that goes on after a send keeps mId and asks StillAlive
// first.
const GFlagEntry gButtonStyleFlags[] = {
    {"BS_GREYBUTTON", 0, BS_GREYBUTTON}, {"BS_CHECK", 0, BS_CHECK},
    {"BS_RADIO", 0, BS_RADIO},           {"BS_REPEAT", 0, BS_REPEAT},
    {"BS_DEFAULTCHECK", 0, BS_DEFAULTCHECK}, {"BS_INHERITSTATE", 0, BS_INHERITSTATE},
    {"BS_AUTOBUTTON", 0, BS_AUTOBUTTON}, {nullptr, 0, 0},
};

namespace {

// The pad's accept button.
constexpr uint32_t kPadAccept = 7;

bool IsRepeat(uint32_t flags) { return (flags & GINPUT_REPEATMASK) != 0; }

// Compares the pointer without reading through it, so it can be asked about a widget that has been
// deleted. The id must be saved before the event is sent.
bool StillAlive(const GUI* widget, uint32_t id) { return GUI_GetWidget(id) == widget; }

}  // namespace

GButton::GButton(GUI* parent) : GWidget(parent) {
    mStyle &= ~(GS_DISABLE | GS_HIDE);
    mStyle |= GS_TAB;
}

void GButton::ReadButtonKeys(GPropertyStore* store) {
    store->ReadFlags("GButton.mButtonStyle", mButtonStyle, gButtonStyleFlags, 0);
    store->ReadLong("GButton.mRadioGroup", mRadioGroup, 0);
    // Sets the field directly, so no BEVENT_CHECKED is sent and radio siblings are not cleared
    // while loading.
    if (mButtonStyle & BS_DEFAULTCHECK) mChecked = 1;
}

void GButton::WriteButtonKeys(GPropertyStore* store) {
    store->WriteFlags("GButton.mButtonStyle", mButtonStyle, gButtonStyleFlags, 0);
    store->WriteLong("GButton.mRadioGroup", mRadioGroup, 0);
}

int GButton::ReadProperties(GPropertyStore* store) {
    if (store) ReadButtonKeys(store);
    return GWidget::ReadProperties(store);
}

int GButton::WriteProperties(GPropertyStore* store) {
    if (store) WriteButtonKeys(store);
    return GWidget::WriteProperties(store);
}

void GButton::SetText(const GUIStr& text) {
    if (text == GetText()) return;
    mText = text;
    if (GUI* child = FindChildById(mTextId)) child->SetText(text);
}

GResult GButton::HandleEvent(int event, GParam a, GParam b) {
    switch (event) {
        case GEVENT_IDLE: {
            const uint32_t id = mId;
            UpdateState();
            // A state-change handler may have deleted the button, so the base class must not be
            // called on it.
            if (!StillAlive(this, id)) return 0;
            return GWidget::HandleEvent(event, a, b);
        }
        case BEVENT_PRESSED: return Click();
        case BEVENT_CHECKED: OnChecked(int(a)); return 1;
        case BEVENT_SETCHECK: OnSetCheck(int(a)); return 1;
        case BEVENT_GETCHECK: return mChecked;
        case BEVENT_GETSTATE: return GResult(GetState());
        default: return GWidget::HandleEvent(event, a, b);
    }
}

// ---------------------------------------------------------------- children

void GButton::BindChildren() {
    // Ids are kept, not pointers: a child removed later is then simply not found.
    mUpId = FindChildId("<UP>");
    mDownId = FindChildId("<DOWN>");
    mFocusId = FindChildId("<FOCUS>");
    mFocusDownId = FindChildId("<FOCUSDOWN>");
    mDisableId = FindChildId("<DISABLE>");
    mDisableDownId = FindChildId("<DISABLEDOWN>");
    mTextId = FindChildId("<TEXT>");
    mIconId = FindChildId("<ICON>");
}

namespace {

// One row per generated picture. The member pointer says which of the button's id fields receives
// the new child, so one loop can fill them all.
struct GreyPart {
    uint32_t GButton::*id;
    int32_t z;
    uint32_t boxStyle;
    uint32_t color;
};

// In the order they are made.
const GreyPart kGreyParts[] = {
    {&GButton::mUpId, 5, IBS_BUTTON, 0xFF909090u},
    {&GButton::mDisableId, 4, IBS_BUTTON, 0xFF909090u},
    {&GButton::mFocusId, 3, IBS_BUTTON, 0xFFA0A0A0u},
    {&GButton::mDownId, 2, IBS_ETCHED, 0xFF7F7F7Fu},
};

}  // namespace

void GButton::BuildGreyLook() {
    mLayout &= ~LAYOUT_SHRINKTOFIT;
    SetChildFileName("");
    GUI_GetDisplayDriver()->SelectPalette(GetPalette());
    // Parts made by an earlier begin are kept: ending and beginning the
    // button again never doubles its look. Only a part that is gone is made
    // anew; one that cannot be made is left out.
    for (const GreyPart& part : kGreyParts) {
        uint32_t& id = this->*part.id;
        if (id && FindChildById(id)) continue;
        GImageBox* box = new (0, "GImageBox") GImageBox(this);
        id = box ? box->mId : 0;
        if (!box) continue;
        box->mStyle = GS_DISABLE | GS_HIDE | GS_OVERLAP;
        box->mLayout = LAYOUT_SIZETOPARENT;
        box->SetZOrder(part.z);
        box->mBoxStyle = part.boxStyle;
        box->mColor = part.color;
        box->Begin();
    }
    if (!mTextId || !FindChildById(mTextId)) {
        GText* text = new (0, "GText") GText(this);
        mTextId = text ? text->mId : 0;
        if (text) {
            text->mStyle = GS_DISABLE;
            text->SetZOrder(0);
            text->mTextStyle = TS_CENTER | TS_VCENTER;
            text->mBounds = GRect(0, 0, mBounds.width, mBounds.height);
            text->Begin();
        }
    }
    // The grey look has no such parts, so UpdateState falls back: pressed with focus shows
    // mDownId.
    mFocusDownId = mDisableDownId = mIconId = 0;
}

GResult GButton::OnBegin() {
    if ((mButtonStyle & BS_GREYBUTTON) && GUI_GetDisplayDriver())
        BuildGreyLook();
    else
        BindChildren();
    if (GUI* text = FindChildById(mTextId)) text->SetText(GetText());
    // No state from GetState equals -1, so the next idle applies the look even when nothing has
    // changed.
    mShownState = -1;
    return GWidget::OnBegin();
}

// ---------------------------------------------------------------- state

uint32_t GButton::GetState() {
    uint32_t state = 0;
    const bool checked = (mButtonStyle & (BS_CHECK | BS_RADIO)) && mChecked;
    // A checked button counts as pressed even when disabled. Otherwise it is pressed only while it
    // holds the capture with the mouse over it, so dragging off shows it raised again.
    if (checked || (HasCapture() && IsMouseOver() && !(mStyle & GS_DISABLE))) state |= BSTATE_PRESSED;
    if ((mButtonStyle & BS_INHERITSTATE) && mParent) {
        if (mParent->mStyle & GS_DISABLE) state |= BSTATE_DISABLED;
        if (mParent->HasFocus()) state |= BSTATE_FOCUSED;
    }
    if (HasFocus()) state |= BSTATE_FOCUSED;
    if (mStyle & GS_DISABLE) state |= BSTATE_DISABLED;
    return state;
}

void GButton::UpdateState() {
    const uint32_t state = GetState();
    if (int32_t(state) == mShownState) return;
    const uint32_t id = mId;
    SendEvent(BEVENT_STATECHANGED, state, GParam(uint32_t(mShownState)));
    if (!StillAlive(this, id)) return;
    // Without a driver nothing is applied: the event comes again next idle.
    GDisplayDriver* driver = GUI_GetDisplayDriver();
    if (!driver) return;

    const bool pressed = state & BSTATE_PRESSED;
    const bool focused = state & BSTATE_FOCUSED;
    const bool disabled = state & BSTATE_DISABLED;
    auto has = [this](uint32_t childId) { return childId && FindChildById(childId); };
    uint32_t chosen;
    // Each choice falls back when its picture is missing. Not pressed, focus comes before disabled
    // and mUpId is last; pressed and disabled without a picture for both goes on to the
    // focused-down, then the down picture. Pressed with none of these uses the same choice as a
    // raised button.
    if (pressed && disabled && has(mDisableDownId))
        chosen = mDisableDownId;
    else if (!pressed)
        chosen = focused && has(mFocusId) ? mFocusId : disabled && has(mDisableId) ? mDisableId : mUpId;
    else if (focused && has(mFocusDownId))
        chosen = mFocusDownId;
    else if (has(mDownId))
        chosen = mDownId;
    else
        chosen = focused && has(mFocusId) ? mFocusId : disabled && has(mDisableId) ? mDisableId : mUpId;

    const uint32_t images[6] = {mDisableDownId, mFocusDownId, mDownId, mFocusId, mDisableId, mUpId};
    for (uint32_t image : images)
        if (GUI* child = image ? FindChildById(image) : nullptr) child->Show(image == chosen);

    // Pressed wins over focus, and focus over disabled, so a checked button that is disabled
    // colours its labels as selected.
    const int slot = pressed ? CLRS_SELECTED : focused ? CLRS_FOCUS : disabled ? CLRS_DISABLED : CLRS_NORMAL;
    for (uint32_t labelId : {mTextId, mIconId}) {
        GUI* label = labelId ? FindChildById(labelId) : nullptr;
        if (!label) continue;
        driver->SelectPalette(label->GetPalette());
        label->mColor = driver->GetColor(slot);
    }
    mShownState = int32_t(state);
}

// ---------------------------------------------------------------- checking

void GButton::SetCheck(int check) {
    check = check ? 1 : 0;
    if (!(mButtonStyle & (BS_CHECK | BS_RADIO)) || check == mChecked) return;
    mChecked = check;
    const uint32_t id = mId;
    if (check && (mButtonStyle & BS_RADIO) && mParent) {
        GUI* parent = mParent;
        const uint32_t parentId = parent->mId;
        // Creation order; counted anew, as a sibling's handler may change the family.
        for (uint32_t i = 0; i < parent->mChildren.GetCount(); ++i) {
            GUI* child = static_cast<GUI*>(parent->mChildren.GetAt(i));
            if (!child || child == this || !child->IsKindOfClass(&GButton::StaticClassName)) continue;
            const GButton* sibling = static_cast<const GButton*>(child);
            if (!(sibling->mButtonStyle & BS_RADIO) || sibling->mRadioGroup != mRadioGroup) continue;
            // In a group with A checked, setting B marks B and sends A a check of 0; A then
            // reports BEVENT_CHECKED with 0, and only after that does B report 1. A check of 0
            // skips this loop, so the siblings do not answer each other.
            child->SendEvent(BEVENT_SETCHECK, 0, 0);
            if (!StillAlive(parent, parentId)) break;
        }
        if (!StillAlive(this, id)) return;
    }
    SendEvent(BEVENT_CHECKED, GParam(check), 0);
}

// A click can only turn a radio button on, unless BS_CHECK is set too; then a second click turns
// it off and can leave the group with none checked. WEVENT_ACCEPT follows even when the check did
// not change.
int GButton::Click() {
    const uint32_t id = mId;
    if (mButtonStyle & BS_RADIO)
        SetCheck((mButtonStyle & BS_CHECK) ? !mChecked : 1);
    else if (mButtonStyle & BS_CHECK)
        SetCheck(!mChecked);
    if (StillAlive(this, id)) SendEvent(WEVENT_ACCEPT, 0, 0);
    return 1;
}

void GButton::OnChecked(int) {}
void GButton::OnSetCheck(int check) { GButton::SetCheck(check); }

// ---------------------------------------------------------------- input

void GButton::OnFocusLost(GUI* newFocus) {
    // Without the capture a later mouse-up is no click, so losing focus cancels a press under way.
    ReleaseCapture();
    GWidget::OnFocusLost(newFocus);
}

int GButton::OnKeyDown(uint32_t key, uint32_t flags) {
    // A held Return key presses once, unless BS_REPEAT lets its repeats through.
    if (key == GKEY_RETURN && (!IsRepeat(flags) || (mButtonStyle & BS_REPEAT))) {
        SendEvent(BEVENT_PRESSED, GKEY_RETURN, flags);
        return 1;
    }
    return GWidget::OnKeyDown(key, flags);
}

int GButton::OnButtonDown(uint32_t button, uint32_t flags) {
    if (button == kPadAccept) return OnKeyDown(GKEY_RETURN, flags);
    return GWidget::OnButtonDown(button, flags);
}

int GButton::OnMouseDown(uint32_t button, uint32_t flags) {
    if (button != 0) return GWidget::OnMouseDown(button, flags);
    // Presses on the first down and on each repeat that arrives while the mouse is over the
    // button.
    if ((mButtonStyle & BS_REPEAT) && IsMouseOver()) {
        SetCapture();
        SendEvent(BEVENT_PRESSED, 0, flags);
        return 1;
    }
    if (mButtonStyle & BS_AUTOBUTTON) {
        // Presses at once on the first down, and takes neither focus nor capture.
        if (!IsRepeat(flags)) SendEvent(BEVENT_PRESSED, 0, flags);
        return 1;
    }
    if (IsRepeat(flags) || HasCapture()) return GWidget::OnMouseDown(button, flags);
    const uint32_t id = mId;
    SetFocus();
    // An ordinary button only takes the capture here; the press comes from OnMouseUp.
    if (StillAlive(this, id)) SetCapture();
    return 1;
}

int GButton::OnMouseUp(uint32_t button, uint32_t flags) {
    if (button != 0 || !HasCapture()) return GWidget::OnMouseUp(button, flags);
    ReleaseCapture();
    // Letting go outside the button cancels the click. Repeat and auto buttons press on the way
    // down instead.
    if (IsMouseOver() && !(mButtonStyle & (BS_REPEAT | BS_AUTOBUTTON))) SendEvent(BEVENT_PRESSED, 0, flags);
    return 1;
}

// ---------------------------------------------------------------- registration

GUI* GUI_CreateGButton(void* parent) { return new (0, "GButton") GButton(static_cast<GUI*>(parent)); }
GUI* GUI_CreateGToggleButton(void* parent) { return new (0, "GToggleButton") GToggleButton(static_cast<GUI*>(parent)); }
GUI* GUI_CreateGTabButton(void* parent) { return new (0, "GTabButton") GTabButton(static_cast<GUI*>(parent)); }
GUI* GUI_CreateGSpinButton(void* parent) { return new (0, "GSpinButton") GSpinButton(static_cast<GUI*>(parent)); }

namespace {

}  // namespace

// The button comes back not begun: OnBegin reads mButtonStyle to choose its look, so the style
// must be in place before the caller calls Begin. Null when memory is short.
GButton* GUI_CreateButtonPart(GUI* parent, uint32_t buttonStyle) {
    GButton* button = new (0, "GButton") GButton(parent);
    if (button) button->mButtonStyle = buttonStyle;
    return button;
}
