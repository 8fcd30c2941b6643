// The manager: posted messages, the id registry, idle work and tasks, global
// hooks, command listeners and the modal stack; and the input-device list.
#include "gui/GManager.h"
#include "gui/GManagerTestSeam.h"

#include "gui/GInputDevice.h"
#include "gui/GTimer.h"
#include "gui/GToolkit.h"
#include "nixa/timer.h"

namespace {

// Carries messages to widgets and runs the toolkit's periodic work. PostMessage queues a record
// under a target id; Dispatch later pops it, looks the id up in the sorted registry and sends the
// event. The same pass gives widgets idle events and calls tasks when the idle period is over,
// then polls sync tasks and timers. BroadcastCommand feeds the same queue, limited to the sender's
// modal ancestor and the listeners under it. The manager and the device list are single objects
// behind these pointers, null until their create functions have run.
GManager* gManager = nullptr;
GInputDeviceList* gDevices = nullptr;
// Ids are never reused, not even across a restart of the toolkit.
uint32_t gNextId = 1;

// The containers hold untyped pointers, so those that own their items get a function that restores
// the type before deleting. Widgets are added without one: the registry, the listeners and the
// modal stack do not own them.
void DeleteMsg(void* item) { delete static_cast<GMsg*>(item); }
void DeleteTask(void* item) { delete static_cast<GTask*>(item); }
void DeleteHook(void* item) { delete static_cast<GHook*>(item); }
void DeleteDevice(void* item) { delete static_cast<GInputDevice*>(item); }

// Registry and listener order: ids compared as unsigned numbers.
int CompareWidgetId(const void* item, const void* key) {
    const uint32_t a = static_cast<const GUI*>(item)->mId;
    const uint32_t b = *static_cast<const uint32_t*>(key);
    // Compared rather than subtracted, since the difference of two unsigned ids can have the wrong
    // sign as an int.
    return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace

// ---------------------------------------------------------------- hooks

int GHookContainer::SetFunction(int event, GHookFunction function) {
    for (uint32_t i = 0; i < GetCount(); ++i) {
        GHook* hook = GetHook(i);
        // Records that hold only a command are passed over: a function and a command for the same
        // event live in separate records, at most one of each when set through these methods.
        if (hook && hook->mEvent == event && hook->mFunction) {
            if (function) {
                hook->mFunction = function;
                return 0;
            }
            return RemoveAt(i) == 0 ? 0 : 1;
        }
    }
    // Removing a function that was not set counts as success.
    if (!function) return 0;
    GHook* hook = new (0, "GHook") GHook(event, function, 0);
    if (!hook) return 1;
    if (Add(hook, DeleteHook) != 0) {
        delete hook;
        return 1;
    }
    return 0;
}

int GHookContainer::SetHandler(int event, uint32_t command) {
    // A command must never trigger a further command.
    if (event == GEVENT_COMMAND) return 4;
    for (uint32_t i = 0; i < GetCount(); ++i) {
        GHook* hook = GetHook(i);
        if (hook && hook->mEvent == event && hook->mCommand) {
            if (command) {
                hook->mCommand = command;
                return 0;
            }
            // Command 0 asks for removal, so a command record never holds 0 and FindHandler can
            // return 0 for none.
            return RemoveAt(i) == 0 ? 0 : 1;
        }
    }
    if (!command) return 0;
    GHook* hook = new (0, "GHook") GHook(event, nullptr, command);
    if (!hook) return 1;
    if (Add(hook, DeleteHook) != 0) {
        delete hook;
        return 1;
    }
    return 0;
}

GHookFunction GHookContainer::FindFunction(int event) const {
    for (uint32_t i = 0; i < GetCount(); ++i) {
        const GHook* hook = GetHook(i);
        if (hook && hook->mEvent == event && hook->mFunction) return hook->mFunction;
    }
    return nullptr;
}

uint32_t GHookContainer::FindHandler(int event) const {
    for (uint32_t i = 0; i < GetCount(); ++i) {
        const GHook* hook = GetHook(i);
        if (hook && hook->mEvent == event && hook->mCommand) return hook->mCommand;
    }
    return 0;
}

GResult GHookContainer::CallFunction(GUI* widget, int event, GParam a, GParam b) {
    if (!widget) return 0;
    // The hook may remove its own record: only the function pointer is used.
    const GHookFunction function = FindFunction(event);
    // An event without a function gives 0, the same as a function that returns 0.
    return function ? function(widget, event, a, b) : 0;
}

void GHookContainer::CallHandler(GUI* widget, int event) {
    if (!widget) return;
    const uint32_t command = FindHandler(event);
    if (command) widget->SendCommand(command);
}

// ---------------------------------------------------------------- modal stack

int GModalStack::Push(GUI* widget) { return mQueue.PushFront(widget) == 0 ? 0 : 1; }

int GModalStack::Remove(GUI* widget) { return mQueue.Detach(widget) == 0 ? 0 : 6; }

// Push adds at the front, so the front is the modal widget opened last.
GUI* GModalStack::Top() const { return static_cast<GUI*>(mQueue.PeekFront()); }

int GModalStack::Contains(const GUI* widget) const { return widget && mQueue.Contains(widget) ? 1 : 0; }

int GModalStack::ForEach(int (*fn)(GUI* widget, GParam a, GParam user), GParam a, GParam user) {
    int result = 0;
    if (!fn) return result;
    // The count is read again each turn, so a callback that shrinks the stack does not lead the
    // walk past its end. A callback result of 0 stops the walk.
    for (uint32_t i = 0; i < mQueue.GetCount(); ++i) {
        GUI* widget = static_cast<GUI*>(mQueue.GetAt(i));
        result = fn(widget, a, user);
        if (result == 0) break;
    }
    return result;
}

// ---------------------------------------------------------------- manager

GManager::GManager() {
    // A constructor has no result to report failure with, so GUI_CreateManager checks the lock and
    // the modal stack afterwards.
    mLock = GUI_CreateHostLock();
    mModalStack = new (0, "GModalStack") GModalStack();
}

GManager::~GManager() {
    delete mModalStack;
    mModalStack = nullptr;
    // The lock goes before the containers are emptied, so no other thread may still be posting or
    // looking up widgets by now.
    GUI_DeleteHostLock(mLock);
    mLock = nullptr;
    mCommandListeners.Clear();
    mWidgets.Clear();
    mQueue.Clear();
    mGlobalHooks.Clear();
    mTasks.Clear();
}

int GManager::PostMessage(uint32_t target, int event, GParam a, GParam b, int front) {
    // Many short-lived messages: keep them at the high end of the heap.
    GMsg* msg = new (GUI_MEM_SCRATCH, "GMsg") GMsg(target, event, a, b);
    if (!msg) return 1;
    // Only a front of exactly 1 jumps the queue; other values append. DeleteMsg goes along so that
    // the queue can free messages that Dispatch never pops.
    const int rc = front == 1 ? mQueue.PushFront(msg, DeleteMsg) : mQueue.PushBack(msg, DeleteMsg);
    if (rc != 0) {
        delete msg;
        return 1;
    }
    return 0;
}

int GManager::PostMessageTo(uint32_t target, int event, GParam a, GParam b) {
    // No widget is ever given id 0, so such a message could not be delivered.
    if (target == 0) return 6;
    GAutoLock lock(mLock);
    return PostMessage(target, event, a, b, 0);
}

int GManager::PeekMessage(uint32_t target, int* event, GParam* a, GParam* b, int first, int last,
                          int remove) {
    // The walk follows the node chain directly, so it holds the queue's own lock to keep the chain
    // from changing under it.
    GAutoLock lock(mQueue.mLock);
    for (GQElement* node = mQueue.mHead; node; node = node->mNext) {
        GMsg* msg = static_cast<GMsg*>(node->mItem);
        // Both ends of the range count: first 10 and last 20 accept events 10 and 20. The match
        // nearest the front wins.
        if (!msg || msg->mTarget != target || msg->mEvent < first || msg->mEvent > last) continue;
        if (event) *event = msg->mEvent;
        if (a) *a = msg->mA;
        if (b) *b = msg->mB;
        // The fields were copied out above because msg may not be used after this.
        if (remove) mQueue.Remove(msg);
        return 1;
    }
    return 0;
}

void GManager::FlushMessages(int event) { FlushMessageRange(event, event); }

void GManager::FlushMessageRange(int first, int last) {
    struct Range {
        int first, last;
    } range{first, last};
    GAutoLock lock(mLock);
    // The lambda captures nothing, so the bounds reach it through the user pointer.
    mQueue.RemoveIf(
        [](void* item, void* user) -> int {
            const auto* msg = static_cast<const GMsg*>(item);
            const auto* r = static_cast<const Range*>(user);
            return msg && msg->mEvent >= r->first && msg->mEvent <= r->last;
        },
        &range);
}

void GManager::Dispatch() {
    // Messages: as many as were queued when the pass began, counted again
    // whenever the widget set changed meanwhile (not before the pass).
    mRegistryChanged = 0;
    // The limit keeps handlers that post again from holding the pass forever: with 3 messages
    // queued and one posted by each handler, 3 are sent and 3 wait for the next pass.
    uint32_t n = mQueue.GetCount();
    while (n > 0) {
        GMsg* msg = static_cast<GMsg*>(mQueue.PopFront());
        if (!msg) break;
        // The id is looked up only at delivery, so a message whose widget has been unregistered
        // since posting finds nothing and is just freed.
        if (GUI* widget = FindWidget(msg->mTarget)) widget->SendEvent(msg->mEvent, msg->mA, msg->mB);
        delete msg;
        // With one message left, a handler that registers a widget and posts two messages sets n
        // to 2, so both are still sent in this pass.
        if (mRegistryChanged) {
            mRegistryChanged = 0;
            n = mQueue.GetCount();
        } else {
            --n;
        }
    }

    // Idle events and tasks, at most once per idle period; a late pass does
    // not catch up.
    const uint32_t now = GUI_GetTickCount();
    const uint32_t period = uint32_t(mIdlePeriod);
    // 0 means no idle pass has run yet. Stepping back one period makes the first one due at once:
    // now 5000 and period 100 give 4900.
    if (mLastIdle == 0) mLastIdle = now - period;
    // The signed difference stays right when the tick count wraps: now 5 and mLastIdle 4294967286
    // give 15.
    if (int32_t(now - mLastIdle) >= mIdlePeriod) {
        // The count is read again each turn because an idle handler may register or unregister
        // widgets.
        for (uint32_t i = 0; i < mWidgets.GetCount(); ++i) {
            GUI* widget = static_cast<GUI*>(mWidgets.GetAt(i));
            if (!widget) continue;
            // A stamp of 4900 with now 5020 gives 120. Without an earlier stamp, or when the stamp
            // is not below now, as after the tick count wraps, the nominal period is reported.
            const uint32_t elapsed =
                (widget->mIdleStamp != 0 && widget->mIdleStamp < now) ? now - widget->mIdleStamp : period;
            // Stamped before the event, since the handler may destroy the widget; nothing of it is
            // touched afterwards.
            widget->mIdleStamp = now;
            widget->SendEvent(GEVENT_IDLE, elapsed, 0);
        }
        for (uint32_t i = 0; i < mTasks.GetCount(); ++i) {
            GTask* task = static_cast<GTask*>(mTasks.GetAt(i));
            if (!task || !task->mFunction) continue;
            const uint32_t elapsed =
                (task->mLastCall != 0 && task->mLastCall < now) ? now - task->mLastCall : period;
            task->mLastCall = now;
            // The task may remove itself: nothing of it is touched afterwards.
            task->mFunction(int32_t(elapsed));
        }
        mLastIdle = now;
    }

    // These two run on every pass, whether or not the idle period is over.
    SYNCTASK_poll(0);
    GUI_UpdateTimers();
}

uint32_t GManager::RegisterWidget(GUI* widget) {
    if (!widget) return 0;
    // Look-ups from other threads hold this lock; growing the registry must not
    // move it under them.
    GAutoLock lock(mLock);
    const uint32_t id = gNextId;
    // Ids grow with every registration, so appending keeps the registry sorted.
    widget->mId = id;
    if (mWidgets.Add(widget) != 0) {
        // Taking the id back marks the widget as unregistered again, which UnregisterWidget and
        // AddCommandListener test for.
        widget->mId = 0;
        return 0;
    }
    // Ids run 1, 5, 9 and so on, which leaves 0 free to mean no widget. A failed registration uses
    // up no id.
    gNextId += 4;
    mRegistryChanged = 1;
    return id;
}

int GManager::UnregisterWidget(GUI* widget) {
    if (!widget) return 6;
    GAutoLock lock(mLock);
    mRegistryChanged = 1;
    // Done before the id test, so the widget leaves the listeners even if it is not in the
    // registry. BroadcastCommand reads listeners through their pointers, so a destroyed widget
    // must not stay there.
    RemoveCommandListener(widget);
    if (widget->mId == 0) return 6;
    const int index = mWidgets.FindIndexSorted(CompareWidgetId, &widget->mId);
    // The search matches by id alone, so the pointer is checked too before anything is removed.
    // The widget keeps its mId, and a second call finds nothing and returns 6.
    if (index < 0 || mWidgets.GetAt(uint32_t(index)) != widget) return 6;
    mWidgets.RemoveAt(uint32_t(index));
    return 0;
}

GUI* GManager::FindWidget(uint32_t id) const {
    if (id == 0) return nullptr;
    GAutoLock lock(mLock);
    return static_cast<GUI*>(mWidgets.FindSorted(CompareWidgetId, &id));
}

void GManager::AddTask(GTaskFunction function) {
    if (!function) return;
    // The function pointer is the task's identity: adding it twice leaves one task, and RemoveTask
    // finds it by the same pointer.
    for (uint32_t i = 0; i < mTasks.GetCount(); ++i)
        if (static_cast<GTask*>(mTasks.GetAt(i))->mFunction == function) return;
    GTask* task = new (0, "GTask") GTask(function);
    // The list owns the task only if Add succeeds. When memory runs out the task is not added and
    // the caller gets no sign of it.
    if (task && mTasks.Add(task, DeleteTask) != 0) delete task;
}

void GManager::RemoveTask(GTaskFunction function) {
    for (uint32_t i = 0; i < mTasks.GetCount(); ++i) {
        if (static_cast<GTask*>(mTasks.GetAt(i))->mFunction == function) {
            mTasks.RemoveAt(i);
            return;
        }
    }
}

// The stack is null if its allocation failed in the constructor. The codes then match those of
// GModalStack: 1 for a failed push, 6 for a failed removal.
int GManager::PushModal(GUI* widget) { return mModalStack ? mModalStack->Push(widget) : 1; }
int GManager::RemoveModal(GUI* widget) { return mModalStack ? mModalStack->Remove(widget) : 6; }
GUI* GManager::GetModalWidget() const { return mModalStack ? mModalStack->Top() : nullptr; }
int GManager::IsModal(const GUI* widget) const { return mModalStack ? mModalStack->Contains(widget) : 0; }

int GManager::ForEachModal(int (*fn)(GUI* widget, GParam a, GParam user), GParam a, GParam user) {
    return mModalStack ? mModalStack->ForEach(fn, a, user) : 0;
}

void GManager::AddCommandListener(GUI* widget) {
    // The list is sorted by id, so a widget must be registered before it can listen.
    if (!widget || widget->mId == 0 || IsCommandListener(widget)) return;
    mCommandListeners.SortedInsert(CompareWidgetId, &widget->mId, widget);
}

void GManager::RemoveCommandListener(GUI* widget) {
    if (!widget) return;
    // Searched by pointer rather than by id, so it also works for a widget whose mId is 0.
    const int index = mCommandListeners.IndexOf(widget);
    if (index >= 0) mCommandListeners.RemoveAt(uint32_t(index));
}

int GManager::IsCommandListener(const GUI* widget) const {
    return widget && mCommandListeners.IndexOf(widget) >= 0 ? 1 : 0;
}

void GManager::BroadcastCommand(GUI* sender, uint32_t command) {
    if (!sender || !sender->IsInModal()) return;
    GUI* root = sender->FindModalAncestor();
    if (!root) return;
    bool served = false;
    // Commands are posted, not sent, so listeners run later from Dispatch and cannot change this
    // list during the walk.
    for (uint32_t i = 0; i < mCommandListeners.GetCount(); ++i) {
        GUI* listener = static_cast<GUI*>(mCommandListeners.GetAt(i));
        if (!listener || listener == sender) continue;
        if (listener->FindModalAncestor() == root)
            PostMessage(listener->mId, GEVENT_COMMAND, sender->mId, command, 0);
        // Remembers that the root was reached as a listener, so the line after the loop does not
        // post to it twice.
        if (listener == root) served = true;
    }
    // The root gets the command even if it does not listen. With sender 5, root 1 and listeners 5
    // and 9 under that root, messages go to 9 and then to 1.
    if (sender != root && !served) PostMessage(root->mId, GEVENT_COMMAND, sender->mId, command, 0);
}

GManager* GUI_GetManager() { return gManager; }

int GUI_CreateManager() {
    // A repeated call keeps the existing manager and reports success.
    if (gManager) return 0;
    gManager = new (0, "GManager") GManager();
    if (!gManager) return 1;
    bool complete = gManager->mModalStack != nullptr;
    // A host that makes locks must have made every one of them: a queue
    // without its lock is not safe to post to from another thread.
    if (GUI_HostHasLocks())
        complete = complete && gManager->mLock && gManager->mQueue.mLock && gManager->mModalStack->mQueue.mLock;
    // A partly built manager is taken down again, so GUI_GetManager returns null after a failure.
    if (!complete) {
        GUI_DestroyManager();
        return 1;
    }
    return 0;
}

void GUI_DestroyManager() {
    delete gManager;
    gManager = nullptr;
}

// ---------------------------------------------------------------- input devices

GInputDeviceList::~GInputDeviceList() { mDevices.Clear(); }

void GInputDeviceList::Add(GInputDevice* device) {
    if (!device) return;
    device->Reset();
    // The list takes the device over in either case: one that cannot be stored is deleted, so the
    // caller must not use it afterwards without checking the list.
    if (mDevices.Add(device, DeleteDevice) != 0) delete device;
}

void GInputDeviceList::ResetAll() {
    for (uint32_t i = 0; i < mDevices.GetCount(); ++i)
        if (GInputDevice* device = GetDevice(i)) device->Reset();
}

void GInputDeviceList::PollAll(GUI* target) {
    for (uint32_t i = 0; i < mDevices.GetCount(); ++i)
        if (GInputDevice* device = GetDevice(i)) device->Poll(target);
}

int GUI_CreateInputDeviceList() {
    if (!gDevices) gDevices = new (0, "GInputDeviceList") GInputDeviceList();
    // Without memory the toolkit simply runs without devices.
    return 0;
}

int GUI_DestroyInputDeviceList() {
    delete gDevices;
    gDevices = nullptr;
    return 0;
}

GInputDeviceList* GUI_GetInputDeviceList() { return gDevices; }

void GUI_AddInputDevice(GInputDevice* device) {
    if (gDevices) gDevices->Add(device);
}

int GUI_PollInputDevices(GUI* target) {
    // While a modal widget is open it receives all polled input in place of the given target.
    if (GUI* modal = GUI_GetModalWidget()) target = modal;
    // Tested after the modal widget has been put in, so a null target is accepted while one is
    // open.
    if (!target) return 6;
    if (gDevices) gDevices->PollAll(target);
    return 0;
}

uint32_t GUI_GetQueuedMessageCount() {
    GManager* manager = GUI_GetManager();
    return manager ? manager->mQueue.GetCount() : 0;
}

void GUI_ResetInputDevices() {
    if (gDevices) gDevices->ResetAll();
    // Marked even when there is no device list.
    GUI_MarkInputTime();
}

void GUI_SetInputEnabled(int on) {
    // The switch lives in the device list, so without one the request has no effect and
    // GUI_IsInputEnabled reports 0.
    if (gDevices) gDevices->mEnabled = on;
}

int GUI_IsInputEnabled() { return gDevices ? gDevices->mEnabled : 0; }
