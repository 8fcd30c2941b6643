// Road queries on the demo loop road: the cached face, a grid search, and
// the ground height.
#include <benchmark/benchmark.h>

#include <vector>

#include "Source/Core/SystemManager.h"
#include "Source/World/Level/RoadMesh.h"
#include "nixa/math.h"
#include "Source/World/Track/Track.h"
#include "tests/Source/StubTrack.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/LowHeap.h"
#include "tools/demo/demotrack.h"

namespace {

struct Road {
    Road() {
        // Comes first, as the allocations below are made with the game's own operator new.
        EnsureGameHeap();
        gSystemManager = new ("System Manager", CLASS_LEVEL) SystemManager();
        StubTrack* track = new ("Track", CLASS_TRACK) StubTrack();
        gSystemManager->SetSlot(SLOT_TRACK, track);
        const auto parts = MakeLoopRoad(DemoLoopRoad());
        for (int k = 0; k < 3; ++k) {
            const Bytes bytes = WriteMeshSim(parts[size_t(k)], 32.0f);
            void* image = testsupport::LowCopy(bytes.data(), bytes.size());
            RoadMesh::SetUpFromImage(&meshes[k], image, bytes.size());
        }
        // The parts go in back to front, part 2 in the first place and part 0 in the last. The
        // track keeps pointers into this object, so a Road must stay where it was built.
        track->mStubMeshes[0][0] = &meshes[2];
        track->mStubMeshes[0][1] = &meshes[1];
        track->mStubMeshes[0][2] = &meshes[0];
        // Points along the middle compartment's centre line.
        const LoopRoad road = DemoLoopRoad();
        for (int i = 0; i < 256; ++i) {
            float c[3];
            // Runs from 1/n of the loop to just under 2/n for n compartments: i = 128 gives 1.5/n,
            // the middle of the second one.
            LoopRoadCentre(road, (1.0f + float(i) / 256.0f) / float(road.compartments), c);
            points.push_back({c[0], c[1] + 1.0f, c[2]});
        }
    }
    RoadMesh meshes[3];
    std::vector<VECTOR3> points;
};

// Built on the first call and then shared by the three benchmarks, so the set-up is done once and
// stays outside their timed loops.
Road& road() {
    static Road r;
    return r;
}

void BM_FindFaceCached(benchmark::State& state) {
    Road& r = road();
    RoadContact c;
    RoadContact::Clear(&c);
    const VECTOR3 p = r.points[100];
    // An untimed first query fills the contact, so that the timed ones start from a face already
    // found.
    RoadMesh::FindFace(&p, &c);
    for (auto _ : state) benchmark::DoNotOptimize(RoadMesh::FindFace(&p, &c));
}
BENCHMARK(BM_FindFaceCached);

void BM_FindFaceSearched(benchmark::State& state) {
    Road& r = road();
    size_t i = 0;
    for (auto _ : state) {
        // A fresh, cleared contact each time leaves no face to reuse and forces the search; its
        // clearing is timed too.
        RoadContact c;
        RoadContact::Clear(&c);
        benchmark::DoNotOptimize(RoadMesh::FindFace(&r.points[i++ & 255], &c));
    }
}
BENCHMARK(BM_FindFaceSearched);

void BM_GroundHeightAlongTheRoad(benchmark::State& state) {
    Road& r = road();
    RoadContact c;
    RoadContact::Clear(&c);
    size_t i = 0;
    for (auto _ : state) {
        // Each point serves 16 calls in a row: calls 0 to 15 use point 0, call 16 moves to point
        // 1, and after 4,096 calls the walk starts again.
        VECTOR3 p = r.points[(i++ >> 4) & 255];  // a car moving on: mostly cached
        benchmark::DoNotOptimize(RoadMesh::GroundHeight(&c, &p));
    }
}
BENCHMARK(BM_GroundHeightAlongTheRoad);

}  // namespace
