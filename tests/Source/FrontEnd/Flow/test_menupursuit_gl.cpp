// The police as a player meets them through the menus, on the gl back end,
// headless: the whole game from the title through the single challenge and
// the car selection into the race, which has patrol and roadblock cops on
// its grid. The player races along the road at a racer's speed, well over
// the limit, and is chased early in the first lap, with the pursuit meter
// on the HUD. A fast player used to meet none: the one patrol waiting at a
// trap sat far ahead, moved on before he came by, and waited far ahead again.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Source/AI/AISystem.h"
#include "Source/AI/Pursuit/AICop.h"
#include "Source/AI/Pursuit/PursuitDirector.h"
#include "Source/Core/Game/ControlInput.h"
#include "Source/Core/Game/Race.h"
#include "Source/Core/Game/RaceManager.h"
#include "Source/FrontEnd/InRace/RaceDialogs.h"
#include "tests/Source/RoadDriver.h"
#include "tests/support/WholeGameFlow.h"

namespace menupursuit {

using testsupport::FindWidget;
using testsupport::RepeatUnless;
using testsupport::ScriptStep;

// Race time (ticks) by which a player at the pace is chased: within the
// first lap of the demo loop, flat out or at 100 mph.
constexpr int kChasedBy = 30 * 60;
// Race time after which the run gives up waiting.
constexpr int kGiveUp = 45 * 60;

struct Seen {
    int patrolCops = -1, roadblockCops = -1;  // on the grid
    int chasedAt = -1;                        // race time the player's pursuit started
    bool meterShown = false;                  // the HUD's pursuit meter, during it
    int lastRaceTime = -1;
};
Seen gSeen;
float gPace = 0.0f;  // m/s

int RaceTime() {
    RaceManager* races = GetSubsystem<RaceManager>(SLOT_RACEMANAGER);
    Race* race = races ? races->GetRace() : nullptr;
    return race ? race->GetRaceTime() : -1;
}

bool AlongTheRoad(void*, int player, ControlInput* out) { return testsupport::DriveAlongRoad(player, out, gPace); }

void WaitForTheGreenLight(GUI* screen) {
    auto* countdown = static_cast<QRZCountDown*>(FindWidget(screen, "<COUNTDOWN>"));
    RepeatUnless(!countdown || countdown->mState == -1);
}

void TakeTheWheel(GUI*) {
    AI::System* ai = GetSubsystem<AI::System>(SLOT_AI);
    AI::PursuitDirector* director = ai ? ai->GetPursuitDirector() : nullptr;
    if (!director) return;
    gSeen.patrolCops = director->GetPatrolCopCount();
    gSeen.roadblockCops = director->GetRoadblockCopCount();
    ai->mScriptedControls = AlongTheRoad;
}

// Races on until the police chase the player and the meter shows it, or
// until the run gives up.
void RaceUntilChased(GUI* screen) {
    AI::System* ai = GetSubsystem<AI::System>(SLOT_AI);
    AI::PursuitDirector* director = ai ? ai->GetPursuitDirector() : nullptr;
    AI::Entity* me = ai ? ai->GetPlayerEntity(0) : nullptr;
    if (!director || !me) return;
    gSeen.lastRaceTime = RaceTime();
    bool chased = false;
    for (int i = 0; i < AI::kPursuitRecords; ++i) {
        const AI::Pursuit* p = director->GetPursuit(i);
        chased = chased || (p->IsRunning() && p->mSpeeder == me);
    }
    if (chased && gSeen.chasedAt < 0) gSeen.chasedAt = gSeen.lastRaceTime;
    if (GUI* meter = FindWidget(screen, "<CUFF>")) gSeen.meterShown = gSeen.meterShown || (chased && meter->IsVisible());
    RepeatUnless(gSeen.meterShown || gSeen.lastRaceTime > kGiveUp);
}

void Leave(GUI*) {
    if (AI::System* ai = GetSubsystem<AI::System>(SLOT_AI)) ai->mScriptedControls = nullptr;
    testsupport::PushCloseRequest();
}

// At 100 mph (a player leading the race) and flat out.
TEST(MenuPursuit, APlayerRacingThroughTheMenusIsChasedEarlyInTheFirstLap) {
    for (float pace : {45.0f, 60.0f}) {
        SCOPED_TRACE("pace " + std::to_string(pace) + " m/s");
        testsupport::Player player;
        player.backend = D3D8Backend::Null;
        player.script = testsupport::IntoASingleChallenge({
            {"SimGUI", 1, nullptr, ScriptStep::kCall, 0, &WaitForTheGreenLight},
            {"SimGUI", 1, nullptr, ScriptStep::kCall, 0, &TakeTheWheel},
            {"SimGUI", 1, nullptr, ScriptStep::kCall, 0, &RaceUntilChased},
            {"SimGUI", 1, nullptr, ScriptStep::kCall, 0, &Leave},
        });
        player.giveUpAfterIdles = 30000;
        gSeen = Seen{};
        gPace = pace;
        std::string why;
        ASSERT_NE(testsupport::RunScriptedGame(&player, &why), -1) << why;
        ASSERT_EQ(player.next, player.script.size()) << "the script was played to its end";
        EXPECT_GT(gSeen.patrolCops, 0) << "patrol cops on the grid";
        EXPECT_GT(gSeen.roadblockCops, 0) << "roadblock cops on the grid";
        ASSERT_GE(gSeen.chasedAt, 0) << "no pursuit of the player in " << gSeen.lastRaceTime / 60 << " s of racing";
        EXPECT_LE(gSeen.chasedAt, kChasedBy) << "the player was chased only after " << gSeen.chasedAt / 60 << " s";
        EXPECT_TRUE(gSeen.meterShown) << "the pursuit meter showed on the HUD";
    }
}

}  // namespace menupursuit
