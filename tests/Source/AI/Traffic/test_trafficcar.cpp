// Traffic: the pool's spawn interval and its eight cars, the wait after a
// crash, the way it picks a road at a junction, and a car put on the road
// ahead of the player that leaves it again once its body falls asleep.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Source/AI/Protos.h"
#include "Source/AI/Traffic/TrafficCar.h"
#include "Source/Core/GameClock.h"
#include "tests/Source/CarsTestEnv.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/FakeCarEntity.h"

namespace {

// A car of the pool with its own entity list, never placed.
class TrafficPoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureGameHeap();
        saved = AI::GetCurrentEntityList();
        list = std::make_unique<AI::Entity::List>();
        AI::SetCurrentEntityList(list.get());
        savedTick = SimTick;
    }
    void TearDown() override {
        cars.clear();
        AI::SetCurrentEntityList(saved);
        SimTick = savedTick;
    }
    AI::TrafficCar* Make() {
        cars.push_back(std::make_unique<AI::TrafficCar>());
        return cars.back().get();
    }
    AI::Entity::List* saved = nullptr;
    std::unique_ptr<AI::Entity::List> list;
    std::vector<std::unique_ptr<AI::TrafficCar>> cars;
    int savedTick = 0;
};

TEST_F(TrafficPoolTest, AnEmptyPoolDoesNothing) {
    AI::TrafficPool pool;
    AI::Entity* players[2] = {Make(), nullptr};
    SimTick = 100000;
    SeedGameRandom(5);
    pool.Update(players);
    EXPECT_EQ(0u, GetGameRandomCount()) << "no draw for an empty pool";
    EXPECT_EQ(0, pool.mLastSpawnFrame);
}

TEST_F(TrafficPoolTest, ThePoolKeepsTheFirstEight) {
    AI::TrafficPool pool;
    std::vector<AI::TrafficCar*> made;
    for (int i = 0; i < 10; ++i) {
        made.push_back(Make());
        pool.Add(made.back());
    }
    pool.Add(nullptr);
    ASSERT_EQ(AI::TrafficPool::kMaxCars, pool.GetCount());
    for (int i = 0; i < 8; ++i) EXPECT_EQ(made[size_t(i)], pool.Get(i));
    EXPECT_EQ(nullptr, pool.Get(8));
    pool.LevelDeInit();
    EXPECT_EQ(0, pool.GetCount());
}

TEST_F(TrafficPoolTest, TheIntervalFollowsTheTrafficDensityAndTheField) {
    auto rules = std::make_unique<GameRules>();
    const struct {
        int density, humans, racers, cops;
        float interval;
    } cases[] = {{0, 1, 3, 0, 24.0f}, {1, 1, 0, 0, 21.0f}, {2, 1, 3, 0, 14.0f}, {3, 2, 5, 2, 13.0f}, {3, 0, 0, 0, 5.0f}};
    for (const auto& c : cases) {
        rules->SetSetting(kSettingTrafficLevel, c.density);
        rules->mTrafficLevel = c.density;
        rules->mHumanPlayers = c.humans;
        rules->mAIRacers = c.racers;
        rules->mAICops = c.cops;
        AI::TrafficPool pool;
        pool.mLastSpawnFrame = 7;
        pool.LevelInit(rules.get());
        EXPECT_FLOAT_EQ(c.interval, pool.GetInterval()) << "density " << c.density;
        EXPECT_EQ(0, pool.mLastSpawnFrame);
    }
}

TEST_F(TrafficPoolTest, AHardHitStopsTheCarTenFramesAMphAndTrafficBumpsDoNot) {
    SimTick = 1000;
    const struct {
        float speed;     // impulse per unit of mass, m/s
        bool byTraffic;  // the other car is traffic
        int stoppedUntil;
    } cases[] = {{9.0f, false, 1000 + 201}, {4.0f, false, 0}, {20.0f, true, 0}, {30.0f, false, 1671}};
    for (const auto& c : cases) {
        AI::TrafficCar* car = Make();
        AI::TrafficCar* other = Make();
        QVVehicle mine, theirs;
        NewtonBody body{}, otherBody{};
        body.mass = 1000.0f;
        body.owner = &mine;
        otherBody.owner = &theirs;
        mine.mBody = &body;
        theirs.mBody = &otherBody;
        theirs.mController = c.byTraffic ? static_cast<AI::Entity*>(other) : nullptr;
        car->AttachCar(&mine);
        CollisionReport report{};
        report.otherBody = &otherBody;
        report.impulse = c.speed * body.mass;
        report.effectiveMass = body.mass;
        car->OnImpact(&report);
        EXPECT_EQ(c.stoppedUntil, car->mStoppedUntil) << c.speed << " m/s";
        EXPECT_EQ(c.stoppedUntil != 0, car->IsBlocked());
        car->AttachCar(nullptr);
    }
}

TEST_F(TrafficPoolTest, AtAJunctionTrafficTakesAnEasyRoadOnItsWay) {
    // Candidates continuing from junction 5 in the car's direction; an
    // easy road (difficulty 1) wins, the last of them; else the easiest.
    struct Seg {
        int start, end, difficulty;
    };
    const struct {
        int direction;
        std::vector<Seg> segments;
        int chosen;  // index, -1 none
    } cases[] = {
        {1, {}, -1},
        {1, {{9, 9, 4}}, 0},
        {1, {{5, 9, 3}, {5, 8, 2}}, 1},
        {1, {{5, 9, 1}, {5, 8, 0}, {5, 7, 1}}, 2},
        {1, {{9, 5, 0}, {8, 5, 3}}, 0},  // none starts here: the first
        {-1, {{5, 9, 0}, {8, 5, 3}, {7, 5, 2}}, 2},
        {1, {{5, 9, 0}, {5, 8, 0}}, 0},
    };
    for (const auto& c : cases) {
        std::vector<std::unique_ptr<AI::Path>> paths;
        AI::RoadCursor cursor(nullptr, 5);
        for (const Seg& s : c.segments) {
            paths.push_back(std::make_unique<AI::Path>());
            paths.back()->mStartJunction = s.start;
            paths.back()->mEndJunction = s.end;
            paths.back()->mDifficulty = s.difficulty;
            cursor.mCandidates[cursor.mCandidateCount++] = paths.back().get();
        }
        AI::TrafficCar* car = Make();
        car->mPreferredDirection = c.direction;
        AI::Path* want = c.chosen < 0 ? nullptr : paths[size_t(c.chosen)].get();
        EXPECT_EQ(want, car->ChooseSegment(cursor)) << c.segments.size() << " candidates";
    }
}

// ---------------------------------------------------------------- on the road

class TrafficOnRoadTest : public CarsEnv {
protected:
    void SetUp() override {
        CarsEnv::SetUp();
        savedTick = SimTick;
        SimTick = 10000;
        // Road surface up to x = 200; the AI's road runs on to x = 395.
        Road(StraightRoad{20, 10.0f, 2, 20.0f, 0.0f, -10.0f, 0.0f});
    }
    void TearDown() override {
        SimTick = savedTick;
        traffic.reset();
        CarsEnv::TearDown();
    }
    // One AI road along x through the middle of the mesh.
    void AiRoad(int difficulty) {
        AiPathsFile file;
        AiPath road;
        road.name = "road";
        road.difficulty = difficulty;
        for (int i = 0; i < 40; ++i) road.points.push_back({5.0f + 10.0f * float(i), 0, 0, 5, -5, 0, 20});
        file.layers[0].paths.push_back(road);
        const Bytes bytes = BuildAiPaths(file);
        ASSERT_EQ(AI::PathsLoad::Loaded, ai->mRoads.LoadImage(bytes.data(), bytes.size()));
    }
    // The player at x = 20 heading along +x with its route set there, and a traffic car.
    void Cars() {
        SetRows({{true, false, 0}, {false, false, 1}});
        player = Entity(AI::kEntityPlayer);
        ASSERT_NE(nullptr, DemoCar("hsvcgts", player, 0, true, 0, {20, 0.5f, 0}, {1, 0, 0}));
        player->SetActive(true);
        const VECTOR3 heading{1, 0, 0};
        player->mRoute.Init(ai->GetRoadNetwork(0), &heading, player->GetPosition(), player);
        ASSERT_TRUE(player->mRoute.HasSegment());
        traffic = std::make_unique<AI::TrafficCar>();
        ASSERT_NE(nullptr, DemoCar("troadstr", traffic.get(), 4, true, 1, {300, 0.5f, 50}, {1, 0, 0}));
        traffic->mRespawnDelay = 4.0f;
    }
    testsupport::FakeCarEntity* player = nullptr;
    std::unique_ptr<AI::TrafficCar> traffic;
    int savedTick = 0;
};

TEST_F(TrafficOnRoadTest, ACarGoesOnTheRoadAheadOfThePlayerAndLeavesItAsleep) {
    AiRoad(1);
    Cars();
    ASSERT_FALSE(HasFatalFailure());
    for (uint32_t seed : {1u, 2u, 3u, 4u}) {
        SeedGameRandom(seed);
        ASSERT_TRUE(traffic->Place(player)) << "seed " << seed;
        EXPECT_TRUE(traffic->IsInUse());
        EXPECT_TRUE(traffic->IsActive());
        const NewtonBody* body = traffic->GetBodyConst();
        EXPECT_EQ(1, body->active);
        // Ahead of the player (at point 2): every tenth point is tried, the
        // search ends at the first without road under it (point 22, x = 225),
        // and the farthest before that wins: point 12.
        EXPECT_FLOAT_EQ(125.0f, body->position.x);
        EXPECT_FLOAT_EQ(0.0f, body->position.z);
        EXPECT_TRUE(traffic->GetPreferredDirection() == 1 || traffic->GetPreferredDirection() == -1);
        EXPECT_FALSE(traffic->Place(player)) << "a car on the road is not placed again";
        // Asleep: off the road at the next think, and not back before its delay.
        traffic->GetBody()->active = 0;
        traffic->Think();
        EXPECT_FALSE(traffic->IsInUse());
        EXPECT_FALSE(traffic->IsActive());
        EXPECT_EQ(SimTick, traffic->mSleepFrame);
        SimTick += 239;
        EXPECT_FALSE(traffic->Place(player)) << "within the respawn delay";
        SimTick += 1;
    }
}

TEST_F(TrafficOnRoadTest, APlaceOnAHarderRoadIsUndone) {
    AiRoad(0);
    Cars();
    ASSERT_FALSE(HasFatalFailure());
    SeedGameRandom(9);
    EXPECT_FALSE(traffic->Place(player));
    EXPECT_FALSE(traffic->IsInUse());
    EXPECT_FALSE(traffic->IsActive());
    EXPECT_EQ(0, traffic->GetBodyConst()->active);
}

}  // namespace
