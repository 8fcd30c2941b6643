// A frame of the race as the player sees it: the whole game from the title
// into the menu's race on the demo track, five AI racers, traffic, the
// police in a pursuit of the player (the patrol cops it takes, a roadblock
// and the helicopter) and the HUD over the race view, each frame run through
// the race screen's own loop (the simulation's catch-up ticks, the world's
// views, the HUD, the present). On the gl back end (headless with SDL's
// offscreen driver): the wall time of a frame and the main thread's processor
// time (aim: 60 frames a second on llvmpipe, the game's own work at most 1 ms),
// and the frame rate the game's own frame counter gives (`game_fps`, counted
// in the game clock's ticks). The race runs at 800 x 600 (the menus' mode) and,
// in the second gl case, at 1024 x 768, chosen as the options' resolution list
// chooses it. Presents are not held to the display's rate
// (bench/support/PresentPacingOff.cpp). On the null back end: the game's own
// processor time a frame. Compare with bench_racecars and bench_frame (the
// race view alone) run in the same hour.
// QRZ_PERF_CTL names the control fifo of a `perf record --control` started
// disabled: the profile then holds the counted frames only.
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Source/AI/AISystem.h"
#include "Source/AI/Pursuit/AICop.h"
#include "Source/AI/Pursuit/Helicopter.h"
#include "Source/AI/Pursuit/PursuitDirector.h"
#include "Source/Core/GameClock.h"
#include "bench/FullPursuit.h"
#include "Source/FrontEnd/InRace/RaceDialogs.h"
#include "Source/World/Render/FrameRender.h"
#include "Source/World/Render/Graphics.h"
#include "Source/World/Render/RenderCaps.h"
#include "cmn/zolt/RenderContext.h"
#include "gui/GToolkit.h"
#include "platform/d3d8/d3d8ext.h"
#include "tests/support/WholeGameFlow.h"

namespace {

using testsupport::FindWidget;
using testsupport::RepeatUnless;
using testsupport::ScriptStep;

constexpr int kTrafficCars = 8;
constexpr int kSettleFrames = 120;   // the pursuit under way before the count starts
constexpr int kMeasuredFrames = 600;
// A slow frame covers more of the race: the count also ends after ten seconds
// of the game's clock, before a player standing on the grid is busted, and
// is judged on the frames it got (at least a fifth of the full count).
constexpr int kMeasuredTicks = 600;
constexpr int kLeastFrames = kMeasuredFrames / 5;

double ThreadSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct FrameCount {
    int frames = 0;
    int tickStart = 0;
    bool counted = false;
    int32_t savedIdlePeriod = 1;
    std::chrono::steady_clock::time_point wallStart;
    double cpuStart = 0, wall = 0, cpu = 0;
    float gameFps = 0;
    int raceCars = 0, traffic = 0, cops = 0, helicopter = 0, hud = 0;
    bool pursuit = false;
    float width = 0, height = 0;
    D3D8DataStats statsStart, statsEnd;  // what went to OpenGL (gl back end)
} gCount;

D3D8DataStats DeviceStats() {
    D3D8DataStats stats;
    if (IDirect3DDevice8* device = ZOLT::GetD3DDevice()) D3D8_GetDataStats(device, &stats);
    return stats;
}

// The race's mode at 1024 x 768 and the race's colour depth, as the options'
// resolution list sets it; the menus keep theirs.
void RaceAt1024x768(GUI*) {
    DisplayModeBlock& race = RenderCapabilities::Block(false);
    const int index = RenderCapabilities::FindMode(GetGraphicsCaps(), 1024, 768, race.colourDepth);
    if (index < 0) return;
    race.index = index;
    race.width = 1024;
    race.height = 768;
}

void WaitForTheStart(GUI* screen) {
    auto* countdown = static_cast<QRZCountDown*>(FindWidget(screen, "<COUNTDOWN>"));
    RepeatUnless(!countdown || countdown->mState == -1);
}

// As bench_aipursuit sets it up: every patrol cop the pursuit takes, a
// roadblock with its cops and strip, the helicopter launched.
void StartThePursuit(GUI*) {
    AI::System* ai = GetSubsystem<AI::System>(SLOT_AI);
    AI::PursuitDirector* director = ai ? ai->GetPursuitDirector() : nullptr;
    AI::Entity* player = ai ? ai->GetPlayerEntity(0) : nullptr;
    AI::AICop* first = director && director->GetPatrolCopCount() > 0 ? director->GetPatrolCop(0) : nullptr;
    if (!first || !player) return;
    ai->SpawnTraffic(kTrafficCars - ai->GetTrafficPool().GetCount(), nullptr);
    first->SetActive(true);
    // The player stands on the grid: under the cops' bust speed it would be
    // busted a few seconds in, at a moment the clock seed picks, and the count
    // would end with the race.
    ai->mTuning.copBustSpeed = 0.0f;
    AI::Pursuit* pursuit = director->StartPursuit(first, player, false);
    if (!pursuit) return;
    gCount.pursuit = true;
    EscalateFully(director, pursuit);
}

int ActiveCops(AI::PursuitDirector* director) {
    int n = 0;
    for (int i = 0; i < director->GetPatrolCopCount(); ++i) n += director->GetPatrolCop(i)->IsActive();
    for (int i = 0; i < director->GetRoadblockCopCount(); ++i) n += director->GetRoadblockCop(i)->IsActive();
    return n;
}

void TellProfiler(const char* command) {
    const char* fifo = getenv("QRZ_PERF_CTL");
    if (!fifo || !*fifo) return;
    if (FILE* f = fopen(fifo, "w")) {
        fputs(command, f);
        fclose(f);
    }
}

// Idle on every pass of the race screen's loop, so that each call is one frame.
void BeginCount(GUI*) {
    TellProfiler("enable\n");
    gCount.savedIdlePeriod = GUI_GetIdlePeriod();
    GUI_SetIdlePeriod(0);
    gCount.frames = 0;
    gCount.tickStart = SimTick;
    gCount.wallStart = std::chrono::steady_clock::now();
    gCount.cpuStart = ThreadSeconds();
    gCount.statsStart = DeviceStats();
}

void CountFrame(GUI* screen) {
    const bool done = ++gCount.frames >= kMeasuredFrames || SimTick - gCount.tickStart >= kMeasuredTicks;
    RepeatUnless(done);
    if (!done) return;
    gCount.counted = true;
    gCount.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - gCount.wallStart).count();
    gCount.cpu = ThreadSeconds() - gCount.cpuStart;
    TellProfiler("disable\n");
    gCount.statsEnd = DeviceStats();
    gCount.gameFps = GetFramesPerSecond();
    GUI_SetIdlePeriod(gCount.savedIdlePeriod);
    AI::System* ai = GetSubsystem<AI::System>(SLOT_AI);
    AI::PursuitDirector* director = ai ? ai->GetPursuitDirector() : nullptr;
    gCount.raceCars = ai ? ai->GetRaceCarCount() : 0;
    gCount.traffic = ai ? int(ai->GetTrafficPool().GetCount()) : 0;
    gCount.cops = director ? ActiveCops(director) : 0;
    for (int i = 0; director && i < AI::kPursuitRecords; ++i)
        if (AI::Pursuit* p = director->GetPursuit(i); p && p->mHelicopter && p->mHelicopter->mFlying) gCount.helicopter = 1;
    GUI* hud = FindWidget(screen, "<HUD>");
    gCount.hud = hud && hud->IsVisible();
    if (RenderContext* context = GetGraphicsContext()) context->GetResolution(&gCount.width, &gCount.height);
}

void RaceFrame(benchmark::State& state, D3D8Backend backend, bool at1024x768 = false) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    for (auto _ : state) {
        gCount = FrameCount{};
        testsupport::Player player;
        player.backend = backend;
        player.script = {
            {"TitleScreen", 30, nullptr, ScriptStep::kKey, 28},
            {"Main", 1, nullptr, ScriptStep::kKey, 28},
            {"CarSelect", 1, nullptr, ScriptStep::kCall, 0, at1024x768 ? &RaceAt1024x768 : [](GUI*) {}},
            {"CarSelect", 1, nullptr, ScriptStep::kKey, 28},
            {"<STARTGRID>", 1, nullptr, ScriptStep::kKey, 28},
            {"SimGUI", 1, nullptr, ScriptStep::kCall, 0, &WaitForTheStart},
            {"SimGUI", 1, nullptr, ScriptStep::kCall, 0, &StartThePursuit},
            {"SimGUI", kSettleFrames, nullptr, ScriptStep::kCall, 0, &BeginCount},
            {"SimGUI", 1, nullptr, ScriptStep::kCall, 0, &CountFrame},
            {"SimGUI", 1, nullptr, ScriptStep::kCall, 0, [](GUI*) { testsupport::PushCloseRequest(); }},
        };
        player.giveUpAfterIdles = 40000;
        std::string why;
        if (testsupport::RunScriptedGame(&player, &why) == -1 || player.next != player.script.size() ||
            !gCount.counted || gCount.frames < kLeastFrames) {
            if (why.empty())
                why = player.next < player.script.size()
                          ? "the race ended at script step " + std::to_string(player.next) + " after " +
                                std::to_string(gCount.frames) + " counted frames (the player busted or the race over?)"
                          : "the race was not reached";
            state.SkipWithError(why.c_str());
            return;
        }
        if (at1024x768 && (gCount.width != 1024 || gCount.height != 768)) {
            state.SkipWithError("the race did not run at 1024 x 768");
            return;
        }
        state.SetIterationTime(gCount.wall / gCount.frames);
        state.counters["main_cpu_ms"] = 1000.0 * gCount.cpu / gCount.frames;
        state.counters["fps"] = gCount.frames / gCount.wall;
        state.counters["frames"] = gCount.frames;
        state.counters["game_fps"] = gCount.gameFps;
        state.counters["width"] = gCount.width;
        state.counters["height"] = gCount.height;
        state.counters["race_cars"] = gCount.raceCars;
        state.counters["traffic"] = gCount.traffic;
        state.counters["cops"] = gCount.cops;
        state.counters["helicopter"] = gCount.helicopter;
        state.counters["hud"] = gCount.hud;
        state.counters["pursuit"] = gCount.pursuit;
        const D3D8DataStats& a = gCount.statsStart;
        const D3D8DataStats& b = gCount.statsEnd;
        const double frames = gCount.frames;
        state.counters["gl_draws"] = double(b.drawCalls - a.drawCalls) / frames;
        state.counters["gl_buffer_kb"] = double(b.bufferBytes - a.bufferBytes) / frames / 1024.0;
        state.counters["gl_streamed_kb"] = double(b.streamedBytes - a.streamedBytes) / frames / 1024.0;
        state.counters["gl_texels_k"] = double(b.texelsUploaded - a.texelsUploaded) / frames / 1000.0;
    }
}

void BM_RaceFrameGl(benchmark::State& state) { RaceFrame(state, D3D8Backend::GL); }
void BM_RaceFrameGl1024x768(benchmark::State& state) { RaceFrame(state, D3D8Backend::GL, true); }
void BM_RaceFrameNull(benchmark::State& state) { RaceFrame(state, D3D8Backend::Null); }
BENCHMARK(BM_RaceFrameGl)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RaceFrameGl1024x768)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RaceFrameNull)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
