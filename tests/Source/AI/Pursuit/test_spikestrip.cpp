// Spike strips: which level props become strips, laying one on the ground,
// and which wheels of a car roll over it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Source/AI/Protos.h"
#include "Source/AI/Pursuit/Locations.h"
#include "Source/AI/Pursuit/Spikestrip.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/World/Level/BoomObject.h"
#include "Source/World/Level/GOBManager.h"
#include "nixa/memory.h"
#include "tests/Source/AI/Pursuit/PursuitLevelEnv.h"
#include "tools/formats/leveldat.h"
#include "tests/support/FakeCarEntity.h"

namespace {

const MATRIX3 kIdentity = {{1, 0, 0, 0, 1, 0, 0, 0, 1}};

// A wheel at the origin of a car facing +z, and a 0.2-deep strip across
// the road whose near edge lies `ahead` in front of it.
int MaskFor(float ahead, float forwardSpeed, bool onGround = true) {
    const VECTOR3 corners[4] = {{-3, 0, ahead + 0.2f}, {3, 0, ahead + 0.2f}, {3, 0, ahead}, {-3, 0, ahead}};
    const VECTOR3 wheels[4] = {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {30, 0, 0}};
    const bool ground[4] = {onGround, false, false, false};
    return AI::SpikeWheelMask(corners, wheels, ground, kIdentity, {0.0f, 0.0f, forwardSpeed});
}

TEST(SpikeWheelMask, TheBoxAroundAWheelGrowsWithItsSpeed) {
    const struct {
        float ahead, speed;
        bool onGround;
        int mask;
    } cases[] = {
        {0.3f, 0.0f, true, 1},    // within the half-metre at rest
        {0.6f, 0.0f, true, 0},    // beyond it
        {1.2f, 20.0f, true, 1},   // 20 m/s forward: the front margin is 1.5
        {1.6f, 20.0f, true, 0},
        {-0.8f, 20.0f, true, 0},  // moving forward the back margin stays 0.5
        {-0.5f, -20.0f, true, 1}, // reversing: the back one grows instead
        {0.3f, 0.0f, false, 0},   // a wheel off the ground hits nothing
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.mask, MaskFor(c.ahead, c.speed, c.onGround)) << c.ahead << " at " << c.speed;
}

TEST(SpikeWheelMask, OnlyTheWheelsUnderTheStripAreHit) {
    // A strip across x 0..2 (z -0.1..0.1) under a car whose left wheels are
    // at x 1, right wheels at x 5; the car faces +z.
    const VECTOR3 corners[4] = {{0, 0, 0.1f}, {2, 0, 0.1f}, {2, 0, -0.1f}, {0, 0, -0.1f}};
    const VECTOR3 wheels[4] = {{1, 0, 0}, {5, 0, 0}, {5, 0, 3}, {1, 0, 3}};
    const bool ground[4] = {true, true, true, true};
    EXPECT_EQ(1, AI::SpikeWheelMask(corners, wheels, ground, kIdentity, {0, 0, 0}));
    // The same car turned round about y: its side axis is now -x.
    const MATRIX3 turned = {{-1, 0, 0, 0, 1, 0, 0, 0, -1}};
    EXPECT_EQ(1, AI::SpikeWheelMask(corners, wheels, ground, turned, {0, 0, 0}));
}

class SpikestripTest : public PursuitLevelEnv {
protected:
    void SetUp() override {
        PursuitLevelEnv::SetUp();
        strip = AI::CreateProto(AI::kEntitySpikestrip);
        ASSERT_TRUE(protos.Add(strip));
    }
    void TearDown() override {
        // The strips are the level's entities: gone with the level.
        AI::Spikestrip* strips[2] = {pool.Get(0), pool.Get(1)};
        pool.Release();
        for (AI::Spikestrip* s : strips) delete s;
        protos.DestroyAll();
        PursuitLevelEnv::TearDown();
    }
    // A level whose props have these type names, in order, 20 apart along x.
    void Start(std::initializer_list<const char*> names) {
        const float half[3] = {2.0f, 0.05f, 0.3f};
        StartLevel(PropLevel(names, half, {5.0f, 0.05f, -5.0f}, 20.0f, 0));
    }

    // The strip of a one-strip level on a straight road, taken from the pool.
    AI::Spikestrip* LaidStrip() {
        Road(StraightRoad{});
        Start({"spikestrip1"});
        pool.Build(&protos);
        pool.Reset();
        return pool.TakeFree();
    }

    AI::Proto* strip = nullptr;
    AI::ProtoTable protos;
    AI::SpikestripPool pool;
};

TEST_F(SpikestripTest, OnlyTheFirstTwoPropsNamedSpikestripBecomeStrips) {
    Road(StraightRoad{});
    Start({"SpikeStrip", "spikestrip_a", "sign", "spikestrip_b", "spikestrip_c"});
    pool.Build(&protos);
    ASSERT_EQ(2, pool.GetCount());
    EXPECT_EQ(Boom(1), pool.Get(0)->mBoom);
    EXPECT_EQ(Boom(3), pool.Get(1)->mBoom);
    EXPECT_EQ(0, Boom(1)->mMayRelease);  // the AI keeps its body
    EXPECT_EQ(1, Boom(0)->mMayRelease);
    EXPECT_EQ(AI::kEntitySpikestrip, pool.Get(0)->GetType());
    EXPECT_FALSE(pool.Get(0)->IsActive());
}

TEST_F(SpikestripTest, ALevelWithoutStripsOrPrototypeHasNone) {
    Road(StraightRoad{});
    Start({"sign"});
    pool.Build(&protos);
    EXPECT_EQ(0, pool.GetCount());
    EXPECT_FALSE(pool.HasFree());
    EXPECT_EQ(nullptr, pool.TakeFree());
    pool.Reset();  // nothing to reset, nothing breaks
    AI::ProtoTable none;
    Start({"spikestrip"});
    pool.Build(&none);
    EXPECT_EQ(0, pool.GetCount());
}

TEST_F(SpikestripTest, ThePoolLaysEachStripOnceUntilItIsTakenAway) {
    Road(StraightRoad{});
    Start({"spikestrip1", "spikestrip2"});
    pool.Build(&protos);
    pool.Reset();
    ASSERT_NE(nullptr, pool.Get(0)->mBody);
    EXPECT_EQ(0, pool.Get(0)->mBody->visible);
    AI::Spikestrip* a = pool.TakeFree();
    AI::Spikestrip* b = pool.TakeFree();
    EXPECT_EQ(pool.Get(0), a);
    EXPECT_EQ(pool.Get(1), b);
    EXPECT_EQ(nullptr, pool.TakeFree());  // both out: refused
    EXPECT_FALSE(pool.HasFree());
    EXPECT_TRUE(a->IsActive());
    EXPECT_EQ(1, a->mBody->visible);
    a->TakeAway();
    EXPECT_FALSE(a->IsActive());
    EXPECT_EQ(0, a->mBody->visible);
    EXPECT_TRUE(pool.HasFree());
    EXPECT_EQ(a, pool.TakeFree());
    pool.Reset();
    EXPECT_TRUE(pool.HasFree());
    EXPECT_FALSE(b->mPlaced);
}

TEST_F(SpikestripTest, ALaidStripLiesOnTheGroundAcrossItsPose) {
    AI::Spikestrip* s = LaidStrip();
    ASSERT_NE(nullptr, s);
    // Tilted and raised: settling puts it flat on the road at its half height.
    const float c = std::cos(0.3f), n = std::sin(0.3f);
    const MATRIX3 tilted = {{c, n, 0, -n, c, 0, 0, 0, 1}};
    const VECTOR3 at = {30.0f, 3.0f, 5.0f};
    s->Place(&at, &tilted);
    EXPECT_FALSE(s->mSettling);
    // Bodies are at least 0.25 thick: the centre stands that high.
    EXPECT_NEAR(s->mBody->halfExtents.y, s->mBody->position.y, 1e-3f);
    EXPECT_NEAR(1.0f, s->mBody->orientation.m[4], 1e-4f);  // up is the road's up
    EXPECT_NEAR(1.0f, s->mBody->orientation.m[0], 1e-4f);  // across stays along x
    // The corners round the rectangle: 2 across, 0.3 along.
    EXPECT_NEAR(28.0f, s->mCorners[0].x, 1e-4f);
    EXPECT_NEAR(5.3f, s->mCorners[0].z, 1e-4f);
    EXPECT_NEAR(32.0f, s->mCorners[2].x, 1e-4f);
    EXPECT_NEAR(4.7f, s->mCorners[2].z, 1e-4f);
    EXPECT_NEAR(s->mBody->position.y, s->mCorners[1].y, 1e-4f);
}

TEST_F(SpikestripTest, AStripLaidOffTheGroundKeepsTryingEachThink) {
    AI::Spikestrip* s = LaidStrip();
    ASSERT_NE(nullptr, s);
    const VECTOR3 away = {-500.0f, 2.0f, 5.0f};
    s->Place(&away, &kIdentity);
    EXPECT_TRUE(s->mSettling);
    s->Think();
    EXPECT_TRUE(s->mSettling);
    // The road reaches it now (moved over the road): the next think settles it.
    s->mBody->position = {20.0f, 2.0f, 5.0f};
    s->Think();
    EXPECT_FALSE(s->mSettling);
    EXPECT_NEAR(s->mBody->halfExtents.y, s->mBody->position.y, 1e-3f);
}

TEST_F(SpikestripTest, ACarRollingOverTheStripHasItsWheelsHitUnlessAirborne) {
    AI::Spikestrip* s = LaidStrip();
    AI::RoadblockLocation spot;
    const VECTOR3 at = {30.0f, 0.05f, 5.0f};
    s->mLocation = &spot;
    s->Place(&at, &kIdentity);

    NewtonBody* body = Car({30.0f, 0.6f, 4.5f}, true);
    ASSERT_NE(nullptr, body);
    testsupport::FakeCarEntity* car = controllers.back().get();
    car->SetActive(true);
    QVVehicle* v = cars.back().get();
    const VECTOR3 wheels[4] = {{-0.8f, -0.5f, 1.4f}, {0.8f, -0.5f, 1.4f}, {0.8f, -0.5f, -1.4f}, {-0.8f, -0.5f, -1.4f}};
    for (int w = 0; w < 4; ++w) {
        v->mWheels[w].attachPoint = wheels[w];
        v->mWheels[w].inContact = 1;
    }
    // The front wheels are 0.6 past the strip, the rear ones 1.6 short of it.
    EXPECT_EQ(0, s->HitTest(car));
    v->mLocalVelocity = {0.0f, 0.0f, -20.0f};  // backing up: the box reaches 1.5 behind
    EXPECT_EQ(0x3, s->HitTest(car));
    body->contactCounter = 2;  // in the air
    EXPECT_EQ(0, s->HitTest(car));
    body->contactCounter = 0;
    s->mLocation = nullptr;  // a strip not at a roadblock hits nothing
    EXPECT_EQ(0, s->HitTest(car));
    s->mLocation = &spot;
    body->position.x = 100.0f;  // far away
    EXPECT_EQ(0, s->HitTest(car));
}

}  // namespace
