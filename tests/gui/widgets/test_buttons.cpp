// Buttons: check and radio groups, repeat and auto buttons, the mouse's
// press and release, state images with the generated grey look, toggle
// buttons stepping through their choices, tab pages and spin buttons.
#include <cmath>

#include "WidgetFixture.h"
#include "gui/GInputDevice.h"
#include "gui/GListItem.h"
#include "gui/widgets/GButton.h"
#include "gui/widgets/GImage.h"
#include "gui/widgets/GText.h"

namespace {

// Fixture of the button tests. Buttons are made under the root and driven with SendEvent or
// through the idle pass. What they report is read back from the journal as lines the root heard,
// so the tests mostly count notifications instead of looking into the button.
class Buttons : public WidgetTest {
protected:
    // A begun button child of the root that the root hears.
    template <class T = GButton>
    T* Make(const char* name, uint32_t buttonStyle, int group = 0) {
        T* b = new (0, "test") T(root);
        b->mName = name;
        b->mButtonStyle = buttonStyle;
        b->mRadioGroup = group;
        // Without GS_NOTIFY the root would hear nothing from the button, and the counts taken with
        // Heard() would stay at 0.
        b->mStyle |= GS_NOTIFY;
        // The rectangle spans x 10 to 110 and y 10 to 30. The mouse tests rely on it: (20, 15) and
        // (30, 15) lie inside, (300, 300) outside.
        b->mBounds = GRect(10, 10, 100, 20);
        b->Begin();
        return b;
    }
    // Builds an expected line as the root's journal has it: E("b", BEVENT_PRESSED) stands for
    // "root<-b BEVENT_PRESSED 0 0".
    static std::string E(const char* who, int event, GParam a = 0, GParam b = 0) {
        return harness::Entry(std::string("root<-") + who, event, a, b);
    }
};

TEST_F(Buttons, ClassesAreRegisteredAndChained) {
    struct Case {
        const char* name;
        std::vector<const char*> kinds;
    };
    const Case cases[] = {
        {"GButton", {"GButton", "GWidget", "GUI"}},
        {"GToggleButton", {"GToggleButton", "GButton", "GWidget", "GUI"}},
        {"GTabButton", {"GTabButton", "GButton", "GWidget", "GUI"}},
        {"GSpinButton", {"GSpinButton", "GWidget", "GUI"}},
    };
    for (const Case& c : cases) {
        GUI* w = GUI_CreateClass(c.name, root);
        ASSERT_NE(w, nullptr) << c.name;
        EXPECT_STREQ(w->GetClassName(), c.name);
        for (const char* kind : c.kinds) EXPECT_TRUE(w->IsKindOf(kind)) << c.name << " is a " << kind;
        // The spin button derives from GWidget and not from GButton, so it is the one case whose
        // expected answer is false.
        EXPECT_EQ(w->IsKindOfClass(&GButton::StaticClassName) != 0, std::string(c.name) != "GSpinButton") << c.name;
    }
    EXPECT_EQ(GTabButton(nullptr).mButtonStyle, BS_RADIO | BS_AUTOBUTTON);
}

TEST_F(Buttons, CheckAndRadioPresses) {
    struct Case {
        uint32_t style;
        int presses;
        int checked;   // after the presses
        int accepts;   // WEVENT_ACCEPT heard
        int checkedEvents;  // BEVENT_CHECKED heard
    };
    // Each press is accepted, whatever the style. BS_CHECK flips the check, so two presses give 1,
    // then 0, with two BEVENT_CHECKED. A radio button stays checked on the second press and
    // reports only the first. With both flags the flipping of BS_CHECK wins.
    const Case cases[] = {
        {0, 2, 0, 2, 0},
        {BS_CHECK, 1, 1, 1, 1},
        {BS_CHECK, 2, 0, 2, 2},
        {BS_RADIO, 2, 1, 2, 1},
        {BS_RADIO | BS_CHECK, 2, 0, 2, 2},
    };
    for (const Case& c : cases) {
        // The buttons of all cases share the name "b" and one journal, so lines of the case before
        // would be counted too.
        Forget();
        GButton* b = Make("b", c.style);
        for (int i = 0; i < c.presses; ++i) b->SendEvent(BEVENT_PRESSED, 0, 0);
        EXPECT_EQ(b->SendEvent(BEVENT_GETCHECK), c.checked) << c.style;
        EXPECT_EQ(int(Heard({WEVENT_ACCEPT}).size()), c.accepts) << c.style;
        EXPECT_EQ(int(Heard({BEVENT_CHECKED}).size()), c.checkedEvents) << c.style;
        // The button goes before the next case starts; otherwise a radio button left in group 0
        // would take part in the next one's checks.
        GUI_DestroyWidget(b);
    }
}

TEST_F(Buttons, CheckingARadioUnchecksOnlyItsGroup) {
    GButton* a = Make("a", BS_RADIO);
    GButton* b = Make("b", BS_RADIO);
    GButton* other = Make("other", BS_RADIO, 1);
    GButton* check = Make("check", BS_CHECK);
    other->SetCheck(1);
    check->SetCheck(1);
    a->SetCheck(1);
    // This check comes from a press, while "a" was checked with SetCheck, so a press has to clear
    // the group as well.
    b->SendEvent(BEVENT_PRESSED);
    EXPECT_EQ(a->GetCheck(), 0) << "same group";
    EXPECT_EQ(b->GetCheck(), 1);
    EXPECT_EQ(other->GetCheck(), 1) << "another group";
    EXPECT_EQ(check->GetCheck(), 1) << "not a radio button";
    // BS_DEFAULTCHECK checks once the properties are read, never unchecks.
    GButton* d = Make("d", BS_DEFAULTCHECK | BS_CHECK);
    d->ReadProperties(nullptr);
    EXPECT_EQ(d->GetCheck(), 0) << "no store, nothing read";
}

TEST_F(Buttons, ReturnAndPadAcceptRepeatOnlyWithBsRepeat) {
    struct Case {
        uint32_t style;
        int presses;
    };
    // Only the first of the three events below carries no repeat flags. A plain button counts that
    // one alone, giving 1. With BS_REPEAT the key event with 1 and the pad event with 2 count as
    // well, giving 3.
    const Case cases[] = {{0, 1}, {BS_REPEAT, 3}};
    for (const Case& c : cases) {
        Forget();
        GButton* b = Make("b", c.style);
        b->SendEvent(GEVENT_KEYDOWN, GKEY_RETURN, 0);
        b->SendEvent(GEVENT_KEYDOWN, GKEY_RETURN, 1);
        b->SendEvent(GEVENT_BUTTONDOWN, 7, 2);
        EXPECT_EQ(int(Heard({BEVENT_PRESSED}).size()), c.presses) << c.style;
        GUI_DestroyWidget(b);
    }
}

TEST_F(Buttons, MousePressAndRelease) {
    struct Case {
        uint32_t style;
        bool releaseOver;
        int pressedAtDown;
        int pressedAtUp;
    };
    // A plain button presses on the release, and only if the mouse is still over it. An auto
    // button presses as the mouse goes down, so where it is released no longer matters. BS_REPEAT
    // also presses on the way down and again for the repeat, and adds nothing on release.
    const Case cases[] = {
        {0, true, 0, 1},
        {0, false, 0, 0},  // released outside: nothing
        {BS_AUTOBUTTON, true, 1, 0},
        {BS_AUTOBUTTON, false, 1, 0},
        {BS_REPEAT, true, 2, 0},  // a press and a repeat
    };
    for (const Case& c : cases) {
        Forget();
        GButton* b = Make("b", c.style);
        // The frame lays the tree out, so the mouse positions below are measured against a button
        // that has its place.
        Frame();
        GUI_SetMousePos(GPoint(20, 15));
        b->SendEvent(GEVENT_MOUSEDOWN, 0, GINPUT_BUTTON0);
        // The low bit added to the button flag marks the event as a repeat of a press still held.
        if (c.style & BS_REPEAT) b->SendEvent(GEVENT_MOUSEDOWN, 0, GINPUT_BUTTON0 | 1);
        EXPECT_EQ(int(Heard({BEVENT_PRESSED}).size()), c.pressedAtDown) << c.style;
        GUI_SetMousePos(c.releaseOver ? GPoint(30, 15) : GPoint(300, 300));
        b->SendEvent(GEVENT_MOUSEUP, 0, 0);
        // The journal is not cleared between press and release, so this count is the sum of both:
        // a plain button released over itself gives 0 + 1.
        EXPECT_EQ(int(Heard({BEVENT_PRESSED}).size()), c.pressedAtDown + c.pressedAtUp) << c.style;
        // The capture taken by the press must be given back even when the release falls outside,
        // or later mouse events would still go to this button.
        EXPECT_FALSE(b->HasCapture());
        GUI_DestroyWidget(b);
    }
}

TEST_F(Buttons, GreyLookIsBuiltOnceAndShowsTheStateImage) {
    GButton* b = Make("b", BS_GREYBUTTON | BS_CHECK);
    b->SetText(GUIStr("Go"));
    // An assert and not an expect, because the lines below follow the ids of these parts.
    ASSERT_EQ(b->GetChildCount(), 5u) << "four boxes and a text";
    struct Part {
        uint32_t id;
        int z;
        uint32_t boxStyle;
        uint32_t color;
    };
    const Part parts[] = {{b->mUpId, 5, IBS_BUTTON, 0xFF909090u},
                          {b->mDisableId, 4, IBS_BUTTON, 0xFF909090u},
                          {b->mFocusId, 3, IBS_BUTTON, 0xFFA0A0A0u},
                          {b->mDownId, 2, IBS_ETCHED, 0xFF7F7F7Fu}};
    for (const Part& p : parts) {
        auto* box = static_cast<GImageBox*>(b->FindChildById(p.id));
        ASSERT_NE(box, nullptr);
        // The cast above is unchecked, so the class is confirmed before the fields of the box are
        // read.
        ASSERT_STREQ(box->GetClassName(), "GImageBox");
        EXPECT_EQ(box->mZOrder, p.z);
        EXPECT_EQ(box->mBoxStyle, p.boxStyle);
        EXPECT_EQ(box->mColor, p.color);
        // The four images are built hidden. None of them is shown until an idle pass has worked
        // out the state.
        EXPECT_EQ(box->mStyle, GS_DISABLE | GS_HIDE | GS_OVERLAP);
        EXPECT_EQ(box->mLayout, uint32_t(LAYOUT_SIZETOPARENT));
    }
    auto* text = static_cast<GText*>(b->FindChildById(b->mTextId));
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->GetText().EqualsText("Go"));
    EXPECT_EQ(text->mTextStyle, TS_CENTER | TS_VCENTER);
    EXPECT_EQ(text->mBounds, GRect(0, 0, 100, 20));

    // Lists the images that are not hidden. Comparing it with a list of one id proves both that
    // the right image is shown and that the other three are not.
    auto shown = [&]() {
        std::vector<uint32_t> ids;
        for (uint32_t id : {b->mUpId, b->mDisableId, b->mFocusId, b->mDownId})
            if (!(b->FindChildById(id)->mStyle & GS_HIDE)) ids.push_back(id);
        return ids;
    };
    Forget();
    Idle();
    // The event carries the new state, then the old one. Before the first pass the old state is
    // uint32_t(-1), which equals no real state, so even state 0 counts as a change and is reported
    // once.
    EXPECT_EQ(Heard({BEVENT_STATECHANGED}), std::vector<std::string>{E("b", BEVENT_STATECHANGED, 0, GParam(uint32_t(-1)))});
    EXPECT_EQ(shown(), std::vector<uint32_t>{b->mUpId});
    EXPECT_EQ(text->mColor, uint32_t(driver->GetColor(CLRS_NORMAL)));
    Idle();
    EXPECT_EQ(Heard({BEVENT_STATECHANGED}).size(), 1u) << "no change, no event";

    struct Step {
        const char* what;
        std::function<void()> act;
        uint32_t state;
        uint32_t image;
        int slot;
    };
    // The steps build on each other, so their order matters. The check is set while the focus is
    // still held, which gives both state bits, and the pressed image wins over the focus image.
    // The last step takes away focus and check before disabling, so BSTATE_DISABLED stands alone.
    const Step steps[] = {
        {"focused", [&] { b->SetFocus(); }, BSTATE_FOCUSED, b->mFocusId, CLRS_FOCUS},
        {"checked", [&] { b->SetCheck(1); }, BSTATE_FOCUSED | BSTATE_PRESSED, b->mDownId, CLRS_SELECTED},
        {"disabled", [&] { root->SetFocus(); b->SetCheck(0); b->mStyle |= GS_DISABLE; }, BSTATE_DISABLED,
         b->mDisableId, CLRS_DISABLED},
    };
    for (const Step& s : steps) {
        s.act();
        // Images and text colour follow the state in the idle pass, not in the call that changed
        // it.
        Idle();
        EXPECT_EQ(b->GetState(), s.state) << s.what;
        EXPECT_EQ(shown(), std::vector<uint32_t>{s.image}) << s.what;
        EXPECT_EQ(text->mColor, uint32_t(driver->GetColor(s.slot))) << s.what;
    }

    // Ending and beginning again keeps the one look.
    b->End();
    // The second Begin must find the parts that are already there; building them again would give
    // more than five children.
    b->Begin();
    EXPECT_EQ(b->GetChildCount(), 5u);
}

// A state counts as shown only while a driver is current. Without one, two passes report twice.
// Once the driver is back, the next pass reports a third time and settles the state, and the pass
// after it is silent, so the total is 3.
TEST_F(Buttons, WithoutADriverTheStateEventRepeats) {
    Make("b", 0);
    driver->ReleaseCurrent();
    Forget();
    Idle();
    Idle();
    EXPECT_EQ(Heard({BEVENT_STATECHANGED}).size(), 2u);
    driver->MakeCurrent();
    Idle();
    Idle();
    EXPECT_EQ(Heard({BEVENT_STATECHANGED}).size(), 3u);
}

TEST_F(Buttons, InheritStateTakesTheParentsDisable) {
    Probe* panel = new Probe(root, "panel");
    panel->mStyle |= GS_DISABLE;
    panel->Begin();
    GButton* plain = new (0, "test") GButton(panel);
    GButton* inherit = new (0, "test") GButton(panel);
    // The style and the named parts are in place before Begin. This button has no grey look, so
    // the two boxes made here are the images it switches between.
    inherit->mButtonStyle = BS_INHERITSTATE;
    GImageBox* disable = new (0, "test") GImageBox(inherit);
    disable->mName = "<DISABLE>";
    GImageBox* up = new (0, "test") GImageBox(inherit);
    up->mName = "<UP>";
    plain->Begin();
    inherit->Begin();
    // Both buttons sit in the same disabled panel. The plain one looks only at its own style and
    // stays at state 0.
    EXPECT_EQ(plain->GetState(), 0u);
    EXPECT_EQ(inherit->GetState(), BSTATE_DISABLED);
    Idle();
    EXPECT_EQ(disable->mStyle & GS_HIDE, 0u);
    EXPECT_NE(up->mStyle & GS_HIDE, 0u);
}

class ToggleButtons : public Buttons {
protected:
    // Rows are numbered in the order of the choices, and a row can be disabled only after it was
    // added, so the items go in first.
    GToggleButton* MakeToggle(std::initializer_list<const char*> choices, std::initializer_list<int> disabled) {
        GToggleButton* t = Make<GToggleButton>("t", 0);
        for (const char* c : choices) t->AddItem(GListItem(c));
        for (int row : disabled) t->SetItemDisabled(row, 1);
        return t;
    }
};

TEST_F(ToggleButtons, StepsWrapAndSkipDisabledChoices) {
    GToggleButton* t = MakeToggle({"a", "b", "c", "d"}, {3});
    struct Step {
        uint32_t key;  // or a pad button through OnButtonDown when pad is set
        bool pad;
        int selected;
    };
    // Row 3 is disabled, so the walk is 0, 1, 2, then over 3 and round to 0. Left from 0 goes
    // round the other way, again over 3, to 2. Pad button 4 steps back to 1 and pad button 3
    // forward to 2. Each of the seven steps changes the choice and is reported once.
    const Step steps[] = {
        {GKEY_RIGHT, false, 0},  // nothing selected: the first enabled
        {GKEY_RIGHT, false, 1}, {205, false, 2},
        {GKEY_RIGHT, false, 0},  // "d" is disabled: wraps
        {GKEY_LEFT, false, 2},   {4, true, 1}, {3, true, 2},
    };
    for (const Step& s : steps) {
        if (s.pad)
            t->SendEvent(GEVENT_BUTTONDOWN, s.key, 0);
        else
            t->SendEvent(GEVENT_KEYDOWN, s.key, 0);
        EXPECT_EQ(t->GetFirstSelected(), s.selected);
    }
    EXPECT_EQ(Heard({CEVENT_ITEMSELECTED}).size(), 7u);
    Forget();
    t->SendEvent(GEVENT_KEYDOWN, GKEY_RETURN, 0);  // Click: on to the next
    EXPECT_EQ(t->GetFirstSelected(), 0);
    EXPECT_EQ(Heard({LEVENT_SELCHANGED}).size(), 1u);
    EXPECT_TRUE(Heard({WEVENT_ACCEPT}).empty()) << "a toggle does not accept";
}

TEST_F(ToggleButtons, EmptyAndSingleChoiceTables) {
    GToggleButton* t = MakeToggle({}, {});
    // The key counts as handled even with no choices to step through, while Click answers 0
    // because it had nothing to select.
    EXPECT_EQ(t->SendEvent(GEVENT_KEYDOWN, GKEY_RIGHT, 0), 1);
    EXPECT_EQ(t->Click(), 0);
    EXPECT_TRUE(Heard({CEVENT_ITEMSELECTED, LEVENT_SELCHANGED}).empty());
    t->AddItem(GListItem("only"));
    t->SelectItem(0, 1);
    // With one choice the next one is the same row. Click answers 1, but no LEVENT_SELCHANGED
    // follows. The journal was not cleared since the start, so this covers SelectItem too.
    EXPECT_EQ(t->Click(), 1);
    EXPECT_TRUE(Heard({LEVENT_SELCHANGED}).empty()) << "the choice did not change";
}

TEST_F(ToggleButtons, TheTagShowsTheChoice) {
    GToggleButton* t = MakeToggle({"low", "high"}, {});
    GText* tag = new (0, "test") GText(t);
    tag->mName = "<TAG>";
    // The toggle has already begun, so a tag added now has to be begun by hand.
    tag->Begin();
    // The tag is compared after a frame in both halves of the test, as that is when it takes over
    // the choice.
    Frame();
    EXPECT_NE(tag->mStyle & GS_HIDE, 0u) << "nothing chosen: hidden";
    t->SelectItem(1, 1);
    Frame();
    EXPECT_EQ(tag->mStyle & GS_HIDE, 0u);
    EXPECT_TRUE(tag->GetText().EqualsText("high"));
    EXPECT_EQ(tag->mColor, uint32_t(driver->GetColor(CLRS_NORMAL)));
}

TEST_F(Buttons, TabButtonsShowTheirPage) {
    Probe* pageA = new Probe(root, "pageA");
    Probe* pageB = new Probe(root, "pageB");
    // Both tabs are radio buttons of group 0, so checking one unchecks the other, and that in turn
    // hides the other's page. The pages are tied to them by name through mTabView.
    GTabButton* a = Make<GTabButton>("tabA", BS_RADIO | BS_AUTOBUTTON);
    GTabButton* b = Make<GTabButton>("tabB", BS_RADIO | BS_AUTOBUTTON);
    a->mTabView = "pageA";
    b->mTabView = "pageB";
    a->mTabButtonStyle = TBS_BRINGTOTOP;
    Frame();
    GUI_SetMousePos(GPoint(20, 15));
    // BS_AUTOBUTTON acts as the mouse goes down, so the page is shown without a release.
    a->SendEvent(GEVENT_MOUSEDOWN, 0, GINPUT_BUTTON0);
    EXPECT_EQ(a->GetCheck(), 1);
    EXPECT_TRUE(pageA->IsVisible() && pageA->IsEnabled());
    EXPECT_EQ(root->GetFrontChild(), a) << "brought to the top";
    b->SendEvent(BEVENT_PRESSED);
    EXPECT_EQ(a->GetCheck(), 0);
    EXPECT_FALSE(pageA->IsVisible());
    EXPECT_TRUE(pageB->IsVisible());
    // A page naming nothing (or itself) leaves an ordinary radio button.
    b->ActivateTab("nothing");
    // An unknown page name is refused and the old name kept. A known one, as in the next call,
    // shows that page even though this button was tied to another.
    EXPECT_TRUE(b->mTabView.EqualsText("pageB"));
    b->ActivateTab("pageA");
    EXPECT_TRUE(pageA->IsVisible());
    // The queue is emptied first, so that a TABEVENT_ACTIVATE still waiting in it reaches the
    // journal.
    Dispatch();
    EXPECT_FALSE(harness::JournalOf({TABEVENT_ACTIVATE}).empty());
}

// Fixture with a spin button whose two halves are ordinary buttons found by name. They are made
// and named before the spin button begins, and need GS_NOTIFY because their presses and state
// changes are what moves it.
class SpinButtons : public Buttons {
protected:
    void SetUp() override {
        Buttons::SetUp();
        spin = new (0, "test") GSpinButton(root);
        spin->mName = "spin";
        spin->mStyle |= GS_NOTIFY;
        up = new (0, "test") GButton(spin);
        up->mName = "<UP>";
        up->mStyle |= GS_NOTIFY;
        up->mBounds = GRect(0, 0, 10, 10);
        down = new (0, "test") GButton(spin);
        down->mName = "<DOWN>";
        down->mStyle |= GS_NOTIFY;
        down->mBounds = GRect(0, 10, 10, 10);
        // The position puts "<UP>" at y 200 to 210 and "<DOWN>" below it, so the point (205, 205)
        // used later lies on the upper one.
        spin->mBounds = GRect(200, 200, 10, 20);
        spin->Begin();
    }
    std::vector<std::string> Reports() { return Heard({SBEVENT_POSCHANGED}); }
    GSpinButton* spin = nullptr;
    GButton* up = nullptr;
    GButton* down = nullptr;
};

TEST_F(SpinButtons, PositionsClampToTheRange) {
    struct Case {
        int min, max, set, expected;
    };
    // A maximum below the minimum is raised to it: 10 and 5 become the range 10 to 10, so setting
    // 7 gives 10. Otherwise the nearer end is taken, as 101 in 0 to 100 gives 100.
    const Case cases[] = {{0, 100, 50, 50}, {0, 100, -5, 0}, {0, 100, 101, 100}, {10, 5, 7, 10}, {-3, 3, -4, -3}};
    for (const Case& c : cases) {
        spin->SetRange(c.min, c.max);
        EXPECT_EQ(spin->mMax, std::max(c.min, c.max));
        EXPECT_EQ(spin->SetPos(c.set), c.expected) << c.min << ".." << c.max << " " << c.set;
        EXPECT_EQ(spin->mSpeed, 0.0f);
    }
}

TEST_F(SpinButtons, PressesStepAndReportOnlyChanges) {
    spin->SetRange(0, 2);
    spin->SetPos(1);
    // From 1 the first press goes to 2 and reports old and new as (1, 2). The second finds the top
    // and stays silent. The press on "<DOWN>" reports (2, 1).
    up->SendEvent(BEVENT_PRESSED);
    up->SendEvent(BEVENT_PRESSED);  // at the top: no change
    down->SendEvent(BEVENT_PRESSED);
    EXPECT_EQ(spin->GetPos(), 1);
    EXPECT_EQ(Reports(), (std::vector<std::string>{E("spin", SBEVENT_POSCHANGED, 1, 2),
                                                   E("spin", SBEVENT_POSCHANGED, 2, 1)}));
    // With a buddy the reports go to it.
    Probe* buddy = new Probe(root, "buddy");
    spin->mBuddyId = buddy->mId;
    Forget();
    down->SendEvent(BEVENT_PRESSED);
    // The buddy gets the step from 1 to 0 itself, and the single entry shows that the root no
    // longer hears it.
    EXPECT_EQ(harness::JournalOf({SBEVENT_POSCHANGED}), std::vector<std::string>{harness::Entry("buddy", SBEVENT_POSCHANGED, 1, 0)});
}

TEST_F(SpinButtons, HoldingUpAcceleratesAndStopsAtTheTop) {
    spin->SetRange(0, 1000);
    spin->SetPos(0);
    spin->mAccel = 100;
    Frame();
    GUI_SetMousePos(GPoint(205, 205));
    up->SendEvent(GEVENT_MOUSEDOWN, 0, GINPUT_BUTTON0);  // held: capture, no press yet
    ASSERT_TRUE(up->HasCapture());
    // The up button's state changes to pressed: speed = accel. In the same
    // pass the down button reports a state of its own (not pressed), which
    // must not stop the glide that "<UP>" started.
    Idle();
    EXPECT_EQ(spin->mSpeed, 100.0f);
    // Taken after the first pass, so the distance is measured from where the glide already has its
    // starting speed.
    const float start = spin->mPosF;
    // One second in 12 steps of 10 ticks (the clock runs at 120 a second).
    for (int i = 0; i < 12; ++i) Idle(10);
    const float t = 1.0f;
    // Speed starts at 100 and grows by 100 a second, so one second covers 100 * (1 + 1/2) = 150
    // and ends at speed 200. The tolerance of 10 allows for moving in 12 separate steps.
    EXPECT_NEAR(spin->mPosF - start, 100.0f * (t + t * t / 2), 10.0f);
    EXPECT_NEAR(spin->mSpeed, 200.0f, 1.0f);
    // The whole-number position is the rounded float position; fractions stay in mPosF, so slow
    // steps are not lost.
    EXPECT_EQ(spin->GetPos(), int(std::nearbyint(spin->mPosF)));
    // Ten more seconds at 200 or faster would go far past 1000, so the position has to be held at
    // the top.
    for (int i = 0; i < 120; ++i) Idle(10);
    EXPECT_EQ(spin->GetPos(), 1000);
    up->SendEvent(GEVENT_MOUSEUP, 0, 0);
    Idle();
    Idle();
    EXPECT_EQ(spin->mSpeed, 0.0f);
}

}  // namespace
