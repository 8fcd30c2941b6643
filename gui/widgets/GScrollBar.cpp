// GScrollBar: part layout along either axis, the owner's range and position,
// presses of the arrows and page areas, and the thumb's drag.
#include "gui/widgets/GScrollBar.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "gui/GClassRegistry.h"
#include "gui/GInputDevice.h"
#include "gui/GPropertyStore.h"
#include "gui/GToolkit.h"
#include "gui/widgets/GGreyParts.h"
#include "gui/widgets/GImage.h"

// The null name ends the table; it is passed to ReadFlags and WriteFlags without a count, so it
// must stay last.
const GFlagEntry gScrollStyleFlags[] = {
    {"SS_GREYBAR", 0, SS_GREYBAR},
    {"SS_HORZ", 0, SS_HORZ},
    {"SS_OUTSIDE", 0, SS_OUTSIDE},
    {nullptr, 0, 0},
};

namespace {

// Where the one thumb being dragged started. The single mouse capture means
// only one thumb is ever dragged at a time.
struct DragStart {
    GPoint mouse;  // bar coordinates
    // mThumbOffset at the press. Each move is measured from this start and not from the previous
    // move, so rounding errors do not add up during a drag.
    int offset = 0;
} gDrag;

// A missing part gives a default rectangle, which lets BarLayout do its sums without testing each
// part; only the writing back has to test.
GRect BoundsOf(const GUI* part) { return part ? part->mBounds : GRect(); }

}  // namespace

GScrollBar::GScrollBar(GUI* parent) : GWidget(parent) {
    mStyle = (mStyle & ~GS_TAB) | GS_OVERLAP | GS_NOSCROLL | GS_NOFOCUS;
}

GScrollBar::~GScrollBar() = default;

int GScrollBar::ReadProperties(GPropertyStore* store) {
    if (store) {
        store->ReadFlags("GScrollBar.mScrollStyle", mScrollStyle, gScrollStyleFlags, 0);
        // The defaults, 0 and 10, are repeated in WriteProperties; change them in both places. The
        // minimum applies along the bar, so for a horizontal bar it limits the thumb's width.
        store->ReadInt("GScrollBar.mMinThumbHeight", mMinThumbHeight, 10);
    }
    return GWidget::ReadProperties(store);
}

int GScrollBar::WriteProperties(GPropertyStore* store) {
    if (store) {
        store->WriteFlags("GScrollBar.mScrollStyle", mScrollStyle, gScrollStyleFlags, 0);
        store->WriteInt("GScrollBar.mMinThumbHeight", mMinThumbHeight, 10);
    }
    return GWidget::WriteProperties(store);
}

// ---------------------------------------------------------------- range

int GScrollBar::TrackLength() const { return IsHorizontal() ? mTrack.width : mTrack.height; }

// True during a drag. A bar without a thumb is never in one.
bool GScrollBar::ThumbHasCapture() const {
    const GUI* thumb = GetThumb();
    return thumb && thumb->HasCapture();
}

// The thumb's start maps the position's place in the range onto the track
// the thumb can travel; an empty range puts it at the start.
void GScrollBar::UpdateThumbOffset() {
    // During a drag the offset belongs to the mouse. Without this, a parent that answers a scroll
    // event with SetPos or SetRange would shift the thumb under the pointer.
    if (ThumbHasCapture()) return;
    if (mMax <= mMin) {
        mThumbOffset = 0;
        return;
    }
    const float length = float(TrackLength());
    // Widened to 64 bits before subtracting, since a range such as -2000000000 to 2000000000 does
    // not fit in an int.
    const float share = float(int64_t(mPos) - mMin) / float(int64_t(mMax) - mMin);
    // The thumb travels the track less its own length. With range 0 to 100, position 50, a track
    // of 200 and a fraction of 0.25, the offset is 0.5 * (200 - 50) = 75.
    mThumbOffset = GUI_RoundToInt(share * (length - length * mPageFraction));
}

void GScrollBar::ClampPos() { mPos = GUI_ClampInt(mPos, mMin, mMax); }

// Order matters here: the limits must be set before the position is clamped to them, and the
// fraction before the thumb offset is worked out from it. A maximum below the minimum gives an
// empty range at the minimum.
void GScrollBar::SetRange(int minimum, int maximum, float pageFraction) {
    mMin = minimum;
    mMax = maximum < minimum ? minimum : maximum;
    const int length = TrackLength();
    // The track is empty until a layout has measured it; this avoids dividing by zero.
    if (length == 0) {
        mPageFraction = 1.0f;
    } else {
        const float least = float(mMinThumbHeight) / float(length);
        // Not below the smallest thumb (a fraction that is no number counts as 0).
        const float fraction = pageFraction >= least ? pageFraction : least;
        // With a minimum thumb of 10 and a track of 200 the least fraction is 0.05, so a page of
        // 0.01 is raised to 0.05. On a track of 5 the least would be 2.0, which the clamp cuts to
        // 1.
        mPageFraction = GUI_ClampFloat(fraction, 0.0f, 1.0f);
    }
    ClampPos();
    UpdateThumbOffset();
}

// Sends no scroll event, so a parent may call it from its own scroll handler without starting a
// loop.
void GScrollBar::SetPos(int position) {
    mPos = position;
    ClampPos();
    UpdateThumbOffset();
}

void GScrollBar::EnablePlus(int enable) {
    if (GUI* plus = GetPlus()) plus->Enable(enable);
}

void GScrollBar::EnableMinus(int enable) {
    if (GUI* minus = GetMinus()) minus->Enable(enable);
}

// ---------------------------------------------------------------- parts

void GScrollBar::BindParts() {
    // OnChildEvent compares the sender's id with these, so they must be fetched again whenever the
    // parts are made anew.
    mCornerId = FindChildId("<CORNER>");
    mMinusId = FindChildId("<MINUS>");
    mPageUpId = FindChildId("<PGUP>");
    mThumbId = FindChildId("<TAB>");
    mPageDownId = FindChildId("<PGDN>");
    mPlusId = FindChildId("<PLUS>");
}

// Each grey part carries its tag, so a bar that ends and begins again finds
// the parts it made and makes only those that are gone.
void GScrollBar::MakeGreyParts() {
    // This square size also sets the bar's thickness: BarLayout takes the thickness from the parts
    // and recomputes only the lengths of the thumb and page areas.
    const int a = GUI_ScaleByViewWidth(16);
    const GRect r(0, 0, a, a);
    constexpr uint32_t kGrey = 0xFF9F9F9Fu;
    constexpr uint32_t kCornerStyle = GS_DISABLE | GS_OVERLAP | GS_NOSCROLL | GS_NOFOCUS;
    constexpr uint32_t kPartStyle = GS_OVERLAP | GS_NOSCROLL | GS_NOTIFY | GS_NOFOCUS;
    // In the order they are made, with their z orders.
    const GGreyPart parts[] = {
        {"<CORNER>", false, IBS_FILL, r, kCornerStyle, 0, kGrey, 5},
        {"<PGDN>", true, 0, r, kPartStyle, 0, kGrey, 4},
        {"<PGUP>", true, 0, r, kPartStyle, 0, kGrey, 3},
        {"<PLUS>", true, 0, r, kPartStyle, 0, kGrey, 2},
        {"<MINUS>", true, 0, r, kPartStyle, 0, kGrey, 1},
        {"<TAB>", false, IBS_BUTTON, r, kPartStyle, 0, kGrey, 0},
    };
    GUI_BeginGreyParts(this, parts, int(sizeof parts / sizeof parts[0]));
    BindParts();
}

// ---------------------------------------------------------------- layout

void GScrollBar::BarLayout() {
    if (!mParent) return;
    // The member pointers below let one body serve both axes: "at" and "len" mean x and width for
    // a horizontal bar, y and height for a vertical one, and the "cross" pair is the other two.
    const bool horizontal = IsHorizontal();
    const bool outside = (mScrollStyle & SS_OUTSIDE) != 0;
    // Along the bar and across it.
    int GRect::*at = horizontal ? &GRect::x : &GRect::y;
    int GRect::*len = horizontal ? &GRect::width : &GRect::height;
    int GRect::*crossAt = horizontal ? &GRect::y : &GRect::x;
    int GRect::*crossLen = horizontal ? &GRect::height : &GRect::width;

    const GRect parent(0, 0, mParent->mBounds.width, mParent->mBounds.height);
    GRect bar = mBounds;
    GUI* minus = GetMinus();
    GUI* pageUp = GetPageUp();
    GUI* thumb = GetThumb();
    GUI* pageDown = GetPageDown();
    GUI* plus = GetPlus();
    GRect rMinus = BoundsOf(minus), rPageUp = BoundsOf(pageUp), rThumb = BoundsOf(thumb);
    GRect rPageDown = BoundsOf(pageDown), rPlus = BoundsOf(plus);

    // The other bar of the parent, which this one must leave room for.
    const GScrollBar* sibling = nullptr;
    if (!outside) {
        for (uint32_t i = 0; i < mParent->mChildren.GetCount() && !sibling; ++i) {
            GUI* child = static_cast<GUI*>(mParent->mChildren.GetAt(i));
            if (!child || child == this || (child->mStyle & GS_HIDE)) continue;
            // The class test must precede the cast, as the parent's children can be widgets of any
            // kind.
            if (!child->IsKindOfClass(&GScrollBar::StaticClassName)) continue;
            const auto* other = static_cast<const GScrollBar*>(child);
            if ((other->mScrollStyle & SS_HORZ) == (mScrollStyle & SS_HORZ)) continue;
            if (other->mScrollStyle & SS_OUTSIDE) continue;
            sibling = other;
        }
    }

    // Example: a vertical bar with parts 16 wide in a 300 by 200 parent gets x = 300 - 16 = 284,
    // or 300 when outside. Beside a horizontal bar 16 high its height is 200 - 16 = 184. The
    // thickness is set first because the cross position uses it.
    if (!(mScrollStyle & SS_OWNBOUNDS)) {
        GRect parts = rMinus;
        for (const GRect* r : {&rPageUp, &rThumb, &rPageDown, &rPlus}) parts.UnionWith(*r);
        bar.*at = parent.*at;
        bar.*crossLen = parts.*crossLen;
        bar.*crossAt = parent.*crossAt + parent.*crossLen - (outside ? 0 : bar.*crossLen);
        bar.*len = parent.*len - (sibling ? sibling->mBounds.*len : 0);
    }

    // The parts live in the bar's own coordinates: the arrows at its two
    // ends, the track between them.
    rMinus.*at = 0;
    // For a bar 184 long with arrows of 16, the plus arrow starts at 168 and the track runs from
    // 16 for 152.
    rPlus.*at = bar.*len - rPlus.*len;
    GRect track;
    track.*at = rMinus.*len;
    track.*len = bar.*len - rMinus.*len - rPlus.*len;
    track.*crossAt = 0;
    track.*crossLen = bar.*crossLen;
    const int thumbLength = mPageFraction == 0.0f ? track.*len : GUI_RoundToInt(float(track.*len) * mPageFraction);
    // On that track a thumb of 38 starts at 16 + 152 - 38 - 1 = 129 at the latest, which leaves
    // the page-down area one pixel.
    const int last = track.*at + track.*len - thumbLength - 1;
    rThumb.*at = GUI_ClampInt(mThumbOffset + track.*at, track.*at, last);
    rThumb.*len = thumbLength;
    rPageUp.*at = track.*at;
    rPageUp.*len = rThumb.*at > track.*at ? rThumb.*at - track.*at : 0;
    rPageDown.*at = rThumb.*at + thumbLength;
    const int rest = track.*at + track.*len - rThumb.*at - thumbLength;
    rPageDown.*len = rest > 0 ? rest : 0;

    if (GUI* corner = GetCorner()) {
        // Only the vertical bar shows its corner, so two bars never both cover the square where
        // they meet. Its y equals the bar's height, just past the bar's lower end.
        if (sibling && !horizontal) {
            corner->Show(1);
            corner->mBounds.x = 0;
            corner->mBounds.y = bar.height;
        } else {
            corner->Show(0);
        }
    }

    if (minus) minus->mBounds = rMinus;
    if (pageUp) pageUp->mBounds = rPageUp;
    if (thumb) thumb->mBounds = rThumb;
    if (pageDown) pageDown->mBounds = rPageDown;
    if (plus) plus->mBounds = rPlus;
    // Kept for TrackLength, which SetRange, UpdateThumbOffset and the drag rely on between
    // layouts.
    mTrack = track;
    mBounds = bar;
}

void GScrollBar::LayoutChildren(GDisplayDriver* driver) {
    if (mParent && mParent->IsVisible()) {
        // The parent is told first so that a range or position it sets in answer is used by the
        // layout that follows. The hidden flag is tested afterwards for the same reason.
        mParent->SendEvent(WEVENT_UPDATESCROLLBAR, mId, 0);
        if (!(mStyle & GS_HIDE)) BarLayout();
    }
    GUI::LayoutChildren(driver);
}

GResult GScrollBar::OnBegin() {
    if (mParent) mParent->PostEvent(WEVENT_UPDATESCROLLBAR, mId, 0);
    if (mScrollStyle & SS_GREYBAR)
        MakeGreyParts();
    else
        BindParts();
    if (mScrollStyle & SS_OUTSIDE) mStyle |= GS_OVERLAP;
    // Needs the part ids bound above: without them the parts count as missing and the bar would
    // get its thickness from default rectangles.
    BarLayout();
    return GWidget::OnBegin();
}

// ---------------------------------------------------------------- input

void GScrollBar::OnChildEvent(GUI* child, int event, GParam a, GParam b) {
    if (!child) return;
    const int scrollEvent = IsHorizontal() ? WEVENT_HSCROLL : WEVENT_VSCROLL;
    const uint32_t id = child->mId;
    const uint32_t flags = uint32_t(b);
    switch (event) {
        // A press leaves mPos as it is; the parent is told what was pressed, and the position
        // changes when SetPos is called.
        case BEVENT_PRESSED: {
            if (!mParent) return;
            // Goes through uint32_t, so a negative position arrives as its 32-bit pattern: -1 is
            // sent as 0xFFFFFFFF, and the receiver must cast back to int.
            const GParam pos = GParam(uint32_t(mPos));
            if (id == mPlusId)
                mParent->PostEvent(scrollEvent, SB_LINEEND, pos);
            else if (id == mMinusId)
                mParent->PostEvent(scrollEvent, SB_LINESTART, 0);
            else if (id == mPageUpId)
                mParent->PostEvent(scrollEvent, SB_PAGESTART, pos);
            else if (id == mPageDownId)
                mParent->PostEvent(scrollEvent, SB_PAGEEND, pos);
            return;
        }
        case GEVENT_MOUSEDOWN:
            // A drag starts only on the thumb, with button 0 and on the first press, not on a
            // repeat, which would reset the starting point.
            if (id != mThumbId || a != 0 || (flags & GINPUT_REPEATMASK) != 0) return;
            gDrag.mouse = ScreenToClient(GUI_GetMousePos());
            gDrag.offset = mThumbOffset;
            // Capture keeps the moves coming to the thumb when the pointer leaves it, and marks
            // the drag for ThumbHasCapture.
            child->SetCapture();
            return;
        case GEVENT_MOUSEUP:
            if (id == mThumbId && a == 0) child->ReleaseCapture();
            return;
        case GEVENT_MOUSEMOVE: {
            if (id != mThumbId || !child->HasCapture() || !(flags & GINPUT_BUTTON0)) return;
            const int length = TrackLength();
            if (length == 0 || mMax <= mMin) return;
            const bool horizontal = IsHorizontal();
            const GPoint mouse = ScreenToClient(GUI_GetMousePos());
            const int moved = horizontal ? mouse.x - gDrag.mouse.x : mouse.y - gDrag.mouse.y;
            // Limited to the track, not to the thumb's travel, so it can exceed the travel; the
            // share below is clamped to 1 and BarLayout limits where the thumb is drawn.
            mThumbOffset = GUI_ClampInt(int(int64_t(gDrag.offset) + moved), 0, length);
            const int travel = length - (horizontal ? child->mBounds.width : child->mBounds.height);
            // A thumb that fills its track has nowhere to go.
            if (travel <= 0) return;
            // Undoes the sum in UpdateThumbOffset: offset 75 with a travel of 200 - 50 = 150 gives
            // 0.5, which is position 50 in a range of 0 to 100.
            const float share = GUI_ClampFloat(float(mThumbOffset) / float(travel), 0.0f, 1.0f);
            // The inverse of the thumb's placement: the same origin and the
            // same range for both axes.
            const int64_t pos = int64_t(mMin) + GUI_RoundToInt(share * float(int64_t(mMax) - mMin));
            // A float holds about 24 significant bits, so in a very large range the product can
            // round to just past mMax.
            const int newPos = pos > mMax ? mMax : int(pos);
            // Several pixels can map to one position. The offset has already moved, so the thumb
            // still follows the mouse, but the parent hears only of real changes.
            if (newPos == mPos) return;
            // Stored before the event goes out, so a handler that reads the bar sees the new
            // position.
            mPos = newPos;
            if (!mParent) return;
            // The two ends have their own codes and carry 0, so a handler must not read a position
            // from them; only SB_THUMBPOS carries one.
            if (newPos == mMin)
                mParent->SendEvent(scrollEvent, SB_START, 0);
            else if (newPos == mMax)
                mParent->SendEvent(scrollEvent, SB_END, 0);
            else
                mParent->SendEvent(scrollEvent, SB_THUMBPOS, GParam(uint32_t(newPos)));
            return;
        }
        default: return;
    }
}

// The bar itself does nothing with the mouse and returns 1 for any input; the work is done in
// OnChildEvent, from the events of its parts.
int GScrollBar::OnMouseIdle(uint32_t, uint32_t) { return 1; }
int GScrollBar::OnMouseMove(const GPoint&, uint32_t) { return 1; }
int GScrollBar::OnMouseDown(uint32_t, uint32_t) { return 1; }
int GScrollBar::OnMouseUp(uint32_t, uint32_t) { return 1; }

// ---------------------------------------------------------------- factory

GUI* GUI_CreateGScrollBar(void* parentArgument) {
    // The cast is valid only if the void pointer was made from a GUI pointer; convert a pointer to
    // a derived class to GUI* before passing it.
    return new (0, "GScrollBar") GScrollBar(static_cast<GUI*>(parentArgument));
}

