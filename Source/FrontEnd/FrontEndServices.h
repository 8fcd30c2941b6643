// What the other subsystems may use of the front end: the loading bar, the
// flow codes and a request for one by name, and the few questions the world
// asks about what the player sees. Game main installs its hooks here too.
// The whole subsystem (FrontEnd.h) is for the game core and game main.
#pragma once
#include "Source/FrontEnd/Loading/LoadProgress.h"

// Exit codes of screens and dialogs, the front end's flow vocabulary.
enum FlowCode : int {
    kFlowAccept = 2,          // a dialog's accept; pause menu: resume
    kFlowCancel = 3,          // a dialog's cancel; title screen: to the menus
    kFlowNextScreen = 4,      // a menu screen ends, the loop runs the top of the stack
    kFlowPreviousScreen = 5,  // the same after the top was popped
    kFlowQuit = 6,            // quit the program
    kFlowCannotRun = 7,       // a screen could not run; an empty or unusable stack
    kFlowTimeOut = 8,         // a dialog's time-out
    kFlowRerun = 16,          // run the top again; during a race: back to the menus
    kFlowRestartRace = 17,    // the starting grid again without reloading
    kFlowReplay = 18,         // the replay controls
    kFlowLeaveRace = 19,      // leave the race to the menus
    kFlowStartRace = 20,      // the starting grid's race button
    kFlowResults = 21,        // the race ended (pending)
    kFlowEndGameMenu = 22,    // the end-of-race menu
    kFlowReplayEnded = 23,    // replay playback ended or lost sync (pending)
    kFlowReloadRace = 24,     // load and run the race again
    kFlowMenusTourney = 25,   // RunMenus: which stack of menus to build
    kFlowMenusTreeB = 26,
    kFlowMenusChampionship = 27,
    kFlowCopVsPerpResults = 28,  // a race of type 6 ended (pending)
    kFlowMenusMultiplayer = 29,
};

// The race's screens take this flow next (the pending flow code); nothing
// without a front end.
void RequestFlow(FlowCode code);
// An unattended run: nobody answers the game (see FrontEnd::sUnattendedRace).
bool IsUnattendedRace();
// The camera's cinematic view: the letterbox on the interface running now.
void ShowCinematicLetterBox();
// Whether the interface running now is a screen of that class; false with none.
bool IsScreenShown(const char* className);

// Hooks game main installs at start; until then (and in tests) the defaults.
// The mouse cursor as the front end's screens show and hide it; nothing happens.
using FrontEndCursorFunction = void (*)(bool show);
void SetFrontEndCursorFunction(FrontEndCursorFunction function);
// The single-instance lock, asked by the main menu at start; until installed
// this process counts as its holder.
using InstanceLockQuery = bool (*)();
void SetMainMenuInstanceLock(InstanceLockQuery holds, InstanceLockQuery acquire);
