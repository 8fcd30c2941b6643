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
#include "Source/Core/GameClock.h"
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
    bool wheelBeforeStart = false;            // the player drove from the race's first tick
};
Seen gSeen;
float gPace = 0.0f;  // m/s

int RaceTime() {
    RaceManager* races = GetSubsystem<RaceManager>(SLOT_RACEMANAGER);
    Race* race = races ? races->GetRace() : nullptr;
    return race ? race->GetRaceTime() : -1;
}

// Whether a pursuit of the player runs now.
bool PlayerChased() {
    AI::System* ai = GetSubsystem<AI::System>(SLOT_AI);
    AI::PursuitDirector* director = ai ? ai->GetPursuitDirector() : nullptr;
    AI::Entity* me = ai ? ai->GetPlayerEntity(0) : nullptr;
    bool chased = false;
    for (int i = 0; director && me && i < AI::kPursuitRecords; ++i) {
        const AI::Pursuit* p = director->GetPursuit(i);
        chased = chased || (p->IsRunning() && p->mSpeeder == me);
    }
    return chased;
}

// The player's hands, at every AI update of the race: the race is watched
// here, on the game's own ticks, so that what is seen does not hang on how
// many ticks a slow frame runs at once.
bool AlongTheRoad(void*, int player, ControlInput* out) {
    const int now = RaceTime();
    if (now > gSeen.lastRaceTime) gSeen.lastRaceTime = now;
    if (gSeen.chasedAt < 0 && PlayerChased()) gSeen.chasedAt = now;
    return testsupport::DriveAlongRoad(player, out, gPace);
}

// On the race screen's first pass, before the lights: the player drives from
// the race's first tick, as one waiting on the grid with a foot on the
// throttle. Taken later, at a frame's end, the start would move with the
// frame rate (a busy machine runs up to 15 ticks a frame), and with it every
// meeting with the racers and the police after it.
void TakeTheWheel(GUI*) {
    AI::System* ai = GetSubsystem<AI::System>(SLOT_AI);
    AI::PursuitDirector* director = ai ? ai->GetPursuitDirector() : nullptr;
    if (!director) return;
    gSeen.patrolCops = director->GetPatrolCopCount();
    gSeen.roadblockCops = director->GetRoadblockCopCount();
    gSeen.wheelBeforeStart = !RaceStarted;
    ai->mScriptedControls = AlongTheRoad;
}

// Races on until the player's hands have felt the chase and the meter shows
// it, or until the run gives up.
void RaceUntilChased(GUI* screen) {
    if (GUI* meter = FindWidget(screen, "<CUFF>")) gSeen.meterShown = gSeen.meterShown || (PlayerChased() && meter->IsVisible());
    RepeatUnless((gSeen.meterShown && gSeen.chasedAt >= 0) || gSeen.lastRaceTime > kGiveUp);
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
        ASSERT_TRUE(gSeen.wheelBeforeStart) << "the race screen's first pass came after the start";
        EXPECT_GT(gSeen.patrolCops, 0) << "patrol cops on the grid";
        EXPECT_GT(gSeen.roadblockCops, 0) << "roadblock cops on the grid";
        ASSERT_GE(gSeen.chasedAt, 0) << "no pursuit of the player in " << gSeen.lastRaceTime / 60 << " s of racing";
        EXPECT_LE(gSeen.chasedAt, kChasedBy) << "the player was chased only after " << gSeen.chasedAt / 60 << " s";
        EXPECT_TRUE(gSeen.meterShown) << "the pursuit meter showed on the HUD";
    }
}

}  // namespace menupursuit
