// The AI of a full race on the demo track: the player and seven AI racers
// with the level's traffic (topped up to eight cars), the whole game headless
// on the null graphics device, the race under way. The AI's update (the
// entity list, ranking, traffic, then every car's drive with its car's
// physics step; aim: under 0.5 ms on one core) and the whole simulation tick with those cars (aim: under 2%
// of a 16.7 ms frame, 0.33 ms, averaged over the odd and even ticks).
#include <benchmark/benchmark.h>

#include <string>

#include "Source/AI/AISystem.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/GameClock.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/WholeGameRace.h"

namespace {

constexpr int kTrafficCars = 8;

void FullField(GameRules* rules) {
    rules->mCopsOn = 0;
    rules->mAIRacers = 7;
    rules->mTrafficLevel = 3;
    rules->mLaps = 100;
}

// The race started and a few seconds in, so the cars are moving.
bool StartRace(testsupport::WholeGameRace* game, const testsupport::TempDir& data, benchmark::State& state) {
    std::string why;
    if (!testsupport::WriteDemoTree(data, &why) || !game->Start(data.path(), FullField, &why)) {
        state.SkipWithError(why.c_str());
        return false;
    }
    AI::System* ai = GetSubsystem<AI::System>(SLOT_AI);
    if (!ai) {
        state.SkipWithError("no AI");
        return false;
    }
    ai->SpawnTraffic(kTrafficCars - ai->GetTrafficPool().GetCount(), nullptr);
    game->Ticks(300 + 240);
    state.counters["race_cars"] = ai->GetRaceCarCount();
    state.counters["traffic"] = ai->GetTrafficPool().GetCount();
    return true;
}

void BM_AIUpdateFullField(benchmark::State& state) {
    EnsureGameHeap();
    testsupport::TempDir data{"qrz_bench_airace"};
    testsupport::WholeGameRace game;
    if (!StartRace(&game, data, state)) return;
    AI::System* ai = GetSubsystem<AI::System>(SLOT_AI);
    for (auto _ : state) {
        ai->Update();
        ai->GetScheduler()->Tick();
    }
}
BENCHMARK(BM_AIUpdateFullField)->Unit(benchmark::kMicrosecond)->Iterations(600);

void BM_SimulationTickFullField(benchmark::State& state) {
    EnsureGameHeap();
    testsupport::TempDir data{"qrz_bench_airace"};
    testsupport::WholeGameRace game;
    if (!StartRace(&game, data, state)) return;
    for (auto _ : state) game.Ticks(1);
}
BENCHMARK(BM_SimulationTickFullField)->Unit(benchmark::kMicrosecond)->Iterations(1200);

}  // namespace
