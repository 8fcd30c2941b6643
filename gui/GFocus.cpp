// Keyboard focus, tab-stop traversal, mouse capture and mouse targeting.
// Focus and capture are one toolkit-wide id each: a destroyed holder is
// noticed because its id then names no widget.
#include "gui/GInputDevice.h"
#include "gui/GManager.h"
#include "gui/GUI.h"
#include "gui/GUITestSeam.h"
#include "gui/GToolkit.h"

namespace {

// Holds one focus id and one capture id for the whole toolkit and moves them between widgets,
// informing the holders by events. Tab traversal walks mTabList and relies on MayTakeFocus to stay
// inside the current modal widget; mouse targeting walks mZList after giving the capture holder
// precedence. Ids are changed before the events go out, so handlers see the new state. Handlers
// may move focus again, which is why the traversal checks who has it after SetFocus.
uint32_t gFocusId = 0;
uint32_t gCaptureId = 0;

// Tab-list traversal in either direction.
GUI* TabChild(const GUI* widget, int index, bool forward) {
    const int count = int(widget->mTabList.GetCount());
    if (index < 0 || index >= count) return nullptr;
    // Indexes count in the direction of travel: with 3 children, backward index 0 is list entry 2.
    // The null result past the end is what stops the loops over TabChild.
    return static_cast<GUI*>(widget->mTabList.GetAt(uint32_t(forward ? index : count - 1 - index)));
}

// Inverse of TabChild's numbering: with 3 children, list entry 2 is index 0 going backward. A
// child that is not in the list stays negative in both directions.
int TabIndex(const GUI* parent, const GUI* child, bool forward) {
    const int index = parent->mTabList.IndexOf(child);
    if (index < 0 || forward) return index;
    return int(parent->mTabList.GetCount()) - 1 - index;
}

// Focuses the first stop found inside w and returns its id, or 0 when there is none. A widget with
// all GS_TABWINDOW bits is tried before its children in both directions. A child's own search runs
// before the child itself is focused.
uint32_t FocusEndTabStop(GUI* w, bool forward) {
    // A w that already has focus is passed over, so a step from it goes on into its children.
    if ((w->mStyle & GS_TABWINDOW) == GS_TABWINDOW && !w->HasFocus() && !(w->mStyle & GS_DISABLE)) {
        if (w->MayTakeFocus()) w->SetFocus();
        if (w->HasFocus()) return w->mId;
    }
    for (int i = 0; GUI* child = TabChild(w, i, forward); ++i) {
        if (!child->IsCandidateTabStop()) continue;
        const uint32_t id = forward ? child->FocusFirstTabStop() : child->FocusLastTabStop();
        if (id) return id;
        if (!child->HasFocus()) child->SetFocus();
        if (child->HasFocus()) return child->mId;
    }
    return 0;
}

uint32_t FocusEnd(GUI* w, bool forward) { return forward ? w->FocusFirstTabStop() : w->FocusLastTabStop(); }

bool HoldsFocusWithin(const GUI* w) { return gFocusId && (w->HasFocus() || w->ContainsId(gFocusId)); }

// The first candidate tab stop after w among its siblings, in direction.
GUI* NextCandidateSibling(GUI* w, bool forward) {
    GUI* parent = w->mParent;
    if (!parent) return nullptr;
    const int index = TabIndex(parent, w, forward);
    if (index < 0) return nullptr;
    for (int i = index + 1; GUI* sibling = TabChild(parent, i, forward); ++i)
        if (sibling->IsCandidateTabStop()) return sibling;
    return nullptr;
}

// Moves focus one stop: into w, then along its later siblings, then up through the ancestors. If
// the root lists A and B, and A holds a1 and a2, a forward step from a2 finds nothing below or
// beside it, climbs to A, and focuses B's first inner stop or B itself.
uint32_t FocusStep(GUI* w, bool forward) {
    while (!(w->mStyle & GS_MODAL) && w->mParent) {
        // Into w when it is a container.
        if (FocusEnd(w, forward)) return gFocusId;
        // The following siblings.
        GUI* parent = w->mParent;
        const int index = TabIndex(parent, w, forward);
        if (index >= 0) {
            for (int i = index + 1; GUI* sibling = TabChild(parent, i, forward); ++i) {
                if (!sibling->IsCandidateTabStop()) continue;
                if (!FocusEnd(sibling, forward)) sibling->SetFocus();
                // Focus may have landed on the sibling or deeper inside it; a sibling that did not
                // keep it is skipped.
                if (HoldsFocusWithin(sibling)) return gFocusId;
            }
        }
        // Climb to the first ancestor with a following tab stop.
        GUI* ancestor = parent;
        GUI* next = nullptr;
        // Stopping at a modal ancestor keeps its siblings out of the search.
        while (!(ancestor->mStyle & GS_MODAL) && ancestor->mParent) {
            next = NextCandidateSibling(ancestor, forward);
            if (next) break;
            ancestor = ancestor->mParent;
        }
        if (!next) {
            // Wrap around inside the modal widget or the root.
            FocusEnd(ancestor, forward);
            return gFocusId;
        }
        if (FocusEnd(next, forward)) return gFocusId;
        next->SetFocus();
        if (next->HasFocus()) return gFocusId;
        // The widget found did not keep the focus, so the search carries on from there as if it
        // were the start.
        w = next;
    }
    // Reached when w is itself modal or has no parent, so there is nothing to climb to and only
    // its own subtree is searched.
    FocusEnd(w, forward);
    return gFocusId;
}

}  // namespace

uint32_t GUI_GetFocusId() { return gFocusId; }
int GUI_IsModalState(const GUI* widget) { return widget && (widget->mState & GUISTATE_MODAL) ? 1 : 0; }
GUI* GUI_GetFocusWidget() { return GUI_GetWidget(gFocusId); }
uint32_t GUI_GetCaptureId() { return gCaptureId; }
GUI* GUI_GetCaptureWidget() { return GUI_GetWidget(gCaptureId); }

// Forgets both ids without sending events, unlike GUI_DropFocusAndCapture.
void GUI_ResetFocusState() {
    gFocusId = 0;
    gCaptureId = 0;
}

void GUI_DropFocusAndCapture() {
    if (gCaptureId) {
        GUI* holder = GUI_GetWidget(gCaptureId);
        gCaptureId = 0;
        if (holder) holder->SendEvent(GEVENT_CAPTURECHANGED, 0, 0);
    }
    // Read only after the capture event, so a focus change made by its handler is taken into
    // account.
    if (gFocusId) {
        GUI* holder = GUI_GetWidget(gFocusId);
        gFocusId = 0;
        if (holder) holder->SendEvent(GEVENT_FOCUSLOST, 0, 0);
    }
}

GUI* GUI_GetModalWidget() {
    GManager* manager = GUI_GetManager();
    return manager ? manager->GetModalWidget() : nullptr;
}

GUI* GUI_GetWidget(uint32_t id) {
    GManager* manager = GUI_GetManager();
    return manager ? manager->FindWidget(id) : nullptr;
}

void GUI_ForEachModal(int (*fn)(GUI* widget, GParam a, GParam b), GParam a, GParam b) {
    GManager* manager = GUI_GetManager();
    if (manager && fn) manager->ForEachModal(fn, a, b);
}

// ---------------------------------------------------------------- focus

int GUI::MayTakeFocus() const {
    // IsEnabled also covers disabled ancestors. Id 0 is refused because it stands for no holder.
    if (!IsEnabled() || (mStyle & GS_NOFOCUS) || mId == 0) return 0;
    const GUI* modal = GUI_GetModalWidget();
    return !modal || modal == this || IsDescendantOf(modal) ? 1 : 0;
}

// GS_TAB matters for tabbing only; SetFocus also accepts widgets without it.
int GUI::IsCandidateTabStop() const {
    return !(mStyle & GS_DISABLE) && (mStyle & GS_TAB) && MayTakeFocus() ? 1 : 0;
}

int GUI::HasFocus() const { return mId != 0 && gFocusId == mId ? 1 : 0; }

// Returns the previous holder, or null if it no longer exists, even when the request is refused.
// The result does not tell success; check HasFocus for that.
GUI* GUI::SetFocus() {
    const uint32_t oldId = gFocusId;
    if (HasFocus() || !MayTakeFocus()) return GUI_GetWidget(oldId);
    GUI* old = GUI_GetWidget(oldId);
    gFocusId = mId;
    // The new holder is told first, then the old one.
    SendEvent(GEVENT_FOCUSSET, old ? oldId : 0, 0);
    // The handler just run may have destroyed the old holder, so its id is looked up again before
    // the pointer is used. The return statement repeats the lookup for the same reason.
    if (old && GUI_GetWidget(oldId) == old) old->SendEvent(GEVENT_FOCUSLOST, mId, 0);
    return GUI_GetWidget(oldId);
}

uint32_t GUI::FocusFirstTabStop() { return FocusEndTabStop(this, true); }
uint32_t GUI::FocusLastTabStop() { return FocusEndTabStop(this, false); }
uint32_t GUI::FocusNextTabStop() { return FocusStep(this, true); }
uint32_t GUI::FocusPrevTabStop() { return FocusStep(this, false); }

void GUI::TakeFocusFromSubtree() {
    if (!gFocusId || !(HasFocus() || ContainsId(gFocusId))) return;
    GUI* holder = GUI_GetWidget(gFocusId);
    gFocusId = 0;
    if (holder) holder->SendEvent(GEVENT_FOCUSLOST, 0, 0);
}

// ---------------------------------------------------------------- capture

int GUI::HasCapture() const { return mId != 0 && gCaptureId == mId ? 1 : 0; }

// The previous holder receives the new holder's id with the event; a release sends 0 instead.
void GUI::SetCapture() {
    if ((mStyle & (GS_DISABLE | GS_HIDE)) || HasCapture() || mId == 0) return;
    GUI* previous = GUI_GetWidget(gCaptureId);
    gCaptureId = mId;
    if (previous) previous->SendEvent(GEVENT_CAPTURECHANGED, mId, 0);
}

// Also releases a capture held by a descendant, which Show and Enable depend on when a whole
// subtree goes out of use.
void GUI::ReleaseCapture() {
    if (!gCaptureId || !(HasCapture() || ContainsId(gCaptureId))) return;
    GUI* holder = GUI_GetWidget(gCaptureId);
    gCaptureId = 0;
    if (holder) holder->SendEvent(GEVENT_CAPTURECHANGED, 0, 0);
}

void GUI::Show(int visible) {
    if (!visible && !(mStyle & GS_HIDE)) ReleaseCapture();
    if (visible)
        mStyle &= ~GS_HIDE;
    else
        mStyle |= GS_HIDE;
}

void GUI::Enable(int enable) {
    // Only the change from enabled to disabled sends events, and they go out before the bit is
    // set.
    if (!enable && !(mStyle & GS_DISABLE)) {
        ReleaseCapture();
        TakeFocusFromSubtree();
    }
    if (enable)
        mStyle &= ~GS_DISABLE;
    else
        mStyle |= GS_DISABLE;
}

// Enable changes one widget's bit only, so the parent chain has to be walked: an enabled child of
// a disabled parent gives 0.
int GUI::IsEnabled() const {
    for (const GUI* w = this; w; w = w->mParent)
        if (w->mStyle & GS_DISABLE) return 0;
    return 1;
}

int GUI::IsVisible() const {
    for (const GUI* w = this; w; w = w->mParent)
        if (w->mStyle & GS_HIDE) return 0;
    return 1;
}

int GUI::IsInModal() const {
    const GUI* modal = GUI_GetModalWidget();
    return modal && (modal == this || IsDescendantOf(modal)) ? 1 : 0;
}

// The search starts at this widget, so it can return itself. It asks the manager, not the GS_MODAL
// bit.
GUI* GUI::FindModalAncestor() const {
    GManager* manager = GUI_GetManager();
    if (!manager) return nullptr;
    for (const GUI* w = this; w; w = w->mParent)
        if (manager->IsModal(w)) return const_cast<GUI*>(w);
    return nullptr;
}

// ---------------------------------------------------------------- mouse

int GUI::IsMouseOver() {
    if (mStyle & GS_HIDE) return 0;
    return mScreenRect.Contains(GUI_GetMousePos()) ? 1 : 0;
}

int GUI::IsMouseOverCover() const {
    if (mStyle & GS_HIDE) return 0;
    return mCoverRect.Contains(GUI_GetMousePos()) ? 1 : 0;
}

uint32_t GUI::GetMouseTarget() {
    // A capture id whose widget is gone is ignored, and targeting goes on as if there were no
    // capture.
    if (GUI_GetWidget(gCaptureId)) return gCaptureId;
    GUI* modal = GUI_GetModalWidget();
    return FindMouseTargetIn(modal ? modal : this);
}

// Searches depth first and takes the first hit in mZList order, so earlier entries win where
// children overlap. The cover rectangle decides whether to look inside w, and IsMouseOver whether
// w itself is hit. A mouse within the cover but over neither w nor a child gives 0.
uint32_t GUI::FindMouseTargetIn(GUI* w) {
    if (!w || (w->mStyle & (GS_HIDE | GS_DISABLE))) return 0;
    const bool modal = (w->mStyle & GS_MODAL) != 0;
    const GPoint mouse = GUI_GetMousePos();
    // A modal widget catches the mouse wherever it is.
    if (!modal && !w->mCoverRect.Contains(mouse)) return 0;
    for (uint32_t i = 0; i < w->mZList.GetCount(); ++i) {
        GUI* child = static_cast<GUI*>(w->mZList.GetAt(i));
        if (!child || (child->mStyle & (GS_HIDE | GS_DISABLE))) continue;
        if (!(child->mStyle & GS_MODAL) && !child->mCoverRect.Contains(mouse)) continue;
        if (const uint32_t id = FindMouseTargetIn(child)) return id;
    }
    if (!modal && !w->IsMouseOver()) return 0;
    return w->mId;
}

// Continues the search behind this widget: later siblings, then the parent itself, then the
// parent's later siblings, and so on upward. From a in a parent P listing a and b, the order is b,
// P, then what follows P. A modal widget or capture holder lets nothing behind it have the mouse.
uint32_t GUI::FindNextMouseTarget() {
    if ((mStyle & GS_MODAL) || HasCapture()) return 0;
    for (GUI* w = this; w;) {
        GUI* parent = w->mParent;
        if (!parent) return 0;
        const int index = parent->mZList.IndexOf(w);
        for (uint32_t i = uint32_t(index + 1); index >= 0 && i < parent->mZList.GetCount(); ++i) {
            GUI* sibling = static_cast<GUI*>(parent->mZList.GetAt(i));
            if (!sibling || (sibling->mStyle & (GS_HIDE | GS_DISABLE))) continue;
            if (const uint32_t id = FindMouseTargetIn(sibling)) return id;
        }
        // A modal parent takes the mouse wherever it is, which also ends the climb.
        if ((parent->mStyle & GS_MODAL) || (!(parent->mStyle & GS_DISABLE) && parent->IsMouseOver())) return parent->mId;
        w = parent;
    }
    return 0;
}

int GUI::OnMouseMove(const GPoint&, uint32_t) {
    if ((mStyle & GS_MOUSEFOCUS) && !HasFocus() && MayTakeFocus()) {
        SetFocus();
        return 1;
    }
    // The style bits are returned unshifted, so test the result for nonzero, not for 1.
    return HasCapture() ? 1 : int(mStyle & (GS_MODAL | GS_POPUP | GS_TOOLWINDOW));
}

int GUI::OnMouseDown(uint32_t, uint32_t flags) {
    if ((flags & 0xFF) == 0 && MayTakeFocus()) {
        // A press leaves focus alone if it is already inside this widget, so a focused child keeps
        // it. Otherwise the first inner tab stop is preferred over the widget itself.
        if (!HoldsFocusWithin(this) && !FocusFirstTabStop()) SetFocus();
        return 1;
    }
    return HasCapture() ? 1 : int(mStyle & (GS_MODAL | GS_POPUP | GS_TOOLWINDOW));
}
