// Whole races with the police on the demo track, headless: the scripted
// player speeds past a patrol cop at its speed trap, the cop's radar starts a
// pursuit, the pursuit brings a roadblock and the helicopter, and ends in a
// bust whose arrest scene plays, or, in a short pursuit, in an escape.
// Both races replay bit for bit from their replay records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Source/AI/AISystem.h"
#include "Source/AI/Pursuit/AICop.h"
#include "Source/AI/Pursuit/Helicopter.h"
#include "Source/AI/Pursuit/Locations.h"
#include "Source/AI/Pursuit/Spikestrip.h"
#include "Source/AI/Pursuit/PursuitDirector.h"
#include "Source/AI/Road/RoadMath.h"
#include "Source/AI/Road/RoadNetwork.h"
#include "Source/AI/Tuning.h"
#include "Source/Core/Game/ControlInput.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Game/InputSystem.h"
#include "Source/Core/Game/Replay.h"
#include "Source/Core/Game/Simulation.h"
#include "Source/Core/GameClock.h"
#include "Source/Game_Objects/car/CarManager.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/World/Bodies/Newton.h"
#include "Source/World/Characters/CharacterSystem.h"
#include "tests/Source/RoadDriver.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/CarBodies.h"
#include "tests/support/DemoTreeSuite.h"
#include "tests/support/WholeGameRace.h"

namespace {

// What the scripted player does: race along the road well over the cops'
// limit, flat out (faster than a chasing cop drives), brake to a stop and
// wait, or give up: brake to a stop and let go of everything, so a cop that
// noses into the car pushes it about.
enum class Driving { Speed, FlatOut, Stop, GiveUp };
Driving gDriving = Driving::Speed;
bool gStopped = false;  // the car giving up has come to a stop

bool ScriptedPlayer(void*, int player, ControlInput* out) {
    if (gDriving == Driving::GiveUp) {
        std::memset(static_cast<void*>(out), 0, sizeof *out);
        if (testsupport::PlayerSpeed(player) <= 0.2f) gStopped = true;
        out->mBrake = gStopped ? 0 : 255;
        return true;
    }
    if (gDriving == Driving::Stop) {
        std::memset(static_cast<void*>(out), 0, sizeof *out);
        out->mBrake = testsupport::PlayerSpeed(player) > 0.2f ? 255 : 0;
        return true;
    }
    // About 75 mph, over the cops' 60; flat out about 130 mph.
    return testsupport::DriveAlongRoad(player, out, gDriving == Driving::FlatOut ? 60.0f : 33.5f);
}

using testsupport::BodyState;
using testsupport::SameBits;

class PursuitRaceTest : public testsupport::DemoTreeSuite {
protected:
    void SetUp() override {
        DemoTreeSuite::SetUp();
        if (HasFatalFailure()) return;
        gDriving = Driving::Speed;
        gStopped = false;
    }
    void TearDown() override {
        gDriving = Driving::Speed;
        gStopped = false;
        game.Stop();
    }

    // The player alone with the police, hard difficulty, no traffic.
    static void WithPolice(GameRules* rules) {
        rules->mCopsOn = 1;
        rules->mAIRacers = 0;
        rules->mTrafficLevel = 0;
        rules->mLaps = 5;
        rules->mDifficulty = 2;
        rules->SetSetting(kSettingDifficulty, 2);
    }
    // The same on easy: the first pursuits follow at a distance.
    static void WithEasyPolice(GameRules* rules) {
        WithPolice(rules);
        rules->mDifficulty = 0;
        rules->SetSetting(kSettingDifficulty, 0);
    }

    // The last two police cars of the grid hold roadblocks.
    static void TwoRoadblockCops(GameRules* rules) {
        int marked = 0;
        for (int i = kGridEntries - 1; i >= 0 && marked < 2; --i)
            if (rules->mGrid[i].mCop && !rules->mGrid[i].mHuman) {
                rules->mGrid[i].mRoadblock = 1;
                ++marked;
            }
    }

    // Runs ticks, recording the bodies, until the condition holds or the
    // limit passes; whether it held.
    template <class F>
    bool RunUntil(F done, int limit) {
        for (int t = 0; t < limit; ++t) {
            if (done()) return true;
            game.Ticks(1);
            if (hook) hook();
            recorded.push_back(testsupport::SnapshotCarBodies());
        }
        return done();
    }

    // The same race again from its replay record, to where the record ends.
    void ExpectReplayMatches() {
        AI::System* ai = GetSubsystem<AI::System>(SLOT_AI);
        GameRules* rules = GetGameRules();
        ai->mScriptedControls = nullptr;
        Replay* replay = GetReplay();
        ASSERT_NE(nullptr, replay);
        replay->SetPlaybackEnd();
        rules->mReplayPlayback = 1;
        GameLevelReset();
        escalated = -1;
        for (size_t t = 0; t < recorded.size(); ++t) {
            game.Ticks(1);
            if (hook) hook();
            ASSERT_TRUE(SameBits(recorded[t], testsupport::SnapshotCarBodies())) << "the replay parts from the race at tick " << t;
        }
        rules->mReplayPlayback = 0;
    }

    AI::Pursuit* RunningPursuit(AI::PursuitDirector* director) {
        for (int i = 0; i < AI::kPursuitRecords; ++i)
            if (director->GetPursuit(i)->IsRunning()) return director->GetPursuit(i);
        return nullptr;
    }

    // The opening of each new pursuit calls both a roadblock with a strip
    // and the helicopter, and its backup falls due at once. Run after every
    // tick, in the race and in its replay alike.
    void Escalate() {
        AI::PursuitDirector* director = GetSubsystem<AI::System>(SLOT_AI)->GetPursuitDirector();
        AI::Pursuit* p = RunningPursuit(director);
        if (!p || p->mSerial == escalated) return;
        escalated = p->mSerial;
        if (p->mRoadblockKind == -1 && director->IsRoadblockPossible(p)) {
            p->mRoadblockKind = 2;
            director->mRoadblockPursuit = p;
        }
        p->mHelicopterWanted = true;
        p->mBackupRequested = false;
        p->mBackupFrame = SimTick;
    }
    // The helicopter of an escalated pursuit takes off without its delay.
    void HurryHelicopter() {
        AI::PursuitDirector* director = GetSubsystem<AI::System>(SLOT_AI)->GetPursuitDirector();
        AI::Pursuit* p = RunningPursuit(director);
        if (!p) return;
        if (p->mHelicopter && !p->mHelicopter->mFlying) p->mHelicopterLaunchFrame = SimTick;
        if (p->mHelicopter && p->mHelicopter->mFlying) sawHelicopter = true;
        if (p->mRoadblockLocation != -1) sawRoadblock = true;
    }
    // Once the player is close to the roadblock's strip, a reset the player
    // asks for is refused: the strip is near. (The test turns the cops'
    // distance off, so that only the strip can refuse it.)
    void AskResetNearTheStrip() {
        AI::System* ai = GetSubsystem<AI::System>(SLOT_AI);
        AI::PursuitDirector* director = ai->GetPursuitDirector();
        AI::Pursuit* p = RunningPursuit(director);
        AI::RoadblockLocation* at = p ? director->mRoadblockLocations->Get(p->mRoadblockLocation) : nullptr;
        if (!at || !at->mStrip || askedReset) return;
        AI::Entity* player = ai->GetPlayerEntity(0);
        const float stripDistance = director->mDefs.playerBustResetSpikeDist;
        if (player->SquaredDistanceNow(at->mStrip) >= stripDistance * stripDistance) return;
        askedReset = true;
        QVVehicle* car = player->AsCar()->GetVehicle();
        const int resets = car->mState.resetCount;
        ControlInput reset;
        std::memset(static_cast<void*>(&reset), 0, sizeof reset);
        reset.mFlags = ControlFlags::kReset;
        car->mResetCooldown = 0;
        CarControlListener::Instance().ProcessForCar(player, reset);
        resetRefused = car->mResetRefused && car->mState.resetCount == resets;
    }
    // Whether the arrest scene runs now.
    void WatchArrest() {
        CharacterSystem* characters = GetSubsystem<CharacterSystem>(SLOT_CHARACTER);
        if (characters && characters->IsArrestSceneActive()) sawArrestScene = true;
    }

    testsupport::WholeGameRace game;
    std::vector<std::vector<BodyState>> recorded;
    std::function<void()> hook;
    int escalated = -1;
    bool sawArrestScene = false;
    bool sawRoadblock = false;
    bool sawHelicopter = false;
    bool askedReset = false;
    bool resetRefused = false;
};

TEST_F(PursuitRaceTest, SpeederIsChasedBlockedWatchedFromAboveAndBusted) {
    std::string why;
    testsupport::WholeGameRace::Setup setup;
    setup.choose = WithPolice;
    setup.gridMade = TwoRoadblockCops;
    ASSERT_TRUE(game.Start(DataPath(), setup, &why)) << why;
    game.RestartWithSeed(1);
    AI::System* ai = GetSubsystem<AI::System>(SLOT_AI);
    ASSERT_NE(nullptr, ai);
    AI::PursuitDirector* director = ai->GetPursuitDirector();
    ASSERT_GT(director->GetPatrolCopCount(), 0);
    AI::Entity* player = ai->GetPlayerEntity(0);
    ASSERT_NE(nullptr, player);
    ai->mScriptedControls = ScriptedPlayer;
    hook = [this] {
        Escalate();
        HurryHelicopter();
        AskResetNearTheStrip();
        WatchArrest();
    };

    // A cop waits at a speed trap and its radar catches the player.
    ASSERT_TRUE(RunUntil([&] { return RunningPursuit(director) != nullptr; }, 300 + 90 * 60))
        << "no pursuit started";
    AI::Pursuit* pursuit = RunningPursuit(director);
    EXPECT_EQ(player, pursuit->mSpeeder);
    ASSERT_NE(nullptr, pursuit->mCops[0]);
    EXPECT_EQ(AI::kEntityCop, pursuit->mCops[0]->GetType());
    EXPECT_GE(pursuit->mLevel, 3u) << "hard difficulty starts high";

    // The roadblock is set up and the helicopter flies.
    ASSERT_TRUE(RunUntil([&] { return sawRoadblock && sawHelicopter; }, 600))
        << "roadblock " << sawRoadblock << ", helicopter " << sawHelicopter;

    // Near the strip a reset is refused.
    director->mDefs.playerBustResetCopDist = 0.0f;
    ASSERT_TRUE(RunUntil([&] { return askedReset; }, 60 * 60)) << "never came near the strip";
    EXPECT_TRUE(resetRefused) << "a reset beside the roadblock's strip";

    // The player gives up: brakes to a stop with the cops around (or is
    // stopped by the roadblock first).
    gDriving = Driving::Stop;
    ASSERT_TRUE(RunUntil([&] { return pursuit->mResult == AI::kPursuitBust; }, 60 * 60)) << "no bust";
    // The speeder stops, the arrest scene plays out and the record is free.
    ASSERT_TRUE(RunUntil([&] { return !pursuit->IsRunning(); }, 60 * 90)) << "the arrest never ended";
    EXPECT_TRUE(sawArrestScene) << "the arrest scene played";
    EXPECT_FALSE(director->IsArrestScenePlaying());
    EXPECT_EQ(nullptr, pursuit->mSpeeder);
    EXPECT_EQ(0, director->mRunningPursuits);

    ExpectReplayMatches();
}

// The player gives up in a pursuit with one cop: brakes to a stop and lets
// go. The cop comes back, noses into the car and pushes it along at some
// 10 to 15 mph for as long as it keeps at it; a car held by a cop like that
// is busted, as one that stands still is.
TEST_F(PursuitRaceTest, ASpeederThatGivesUpIsBustedThoughTheCopPushesItAlong) {
    std::string why;
    ASSERT_TRUE(game.Start(DataPath(), WithPolice, &why)) << why;
    game.RestartWithSeed(1);
    AI::System* ai = GetSubsystem<AI::System>(SLOT_AI);
    ASSERT_NE(nullptr, ai);
    AI::PursuitDirector* director = ai->GetPursuitDirector();
    AI::Entity* player = ai->GetPlayerEntity(0);
    ASSERT_NE(nullptr, player);
    ai->mScriptedControls = ScriptedPlayer;
    ASSERT_TRUE(RunUntil([&] { return RunningPursuit(director) != nullptr; }, 300 + 90 * 60))
        << "no pursuit started";
    AI::Pursuit* pursuit = RunningPursuit(director);
    gDriving = Driving::GiveUp;
    ASSERT_TRUE(RunUntil([&] { return gStopped; }, 20 * 60)) << "never stopped";
    // From the stop: the cop comes back for it and holds it.
    float fastestPushed = 0.0f;
    hook = [&] {
        for (uint32_t i = 0; i < pursuit->mCopCount; ++i)
            if (pursuit->mCops[i] && pursuit->mCops[i]->SquaredDistanceNow(player) < 6.0f * 6.0f)
                fastestPushed = std::fmax(fastestPushed, std::fabs(player->AsVehicle()->GetSpeed()) * 2.23699f);
    };
    EXPECT_TRUE(RunUntil([&] { return pursuit->mResult == AI::kPursuitBust; }, 30 * 60))
        << "not busted in 30 s after giving up; pushed at up to " << fastestPushed << " mph";
    hook = nullptr;
}

TEST_F(PursuitRaceTest, SpeederOutrunsThePursuitAndEscapes) {
    std::string why;
    ASSERT_TRUE(game.Start(DataPath(), WithEasyPolice, &why)) << why;
    game.RestartWithSeed(1);
    AI::System* ai = GetSubsystem<AI::System>(SLOT_AI);
    ASSERT_NE(nullptr, ai);
    AI::PursuitDirector* director = ai->GetPursuitDirector();
    ai->mScriptedControls = ScriptedPlayer;
    gDriving = Driving::FlatOut;
    ASSERT_TRUE(RunUntil([&] { return RunningPursuit(director) != nullptr; }, 300 + 90 * 60))
        << "no pursuit started";
    AI::Pursuit* pursuit = RunningPursuit(director);
    const int start = SimTick;
    // The pursuit's own length (the demo's, of its level): the escape timer
    // runs it down, held in its last part while a cop still sees the speeder.
    const int duration = director->mDefs.GetLevelDuration(int(pursuit->mLevel)) * 60;
    ASSERT_GT(duration, 0);
    EXPECT_EQ(duration, pursuit->mDuration);
    ASSERT_TRUE(RunUntil([&] { return !pursuit->IsRunning(); }, duration * 4)) << "the pursuit never ended";
    EXPECT_EQ(AI::kPursuitEscape, pursuit->mStatus);
    EXPECT_GE(SimTick - start, duration) << "escaped before the pursuit's time ran out";
    EXPECT_EQ(0, director->mRunningPursuits);
    EXPECT_EQ(nullptr, ai->GetPlayerEntity(0)->AsPursuitMember()->GetPursuit());

    ExpectReplayMatches();
}

// The chase on the road: a cop left behind a speeder closes on it along the
// road; one left far behind a human speeder is moved up the speeder's route
// behind it, out of sight, already at speed.
class ChaseRaceTest : public PursuitRaceTest {
protected:
    // Starts the police race and drives the player flat out, faster than any
    // chasing cop, until a pursuit runs.
    void DriveFlatOutIntoAPursuit(AI::Pursuit** pursuit) {
        std::string why;
        ASSERT_TRUE(game.Start(DataPath(), WithPolice, &why)) << why;
        game.RestartWithSeed(1);
        AI::System* ai = GetSubsystem<AI::System>(SLOT_AI);
        AI::PursuitDirector* director = ai->GetPursuitDirector();
        // The chase is watched for longer than the demo's short chases last:
        // the game's usual level lengths keep it running meanwhile.
        for (int level = 1; level <= 5; ++level)
            director->GetDefs().SetLevelDuration(level, AI::ChaseDefs{}.GetLevelDuration(level));
        ai->mScriptedControls = ScriptedPlayer;
        gDriving = Driving::FlatOut;
        ASSERT_TRUE(RunUntil([&] { return RunningPursuit(director) != nullptr; }, 300 + 90 * 60))
            << "no pursuit started";
        *pursuit = RunningPursuit(director);
    }
    AI::AICop* FirstChasingCop(AI::Pursuit* pursuit) {
        for (uint32_t i = 0; i < pursuit->mCopCount; ++i)
            if (pursuit->mCops[i] && pursuit->mCops[i]->GetType() == AI::kEntityCop)
                return static_cast<AI::AICop*>(pursuit->mCops[i]);
        return nullptr;
    }
    // The distance along the road from the cop to the speeder, when both are
    // on it; negative when the speeder is behind the cop.
    static float RoadGap(AI::AICop* cop, AI::Entity* speeder) {
        AI::RoadNetwork* net = cop->GetRoadNetwork();
        if (!net || !cop->GetSegment() || !speeder->GetSegment() || cop->GetPointIndex() < 0 ||
            speeder->GetPointIndex() < 0)
            return NAN;
        AI::Route route;
        int leaving = -1;
        const float d = net->RouteBetweenPositions(cop->GetSegment(), cop->GetPointIndex(), cop->GetPosition(),
                                                   speeder->GetSegment(), speeder->GetPointIndex(),
                                                   speeder->GetPosition(), &route, &leaving);
        VECTOR3 forward;
        speeder->AsVehicle()->GetForward(&forward);
        const VECTOR3 toSpeeder = AI::road::Sub(*speeder->GetPosition(), *cop->GetPosition());
        return AI::road::Dot(toSpeeder, forward) < 0.0f ? -std::fabs(d) : std::fabs(d);
    }
};

TEST_F(ChaseRaceTest, ACopBehindTheSpeederClosesOnItAlongTheRoad) {
    // Flat out past the speed trap until the chasing cop is well behind...
    AI::Pursuit* pursuit = nullptr;
    ASSERT_NO_FATAL_FAILURE(DriveFlatOutIntoAPursuit(&pursuit));
    AI::Entity* player = GetSubsystem<AI::System>(SLOT_AI)->GetPlayerEntity(0);
    AI::AICop* cop = FirstChasingCop(pursuit);
    ASSERT_NE(nullptr, cop);
    int t = 0;
    for (; t < 30 * 60 && !(RoadGap(cop, player) > 150.0f); ++t) game.Ticks(1);
    ASSERT_GT(RoadGap(cop, player), 150.0f) << "the cop never fell behind";
    // ...then on at 75 mph, slower than the cop drives: it catches up, on
    // the road and facing along it.
    gDriving = Driving::Speed;
    const float from = RoadGap(cop, player);
    float gap = from;
    int offRoad = 0, samples = 0;
    for (t = 0; t < 40 * 60 && pursuit->IsRunning() && !(gap < 15.0f); ++t) {
        game.Ticks(1);
        gap = RoadGap(cop, player);
        if (t % 30 != 0) continue;
        ++samples;
        ASSERT_EQ(AI::kCopPursuit, cop->GetState()) << "at " << t;
        if (std::fabs(cop->GetLateralOffset()) > 1.0f || cop->GetHeadingAlignment() < 0.7f) ++offRoad;
    }
    EXPECT_LT(gap, 15.0f) << "from " << from << " m behind, after " << t / 60 << " s";
    EXPECT_EQ(0, offRoad) << "of " << samples << " looks the cop was off the road or across it";
}

TEST_F(ChaseRaceTest, ACopLeftFarBehindIsMovedUpOutOfSightAtSpeed) {
    AI::Pursuit* pursuit = nullptr;
    ASSERT_NO_FATAL_FAILURE(DriveFlatOutIntoAPursuit(&pursuit));
    AI::System* ai = GetSubsystem<AI::System>(SLOT_AI);
    AI::Entity* player = ai->GetPlayerEntity(0);
    const AI::CopChaseTuning& tuning = ai->GetTuning().copChase;
    AI::AICop* cop = FirstChasingCop(pursuit);
    ASSERT_NE(nullptr, cop);
    struct Warp {
        int tick;
        float before, after, alignment, lateral, speed, expected;
    };
    std::vector<Warp> warps;
    VECTOR3 at = *cop->GetPosition();
    float farthest = 0.0f;
    for (int t = 0; t < 45 * 60 && pursuit->IsRunning() && cop->GetState() == AI::kCopPursuit; ++t) {
        const float before = AI::road::Distance(at, *player->GetPosition());
        const float speederSpeed = std::fabs(player->AsVehicle()->GetSpeed());
        game.Ticks(1);
        const VECTOR3 now = *cop->GetPosition();
        if (AI::road::Distance(at, now) > 30.0f) {
            // The warp's speed: 1.2 times the speeder's, at least 15 mph, at
            // most the road's (42 m/s on the demo loop).
            const float expected = std::fmin(std::fmax(1.2f * speederSpeed, 6.70545f), 42.0f);
            warps.push_back({t, before, AI::road::Distance(now, *player->GetPosition()), cop->GetHeadingAlignment(),
                             cop->GetLateralOffset(), 0.0f, expected});
        }
        // A quarter of a second after a warp the cop is still near its speed.
        if (!warps.empty() && warps.back().tick == t - 15) warps.back().speed = std::fabs(cop->GetSpeed());
        at = now;
        farthest = std::fmax(farthest, AI::road::Distance(now, *player->GetPosition()));
    }
    ASSERT_FALSE(warps.empty()) << "never warped; at most " << farthest << " m behind";
    for (const Warp& w : warps) {
        // Only a cop farther than warpFrom (and out of sight) is moved, to a
        // point nearer the speeder, beyond warpTo and still out of sight...
        EXPECT_GT(w.before, tuning.warpFrom) << "at " << w.tick;
        EXPECT_GT(w.before, 250.0f) << "at " << w.tick;
        EXPECT_LT(w.after, w.before) << "at " << w.tick;
        EXPECT_GT(w.after, tuning.warpTo) << "at " << w.tick;
        EXPECT_GT(w.after, 250.0f) << "at " << w.tick;
        // ...on the road, facing along it, and driving on at its speed.
        EXPECT_LE(std::fabs(w.lateral), 1.0f) << "at " << w.tick;
        EXPECT_GT(w.alignment, 0.9f) << "at " << w.tick;
        EXPECT_GT(w.speed, 0.8f * w.expected) << "at " << w.tick;
    }
}


}  // namespace
