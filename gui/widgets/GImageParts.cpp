// GImageBar, GGripper and GSimpleImage: the three-piece bar, the handle that
// drags its parent, and the minimal shape drawer.
#include <cstring>

#include "gui/GDisplayDriver.h"
#include "gui/GPropertyStore.h"
#include "gui/widgets/GImage.h"

// Three small widgets that keep their settings in the property store. The bar looks up its parts
// by name when it begins; at layout it puts two of them at its ends and stretches the third
// between. The gripper turns mouse capture into a drag: a press takes the capture, moves shift the
// parent's bounds while it is held, and the release gives it back. The shape drawer holds one
// shape, read from properties or set by an event, and draws it over its widget rectangle.
const GFlagEntry gImageBarStyleFlags[] = {
    {"IBRS_VERTICAL", 0, IBRS_VERTICAL},
    {nullptr, 0, 0},
};

const GFlagEntry gGripperStyleFlags[] = {
    {"GRS_BRINGTOTOP", 0, GRS_BRINGTOTOP},
    {nullptr, 0, 0},
};

// ---------------------------------------------------------------- GImageBar

int GImageBar::ReadProperties(GPropertyStore* store) {
    if (store) store->ReadFlags("GImageBar.mIBarStyle", mIBarStyle, gImageBarStyleFlags, 0);
    return GImage::ReadProperties(store);
}

int GImageBar::WriteProperties(GPropertyStore* store) {
    if (store) store->WriteFlags("GImageBar.mIBarStyle", mIBarStyle, gImageBarStyleFlags, 0);
    return GImage::WriteProperties(store);
}

GResult GImageBar::OnBegin() {
    // Ids are kept rather than pointers, so LayoutChildren looks each part up again and can find
    // that one is gone.
    mHeadId = FindChildId("<HEAD>");
    mMiddleId = FindChildId("<MIDDLE>");
    mTailId = FindChildId("<TAIL>");
    return GImage::OnBegin();
}

void GImageBar::LayoutChildren(GDisplayDriver* driver) {
    GImage::LayoutChildren(driver);
    // Positions count from the bar's own corner. In a bar 100 wide with a head of 20 and a tail of
    // 30, the tail goes to x = 70 and the middle to x = 20 with a width of 50.
    const GRect local(0, 0, mBounds.width, mBounds.height);
    GUI* head = FindChildById(mHeadId);
    GUI* middle = FindChildById(mMiddleId);
    GUI* tail = FindChildById(mTailId);
    // A missing part counts as an empty one.
    const GRect none;
    const GRect& h = head ? head->mBounds : none;
    const GRect& t = tail ? tail->mBounds : none;
    if (mIBarStyle & IBRS_VERTICAL) {
        if (head) head->mBounds.y = local.y;
        if (tail) tail->mBounds.y = local.y + local.height - t.height;
        if (middle) {
            middle->mBounds.y = local.y + h.height;
            middle->mBounds.height = local.height - t.height - h.height;
        }
    } else {
        if (head) head->mBounds.x = local.x;
        if (tail) tail->mBounds.x = local.x + local.width - t.width;
        if (middle) {
            middle->mBounds.x = local.x + h.width;
            middle->mBounds.width = local.width - t.width - h.width;
        }
    }
}

// ---------------------------------------------------------------- GGripper

GGripper::GGripper(GUI* parent) : GAnimImage(parent) {
    mStyle &= ~(GS_DISABLE | GS_TAB);
    mStyle |= GS_NOFOCUS;
}

int GGripper::ReadProperties(GPropertyStore* store) {
    if (store) store->ReadFlags("GGripper.mGripperStyle", mGripperStyle, gGripperStyleFlags, 0);
    return GAnimImage::ReadProperties(store);
}

int GGripper::WriteProperties(GPropertyStore* store) {
    if (store) store->WriteFlags("GGripper.mGripperStyle", mGripperStyle, gGripperStyleFlags, 0);
    return GAnimImage::WriteProperties(store);
}

int GGripper::OnSetCursor(GDisplayDriver* driver) {
    if (driver) driver->SetCursor(HasCapture() ? GCURSOR_GRIPPING : GCURSOR_GRIP);
    return 1;
}

int GGripper::OnMouseDown(uint32_t button, uint32_t flags) {
    if (button != 0) return GAnimImage::OnMouseDown(button, flags);
    if ((mGripperStyle & GRS_BRINGTOTOP) && mParent) mParent->BringToTop();
    SetCapture();
    return 1;
}

int GGripper::OnMouseMove(const GPoint& delta, uint32_t flags) {
    // Without the capture or a parent there is no drag. The delta is added as it comes, so it must
    // be a step since the last move and not a position.
    if (!HasCapture() || !mParent) return GAnimImage::OnMouseMove(delta, flags);
    mParent->mBounds.x += delta.x;
    mParent->mBounds.y += delta.y;
    return 1;
}

int GGripper::OnMouseUp(uint32_t button, uint32_t flags) {
    if (button != 0 || !HasCapture()) return GAnimImage::OnMouseUp(button, flags);
    ReleaseCapture();
    return 1;
}

// ---------------------------------------------------------------- GSimpleImage

GSimpleImage::GSimpleImage(GUI* parent) : GUI(parent) {
    mStyle |= GS_DISABLE;
    mStyle &= ~(GS_HIDE | GS_TAB);
}

int GSimpleImage::ReadProperties(GPropertyStore* store) {
    if (store) store->ReadShape("GSimpleImage.mShape", mShape);
    return GUI::ReadProperties(store);
}

int GSimpleImage::WriteProperties(GPropertyStore* store) {
    if (store) store->WriteShape("GSimpleImage.mShape", mShape);
    return GUI::WriteProperties(store);
}

void GSimpleImage::Layout(uint32_t flags) {
    // The size is set before the base Layout runs, so that the base works with the shape's size.
    // Without a shape handle the bounds stay as they were.
    if ((flags & LAYOUT_SHRINKTOFIT) && mShape.GetHandle()) {
        mBounds.width = mShape.GetWidth();
        mBounds.height = mShape.GetHeight();
    }
    GUI::Layout(flags);
}

GResult GSimpleImage::HandleEvent(int event, GParam a, GParam b) {
    if (event != IEVENT_SETBITMAP) return GUI::HandleEvent(event, a, b);
    // A nonzero a is taken as the address of a GShape and must point to a live one during the
    // call; zero drops the shape held.
    if (a)
        mShape = *reinterpret_cast<const GShape*>(a);
    else
        mShape.Release();
    return 1;
}

void GSimpleImage::Draw(GDisplayDriver* driver) {
    if (!mShape.GetHandle()) return;
    const GColor color(mColor);
    driver->DrawShape(mShape.GetHandle(), driver->GetWidgetRect(), &color, GBLEND_NORMAL);
}
