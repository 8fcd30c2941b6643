// The front end as the game core sees it. A stub until the menus exist: the
// title and menus quit at once, and a race runs the simulation for a fixed
// number of ticks and then quits the game.
#pragma once
#include <cstdint>
#include "Source/Core/Subsystem.h"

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
    int32_t mRacePass = 0;     // reset before each race pass
    int32_t InRaceState = 0;   // the race asks for the next in-race screen
};

class FontsManager : public EmptySubsystem {};

// Nested loading-progress scope.
class LoadProgress {
public:
    explicit LoadProgress(int steps);
    ~LoadProgress();
    void Step();

private:
    int mSteps;
};

// Ticks the stub race runs before it quits (past the 300-tick start delay).
constexpr int kStubRaceTicks = 360;
