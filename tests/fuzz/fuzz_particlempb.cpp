// Arbitrary bytes as "particle.mpb": whatever the checks accept must make
// effects and emitters that spawn, move and draw without reading outside the
// bytes given or looping without end.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Source/World/Effects/ParticleSystem.h"
#include "nixa/math.h"
#include "nixa/print.h"
#include "tests/Source/TestHeap.h"

namespace {

void quiet(const char*, ...) {}

struct Level {
    ParticlePool* pool;
    ParticleRenderer* renderer;
};

Level& level() {
    static Level l = [] {
        EnsureGameHeap();
        return Level{new ("fuzz particles", CLASS_RENDER) ParticlePool(),
                     new ("fuzz particle renderer", CLASS_RENDER) ParticleRenderer()};
    }();
    return l;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PRINT_messagehook = quiet;
    Level& l = level();
    if (size > (1u << 20)) return 0;
    MATH_seedrandom(uint32_t(size));
    // The image in a block of exactly its size, so any overrun shows.
    std::vector<uint8_t> image(data, data + size);
    ParticleManager* manager = new ("fuzz manager", CLASS_LEVEL) ParticleManager(nullptr, CLASS_LEVEL);
    if (!manager) return 0;
    manager->Parse(image.data(), image.size());
    for (int i = 0; i < manager->EmitterCount(); ++i) manager->Emitter(i)->active = 1;
    ParticleCamera camera;
    camera.eye = {0, 0, -50};
    WorldParticleSettings settings;
    settings.SetDefaults();
    for (int t = 0; t < 8; ++t) {
        for (int i = 0; i < manager->EmitterCount(); ++i) manager->Emitter(i)->Tick(l.pool);
        l.pool->Tick();
        DrawParticles(l.pool, l.renderer, camera, settings);
        l.renderer->Queue(camera, nullptr);
        l.renderer->Clear();
    }
    for (int i = 0; i < manager->EffectCount(); ++i) l.pool->RemoveEffect(manager->Effect(i));
    delete manager;
    l.pool->Reset();
    return 0;
}
