// The credits roll (see Credits.h).
#include "Source/FrontEnd/Widgets/Credits.h"

#include <algorithm>
#include <cstring>

#include "gui/GClassRegistry.h"
#include "gui/GDisplayDriver.h"
#include "gui/GInputDevice.h"
#include "gui/GPropertyStore.h"
#include "gui/GStrProvider.h"
#include "gui/GTimer.h"
#include "gui/GToolkit.h"
#include "gui/GTypes.h"

// The timer runs from construction to destruction, independent of OnBegin; OnTimer compares
// against its id.
QRZCredits::QRZCredits(GUI* parent) : GWidget(parent) { mTimerId = GUI_SetTimer(mId, kTickSeconds); }

QRZCredits::~QRZCredits() {
    if (mTimerId) GUI_KillTimer(mTimerId);
}

int QRZCredits::ReadProperties(GPropertyStore* store) {
    if (store) {
        store->ReadFloat("QRZCredits.mInitialDelay", mInitialDelay, 0.0f);
        store->ReadLong("QRZCredits.mDelta", mDelta, 0);
        store->ReadLong("QRZCredits.mFFwd", mFFwd, 0);
        store->ReadLong("QRZCredits.mRev", mRev, 0);
        store->ReadColor("QRZCredits.mTitleColor", mTitleColor, GColor(0));
        store->ReadFont("QRZCredits.mTitleFont", mTitleFont);
        char key[80] = {};
        // A key name takes precedence; the numeric entry is read only when the key is absent or
        // empty. In both cases a negative id becomes 0.
        if (store->ReadChars("QRZCredits.mLastCreditID", key, sizeof(key), "") && key[0]) {
            const int32_t id = int32_t(GUI_FindTextId(key));
            mLastCreditID = id < 0 ? 0 : id;
        } else {
            // What WriteProperties leaves: the numeric id, so a written
            // layout keeps the end of its credits.
            int32_t id = mLastCreditID;
            store->ReadLong("QRZCredits.mLastCredit", id, mLastCreditID);
            mLastCreditID = id < 0 ? 0 : id;
        }
    }
    return GWidget::ReadProperties(store);
}

int QRZCredits::WriteProperties(GPropertyStore* store) {
    if (store) {
        store->WriteFloat("QRZCredits.mInitialDelay", mInitialDelay, 2, 0.0f);
        store->WriteLong("QRZCredits.mDelta", mDelta, 0);
        store->WriteLong("QRZCredits.mFFwd", mFFwd, 0);
        store->WriteLong("QRZCredits.mRev", mRev, 0);
        store->WriteInt("QRZCredits.mLastCredit", mLastCreditID, 0);
        store->WriteColor("QRZCredits.mTitleColor", mTitleColor, GColor(0));
        store->WriteFont("QRZCredits.mTitleFont", mTitleFont);
    }
    return GWidget::WriteProperties(store);
}

GResult QRZCredits::OnBegin() {
    const GResult result = GWidget::OnBegin();
    // The last id is exclusive: with a first id of 100 and a last id of 110 there are 10 lines, 0
    // to 9, and text 110 is not shown.
    mLineCount = mLastCreditID - int32_t(kFirstCreditId);
    mNormalFont = GetFont();
    if (GDisplayDriver* driver = GUI_GetDisplayDriver()) {
        // The font is selected only to measure it, and the former one is put back.
        const GHandle old = driver->SelectFont(mNormalFont);
        mLineHeight = driver->GetFontHeight();
        driver->SelectFont(old);
    }
    // A row is the font height plus a third, in whole pixels: 18 gives 24, 20 gives 26. It stays 0
    // for a zero line height, and the divisions by it are guarded for that case.
    mRowHeight = mLineHeight + mLineHeight / 3;
    mPause = mInitialDelay;
    return result;
}

void QRZCredits::OnTimer(uint32_t timerId) {
    if (timerId == mTimerId && mTimerId != 0) {
        // The exact comparison works because the countdown below is held at 0 and cannot step past
        // it.
        if (mPause == 0.0f) {
            mScroll += mSpeed;
            // Only a backward roll stops at 0. A forward roll may have a negative scroll, which
            // OnIdle sets for the restart, and must be left to climb from there.
            if (mSpeed < 0 && mScroll < 0) mScroll = 0;
        } else {
            mPause = std::max(mPause - mTickLength, 0.0f);
        }
    }
    GWidget::OnTimer(timerId);
}

void QRZCredits::OnIdle(uint32_t elapsedTicks) {
    const int r = mRowHeight;
    const int first = r ? mScroll / r : 0;
    if (first > mLineCount) mScroll = r ? -(r * (mBounds.height / r + 1)) : 0;
    GWidget::OnIdle(elapsedTicks);
}

// Returns 0 for lines outside the credits, including the negative ones of the lead-in; Draw leaves
// those rows blank.
uint32_t QRZCredits::GetCreditId(int line) const {
    const int64_t id = int64_t(kFirstCreditId) + line;
    return line >= 0 && id < mLastCreditID ? uint32_t(id) : 0;
}

int QRZCredits::GetFirstVisibleLine() const { return mRowHeight ? mScroll / mRowHeight : 0; }

int QRZCredits::GetLastVisibleLine() const {
    // The extra row covers the line partly visible at the bottom while the top one is partly
    // scrolled out.
    return mRowHeight ? GetFirstVisibleLine() + mBounds.height / mRowHeight + 1 : 0;
}

bool QRZCredits::IsTitleLine(uint32_t textId) {
    const char* key = GUI_GetTextKey(textId);
    return key && std::strstr(key, "kTxttit") != nullptr;
}

void QRZCredits::Draw(GDisplayDriver* driver) {
    const int r = mRowHeight;
    if (!driver || r == 0) return;
    driver->SelectFont(mNormalFont);
    driver->SelectPalette(GetPalette());
    const GRect rect = driver->GetWidgetRect();
    GRect clip = rect;
    // The clip spans the whole view's width, so a line wider than the widget is not cut at its
    // sides; top and bottom still follow the widget.
    clip.x = 0;
    clip.width = GUI_ViewSpaceRect().width;
    if (!driver->PushClipRect(clip)) return;
    int y = rect.y - mScroll % r;
    const int last = GetLastVisibleLine();
    for (int i = mScroll / r; i <= last; ++i, y += r) {
        const uint32_t id = GetCreditId(i);
        // Skipped rows still move y on, since the loop header advances it.
        if (id == 0) continue;
        const GUIStr text(id);
        const bool title = IsTitleLine(id);
        const GColor colour = title ? mTitleColor : GColor(mColor);
        // A layout without a title font keeps the normal one for titles.
        driver->SelectFont(title && mTitleFont.GetHandle() ? mTitleFont.GetHandle() : mNormalFont);
        GRect extent;
        driver->MeasureText(text, &extent);
        if (extent.width <= 0) continue;
        driver->DrawText(text, rect.x + rect.width / 2 - extent.width / 2, y, &colour, nullptr);
    }
    driver->PopClipRect();
}

// Holding the button renews the pause on each call, so the roll stands still under the mouse;
// OnMouseUp sets it to 0 and the roll goes on at once.
int QRZCredits::OnMouseIdle(uint32_t ticks, uint32_t flags) {
    if (flags & GINPUT_BUTTON0) {
        mPause = 1.0f;
        SetCapture();
    }
    return GWidget::OnMouseIdle(ticks, flags);
}

int QRZCredits::OnMouseMove(const GPoint& delta, uint32_t flags) {
    if (HasCapture()) {
        // Dragging has a lower limit only. During the lead-in the scroll is negative, so a small
        // drag jumps to 0; a drag past the end is caught by the restart in OnIdle.
        mScroll = std::max(mScroll + delta.y, 0);
        mPause = 1.0f;
    }
    return GWidget::OnMouseMove(delta, flags);
}

int QRZCredits::OnMouseUp(uint32_t button, uint32_t flags) {
    if (HasCapture()) {
        ReleaseCapture();
        mPause = 0.0f;
    }
    return GWidget::OnMouseUp(button, flags);
}

// Zero goes back one row and stops at the start; any other value goes forward one row.
int QRZCredits::OnVScroll(GParam a, GParam) {
    if (a == 0)
        mScroll = std::max(mScroll - mRowHeight, 0);
    else
        mScroll += mRowHeight;
    return 1;
}

// The argument must really be a GUI pointer, as the cast from void does not check it.
GUI* QRZ_CreateCredits(void* p) { return new (0, "QRZCredits") QRZCredits(static_cast<GUI*>(p)); }

