// The race's screens one after another, with their overlays.
#include "Source/Core/Game/Simulation.h"
#include "Source/FrontEnd/FrontEnd.h"
#include "Source/World/StubJournal.h"
#include "Source/World/World.h"
#include "nixa/timer.h"

const char* gLastHudVariant = nullptr;

namespace {
constexpr int kStandInRaceTicks = 360;
}

int FrontEnd::RunRace() {
    StubJournal::Note("FrontEnd::RunRace");
    InRaceState = 0;
    GameLevelReset();
    LoadTrackStandIn();
    bool quit = false;
    for (int frame = 0; SimTick < kStandInRaceTicks && TIMER_getfrequency() != 0 && frame < 4 * kStandInRaceTicks;
         ++frame) {
        TIMER_wait(1);
        RunSimulationTicks();
        if (!DrawTrackStandIn(frame)) {
            quit = true;
            break;
        }
    }
    ReleaseTrackStandIn();
    if (quit) return kStateQuit;
    if (mStubRaceRepeats > 0) {
        --mStubRaceRepeats;
        return kStateRestart;
    }
    return kStateQuit;
}

int FrontEnd::RunStartingGrid() { return 0; }
int FrontEnd::RunSimGUI() { return 0; }
int FrontEnd::RunRaceResults() { return 0; }
int FrontEnd::RunCopVsPerpResults() { return 0; }
int FrontEnd::RunEndGameMenu() { return 0; }
int FrontEnd::RunReplayControls() { return kFlowEndGameMenu; }
int FrontEnd::RunPauseMenu(GUI*) { return kFlowCancel; }
void FrontEnd::ShowHud(bool, GUI*) {}
void FrontEnd::ShowLetterBox(bool, GUI*) {}
void FrontEnd::ShowCountDown(bool, GUI*) {}
void FrontEnd::ToggleDebugHud(GUI*) {}
