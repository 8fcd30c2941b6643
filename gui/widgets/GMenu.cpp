// GMenu: entries, measuring and drawing, opening and placing cascades, mouse
// and key tracking, and the modal run.
#include "gui/widgets/GMenu.h"

#include <cstring>
#include <utility>

#include "gui/GClassRegistry.h"
#include "gui/GColor.h"
#include "gui/GDisplayDriver.h"
#include "gui/GInputDevice.h"
#include "gui/GListItem.h"
#include "gui/GPropertyStore.h"
#include "gui/GToolkit.h"

// Keeps menus of entries that can be reached by id from anywhere, and measures, draws, places and
// runs them. Each entry sits in its menu's mItems for order and in one global list for lookup; a
// sub-menu is a child widget that its entry names by widget id. Mouse and keys move mCurrent, post
// MEVENT_SELCHANGED and open cascades, while accept and cancel climb from a sub-menu to its
// parents until a modal menu posts GEVENT_EXIT. DoModal then follows mCurrent down the cascades to
// find the chosen entry. Events may destroy a menu, so code that sends one saves mId first and
// looks the widget up again afterwards.
const GFlagEntry gMenuStyleFlags[] = {
    {"MS_ITEMTOOLTIPS", 0, MS_ITEMTOOLTIPS},
    {nullptr, 0, 0},
};

namespace {

// Every live entry in id order (not owning).
GContainer gAllEntries;
uint32_t gLastEntryId = 0;

// Cascades deeper than this are not followed (a sub-menu is a child of its
// menu, so only a hand-made id could loop).
constexpr int kMaxDepth = 16;

void DeleteEntry(void* item) { delete static_cast<GMenuItem*>(item); }

// Compares instead of subtracting, since the difference of two unsigned ids can have the wrong
// sign as an int.
int CompareEntryId(const void* item, const void* key) {
    const uint32_t a = static_cast<const GMenuItem*>(item)->mId;
    const uint32_t b = *static_cast<const uint32_t*>(key);
    return a < b ? -1 : (a > b ? 1 : 0);
}

bool MenuFirstPress(uint32_t flags) { return (flags & GINPUT_REPEATMASK) == 0; }

// Parents and looked-up ids can be widgets of another class, so the kind is checked before the
// cast; null gives null.
GMenu* AsMenu(GUI* widget) {
    return widget && widget->IsKindOfClass(&GMenu::StaticClassName) ? static_cast<GMenu*>(widget) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------- entries

GMenuItem::GMenuItem() {
    // Ids grow by 4, so the first entry gets 4 and 0 stays free to mean "no entry". Growing ids
    // also keep gAllEntries sorted when each new entry is added at its end, which FindSorted
    // needs.
    gLastEntryId += 4;
    mId = gLastEntryId;
    gAllEntries.Add(this);
}

// Leaves the global list before the memory goes, so that GMenuItem_Find cannot hand out a dead
// entry.
GMenuItem::~GMenuItem() { gAllEntries.Detach(this); }

GMenuItem* GMenuItem_Find(uint32_t id) {
    if (id == 0) return nullptr;
    return static_cast<GMenuItem*>(gAllEntries.FindSorted(&CompareEntryId, &id));
}

int GMenuItem_SetText(uint32_t id, const GUIStr& text) {
    GMenuItem* e = GMenuItem_Find(id);
    if (!e) return 0;
    e->mText = text;
    return 1;
}

// Replaces the whole word: a MIF_DISABLED or MIF_HIGHLIGHTED bit missing from flags is cleared.
// GMenuItem_Enable and GMenuItem_SetHighlighted change a single bit and keep the rest.
int GMenuItem_SetFlags(uint32_t id, uint32_t flags) {
    GMenuItem* e = GMenuItem_Find(id);
    if (!e) return 0;
    e->mFlags = flags;
    return 1;
}

int GMenuItem_SetUserData(uint32_t id, uint32_t userData) {
    GMenuItem* e = GMenuItem_Find(id);
    if (!e) return 0;
    e->mUserData = userData;
    return 1;
}

int GMenuItem_SetIcon(uint32_t id, GHandle icon) {
    GMenuItem* e = GMenuItem_Find(id);
    if (!e) return 0;
    e->mIcon = icon;
    return 1;
}

int GMenuItem_SetToolTip(uint32_t id, const GUIStr& tip) {
    GMenuItem* e = GMenuItem_Find(id);
    if (!e) return 0;
    e->mToolTip = tip;
    return 1;
}

// Overwrites text, flags, user data and icon together; the tool tip is left as it was.
int GMenuItem_Set(uint32_t id, const GUIStr& text, uint32_t flags, uint32_t userData, GHandle icon) {
    GMenuItem* e = GMenuItem_Find(id);
    if (!e) return 0;
    e->mText = text;
    e->mFlags = flags;
    e->mUserData = userData;
    e->mIcon = icon;
    return 1;
}

GUIStr GMenuItem_GetText(uint32_t id) {
    const GMenuItem* e = GMenuItem_Find(id);
    return e ? e->mText : GUIStr();
}

uint32_t GMenuItem_GetFlags(uint32_t id) {
    const GMenuItem* e = GMenuItem_Find(id);
    return e ? e->mFlags : 0;
}

uint32_t GMenuItem_GetUserData(uint32_t id) {
    const GMenuItem* e = GMenuItem_Find(id);
    return e ? e->mUserData : 0;
}

GHandle GMenuItem_GetIcon(uint32_t id) {
    const GMenuItem* e = GMenuItem_Find(id);
    return e ? e->mIcon : 0;
}

GUIStr GMenuItem_GetToolTip(uint32_t id) {
    const GMenuItem* e = GMenuItem_Find(id);
    return e ? e->mToolTip : GUIStr();
}

// An unknown id counts as disabled.
int GMenuItem_IsEnabled(uint32_t id) {
    const GMenuItem* e = GMenuItem_Find(id);
    return e && e->IsEnabled() ? 1 : 0;
}

int GMenuItem_Enable(uint32_t id, int enable) {
    GMenuItem* e = GMenuItem_Find(id);
    if (!e) return 0;
    if (enable)
        e->mFlags &= ~MIF_DISABLED;
    else
        e->mFlags |= MIF_DISABLED;
    return 1;
}

int GMenuItem_SetHighlighted(uint32_t id, int on) {
    GMenuItem* e = GMenuItem_Find(id);
    if (!e) return 0;
    if (on)
        e->mFlags |= MIF_HIGHLIGHTED;
    else
        e->mFlags &= ~MIF_HIGHLIGHTED;
    return 1;
}

// The entry stores its menu's widget id, not a pointer, so an owner that no longer exists comes
// back as null.
GMenu* GMenuItem_GetMenu(uint32_t id) {
    const GMenuItem* e = GMenuItem_Find(id);
    return e ? AsMenu(GUI_GetWidget(e->mOwner)) : nullptr;
}

// Looks in the parent menu for the entry that links to this menu. 0 means a top-level menu, an
// unknown id or no linking entry.
uint32_t GMenuItem_GetParentItem(uint32_t id) {
    GMenu* menu = GMenuItem_GetMenu(id);
    if (!menu || !menu->IsSubMenu()) return 0;
    GMenu* parent = menu->GetParentMenu();
    if (!parent) return 0;
    const int index = parent->FindSubMenuItem(menu);
    return index < 0 ? 0 : parent->GetItemId(index);
}

int GMenu_CompareItemText(GMenu*, uint32_t a, uint32_t b) {
    return GUI_CompareTextNoCase(GMenuItem_GetText(a), GMenuItem_GetText(b));
}

// ---------------------------------------------------------------- class

GMenu::GMenu(GUI* parent) : GWidget(parent) { mStyle |= GS_OVERLAP | GS_NOSCROLL; }

GMenu::~GMenu() { mItems.Clear(); }

int GMenu::ReadProperties(GPropertyStore* store) {
    if (store) {
        store->ReadFlags("GMenu.mMenuStyle", mMenuStyle, gMenuStyleFlags, 0);
        store->ReadInt("GMenu.mLineSpacing", mLineSpacing, 0);
        store->ReadInt("GMenu.mLeftMargin", mLeftMargin, 0);
        store->ReadInt("GMenu.mRightMargin", mRightMargin, 0);
        store->ReadInt("GMenu.mMinWidth", mMinWidth, 0);
        store->ReadInt("GMenu.mOverlap", mOverlap, 0);
        store->ReadShape("GMenu.mArrow", mArrow);
        store->ReadFloat("GMenu.mDelay", mDelay, 1.0f);
    }
    return GWidget::ReadProperties(store);
}

int GMenu::WriteProperties(GPropertyStore* store) {
    if (store) {
        store->WriteFlags("GMenu.mMenuStyle", mMenuStyle, gMenuStyleFlags, 0);
        store->WriteInt("GMenu.mLineSpacing", mLineSpacing, 0);
        store->WriteInt("GMenu.mLeftMargin", mLeftMargin, 0);
        store->WriteInt("GMenu.mRightMargin", mRightMargin, 0);
        store->WriteInt("GMenu.mMinWidth", mMinWidth, 0);
        store->WriteInt("GMenu.mOverlap", mOverlap, 0);
        store->WriteShape("GMenu.mArrow", mArrow);
        store->WriteFloat("GMenu.mDelay", mDelay, 2, 1.0f);
    }
    return GWidget::WriteProperties(store);
}

GResult GMenu::OnBegin() { return GWidget::OnBegin(); }

GMenu* GMenu::GetParentMenu() const { return AsMenu(mParent); }

// mCurrent is -1 when nothing is selected, and the cast would turn that into a huge index; the
// test lets callers pass mCurrent unchecked.
GMenuItem* GMenu::GetItem(int index) const {
    return index < 0 ? nullptr : static_cast<GMenuItem*>(mItems.GetAt(uint32_t(index)));
}

uint32_t GMenu::AddItem(const GUIStr& text, uint32_t flags, uint32_t userData, GHandle icon) {
    return InsertItem(GetItemCount(), text, flags, userData, icon);
}

// Returns the new entry's id, or 0 on failure. A negative index inserts at the front.
uint32_t GMenu::InsertItem(int index, const GUIStr& text, uint32_t flags, uint32_t userData, GHandle icon) {
    auto* e = new (0, "GMenuItem") GMenuItem;
    if (!e) return 0;
    e->mText = text;
    e->mFlags = flags;
    e->mUserData = userData;
    e->mIcon = icon;
    e->mOwner = mId;
    const uint32_t at = index < 0 ? 0 : uint32_t(index);
    // Until the insertion succeeds the entry belongs to this method; deleting it also takes it out
    // of the global list.
    if (mItems.InsertAt(e, at, &DeleteEntry) != 0) {
        delete e;
        return 0;
    }
    return e->mId;
}

int GMenu::RemoveItem(int index) {
    GMenuItem* e = GetItem(index);
    if (!e) return GUI_ERR_NOTFOUND;
    // The cascade is a child widget of its own and would outlive its entry, so it is destroyed
    // while the entry still names it.
    if (e->mSubMenu) {
        GUI* sub = FindChildById(e->mSubMenu);
        if (sub) GUI_DestroyWidget(sub);
    }
    mItems.Remove(e);
    // The indexes behind the removed entry shift, so the old selection could name another entry.
    mCurrent = -1;
    return GUI_OK;
}

// Works from the end, so no remaining entry changes its index on the way.
void GMenu::RemoveAllItems() {
    while (GetItemCount() > 0) RemoveItem(GetItemCount() - 1);
}

uint32_t GMenu::GetItemId(int index) const {
    const GMenuItem* e = GetItem(index);
    return e ? e->mId : 0;
}

int GMenu::FindItem(uint32_t id) const {
    for (int i = 0; i < GetItemCount(); ++i)
        if (GetItem(i)->mId == id) return i;
    return -1;
}

int GMenu::FindSubMenuItem(const GUI* widget) const {
    if (!widget) return -1;
    // The test against 0 keeps plain entries, which have no sub-menu, from matching.
    for (int i = 0; i < GetItemCount(); ++i)
        if (GetItem(i)->mSubMenu != 0 && GetItem(i)->mSubMenu == widget->mId) return i;
    return -1;
}

uint32_t GMenu::GetItemFlags(int index) const {
    const GMenuItem* e = GetItem(index);
    return e ? e->mFlags : 0;
}

GUIStr GMenu::GetItemText(int index) const {
    const GMenuItem* e = GetItem(index);
    return e ? e->mText : GUIStr();
}

uint32_t GMenu::GetItemUserData(int index) const {
    const GMenuItem* e = GetItem(index);
    return e ? e->mUserData : 0;
}

GMenu* GMenu::GetSubMenu(int index) const {
    const GMenuItem* e = GetItem(index);
    return e && e->mSubMenu ? AsMenu(GUI_GetWidget(e->mSubMenu)) : nullptr;
}

// Both ends of the range are included and cut to the existing entries. With 4 entries, index 3 and
// the range 0 to 5, entries 0 to 2 are cleared and 3 is set. An index outside the range clears the
// whole range.
void GMenu::SetHighlight(int index, int first, int last) {
    for (int i = first < 0 ? 0 : first; i <= last && i < GetItemCount(); ++i) {
        GMenuItem* e = GetItem(i);
        if (i == index)
            e->mFlags |= MIF_HIGHLIGHTED;
        else
            e->mFlags &= ~MIF_HIGHLIGHTED;
    }
}

void GMenu::SetCurrent(int index) { mCurrent = index >= 0 && index < GetItemCount() ? index : -1; }

namespace {
// Adapts the container's comparison to GMenuCompare, which wants the menu and two entry ids; user
// carries both the function and the menu.
int CompareEntries(const void* a, const void* b, void* user) {
    auto* ctx = static_cast<std::pair<GMenuCompare, GMenu*>*>(user);
    return ctx->first(ctx->second, static_cast<const GMenuItem*>(a)->mId, static_cast<const GMenuItem*>(b)->mId);
}
}  // namespace

void GMenu::SortItems(GMenuCompare compare) {
    if (!compare) return;
    std::pair<GMenuCompare, GMenu*> ctx(compare, this);
    mItems.Sort(&CompareEntries, &ctx);
}

void GMenu::CopyStyle(const GMenu* from) {
    if (!from) return;
    mLineSpacing = from->mLineSpacing;
    mLeftMargin = from->mLeftMargin;
    mRightMargin = from->mRightMargin;
    mArrow = from->mArrow;
    mMinWidth = from->mMinWidth;
    mOverlap = from->mOverlap;
    mDelay = from->mDelay;
    mMenuStyle = from->mMenuStyle;
}

GMenu* GMenu::CreateSubMenu(int index) {
    GMenuItem* e = GetItem(index);
    if (!e) return nullptr;
    // Created under this menu's own class name, so a derived menu gets cascades of its own kind.
    GMenu* sub = AsMenu(GUI_CreateClass(GetClassName(), this));
    if (!sub) return nullptr;
    sub->CopyStyle(this);
    sub->mStyle |= GS_HIDE | GS_ABSOLUTE;
    sub->mMenuState |= MENUSTATE_SUBMENU;
    sub->SetZOrder(GetItemCount());
    // The link, the copied style and the sub-menu state are in place before Begin runs, so code
    // called from there finds them set.
    e->mSubMenu = sub->mId;
    sub->Begin();
    return sub;
}

// ---------------------------------------------------------------- events

GResult GMenu::HandleEvent(int event, GParam a, GParam b) {
    switch (event) {
        // a is the selected entry's id and b the id of the menu it belongs to. Both are passed
        // unchanged up the parent menus, so each ancestor learns where the change happened. With
        // no entry selected a is 0 and nothing is passed on.
        case MEVENT_SELCHANGED: {
            GMenu* menu = b ? AsMenu(GUI_GetWidget(uint32_t(b))) : nullptr;
            if (a && menu) {
                const uint32_t id = mId;
                OnSelectionChanged(uint32_t(a), menu);
                if (GUI_GetWidget(id) != this) return 1;
                if (GMenu* parent = GetParentMenu()) parent->SendEvent(MEVENT_SELCHANGED, a, b);
            }
            return 1;
        }
        case MEVENT_UPDATEMENUITEM: return 1;
        default: break;
    }
    return GWidget::HandleEvent(event, a, b);
}

// Makes the ancestors select the path to this sub-menu, which GetSelectedItemId later walks down.
// If this menu hangs from entry 2 of B, and B from entry 0 of A, then B's mCurrent becomes 2 and
// A's 0. The walk ends after the first menu that is not a sub-menu.
void GMenu::OnSelectionChanged(uint32_t, GMenu* menu) {
    if (menu != this || !IsSubMenu()) return;
    const GUI* child = this;
    for (GMenu* up = GetParentMenu(); up; up = up->GetParentMenu()) {
        up->mCurrent = up->FindSubMenuItem(child);
        child = up;
        if (!up->IsSubMenu()) break;
    }
}

int GMenu::BeginModal() {
    if (!GWidget::BeginModal()) return 0;
    mCurrent = -1;
    MeasureItems();
    return 1;
}

// ---------------------------------------------------------------- measuring, drawing

void GMenu::MeasureItems() {
    GDisplayDriver* driver = GUI_GetDisplayDriver();
    if (!driver) return;
    int y = 0;
    int width = 0;
    for (int i = 0; i < GetItemCount(); ++i) {
        GMenuItem* e = GetItem(i);
        driver->SelectFont(GetItemFont(driver, i));
        GRect text;
        if (!e->mText.IsEmpty()) driver->MeasureText(e->mText, &text);
        const int height = e->IsSeparator() ? 4 * driver->GetLineWidth(1) : driver->GetFontHeight() + mLineSpacing;
        const int w = text.width + mLeftMargin + mRightMargin;
        e->mRect = GRect(0, y, w, height);
        y += height;
        if (w > width) width = w;
    }
    if (mMinWidth > 0 && width < mMinWidth) width = mMinWidth;
    // The widest entry is known only after the first pass. Equal widths let the highlight and the
    // mouse test cover the full row.
    for (int i = 0; i < GetItemCount(); ++i) GetItem(i)->mRect.width = width;
    mBounds.width = width;
    mBounds.height = y;
}

void GMenu::LayoutChildren(GDisplayDriver* driver) {
    if (IsVisible()) MeasureItems();
    GWidget::LayoutChildren(driver);
}

uint32_t GMenu::GetItemFont(GDisplayDriver*, int) { return GetFont(); }

uint32_t GMenu::GetItemColor(GDisplayDriver* driver, int index) {
    const GMenuItem* e = GetItem(index);
    // Disabled is tested before current, so a disabled entry keeps its colour when selected.
    if (e && !e->IsEnabled()) return driver->GetColor(CLRS_DISABLED);
    if (index == mCurrent) return driver->GetColor(CLRS_SELECTED);
    return driver->GetColor(CLRS_NORMAL);
}

void GMenu::Draw(GDisplayDriver* driver) {
    if (!driver) return;
    const GRect self = driver->GetWidgetRect();
    if (!driver->PushClipRect(GRect::Intersection(driver->GetClipRect(), self))) return;
    driver->SelectPalette(GetPalette());
    const uint32_t id = mId;
    for (int i = 0; i < GetItemCount(); ++i) {
        GMenuItem* e = GetItem(i);
        driver->SelectFont(GetItemFont(driver, i));
        const GRect rect(e->mRect.x + self.x, e->mRect.y + self.y, e->mRect.width, e->mRect.height);
        const uint32_t color = GetItemColor(driver, i);
        if (i == mCurrent) {
            const GColor hilite = driver->GetColor(CLRS_HILITE);
            driver->DrawRect(rect, &hilite, 1);
        }
        DrawItem(driver, i, rect, color);
        // DrawItem may run code that removes the menu or its entries, so the widget is checked and
        // the entry fetched again before use.
        if (GUI_GetWidget(id) != this) return;
        e = GetItem(i);
        if (!e) break;
        if (e->mIcon) {
            GRect info;
            GPoint hot;
            if (driver->GetShapeInfo(e->mIcon, &info, &hot)) {
                const GColor white(0xFFFFFFFF);
                driver->DrawShape(e->mIcon, GRect(rect.x, rect.y, info.width, info.height), &white, 0);
            }
        }
        if (mArrow.GetHandle() && GetSubMenu(i)) {
            const int w = mArrow.GetWidth();
            const int h = mArrow.GetHeight();
            const GColor tint(color);
            // Set against the right edge and centred: a row 20 high with an arrow 8 high puts it 6
            // below the row's top. The tint is the text colour, so the arrow dims with a disabled
            // entry.
            driver->DrawShape(mArrow.GetHandle(), GRect(rect.x + rect.width - w, rect.y + (rect.height - h) / 2, w, h),
                              &tint, 0);
        }
    }
    driver->PopClipRect();
}

void GMenu::DrawItem(GDisplayDriver* driver, int index, const GRect& rect, uint32_t color) {
    const GMenuItem* e = GetItem(index);
    if (!driver || !e) return;
    if (e->IsSeparator()) {
        // MeasureItems makes a separator four line widths high; the dark line at one and the light
        // line at two leave a gap above and below.
        const int lw = driver->GetLineWidth(1);
        const uint32_t shadow = driver->GetColor(CLRS_EDGESHADOW);
        const uint32_t hilite = driver->GetColor(CLRS_EDGEHILITE);
        const int right = rect.x + rect.width - 1;
        driver->DrawLine(GPoint(rect.x, rect.y + lw), GPoint(right, rect.y + lw), shadow, shadow);
        driver->DrawLine(GPoint(rect.x, rect.y + 2 * lw), GPoint(right, rect.y + 2 * lw), hilite, hilite);
        return;
    }
    const GColor c(color);
    driver->DrawText(e->mText, rect.x + mLeftMargin, rect.y, &c, nullptr);
}

// ---------------------------------------------------------------- opening, placing

void GMenu::SendUpdateEvents(GMenu* menu, int depth) {
    if (!menu || depth > kMaxDepth) return;
    const uint32_t selfId = mId;
    const uint32_t menuId = menu->mId;
    for (int i = 0; i < menu->GetItemCount(); ++i) {
        const uint32_t entry = menu->GetItemId(i);
        SendEvent(MEVENT_UPDATEMENUITEM, entry, menuId);
        if (GUI_GetWidget(selfId) != this || GUI_GetWidget(menuId) != menu) return;
        if (GMenu* sub = menu->GetSubMenu(i)) SendUpdateEvents(sub, depth + 1);
    }
}

void GMenu::Open() {
    if (IsOpen()) return;
    if (IsSubMenu()) {
        // A sub-menu borrows its layout file from the topmost menu of the chain; a menu that is
        // itself the top takes none here.
        GMenu* top = this;
        for (GMenu* up = GetParentMenu(); up; up = up->GetParentMenu()) top = up;
        const char* file = top != this ? top->GetChildFileName() : nullptr;
        if (file && *file) {
            mName = "__Sub__";
            SetChildFile(file);
            SetChildFileName(nullptr);
            mName.Empty();
        }
    }
    mStyle &= ~GS_TAB;
    BringToTop();
    Enable(1);
    Show(1);
    GUI_FlushInputMessages();
    SetFocus();
    mMenuState |= MENUSTATE_OPEN;
    // Sent last, so handlers find the menu shown, focused and marked open.
    SendUpdateEvents(this, 0);
}

void GMenu::Close() {
    // Cascades are closed before the test of this menu's own state, so an open one below a closed
    // menu is still reached.
    for (int i = 0; i < GetItemCount(); ++i)
        if (GMenu* sub = GetSubMenu(i)) sub->Close();
    if (!IsOpen()) return;
    if (IsSubMenu()) {
        // The decoration made from the layout goes; sub-menus stay.
        for (uint32_t i = mChildren.GetCount(); i-- > 0;) {
            GUI* child = static_cast<GUI*>(mChildren.GetAt(i));
            GMenu* asMenu = AsMenu(child);
            if (child && !(asMenu && asMenu->IsSubMenu())) GUI_DestroyWidget(child);
        }
    }
    Enable(0);
    Show(0);
    mMenuState &= ~MENUSTATE_OPEN;
}

// Mode 0 pushes the menu into the view and always succeeds: 100 wide at x 600 in a 640 wide view
// lands at 540. Modes 1 to 4 take the point as the named corner and return 0 with the bounds
// untouched when the menu would not fit. mBounds must hold the measured size.
int GMenu::PlaceAt(const GPoint& point, int mode) {
    const GRect& view = GUI_ViewSpaceRect();
    const int w = mBounds.width;
    const int h = mBounds.height;
    if (mode == 0) {
        int x = point.x;
        int y = point.y;
        if (x + w > view.x + view.width) x = view.x + view.width - w;
        if (y < view.y) y = view.y;
        // The left edge is fixed after the right one, so a menu wider than the view shows its left
        // side; for height the bottom is fixed last.
        if (x < view.x) x = view.x;
        if (y + h > view.y + view.height) y = view.y + view.height - h;
        mBounds.x = x;
        mBounds.y = y;
        return 1;
    }
    int x = point.x;
    int y = point.y;
    switch (mode) {
        case 1: y -= h; break;            // bottom-left
        case 2: break;                    // top-left
        case 3: x -= w; y -= h; break;    // bottom-right
        case 4: x -= w; break;            // top-right
        default: return 0;
    }
    if (x < view.x || y < view.y || x + w > view.x + view.width || y + h > view.y + view.height) return 0;
    mBounds.x = x;
    mBounds.y = y;
    return 1;
}

int GMenu::OpenSubMenu(int index) {
    GMenuItem* e = GetItem(index);
    GMenu* sub = GetSubMenu(index);
    // Returns 0 for a cascade already on screen, so repeated hovering does not place and open it
    // again.
    if (!e || !e->IsEnabled() || !sub || sub->IsVisible()) return 0;
    // Closing the others keeps at most one cascade of this menu open.
    for (int i = 0; i < GetItemCount(); ++i)
        if (i != index)
            if (GMenu* other = GetSubMenu(i)) other->Close();
    // PlaceAt works from mBounds, so the size must be measured first.
    sub->MeasureItems();
    const GRect entry = ClientToScreen(e->mRect);
    const GPoint right(entry.x + entry.width - sub->mOverlap, entry.y);
    const GPoint left(entry.x + sub->mOverlap, entry.y);
    // Tries right going down, right going up, left going down, left going up, then forces it into
    // the view. An entry at y 460, 20 high, with a cascade 60 high in a view 480 high fails going
    // down (520) but fits going up from 480, at y 420.
    if (!sub->PlaceAt(right, 2) && !sub->PlaceAt(GPoint(right.x, right.y + entry.height), 1) &&
        !sub->PlaceAt(left, 4) && !sub->PlaceAt(GPoint(left.x, left.y + entry.height), 3))
        sub->PlaceAt(right, 0);
    sub->mCurrent = -1;
    sub->Open();
    return 1;
}

// ---------------------------------------------------------------- running

uint32_t GMenu::DoModal() {
    // Kept as an id, since the focused widget may be gone when the menu ends.
    const uint32_t focus = GUI_GetFocusWidget() ? GUI_GetFocusWidget()->mId : 0;
    const uint32_t id = mId;
    Open();
    const int code = RunModal();
    if (GUI_GetWidget(id) != this) return 0;
    Close();
    if (GUI* back = GUI_GetWidget(focus)) back->SetFocus();
    // Close leaves mCurrent and the sub-menus alone, so the chosen path can still be read here.
    return code == GMENU_ACCEPTED ? GetSelectedItemId() : 0;
}

uint32_t GMenu::DoModalAt(const GPoint& point) {
    mStyle |= GS_ABSOLUTE;
    MeasureItems();
    PlaceAt(point, 0);
    return DoModal();
}

// Follows mCurrent from menu to sub-menu down to an entry without one. An entry that leads to a
// sub-menu is no result itself: if nothing is selected below it, the answer is 0, as for a
// disabled final entry.
uint32_t GMenu::GetSelectedItemId() const {
    const GMenu* menu = this;
    for (int depth = 0; menu && depth <= kMaxDepth; ++depth) {
        const GMenuItem* e = menu->GetItem(menu->mCurrent);
        if (!e) return 0;
        GMenu* sub = menu->GetSubMenu(menu->mCurrent);
        if (!sub) return e->IsEnabled() ? e->mId : 0;
        menu = sub;
    }
    return 0;
}

// ---------------------------------------------------------------- mouse

void GMenu::HoverAction() {
    GMenuItem* e = GetItem(mCurrent);
    if (e && e->IsEnabled() && GetSubMenu(mCurrent))
        OpenSubMenu(mCurrent);
    else
        SetFocus();
    mMenuState &= ~MENUSTATE_HOVER;
}

// Selects the entry under the mouse and acts on it: at once when forced, else after the hover
// delay.
void GMenu::TrackMouse(int forced) {
    const GPoint at = ScreenToClient(GUI_GetMousePos());
    int current = -1;
    for (int i = 0; i < GetItemCount(); ++i) {
        const GMenuItem* e = GetItem(i);
        if (e->mRect.Contains(at)) {
            // A separator keeps the previous selection; a point on no entry clears it.
            current = e->IsSeparator() ? mCurrent : i;
            break;
        }
    }
    if (current != mCurrent) {
        mCurrent = current;
        PostEvent(MEVENT_SELCHANGED, GetItemId(mCurrent), mId);
        mMenuState |= MENUSTATE_HOVER;
        mHoverCountdown = GUI_SecondsToTicks(mDelay);
        if (mMenuStyle & MS_ITEMTOOLTIPS) {
            const GMenuItem* e = GetItem(mCurrent);
            mToolTip = e ? e->mToolTip : GUIStr();
        }
    }
    if ((forced || (mMenuState & MENUSTATE_HOVER)) && GetItem(mCurrent)) {
        // While the countdown runs, OnMouseIdle takes over. A delay of 0 acts right away.
        if (!forced && mDelay != 0.0f && mHoverCountdown >= 0) return;
        HoverAction();
    }
}

int GMenu::OnMouseMove(const GPoint&, uint32_t) {
    if (!IsMouseOver()) return 1;
    const uint32_t id = mId;
    TrackMouse(0);
    if (GUI_GetWidget(id) != this) return 1;
    if (mMenuStyle & MS_ITEMTOOLTIPS) {
        for (GUI* w = this; w; w = w->mParent) {
            // The nearest widget up the chain with mUserPtr set is told to refresh. The pointer is
            // used as a GUI, so no widget on this path may hold anything else there.
            if (void* p = w->mUserPtr) {
                GUI_PostMessage(static_cast<GUI*>(p)->mId, TTEVENT_UPDATE, 0, 0);
                break;
            }
        }
    }
    return 1;
}

int GMenu::OnMouseIdle(uint32_t ticks, uint32_t) {
    if (!IsMouseOver()) {
        if (mMenuStyle & MS_ITEMTOOLTIPS) mToolTip.Empty();
        return 1;
    }
    if ((mMenuState & MENUSTATE_HOVER) && GetItem(mCurrent)) {
        // Action follows on the idle call after the countdown drops below 0: from 1000 with 400
        // ticks each time it goes 600, 200, -200, and the fourth call acts.
        if (mDelay != 0.0f && mHoverCountdown >= 0) {
            // Worked out in 64 bits and held at INT32_MIN, so a very long gap cannot wrap round to
            // a positive countdown.
            const int64_t left = int64_t(mHoverCountdown) - int64_t(ticks);
            mHoverCountdown = left < INT32_MIN ? INT32_MIN : int32_t(left);
        } else {
            HoverAction();
        }
    }
    return 1;
}

int GMenu::OnMouseDown(uint32_t, uint32_t flags) {
    if (!IsMouseOver()) {
        // A press outside cancels the menu once; repeats of a held button are ignored.
        if (MenuFirstPress(flags)) SendEvent(WEVENT_CANCEL, 0, 0);
        return 1;
    }
    TrackMouse(MenuFirstPress(flags) ? 1 : 0);
    return 1;
}

int GMenu::OnMouseUp(uint32_t, uint32_t) {
    if (!IsMouseOver()) return 1;
    const uint32_t id = mId;
    // Forced, so the entry under the mouse is selected even if no move came before the release.
    TrackMouse(1);
    if (GUI_GetWidget(id) != this) return 1;
    const GMenuItem* e = GetItem(mCurrent);
    // An entry with a sub-menu was already handled by the tracking and does not end the menu.
    if (e && e->IsEnabled() && !GetSubMenu(mCurrent)) PostEvent(WEVENT_ACCEPT, 0, 0);
    return 1;
}

// ---------------------------------------------------------------- keys, accept, cancel

int GMenu::OnKeyDown(uint32_t key, uint32_t flags) {
    // Drops a pending hover, so a resting mouse does not open or close a cascade while the keys
    // are in use.
    mMenuState &= ~MENUSTATE_HOVER;
    const int count = GetItemCount();
    switch (key) {
        case GKEY_ESCAPE: SendEvent(WEVENT_CANCEL, 0, 0); return 1;
        case GKEY_RETURN: {
            if (!MenuFirstPress(flags)) return 1;
            const GMenuItem* e = GetItem(mCurrent);
            if (!e || !e->IsEnabled()) return 1;
            if (GetSubMenu(mCurrent))
                OpenSubMenu(mCurrent);
            else
                PostEvent(WEVENT_ACCEPT, 0, 0);
            return 1;
        }
        case GKEY_UP:
        case GKEY_DOWN: {
            if (count == 0) return 1;
            int at = mCurrent < count ? mCurrent : -1;
            // Wraps at both ends and skips separators, but not disabled entries. With a separator
            // at 1 of 3 entries, down goes from 0 to 2 and then to 0. The count limit ends the
            // search when there are only separators, and mCurrent stays.
            for (int tried = 0; tried < count; ++tried) {
                if (key == GKEY_DOWN)
                    at = at + 1 >= count ? 0 : at + 1;
                else
                    at = at - 1 < 0 ? count - 1 : at - 1;
                if (!GetItem(at)->IsSeparator()) {
                    mCurrent = at;
                    break;
                }
            }
            PostEvent(MEVENT_SELCHANGED, GetItemId(mCurrent), mId);
            return 1;
        }
        case GKEY_LEFT:
            if (MenuFirstPress(flags) && IsSubMenu()) {
                // Fetched before Close, then given the focus so that the keys go on working one
                // level up.
                GMenu* parent = GetParentMenu();
                Close();
                if (parent) parent->SetFocus();
            }
            return 1;
        case GKEY_RIGHT: {
            if (!MenuFirstPress(flags)) return 1;
            // With nothing selected, the first press picks the first entry; opening its cascade
            // takes another press.
            if (mCurrent < 0) {
                mCurrent = count > 0 ? 0 : -1;
                return 1;
            }
            const GMenuItem* e = GetItem(mCurrent);
            if (e && e->IsEnabled() && OpenSubMenu(mCurrent)) {
                GMenu* sub = GetSubMenu(mCurrent);
                // OpenSubMenu leaves the cascade without a selection, so its first entry is chosen
                // here for the keys.
                if (sub) sub->mCurrent = sub->GetItemCount() > 0 ? 0 : -1;
            }
            return 1;
        }
        default: return GWidget::OnKeyDown(key, flags);
    }
}

// Passes the accept up the chain; the modal menu among them ends its run with GMENU_ACCEPTED.
// mCurrent is kept, because DoModal reads the path afterwards.
void GMenu::OnAccept() {
    if (mState & GUISTATE_MODAL) PostEvent(GEVENT_EXIT, GMENU_ACCEPTED, mId);
    if (IsSubMenu()) {
        if (GMenu* parent = GetParentMenu()) {
            const uint32_t id = mId;
            parent->SendEvent(WEVENT_ACCEPT, 0, 0);
            if (GUI_GetWidget(id) != this) return;
        }
        Close();
    }
}

void GMenu::OnCancel() {
    // Clearing the selection on the way up leaves no path for GetSelectedItemId to follow.
    mCurrent = -1;
    if (mState & GUISTATE_MODAL) PostEvent(GEVENT_EXIT, GMENU_CANCELLED, mId);
    const uint32_t id = mId;
    if (GMenu* parent = GetParentMenu()) {
        parent->SendEvent(WEVENT_CANCEL, 0, 0);
        if (GUI_GetWidget(id) != this) return;
    }
    if (IsSubMenu()) Close();
}

void GMenu::OnFocusLost(GUI* newFocus) {
    // Focus moving into the menu's own cascade or another descendant keeps it open; moving
    // anywhere else, or to nothing, closes it.
    if (IsSubMenu() && IsOpen() && IsVisible() && !(newFocus && (newFocus == this || newFocus->IsDescendantOf(this))))
        Close();
    GUI::OnFocusLost(newFocus);
}

// ---------------------------------------------------------------- factory

GUI* GUI_CreateGMenu(void* parentArgument) { return new (0, "GMenu") GMenu(static_cast<GUI*>(parentArgument)); }

