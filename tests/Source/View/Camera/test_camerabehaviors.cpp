// The camera behaviours: the chase camera's springs against scripted car
// motion, the tumble hold, the acceleration lag, the field of view, the eye
// constraints (walls, ground, cars) and the orbit and scene behaviours.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/Source/PhysicsTestEnv.h"
#include "Source/Core/GameClock.h"
#include "Source/AI/Pursuit/Pursuit.h"
#include "Source/Game_Objects/car/CarManager.h"
#include "Source/View/Camera/CameraBehaviors.h"
#include "Source/View/Camera/CameraDirector.h"
#include "tests/support/FakeCarEntity.h"
#include "Source/World/Characters/CharacterSystem.h"

namespace {

// The low chase camera's shipped arm.
constexpr ChaseArmParams kLowArm = {1.5f, 5.1f, 0.5f, 0.2f, 1.5f, 0.25f, 3.0f, 2.0f, 20.0f, 12.0f};

VECTOR3 rowOf(const MATRIX3& m, int r) { return {m.m[3 * r], m.m[3 * r + 1], m.m[3 * r + 2]}; }
float dot3(const VECTOR3& a, const VECTOR3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
VECTOR3 minus(const VECTOR3& a, const VECTOR3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float length3(const VECTOR3& v) { return std::sqrt(dot3(v, v)); }
// A world vector in the body's axes.
VECTOR3 inBody(const NewtonBody* b, const VECTOR3& v) {
    return {dot3(v, rowOf(b->orientation, 0)), dot3(v, rowOf(b->orientation, 1)), dot3(v, rowOf(b->orientation, 2))};
}

// Heading the given turns from +z towards +x, the nose pitched up by pitch turns.
void SetHeading(NewtonBody* b, float heading, float pitch = 0.0f) {
    const float sh = std::sin(heading * MATH_TWOPI), ch = std::cos(heading * MATH_TWOPI);
    const float sp = std::sin(pitch * MATH_TWOPI), cp = std::cos(pitch * MATH_TWOPI);
    const VECTOR3 right = {ch, 0.0f, -sh}, forward = {sh * cp, sp, ch * cp};
    VECTOR3 up;
    MATH_cross(&forward, &right, &up);
    b->orientation = MATRIX3{{right.x, right.y, right.z, up.x, up.y, up.z, forward.x, forward.y, forward.z}};
    MATH_transpose3(&b->orientation, &b->inverseOrientation);
}

class CameraBehaviorTest : public PhysicsEnv {
protected:
    void SetUp() override {
        PhysicsEnv::SetUp();
        savedTick = SimTick;
        // A wide flat road, walls along z = -100 and z = +100.
        StraightRoad r;
        r.rows = 40;
        r.length = 10.0f;
        r.x0 = -200.0f;
        r.lanes = 4;
        r.width = 200.0f;
        r.z0 = -100.0f;
        ASSERT_NE(nullptr, Road(r));
    }
    void TearDown() override {
        SimTick = savedTick;
        PhysicsEnv::TearDown();
    }

    // A car standing on the road; human-driven cars are player 0's.
    QVVehicle* MakeCar(VECTOR3 at, float heading, bool human) {
        NewtonBody* b = Car(at, !human, human ? 0 : -1);
        if (!b) return nullptr;
        b->active = 1;
        SetHeading(b, heading);
        RoadMesh::FindFace(&b->position, &b->roadContact);
        return b->GetOwnerCar();
    }
    PositionFollowCarBehavior* Follow(QVVehicle* car, int type = 0) {
        position.SetCar(car);
        position.params = kLowArm;
        view.type = type;
        view.eye = car->mBody->position;
        view.eye.z -= 5.0f;
        position.Reset(&view);
        return &position;
    }
    // Moves the car forward by its speed for one tick.
    static void Drive(QVVehicle* car) {
        NewtonBody* b = car->mBody;
        const VECTOR3 f = rowOf(b->orientation, 2);
        b->position.x += f.x * car->mSpeed / 60.0f;
        b->position.y += f.y * car->mSpeed / 60.0f;
        b->position.z += f.z * car->mSpeed / 60.0f;
        RoadMesh::FindFace(&b->position, &b->roadContact);
    }

    CameraView view;
    PositionFollowCarBehavior position;
    int savedTick = 0;
};

// ---------------------------------------------------------------- springs

TEST(CameraSpring, StepIntegratesTheWeightedHistory) {
    struct Row {
        const char* name;
        SpringHistory start;
        float s, d;
    } rows[] = {
        {"FromRest", {{0, 0, 0, 0}}, 1.0f, -1.0f},
        {"Moving", {{0.1f, 0.2f, 0.3f, 0.4f}}, -0.5f, -2.0f},
        {"DampingOnly", {{1.0f, 1.0f, 1.0f, 1.0f}}, 0.0f, -3.0f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SpringHistory h = r.start;
        const float* o = r.start.h;
        const float mean = (o[0] + 2 * o[1] + 2 * o[2] + o[3]) / 6.0f;
        const float a = r.s + r.d * mean;
        const float newest = o[3] + a / 60.0f;
        const float change = h.Step(r.s, r.d);
        EXPECT_FLOAT_EQ(o[1], h.h[0]);
        EXPECT_FLOAT_EQ(o[2], h.h[1]);
        EXPECT_FLOAT_EQ(o[3], h.h[2]);
        EXPECT_FLOAT_EQ(newest, h.h[3]);
        EXPECT_FLOAT_EQ((o[1] + 2 * o[2] + 2 * o[3] + newest) / 6.0f / 60.0f, change);
    }
}

// The chase eye against scripted car motion: a turn or a nose-up swings it
// off the car's axis, the springs bring it back (slowly: the shipped springs
// are soft), and all the while it keeps the arm's length from the car.
TEST_F(CameraBehaviorTest, ChaseEyeFollowsScriptedTrajectories) {
    constexpr int kAfter = 1800;  // 30 s after the manoeuvre
    struct Row {
        const char* name;
        float speed;      // m/s, constant
        float turnRate;   // turns per tick during the manoeuvre
        float pitchRate;  // turns per tick during the manoeuvre (the nose stays up)
        int manoeuvre;    // ticks
        float minPeakYaw, maxPeakYaw;
        float minPeakPitch, maxPeakPitch;
    } rows[] = {
        {"Straight", 20.0f, 0.0f, 0.0f, 60, 0.0f, 1e-4f, 0.0f, 1e-4f},
        {"StandingStill", 0.0f, 0.0f, 0.0f, 60, 0.0f, 1e-4f, 0.0f, 1e-4f},
        {"QuarterTurnLeft", 15.0f, 0.25f / 30.0f, 0.0f, 30, 0.02f, 0.25f, 0.0f, 0.01f},
        {"QuarterTurnRight", 8.0f, -0.25f / 30.0f, 0.0f, 30, 0.02f, 0.25f, 0.0f, 0.01f},
        {"NoseUp", 10.0f, 0.0f, 0.04f / 30.0f, 30, 0.0f, 1e-4f, 0.005f, 0.04f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        NEWTON_resetbodies();
        QVVehicle* car = MakeCar({-150.0f, 0.6f, 0.0f}, 0.25f, false);
        ASSERT_NE(nullptr, car);
        car->mSpeed = r.speed;
        car->mGearByte = 3;
        Follow(car);
        float heading = 0.25f, pitch = 0.0f, peakYaw = 0.0f, peakPitch = 0.0f;
        for (int t = 0; t < r.manoeuvre + kAfter; ++t) {
            if (t < r.manoeuvre) {
                heading += r.turnRate;
                pitch += r.pitchRate;
                SetHeading(car->mBody, heading, pitch);
            }
            Drive(car);
            position.Update(&view);
            peakYaw = std::fmax(peakYaw, std::fabs(position.yawAngle));
            peakPitch = std::fmax(peakPitch, std::fabs(position.pitchAngle));
            // The orbit centre is the arm's height above the car; the eye
            // stays on the sphere round it.
            VECTOR3 centre = car->mBody->position;
            centre.y += 1.5f;
            ASSERT_NEAR(std::sqrt(5.1f * 5.1f - 1.5f * 1.5f), length3(minus(view.eye, centre)), 0.01f) << t;
        }
        EXPECT_GE(peakYaw, r.minPeakYaw);
        EXPECT_LE(peakYaw, r.maxPeakYaw);
        EXPECT_GE(peakPitch, r.minPeakPitch);
        EXPECT_LE(peakPitch, r.maxPeakPitch);
        // Swung back most of the way towards directly behind.
        EXPECT_LE(std::fabs(position.yawAngle), 0.25f * peakYaw + 1e-4f);
        EXPECT_LE(std::fabs(position.pitchAngle), 0.25f * peakPitch + 1e-4f);
    }
}

TEST_F(CameraBehaviorTest, ReversingInReverseGearPullsTheAnglesIn) {
    // The same swing decays faster with the car backing up in reverse gear.
    float yawAfter[2];
    for (int reverse = 0; reverse < 2; ++reverse) {
        NEWTON_resetbodies();
        QVVehicle* car = MakeCar({0.0f, 0.6f, 0.0f}, 0.25f, false);
        ASSERT_NE(nullptr, car);
        Follow(car);
        SetHeading(car->mBody, 0.3f);  // a sudden turn: the eye is left to the side
        car->mSpeed = reverse ? -6.0f : 0.0f;
        car->mGearByte = reverse ? 0 : 1;
        position.Update(&view);
        const float first = position.yawAngle;
        position.Update(&view);
        yawAfter[reverse] = std::fabs(position.yawAngle / first);
    }
    EXPECT_LT(yawAfter[1], yawAfter[0] * 0.96f);
}

// ---------------------------------------------------------------- acceleration lag

TEST_F(CameraBehaviorTest, AccelerationLag) {
    struct Row {
        const char* name;
        float speed, accel, brake;
        float start;
        float lo, hi;  // accOffset after 120 updates
    } rows[] = {
        {"Accelerating", 30.0f, 6.0f, 0.0f, 0.0f, -3.0f, -0.05f},
        {"HardAcceleration", 30.0f, 200.0f, 0.0f, 0.0f, -3.0f, -2.9f},
        {"Braking", 30.0f, -8.0f, 1.0f, 0.0f, 0.05f, 1.0f},
        {"HardBraking", 30.0f, -400.0f, 1.0f, 0.0f, 0.99f, 1.0f},
        {"CoastingBackFromBehind", 30.0f, 0.0f, 0.0f, -2.0f, -2.0f, 0.0f},
        {"CoastingBackFromAhead", 30.0f, 0.0f, 0.0f, 0.8f, 0.0f, 0.8f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        NEWTON_resetbodies();
        QVVehicle* car = MakeCar({0.0f, 0.6f, 0.0f}, 0.0f, false);
        ASSERT_NE(nullptr, car);
        Follow(car);
        position.accelerationFlag = 1;
        position.accOffset = r.start;
        car->mSpeed = r.speed;
        car->mLocalAccel.z = r.accel;
        car->mBrakeFactor = r.brake;
        for (int t = 0; t < 120; ++t) {
            position.Update(&view);
            // Never past the rest position, never outside -3..1.
            if (r.start < 0.0f && r.accel == 0.0f) ASSERT_LE(position.accOffset, 0.0f);
            if (r.start > 0.0f && r.accel == 0.0f) ASSERT_GE(position.accOffset, 0.0f);
            ASSERT_GE(position.accOffset, -3.0f);
            ASSERT_LE(position.accOffset, 1.0f);
        }
        EXPECT_GE(position.accOffset, r.lo);
        EXPECT_LE(position.accOffset, r.hi);
    }
}

// Springs from a file may be negative: the lag stays a number inside its range.
TEST_F(CameraBehaviorTest, NegativeLagSpringsStayInRange) {
    QVVehicle* car = MakeCar({0.0f, 0.6f, 0.0f}, 0.0f, false);
    ASSERT_NE(nullptr, car);
    Follow(car);
    position.params.accSpring = position.params.deAccSpring = -4.0f;
    position.accelerationFlag = 1;
    car->mSpeed = 30.0f;
    for (float accel : {8.0f, -8.0f}) {
        car->mLocalAccel.z = accel;
        for (int t = 0; t < 200; ++t) {
            position.Update(&view);
            ASSERT_TRUE(std::isfinite(position.accOffset)) << t;
            ASSERT_TRUE(position.accOffset >= -3.0f && position.accOffset <= 1.0f) << t;
            ASSERT_TRUE(std::isfinite(view.eye.x) && std::isfinite(view.eye.z)) << t;
        }
    }
}

TEST_F(CameraBehaviorTest, LagDecaysAtLowSpeedAndIsOffForTheBird) {
    QVVehicle* car = MakeCar({0.0f, 0.6f, 0.0f}, 0.0f, false);
    ASSERT_NE(nullptr, car);
    Follow(car);
    position.accelerationFlag = 1;
    position.accOffset = -2.0f;
    car->mSpeed = 2.0f;  // below 5 mph
    car->mLocalAccel.z = 50.0f;
    position.Update(&view);
    EXPECT_FLOAT_EQ(-2.0f * 0.95f, position.accOffset);
    position.Update(&view);
    EXPECT_FLOAT_EQ(-2.0f * 0.95f * 0.95f, position.accOffset);
    // The bird never lags, whatever the flag.
    Follow(car, 2);
    position.accelerationFlag = 1;
    position.accOffset = -1.0f;
    car->mSpeed = 30.0f;
    position.Update(&view);
    EXPECT_EQ(-1.0f, position.accOffset);
    // Nor does a camera with the flag off.
    position.accelerationFlag = 0;
    Follow(car, 0);
    position.accOffset = -1.0f;
    position.Update(&view);
    EXPECT_EQ(-1.0f, position.accOffset);
}

// ---------------------------------------------------------------- tumbling and resets

TEST_F(CameraBehaviorTest, TumblingCarHoldsTheEyeAtAFixedWorldOffset) {
    QVVehicle* car = MakeCar({0.0f, 0.6f, 0.0f}, 0.0f, false);
    ASSERT_NE(nullptr, car);
    NewtonBody* b = car->mBody;
    Follow(car);
    for (int t = 0; t < 30; ++t) position.Update(&view);
    const VECTOR3 offset = minus(view.eye, b->position);

    // Rolling over in the air: the eye keeps its world offset, unturned.
    b->angularVelocity = {1.5f, 0.0f, 0.0f};
    b->contactCounter = 5;
    for (int t = 0; t < 20; ++t) {
        SetHeading(b, 0.01f * float(t));
        b->position.x += 0.2f;
        position.Update(&view);
        const VECTOR3 now = minus(view.eye, b->position);
        ASSERT_NEAR(offset.x, now.x, 1e-4f) << t;
        ASSERT_NEAR(offset.y, now.y, 1e-4f) << t;
        ASSERT_NEAR(offset.z, now.z, 1e-4f) << t;
        EXPECT_EQ(PositionFollowCarBehavior::kTumbleHoldUpdates, position.snapCountdown);
    }
    // Upright but still in the air: the hold does not count down.
    b->angularVelocity = {0.0f, 0.0f, 0.0f};
    position.Update(&view);
    EXPECT_EQ(PositionFollowCarBehavior::kTumbleHoldUpdates, position.snapCountdown);
    // On the ground: fourteen more held updates, the fifteenth springs again.
    b->contactCounter = 0;
    for (int t = 1; t < PositionFollowCarBehavior::kTumbleHoldUpdates; ++t) {
        EXPECT_TRUE(position.HoldWhileTumbling(&view));
        position.previousCarPosition = b->position;
    }
    position.yawHistory.h[3] = 0.5f;  // cleared by the last held placement
    EXPECT_FALSE(position.HoldWhileTumbling(&view));
    EXPECT_EQ(0.0f, position.yawHistory.h[3]);
    position.Update(&view);
    EXPECT_EQ(0, position.snapCountdown);
    // Upside down also counts as tumbling.
    b->orientation.m[4] = -1.0f;
    position.Update(&view);
    EXPECT_EQ(PositionFollowCarBehavior::kTumbleHoldUpdates, position.snapCountdown);
}

TEST_F(CameraBehaviorTest, CarResetSnapsTheEyeBehindTheCarEveryUpdate) {
    QVVehicle* car = MakeCar({0.0f, 0.6f, 0.0f}, 0.0f, false);
    ASSERT_NE(nullptr, car);
    NewtonBody* b = car->mBody;
    Follow(car);
    b->holdoff = 10;
    b->angularVelocity = {3.0f, 3.0f, 3.0f};  // a reset wins over the tumble hold
    const float headings[] = {0.1f, 0.4f, -0.2f};
    for (float heading : headings) {
        SCOPED_TRACE(heading);
        SetHeading(b, heading);
        b->position.x += 7.0f;
        position.yawHistory.h[2] = 1.0f;
        position.Update(&view);
        const VECTOR3 local = inBody(b, minus(view.eye, b->position));
        EXPECT_NEAR(0.0f, local.x, 1e-4f);
        EXPECT_NEAR(1.5f, local.y, 1e-4f);
        EXPECT_NEAR(-std::sqrt(5.1f * 5.1f - 1.5f * 1.5f), local.z, 1e-4f);
        EXPECT_EQ(0.0f, position.yawHistory.h[2]);
        EXPECT_EQ(0, position.snapCountdown);
    }
}

// Tuning from a file may put the arm's height above its length: the arm
// then has no reach (straight above the car) instead of a square root of a
// negative number.
TEST_F(CameraBehaviorTest, ArmHigherThanLongStaysFinite) {
    QVVehicle* car = MakeCar({0.0f, 0.6f, 0.0f}, 0.0f, false);
    ASSERT_NE(nullptr, car);
    position.SetCar(car);
    position.params = kLowArm;
    position.params.armHeight = 6.0f;
    position.params.armLength = 5.0f;
    view.eye = {0.0f, 3.0f, -5.0f};
    position.Reset(&view);
    for (int t = 0; t < 10; ++t) {
        car->mBody->position.z += 0.3f;
        position.Update(&view);
        ASSERT_TRUE(std::isfinite(view.eye.x) && std::isfinite(view.eye.y) && std::isfinite(view.eye.z)) << t;
    }
    EXPECT_NEAR(car->mBody->position.y + 6.0f, view.eye.y, 1e-3f);
}

// ---------------------------------------------------------------- shake

TEST_F(CameraBehaviorTest, ShakeRunsItsFramesAndIgnoresASecondRequest) {
    QVVehicle* car = MakeCar({0.0f, 0.6f, 0.0f}, 0.0f, false);
    ASSERT_NE(nullptr, car);
    Follow(car);
    const VECTOR3 up = {0.0f, 1.0f, 0.0f}, side = {1.0f, 0.0f, 0.0f};
    position.StartShake(&up, 0.5f);
    EXPECT_EQ(7, position.shakeFrames);  // 0.5 x 15, truncated
    EXPECT_FLOAT_EQ(5.0f, position.shakeAmplitude);
    position.StartShake(&side, 1.0f);  // one runs: ignored
    EXPECT_EQ(7, position.shakeFrames);
    EXPECT_FLOAT_EQ(5.0f, position.shakeAmplitude);
    EXPECT_EQ(1.0f, position.shakeDirection.y);

    // The shaken eye differs from the still one; the shake wears off.
    PositionFollowCarBehavior still;
    CameraView stillView;
    still.SetCar(car);
    still.params = kLowArm;
    stillView.eye = view.eye;
    still.Reset(&stillView);
    position.Reset(&view);  // a reset ends the shake
    EXPECT_EQ(0, position.shakeFrames);
    position.StartShake(&up, 0.5f);
    bool differed = false;
    for (int t = 0; t < 10; ++t) {
        SimTick = 100 + t;
        position.Update(&view);
        still.Update(&stillView);
        differed |= std::fabs(view.eye.y - stillView.eye.y) > 1e-4f;
    }
    EXPECT_TRUE(differed);
    EXPECT_EQ(0, position.shakeFrames);
    EXPECT_NEAR(stillView.eye.y, view.eye.y, 1e-5f);
}

TEST(CameraWobble, AmplitudeIsCappedAndZeroDoesNothing) {
    const int saved = SimTick;
    SimTick = 1234;
    const VECTOR3 d = {0.0f, 0.0f, 0.0f};
    VECTOR3 eye = {1.0f, 2.0f, 3.0f};
    CameraWobble(&eye, 0.0f, &d);
    EXPECT_EQ(1.0f, eye.x);
    EXPECT_EQ(2.0f, eye.y);
    EXPECT_EQ(3.0f, eye.z);
    VECTOR3 capped = {0, 0, 0}, huge = {0, 0, 0};
    CameraWobble(&capped, 12.0f, &d);
    CameraWobble(&huge, 500.0f, &d);
    EXPECT_EQ(capped.x, huge.x);
    EXPECT_EQ(capped.y, huge.y);
    EXPECT_EQ(capped.z, huge.z);
    // The largest swing is the sum of the three amplitudes.
    EXPECT_LE(std::fabs(capped.y), (0.01f + 0.005f + 0.0045f) * 12.0f + 1e-6f);
    EXPECT_NE(0.0f, capped.y);
    SimTick = saved;
}

// ---------------------------------------------------------------- look-at, field of view, up

TEST_F(CameraBehaviorTest, LookAtLeadsTheCarWhenTheEyeSwingsToTheSide) {
    QVVehicle* car = MakeCar({0.0f, 0.6f, 0.0f}, 0.0f, false);
    ASSERT_NE(nullptr, car);
    NewtonBody* b = car->mBody;
    LookAtFollowCarBehavior look;
    look.SetBody(b);
    // Directly behind: no lead, the target lies on the line to the car.
    view.type = 0;
    view.eye = {0.0f, 2.1f, -5.0f};
    look.Reset(&view);
    look.Update(&view);
    EXPECT_EQ(-2, look.aimingAt);
    EXPECT_FLOAT_EQ(0.0f, look.lead);
    EXPECT_NEAR(1.0f, length3(minus(view.target, view.eye)), 1e-5f);
    EXPECT_NEAR(0.0f, view.target.x, 1e-5f);
    // From the side the aim point moves forward along the car, 1/30 at a time.
    view.eye = {5.0f, 0.6f, 0.0f};
    look.Update(&view);
    // Straight to the side of an upright car: a quarter turn, a = 2 x 0.5 x 0.25.
    const float first = look.lead;
    EXPECT_NEAR(0.25f * b->halfExtents.z / 30.0f, first, 1e-5f);
    for (int t = 0; t < 300; ++t) look.Update(&view);
    EXPECT_NEAR(0.25f * b->halfExtents.z, look.lead, 0.01f);
    EXPECT_GT(view.target.z, 0.0f);
    // The bird looks straight at the car: no lead.
    view.type = 2;
    look.Reset(&view);
    look.pitch = 0.0f;
    look.Update(&view);
    EXPECT_EQ(0.0f, look.lead);
    EXPECT_NEAR(0.0f, view.target.z, 1e-5f);
    // A positive pitch looks down.
    look.pitch = 0.05f;
    look.Update(&view);
    EXPECT_LT(view.target.y, view.eye.y - 1e-3f);
    // A body of no car leaves the view alone.
    NewtonBody* box = Box({10.0f, 1.0f, 10.0f});
    look.SetBody(box);
    view.target = {7.0f, 7.0f, 7.0f};
    look.Update(&view);
    EXPECT_EQ(7.0f, view.target.x);
}

// The look-at's aim towards the cops that chase the focus car: each cop of a
// pursuit among the car's neighbours, within 40 m and an eighth of a turn of
// its nose, pulls the target by ((1 - 8 angle) (1 - distance / 40))^2.
TEST_F(CameraBehaviorTest, AimAtPursuersPullsTowardsCopsAheadOfTheFocusCar) {
    GameRules* rules = new ("GameRules", CLASS_LEVEL) GameRules();
    rules->mPlayerCarSlot[0] = 0;
    rules->mPlayerCarSlot[1] = -1;
    gSystemManager->SetSlot(SLOT_GAMERULES, rules);
    CarManager* manager = new ("CarManager", CLASS_CARS) CarManager();
    gSystemManager->SetSlot(SLOT_CARMANAGER, manager);
    struct Row {
        const char* name;
        float heading;         // the focus car's, turns
        float angle, distance;  // where the other car stands from the nose
        bool inPursuit, isCop;
        bool pulls;
    } rows[] = {
        {"Dead ahead", 0.0f, 0.0f, 10.0f, true, true, true},
        {"Off the nose", 0.0f, 1.0f / 16.0f, 10.0f, true, true, true},
        {"Other side, far", 0.0f, -1.0f / 32.0f, 30.0f, true, true, true},
        {"Car turned", 0.25f, 1.0f / 20.0f, 20.0f, true, true, true},
        {"Beyond 40 m", 0.0f, 0.0f, 45.0f, true, true, false},
        {"Wider than an eighth", 0.0f, 0.15f, 10.0f, true, true, false},
        {"Behind", 0.0f, 0.5f, 10.0f, true, true, false},
        {"In no pursuit", 0.0f, 0.0f, 10.0f, false, true, false},
        {"The pursuit's speeder, no cop", 0.0f, 0.0f, 10.0f, true, false, false},
    };
    const VECTOR3 start = {1.0f, 2.0f, -3.0f};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const VECTOR3 at = {0.0f, 0.5f, 0.0f};
        QVVehicle* car = MakeCar(at, r.heading, true);
        const float turn = (r.heading + r.angle) * MATH_TWOPI;
        const VECTOR3 copAt = {at.x + r.distance * std::sin(turn), at.y, at.z + r.distance * std::cos(turn)};
        QVVehicle* other = MakeCar(copAt, r.heading, false);
        ASSERT_TRUE(car && other);
        manager->mCars[0] = car;
        AI::Entity* cop = AI::EntityOf(other->mController);
        static_cast<testsupport::FakeCarEntity*>(AI::EntityOf(car->mController))->SetNeighbours({cop});
        AI::Pursuit pursuit;
        if (r.isCop) pursuit.mCops[pursuit.mCopCount++] = cop;
        if (r.inPursuit) cop->AsPursuitMember()->JoinPursuit(&pursuit);

        LookAtFollowCarBehavior look;
        VECTOR3 target = start;
        view.target = {9.0f, 9.0f, 9.0f};
        EXPECT_EQ(r.pulls, look.AimAtPursuers(&view, &target));
        float w = 0.0f;
        if (r.pulls) {
            const float root = (1.0f - 8.0f * std::fabs(r.angle)) * (1.0f - 0.025f * r.distance);
            w = root * root;
        }
        EXPECT_NEAR(w * copAt.x + (1.0f - w) * start.x, target.x, 1e-4f);
        EXPECT_NEAR(w * copAt.y + (1.0f - w) * start.y, target.y, 1e-4f);
        EXPECT_NEAR(w * copAt.z + (1.0f - w) * start.z, target.z, 1e-4f);
        EXPECT_EQ(r.pulls ? 0 : -2, look.aimingAt);
        EXPECT_EQ(target.x, view.target.x) << "the view takes the target either way";
        EXPECT_EQ(target.z, view.target.z);
        cop->AsPursuitMember()->LeavePursuit(&pursuit);
        manager->mCars[0] = nullptr;
    }

    // Cops pull in neighbour order, each from where the last left the target;
    // aimingAt names the last one that pulled.
    QVVehicle* car = MakeCar({0.0f, 0.5f, 0.0f}, 0.0f, true);
    QVVehicle* nearCop = MakeCar({0.0f, 0.5f, 10.0f}, 0.0f, false);
    QVVehicle* sideCop = MakeCar({4.0f, 0.5f, 20.0f}, 0.0f, false);
    QVVehicle* farCop = MakeCar({0.0f, 0.5f, 60.0f}, 0.0f, false);
    ASSERT_TRUE(car && nearCop && sideCop && farCop);
    manager->mCars[0] = car;
    AI::Pursuit pursuit;
    for (QVVehicle* c : {nearCop, sideCop, farCop}) {
        AI::Entity* e = AI::EntityOf(c->mController);
        pursuit.mCops[pursuit.mCopCount++] = e;
        e->AsPursuitMember()->JoinPursuit(&pursuit);
    }
    static_cast<testsupport::FakeCarEntity*>(AI::EntityOf(car->mController))
        ->SetNeighbours({AI::EntityOf(nearCop->mController), AI::EntityOf(sideCop->mController),
                         AI::EntityOf(farCop->mController)});
    LookAtFollowCarBehavior look;
    VECTOR3 target = start;
    EXPECT_TRUE(look.AimAtPursuers(&view, &target));
    EXPECT_EQ(1, look.aimingAt) << "the far cop does not pull";
    VECTOR3 want = start;
    for (QVVehicle* c : {nearCop, sideCop}) {
        const VECTOR3 p = c->mBody->position;
        const float d = std::sqrt(p.x * p.x + p.z * p.z);
        const float root = (1.0f - 8.0f * std::fabs(std::atan2(p.x, p.z) / MATH_TWOPI)) * (1.0f - 0.025f * d);
        const float w = root * root;
        want = {w * p.x + (1.0f - w) * want.x, w * p.y + (1.0f - w) * want.y, w * p.z + (1.0f - w) * want.z};
    }
    EXPECT_NEAR(want.x, target.x, 1e-4f);
    EXPECT_NEAR(want.y, target.y, 1e-4f);
    EXPECT_NEAR(want.z, target.z, 1e-4f);
    for (QVVehicle* c : {nearCop, sideCop, farCop})
        AI::EntityOf(c->mController)->AsPursuitMember()->LeavePursuit(&pursuit);

    // Without a focus car nothing pulls, and the view still takes the target.
    manager->mCars[0] = nullptr;
    target = start;
    view.target = {9.0f, 9.0f, 9.0f};
    EXPECT_FALSE(look.AimAtPursuers(&view, &target));
    EXPECT_EQ(start.x, view.target.x);
    EXPECT_FALSE(look.AimAtPursuers(nullptr, &target));
    EXPECT_FALSE(look.AimAtPursuers(&view, nullptr));
}

TEST_F(CameraBehaviorTest, FieldOfViewWidensWithSpeed) {
    QVVehicle* car = MakeCar({0.0f, 0.6f, 0.0f}, 0.0f, false);
    ASSERT_NE(nullptr, car);
    struct Row {
        float speed;
        float target;
    } rows[] = {
        {0.0f, 71.5f},
        {22.0f, 71.5f},
        {40.0f, 71.5f + (40.0f - 22.3515f) * 1.4f},  // 96.2
        {200.0f, 170.0f},                             // capped
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.speed);
        FovFollowCarBehavior fov;
        fov.SetCar(car);
        fov.baseFov = fov.currentFov = 71.5f;
        car->mSpeed = r.speed;
        fov.Update(&view);
        EXPECT_FLOAT_EQ(r.target, fov.desiredFov);
        EXPECT_FLOAT_EQ(71.5f + (r.target - 71.5f) * 0.05f, view.fieldOfView);
        for (int t = 0; t < 400; ++t) {
            fov.Update(&view);
            ASSERT_LE(view.fieldOfView, 170.0f);
        }
        EXPECT_NEAR(r.target, view.fieldOfView, 0.01f);
        EXPECT_FLOAT_EQ(r.target, fov.ComputeDesired());
    }
    // Off: the view keeps its field of view.
    FovFollowCarBehavior off;
    off.SetCar(car);
    off.enabled = 0;
    view.fieldOfView = 33.0f;
    off.Update(&view);
    EXPECT_EQ(33.0f, view.fieldOfView);
}

TEST_F(CameraBehaviorTest, UpVectorStaysUprightAndLayoutsRoundTrip) {
    QVVehicle* car = MakeCar({0.0f, 0.6f, 0.0f}, 0.1f, false);
    ASSERT_NE(nullptr, car);
    UpVectorFollowCarBehavior up;
    up.SetCar(car);
    view.up = {0.3f, 0.3f, 0.3f};
    view.eye = {3.0f, 2.0f, -4.0f};
    for (int t = 0; t < 3; ++t) {
        up.Update(&view);
        EXPECT_EQ(0.0f, view.up.x);
        EXPECT_EQ(1.0f, view.up.y);
        EXPECT_EQ(0.0f, view.up.z);
    }
    // Each behaviour keeps one value per layout and selects it back.
    for (int layout = 0; layout < kViewLayouts; ++layout) {
        up.rotationTension = 1.0f + float(layout);
        up.StoreLayout(layout);
        position.params.armLength = 10.0f + float(layout);
        position.StoreLayout(layout);
    }
    for (int layout : {2, 0, 1}) {
        up.SelectLayout(layout);
        position.SelectLayout(layout);
        EXPECT_EQ(1.0f + float(layout), up.rotationTension);
        EXPECT_EQ(10.0f + float(layout), position.params.armLength);
    }
    // A layout outside 0..2 is ignored.
    up.SelectLayout(3);
    up.SelectLayout(-1);
    EXPECT_EQ(2.0f, up.rotationTension);
}

TEST_F(CameraBehaviorTest, DebugTexts) {
    EXPECT_STREQ("Bad Newton", position.GetDebugText());
    QVVehicle* car = MakeCar({0.0f, 0.6f, 0.0f}, 0.0f, false);
    ASSERT_NE(nullptr, car);
    Follow(car);
    position.yawHistory = {{0.0f, 0.0f, 0.0f, 0.6f}};
    position.pitchHistory = {{0.6f, 0.0f, 0.0f, 0.0f}};
    position.yawAngle = 0.25f;
    position.pitchAngle = -0.125f;
    EXPECT_STREQ("Velocity Yaw: 0.100, Pitch: 0.100\nTheta Yaw: 0.250, Pitch: -0.125", position.GetDebugText());
    FovFollowCarBehavior fov;
    fov.currentFov = 71.5f;
    fov.desiredFov = 80.25f;
    EXPECT_STREQ("FOV: current=71.50, desired=80.25", fov.GetDebugText());
    LookAtFollowCarBehavior look;
    EXPECT_STREQ("m_aimingAt: -2, m_dot: 0.000", look.GetDebugText());
}

// ---------------------------------------------------------------- constraints

TEST_F(CameraBehaviorTest, WallsKeepTheEyeOfAHumanDrivenCarOnTheRoad) {
    // The car near the wall at z = +100, the eye past it.
    struct Row {
        const char* name;
        bool human;
        VECTOR3 eye;
        bool moves;
    } rows[] = {
        {"BehindTheWall", true, {0.0f, 2.0f, 102.0f}, true},
        {"CloseToTheWall", true, {0.0f, 2.0f, 99.5f}, true},
        {"ClearOfTheWall", true, {0.0f, 2.0f, 95.0f}, false},
        {"ComputerCar", false, {0.0f, 2.0f, 102.0f}, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        NEWTON_resetbodies();
        QVVehicle* car = MakeCar({0.0f, 0.6f, 97.0f}, 0.0f, r.human);
        ASSERT_NE(nullptr, car);
        RoadContact contact = car->mBody->roadContact;
        VECTOR3 eye = r.eye;
        EXPECT_EQ(r.moves, CameraKeepOutOfWalls(&contact, &eye, car->mBody, 1.5f));
        if (r.moves) {
            EXPECT_LE(eye.z, 100.0f - 1.5f + 1e-4f);  // a radius from the wall
            EXPECT_EQ(r.eye.y, eye.y);
        } else {
            EXPECT_EQ(r.eye.z, eye.z);
        }
    }
    // No car, no constraint.
    RoadContact contact{};
    VECTOR3 eye = {0.0f, 2.0f, 102.0f};
    EXPECT_FALSE(CameraKeepOutOfWalls(&contact, &eye, nullptr, 1.5f));
    NewtonBody* box = Box({0.0f, 1.0f, 97.0f});
    EXPECT_FALSE(CameraKeepOutOfWalls(&contact, &eye, box, 1.5f));
    EXPECT_EQ(102.0f, eye.z);
}

TEST_F(CameraBehaviorTest, GroundAndRoadContact) {
    RoadContact contact{};
    const VECTOR3 over = {15.0f, 0.2f, 15.0f}, off = {500.0f, 0.2f, 0.0f};
    EXPECT_TRUE(CameraUpdateContact(&over, nullptr, &contact));
    ASSERT_NE(nullptr, contact.face);
    const RoadFace* face = contact.face;
    // Off the road the contact is kept as it was.
    EXPECT_FALSE(CameraUpdateContact(&off, nullptr, &contact));
    EXPECT_EQ(face, contact.face);
    // The eye stays a clearance above the plane; higher eyes are left alone.
    VECTOR3 low = over, high = {15.0f, 5.0f, 15.0f};
    CameraKeepAboveGround(&contact, &low, 1.0f);
    CameraKeepAboveGround(&contact, &high, 1.0f);
    EXPECT_FLOAT_EQ(1.0f, low.y);
    EXPECT_FLOAT_EQ(5.0f, high.y);
    // Without a face nothing moves.
    RoadContact none{};
    VECTOR3 under = {15.0f, -3.0f, 15.0f};
    CameraKeepAboveGround(&none, &under, 1.0f);
    EXPECT_EQ(-3.0f, under.y);
    // A face standing on edge has no height to give: the eye stays.
    RoadContact wall = contact;
    wall.normal = {1.0f, 0.0f, 0.0f};
    VECTOR3 beside = {15.0f, -2.0f, 15.0f};
    CameraKeepAboveGround(&wall, &beside, 1.0f);
    EXPECT_EQ(-2.0f, beside.y);
    // With a body the search starts from the body's contact.
    QVVehicle* car = MakeCar({25.0f, 0.6f, 25.0f}, 0.0f, false);
    ASSERT_NE(nullptr, car);
    RoadContact fromBody{};
    EXPECT_TRUE(CameraUpdateContact(&over, car->mBody, &fromBody));
    EXPECT_EQ(face, fromBody.face);
}

TEST_F(CameraBehaviorTest, EyeIsPushedOutOfCars) {
    QVVehicle* car = MakeCar({0.0f, 0.5f, 0.0f}, 0.0f, false);
    ASSERT_NE(nullptr, car);
    // Half extents 0.9, 0.6, 2.2: with margin 1 the ellipsoid is 1.9, 1.6, 3.2.
    struct Row {
        const char* name;
        VECTOR3 eye;
        float margin;
        bool pushed;
        float y;  // after
    } rows[] = {
        {"Centre", {0.0f, 0.6f, 0.0f}, 1.0f, true, 0.5f + 1.6f},
        {"BelowCentre", {0.0f, 0.3f, 0.0f}, 1.0f, true, 0.5f + 1.6f},  // never under the car
        {"WiderMargin", {0.0f, 0.6f, 0.0f}, 1.5f, true, 0.5f + 2.1f},
        {"Above", {0.0f, 2.5f, 0.0f}, 1.0f, false, 2.5f},
        {"Beside", {3.0f, 0.6f, 0.0f}, 1.0f, false, 0.6f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        VECTOR3 eye = r.eye;
        EXPECT_EQ(r.pushed, CameraKeepOutOfCars(&eye, car, r.margin));
        EXPECT_NEAR(r.y, eye.y, 1e-5f);
        EXPECT_EQ(r.eye.x, eye.x);
    }
    VECTOR3 eye = {0.0f, 0.6f, 0.0f};
    EXPECT_FALSE(CameraKeepOutOfCars(&eye, nullptr, 1.0f));
    EXPECT_FALSE(CameraKeepOutOfCars(nullptr, car, 1.0f));
}

TEST_F(CameraBehaviorTest, NeighbourCarsNearestFirstWithinTwentyMetres) {
    QVVehicle* car = MakeCar({0.0f, 0.5f, 0.0f}, 0.0f, true);
    QVVehicle* near = MakeCar({0.0f, 0.5f, -8.0f}, 0.0f, false);
    QVVehicle* far = MakeCar({0.0f, 0.5f, -40.0f}, 0.0f, false);
    ASSERT_TRUE(car && near && far);
    AI::Entity* self = AI::EntityOf(car->mController);
    // The eye inside the near neighbour is pushed out of it.
    static_cast<testsupport::FakeCarEntity*>(self)->SetNeighbours(
        {AI::EntityOf(near->mController), AI::EntityOf(far->mController)});
    VECTOR3 eye = {0.0f, 0.6f, -8.0f};
    EXPECT_TRUE(CameraKeepOutOfCars(&eye, car, 1.0f));
    EXPECT_NEAR(2.1f, eye.y, 1e-5f);
    // An inactive neighbour is passed over.
    near->mBody->active = 0;
    eye = {0.0f, 0.6f, -8.0f};
    EXPECT_FALSE(CameraKeepOutOfCars(&eye, car, 1.0f));
    near->mBody->active = 1;
    // The first neighbour beyond 20 m ends the visit.
    static_cast<testsupport::FakeCarEntity*>(self)->SetNeighbours(
        {AI::EntityOf(far->mController), AI::EntityOf(near->mController)});
    eye = {0.0f, 0.6f, -8.0f};
    EXPECT_FALSE(CameraKeepOutOfCars(&eye, car, 1.0f));
    EXPECT_EQ(0.6f, eye.y);
}

// ---------------------------------------------------------------- orbits and scene cameras

TEST_F(CameraBehaviorTest, PauseOrbitKeepsItsAngleAndTwoMetresFromTheWall) {
    QVVehicle* car = MakeCar({0.0f, 0.6f, 96.0f}, 0.0f, true);
    ASSERT_NE(nullptr, car);
    PositionPauseBehavior pause;
    pause.radiusX = 4.5f;
    pause.radiusZ = 7.88f;
    pause.SetBody(car->mBody);
    for (int t = 0; t < 700; ++t) {
        pause.Update(&view);
        ASSERT_LE(view.eye.z, 100.0f - 2.0f + 1e-3f) << t;
        if (t > 0) ASSERT_GE(view.eye.y, 1.0f - 1e-4f) << t;  // above the road once it has a contact
    }
    // 0.0015 a turn: past 1 the angle starts again from 0.
    EXPECT_NEAR(33 * 0.0015f, pause.angle, 0.002f);
    // Not reset on activation: a new pause carries on.
    const float angle = pause.angle;
    pause.Reset(&view);
    EXPECT_EQ(angle, pause.angle);
}

TEST_F(CameraBehaviorTest, FrontEndOrbitOfABodyOfNoCarIsNotConstrained) {
    Ring(nullptr);  // the menus have no road
    NewtonBody origin{};
    origin.objectFlag = 1;
    PositionPauseBehavior pause;
    pause.radiusX = 4.5f;
    pause.radiusZ = 7.88f;
    pause.SetBody(&origin);
    for (int t = 0; t < 300; ++t) {
        pause.Update(&view);
        float s, c;
        MATH_sincos(pause.angle, &s, &c);
        ASSERT_FLOAT_EQ(c * 4.5f, view.eye.x);
        ASSERT_FLOAT_EQ(s * 7.88f, view.eye.z);
        ASSERT_FLOAT_EQ(MATH_sin(pause.angle * 0.5f), view.eye.y);
    }
}

TEST_F(CameraBehaviorTest, BumperMountRidesTheNose) {
    QVVehicle* car = MakeCar({0.0f, 0.6f, 0.0f}, 0.25f, false);
    ASSERT_NE(nullptr, car);
    NewtonBody* b = car->mBody;
    PositionMountOnCarBehavior mount;
    LookAtMountOnCarBehavior look;
    mount.SetBody(b);
    mount.SetOffset(0.0f, 0.5f, 1.87f);
    mount.height = 0.38f;
    look.SetBody(b);
    view.owner = nullptr;
    mount.Reset(&view);
    mount.Update(&view);
    look.Update(&view);
    const VECTOR3 local = inBody(b, minus(view.eye, b->position));
    EXPECT_NEAR(0.0f, local.x, 1e-5f);
    EXPECT_NEAR(0.38f, local.y, 1e-5f);
    EXPECT_NEAR(1.87f, local.z, 1e-5f);
    // Heading +x: looks along +x with the world's up (no director).
    EXPECT_NEAR(1.0f, view.target.x - view.eye.x, 1e-5f);
    EXPECT_EQ(1.0f, view.up.y);
    // The pitch is kept per layout only.
    look.pitch = 0.4f;
    look.StoreLayout(1);
    look.pitch = 0.0f;
    look.SelectLayout(1);
    EXPECT_EQ(0.4f, look.pitch);
    const VECTOR3 target = view.target;
    look.Update(&view);
    EXPECT_EQ(target.y, view.target.y);
}

TEST_F(CameraBehaviorTest, SceneCameraHelpers) {
    // The arrest scene's camera: eye, look direction and up from the matrix rows.
    const float m[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 5, 6, 7, 1};
    CameraViewFromMatrix(&view, m);
    EXPECT_EQ(5.0f, view.eye.x);
    EXPECT_EQ(6.0f, view.eye.y);
    EXPECT_EQ(7.0f, view.eye.z);
    EXPECT_EQ(5.0f + m[2], view.target.x);
    EXPECT_EQ(6.0f + m[6], view.target.y);
    EXPECT_EQ(7.0f + m[10], view.target.z);
    EXPECT_EQ(m[1], view.up.x);
    EXPECT_EQ(m[5], view.up.y);
    EXPECT_EQ(m[9], view.up.z);
    // The roll keys are never reported: the up vector stays.
    RollBehavior roll;
    view.up = {0.0f, 1.0f, 0.0f};
    roll.Update(&view);
    EXPECT_EQ(0.0f, view.up.x);
    EXPECT_EQ(1.0f, view.up.y);
    ActorClipBehavior clip;
    clip.Update(&view);
    EXPECT_EQ(0.1f, view.nearPlane);
    // The actor camera follows the character system's camera matrix, and
    // leaves the view alone while no scene draws one.
    CharacterSystem* characters = new ("CharacterSystem", CLASS_LEVEL) CharacterSystem();
    gSystemManager->SetSlot(SLOT_CHARACTER, characters);
    ActorTransformationBehavior actor;
    actor.Reset(&view);
    EXPECT_EQ(5.0f, view.eye.x);
    float scene[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -3, 2, 9, 1};
    memcpy(characters->mCameraMatrix.m, scene, sizeof scene);
    characters->mHasCameraMatrix = true;
    actor.Reset(&view);
    EXPECT_EQ(-3.0f, view.eye.x);
    EXPECT_EQ(10.0f, view.target.z);

    struct AxisRow {
        uint8_t b;
        float want;
    } axes[] = {{0x00, -1.0f}, {0x5F, -1.0f / 96.0f}, {0x60, 0.0f}, {0x80, 0.0f}, {0xA0, 0.0f}, {0xFF, 95.0f / 96.0f}};
    for (const AxisRow& r : axes) EXPECT_FLOAT_EQ(r.want, AxisByteToFloat(r.b)) << int(r.b);

    const VECTOR3 a = {0, 0, 0}, b = {0, 0, 10}, c = {-5, 3, 4}, d = {5, 3, 4};
    const VECTOR3 x = SegmentIntersectXZ(&a, &b, &c, &d);
    EXPECT_FLOAT_EQ(0.0f, x.x);
    EXPECT_FLOAT_EQ(4.0f, x.z);
    // Parallel: no division by zero, the segment's start stands.
    const VECTOR3 e = {1, 0, 0}, f = {1, 0, 10};
    const VECTOR3 p = SegmentIntersectXZ(&a, &b, &e, &f);
    EXPECT_EQ(1.0f, p.x);
    EXPECT_EQ(0.0f, p.z);
}

}  // namespace
