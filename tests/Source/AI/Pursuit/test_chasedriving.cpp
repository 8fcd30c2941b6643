// The arithmetic of the AI cop's chase driving: the follow lag, the
// manoeuvre a draw picks and where each manoeuvre aims.
#include <gtest/gtest.h>

#include "Source/AI/Pursuit/ChaseDriving.h"
#include "Source/AI/Tuning.h"

namespace {

TEST(ChaseDriving, TheFollowLagGrowsWithSpeedUpToItsMaximum) {
    AI::CopChaseTuning t{};
    t.contentLagTime = 1.0f;
    t.contentLagDist = 20.0f;
    t.contentLagDistMax = 60.0f;
    const struct {
        int mode;
        float speed, lag;
    } cases[] = {
        {7, 50.0f, 60.0f},   // 20 + 50 capped at 60
        {7, 30.0f, 50.0f},
        {7, -30.0f, 50.0f},  // backwards counts the same
        {7, 0.0f, 20.0f},
        {1, 50.0f, 0.0f},    // only the follow-at-a-lag mode hangs back
        {3, 50.0f, 0.0f},
    };
    for (const auto& c : cases) EXPECT_FLOAT_EQ(c.lag, AI::ChaseLag(c.mode, c.speed, t)) << c.mode << " " << c.speed;
}

TEST(ChaseDriving, TheManoeuvreDrawAndTheSlowSpeederRule) {
    const int fast[12] = {2, 2, 2, 2, 3, 3, 3, 4, 4, 5, 5, 5};
    for (uint32_t r = 0; r < 12; ++r) {
        EXPECT_EQ(fast[r], AI::ChaseManoeuvreMode(r + 12u * 7u, 40.0f)) << r;
        // Below 80 mph nobody overtakes to cut in: 5 becomes 2.
        EXPECT_EQ(fast[r] == 5 ? 2 : fast[r], AI::ChaseManoeuvreMode(r, 30.0f)) << r;
    }
    EXPECT_EQ(2, AI::ChaseManoeuvreMode(10, 30.0f));
}

TEST(ChaseDriving, EachManoeuvreAimsBesideAheadOrBehindTheSpeeder) {
    const float W = 2.0f, L = 4.5f;
    const struct {
        int mode;
        float gap, offset;
    } cases[] = {
        {2, 0.5f, W + 0.5f}, {3, L + 1.0f, 0.0f}, {4, 0.0f, W + 0.5f},
        {5, -1.0f, W + 0.5f}, {6, -(L + 0.5f), 0.0f}, {1, 0.5f, W + 0.5f}, {7, 0.5f, W + 0.5f},
    };
    for (const auto& c : cases) {
        const AI::ChaseAim a = AI::ChaseManoeuvreAim(c.mode, W, L, false);
        EXPECT_FLOAT_EQ(c.gap, a.gap) << c.mode;
        EXPECT_FLOAT_EQ(c.offset, a.offset) << c.mode;
        EXPECT_FLOAT_EQ(-c.offset, AI::ChaseManoeuvreAim(c.mode, W, L, true).offset) << c.mode;
    }
}

}  // namespace
