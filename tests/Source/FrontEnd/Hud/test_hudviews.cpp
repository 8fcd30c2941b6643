// The HUD's views and overlays: the classes, the view's refresh clock (held
// while the simulation is), every text display type against a race world,
// the race type's statistics table, the pictures, the wrong-way sign's
// timing and the texts from the text tables that are never formats.
#include <memory>
#include <string>
#include <vector>

#include "Source/FrontEnd/Hud/HudRearView.h"
#include "Source/FrontEnd/Hud/HudText.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/World/Characters/CharacterSystem.h"
#include "gui/GClassRegistry.h"
#include "gui/GTimer.h"
#include "tests/Source/FrontEnd/Hud/HudTestEnv.h"
#include "tests/Source/FrontEnd/Hud/HudTexts.h"

namespace {

// Tests the HUD's widgets by setting the state of car, race and settings, letting the widgets
// refresh, and reading back their text and hide flag. The HudViews fixture adds a fixed text table
// to HudTest's world, so expected strings do not depend on the game's own texts. Some tests call a
// widget's Update or send the view an update event; others run Idle, so that timers and idle hooks
// do the work. Rules that are plain functions, such as the wrong-way step and the number
// formatter, are called directly with tables of cases.
std::string Text(const GUI* w) {
    const GUIStr& t = w->GetText();
    return t.GetNarrow() ? t.GetNarrow() : "";
}
// Looks at the widget's own hide flag alone: a widget under a hidden parent still counts as shown
// here.
bool Shown(const GUI* w) { return !(w->mStyle & GS_HIDE); }

class HudViews : public HudTest {
protected:
    // After the toolkit starts: its start installs the game's provider.
    void SetUp() override {
        HudTest::SetUp();
        scoped = std::make_unique<ScopedHudTexts>();
    }
    void TearDown() override {
        // The reverse of SetUp: the previous provider goes back before the base class tears its
        // world down, so the teardown does not run with a provider that is about to be destroyed.
        scoped.reset();
        HudTest::TearDown();
    }
    HudTexts& texts() { return scoped->texts; }
    std::unique_ptr<ScopedHudTexts> scoped;
    // Sets the display type only. The text is filled in by a later Update, called directly or
    // through the view's refresh.
    HudText* Text_(uint32_t type) {
        HudText* t = InView<HudText>("HudText");
        t->mDisplayType = type;
        return t;
    }
};

TEST_F(HudViews, ClassesAreRegisteredWithTheirParentsAndTakeNoInput) {
    struct Case {
        const char* name;
        std::vector<const char*> kinds;
    } const cases[] = {
        {"HudView", {"HudView", "GWidget", "GUI"}},
        {"FlashText", {"FlashText", "GText", "GWidget"}},
        {"HudText", {"HudText", "FlashText", "GText", "GWidget"}},
        {"HudStaticArt", {"HudStaticArt", "GStaticImage", "GWidget"}},
        {"HudRearView", {"HudRearView", "GWidget"}},
        {"MTicker", {"MTicker", "GWidget"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GUI* w = Root(GUI_CreateClass(c.name, nullptr));
        ASSERT_NE(w, nullptr);
        EXPECT_STREQ(w->GetClassName(), c.name);
        for (const char* kind : c.kinds) EXPECT_TRUE(w->IsKindOf(kind)) << kind;
    }
    // These widgets cover the screen without reacting to it: they are disabled and are not tab
    // stops.
    for (const char* name : {"HudView", "HudText", "HudStaticArt"}) {
        GUI* w = Root(GUI_CreateClass(name, nullptr));
        EXPECT_TRUE(w->mStyle & GS_DISABLE) << name;
        EXPECT_FALSE(w->mStyle & GS_TAB) << name;
    }
    GUI* mirror = Root(GUI_CreateClass("HudRearView", nullptr));
    // The id follows the living mirror: it is the widget's own id while the mirror exists and 0
    // once it is destroyed.
    EXPECT_EQ(HudRearView_GetId(), mirror->mId);
    GUI_DestroyWidget(mirror);
    // The mirror was destroyed by hand above, so its entry must leave the list too, or a dangling
    // pointer would stay in it.
    roots.pop_back();
    EXPECT_EQ(HudRearView_GetId(), 0u);
}

TEST_F(HudViews, TheViewRefreshesFifteenTimesASecondAndNotWhileTheSimulationIsHeld) {
    HudText* speed = Text_(HT_SPEEDRAW);
    rules->SetSetting(kSettingMetricUnits, 1);
    // Metric speed is metres per second times 3.6, so 10 gives 36 and the later 20 gives 72.
    car().mSpeed = 10.0f;
    Idle(1);  // the update posted at begin
    EXPECT_EQ(Text(speed), "36");
    EXPECT_NEAR(GUI_FindTimer(view->GetTimerId())->mPeriod, 1.0f / 15.0f, 1e-6f);

    // The new speed is set before the hold begins, so a refresh that slipped through during the 40
    // idles would show 72.
    car().mSpeed = 20.0f;
    SimulationPaused = true;
    for (int i = 0; i < 40; ++i) Idle(1);
    EXPECT_EQ(Text(speed), "36") << "a paused HUD keeps its last values";
    SimulationPaused = false;
    // No Update is called here: the view's own clock has to pick up again and bring the new speed
    // within ten idles.
    for (int i = 0; i < 10; ++i) Idle(1);
    EXPECT_EQ(Text(speed), "72");
}

// The expected texts come from unit conversion: 27.78 m/s is 100.0 km/h or 62.1 mph. The gear byte
// counts reverse as 0 and neutral as 1, so a forward gear shows as the byte less one, 7 giving
// "6". The tachometer text takes hundreds of rpm: 52.4 rad/s is about 500 rpm, so 5 goes into
// "%2d00" and is padded to " 500". 733 rad/s is about 6999.6 rpm, where cutting the exact value to
// hundreds would give 6900 instead of 7000.
TEST_F(HudViews, SpeedGearAndEngineSpeedTexts) {
    struct Case {
        uint32_t type;
        int metric;
        float speed;
        int gearByte;
        float engine;  // rad/s
        const char* text;
    } const cases[] = {
        {HT_SPEED, 1, 27.78f, 2, 0.0f, "100 km/h"},
        {HT_SPEED, 0, 27.78f, 2, 0.0f, "62 mph"},
        {HT_SPEED, 0, -27.78f, 0, 0.0f, "62 mph"},  // reversing: the absolute speed
        {HT_SPEED, 2, 27.78f, 2, 0.0f, ""},         // unknown units: nothing
        {HT_SPEEDRAW, 1, 27.78f, 2, 0.0f, "100"},
        {HT_GEAR, 0, 0.0f, 0, 0.0f, "R"},
        {HT_GEAR, 0, 0.0f, 1, 0.0f, "N"},
        {HT_GEAR, 0, 0.0f, 2, 0.0f, "1"},
        {HT_GEAR, 0, 0.0f, 7, 0.0f, "6"},
        {HT_TACH, 0, 0.0f, 2, 733.0f, "7000"},  // 7000 rpm, "%2d00" of the text table
        {HT_TACH, 0, 0.0f, 2, 52.4f, " 500"},
        {HT_STATIC, 0, 0.0f, 2, 0.0f, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + c.text);
        HudText* t = Text_(c.type);
        rules->SetSetting(kSettingMetricUnits, c.metric);
        car().mSpeed = c.speed;
        car().mGearByte = uint8_t(c.gearByte);
        car().mEngineSpeed = c.engine;
        t->Update();
        EXPECT_EQ(Text(t), c.text);
        // An empty result hides the widget, and a text brings it up.
        EXPECT_EQ(Shown(t), *c.text != 0);
        // Each case gets a new widget, so that neither text nor hide flag carries over from the
        // case before.
        GUI_DestroyWidget(t);
    }
}

TEST_F(HudViews, WithoutCarOrDriverTheTextEmptiesAndKeepsItsVisibility) {
    HudText* t = Text_(HT_GEAR);
    t->Update();
    EXPECT_EQ(Text(t), "N");
    // Only the driver goes; the car stays in its place. That alone is enough to empty the text.
    car().mController = nullptr;
    t->Update();
    EXPECT_EQ(Text(t), "");
    // Unlike an empty result for a car with a driver, a missing driver leaves the hide flag as it
    // was.
    EXPECT_TRUE(Shown(t));
    // Outside a view there is no car at all.
    auto* loose = Root(static_cast<HudText*>(GUI_CreateClass("HudText", nullptr)));
    loose->mDisplayType = HT_GEAR;
    // The text starts out filled, so an Update that returned early without clearing it would fail
    // the check.
    loose->SetText(GUIStr("x"));
    loose->Update();
    EXPECT_EQ(Text(loose), "");
}

TEST_F(HudViews, PlaceFlashesOnlyWhenItChanges) {
    HudText* place = Text_(HT_POSITION);
    // Player 0 is behind with 10 against 20, which makes the place 2; the later 30 puts the player
    // in front.
    SetProgress(0, 10.0f);
    SetProgress(1, 20.0f);
    // A placeholder gives the first place an existing text to differ from.
    place->SetText(GUIStr("-"));
    place->Update();
    EXPECT_EQ(Text(place), "2");
    EXPECT_TRUE(place->IsFlashing());
    // Let the flash run out (about 50 periods of 0.05 s).
    for (int i = 0; i < 60; ++i) place->OnTimer(place->GetTimerId());
    EXPECT_FALSE(place->IsFlashing());
    place->Update();
    EXPECT_FALSE(place->IsFlashing()) << "the same place does not flash again";
    SetProgress(0, 30.0f);
    place->Update();
    EXPECT_EQ(Text(place), "1");
    EXPECT_TRUE(place->IsFlashing());

    HudText* of = Text_(HT_OF_POSITION);
    of->Update();
    // The number is the count of racers, here the player and one opponent, put into "/%d".
    EXPECT_EQ(Text(of), "/2");
    // One player left: no place shown.
    rules->SetSetting(kSettingAIRacers, 0);
    of->Update();
    place->Update();
    EXPECT_FALSE(Shown(of));
    EXPECT_FALSE(Shown(place));
}

TEST_F(HudViews, LapCounterNeverShowsMoreThanTheLapsNorAZeroLap) {
    // The counter shows the lap being driven, completed laps plus one, held between 1 and the
    // race's laps. With three laps, -1 completed would give 0 and shows 1, while 7 would give 8
    // and shows 3.
    HudText* laps = Text_(HT_STATS_1);
    HudText* label = Text_(HT_STATSLABEL_1);
    struct Case {
        int laps, completed;
        const char* text;
    } const cases[] = {{3, -1, "1/3"}, {3, 0, "1/3"}, {3, 1, "2/3"}, {3, 7, "3/3"}, {1, 4, "1/1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        rules->SetSetting(kSettingLaps, c.laps);
        race()->GetRacerEntry(0)->mLapsCompleted = c.completed;
        laps->Update();
        label->Update();
        EXPECT_EQ(Text(laps), c.text);
        EXPECT_EQ(Text(label), "Laps");
    }
}

TEST_F(HudViews, StatisticsFollowTheRaceTypesTable) {
    // (type, index) -> found, in the table's order of types.
    struct Row {
        int type;
        bool has[3];
    } const rows[] = {{0, {1, 1, 1}},  {1, {1, 1, 1}},  {2, {1, 1, 1}},  {3, {1, 1, 1}},  {4, {1, 1, 0}},
                      {5, {1, 1, 0}},  {6, {1, 1, 0}},  {7, {1, 1, 0}},  {8, {0, 0, 0}},  {9, {1, 1, 0}},
                      {10, {1, 1, 0}}, {11, {0, 0, 0}}, {12, {1, 0, 0}}, {13, {1, 0, 0}}, {14, {0, 0, 0}}};
    // The null last argument asks only whether the race type has a statistic at that index. Types
    // 8, 11 and 14 have none, and 12 and 13 have just the first.
    for (const Row& r : rows)
        for (int i = 0; i < 3; ++i) EXPECT_EQ(HudFindStatRow(r.type, i, nullptr), r.has[i]) << r.type << "/" << i;

    // A label and its value are separate display types with the same index into the race type's
    // table. Where the table has no row, as for type 8 or the second index of type 12, both come
    // out empty and hidden.
    struct Case {
        int type;
        uint32_t display;
        const char* text;
    } const cases[] = {
        {0, HT_STATSLABEL_2, "Time"},    {1, HT_STATSLABEL_2, "Lap time"}, {5, HT_STATSLABEL_1, "Lap time"},
        {10, HT_STATSLABEL_1, "Time"},   {10, HT_STATSLABEL_2, "Arrests"}, {10, HT_STATS_2, "4"},
        {6, HT_STATSLABEL_1, "Wins"},    {6, HT_STATS_1, "2/5"},           {8, HT_STATS_1, ""},
        {8, HT_STATSLABEL_1, ""},        {12, HT_STATS_2, ""},
    };
    rules->SetSetting(kSettingRaceCount, 5);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + c.text);
        MakeRace(c.type);
        // The counters are set after MakeRace because they belong to the race it has just made.
        // Type 10 reads the busts, 4, and type 6 reads the score against the race count, "2/5".
        race()->GetRacerEntry(0)->mBustsMade = 4;
        race()->mScores[0] = 2;
        HudText* t = Text_(c.display);
        t->Update();
        EXPECT_EQ(Text(t), c.text);
        EXPECT_EQ(Shown(t), *c.text != 0);
        GUI_DestroyWidget(t);
    }
}

TEST_F(HudViews, BestTimeShowsOnlyInRacesOfLapsAndFlashesWhenItImproves) {
    HudText* best = Text_(HT_STATS_3);
    // A best lap of 0 stands for no time set yet, so it must not count as an improvement.
    race()->GetRacerEntry(0)->mBestLap = 0;
    best->SetText(GUIStr("x"));
    best->Update();
    EXPECT_FALSE(best->IsFlashing()) << "no best time yet";
    race()->GetRacerEntry(0)->mBestLap = 3000;
    best->Update();
    EXPECT_TRUE(best->IsFlashing());
    // The widget keeps the raw time in its user data, a number that a later best lap can be
    // compared with.
    EXPECT_EQ(best->mUserData, 3000u);
    // With a single lap there is no best lap to show. A new widget is used, so that the flash and
    // stored time of the first do not matter.
    rules->SetSetting(kSettingLaps, 1);
    HudText* one = Text_(HT_STATS_3);
    one->Update();
    EXPECT_FALSE(Shown(one));
}

TEST_F(HudViews, PointsAndSupportCounts) {
    HudText* points = Text_(HT_POINTS);
    race()->mScoring = true;
    // Going from "x" to "0 pts" changes the text, yet zero points must not flash; the flash is for
    // points gained.
    points->SetText(GUIStr("x"));
    points->Update();
    EXPECT_EQ(Text(points), "0 pts");
    EXPECT_FALSE(points->IsFlashing());
    // The shown points are a sum over the entry's statistics, here 150 and 25 from two different
    // ones, giving 175.
    race()->GetRacerEntry(0)->AddStat(1, 150);
    race()->GetRacerEntry(0)->AddStat(3, 25);
    points->Update();
    EXPECT_EQ(Text(points), "175 pts");
    EXPECT_TRUE(points->IsFlashing());

    HudText* blocks = Text_(HT_IND_ROADBLOCKS);
    // The text is what remains: a limit of 3 less 1 use gives "2".
    rules->SetKindLimit(8, 3);
    race()->GetRacerEntry(0)->mSupportUses[8] = 1;
    blocks->Update();
    EXPECT_FALSE(Shown(blocks)) << "a racer calls in no supports";
    race()->GetRacerEntry(0)->mKind = kRacerKindPlayerCop;
    blocks->Update();
    EXPECT_EQ(Text(blocks), "2");
}

// "-playercop": through the game's own one-player HUD, the police car's
// driver sees what is left of each support while racing; a racer sees none,
// in the race or out of it.
TEST_F(HudViews, ThePlayerCopSeesTheSupportsLeftWhileRacing) {
    GUI* hud = GUI_CreateWidget(GUIStr("System\\GInterface.gui"), GUIStr("<HUD>"), GUIStr("GWidget"), Screen());
    ASSERT_NE(hud, nullptr);
    hud->Begin();
    GUI* view = hud->FindChild("<VIEW1>");
    ASSERT_NE(view, nullptr);
    // Each limit is 3, so the uses below leave 2 of kind 8, all 3 of kind 7 and 1 of kind 3, which
    // read in the order of the indicators make "231".
    rules->SetKindLimit(8, 3);
    rules->SetKindLimit(7, 3);
    rules->SetKindLimit(3, 3);
    RacerEntry* entry = race()->GetRacerEntry(0);
    entry->mSupportUses[8] = 1;  // a roadblock
    entry->mSupportUses[3] = 2;  // two backups
    struct Case {
        int32_t kind;
        int32_t outTime;
        const char* texts;  // roadblocks, helicopter, backup; empty: hidden
    } cases[] = {
        {kRacerKindPlayerCop, -1, "231"},
        {kRacerKindPlayer, -1, ""},
        {kRacerKindPlayer, 100, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " out " + std::to_string(c.outTime));
        entry->mKind = c.kind;
        // An out time of -1 means still racing; 100 puts the racer out of the race.
        entry->mOutTime = c.outTime;
        // Sends the refresh event straight to the view, so the case does not depend on the refresh
        // timer.
        view->Broadcast(HUDEVENT_UPDATE, 0, 0, 0);
        std::string seen;
        for (const char* name : {"<IND1>", "<IND2>", "<IND3>"}) {
            GUI* ind = view->FindChild(name);
            ASSERT_NE(ind, nullptr) << name;
            // Hidden indicators add nothing, so a text left over from the cop's case is not
            // mistaken for one on the screen.
            if (Shown(ind)) seen += Text(ind);
        }
        EXPECT_EQ(seen, c.texts);
    }
    GUI_DestroyWidget(hud);
}

TEST_F(HudViews, PicturesFollowUnitsGearboxAndShiftSpeed) {
    auto* metric = InView<HudStaticArt>("HudStaticArt");
    metric->mDisplayType = HSA_METRIC;
    auto* imperial = InView<HudStaticArt>("HudStaticArt");
    imperial->mDisplayType = HSA_IMPERIAL;
    auto* shift = InView<HudStaticArt>("HudStaticArt");
    shift->mDisplayType = HSA_SHIFTNOW;
    auto* other = InView<HudStaticArt>("HudStaticArt");
    // A type that the widget does not know must keep the picture hidden.
    other->mDisplayType = 99;
    auto update = [&] {
        for (HudStaticArt* a : {metric, imperial, shift, other}) a->Update();
    };
    rules->SetSetting(kSettingMetricUnits, 1);
    car().mAutomatic = false;
    car().mGearByte = 3;
    // The shift speed is looked up by the gear byte itself, 3, and not by the gear number shown to
    // the player, which would be 2.
    car().mParams.upShiftSpeed[3] = 30.0f;
    car().mSpeed = 26.0f;
    update();
    EXPECT_TRUE(Shown(metric));
    EXPECT_FALSE(Shown(imperial));
    EXPECT_FALSE(Shown(shift));
    EXPECT_FALSE(Shown(other));
    // The lamp comes on somewhat before the shift speed: of 30, 26 is too slow and 28 is enough.
    car().mSpeed = 28.0f;
    rules->SetSetting(kSettingMetricUnits, 0);
    update();
    EXPECT_FALSE(Shown(metric));
    EXPECT_TRUE(Shown(imperial));
    EXPECT_TRUE(Shown(shift));
    // The speed still asks for a shift, so the automatic gearbox is the only reason for the lamp
    // to go out.
    car().mAutomatic = true;
    update();
    EXPECT_FALSE(Shown(shift));
}

TEST_F(HudViews, TheViewHidesWithoutCarInOtherViewsAndWhenTheHudIsOff) {
    Text_(HT_STATIC);
    view->OnIdle(1);
    EXPECT_TRUE(Shown(view));
    rules->SetSetting(kSettingHudVisible, 0);
    view->OnIdle(1);
    EXPECT_FALSE(Shown(view));
    // Each cause is undone before the next is tried, so a hidden view can be put down to one cause
    // at a time.
    rules->SetSetting(kSettingHudVisible, 1);
    race()->SetRacerArrestFlag(0, true);
    view->OnIdle(1);
    EXPECT_FALSE(Shown(view));
    race()->SetRacerArrestFlag(0, false);
    cars->mCars[0] = nullptr;
    view->OnIdle(1);
    EXPECT_FALSE(Shown(view));
}

// The rule needs real backward speed: -0.4 is still tolerated and -3 is not, so a car settling on
// the grid raises no sign. A pending reset suppresses the sign even at -3.
TEST(HudWrongWayRule, OnlyACarMovingBackwardsAlongTheRouteIsGoingTheWrongWay) {
    struct Case {
        float speed;
        bool resetPending;
        bool wrongWay;
    } const cases[] = {
        {-0.0001f, false, false},  // at rest on the grid
        {-0.4f, false, false},     {0.0f, false, false}, {12.0f, false, false},
        {-3.0f, false, true},      {-3.0f, true, false},  // being put back on the road
    };
    for (const Case& c : cases) EXPECT_EQ(HudGoingWrongWay(c.speed, c.resetPending), c.wrongWay) << c.speed;
}

TEST_F(HudViews, WrongWaySignShowsAfterThreeSecondsAndFadesToAQuarter) {
    // Two seconds the wrong way, then back: nothing shows.
    uint32_t since = 0;
    // The clock runs at 60 ticks a second, so these 120 steps are two seconds. The state is handed
    // from step to step by the caller, as the function keeps none itself.
    for (int clock = 1000; clock < 1120; ++clock) {
        const HudWrongWay s = HudWrongWayStep(since, clock, true);
        since = s.since;
        EXPECT_FALSE(s.shown) << clock;
    }
    // The value carried along is the tick at which the sign is due, not the tick at which the car
    // turned: 1000 plus 180 for three seconds. It stays fixed while the car keeps going the wrong
    // way.
    EXPECT_EQ(since, 1180u);
    // One step in the right direction clears the count, so the next wrong turn waits the full
    // three seconds again.
    EXPECT_EQ(HudWrongWayStep(since, 1120, false).since, 0u);
    // At three seconds fully opaque; 4.5 seconds on it stays at alpha 63.
    struct Case {
        int clock;
        bool shown;
        uint32_t alpha;
    } const cases[] = {{1179, false, 0}, {1180, true, 255}, {1360, true, 127}, {1450, true, 63}, {5000, true, 63}};
    for (const Case& c : cases) {
        // With the sign due at 1180, alpha falls evenly as if to reach 0 after 360 ticks: 180
        // ticks on it is half, 127, and 270 ticks on a quarter, 63. From there it is held, so at
        // 5000 the sign can still be seen.
        const HudWrongWay s = HudWrongWayStep(1180, c.clock, true);
        EXPECT_EQ(s.shown, c.shown) << c.clock;
        // Alpha sits in the top byte above plain white. The colour is checked only for a shown
        // sign.
        if (c.shown) EXPECT_EQ(s.colour, (c.alpha << 24) | 0xFFFFFFu) << c.clock;
    }
    // The handler hides the sign of a car that goes the right way.
    GUI* sign = InView<GUI>("GText", "<WW1>");
    // The begin event both hides the sign and sets up the handler's idle work, which is why a sign
    // shown by hand below is hidden again by the next idle.
    Hud_WrongWay(sign, GEVENT_BEGIN, 0, 0);
    EXPECT_FALSE(Shown(sign));
    sign->Show(1);
    Idle(1);
    EXPECT_FALSE(Shown(sign));
    EXPECT_EQ(sign->mUserData, 0u);
}

TEST_F(HudViews, MessagesShowBustedAndKnockOutForTheirPlayer) {
    auto* title = InView<FlashText>("FlashText", "<TITLE_1>");
    auto* text = InView<FlashText>("FlashText", "<TEXT_1>");
    // Each widget gets its begin event by hand, after which plain idles keep its message up to
    // date.
    for (GUI* w : {static_cast<GUI*>(title), static_cast<GUI*>(text)}) HudView_Message(w, GEVENT_BEGIN, 0, 0);
    Idle(1);
    EXPECT_FALSE(Shown(title));
    EXPECT_FALSE(Shown(text));
    MakeRace(1);
    // In a race of type 1 a finish clock that is set means the player has been knocked out.
    race()->GetRacerEntry(0)->mFinishClock = 500;
    Idle(1);
    EXPECT_EQ(Text(title), "KO");
    EXPECT_EQ(Text(text), "Disqualified");
    EXPECT_TRUE(Shown(title));
    EXPECT_TRUE(title->IsFlashing());
    MakeRace(10);
    race()->SetRacerArrestFlag(0, true);
    // The old title is cleared, so "BUSTED" has to be written by the handler in the new race.
    title->SetText(GUIStr());
    Idle(1);
    EXPECT_EQ(Text(title), "BUSTED");
    EXPECT_FALSE(Shown(text)) << "one player's cop race shows only the title";
}

TEST_F(HudViews, TheBustedOverlayShowsAndFlashesOnceWhileAnArrestSceneRuns) {
    auto* characters = new ("CharacterSystem", CLASS_LEVEL) CharacterSystem();
    // The overlay's handler learns of the arrest scene from the object in this slot, so the test
    // can start and end a scene by changing one field.
    gSystemManager->SetSlot(SLOT_CHARACTER, characters);
    auto* overlay = InView<FlashText>("FlashText", "<BUSTED_1>");
    overlay->SetText(GUIStr("BUSTED"));
    Hud_BustedOverlay(overlay, GEVENT_BEGIN, 0, 0);
    auto* title = InView<FlashText>("FlashText", "<TITLE_1>");
    HudView_Message(title, GEVENT_BEGIN, 0, 0);
    // Not a flashing text: the handler leaves it alone.
    GUI* plain = InView<GUI>("GText", "<BUSTED_2>");
    Hud_BustedOverlay(plain, GEVENT_BEGIN, 0, 0);
    // On a widget that is not a FlashText the begin event installs no hooks, so later idles cannot
    // reach flash functions it does not have.
    EXPECT_FALSE(plain->HasHooks());
    Idle(1);
    EXPECT_FALSE(Shown(overlay));
    characters->mSceneActive = 1;
    Idle(1);
    EXPECT_TRUE(Shown(overlay));
    EXPECT_TRUE(overlay->IsFlashing());
    // Runs the flash to its end while the scene is still active; the idle after it would start a
    // second flash if the handler did not remember the first.
    for (int i = 0; i < 60; ++i) overlay->OnTimer(overlay->GetTimerId());
    Idle(1);
    EXPECT_FALSE(overlay->IsFlashing()) << "once per scene";
    EXPECT_FALSE(Shown(title)) << "messages wait while the scene runs";
    characters->mSceneActive = 0;
    Idle(1);
    EXPECT_FALSE(Shown(overlay));
}

// Through the game's own one-player HUD: the arrest scene hides the player's
// view (the car is arrested, the camera is the scene's), yet the player is
// told the reason: the busted sign is on the screen.
TEST_F(HudViews, TheGamesHudShowsTheBustedSignThroughTheArrestScene) {
    auto* characters = new ("CharacterSystem", CLASS_LEVEL) CharacterSystem();
    gSystemManager->SetSlot(SLOT_CHARACTER, characters);
    GUI* hud = GUI_CreateWidget(GUIStr("System\\GInterface.gui"), GUIStr("<HUD>"), GUIStr("GWidget"), Screen());
    ASSERT_NE(hud, nullptr);
    hud->Begin();
    // Walks up through the parents, since a sign whose own flag is clear is still unseen inside a
    // hidden view. That is the case this test is about.
    auto onScreen = [](const GUI* w) {
        for (; w; w = w->GetParent())
            if (!Shown(w)) return false;
        return true;
    };
    // Searches the root and everything below it, depth first. A lambda cannot name itself, so it
    // is passed in as the last argument in order to recurse.
    auto find = [](GUI* root, const char* name, auto&& self) -> GUI* {
        if (root->mName.EqualsText(name)) return root;
        for (uint32_t i = 0; i < root->GetChildCount(); ++i)
            if (GUI* f = self(root->GetChildAt(int(i)), name, self)) return f;
        return nullptr;
    };
    GUI* busted = find(hud, "<BUSTED_1>", find);
    GUI* view = hud->FindChild("<VIEW1>");
    ASSERT_NE(busted, nullptr);
    ASSERT_NE(view, nullptr);
    Idle(1);
    EXPECT_FALSE(onScreen(busted));
    // Both flags are needed to match the real moment: the arrest flag hides the view, and the
    // scene flag brings up the sign.
    characters->mSceneActive = 1;
    race()->SetRacerArrestFlag(0, true);
    // The sign must still be there after several idles, once the view has been hidden.
    for (int i = 0; i < 3; ++i) Idle(1);
    EXPECT_FALSE(Shown(view)) << "the scene is seen without the driving HUD";
    EXPECT_TRUE(onScreen(busted));
    characters->mSceneActive = 0;
    race()->SetRacerArrestFlag(0, false);
    Idle(1);
    EXPECT_FALSE(onScreen(busted));
    GUI_DestroyWidget(hud);
}

// The formatter replaces only %d, with optional flags and width, and turns %% into a single
// percent sign. Other conversions stay as written, since handing %s or %n to printf with these
// integers would read or write through bad pointers. The third %d in "%d %d %d" has no number left
// and stays too.
TEST_F(HudViews, TextsFromTheTablesAreNeverFormats) {
    const int numbers[2] = {3, 5};
    struct Case {
        const char* pattern;
        const char* out;
    } const cases[] = {
        {"%d of %d", "3 of 5"}, {"%03d|%-3d|", "003|5  |"}, {"100%%", "100%"},
        {"%s%n%x", "%s%n%x"},   {"%d %d %d", "3 5 %d"},      {"%", "%"},
    };
    warnings.clear();
    for (const Case& c : cases) {
        const GUIStr out = HudFormatNumbers(GUIStr(c.pattern), numbers, 2);
        EXPECT_STREQ(out.GetNarrow() ? out.GetNarrow() : "", c.out) << c.pattern;
    }
    // A hostile tachometer text shows as it stands.
    texts().Set("kTxtTachometerDisplayString", "%s%s%s");
    HudText* tach = Text_(HT_TACH);
    car().mEngineSpeed = 600.0f;
    tach->Update();
    EXPECT_EQ(Text(tach), "%s%s%s");
}

TEST_F(HudViews, TheGamesHudLayoutsMakeEveryViewAndWidget) {
    struct Case {
        const char* tag;
        std::vector<const char*> views;
    } const cases[] = {{"<HUD>", {"<VIEW1>"}}, {"<HUD2PH>", {"<VIEW1>", "<VIEW2>"}}, {"<HUD2PV>", {"<VIEW1>", "<VIEW2>"}}};
    // Emptied before the layouts are made, so the check at the end covers what all three of them
    // report.
    warnings.clear();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        GUI* hud = GUI_CreateWidget(GUIStr("System\\GInterface.gui"), GUIStr(c.tag), GUIStr("GWidget"), Screen());
        ASSERT_NE(hud, nullptr);
        hud->Begin();
        for (size_t v = 0; v < c.views.size(); ++v) {
            GUI* view = hud->FindChild(c.views[v]);
            ASSERT_NE(view, nullptr);
            ASSERT_TRUE(view->IsKindOf("HudView"));
            // Views are numbered from 0 in the order of their tags, while the widget names count
            // from 1: the second view is player 1 and holds "<WW2>".
            EXPECT_EQ(static_cast<HudView*>(view)->GetPlayerIndex(), int(v));
            for (const char* kind : {"HudSpeedometer", "HudTachometer", "HudText", "HudStaticArt", "HudDashboard"}) {
                bool found = false;
                // Looks at the view's direct children only, so a part nested deeper would not
                // count as found.
                for (uint32_t i = 0; i < view->GetChildCount(); ++i) found |= view->GetChildAt(int(i))->IsKindOf(kind) != 0;
                EXPECT_TRUE(found) << kind;
            }
            const std::string p = std::to_string(v + 1);
            for (std::string name : {"<WW" + p + ">", "<TITLE_" + p + ">", "<TEXT_" + p + ">"})
                EXPECT_NE(view->FindChild(name.c_str()), nullptr) << name;
            // One player's busted sign stands beside the view, which the arrest hides.
            const std::string busted = "<BUSTED_" + p + ">";
            // The sign is looked for under the whole HUD when there is one view, and inside the
            // player's own view when there are two.
            EXPECT_NE((c.views.size() == 1 ? hud : view)->FindChild(busted.c_str()), nullptr) << busted;
            GUI* tach = view->FindChild("<TACH>");
            ASSERT_NE(tach, nullptr);
            EXPECT_NE(tach->FindChild("7000"), nullptr);
        }
    }
    EXPECT_TRUE(warnings.empty()) << warnings.takeText();
}

}  // namespace
