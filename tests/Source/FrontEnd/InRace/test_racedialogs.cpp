// The race's dialogs made from the demo's layouts: the countdown's steps at
// their ticks, the pause menus' answers and buttons, the starting grid's race
// button, the results' statistic column and pages, the replay speeds, and the
// cop-versus-perp results when the profile cannot be saved.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "Source/Core/Game/Race.h"
#include "Source/Core/Game/RaceManager.h"
#include "Source/Core/GameClock.h"
#include "Source/Core/Options.h"
#include "Source/FrontEnd/Hud/FlashText.h"
#include "Source/FrontEnd/Dialogs/MMsgBox.h"
#include "Source/Audio/SoundEngine.h"
#include "Source/FrontEnd/InRace/RaceDialogs.h"
#include "tests/Source/SpeechRecorder.h"
#include "gui/GClassRegistry.h"
#include "gui/widgets/GListBox.h"
#include "gui/widgets/GText.h"
#include "tests/Source/FrontEnd/DemoTexts.h"
#include "tests/Source/FrontEnd/FrontEndTestEnv.h"
#include "tests/Source/FrontEnd/PlayerHands.h"

namespace {

// Each character is cut down to one byte, which is enough for comparing the plain texts used here.
std::string Narrow(const GUIStr& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) out += char(s.GetAt(i));
    return out;
}
std::string TextOf(const GUI* w) { return w ? Narrow(w->GetText()) : "<none>"; }
// The expected text comes from a key lookup of its own, so comparisons do not depend on which
// wording the text tables hold.
std::string Key(const char* key) {
    GUIStr s;
    s.SetTextKey(key);
    return Narrow(s);
}

// Gives each dialog test a one-lap race with three named racers and resets the clocks, the pause
// flag, the time scale and the options. Those are globals, so TearDown puts them back as well.
class RaceDialogs : public FrontEndWidgetTest {
protected:
    void SetUp() override {
        FrontEndWidgetTest::SetUp();
        if (HasFatalFailure()) return;
        // Tests replace these static hooks with their own functions. The old pointers are kept so
        // that TearDown can restore them.
        mStartFlash = QRZCountDown::sStartFlash;
        mSaveProfile = QRZCopVsPerpResults::sSaveProfile;
        races = new ("RaceManager", CLASS_LEVEL) RaceManager();
        gSystemManager->SetSlot(SLOT_RACEMANAGER, races);
        race = new ("Race", CLASS_LEVEL) Race(1, 0);
        races->mRace = race;
        rules->SetSetting(kSettingHumanPlayers, 1);
        rules->SetSetting(kSettingLaps, 1);
        rules->mPlayerCarSlot[0] = 0;
        for (int i = 0; i < 3; ++i) {
            race->mRacers[i].mName = ("Racer " + std::to_string(i + 1)).c_str();
            race->mRacers[i].mCarSlot = i;
            // Both lap ends hold the same tick, so a racer's time is the same whether a test sets
            // one lap or two. The third racer, with i = 2, gets 3720 and a best lap of 1920.
            race->mRacers[i].mLapEndTimes[0] = race->mRacers[i].mLapEndTimes[1] = 3600 + 60 * i;
            race->mRacers[i].mBestLap = 1800 + 60 * i;
        }
        // The clock starts well above zero because a RaceStartTick of 0 means that no start is
        // scheduled. A start one tick in the past is then 999 and still counts as scheduled.
        SimTick = 1000;
        RaceStartTick = 0;
        RaceStarted = false;
        RaceTicks = 0;
        SimulationPaused = false;
        TimeScale = 1.0f;
        gOptions = CommandLineOptions{};
    }
    void TearDown() override {
        // The idle hook goes first, so that a test's own hook no longer runs while the race and
        // the widgets are taken down.
        GUI_SetGlobalHook(GEVENT_IDLE, nullptr);
        // The manager must not keep a pointer to the race deleted on the next line. The comparison
        // leaves another race alone if a test has put one there.
        if (races && races->mRace == race) races->mRace = nullptr;
        delete race;
        race = nullptr;
        QRZCountDown::sCue = nullptr;
        QRZCountDown::sStartFlash = mStartFlash;
        QRZCopVsPerpResults::sSaveProfile = mSaveProfile;
        SimTick = 0;
        RaceStartTick = 0;
        RaceStarted = false;
        RaceTicks = 0;
        SimulationPaused = false;
        TimeScale = 1.0f;
        gOptions = CommandLineOptions{};
        FrontEndWidgetTest::TearDown();
    }

    template <class T>
    T* Make(const char* instance, GUI* parent = nullptr) {
        // Builds the widget from the shipped layouts and checks its class before the cast. The
        // checks do not stop the test, so callers test the result for null themselves.
        GUI* w = GUI_CreateWidget(GUIStr(kInterfaceLayouts), GUIStr(instance), GUIStr(T::StaticClassName()), parent);
        EXPECT_NE(w, nullptr) << instance;
        EXPECT_TRUE(w && w->IsKindOfClass(&T::StaticClassName)) << instance;
        // Only a widget without a parent is handed to the fixture for cleanup. A test that
        // destroys such a widget itself must also take it out of roots.
        if (!parent) Keep(w);
        return static_cast<T*>(w);
    }

    void (*mStartFlash)(GUI*) = nullptr;
    bool (*mSaveProfile)() = nullptr;
    RaceManager* races = nullptr;
    Race* race = nullptr;
};

// ---------------------------------------------------------------- countdown

std::vector<int>& Cues() {
    // The list is static because the cue hook is a plain function pointer, and a lambda that
    // captures something could not be stored in it.
    static std::vector<int> cues;
    return cues;
}
// Counts the calls of the replaced flash hook, reached through a function for the same reason as
// the cue list.
int& Flashes() {
    static int n = 0;
    return n;
}

TEST_F(RaceDialogs, AfterGoTheCommentatorSpeaksOnlyInThePursuitRaceTypes) {
    Speech* speech = new ("Speech", CLASS_AUDIO) Speech();
    ASSERT_TRUE(speech);
    gSystemManager->SetSlot(SLOT_SPEECH, speech);
    SpeechRecorder recorder(speech);
    struct Case {
        int type;
        bool replay;
        bool spoken;
    } cases[] = {{0, false, false}, {4, false, true}, {10, false, true}, {4, true, false}};
    // Types 4 and 10 must give event 203 exactly once, type 0 must not give it, and neither must
    // type 4 during replay playback. Event 222 is tolerated in every case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // One recorder serves all the cases, so requests from the previous case would otherwise be
        // counted again.
        recorder.requests.clear();
        rules->SetSetting(kSettingRaceType, c.type);
        rules->mReplayPlayback = c.replay ? 1 : 0;
        // Cue -1 is the step after go, the last one the countdown reaches. It is played directly
        // here, without running a countdown.
        QRZCountDown::PlayCue(-1);
        const std::vector<int> said = recorder.Events(true);
        EXPECT_EQ(c.spoken ? 1 : 0, int(std::count(said.begin(), said.end(), 203)));
        for (int e : said) EXPECT_TRUE(e == 203 || e == 222) << e;
    }
    rules->mReplayPlayback = 0;
    rules->SetSetting(kSettingRaceType, 0);
}

TEST_F(RaceDialogs, TheCountdownShowsEachStepOnceAtItsScheduledTick) {
    GUI* screen = Screen();
    auto* count = Make<QRZCountDown>("<COUNTDOWN>", screen);
    ASSERT_NE(count, nullptr);
    GUI* text = count->FindChild("<COUNT>");
    ASSERT_NE(text, nullptr) << "the layout gives the countdown its text";
    QRZCountDown::sCue = [](int state) { Cues().push_back(state); };
    // The replacement counts the call and still flashes the text, so the widget goes through its
    // usual states.
    QRZCountDown::sStartFlash = [](GUI* t) {
        ++Flashes();
        static_cast<FlashText*>(t)->Flash();
    };

    // State 4 is the wait before the first number, 3 to 1 are the numbers and 0 is go. The offsets
    // sit on both sides of a limit: 180 ticks ahead is still blank, 179 already shows 3.
    struct Case {
        const char* name;
        bool scheduled;
        int ahead;  // start tick - current tick at the first idle
        int state;
        const char* shown;
    } const cases[] = {
        {"nothing scheduled", false, 0, 4, ""},
        {"180 ahead shows nothing", true, 180, 4, ""},
        {"179 ahead shows 3", true, 179, 3, "3"},
        {"100 ahead shows 2 first", true, 100, 2, "2"},
        {"59 ahead shows 1", true, 59, 1, "1"},
        {"just past the start shows go", true, -1, 0, "<GO>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Cues().clear();
        // OnBegin puts the countdown back to waiting. Without it a case would start from the state
        // the previous one reached.
        count->OnBegin();
        // With the clock at 1000, 100 ahead gives a start at 1100 and -1 gives 999.
        RaceStartTick = c.scheduled ? SimTick + c.ahead : 0;
        count->OnIdle(1);
        EXPECT_EQ(count->mState, c.state);
        // The table holds a marker for go, since the word itself has to be looked up in the text
        // tables.
        EXPECT_EQ(TextOf(text), std::string(c.shown) == "<GO>" ? Key("kTxtGo") : c.shown);
        // At most one cue is due even when the first idle comes late: at 59 ahead the 3 and the 2
        // are skipped, not caught up.
        EXPECT_EQ(Cues().size(), c.state == 4 ? 0u : 1u);
    }

    // A whole start: each step once, in order, each with its cue and flash.
    count->OnBegin();
    Cues().clear();
    Flashes() = 0;
    // A start 200 ticks ahead leaves a blank stretch first. The 3 is due when the distance has
    // shrunk to 179, at t = 21.
    RaceStartTick = SimTick + 200;
    std::vector<std::string> shown;
    // The idle runs before the clock moves on, so each tick is seen once. The last pass is 69
    // ticks after the start, by when go has been taken down again.
    for (int t = 0; t < 270; ++t, ++SimTick) {
        count->OnIdle(1);
        // Only changes are recorded, so the list shows the order of the texts and would reveal one
        // that came back.
        if (shown.empty() || shown.back() != TextOf(text)) shown.push_back(TextOf(text));
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"", "3", "2", "1", Key("kTxtGo"), ""}));
    EXPECT_EQ(Cues(), (std::vector<int>{3, 2, 1, 0, -1}));
    // There are five cues but four flashes, because the closing step -1 blanks the text and has
    // nothing to flash.
    EXPECT_EQ(Flashes(), 4);
    EXPECT_EQ(count->mState, -1);

    // A restart unschedules the start: the countdown waits again, blank.
    RaceStartTick = 0;
    // The state is forced to the middle of a countdown, so the return to 4 must come from the
    // missing start tick.
    count->mState = 2;
    count->OnIdle(1);
    EXPECT_EQ(count->mState, 4);
    EXPECT_EQ(TextOf(text), "");
}

// ---------------------------------------------------------------- pause

TEST_F(RaceDialogs, APauseSubMenuIsLeftOnlyByCancellingBackToItsParent) {
    GUI* screen = Screen();
    // Code 2 is refused in a submenu and leaves it open, while 3 leads back to the parent. In the
    // top menu both end the pause by clearing the next menu's name, and codes 17 and 19 leave the
    // name as it was.
    struct Case {
        const char* parentMenu;
        int code;
        bool accepted;
        const char* nextMenu;  // what the pause loop opens next
    } const cases[] = {
        {"", 2, true, ""},
        {"", 3, true, ""},
        {"<PAUSE>", 2, false, "<KEEP>"},
        {"<PAUSE>", 3, true, "<PAUSE>"},
        {"<PAUSE>", 17, true, "<KEEP>"},
        {"", 19, true, "<KEEP>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "parent \"" << c.parentMenu << "\" code " << c.code);
        auto* pause = Make<QRZPause>("<PAUSE>", screen);
        ASSERT_NE(pause, nullptr);
        pause->mParentMenu = c.parentMenu;
        // The marker tells a name that Exit left alone from one that it cleared or replaced.
        fe->mNextPauseMenu = "<KEEP>";
        pause->Exit(c.code);
        // An exit code of 0 means the dialog is still open, which is how a refused answer shows.
        EXPECT_EQ(pause->mExitCode, c.accepted ? c.code : 0);
        EXPECT_EQ(Narrow(fe->mNextPauseMenu), c.nextMenu);
        GUI_DestroyWidget(pause);
    }
}

TEST_F(RaceDialogs, ThePauseMenuResumesOnEscapeAndItsButtonsAskFirst) {
    // With unattended mode off, a message box waits for an answer, so the test has to give one
    // through keys or the hook.
    UnattendedMode attended(0);
    GUI* screen = Screen();
    TickingKeys* keys = AddKeys();
    // The keys are queued beforehand because RunPauseMenu does not return until the menu is
    // closed.
    keys->Wait(3).Tap(GKEY_ESCAPE).Wait(3);
    EXPECT_EQ(fe->RunPauseMenu(screen), kFlowCancel);
    EXPECT_TRUE(fe->mNextPauseMenu.IsEmpty());

    // Quit race: "no" (the box's first focus) keeps the pause; "yes" leaves.
    static int answer = 3;
    // The hook answers whichever message box is on top. It checks that the idle belongs to that
    // box and that no answer was given yet, so the pause menu beneath it is left alone.
    GUI_SetGlobalHook(GEVENT_IDLE, [](GUI* w, int, GParam, GParam) -> GResult {
        GUI* modal = GUI_GetModalWidget();
        if (w == modal && modal->IsKindOf("GMsgBox") && modal->mExitCode == 0) modal->Exit(answer);
        return 0;
    });
    for (int yes : {0, 1}) {
        SCOPED_TRACE(yes ? "yes" : "no");
        // In the box, 2 stands for yes and 3 for no.
        answer = yes ? 2 : 3;
        auto* pause = Make<QRZPause>("<PAUSE>", screen);
        GUI* quit = pause->FindChild("<QUIT>");
        ASSERT_NE(quit, nullptr);
        const int shown = MMsgBox::ShownCount();
        // The box runs inside SendEvent, so its answer is known when the call returns. After a
        // "no" the menu has no exit code and would stay open, so the step closes it with
        // kFlowAccept, which also tells the two outcomes apart.
        pause->RunModal([](GUI* p) { p->FindChild("<QUIT>")->SendEvent(BEVENT_PRESSED, 0, 0); if (p->mExitCode == 0) p->Exit(kFlowAccept); });
        EXPECT_EQ(MMsgBox::ShownCount(), shown + 1);
        EXPECT_EQ(pause->mExitCode, yes ? kFlowLeaveRace : kFlowAccept);
        GUI_DestroyWidget(pause);
    }
}

TEST_F(RaceDialogs, QuitToReplayIsOfferedAfterThirtySecondsOfRace) {
    auto* pause = Make<QRZPause>("<PAUSE>", Screen());
    GUI* replay = pause->FindChild("<REPLAY>");
    ASSERT_NE(replay, nullptr);
    // At 60 ticks a second the limit is 1800, and it has to be passed: 1800 is still off, 1801 is
    // on. The closing 600 shows that the button is switched off again, not just left as it was.
    for (const auto& [ticks, enabled] : {std::pair{0, false}, {1800, false}, {1801, true}, {600, false}}) {
        SCOPED_TRACE(ticks);
        RaceTicks = ticks;
        // The button works out its state in its idle handler, so changing RaceTicks has no effect
        // until an idle event arrives.
        replay->SendEvent(GEVENT_IDLE, 1, 0);
        EXPECT_EQ(replay->IsEnabled() != 0, enabled);
    }
}

TEST_F(RaceDialogs, ExitToTheSystemAsksUnlessTheNoFrustrationOptionIsGiven) {
    UnattendedMode unattended(1);  // the box answers "no" by itself
    GUI* screen = Screen();
    for (bool noFrustration : {false, true}) {
        SCOPED_TRACE(noFrustration);
        gOptions.flags[OPT_nofrustration] = noFrustration ? 1 : 0;
        auto* pause = Make<QRZPause>("<PAUSE>", screen);
        // The test adds a button of its own and attaches the exit handler to it, so it does not
        // depend on a layout that has one.
        GUI* button = GUI_CreateClass("GButton", pause);
        ASSERT_NE(button, nullptr);
        GHookFunction exitHook = nullptr;
        // The handler is looked up by its registered name, the test having no direct access to the
        // function.
        for (GHookEntry* e = GUI_GetHookEntryList(); e; e = e->mNext)
            if (std::string(e->mHandlerName) == "Pause_ExitToWindows") exitHook = e->mFunction;
        ASSERT_NE(exitHook, nullptr);
        button->AddHook(BEVENT_PRESSED, exitHook);
        const int shown = MMsgBox::ShownCount();
        // The pointer is static because the step passed to RunModal captures nothing.
        static GUI* pressed = nullptr;
        pressed = button;
        pause->RunModal([](GUI* p) {
            pressed->SendEvent(BEVENT_PRESSED, 0, 0);
            if (p->mExitCode == 0) p->Exit(kFlowAccept);
        });
        // With the option the press quits at once and no box is counted. Without it one box
        // appears and answers "no", so the pause stays open until the step closes it with
        // kFlowAccept.
        EXPECT_EQ(pause->mExitCode, noFrustration ? kFlowQuit : kFlowAccept);
        EXPECT_EQ(MMsgBox::ShownCount(), shown + (noFrustration ? 0 : 1));
        GUI_DestroyWidget(pause);
    }
}

// ---------------------------------------------------------------- starting grid

TEST_F(RaceDialogs, TheRaceButtonStartsOnAFreshKeyButNotOnAutoRepeat) {
    auto* grid = Make<QRZStartingGrid>("<STARTGRID>");
    ASSERT_NE(grid, nullptr);
    GUI* button = grid->FindChild("<RACE>");
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(SimulationPaused) << "the world stands still behind the grid";
    EXPECT_EQ(grid->mDialogStyle, 0u) << "neither Enter nor Escape ends the grid by itself";
    // The last argument carries the repeat count, so 1 stands for a held key and 0 for a fresh
    // press.
    button->SendEvent(GEVENT_KEYDOWN, GKEY_SPACE, 1);
    EXPECT_EQ(grid->mExitCode, 0) << "auto-repeat";
    button->Enable(0);
    button->SendEvent(GEVENT_KEYDOWN, GKEY_SPACE, 0);
    EXPECT_EQ(grid->mExitCode, 0) << "disabled";
    button->Enable(1);
    // The press that works comes last, because the checks before it rely on the exit code still
    // being 0.
    button->SendEvent(GEVENT_KEYDOWN, GKEY_SPACE, 0);
    EXPECT_EQ(grid->mExitCode, kFlowStartRace);
}

TEST_F(RaceDialogs, TheGridListsRacersHighestStartPositionFirstWithoutTrafficOrAICops) {
    rules->mTotalEntries = 5;
    const struct {
        int human, cop, traffic, start;
    } entries[] = {{1, 0, 0, 2}, {0, 0, 0, 4}, {0, 1, 0, 9}, {0, 0, 1, 7}, {1, 1, 0, 3}};
    // Entries 2 and 3 have the highest start positions, 9 and 7, but are an AI cop and traffic and
    // drop out. The others have 2, 4 and 3, which gives the order 1, 4, 0. Entry 4 is a cop too,
    // but a human one, and stays.
    for (int i = 0; i < 5; ++i) {
        RaceEntry* e = rules->GetRaceEntry(i);
        e->mHuman = entries[i].human, e->mCop = entries[i].cop, e->mTraffic = entries[i].traffic;
        e->mStartPosition = entries[i].start;
    }
    int slots[kGridEntries];
    ASSERT_EQ(QRZStartingGrid::CollectGrid(slots, kGridEntries), 3);
    EXPECT_EQ(std::vector<int>(slots, slots + 3), (std::vector<int>{1, 4, 0}));

    auto* grid = Make<QRZStartingGrid>("<STARTGRID>");
    auto* list = static_cast<GListBox*>(grid->FindChild("<LIST>"));
    ASSERT_TRUE(list && list->IsKindOfClass(&GListBox::StaticClassName));
    ASSERT_EQ(list->GetRowCount(), 3);
    EXPECT_EQ(Narrow(list->GetTable().GetItemText(0, 0)), "1");
    // Slot 1 leads the grid and carries the name "Racer 2". The middle row belongs to slot 4, for
    // which the fixture sets no name, so it is not compared.
    EXPECT_EQ(Narrow(list->GetTable().GetItemText(0, 1)), "Racer 2");
    EXPECT_EQ(Narrow(list->GetTable().GetItemText(2, 1)), "Racer 1");
}

// ---------------------------------------------------------------- results

TEST_F(RaceDialogs, TheResultsStatisticColumnCyclesThroughTheRacesKinds) {
    // Each list begins with the kind shown first and ends when that kind comes round again. A
    // one-lap race leaves out kind 1, and a second human player leaves out kind 4.
    struct Case {
        int laps, players;
        std::vector<int> kinds;
    } const cases[] = {
        {1, 1, {0, 4, 6, 7, 0}},
        {2, 1, {1, 0, 4, 6, 7, 1}},
        {2, 2, {1, 0, 6, 7, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.laps << " laps, " << c.players << " players");
        rules->SetSetting(kSettingLaps, c.laps);
        rules->SetSetting(kSettingHumanPlayers, c.players);
        auto* results = Make<QRZRaceResults>("<RACERESULTS>");
        ASSERT_NE(results, nullptr);
        std::vector<int> kinds{results->mKind};
        for (size_t i = 1; i < c.kinds.size(); ++i) {
            // The timer handler is called directly with the dialog's own timer id, so a change of
            // column needs no waiting.
            results->OnTimer(results->mTimerId);
            kinds.push_back(results->mKind);
        }
        EXPECT_EQ(kinds, c.kinds);
        auto* list = static_cast<GListBox*>(results->FindPath(1, "00Results", 1, "<RESULTS>", 0));
        ASSERT_NE(list, nullptr);
        ASSERT_GE(list->GetRowCount(), 1);
        EXPECT_FALSE(list->GetTable().GetItemText(0, 3).IsEmpty()) << "the statistic column is filled";
        GUI* header = results->FindPath(1, "00Results", 1, "h4", 0);
        ASSERT_NE(header, nullptr);
        // The cycle stops at kind 0 or 1, so only these two headings are compared: the time for
        // one lap, the best lap for two.
        EXPECT_EQ(TextOf(header), Key(c.kinds.back() == 0 ? "kTxtTime" : "kTxtBestLap"));
        GUI_DestroyWidget(results);
        // Make has put this widget at the end of roots. It is already destroyed, so it has to
        // leave the list or cleanup would destroy it a second time.
        roots.pop_back();
    }
}

TEST_F(RaceDialogs, TheResultsGoOnOnlyAfterHalfASecondAndThroughThePagesOnce) {
    // A race of type 5 scores nothing: straight on to the end-of-race menu.
    auto* results = Make<QRZRaceResults>("<RACERESULTS>");
    ASSERT_NE(results, nullptr);
    GUI* first = results->FindChild("00Results");
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->IsVisible());
    EXPECT_EQ(results->OnKeyUp(GKEY_RETURN, 0), 1) << "key releases are consumed";
    race->mScoring = false;
    static std::vector<int> seen;
    seen.clear();
    // The hook asks for the next step at every idle of the dialog and notes whether half a second
    // had passed by then. It stops once an exit code is set, so the last entry belongs to the step
    // that closed the results.
    GUI_SetGlobalHook(GEVENT_IDLE, [](GUI* w, int, GParam, GParam) -> GResult {
        auto* r = static_cast<QRZRaceResults*>(GUI_GetModalWidget());
        if (w != r || r->mExitCode != 0) return 0;
        r->NextStep();
        seen.push_back(r->mIdleTicks >= GUI_SecondsToTicks(0.5f) ? 1 : 0);
        // A dialog that refuses to go on is closed with 99 after 400 steps, so the test fails on
        // the exit code instead of hanging.
        if (seen.size() > 400 && r->mExitCode == 0) r->Exit(99);
        return 0;
    });
    AddKeys();
    EXPECT_EQ(results->RunModal(), kFlowEndGameMenu);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), 0) << "the first steps come too early";
    EXPECT_EQ(seen.back(), 1);
    // Both later pages count as done even though a race without scoring has nothing to show on
    // them.
    EXPECT_TRUE(results->mPointsDone && results->mRewardDone);
}

// As a player does it: Enter on the focused button, once a page.
TEST_F(RaceDialogs, EnterGoesFromTheStandingsToThePointsPageAndOnToTheMenu) {
    race->mScoring = true;
    auto* results = Make<QRZRaceResults>("<RACERESULTS>");
    ASSERT_NE(results, nullptr);
    // The hook cannot capture locals, so its state is static and has to be reset before it is
    // installed.
    static std::vector<std::string> pages;
    static int idles = 0;
    pages.clear();
    idles = 0;
    GUI_SetGlobalHook(GEVENT_IDLE, [](GUI* w, int, GParam, GParam) -> GResult {
        GUI* r = GUI_GetModalWidget();
        if (w != r || r->mExitCode != 0) return 0;
        if (++idles > 2000) r->Exit(99);
        // Enter comes only at every hundredth idle, which leaves time for the delay before the
        // results accept a press. The visible page is noted just before the key, giving one entry
        // a press.
        if (idles % 100 != 0) return 0;
        for (const char* name : {"00Results", "01Reward", "02Points"})
            if (r->FindChild(name)->IsVisible()) pages.push_back(name);
        // The key goes to the focused widget as a player's would, or to the dialog if nothing has
        // the focus.
        GUI* target = GUI_GetFocusWidget() ? GUI_GetFocusWidget() : r;
        GUI_PostMessage(target->mId, GEVENT_KEYDOWN, GKEY_RETURN, 0);
        GUI_PostMessage(target->mId, GEVENT_KEYUP, GKEY_RETURN, 0);
        return 0;
    });
    AddKeys();
    EXPECT_EQ(results->RunModal(), kFlowEndGameMenu);
    // The reward page is missing from the list because this race has nothing to put on it, so
    // Enter leads straight from the standings to the points.
    EXPECT_EQ(pages, (std::vector<std::string>{"00Results", "02Points"}));
}

// The points page: the scored lines, then the total and the bank right under
// them; the standings' own summary of points and bank gives way to it.
TEST_F(RaceDialogs, ThePointsPageListsTheTotalAndBankUnderTheScoredLinesOnce) {
    race->mScoring = true;
    // The two scored lines, 100 and 25, add up to the 125 expected both in the standings' summary
    // and in the total row.
    race->mRacers[0].mStatTotals[0] = 100;
    race->mRacers[0].mStatTotals[1] = 25;
    // Places count from 0, so 1 is the second place, and the first row must carry that label.
    race->mPlaces[0] = 1;
    rules->GetDriverProfile(0)->mMoney = 1234;
    auto* results = Make<QRZRaceResults>("<RACERESULTS>");
    ASSERT_NE(results, nullptr);
    // The summary is read before the points page opens, because opening it hides these widgets.
    EXPECT_EQ(TextOf(results->FindChild("<POINTS>")), "125");
    EXPECT_EQ(TextOf(results->FindChild("<TOTAL>")), "1234");
    ASSERT_TRUE(results->ShowPointsPage());
    GUI* points = results->FindChild("02Points");
    EXPECT_TRUE(points->IsVisible());
    EXPECT_FALSE(results->FindChild("00Results")->IsVisible());
    auto* list = static_cast<GListBox*>(points->FindChild("<LIST>"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetRowCount(), 4) << "two scored rows, the total and the bank";
    EXPECT_EQ(Narrow(list->GetTable().GetItemText(0, 0)), Key("kTxt2ndPlace"));
    EXPECT_EQ(Narrow(list->GetTable().GetItemText(0, 1)), "100");
    EXPECT_EQ(Narrow(list->GetTable().GetItemText(1, 1)), "25");
    // The space at the end is part of the key.
    EXPECT_EQ(Narrow(list->GetTable().GetItemText(2, 0)), Key("kTxtTotal "));
    EXPECT_EQ(Narrow(list->GetTable().GetItemText(2, 1)), "125");
    EXPECT_EQ(Narrow(list->GetTable().GetItemText(3, 0)), Key("kTxtTRQBank"));
    EXPECT_EQ(Narrow(list->GetTable().GetItemText(3, 1)), "1234");
    for (const char* name : {"t1", "t2", "t3", "<POINTS>", "<TOTAL>", "<BONUS>"})
        EXPECT_FALSE(results->FindChild(name)->IsVisible()) << name << " of the standings' summary";
}

// A race with the police on the road.
class CopRace : public Race {
public:
    // Takes the same arguments as the fixture's own race, so the police are the only difference.
    CopRace() : Race(1, 0) {}
    bool HasCops() const override { return true; }
};

// With the demo's texts the points page says the difficulty in words, and a
// race with the police the racer's tickets (the times it was busted, as the
// HUD counts them, not the busts it made) with their count: never a key,
// never an empty blank.
TEST_F(RaceDialogs, ThePointsPageFillsItsTextsFromTheTables) {
    ASSERT_NO_FATAL_FAILURE(fetest::InstallDemoTexts());
    rules->SetSetting(kSettingDifficulty, 1);
    // Finds two ways a text can go wrong: "kT" left in it means a key that was not found, and a
    // percent sign means a blank that was not filled.
    auto plainWords = [](const std::string& text) {
        return !text.empty() && text.find("kT") == std::string::npos && text.find('%') == std::string::npos;
    };
    race->mScoring = true;
    race->mRacers[0].mStatTotals[0] = 100;
    race->mPlaces[0] = 0;
    {
        auto* results = Make<QRZRaceResults>("<RACERESULTS>");
        ASSERT_NE(results, nullptr);
        ASSERT_TRUE(results->ShowPointsPage());
        const std::string difficulty = TextOf(results->FindChild("02Points")->FindChild("<TEXT>"));
        EXPECT_TRUE(plainWords(difficulty)) << difficulty;
        EXPECT_NE(difficulty.find(Key("kTxtIntermediate")), std::string::npos) << difficulty;
        // The word alone is not enough, since the line has to hold the sentence around it too.
        EXPECT_NE(difficulty, Key("kTxtIntermediate")) << "the difficulty's own line holds it";
    }
    auto* cops = new ("Race", CLASS_LEVEL) CopRace();
    cops->mScoring = true;
    cops->mRacers[0].mName = "Racer 1";
    cops->mRacers[0].mStatTotals[4] = 30;
    // The two counters differ on purpose, so the digit in the text tells which one was used: 2 is
    // right, 3 would be the busts made.
    cops->mRacers[0].mBustsMade = 3;
    cops->mRacers[0].mTimesBusted = 2;
    // The dialog made next reads its race from the manager, so the swap has to come first.
    races->mRace = cops;
    auto* results = Make<QRZRaceResults>("<RACERESULTS>");
    ASSERT_NE(results, nullptr);
    ASSERT_TRUE(results->ShowPointsPage());
    auto* list = static_cast<GListBox*>(results->FindChild("02Points")->FindChild("<LIST>"));
    ASSERT_NE(list, nullptr);
    const std::string tickets = Narrow(list->GetTable().GetItemText(0, 0));
    EXPECT_TRUE(plainWords(tickets)) << tickets;
    EXPECT_NE(tickets.find('2'), std::string::npos) << tickets;
    EXPECT_EQ(tickets.find('3'), std::string::npos) << tickets;
    EXPECT_EQ(Narrow(list->GetTable().GetItemText(0, 1)), "30");
    // The order matters: the dialogs go while their race still exists, then the manager gets the
    // fixture's race back, and only then is this one deleted. TearDown would not clear a pointer
    // to it.
    for (GUI* w : roots) GUI_DestroyWidget(w);
    roots.clear();
    races->mRace = race;
    delete cops;
    fetest::RemoveDemoTexts();
}

TEST_F(RaceDialogs, TextTablesAreNeverUsedAsFormats) {
    // Only the first %s or %d is replaced, and the argument is put in as text, so the width in
    // "%-5d" has no effect. Anything else, such as %n or a percent sign at the end, stays as it is
    // written.
    struct Case {
        const char* text;
        const char* argument;
        const char* result;
    } const cases[] = {
        {"Difficulty: %s", "Beginner", "Difficulty: Beginner"},
        {"%d tickets", "3", "3 tickets"},
        {"%n%s", "x", "%nx"},
        {"%s and %s", "one", "one and %s"},
        {"100%", "x", "100%"},
        {"no conversion", "x", "no conversion"},
        {"%-5d laps", "7", "7 laps"},
    };
    for (const Case& c : cases) EXPECT_EQ(Narrow(SubstituteTextArg(GUIStr(c.text), GUIStr(c.argument))), c.result) << c.text;
}

// ---------------------------------------------------------------- replay controls

TEST_F(RaceDialogs, ReplaySpeedsStepFromAnEighthToFourTimesAndStayAtTheEnds) {
    auto* replay = Make<QRZReplayControls>("<REPLAYCONTROLS>");
    ASSERT_NE(replay, nullptr);
    GUI* speed = replay->FindChild("<SPEED>");
    ASSERT_NE(speed, nullptr);
    EXPECT_EQ(TextOf(speed), "1x");
    EXPECT_FLOAT_EQ(TimeScale.load(), 1.0f);
    // Each step continues from the speed the previous one left. Keys 14 and 211 act like right and
    // left. At either end the label and the factor stay, and a press that changes nothing at the
    // slow end leaves no new time.
    struct Step {
        uint32_t key;
        const char* label;
        float factor;
        bool stamped;  // a new slow-down time
    } const steps[] = {
        {GKEY_RIGHT, "2x", 2.0f, false},  {GKEY_RIGHT, "4x", 4.0f, false},   {GKEY_RIGHT, "4x", 4.0f, false},
        {GKEY_LEFT, "2x", 2.0f, true},    {GKEY_LEFT, "1x", 1.0f, true},     {GKEY_LEFT, "1/2x", 0.5f, true},
        {GKEY_LEFT, "1/4x", 0.25f, true}, {GKEY_LEFT, "1/8x", 0.125f, true}, {GKEY_LEFT, "1/8x", 0.125f, false},
        {14, "1/4x", 0.25f, false},       {211, "1/8x", 0.125f, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.label);
        // The clock moves on before each key so that every slow-down gets a time of its own. The
        // first one is the fourth step, at tick 1240, or about 20.67 seconds.
        SimTick += 60;
        // No real time is negative, so a value still at -1 proves that the key wrote none.
        gReplaySlowDownTime = -1.0f;
        EXPECT_EQ(replay->OnKeyDown(s.key, 1), 1) << "held keys repeat";
        EXPECT_EQ(TextOf(speed), s.label);
        EXPECT_FLOAT_EQ(TimeScale.load(), s.factor);
        if (s.stamped) EXPECT_FLOAT_EQ(gReplaySlowDownTime, float(SimTick) / 60.0f);
        else EXPECT_FLOAT_EQ(gReplaySlowDownTime, -1.0f);
    }
    // Enter pauses and plays again; Escape ejects.
    GUI* pausePlay = replay->FindChild("<PAUSE_PLAY>");
    replay->OnKeyDown(GKEY_RETURN, 0);
    EXPECT_TRUE(SimulationPaused);
    // The button names what the next press will do, so it reads "play" while the replay is paused.
    EXPECT_EQ(TextOf(pausePlay), Key("kTxtReplayPlay"));
    replay->OnKeyDown(GKEY_SPACE, 0);
    EXPECT_FALSE(SimulationPaused);
    EXPECT_EQ(TextOf(pausePlay), Key("kTxtReplayPause"));
    replay->OnKeyDown(GKEY_ESCAPE, 0);
    EXPECT_EQ(replay->mExitCode, kFlowEndGameMenu);
}

// ---------------------------------------------------------------- cop versus perp

TEST_F(RaceDialogs, CopVsPerpResultsLetThePlayerGoOnWhetherOrNotTheProfileIsSaved) {
    static int saves = 0;
    for (bool saved : {true, false}) {
        SCOPED_TRACE(saved ? "saved" : "not saved");
        saves = 0;
        // Both functions count the call and differ only in their answer, as the count is always
        // above zero. The plus signs turn the two lambdas into function pointers, which gives the
        // conditional a common type.
        QRZCopVsPerpResults::sSaveProfile = saved ? +[] { return ++saves > 0; } : +[] { return ++saves < 0; };
        auto* results = Make<QRZCopVsPerpResults>("<COPVSPERPRESULTS>");
        ASSERT_NE(results, nullptr);
        results->RunModal([](GUI* r) {
            r->OnKeyDown(GKEY_RETURN, 1);  // auto-repeat does nothing
            if (r->mExitCode == 0) r->OnKeyDown(GKEY_RETURN, 0);
            // If Enter did not close the dialog, 99 does, and the check of the exit code fails
            // instead of the test hanging.
            if (r->mExitCode == 0) r->Exit(99);
        });
        EXPECT_EQ(results->mExitCode, kFlowEndGameMenu);
        EXPECT_EQ(saves, 1) << "saved once, on the way out";
        GUI_DestroyWidget(results);
        // Made without a parent and destroyed here, so its entry in roots must go too.
        roots.pop_back();
    }
}

// ---------------------------------------------------------------- by hand

// The pause menu, the results and the end-of-race menu of the shipped
// layouts: each button clicked, the boxes it asks answered Yes by a click.
TEST_F(RaceDialogs, EachButtonOfThePauseResultsAndEndMenusDoesItsWorkWhenClicked) {
    UnattendedMode attended(0);
    GUI* screen = Screen();
    RaceTicks = 1801;  // long enough for a replay
    // Without scoring there is no points page in between, so a single click on the results leads
    // to the end-of-race menu.
    race->mScoring = false;
    Hands* hands = Hands::Install();
    struct Case {
        const char* instance;
        const char* button;
        bool asks;
        int code;
    } const cases[] = {
        {"<PAUSE>", "<RESUME>", false, kFlowAccept},
        {"<PAUSE>", "<RESTART>", true, kFlowRestartRace},
        {"<PAUSE>", "<REPLAY>", true, kFlowReplay},
        {"<PAUSE>", "<QUIT>", true, kFlowLeaveRace},
        {"<RACERESULTS>", "CONTINUE", false, kFlowEndGameMenu},
        {"<ENDGAMEMENU>", "B1", false, kFlowRestartRace},
        {"<ENDGAMEMENU>", "B2", false, kFlowReplay},
        {"<ENDGAMEMENU>", "B3", false, kFlowLeaveRace},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.instance) + " " + c.button);
        GUI* dialog = nullptr;
        if (std::strcmp(c.instance, "<PAUSE>") == 0) dialog = Make<QRZPause>(c.instance, screen);
        else if (std::strcmp(c.instance, "<RACERESULTS>") == 0) dialog = Make<QRZRaceResults>(c.instance, screen);
        else dialog = Make<QRZEndGame>(c.instance, screen);
        ASSERT_NE(dialog, nullptr);
        // The results take a press only after half a second.
        hands->Wait(c.code == kFlowEndGameMenu ? 80 : 3).Click(c.button).Wait(3);
        // The clicks are queued before the dialog runs, because RunModal returns only when it is
        // closed. A button that asks needs a second click, on the box's "<B0>".
        if (c.asks) hands->Click("<B0>").Wait(3);
        EXPECT_EQ(dialog->RunModal(), c.code);
        EXPECT_FALSE(hands->ranOut);
        // The message is built only when the check fails, so front() is not called on an empty
        // list.
        EXPECT_TRUE(hands->missed.empty()) << hands->missed.front();
        // One pair of hands serves all the cases, so a failure is wiped here to keep it from being
        // reported for the next button.
        hands->missed.clear();
        hands->ranOut = false;
        GUI_DestroyWidget(dialog);
    }
}

}  // namespace

namespace {

// Counts the speech stream's stops.
class StopWatch : public SoundEngine {
public:
    // Only the stop is overridden. The stream's number is kept, so a test can check which stream
    // was stopped and how often.
    int32_t StreamStop(int32_t stream) override {
        stopped.push_back(stream);
        return 0;
    }
    std::vector<int32_t> stopped;
};

TEST_F(RaceDialogs, EjectingTheReplayStopsTheCommentary) {
    GUI* screen = Screen();
    Speech* speech = new ("Speech", CLASS_AUDIO) Speech();
    ASSERT_TRUE(speech);
    gSystemManager->SetSlot(SLOT_SPEECH, speech);
    StopWatch watch;
    // The engine lives on this function's stack, so it has to be taken out again before the test
    // ends.
    SetSoundEngine(&watch);
    // A commentary stream that is playing.
    static char streamMemory[16];
    speech->mEnabled = 1;
    speech->mStreamMemory = streamMemory;
    // The number is arbitrary but must come back unchanged in the list of stopped streams.
    speech->mStream = 5;
    rules->mReplayPlayback = 1;
    Hands* hands = Hands::Install();
    auto* replay = Make<QRZReplayControls>("<REPLAYCONTROLS>", screen);
    ASSERT_NE(replay, nullptr);
    hands->Wait(3).Click("<EJECT>").Wait(3);
    EXPECT_EQ(replay->RunModal(), kFlowEndGameMenu);
    EXPECT_FALSE(hands->ranOut);
    // Comparing the whole list checks the number and also that the stream was stopped just once.
    EXPECT_EQ(watch.stopped, std::vector<int32_t>{5});
    GUI_DestroyWidget(replay);
    SetSoundEngine(nullptr);
    rules->mReplayPlayback = 0;
    // The buffer belongs to the test, so the speech object lets go of it before the fixture takes
    // things down.
    speech->mStreamMemory = nullptr;
    speech->mEnabled = 0;
}

}  // namespace
