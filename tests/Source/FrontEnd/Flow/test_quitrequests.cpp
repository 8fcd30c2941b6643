// One request to quit, from the window's close box or a termination signal,
// ends the whole game through its normal shutdown wherever it comes: at each
// step of the start-up, in each screen and modal loop of the menus and the
// race, in a message box, in the pause menu and while the race loads. Nothing
// more is shown after it, and the game ends within a few passes (in the
// start-up: with the step under way). The whole game on the demo's data, the
// null graphics device (no picture is looked at).
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "Source/Core/StartupSteps.h"
#include "Source/FrontEnd/Dialogs/MMsgBox.h"
#include "Source/FrontEnd/Input/WindowPump.h"
#include "Source/FrontEnd/Screens/LoadingScreen.h"
#include "gui/GToolkit.h"
#include "platform/interrupt.h"
#include "tests/support/WholeGameFlow.h"

namespace {

using testsupport::ScriptStep;

constexpr uint32_t kEscape = 1, kReturn = 28, kUp = 200, kDown = 208;

// kCloseBoxLate: the close box pressed after the screens' own look at the
// window in a pass, so that another loop (the frame's drawing) takes the
// window's messages first.
enum class Ask { kCloseBox, kCloseBoxLate, kSignal };

// SIGTERM as the game takes it (its handler installed at start-up), and the
// process's own handlers back afterwards.
class QuitSignal {
public:
    QuitSignal() {
        sigaction(SIGTERM, nullptr, &mTerm);
        sigaction(SIGINT, nullptr, &mInt);
        INTERRUPT_clear();
        INTERRUPT_install();
    }
    ~QuitSignal() {
        sigaction(SIGTERM, &mTerm, nullptr);
        sigaction(SIGINT, &mInt, nullptr);
        INTERRUPT_clear();
    }

private:
    struct sigaction mTerm {}, mInt{};
};

struct Request {
    Ask ask = Ask::kCloseBox;
    int idlePasses = -1;  // of the screens, when the request came; -1 none
};
Request& TheRequest() {
    static Request request;
    return request;
}

// A toolkit task added after the game's own runs after it in each pass.
void CloseLate(int32_t) {
    GUI_RemoveTask(&CloseLate);
    testsupport::PushCloseRequest();
}

void AskToQuit() {
    if (TheRequest().idlePasses >= 0) return;
    if (testsupport::CurrentPlayer()) TheRequest().idlePasses = testsupport::CurrentPlayer()->idlePasses;
    switch (TheRequest().ask) {
        case Ask::kCloseBox: testsupport::PushCloseRequest(); break;
        case Ask::kCloseBoxLate: GUI_AddTask(&CloseLate); break;
        case Ask::kSignal: raise(SIGTERM); break;
    }
}

ScriptStep Taps(const char* screen, int afterIdles, std::vector<uint32_t> keys) {
    return {screen, afterIdles, nullptr, ScriptStep::kCall, 0, [keys](GUI*) {
                for (uint32_t key : keys) testsupport::TapKey(key);
            }};
}
ScriptStep Click(const char* screen, int afterIdles, const char* child = nullptr) {
    return {screen, afterIdles, nullptr, ScriptStep::kCall, 0, [child](GUI* s) {
                GUI* w = child ? s->FindChild(child) : nullptr;
                if (w)
                    testsupport::ClickWidget(w);
                else if (!child)
                    testsupport::ClickAt(20, 20);
            }};
}
ScriptStep QuitOn(const char* screen, int afterIdles) {
    return {screen, afterIdles, nullptr, ScriptStep::kCall, 0, [](GUI*) { AskToQuit(); }};
}

// The race's loading screen is redrawn as the load goes on: the request
// comes at its first redraw.
GResult QuitWhileLoading(GUI*, int event, GParam, GParam) {
    if (event == kLoadingUpdateEvent) {
        GUI_SetGlobalHook(kLoadingUpdateEvent, nullptr);
        AskToQuit();
    }
    return 0;
}
ScriptStep QuitWhenTheRaceLoads(const char* screen) {
    return {screen, 1, nullptr, ScriptStep::kCall, 0,
            [](GUI*) { GUI_SetGlobalHook(kLoadingUpdateEvent, &QuitWhileLoading); }};
}

// The way from the title to each place, ending with the request there.
std::vector<ScriptStep> ToTheMenu() { return {Click("TitleScreen", 2)}; }
std::vector<ScriptStep> ToTheGrid() {
    return {Click("TitleScreen", 2), Taps("Main", 1, {kReturn}), Taps("CarSelect", 5, {kReturn})};
}
std::vector<ScriptStep> ToTheRace() {
    std::vector<ScriptStep> s = ToTheGrid();
    s.push_back(Taps("<STARTGRID>", 5, {kReturn}));
    return s;
}
std::vector<ScriptStep> ToThePause() {
    std::vector<ScriptStep> s = ToTheRace();
    s.push_back(Taps("SimGUI", 5, {kEscape}));
    return s;
}
std::vector<ScriptStep> ToTheResults() {
    std::vector<ScriptStep> s = ToTheRace();
    s.push_back({"SimGUI", 5, nullptr, ScriptStep::kFinishRace, 0});
    return s;
}
std::vector<ScriptStep> Then(std::vector<ScriptStep> s, std::vector<ScriptStep> more) {
    s.insert(s.end(), more.begin(), more.end());
    return s;
}

struct Case {
    const char* where;  // the last screen that runs
    Ask ask;
    std::vector<ScriptStep> script;
};

std::vector<Case> Cases() {
    return {
        {"LoadScreen", Ask::kSignal, {QuitOn("LoadScreen", 1)}},
        {"TitleScreen", Ask::kCloseBox, {QuitOn("TitleScreen", 2)}},
        {"Main", Ask::kCloseBox, Then(ToTheMenu(), {QuitOn("Main", 2)})},
        {"Main", Ask::kCloseBoxLate, Then(ToTheMenu(), {QuitOn("Main", 2)})},
        // After a dozen keys on the menu.
        {"Main", Ask::kCloseBoxLate,
         Then(ToTheMenu(), {Taps("Main", 2, std::vector<uint32_t>(12, kDown)), QuitOn("Main", 30)})},
        // The Exit box (the game asks before it is left from the title on).
        {"Message2b", Ask::kCloseBox,
         Then({{"TitleScreen", 1, nullptr, ScriptStep::kCall, 0, [](GUI*) { gOptions.flags[OPT_nofrustration] = 0; }}},
              Then(ToTheMenu(), {Taps("Main", 2, {kUp, kReturn}), QuitOn("Message2b", 2)}))},
        {"CarSelect", Ask::kSignal, Then(ToTheMenu(), {Taps("Main", 1, {kReturn}), QuitOn("CarSelect", 2)})},
        {"CarSelect", Ask::kCloseBox, Then(ToTheMenu(), {Taps("Main", 1, {kReturn}), QuitWhenTheRaceLoads("CarSelect"),
                                                         Taps("CarSelect", 5, {kReturn})})},
        {"CarSelect", Ask::kSignal, Then(ToTheMenu(), {Taps("Main", 1, {kReturn}), QuitWhenTheRaceLoads("CarSelect"),
                                                       Taps("CarSelect", 5, {kReturn})})},
        {"<STARTGRID>", Ask::kCloseBox, Then(ToTheGrid(), {QuitOn("<STARTGRID>", 2)})},
        {"<STARTGRID>", Ask::kSignal, Then(ToTheGrid(), {QuitOn("<STARTGRID>", 2)})},
        {"SimGUI", Ask::kCloseBox, Then(ToTheRace(), {QuitOn("SimGUI", 2)})},
        {"SimGUI", Ask::kSignal, Then(ToTheRace(), {QuitOn("SimGUI", 60)})},
        {"SimGUI", Ask::kCloseBoxLate, Then(ToTheRace(), {QuitOn("SimGUI", 60)})},
        {"<PAUSE>", Ask::kCloseBox, Then(ToThePause(), {QuitOn("<PAUSE>", 2)})},
        {"Message2b", Ask::kCloseBox, Then(ToThePause(), {Click("<PAUSE>", 2, "<QUIT>"), QuitOn("Message2b", 2)})},
        {"<RACERESULTS>", Ask::kCloseBox, Then(ToTheResults(), {QuitOn("<RACERESULTS>", 2)})},
        {"<ENDGAMEMENU>", Ask::kCloseBox,
         Then(ToTheResults(), {Taps("<RACERESULTS>", 90, {kReturn}), Taps("<RACERESULTS>", 100, {kReturn}),
                               QuitOn("<ENDGAMEMENU>", 2)})},
        {"FeatureList", Ask::kSignal,
         Then(ToTheResults(), {Taps("<RACERESULTS>", 90, {kReturn}), Taps("<RACERESULTS>", 100, {kReturn}),
                               Taps("<ENDGAMEMENU>", 5, {kReturn}), QuitOn("FeatureList", 2)})},
    };
}

// At most this many idle passes of the screens after the request: the one
// under way and the one that ends.
constexpr int kPassesAfterTheRequest = 3;

TEST(QuitRequests, OneRequestEndsTheGameWhereverItComes) {
    QuitSignal signals;
    // The boxes wait for the player, as they do on a display.
    const int unattended = MMsgBox::SetUnattended(0);
    for (const Case& c : Cases()) {
        SCOPED_TRACE(testing::Message() << c.where
                                        << (c.ask == Ask::kSignal ? " SIGTERM" : c.ask == Ask::kCloseBox ? " close box" : " late close box")
                                        << " after "
                                        << c.script.size() << " steps");
        INTERRUPT_clear();
        INTERRUPT_install();
        ClearFrontEndQuitRequest();
        TheRequest() = Request{c.ask, -1};
        testsupport::Player player;
        player.backend = D3D8Backend::Null;
        player.giveUpAfterIdles = 4000;
        player.script = c.script;
        std::string why;
        const int exitCode = testsupport::RunScriptedGame(&player, &why);
        ASSERT_NE(exitCode, -1) << why;
        EXPECT_EQ(exitCode, 0);
        EXPECT_EQ(player.next, player.script.size()) << "the request was made";
        if (TheRequest().idlePasses < 0) continue;
        EXPECT_LE(player.idlePasses - TheRequest().idlePasses, kPassesAfterTheRequest) << "passes after the request";
        // The race's loading screen shows among them only when the load takes a while.
        std::vector<std::string> seen;
        for (const std::string& s : player.seen)
            if (s != "QuickRaceLoad") seen.push_back(s);
        if (seen.empty()) continue;
        std::string all;
        for (const std::string& s : seen) all += s + " ";
        EXPECT_EQ(seen.back(), c.where) << "no screen after the request: " << all;
    }
    MMsgBox::SetUnattended(unattended);
}

// The request at the beginning of one step of the start-up.
struct StepRequest {
    Ask ask = Ask::kSignal;
    int step = 0;
    bool made = false;
    int firstWithWindow = 0;  // the first step that began with the window there
    int lastStep = 0;         // the last step begun
};
StepRequest& TheStepRequest() {
    static StepRequest request;
    return request;
}
void AskAtStep(int step, const char*) {
    StepRequest& r = TheStepRequest();
    r.lastStep = step;
    if (r.firstWithWindow == 0 && IsWindow(getmainwindow())) r.firstWithWindow = step;
    if (step != r.step || r.made) return;
    if (r.ask == Ask::kSignal) raise(SIGTERM);
    else testsupport::PushCloseRequest();
    r.made = true;
}

// Runs the game in the data folder with the request at one step (0: none);
// the game's exit code.
int RunWithRequestAt(Ask ask, int step, const testsupport::TempDir& data, testsupport::Player* player, std::string* why) {
    INTERRUPT_clear();
    INTERRUPT_install();
    ClearFrontEndQuitRequest();
    TheStepRequest() = StepRequest{ask, step, false, 0, 0};
    player->backend = D3D8Backend::Null;
    player->giveUpAfterIdles = 4000;
    const StartupStepObserver previous = SetStartupStepObserver(&AskAtStep);
    const int exitCode = testsupport::RunScriptedGame(player, why, &data);
    SetStartupStepObserver(previous);
    return exitCode;
}

TEST(QuitRequests, ARequestDuringTheStartUpEndsItWithTheStepUnderWay) {
    QuitSignal signals;
    // One data folder for every run: a run ended in its start-up writes nothing.
    testsupport::TempDir data{"qrz_startupquit"};
    // The start-up's steps, counted on a run whose player leaves at the title.
    int steps = 0, firstWithWindow = 0;
    {
        testsupport::Player player;
        player.script = {QuitOn("TitleScreen", 2)};
        TheRequest() = Request{Ask::kCloseBox, -1};
        std::string why;
        ASSERT_EQ(RunWithRequestAt(Ask::kSignal, 0, data, &player, &why), 0) << why;
        steps = TheStepRequest().lastStep;
        firstWithWindow = TheStepRequest().firstWithWindow;
        ASSERT_GT(steps, 2 * (SLOT_COUNT - 1)) << "every subsystem's start and late loading is a step";
        ASSERT_GT(firstWithWindow, 1) << "the window is made by a step of the start-up";
    }
    // Ctrl+C or kill at every step; the close box at every third once the
    // window is there.
    for (const Ask ask : {Ask::kSignal, Ask::kCloseBox}) {
        const bool signal = ask == Ask::kSignal;
        for (int step = signal ? 1 : firstWithWindow; step <= steps; step += signal ? 1 : 3) {
            SCOPED_TRACE(testing::Message() << (ask == Ask::kSignal ? "SIGTERM" : "close box") << " at step " << step
                                            << " of " << steps);
            testsupport::Player player;
            player.writeData = false;
            std::string why;
            const int exitCode = RunWithRequestAt(ask, step, data, &player, &why);
            ASSERT_NE(exitCode, -1) << why;
            EXPECT_TRUE(TheStepRequest().made);
            EXPECT_EQ(exitCode, 0);
            EXPECT_EQ(TheStepRequest().lastStep, step) << "steps begun after the request";
            // At most the loading screen, and only the passes that end it.
            for (const std::string& screen : player.seen) EXPECT_EQ(screen, "LoadScreen");
            EXPECT_LE(player.idlePasses, kPassesAfterTheRequest);
        }
    }
}

}  // namespace
