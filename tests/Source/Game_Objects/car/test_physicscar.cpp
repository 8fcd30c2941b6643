// The physics car: when it may be reset, setting a speed and choosing a gear,
// stuck detection and recovery, putting it back on the road, the driving
// statistics, sound events and the queries about who drives it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/Source/CarsTestEnv.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/FakeCarEntity.h"

namespace {

// 2 pi / 60, from revolutions per minute to radians per second: 1000 rpm is about 104.72 rad/s.
constexpr float kCarRadPerRpm = 0.10471976f;

void ExpectNear3(const VECTOR3& got, const VECTOR3& want) {
    EXPECT_NEAR(want.x, got.x, 1e-4f);
    EXPECT_NEAR(want.y, got.y, 1e-4f);
    EXPECT_NEAR(want.z, got.z, 1e-4f);
}

// Tests that need a body call Road and WriteCarsWithBodies before MakeCar, which takes its data
// from them. The others use a bare QVVehicle, which has read no car file and has no driver.
class PhysicsCarTest : public CarsEnv {
protected:
    // A car with a body on a flat road at (x, z), driven by an entity of a
    // type (-1: none), with a five-speed gearbox of known factors.
    QVVehicle* MakeCar(int entityType = 0, VECTOR3 at = {50, 0, 10}) {
        // The row's first flag is set for entity types 1 and 2, the two that count as human
        // drivers.
        SetRows({{entityType == 1 || entityType == 2, false, 0}});
        manager->PlaceGrid();
        // Has to follow PlaceGrid and precede LoadCar, so that the car is loaded at the test's
        // position and not at the grid's.
        manager->mStartPositions[0] = at;
        AI::Entity* driver = entityType >= 0 ? Entity(entityType) : nullptr;
        QVVehicle* car = manager->LoadCar("ts50", 0, driver, 2, true, 0);
        if (!car) return nullptr;
        Gearbox(car);
        return car;
    }
    // Gears: reverse -150, first 200, second 130, third 100, fourth 80 rpm per m/s.
    static void Gearbox(QVVehicle* car) {
        // Slot 0 is reverse, slot 1 neutral and slot 2 first gear, so a gear count of 6 means four
        // forward gears here, and the gear numbers the tests expect are slot numbers.
        CarPhysicsParams& p = car->mParams;
        p.gearCount = 6;
        p.minRpm = 1000;
        p.redLine = 6000;
        p.speedGovernor = 0.0f;
        const float factors[6] = {-150, 0, 200, 130, 100, 80};
        for (int g = 0; g < kCarGearSlots; ++g) {
            car->mDerived.rpmPerSpeed[g] = g < 6 ? factors[g] : 0.0f;
            // Neutral and the slots past the sixth have factor 0; their inverse is set to 0 as
            // well, to avoid dividing by zero.
            car->mDerived.speedPerRpm[g] = (g < 6 && factors[g] != 0.0f) ? 1.0f / factors[g] : 0.0f;
        }
        // A known radius makes the wheel spin predictable: 20 m/s over 0.3 m is about 66.7 rad/s.
        for (CarWheelConstants& w : car->mDerived.wheels) w.radius = 0.3f;
    }
    void RaceAt(int ticks) {
        RaceStarted = true;
        RaceTicks = ticks;
    }
};

// ---- reset on the road

TEST_F(PhysicsCarTest, ResetOnRoadIsRefusedEarlyTooFastOrTooSoon) {
    Road({});
    WriteCarsWithBodies();
    // The speed rule holds only for a human going forwards. Its limit lies between 26.8 and 27
    // m/s, where 60 mph is about 26.82. The clock limit is inclusive: 600 is allowed, 599 is not.
    struct Case {
        const char* what;
        bool running;
        int clock;
        int cooldown;
        int driver;  // entity type
        float forward;
        bool allowed;
    } cases[] = {
        {"race not running", false, 5000, 0, 0, 0.0f, false},
        {"clock at 599", true, 599, 0, 0, 0.0f, false},
        {"clock at 600", true, 600, 0, 0, 0.0f, true},
        {"cooling down", true, 5000, 1, 0, 0.0f, false},
        {"human at 27 m/s", true, 5000, 0, 1, 27.0f, false},
        {"human at 26.8 m/s", true, 5000, 0, 1, 26.8f, true},
        {"computer at 27 m/s", true, 5000, 0, 0, 27.0f, true},
        {"human backing at 27 m/s", true, 5000, 0, 1, -27.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops the car of the previous case, so each case loads a new one with its counters at
        // zero.
        manager->LevelDeInit();
        QVVehicle* car = MakeCar(c.driver);
        ASSERT_NE(nullptr, car);
        RaceStarted = c.running;
        RaceTicks = c.clock;
        car->mResetCooldown = c.cooldown;
        car->mLocalVelocity = {0, 0, c.forward};
        // A skid is planted on one wheel so that the test can tell a reset that ends it from a
        // refusal that leaves it alone.
        car->mWheelSkidKind[1] = 3;
        // Asked before the reset itself, because a successful reset starts the cooldown and the
        // answer would then be no.
        EXPECT_EQ(c.allowed, car->CanResetOnRoad());
        EXPECT_EQ(c.allowed, car->ResetOnRoad(15.0f));
        if (c.allowed) {
            EXPECT_FLOAT_EQ(15.0f, car->mSpeed);
            EXPECT_EQ(CarManager::kResetCooldownTicks, car->mResetCooldown);
            EXPECT_EQ(CarManager::kBodySettleTicks, car->mBody->holdoff);
            EXPECT_EQ(1, car->mState.resetCount);
            EXPECT_EQ(0, car->mWheelSkidKind[1]) << "the skid strips end";
        } else {
            EXPECT_EQ(c.forward, car->mLocalVelocity.z) << "nothing changes";
            EXPECT_EQ(0, car->mState.resetCount);
            EXPECT_EQ(3, car->mWheelSkidKind[1]);
        }
    }
}

TEST_F(PhysicsCarTest, ASecondResetWaitsThirtyTwoCarTicks) {
    Road({});
    WriteCarsWithBodies();
    QVVehicle* car = MakeCar(1);
    ASSERT_NE(nullptr, car);
    RaceAt(1000);
    ASSERT_TRUE(car->ResetOnRoad(10.0f));
    // The reset has just given the car 10 m/s. Standing still, it can be refused for the cooldown
    // alone.
    car->mLocalVelocity = {0, 0, 0};
    for (int tick = 1; tick <= 32; ++tick) {
        // The attempt comes before the tick, so the 32nd refusal happens after only 31 ticks and
        // the attempt after the loop is the first one with 32 behind it.
        EXPECT_FALSE(car->ResetOnRoad(10.0f)) << "car tick " << tick;
        manager->TickAll();
        // One car tick spans two simulation ticks, so the race clock moves by 2.
        RaceTicks += 2;
    }
    EXPECT_TRUE(car->ResetOnRoad(10.0f)) << "after 32 car ticks (64 simulation ticks)";
}

// ---- speed and gears

TEST_F(PhysicsCarTest, SetSpeedDrivesStraightAheadInASuitableGear) {
    Road({});
    WriteCarsWithBodies();
    QVVehicle* car = MakeCar();
    ASSERT_NE(nullptr, car);
    // The lowest forward gear that stays within the red line wins, and reaching it exactly still
    // fits: 30 m/s in first gear is 30 * 200 = 6000 rpm, while 40 m/s would be 8000, so second
    // gear takes it at 40 * 130 = 5200.
    struct Case {
        float governor, asked, speed;
        int gear;
        float rpm;
    } cases[] = {
        {0, -20, 20, 2, 4000},  // backwards asks the same speed forwards
        {0, 4, 4, 2, 800},      // below first gear's idle speed: first gear
        {0, 40, 40, 3, 5200},   // first gear would pass the red line
        {0, 70, 70, 5, 5600},   // none fits: the top gear
        {50, 60, 50, 4, 5000},  // the governor caps it
        {50, 30, 30, 2, 6000},
        {0, 60, 60, 4, 6000},   // no governor: no cap
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        car->mParams.speedGovernor = c.governor;
        // The third row of the matrix is the car's forward axis, here (1, 0, 0). Forward speed
        // along local z must therefore show up as world x velocity, with nothing left on world z.
        car->mBody->orientation = {{0, 0, -1, 0, 1, 0, 1, 0, 0}};  // facing +x
        car->mWheelSkidKind[0] = 2;
        car->SetSpeed(c.asked);
        EXPECT_FLOAT_EQ(c.speed, car->mSpeed);
        EXPECT_FLOAT_EQ(c.speed, car->mLocalVelocity.z);
        EXPECT_FLOAT_EQ(c.speed, car->mBody->velocity.x);
        EXPECT_NEAR(0.0f, car->mBody->velocity.z, 1e-5f);
        EXPECT_EQ(c.gear, car->mGear);
        EXPECT_EQ(c.gear, car->mRequestedGear);
        EXPECT_EQ(c.gear, car->mGearByte);
        // The engine speed is kept in radians per second, so 4000 rpm is expected as about 418.9.
        EXPECT_FLOAT_EQ(c.rpm * kCarRadPerRpm, car->mEngineSpeed);
        EXPECT_FLOAT_EQ(c.speed / 0.3f, car->mWheels[3].spin);
        EXPECT_FLOAT_EQ(c.speed, car->mWheels[0].groundSpeed);
        EXPECT_EQ(0, car->mWheelSkidKind[0]);
    }
}

TEST_F(PhysicsCarTest, SelectGearForSpeedKeepsBelowMostOfTheRedLine) {
    QVVehicle car;
    Gearbox(&car);
    // The rpm is the absolute speed times the gear's factor: 5 m/s backwards gives 5 * -150 =
    // -750, and 0.4 m/s backwards still counts as first gear with 0.4 * 200 = 80. The limit for
    // shifting up is 85% of 6000, which is 5100.
    struct Case {
        float forward;
        int gears;
        int gear;
        float rpm;
    } cases[] = {
        {-5, 6, 0, -750},    // reversing
        {-0.4f, 6, 2, 80},   // barely rolling back: first gear
        {4, 6, 2, 800},
        {25, 6, 2, 5000},
        {40, 6, 4, 4000},    // second gear's 5200 is above 85% of the red line
        {70, 6, 5, 5100},    // top gear, held at 85% of the red line
        {40, 3, 2, 0},       // one forward gear
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.forward);
        car.mParams.gearCount = c.gears;
        car.mLocalVelocity = {0, 0, c.forward};
        EXPECT_FLOAT_EQ(c.rpm, car.SelectGearForSpeed());
        EXPECT_EQ(c.gear, car.mGear);
        EXPECT_EQ(c.gear, car.mRequestedGear);
        // The expected engine speed uses the rpm cut toward zero to a whole number before it is
        // converted to radians per second.
        EXPECT_FLOAT_EQ(std::trunc(c.rpm) * kCarRadPerRpm, car.mEngineSpeed);
    }
}

TEST_F(PhysicsCarTest, AnEmptyGearboxNeverReadsOutsideItsTables) {
    QVVehicle car;  // no file read: no gears at all
    car.SetSpeed(30.0f);
    // With no gears at all the choice still lands on slot 2 going forwards and slot 0 going
    // backwards, and the zero factors keep the engine at 0.
    EXPECT_EQ(2, car.mGear);
    EXPECT_EQ(0.0f, car.mEngineSpeed);
    car.mLocalVelocity = {0, 0, -10};
    car.SelectGearForSpeed();
    EXPECT_EQ(0, car.mGear);
    EXPECT_EQ(0.0f, car.mEngineSpeed);
}

// ---- stuck detection

TEST_F(PhysicsCarTest, ACarOnItsRoofIsPutBackAfterNinetySixStillCarTicks) {
    Road({});
    WriteCarsWithBodies();
    QVVehicle* car = MakeCar(0);
    ASSERT_NE(nullptr, car);
    RaceAt(1000);
    NewtonBody* b = car->mBody;
    // A road normal pointing down in the body's own frame means the car lies on its roof. The
    // speeds are cleared too, so that nothing counts as motion.
    auto tipOver = [&] {
        b->roadNormalInBody = {0, -1, 0};
        b->velocity = {0, 0, 0};
        b->angularVelocity = {0, 0, 0};
    };
    tipOver();
    b->velocity = {1.0f, 0, 0};  // still sliding
    // 200 checks are well over the 96 needed, so a countdown that ran while the car slides would
    // have expired here.
    for (int t = 0; t < 200; ++t) car->CheckStuck();
    EXPECT_EQ(QVVehicle::kStuckTicks, car->mStuckCountdown) << "the countdown waits while the car slides";
    EXPECT_EQ(0, car->mState.resetCount);

    // The first check sees a little motion, about 0.71 m/s and 0.05 rad/s, which must count as
    // still. From the second check on, tipOver has removed it.
    b->velocity = {0.5f, 0, 0.5f};  // slow enough
    b->angularVelocity = {0, 0.05f, 0};
    for (int t = 1; t < 96; ++t) {
        car->CheckStuck();
        tipOver();
    }
    EXPECT_EQ(0, car->mState.resetCount) << "95 still ticks";
    car->CheckStuck();
    EXPECT_EQ(1, car->mState.resetCount) << "the 96th puts it back";
    EXPECT_EQ(CarManager::kResetCooldownTicks, car->mResetCooldown);
    EXPECT_EQ(CarManager::kBodySettleTicks, b->holdoff);
    EXPECT_EQ(1, b->contactCounter);
    EXPECT_FLOAT_EQ(100000.0f, car->mYawTurnRadius);

    // Upright again: the countdown stops.
    car->mResetCooldown = 0;
    b->roadNormalInBody = {0, 1, 0};
    // A countdown already under way makes the difference visible: sliding only holds it, while
    // being upright sets it back to 0.
    car->mStuckCountdown = 10;
    car->CheckStuck();
    EXPECT_EQ(0, car->mStuckCountdown);
}

TEST_F(PhysicsCarTest, StuckRulesForEarlyRacesPursuitsAndLeavingTheRoad) {
    Road({});
    WriteCarsWithBodies();
    QVVehicle* car = MakeCar(0);
    ASSERT_NE(nullptr, car);
    NewtonBody* b = car->mBody;

    RaceAt(599);
    b->roadNormalInBody = {0, -1, 0};
    car->CheckStuck();
    EXPECT_EQ(0, car->mStuckCountdown) << "before the clock reaches 600 a roof is not noticed";

    // Off the mesh and at rest: put back at once, whatever the clock.
    b->roadContact.face = nullptr;
    // The clock still reads 599, which shows that the rule for a car off the mesh doesn't wait for
    // 600 as the roof rule does.
    car->CheckStuck();
    EXPECT_EQ(1, car->mState.resetCount);

    // A racer in a pursuit stays where it lies.
    AI::Pursuit pursuit;
    // The cast holds because the fixture's entities are FakeCarEntity objects. The pursuit is a
    // local, so the entity's pointer to it is good only within this test.
    static_cast<testsupport::FakeCarEntity*>(car->mController)->mPursuit = &pursuit;
    RaceAt(5000);
    car->mResetCooldown = 0;
    car->mStuckCountdown = 0;
    // The car is now both off the mesh and on its roof, and either would normally bring it back.
    // With a pursuit set, 200 checks leave the reset count at 1 and the countdown at its full
    // value.
    b->roadContact.face = nullptr;
    b->roadNormalInBody = {0, -1, 0};
    b->velocity = b->angularVelocity = {0, 0, 0};
    for (int t = 0; t < 200; ++t) car->CheckStuck();
    EXPECT_EQ(1, car->mState.resetCount);
    EXPECT_EQ(QVVehicle::kStuckTicks, car->mStuckCountdown);
    EXPECT_EQ(&pursuit, car->GetPursuitState());
}

TEST_F(PhysicsCarTest, RecoveryPutsTheCarOnTheDrivePath) {
    Road({});
    WriteCarsWithBodies();
    LevelDat l;
    LevelDatPath path;
    path.kind = 20;
    // The points lie 10 m apart at x = 0 to 90. The level file's z has the opposite sign to the
    // world's, so z = -10 here becomes z = 10 in the positions expected below.
    for (int i = 0; i < 10; ++i) path.points.push_back({float(i) * 10.0f, 0.0f, -10.0f});
    l.paths.push_back(path);
    LoadLevel(l);
    QVVehicle* car = MakeCar(0, {31, 0, 12});
    ASSERT_NE(nullptr, car);
    // From x = 31 the closest point is number 3, at x = 30.
    EXPECT_EQ(3, car->mNearestPathPoint);
    NewtonBody* b = car->mBody;
    b->roadNormalInBody = {0, -1, 0};
    b->position = {33, 0.2f, 14};
    b->velocity = {1, 2, 3};
    car->RecoverOntoRoad();
    // The car goes to the path point itself, not to the closest spot between two points: x = 33
    // becomes 30. It is set down 1.5 m above the point.
    ExpectNear3(b->position, {30, 1.5f, 10});
    EXPECT_FLOAT_EQ(1.0f, b->orientation.m[6]) << "facing along the path";
    EXPECT_EQ(0.0f, b->velocity.x + b->velocity.y + b->velocity.z);

    // The AI's road network wins when it has a road: its nearest point.
    LoadRoad({0, 0, 6}, {100, 0, 6}, 11);
    b->roadNormalInBody = {0, -1, 0};
    b->position = {71, 5, 4};
    car->RecoverOntoRoad();
    ExpectNear3(b->position, {70, 1.5f, 6});
    EXPECT_FLOAT_EQ(1.0f, b->orientation.m[6]) << "facing along the road";

    // Upright, calm and on the road: only counted.
    b->roadNormalInBody = {0, 1, 0};
    b->contactCounter = 0;
    b->position = {60, 3, 6};
    b->angularVelocity = {-0.5f, 0, 0.5f};
    car->RecoverOntoRoad();
    ExpectNear3(b->position, {60, 3, 6});
    // The count includes this call, which moved nothing: two placements before it and this one
    // make 3.
    EXPECT_EQ(3, car->mState.resetCount);

    // A fast spin is not calm, whichever way it turns: put back.
    for (const VECTOR3 spin : {VECTOR3{-4, 0, 0}, VECTOR3{0, 0, -4}}) {
        b->roadNormalInBody = {0, 1, 0};
        b->contactCounter = 0;
        b->position = {60, 3, 6};
        b->angularVelocity = spin;
        car->RecoverOntoRoad();
        ExpectNear3(b->position, {60, 1.5f, 6});
    }
    EXPECT_EQ(5, car->mState.resetCount);

    // Without a controller nothing moves.
    b->position = {60, 3, 6};
    car->mController = nullptr;
    b->roadNormalInBody = {0, -1, 0};
    car->PlaceOnNearestRoad();
    ExpectNear3(b->position, {60, 3, 6});
}

// ---- statistics

TEST_F(PhysicsCarTest, StatisticsKeepTheBestRunsAndStops) {
    QVVehicle car;  // no controller: always active
    car.mGearByte = 2;
    RaceAt(1);
    // Each update adds a thirtieth of a second's travel, so 30 m/s adds 1 m. The clock moves on
    // after the update, which leaves it one past the last update when the lambda returns.
    auto drive = [&](float speed, int ticks) {
        for (int t = 0; t < ticks; ++t) {
            car.mLocalVelocity = {0, 0, speed};
            car.mSpeed = speed;
            car.UpdateStateBlock();
            ++RaceTicks;
        }
    };
    drive(0.0f, 1);
    drive(10.0f, 299);
    // 27 m/s lies between 60 mph (about 26.82) and 100 km/h (about 27.78), so only the first mark
    // is reached. The clock was 1 at the standing update and is 301 now, which gives 300.
    drive(27.0f, 1);
    EXPECT_EQ(300, car.mState.tickAt60mph);
    EXPECT_EQ(0, car.mState.tickAt100kmh);
    drive(0.0f, 1);  // stops: the measurement starts again
    EXPECT_EQ(0.0f, car.mState.measuredDistance);
    drive(12.0f, 279);
    // 28 m/s passes both marks at once, 280 ticks after the stop. That beats the 300 on record,
    // and it is the first time for 100 km/h.
    drive(28.0f, 1);
    EXPECT_EQ(280, car.mState.tickAt60mph) << "the better run";
    EXPECT_EQ(280, car.mState.tickAt100kmh);
    EXPECT_FLOAT_EQ(28.0f, car.mState.topSpeed);
    EXPECT_EQ(0, car.mState.tickAtQuarterMile) << "about 112 m so far";

    // An unbroken run past 400 m and the quarter mile.
    drive(0.0f, 1);
    // At 1 m an update, 400 m is reached on update 400, and the quarter mile, about 402.3 m, on
    // update 403.
    drive(30.0f, 405);
    EXPECT_EQ(400, car.mState.tickAt400m);
    EXPECT_FLOAT_EQ(30.0f, car.mState.speedAt400m);
    EXPECT_EQ(403, car.mState.tickAtQuarterMile);

    // Braking from above 60 mph counts only while the brake is applied.
    car.mBrakeApplied = 1;
    // Braking above 60 mph puts the test in state 1. Dropping below it, with the brake still on,
    // moves it to state 2 and notes the distance at which measuring starts.
    drive(30.0f, 1);
    EXPECT_EQ(1, car.mState.brakeTests[0].state);
    drive(20.0f, 1);
    EXPECT_EQ(2, car.mState.brakeTests[0].state);
    const float start = car.mState.brakeTests[0].startDistance;
    car.mBrakeApplied = 0;
    // These ten updates are slow enough to end the test, but with the brake released it must not
    // end. The distance still grows by 10 * 1.0 / 30 m.
    drive(1.0f, 10);
    EXPECT_EQ(2, car.mState.brakeTests[0].state) << "released: frozen";
    car.mBrakeApplied = 1;
    // 1.2 m/s already counts as stopped. The result covers the released stretch as well: (10 +
    // 1.2) / 30, about 0.373 m.
    drive(1.2f, 1);
    EXPECT_EQ(0, car.mState.brakeTests[0].state);
    EXPECT_NEAR(car.mState.distance - start, car.mState.brakeTests[0].best, 1e-3f);
    EXPECT_NEAR((10.0f + 1.2f) / 30.0f, car.mState.brakeTests[0].best, 1e-3f);
    EXPECT_EQ(0.0f, car.mState.brakeTests[1].best) << "never above 100 mph";

    // One is taken off because the clock has already moved past the last update.
    EXPECT_NEAR(car.mState.distance / (float(RaceTicks - 1) / 60.0f), car.mState.averageSpeed, 1e-3f);
    VehicleState copy;
    VehicleState::Copy(&copy, &car.mState);
    // Compares raw bytes, padding included, so the copy has to be a full image of the block.
    EXPECT_EQ(0, memcmp(&copy, &car.mState, sizeof copy));
    copy.Clear();
    EXPECT_EQ(0, copy.tickAt60mph + copy.resetCount);
    EXPECT_EQ(0.0f, copy.topSpeed);
}

TEST_F(PhysicsCarTest, AParkedBodyMeasuresNothingAndANetworkCarKeepsNoRecords) {
    Road({});
    WriteCarsWithBodies();
    QVVehicle* car = MakeCar(0);
    ASSERT_NE(nullptr, car);
    RaceAt(100);
    car->mGearByte = 2;
    car->mLocalVelocity = {0, 0, 30};
    car->mSpeed = 30;
    // With the body inactive the plain distance still grows, 30 / 30 = 1 m, but the measured
    // distance and the top speed stay at 0.
    car->mBody->active = 0;
    car->UpdateStateBlock();
    EXPECT_FLOAT_EQ(1.0f, car->mState.distance);
    EXPECT_EQ(0.0f, car->mState.measuredDistance);
    EXPECT_EQ(0.0f, car->mState.topSpeed);
    car->mBody->active = 1;
    // Type 6 is a network car: with the body active again its measured distance grows by 1 m, yet
    // no top speed is recorded.
    static_cast<testsupport::FakeCarEntity*>(car->mController)->mType = 6;
    car->UpdateStateBlock();
    EXPECT_FLOAT_EQ(1.0f, car->mState.measuredDistance);
    EXPECT_EQ(0.0f, car->mState.topSpeed);
    static_cast<testsupport::FakeCarEntity*>(car->mController)->Park();
    const float average = car->mState.averageSpeed;
    car->UpdateStateBlock();
    EXPECT_EQ(average, car->mState.averageSpeed) << "a parked car's average stands";
}

// ---- sound events and queries

TEST_F(PhysicsCarTest, SoundEventsAreClampedAndTheNinthIsDropped) {
    QVVehicle car;
    // Intensities are limited to 0 to 10 and scaled by 655360: 0.5 becomes 327680, and 9.99
    // becomes 6547046 with the fraction dropped. 12 is held at 10, while -1 and NAN give 0. The
    // last entry finds all eight places taken.
    const float intensities[9] = {-1.0f, 0.0f, 0.5f, 1.0f, 9.99f, 10.0f, 12.0f, NAN, 3.0f};
    // Each argument gets a different value per event, so swapped or shifted fields would not go
    // unnoticed.
    for (int i = 0; i < 9; ++i) car.PushSoundEvent(i, i + 1, 0x100 + i, intensities[i], -i);
    EXPECT_EQ(8, car.mSoundEventCount);
    const int32_t want[8] = {0, 0, 327680, 655360, 6547046, 6553600, 6553600, 0};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(want[i], car.mSoundEvents[i].intensity) << i;
        EXPECT_EQ(i, car.mSoundEvents[i].kind);
        EXPECT_EQ(i + 1, car.mSoundEvents[i].subKind);
        EXPECT_EQ(0x100 + i, car.mSoundEvents[i].value);
        EXPECT_EQ(-i, car.mSoundEvents[i].extra);
    }
}

TEST_F(PhysicsCarTest, WhoDrivesTheCar) {
    QVVehicle car;
    struct Case {
        int type;  // -1 none
        bool human, traffic, network, raceCar;
    } cases[] = {
        {-1, false, false, false, false}, {0, false, false, false, true}, {1, true, false, false, true},
        {2, true, false, false, true},    {3, false, false, false, true}, {4, false, true, false, true},
        {6, false, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        car.mController = c.type >= 0 ? Entity(c.type) : nullptr;
        EXPECT_EQ(c.human, car.IsHumanDriven());
        // Computer driven means no more than not human driven, so a car without a controller
        // counts as computer driven too.
        EXPECT_EQ(!c.human, car.IsComputerDriven());
        EXPECT_EQ(c.traffic, car.IsTraffic());
        EXPECT_EQ(c.network, car.IsNetworkCar());
        EXPECT_EQ(c.raceCar, car.IsRaceCar());
        EXPECT_EQ(nullptr, car.GetPursuitState());
    }
    // The controller is still the type 6 entity of the last case, so the cast has an object to
    // work on. Having a driver isn't enough: the entity must also have a race car.
    static_cast<testsupport::FakeCarEntity*>(car.mController)->mHasRaceCar = false;
    EXPECT_FALSE(car.IsRaceCar());
}

TEST_F(PhysicsCarTest, ABrokenCarFileIsReportedAndTheCarStillLoads) {
    Road({});
    SetRows({{false, false, 0}});
    manager->PlaceGrid();
    manager->mStartPositions[0] = {50, 0, 10};
    // Set up before the load, because the message is printed while LoadCar runs.
    testsupport::DeviceCapture out(PRINTDEV_CONSOLE, PRINTCH_GENERAL);
    QVVehicle* car = manager->LoadCar("nosuchcar", 0, Entity(0), 3, false, 0);
    ASSERT_NE(nullptr, car);
    // The bracketed part follows the arguments of LoadCar above: 3, and Manual for the false after
    // it.
    EXPECT_NE(std::string::npos, out.takeText().find("QVVehicle nosuchcar (3,Manual) has a fatal physic problem!"));
    ASSERT_NE(nullptr, car->mBody);
    // The body has to exist at the start position and know its car even though the car file could
    // not be read.
    EXPECT_FLOAT_EQ(50.0f, car->mBody->position.x);
    EXPECT_EQ(car, car->mBody->GetOwnerCar());
}

TEST_F(PhysicsCarTest, ACopyKeepsItsOwnWheels) {
    QVVehicle a;
    a.mWheels[1].spin = 7.0f;
    QVVehicle b(a);
    QVVehicle c;
    c = a;
    // Wheels point back at their car and at its tyre data, so copying those pointers as they are
    // would tie the new car to the old one. Both ways of copying are checked: b is constructed
    // from a, c is assigned from it.
    for (QVVehicle* car : {&b, &c}) {
        EXPECT_EQ(7.0f, car->mWheels[1].spin);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(car, car->mWheels[i].owner);
            // Wheels 0 and 1 use the front tyre data, 2 and 3 the rear, each from the copy's own
            // parameters.
            EXPECT_EQ(i < 2 ? &car->mParams.frontTyre : &car->mParams.rearTyre, car->mWheels[i].tyre);
            EXPECT_EQ(i, car->mWheels[i].index);
        }
    }
}

}  // namespace
