// The AI entity list's update with a full list of 50 entities moving about
// a 400 m square (the AI update of a full grid is to stay under 0.5 ms on
// one core): every pair's distance, every neighbour list sorted, and each
// entity's thinking by slot parity.
#include <benchmark/benchmark.h>

#include <cmath>

#include "Source/AI/Entity.h"
#include "tests/Source/TestHeap.h"

namespace {

class Mover : public AI::Entity {
public:
    explicit Mover(int i) : mPhase(float(i) * 0.7f) { Step(0.0f); }
    int GetType() const override { return AI::kEntityTraffic; }
    const VECTOR3* GetPosition() const override { return &mAt; }
    bool Think() override { return true; }
    void Step(float t) {
        mAt = {200.0f * std::sin(mPhase + t), 0.0f, 200.0f * std::cos(mPhase * 1.3f + t)};
    }

private:
    float mPhase;
    VECTOR3 mAt{};
};

void BM_EntityListUpdate50(benchmark::State& state) {
    EnsureGameHeap();
    AI::Entity::List* list = AI::CreateEntityList();
    Mover* movers[AI::kMaxEntities];
    for (int i = 0; i < AI::kMaxEntities; ++i) {
        movers[i] = new ("Mover", CLASS_LEVEL) Mover(i);
        movers[i]->SetActive(true);
    }
    float t = 0.0f;
    for (auto _ : state) {
        t += 1.0f / 30.0f;
        for (Mover* m : movers) m->Step(t);
        list->Update();
        benchmark::DoNotOptimize(list->GetAt(0)->GetNeighbour(0));
    }
    list->DeleteAll();
    AI::DestroyEntityList();
}
BENCHMARK(BM_EntityListUpdate50)->Unit(benchmark::kMicrosecond);

}  // namespace
