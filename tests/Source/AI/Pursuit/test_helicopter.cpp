// The police helicopter: when its barrels land, the drop patterns, loading
// its props from the level, and its flight controls.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "Source/AI/Protos.h"
#include "Source/AI/Pursuit/Helicopter.h"
#include "Source/Core/GameClock.h"
#include "Source/World/Level/BoomObject.h"
#include "Source/World/Level/GOBManager.h"
#include "nixa/memory.h"
#include "tests/Source/AI/Pursuit/PursuitLevelEnv.h"
#include "tools/formats/leveldat.h"

namespace {

TEST(HelicopterDrops, FallTimeAndThrowFromTheHeight) {
    const struct {
        float height, fallTime, dropSpeed;
    } cases[] = {
        {4.0f, 0.9030f, 0.0f},                     // dropped: sqrt(8 / 9.81)
        {4.905f, 1.0f, 0.0f},                      // g / 2: one second
        {10.0f, 1.0f, 5.095f},                     // thrown to land in a second
        {30.0f, 1.7243f, 8.9406f},                 // thrown as hard as it may be
        {0.0f, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        const AI::DropTiming t = AI::ComputeDropTiming(c.height);
        EXPECT_NEAR(c.fallTime, t.fallTime, 1e-3f) << c.height;
        EXPECT_NEAR(c.dropSpeed, t.dropSpeed, 1e-3f) << c.height;
    }
    // Thrown down at v and falling under g it covers h in t: h = v t + g t^2 / 2.
    for (float h : {4.0f, 10.0f, 30.0f, 60.0f}) {
        const AI::DropTiming t = AI::ComputeDropTiming(h);
        EXPECT_NEAR(h, t.dropSpeed * t.fallTime + 0.5f * 9.81f * t.fallTime * t.fallTime, 1e-3f) << h;
    }
}

TEST(HelicopterDrops, PatternsSpreadTheBarrelsAcrossTheRoad) {
    const float zigzag[5] = {-1.0f, 1.0f, 0.0f, -1.0f, 1.0f};
    const float sweep[5] = {-1.0f, -0.5f, 0.0f, 0.5f, 1.0f};
    for (int i = 0; i < 5; ++i) {
        EXPECT_FLOAT_EQ(zigzag[i], AI::DropLateralFactor(0, i)) << i;
        EXPECT_FLOAT_EQ(sweep[i], AI::DropLateralFactor(1, i)) << i;
    }
    SeedGameRandom(7);
    const uint32_t draws = GetGameRandomFloatCount();
    for (int i = 0; i < 20; ++i) {
        const float b = AI::DropLateralFactor(2, i % 5);
        EXPECT_GE(b, -1.0f);
        EXPECT_LE(b, 1.0f);
    }
    EXPECT_EQ(draws + 20, GetGameRandomFloatCount());  // the scatter comes from the game's generator
}

class HelicopterTest : public PursuitLevelEnv {
protected:
    void SetUp() override {
        PursuitLevelEnv::SetUp();
        AISystem()->mProtos.Add(AI::CreateProto(AI::kEntityHelicopter));
    }
    void TearDown() override {
        // The helicopters and barrels are the level's entities: gone with it.
        list->DeleteAll();
        AI::HelicopterPool::Get().Release();
        AISystem()->mProtos.DestroyAll();
        PursuitLevelEnv::TearDown();
    }
    // A level whose props have these type names, in order, under the ground.
    void Start(std::initializer_list<const char*> names) {
        const float half[3] = {0.5f, 0.5f, 0.5f};
        StartLevel(PropLevel(names, half, {0.0f, -50.0f, 0.0f}, 5.0f, 1));
    }
};

TEST_F(HelicopterTest, TheHelicopterTakesItsRotorsAndUpToFiveBarrels) {
    Start({"sign", "Helicopter", "blades_main", "BLADES_TAIL", "Tbarrel1", "tbarrel2", "Tbarrel3", "Tbarrel4",
           "Tbarrel5", "Tbarrel6"});
    EXPECT_EQ(1, AI::Helicopter::Load(1));
    AI::HelicopterPool& pool = AI::HelicopterPool::Get();
    ASSERT_EQ(1, pool.mHelicopterCount);
    AI::AIHelicopter* h = pool.mHelicopters[0];
    EXPECT_EQ(Boom(1), h->mBoom);
    EXPECT_EQ(Boom(2), h->mMainBlades);
    EXPECT_EQ(Boom(3), h->mTailBlades);
    EXPECT_EQ(0, Boom(1)->mMayRelease);
    EXPECT_FLOAT_EQ(134.10901f, h->mMaxSpeed);
    // "tbarrel2" is not a barrel (the prefix is exact), so the sixth counts.
    ASSERT_EQ(5, pool.mProjectileCount);
    EXPECT_EQ(Boom(4), pool.mProjectiles[0]->mBoom);
    EXPECT_EQ(Boom(6), pool.mProjectiles[1]->mBoom);
    EXPECT_EQ(Boom(9), pool.mProjectiles[4]->mBoom);
    EXPECT_EQ(3, pool.mProjectiles[3]->mPoolIndex);
    EXPECT_EQ(AI::kEntityHelicopter, h->GetType());
    EXPECT_EQ(1, h->GetRoadLayer());
    // Taken once each.
    EXPECT_EQ(h, pool.TakeFreeHelicopter());
    EXPECT_EQ(nullptr, pool.TakeFreeHelicopter());
    pool.Reset();
    EXPECT_EQ(h, pool.TakeFreeHelicopter());
}

TEST_F(HelicopterTest, FiveBarrelsListedFirstLeaveNoRoomForAHelicopter) {
    Start({"Tbarrel1", "Tbarrel2", "Tbarrel3", "Tbarrel4", "Tbarrel5", "Tbarrel6", "helicopter"});
    EXPECT_EQ(0, AI::Helicopter::Load(1));
    EXPECT_EQ(0, AI::HelicopterPool::Get().mHelicopterCount);
    EXPECT_EQ(5, AI::HelicopterPool::Get().mProjectileCount);
    EXPECT_EQ(nullptr, AI::HelicopterPool::Get().TakeFreeHelicopter());
}

TEST_F(HelicopterTest, AtMostTwoHelicoptersAndALevelWithoutAny) {
    Start({"helicopter", "helicopter", "helicopter", "blades_main"});
    EXPECT_EQ(2, AI::Helicopter::Load(2));
    AI::HelicopterPool& pool = AI::HelicopterPool::Get();
    EXPECT_EQ(2, pool.mHelicopterCount);
    // The scan stopped with both made: the blades after them are not seen.
    EXPECT_EQ(nullptr, pool.mHelicopters[0]->mMainBlades);
    Start({"sign"});
    EXPECT_EQ(0, AI::Helicopter::Load(1));
    EXPECT_EQ(0, pool.mProjectileCount);
}

TEST_F(HelicopterTest, ThrottleFollowsTheTargetSpeedAndAZeroTopSpeedIsSafe) {
    Start({"helicopter"});
    ASSERT_EQ(1, AI::Helicopter::Load(1));
    AI::AIHelicopter* h = AI::HelicopterPool::Get().mHelicopters[0];
    h->Reset();
    ASSERT_NE(nullptr, h->GetBody());
    EXPECT_EQ(0, h->GetBody()->active);   // never simulated
    EXPECT_EQ(0, h->GetBody()->visible);  // hidden until launched
    // Throttle state moves by 0.06 a frame towards the target.
    h->SetLocalVelocity(0.0f, 0.0f, 0.0f);
    h->ComputeThrottle(40.0f, nullptr);
    EXPECT_NEAR(0.06f, h->mThrottleState, 1e-6f);
    EXPECT_EQ(uint8_t(0.06f * 255.0f), h->GetThrottle());
    h->SetLocalVelocity(0.0f, 0.0f, 60.0f);
    for (int i = 0; i < 40; ++i) h->ComputeThrottle(40.0f, nullptr);
    EXPECT_FLOAT_EQ(-1.0f, h->mThrottleState);
    EXPECT_EQ(255, h->GetBrake());
    EXPECT_EQ(0, h->GetThrottle());
    // A top speed of 0 (hovering still) never divides by it.
    h->mMaxSpeed = 0.0f;
    h->SetLocalVelocity(0.0f, 0.0f, 0.0f);
    h->ApplyControls();
    EXPECT_TRUE(std::isfinite(h->GetSpeed()));
    EXPECT_TRUE(std::isfinite(h->mPitchRate));
}

}  // namespace
