// List items and their table.
#include "gui/GListItem.h"

// Holds the copy and reset rules of an item, the case-insensitive text order, and a table of rows
// and columns kept in mGrid. SetItem copies the caller's item to the heap and hands the copy to
// the grid together with DeleteItem, while GetItem returns the stored pointer itself. Selection
// and disabling are flag bits in a row's column-0 item, so a row without one can be neither
// selected nor disabled. SortRows passes the caller's compare function to the grid through a small
// adapter.
GListItem& GListItem::operator=(const GListItem& other) {
    if (this == &other) return *this;
    mText = other.mText;
    mValue = other.mValue;
    mFlags = other.mFlags;
    mText2 = other.mText2;
    mExtra = other.mExtra;
    return *this;
}

void GListItem::SetText(const GUIStr& text) {
    mText = text;
    mValue = 0;
    // The flags go too, so new text for a row's column-0 item also deselects and enables that row.
    mFlags = 0;
    mText2.Empty();
    mExtra = 0;
}

void GListItem::SetText(const char* text) {
    mText.AssignA(text);
    mValue = 0;
    mFlags = 0;
    mText2.Empty();
    mExtra = 0;
}

namespace {

// Lower-cased character i of a string's characters, 0 at the end. The
// toolkit's own case table, as every string comparison uses (narrow
// characters as Latin-1 codes), so a sorted list agrees with them.
uint32_t LowerAt(const char* narrow, const char16_t* wide, int i) {
    if (wide) return GUI_WToLower(wide[i]);
    // Goes through unsigned char first: a signed char such as 0xE9 would otherwise widen to 0xFFE9
    // instead of 0x00E9.
    return GUI_WToLower(char16_t(static_cast<unsigned char>(narrow[i])));
}

// Either pointer may come back null. When the result is true at least one is set, which LowerAt
// relies on.
bool HasText(const GUIStr& text, const char** narrow, const char16_t** wide) {
    *narrow = text.GetNarrow();
    *wide = text.GetWide();
    if (*narrow) return **narrow != 0;
    return *wide && **wide != 0;
}

void DeleteItem(void* item) { delete static_cast<GListItem*>(item); }

}  // namespace

int GListItem_CompareText(const GListItem* a, const GListItem* b) {
    if (!a || !b) return (!a && !b) ? 0 : (!a ? 1 : -1);
    return GUI_CompareTextNoCase(a->mText, b->mText);
}

int GUI_CompareTextNoCase(const GUIStr& a, const GUIStr& b) {
    const char *na, *nb;
    const char16_t *wa, *wb;
    const bool ta = HasText(a, &na, &wa);
    const bool tb = HasText(b, &nb, &wb);
    // Settled before the loop, because a text without characters may have no buffer for LowerAt to
    // read.
    if (!ta || !tb) return ta == tb ? 0 : (!ta ? 1 : -1);
    for (int i = 0;; ++i) {
        const uint32_t ca = LowerAt(na, wa, i);
        const uint32_t cb = LowerAt(nb, wb, i);
        // A text that ends first yields 0 here and so sorts first: "ab" against "abc" differs at i
        // = 2, 0 against 'c', and gives -1.
        if (ca != cb) return ca < cb ? -1 : 1;
        if (ca == 0) return 0;
    }
}

// ------------------------------------------------------------- GListItemTable

GListItemTable::~GListItemTable() {
    // Inside the destructor this virtual call runs this class's DeselectAll, not an override.
    DeselectAll();
    mGrid.ClearRows();
}

int GListItemTable::Clear() {
    DeselectAll();
    mGrid.ClearRows();
    return 0;
}

void GListItemTable::RemoveItem(int row, int column) {
    if (row < 0 || column < 0) return;
    // The row and column stay, but emptying column 0 takes the row's selected and disabled state
    // with it.
    mGrid.SetCell(nullptr, uint32_t(row), uint32_t(column));
}

int GListItemTable::AddRow() {
    if (mGrid.AddRow() != 0) return -1;
    return int(mGrid.GetRowCount()) - 1;
}

int GListItemTable::InsertRow(int index) {
    // A negative index appends, since the row count is the position after the last row.
    return mGrid.InsertRow(index < 0 ? mGrid.GetRowCount() : uint32_t(index));
}

int GListItemTable::RemoveRow(int index) {
    // Refused before the cast, which would turn -1 into 4294967295.
    if (index < 0) return 3;
    return mGrid.RemoveRow(uint32_t(index));
}

int GListItemTable::MoveRow(int from, int to) {
    const int rows = GetRowCount();
    if (rows == 0) return 0;
    // With 5 rows, -2 becomes 0 and 9 becomes 4. The empty table has already returned, as rows - 1
    // would be -1 there.
    auto clamp = [rows](int v) { return v < 0 ? 0 : (v >= rows ? rows - 1 : v); };
    return mGrid.MoveRow(uint32_t(clamp(from)), uint32_t(clamp(to)));
}

int GListItemTable::SetItem(const GListItem& item, int row, int column) {
    if (row < 0 || column < 0) return 3;
    // Columns grow first, then rows: row 4 in a table of 2 rows adds three. If memory runs out,
    // those already added remain.
    while (uint32_t(column) >= mGrid.GetColumnCount())
        if (mGrid.AddColumn(nullptr) != 0) return 1;
    while (uint32_t(row) >= mGrid.GetRowCount())
        if (mGrid.AddRow() != 0) return 1;
    // The copy brings its flags along, so an item with LIF_SELECTED stored in column 0 makes its
    // row selected without deselecting the others.
    GListItem* copy = new (0, "GListItem") GListItem(item);
    if (!copy) return 1;
    const int result = mGrid.SetCell(copy, uint32_t(row), uint32_t(column), DeleteItem);
    // The copy belongs to the grid only once SetCell has succeeded.
    if (result != 0) delete copy;
    return result;
}

// The row count is one past the last index, so SetItem grows the table by one row.
int GListItemTable::AddItem(const GListItem& item) { return SetItem(item, GetRowCount(), 0); }

GListItem* GListItemTable::GetItem(int row, int column) const {
    if (row < 0 || column < 0) return nullptr;
    return static_cast<GListItem*>(mGrid.GetCell(uint32_t(row), uint32_t(column)));
}

// A row without a column-0 item fails this test, so callers that pass it may use RowItem(row)
// without a null check.
bool GListItemTable::IsSelectable(int row) const {
    const GListItem* item = RowItem(row);
    return item && !(item->mFlags & LIF_DISABLED);
}

int GListItemTable::SelectItem(int row, int select) {
    // A disabled or missing row leaves the existing selection as it was.
    if (!IsSelectable(row)) return 0;
    GListItem* item = RowItem(row);
    // Read before DeselectAll clears it. The result speaks of this row only, though other rows are
    // deselected even when select is 0.
    const bool was = (item->mFlags & LIF_SELECTED) != 0;
    DeselectAll();
    if (select)
        item->mFlags |= LIF_SELECTED;
    else
        item->mFlags &= ~LIF_SELECTED;
    return (select != 0) != was ? 1 : 0;
}

int GListItemTable::SelectRange(int from, int to) {
    const int rows = GetRowCount();
    // Without a valid starting row this becomes a single selection of row to.
    if (from < 0 || from >= rows) {
        if (!IsSelectable(to)) return 0;
        GListItem* item = RowItem(to);
        const bool was = (item->mFlags & LIF_SELECTED) != 0;
        DeselectAll();
        item->mFlags |= LIF_SELECTED;
        return was ? 0 : 1;
    }
    const int low = from < to ? from : to;
    const int high = from < to ? to : from;
    // Cleared directly: SetItemSelected refuses disabled rows, which would
    // stay selected outside the range.
    for (int r = 0; r < rows; ++r)
        if (r < low || r > high)
            if (GListItem* item = RowItem(r)) item->mFlags &= ~LIF_SELECTED;
    int changed = 0;
    // Rows already selected are kept and not counted: with enabled rows 2 to 5, of which 2 and 3
    // are selected, SelectRange(2, 5) sets 4 and 5 and returns 2.
    if (from < to) {
        for (int r = from; r <= to && r < rows; ++r) {
            GListItem* item = RowItem(r);
            if (item && !(item->mFlags & (LIF_DISABLED | LIF_SELECTED))) {
                item->mFlags |= LIF_SELECTED;
                ++changed;
            }
        }
    } else {
        // Also handles from == to. Each call returns 1 only when the row's state flips, so the sum
        // counts new selections.
        for (int r = from; r >= to && r >= 0; --r) changed += SetItemSelected(r, 1);
    }
    return changed;
}

int GListItemTable::SetItemSelected(int row, int select) {
    if (!IsSelectable(row)) return 0;
    GListItem* item = RowItem(row);
    const bool was = (item->mFlags & LIF_SELECTED) != 0;
    if ((select != 0) == was) return 0;
    if (select)
        item->mFlags |= LIF_SELECTED;
    else
        item->mFlags &= ~LIF_SELECTED;
    return 1;
}

void GListItemTable::DeselectAll() {
    const int rows = GetRowCount();
    for (int r = 0; r < rows; ++r)
        if (GListItem* item = RowItem(r)) item->mFlags &= ~LIF_SELECTED;
}

// The selected bit is left alone: a selected row stays selected when disabled, and DeselectAll can
// still clear it while SetItemSelected refuses.
int GListItemTable::SetItemDisabled(int row, int disabled) {
    GListItem* item = RowItem(row);
    if (!item) return 0;
    if (disabled)
        item->mFlags |= LIF_DISABLED;
    else
        item->mFlags &= ~LIF_DISABLED;
    return 1;
}

int GListItemTable::IsItemDisabled(int row) const {
    const GListItem* item = RowItem(row);
    return item && (item->mFlags & LIF_DISABLED) ? 1 : 0;
}

int GListItemTable::IsItemSelected(int row) const {
    const GListItem* item = RowItem(row);
    return item && (item->mFlags & LIF_SELECTED) ? 1 : 0;
}

int GListItemTable::GetItemValue(int row, int column) const {
    const GListItem* item = GetItem(row, column);
    // A missing cell and a stored value of 0 give the same result.
    return item ? item->mValue : 0;
}

const GUIStr& GListItemTable::GetItemText(int row, int column) const {
    const GListItem* item = GetItem(row, column);
    // Refers to the item's own text, so the reference lasts no longer than the item in that cell.
    return item ? item->mText : GUI_EmptyStr();
}

int GListItemTable::GetFirstSelected() const {
    const int rows = GetRowCount();
    for (int r = 0; r < rows; ++r)
        if (IsItemSelected(r)) return r;
    return -1;
}

int GListItemTable::GetSelectedCount() const {
    int count = 0;
    const int rows = GetRowCount();
    for (int r = 0; r < rows; ++r) count += IsItemSelected(r);
    return count;
}

int GListItemTable::GetNextEnabled(int row) const {
    const int rows = GetRowCount();
    // Any negative row starts the search at row 0, so -1 finds the first enabled row.
    for (int r = row < 0 ? 0 : row + 1; r < rows; ++r)
        if (IsSelectable(r)) return r;
    return -1;
}

int GListItemTable::GetPrevEnabled(int row) const {
    const int rows = GetRowCount();
    // With 4 rows, both 4 and 9 start the search at row 3.
    for (int r = (row > rows ? rows : row) - 1; r >= 0; --r)
        if (IsSelectable(r)) return r;
    return -1;
}

int GListItemTable::AddColumn() {
    if (mGrid.AddColumn(nullptr) != 0) return -1;
    return int(mGrid.GetColumnCount()) - 1;
}

int GListItemTable::InsertColumn(int index) {
    return mGrid.InsertColumn(nullptr, index < 0 ? mGrid.GetColumnCount() : uint32_t(index));
}

int GListItemTable::RemoveColumn(int index) {
    if (index < 0) return 3;
    return mGrid.RemoveColumn(uint32_t(index));
}

namespace {
// Carries the typed compare function and the column through the grid's untyped user pointer.
struct ItemSort {
    GListItemCompare compare;
    int column;
};
int CompareCells(const void* a, const void* b, void* user) {
    const ItemSort* s = static_cast<const ItemSort*>(user);
    return s->compare(static_cast<const GListItem*>(a), static_cast<const GListItem*>(b), s->column);
}
}  // namespace

void GListItemTable::SortRows(int column, GListItemCompare compare) {
    if (!compare || column < 0) return;
    ItemSort s{compare, column};
    mGrid.SortRows(uint32_t(column), CompareCells, &s);
}
