// Stub of the AI system: entities only as the tests and the stubs add them.
#include "Source/AI/AISystem.h"
#include "Source/AI/PlayerCarStandIn.h"
#include <new>

#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Memory.h"
#include "Source/Game_Objects/car/VehicleManager.h"
#include "Source/Game_Objects/car/CarManager.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/World/StubJournal.h"

#include "nixa/math.h"

#include <cstring>

void AI::System::Update() {
    StubJournal::Note("AI::System::Update");
    for (int i = 0; i < mStubDriverCount; ++i)
        if (mStubDrivers[i]) DriveStandInCar(*this, *mStubDrivers[i]);
}
void AI::System::PostPhysicsUpdate() { StubJournal::Note("AI::System::PostPhysicsUpdate"); }
void AI::System::SchedulerTick() { StubJournal::Note("AI::UpdateScheduler::Tick"); }

void AI::Entity::List::Add(Entity* entity) {
    if (!entity) return;
    entity->mNext = nullptr;
    if (mLast) mLast->mNext = entity;
    else mFirst = entity;
    mLast = entity;
}

AI::Entity* AI::Entity::List::Iterator::First() {
    mCurrent = mList ? mList->mFirst : nullptr;
    return mCurrent;
}

AI::Entity* AI::Entity::List::Iterator::Next() {
    if (mCurrent) mCurrent = mCurrent->mNext;
    return mCurrent;
}

AI::Entity* AI::System::FindRaceCarByCarIndex(int carIndex) {
    Entity::List::Iterator it(&mEntities);
    for (Entity* e = it.First(); e; e = it.Next()) {
        Car* car = e->AsCar();
        if (e->AsRaceCar() && car && car->GetCarIndex() == carIndex) return e;
    }
    return nullptr;
}

int AI::System::PickRandomPerpProto() {
    int candidates[kStubProtos];
    int n = 0;
    for (int i = 0; i < mProtoCount && i < kStubProtos; ++i)
        if (mProtos[i].perp) candidates[n++] = mProtos[i].id;
    return n ? candidates[MATH_random() % uint32_t(n)] : -1;
}

int AI::System::PickRandomProtoInRange(int low, int high) {
    int candidates[kStubProtos];
    int n = 0;
    for (int i = 0; i < mProtoCount && i < kStubProtos; ++i)
        if (!mProtos[i].perp && mProtos[i].skill >= low && mProtos[i].skill <= high) candidates[n++] = mProtos[i].id;
    return n ? candidates[MATH_random() % uint32_t(n)] : -1;
}

int AI::FindPaintColour(const char* name) {
    static const char* const kColours[] = {"black",  "blue",   "red",   "yellow", "white", "silver",     "gold",
                                           "purple", "green",  "brown", "orange", "light blue", "light green"};
    for (int id = 0; name && id < int(sizeof kColours / sizeof kColours[0]); ++id)
        if (strcmp(name, kColours[id]) == 0) return id;
    return -1;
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

AI::System::~System() { LevelDeInit(); }

void AI::System::LevelInit() {
    LevelDeInit();
    CarManager* cars = GetCarManager();
    GameRules* rules = GetGameRules();
    const CarTable* table = GetCarTable();
    if (!cars || !rules || !table || table->count <= 0) return;
    int rows = rules->mTotalEntries < kGridEntries ? rules->mTotalEntries : kGridEntries;
    if (rows > kStubRaceCars) rows = kStubRaceCars;
    for (int pass = 0; pass < 2; ++pass) {
        for (int r = 0; r < rows; ++r) {
            const RaceEntry* e = rules->GetRaceEntry(r);
            const bool human = e->mHuman != 0;
            if (human != (pass == 0)) continue;
            // The row's car when the table has it, else the table's cars in turn.
            const char* name = table->GetCarName(e->mCarId);
            if (!name || !*name) name = table->GetName(r % table->count);
            if (name && !*name) name = nullptr;
            void* memory = operator new(sizeof(Entity), "AI::Entity", CLASS_LEVEL);
            if (!name || !memory) {
                if (memory) operator delete(memory, "AI::Entity", CLASS_LEVEL);
                continue;
            }
            Entity* driver = new (memory) Entity();
            driver->mType = human ? (e->mCop ? 2 : 1) : (e->mCop ? 3 : 0);
            mStubDrivers[mStubDriverCount++] = driver;
            const int player = r == rules->mPlayerCarSlot[1] ? 1 : 0;
            const bool automatic = !human || rules->GetSetting(kSettingPlayer1Transmission + player) == 1;
            const int type = human ? 0 : (e->mCop ? 3 : 2);
            QVVehicle* car = cars->LoadCar(name, 0, driver, type, automatic, human ? r : -1);
            if (car) driver->mCar.mCarIndex = car->mSlot;
        }
    }
}

void AI::System::LevelDeInit() {
    for (int i = 0; i < mStubDriverCount; ++i) {
        mStubDrivers[i]->~Entity();
        operator delete(mStubDrivers[i], "AI::Entity", CLASS_LEVEL);
        mStubDrivers[i] = nullptr;
    }
    mStubDriverCount = 0;
}
