// The front end's small widgets (see QRZWidgets.h).
#include "Source/FrontEnd/Widgets/QRZWidgets.h"

#include <cstring>
#include <initializer_list>

#include "Source/Core/Game/GameRules.h"
#include "gui/GClassRegistry.h"
#include "gui/GColor.h"
#include "gui/GDisplayDriver.h"
#include "gui/GInputDevice.h"
#include "gui/GPropertyStore.h"
#include "gui/GToolkit.h"

namespace {


// Draws and drives the small front-end widgets: rollover and spin buttons, the options page host
// and the letter carousel for typing. Several keep a little state that input sets and OnIdle
// updates, such as the rollover mark, the highlight countdown and the scroll offset; GetState or
// Draw then reads it. The options view polls a game setting and swaps its page when the value
// changes. The typewriter finds its carousel and arrows by id in OnBegin, turns the carousel on
// key events and inserts the selected letter into its own text.
bool ParentHasMouseFocus(const GUI* w) { return w->GetParent() && w->GetParent()->TestStyle(GS_MOUSEFOCUS, 0); }

// Intersects the clip rectangle with the widget's screen rectangle under
// TS_CLIP; true when one was pushed (and must be popped).
bool PushTextClip(GDisplayDriver* driver, uint32_t textStyle) {
    if (!(textStyle & TS_CLIP)) return false;
    return driver->PushClipRect(GRect::Intersection(driver->GetClipRect(), driver->GetWidgetRect())) != 0;
}

}  // namespace

// ---------------------------------------------------------------- RolloverButton

int RolloverButton::OnMouseMove(const GPoint& delta, uint32_t flags) {
    // When the parent has GS_MOUSEFOCUS, the focus goes to the parent, not to the button, and the
    // move is used up.
    if (IsMouseOver()) {
        mRolledOver = 1;
        if (ParentHasMouseFocus(this)) {
            GetParent()->SetFocus();
            return 1;
        }
    }
    return GUI::OnMouseMove(delta, flags);
}

void RolloverButton::OnIdle(uint32_t elapsedTicks) {
    // The mark is taken back here by polling, as soon as the mouse is elsewhere or another widget
    // is the mouse target.
    if (!(IsMouseOver() && GetMouseTarget() == mId)) mRolledOver = 0;
    GButton::OnIdle(elapsedTicks);
}

int RolloverButton::Click() {
    // The click may destroy the button, so the id is copied while it can still be read.
    const uint32_t id = mId;
    const int result = GButton::Click();
    if (GUI_GetWidget(id) != this) return result;
    // Keeps the button marked after a click until OnIdle finds the mouse elsewhere.
    mRolledOver = 1;
    if (ParentHasMouseFocus(this)) GetParent()->SetFocus();
    return result;
}

uint32_t RolloverButton::GetState() {
    const uint32_t state = GButton::GetState();
    // A nonzero state from the base class wins; the rollover look only replaces the normal state.
    if (state != 0 || !mRolledOver) return state;
    const GUI* parent = GetParent();
    // Under a parent with GS_MOUSEFOCUS the button looks focused only while that parent holds the
    // focus.
    if (!parent || !parent->TestStyle(GS_MOUSEFOCUS, 0) || parent->HasFocus()) return BSTATE_FOCUSED;
    return state;
}

// ---------------------------------------------------------------- QRZOptionsView

const QRZOptionsView::Page QRZOptionsView::kPages[kPageCount] = {
    {"Controls", "ControllerScreen", 1065}, {"Audio", "AudioScreen", 1067},   {"Graphics", "GraphicsScreen", 1552},
    {"HUD", "GWidget", 1073},               {"GameOpts", "GWidget", 1072},    {"Credits", "GWidget", 1069},
    {"DeadZone", "GWidget", 753},           {"ForceFeedback", "GWidget", 754},
};

GResult QRZOptionsView::OnBegin() {
    const GResult result = GWidget::OnBegin();
    ShowView();
    return result;
}

void QRZOptionsView::OnIdle(uint32_t elapsedTicks) {
    // Whoever changes the setting needn't notify the view; the page follows on the next idle.
    if (GetGameSetting(kSettingOptionsView) != mShownView) ShowView();
    GWidget::OnIdle(elapsedTicks);
}

GUI* QRZOptionsView::GetPage() const { return mPageId ? FindChildById(mPageId) : nullptr; }

// Swaps the page for the one the setting names, then brings the options screen around it into
// line. It runs at the start and on each change of the setting.
void QRZOptionsView::ShowView() {
    const GUI* focus = GUI_GetFocusWidget();
    // Noted before the old page is destroyed, since a focused widget inside it can't be asked
    // about afterwards.
    const bool focusInside = focus && ContainsId(focus->mId);
    // Recorded even when no page comes of it, so OnIdle doesn't rebuild on every call for an
    // unknown value.
    mShownView = GetGameSetting(kSettingOptionsView);
    if (GUI* old = GetPage()) GUI_DestroyWidget(old);
    mPageId = 0;
    mHelpTextId = 0;
    // A value the table has no row for shows no page.
    const bool known = mShownView >= 0 && mShownView < kPageCount;
    GUI* page = nullptr;
    if (known) {
        const Page& row = kPages[mShownView];
        page = GUI_CreateWidget(GUIStr("System\\GInterface.gui"), GUIStr(row.instance), GUIStr(row.className), this);
        // If creation fails the id stays 0 and GetPage returns null, though the help text of the
        // row still applies.
        mPageId = page ? page->mId : 0;
        mHelpTextId = row.helpTextId;
    }
    GUI* parent = GetParent();
    if (parent && parent->IsKindOf("OptionsScreen")) {
        // The dead-zone page is worked with the pad alone: the view is no tab stop there.
        GUI* view = parent->FindChild("<VIEW>");
        // The screen's <VIEW> must itself be a view of this class before its tab stop is changed.
        if (view && view->IsKindOf(StaticClassName())) {
            if (mShownView == kDeadZonePage)
                view->mStyle &= ~GS_TAB;
            else
                view->mStyle |= GS_TAB;
        }
        // False without a page, so the two children below are then disabled and hidden as well.
        const bool profile = page && page->IsKindOf("DriverProfileScreen");
        for (const char* name : {"<btna>", "<ta>"}) {
            if (GUI* child = parent->FindChild(name)) {
                child->Enable(profile);
                child->Show(profile);
            }
        }
        if (page)
            if (GUI* save = page->FindChild("03asav")) save->Enable(0);
    }
    // Focus moves only if it was inside the old page; a focus elsewhere on the screen isn't taken
    // away.
    if (focusInside) GetRoot()->FocusFirstTabStop();
}

// ---------------------------------------------------------------- QRZSingleChallengeView

GResult QRZSingleChallengeView::HandleEvent(int event, GParam a, GParam b) { return GWidget::HandleEvent(event, a, b); }

GResult QRZSingleChallengeView::OnBegin() { return GWidget::OnBegin(); }

// Does nothing, so the base class's idle work is skipped for this view.
void QRZSingleChallengeView::OnIdle(uint32_t) {}

// Clears the begun bit itself and doesn't call the base class.
void QRZSingleChallengeView::OnEnd() { mState &= ~GUISTATE_BEGUN; }

// ---------------------------------------------------------------- QRZSpinButton

int QRZSpinButton::ReadProperties(GPropertyStore* store) {
    // Only the highlight's length is a layout property; the countdown in mHiLiteLeft is not
    // stored.
    if (store) store->ReadLong("QRZSpinButton.m_HiLiteTime", m_HiLiteTime, 0);
    return GButton::ReadProperties(store);
}

int QRZSpinButton::WriteProperties(GPropertyStore* store) {
    if (store) store->WriteLong("QRZSpinButton.m_HiLiteTime", m_HiLiteTime, 0);
    return GButton::WriteProperties(store);
}

void QRZSpinButton::OnIdle(uint32_t elapsedTicks) {
    if (mHiLiteLeft > 0) {
        const uint32_t left = uint32_t(mHiLiteLeft);
        // Compared before subtracting, so the unsigned difference can't wrap: 12 left and 20
        // elapsed gives 0.
        mHiLiteLeft = elapsedTicks >= left ? 0 : int32_t(left - elapsedTicks);
    }
    GButton::OnIdle(elapsedTicks);
}

// The highlight outranks the rest. After it the arrow looks normal while it has a parent and some
// widget holds the focus, and disabled otherwise. The base state isn't consulted, so it has no say
// in the look.
uint32_t QRZSpinButton::GetState() {
    if (mHiLiteLeft > 0) return BSTATE_FOCUSED;
    return GetParent() && GUI_GetFocusWidget() ? 0u : uint32_t(BSTATE_DISABLED);
}

// ---------------------------------------------------------------- QRZTypeWriterText

int QRZTypeWriterText::ReadProperties(GPropertyStore* store) {
    if (store) store->ReadLong("QRZTypeWriterText.m_Spacing", m_Spacing, 0);
    return GText::ReadProperties(store);
}

int QRZTypeWriterText::WriteProperties(GPropertyStore* store) {
    if (store) store->WriteLong("QRZTypeWriterText.m_Spacing", m_Spacing, 0);
    return GText::WriteProperties(store);
}

// The selection jumps at once, while mScrollOffset makes the letters slide after it. With empty
// text only the offset changes.
void QRZTypeWriterText::MoveSelection(int delta) {
    const int length = GetText().GetLength();
    if (length > 0) {
        // With 5 letters, 4 plus 1 wraps to 0. From 1 a step of -7 gives -6, then -1, and the last
        // line turns that into 4.
        mSelected += delta;
        if (mSelected >= length)
            mSelected -= length;
        else if (mSelected < 0)
            mSelected += length;
        // A step larger than the carousel still lands on a letter.
        if (mSelected < 0 || mSelected >= length) mSelected = ((mSelected % length) + length) % length;
    }
    // Cancels the jump at first: with spacing 20 and a step of 1 each slot moves by -20 and the
    // offset adds 20, so most letters start where they were.
    mScrollOffset += delta * m_Spacing;
}

void QRZTypeWriterText::OnIdle(uint32_t elapsedTicks) {
    // Halved per call, whatever time has passed. Integer division ends it: 20, 10, 5, 2, 1, 0.
    if (mScrollOffset != 0) mScrollOffset /= 2;
    GText::OnIdle(elapsedTicks);
}

void QRZTypeWriterText::GetSelectedChar(GUIStr& out) const {
    // Emptied first, so an empty result tells TypeSelected that no letter is selected.
    out.Empty();
    if (mSelected >= 0 && mSelected < GetText().GetLength()) GetText().Mid(mSelected, 1, out);
}

// Gives the signed distance from the selected letter, the shorter way round. With 10 letters and 0
// selected, index 9 gives 9 and then -1, just left of the centre.
int QRZTypeWriterText::SlotOf(int index) const {
    const int n = GetText().GetLength();
    int d = index - mSelected;
    if (d > n / 2) d -= n;
    if (d < -(n / 2)) d += n;
    return d;
}

void QRZTypeWriterText::Draw(GDisplayDriver* driver) {
    if (!driver) return;
    const bool pushed = PushTextClip(driver, mTextStyle);
    const GRect screen = driver->GetWidgetRect();
    driver->SelectFont(GetFont());
    driver->SelectPalette(GetPalette());
    const int centre = screen.x + screen.width / 2;
    const GColor color(mColor);
    const GUIStr& text = GetText();
    for (int i = 0; i < text.GetLength(); ++i) {
        GUIStr letter;
        text.Mid(i, 1, letter);
        GRect size;
        // A letter that can't be measured counts as having no width, so it starts at its slot's
        // centre.
        if (!driver->MeasureText(letter, &size)) size = GRect();
        // Centres the letter on its slot. With centre 320, spacing 20, slot -1, offset 10 and
        // width 8, x is 306.
        const int x = m_Spacing * SlotOf(i) + centre + mScrollOffset - size.width / 2;
        driver->DrawText(letter, x, screen.y, &color, nullptr);
    }
    if (pushed) driver->PopClipRect();
}

// ---------------------------------------------------------------- QRZTypeWriter

QRZTypeWriterText* QRZTypeWriter::GetCarousel() const {
    GUI* child = mCarouselId ? FindChildById(mCarouselId) : nullptr;
    return child && child->IsKindOf(QRZTypeWriterText::StaticClassName()) ? static_cast<QRZTypeWriterText*>(child) : nullptr;
}

GResult QRZTypeWriter::OnBegin() {
    const GResult result = GWidget::OnBegin();
    GUI* carousel = FindChild("<t0>");
    // A <t0> of another class counts as missing; GetCarousel then returns null and typing does
    // nothing.
    mCarouselId = carousel && carousel->IsKindOf(QRZTypeWriterText::StaticClassName()) ? carousel->mId : 0;
    // The typed text starts empty at each begin.
    SetText(GUIStr());
    mLeftId = FindChildId("<bL>");
    mRightId = FindChildId("<bR>");
    return result;
}

// A negative delta lights the left arrow, any other the right one, even when there is no carousel
// to move.
void QRZTypeWriter::Turn(int delta) {
    if (QRZTypeWriterText* carousel = GetCarousel()) carousel->MoveSelection(delta);
    GUI* arrow = GUI_GetWidget(delta < 0 ? mLeftId : mRightId);
    if (arrow && arrow->IsKindOf(QRZSpinButton::StaticClassName())) static_cast<QRZSpinButton*>(arrow)->StartHighlight();
}

void QRZTypeWriter::TypeSelected() {
    QRZTypeWriterText* carousel = GetCarousel();
    if (!carousel) return;
    GUIStr letter;
    carousel->GetSelectedChar(letter);
    if (letter.GetLength() == 0) return;
    InsertChar(letter.GetAt(0), 0);
}

GResult QRZTypeWriter::HandleEvent(int event, GParam a, GParam b) {
    if (event == GEVENT_KEYDOWN) {
        // For a key event b carries the flags. Turning follows repeats, so a held arrow key keeps
        // moving the carousel.
        const bool firstPress = (b & GINPUT_REPEATMASK) == 0;
        switch (uint32_t(a)) {
            case GKEY_LEFT: Turn(-1); return 1;
            case GKEY_RIGHT: Turn(1); return 1;
            case GKEY_RETURN:
                // A repeat is still answered with 1 but types nothing, so holding Return enters
                // one letter. Escape erases one character by the same rule.
                if (firstPress) TypeSelected();
                return 1;
            case GKEY_ESCAPE:
                if (firstPress) GEditText::Backspace();
                return 1;
            default: break;
        }
    }
    return GEditText::HandleEvent(event, a, b);
}

void QRZTypeWriter::Draw(GDisplayDriver* driver) {
    if (!driver) return;
    const bool pushed = PushTextClip(driver, mTextStyle);
    // Draws the text through GText, not GEditText, and adds this widget's own caret below.
    GText::Draw(driver);
    if (HasFocus() && driver->IsCaretHidden() == 0) {
        const GPoint at = GetCharScreenPos(GetCaretPos());
        driver->SelectFont(GetFont());
        driver->SelectPalette(GetPalette());
        const GColor color(mColor);
        const GUIStr caret("__");
        driver->DrawText(caret, at.x, at.y, &color, nullptr);
        // The second pass, one pixel higher, thickens the caret.
        driver->DrawText(caret, at.x, at.y - 1, &color, nullptr);
    }
    // Popped only if the push succeeded, so the driver's clip stack stays balanced.
    if (pushed) driver->PopClipRect();
}

// ---------------------------------------------------------------- QRZEditText

void QRZEditText::DrawCaret(GDisplayDriver* driver, const GPoint& position) {
    if (!driver || driver->IsCaretHidden()) return;
    const int height = driver->GetFontHeight();
    // Without a font height there is no caret to draw.
    if (height == 0) return;
    // The position is relative to the widget, while the lines are drawn in screen coordinates.
    const GPoint from = position + driver->GetWidgetRect().GetTopLeft();
    // Two neighbouring vertical lines make a caret two pixels wide.
    for (int dx = 0; dx < 2; ++dx)
        driver->DrawLine(GPoint(from.x + dx, from.y), GPoint(from.x + dx, from.y + height), mColor, mColor);
}

// ---------------------------------------------------------------- registration

GUI* QRZ_CreateRolloverButton(void* p) { return new (0, "RolloverButton") RolloverButton(static_cast<GUI*>(p)); }
// As with the other creators here, the argument must be a GUI pointer; the cast doesn't check it.
GUI* QRZ_CreateOptionsView(void* p) { return new (0, "QRZOptionsView") QRZOptionsView(static_cast<GUI*>(p)); }
GUI* QRZ_CreateSingleChallengeView(void* p) {
    return new (0, "QRZSingleChallengeView") QRZSingleChallengeView(static_cast<GUI*>(p));
}
GUI* QRZ_CreateSpinButton(void* p) { return new (0, "QRZSpinButton") QRZSpinButton(static_cast<GUI*>(p)); }
GUI* QRZ_CreateTypeWriter(void* p) { return new (0, "QRZTypeWriter") QRZTypeWriter(static_cast<GUI*>(p)); }
GUI* QRZ_CreateTypeWriterText(void* p) {
    return new (0, "QRZTypeWriterText") QRZTypeWriterText(static_cast<GUI*>(p));
}
GUI* QRZ_CreateEditText(void* p) { return new (0, "QRZEditText") QRZEditText(static_cast<GUI*>(p)); }
