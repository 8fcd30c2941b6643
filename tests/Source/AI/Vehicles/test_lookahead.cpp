// The look-ahead planner's lane choice on a straight road 10 m wide: the
// road's walls, a roadside object and other cars move the lane the car
// steers into.
#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <cstring>
#include <initializer_list>

#include "Source/AI/Pursuit/Locations.h"
#include "Source/AI/Pursuit/Spikestrip.h"
#include "Source/AI/Tuning.h"
#include "Source/AI/Vehicles/LookAhead.h"
#include "Source/Core/IniLayer.h"
#include "Source/World/Level/StaticRefs.h"
#include "tests/Source/AI/Vehicles/VehicleTestEnv.h"
#include "tests/support/TempDir.h"
#include "Source/World/Level/LevelData.h"
#include "tools/demo/demoai.h"
#include "tools/demo/demotrack.h"
#include "tools/formats/aiini.h"

namespace {

class LookAheadTest : public VehicleEnv {
protected:
    void SetUp() override {
        VehicleEnv::SetUp();
        ai->mTuning.globalWorld = {-10.0f, 10.0f, 0.0f};  // walls, best, drive side
        ai->mTuning.globalCar = {-10.0f, -5.0f, -2.0f, 0.0f};
        car = MakeCar(AI::kEntityRacer, 0, 0, 20, 0);
        ASSERT_TRUE(car);
    }
    void TearDown() override {
        StaticRefs_BuildFrom(nullptr, 0);
        VehicleEnv::TearDown();
    }
    // Plans towards the point (world x, z) at 20 m/s over 5 s: the lane chosen
    // (from the planned point's offset across the road) and the planned
    // distance ahead.
    struct Plan {
        bool planned;
        int lane;
        float ahead;
        float speed;
    };
    Plan PlanTowards(float x, float z) {
        AI::GetEntityList()->Update();
        const VECTOR3 target{x, 0, -z};
        VECTOR3 point;
        float speed = 0.0f;
        const bool ok = car->ComputeSteerTarget(&target, &point, 20.0f, &speed, 5.0f);
        const VECTOR3& at = car->GetBody()->position;
        return {ok, int(std::lround(point.x - at.x)) + 20, -point.z - at.z, speed};
    }
    // Roadside objects: footprints from x0 to x1 and z0 to z1 of the world.
    void Statics(std::initializer_list<std::array<float, 4>> boxes) {
        objects.clear();
        for (const auto& b : boxes) {
            StaticObjectRecord r{};
            const float c[4][2] = {{b[0], b[2]}, {b[1], b[2]}, {b[1], b[3]}, {b[0], b[3]}};
            std::memcpy(r.corner, c, sizeof c);
            objects.push_back(r);
        }
        level->mTables.count[LT_D] = int32_t(objects.size());
        level->mTables.start[LT_D] = reinterpret_cast<uint8_t*>(objects.data());
        ASSERT_TRUE(StaticRefs_BuildFrom(objects.data(), int32_t(objects.size())));
    }

    TestCar* car = nullptr;
    std::vector<StaticObjectRecord> objects;
};

TEST_F(LookAheadTest, TheWallsKeepTheChosenLaneOnTheRoad) {
    struct Row {
        float walls;
        int lane;
    } rows[] = {{0.0f, 39}, {-10.0f, 21}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.walls);
        ai->mTuning.globalWorld.walls = r.walls;
        // Far off the road to the right, 100 m ahead.
        const Plan p = PlanTowards(30, 100);
        ASSERT_TRUE(p.planned);
        EXPECT_EQ(r.lane, p.lane);
        EXPECT_NEAR(100.0f, p.ahead, 0.01f) << "as far as the point";
        EXPECT_EQ(20.0f, p.speed);
    }
}

TEST_F(LookAheadTest, ARoadsideObjectOnTheWayTurnsTheCarTheOtherWay) {
    struct Row {
        const char* what;
        std::array<float, 4> box;  // x0, x1, z0, z1
        int lane;
    } rows[] = {
        {"nothing in the way: left towards the point", {-100, -99, -400, -399}, 19},
        {"on the left of the road ahead", {-3, -2, 39.5f, 40.5f}, 22},
        {"beyond five seconds", {-3, -2, 149.5f, 150.5f}, 19},
        {"off the road", {-9, -8, 39.5f, 40.5f}, 19},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Statics({r.box});
        // Far off the road to the left.
        const Plan p = PlanTowards(-30, 100);
        ASSERT_TRUE(p.planned);
        EXPECT_EQ(r.lane, p.lane);
    }
}

TEST_F(LookAheadTest, ASlowerCarAheadIsPassedAndHonked) {
    std::strcpy(car->mHorns[AI::kHornOncoming], "A");
    struct Row {
        const char* what;
        float x, z, speed;
        int lane;
        float ahead;
        bool honk;
    } rows[] = {
        {"alone", 0, -300, 20, 20, 100, false},
        {"as fast, 40 m ahead", 0, 40, 20, 20, 100, false},
        {"slower, 40 m ahead: equal ways round, the left one", 0, 40, 5, 17, 40, true},
        {"slower, 10 m ahead: never nearer than 22 m", 0, 10, 5, 17, 22, true},
    };
    int slot = 1;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        TestCar* other = MakeCar(AI::kEntityTraffic, r.x, r.z, r.speed, slot++);
        ASSERT_TRUE(other);
        car->mHornBuffer[0] = 0;
        car->mHornStart = car->mHornLength = 0;
        const Plan p = PlanTowards(0, 100);
        ASSERT_TRUE(p.planned);
        EXPECT_EQ(r.lane, p.lane);
        EXPECT_NEAR(r.ahead, p.ahead, 0.01f);
        EXPECT_EQ(r.honk, car->mHornBuffer[0] != 0);
        other->SetActive(false);
    }
}

TEST_F(LookAheadTest, SlowCarsAndSlowTargetsAreNotPlanned) {
    struct Row {
        float carSpeed, targetSpeed;
    } rows[] = {{4.47f, 20}, {20, 4.4703f}, {-20, 20}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.carSpeed);
        car->GetVehicle()->mLocalVelocity.z = r.carSpeed;
        const VECTOR3 target{7, 0, -50};
        VECTOR3 point{1, 2, 3};
        float speed = 0;
        EXPECT_FALSE(car->ComputeSteerTarget(&target, &point, r.targetSpeed, &speed, 5.0f));
        EXPECT_EQ(7.0f, point.x);
        EXPECT_EQ(-50.0f, point.z);
        EXPECT_EQ(r.targetSpeed, speed);
    }
    // Asleep, or heading across the road.
    car->GetVehicle()->mLocalVelocity.z = 20;
    car->GetBody()->active = 0;
    EXPECT_FALSE(PlanTowards(0, 100).planned);
    car->GetBody()->active = 1;
    car->GetBody()->orientation = MATRIX3{{0, 0, -1, 0, 1, 0, 1, 0, 0}};
    EXPECT_FALSE(PlanTowards(0, 100).planned);
}

TEST_F(LookAheadTest, ABendOfMoreThan45DegreesEndsTheHorizon) {
    // A second road: 30 m straight on along +z, then off along +x.
    AiPathsFile file;
    AiPath road;
    road.name = "bend";
    for (int i = 0; i <= 3; ++i) road.points.push_back({0, 0, -(10.0f * float(i)), 5, -5, 0, 20});
    for (int i = 1; i <= 20; ++i) road.points.push_back({10.0f * float(i), 0, -30, 5, -5, 0, 20});
    file.layers[0].paths.push_back(road);
    const Bytes bytes = BuildAiPaths(file);
    ASSERT_EQ(AI::PathsLoad::Loaded, ai->mRoads.LoadImage(bytes.data(), bytes.size()));
    car->GetRouteFollower()->Clear();
    car->UpdateRoute();
    AI::LookAhead plan;
    const VECTOR3 target{0, 0, -100};
    ASSERT_TRUE(plan.Begin(car, 5.0f, *car->GetRouteFollower(), &target, 20.0f, 10.0f));
    EXPECT_NEAR(30.0f, plan.mClearDistance[20], 0.01f) << "up to the corner";
    EXPECT_NEAR(1.5f, plan.mClearTime[20], 1e-4f);
}

// The demo's strip laid across the road 40 m ahead (two seconds at the
// car's speed), its middle at an offset across the road from the car's
// centre. A strip whose end reaches under the car's wheels blocks the car's
// lane up to the strip, as one under its middle does, and the car steers
// into a lane a metre beyond its nearer end, though the point it aims at
// lies on over the strip; one beside the car leaves the lane clear to the
// point the car aims at.
TEST_F(LookAheadTest, AStripIsSteeredRoundByTheLanesItsWholeLengthCovers) {
    const DemoPropModel* prop = nullptr;
    for (const DemoPropModel& p : kDemoPoliceProps)
        if (std::strcmp(p.type, "spikestrip1") == 0) prop = &p;
    ASSERT_NE(nullptr, prop);
    const float half = prop->half[0];
    ASSERT_GT(half, 1.5f) << "a strip longer than a lane either side of its middle";
    AI::RoadblockLocation spot;
    spot.mRoadSegment = car->GetRouteFollower()->Current().segment;
    ASSERT_NE(nullptr, spot.mRoadSegment);
    spot.mRoadPoint = car->GetRouteFollower()->Current().pointIndex;
    AI::Spikestrip strip(nullptr);
    strip.mBody = Box({0, 0, 0}, {prop->half[0], prop->half[1], prop->half[2]});
    ASSERT_NE(nullptr, strip.mBody);
    strip.mPlaced = true;
    strip.mLocation = &spot;
    strip.SetActive(true);
    const MATRIX3 across = {{1, 0, 0, 0, 1, 0, 0, 0, 1}};  // its length along x, across the road
    struct Row {
        const char* what;
        float offset;  // of the strip's middle from the car's centre, across the road
        float aimX;    // the point aimed at, 100 m ahead
        float ahead;
    } rows[] = {
        {"under the car's middle", 0.0f, 0.0f, 40.0f},
        {"2 m to the left: its end under the left wheels", -2.0f, 0.0f, 40.0f},
        {"2 m to the right: its end under the right wheels", 2.0f, 0.0f, 40.0f},
        {"1.5 m to the left, the point aimed at far beyond it", -1.5f, -30.0f, 40.0f},
        {"4.5 m to the right: beside the car", 4.5f, 0.0f, 100.0f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const VECTOR3 at{r.offset, prop->half[1], 40.0f};
        strip.Place(&at, &across);
        const Plan p = PlanTowards(r.aimX, 100);
        ASSERT_TRUE(p.planned);
        EXPECT_NEAR(r.ahead, p.ahead, 0.01f);
        // A lane's middle a lane beyond the strip's end keeps the car's
        // wheels off it.
        EXPECT_GE(std::fabs(float(p.lane - 20) - r.offset), half + 1.0f) << "lane " << p.lane;
    }
    strip.TakeAway();
}

// The demo's own "racetune.ini" (every difficulty shares its observation
// weights) steers as the planner is meant to: the road's walls keep the
// planned point on the road, a roadside object in the way and a slower car
// ahead are steered round.
TEST_F(LookAheadTest, TheDemoTuningKeepsOffTheWallsAndRoundObjectsAndCars) {
    testsupport::TempDir dir;
    const std::string path = dir.path() + "/racetune.ini";
    ASSERT_TRUE(WriteIniText(path, aiini::DemoRaceTuneIni()));
    ASSERT_GT(AI::LoadTuningFrom(path.c_str(), &ai->mTuning, 1, false), 0);
    ReleaseAllCachedIniFiles();
    // The road runs from x -5 to 5: lanes 15 to 25.
    const Plan offRoad = PlanTowards(30, 100);
    ASSERT_TRUE(offRoad.planned);
    EXPECT_EQ(21, offRoad.lane) << "a point far off the road to the right is sought on the road";
    // Aiming far off to the left with a box on the left of the road ahead.
    Statics({{-3, -2, 39.5f, 40.5f}});
    const Plan object = PlanTowards(-30, 100);
    ASSERT_TRUE(object.planned);
    EXPECT_EQ(22, object.lane) << "round the box on its right";
    Statics({{-100, -99, -400, -399}});
    // A car 40 m ahead at a quarter of the speed, on the left of the lane
    // the car holds: kept clear of, on the drive side.
    TestCar* slow = MakeCar(AI::kEntityTraffic, -3, 40, 5, 1);
    ASSERT_TRUE(slow);
    const Plan pass = PlanTowards(0, 100);
    ASSERT_TRUE(pass.planned);
    EXPECT_GT(pass.lane, 20) << "right of the slower car";
}

}  // namespace
