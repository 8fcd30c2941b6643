// The entity registry: registration, the pair distances, the neighbour
// lists, thinking by slot parity, the type names and the iterators.
#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "Source/AI/AISystem.h"
#include "Source/AI/Entity.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/FakeCarEntity.h"

namespace {

// An entity at a point that counts its thinking.
class PointEntity : public AI::Entity {
public:
    explicit PointEntity(VECTOR3 at, int type = AI::kEntityRacer) : mAt(at), mType(type) {}
    int GetType() const override { return mType; }
    // Hands out the address of mAt, so a test moves the entity by writing mAt. The stored pair
    // distances do not follow until Update or RecomputePair measures them again.
    const VECTOR3* GetPosition() const override { return &mAt; }
    bool Think() override {
        ++mThinks;
        return true;
    }
    VECTOR3 mAt;
    int mType;
    int mThinks = 0;
};

// Gives each test a fresh current entity list. Entities join it while they are being constructed,
// Update then measures the pairs, builds the neighbour lists and lets entities think, and the
// tests read the results by slot or through the entity. TearDown deletes the entities before the
// list they are registered in.
class EntityRegistry : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureGameHeap();
        list = AI::CreateEntityList();
        ASSERT_NE(nullptr, list);
    }
    void TearDown() override {
        list->DeleteAll();
        AI::DestroyEntityList();
    }
    // Nothing here calls Add, because construction registers the entity. The order of the add
    // calls therefore decides the slots, which the pair indices and the thinking parity in the
    // tests rely on.
    PointEntity* add(VECTOR3 at, bool active = true, int type = AI::kEntityRacer) {
        PointEntity* e = new ("PointEntity", CLASS_LEVEL) PointEntity(at, type);
        if (e) e->SetActive(active);
        return e;
    }
    AI::Entity::List* list = nullptr;
};

TEST_F(EntityRegistry, PairsOfAnInactiveEntityHoldTheMaximumAndItHasNoNeighbours) {
    PointEntity* a = add({0, 0, 0});
    PointEntity* b = add({1, 0, 0}, false);
    PointEntity* c = add({3, 4, 0});
    list->Update();
    // An active entity's pair with itself is measured like any other (0).
    const struct {
        // Slots 0 and 2 are at the origin and (3, 4, 0), so their squared distance is 9 + 16 = 25
        // and the distance 5. Slot 1 is only 1 away from slot 0 but inactive, so its pairs hold
        // FLT_MAX, even the one with itself.
        int i, j;
        float squared, distance;
    } pairs[] = {
        {0, 0, 0.0f, 0.0f}, {1, 0, FLT_MAX, FLT_MAX}, {1, 1, FLT_MAX, FLT_MAX},
        {2, 1, FLT_MAX, FLT_MAX}, {2, 0, 25.0f, 5.0f},      {2, 2, 0.0f, 0.0f},
    };
    for (const auto& p : pairs) {
        const AI::EntityPair* pair = list->GetPair(p.i, p.j);
        ASSERT_NE(nullptr, pair);
        EXPECT_EQ(p.squared, pair->squaredDistance) << p.i << "," << p.j;
        EXPECT_EQ(p.distance, pair->distance) << p.i << "," << p.j;
        EXPECT_EQ(pair, list->GetPair(p.j, p.i)) << "one record for both orders";
    }
    // The inactive b still counts as a neighbour of a; its FLT_MAX sorts it behind c at 5. The
    // reverse does not hold, as b's own list stays empty.
    ASSERT_EQ(2, a->GetNeighbourCount());
    EXPECT_EQ(c, a->GetNeighbour(0));
    EXPECT_EQ(b, a->GetNeighbour(1)) << "inactive ones last";
    EXPECT_EQ(0, b->GetNeighbourCount());
    EXPECT_EQ(5.0f, a->GetDistanceTo(c));
    EXPECT_EQ(25.0f, c->GetSquaredDistanceTo(a));
    EXPECT_EQ(FLT_MAX, a->GetDistanceTo(b));
    EXPECT_EQ(25.0f, a->SquaredDistanceNow(c));
}

TEST_F(EntityRegistry, PairIndexIsTriangular) {
    const struct {
        // With the larger slot as hi and the smaller as lo, the index is hi * (hi + 1) / 2 + lo.
        // Slots 1 and 2 give 3 + 1 = 4, and 49 with 49 gives 1225 + 49 = 1274, the last record.
        int a, b, index;
    } cases[] = {{0, 0, 0}, {0, 1, 1}, {1, 1, 2}, {2, 0, 3}, {1, 2, 4}, {49, 49, AI::Entity::List::kPairs - 1}};
    for (const auto& c : cases) EXPECT_EQ(c.index, AI::Entity::List::PairIndex(c.a, c.b)) << c.a << "," << c.b;
    // 50 * 51 / 2 records: each unordered pair once, and each slot with itself.
    EXPECT_EQ(1275, AI::Entity::List::kPairs);
}

TEST_F(EntityRegistry, NeighboursAreNearestFirstAndGoingInactiveEmptiesThem) {
    // The others are added at distances 30, 2 and 10, so slot order and distance order differ and
    // the expected order can only come from sorting.
    PointEntity* self = add({0, 0, 0});
    PointEntity* far = add({0, 0, 30});
    PointEntity* near = add({0, 2, 0});
    PointEntity* middle = add({-10, 0, 0});
    list->Update();
    ASSERT_EQ(3, self->GetNeighbourCount());
    EXPECT_EQ(near, self->GetNeighbour(0));
    EXPECT_EQ(middle, self->GetNeighbour(1));
    EXPECT_EQ(far, self->GetNeighbour(2));
    // Moved, the list is rebuilt from the matrix of the last update only.
    far->mAt = {0, 0, 1};
    // The entity now stands 1 away, but its stored distance is still 30, so it stays last.
    self->RebuildNeighbours();
    EXPECT_EQ(far, self->GetNeighbour(2));
    // Measures only the pair of self (slot 0) and far (slot 1). The stored distance becomes 1,
    // less than the 2 of near, so the next rebuild puts far first.
    list->RecomputePair(0, 1);
    self->RebuildNeighbours();
    EXPECT_EQ(far, self->GetNeighbour(0));
    // Going inactive empties the list at once, without waiting for an Update.
    self->SetActive(false);
    EXPECT_EQ(0, self->GetNeighbourCount());
    self->SetActive(true);
    self->Reset();
    EXPECT_EQ(0, self->GetNeighbourCount());
}

TEST_F(EntityRegistry, EvenSlotsThinkEveryOtherUpdateOddSlotsEveryUpdate) {
    PointEntity* e[4];
    for (int i = 0; i < 4; ++i) e[i] = add({float(i), 0, 0}, i != 2);  // inactive ones think too
    // Rows are updates, columns are slots. The even slots think when the tick count before the
    // update is even: on updates 0 and 2 but not 1, so they end at 2 thoughts while the odd slots
    // reach 3.
    const int expected[3][4] = {{1, 1, 1, 1}, {1, 2, 1, 2}, {2, 3, 2, 3}};
    for (int tick = 0; tick < 3; ++tick) {
        // Read before Update, so this also shows that each update adds exactly one tick.
        EXPECT_EQ(uint32_t(tick), list->GetTicks());
        list->Update();
        for (int i = 0; i < 4; ++i) EXPECT_EQ(expected[tick][i], e[i]->mThinks) << "tick " << tick << " slot " << i;
    }
    list->ResetTicks();
    EXPECT_EQ(0u, list->GetTicks());
}

TEST_F(EntityRegistry, TheFiftyFirstEntityIsRefusedWithAReport) {
    for (int i = 0; i < AI::kMaxEntities; ++i) ASSERT_EQ(i, add({float(i), 0, 0})->GetListIndex());
    // The capture starts after the list is full, so the report found in it belongs to the extra
    // entity.
    testsupport::DeviceCapture out(PRINTDEV_CONSOLE, PRINTCH_GENERAL);
    PointEntity* extra = new ("PointEntity", CLASS_LEVEL) PointEntity({0, 0, 0});
    ASSERT_NE(nullptr, extra);
    // Being refused does not stop the construction: the entity exists but has no slot, which -1
    // stands for.
    EXPECT_EQ(-1, extra->GetListIndex());
    EXPECT_EQ(AI::kMaxEntities, list->GetCount());
    EXPECT_TRUE(out.contains({"entity list", "50"})) << out.takeText();
    extra->SetActive(true);
    list->Update();
    // Update reaches entities through the list, so one without a slot does not think even when
    // active.
    EXPECT_EQ(0, extra->mThinks);
    EXPECT_EQ(0, extra->GetNeighbourCount());
    // Without a slot there is no pair record. The distance calls then answer FLT_MAX in both
    // directions instead of measuring.
    EXPECT_EQ(nullptr, extra->GetPairData(list->GetAt(0)));
    EXPECT_EQ(FLT_MAX, extra->GetDistanceTo(list->GetAt(0)));
    EXPECT_EQ(FLT_MAX, list->GetAt(0)->GetSquaredDistanceTo(extra));
    // Registering by hand is refused in the same way while the list is full.
    EXPECT_EQ(-1, list->Add(extra));
    delete extra;  // not the list's
}

TEST_F(EntityRegistry, DeleteAllDestroysInSlotOrderAndZeroesTheTicks) {
    // The return value is the number of entities destroyed; an empty list is allowed and gives 0.
    EXPECT_EQ(0, list->DeleteAll());
    add({0, 0, 0});
    add({1, 0, 0});
    list->Update();
    EXPECT_EQ(2, list->DeleteAll());
    EXPECT_EQ(0, list->GetCount());
    // The Update above had brought the count to 1, so the zero comes from DeleteAll.
    EXPECT_EQ(0u, list->GetTicks());
    EXPECT_EQ(0, add({0, 0, 0})->GetListIndex()) << "slots start again at 0";
}

TEST_F(EntityRegistry, IteratorsWalkTheSlotsAndTheWantedType) {
    AI::Entity::List::Iterator empty(list);
    EXPECT_EQ(nullptr, empty.First());
    EXPECT_TRUE(empty.IsDone());
    PointEntity* racer = add({0, 0, 0}, true, AI::kEntityRacer);
    PointEntity* cop = add({0, 0, 0}, true, AI::kEntityCop);
    PointEntity* racer2 = add({0, 0, 0}, true, AI::kEntityRacer);
    std::vector<AI::Entity*> walked;
    AI::Entity::List::Iterator it(list);
    // First starts the walk and a null result ends it, so this loop needs no IsDone.
    for (AI::Entity* e = it.First(); e; e = it.Next()) walked.push_back(e);
    EXPECT_EQ((std::vector<AI::Entity*>{racer, cop, racer2}), walked);
    EXPECT_TRUE(it.IsDone());
    AI::Entity::List::TypedIterator racers(list, AI::kEntityRacer);
    EXPECT_EQ(racer, racers.First());
    // The cop in slot 1, between the two racers, is skipped.
    EXPECT_EQ(racer2, racers.Next());
    EXPECT_EQ(nullptr, racers.Next());
    EXPECT_TRUE(racers.IsDone());
    racers.SetWantedType(AI::kEntityCop);
    EXPECT_EQ(AI::kEntityCop, racers.GetWantedType());
    // The walk had run to its end, so it is started again with First after the wanted type
    // changes.
    EXPECT_EQ(cop, racers.First());
    EXPECT_EQ(cop, cop->AsCop<PointEntity>());
    // The result depends on the entity's type value, not on its C++ class: both are PointEntity,
    // yet only the cop is returned.
    EXPECT_EQ(nullptr, racer->AsCop<PointEntity>());
}

TEST(EntityTypeNames, ExactNamesBothWays) {
    const struct {
        const char* name;
        // The whole string has to match, including case, spaces and the comma that belongs to the
        // name of type 9. "perp", "Racer " with its space and the empty string therefore give -1.
        int type;
    } cases[] = {
        {"Racer", 0},       {"Player", 1}, {"PlayerCop", 2},  {"Cop", 3},         {"Traffic", 4},
        {"Perp", 5},        {"NetCar", 6}, {"Helicopter", 7}, {"Spikestrip", 8},  {"kHeliProjectile,", 9},
        {"perp", -1},       {"kHeliProjectile", -1},          {"", -1},          {"Racer ", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.type, AI::GetEntityTypeByName(c.name)) << c.name;
        // The way back is checked only for real types, since -1 has no name to compare.
        if (c.type >= 0) EXPECT_STREQ(c.name, AI::GetEntityTypeName(c.type));
    }
    EXPECT_EQ(-1, AI::GetEntityTypeByName(nullptr));
}

// The AI system owns the list from Init to DeInit; the stand-in drivers of
// its level start register in it and go with it at level end.
TEST(AISystemEntities, InitMakesTheListCurrentAndDeInitForgetsIt) {
    // This test has no fixture, so it sets up the heap itself before anything is allocated from
    // it.
    EnsureGameHeap();
    AI::System ai;
    ai.Init();
    AI::Entity::List* list = ai.GetEntityList();
    ASSERT_NE(nullptr, list);
    // Both ways of asking must give the same list, because entities built below are not told which
    // list to join.
    EXPECT_EQ(list, AI::GetCurrentEntityList());
    testsupport::FakeCarEntity* driver = new ("AI::Entity", CLASS_LEVEL) testsupport::FakeCarEntity();
    ASSERT_NE(nullptr, driver);
    EXPECT_EQ(0, driver->GetListIndex());
    testsupport::FakeCarEntity* other = new ("AI::Entity", CLASS_LEVEL) testsupport::FakeCarEntity();
    ASSERT_NE(nullptr, other);
    driver->SetActive(true);
    other->SetActive(true);
    ai.Update();
    EXPECT_EQ(1u, list->GetTicks());
    // With two active drivers registered, one update makes the other driver the only neighbour.
    EXPECT_EQ(1, driver->GetNeighbourCount());
    ai.LevelReset();
    EXPECT_EQ(0u, list->GetTicks());
    EXPECT_EQ(0, driver->GetNeighbourCount());
    // The level end empties the list and takes the drivers with it, so driver and other must not
    // be used after this line.
    ai.LevelDeInit();
    EXPECT_EQ(0, list->GetCount());
    ai.DeInit();
    // Asked through the free functions, because the list pointer saved above must not be used once
    // DeInit has run.
    EXPECT_EQ(nullptr, AI::GetEntityList());
    EXPECT_EQ(nullptr, AI::GetCurrentEntityList());
}

}  // namespace
