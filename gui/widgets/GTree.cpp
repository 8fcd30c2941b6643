// GTree: items and their row caches, scrolling by whole rows, drawing,
// selection by keys, mouse and pad.
#include "gui/widgets/GTree.h"

#include <cstring>
#include <string>

#include "gui/GClassRegistry.h"
#include "gui/GColor.h"
#include "gui/GDisplayDriver.h"
#include "gui/GInputDevice.h"
#include "gui/GListItem.h"
#include "gui/GPropertyStore.h"
#include "gui/widgets/GScrollBar.h"
#include "nixa/print.h"

// Shows a hierarchy of text items as rows of equal height, with row 0 being the tree's built-in
// root item. Items own their children and cache row, depth and visible descendant count; drawing
// and row look-up depend on these caches, so UpdateRows must follow any change to structure, order
// or expansion. Keys, pad and mouse turn into row numbers, which the selection methods map back to
// items by walking the visible order. Scrolling moves mScroll.y, zero or negative, by whole rows.
// Selection changes and accepts are reported as posted events.
const GFlagEntry gTreeStyleFlags[] = {
    {"TRS_LINES", 0, TRS_LINES},     {"TRS_MULTISELECT", 0, TRS_MULTISELECT},
    {"TRS_OWNERDRAW", 0, TRS_OWNERDRAW}, {"TRS_DEFICON", 0, TRS_DEFICON},
    {nullptr, 0, 0},
};

namespace {

// Every live item, for look-up by id (not owning).
GContainer gAllItems;
uint32_t gLastItemId = 0;

// Handed over with each inserted child, which makes the child list the owner of its items;
// gAllItems gets no such function.
void DeleteItem(void* item) { delete static_cast<GTreeItem*>(item); }

bool FirstPress(uint32_t flags) { return (flags & GINPUT_REPEATMASK) == 0; }

// For log text only: at most 64 characters, with everything outside ASCII turned into '?'.
std::string NarrowName(const GUIStr& name) {
    std::string out;
    for (int i = 0; i < name.GetLength() && i < 64; ++i) {
        const int c = name.GetAt(i);
        out.push_back(c > 0 && c < 128 ? char(c) : '?');
    }
    return out;
}

}  // namespace

// ---------------------------------------------------------------- items

GTreeItem::GTreeItem(const GUIStr& text, uint32_t value) : mText(text), mValue(value) {
    // Ids grow by 4 and never become 0, which GTree_FindItem treats as no item: after 0xFFFFFFFC
    // the sum wraps to 0 and is replaced by 4.
    gLastItemId += 4;
    if (gLastItemId == 0) gLastItemId = 4;
    mId = gLastItemId;
    gAllItems.Add(this);
}

GTreeItem::~GTreeItem() {
    // Leaves the global list first, so look-ups no longer find this item; clearing the child list
    // then deletes the children, each of which detaches itself the same way. Nothing here touches
    // the parent's list, so an item in a tree is to be removed through its parent.
    gAllItems.Detach(this);
    mChildren.Clear();
}

int GTreeItem::AddChild(GTreeItem* item) { return InsertChild(item, mChildren.GetCount()); }

// Returns 0 on success and 1 on failure, in which case mParent is left alone. Row caches are not
// refreshed, so the caller follows up with UpdateRows, once after a batch of insertions.
int GTreeItem::InsertChild(GTreeItem* item, uint32_t index) {
    if (!item) return 1;
    if (mChildren.InsertAt(item, index, &DeleteItem) != 0) return 1;
    item->mParent = this;
    return 0;
}

void GTreeItem::RemoveAllChildren() { mChildren.Clear(); }

GTreeItem* GTreeItem::GetChild(uint32_t index) const { return static_cast<GTreeItem*>(mChildren.GetAt(index)); }

// Reaches every level, collapsed ones included, but not the item itself.
void GTreeItem::DeselectDescendants() {
    for (uint32_t i = 0; i < mChildren.GetCount(); ++i) {
        GTreeItem* c = GetChild(i);
        if (!c) continue;
        c->mFlags &= ~TIF_SELECTED;
        c->DeselectDescendants();
    }
}

void GTreeItem::SetExpanded(int on) {
    if (on) {
        mFlags |= TIF_EXPANDED;
    } else {
        mFlags &= ~TIF_EXPANDED;
        // Collapsing drops the selection below, so no selected item is left where the user cannot
        // see it. The row caches stay stale until UpdateRows.
        DeselectDescendants();
    }
}

void GTreeItem::SetDisabled(int on) {
    if (on) {
        mFlags |= TIF_DISABLED;
    } else {
        mFlags &= ~TIF_DISABLED;
        DeselectDescendants();
    }
}

void GTreeItem::SetSelected(int on) {
    if (on) {
        mFlags |= TIF_SELECTED;
    } else {
        mFlags &= ~TIF_SELECTED;
        // Clearing takes the whole subtree along. Code that must change one row alone sets the
        // flag directly, as SetRowSelected does.
        DeselectDescendants();
    }
}

int GTreeItem::AreAncestorsExpanded() const {
    // The item's own state does not count, so a collapsed item under expanded parents still
    // passes, and so does a root.
    for (const GTreeItem* p = mParent; p; p = p->mParent)
        if (!p->IsExpanded()) return 0;
    return 1;
}

// Climbs to the parentless item; comparing the result with mRootItem.mId tells whether an item
// belongs to a given tree.
uint32_t GTreeItem::GetRootId() const {
    const GTreeItem* top = this;
    while (top->mParent) top = top->mParent;
    return top->mId;
}

GTreeItem* GTreeItem::GetNextSibling() const {
    if (!mParent) return nullptr;
    const int at = mParent->mChildren.IndexOf(this);
    // For the last child this asks one past the end and relies on the container answering null.
    return at < 0 ? nullptr : mParent->GetChild(uint32_t(at) + 1);
}

GTreeItem* GTreeItem::GetPrevSibling() const {
    if (!mParent) return nullptr;
    const int at = mParent->mChildren.IndexOf(this);
    // Covers both the first child (0) and an item not found (-1).
    return at <= 0 ? nullptr : mParent->GetChild(uint32_t(at) - 1);
}

GTreeItem* GTreeItem::GetNextVisible() const {
    // Steps in display order: into an expanded item first, otherwise to the nearest following
    // sibling of the item or of an ancestor. After the last grandchild of A comes A's sibling B.
    // The root has no sibling, which ends the walk.
    if (IsExpanded() && GetChildCount() > 0) return GetChild(0);
    for (const GTreeItem* i = this; i; i = i->mParent)
        if (GTreeItem* next = i->GetNextSibling()) return next;
    return nullptr;
}

GTreeItem* GTreeItem::GetPrevVisible() const {
    GTreeItem* prev = GetPrevSibling();
    // A first child is preceded by its parent; otherwise the row above is the last visible item
    // deep inside the previous sibling.
    if (!prev) return mParent;
    while (prev->IsExpanded() && prev->GetChildCount() > 0) prev = prev->GetChild(prev->GetChildCount() - 1);
    return prev;
}

void GTreeItem::CollapseAll() {
    // Includes the item it is called on, so calling it on a tree's root leaves just that root
    // showing.
    SetExpanded(0);
    for (uint32_t i = 0; i < mChildren.GetCount(); ++i)
        if (GTreeItem* c = GetChild(i)) c->CollapseAll();
}

void GTreeItem::UpdateRows() {
    int32_t row = 0;
    int32_t depth = 0;
    if (mParent) {
        // Keeps the parent's own row and depth; only this subtree is refreshed.
        const GTreeItem* prev = GetPrevSibling();
        // A previous sibling on row 3 with 2 visible descendants puts this item on row 6. This
        // trusts the sibling's caches, and later siblings and ancestors are not corrected, so a
        // change in visible count needs a refresh from the root.
        row = prev ? prev->mRow + prev->mVisibleDescendants + 1 : mParent->mRow + 1;
        depth = mParent->mDepth + 1;
    }
    UpdateRowsFrom(row, depth);
}

// A row is one more than the row of the item before it in visible order,
// whether or not this item itself is shown.
void GTreeItem::UpdateRowsFrom(int32_t row, int32_t depth) {
    mRow = row;
    mDepth = depth;
    // Say A is on row 1 with two leaf children, and B follows. Expanded, the children get rows 2
    // and 3, A counts 2 and B gets row 4. Collapsed, the children still get 2 and 3, but A counts
    // 0 and B moves up to row 2. Hidden items can therefore share a row number with shown ones, so
    // mRow means something only when all ancestors are expanded.
    int32_t below = 0;
    int32_t next = row + 1;
    for (uint32_t i = 0; i < mChildren.GetCount(); ++i) {
        GTreeItem* c = GetChild(i);
        if (!c) continue;
        c->UpdateRowsFrom(next, depth + 1);
        next = c->mRow + c->mVisibleDescendants + 1;
        below += c->mVisibleDescendants + 1;
    }
    mVisibleDescendants = IsExpanded() ? below : 0;
}

namespace {
// Adapts the container's untyped callback to GTreeCompare, which also receives the parent of the
// two items.
int CompareWith(const void* a, const void* b, void* user) {
    auto* ctx = static_cast<std::pair<GTreeCompare, const GTreeItem*>*>(user);
    return ctx->first(static_cast<const GTreeItem*>(a), static_cast<const GTreeItem*>(b), ctx->second);
}
}  // namespace

void GTreeItem::SortChildren(GTreeCompare compare, int recursive) {
    if (!compare) return;
    if (recursive)
        for (uint32_t i = 0; i < mChildren.GetCount(); ++i)
            if (GTreeItem* c = GetChild(i)) c->SortChildren(compare, 1);
    // Sorting moves items without renumbering them, so UpdateRows has to follow.
    std::pair<GTreeCompare, const GTreeItem*> ctx(compare, this);
    mChildren.Sort(&CompareWith, &ctx);
}

int GTreeItem_CompareText(const GTreeItem* a, const GTreeItem* b) {
    // Null items sort behind real ones, and two nulls are equal.
    if (!a || !b) return a == b ? 0 : (a ? -1 : 1);
    return GUI_CompareTextNoCase(a->mText, b->mText);
}

GTreeItem* GTree_FindItem(uint32_t id) {
    if (id == 0) return nullptr;
    // Searches the items of every tree in turn, so callers needing one tree must also check the
    // root id.
    for (uint32_t i = 0; i < gAllItems.GetCount(); ++i) {
        auto* item = static_cast<GTreeItem*>(gAllItems.GetAt(i));
        if (item && item->mId == id) return item;
    }
    return nullptr;
}

// ---------------------------------------------------------------- class

GTree::GTree(GUI* parent) : GWidget(parent) {}

GTree::~GTree() = default;

int GTree::ReadProperties(GPropertyStore* store) {
    if (store) {
        store->ReadInt("GTree.mIndent", mIndent, 0);
        store->ReadInt("GTree.mRowHeight", mRowHeight, 0);
        store->ReadInt("GTree.mExpandIconSize", mExpandIconSize, 0);
        store->ReadFlags("GTree.mTreeStyle", mTreeStyle, gTreeStyleFlags, 0);
        // Replaces the size just read with two thirds of the row height, so it must come after
        // both reads: a height of 20 gives 13.
        if (mTreeStyle & TRS_DEFICON) mExpandIconSize = 2 * mRowHeight / 3;
        // A tree without a row height shows and hits no rows; said once per tree.
        if (mRowHeight <= 0 && !mZeroHeightReported) {
            mZeroHeightReported = true;
            PRINT_warning("Tree \"%s\" has no row height; it shows no rows\n", NarrowName(mName).c_str());
        }
    }
    return GWidget::ReadProperties(store);
}

int GTree::WriteProperties(GPropertyStore* store) {
    if (store) {
        store->WriteInt("GTree.mIndent", mIndent, 0);
        store->WriteInt("GTree.mRowHeight", mRowHeight, 0);
        store->WriteInt("GTree.mExpandIconSize", mExpandIconSize, 0);
        store->WriteFlags("GTree.mTreeStyle", mTreeStyle, gTreeStyleFlags, 0);
    }
    return GWidget::WriteProperties(store);
}

GResult GTree::HandleEvent(int event, GParam a, GParam b) {
    switch (event) {
        case TEVENT_DRAWITEM:
            // The parameters carry the driver and the item as pointers. This is the default for
            // owner-drawn trees too: the event ends in DrawItem unless an override handles it
            // first.
            DrawItem(reinterpret_cast<GDisplayDriver*>(a), reinterpret_cast<GTreeItem*>(b));
            return 1;
        case TEVENT_SELCHANGED: OnSelectionChanged(); return 1;
        default: break;
    }
    return GWidget::HandleEvent(event, a, b);
}

void GTree::LayoutChildren(GDisplayDriver* driver) { GUI::LayoutChildren(driver); }

GResult GTree::OnBegin() { return GWidget::OnBegin(); }

void GTree::OnSelectionChanged() {}

// ---------------------------------------------------------------- rows

GTreeItem* GTree::GetItemAtRow(int row) const {
    // Row 0 is the root, and each further row costs one step, so loops over many rows should walk
    // GetNextVisible rather than call this for each.
    if (row < 0 || row > LastRow()) return nullptr;
    const GTreeItem* item = &mRootItem;
    for (int r = 0; r < row && item; ++r) {
        item = item->GetNextVisible();
        // Never past this tree's own items.
        if (item && item->GetRootId() != mRootItem.mId) return nullptr;
    }
    return const_cast<GTreeItem*>(item);
}

int GTree::GetRowOfItem(uint32_t itemId) const {
    const GTreeItem* item = GTree_FindItem(itemId);
    // Gives -1 for an unknown id, an item of another tree, or one under a collapsed ancestor,
    // whose cached row would belong to something else.
    if (!item || item->GetRootId() != mRootItem.mId || !item->AreAncestorsExpanded()) return -1;
    return item->mRow;
}

bool GTree::RowEnabled(int row) const {
    const GTreeItem* item = GetItemAtRow(row);
    return item && !item->IsDisabled();
}

int GTree::GetTopRow() const {
    if (mRowHeight <= 0) return 0;
    // Scrolling down makes mScroll.y negative: -60 with rows of 20 gives top row 3.
    return GUI_ClampInt(-(mScroll.y / mRowHeight), 0, LastRow());
}

// Counts whole rows only: a height of 110 with rows of 20 gives 5.
int GTree::GetVisibleRowCount() const { return mRowHeight <= 0 ? 0 : mBounds.height / mRowHeight; }

int GTree::GetBottomRow() const {
    if (mRowHeight <= 0) return -1;
    // Top row 3 with 5 visible rows gives 7; a short tree is limited to its last row.
    return GUI_ClampInt(GetTopRow() + GetVisibleRowCount() - 1, 0, LastRow());
}

void GTree::EnsureVisible(int row) {
    if (mRowHeight <= 0) return;
    // Clamping here lets callers pass rows such as top - 1 or bottom + visible without checking
    // the ends.
    row = GUI_ClampInt(row, 0, LastRow());
    const int top = GetTopRow();
    const int bottom = GetBottomRow();
    // Scrolls by the least amount needed. With rows 3 to 7 in view and rows 20 high, row 9 moves
    // the scroll from -60 to -100, which brings rows 5 to 9 into view.
    if (row < top)
        mScroll.y += (top - row) * mRowHeight;
    else if (row > bottom)
        mScroll.y -= (row - bottom) * mRowHeight;
}

int GTree::ScrollToRow(int row) {
    if (mRowHeight <= 0) return 0;
    // Stops at the last full page: with 12 rows and 5 visible, asking for row 10 gives top row 7.
    // The return value is the top row really used.
    int top = row < GetRowCount() - GetVisibleRowCount() ? row : GetRowCount() - GetVisibleRowCount();
    if (top < 0) top = 0;
    mScroll.y = -top * mRowHeight;
    return top;
}

void GTree::SetCaretRow(int row, int scroll) {
    if (row < 0 || row >= GetRowCount()) return;
    // Moves the caret alone; selection and anchor stay as they are.
    mCaretRow = row;
    if (scroll) EnsureVisible(row);
}

void GTree::SetAnchorRow(int row) {
    if (row >= 0 && row < GetRowCount()) mAnchorRow = row;
}

int GTree::SelectRow(int row, int select) {
    GTreeItem* item = GetItemAtRow(row);
    // Rejected before DeselectAll, so choosing a disabled or missing row keeps the present
    // selection.
    if (!item || item->IsDisabled()) return 0;
    const bool was = item->IsSelected() != 0;
    DeselectAll();
    if (select) item->mFlags |= TIF_SELECTED;
    // Reports only whether this row's own state changed, not whether others lost their selection.
    // No event is posted; that is up to the caller.
    return was != (select != 0) ? 1 : 0;
}

int GTree::SetRowSelected(int row, int select) {
    GTreeItem* item = GetItemAtRow(row);
    if (!item || item->IsDisabled() || (item->IsSelected() != 0) == (select != 0)) return 0;
    // Sets the flag directly because SetSelected(0) would clear the descendants too, and
    // SelectRange visits those as rows of their own and counts their changes.
    if (select)
        item->mFlags |= TIF_SELECTED;
    else
        item->mFlags &= ~TIF_SELECTED;
    return 1;
}

int GTree::SelectRange(int anchor, int caret) {
    if (!(mTreeStyle & TRS_MULTISELECT)) return 0;
    // Without an anchor there is no range yet, so just the caret row is selected.
    if (anchor < 0) return SelectRow(caret, 1);
    const int low = anchor < caret ? anchor : caret;
    const int high = anchor < caret ? caret : anchor;
    int changed = 0;
    int row = 0;
    for (GTreeItem* item = &mRootItem; item && row <= LastRow(); item = item->GetNextVisible(), ++row) {
        if (item->IsDisabled()) continue;
        // Enabled rows outside the range are deselected in the same pass, so the range replaces
        // the old selection. Anchor 5 and caret 2 select rows 2 to 5. The sum of changed rows
        // tells callers whether an event is due.
        changed += SetRowSelected(row, row >= low && row <= high ? 1 : 0);
    }
    return changed;
}

namespace {
void ClearSelection(GTreeItem* item) {
    // DeselectDescendants leaves out the item itself, so its flag is cleared separately.
    item->mFlags &= ~TIF_SELECTED;
    item->DeselectDescendants();
}
}  // namespace

void GTree::DeselectAll() { ClearSelection(&mRootItem); }

int GTree::IsRowSelected(int row) const {
    const GTreeItem* item = GetItemAtRow(row);
    return item && item->IsSelected() ? 1 : 0;
}

int GTree::GetFirstSelectedRow() const {
    int row = 0;
    // Walks visible rows only and returns the topmost selected one, or -1.
    for (const GTreeItem* item = &mRootItem; item && row <= LastRow(); item = item->GetNextVisible(), ++row)
        if (item->IsSelected()) return row;
    return -1;
}

int GTree::GetNextSelectableRow(int row) const { return EnabledAtOrBelow(row + 1); }
int GTree::GetPrevSelectableRow(int row) const { return EnabledAtOrAbove(row - 1); }

int GTree::EnabledAtOrAbove(int row) const {
    // A start beyond the end begins at the last row, and a negative one finds nothing and gives
    // -1.
    for (int r = row > LastRow() ? LastRow() : row; r >= 0; --r)
        if (RowEnabled(r)) return r;
    return -1;
}

int GTree::EnabledAtOrBelow(int row) const {
    // A negative start begins at row 0, and one beyond the last row gives -1.
    for (int r = row < 0 ? 0 : row; r <= LastRow(); ++r)
        if (RowEnabled(r)) return r;
    return -1;
}

void GTree::DeleteAllItems() {
    DeselectAll();
    mRootItem.RemoveAllChildren();
    // The root is a member and survives, but loses its expanded flag as well; items added later
    // stay hidden until it is expanded again.
    mRootItem.mFlags = 0;
    mRootItem.mText.Empty();
    // Nothing is left to point at: the caches and rows start afresh.
    mRootItem.UpdateRows();
    mCaretRow = -1;
    mAnchorRow = -1;
    mScroll.y = 0;
}

// ---------------------------------------------------------------- scrolling

void GTree::UpdateScrollBar(GUI* scrollBar) {
    if (scrollBar && scrollBar->IsKindOfClass(&GScrollBar::StaticClassName)) {
        auto* bar = static_cast<GScrollBar*>(scrollBar);
        if (!bar->IsHorizontal()) {
            const int visible = GetVisibleRowCount();
            // The range is the highest possible top row. With 20 rows and 5 visible it is 19 - 5 +
            // 1 = 15, and the thumb covers 5/20 of the bar. A range of zero or less means
            // everything fits, so the bar is disabled and hidden.
            const int range = LastRow() - visible + 1;
            if (range > 0 && visible > 0) {
                bar->Enable(1);
                bar->Show(1);
                bar->SetRange(0, range, float(visible) / float(GetRowCount()));
                bar->SetPos(GetTopRow());
                bar->EnablePlus(GetBottomRow() != LastRow() ? 1 : 0);
                bar->EnableMinus(GetTopRow() > 0 ? 1 : 0);
            } else {
                bar->Enable(0);
                bar->Show(0);
            }
        }
    }
    GWidget::UpdateScrollBar(scrollBar);
}

int GTree::OnVScroll(GParam a, GParam b) {
    const int top = GetTopRow();
    const int bottom = GetBottomRow();
    const int visible = GetVisibleRowCount();
    // Codes 0 and 1 move one row up or down, 2 and 3 a page, 4 goes to the row given in b, and 5
    // and 6 go to the ends. EnsureVisible clamps its targets.
    switch (int(a)) {
        case 0: EnsureVisible(top - 1); break;
        case 1: EnsureVisible(bottom + 1); break;
        case 2: EnsureVisible(top - visible); break;
        case 3: EnsureVisible(bottom + visible); break;
        // The position is in rows, matching the SetPos call in UpdateScrollBar: position 4 with
        // rows of 20 scrolls to -80.
        case 4: mScroll.y = -int(int32_t(uint32_t(b))) * mRowHeight; break;
        case 5: EnsureVisible(0); break;
        case 6: EnsureVisible(LastRow()); break;
        default: break;
    }
    return 1;
}

// ---------------------------------------------------------------- drawing

void GTree::Draw(GDisplayDriver* driver) {
    if (!driver) return;
    const GRect self = driver->GetWidgetRect();
    driver->SelectPalette(GetPalette());
    // When no clip area can be pushed there is nothing to draw, and nothing to pop.
    if (!driver->PushClipRect(GRect::Intersection(driver->GetClipRect(), self))) return;
    const uint32_t id = mId;
    if (mRowHeight > 0) {
        const int top = GetTopRow();
        int row = top;
        // Continues past the bottom of the view because the connecting line of an item further
        // down may run up through it. DrawItem skips the text of rows out of view.
        for (GTreeItem* item = GetItemAtRow(top); item && row <= LastRow(); item = item->GetNextVisible(), ++row) {
            if (mTreeStyle & TRS_OWNERDRAW)
                SendEvent(TEVENT_DRAWITEM, reinterpret_cast<GParam>(driver), reinterpret_cast<GParam>(item));
            else
                DrawItem(driver, item);
            // An owner-draw handler may delete the tree, so the saved id is looked up before any
            // member is used again.
            if (GUI_GetWidget(id) != this) return;
        }
        // A second pass puts the icons on top of the lines and texts of all rows. The root never
        // gets one.
        const int bottom = GetBottomRow();
        row = top;
        for (GTreeItem* item = GetItemAtRow(top); item && row <= bottom; item = item->GetNextVisible(), ++row) {
            if (item->GetChildCount() == 0 || !item->mParent) continue;
            const int x = self.x + mIndent * (item->mDepth + 1) + mScroll.x;
            const int y = self.y + mRowHeight * row + mScroll.y;
            DrawExpandIcon(driver, item, GPoint(x - mIndent, y + mRowHeight / 2));
        }
    }
    driver->PopClipRect();
}

void GTree::DrawItem(GDisplayDriver* driver, GTreeItem* item) {
    if (!driver || !item) return;
    const GRect self = driver->GetWidgetRect();
    // With an indent of 16, an item at depth 2 starts 48 from the left edge; row 4 at height 20
    // with a scroll of -60 lies 20 from the top.
    const int x = self.x + mIndent * (item->mDepth + 1) + mScroll.x;
    const int y = self.y + mRowHeight * item->mRow + mScroll.y;
    const int mid = y + mRowHeight / 2;
    if (mTreeStyle & TRS_LINES) {
        // The line runs up to the previous sibling, or to the parent for a first child. Its length
        // comes from the cached rows: from row 6 to row 3 at height 20 it is 60.
        const GTreeItem* above = item->GetPrevSibling();
        if (!above) above = item->mParent;
        if (above) {
            const uint32_t color = driver->GetColor(CLRS_DIVIDOR);
            driver->DrawLine(GPoint(x - mIndent, mid), GPoint(x, mid), color, color);
            driver->DrawLine(GPoint(x - mIndent, mid), GPoint(x - mIndent, mid - mRowHeight * (item->mRow - above->mRow)),
                             color, color);
        }
    }
    // Comes after the lines on purpose: an item out of view can still own a line that crosses it.
    if (y + mRowHeight <= self.y || y >= self.y + self.height || x - mIndent >= self.x + self.width) return;
    GColor color;
    // Disabled is tested first, so a selected item that is disabled, or in a disabled tree, gets
    // no highlight.
    if (item->IsDisabled() || (mStyle & GS_DISABLE)) {
        color = driver->GetColor(CLRS_DISABLED);
    } else if (item->IsSelected()) {
        DrawHilite(driver, GRect(x, y, self.x + self.width - x, mRowHeight));
        color = driver->GetColor(CLRS_SELECTED);
    } else {
        color = driver->GetColor(CLRS_NORMAL);
    }
    driver->DrawText(item->mText, x, y, &color, nullptr);
}

void GTree::DrawHilite(GDisplayDriver* driver, const GRect& rect) {
    const GColor color = driver->GetColor(CLRS_HILITE);
    driver->DrawRect(rect, &color, 1);
}

void GTree::DrawExpandIcon(GDisplayDriver* driver, GTreeItem* item, const GPoint& centre) {
    if (!(mTreeStyle & TRS_DEFICON) || !driver || !item) return;
    const int s = mExpandIconSize;
    const GRect box(centre.x - s / 2, centre.y - s / 2, s, s);
    const GColor back = driver->GetColor(CLRS_BACKGROUND);
    driver->DrawRect(box, &back, 1);
    const uint32_t stroke = driver->GetColor(item->IsDisabled() ? CLRS_DISABLED : CLRS_NORMAL);
    // A size of 13 gives strokes reaching 4 to each side. An expanded item shows a minus; the
    // second stroke makes it a plus when collapsed.
    driver->DrawLine(GPoint(centre.x - s / 3, centre.y), GPoint(centre.x + s / 3, centre.y), stroke, stroke);
    if (!item->IsExpanded())
        driver->DrawLine(GPoint(centre.x, centre.y - s / 3), GPoint(centre.x, centre.y + s / 3), stroke, stroke);
    const GColor edge = driver->GetColor(CLRS_EDGE);
    driver->DrawRect(box, &edge, 0);
}

// ---------------------------------------------------------------- input

void GTree::MoveCaret(int row, uint32_t flags) {
    // A row of -1 means there is nowhere to go: the caret stays, but the selection below is still
    // applied to it.
    if (row >= 0 && row != mCaretRow) {
        mCaretRow = row;
        EnsureVisible(row);
    }
    if (mCaretRow < 0) return;
    if ((mTreeStyle & TRS_MULTISELECT) && (flags & GMOD_SHIFT)) {
        // The anchor is left alone, so repeated shift moves grow or shrink the range from the same
        // end.
        if (SelectRange(mAnchorRow, mCaretRow)) PostEvent(TEVENT_SELCHANGED, 0, 0);
        return;
    }
    GTreeItem* item = GetItemAtRow(mCaretRow);
    if (!item || item->IsDisabled()) return;
    const bool was = item->IsSelected() != 0;
    DeselectAll();
    item->mFlags |= TIF_SELECTED;
    // Selecting an already selected row posts no event and keeps the anchor.
    if (!was) {
        mAnchorRow = mCaretRow;
        PostEvent(TEVENT_SELCHANGED, 0, 0);
    }
}

int GTree::OnKeyDown(uint32_t key, uint32_t flags) {
    const int last = LastRow();
    const int visible = GetVisibleRowCount();
    switch (key) {
        case GKEY_ESCAPE:
            // Gives up the mouse capture and still lets the base class handle the key.
            ReleaseCapture();
            return GWidget::OnKeyDown(key, flags);
        case GKEY_RETURN:
            // Repeats of a held key are swallowed, so one press accepts once.
            if (FirstPress(flags)) PostEvent(WEVENT_ACCEPT, 0, 0);
            return 1;
        case GKEY_UP:
            if (mCaretRow <= 0) return 1;
            MoveCaret(GetPrevSelectableRow(mCaretRow), flags);
            return 1;
        case GKEY_DOWN:
            if (mCaretRow >= last) return 1;
            MoveCaret(GetNextSelectableRow(mCaretRow), flags);
            return 1;
        case GKEY_PAGEUP: {
            if (mCaretRow <= 0) return 1;
            // With the caret on row 12 and 5 rows visible, the search goes upward from row 6, and
            // if that finds nothing, downward from row 8. A result not above the caret becomes -1,
            // so Page Up never moves down.
            int row = EnabledAtOrAbove(mCaretRow - visible - 1);
            if (row < 0) row = EnabledAtOrBelow(mCaretRow - visible + 1);
            MoveCaret(row >= 0 && row < mCaretRow ? row : -1, flags);
            return 1;
        }
        case GKEY_PAGEDOWN: {
            if (mCaretRow >= last) return 1;
            // Mirrors Page Up: caret 12, 5 visible and last row 15 start beyond the end, so the
            // search goes back from row 15.
            int row = EnabledAtOrBelow(mCaretRow + visible + 1);
            if (row < 0) row = EnabledAtOrAbove(mCaretRow + visible - 1);
            MoveCaret(row > mCaretRow ? row : -1, flags);
            return 1;
        }
        // Left and right change the focus and do not expand or collapse; that happens in OnAccept.
        case GKEY_LEFT: FocusPrevTabStop(); return 1;
        case GKEY_RIGHT: FocusNextTabStop(); return 1;
        default: return GWidget::OnKeyDown(key, flags);
    }
}

int GTree::OnButtonDown(uint32_t button, uint32_t flags) {
    switch (button) {
        // Pad buttons reuse the key paths with the same flags, so repeat filtering and shift
        // ranges work alike.
        case 7: return OnKeyDown(GKEY_RETURN, flags);
        case 3: return OnKeyDown(GKEY_DOWN, flags);
        case 4: return OnKeyDown(GKEY_UP, flags);
        default: return GWidget::OnButtonDown(button, flags);
    }
}

int GTree::OnMouseDown(uint32_t button, uint32_t flags) {
    if (mRowHeight <= 0) return GUI::OnMouseDown(button, flags);
    const GPoint at = ScreenToClient(GUI_GetMousePos());
    if (at.y < 0 || at.y >= mBounds.height) {
        // With the mouse captured, a press above or below the tree scrolls one row towards it and
        // leaves caret and selection alone.
        if (HasCapture()) {
            if (at.y >= mBounds.height && mCaretRow < LastRow())
                EnsureVisible(GetBottomRow() + 1);
            else if (at.y < 0 && mCaretRow > 0)
                EnsureVisible(GetTopRow() - 1);
        }
        SetFocus();
        return 1;
    }
    // At y = 45 with rows of 20 and top row 3, the hit row is 2 + 3 = 5. This holds because
    // scrolling moves by whole rows.
    const int row = at.y / mRowHeight + GetTopRow();
    // Accepts only if the caret is already on this row, so a double click across two rows does not
    // count.
    if ((flags & GINPUT_DOUBLECLICK) && row == mCaretRow) {
        PostEvent(WEVENT_ACCEPT, 0, 0);
        return 1;
    }
    // OnMouseUp reports the selection only while the capture is held, so it must be taken before
    // the button is released.
    SetCapture();
    GTreeItem* item = GetItemAtRow(row);
    bool moved = false;
    if (item) {
        if (!(mTreeStyle & TRS_MULTISELECT)) {
            if (!item->IsSelected() && !item->IsDisabled()) {
                SelectRow(row, 1);
                moved = true;
            }
        } else if (flags & (GMOD_LCONTROL | GMOD_RCONTROL)) {
            // Ignoring repeats keeps a held button from switching the row on and off.
            if (FirstPress(flags) && !item->IsDisabled()) {
                SetRowSelected(row, item->IsSelected() ? 0 : 1);
                moved = true;
            }
        } else if (flags & GMOD_SHIFT) {
            moved = SelectRange(mAnchorRow, row) != 0;
        } else {
            // Without modifiers a click toggles: a row that was selected ends up cleared along
            // with all the others.
            const bool was = item->IsSelected() != 0;
            DeselectAll();
            if (!was) SetRowSelected(row, 1);
            moved = was != (item->IsSelected() != 0);
        }
    }
    if (moved) {
        // Caret and anchor follow only when the press changed the selection.
        mCaretRow = row;
        // A plain click starts the range a shift click extends.
        if (!(mTreeStyle & TRS_MULTISELECT) || !(flags & (GMOD_SHIFT | GMOD_LCONTROL | GMOD_RCONTROL)))
            mAnchorRow = row;
        EnsureVisible(row);
    }
    SetFocus();
    return 1;
}

int GTree::OnMouseUp(uint32_t button, uint32_t flags) {
    if (button == 0 && HasCapture()) {
        // The event waits for the release, so a held press that passes through several rows
        // reports once. Nothing is posted when no visible row is selected.
        if (GetFirstSelectedRow() >= 0) PostEvent(TEVENT_SELCHANGED, 0, 0);
        ReleaseCapture();
    }
    return GUI::OnMouseUp(button, flags);
}

void GTree::OnFocusLost(GUI* newFocus) {
    // Without focus the tree must not go on receiving the mouse.
    ReleaseCapture();
    GUI::OnFocusLost(newFocus);
}

void GTree::OnAccept() {
    const int row = GetFirstSelectedRow();
    GTreeItem* item = GetItemAtRow(row);
    // With nothing selected the row is -1 and the item null, so nothing toggles. Collapsing also
    // deselects everything below the item.
    if (item && item->GetChildCount() > 0 && !item->IsDisabled()) item->SetExpanded(item->IsExpanded() ? 0 : 1);
    // SetExpanded leaves the row caches stale, so they are rebuilt before the next drawing or row
    // look-up.
    UpdateRows();
}

// ---------------------------------------------------------------- factory

GUI* GUI_CreateGTree(void* parentArgument) { return new (0, "GTree") GTree(static_cast<GUI*>(parentArgument)); }

