// GComboBox: the list operations, opening and closing the drop-down list,
// and the field's edits matched against the items.
#include "gui/widgets/GComboBox.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "gui/GClassRegistry.h"
#include "gui/GInputDevice.h"
#include "gui/GPropertyStore.h"
#include "gui/widgets/GListBox.h"

// Keeps three things in step: the edit field's text, the rows of the "<LIST>" child, and mCurSel,
// the chosen row or -1. ShowList is where the list opens and closes; it closes the other open
// combo boxes, reports the change with CEVENT_LISTACTIVATE and then shows or hides the list. Key,
// character and scroll events go to an open list first, and its choice comes back through
// OnChildEvent. Typed text is matched in OnEndEdit. Event handlers may destroy a combo box, so the
// code checks by id or against the shared AllCombos list before going on.
const GFlagEntry gComboStyleFlags[] = {
    {"CBS_USERSTRINGS", 0, CBS_USERSTRINGS},
    {"CBS_STATIC", 0, CBS_STATIC},
    {nullptr, 0, 0},
};

namespace {

// Every live combo box, in the order they were made.
std::vector<GComboBox*>& AllCombos() {
    // Made on first use, so it exists before the first constructor adds to it. The pointers are
    // not owned: the constructor adds each one and the destructor takes it out.
    static std::vector<GComboBox*> combos;
    return combos;
}

bool FirstPress(uint32_t flags) { return (flags & GINPUT_REPEATMASK) == 0; }

}  // namespace

GComboBox::GComboBox(GUI* parent) : GEditText(parent) {
    AllCombos().push_back(this);
    mLayout |= LAYOUT_SHRINKTOFIT;
}

GComboBox::~GComboBox() {
    auto& combos = AllCombos();
    // Without this, ShowList and CloseAllLists would call through a pointer to a destroyed combo
    // box.
    combos.erase(std::remove(combos.begin(), combos.end(), this), combos.end());
}

int GComboBox::ReadProperties(GPropertyStore* store) {
    if (store) {
        store->ReadFlags("GComboBox.mComboStyle", mComboStyle, gComboStyleFlags, 0);
        store->ReadInt("GComboBox.mMaxVisible", mMaxVisible, 0);
    }
    return GEditText::ReadProperties(store);
}

int GComboBox::WriteProperties(GPropertyStore* store) {
    if (store) {
        store->WriteFlags("GComboBox.mComboStyle", mComboStyle, gComboStyleFlags, 0);
        store->WriteInt("GComboBox.mMaxVisible", mMaxVisible, 0);
    }
    return GEditText::WriteProperties(store);
}

// ---------------------------------------------------------------- list operations

GListBox* GComboBox::GetList() const {
    // Looked up by name on every call instead of being cached, so a replaced or removed list is
    // noticed. The kind is checked before the cast, and callers must expect null.
    GUI* child = FindChild("<LIST>");
    return child && child->IsKindOfClass(&GListBox::StaticClassName) ? static_cast<GListBox*>(child) : nullptr;
}

int GComboBox::AddString(const GUIStr& text, int userValue, int disabled) {
    GListItem item(text, userValue);
    if (disabled) item.mFlags |= LIF_DISABLED;
    return AddItem(item);
}

int GComboBox::AddItem(const GListItem& item) {
    GListBox* list = GetList();
    // A nonzero result from the table means failure and gives -1. Otherwise the new row is taken
    // to be the last: with four rows after the add, the result is 3.
    if (!list || list->GetTable().AddItem(item) != 0) return -1;
    return list->GetRowCount() - 1;
}

void GComboBox::DeleteString(int row) {
    GListBox* list = GetList();
    if (!list || row < 0 || row >= list->GetRowCount()) return;
    list->GetTable().RemoveRow(row);
    // Keeps mCurSel on the same item as rows move up. With mCurSel at 4, deleting row 2 makes it
    // 3, deleting row 4 makes it -1, and deleting row 5 leaves it alone. The field's text is not
    // touched.
    if (row == mCurSel)
        mCurSel = -1;
    else if (row < mCurSel)
        --mCurSel;
}

void GComboBox::ResetContent() {
    if (GListBox* list = GetList()) list->GetTable().Clear();
    SetText(GUIStr());
    SetCaretPos(0, 1);
    mCurSel = -1;
}

int GComboBox::GetCount() const {
    const GListBox* list = GetList();
    return list ? list->GetRowCount() : 0;
}

GListItem* GComboBox::GetItem(int row) const {
    const GListBox* list = GetList();
    return list ? list->GetTable().GetItem(row, 0) : nullptr;
}

void GComboBox::EnableItem(int row, int enable) {
    if (GListBox* list = GetList()) list->GetTable().SetItemDisabled(row, enable ? 0 : 1);
}

int GComboBox::FindString(const GUIStr& text) const {
    const GListBox* list = GetList();
    return list ? list->FindString(text, 0) : -1;
}

// Compares the user value of column 0 from the top, so the first of several equal values wins.
int GComboBox::FindItemData(int value) const {
    const GListBox* list = GetList();
    if (!list) return -1;
    for (int row = 0; row < list->GetRowCount(); ++row) {
        const GListItem* item = list->GetTable().GetItem(row, 0);
        if (item && item->mValue == value) return row;
    }
    return -1;
}

void GComboBox::ShowItemText(const GListItem& item) {
    SetText(item.mText);
    SetCaretPos(GetText().GetLength(), 1);
}

// Returns 0 for a row outside the list, which lets callers pass the -1 of a failed search straight
// in. On every 0 the field's text and mCurSel stay as they were.
int GComboBox::SetCurSel(int row) {
    GListBox* list = GetList();
    if (!list || row < 0 || row >= list->GetRowCount()) return 0;
    const GListItem* item = list->GetTable().GetItem(row, 0);
    if (!item) return 0;
    // An already selected row is not selected again but still counts as success, so its text is
    // shown afresh.
    if (!list->GetTable().IsItemSelected(row) && !list->GetTable().SelectItem(row, 1)) return 0;
    // Copied so that the text stays valid even if setting the field leads to a change in the list.
    const GListItem shown = *item;
    ShowItemText(shown);
    mCurSel = row;
    return 1;
}

int GComboBox::SelectString(const GUIStr& text) { return SetCurSel(FindString(text)); }

void GComboBox::ClearSelection() {
    SetText(GUIStr());
    SetCaretPos(0, 1);
    if (GListBox* list = GetList()) list->GetTable().DeselectAll();
    mCurSel = -1;
}

void GComboBox::Sort(GListItemCompare compare) {
    GListBox* list = GetList();
    if (!list || !compare) return;
    // Follows the chosen item by its address, not its row number: if it sorts from row 2 to row 0,
    // mCurSel becomes 0. With no chosen item the loop does not run and mCurSel ends at -1.
    const GListItem* chosen = list->GetTable().GetItem(mCurSel, 0);
    list->GetTable().SortRows(0, compare);
    mCurSel = -1;
    for (int row = 0; chosen && row < list->GetRowCount(); ++row)
        if (list->GetTable().GetItem(row, 0) == chosen) mCurSel = row;
}

GResult GComboBox::SendToList(int event, GParam a, GParam b) {
    GListBox* list = GetList();
    return list ? list->SendEvent(event, a, b) : 0;
}

// ---------------------------------------------------------------- open and close

int GComboBox::IsListOpen() const {
    const GListBox* list = GetList();
    if (!list) return 0;
    // A static list counts as open whatever its GS_HIDE bit says, but without a list child even a
    // static combo box is closed.
    return ((mComboStyle & CBS_STATIC) || !(list->mStyle & GS_HIDE)) ? 1 : 0;
}

void GComboBox::CloseAllLists() {
    // Copied: closing tells each combo box, which may make or end others.
    const std::vector<GComboBox*> combos = AllCombos();
    for (GComboBox* combo : combos)
        if (std::find(AllCombos().begin(), AllCombos().end(), combo) != AllCombos().end()) combo->ShowList(0);
}

void GComboBox::ShowList(int open) {
    GListBox* list = GetList();
    if (!list || (mComboStyle & CBS_STATIC)) return;
    if (open && (list->mListStyle & LS_DROPDOWN) && list->GetRowCount() == 0) return;
    // Zero leaves the list's own mDropRows in force.
    if (mMaxVisible != 0) list->mDropRows = uint32_t(mMaxVisible);
    if (open) {
        // The pop-up styles are set again on every opening, so the layout need not supply them.
        // Closing leaves them on the list and only takes GS_POPUP off the combo box.
        list->mStyle |= GS_OVERLAP | GS_MODAL | GS_NOTIFY | GS_NOFOCUS | GS_NOCLIP;
        list->mStyle &= ~GS_TAB;
        list->mListStyle |= LS_MENUSELECT | LS_DROPDOWN | LS_WANTKEYINPUT;
        mStyle |= GS_POPUP;
    } else {
        mStyle &= ~GS_POPUP;
    }
    // Both are read before any event goes out: the id to find out later whether this object
    // survived, and the open state because Show changes it further down.
    const uint32_t id = mId;
    const bool wasOpen = IsListOpen() != 0;
    if (!wasOpen && open) {
        const std::vector<GComboBox*> combos = AllCombos();
        for (GComboBox* other : combos) {
            // The copied list may hold combo boxes that an earlier close has destroyed, so each
            // pointer is looked up among the live ones before use. Closing another one takes the
            // branch below and so does not start this loop again.
            if (other == this || std::find(AllCombos().begin(), AllCombos().end(), other) == AllCombos().end()) continue;
            if (other->IsListOpen()) other->ShowList(0);
        }
        SendEvent(CEVENT_LISTACTIVATE, 1, 0);
    } else if (wasOpen && !open) {
        SendEvent(CEVENT_LISTACTIVATE, 0, 0);
    }
    // A handler of the event may have destroyed this combo box, so no member may be touched until
    // the id still leads here. The list is fetched again for the same reason.
    if (GUI_GetWidget(id) != this) return;
    list = GetList();
    if (!list) return;
    list->Enable(open);
    list->Show(open);
    if (open) {
        mScroll = GPoint(0, 0);
        list->mScroll = GPoint(0, 0);
        // Reopening highlights the chosen row. With none chosen, the search for an enabled row
        // starts at -1, ahead of row 0, and mCurSel stays -1.
        const int row = mCurSel >= 0 ? mCurSel : list->GetTable().GetNextEnabled(-1);
        if (row >= 0) {
            list->GetTable().SelectItem(row, 1);
            list->SetCurrentRow(row, 1);
        }
    }
    SendEventToChild(mButtonId, BEVENT_SETCHECK, open ? 1 : 0, 0);
}

void GComboBox::OpenAndMatch() {
    ShowList(1);
    // When the text matches no row, row 0 is chosen and its text replaces the field's. In an empty
    // list both calls fail and the text stays.
    if (!SetCurSel(FindString(GetText()))) SetCurSel(0);
}

// ---------------------------------------------------------------- events

GResult GComboBox::HandleEvent(int event, GParam a, GParam b) {
    switch (event) {
        case GEVENT_KEYDOWN:
        case GEVENT_KEYUP:
            // The key that opens the list is used up here, so it does not also move the highlight.
            if ((a == GKEY_DOWN || a == GKEY_UP) && !IsListOpen() && GetList()) {
                OpenAndMatch();
                return 1;
            }
            [[fallthrough]];
        case GEVENT_BUTTONDOWN:
        case GEVENT_BUTTONUP:
        case GEVENT_CHAR:
        case WEVENT_VSCROLL:
            // An event the list leaves to its parent comes back here: the
            // field takes it then, rather than the list again.
            if (IsListOpen() && !mForwarding) {
                mForwarding = true;
                const uint32_t id = mId;
                const GResult r = SendToList(event, a, b);
                // The list's handling may have destroyed this combo box; mForwarding is then left
                // alone, as writing it would touch freed memory.
                if (GUI_GetWidget(id) != this) return r;
                mForwarding = false;
                // Escape reaches the field too: its cancel closes the list.
                if (event == GEVENT_KEYDOWN && a == GKEY_ESCAPE) return GEditText::HandleEvent(event, a, b);
                return r;
            }
            return GEditText::HandleEvent(event, a, b);
        case GEVENT_MOUSEDOWN:
            // A read-only field opens on a press anywhere in it, like the button. An editable one
            // lets the press through to the edit field.
            if (a == 0 && (mEditStyle & ETS_READONLY) && !IsListOpen() && GetList() && FirstPress(uint32_t(b))) {
                OpenAndMatch();
                SetFocus();
                return 1;
            }
            break;
        case CEVENT_ITEMSELECTED: OnItemSelected(); break;
        case CEVENT_LISTACTIVATE: OnListActivate(int(a)); break;
        default: break;
    }
    return GEditText::HandleEvent(event, a, b);
}

int GComboBox::OnKeyDown(uint32_t key, uint32_t flags) {
    // Counted as handled, so the edit field's own OnKeyDown does not see these two keys.
    if (key == GKEY_UP || key == GKEY_DOWN) return 1;
    return GEditText::OnKeyDown(key, flags);
}

void GComboBox::OnChildEvent(GUI* child, int event, GParam a, GParam b) {
    if (!child) return;
    if (mButtonId != 0 && child->mId == mButtonId) {
        if (event == BEVENT_PRESSED) {
            ShowList(1);
            SetFocus();
        }
        return;
    }
    GListBox* list = GetList();
    if (!list || child != list) return;
    switch (event) {
        case WEVENT_ACCEPT: {
            mCurSel = list->GetTable().GetFirstSelected();
            if (const GListItem* item = list->GetTable().GetItem(mCurSel, 0)) {
                // Copied before the field is changed, as in SetCurSel. The posted event is handled
                // later, once the list has been closed below.
                const GListItem chosen = *item;
                ShowItemText(chosen);
                PostEvent(CEVENT_ITEMSELECTED, a, 0);
            }
            ShowList(0);
            break;
        }
        case GEVENT_MOUSEDOWN:
            // A fresh press outside the list dismisses it, unless the list holds the mouse
            // capture.
            if (a == 0 && FirstPress(uint32_t(b)) && !list->IsMouseOver() && !list->HasCapture()) ShowList(0);
            break;
        case GEVENT_MOUSEUP:
            // A release elsewhere is ignored, so letting go of the press that opened the list from
            // the field does not close it again.
            if (a == 0 && (list->IsMouseOver() || list->HasCapture())) ShowList(0);
            break;
        default: break;
    }
}

void GComboBox::OnEndEdit(int byAccept) {
    GEditText::OnEndEdit(byAccept);
    const GUIStr text = GetText();
    if (mComboStyle & CBS_USERSTRINGS) {
        if (SetCurSel(FindString(text))) return;
        // An empty field adds no empty item.
        if (text.GetLength() == 0) return;
        // With two rows, a new text becomes row 2, is selected and is reported. If adding fails,
        // the -1 makes SetCurSel refuse and nothing is posted.
        if (SetCurSel(AddString(text))) PostEvent(CEVENT_ITEMSELECTED, 0, 0);
        return;
    }
    if (mEditStyle & ETS_READONLY) return;
    if (SetCurSel(FindString(text))) PostEvent(CEVENT_ITEMSELECTED, 0, 0);
}

void GComboBox::OnCancel() {
    GEditText::OnCancel();
    ShowList(0);
    // Runs after the edit field's own cancel, so it matches the text that cancel leaves behind.
    // Without a match mCurSel is kept.
    SetCurSel(FindString(GetText()));
}

void GComboBox::OnFocusLost(GUI* newFocus) {
    if (newFocus && (newFocus == this || newFocus->IsDescendantOf(this))) {
        // Focus moving to the combo box itself or to a child such as its list must not close it,
        // so the edit field's handling is passed over.
        GUI::OnFocusLost(newFocus);
        return;
    }
    ShowList(0);
    GEditText::OnFocusLost(newFocus);
}

GResult GComboBox::OnBegin() {
    // Must come before ShowList, which sends the button its check state.
    mButtonId = FindChildId("<BUTTON>");
    ShowList(0);
    return GWidget::OnBegin();
}

void GComboBox::LayoutChildren(GDisplayDriver* driver) {
    GEditText::LayoutChildren(driver);
    const GListBox* list = GetList();
    // Checked at each layout, so the button is disabled while the list is empty.
    SendEventToChild(mButtonId, GEVENT_SETENABLE, IsEnabled() && list && list->GetRowCount() > 0 ? 1 : 0, 0);
}

void GComboBox::OnItemSelected() {}
void GComboBox::OnListActivate(int) {}

GUI* GUI_CreateGComboBox(void* parentArgument) {
    return new (0, "GComboBox") GComboBox(static_cast<GUI*>(parentArgument));
}

