// Stub front end (see FrontEnd.h).
#include "Source/FrontEnd/FrontEnd.h"

#include "Source/Core/Game/Simulation.h"
#include "Source/Core/SystemManager.h"
#include "gui/GUIStr.h"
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

void FrontEnd::FormatRaceTime(int ticks, GUIStr& out) {
    const int minutes = ticks / 3600;
    const int seconds = ticks / 60 % 60;
    const int hundredths = ticks % 60 * 100 / 60;
    out.FormatA("%02d:%02d.%02d", minutes, seconds, hundredths);
}

void FormatInteger(int value, GUIStr& out) { out.FormatA("%d", value); }

bool CarSelectScreen::IsCarSpecial(int) { return false; }

int FrontEnd::BroadcastGameEvent(int control, int count, const int32_t* list) {
    if (mBroadcastRecorder) mBroadcastRecorder->GameEvent(control, count, list);
    return 0;
}

int FrontEnd::BroadcastGameText(int control, const char* text) {
    if (mBroadcastRecorder) mBroadcastRecorder->GameText(control, text);
    return 0;
}

int FrontEnd::BroadcastGameFlag(int control, int flag) {
    if (mBroadcastRecorder) mBroadcastRecorder->GameFlag(control, flag);
    return 0;
}

int FrontEnd::BroadcastLoadingValue(int control, int value) {
    if (mBroadcastRecorder) mBroadcastRecorder->LoadingValue(control, value);
    return 0;
}
