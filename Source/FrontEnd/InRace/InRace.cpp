// The race's screens one after another (starting grid, race, results,
// end-of-race menu, replay), each with its overlays, and the pause menu.
#include <cstring>

#include "Source/Audio/Audio.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Game/Race.h"
#include "Source/Core/Game/RaceManager.h"
#include "Source/Core/Game/Replay.h"
#include "Source/Core/Game/Simulation.h"
#include "Source/Core/SystemManager.h"
#include "Source/FrontEnd/FrontEnd.h"
#include "Source/FrontEnd/Dialogs/MMsgBox.h"
#include "Source/FrontEnd/Screens/MouseCursor.h"
#include "Source/View/Camera/CameraDirector.h"
#include "Source/World/Render/Graphics.h"
#include "gui/GToolkit.h"
#include "gui/GUI.h"
#include "gui/GUIStr.h"

// Runs the screens of a race as a chain of modal dialogs, where the code each one ends with picks
// the next. RunRace holds the loop; each Run function makes its interface from the layouts,
// publishes it in mCurrentInterface while it is modal, then destroys it and clears the pointer. A
// screen that cannot be made gives 0, which leads back to the starting grid. The Show functions
// manage the overlays as children of whichever interface they are given, and this variable
// remembers which HUD layout was used last.
const char* gLastHudVariant = nullptr;

namespace {

// The layout section is looked up first, so a missing one gives null here without an attempt to
// create the widget. Without a parent the widget stands on its own, as the screens do; the
// overlays pass their interface.
GUI* createInRace(const char* instance, const char* className, GUI* parent = nullptr) {
    if (!LayoutHasSection(kInterfaceLayouts, GUIStr(instance), GUIStr(className))) return nullptr;
    return GUI_CreateWidget(GUIStr(kInterfaceLayouts), GUIStr(instance), GUIStr(className), parent);
}

// The letterbox of an interface, made when missing, shown or hidden, behind
// everything else.
void placeLetterBox(GUI* iface, bool show) {
    GUI* box = iface->FindChild("<LETTERBOX>");
    if (!box) box = createInRace("<LETTERBOX>", "QRZLetterBox", iface);
    if (!box) return;
    // A hidden letterbox is still created, so a later call only has to flip its visibility.
    box->Show(show ? 1 : 0);
    box->SendToBack();
}

Audio* audio() { return GetSubsystem<Audio>(SLOT_AUDIO); }

}  // namespace

// Starts with code 0, which falls to the default case and shows the starting grid. Three codes
// hand control back to the caller unchanged: rerun, leave and reload; quitting ends the loop. The
// mouse cursor is hidden on entry and shown again on both ways out.
int FrontEnd::RunRace() {
    FrontEndShowMouseCursor(false);
    UseRaceDisplayDriver();
    int code = 0;
    while (code != kFlowQuit) {
        if (code == kFlowRerun || code == kFlowLeaveRace || code == kFlowReloadRace) {
            FrontEndShowMouseCursor(true);
            return code;
        }
        // Cleared before each screen, because the dialogs' idle code ends them when it finds the
        // replay-ended value here; a value left by the last screen would close the next one at
        // once.
        InRaceState = 0;
        switch (code) {
            case kFlowReplay: code = RunReplayControls(); break;
            case kFlowStartRace: code = RunSimGUI(); break;
            case kFlowResults: code = RunRaceResults(); break;
            case kFlowEndGameMenu: code = RunEndGameMenu(); break;
            case kFlowCopVsPerpResults: code = RunCopVsPerpResults(); break;
            default:
                code = RunStartingGrid();
                // A grid that cannot be made would be retried for ever: the
                // race ends with an error instead.
                if (code == 0) {
                    MMsgBox box(GUIStr("The starting grid cannot be shown: its layout or class is missing."), 0x101);
                    box.DoModal();
                    code = kFlowQuit;
                }
                break;
        }
    }
    FrontEndShowMouseCursor(true);
    return kFlowQuit;
}

int FrontEnd::RunStartingGrid() {
    // The playback flag is set before GameLevelReset, to 0 here and to 1 in RunReplayControls, so
    // the reset runs with the mode of the screen that follows. ResetRacers comes after the reset.
    if (GameRules* rules = GetGameRules()) rules->mReplayPlayback = 0;
    GameLevelReset();
    GUI* grid = createInRace("<STARTGRID>", "QRZStartingGrid");
    if (!grid) return 0;
    RaceManager* races = GetSubsystem<RaceManager>(SLOT_RACEMANAGER);
    if (Race* race = races ? races->GetRace() : nullptr) race->ResetRacers();
    mCurrentInterface = grid;
    placeLetterBox(grid, true);
    AddChyron(grid);
    // The cameras are held only while the grid is modal; the two calls must stay paired.
    VQCameraDirector::SetPauseCameraForAll(true);
    const int code = grid->RunModal();
    VQCameraDirector::SetPauseCameraForAll(false);
    GUI_DestroyWidget(grid);
    mCurrentInterface = nullptr;
    return code;
}

int FrontEnd::RunSimGUI() {
    GUI* race = createInRace("SimGUI", "SimGUIInterface");
    if (!race) return 0;
    if (GameRules* rules = GetGameRules()) rules->mReplayPlayback = 0;
    mCurrentInterface = race;
    ShowHud(true, race);
    ShowCountDown(true, race);
    // Made hidden during the race, so ShowLetterBox can bring it up later.
    placeLetterBox(race, false);
    AddChyron(race);
    const int code = race->RunModal();
    // Done as soon as the race screen ends, whatever its code, and before the interface is
    // destroyed.
    if (Replay* replay = GetSubsystem<Replay>(SLOT_REPLAY)) replay->SetPlaybackEnd();
    GUI_DestroyWidget(race);
    mCurrentInterface = nullptr;
    return code;
}

namespace {
// The results and the menu after the race: the race held, its sounds stopped.
int runHeldScreen(FrontEnd* fe, const char* instance, const char* className) {
    GUI* screen = createInRace(instance, className);
    if (!screen) return 0;
    fe->mCurrentInterface = screen;
    fe->AddChyron(screen);
    fe->InRaceState = 0;
    placeLetterBox(screen, true);
    VQCameraDirector::SetPauseCameraForAll(true);
    SuspendSimulation();
    if (Audio* a = audio()) a->StopAllSounds();
    const int code = screen->RunModal();
    VQCameraDirector::SetPauseCameraForAll(false);
    ResumeSimulation(true);
    GUI_DestroyWidget(screen);
    fe->mCurrentInterface = nullptr;
    return code;
}
}  // namespace

int FrontEnd::RunRaceResults() { return runHeldScreen(this, "<RACERESULTS>", "QRZRaceResults"); }
int FrontEnd::RunCopVsPerpResults() { return runHeldScreen(this, "<COPVSPERPRESULTS>", "QRZCopVsPerpResults"); }
int FrontEnd::RunEndGameMenu() { return runHeldScreen(this, "<ENDGAMEMENU>", "QRZEndGame"); }

int FrontEnd::RunReplayControls() {
    GUI* controls = createInRace("<REPLAYCONTROLS>", "QRZReplayControls");
    if (!controls) return 0;
    mCurrentInterface = controls;
    AddChyron(controls);
    GameRules* rules = GetGameRules();
    if (rules) rules->mReplayPlayback = 1;
    GameLevelReset();
    InRaceState = 0;
    // The letterbox is left out only for two players with the split setting at 1; a single player
    // or any other setting gets it.
    const bool twoPlayerSplit = rules && rules->IsTwoPlayer() && rules->GetSetting(kSettingSplitScreen) == 1;
    placeLetterBox(controls, !twoPlayerSplit);
    // The dialog's own code is dropped: however the replay ends, the end-of-race menu follows.
    controls->RunModal();
    GUI_DestroyWidget(controls);
    mCurrentInterface = nullptr;
    return kFlowEndGameMenu;
}

// Pause menus follow one another through mNextPauseMenu. The name is copied and the member emptied
// before the menu runs, so the loop goes on only if something names another menu meanwhile. The
// result is the last menu's code, or kFlowCancel when one cannot be made. The HUD is shown again
// at the end in either case.
int FrontEnd::RunPauseMenu(GUI* parent) {
    mNextPauseMenu = "<PAUSE>";
    int code = kFlowNextScreen;
    while (!mNextPauseMenu.IsEmpty()) {
        const GUIStr name = mNextPauseMenu;
        GUI* pause = GUI_CreateWidget(GUIStr(kInterfaceLayouts), name, GUIStr("QRZPause"), parent);
        if (!pause) {
            code = kFlowCancel;
            break;
        }
        mNextPauseMenu.Empty();
        code = pause->RunModal();
        GUI_DestroyWidget(pause);
    }
    ShowHud(true, parent);
    return code;
}

// One HUD variant is kept per interface. Hiding destroys it, showing reuses or creates it. In a
// two-player race the split setting picks the variant, and the camera views are laid out again on
// each call, even one that hides.
void FrontEnd::ShowHud(bool show, GUI* iface) {
    if (!GraphicsDeviceExists() || !iface) return;
    const char* tag = "<HUD>";
    GameRules* rules = GetGameRules();
    if (rules && rules->IsTwoPlayer()) {
        tag = rules->GetSetting(kSettingSplitScreen) != 0 ? "<HUD2PH>" : "<HUD2PV>";
        for (VQCameraDirector* director : gCameraDirectors)
            if (director) director->ApplyViewLayout();
    }
    GUI* hud = iface->FindChild(tag);
    if (!show) {
        if (hud) GUI_DestroyWidget(hud);
        return;
    }
    // Changing the split leaves the other variant on the interface: going from "<HUD2PH>" to
    // "<HUD2PV>" destroys the first, or both would be drawn.
    if (gLastHudVariant && std::strcmp(gLastHudVariant, tag) != 0)
        if (GUI* previous = iface->FindChild(gLastHudVariant)) GUI_DestroyWidget(previous);
    gLastHudVariant = tag;
    if (hud) hud->Show(1);
    else hud = createInRace(tag, "GWidget", iface);
    if (!hud) return;
    // Disabled and put at the back, so the interface's other children stay in front of it.
    hud->Enable(0);
    hud->SendToBack();
}

void FrontEnd::ShowLetterBox(bool show, GUI* iface) {
    if (iface) placeLetterBox(iface, show);
}

void FrontEnd::ShowCountDown(bool show, GUI* iface) {
    if (!iface) return;
    GUI* countDown = iface->FindChild("<COUNTDOWN>");
    if (!countDown) countDown = createInRace("<COUNTDOWN>", "QRZCountDown", iface);
    if (!countDown) return;
    // Raised on each call, because overlays added since the last one may lie above it.
    countDown->BringToTop();
    countDown->Show(show ? 1 : 0);
}

void FrontEnd::ToggleDebugHud(GUI* iface) {
    if (!iface) return;
    // The first call creates the widget; later calls only flip its visibility, so it is kept while
    // hidden.
    if (GUI* hud = iface->FindChild("<DEBUG_HUD>")) hud->Show(hud->IsVisible() ? 0 : 1);
    else createInRace("<DEBUG_HUD>", "QRZDebugHud", iface);
}
