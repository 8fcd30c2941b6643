// The front end's services to the other subsystems, through its slot.
#include "Source/FrontEnd/FrontEndServices.h"

#include "Source/Core/SystemManager.h"
#include "Source/FrontEnd/FrontEnd.h"
#include "gui/GUI.h"

void RequestFlow(FlowCode code) {
    // With no front end in its slot the request is dropped, not kept for later.
    if (FrontEnd* fe = GetSubsystem<FrontEnd>(SLOT_FRONTEND)) fe->InRaceState = code;
}

bool IsUnattendedRace() { return FrontEnd::sUnattendedRace; }

void ShowCinematicLetterBox() {
    if (FrontEnd* fe = GetSubsystem<FrontEnd>(SLOT_FRONTEND)) fe->ShowLetterBox();
}

// Tests the current interface only; with no front end, or with no interface set, the answer is
// false for whatever name is asked.
bool IsScreenShown(const char* className) {
    const FrontEnd* fe = GetSubsystem<FrontEnd>(SLOT_FRONTEND);
    const GUI* shown = fe ? fe->mCurrentInterface : nullptr;
    return shown && shown->IsKindOf(className);
}
