// Animation channels: play heads moved together by the game's tick count at
// each channel's rate, looping past their length, stopped sets that do not
// move, and evaluation from the previous to the current frame.
#include <gtest/gtest.h>

#include <vector>

#include "Source/Core/GameClock.h"
#include "Source/World/Characters/AnimationChannels.h"
#include "cmn/zolt/anim/FnAnim.h"
#include "tests/Source/TestHeap.h"

namespace {

// An animation that records what it is asked to evaluate.
class Recorder : public ZOLTAnim::FnAnim {
public:
    // Passing false for hasLength gives an animation whose GetLength fails, the case of a channel
    // with no known length.
    explicit Recorder(float length, bool hasLength = true) : mLength(length), mHasLength(hasLength) {}
    // Only records its arguments and writes nothing to the target, so the tests compare the span,
    // pointer and count that a set handed over, not pose values.
    void Evaluate(float t0, float t1, void* target, uint32_t count) override {
        calls.push_back({t0, t1, target, count});
    }
    // On failure the caller's variable is left as it was, so the caller can't rely on a length
    // being written.
    bool GetLength(float* length) const override {
        if (mHasLength) *length = mLength;
        return mHasLength;
    }
    struct Call {
        float t0, t1;
        void* target;
        uint32_t count;
    };
    std::vector<Call> calls;

private:
    float mLength;
    bool mHasLength;
};

class AnimationChannelsTest : public ::testing::Test {
protected:
    // The heap has to exist before a set allocates its channels. The clock is a global, so it is
    // pinned to 1000 here and put back in TearDown to keep one test's ticks out of the next.
    void SetUp() override {
        EnsureGameHeap();
        savedTick = SimTick;
        SimTick = 1000;
    }
    void TearDown() override { SimTick = savedTick; }
    int savedTick = 0;
};

TEST_F(AnimationChannelsTest, ASetStartsStoppedWithoutChannelsAndChannelsStartAtAThirdOfAFramePerTick) {
    AnimationChannels set;
    // A new set takes the current tick as its start, here the 1000 from SetUp.
    EXPECT_EQ(set.mStartFrame, 1000);
    EXPECT_EQ(set.mStopped, 1);
    EXPECT_EQ(set.mAuto, 1);
    EXPECT_EQ(set.Count(), 0);
    EXPECT_EQ(set.mpChannels, nullptr);
    ASSERT_TRUE(set.Allocate(3, "test channels", CLASS_CHARACTER));
    ASSERT_EQ(set.Count(), 3);
    for (int i = 0; i < 3; ++i) {
        const AnimationChannel* c = set.Channel(i);
        ASSERT_NE(c, nullptr);
        EXPECT_FLOAT_EQ(c->mRate, 1.0f / 3.0f);
        EXPECT_EQ(c->mFrame, 0.0f);
        EXPECT_EQ(c->mLength, 0.0f);
        EXPECT_EQ(c->mpAnimation, nullptr);
    }
    // One past the end and a negative index both give null, so callers can probe an index without
    // checking the count first.
    EXPECT_EQ(set.Channel(3), nullptr);
    EXPECT_EQ(set.Channel(-1), nullptr);
    set.Free();
    EXPECT_EQ(set.Count(), 0);
    EXPECT_EQ(set.mpChannels, nullptr);
}

TEST_F(AnimationChannelsTest, AdvanceMovesEveryChannelByTheTicksSinceTheLastAdvanceAtItsRate) {
    Recorder walk(100), wave(100);
    AnimationChannels set;
    ASSERT_TRUE(set.Allocate(3, "test channels", CLASS_CHARACTER));
    set.SetChannel(0, &walk, 1.0f / 3.0f, 0.0f);
    set.SetChannel(1, &wave, 2.0f, 10.0f);
    EXPECT_FLOAT_EQ(set.Channel(0)->mLength, 100.0f);
    // A new set is stopped, so without this the advance below would move nothing.
    set.Restart();
    SimTick += 2;
    EXPECT_FALSE(set.Advance());
    EXPECT_EQ(set.mElapsed, 2);
    // Two ticks at a third of a frame give 2/3; channel 1 starts at 10 and gains 2 * 2, reaching
    // 14.
    EXPECT_FLOAT_EQ(set.Channel(0)->mFrame, 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(set.Channel(1)->mPreviousFrame, 10.0f);
    EXPECT_FLOAT_EQ(set.Channel(1)->mFrame, 14.0f);
    // The silent channel does not move.
    EXPECT_EQ(set.Channel(2)->mFrame, 0.0f);
    // No tick since: nothing moves and elapsed is 0.
    EXPECT_FALSE(set.Advance());
    EXPECT_EQ(set.mElapsed, 0);
    EXPECT_FLOAT_EQ(set.Channel(1)->mFrame, 14.0f);
    // A long pause is caught up in one step.
    SimTick += 30;
    EXPECT_FALSE(set.Advance());
    EXPECT_EQ(set.mElapsed, 30);
    EXPECT_FLOAT_EQ(set.Channel(1)->mPreviousFrame, 14.0f);
    // 30 ticks at rate 2 add 60 to 14. Channel 0 adds 10 to its 2/3, which is 32/3.
    EXPECT_FLOAT_EQ(set.Channel(1)->mFrame, 74.0f);
    EXPECT_FLOAT_EQ(set.Channel(0)->mFrame, 32.0f / 3.0f);
}

TEST_F(AnimationChannelsTest, TheFirstAdvanceLongAfterTheRestartMovesByTheWholeTime) {
    Recorder walk(1000);
    AnimationChannels set;
    ASSERT_TRUE(set.Allocate(1, "test channels", CLASS_CHARACTER));
    set.SetChannel(0, &walk, 1.0f, 0.0f);
    SimTick += 50;  // stopped sets ignore time before their restart
    set.Restart();
    SimTick += 600;
    set.Advance();
    // Restart takes tick 1050 as its base, so the 50 ticks before it are left out: 600, not 650.
    EXPECT_EQ(set.mElapsed, 600);
    EXPECT_FLOAT_EQ(set.Channel(0)->mFrame, 600.0f);
}

TEST_F(AnimationChannelsTest, AChannelPastItsLengthStartsAgainAtZeroAndTheSetReportsTheEnd) {
    Recorder shortOne(10), longOne(100), unknown(0, false);
    AnimationChannels set;
    ASSERT_TRUE(set.Allocate(3, "test channels", CLASS_CHARACTER));
    set.SetChannel(0, &shortOne, 1.0f, 0.0f);
    set.SetChannel(1, &longOne, 1.0f, 0.0f);
    set.Restart();
    SimTick += 10;
    EXPECT_FALSE(set.Advance()) << "exactly at the length is not past it";
    EXPECT_FLOAT_EQ(set.Channel(0)->mFrame, 10.0f);
    SimTick += 1;
    // Frame 11 is past the length of 10. The play head goes to 0 and the overshoot of 1 is
    // dropped, while the longer channel carries on to 11.
    EXPECT_TRUE(set.Advance());
    EXPECT_EQ(set.mEnded, 1);
    EXPECT_EQ(set.Channel(0)->mFrame, 0.0f);
    // The previous frame keeps its value from before the wrap, so a current frame below the
    // previous one marks a loop.
    EXPECT_FLOAT_EQ(set.Channel(0)->mPreviousFrame, 10.0f);
    EXPECT_FLOAT_EQ(set.Channel(1)->mFrame, 11.0f);
    SimTick += 1;
    EXPECT_FALSE(set.Advance());
    EXPECT_EQ(set.mEnded, 0);
    // A channel of no known length ends on every advance that moves it.
    set.SetChannel(2, &unknown, 1.0f, 0.0f);
    // With length 0, any forward step is already past the end. Channel 0 only goes from 1 to 4 in
    // the loop below, so the reported end comes from channel 2 alone.
    EXPECT_EQ(set.Channel(2)->mLength, 0.0f);
    for (int i = 0; i < 3; ++i) {
        SimTick += 1;
        EXPECT_TRUE(set.Advance()) << i;
        EXPECT_EQ(set.Channel(2)->mFrame, 0.0f);
    }
}

TEST_F(AnimationChannelsTest, StoppedSetsReportNoElapsedTimeAndRestFromFrameZero) {
    Recorder walk(100);
    AnimationChannels set;
    ASSERT_TRUE(set.Allocate(2, "test channels", CLASS_CHARACTER));
    set.SetChannel(0, &walk, 1.0f, 40.0f);
    SimTick += 5;
    EXPECT_FALSE(set.Advance());
    EXPECT_EQ(set.mElapsed, 0);
    EXPECT_FLOAT_EQ(set.Channel(0)->mFrame, 40.0f);
    set.Restart();
    SimTick += 5;
    set.Advance();
    // Only the 5 ticks after the restart count, not the 5 that passed while stopped.
    EXPECT_EQ(set.mElapsed, 5);
    set.Stop();
    EXPECT_EQ(set.mStopped, 1);
    // Stopping rewinds both frames to 0 and does not return to the starting frame of 40 given to
    // SetChannel.
    EXPECT_EQ(set.Channel(0)->mFrame, 0.0f);
    EXPECT_EQ(set.Channel(0)->mPreviousFrame, 0.0f);
    SimTick += 5;
    EXPECT_FALSE(set.Advance());
    EXPECT_EQ(set.mElapsed, 0);
    // Stop and restart again and again.
    set.Restart();
    set.Stop();
    set.Restart();
    SimTick += 3;
    set.Advance();
    EXPECT_FLOAT_EQ(set.Channel(0)->mFrame, 3.0f);
}

TEST_F(AnimationChannelsTest, EvaluationGoesFromThePreviousToTheCurrentFrameIntoTheOutput) {
    Recorder base(30), events(5);
    AnimationChannels set;
    ASSERT_TRUE(set.Allocate(3, "test channels", CLASS_CHARACTER));
    set.SetChannel(0, &base, 1.0f, 4.0f);
    // An event track takes its base's length; none without a source.
    set.SetChannelBlend(2, &events, &base, 1.0f, 4.0f);
    // The events animation is 5 long itself; the 30 comes from the base, so both channels wrap
    // together.
    EXPECT_FLOAT_EQ(set.Channel(2)->mLength, 30.0f);
    set.SetChannelBlend(1, &events, nullptr, 1.0f, 0.0f);
    EXPECT_EQ(set.Channel(1)->mLength, 0.0f);
    // A null animation silences the channel, replacing the event track set just above.
    set.SetChannel(1, nullptr, 1.0f, 0.0f);
    set.Restart();
    SimTick += 6;
    set.Advance();
    float pose[8] = {};
    set.Evaluate(0, pose, 8);
    set.Evaluate(1, pose, 8);  // silent: nothing
    set.Evaluate(7, pose, 8);  // no such channel: nothing
    ASSERT_EQ(base.calls.size(), 1u);
    // The channel starts at 4 and six ticks at rate 1 take it to 10, so the span is 4 to 10.
    EXPECT_FLOAT_EQ(base.calls[0].t0, 4.0f);
    EXPECT_FLOAT_EQ(base.calls[0].t1, 10.0f);
    EXPECT_EQ(base.calls[0].target, pose);
    EXPECT_EQ(base.calls[0].count, 8u);
    // EvaluateAt passes the given frame as both ends of the span, and EvaluatePrevious does the
    // same with the previous frame, here 4.
    set.EvaluateAt(0, pose, 8, 17.0f);
    set.EvaluatePrevious(2, pose, 8);
    ASSERT_EQ(base.calls.size(), 2u);
    EXPECT_FLOAT_EQ(base.calls[1].t0, 17.0f);
    EXPECT_FLOAT_EQ(base.calls[1].t1, 17.0f);
    ASSERT_EQ(events.calls.size(), 1u);
    EXPECT_FLOAT_EQ(events.calls[0].t0, 4.0f);
    EXPECT_FLOAT_EQ(events.calls[0].t1, 4.0f);
    // Setting the frame moves the previous frame too, so the next evaluation has the empty span 12
    // to 12 and does not sweep from 4.
    set.SetChannelFrame(0, 12.0f);
    set.EvaluateAll(pose, 8);
    EXPECT_FLOAT_EQ(base.calls.back().t0, 12.0f);
    EXPECT_FLOAT_EQ(base.calls.back().t1, 12.0f);
    EXPECT_EQ(events.calls.size(), 2u);
    // One channel advanced by itself.
    set.SetChannelRate(0, 2.0f);
    // The ticks come from the argument, not from SimTick: 12 + 5 * 2 is 22, and the next call
    // reaches 32, past 30, and wraps to 0.
    EXPECT_FALSE(set.AdvanceChannel(0, 5));
    EXPECT_FLOAT_EQ(set.Channel(0)->mFrame, 22.0f);
    EXPECT_TRUE(set.AdvanceChannel(0, 5));
    EXPECT_EQ(set.Channel(0)->mFrame, 0.0f);
    EXPECT_FALSE(set.AdvanceChannel(9, 5));
}

}  // namespace
