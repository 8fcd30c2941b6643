// The front end as the game core sees it. A stub until the menus exist: the
// title and menus start a race at once, and a race runs the simulation for a
// fixed number of ticks and then quits the game, so a player who starts the
// game sees one race and the game ends with it. Its screens note themselves
// in the stub journal (Source/World/StubJournal.h).
#pragma once
#include <cstdint>
#include "Source/Core/Subsystem.h"
#include "Source/FrontEnd/Fonts/FontsManager.h"

class GUIStr;

class FrontEnd : public EmptySubsystem {
public:
    int ShowLoadScreen();
    int ShowTitleScreen();
    int RunMenus(int state);
    void ShowRaceLoadingScreen();
    void CloseLoadingScreen();
    int RunRace();
    void ShowFeatureList();

    bool mStartup = false;     // set around the start-up loading screen
    // Stub: the state the menus answer (16, start the race; 6 quits), and
    // how many races in a row ask to be run again (24) before one quits.
    int32_t mStubMenuState = 16;
    int32_t mStubRaceRepeats = 0;
    int32_t mRacePass = 0;     // reset before each race pass
    int32_t InRaceState = 0;   // the race asks for the next in-race screen

    // A time in ticks (60 per second) as "%02d:%02d.%02d" (minutes, seconds, hundredths).
    static void FormatRaceTime(int ticks, GUIStr& out);

    // Broadcasts to the current interface and its children: the choices a
    // control offers (102), the value list it shows (105), enable or disable
    // (109), and its current value (103, to the second interface).
    // Stub: no interface is current, so each answers 0; a recorder, when
    // set, sees every broadcast.
    int BroadcastGameEvent(int control, int count, const int32_t* list);
    int BroadcastGameText(int control, const char* text);
    int BroadcastGameFlag(int control, int flag);
    int BroadcastLoadingValue(int control, int value);

    class BroadcastRecorder {
    public:
        virtual ~BroadcastRecorder() = default;
        virtual void GameEvent(int control, int count, const int32_t* list) = 0;
        virtual void GameText(int control, const char* text) = 0;
        virtual void GameFlag(int control, int flag) = 0;
        virtual void LoadingValue(int control, int value) = 0;
    };
    BroadcastRecorder* mBroadcastRecorder = nullptr;  // stub
    // Stub: the interface shown; none until the menus exist.
    class GUI* mCurrentInterface = nullptr;
    // Stub: the letterbox of the current interface (counts the calls).
    void ShowLetterBox() { ++mLetterBoxCount; }
    int32_t mLetterBoxCount = 0;
};

// An integer with "%d".
void FormatInteger(int value, GUIStr& out);

namespace CarSelectScreen {
bool IsCarSpecial(int car);  // false always
inline int MapCarIndex(int i) { return i; }
}  // namespace CarSelectScreen

// Nested loading-progress scope.
class LoadProgress {
public:
    explicit LoadProgress(int steps);
    ~LoadProgress();
    void Step();

    // Stub: what the loading bar would have shown, for the core's tests.
    struct StubCounts {
        int openScopes = 0;      // scopes open now
        int lastScopeSteps = 0;  // the steps the last scope opened with
        int stepsTaken = 0;      // since the counts were last reset
    };
    static StubCounts& Stub();

private:
    int mSteps;
};

// Ticks the stub race runs before it quits (past the 300-tick start delay).
constexpr int kStubRaceTicks = 360;

// The graphics options page's two program-wide values (GameRules settings 29
// and 30): the race mode's screen-mode index and bit depth, which the page
// copies in when it is built and compares with the graphics settings.
// Stub: the page is not built yet, so they stay 0.
namespace GraphicsScreen {
extern int32_t gScreenModeIndex;
extern int32_t gColourDepth;
}  // namespace GraphicsScreen
