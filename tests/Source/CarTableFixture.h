// A vehicle manager for tests of the game core: its car table holds plain
// cars that the tests then shape (class, skins, flags).
#pragma once
#include "Source/Core/Memory.h"
#include "Source/Core/SystemManager.h"
#include "Source/Game_Objects/car/VehicleManager.h"

// Cars 0..count-1: class 7, one skin, no display name, neither traffic nor
// locked nor police cars.
inline void SetPlainCars(CarTable* table, int count) {
    table->count = count;
    for (int id = 0; id < kCarTableEntries; ++id) {
        CarTableEntry& e = table->entries[id];
        e = CarTableEntry{};
        if (id >= count) continue;
        e.carId = id;
        e.skinCount = 1;
        e.displayNameId = -1;
    }
}

// Puts a vehicle manager with that many plain cars into its slot (the
// System Manager must exist); the System Manager destroys it.
inline CarTable* InstallPlainCarTable(int count) {
    auto* vehicles = new ("VehicleManager", CLASS_LEVEL) VehicleManager();
    gSystemManager->SetSlot(SLOT_VEHICLEMANAGER, vehicles);
    SetPlainCars(&vehicles->mCarTable, count);
    return &vehicles->mCarTable;
}
