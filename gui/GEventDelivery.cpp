// Event delivery: global hooks, the filter, the widget's hooks, its handler,
// command hooks and the parent's notification; the handler table of GUI,
// broadcasting, posting, hooks and commands.
#include <cstring>

#include "gui/GDisplayDriver.h"
#include "gui/GManager.h"
#include "gui/GMemBlock.h"
#include "gui/GUI.h"
#include "gui/GToolkit.h"

namespace {

// A handler may destroy the widget it runs on; nothing of it is touched
// after that. Widgets made before the manager have no id and cannot be checked.
bool StillAlive(const GUI* widget, uint32_t id) { return id == 0 || GUI_GetWidget(id) == widget; }

// Depth-first search that counts the widget itself and ends at the first modal one.
// GEVENT_DESTROYCHILD uses it to hold back a deletion.
bool SubtreeIsModal(const GUI* widget) {
    if (widget->mState & GUISTATE_MODAL) return true;
    for (uint32_t i = 0; i < widget->mChildren.GetCount(); ++i) {
        const GUI* child = static_cast<const GUI*>(widget->mChildren.GetAt(i));
        if (child && SubtreeIsModal(child)) return true;
    }
    return false;
}

// The result changes meaning with post: sent, it is the handler's answer; posted, it is
// PostEvent's status, since nothing has handled the event yet.
GResult Deliver(GUI* widget, int event, GParam a, GParam b, bool post) {
    if (post) return widget->PostEvent(event, a, b);
    return widget->SendEvent(event, a, b);
}

// Walks the subtree recursively, parent before children or after them. The top widget's own answer
// comes back only in children-first order; parent-first gives 0, and the children's answers are
// dropped in both.
GResult BroadcastTree(GUI* widget, int event, GParam a, GParam b, bool childrenFirst, bool post) {
    const uint32_t id = widget->mId;
    if (!childrenFirst) {
        Deliver(widget, event, a, b, post);
        if (!StillAlive(widget, id)) return 0;
    }
    // Counted anew at each step: beginning widgets may add children.
    for (uint32_t i = 0; i < widget->mChildren.GetCount(); ++i) {
        GUI* child = static_cast<GUI*>(widget->mChildren.GetAt(i));
        if (child) BroadcastTree(child, event, a, b, childrenFirst, post);
        // A child's handler may have destroyed this widget, so this test must come before the loop
        // condition reads mChildren again.
        if (!StillAlive(widget, id)) return 0;
    }
    return childrenFirst ? Deliver(widget, event, a, b, post) : 0;
}

// Takes the low 16 bits as a signed number: 0x0005 gives 5, 0xFFFE gives -2.
int32_t Signed16(uint32_t v) { return int16_t(uint16_t(v & 0xFFFF)); }

}  // namespace

// ---------------------------------------------------------------- sending

GResult GUI::SendEvent(int event, GParam a, GParam b) {
    // Copied to the stack before anything runs, because mId cannot be read once a hook or handler
    // has destroyed the widget. Each later stage compares against this copy before touching
    // members.
    const uint32_t id = mId;
    if (GManager* manager = GUI_GetManager()) {
        // A non-zero answer ends the delivery here: the filter, the widget's own hooks, its
        // handler and the parent's notification are all skipped.
        const GResult r = manager->mGlobalHooks.CallFunction(this, event, a, b);
        if (r) return r;
        if (!StillAlive(this, id)) return 0;
    }
    // A blocked event answers 0, which the caller cannot tell from one nobody handled. The filter
    // may itself send an audio event, hence the check that follows.
    if (FilterEvent(event, a, b)) return 0;
    if (!StillAlive(this, id)) return 0;
    // Suspension covers the function hooks alone; the CallHandler step below does not look at the
    // flag.
    if (mHooks && !(mState & GUISTATE_HOOKSSUSPENDED)) {
        const GResult r = mHooks->CallFunction(this, event, a, b);
        if (r) return r;
        if (!StillAlive(this, id)) return 0;
    }
    const GResult result = HandleEvent(event, a, b);
    if (!StillAlive(this, id)) return result;
    if (mHooks) mHooks->CallHandler(this, event);
    // Reached only by events that passed the filter and that no hook answered. Idle and cursor
    // events are left out even with GS_NOTIFY set.
    if ((mStyle & GS_NOTIFY) && mParent && event != GEVENT_IDLE && event != GEVENT_SETCURSOR)
        mParent->OnChildEvent(this, event, a, b);
    return result;
}

// A missing child gives 0, the same as a handler that did nothing.
GResult GUI::SendEventToChild(uint32_t childId, int event, GParam a, GParam b) {
    GUI* child = FindChildById(childId);
    return child ? child->SendEvent(event, a, b) : 0;
}

GResult GUI_SendEventToId(uint32_t id, int event, GParam a, GParam b) {
    GUI* widget = GUI_GetWidget(id);
    return widget ? widget->SendEvent(event, a, b) : 0;
}

// Queues under the widget's id instead of its pointer. The last argument, 0 here and 1 in
// PostEventFront, is the only difference between the two. Without a manager the answer is 1.
int GUI::PostEvent(int event, GParam a, GParam b) {
    GManager* manager = GUI_GetManager();
    return manager ? manager->PostMessage(mId, event, a, b, 0) : 1;
}

int GUI::PostEventFront(int event, GParam a, GParam b) {
    GManager* manager = GUI_GetManager();
    return manager ? manager->PostMessage(mId, event, a, b, 1) : 1;
}

int GUI_PostMessage(uint32_t targetId, int event, GParam a, GParam b) {
    // Target 0 counts as success with nothing queued, even before the toolkit is initialised,
    // because this test comes first.
    if (targetId == 0) return 0;
    GManager* manager = GUI_GetManager();
    if (!GUI_IsInitialised() || !manager) return GUI_ERR_NOTINIT;
    // Stays in scope until the return, so the message is queued with the host lock held.
    GAutoLock lock(GUI_GetHostLock());
    return manager->PostMessageTo(targetId, event, a, b);
}

int GUI::PeekMessage(int* event, GParam* a, GParam* b, int first, int last, int remove) {
    GManager* manager = GUI_GetManager();
    return manager ? manager->PeekMessage(mId, event, a, b, first, last, remove) : 0;
}

GResult GUI::Broadcast(int event, GParam a, GParam b, uint32_t flags) {
    const bool post = (flags & GUIBC_POST) != 0;
    // Direct-only delivery leaves out the widget itself and all grandchildren, ignores
    // GUIBC_CHILDRENFIRST and returns how many children were addressed. Without the flag the whole
    // subtree is covered, this widget included.
    if (flags & GUIBC_DIRECTONLY) {
        const uint32_t id = mId;
        uint32_t count = 0;
        for (uint32_t i = 0; i < mChildren.GetCount(); ++i) {
            GUI* child = static_cast<GUI*>(mChildren.GetAt(i));
            if (!child) continue;
            Deliver(child, event, a, b, post);
            // Counted before the check below, so a child whose handler destroyed this widget is
            // still in the result.
            ++count;
            if (!StillAlive(this, id)) break;
        }
        return GResult(count);
    }
    return BroadcastTree(this, event, a, b, (flags & GUIBC_CHILDRENFIRST) != 0, post);
}

// ---------------------------------------------------------------- filter

int GUI::FilterEvent(int event, GParam a, GParam b) {
    (void)b;
    // Answers 1 to block the event. These two tests compare ranges, so they depend on the numeric
    // order of the event constants. Being hidden blocks only the mouse range: a hidden but enabled
    // widget still gets keys.
    if (event >= GEVENT_SYSBUTTONDOWN && event <= GEVENT_KEYUP && (mStyle & GS_DISABLE)) return 1;
    if (event >= GEVENT_MOUSEIDLE && event <= GEVENT_MOUSEUP && (mStyle & (GS_HIDE | GS_DISABLE))) return 1;
    switch (event) {
        case GEVENT_BEGIN:
            // Stopped here, a second begin does not reach the widget's hooks either.
            if (IsBegun()) return 1;
            break;
        case GEVENT_END:
        case GEVENT_TIMER:
            if (!IsBegun()) return 1;
            break;
        case GEVENT_SETENABLE:
            // Blocks a request for the state the widget already has: with a = 1 and GS_DISABLE
            // clear, both sides are true. Hooks on the widget therefore hear real changes only.
            if ((a != 0) == !(mStyle & GS_DISABLE)) return 1;
            break;
        case GEVENT_SETVISIBLE:
            if ((a != 0) == !(mStyle & GS_HIDE)) return 1;
            break;
        case GEVENT_IDLE:
            return 0;  // never blocked, never heard
        default: break;
    }
    if (mAudioEffectId && !(mStyle & GS_SILENT)) {
        if (GUI* effect = FindChildById(mAudioEffectId)) {
            // The info lives on this stack frame, so the event has to be sent, not posted. It goes
            // out before the widget's own hooks run, so an event they then answer has already
            // triggered the effect.
            GAudioEffectInfo info{this, event, a, b};
            effect->SendEvent(WEVENT_AUDIOEFFECT, reinterpret_cast<GParam>(&info), 0);
        }
    }
    return 0;
}

// ---------------------------------------------------------------- handler table

GResult GUI::HandleEvent(int event, GParam a, GParam b) {
    const uint32_t id = mId;
    // "Up": an unhandled event goes on to the parent; the result stays the handler's.
    auto up = [&](GResult r) -> GResult {
        // The parent gets a full SendEvent with its own hooks and filter, and may pass the event
        // further up in turn.
        if (r == 0 && StillAlive(this, id) && mParent) mParent->SendEvent(event, a, b);
        return r;
    };
    // Mouse events the widget left alone go to the next widget under the mouse.
    auto nextTarget = [&](GResult r) -> GResult {
        if (r == 0 && StillAlive(this, id)) {
            if (const uint32_t next = FindNextMouseTarget()) GUI_SendEventToId(next, event, a, b);
        }
        return r;
    };
    const uint32_t flags = uint32_t(b);
    switch (event) {
        case GEVENT_SETCURSOR: {
            if (!a) return 0;
            GResult r = OnSetCursor(reinterpret_cast<GDisplayDriver*>(a));
            // Unlike the up path, the parent's answer is returned, so the caller learns whether
            // some widget set a cursor. Modal and popup widgets end the climb.
            if (r == 0 && !(mStyle & (GS_MODAL | GS_POPUP)) && StillAlive(this, id) && mParent)
                r = mParent->SendEvent(event, a, b);
            return r;
        }
        case GEVENT_SYSBUTTONDOWN: return 0;
        case GEVENT_BUTTONDOWN: return up(OnButtonDown(uint32_t(a), flags));
        // Only the low 16 bits of the flags are handed on for a release.
        case GEVENT_BUTTONUP: return up(OnButtonUp(uint32_t(a), flags & 0xFFFF));
        case GEVENT_CHAR: return up(OnChar(uint32_t(a), flags));
        case GEVENT_KEYDOWN: return up(OnKeyDown(uint32_t(a), flags));
        case GEVENT_SYSKEYDOWN: return OnSysKeyDown(uint32_t(a), flags);
        case GEVENT_KEYUP: return up(OnKeyUp(uint32_t(a), flags));
        case GEVENT_MOUSEIDLE: return nextTarget(OnMouseIdle(uint32_t(a), flags));
        case GEVENT_MOUSEMOVE: {
            // Both movements are packed into a, the first coordinate in the low half: 0xFFFE0003
            // gives (3, -2).
            const GPoint delta(Signed16(uint32_t(a)), Signed16(uint32_t(a) >> 16));
            return nextTarget(OnMouseMove(delta, flags));
        }
        case GEVENT_MOUSEDOWN: return nextTarget(OnMouseDown(uint32_t(a), flags));
        case GEVENT_MOUSEUP: return nextTarget(OnMouseUp(uint32_t(a), flags));
        // The event carries an id, and the widget is looked up only at delivery, as it is for the
        // focus events below.
        case GEVENT_CAPTURECHANGED: OnCaptureChanged(GUI_GetWidget(uint32_t(a))); return 0;
        case GEVENT_FOCUSSET: OnFocusSet(GUI_GetWidget(uint32_t(a))); return 0;
        case GEVENT_FOCUSLOST: OnFocusLost(GUI_GetWidget(uint32_t(a))); return 0;
        case GEVENT_CHILDLOSTFOCUS: OnChildLostFocus(GUI_GetWidget(uint32_t(a))); return 0;
        case GEVENT_CHILDGAINEDFOCUS: OnChildGainedFocus(GUI_GetWidget(uint32_t(a))); return 0;
        // Tested again although the filter did so, since hooks run in between and may have begun
        // the widget.
        case GEVENT_BEGIN: return IsBegun() ? 0 : OnBegin();
        case GEVENT_INITIALUPDATE: OnInitialUpdate(); return 0;
        case GEVENT_END:
            if (IsBegun()) OnEnd();
            return 0;
        case GEVENT_IDLE: OnIdle(uint32_t(a)); return 0;
        case GEVENT_TIMER: OnTimer(uint32_t(a)); return 0;
        case GEVENT_DESTROYCHILD: {
            GUI* child = a ? FindChildById(uint32_t(a)) : nullptr;
            if (!child) return 0;
            // Not while it or something in it runs modally: try again next pass.
            if (SubtreeIsModal(child)) {
                // The id is posted, not the pointer, so the retry searches again and ends quietly
                // if the child has gone meanwhile.
                PostEvent(GEVENT_DESTROYCHILD, a, 0);
                return 0;
            }
            // The other two lists must let go first, without running a deleter. Remove comes last
            // because it runs the deleter, after which child must not be used.
            mZList.Detach(child);
            mTabList.Detach(child);
            mChildren.Remove(child);
            return 0;
        }
        case GEVENT_EXIT:
            // A zero from OnExit keeps the event from the children. Otherwise they get code 13 in
            // place of the original: an exit with 5 stores 5 here and 13 in children using the
            // default OnExit.
            if (OnExit(int32_t(uint32_t(a)), GUI_GetWidget(uint32_t(b))) && StillAlive(this, id)) {
                for (uint32_t i = 0; i < mChildren.GetCount(); ++i) {
                    GUI* child = static_cast<GUI*>(mChildren.GetAt(i));
                    if (child) child->SendEvent(GEVENT_EXIT, 13, b);
                    if (!StillAlive(this, id)) break;
                }
            }
            return 0;
        case GEVENT_SETENABLE: {
            const bool wasEnabled = !(mStyle & GS_DISABLE);
            if (wasEnabled && a == 0) {
                // Capture and focus are given up while the widget still counts as enabled; the
                // style bit changes afterwards.
                ReleaseCapture();
                TakeFocusFromSubtree();
            }
            if (a)
                mStyle &= ~GS_DISABLE;
            else
                mStyle |= GS_DISABLE;
            // The state before the change: 1 when disabling, 0 when enabling. A request that
            // changes nothing ends in the filter, and SendEvent then answers 0.
            return wasEnabled ? 1 : 0;
        }
        case GEVENT_SETVISIBLE: {
            const bool wasVisible = !(mStyle & GS_HIDE);
            if (wasVisible && a == 0) ReleaseCapture();
            if (a)
                mStyle &= ~GS_HIDE;
            else
                mStyle |= GS_HIDE;
            return wasVisible ? 1 : 0;
        }
        case GEVENT_SETCOLOR: mColor = uint32_t(a); return 1;
        // Replaces the colour but keeps the top byte: 0x80112233 with 0x00445566 becomes
        // 0x80445566.
        case GEVENT_SETRGB: mColor = (mColor & 0xFF000000u) | (uint32_t(a) & 0x00FFFFFFu); return 1;
        case GEVENT_GETCOLOR: return GResult(mColor);
        case GEVENT_MODIFYSTYLE: {
            const uint32_t old = mStyle;
            // Clears the bits in a, then sets those in b, so a bit in both ends up set: 0x6 with a
            // = 0x2 and b = 0x1 gives 0x5. Changing GS_DISABLE or GS_HIDE this way skips the
            // capture and focus handling above.
            mStyle = (mStyle & ~uint32_t(a)) | uint32_t(b);
            return GResult(old);
        }
        case GEVENT_SETTEXT:
            // A string pointer in a wins over a text id in b; both zero empties the text, and an
            // id that cannot be resolved leaves it unchanged. When the event is posted, the string
            // must stay valid until it is handled.
            if (a) {
                SetText(GUIStr(reinterpret_cast<const char*>(a)));
            } else if (b == 0) {
                SetText(GUI_EmptyStr());
            } else {
                GUIStr text;
                if (text.TrySetTextId(uint32_t(b))) SetText(text);
            }
            return 0;
        case GEVENT_SETSCROLLPOS: mScroll = GPoint(int32_t(uint32_t(a)), int32_t(uint32_t(b))); return 0;
        case GEVENT_LAYOUT: Layout(uint32_t(a)); return 0;
        case GEVENT_SETFOCUS:
            if (!HasFocus() && MayTakeFocus()) SetFocus();
            // Tells whether the widget has the focus now, not whether it changed. The life check
            // comes first because taking the focus can run other handlers.
            return StillAlive(this, id) && HasFocus() ? 1 : 0;
        case GEVENT_COMMAND:
            // A command whose sender no longer exists is dropped.
            if (GUI* sender = GUI_GetWidget(uint32_t(a))) OnCommand(sender, uint32_t(b));
            return 0;
        default: return 0;
    }
}

// ---------------------------------------------------------------- default handlers

void GUI::OnChildEvent(GUI*, int, GParam, GParam) {}
void GUI::OnCommand(GUI*, uint32_t) {}

// The 1 stops GEVENT_SETCURSOR from climbing to the parent; a widget with no cursor of its own
// answers 0 and leaves the choice to it.
int GUI::OnSetCursor(GDisplayDriver* driver) {
    if (!mCursor || !driver) return 0;
    driver->SetCursor(mCursor);
    return 1;
}

GResult GUI::OnBegin() {
    // Until this flag is set the filter blocks GEVENT_TIMER and GEVENT_END, so an override must
    // still reach this code. The initial update is posted, so it runs after the begin has
    // finished.
    mState |= GUISTATE_BEGUN;
    if (mStyle & GS_CMDLISTENER) SetCommandListener(1);
    mIdleStamp = 0;
    return PostEvent(GEVENT_INITIALUPDATE, 0, 0);
}

void GUI::OnInitialUpdate() {}
void GUI::OnTimer(uint32_t) {}
void GUI::OnIdle(uint32_t) {}
// With the flag cleared, a later GEVENT_BEGIN is accepted again.
void GUI::OnEnd() { mState &= ~GUISTATE_BEGUN; }
void GUI::OnCaptureChanged(GUI*) {}

void GUI::OnFocusLost(GUI*) {
    // Only the direct parent is told; the default OnChildLostFocus does nothing, so the news
    // climbs no further by itself.
    if (mParent) mParent->SendEvent(GEVENT_CHILDLOSTFOCUS, mId, 0);
}

void GUI::OnFocusSet(GUI*) {
    if (mParent) mParent->SendEvent(GEVENT_CHILDGAINEDFOCUS, mId, 0);
}

void GUI::OnChildLostFocus(GUI*) {}
void GUI::OnChildGainedFocus(GUI*) {}

int GUI::OnExit(int code, GUI*) {
    mExitCode = code;
    return 1;
}

// A non-zero answer ends the climb in HandleEvent, so keys left over in a modal or popup widget do
// not reach its parent. The value is the style bits themselves, not 1.
int GUI::OnKeyDown(uint32_t, uint32_t) { return int(mStyle & (GS_MODAL | GS_POPUP)); }
int GUI::OnSysKeyDown(uint32_t, uint32_t) { return 0; }
int GUI::OnKeyUp(uint32_t, uint32_t) { return int(mStyle & (GS_MODAL | GS_POPUP)); }
int GUI::OnChar(uint32_t, uint32_t) { return int(mStyle & (GS_MODAL | GS_POPUP)); }
int GUI::OnButtonDown(uint32_t, uint32_t) { return int(mStyle & (GS_MODAL | GS_POPUP)); }
int GUI::OnButtonUp(uint32_t, uint32_t) { return int(mStyle & (GS_MODAL | GS_POPUP)); }
int GUI::OnMouseIdle(uint32_t, uint32_t) { return int(mStyle & (GS_MODAL | GS_POPUP | GS_TOOLWINDOW)); }

int GUI::OnMouseUp(uint32_t, uint32_t) {
    // With the capture held, the release stays here instead of going on to the next widget under
    // the mouse.
    return HasCapture() ? 1 : int(mStyle & (GS_MODAL | GS_POPUP | GS_TOOLWINDOW));
}

// ---------------------------------------------------------------- hooks

int GUI::AddHook(int event, GHookFunction function) {
    if (!mHooks) {
        // Clearing a hook where none exist succeeds without creating the container.
        if (!function) return 0;
        mHooks = new (0, "GHookContainer") GHookContainer();
        if (!mHooks) return 1;
    }
    return mHooks->SetFunction(event, function);
}

int GUI::SetCommandHook(int event, const char* messageName) {
    if (event == GEVENT_COMMAND) return 4;
    // Only the hash is kept, and 0 stands for no command. BroadcastCommandByName hashes names the
    // same way, so equal names give equal commands.
    const uint32_t command = GCrc::FromString(messageName);
    if (!mHooks) {
        if (!command) return 0;
        mHooks = new (0, "GHookContainer") GHookContainer();
        if (!mHooks) return 1;
    }
    return mHooks->SetHandler(event, command);
}

int GUI::IsHookedTo(int event, GHookFunction function) const {
    // A null function gives 0, so an event without a hook is not reported as hooked to null.
    return mHooks && function && mHooks->FindFunction(event) == function ? 1 : 0;
}

uint32_t GUI::GetHookCommand(int event) const { return mHooks ? mHooks->FindHandler(event) : 0; }

int GUI::HasHooks() const { return mHooks && mHooks->GetCount() ? 1 : 0; }

// A flag, not a count: one resume undoes any number of suspends. Global hooks are not affected.
void GUI::SuspendHooks(int on) {
    if (on)
        mState |= GUISTATE_HOOKSSUSPENDED;
    else
        mState &= ~GUISTATE_HOOKSSUSPENDED;
}

int GUI_SetGlobalHook(int event, GHookFunction function) {
    GManager* manager = GUI_GetManager();
    if (!GUI_IsInitialised() || !manager) return GUI_ERR_NOTINIT;
    return manager->mGlobalHooks.SetFunction(event, function);
}

// ---------------------------------------------------------------- commands

void GUI::SetCommandListener(int on) {
    GManager* manager = GUI_GetManager();
    // Without a manager the request is lost, not remembered for later.
    if (!manager) return;
    if (on)
        manager->AddCommandListener(this);
    else
        manager->RemoveCommandListener(this);
}

void GUI::BroadcastCommand(uint32_t command) {
    if (command == 0) return;
    if (GManager* manager = GUI_GetManager()) manager->BroadcastCommand(this, command);
}

void GUI::BroadcastCommandByName(const char* name) { BroadcastCommand(GCrc::FromString(name)); }
