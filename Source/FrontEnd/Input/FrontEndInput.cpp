// The front end's part of the toolkit set-up: its widget classes and
// handlers, its data folders and its input devices.
#include "Source/Core/PathSystem.h"
#include "Source/FrontEnd/Flow/FrontEndClasses.h"
#include "Source/FrontEnd/FrontEnd.h"
#include "Source/FrontEnd/Handlers/FEHandlers.h"
#include "Source/FrontEnd/Input/GameInputDevices.h"
#include "Source/FrontEnd/Input/WindowPump.h"
#include "Source/World/Render/Graphics.h"
#include "gui/GManager.h"
#include "gui/GStringCache.h"
#include "gui/GTimer.h"
#include "gui/GToolkit.h"

namespace {

constexpr int kFrontEndGuiPath = 10;  // "FRONTEND\GUI\"

}  // namespace

void FrontEnd::SetGuiDataPaths() {
    const char* folder = GetPath(kFrontEndGuiPath);
    GUI_SetDataPath(folder);
    GUI_SetDataPath2(folder);
}

void FrontEnd::CreateInputDevices() {
    RegisterFrontEndClasses();
    RegisterFrontEndHandlers();
    SetGuiDataPaths();
    if (gZOLTDev) {
        GUI_AddInputDevice(new (0, "GameKeyboardDevice") GameKeyboardDevice());
        GUI_AddInputDevice(new (0, "GameMouseDevice") GameMouseDevice());
        GUI_AddInputDevice(new (0, "GamePadDevice") GamePadDevice());
        GUI_AddTask(&PumpWindowForScreens);
    }
    // In the toolkit's own ticks (the platform's), not 128ths of a second.
    GUI_SetDoubleClickTime(FrontEndTicksFromMs(kDoubleClickMs, GUI_GetTickRate()));
}
