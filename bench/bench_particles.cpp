// The world particles of one frame with the pool full (1,000 particles of
// the demo level's effects, spread over 50..600 units in front of the
// camera): the odd tick that moves them, and one view's drawing (far limit
// and colour, bands, then every band's quads through the batchers on the
// null back end). Aim, with the car particles: under 1 ms of CPU per frame.
#include <benchmark/benchmark.h>

#include "Source/World/Render/Graphics.h"
#include "Source/World/Effects/ParticleSystem.h"
#include "Source/World/Render/RenderCapsTestSeam.h"
#include "nixa/math.h"
#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8ext.h"
#include "tests/Source/TestHeap.h"

namespace {

struct Scene {
    ParticlePool* pool = nullptr;
    ParticleRenderer* renderer = nullptr;
    ParticleEffect effects[3];
    WorldParticleSettings settings;
    ParticleCamera camera;

    Scene() {
        EnsureGameHeap();
        MATH_seedrandom(7);
        pool = new ("bench particles", CLASS_LEVEL) ParticlePool();
        renderer = new ("bench particle renderer", CLASS_LEVEL) ParticleRenderer();
        settings.SetDefaults();
        for (ParticleEffect& e : effects) {
            e.drag = 0.98f;
            e.gravity = {0, 0.5f, 0};
            e.colourC[3] = 0.0f;
            e.Complete();
        }
    }
    ~Scene() {
        delete renderer;
        delete pool;
    }
    // Lives long enough that none dies during the run.
    void Fill() {
        pool->Reset();
        for (int i = 0; i < ParticlePool::kCapacity; ++i) {
            Particle* p = pool->Alloc(&effects[i % 3]);
            const float depth = 50.0f + 550.0f * ParticleRandom();
            *p = Particle{{40.0f * ParticleRandom() - 20.0f, 10.0f * ParticleRandom(), depth},
                          0.0f,
                          {ParticleRandom(), 2.0f, ParticleRandom()},
                          1.0f / 1.0e6f,
                          1.0f,
                          1.0f,
                          1.0f,
                          1.0f,
                          ParticleRandom(),
                          0.5f,
                          0.0f,
                          &effects[i % 3],
                          0};
        }
    }
};

void BM_ParticleTick(benchmark::State& state) {
    Scene scene;
    scene.Fill();
    for (auto _ : state) {
        scene.pool->Tick();
        benchmark::DoNotOptimize(scene.pool->Live(0)->position);
    }
    state.counters["particles"] = scene.pool->Count();
}
BENCHMARK(BM_ParticleTick);

void BM_ParticleDraw(benchmark::State& state) {
    EnsureGameHeap();
    D3D8_SetBackend(D3D8Backend::Null);
    D3D8_ResetNullConfig();
    SetRenderCapsFolder("");
    if (StartGraphics() != 0) {
        state.SkipWithError("no graphics");
        return;
    }
    {
        Scene scene;
        scene.Fill();
        for (auto _ : state) {
            DrawParticles(scene.pool, scene.renderer, scene.camera, scene.settings);
            scene.renderer->Queue(scene.camera, nullptr);
            for (int b = 0; b < ParticleRenderer::kBuckets; ++b) scene.renderer->DrawBucket(scene.renderer->Bucket(b));
            scene.renderer->Clear();
            D3D8_CallLog().Clear();
        }
        state.counters["particles"] = scene.pool->Count();
    }
    ShutdownGraphics();
    SetRenderCapsFolder(nullptr);
    D3D8_ResetNullConfig();
    D3D8_SetBackend(D3D8Backend::GL);
}
BENCHMARK(BM_ParticleDraw)->Unit(benchmark::kMicrosecond);

}  // namespace
