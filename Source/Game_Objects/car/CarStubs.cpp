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

namespace {
CarTableEntry gCarTable[CarTable::kStubCars];
int gCarCount = 6;
}  // namespace

CarTableEntry* CarTable::GetEntry(int carId) { return (carId >= 0 && carId < gCarCount) ? &gCarTable[carId] : nullptr; }
int CarTable::GetCarCount() { return gCarCount; }
void CarTable::SetCarCount(int count) { gCarCount = count < 0 ? 0 : (count > kStubCars ? kStubCars : count); }

int CarTable::GetClassOfCar(int carId) {
    const CarTableEntry* e = GetEntry(carId);
    return e ? e->carClass : 7;
}

int CarTable::GetDisplayNameId(int carId) {
    const CarTableEntry* e = GetEntry(carId);
    return e ? e->displayNameId : -1;
}

int CarTable::GetNthCarOfClass(int carClass, int n) {
    for (int id = 0; id < gCarCount; ++id)
        if (gCarTable[id].carClass == carClass && n-- == 0) return id;
    return -1;
}

bool CarTable::IsCarIdLocked(int carId) {
    const CarTableEntry* e = GetEntry(carId);
    return e && e->locked;
}
