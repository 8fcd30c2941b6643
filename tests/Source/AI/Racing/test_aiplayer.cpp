// The human player's race car on the demo road: scripted control records
// drive it through the same per-tick Drive as every AI car, the replay of
// those records gives the same car bit for bit, a finished car is held, a
// reset is refused while a pursuing cop is near, and a blown tyre is heard.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "tests/Source/AI/ScriptedDrivingEnv.h"
#include "Source/AI/Pursuit/Spikestrip.h"
#include "Source/AI/Racing/AIPlayer.h"
#include "Source/Audio/Audio.h"
#include "Source/Core/Game/InputSystem.h"
#include "Source/Core/SystemManager.h"
#include "Source/FrontEnd/FrontEnd.h"
#include "tests/Source/Audio/SoundProbe.h"

namespace {

constexpr int kUpdates = 1500;  // 3,000 ticks

class PlayerCarTest : public ScriptedDrivingEnv {
protected:
    void SetUp() override { SetUpDriving({{true, false, 0}}); }

    // The player's car on the grid, facing +x along the road, the race running.
    void StartRace() {
        ResetGrid();
        player = new ("AI::Entity", CLASS_LEVEL) AI::AIPlayer(nullptr);
        ASSERT_TRUE(player);
        QVVehicle* car = DemoCar("ts50", player, 0, true, 0, VECTOR3{5, 0, 6});
        ASSERT_TRUE(car);
        player->SetActive(true);
        ai->SetPlayerEntity(0, player);
        RaceStarted = true;
        RaceTicks = 1000;
    }

    // The AI updates in the game's tick order: the player's car drives
    // itself through Drive as any AI car; its position after each update.
    std::vector<VECTOR3> Run(int updates) {
        std::vector<VECTOR3> trace;
        for (int i = 0; i < updates; ++i) {
            Tick([this] { player->Drive(false); });
            Tick();
            trace.push_back(manager->GetCarInSlot(0)->mBody->position);
        }
        return trace;
    }

    AI::AIPlayer* player = nullptr;
};

TEST_F(PlayerCarTest, ScriptedControlsDriveThePlayerAndTheReplayRepeatsItBitForBit) {
    ControlScript script;
    ai->mScriptedControls = ScriptedControlSource;
    ai->mScriptedContext = &script;
    StartRace();
    const std::vector<VECTOR3> live = Run(kUpdates);
    ASSERT_EQ(size_t(kUpdates), live.size());
    EXPECT_EQ(kUpdates, script.calls[0]) << "one record per update";
    EXPECT_EQ(kUpdates, replay->GetCount());
    const auto step = [&](int update) { return live[size_t(update)].x - live[size_t(update - 1)].x; };
    EXPECT_GT(live[99].x, live[0].x + 25.0f);
    EXPECT_LT(step(199), 0.5f * step(99)) << "the brake run did not slow the car";
    EXPECT_GT(live[449].x, live[209].x + 50.0f) << "the second run";
    EXPECT_NE(live[99].z, live[0].z) << "the wheel never turned the car";
    for (const VECTOR3& p : live) ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));

    // Played back from the same start, without the scripted source.
    replay->SetPlaybackEnd();
    rules->mReplayPlayback = true;
    replay->LevelReset();
    ai->mScriptedControls = nullptr;
    StartRace();
    const std::vector<VECTOR3> played = Run(kUpdates);
    ASSERT_EQ(live.size(), played.size());
    EXPECT_EQ(0, std::memcmp(live.data(), played.data(), live.size() * sizeof(VECTOR3)));
}

TEST_F(PlayerCarTest, AFailedPlaybackAsksTheFrontEndToLeaveTheReplay) {
    StartRace();
    FrontEnd* fe = new ("FrontEnd", CLASS_LEVEL) FrontEnd();
    gSystemManager->SetSlot(SLOT_FRONTEND, fe);
    fe->InRaceState = 0;
    rules->mReplayPlayback = true;  // nothing recorded: the playback fails at once
    ControlInput c;
    AI::ReadPlayerControls(*player, &c);
    EXPECT_EQ(kFlowReplayEnded, fe->InRaceState);
    gSystemManager->SetSlot(SLOT_FRONTEND, nullptr);
    delete fe;
}

// The finished player's car: a reset flagged in the race's first 100 ticks
// is dropped; later the player's pedals count for nothing, the handbrake
// holds for 1200 frames after the finish, and only the horn and the
// steering flag pass.
TEST_F(PlayerCarTest, AFinishedCarIsHeldWhateverThePlayerDoes) {
    ControlScript script;
    script.useFixed = true;
    script.fixed.mThrottle = 255;
    script.fixed.mBrake = 40;
    script.fixed.mSteering = 50;
    script.fixed.mFlags = ControlFlags::kHorn | ControlFlags::kSteeringAnalog | ControlFlags::kThrottleAnalog |
                          ControlFlags::kLookBehind;
    ai->mScriptedControls = ScriptedControlSource;
    ai->mScriptedContext = &script;
    StartRace();

    SimTick = 5000;
    RaceTicks = 10;
    player->SetResetPending(true);
    ControlInput c;
    player->DriveNormal(&c);
    EXPECT_FALSE(player->IsResetPending()) << "a finish flagged 10 ticks into the race is dropped";
    EXPECT_EQ(255, c.mThrottle);

    RaceTicks = 4000;
    player->SetResetPending(true);  // finished at frame 5000
    struct Case {
        int frame;
        bool handbrake;
    } cases[] = {{5000, true}, {5000 + 1199, true}, {5000 + 1200, false}, {5000 + 5000, false}};
    for (const Case& k : cases) {
        SimTick = k.frame;
        ControlInput held;
        player->DriveNormal(&held);
        EXPECT_TRUE(player->IsResetPending());
        EXPECT_EQ(0, held.mThrottle) << k.frame;
        EXPECT_EQ(0, held.mBrake) << k.frame;
        EXPECT_EQ(50, held.mSteering) << "the player still steers";
        const uint32_t kept = ControlFlags::kHorn | ControlFlags::kSteeringAnalog;
        EXPECT_EQ(kept | (k.handbrake ? ControlFlags::kHandBrake : 0u), held.mFlags) << k.frame;
    }

    // Through the car's own tick the car gets the held record.
    SimTick = 5010;
    player->Drive(true);
    EXPECT_EQ(0, manager->GetCarInSlot(0)->mControls.throttle);
    EXPECT_NE(0, manager->GetCarInSlot(0)->mControls.handbrake);
}

TEST_F(PlayerCarTest, RunningOverAStripTellsTheRadioOnce) {
    StartRace();
    Speech* speech = new ("Speech", CLASS_LEVEL) Speech();
    ASSERT_TRUE(speech);
    gSystemManager->SetSlot(SLOT_SPEECH, speech);
    SimTick = 3000;
    ControlInput c;
    player->DriveNormal(&c);
    EXPECT_EQ(0, speech->mPursuitFlag1) << "no strip yet";
    player->SetSpikeHit(1);
    player->DriveNormal(&c);
    EXPECT_EQ(1, speech->mPursuitFlag1);
    // A flag the radio has already marked is left as it is.
    speech->mPursuitFlag1 = 2;
    player->DriveNormal(&c);
    EXPECT_EQ(2, speech->mPursuitFlag1) << "only a clear flag is set";
}

TEST_F(PlayerCarTest, ATyreBlowingOutIsHeardOnceAtTheCar) {
    StartRace();
    ASSERT_NE(nullptr, GetSubsystem<Audio>(SLOT_AUDIO));
    SoundProbe probe;
    audio::gWorld.players[0].listener = player->GetVehicle()->mBody->position;
    AI::PlayTyreBlowOut(player);
    ASSERT_EQ(1, probe.PlaysOnChannel(118));
    ASSERT_NE(nullptr, probe.engine.Last());
    EXPECT_EQ(4, probe.engine.Last()->patch);
    // Out of earshot (25 m) nothing plays.
    audio::gWorld.players[0].listener.x += 40.0f;
    AI::PlayTyreBlowOut(player);
    EXPECT_EQ(1, probe.PlaysOnChannel(118));
}

TEST_F(PlayerCarTest, AResetIsRefusedWhileAPursuingCopIsNear) {
    SetRows({{true, false, 0}, {false, true, 1}});
    StartRace();
    AI::AIPlayer* cop = new ("AI::Entity", CLASS_LEVEL) AI::AIPlayer(nullptr);  // any entity with a position
    ASSERT_TRUE(cop);
    cop->SetActive(true);
    ai->GetPursuitDirector()->mDefs.playerBustResetCopDist = 30.0f;
    EXPECT_TRUE(player->IsClearOfPursuers()) << "not in a pursuit";

    AI::Pursuit pursuit;
    pursuit.mCops[0] = cop;
    pursuit.mCopCount = 1;
    player->JoinPursuit(&pursuit);
    QVVehicle* copCar = DemoCar("ts50", cop, 3, true, 1, VECTOR3{5, 0, 11});  // 5 units away
    ASSERT_TRUE(copCar);
    EXPECT_FALSE(player->IsClearOfPursuers());

    // The game's control listener asks before it resets the car.
    RaceStarted = true;
    RaceTicks = 5000;
    QVVehicle* car = manager->GetCarInSlot(0);
    EXPECT_EQ(player, car->GetPlayerController());
    const int resets = car->mState.resetCount;
    ControlInput reset;
    reset.mFlags = ControlFlags::kReset;
    car->mResetCooldown = 0;
    CarControlListener::Instance().ProcessForCar(player, reset);
    EXPECT_TRUE(car->mResetRefused);
    EXPECT_EQ(resets, car->mState.resetCount);

    copCar->mBody->position.z = 6.0f + 40.0f;  // 40 units away
    EXPECT_TRUE(player->IsClearOfPursuers());
    player->LeavePursuit(&pursuit);
    EXPECT_TRUE(player->IsClearOfPursuers());
    EXPECT_EQ(1, player->GetPursuitsJoined());
}

}  // namespace
