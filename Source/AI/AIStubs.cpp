// Stub of the AI system: entities only as the tests and the stubs add them.
#include "Source/AI/AISystem.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/World/StubJournal.h"

#include "nixa/math.h"

void AI::System::Update() { StubJournal::Note("AI::System::Update"); }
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

NewtonBody* AI::Car::GetPhysicsBody() const { return mVehicle ? mVehicle->mBody : nullptr; }

bool AI::System::FindNearestRoadPosition(const VECTOR3* point, bool, Car*, VECTOR3* position, MATRIX3* orientation) {
    ++mRoadQueries;
    if (!mStubRoadAnswers || !point) return false;
    *position = *point;
    *orientation = MATRIX3{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    return true;
}
