// Racing arithmetic: lap counting, behaviour bits, stun rhythm, branch
// choice, rubber band and speed model.
#include <gtest/gtest.h>

#include "Source/AI/Racing/RacerRules.h"

namespace {

TEST(RacerRules, LapChangeByCourseDistance) {
    struct Case {
        bool lap;
        float old, fresh;
        AI::LapChange want;
    } cases[] = {
        {true, 5.0f, 995.0f, AI::LapChange::kGained},   // forwards over the line
        {true, 995.0f, 5.0f, AI::LapChange::kLost},     // backwards over it
        {true, 500.0f, 480.0f, AI::LapChange::kNone},
        {true, 150.0f, 995.0f, AI::LapChange::kNone},   // a jump that is not the line
        {false, 3.0f, 0.0f, AI::LapChange::kGained},    // end of the course
        {false, 3.0f, -2.0f, AI::LapChange::kGained},
        {false, 0.0f, -2.0f, AI::LapChange::kNone},     // still past the end: no lap per tick
        {false, -2.0f, -2.5f, AI::LapChange::kNone},
        {false, 995.0f, 5.0f, AI::LapChange::kNone},
        {false, 0.0f, 0.0f, AI::LapChange::kNone},      // still at the end: the lap is not gained again
        {false, -2.0f, -3.0f, AI::LapChange::kNone},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.want, AI::MeasureLapChange(c.lap, c.old, c.fresh, 1000.0f)) << c.old << " -> " << c.fresh;
}

TEST(RacerRules, BehaviourBitsByAttitudeAndDifficulty) {
    struct Case {
        int attitude, difficulty;
        bool launching;
        int want;
    } cases[] = {
        {1, 0, false, 0x07}, {2, 0, false, 0x03}, {3, 0, false, 0x03}, {4, 0, false, 0x03}, {5, 0, false, 0x03},
        {1, 1, false, 0x07}, {4, 1, false, 0x53}, {5, 1, false, 0x52}, {3, 1, false, 0x13},
        {1, 2, false, 0x03}, {4, 2, false, 0x51}, {5, 2, false, 0x58}, {3, 2, false, 0x13},
        {5, 2, true, 0x00},  {4, 2, true, 0x01},  {1, 0, true, 0x07},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.want, AI::RacerBehaviourBits(c.attitude, c.difficulty, c.launching))
            << "attitude " << c.attitude << " difficulty " << c.difficulty << " launching " << c.launching;
    EXPECT_EQ(0, AI::RacerBehaviourBits(5, 2, true) & AI::kRams) << "a launching racer never rams";
}

TEST(RacerRules, StunPeriodByAttitude) {
    const int want[][2] = {{0, 8}, {1, 16}, {2, 12}, {3, 8}, {4, 6}, {5, 4}};
    for (const auto& w : want) {
        EXPECT_EQ(w[1], AI::RacerStunPeriod(w[0], false)) << w[0];
        EXPECT_EQ(w[1] + 4, AI::RacerStunPeriod(w[0], true)) << w[0];
    }
}

TEST(RacerRules, PathDifficultyLimit) {
    struct Case {
        int skill, low, high;
        float r;
        int want;
    } cases[] = {
        {7, 1, 10, 0.5f, 7}, {7, 1, 10, 0.2f, 6}, {7, 1, 10, 0.1f, 5},
        {2, 5, 10, 0.9f, 5},   // held up to the minimum
        {9, 3, 7, 0.9f, 6},    // 9 * 7 / 10 truncated
        {0, 0, 10, 0.9f, 1},   // at least one
        {2, 1, 10, 0.0f, 1},   // never below one after the draw
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.want, AI::PathDifficultyLimit(c.skill, c.low, c.high, c.r)) << c.skill << " r " << c.r;
}

TEST(RacerRules, PickBranch) {
    const float a[] = {2.5f, 3.0f, 4.0f};
    EXPECT_EQ(1, AI::PickBranch(a, 3, 3));
    const float b[] = {4.0f, 5.0f};
    EXPECT_EQ(0, AI::PickBranch(b, 2, 3)) << "none within the limit: the easiest";
    const float c[] = {-1.0f, 6.0f, 5.0f};
    EXPECT_EQ(2, AI::PickBranch(c, 3, 3));
    const float d[] = {-1.0f, -1.0f};
    EXPECT_EQ(0, AI::PickBranch(d, 2, 3)) << "no candidate: the first";
    const float e[] = {2.0f, 2.0f, 1.0f};
    EXPECT_EQ(0, AI::PickBranch(e, 3, 3)) << "first of equals";
}

AI::RacerGlue flatGlue() {
    AI::RacerGlue g{};
    g.slowdown = 0.2f;
    g.slowdownSlack = 2.0f;
    g.speedup = 0.2f;
    g.speedupSlack = 2.0f;
    g.falloffAhead = 1.0f;
    g.falloffBehind = 1.0f;
    return g;
}

TEST(RacerRules, GlueFactor) {
    AI::RacerGlue g = flatGlue();
    g.winnerBoost = 0.5f;
    g.loserBoost = 0.25f;
    // Far from a leading human, two places behind it: full speed-up with the
    // winner's boost.
    AI::GlueInputs in{2, 0, 4, 3, 0, 500.0f, 30.0f, false};
    EXPECT_FLOAT_EQ(1.3f, AI::GlueFactor(in, g));
    // The human last of four, the racer ahead of it: slowed, with the loser's boost.
    in = AI::GlueInputs{0, 3, 4, 3, 0, 500.0f, 30.0f, false};
    EXPECT_FLOAT_EQ(1.0f - 0.2f * 1.25f, AI::GlueFactor(in, g));
    // Within the slack the pull falls off with the distance (30 m/s x 2 = 60).
    in = AI::GlueInputs{2, 1, 4, 3, 0, 30.0f, 30.0f, false};
    EXPECT_FLOAT_EQ(1.0f + 0.2f * 0.5f, AI::GlueFactor(in, g));
    // A racer outside the field is left alone.
    in = AI::GlueInputs{5, 1, 4, 3, 0, 30.0f, 30.0f, false};
    EXPECT_FLOAT_EQ(1.0f, AI::GlueFactor(in, g));
    // Later laps loosen the band: lap 2 of 3 with close_lap_factor 0.75
    // halves the speed-up slack (m = 1 - 2/3 * 0.75 * 2/2 = 0.5).
    g.closeLapFactor = 0.75f;
    in = AI::GlueInputs{2, 1, 4, 3, 2, 15.0f, 30.0f, false};
    EXPECT_NEAR(1.0f + 0.2f * 0.5f, AI::GlueFactor(in, g), 1e-6f);
}

TEST(RacerRules, SpeedModel) {
    AI::SpeedInputs in{};
    in.routeSpeed = 40.0f;
    in.overallFactor = 1.0f;
    in.skillRange = 0.2f;
    in.skill = 10;
    in.classFactor = 0.1f;
    in.hasCar = true;
    in.topSpeed = 92.54f;  // 207 mph: no class penalty
    in.glue = 1.0f;
    in.grip = 1.0f;
    EXPECT_FLOAT_EQ(40.0f, AI::RacerSpeed(in));
    in.skill = 5;  // k = 0.2 * 0.5 + 0.8
    EXPECT_FLOAT_EQ(40.0f * 0.9f, AI::RacerSpeed(in));
    in.skill = 10;
    in.topSpeed = 55.88f;  // 125 mph: the full class penalty
    EXPECT_FLOAT_EQ(40.0f * 0.9f, AI::RacerSpeed(in));
    in.topSpeed = 30.0f;  // slower car: the road's speed is capped at the car's
    EXPECT_FLOAT_EQ(30.0f * 0.9f, AI::RacerSpeed(in));
    in.topSpeed = 80.0f;
    in.classFactor = 0.0f;
    in.grip = 0.5f;  // d = 1 - 0.5 * (1 - 40/80)
    EXPECT_FLOAT_EQ(40.0f * 0.75f, AI::RacerSpeed(in));
    in.grip = 1.0f;
    in.glue = 1.5f;  // never above the road's speed
    EXPECT_FLOAT_EQ(40.0f, AI::RacerSpeed(in));
    in.hasCar = false;
    in.glue = 1.0f;
    EXPECT_FLOAT_EQ(40.0f, AI::RacerSpeed(in));
}

TEST(RacerRules, LaunchAndCornerBrake) {
    EXPECT_FLOAT_EQ(0.8f, AI::LaunchSpeedFactor(0.8f, 2, 3)) << "three or fewer: unchanged";
    EXPECT_FLOAT_EQ(1.0f, AI::LaunchSpeedFactor(0.8f, 0, 4));
    EXPECT_FLOAT_EQ(1.0f - 0.5f * 0.2f, AI::LaunchSpeedFactor(0.8f, 2, 4));
    // Slow or straight: the target stands.
    EXPECT_FLOAT_EQ(50.0f, AI::CornerBrake(50.0f, 20.0f, 1.0f, 0.1f));
    EXPECT_FLOAT_EQ(50.0f, AI::CornerBrake(50.0f, 30.0f, 0.3f, 0.1f));
    // Full lock: the current speed is kept.
    EXPECT_FLOAT_EQ(30.0f, AI::CornerBrake(50.0f, 30.0f, -1.0f, 0.1f));
    // Half way between the free angle and the lock: half way between the speeds.
    const float half = (0.033333f + 0.1f) / 2.0f / 0.1f;
    EXPECT_NEAR(40.0f, AI::CornerBrake(50.0f, 30.0f, half, 0.1f), 1e-3f);
}

}  // namespace
