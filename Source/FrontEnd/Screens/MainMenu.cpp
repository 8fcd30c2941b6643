/*
 * Runs the first menu from opening to exit and leaves the race set-up ready for what follows. The
 * constructor clears the single-challenge flag, OnBegin checks the instance lock and greys the
 * closed modes, and BeginModal gives the focus back by a checksum of the widget's name. A button's
 * named handler raises the flag while the menu is open; OnExit reads it after resetting the set-up
 * and pushes the car selection if the flow goes forward. The remembered focus, the flag and the
 * lock queries are file-wide, so they outlive any one menu object.
 */
#include "Source/FrontEnd/Screens/MainMenu.h"

#include <cstring>

#include "Source/Core/Game/GameRules.h"
#include "Source/Core/SystemManager.h"
#include "Source/FrontEnd/FrontEnd.h"
#include "Source/FrontEnd/Handlers/FEHandlers.h"
#include "Source/FrontEnd/Hud/MTicker.h"
#include "Source/World/Track/TrackManager.h"
#include "gui/GClassRegistry.h"
#include "gui/GInputDevice.h"
#include "gui/GMemBlock.h"
#include "gui/widgets/GButton.h"
#include "nixa/print.h"

namespace {

constexpr uint32_t kPadCancel = 8;
constexpr int kTitleRepeats = 9;
constexpr float kTitleSpeed = 100.0f;

uint32_t sRememberedFocus = 0;
bool sSingleChallenge = false;
InstanceLockQuery sHoldsLock = nullptr;
InstanceLockQuery sAcquireLock = nullptr;

// Modes this game does not offer: their buttons stay on the menu, greyed.
const char* const kClosedModes[] = {"<QuickRace>", "<Brakhan>", "<Championship>", "<Multiplayer>"};

// A name that cannot be made narrow gives 0, which BeginModal takes as nothing remembered.
uint32_t NameCrc(const GUI* widget) {
    GUIStr name = widget->GetName();
    if (!name.GetNarrow() && !name.MakeNarrow()) return 0;
    return GCrc::FromString(name.GetNarrow());
}

void ResetPlayerCars(GameRules* rules) {
    rules->mPlayerCarSlot[0] = 0;
    rules->mPlayerCarSlot[1] = -1;
}

// The default entry of the track list when the list has it; otherwise the
// nearest named entry below it, so the race never looks for a track the list
// does not hold.
void SelectDefaultTrack() {
    TrackManager* tracks = GetSubsystem<TrackManager>(SLOT_TRACKMANAGER);
    if (!tracks) return;
    // With 6 tracks the search starts at entry 5 and steps down past unnamed ones. An empty list
    // starts it at -1, so no entry is read.
    int index = kDefaultTrackEntry;
    if (index >= tracks->GetTrackCount()) index = tracks->GetTrackCount() - 1;
    while (index >= 0 && !tracks->GetTrack(index)->name[0]) --index;
    if (index < 0) {
        PRINT_printf(PRINTCH_GENERAL, "MainMenu: the track list names no track; the current one stays\n");
        return;
    }
    if (index != kDefaultTrackEntry)
        PRINT_printf(PRINTCH_GENERAL, "MainMenu: the track list has no entry %d; entry %d is raced\n",
                     kDefaultTrackEntry, index);
    tracks->SelectTrack(index);
}

GResult MainMenu_SingleChallenge(GUI* widget, int, GParam, GParam) {
    if (!widget || !widget->IsKindOfClass(&GButton::StaticClassName)) return 0;
    sSingleChallenge = true;
    if (GameRules* rules = GetGameRules()) {
        rules->SetSetting(kSettingGameMode, 1);
        // One player with no opponents gets one here; ResetRaceSetup then sets the count to 2 when
        // the menu exits.
        if (rules->GetSetting(kSettingAIRacers) == 0 && rules->GetSetting(kSettingHumanPlayers) == 1)
            rules->SetSetting(kSettingAIRacers, 1);
    }
    return 0;
}

GResult MainMenu_SetTitleText(GUI* widget, int, GParam, GParam) {
    if (!widget) return 0;
    const GUIStr text = widget->IsKindOfClass(&GButton::StaticClassName) ? widget->mToolTip : GUIStr();
    GUI* sibling = widget->FindSibling("<TITLEDATA>");
    if (!sibling || !sibling->IsKindOf("MTicker")) return 0;
    auto* ticker = static_cast<MTicker*>(sibling);
    ticker->SetText(text);
    // Clearing first drops the previous button's title, whose nine copies would otherwise stay
    // among the new ones.
    ticker->Clear();
    for (int i = 0; i < kTitleRepeats; ++i) ticker->AddMessage(ticker->GetText(), MTF_HELD, ticker->mColor, 0, kTitleSpeed, 0);
    return 0;
}

}  // namespace

MainMenu::MainMenu(void* ignored) : GInterface(ignored) {
    GUI_MarkInputTime();
    sSingleChallenge = false;
}

GResult MainMenu::OnBegin() {
    const GResult result = GInterface::OnBegin();
    if (GameRules* rules = GetGameRules()) ResetPlayerCars(rules);
    // Acquiring is tried only if the lock is not already held, and the check is skipped unless
    // both queries are set. A failure is just noted here; OnIdle does the leaving.
    if (sHoldsLock && sAcquireLock && !sHoldsLock() && !sAcquireLock()) mQuitRequest = 1;
    for (const char* name : kClosedModes)
        if (GUI* button = FindChild(name)) button->Enable(0);
    if (GUI* single = FindChild("<SingleChallenge>")) single->SetFocus();
    return result;
}

int MainMenu::BeginModal() {
    if (!GInterface::BeginModal()) return 0;
    // Only direct children are searched, and the first match takes the focus. If no name matches,
    // the focus stays where it was.
    if (sRememberedFocus != 0) {
        for (uint32_t i = 0; i < GetChildCount(); ++i) {
            GUI* child = GetChildAt(int(i));
            if (child && NameCrc(child) == sRememberedFocus) {
                child->SetFocus();
                break;
            }
        }
    }
    return 1;
}

void MainMenu::OnIdle(uint32_t elapsedTicks) {
    GInterface::OnIdle(elapsedTicks);
    if (!mQuitRequest) return;
    // The stack is emptied before the exit so that no screen is left on it to return to. The quit
    // code also keeps OnExit from pushing the car selection.
    if (FrontEnd* fe = GetSubsystem<FrontEnd>(SLOT_FRONTEND)) fe->ClearScreenStack();
    Exit(kFlowQuit);
}

int MainMenu::OnKeyDown(uint32_t key, uint32_t flags) {
    // Backing out of the first menu is leaving the game.
    if (key == GKEY_ESCAPE) {
        // Repeats from a held key are swallowed without asking again.
        if ((flags & GINPUT_REPEATMASK) == 0) AskToQuit(this);
        return 1;
    }
    return GInterface::OnKeyDown(key, flags);
}

int MainMenu::OnButtonDown(uint32_t button, uint32_t flags) {
    if (button == kPadCancel) {
        if ((flags & GINPUT_REPEATMASK) == 0) AskToQuit(this);
        return 1;
    }
    return GInterface::OnButtonDown(button, flags);
}

void MainMenu::ResetRaceSetup() {
    GameRules* rules = GetGameRules();
    if (!rules) return;
    rules->SetSetting(kSettingRaceType, 0);
    rules->SetSetting(kSettingHumanPlayers, 1);
    ResetPlayerCars(rules);
    rules->SetSetting(kSettingCopsOn, 1);
    rules->mAICops = 1;
    rules->SetSetting(kSettingAIRacers, 2);       // a field: the race makes it five
    rules->SetSetting(kSettingOpponentClass, 8);  // a random class
    rules->SetSetting(kSettingDifficulty, 2);     // advanced
    rules->SetSetting(kSettingTrafficLevel, 0);
    rules->SetSetting(kSettingRaceCount, 1);
    SelectDefaultTrack();
    rules->SetSetting(kSettingLaps, 2);
}

int MainMenu::OnExit(int code, GUI* target) {
    // With no focused widget, the value from an earlier exit stays.
    if (GUI* focus = GUI_GetFocusWidget()) sRememberedFocus = NameCrc(focus);
    // The reset runs whatever the exit code and comes before the push below, so the car selection
    // finds the defaults already in place.
    ResetRaceSetup();
    FrontEnd* fe = GetSubsystem<FrontEnd>(SLOT_FRONTEND);
    if (code == kFlowNextScreen && sSingleChallenge && fe) {
        // Whatever the button put above the menu gives way to the car
        // selection; the menu's own entry stays below it so Back returns here.
        const FrontEnd::ScreenEntry* top = fe->GetTopScreen();
        if (top && !top->mClass.EqualsText(StaticClassName())) fe->PopScreen();
        fe->PushScreen(GUIStr("CarSelect"), GUIStr("CarSelectScreen"));
    }
    return GInterface::OnExit(code, target);
}

uint32_t MainMenu::GetRememberedFocus() { return sRememberedFocus; }
void MainMenu::SetRememberedFocus(uint32_t nameCrc) { sRememberedFocus = nameCrc; }
bool MainMenu::IsSingleChallenge() { return sSingleChallenge; }

// The queries are used at the next OnBegin; a null for either one turns the check off.
void SetMainMenuInstanceLock(InstanceLockQuery holds, InstanceLockQuery acquire) {
    sHoldsLock = holds;
    sAcquireLock = acquire;
}

GUI* GUI_CreateMainMenu(void* parentArgument) { return new (0, "MainMenu") MainMenu(parentArgument); }

void RegisterMainMenuHandlers() {
    // Both hooks are for buttons: a press marks the single challenge, and gaining the focus
    // rewrites the title ticker.
    static GHookEntry single(&GButton::StaticClassName, &MainMenu_SingleChallenge, "MainMenu_SingleChallenge",
                             BEVENT_PRESSED, "BEVENT_PRESSED");
    static GHookEntry title(&GButton::StaticClassName, &MainMenu_SetTitleText, "MainMenu_SetTitleText", GEVENT_FOCUSSET,
                            "GEVENT_FOCUSSET");
}
