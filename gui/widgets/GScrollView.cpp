// GScrollView and GTextView: the content's extent, the scroll codes, the
// keys that scroll and the bars kept in step with the offset.
#include "gui/widgets/GScrollView.h"

#include <cstdint>
#include <cstring>

#include "gui/GClassRegistry.h"
#include "gui/GDisplayDriver.h"
#include "gui/GInputDevice.h"
#include "gui/GPropertyStore.h"
#include "gui/widgets/GScrollBar.h"

// Scrolls content that is larger than the view by moving one offset, mScroll, which runs from 0
// down to minus the hidden length. LayoutChildren measures the content into mExtent,
// UpdateScrollBar turns extent and offset into a bar's range, position and visibility, and Scroll
// turns SB_ codes back into an offset. Extent and offset are in pixels while the bars count in
// steps of mStep, so both directions must convert with the same step. GTextView takes that step
// from its text child's font and starts again at the top left when new text changes the child's
// bounds.
const GFlagEntry gScrollViewStyleFlags[] = {
    {"SVS_NOVSCROLL", 0, SVS_NOVSCROLL},
    {"SVS_NOHSCROLL", 0, SVS_NOHSCROLL},
    {nullptr, 0, 0},
};

namespace {

constexpr uint32_t GKEY_HOME = 199;
constexpr uint32_t GKEY_END = 207;

}  // namespace

GScrollView::GScrollView(GUI* parent) : GWidget(parent) {}

GScrollView::~GScrollView() = default;

int GScrollView::ReadProperties(GPropertyStore* store) {
    if (store) {
        store->ReadSize("GScrollView.mStep", mStep, GSize(0, 0));
        // A text view measures its step from its font when it begins.
        if (!IsKindOfClass(&GTextView::StaticClassName))
            store->NoteMissingKey("GScrollView.mStep", "its step is 0, so the arrow keys do not scroll it");
        store->ReadFlags("GScrollView.mScrollViewStyle", mScrollViewStyle, gScrollViewStyleFlags, 0);
    }
    return GWidget::ReadProperties(store);
}

int GScrollView::WriteProperties(GPropertyStore* store) {
    if (store) {
        store->WriteSize("GScrollView.mStep", mStep, GSize(0, 0));
        store->WriteFlags("GScrollView.mScrollViewStyle", mScrollViewStyle, gScrollViewStyleFlags, 0);
    }
    return GWidget::WriteProperties(store);
}

// ---------------------------------------------------------------- bars

namespace {

// Searches direct children in list order and stops at the first bar of the wanted direction, so a
// second bar of the same direction is not found. Null when there is none.
GScrollBar* FirstBar(const GUI* view, bool horizontal) {
    for (uint32_t i = 0; i < view->mChildren.GetCount(); ++i) {
        GUI* child = static_cast<GUI*>(view->mChildren.GetAt(i));
        if (!child || !child->IsKindOfClass(&GScrollBar::StaticClassName)) continue;
        auto* bar = static_cast<GScrollBar*>(child);
        if (bar->IsHorizontal() == horizontal) return bar;
    }
    return nullptr;
}

}  // namespace

GScrollBar* GScrollView::GetVScrollBar() const { return FirstBar(this, false); }
GScrollBar* GScrollView::GetHScrollBar() const { return FirstBar(this, true); }

int GScrollView::GetVScrollBarWidth() const {
    if (mScrollViewStyle & SVS_NOVSCROLL) return 0;
    const GScrollBar* bar = GetVScrollBar();
    return bar && !(bar->mScrollStyle & SS_OUTSIDE) ? bar->mBounds.width : 0;
}

int GScrollView::GetHScrollBarHeight() const {
    if (mScrollViewStyle & SVS_NOHSCROLL) return 0;
    const GScrollBar* bar = GetHScrollBar();
    return bar && !(bar->mScrollStyle & SS_OUTSIDE) ? bar->mBounds.height : 0;
}

// Works in whole steps. With a step of 16, a view 160 high and content 480 high, visible is 10,
// content 30 and scrollable 20; an offset of -80 becomes position 5, which Scroll turns back into
// -80 for SB_THUMBPOS.
void GScrollView::UpdateScrollBar(GUI* scrollBar) {
    if (!scrollBar || !scrollBar->IsKindOfClass(&GScrollBar::StaticClassName)) return;
    auto* bar = static_cast<GScrollBar*>(scrollBar);
    const bool horizontal = bar->IsHorizontal();
    const int step = horizontal ? mStep.cx : mStep.cy;
    // The bars count in steps of at least one pixel, whatever the keys do.
    const int s = step > 1 ? step : 1;
    const int visible = (horizontal ? mBounds.width : mBounds.height) / s;
    const int content = (horizontal ? mExtent.width : mExtent.height) / s;
    const int scrollable = content - visible;
    const bool off = (mScrollViewStyle & (horizontal ? SVS_NOHSCROLL : SVS_NOVSCROLL)) != 0;
    // Nothing to scroll, or the style forbids it: the bar is hidden and disabled and its old range
    // stays. Past this point content exceeds visible, so the division for share below cannot be by
    // zero.
    if (off || scrollable <= 0) {
        bar->Enable(0);
        bar->Show(0);
        return;
    }
    bar->Enable(1);
    bar->Show(1);
    const int length = horizontal ? bar->GetTrack().width : bar->GetTrack().height;
    // The least share that keeps the thumb mMinThumbHeight long: 10 pixels on a track of 200 give
    // 0.05. A track without length gives 1, a thumb that covers all of it.
    const float least = length > 0 ? float(bar->mMinThumbHeight) / float(length) : 1.0f;
    const float share = float(visible) / float(content);
    bar->SetRange(0, scrollable, GUI_ClampFloat(least > share ? least : share, 0.0f, 1.0f));
    const int offset = horizontal ? mScroll.x : mScroll.y;
    bar->SetPos(GUI_ClampInt(-(offset / s), 0, scrollable));
    // The arrows that still lead somewhere.
    const int viewEnd = horizontal ? mBounds.width : mBounds.height;
    const int64_t contentStart = horizontal ? mExtent.x : mExtent.y;
    const int64_t contentEnd = contentStart + (horizontal ? mExtent.width : mExtent.height);
    // Compares pixels, not steps, so an arrow stays enabled while even part of a step is hidden.
    // With the extent at -80, 480 long, in a view of 160, the content ends at 400 and both arrows
    // are on.
    bar->EnablePlus(viewEnd < contentEnd ? 1 : 0);
    bar->EnableMinus(contentStart < 0 ? 1 : 0);
}

// ---------------------------------------------------------------- layout

void GScrollView::LayoutChildren(GDisplayDriver* driver) {
    // The base pass runs first because the loop below measures the children's bounds as that pass
    // leaves them.
    GUI::LayoutChildren(driver);
    const uint32_t count = mChildren.GetCount();
    if (count == 0) {
        // An empty view counts as exactly filled, which leaves UpdateScrollBar nothing to scroll.
        mExtent = GRect(0, 0, mBounds.width, mBounds.height);
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const GUI* child = static_cast<const GUI*>(mChildren.GetAt(i));
        GRect r;
        // Content, not furniture: overlapping children (the bars) count as
        // the origin only.
        if (child && (!(child->mStyle & (GS_ABSOLUTE | GS_OVERLAP)) || (child->mLayout & LAYOUT_SIZETOPARENT)))
            r = child->mBounds.Offset(mScroll);
        // The first child replaces the old extent instead of joining it, so the content can shrink
        // from one layout to the next.
        if (i == 0)
            mExtent = r;
        else
            mExtent.UnionWith(r);
    }
}

// ---------------------------------------------------------------- scrolling

int GScrollView::Scroll(bool horizontal, int code, int32_t a) {
    if (mScrollViewStyle & (horizontal ? SVS_NOHSCROLL : SVS_NOVSCROLL)) return 0;
    // s is the step as given: a view read without one moves by nothing
    // line by line.
    const int64_t s = horizontal ? mStep.cx : mStep.cy;
    const int64_t view = horizontal ? mBounds.width : mBounds.height;
    const int64_t extent = horizontal ? mExtent.width : mExtent.height;
    const int64_t offset = horizontal ? mScroll.x : mScroll.y;
    // A page is the view less one step, so one line stays in sight: view 160 and step 16 move 144.
    // In a view shorter than two steps a page is one step.
    const int64_t page = s > view - s ? s : view - s;
    int64_t next = offset;
    switch (code) {
        case SB_LINESTART: next = offset + s; break;
        case SB_LINEEND: next = offset - s; break;
        case SB_PAGESTART: next = offset + page; break;
        case SB_PAGEEND: next = offset - page; break;
        case SB_THUMBPOS: next = -(int64_t(a) * s); break;
        case SB_START: next = 0; break;
        case SB_END: next = view - extent; break;
        default: break;
    }
    // Never positive, never beyond the content's far edge.
    const int64_t low = view - extent < 0 ? view - extent : 0;
    const int value = int(next < low ? low : (next > 0 ? 0 : next));
    if (horizontal)
        mScroll.x = value;
    else
        mScroll.y = value;
    return 1;
}

// The argument is cut to 32 bits and read as signed, so a negative value packed into a GParam
// keeps its sign.
int GScrollView::OnVScroll(GParam code, GParam a) { return Scroll(false, int(int32_t(code)), int32_t(uint32_t(a))); }

int GScrollView::OnHScroll(GParam code, GParam a) { return Scroll(true, int(int32_t(code)), int32_t(uint32_t(a))); }

int GScrollView::OnKeyDown(uint32_t key, uint32_t flags) {
    if (!(flags & (GMOD_LALT | GMOD_RALT))) {
        // SB_LINESTART is 0, so "no scroll key" has to be a negative value. The keys scroll
        // vertically; with either Alt held they go to the base class.
        int code = -1;
        switch (key) {
            case GKEY_HOME: code = SB_START; break;
            case GKEY_UP: code = SB_LINESTART; break;
            case GKEY_PAGEUP: code = SB_PAGESTART; break;
            case GKEY_END: code = SB_END; break;
            case GKEY_DOWN: code = SB_LINEEND; break;
            case GKEY_PAGEDOWN: code = SB_PAGEEND; break;
            default: break;
        }
        if (code >= 0) {
            PostEvent(WEVENT_VSCROLL, GParam(code), 0);
            return 1;
        }
    }
    return GWidget::OnKeyDown(key, flags);
}

// ---------------------------------------------------------------- text view

GTextView::GTextView(GUI* parent) : GScrollView(parent) {}

GTextView::~GTextView() = default;

GResult GTextView::OnBegin() {
    const GResult result = GWidget::OnBegin();
    GUI* text = FindChild("<TEXT>");
    if (!text) return result;
    mTextId = text->mId;
    // The view's own text, not the child's (which GetText reports).
    text->SetText(GUI::GetText());
    text->Layout(LAYOUT_SIZETOPARENT);
    text->Layout(LAYOUT_SHRINKTOFIT);
    if (GDisplayDriver* driver = GUI_GetDisplayDriver()) {
        // The driver's selected font is shared state: it is put back after measuring. If "W"
        // cannot be measured the horizontal step stays as it was, and without a driver both steps
        // do.
        const GHandle previous = driver->SelectFont(text->GetFont());
        GRect measured;
        const int width = driver->MeasureText(GUIStr("W"), &measured) ? measured.width : mStep.cx;
        mStep = GSize(width, driver->GetFontHeight());
        driver->SelectFont(previous);
    }
    return result;
}

// Setting the same text again returns early and so keeps the scroll offset. The layout calls
// repeat those of OnBegin, so the bounds before and after can be compared. Without a text child
// the call does nothing.
void GTextView::SetText(const GUIStr& text) {
    GUI* child = FindChildById(mTextId);
    if (!child || child->GetText() == text) return;
    const GRect before = child->mBounds;
    child->SetText(text);
    child->Layout(LAYOUT_SIZETOPARENT);
    child->Layout(LAYOUT_SHRINKTOFIT);
    if (child->mBounds != before) mScroll = GPoint(0, 0);
}

const GUIStr& GTextView::GetText() const {
    const GUI* child = FindChildById(mTextId);
    return child ? child->GetText() : GUI_EmptyStr();
}

// ---------------------------------------------------------------- factories

GUI* GUI_CreateGScrollView(void* parentArgument) {
    // The cast from void* is unchecked: the argument must be a GUI pointer passed as void*, not a
    // pointer to some unrelated type.
    return new (0, "GScrollView") GScrollView(static_cast<GUI*>(parentArgument));
}

GUI* GUI_CreateGTextView(void* parentArgument) {
    return new (0, "GTextView") GTextView(static_cast<GUI*>(parentArgument));
}

