// What the physics car keeps for drawing: the wheel phases that turn the
// drawn wheels with the road, and the two springs that swing a loose hood and
// trunk lid — stepped by the game ticks since the last rendered frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "Source/Core/GameClock.h"
#include "Source/Core/GameMath.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/Game_Objects/car/RenderedCar.h"
#include "Source/World/Bodies/Newton.h"
#include "Source/World/Render/FrameRender.h"
#include "Source/World/Render/Graphics.h"
#include "tests/Source/TestHeap.h"

namespace {

// Drives the car's wheel phases and its two panel springs one simulated frame at a time and checks
// the numbers they leave behind. Time passes only through two globals, SimTick and
// gLastRenderedTick: each frame moves the first ahead, runs the update, then brings the second
// level, so the update sees the gap as its elapsed ticks. Sixty ticks count as one second in the
// expected values. The wheel tests compare phases in turns, while the spring tests build on the
// same fixture and read the springs through RenderSpringAngle.
constexpr float kTwoPi = 6.2831853f;

// Holds one car on one body, with the road normal pointing up through the roof so that the car
// stands on its wheels. The tick globals are shared with the rest of the program, so they are
// saved before each test and put back after it.
class CarPoseAidsTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureGameHeap();
        savedTick = SimTick;
        savedRendered = gLastRenderedTick;
        SimTick = 1000;
        // Both ticks start equal, so no time has elapsed until a test calls Frame.
        gLastRenderedTick = SimTick;
        ResetFrameRate();  // no frame-rate snapshot: the half-turn step limit
        body.roadNormalInBody = {0.0f, 1.0f, 0.0f};
        car.mBody = &body;
    }
    void TearDown() override {
        // The body is a plain member of the fixture, so the car drops its pointer before either is
        // destroyed.
        car.mBody = nullptr;
        SimTick = savedTick;
        gLastRenderedTick = savedRendered;
    }
    // One drawn frame `ticks` game ticks after the last.
    template <typename Step>
    void Frame(int ticks, Step step) {
        // The order matters: the step must run while gLastRenderedTick still holds the previous
        // frame's tick. Moved level first, the gap would be zero and nothing would advance.
        SimTick += ticks;
        step();
        gLastRenderedTick = SimTick;
    }
    // The shorter way round the circle from a to b (turns).
    static float CircularGap(float a, float b) {
        // Phases on either side of the wrap are close together: from 0.98 to 0.01 the plain
        // difference is -0.97, which becomes 0.03 after adding a turn.
        float d = std::fmod(b - a, 1.0f);
        if (d > 0.5f) d -= 1.0f;
        if (d < -0.5f) d += 1.0f;
        return std::fabs(d);
    }

    NewtonBody body{};
    QVVehicle car;
    int savedTick = 0;
    int32_t savedRendered = 0;
};

// ---- Wheel phases ------------------------------------------------------------------------

TEST_F(CarPoseAidsTest, TheWheelPhaseAdvancesByDistanceOverCircumferenceAndWraps) {
    // The distances are 4.5 m, 6 m and -4 m, or about 2.4, 2.8 and -1.9 turns of the wheel, so
    // both directions cross the wrap.
    const struct {
        float speed, radius;  // m/s, m
        int ticksPerFrame, frames;
    } cases[] = {{3.0f, 0.3f, 1, 90}, {1.5f, 0.34f, 2, 120}, {-2.0f, 0.33f, 3, 40}};
    for (const auto& c : cases) {
        car.mWheelPhase[0] = car.mWheelPhase[1] = 0.0f;
        // Rolling without slip, the spin in rad/s is speed over radius: 3.0 / 0.3 gives 10.
        car.mWheels[0].spin = car.mWheels[3].spin = c.speed / c.radius;
        float distance = 0.0f, lowest = 1.0f, highest = 0.0f;
        for (int f = 0; f < c.frames; ++f) {
            // The maximum of 100 turns a second is far above these spins, so the cap plays no part
            // here.
            Frame(c.ticksPerFrame, [&] { car.UpdateWheelPhases(100.0f); });
            distance += c.speed * float(c.ticksPerFrame) / 60.0f;
            for (float phase : car.mWheelPhase) {
                lowest = std::min(lowest, phase);
                highest = std::max(highest, phase);
            }
        }
        // Forward rolling turns the phase down; it comes round more than once.
        const float expected = WrapUnitFloat(-distance / (kTwoPi * c.radius));
        EXPECT_LT(CircularGap(car.mWheelPhase[1], expected), 1e-3f) << c.speed;
        EXPECT_LT(CircularGap(car.mWheelPhase[0], expected), 1e-3f) << c.speed;
        EXPECT_GT(std::fabs(distance) / (kTwoPi * c.radius), 1.0f) << "the case wraps at least once";
        EXPECT_GE(lowest, 0.0f);
        // The range is half open: a phase of exactly 1 has to wrap to 0.
        EXPECT_LT(highest, 1.0f);
    }
}

TEST_F(CarPoseAidsTest, WheelPhaseStepsAreHeldToTheMaximumSpinAndHalfATurn) {
    const struct {
        const char* what;
        float spin;  // rad/s of both axles
        // In turns a second, unlike the spin, which is in rad/s; hence the kTwoPi factors in the
        // spin column.
        float maxSpin;
        int ticks;
        float step;  // expected change of the phase (turns)
    } cases[] = {
        {"within the maximum", 2.0f * kTwoPi, 2.5f, 6, -2.0f * 6.0f / 60.0f},
        {"held to the maximum spin", 40.0f * kTwoPi, 2.5f, 6, -2.5f * 6.0f / 60.0f},
        {"backwards, held to the maximum", -40.0f * kTwoPi, 2.5f, 6, 2.5f * 6.0f / 60.0f},
        {"a negative maximum counts by its size", 40.0f * kTwoPi, -2.5f, 6, -2.5f * 6.0f / 60.0f},
        {"a long gap turns half a turn at most", 3.0f * kTwoPi, 10.0f, 30, -0.5f},
        {"no spin", 0.0f, 2.5f, 6, 0.0f},
        {"a zero maximum spins nothing", 2.0f * kTwoPi, 0.0f, 6, 0.0f},
        {"a spin that is not a number", std::numeric_limits<float>::quiet_NaN(), 2.5f, 6, 0.0f},
    };
    for (const auto& c : cases) {
        // Starting at 0.7 keeps the expected phases clear of the wrap. Two turns a second over 6
        // ticks is 0.2 of a turn, ending at 0.5; the half-turn limit ends at 0.2, where the
        // uncapped step would have been 1.5 turns.
        car.mWheelPhase[0] = car.mWheelPhase[1] = 0.7f;
        car.mWheels[0].spin = car.mWheels[3].spin = c.spin;
        Frame(c.ticks, [&] { car.UpdateWheelPhases(c.maxSpin); });
        EXPECT_NEAR(car.mWheelPhase[1], WrapUnitFloat(0.7f + c.step), 1e-5f) << c.what;
        EXPECT_NEAR(car.mWheelPhase[0], WrapUnitFloat(0.7f + c.step), 1e-5f) << c.what;
    }
}

TEST_F(CarPoseAidsTest, TheFrontPhaseFollowsWheelZeroTheRearWheelThreeAndNoTickMovesNothing) {
    car.mWheels[0].spin = 1.0f * kTwoPi;   // front: one turn a second
    car.mWheels[3].spin = -1.0f * kTwoPi;  // rear: backwards
    car.mWheels[1].spin = car.mWheels[2].spin = 50.0f;  // not read
    Frame(6, [&] { car.UpdateWheelPhases(2.5f); });
    // Index 1 is the front phase and index 0 the rear. A tenth of a turn forward from 0 wraps to
    // 0.9, while the rear runs backwards to 0.1.
    EXPECT_NEAR(car.mWheelPhase[1], 0.9f, 1e-5f);
    EXPECT_NEAR(car.mWheelPhase[0], 0.1f, 1e-5f);
    // A second frame with no game tick between leaves both where they are.
    Frame(0, [&] { car.UpdateWheelPhases(2.5f); });
    EXPECT_NEAR(car.mWheelPhase[1], 0.9f, 1e-5f);
    EXPECT_NEAR(car.mWheelPhase[0], 0.1f, 1e-5f);
    // The clock set back (a new level) moves nothing either.
    gLastRenderedTick = SimTick + 100;
    // Called directly rather than through Frame, so the elapsed count is -100 ticks.
    car.UpdateWheelPhases(2.5f);
    EXPECT_NEAR(car.mWheelPhase[1], 0.9f, 1e-5f);
}

TEST_F(CarPoseAidsTest, TheRenderedCarTurnsItsWheelsOncePerFrameAtItsAnimationSpeed) {
    Vehicle vehicle;
    vehicle.AttachPhysicsCar(&car);
    // The spin is far beyond every animation speed below, so the step shows which maximum the
    // Vehicle passes on. At 2.5 over 3 ticks the phase goes from 0.5 to 0.375; a second update in
    // the same frame would take it to 0.25.
    car.mWheels[0].spin = car.mWheels[3].spin = 100.0f * kTwoPi;
    const struct {
        float animSpeed, step;
    } cases[] = {{2.5f, -2.5f * 3.0f / 60.0f}, {1.0f, -1.0f * 3.0f / 60.0f}, {0.0f, 0.0f}};
    for (const auto& c : cases) {
        car.mWheelPhase[0] = car.mWheelPhase[1] = 0.5f;
        vehicle.mWheelAnimSpeed = c.animSpeed;
        Frame(3, [&] { vehicle.Update(); });
        EXPECT_NEAR(car.mWheelPhase[1], 0.5f + c.step, 1e-5f) << c.animSpeed;
        EXPECT_NEAR(car.mWheelPhase[0], 0.5f + c.step, 1e-5f) << c.animSpeed;
    }
    // The Vehicle is local but the car belongs to the fixture, so the link is cut before the
    // Vehicle goes out of scope.
    vehicle.AttachPhysicsCar(nullptr);
}

// ---- Render springs ----------------------------------------------------------------------

struct SpringRun {
    // The extremes start beyond any real angle, so the first frame replaces both.
    float lowest = 1e9f, highest = -1e9f, last = 0.0f;
};

class RenderSpringTest : public CarPoseAidsTest {
protected:
    // `frames` frames of one tick each; the angle after each.
    SpringRun Run(bool pitch, float limit, int frames) {
        // Only the record is fresh: the springs carry on from their current state, so consecutive
        // runs continue one motion.
        SpringRun run;
        for (int f = 0; f < frames; ++f) {
            Frame(1, [&] { pitch ? car.UpdateBodyPitch(limit) : car.UpdateBodyRoll(limit); });
            run.last = RenderSpringAngle(pitch ? car.mPitchSpring : car.mRollSpring);
            run.lowest = std::min(run.lowest, run.last);
            run.highest = std::max(run.highest, run.last);
        }
        return run;
    }
    // Clears the motion and all eight floats of each spring, but not the road normal; tests that
    // change that must restore it themselves.
    void Still() {
        car.mLocalAccel = car.mLocalVelocity = car.mLocalAngularVelocity = VECTOR3{0, 0, 0};
        std::fill(car.mPitchSpring, car.mPitchSpring + 8, 0.0f);
        std::fill(car.mRollSpring, car.mRollSpring + 8, 0.0f);
    }
};

TEST_F(RenderSpringTest, TheSpringsFollowAStepAndSettleWithinTheirLimits) {
    // Settled: the spring's pull k x angle balances the push of the motion.
    const struct {
        const char* what;
        bool pitch;
        VECTOR3 accel, velocity;
        // Push over stiffness, then divided by 2.4. Braking at 6 gives 6 / 100 / 2.4 = 0.025
        // turns; the hood at speed 30 gives 9 / 200 / 2.4 = 0.01875.
        float settled;  // turns
    } cases[] = {
        {"the trunk lid swings up under braking", true, {0, 0, -6.0f}, {0, 0, 20.0f}, 6.0f / 100.0f / 2.4f},
        {"the hood lifts in the wind of the car's speed", false, {0, 0, 0}, {0, 0, 30.0f}, 0.3f * 30.0f / 200.0f / 2.4f},
        {"and further while the car speeds up", false, {0, 0, 4.0f}, {0, 0, 30.0f}, (9.0f + 4.0f) / 200.0f / 2.4f},
    };
    for (const auto& c : cases) {
        Still();
        car.mLocalAccel = c.accel;
        car.mLocalVelocity = c.velocity;
        // Far above every settled angle, so the stop doesn't cut off the overshoot being measured.
        const float limit = 0.25f;
        const SpringRun first = Run(c.pitch, limit, 30);
        EXPECT_GT(first.last, 0.0f) << c.what << ": the panel moves off its stop";
        // A loose panel wobbles for a good while before it comes to rest.
        const SpringRun run = Run(c.pitch, limit, 180 * 60);
        // The peak may fall in either run, so both are searched.
        EXPECT_GT(std::max(first.highest, run.highest), c.settled * 1.2f) << c.what << ": it swings past";
        EXPECT_GE(std::min(first.lowest, run.lowest), 0.0f) << c.what;
        EXPECT_NEAR(run.last, c.settled, c.settled * 0.02f) << c.what << ": and settles";
    }
}

TEST_F(RenderSpringTest, TheSpringsStayWithinZeroAndTheirLimit) {
    const struct {
        const char* what;
        bool pitch;
        VECTOR3 accel, velocity, angular;
        float limit;
        // Zero means pressed shut and also picks the looser check below. Where a limit is
        // expected, the push must be well past it: braking at 30 would settle near 0.125 turns,
        // against a stop at 0.01.
        float held;  // where the panel ends up
    } cases[] = {
        {"hard braking holds the lid at its limit", true, {0, 0, -30.0f}, {0, 0, 0}, {0, 0, 0}, 0.01f, 0.01f},
        {"speeding up presses the lid shut", true, {0, 0, 6.0f}, {0, 0, 0}, {0, 0, 0}, 0.1f, 0.0f},
        {"the hood at its limit in a gale", false, {0, 0, 0}, {0, 0, 90.0f}, {0, 0, 0}, 0.02f, 0.02f},
        {"braking presses the hood shut", false, {0, 0, -6.0f}, {0, 0, 0}, {0, 0, 0}, 0.1f, 0.0f},
        {"a pitch rate one way flips the hood up", false, {0, 0, 0}, {0, 0, 0}, {-0.05f, 0, 0}, 0.05f, 0.05f},
        {"the other way it swings the lid", true, {0, 0, 0}, {0, 0, 0}, {0.05f, 0, 0}, 0.05f, 0.05f},
        {"a turn does not move the hood", false, {0, 0, 0}, {8.0f, 0, 0}, {0, 0.5f, 0.2f}, 0.1f, 0.0f},
        {"tiny motions below the thresholds", true, {0, 0, -0.09f}, {0, 0.3f, 0}, {0.009f, 0, 0}, 0.1f, 0.0f},
    };
    for (const auto& c : cases) {
        Still();
        car.mLocalAccel = c.accel;
        car.mLocalVelocity = c.velocity;
        car.mLocalAngularVelocity = c.angular;
        const SpringRun run = Run(c.pitch, c.limit, 1800);
        EXPECT_GE(run.lowest, 0.0f) << c.what;
        EXPECT_LE(run.highest, c.limit + 1e-6f) << c.what;
        if (c.held > 0.0f) {
            // Pressed past its stop the panel reaches it and rattles just below.
            EXPECT_NEAR(run.highest, c.held, 1e-6f) << c.what;
            EXPECT_GT(run.last, 0.95f * c.held) << c.what;
        } else {
            // Tight enough to prove the thresholds: without one, an acceleration of 0.09 would
            // settle the lid near 0.0004 turns.
            EXPECT_NEAR(run.last, 0.0f, 1e-4f) << c.what;
        }
    }
}

TEST_F(RenderSpringTest, OnItsRoofTheCarLetsThePanelsFallOpen) {
    for (bool pitch : {true, false}) {
        Still();
        body.roadNormalInBody = {0.0f, -1.0f, 0.0f};
        const SpringRun open = Run(pitch, 0.1f, 1800);
        EXPECT_NEAR(open.highest, 0.1f, 1e-6f) << pitch;
        EXPECT_GT(open.last, 0.095f) << pitch;
        // No Still() here, so the panel has to fall shut from its open position. It also puts the
        // road normal back for the next pass.
        body.roadNormalInBody = {0.0f, 1.0f, 0.0f};
        EXPECT_NEAR(Run(pitch, 0.1f, 1800).last, 0.0f, 1e-4f) << pitch << ": and shut again on its wheels";
    }
}

TEST_F(RenderSpringTest, AStepNeedsATickAndComesOncePerTickWhateverTheViews) {
    car.mLocalAccel = {0, 0, -6.0f};
    Frame(2, [&] { car.UpdateBodyPitch(0.1f); });
    float once[8];
    std::copy(car.mPitchSpring, car.mPitchSpring + 8, once);
    ASSERT_GT(RenderSpringAngle(once), 0.0f);
    // Two views drawing the car in the same frame.
    QVVehicle twice;
    twice.mBody = &body;
    twice.mLocalAccel = car.mLocalAccel;
    // Rewinds the clock so that the second car sees exactly the same ticks as the first, which
    // allows the exact comparison of all eight floats.
    SimTick -= 2;
    gLastRenderedTick = SimTick;
    Frame(2, [&] {
        twice.UpdateBodyPitch(0.1f);
        // gLastRenderedTick hasn't moved yet, so this call sees the same two elapsed ticks as the
        // one before; the gap alone can't tell it that the step is already done.
        twice.UpdateBodyPitch(0.1f);
    });
    for (int i = 0; i < 8; ++i) EXPECT_EQ(twice.mPitchSpring[i], once[i]) << i;
    twice.mBody = nullptr;
    // No game tick since the last frame: nothing moves.
    Frame(0, [&] {
        car.UpdateBodyPitch(0.1f);
        car.UpdateBodyRoll(0.1f);
    });
    for (int i = 0; i < 8; ++i) EXPECT_EQ(car.mPitchSpring[i], once[i]) << i;
    for (int i = 0; i < 8; ++i) EXPECT_EQ(car.mRollSpring[i], 0.0f) << i;
}

TEST_F(RenderSpringTest, NoLimitShutsThePanelAndBadMotionRestartsTheSpring) {
    car.mLocalAccel = {0, 0, -30.0f};
    Run(true, 0.1f, 60);
    ASSERT_GT(RenderSpringAngle(car.mPitchSpring), 0.0f);
    for (float limit : {0.0f, -0.1f, std::numeric_limits<float>::quiet_NaN()}) {
        // Opens the panel again before each limit, so the zeros checked below come from that limit
        // and not from the previous one.
        Run(true, 0.1f, 5);
        Run(true, limit, 1);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(car.mPitchSpring[i], 0.0f) << limit;
    }
    // A motion or road that is not a number leaves the spring at rest, not
    // at NaN for good.
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // Both infinities are tried because the panels open under opposite signs: each one meets a
    // push towards open and a push towards shut.
    const struct {
        float accel, up;
    } bad[] = {{inf, 1.0f}, {-inf, 1.0f}, {-6.0f, nan}};
    for (const auto& b : bad)
        for (bool pitch : {true, false}) {
            Still();
            // The lid opens under braking and the hood under speeding up, so the sign is chosen to
            // set the spring moving before the bad frame.
            car.mLocalAccel = {0, 0, pitch ? -6.0f : 6.0f};
            Run(pitch, 0.1f, 20);
            car.mLocalAccel = {0, 0, b.accel};
            body.roadNormalInBody = {0.0f, b.up, 0.0f};
            Run(pitch, 0.1f, 1);
            const float* s = pitch ? car.mPitchSpring : car.mRollSpring;
            for (int i = 0; i < 8; ++i) EXPECT_EQ(s[i], 0.0f) << pitch << " " << b.accel << " " << i;
            car.mLocalAccel = {0, 0, pitch ? -6.0f : 6.0f};
            body.roadNormalInBody = {0.0f, 1.0f, 0.0f};
            // A NaN left anywhere in the angle would fail this comparison, so it proves a real
            // recovery.
            EXPECT_GT(Run(pitch, 0.1f, 30).last, 0.0f) << pitch << ": and it moves again";
        }
}

}  // namespace
