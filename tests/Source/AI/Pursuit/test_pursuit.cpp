// The pursuit record and the pursuit member: the level durations, the start
// and its backup wait, the members, the escape timer that holds in its last
// part while the speeder is seen, the escape call by the nearest cop, and
// the bust timer of a slow speeder with a cop close.
#include <gtest/gtest.h>

#include <vector>

#include "Source/AI/AISystem.h"
#include "Source/AI/Pursuit/Pursuit.h"
#include "Source/AI/Pursuit/PursuitDirector.h"
#include "Source/Audio/Audio.h"
#include "Source/Core/GameClock.h"
#include "tests/Source/CarsTestEnv.h"
#include "tests/support/FakeCarEntity.h"

namespace {

// Checks one pursuit record and its members by setting their fields and moving SimTick by hand,
// without running a race. SetUp takes record 0 from the director and makes a speeder for player 0
// and one computer cop; a test then starts the pursuit, shifts the clock or a timer, and calls the
// single update it is about. Times are in frames, 60 to the second, and are measured against
// SimTick, so the order of clock changes and calls matters. SimTick and the cops-always-win switch
// are globals that TearDown restores.
class PursuitTest : public CarsEnv {
protected:
    void SetUp() override {
        CarsEnv::SetUp();
        // Pursuit calls are spoken through this slot, and the escape test reads the last event
        // from it.
        speech = new ("Speech", CLASS_LEVEL) Speech();
        gSystemManager->SetSlot(SLOT_SPEECH, speech);
        tickBefore = SimTick;
        alwaysWinBefore = AI::gCopsAlwaysWin;
        AI::gCopsAlwaysWin = false;
        // A start well above zero keeps real times apart from 0, which in mSlowSince means the
        // speeder is not slow.
        SimTick = 10000;
        rules->SetSetting(kSettingHumanPlayers, 1);
        speeder = Entity(AI::kEntityPlayer);
        speeder->mHasCar = false;
        ai->SetPlayerEntity(0, speeder);
        cop = Entity(AI::kEntityCop);
        cop->mHasCar = false;
        pursuit = ai->GetPursuitDirector()->GetPursuit(0);
    }
    void TearDown() override {
        // The record drops its members first, while the cars they point to still exist.
        pursuit->Reset();
        ai->SetPlayerEntity(0, nullptr);
        AI::gCopsAlwaysWin = alwaysWinBefore;
        SimTick = tickBefore;
        // The slot is emptied before the delete, so the manager never holds a dead pointer.
        gSystemManager->SetSlot(SLOT_SPEECH, nullptr);
        delete speech;
        CarsEnv::TearDown();
    }
    // Returns the director's own settings by reference, so a change made before Start takes effect
    // in it.
    AI::ChaseDefs& Defs() { return ai->GetPursuitDirector()->mDefs; }

    Speech* speech = nullptr;
    testsupport::FakeCarEntity* speeder = nullptr;
    testsupport::FakeCarEntity* cop = nullptr;
    AI::Pursuit* pursuit = nullptr;
    int tickBefore = 0;
    bool alwaysWinBefore = false;
};

TEST_F(PursuitTest, LevelDurationsCoverLevelsOneToFiveOnly) {
    AI::ChaseDefs defs;
    const int expected[] = {0, 30, 30, 45, 45, 45, 0};
    for (int level = 0; level <= 6; ++level) EXPECT_EQ(expected[level], defs.GetLevelDuration(level)) << level;
    // Writes outside levels 1 to 5 are ignored, and reads there give 0 rather than touching memory
    // past the table.
    defs.SetLevelDuration(0, 99);
    defs.SetLevelDuration(6, 99);
    for (int level = 0; level <= 6; ++level) EXPECT_EQ(expected[level], defs.GetLevelDuration(level)) << level;
    defs.SetLevelDuration(2, 12);
    EXPECT_EQ(12, defs.GetLevelDuration(2));
}

TEST_F(PursuitTest, StartSetsTheTimersAndJoinsBothSides) {
    // Equal ends make the wait exactly 600, which gives a fixed backup frame of 10000 + 600 and
    // needs no random number.
    Defs().minBackupWait = Defs().maxBackupWait = 600;
    const uint32_t draws = GetGameRandomCount();
    pursuit->Start(cop, speeder, 5);
    EXPECT_EQ(draws, GetGameRandomCount()) << "an empty wait range draws nothing";
    // Level 5 lasts 45 seconds, so 45 * 60 = 2700 frames; the warning point of 540 is a fifth of
    // that.
    EXPECT_EQ(2700, pursuit->mDuration);
    EXPECT_EQ(540, pursuit->mWarningPoint);
    EXPECT_EQ(2700, pursuit->mRemaining);
    EXPECT_EQ(AI::kPursuitStarting, pursuit->mPhase);
    EXPECT_EQ(5u, pursuit->mLevel);
    EXPECT_EQ(10600, pursuit->mBackupFrame);
    EXPECT_EQ(1u, pursuit->mCopCount);
    EXPECT_EQ(1, pursuit->mAICopCount);
    EXPECT_EQ(pursuit, speeder->GetPursuit());
    EXPECT_EQ(pursuit, cop->GetPursuit());
    EXPECT_EQ(1, speeder->GetPursuitsJoined());

    // A level past the table runs out at once; levels above 5 are held at 5.
    pursuit->Reset();
    // The duration is looked up with the level as passed, 6, which gives 0, while the stored level
    // is held at 5.
    pursuit->Start(cop, speeder, 6);
    EXPECT_EQ(0, pursuit->mDuration);
    EXPECT_EQ(5u, pursuit->mLevel);
}

TEST_F(PursuitTest, BackupWaitIsDrawnInItsRange) {
    Defs().minBackupWait = 600;
    Defs().maxBackupWait = 900;
    for (int i = 0; i < 20; ++i) {
        const uint32_t draws = GetGameRandomCount();
        pursuit->Reset();
        pursuit->Start(cop, speeder, 1);
        // Exactly one number is drawn per start, which matters to anything that replays the game's
        // random sequence. Both ends of the range are allowed results.
        EXPECT_EQ(draws + 1, GetGameRandomCount());
        EXPECT_GE(pursuit->mBackupWait, 600);
        EXPECT_LE(pursuit->mBackupWait, 900);
    }
}

TEST_F(PursuitTest, AFourthCopIsRefusedButCounted) {
    pursuit->Start(cop, speeder, 1);
    testsupport::FakeCarEntity* more[3] = {Entity(AI::kEntityCop), Entity(AI::kEntityCop), Entity(AI::kEntityPlayerCop)};
    // Start already took the first of three places, so these two fill the record and the player
    // cop after them is turned away.
    EXPECT_TRUE(pursuit->AddCop(more[0]));
    EXPECT_TRUE(pursuit->AddCop(more[1]));
    EXPECT_FALSE(pursuit->AddCop(more[2]));
    EXPECT_EQ(3u, pursuit->mCopCount);
    EXPECT_EQ(3, pursuit->mAICopCount);  // the player cop is no AI cop
    testsupport::FakeCarEntity* fourth = Entity(AI::kEntityCop);
    EXPECT_FALSE(pursuit->AddCop(fourth));
    // mAICopCount counts computer cops that tried to join, refused ones included, so it can exceed
    // mCopCount: here 4 against 3.
    EXPECT_EQ(4, pursuit->mAICopCount);
    EXPECT_FALSE(fourth->GetPursuit());
    EXPECT_TRUE(pursuit->HasCop(more[1]));
    EXPECT_FALSE(pursuit->HasCop(fourth));
}

TEST_F(PursuitTest, EscapeTimerHoldsInItsLastPartWhileTheSpeederIsSeen) {
    pursuit->Start(cop, speeder, 5);
    // Set directly to skip the starting phase, so that Update works on the escape timer.
    pursuit->mPhase = AI::kPursuitRunning;
    cop->mType = AI::kEntityCop;
    // In the first part the timer runs even while seen.
    SimTick += 10;
    EXPECT_EQ(0, pursuit->Update(1));
    // 2700 less the 10 frames passed is 2690, still above the warning point of 540, so being seen
    // does not hold the timer.
    EXPECT_EQ(2690, pursuit->mRemaining);

    // Below the warning point, seen 100 frames ago: held.
    pursuit->mRemaining = 500;
    pursuit->mLastSeenFrame = SimTick - 100;
    pursuit->mLastUpdateFrame = SimTick - 5;
    // The argument says the speeder is not seen at this moment; the sighting 100 frames back is
    // recent enough to hold the timer.
    EXPECT_EQ(0, pursuit->Update(0));
    EXPECT_EQ(500, pursuit->mRemaining);
    // The update frame moves on even while the timer is held. Otherwise the held frames would all
    // be taken off at once when it runs again.
    EXPECT_EQ(SimTick, pursuit->mLastUpdateFrame);

    // Seen 121 frames ago: it runs again.
    pursuit->mLastSeenFrame = SimTick - 121;
    pursuit->mLastUpdateFrame = SimTick - 5;
    EXPECT_EQ(0, pursuit->Update(0));
    EXPECT_EQ(495, pursuit->mRemaining);

    // Running out is an escape.
    pursuit->mRemaining = 3;
    pursuit->mLastUpdateFrame = SimTick - 5;
    EXPECT_EQ(AI::kPursuitEscape, pursuit->Update(0));
    EXPECT_EQ(0, pursuit->mRemaining);
    EXPECT_EQ(AI::kPursuitEscape, pursuit->mStatus);
    EXPECT_EQ(AI::kPursuitFree, pursuit->mPhase);
}

TEST_F(PursuitTest, CopsAlwaysWinTurnsAnEscapeIntoABust) {
    AI::gCopsAlwaysWin = true;
    pursuit->Start(cop, speeder, 1);
    pursuit->mPhase = AI::kPursuitRunning;
    pursuit->mRemaining = 1;
    SimTick += 200;  // unseen long enough for the timer to run
    EXPECT_EQ(AI::kPursuitBust, pursuit->Update(0));
    // The outcome is changed before it is recorded, so the record enters the busted phase and
    // notes the frame, where an escape would have gone to free.
    EXPECT_EQ(AI::kPursuitBusted, pursuit->mPhase);
    EXPECT_EQ(SimTick, pursuit->mBustFrame);
}

TEST_F(PursuitTest, EscapeCallNamesTheNearestCop) {
    struct Case {
        float a, b;
        int event;
    };
    // The second case swaps the distances, so the answer cannot depend on which cop joined first.
    // With the nearest at 150 the event is 9; with the nearest at 250 it is 8.
    const Case cases[] = {{150, 250, 9}, {250, 150, 9}, {250, 300, 8}};
    for (const Case& c : cases) {
        pursuit->Reset();
        speech->mUnit[0] = 1;
        testsupport::FakeCarEntity* second = Entity(AI::kEntityCop);
        second->mHasCar = false;
        cop->mPosition = {c.a, 0, 0};
        second->mPosition = {c.b, 0, 0};
        pursuit->Start(cop, speeder, 1);
        pursuit->AddCop(second);
        // Resolving directly gives the escape without running the timer down.
        pursuit->Resolve(AI::kPursuitEscape);
        EXPECT_EQ(c.event, speech->mLastEvent) << c.a << " " << c.b;
        EXPECT_EQ(1, speech->mLastEventUnit);
        // Lets the cars go, so the next pass can start with the same speeder and first cop.
        pursuit->End();
    }
}

TEST_F(PursuitTest, ZeroDurationNeverDividesForBackup) {
    pursuit->Start(cop, speeder, 6);  // a duration of 0
    pursuit->mBackupFrame = SimTick + 100;
    // With no duration there is no half to compare with, so the backup frame alone decides: not
    // due 100 frames early, due on the frame itself.
    EXPECT_FALSE(pursuit->WantsBackup());
    SimTick += 100;
    EXPECT_TRUE(pursuit->WantsBackup());
    // One request per pursuit: once the flag is set, a frame that has come no longer counts.
    pursuit->mBackupRequested = true;
    EXPECT_FALSE(pursuit->WantsBackup());
}

TEST_F(PursuitTest, BackupFallsDueAtHalfTheTimerOrItsFrame) {
    pursuit->Start(cop, speeder, 1);  // 1800 frames
    pursuit->mBackupFrame = SimTick + 1000;
    // Exactly half of 1800 is not yet due; one frame less is. The backup frame is kept 1000 ahead
    // so that it plays no part.
    pursuit->mRemaining = 900;
    EXPECT_FALSE(pursuit->WantsBackup());
    pursuit->mRemaining = 899;
    EXPECT_TRUE(pursuit->WantsBackup());
}

TEST_F(PursuitTest, EndLetsEveryoneGoAndStartsTheGrace) {
    pursuit->Start(cop, speeder, 1);
    pursuit->End();
    EXPECT_FALSE(speeder->GetPursuit());
    EXPECT_FALSE(cop->GetPursuit());
    EXPECT_EQ(SimTick, speeder->mGraceStart);
    EXPECT_EQ(0u, pursuit->mCopCount);
    EXPECT_FALSE(pursuit->IsRunning());
}

TEST_F(PursuitTest, StartingPhaseLastsItsFrames) {
    pursuit->Start(cop, speeder, 1);
    SimTick += AI::kPursuitStartingFrames;
    // The last starting frame is included: the phase holds when exactly kPursuitStartingFrames
    // have passed and changes one frame later.
    EXPECT_TRUE(pursuit->UpdateStarting());
    ++SimTick;
    EXPECT_FALSE(pursuit->UpdateStarting());
    EXPECT_EQ(AI::kPursuitRunning, pursuit->mPhase);
}

// Bust timing: Cop.Bust.speed 20 mph, Cop.Bust.time 2 s.
TEST_F(PursuitTest, BustFallsDueAfterTheBustTimeBelowTheBustSpeed) {
    ai->mTuning.copBustSpeed = 20.0f;
    ai->mTuning.copBustTime = 2.0f;
    AI::PursuitMember* m = speeder;
    EXPECT_TRUE(m->UpdateSlowFlag(19.0f));
    // The limit itself does not count as slow; the speed has to be below it.
    EXPECT_FALSE(m->UpdateSlowFlag(20.0f));

    m->UpdateBustTimer(10.0f, true);
    EXPECT_EQ(SimTick, m->mSlowSince);
    const int since = SimTick;
    SimTick = since + 120;
    m->UpdateBustTimer(10.0f, true);
    // Two seconds are 120 frames, and the time must be exceeded, so 120 is not enough and 121 is.
    EXPECT_FALSE(m->IsBustDue());
    SimTick = since + 121;
    m->UpdateBustTimer(10.0f, true);
    EXPECT_TRUE(m->IsBustDue());

    // Speeding up restarts it.
    m->UpdateBustTimer(25.0f, true);
    // Zero marks that no slow time is running, so the next slow update begins a new count.
    EXPECT_EQ(0, m->mSlowSince);
    EXPECT_FALSE(m->IsBustDue());
}

TEST_F(PursuitTest, BustTimerNeedsACopCloseEveryFifteenFrames) {
    ai->mTuning.copBustSpeed = 20.0f;
    ai->mTuning.copBustTime = 2.0f;
    AI::PursuitMember* m = speeder;
    m->UpdateBustTimer(5.0f, true);
    const int since = m->mSlowSince;
    SimTick += 14;
    // The second argument says whether a cop is close now. False does not stop the count at once,
    // because the last close cop is remembered for under 15 frames.
    m->UpdateBustTimer(5.0f, false);
    EXPECT_EQ(since, m->mSlowSince) << "a cop close 14 frames ago still counts";
    SimTick += 1;
    m->UpdateBustTimer(5.0f, false);
    // The car is still slow, so the count restarts from the present tick rather than going to 0 as
    // it does when the car speeds up.
    EXPECT_EQ(SimTick, m->mSlowSince) << "after 15 frames the slow time starts again";
}

TEST_F(PursuitTest, JoiningKeepsTheSlowTimeAndCountsPursuits) {
    AI::PursuitMember* m = speeder;
    m->mSlowSince = 123;
    m->mSlow = true;
    // Joins from the member's side alone, without Start, to show what the member itself changes:
    // the slow flag is cleared but the time of slowing is kept.
    m->JoinPursuit(pursuit);
    EXPECT_EQ(123, m->mSlowSince);
    EXPECT_FALSE(m->mSlow);
    EXPECT_EQ(1, m->GetPursuitsJoined());
    m->LeavePursuit(pursuit);
    EXPECT_FALSE(m->GetPursuit());
    // Reset, unlike joining, also wipes the slow time, along with the count of pursuits.
    m->Reset();
    EXPECT_EQ(0, m->GetPursuitsJoined());
    EXPECT_EQ(0, m->mSlowSince);
}

}  // namespace
