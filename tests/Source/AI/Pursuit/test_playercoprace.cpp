// A race in cop mode ("-playercop") on the demo track, headless: the player
// drives a police car and the AI racers of the grid are perpetrators, one of
// them woken near the player's car and kept near it by warping ahead of it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Source/AI/AISystem.h"
#include "Source/AI/Pursuit/Perp.h"
#include "Source/AI/Pursuit/PlayerCop.h"
#include "Source/AI/Pursuit/Locations.h"
#include "Source/AI/Pursuit/PursuitDirector.h"
#include "Source/AI/Pursuit/Spikestrip.h"
#include "Source/Core/Game/ControlInput.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Game/Simulation.h"
#include "Source/Core/GameClock.h"
#include "Source/Core/Options.h"
#include "Source/Game_Objects/car/CarManager.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/World/Bodies/Newton.h"
#include "tests/Source/RoadDriver.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/DemoTreeSuite.h"
#include "tests/support/WholeGameRace.h"

namespace {

// The player cop waits at the start, on its brakes, then sets off along the
// road.
bool gWaiting = true;
bool WaitThenDrive(void*, int player, ControlInput* out) {
    if (!gWaiting) return testsupport::DriveAlongRoad(player, out, 30.0f);
    std::memset(static_cast<void*>(out), 0, sizeof *out);
    out->mBrake = testsupport::PlayerSpeed(player) > 0.2f ? 255 : 0;
    return true;
}

class PlayerCopRaceTest : public testsupport::DemoTreeSuite {
protected:
    void TearDown() override { game.Stop(); }

    testsupport::WholeGameRace game;
};

// The active perpetrator paired with the player's police car; null when none.
AI::Perp* PairedPerp(AI::System* ai) {
    for (int i = 0; i < ai->GetRaceCarCount(); ++i) {
        AI::Perp* perp = ai->GetRaceCar(i)->AsPerp<AI::Perp>();
        if (perp && perp->IsActive() && perp->GetPerpTarget() == ai->GetPlayerEntity(0)) return perp;
    }
    return nullptr;
}

// The suspect drives off while the player cop waits at the start; whenever
// it has got farther ahead (or behind) along the course than
// "Perp.warpFrom", and no human is near to see it, it is put back
// "Perp.warpTo" ahead of the cop, and the cop setting off comes upon it.
TEST_F(PlayerCopRaceTest, TheSuspectIsKeptNearThePlayerCop) {
    std::string why;
    ASSERT_TRUE(game.Start(
        DataPath(),
        [](GameRules* rules) {
            gOptions.flags[OPT_playercop] = 1;
            rules->SetSetting(kSettingAIRacers, 3);
            rules->SetSetting(kSettingLaps, 5);
        },
        &why))
        << why;
    // The same race each run, whatever the clock reads.
    game.RestartWithSeed(1);
    AI::System* ai = GetSubsystem<AI::System>(SLOT_AI);
    ASSERT_NE(nullptr, ai);
    AI::Entity* player = ai->GetPlayerEntity(0);
    ASSERT_NE(nullptr, player);
    ASSERT_EQ(AI::kEntityPlayerCop, player->GetType());
    const AI::Tuning& tuning = ai->GetTuning();
    ASSERT_GT(tuning.perp.warpFrom, tuning.perp.warpTo);
    const float length = ai->GetRoadNetwork(0)->GetCourseLength();
    ASSERT_GT(length, 2.0f * tuning.perp.warpFrom) << "the course leaves room to drift off";
    gWaiting = true;
    ai->mScriptedControls = WaitThenDrive;

    // The start and the green light.
    game.Ticks(300);
    AI::Perp* perp = PairedPerp(ai);
    ASSERT_NE(nullptr, perp) << "no suspect was woken for the player cop";
    // One driver for the suspect's car: one physics step per AI update.
    QVVehicle* suspectCar = perp->GetVehicle();
    ASSERT_NE(nullptr, suspectCar);
    const uint32_t stepsBefore = suspectCar->mPhysicsSteps;
    // A minute at the start, then on along the road, watched twice a second.
    int warps = 0, farSamples = 0, samples = 0;
    float lastGap = perp->CourseGap(), nearest = 1e9f;
    for (int t = 0; t < 80 * 60; t += 30) {
        if (t == 60 * 60) gWaiting = false;
        game.Ticks(30);
        perp = PairedPerp(ai);
        if (!perp) continue;
        const float gap = perp->CourseGap();
        ASSERT_NE(AI::kNoCourseGap, gap) << "the gap to the player cop is measured";
        ++samples;
        if (std::fabs(gap) > tuning.perp.warpFrom + 50.0f) ++farSamples;
        if (std::fabs(gap) < std::fabs(lastGap) - 100.0f) ++warps;
        lastGap = gap;
        if (!gWaiting) nearest = std::fmin(nearest, std::sqrt(player->SquaredDistanceNow(perp)));
    }
    ai->mScriptedControls = nullptr;
    gWaiting = true;
    const uint32_t steps = suspectCar->mPhysicsSteps - stepsBefore;
    EXPECT_GT(steps, 0u);
    EXPECT_LE(steps, uint32_t(80 * 60 / 2)) << "the suspect's car was stepped more than once an AI update";
    EXPECT_GT(samples, 150) << "a suspect is out for most of the race";
    EXPECT_GT(warps, 0) << "the suspect never came back near the player cop";
    EXPECT_EQ(0, farSamples) << "the suspect drifted off and stayed away";
    EXPECT_LT(nearest, 60.0f) << "the player cop never came upon the suspect";
}

// The player cop's buttons, pressed for one control record each.
uint32_t gPress = 0;
bool DriveAndPress(void*, int player, ControlInput* out) {
    testsupport::DriveAlongRoad(player, out, 30.0f);
    out->mFlags |= gPress;
    gPress = 0;
    return true;
}

// A suspect that drew the evasion (the demo's hard tuning: 70 in 100) steers
// round the strip of the roadblock the player cop calls ahead of it. The
// race's own support limit refuses every call, so the test gives the player
// cop one roadblock; the rest is the game's: the siren starts the chase, W
// calls the roadblock, the police lay it at the spot they choose.
TEST_F(PlayerCopRaceTest, AnEvadingSuspectSteersRoundTheStripOfARoadblockItMeets) {
    std::string why;
    ASSERT_TRUE(game.Start(
        DataPath(),
        [](GameRules* rules) {
            gOptions.flags[OPT_playercop] = 1;
            rules->SetSetting(kSettingAIRacers, 3);
            rules->SetSetting(kSettingLaps, 5);
            rules->SetSetting(kSettingDifficulty, 2);
        },
        &why))
        << why;
    AI::System* ai = GetSubsystem<AI::System>(SLOT_AI);
    AI::PursuitDirector* director = ai->GetPursuitDirector();
    AI::PlayerCop* cop = static_cast<AI::PlayerCop*>(ai->GetPlayerEntity(0)->AsCopCar());
    ASSERT_NE(nullptr, cop);
    bool met = false;
    // Races seeded far apart, as the game seeds them from the clock.
    for (uint32_t seed = 1; seed <= 12 && !met; ++seed) {
        SCOPED_TRACE(seed);
        game.RestartWithSeed(seed * 2654435761u);
        GetGameRules()->SetKindLimit(8, 1);
        ai->mScriptedControls = DriveAndPress;
        AI::Perp* suspect = nullptr;
        AI::Spikestrip* strip = nullptr;
        AI::RoadblockLocation* spot = nullptr;
        bool over = false, near = false;
        int laid = -1;
        for (int t = 0; t < 60 * 120 && !(laid >= 0 && t > laid + 60 * 40); ++t) {
            if (!cop->InPursuit() && t % 60 == 0) gPress = ControlFlags::kHorn;
            if (cop->InPursuit() && !cop->mRoadblockCalled && t % 30 == 0) gPress = ControlFlags::kCallRoadBlock;
            game.Ticks(1);
            const AI::Pursuit* pursuit = cop->GetPursuit();
            if (!spot && pursuit && pursuit->mRoadblockLocation != -1) {
                spot = director->GetRoadblockLocations()->Get(pursuit->mRoadblockLocation);
                suspect = pursuit->mSpeeder ? pursuit->mSpeeder->AsPerp<AI::Perp>() : nullptr;
                strip = spot ? spot->mStrip : nullptr;
                laid = t;
                // Only a suspect that drew the evasion is watched.
                if (!strip || !suspect || !suspect->Evades()) break;
            }
            if (!strip || !strip->mPlaced || !suspect->IsActive()) continue;
            near = near || suspect->SquaredDistanceNow(strip) < 15.0f * 15.0f;
            over = over || AI::SpikeStripHitMask(strip, suspect) != 0;
            if (spot->IsPassedBy(suspect)) break;
        }
        ai->mScriptedControls = nullptr;
        if (!near) continue;
        met = true;
        EXPECT_FALSE(over) << "the evading suspect ran over the strip";
    }
    EXPECT_TRUE(met) << "no evading suspect came upon a strip the player cop called";
}

}  // namespace
