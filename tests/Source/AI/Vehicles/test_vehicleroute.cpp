// The route services of the AI vehicles: answers without a road, the offset
// across the road, the segment taken at a junction, a sleeping car put on
// the road, a hidden road point ahead, the distance to the human players;
// and a car driven through the same controls as a human's.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "Source/Core/EventManager.h"
#include "Source/Core/Game/InputSystem.h"
#include "tests/Source/AI/Vehicles/VehicleTestEnv.h"
#include "tests/support/FakeCarEntity.h"

namespace {

class VehicleRouteTest : public VehicleEnv {
protected:
    // A road mesh from x 0 to 200 and z 0 to 20, and the AI road along its
    // middle from x 0 to `end` (10 m between points).
    void RoadAlongX(float end) {
        StraightRoad road;
        road.rows = 20;
        Road(road);
        LoadRoad({0, 0, 10}, {end, 0, 10}, int(end / 10.0f) + 1);
    }
    // Player 0 standing at the point of the world.
    testsupport::FakeCarEntity* PlayerAt(VECTOR3 at) {
        testsupport::FakeCarEntity* p = Entity(AI::kEntityPlayer);
        p->mHasCar = false;
        p->mPosition = {at.x, at.y, -at.z};
        p->SetActive(true);
        ai->SetPlayerEntity(0, p);
        return p;
    }
};

TEST_F(VehicleRouteTest, WithoutARoadPointTheAnswersAreNeutral) {
    TestCar* car = MakeCar(AI::kEntityRacer, 0, 0, 20, 0);
    ASSERT_TRUE(car);
    ASSERT_TRUE(car->GetSegment());
    EXPECT_NEAR(1.0f, car->GetHeadingAlignment(), 1e-6f);
    EXPECT_NEAR(20.0f, car->GetVelocityAlongPath(), 1e-4f);
    EXPECT_EQ(20.0f, car->GetRouteSpeed());
    car->GetRouteFollower()->Clear();
    EXPECT_EQ(1.0f, car->GetHeadingAlignment());
    EXPECT_EQ(1.0f, car->GetVelocityAlongPath());
    EXPECT_EQ(1.0f, car->GetRoadBearing());
    EXPECT_EQ(0.0f, car->GetLateralOffset());
    EXPECT_EQ(10.0f, car->GetRouteSpeed());
    EXPECT_FALSE(car->IsOnMyRoute(car));
}

TEST_F(VehicleRouteTest, TheLateralOffsetRunsFromEdgeToEdge) {
    // The road's edges 5 m each side of x = 0; driving along +z.
    struct Row {
        float x, want;
    } rows[] = {{-7, -1}, {-5, -1}, {-2.5f, -0.5f}, {0, 0}, {1, 0.2f}, {5, 1}, {9, 1}};
    int slot = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.x);
        TestCar* car = MakeCar(AI::kEntityRacer, r.x, 100, 10, slot++ % 8);
        ASSERT_TRUE(car);
        EXPECT_NEAR(r.want, car->GetLateralOffset(), 1e-5f);
        // A point without width gives no offset.
        AI::RoadPoint* p = car->GetRouteFollower()->GetCurrentPoint();
        ASSERT_TRUE(p);
        const float a = p->edgeA, b = p->edgeB;
        p->edgeA = p->edgeB = 0.0f;
        EXPECT_EQ(0.0f, car->GetLateralOffset());
        p->edgeA = a;
        p->edgeB = b;
        manager->LevelDeInit();
    }
}

TEST_F(VehicleRouteTest, AtAJunctionTheEasiestRoadStartingThereIsTaken) {
    TestCar* car = MakeCar(AI::kEntityRacer, 0, 0, 20, 0);
    ASSERT_TRUE(car);
    AI::Path* current = car->GetSegment();
    ASSERT_TRUE(current);
    ASSERT_EQ(1, car->GetRouteFollower()->Current().direction);
    current->mEndJunction = 7;
    AI::Path hard, easy, elsewhere, elsewhere2;
    hard.mStartJunction = easy.mStartJunction = 7;
    hard.mDifficulty = 3;
    easy.mDifficulty = 2;
    elsewhere.mStartJunction = elsewhere2.mStartJunction = 8;
    elsewhere.mEndJunction = 7;
    struct Row {
        const char* what;
        std::vector<AI::Path*> candidates;
        AI::Path* want;
    } rows[] = {
        {"none", {}, nullptr},
        {"one", {&elsewhere}, &elsewhere},
        {"the easier of two starting there", {&hard, &easy}, &easy},
        {"the first of equals", {&elsewhere, &hard, &hard}, &hard},
        {"none starting there: the first", {&elsewhere2, &elsewhere}, &elsewhere2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        AI::RoadCursor cursor;
        for (AI::Path* p : r.candidates) cursor.mCandidates[cursor.mCandidateCount++] = p;
        EXPECT_EQ(r.want, car->ChooseSegment(cursor));
    }
    current->mEndJunction = -1;
}

TEST_F(VehicleRouteTest, ASleepingCarWakesOnTheRoadWhereItIs) {
    RoadAlongX(300);
    TestCar* car = MakeCar(AI::kEntityTraffic, 30, 10, 0, 0, {1, 0, 0});
    ASSERT_TRUE(car);
    NewtonBody* body = car->GetBody();
    body->active = 0;
    car->mTargetSpeed = 12.0f;
    ASSERT_TRUE(car->SnapToRoute());
    EXPECT_EQ(1, body->active) << "woken";
    EXPECT_NEAR(30.0f, body->position.x, 1e-4f) << "where it was";
    EXPECT_NEAR(10.0f, body->position.z, 1e-4f);
    EXPECT_NEAR(1.5f, body->position.y, 1e-4f) << "above the road";
    EXPECT_NEAR(1.0f, body->orientation.m[6], 1e-6f) << "facing along the road";
    EXPECT_NEAR(12.0f, car->GetVehicle()->mLocalVelocity.z, 1e-4f) << "at the target speed";
    // Where the road mesh has a hole the car stays asleep where it is.
    manager->LevelDeInit();
    TestCar* beyond = MakeCar(AI::kEntityTraffic, 250, 10, 0, 0, {1, 0, 0});
    ASSERT_TRUE(beyond);
    beyond->GetBody()->active = 0;
    const VECTOR3 before = beyond->GetBody()->position;
    EXPECT_FALSE(beyond->SnapToRoute());
    EXPECT_EQ(0, beyond->GetBody()->active);
    EXPECT_EQ(before.x, beyond->GetBody()->position.x);
    // Think does the same for a sleeping car and leaves an awake one to the physics.
    beyond->GetBody()->position.x = 30.0f;
    beyond->SnapRouteToPosition();
    beyond->Think();
    EXPECT_EQ(1, beyond->GetBody()->active);
    EXPECT_NEAR(30.0f, beyond->GetBody()->position.x, 1e-4f);
}

TEST_F(VehicleRouteTest, ARoadPointAheadIsFoundOutOfThePlayersSight) {
    RoadAlongX(300);
    TestCar* car = MakeCar(AI::kEntityCop, 30, 10, 0, 0, {1, 0, 0});
    ASSERT_TRUE(car);
    ASSERT_EQ(3, car->GetPointIndex());
    AI::Path* segment = nullptr;
    int index = -1;
    ASSERT_TRUE(car->FindRoadPointAhead(false, 45.0f, 15.0f, &segment, &index));
    EXPECT_EQ(car->GetSegment(), segment);
    EXPECT_EQ(8, index) << "no player: the first point at the distance";
    PlayerAt({80, 0, 10});
    ASSERT_TRUE(car->FindRoadPointAhead(false, 45.0f, 15.0f, &segment, &index));
    EXPECT_EQ(10, index) << "on past the points within 15 m of the player";
    ASSERT_TRUE(car->FindRoadPointAhead(true, 15.0f, 1.0f, &segment, &index));
    EXPECT_EQ(1, index) << "backwards";
    ASSERT_TRUE(car->FindRoadPointAhead(false, 1000.0f, 1.0f, &segment, &index));
    EXPECT_EQ(30, index) << "the road's end";
    car->GetRouteFollower()->Clear();
    EXPECT_FALSE(car->FindRoadPointAhead(false, 45.0f, 15.0f, &segment, &index));
}

TEST_F(VehicleRouteTest, TheDistanceToTheNearestPlayer) {
    const VECTOR3 here{0, 0, 0};
    EXPECT_EQ(FLT_MAX, AI::GetDistanceToNearestPlayer(&here)) << "nobody";
    PlayerAt({30, 0, 40});
    EXPECT_NEAR(50.0f, AI::GetDistanceToNearestPlayer(&here), 1e-4f);
    testsupport::FakeCarEntity* second = Entity(AI::kEntityPlayer);
    second->mHasCar = false;
    second->mPosition = {0, 10, 0};
    ai->SetPlayerEntity(1, second);
    EXPECT_NEAR(10.0f, AI::GetDistanceToNearestPlayer(&here), 1e-4f);
}

// A car driven through the control dispatcher as a human's would be: it
// steers round to a point on its left and holds the speed asked.
TEST_F(VehicleRouteTest, ADrivenCarSteersToItsPointAndHoldsItsSpeed) {
    CEventManager* events = new ("CEventManager", CLASS_LEVEL) CEventManager();
    gSystemManager->SetSlot(SLOT_EVENTMANAGER, events);
    events->AddListener(kCarControlChannel, &CarControlListener::Instance());
    RoadAlongX(200);
    RaceStarted = true;
    RaceTicks = 1000;
    TestCar* car = MakeCar(AI::kEntityTraffic, 20, 10, 0, 0, {1, 0, 0});
    ASSERT_TRUE(car);
    const VECTOR3 left{190, 0, -17};  // AI frame: world z 17, left of +x
    car->mScript = [&](ControlInput* c) {
        car->SteerTowards(&left, c);
        car->ComputeThrottle(15.0f, c);
    };
    float lowest = car->GetBody()->position.z;
    // The AI drives on the odd ticks, between the bodies' integration and the
    // collision step, as the game does.
    for (int i = 0; i < 240; ++i) {
        Tick([&] { car->Drive(false); });
        Tick();
        lowest = std::fmin(lowest, car->GetBody()->position.z);
    }
    const NewtonBody* body = car->GetBody();
    EXPECT_GT(body->position.x, 100.0f) << "it drove on";
    EXPECT_GT(lowest, 9.5f) << "never to the right";
    // On the straight line from where it started to the point.
    const float line = 10.0f + 7.0f * (body->position.x - 20.0f) / 170.0f;
    EXPECT_NEAR(line, body->position.z, 1.0f) << "over to the left, straight at the point";
    EXPECT_GT(body->position.z, 12.0f);
    EXPECT_NEAR(15.0f, car->GetSpeed(), 1.5f) << "at the speed asked";
    EXPECT_EQ(240, car->mNormalDrives);
    events->RemoveListenerFromAll(&CarControlListener::Instance());
}

}  // namespace
