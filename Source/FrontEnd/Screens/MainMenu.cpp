#include "Source/FrontEnd/Screens/MainMenu.h"

#include <cstring>

#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Options.h"
#include "Source/Core/SystemManager.h"
#include "Source/FrontEnd/FrontEnd.h"
#include "Source/FrontEnd/Handlers/FEHandlers.h"
#include "gui/GClassRegistry.h"
#include "gui/GInputDevice.h"

namespace {

constexpr uint32_t kPadCancel = 8;

// The demo's quick race: AI drivers among traffic, with patrol cops on the
// road, three laps. The command line's numbers still win.
void SetUpQuickRace() {
    GameRules* rules = GetGameRules();
    if (!rules) return;
    rules->mGameMode = 0;
    rules->mCopsOn = 1;
    if (!OptionSet(OPT_aicars)) rules->mAIRacers = 3;
    rules->mTotalEntries = rules->mHumanPlayers + rules->mAIRacers;
    rules->mTrafficLevel = 3;
    rules->mLaps = 3;
}

}  // namespace

int MainMenu::IsKindOfClass(GClassId classId) const {
    return classId == &MainMenu::StaticClassName ? 1 : GInterface::IsKindOfClass(classId);
}

int MainMenu::IsKindOf(const char* name) const {
    return name && std::strcmp(name, StaticClassName()) == 0 ? 1 : GInterface::IsKindOf(name);
}

int MainMenu::OnKeyDown(uint32_t key, uint32_t flags) {
    // Backing out of the first menu is leaving the game.
    if (key == GKEY_ESCAPE) {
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

int MainMenu::OnExit(int code, GUI* target) {
    // Going on to a screen pushed above the menu (the options) is no race.
    FrontEnd* fe = GetSubsystem<FrontEnd>(SLOT_FRONTEND);
    const FrontEnd::ScreenEntry* top = fe ? fe->GetTopScreen() : nullptr;
    const bool menuOnTop = !top || top->mClass.EqualsText(StaticClassName());
    if (code == kFlowNextScreen && menuOnTop) {
        SetUpQuickRace();
        if (fe) fe->ClearScreenStack();
    }
    return GInterface::OnExit(code, target);
}

GUI* GUI_CreateMainMenu(void* parentArgument) { return new (0, "MainMenu") MainMenu(parentArgument); }

void RegisterMainMenu() { static GClassEntry entry("MainMenu", &GUI_CreateMainMenu, "GInterface"); }
