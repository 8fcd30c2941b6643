// Thin stand-ins for the HUD view link, the flashing text and the mirror's
// id, so that the map and the pursuit meter build and run before the HUD
// views exist. The HUD views replace this file.
#include <cstring>

#include "Source/Core/Game/GameRules.h"
#include "Source/FrontEnd/Hud/FlashText.h"
#include "Source/FrontEnd/Hud/HudElement.h"
#include "Source/FrontEnd/Hud/HudRearView.h"
#include "Source/Game_Objects/car/CarManager.h"
#include "Source/World/Camera/CameraDirector.h"
#include "gui/GUI.h"

QVVehicle* HudElement::GetCar() const {
    if (!mOwner || !mOwner->FindAncestor("HudView", nullptr, 0)) return nullptr;
    CarManager* cars = GetCarManager();
    return cars ? cars->GetCar(0) : nullptr;
}

VQCameraDirector* HudElement::GetCameraDirector() const {
    if (!mOwner || !mOwner->FindAncestor("HudView", nullptr, 0)) return nullptr;
    return gCameraDirectors[0];
}

int HudElement::GetSetting(int n) { return GetGameSetting(n); }

int FlashText::IsKindOfClass(GClassId classId) const {
    return classId == &FlashText::ClassId ? 1 : GText::IsKindOfClass(classId);
}

int FlashText::IsKindOf(const char* name) const {
    return name && std::strcmp(name, ClassId()) == 0 ? 1 : GText::IsKindOf(name);
}

int FlashText::Flash() {
    Show(1);
    return 0;
}

uint32_t HudRearView_GetId() { return 0; }
