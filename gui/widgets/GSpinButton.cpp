// GSpinButton: an integer stepped by its "<UP>" and "<DOWN>" children, one
// step per press, accelerating while one is held.
#include <cstring>

#include "gui/GPropertyStore.h"
#include "gui/GToolkit.h"
#include "gui/widgets/GButton.h"
#include "gui/GWidget.h"

// Steps an integer from two child buttons and speeds up while one is held. OnChildEvent turns a
// press into one Step and a state change into a signed mSpeed, which OnIdle integrates over time.
// mPosF carries the fractions that mPos cannot, so code that sets mPos directly must set mPosF too
// or the next idle pass jumps back. Changes by Step and OnIdle go through Report to the buddy, or
// to the spin button itself without one; SetPos and SetRange report nothing.
GSpinButton::GSpinButton(GUI* parent) : GWidget(parent) {
    mStyle &= ~GS_TAB;
    mStyle |= GS_NOTIFY | GS_NOFOCUS;
}

int GSpinButton::ReadProperties(GPropertyStore* store) {
    if (store) {
        store->ReadLong("GSpinButton.mMin", mMin, 0);
        store->ReadLong("GSpinButton.mMax", mMax, 0);
        store->ReadLong("GSpinButton.mAccel", mAccel, 0);
        store->NoteMissingKey("GSpinButton.mMax", "the spin button's range ends at 0");
        GUIStr buddy;
        store->ReadString("GSpinButton.mBuddy", buddy, GUI_EmptyStr());
        const char* name = buddy.GetNarrow();
        // The buddy is looked up by name now, so it must already be a sibling when the properties
        // are read. Its id is kept rather than a pointer, and Report looks it up afresh.
        if (GUI* sibling = name ? FindSibling(name) : nullptr) mBuddyId = sibling->mId;
        // Raised before the clamp, which needs ordered bounds: a minimum of 5 with no maximum key
        // gives the range 5 to 5 and position 5.
        if (mMax < mMin) mMax = mMin;
        mPos = GUI_ClampInt(mPos, mMin, mMax);
        mPosF = float(mPos);
    }
    return GWidget::ReadProperties(store);
}

int GSpinButton::WriteProperties(GPropertyStore* store) {
    if (store) {
        store->WriteLong("GSpinButton.mMin", mMin, 0);
        store->WriteLong("GSpinButton.mMax", mMax, 0);
        store->WriteLong("GSpinButton.mAccel", mAccel, 0);
        const GUI* buddy = FindSiblingById(mBuddyId);
        const char* name = buddy ? buddy->mName.GetNarrow() : nullptr;
        store->WriteString("GSpinButton.mBuddy", name ? name : "", "");
    }
    return GWidget::WriteProperties(store);
}

GResult GSpinButton::OnBegin() {
    const GResult result = GWidget::OnBegin();
    mUpId = FindChildId("<UP>");
    mDownId = FindChildId("<DOWN>");
    return result;
}

int GSpinButton::SetPos(int position) {
    mSpeed = 0.0f;
    mPos = GUI_ClampInt(position, mMin < mMax ? mMin : mMax, mMax);
    mPosF = float(mPos);
    return mPos;
}

void GSpinButton::SetRange(int low, int high) {
    mMin = low;
    mMax = high > low ? high : low;
    mPos = GUI_ClampInt(mPos, mMin < mMax ? mMin : mMax, mMax);
    mPosF = float(mPos);
}

void GSpinButton::Report(int oldPos) {
    if (mPos == oldPos) return;
    // Old and new positions travel as unsigned 32-bit values, so -1 arrives as 0xFFFFFFFF and the
    // receiver must read it back as signed.
    const GParam a = GParam(uint32_t(oldPos)), b = GParam(uint32_t(mPos));
    GUI* buddy = mBuddyId ? GUI_GetWidget(mBuddyId) : nullptr;
    if (buddy)
        buddy->SendEvent(SBEVENT_POSCHANGED, a, b);
    else
        SendEvent(SBEVENT_POSCHANGED, a, b);
}

void GSpinButton::Step(int delta) {
    const int old = mPos;
    mSpeed = 0.0f;
    mPos = GUI_ClampInt(int(int64_t(mPos) + delta), mMin < mMax ? mMin : mMax, mMax);
    // The glide of a held child goes on from here.
    mPosF = float(mPos);
    Report(old);
}

void GSpinButton::OnChildEvent(GUI* child, int event, GParam a, GParam b) {
    const uint32_t id = child ? child->mId : 0;
    // The test for 0 keeps a child without an id from matching an "<UP>" or "<DOWN>" that was not
    // found.
    if (id == 0 || (id != mUpId && id != mDownId)) return GWidget::OnChildEvent(child, event, a, b);
    const bool up = id == mUpId;
    if (event == BEVENT_PRESSED)
        Step(up ? 1 : -1);
    else if (event == BEVENT_STATECHANGED) {
        const float speed = up ? float(mAccel) : -float(mAccel);
        // A child that lets go stops only its own glide: the other child's
        // state changes (losing the focus to the one held) leave it running.
        if (a & BSTATE_PRESSED)
            mSpeed = speed;
        else if ((mSpeed > 0.0f) == up && mSpeed != 0.0f)
            mSpeed = 0.0f;
    }
}

int GSpinButton::IsChildPressed(uint32_t childId) {
    GUI* child = childId ? FindChildById(childId) : nullptr;
    return child && (child->SendEvent(BEVENT_GETSTATE, 0, 0) & BSTATE_PRESSED) ? 1 : 0;
}

void GSpinButton::OnIdle(uint32_t elapsedTicks) {
    // Asks the children for their state on each pass, so the glide ends even if no release event
    // came.
    if (!IsChildPressed(mUpId) && !IsChildPressed(mDownId)) {
        mSpeed = 0.0f;
        return;
    }
    if (mSpeed == 0.0f) return;
    const float dt = GUI_TicksToSeconds(int32_t(elapsedTicks));
    const int old = mPos;
    // With mAccel 4 and passes of half a second, the first moves 4 * 0.5 = 2 and raises the speed
    // to 6, the next moves 3.
    mPosF = GUI_ClampFloat(mPosF + dt * mSpeed, float(mMin < mMax ? mMin : mMax), float(mMax));
    mPos = GUI_RoundToInt(mPosF);
    // The receiver of the report may destroy this widget. The id is saved beforehand and looked up
    // again, and no member may be touched if it no longer leads here.
    const uint32_t id = mId;
    Report(old);
    if (GUI_GetWidget(id) != this) return;
    const float gain = dt * float(mAccel);
    mSpeed = mSpeed > 0.0f ? mSpeed + gain : mSpeed - gain;
}
