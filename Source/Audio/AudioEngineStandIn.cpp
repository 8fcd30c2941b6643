// Stand-in of the car sounds' engine update until they are built: player 0's
// engine set is loaded when the audio update first finds the player's car
// (its engine type from section "audio", key "enginetype" of the car's
// car.ini) and fed every update with the car's revs and throttle; an
// up-shift dips the engine for a moment. Unloaded at level end.
#include <algorithm>
#include <cstdio>

#include "Source/Audio/Audio.h"
#include "Source/Core/IniLayer.h"
#include "Source/Core/PathSystem.h"
#include "Source/Core/SystemManager.h"
#include "Source/Game_Objects/car/CarManager.h"
#include "Source/Game_Objects/car/EngineSound.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/World/World.h"

namespace {

bool gEngineLoaded = false;
int32_t gThrottle = 0;   // 0..255, follows the pedal
int32_t gShiftTicks = 0; // of the up-shift dip, 0 none

int32_t engineType(const QVVehicle& car) {
    char path[320];
    snprintf(path, sizeof path, "%s%s\\car.ini", GetPath(8), car.mIdentity.name);
    IniHandle ini(path, false);
    int32_t type = 0;
    ini.GetInt("audio", "enginetype", &type);
    return type;
}

// Percent of the engine volume over the dip: down to 40 in 5 updates, held
// for 5, back over 15.
int32_t dipPercent(int32_t ticks) {
    if (ticks <= 0) return 100;
    const int32_t t = 25 - ticks;
    if (t < 5) return 100 - 12 * (t + 1);
    if (t < 10) return 40;
    return 40 + 4 * (t - 9);
}

}  // namespace

void Audio_UpdateEngineStandIn() {
    if (!Audio_EngineSoundEnabled()) return;
    CarManager* cars = GetCarManager();
    QVVehicle* car = cars ? cars->GetCar(0) : nullptr;
    if (!car) return;
    if (!gEngineLoaded) {
        gEngineLoaded = true;
        gThrottle = 0;
        gShiftTicks = 0;
        EngineAudio::LoadCar(engineType(*car), 0);
    }
    const int32_t t = car->mControls.throttle;
    gThrottle = std::clamp(gThrottle + (t - gThrottle) / (t > gThrottle ? 2 : 8), 0, 255);
    if (car->mEvents & 0x1000) {
        car->mEvents &= ~0x1000;
        gShiftTicks = 25;
    }
    const int32_t volume = Audio_GetEngineVolume(0) * dipPercent(gShiftTicks) / 100;
    if (gShiftTicks > 0) --gShiftTicks;
    SetEngineVoiceParams(volume, (DebugEngineRPM(car) * 408 >> 7) + 32, gThrottle >> 1, 0, 65536, 0, 0,
                         gCameraDirectors[0], 0);
    EngineAudio::UpdateAll();
}

void Audio_UnloadEnginesStandIn() {
    if (!gEngineLoaded) return;
    EngineAudio::UnloadAll();
    gEngineLoaded = false;
}
