// Stubs of the vehicle services: empty until the cars exist.
#include "Source/Game_Objects/car/Cars.h"
#include "Source/World/StubJournal.h"

#include <cstring>

#include "Source/Core/Game/GameRules.h"

void CarParticle::Tick() { StubJournal::Note("CarParticle::Tick"); }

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
