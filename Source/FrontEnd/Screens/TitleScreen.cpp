/*
 * Runs the title dialog, which a key, button or mouse press ends, and does the late loading behind
 * it. While the front end reports start-up, presses go to the base dialog instead. Keys and
 * buttons share EndOnPress, which adds a delay and a sound.
 */
#include "Source/FrontEnd/Screens/TitleScreen.h"

#include <cstring>

#include "Source/Audio/Audio.h"
#include "Source/Core/SystemManager.h"
#include "Source/FrontEnd/Driver/ZOLTDisplayDriver.h"
#include "Source/FrontEnd/FrontEnd.h"
#include "gui/GClassRegistry.h"
#include "gui/GDisplayDriver.h"
#include "gui/GToolkit.h"
#include "nixa/math.h"

namespace {

FrontEnd* TitleFrontEnd() { return GetSubsystem<FrontEnd>(SLOT_FRONTEND); }

bool InStartup() {
    const FrontEnd* fe = TitleFrontEnd();
    return fe && fe->mStartup;
}

constexpr int32_t kTitleSoundVolume = 127;

}  // namespace

TitleScreen::TitleScreen(GUI* parent) : GDialog(parent) {}

bool TitleScreen::EndOnPress(uint32_t flags) {
    // The press counts only after start-up, with a zero low byte in the flags and once the delay
    // has fully passed.
    if (InStartup() || (flags & 0xFF) != 0 || mElapsed <= kTitleKeyDelay) return false;
    Exit(kFlowCancel);
    // The mask keeps the two lowest bits, so one of the sounds 0 to 3 plays: a random 6 gives 2.
    if (Audio* audio = GetSubsystem<Audio>(SLOT_AUDIO))
        audio->PlayFrontEndSound(int32_t(MATH_random() & 3), kTitleSoundVolume);
    return true;
}

int TitleScreen::OnSysKeyDown(uint32_t key, uint32_t flags) {
    if (EndOnPress(flags)) return 1;
    return GDialog::OnKeyDown(key, flags);
}

int TitleScreen::OnButtonDown(uint32_t button, uint32_t flags) {
    if (EndOnPress(flags)) return 1;
    return GDialog::OnButtonDown(button, flags);
}

int TitleScreen::OnMouseDown(uint32_t button, uint32_t flags) {
    if (!InStartup()) {
        Exit(kFlowCancel);
        return 1;
    }
    return GDialog::OnMouseDown(button, flags);
}

void TitleScreen::StartCallback(GUI* dialog) {
    GUI_Update(dialog);
    FrontEnd* fe = TitleFrontEnd();
    ZOLTDisplayDriver* driver = fe ? (fe->mMenuDriver ? fe->mMenuDriver : fe->mRaceDriver) : nullptr;
    // The start-up screen must stay on the screen while the late loading runs.
    if (driver) driver->mClearEachFrame = false;
    // Drawn before PostInitAll, which holds up this function until the loading is done.
    GUI_Render(dialog);
    GUI_Render(dialog);
    if (gSystemManager) gSystemManager->PostInitAll();
    // The late loading may have switched drivers: ask again.
    driver = fe ? (fe->mMenuDriver ? fe->mMenuDriver : fe->mRaceDriver) : nullptr;
    if (driver) driver->mClearEachFrame = true;
}

GUI* GUI_CreateTitleScreen(void* parentArgument) {
    return new (0, "TitleScreen") TitleScreen(static_cast<GUI*>(parentArgument));
}

