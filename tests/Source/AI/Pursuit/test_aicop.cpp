// The AI cop on the demo road: its radar (speed limit, reversing, blown
// tyres, the finish immunity, no radar while a human plays the cop), its
// state machine driven by events, the cycle from speed trap to ticket and
// back, the siren it switches with a pursuit, the stun a ram gives, and the
// roadblock a racer rams.
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <vector>

#include "Source/AI/Pursuit/AICop.h"
#include "Source/AI/Pursuit/Pursuit.h"
#include "Source/AI/Pursuit/Spikestrip.h"
#include "Source/AI/Racing/AIPlayer.h"
#include "Source/Core/Game/ControlInput.h"
#include "Source/Core/GameClock.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/World/Bodies/Newton.h"
#include "tests/Source/AI/Pursuit/PoliceRoadEnv.h"

namespace {

// A cop that notes every speeder its radar or a ram hands on.
class WatchingCop : public AI::AICop {
public:
    // The base version is not called, so a detection here only lands in the two lists. The cop
    // starts no chase from it and can report the same car again on its next look.
    void OnSpeederDetected(AI::Entity* speeder, bool announce) override {
        detected.push_back(speeder);
        announced.push_back(announce);
    }
    // The two lists grow together: entry i of announced belongs to entry i of detected. The
    // pointers are borrowed, as the fixture's list of made entities owns the cars.
    std::vector<AI::Entity*> detected;
    std::vector<bool> announced;
};

// Fixture of one cop and one player car on the straight road. Both pointers stay null until a test
// calls Spawn, which has to come first.
class CopTest : public PoliceRoadEnv {
protected:
    void SetUp() override {
        CarsEnv::SetUp();
        // PoliceRoadEnv has no SetUp of its own, so the road, the entity list and the fixed
        // SimTick of 100000 exist only after this call. Its TearDown puts the saved values back.
        SetUpRoad({{true, false, 0}, {false, true, 1}});
        // With a radar time of one second the range in units equals the speed in mph, so 61 mph
        // reaches 61 units and the numbers match the CopRadar table.
        ai->mTuning.copRadarTime = 1.0f;
    }

    // The player's car `gap` ahead of a parked cop, both facing +x.
    void Spawn(float gap) {
        player = Make<AI::AIPlayer>(nullptr);
        cop = Make<WatchingCop>();
        ASSERT_TRUE(DemoCar("ts50", cop, 3, true, 1, VECTOR3{100, 0, 10}));
        // The road runs from x 0 to 400 with the cop at 100, so a gap of 30 puts the player at
        // 130, well inside it.
        ASSERT_TRUE(DemoCar("ts50", player, 0, true, 0, VECTOR3{100 + gap, 0, 10}));
        player->SetActive(true);
        cop->SetActive(true);
        ai->SetPlayerEntity(0, player);
        cop->UpdateRoute();
        player->UpdateRoute();
        // Measured only once both cars are placed. No test steps the physics afterwards, so this
        // gap holds however the speed is changed later.
        Measure();
    }
    // The distances and neighbour lists as an AI update leaves them.
    void Measure() {
        list->RecomputePair(cop->GetListIndex(), player->GetListIndex());
        cop->RebuildNeighbours();
        player->RebuildNeighbours();
    }
    // Writes the forward speed straight into the vehicle in m/s, about 27 for 61 mph, without
    // moving the car. A negative mph means reversing.
    void SetSpeedMph(AI::Car* car, float mph) { car->GetVehicle()->mLocalVelocity.z = mph * AI::kMphToMs; }

    AI::AIPlayer* player = nullptr;
    WatchingCop* cop = nullptr;
};

TEST(CopRadar, CatchesSpeedersReversersAndBlownTyresWithinItsRange) {
    // Range is speed times radar time, edge included: 61 mph reaches 61 but not 62. Slow targets
    // get a least range lying between 39 and 41, which is why reversing at 20 mph is caught at 30.
    // The speed limit is strict, so 60 is allowed, and the reversing limit lies between 15 and 20.
    const struct {
        const char* what;
        float distance, mph;
        bool blown, caught;
    } cases[] = {
        {"55 mph at 30: within the limit", 30.0f, 55.0f, false, false},
        {"61 mph at 30: over the limit", 30.0f, 61.0f, false, true},
        {"61 mph at 61: the range is the speed for a second", 61.0f, 61.0f, false, true},
        {"61 mph at 62: out of range", 62.0f, 61.0f, false, false},
        {"reversing at 20 mph", 30.0f, -20.0f, false, true},
        {"reversing at 15 mph", 30.0f, -15.0f, false, false},
        {"a blown tyre at 10 mph", 39.0f, 10.0f, true, true},
        {"a blown tyre beyond the least range", 41.0f, 10.0f, true, false},
        {"60 mph is the limit itself", 10.0f, 60.0f, false, false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.caught, AI::AICop::RadarCatches(c.distance, c.mph, c.blown, 1.0f)) << c.what;
    // 61 mph for two seconds reaches 122, past the 100 asked for; one second would reach only 61.
    EXPECT_TRUE(AI::AICop::RadarCatches(100.0f, 61.0f, false, 2.0f)) << "a longer radar time reaches farther";
}

TEST(CopStun, ARamStunsByItsImpulsePerMass) {
    // Strength is (impulse per mass - 3) * 0.05, held between 0 and 1. Here the input is 31, so 28
    // * 0.05 gives 1.4.
    EXPECT_FLOAT_EQ(1.0f, AI::AICop::RamStunStrength(3.0f + 1.4f / 0.05f)) << "1.4 is cut to 1";
    EXPECT_FLOAT_EQ(0.0f, AI::AICop::RamStunStrength(2.5f)) << "-0.025 does not stun";
    EXPECT_FLOAT_EQ(0.0f, AI::AICop::RamStunStrength(3.0f));
    EXPECT_NEAR(0.5f, AI::AICop::RamStunStrength(13.0f), 1e-6f);
}

TEST(CopNames, StatesAndEventsHaveTheirNames) {
    EXPECT_STREQ("Inactivated", AI::AICop::GetStateName(0));
    EXPECT_STREQ("pursuitAcceleration", AI::AICop::GetStateName(4));
    EXPECT_STREQ("AwaitingReassignment", AI::AICop::GetStateName(8));
    // States run from 0 to 8, and a number on either side must give the placeholder rather than
    // read outside the names.
    EXPECT_STREQ("???", AI::AICop::GetStateName(9));
    EXPECT_STREQ("???", AI::AICop::GetStateName(-1));
    EXPECT_STREQ("CopEventNOP", AI::AICop::GetEventName(0));
    // Event 4 is a gap inside the range, so a bounds check alone would not cover it; 13 is the
    // first number past the end.
    EXPECT_STREQ("???", AI::AICop::GetEventName(4));
    EXPECT_STREQ("CopEventArrivedAtSpeedTrap", AI::AICop::GetEventName(11));
    EXPECT_STREQ("CopEventPulloverAndWait", AI::AICop::GetEventName(12));
    EXPECT_STREQ("???", AI::AICop::GetEventName(13));
}

TEST_F(CopTest, TheRadarFindsTheSpeederAmongItsNeighbours) {
    Spawn(30.0f);
    SetSpeedMph(player, 55.0f);
    EXPECT_FALSE(cop->LookForSpeeders());
    EXPECT_TRUE(cop->detected.empty()) << "55 mph is not speeding";

    SetSpeedMph(player, 61.0f);
    cop->LookForSpeeders();
    ASSERT_EQ(1u, cop->detected.size());
    EXPECT_EQ(player, cop->detected[0]);
    EXPECT_FALSE(cop->announced[0]) << "the radar does not announce";

    SetSpeedMph(player, -20.0f);
    cop->LookForSpeeders();
    // The list is never cleared, so each count includes the earlier catches: one for 61 mph, one
    // for reversing.
    EXPECT_EQ(2u, cop->detected.size()) << "reversing fast";

    SetSpeedMph(player, 10.0f);
    cop->LookForSpeeders();
    // The count stays at 2, which shows that 10 mph alone is not enough and that the next catch
    // comes from the tyre.
    EXPECT_EQ(2u, cop->detected.size());
    player->GetVehicle()->mDamage.blownTyres = 0x2;
    cop->LookForSpeeders();
    EXPECT_EQ(3u, cop->detected.size()) << "a blown tyre at any speed";
}

TEST_F(CopTest, NoRadarWhileAHumanDrivesACopOrTheCarIsInItsGrace) {
    Spawn(30.0f);
    // 80 mph at 30 units is well within the radar's reach, so the empty lists below come from the
    // two exemptions and not from speed or distance.
    SetSpeedMph(player, 80.0f);
    AI::gNoPlayerCop = false;
    cop->LookForSpeeders();
    EXPECT_TRUE(cop->detected.empty());
    AI::gNoPlayerCop = true;
    ai->mTuning.perp.gracePeriod = 5.0f;  // 300 frames
    player->StartGracePeriod();
    cop->LookForSpeeders();
    EXPECT_TRUE(cop->detected.empty()) << "in its grace after a chase";
    // The clock moves only by hand here. The grace covers 300 ticks, so 301 is just past its end.
    SimTick += 301;
    cop->LookForSpeeders();
    EXPECT_EQ(1u, cop->detected.size());
}

TEST_F(CopTest, ARamStartsAChaseUnlessAHumanPlaysTheCop) {
    Spawn(6.0f);
    // The report is built by hand and passed straight to OnImpact, so no real collision is needed.
    // The braces zero the fields not set below.
    CollisionReport ram{};
    ram.otherBody = player->GetBody();
    ram.kind = 2;
    ram.impulse = 100.0f;
    ram.effectiveMass = 1.0f;
    AI::gNoPlayerCop = false;
    cop->OnImpact(&ram);
    EXPECT_TRUE(cop->detected.empty()) << "a human cop plays";
    AI::gNoPlayerCop = true;
    cop->OnImpact(&ram);
    ASSERT_EQ(1u, cop->detected.size());
    EXPECT_TRUE(cop->announced[0]) << "a ram is announced";
    cop->SetRoadblockCop(true);
    // The same report that was just caught is sent again, so only the roadblock flag can keep the
    // count at 1.
    cop->OnImpact(&ram);
    EXPECT_EQ(1u, cop->detected.size()) << "a roadblock stands firm";
}

TEST_F(CopTest, AChasingCopIsStunnedByItsSpeedersRam) {
    Spawn(6.0f);
    // The chase is a local that dies before TearDown deletes the cop, so the cop must have left it
    // by the end of the test.
    AI::Pursuit chase;
    chase.mSpeeder = player;
    cop->JoinPursuit(&chase);
    ASSERT_TRUE(cop->InPursuit());
    CollisionReport ram{};
    ram.otherBody = player->GetBody();
    ram.kind = 2;
    ram.effectiveMass = 2.0f;
    ram.impulse = 2.0f * 2.5f;  // strength -0.025
    cop->OnImpact(&ram);
    EXPECT_EQ(0, cop->GetStunFramesLeft());
    // Dividing 1000 by this zero would give an infinite strength and so a full stun. The no-stun
    // cases run before the real one, while the count is still 0.
    ram.effectiveMass = 0.0f;
    ram.impulse = 1000.0f;
    cop->OnImpact(&ram);
    EXPECT_EQ(0, cop->GetStunFramesLeft()) << "no mass term: no division, no stun";
    ram.effectiveMass = 2.0f;
    // 62 over a mass of 2 is 31, which gives 1.4, cut to 1 and so the longest stun.
    ram.impulse = 2.0f * (3.0f + 1.4f / 0.05f);  // strength 1.4
    cop->OnImpact(&ram);
    EXPECT_EQ(cop->GetMaxStunPeriod(), cop->GetStunFramesLeft()) << "a full stun";
    cop->LeavePursuit(&chase);
    // SimTick has not moved since the ram, so the stun was cleared by leaving and did not run out.
    EXPECT_EQ(0, cop->GetStunFramesLeft()) << "the stun ends with the chase";
}

TEST(CopRadar, ARacerAboutToFinishIsImmune) {
    // The arguments are speed, distance left and time. The racer is immune when speed times time
    // is strictly more than the distance, here 10 * 20 = 200 against 100.
    EXPECT_TRUE(AI::AICop::FinishImmune(10.0f, 100.0f, 20.0f)) << "200 units in 20 s: it will finish";
    EXPECT_FALSE(AI::AICop::FinishImmune(10.0f, 200.0f, 20.0f)) << "exactly 200 is not beyond";
    EXPECT_FALSE(AI::AICop::FinishImmune(10.0f, 300.0f, 20.0f));
    EXPECT_FALSE(AI::AICop::FinishImmune(-10.0f, 100.0f, 20.0f)) << "reversing away from it";
}

TEST_F(CopTest, EventsDriveTheStates) {
    Spawn(30.0f);
    // The rows form a chain: each event meets the state the row before left, so their order
    // matters. A detected speeder alone leaves the cop in its trap; only the started pursuit moves
    // it on. The unnamed event 4 changes nothing.
    const struct {
        int event, state;
        bool active;
    } steps[] = {
        {AI::kCopEventDeactivate, AI::kCopInactivated, false},
        {AI::kCopEventSpeedTrap, AI::kCopEnterSpeedTrap, true},
        {AI::kCopEventArrivedAtSpeedTrap, AI::kCopSpeedTrap, true},
        {AI::kCopEventNOP, AI::kCopSpeedTrap, true},
        {AI::kCopEventSpeederDetected, AI::kCopSpeedTrap, true},
        {AI::kCopEventPursuitStarted, AI::kCopPursuit, true},
        {AI::kCopEventSpeederStopped, AI::kCopTicket, true},
        {AI::kCopEventRoadblock, AI::kCopRoadblock, true},
        {AI::kCopEventPulloverAndWait, AI::kCopPulloverAndWait, true},
        {4, AI::kCopPulloverAndWait, true},
    };
    for (const auto& s : steps) {
        cop->HandleEvent(s.event);
        EXPECT_EQ(s.state, cop->GetState()) << AI::AICop::GetEventName(s.event);
        EXPECT_EQ(s.active, cop->IsActive()) << AI::AICop::GetEventName(s.event);
    }
    cop->HandleEvent(AI::kCopEventSpeedTrap);
    cop->HandleEvent(AI::kCopEventArrivedAtSpeedTrap);
    // The arrival stamps the current tick, and the clock stands still in this test, so the match
    // is exact.
    EXPECT_EQ(SimTick, cop->mTrapStart);
    EXPECT_TRUE(cop->IsParked());

    // A roadblock cop whose speeder got away parks and waits where it stands.
    cop->SetRoadblockCop(true);
    cop->HandleEvent(AI::kCopEventSpeederEscaped);
    EXPECT_EQ(AI::kCopPulloverAndWait, cop->GetState());
    EXPECT_EQ(SimTick, cop->mPullOverStart);
    EXPECT_EQ(0, cop->mPullOverDuration);
    EXPECT_TRUE(cop->IsParked());
}

TEST_F(CopTest, ABustPullsTheCopOverAndTheTicketSendsItBackToATrap) {
    Spawn(30.0f);
    AI::Pursuit chase;
    chase.mSpeeder = player;
    cop->JoinPursuit(&chase);
    // Joining moves the cop to the pursuit state and starts the siren by itself; the test sends no
    // event.
    EXPECT_EQ(AI::kCopPursuit, cop->GetState());
    EXPECT_EQ(1, cop->GetVehicle()->mSiren) << "the siren sounds in a chase";
    EXPECT_TRUE(cop->IsSirenOn());

    rules->SetSetting(kSettingGameMode, 0);
    cop->Command(AI::kPursuitBust);
    EXPECT_EQ(AI::kCopPulloverAndWait, cop->GetState());
    EXPECT_TRUE(cop->IsPullingOver());

    // The outcome is set before the cop leaves, because leaving a chase that ended in a bust is
    // what leads to the ticket state.
    chase.mStatus = AI::kPursuitBust;
    cop->LeavePursuit(&chase);
    EXPECT_FALSE(cop->InPursuit());
    EXPECT_EQ(0, cop->GetVehicle()->mSiren) << "and stops with it";
    EXPECT_EQ(AI::kCopTicket, cop->GetState());

    // Ticket written: back to a trap where it stands, parked the next time.
    cop->SetDrivingState(AI::kNormal);
    ControlInput control{};
    // Each call moves the cop on by one state: the first from ticket to entering a trap, the
    // second from there to the trap itself.
    cop->DriveNormal(&control);
    EXPECT_EQ(AI::kCopEnterSpeedTrap, cop->GetState());
    cop->DriveNormal(&control);
    EXPECT_EQ(AI::kCopSpeedTrap, cop->GetState());
    EXPECT_TRUE(cop->IsParked());
    EXPECT_EQ(0, cop->GetPreferredDirection()) << "no chase direction outside a chase";
}

// Only a cop the director set at a roadblock, in its roadblock state, counts
// as the roadblock: ramming it marks the car hit and starts the camera.
TEST_F(CopTest, ACarRammingACopHoldingARoadblockIsMarkedHitAndFilmed) {
    Spawn(6.0f);
    CollisionReport ram{};
    ram.otherBody = cop->GetBody();
    ram.kind = 2;
    ram.impulse = 10.0f * player->GetBodyConst()->mass;  // 10 m/s, over 20 mph
    // Only the first row has both the director's flag and the roadblock state. Each other row
    // lacks one of them and must leave the player unmarked.
    const struct {
        bool roadblockCop;
        int event;
        bool atRoadblock;
    } cases[] = {
        {true, AI::kCopEventRoadblock, true},
        {false, AI::kCopEventRoadblock, false},    // a patrol cop
        {true, AI::kCopEventSpeedTrap, false},     // sent elsewhere
        {true, AI::kCopEventPursuitStarted, false},
    };
    for (const auto& c : cases) {
        cop->SetRoadblockCop(c.roadblockCop);
        cop->HandleEvent(c.event);
        // Both marks are cleared each round, or those set by the first case would still be
        // standing in the cases that expect none.
        player->mHitFlag = false;
        player->mCameraArmed = false;
        player->OnImpact(&ram);
        const char* what = AI::AICop::GetEventName(c.event);
        EXPECT_EQ(c.atRoadblock, AI::IsCopAtRoadblock(cop)) << c.roadblockCop << " " << what;
        EXPECT_EQ(c.atRoadblock, player->mHitFlag) << c.roadblockCop << " " << what;
        EXPECT_EQ(c.atRoadblock, player->mCameraArmed) << c.roadblockCop << " " << what;
    }
    // The check takes any entity, so a car that is not a cop and a null pointer both answer false.
    EXPECT_FALSE(AI::IsCopAtRoadblock(player));
    EXPECT_FALSE(AI::IsCopAtRoadblock(nullptr));
}

TEST_F(CopTest, ResetGivesAnIdleCopWithItsSirenOff) {
    Spawn(30.0f);
    AI::Pursuit chase;
    chase.mSpeeder = player;
    cop->JoinPursuit(&chase);
    cop->mMode = AI::kCopChaseLag;
    // Reset is called in the middle of the chase, without LeavePursuit, so it has to drop the
    // pursuit and silence the siren itself.
    cop->Reset();
    EXPECT_EQ(AI::kCopInactivated, cop->GetState());
    EXPECT_FALSE(cop->InPursuit());
    EXPECT_EQ(0, cop->mMode);
    // A reset cop prefers direction 1, unlike one that has left a chase and gone back to its trap,
    // which has 0.
    EXPECT_EQ(1, cop->GetPreferredDirection());
    EXPECT_EQ(-1, cop->mLastPathGap);
    EXPECT_EQ(0, cop->GetVehicle()->mSiren);
    EXPECT_EQ(8, cop->mUnitNumber);
}

}  // namespace
