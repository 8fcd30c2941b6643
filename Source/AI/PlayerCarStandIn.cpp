// Stand-in race car controllers (see PlayerCarStandIn.h).
#include "Source/AI/PlayerCarStandIn.h"

#include "Source/AI/AISystem.h"
#include "Source/Core/Game/ControlInput.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Game/InputSystem.h"
#include "Source/Core/Game/Replay.h"
#include "Source/Core/SystemManager.h"
#include "Source/Game_Objects/car/CarManager.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/Game_Objects/Common/Newton.h"

#include <cstring>

namespace {
// The player (0 or 1) whose grid row drives the car slot, -1 none.
int playerOfSlot(int slot) {
    GameRules* rules = GetGameRules();
    if (!rules || slot < 0) return -1;
    for (int p = 0; p < 2; ++p)
        if (rules->mPlayerCarSlot[p] == slot) return p;
    return -1;
}
}  // namespace

bool AI::TakePlayerControls(System& ai, int player, ControlInput* out) {
    if (!out || (player != 0 && player != 1)) return false;
    GameRules* rules = GetGameRules();
    Replay* replay = GetReplay();
    if (rules && rules->mReplayPlayback) return replay && replay->PlaybackTick(player, out);
    bool live = false;
    if (ai.mScriptedControls) {
        live = ai.mScriptedControls(ai.mScriptedContext, player, out);
    } else if (CInputMediator* input = GetInputSystem()) {
        input->ReadPlayerControls(player, out);
        live = true;
    }
    if (live && replay) replay->RecordTick(player, *out);
    return live;
}

void AI::DriveStandInCar(System& ai, Entity& driver) {
    Car* car = driver.AsCar();
    CarManager* cars = GetSubsystem<CarManager>(SLOT_CARMANAGER);
    QVVehicle* vehicle = car && cars ? cars->GetCarInSlot(car->GetCarIndex()) : nullptr;
    if (!vehicle) return;
    // The whole record is rewritten every update: the automatic gearbox
    // rewrites the pedals it reads for a step.
    vehicle->mControls = QVVehicle::Controls{};
    const int type = driver.GetType();
    const bool human = type == kEntityPlayer || type == kEntityPlayerCop;
    const int player = human ? playerOfSlot(car->GetCarIndex()) : -1;
    ControlInput controls;
    std::memset(static_cast<void*>(&controls), 0, sizeof controls);  // no unset byte reaches the replay
    if (player >= 0 && TakePlayerControls(ai, player, &controls))
        CarControlListener::Instance().ProcessForCar(&driver, controls);
    if (vehicle->mBody && vehicle->mBody->active) vehicle->UpdatePhysics();
}
