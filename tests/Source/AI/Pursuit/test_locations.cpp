// Cop spots: which speed-trap spot a patrol cop is sent to, when a spot
// opens again, which roadblock spot a pursuit takes, and how a roadblock
// lines its cars and strip up across the road.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>

#include "Source/AI/Protos.h"
#include "Source/AI/Pursuit/AICop.h"
#include "Source/AI/Pursuit/Locations.h"
#include "Source/AI/Pursuit/Spikestrip.h"
#include "Source/AI/Racing/AIPlayer.h"
#include "Source/Core/GameClock.h"
#include "Source/Core/GameMath.h"
#include "Source/Game_Objects/car/CarManager.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/World/Level/GOBManager.h"
#include "nixa/memory.h"
#include "tests/Source/AI/Pursuit/PursuitLevelEnv.h"
#include "tools/formats/leveldat.h"

namespace {

TEST(LocationChoice, ASpotNearAPlayerGivesWayToOneThatIsNot) {
    const struct {
        bool bestNear;
        int bestGap;
        bool near;
        int gap;
        bool replaces;
    } cases[] = {
        {true, 5, false, 50, true},    // 5 ahead but in sight: 50 ahead wins
        {false, 50, true, 5, false},   // the other way round: the hidden one stays
        {false, 50, false, 5, true},   // both hidden: the nearer ahead
        {false, 5, false, 50, false},
        {true, 50, true, 5, true},     // both in sight: the nearer ahead
        {false, 5, false, 5, false},   // equal: the first stays
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.replaces, AI::LocationBeats(c.bestNear, c.bestGap, c.near, c.gap))
            << c.bestNear << c.bestGap << c.near << c.gap;
}

TEST(LocationChoice, ARecordRotationChangesHandedness) {
    // A quarter turn about y: the entries mixing z with x change sign.
    const float s = std::sqrt(0.5f);
    const float record[7] = {0, 0, 0, 0, s, 0, s};
    MATRIX3 m;
    AI::LocationOrientation(record, &m);
    EXPECT_NEAR(0.0f, m.m[0], 1e-6f);
    EXPECT_NEAR(1.0f, std::fabs(m.m[2]), 1e-6f);
    EXPECT_NEAR(-m.m[2], m.m[6], 1e-6f);
    MATRIX3 plain;
    const QUATERNION q = {0, s, 0, s};
    QuatToMatrix(&q, &plain);
    EXPECT_FLOAT_EQ(-plain.m[2], m.m[2]);
    EXPECT_FLOAT_EQ(-plain.m[6], m.m[6]);
    EXPECT_FLOAT_EQ(plain.m[4], m.m[4]);
}

class LocationsTest : public PursuitLevelEnv {
protected:
    void SetUp() override {
        PursuitLevelEnv::SetUp();
        carManager = new ("CarManager", CLASS_CARS) CarManager();
        gSystemManager->SetSlot(SLOT_CARMANAGER, carManager);
        AISystem();
        tickBefore = SimTick;
    }
    void TearDown() override {
        spawns.Free();
        roadblocks.Free();
        for (auto& c : cops) c.reset();
        SimTick = tickBefore;
        PursuitLevelEnv::TearDown();
    }
    // A level with a drive path of 100 points `spacing` apart along x, and
    // speed-trap and roadblock spots at those points.
    void Start(std::initializer_list<int> traps, std::initializer_list<int> blocks, float spacing = 1.0f) {
        LevelDat l;
        LevelDatPath drive;
        drive.kind = 20;
        for (int i = 0; i < 100; ++i) drive.points.push_back({spacing * float(i), 0.0f, 0.0f});
        l.paths.push_back(drive);
        for (int p : traps) l.levelObjects[1].push_back(Spot(spacing * float(p)));
        for (int p : blocks) l.levelObjects[3].push_back(Spot(spacing * float(p)));
        StartLevel(l);
    }
    static LevelDatLevelObject Spot(float x) {
        LevelDatLevelObject o;
        o.position[0] = x;
        return o;
    }
    // A car that can be chased, at drive-path point p.
    AI::AIPlayer* Speeder(int point) {
        NewtonBody* body = Car({float(point), 0.5f, 0.0f}, false);
        players.push_back(std::make_unique<AI::AIPlayer>(nullptr));
        AI::AIPlayer* p = players.back().get();
        p->AttachCar(cars.back().get());
        cars.back()->mController = p;
        cars.back()->mNearestPathPoint = point;
        (void)body;
        return p;
    }
    AI::AICop* Cop(VECTOR3 at = {0, 0.5f, 0}) {
        NewtonBody* body = Car(at, false);
        cops.push_back(std::make_unique<AI::AICop>(nullptr));
        AI::AICop* c = cops.back().get();
        c->AttachCar(cars.back().get());
        cars.back()->mController = c;
        (void)body;
        return c;
    }
    void SetLapTrack(bool lap) { tracks->mCurrentTrack.loop = lap; }

    CarManager* carManager = nullptr;
    AI::copSpawnLocationManager spawns;
    AI::copRoadblockLocationManager roadblocks;
    std::vector<std::unique_ptr<AI::AIPlayer>> players;
    std::vector<std::unique_ptr<AI::AICop>> cops;
    int tickBefore = 0;
};

TEST_F(LocationsTest, ALevelWithoutSpotsGivesNoneAndRefusesCleanly) {
    Start({}, {});
    spawns.Reset();
    spawns.mMaxActive = 1;
    roadblocks.LoadAndClear();
    roadblocks.CheckRoads();
    AI::AICop* cop = Cop();
    Speeder(10);
    EXPECT_EQ(0u, spawns.mCount);
    EXPECT_EQ(nullptr, spawns.Acquire(cop));
    EXPECT_EQ(nullptr, spawns.AcquireNearestAhead(cop));
    EXPECT_FALSE(spawns.Release(cop));
    EXPECT_EQ(nullptr, roadblocks.Acquire(players.back().get()));
    EXPECT_EQ(nullptr, roadblocks.Acquire(nullptr));
}

TEST_F(LocationsTest, ASpotLeftIsClosedForThreeHundredFrames) {
    Start({50}, {});
    spawns.Reset();
    spawns.mMaxActive = 1;
    Speeder(10);
    AI::AICop* cop = Cop();
    SimTick = 1000;
    AI::SpawnLocation* spot = spawns.Acquire(cop);
    ASSERT_NE(nullptr, spot);
    EXPECT_EQ(cop, spot->mOccupant);
    EXPECT_EQ(1u, spawns.mActiveCount);
    EXPECT_EQ(0u, spawns.mFreeCount);
    EXPECT_EQ(nullptr, spawns.Acquire(cop));  // the active maximum
    EXPECT_TRUE(spawns.Release(cop));
    EXPECT_FALSE(spawns.Release(cop));
    EXPECT_EQ(0u, spawns.mActiveCount);
    const struct {
        int after;
        bool free;
    } cases[] = {{0, false}, {200, false}, {300, false}, {301, true}};
    for (const auto& c : cases) {
        SimTick = 1000 + c.after;
        EXPECT_EQ(c.free, spawns.IsFree(spot)) << c.after;
    }
}

TEST_F(LocationsTest, APointToPointTrackNeverSendsACopBehindTheCar) {
    Start({5, 60}, {});
    spawns.Reset();
    spawns.mMaxActive = 2;
    Speeder(50);
    AI::AICop* cop = Cop();
    SetLapTrack(false);
    AI::SpawnLocation* spot = spawns.Acquire(cop);
    ASSERT_NE(nullptr, spot);
    EXPECT_EQ(60, spot->mDrivePathPoint);
    EXPECT_EQ(players.back().get(), spot->mTarget);
    spawns.Release(cop);
    // On a lap the spot at 5 lies 55 ahead (wrapped), nearer than 60 with 60
    // taken now.
    SimTick += 1000;
    AI::AICop* other = Cop();
    spawns.Reset();
    spawns.mMaxActive = 2;
    SetLapTrack(true);
    spawns.Get(1)->mOccupant = other;
    AI::SpawnLocation* wrapped = spawns.Acquire(cop);
    ASSERT_NE(nullptr, wrapped);
    EXPECT_EQ(5, wrapped->mDrivePathPoint);
    SetLapTrack(false);
    spawns.Release(cop);
    SimTick += 1000;
    EXPECT_EQ(nullptr, spawns.Acquire(cop));  // point to point: 5 is behind
}

TEST_F(LocationsTest, ASpotInAPlayersSightGivesWayToAFartherOne) {
    Start({15, 60}, {}, 10.0f);
    spawns.Reset();
    spawns.mMaxActive = 1;
    Speeder(10);
    // The human player stands by the spot 5 points ahead (within 350); the
    // one 50 points ahead is 450 away from it.
    PlayerStandingAt({150.0f, 0.0f, 0.0f});
    AISystem()->GetPlayerEntity(0)->SetActive(true);
    AI::SpawnLocation* spot = spawns.Acquire(Cop());
    ASSERT_NE(nullptr, spot);
    EXPECT_EQ(60, spot->mDrivePathPoint);
}

TEST_F(LocationsTest, TheNearestSpotAheadTakesClosedOnesToo) {
    Start({30, 20, 80}, {});
    spawns.Reset();
    AI::AICop* cop = Cop({25.0f, 0.5f, 0.0f});
    cars.back()->mNearestPathPoint = 25;
    spawns.Get(0)->mReleaseFrame = SimTick;  // closed
    AI::SpawnLocation* spot = spawns.AcquireNearestAhead(cop);
    ASSERT_NE(nullptr, spot);
    EXPECT_EQ(30, spot->mDrivePathPoint);
    EXPECT_EQ(nullptr, spot->mTarget);
    EXPECT_EQ(cop, spot->mOccupant);
}

TEST_F(LocationsTest, ARoadblockIsTakenAheadOfTheSpeederAndPassedWhenBehindIt) {
    Start({}, {40, 70});
    roadblocks.LoadAndClear();
    AI::AIPlayer* speeder = Speeder(30);
    AI::RoadblockLocation* a = roadblocks.Acquire(speeder);
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(40, a->mDrivePathPoint);
    EXPECT_TRUE(a->mInUse);
    AI::RoadblockLocation* b = roadblocks.Acquire(speeder);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(70, b->mDrivePathPoint);
    EXPECT_EQ(nullptr, roadblocks.Acquire(speeder));  // both in use
    const struct {
        int speederAt;
        bool passed;
    } cases[] = {{30, false}, {40, false}, {41, true}, {89, true}, {91, false}};
    for (const auto& c : cases) {
        cars[0]->mNearestPathPoint = c.speederAt;
        EXPECT_EQ(c.passed, a->IsPassedBy(speeder)) << c.speederAt;
    }
    a->Release();
    EXPECT_FALSE(a->mInUse);
    roadblocks.Clear();
    EXPECT_FALSE(b->mInUse);
}

TEST_F(LocationsTest, TwoCopsAndAStripStandInOneLineAcrossTheRoad) {
    Road(StraightRoad{});
    Start({}, {40});
    roadblocks.LoadAndClear();
    AI::RoadblockLocation* spot = roadblocks.Get(0);
    ASSERT_NE(nullptr, spot);
    // The spot's record has no rotation: the first car's side axis is +x.
    spot->mY = 0.6f;
    spot->mZ = 20.0f;
    AI::AICop* first = Cop();
    AI::AICop* second = Cop();
    first->SetRoadblockCop(true);
    second->SetRoadblockCop(true);
    EXPECT_EQ(0, spot->PlaceCop(first));
    EXPECT_EQ(AI::kCopRoadblock, first->GetState());
    const NewtonBody* a = first->GetBodyConst();
    EXPECT_NEAR(40.0f, a->position.x, 1e-4f);
    EXPECT_NEAR(20.0f, a->position.z, 1e-4f);
    EXPECT_EQ(0, spot->PlaceCop(second));
    const NewtonBody* b = second->GetBodyConst();
    // Side by side, a half-width pair plus the spacing apart either side of
    // the spot, facing opposite ways.
    const float half = a->halfExtents.x + 0.1f;
    EXPECT_NEAR(40.0f + half, a->position.x, 1e-4f);
    EXPECT_NEAR(40.0f - half, b->position.x, 1e-4f);
    EXPECT_NEAR(a->position.z, b->position.z, 1e-4f);
    EXPECT_NEAR(-a->orientation.m[8], b->orientation.m[8], 1e-5f);
    EXPECT_NEAR(-a->orientation.m[0], b->orientation.m[0], 1e-5f);
    EXPECT_EQ(-1, spot->PlaceCop(Cop()));  // two at most

    // A strip 2 half-wide: both cars step aside by half the strip and the
    // spacing; the strip lies beside the second with the spacing between.
    AI::Spikestrip strip(nullptr);
    NewtonBody* sb = Box({0, 0, 0}, {2.0f, 0.25f, 0.3f});
    strip.mBody = sb;
    spot->PlaceSpikeStrip(&strip);
    EXPECT_EQ(&strip, spot->mStrip);
    EXPECT_EQ(spot, strip.mLocation);
    EXPECT_TRUE(strip.mPlaced);
    const float shift = (1.0f * 2.0f * 2.0f + 0.2f) * 0.5f;
    EXPECT_NEAR(40.0f + half + shift, a->position.x, 1e-4f);
    EXPECT_NEAR(40.0f - half + shift, b->position.x, 1e-4f);
    EXPECT_NEAR(40.0f - 2.0f * half, sb->position.x, 1e-4f);
    EXPECT_NEAR(b->position.x - sb->position.x, a->halfExtents.x + 0.2f + 2.0f, 1e-4f);
    // Released: the cops park and wait, the strip is taken away.
    spot->Release();
    EXPECT_EQ(nullptr, spot->mStrip);
    EXPECT_FALSE(strip.mPlaced);
    EXPECT_EQ(0, spot->mCopCount);
    EXPECT_FALSE(spot->mInUse);
    EXPECT_EQ(AI::kCopPulloverAndWait, first->GetState());
    EXPECT_EQ(AI::kCopPulloverAndWait, second->GetState());
}

}  // namespace
