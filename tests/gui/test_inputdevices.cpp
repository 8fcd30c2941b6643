// Input devices driven by scripted keyboards and mice on a hand-stepped
// clock (120 ticks per second): presses, releases and auto-repeat, modifier
// bits, characters, key filters, double clicks, the wheel (resting at 127),
// mouse movement and idling, the pad, and the shared input state.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ScriptedInput.h"
#include "TestHeap.h"
#include "gui/GInputDevice.h"
#include "gui/GManager.h"
#include "gui/GManagerTestSeam.h"
#include "gui/GToolkit.h"
#include "gui/GWidget.h"
#include "nixa/memory.h"

#include "RecordingDriver.h"

namespace {

// No host callbacks are given: input comes from the scripted devices and time from the manual
// clock, so a test controls both completely.
const GUIHostCallbacks kInputdevicesHost = {nullptr, nullptr, nullptr, nullptr, nullptr};

// One log is shared by all recorders, which puts events for different widgets in one order of
// arrival. Input::Pass empties it before each poll.
std::vector<std::string>& Log() {
    static std::vector<std::string> log;
    return log;
}

// This list also decides what Recorder takes for itself: an event with a name here is logged and
// swallowed, and one that gives null goes on to GWidget. A null name must not reach Describe.
const char* EventName(int event) {
    switch (event) {
        case GEVENT_SYSBUTTONDOWN: return "SYSBUTTONDOWN";
        case GEVENT_BUTTONDOWN: return "BUTTONDOWN";
        case GEVENT_BUTTONUP: return "BUTTONUP";
        case GEVENT_CHAR: return "CHAR";
        case GEVENT_KEYDOWN: return "KEYDOWN";
        case GEVENT_SYSKEYDOWN: return "SYSKEYDOWN";
        case GEVENT_KEYUP: return "KEYUP";
        case GEVENT_MOUSEIDLE: return "MOUSEIDLE";
        case GEVENT_MOUSEMOVE: return "MOUSEMOVE";
        case GEVENT_MOUSEDOWN: return "MOUSEDOWN";
        case GEVENT_MOUSEUP: return "MOUSEUP";
        case WEVENT_VSCROLL: return "VSCROLL";
        default: return nullptr;
    }
}

const char* WidgetName(const GUI* w) { return w->GetName().GetNarrow() ? w->GetName().GetNarrow() : "?"; }

// "name EVENT a b": b in hex; a as a signed 32-bit number, in hex for moves.
std::string Describe(const GUI* w, int event, GParam a, GParam b) {
    char text[160];
    // A move packs two signed 16-bit numbers into a, x in the low half and y in the high half,
    // which is readable only in hex. The signed form used for the others shows characters above
    // 127 as negative.
    if (event == GEVENT_MOUSEMOVE)
        snprintf(text, sizeof text, "%s %s 0x%x 0x%x", WidgetName(w), EventName(event), unsigned(a), unsigned(b));
    else
        snprintf(text, sizeof text, "%s %s %d 0x%x", WidgetName(w), EventName(event), int(intptr_t(a)), unsigned(b));
    return text;
}

// A widget that writes down each named event and answers 1, without handing it to GWidget, so the
// base class's own reaction to keys or clicks cannot add to the log.
class Recorder : public GWidget {
public:
    explicit Recorder(GUI* parent, const char* name) : GWidget(parent) { SetName(GUIStr(name)); }
    GResult HandleEvent(int event, GParam a, GParam b) override {
        if (EventName(event)) {
            Log().push_back(Describe(this, event, a, b));
            return 1;
        }
        return GWidget::HandleEvent(event, a, b);
    }
};

// A pad whose buttons stay as the test set them in down until it changes them. Read copies all 20,
// more than the pad reports, so the ones outside its range can be tried too.
class TestPad : public GPadDevice {
public:
    explicit TestPad(uint32_t index) : GPadDevice(index) {}
    int Read() override {
        for (uint32_t i = 0; i < 20; ++i) SetButton(i, down[i]);
        return 1;
    }
    int down[20] = {};
};

using Lines = std::vector<std::string>;

// Tests add devices and script them, then call Pass and compare the lines it returns. Devices are
// created with new and handed to the toolkit; a test does not delete them.
class Input : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testheap::Ensure());
        // The clock is installed before the toolkit starts and removed after it has shut down, so
        // the toolkit reads no other time. It stands at tick 1000, and 120 ticks are one second.
        ManualClock::Install(1000, 120);
        ASSERT_EQ(GUI_Init(&kInputdevicesHost, 2 << 20, nullptr, GUI_VERSION), 0);
        root = new Recorder(nullptr, "root");
        left = new Recorder(root, "left");
        right = new Recorder(root, "right");
        // Starting the widget tree may leave messages of its own. They are delivered and wiped
        // here so that the first Pass shows input only.
        root->Begin();
        GUI_DispatchMessages();
        Log().clear();
    }
    void TearDown() override {
        GUI_DestroyWidget(root);
        EXPECT_EQ(GUI_Shutdown(), 0) << "blocks left on the toolkit heap";
        ManualClock::Uninstall();
    }
    // One poll of every device and the dispatch that delivers what it posted.
    Lines Pass(uint32_t advance = 0) {
        ManualClock::Advance(advance);
        Log().clear();
        GUI_PollInputDevices(root);
        GUI_DispatchMessages();
        return Log();
    }
    ScriptedKeyboard* AddKeyboard(uint32_t index = 0) {
        ScriptedKeyboard* k = new ScriptedKeyboard(index);
        GUI_AddInputDevice(k);
        return k;
    }
    ScriptedMouse* AddMouse() {
        ScriptedMouse* m = new ScriptedMouse;
        GUI_AddInputDevice(m);
        return m;
    }
    // Places a widget on screen as a draw pass would.
    static void Place(GUI* w, const GRect& r) { w->mScreenRect = w->mCoverRect = r; }

    Recorder* root = nullptr;
    Recorder* left = nullptr;
    Recorder* right = nullptr;
};

// ---------------------------------------------------------------- keyboard

TEST_F(Input, AHeldKeyRepeatsAfterTheDelayThenAtTheInterval) {
    // The numbers here rest on a delay of 48 ticks and an interval of 16. The low bits of b count
    // the repeats: the first comes at tick 48, not 47, the second at 64 and the third at 80, while
    // the first press and the release carry 0.
    ScriptedKeyboard* keys = AddKeyboard();
    keys->Press(30);
    EXPECT_EQ(Pass(), (Lines{"root KEYDOWN 30 0x0"}));
    EXPECT_EQ(Pass(47), Lines{});
    EXPECT_EQ(Pass(1), (Lines{"root KEYDOWN 30 0x1"}));
    EXPECT_EQ(Pass(15), Lines{});
    EXPECT_EQ(Pass(1), (Lines{"root KEYDOWN 30 0x2"}));
    EXPECT_EQ(Pass(16), (Lines{"root KEYDOWN 30 0x3"}));
    keys->Release(30);
    EXPECT_EQ(Pass(1), (Lines{"root KEYUP 30 0x0"}));
    EXPECT_EQ(Pass(100), Lines{});
}

TEST_F(Input, ASecondPressStopsRepeatsAndRestartsTheDelay) {
    ScriptedKeyboard* keys = AddKeyboard();
    keys->Press(30);
    Pass();
    // The first key has been held for 40 ticks by the time this press is polled, 8 short of its
    // first repeat.
    keys->Press(31);
    EXPECT_EQ(Pass(40), (Lines{"root KEYDOWN 31 0x0"}));
    EXPECT_EQ(Pass(8), Lines{});  // 48 after the first press, 8 after the second
    // Now 48 ticks have passed since the second press. Both held keys repeat together, and each
    // has its own count, so key 30 also shows its first repeat.
    EXPECT_EQ(Pass(40), (Lines{"root KEYDOWN 30 0x1", "root KEYDOWN 31 0x1"}));
}

TEST_F(Input, RepeatsNeedARunningTimerAndAnInterval) {
    ScriptedKeyboard* keys = AddKeyboard();
    keys->Press(30);
    Pass();
    // At a rate of 0 the clock counts no time per second, and no repeat comes although 200 ticks
    // go by. The key stays held for the steps below.
    ManualClock::Rate() = 0;
    EXPECT_EQ(Pass(200), Lines{});
    ManualClock::Rate() = 120;
    GUI_SetKeyRepeat(0, 48);
    EXPECT_EQ(Pass(200), Lines{});
    // The interval comes first and the delay second. The key was held far longer than 24 ticks by
    // now, yet one pass gives one repeat, with the count at 1, and nothing is made up for the time
    // before.
    GUI_SetKeyRepeat(8, 24);
    EXPECT_EQ(Pass(24), (Lines{"root KEYDOWN 30 0x1"}));
    EXPECT_EQ(Pass(8), (Lines{"root KEYDOWN 30 0x2"}));
    // The repeat settings are not set by SetUp, so the values the other tests count on, 16 and 48,
    // are put back here.
    GUI_SetKeyRepeat(16, 48);
}

TEST_F(Input, ModifierKeysSetTheirBitsAndTheDeviceIndexTheTopBits) {
    struct Case {
        uint32_t modifier;
        uint32_t bit;
    } cases[] = {
        {GKEY_LSHIFT, 0x10000},    {GKEY_RSHIFT, 0x20000}, {GKEY_LCONTROL, 0x40000},
        {GKEY_RCONTROL, 0x80000}, {GKEY_LALT, 0x100000},  {GKEY_RALT, 0x200000},
    };
    // Device index 3 shows up as 0x30000000 in b: the index is shifted up by 28 bits, above the
    // modifier bits.
    ScriptedKeyboard* keys = AddKeyboard(3);
    for (const Case& c : cases) {
        // Both keys go down in the same poll. Tab is reported first but already carries the
        // modifier's bit, so the modifiers have to be worked out before any key is posted.
        keys->Press(c.modifier).Press(GKEY_TAB);
        const unsigned b = 0x30000000u | c.bit;
        char tab[64], mod[64];
        // Keys arrive in ascending scan-code order: tab (15) first.
        snprintf(tab, sizeof tab, "root KEYDOWN 15 0x%x", b);
        snprintf(mod, sizeof mod, "root KEYDOWN %u 0x%x", c.modifier, b);
        EXPECT_EQ(Pass(), (Lines{tab, mod})) << c.modifier;
        EXPECT_EQ(GUI_GetModifierState(), b);
        // After the release only the device index is left in b, for Tab as well as for the
        // modifier itself.
        keys->Release(c.modifier).Release(GKEY_TAB);
        snprintf(mod, sizeof mod, "root KEYUP %u 0x30000000", c.modifier);
        EXPECT_EQ(Pass(100), (Lines{"root KEYUP 15 0x30000000", mod})) << c.modifier;
    }
}

TEST_F(Input, CharactersArriveSignedOrWide) {
    ScriptedKeyboard* keys = AddKeyboard();
    // Wait ends a poll's worth of script, so each Pass below gets one character. 0xE9 is 233 and
    // arrives as 233 - 256 = -23; wide characters keep their full value and are marked by
    // 0x400000.
    keys->Char('a').Wait().Char(0xE9).Wait().WideChar(0x0416).Wait().WideChar(0xAC00).Wait().Char(0x100);
    EXPECT_EQ(Pass(), (Lines{"root CHAR 97 0x0"}));
    EXPECT_EQ(Pass(), (Lines{"root CHAR -23 0x0"}));      // above 127: negative
    EXPECT_EQ(Pass(), (Lines{"root CHAR 1046 0x400000"}));
    EXPECT_EQ(Pass(), (Lines{"root CHAR 44032 0x400000"}));  // low byte 0 still counts
    EXPECT_EQ(Pass(), Lines{});                               // low 8 bits 0: no character
}

TEST_F(Input, KeysGoToTheFocusAndSysKeysToTheModalWidget) {
    ScriptedKeyboard* keys = AddKeyboard();
    right->SetFocus();
    // A tap is down in one poll and up in the next. No widget is modal yet, so there is no
    // SYSKEYDOWN beside the key.
    keys->Tap(GKEY_RETURN);
    EXPECT_EQ(Pass(), (Lines{"right KEYDOWN 28 0x0"}));
    EXPECT_EQ(Pass(), (Lines{"right KEYUP 28 0x0"}));
    ASSERT_EQ(root->BeginModal(), 1);
    left->SetFocus();
    keys->Press(GKEY_ESCAPE);
    // The modal widget hears of the key first, as SYSKEYDOWN, and then the focus gets the ordinary
    // KEYDOWN, though it is not the modal widget.
    EXPECT_EQ(Pass(), (Lines{"root SYSKEYDOWN 1 0x0", "left KEYDOWN 1 0x0"}));
    root->EndModal();
}

int gFiltered = 0;
// The answer is the repeat count plus one, so it is not zero, which means consumed. For the press
// it is 1 and for the first repeat 2, the value the key's counter shows afterwards.
int ConsumeAll(GUI*, int, GParam, GParam b) {
    ++gFiltered;
    return int(b & GINPUT_REPEATMASK) + 1;
}

TEST_F(Input, AFilterThatConsumesEverythingStillLetsCountersAdvance) {
    ScriptedKeyboard* keys = AddKeyboard();
    keys->SetKeyFilter(&ConsumeAll);
    gFiltered = 0;
    keys->Press(30).Char('x');
    EXPECT_EQ(Pass(), Lines{});
    EXPECT_EQ(gFiltered, 2);  // the character and the key
    // Nothing reaches the widgets, but the key goes on aging: after the 48 ticks its counter
    // stands at 2. The filter's third call is this repeat and its fourth the release.
    EXPECT_EQ(Pass(48), Lines{});
    EXPECT_EQ(keys->mCounters[30], 2);
    keys->Release(30);
    EXPECT_EQ(Pass(1), Lines{});
    EXPECT_EQ(keys->mCounters[30], 0);
    EXPECT_EQ(gFiltered, 4);
    keys->SetKeyFilter(nullptr);
    keys->Press(30);
    EXPECT_EQ(Pass(), (Lines{"root KEYDOWN 30 0x0"}));
}

TEST_F(Input, AFailedReadPostsNothing) {
    ScriptedKeyboard* keys = AddKeyboard();
    // Only the next read fails. The key stays pressed, so the press is not lost but reported by
    // the first poll that succeeds.
    keys->Press(30).FailRead();
    EXPECT_EQ(keys->Poll(root), nullptr);
    EXPECT_EQ(Pass(), (Lines{"root KEYDOWN 30 0x0"}));
    EXPECT_EQ(keys->Poll(nullptr), nullptr);
    // The press was delivered above, so the key still counts as held but no longer as new.
    EXPECT_EQ(keys->IsAnyKeyHeld(), 1);
    EXPECT_EQ(keys->IsAnyKeyNewlyPressed(), 0);
}

TEST_F(Input, InputTimesCountFromTheLastEvent) {
    ScriptedKeyboard* keys = AddKeyboard();
    // Before the first event the answer is 0, not the 1000 ticks the clock already shows.
    EXPECT_EQ(GUI_GetInputIdleTime(), 0u);  // none yet
    keys->Press(30);
    Pass(10);
    EXPECT_EQ(GUI_GetInputIdleTime(), 0u);
    // 30 ticks are below the repeat delay of 48. A longer step would bring a repeat, an event that
    // starts the count again.
    Pass(30);
    EXPECT_EQ(GUI_GetInputIdleTime(), 30u);
    GUI_MarkInputTime();
    ManualClock::Advance(5);
    EXPECT_EQ(GUI_GetInputIdleTime(), 5u);
}

// A keyboard as a window's messages feed it: every press and release queued.
class QueuedKeyboard : public GKeyboardDevice {
public:
    QueuedKeyboard() : GKeyboardDevice(0) { UseKeyQueue(1); }
    // There is no state to read, so this only reports success; the events come from the queue.
    int Read() override { return 1; }
    QueuedKeyboard& Tap(uint32_t code) {
        QueueKey(code, 1);
        QueueKey(code, 0);
        return *this;
    }
};

// Hands the focus to the other widget on every press it gets.
class Hopper : public Recorder {
public:
    using Recorder::Recorder;
    // The event is logged first, under the widget that got it, and the focus moves afterwards,
    // while the messages are still being delivered. Until other is set, the hopper is a plain
    // recorder.
    GResult HandleEvent(int event, GParam a, GParam b) override {
        const GResult result = Recorder::HandleEvent(event, a, b);
        if (event == GEVENT_KEYDOWN && other) other->SetFocus();
        return result;
    }
    GUI* other = nullptr;
};

// A pass takes entries from the queue up to and including one press. Were all taps posted at once,
// their target would be chosen before the first press had moved the focus, and every event would
// go to the same widget.
TEST_F(Input, QueuedTapsReachTheFocusOnePressAPassInOrder) {
    auto* keys = new QueuedKeyboard;
    GUI_AddInputDevice(keys);
    auto* a = new Hopper(root, "a");
    auto* b = new Hopper(root, "b");
    a->other = b;
    b->other = a;
    a->SetFocus();
    // Three taps, each shorter than a pass, all come before the first poll.
    keys->Tap(GKEY_TAB).Tap(GKEY_TAB).Tap(GKEY_RETURN);
    EXPECT_EQ(Pass(), (Lines{"a KEYDOWN 15 0x0"}));
    EXPECT_EQ(Pass(), (Lines{"b KEYUP 15 0x0", "b KEYDOWN 15 0x0"})) << "the press after goes where the focus went";
    EXPECT_EQ(Pass(), (Lines{"a KEYUP 15 0x0", "a KEYDOWN 28 0x0"}));
    // The third press moved the focus once more, so its release goes to b. With the queue empty
    // the pass ends there.
    EXPECT_EQ(Pass(), (Lines{"b KEYUP 28 0x0"}));
    EXPECT_EQ(Pass(100), Lines{}) << "nothing held, nothing repeats";
    EXPECT_EQ(keys->IsAnyKeyHeld(), 0);
}

TEST_F(Input, AQueuedKeyHeldRepeatsWithItsSecondCodeAndModifiersFollowTheQueue) {
    auto* keys = new QueuedKeyboard;
    GUI_AddInputDevice(keys);
    keys->QueueKey(72, 1, 200);  // keypad 8, also Up
    EXPECT_EQ(Pass(), (Lines{"root KEYDOWN 72 0x0", "root KEYDOWN 200 0x0"}));
    EXPECT_EQ(Pass(47), Lines{});
    EXPECT_EQ(Pass(1), (Lines{"root KEYDOWN 72 0x1", "root KEYDOWN 200 0x1"}));
    // The release names both codes again, and each gets its own KEYUP.
    keys->QueueKey(72, 0, 200);
    EXPECT_EQ(Pass(), (Lines{"root KEYUP 72 0x0", "root KEYUP 200 0x0"}));
    // Shift held while Tab is tapped: Tab carries its bit, the release of
    // Shift drops it.
    keys->QueueKey(GKEY_LSHIFT, 1);
    keys->Tap(GKEY_TAB);
    keys->QueueKey(GKEY_LSHIFT, 0);
    EXPECT_EQ(Pass(), (Lines{"root KEYDOWN 42 0x10000"}));
    EXPECT_EQ(Pass(), (Lines{"root KEYDOWN 15 0x10000"}));
    // Releases do not hold the queue up, so both come in one pass. Each carries the modifiers as
    // they stood at its place in the queue: Tab still has the Shift bit, and Shift's own release
    // has none.
    EXPECT_EQ(Pass(), (Lines{"root KEYUP 15 0x10000", "root KEYUP 42 0x0"}));
    EXPECT_EQ(GUI_GetModifierState(), 0u);
}

TEST_F(Input, AFullKeyQueueLosesItsOldestEntries) {
    auto* keys = new QueuedKeyboard;
    GUI_AddInputDevice(keys);
    // Presses and releases of one key alternate until the queue is exactly full. The tap after it
    // needs two places, which the two oldest entries give up.
    for (int i = 0; i < GKeyboardDevice::kKeyQueueSize; ++i) keys->QueueKey(30, i % 2 == 0);
    keys->Tap(31);
    EXPECT_EQ(keys->GetQueuedKeyCount(), GKeyboardDevice::kKeyQueueSize);
    Lines all;
    // A pass that finds entries takes at least one, so as many passes as the queue has places are
    // enough to empty it.
    for (int i = 0; i < GKeyboardDevice::kKeyQueueSize; ++i)
        for (const std::string& line : Pass()) all.push_back(line);
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all.back(), "root KEYUP 31 0x0") << "the newest are kept";
    EXPECT_EQ(keys->GetQueuedKeyCount(), 0);
    keys->Tap(32);
    keys->Reset();
    EXPECT_EQ(Pass(), Lines{}) << "a reset forgets what was queued";
}

// ---------------------------------------------------------------- mouse

TEST_F(Input, AStillMouseIdlesAndAMovingOneReportsItsDelta) {
    ScriptedMouse* mouse = AddMouse();  // reset: the position read now moves nothing
    // The number is the time since the mouse last moved or was reset, here the 7 ticks of this
    // pass.
    EXPECT_EQ(Pass(7), (Lines{"root MOUSEIDLE 7 0x0"}));
    mouse->MoveTo(100, 100);
    // 0x64 is 100 in both halves: a move reports the distance from the last position, which was
    // (0, 0), not the position itself.
    EXPECT_EQ(Pass(), (Lines{"root MOUSEMOVE 0x640064 0x0"}));
    mouse->MoveTo(90, 130);
    EXPECT_EQ(Pass(3), (Lines{"root MOUSEMOVE 0x1efff6 0x0"}));  // x -10, y +30
    EXPECT_EQ(Pass(4), (Lines{"root MOUSEIDLE 4 0x0"}));
    EXPECT_EQ(GUI_GetMouseIdleTime(), 4u);
    EXPECT_EQ(GUI_GetMousePos(), GPoint(90, 130));
}

TEST_F(Input, ANewStartForgetsTheLastMouseMove) {
    ScriptedMouse* mouse = AddMouse();
    mouse->MoveTo(100, 100);
    Pass(10);
    EXPECT_EQ(GUI_GetMouseIdleTime(), 0u);
    GUI_DestroyWidget(root);
    ASSERT_EQ(GUI_Shutdown(), 0);
    // The move above happened at tick 1010. If its time outlived the restart, the idle time at
    // 1015 would be 5; counted from tick 0 it is 1015.
    ManualClock::Install(1015, 120);
    ASSERT_EQ(GUI_Init(&kInputdevicesHost, 2 << 20, nullptr, GUI_VERSION), 0);
    // TearDown destroys root, so the new start needs a root of its own.
    root = new Recorder(nullptr, "root");
    // Resting since the start of time, not since a move of the last start.
    EXPECT_EQ(GUI_GetMouseIdleTime(), 1015u);
}

TEST_F(Input, MouseEventsGoToTheWidgetUnderTheMouse) {
    ScriptedMouse* mouse = AddMouse();
    Place(root, GRect(0, 0, 640, 480));
    Place(left, GRect(0, 0, 100, 100));
    // A GRect is a position and a size, so this one spans x 200 to 300 and the point (250, 50)
    // lies inside it.
    Place(right, GRect(200, 0, 100, 100));
    mouse->MoveTo(250, 50).Wait().Click(0);
    EXPECT_EQ(Pass(), (Lines{"right MOUSEMOVE 0x3200fa 0x0"}));
    // The click is pressed in one poll and released in the next. 0x400000 is the bit of button 0:
    // the idle report before the press has it already, and both reports lose it on release.
    EXPECT_EQ(Pass(), (Lines{"right MOUSEIDLE 0 0x400000", "right MOUSEDOWN 0 0x400000"}));
    EXPECT_EQ(Pass(), (Lines{"right MOUSEIDLE 0 0x0", "right MOUSEUP 0 0x0"}));
    mouse->MoveTo(500, 400);
    // No child covers (500, 400), so root gets the move of 250 to the right (0xfa) and 350 down
    // (0x15e).
    EXPECT_EQ(Pass(), (Lines{"root MOUSEMOVE 0x15e00fa 0x0"}));
}

// A mouse as a window's messages feed it: the state's place, and every
// press and release queued where it happened.
class QueuedMouse : public ScriptedMouse {
public:
    QueuedMouse() { UseButtonQueue(1); }
};

TEST_F(Input, AQueuedClickIsWholeAndLandsWhereItHappened) {
    auto* mouse = new QueuedMouse;
    GUI_AddInputDevice(mouse);
    Place(root, GRect(0, 0, 640, 480));
    Place(left, GRect(0, 0, 100, 100));
    Place(right, GRect(200, 0, 100, 100));
    mouse->MoveTo(500, 400);
    Pass();
    // Pressed and released on the right widget between two looks, the mouse
    // already back at (500, 400) when the game looks.
    mouse->QueueButton(0, 1, 250, 50);
    mouse->QueueButton(0, 0, 250, 50);
    // The mouse is first taken to the place of the press, 250 left (0xff06) and 350 up (0xfea2),
    // so the press finds the widget that was under it then.
    EXPECT_EQ(Pass(), (Lines{"right MOUSEMOVE 0xfea2ff06 0x400000", "right MOUSEDOWN 0 0x400000"}));
    EXPECT_EQ(Pass(), (Lines{"right MOUSEIDLE 0 0x0", "right MOUSEUP 0 0x0"}));
    // With the queue empty the mouse returns to the place its state gives, which shows as the same
    // distance the other way.
    EXPECT_EQ(Pass(), (Lines{"root MOUSEMOVE 0x15e00fa 0x0"}));
    // The state's buttons are not the queue's: a press the state still shows
    // after its release was queued is over.
    mouse->Press(0);
    EXPECT_EQ(Pass(), (Lines{"root MOUSEIDLE 0 0x0"}));
    mouse->QueueButton(1, 1, 500, 400);
    mouse->Reset();
    EXPECT_EQ(Pass(), (Lines{"root MOUSEIDLE 0 0x0"})) << "a reset forgets what was queued";
}

// The limit is 32 ticks between release and press: 31 is still a double click and 32 is not. A
// double click adds 0x2000000 to the bit of button 0.
TEST_F(Input, ASecondPressSoonAfterAReleaseIsADoubleClick) {
    struct Case {
        uint32_t gap;
        bool doubleClick;
    } cases[] = {{20, true}, {31, true}, {32, false}, {40, false}};
    for (const Case& c : cases) {
        ScriptedMouse* mouse = AddMouse();
        mouse->Click(0);
        // The first press is 100 ticks before its release is polled counting nothing toward the
        // limit: only the gap after the release decides.
        Pass(100);
        Pass(1);  // released
        mouse->Press(0);
        const Lines lines = Pass(c.gap);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[1], c.doubleClick ? "root MOUSEDOWN 0 0x2400000" : "root MOUSEDOWN 0 0x400000") << c.gap;
        EXPECT_EQ(mouse->IsDoubleClickPending(0), c.doubleClick ? 1 : 0) << c.gap;
        mouse->Release(0);
        Pass(1);
        // The device list is emptied so that the next round has one mouse; two would each report
        // their own lines.
        GUI_GetInputDeviceList()->mDevices.Clear();
    }
}

TEST_F(Input, HeldButtonsRepeatAndCarryTheirBits) {
    // Devices are polled in the order they were added, and the expected lines depend on the mouse
    // coming first.
    ScriptedMouse* mouse = AddMouse();
    ScriptedKeyboard* keys = AddKeyboard();
    keys->Press(GKEY_LSHIFT);
    mouse->Press(1);
    EXPECT_EQ(Pass(), (Lines{"root MOUSEIDLE 0 0x800000", "root MOUSEDOWN 1 0x800000", "root KEYDOWN 42 0x10000"}));
    // The keyboard was polled after the mouse: its shift shows from now on.
    EXPECT_EQ(Pass(48), (Lines{"root MOUSEIDLE 48 0x810000", "root MOUSEDOWN 1 0x810001", "root KEYDOWN 42 0x10001"}));
    EXPECT_EQ(GUI_GetModifierState(), 0x810000u);
    mouse->Release(1);
    // The idle time runs on over the held button, 48 + 1 = 49 ticks. The release drops the button
    // bit from both mouse lines, while Shift, still held, stays.
    EXPECT_EQ(Pass(1), (Lines{"root MOUSEIDLE 49 0x10000", "root MOUSEUP 1 0x10000"}));
}

TEST_F(Input, TheWheelScrollsTheFocusThreeTimesAndRestsAt127) {
    ScriptedMouse* mouse = AddMouse();
    Place(root, GRect(0, 0, 640, 480));
    Place(right, GRect(200, 0, 100, 100));
    left->SetFocus();
    // The three steps take one poll each: the move is used up by the first Pass, and the two wheel
    // turns are left for the checks.
    mouse->MoveTo(250, 50).Wait().Wheel(-1).Wait().Wheel(+2);
    Pass();
    const int resets = mouse->mWheelResets;
    // The pointer is over right, which gets the idle report, but scrolling goes to left, which has
    // the focus. Turning by -1 gives three events with a = 1.
    EXPECT_EQ(Pass(), (Lines{"right MOUSEIDLE 0 0x0", "left VSCROLL 1 0x0", "left VSCROLL 1 0x0", "left VSCROLL 1 0x0"}));
    EXPECT_EQ(mouse->mWheelResets, resets + 1);
    // Both the present and the previous value go back to the resting point. If only one did, the
    // next poll would see a difference and scroll again.
    EXPECT_EQ(mouse->mWheel, 127);
    EXPECT_EQ(mouse->mPrevWheel, 127);
    // A turn by +2 also gives three events, now with a = 0: the direction counts, not the
    // distance.
    EXPECT_EQ(Pass(), (Lines{"right MOUSEIDLE 0 0x0", "left VSCROLL 0 0x0", "left VSCROLL 0 0x0", "left VSCROLL 0 0x0"}));
    EXPECT_EQ(Pass(), (Lines{"right MOUSEIDLE 0 0x0"}));
    mouse->EnableWheel(0);
    mouse->Wheel(-1);
    EXPECT_EQ(Pass(), (Lines{"right MOUSEIDLE 0 0x0"}));
}

TEST_F(Input, TheCursorFallsBackToTheDriversDefault) {
    RecordingDriver driver;
    driver.MakeCurrent();
    AddMouse();
    // Adding the mouse may already have set a cursor, so the journal is emptied to count the calls
    // of the coming pass only.
    driver.Clear();
    Pass();
    EXPECT_EQ(driver.JournalCount("SetCursor 1"), 1);
    // The widget under the mouse now has a cursor of its own, which must replace the default and
    // not follow it: the check for cursor 1 expects no call.
    root->mCursor = 77;
    driver.Clear();
    Pass();
    EXPECT_EQ(driver.JournalCount("SetCursor 77"), 1);
    EXPECT_EQ(driver.JournalCount("SetCursor 1"), 0);
    // The driver is a local of this test, so it must stop being the current one before it goes out
    // of scope; TearDown still uses the toolkit after that.
    driver.ReleaseCurrent();
}

// ---------------------------------------------------------------- pad

TEST_F(Input, PadButtonsOneToSixteenPressRepeatAndRelease) {
    TestPad* pad = new TestPad(2);
    GUI_AddInputDevice(pad);
    ASSERT_EQ(root->BeginModal(), 1);
    // These two stay down to the end, so the exact lists below also show that they do not repeat
    // along with button 3.
    pad->down[0] = pad->down[17] = 1;  // not pad buttons
    EXPECT_EQ(Pass(), Lines{});
    pad->down[3] = 1;
    // With root modal and in focus both forms arrive, SYSBUTTONDOWN first. Device index 2 gives
    // the 0x20000000, and holding repeats after 48 ticks as with keys.
    EXPECT_EQ(Pass(), (Lines{"root SYSBUTTONDOWN 3 0x20000000", "root BUTTONDOWN 3 0x20000000"}));
    EXPECT_EQ(Pass(48), (Lines{"root SYSBUTTONDOWN 3 0x20000001", "root BUTTONDOWN 3 0x20000001"}));
    pad->down[3] = 0;
    // A release has no system form: only BUTTONUP comes, with the repeat count back at 0.
    EXPECT_EQ(Pass(1), (Lines{"root BUTTONUP 3 0x20000000"}));
    root->EndModal();
}

}  // namespace
