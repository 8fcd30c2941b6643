// GListBox: the toolkit's list. Rows of GListItem cells in up to 32 columns,
// drawn by template children of the layout ("<COLUMN%d>", "<CHECK%d>",
// "<UNCHECK%d>", "<HEADER%d>"); single or multiple selection, check marks,
// dividers, variable row heights, type-ahead, menu-style hover selection, a
// drop-down height and a folder listing. The drop-down list of the combo box
// and the list of the file dialog.
#pragma once
#include <cstdint>
#include <vector>

#include "gui/GListItem.h"
#include "gui/GWidget.h"

// LS_ flags ("GListBox.mListStyle").
enum : uint32_t {
    LS_MULTISELECT = 0x1,
    LS_CHECKSELECT = 0x2,
    LS_DIVIDER = 0x4,
    LS_ITEMTOOLTIPS = 0x8,
    LS_MENUSELECT = 0x10,
    LS_VARITEM = 0x20,
    LS_DROPDOWN = 0x40,
    LS_WANTKEYINPUT = 0x80,
    LS_OWNERDRAW = 0x100,
    LS_HIDECARET = 0x200,
    LS_STDBACKROUND = 0x400,
};
extern const GFlagEntry gListStyleFlags[];

// Item flags the list adds to the table's selected and disabled bits.
enum : uint32_t {
    LIF_DIVIDER = 0x4,  // a divider line under the row
    LIF_CHECKED = 0x8,
};

// AddFiles options.
enum : uint32_t {
    LISTFILES_NOEXTENSION = 0x1,  // names without their extension
    LISTFILES_ATTRIBUTES = 0x4,   // each item's value holds the entry's attributes
    LISTFILES_NATIVEFOLDER = 0x100,  // the folder as the system names it, nothing mapped
};

// FindString flags.
enum : uint32_t {
    LFIND_PREFIXNOCASE = 0x1,
    LFIND_FROMCURRENT = 0x2,
    LFIND_SKIPDISABLED = 0x4,
};

constexpr int GLISTBOX_MAXCOLUMNS = 32;

class GListBox;

// Called per listed entry instead of adding a row; 0 stops the listing.
using GListFilesCallback = int (*)(GListBox* list, uint32_t attributes, const char* name, int row, int column,
                                   uintptr_t userValue);

// The list's row table: selection moves the anchor and current rows and
// scrolls; clearing and removing rows keep the view filled.
class GListBoxTable : public GListItemTable {
public:
    explicit GListBoxTable(GListBox* owner) : mOwner(owner) {}
    int Clear() override;
    int RemoveRow(int index) override;
    int SelectItem(int row, int select) override;
    int SelectRange(int from, int to) override;
    int SetItemSelected(int row, int select) override;
    void DeselectAll() override;

private:
    GListBox* mOwner;
};

class GListBox : public GWidget {
public:
    explicit GListBox(GUI* parent);
    ~GListBox() override;

    GUI_KIND(GListBox, GWidget)
    int ReadProperties(GPropertyStore* store) override;
    int WriteProperties(GPropertyStore* store) override;
    GResult HandleEvent(int event, GParam a, GParam b) override;
    void OnChildEvent(GUI* child, int event, GParam a, GParam b) override;
    void LayoutChildren(GDisplayDriver* driver) override;
    void Draw(GDisplayDriver* driver) override;
    GResult OnBegin() override;
    void OnFocusLost(GUI* newFocus) override;
    int OnKeyDown(uint32_t key, uint32_t flags) override;
    int OnChar(uint32_t ch, uint32_t flags) override;
    int OnButtonDown(uint32_t button, uint32_t flags) override;
    int OnMouseIdle(uint32_t ticks, uint32_t flags) override;
    int OnMouseMove(const GPoint& delta, uint32_t flags) override;
    int OnMouseDown(uint32_t button, uint32_t flags) override;
    int OnMouseUp(uint32_t button, uint32_t flags) override;
    void UpdateScrollBar(GUI* scrollBar) override;
    int OnVScroll(GParam a, GParam b) override;

    // Added by GListBox.
    virtual GUI* GetColumn(int n) const;
    virtual GUI* GetCheck(int n) const;
    virtual GUI* GetUncheck(int n) const;
    virtual GUI* GetHeader(int n) const;
    virtual void DrawSelection(GDisplayDriver* driver, const GRect& rect);
    virtual void DrawRowDivider(GDisplayDriver* driver, const GPoint& from, const GPoint& to);
    virtual void DrawColumnDivider(GDisplayDriver* driver, const GPoint& from, const GPoint& to);
    virtual void DrawBackground(GDisplayDriver* driver, const GRect& rect);
    virtual uint32_t GetItemColor(GDisplayDriver* driver, int row, int column);
    virtual void DrawItem(GDisplayDriver* driver, int row, int column);
    virtual void OnSelectionChanged();

    GListBoxTable& GetTable() { return mItems; }
    const GListBoxTable& GetTable() const { return mItems; }
    int GetRowCount() const { return mItems.GetRowCount(); }

    void SetDropRows(int n);
    int GetAnchorRow() const { return (mListStyle & LS_MULTISELECT) ? mAnchorRow : -1; }
    void SetAnchorRow(int row) { mAnchorRow = row; }
    int GetCurrentRow() const { return mCurrentRow; }
    void SetCurrentRow(int row, int scrollIntoView);
    int GetRowHeight(int row) const;
    int GetRowTop(int row) const;
    int GetFirstVisibleRow() const;
    int GetVisibleRowCount() const;
    int GetLastVisibleRow() const;
    void EnsureVisible(int row);
    int GetRowAtMouse();
    int GetCheckColumnAtMouse();
    int FindString(const GUIStr& text, uint32_t flags) const;
    // Lists the entries of a folder (the current one when empty) that match
    // the pattern ("*.*" when empty); the process's current folder is never
    // changed. Returns the number of entries taken.
    int AddFiles(int column, const GUIStr& folder, const GUIStr& pattern, uint32_t options, uint32_t attributeMask,
                 GListFilesCallback callback, uintptr_t userValue);
    // Why the last AddFiles could not read its folder; empty when it could
    // (only a folder given as the system names it is asked).
    const GUIStr& GetListFailure() const { return mListFailure; }

    int32_t mAnchorRow = -1;
    int32_t mCurrentRow = -1;
    int32_t mRowHeight = 15;
    uint32_t mListStyle = 0;
    uint32_t mDropRows = 0;
    GUIStr mTypeAhead;
    uint32_t mTypeAheadTick = 0;
    uint32_t mColumnMask = 0;
    uint32_t mCheckMask = 0;
    uint32_t mUncheckMask = 0;
    uint32_t mHeaderMask = 0;

private:
    friend class GListBoxTable;
    enum { kColumn, kCheck, kUncheck, kHeader, kTemplateKinds };
    GUI* Template(int kind, int n) const;
    void MoveTo(int row, uint32_t flags);
    void PostIfChanged(const std::vector<int>& before);
    std::vector<int> SelectedRows() const;
    void ToggleCheck(int row, int column);
    int PageTarget(bool down) const;
    int RowAtLocalY(int y) const;
    void KeepViewFilled();

    GListBoxTable mItems{this};
    uint32_t mTemplateIds[kTemplateKinds][GLISTBOX_MAXCOLUMNS] = {};
    bool mZeroHeightReported = false;
    GUIStr mListFailure;
};

GUI* GUI_CreateGListBox(void* parentArgument);
