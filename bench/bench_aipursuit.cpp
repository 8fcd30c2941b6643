// The AI of a race with the police on the demo track: the player and seven
// AI racers, eight traffic cars, the patrol cops and roadblock cops of the
// level (six of them chasing or standing at the roadblock) and the
// helicopter, in a pursuit of the player. The AI's update with every car's
// drive (aim: under 1 ms on one core).
#include <benchmark/benchmark.h>

#include <string>

#include "Source/AI/AISystem.h"
#include "Source/AI/Pursuit/AICop.h"
#include "Source/AI/Pursuit/Helicopter.h"
#include "Source/AI/Pursuit/PursuitDirector.h"
#include "bench/FullPursuit.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/GameClock.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/WholeGameRace.h"

namespace {

constexpr int kTrafficCars = 8;

void FullFieldWithPolice(GameRules* rules) {
    rules->mCopsOn = 1;
    rules->mAIRacers = 7;
    rules->mTrafficLevel = 3;
    rules->mLaps = 100;
    rules->mDifficulty = 2;
    rules->SetSetting(kSettingDifficulty, 2);
}

// Counts the cops that are active (chasing, at a trap or at the roadblock).
int ActiveCops(AI::PursuitDirector* director) {
    int n = 0;
    for (int i = 0; i < director->GetPatrolCopCount(); ++i) n += director->GetPatrolCop(i)->IsActive();
    for (int i = 0; i < director->GetRoadblockCopCount(); ++i) n += director->GetRoadblockCop(i)->IsActive();
    return n;
}

void BM_AIUpdateWithPursuit(benchmark::State& state) {
    EnsureGameHeap();
    testsupport::TempDir data{"qrz_bench_aipursuit"};
    testsupport::WholeGameRace game;
    std::string why;
    if (!testsupport::WriteDemoTree(data, &why) || !game.Start(data.path(), FullFieldWithPolice, &why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    AI::System* ai = GetSubsystem<AI::System>(SLOT_AI);
    AI::PursuitDirector* director = ai ? ai->GetPursuitDirector() : nullptr;
    AI::Entity* player = ai ? ai->GetPlayerEntity(0) : nullptr;
    AI::AICop* first = director ? director->GetPatrolCop(0) : nullptr;
    if (!first || !player) {
        state.SkipWithError("no cop or no player");
        return;
    }
    ai->SpawnTraffic(kTrafficCars - ai->GetTrafficPool().GetCount(), nullptr);
    game.Ticks(300 + 120);
    // A pursuit of the player with every patrol cop it takes, a roadblock
    // with two cops and a strip, and the helicopter launched.
    first->SetActive(true);
    AI::Pursuit* pursuit = director->StartPursuit(first, player, false);
    if (!pursuit) {
        state.SkipWithError("no pursuit");
        return;
    }
    EscalateFully(director, pursuit);
    game.Ticks(120);
    state.counters["race_cars"] = ai->GetRaceCarCount();
    state.counters["traffic"] = ai->GetTrafficPool().GetCount();
    state.counters["cops"] = ActiveCops(director);
    state.counters["helicopter"] = pursuit->mHelicopter && pursuit->mHelicopter->mFlying;
    for (auto _ : state) {
        ai->Update();
        ai->GetScheduler()->Tick();
    }
}
BENCHMARK(BM_AIUpdateWithPursuit)->Unit(benchmark::kMicrosecond)->Iterations(600);

}  // namespace
