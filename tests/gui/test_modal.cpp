// The modal run: refusals, exit codes, what a pass does, input queued before
// a run, nesting, focus at the start of a run, GInterface and its creation
// by name, and the per-frame GUI_Update.
#include <cstdlib>
#include <fstream>

#include "RecordingDriver.h"
#include "ToolkitHarness.h"
#include "gui/GInputDevice.h"
#include "gui/GInterface.h"
#include "gui/GStringCache.h"
#include "gui/GUITestSeam.h"
#include "gui/GWidget.h"
#include "tests/support/TempDir.h"

namespace {

using harness::Entry;
using harness::Journal;
using harness::JournalOf;

// Modal runs need a current driver, since each pass draws and a pass without one fails. The
// fixture supplies a recording driver whose frame counter shows how many passes were drawn.
class Modal : public ToolkitTest {
protected:
    void SetUp() override {
        ToolkitTest::SetUp();
        driver = new RecordingDriver;
        driver->MakeCurrent();
    }
    // The driver is deleted while the toolkit is still up, the reverse of the order in SetUp.
    void TearDown() override {
        delete driver;
        ToolkitTest::TearDown();
    }
    RecordingDriver* driver = nullptr;
};

// Ends its run with the code given after a number of passes (counted by the
// idle events it gets; the test clock moves one tick per pass).
class Runner : public Probe {
public:
    Runner(GUI* parent, const char* name, int passes, int code) : Probe(parent, name), mPasses(passes), mCode(code) {}
    // Advancing the clock is what brings the next idle event: a second pass within the same tick
    // has no idle step, and the count would stand still. onPass runs after the exit test, so it
    // can act on the pass that ends the run.
    void OnIdle(uint32_t) override {
        ManualClock::Advance(1);
        ++seenPasses;
        // Compared for equality, so the code is given once. A runner that is run again needs
        // seenPasses set back first.
        if (seenPasses == mPasses) Exit(mCode);
        if (onPass) onPass(seenPasses);
    }
    int mPasses;
    int mCode;
    int seenPasses = 0;
    std::function<void(int)> onPass;
};

TEST_F(Modal, RefusedRunsReturn7AndChangeNothing) {
    Probe* never = RootProbe("never");
    EXPECT_EQ(never->RunModal(), GUI_ERR_MODAL);
    EXPECT_EQ(never->mStyle & GS_MODAL, 0u);
    EXPECT_FALSE(GUI_IsModalState(never));
    EXPECT_EQ(GUI_GetModalWidget(), nullptr);

    // A child of a parent that was never begun is refused too.
    Probe* parent = RootProbe("parent");
    // The child itself is begun; the missing Begin of its parent alone is enough for the refusal.
    Probe* child = new Probe(parent, "child");
    child->Begin();
    EXPECT_EQ(child->RunModal(), GUI_ERR_MODAL);

    // Running again from inside its own run.
    Runner* r = Root(new Runner(nullptr, "r", 1, 3));
    r->Begin();
    int inner = 0;
    EXPECT_EQ(r->RunModal([](GUI* w) { static_cast<Runner*>(w)->seenPasses = 0; }), 3);
    // The inner call is made from an idle event of r's own run. It must fail at once and leave the
    // outer run to end normally with 3.
    r->onPass = [&](int) { inner = r->RunModal(); };
    r->mPasses = 2;
    // The first run left the count at 1. Without the reset this run would reach 2 in its first
    // pass.
    r->seenPasses = 0;
    EXPECT_EQ(r->RunModal(), 3);
    EXPECT_EQ(inner, GUI_ERR_MODAL);
    EXPECT_NE(r->mStyle & GS_MODAL, 0u) << "RunModal sets GS_MODAL for good";
    EXPECT_EQ(r->mExitCode, 3) << "kept after the run";
}

TEST_F(Modal, ExitZeroGoesOnAndANonzeroCodeEndsTheRunAfterThePass) {
    Runner* r = Root(new Runner(nullptr, "r", 99, 0));
    r->Begin();
    int frameAtExit = -1;
    r->onPass = [&](int pass) {
        if (pass == 2) r->Exit(0);
        if (pass == 4) {
            r->Exit(5);
            // Read during the idle event, before this pass draws, so the final count must be
            // exactly one higher.
            frameAtExit = driver->frames;
        }
    };
    int starts = 0;
    static int* sStarts;
    // The start function is a plain function without captures, so it counts through a static
    // pointer.
    sStarts = &starts;
    EXPECT_EQ(r->RunModal([](GUI* w) {
        ++*sStarts;
        EXPECT_EQ(GUI_GetModalWidget(), w) << "modal before the first pass";
    }),
              5);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(r->seenPasses, 4);
    EXPECT_EQ(driver->frames, frameAtExit + 1) << "the pass that exits still draws";
    EXPECT_EQ(GUI_GetModalWidget(), nullptr);
    EXPECT_FALSE(GUI_IsModalState(r));
}

TEST_F(Modal, AFailedPassEndsTheRunWith7) {
    Runner* r = Root(new Runner(nullptr, "r", 99, 1));
    r->Begin();
    // Without a current driver the pass fails, but only after its idle events, so one pass is
    // still counted. The failure code 7 goes through OnExit and ends the run.
    driver->ReleaseCurrent();
    EXPECT_EQ(r->RunModal(), GUI_ERR_MODAL);
    EXPECT_EQ(r->seenPasses, 1);
    driver->MakeCurrent();

    // A derived OnExit that keeps no code keeps the run going.
    class Stubborn : public Runner {
    public:
        using Runner::Runner;
        // The run ends when mExitCode is not 0. This version notes the code but does not store it,
        // so a failed pass cannot end the run.
        int OnExit(int code, GUI*) override {
            exits.push_back(code);
            return 1;
        }
        std::vector<int> exits;
    };
    Stubborn* s = Root(new Stubborn(nullptr, "s", 99, 0));
    s->Begin();
    // Passes 1 and 2 fail and report 7. In pass 3 the driver is back before the drawing, so
    // nothing is reported. Pass 4 sets mExitCode directly, which ends the run with 2 without
    // calling OnExit.
    s->onPass = [&](int pass) {
        if (pass == 3) driver->MakeCurrent();
        if (pass == 4) s->mExitCode = 2;
    };
    driver->ReleaseCurrent();
    EXPECT_EQ(s->RunModal(), 2);
    EXPECT_EQ(s->exits, (std::vector<int>{7, 7})) << "failed passes 1 and 2";
}

TEST_F(Modal, InputQueuedBeforeTheRunIsDiscarded) {
    Runner* dialog = Root(new Runner(nullptr, "dialog", 2, 1));
    dialog->Begin();
    dialog->PostEvent(GEVENT_KEYDOWN, 28, 0);
    dialog->PostEvent(GEVENT_MOUSEDOWN, 0, 0);
    // Only input is thrown away at the start of a run; this message must still arrive and set the
    // colour.
    dialog->PostEvent(GEVENT_SETCOLOR, 0xFF000001u, 0);
    Journal().clear();
    EXPECT_EQ(dialog->RunModal(), 1);
    EXPECT_TRUE(JournalOf({GEVENT_KEYDOWN, GEVENT_MOUSEDOWN}).empty());
    EXPECT_EQ(dialog->mColor, 0xFF000001u) << "other messages stay";
}

// Two taps that came together: the first ends a screen, the second is for
// the screen made after it, not lost with the first one's leftovers.
TEST_F(Modal, ARunEndedByAKeyLeavesTheKeysAfterItForTheNextRun) {
    // A keyboard that reports a good read without any hardware; its keys come only from QueueKey.
    class Keys : public GKeyboardDevice {
    public:
        Keys() : GKeyboardDevice(0) { UseKeyQueue(1); }
        int Read() override { return 1; }
    };
    auto* keys = new Keys;
    GUI_AddInputDevice(keys);
    std::vector<std::string> pressed;
    auto endOnKey = [&](Probe* screen) {
        // screen is captured by value because it is a parameter of endOnKey, which has returned by
        // the time the handler runs.
        screen->onEvent = [&pressed, screen](int event, GParam a, GParam) -> GResult {
            if (event != GEVENT_KEYDOWN) return -1;
            pressed.push_back(screen->Who() + " " + std::to_string(int(a)));
            screen->Exit(4);
            return 1;
        };
    };
    // Ended with 9 after 20 passes when no key comes.
    Probe* first = Root(new Runner(nullptr, "first", 20, 9));
    first->Begin();
    endOnKey(first);
    // Both taps, each a press and a release, are in the device's queue before the first run
    // starts. The first press ends that run, and the rest must wait in the device until the second
    // run reads them.
    for (uint32_t code : {GKEY_ESCAPE, GKEY_RETURN}) {
        keys->QueueKey(code, 1);
        keys->QueueKey(code, 0);
    }
    EXPECT_EQ(first->RunModal(), 4);
    Probe* second = Root(new Runner(nullptr, "second", 20, 9));
    second->Begin();
    endOnKey(second);
    EXPECT_EQ(second->RunModal(), 4);
    EXPECT_EQ(pressed, (std::vector<std::string>{"first 1", "second 28"}));
}

// The outer runner starts the dialog's run from its first idle event. The dialog needs three
// passes, and the runner gets an idle event in each of them, so it ends with 1 + 3 = 4. Those
// events also advance the clock that the inner run depends on.
TEST_F(Modal, NestedRunsOwnInputAndTheOuterScreenStillGetsItsMessages) {
    Probe* screen = RootProbe("screen");
    screen->mStyle |= GS_MODAL;
    screen->Begin();
    // The dialog counts only the passes of its own run.
    Probe* dialog = RootProbe("dialog");
    dialog->Begin();
    std::vector<std::string> modalDuring;
    int dialogPasses = 0;
    dialog->onEvent = [&](int event, GParam, GParam) -> GResult {
        // The dialog is a begun root and can get idle events outside its own run, so only those
        // during its modal state are counted.
        if (event == GEVENT_IDLE && GUI_IsModalState(dialog)) {
            modalDuring.push_back(GUI_GetModalWidget()->mName.GetNarrow());
            if (++dialogPasses == 3) dialog->Exit(8);
        }
        return -1;
    };
    int innerResult = 0;
    Runner* outer = new Runner(screen, "outer", 99, 0);
    outer->Begin();
    outer->onPass = [&](int pass) {
        if (pass != 1) return;
        screen->PostEvent(GEVENT_SETCOLOR, 0xFF0000AAu, 0);
        innerResult = dialog->RunModal();
        // Once the inner run has ended, the screen below it on the stack is the modal widget
        // again.
        modalDuring.push_back(GUI_GetModalWidget()->mName.GetNarrow());
        screen->Exit(4);
    };
    EXPECT_EQ(screen->RunModal(), 4);
    EXPECT_EQ(innerResult, 8);
    EXPECT_EQ(modalDuring, (std::vector<std::string>{"dialog", "dialog", "dialog", "screen"}));
    EXPECT_EQ(screen->mColor, 0xFF0000AAu) << "delivered by the inner passes";
    EXPECT_EQ(outer->seenPasses, 4) << "idle events reach the outer screen during the inner run";
}

TEST_F(Modal, TheStartOfARunTakesCaptureAndFocusAndGivesTheFocusWhenItMay) {
    Probe* screen = RootProbe("screen");
    Probe* button = new Probe(screen, "button", GS_TAB);
    screen->Begin();
    button->SetFocus();
    button->SetCapture();
    Journal().clear();
    ASSERT_EQ(screen->BeginModal(), 1);
    // The order matters: capture is released first, then the button loses the focus, and only then
    // does the screen receive it.
    EXPECT_EQ(JournalOf({GEVENT_CAPTURECHANGED, GEVENT_FOCUSLOST, GEVENT_FOCUSSET}),
              (std::vector<std::string>{Entry("button", GEVENT_CAPTURECHANGED, 0), Entry("button", GEVENT_FOCUSLOST, 0),
                                        Entry("screen", GEVENT_FOCUSSET, 0)}));
    EXPECT_EQ(GUI_GetFocusId(), screen->mId);
    EXPECT_EQ(screen->BeginModal(), 0) << "already modal";

    // A dialog that is a root of its own is not inside the screen: GUI gives
    // it no focus, GInterface focuses its first tab stop after the push.
    Probe* plain = RootProbe("plain");
    plain->Begin();
    ASSERT_EQ(plain->BeginModal(), 1);
    // The screen has lost the focus and nobody has taken it, so the id is 0.
    EXPECT_EQ(GUI_GetFocusId(), 0u);
    plain->EndModal();

    GInterface* dialog = Root(new GInterface());
    Probe* ok = new Probe(dialog, "ok", GS_TAB);
    dialog->Begin();
    ASSERT_EQ(dialog->BeginModal(), 1);
    EXPECT_EQ(GUI_GetFocusId(), ok->mId);
    // Ending the dialog uncovers the screen, whose run has not ended yet.
    dialog->EndModal();
    EXPECT_EQ(GUI_GetModalWidget(), screen);
    screen->EndModal();
}

TEST_F(Modal, AnInterfaceWithoutFocusTakesItFromKeysAndButtons) {
    // The argument is not a real widget, so the constructor must neither use it as a parent nor
    // read through it.
    GInterface* screen = Root(new GInterface(reinterpret_cast<void*>(0x1234)));
    EXPECT_EQ(screen->GetParent(), nullptr) << "always a root";
    EXPECT_NE(screen->mStyle & GS_MODAL, 0u);
    // A class is tested by name here and by the address of its StaticClassName function on the
    // next line; both have to accept the base class too.
    EXPECT_TRUE(screen->IsKindOf("GInterface") && screen->IsKindOf("GUI") && !screen->IsKindOf("GWidget"));
    EXPECT_TRUE(screen->IsKindOfClass(&GInterface::StaticClassName) && screen->IsKindOfClass(&GUI::StaticClassName));
    Probe* first = new Probe(screen, "first", GS_TAB);
    Probe* last = new Probe(screen, "last", GS_TAB);
    last->SetTabOrder(1);
    screen->Begin();
    // Keys 15, 205 and 208 and button 1 focus the first tab stop; keys 200 and 203 and button 2
    // focus the last. Key 28 and button 3 leave the focus empty.
    struct Case {
        int event;
        uint32_t code;
        Probe* expected;
    } cases[] = {
        {GEVENT_KEYDOWN, 15, first},   {GEVENT_KEYDOWN, 205, first}, {GEVENT_KEYDOWN, 208, first},
        {GEVENT_KEYDOWN, 200, last},   {GEVENT_KEYDOWN, 203, last},  {GEVENT_BUTTONDOWN, 1, first},
        {GEVENT_BUTTONDOWN, 2, last},  {GEVENT_KEYDOWN, 28, nullptr}, {GEVENT_BUTTONDOWN, 3, nullptr},
    };
    for (const Case& c : cases) {
        // The interface picks a tab stop only while nothing has the focus, so each case must start
        // without one.
        GUI_ResetFocusState();
        const GResult r = screen->SendEvent(c.event, c.code, 0);
        EXPECT_EQ(GUI_GetFocusWidget(), c.expected) << c.code;
        // Other keys fall back to GUI's answer: the modal bit.
        EXPECT_EQ(r != 0, true) << c.code;
    }
    // With a focus, tab is not the interface's business.
    first->SetFocus();
    // With the modal bit set, GUI would answer nonzero for any key. Clearing it lets the 0 show
    // that the interface did not take the key itself.
    screen->mStyle &= ~GS_MODAL;
    EXPECT_EQ(screen->SendEvent(GEVENT_KEYDOWN, 15, 0), 0);
    EXPECT_EQ(GUI_GetFocusWidget(), first);
}

// The widget is gone when GUI_DestroyWidget returns, so nothing after it may use w.
GResult ModalDestroyFromHook(GUI* w, int, GParam, GParam) {
    GUI_DestroyWidget(w);
    return 1;
}

TEST_F(Modal, AWidgetDestroyedDuringItsOwnRunEndsIt) {
    // Not handed to Root, because the widget is destroyed by its own hook before the test ends.
    Runner* r = new Runner(nullptr, "r", 99, 0);
    r->Begin();
    r->AddHook(GEVENT_SETCOLOR, &ModalDestroyFromHook);
    // Kept because r must not be read after the run.
    const uint32_t id = r->mId;
    r->onPass = [&](int pass) {
        // Posting leaves the destruction to message delivery, after this idle event has returned.
        if (pass == 2) r->PostEvent(GEVENT_SETCOLOR, 0, 0);
    };
    EXPECT_EQ(r->RunModal(), GUI_ERR_MODAL);
    EXPECT_EQ(GUI_GetWidget(id), nullptr);
    EXPECT_EQ(GUI_GetModalWidget(), nullptr) << "taken off the modal stack";
}

TEST_F(Modal, UpdateRunsOnePassWithoutTheExitTest) {
    Probe* root = RootProbe("root");
    root->Begin();
    // A modal run would stop on this code; GUI_Update ignores it and reports only how the pass
    // went.
    root->mExitCode = 3;
    const int frames = driver->frames;
    EXPECT_EQ(GUI_Update(root), GUI_OK);
    EXPECT_EQ(driver->frames, frames + 1);
    EXPECT_EQ(harness::JournalOf({GEVENT_INITIALUPDATE}).size(), 1u) << "messages delivered";
    EXPECT_EQ(GUI_Update(nullptr), GUI_ERR_NOTFOUND) << "no widget to poll for";
    driver->ReleaseCurrent();
    EXPECT_EQ(GUI_Update(root), GUI_ERR_NODRIVER);
    driver->MakeCurrent();
}

// ---------------------------------------------------------------- interfaces by name

class Screen : public GInterface {
public:
    // The parent is not passed on, since an interface is always a root.
    explicit Screen(void*) {}
    static const char* StaticClassName() { return "TestScreen"; }
    const char* GetClassName() const override { return StaticClassName(); }
};
GUI* MakeScreen(void* parent) { return new (0, "TestScreen") Screen(parent); }
// Ties the name used in layouts and GUI_CreateInterface to the function that makes the object and
// to the name of its base class.
GClassEntry sScreenClass("TestScreen", &MakeScreen, "GInterface");

// Adds a scratch data folder with two layouts, so that interfaces can be made by name as well as
// run.
class Interfaces : public Modal {
protected:
    void SetUp() override {
        Modal::SetUp();
        GUI_RegisterClass(&sScreenClass);
        GUI_SetDataPath((mScratch.path() + "/").c_str());
        // The section name joins the interface's name and its class, the two arguments given to
        // GUI_CreateInterface. CHILDREN points to a second layout, whose two sections become the
        // children.
        ASSERT_TRUE(mScratch.write("System/GInterface.gui", "[main.TestScreen]\r\n"
                                                            "CHILDREN=main.gui\r\n"
                                                            "GUI.mBounds=[0, 0] 640, 480\r\n"));
        ASSERT_TRUE(mScratch.write("main.gui", "[play.Probe]\r\nGUI.mStyle=GS_TAB\r\n"
                                               "[quit.Probe]\r\nGUI.mStyle=GS_TAB\r\nGUI.mTabOrder=1\r\n"));
    }
    // The toolkit is stopped before its data path is reset and the folder removed.
    void TearDown() override {
        Modal::TearDown();
        GUI_SetDataPath(nullptr);
        EXPECT_TRUE(mScratch.remove());
    }
    testsupport::TempDir mScratch{"qrz_modal"};
};

TEST_F(Interfaces, CreatedByNameReadLoadedAndBegun) {
    GUI* screen = GUI_CreateInterface("main", "TestScreen");
    ASSERT_NE(screen, nullptr);
    Root(screen);
    EXPECT_STREQ(screen->GetClassName(), "TestScreen");
    EXPECT_TRUE(screen->mName.EqualsText("main"));
    EXPECT_EQ(screen->mBounds, GRect(0, 0, 640, 480));
    ASSERT_EQ(screen->GetChildCount(), 2u);
    GUI* play = screen->FindChild("play");
    ASSERT_NE(play, nullptr);
    EXPECT_TRUE(screen->IsBegun() && play->IsBegun());
    // Its run focuses the first tab stop.
    ASSERT_EQ(screen->BeginModal(), 1);
    // play keeps the default tab order while quit has 1, so play comes first.
    EXPECT_EQ(GUI_GetFocusWidget(), play);
    screen->EndModal();
}

TEST_F(Interfaces, UnknownClassesNamesAndNoDriverGiveNothing) {
    // Compared at the end, so a refused call that left a half-made widget behind would show.
    const uint32_t before = GUI_GetWidgetCount();
    EXPECT_EQ(GUI_CreateInterface("main", "NoSuchClass"), nullptr);
    EXPECT_EQ(GUI_CreateInterface("", "TestScreen"), nullptr);
    EXPECT_EQ(GUI_CreateInterface("main", nullptr), nullptr);
    // Name and class are both valid here; the missing driver alone must be enough to refuse.
    driver->ReleaseCurrent();
    EXPECT_EQ(GUI_CreateInterface("main", "TestScreen"), nullptr);
    driver->MakeCurrent();
    EXPECT_EQ(GUI_GetWidgetCount(), before) << "nothing created";
}

}  // namespace
