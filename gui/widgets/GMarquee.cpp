// GMarquee: the rubber-band rectangle.
#include "gui/widgets/GMarquee.h"

#include <cstdlib>
#include <cstring>

#include "gui/GClassRegistry.h"
#include "gui/GDisplayDriver.h"
#include "gui/GInputDevice.h"
#include "gui/GPropertyStore.h"
#include "gui/GToolkit.h"
#include "gui/widgets/GFrame.h"

// Lets the user edit a rectangle held as two unordered corners, mP1 and mP2, in the coordinates of
// the mouse position. A press chooses a hit code and takes the capture; while it is held, moves
// shift both corners or drag the chosen edges and post events, and the release posts
// WEVENT_ACCEPT. The hit code in mHit is shared state: the mouse handlers set it, and the cursor,
// the drawing and the arrow keys follow it. What an arrow key does therefore depends on where the
// mouse last was.
const GFlagEntry gMarqueeStyleFlags[] = {
    {"MQS_MOVE", 0, MQS_MOVE},
    {"MQS_SIZE", 0, MQS_SIZE},
    {nullptr, 0, 0},
};

namespace {

bool IsArrow(uint32_t key) { return key == GKEY_UP || key == GKEY_LEFT || key == GKEY_RIGHT || key == GKEY_DOWN; }

// Callers filter with IsArrow first, because a key outside the four would be taken as down.
GPoint ArrowStep(uint32_t key) {
    switch (key) {
        case GKEY_UP: return GPoint(0, -1);
        case GKEY_LEFT: return GPoint(-1, 0);
        case GKEY_RIGHT: return GPoint(1, 0);
        default: return GPoint(0, 1);
    }
}

// The handle margin: 5 thousandths of the view width.
int HandleMargin() { return GUI_ScaleByViewWidth(5); }

}  // namespace

GMarquee::GMarquee(GUI* parent) : GWidget(parent) {
    mStyle = GS_ABSOLUTE | GS_OVERLAP;
    mColor = 0xFF00FF00u;
}

int GMarquee::ReadProperties(GPropertyStore* store) {
    if (store) {
        GColor highlight(mHighlightColor), disable(mDisableColor);
        store->ReadColor("GMarquee.mHighlightColor", highlight, GColor(0u));
        store->ReadColor("GMarquee.mDisableColor", disable, GColor(0u));
        mHighlightColor = highlight;
        mDisableColor = disable;
        store->ReadFlags("GMarquee.mMQStyle", mMQStyle, gMarqueeStyleFlags, 0);
    }
    return GWidget::ReadProperties(store);
}

int GMarquee::WriteProperties(GPropertyStore* store) {
    if (store) {
        store->WriteColor("GMarquee.mHighlightColor", GColor(mHighlightColor), GColor(0u));
        store->WriteColor("GMarquee.mDisableColor", GColor(mDisableColor), GColor(0u));
        store->WriteFlags("GMarquee.mMQStyle", mMQStyle, gMarqueeStyleFlags, 0);
    }
    return GWidget::WriteProperties(store);
}

// Sorts the corners on the way out: mP1 (50, 10) and mP2 (20, 40) give left 20, top 10, width 30,
// height 30.
GRect GMarquee::GetRect() const {
    const int left = mP1.x < mP2.x ? mP1.x : mP2.x;
    const int top = mP1.y < mP2.y ? mP1.y : mP2.y;
    return GRect(left, top, std::abs(mP2.x - mP1.x), std::abs(mP2.y - mP1.y));
}

void GMarquee::SetRect(const GRect& rect) {
    mP1 = rect.GetTopLeft();
    mP2 = rect.GetBottomRight();
}

GRect GMarquee::GetScreenRect() const { return ClientToScreen(GRect(0, 0, mBounds.width, mBounds.height)); }

void GMarquee::MoveBy(const GPoint& delta) {
    mP1 = mP1 + delta;
    mP2 = mP2 + delta;
}

// Tests a band of HandleMargin around the outline. With a margin of 5 and corners (100, 100) and
// (200, 200), a mouse at (198, 150) gives MQHIT_X2, and (198, 197) gives MQHIT_X2 | MQHIT_Y2. With
// sizing off, the band counts as a move.
int GMarquee::HitTest(const GPoint& mouse) const {
    const int m = HandleMargin();
    GRect inner = GetRect(), outer = GetRect();
    inner.Inflate(-m);
    outer.Inflate(m);
    if (inner.Contains(mouse)) return (mMQStyle & MQS_MOVE) ? MQHIT_MOVE : 0;
    if (!outer.Contains(mouse)) return 0;
    if (!(mMQStyle & MQS_SIZE)) return MQHIT_MOVE;
    int hit = 0;
    if (std::abs(mouse.x - mP2.x) < m) hit |= MQHIT_X2;
    if (std::abs(mouse.x - mP1.x) < m) hit |= MQHIT_X1;
    if (std::abs(mouse.y - mP2.y) < m) hit |= MQHIT_Y2;
    if (std::abs(mouse.y - mP1.y) < m) hit |= MQHIT_Y1;
    return hit;
}

int GMarquee::OnMouseDown(uint32_t button, uint32_t flags) {
    if (button != 0 || (flags & GINPUT_REPEATMASK)) return GWidget::OnMouseDown(button, flags);
    const GPoint mouse = GUI_GetMousePos();
    GRect grown = GetRect();
    grown.Inflate(HandleMargin());
    if (grown.Contains(mouse)) {
        mHit = HitTest(mouse);
    } else if (GetScreenRect().Contains(mouse)) {
        const uint32_t kinds = mMQStyle & (MQS_MOVE | MQS_SIZE);
        if (kinds == MQS_MOVE) {
            // Shifting by the distance from mP1 to the mouse keeps the size: corners (10, 10) and
            // (30, 20) with the mouse at (50, 50) become (50, 50) and (70, 60).
            MoveBy(mouse - mP1);
            mHit = MQHIT_MOVE;
            PostEvent(MQEVENT_MOVED, 0, 0);
        } else if (kinds == MQS_SIZE) {
            // mP1 stays as the anchor and mP2 jumps to the mouse; the hit code makes the following
            // moves go on dragging mP2.
            mP2 = mouse;
            mHit = MQHIT_X2 | MQHIT_Y2;
            PostEvent(MQEVENT_SIZED, 0, 0);
        } else if (kinds == (MQS_MOVE | MQS_SIZE)) {
            // A new marquee starts at the mouse.
            mP1 = mP2 = mouse;
            mHit = MQHIT_X2 | MQHIT_Y2;
            PostEvent(MQEVENT_MOVED, 0, 0);
            PostEvent(MQEVENT_SIZED, 0, 0);
        }
    }
    // The capture is taken whichever branch ran, so the release posts WEVENT_ACCEPT even when the
    // press changed nothing.
    SetCapture();
    return 1;
}

int GMarquee::OnMouseMove(const GPoint& delta, uint32_t flags) {
    // Without the capture a move just refreshes the hit code. During a drag the code is left
    // alone, so the grip holds when the mouse runs ahead of the edge.
    if (!HasCapture()) {
        if (flags & GINPUT_BUTTONS) return GWidget::OnMouseMove(delta, flags);
        mHit = HitTest(GUI_GetMousePos());
        return 1;
    }
    if (mHit == MQHIT_MOVE) {
        MoveBy(delta);
        PostEvent(MQEVENT_MOVED, 0, 0);
        return 1;
    }
    const GPoint mouse = GUI_GetMousePos();
    // Edges take the mouse position itself, not the delta, and may cross: with mP1.x at 100,
    // dragging mP2.x from 200 to 60 gives a rectangle at 60 with width 40.
    if (mHit & MQHIT_X2) mP2.x = mouse.x;
    if (mHit & MQHIT_Y2) mP2.y = mouse.y;
    if (mHit & MQHIT_X1) mP1.x = mouse.x;
    if (mHit & MQHIT_Y1) mP1.y = mouse.y;
    if (mHit) PostEvent(MQEVENT_SIZED, 0, 0);
    return 1;
}

int GMarquee::OnMouseIdle(uint32_t ticks, uint32_t flags) {
    // Catches a rectangle that changed under a resting mouse, for example after an arrow key; a
    // held button keeps its grip.
    if (!(flags & GINPUT_BUTTONS)) mHit = HitTest(GUI_GetMousePos());
    return GWidget::OnMouseIdle(ticks, flags);
}

int GMarquee::OnMouseUp(uint32_t button, uint32_t flags) {
    if (button != 0 || !HasCapture()) return GWidget::OnMouseUp(button, flags);
    ReleaseCapture();
    PostEvent(WEVENT_ACCEPT, 0, 0);
    return 1;
}

int GMarquee::OnKeyDown(uint32_t key, uint32_t flags) {
    if (!(mMQStyle & (MQS_MOVE | MQS_SIZE)) || !IsArrow(key)) return GWidget::OnKeyDown(key, flags);
    // Arrows shift the rectangle by one unit per key event, and just when the mouse was last
    // inside it; over an edge the key is swallowed.
    if (mHit == MQHIT_MOVE) {
        MoveBy(ArrowStep(key));
        PostEvent(MQEVENT_MOVED, 0, 0);
    }
    return 1;
}

int GMarquee::OnKeyUp(uint32_t key, uint32_t flags) {
    // Letting go of an arrow ends the edit as a mouse release does, with the same accept event.
    if (!(mMQStyle & (MQS_MOVE | MQS_SIZE)) || mHit == 0 || !IsArrow(key)) return GWidget::OnKeyUp(key, flags);
    ReleaseCapture();
    PostEvent(WEVENT_ACCEPT, 0, 0);
    return 1;
}

void GMarquee::OnFocusLost(GUI* newFocus) {
    // Ends a drag without WEVENT_ACCEPT; the corners stay where the last move put them.
    ReleaseCapture();
    GWidget::OnFocusLost(newFocus);
}

int GMarquee::OnSetCursor(GDisplayDriver* driver) {
    if (!(mMQStyle & (MQS_MOVE | MQS_SIZE)) || mHit == 0 || !driver) return GWidget::OnSetCursor(driver);
    uint32_t cursor;
    // MQHIT_MOVE is compared whole, while edges are tested as bits because a corner sets two:
    // MQHIT_X1 | MQHIT_Y2 is the bottom-left corner, hence the top-right to bottom-left diagonal.
    // With neither x bit set, a horizontal edge is left.
    if (mHit == MQHIT_MOVE)
        cursor = GCURSOR_MOVE;
    else if (mHit & MQHIT_X1)
        cursor = (mHit & MQHIT_Y2) ? GCURSOR_SIZE_TRBL : (mHit & MQHIT_Y1) ? GCURSOR_SIZE_TLBR : GCURSOR_SIZE_H;
    else if (mHit & MQHIT_X2)
        cursor = (mHit & MQHIT_Y2) ? GCURSOR_SIZE_TLBR : (mHit & MQHIT_Y1) ? GCURSOR_SIZE_TRBL : GCURSOR_SIZE_H;
    else
        cursor = GCURSOR_SIZE_V;
    driver->SetCursor(cursor);
    return 1;
}

void GMarquee::Draw(GDisplayDriver* driver) {
    if (mStyle & GS_DISABLE) {
        const GColor outline(mDisableColor);
        driver->DrawRect(GetRect(), &outline, 0);
        return;
    }
    // Edges are drawn one by one so that those in the hit code stand out. MQHIT_MOVE shares no bit
    // with them, so a mouse inside highlights nothing.
    auto edge = [&](const GPoint& from, const GPoint& to, int bit) {
        const uint32_t color = (mHit & bit) ? mHighlightColor : mColor;
        driver->DrawLine(from, to, color, color);
    };
    edge(GPoint(mP1.x, mP1.y), GPoint(mP1.x, mP2.y), MQHIT_X1);
    edge(GPoint(mP1.x, mP1.y), GPoint(mP2.x, mP1.y), MQHIT_Y1);
    edge(GPoint(mP2.x, mP1.y), GPoint(mP2.x, mP2.y), MQHIT_X2);
    edge(GPoint(mP2.x, mP2.y), GPoint(mP1.x, mP2.y), MQHIT_Y2);
}

// ---------------------------------------------------------------- registration

GUI* GUI_CreateGMarquee(void* parent) { return new (0, "GMarquee") GMarquee(static_cast<GUI*>(parent)); }
GUI* GUI_CreateGFrame(void* parent) { return new (0, "GFrame") GFrame(static_cast<GUI*>(parent)); }

