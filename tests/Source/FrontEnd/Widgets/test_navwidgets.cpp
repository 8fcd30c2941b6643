// The navigation buttons, the growing tool tip and the front-end sound
// object: their classes, their layout keys, where the buttons lead, how the
// tip opens, and which events sound which samples.
#include <string>
#include <utility>
#include <vector>

#include "Source/FrontEnd/Widgets/NavWidgets.h"
#include "gui/GClassRegistry.h"
#include "gui/GEvents.h"
#include "gui/GInterface.h"
#include "gui/GPropertyStore.h"
#include "tests/Source/FrontEnd/FrontEndTestEnv.h"

namespace {

// Pairs of sample and volume, in the order played. It is global because the sound player is a
// plain function pointer.
std::vector<std::pair<int32_t, int32_t>> gPlayed;
void record(int32_t sample, int32_t volume) { gPlayed.emplace_back(sample, volume); }

class NavWidgets : public FrontEndWidgetTest {
protected:
    void SetUp() override {
        FrontEndWidgetTest::SetUp();
        gPlayed.clear();
        // SetSoundPlayer returns the player it replaces, which TearDown needs to undo the change.
        mPrevious = MAudioFX::SetSoundPlayer(&record);
    }
    void TearDown() override {
        // The old player returns before the base TearDown, so sounds made while widgets are torn
        // down don't reach the recorder.
        MAudioFX::SetSoundPlayer(mPrevious);
        gPlayed.clear();
        FrontEndWidgetTest::TearDown();
    }
    template <class T>
    T* Make(const char* className, GUI* parent) {
        // Nothing is kept here, because each call in these tests passes a parent. A wrong class is
        // reported but still cast, so T has to match className.
        GUI* w = GUI_CreateClass(className, parent);
        EXPECT_NE(w, nullptr) << className;
        EXPECT_TRUE(w && w->IsKindOf(className)) << className;
        return static_cast<T*>(w);
    }
    // The tests read 0 as a widget that hasn't been ended and 4 as one ended by its button.
    static int ExitCode(const GUI* w) { return int(w->mExitCode); }

    MAudioFX::SoundPlayer mPrevious = nullptr;
};

TEST_F(NavWidgets, ClassesAndTheirAncestry) {
    struct Case {
        const char* name;
        std::vector<const char*> kinds;
    } const cases[] = {
        {"CmnPauseNav", {"CmnPauseNav", "GButton", "GWidget", "GUI"}},
        {"CmnScreenNav", {"CmnScreenNav", "GButton", "GWidget", "GUI"}},
        {"ToolTip", {"ToolTip", "GToolTip", "GWidget", "GUI"}},
        {"MAudioFX", {"MAudioFX", "GAudioEffect", "GAudio", "GUI"}},
    };
    Probe* screen = Screen();
    for (const Case& c : cases) {
        GUI* w = GUI_CreateClass(c.name, screen);
        ASSERT_NE(w, nullptr) << c.name;
        EXPECT_STREQ(w->GetClassName(), c.name);
        for (const char* kind : c.kinds) EXPECT_TRUE(w->IsKindOf(kind)) << c.name << " is a " << kind;
        EXPECT_FALSE(w->IsKindOf("GText")) << c.name;
    }
    // The two navigation buttons are siblings: they share GButton but neither may pass for the
    // other.
    EXPECT_FALSE(GUI_CreateClass("CmnPauseNav", screen)->IsKindOf("CmnScreenNav"));
}

// The section names join an instance and its class with a dot, and GUI_CreateWidget is given those
// two parts to find the keys.
TEST_F(NavWidgets, LayoutKeysReadBeforeTheBaseAndWriteBack) {
    UseArchiveWith("system\\NavTest.gui",
                   "[pause.CmnPauseNav]\r\nCmnPauseNav.mNextPauseMenu=Options\r\nGUI.mText=Go\r\n"
                   "[screen.CmnScreenNav]\r\nCmnScreenNav.mNextScreen=Garage\r\n"
                   "CmnScreenNav.mNextScreenClass=GarageScreen\r\n"
                   "[sound.MAudioFX]\r\nMAudioFX.mAudioType=MAUDIO_TOGGLE\r\n");
    Probe* screen = Screen();
    auto* pause = static_cast<CmnPauseNav*>(GUI_CreateWidget("system\\NavTest.gui", "pause", "CmnPauseNav", screen));
    auto* nav = static_cast<CmnScreenNav*>(GUI_CreateWidget("system\\NavTest.gui", "screen", "CmnScreenNav", screen));
    auto* fx = static_cast<MAudioFX*>(GUI_CreateWidget("system\\NavTest.gui", "sound", "MAudioFX", screen));
    // This check is fatal because the lines below dereference all three widgets.
    ASSERT_TRUE(pause && nav && fx);
    EXPECT_TRUE(pause->mNextPauseMenu.EqualsText("Options"));
    EXPECT_TRUE(pause->GetText().EqualsText("Go")) << "the button's own keys still read";
    EXPECT_TRUE(nav->mNextScreen.EqualsText("Garage"));
    EXPECT_TRUE(nav->mNextScreenClass.EqualsText("GarageScreen"));
    // The layout holds the name of the audio type and the field holds its number; the write-back
    // further down must turn it into the name again.
    EXPECT_EQ(fx->mAudioType, uint32_t(MAUDIO_TOGGLE));

    GPropertyStore store(GUIStr("out.gui"));
    // The section is selected before each write, since the store's keys carry no instance name and
    // are read back from the selected section.
    store.SelectSection("pause.CmnPauseNav");
    pause->WriteProperties(&store);
    EXPECT_STREQ(store.Get("CmnPauseNav.mNextPauseMenu").GetNarrow(), "Options");
    store.SelectSection("screen.CmnScreenNav");
    nav->WriteProperties(&store);
    EXPECT_STREQ(store.Get("CmnScreenNav.mNextScreenClass").GetNarrow(), "GarageScreen");
    store.SelectSection("sound.MAudioFX");
    fx->WriteProperties(&store);
    EXPECT_STREQ(store.Get("MAudioFX.mAudioType").GetNarrow(), "MAUDIO_TOGGLE");
}

// The button sits in a menu inside a screen, and it is the menu that gets the exit code.
TEST_F(NavWidgets, APauseButtonNamesTheNextPauseMenuAndEndsItsMenu) {
    Probe* screen = Screen();
    auto* menu = new Probe(screen, "menu");
    auto* plain = Make<CmnPauseNav>("CmnPauseNav", menu);
    auto* nav = Make<CmnPauseNav>("CmnPauseNav", menu);
    nav->mNextPauseMenu = "Options";
    menu->Begin();
    // The target is emptied first, so that finding it empty after the plain click means something.
    fe->mNextPauseMenu.Empty();

    // The plain button goes first, as the other one ends the menu.
    plain->Click();
    EXPECT_TRUE(fe->mNextPauseMenu.IsEmpty()) << "an empty target is a plain button";
    EXPECT_EQ(ExitCode(menu), 0);
    nav->Click();
    EXPECT_TRUE(fe->mNextPauseMenu.EqualsText("Options"));
    EXPECT_EQ(ExitCode(menu), 4);
}

TEST_F(NavWidgets, AScreenButtonPushesItsScreenOnlyFromAnInterface) {
    // A real GInterface is the root here, because the button pushes its screen from no other kind
    // of root.
    auto* iface = Root(new GInterface(nullptr));
    iface->mBounds = GRect(0, 0, 640, 480);
    auto* nav = Make<CmnScreenNav>("CmnScreenNav", iface);
    nav->mNextScreen = "Garage";
    nav->mNextScreenClass = "GarageScreen";
    iface->Begin();
    // The count is compared with its starting value, so screens already on the stack don't matter.
    const uint32_t before = fe->GetScreenCount();
    nav->Click();
    ASSERT_EQ(fe->GetScreenCount(), before + 1);
    EXPECT_TRUE(fe->GetTopScreen()->mInstance.EqualsText("Garage"));
    EXPECT_TRUE(fe->GetTopScreen()->mClass.EqualsText("GarageScreen"));
    EXPECT_EQ(ExitCode(iface), 4);

    // This button has a target, so the kind of its root is what stops the push. The root isn't
    // ended either.
    Probe* other = Screen("other");
    auto* stray = Make<CmnScreenNav>("CmnScreenNav", other);
    stray->mNextScreen = "Garage";
    stray->Begin();
    stray->Click();
    EXPECT_EQ(fe->GetScreenCount(), before + 1) << "a root that is no screen pushes nothing";
    EXPECT_EQ(ExitCode(other), 0);

    // The interface still has exit code 4 from the first click, so the screen count is what tells
    // whether this one did anything.
    auto* empty = Make<CmnScreenNav>("CmnScreenNav", iface);
    empty->Begin();
    empty->Click();
    EXPECT_EQ(fe->GetScreenCount(), before + 1) << "no target, no push";
}

// The first half brings the tip up through the normal wait over a target; the second sets the
// shown time directly and checks the size at each point.
TEST_F(NavWidgets, ATipGrowsToFullHeightIn15TicksAndFullWidthIn30) {
    Probe* screen = Root(new Probe(nullptr, "screen", GS_MODAL));
    screen->mBounds = GRect(0, 0, 640, 480);
    auto* tip = Make<ToolTip>("ToolTip", screen);
    auto* back = new Probe(tip, "<BACK>");
    auto* text = new Probe(tip, "<TEXT>");
    text->mBounds = GRect(0, 0, 90, 30);
    auto* target = new Probe(screen, "target");
    target->mBounds = GRect(10, 10, 50, 20);
    target->mToolTip = "Start";
    screen->Begin();
    ASSERT_EQ(screen->BeginModal(), 1);
    // The layout pass comes before ClientToScreen, which needs the target's place on the screen.
    screen->DrawTree(driver, GUIDRAW_LAYOUT);
    GUI_SetMousePos(target->ClientToScreen(GPoint(5, 5)));
    // The input time is marked after the mouse is placed, and the clock then moves on by hand, so
    // the wait is the same on any machine.
    GUI_MarkInputTime();
    ManualClock::Advance(1);
    tip->OnIdle(1);  // the wait begins
    ManualClock::Advance(120);
    tip->OnIdle(120);
    ASSERT_EQ(tip->GetState(), int(TTS_SHOWN));
    ASSERT_EQ(GUI_GetCurrentToolTipId(), tip->mId);

    // The text grown by 5 on every side: 100 x 40.
    struct Step {
        int32_t shown;
        int width, height;
    } const steps[] = {{0, 0, 0}, {8, 26, 21}, {15, 50, 40}, {29, 96, 40}, {30, 100, 40}, {400, 100, 40}};
    // Height grows over 15 ticks and width over 30, both rounded down. At 8 ticks that is 40 * 8 /
    // 15 = 21 and 100 * 8 / 30 = 26. Beyond 30 ticks the size stays at 100 x 40.
    for (const Step& s : steps) {
        tip->mShownTime = s.shown;
        tip->LayoutChildren(driver);
        EXPECT_EQ(tip->mBounds.width, s.width) << s.shown << " ticks";
        EXPECT_EQ(tip->mBounds.height, s.height) << s.shown << " ticks";
        // The background has to follow the tip's height while it opens.
        EXPECT_EQ(back->mBounds.height, s.height) << s.shown << " ticks";
    }
    tip->mState = TTS_TIMEDOUT;
    // The shown time is still 400, so a tip that went on growing would overwrite this 7 with 100.
    tip->mBounds.width = 7;
    tip->LayoutChildren(driver);
    EXPECT_EQ(tip->mBounds.width, 7) << "only a showing tip grows";
    screen->EndModal();
}

TEST_F(NavWidgets, SoundsByTypeAndEvent) {
    Probe* screen = Screen();
    auto* fx = Make<MAudioFX>("MAudioFX", screen);
    fx->Begin();
    // Begin leaves the sound object disabled, hidden and out of the tab order, so it can't be seen
    // or take the focus.
    EXPECT_NE(fx->mStyle & GS_DISABLE, 0u);
    EXPECT_NE(fx->mStyle & GS_HIDE, 0u);
    EXPECT_EQ(fx->mStyle & GS_TAB, 0u);

    // For GEVENT_KEYDOWN the field a is the key: a toggle sounds for 203 and 205 but not for 200
    // or 28. The last two rows use types outside the named ones, which must stay silent.
    struct Case {
        uint32_t type;
        int event;
        GParam a;
        int sample;  // -1 silent
    } const cases[] = {
        {MAUDIO_LISTBOX, WEVENT_ACCEPT, 0, 0},         {MAUDIO_LISTBOX, BEVENT_PRESSED, 0, -1},
        {MAUDIO_COMBO, CEVENT_LISTACTIVATE, 0, 0},     {MAUDIO_CAMERABUTTON, BEVENT_PRESSED, 0, 0},
        {MAUDIO_PAYCHECK, DEVENT_INITDIALOG, 0, 0},    {MAUDIO_CHECKBOX, BEVENT_PRESSED, 0, 16},
        {MAUDIO_BUTTONFOCUS, CEVENT_LISTACTIVATE, 0, 0}, {MAUDIO_TOGGLE, BEVENT_PRESSED, 0, 32},
        {MAUDIO_TOGGLE, GEVENT_KEYDOWN, 203, 32},      {MAUDIO_TOGGLE, GEVENT_KEYDOWN, 205, 32},
        {MAUDIO_TOGGLE, GEVENT_KEYDOWN, 200, -1},      {MAUDIO_TOGGLE, GEVENT_KEYDOWN, 28, -1},
        {MAUDIO_SPIN, BEVENT_PRESSED, 0, 32},          {MAUDIO_WHEEL, BEVENT_PRESSED, 0, 32},
        {MAUDIO_SCROLLBUTTON, BEVENT_PRESSED, 0, 32},  {MAUDIO_SCROLLBUTTON, WEVENT_ACCEPT, 0, -1},
        {12, BEVENT_PRESSED, 0, -1},                   {0xFFFFFFFFu, BEVENT_PRESSED, 0, -1},
    };
    for (const Case& c : cases) {
        gPlayed.clear();
        fx->mAudioType = c.type;
        fx->PlayEffect(screen, c.event, c.a, 0);
        if (c.sample < 0) {
            EXPECT_TRUE(gPlayed.empty()) << "type " << c.type << " event " << c.event;
        } else {
            // The size check is fatal because the next line reads the first element.
            ASSERT_EQ(gPlayed.size(), 1u) << "type " << c.type << " event " << c.event;
            EXPECT_EQ(gPlayed[0], std::make_pair(int32_t(c.sample), int32_t(127)));
        }
    }
    fx->mAudioType = MAUDIO_BUTTON;
    gPlayed.clear();
    // A button press may play any sample from 0 to 3, so the test makes many presses and checks
    // the range, not a fixed sample.
    for (int i = 0; i < 40; ++i) fx->PlayEffect(screen, BEVENT_PRESSED, 0, 0);
    ASSERT_EQ(gPlayed.size(), 40u);
    for (const auto& p : gPlayed) EXPECT_TRUE(p.first >= 0 && p.first <= 3) << p.first;
}

// Focus changes before GEVENT_INITIALUPDATE are silent. The update itself plays sample 32, and
// each focus change after it plays 16.
TEST_F(NavWidgets, AMenuSoundsFocusChangesOnlyAfterItsFirstUpdate) {
    Probe* screen = Screen();
    auto* fx = Make<MAudioFX>("MAudioFX", screen);
    fx->mAudioType = MAUDIO_MENU;
    fx->Begin();
    fx->PlayEffect(screen, GEVENT_CHILDGAINEDFOCUS, 0, 0);
    EXPECT_TRUE(gPlayed.empty());
    fx->PlayEffect(screen, GEVENT_INITIALUPDATE, 0, 0);
    fx->PlayEffect(screen, GEVENT_CHILDGAINEDFOCUS, 0, 0);
    fx->PlayEffect(screen, GEVENT_CHILDGAINEDFOCUS, 0, 0);
    EXPECT_EQ(gPlayed, (std::vector<std::pair<int32_t, int32_t>>{{32, 127}, {16, 127}, {16, 127}}));
}

// The effect is created as the button's child before Begin, and the begun button holds its id.
TEST_F(NavWidgets, APressedButtonSoundsThroughItsBoundEffect) {
    Probe* screen = Screen();
    auto* button = Make<GButton>("GButton", screen);
    auto* fx = Make<MAudioFX>("MAudioFX", button);
    fx->mAudioType = MAUDIO_CHECKBOX;
    button->Begin();
    EXPECT_EQ(button->mAudioEffectId, fx->mId);
    gPlayed.clear();
    // The click and the event sent by hand must give one sample between them, not two.
    button->Click();
    button->SendEvent(BEVENT_PRESSED, 0, 0);
    EXPECT_EQ(gPlayed, (std::vector<std::pair<int32_t, int32_t>>{{16, 127}}));
}

}  // namespace
