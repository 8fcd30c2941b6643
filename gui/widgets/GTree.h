// GTree: the toolkit's tree. GTreeItem rows in a hierarchy, indented by
// depth, with optional connector lines and expand boxes, single or multiple
// selection, keys, mouse and pad, a vertical scroll bar and TEVENT_SELCHANGED.
// Row 0 is the tree's own root item, collapsed until the host expands it.
#pragma once
#include <cstdint>

#include "gui/GContainer.h"
#include "gui/GWidget.h"

// TRS_ flags ("GTree.mTreeStyle").
enum : uint32_t {
    TRS_MULTISELECT = 0x1,
    TRS_LINES = 0x2,
    TRS_OWNERDRAW = 0x4,
    TRS_DEFICON = 0x8,
};
extern const GFlagEntry gTreeStyleFlags[];

// Item flag bits.
enum : uint32_t {
    TIF_SELECTED = 0x1,
    TIF_EXPANDED = 0x2,
    TIF_DISABLED = 0x4,
};

class GTreeItem;
// (item, item, parent): -1, 0 or 1.
using GTreeCompare = int (*)(const GTreeItem* a, const GTreeItem* b, const GTreeItem* parent);

class GTreeItem : public GObject {
public:
    explicit GTreeItem(const GUIStr& text = GUIStr(), uint32_t value = 0);
    ~GTreeItem() override;
    GTreeItem(const GTreeItem&) = delete;
    GTreeItem& operator=(const GTreeItem&) = delete;

    // 0, or 1 when out of memory (the item is then not taken).
    int AddChild(GTreeItem* item);
    int InsertChild(GTreeItem* item, uint32_t index);
    void RemoveAllChildren();
    GTreeItem* GetChild(uint32_t index) const;
    uint32_t GetChildCount() const { return mChildren.GetCount(); }

    void SetExpanded(int on);
    void SetDisabled(int on);
    void SetSelected(int on);
    int IsExpanded() const { return (mFlags & TIF_EXPANDED) ? 1 : 0; }
    int IsDisabled() const { return (mFlags & TIF_DISABLED) ? 1 : 0; }
    int IsSelected() const { return (mFlags & TIF_SELECTED) ? 1 : 0; }
    int AreAncestorsExpanded() const;
    uint32_t GetRootId() const;
    GTreeItem* GetNextSibling() const;
    GTreeItem* GetPrevSibling() const;
    GTreeItem* GetNextVisible() const;
    GTreeItem* GetPrevVisible() const;
    void CollapseAll();
    void DeselectDescendants();
    // Refreshes visible descendants, row and depth of this item and all below.
    void UpdateRows();
    void SortChildren(GTreeCompare compare, int recursive);

    uint32_t mFlags = 0;
    uint32_t mId = 0;
    GTreeItem* mParent = nullptr;
    GUIStr mText;
    uint32_t mValue = 0;
    GContainer mChildren;  // of GTreeItem, owning
    int32_t mVisibleDescendants = 0;
    int32_t mRow = 0;
    int32_t mDepth = 0;

private:
    void UpdateRowsFrom(int32_t row, int32_t depth);
};

// Texts without regard to case; an empty text after one with text, a null
// item after a non-null one.
int GTreeItem_CompareText(const GTreeItem* a, const GTreeItem* b);
// The live item with that id; null for 0 or an id no live item has.
GTreeItem* GTree_FindItem(uint32_t id);

class GTree : public GWidget {
public:
    explicit GTree(GUI* parent);
    ~GTree() override;

    GUI_KIND(GTree, GWidget)
    int ReadProperties(GPropertyStore* store) override;
    int WriteProperties(GPropertyStore* store) override;
    GResult HandleEvent(int event, GParam a, GParam b) override;
    void LayoutChildren(GDisplayDriver* driver) override;
    void Draw(GDisplayDriver* driver) override;
    GResult OnBegin() override;
    void OnFocusLost(GUI* newFocus) override;
    int OnKeyDown(uint32_t key, uint32_t flags) override;
    int OnButtonDown(uint32_t button, uint32_t flags) override;
    int OnMouseDown(uint32_t button, uint32_t flags) override;
    int OnMouseUp(uint32_t button, uint32_t flags) override;
    void OnAccept() override;
    void UpdateScrollBar(GUI* scrollBar) override;
    int OnVScroll(GParam a, GParam b) override;

    // Added by GTree.
    virtual void DrawHilite(GDisplayDriver* driver, const GRect& rect);
    virtual void DrawItem(GDisplayDriver* driver, GTreeItem* item);
    virtual void OnSelectionChanged();
    virtual void DrawExpandIcon(GDisplayDriver* driver, GTreeItem* item, const GPoint& centre);

    GTreeItem* GetRoot() { return &mRootItem; }
    int GetRowCount() const { return mRootItem.mVisibleDescendants + 1; }
    GTreeItem* GetItemAtRow(int row) const;
    int GetRowOfItem(uint32_t itemId) const;
    void UpdateRows() { mRootItem.UpdateRows(); }
    int GetTopRow() const;
    int GetVisibleRowCount() const;
    int GetBottomRow() const;
    int ScrollToRow(int row);
    void EnsureVisible(int row);
    void SetCaretRow(int row, int scroll);
    int GetCaretRow() const { return mCaretRow; }
    void SetAnchorRow(int row);
    int GetAnchorRow() const { return (mTreeStyle & TRS_MULTISELECT) ? mAnchorRow : -1; }
    int SelectRow(int row, int select);
    int SetRowSelected(int row, int select);
    int SelectRange(int anchor, int caret);
    void DeselectAll();
    int IsRowSelected(int row) const;
    int GetFirstSelectedRow() const;
    int GetNextSelectableRow(int row) const;
    int GetPrevSelectableRow(int row) const;
    void DeleteAllItems();

    GTreeItem mRootItem;
    uint32_t mTreeStyle = 0;
    int32_t mIndent = 0;
    int32_t mRowHeight = 15;
    int32_t mAnchorRow = -1;
    int32_t mCaretRow = -1;
    int32_t mExpandIconSize = 0;

private:
    int LastRow() const { return GetRowCount() - 1; }
    bool RowEnabled(int row) const;
    int EnabledAtOrAbove(int row) const;
    int EnabledAtOrBelow(int row) const;
    void MoveCaret(int row, uint32_t flags);
    bool mZeroHeightReported = false;
};

GUI* GUI_CreateGTree(void* parentArgument);
