// The manager: ids, the message loop's bounded passes, peeking and flushing,
// idle events and tasks on the stepped clock, the modal stack, the hook
// container, and the input-device list.
#include "ToolkitHarness.h"
#include "gui/GInputDevice.h"
#include "gui/GManagerTestSeam.h"
#include "gui/GTimer.h"
#include "gui/GTimerTestSeam.h"

namespace {

using harness::Entry;
using harness::Journal;
using harness::JournalOf;

// Tests use Probe widgets from the harness, which record the events they get in a journal.
// Dispatch runs one pass, and time moves only when ManualClock is advanced.
class Manager : public ToolkitTest {
protected:
    // Asked for on each call, so no test keeps a manager pointer across a shutdown and a new
    // GUI_Init.
    GManager* M() { return GUI_GetManager(); }
};

TEST_F(Manager, IdsStartAt1AndGrowBy4WithoutReuse) {
    Probe* a = RootProbe("a");
    Probe* b = RootProbe("b");
    // Ids run 1, 5, 9 and so on, so every id minus 1 is a multiple of 4.
    EXPECT_EQ(b->mId, a->mId + 4);
    EXPECT_EQ((a->mId - 1) % 4, 0u);
    const uint32_t bId = b->mId;
    GUI_DestroyWidget(b);
    // b is already destroyed, so it must leave the list of roots that are destroyed later.
    mRoots.pop_back();
    Probe* c = RootProbe("c");
    EXPECT_EQ(c->mId, bId + 4) << "never reused";
    EXPECT_EQ(GUI_GetWidget(bId), nullptr);
    EXPECT_EQ(GUI_GetWidget(c->mId), c);
    EXPECT_EQ(GUI_GetWidget(0), nullptr);
    EXPECT_EQ(GUI_IsWidget(a->mId), 1);
    EXPECT_EQ(GUI_IsWidget(bId), 0);
    EXPECT_EQ(GUI_GetWidgetCount(), 2u);
    EXPECT_EQ(M()->UnregisterWidget(nullptr), 6);
}

// A pass normally delivers the number of messages queued at its start. In round 0 the fourth
// message, posted while the first is handled, waits for the next pass: 3, then 1. In round 1 the
// handler also makes a widget, which lifts that bound, and the same pass delivers all 4.
TEST_F(Manager, APassDeliversWhatWasQueuedUnlessTheWidgetSetChanges) {
    Probe* w = RootProbe("w");
    Probe* spawner = nullptr;
    bool spawn = false;
    w->onEvent = [&](int event, GParam a, GParam) -> GResult {
        // Only message 1 triggers the extra post; without this test, message 4 would post another
        // and the counts would not settle.
        if (event == GEVENT_SETCOLOR && a == 1) {
            w->PostEvent(GEVENT_SETCOLOR, 4, 0);
            if (spawn) spawner = new Probe(w, "spawned");
        }
        return -1;
    };
    for (int round = 0; round < 2; ++round) {
        spawn = round == 1;
        for (GParam n = 1; n <= 3; ++n) w->PostEvent(GEVENT_SETCOLOR, n, 0);
        Journal().clear();
        Dispatch();
        EXPECT_EQ(JournalOf({GEVENT_SETCOLOR}).size(), spawn ? 4u : 3u) << "round " << round;
        Journal().clear();
        Dispatch();
        EXPECT_EQ(JournalOf({GEVENT_SETCOLOR}).size(), spawn ? 0u : 1u) << "round " << round;
    }
    EXPECT_NE(spawner, nullptr);
}

TEST_F(Manager, PeekAndFlush) {
    Probe* a = RootProbe("a");
    Probe* b = RootProbe("b");
    M()->PostMessage(a->mId, GEVENT_KEYDOWN, 1, 0, 0);
    M()->PostMessage(b->mId, GEVENT_MOUSEMOVE, 2, 0, 0);
    M()->PostMessage(a->mId, GEVENT_MOUSEDOWN, 3, 0, 0);
    M()->PostMessage(a->mId, GEVENT_MOUSEUP, 4, 0, 0);
    M()->PostMessage(b->mId, GEVENT_KEYDOWN, 5, 0, 0);
    int event = 0;
    // pb starts at 9 so that the 0 read back proves the peek wrote it.
    GParam pa = 0, pb = 9;
    // Only messages for the asking widget with an event inside the range count. The key message
    // for a and the mouse move for b are passed over, and the final 1 takes the match out of the
    // queue.
    EXPECT_EQ(a->PeekMessage(&event, &pa, &pb, GEVENT_MOUSEIDLE, GEVENT_MOUSEUP, 1), 1);
    EXPECT_EQ(event, GEVENT_MOUSEDOWN);
    EXPECT_EQ(pa, 3u);
    EXPECT_EQ(pb, 0u);
    EXPECT_EQ(GUI_GetQueuedMessageCount(), 4u);
    EXPECT_EQ(a->PeekMessage(&event, &pa, &pb, GEVENT_MOUSEIDLE, GEVENT_MOUSEUP, 0), 1);
    EXPECT_EQ(pa, 4u) << "the next one; not removed";
    EXPECT_EQ(GUI_GetQueuedMessageCount(), 4u);
    EXPECT_EQ(a->PeekMessage(&event, &pa, &pb, GEVENT_CHAR, GEVENT_CHAR, 1), 0);

    // This drops the key messages of both widgets. The mouse move for b and the button release for
    // a remain, which makes 2.
    M()->FlushMessages(GEVENT_KEYDOWN);
    EXPECT_EQ(GUI_GetQueuedMessageCount(), 2u);
    EXPECT_EQ(b->PeekMessage(&event, &pa, &pb, 1, 100, 0), 1);
    EXPECT_EQ(event, GEVENT_MOUSEMOVE);
    // Id 0 belongs to no widget, so the post is refused with 6 and nothing is queued.
    EXPECT_EQ(M()->PostMessageTo(0, GEVENT_KEYDOWN, 0, 0), 6);
    GUI_FlushInputMessages();
    EXPECT_EQ(GUI_GetQueuedMessageCount(), 0u);
}

TEST_F(Manager, IdleEventsCarryTheTicksSinceEachWidgetsLastOne) {
    Probe* old = RootProbe("old");
    old->logIdle = true;
    // This sets the starting point for old, so that after 5 more ticks its next idle event carries
    // 5. A widget that has had none yet, such as fresh, is given the idle period, here 1.
    Dispatch();  // first idle step: the idle period
    ManualClock::Advance(5);
    Probe* fresh = RootProbe("fresh");
    fresh->logIdle = true;
    Probe* late = nullptr;
    // A widget made during the idle step still gets its turn in it.
    old->onEvent = [&](int event, GParam, GParam) -> GResult {
        // Testing late makes the handler create just one widget, although it runs at every idle
        // step.
        if (event == GEVENT_IDLE && !late) {
            late = RootProbe("late");
            late->logIdle = true;
        }
        return -1;
    };
    Journal().clear();
    Dispatch();
    EXPECT_EQ(JournalOf({GEVENT_IDLE}), (std::vector<std::string>{Entry("old", GEVENT_IDLE, 5), Entry("fresh", GEVENT_IDLE, 1),
                                                                 Entry("late", GEVENT_IDLE, 1)}));
    // A second pass within the same tick runs no idle step.
    Journal().clear();
    Dispatch();
    EXPECT_TRUE(JournalOf({GEVENT_IDLE}).empty());
    // A longer idle period: nothing until it has passed, and no catching up.
    GUI_SetIdlePeriod(10);
    EXPECT_EQ(GUI_GetIdlePeriod(), 10);
    ManualClock::Advance(9);
    Dispatch();
    EXPECT_TRUE(JournalOf({GEVENT_IDLE}).empty());
    // 9 + 25 = 34 ticks have passed, more than three periods of 10, yet each of the three widgets
    // gets a single event. The next period is counted from this step, so 10 more ticks are enough.
    ManualClock::Advance(25);
    Dispatch();
    EXPECT_EQ(JournalOf({GEVENT_IDLE}).size(), 3u);
    Journal().clear();
    ManualClock::Advance(10);
    Dispatch();
    EXPECT_EQ(JournalOf({GEVENT_IDLE})[0], Entry("old", GEVENT_IDLE, 10));
}

// The idle step stops at the widget that destroyed itself, so b gets nothing in that pass and has
// its turn one tick later.
TEST_F(Manager, AWidgetDestroyedInItsIdleEventMakesTheNextOneWait) {
    Probe* a = RootProbe("a");
    Probe* b = RootProbe("b");
    b->logIdle = true;
    a->onEvent = [&](int event, GParam, GParam) -> GResult {
        if (event == GEVENT_IDLE) {
            GUI_DestroyWidget(a);
            return 1;
        }
        return -1;
    };
    // Taken off the list beforehand, because a destroys itself during the pass and the list must
    // not keep a dead pointer.
    mRoots.erase(mRoots.begin());
    Dispatch();
    EXPECT_TRUE(JournalOf({GEVENT_IDLE}).empty());
    ManualClock::Advance(1);
    Dispatch();
    EXPECT_EQ(JournalOf({GEVENT_IDLE}).size(), 1u);
}

// Tasks are plain functions that receive only the elapsed ticks, so their log has to be global. An
// entry is the task's letter and its ticks, such as "A3".
std::vector<std::string> gTaskLog;
void TaskA(int32_t elapsed) { gTaskLog.push_back("A" + std::to_string(elapsed)); }
void TaskB(int32_t elapsed) { gTaskLog.push_back("B" + std::to_string(elapsed)); }
// Changes the task list while the manager is walking it.
void SelfRemoving(int32_t) {
    gTaskLog.push_back("S");
    GUI_RemoveTask(&SelfRemoving);
}

TEST_F(Manager, TasksRunOncePerIdleStepInOrder) {
    gTaskLog.clear();
    GUI_AddTask(&TaskA);
    GUI_AddTask(&TaskA);  // once
    GUI_AddTask(&SelfRemoving);
    GUI_AddTask(&TaskB);
    GUI_AddTask(nullptr);
    // The second TaskA and the null were ignored, leaving three tasks.
    EXPECT_EQ(M()->mTasks.GetCount(), 3u);
    Dispatch();
    // The task after the one that removed itself waits for the next step.
    EXPECT_EQ(gTaskLog, (std::vector<std::string>{"A1", "S"}));
    // After 3 ticks TaskA gets 3. TaskB was held back in the first step and has never run, so it
    // starts with the idle period, 1.
    ManualClock::Advance(3);
    Dispatch();
    EXPECT_EQ(gTaskLog, (std::vector<std::string>{"A1", "S", "A3", "B1"}));
    GUI_RemoveTask(&TaskA);
    // Removing a task that is no longer in the list does nothing.
    GUI_RemoveTask(&TaskA);
    ManualClock::Advance(2);
    Dispatch();
    EXPECT_EQ(gTaskLog.back(), "B2");
    EXPECT_EQ(M()->mTasks.GetCount(), 1u);
    GUI_RemoveTask(&TaskB);
}

TEST_F(Manager, ModalStackAndHookContainer) {
    Probe* a = RootProbe("a");
    Probe* b = RootProbe("b");
    // A stack of the test's own, so pushing the probes does not start a modal run.
    GModalStack stack;
    EXPECT_EQ(stack.Top(), nullptr);
    EXPECT_EQ(stack.Push(a), 0);
    EXPECT_EQ(stack.Push(b), 0);
    EXPECT_EQ(stack.Top(), b);
    std::vector<GUI*> seen;
    static std::vector<GUI*>* sSeen;
    sSeen = &seen;
    EXPECT_EQ(stack.ForEach([](GUI* w, GParam, GParam) { sSeen->push_back(w); return 1; }, 0, 0), 1);
    EXPECT_EQ(seen, (std::vector<GUI*>{b, a})) << "top down";
    // A widget can be removed from below the top: b stays where it is. A second removal finds
    // nothing and returns 6.
    EXPECT_EQ(stack.Remove(a), 0);
    EXPECT_EQ(stack.Remove(a), 6);
    EXPECT_TRUE(stack.Contains(b) && !stack.Contains(a));

    GHookContainer hooks;
    auto f1 = [](GUI*, int, GParam, GParam) -> GResult { return 1; };
    auto f2 = [](GUI*, int, GParam a, GParam) -> GResult { return GResult(a); };
    EXPECT_EQ(hooks.SetFunction(GEVENT_CHAR, f1), 0);
    // A function hook and a command hook for the same event are separate entries. Setting another
    // function replaces only the function, so the count stays 2, and setting null removes only the
    // function.
    EXPECT_EQ(hooks.SetHandler(GEVENT_CHAR, 77), 0);
    EXPECT_EQ(hooks.SetFunction(GEVENT_CHAR, f2), 0);
    EXPECT_EQ(hooks.GetCount(), 2u) << "replaced, not added";
    EXPECT_EQ(hooks.CallFunction(a, GEVENT_CHAR, 42, 0), 42);
    // Without a widget the hook is not called: it would have returned 42, and the result is 0.
    EXPECT_EQ(hooks.CallFunction(nullptr, GEVENT_CHAR, 42, 0), 0);
    EXPECT_EQ(hooks.FindHandler(GEVENT_CHAR), 77u);
    EXPECT_EQ(hooks.SetHandler(GEVENT_COMMAND, 77), 4);
    EXPECT_EQ(hooks.SetFunction(GEVENT_CHAR, nullptr), 0);
    EXPECT_EQ(hooks.FindFunction(GEVENT_CHAR), nullptr);
    EXPECT_EQ(hooks.FindHandler(GEVENT_CHAR), 77u) << "the command hook stays";
    EXPECT_EQ(hooks.GetCount(), 1u);
}

// Writes each call to a log owned by the test. The destructor writes too, so the log must outlive
// the device.
class CountingDevice : public GInputDevice {
public:
    explicit CountingDevice(std::vector<std::string>* log, const char* name) : GInputDevice(3), mLog(log), mName(name) {}
    ~CountingDevice() override { mLog->push_back(std::string(mName) + " deleted"); }
    GUI* Poll(GUI* root) override {
        mLog->push_back(std::string(mName) + " poll " + (root ? root->mName.GetNarrow() : "-"));
        return root;
    }
    void Reset() override {
        mLog->push_back(std::string(mName) + " reset");
        GInputDevice::Reset();
    }
    std::vector<std::string>* mLog;
    const char* mName;
};

TEST_F(Manager, InputDevicesArePolledInOrderForTheModalWidget) {
    std::vector<std::string> log;
    // Adding a device hands it over to the toolkit, which is why nothing here deletes it, and
    // resets it at once. A null device is ignored.
    GUI_AddInputDevice(new CountingDevice(&log, "keys"));
    GUI_AddInputDevice(new CountingDevice(&log, "mouse"));
    GUI_AddInputDevice(nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"keys reset", "mouse reset"}));
    Probe* root = RootProbe("root");
    Probe* dialog = RootProbe("dialog");
    log.clear();
    EXPECT_EQ(GUI_PollInputDevices(root), 0);
    root->Begin();
    dialog->Begin();
    ASSERT_EQ(dialog->BeginModal(), 1);
    // root is passed again, but the modal dialog is what the devices are polled for.
    EXPECT_EQ(GUI_PollInputDevices(root), 0);
    dialog->EndModal();
    // Without a widget the call returns 6 before any device is polled, so the log gets no entry
    // for it.
    EXPECT_EQ(GUI_PollInputDevices(nullptr), 6);
    EXPECT_EQ(log, (std::vector<std::string>{"keys poll root", "mouse poll root", "keys poll dialog",
                                             "mouse poll dialog"}));
    EXPECT_EQ(GUI_IsInputEnabled(), 1);
    GUI_SetInputEnabled(0);
    EXPECT_EQ(GUI_IsInputEnabled(), 0);
    log.clear();
    // Switching input off does not prevent a reset: both devices still receive it.
    GUI_ResetInputDevices();
    EXPECT_EQ(log, (std::vector<std::string>{"keys reset", "mouse reset"}));
    // The list deletes its devices when the toolkit stops.
    log.clear();
    // The widgets must go before the shutdown, and the list is emptied so that they are not
    // destroyed twice. Stopping inside the test lets the deleted devices write to the log while it
    // still exists.
    for (GUI* w : mRoots) GUI_DestroyWidget(w);
    mRoots.clear();
    ASSERT_EQ(GUI_Shutdown(), GUI_OK);
    EXPECT_EQ(log, (std::vector<std::string>{"keys deleted", "mouse deleted"}));
    // Before GUI_Init a device is neither added nor deleted.
    CountingDevice outside(&log, "outside");
    log.clear();
    // This device lives on the stack, so the toolkit must neither keep nor delete it.
    GUI_AddInputDevice(&outside);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(GUI_IsInputEnabled(), 0);
    // Started again because the fixture's TearDown expects a running toolkit.
    ASSERT_EQ(GUI_Init(&harness::kHost, 4 << 20, nullptr, GUI_VERSION), GUI_OK);
}

TEST_F(Manager, DestroyingAWidgetStopsItsTimers) {
    Probe* root = RootProbe("root");
    Probe* w = new Probe(root, "w");
    root->Begin();
    const uint32_t keep = GUI_SetTimer(root->mId, 0.5f);
    GUI_SetTimer(w->mId, 0.5f);
    GUI_SetTimer(w->mId, 1.0f);
    EXPECT_EQ(GUI_GetTimerCount(), 3u);
    // Both timers of w go with it; the one of root must survive.
    GUI_DestroyWidget(w);
    EXPECT_EQ(GUI_GetTimerCount(), 1u);
    EXPECT_NE(GUI_FindTimer(keep), nullptr);
}

TEST_F(Manager, ClipboardIsOffUnlessTurnedOn) {
    // Starts with a text so that a failed read can be seen to leave it alone.
    GUIStr out("unchanged");
    EXPECT_EQ(GUI_SetClipboardText(GUIStr("x")), 0);
    EXPECT_EQ(GUI_GetClipboardText(out), 0);
    EXPECT_TRUE(out.EqualsText("unchanged"));
    GUI_EnableClipboard(1);
    EXPECT_EQ(GUI_GetClipboardText(out), 0) << "nothing stored yet";
    EXPECT_EQ(GUI_SetClipboardText(GUIStr("copied")), 1);
    EXPECT_EQ(GUI_GetClipboardText(out), 1);
    EXPECT_TRUE(out.EqualsText("copied"));
    // The result tells whether there was a text to clear, so the second call gives 0.
    EXPECT_EQ(GUI_ClearClipboard(), 1);
    EXPECT_EQ(GUI_ClearClipboard(), 0);
    EXPECT_EQ(GUI_SetClipboardText(GUIStr("kept at shutdown")), 1);
    GUI_EnableClipboard(0);
    // The stored text is deleted by GUI_Shutdown (TearDown proves the heap empty).
}

}  // namespace
