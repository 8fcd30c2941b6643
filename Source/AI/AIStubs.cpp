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

void AI::System::spawnStandIns() {
    GameRules* rules = GetGameRules();
    CarManager* cars = GetCarManager();
    const CarTable* table = GetCarTable();
    if (!cars || !rules || !table || table->count <= 0) return;
    int rows = rules->mTotalEntries < kGridEntries ? rules->mTotalEntries : kGridEntries;
    if (rows > kStubRaceCars) rows = kStubRaceCars;
    for (int pass = 0; pass < 2; ++pass) {
        for (int r = 0; r < rows; ++r) {
            const RaceEntry* e = rules->GetRaceEntry(r);
            const bool human = e->mHuman != 0;
            if (human != (pass == 0)) continue;
            // The row's car when the table has it, else the table's race
            // cars (not its traffic cars) in turn.
            const char* name = table->GetCarName(e->mCarId);
            if (!name || !*name) name = raceCarInTurn(*table, r);
            if (!name || !*name) continue;
            StandInEntity* driver = new ("AI::Entity", CLASS_LEVEL) StandInEntity();
            if (!driver) continue;
            driver->mType = human ? (e->mCop ? kEntityPlayerCop : kEntityPlayer) : (e->mCop ? kEntityCop : kEntityRacer);
            mStubDrivers[mStubDriverCount++] = driver;
            const int player = r == rules->mPlayerCarSlot[1] ? 1 : 0;
            const bool automatic = !human || rules->GetSetting(kSettingPlayer1Transmission + player) == 1;
            const int type = human ? 0 : (e->mCop ? 3 : 2);
            QVVehicle* car = cars->LoadCar(name, 0, driver, type, automatic, human ? r : -1);
            driver->SetActive(car != nullptr);
            if (human) SetPlayerEntity(player, driver);
            // Police cars do not race.
            if (driver->mType == kEntityPlayer || driver->mType == kEntityRacer) AddRaceCar(driver);
        }
    }
}

void AI::System::releaseStandIns() {
    // The list destroys the entities it holds; a driver left out of it is ours.
    for (int i = 0; i < mStubDriverCount; ++i) {
        if (mStubDrivers[i]->GetListIndex() < 0) delete mStubDrivers[i];
        mStubDrivers[i] = nullptr;
    }
    mStubDriverCount = 0;
}
