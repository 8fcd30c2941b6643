// The tournament status screen from the demo's layout: which view a new
// screen shows, the table's orders and cells, and where Next and Back go.
#include <gtest/gtest.h>

#include <vector>

#include "Source/Core/Game/RaceManager.h"
#include "Source/FrontEnd/FrontEnd.h"
#include "Source/FrontEnd/Hud/MTicker.h"
#include "gui/GInputDevice.h"
#include "tests/Source/FrontEnd/PlayerHands.h"
#include "tests/Source/FrontEnd/Screens/TrackScreensEnv.h"

namespace {

using tracktest::TrackScreensEnv;
using View = TourneyStatus::View;

// Checks the tournament screen against event records built by hand. The static
// TourneyStatus::sViewState carries the view from one screen to the next: creating a screen turns
// the state left behind into the view to show, and Next or Back stores the state for the following
// one. Tests therefore set up the races with Event() first, then call Open() and read the static
// again. Racer 0 is the player, 1 to 3 are the AI.
class Tourney : public TrackScreensEnv {
protected:
    void SetUp() override {
        TrackScreensEnv::SetUp();
        texts->Give("kTxtRaceCounter", 9001, "Race %d of %d");
    }
    // Three races; player 1 and three AI racers, and a police car the table
    // does not list. Race setups: track 3 (5 laps), 0, 1.
    EventProgress* Event(int run, bool inProgress = true) {
        EventProgress* ep = Tournament(3);
        ep->SetAIRacers(3);
        ep->SetAICops(1);
        ep->mGrid[0].mPacked = 1;        // the human
        ep->mGrid[4].mPacked = 1u << 2;  // the police car
        // The ticker test relies on the first and third numbers: {0, 1, 2, ...} is track 0 with 2
        // laps and reads as #500 and 2.
        const int32_t setups[3][7] = {{3, 0, 5, 1, 0, 0, 0}, {0, 1, 2, 1, 0, 0, 0}, {1, 0, 1, 1, 0, 0, 0}};
        for (int r = 0; r < 3; ++r) ep->SetRaceSetup(r, setups[r]);
        ep->SetRacesRun(run);
        ep->SetInProgress(inProgress);
        return ep;
    }
    // The argument is the state left behind, not the view to expect: creation may replace it, as
    // kLeftForward becomes kStartingGrid with no race run and kPreviousResult after one.
    TourneyStatus* Open(int view) {
        TourneyStatus::sViewState = view;
        return OpenScreen<TourneyStatus>("TourneyStatus", "TourneyStatus");
    }
    GListBox* List() { return static_cast<GListBox*>(screen->FindChild("<LIST>")); }
    void Press(const char* button, GParam flags = 0) {
        GUI* b = screen->FindChild(button);
        ASSERT_NE(b, nullptr);
        screen->OnChildEvent(b, BEVENT_PRESSED, 0, flags);
    }
    std::vector<int> Listed(int view, const EventProgress& ep) {
        int out[kEventRacers];
        const int n = TourneyStatus::ListRacers(view, ep, out);
        return std::vector<int>(out, out + n);
    }
};

TEST_F(Tourney, ANewScreenShowsTheViewAfterTheOneLeftBehind) {
    struct Case {
        int state, run;
        bool complete;
        int view;
    } const cases[] = {
        {View::kLeftForward, 0, false, View::kStartingGrid},  // the first visit
        {View::kLeftBack, 0, false, View::kStartingGrid},
        {View::kLeftForward, 1, false, View::kPreviousResult},  // back from a race
        {View::kStartingGrid, 2, false, View::kPreviousResult},
        {View::kStandings, 1, false, View::kStandings},         // pushed from the result
        {View::kPreviousResult, 0, false, View::kStartingGrid},
        {View::kLeftForward, 3, true, View::kPreviousResult},   // after the last race
        {View::kStartingGrid, 3, true, View::kPreviousResult},
        {View::kStandings, 3, true, View::kFinalResults},
        {View::kFinalResults, 3, true, View::kFinalResults},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state * 100 + c.run * 10 + c.complete);
        const EventProgress* ep = Event(c.run);
        EXPECT_EQ(ep->IsComplete(), c.complete);
        // The rule is checked twice, as a plain function and then through a real screen, which
        // must leave the same result in the static.
        EXPECT_EQ(TourneyStatus::NextViewOnCreate(c.state, ep), c.view);
        Open(c.state);
        EXPECT_EQ(TourneyStatus::sViewState, c.view);
    }
}

TEST_F(Tourney, TheTableOrdersByGridByPlaceAndByPointsWithTheirTieBreaks) {
    EventProgress* ep = Event(2);
    const int grid[4] = {2, 5, 1, 3};
    for (int r = 0; r < 4; ++r) rules->GetRaceEntry(r)->mStartPosition = grid[r];
    EXPECT_EQ(Listed(View::kStartingGrid, *ep), (std::vector<int>{1, 3, 0, 2})) << "highest grid value first";

    // Places count from 0 and are stored for race 1, the last of the two run; 0, 1, 2 and then 9
    // give the order 1, 3, 0, 2.
    const int last[4] = {2, 0, 9, 1};  // racer 2 scored no place
    for (int r = 0; r < 4; ++r) ep->SetRacePlace(r, 1, last[r]);
    EXPECT_EQ(Listed(View::kPreviousResult, *ep), (std::vector<int>{1, 3, 0, 2}));

    // Nine points each: more firsts, then seconds, then thirds go first.
    const int places[4][2] = {{3, 4}, {2, 5}, {1, 6}, {0, 7}};
    // A place is worth 8 minus its number here: racer 0 gets 5 + 4, racer 1 gets 6 + 3, racer 2
    // gets 7 + 2 and racer 3 gets 8 + 1. Racer 3 holds the one first place, racer 2 the one second
    // and racer 1 the one third.
    for (int r = 0; r < 4; ++r)
        for (int race = 0; race < 2; ++race) ep->SetRacePlace(r, race, places[r][race]);
    for (int r = 0; r < 4; ++r) EXPECT_EQ(ep->GetTotalPoints(r), 9);
    EXPECT_EQ(Listed(View::kStandings, *ep), (std::vector<int>{3, 2, 1, 0}));
    EXPECT_EQ(Listed(View::kFinalResults, *ep), (std::vector<int>{3, 2, 1, 0}));

    // Finishing the current race counts before the places.
    auto* races = new ("RaceManager", CLASS_LEVEL) RaceManager();
    gSystemManager->SetSlot(SLOT_RACEMANAGER, races);
    races->mRace = new ("Race", CLASS_LEVEL) Race(1, 2);
    // -1 marks a racer who has not finished. Racers 2 and 0 have, so they go ahead of 3 and 1, and
    // the places still settle the order within both pairs.
    for (int r = 0; r < 4; ++r) races->mRace->GetRacerEntry(r)->mFinishClock = (r == 0 || r == 2) ? 100 : -1;
    EXPECT_EQ(Listed(View::kStandings, *ep), (std::vector<int>{2, 0, 3, 1}));

    // More points first whatever else.
    ep->SetRacePlace(1, 0, 0);
    // Racer 1's first race went from place 2 to 0, so the total rises from 9 to 11 and beats the
    // finished racers 2 and 0.
    EXPECT_EQ(Listed(View::kStandings, *ep), (std::vector<int>{1, 2, 0, 3}));
}

TEST_F(Tourney, EachViewFillsTitleCounterTrackAndTicker) {
    struct Case {
        int view, run;
        const char* title;  // "" hidden
        const char* counter;
        bool track;
        const char* ticker;
    } const cases[] = {
        {View::kStartingGrid, 0, "kTxtStartingGrid", "Race 1 of 3", false,
         "kTxtNextTrack#503   kTxtLapsColon 5   "},
        {View::kPreviousResult, 1, "kTxtPrevResult", "Race 1 of 3", true, "kTxtRaceResults"},
        {View::kStandings, 1, "kTxtTourneyStandings", "Race 2 of 3", false, "kTxtNextTrack#500   kTxtLapsColon 2   "},
        {View::kFinalResults, 3, "", "", false, "kTxtFinalResults"},
    };
    // The counter follows the view: with one race run the previous result is about race 1, while
    // the standings already name race 2 with its track and laps.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view);
        Event(c.run, c.run < 3);
        Open(c.view);
        ASSERT_EQ(TourneyStatus::sViewState, c.view);
        // An empty string in the case means the widget must be hidden, so the text is compared
        // just when there is one.
        EXPECT_EQ(Shown("tx01b"), *c.title != 0);
        if (*c.title) EXPECT_EQ(Text("tx01b"), c.title);
        EXPECT_EQ(Shown("<RACE>"), *c.counter != 0);
        if (*c.counter) EXPECT_EQ(Text("<RACE>"), c.counter);
        EXPECT_EQ(Shown("<TRACK>"), c.track);
        if (c.track) EXPECT_EQ(Text("<TRACK>"), "#503") << "the race just run";
        auto* ticker = static_cast<MTicker*>(screen->FindChild("<READER>"));
        ASSERT_NE(ticker, nullptr);
        EXPECT_STREQ(ticker->GetText().GetNarrow(), c.ticker);
        // Both lists are added up, so the check does not depend on how the six entries are split
        // between them.
        EXPECT_EQ(ticker->Waiting().size() + ticker->Shown().size(), 6u);
    }
}

TEST_F(Tourney, ThePreviousResultShowsTimesBustedDnfAndPoints) {
    EventProgress* ep = Event(1);
    const int place[4] = {1, 0, 9, 2};
    // Times are in sixtieths of a second: 3600 reads 01:00.00, and 1100 reads 00:18.33. Racer 3's
    // negative B word reads as kTxtDNF.
    const int timeA[4] = {3600, 3000, 0, 4500};
    const int timeB[4] = {1200, 1100, 0, -5};
    for (int r = 0; r < 4; ++r) {
        ep->SetRacePlace(r, 0, place[r]);
        ep->SetRaceWordA(r, timeA[r]);
        ep->SetRaceWordB(r, timeB[r]);
    }
    profile->mName[0] = 'P', profile->mName[1] = 0;
    Open(View::kLeftForward);
    ASSERT_EQ(TourneyStatus::sViewState, View::kPreviousResult);
    GListBox* list = List();
    ASSERT_NE(list, nullptr);
    // Rows follow the places, so racer 1 (place 0) comes first, then the player, racer 3 and racer
    // 2. Racer 2, with place 9 and both words 0, reads kTxtBusted and kTxtDNF and gets no points.
    const std::vector<std::vector<std::string>> rows = {
        {"1", "", "00:50.00", "00:18.33", "8", "8"},
        {"2", "P", "01:00.00", "00:20.00", "7", "7"},
        {"3", "", "01:15.00", "kTxtDNF", "6", "6"},
        {"4", "", "kTxtBusted", "kTxtDNF", "0", "0"},
    };
    for (int k = 0; k < 4; ++k)
        for (int col = 0; col < 6; ++col) EXPECT_EQ(Cell(list, k, col), rows[k][col]) << k << "," << col;
    EXPECT_EQ(Text("Next"), "kTxtNext");
}

// The stored state decides what the next screen shows. After one race, Next on the previous result
// stores kStandings and pushes TourneyStatus again, which then opens as the standings; Next there
// stores kLeftForward and goes on to CarSelect.
TEST_F(Tourney, NextAndBackWalkTheViews) {
    struct Case {
        int view, run;
        const char* button;
        int after;
        int exitCode;
        int screens;      // on the stack afterwards (Main, TrackSelect, this one before)
        const char* top;
    } const cases[] = {
        {View::kLeftForward, 0, "Next", View::kLeftForward, kFlowNextScreen, 4, "CarSelect"},
        {View::kLeftForward, 1, "Next", View::kStandings, kFlowNextScreen, 4, "TourneyStatus"},
        {View::kStandings, 1, "Next", View::kLeftForward, kFlowNextScreen, 4, "CarSelect"},
        {View::kLeftForward, 3, "Next", View::kFinalResults, kFlowNextScreen, 4, "TourneyStatus"},
        {View::kStandings, 3, "Next", View::kStartingGrid, kFlowPreviousScreen, 1, "Main"},
        {View::kLeftForward, 0, "Back", View::kLeftBack, kFlowPreviousScreen, 2, "TrackSelect"},
        {View::kLeftForward, 1, "Back", View::kLeftBack, kFlowPreviousScreen, 2, "TrackSelect"},
        {View::kStandings, 1, "Back", View::kStartingGrid, kFlowPreviousScreen, 2, "TrackSelect"},
        {View::kStandings, 3, "Back", View::kStartingGrid, kFlowPreviousScreen, 2, "TrackSelect"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.button) + " " + std::to_string(c.view * 10 + c.run));
        Close();
        fe->ClearScreenStack();
        // Two screens lie under the tested one, so the count tells the moves apart: 4 after a
        // push, 2 after going back one, 1 when the finished tournament returns to Main.
        fe->PushScreen(GUIStr("Main"), GUIStr("MainMenu"));
        fe->PushScreen(GUIStr("TrackSelect"), GUIStr("TrackSelectScreen"));
        Event(c.run, c.run < 3);
        ASSERT_NE(Open(c.view), nullptr);
        Press(c.button);
        EXPECT_EQ(TourneyStatus::sViewState, c.after);
        EXPECT_EQ(screen->mExitCode, c.exitCode);
        EXPECT_EQ(int(fe->GetScreenCount()), c.screens);
        ASSERT_NE(fe->GetTopScreen(), nullptr);
        EXPECT_TRUE(fe->GetTopScreen()->mInstance.EqualsText(c.top));
    }
}

TEST_F(Tourney, AHeldKeyNeverPressesNextTwice) {
    Event(1);
    ASSERT_NE(Open(View::kLeftForward), nullptr);
    EXPECT_EQ(screen->OnKeyDown(GKEY_ESCAPE, 1), 0) << "a repeat is ignored";
    EXPECT_EQ(screen->mExitCode, 0);
    // The flags carry the repeat count, so a 1 must leave both the exit code and the view as they
    // were when the screen opened.
    Press("Next", 1);
    EXPECT_EQ(screen->mExitCode, 0) << "nor a repeated press";
    EXPECT_EQ(TourneyStatus::sViewState, View::kPreviousResult);
    EXPECT_EQ(screen->OnKeyDown(GKEY_ESCAPE, 0), 1);
    EXPECT_EQ(screen->mExitCode, kFlowPreviousScreen) << "Escape is Back";
}

// The layout's buttons clicked as a player clicks them reach the screen.
TEST_F(Tourney, NextAndBackWorkWhenClicked) {
    // With one race run the screen opens on the previous result, which is why Next leaves
    // kStandings behind.
    const struct {
        const char* button;
        int exitCode, view;
    } cases[] = {{"Next", kFlowNextScreen, View::kStandings}, {"Back", kFlowPreviousScreen, View::kLeftBack}};
    Hands* hands = Hands::Install();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        Close();
        fe->ClearScreenStack();
        fe->PushScreen(GUIStr("Main"), GUIStr("MainMenu"));
        Event(1);
        ASSERT_NE(Open(View::kLeftForward), nullptr);
        hands->Wait(2).Click(c.button).Wait(2);
        EXPECT_EQ(hands->PlayOn(screen), c.exitCode);
        EXPECT_EQ(TourneyStatus::sViewState, c.view);
        EXPECT_TRUE(hands->missed.empty());
    }
}

}  // namespace
