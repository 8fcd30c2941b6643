// GMenu: the toolkit's pop-up menu. A column of GMenuItem entries (text,
// optional icon, separator lines), one current entry, cascading sub-menus
// opened by key, click or after the mouse rests on an entry, and a modal run
// that returns the id of the chosen entry.
#pragma once
#include <cstdint>

#include "gui/GContainer.h"
#include "gui/GResource.h"
#include "gui/GWidget.h"

// MS_ flags ("GMenu.mMenuStyle").
enum : uint32_t { MS_ITEMTOOLTIPS = 0x1 };
extern const GFlagEntry gMenuStyleFlags[];

// Entry flag bits.
enum : uint32_t {
    MIF_HIGHLIGHTED = 0x2,
    MIF_DISABLED = 0x4,
    // IsSeparator tests this bit alone, so an entry with only 0x8 is a separator that IsEnabled
    // still reports as enabled. A separator line is 0x4 | 0x8 = 0xC and answers both tests.
    MIF_SEPARATOR = 0x8,
    MIF_SEPARATORLINE = 0xC,  // a separator line: disabled and separator
};

// Menu state bits.
enum : uint32_t {
    MENUSTATE_SUBMENU = 0x1,
    MENUSTATE_HOVER = 0x2,
    MENUSTATE_OPEN = 0x4,
};

// Modal run codes.
enum : int { GMENU_ACCEPTED = 2, GMENU_CANCELLED = 3 };

class GMenu;

class GMenuItem : public GObject {
public:
    GMenuItem();
    ~GMenuItem() override;
    // The owning container holds each entry by pointer, so entries are not copied; pass them on by
    // pointer or by id.
    GMenuItem(const GMenuItem&) = delete;
    GMenuItem& operator=(const GMenuItem&) = delete;

    bool IsSeparator() const { return (mFlags & MIF_SEPARATOR) != 0; }
    // Enabled means the absence of a bit, so a new entry with mFlags 0 is enabled. With 0x6,
    // highlighted and disabled, it returns false.
    bool IsEnabled() const { return (mFlags & MIF_DISABLED) == 0; }

    GUIStr mText;
    uint32_t mUserData = 0;
    GHandle mIcon = 0;
    uint32_t mFlags = 0;
    uint32_t mId = 0;
    // Kept as a number, not as a pointer, and 0 in a new entry.
    uint32_t mSubMenu = 0;
    uint32_t mOwner = 0;
    GRect mRect;
    GUIStr mToolTip;
};

// (menu, id, id): -1, 0 or 1.
using GMenuCompare = int (*)(GMenu* menu, uint32_t a, uint32_t b);
// Has the GMenuCompare signature, so it can be handed to SortItems as it is.
int GMenu_CompareItemText(GMenu* menu, uint32_t a, uint32_t b);

// Entries are named in two ways: by index, their place in mItems, and by id. Inserting, removing
// or sorting shifts indexes, so keep an id across such calls and turn it back into an index with
// FindItem.
class GMenu : public GWidget {
public:
    explicit GMenu(GUI* parent);
    ~GMenu() override;

    GUI_KIND(GMenu, GWidget)
    int ReadProperties(GPropertyStore* store) override;
    int WriteProperties(GPropertyStore* store) override;
    int BeginModal() override;
    GResult HandleEvent(int event, GParam a, GParam b) override;
    void LayoutChildren(GDisplayDriver* driver) override;
    void Draw(GDisplayDriver* driver) override;
    GResult OnBegin() override;
    void OnFocusLost(GUI* newFocus) override;
    int OnKeyDown(uint32_t key, uint32_t flags) override;
    int OnMouseIdle(uint32_t ticks, uint32_t flags) override;
    int OnMouseMove(const GPoint& delta, uint32_t flags) override;
    int OnMouseDown(uint32_t button, uint32_t flags) override;
    int OnMouseUp(uint32_t button, uint32_t flags) override;
    void OnAccept() override;
    void OnCancel() override;

    // Added by GMenu.
    virtual void OnSelectionChanged(uint32_t itemId, GMenu* menu);
    virtual void CopyStyle(const GMenu* from);
    virtual void DrawItem(GDisplayDriver* driver, int index, const GRect& rect, uint32_t color);
    virtual uint32_t GetItemColor(GDisplayDriver* driver, int index);
    virtual uint32_t GetItemFont(GDisplayDriver* driver, int index);

    // Entries by index.
    uint32_t AddItem(const GUIStr& text, uint32_t flags = 0, uint32_t userData = 0, GHandle icon = 0);
    uint32_t InsertItem(int index, const GUIStr& text, uint32_t flags = 0, uint32_t userData = 0, GHandle icon = 0);
    int RemoveItem(int index);
    void RemoveAllItems();
    // Cast to int so that it compares cleanly with mCurrent, which is signed and may be -1.
    int GetItemCount() const { return int(mItems.GetCount()); }
    uint32_t GetItemId(int index) const;
    int FindItem(uint32_t id) const;
    int FindSubMenuItem(const GUI* widget) const;
    uint32_t GetItemFlags(int index) const;
    GUIStr GetItemText(int index) const;
    uint32_t GetItemUserData(int index) const;
    GMenu* GetSubMenu(int index) const;
    GMenuItem* GetItem(int index) const;
    void SetHighlight(int index, int first, int last);
    void SetCurrent(int index);
    int GetCurrent() const { return mCurrent; }
    // The compare function gets the menu and two ids, not entries, so it has to look the entries
    // up itself, for instance with GMenuItem_Find.
    void SortItems(GMenuCompare compare);
    GMenu* CreateSubMenu(int index);

    // Running.
    uint32_t DoModal();
    uint32_t DoModalAt(const GPoint& point);
    uint32_t GetSelectedItemId() const;
    void MeasureItems();
    void Open();
    void Close();
    int OpenSubMenu(int index);
    int PlaceAt(const GPoint& point, int mode);
    void TrackMouse(int forced);
    // Tests one bit and ignores the others: an open sub-menu has state 0x4 | 0x1 = 0x5, and both
    // this and IsSubMenu return true. Change single bits of mMenuState rather than assigning a
    // whole value.
    bool IsOpen() const { return (mMenuState & MENUSTATE_OPEN) != 0; }
    bool IsSubMenu() const { return (mMenuState & MENUSTATE_SUBMENU) != 0; }
    GMenu* GetParentMenu() const;

    int32_t mLineSpacing = 0;
    int32_t mLeftMargin = 0;
    int32_t mRightMargin = 0;
    uint32_t mMenuStyle = 0;
    int32_t mMinWidth = 0;
    int32_t mOverlap = 0;
    float mDelay = 1.0f;
    GContainer mItems;  // of GMenuItem, owning
    // An index into mItems, not an id; -1 while no entry is current. Check for it before using the
    // value as an index.
    int32_t mCurrent = -1;
    GShape mArrow;
    uint32_t mMenuState = 0;
    int32_t mHoverCountdown = 0;

private:
    void SendUpdateEvents(GMenu* menu, int depth);
    void HoverAction();
};

// The menu owns its entries, so the pointer is good only while the entry exists. The functions
// below take the id instead, which spares callers from holding a pointer.
GMenuItem* GMenuItem_Find(uint32_t id);
int GMenuItem_SetText(uint32_t id, const GUIStr& text);
int GMenuItem_SetFlags(uint32_t id, uint32_t flags);
int GMenuItem_SetUserData(uint32_t id, uint32_t userData);
int GMenuItem_SetIcon(uint32_t id, GHandle icon);
int GMenuItem_SetToolTip(uint32_t id, const GUIStr& tip);
int GMenuItem_Set(uint32_t id, const GUIStr& text, uint32_t flags, uint32_t userData, GHandle icon);
GUIStr GMenuItem_GetText(uint32_t id);
uint32_t GMenuItem_GetFlags(uint32_t id);
uint32_t GMenuItem_GetUserData(uint32_t id);
GHandle GMenuItem_GetIcon(uint32_t id);
GUIStr GMenuItem_GetToolTip(uint32_t id);
int GMenuItem_IsEnabled(uint32_t id);
int GMenuItem_Enable(uint32_t id, int enable);
int GMenuItem_SetHighlighted(uint32_t id, int on);
GMenu* GMenuItem_GetMenu(uint32_t id);
uint32_t GMenuItem_GetParentItem(uint32_t id);

GUI* GUI_CreateGMenu(void* parentArgument);
