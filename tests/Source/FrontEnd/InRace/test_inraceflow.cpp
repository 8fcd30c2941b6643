// The race's screens one after another: the codes that lead from one to the
// next, the pending codes the race posts, and what the pause menu answers.
#include <gtest/gtest.h>

#include "Source/Core/GameClock.h"
#include "tests/Source/FrontEnd/FlowTestEnv.h"

namespace {

using flowtest::Ran;
using flowtest::Script;
using flowtest::Step;

// The race posts a flow code for the race screen's idle handler.
auto pending(int code) {
    // The code is captured by value because the step runs later, inside RunRace, when this
    // function's parameter is long gone.
    return [code](FrontEnd* f, GUI*) { f->InRaceState = code; };
}
// A key reaches the screen (the repeat count in the flags' low byte).
auto key(uint32_t scan, uint32_t flags = 0) {
    // The key is posted to the screen's id instead of being handled on the spot, so it goes
    // through the message queue as real input does.
    return [scan, flags](FrontEnd*, GUI* w) { GUI_PostMessage(w->mId, GEVENT_KEYDOWN, scan, flags); };
}

const char* const kGrid = "<STARTGRID>";
const char* const kRace = "SimGUI";
const char* const kResults = "<RACERESULTS>";
const char* const kCopResults = "<COPVSPERPRESULTS>";
const char* const kEndGame = "<ENDGAMEMENU>";
const char* const kReplay = "<REPLAYCONTROLS>";
const char* const kPause = "<PAUSE>";

class InRaceFlow : public flowtest::Env {
protected:
    // A fatal assertion in the base SetUp leaves only that function, so the check for it has to
    // come before fe and driver are used.
    void SetUp() override {
        flowtest::Env::SetUp();
        if (HasFatalFailure()) return;
        fe->mRaceDriver = driver;  // the race side is the environment's driver
        fe->mMenuDriver = nullptr;
        // Each entry pairs a screen's instance name with its class. Tests that need a screen to
        // fail write a shorter list over this one.
        WriteInterfaces({"<STARTGRID>.QRZStartingGrid", "SimGUI.SimGUIInterface", "<RACERESULTS>.QRZRaceResults",
                         "<COPVSPERPRESULTS>.QRZCopVsPerpResults", "<ENDGAMEMENU>.QRZEndGame",
                         "<REPLAYCONTROLS>.QRZReplayControls", "<LETTERBOX>.QRZLetterBox",
                         "<COUNTDOWN>.QRZCountDown", "<PAUSE>.QRZPause", "<HUD>.GWidget"});
        // The pause flag is a global, so it is cleared before and after each test to keep a pause
        // from leaking into the next one.
        SimulationPaused = false;
    }
    void TearDown() override {
        SimulationPaused = false;
        flowtest::Env::TearDown();
    }
};

// One run of the race: the script holds a step for each screen expected to open, in order, as
// screen name, exit code and an optional action. The result is what RunRace returns, and ran lists
// the screens that opened.
struct RaceCase {
    const char* name;
    std::vector<Step> script;
    int result;
    std::vector<std::string> ran;
};

// The cases share one fixture, so the script, the record of screens and the pending code are set
// anew before each run.
void runCases(FrontEnd* fe, const std::vector<RaceCase>& cases) {
    for (const RaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        Script().assign(c.script.begin(), c.script.end());
        Ran().clear();
        fe->InRaceState = 0;
        EXPECT_EQ(fe->RunRace(), c.result);
        EXPECT_EQ(Ran(), c.ran);
        // A step left over means the flow ended before it opened every screen of the script.
        EXPECT_TRUE(Script().empty());
        EXPECT_EQ(fe->mCurrentInterface, nullptr);
    }
}

TEST_F(InRaceFlow, PendingCodesFromTheRaceLeadToTheirScreens) {
    // In the first case the grid answers 20 and the race opens, where the action posts 21. That
    // opens the results, their 22 opens the end-of-race menu, and its 19 ends the race and is what
    // RunRace returns.
    runCases(fe, {
        {"21: results, then the end-of-race menu",
         {{kGrid, 20, nullptr}, {kRace, 0, pending(21)}, {kResults, 22, nullptr}, {kEndGame, 19, nullptr}},
         19,
         {kGrid, kRace, kResults, kEndGame}},
        {"28: the cop-versus-perp results",
         {{kGrid, 20, nullptr}, {kRace, 0, pending(28)}, {kCopResults, 22, nullptr}, {kEndGame, 16, nullptr}},
         16,
         {kGrid, kRace, kCopResults, kEndGame}},
        {"23: the starting grid again",
         {{kGrid, 20, nullptr}, {kRace, 0, pending(23)}, {kGrid, 6, nullptr}},
         6,
         {kGrid, kRace, kGrid}},
        {"17 restarts at the grid, 18 plays the replay, which always leads back to the menu",
         {{kGrid, 20, nullptr}, {kRace, 0, pending(21)}, {kResults, 22, nullptr}, {kEndGame, 17, nullptr},
          {kGrid, 20, nullptr}, {kRace, 0, pending(21)}, {kResults, 22, nullptr}, {kEndGame, 18, nullptr},
          {kReplay, 6, nullptr}, {kEndGame, 24, nullptr}},
         24,
         {kGrid, kRace, kResults, kEndGame, kGrid, kRace, kResults, kEndGame, kReplay, kEndGame}},
        {"replay playback ends with 23", {{kGrid, 18, nullptr}, {kReplay, 0, pending(23)}, {kEndGame, 19, nullptr}},
         19, {kGrid, kReplay, kEndGame}},
    });
}

TEST_F(InRaceFlow, WhatThePauseMenuAnswersDecidesTheRace) {
    // Scan code 1 is Escape, sent here with a repeat count of 0. Answers 2 and 3 both open the
    // race screen a second time, which is why kRace stands twice in those lists.
    runCases(fe, {
        {"2 resumes", {{kGrid, 20, nullptr}, {kRace, 0, key(1)}, {kPause, 2, nullptr}, {kRace, 6, nullptr}}, 6,
         {kGrid, kRace, kPause, kRace}},
        {"3 resumes", {{kGrid, 20, nullptr}, {kRace, 0, key(1)}, {kPause, 3, nullptr}, {kRace, 19, nullptr}}, 19,
         {kGrid, kRace, kPause, kRace}},
        {"17 restarts at the grid", {{kGrid, 20, nullptr}, {kRace, 0, key(1)}, {kPause, 17, nullptr}, {kGrid, 6, nullptr}},
         6, {kGrid, kRace, kPause, kGrid}},
        {"18 goes to the replay",
         {{kGrid, 20, nullptr}, {kRace, 0, key(1)}, {kPause, 18, nullptr}, {kReplay, 2, nullptr}, {kEndGame, 6, nullptr}},
         6, {kGrid, kRace, kPause, kReplay, kEndGame}},
        {"19 leaves the race", {{kGrid, 20, nullptr}, {kRace, 0, key(1)}, {kPause, 19, nullptr}}, 19,
         {kGrid, kRace, kPause}},
        {"a held Escape does not pause; event 110 leaves the race",
         {{kGrid, 20, nullptr},
          {kRace, 0,
           [](FrontEnd*, GUI* w) {
               // The repeat count of 1 marks a held key. Had it opened the pause menu, kPause
               // would show up in the list of screens.
               GUI_PostMessage(w->mId, GEVENT_KEYDOWN, 1, 1);
               GUI_PostMessage(w->mId, FEEVENT_LEAVERACE, 0, 0);
           }}},
         19, {kGrid, kRace}},
    });
}

TEST_F(InRaceFlow, AfterThePauseTheRaceRunsAgain) {
    // The flag is read inside the second race step, since that is the moment the race must be
    // running again. After RunRace returns it would prove nothing.
    Script().assign({{kGrid, 20, nullptr}, {kRace, 0, key(1)}, {kPause, 2, nullptr},
                     {kRace, 6, [](FrontEnd*, GUI*) { EXPECT_FALSE(SimulationPaused); }}});
    EXPECT_EQ(fe->RunRace(), 6);
}

TEST_F(InRaceFlow, AStartingGridThatCannotBeMadeEndsTheRaceInsteadOfRetrying) {
    // Only the race screen is left in the list, so the very first screen fails. No script is
    // needed, because nothing gets as far as opening.
    WriteInterfaces({"SimGUI.SimGUIInterface"});
    Ran().clear();
    EXPECT_EQ(fe->RunRace(), kFlowQuit);
    EXPECT_TRUE(Ran().empty());
}

TEST_F(InRaceFlow, AnInRaceScreenThatCannotBeMadeGoesBackToTheGrid) {
    WriteInterfaces({"<STARTGRID>.QRZStartingGrid"});
    // The first grid's 20 asks for the race screen, which has no entry. The second grid step then
    // shows the fallback, and its 19 ends the loop.
    Script().assign({{kGrid, 20, nullptr}, {kGrid, 19, nullptr}});
    EXPECT_EQ(fe->RunRace(), 19);
    EXPECT_EQ(Ran(), (std::vector<std::string>{kGrid, kGrid}));
}

TEST_F(InRaceFlow, TheHudIsShownOnceAndItsOverlaysSitBehind) {
    Script().assign({{kGrid, 20, nullptr},
                     {kRace, 6, [](FrontEnd* f, GUI* race) {
                          EXPECT_NE(race->FindChild("<HUD>"), nullptr);
                          EXPECT_NE(race->FindChild("<COUNTDOWN>"), nullptr);
                          // The race screen already has its HUD by now, so this second request
                          // must not add another.
                          f->ShowHud(true, race);
                          uint32_t huds = 0;
                          // The children are counted one by one because FindChild hands back a
                          // single widget and could not reveal a duplicate.
                          for (uint32_t i = 0; i < race->GetChildCount(); ++i)
                              if (flowtest::NameOf(static_cast<GUI*>(race->mChildren.GetAt(i))) == "<HUD>") ++huds;
                          EXPECT_EQ(huds, 1u);
                          GUI* box = race->FindChild("<LETTERBOX>");
                          // A failure here leaves only the lambda, which is enough to keep the
                          // null box from being used below.
                          ASSERT_NE(box, nullptr);
                          EXPECT_FALSE(box->IsVisible()) << "the race screen hides the letterbox";
                      }}});
    EXPECT_EQ(fe->RunRace(), 6);
}

}  // namespace
