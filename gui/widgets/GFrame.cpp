// GFrame: the resize border around its parent.
#include "gui/widgets/GFrame.h"

#include <cstring>
#include <initializer_list>

#include "gui/GDisplayDriver.h"
#include "gui/GInputDevice.h"
#include "gui/GPropertyStore.h"
#include "gui/GToolkit.h"
#include "gui/widgets/GImage.h"
#include "gui/widgets/GMarquee.h"

// Lays eight border pieces around the outside of the parent widget and turns drags on them into
// resizes of that parent. OnBegin fills the piece ids, by building grey boxes or by finding named
// children, and layout and hit tests work from those ids. OnSetCursor stores the edges under the
// mouse in mHit; OnMouseDown captures the mouse only when mHit is nonzero, OnMouseMove then
// resizes the parent, and OnMouseUp ends the drag. mHit must therefore be current before a press
// arrives, and it stays fixed while the mouse is captured.
const GFlagEntry gFrameStyleFlags[] = {
    {"FS_GREYFRAME", 0, FS_GREYFRAME}, {"FS_RESIZE", 0, FS_RESIZE},   {"FS_RESIZEX", 0, FS_RESIZEX},
    {"FS_RESIZEY", 0, FS_RESIZEY},     {"FS_RESIZEL", 0, FS_RESIZEL}, {"FS_RESIZER", 0, FS_RESIZER},
    {"FS_RESIZET", 0, FS_RESIZET},     {"FS_RESIZEB", 0, FS_RESIZEB}, {nullptr, 0, 0},
};

GFrame::GFrame(GUI* parent) : GWidget(parent) {
    mStyle &= ~GS_TAB;
    mStyle |= GS_OVERLAP | GS_NOFOCUS;
    // LayoutChildren starts from the parent's rectangle while the pieces lie outside it, so the
    // base layout has to fit the frame's bounds around them afterwards.
    mLayout |= LAYOUT_SHRINKTOFIT;
}

int GFrame::ReadProperties(GPropertyStore* store) {
    if (store) {
        store->ReadFlags("GFrame.mFrameStyle", mFrameStyle, gFrameStyleFlags, 0);
        store->ReadLong("GFrame.mMinHeight", mMinHeight, 0);
        store->ReadLong("GFrame.mMinWidth", mMinWidth, 0);
        store->ReadLong("GFrame.mMaxHeight", mMaxHeight, 0);
        store->ReadLong("GFrame.mMaxWidth", mMaxWidth, 0);
        // OnMouseMove takes the minimum as the smallest size a drag may leave, so a negative one
        // would allow sizes below zero. A maximum of 0 means no limit and needs no such
        // correction.
        if (mMinHeight < 0) mMinHeight = 0;
        if (mMinWidth < 0) mMinWidth = 0;
    }
    return GWidget::ReadProperties(store);
}

// Keys, flag table and the default of 0 must match ReadProperties, or a saved frame would read
// back differently.
int GFrame::WriteProperties(GPropertyStore* store) {
    if (store) {
        store->WriteFlags("GFrame.mFrameStyle", mFrameStyle, gFrameStyleFlags, 0);
        store->WriteLong("GFrame.mMinHeight", mMinHeight, 0);
        store->WriteLong("GFrame.mMinWidth", mMinWidth, 0);
        store->WriteLong("GFrame.mMaxHeight", mMaxHeight, 0);
        store->WriteLong("GFrame.mMaxWidth", mMaxWidth, 0);
    }
    return GWidget::WriteProperties(store);
}

// Laid out, the frame shrinks around its pieces: over the framed widget
// the mouse belongs to that widget, so only the pieces count.
int GFrame::IsMouseOver() {
    if (!GWidget::IsMouseOver()) return 0;
    return mParent && mParent->IsMouseOver() ? 0 : 1;
}

GRect GFrame::PieceRect(uint32_t id) const {
    const GUI* piece = id ? FindChildById(id) : nullptr;
    return piece ? piece->mBounds : GRect();
}

bool GFrame::InUnion(const GPoint& point, uint32_t a, uint32_t b, uint32_t c) const {
    // A missing piece is never hit, and does not stretch the union.
    GRect area;
    bool any = false;
    for (uint32_t id : {a, b, c}) {
        const GUI* piece = id ? FindChildById(id) : nullptr;
        if (!piece) continue;
        if (any)
            area.UnionWith(piece->mBounds);
        else
            area = piece->mBounds;
        any = true;
    }
    return any && area.Contains(point);
}

// Each side is tested against the union of its edge and its two corners, so a corner answers for
// both axes: a point in the top left piece gives FRHIT_LEFT | FRHIT_TOP, 1 | 4 = 5. If only
// FS_RESIZEL is set, the same point gives just 1. Left is tried before right and top before
// bottom, so opposite edges are never reported together.
int GFrame::HitTest(const GPoint& point) const {
    if (!(mFrameStyle & FS_RESIZE)) return 0;
    int hit = 0;
    if (mFrameStyle & FS_RESIZEX) {
        if ((mFrameStyle & FS_RESIZEL) && InUnion(point, mLeftId, mTopLeftId, mBottomLeftId))
            hit = FRHIT_LEFT;
        else if ((mFrameStyle & FS_RESIZER) && InUnion(point, mRightId, mBottomRightId, mTopRightId))
            hit = FRHIT_RIGHT;
    }
    if (mFrameStyle & FS_RESIZEY) {
        if ((mFrameStyle & FS_RESIZET) && InUnion(point, mTopId, mTopLeftId, mTopRightId))
            hit |= FRHIT_TOP;
        else if ((mFrameStyle & FS_RESIZEB) && InUnion(point, mBottomId, mBottomLeftId, mBottomRightId))
            hit |= FRHIT_BOTTOM;
    }
    return hit;
}

int GFrame::OnSetCursor(GDisplayDriver* driver) {
    // During a drag the mouse may run ahead of the border, so the edges found before the capture
    // are kept; testing again could drop or switch them halfway.
    if (!HasCapture()) mHit = HitTest(ScreenToClient(GUI_GetMousePos()));
    if (mHit == 0 || !driver) return GWidget::OnSetCursor(driver);
    uint32_t cursor = GCURSOR_SIZE_V;
    // Opposite corners share a diagonal: bottom left and top right take TRBL, top left and bottom
    // right take TLBR. A hit without left or right keeps the vertical cursor chosen above.
    if (mHit & FRHIT_LEFT)
        cursor = (mHit & FRHIT_BOTTOM) ? GCURSOR_SIZE_TRBL : (mHit & FRHIT_TOP) ? GCURSOR_SIZE_TLBR : GCURSOR_SIZE_H;
    else if (mHit & FRHIT_RIGHT)
        cursor = (mHit & FRHIT_BOTTOM) ? GCURSOR_SIZE_TLBR : (mHit & FRHIT_TOP) ? GCURSOR_SIZE_TRBL : GCURSOR_SIZE_H;
    driver->SetCursor(cursor);
    return 1;
}

void GFrame::LayoutChildren(GDisplayDriver* driver) {
    if (mParent && IsVisible()) {
        const GRect p(0, 0, mParent->mBounds.width, mParent->mBounds.height);
        mBounds = p;
        GUI* tl = FindChildById(mTopLeftId);
        GUI* tr = FindChildById(mTopRightId);
        GUI* bl = FindChildById(mBottomLeftId);
        GUI* br = FindChildById(mBottomRightId);
        // Corners keep their own size and only move, each touching the parent's corner from
        // outside. With a 200 by 100 parent and 6 by 6 corners, the top left one goes to (-6, -6)
        // and the bottom right one to (200, 100).
        if (tl) tl->mBounds.x = p.x - tl->mBounds.width, tl->mBounds.y = p.y - tl->mBounds.height;
        if (tr) tr->mBounds.x = p.x + p.width, tr->mBounds.y = p.y - tr->mBounds.height;
        if (bl) bl->mBounds.x = p.x - bl->mBounds.width, bl->mBounds.y = p.y + p.height;
        if (br) br->mBounds.x = p.x + p.width, br->mBounds.y = p.y + p.height;
        // Read only after the corners have moved, because the edges are stretched between these
        // positions. In the same example the top edge starts at x = -6 + 6 = 0 and is 200 - 0 =
        // 200 wide.
        const GRect rtl = PieceRect(mTopLeftId), rtr = PieceRect(mTopRightId);
        const GRect rbl = PieceRect(mBottomLeftId), rbr = PieceRect(mBottomRightId);
        if (GUI* top = FindChildById(mTopId)) {
            GRect& b = top->mBounds;
            b.x = rtl.x + rtl.width;
            b.y = p.y - b.height;
            b.width = rtr.x - b.x;
        }
        if (GUI* bottom = FindChildById(mBottomId)) {
            GRect& b = bottom->mBounds;
            b.x = rbl.x + rbl.width;
            b.y = p.y + p.height;
            b.width = rbr.x - b.x;
        }
        if (GUI* left = FindChildById(mLeftId)) {
            GRect& b = left->mBounds;
            b.x = p.x - b.width;
            b.y = rtl.y + rtl.height;
            b.height = rbl.y - b.y;
        }
        if (GUI* right = FindChildById(mRightId)) {
            GRect& b = right->mBounds;
            b.x = p.x + p.width;
            b.y = rtr.y + rtr.height;
            b.height = rbr.y - b.y;
        }
    }
    GWidget::LayoutChildren(driver);
}

GResult GFrame::OnBegin() {
    uint32_t* const pieces[8] = {&mLeftId,    &mRightId,    &mTopId,        &mBottomId,
                                 &mTopLeftId, &mTopRightId, &mBottomLeftId, &mBottomRightId};
    if (mFrameStyle & FS_GREYFRAME) {
        const GRect& view = GUI_ViewSpaceRect();
        const GRect& screen = GUI_GetScreenRect();
        // The border is 6 units thick in view space and is converted to screen units: a view 640
        // wide on a screen 1280 wide gives a scale of 2 and pieces 12 wide. An empty view falls
        // back to a scale of 1 rather than dividing by zero.
        const float scaleX = view.width ? float(screen.width) / float(view.width) : 1.0f;
        const float scaleY = view.height ? float(screen.height) / float(view.height) : 1.0f;
        const int w = GUI_RoundToInt(6.0f * scaleX), h = GUI_RoundToInt(6.0f * scaleY);
        // Pieces made by an earlier begin are kept: beginning the frame again
        // never doubles them.
        for (uint32_t* id : pieces) {
            if (*id && FindChildById(*id)) continue;
            GImageBox* box = new (0, "GImageBox") GImageBox(this);
            *id = box ? box->mId : 0;
            if (!box) continue;
            box->mBounds = GRect(0, 0, w, h);
            box->mBoxStyle = IBS_BUTTON;
            box->mColor = mColor;
            box->Begin();
        }
    } else {
        const char* const names[8] = {"<L>", "<R>", "<T>", "<B>", "<TL>", "<TR>", "<BL>", "<BR>"};
        // The order of the names must follow the order of the pointers in pieces, since the two
        // arrays are matched by index.
        for (int i = 0; i < 8; ++i) *pieces[i] = FindChildId(names[i]);
    }
    return GWidget::OnBegin();
}

int GFrame::OnMouseIdle(uint32_t ticks, uint32_t flags) {
    return mHit != 0 ? 1 : GWidget::OnMouseIdle(ticks, flags);
}

int GFrame::OnMouseDown(uint32_t button, uint32_t flags) {
    if (button == 0 && (mFrameStyle & FS_RESIZE) && !HasCapture()) {
        // Off the border the press goes to the base class, and without a capture OnMouseMove never
        // resizes.
        if (mHit == 0) return GWidget::OnMouseDown(button, flags);
        SetCapture();
        return 1;
    }
    return mHit != 0 ? 1 : GWidget::OnMouseDown(button, flags);
}

int GFrame::OnMouseUp(uint32_t button, uint32_t flags) {
    if (button == 0 && HasCapture()) {
        ReleaseCapture();
        // Cleared so that no edge stays active after the drag; the next OnSetCursor finds the hit
        // anew.
        mHit = 0;
        return 1;
    }
    return mHit != 0 ? 1 : GWidget::OnMouseUp(button, flags);
}

int GFrame::OnMouseMove(const GPoint& delta, uint32_t flags) {
    if (!HasCapture() || !mParent || mHit == 0) return mHit != 0 ? 1 : GWidget::OnMouseMove(delta, flags);
    // The drag works from the mouse position in the parent's coordinates, not from delta, so
    // rounding or clamping in one move does not add up over later ones. The parent's size is read
    // afresh each time, which makes dx and dy the change since the last move.
    const GPoint m = mParent->ScreenToClient(GUI_GetMousePos());
    const GRect l(0, 0, mParent->mBounds.width, mParent->mBounds.height);
    GRect b = mParent->mBounds;
    int dx = 0, dy = 0;
    if (mHit & FRHIT_TOP) {
        // The top edge moves while the bottom stays put, so the limits are measured up from the
        // bottom. With a height of 100 and a minimum of 40, a mouse at y = 80 is held at 60: the
        // height becomes 40, the parent moves down by 60 and dy is -60. The maximum is applied
        // last and wins if the two conflict.
        int y = m.y < l.y + l.height - mMinHeight ? m.y : l.y + l.height - mMinHeight;
        if (mMaxHeight && y < l.y + l.height - mMaxHeight) y = l.y + l.height - mMaxHeight;
        b.height -= y - l.y;
        b.y += y - l.y;
        dy = l.y - y;
    } else if (mHit & FRHIT_BOTTOM) {
        int y = m.y > l.y + mMinHeight ? m.y : l.y + mMinHeight;
        if (mMaxHeight && y > l.y + mMaxHeight) y = l.y + mMaxHeight;
        dy = y - l.height - l.y;
        b.height += dy;
    }
    if (mHit & FRHIT_LEFT) {
        int x = m.x < l.x + l.width - mMinWidth ? m.x : l.x + l.width - mMinWidth;
        if (mMaxWidth && x < l.x + l.width - mMaxWidth) x = l.x + l.width - mMaxWidth;
        // A left drag that would close the width to zero is ignored, leaving position, width and
        // dx as they were.
        if (x < l.x + l.width) {
            b.x += x - l.x;
            b.width -= x - l.x;
            dx = l.x - x;
        }
    } else if (mHit & FRHIT_RIGHT) {
        int x = m.x > l.x + mMinWidth ? m.x : l.x + mMinWidth;
        if (mMaxWidth && x > l.x + mMaxWidth) x = l.x + mMaxWidth;
        dx = x - l.width - l.x;
        b.width += dx;
    }
    if (b.width < 0) b.width = 0;
    if (b.height < 0) b.height = 0;
    mParent->mBounds = b;
    // Sent after the new bounds are stored, so the handler sees the parent at its new size, and
    // only if the size changed. A shrink travels as an unsigned value, -60 as 4294967236, so the
    // receiver must convert it back to a signed 32-bit number.
    if (dx != 0 || dy != 0) mParent->SendEvent(WEVENT_FRAMERESIZE, GParam(uint32_t(dx)), GParam(uint32_t(dy)));
    return 1;
}
