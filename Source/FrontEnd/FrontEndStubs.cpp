// Stub front end (see FrontEnd.h).
#include "Source/FrontEnd/FrontEnd.h"

#include "Source/Core/GameLoop.h"
#include "Source/Core/SystemManager.h"
#include "nixa/timer.h"

int FrontEnd::ShowLoadScreen() {
    // The real screen runs the late loading behind its second drawing.
    if (gSystemManager) gSystemManager->PostInitAll();
    return kStateMenus;
}

int FrontEnd::ShowTitleScreen() { return kStateQuit; }
int FrontEnd::RunMenus(int) { return kStateQuit; }
void FrontEnd::ShowRaceLoadingScreen() {}
void FrontEnd::CloseLoadingScreen() {}
void FrontEnd::ShowFeatureList() {}

int FrontEnd::RunRace() {
    InRaceState = 0;
    GameLevelReset();
    // One frame per timer tick, as the in-race screens' idle handler would.
    while (SimTick < kStubRaceTicks && TIMER_getfrequency() != 0) {
        TIMER_wait(1);
        RunSimulationTicks();
    }
    return kStateQuit;
}

LoadProgress::LoadProgress(int steps) : mSteps(steps) {}
LoadProgress::~LoadProgress() {}
void LoadProgress::Step() {
    if (mSteps > 0) --mSteps;
}
