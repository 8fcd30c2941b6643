// Layout flags, the layout pass, widget and screen coordinates, and the
// drawing pass with its clipping and the rectangles hit tests use.
#include <algorithm>

#include "gui/GDisplayDriver.h"
#include "gui/GUI.h"
#include "gui/GToolkit.h"

GRect GUI::GetLayoutReference() const {
    // Bounds are relative to the parent, so the parent's area starts at 0, 0 whatever its own
    // position; roots and absolute widgets are placed against the view.
    if (!mParent || (mStyle & GS_ABSOLUTE)) return GUI_ViewSpaceRect();
    return GRect(0, 0, mParent->mBounds.width, mParent->mBounds.height);
}

// The steps build on each other: size first, then shrinking, then edges and centring, which need
// the final width and height, and the limit last. The two whole-size flags return early, so no
// other flag acts in the same call.
void GUI::Layout(uint32_t flags) {
    if (flags & LAYOUT_SIZETOVIEW) {
        mBounds = GUI_ViewSpaceRect();
        return;
    }
    if (flags & LAYOUT_SIZETOPARENT) {
        if (mParent) mBounds = GRect(0, 0, mParent->mBounds.width, mParent->mBounds.height);
        return;
    }
    const GRect r = GetLayoutReference();
    GRect& b = mBounds;
    if (flags & LAYOUT_SIZETOW) b.width = r.width;
    if (flags & LAYOUT_SIZETOH) b.height = r.height;

    if ((flags & LAYOUT_SHRINKTOFIT) && mChildren.GetCount()) {
        GRect u;
        bool counted = false;
        for (uint32_t i = 0; i < mChildren.GetCount(); ++i) {
            const GUI* child = static_cast<const GUI*>(mChildren.GetAt(i));
            // Children sized to the parent, or laid out last, take their size or place from the
            // result and so cannot help decide it.
            if (!child || (child->mLayout & (LAYOUT_SIZETOPARENT | LAYOUT_LAST))) continue;
            if (child->mStyle & (GS_ABSOLUTE | GS_OVERLAP | GS_NOCLIP)) continue;
            if ((child->mStyle & GS_HIDE) && !(child->mLayout & LAYOUT_HIDDEN)) continue;
            // Starting from the first counted child keeps the default rectangle out of the union.
            if (counted)
                u.UnionWith(child->mBounds);
            else
                u = child->mBounds;
            counted = true;
        }
        if (counted) {
            // For a widget at x 100 with children spanning 10 to 60 and 30 to 90, u.x is 10 and
            // the width 80. The widget moves to 110 and the children to 0 and 20, so the first is
            // still at 110.
            b.x += u.x;
            b.y += u.y;
            b.width = u.width;
            b.height = u.height;
            // The children keep their places on screen.
            if (u.x != 0 || u.y != 0) {
                for (uint32_t i = 0; i < mChildren.GetCount(); ++i) {
                    GUI* child = static_cast<GUI*>(mChildren.GetAt(i));
                    if (!child) continue;
                    child->mBounds.x -= u.x;
                    child->mBounds.y -= u.y;
                }
            }
        }
    }

    // Later rules override earlier ones on the same axis.
    if (flags & LAYOUT_LEFT)
        b.x = r.x;
    else if (flags & LAYOUT_RIGHT)
        b.x = r.x + r.width - b.width;
    if (flags & LAYOUT_TOP)
        b.y = r.y;
    else if (flags & LAYOUT_BOTTOM)
        b.y = r.y + r.height - b.height;
    // The outer flags put the widget beside the reference, touching it from outside.
    if (flags & LAYOUT_OUTER_LEFT)
        b.x = r.x - b.width;
    else if (flags & LAYOUT_OUTER_RIGHT)
        b.x = r.x + r.width;
    if (flags & LAYOUT_OUTER_TOP)
        b.y = r.y - b.height;
    else if (flags & LAYOUT_OUTER_BOTTOM)
        b.y = r.y + r.height;
    if (flags & LAYOUT_HCENTER) b.x = r.x + (r.width - b.width) / 2;
    if (flags & LAYOUT_VCENTER) b.y = r.y + (r.height - b.height) / 2;

    if (flags & LAYOUT_LIMITTOPARENT) {
        // In a reference from 0 to 200, a widget 50 wide at 180 is moved back to 150. One 300 wide
        // would end at -100, and the outer max brings it to 0: when it cannot fit, the left edge
        // wins.
        b.x = std::max(r.x, std::min(r.x + r.width, b.x + b.width) - b.width);
        b.y = std::max(r.y, std::min(r.y + r.height, b.y + b.height) - b.height);
    }
}

void GUI::LayoutChildren(GDisplayDriver* driver) {
    if ((mStyle & GS_HIDE) && !(mLayout & LAYOUT_HIDDEN)) return;
    // The size is settled before the children are placed in it.
    if (mLayout & LAYOUT_SIZING) Layout(mLayout & LAYOUT_SIZING);
    for (uint32_t i = mChildren.GetCount(); i-- > 0;) {
        GUI* child = static_cast<GUI*>(mChildren.GetAt(i));
        if (child && !(child->mLayout & LAYOUT_LAST)) child->LayoutChildren(driver);
    }
    // Shrinking and placing happen after the children have been laid out.
    Layout(mLayout & ~(LAYOUT_SIZING | LAYOUT_LAST | LAYOUT_HIDDEN));
    // These children see the final size, after any shrinking, and so can be fitted to it.
    for (uint32_t i = mChildren.GetCount(); i-- > 0;) {
        GUI* child = static_cast<GUI*>(mChildren.GetAt(i));
        if (child && (child->mLayout & LAYOUT_LAST)) child->LayoutChildren(driver);
    }
}

namespace {

void DrawPass(GUI* w, GDisplayDriver* driver, bool withChildren) {
    if (w->mStyle & GS_HIDE) return;
    // Refused when the driver's rectangle stacks are full: the subtree is
    // not drawn rather than drawn with the wrong clipping.
    if (w->BeginDraw(driver) != 0) return;
    if (withChildren) {
        // Background children are drawn before the widget itself and so lie behind what it draws.
        for (uint32_t i = w->mZList.GetCount(); i-- > 0;) {
            GUI* child = static_cast<GUI*>(w->mZList.GetAt(i));
            if (child && (child->mStyle & GS_BACKGROUND)) DrawPass(child, driver, true);
        }
    }
    // Only the widget's own drawing is skipped when clipped out; its children are still visited,
    // because GS_NOCLIP and GS_ABSOLUTE ones take the whole view as their clip.
    if (!driver->IsClippedOut()) w->Draw(driver);
    if (withChildren) {
        // The head of the z list, the front-most child, is drawn last.
        for (uint32_t i = w->mZList.GetCount(); i-- > 0;) {
            GUI* child = static_cast<GUI*>(w->mZList.GetAt(i));
            if (child && !(child->mStyle & GS_BACKGROUND)) DrawPass(child, driver, true);
        }
    }
    w->EndDraw(driver);
}

}  // namespace

void GUI::DrawTree(GDisplayDriver* driver, uint32_t flags) {
    if (!driver) return;
    if (flags & GUIDRAW_LAYOUT) LayoutChildren(driver);
    // GUIDRAW_NOCHILDREN limits the drawing only; a layout pass asked for above still covers the
    // children.
    DrawPass(this, driver, !(flags & GUIDRAW_NOCHILDREN));
}

// On entry the driver's widget rectangle is still the parent's, so the ordinary clip is the
// parent's clip cut to the parent's area. The widget's own bounds start to clip when its children
// begin.
int GUI::BeginDraw(GDisplayDriver* driver) {
    const GRect& view = GUI_ViewSpaceRect();
    GRect clip;
    if (mStyle & (GS_NOCLIP | GS_ABSOLUTE))
        clip = view;
    else if ((mStyle & GS_OVERLAP) || (mParent && (mParent->mStyle & GS_DONTCLIPCHILDREN)))
        clip = driver->GetClipRect();
    else
        clip = GRect::Intersection(driver->GetClipRect(), driver->GetWidgetRect());

    GRect screen = mBounds;
    if (!(mStyle & GS_ABSOLUTE)) {
        // With the parent at (100, 50) scrolled by (0, -20), bounds at (10, 30) give the screen
        // position (110, 60).
        if (mParent && !(mStyle & GS_NOSCROLL)) screen = screen.Offset(mParent->mScroll);
        screen = screen.Offset(driver->GetWidgetRect().GetTopLeft());
    }

    if (!driver->PushClipRect(clip)) {
        // Zero size, so a widget that was not drawn leaves no area from an earlier pass to be hit.
        mScreenRect = GRect(screen.x, screen.y, 0, 0);
        mCoverRect = mScreenRect;
        return 1;
    }
    if (!driver->PushWidgetRect(screen)) {
        // Undoes the first push, keeping the two stacks in step for the caller.
        driver->PopClipRect();
        mScreenRect = GRect(screen.x, screen.y, 0, 0);
        mCoverRect = mScreenRect;
        return 1;
    }
    mScreenRect = GRect::Intersection(screen, clip);
    // A modal widget covers the entire view, not just its visible part.
    mCoverRect = (mStyle & GS_MODAL) ? view : mScreenRect;
    return 0;
}

void GUI::Draw(GDisplayDriver*) {}

void GUI::EndDraw(GDisplayDriver* driver) {
    driver->PopClipRect();
    driver->PopWidgetRect();
    // Runs after the children's EndDraw, so mCoverRect already holds their areas and the whole
    // subtree's cover moves up one level.
    if (mParent && mCoverRect.width != 0 && mCoverRect.height != 0) {
        GRect& cover = mParent->mCoverRect;
        // An empty cover has no area to keep; its origin must not stretch the union.
        if (cover.width == 0 || cover.height == 0)
            cover = mCoverRect;
        else
            cover.UnionWith(mCoverRect);
    }
}

GPoint GUI::ClientToScreen(const GPoint& point) const {
    GPoint p = point;
    // Adds each ancestor's origin and scroll up to a root or an absolute widget, whose bounds are
    // already screen coordinates. The widget's own mScroll is not applied; it moves children, not
    // the client area.
    for (const GUI* w = this;; w = w->mParent) {
        p = p + w->mBounds.GetTopLeft();
        if ((w->mStyle & GS_ABSOLUTE) || !w->mParent) break;
        if (!(w->mStyle & GS_NOSCROLL)) p = p + w->mParent->mScroll;
    }
    return p;
}

GRect GUI::ClientToScreen(const GRect& rect) const {
    const GPoint origin = ClientToScreen(rect.GetTopLeft());
    return GRect(origin.x, origin.y, rect.width, rect.height);
}

GPoint GUI::ScreenToClient(const GPoint& point) const {
    GPoint p = point;
    // Subtracts exactly what ClientToScreen adds and stops at the same widget, so the two must
    // change together.
    for (const GUI* w = this;; w = w->mParent) {
        p = p - w->mBounds.GetTopLeft();
        if ((w->mStyle & GS_ABSOLUTE) || !w->mParent) break;
        if (!(w->mStyle & GS_NOSCROLL)) p = p - w->mParent->mScroll;
    }
    return p;
}

GRect GUI::ScreenToClient(const GRect& rect) const {
    const GPoint origin = ScreenToClient(rect.GetTopLeft());
    return GRect(origin.x, origin.y, rect.width, rect.height);
}

GRect GUI::GetExtent() const {
    GRect extent = mBounds;
    for (uint32_t i = 0; i < mChildren.GetCount(); ++i) {
        const GUI* child = static_cast<const GUI*>(mChildren.GetAt(i));
        if (!child || !(child->mStyle & (GS_OVERLAP | GS_NOCLIP)) || (child->mStyle & (GS_HIDE | GS_ABSOLUTE)))
            continue;
        // The child's extent is relative to this widget, while the result is relative to the
        // parent. Bounds (50, 50, 100, 100) with an overlapping child at (80, 0, 60, 20) and no
        // scroll give (130, 50, 60, 20), widening the extent to 140.
        GRect e = child->GetExtent().Offset(mBounds.GetTopLeft());
        if (!(child->mStyle & GS_NOSCROLL)) e = e.Offset(mScroll);
        extent.UnionWith(e);
    }
    return extent;
}
