// Arbitrary bytes as every compartment archive ("comp%02d.viv") of a loop of
// four: the ring's set-up (road mesh, lamps, the emitters of "particle.mpb"
// with the shapes of "particle.fsh" used in place), a few seconds of ticks
// into the level's particle pool, a restart and the level's end must read
// nothing outside the archive and leave nothing behind.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Source/Core/SystemManager.h"
#include "Source/World/Effects/ParticleSystem.h"
#include "Source/World/Track/Track.h"
#include "nixa/print.h"
#include "tests/Source/TestHeap.h"

namespace {

void quiet(const char*, ...) {}

// The fuzz input for every compartment, blocking or in the background.
class FuzzFiles : public CompartmentFiles {
public:
    const uint8_t* data = nullptr;
    size_t size = 0;
    int32_t Load(const char*, void* buffer, int32_t capacity) override {
        if (size > size_t(capacity)) return -1;
        std::memcpy(buffer, data, size);
        return int32_t(size);
    }
    uint32_t Start(const char* path, void* buffer, int32_t capacity) override {
        return Load(path, buffer, capacity) < 0 ? 0 : 1;
    }
    int32_t IsDone(uint32_t) override { return 1; }
    int32_t Finish(uint32_t) override { return int32_t(size); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PRINT_messagehook = quiet;
    EnsureGameHeap();
    if (size > size_t(kCompartmentBufferSize)) return 0;
    FuzzFiles files;
    files.data = data;
    files.size = size;
    gSystemManager = new ("System Manager", CLASS_LEVEL) SystemManager();
    ParticleSystem* particles = new ("ParticleSystem", CLASS_LEVEL) ParticleSystem();
    gSystemManager->SetSlot(SLOT_PARTICLES, particles);
    particles->Init();
    particles->LevelInit();
    Track* track = new ("Track", CLASS_TRACK) Track();
    gSystemManager->SetSlot(SLOT_TRACK, track);
    track->SetFiles(&files);
    track->SetCompartmentCount(4);
    for (int c = 0; c < 4; ++c) track->Record(c, 0).Init(c);
    if (track->AllocateBuffers()) {
        track->LevelReset();
        for (int t = 0; t < 120; ++t) {
            track->Tick((t & 1) != 0);
            particles->Tick((t & 1) != 0);
        }
        track->LevelReset();
        track->LevelDeInit();
        if (particles->Pool()->Count() != 0) __builtin_trap();  // particles of freed effects
    }
    gSystemManager->DestroyAll();
    delete gSystemManager;
    gSystemManager = nullptr;
    return 0;
}
