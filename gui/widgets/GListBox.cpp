// GListBox: row geometry and scrolling, drawing through the column
// templates, selection by keys, mouse and type-ahead, and folder listings.
#include "gui/widgets/GListBox.h"

#include <cstring>
#include <string>

#include "gui/GClassRegistry.h"
#include "gui/GDisplayDriver.h"
#include "gui/GInputDevice.h"
#include "gui/GPropertyStore.h"
#include "gui/GTimer.h"
#include "gui/widgets/GScrollBar.h"
#include "nixa/disk.h"
#include "nixa/filesys.h"
#include "nixa/print.h"

// Keeps a table of rows and shows a scrolled window of them, drawing the cells by moving one
// template child per column from row to row. OnBegin finds the templates by tags in their names;
// later code fetches them by id. Keys, mouse and typed characters change the selection through the
// row table, whose overrides write the current row, the anchor and the scroll back into the list.
// mScroll.y holds the negated offset of the content and is shared by geometry, hit testing and
// drawing. Selection changes are posted as events, while owner drawing sends its events during
// Draw.
const GFlagEntry gListStyleFlags[] = {
    {"LS_MULTISELECT", 0, LS_MULTISELECT},   {"LS_CHECKSELECT", 0, LS_CHECKSELECT},
    {"LS_DIVIDER", 0, LS_DIVIDER},           {"LS_ITEMTOOLTIPS", 0, LS_ITEMTOOLTIPS},
    {"LS_MENUSELECT", 0, LS_MENUSELECT},     {"LS_VARITEM", 0, LS_VARITEM},
    {"LS_DROPDOWN", 0, LS_DROPDOWN},         {"LS_WANTKEYINPUT", 0, LS_WANTKEYINPUT},
    {"LS_OWNERDRAW", 0, LS_OWNERDRAW},       {"LS_HIDECARET", 0, LS_HIDECARET},
    {"LS_STDBACKROUND", 0, LS_STDBACKROUND}, {nullptr, 0, 0},
};

namespace {

constexpr uint32_t kControl = GMOD_LCONTROL | GMOD_RCONTROL;
constexpr uint32_t kHome = 199;
constexpr uint32_t kEnd = 207;
constexpr uint32_t kKeyA = 30;

// False as soon as a repeat bit is set, so that a key or button held down does not toggle or
// accept over and over.
bool FirstPress(uint32_t flags) { return (flags & GINPUT_REPEATMASK) == 0; }

// Packs a cell into one event parameter, the row in the low 16 bits and the column above it: row
// 5, column 2 gives 0x20005. HandleEvent takes it apart the same way, which holds for rows up to
// 65535.
GParam Cell(int row, int column) { return (GParam(uint32_t(column)) << 16) | GParam(uint32_t(row) & 0xFFFF); }

// The tags of the template children, in the order of the kinds.
const char* const kTags[] = {"<COLUMN", "<CHECK", "<UNCHECK", "<HEADER"};

// The index of "<TAGn>" within a child's name; -1 when the name has no such tag.
int ParseTag(const std::string& name, const char* tag) {
    // The tags start with '<', so a search for "<CHECK" does not hit inside "<UNCHECK3>". For
    // "<COLUMN2>" the scan goes on at the digit and yields 2.
    const size_t at = name.find(tag);
    if (at == std::string::npos) return -1;
    size_t i = at + std::strlen(tag);
    int n = 0;
    size_t digits = 0;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9' && digits < 3) {
        n = n * 10 + (name[i] - '0');
        ++i;
        ++digits;
    }
    // No digit, a fourth digit, a missing '>' or a number too large for the template arrays all
    // count as no tag.
    if (digits == 0 || i >= name.size() || name[i] != '>' || n >= GLISTBOX_MAXCOLUMNS) return -1;
    return n;
}

std::string NarrowName(const GUIStr& name) {
    std::string out;
    for (int i = 0; i < name.GetLength(); ++i) {
        const int c = name.GetAt(i);
        out.push_back(c > 0 && c < 128 ? char(c) : '?');
    }
    return out;
}

}  // namespace

// ---------------------------------------------------------------- row table

int GListBoxTable::Clear() {
    const int r = GListItemTable::Clear();
    mOwner->mScroll = GPoint(0, 0);
    mOwner->mAnchorRow = -1;
    mOwner->mCurrentRow = -1;
    return r;
}

int GListBoxTable::RemoveRow(int index) {
    const int r = GListItemTable::RemoveRow(index);
    const int rows = GetRowCount();
    // With 5 rows and row 4 current, removing one leaves 4 rows and makes row 3 current. Removing
    // the last remaining row gives -1, the value for no row.
    if (mOwner->mCurrentRow >= rows) mOwner->mCurrentRow = rows - 1;
    if (mOwner->mAnchorRow >= rows) mOwner->mAnchorRow = rows - 1;
    // Must follow the removal: with fewer rows the old scroll could leave empty space below the
    // last one.
    mOwner->KeepViewFilled();
    return r;
}

int GListBoxTable::SelectItem(int row, int select) {
    const int r = GListItemTable::SelectItem(row, select);
    // The anchor and the current row follow when the base reports a nonzero result; otherwise they
    // stay. SetCurrentRow also scrolls the row into view.
    if (r) {
        mOwner->mAnchorRow = row;
        mOwner->SetCurrentRow(row, 1);
    }
    return r;
}

int GListBoxTable::SelectRange(int from, int to) {
    const int r = GListItemTable::SelectRange(from, to);
    if (r) {
        // The anchor is the end the range started from, so a later Shift selection can extend from
        // there. A start outside the table is replaced by the other end.
        mOwner->mAnchorRow = from >= 0 && from < GetRowCount() ? from : to;
        mOwner->SetCurrentRow(to, 1);
    }
    return r;
}

int GListBoxTable::SetItemSelected(int row, int select) {
    const int r = GListItemTable::SetItemSelected(row, select);
    // Unlike SelectItem, this override writes no anchor: after a Ctrl+click a Shift+click still
    // extends from the earlier one.
    if (r) mOwner->SetCurrentRow(row, 1);
    return r;
}

void GListBoxTable::DeselectAll() {
    GListItemTable::DeselectAll();
    mOwner->mAnchorRow = -1;
    mOwner->mCurrentRow = -1;
}

// ---------------------------------------------------------------- class

GListBox::GListBox(GUI* parent) : GWidget(parent) {}

GListBox::~GListBox() = default;

int GListBox::ReadProperties(GPropertyStore* store) {
    if (store) {
        store->ReadInt("GListBox.mRowHeight", mRowHeight, 0);
        store->ReadFlags("GListBox.mListStyle", mListStyle, gListStyleFlags, 0);
        store->ReadULong("GListBox.mDropRows", mDropRows, 0);
        // A list without a row height shows no rows; said once per list.
        if (mRowHeight == 0 && !mZeroHeightReported) {
            mZeroHeightReported = true;
            const std::string name = NarrowName(mName);
            PRINT_warning("List box \"%s\" has no row height; it shows no rows\n", name.c_str());
        }
    }
    return GWidget::ReadProperties(store);
}

int GListBox::WriteProperties(GPropertyStore* store) {
    if (store) {
        store->WriteInt("GListBox.mRowHeight", mRowHeight, 0);
        store->WriteFlags("GListBox.mListStyle", mListStyle, gListStyleFlags, 0);
        store->WriteULong("GListBox.mDropRows", mDropRows, 0);
    }
    return GWidget::WriteProperties(store);
}

GResult GListBox::HandleEvent(int event, GParam a, GParam b) {
    switch (event) {
        case WEVENT_FRAMERESIZE:
            if (a) mScroll.y = 0;
            break;
        case LEVENT_ITEMCOLOR:
            // The two owner-draw events come back to the list itself: Draw and DrawItem send them
            // when LS_OWNERDRAW is set, and this is the standard answer. The first parameter
            // carries the driver, the second the cell packed by Cell, and the colour travels back
            // as the event's result.
            return GResult(GetItemColor(reinterpret_cast<GDisplayDriver*>(a), int(b & 0xFFFF), int(b >> 16)));
        case LEVENT_DRAWITEM:
            DrawItem(reinterpret_cast<GDisplayDriver*>(a), int(b & 0xFFFF), int(b >> 16));
            return 1;
        case LEVENT_SELCHANGED: OnSelectionChanged(); break;
        default: break;
    }
    return GWidget::HandleEvent(event, a, b);
}

void GListBox::OnChildEvent(GUI* child, int event, GParam, GParam b) {
    if (!child || event != BEVENT_PRESSED) return;
    for (int n = 0; n < GLISTBOX_MAXCOLUMNS; ++n) {
        if ((mHeaderMask & (1u << n)) && mTemplateIds[kHeader][n] == child->mId) {
            PostEvent(LEVENT_HEADERSELECTED, GParam(n), b);
            return;
        }
    }
}

// ---------------------------------------------------------------- templates

GUI* GListBox::Template(int kind, int n) const {
    // Pointers to the four mask members, indexed by kind. kTags and the array in OnBegin must keep
    // the same order, or a tag would be looked up under another kind.
    static const uint32_t GListBox::*const masks[] = {&GListBox::mColumnMask, &GListBox::mCheckMask,
                                                      &GListBox::mUncheckMask, &GListBox::mHeaderMask};
    if (n < 0 || n >= GLISTBOX_MAXCOLUMNS || !(this->*masks[kind] & (1u << n))) return nullptr;
    return FindChildById(mTemplateIds[kind][n]);
}

GUI* GListBox::GetColumn(int n) const { return Template(kColumn, n); }
GUI* GListBox::GetCheck(int n) const { return Template(kCheck, n); }
GUI* GListBox::GetUncheck(int n) const { return Template(kUncheck, n); }
GUI* GListBox::GetHeader(int n) const { return Template(kHeader, n); }

GResult GListBox::OnBegin() {
    // Cleared first, so that a second begin works from the children present now and no old bit
    // keeps a stale id in use.
    mColumnMask = mCheckMask = mUncheckMask = mHeaderMask = 0;
    uint32_t* masks[] = {&mColumnMask, &mCheckMask, &mUncheckMask, &mHeaderMask};
    for (uint32_t i = 0; i < mChildren.GetCount(); ++i) {
        GUI* child = static_cast<GUI*>(mChildren.GetAt(i));
        if (!child) continue;
        const std::string name = NarrowName(child->mName);
        for (int kind = 0; kind < kTemplateKinds; ++kind) {
            const int n = ParseTag(name, kTags[kind]);
            if (n < 0) continue;
            *masks[kind] |= 1u << n;
            // When two children carry the same tag, the later one wins, because its id overwrites
            // the first.
            mTemplateIds[kind][n] = child->mId;
            // Templates stay hidden; a header's presses come to the list.
            child->mStyle |= kind == kHeader ? GS_NOTIFY : GS_HIDE;
            break;
        }
    }
    // Runs after the whole scan, since a header may come before its column among the children. The
    // header takes over the column's x and width so that the two line up.
    for (int n = 0; n < GLISTBOX_MAXCOLUMNS; ++n) {
        GUI* header = GetHeader(n);
        GUI* column = GetColumn(n);
        if (!header || !column) continue;
        header->mBounds.x = column->mBounds.x;
        header->mBounds.width = column->mBounds.width;
    }
    return GWidget::OnBegin();
}

// ---------------------------------------------------------------- geometry

int GListBox::GetRowHeight(int row) const {
    if (mListStyle & LS_VARITEM) {
        // With LS_VARITEM a row's height is the mExtra of its first cell; a missing cell or a
        // value of 0 or less falls back to the common height.
        const GListItem* item = mItems.GetItem(row, 0);
        if (item && item->mExtra > 0) return item->mExtra;
    }
    return mRowHeight > 0 ? mRowHeight : 0;
}

int GListBox::GetRowTop(int row) const {
    // With equal heights the top is a product: row 7 at height 20 starts at 140. Otherwise the
    // heights above are added up, so the cost grows with the row number.
    if (!(mListStyle & LS_VARITEM)) return row * (mRowHeight > 0 ? mRowHeight : 0);
    int top = 0;
    for (int r = 0; r < row && r < GetRowCount(); ++r) top += GetRowHeight(r);
    return top;
}

int GListBox::GetFirstVisibleRow() const {
    const int rows = GetRowCount();
    if (!(mListStyle & LS_VARITEM)) {
        if (mRowHeight <= 0) return -1;
        // A scroll of -60 at height 20 gives row 3. The division drops the remainder, so -65 gives
        // row 3 as well, although its top is cut off.
        return GUI_ClampInt(-mScroll.y / mRowHeight, 0, rows - 1);
    }
    int top = 0;
    for (int r = 0; r < rows; ++r) {
        // Here the first row is the one whose top edge is not scrolled off: with heights 20, 30
        // and 20 and a scroll of -25, row 1 starts at 20 and is passed over, and row 2 at 50 is
        // the answer.
        if (top >= -mScroll.y) return r;
        top += GetRowHeight(r);
    }
    return rows - 1;
}

int GListBox::GetVisibleRowCount() const {
    // Counts whole rows: a height of 105 with rows of 20 gives 5. It follows from the box alone
    // and may exceed the number of rows, which is why GetLastVisibleRow clamps.
    if (!(mListStyle & LS_VARITEM)) return mRowHeight > 0 ? mBounds.height / mRowHeight : 0;
    const int first = GetFirstVisibleRow();
    if (first < 0) return 0;
    int used = 0;
    int count = 0;
    for (int r = first; r < GetRowCount(); ++r) {
        used += GetRowHeight(r);
        if (used > mBounds.height) break;
        ++count;
    }
    return count;
}

int GListBox::GetLastVisibleRow() const {
    const int count = GetVisibleRowCount();
    if (count == 0) return -1;
    return GUI_ClampInt(GetFirstVisibleRow() + count - 1, 0, GetRowCount() - 1);
}

void GListBox::EnsureVisible(int row) {
    const int rows = GetRowCount();
    if (rows == 0) return;
    // Callers may ask for rows beyond either end, as OnVScroll does with first - 1 and last + 1;
    // the clamp turns these into the end rows.
    row = GUI_ClampInt(row, 0, rows - 1);
    const int first = GetFirstVisibleRow();
    if (first < 0) return;
    if (row < first) {
        mScroll.y = -GetRowTop(row);
        return;
    }
    if (row <= GetLastVisibleRow()) return;
    if (!(mListStyle & LS_VARITEM)) {
        const int count = GetVisibleRowCount();
        // Scrolls just far enough to make the row the last whole one: with 10 rows visible, asking
        // for row 12 puts row 3 on top.
        if (count > 0) mScroll.y = -GetRowTop(row - count + 1);
        return;
    }
    // Row by row: heights differ. Ends at the row itself at the latest.
    for (int top = GetFirstVisibleRow(); top < row && row > GetLastVisibleRow(); ++top)
        mScroll.y = -GetRowTop(top + 1);
}

void GListBox::KeepViewFilled() {
    const int rows = GetRowCount();
    if (rows == 0) {
        mScroll = GPoint(0, 0);
        return;
    }
    // Ten rows of 20 are 200 high, so in a box of 80 the scroll may go down to -120. When the rows
    // fit, the limit is 0 and the list returns to its top.
    const int total = GetRowTop(rows - 1) + GetRowHeight(rows - 1);
    const int most = total > mBounds.height ? total - mBounds.height : 0;
    if (-mScroll.y > most) mScroll.y = -most;
}

void GListBox::SetCurrentRow(int row, int scrollIntoView) {
    mCurrentRow = row;
    if (scrollIntoView && row >= 0) EnsureVisible(row);
}

void GListBox::SetDropRows(int n) {
    if ((mListStyle & LS_DROPDOWN) && n >= 0) mDropRows = uint32_t(n);
}

int GListBox::RowAtLocalY(int y) const {
    if (!(mListStyle & LS_VARITEM)) {
        if (mRowHeight <= 0 || y < 0) return -1;
        // y counts from the top of the box: with row 3 first and a height of 20, y = 45 gives 3 +
        // 2, row 5. A point below the last row gives -1.
        const int row = GetFirstVisibleRow() + y / mRowHeight;
        return row < GetRowCount() ? row : -1;
    }
    // Taking off the negative scroll turns y into a position in the content. Each row owns its top
    // pixel but not the one at its end, so a border belongs to the lower row.
    const int content = y - mScroll.y;
    int top = 0;
    for (int r = 0; r < GetRowCount(); ++r) {
        const int h = GetRowHeight(r);
        if (content >= top && content < top + h) return r;
        top += h;
    }
    return -1;
}

int GListBox::GetRowAtMouse() {
    if (!IsMouseOver() || !IsEnabled() || GetRowCount() == 0) return -1;
    return RowAtLocalY(ScreenToClient(GUI_GetMousePos()).y);
}

int GListBox::GetCheckColumnAtMouse() {
    if (!IsMouseOver() || !IsEnabled()) return -1;
    const int x = ScreenToClient(GUI_GetMousePos()).x;
    for (int n = 0; n < GLISTBOX_MAXCOLUMNS; ++n) {
        const GUI* check = GetCheck(n);
        if (check && x >= check->mBounds.x && x < check->mBounds.x + check->mBounds.width) return n;
    }
    return -1;
}

// ---------------------------------------------------------------- layout, scrolling

void GListBox::LayoutChildren(GDisplayDriver* driver) {
    GWidget::LayoutChildren(driver);
    if ((mListStyle & LS_DROPDOWN) && mDropRows != 0) {
        const int rows = GetRowCount();
        // A drop-down list is as high as its rows up to the limit: with mDropRows 8 and a row
        // height of 20, 3 rows give 60 and 30 rows give 160.
        const int shown = uint32_t(rows) < mDropRows ? rows : int(mDropRows);
        mBounds.height = shown * (mRowHeight > 0 ? mRowHeight : 0);
    }
}

void GListBox::UpdateScrollBar(GUI* scrollBar) {
    if (!scrollBar || !scrollBar->IsKindOfClass(&GScrollBar::StaticClassName)) return;
    auto* bar = static_cast<GScrollBar*>(scrollBar);
    if (bar->IsHorizontal()) return;
    const int rows = GetRowCount();
    const int visible = GetVisibleRowCount();
    if (rows <= visible || visible <= 0) {
        bar->Enable(0);
        bar->Show(0);
        return;
    }
    bar->Enable(1);
    bar->Show(1);
    // Positions are the numbers of top rows, so the range ends where the last row comes into view:
    // 100 rows with 20 visible give 0 to 80 and a visible share of 0.2.
    bar->SetRange(0, rows - visible, float(visible) / float(rows));
    const int first = GetFirstVisibleRow();
    bar->SetPos(first);
    bar->EnableMinus(first > 0 ? 1 : 0);
    bar->EnablePlus(GetLastVisibleRow() < rows - 1 ? 1 : 0);
}

int GListBox::OnVScroll(GParam a, GParam b) {
    const int first = GetFirstVisibleRow();
    const int last = GetLastVisibleRow();
    const int count = GetVisibleRowCount();
    switch (int(a)) {
        // Line and page commands name a row outside the view and let EnsureVisible do the
        // scrolling. With rows 10 to 19 of equal height visible, SB_PAGEEND asks for row 29, which
        // puts row 20 on top.
        case SB_LINESTART: EnsureVisible(first - 1); break;
        case SB_LINEEND: EnsureVisible(last + 1); break;
        case SB_PAGESTART: EnsureVisible(first - count); break;
        case SB_PAGEEND: EnsureVisible(last + count); break;
        case SB_THUMBPOS: {
            const int rows = GetRowCount();
            if (rows > 0) mScroll.y = -GetRowTop(GUI_ClampInt(int(b), 0, rows - 1));
            break;
        }
        case SB_START: EnsureVisible(0); break;
        case SB_END: EnsureVisible(GetRowCount() - 1); break;
        default: return 0;
    }
    return 1;
}

// ---------------------------------------------------------------- drawing

void GListBox::DrawBackground(GDisplayDriver* driver, const GRect& rect) {
    if (!(mListStyle & LS_STDBACKROUND)) return;
    const GColor back = driver->GetColor(CLRS_BACKGROUND);
    driver->DrawRect(rect, &back, 1);
    const GColor edge = driver->GetColor(CLRS_EDGE);
    driver->DrawRect(rect, &edge, 0);
}

void GListBox::DrawSelection(GDisplayDriver* driver, const GRect& rect) {
    const GColor hilite = driver->GetColor(CLRS_HILITE);
    driver->DrawRect(rect, &hilite, 1);
}

void GListBox::DrawRowDivider(GDisplayDriver* driver, const GPoint& from, const GPoint& to) {
    const GColor c = driver->GetColor(CLRS_DIVIDOR);
    driver->DrawLine(from, to, c, c);
}

void GListBox::DrawColumnDivider(GDisplayDriver* driver, const GPoint& from, const GPoint& to) {
    const GColor c = driver->GetColor(CLRS_DIVIDOR);
    driver->DrawLine(from, to, c, c);
}

uint32_t GListBox::GetItemColor(GDisplayDriver* driver, int row, int) {
    if (!driver) return 0;
    int slot = CLRS_SELECTED;
    // The order of the tests is the priority: disabled beats selected, and LS_HIDECARET makes a
    // selected row look normal. The focus colour needs the current row and either the focus or
    // GS_NOFOCUS; other selected rows keep CLRS_SELECTED.
    if (!IsEnabled() || mItems.IsItemDisabled(row))
        slot = CLRS_DISABLED;
    else if (!mItems.IsItemSelected(row) || (mListStyle & LS_HIDECARET))
        slot = CLRS_NORMAL;
    else if (row == mCurrentRow && (HasFocus() || (mStyle & GS_NOFOCUS)))
        slot = CLRS_FOCUS;
    return driver->GetColor(slot);
}

void GListBox::DrawItem(GDisplayDriver* driver, int row, int column) {
    GUI* templ = GetColumn(column);
    const GListItem* item = mItems.GetItem(row, column);
    if (!driver || !templ || !item) return;
    // The template is shared by the cells of its column, so text, palette and colour must be set
    // right before DrawTree. The text is emptied afterwards so that the template does not hold on
    // to a row's content.
    templ->SetText(item->mText);
    driver->SelectPalette(templ->GetPalette());
    templ->mColor = (mListStyle & LS_OWNERDRAW)
                        ? uint32_t(SendEvent(LEVENT_ITEMCOLOR, reinterpret_cast<GParam>(driver), Cell(row, column)))
                        : GetItemColor(driver, row, column);
    templ->DrawTree(driver, 0);
    templ->SetText(GUIStr());
}

void GListBox::Draw(GDisplayDriver* driver) {
    const int first = GetFirstVisibleRow();
    const int last = GetLastVisibleRow();
    const GRect self = driver->GetWidgetRect();
    driver->SelectPalette(GetPalette());
    DrawBackground(driver, self);
    if (first < 0 || last < 0) return;
    // One row more on each side where there is one: the visible count covers whole rows, but a row
    // cut by an edge must be drawn too.
    const int from = first > 0 ? first - 1 : 0;
    const int to = last + 1 < GetRowCount() ? last + 1 : last;
    const int originY = self.y + mScroll.y;

    for (int row = from; row <= to; ++row) {
        const GRect rect(self.x, originY + GetRowTop(row), self.width, GetRowHeight(row));
        const GListItem* item = mItems.GetItem(row, 0);
        if (item && (item->mFlags & LIF_DIVIDER)) {
            const int y = rect.y + rect.height - 1;
            if (y >= self.y && y < self.y + self.height)
                DrawRowDivider(driver, GPoint(rect.x, y), GPoint(rect.x + rect.width - 1, y));
        }
        // Selection bars are painted before the cells; the other way round they would cover the
        // text. Rows partly outside the box are cut to it first.
        if (mItems.IsItemSelected(row) && !(mListStyle & LS_HIDECARET)) {
            const GRect clipped = GRect::Intersection(rect, self);
            if (clipped.width > 0 && clipped.height > 0) DrawSelection(driver, clipped);
        }
    }

    // Each template stands in for its cells, moved down to each row.
    const uint32_t id = mId;
    for (int column = 0; column < mItems.GetColumnCount() && column < GLISTBOX_MAXCOLUMNS; ++column) {
        GUI* templ = GetColumn(column);
        if (!templ) continue;
        // The template's bounds and hidden state are borrowed for the column and put back after
        // it. Each row's y is worked out from the saved y, so the offsets do not add up.
        const GRect saved = templ->mBounds;
        templ->mStyle &= ~GS_HIDE;
        for (int row = from; row <= to; ++row) {
            templ->mBounds.y = saved.y + GetRowTop(row);
            if (mListStyle & LS_OWNERDRAW)
                SendEvent(LEVENT_DRAWITEM, reinterpret_cast<GParam>(driver), Cell(row, column));
            else
                DrawItem(driver, row, column);
            // A handler of the events sent while drawing may destroy the list. The id was copied
            // before the loop because mId could no longer be read then; when the lookup no longer
            // gives this object, the method leaves without touching members or templates.
            if (GUI_GetWidget(id) != this) return;
        }
        templ->mBounds = saved;
        templ->mStyle |= GS_HIDE;
    }

    if (mListStyle & LS_CHECKSELECT) {
        for (int column = 0; column < GLISTBOX_MAXCOLUMNS; ++column) {
            GUI* check = GetCheck(column);
            GUI* uncheck = GetUncheck(column);
            if (!check && !uncheck) continue;
            for (int row = from; row <= to; ++row) {
                const GListItem* item = mItems.GetItem(row, column);
                // A checked cell uses the check template and any other the uncheck one. If the
                // layout has just one of the two, cells in the other state draw nothing.
                GUI* templ = item && (item->mFlags & LIF_CHECKED) ? check : uncheck;
                if (!item || !templ) continue;
                const GRect saved = templ->mBounds;
                templ->mBounds.y = saved.y + GetRowTop(row);
                templ->mStyle &= ~GS_HIDE;
                templ->DrawTree(driver, 0);
                templ->mStyle |= GS_HIDE;
                templ->mBounds = saved;
            }
        }
    }

    if (mListStyle & LS_DIVIDER) {
        for (int column = 0; column < GLISTBOX_MAXCOLUMNS; ++column) {
            const GUI* templ = GetColumn(column);
            if (!templ) continue;
            const int x = self.x + mScroll.x + templ->mBounds.x + templ->mBounds.width;
            if (x >= self.x && x < self.x + self.width)
                DrawColumnDivider(driver, GPoint(x, self.y), GPoint(x, self.y + self.height - 1));
        }
    }
}

// ---------------------------------------------------------------- selection helpers

std::vector<int> GListBox::SelectedRows() const {
    std::vector<int> rows;
    for (int r = 0; r < GetRowCount(); ++r)
        if (mItems.IsItemSelected(r)) rows.push_back(r);
    return rows;
}

void GListBox::PostIfChanged(const std::vector<int>& before) {
    // The argument must be a copy taken before the change. Comparing whole row lists keeps quiet
    // when a key selects the row that was selected already.
    if (SelectedRows() != before) PostEvent(LEVENT_SELCHANGED, 0, 0);
}

void GListBox::MoveTo(int row, uint32_t flags) {
    if (row < 0) return;
    const std::vector<int> before = SelectedRows();
    SetCurrentRow(row, 1);
    if ((mListStyle & LS_MULTISELECT) && (flags & GMOD_SHIFT)) {
        // Read before SelectRange, because the table's override writes mAnchorRow. With the anchor
        // at 3 and row 5 current, Shift+Down selects 3 to 6 and the anchor stays at 3.
        const int anchor = mAnchorRow;
        mItems.SelectRange(anchor >= 0 ? anchor : row, row);
        mAnchorRow = anchor >= 0 ? anchor : row;
    } else {
        mItems.SelectItem(row, 1);
    }
    mCurrentRow = row;
    PostIfChanged(before);
}

void GListBox::ToggleCheck(int row, int column) {
    GListItem* item = mItems.GetItem(row, column);
    if (!item || mItems.IsItemDisabled(row)) return;
    item->mFlags ^= LIF_CHECKED;
    PostEvent(LEVENT_CHECKED, Cell(row, column), (item->mFlags & LIF_CHECKED) ? 1 : 0);
}

// The row a page key moves to; -1 when it would not move that way.
int GListBox::PageTarget(bool down) const {
    const int count = GetVisibleRowCount();
    if (down) {
        // With row 5 current and 10 rows visible the point is 15. The search starts after the row
        // it is given, so passing 14 tries row 15 itself first; if that finds nothing, the nearest
        // enabled row before the point is taken.
        const int point = mCurrentRow + count;
        int r = mItems.GetNextEnabled(point - 1);
        if (r < 0) r = mItems.GetPrevEnabled(point);
        // The fallback may end at the current row or before it. Such a result becomes -1, which
        // MoveTo ignores, so Page Down cannot move up.
        return r > mCurrentRow ? r : -1;
    }
    const int point = mCurrentRow - count;
    int r = mItems.GetPrevEnabled(point + 1);
    if (r < 0) r = mItems.GetNextEnabled(point - 1);
    return r >= 0 && r < mCurrentRow ? r : -1;
}

// ---------------------------------------------------------------- keys

int GListBox::OnKeyDown(uint32_t key, uint32_t flags) {
    const bool first = FirstPress(flags);
    const int rows = GetRowCount();
    switch (key) {
        case GKEY_ESCAPE:
            ReleaseCapture();
            return GWidget::OnKeyDown(key, flags);
        case GKEY_RETURN:
            if (first && mItems.GetFirstSelected() >= 0) PostEvent(WEVENT_ACCEPT, 0, 0);
            return 1;
        case kKeyA:
            if ((flags & kControl) && (mListStyle & LS_MULTISELECT) && first) {
                const std::vector<int> before = SelectedRows();
                if (rows > 0) mItems.SelectRange(0, rows - 1);
                PostIfChanged(before);
                return 1;
            }
            return GWidget::OnKeyDown(key, flags);
        case GKEY_SPACE:
            // Space flips the check of each column that has a check template, in the first
            // selected row. With LS_MULTISELECT the key goes to the base class instead.
            if ((mListStyle & LS_CHECKSELECT) && !(mListStyle & LS_MULTISELECT) && first) {
                const int row = mItems.GetFirstSelected();
                if (row >= 0)
                    for (int n = 0; n < GLISTBOX_MAXCOLUMNS; ++n)
                        if (GetCheck(n)) ToggleCheck(row, n);
                return 1;
            }
            return GWidget::OnKeyDown(key, flags);
        case kHome:
            if (mCurrentRow > 0) MoveTo(mItems.GetNextEnabled(-1), flags);
            return 1;
        case kEnd:
            MoveTo(mItems.GetPrevEnabled(rows), flags);
            return 1;
        case GKEY_UP:
            // With nothing selected, Up enters the list at the last enabled row and Down at the
            // first. Otherwise both step from the current row and pass over disabled ones.
            if (mItems.GetFirstSelected() < 0)
                MoveTo(mItems.GetPrevEnabled(rows), flags);
            else
                MoveTo(mItems.GetPrevEnabled(mCurrentRow), flags);
            return 1;
        case GKEY_DOWN:
            if (mItems.GetFirstSelected() < 0)
                MoveTo(mItems.GetNextEnabled(-1), flags);
            else
                MoveTo(mItems.GetNextEnabled(mCurrentRow), flags);
            return 1;
        case GKEY_PAGEUP:
            if (mCurrentRow > 0) MoveTo(PageTarget(false), flags);
            return 1;
        case GKEY_PAGEDOWN:
            if (mCurrentRow < rows - 1) MoveTo(PageTarget(true), flags);
            return 1;
        case GKEY_LEFT:
            FocusPrevTabStop();
            return 1;
        case GKEY_RIGHT:
            FocusNextTabStop();
            return 1;
        default:
            return GWidget::OnKeyDown(key, flags);
    }
}

int GListBox::OnButtonDown(uint32_t button, uint32_t flags) {
    switch (button) {
        case 3: return OnKeyDown(GKEY_DOWN, flags);
        case 4: return OnKeyDown(GKEY_UP, flags);
        case 7: return OnKeyDown(GKEY_RETURN, flags);
        default: return GWidget::OnButtonDown(button, flags);
    }
}

int GListBox::OnChar(uint32_t ch, uint32_t flags) {
    if (mListStyle & LS_WANTKEYINPUT) {
        const uint32_t now = GUI_GetTickCount();
        // The unsigned difference stays right when the counter wraps: from 0xFFFFFFF0 to 0x10 is
        // 32 ticks. A pause longer than GUI_GetTickRate() ticks starts a new search text.
        if (now - mTypeAheadTick > GUI_GetTickRate()) mTypeAhead.Empty();
        mTypeAheadTick = now;
        if (flags & GINPUT_WIDECHAR)
            mTypeAhead.AppendCharW(char16_t(ch));
        else
            mTypeAhead.AppendCharA(char(ch));
        if (mTypeAhead.GetLength() != 0) {
            // The search begins with the current row itself, so further letters stay on it while
            // it still matches: on "Stone", typing "s", "t", "o" does not move away.
            const int row = FindString(mTypeAhead, LFIND_PREFIXNOCASE | LFIND_FROMCURRENT | LFIND_SKIPDISABLED);
            if (row >= 0) {
                const std::vector<int> before = SelectedRows();
                mItems.SelectItem(row, 1);
                mCurrentRow = row;
                mAnchorRow = row;
                EnsureVisible(row);
                PostIfChanged(before);
            }
        }
    }
    return GWidget::OnChar(ch, flags);
}

int GListBox::FindString(const GUIStr& text, uint32_t flags) const {
    const int length = text.GetLength();
    const int rows = GetRowCount();
    if (length == 0 || rows == 0) return -1;
    const int start = (flags & LFIND_FROMCURRENT) && mCurrentRow >= 0 && mCurrentRow < rows ? mCurrentRow : 0;
    for (int i = 0; i < rows; ++i) {
        // Wraps past the end so that each row is tried once: from row 3 of 5 the order is 3, 4, 0,
        // 1, 2.
        const int row = (start + i) % rows;
        if ((flags & LFIND_SKIPDISABLED) && mItems.IsItemDisabled(row)) continue;
        const GUIStr& cell = mItems.GetItemText(row, 0);
        if (cell.GetLength() == 0) continue;
        // The length test keeps a cell shorter than the typed text from matching. Without the
        // prefix flag the cell must equal the text as a whole.
        const bool match = (flags & LFIND_PREFIXNOCASE) ? cell.GetLength() >= length && cell.EqualsNoCaseN(text, length)
                                                          : cell == text;
        if (match) return row;
    }
    return -1;
}

// ---------------------------------------------------------------- mouse

int GListBox::OnMouseDown(uint32_t button, uint32_t flags) {
    if (button > 1) return GWidget::OnMouseDown(button, flags);
    const bool first = FirstPress(flags);
    // A click on a check returns before SetCapture. The selection stays as it is, and the release
    // does not find a capture taken here.
    if ((mListStyle & LS_CHECKSELECT) && first && !HasCapture()) {
        const int column = GetCheckColumnAtMouse();
        const int row = GetRowAtMouse();
        if (column >= 0 && row >= 0) {
            ToggleCheck(row, column);
            SetFocus();
            return 1;
        }
    }
    if (!IsMouseOver() && HasCapture()) {
        // The list holds the capture and the pointer has left it: repeats scroll line by line
        // while it is above or below, and a fresh press out there just takes the focus.
        if (!first) {
            const int y = ScreenToClient(GUI_GetMousePos()).y;
            if (y >= mBounds.height && mCurrentRow < GetRowCount() - 1)
                SendEvent(WEVENT_VSCROLL, SB_LINEEND, 0);
            else if (y < 0 && mCurrentRow > 0)
                SendEvent(WEVENT_VSCROLL, SB_LINESTART, 0);
        }
        SetFocus();
        return 1;
    }
    SetCapture();
    const int row = GetRowAtMouse();
    if (row >= 0) {
        // The first click has selected the row, the second accepts it. With LS_MENUSELECT nothing
        // is posted here, since OnMouseUp accepts on release and the event would come twice.
        if ((flags & GINPUT_DOUBLECLICK) && button == 0 && mItems.IsItemSelected(row)) {
            if (!(mListStyle & LS_MENUSELECT)) PostEvent(WEVENT_ACCEPT, 0, 0);
        } else if (first) {
            if (button == 1) {
                // Button 1 on a selected row moves just the current row, so a multiple selection
                // survives the click.
                if (!mItems.IsItemSelected(row))
                    mItems.SelectItem(row, 1);
                else
                    SetCurrentRow(row, 1);
            } else if ((mListStyle & LS_MULTISELECT) && (flags & kControl)) {
                mItems.SetItemSelected(row, mItems.IsItemSelected(row) ? 0 : 1);
            } else if ((mListStyle & LS_MULTISELECT) && (flags & GMOD_SHIFT)) {
                const int anchor = mAnchorRow >= 0 ? mAnchorRow : row;
                mItems.SelectRange(anchor, row);
            } else {
                mItems.SelectItem(row, 1);
                SetCurrentRow(row, 1);
            }
        }
    }
    SetFocus();
    return 1;
}

int GListBox::OnMouseUp(uint32_t button, uint32_t flags) {
    if (button > 1) return GWidget::OnMouseUp(button, flags);
    if (!HasCapture()) return GWidget::OnMouseUp(button, flags);
    // Pressing a button changes the selection without posting LEVENT_SELCHANGED; the notice comes
    // with the release, even if the same row was selected before. In a menu list the release of
    // button 0 accepts instead.
    if (mItems.GetFirstSelected() >= 0) {
        if (button == 0 && (mListStyle & LS_MENUSELECT))
            PostEvent(WEVENT_ACCEPT, 0, 0);
        else
            PostEvent(LEVENT_SELCHANGED, 0, 0);
    }
    ReleaseCapture();
    return 1;
}

int GListBox::OnMouseMove(const GPoint& delta, uint32_t flags) {
    if (mListStyle & LS_MENUSELECT) {
        const int row = GetRowAtMouse();
        if (row >= 0 && !mItems.IsItemSelected(row) && mItems.SelectItem(row, 1)) PostEvent(LEVENT_SELCHANGED, 0, 0);
    }
    if (mListStyle & LS_ITEMTOOLTIPS) {
        // Climbs from the list to the nearest widget with a live tooltip and resets that one, so
        // that the tip does not go on showing a row the pointer has left. The class test must come
        // before the cast, as mStdToolTipId is read through GWidget.
        for (GUI* w = this; w; w = w->mParent) {
            if (!w->IsKindOfClass(&GWidget::StaticClassName)) continue;
            const uint32_t tip = static_cast<GWidget*>(w)->mStdToolTipId;
            if (tip && GUI_GetWidget(tip)) {
                GUI_PostMessage(tip, TTEVENT_RESET, 0, 0);
                break;
            }
        }
    }
    return GWidget::OnMouseMove(delta, flags);
}

int GListBox::OnMouseIdle(uint32_t ticks, uint32_t flags) {
    if (mListStyle & LS_ITEMTOOLTIPS) {
        // The tip text is set before the base class runs and comes from the second text of the
        // row's first cell. Away from the rows it is emptied, so that no old text remains.
        const int row = GetRowAtMouse();
        const GListItem* item = row >= 0 ? mItems.GetItem(row, 0) : nullptr;
        if (item)
            mToolTip = item->mText2;
        else
            mToolTip.Empty();
    }
    return GWidget::OnMouseIdle(ticks, flags);
}

void GListBox::OnFocusLost(GUI* newFocus) {
    ReleaseCapture();
    GWidget::OnFocusLost(newFocus);
}

void GListBox::OnSelectionChanged() {}

// ---------------------------------------------------------------- folder listing

int GListBox::AddFiles(int column, const GUIStr& folder, const GUIStr& pattern, uint32_t options,
                       uint32_t attributeMask, GListFilesCallback callback, uintptr_t userValue) {
    if (column < 0 || column >= GLISTBOX_MAXCOLUMNS) return 0;
    mListFailure.Empty();
    // The folder goes into the search path: the process's current folder
    // stays where it is, whatever the listing meets.
    const std::string wild = pattern.GetLength() ? NarrowName(pattern) : std::string("*.*");
    FINDDATA find;
    if (options & LISTFILES_NATIVEFOLDER) {
        // The system's own name, byte for byte.
        const std::string native = folder.IsWide() ? NarrowName(folder) : std::string(folder.GetNarrow() ? folder.GetNarrow() : "");
        char why[160];
        // This branch keeps the reason for a failure in mListFailure. The other one returns 0 with
        // the text left empty, just as a listing without matches does.
        if (!FILE_findfirstnative(native.c_str(), wild.c_str(), &find, why, sizeof why)) {
            mListFailure = why;
            return 0;
        }
    } else {
        std::string search = NarrowName(folder);
        // "data" and "*.txt" become "data\*.txt". An empty folder gets no separator, which would
        // turn the search to the root of the drive.
        if (!search.empty() && search.back() != '\\' && search.back() != '/') search += '\\';
        search += wild;
        if (!FILE_findfirst(search.c_str(), &find)) return 0;
    }
    int taken = 0;
    do {
        const char* name = find.name;
        // In a do loop, continue goes on to the condition, so FILE_findnext still runs and a
        // skipped entry does not stall the listing.
        if (std::strcmp(name, ".") == 0) continue;
        if (std::strcmp(name, "..") == 0 && !(attributeMask & FILEATTR_DIRECTORY)) continue;
        // One attribute bit in common with the mask is enough; a mask of 0 takes nothing.
        if (!(find.attributes & attributeMask)) continue;
        ++taken;
        if (callback) {
            // The callback takes the place of the list's own adding: it is told the next free row,
            // and no item is set here. A false result ends the listing, with that entry already
            // counted.
            if (!callback(this, find.attributes, name, GetRowCount(), column, userValue)) break;
            continue;
        }
        std::string text = name;
        if (options & LISTFILES_NOEXTENSION) {
            const size_t dot = text.rfind('.');
            // Cuts at the last dot: "a.tar.gz" becomes "a.tar". A dot in first place is left, as
            // cutting there would empty a name such as ".cfg".
            if (dot != std::string::npos && dot != 0) text.resize(dot);
        }
        GListItem item(text.c_str());
        if (options & LISTFILES_ATTRIBUTES) item.mValue = int(find.attributes);
        if (mItems.SetItem(item, GetRowCount(), column) != 0) break;
    } while (FILE_findnext(&find));
    // Both breaks lead here too, so a search that was opened is closed however the loop ends.
    FILE_findclose(&find);
    return taken;
}

// ---------------------------------------------------------------- factory

GUI* GUI_CreateGListBox(void* parentArgument) {
    // The cast cannot check anything: the argument must have been a GUI pointer when it was turned
    // into void*.
    return new (0, "GListBox") GListBox(static_cast<GUI*>(parentArgument));
}

