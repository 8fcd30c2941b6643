// The police's bigger means as a player meets them through the menus,
// headless: from the title through the single challenge and the car
// selection into whole races, raced again from the end-of-race menu's
// Restart. The player drives along the road at 100 mph and never gives up
// (the menus' races end at the first bust). Each race takes its seed from
// the processor's time-stamp counter, which the test steps through a fixed
// sequence: the police's choices differ from race to race, and a run plays
// the same races on any machine at any load (the simulation runs the same
// ticks from the same seed however the frames fall). The run races until it
// has seen the player get away and be chased again a
// level up, a roadblock with a strip laid for the player, and the helicopter
// flying over a pursuit of the player and heard, in the sky ahead rather than
// behind the HUD.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Source/AI/AISystem.h"
#include "Source/AI/Pursuit/Helicopter.h"
#include "Source/AI/Pursuit/PursuitDirector.h"
#include "Source/Audio/Audio.h"
#include "Source/Audio/AudioWorld.h"
#include "Source/Core/Game/ControlInput.h"
#include "Source/Core/Game/Race.h"
#include "Source/Core/Game/RaceManager.h"
#include "Source/Core/GameClock.h"
#include "Source/Core/GameClockTestSeam.h"
#include "Source/View/Camera/CameraDirector.h"
#include "Source/World/Render/CameraView.h"
#include "gui/GToolkit.h"
#include "tests/Source/AI/Pursuit/PoliceWatch.h"
#include "tests/Source/RoadDriver.h"
#include "tests/support/WholeGameFlow.h"

namespace menuescalation {

using testsupport::FindWidget;
using testsupport::RepeatUnless;
using testsupport::ScriptStep;

// The player's pace (m/s): 100 mph, past a speed trap early in the first lap.
constexpr float kPace = 45.0f;
// The game clock's scale from the countdown to the race's end: a whole race
// in a few seconds, below the 30 times that the simulation keeps up with on
// the null device (15 ticks a pass at two passes a frame's time).
constexpr float kClockScale = 24.0f;
// Races before the run gives up. Of 80 races measured (the player driving
// from the lights), 41 had a chase rise a level, 17 a strip roadblock for the
// player and 26 the helicopter heard (about five races until all three are
// seen).
constexpr int kMaxRaces = 100;
// The time-stamp counter the races' seeds are read from: a step of a plain
// linear congruential sequence at each reading.
uint32_t gTimeStamp = 1;
uint32_t SteppedTimeStamp() { return gTimeStamp = gTimeStamp * 1664525u + 1013904223u; }
// Race time (ticks) after which a race that has not ended is given up.
constexpr int kRaceTimeLimit = 6 * 60 * 60;
// Race time (ticks) standing still with the throttle down before the reset.
constexpr int kStuckTicks = 3 * 60;
// Looks at the helicopter ahead on the screen before the run judges where it
// stands (one look at every AI update: one flight over the player gives
// hundreds), taken while the player drives at least this fast (m/s).
constexpr int kHelicopterLooks = 100;
constexpr float kLeadingSpeed = 30.0f;
// The first player's helicopter channel and the sound it plays there.
constexpr int kHelicopterChannel = 10;
constexpr int kHelicopterPatch = 5;

struct Seen {
    int races = 0;                  // whole races raced
    bool rose = false;              // a chase of the player a level above the race's one before
    bool stripRoadblock = false;    // a strip across the road, a cop standing by it, for a chase of the player
    bool helicopter = false;        // flying over a pursuit
    bool helicopterHeard = false;   // and heard, in the same race
    bool stuck = false;             // a race that did not end
    std::vector<unsigned> firstLevels;  // of each race's first pursuit of the player
    bool levelFell = false;             // a later pursuit in a race below an earlier one
    int resets = 0;                 // the player's car put back on the road
    std::string log;                // per race: the levels, and what was seen
    // Passes with the helicopter over the player's chase ahead on the screen,
    // and those of them with it behind the rear-view mirror or the pursuit
    // meter.
    int helicopterAhead = 0, helicopterUnderHud = 0;
    // Race time against wall time while the clock ran fast.
    double raceSeconds = 0.0, wallSeconds = 0.0;
};
Seen gSeen;
testsupport::PoliceWatch gWatch;
bool gHeardThisRace = false;
std::chrono::steady_clock::time_point gClockFastAt;
int gClockFastRaceTime = 0;
int gStillSince = -1;

Race* CurrentRace() {
    RaceManager* races = GetSubsystem<RaceManager>(SLOT_RACEMANAGER);
    return races ? races->GetRace() : nullptr;
}

void WatchTheTick();

// Along the road at the pace; a car that stands still with the throttle down
// for a few seconds (caught on a wall or a parked car) is put back on the
// road with the reset button, as a player would. The race is watched here,
// at every AI update: what is seen then rests on the race's own ticks, not on
// how many of them a frame runs (up to 15 on a busy machine).
bool AlongTheRoad(void*, int player, ControlInput* out) {
    WatchTheTick();
    const bool filled = testsupport::DriveAlongRoad(player, out, kPace);
    Race* race = CurrentRace();
    const int now = race ? race->GetRaceTime() : 0;
    if (testsupport::PlayerSpeed(player) > 1.0f || out->mThrottle == 0) {
        gStillSince = -1;
    } else if (gStillSince < 0) {
        gStillSince = now;
    } else if (now - gStillSince > kStuckTicks) {
        out->mFlags |= ControlFlags::kReset;
        gStillSince = -1;
        ++gSeen.resets;
    }
    return filled;
}

// The race screen's mirror and pursuit meter, found on its first pass.
GUI* gMirror = nullptr;
GUI* gCuff = nullptr;

// On the race screen's first pass, before the lights: the game clock runs
// fast from here (the next race's level reset sets it back), and the player
// drives from the race's first tick, as one waiting on the grid with a foot
// on the throttle, whatever the frame rate.
void FastForwardAndTakeTheWheel(GUI* screen) {
    gWatch = testsupport::PoliceWatch{};
    gHeardThisRace = false;
    gStillSince = -1;
    gMirror = FindWidget(screen, "<MIRROR>");
    gCuff = FindWidget(screen, "<CUFF>");
    Race* race = CurrentRace();
    gClockFastRaceTime = race ? race->GetRaceTime() : 0;
    gClockFastAt = std::chrono::steady_clock::now();
    TimeScale = kClockScale;
    if (AI::System* ai = GetSubsystem<AI::System>(SLOT_AI)) ai->mScriptedControls = AlongTheRoad;
}

// Where the player's car stood at the race's end (after a bust, the arrest
// spot) and how often it was put back on the road so far: a race cut short
// is read from its place.
std::string EndedAt() {
    AI::System* ai = GetSubsystem<AI::System>(SLOT_AI);
    AI::Entity* e = ai ? ai->GetPlayerEntity(0) : nullptr;
    if (!e) return "";
    char text[96];
    snprintf(text, sizeof text, ", ended at (%.0f, %.0f) at %.1f m/s, %d resets so far", e->GetPosition()->x,
             e->GetPosition()->z, testsupport::PlayerSpeed(0), gSeen.resets);
    return text;
}

void NoteTheRace(Race* race) {
    const testsupport::PoliceSeen& seen = gWatch.Seen();
    ++gSeen.races;
    gSeen.raceSeconds += (race->GetRaceTime() - gClockFastRaceTime) / 60.0;
    gSeen.wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - gClockFastAt).count();
    std::string levels;
    for (size_t i = 0; i < seen.levels.size(); ++i) {
        levels += std::to_string(seen.levels[i]);
        if (i > 0 && seen.levels[i] < seen.levels[i - 1]) gSeen.levelFell = true;
        if (i > 0 && seen.levels[i] > seen.levels[i - 1]) gSeen.rose = true;
    }
    if (!seen.levels.empty()) gSeen.firstLevels.push_back(seen.levels.front());
    gSeen.stripRoadblock = gSeen.stripRoadblock || seen.playerStripCops > 0;
    gSeen.helicopter = gSeen.helicopter || seen.helicopter;
    gSeen.helicopterHeard = gSeen.helicopterHeard || (seen.helicopter && gHeardThisRace);
    gSeen.log += "race " + std::to_string(gSeen.races) + ": " + std::to_string(race->GetRaceTime() / 60) +
                 " s, levels [" + levels + "]" +
                 (seen.playerStripCops > 0 ? ", strip with " + std::to_string(seen.playerStripCops) + " cops" : "") +
                 (seen.helicopter ? ", helicopter" : "") + (gHeardThisRace ? " (heard)" : "") + EndedAt() + "\n";
}

// A point of the world through the race camera onto the HUD's view space;
// false when it lies behind the eye or off the screen.
bool OnTheScreen(const VECTOR3& at, GPoint* out) {
    VQCameraDirector* director = gCameraDirectors[0];
    const CameraView* view = director ? director->GetCurrentView() : nullptr;
    if (!view) return false;
    VECTOR3 right, up, forward;
    view->GetBasis(&right, &up, &forward);
    const VECTOR3 d{at.x - view->eye.x, at.y - view->eye.y, at.z - view->eye.z};
    const float depth = MATH_dot(&d, &forward);
    if (depth < view->nearPlane) return false;
    // The lens's angle spans the width; the height is the width over the aspect.
    const float half = std::tan(view->fieldOfView * 3.14159265f / 360.0f) * depth;
    const float x = MATH_dot(&d, &right) / half, y = MATH_dot(&d, &up) * view->aspect / half;
    if (std::fabs(x) > 1.0f || std::fabs(y) > 1.0f) return false;
    const GRect v = GUI_ScreenToViewRect(GUI_GetScreenRect());
    *out = GPoint(v.x + int(0.5f * (1.0f + x) * float(v.width)), v.y + int(0.5f * (1.0f - y) * float(v.height)));
    return true;
}

bool Covers(GUI* widget, const GPoint& p) {
    if (!widget || !widget->IsVisible()) return false;
    const GRect& r = widget->mScreenRect;
    return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
}

// Where the helicopter over the player's chase stands in the view while it
// leads the player at speed (over a player that slows or is stuck it closes
// in and passes overhead).
void LookForTheHelicopter(const AI::Entity* player) {
    if (testsupport::PlayerSpeed(0) < kLeadingSpeed) return;
    AI::PursuitDirector* director = GetSubsystem<AI::System>(SLOT_AI)->GetPursuitDirector();
    for (int i = 0; director && i < AI::kPursuitRecords; ++i) {
        AI::Pursuit* p = director->GetPursuit(i);
        if (!p->IsRunning() || p->mSpeeder != player || !p->mHelicopter || !p->mHelicopter->IsFlying()) continue;
        const NewtonBody* body = p->mHelicopter->GetBodyConst();
        GPoint at;
        if (!body || !OnTheScreen(body->position, &at)) continue;
        ++gSeen.helicopterAhead;
        if (Covers(gMirror, at) || Covers(gCuff, at))
            ++gSeen.helicopterUnderHud;
    }
}

// Watches the police and listens, at every AI update of the race (the
// updates after its end, until the screen's next pass, are as many as the
// frame rate makes them).
void WatchTheTick() {
    AI::System* ai = GetSubsystem<AI::System>(SLOT_AI);
    Race* race = CurrentRace();
    if (!ai || (race && race->HasEnded())) return;
    gWatch.Look(ai->GetPursuitDirector(), ai->GetPlayerEntity(0));
    LookForTheHelicopter(ai->GetPlayerEntity(0));
    if (const Audio* audio = GetSubsystem<Audio>(SLOT_AUDIO)) {
        const AudioChannel* heli = audio->GetChannel(audio::ChannelWord(0, kHelicopterChannel));
        if (heli && heli->patch == kHelicopterPatch && heli->handle > 0) gHeardThisRace = true;
    }
}

// On every pass until the race is over.
void WatchTheRace(GUI*) {
    AI::System* ai = GetSubsystem<AI::System>(SLOT_AI);
    Race* race = CurrentRace();
    if (!ai || !race) return;
    if (!race->HasEnded() && race->GetRaceTime() > kRaceTimeLimit) {
        gSeen.stuck = true;
        testsupport::PushCloseRequest();
        return;
    }
    RepeatUnless(race->HasEnded());
    if (!race->HasEnded()) return;
    ai->mScriptedControls = nullptr;
    NoteTheRace(race);
}

// The end-of-race menu: Restart for another race, or, with all three seen
// (or too many races), the window's close box.
constexpr size_t kGridStep = 3;
void RaceAgainOrLeave(GUI* screen) {
    if ((gSeen.rose && gSeen.stripRoadblock && gSeen.helicopterHeard && gSeen.helicopterAhead >= kHelicopterLooks) ||
        gSeen.races >= kMaxRaces) {
        testsupport::PushCloseRequest();
        return;
    }
    GUI* restart = FindWidget(screen, "B1");
    if (!restart) return;
    testsupport::ClickWidget(restart);
    testsupport::CurrentPlayer()->next = kGridStep;
}

TEST(MenuEscalation, RacesThroughTheMenusShowTheChaseRisingALevelAStripRoadblockAndTheHelicopterHeard) {
    testsupport::Player player;
    player.backend = D3D8Backend::Null;
    player.sound = true;
    player.script = testsupport::IntoASingleChallenge({
        {"SimGUI", 1, nullptr, ScriptStep::kCall, 0, &FastForwardAndTakeTheWheel},
        {"SimGUI", 1, nullptr, ScriptStep::kCall, 0, &WatchTheRace},
        // The standings, then the points page.
        {"<RACERESULTS>", 90, nullptr, ScriptStep::kKey, 28},
        {"<RACERESULTS>", 100, nullptr, ScriptStep::kKey, 28},
        {"<ENDGAMEMENU>", 10, nullptr, ScriptStep::kCall, 0, &RaceAgainOrLeave},
    });
    ASSERT_STREQ("<STARTGRID>", player.script[kGridStep].screen);
    // A run whose script went wrong ends well after the last race could have.
    player.giveUpAfterIdles = 5000 * kMaxRaces;
    gSeen = Seen{};
    gTimeStamp = 1;
    SetTimeStampSource(SteppedTimeStamp);
    std::string why;
    const int exitCode = testsupport::RunScriptedGame(&player, &why);
    SetTimeStampSource(nullptr);
    ASSERT_NE(exitCode, -1) << why;
    RecordProperty("races", gSeen.races);
    RecordProperty("helicopterAhead", gSeen.helicopterAhead);
    RecordProperty("helicopterUnderHud", gSeen.helicopterUnderHud);
    RecordProperty("raceSecondsPerWallSecond", std::to_string(gSeen.raceSeconds / gSeen.wallSeconds));
    ASSERT_FALSE(gSeen.stuck) << gSeen.log << "race " << gSeen.races + 1 << " did not end in "
                              << kRaceTimeLimit / 3600 << " minutes";
    ASSERT_EQ(player.next, player.script.size()) << gSeen.log << "the script was played to its end";
    // Hard, the menus' difficulty: every race's first chase of the player at
    // level 3, and a later one never lower.
    ASSERT_FALSE(gSeen.firstLevels.empty()) << gSeen.log << "the player was never chased";
    for (unsigned level : gSeen.firstLevels) EXPECT_EQ(3u, level) << gSeen.log;
    EXPECT_FALSE(gSeen.levelFell) << gSeen.log;
    EXPECT_TRUE(gSeen.rose) << gSeen.log << "no chase rose a level in " << gSeen.races << " races";
    EXPECT_TRUE(gSeen.stripRoadblock) << gSeen.log << "no strip roadblock for the player in " << gSeen.races << " races";
    EXPECT_TRUE(gSeen.helicopter) << gSeen.log << "no helicopter in " << gSeen.races << " races";
    EXPECT_TRUE(gSeen.helicopterHeard) << gSeen.log << "the helicopter was never heard";
    // It leads the player by its drop distance, low over the road: in the sky
    // ahead, under the mirror and beside the pursuit meter, most of the time.
    EXPECT_GE(gSeen.helicopterAhead, kHelicopterLooks) << "the helicopter was hardly ever ahead on the screen";
    EXPECT_LE(gSeen.helicopterUnderHud * 4, gSeen.helicopterAhead)
        << gSeen.helicopterUnderHud << " of " << gSeen.helicopterAhead
        << " looks at the helicopter ahead found it behind the mirror or the pursuit meter";
}

}  // namespace menuescalation
