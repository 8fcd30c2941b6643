// A pad player's race through the menus, headless (the null device): the
// car runs on a game controller's right trigger (the demo pad map's gas)
// while the test keeps it on the road by the steering alone. Pulled out with
// the trigger held, the pad no longer drives: the gas goes with it and the
// car slows. Plugged back in, the pad drives the car again.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Source/AI/AISystem.h"
#include "Source/Core/Game/ControlInput.h"
#include "Source/Core/Game/InputSystem.h"
#include "Source/Core/Game/Race.h"
#include "Source/Core/Game/RaceManager.h"
#include "Source/Core/GameClock.h"
#include "tests/Source/RoadDriver.h"
#include "tests/support/WholeGameFlow.h"

namespace padrace {

using testsupport::RepeatUnless;
using testsupport::ScriptStep;

// Race ticks from the start: the trigger held, then the pad out, then back
// with the trigger held again.
constexpr int kHeldTicks = 4 * 60;
constexpr int kOutTicks = 2 * 60;
constexpr int kBackTicks = 2 * 60;
// Ticks the game may take to see the pad go or come back: a frame's worth
// (the screen's pass that pulls it runs between two frames, each up to 15
// ticks on a busy machine).
constexpr int kNoticeTicks = 15;
// The game clock runs this fast from the lights: the race's seconds in a
// fraction of the time, well within what the null device keeps up with.
constexpr float kClockScale = 8.0f;

struct Phase {
    int from = -1;         // race time it began at; -1 not yet
    float speedAt = 0.0f;  // the car's speed then (m/s)
    int gasTicks = 0;      // ticks with gas, once the game has seen the change
    int ticks = 0;
};
struct Seen {
    Phase held, out, back;
    float speedAtEnd = 0.0f;
    int lastRaceTime = -1;
};
Seen gSeen;
testsupport::VirtualPad* gPad = nullptr;

int RaceTime() {
    RaceManager* races = GetSubsystem<RaceManager>(SLOT_RACEMANAGER);
    Race* race = races ? races->GetRace() : nullptr;
    return race && RaceStarted ? race->GetRaceTime() : -1;
}

// The player's hands at every AI update: the controls as the game reads
// them from the pad, the steering along the road put in.
bool PadGasRoadSteering(void*, int player, ControlInput* out) {
    CInputMediator* input = GetInputSystem();
    if (!input) return false;
    input->ReadPlayerControls(player, out);
    ControlInput road;
    testsupport::DriveAlongRoad(player, &road, INFINITY);
    out->mSteering = road.mSteering;
    const int now = RaceTime();
    if (player != 0 || now < 0) return true;
    gSeen.lastRaceTime = now;
    Phase* phase = gSeen.back.from >= 0 ? &gSeen.back : gSeen.out.from >= 0 ? &gSeen.out : &gSeen.held;
    if (phase->from < 0) {
        phase->from = now;
        phase->speedAt = testsupport::PlayerSpeed(0);
    }
    if (now - phase->from >= kNoticeTicks) {
        ++phase->ticks;
        if (out->mThrottle > 0) ++phase->gasTicks;
    }
    gSeen.speedAtEnd = testsupport::PlayerSpeed(0);
    return true;
}

// On the race screen's first pass, before the lights: the trigger goes down
// and stays down, as a player waiting on the grid holds it.
void TakeTheWheel(GUI*) {
    AI::System* ai = GetSubsystem<AI::System>(SLOT_AI);
    if (!ai) return;
    gPad->SetAxis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, SDL_JOYSTICK_AXIS_MAX);
    ai->mScriptedControls = PadGasRoadSteering;
    TimeScale = kClockScale;
}

// Every pass: the pad pulled out with the trigger held, then plugged back in
// and the trigger held again, each at its race time.
void PullAndPlugBack(GUI*) {
    const int now = RaceTime();
    if (gSeen.held.from >= 0 && gSeen.out.from < 0 && now >= gSeen.held.from + kHeldTicks) {
        gPad->Pull();
        gSeen.out.from = now;
        gSeen.out.speedAt = testsupport::PlayerSpeed(0);
    } else if (gSeen.out.from >= 0 && gSeen.back.from < 0 && now >= gSeen.out.from + kOutTicks) {
        gPad->PlugBack();
        gPad->SetAxis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, SDL_JOYSTICK_AXIS_MAX);
        gSeen.back.from = now;
        gSeen.back.speedAt = testsupport::PlayerSpeed(0);
    }
    RepeatUnless(gSeen.back.from >= 0 && now >= gSeen.back.from + kBackTicks);
}

void Leave(GUI*) {
    if (AI::System* ai = GetSubsystem<AI::System>(SLOT_AI)) ai->mScriptedControls = nullptr;
    TimeScale = 1.0f;
    testsupport::PushCloseRequest();
}

TEST(PadRace, APadPulledOutMidRaceStopsDrivingAndPluggedBackInDrivesAgain) {
    testsupport::VirtualPad pad(true);
    ASSERT_TRUE(pad.Ready()) << SDL_GetError();
    gPad = &pad;
    gSeen = Seen{};
    testsupport::Player player;
    player.backend = D3D8Backend::Null;
    player.script = testsupport::IntoASingleChallenge({
        {"SimGUI", 1, nullptr, ScriptStep::kCall, 0, &TakeTheWheel},
        {"SimGUI", 1, nullptr, ScriptStep::kCall, 0, &PullAndPlugBack},
        {"SimGUI", 1, nullptr, ScriptStep::kCall, 0, &Leave},
    });
    player.giveUpAfterIdles = 30000;
    std::string why;
    ASSERT_NE(testsupport::RunScriptedGame(&player, &why), -1) << why;
    gPad = nullptr;
    ASSERT_EQ(player.next, player.script.size()) << "the script was played to its end; raced until "
                                                 << gSeen.lastRaceTime;
    const Phase &held = gSeen.held, &out = gSeen.out, &back = gSeen.back;
    ASSERT_GT(held.ticks, 0);
    EXPECT_EQ(held.gasTicks, held.ticks) << "the trigger drives the car";
    EXPECT_GT(out.speedAt, 10.0f) << "the car was under way when the pad went";
    ASSERT_GT(out.ticks, 0);
    EXPECT_EQ(out.gasTicks, 0) << "no gas from a pad pulled out";
    EXPECT_LT(back.speedAt, out.speedAt) << "the car slowed without the pad";
    ASSERT_GT(back.ticks, 0);
    EXPECT_EQ(back.gasTicks, back.ticks) << "the pad plugged back in drives again";
    EXPECT_GT(gSeen.speedAtEnd, back.speedAt) << "and the car speeds up";
}

}  // namespace padrace
