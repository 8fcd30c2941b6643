// The car particles' settings: the images of "particle.fsh" and "carfx.fsh",
// and the emitters of "carfx.ini" over the defaults of "particle.mpb".
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "Source/Core/IniLayer.h"
#include "Source/Core/Memory.h"
#include "Source/Core/PathSystem.h"
#include "Source/Game_Objects/car/CarParticle.h"
#include "Source/Game_Objects/car/CarParticleInternal.h"
#include "Source/Game_Objects/car/CarParticleTestSeam.h"
#include "Source/World/Render/Graphics.h"
#include "Source/World/Render/RenderModule.h"
#include "cmn/zolt/TAR.h"
#include "nixa/filesys.h"
#include "nixa/memory.h"
#include "nixa/print.h"
#include "nixa/shape.h"

namespace CarParticle {

using namespace internal;

namespace {

struct TypeRow {
    const char* name;
    int32_t id;
    bool additive;
};
const TypeRow kTypeTable[kTypes] = {
    {"emitter_dirt", kDirt, false},           {"emitter_sparks", kSparks, true},
    {"emitter_gravel", kGravel, false},       {"emitter_grass", kGrass, false},
    {"emitter_smoke", kSmoke, false},         {"emitter_fire", kFire, true},
    {"emitter_water", kWater, false},         {"emitter_mud", kMud, false},
    {"emitter_leaves", kLeaves, false},       {"emitter_mulch", kMulch, false},
    {"emitter_glass", kGlass, false},         {"emitter_exhaust", kExhaust, false},
    {"emitter_wood", kWood, false},           {"emitter_crash_debris", kCrashDebris, false},
    {"emitter_smokebomb", kSmokeBomb, false}, {"emitter_explosion", kExplosion, true},
    {"emitter_burst", kBurst, true},          {"emitter_bombsparks", kBombSparks, true},
    {"emitter_wash", kWash, false},
};

void* gShapeBlocks[2] = {nullptr, nullptr};
// The pointer is kept, not the text, so the string must outlive its use here. Null means
// GetPath(0).
const char* gRootOverride = nullptr;  // the tests' data folder

// The files being read: a fault is said once per file, naming it.
const char* gMpbFile = "particle.mpb";
// During a load this and gMpbFile point at path buffers on a caller's stack, so both are set back
// to the plain names before the load returns.
const char* gIniFile = "carfx.ini";
constexpr const char* kWithoutDefaults = "car effects take their values from carfx.ini alone";
constexpr const char* kNoEffects = "cars make no dust, sparks or smoke";

void report(const char* file, const char* what, const char* type) {
    PRINT_datafault(file, "%s%s%s", type ? type : "", type ? ": " : "", what);
}
void reportMpb(const char* what, const char* type) {
    char text[200];
    std::snprintf(text, sizeof text, "%s; %s", what, kWithoutDefaults);
    report(gMpbFile, text, type);
}

// A float turned into an integer count, held to the given range (NaN: lo).
int32_t truncHeld(float v, int32_t lo, int32_t hi) {
    // Written as a negated test so that NaN ends here. Both bounds are tested before the cast,
    // because casting a float outside the range of int32_t is undefined.
    if (!(v >= float(lo))) return lo;
    if (v >= float(hi)) return hi;
    return int32_t(v);
}

// ---- "particle.mpb" defaults ----------------------------------------------------------

constexpr uint32_t kMpbType = 7;
// The image is a header, then the effect records, then the emitter records, each followed by its
// own index lists. Emitters therefore vary in length and must be walked in order.
constexpr size_t kMpbHeader = 12, kMpbEffect = 124, kMpbEmitter = 104;

// Copied byte by byte because a record may sit at any address, while a direct int32_t read needs
// an aligned one.
int32_t readI32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
float readF32(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}
// Built from the bytes in order, alpha first: FF 80 40 20 gives 0xFF804020 whatever the machine's
// byte order.
uint32_t readARGB(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// An exact match, case included; the first of two equal names wins. It searches what LoadArt put
// in gArt, so that has to run before any settings are read.
ArtEntry* findArt(const char* name, size_t length) {
    if (!name || !name[0]) return nullptr;
    for (int i = 0; i < gArtCount; ++i) {
        const size_t n = std::strlen(gArt[i].name);
        // When an 8-character name fills an 8-byte field, n == length holds and name[8], beyond
        // the field, is not read.
        if (n <= length && std::strncmp(gArt[i].name, name, length) == 0 && (n == length || name[n] == 0))
            return &gArt[i];
    }
    return nullptr;
}

// The emitter record H and effect record F that give a type its defaults;
// false when the image has none for it. Every record is checked against the
// image's bytes before it is read.
bool findDefaults(const uint8_t* image, size_t size, const char* typeName, const uint8_t** h, const uint8_t** f) {
    if (!image || size < kMpbHeader || uint32_t(readI32(image)) != kMpbType) return false;
    const int32_t effects = readI32(image + 4), emitters = readI32(image + 8);
    // The product is taken in 64 bits, so a huge count cannot wrap and pass. Passing also means
    // that at, below, starts within the image.
    if (effects < 0 || emitters < 0 || uint64_t(effects) * kMpbEffect > size - kMpbHeader) {
        reportMpb("bad record counts", typeName);
        return false;
    }
    const size_t nameLength = std::strlen(typeName);
    size_t at = kMpbHeader + size_t(effects) * kMpbEffect;
    for (int32_t i = 0; i < emitters; ++i) {
        // at never exceeds size, as each step forward was checked first, so this unsigned
        // subtraction cannot wrap.
        if (size - at < kMpbEmitter) {
            reportMpb("an emitter record runs past the end", typeName);
            return false;
        }
        const uint8_t* rec = image + at;
        const int32_t k = readI32(rec + 96), r = readI32(rec + 100);
        // k and r count the 4-byte indexes after the record: k = 2 and r = 1 make 12 bytes, and
        // the next record starts 104 + 12 = 116 bytes on.
        const uint64_t lists = 4 * (uint64_t(uint32_t(k)) + uint64_t(uint32_t(r)));
        if (k < 0 || r < 0 || lists > size - at - kMpbEmitter) {
            reportMpb("an emitter record has bad index lists", typeName);
            return false;
        }
        // The comparison takes in the terminator, so a longer name with the same start does not
        // match. A record with k = 0 has no index to pick an effect with and is passed over.
        if (k > 0 && nameLength < 32 && std::memcmp(rec, typeName, nameLength + 1) == 0) {
            const int32_t index = readI32(rec + kMpbEmitter);
            if (index < 0 || index >= effects) {
                reportMpb("an emitter names an effect that does not exist", typeName);
                return false;
            }
            *h = rec;
            *f = image + kMpbHeader + size_t(index) * kMpbEffect;
            return true;
        }
        at += kMpbEmitter + size_t(lists);
    }
    return false;
}

// Expects a cleared emitter: a rate of 0 leaves tickDelay as it was, and a startMax of 0 leaves
// variance.
void applyDefaults(CarEffectEmitter* e, const uint8_t* h, const uint8_t* f) {
    e->art = findArt(reinterpret_cast<const char*>(f + 116), 8);
    // A stored 2 becomes a life of 60. Anything that comes to 1 or less, or NaN, becomes 1.
    const float life30 = readF32(f + 4) * 30.0f;
    e->life = life30 > 1.0f ? truncHeld(life30, 1, kMaxLife) : 1;
    const float rate = readF32(h + 48);
    // The rate sets both delay and number: 10 gives a tickDelay of 3 and a number of 1, while 60
    // gives 0 and 2. A rate of -10 is held to -1, which holdToSafeValues turns into 0 unless the
    // ini replaces it.
    if (rate != 0.0f) e->tickDelay = truncHeld(30.0f / rate, -1, 1 << 20);
    e->spread = readF32(h + 72);
    const float widthMin = readF32(f + 36), startMin = readF32(f + 52), startMax = readF32(f + 56);
    e->size = widthMin * 0.5f * startMin;
    // Growth is the end size less the start size: width 2, start 0.5 and end 1.5 give a size of
    // 0.5 and a growth of 1.
    e->growth = widthMin * 0.5f * readF32(f + 64) - e->size;
    if (startMax != 0.0f) e->variance = (startMax - startMin) / startMax;
    e->rotation = readF32(f + 80) / 10800.0f;
    const float centre = readF32(h + 76), width = readF32(h + 80);
    e->speedX = readF32(h + 60) * centre;
    e->speedY = readF32(h + 64) * centre;
    e->speedZ = readF32(h + 68) * centre;
    // The width relative to the centre: 5 over 10 gives 0.5, which SpawnParticle turns into
    // factors from about 0.75 to 1.25. The test avoids dividing by zero.
    e->speedVariance = (width != 0.0f && centre != 0.0f) ? std::fabs(width / centre) : 0.0f;
    const float perTick = rate / 30.0f;
    e->number = perTick > 1.0f ? truncHeld(perTick, 1, 1 << 20) : 1;
    // Tick multiplies velocity by this each time: a stored 0 gives 1, no slowing, and 30 gives
    // about 0.37.
    e->drag = std::exp(-readF32(f + 112) / 30.0f);
    e->vortex = readF32(f + 84);
    e->gravity = readF32(f + 104) / 30.0f;
    e->c_start = readARGB(f + 88);
    e->c_end = readARGB(f + 96);
    e->renderDist = 150.0f;
}

// Values the module cannot use safely are held to what it can, with a report.
// A life of 0 where no defaults were found is the missing defaults' doing
// (said with their file), not a value to report.
void holdToSafeValues(CarEffectEmitter* e, bool hadDefaults) {
    if (e->number < 0) {
        report(gIniFile, "a negative \"number\" counts as 0", e->name);
        e->number = 0;
    } else if (e->number > kPoolSize) {
        // One call making more than the pool holds only replaces its own
        // particles, each after a search of the whole pool.
        report(gIniFile, "a \"number\" above the pool's 450 counts as 450", e->name);
        e->number = kPoolSize;
    }
    // Sparks take a random part of their life away (modulo half their life).
    const int32_t minLife = e->id == kSparks ? 2 : 1;
    if (e->life < minLife) {
        if (hadDefaults || e->life != 0)
            report(gIniFile, e->id == kSparks ? "\"life\" below 2 counts as 2" : "\"life\" below 1 counts as 1",
                   e->name);
        e->life = minLife;
    } else if (e->life > kMaxLife) {
        // SpawnParticle keeps life in an int16_t, and this is the largest value that fits.
        report(gIniFile, "\"life\" above 32767 counts as 32767", e->name);
        e->life = kMaxLife;
    }
    if (e->tickDelay < 0) {
        report(gIniFile, "a negative \"tickDelay\" counts as 0", e->name);
        e->tickDelay = 0;
    }
    if (e->numSplatters < 0) {
        report(gIniFile, "a negative \"numSplatters\" counts as 0", e->name);
        e->numSplatters = 0;
    }
    if (e->splatterMaxPerPlayer < 0) {
        report(gIniFile, "a negative \"splatterMaxPerPlayer\" counts as 0", e->name);
        e->splatterMaxPerPlayer = 0;
    }
    // Checked only where splatters are in use, so a type without them is not reported for a life
    // it never needs.
    if (e->splatterArt && e->numSplatters > 0 && e->splatterLife < 2) {
        report(gIniFile, "\"splatterLife\" below 2 counts as 2", e->name);
        e->splatterLife = 2;
    }
}

// Paths are formed by putting "Particle" straight after the root, so the root must end with its
// own separator.
const char* dataRoot() { return gRootOverride ? gRootOverride : GetPath(0); }

// The emitters from "carfx.ini" at iniPath over the defaults in the
// "particle.mpb" image (any bytes: every record is checked before use).
void loadSettings(const char* iniPath, const uint8_t* bytes, size_t bytesSize) {
    // Adds emitters after the gEmitterCount already there. LoadArt must have run, since a type
    // with no matching image is dropped.
    IniHandle ini(iniPath, false);
    gIniFile = iniPath;
    if (!bytes || bytesSize < kMpbHeader || uint32_t(readI32(bytes)) != kMpbType)
        reportMpb(bytesSize < kMpbHeader ? "cut short before its header" : "not a particle file", nullptr);
    bool anySection = false;
    for (const TypeRow& row : kTypeTable) {
        if (gEmitterCount >= kMaxEmitters) break;
        CarEffectEmitter* e = &gEmitters[gEmitterCount];
        // Each type starts from a clear slot: a skipped type leaves nothing behind.
        std::memset(static_cast<void*>(e), 0, sizeof *e);
        anySection = anySection || ini.FindSection(row.name);
        const uint8_t *h = nullptr, *f = nullptr;
        const bool hadDefaults = findDefaults(bytes, bytesSize, row.name, &h, &f);
        if (hadDefaults) applyDefaults(e, h, f);
        char text[256] = {};
        if (ini.GetString(row.name, "art", text, sizeof text))
            if (ArtEntry* art = findArt(text, sizeof text)) e->art = art;
        // The count is not raised, so the next type reuses this slot. An ini art name that matches
        // no image leaves the default art in place.
        if (!e->art) continue;
        e->name = row.name;
        e->id = row.id;
        e->state = row.additive ? &gAdditiveState : &gNormalState;
        // The fields passed here already hold the defaults, so these reads must come after
        // applyDefaults, which would overwrite them.
        ini.GetInt(row.name, "number", &e->number);
        ini.GetInt(row.name, "life", &e->life);
        ini.GetInt(row.name, "tickDelay", &e->tickDelay);
        ini.GetFloat(row.name, "speedY", &e->speedY);
        ini.GetFloat(row.name, "speedZ", &e->speedZ);
        ini.GetFloat(row.name, "speedX", &e->speedX);
        ini.GetFloat(row.name, "speedVariance", &e->speedVariance);
        ini.GetFloat(row.name, "spread", &e->spread);
        ini.GetFloat(row.name, "spinV", &e->spinV);
        ini.GetFloat(row.name, "spinR", &e->spinR);
        ini.GetFloat(row.name, "spinRV", &e->spinRV);
        ini.GetFloat(row.name, "gravity", &e->gravity);
        ini.GetFloat(row.name, "rotation", &e->rotation);
        ini.GetFloat(row.name, "vortex", &e->vortex);
        ini.GetFloat(row.name, "drag", &e->drag);
        ini.GetInt(row.name, "bottomHeavy", &e->bottomHeavy);
        ini.GetFloat(row.name, "streaky", &e->streaky);
        ini.GetFloat(row.name, "size", &e->size);
        ini.GetFloat(row.name, "growth", &e->growth);
        ini.GetFloat(row.name, "variance", &e->variance);
        ini.GetColor(row.name, "c_start", &e->c_start);
        ini.GetColor(row.name, "c_end", &e->c_end);
        ini.GetColor(row.name, "c_variance", &e->c_variance);
        ini.GetFloat(row.name, "renderDist", &e->renderDist);
        char splat[256] = {};
        ArtEntry* splatArt = ini.GetString(row.name, "splatterArt", splat, sizeof splat) ? findArt(splat, sizeof splat)
                                                                                          : nullptr;
        // applyDefaults sets no splatter values, so without splatter art they all stay 0 from the
        // clear above.
        if (splatArt) {
            e->splatterArt = splatArt;
            e->splatterState = &gSplatterState;
            ini.GetInt(row.name, "numSplatters", &e->numSplatters);
            ini.GetInt(row.name, "splatterLife", &e->splatterLife);
            ini.GetFloat(row.name, "splatterMaxSize", &e->splatterMaxSize);
            ini.GetFloat(row.name, "splatterVariance", &e->splatterVariance);
            ini.GetColor(row.name, "splatterARGB", &e->splatterARGB);
            ini.GetFloat(row.name, "splatterRandom", &e->splatterRandom);
            ini.GetInt(row.name, "splatterMaxPerPlayer", &e->splatterMaxPerPlayer);
        }
        // The cap comes after the ini reads, so it binds values from either file. Unlike the
        // limits in holdToSafeValues it is applied without a report.
        if ((row.id == kDirt || row.id == kSmoke) && e->growth > 1.5f) e->growth = 1.5f;
        holdToSafeValues(e, hadDefaults);
        ++gEmitterCount;
    }
    if (!anySection)
        report(iniPath, "has no emitter section (empty or damaged); car effects take particle.mpb's values alone",
               nullptr);
    gIniFile = "carfx.ini";
}

}  // namespace

void internal::FreeArt() {
    // Emitters keep pointing into gArt, a fixed array: after the clear they see a null texture,
    // which SpawnParticle refuses. Once LoadArt refills it a slot may hold a different image, so
    // the settings need loading again.
    for (int i = 0; i < kMaxArt; ++i) FreeTexture(gArt[i].texture);
    std::memset(static_cast<void*>(gArt), 0, sizeof gArt);
    gArtCount = 0;
    for (void*& block : gShapeBlocks) {
        if (block) MEM_free(block);
        block = nullptr;
    }
}

void LoadArt() {
    FreeArt();
    // Without a device gArt stays empty, so findArt matches nothing and loadSettings makes no
    // emitters.
    if (!GraphicsDeviceExists()) return;
    static const char* const kFiles[2] = {"particle.fsh", "carfx.fsh"};
    const char* full = nullptr;  // the file whose images overflowed
    for (int f = 0; f < 2; ++f) {
        char path[512];
        std::snprintf(path, sizeof path, "%sParticle\\%s", dataRoot(), kFiles[f]);
        int32_t images = 0;
        if (!LoadConvertedShapeFile(path, &images, &gShapeBlocks[f], CLASS_RENDER,
                                    "car effects with its images are left out"))
            continue;
        const int32_t count = SHAPE_count(gShapeBlocks[f]);
        for (int32_t i = 0; i < count; ++i) {
            if (gArtCount >= kMaxArt) {
                if (!full) full = kFiles[f];
                break;
            }
            const void* shape = SHAPE_getbyindex(gShapeBlocks[f], i);
            if (!shape) continue;
            ArtEntry& entry = gArt[gArtCount];
            if (!SHAPE_getname(gShapeBlocks[f], i, entry.name)) continue;
            void* block = MEM_alloc("CarParticle::mArt", int32_t(sizeof(ZOLT::TAR)), uint32_t(CLASS_RENDER));
            // If the allocation fails the name is still listed, with a null texture: emitters can
            // bind to it, but SpawnParticle makes nothing from them.
            entry.texture = block ? new (block) ZOLT::TAR(shape) : nullptr;
            ++gArtCount;
        }
    }
    if (full) {
        char path[512];
        std::snprintf(path, sizeof path, "%sParticle\\%s", dataRoot(), full);
        report(path, "more than 32 particle images; the rest are left out", nullptr);
    }
}

void LoadSettings() {
    const char* root = dataRoot();
    char iniPath[512], mpbPath[512];
    std::snprintf(iniPath, sizeof iniPath, "%sParticle\\carfx.ini", root);
    std::snprintf(mpbPath, sizeof mpbPath, "%sParticle\\particle.mpb", root);
    // Both files are needed: the first one missing is reported and nothing is loaded.
    for (const char* path : {iniPath, mpbPath}) {
        if (FileExists(path)) continue;
        char text[160];
        std::snprintf(text, sizeof text, "missing; %s", kNoEffects);
        report(path, text, nullptr);
        return;
    }
    int32_t size = 0;
    void* image = FileLoadSized(mpbPath, &size, CLASS_LEVEL);
    if (!image) {
        char text[160];
        std::snprintf(text, sizeof text, "empty or unreadable; %s", kNoEffects);
        report(mpbPath, text, nullptr);
        return;
    }
    gMpbFile = mpbPath;
    loadSettings(iniPath, static_cast<const uint8_t*>(image), size > 0 ? size_t(size) : 0);
    gMpbFile = "particle.mpb";
    // The image can go now, as nothing points into it: the values were copied and each art pointer
    // leads into gArt.
    FILESYS_free(image);  // the file system's allocator made it
}

}  // namespace CarParticle

// ---- Test seam -----------------------------------------------------------------------

using namespace CarParticle;

void CarParticleTestSeam::SetDataRoot(const char* root) { gRootOverride = root; }
// out is cleared before the search, so a false result leaves it all zero. The values are the bare
// defaults, without the ini or holdToSafeValues.
bool CarParticleTestSeam::ReadDefaults(const uint8_t* image, size_t size, const char* typeName,
                                       CarEffectEmitter* out) {
    if (!out || !typeName) return false;
    std::memset(static_cast<void*>(out), 0, sizeof *out);
    const uint8_t *h = nullptr, *f = nullptr;
    if (!findDefaults(image, size, typeName, &h, &f)) return false;
    applyDefaults(out, h, f);
    return true;
}
void CarParticleTestSeam::LoadSettingsFrom(const uint8_t* image, size_t size) {
    // Emptying the table makes loadSettings fill it from the first slot instead of adding to
    // earlier emitters. The image is not freed here and stays with the caller.
    std::memset(static_cast<void*>(gEmitters), 0, sizeof gEmitters);
    gEmitterCount = 0;
    char iniPath[512];
    std::snprintf(iniPath, sizeof iniPath, "%sParticle\\carfx.ini", dataRoot());
    loadSettings(iniPath, image, size);
}
