// The car's physics step on the flat demo road: loads and suspension at
// rest, the spread of the weight over the wheels that touch, load transfer,
// the banking factor, wheels off the mesh, the control ramps, the low-speed
// and waiting-car rules, and a repeatable trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "Source/Core/BodyMath.h"
#include "tests/Source/CarsTestEnv.h"
#include "tests/support/Files.h"
#include "tools/demo/democarini.h"

namespace {

constexpr float kG = 9.81f;

// Each demo car with the body the game builds for it.
class DynamicsTest : public CarsEnv, public testing::WithParamInterface<std::string> {
protected:
    // The car on the straight road (x 0..100, z 0..20, walls along both
    // long sides), facing `forward` (+x), driven by an entity of a type (0
    // racer, 1 player; a player drives the player's file, a racer the
    // racer's).
    QVVehicle* MakeCar(int entityType = 0, bool automatic = true, VECTOR3 at = {30, 0, 10},
                       VECTOR3 forward = {1, 0, 0}) {
        StraightRoad road;
        road.rows = roadRows;
        Road(road);
        SetRows({{entityType == 1, false, 0}});
        manager->PlaceGrid();
        return DemoCar(GetParam(), Entity(entityType), entityType == 1 ? 0 : 2, automatic, 0, at, forward);
    }
    // Car ticks: the step on the odd tick, then the even tick. Like the
    // car's controller, the drive writes the controls before every step (the
    // automatic gearbox rewrites the pedals it reads for that step).
    void Drive(QVVehicle* car, int carTicks, const QVVehicle::Controls& controls = {}) {
        for (int i = 0; i < carTicks; ++i) {
            Tick([car, &controls] {
                car->mControls = controls;
                car->UpdatePhysics();
            });
            Tick();
        }
    }
    static float TotalLoad(const QVVehicle* car) {
        float sum = 0.0f;
        for (const VehicleWheel& w : car->mWheels) sum += w.force.y;
        return sum;
    }
    static bool LoadsFinite(const QVVehicle* car) {
        for (const VehicleWheel& w : car->mWheels)
            if (!std::isfinite(w.force.y) || w.force.y < 0.0f) return false;
        return true;
    }
    void Race() {
        RaceStarted = true;
        RaceTicks = 1000;
    }
    int roadRows = 10;  // of 10 m
};

TEST_P(DynamicsTest, ACarAtRestStaysAtRestAndItsWheelsCarryItsWeight) {
    QVVehicle* car = MakeCar();
    ASSERT_TRUE(car);
    Race();
    const VECTOR3 start = car->mBody->position;
    Drive(car, 90);
    const float M = car->mParams.mass;
    const float a = car->mDerived.cogToFront, b = car->mDerived.cogToRear;
    EXPECT_EQ(4, car->mWheelsOnGround);
    EXPECT_NEAR(M * kG, TotalLoad(car), M * kG * 0.01f);
    EXPECT_NEAR(M * 0.5f * b / (a + b) * kG, car->mWheels[0].force.y, M * 0.01f);
    EXPECT_NEAR(M * 0.5f * a / (a + b) * kG, car->mWheels[3].force.y, M * 0.01f);
    EXPECT_NEAR(start.x, car->mBody->position.x, 0.05f);
    EXPECT_NEAR(start.z, car->mBody->position.z, 0.05f);
    EXPECT_LT(body::Length(car->mBody->velocity), 0.1f);
    EXPECT_LT(std::fabs(car->mBodyPitch), 0.01f);
    EXPECT_LT(std::fabs(car->mBodyRoll), 0.01f);
    EXPECT_EQ(1, car->SupportOnGround());
}

// Static loads by the set of wheels on the ground, no roll, before gravity:
// which wheel carries which static share (F front, R rear; 2F twice).
TEST_P(DynamicsTest, TheWeightGoesToTheWheelsThatTouch) {
    QVVehicle* car = MakeCar();
    ASSERT_TRUE(car);
    struct Case {
        const char* name;
        uint8_t contact[4];
        float front[4], rear[4];  // multiples of the front and rear static load
    };
    const Case cases[] = {
        {"all four", {1, 1, 1, 1}, {1, 1, 0, 0}, {0, 0, 1, 1}},
        {"no wheel 0", {0, 1, 1, 1}, {0, 2, 0, 0}, {0, 0, 1, 1}},
        {"no wheel 1", {1, 0, 1, 1}, {2, 0, 0, 0}, {0, 0, 1, 1}},
        {"no wheel 2", {1, 1, 0, 1}, {1, 1, 0, 0}, {0, 0, 0, 2}},
        {"no wheel 3", {1, 1, 1, 0}, {1, 1, 0, 0}, {0, 0, 2, 0}},
        {"fronts", {1, 1, 0, 0}, {1, 1, 0, 0}, {1, 1, 0, 0}},
        {"rears", {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}},
        {"left side", {1, 0, 0, 1}, {2, 0, 0, 0}, {0, 0, 0, 2}},
        {"right side", {0, 1, 1, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}},
        {"diagonal 1-3", {0, 1, 0, 1}, {0, 2, 0, 0}, {0, 0, 0, 2}},
        {"diagonal 0-2", {1, 0, 1, 0}, {2, 0, 0, 0}, {0, 0, 2, 0}},
    };
    const float M = car->mParams.mass;
    const float a = car->mDerived.cogToFront, b = car->mDerived.cogToRear;
    const float F = M * 0.5f / (a + b) * b * kG, R = M * 0.5f / (a + b) * a * kG;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        car->mGroundRoll = 0.0f;
        car->mSpeed = 0.0f;
        car->mYawTurnRadius = QVVehicle::kNoTurnRadius;
        car->mWheelsOnGround = 0;
        for (int i = 0; i < 4; ++i) {
            car->mWheels[i].inContact = c.contact[i];
            car->mWheels[i].force = VECTOR3{5.0f, 0.0f, 7.0f};
            car->mWheelsOnGround += c.contact[i];
        }
        car->DistributeLoads();
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(c.front[i] * F + c.rear[i] * R, car->mWheels[i].force.y, 0.01f) << "wheel " << i;
            EXPECT_EQ(0.0f, car->mWheels[i].force.x);
            EXPECT_EQ(0.0f, car->mWheels[i].force.z);
        }
    }
}

// The banking factor: a turn radius of zero (no forward world velocity while
// yawing) or one that is not a number adds nothing; a real one adds
// speed^2 sin(roll) / radius, at most 10.
TEST_P(DynamicsTest, TheBankingFactorNeverDividesByAZeroRadius) {
    QVVehicle* car = MakeCar();
    ASSERT_TRUE(car);
    struct Case {
        float speed, roll, radius, extra;
    };
    const float nan = std::nanf("");
    const float s = std::sin(0.01f * 6.2831853f);
    const Case cases[] = {
        {20.0f, 0.01f, 0.0f, 0.0f},      {0.0f, 0.01f, 0.0f, 0.0f},           {20.0f, 0.01f, nan, 0.0f},
        {20.0f, 0.01f, 100.0f, 4.0f * s}, {20.0f, -0.01f, 100.0f, 4.0f * s},  {100.0f, 0.01f, 10.0f, 10.0f},
    };
    const float M = car->mParams.mass;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.radius);
        for (VehicleWheel& w : car->mWheels) w.inContact = 1;
        car->mWheelsOnGround = 4;
        car->mGroundRoll = 0.0f;  // the loads' roll shift stays out of it
        car->mSpeed = c.speed;
        car->mYawTurnRadius = c.radius;
        // The factor reads the roll through its sine; the shift reads it too,
        // so compare the sum, which the shift leaves alone.
        car->mGroundRoll = c.roll;
        car->DistributeLoads();
        ASSERT_TRUE(LoadsFinite(car));
        EXPECT_NEAR(M * (kG + c.extra), TotalLoad(car), M * 0.001f);
    }

    // Through the step: a car spinning on the spot has a zero turn radius.
    Race();
    car->mBody->angularVelocity = VECTOR3{0.0f, 0.2f, 0.0f};
    car->mBody->velocity = VECTOR3{0.0f, 0.0f, 0.0f};
    car->UpdatePhysics();
    EXPECT_TRUE(LoadsFinite(car));
    EXPECT_TRUE(body::Finite(car->mBody->velocity));
}

// Wheels over no road keep their height: they count as touching with the
// suspension at rest on surface 0, and the loads stay numbers.
TEST_P(DynamicsTest, WheelsOffTheMeshGiveNumbersNotNaN) {
    QVVehicle* car = MakeCar();
    ASSERT_TRUE(car);
    Race();
    car->mBody->position = VECTOR3{500.0f, 3.0f, 500.0f};
    RoadContact::Clear(&car->mBody->roadContact);
    for (VehicleWheel& w : car->mWheels) RoadContact::Clear(&w.contact);
    car->UpdateWheelContacts();
    EXPECT_EQ(4, car->mWheelsOnGround);
    for (const VehicleWheel& w : car->mWheels) {
        EXPECT_EQ(0.0f, w.suspensionOffset);
        EXPECT_EQ(0, w.surface);
    }
    car->UpdatePhysics();
    EXPECT_TRUE(LoadsFinite(car));
    EXPECT_TRUE(body::Finite(car->mBody->velocity));
    EXPECT_TRUE(body::Finite(car->mBody->angularVelocity));
    // And the suspension offers nothing over no road it can fit.
    EXPECT_TRUE(std::isfinite(car->mBodyPitch) && std::isfinite(car->mBodyRoll));
}

// Loads move forward under braking (hCG / 1.1 and L from the car), and
// across under a lateral acceleration at speed; never below zero.
TEST_P(DynamicsTest, BrakingAndCorneringMoveTheLoad) {
    QVVehicle* car = MakeCar();
    ASSERT_TRUE(car);
    const float M = car->mParams.mass;
    const float L = car->mDerived.cogToFront + car->mDerived.cogToRear;
    const float hs = car->mParams.cogHeight / 1.1f;
    auto settle = [&] {
        for (VehicleWheel& w : car->mWheels) w.inContact = 1;
        car->mWheelsOnGround = 4;
        car->mGroundRoll = car->mGroundPitch = 0.0f;
        car->mYawTurnRadius = QVVehicle::kNoTurnRadius;
        car->mLocalAngularVelocity = VECTOR3{0, 0, 0};
        car->DistributeLoads();
    };
    settle();
    const float front0 = car->mWheels[0].force.y, rear0 = car->mWheels[3].force.y;
    car->mLocalAccel = VECTOR3{0.0f, 0.0f, -kG * 0.5f};
    car->TransferLoadByAcceleration();
    const float t = hs / L * kG * 0.5f * M * 0.5f;
    EXPECT_NEAR(front0 + t, car->mWheels[0].force.y, 0.5f);
    EXPECT_NEAR(front0 + t, car->mWheels[1].force.y, 0.5f);
    EXPECT_NEAR(std::fmax(rear0 - t, 0.0f), car->mWheels[3].force.y, 0.5f);

    // A tiny acceleration (2% of g or less) moves nothing.
    settle();
    car->mLocalAccel = VECTOR3{0.0f, 0.0f, kG * 0.019f};
    car->TransferLoadByAcceleration();
    EXPECT_EQ(front0, car->mWheels[0].force.y);

    // Cornering at speed: the -x side gains what the +x side loses.
    settle();
    car->mSpeed = 20.0f;
    car->mLocalAccel = VECTOR3{kG * 0.8f, 0.0f, 0.0f};
    car->TransferLoadByAcceleration();
    EXPECT_GT(car->mWheels[0].force.y, car->mWheels[1].force.y);
    EXPECT_GT(car->mWheels[3].force.y, car->mWheels[2].force.y);
    EXPECT_NEAR(M * kG, TotalLoad(car), M * 0.01f);

    // The same below walking pace moves nothing sideways.
    settle();
    car->mSpeed = 3.0f;
    car->TransferLoadByAcceleration();
    EXPECT_EQ(car->mWheels[0].force.y, car->mWheels[1].force.y);

    // Braking far beyond the rear load keeps the rear at zero.
    settle();
    car->mLocalAccel = VECTOR3{0.0f, 0.0f, -kG * 40.0f};
    car->TransferLoadByAcceleration();
    EXPECT_EQ(0.0f, car->mWheels[2].force.y);
    EXPECT_EQ(0.0f, car->mWheels[3].force.y);
}

// A manual gearbox: an automatic one turns the pedals of a car at rest into
// park and reverse.
TEST_P(DynamicsTest, ThrottleAndBrakeRampForAKeyboardAndNotForAComputer) {
    QVVehicle* car = MakeCar(1, false);
    ASSERT_TRUE(car);
    Race();
    ASSERT_TRUE(car->IsHumanDriven());
    car->mControls.throttle = 255;
    std::vector<int> ramp;
    for (int i = 0; i < 21; ++i) {
        car->UpdateControls();
        ramp.push_back(int(car->mThrottleRamped));
    }
    EXPECT_EQ(224, ramp[13]);
    const std::vector<int> tail(ramp.begin() + 14, ramp.end());
    EXPECT_EQ((std::vector<int>{232, 240, 247, 251, 253, 254, 255}), tail);
    EXPECT_FLOAT_EQ(1.0f, car->mThrottle);
    EXPECT_EQ(0, car->mDriveFlags & 4);
    car->mControls.throttle = 0;
    car->UpdateControls();
    EXPECT_EQ(223, int(car->mThrottleRamped));
    EXPECT_NE(0, car->mDriveFlags & 4);

    car->mControls.brake = 255;
    int steps = 0;
    while (car->mBrakeApplied < 255 && steps < 100) {
        car->UpdateControls();
        ++steps;
    }
    EXPECT_EQ(26, steps);
    EXPECT_FLOAT_EQ(1.0f, car->mBrakeFactor);
    car->mControls.brake = 0;
    car->UpdateControls();
    EXPECT_EQ(0, car->mBrakeApplied);
    EXPECT_EQ(0.0f, car->mBrakeFactor);

    // An analog pedal takes the request at once.
    car->mControls.throttleAnalog = true;
    car->mControls.throttle = 100;
    car->UpdateControls();
    EXPECT_EQ(100, int(car->mThrottleRamped));

    // Half brake: b (b + 1) / 2.
    car->mControls.brakeAnalog = true;
    car->mControls.brake = 51;
    car->UpdateControls();
    EXPECT_NEAR(0.2f * 1.2f / 2.0f, car->mBrakeFactor, 1e-6f);
}

// Below 0.25 m/s with the brake full the car is held: the forward
// acceleration cancels the forward speed in one step and the wheels stop.
// (Manual: an automatic car creeping with the brake on changes to reverse.)
TEST_P(DynamicsTest, ABrakedCarCreepingIsHeld) {
    QVVehicle* car = MakeCar(0, false);
    ASSERT_TRUE(car);
    Race();
    Drive(car, 30);  // settle on the suspension
    car->mControls.brake = 255;
    car->mBody->velocity = VECTOR3{0.2f, car->mBody->velocity.y, 0.0f};  // forward is +x
    for (VehicleWheel& w : car->mWheels) w.spin = 3.0f;
    car->UpdatePhysics();
    EXPECT_FLOAT_EQ(1.0f, car->mBrakeFactor);
    EXPECT_NEAR(-30.0f * car->mLocalVelocity.z, car->mLocalAccel.z, 1e-4f);
    EXPECT_NEAR(0.0f, car->mBody->velocity.x, 0.01f);
    for (const VehicleWheel& w : car->mWheels) EXPECT_EQ(0.0f, w.spin);
}

// Below 6 m/s a yaw rate under 1/360 turn per second is dropped; faster
// cars, or faster turns, keep theirs (the tyres' side forces damp it, so
// only its sign is certain).
TEST_P(DynamicsTest, ASlowCarDropsAFaintYaw) {
    QVVehicle* car = MakeCar();
    ASSERT_TRUE(car);
    Race();
    Drive(car, 20);
    struct Case {
        float speed, yaw;
        bool kept;
    };
    const Case cases[] = {{3.0f, 0.002f, false}, {3.0f, -0.002f, false}, {3.0f, 0.01f, true}, {8.0f, 0.002f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        car->mBody->velocity = VECTOR3{c.speed, 0.0f, 0.0f};
        car->mBody->angularVelocity = VECTOR3{0.0f, c.yaw, 0.0f};
        car->UpdatePhysics();
        const float yaw = body::Mul(car->mBody->angularVelocity, car->mBody->inverseOrientation).y;
        if (c.kept) {
            EXPECT_GT(yaw * c.yaw, 0.0f);
        } else {
            EXPECT_EQ(0.0f, yaw);
        }
    }
}

// Before the start a pushed car keeps no horizontal motion or yaw, and the
// brake is held at 255.
TEST_P(DynamicsTest, AWaitingCarOnlySettles) {
    QVVehicle* car = MakeCar();
    ASSERT_TRUE(car);
    RaceStarted = false;
    Drive(car, 10);
    car->mBody->velocity = VECTOR3{3.0f, -0.5f, 2.0f};
    car->mBody->angularVelocity = VECTOR3{0.01f, 0.3f, 0.02f};
    car->UpdatePhysics();
    const VECTOR3 v = body::Mul(car->mBody->velocity, car->mBody->inverseOrientation);
    const VECTOR3 w = body::Mul(car->mBody->angularVelocity, car->mBody->inverseOrientation);
    EXPECT_NEAR(0.0f, v.x, 1e-5f);
    EXPECT_NEAR(0.0f, v.z, 1e-5f);
    EXPECT_NEAR(0.0f, w.y, 1e-5f);
    EXPECT_EQ(255, car->mBrakeApplied);
    EXPECT_EQ(0.0f, body::Length(car->mWorldAccel));
}

TEST_P(DynamicsTest, MotionQuantitiesOfTheStep) {
    QVVehicle* car = MakeCar();
    ASSERT_TRUE(car);
    Race();
    Drive(car, 10);
    struct Case {
        VECTOR3 velocity, angular;
        float speed, sideSlip, yawRadius;
    };
    const Case cases[] = {
        {{-5.0f, 0.0f, 0.0f}, {0, 0, 0}, -5.0f, 0.0f, QVVehicle::kNoTurnRadius},  // straight back
        {{0.0f, 0.0f, 4.0f}, {0, 0, 0}, 4.0f, 0.25f, QVVehicle::kNoTurnRadius},   // sideways (-x)
        {{6.0f, 0.0f, 6.0f}, {0, 0.5f, 0}, 6.0f * std::sqrt(2.0f), 0.125f, 6.0f / (6.2831853f * 0.5f)},
    };
    for (const Case& c : cases) {
        car->mBody->velocity = c.velocity;
        car->mBody->angularVelocity = c.angular;
        car->UpdatePhysics();
        EXPECT_NEAR(c.speed, car->mSpeed, 1e-3f);
        EXPECT_NEAR(c.sideSlip, std::fabs(car->mSideSlip), 1e-3f);
        EXPECT_NEAR(c.yawRadius, car->mYawTurnRadius, c.yawRadius * 1e-3f);
    }
}

// Upside down (road normal seen from the body below 0.85 up) the wheels give
// no force and the car slides to a stop on the ground.
TEST_P(DynamicsTest, AnUpsetCarGetsNoTyreForces) {
    QVVehicle* car = MakeCar();
    ASSERT_TRUE(car);
    Race();
    Drive(car, 10);
    car->mBody->roadNormalInBody = VECTOR3{0.0f, 0.84f, 0.5426f};
    car->mBody->contactCounter = 3;
    car->mBody->velocity = VECTOR3{8.0f, 0.0f, 0.0f};
    car->mBody->angularVelocity = VECTOR3{0.0f, 0.0f, 0.0f};
    for (VehicleWheel& w : car->mWheels) w.inContact = 0;
    car->UpdatePhysics();
    // Only the upset drag acts: forward (world x) slows by v^2 x 0.002 x dt,
    // nothing from the tyres, the drive or the brakes reaches the body.
    EXPECT_NEAR(8.0f - 64.0f * 0.002f / 30.0f, car->mBody->velocity.x, 1e-5f);
    EXPECT_EQ(0.0f, car->mBody->velocity.y);
    EXPECT_EQ(0.0f, car->mBody->velocity.z);
    EXPECT_EQ(0.0f, body::Length(car->mBody->angularVelocity));
}

// The branch by attitude and wheel count: road normal y in the body frame
// 0.84 (upset) or 0.86 (upright), and the car on the road or lifted clear.
TEST_P(DynamicsTest, TheThreeBranchesAtTheirThresholds) {
    QVVehicle* car = MakeCar();
    ASSERT_TRUE(car);
    Race();
    Drive(car, 20);
    const VECTOR3 rest = car->mBody->position;
    struct Case {
        float normalY, lift;
        bool loaded;  // the wheels carry loads (grounded branch)
        int wheels;
    };
    const Case cases[] = {{0.84f, 0.0f, false, 4}, {0.86f, 0.0f, true, 4}, {1.0f, 2.0f, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.normalY);
        car->mBody->position = VECTOR3{rest.x, rest.y + c.lift, rest.z};
        car->mBody->velocity = car->mBody->angularVelocity = VECTOR3{0, 0, 0};
        car->mBody->roadNormalInBody = VECTOR3{0.0f, c.normalY, std::sqrt(1.0f - c.normalY * c.normalY)};
        for (VehicleWheel& w : car->mWheels) w.force = VECTOR3{0, 0, 0};
        car->UpdatePhysics();
        EXPECT_EQ(c.wheels, car->mWheelsOnGround);
        EXPECT_EQ(c.loaded, TotalLoad(car) > 0.0f);
        // The surface bump: none in the air, within a quarter travel on the road.
        for (const VehicleWheel& w : car->mWheels) {
            if (c.wheels == 0) EXPECT_EQ(0.0f, w.bump);
            else EXPECT_LE(std::fabs(w.bump), w.travel * 0.25f);
        }
        if (c.wheels == 0) {
            EXPECT_EQ(0.0f, car->mLocalAccel.x);
            EXPECT_EQ(0.0f, car->mLocalAccel.z);
            EXPECT_FLOAT_EQ(-2.0f * car->mDownforce * car->mBody->inverseMass, car->mLocalAccel.y);
        }
    }
}

// A blown tyre (from the car's damage state) rides on its rim: its bump
// follows the wheel's rotation between 0.15 and 0.3 of its radius; the
// other wheels keep the road's bumps.
TEST_P(DynamicsTest, ABlownTyreBumpsOnItsRim) {
    QVVehicle* car = MakeCar();
    ASSERT_TRUE(car);
    Race();
    Drive(car, 5);
    car->UpdateWheelBumps();
    const float intact[4] = {car->mWheels[0].bump, car->mWheels[1].bump, car->mWheels[2].bump, car->mWheels[3].bump};
    car->mDamage.BlowTire(1);
    for (const float turn : {0.0f, 0.125f, 0.3f}) {
        SCOPED_TRACE(turn);
        car->mWheels[1].rotation = turn;
        car->UpdateWheelBumps();
        const float r = car->mWheels[1].radius;
        const float c = std::fabs(std::cos(turn * 6.2831853f + 3.14159265f / 4.0f));
        EXPECT_NEAR(r * 0.3f * (1.0f - 0.5f * c), car->mWheels[1].bump, 1e-5f);
        EXPECT_EQ(intact[0], car->mWheels[0].bump);
        EXPECT_EQ(intact[3], car->mWheels[3].bump);
    }
    EXPECT_NE(intact[1], car->mWheels[1].bump);
}

// A computer-driven car steering against a sideways slide above 6 m/s loses
// the rear slide factor's share of its lateral speed per second.
TEST_P(DynamicsTest, AComputerCarSteeringAgainstASlideRecovers) {
    QVVehicle* car = MakeCar(0);
    ASSERT_TRUE(car);
    Race();
    Drive(car, 20);
    // The same step from the same start with and without the slide factor:
    // the tyres act alike, the rule takes factor x dt of what is left.
    const NewtonBody start = *car->mBody;
    auto slide = [&](float factor, float steering) {
        *car->mBody = start;
        car->ClearDynamics();
        car->mParams.rearSlideFactor = factor;
        car->mSteer = car->mControls.steering = steering;
        // Facing +x: the car's x axis is world -z, so this slides at 20 m/s.
        car->mBody->velocity = VECTOR3{10.0f, 0.0f, -20.0f};
        car->mBody->report.impulse = 0.0f;
        car->UpdatePhysics();
        return body::Mul(car->mBody->velocity, car->mBody->inverseOrientation).x;
    };
    const float free = slide(0.0f, -1.0f);
    EXPECT_GT(free, 10.0f);
    EXPECT_FLOAT_EQ(free * (1.0f - 0.85f / 30.0f), slide(0.85f, -1.0f));

    // Steering with the slide leaves it alone.
    EXPECT_EQ(slide(0.0f, 1.0f), slide(0.85f, 1.0f));
}

// In the air the sprung body relaxes: pitch and roll lose 1/60 per step.
TEST_P(DynamicsTest, AnAirborneBodyRelaxesItsAttitude) {
    QVVehicle* car = MakeCar();
    ASSERT_TRUE(car);
    Race();
    Drive(car, 20);
    car->mBody->position.y += 3.0f;
    car->mWheelsOnGround = 0;
    // Halfway to the limits, which clamp the attitude.
    const float pitch = car->mDerived.frontPitchLimit * 0.5f, roll = -car->mDerived.rollLimit * 0.5f;
    ASSERT_GT(pitch, 0.0f);
    ASSERT_LT(roll, 0.0f);
    car->mBodyPitch = pitch;
    car->mBodyRoll = roll;
    car->UpdatePhysics();
    EXPECT_FLOAT_EQ(pitch + -pitch / 60.0f, car->mBodyPitch);
    EXPECT_FLOAT_EQ(roll + -roll / 60.0f, car->mBodyRoll);
    EXPECT_FLOAT_EQ(-pitch / 60.0f, car->mBodyPitchRate);
    EXPECT_GT(car->mBodyHeave, 0.0f);
}

// The suspension measures the body's tilt against the road (nose up and
// the -x side up positive) and springs it back: a body tilted from its rest
// gets the angle's own spring in one step (rates per degree, angles in turns,
// 360 degrees to the turn), turned against the tilt; and the car frame turned
// by the angles lies level on the road again.
TEST_P(DynamicsTest, TheSuspensionSpringsATiltedBodyBack) {
    QVVehicle* car = MakeCar();
    ASSERT_TRUE(car);
    Race();
    Drive(car, 60);
    NewtonBody* b = car->mBody;
    const NewtonBody rest = *b;
    b->angularVelocity = VECTOR3{0, 0, 0};
    ASSERT_EQ(1, car->SupportOnGround());
    const float pitch0 = car->mBodyPitch, roll0 = car->mBodyRoll;
    const VECTOR3 level[2] = {body::Row(rest.orientation, 0), body::Row(rest.orientation, 2)};

    const float M = car->mParams.mass, s = car->SprungMass() / M;
    const float h = car->mParams.cogHeight;
    struct Case {
        const char* what;
        float aboutX, aboutZ;  // turns, spun about the body's own axes
        float pitch, roll;     // the angles the suspension should read
    };
    const Case cases[] = {
        {"nose down", 0.004f, 0.0f, -0.004f, 0.0f},
        {"nose up", -0.004f, 0.0f, 0.004f, 0.0f},
        {"+x side up", 0.0f, 0.004f, 0.0f, -0.004f},
        {"-x side up", 0.0f, -0.004f, 0.0f, 0.004f},
    };
    ASSERT_LT(0.004f, car->mDerived.frontPitchLimit);
    ASSERT_LT(0.004f, car->mDerived.rollLimit);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        *b = rest;
        MATRIX3 rx, rz;
        MATH_makerotx3(&rx, c.aboutX);
        MATH_makerotz3(&rz, c.aboutZ);
        MATRIX3 turn, tilted;
        MATH_matmul3(&rx, &rz, &turn);
        MATH_matmul3(&turn, &rest.orientation, &tilted);
        b->orientation = tilted;
        b->inverseOrientation = body::Transpose(tilted);
        b->angularVelocity = VECTOR3{0, 0, 0};
        ASSERT_EQ(1, car->SupportOnGround());
        const float pitch = car->mBodyPitch - pitch0, roll = car->mBodyRoll - roll0;
        EXPECT_NEAR(c.pitch, pitch, 2e-4f);
        EXPECT_NEAR(c.roll, roll, 2e-4f);

        // One step of each spring (the body was still, so no damping).
        const float kPitch = 2.0f * (car->mBodyPitch < 0.0f ? car->mParams.frontRollStiffness
                                                           : car->mParams.rearRollStiffness) -
                             car->SprungMass() * h * 0.45454544f * kG * 0.017453292f;
        const float kRoll = car->RollSpringRate();
        const VECTOR3 w = body::Mul(b->angularVelocity, b->inverseOrientation);
        EXPECT_NEAR(car->mBodyPitch * kPitch * 360.0f * car->mDerived.inversePitch * s / (6.2831853f * 30.0f), w.x,
                    1e-6f);
        EXPECT_NEAR(car->mBodyRoll * kRoll * 360.0f * car->mDerived.inverseRoll * s / (6.2831853f * 30.0f), w.z,
                    1e-6f);
        // The spin turns the body back: against the tilt about each axis.
        if (c.aboutX != 0.0f) {
            EXPECT_LT(w.x * (c.aboutX - (-pitch0)), 0.0f);
        }
        if (c.aboutZ != 0.0f) {
            EXPECT_LT(w.z * (c.aboutZ - (-roll0)), 0.0f);
        }

        // The car frame lies as the body did at rest.
        car->UpdateSprungBody();
        for (int axis = 0; axis < 2; ++axis) {
            const VECTOR3 a = body::Row(car->mBodyToWorld, axis == 0 ? 0 : 2);
            EXPECT_NEAR(level[axis].y, a.y, 2e-3f) << "axis " << axis;
        }
    }
}

// A body that was moving unsupported (contact counter set) and comes down
// onto its suspension bottoms it out at its speed into the road; a carried
// body, or one moving up, does not.
TEST_P(DynamicsTest, ComingDownOntoTheSuspensionBottomsItOut) {
    QVVehicle* car = MakeCar();
    ASSERT_TRUE(car);
    Race();
    Drive(car, 30);
    const NewtonBody rest = *car->mBody;
    struct Case {
        uint16_t counter;
        float vy;
        int count;
    };
    const Case cases[] = {{3, -2.5f, 1}, {1, -0.5f, 1}, {0, -2.5f, 0}, {3, 1.0f, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vy);
        *car->mBody = rest;
        car->mBody->contactCounter = c.counter;
        car->mBody->velocity = VECTOR3{0.0f, c.vy, 0.0f};
        car->mBottomOutCount = 0;
        car->mBottomOutImpact = 0.0f;
        ASSERT_EQ(1, car->SupportOnGround());
        EXPECT_EQ(c.count, car->mBottomOutCount);
        EXPECT_FLOAT_EQ(c.count ? -c.vy : 0.0f, car->mBottomOutImpact);
    }
}

TEST_P(DynamicsTest, SuspensionGivesNoSupportHighAboveTheRoadOrOverAnEdge) {
    QVVehicle* car = MakeCar();
    ASSERT_TRUE(car);
    Race();
    Drive(car, 10);
    const VECTOR3 keep = car->mBody->position;
    car->mBody->position.y += 5.0f;
    const float pitch = car->mBodyPitch;
    const VECTOR3 w = car->mBody->angularVelocity;
    EXPECT_EQ(0, car->SupportOnGround());
    EXPECT_EQ(pitch, car->mBodyPitch);
    EXPECT_EQ(0, std::memcmp(&w, &car->mBody->angularVelocity, sizeof w));
    car->mBody->position = keep;
    // Soft enough that the spring terms turn negative: the dampers take no
    // root of a negative number and the body keeps a real spin.
    car->mParams.frontRollStiffness = car->mParams.rearRollStiffness = 0.0f;
    car->mBody->angularVelocity = VECTOR3{0.01f, 0.0f, 0.02f};
    EXPECT_EQ(1, car->SupportOnGround());
    EXPECT_TRUE(body::Finite(car->mBody->angularVelocity));
    // A car without its tables (no mass) is never carried.
    QVVehicle bare;
    EXPECT_EQ(0, bare.SupportOnGround());
}

// Held against the road's side wall (z = 0) on full throttle for six
// seconds, met square or at an angle from a standing start just short of
// it, a player's car stays on the road: no point of it goes past the wall,
// it never leaves its suspension (no hop), all four wheels stay down and it
// does not climb (the body rises no more than the squat of a launch lifts
// it).
TEST_P(DynamicsTest, HeldAgainstAWallOnFullThrottleTheCarStaysOnTheRoad) {
    QVVehicle* car = MakeCar(1, true, VECTOR3{30, 0, 5}, VECTOR3{0, 0, -1});
    ASSERT_TRUE(car);
    Race();
    NewtonBody* b = car->mBody;
    const NewtonBody start = *b;
    const float rest = start.position.y;
    auto nearest = [b] {
        const VECTOR3* points = COLLIDE_getworldpoints(b);
        float z = points[0].z;
        for (int i = 1; i < kBodyTestPoints; ++i) z = std::fmin(z, points[i].z);
        return z;
    };
    for (const float turn : {0.0f, 0.05f, 0.1f, 0.15f}) {  // off square, turns
        SCOPED_TRACE(testing::Message() << "met " << turn << " turn off square");
        *b = start;
        const float c = std::cos(turn * 6.2831853f), s = std::sin(turn * 6.2831853f);
        b->orientation = Facing(s, -c);
        b->inverseOrientation = body::Transpose(b->orientation);
        b->position.z += 0.3f - nearest();  // its nose 30 cm from the wall
        car->mDamage.Reset();
        car->ClearDynamics();
        car->mThrottleRamped = car->mBrakeApplied = 0;
        car->mSteer = 0.0f;
        QVVehicle::Controls full;
        full.throttle = 255;
        int touched = -1;
        for (int step = 0; step < 180; ++step) {
            Drive(car, 1, full);
            if (touched < 0 && b->report.impulse > 0.0f && b->report.otherBody == nullptr && b->report.normal.z > 0.9f)
                touched = step;
            // (Walls are met on every other tick: a tick's motion may reach
            // past one before the next pushes the body out again.)
            ASSERT_GT(nearest(), -0.05f) << "past the wall at step " << step;
            ASSERT_EQ(0, int(b->contactCounter)) << "off its wheels at step " << step;
            ASSERT_EQ(4, car->mWheelsOnGround) << "a wheel up at step " << step;
            ASSERT_LT(b->position.y, rest + 0.12f) << "climbing at step " << step;
        }
        ASSERT_GE(touched, 0) << "never reached the wall";
        EXPECT_LT(touched, 40);
    }
}

// The control record's right is positive: steering at +0.5 turns a rolling
// car to its right (its +x side, where wheels 1 and 2 are), -0.5 to its left.
TEST_P(DynamicsTest, PositiveSteeringTurnsRight) {
    QVVehicle* car = MakeCar(1, true, VECTOR3{10, 0, 10});
    ASSERT_TRUE(car);
    Race();
    NewtonBody* b = car->mBody;
    const NewtonBody start = *b;
    const VECTOR3 right = body::Row(start.orientation, 0), forward = body::Row(start.orientation, 2);
    for (const float steering : {0.5f, -0.5f}) {
        SCOPED_TRACE(steering);
        *b = start;
        car->ClearDynamics();
        car->mSteer = 0.0f;
        b->velocity = body::Scale(forward, 10.0f);
        QVVehicle::Controls c;
        c.steering = steering;
        c.throttle = 60;
        Drive(car, 30, c);
        const VECTOR3 moved = body::Sub(b->position, start.position);
        EXPECT_GT(body::Dot(moved, forward), 5.0f);
        const float side = steering > 0.0f ? 1.0f : -1.0f;
        EXPECT_GT(body::Dot(moved, right) * side, 1.0f) << "moved " << body::Dot(moved, right) << " to the right";
        EXPECT_GT(body::Dot(body::Row(b->orientation, 2), right) * side, 0.1f) << "heading";
    }
}

// The same controls from the same start give the same bodies bit for bit.
TEST_P(DynamicsTest, TheSameControlsGiveTheSameTrace) {
    QVVehicle* car = MakeCar(1);
    ASSERT_TRUE(car);
    Race();
    // The whole body (road contact, contact counter, report) starts alike too.
    const NewtonBody start = *car->mBody;
    auto run = [&] {
        *car->mBody = start;
        car->mDamage.Reset();
        car->mHandbrakeTicks = 0;
        car->ClearDynamics();
        car->mThrottleRamped = 0.0f;
        car->mBrakeApplied = 0;
        car->mSteer = 0.0f;
        car->mBody->velocity = VECTOR3{12.0f, 0.0f, 0.0f};
        car->mState.distance = 0.0f;
        for (VehicleWheel& w : car->mWheels) w.bump = 0.0f;
        std::vector<float> trace;
        // 128 steps are 256 ticks: both runs meet the body pool's periodic
        // re-orthonormalisation (every 256 ticks) at the same step.
        for (int i = 0; i < 128; ++i) {
            // The whole control record every step, as the controller writes it.
            car->mControls = QVVehicle::Controls{};
            car->mControls.throttle = uint8_t(i < 40 ? 255 : 0);
            car->mControls.brake = uint8_t(i >= 60 ? 200 : 0);
            car->mControls.steering = i % 30 < 15 ? 0.3f : -0.3f;
            Tick([car] { car->UpdatePhysics(); });
            Tick();
            const NewtonBody* b = car->mBody;
            const float row[] = {b->position.x, b->position.y, b->position.z, b->velocity.x, b->velocity.y,
                                 b->velocity.z, car->mBodyPitch, car->mBodyRoll, car->mWheels[0].force.y,
                                 car->mWheels[3].force.y, car->mSpeed, car->mWheels[1].bump};
            trace.insert(trace.end(), std::begin(row), std::end(row));
        }
        return trace;
    };
    const std::vector<float> first = run();
    const std::vector<float> second = run();
    ASSERT_EQ(first.size(), second.size());
    EXPECT_EQ(0, std::memcmp(first.data(), second.data(), first.size() * sizeof(float)));
    for (float f : first) ASSERT_TRUE(std::isfinite(f));
}

// A player on the demo road in an automatic car: full throttle from rest
// (keyboard ramp) shifts up, a steady analog brake stops the car, held at a
// standstill it turns into the reverse throttle and the car backs. Twice from the same
// start, the whole trace is the same bit for bit.
TEST_P(DynamicsTest, AnAutomaticCarDrivesBrakesAndReversesTheSameEachTime) {
    QVVehicle* car = MakeCar(1, true, VECTOR3{5, 0, 10});
    ASSERT_TRUE(car);
    Race();
    const NewtonBody start = *car->mBody;
    struct Row {
        float x, speed, engine, brake;
        int gear;
    };
    auto drive = [&] {
        *car->mBody = start;
        car->mDamage.Reset();
        car->ClearDynamics();
        car->mThrottleRamped = 0;
        car->mBrakeApplied = 0;
        car->mSteer = 0.0f;
        std::vector<Row> rows;
        // 256 steps (512 ticks) keep both runs in the same tick phase.
        for (int i = 0; i < 256; ++i) {
            QVVehicle::Controls c;
            if (i < 100) c.throttle = 255;
            else {
                c.brake = 110;
                c.brakeAnalog = true;
            }
            Drive(car, 1, c);
            rows.push_back({car->mBody->position.x, car->mSpeed, car->mEngineSpeed, car->mBrakeFactor, car->mGear});
        }
        return rows;
    };
    const std::vector<Row> first = drive();
    int topGear = 0, reverseAt = -1;
    float topSpeed = 0.0f;
    for (int i = 0; i < 100; ++i) {
        topGear = std::max(topGear, first[i].gear);
        topSpeed = std::max(topSpeed, first[i].speed);
    }
    EXPECT_GE(topGear, 3) << "no up-shift out of first gear";
    EXPECT_GT(topSpeed, 10.0f);
    EXPECT_GT(first[99].x, first[0].x + 30.0f);
    // The brake slows the car without turning it back while it rolls forward.
    int stoppedAt = -1;
    for (int i = 100; i < 256 && stoppedAt < 0; ++i) {
        if (std::fabs(first[i].speed) < 0.25f) stoppedAt = i;
        else EXPECT_GT(first[i].speed, 0.0f) << i;
    }
    ASSERT_GE(stoppedAt, 0) << "never stopped";
    for (int i = stoppedAt; i < 256; ++i)
        if (first[i].gear == 0 && reverseAt < 0) reverseAt = i;
    ASSERT_GE(reverseAt, 0) << "the brake held at a standstill never chose reverse";
    EXPECT_LT(first[255].speed, -1.0f);
    for (const Row& r : first) ASSERT_TRUE(std::isfinite(r.x) && std::isfinite(r.speed) && std::isfinite(r.engine));

    const std::vector<Row> second = drive();
    ASSERT_EQ(first.size(), second.size());
    EXPECT_EQ(0, std::memcmp(first.data(), second.data(), first.size() * sizeof(Row)));
}

// ---------------------------------------------------------------- the drive trace

// One row of the drive trace, as the CSV file holds it.
struct TraceRow {
    int run, step, phase;
    float x, y, speed;  // y: the body's height
    int gear, rpm;
    float throttle, brake, pitch;
    int wheels, contact;
    float front, rear;  // the two front and the two rear loads, N
    int parked;
};

enum Phase { kLaunch, kBrake, kHold, kReverse, kCoast, kManual, kRefused };

const char kTraceHeader[] =
    "run,step,phase,x,y,speed,gear,rpm,throttle,brake,pitch,wheels,contact,front,rear,parked";

std::string TraceCsv(const std::vector<TraceRow>& rows) {
    std::ostringstream out;
    out.precision(9);
    out << kTraceHeader << "\n";
    for (const TraceRow& r : rows)
        out << r.run << ',' << r.step << ',' << r.phase << ',' << r.x << ',' << r.y << ',' << r.speed << ','
            << r.gear << ',' << r.rpm << ',' << r.throttle << ',' << r.brake << ',' << r.pitch << ',' << r.wheels
            << ',' << r.contact << ',' << r.front << ',' << r.rear << ',' << r.parked << "\n";
    return out.str();
}

// Reads the trace back; false on a malformed line.
bool ParseTrace(const std::string& text, std::vector<TraceRow>* rows) {
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kTraceHeader) return false;
    while (std::getline(in, line)) {
        for (char& c : line)
            if (c == ',') c = ' ';
        std::istringstream fields(line);
        TraceRow r{};
        if (!(fields >> r.run >> r.step >> r.phase >> r.x >> r.y >> r.speed >> r.gear >> r.rpm >> r.throttle >> r.brake >>
              r.pitch >> r.wheels >> r.contact >> r.front >> r.rear >> r.parked))
            return false;
        std::string rest;
        if (fields >> rest) return false;
        rows->push_back(r);
    }
    return true;
}

class DriveTraceTest : public DynamicsTest {
protected:
    void SetUp() override {
        DynamicsTest::SetUp();
        roadRows = 100;  // 1 km
    }
    // One player's car at the start of the road, restarted for each run.
    QVVehicle* Restart(bool automatic) {
        if (!car) {
            car = MakeCar(1, automatic, VECTOR3{5, 0, 10});
            if (!car) return nullptr;
            start = *car->mBody;
            Race();
        }
        *car->mBody = start;
        car->mDamage.Reset();
        car->mAutomatic = automatic;
        car->mGearboxFlags = 0;
        car->ClearDynamics();
        car->mControls = QVVehicle::Controls{};
        car->mThrottleRamped = 0;
        car->mBrakeApplied = 0;
        car->mSteer = 0.0f;
        car->mHandbrakeTicks = 0;
        car->mParams.speedGovernor = 0.0f;
        return car;
    }
    QVVehicle* car = nullptr;
    NewtonBody start{};
    TraceRow Sample(int run, int step, int phase, const QVVehicle* car) const {
        const VehicleWheel* w = car->mWheels;
        return TraceRow{run,
                        step,
                        phase,
                        car->mBody->position.x,
                        car->mBody->position.y,
                        car->mSpeed,
                        car->mGear,
                        car->GetEngineRPM(),
                        car->mThrottle,
                        car->mBrakeFactor,
                        car->mBodyPitch,
                        car->mWheelsOnGround,
                        int(car->mBody->contactCounter),
                        w[0].force.y + w[1].force.y,
                        w[2].force.y + w[3].force.y,
                        int(car->mGearboxFlags & 1u)};
    }
    // A player's automatic car from rest at the start of the road: full
    // throttle up to the speed governor, the brake pedal at `brake` until
    // the gearbox picks reverse, no pedals (the car stops and parks), the
    // brake pedal again (it backs), and no pedals until it has stood parked
    // for a second.
    void DriveAutomatic(int run, float governor, uint8_t brake, std::vector<TraceRow>* rows) {
        QVVehicle* car = Restart(true);
        ASSERT_TRUE(car);
        car->mParams.speedGovernor = governor;
        int phase = kLaunch, inPhase = 0, parkedFor = 0;
        for (int step = 0; step < 2400 && parkedFor < 30; ++step, ++inPhase) {
            QVVehicle::Controls c;
            if (phase == kLaunch) c.throttle = 255;
            if (phase == kBrake || phase == kReverse) c.brake = brake;
            Drive(car, 1, c);
            rows->push_back(Sample(run, step, phase, car));
            const int next = phase == kLaunch && inPhase == 400        ? kBrake
                             : phase == kBrake && car->mGear == 0      ? kHold
                             : phase == kBrake && inPhase == 300       ? kHold
                             : phase == kHold && inPhase == 60         ? kReverse
                             : phase == kReverse && inPhase == 45      ? kCoast
                                                                       : phase;
            if (next != phase) phase = next, inPhase = -1;
            parkedFor = phase == kCoast && (car->mGearboxFlags & 1u) ? parkedFor + 1 : 0;
        }
    }
    // A manual car: full throttle, shifting up at nine tenths of the red
    // line as the driver's gear requests do, then first gear asked for at
    // a speed where it would over-rev.
    void DriveManual(int run, std::vector<TraceRow>* rows) {
        QVVehicle* car = Restart(false);
        ASSERT_TRUE(car);
        int phase = kManual, refusedAt = -1;
        for (int step = 0; step < 600; ++step) {
            QVVehicle::Controls c;
            c.throttle = 255;
            if (phase == kManual && car->GetEngineRPM() > car->mParams.redLine * 9 / 10 &&
                car->mGear == car->mRequestedGear &&
                car->mShiftTimer == 0)
                car->mRequestedGear = car->ShiftUp();
            if (phase == kManual && car->mGear == 4 && car->mSpeed > 25.0f) {
                car->mRequestedGear = car->SelectGear(2);
                phase = kRefused;
                refusedAt = step;
            }
            Drive(car, 1, c);
            rows->push_back(Sample(run, step, phase, car));
            if (refusedAt >= 0 && step - refusedAt >= 30) break;
        }
    }
};

// Returns the rows of one run and phase.
std::vector<TraceRow> Rows(const std::vector<TraceRow>& all, int run, int phase) {
    std::vector<TraceRow> out;
    for (const TraceRow& r : all)
        if (r.run == run && r.phase == phase) out.push_back(r);
    return out;
}

// The largest vertical acceleration of the body over the rows of one run
// (consecutive car steps), from its heights, in g.
float HardestJolt(const std::vector<TraceRow>& rows, int run, int* atStep) {
    float hardest = 0.0f;
    const TraceRow* prev2 = nullptr;
    const TraceRow* prev = nullptr;
    for (const TraceRow& r : rows) {
        if (r.run != run) continue;
        if (prev2) {
            const float a = std::fabs(r.y - 2.0f * prev->y + prev2->y) * 900.0f / kG;
            if (a > hardest) hardest = a, *atStep = prev->step;
        }
        prev2 = prev;
        prev = &r;
    }
    return hardest;
}

// The drive of a player's car written to a CSV trace and checked from it:
// the keyboard's throttle and brake ramps, up-shifts to a plateau speed on
// four wheels, a full stop from 100 km/h on all four wheels with the load
// and the nose going forward and no jolt, the gearbox picking reverse, a
// hold, backing and coming to rest again; a manual car refusing a gear
// that would over-rev. QRZ_KEEP_TRACES names a folder to keep the trace in
// (one file per car).
TEST_P(DriveTraceTest, ADriveWritesItsTraceAndTheTraceHoldsTogether) {
    struct Run {
        float governor;
        uint8_t brake;
        int minGear;
    };
    // 100 km/h and the full keyboard brake; 137 km/h and a firm analog one.
    const Run runs[] = {{27.7778f, 255, 3}, {38.0f, 180, 4}};
    std::vector<TraceRow> rows;
    for (int run = 0; run < 2; ++run) {
        DriveAutomatic(run, runs[run].governor, runs[run].brake, &rows);
        if (HasFatalFailure()) return;
    }
    DriveManual(2, &rows);
    if (HasFatalFailure()) return;

    testsupport::TempDir scratch("drive");
    ASSERT_TRUE(scratch.write("drive.csv", TraceCsv(rows)));
    std::vector<TraceRow> trace;
    ASSERT_TRUE(ParseTrace(scratch.read("drive.csv"), &trace));
    ASSERT_EQ(rows.size(), trace.size());
    if (const char* keep = std::getenv("QRZ_KEEP_TRACES")) {
        EXPECT_TRUE(testsupport::WriteFile(std::string(keep) + "/drive_" + GetParam() + ".csv",
                                           scratch.read("drive.csv")));
    }
    EXPECT_TRUE(scratch.remove());

    // No step of any run shakes the body harder than half a g up or down
    // (a wheel leaving the road and the body coming down on it again
    // jolts it by several g).
    for (int run = 0; run < 3; ++run) {
        int at = -1;
        EXPECT_LT(HardestJolt(trace, run, &at), 0.5f) << "run " << run << " at step " << at;
    }

    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const Run& r = runs[run];
        const std::vector<TraceRow> launch = Rows(trace, run, kLaunch), braking = Rows(trace, run, kBrake);
        const std::vector<TraceRow> hold = Rows(trace, run, kHold), back = Rows(trace, run, kReverse);
        const std::vector<TraceRow> coast = Rows(trace, run, kCoast);
        ASSERT_EQ(401u, launch.size());
        ASSERT_FALSE(braking.empty() || hold.empty() || back.empty() || coast.empty());

        // The keyboard throttle: 16 a step, 255 after 21 steps.
        EXPECT_FLOAT_EQ(16.0f / 255.0f, launch[0].throttle);
        EXPECT_LT(launch[19].throttle, 1.0f);
        EXPECT_FLOAT_EQ(1.0f, launch[20].throttle);
        // Up-shifts only, on four wheels, to the governor's plateau.
        int top = 0;
        for (size_t i = 1; i < launch.size(); ++i) {
            EXPECT_GE(launch[i].gear, launch[i - 1].gear) << launch[i].step;
            EXPECT_EQ(4, launch[i].wheels) << launch[i].step;
            EXPECT_EQ(0, launch[i].contact) << launch[i].step;
            EXPECT_LE(launch[i].speed, r.governor + 0.5f);
            top = std::max(top, launch[i].gear);
        }
        EXPECT_GE(top, r.minGear);
        for (size_t i = launch.size() - 60; i < launch.size(); ++i) EXPECT_NEAR(r.governor, launch[i].speed, 0.5f);

        // Hard braking: the pedal ramps by 10 a step; once the throttle is
        // off the car slows every step, never jumps, nose down with the load
        // forward.
        const float b1 = std::min(10.0f, float(r.brake)) / 255.0f;
        EXPECT_FLOAT_EQ(b1 * (b1 + 1.0f) / 2.0f, braking[0].brake);
        const float full = float(r.brake) / 255.0f * (float(r.brake) / 255.0f + 1.0f) / 2.0f;
        float previous = launch.back().speed;
        for (const TraceRow& row : braking) {
            SCOPED_TRACE(row.step);
            EXPECT_EQ(4, row.wheels);
            EXPECT_EQ(0, row.contact);
            if (row.gear != 0 && row.throttle == 0.0f) {
                EXPECT_LT(row.speed, previous);
            }
            previous = row.speed;
            if (row.brake >= 0.5f * full) {
                EXPECT_LT(row.pitch, 0.0f);
                EXPECT_GT(row.front, row.rear);
            }
        }
        // (The last row is reverse's first: the pedal has become its throttle.)
        ASSERT_GE(braking.size(), 30u);
        EXPECT_NEAR(full, braking[braking.size() - 2].brake, 1e-6f);
        // Full braking at 180 and at 255 stops the car faster than 0.4 g.
        const float seconds = float(braking.size()) / 30.0f;
        EXPECT_GT(r.governor / seconds, 0.4f * kG);
        // At walking pace the gearbox picks reverse.
        EXPECT_EQ(0, braking.back().gear);
        EXPECT_LT(braking.back().speed, 2.23515f);

        // Let go: the car stops, on four wheels, and stands parked, held
        // where it is.
        for (const TraceRow& row : hold) {
            EXPECT_EQ(4, row.wheels) << row.step;
            EXPECT_EQ(0, row.contact) << row.step;
        }
        EXPECT_EQ(1, hold.back().parked);
        EXPECT_NEAR(0.0f, hold.back().speed, 0.05f);
        EXPECT_NEAR(hold[hold.size() - 30].x, hold.back().x, 0.02f);
        // The brake pedal backs it.
        for (const TraceRow& row : back) EXPECT_EQ(0, row.gear);
        EXPECT_LT(back.back().speed, -3.0f);
        EXPECT_LT(back.back().x, back.front().x);
        // Let go again: it slows without turning, comes to rest and parks.
        for (size_t i = 1; i < coast.size(); ++i) {
            EXPECT_EQ(4, coast[i].wheels);
            if (!coast[i].parked && coast[i].throttle == 0.0f) {
                EXPECT_GE(coast[i].speed, coast[i - 1].speed) << coast[i].step;
            }
        }
        EXPECT_EQ(1, coast.back().parked) << "still rolling after " << coast.size() << " steps";
        EXPECT_NEAR(0.0f, coast.back().speed, 0.05f);
    }

    // The manual car asks for first gear at speed in third: refused, and the
    // engine stays within its rev limit.
    const std::vector<TraceRow> manual = Rows(trace, 2, kManual), refused = Rows(trace, 2, kRefused);
    ASSERT_FALSE(manual.empty());
    ASSERT_EQ(31u, refused.size());
    EXPECT_EQ(4, manual.back().gear);
    for (const TraceRow& row : manual) EXPECT_EQ(4, row.wheels) << "full throttle on four wheels, step " << row.step;
    for (const TraceRow& row : refused) {
        EXPECT_EQ(4, row.gear) << row.step;
        EXPECT_LE(row.rpm, car->mParams.redLine) << row.step;
    }
    EXPECT_GT(refused.back().speed, refused.front().speed);
}

INSTANTIATE_TEST_SUITE_P(DemoCars, DynamicsTest, testing::ValuesIn(DemoCarNames()),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });
INSTANTIATE_TEST_SUITE_P(DemoCars, DriveTraceTest, testing::ValuesIn(DemoCarNames()),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
