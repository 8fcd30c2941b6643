// The pursuit side of a car: joining counts, leaving and resetting clear
// what they should and nothing else; until the police exist no helicopter is
// made and no spike strip hits.
#include <gtest/gtest.h>

#include "Source/AI/Pursuit/PursuitMember.h"

namespace {

TEST(PursuitMemberTest, JoinLeaveAndResetTouchTheirFields) {
    AI::Pursuit* const pursuit = reinterpret_cast<AI::Pursuit*>(uintptr_t(0x1000));
    AI::PursuitMember m;
    m.mSlowSince = 77;
    m.mLastClose = 5;
    m.mCopClose = m.mSlow = true;
    m.JoinPursuit(pursuit);
    EXPECT_EQ(pursuit, m.GetPursuit());
    EXPECT_TRUE(m.IsInPursuit());
    EXPECT_EQ(1, m.mPursuitsJoined);
    EXPECT_EQ(77, m.mSlowSince) << "joining leaves the slow frame";
    EXPECT_EQ(0, m.mLastClose);
    EXPECT_FALSE(m.mCopClose || m.mSlow);
    m.JoinPursuit(pursuit);
    EXPECT_EQ(2, m.mPursuitsJoined);
    m.mCopClose = m.mSlow = true;
    m.LeavePursuit(pursuit);
    EXPECT_FALSE(m.IsInPursuit());
    EXPECT_EQ(2, m.mPursuitsJoined) << "leaving keeps the count";
    EXPECT_FALSE(m.mCopClose || m.mSlow);
    m.Reset();
    EXPECT_EQ(0, m.mPursuitsJoined);
    EXPECT_EQ(0, m.mSlowSince);
}

TEST(PursuitStandInTest, NoHelicoptersAndNoSpikeHitsYet) {
    for (int humans : {0, 1, 2}) EXPECT_EQ(0, AI::Helicopter::Load(humans));
    EXPECT_EQ(0, AI::SpikestripHitTest(nullptr, nullptr));
}

}  // namespace
