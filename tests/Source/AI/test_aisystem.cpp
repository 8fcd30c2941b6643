// The AI system's own work: the drive scheduler, the race ranking, the
// prototype picks and queries, the road placement on the demo network, the
// players' and race cars' lists and the level life cycle around them.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Source/AI/AISystem.h"
#include "Source/Core/GameClock.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/World/Bodies/Newton.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/PrintCapture.h"
#include "tools/demo/demoaipaths.h"
#include "tools/formats/aipaths.h"
#include "tests/support/FakeCarEntity.h"

namespace {

// An entity of a given type that counts its drives.
class DriveProbe : public AI::Entity {
public:
    // Constructing a probe is what enters it in the current list: Make adds nothing itself, yet
    // the scheduler finds the probes through that list. The list must therefore be current before
    // a probe is built.
    explicit DriveProbe(int type) : mType(type) {}
    int GetType() const override { return mType; }
    const VECTOR3* GetPosition() const override { return &mPosition; }
    bool Think() override { return false; }
    // The scheduler is expected to ask for a full drive each time, so a plan-only call fails here,
    // inside the probe, whichever test caused it.
    void Drive(bool planOnly) override {
        EXPECT_FALSE(planOnly);
        ++mDrives;
    }
    int mType;
    int mDrives = 0;
    VECTOR3 mPosition = {0, 0, 0};
};

// A list of its own, made current while the test runs.
class SchedulerTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureGameHeap();
        // The current list is global to the process; the one found here is put back in TearDown so
        // that other tests do not end up with a pointer to a dead list.
        saved = AI::GetCurrentEntityList();
        list = std::make_unique<AI::Entity::List>();
        AI::SetCurrentEntityList(list.get());
    }
    void TearDown() override {
        // The probes go here, while the list they were built into still exists: it is a member of
        // the fixture and dies after this call.
        AI::SetCurrentEntityList(saved);
        probes.clear();
    }
    // Entities of the types, all active unless listed inactive.
    void Make(std::vector<int> types, std::vector<int> inactive = {}) {
        // The probes are made in the order of the types, and that order matters because the
        // scheduler counts runs of neighbours. The inactive numbers are positions in the types,
        // not types.
        for (int t : types) probes.push_back(std::make_unique<DriveProbe>(t));
        for (auto& p : probes) p->SetActive(true);
        for (int i : inactive) probes[size_t(i)]->SetActive(false);
    }
    std::vector<int> Drives() const {
        // Counts come back in the order the probes were made, so they can be compared with a row
        // of the table directly.
        std::vector<int> out;
        for (const auto& p : probes) out.push_back(p->mDrives);
        return out;
    }
    AI::Entity::List* saved = nullptr;
    std::unique_ptr<AI::Entity::List> list;
    std::vector<std::unique_ptr<DriveProbe>> probes;
    // Keeps a pointer to the list it was last reset with, so each test calls Reset after filling
    // the list.
    AI::UpdateScheduler scheduler;
};

TEST_F(SchedulerTest, ResetCountsEachTypesRunAndGivesDivisorOne) {
    const struct {
        std::vector<int> types;
        std::vector<std::pair<int, uint32_t>> counts;  // types with entities and their counts
    } cases[] = {
        {{}, {}},
        {{0, 0, 1, 6}, {{0, 2}, {1, 1}, {6, 1}}},
        {{0, 1, 0, 0}, {{0, 2}, {1, 1}}},  // a type met again counts its last run only
        {{4, 4, 4, 3, 7}, {{4, 3}, {3, 1}, {7, 1}}},
    };
    for (const auto& c : cases) {
        // The last case's probes and list entries are both dropped before the next are made,
        // otherwise they would be counted in this case's runs.
        probes.clear();
        list->Clear();
        Make(c.types);
        scheduler.Reset(list.get());
        EXPECT_EQ(list.get(), scheduler.mList);
        EXPECT_EQ(0u, scheduler.GetTick());
        for (int type = 0; type < AI::kEntityTypeCount; ++type) {
            // Stays 0 for a type with no entities, and the rate and divisor are then expected to
            // be 0 too. For a type that is present, the rate of 30 goes with a divisor of 1.
            uint32_t want = 0;
            for (const auto& tc : c.counts)
                if (tc.first == type) want = tc.second;
            const AI::UpdateScheduler::TypeEntry& e = scheduler.GetEntry(type);
            EXPECT_EQ(want, e.count) << "type " << type;
            EXPECT_EQ(want ? 30u : 0u, e.rate) << "type " << type;
            EXPECT_EQ(want ? 1u : 0u, e.divisor) << "type " << type;
        }
    }
}

// At rate 15 the divisor is 2. Tick 0 drives the active racers numbered 0 and 2, tick 1 those
// numbered 1 and 3. With the racer at position 1 inactive, the rest are numbered 0, 1 and 2, so
// the first tick drives positions 0 and 3 and the second drives position 2. In the row {0, 6, 0}
// the last racer is driven on the first tick because the remote car takes number 1.
TEST_F(SchedulerTest, TickDrivesTheActiveEntitiesByTheirTypesDivisor) {
    const struct {
        std::vector<int> types;
        std::vector<int> inactive;
        uint32_t racerRate;  // type 0's rate before its divisor is worked out again
        int ticks;
        std::vector<int> drives;
    } cases[] = {
        // The rate of 30: every active entity at every update, remote cars always.
        {{0, 0, 1, 6, 4}, {}, 30, 3, {3, 3, 3, 3, 3}},
        {{0, 0, 1, 6, 4}, {1, 3}, 30, 2, {2, 0, 2, 0, 2}},
        // Half the rate: one in two racers a tick, the phase turning with the tick.
        {{0, 0, 0, 0}, {}, 15, 1, {1, 0, 1, 0}},
        {{0, 0, 0, 0}, {}, 15, 2, {1, 1, 1, 1}},
        // An inactive racer does not take a turn: the next active one has its place.
        {{0, 0, 0, 0}, {1}, 15, 1, {1, 0, 0, 1}},
        {{0, 0, 0, 0}, {1}, 15, 2, {1, 0, 1, 1}},
        // A remote car among them is driven and counts in the run.
        {{0, 6, 0}, {}, 15, 1, {1, 1, 1}},
    };
    for (const auto& c : cases) {
        probes.clear();
        list->Clear();
        Make(c.types, c.inactive);
        scheduler.Reset(list.get());
        // Must follow Reset, which sets the rate back to 30. Writing the rate alone changes
        // nothing in Tick until the divisor is worked out from it; the other types keep their
        // divisor of 1.
        scheduler.mEntries[0].rate = c.racerRate;
        scheduler.RecomputeDivisor(0);
        for (int t = 0; t < c.ticks; ++t) scheduler.Tick();
        EXPECT_EQ(c.drives, Drives()) << "case with " << c.types.size() << " entities, rate " << c.racerRate
                                      << ", " << c.ticks << " ticks";
        EXPECT_EQ(uint32_t(c.ticks), scheduler.GetTick());
    }
}

TEST_F(SchedulerTest, RunAllAndDriveAllDriveEveryActiveEntityOnce) {
    Make({0, 3, 0}, {1});
    scheduler.Reset(list.get());
    // Half the rate, so an ordinary first tick would drive the first racer and leave the second.
    // Both racers being driven below shows that the divisor is passed over, while the inactive
    // entity between them still stays out.
    scheduler.mEntries[0].rate = 15;
    scheduler.RecomputeDivisor(0);
    scheduler.DriveAll();
    EXPECT_EQ((std::vector<int>{1, 0, 1}), Drives());
    scheduler.mRunAll = true;
    scheduler.Tick();
    EXPECT_EQ((std::vector<int>{2, 0, 2}), Drives());
    EXPECT_EQ(0u, scheduler.GetTick()) << "run-all does nothing else";
}

TEST_F(SchedulerTest, DivisorOfAnUnusableRateIsNone) {
    Make({0, 0});
    scheduler.Reset(list.get());
    // The two rates just outside the usable range: 0 cannot divide, and 30 / 31 is 0 in whole
    // numbers. Both are expected to leave the divisor at 0.
    for (uint32_t rate : {0u, 31u}) {
        scheduler.mEntries[0].rate = rate;
        scheduler.RecomputeDivisor(0);
        EXPECT_EQ(0u, scheduler.GetEntry(0).divisor) << rate;
    }
    // Runs with the divisor still 0 from the last round, which Tick has to take as no thinning out
    // and not divide by.
    scheduler.Tick();
    EXPECT_EQ((std::vector<int>{1, 1}), Drives()) << "without a divisor every entity drives";
    // The types just below and just above the valid range. Nothing is compared afterwards; the
    // calls merely have to return.
    scheduler.RecomputeDivisor(-1);
    scheduler.RecomputeDivisor(AI::kEntityTypeCount);
}

// ---------------------------------------------------------------- the system

class AISystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureGameHeap();
        saved = AI::GetCurrentEntityList();
        ai = std::make_unique<AI::System>();
        // Makes a new list the current one, so the entities a test builds join it and not the list
        // saved above.
        AI::CreateEntityList();
    }
    void TearDown() override {
        // The order matters: the level's end destroys the entities while their list still exists,
        // then the list goes, then the system. The seed is set last so that the draws of one test
        // do not carry into another.
        ai->LevelDeInit();
        AI::DestroyEntityList();
        ai.reset();
        AI::SetCurrentEntityList(saved);
        SeedGameRandom(0);
    }
    // A stand-in entity of the list, active, without a car body.
    testsupport::FakeCarEntity* Make(int type, VECTOR3 at = {0, 0, 0}) {
        // The test never deletes these: LevelDeInit destroys the entities in the list. A pointer
        // kept by a test is therefore dead after that call.
        auto* e = new ("AI::Entity", CLASS_LEVEL) testsupport::FakeCarEntity();
        e->mType = type;
        e->mPosition = at;
        e->SetActive(true);
        return e;
    }
    // Skill and name are written only where the prototype turns out to be of a kind that has them,
    // and are otherwise ignored. The table takes the pointer, so callers do not free the result.
    AI::Proto* AddProto(int type, int id, int skill = 0, const char* name = "") {
        AI::Proto* p = AI::CreateProto(type);
        p->SetId(id);
        if (AI::AIRacerProto* r = p->AsRacerProto()) {
            r->mAttributes.skill = int16_t(skill);
            snprintf(r->mDescription.name, sizeof r->mDescription.name, "%s", name);
        }
        if (AI::AIPlayerProto* pl = p->AsPlayerProto()) snprintf(pl->mDescription.name, 32, "%s", name);
        EXPECT_TRUE(ai->mProtos.Add(p));
        return p;
    }
    void LoadDemoRoad() {
        const Bytes bytes = BuildAiPaths(DemoAiPaths());
        // A failed ASSERT leaves this helper but not the test that called it, which would go on
        // with an empty network.
        ASSERT_EQ(AI::PathsLoad::Loaded, ai->mRoads.LoadImage(bytes.data(), bytes.size()));
    }
    AI::Entity::List* saved = nullptr;
    std::unique_ptr<AI::System> ai;
};

// Ranks count from 0. With progress 10, 30, 30, 20 the third car leads the second because equals
// go to the later one in the list, then come 20 and 10, which gives 3, 1, 0, 2.
TEST_F(AISystemTest, RankRacersPutsTheFarthestFirstAndOfEqualsTheLater) {
    const struct {
        std::vector<float> progress;
        std::vector<int> ranks;
    } cases[] = {
        {{10, 30, 30, 20}, {3, 1, 0, 2}},
        {{5}, {0}},
        {{1, 2, 3}, {2, 1, 0}},
        {{7, 7, 7}, {2, 1, 0}},
        {{-1, 0, 100, 50, 50, 3, 2, 1}, {7, 6, 0, 2, 1, 3, 4, 5}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        // Empties the race-car list and destroys the cars of the case before, so the pointers are
        // collected afresh for each case.
        ai->LevelDeInit();
        std::vector<testsupport::FakeCarEntity*> cars;
        for (float p : c.progress) {
            cars.push_back(Make(AI::kEntityRacer));
            cars.back()->mRemainingDistance = -p;  // lap -1: progress p
            // A value no ranking gives, so a car that was passed over shows up in the comparison.
            cars.back()->mRacePosition = -9;
            ASSERT_TRUE(ai->AddRaceCar(cars.back()));
        }
        ai->RankRacers();
        std::vector<int> ranks;
        for (auto* e : cars) ranks.push_back(e->GetRacePosition());
        EXPECT_EQ(c.ranks, ranks) << c.progress.size() << " cars";
    }
}

TEST_F(AISystemTest, AGridOfMoreThanEightRaceCarsIsRankedWhole) {
    // Twelve cars, the farthest last in the list: every one gets its place.
    std::vector<testsupport::FakeCarEntity*> cars;
    // Progress rises with the position, which puts the leaders past the eighth place: car 11 must
    // come out as 0 and car 0 as 11. A ranking that stopped after eight cars would leave the -9 on
    // the last four.
    for (int i = 0; i < 12; ++i) {
        cars.push_back(Make(AI::kEntityRacer));
        cars.back()->mRemainingDistance = -float(i);  // lap -1: progress i
        cars.back()->mRacePosition = -9;
        ASSERT_TRUE(ai->AddRaceCar(cars.back())) << "car " << i;
    }
    ai->RankRacers();
    for (int i = 0; i < 12; ++i) EXPECT_EQ(11 - i, cars[size_t(i)]->GetRacePosition()) << "car " << i;
}

TEST_F(AISystemTest, TheRaceCarListHoldsAWholeGridAndSaysSoOfAFurtherCar) {
    for (int i = 0; i < kGridEntries; ++i) EXPECT_TRUE(ai->AddRaceCar(Make(AI::kEntityRacer)));
    testsupport::FakeCarEntity* extra = Make(AI::kEntityRacer);
    // Opened after the list is full, so what it holds comes from the refused car and not from the
    // ones that fitted.
    testsupport::DeviceCapture out(PRINTDEV_CONSOLE, PRINTCH_GENERAL);
    EXPECT_FALSE(ai->AddRaceCar(extra));
    EXPECT_TRUE(out.contains({"race-car list"})) << out.takeText();
    EXPECT_EQ(kGridEntries, ai->GetRaceCarCount());
    // Valid indices run from 0 to the count minus one; the count itself already answers null.
    EXPECT_EQ(nullptr, ai->GetRaceCar(kGridEntries));
    ai->ClearLevelState();
    EXPECT_EQ(0, ai->GetRaceCarCount());
}

TEST_F(AISystemTest, PicksDrawFromTheGameGeneratorAmongTheFittingPrototypes) {
    AddProto(AI::kEntityRacer, 11, 1);
    AddProto(AI::kEntityRacer, 12, 4);
    AddProto(AI::kEntityRacer, 13, 9);
    AddProto(AI::kEntityPlayer, 14);
    AddProto(AI::kEntityPerp, 15);
    AddProto(AI::kEntityPerp, 16);
    const struct {
        int low, high;
        // Both ends of the range belong to it: 4 to 4 finds the skill of 4. A range that holds no
        // racer's skill, or whose low end lies above its high end, has no candidates and gives -1.
        std::vector<int> ids;  // the candidates in table order
    } cases[] = {{3, 5, {12}}, {0, 10, {11, 12, 13}}, {4, 4, {12}}, {5, 8, {}}, {10, 20, {}}, {9, 1, {}}};
    for (uint32_t seed : {1u, 77u, 123456u}) {
        for (const auto& c : cases) {
            SeedGameRandom(seed);
            // Works out the expected pick with the same generator: the first number after the
            // seed, modulo the number of candidates, is the position in table order. Seeding again
            // below gives the picker that same number.
            const int want = c.ids.empty() ? -1 : c.ids[GameRandom() % c.ids.size()];
            const uint32_t draws = GetGameRandomCount();
            SeedGameRandom(seed);
            EXPECT_EQ(want, ai->PickRandomProtoInRange(c.low, c.high)) << c.low << ".." << c.high;
            // Seeding puts the count of draws back to 0, so 0 here means that the picker did not
            // touch the generator. A wasted draw would shift the numbers that follow it in the
            // game.
            EXPECT_EQ(c.ids.empty() ? 0u : draws, GetGameRandomCount()) << "one draw only with a candidate";
        }
        SeedGameRandom(seed);
        // Remainder 0 is the first perp in the table, 15, and remainder 1 the second, 16.
        const int wantPerp = (GameRandom() % 2) ? 16 : 15;
        SeedGameRandom(seed);
        EXPECT_EQ(wantPerp, ai->PickRandomPerpProto());
    }
    ai->mProtos.DestroyAll();
    EXPECT_EQ(-1, ai->PickRandomPerpProto());
    EXPECT_EQ(-1, ai->PickRandomProtoInRange(0, 10));
}

TEST_F(AISystemTest, ProtoCarNameIsTheRacerPrototypesVehicleName) {
    // Added ahead of the racer with the same id, so a lookup that stopped at the first match of
    // the id would return the player's name.
    AddProto(AI::kEntityPlayer, 3, 0, "Player");
    AddProto(AI::kEntityRacer, 3, 5, "Steady Hand");
    AddProto(AI::kEntityRacer, 4, 2, "Sunday Driver");
    AddProto(AI::kEntityPlayer, 7, 0, "Player Two");
    EXPECT_STREQ("Steady Hand", ai->GetProtoCarName(3)) << "the racer, not the player of the same id";
    EXPECT_STREQ("Sunday Driver", ai->GetProtoCarName(4));
    EXPECT_STREQ("", ai->GetProtoCarName(7)) << "not a racer";
    // An unknown id gives an empty string and not null; EXPECT_STREQ tells the two apart.
    EXPECT_STREQ("", ai->GetProtoCarName(99));
}

TEST_F(AISystemTest, RaceCarByCarIndexIsTheFirstRaceCarDrivingThatSlot) {
    // Made first and given the same car as the racers, but marked as having no race car. A search
    // that looked at the slot alone would return it instead of the first racer.
    testsupport::FakeCarEntity* cop = Make(AI::kEntityCop);
    cop->mHasRaceCar = false;
    QVVehicle slot2;
    slot2.mSlot = 2;
    cop->mCar = &slot2;
    testsupport::FakeCarEntity* a = Make(AI::kEntityRacer);
    a->mCar = &slot2;
    testsupport::FakeCarEntity* b = Make(AI::kEntityRacer);
    b->mCar = &slot2;
    testsupport::FakeCarEntity* walker = Make(AI::kEntityRacer);
    walker->mHasCar = false;
    EXPECT_EQ(a, ai->FindRaceCarByCarIndex(2));
    EXPECT_EQ(nullptr, ai->FindRaceCarByCarIndex(-1)) << "an entity without a car drives no slot";
    EXPECT_EQ(nullptr, ai->FindRaceCarByCarIndex(5));
}

TEST_F(AISystemTest, NearPlayerMeansAnActivePlayerWithinTheRadius) {
    // This point lies exactly 5 from the second player at the origin and about 97.08 from the
    // first at (100, 0, 0). Hence radius 5 still counts as near and 4.99 does not; with the second
    // player inactive, 6 finds nobody and 98 reaches the first.
    const VECTOR3 at{3, 4, 0};
    EXPECT_FALSE(ai->IsNearPlayer(&at, 100.0f)) << "no players";
    testsupport::FakeCarEntity* p0 = Make(AI::kEntityPlayer, {100, 0, 0});
    testsupport::FakeCarEntity* p1 = Make(AI::kEntityPlayerCop, {0, 0, 0});
    p1->mHasCar = false;
    p0->mHasCar = false;
    ai->SetPlayerEntity(0, p0);
    ai->SetPlayerEntity(1, p1);
    const struct {
        float radius;
        bool active1;
        bool want;
    } cases[] = {{5.0f, true, true}, {4.99f, true, false}, {6.0f, false, false}, {98.0f, false, true}};
    for (const auto& c : cases) {
        p1->SetActive(c.active1);
        EXPECT_EQ(c.want, ai->IsNearPlayer(&at, c.radius)) << c.radius << " " << c.active1;
    }
    EXPECT_EQ(p0, ai->GetPlayerEntity(0));
    EXPECT_EQ(nullptr, ai->GetPlayerEntity(2));
}

// The demo loop's first road piece: a point of it and the next.
struct PieceFrame {
    AI::Path* segment;
    // Kept in the road's own frame, whose z has the opposite sign to the physics frame, so the
    // tests negate z when they compare these with a placement.
    VECTOR3 p, q, r;  // points 5, 6 and 4
};
// Reads points 4 to 6, so the first segment must have at least seven points. The segment pointer
// is good for as long as the network stays loaded.
PieceFrame Piece(AI::RoadNetwork* network) {
    AI::Path* s = network->GetSegment(0);
    auto at = [s](int i) { return VECTOR3{s->GetPoint(i)->x, s->GetPoint(i)->y, s->GetPoint(i)->z}; };
    return {s, at(5), at(6), at(4)};
}

TEST_F(AISystemTest, NearestRoadPositionWithoutAFollowerIsTheRoadPointsPlacement) {
    VECTOR3 at;
    MATRIX3 turn;
    const VECTOR3 origin{0, 0, 0};
    // Asked before the road is loaded, to show that an empty network gives false and not some
    // default place.
    EXPECT_FALSE(ai->FindNearestRoadPosition(&origin, false, nullptr, &at, &turn)) << "no road";
    LoadDemoRoad();
    const PieceFrame f = Piece(ai->GetRoadNetwork(0));
    ASSERT_GT(f.segment->GetPointCount(), 7);
    for (bool reversed : {false, true}) {
        for (float t : {0.0f, 0.3f, -0.2f}) {
            // Moves 30 percent towards point 6 or 20 percent back from point 5 and lifts the point
            // by half a unit. Point 5 stays the nearest in each case, so the answer must not
            // change with t.
            const VECTOR3 point{f.p.x + (f.q.x - f.p.x) * t, f.p.y + (f.q.y - f.p.y) * t + 0.5f,
                                f.p.z + (f.q.z - f.p.z) * t};
            AI::Path* segment = nullptr;
            int index = -1;
            ASSERT_TRUE(ai->FindNearestRoadPosition(&point, reversed, nullptr, &at, &turn, &segment, &index));
            VECTOR3 wantAt;
            MATRIX3 wantTurn;
            // The answer has to be the road point's own placement, so it is compared exactly,
            // without a tolerance. The reversed flag must reach the turn unchanged.
            f.segment->GetPlacement(5, reversed, &wantAt, &wantTurn);
            EXPECT_EQ(f.segment, segment);
            EXPECT_EQ(5, index) << t;
            EXPECT_EQ(wantAt.x, at.x);
            EXPECT_EQ(wantAt.z, at.z);
            EXPECT_EQ(-f.p.z, at.z) << "the physics frame";
            for (int i = 0; i < 9; ++i) EXPECT_EQ(wantTurn.m[i], turn.m[i]);
        }
    }
}

TEST_F(AISystemTest, NearestRoadPositionWithAFollowerSlidesTowardsThePoint) {
    LoadDemoRoad();
    const PieceFrame f = Piece(ai->GetRoadNetwork(0));
    AI::RouteFollower follower;
    // Filled in by hand to stand at point 5 and head towards point 6, the state in which the
    // position slides along the road rather than snapping to the point.
    follower.mCurrent.segment = f.segment;
    follower.mCurrent.pointIndex = 5;
    follower.mCurrent.direction = 1;
    const float lengthPQ = std::sqrt((f.q.x - f.p.x) * (f.q.x - f.p.x) + (f.q.y - f.p.y) * (f.q.y - f.p.y) +
                                     (f.q.z - f.p.z) * (f.q.z - f.p.z));
    const float lengthPR = std::sqrt((f.r.x - f.p.x) * (f.r.x - f.p.x) + (f.r.y - f.p.y) * (f.r.y - f.p.y) +
                                     (f.r.z - f.p.z) * (f.r.z - f.p.z));
    const struct {
        float t;  // along the road from point 5 towards point 6
        VECTOR3 want;
    } cases[] = {
        {0.0f, f.p},
        {0.3f, {f.p.x + (f.q.x - f.p.x) * 0.3f, f.p.y + (f.q.y - f.p.y) * 0.3f, f.p.z + (f.q.z - f.p.z) * 0.3f}},
        // Behind point 5: towards point 4 by the same distance.
        {-0.2f, {f.p.x + (f.r.x - f.p.x) * (0.2f * lengthPQ / lengthPR),
                 f.p.y + (f.r.y - f.p.y) * (0.2f * lengthPQ / lengthPR),
                 f.p.z + (f.r.z - f.p.z) * (0.2f * lengthPQ / lengthPR)}},
    };
    for (const auto& c : cases) {
        const VECTOR3 point{f.p.x + (f.q.x - f.p.x) * c.t, f.p.y + (f.q.y - f.p.y) * c.t,
                            f.p.z + (f.q.z - f.p.z) * c.t};
        VECTOR3 at;
        MATRIX3 turn;
        int index = -1;
        ASSERT_TRUE(ai->FindNearestRoadPosition(&point, false, &follower, &at, &turn, nullptr, &index));
        EXPECT_EQ(5, index) << c.t;
        EXPECT_NEAR(c.want.x, at.x, 1e-3f) << c.t;
        EXPECT_NEAR(c.want.y, at.y, 1e-3f) << c.t;
        EXPECT_NEAR(-c.want.z, at.z, 1e-3f) << c.t << ": the physics frame";
    }
    // An empty follower is no follower.
    AI::RouteFollower empty;
    // The same 30 percent along the road, but a follower without a segment must give point 5
    // itself, with no slide.
    const VECTOR3 point{f.p.x + (f.q.x - f.p.x) * 0.3f, f.p.y, f.p.z + (f.q.z - f.p.z) * 0.3f};
    VECTOR3 at;
    MATRIX3 turn;
    ASSERT_TRUE(ai->FindNearestRoadPosition(&point, false, &empty, &at, &turn));
    EXPECT_EQ(f.p.x, at.x);
}

// The course distances of a network measured from a reference point the
// way LevelReset should have measured them.
std::vector<float> CourseFrom(const VECTOR3& reference) {
    // A second copy of the network, so the system's own distances are left alone. Both come from
    // the same bytes, so the junctions have the same order and the two lists can be compared
    // exactly.
    AI::RoadLayers layers;
    const Bytes bytes = BuildAiPaths(DemoAiPaths());
    // EXPECT, because ASSERT needs a function that returns nothing.
    EXPECT_EQ(AI::PathsLoad::Loaded, layers.LoadImage(bytes.data(), bytes.size()));
    layers.Get(0)->ComputeCourseDistances(&reference);
    std::vector<float> out;
    for (int j = 0; j < layers.Get(0)->GetJunctionCount(); ++j) out.push_back(layers.Get(0)->GetJunction(j)->courseDistance);
    return out;
}
std::vector<float> CourseOf(AI::RoadNetwork* network) {
    std::vector<float> out;
    for (int j = 0; j < network->GetJunctionCount(); ++j) out.push_back(network->GetJunction(j)->courseDistance);
    return out;
}

TEST_F(AISystemTest, LevelResetMeasuresTheCourseFromTheFrontOfTheGrid) {
    LoadDemoRoad();
    AI::RoadNetwork* road = ai->GetRoadNetwork(0);
    AI::Path* s = road->GetSegment(0);
    auto point = [s](int i) { return VECTOR3{s->GetPoint(i)->x, s->GetPoint(i)->y, s->GetPoint(i)->z}; };
    const VECTOR3 back = point(2), front = point(8);
    // If both reference points gave the same distances, the comparison at the end could not tell
    // which car had been chosen.
    ASSERT_NE(CourseFrom(back), CourseFrom(front));

    // Without a race car: from the origin.
    testsupport::FakeCarEntity* walker = Make(AI::kEntityRacer);
    walker->mHasCar = false;
    ai->LevelReset();
    EXPECT_EQ(CourseFrom({0, 0, 0}), CourseOf(road));

    // Two cars on the road facing the same way along it: the one ahead wins.
    VECTOR3 f{front.x - back.x, 0.0f, front.z - back.z};
    // The direction from the rear car to the front one, flattened and brought to length 1, because
    // it becomes a row of the rotation below.
    const float n = std::sqrt(f.x * f.x + f.z * f.z);
    f = {f.x / n, 0.0f, f.z / n};
    NewtonBody bodies[2] = {};
    QVVehicle vehicles[2];
    const VECTOR3 at[2] = {front, back};
    for (int i = 0; i < 2; ++i) {
        bodies[i].position = {at[i].x, at[i].y, -at[i].z};
        // The last row is where the car faces, with z negated for the physics frame. Driving along
        // +x, f = (1, 0, 0) gives the rows (0, 0, -1), (0, 1, 0) and (1, 0, 0).
        bodies[i].orientation = MATRIX3{{-f.z, 0, -f.x, 0, 1, 0, f.x, 0, -f.z}};
        vehicles[i].mBody = &bodies[i];
        testsupport::FakeCarEntity* car = Make(AI::kEntityRacer);
        car->mCar = &vehicles[i];
    }
    ai->LevelReset();
    EXPECT_EQ(CourseFrom(front), CourseOf(road));
    // The bodies are locals of this test and not the vehicles' own, so the vehicles let go of them
    // before they are destroyed.
    for (QVVehicle& v : vehicles) v.mBody = nullptr;
}

TEST_F(AISystemTest, LevelResetResetsTheSchedulerAndLevelDeInitClears) {
    LoadDemoRoad();
    testsupport::FakeCarEntity* racer = Make(AI::kEntityRacer);
    ai->AddRaceCar(racer);
    ai->SetPlayerEntity(0, racer);
    // Moves the tick off 0, so the 0 checked after the reset was put there by LevelReset.
    ai->GetScheduler()->Tick();
    ai->LevelReset();
    EXPECT_EQ(AI::GetEntityList(), ai->GetScheduler()->mList);
    EXPECT_EQ(0u, ai->GetScheduler()->GetTick());
    EXPECT_EQ(1u, ai->GetScheduler()->GetEntry(AI::kEntityRacer).count);
    EXPECT_EQ(0u, AI::GetEntityList()->GetTicks());

    // Set to the opposite of what the level's end leaves, so the check below sees a change.
    // TearDown calls LevelDeInit once more, so it must also work on a level that is already empty.
    AI::gNoPlayerCop = false;
    ai->LevelDeInit();
    EXPECT_TRUE(AI::gNoPlayerCop);
    EXPECT_EQ(0, AI::GetEntityList()->GetCount()) << "every entity destroyed";
    // Both networks can still be asked for after the level's end; they are emptied, not removed.
    EXPECT_EQ(0, ai->GetRoadNetwork(0)->GetSegmentCount());
    EXPECT_EQ(0, ai->GetRoadNetwork(1)->GetSegmentCount());
    EXPECT_EQ(nullptr, ai->GetPlayerEntity(0));
    EXPECT_EQ(0, ai->GetRaceCarCount());
}

}  // namespace
