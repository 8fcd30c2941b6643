// Stub of the AI system: the entity list, prototypes and tuning are the
// AI's own; the entities are stand-ins made by the stub level start and the tests.
#include "Source/AI/AISystem.h"
#include "Source/AI/PlayerCarStandIn.h"
#include <new>

#include "Source/Core/Game/GameRules.h"
#include "Source/Core/GameClock.h"
#include "Source/Core/Memory.h"
#include "Source/Game_Objects/Common/Newton.h"
#include "Source/Game_Objects/car/VehicleManager.h"
#include "Source/Game_Objects/car/CarManager.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/World/StubJournal.h"

#include "nixa/math.h"

#include <cstring>

void AI::System::Update() {
    StubJournal::Note("AI::System::Update");
    if (Entity::List* list = GetEntityList()) list->Update();
    for (int i = 0; i < mStubDriverCount; ++i)
        if (mStubDrivers[i]) DriveStandInCar(*this, *mStubDrivers[i]);
}
void AI::System::PostPhysicsUpdate() { StubJournal::Note("AI::System::PostPhysicsUpdate"); }
void AI::System::SchedulerTick() { StubJournal::Note("AI::UpdateScheduler::Tick"); }

const VECTOR3* AI::StandInEntity::GetPosition() const {
    const NewtonBody* body = mHasCar ? mCar.GetPhysicsBody() : nullptr;
    return body ? &body->position : &mPosition;
}

AI::Entity* AI::System::FindRaceCarByCarIndex(int carIndex) {
    Entity::List::Iterator it(GetEntityList());
    for (Entity* e = it.First(); e; e = it.Next()) {
        Car* car = e->AsCar();
        if (e->AsRaceCar() && car && car->GetCarIndex() == carIndex) return e;
    }
    return nullptr;
}

int AI::System::PickRandomPerpProto() {
    int candidates[kMaxProtos];
    int n = 0;
    for (int i = 0; i < mProtos.count; ++i)
        if (mProtos.protos[i]->AsPerpProto()) candidates[n++] = mProtos.protos[i]->GetId();
    return n ? candidates[GameRandom() % uint32_t(n)] : -1;
}

int AI::System::PickRandomProtoInRange(int low, int high) {
    int candidates[kMaxProtos];
    int n = 0;
    for (int i = 0; i < mProtos.count; ++i) {
        Proto* p = mProtos.protos[i];
        const AIRacerProto* racer = p->GetType() == kEntityRacer ? p->AsRacerProto() : nullptr;
        if (racer && racer->mAttributes.skill >= low && racer->mAttributes.skill <= high) candidates[n++] = p->GetId();
    }
    return n ? candidates[GameRandom() % uint32_t(n)] : -1;
}

NewtonBody* AI::Car::GetPhysicsBody() const { return mVehicle ? mVehicle->mBody : nullptr; }

QVVehicle* AI::System::GetFocusCar() {
    CarManager* cars = GetCarManager();
    return cars ? cars->GetCar(0) : nullptr;
}

bool AI::System::FindNearestRoadPosition(const VECTOR3* point, bool, Car*, VECTOR3* position, MATRIX3* orientation) {
    ++mRoadQueries;
    if (!mStubRoadAnswers || !point) return false;
    *position = *point;
    *orientation = MATRIX3{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    return true;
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

AI::System::System() { mTuning = Tuning{}; }

AI::System::~System() {
    LevelDeInit();
    if (mInitDone) DeInit();
    mProtos.DestroyAll();
}

void AI::System::Init() {
    mTuning = Tuning{};
    CreateEntityList();
    LoadProtos(&mProtos);
    mInitDone = true;
}

void AI::System::DeInit() {
    mTuning = Tuning{};
    DestroyEntityList();
    mProtos.DestroyAll();
    mInitDone = false;
}

void AI::System::LevelInit() {
    LevelDeInit();
    GameRules* rules = GetGameRules();
    // Cop mode: police cars among the racers.
    LoadTuning(&mTuning, rules ? rules->mDifficulty : 0, rules && rules->mAICops != 0);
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
            if (car) driver->mCar.mCarIndex = car->mSlot;
            driver->SetActive(car != nullptr);
        }
    }
}

void AI::System::LevelReset() {
    Entity::List* list = GetEntityList();
    if (!list) return;
    Entity::List::Iterator it(list);
    for (Entity* e = it.First(); e; e = it.Next()) e->Reset();
    list->ResetTicks();
}

void AI::System::LevelDeInit() {
    // The list destroys the entities it holds; a driver left out of it is ours.
    for (int i = 0; i < mStubDriverCount; ++i) {
        if (mStubDrivers[i]->GetListIndex() < 0) delete mStubDrivers[i];
        mStubDrivers[i] = nullptr;
    }
    mStubDriverCount = 0;
    if (Entity::List* list = GetEntityList()) list->DeleteAll();
    mTuning = Tuning{};
}
