// Shortest routes on a full road layer: 300 junctions on a 20 x 15 grid
// joined by 300 segments (every row, the first column and one more link), so
// that every search visits every node. A pursuing cop asks the four-way
// question once per route update; the AI's budget for a full grid's update
// is 0.5 ms on one core.
#include <benchmark/benchmark.h>

#include <memory>

#include "Source/AI/Road/RoadNetwork.h"
#include "tests/Source/TestHeap.h"

namespace {

constexpr int kColumns = 20, kRows = 15;

AI::Path* link(int a, int b) {
    auto at = [](int i) { return AI::RoadPoint{25.0f * float(i % kColumns), 0, 25.0f * float(i / kColumns), 5, -5, 0, 20, 0}; };
    AI::RoadPoint points[3] = {at(a), at(b), at(b)};
    points[1] = {0.5f * (points[0].x + points[2].x) + 3.0f, 0, 0.5f * (points[0].z + points[2].z), 5, -5, 0, 20, 0};
    AI::Path* path = new AI::Path();
    path->SetPoints(points, 3);
    return path;
}

std::unique_ptr<AI::RoadNetwork> fullLayer() {
    EnsureGameHeap();
    auto network = std::make_unique<AI::RoadNetwork>();
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c + 1 < kColumns; ++c) network->AddSegment(link(r * kColumns + c, r * kColumns + c + 1));
    for (int r = 0; r + 1 < kRows; ++r) network->AddSegment(link(r * kColumns, (r + 1) * kColumns));
    network->AddSegment(link(kColumns - 1, 2 * kColumns - 1));
    network->EnsureGraph();
    return network;
}

void BM_ShortestRoute300(benchmark::State& state) {
    auto network = fullLayer();
    if (network->GetJunctionCount() != kColumns * kRows || network->GetSegmentCount() != 300) {
        state.SkipWithError("the network is not full");
        return;
    }
    AI::Route route;
    const int goal = kColumns * kRows - 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(network->ShortestRoute(0, goal, &route));
        benchmark::DoNotOptimize(route.GetCount());
    }
    state.counters["route segments"] = route.GetCount();
}
BENCHMARK(BM_ShortestRoute300);

void BM_RouteBetweenPositions300(benchmark::State& state) {
    auto network = fullLayer();
    AI::Path* from = network->GetSegment(0);
    AI::Path* to = network->GetSegment(network->GetSegmentCount() - 20);
    const VECTOR3 a{from->GetPoint(1)->x, 0, from->GetPoint(1)->z}, b{to->GetPoint(1)->x, 0, to->GetPoint(1)->z};
    AI::Route route;
    int leaving = 0;
    for (auto _ : state) benchmark::DoNotOptimize(network->RouteBetweenPositions(from, 1, &a, to, 1, &b, &route, &leaving));
}
BENCHMARK(BM_RouteBetweenPositions300);

}  // namespace
