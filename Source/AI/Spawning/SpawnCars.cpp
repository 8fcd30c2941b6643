// The level start's car spawners: the driver of every grid row (a human's
// race car or police car, an AI racer or perpetrator, an AI cop), its car
// loaded, placed on its grid position and registered with the race.
#include <new>

#include "Source/AI/AISystem.h"
#include "Source/AI/Appearance.h"
#include "Source/AI/Pursuit/AICop.h"
#include "Source/AI/Pursuit/Perp.h"
#include "Source/AI/Pursuit/PlayerCop.h"
#include "Source/AI/Pursuit/PursuitDirector.h"
#include "Source/AI/Racing/AIPlayer.h"
#include "Source/AI/Racing/AIRacer.h"
#include "Source/FrontEnd/FrontEndServices.h"
#include "Source/Game_Objects/car/CarTable.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Game/Race.h"
#include "Source/Core/Game/RaceManager.h"
#include "Source/Core/Memory.h"
#include "Source/Core/GameClock.h"
#include "Source/Core/SystemManager.h"
#include "Source/Game_Objects/car/CarManager.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/Game_Objects/car/RenderedCar.h"
#include "Source/Game_Objects/car/VehicleManager.h"
#include "Source/World/Bodies/Newton.h"
#include "nixa/math.h"
#include "nixa/print.h"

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

// The radio names a car by the colour of the skin it wears.
void takePaintColour(AI::Car* driver, const QVVehicle* car, int skin) {
    if (!car || !car->mVehicle) return;
    const int colour = car->mVehicle->GetSkinColorId(skin);
    if (colour >= 0) driver->mPaintColourId = colour;
}
}  // namespace

QVVehicle* AI::System::PlaceHumanCar(Car* driver, int row, int player, int skin, const char* carName) {
    GameRules* rules = GetGameRules();
    CarManager* cars = GetCarManager();
    if (!driver || !rules || !cars || player < 0 || player > 1) return nullptr;
    rules->mPlayerCarSlot[player] = row;
    SetPlayerEntity(player, driver);
    // A human races the gearbox of the player's profile, as the car
    // selection shows and sets it: 1 is the manual, anything else automatic.
    // Nobody shifts gears in an unattended run: the AI drives an automatic.
    const PlayerProfile* profile = rules->GetDriverProfile(player);
    const bool automatic = !profile || profile->mTransmission != 1 || IsUnattendedRace();
    QVVehicle* car = cars->LoadCar(carName, skin, driver, skin == 16 ? 1 : 0, automatic, row);
    driver->SetActive(car != nullptr);
    takePaintColour(driver, car, skin);
    return car;
}

QVVehicle* AI::System::PlaceAIRaceCar(Car* driver, int skin, const char* carName) {
    CarManager* cars = GetCarManager();
    if (!driver || !cars) return nullptr;
    QVVehicle* car = cars->LoadCar(carName, skin, driver, 2, true, -1);
    driver->SetActive(car != nullptr);
    takePaintColour(driver, car, skin);
    AddRaceCar(driver);
    return car;
}

// Loads the car of grid row j for its driver (a human's into the row's
// slot, any other into the first free one) and registers the driver as the
// race rules and the players expect. Null, with the driver destroyed, when
// there is no car for it, or when the entity list is full: a driver outside
// the list would never be driven, and its car would stand on the road.
AI::Car* AI::System::spawnRow(int row, Car* driver, int player, int skin, const char* racerName) {
    GameRules* rules = GetGameRules();
    CarManager* cars = GetCarManager();
    const CarTable* table = GetCarTable();
    const RaceEntry* e = rules ? rules->GetRaceEntry(row) : nullptr;
    // The row's car when the table has it, else the table's race cars (not
    // its traffic cars) in turn.
    const char* name = table ? table->GetCarName(e ? e->mCarId : -1) : nullptr;
    if ((!name || !*name) && table) name = raceCarInTurn(*table, row);
    if (!driver || !cars || !e || !name || !*name || driver->GetListIndex() < 0) {
        // The list owns a driver it holds; one it could not take is ours.
        if (driver && driver->GetListIndex() < 0) {
            PRINT_printf(PRINTCH_GENERAL, "AI: the entity list is full; grid row %d gets no car\n", row);
            delete driver;
        }
        return nullptr;
    }
    const int type = driver->GetType();
    if (player >= 0) {
        PlaceHumanCar(driver, row, player, skin, name);
        // A human's police car does not race.
        if (type == kEntityPlayer) AddRaceCar(driver);
    } else if (type == kEntityCop) {
        // An AI cop neither races nor takes a paint colour for the radio.
        driver->SetActive(cars->LoadCar(name, skin, driver, 3, true, -1) != nullptr);
    } else {
        PlaceAIRaceCar(driver, skin, name);
    }
    // The race keeps the row's kind: who is human decides when the race ends.
    RaceManager* races = GetSubsystem<RaceManager>(SLOT_RACEMANAGER);
    // An AI racer goes by its prototype's name; a car without one by the car's.
    const char* shown = racerName && *racerName ? racerName : name;
    if (Race* race = races ? races->GetRace() : nullptr) race->SetupRacerEntry(row, type, shown, nullptr, 0, 0);
    return driver;
}


void AI::System::SpawnPlayerCar(int row, int player) {
    const VehicleProto* proto = nullptr;
    for (int i = 0; i < mProtos.count && !proto; ++i)
        if (mProtos.protos[i]->GetType() == kEntityPlayer) proto = mProtos.protos[i]->AsPlayerProto();
    // The human's car wears the skin chosen for the grid entry.
    GameRules* rules = GetGameRules();
    const RaceEntry* e = rules ? rules->GetRaceEntry(row) : nullptr;
    const int skin = e ? ValidateSkin(e->mColour) : 0;
    spawnRow(row, new ("AI::Entity", CLASS_LEVEL) AIPlayer(proto), player, skin);
}

void AI::System::SpawnRacerOrPerp(int row, bool perps, bool skin16) {
    GameRules* rules = GetGameRules();
    RaceEntry* e = rules ? rules->GetRaceEntry(row) : nullptr;
    if (!e) return;
    const CarTable* table = GetCarTable();
    const CarTableEntry* car = table ? table->FindEntry(e->mCarId) : nullptr;
    // The prototype of the row's id among those of the kind, else the last one.
    const int kind = perps ? kEntityPerp : kEntityRacer;
    Proto* proto = nullptr;
    for (int i = 0; i < mProtos.count; ++i) {
        if (mProtos.protos[i]->GetType() != kind) continue;
        proto = mProtos.protos[i];
        if (proto->GetId() == e->mProtoId) break;
    }
    if (perps) {
        // Any skin of the car, drawn.
        const int skins = car && car->skinCount > 0 ? car->skinCount : 1;
        const int skin = int(GameRandom() % uint32_t(skins));
        e->mColour = skin;
        PerpProto* perp = proto ? proto->AsPerpProto() : nullptr;
        spawnRow(row, new ("AI::Entity", CLASS_LEVEL) Perp(perp), -1, skin, perp ? perp->mDescription.name : nullptr);
        return;
    }
    AIRacerProto* racer = proto ? proto->AsRacerProto() : nullptr;
    const RacerAttributes personality = racer ? racer->mAttributes : RacerAttributes{};
    // A skin of the racer's colour; the special skin only when a human took it before.
    int skin = car ? car->PickSkin(personality.colour) : 0;
    if (skin == 16 && !skin16) skin = 0;
    e->mColour = skin;
    spawnRow(row, new ("AI::Entity", CLASS_LEVEL) AIRacer(racer, personality), -1, skin,
             racer ? racer->mDescription.name : nullptr);
}

void AI::System::SpawnCop(int row, int player) {
    if (player >= 0) {
        const VehicleProto* proto = nullptr;
        for (int i = 0; i < mProtos.count && !proto; ++i)
            if (mProtos.protos[i]->GetType() == kEntityPlayerCop) proto = mProtos.protos[i]->AsPlayerCopProto();
        spawnRow(row, new ("AI::Entity", CLASS_LEVEL) PlayerCop(proto), player, kCopSkinNumber);
        return;
    }
    // One of the cop prototypes, drawn.
    int cops = 0;
    for (int i = 0; i < mProtos.count; ++i) cops += mProtos.protos[i]->GetType() == kEntityCop ? 1 : 0;
    const VehicleProto* proto = nullptr;
    if (cops > 0) {
        int n = int(GameRandom() % uint32_t(cops));
        for (int i = 0; i < mProtos.count && !proto; ++i)
            if (mProtos.protos[i]->GetType() == kEntityCop && n-- == 0) proto = mProtos.protos[i]->AsCopProto();
    }
    GameRules* rules = GetGameRules();
    const RaceEntry* e = rules ? rules->GetRaceEntry(row) : nullptr;
    Car* made = spawnRow(row, new ("AI::Entity", CLASS_LEVEL) AICop(proto), -1, kCopSkinNumber);
    AICop* cop = made ? made->AsCop<AICop>() : nullptr;
    if (!cop) return;
    // The director wakes its cops; a full pool leaves this one asleep for good.
    cop->SetActive(false);
    const bool roadblock = e && e->mRoadblock != 0;
    const bool taken = roadblock ? mPursuitDirector.AddRoadblockCop(cop) : mPursuitDirector.AddPatrolCop(cop);
    if (!taken)
        PRINT_printf(PRINTCH_GENERAL, "AI: no room for another %s cop; the cop of grid row %d stays parked\n",
                     roadblock ? "roadblock" : "patrol", row);
}
