// The renderer-independent half of the display driver: the current-driver
// pointer and the two rectangle stacks the drawing pass runs on.
#include "gui/GDisplayDriver.h"
#include "gui/GDisplayDriverTestSeam.h"

#include "gui/GUI.h"
#include "gui/widgets/GToolTip.h"
#include "gui/GToolkit.h"
#include "nixa/print.h"

namespace {

GDisplayDriver* gCurrentDriver = nullptr;
int gDisplayLockDepth = 0;

}  // namespace

GDisplayDriver* GUI_GetDisplayDriver() { return gCurrentDriver; }

GDisplayDriver::GDisplayDriver() = default;

GDisplayDriver::~GDisplayDriver() {
    if (gCurrentDriver == this) gCurrentDriver = nullptr;
}

void GDisplayDriver::MakeCurrent() { gCurrentDriver = this; }

void GDisplayDriver::ReleaseCurrent() {
    if (gCurrentDriver == this) gCurrentDriver = nullptr;
}

void GDisplayDriver::RenderTree(GUI* root) {
    if (root) root->DrawTree(this, GUIDRAW_LAYOUT);
}

// A push beyond the depth used to be dropped while its pop still removed an
// entry, so every level below clipped against the wrong rectangle. Refusing
// it lets the drawing pass skip that level and keep the stacks paired.
int GDisplayDriver::PushClipRect(const GRect& rect) {
    if (mClipDepth >= GUI_RECTSTACK_DEPTH) {
        if (!mOverflowReported) {
            mOverflowReported = true;
            PRINT_alert("Widgets nested deeper than %d levels are not drawn.\n",
                        GUI_RECTSTACK_DEPTH);
        }
        return 0;
    }
    mClipStack[mClipDepth++] = rect;
    return 1;
}

int GDisplayDriver::PopClipRect() {
    if (mClipDepth > 0) --mClipDepth;
    return mClipDepth;
}

GRect GDisplayDriver::GetClipRect() {
    return mClipDepth > 0 ? mClipStack[mClipDepth - 1] : GUI_ViewSpaceRect();
}

int GDisplayDriver::ResetRectStacks() {
    mClipDepth = 0;
    mWidgetDepth = 0;
    return 0;
}

int GDisplayDriver::PushWidgetRect(const GRect& rect) {
    if (mWidgetDepth >= GUI_RECTSTACK_DEPTH) {
        if (!mOverflowReported) {
            mOverflowReported = true;
            PRINT_alert("Widgets nested deeper than %d levels are not drawn.\n",
                        GUI_RECTSTACK_DEPTH);
        }
        return 0;
    }
    mWidgetStack[mWidgetDepth++] = rect;
    return 1;
}

int GDisplayDriver::PopWidgetRect() {
    if (mWidgetDepth > 0) --mWidgetDepth;
    return mWidgetDepth;
}

GRect GDisplayDriver::GetWidgetRect() const {
    return mWidgetDepth > 0 ? mWidgetStack[mWidgetDepth - 1] : GUI_ViewSpaceRect();
}

int GDisplayDriver::IsClippedOut() {
    GRect overlap = GRect::Intersection(GetClipRect(), GetWidgetRect());
    return (overlap.width == 0 || overlap.height == 0) ? 1 : 0;
}

G3DInterface* GDisplayDriver::Get3DInterface() { return nullptr; }

void GDisplayDriver::UpdateToolTip() { GUI_DrawCurrentToolTip(this); }

void GUI_LockDisplay() { ++gDisplayLockDepth; }

void GUI_UnlockDisplay() {
    if (gDisplayLockDepth > 0) --gDisplayLockDepth;
}

int GUI_GetDisplayLockDepth() { return gDisplayLockDepth; }

int GUI_Render(GUI* root) {
    if (!root) return GUI_ERR_NULLARG;
    GDisplayDriver* driver = gCurrentDriver;
    if (!driver) return GUI_ERR_NODRIVER;
    GUI_LockDisplay();
    driver->RenderTree(root);
    GUI_UnlockDisplay();
    return GUI_OK;
}
