// Arbitrary bytes as the "particle.mpb" the car particles take their defaults
// from: whatever the file says, the emitters made from it hold usable values,
// and their particles spawn, tick, move, splatter and draw without reading
// outside the bytes given or looping without end. The "carfx.ini" beside it
// names only images, so every other value comes from the fuzzed defaults.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Source/Core/GameClock.h"
#include "Source/Game_Objects/car/CarParticle.h"
#include "Source/Game_Objects/car/CarParticleTestSeam.h"
#include "Source/World/Render/Graphics.h"
#include "Source/World/Effects/ParticleSystem.h"
#include "Source/World/Render/RenderCapsTestSeam.h"
#include "nixa/math.h"
#include "nixa/print.h"
#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8ext.h"
#include "tests/Source/TestHeap.h"
#include "tools/demo/carfx.h"

namespace {

using namespace CarParticle;

void quiet(const char*, ...) {}

constexpr const char* kTypeNames[kTypes] = {
    "emitter_dirt",  "emitter_sparks",    "emitter_gravel",       "emitter_grass",     "emitter_smoke",
    "emitter_fire",  "emitter_water",     "emitter_mud",          "emitter_leaves",    "emitter_mulch",
    "emitter_glass", "emitter_exhaust",   "emitter_wood",         "emitter_crash_debris", "emitter_smokebomb",
    "emitter_explosion", "emitter_burst", "emitter_bombsparks",   "emitter_wash"};

std::string gRoot;
std::vector<std::string> gFiles;

void removeFolder() {
    for (const std::string& f : gFiles) unlink(f.c_str());
    // The graphics' settings files, written where the start-up ran.
    for (const char* f : {"/TexConv.ini", "/rendercaps.ini"}) unlink((gRoot + f).c_str());
    rmdir((gRoot + "/Particle").c_str());
    rmdir(gRoot.c_str());
}

void tearDown() {
    FreeAll();
    ShutdownGraphics();
}

bool write(const std::string& name, const Bytes& bytes) {
    const std::string path = gRoot + "/Particle/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    fclose(f);
    gFiles.push_back(path);
    return ok;
}

// A scratch data root with the images and an ini naming only them; the
// graphics on the null device so the images become textures.
bool setUp() {
    EnsureGameHeap();
    PRINT_messagehook = quiet;
    char tmpl[] = "/tmp/qrz_fuzz_carparticle_XXXXXX";
    if (!mkdtemp(tmpl)) return false;
    gRoot = tmpl;
    if (mkdir((gRoot + "/Particle").c_str(), 0700) != 0) return false;
    std::string ini;
    for (const char* type : kTypeNames) {
        ini += std::string("[") + type + "]\r\nart=smok\r\n";
        if (std::string(type) == "emitter_water" || std::string(type) == "emitter_mud")
            ini += "splatterArt=sprk\r\nnumSplatters=3\r\nsplatterLife=20\r\nsplatterMaxSize=0.2\r\n"
                   "splatterMaxPerPlayer=5\r\n";
        ini += "\r\n";
    }
    if (!write("carfx.ini", Bytes(ini.begin(), ini.end())) || !write("particle.fsh", BuildCarFxShapes({"smok", "sprk"})) ||
        !write("carfx.fsh", BuildCarFxShapes({"dirt"})) || !write("particle.mpb", Bytes{}))
        return false;
    atexit(removeFolder);
    // The graphics start in the scratch folder (their settings files land
    // there); the fuzzer's own findings go where it was started.
    char started[4096];
    if (!getcwd(started, sizeof started) || chdir(gRoot.c_str()) != 0) return false;
    static const std::string root = gRoot + "/";
    SetRenderCapsFolder(root.c_str());
    ResetRenderSettings();
    D3D8_SetBackend(D3D8Backend::Null);
    if (StartGraphics() != 0) return false;
    // Down again before the statics the device uses are destroyed at exit.
    atexit(tearDown);
    CarParticleTestSeam::SetDataRoot(root.c_str());
    static const Detail full;
    CarParticleTestSeam::SetDetail(&full);
    const VECTOR3 eye{0, 0, 0};
    CarParticleTestSeam::SetEyes(&eye, 1);
    LoadAll();
    return chdir(started) == 0 && ArtCount() == 3;
}

// What every emitter must hold, whatever its defaults said.
void check(const CarEffectEmitter& e) {
    if (e.number < 0 || e.number > kPoolSize) __builtin_trap();
    if (e.life < (e.id == kSparks ? 2 : 1) || e.life > 32767) __builtin_trap();
    if (e.tickDelay < 0) __builtin_trap();
    if (!e.art || !e.state) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = setUp();
    if (!ready) __builtin_trap();
    if (size > (1u << 20)) return 0;
    MATH_seedrandom(uint32_t(size));
    // The image in a block of exactly its size, so any overrun shows.
    const std::vector<uint8_t> image(data, data + size);
    for (const char* type : kTypeNames) {
        CarEffectEmitter e;
        CarParticleTestSeam::ReadDefaults(image.data(), image.size(), type, &e);
    }
    CarParticleTestSeam::LoadSettingsFrom(image.data(), image.size());
    for (int i = 0; i < EmitterCount(); ++i) check(Emitters()[i]);

    // Each type thrown once ahead of the camera and once just behind it (where
    // particles splatter on the lens), then a second of ticks, motion and
    // drawing.
    const int savedTick = SimTick;
    SimTick = 0;
    ClearAll();
    ParticleCamera camera;
    const VECTOR3 ahead{0.0f, 0.0f, -10.0f}, behind{0.0f, 0.0f, 0.5f}, up{0.0f, 1.0f, 0.0f}, speed{0.0f, 0.0f, -20.0f};
    for (int t = 0; t < 30; ++t) {
        for (int id = 1; id <= kTypes && t == 0; ++id) {
            Emit(&ahead, &up, id, 1.0f, &speed, 0.0f, 0.0f);
            Emit(&behind, &up, id, 0.5f, &speed, 0.5f, 1.0f);
        }
        SimTick += 2;
        Tick();
        MoveParticles();
        DrawView(0, camera);
    }
    ClearAll();
    SimTick = savedTick;
    return 0;
}
