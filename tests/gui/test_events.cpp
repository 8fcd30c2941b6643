// Event delivery: the order global hook, filter, own hook, handler, command
// hook, parent notification; the filter's table; unhandled events climbing;
// broadcasting; hooks bound from "*" and "#" keys of ".gui" files; commands.
#include <cstdlib>
#include <fstream>

#include "RecordingDriver.h"
#include "ToolkitHarness.h"
#include "gui/GPropertyStore.h"
#include "gui/GStringCache.h"
#include "tests/support/TempDir.h"

namespace {

using harness::Entry;
using harness::Journal;

// Answering 0 lets the event go on. The "?" covers widgets without a name, which a global hook may
// meet because it is not bound to one widget.
GResult LogGlobal(GUI* w, int event, GParam a, GParam b) {
    Journal().push_back(Entry("global:" + std::string(w->mName.GetNarrow() ? w->mName.GetNarrow() : "?"), event, a, b));
    return 0;
}
// Any answer other than 0 ends delivery and becomes SendEvent's result; 77 is a value easy to
// recognise there.
GResult StopGlobal(GUI*, int, GParam, GParam) { return 77; }
// For named widgets only: a std::string must not be built from a null pointer.
GResult LogHook(GUI* w, int event, GParam a, GParam b) {
    Journal().push_back(Entry("hook:" + std::string(w->mName.GetNarrow()), event, a, b));
    return 0;
}
GResult StopHook(GUI*, int, GParam, GParam) { return 5; }

// Hook functions ".gui" files can name.
GResult ProbeKeyHook(GUI* w, int event, GParam a, GParam b) { return LogHook(w, event, a, b); }
GResult OtherClassHook(GUI*, int, GParam, GParam) { return 0; }
const char* OtherClassName() { return "Other"; }
// The entry ties a hook's name to a class, an event and a function, and it is registered during
// static initialisation, before any test reads a file. All three must fit: the same name under
// another event or for another class binds nothing.
GHookEntry sProbeKeyEntry(&Probe::StaticClassName, &ProbeKeyHook, "ProbeKeyHook", GEVENT_KEYDOWN, "GEVENT_KEYDOWN");
// The same event as above but for the class "Other", so a Probe must never end up with this hook.
GHookEntry sOtherEntry(&OtherClassName, &OtherClassHook, "OtherClassHook", GEVENT_KEYDOWN, "GEVENT_KEYDOWN");
// Registering the names makes them usable after a "#" key; an unregistered name there is ignored.
GMessageEntry sTestMessage("MSG_TEST");
GMessageEntry sOtherMessage("MSG_OTHER");


class Events : public ToolkitTest {};

TEST_F(Events, DeliveryOrderFromGlobalHookToParentNotification) {
    Probe* root = RootProbe("root");
    Probe* w = new Probe(root, "w", GS_NOTIFY);
    root->Begin();
    // Commands from outside the top modal widget are dropped, so without this the command hook
    // would have no visible effect.
    ASSERT_EQ(root->BeginModal(), 1);
    ASSERT_EQ(GUI_SetGlobalHook(GEVENT_KEYDOWN, &LogGlobal), GUI_OK);
    ASSERT_EQ(w->AddHook(GEVENT_KEYDOWN, &LogHook), 0);
    ASSERT_EQ(w->SetCommandHook(GEVENT_KEYDOWN, "MSG_TEST"), 0);
    // A handled key does not climb. With 0 the key would also be passed up to root as an event of
    // its own, and the journal would hold more than the four expected steps.
    w->keyResult = 1;
    Journal().clear();

    EXPECT_EQ(w->SendEvent(GEVENT_KEYDOWN, 30, 0), 1);
    const std::vector<std::string> expected = {
        Entry("global:w", GEVENT_KEYDOWN, 30), Entry("hook:w", GEVENT_KEYDOWN, 30),
        Entry("w", GEVENT_KEYDOWN, 30), Entry("root<-w", GEVENT_KEYDOWN, 30)};
    EXPECT_EQ(Journal(), expected);
    // The command hook's command is posted to the modal root.
    Dispatch();
    ASSERT_EQ(root->commands.size(), 1u);
    // The command arrives as the sender's id and the CRC of the message name, not the name itself.
    EXPECT_EQ(root->commands[0].first, w->mId);
    EXPECT_EQ(root->commands[0].second, uint32_t(GCrc::FromString("MSG_TEST")));
    root->EndModal();
}

TEST_F(Events, AGlobalHookThatAnswersStopsTheEventBeforeTheFilter) {
    Probe* root = RootProbe("root");
    Probe* sound = new Probe(root, "sound");
    root->mAudioEffectId = sound->mId;
    root->Begin();
    Journal().clear();
    // Without the global hook the audio-effect child hears the event first.
    root->SendEvent(GEVENT_SETCOLOR, 0xFF00FF00u, 0);
    // Two entries: the sound child's WEVENT_AUDIOEFFECT, then root's own GEVENT_SETCOLOR. The
    // prefix check on the next line settles their order.
    ASSERT_EQ(harness::JournalOf({WEVENT_AUDIOEFFECT, GEVENT_SETCOLOR}).size(), 2u);
    EXPECT_EQ(Journal()[0].rfind("sound WEVENT_AUDIOEFFECT", 0), 0u);

    Journal().clear();
    ASSERT_EQ(GUI_SetGlobalHook(GEVENT_SETCOLOR, &StopGlobal), GUI_OK);
    EXPECT_EQ(root->SendEvent(GEVENT_SETCOLOR, 0xFF0000FFu, 0), 77);
    // Neither the sound child nor the handler heard the event, and the colour is still the one set
    // by the first send. The global hook therefore runs before the filter, which is where the
    // sound is made.
    EXPECT_TRUE(Journal().empty());
    EXPECT_EQ(root->mColor, 0xFF00FF00u);
    // Removing the hook restores delivery.
    ASSERT_EQ(GUI_SetGlobalHook(GEVENT_SETCOLOR, nullptr), GUI_OK);
    EXPECT_EQ(root->SendEvent(GEVENT_SETCOLOR, 0xFF0000FFu, 0), 1);
    EXPECT_EQ(root->mColor, 0xFF0000FFu);
}

TEST_F(Events, AnswerOfAWidgetHookEndsDeliveryUnlessHooksAreSuspended) {
    Probe* root = RootProbe("root");
    Probe* w = new Probe(root, "w");
    root->Begin();
    ASSERT_EQ(root->BeginModal(), 1);
    ASSERT_EQ(w->AddHook(GEVENT_SETCOLOR, &StopHook), 0);
    ASSERT_EQ(w->SetCommandHook(GEVENT_SETCOLOR, "MSG_OTHER"), 0);
    // The hook's 5 comes back as the result, and both later steps, the handler and the command
    // hook, are skipped.
    EXPECT_EQ(w->SendEvent(GEVENT_SETCOLOR, 0x11223344u, 0), 5);
    EXPECT_EQ(w->mColor, 0xFFFFFFFFu) << "the handler must not run";
    Dispatch();
    EXPECT_TRUE(root->commands.empty()) << "no command without the handler";

    // Suspension passes over function hooks only, so StopHook no longer answers and the handler's
    // own result 1 comes back.
    w->SuspendHooks(1);
    EXPECT_EQ(w->SendEvent(GEVENT_SETCOLOR, 0x11223344u, 0), 1);
    EXPECT_EQ(w->mColor, 0x11223344u);
    Dispatch();
    ASSERT_EQ(root->commands.size(), 1u) << "command hooks still fire while suspended";
    EXPECT_EQ(root->commands[0].second, uint32_t(GCrc::FromString("MSG_OTHER")));
    root->EndModal();
}

TEST_F(Events, FilterTable) {
    // The rows follow a few rules. Disabled widgets get no keys, characters, pad buttons or mouse
    // events; hidden ones lose the mouse but keep keys. Begin, end and timer depend on whether the
    // widget has begun, and enable or show requests that would change nothing are dropped. Idle
    // passes in any state.
    struct Case {
        const char* name;
        uint32_t style;
        bool begun;
        int event;
        GParam a;
        bool blocked;
    } cases[] = {
        {"key to an enabled widget", 0, true, GEVENT_KEYDOWN, 30, false},
        {"key to a disabled widget", GS_DISABLE, true, GEVENT_KEYDOWN, 30, true},
        {"pad button to a disabled widget", GS_DISABLE, true, GEVENT_BUTTONDOWN, 1, true},
        {"character to a disabled widget", GS_DISABLE, true, GEVENT_CHAR, 'a', true},
        {"key to a hidden widget", GS_HIDE, true, GEVENT_KEYDOWN, 30, false},
        {"mouse to a hidden widget", GS_HIDE, true, GEVENT_MOUSEDOWN, 0, true},
        {"mouse to a disabled widget", GS_DISABLE, true, GEVENT_MOUSEMOVE, 0, true},
        {"begin while begun", 0, true, GEVENT_BEGIN, 0, true},
        {"end while not begun", 0, false, GEVENT_END, 0, true},
        {"timer while not begun", 0, false, GEVENT_TIMER, 4, true},
        {"timer while begun", 0, true, GEVENT_TIMER, 4, false},
        {"enable an enabled widget", 0, true, GEVENT_SETENABLE, 1, true},
        {"disable a disabled widget", GS_DISABLE, true, GEVENT_SETENABLE, 0, true},
        {"disable an enabled widget", 0, true, GEVENT_SETENABLE, 0, false},
        {"show a visible widget", 0, true, GEVENT_SETVISIBLE, 1, true},
        {"hide a hidden widget", GS_HIDE, true, GEVENT_SETVISIBLE, 0, true},
        {"show a hidden widget", GS_HIDE, true, GEVENT_SETVISIBLE, 1, false},
        {"idle to a disabled hidden widget", GS_DISABLE | GS_HIDE, false, GEVENT_IDLE, 1, false},
    };
    for (const Case& c : cases) {
        Probe* w = RootProbe("w");
        Probe* sound = new Probe(w, "sound");
        w->mAudioEffectId = sound->mId;
        w->logIdle = true;
        if (c.begun) w->Begin();
        // Written straight into the field after Begin, so no event is needed to reach the state
        // under test and the filter cannot interfere with the setup.
        w->mStyle = c.style;
        Journal().clear();
        w->SendEvent(c.event, c.a, 0);
        // Handled means that the first journal entry for this event is the handler's own. The
        // space after "w" makes the match the whole name, not just a first letter.
        const bool handled = !harness::JournalOf({c.event}).empty() &&
                             harness::JournalOf({c.event})[0].rfind("w ", 0) == 0;
        EXPECT_EQ(handled, !c.blocked) << c.name;
        // Blocked events and idle make no sound; everything else does.
        const bool sounded = !harness::JournalOf({WEVENT_AUDIOEFFECT}).empty();
        EXPECT_EQ(sounded, !c.blocked && c.event != GEVENT_IDLE) << c.name;
        GUI_DestroyWidget(w);
        // The root was destroyed by hand, so its entry is also taken off the fixture's list;
        // otherwise a dead widget would stay in it.
        mRoots.pop_back();
    }
}

TEST_F(Events, TheAudioEffectChildSeesTheEventItReportsAndSilenceStopsIt) {
    Probe* w = RootProbe("w");
    Probe* sound = new Probe(w, "sound");
    w->mAudioEffectId = sound->mId;
    w->Begin();
    GUI* seenWidget = nullptr;
    int seenEvent = 0;
    // seenB starts at 1 so that the 0 expected later proves it was written. It is the second
    // parameter of the audio event, not the 9 sent with the original event.
    GParam seenA = 0, seenB = 1;
    sound->onEvent = [&](int event, GParam a, GParam b) -> GResult {
        if (event == WEVENT_AUDIOEFFECT) {
            // The first parameter carries a pointer to a description of the original event: its
            // widget, number and first value. The fields are copied out during the call, and the
            // pointer is not kept.
            const auto* info = reinterpret_cast<const GAudioEffectInfo*>(a);
            seenWidget = info->widget;
            seenEvent = info->event;
            seenA = info->a;
            seenB = b;
        }
        // An answer of -1 means the callback did not take the event, and the widget's normal
        // handling goes on.
        return -1;
    };
    w->SendEvent(GEVENT_SETRGB, 0x123456, 9);
    EXPECT_EQ(seenWidget, w);
    EXPECT_EQ(seenEvent, GEVENT_SETRGB);
    EXPECT_EQ(seenA, 0x123456u);
    EXPECT_EQ(seenB, 0u);
    // Cleared first, or the number left by the previous send would hide the fact that a silent
    // widget reports nothing.
    seenEvent = 0;
    w->mStyle |= GS_SILENT;
    w->SendEvent(GEVENT_SETRGB, 0x654321, 0);
    EXPECT_EQ(seenEvent, 0);
}

TEST_F(Events, UnhandledKeysClimbToTheRootAndStopAtAModalWidget) {
    Probe* root = RootProbe("root");
    Probe* dialog = new Probe(root, "dialog");
    Probe* leaf = new Probe(dialog, "leaf");
    root->Begin();
    Journal().clear();
    // No probe handles the key, so it is offered to each parent in turn with both parameters
    // unchanged.
    leaf->SendEvent(GEVENT_KEYDOWN, 57, 0x10000);
    std::vector<std::string> expected = {Entry("leaf", GEVENT_KEYDOWN, 57, 0x10000),
                                         Entry("dialog", GEVENT_KEYDOWN, 57, 0x10000),
                                         Entry("root", GEVENT_KEYDOWN, 57, 0x10000)};
    EXPECT_EQ(Journal(), expected);

    // The modal widget still gets the event itself; it is the step from there to its parent that
    // is cut off.
    dialog->mStyle |= GS_MODAL;
    Journal().clear();
    leaf->SendEvent(GEVENT_CHAR, 'x', 0);
    expected = {Entry("leaf", GEVENT_CHAR, 'x'), Entry("dialog", GEVENT_CHAR, 'x')};
    EXPECT_EQ(Journal(), expected);

    // A system key never climbs, a handled key stops where it is handled.
    dialog->mStyle &= ~GS_MODAL;
    Journal().clear();
    leaf->SendEvent(GEVENT_SYSKEYDOWN, 56, 0);
    // Key 28 is refused by leaf and taken by dialog, so root has no entry. System key 56 stays at
    // leaf although nobody handled it.
    dialog->keyResult = 1;
    leaf->SendEvent(GEVENT_KEYDOWN, 28, 0);
    expected = {Entry("leaf", GEVENT_SYSKEYDOWN, 56), Entry("leaf", GEVENT_KEYDOWN, 28),
                Entry("dialog", GEVENT_KEYDOWN, 28)};
    EXPECT_EQ(Journal(), expected);
}

TEST_F(Events, SetCursorClimbsToTheFirstWidgetWithACursorButNotPastAModalOne) {
    RecordingDriver driver;
    Probe* root = RootProbe("root");
    Probe* mid = new Probe(root, "mid");
    Probe* leaf = new Probe(mid, "leaf");
    root->SetCursor(0x51);
    // The driver travels as an integer. It is converted to the base pointer first because the
    // receiver turns the number back into a GDisplayDriver pointer, and a derived object's address
    // need not equal that of its base part.
    const GParam d = reinterpret_cast<GParam>(static_cast<GDisplayDriver*>(&driver));
    EXPECT_EQ(leaf->SendEvent(GEVENT_SETCURSOR, d, 0), 1);
    EXPECT_EQ(driver.GetCursor(), 0x51u);
    // The nearest widget with a cursor wins: mid now answers with 0x52 before root's 0x51 is
    // looked at.
    mid->SetCursor(0x52);
    EXPECT_EQ(leaf->SendEvent(GEVENT_SETCURSOR, d, 0), 1);
    EXPECT_EQ(driver.GetCursor(), 0x52u);
    mid->SetCursor(0);
    // With cursor 0 mid has none of its own, and as a popup it also ends the climb, so root's 0x51
    // is out of reach.
    mid->mStyle |= GS_POPUP;
    // The driver still holds 0x52 from the send before; clearing it makes the later check for 0
    // meaningful.
    driver.SetCursor(0);
    EXPECT_EQ(leaf->SendEvent(GEVENT_SETCURSOR, d, 0), 0);
    EXPECT_EQ(driver.GetCursor(), 0u);
    EXPECT_EQ(leaf->SendEvent(GEVENT_SETCURSOR, 0, 0), 0) << "no driver, nothing to set";
}

TEST_F(Events, ValueEventsOfTheHandlerTable) {
    Probe* w = RootProbe("w");
    w->Begin();
    w->mColor = 0x80102030u;
    // Only the low 24 bits are taken: 0x80102030 with 0xFFAABBCC gives 0x80AABBCC, the FF being
    // ignored.
    EXPECT_EQ(w->SendEvent(GEVENT_SETRGB, 0xFFAABBCCu, 0), 1);
    EXPECT_EQ(w->mColor, 0x80AABBCCu) << "alpha kept";
    EXPECT_EQ(uint32_t(w->SendEvent(GEVENT_GETCOLOR)), 0x80AABBCCu);
    w->mStyle = GS_TAB | GS_NOTIFY;
    // The first parameter holds the bits to remove, the second the bits to add, and the answer is
    // the style from before. TAB and NOTIFY, less NOTIFY, plus POPUP, leaves TAB and POPUP.
    EXPECT_EQ(uint32_t(w->SendEvent(GEVENT_MODIFYSTYLE, GS_NOTIFY, GS_POPUP)), GS_TAB | GS_NOTIFY);
    EXPECT_EQ(w->mStyle, GS_TAB | GS_POPUP);
    // A text pointer in the first parameter wins. If it is null the second is a text id: an id
    // that cannot be resolved leaves the text alone, while 0 empties it.
    w->SendEvent(GEVENT_SETTEXT, reinterpret_cast<GParam>("hello"), 0);
    EXPECT_TRUE(w->GetText().EqualsText("hello"));
    w->SendEvent(GEVENT_SETTEXT, 0, 12345);  // no provider: not a valid text id
    EXPECT_TRUE(w->GetText().EqualsText("hello"));
    w->SendEvent(GEVENT_SETTEXT, 0, 0);
    EXPECT_TRUE(w->GetText().IsEmpty());
    // The cast to uint32_t keeps the 32-bit pattern of -5, which the handler has to read back as a
    // signed number.
    w->SendEvent(GEVENT_SETSCROLLPOS, GParam(uint32_t(-5)), 7);
    EXPECT_EQ(w->mScroll, GPoint(-5, 7));
    // Disabling reports the old state; a second disable is filtered out.
    EXPECT_EQ(w->SendEvent(GEVENT_SETENABLE, 0, 0), 1);
    EXPECT_NE(w->mStyle & GS_DISABLE, 0u);
    EXPECT_EQ(w->SendEvent(GEVENT_SETENABLE, 0, 0), 0);
    EXPECT_EQ(w->SendEvent(GEVENT_SETVISIBLE, 0, 0), 1);
    EXPECT_NE(w->mStyle & GS_HIDE, 0u);
}

TEST_F(Events, ExitReachesTheChildrenWithCode13AndTheSameTarget) {
    Probe* root = RootProbe("root");
    Probe* a = new Probe(root, "a");
    Probe* b = new Probe(root, "b");
    root->Begin();
    Journal().clear();
    // The root keeps the caller's code 5 while its children are given 13; the target 99 is handed
    // down unchanged, and parents come before children.
    root->Exit(5, 99);
    EXPECT_EQ(root->mExitCode, 5);
    EXPECT_EQ(a->mExitCode, 13);
    EXPECT_EQ(b->mExitCode, 13);
    const std::vector<std::string> expected = {Entry("root", GEVENT_EXIT, 5, 99), Entry("a", GEVENT_EXIT, 13, 99),
                                               Entry("b", GEVENT_EXIT, 13, 99)};
    EXPECT_EQ(harness::JournalOf({GEVENT_EXIT}), expected);
}

TEST_F(Events, BroadcastOrders) {
    Probe* r = RootProbe("r");
    Probe* a = new Probe(r, "a");
    new Probe(a, "a1");
    new Probe(r, "b");
    Journal().clear();
    // With no flags the walk is depth first with each parent ahead of its children, so a1 comes
    // before b.
    EXPECT_EQ(r->Broadcast(GEVENT_SETCOLOR, 1, 0, 0), 0);
    EXPECT_EQ(Journal(), (std::vector<std::string>{Entry("r", GEVENT_SETCOLOR, 1), Entry("a", GEVENT_SETCOLOR, 1),
                                                   Entry("a1", GEVENT_SETCOLOR, 1), Entry("b", GEVENT_SETCOLOR, 1)}));
    Journal().clear();
    EXPECT_EQ(r->Broadcast(GEVENT_SETCOLOR, 2, 0, GUIBC_CHILDRENFIRST), 1) << "the root's own result";
    EXPECT_EQ(Journal(), (std::vector<std::string>{Entry("a1", GEVENT_SETCOLOR, 2), Entry("a", GEVENT_SETCOLOR, 2),
                                                   Entry("b", GEVENT_SETCOLOR, 2), Entry("r", GEVENT_SETCOLOR, 2)}));
    Journal().clear();
    // Only r's own children are reached: r itself and the grandchild a1 are left out.
    EXPECT_EQ(r->Broadcast(GEVENT_SETCOLOR, 3, 0, GUIBC_DIRECTONLY), 2);
    EXPECT_EQ(Journal(), (std::vector<std::string>{Entry("a", GEVENT_SETCOLOR, 3), Entry("b", GEVENT_SETCOLOR, 3)}));
    Journal().clear();
    // Posting queues one message per widget, so nothing is logged until Dispatch delivers all
    // four: r, a, a1 and b.
    EXPECT_EQ(r->Broadcast(GEVENT_SETCOLOR, 4, 0, GUIBC_POST), 0);
    EXPECT_TRUE(Journal().empty()) << "posted, not sent";
    Dispatch();
    EXPECT_EQ(Journal().size(), 4u);
}

TEST_F(Events, BeginAndEndReachTheTreeInTheirOrders) {
    Probe* r = RootProbe("r");
    Probe* a = new Probe(r, "a", GS_CMDLISTENER);
    Journal().clear();
    r->Begin();
    EXPECT_EQ(harness::JournalOf({GEVENT_BEGIN}),
              (std::vector<std::string>{Entry("r", GEVENT_BEGIN), Entry("a", GEVENT_BEGIN)}));
    EXPECT_TRUE(r->IsBegun() && a->IsBegun());
    // Beginning the tree is what registers a, through its GS_CMDLISTENER style; r lacks the style
    // and is not registered.
    EXPECT_TRUE(GUI_GetManager()->IsCommandListener(a));
    EXPECT_FALSE(GUI_GetManager()->IsCommandListener(r));
    // The initial update is posted, one per widget.
    EXPECT_TRUE(harness::JournalOf({GEVENT_INITIALUPDATE}).empty());
    Dispatch();
    EXPECT_EQ(harness::JournalOf({GEVENT_INITIALUPDATE}).size(), 2u);
    Journal().clear();
    r->Begin();
    EXPECT_TRUE(harness::JournalOf({GEVENT_BEGIN}).empty()) << "a begun widget does not begin again";
    r->End();
    // Ending runs opposite to beginning: the child first, then the root.
    EXPECT_EQ(harness::JournalOf({GEVENT_END}), (std::vector<std::string>{Entry("a", GEVENT_END), Entry("r", GEVENT_END)}));
    EXPECT_FALSE(r->IsBegun() || a->IsBegun());
}

TEST_F(Events, DestroyChildWaitsForTheChildsModalRun) {
    RecordingDriver driver;
    driver.MakeCurrent();
    Probe* root = RootProbe("root");
    Probe* dialog = new Probe(root, "dialog");
    Probe* inner = new Probe(dialog, "inner");
    root->Begin();
    // The id is copied now because the pointer must not be used once the dialog is destroyed,
    // while looking up the id then simply gives null.
    const uint32_t dialogId = dialog->mId;
    int requests = 0;
    // Each pass delivers the request, which is put back while the run lasts;
    // the run ends at the third.
    root->onEvent = [&](int event, GParam, GParam) -> GResult {
        // The third delivery ends the inner run with code 9. Returning -1 leaves the request to
        // root's normal handling, which puts it back in the queue as long as a widget below the
        // dialog is running.
        if (event == GEVENT_DESTROYCHILD && ++requests == 3) inner->Exit(9);
        return -1;
    };
    // Posted before the run starts, so it is the modal loop that delivers the request while inner,
    // a child of the dialog, is still modal.
    root->PostEvent(GEVENT_DESTROYCHILD, dialogId, 0);
    EXPECT_EQ(inner->RunModal(), 9);
    EXPECT_EQ(requests, 3);
    EXPECT_NE(GUI_GetWidget(dialogId), nullptr) << "not destroyed while running";
    // Deferred for the third time, the request is still queued after the run. The Dispatch below
    // delivers it once more, and with no run in the way the dialog is destroyed.
    EXPECT_EQ(root->PeekMessage(nullptr, nullptr, nullptr, GEVENT_DESTROYCHILD, GEVENT_DESTROYCHILD, 0), 1);
    Dispatch();
    EXPECT_EQ(GUI_GetWidget(dialogId), nullptr);
    EXPECT_EQ(root->GetChildCount(), 0u);
    driver.ReleaseCurrent();
}

// Destroys itself from its key handler.
class SelfDestroyer : public Probe {
public:
    using Probe::Probe;
    int OnKeyDown(uint32_t, uint32_t) override {
        // The object is gone after this call, so nothing here may touch a member; the method
        // returns a constant.
        GUI_DestroyWidget(this);
        return 0;
    }
};

GResult DestroyFromHook(GUI* w, int, GParam, GParam) {
    GUI_DestroyWidget(w);
    // 0 normally means "carry on", so the sender must notice by itself that the widget no longer
    // exists before running the handler.
    return 0;
}

TEST_F(Events, AHandlerOrHookMayDestroyItsOwnWidget) {
    Probe* root = RootProbe("root");
    root->Begin();
    // Needed for the last check: without a modal root the command would be dropped anyway, and the
    // empty list would prove nothing.
    ASSERT_EQ(root->BeginModal(), 1);
    for (int viaHook = 0; viaHook < 2; ++viaHook) {
        Probe* w = viaHook ? new Probe(root, "w", GS_NOTIFY) : new SelfDestroyer(root, "w", GS_NOTIFY);
        w->SetCommandHook(GEVENT_KEYDOWN, "MSG_TEST");
        if (viaHook) w->AddHook(GEVENT_KEYDOWN, &DestroyFromHook);
        const uint32_t id = w->mId;
        Journal().clear();
        EXPECT_EQ(w->SendEvent(GEVENT_KEYDOWN, 1, 0), 0);
        EXPECT_EQ(GUI_GetWidget(id), nullptr);
        EXPECT_EQ(root->GetChildCount(), 0u);
        // Neither the climb, the command nor the notification happened.
        EXPECT_EQ(harness::JournalOf({GEVENT_KEYDOWN}).size(), viaHook ? 0u : 1u);
        Dispatch();
        EXPECT_TRUE(root->commands.empty());
    }
    root->EndModal();
}

TEST_F(Events, PostedMessagesGoToLiveWidgetsOnly) {
    Probe* root = RootProbe("root");
    Probe* w = new Probe(root, "w");
    // Id 0 names no widget, yet posting to it is not an error; the message just never shows up.
    EXPECT_EQ(GUI_PostMessage(0, GEVENT_SETCOLOR, 1, 0), 0);
    EXPECT_EQ(GUI_PostMessage(w->mId, GEVENT_SETCOLOR, 0x01020304u, 0), 0);
    EXPECT_EQ(root->PostEvent(GEVENT_SETCOLOR, 0x05060708u, 0), 0);
    EXPECT_EQ(w->PostEventFront(GEVENT_SETRGB, 0x0A0B0C, 0), 0);
    // Destroying w leaves its two messages, one at the back and one at the front of the queue,
    // without a receiver. Only root's is delivered.
    GUI_DestroyWidget(w);
    Journal().clear();
    Dispatch();
    EXPECT_EQ(Journal(), (std::vector<std::string>{Entry("root", GEVENT_SETCOLOR, 0x05060708u)}));
}

TEST_F(Events, NotInitialisedAnswers11) {
    ASSERT_EQ(GUI_Shutdown(), GUI_OK);
    EXPECT_EQ(GUI_PostMessage(5, GEVENT_SETCOLOR, 0, 0), GUI_ERR_NOTINIT);
    EXPECT_EQ(GUI_SetGlobalHook(GEVENT_SETCOLOR, &LogGlobal), GUI_ERR_NOTINIT);
    EXPECT_EQ(GUI_DispatchMessages(), GUI_ERR_NOTINIT);
    EXPECT_EQ(GUI_Update(nullptr), GUI_ERR_NOTINIT);
    // These two have no error code to give, so they answer as if no widget existed.
    EXPECT_EQ(GUI_IsWidget(1), 0);
    EXPECT_EQ(GUI_GetModalWidget(), nullptr);
    // The toolkit is started again so that the test leaves it running, as it found it.
    ASSERT_EQ(GUI_Init(&harness::kHost, 4 << 20, nullptr, GUI_VERSION), GUI_OK);
}

// ---------------------------------------------------------------- hooks from files

class HookFiles : public ToolkitTest {
protected:
    // Files are written to the scratch directory and opened by bare name, so the data path has to
    // point there, with its closing slash.
    void SetUp() override {
        ToolkitTest::SetUp();
        GUI_SetDataPath((mScratch.path() + "/").c_str());
    }
    void TearDown() override {
        // The toolkit is taken down first, then the path is reset and the directory removed.
        ToolkitTest::TearDown();
        GUI_SetDataPath(nullptr);
        EXPECT_TRUE(mScratch.remove());
    }
    void Write(const std::string& name, const std::string& text) { mScratch.write(name, text); }
    std::string Read(const std::string& name) { return mScratch.read(name); }
    testsupport::TempDir mScratch{"qrz_hooks"};
};

TEST_F(HookFiles, StarAndHashKeysBindHooksAndWriteBack) {
    Write("hooks.gui",
          "[w.Probe]\r\n"
          "*GEVENT_KEYDOWN=ProbeKeyHook\r\n"
          "*GEVENT_KEYUP=ProbeKeyHook\r\n"      // no entry for this event
          "*GEVENT_CHAR=OtherClassHook\r\n"     // no entry for this event either
          "#GEVENT_KEYUP=MSG_TEST\r\n"
          "#GEVENT_CHAR=NOT_A_MESSAGE\r\n"      // not registered: nothing
          "#GEVENT_COMMAND=MSG_TEST\r\n"        // a command cannot trigger a command
          "#NOT_AN_EVENT=MSG_TEST\r\n"
          "#GEVENT_MOUSEUP=\r\n"
          "*=ProbeKeyHook\r\n");
    // The widget is named w and its class is Probe, which matches the section "w.Probe" in the
    // file.
    Probe* w = RootProbe("w");
    {
        GPropertyStore store(GUIStr("hooks.gui"));
        ASSERT_NE(store.SelectSection("w.Probe"), nullptr);
        ASSERT_EQ(w->ReadProperties(&store), 0);
    }
    EXPECT_TRUE(w->IsHookedTo(GEVENT_KEYDOWN, &ProbeKeyHook));
    EXPECT_FALSE(w->IsHookedTo(GEVENT_KEYDOWN, &OtherClassHook)) << "the other class's entry is not this widget's";
    EXPECT_EQ(w->GetHookCommand(GEVENT_KEYUP), uint32_t(GCrc::FromString("MSG_TEST")));
    EXPECT_EQ(w->GetHookCommand(GEVENT_CHAR), 0u);
    EXPECT_EQ(w->GetHookCommand(GEVENT_COMMAND), 0u);
    ASSERT_NE(w->mHooks, nullptr);
    // Two of the nine lines took effect: the function hook for GEVENT_KEYDOWN and the command for
    // GEVENT_KEYUP. The others must not leave empty entries behind.
    EXPECT_EQ(w->mHooks->GetCount(), 2u);

    // The bound function hook runs before the handler.
    w->Begin();
    Journal().clear();
    w->SendEvent(GEVENT_KEYDOWN, 2, 0);
    EXPECT_EQ(Journal(), (std::vector<std::string>{Entry("hook:w", GEVENT_KEYDOWN, 2), Entry("w", GEVENT_KEYDOWN, 2)}));

    {
        // The store lives in its own block so that it is finished with the file before the text is
        // read back.
        GPropertyStore out(GUIStr("written.gui"));
        out.SelectSection("w.Probe");
        w->WriteProperties(&out);
    }
    const std::string text = Read("written.gui");
    EXPECT_NE(text.find("*GEVENT_KEYDOWN=ProbeKeyHook"), std::string::npos) << text;
    EXPECT_NE(text.find("#GEVENT_KEYUP=MSG_TEST"), std::string::npos) << text;
    // Only hooks that were really bound are written, so a name refused on reading does not return
    // to the file.
    EXPECT_EQ(text.find("OtherClassHook"), std::string::npos) << text;

    // Reading again empties the old hooks first.
    Write("nohooks.gui", "[w.Probe]\r\nGUI.mZOrder=3\r\n");
    {
        GPropertyStore store(GUIStr("nohooks.gui"));
        store.SelectSection("w.Probe");
        w->ReadProperties(&store);
    }
    // The new file has no hook keys, and the old hooks are gone all the same: reading replaces
    // them and does not merge.
    EXPECT_FALSE(w->HasHooks());
    EXPECT_EQ(w->mZOrder, 3);
}

// ---------------------------------------------------------------- commands

TEST_F(Events, CommandsReachListenersOfTheSameModalRootAndTheRootOnce) {
    Probe* outer = RootProbe("outer");
    Probe* outerListener = new Probe(outer, "ol", GS_CMDLISTENER);
    // A root of its own, not a child of outer, so there are two separate trees with listeners in
    // each.
    Probe* dialog = RootProbe("dialog");
    Probe* sender = new Probe(dialog, "sender", GS_CMDLISTENER);
    Probe* l1 = new Probe(dialog, "l1", GS_CMDLISTENER);
    Probe* l2 = new Probe(l1, "l2", GS_CMDLISTENER);
    outer->Begin();
    dialog->Begin();
    ASSERT_EQ(outer->BeginModal(), 1);

    // From outside the top modal widget: nothing.
    sender->BroadcastCommand(0x1234);
    Dispatch();
    EXPECT_TRUE(l1->commands.empty() && dialog->commands.empty() && outerListener->commands.empty());

    // Now the sender's own root is on top, and its commands pass.
    ASSERT_EQ(dialog->BeginModal(), 1);
    sender->BroadcastCommandByName("MSG_TEST");
    sender->BroadcastCommand(0);  // nothing for 0
    Journal().clear();
    Dispatch();
    const uint32_t cmd = GCrc::FromString("MSG_TEST");
    const std::vector<std::pair<uint32_t, uint32_t>> one = {{sender->mId, cmd}};
    // Depth does not matter: l2 sits below another listener and still gets the command exactly
    // once.
    EXPECT_EQ(l1->commands, one);
    EXPECT_EQ(l2->commands, one);
    EXPECT_EQ(dialog->commands, one);
    EXPECT_TRUE(sender->commands.empty()) << "the sender is skipped";
    EXPECT_TRUE(outerListener->commands.empty()) << "another modal root";
    // Delivered in ascending id order, the root last.
    EXPECT_EQ(harness::JournalOf({GEVENT_COMMAND}),
              (std::vector<std::string>{Entry("l1", GEVENT_COMMAND, sender->mId, cmd),
                                        Entry("l2", GEVENT_COMMAND, sender->mId, cmd),
                                        Entry("dialog", GEVENT_COMMAND, sender->mId, cmd)}));

    // A root that listens itself is served once.
    dialog->SetCommandListener(1);
    dialog->commands.clear();
    sender->BroadcastCommand(7);
    Dispatch();
    EXPECT_EQ(dialog->commands.size(), 1u);
    // The modal widgets are ended in the reverse of the order in which they began.
    dialog->EndModal();
    outer->EndModal();
}

}  // namespace
