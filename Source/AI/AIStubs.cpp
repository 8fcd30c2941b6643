// The stand-ins of the AI's vehicles: entity records the race, the cars and
// the cameras reach through the casts, and the level start that makes one
// for every grid row and loads its car.
#include <new>

#include "Source/AI/AISystem.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Memory.h"
#include "Source/Game_Objects/Common/Newton.h"
#include "Source/Game_Objects/car/CarManager.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/Game_Objects/car/VehicleManager.h"
#include "nixa/math.h"

const VECTOR3* AI::StandInEntity::GetPosition() const {
    return GetBodyConst() ? Car::GetPosition() : &mPosition;
}

namespace {
const char* raceCarInTurn(const CarTable& table, int turn) {
    int raceCars = 0;
    for (int i = 0; i < table.count; ++i) raceCars += table.IsTrafficCar(i) ? 0 : 1;
    if (raceCars == 0) return nullptr;
    int n = turn % raceCars;
    for (int i = 0; i < table.count; ++i)
        if (!table.IsTrafficCar(i) && n-- == 0) return table.GetName(i);
    return nullptr;
}
}  // namespace

// A stand-in driver for one grid row, its car loaded (a human's into the
// row's slot, any other into the first free one) and registered as the
// race rules and the players expect. Null when there is no car for it.
AI::StandInEntity* AI::System::spawnStandInRow(int row, int type, int player) {
    GameRules* rules = GetGameRules();
    CarManager* cars = GetCarManager();
    const CarTable* table = GetCarTable();
    const RaceEntry* e = rules ? rules->GetRaceEntry(row) : nullptr;
    if (!cars || !e || !table || table->count <= 0 || mStubDriverCount >= kStubRaceCars) return nullptr;
    // The row's car when the table has it, else the table's race cars (not
    // its traffic cars) in turn.
    const char* name = table->GetCarName(e->mCarId);
    if (!name || !*name) name = raceCarInTurn(*table, row);
    if (!name || !*name) return nullptr;
    StandInEntity* driver = new ("AI::Entity", CLASS_LEVEL) StandInEntity();
    if (!driver) return nullptr;
    driver->mType = type;
    mStubDrivers[mStubDriverCount++] = driver;
    const bool human = player >= 0;
    const bool automatic = !human || rules->GetSetting(kSettingPlayer1Transmission + player) == 1;
    const int kind = human ? 0 : (type == kEntityCop ? 3 : 2);
    if (human) {
        rules->mPlayerCarSlot[player] = row;
        SetPlayerEntity(player, driver);
    }
    QVVehicle* car = cars->LoadCar(name, 0, driver, kind, automatic, human ? row : -1);
    driver->SetActive(car != nullptr);
    // Police cars do not race.
    if (type == kEntityPlayer || type == kEntityRacer || type == kEntityPerp) AddRaceCar(driver);
    return driver;
}

void AI::System::SpawnPlayerCar(int row, int player) { spawnStandInRow(row, kEntityPlayer, player); }

void AI::System::SpawnRacerOrPerp(int row, bool perps, bool skin16) {
    (void)skin16;
    spawnStandInRow(row, perps ? kEntityPerp : kEntityRacer, -1);
}

void AI::System::SpawnCop(int row, int player) {
    spawnStandInRow(row, player >= 0 ? kEntityPlayerCop : kEntityCop, player);
}

void AI::System::releaseStandIns() {
    // The list destroys the entities it holds; a driver left out of it is ours.
    for (int i = 0; i < mStubDriverCount; ++i) {
        if (mStubDrivers[i]->GetListIndex() < 0) delete mStubDrivers[i];
        mStubDrivers[i] = nullptr;
    }
    mStubDriverCount = 0;
}
