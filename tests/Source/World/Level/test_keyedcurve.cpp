// B-spline sampling of keyed curves and walking along them.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Source/Core/Memory.h"
#include "Source/World/Level/KeyedCurve.h"
#include "tests/Source/TestHeap.h"

namespace {

// Checks how a list of keys becomes a sampled curve and how a follower then moves along the
// samples. Build turns the keys into points, unit tangents and segment lengths, with z negated on
// the way. A follower is bound to a curve with Init, placed with StartNearest and moved with
// Advance, which returns 1 on the call that reaches the end and 0 otherwise. The source built here
// only points into the caller's vector, so the keys must outlive the Build call.
KeyedCurveSource source(const std::vector<VECTOR3>& keys, int endMode = 0, int reverse = 0) {
    return {keys.data(), int32_t(keys.size()), 77, endMode, reverse};
}

void expectVec(const VECTOR3& want, const VECTOR3& got, float tol = 1e-4f) {
    EXPECT_NEAR(want.x, got.x, tol);
    EXPECT_NEAR(want.y, got.y, tol);
    EXPECT_NEAR(want.z, got.z, tol);
}

TEST(KeyedCurve, TwoKeysGiveFourSamples) {
    EnsureGameHeap();
    const std::vector<VECTOR3> keys = {{0, 0, 0}, {6, 3, 6}};
    KeyedCurve curve;
    ASSERT_TRUE(curve.Build(source(keys, 1, 5), CLASS_LEVEL));
    ASSERT_EQ(4, curve.mCount);
    // Window 0 takes K0, K1, K1, K1: weights at t give K0 * w0 + K1 * (1 - w0),
    // w0 = (1 - t)^3 / 6.
    for (int s = 0; s < 3; ++s) {
        // The final sample is checked apart from these three, as it belongs to t = 1. At t = 0, w0
        // is 1/6, so the curve starts at (5, 2.5, -5) and not on the first key.
        const float t = s / 3.0f;
        const float w0 = (1 - t) * (1 - t) * (1 - t) / 6;
        expectVec({6 * (1 - w0), 3 * (1 - w0), -6 * (1 - w0)}, curve.mPoints[s]);
    }
    expectVec({6, 3, -6}, curve.mPoints[3]);
    EXPECT_EQ(77, curve.mSourceValue);
    EXPECT_EQ(1, curve.mEndMode);
    EXPECT_EQ(1, curve.mReverse) << "stored as 0 or 1";
    // Stops at 3 because the last sample has no following point to measure to.
    for (int i = 0; i < 3; ++i) {
        const VECTOR3 d = {curve.mPoints[i + 1].x - curve.mPoints[i].x, curve.mPoints[i + 1].y - curve.mPoints[i].y,
                           curve.mPoints[i + 1].z - curve.mPoints[i].z};
        EXPECT_NEAR(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), curve.mLengths[i], 1e-5f);
        const VECTOR3& t = curve.mTangents[i];
        EXPECT_NEAR(1.0f, std::sqrt(t.x * t.x + t.y * t.y + t.z * t.z), 1e-5f);
    }
    // End mode 1 adds no closing segment back to the start.
    EXPECT_EQ(0.0f, curve.mLengths[3]);
}

TEST(KeyedCurve, SamplesOfAStraightLineAndBadSources) {
    EnsureGameHeap();
    std::vector<VECTOR3> keys;
    for (int i = 0; i < 5; ++i) keys.push_back({float(i) * 10, 0, 0});
    KeyedCurve curve;
    ASSERT_TRUE(curve.Build(source(keys), CLASS_LEVEL));
    // Four windows between five keys give three samples apiece, plus the end point: 4 * 3 + 1.
    EXPECT_EQ(13, curve.mCount);
    // Windows of evenly spaced keys sample K(i+1) at t = 0.
    expectVec({10, 0, 0}, curve.mPoints[0]);
    expectVec({20, 0, 0}, curve.mPoints[3]);
    expectVec({30, 0, 0}, curve.mPoints[6]);
    // The last window repeats the final key, so the curve ends exactly on it although it starts at
    // the second key.
    expectVec({40, 0, 0}, curve.mPoints[12]);
    for (int i = 0; i < 13; ++i) expectVec({1, 0, 0}, curve.mTangents[i]);
    // A failed Build also drops the result of the earlier successful one.
    EXPECT_FALSE(curve.Build(source({}), CLASS_LEVEL));
    EXPECT_EQ(0, curve.mCount);
    EXPECT_EQ(nullptr, curve.mPoints);
}

// Keys at x = 0 to 120 in steps of 30 give a curve running from x = 30 to 120, whose first
// segments are 10 long.
class Follower : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureGameHeap();
        for (int i = 0; i < 5; ++i) keys.push_back({float(i) * 30, 0, 0});
    }
    std::vector<VECTOR3> keys;
    KeyedCurve curve;
    PathFollower walker;
};

TEST_F(Follower, FarStartWalksToSampleZeroFirst) {
    ASSERT_TRUE(curve.Build(source(keys), CLASS_LEVEL));
    walker.Init(&curve);
    const VECTOR3 far = {curve.mPoints[0].x, 7, 2000};
    walker.StartNearest(&far);
    EXPECT_EQ(0, walker.mSegment);
    EXPECT_EQ(0, walker.mOnPath);
    VECTOR3 pos, dir;
    EXPECT_EQ(0, walker.Advance(&far, 10, &pos, &dir));
    // The approach is horizontal: sample 0 lies at height 0, yet y stays 7.
    EXPECT_EQ(7.0f, pos.y) << "height kept";
    EXPECT_NEAR(1990.0f, pos.z - curve.mPoints[0].z, 0.5f);
    expectVec({0, 0, -1}, dir);
    EXPECT_EQ(0, walker.mOnPath);
    const VECTOR3 close = {curve.mPoints[0].x, 0, 1};
    // The step of 2 covers the remaining distance of 1, so the direction switches to the curve's
    // tangent. Arriving here is not the end, hence the 0.
    EXPECT_EQ(0, walker.Advance(&close, 2, &pos, &dir));
    EXPECT_EQ(1, walker.mOnPath) << "arrived";
    expectVec(curve.mTangents[0], dir);
}

TEST_F(Follower, StopsAtTheEndOnceAndCarriesOverSegments) {
    ASSERT_TRUE(curve.Build(source(keys), CLASS_LEVEL));
    walker.Init(&curve);
    VECTOR3 start = curve.mPoints[0];
    walker.StartNearest(&start);
    ASSERT_EQ(1, walker.mOnPath);
    float total = 0;
    for (int i = 0; i < curve.mCount; ++i) total += curve.mLengths[i];
    VECTOR3 pos, dir;
    // Over several segments in one call.
    const float step = curve.mLengths[0] + curve.mLengths[1] + curve.mLengths[2] * 0.5f;
    EXPECT_EQ(0, walker.Advance(&start, step, &pos, &dir));
    // The step is 10 + 10 + 5 = 25, which uses up two segments and half of the third.
    EXPECT_EQ(2, walker.mSegment);
    EXPECT_NEAR(0.5f, walker.mFraction, 1e-4f);
    EXPECT_NEAR(curve.mPoints[0].x + step, pos.x, 1e-3f);
    expectVec({1, 0, 0}, dir);
    // The walker is already 25 along, so the full length overshoots and the position is clamped to
    // the last sample.
    EXPECT_EQ(1, walker.Advance(&pos, total, &pos, &dir)) << "the end";
    expectVec(curve.mPoints[curve.mCount - 1], pos);
    EXPECT_EQ(0, walker.mFollowing);
    const VECTOR3 before = pos;
    EXPECT_EQ(0, walker.Advance(&pos, 5, &pos, &dir)) << "reported once";
    expectVec(before, pos);
}

TEST_F(Follower, LoopsWithEndModeAndReverses) {
    ASSERT_TRUE(curve.Build(source(keys, 1, 1), CLASS_LEVEL));
    walker.Init(&curve);
    VECTOR3 start = curve.mPoints[0];
    walker.StartNearest(&start);
    VECTOR3 pos, dir;
    EXPECT_EQ(0, walker.Advance(&start, 1, &pos, &dir));
    expectVec({-1, 0, 0}, dir);  // reversed
    // With end mode 1 the overshoot is dropped: the walker lands exactly on sample 0, not part of
    // the way round again.
    EXPECT_EQ(1, walker.Advance(&pos, 1000, &pos, &dir));
    expectVec(curve.mPoints[0], pos);
    EXPECT_EQ(0, walker.mSegment);
    EXPECT_EQ(1, walker.mFollowing) << "keeps following";
    EXPECT_EQ(0, walker.Advance(&pos, 1, &pos, &dir));
    // Reverse flips only the reported direction; travel still runs towards higher samples.
    EXPECT_NEAR(curve.mPoints[0].x + 1, pos.x, 1e-4f);
}

TEST_F(Follower, WithoutCurveOrFollowingNothingMoves) {
    VECTOR3 pos = {1, 2, 3}, dir = {4, 5, 6};
    const VECTOR3 p = {0, 0, 0};
    // No Init has been called yet, so this relies on the follower's default state.
    EXPECT_EQ(0, walker.Advance(&p, 5, &pos, &dir));
    walker.Init(nullptr);
    walker.StartNearest(&p);
    EXPECT_EQ(0, walker.Advance(&p, 5, &pos, &dir));
    expectVec({1, 2, 3}, pos);
}

}  // namespace
