// GImageList and its items.
#include "gui/widgets/GImageList.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "gui/GClassRegistry.h"
#include "gui/GDisplayDriver.h"
#include "gui/GInputDevice.h"
#include "gui/GPropertyStore.h"
#include "gui/GTimer.h"
#include "gui/GToolkit.h"

// Read and written under GImageList.mILStyle by ReadProperties and WriteProperties, so both sides
// share one spelling. The null entry ends the table.
const GFlagEntry gImageListStyleFlags[] = {
    {"ILS_CLIP", 0, ILS_CLIP},
    {"ILS_SHAPEOFFSET", 0, ILS_SHAPEOFFSET},
    {"ILS_SHAPESIZE", 0, ILS_SHAPESIZE},
    {"ILS_SELECTDISABLED", 0, ILS_SELECTDISABLED},
    {nullptr, 0, 0},
};

namespace {

constexpr uint32_t kKeyHome = 199;
constexpr uint32_t kKeyEnd = 207;
// Seconds per tick. The same value starts the timer and scales the step in OnTimer, which is what
// makes mSpeed a rate in cells per second; change it only in this one place.
constexpr float kTimerPeriod = 0.033333335f;

// Every live item by id; holds no item, and no memory while empty.
GContainer gItems;
uint32_t gLastItemId = 0;

// Order of gItems: the key points to a bare id, not to an item. Compares instead of subtracting,
// since a difference of two unsigned ids need not fit an int.
int CompareItemId(const void* item, const void* key) {
    const uint32_t a = static_cast<const GImageItem*>(item)->mItemId;
    const uint32_t b = *static_cast<const uint32_t*>(key);
    return a < b ? -1 : (a > b ? 1 : 0);
}

void DeleteItem(void* item) { delete static_cast<GImageItem*>(item); }

// Pixel positions are worked out in 64 bits and brought back here, because an unbounded index
// times a cell width can pass the int range: 100000 * 30000 gives 2147483647 instead of wrapping
// to a negative value.
int ClampToInt(int64_t v) { return v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : int(v)); }

}  // namespace

// ---------------------------------------------------------------- GImageItem

GImageItem::GImageItem(int frameIndex, uint32_t userValue, int enabled)
    : mEnabled(enabled), mUserValue(userValue), mFrameIndex(frameIndex) {
    // One counter serves all lists, so ids run 4, 8, 12 and so on, whichever list an item joins.
    gLastItemId += 4;
    // After four thousand million items the counter wraps; 0 stays "none".
    if (gLastItemId == 0) gLastItemId = 4;
    mItemId = gLastItemId;
    // The id has to be set by now: it is the key the sorted insert compares.
    gItems.SortedInsert(CompareItemId, &mItemId, this);
}

GImageItem::~GImageItem() {
    // The table does not own the item, so the entry must go with it; otherwise Find would hand out
    // a dangling pointer.
    gItems.Detach(this);
    ReleaseShape();
}

GImageItem* GImageItem::Find(uint32_t id) {
    if (id == 0) return nullptr;
    return static_cast<GImageItem*>(gItems.FindSorted(CompareItemId, &id));
}

// An item that already holds a shape returns at once, which keeps repeated calls from UpdateShapes
// cheap. A frame index outside the animation is refused with 0, and the item then simply has no
// image.
int GImageItem::LoadShape(const GAnim& anim) {
    if (mShape.GetHandle()) return 1;
    if (!anim.GetHandle() || mFrameIndex < 0 || mFrameIndex >= anim.GetFrameCount()) return 0;
    if (!GUI_GetDisplayDriver()) return 0;
    return mShape.SetFromAnimFrame(anim.GetHandle(), mFrameIndex) == GUI_OK ? 1 : 0;
}

void GImageItem::ReleaseShape() {
    if (mShape.GetHandle()) mShape.Release();
}

// ---------------------------------------------------------------- GImageList

GImageList::GImageList(GUI* parent) : GWidget(parent) { mTimerId = GUI_SetTimer(mId, kTimerPeriod); }

GImageList::~GImageList() {
    if (mTimerId) GUI_KillTimer(mTimerId);
    mCells.Clear();
}

int GImageList::ReadProperties(GPropertyStore* store) {
    if (store) {
        store->ReadSize("GImageList.mCellSize", mCellSize, GUI_NullSize());
        store->ReadSize("GImageList.mImageSize", mImageSize, GUI_NullSize());
        store->ReadLong("GImageList.mCenterCell", mCenterCell, 0);
        // The fallback is 0, not the 1 a newly built list has. At speed 0 the step in OnTimer is
        // 0, so the strip does not move by itself.
        store->ReadFloat("GImageList.mSpeed", mSpeed, 0.0f);
        store->NoteMissingKey("GImageList.mSpeed", "the strip never glides to its current cell");
        store->ReadAnim("GImageList.mAnim", mAnim);
        store->ReadFlags("GImageList.mILStyle", mILStyle, gImageListStyleFlags, 0);
        // Comes after the cell size and the animation are read, as both decide which frames are
        // loaded.
        UpdateShapes();
    }
    return GWidget::ReadProperties(store);
}

// The defaults given here match those in ReadProperties; change them in pairs.
int GImageList::WriteProperties(GPropertyStore* store) {
    if (store) {
        store->WriteSize("GImageList.mCellSize", mCellSize, GUI_NullSize());
        store->WriteSize("GImageList.mImageSize", mImageSize, GUI_NullSize());
        store->WriteLong("GImageList.mCenterCell", mCenterCell, 0);
        store->WriteFloat("GImageList.mSpeed", mSpeed, 2, 0.0f);
        store->WriteAnim("GImageList.mAnim", mAnim);
        store->WriteFlags("GImageList.mILStyle", mILStyle, gImageListStyleFlags, 0);
    }
    return GWidget::WriteProperties(store);
}

// Turns the two list events into the virtual hooks, which are empty here, so a derived list reacts
// by overriding a hook rather than this method.
GResult GImageList::HandleEvent(int event, GParam a, GParam b) {
    switch (event) {
        case ILEVENT_SELCENTERED: OnSelCentered(); return 1;
        case LEVENT_SELCHANGED: OnSelChanged(); return 1;
        default: return GWidget::HandleEvent(event, a, b);
    }
}

GResult GImageList::OnBegin() { return GWidget::OnBegin(); }

void GImageList::OnSelChanged() {}
void GImageList::OnSelCentered() {}

// ---------------------------------------------------------------- geometry

int GImageList::Wrap(int index) const {
    const int count = GetCount();
    // Also keeps the modulo below from dividing by zero.
    if (count == 0) return 0;
    // The remainder keeps the sign of the index: with 5 cells, -1 gives -1 and is lifted to 4,
    // while 7 gives 2.
    const int r = index % count;
    return r < 0 ? r + count : r;
}

// Takes a real position, not an unbounded index; callers holding the latter go through Wrap first.
GImageItem* GImageList::CellAt(int position) const {
    return static_cast<GImageItem*>(mCells.GetAt(uint32_t(position)));
}

bool GImageList::Selectable(int index) const {
    if (mILStyle & ILS_SELECTDISABLED) return true;
    const GImageItem* item = CellAt(Wrap(index));
    return item && item->mEnabled;
}

int GImageList::FirstVisible() const {
    const int w = mCellSize.cx;
    // The division truncates toward zero, so one more cell is taken on the left. At width 100, a
    // scroll of 50 gives -1, the cell half in view; a scroll of -250 gives 1, the cell just before
    // the one at the left edge.
    return w != 0 ? -(mScroll.x / w) - 1 : -1;
}

int GImageList::VisibleCount() const {
    const int w = mCellSize.cx;
    // Whole cells that fit, plus one for a cut cell: a 300 pixel view with 100 pixel cells gives
    // 4.
    return (w != 0 && mBounds.width != 0) ? mBounds.width / w + 1 : 0;
}

bool GImageList::Near(int index) const {
    const int first = FirstVisible();
    const int visible = VisibleCount();
    const int last = visible != 0 ? first + visible + 1 : -1;
    const int from = Wrap(first), to = Wrap(last), p = Wrap(index);
    // The wrapped range may run over the end of the cells. With 10 cells and a range of -1 to 4,
    // from is 9 and to is 4, so positions 9 and 0 to 4 count as near.
    return to >= from ? (p >= from && p <= to) : (p >= from || p <= to);
}

int GImageList::CenterOffset(int index) const {
    // Pixels the strip still has to move, negative to the left. With slot 2, index 5, width 100
    // and scroll -250 this is -300 + 250 = -50.
    return ClampToInt((int64_t(mCenterCell) - index) * mCellSize.cx - mScroll.x);
}

void GImageList::SetScrollX(int x) {
    mScroll.x = x;
    UpdateShapes();
}

// Has to follow a change of scroll, cells, cell size or animation, since Draw only uses shapes
// already loaded.
void GImageList::UpdateShapes() {
    const int count = GetCount();
    for (int i = 0; i < count; ++i) {
        GImageItem* item = CellAt(i);
        if (!item) continue;
        // Testing the neighbours too widens the range by a cell on each side, so a frame is loaded
        // before its cell slides in.
        if (Near(i) || Near(i - 1) || Near(i + 1))
            item->LoadShape(mAnim);
        else
            item->ReleaseShape();
    }
}

int GImageList::GetCellAtPoint(const GPoint& point) const {
    const int w = mCellSize.cx;
    if (w == 0) return 0;
    const int px = point.x < 0 ? 0 : (point.x > mBounds.width ? mBounds.width : point.x);
    const int first = FirstVisible();
    // Counting from the first cell keeps the dividend positive, so truncation picks the right
    // cell. At width 100, scroll -250 and x 120, first is 1 and 270 / 100 = 2, giving cell 3,
    // which spans 50 to 150. The result is an unbounded index.
    return ClampToInt(first + (int64_t(px) - int64_t(first) * w - mScroll.x) / w);
}

// Moves the strip by the least that brings the cell fully into view, and not at all if it is there
// already. In a 300 pixel view at scroll 0, cell 4 of width 100 ends at 500, so the scroll becomes
// -200.
void GImageList::ScrollTo(int index) {
    if (GetCount() == 0) return;
    const int64_t left = int64_t(index) * mCellSize.cx;
    int x = mScroll.x;
    if (left + x < 0)
        x = ClampToInt(-left);
    else if (left + x + mCellSize.cx > mBounds.width)
        x = ClampToInt(int64_t(mBounds.width) - left - mCellSize.cx);
    SetScrollX(x);
}

void GImageList::SnapToCenter(int) {
    const int d = CenterOffset(mCurrent);
    if (d == 0) return;
    // Moves by the distance still to go, so the cell lands at its slot from
    // wherever the strip stands.
    mScroll.y = 0;
    SetScrollX(ClampToInt(int64_t(mScroll.x) + d));
    PostEvent(ILEVENT_SELCENTERED, 0, 0);
}

// ---------------------------------------------------------------- items

uint32_t GImageList::AddItem(int frameIndex, uint32_t userValue, int enabled) {
    GImageItem* item = new (0, "GImageItem") GImageItem(frameIndex, userValue, enabled);
    if (!item) return 0;
    // On failure the list has not taken the item over, so it is deleted here, which also takes it
    // out of the id table.
    if (mCells.Add(item, &DeleteItem) != 0) {
        delete item;
        return 0;
    }
    UpdateShapes();
    return item->mItemId;
}

uint32_t GImageList::AddItemByName(const char* frameName, uint32_t userValue, int enabled) {
    GDisplayDriver* driver = GUI_GetDisplayDriver();
    if (!mAnim.GetHandle() || !driver) return 0;
    // The index found is passed on unchecked; LoadShape refuses one outside the animation.
    return AddItem(driver->FindAnimFrame(mAnim.GetHandle(), GUIStr(frameName)), userValue, enabled);
}

void GImageList::RemoveItem(uint32_t itemId) {
    const int position = FindItem(itemId);
    if (position < 0) return;
    // Taken before the removal, as the wrapped position depends on the old count.
    const int current = Wrap(mCurrent);
    mCells.RemoveAt(uint32_t(position));
    const int count = GetCount();
    if (count == 0) {
        mCurrent = 0;
    } else {
        // The current item stays current (when it is the one removed, the
        // cell that takes its place), and stays where it stands in the view:
        // the turns the unbounded index had made are folded into the scroll.
        int next = current;
        if (position < current)
            next = current - 1;
        else if (position == current)
            next = current < count ? current : 0;
        // With 5 cells of width 100, current index 7 and scroll -500, the current cell stands at
        // 200. Removing position 0 makes next 1 and the scroll -500 + 600 = 100, so the cell still
        // stands at 200.
        mScroll.x = ClampToInt(int64_t(mScroll.x) + (int64_t(mCurrent) - next) * mCellSize.cx);
        mCurrent = next;
    }
    UpdateShapes();
}

void GImageList::Clear() {
    mCells.Clear();
    mCurrent = 0;
    mScroll = GPoint(0, 0);
}

int GImageList::SetCenter(int index, int scroll) {
    if (GetCount() == 0 || !Selectable(index)) return 0;
    // Compares positions, not indexes: with 5 cells, going from 1 to 6 returns 0, yet the index is
    // stored and the strip glides a full turn. No event is posted here, unlike in Choose.
    const int moved = Wrap(index) != Wrap(mCurrent) ? 1 : 0;
    mCurrent = index;
    if (scroll) ScrollTo(index);
    return moved;
}

int GImageList::SetCenterById(uint32_t itemId, int scroll) {
    const int position = FindItem(itemId);
    return position < 0 ? 0 : SetCenter(position, scroll);
}

uint32_t GImageList::GetCenterItem() const { return GetItemAt(mCurrent); }

uint32_t GImageList::GetItemAt(int index) const {
    if (GetCount() == 0) return 0;
    const GImageItem* item = CellAt(Wrap(index));
    return item ? item->mItemId : 0;
}

// Searches this list only, whereas GImageItem::Find also returns items of other lists.
int GImageList::FindItem(uint32_t itemId) const {
    if (itemId == 0) return -1;
    const int count = GetCount();
    for (int i = 0; i < count; ++i) {
        const GImageItem* item = CellAt(i);
        if (item && item->mItemId == itemId) return i;
    }
    return -1;
}

// The last candidate is the starting cell one turn on: with 5 cells and only position 1 enabled,
// index 1 gives 6. Choose recognises that as no move. With nothing enabled the index comes back
// unchanged.
int GImageList::NextEnabled(int index) const {
    if (mILStyle & ILS_SELECTDISABLED) return index + 1;
    const int count = GetCount();
    for (int k = 1; k <= count; ++k)
        if (Selectable(index + k)) return index + k;
    return index;
}

int GImageList::PrevEnabled(int index) const {
    if (mILStyle & ILS_SELECTDISABLED) return index - 1;
    const int count = GetCount();
    for (int k = 1; k <= count; ++k)
        if (Selectable(index - k)) return index - k;
    return index;
}

int GImageList::IsItemEnabled(uint32_t itemId) const {
    const GImageItem* item = GImageItem::Find(itemId);
    return item ? item->mEnabled : 0;
}

// Leaves the current cell alone: an item disabled while current stays current.
void GImageList::EnableItem(uint32_t itemId, int enabled) {
    if (GImageItem* item = GImageItem::Find(itemId)) item->mEnabled = enabled;
}

uint32_t GImageList::GetItemData(uint32_t itemId) const {
    const GImageItem* item = GImageItem::Find(itemId);
    return item ? item->mUserValue : 0;
}

void GImageList::SetItemData(uint32_t itemId, uint32_t value) {
    if (GImageItem* item = GImageItem::Find(itemId)) item->mUserValue = value;
}

// Gives 0 for cells away from the view too, as UpdateShapes has released their images.
GHandle GImageList::GetItemShape(uint32_t itemId) const {
    const GImageItem* item = GImageItem::Find(itemId);
    return item ? item->mShape.GetHandle() : 0;
}

// ---------------------------------------------------------------- moving

void GImageList::OnTimer(uint32_t timerId) {
    const int w = mCellSize.cx;
    if (timerId != mTimerId || w == 0) return;
    const int d = CenterOffset(mCurrent);
    if (d == 0) return;
    // At width 100 and speed 2 this is 6.67, rounded to 7 pixels a tick. A distance of 50 then
    // takes seven full steps and an eighth of 1 pixel.
    const int step = GUI_RoundToInt(float(w) * mSpeed * kTimerPeriod);
    const int x = mScroll.x;
    int next;
    if (std::abs(int64_t(d)) > std::abs(int64_t(step)))
        next = ClampToInt(d > 0 ? int64_t(x) + step : int64_t(x) - step);
    else
        next = ClampToInt(int64_t(x) + d);
    // Reached with a step of 0, or with the scroll already at the int limit; no shapes are updated
    // for nothing.
    if (next == x) return;
    SetScrollX(next);
    // Posted once per arrival, since later ticks leave early at distance 0.
    if (CenterOffset(mCurrent) == 0) PostEvent(ILEVENT_SELCENTERED, 0, 0);
}

void GImageList::Choose(int target, bool byKey) {
    if (GetCount() == 0 || !Selectable(target)) return;
    const bool moved = Wrap(target) != Wrap(mCurrent);
    // A key that finds no other enabled cell comes back to the current one:
    // the strip stays where it is rather than turning a full round to it.
    if (byKey && !moved) return;
    // Stored even when the position is the same: a click may hit another copy of the current cell,
    // a turn away, and the strip then glides to that copy without a selection event.
    mCurrent = target;
    ScrollTo(target);
    if (moved) PostEvent(LEVENT_SELCHANGED, 0, 0);
}

int GImageList::OnKeyDown(uint32_t key, uint32_t flags) {
    const bool any = (mILStyle & ILS_SELECTDISABLED) != 0;
    const int count = GetCount();
    const int visible = VisibleCount();
    int target;
    switch (key) {
        case GKEY_RIGHT: target = NextEnabled(mCurrent); break;
        case GKEY_LEFT: target = PrevEnabled(mCurrent); break;
        case kKeyHome: target = any ? 0 : PrevEnabled(1); break;
        // The search starts at the index after the one given, so count - 2 tries the last cell
        // first.
        case kKeyEnd: target = NextEnabled(count - 2); break;
        // Goes at least one cell beyond the visible count: with 4 visible and index 10, the search
        // starts at 5.
        case GKEY_PAGEUP: target = PrevEnabled(mCurrent - visible); break;
        case GKEY_PAGEDOWN: target = NextEnabled(mCurrent + visible); break;
        default: return GWidget::OnKeyDown(key, flags);
    }
    Choose(target, true);
    return 1;
}

// Acts for as long as button 0 is held, so while the strip glides under a resting pointer, new
// cells come under it and are chosen in turn.
int GImageList::OnMouseIdle(uint32_t ticks, uint32_t flags) {
    if (flags & GINPUT_BUTTON0) {
        const int target = mCellSize.cx ? GetCellAtPoint(ScreenToClient(GUI_GetMousePos())) : 0;
        const uint32_t id = mId;
        Choose(target, false);
        // The id was copied beforehand because the widget may be gone after Choose; its members
        // must not be touched until this check has passed.
        if (GUI_GetWidget(id) != this) return 1;
    }
    return GWidget::OnMouseIdle(ticks, flags);
}

int GImageList::OnMouseDown(uint32_t button, uint32_t flags) {
    if (button == 0 && !HasCapture()) SetCapture();
    return GWidget::OnMouseDown(button, flags);
}

int GImageList::OnMouseUp(uint32_t button, uint32_t flags) {
    if (!HasCapture()) return GWidget::OnMouseUp(button, flags);
    ReleaseCapture();
    return 1;
}

// ---------------------------------------------------------------- drawing

uint32_t GImageList::GetItemColor(GDisplayDriver* driver, uint32_t itemId) {
    const GImageItem* item = GImageItem::Find(itemId);
    if (!item) return 0;
    int slot = CLRS_NORMAL;
    // Disabled wins over selected, so a disabled current item is drawn in the disabled colour.
    if (!item->mEnabled)
        slot = CLRS_DISABLED;
    else if (itemId == GetCenterItem())
        slot = CLRS_SELECTED;
    return driver->GetColor(slot);
}

void GImageList::DrawItem(GDisplayDriver* driver, uint32_t itemId, const GRect& rect, const GColor* color) {
    const GImageItem* item = GImageItem::Find(itemId);
    if (item && item->mShape.GetHandle()) driver->DrawShape(item->mShape.GetHandle(), rect, color, GBLEND_NORMAL);
}

void GImageList::Draw(GDisplayDriver* driver) {
    if (GetCount() == 0) return;
    const GRect r = driver->GetWidgetRect();
    // A refused push is not popped.
    const bool clipped = driver->PushClipRect(r) != 0;
    driver->SelectPalette(GetPalette());
    const int w = mCellSize.cx;
    const int first = FirstVisible();
    const int last = first + VisibleCount();
    // The index stays unbounded, so a list with fewer cells than the view holds shows the same
    // item several times.
    for (int i = first; i <= last; ++i) {
        const GImageItem* item = CellAt(Wrap(i));
        if (!item) continue;
        const uint32_t itemId = item->mItemId;
        const int left = ClampToInt(int64_t(r.x) + int64_t(i) * w + mScroll.x);
        const GColor color(GetItemColor(driver, itemId));
        const GShape& shape = item->mShape;
        const int iw = mImageSize.cx ? mImageSize.cx : shape.GetWidth();
        const int ih = mImageSize.cy ? mImageSize.cy : shape.GetHeight();
        // Centred in the cell: a 60 pixel image in a 100 pixel cell starts 20 pixels in. A larger
        // image gets a negative offset and overlaps its neighbours unless clipped.
        GRect image(left + (w - iw) / 2, r.y + (r.height - ih) / 2, iw, ih);
        bool pushed = false;
        // Must precede the two adjustments below: the clip is the centred image area, so a shape
        // drawn at its own size or moved by its origin is cut to that area.
        if (mILStyle & ILS_CLIP) pushed = driver->PushClipRect(GRect::Intersection(image, r)) != 0;
        if (mILStyle & ILS_SHAPESIZE) {
            image.width = shape.GetWidth();
            image.height = shape.GetHeight();
        }
        if (mILStyle & ILS_SHAPEOFFSET) image = image.Offset(shape.GetRect().GetTopLeft());
        DrawItem(driver, itemId, image, &color);
        if (pushed) driver->PopClipRect();
    }
    if (clipped) driver->PopClipRect();
}

// ---------------------------------------------------------------- registration

GUI* GUI_CreateGImageList(void* parent) { return new (0, "GImageList") GImageList(static_cast<GUI*>(parent)); }

