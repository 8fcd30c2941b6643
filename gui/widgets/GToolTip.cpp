// GToolTip: the tip's states, the widget under the mouse it tips, its place
// under the cursor and its drawing at the end of a frame.
#include "gui/widgets/GToolTip.h"

#include <cstdint>
#include <cstring>

#include "gui/GClassRegistry.h"
#include "gui/GDisplayDriver.h"
#include "gui/GInputDevice.h"
#include "gui/GPropertyStore.h"
#include "gui/GToolkit.h"
#include "gui/widgets/GText.h"

namespace {

// The tooltip that last claimed the widget under the mouse.
uint32_t gCurrentToolTip = 0;

// The user pointer carries a widget id, not an address: it may be compared but never dereferenced.
void* AsUserPointer(uint32_t id) { return reinterpret_cast<void*>(uintptr_t(id)); }

GUI* SearchTarget(GUI* w, const GPoint& mouse) {
    // A hidden widget ends the search for its whole subtree, which also keeps a tooltip from
    // finding itself, since tips carry GS_HIDE.
    if (w->mStyle & GS_HIDE) return nullptr;
    // Children reaching outside their parent's rectangle are not found there, because the parent
    // is rejected first.
    if (!w->ClientToScreen(GRect(0, 0, w->mBounds.width, w->mBounds.height)).Contains(mouse)) return nullptr;
    // Front first, and the children before the widget itself.
    for (uint32_t i = 0; i < w->mZList.GetCount(); ++i) {
        GUI* child = static_cast<GUI*>(w->mZList.GetAt(i));
        if (!child) continue;
        if (GUI* found = SearchTarget(child, mouse)) return found;
    }
    // A modal widget is returned even without a tip text, so the search does not go on to widgets
    // behind it. OnIdle then sees the empty text and goes idle.
    if (w->mStyle & GS_MODAL) return w;
    if ((!w->mToolTip.IsEmpty() || (w->mStyle & GS_POPUP)) && w->IsMouseOver()) return w;
    return nullptr;
}

}  // namespace

uint32_t GUI_GetCurrentToolTipId() { return gCurrentToolTip; }

GUI* GUI_GetToolTipTarget() {
    if (GUI* capture = GUI_GetCaptureWidget()) return capture;
    GUI* modal = GUI_GetModalWidget();
    return modal ? SearchTarget(modal, GUI_GetMousePos()) : nullptr;
}

GToolTip::GToolTip(GUI* parent) : GWidget(parent) {
    mStyle |= GS_DISABLE | GS_HIDE | GS_TAB | GS_ABSOLUTE;
    mLayout |= LAYOUT_SHRINKTOFIT | LAYOUT_LIMITTOPARENT;
}

GToolTip::~GToolTip() {
    // Only this tip's own claim is withdrawn; a claim made since by another tooltip stays.
    if (gCurrentToolTip == mId) gCurrentToolTip = 0;
}

int GToolTip::ReadProperties(GPropertyStore* store) {
    if (store) {
        store->ReadFloat("GToolTip.mDelayTime", mDelayTime, 0.0f);
        store->ReadFloat("GToolTip.mShowTime", mShowTime, 0.0f);
    }
    return GWidget::ReadProperties(store);
}

int GToolTip::WriteProperties(GPropertyStore* store) {
    if (store) {
        store->WriteFloat("GToolTip.mDelayTime", mDelayTime, 2, 0.0f);
        store->WriteFloat("GToolTip.mShowTime", mShowTime, 2, 0.0f);
    }
    return GWidget::WriteProperties(store);
}

GResult GToolTip::HandleEvent(int event, GParam a, GParam b) {
    switch (event) {
        case TTEVENT_UPDATE:
            // The event names a target in its first parameter; updates for a widget this tip is
            // not serving are ignored.
            if (gCurrentToolTip == mId && uint32_t(a) == mTargetId) Reposition();
            break;
        case TTEVENT_POP: mState = TTS_POPPED; break;
        case TTEVENT_RESET: mState = TTS_IDLE; break;
        default: break;
    }
    return GWidget::HandleEvent(event, a, b);
}

GResult GToolTip::OnBegin() {
    // The parent and its descendants without a tooltip of their own use this one.
    if (mParent) mParent->SetUserPointer(AsUserPointer(mId));
    Show(0);
    mWidgetStyle &= ~WS_STDTOOLTIP;
    GUI* text = FindChild("<TEXT>");
    GDisplayDriver* driver = GUI_GetDisplayDriver();
    if (!text && driver) {
        // The palette is switched only to read one colour and then put back, so the caller's
        // selection survives.
        const GHandle previous = driver->SelectPalette(GetPalette());
        // Inverts the background so the text contrasts with it, and forces the top byte to full:
        // 0xFF202020 becomes 0xFFDFDFDF.
        const uint32_t color = ~driver->GetColor(CLRS_BACKGROUND).mColor | 0xFF000000u;
        driver->SelectPalette(previous);
        // By class name: the text class in use is whichever "GText" is registered.
        text = GUI_CreateClass("GText", this);
        // The registered class may not derive from GText, so the GText fields are touched only
        // after this check.
        if (text && text->IsKindOf(GText::StaticClassName())) {
            GText* look = static_cast<GText*>(text);
            look->mMargin = 5;
            look->mTextStyle = TS_OUTLINE | TS_BACKGROUND;
        }
        if (text) {
            // Tagged, so that beginning again finds it instead of making another.
            text->mName = "<TEXT>";
            text->mColor = color;
            text->mLayout = LAYOUT_SHRINKTOFIT;
            text->Begin();
        }
    }
    mTextId = text ? text->mId : 0;
    if (text) text->SendEvent(GEVENT_SETTEXT, 0, 0);
    return GWidget::OnBegin();
}

// Overridden as empty so that the inherited handling does not run.
void GToolTip::OnChildLostFocus(GUI*) {}

void GToolTip::OnIdle(uint32_t elapsedTicks) {
    GUI* w = GUI_GetToolTipTarget();
    // Serves only widgets whose user pointer holds this tip's id. Losing the target goes back to
    // idle but leaves the global claim; GUI_DrawCurrentToolTip checks the state as well, so
    // nothing is drawn.
    if (!w || w->GetUserPointer() != AsUserPointer(mId) || w->mToolTip.IsEmpty()) {
        mState = TTS_IDLE;
        return;
    }
    // The claim must come before Reposition, which returns at once for any tip that is not
    // current.
    gCurrentToolTip = mId;
    // A new target restarts the cycle, which is also how a popped or timed-out tip becomes usable
    // again.
    if (w->mId != mTargetId) mState = TTS_IDLE;
    switch (mState) {
        case TTS_IDLE:
            mTargetId = w->mId;
            mState = TTS_WAITING;
            mShownTime = 0;
            return;
        case TTS_WAITING: {
            mShownTime = 0;
            const int32_t ticks = GUI_SecondsToTicks(mDelayTime);
            const uint32_t delay = ticks > 0 ? uint32_t(ticks) : 0;
            // Mouse and other input must both have rested for the delay; a negative delay counts
            // as zero.
            if (GUI_GetMouseIdleTime() < delay || GUI_GetInputIdleTime() < delay) return;
            mState = TTS_SHOWN;
            Reposition();
        }
            // Falls through so that the call which shows the tip already counts its time and
            // checks the buttons.
            [[fallthrough]];
        case TTS_SHOWN:
            {
                // The sum is made in 64 bits and capped, so a tip shown for very long cannot wrap
                // to a negative time.
                const int64_t shown = int64_t(mShownTime) + elapsedTicks;
                mShownTime = shown > INT32_MAX ? INT32_MAX : int32_t(shown);
            }
            if (GUI_GetModifierState() & GINPUT_BUTTONS)
                mState = TTS_POPPED;
            else if (mShowTime != 0.0f && mShownTime > GUI_SecondsToTicks(mShowTime))
                mState = TTS_TIMEDOUT;
            return;
        default: return;  // popped or timed out: until the mouse moves on
    }
}

void GToolTip::Reposition() {
    GDisplayDriver* driver = GUI_GetDisplayDriver();
    if (!driver || gCurrentToolTip != mId) return;
    const GPoint mouse = GUI_GetMousePos();
    const GSize cursor = driver->GetCursorSize(int(driver->GetCursor()));
    // With the mouse at (100, 200) and a cursor 32 high, the tip is placed at (100, 232). If the
    // target is gone or its text is empty, the old text stays.
    mBounds.x = mouse.x;
    mBounds.y = mouse.y + cursor.cy;
    const GUI* target = GUI_GetWidget(mTargetId);
    GUI* text = GetTextChild();
    if (target && text && !target->mToolTip.IsEmpty()) text->SetText(target->mToolTip);
}

void GUI_DrawCurrentToolTip(GDisplayDriver* driver) {
    GUI* widget = GUI_GetWidget(gCurrentToolTip);
    // The claim is only an id, so the widget is looked up anew and its class checked before the
    // cast.
    if (!driver || !widget || !widget->IsKindOfClass(&GToolTip::StaticClassName)) return;
    auto* tip = static_cast<GToolTip*>(widget);
    if (!tip->mTargetId || tip->mState != TTS_SHOWN) return;
    // Shown only for its own drawing: in the tree it stays hidden.
    tip->mStyle &= ~GS_HIDE;
    tip->DrawTree(driver, GUIDRAW_LAYOUT);
    tip->mStyle |= GS_HIDE;
}

GUI* GUI_CreateGToolTip(void* parentArgument) {
    return new (0, "GToolTip") GToolTip(static_cast<GUI*>(parentArgument));
}

