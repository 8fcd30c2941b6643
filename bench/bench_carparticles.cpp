// The car particles of one frame with the pool full (450 particles of three
// emitters, a third of them streaks, spread over 5..140 units in front of the
// camera): the odd tick (swirl, colour, drag, ageing), the first view's move
// and its drawing through the batchers on the null back end. Aim, with the
// 1,000 level particles: under 1 ms of CPU per frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <new>

#include "Source/Core/GameClock.h"
#include "Source/Game_Objects/car/CarParticle.h"
#include "Source/Game_Objects/car/CarParticleTestSeam.h"
#include "Source/World/Render/Graphics.h"
#include "Source/World/Effects/ParticleSystem.h"
#include "Source/World/Render/RenderCapsTestSeam.h"
#include "Source/World/Render/RenderModule.h"
#include "cmn/zolt/TAR.h"
#include "nixa/math.h"
#include "nixa/memory.h"
#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8ext.h"
#include "tests/Source/TestHeap.h"

namespace {

using namespace CarParticle;

struct Scene {
    // On the game heap, as the game's own textures are (below 4 GiB).
    ZOLT::TAR* textures[2] = {};
    ParticleCamera camera;

    Scene() {
        EnsureGameHeap();
        MATH_seedrandom(11);
        for (int i = 0; i < 3; ++i) {
            CarEffectEmitter& e = Emitters()[i];
            std::memset(static_cast<void*>(&e), 0, sizeof e);
            e.id = i == 0 ? kSmoke : i == 1 ? kSparks : kDirt;
            e.life = 30000;
            e.drag = 0.98f;
            e.spinV = i == 0 ? 0.05f : 0.0f;
            e.spinR = 0.1f;
            e.c_start = 0xC0A0A0A0u;
            e.c_end = 0x00FFFFFFu;
            e.streaky = i == 1 ? 1.0f : 0.0f;
            e.renderDist = 150.0f;
            e.art = &Art()[i == 1 ? 1 : 0];
            e.state = CarParticleTestSeam::State(i == 1 ? 1 : 0);
        }
        CarParticleTestSeam::SetEmitterCount(3);
    }
    // With the graphics started: the drawing needs the art's textures.
    void MakeTextures() {
        for (int i = 0; i < 2; ++i) {
            void* block = MEM_alloc("bench car particle art", int32_t(sizeof(ZOLT::TAR)), uint32_t(CLASS_RENDER));
            textures[i] = block ? new (block) ZOLT::TAR() : nullptr;
            Art()[i].texture = textures[i];
        }
    }
    ~Scene() {
        ClearAll();
        for (int i = 0; i < 2; ++i) {
            Art()[i].texture = nullptr;
            FreeTexture(textures[i]);
        }
        CarParticleTestSeam::SetEmitterCount(0);
    }
    void Fill() {
        ClearAll();
        for (int i = 0; i < kPoolSize; ++i) {
            CarParticleRecord& p = Pool()[i];
            p.emitter = &Emitters()[i % 3];
            p.life = p.maxLife = 30000;
            p.invLife = 1.0f / 30000.0f;
            p.position = {40.0f * ParticleRandom() - 20.0f, 5.0f * ParticleRandom(), 5.0f + 135.0f * ParticleRandom()};
            p.previous[0] = p.position;
            p.velocity = {ParticleRandom(), 2.0f, ParticleRandom()};
            p.size = p.startSize = 0.5f;
            p.angleRate = 0.01f;
            p.swirlAngleRate = p.emitter->spinV;
            p.swirlRadius = 0.1f;
            p.colour = p.startColour = p.emitter->c_start;
            p.endColour = p.emitter->c_end;
        }
    }
};

void BM_CarParticleTick(benchmark::State& state) {
    Scene scene;
    scene.Fill();
    const int saved = SimTick;
    for (auto _ : state) {
        SimTick += 2;
        Tick();
        if (Pool()[0].life < 100) scene.Fill();
        benchmark::DoNotOptimize(Pool()[0].velocity);
    }
    SimTick = saved;
    state.counters["particles"] = LiveCount();
}
BENCHMARK(BM_CarParticleTick);

void BM_CarParticleDraw(benchmark::State& state) {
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
        scene.MakeTextures();
        scene.Fill();
        const int saved = SimTick;
        for (auto _ : state) {
            SimTick += 2;
            MoveParticles();
            DrawView(0, scene.camera);
            D3D8_CallLog().Clear();
        }
        SimTick = saved;
        state.counters["particles"] = LiveCount();
    }
    ShutdownGraphics();
    SetRenderCapsFolder(nullptr);
    D3D8_ResetNullConfig();
    D3D8_SetBackend(D3D8Backend::GL);
}
BENCHMARK(BM_CarParticleDraw)->Unit(benchmark::kMicrosecond);

}  // namespace
