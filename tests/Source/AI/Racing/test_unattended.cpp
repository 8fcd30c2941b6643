// The player's car with nobody at the controls, as a run without a display
// races it (`qrz -nofrontend` with no display): the AI drives it, and it
// gets free as a player does when it is stuck.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "Source/AI/AISystem.h"
#include "Source/AI/Vehicles/Car.h"
#include "Source/Core/Game/ControlInput.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Game/Race.h"
#include "Source/Core/Game/RaceManager.h"
#include "Source/Core/GameClock.h"
#include "Source/Core/Options.h"
#include "Source/FrontEnd/FrontEnd.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/World/Bodies/Newton.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/DemoTreeSuite.h"
#include "tests/support/WholeGameRace.h"
#include "tools/demo/demotrack.h"

namespace {

const float kInnerWallRadius = DemoLoopRoad().radius - DemoLoopRoad().width / 2.0f;
const float kOuterWallRadius = DemoLoopRoad().radius + DemoLoopRoad().width / 2.0f;

// Full throttle and full lock one way: into a wall.
int8_t gLockIntoTheWall = 127;
bool IntoTheWall(void*, int, ControlInput* out) {
    std::memset(static_cast<void*>(out), 0, sizeof *out);
    out->mThrottle = 255;
    out->mSteering = gLockIntoTheWall;
    return true;
}

class UnattendedTest : public testsupport::DemoTreeSuite {
protected:
    void SetUp() override {
        DemoTreeSuite::SetUp();
        // Nobody answers the game: set before the race is made, as game
        // main sets it before its loop.
        FrontEnd::sUnattendedRace = true;
    }
    void TearDown() override {
        if (AI::System* ai = GetSubsystem<AI::System>(SLOT_AI)) ai->mScriptedControls = nullptr;
        game.Stop();
        FrontEnd::sUnattendedRace = false;
    }

    // The race of `qrz -nofrontend -nomovie -aicars 5 -aicops 3 -traffic`.
    static void RivalsPoliceAndTraffic(GameRules* rules) {
        rules->mAIRacers = 5;
        gOptions.flags[OPT_aicops] = 1;
        std::strcpy(gOptions.values[OPT_aicops], "3");
        gOptions.flags[OPT_traffic] = 1;
    }
    // The player alone on the road.
    static void Alone(GameRules* rules) {
        rules->mCopsOn = 0;
        rules->mAIRacers = 0;
        rules->mTrafficLevel = 0;
    }

    testsupport::WholeGameRace game;
};

// Driven into a wall across the road and held there, nose on, wheels
// spinning, then left to the unattended driver: it backs off and turns
// round, or asks for the reset, and within half a minute of the race it
// drives on along the road.
TEST_F(UnattendedTest, ACarHeldAgainstAWallGetsFreeAndDrivesOn) {
    struct Case {
        const char* wall;
        int8_t lock;  // the way the car is steered into it
        float wallRadius;
    };
    for (const Case& c : {Case{"outer", 127, kOuterWallRadius}, Case{"inner", -127, kInnerWallRadius}}) {
        SCOPED_TRACE(std::string("the ") + c.wall + " wall");
        std::string why;
        ASSERT_TRUE(game.Start(DataPath(), Alone, &why)) << why;
        AI::System* ai = GetSubsystem<AI::System>(SLOT_AI);
        AI::Car* player = ai->GetPlayerEntity(0)->AsCar();
        QVVehicle* car = player->GetVehicle();
        ASSERT_NE(nullptr, car);
        const auto radius = [&] { return std::hypot(car->mBody->position.x, car->mBody->position.z); };
        gLockIntoTheWall = c.lock;
        ai->mScriptedControls = IntoTheWall;
        int held = 0, t = 0;
        for (; t < 60 * 30 && held < 120; ++t) {
            game.Ticks(1);
            const bool atWall = std::fabs(radius() - c.wallRadius) < 4.0f;
            held = RaceStarted && atWall && std::fabs(car->mSpeed) < 1.0f ? held + 1 : 0;
        }
        ASSERT_EQ(120, held) << "held against the wall for two seconds";
        EXPECT_LT(player->GetHeadingAlignment(), 0.8f) << "turned across the road";

        ai->mScriptedControls = nullptr;
        int going = 0;
        for (t = 0; t < 60 * 30 && going < 120; ++t) {
            game.Ticks(1);
            going = player->GetHeadingAlignment() > 0.9f && player->GetVelocityAlongPath() > 10.0f ? going + 1 : 0;
        }
        EXPECT_EQ(120, going) << "driving on along the road for two seconds, " << t / 60 << " s after it was left";
        game.Stop();
    }
}

// The race a run without a display makes with rivals, police and traffic
// ends by itself: with the race's seed 3 the player's car, spun round at the
// speed trap by the outer wall, was left there with its nose to the wall,
// full throttle, for good.
TEST_F(UnattendedTest, ARaceWithRivalsPoliceAndTrafficEndsByItself) {
    std::string why;
    ASSERT_TRUE(game.Start(DataPath(), RivalsPoliceAndTraffic, &why)) << why;
    game.RestartWithSeed(3);
    Race* race = game.Races()->GetRace();
    ASSERT_NE(nullptr, race);
    // Two laps take under two minutes of race; three minutes is a car stuck.
    int t = 0;
    for (; t < 60 * 180 && !race->HasEnded(); ++t) game.Ticks(1);
    EXPECT_TRUE(race->HasEnded()) << "still racing after " << t / 60 << " s";
}

}  // namespace
