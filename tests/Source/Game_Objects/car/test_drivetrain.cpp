// The physics car's drivetrain and gears, tyre forces and brakes, and its
// damage state, each driven directly from a hand-set car.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "Source/World/Bodies/Newton.h"
#include "tests/Source/PhysicsTestEnv.h"
#include "tests/Source/TestHeap.h"
#include "tests/Source/Audio/RecordingSoundEngine.h"
#include "Source/AI/AISystem.h"
#include "Source/Core/GameClock.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/Game_Objects/car/VehicleManager.h"
#include "tests/support/FakeCarEntity.h"

namespace {

// Converts revolutions per minute to radians per second (2 pi / 60). Engine and wheel speeds on
// the car are in rad/s, while its gearbox limits are in rpm.
constexpr float kRadPerRpm = 0.10471976f;
// Radians in one full turn. The car's steer and slip angles and its yaw rate are in turns, so
// expected values worked out in radians are divided by this.
constexpr float kTurn = 6.2831855f;

// A rear-drive car with a five-speed box, a flat 300 N m engine and
// 0.3 m wheels, standing on the road with every wheel loaded.
class DrivetrainTest : public ::testing::Test {
protected:
    // Race state and tick are globals that the car code reads, so their old values are kept here
    // and put back in TearDown. The car is then filled by hand, both the parameters and the values
    // derived from them. A test that changes a ratio, radius or track must therefore keep mParams
    // and mDerived in step itself.
    void SetUp() override {
        startedBefore = RaceStarted;
        tickBefore = SimTick;
        RaceStarted = true;
        SimTick = 1000;
        // The driver's type decides whether the pedals are ramped: type 1 is treated as a keyboard
        // player, type 0 has its pedals taken over as they are.
        human.mType = 1;
        computer.mType = 0;
        car = std::make_unique<QVVehicle>();
        CarPhysicsParams& p = car->mParams;
        p.gearCount = 6;
        // Gear indices run reverse, neutral, first and upward: 0 is reverse, 1 is neutral with
        // ratio 0, 2 is first at 3.5 and 5 is the top gear. The reverse ratio is stored positive;
        // its direction comes in through the sign of rpmPerSpeed.
        const float ratios[6] = {3.0f, 0.0f, 3.5f, 2.2f, 1.5f, 1.0f};
        for (int g = 0; g < 6; ++g) {
            p.gearRatio[g] = ratios[g];
            p.gearEfficiency[g] = 0.9f;
        }
        p.finalRatio = 3.5f;
        p.frontFinalRatio = 0.0f;
        p.drivenWheels[2] = p.drivenWheels[3] = 1;
        p.minRpm = 1000;
        p.redLine = 6000;
        p.shiftDelay = 8;
        // The flat curve makes the looked-up torque 300 at whatever speed a test picks. Entries
        // stand 500 rpm apart (entry 2 is 1000 rpm, entry 12 is 6000), and tests overwrite single
        // ones to see which is read.
        for (float& t : p.torque) t = 300.0f;
        p.mass = 1500.0f;
        p.turnInRamp = 0.25f;
        p.turnOutRamp = 0.5f;
        p.baseDampingVelocity = 8.9406f;
        p.dampingVelocityRange = 22.3515f;
        p.dampingLimit = 0.6f;
        p.frontTrack = p.rearTrack = 1.6f;
        p.cogHeight = 0.55f;
        p.handbrakeScale = 1.0f;
        for (TyreParams* t : {&p.frontTyre, &p.rearTyre}) {
            t->rollingResistance = 1.0f;
            t->tractionCoefficient = 0.4f;
            t->growthConstant = 10.0f;
        }
        for (BrakeParams* b : {&p.frontBrake, &p.rearBrake}) {
            b->diameter = 0.3f;
            b->material = 3;
        }
        CarDerived& d = car->mDerived;
        d.engineInertiaTerm = 1.0f / 0.18076809f;
        d.cogToFront = 1.2f;
        d.cogToRear = 1.5f;
        d.maxSteer = 0.1f;
        for (int g = 0; g < 6; ++g) {
            // Engine rpm per m/s of road speed: gear ratio times final ratio over the wheel
            // radius, times 60 / (2 pi). First gear gives 3.5 * 3.5 / 0.3 * 9.549296, about 389.9,
            // so the 6000 rpm red line is reached near 15.4 m/s.
            const float f = ratios[g] * 3.5f / 0.3f * 9.549296f;
            // Reverse is negative, so that a car moving backward (negative speed) still gives a
            // positive engine speed.
            d.rpmPerSpeed[g] = g == 0 ? -f : f;
            // Neutral has f = 0 and must not be divided by; its inverse is left at 0.
            d.speedPerRpm[g] = f != 0.0f ? 1.0f / d.rpmPerSpeed[g] : 0.0f;
            d.gearInertia[g] = ratios[g] * 0.013971239f;
        }
        for (int i = 0; i < 4; ++i) {
            d.wheels[i].radius = 0.3f;
            d.wheels[i].inertia = 15.0f * 0.09f;
            // Each rear wheel takes half of the axle torque and the front wheels none, matching
            // drivenWheels above.
            d.wheels[i].torqueShare = i < 2 ? 0.0f : 0.5f;
            d.wheels[i].steers = i < 2;
            d.wheels[i].widthGrip = 1.0f;
            VehicleWheel& w = car->mWheels[i];
            w.radius = 0.3f;
            w.inContact = 1;
            w.force.y = 3600.0f;
        }
        car->mAutomatic = false;
        // Run only after the parameters are in place, because the idle speed and rev limit are
        // taken from minRpm and redLine.
        car->InitDrivetrain();
        car->mInvEngineInertia = d.engineInertiaTerm;
    }
    // The globals outlive the fixture; without this the next test would start with this one's race
    // state and clock.
    void TearDown() override {
        RaceStarted = startedBefore;
        SimTick = tickBefore;
    }
    // The flag must be set before the reset, since the reset picks the selector position by
    // gearbox kind: 3 for the automatic, 1 for the manual.
    void Automatic() {
        car->mAutomatic = true;
        car->ResetDrivetrain();
    }
    // Engine speed and the matching wheel spin in a gear.
    void Running(int gear, int rpm) {
        car->mGear = car->mRequestedGear = gear;
        car->mGearByte = uint8_t(gear);
        car->mEngineSpeed = float(rpm) * kRadPerRpm;
        const float overall = car->mParams.gearRatio[gear] * 3.5f;
        // The wheels turn 1% slower than the engine asks, so a driven wheel has something to catch
        // up with. In first at 3000 rpm that is 314.16 / 12.25 * 0.99, about 25.4 rad/s. Neutral
        // has no ratio to divide by, so its wheels stand still.
        for (VehicleWheel& w : car->mWheels) w.spin = overall != 0.0f ? car->mEngineSpeed / overall * 0.99f : 0.0f;
    }

    std::unique_ptr<QVVehicle> car;
    testsupport::FakeCarEntity human, computer;
    bool startedBefore = false;
    int tickBefore = 0;
};

// ---- gear requests

TEST_F(DrivetrainTest, ManualGearRequestsFollowTheGearboxRules) {
    enum Op { kUp, kDown, kSelect };
    struct Case {
        const char* what;
        int gear, selector;
        float shaft;
        Op op;
        int arg, want;
    };
    // Shaft speed times the gear ratio is the engine speed a gear would force. First at 700 rad/s
    // means 2450 rad/s, about 23400 rpm, and is refused; second at 250 means 550 rad/s, about 5250
    // rpm, and is taken. Reverse is refused at a shaft speed of 60 but allowed at 40 in either
    // direction, and requests outside the box are clamped to 0 or 5.
    const Case cases[] = {
        {"up from neutral", 1, 1, 0, kUp, 0, 2},
        {"up from reverse to neutral", 0, 0, 0, kUp, 0, 1},
        {"up at the top gear", 5, 5, 0, kUp, 0, 5},
        {"down from third", 3, 3, 0, kDown, 0, 2},
        {"down in neutral rolling at 60", 1, 1, 60, kDown, 0, 1},
        {"down in neutral at 40", 1, 1, 40, kDown, 0, 0},
        {"down in neutral backing at 40", 1, 1, -40, kDown, 0, 0},
        {"down in reverse", 0, 0, 0, kDown, 0, 0},
        {"select a negative gear at rest", 2, 2, 0, kSelect, -3, 0},
        {"select reverse rolling", 2, 2, 60, kSelect, 0, 2},
        {"select reverse when in reverse", 0, 0, -80, kSelect, 0, 0},
        {"select past the top", 2, 2, 100, kSelect, 9, 5},
        {"select first at an over-revving speed", 4, 4, 700, kSelect, 2, 4},
        {"select second within the red line", 4, 4, 250, kSelect, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The state is written directly, so a case does not depend on the gear the one before it
        // asked for.
        car->mGear = c.gear;
        car->mGearSelector = uint8_t(c.selector);
        car->mDriveshaftSpeed = c.shaft;
        int got = -1;
        if (c.op == kUp) got = car->ShiftUp();
        if (c.op == kDown) got = car->ShiftDown();
        if (c.op == kSelect) got = car->SelectGear(c.arg);
        EXPECT_EQ(c.want, got);
        if (c.op != kSelect) {
            EXPECT_EQ(c.want, car->mGearSelector) << "the shift is remembered";
        }
    }
}

// With the automatic, a request returns the current gear, even one for reverse.
TEST_F(DrivetrainTest, AutomaticGearboxIgnoresShiftRequests) {
    Automatic();
    car->mGear = 3;
    EXPECT_EQ(3, car->ShiftUp());
    EXPECT_EQ(3, car->ShiftDown());
    EXPECT_EQ(3, car->SelectGear(0));
}

TEST_F(DrivetrainTest, ManualGearChangeStartsTheShiftAndMarksUpShifts) {
    struct Case {
        int from, to;
        bool event;
    };
    // Event bit 0x1000 marks a change up from one forward gear to a higher one. Leaving neutral (1
    // to 2) or reverse (0 to 1) goes up in index but does not set it, and neither does a
    // down-shift.
    const Case cases[] = {{1, 2, false}, {2, 3, true}, {0, 1, false}, {3, 2, false}, {4, 5, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        car->mGear = c.from;
        // UpdateControls applies a change when the requested gear differs from the current one; it
        // then copies the gear to the byte and the selector and loads the shift timer with
        // shiftDelay, here 8.
        car->mRequestedGear = c.to;
        car->mEvents = 0;
        car->mShiftTimer = 0;
        car->UpdateControls();
        EXPECT_EQ(c.to, car->mGear);
        EXPECT_EQ(c.to, car->mGearByte);
        EXPECT_EQ(c.to, car->mGearSelector);
        EXPECT_EQ(8, car->mShiftTimer);
        EXPECT_EQ(c.event, (car->mEvents & 0x1000) != 0);
    }
    // The up-shift mark is the bit just above the cleared range, so it survives a clear of the
    // audio events.
    car->mEvents = 0x1FFF;
    car->ClearAudioEvents();
    EXPECT_EQ(0x1000, car->mEvents) << "only the low twelve bits are cleared";
}

TEST_F(DrivetrainTest, ResetsStartInNeutralWithFirstRequested) {
    // Set above the table's end on purpose: 14000 has to come back as a 12000 rpm limit. The gear
    // and shift timer are also made stale, to show that the reset overwrites them.
    car->mParams.redLine = 14000;
    car->mGear = 4;
    car->mShiftTimer = 3;
    car->InitDrivetrain();
    EXPECT_EQ(12000, car->mRevLimitRpm) << "the rev limit never passes the torque table";
    EXPECT_EQ(1, car->mGear);
    EXPECT_EQ(1, car->mGearByte);
    EXPECT_EQ(2, car->mRequestedGear);
    EXPECT_EQ(1, car->mGearSelector);
    EXPECT_EQ(0, car->mShiftTimer);
    EXPECT_EQ(1000, car->GetEngineRPM());
    EXPECT_EQ(1000, car->mIdleRpm);
    Automatic();
    EXPECT_EQ(3, car->mGearSelector);
}

// A gear change sounds on the audio's gear channel.
class GearSoundTest : public PhysicsEnv {};

// InitDrivetrain leaves the car in neutral with first requested, so the first UpdateControls makes
// exactly one change and the second finds nothing to do.
TEST_F(GearSoundTest, EachAppliedChangePlaysTheShiftSample) {
    RecordingSoundEngine engine;
    audio->Init();
    PretendBankLoaded(0);
    QVVehicle car;
    car.mAutomatic = false;
    car.mParams.gearCount = 6;
    car.mParams.shiftDelay = 4;
    car.InitDrivetrain();
    car.UpdateControls();
    EXPECT_EQ(2, car.mGear);
    // Channel 122 plays patch 0 of its bank, with no bend.
    ASSERT_EQ(1, engine.Count("play 7 0 "));
    EXPECT_EQ(0, audio->GetChannel(122)->patch);
    EXPECT_EQ(64, engine.Last()->bend);
    car.UpdateControls();
    EXPECT_EQ(1, engine.Count("play ")) << "no change, no sound";
    // The recording engine is a local of this test, so the audio is shut down while it still
    // exists.
    audio->DeInit();
}

// ---- automatic gearbox

TEST_F(DrivetrainTest, AutomaticDirectionFromThePedalsAtRest) {
    Automatic();
    car->mController = &human;
    // At rest with the brake: reverse, and the brake pedal drives.
    car->mControls.brake = 200;
    car->UpdateControls();
    EXPECT_EQ(0, car->mGear);
    // In the automatic the selector holds a position rather than a gear index: 1 goes with reverse
    // and 3 with drive. In the manual box the same field holds the gear itself.
    EXPECT_EQ(1, car->mGearSelector);
    EXPECT_EQ(200, car->mControls.throttle);
    EXPECT_EQ(0, car->mControls.brake);
    // The pedals are swapped before the brake is ramped, so nothing of the pressed brake pedal
    // reaches the wheels.
    EXPECT_EQ(0, car->mBrakeApplied);
    EXPECT_EQ(0u, car->mGearboxFlags & 1u);

    // Backing fast, the throttle pedal brakes.
    car->mControls = QVVehicle::Controls{};
    // UpdateControls swaps the pedals in place in mControls, so each step starts from cleared
    // controls and enters its pedals afresh.
    car->mControls.throttle = 120;
    car->mLocalVelocity.z = -5.0f;
    car->UpdateControls();
    EXPECT_EQ(0, car->mGear);
    EXPECT_EQ(0, car->mControls.throttle);
    EXPECT_EQ(120, car->mControls.brake);
    EXPECT_EQ(0, car->mThrottleRamped);

    // Stopped again with throttle: drive.
    car->mControls = QVVehicle::Controls{};
    car->mControls.throttle = 120;
    car->mLocalVelocity.z = 0.0f;
    car->UpdateControls();
    EXPECT_EQ(2, car->mGear);
    EXPECT_EQ(3, car->mGearSelector);

    // No pedal at rest: parked with the brake held.
    car->mControls = QVVehicle::Controls{};
    car->UpdateControls();
    EXPECT_EQ(1u, car->mGearboxFlags & 1u);
    EXPECT_EQ(255, car->mControls.brake);
    // The parking brake goes to full in a single call, although a human's keyboard brake otherwise
    // needs 26 calls to get there.
    EXPECT_EQ(255, car->mBrakeApplied);
    EXPECT_FLOAT_EQ(1.0f, car->mBrakeFactor);
}

TEST_F(DrivetrainTest, AutomaticWaitsInFirstBeforeTheStart) {
    Automatic();
    RaceStarted = false;
    // A stale request and selector, both of which must be put back to first and drive while the
    // race has not started.
    car->mRequestedGear = 4;
    car->mGearSelector = 1;
    car->UpdateControls();
    EXPECT_EQ(2, car->mRequestedGear);
    EXPECT_EQ(3, car->mGearSelector);
    EXPECT_EQ(1, car->mGear) << "nothing is applied before the start";
    EXPECT_EQ(255, car->mBrakeApplied) << "a waiting car is held";
}

TEST_F(DrivetrainTest, AutomaticShiftsOnTheUpShiftTable) {
    Automatic();
    CarPhysicsParams& p = car->mParams;
    // Up-shift speeds in m/s by gear index: first changes up at 10, second at 20, third at 30. The
    // large values at the ends keep reverse, neutral and the top gear out of normal shifting.
    const float table[6] = {-10000, -10000, 10, 20, 30, 12000};
    for (int g = 0; g < 6; ++g) p.upShiftSpeed[g] = table[g];
    const float perSpeed = 3.5f / 0.3f;  // driveshaft speed per m/s
    struct Case {
        const char* what;
        int gear, timer;
        float shaft, speed;
        int wantGear, wantTimer;
    };
    // An up-shift needs both the shaft and the car itself past the gear's speed: for first, 10 *
    // 11.67 = 116.7 rad/s and 10 m/s, so spinning wheels alone do not cause one. The timer is set
    // to 30 after an up-shift and -30 after a down-shift and moves one toward 0 per call. While
    // negative it blocks shifting up, while positive it blocks shifting down, which stops the box
    // hunting between two gears.
    const Case cases[] = {
        {"first past its shift speed", 2, 0, 10 * perSpeed + 1, 11, 3, 30},
        {"shaft fast but the car slow", 2, 0, 10 * perSpeed + 1, 9, 2, 0},
        {"locked after a down-shift", 2, -5, 10 * perSpeed + 1, 11, 2, -4},
        {"second slow: down", 3, 0, 50, 5, 2, -30},
        {"second slow but locked", 3, 10, 50, 5, 3, 9},
        {"first never shifts down", 2, 0, 0, 0, 2, 0},
        {"top never shifts up", 5, 0, 1e6f, 100, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        car->mGear = car->mRequestedGear = c.gear;
        car->mAutoShiftTimer = c.timer;
        car->mDriveshaftSpeed = c.shaft;
        car->mLocalVelocity.z = c.speed;
        // Called on its own, AutoShift is judged by the gear it requests; applying the request is
        // the work of UpdateControls.
        car->AutoShift();
        EXPECT_EQ(c.wantGear, car->mRequestedGear);
        EXPECT_EQ(c.wantTimer, car->mAutoShiftTimer);
    }
    // With no driven wheel both thresholds are 0.
    p.drivenWheels[2] = p.drivenWheels[3] = 0;
    EXPECT_EQ(0.0f, car->DriveshaftSpeedFor(10.0f));
}

// ---- controls

TEST_F(DrivetrainTest, KeyboardPedalsRampAnalogPedalsFollow) {
    car->mController = &human;
    car->mControls.throttle = 255;
    // The ramp climbs 16 per call to 224 at step 14, then by 8, 8, 7, 4, 2, 1 and 1, reaching 255
    // at step 21. The first entry is the value at step 14, so that step - 14 can be the index.
    const int tail[] = {224, 232, 240, 247, 251, 253, 254, 255};
    for (int step = 1; step <= 21; ++step) {
        car->UpdateControls();
        if (step <= 14) EXPECT_EQ(16 * step, car->mThrottleRamped) << step;
        else EXPECT_EQ(tail[step - 14], car->mThrottleRamped) << step;
    }
    EXPECT_FLOAT_EQ(1.0f, car->mThrottle);
    car->mControls.throttle = 0;
    car->UpdateControls();
    EXPECT_EQ(223, car->mThrottleRamped) << "falls by 32";
    EXPECT_NE(0, car->mDriveFlags & 4) << "the throttle fell";

    car->mControls.brake = 255;
    int steps = 0;
    // The limit of 100 keeps a ramp that stalls short of 255 from hanging the test; the count
    // check then fails instead.
    while (car->mBrakeApplied < 255 && steps < 100) {
        car->UpdateControls();
        ++steps;
    }
    EXPECT_EQ(26, steps);
    car->mControls.brake = 0;
    car->UpdateControls();
    EXPECT_EQ(0, car->mBrakeApplied) << "released at once";

    car->mControls.throttleAnalog = true;
    car->mControls.throttle = 100;
    car->UpdateControls();
    EXPECT_EQ(100, car->mThrottleRamped);
    // From here the driver is type 0: a throttle of 7 arrives in one call, where the ramp for a
    // human would fall by only 32 from 100.
    car->mController = &computer;
    car->mControls.throttleAnalog = false;
    car->mControls.throttle = 7;
    car->UpdateControls();
    EXPECT_EQ(7, car->mThrottleRamped) << "a computer driver is not ramped";
}

TEST_F(DrivetrainTest, BrakeCurveAndSteeringRamps) {
    struct Brake {
        int applied;
        float factor;
    };
    // The curve fits x * (1 + x) / 2 with x = applied / 255: 51 gives x = 0.2 and a factor of
    // 0.12, so light braking is softer than linear while both ends stay exact.
    for (const Brake& b : {Brake{0, 0.0f}, Brake{255, 1.0f}, Brake{51, 0.2f * 1.2f / 2.0f}}) {
        car->mBrakeApplied = uint8_t(b.applied);
        EXPECT_NEAR(b.factor, car->BrakeCurve(), 1e-6f) << b.applied;
    }
    car->mControls.steering = 1.0f;
    // One call moves the wheel by at most turnInRamp (0.25) when steering away from centre, and by
    // turnOutRamp (0.5) when the request lies on the other side: 0 to 0.25, then 0.25 - 0.5 =
    // -0.25.
    car->UpdateControls();
    EXPECT_FLOAT_EQ(0.25f, car->mSteer) << "turning in";
    car->mControls.steering = -1.0f;
    car->UpdateControls();
    EXPECT_FLOAT_EQ(-0.25f, car->mSteer) << "turning out is faster";
    car->mControls.steering = -0.3f;
    // Only 0.05 is left to go, less than a ramp step, so the steering must land on the request and
    // not pass it.
    car->UpdateControls();
    EXPECT_FLOAT_EQ(-0.3f, car->mSteer) << "stops at the request";
}

// ---- engine and drive

TEST_F(DrivetrainTest, EngineTorqueFromThrottleAndEngineBraking) {
    Running(3, 3000);
    car->mThrottle = 0.5f;
    car->UpdateEngine();
    EXPECT_FLOAT_EQ(300.0f * 0.75f, car->mEngineTorque);

    Running(3, 4800);
    // The engine brakes with a share of the curve torque that depends on this fraction; at 0.8
    // with the throttle closed the share is 0.32, or -96 N m.
    car->mRpmFraction = 0.8f;
    car->mThrottle = 0.0f;
    car->UpdateEngine();
    EXPECT_FLOAT_EQ(-0.32f * 300.0f, car->mEngineTorque);

    Running(3, 500);
    car->mClutch = 0.8f;
    car->mClutchEngage = 0.0f;
    car->mRpmFraction = 0.0f;
    car->mParams.torque[2] = 150.0f;  // 1000 rpm
    car->UpdateEngine();
    EXPECT_FLOAT_EQ(150.0f, car->mEngineTorque) << "the torque at idle";
    // One step lasts 1/30 s. Starting from the 1000 rpm idle and not from 500, the engine gains
    // 150 * 5.532 / 30, about 27.7 rad/s or 264 rpm, and ends near 1264.
    EXPECT_NEAR(1000.0f + 150.0f * car->mInvEngineInertia / 30.0f * 9.549296f, float(car->GetEngineRPM()), 1.0f)
        << "restarted from idle";
    EXPECT_FLOAT_EQ(0.4f, car->mClutch) << "the clutch halves when the engine would stall";

    // Set past the red line from outside: the table is read at the red line.
    Running(3, 9000);
    car->mThrottle = 1.0f;
    // The two entries differ so that the lookup shows: 280 means it stopped at the red line's
    // entry, while anything lower means it read beyond it.
    car->mParams.torque[12] = 280.0f;  // 6000 rpm
    car->mParams.torque[13] = 100.0f;
    car->UpdateEngine();
    EXPECT_FLOAT_EQ(280.0f, car->mCurveTorque);
    EXPECT_EQ(6000, car->GetEngineRPM());

    // Neutral and only 10 rpm below the limit: at about 280 N m a free engine would gain roughly
    // 490 rpm in a step, so the limit has to cut in.
    Running(1, 5990);
    car->mRpmFraction = 0.0f;
    car->mThrottle = 1.0f;
    car->UpdateEngine();
    EXPECT_EQ(6000, car->GetEngineRPM()) << "held at the rev limit";
    EXPECT_LE(car->mEngineSpeed, 6000.0f * kRadPerRpm);
}

TEST_F(DrivetrainTest, DriveForceReachesTheDrivenWheels) {
    Running(2, 3000);
    car->mEngineTorque = 300.0f;
    // With the clutch fully closed the whole engine torque passes through; a partly open clutch
    // would spoil the exact figures below.
    car->mClutch = car->mClutchEngage = 1.0f;
    car->UpdateDriveTorque();
    // Gear efficiency times first gear's ratio times engine torque, 945 N m. The final ratio comes
    // in only at the wheel: 0.5 * 945 * 3.5 = 1653.75 N m, which over the 0.3 m radius pushes with
    // 5512.5 N.
    const float axle = 0.9f * 3.5f * 300.0f;
    EXPECT_FLOAT_EQ(axle, car->mAxleTorque);
    EXPECT_FLOAT_EQ(0.0f, car->mWheels[0].driveTorque);
    EXPECT_FLOAT_EQ(0.5f * axle * 3.5f, car->mWheels[2].driveTorque);
    car->ApplyDriveForces();
    EXPECT_FLOAT_EQ(0.0f, car->mWheels[1].force.z);
    EXPECT_NEAR(0.5f * axle * 3.5f / 0.3f, car->mWheels[3].force.z, 0.01f);
    EXPECT_GT(car->mWheels[3].spinAccel.x, 0.0f) << "the wheel follows the engine";

    // During a shift and in neutral no torque reaches the axle.
    car->mShiftTimer = 3;
    car->UpdateDriveTorque();
    EXPECT_EQ(0.0f, car->mAxleTorque);
    // UpdateDriveTorque also counts the shift down, one per call, so calling it twice in a step
    // would shorten the gear change.
    EXPECT_EQ(2, car->mShiftTimer);
    car->mShiftTimer = 0;
    car->mGear = 1;
    car->UpdateDriveTorque();
    EXPECT_EQ(0.0f, car->mAxleTorque);

    // Reverse pushes backward.
    Running(0, 3000);
    // Running gives forward spin in any gear, because the stored ratios are positive. For reverse
    // the spin has to be turned round by hand.
    for (VehicleWheel& w : car->mWheels) {
        w.spin = -w.spin;
        w.force.z = 0.0f;
    }
    car->UpdateDriveTorque();
    car->ApplyDriveForces();
    EXPECT_LT(car->mWheels[2].force.z, 0.0f);

    // Past the gear's top speed nothing is added.
    Running(2, 3000);
    for (VehicleWheel& w : car->mWheels) w.force.z = 0.0f;
    // First gear meets the red line at 6000 / 389.9 = 15.4 m/s; the extra 0.5 puts the car just
    // past it.
    car->mLocalVelocity.z = 6000.0f / car->mDerived.rpmPerSpeed[2] + 0.5f;
    car->UpdateDriveTorque();
    car->ApplyDriveForces();
    EXPECT_EQ(0.0f, car->mWheels[2].force.z);
}

TEST_F(DrivetrainTest, BlownTyreFadesTheDriveWithSpeedAndTime) {
    // Force on one rear wheel with sound tyres in top gear: 0.9 * 1.0 * 300 * 0.5 * 3.5 / 0.3 =
    // 1575 N.
    const float full = 0.9f * 1.0f * 300.0f * 0.5f * 3.5f / 0.3f;
    struct Case {
        const char* what;
        int ticksSince;
        float speed;
        float want2, want3;  // fractions of the full force
    };
    // The force fades linearly to 0 at a cap speed. Just after the blow-out the cap is 26.82 m/s
    // for the blown wheel and 111.76 for the other, so at 13.41 m/s they keep 0.5 and 0.88. After
    // 601 ticks the cap is about 0.894 m/s for both: at 1 m/s nothing is left, at 0.447 half.
    const Case cases[] = {
        {"half the blown cap", 0, 13.4109f, 0.5f, 1.0f - 13.4109f / 111.7575f},
        {"past the blown cap at once", 0, 27.0f, 0.0f, 1.0f - 27.0f / 111.7575f},
        {"ten seconds later", 601, 1.0f, 0.0f, 0.0f},
        {"ten seconds later, crawling", 601, 0.44703f, 0.5f, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        car->mDamage.Reset();
        // The clock is set before BlowTire, which stores the current tick as the start of the
        // fade; moving it on afterwards makes the time pass.
        SimTick = 2000;
        car->mDamage.BlowTire(2);
        SimTick = 2000 + c.ticksSince;
        Running(5, 3000);
        car->mLocalVelocity.z = c.speed;
        car->mEngineTorque = 300.0f;
        car->mClutch = car->mClutchEngage = 1.0f;
        for (VehicleWheel& w : car->mWheels) w.force.z = 0.0f;
        car->UpdateDriveTorque();
        car->ApplyDriveForces();
        EXPECT_NEAR(c.want2 * full, car->mWheels[2].force.z, full * 1e-4f);
        EXPECT_NEAR(c.want3 * full, car->mWheels[3].force.z, full * 1e-4f);
    }
}

TEST_F(DrivetrainTest, ClutchOpensDuringAManualShiftAndBeforeTheStart) {
    Running(3, 3000);
    car->mShiftTimer = 8;
    car->UpdateDrivetrain();
    EXPECT_NEAR(0.0f, car->mClutchEngage, 1e-6f) << "a quarter turn at the start of the change";
    car->mShiftTimer = 4;
    car->UpdateDrivetrain();
    // The clutch opens by the sine of a quarter turn scaled by the share of the shift still to go.
    // At 4 of 8 ticks that is an eighth of a turn: 1 - 0.707 = 0.293.
    EXPECT_NEAR(1.0f - std::sin(kTurn * 0.125f), car->mClutch, 1e-5f);
    car->mShiftTimer = 0;
    car->UpdateDrivetrain();
    EXPECT_EQ(1.0f, car->mClutch) << "no body: nothing touches the ground";
    RaceStarted = false;
    car->UpdateDrivetrain();
    EXPECT_EQ(0.0f, car->mClutch);
}

TEST_F(DrivetrainTest, DriveshaftSpeedFromTheFastestDrivenWheel) {
    Running(2, 3000);
    car->mWheels[2].spin = 10.0f;
    car->mWheels[3].spin = -20.0f;
    car->mWheels[0].spin = 100.0f;  // not driven
    car->UpdateDrivetrain();
    // Fastest means largest in size, with the sign kept: -20 beats 10, and -20 times the final
    // ratio 3.5 gives -70. The front wheel's 100 does not count because it is not driven.
    EXPECT_FLOAT_EQ(-70.0f, car->mDriveshaftSpeed);
    EXPECT_FLOAT_EQ(-70.0f * 3.5f, car->mWheelSideEngineSpeed);
    // Backing in reverse turns the engine forward.
    car->mGear = 0;
    car->UpdateDrivetrain();
    EXPECT_FLOAT_EQ(70.0f * 3.0f, car->mWheelSideEngineSpeed);
    for (VehicleWheel& w : car->mWheels) w.inContact = 0;
    // This spin would give a shaft speed of 3.5 if it were used; without a loaded driven wheel the
    // old -70 has to stay.
    car->mWheels[2].spin = 1.0f;
    car->UpdateDrivetrain();
    EXPECT_FLOAT_EQ(-70.0f, car->mDriveshaftSpeed) << "kept with no driven wheel on the road";
}

TEST_F(DrivetrainTest, FourWheelDriveSpillsExcessForward) {
    car->mParams.frontDriveRatio = 0.3f;
    for (VehicleWheel& w : car->mWheels) {
        w.gripPeak = 1.0f;
        w.gripSlide = 0.8f;
        w.force.y = 1000.0f;
        w.force.z = 0.0f;
    }
    car->mWheels[2].force.z = 1500.0f;  // 500 over
    car->mWheels[1].force.z = 800.0f;   // room 200
    car->mWheels[3].force.z = 1100.0f;  // 100 over
    car->mWheels[3].slipRatio = 2.0f;   // sliding: limit 800, 300 over
    // Force over a rear wheel's limit goes to the front wheel paired with it, 2 to 1 and 3 to 0.
    // Wheel 2 is 500 over but wheel 1 has room for only 200, so 300 goes back and wheel 2 ends at
    // 1300. Wheel 3 hands its 300 to wheel 0. The sum stays 3400 N: the force is moved, not
    // created or lost.
    car->SpillDriveForces();
    EXPECT_FLOAT_EQ(1300.0f, car->mWheels[2].force.z);
    EXPECT_FLOAT_EQ(1000.0f, car->mWheels[1].force.z);
    EXPECT_FLOAT_EQ(800.0f, car->mWheels[3].force.z);
    EXPECT_FLOAT_EQ(300.0f, car->mWheels[0].force.z);
}

// ---- tyres and brakes

TEST_F(DrivetrainTest, TractionFactorOverSlip) {
    struct Case {
        float slip, factor;
    };
    // The factor is not symmetric. Under drive it stays 1 up to a slip of 0.1 and then falls.
    // Under braking it drops to 0.4375 at -0.1, is higher again at -0.5 and falls once more beyond
    // that, so the sign of the slip matters.
    const Case cases[] = {{0.0f, 1.0f},     {0.1f, 1.0f},           {0.5f, 0.85588235f}, {2.0f, 0.5929f},
                          {16.0f, 0.125f},  {100.0f, 0.0625f},      {-0.01f, 1.0f},      {-0.1f, 0.4375f},
                          {-0.5f, 0.6875f}, {-1.0f, 0.5f},          {-10.0f, 0.125f}};
    VehicleWheel& w = car->mWheels[0];
    for (const Case& c : cases) {
        w.slipRatio = c.slip;
        EXPECT_NEAR(c.factor, w.TractionFactor(), 1e-5f) << c.slip;
    }
}

TEST_F(DrivetrainTest, SteeringShapedBySpeedButNeverAgainstTheSlide) {
    struct Case {
        const char* what;
        float steer, speed, rearSlip, want;
    };
    // Above the damping speeds the input is squared with its sign kept (-0.5 becomes -0.25) and
    // held to dampingLimit, 0.6. Sliding rear wheels raise that limit to the lock that matches
    // their slip: 0.08 turn out of a maxSteer of 0.1 turn allows 0.8.
    const Case cases[] = {
        {"full lock fast", 1.0f, 60.0f, 0.0f, 0.6f},
        {"half lock slow: linear", 0.5f, 5.0f, 0.0f, 0.5f},
        {"half lock fast: squared, limited", -0.5f, 60.0f, 0.0f, -0.25f},
        {"counter-steer past the limit", 1.0f, 60.0f, 0.08f, 0.8f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        car->mSteer = c.steer;
        car->mLocalVelocity.z = c.speed;
        car->mWheels[2].slipAngle = car->mWheels[3].slipAngle = c.rearSlip;
        EXPECT_NEAR(c.want, car->ComputeSteering(), 1e-6f);
    }
}

TEST_F(DrivetrainTest, InsideFrontWheelTurnsFurther) {
    // Wheelbase, the sum of cogToFront and cogToRear.
    const float L = 2.7f;
    for (float s : {0.5f, -0.5f}) {
        for (VehicleWheel& w : car->mWheels) w.UpdateSteerAngle(s);
        // The outer wheel takes the plain steer angle, half of maxSteer: 0.05 turn.
        const float d = 0.1f * s;
        // The inner wheel follows a turning circle smaller by the 1.6 m track. At 0.05 turn (18
        // degrees) the outer radius is 2.7 / tan = 8.31 m and the inner 6.71 m, which gives 21.9
        // degrees or about 0.061 turn. A positive steer makes wheel 1 the inner one, a negative
        // steer wheel 0.
        const float o = std::atan2(L, L / std::tan(std::fabs(d) * kTurn) - 1.6f) / kTurn;
        EXPECT_FLOAT_EQ(s > 0 ? d : -o, car->mWheels[0].steerAngle) << s;
        EXPECT_FLOAT_EQ(s > 0 ? o : d, car->mWheels[1].steerAngle) << s;
        EXPECT_EQ(0.0f, car->mWheels[2].steerAngle);
        EXPECT_GT(std::fabs(s > 0 ? car->mWheels[1].steerAngle : car->mWheels[0].steerAngle), std::fabs(d));
    }
}

TEST_F(DrivetrainTest, GroundSpeedOfEachContactPatch) {
    const float wy = 0.1f * kTurn;
    struct Case {
        const char* what;
        float vz, yawTurns, spin;
        bool onGround;
        float want0, want1;
    };
    // In the air the patch speed is spin times radius, 20 * 0.3 = 6. On the ground, yaw adds its
    // rate times half the track: 0.1 turn/s is 0.628 rad/s, and times 0.8 m that is 0.50 m/s,
    // added on wheel 0 and taken off on wheel 1.
    const Case cases[] = {
        {"in the air: turning freely", 10.0f, 0.0f, 20.0f, false, 6.0f, 6.0f},
        {"creeping: treated as still", 0.2f, 0.0f, 0.0f, true, 0.0f, 0.0f},
        {"straight on", 10.0f, 0.0f, 0.0f, true, 10.0f, 10.0f},
        {"yawing left", 10.0f, 0.1f, 0.0f, true, 10.0f + wy * 0.8f, 10.0f - wy * 0.8f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        car->mLocalVelocity = {0.0f, 0.0f, c.vz};
        car->mSpeed = c.vz;
        car->mLocalAngularVelocity = {0.0f, c.yawTurns, 0.0f};
        for (VehicleWheel& w : car->mWheels) {
            w.inContact = c.onGround;
            w.spin = c.spin;
            w.steerAngle = 0.0f;
            // Filled with a stale value, because UpdateWheelGroundSpeeds also has to clear the
            // spin acceleration.
            w.spinAccel.x = 5.0f;
        }
        car->UpdateWheelGroundSpeeds();
        EXPECT_NEAR(c.want0, car->mWheels[0].groundSpeed, 1e-4f);
        EXPECT_NEAR(c.want1, car->mWheels[1].groundSpeed, 1e-4f);
        EXPECT_EQ(0.0f, car->mWheels[0].spinAccel.x);
    }
}

TEST_F(DrivetrainTest, SideForceFromTheTyreCurve) {
    // A straight-line curve, so that side force grows with slip; entry 0 is left alone.
    for (int i = 1; i < kTyreCurveEntries; ++i) car->mParams.frontTyre.lateralForceCurve[i] = 400.0f * float(i);
    car->mParams.frontTyre.forceScale = 1.0f;
    car->mParams.frontTyre.slipAngleScale = 1.0f;
    car->mLocalVelocity = {1.0f, 0.0f, 20.0f};
    car->mSpeed = 20.0f;
    car->mLocalAngularVelocity = {};
    VehicleWheel& w = car->mWheels[0];
    // UpdateLateralForce works from the stored slip angle, so this call has to come first whenever
    // the velocity has changed.
    w.UpdateSlipAngle();
    EXPECT_FLOAT_EQ(std::atan2(1.0f, 20.0f) / kTurn, w.slipAngle);
    w.UpdateLateralForce();
    TyreSample sample;
    sample.slipAngle = w.slipAngle;
    sample.load = 3600.0f;
    sample.widthGrip = 1.0f;
    // The expected force comes from the tyre's own curve function, fed the same slip, load and
    // width grip. The test thus checks what the wheel passes on and does with the result, not the
    // curve's figures.
    const float full = car->mParams.frontTyre.LateralForce(sample);
    EXPECT_LT(full, -10.0f) << "against the slip";
    EXPECT_FLOAT_EQ(full, w.force.x);
    car->mDamage.BlowTire(0);
    w.UpdateLateralForce();
    EXPECT_FLOAT_EQ(full * 0.5f, w.force.x) << "a blown tyre holds half";

    // Almost no slip at speed: no side force at all.
    car->mLocalVelocity.x = 0.0f;
    w.UpdateSlipAngle();
    w.UpdateLateralForce();
    EXPECT_EQ(0.0f, w.force.x);

    // Standing: the side force holds the car against its lateral acceleration.
    car->mLocalVelocity = {};
    car->mSpeed = 0.0f;
    car->mLocalAccel = {2.0f, 0.0f, 0.0f};
    w.UpdateLateralForce();
    // At a standstill slip says nothing useful, so the wheel takes a quarter of the car's mass
    // times its lateral acceleration: 1500 * 0.25 * 2 = 750 N.
    EXPECT_FLOAT_EQ(1500.0f * 0.25f * 2.0f, w.force.x);
    EXPECT_EQ(0.0f, w.alignMoment);

    // No load: nothing.
    w.force = {5.0f, 0.0f, 5.0f};
    // Both forces were set to 5 beforehand, to show that an unloaded wheel loses its lengthwise
    // force here as well as its side force.
    w.UpdateLateralForce();
    EXPECT_EQ(0.0f, w.force.x);
    EXPECT_EQ(0.0f, w.force.z);

    // Before the start the slip angle is held at 0.
    RaceStarted = false;
    car->mLocalVelocity = {3.0f, 0.0f, 20.0f};
    w.UpdateSlipAngle();
    EXPECT_EQ(0.0f, w.slipAngle);
}

TEST_F(DrivetrainTest, LockedFrontWheelLosesBrakingForceWhenSteered) {
    VehicleWheel& w = car->mWheels[0];
    w.groundSpeed = 20.0f;
    w.spin = 0.0f;
    // In turns: 0.02 is 0.08 of a quarter turn, the figure raised to the power 0.15 below. It
    // leaves about 0.315 of the straight-line braking force.
    w.slipAngle = 0.02f;
    w.force = {0.0f, 3600.0f, 0.0f};
    w.ApplyBrake(1.0f, 0);
    const float T0 = 0.15f * 0.15f * 3.14159265f * 16.310127f * 2500.0f;
    const float I = 1.35f;  // the wheel's own inertia: front wheels carry no drive line
    // Torque spent on slowing the wheel itself does not reach the road, up to half of the total.
    // This wheel already stands still, so nothing is taken off and T stays T0, about 2882 N m.
    const float T = T0 - std::fmin(0.0f * I, T0 / 2);
    EXPECT_NEAR(-(T / 0.3f) * (1.0f - std::pow(0.08f, 0.15f)), w.force.z, 0.5f);
    EXPECT_NEAR(0.316f, 1.0f - std::pow(0.08f, 0.15f), 0.01f);
}

TEST_F(DrivetrainTest, HeldBrakeRollsWithTheRoadWithinTheGripLeft) {
    VehicleWheel& w = car->mWheels[2];
    car->mParams.rearBrake.antiLock = 1;
    w.groundSpeed = 15.0f;
    w.spin = 40.0f;
    w.gripPeak = 1.0f;
    w.force = {3000.0f, 3600.0f, 0.0f};
    w.ApplyBrake(1.0f, 1);
    // Rolling with the road at 15 m/s means 15 / 0.3 = 50 rad/s. The wheel turns at 40, so it is
    // sped up by 300 rad/s2, which closes the gap in one 1/30 s step.
    EXPECT_FLOAT_EQ(-(40.0f - 15.0f / 0.3f) * 30.0f, w.spinAccel.x) << "kept rolling with the road";
    // The side force uses part of the friction circle first. With 3600 N of grip and 3000 N
    // sideways, sqrt(3600^2 - 3000^2) = 1990 N is left for braking, times the radius as a torque.
    const float grip = 0.3f * std::sqrt(3600.0f * 3600.0f - 3000.0f * 3000.0f);
    EXPECT_NEAR(-grip / 0.3f, w.force.z, 0.5f) << "no more than the grip beside the side force";

    // In the air or unloaded nothing happens.
    VehicleWheel& f = car->mWheels[1];
    f.inContact = 0;
    f.groundSpeed = 15.0f;
    f.force = {0.0f, 3600.0f, 0.0f};
    f.ApplyBrake(1.0f, 1);
    EXPECT_EQ(0.0f, f.force.z);
}

// The braking force opposes the contact patch's motion; a wheel whose patch
// stands still is pushed neither way (a parked car's brakes must not shove
// it, nor pitch the body through the tyre torques).
TEST_F(DrivetrainTest, TheBrakeForceOpposesTheMotionAndNoneAtAStandstill) {
    struct Case {
        float groundSpeed;
        int sign;  // of the braking force
    };
    for (const Case& c : {Case{0.5f, -1}, Case{-0.5f, 1}, Case{0.0f, 0}}) {
        SCOPED_TRACE(c.groundSpeed);
        VehicleWheel& w = car->mWheels[2];
        w.groundSpeed = c.groundSpeed;
        // The wheel rolls without slipping, so the force comes from the brake alone and not from a
        // difference between spin and road.
        w.spin = c.groundSpeed / 0.3f;
        w.spinAccel.x = 0.0f;
        w.force = {0.0f, 3600.0f, 0.0f};
        w.ApplyBrake(1.0f, 1);
        if (c.sign == 0) EXPECT_EQ(0.0f, w.force.z);
        else EXPECT_NEAR(c.sign * 3600.0f, w.force.z, 1.0f);  // slow: T = r x N, force N
    }
}

TEST_F(DrivetrainTest, HandbrakeRampsOnTheRearWheels) {
    car->mControls.handbrake = 1;
    for (VehicleWheel& w : car->mWheels) {
        w.groundSpeed = 0.5f;  // slow: torque = amount x r x N
        w.spin = 0.5f / 0.3f;
    }
    struct Step {
        int steps;
        float amount;
    };
    // The counts add up over the loop: the amount is read after 1, 30 and 40 calls. It starts at
    // about half (1805 N) and has levelled off at 0.999 by call 30, so ten more calls change
    // nothing.
    for (const Step& s : {Step{1, 0.5014155f}, Step{29, 0.999068f}, Step{10, 0.999068f}}) {
        for (int i = 0; i < s.steps; ++i) {
            // Forces left from the call before are wiped, so the value checked is that of the last
            // call alone.
            for (VehicleWheel& w : car->mWheels) w.force.x = w.force.z = 0.0f, w.spinAccel.x = 0.0f;
            car->ApplyBrakes();
        }
        EXPECT_NEAR(-s.amount * 3600.0f, car->mWheels[2].force.z, 1.0f) << s.steps;
        EXPECT_EQ(0.0f, car->mWheels[0].force.z) << "the front wheels keep the foot brake";
    }
    // The tick count stops at 30 although 40 calls were made; releasing the lever sets it to 0 on
    // the next call, so the ramp begins again from the bottom.
    EXPECT_EQ(30, car->mHandbrakeTicks);
    car->mControls.handbrake = 0;
    car->ApplyBrakes();
    EXPECT_EQ(0, car->mHandbrakeTicks);
}

TEST_F(DrivetrainTest, WheelsTurningAgainstTheGear) {
    struct Case {
        int gear, wheel;
        float spin;
        bool against;
    };
    // A standing wheel counts as turning against first gear. In reverse the test is the other way
    // round, and it does not apply in neutral or to a wheel that is not driven.
    const Case cases[] = {{2, 2, -1.0f, true}, {2, 2, 0.0f, true}, {2, 2, 1.0f, false}, {0, 3, 1.0f, true},
                          {0, 3, -1.0f, false}, {1, 2, -1.0f, false}, {2, 0, -1.0f, false}};
    for (const Case& c : cases) {
        car->mGear = c.gear;
        car->mWheels[c.wheel].spin = c.spin;
        EXPECT_EQ(c.against, car->mWheels[c.wheel].IsTurningAgainstGear() != 0) << c.gear << " " << c.spin;
    }
}

TEST_F(DrivetrainTest, RollingResistanceByTheSurface) {
    car->mSpeed = 20.0f;
    float paved = 0.0f;
    // The paved surface has to come first, because the grass case is compared with the force it
    // stored.
    for (int surface : {1, 3}) {
        VehicleWheel& w = car->mWheels[0];
        w.surface = surface;
        w.spin = 60.0f;
        w.slipAngle = 0.0f;
        w.slipRatio = 0.0f;
        w.force.x = w.force.z = 0.0f;
        car->ApplyRollingResistance();
        if (surface == 1) {
            paved = w.force.z;
            // The coefficient is 0.011 plus a small term in speed squared: at 20 m/s it is 0.0121,
            // or about 43.5 N on a 3600 N load.
            EXPECT_NEAR(-3600.0f * (400.0f * 0.00000274f + 0.011f), paved, 1e-3f);
        } else {
            EXPECT_FLOAT_EQ(2.0f * paved, w.force.z) << "grass doubles it";
        }
    }
    // Slow cars roll against it too (else they coast on for ever, too fast
    // to park); a car at rest or a standing wheel gets none.
    struct Slow {
        float speed, spin, force;
    };
    // The force takes its sign from the direction of travel, about 39.6 N against 1 m/s either
    // way. At 0.2 m/s the car counts as standing and gets none, so the resistance cannot push it
    // back and forth.
    const Slow slow[] = {{1.0f, 3.0f, -3600.0f * (0.00000274f + 0.011f)},
                         {-1.0f, -3.0f, 3600.0f * (0.00000274f + 0.011f)},
                         {0.2f, 0.6f, 0.0f},
                         {1.0f, 0.0f, 0.0f}};
    car->mWheels[0].surface = 1;
    for (const Slow& c : slow) {
        SCOPED_TRACE(c.speed);
        car->mSpeed = c.speed;
        car->mWheels[0].spin = c.spin;
        car->mWheels[0].force.z = 0.0f;
        car->ApplyRollingResistance();
        EXPECT_NEAR(c.force, car->mWheels[0].force.z, 1e-3f);
    }
}

TEST_F(DrivetrainTest, SpinPulledTowardTheRoadWithinTheTraction) {
    struct Case {
        const char* what;
        float sideForce;
        bool blown;
        float accel;
    };
    // The acceleration that brings the spin to road speed in one step: (40 - 33.33) * 30 = 200
    // rad/s2, downward.
    const float u = -((40.0f - 10.0f / 0.3f) * 30.0f);
    // When the tyre force is more than the traction available, the pull is scaled by their ratio:
    // 3600 * 0.4 * 0.8 / 5000 = 0.23, so -200 becomes about -46. A blown tyre gets 0.3 of the
    // pull, -60, and ends the step at 38 rad/s instead of 33.3.
    const Case cases[] = {
        {"within the traction limit", 100.0f, false, u},
        {"past the traction limit", 5000.0f, false, u * (1.0f / 5000.0f * 3600.0f * 0.4f * 0.8f)},
        {"a blown tyre follows slowly", 100.0f, true, u * 0.3f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        car->mDamage.Reset();
        if (c.blown) car->mDamage.BlowTire(0);
        VehicleWheel& w = car->mWheels[0];
        w.gripPeak = 1.0f;
        w.gripSlide = 0.8f;
        w.groundSpeed = 10.0f;
        w.spin = 40.0f;
        w.slipRatio = 0.0f;
        w.spinAccel.x = 0.0f;
        w.force = {c.sideForce, 3600.0f, 0.0f};
        w.IntegrateSpin();
        EXPECT_NEAR(c.accel, w.spinAccel.x, 1e-3f);
        EXPECT_NEAR(40.0f + c.accel / 30.0f, w.spin, 1e-4f);
    }
}

TEST_F(DrivetrainTest, ManualGearboxCapsDrivenWheelSpinAtTheRedLine) {
    for (bool automatic : {false, true}) {
        SCOPED_TRACE(automatic ? "automatic" : "manual");
        car->mAutomatic = automatic;
        car->mGear = 3;
        VehicleWheel& w = car->mWheels[2];
        w.inContact = 0;  // spins freely
        w.spin = 200.0f;
        w.spinAccel.x = 0.0f;
        w.IntegrateSpin();
        // Red line speed divided by second gear and the final ratio: 628.3 / 7.7, about 81.6
        // rad/s. Only the manual box holds the wheel to it; the automatic leaves it at 200.
        const float cap = 6000.0f * kRadPerRpm / (2.2f * 3.5f);
        if (automatic) EXPECT_FLOAT_EQ(200.0f, w.spin);
        else EXPECT_FLOAT_EQ(cap, w.spin);
    }
}

TEST_F(DrivetrainTest, WheelUpdateGivesRadiusSlipAndCamber) {
    VehicleWheel& w = car->mWheels[1];
    w.spin = 50.0f;
    w.groundSpeed = 10.0f;
    w.inContact = 0;  // free spin, no traction terms
    car->mBodyRoll = 0.2f;
    car->UpdateWheelRolling();
    EXPECT_FLOAT_EQ(50.0f, w.spin);
    const float deflection = 3600.0f * 0.001f * 0.005f;
    // Growth with spin squared, here 0.76 m on paper against 0.018 m of squash under load. The
    // clamp lets the tyre grow by no more than 0.01 m, so the radius comes out at 0.31 and the
    // slip ratio at (15.5 - 10) / 10 = 0.55.
    const float growth = 0.001f * 10.0f * 2500.0f * 0.3f / 9.81f;
    const float r = 0.3f - std::fmax(std::fmin(deflection - growth, 10.0f), -0.01f);
    EXPECT_FLOAT_EQ(r, w.radius);
    EXPECT_FLOAT_EQ((r * 50.0f - 10.0f) / 10.0f, w.slipRatio);
    EXPECT_FLOAT_EQ(0.0f, w.camber) << "out of contact: the tyre's own angle";
    // The factor is 1/30 s divided by 2 pi, so rotation advances in turns: 50 rad/s adds 0.265 of
    // a turn per step.
    EXPECT_FLOAT_EQ(50.0f * 0.005305165f, w.rotation);

    car->mWheels[0].groundSpeed = 0.0f;
    car->mWheels[0].spin = 10.0f;
    car->UpdateWheelRolling();
    // Wheel 0 is still on the road, so the body's roll of 0.2 tilts it, but only as far as the
    // 1/12 limit.
    EXPECT_FLOAT_EQ(1.0f / 12.0f, car->mWheels[0].camber) << "roll camber, limited";
    EXPECT_TRUE(std::isfinite(car->mWheels[0].slipRatio)) << "no division by a zero ground speed";
}

TEST_F(DrivetrainTest, FrictionCircleScalesAnOverGrippedTyre) {
    VehicleWheel& w = car->mWheels[0];
    w.gripPeak = 0.9f;
    w.gripSlide = 0.8f;
    w.force.y = 1000.0f;
    w.force = {600.0f, 1000.0f, 800.0f};
    w.alignMoment = 50.0f;
    w.slipRatio = 0.0f;
    w.LimitToFrictionCircle();
    // The combined force is sqrt(600^2 + 800^2) = 1000 N, over the 900 N peak, so the lower
    // sliding grip of 800 N sets k = 0.8. Both forces are scaled by sqrt(0.99 * k), about 0.89,
    // while the aligning moment takes k itself and drops to 40.
    const float k = 0.8f * 1000.0f / 1000.0f;
    EXPECT_FLOAT_EQ(600.0f * std::sqrt(0.99f * k), w.force.x);
    EXPECT_FLOAT_EQ(800.0f * std::sqrt(0.99f * k), w.force.z);
    EXPECT_FLOAT_EQ(50.0f * k, w.alignMoment);
    w.force = {0.0f, 0.0f, 0.0f};
    // With no force and no load there is nothing to scale, and the ratio would divide by zero.
    w.LimitToFrictionCircle();
    EXPECT_EQ(0.0f, w.force.x) << "a zero force is left alone";
}

TEST_F(DrivetrainTest, BodyTorquesFromTheTyreForces) {
    car->mDerived.inversePitch = car->mDerived.inverseYaw = car->mDerived.inverseRoll = 0.001f;
    car->mPitchTransferFactor = 1.0f;
    // The 3600 N wheel loads from SetUp are cleared too, leaving just the forces set below to turn
    // the body.
    for (VehicleWheel& w : car->mWheels) w.force = {}, w.alignMoment = 0.0f;
    // Braking on both front wheels pitches the nose down; equal side forces
    // at the front yaw the car.
    car->mWheels[0].force.z = car->mWheels[1].force.z = -1000.0f;
    car->ComputeBodyTorques();
    // Lever arm in height for the pitch and roll torques, 0.5 m. The 2000 N of braking gives 1000
    // N m, times the inverse inertia 0.001 and divided by 2 pi because the accelerations are in
    // turns.
    const float hs = 0.55f / 1.1f;
    EXPECT_NEAR(2000.0f * hs * 0.001f / kTurn, car->mLocalAngularAccel.x, 1e-5f);
    EXPECT_NEAR(0.0f, car->mLocalAngularAccel.y, 1e-5f) << "opposite sides cancel";
    car->mWheels[0].force = car->mWheels[1].force = {500.0f, 0.0f, 0.0f};
    car->ComputeBodyTorques();
    // The yaw arm is the distance from the centre of gravity to the front axle, 1.2 m; the same
    // 1000 N also rolls the body through the height arm.
    EXPECT_NEAR(1000.0f * 1.2f * 0.001f / kTurn, car->mLocalAngularAccel.y, 1e-5f);
    EXPECT_NEAR(1000.0f * hs * 0.001f / kTurn, car->mLocalAngularAccel.z, 1e-5f);
}

// ---- damage state

TEST_F(DrivetrainTest, BlownTyresRememberTheFirstBlowOut) {
    CarDamageState& d = car->mDamage;
    EXPECT_EQ(-1, d.firstBlowTick);
    SimTick = 50;
    d.BlowTire(1);
    SimTick = 90;
    d.BlowTire(3);
    d.BlowTire(7);  // no such tyre
    EXPECT_EQ(50, d.firstBlowTick) << "a second blow-out does not move it";
    // One bit per tyre, here 1 and 3. The request for tyre 7 must leave no bit behind.
    EXPECT_EQ(0b1010, d.blownTyres);
    EXPECT_EQ(1, d.IsTireBlown(3));
    EXPECT_EQ(0, d.IsTireBlown(0));
    EXPECT_EQ(0, d.IsTireBlown(-1));
    d.overall = 0.3f;
    d.zone[2] = 0.5f;
    // RepairTires clears only the tyre bits and the blow-out tick, whereas Reset also clears the
    // damage levels. Neither may drop the pointer back to the car.
    d.RepairTires();
    EXPECT_EQ(0, d.blownTyres);
    EXPECT_EQ(-1, d.firstBlowTick);
    EXPECT_EQ(0.3f, d.overall) << "damage levels are kept";
    EXPECT_EQ(0.5f, d.zone[2]);
    d.Reset();
    EXPECT_EQ(0.0f, d.overall);
    EXPECT_EQ(car.get(), d.car) << "the owner stays";
}

TEST_F(DrivetrainTest, CornerDamageOnlyInTheCornerStrips) {
    NewtonBody body{};
    body.halfExtents = {1.0f, 0.7f, 2.4f};
    car->mBody = &body;
    struct Case {
        const char* what;
        VECTOR3 point;
        float amount;
        int zone;  // -1: none
    };
    // Points are in the car's own frame, with z forward and x to the right. A hit counts only near
    // a corner, below the centre and above a minimum strength: 10 adds 0.2 to that corner's zone,
    // while 2.9 adds nothing.
    const Case cases[] = {
        {"front right", {0.8f, -0.2f, 2.0f}, 10.0f, 1}, {"front left", {-0.8f, -0.2f, 2.0f}, 10.0f, 0},
        {"rear right", {0.8f, -0.2f, -2.0f}, 10.0f, 2}, {"rear left", {-0.8f, -0.2f, -2.0f}, 10.0f, 3},
        {"side centre", {1.0f, -0.2f, 0.1f}, 10.0f, -1}, {"nose centre", {0.1f, -0.2f, 2.3f}, 10.0f, -1},
        {"above the centre", {0.8f, 0.2f, 2.0f}, 10.0f, -1}, {"too light", {0.8f, -0.2f, 2.0f}, 2.9f, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        car->mDamage.Reset();
        car->mDamage.AddZoneDamage(c.point, c.amount);
        for (int z = 0; z < 4; ++z) EXPECT_FLOAT_EQ(z == c.zone ? 0.2f : 0.0f, car->mDamage.zone[z]) << z;
    }
    car->mDamage.AddZoneDamage({0.8f, -0.2f, 2.0f}, 1000.0f);
    EXPECT_EQ(1.0f, car->mDamage.zone[1]) << "clamped";
    // The body is a local of this test, while the car lives until the fixture is torn down; the
    // pointer must not outlive the body.
    car->mBody = nullptr;
}

TEST_F(DrivetrainTest, OverallDamageFromHardFrontalHits) {
    NewtonBody body{};
    body.halfExtents = {1.0f, 0.7f, 2.4f};
    // No rotation, so world and car axes agree and only the position has to be taken off: a
    // contact at z = 32 lies 2 m ahead of the centre, on the nose.
    body.orientation = body.inverseOrientation = MATRIX3{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    body.position = {10.0f, 2.0f, 30.0f};
    car->mBody = &body;
    car->mIdentity.damageScale = 2.0f;
    struct Case {
        const char* what;
        float impulse, z;
        int holdoff;
        float overall;
    };
    // Strength, place and timing must all fit: the same 30000 that gives 0.08 on the nose gives
    // nothing on the tail or while the body's hold-off count is running.
    const Case cases[] = {
        {"J 10000: below the threshold", 10000.0f, 2.0f, 0, 0.0f},
        {"J 30000 on the nose", 30000.0f, 2.0f, 0, 0.08f},
        {"J 30000 on the tail", 30000.0f, -2.0f, 0, 0.0f},
        {"J 30000 during the hold-off", 30000.0f, 2.0f, 3, 0.0f},
        {"J 4999: ignored", 4999.0f, 2.0f, 0, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        car->mDamage.Reset();
        body.holdoff = c.holdoff;
        body.report.impulse = c.impulse;
        body.report.normalImpulse = {0.0f, 0.0f, -c.impulse};
        body.report.contactPoint = {10.0f, 1.9f, 30.0f + c.z};
        car->mDamage.Update();
        EXPECT_NEAR(c.overall, car->mDamage.GetOverall(), 1e-6f);
    }
    car->mBody = nullptr;
}

TEST_F(DrivetrainTest, CollisionsPassVisibleDamageToTheRenderedCar) {
    EnsureGameHeap();  // the zones come from the cars' memory class
    NewtonBody body{};
    body.halfExtents = {1.0f, 0.7f, 2.4f};
    body.orientation = body.inverseOrientation = MATRIX3{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    car->mBody = &body;
    car->mIdentity.damageScale = 2.0f;
    // A rendered car that belongs to the test. Both it and the body are unhooked at the end,
    // before they go out of scope ahead of the physics car.
    Vehicle rendered;
    car->mVehicle = &rendered;
    // Zones around the body, each able to take a full hit.
    ASSERT_TRUE(rendered.mDamage.SetupZones(VECTOR3{-1.0f, -0.7f, -2.4f}, VECTOR3{1.0f, 0.7f, 2.4f}));
    // The maximum is set far above one hit, so that the zone's own limit cannot hide the amount
    // passed on.
    for (int n = 0; n < kDamageZones; ++n) rendered.mDamage.mpZones[n].mMaxDamage = 100.0f;
    struct Case {
        const char* what;
        float impulse;
        VECTOR3 point, impulseDir;
        int hits;
        float amount;
    };
    // Visible damage is a share of kDamagePerHit: 10000 gives a quarter and 60000 stops at the
    // full share. A push straight up at the underside, as from landing on the road, is left out
    // however strong, but a low hit that is mostly sideways still counts.
    const Case cases[] = {
        {"a side hit", 10000.0f, {1.0f, 0.0f, 0.5f}, {-1, 0, 0}, 1, 0.25f},   // A 20: (0.5)^2
        {"a hard hit is capped", 60000.0f, {1.0f, 0.0f, 0.5f}, {-1, 0, 0}, 1, 1.0f},
        {"a knock from below", 30000.0f, {0.0f, -0.5f, 0.5f}, {0, 1, 0}, 0, 0.0f},
        {"below but sideways", 10000.0f, {0.0f, -0.5f, 0.5f}, {-1, 0.2f, 0}, 1, 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rendered.mDamage.Reset();
        // Set to -1 so that a zone number of 0 or more afterwards shows that this case's hit
        // reached the rendered car.
        rendered.mDamage.mLastZone = -1;
        body.report.impulse = c.impulse;
        body.report.contactPoint = c.point;
        body.report.normalImpulse = c.impulseDir;
        car->mDamage.Update();
        EXPECT_EQ(c.hits != 0, rendered.mDamage.mLastZone >= 0);
        float most = 0.0f;
        // The highest zone is compared, so the test does not depend on which zone a point falls
        // in.
        for (int n = 0; n < kDamageZones; ++n) most = std::max(most, rendered.mDamage.GetZoneDamage(n));
        EXPECT_NEAR(c.amount * kDamagePerHit, most, 1e-5f);
    }
    car->mVehicle = nullptr;
    car->mBody = nullptr;
}

}  // namespace
