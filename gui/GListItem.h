// List items and the row/column table that every list-like widget keeps
// them in. A row's selected and disabled state live in its column-0 item.
#pragma once
#include <cstdint>

#include "gui/GContainer.h"
#include "gui/GUIStr.h"

enum : uint32_t {
    LIF_SELECTED = 0x1,
    LIF_DISABLED = 0x2,
};

class GListItem : public GObject {
public:
    GListItem() = default;
    GListItem(const char* text, int value = 0) : mText(text), mValue(value) {}
    GListItem(const GUIStr& text, int value = 0) : mText(text), mValue(value) {}
    GListItem(const GListItem& other) : GObject() { *this = other; }
    ~GListItem() override = default;

    GListItem& operator=(const GListItem& other);
    // Sets the text; value, flags, second text and extra go back to their defaults.
    void SetText(const GUIStr& text);
    void SetText(const char* text);

    GUIStr mText;
    int mValue = 0;
    uint32_t mFlags = 0;  // LIF_ bits
    GUIStr mText2;
    int mExtra = 0;
};

// Case-insensitive text order for sorting; null items and items without
// text go last. -1, 0 or 1.
int GListItem_CompareText(const GListItem* a, const GListItem* b);
// Two texts without regard to case by the toolkit's case table; an empty
// text orders after one with text.
int GUI_CompareTextNoCase(const GUIStr& a, const GUIStr& b);

using GListItemCompare = int (*)(const GListItem* a, const GListItem* b, int column);

// Not a toolkit object: made and freed with the program's own new and delete.
// Cells own copies of the items given to them (from the toolkit heap).
class GListItemTable {
public:
    GListItemTable() = default;
    virtual ~GListItemTable();
    GListItemTable(const GListItemTable&) = delete;
    GListItemTable& operator=(const GListItemTable&) = delete;

    virtual int Clear();
    virtual void RemoveItem(int row, int column);
    virtual int AddRow();                 // index of the new row, -1 when out of memory
    virtual int InsertRow(int index);
    virtual int RemoveRow(int index);
    virtual int MoveRow(int from, int to);  // both clamped to the rows there are
    // Grows the table to reach (row, column); stores a copy of the item.
    virtual int SetItem(const GListItem& item, int row, int column);
    virtual int AddItem(const GListItem& item);
    virtual GListItem* GetItem(int row, int column) const;
    // Single selection: 1 when the row's state changed.
    virtual int SelectItem(int row, int select);
    // Number of rows that became selected.
    virtual int SelectRange(int from, int to);
    virtual int SetItemSelected(int row, int select);
    virtual void DeselectAll();

    int SetItemDisabled(int row, int disabled);
    int IsItemDisabled(int row) const;
    int IsItemSelected(int row) const;
    int GetItemValue(int row, int column) const;
    const GUIStr& GetItemText(int row, int column) const;
    int GetFirstSelected() const;
    int GetSelectedCount() const;
    int GetNextEnabled(int row) const;
    int GetPrevEnabled(int row) const;
    int AddColumn();  // index of the new column, -1 when out of memory
    int InsertColumn(int index);
    int RemoveColumn(int index);
    void SortRows(int column, GListItemCompare compare);

    int GetRowCount() const { return int(mGrid.GetRowCount()); }
    int GetColumnCount() const { return int(mGrid.GetColumnCount()); }

    GGridContainer mGrid;

private:
    GListItem* RowItem(int row) const { return GetItem(row, 0); }
    bool IsSelectable(int row) const;
};
