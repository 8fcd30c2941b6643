// Stub front end (see FrontEnd.h).
#include "Source/FrontEnd/FrontEnd.h"

#include "Source/Core/Game/Controllers.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Game/Simulation.h"
#include "Source/Core/Options.h"
#include "Source/Core/SystemManager.h"
#include "Source/World/StubJournal.h"
#include "Source/World/World.h"
#include "gui/GUIStr.h"
#include "nixa/timer.h"

int FrontEnd::ShowLoadScreen() {
    StubJournal::Note("FrontEnd::ShowLoadScreen");
    // The real screen runs the late loading behind its second drawing.
    if (gSystemManager) gSystemManager->PostInitAll();
    // Stub: without the profile screens player 1 starts as a new profile,
    // as the new-profile screen would give it (with the default control map
    // of the first controller), and the mapping is built as for a loaded one.
    if (GameRules* rules = GetGameRules()) {
        rules->SetDriverProfile(0, PlayerProfile());
        BuildPlayerControlMap();
    }
    return kStateMenus;
}

int FrontEnd::ShowTitleScreen() {
    StubJournal::Note("FrontEnd::ShowTitleScreen");
    return kStateMenus;
}
int FrontEnd::RunMenus(int) {
    StubJournal::Note("FrontEnd::RunMenus");
    // Stub: the menus' quick race, the demo's race against three AI drivers
    // among traffic with no police (a race of the championship's kind keeps
    // the field as chosen). The command line's numbers still win.
    if (GameRules* rules = GetGameRules()) {
        rules->mGameMode = 4;
        rules->mCopsOn = 0;
        if (!OptionSet(OPT_aicars)) rules->mAIRacers = 3;
        rules->mTotalEntries = rules->mHumanPlayers + rules->mAIRacers;
        rules->mTrafficLevel = 3;
        rules->mLaps = 3;
    }
    return mStubMenuState;
}
void FrontEnd::ShowRaceLoadingScreen() { StubJournal::Note("FrontEnd::ShowRaceLoadingScreen"); }
void FrontEnd::CloseLoadingScreen() {}
void FrontEnd::ShowFeatureList() { StubJournal::Note("FrontEnd::ShowFeatureList"); }

int FrontEnd::RunRace() {
    StubJournal::Note("FrontEnd::RunRace");
    InRaceState = 0;
    GameLevelReset();
    // One frame per timer tick, as the in-race screens' idle handler would;
    // a game clock that does not run ends the race after as many frames.
    // The window's Esc or close box ends the game.
    LoadTrackStandIn();
    bool quit = false;
    for (int frame = 0; SimTick < kStubRaceTicks && TIMER_getfrequency() != 0 && frame < 4 * kStubRaceTicks;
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

LoadProgress::StubCounts& LoadProgress::Stub() {
    static StubCounts counts;
    return counts;
}
LoadProgress::LoadProgress(int steps) : mSteps(steps) {
    ++Stub().openScopes;
    Stub().lastScopeSteps = steps;
}
LoadProgress::~LoadProgress() { --Stub().openScopes; }
void LoadProgress::Step() {
    if (mSteps > 0) --mSteps;
    ++Stub().stepsTaken;
}

void FrontEnd::FormatRaceTime(int ticks, GUIStr& out) {
    const int minutes = ticks / 3600;
    const int seconds = ticks / 60 % 60;
    const int hundredths = ticks % 60 * 100 / 60;
    out.FormatA("%02d:%02d.%02d", minutes, seconds, hundredths);
}

void FormatInteger(int value, GUIStr& out) { out.FormatA("%d", value); }

bool CarSelectScreen::IsCarSpecial(int) { return false; }

int32_t GraphicsScreen::gScreenModeIndex = 0;
int32_t GraphicsScreen::gColourDepth = 0;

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
