// The thumbnail strip, the image wheel and the colour wheel (see ListWidgets.h).
#include "Source/FrontEnd/Widgets/ListWidgets.h"

#include <cstring>

#include "Source/FrontEnd/FrontEnd.h"
#include "Source/FrontEnd/Widgets/QRZWidgets.h"
#include "gui/GClassRegistry.h"
#include "gui/GInputDevice.h"
#include "gui/GToolkit.h"
#include "gui/widgets/GImage.h"
#include "nixa/print.h"

namespace {

// The keys the toolkit leaves unnamed.
constexpr uint32_t kKeyHome = 199, kKeyEnd = 207;

// True when the repeat bits are all clear, so handlers can act once on a press and pass over the
// repeats of a held key.
bool FirstPress(uint32_t flags) { return (flags & GINPUT_REPEATMASK) == 0; }

// The owner stepped: the arrow that stands for the step lights up.
void LightArrow(const GUI* owner, uint32_t arrowId) {
    // An arrow id of 0 stands for a layout without that arrow, and nothing lights up then.
    GUI* arrow = arrowId ? owner->FindChildById(arrowId) : nullptr;
    // The kind test guards the cast, since the layout may put a different widget class under the
    // arrow's name.
    if (arrow && arrow->IsKindOf(QRZSpinButton::StaticClassName())) static_cast<QRZSpinButton*>(arrow)->StartHighlight();
}

}  // namespace

// ---------------------------------------------------------------- QRImgList

GResult QRImgList::OnBegin() {
    const GResult result = GImageList::OnBegin();
    // Ids are kept instead of pointers. A missing arrow leaves 0, which OnChildEvent has to rule
    // out before it compares.
    mLeftId = FindChildId("<btl>");
    mRightId = FindChildId("<btr>");
    return result;
}

// The counts are a snapshot. ArrowsLive reads mEnabledCount, so items added, removed or enabled
// after this call don't change the arrows until it runs again.
void QRImgList::CountItems() {
    mEnabledCount = 0;
    mDisabledCount = 0;
    for (int i = 0; i < GetCount(); ++i) {
        if (IsItemEnabled(GetItemAt(i)))
            ++mEnabledCount;
        else
            ++mDisabledCount;
    }
}

// A single enabled item gives the arrows nowhere to go. With ILS_SELECTDISABLED the counts don't
// matter: one enabled and four disabled items leave the arrows dead without the style and live
// with it.
bool QRImgList::ArrowsLive() const { return mEnabledCount > 1 || (mILStyle & ILS_SELECTDISABLED) != 0; }

// An arrow press is turned into the matching key with flags 0, a first press, so mouse and
// keyboard step the strip along one path. While the arrows are dead the press goes to the base
// class like other child events.
void QRImgList::OnChildEvent(GUI* child, int event, GParam a, GParam b) {
    if (child && event == BEVENT_PRESSED && ArrowsLive()) {
        // The second test keeps a child whose id is 0 from passing for an arrow the layout lacks.
        if (child->mId == mLeftId && mLeftId) {
            OnKeyDown(GKEY_LEFT, 0);
            return;
        }
        if (child->mId == mRightId && mRightId) {
            OnKeyDown(GKEY_RIGHT, 0);
            return;
        }
    }
    GImageList::OnChildEvent(child, event, a, b);
}

GResult QRImgList::HandleEvent(int event, GParam a, GParam b) {
    if (event == GEVENT_KEYDOWN) {
        const uint32_t key = uint32_t(a);
        // OnChildEvent tests ArrowsLive for the mouse; this is the same gate for the keys.
        // Answering 1 here keeps a dead arrow key from the base class.
        if ((key == GKEY_LEFT || key == GKEY_RIGHT) && !ArrowsLive()) return 1;
        if (key == kKeyHome || key == kKeyEnd) return 1;
    }
    return GImageList::HandleEvent(event, a, b);
}

int QRImgList::OnKeyDown(uint32_t key, uint32_t flags) {
    // Answers 0 without asking GImageList, so the base class's own handling of these keys doesn't
    // run on a first press.
    if (FirstPress(flags) && (key == GKEY_ESCAPE || key == GKEY_RETURN || key == kKeyHome || key == kKeyEnd)) return 0;
    return GImageList::OnKeyDown(key, flags);
}

int QRImgList::OnKeyUp(uint32_t key, uint32_t flags) {
    if (FirstPress(flags) && (key == GKEY_ESCAPE || key == GKEY_RETURN)) return 0;
    // Calls GUI directly, so whatever GImageList does on a key release is bypassed; OnMouseIdle
    // does the same for idling.
    return GUI::OnKeyUp(key, flags);
}

int QRImgList::OnMouseIdle(uint32_t ticks, uint32_t flags) { return GUI::OnMouseIdle(ticks, flags); }

// A first press of button 0 centres the cell under the cursor, then the base class sees the press
// in any case. An empty strip skips the lookup.
int QRImgList::OnMouseDown(uint32_t button, uint32_t flags) {
    if (button == 0 && FirstPress(flags) && GetCount() > 0) {
        const int cell = GetCellAtPoint(ScreenToClient(GUI_GetMousePos()));
        // The change is announced only when SetCenter reports success; the cell number isn't
        // checked here.
        if (SetCenter(cell, 1)) PostEvent(LEVENT_SELCHANGED, 0, 0);
    }
    return GImageList::OnMouseDown(button, flags);
}

// ---------------------------------------------------------------- ImgWheel

GAnimImage* ImgWheel::GetDir() const {
    // Looked up by id and checked for kind at each call, so a missing or foreign <Dir> gives null
    // and callers skip the picture.
    GUI* dir = mDirId ? FindChildById(mDirId) : nullptr;
    return dir && dir->IsKindOf(GAnimImage::StaticClassName()) ? static_cast<GAnimImage*>(dir) : nullptr;
}

GResult ImgWheel::OnBegin() {
    const GResult result = GWidget::OnBegin();
    mUpId = FindChildId("<bup>");
    mDownId = FindChildId("<bdn>");
    GUI* dir = FindChild("<Dir>");
    mDirId = dir && dir->IsKindOf(GAnimImage::StaticClassName()) ? dir->mId : 0;
    if (GAnimImage* image = GetDir()) {
        // Read once, here. Without a picture the count stays 0, which makes Prev and Next hold the
        // index at 0.
        mFrameCount = image->GetAnim().GetFrameCount();
        // Only the picture is reset, not mIndex; GEVENT_INITIALUPDATE then shows the frame mIndex
        // stands for.
        image->GetAnim().SetFrame(0);
    }
    return result;
}

void ImgWheel::ShowIndex() {
    // An index outside the frames leaves the picture as it is.
    if (GAnimImage* image = GetDir())
        if (mIndex >= 0 && mIndex < mFrameCount) image->GetAnim().SetFrame(mIndex);
}

// Every frame takes its turn, the last one too; without frames the index
// stays at 0 rather than asking the animation for frame -1.
void ImgWheel::Prev() {
    if (mFrameCount <= 0) {
        mIndex = 0;
        return;
    }
    // With 8 frames, 5 goes to 4 and 0 wraps to 7. An index past the end, say 9, also lands on 7.
    mIndex = mIndex <= 0 || mIndex >= mFrameCount ? mFrameCount - 1 : mIndex - 1;
    ShowIndex();
}

void ImgWheel::Next() {
    if (mFrameCount <= 0) {
        mIndex = 0;
        return;
    }
    // With 8 frames, 3 goes to 4 and 7 wraps to 0; a negative index also restarts at 0.
    mIndex = mIndex < 0 || mIndex + 1 >= mFrameCount ? 0 : mIndex + 1;
    ShowIndex();
}

GResult ImgWheel::HandleEvent(int event, GParam a, GParam b) {
    switch (event) {
        case GEVENT_INITIALUPDATE: ShowIndex(); return GWidget::HandleEvent(event, a, b);
        // Step events light the matching arrow, which the key and button paths of this wheel don't
        // do.
        case FEEVENT_STEPPREV:
            Prev();
            LightArrow(this, mUpId);
            return 1;
        case FEEVENT_STEPNEXT:
            Next();
            LightArrow(this, mDownId);
            return 1;
        default: return GWidget::HandleEvent(event, a, b);
    }
}

// The press steps the wheel and still goes on to the base class, unlike in ColorWheel, which keeps
// its arrow presses to itself.
void ImgWheel::OnChildEvent(GUI* child, int event, GParam a, GParam b) {
    if (child && event == BEVENT_PRESSED) {
        if (mUpId && child->mId == mUpId) Prev();
        else if (mDownId && child->mId == mDownId) Next();
    }
    GWidget::OnChildEvent(child, event, a, b);
}

int ImgWheel::OnKeyDown(uint32_t key, uint32_t flags) {
    // Holding the key steps once; repeats go to the base class.
    if (FirstPress(flags) && key == GKEY_UP) {
        Prev();
        return 1;
    }
    if (FirstPress(flags) && key == GKEY_DOWN) {
        Next();
        return 1;
    }
    return GWidget::OnKeyDown(key, flags);
}

// ---------------------------------------------------------------- ColorWheel

GResult ColorWheel::OnBegin() {
    const GResult result = GWidget::OnBegin();
    mUpId = FindChildId("<bup>");
    mDownId = FindChildId("<bdn>");
    mPrevId = FindChildId("<bprev>");
    mNextId = FindChildId("<bnext>");
    // The swatches <c0> to <c2> start hidden with colour 0. UpdateButtons shows them as colours
    // arrive.
    for (int k = 0; k < 3; ++k) {
        GUIStr name;
        name.FormatA("<c%d>", k);
        mSwatchIds[k] = FindChildId(name.GetNarrow());
        if (mSwatchIds[k]) {
            SendEventToChild(mSwatchIds[k], GEVENT_SETCOLOR, 0, 0);
            SendEventToChild(mSwatchIds[k], GEVENT_SETVISIBLE, 0, 0);
        }
    }
    return result;
}

// This is also what hides swatches again: UpdateButtons only ever shows them, so a shorter list
// must start with Clear. No WEVENT_ACCEPT is sent.
void ColorWheel::Clear() {
    for (int i = 0; i < kMaxColours; ++i) {
        mValues[i] = 0;
        mNames[i] = "";
    }
    for (uint32_t id : mSwatchIds) {
        if (!id) continue;
        SendEventToChild(id, GEVENT_SETCOLOR, 0, 0);
        SendEventToChild(id, GEVENT_SETVISIBLE, 0, 0);
    }
    mCount = 0;
    mIndex = 0;
}

// The index stays put, so after Clear the first colour added remains the current one. Duplicates
// are kept, and no WEVENT_ACCEPT is sent.
int ColorWheel::AddColour(const GUIStr& name, uint32_t value) {
    if (mCount >= kMaxColours) {
        PRINT_alert("ColorWheel \"%s\": holds %d colours already; \"%s\" is left out\n",
                    mName.GetNarrow() ? mName.GetNarrow() : "", kMaxColours,
                    name.GetNarrow() ? name.GetNarrow() : "");
        return 0;
    }
    mNames[mCount] = name;
    mValues[mCount] = value;
    ++mCount;
    UpdateButtons();
    return 1;
}

uint32_t ColorWheel::GetColour(int i) const {
    if (mCount <= 0) return 0;
    int k = i % mCount;
    // The remainder keeps the sign of i. With 5 colours, -1 gives -1 and then 4, while 5 gives 0.
    if (k < 0) k += mCount;
    return mValues[k];
}

void ColorWheel::UpdateButtons() {
    // A lone colour belongs in the middle swatch; the loop below would put it in <c0>.
    if (mCount == 1) {
        if (mSwatchIds[1]) {
            SendEventToChild(mSwatchIds[1], GEVENT_SETCOLOR, GParam(mValues[0]), 0);
            SendEventToChild(mSwatchIds[1], GEVENT_SETVISIBLE, 1, 0);
        }
        return;
    }
    const int shown = mCount < 3 ? mCount : 3;
    for (int k = 0; k < shown; ++k) {
        if (!mSwatchIds[k]) continue;
        // The offset puts the current colour at k = 1. With two colours and index 0, <c0> shows
        // colour 1, <c1> shows colour 0, and <c2> isn't touched.
        SendEventToChild(mSwatchIds[k], GEVENT_SETCOLOR, GParam(GetColour(mIndex - 1 + k)), 0);
        SendEventToChild(mSwatchIds[k], GEVENT_SETVISIBLE, 1, 0);
    }
}

// Moves the index only; AfterStep must follow to refresh the swatches and send the notice. An
// empty wheel stays at 0.
void ColorWheel::Prev() {
    mIndex -= 1;
    if (mIndex < 0) mIndex = mCount > 0 ? mCount - 1 : 0;
}

void ColorWheel::Next() {
    mIndex += 1;
    if (mIndex >= mCount) mIndex = 0;
}

void ColorWheel::AfterStep(bool back, bool lightArrow) {
    // Copied first because a handler of the accept event may destroy this wheel, after which no
    // member may be read.
    const uint32_t id = mId;
    // Swatches come before the notice, so its handlers find them in step with mIndex.
    UpdateButtons();
    SendEvent(WEVENT_ACCEPT, 0, 0);
    // The id must still lead to this very object before the arrow ids are read.
    if (lightArrow && GUI_GetWidget(id) == this) LightArrow(this, back ? mUpId : mDownId);
}

GResult ColorWheel::HandleEvent(int event, GParam a, GParam b) {
    if (event == FEEVENT_STEPPREV || event == FEEVENT_STEPNEXT) {
        const bool back = event == FEEVENT_STEPPREV;
        if (back) Prev();
        else Next();
        AfterStep(back, true);
        return 1;
    }
    return GWidget::HandleEvent(event, a, b);
}

void ColorWheel::OnChildEvent(GUI* child, int event, GParam a, GParam b) {
    if (child && event == BEVENT_PRESSED) {
        const uint32_t id = child->mId;
        // Either back button steps, but the light goes to the <bup> arrow in both cases. The test
        // of id keeps 0 from matching a button the layout lacks.
        if (id && (id == mUpId || id == mPrevId)) {
            Prev();
            AfterStep(true, true);
            // Returns at once: the wheel may be gone after AfterStep, so the base class must not
            // be called.
            return;
        }
        if (id && (id == mDownId || id == mNextId)) {
            Next();
            AfterStep(false, true);
            return;
        }
    }
    GWidget::OnChildEvent(child, event, a, b);
}

int ColorWheel::OnKeyDown(uint32_t key, uint32_t flags) {
    if (FirstPress(flags) && (key == GKEY_UP || key == GKEY_DOWN)) {
        if (key == GKEY_UP) Prev();
        else Next();
        // Key steps send the same notice as the buttons but light no arrow.
        AfterStep(key == GKEY_UP, false);
        return 1;
    }
    return GWidget::OnKeyDown(key, flags);
}

// ---------------------------------------------------------------- classes

GUI* QRZ_CreateImgList(void* p) { return new (0, "QRImgList") QRImgList(static_cast<GUI*>(p)); }
// The argument must really be a GUI pointer, as the cast from void* checks nothing.
GUI* QRZ_CreateImgWheel(void* p) { return new (0, "ImgWheel") ImgWheel(static_cast<GUI*>(p)); }
GUI* QRZ_CreateColorWheel(void* p) { return new (0, "ColorWheel") ColorWheel(static_cast<GUI*>(p)); }

