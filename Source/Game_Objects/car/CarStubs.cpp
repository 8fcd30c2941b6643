// Stubs of the vehicle services: empty until the cars exist.
#include "Source/Game_Objects/car/Cars.h"
#include "Source/World/StubJournal.h"

#include <cstring>

#include "Source/Core/Game/GameRules.h"

void CarManager::PreTick() { StubJournal::Note("CarManager::PreTick"); }
void CarManager::TickAll() { StubJournal::Note("CarManager::TickAll"); }
void CarParticle::Tick() { StubJournal::Note("CarParticle::Tick"); }

void VehicleState::Copy(VehicleState* destination, const VehicleState* source) {
    if (destination && source) memcpy(destination->mBytes, source->mBytes, sizeof destination->mBytes);
}

QVVehicle* CarManager::GetCar(int player) {
    GameRules* rules = GetGameRules();
    if (!rules || (player != 0 && player != 1)) return nullptr;
    return GetCarInSlot(rules->mPlayerCarSlot[player]);
}
