// The player cop: the siren button chases the nearest suspect ahead; the
// backup, roadblock and helicopter buttons call their tactic once per
// pursuit, with a pause between calls, and a refused or impossible call
// answers with the busy cue.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Source/AI/Pursuit/AICop.h"
#include "Source/AI/Pursuit/PlayerCop.h"
#include "Source/AI/Pursuit/PursuitDirector.h"
#include "Source/AI/Pursuit/Spikestrip.h"
#include "Source/Audio/AudioModule.h"
#include "Source/Audio/AudioWorld.h"
#include "Source/Core/Game/ControlInput.h"
#include "Source/Core/Options.h"
#include "Source/World/Bodies/Newton.h"
#include "tests/Source/Audio/RecordingSoundEngine.h"
#include "tests/Source/RaceFakes.h"
#include "tests/Source/SpeechRecorder.h"
#include "tests/support/FakeCarEntity.h"

namespace {

// Presses a player cop's buttons one frame at a time and checks what follows. Frame stores the
// buttons, DriveNormal gets them through the scripted controls callback, and the results are read
// back from the cop, its pursuit, the recorded speech and the recording sound engine. Chase starts
// a pursuit through the director for tests that are not about the siren. The fixture changes
// sound, race and tuning state that outlives a test, so TearDown has to undo it before the base
// fixture goes. The constant is the bank number BusyCues looks for.
constexpr int kCueBank = 77;

class PlayerCopTest : public RaceWorld {
protected:
    void SetUp() override {
        RaceWorld::SetUp();
        makeRace(0);
        races->mRace = race;
        rules->mPlayerCarSlot[0] = 0;
        cars->mCars[0] = &vehicles[0];
        vehicles[0].mSlot = 0;
        copBody.Reset();
        // Identity orientation gives the cop a known heading, from which the angles in the siren
        // tests are measured.
        copBody.orientation = MATRIX3{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
        vehicles[0].mBody = &copBody;
        cop = std::make_unique<AI::PlayerCop>(nullptr);
        cop->AttachCar(&vehicles[0]);
        // Slot 0 needs a racer entry of its own, because tests read the support uses counted
        // there.
        race->SetupRacerEntry(0, kRacerKindPlayerCop, "Cop", nullptr, 0, 0);
        ai->SetPlayerEntity(0, cop.get());
        addRacer(1, kRacerKindRacer);
        suspect = entities[1].get();
        ai->AddRaceCar(suspect);
        director = ai->GetPursuitDirector();
        director->mDefs = AI::ChaseDefs{};
        // Kinds 3, 7 and 8 are the limits for backup, helicopter and roadblock. Five uses each
        // leave calls allowed, so a test that wants a refusal sets its kind to 0.
        for (int kind : {3, 7, 8}) rules->SetKindLimit(kind, 5);
        RaceStarted = true;
        SimTick = 1000;
        // The busy cue plays on channel 114 of player 0.
        saved = {audio::gAudio.soundOpen, audio::gAudio.channels[0][114].bank,
                 audio::gAudio.banks[kBankGeneral].engineBank};
        audio::gAudio.soundOpen = true;
        audio::gAudio.channels[0][114].bank = kBankGeneral;
        audio::gAudio.banks[kBankGeneral].engineBank = kCueBank;
        // The callback is a static function, so the fixture travels along as its context pointer.
        ai->mScriptedControls = &PlayerCopTest::controls;
        ai->mScriptedContext = this;
    }
    void TearDown() override {
        // Every pursuit is ended before any is reset, and both happen while the cops and the
        // suspect still exist, since the records and the cars refer to each other.
        for (int i = 0; i < AI::kPursuitRecords; ++i) director->GetPursuit(i)->End();
        for (int i = 0; i < AI::kPursuitRecords; ++i) director->GetPursuit(i)->Reset();
        if (AI::SpikestripPool* pool = director->GetSpikeStrips()) {
            // The pool holds a plain pointer to a strip the fixture owns, so the slot is emptied
            // before the strip is destroyed below.
            pool->mStrips[0] = nullptr;
            pool->mCount = 0;
        }
        director->LevelDeInit();
        director->mRunningPursuits = 0;
        director->mRacerPursuitRunning = false;
        director->mPendingRoadblockPursuit = nullptr;
        aiCops.clear();
        // The AI system must let go of the player cop before cop.reset() deletes it.
        ai->SetPlayerEntity(0, nullptr);
        ai->mScriptedControls = nullptr;
        ai->mTuning = AI::Tuning{};
        cop.reset();
        strip.reset();
        audio::gAudio.soundOpen = saved.open;
        audio::gAudio.channels[0][114].bank = saved.channelBank;
        audio::gAudio.banks[kBankGeneral].engineBank = saved.engineBank;
        RaceStarted = false;
        RaceWorld::TearDown();
    }

    // Supplies buttons for player 0 only; for other players it returns false and leaves the record
    // untouched.
    static bool controls(void* context, int player, ControlInput* out) {
        if (player != 0) return false;
        out->mFlags = static_cast<PlayerCopTest*>(context)->buttons;
        return true;
    }
    // One frame of the cop's driving with these buttons down.
    void Frame(uint32_t pressed) {
        buttons = pressed;
        ControlInput control;
        cop->DriveNormal(&control);
        // The tick moves on after the cop has driven, so a call made in this frame happened at
        // SimTick - 1 as the test sees it afterwards.
        ++SimTick;
    }
    // A running total for the whole test, which clearing the speech recorder does not reset. The
    // closing space keeps cue 9 from matching a longer number such as 90.
    int BusyCues() const { return engine.Count("play " + std::to_string(kCueBank) + " 9 "); }
    // An idle computer cop in one of the director's pools.
    AI::AICop* IdleCop(bool roadblock) {
        // Ownership stays with the fixture while the director's pool gets the plain pointer. The
        // cop is held by unique_ptr, so its address survives growth of the vector.
        aiCops.push_back(std::make_unique<AI::AICop>(nullptr));
        AI::AICop* c = aiCops.back().get();
        EXPECT_TRUE(roadblock ? director->AddRoadblockCop(c) : director->AddPatrolCop(c));
        return c;
    }
    // If the director refuses, both sides of the check are null and it still passes, so callers
    // test the returned pointer themselves.
    AI::Pursuit* Chase() {
        AI::Pursuit* p = director->StartPursuit(cop.get(), suspect, false);
        EXPECT_EQ(p, cop->GetPursuit());
        return p;
    }

    // The field order must match the braced list in SetUp, which fills them by position.
    struct Saved {
        bool open;
        uint8_t channelBank;
        int32_t engineBank;
    } saved{};
    RecordingSoundEngine engine;
    NewtonBody copBody{};
    std::unique_ptr<AI::PlayerCop> cop;
    std::unique_ptr<AI::Spikestrip> strip;
    std::vector<std::unique_ptr<AI::AICop>> aiCops;
    testsupport::FakeCarEntity* suspect = nullptr;
    AI::PursuitDirector* director = nullptr;
    uint32_t buttons = 0;
};

// The cop sits at the origin looking along -z of the AI frame.
TEST_F(PlayerCopTest, TheSirenPicksTheNearestSuspectAheadWithinTheCone) {
    // The second car stands 60 degrees off the cop's heading at 400, about (346, 0, -200); the
    // suspect stands 30 degrees off at 300, about (150, 0, -260), and is the one picked.
    addRacer(2, kRacerKindRacer);
    testsupport::FakeCarEntity* wide = entities[2].get();
    ai->AddRaceCar(wide);
    const float deg = 3.14159265f / 180.0f;
    wide->mPosition = VECTOR3{400.0f * std::sin(60 * deg), 0.0f, -400.0f * std::cos(60 * deg)};
    suspect->mPosition = VECTOR3{300.0f * std::sin(30 * deg), 0.0f, -300.0f * std::cos(30 * deg)};
    // Reset leaves this at -1. Zero gives the cop a place on the course to set against a suspect's
    // remaining distance.
    cop->mCourseDistance = 0.0f;
    SpeechRecorder rec(speech);
    Frame(ControlFlags::kHorn);
    ASSERT_NE(nullptr, cop->GetPursuit());
    EXPECT_EQ(suspect, cop->GetPursuit()->mSpeeder);
    EXPECT_TRUE(cop->IsSirenOn());
    // With this flag already set, WantsBackup stays false, so the pursuit does not ask for help
    // until the player does.
    EXPECT_TRUE(cop->GetPursuit()->mBackupRequested) << "no automatic backup";
    EXPECT_EQ(1, speech->mLastEvent) << "the start call";
    // Held down, the button does not pick again.
    Frame(ControlFlags::kHorn);
    EXPECT_EQ(1, director->mRunningPursuits);
}

TEST_F(PlayerCopTest, TheSirenIgnoresCarsOffTheConeTooFarOrChasedAlready) {
    const float deg = 3.14159265f / 180.0f;
    cop->mCourseDistance = 0.0f;
    const struct {
        VECTOR3 at;
        float remaining;
        bool chased;
    } cases[] = {
        {{400.0f * std::sin(60 * deg), 0.0f, -400.0f * std::cos(60 * deg)}, 0.0f, false},  // 60 degrees off
        {{0.0f, 0.0f, 501.0f * -1.0f}, 0.0f, false},                                      // too far
        {{0.0f, 0.0f, 100.0f}, 0.0f, false},                                              // behind
        {{0.0f, 0.0f, -100.0f}, 700.0f, false},                                           // far along the course
    };
    for (const auto& c : cases) {
        suspect->mPosition = c.at;
        suspect->mRemainingDistance = c.remaining;
        // The siren button acts on the press, not while held, so each case releases it again to
        // make the next press count. A suspect 300 away was picked in the test above; 501 is
        // refused here.
        Frame(ControlFlags::kHorn);
        Frame(0);
        EXPECT_EQ(nullptr, cop->GetPursuit()) << c.at.x << " " << c.at.z;
        EXPECT_FALSE(cop->IsSirenOn());
    }
    // Before the race runs nothing is picked either.
    suspect->mPosition = VECTOR3{0.0f, 0.0f, -100.0f};
    suspect->mRemainingDistance = 0.0f;
    RaceStarted = false;
    Frame(ControlFlags::kHorn);
    Frame(0);
    EXPECT_EQ(nullptr, cop->GetPursuit());
    RaceStarted = true;
    // Same suspect, same place, fresh press: only RaceStarted differs from the refused attempt.
    Frame(ControlFlags::kHorn);
    EXPECT_NE(nullptr, cop->GetPursuit());
}

TEST_F(PlayerCopTest, BackupIsCalledOnceAndASecondPressWithinThepauseIsBusy) {
    // Two cops wait but one call takes one of them, so a cop is still free when the later presses
    // are refused.
    IdleCop(false);
    IdleCop(false);
    AI::Pursuit* p = Chase();
    ASSERT_NE(nullptr, p);
    SimTick += 400;
    SpeechRecorder rec(speech);
    Frame(ControlFlags::kCallBackUp);
    EXPECT_TRUE(cop->mBackupCalled);
    // The player cop and one computer cop.
    EXPECT_EQ(2u, p->mCopCount);
    EXPECT_EQ(0, BusyCues());
    EXPECT_EQ((std::vector<int>{41, 221, 19}), rec.Events());
    Frame(0);
    SimTick += 60;
    // The first press fell at tick 1400 and this one falls at 1462, after the release frame and
    // the 60 added ticks.
    Frame(ControlFlags::kCallBackUp);
    EXPECT_EQ(1, BusyCues());
    EXPECT_EQ(2u, p->mCopCount);
    // Long after, it is still called already in this pursuit.
    SimTick += 1000;
    Frame(0);
    // About 1060 ticks after the first press the pause no longer matters; mBackupCalled is what
    // refuses the call.
    Frame(ControlFlags::kCallBackUp);
    EXPECT_EQ(2, BusyCues());
    // No pursuit: busy.
    Frame(0);
    // The record goes back to the director here, so p is not read again.
    director->EndAndFree(p);
    Frame(ControlFlags::kCallBackUp);
    EXPECT_EQ(3, BusyCues());
}

TEST_F(PlayerCopTest, BackupRefusedByTheRaceIsBusyAndNoIdleCopGivesTheSupportBack) {
    AI::Pursuit* p = Chase();
    ASSERT_NE(nullptr, p);
    SimTick += 400;
    // No idle cop: no call, the support is handed back, no cue.
    Frame(ControlFlags::kCallBackUp);
    EXPECT_FALSE(cop->mBackupCalled);
    EXPECT_EQ(0, BusyCues());
    // A call that brings nobody must not eat into the race's limit, so the use is taken back.
    EXPECT_EQ(0, race->GetRacerEntry(0)->mSupportUses[3]);
    // Refused by the race's limit: busy.
    rules->SetKindLimit(3, 0);
    Frame(0);
    Frame(ControlFlags::kCallBackUp);
    EXPECT_EQ(1, BusyCues());
}

TEST_F(PlayerCopTest, HoldingTheRoadblockButtonIsBusyOnEveryFrameAfterTheFirst) {
    IdleCop(true);
    IdleCop(true);
    strip = std::make_unique<AI::Spikestrip>(nullptr);
    // The pool is filled by hand with the fixture's strip; TearDown empties the slot again.
    director->GetSpikeStrips()->mStrips[0] = strip.get();
    director->GetSpikeStrips()->mCount = 1;
    ai->mTuning.playerRoadblockWaitTime = 2.0f;
    AI::Pursuit* p = Chase();
    ASSERT_NE(nullptr, p);
    SimTick += 400;
    SpeechRecorder rec(speech);
    Frame(ControlFlags::kCallRoadBlock);
    // The wait of 2 seconds is 120 ticks at 60 a second. The call came at tick 1400, so the frame
    // stored is 1520, while SimTick already reads 1401.
    EXPECT_EQ(SimTick - 1 + 120, cop->mRoadblockFrame);
    EXPECT_TRUE(cop->mRoadblockCalled);
    EXPECT_EQ(p, director->mPendingRoadblockPursuit);
    EXPECT_GT(cop->mRoadblockFrame, 0);
    EXPECT_EQ(0, BusyCues());
    const std::vector<int> said = rec.Events();
    ASSERT_EQ(1u, said.size());
    // Either of two lines may announce the call, so both are accepted.
    EXPECT_TRUE(said[0] == 31 || said[0] == 32) << said[0];
    for (int f = 1; f <= 4; ++f) {
        // No release in between: each held frame adds one cue, so the total equals f.
        Frame(ControlFlags::kCallRoadBlock);
        EXPECT_EQ(f, BusyCues());
    }
}

TEST_F(PlayerCopTest, ARoadblockRefusedByTheRaceIsAnnouncedOnce) {
    IdleCop(true);
    IdleCop(true);
    strip = std::make_unique<AI::Spikestrip>(nullptr);
    director->GetSpikeStrips()->mStrips[0] = strip.get();
    director->GetSpikeStrips()->mCount = 1;
    // Cops and a strip are on hand, which leaves the race's limit as the reason for the refusal.
    rules->SetKindLimit(8, 0);
    ASSERT_NE(nullptr, Chase());
    SpeechRecorder rec(speech);
    // Calling the method directly skips the button handling, so two attempts can follow each other
    // without a release or a wait.
    EXPECT_FALSE(cop->CallRoadblock());
    EXPECT_EQ(1, rec.Count(201)) << "the refusal";
    EXPECT_EQ(1, speech->mRoadblockRefused[0]);
    rec.Clear();
    EXPECT_FALSE(cop->CallRoadblock());
    EXPECT_TRUE(rec.Events().empty()) << "silent once refused";
    // A refused call starts no waiting time.
    EXPECT_EQ(0, cop->mRoadblockFrame);
}

TEST_F(PlayerCopTest, HelicopterPastTheRaceLimitAnswers14OnceThenTheBusyCue) {
    rules->SetKindLimit(7, 0);
    ASSERT_NE(nullptr, Chase());
    SimTick += 400;
    SpeechRecorder rec(speech);
    Frame(ControlFlags::kCallCopter);
    EXPECT_EQ((std::vector<int>{53, 202}), rec.Events()) << "the call, then the refusal";
    EXPECT_EQ(0, BusyCues());
    EXPECT_EQ(1, speech->mHelicopterRefused[0]);
    rec.Clear();
    Frame(0);
    SimTick += 400;
    // The refusal flag set by the first press silences the speech this time, and the cue answers
    // instead.
    Frame(ControlFlags::kCallCopter);
    EXPECT_TRUE(rec.Events().empty());
    EXPECT_EQ(1, BusyCues());
    EXPECT_FALSE(cop->mHelicopterCalled);
}

TEST_F(PlayerCopTest, AHelicopterAllowedButNoneFreeGivesTheSupportBack) {
    ASSERT_NE(nullptr, Chase());
    SpeechRecorder rec(speech);
    // The limit of 5 from SetUp still allows the call, but no helicopter was provided. The spoken
    // lines match those of a race refusal; the refusal flag and the use count tell the two apart.
    EXPECT_FALSE(cop->CallHelicopter());
    EXPECT_EQ((std::vector<int>{53, 202}), rec.Events());
    EXPECT_EQ(0, race->GetRacerEntry(0)->mSupportUses[7]);
    EXPECT_EQ(0, speech->mHelicopterRefused[0]) << "not refused by the race";
}

TEST_F(PlayerCopTest, JoiningAPursuitClearsTheCallsAndLeavingTurnsTheSirenOff) {
    AI::Pursuit* p = Chase();
    ASSERT_NE(nullptr, p);
    EXPECT_TRUE(cop->IsSirenOn());
    // Set by hand to stand for calls made in the first pursuit. Leaving clears the roadblock
    // frame, and the flags are checked after the next join.
    cop->mBackupCalled = cop->mHelicopterCalled = true;
    cop->mRoadblockFrame = 5;
    director->EndAndFree(p);
    EXPECT_FALSE(cop->IsSirenOn());
    EXPECT_EQ(0, cop->mRoadblockFrame);
    ASSERT_NE(nullptr, Chase());
    EXPECT_FALSE(cop->mBackupCalled);
    EXPECT_FALSE(cop->mHelicopterCalled);
    EXPECT_EQ(0, cop->mLastCallFrame);
    cop->Reset();
    EXPECT_FLOAT_EQ(-1.0f, cop->mCourseDistance);
    EXPECT_EQ(AI::kEntityPlayerCop, cop->GetType());
}

}  // namespace

namespace {

TEST_F(PlayerCopTest, ThePlayerCopOptionPutsTheFirstPlayerInAPoliceCar) {
    // This local hides the fixture's member of the same name, which TearDown still uses for the
    // sound values.
    const int32_t saved = gOptions.flags[OPT_playercop];
    for (int option : {1, 0}) {
        gOptions.flags[OPT_playercop] = option;
        // Cleared before each pass, so a 1 afterwards can only come from Setup.
        rules->mGrid[0].mCop = 0;
        race->Setup(false);
        EXPECT_EQ(option, rules->mGrid[0].mCop);
        // Without the option the place depends on the number of AI racers: with 3 of them it is 7
        // - 3 = 4.
        EXPECT_EQ(option ? 8 : 7 - rules->mAIRacers, rules->mGrid[0].mStartPosition);
    }
    gOptions.flags[OPT_playercop] = saved;
}

}  // namespace
