// GToggleButton, stepping through a list of choices, and GTabButton, a
// radio button that shows its page and hides it again.
#include <cstring>

#include "gui/GDisplayDriver.h"
#include "gui/GInputDevice.h"
#include "gui/GPropertyStore.h"
#include "gui/widgets/GButton.h"

// Holds two button variants that get most of their behaviour from GButton. The toggle treats its
// item list as a ring of choices: keys, pad and clicks all go through Step, and Draw copies the
// selected text into a child widget that displays it. The tab button keeps a sibling page, looked
// up by name, in step with its own checked state, both when it begins and when the check changes.
// The page's children can be loaded from a file on first showing.
const GFlagEntry gTabButtonStyleFlags[] = {
    {"TBS_BRINGTOTOP", 0, TBS_BRINGTOTOP},
    {nullptr, 0, 0},
};

namespace {

// Pad buttons of the toggle: 3 steps on, 4 steps back, 7 accepts.
constexpr uint32_t kPadNext = 3;
constexpr uint32_t kPadPrev = 4;

}  // namespace

// ---------------------------------------------------------------- GToggleButton

GResult GToggleButton::OnBegin() { return GButton::OnBegin(); }

// The enabled row after (or before) the selected one, wrapping; -1 when no
// row is enabled.
int GToggleButton::Step(bool forward) {
    // With rows 0 to 2 enabled and row 2 selected, a forward step finds nothing after 2 and
    // searches again from -1, giving row 0. If the selected row is the only enabled one, the
    // search comes back to it, so callers must expect an unchanged row.
    const int selected = GetFirstSelected();
    if (forward) {
        const int next = GetNextEnabled(selected);
        return next >= 0 ? next : GetNextEnabled(-1);
    }
    const int previous = GetPrevEnabled(selected);
    return previous >= 0 ? previous : GetPrevEnabled(GetRowCount());
}

int GToggleButton::OnKeyDown(uint32_t key, uint32_t flags) {
    if (key != GKEY_LEFT && key != GKEY_RIGHT) return GButton::OnKeyDown(key, flags);
    // An empty list still consumes the key, so GButton never sees left or right.
    if (GetRowCount() == 0) return 1;
    const int row = Step(key == GKEY_RIGHT);
    if (row >= 0) SelectItem(row, 1);
    SendEvent(CEVENT_ITEMSELECTED, 0, 0);
    return 1;
}

int GToggleButton::OnButtonDown(uint32_t button, uint32_t flags) {
    // Pad steps are passed on as arrow keys, so both inputs share one path and send the same
    // event.
    if (button == kPadNext) return OnKeyDown(GKEY_RIGHT, flags);
    if (button == kPadPrev) return OnKeyDown(GKEY_LEFT, flags);
    return GButton::OnButtonDown(button, flags);
}

int GToggleButton::Click() {
    if (GetRowCount() == 0) return 0;
    const int selected = GetFirstSelected();
    const int row = Step(true);
    // Unlike the key path, a click that cannot change the row sends no event.
    if (row < 0 || row == selected) return 1;
    SelectItem(row, 1);
    SendEvent(LEVENT_SELCHANGED, 0, 0);
    return 1;
}

void GToggleButton::Draw(GDisplayDriver* driver) {
    // The button paints nothing itself here; without a "<TAG>" child the choice is not displayed.
    GUI* tag = FindChild("<TAG>");
    if (!tag) return;
    const int row = GetFirstSelected();
    const GListItem* item = row >= 0 ? GetItem(row, 0) : nullptr;
    if (!item) {
        tag->Show(0);
        return;
    }
    tag->Show(1);
    // The palette must be selected before GetColor, which reads the slot from the current one.
    // Disabled takes precedence over focus.
    driver->SelectPalette(tag->GetPalette());
    const int slot = (mStyle & GS_DISABLE) ? CLRS_DISABLED : HasFocus() ? CLRS_FOCUS : CLRS_NORMAL;
    tag->mColor = driver->GetColor(slot);
    tag->SetText(item->mText);
}

// ---------------------------------------------------------------- GTabButton

GTabButton::GTabButton(GUI* parent) : GButton(parent) { mButtonStyle = BS_RADIO | BS_AUTOBUTTON; }

int GTabButton::ReadProperties(GPropertyStore* store) {
    if (store) {
        store->ReadString("GTabButton.mTabView", mTabView, GUI_EmptyStr());
        store->ReadFlags("GTabButtom.mTabButtonStyle", mTabButtonStyle, gTabButtonStyleFlags, 0);
        store->ReadString("GTabButton.mDynamicLoad", mDynamicLoad, GUI_EmptyStr());
        // A button naming itself as its page would hide itself when unchecked, so that name is
        // dropped.
        if (!mTabView.IsEmpty() && mTabView == mName) mTabView.Empty();
        store->NoteMissingKey("GButton.mButtonStyle",
                              "the tab button gets style 0 and works as a plain push button");
    }
    return GButton::ReadProperties(store);
}

int GTabButton::WriteProperties(GPropertyStore* store) {
    if (store) {
        store->WriteText("GTabButton.mTabView", mTabView, GUI_EmptyStr());
        store->WriteFlags("GTabButtom.mTabButtonStyle", mTabButtonStyle, gTabButtonStyleFlags, 0);
        // GetNarrow can give null, which is written as an empty text.
        const char* file = mDynamicLoad.GetNarrow();
        store->WriteTyped("GTabButton.mDynamicLoad", file ? file : "", "FILE", nullptr, "");
    }
    return GButton::WriteProperties(store);
}

void GTabButton::ShowTabView(int show) {
    const char* name = mTabView.GetNarrow();
    GUI* page = name ? FindSibling(name) : nullptr;
    // A missing page is tolerated, and the button never acts on itself.
    if (!page || page == this) return;
    const char* file = mDynamicLoad.GetNarrow();
    // The page's children are made the first time it is shown.
    if (file && *file && show == 1 && page->GetChildCount() == 0) {
        page->SetChildFileName(file);
        page->LoadChildren(1);
        page->Begin();
        page->SetChildFileName("");
    }
    // A hidden page is also disabled. The event is posted for showing and hiding alike, with the
    // state as its first parameter.
    page->Enable(show);
    page->Show(show);
    page->PostEvent(TABEVENT_ACTIVATE, GParam(show), 0);
}

void GTabButton::OnChecked(int check) {
    ShowTabView(check);
    if (check == 1 && (mTabButtonStyle & TBS_BRINGTOTOP)) BringToTop();
}

GResult GTabButton::OnBegin() {
    ShowTabView(mChecked);
    if (mChecked && (mTabButtonStyle & TBS_BRINGTOTOP)) BringToTop();
    return GButton::OnBegin();
}

void GTabButton::ActivateTab(const char* name) {
    // An unknown name leaves the present page in place. The page then takes the button's current
    // checked state, so an unchecked button hides it.
    if (name && FindSibling(name)) mTabView = name;
    ShowTabView(mChecked);
}
