// Stand-in drivers' controllers (see PlayerCarStandIn.h).
#include "Source/AI/PlayerCarStandIn.h"

#include "Source/AI/AISystem.h"
#include "Source/AI/Racing/AIPlayer.h"
#include "Source/Core/Game/ControlInput.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Game/InputSystem.h"
#include "Source/Core/Game/Replay.h"
#include "Source/Core/SystemManager.h"
#include "Source/Game_Objects/car/CarManager.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/Game_Objects/Common/Newton.h"

#include <cstring>

void AI::DriveStandInCar(Entity& driver) {
    Car* car = driver.AsCar();
    CarManager* cars = GetSubsystem<CarManager>(SLOT_CARMANAGER);
    QVVehicle* vehicle = car && cars ? cars->GetCarInSlot(car->GetCarIndex()) : nullptr;
    if (!vehicle) return;
    // The whole record is rewritten every update: the automatic gearbox
    // rewrites the pedals it reads for a step.
    vehicle->mControls = QVVehicle::Controls{};
    ControlInput controls;
    std::memset(static_cast<void*>(&controls), 0, sizeof controls);  // no unset byte reaches the replay
    if (driver.GetType() == kEntityPlayerCop) {
        ReadPlayerControls(*car, &controls);
        CarControlListener::Instance().ProcessForCar(&driver, controls);
    }
    if (vehicle->mBody && vehicle->mBody->active) vehicle->UpdatePhysics();
}
