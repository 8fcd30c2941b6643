// GSliderBar: range and step, the tab placed along the track, presses of the
// two buttons and the mouse on the track.
#include "gui/widgets/GSliderBar.h"

#include <cstring>

#include "gui/GClassRegistry.h"
#include "gui/GDisplayDriver.h"
#include "gui/GInputDevice.h"
#include "gui/GPropertyStore.h"
#include "gui/GToolkit.h"
#include "gui/widgets/GGreyParts.h"
#include "gui/widgets/GImage.h"

// Holds an integer within a range and shows it as a tab on a track. LayoutChildren derives mTrack
// from the two buttons and places the tab from mPos; the mouse handlers go the other way through
// PosAt, using the same mTrack, so a layout must have run before the mouse can pick a value.
// Button presses and mouse input post SLEVENT_SLIDERCHANGED, which HandleEvent passes to
// OnSliderChanged, while SetPos and SetRange change the value without an event.
const GFlagEntry gSliderStyleFlags[] = {
    {"SBS_GREYBAR", 0, SBS_GREYBAR},
    {nullptr, 0, 0},
};

GSliderBar::GSliderBar(GUI* parent) : GWidget(parent) {}

GSliderBar::~GSliderBar() = default;

int GSliderBar::ReadProperties(GPropertyStore* store) {
    if (store) {
        store->ReadInt("GSliderBar.mMin", mMin, 0);
        store->ReadInt("GSliderBar.mMax", mMax, 0);
        store->ReadInt("GSliderBar.mStep", mStep, 0);
        store->ReadFlags("GSliderBar.mSliderStyle", mSliderStyle, gSliderStyleFlags, 0);
    }
    return GWidget::ReadProperties(store);
}

int GSliderBar::WriteProperties(GPropertyStore* store) {
    if (store) {
        store->WriteInt("GSliderBar.mMin", mMin, 0);
        store->WriteInt("GSliderBar.mMax", mMax, 0);
        store->WriteInt("GSliderBar.mStep", mStep, 0);
        store->WriteFlags("GSliderBar.mSliderStyle", mSliderStyle, gSliderStyleFlags, 0);
    }
    return GWidget::WriteProperties(store);
}

// ---------------------------------------------------------------- range

void GSliderBar::SetPosClamped(int64_t position) {
    const int64_t low = mMin < mMax ? mMin : mMax;
    mPos = int(position < low ? low : (position > mMax ? mMax : position));
}

void GSliderBar::SetPos(int position) { SetPosClamped(position); }

void GSliderBar::SetRange(int minimum, int maximum) {
    mMin = minimum;
    mMax = maximum < minimum ? minimum : maximum;
    SetPosClamped(mPos);
}

// Callers must check that the track has width, since it is the divisor. With range 0 to 10 and a
// track at 16, 200 wide, x 116 gives 100 * 10 / 200 = 5, and x 215 still gives 9. A drag past
// either end is clamped to the range.
int GSliderBar::PosAt(int x) const {
    // Integer division truncating toward zero, as the tab is placed.
    const int64_t pos = int64_t(mMin) + (int64_t(x) - mTrack.x) * (int64_t(mMax) - mMin) / mTrack.width;
    const int64_t low = mMin < mMax ? mMin : mMax;
    return int(pos < low ? low : (pos > mMax ? mMax : pos));
}

// ---------------------------------------------------------------- parts and layout

void GSliderBar::MakeGreyParts() {
    const int a = GUI_ScaleByViewWidth(16);
    const GRect r(0, 0, mBounds.width, mBounds.height);
    constexpr uint32_t kPartStyle = GS_OVERLAP | GS_NOSCROLL | GS_NOTIFY | GS_NOFOCUS;
    // The groove is never bound; its tag finds it again. A slider that ends
    // and begins again keeps the parts it made.
    const GGreyPart parts[] = {
        {"<GROOVE>", false, IBS_ETCHED, GRect(0, 0, a, a), GS_DISABLE, LAYOUT_SIZETOPARENT, 0xFF9F9F9Fu, 4},
        {"<TAB>", false, IBS_BUTTON, GRect(0, 0, a / 2, r.height), kPartStyle, LAYOUT_SIZETOH, 0xFFAFAFAFu, 3},
        {"<MINUS>", true, 0, GRect(0, 0, a, r.height), kPartStyle, LAYOUT_SIZETOH | LAYOUT_LEFT, 0xFF9F9F9Fu, 2},
        {"<PLUS>", true, 0, GRect(r.width - a, 0, a, r.height), kPartStyle, LAYOUT_SIZETOH | LAYOUT_RIGHT,
         0xFF9F9F9Fu, 1},
    };
    GUI_BeginGreyParts(this, parts, int(sizeof parts / sizeof parts[0]));
}

GResult GSliderBar::OnBegin() {
    // The grey parts have to exist before the lookups below, which find parts by tag whether they
    // were built here or came with the slider.
    if (mSliderStyle & SBS_GREYBAR) MakeGreyParts();
    mMinusId = FindChildId("<MINUS>");
    mPlusId = FindChildId("<PLUS>");
    mFillId = FindChildId("<FILL>");
    mTabId = FindChildId("<TAB>");
    mTitleId = FindChildId("<TITLE>");
    return GWidget::OnBegin();
}

void GSliderBar::LayoutChildren(GDisplayDriver* driver) {
    if (GUI* title = FindChildById(mTitleId)) {
        title->SetText(GetText());
        if (driver) {
            // The colour comes from the title's own palette, and the driver's previous palette is
            // put back afterwards. Disabled wins over focused.
            const GHandle previous = driver->SelectPalette(title->GetPalette());
            const int slot = (mStyle & GS_DISABLE) ? CLRS_DISABLED : (HasFocus() ? CLRS_FOCUS : CLRS_NORMAL);
            title->mColor = driver->GetColor(slot);
            driver->SelectPalette(previous);
        }
    }
    const GUI* minus = FindChildById(mMinusId);
    const GUI* plus = FindChildById(mPlusId);
    mTrack.y = 0;
    mTrack.height = mBounds.height;
    // A missing button gives its room to the track, which then reaches the slider's own edge on
    // that side.
    mTrack.x = minus ? minus->mBounds.x + minus->mBounds.width : 0;
    mTrack.width = (plus ? plus->mBounds.x : mBounds.width) - mTrack.x;
    if (GUI* tab = FindChildById(mTabId)) {
        int64_t centre = mTrack.x;
        // The inverse of PosAt: position 5 of 0 to 10 on a track at 16, 200 wide, centres the tab
        // on 116. An empty range would divide by zero, so the tab stays at the track's start.
        if (mMin < mMax) centre += (int64_t(mPos) - mMin) * mTrack.width / (int64_t(mMax) - mMin);
        tab->mBounds.x = int(centre - tab->mBounds.width / 2);
    }
    GUI::LayoutChildren(driver);
}

// ---------------------------------------------------------------- input

GResult GSliderBar::HandleEvent(int event, GParam a, GParam b) {
    if (event == SLEVENT_SLIDERCHANGED) OnSliderChanged();
    return GWidget::HandleEvent(event, a, b);
}

void GSliderBar::OnSliderChanged() {}

// A press moves the value by mStep and posts the change even when the clamp leaves the value as it
// was. Presses of other children, the tab included, are ignored here.
void GSliderBar::OnChildEvent(GUI* child, int event, GParam a, GParam) {
    if (!child || event != BEVENT_PRESSED) return;
    if (child->mId == mMinusId)
        SetPosClamped(int64_t(mPos) - mStep);
    else if (child->mId == mPlusId)
        SetPosClamped(int64_t(mPos) + mStep);
    else
        return;
    PostEvent(SLEVENT_SLIDERCHANGED, a, 0);
    SetFocus();
}

int GSliderBar::OnMouseDown(uint32_t button, uint32_t flags) {
    if (button == 0) {
        const GPoint p = ScreenToClient(GUI_GetMousePos());
        // A drag can start on a first press inside the track, not on a repeat. Repeats that arrive
        // while the capture is held still update the value below.
        if ((flags & GINPUT_REPEATMASK) == 0 && mTrack.Contains(p)) SetCapture();
        if (HasCapture() && mTrack.width != 0) {
            mPos = PosAt(p.x);
            PostEvent(SLEVENT_SLIDERCHANGED, 0, 0);
            SetFocus();
            return 1;
        }
    }
    return GUI::OnMouseDown(button, flags);
}

int GSliderBar::OnMouseMove(const GPoint& delta, uint32_t flags) {
    // Having the capture is what marks a drag, so the pointer may leave the track and the value
    // still follows it.
    if (HasCapture() && (flags & GINPUT_BUTTON0) && mTrack.width != 0) {
        mPos = PosAt(ScreenToClient(GUI_GetMousePos()).x);
        PostEvent(SLEVENT_SLIDERCHANGED, 0, 0);
    }
    return GUI::OnMouseMove(delta, flags);
}

int GSliderBar::OnMouseUp(uint32_t button, uint32_t flags) {
    if (button == 0 && HasCapture()) {
        ReleaseCapture();
        return 1;
    }
    return GUI::OnMouseUp(button, flags);
}

void GSliderBar::OnFocusLost(GUI* newFocus) {
    // Losing the focus ends a drag in progress; otherwise later moves would go on changing the
    // value.
    ReleaseCapture();
    GUI::OnFocusLost(newFocus);
}

// ---------------------------------------------------------------- factory

GUI* GUI_CreateGSliderBar(void* parentArgument) {
    return new (0, "GSliderBar") GSliderBar(static_cast<GUI*>(parentArgument));
}

