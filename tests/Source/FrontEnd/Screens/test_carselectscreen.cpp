// The car selection screen from the demo's layouts over a small car table:
// buying a car (the box, the second Next), the grid entry Next writes, the
// police paint, the event trees' free cars, the reload countdown that waits
// for the strip, and the screen's guards against a longer table, a car name
// the table no longer knows and a stored paint the car does not have.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Source/FrontEnd/Screens/CarSelectScreen.h"
#include "Source/FrontEnd/Widgets/CarWidget.h"
#include "Source/FrontEnd/Widgets/ListWidgets.h"
#include "Source/Game_Objects/car/VehicleManager.h"
#include "gui/GInputDevice.h"
#include "gui/widgets/GButton.h"
#include "tests/Source/FrontEnd/FrontEndTestEnv.h"
#include "tests/Source/FrontEnd/PlayerHands.h"

namespace {

// One question the screen put to the player, as recorded by Answer.
struct Asked {
    std::string text;
    uint32_t flags;
};
// Global because the hook is a plain function; SetUp empties it, and tests that count boxes empty
// it again for each case.
std::vector<Asked> gAsked;
// What the next box returns: in these tests 2 confirms a purchase and 3 declines it.
int gAnswer = 2;

// Stands in for the message box: it records the question and returns at once, so a test needs no
// player to dismiss it.
int Answer(const GUIStr& text, uint32_t flags) {
    // MakeNarrow changes the string it is called on, so it works on a copy of the const text.
    GUIStr narrow(text);
    narrow.MakeNarrow();
    // GetNarrow may give null, and a std::string must not be built from null.
    gAsked.push_back({narrow.GetNarrow() ? narrow.GetNarrow() : "", flags});
    return gAnswer;
}

// Fixture with two owned race cars, one traffic car and 1000 in money. Tests adjust the profile,
// rules or table first and then call Open, since the screen takes its starting car and paint from
// them; Key and Settle then play it, and Close ends it.
class CarSelectTest : public fetest::FrontEndEnv {
protected:
    void SetUp() override {
        FrontEndEnv::SetUp();
        driver->DefineAnim("gui:CARTHUMB", {"hsvx", "ford", "ferr"}, 64, 32);
        driver->DefineAnim("gui:CARLOGO", {"hsvc", "ts50", "mode"}, 64, 32);
        vehicles = new ("VehicleManager", CLASS_LEVEL) VehicleManager();
        gSystemManager->SetSlot(SLOT_VEHICLEMANAGER, vehicles);
        FillTable(3, true);
        PlayerProfile* p = rules->GetDriverProfile(0);
        p->mCarUnlocked[0] = p->mCarUnlocked[1] = 1;
        p->mMoney = 1000;
        p->mLastCar = 0;
        gAsked.clear();
        gAnswer = 2;
        // The hook is shared by the whole program, so the earlier one is kept and restored in
        // TearDown.
        previousHook = SetCarSelectAskHook(&Answer);
    }
    void TearDown() override {
        Close();
        SetCarSelectAskHook(previousHook);
        FrontEndEnv::TearDown();
    }
    // Cars "car0", "car1", ... with two paints each; the last one a traffic
    // car when asked.
    void FillTable(int count, bool trafficLast) {
        CarTable& t = vehicles->mCarTable;
        // Starts from a fresh table, so names and prices changed by an earlier step don't linger.
        t = CarTable{};
        t.count = count;
        for (int i = 0; i < count; ++i) {
            CarTableEntry& e = t.entries[i];
            e.carId = i;
            std::snprintf(e.name, sizeof e.name, "car%d", i);
            e.skinCount = 2;
            e.skins[0].paintColor = 0xFFC01818u;
            e.skins[1].paintColor = 0xFF1040C0u;
            // With a count of 3 and trafficLast set, car0 and car1 are race cars and car2 is
            // traffic; without it every car is a race car.
            e.traffic = (trafficLast && i == count - 1) ? 1 : 0;
        }
    }
    void Open(const char* instance = "CarSelect") {
        // Puts the screen on the front end's stack, as tests later check whether Next or Escape
        // has taken it off.
        fe->PushScreen(GUIStr(instance), GUIStr("CarSelectScreen"));
        GUI* made = GUI_CreateInterface(instance, "CarSelectScreen");
        ASSERT_NE(made, nullptr);
        ASSERT_TRUE(made->IsKindOf("CarSelectScreen"));
        screen = static_cast<CarSelectScreen*>(made);
        ASSERT_NE(screen->BeginModal(), 0);
        GUI_DispatchMessages();
    }
    // Safe to repeat: the pointer is cleared, so TearDown passes over a screen the test has
    // already closed.
    void Close() {
        if (!screen) return;
        screen->EndModal();
        GUI_DestroyWidget(screen);
        screen = nullptr;
    }
    void Key(uint32_t key, bool up = false) {
        // Keys go to the widget with the focus, as a player's would, and to the screen itself when
        // nothing has it.
        GUI* focus = GUI_GetFocusWidget();
        (focus ? focus : screen)->PostEvent(up ? GEVENT_KEYUP : GEVENT_KEYDOWN, key, 0);
        GUI_DispatchMessages();
        GUI_DispatchMessages();  // what the key posted in turn
    }
    // Enter on the Next button.
    void PressNext() {
        GUI* next = screen->FindChild("Next");
        ASSERT_NE(next, nullptr);
        next->SetFocus();
        Key(GKEY_RETURN);
    }
    // Idle passes until the countdown has run out and the strip is at rest.
    void Settle() {
        // Both conditions must hold, because a finished countdown still waits for a gliding strip.
        // The limit of 400 passes makes a screen that never settles fail the checks that follow
        // instead of hanging the test.
        for (int i = 0; i < 400 && (screen->mCountdown > 0 || !screen->mStripSettled); ++i) Idle(1);
    }
    static bool Shown(const GUI* w) { return w && w->IsVisible(); }

    VehicleManager* vehicles = nullptr;
    CarSelectScreen* screen = nullptr;
    CarSelectAskHook previousHook = nullptr;
};

// Each case presses Next twice on a car not yet owned. The first press brings a box and keeps the
// screen open; the second leaves if the car was bought and asks again if not.
TEST_F(CarSelectTest, BuyingACarAsksFirstAndTheSecondNextLeaves) {
    struct Case {
        const char* what;
        int price;
        int answer;
        bool bought;
        // Tells the two boxes apart: 0x12 comes with a price the player can pay, 0x2101 with one
        // he can't. In the last case the answer is 2 as well, yet 1500 against 1000 buys nothing.
        uint32_t boxFlags;
    } const cases[] = {
        {"confirmed", 400, 2, true, 0x12},
        {"cancelled", 400, 3, false, 0x12},
        {"too dear", 1500, 2, false, 0x2101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerProfile* p = rules->GetDriverProfile(0);
        // The cases share one profile, and a purchase changes it, so ownership, money and the
        // unlock count are set afresh each time.
        p->mCarUnlocked[1] = 0;
        p->mMoney = 1000;
        p->mUnlockCount = 0;
        // The last car used is the one the screen opens on, which puts the locked car in front
        // without any key presses.
        p->mLastCar = 1;
        vehicles->mCarTable.entries[1].prices[0] = c.price;
        gAsked.clear();
        gAnswer = c.answer;
        Open();
        ASSERT_EQ(screen->mSelectedCar, 1);
        EXPECT_FALSE(screen->IsAvailable());
        PressNext();
        ASSERT_EQ(gAsked.size(), 1u) << "one box";
        EXPECT_EQ(gAsked[0].flags, c.boxFlags);
        EXPECT_EQ(screen->mExitCode, 0) << "the screen stays after the box";
        EXPECT_FALSE(fe->IsScreenStackEmpty());
        EXPECT_EQ(p->mCarUnlocked[1] != 0, c.bought);
        // A confirmed purchase at 400 leaves 600; the other two cases leave the full 1000.
        EXPECT_EQ(p->mMoney, c.bought ? 1000 - c.price : 1000);
        EXPECT_EQ(p->mUnlockCount, c.bought ? 1 : 0);
        PressNext();
        if (c.bought) {
            EXPECT_EQ(gAsked.size(), 1u) << "no second box for a car owned now";
            EXPECT_EQ(screen->mExitCode, kFlowNextScreen);
            EXPECT_TRUE(fe->IsScreenStackEmpty()) << "the menus end: the race runs";
        } else {
            EXPECT_EQ(gAsked.size(), 2u) << "asked again";
            EXPECT_EQ(screen->mExitCode, 0);
        }
        Close();
        // A case that bought nothing leaves its entry on the stack, where it would spoil the next
        // case's check for an empty one.
        fe->ClearScreenStack();
    }
}

TEST_F(CarSelectTest, NextWritesThePlayersGridEntry) {
    // Moves the player to grid entry 3, so that code writing to entry 0 by habit would be caught.
    rules->mPlayerCarSlot[0] = 3;
    RaceEntry* entry = rules->GetRaceEntry(3);
    // A non-zero start value, so the 0 expected at the end shows that Next really wrote the field.
    entry->mFlagValue = 7;
    // Paint is stored per car: this is car 1's, so the screen should take it up when the strip
    // moves there.
    rules->GetDriverProfile(0)->mPaint[1] = 1;
    Open();
    EXPECT_EQ(entry->mHuman, 1) << "the entry is the player's from the start";
    EXPECT_EQ(entry->mCop, 0);
    Key(GKEY_RIGHT);  // the second car
    Settle();
    EXPECT_EQ(screen->mSelectedCar, 1);
    EXPECT_EQ(screen->mPaint, 1) << "the paint the profile keeps for the car";
    PressNext();
    EXPECT_EQ(screen->mExitCode, kFlowNextScreen);
    EXPECT_EQ(entry->mCarId, 1);
    EXPECT_EQ(entry->mColour, 1);
    EXPECT_EQ(entry->mFlagValue, 0);
    EXPECT_EQ(rules->GetRaceEntry(0)->mCarId, 0) << "no other entry is touched";
    EXPECT_EQ(rules->GetDriverProfile(0)->mLastCar, 1);
}

TEST_F(CarSelectTest, APoliceRaceGivesPaint15AndAnEmptyWheel) {
    for (int type = 0; type <= 13; ++type) {
        SCOPED_TRACE(type);
        rules->mRaceType = type;
        // Among types 0 to 13 the police ones are 4, 6, 9, 10, 11 and 13.
        const bool police = type == 4 || type == 6 || (type >= 9 && type <= 11) || type == 13;
        EXPECT_EQ(CarSelectScreen::IsPoliceRace(type, 0), police);
        // The second argument is the player's index: type 6 gives true for player 0 and false for
        // player 1.
        EXPECT_EQ(CarSelectScreen::IsPoliceRace(type, 1), police && type != 6) << "type 6: only the first player";
        Open();
        Settle();
        EXPECT_EQ(screen->mPoliceCar != 0, police);
        EXPECT_EQ(rules->GetRaceEntry(0)->mCop, police ? 1 : 0);
        ASSERT_NE(screen->mColours, nullptr);
        if (police) {
            EXPECT_EQ(screen->mPaint, CarSelectScreen::kPoliceRacePaint);
            // In a police race the paint is fixed, so the wheel offers nothing to choose;
            // otherwise it holds the car's two paints.
            EXPECT_EQ(screen->mColours->GetCount(), 0);
        } else {
            EXPECT_EQ(screen->mPaint, 0);
            EXPECT_EQ(screen->mColours->GetCount(), 2);
        }
        Close();
    }
}

TEST_F(CarSelectTest, EveryCarIsFreeInAnEventTree) {
    PlayerProfile* p = rules->GetDriverProfile(0);
    // No car is owned and the first costs 5000 against 1000 in money, so being available can come
    // from the game mode alone.
    p->mCarUnlocked[0] = p->mCarUnlocked[1] = 0;
    vehicles->mCarTable.entries[0].prices[0] = 5000;
    for (int mode = 0; mode <= 5; ++mode) {
        SCOPED_TRACE(mode);
        // Modes 2, 3 and 4 are the event trees; 0, 1 and 5 are tried to show that the rule stops
        // at both ends.
        const bool tree = mode >= 2 && mode <= 4;
        rules->mGameMode = mode;
        gAsked.clear();
        gAnswer = 3;
        Open();
        Settle();
        EXPECT_EQ(screen->IsAvailable(), tree);
        EXPECT_EQ(screen->mLock == nullptr, tree) << "the lock and price are forgotten";
        EXPECT_EQ(screen->mCost == nullptr, tree);
        // Has force in the tree modes alone; in the others the lock may be shown.
        EXPECT_FALSE(Shown(screen->FindChild("<lock>")) && tree);
        PressNext();
        // In a tree Next leaves at once without a box. Elsewhere it asks once and the screen stays
        // open.
        EXPECT_EQ(gAsked.size(), tree ? 0u : 1u);
        EXPECT_EQ(screen->mExitCode, tree ? kFlowNextScreen : 0);
        Close();
        fe->ClearScreenStack();
    }
}

TEST_F(CarSelectTest, TheCarReloadsOnlyOnceTheStripHasSettled) {
    Open();
    EXPECT_EQ(screen->mLoadedCar, -1) << "nothing before the countdown";
    Settle();
    ASSERT_EQ(screen->mLoadedCar, 0);
    ASSERT_NE(screen->mView, nullptr);
    EXPECT_TRUE(screen->mView->mCarName.EqualsText("car0"));

    Key(GKEY_RIGHT);
    EXPECT_EQ(screen->mSelectedCar, 1);
    EXPECT_EQ(screen->mStripSettled, 0) << "the strip glides";
    // The countdown runs out while the strip still glides: it waits at 1.
    uint32_t interval = 0, delay = 0;
    GUI_GetKeyRepeat(&interval, &delay);
    // The full countdown is the key-repeat delay plus 0.1 s, so the next repeat of a held key
    // arrives before the car would load.
    const int full = int(delay) + GUI_SecondsToTicks(0.1f);
    EXPECT_EQ(screen->mCountdown, full);
    // Set by hand so that the strip counts as moving for as long as the test needs, whatever its
    // real position.
    screen->mStripSettled = 0;  // held in its glide
    // Spends the whole countdown in one step. It stops at 1 and not 0, so the load stays pending
    // until the strip is at rest.
    screen->OnIdle(uint32_t(full));
    EXPECT_EQ(screen->mCountdown, 1);
    EXPECT_EQ(screen->mLoadedCar, 0) << "not while the strip moves";
    screen->OnIdle(5);
    EXPECT_EQ(screen->mLoadedCar, 0);
    screen->mStripSettled = 1;
    // One more tick takes the waiting countdown from 1 to 0, and the car loads.
    screen->OnIdle(1);
    EXPECT_EQ(screen->mLoadedCar, 1);
    EXPECT_TRUE(screen->mView->mCarName.EqualsText("car1"));

    // Keys held on the strip keep restarting the countdown.
    Key(GKEY_LEFT);
    // Leaves 2 ticks to go; the next key sets the countdown back to its full length, so car 1
    // stays loaded throughout.
    screen->OnIdle(uint32_t(full - 2));
    Key(GKEY_RIGHT);
    EXPECT_EQ(screen->mCountdown, full);
    EXPECT_EQ(screen->mLoadedCar, 1);
}

TEST_F(CarSelectTest, GuardsAgainstTheTableAndTheProfile) {
    // A table of five race cars: three name slots, the others unnamed.
    FillTable(5, false);
    Open();
    EXPECT_TRUE(screen->mCarNames[2].EqualsText("car2"));
    Close();

    // The table no longer knows the car's name when it is to be shown.
    FillTable(3, true);
    Open();
    // Renamed after Open, so the car the screen has chosen no longer has a matching name in the
    // table when the countdown ends.
    std::snprintf(vehicles->mCarTable.entries[0].name, kCarTableNameField, "gone");
    // Drops earlier warnings, so the one checked below must come from loading the car.
    warnings.clear();
    Settle();
    // The car still counts as loaded, though its view gets no name.
    EXPECT_EQ(screen->mLoadedCar, 0);
    EXPECT_EQ(screen->mView->mCarName.GetLength(), 0) << "nothing goes to the vehicles";
    EXPECT_TRUE(warnings.contains({"no name in the car table"}));
    Close();

    // Stored paints outside the car's two.
    FillTable(3, true);
    // Each car has paints 0 and 1: 9 is far too high, -3 is negative and 2 is the first value past
    // the end. All three fall back to paint 0.
    for (int stored : {9, -3, 2}) {
        SCOPED_TRACE(stored);
        rules->GetDriverProfile(0)->mPaint[0] = int16_t(stored);
        Open();
        Settle();
        EXPECT_EQ(screen->mPaint, 0);
        EXPECT_EQ(screen->mColours->mIndex, 0);
        Close();
    }
}

// The player's last car and paint are the next visit's first, even when Next
// comes before the car is shown in the new paint.
TEST_F(CarSelectTest, TheCarAndPaintPickedComeBackAtTheNextVisit) {
    Open();
    Settle();
    Key(GKEY_RIGHT);  // the second car
    Settle();
    ASSERT_EQ(screen->mSelectedCar, 1);
    ASSERT_TRUE(screen->mColours && screen->mColours->IsVisible());
    screen->mColours->SetFocus();
    // There is no Settle after this key, so Next is pressed while the countdown for the new paint
    // is still running and the choice must be saved without the car having been shown in it.
    Key(GKEY_DOWN);  // its second paint, and on at once
    ASSERT_EQ(screen->mPaint, 1);
    PressNext();
    ASSERT_EQ(screen->mExitCode, kFlowNextScreen);
    Close();

    // A new screen object, so what it shows can come from the profile but not from the first
    // visit's fields.
    Open();
    Settle();
    EXPECT_EQ(screen->mSelectedCar, 1) << "the car";
    EXPECT_EQ(screen->mPaint, 1) << "the paint";
    EXPECT_EQ(screen->mColours->mIndex, 1) << "the wheel shows it";
    EXPECT_EQ(screen->mLoadedPaint, 1) << "the car is shown in it";
}

// Tab moves the focus to the paint wheel, which has no look of its own for
// it: its label lights up, and the gearbox's when the focus goes on there.
TEST_F(CarSelectTest, TheFocusedControlsLabelLightsUp) {
    Open();
    Settle();
    GUI* paint = screen->FindChild("<PAINTLABEL>");
    GUI* gear = screen->FindChild("<GEARLABEL>");
    ASSERT_TRUE(paint && gear);
    // The unlit colours are noted first, so the test depends on a change and not on particular
    // colour values.
    const uint32_t plainPaint = paint->mColor, plainGear = gear->mColor;
    ASSERT_EQ(GUI_GetFocusWidget(), screen->mNext);
    Key(GKEY_TAB);
    Idle();
    ASSERT_EQ(GUI_GetFocusWidget(), screen->mColours);
    EXPECT_NE(paint->mColor, plainPaint) << "the wheel's label is lit";
    EXPECT_EQ(gear->mColor, plainGear);
    Key(GKEY_TAB);
    Idle();
    ASSERT_EQ(GUI_GetFocusWidget(), screen->mGearbox);
    EXPECT_EQ(paint->mColor, plainPaint);
    EXPECT_NE(gear->mColor, plainGear) << "the gearbox's label is lit";
}

TEST_F(CarSelectTest, EscapeGoesBackWithoutARace) {
    // Gives Escape a screen to go back to: the stack holds two entries once the car screen is
    // open, and one afterwards.
    fe->PushScreen(GUIStr("Main"), GUIStr("MainMenu"));
    Open();
    Settle();
    Key(GKEY_ESCAPE);
    EXPECT_EQ(screen->mExitCode, kFlowPreviousScreen);
    ASSERT_EQ(fe->GetScreenCount(), 1u);
    EXPECT_TRUE(fe->GetTopScreen()->mInstance.EqualsText("Main"));
    EXPECT_EQ(rules->GetRaceEntry(0)->mCarId, 0) << "nothing written";
}

TEST_F(CarSelectTest, TheGearboxAndPaintFollowTheControls) {
    // The stored value is also the row selected in the two-row gearbox list: 1 is manual, 0
    // automatic.
    rules->GetDriverProfile(0)->mTransmission = 1;
    Open();
    Settle();
    ASSERT_NE(screen->mGearbox, nullptr);
    EXPECT_EQ(screen->mGearbox->GetRowCount(), 2);
    EXPECT_EQ(screen->mGearbox->GetFirstSelected(), 1) << "manual";
    screen->mGearbox->SetFocus();
    // Right from the last row comes round to the first, so the setting goes from 1 to 0 and the
    // profile changes at once.
    Key(GKEY_RIGHT);
    EXPECT_EQ(rules->GetDriverProfile(0)->mTransmission, 0);

    ASSERT_TRUE(screen->mColours->IsVisible());
    screen->mColours->SetFocus();
    Key(GKEY_DOWN);
    EXPECT_EQ(GUI_GetFocusWidget(), screen->mColours) << "the wheel keeps the focus";
    EXPECT_EQ(screen->mPaint, 1);
    // Picking a paint changes mPaint immediately, while mLoadedPaint follows once the countdown
    // has run out.
    EXPECT_GT(screen->mCountdown, 0) << "the new paint waits for the countdown";
    Settle();
    EXPECT_EQ(screen->mLoadedPaint, 1);
    EXPECT_EQ(rules->GetDriverProfile(0)->mPaint[0], 1) << "remembered for car 0";
}

// The shipped screen's buttons clicked: the gearbox changes, the showcase
// keeps the screen, Next goes on with the car and Back goes back.
TEST_F(CarSelectTest, EachButtonDoesItsWorkWhenClicked) {
    // Hands queues waits, clicks and checks as a script; nothing is played until PlayOn runs the
    // screen and returns its exit code.
    Hands* hands = Hands::Install();
    struct Case {
        const char* leave;
        int code;
    } const cases[] = {{"Next", kFlowNextScreen}, {"<Back>", kFlowPreviousScreen}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.leave);
        fe->ClearScreenStack();
        fe->PushScreen(GUIStr("Main"), GUIStr("MainMenu"));
        // The previous pass switched the gearbox to automatic, so manual is restored for the click
        // to have something to change.
        rules->GetDriverProfile(0)->mTransmission = 1;
        Open();
        Settle();
        // Both start at -1, a value none of the checks expects, so a scripted step that didn't run
        // shows up as a failure. The steps write to them by reference, so PlayOn must run within
        // this pass of the loop.
        int transmission = -1, codeAfterShowcase = -1;
        hands->Wait(2).Click("<TRANY>").Wait(2).Do([&] { transmission = rules->GetDriverProfile(0)->mTransmission; });
        hands->Click("<Showcase>").Wait(3).Do([&] { codeAfterShowcase = screen->mExitCode; });
        hands->Click(c.leave).Wait(3);
        EXPECT_EQ(hands->PlayOn(screen), c.code);
        // Lists targets the script couldn't click; without this check a button that wasn't found
        // could go unnoticed.
        EXPECT_TRUE(hands->missed.empty());
        EXPECT_EQ(transmission, 0) << "the gearbox button turned to automatic";
        EXPECT_EQ(codeAfterShowcase, 0) << "the showcase stays on the screen";
        Close();
    }
}

}  // namespace
