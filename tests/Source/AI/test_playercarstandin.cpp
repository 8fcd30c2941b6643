// The stand-in car controllers on the demo road: scripted control records
// drive the player's car through the AI update while a computer car is held
// on its brakes, and the replay of those records gives the same cars bit for
// bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "tests/Source/AI/ScriptedDrivingEnv.h"
#include "Source/AI/PlayerCarStandIn.h"
#include "Source/Core/Game/InputSystem.h"

namespace {

constexpr int kUpdates = 1500;  // 3,000 ticks

class StandInTest : public ScriptedDrivingEnv {
protected:
    void SetUp() override { SetUpDriving({{true, false, 0}, {false, false, 1}}); }

    // The stub AI's level start by hand (the player's row first), every
    // body fresh (the body the game builds for the car), facing +x along
    // the road.
    void StartRace() {
        ResetGrid();
        const VECTOR3 at[2] = {{5, 0, 6}, {5, 0, 14}};
        for (int r = 0; r < 2; ++r) {
            AI::StandInEntity* driver = new ("AI::Entity", CLASS_LEVEL) AI::StandInEntity();
            ASSERT_TRUE(driver);
            driver->mType = r == 0 ? 2 : 0;  // the player cop is still a stand-in
            ai->mStubDrivers[ai->mStubDriverCount++] = driver;
            QVVehicle* car = DemoCar("ts50", driver, r == 0 ? 0 : 2, true, r, at[r]);
            ASSERT_TRUE(car);
        }
        RaceStarted = true;
        RaceTicks = 1000;
    }

    // Runs the AI updates in the game's tick order; every car's position
    // after each update.
    std::vector<VECTOR3> Run(int updates) {
        std::vector<VECTOR3> trace;
        for (int i = 0; i < updates; ++i) {
            Tick([this] { ai->Update(); });
            Tick();
            for (int s = 0; s < 2; ++s) trace.push_back(manager->GetCarInSlot(s)->mBody->position);
        }
        return trace;
    }

};

TEST_F(StandInTest, ScriptedControlsDriveThePlayerAndTheReplayRepeatsItBitForBit) {
    ControlScript script;
    ai->mScriptedControls = ScriptedControlSource;
    ai->mScriptedContext = &script;
    StartRace();
    const std::vector<VECTOR3> live = Run(kUpdates);
    ASSERT_EQ(size_t(2 * kUpdates), live.size());
    EXPECT_EQ(kUpdates, script.calls[0]) << "one record per AI update";
    EXPECT_EQ(0, script.calls[1]) << "no second player";
    EXPECT_EQ(kUpdates, replay->GetCount());

    // The player drove off along the road, the brake run slowed it to a
    // stop and, held there, backed it; the gentler run took it on again. The
    // computer car, with no controls, stayed on the grid.
    const auto player = [&](int update) { return live[size_t(2 * update)]; };
    const auto computer = [&](int update) { return live[size_t(2 * update + 1)]; };
    const auto step = [&](int update) { return player(update).x - player(update - 1).x; };
    EXPECT_GT(player(99).x, player(0).x + 25.0f);
    EXPECT_LT(step(199), 0.5f * step(99)) << "the brake run did not slow the car";
    EXPECT_LT(step(205), 0.0f) << "held at a standstill the brake did not back the car";
    EXPECT_GT(player(449).x, player(209).x + 50.0f) << "the second run";
    EXPECT_NE(player(99).z, player(0).z) << "the wheel never turned the car";
    EXPECT_GT(player(kUpdates - 1).z, 0.0f);
    EXPECT_LT(player(kUpdates - 1).z, 20.0f);
    EXPECT_NEAR(5.0f, computer(kUpdates - 1).x, 0.05f);
    EXPECT_NEAR(14.0f, computer(kUpdates - 1).z, 0.05f);
    for (const VECTOR3& p : live) ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));

    // Played back from the same start, without the scripted source.
    replay->SetPlaybackEnd();
    rules->mReplayPlayback = true;
    replay->LevelReset();
    ai->mScriptedControls = nullptr;
    StartRace();
    const std::vector<VECTOR3> played = Run(kUpdates);
    EXPECT_EQ(kUpdates, replay->GetCount());
    ControlInput after;
    EXPECT_FALSE(replay->PlaybackTick(0, &after)) << "the record ends with the race";
    ASSERT_EQ(live.size(), played.size());
    EXPECT_EQ(0, std::memcmp(live.data(), played.data(), live.size() * sizeof(VECTOR3)));
    for (int s = 0; s < 2; ++s) {
        const VECTOR3 a = live[live.size() - 2 + size_t(s)], b = played[played.size() - 2 + size_t(s)];
        EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a)) << "car " << s << " after 3,000 ticks";
    }
}

// Without controls (the playback ended or there is no Input System) the
// player's car gets none and is parked like a computer car; a body at rest
// takes no step.
TEST_F(StandInTest, NoControlsMeanNoDriveAndARestingBodyTakesNoStep) {
    StartRace();
    ai->mScriptedControls = [](void*, int, ControlInput*) { return false; };
    const std::vector<VECTOR3> still = Run(60);
    EXPECT_NEAR(5.0f, still[still.size() - 2].x, 0.05f);
    EXPECT_EQ(0, replay->GetCount()) << "nothing live to record";

    // A resting body takes its controls but no step (the step ramps the throttle).
    QVVehicle* car = manager->GetCarInSlot(0);
    car->mBody->active = 0;
    car->mThrottleRamped = 0;
    ControlScript script;
    ai->mScriptedControls = ScriptedControlSource;
    ai->mScriptedContext = &script;
    ai->Update();
    EXPECT_EQ(1, script.calls[0]);
    EXPECT_EQ(255, car->mControls.throttle);
    EXPECT_EQ(0, car->mThrottleRamped);
    car->mBody->active = 1;
    ai->Update();
    EXPECT_GT(car->mThrottleRamped, 0);
    // A computer car's record is cleared whatever was left in it.
    QVVehicle* other = manager->GetCarInSlot(1);
    other->mControls.throttle = 77;
    ai->Update();
    EXPECT_EQ(0, other->mControls.throttle);
}

}  // namespace
