// The outer game loop: the intro, the start-up loading screen, then front end
// and races in turn until the front end quits.
#include "Source/Core/Main/GameLoop.h"

#include <cstring>

#include "Source/Audio/Audio.h"
#include "Source/Core/Game/RaceManager.h"
#include "Source/Core/Game/Simulation.h"
#include "Source/Core/IniLayer.h"
#include "Source/Core/Main/GameMain.h"
#include "Source/Core/Options.h"
#include "Source/Core/PathSystem.h"
#include "Source/Core/StartupSteps.h"
#include "Source/Core/SystemManager.h"
#include "Source/FrontEnd/FrontEnd.h"
#include "Source/Game_Objects/car/VehicleManager.h"
#include "Source/World/Render/Graphics.h"
#include "Source/World/Render/RenderCaps.h"
#include "Source/World/Track/Track.h"
#include "Source/World/Track/TrackManager.h"
#include "nixa/math.h"
#include "platform/window.h"

namespace {
template <typename T>
T* slot(int n) { return GetSubsystem<T>(n); }

void emptyHook() {}

// The window's close box, Ctrl+C or a termination request: the game ends at
// its next step through the normal shutdown.
bool quitRequested() { return WINDOW_quitrequested(); }

// One race's load under its loading screen: the race made for the chosen
// track, its levels loaded and the race started.
int LoadRaceLevel() {
    MATH_seedrandom(ReadTimeStampLow());
    FrontEnd* fe = slot<FrontEnd>(SLOT_FRONTEND);
    if (fe) {
        fe->mRacePass = 0;
        fe->ShowRaceLoadingScreen();
    }
    ClearRaceGlobals();
    TrackManager* tracks = slot<TrackManager>(SLOT_TRACKMANAGER);
    if (tracks && memcmp(tracks->mSelectedName, "Invalid", 8) == 0) tracks->SelectTrack(0);
    RaceManager* races = slot<RaceManager>(SLOT_RACEMANAGER);
    if (races) races->CreateRace();
    gSystemManager->LevelInitAll();
    if (races) races->StartRace();
    if (fe) fe->CloseLoadingScreen();
    ReleaseAllCachedIniFiles();
    return 0;
}
}  // namespace

int GameLoop() {
    // Asked to quit while the subsystems started: they did not all start, and
    // nothing more is shown; straight to the shutdown.
    if (StartupQuitRequested()) return kExitOk;
    FrontEnd* fe = slot<FrontEnd>(SLOT_FRONTEND);
    HideMouseCursor();
    if (!BeginStartupStep("intro")) return kExitOk;
    char movie[260];
    BuildIntroMovieName(movie, true);
    // The loading screen comes up as soon as the movie is over, played to its
    // end or ended with Escape: no wait on a black window, which looks like a
    // game that hangs.
    PlayMovie(movie, 0, true);
    // The late loading runs under the loading screen: asked to quit before
    // it, it is not started.
    if (!BeginStartupStep("loading screen")) return kExitOk;

    int state = 0;
    int exitCode = kExitOk;
    if (fe) fe->mStartup = true;
    gSystemManager->FrontEndInitAll();
    if (fe) state = fe->ShowLoadScreen();
    gSystemManager->FrontEndDeInitAll();
    if (fe) fe->mStartup = false;
    if (quitRequested()) state = kStateQuit;
    bool frontEndActive = false;
    MATH_seedrandom(ReadTimeStampLow());
    // Without the menus the first race is still the start-up: its load and
    // its first frame are steps of it.
    bool startupRace = OptionSet(OPT_nofrontend);

    while (state != kStateQuit) {
        if (!frontEndActive) {
            gSystemManager->FrontEndInitAll();
            frontEndActive = true;
        }
        if (!OptionSet(OPT_nofrontend) && fe) {
            // The menus' music (already playing after a race), the next race
            // switches it to race music.
            if (Audio* audio = slot<Audio>(SLOT_AUDIO); audio && !audio->IsMusicPlaying()) audio->PlayMusic(-1);
            state = fe->ShowTitleScreen();
            // Asked to quit at the title: no menu comes up first.
            if (!quitRequested()) {
                ShowMouseCursor(true);
                state = fe->RunMenus(state);
                ShowMouseCursor(false);
            }
        }
        if (frontEndActive) {
            gSystemManager->FrontEndDeInitAll();
            frontEndActive = false;
        }
        if (startupRace ? !BeginStartupStep("race load") : quitRequested()) state = kStateQuit;
        if (state == kStateQuit) break;
        bool switched = false;
        if (!RenderCapabilities::SameModeForRaceAndFrontEnd()) {
            ApplyDisplayMode(0);
            switched = true;
        }
        do {
            emptyHook();
            RaceManager* races = slot<RaceManager>(SLOT_RACEMANAGER);
            LoadRaceLevel();
            if (fe) fe->InRaceState = 0;
            // A track whose compartment objects fail their check, or a car
            // whose skeleton fails its, is not raced: the level is taken down
            // as usual and the run ends with an error.
            const Track* track = slot<Track>(SLOT_TRACK);
            const VehicleManager* vehicles = slot<VehicleManager>(SLOT_VEHICLEMANAGER);
            if ((track && track->mCheckFailed) || (vehicles && vehicles->mResources.CheckFailed())) {
                exitCode = kExitDataRefused;
                state = kStateQuit;
            } else if (startupRace ? !BeginStartupStep("race") : quitRequested()) {
                // Asked to quit while the race loaded: it is not run.
                state = kStateQuit;
            } else {
                startupRace = false;
                state = fe ? fe->RunRace() : kStateQuit;
            }
            ReleaseAllCachedIniFiles();
            if (races) races->EndRace();
            gSystemManager->LevelDeInitAll();
            if (races) races->AfterLevelDeInit();
            CloseAllBigArchives();
            emptyHook();
            if (quitRequested()) state = kStateQuit;
            // Without the menus there is nothing to go back to: leaving the
            // race ends the run.
            if (OptionSet(OPT_nofrontend) && state != kStateRestart) state = kStateQuit;
        } while (state == kStateRestart);
        if (switched) ApplyDisplayMode(1);
        // Asked to quit: straight to the shutdown, no screen before it.
        if (quitRequested()) break;
        if (!frontEndActive) {
            gSystemManager->FrontEndInitAll();
            frontEndActive = true;
        }
        // The menus' music comes back with the screen after the race, not
        // only at the title.
        if (Audio* audio = slot<Audio>(SLOT_AUDIO); audio && !OptionSet(OPT_nofrontend)) audio->PlayMusic(-1);
        if (fe) fe->ShowFeatureList();
        if (quitRequested()) break;
    }
    // The front end is de-initialised on every way out.
    if (frontEndActive) gSystemManager->FrontEndDeInitAll();
    return exitCode;
}

