// The full collision step (odd tick) with all 40 bodies: a typical scene of
// bodies spread along a walled road; the worst case met in play, all 40 in
// one pile against a wall, every body touching the road or its neighbours;
// and the extreme of all 40 thrown into one another (every pair
// interpenetrating, the separation running its full course). Each iteration
// starts from the same saved pool.
#include <benchmark/benchmark.h>

#include <vector>

#include "Source/Audio/Audio.h"
#include "Source/Core/SystemManager.h"
#include "Source/Sim/Physics/Collide.h"
#include "Source/World/Bodies/Newton.h"
#include "Source/World/Level/RoadMesh.h"
#include "Source/World/Track/Track.h"
#include "tests/Source/StubTrack.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/LowHeap.h"
#include "tools/formats/meshsim.h"

namespace {

struct Scene {
    Scene() {
        EnsureGameHeap();
        gSystemManager = new ("System Manager", CLASS_LEVEL) SystemManager();
        StubTrack* track = new ("Track", CLASS_TRACK) StubTrack();
        gSystemManager->SetSlot(SLOT_TRACK, track);
        gSystemManager->SetSlot(SLOT_AUDIO, new ("Audio", CLASS_AUDIO) Audio());
        StraightRoad road;
        road.rows = 20;
        road.lanes = 4;
        const Bytes bytes = WriteMeshSim(MakeStraightRoad(road), 10.0f);
        void* image = testsupport::LowCopy(bytes.data(), bytes.size());
        RoadMesh::SetUpFromImage(&mesh, image, bytes.size());
        track->mStubMeshes[0][1] = &mesh;
    }
    // Sets up 40 bodies by the placement given, runs a few ticks to get them
    // into their typical state, and saves the pool.
    template <typename Place>
    void Build(Place place, int settleTicks) {
        NEWTON_resetbodies();
        for (int i = 0; i < kBodyPoolSize; ++i) {
            NewtonBody* b = NEWTON_allocbody();
            b->Setup(60.0f + float(i), 0.5f, 0.5f, 0.5f, i % 6, 1);
            b->objectFlag = 1;
            place(b, i);
            b->lastOnRoad = b->position;
            b->KeepOverRoad();
        }
        for (int t = 1; t <= settleTicks; ++t) {
            if (t & 1) COLLIDE_integratebodies();
            COLLIDE_step((t & 1) != 0);
        }
        saved.clear();
        for (int i = 0; i < kBodyPoolSize; ++i) saved.push_back(*NEWTON_getbody(i));
    }
    int InUse() const {
        int n = 0;
        for (int i = 0; i < kBodyPoolSize; ++i) n += NEWTON_isinuse(NEWTON_getbody(i)) ? 1 : 0;
        return n;
    }
    void Restore() {
        for (int i = 0; i < kBodyPoolSize; ++i) *NEWTON_getbody(i) = saved[size_t(i)];
    }
    RoadMesh mesh;
    std::vector<NewtonBody> saved;
};

Scene& scene() {
    static Scene s;
    return s;
}

void BM_CollideStepTypical(benchmark::State& state) {
    Scene& s = scene();
    s.Build(
        [](NewtonBody* b, int i) {
            b->position = {5.0f + float(i) * 4.8f, 0.6f, 2.0f + float(i % 4) * 5.0f};
            b->velocity = {float(i % 5) - 2.0f, 0.0f, float(i % 3) - 1.0f};
        },
        120);
    for (auto _ : state) {
        s.Restore();
        COLLIDE_step(true);
    }
}
BENCHMARK(BM_CollideStepTypical)->Unit(benchmark::kMicrosecond);

// All 40 started inside one another against the wall at z = 0.
void heap(NewtonBody* b, int i) {
    b->position = {50.0f + float(i % 4) * 0.4f, 0.4f + float(i / 8) * 0.3f, 0.6f + float((i / 4) % 2) * 0.4f};
    b->velocity = {0.5f, -3.0f, -8.0f};
    b->angularVelocity = {0.3f, 0.1f, 0.2f};
    b->contactCounter = 1;
}

void BM_CollideStepWorst(benchmark::State& state) {
    Scene& s = scene();
    s.Build(heap, 30);  // the heap has burst into a pile
    for (auto _ : state) {
        s.Restore();
        COLLIDE_step(true);
    }
    state.counters["bodies"] = float(s.InUse());
}
BENCHMARK(BM_CollideStepWorst)->Unit(benchmark::kMicrosecond);

void BM_CollideStepInterpenetrating(benchmark::State& state) {
    Scene& s = scene();
    s.Build(heap, 0);
    for (auto _ : state) {
        s.Restore();
        COLLIDE_step(true);
    }
}
BENCHMARK(BM_CollideStepInterpenetrating)->Unit(benchmark::kMicrosecond);

void BM_IntegrateBodies(benchmark::State& state) {
    Scene& s = scene();
    s.Build([](NewtonBody* b, int i) { b->position = {5.0f + float(i) * 4.8f, 2.0f, 10.0f}; }, 0);
    for (auto _ : state) {
        s.Restore();
        COLLIDE_integratebodies();
    }
}
BENCHMARK(BM_IntegrateBodies)->Unit(benchmark::kMicrosecond);

}  // namespace
