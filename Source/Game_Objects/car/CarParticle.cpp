#include "Source/Game_Objects/car/CarParticle.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Game/PlatformSystem.h"
#include "Source/Core/GameClock.h"
#include "Source/Core/GameMath.h"
#include "Source/Core/IniLayer.h"
#include "Source/Core/Memory.h"
#include "Source/Core/PathSystem.h"
#include "Source/Core/SystemManager.h"
#include "Source/Game_Objects/Common/Newton.h"
#include "Source/Game_Objects/car/CarParticleTestSeam.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/World/Camera/CameraDirector.h"
#include "Source/World/Render/FrameRender.h"
#include "Source/World/Render/Graphics.h"
#include "Source/World/Render/LOD.h"
#include "Source/World/Effects/ParticleEffects.h"
#include "Source/World/Effects/ParticleSystem.h"
#include "Source/World/Render/RenderModule.h"
#include "Source/World/Render/SingleDraw.h"
#include "Source/World/TickTrace.h"
#include "nixa/math.h"
#include "Source/World/Characters/CharacterSystem.h"
#include "cmn/zolt/Device.h"
#include "cmn/zolt/DrawGouraud.h"
#include "cmn/zolt/Matrix4.h"
#include "cmn/zolt/RenderContext.h"
#include "cmn/zolt/TAR.h"
#include "nixa/filesys.h"
#include "nixa/memory.h"
#include "nixa/print.h"
#include "nixa/shape.h"

namespace CarParticle {
namespace {

constexpr float kTurn = 6.2831853f;
constexpr int16_t kMaxLife = 32767;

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

CarParticleRecord gPool[kPoolSize];
CarEffectEmitter gEmitters[kMaxEmitters];
int gEmitterCount = 0;
ArtEntry gArt[kMaxArt];
int gArtCount = 0;
void* gShapeBlocks[2] = {nullptr, nullptr};
ScreenSplatter gSplatters[kViews][kMaxSplatters];
int32_t gSplatterCounts[kViews][kCountedIds];
uint32_t gMotionClock = 0;
CarParticleRecord* gStreaks = nullptr;
ZOLT::GeoPrimState gNormalState, gAdditiveState, gSplatterState;

// Test overrides.
const Detail* gDetailOverride = nullptr;
VECTOR3 gEyeOverride[kViews];
int gEyeOverrideCount = 0;
const char* gRootOverride = nullptr;

void report(const char* what, const char* type) {
    PRINT_printf(PRINTCH_GENERAL, "car particles: %s%s%s\n", type ? type : "", type ? ": " : "", what);
}

float dot(const VECTOR3& a, const VECTOR3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
VECTOR3 add(const VECTOR3& a, const VECTOR3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
VECTOR3 sub(const VECTOR3& a, const VECTOR3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
VECTOR3 scale(const VECTOR3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
VECTOR3 mirror(const VECTOR3& v) { return {v.x, v.y, -v.z}; }
VECTOR3 normalised(VECTOR3 v) {
    VecNormalize(&v);
    return v;
}

float random01() { return ParticleRandom(); }
// A random integer below n; 0 when n is not positive (no modulo by zero).
int32_t randomBelow(int32_t n) { return n > 0 ? int32_t(MATH_random() % uint32_t(n)) : 0; }

uint32_t byteOf(uint32_t c, int k) { return (c >> (8 * k)) & 0xFFu; }
uint32_t withAlpha(uint32_t c, uint32_t a) { return (c & 0x00FFFFFFu) | (a & 0xFFu) << 24; }

// A float turned into an integer count, held to the given range (NaN: lo).
int32_t truncHeld(float v, int32_t lo, int32_t hi) {
    if (!(v >= float(lo))) return lo;
    if (v >= float(hi)) return hi;
    return int32_t(v);
}

// ---- "particle.mpb" defaults ----------------------------------------------------------

constexpr uint32_t kMpbType = 7;
constexpr size_t kMpbHeader = 12, kMpbEffect = 124, kMpbEmitter = 104;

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
uint32_t readARGB(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

ArtEntry* findArt(const char* name, size_t length) {
    if (!name || !name[0]) return nullptr;
    for (int i = 0; i < gArtCount; ++i) {
        const size_t n = std::strlen(gArt[i].name);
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
    if (effects < 0 || emitters < 0 || uint64_t(effects) * kMpbEffect > size - kMpbHeader) {
        report("particle.mpb has bad record counts; no defaults", typeName);
        return false;
    }
    const size_t nameLength = std::strlen(typeName);
    size_t at = kMpbHeader + size_t(effects) * kMpbEffect;
    for (int32_t i = 0; i < emitters; ++i) {
        if (size - at < kMpbEmitter) {
            report("a particle.mpb emitter record runs past the end; no defaults", typeName);
            return false;
        }
        const uint8_t* rec = image + at;
        const int32_t k = readI32(rec + 96), r = readI32(rec + 100);
        const uint64_t lists = 4 * (uint64_t(uint32_t(k)) + uint64_t(uint32_t(r)));
        if (k < 0 || r < 0 || lists > size - at - kMpbEmitter) {
            report("a particle.mpb emitter record has bad index lists; no defaults", typeName);
            return false;
        }
        if (k > 0 && nameLength < 32 && std::memcmp(rec, typeName, nameLength + 1) == 0) {
            const int32_t index = readI32(rec + kMpbEmitter);
            if (index < 0 || index >= effects) {
                report("particle.mpb names an effect that does not exist; no defaults", typeName);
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

void applyDefaults(CarEffectEmitter* e, const uint8_t* h, const uint8_t* f) {
    e->art = findArt(reinterpret_cast<const char*>(f + 116), 8);
    const float life30 = readF32(f + 4) * 30.0f;
    e->life = life30 > 1.0f ? truncHeld(life30, 1, kMaxLife) : 1;
    const float rate = readF32(h + 48);
    if (rate != 0.0f) e->tickDelay = truncHeld(30.0f / rate, -1, 1 << 20);
    e->spread = readF32(h + 72);
    const float widthMin = readF32(f + 36), startMin = readF32(f + 52), startMax = readF32(f + 56);
    e->size = widthMin * 0.5f * startMin;
    e->growth = widthMin * 0.5f * readF32(f + 64) - e->size;
    if (startMax != 0.0f) e->variance = (startMax - startMin) / startMax;
    e->rotation = readF32(f + 80) / 10800.0f;
    const float centre = readF32(h + 76), width = readF32(h + 80);
    e->speedX = readF32(h + 60) * centre;
    e->speedY = readF32(h + 64) * centre;
    e->speedZ = readF32(h + 68) * centre;
    e->speedVariance = (width != 0.0f && centre != 0.0f) ? std::fabs(width / centre) : 0.0f;
    const float perTick = rate / 30.0f;
    e->number = perTick > 1.0f ? truncHeld(perTick, 1, 1 << 20) : 1;
    e->drag = std::exp(-readF32(f + 112) / 30.0f);
    e->vortex = readF32(f + 84);
    e->gravity = readF32(f + 104) / 30.0f;
    e->c_start = readARGB(f + 88);
    e->c_end = readARGB(f + 96);
    e->renderDist = 150.0f;
}

// Values the module cannot use safely are held to what it can, with a report.
void holdToSafeValues(CarEffectEmitter* e) {
    if (e->number < 0) {
        report("a negative \"number\" counts as 0", e->name);
        e->number = 0;
    } else if (e->number > kPoolSize) {
        // One call making more than the pool holds only replaces its own
        // particles, each after a search of the whole pool.
        report("a \"number\" above the pool's 450 counts as 450", e->name);
        e->number = kPoolSize;
    }
    // Sparks take a random part of their life away (modulo half their life).
    const int32_t minLife = e->id == kSparks ? 2 : 1;
    if (e->life < minLife) {
        report(e->id == kSparks ? "\"life\" below 2 counts as 2" : "\"life\" below 1 counts as 1", e->name);
        e->life = minLife;
    } else if (e->life > kMaxLife) {
        report("\"life\" above 32767 counts as 32767", e->name);
        e->life = kMaxLife;
    }
    if (e->tickDelay < 0) {
        report("a negative \"tickDelay\" counts as 0", e->name);
        e->tickDelay = 0;
    }
    if (e->numSplatters < 0) {
        report("a negative \"numSplatters\" counts as 0", e->name);
        e->numSplatters = 0;
    }
    if (e->splatterMaxPerPlayer < 0) {
        report("a negative \"splatterMaxPerPlayer\" counts as 0", e->name);
        e->splatterMaxPerPlayer = 0;
    }
    if (e->splatterArt && e->numSplatters > 0 && e->splatterLife < 2) {
        report("\"splatterLife\" below 2 counts as 2", e->name);
        e->splatterLife = 2;
    }
}

void setupState(ZOLT::GeoPrimState* s, int32_t blend, int32_t depth) {
    s->SetPrimitiveType(ZOLT::PT_TRIANGLELIST);
    s->SetShading(ZOLT::S_GOURAUD);
    s->SetTextureEnable(1);
    s->SetAlphaTestEnable(0);
    s->SetTransparencyMethod(ZOLT::TM_ALPHA);
    s->SetCullEnable(0);
    s->SetAlphaBlendMode(blend);
    s->SetDepthTestMethod(depth);
}

void clearParticles() {
    std::memset(static_cast<void*>(gPool), 0, sizeof gPool);
    std::memset(static_cast<void*>(gSplatters), 0, sizeof gSplatters);
    std::memset(gSplatterCounts, 0, sizeof gSplatterCounts);
    gStreaks = nullptr;
    gMotionClock = 0;
}

void freeArt() {
    for (int i = 0; i < kMaxArt; ++i) FreeTexture(gArt[i].texture);
    std::memset(static_cast<void*>(gArt), 0, sizeof gArt);
    gArtCount = 0;
    for (void*& block : gShapeBlocks) {
        if (block) MEM_free(block);
        block = nullptr;
    }
}

const char* dataRoot() { return gRootOverride ? gRootOverride : GetPath(0); }

struct Eyes {
    VECTOR3 eye[kViews];
    int count = 0;
};
Eyes playerEyes() {
    Eyes out;
    if (gEyeOverrideCount > 0) {
        for (int i = 0; i < gEyeOverrideCount; ++i) out.eye[i] = mirror(gEyeOverride[i]);
        out.count = gEyeOverrideCount;
        return out;
    }
    GameRules* rules = GetSubsystem<GameRules>(SLOT_GAMERULES);
    const int players = (rules && rules->IsTwoPlayer()) ? 2 : 1;
    for (int i = 0; i < players; ++i) {
        if (!gCameraDirectors[i]) continue;
        VECTOR3 e;
        gCameraDirectors[i]->GetEyePosition(&e);
        out.eye[out.count++] = mirror(e);
    }
    return out;
}

// Body orientation into the level frame: the entries mixing z with x or y flip.
MATRIX3 mirrorOrientation(const MATRIX3& m) {
    MATRIX3 o = m;
    o.m[2] = -o.m[2], o.m[5] = -o.m[5], o.m[6] = -o.m[6], o.m[7] = -o.m[7];
    return o;
}
VECTOR3 rowTimes(const VECTOR3& v, const MATRIX3& m) {
    return {v.x * m.m[0] + v.y * m.m[3] + v.z * m.m[6], v.x * m.m[1] + v.y * m.m[4] + v.z * m.m[7],
            v.x * m.m[2] + v.y * m.m[5] + v.z * m.m[8]};
}

// The distance rule for a car's effect: only computer-driven cars are held to it.
bool carMaySpawn(const QVVehicle* car, const NewtonBody* body) {
    if (!car->IsComputerDriven()) return true;
    const VECTOR3 p = mirror(body->position);
    return IsNearCamera(&p);
}

}  // namespace

// ---- Tables --------------------------------------------------------------------------

CarParticleRecord* Pool() { return gPool; }
int LiveCount() {
    int n = 0;
    for (const CarParticleRecord& r : gPool) n += r.life > 0 ? 1 : 0;
    return n;
}
CarEffectEmitter* Emitters() { return gEmitters; }
int EmitterCount() { return gEmitterCount; }
ArtEntry* Art() { return gArt; }
int ArtCount() { return gArtCount; }
ScreenSplatter* Splatters(int view) { return (view == 0 || view == 1) ? gSplatters[view] : nullptr; }
int SplatterCount(int view, int typeId) {
    return (view == 0 || view == 1) && typeId >= 1 && typeId < kCountedIds ? gSplatterCounts[view][typeId] : 0;
}
uint32_t MotionClock() { return gMotionClock; }

Detail CurrentDetail() {
    if (gDetailOverride) return *gDetailOverride;
    Detail d;
    if (LOD* lod = GetSubsystem<LOD>(SLOT_LOD)) {
        d.generateFull = lod->mCarParticlesFull;
        d.generateHalf = lod->mCarParticlesHalf;
        d.render = lod->mCarParticlesDrawn;
    }
    return d;
}

bool IsFadingType(int id) { return id == kDirt || id == kSmoke || id == kExhaust || id == kSmokeBomb; }

CarEffectEmitter* FindEmitter(int typeId) {
    for (int i = 0; i < gEmitterCount; ++i)
        if (gEmitters[i].id == typeId) return &gEmitters[i];
    return nullptr;
}

bool IsNearCamera(const VECTOR3* position) {
    const Eyes eyes = playerEyes();
    if (eyes.count == 0) return true;  // no camera to be far from
    float best = -1.0f;
    for (int i = 0; i < eyes.count; ++i) {
        const VECTOR3 d = sub(*position, eyes.eye[i]);
        const float d2 = dot(d, d);
        if (best < 0.0f || d2 < best) best = d2;
    }
    return best <= kSpawnDistance * kSpawnDistance;
}

// ---- Level life ----------------------------------------------------------------------

namespace {
void drawPass(VQCameraDirector* d) { Draw(d); }
void spritePass(VQCameraDirector* d) { DrawScreenSprites(d); }
}  // namespace

void LoadAll() {
    clearParticles();
    setupState(&gNormalState, ZOLT::ABM_BLEND, ZOLT::CMP_LESS);
    setupState(&gAdditiveState, ZOLT::ABM_ADD, ZOLT::CMP_LESS);
    setupState(&gSplatterState, ZOLT::ABM_BLEND, ZOLT::CMP_ALWAYS);
    LoadArt();
    LoadSettings();
    FrameNeighbours& n = GetFrameNeighbours();
    n.drawCarParticles = drawPass;
    n.drawScreenSprites = spritePass;
}

void FreeAll() {
    clearParticles();
    freeArt();
    std::memset(static_cast<void*>(gEmitters), 0, sizeof gEmitters);
    gEmitterCount = 0;
    FrameNeighbours& n = GetFrameNeighbours();
    if (n.drawCarParticles == drawPass) n.drawCarParticles = nullptr;
    if (n.drawScreenSprites == spritePass) n.drawScreenSprites = nullptr;
}

void ClearAll() { clearParticles(); }

void LoadArt() {
    freeArt();
    if (!GraphicsDeviceExists()) return;
    static const char* const kFiles[2] = {"particle.fsh", "carfx.fsh"};
    bool full = false;
    for (int f = 0; f < 2; ++f) {
        char path[512];
        std::snprintf(path, sizeof path, "%sParticle\\%s", dataRoot(), kFiles[f]);
        int32_t images = 0;
        if (!LoadConvertedShapeFile(path, &images, &gShapeBlocks[f], CLASS_RENDER)) continue;
        const int32_t count = SHAPE_count(gShapeBlocks[f]);
        for (int32_t i = 0; i < count; ++i) {
            if (gArtCount >= kMaxArt) {
                full = true;
                break;
            }
            const void* shape = SHAPE_getbyindex(gShapeBlocks[f], i);
            if (!shape) continue;
            ArtEntry& entry = gArt[gArtCount];
            if (!SHAPE_getname(gShapeBlocks[f], i, entry.name)) continue;
            void* block = MEM_alloc("CarParticle::mArt", int32_t(sizeof(ZOLT::TAR)), uint32_t(CLASS_RENDER));
            entry.texture = block ? new (block) ZOLT::TAR(shape) : nullptr;
            ++gArtCount;
        }
    }
    if (full) report("more than 32 particle images; the rest are left out", nullptr);
}

namespace {

// The emitters from "carfx.ini" at iniPath over the defaults in the
// "particle.mpb" image (any bytes: every record is checked before use).
void loadSettings(const char* iniPath, const uint8_t* bytes, size_t bytesSize) {
    IniHandle ini(iniPath, false);
    for (const TypeRow& row : kTypeTable) {
        if (gEmitterCount >= kMaxEmitters) break;
        CarEffectEmitter* e = &gEmitters[gEmitterCount];
        // Each type starts from a clear slot: a skipped type leaves nothing behind.
        std::memset(static_cast<void*>(e), 0, sizeof *e);
        const uint8_t *h = nullptr, *f = nullptr;
        if (findDefaults(bytes, bytesSize, row.name, &h, &f)) applyDefaults(e, h, f);
        char text[256] = {};
        if (ini.GetString(row.name, "art", text, sizeof text))
            if (ArtEntry* art = findArt(text, sizeof text)) e->art = art;
        if (!e->art) continue;
        e->name = row.name;
        e->id = row.id;
        e->state = row.additive ? &gAdditiveState : &gNormalState;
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
        if ((row.id == kDirt || row.id == kSmoke) && e->growth > 1.5f) e->growth = 1.5f;
        holdToSafeValues(e);
        ++gEmitterCount;
    }
}

}  // namespace

void LoadSettings() {
    const char* root = dataRoot();
    char iniPath[512], mpbPath[512];
    std::snprintf(iniPath, sizeof iniPath, "%sParticle\\carfx.ini", root);
    std::snprintf(mpbPath, sizeof mpbPath, "%sParticle\\particle.mpb", root);
    if (!FileExists(iniPath) || !FileExists(mpbPath)) return;
    int32_t size = 0;
    void* image = FileLoadSized(mpbPath, &size, CLASS_LEVEL);
    if (!image) return;
    loadSettings(iniPath, static_cast<const uint8_t*>(image), size > 0 ? size_t(size) : 0);
    FILESYS_free(image);  // the file system's allocator made it
}

// ---- Making particles ----------------------------------------------------------------

CarParticleRecord* SpawnParticle(CarEffectEmitter* E, const VECTOR3* P, float u, const VECTOR3* D, const VECTOR3* A,
                                 const VECTOR3* V, bool gated, bool fading) {
    if (!E || !E->art || !E->art->texture || !E->state || !P) return nullptr;
    const int32_t t = SimTick > 0 ? SimTick / 4 : 0;
    const int32_t k = (E->tickDelay > 0 ? E->tickDelay : 0) + 1;
    const Detail detail = CurrentDetail();
    if (!detail.generateFull) {
        if (!detail.generateHalf) return nullptr;
        if (t % (2 * k) == 0) return nullptr;
    }
    if (gated && t % k != 0) return nullptr;

    CarParticleRecord* p = nullptr;
    for (CarParticleRecord& r : gPool)
        if (r.life <= 0) {
            p = &r;
            break;
        }
    if (!p) {
        p = &gPool[0];
        for (CarParticleRecord& r : gPool)
            if (r.life <= p->life) p = &r;
    }
    std::memset(static_cast<void*>(p), 0, sizeof *p);
    p->emitter = E;
    const int16_t life = int16_t(std::max(1, std::min<int32_t>(E->life, kMaxLife)));
    p->life = p->maxLife = life;
    p->invLife = 1.0f / float(life);
    p->position = *P;
    p->previous[0] = p->previous[1] = *P;

    const float w = E->speedVariance;
    const float a = E->speedZ * (1.0f + (random01() - 0.5f) * w);
    const float b = E->speedX * (1.0f + (random01() - 0.5f) * w);
    const float c = E->speedY * (1.0f + (random01() - 0.5f) * w);
    const VECTOR3 zero{0, 0, 0};
    VECTOR3 dir = D ? *D : zero;
    if (E->spread != 0.0f && D) RandomDirectionInCone(D, E->spread * 0.5f, &dir);
    const VECTOR3 side = A ? *A : zero, inherited = V ? *V : zero;
    p->velocity = add(add(scale(side, u * b), VECTOR3{0, u * c, 0}), add(scale(dir, u * a), scale(inherited, E->vortex)));

    p->size = p->startSize = E->size + random01() * E->variance * E->size;
    p->growthRate = u * E->growth * p->invLife;
    p->angle = random01();
    p->angleRate = u * E->rotation;
    p->swirlAngle = random01();
    p->swirlAngleRate = E->spinV;
    p->swirlRadius = E->spinR;
    p->swirlRadiusRate = E->spinRV;

    uint32_t start = E->c_start;
    if (E->c_variance != 0) {
        uint32_t varied = 0;
        for (int byte = 0; byte < 4; ++byte) {
            const int32_t drop = int32_t(random01() * float(byteOf(E->c_variance, byte)));
            // Held at 0: a wrapped byte would turn a dark colour bright.
            const int32_t v = std::max(0, int32_t(byteOf(start, byte)) - drop);
            varied |= uint32_t(v) << (8 * byte);
        }
        start = varied;
    }
    uint32_t end = E->c_end;
    if (fading) {
        start = withAlpha(start, uint32_t(float(byteOf(start, 3)) * u));
        end = withAlpha(end, uint32_t(float(byteOf(end, 3)) * u));
    }
    p->startColour = start;
    p->endColour = end;
    p->colour = start;
    return p;
}

void Emit(const VECTOR3* position, const VECTOR3* direction, int typeId, float intensity, const VECTOR3* velocity,
          float minRadius, float maxRadius) {
    if (!position || !direction || !velocity) return;
    const float u = std::min(1.0f, std::max(0.0f, intensity));
    VECTOR3 P = mirror(*position);
    if (!IsNearCamera(&P)) return;
    CarEffectEmitter* E = FindEmitter(typeId);
    if (!E || E->number <= 0) return;
    const VECTOR3 V = mirror(*velocity);
    if (minRadius != 0.0f && maxRadius != 0.0f) {
        const float radius = minRadius + random01() * (maxRadius - minRadius);
        const float angle = random01() * kTurn;
        P.x += std::sin(angle) * radius;
        P.z += std::cos(angle) * radius;
    }
    const VECTOR3 D = normalised(*direction);
    for (int i = 0; i < E->number; ++i) SpawnParticle(E, &P, u, &D, nullptr, &V, true, IsFadingType(typeId));
}

void Spawn(const NewtonBody* body, int typeId, float intensity, const VECTOR3* offset) {
    if (!body) return;
    const float u = std::min(1.0f, std::max(0.0f, intensity));
    const VECTOR3 at = mirror(body->position);
    if (!IsNearCamera(&at)) return;
    CarEffectEmitter* E = FindEmitter(typeId);
    if (!E || E->number <= 0) return;
    const VECTOR3 o = offset ? mirror(*offset) : VECTOR3{0, 0, 0};
    const VECTOR3 P = add(rowTimes(o, mirrorOrientation(body->orientation)), at);
    const VECTOR3 V = mirror(body->velocity);
    const VECTOR3 D = normalised(V);
    for (int i = 0; i < E->number; ++i) SpawnParticle(E, &P, u, &D, nullptr, &V, true, IsFadingType(typeId));
}

// ---- The tick ------------------------------------------------------------------------

void TickSplatters(int view) {
    if (view != 0 && view != 1) return;
    std::memset(gSplatterCounts[view], 0, sizeof gSplatterCounts[view]);
    for (ScreenSplatter& s : gSplatters[view]) {
        if (s.life <= 0 || !s.emitter) continue;
        const int32_t id = s.emitter->id;
        if (id >= 1 && id < kCountedIds) ++gSplatterCounts[view][id];
        const int32_t full = s.emitter->splatterLife > 0 ? s.emitter->splatterLife : 1;
        const uint32_t alpha = uint32_t(int64_t(s.life) * int64_t(byteOf(s.emitter->splatterARGB, 3)) / full) & 0xFFu;
        s.colour = withAlpha(s.colour, alpha);
        --s.life;
        if (alpha == 0) s.life = 0;
    }
}

void Tick() {
    TickTrace::Note("CarParticle::Tick");  // where the tick runs it, for the game loop's tests
    TickSplatters(0);
    TickSplatters(1);
    const bool swirlStep = (SimTick & 4) != 0;
    // Children born in this tick (bursts) are not aged by it.
    bool live[kPoolSize];
    for (int i = 0; i < kPoolSize; ++i) live[i] = gPool[i].life > 0 && gPool[i].emitter;
    for (int i = 0; i < kPoolSize; ++i) {
        if (!live[i]) continue;
        CarParticleRecord& p = gPool[i];
        CarEffectEmitter* E = p.emitter;
        if (E->bottomHeavy) {
            if (p.angle > 0.25f) p.angleRate = -std::fabs(p.angleRate);
            else if (p.angle < -0.25f) p.angleRate = std::fabs(p.angleRate);
        }
        if (swirlStep) {
            if (p.swirlAngleRate != 0.0f) {
                p.velocity.x += std::sin(p.swirlAngle * kTurn) * p.swirlRadius;
                p.velocity.z += std::cos(p.swirlAngle * kTurn) * p.swirlRadius;
                p.swirlRadiusRate *= E->drag;
                p.swirlAngleRate *= E->drag;
                p.swirlRadius += p.swirlRadiusRate;
                p.swirlAngle += p.swirlAngleRate;
            }
            if (E->c_end != E->c_start) {
                const float s = float(p.maxLife - p.life) * p.invLife;
                uint32_t c = 0;
                for (int byte = 0; byte < 4; ++byte) {
                    const uint32_t v = uint32_t(float(byteOf(p.startColour, byte)) * (1.0f - s)) +
                                       uint32_t(float(byteOf(p.endColour, byte)) * s);
                    c |= std::min(v, 255u) << (8 * byte);
                }
                p.colour = c;
            }
        }
        p.angleRate *= E->drag;
        p.velocity = scale(p.velocity, E->drag);
        if (--p.life > 0) continue;
        const int children = p.burstCount;
        if (children <= 0 || dot(p.velocity, p.velocity) == 0.0f) continue;
        const VECTOR3 at = p.position, v = p.velocity, d = normalised(v);
        for (int i = 0; i < children; ++i) {
            CarParticleRecord* child = SpawnParticle(E, &at, 0.25f + 0.75f * random01(), &d, nullptr, &v, false, false);
            if (!child) continue;
            child->life = int16_t(std::max(1, child->life >> 1));
            child->burstCount = 0;
        }
    }
}

// ---- Drawing -------------------------------------------------------------------------

void MoveParticles() {
    const uint32_t now = SimTick > 0 ? uint32_t(SimTick) / 2 : 0;
    if (gMotionClock == 0) gMotionClock = now;
    if (now <= gMotionClock) return;
    const float half = 0.5f * float(now - gMotionClock);
    gMotionClock = now;
    for (CarParticleRecord& p : gPool) {
        if (p.life <= 0 || !p.emitter) continue;
        p.size += half * p.growthRate;
        p.angle += half * p.angleRate;
        p.velocity.y += half * p.emitter->gravity;
        p.position = add(p.position, scale(p.velocity, half / 60.0f));
    }
}

namespace {

struct ViewFrame {
    VECTOR3 eye, right, up, forward;
    VECTOR3 toCamera(const VECTOR3& p) const {
        const VECTOR3 d = sub(p, eye);
        return {dot(d, right), dot(d, up), dot(d, forward)};
    }
};

// A new splatter of the particle's emitter at the view point (x, y), unless
// one already covers it.
void splatter(int view, CarEffectEmitter* E, float x, float y) {
    for (int n = 0; n < E->numSplatters; ++n) {
        ScreenSplatter* slot = nullptr;
        for (ScreenSplatter& s : gSplatters[view])
            if (s.life <= 0) {
                slot = &s;
                break;
            }
        if (!slot) return;
        float px = x, py = y;
        if (E->splatterVariance != 0.0f) {
            px += (2.0f * random01() - 1.0f) * E->splatterVariance;
            py += (2.0f * random01() - 1.0f) * E->splatterVariance;
        }
        bool covered = false;
        for (const ScreenSplatter& s : gSplatters[view])
            if (s.life > 0 && std::fabs(s.x - px) < s.size * 0.5f && std::fabs(s.y - py) < s.size * 0.5f) {
                covered = true;
                break;
            }
        if (covered) continue;
        slot->emitter = E;
        slot->life = E->splatterLife - randomBelow(E->splatterLife / 2);
        slot->angle = random01();
        slot->colour = E->splatterARGB;
        slot->x = px, slot->y = py, slot->z = -1.0f;
        slot->size = E->splatterMaxSize * (1.0f - random01() * 0.5f);
        slot->next = nullptr;
    }
}

bool maySplatter(int view, const CarEffectEmitter* E, const VECTOR3& c, const Detail& detail) {
    if (E->numSplatters <= 0 || !E->splatterArt || !(c.z > -2.0f && c.z < 0.0f)) return false;
    if (!(std::fabs(c.x) < 1.0f && std::fabs(c.y) < 1.0f) || !detail.generateFull) return false;
    if (E->id >= 1 && E->id < kCountedIds && gSplatterCounts[view][E->id] > E->splatterMaxPerPlayer) return false;
    return E->splatterRandom == 0.0f || random01() <= E->splatterRandom;
}

void drawBillboards(CarParticleRecord* list, const ViewFrame& v, ZOLT::DrawGouraudTextured* batch) {
    while (list) {
        if (ServiceWindowMessages()) return;
        const ZOLT::GeoPrimState* state = list->emitter->state;
        ZOLT::TAR* texture = list->emitter->art->texture;
        batch->SetState(*state);
        batch->SetTexture(texture);
        batch->SetPrimitiveType(ZOLT::PT_TRIANGLELIST);
        for (; list && list->emitter->state == state && list->emitter->art->texture == texture; list = list->next) {
            const VECTOR3& P = list->position;
            const float s = list->size, c = std::cos(list->angle * kTurn), n = std::sin(list->angle * kTurn);
            const VECTOR3 A = add(P, scale(sub(scale(v.up, c), scale(v.right, n)), s));
            const VECTOR3 B = add(P, scale(add(scale(v.right, c), scale(v.up, n)), s));
            const VECTOR3 C = sub(scale(P, 2.0f), A), D = sub(scale(P, 2.0f), B);
            const VECTOR3 corner[6] = {A, B, C, C, D, A};
            static const float kU[6] = {0, 0, 1, 1, 1, 0}, kV[6] = {0, 1, 1, 1, 0, 0};
            for (int k = 0; k < 6; ++k)
                batch->AddVertex(VECTOR4{corner[k].x, corner[k].y, corner[k].z, 1.0f}, list->colour,
                                 VECTOR3{kU[k], kV[k], 1.0f});
        }
        batch->EndPrimitive();
        batch->Flush();
    }
}

void drawStreaks(CarParticleRecord* list, int view, const ViewFrame& v, ZOLT::DrawGouraudTextured* batch) {
    while (list) {
        if (ServiceWindowMessages()) return;
        const ZOLT::GeoPrimState* state = list->emitter->state;
        ZOLT::TAR* texture = list->emitter->art->texture;
        batch->SetState(*state);
        batch->SetTexture(texture);
        batch->SetPrimitiveType(ZOLT::PT_TRIANGLELIST);
        for (; list && list->emitter->state == state && list->emitter->art->texture == texture; list = list->next) {
            const VECTOR3& P = list->position;
            if (list->seen[view]) {
                const VECTOR3& q = list->previous[view];
                const VECTOR3 Q = add(v.eye, add(add(scale(v.right, q.x), scale(v.up, q.y)), scale(v.forward, q.z)));
                const float u = (q.x * v.right.x + q.y * v.right.y + q.z * v.right.z) < 0.0f ? -1.0f : 1.0f;
                const VECTOR3 across = scale(add(v.right, scale(v.up, u)), list->size);
                const VECTOR3 H1 = add(P, across), H2 = sub(P, across);
                batch->AddVertex(VECTOR4{H1.x, H1.y, H1.z, 1.0f}, list->colour, VECTOR3{1, 1, 1});
                batch->AddVertex(VECTOR4{H2.x, H2.y, H2.z, 1.0f}, list->colour, VECTOR3{1, 0, 1});
                batch->AddVertex(VECTOR4{Q.x, Q.y, Q.z, 1.0f}, list->colour, VECTOR3{0, 0, 1});
            }
            list->previous[view] = v.toCamera(P);
            list->seen[view] = 1;
        }
        batch->EndPrimitive();
        batch->Flush();
    }
}

bool mayDraw() {
    if (!CurrentDetail().render || ServiceWindowMessages()) return false;
    if (CharacterSystem* characters = GetSubsystem<CharacterSystem>(SLOT_CHARACTER))
        if (characters->IsArrestSceneActive()) return false;
    return true;
}

}  // namespace

void SortForView(int view, const ParticleCamera& camera) {
    const ViewFrame v{camera.eye, camera.right, camera.up, camera.forward};
    for (ArtEntry& a : gArt) a.head = nullptr;
    gStreaks = nullptr;
    const Detail detail = CurrentDetail();
    for (CarParticleRecord& p : gPool) {
        if (p.life <= 0 || !p.emitter) continue;
        CarEffectEmitter* E = p.emitter;
        if (!E->art || !E->state) continue;
        const VECTOR3 c = v.toCamera(p.position);
        if (E->streaky != 0.0f && p.seen[view] && p.previous[view].z > -1.0f) {
            p.next = gStreaks, gStreaks = &p;
        } else if (c.z >= 0.0f && c.z <= E->renderDist) {
            if (E->streaky != 0.0f) p.next = gStreaks, gStreaks = &p;
            else p.next = E->art->head, E->art->head = &p;
        } else {
            p.seen[view] = 0;
            if (maySplatter(view, E, c, detail)) splatter(view, E, c.x, c.y);
        }
    }
}

void Draw(VQCameraDirector* director) {
    if (!director || !mayDraw()) return;
    const int view = director->player == 1 ? 1 : 0;
    if (view == 0) MoveParticles();
    ParticleCamera camera;
    if (ParticleCameraOf(director, &camera)) DrawView(view, camera);
}

void DrawView(int view, const ParticleCamera& camera) {
    SortForView(view, camera);
    ZOLT::DrawGouraudTextured* batch = gpZOLTSingleDrawTex;
    if (!batch) return;
    batch->Flush();
    ZOLT::GeoPrimState::ApplyDepthWrite(false);
    ZOLT::Matrix4 identity;
    identity.SetIdentity();
    batch->SetModelMatrix(identity);
    const ViewFrame v{camera.eye, camera.right, camera.up, camera.forward};
    for (int i = 0; i < gArtCount; ++i) drawBillboards(gArt[i].head, v, batch);
    drawStreaks(gStreaks, view, v, batch);
    ZOLT::GeoPrimState::ApplyDepthWrite(true);
}

void DrawScreenSprites(VQCameraDirector* director) {
    if (!director) return;
    const int view = director->player == 1 ? 1 : 0;
    ScreenSplatter* head = nullptr;
    for (int i = kMaxSplatters - 1; i >= 0; --i) {
        ScreenSplatter& s = gSplatters[view][i];
        if (s.life <= 0 || !s.emitter || !s.emitter->splatterArt || !s.emitter->splatterState) continue;
        s.next = head, head = &s;
    }
    ZOLT::DrawGouraudTextured* batch = gpZOLTSingleDrawTex;
    if (!head || !batch) return;
    float W = 0.0f, H = 0.0f;
    if (RenderContext* context = ZOLT::GetRenderContext()) context->GetResolution(&W, &H);
    ZOLT::Matrix4 identity;
    identity.SetIdentity();
    batch->SetModelMatrix(identity);
    while (head) {
        if (ServiceWindowMessages()) return;
        const ZOLT::GeoPrimState* state = head->emitter->splatterState;
        ZOLT::TAR* texture = head->emitter->splatterArt->texture;
        batch->SetState(*state);
        batch->SetTexture(texture);
        batch->SetPrimitiveType(ZOLT::PT_TRIANGLELIST);
        for (; head && head->emitter->splatterState == state && head->emitter->splatterArt->texture == texture;
             head = head->next) {
            const float c = head->size * std::cos(head->angle * kTurn), n = head->size * std::sin(head->angle * kTurn);
            const float x = head->x, y = head->y;
            const float vx[4] = {x - n, x + c, x + n, x - c}, vy[4] = {y + c, y + n, y - c, y - n};
            static const int kOrder[6] = {0, 1, 2, 2, 3, 0};
            static const float kU[4] = {0, 0, 1, 1}, kV[4] = {0, 1, 1, 0};
            for (int k : kOrder)
                batch->AddVertex(VECTOR4{(vx[k] + 1.0f) * W * 0.5f, (1.0f - vy[k]) * H * 0.5f, -1.0f, 1.0f},
                                 head->colour, VECTOR3{kU[k], kV[k], 1.0f});
        }
        batch->EndPrimitive();
        batch->Flush();
    }
}

void ResetViewFlags(int view) {
    if (view != 0 && view != 1) return;
    for (CarParticleRecord& p : gPool)
        if (p.life > 0) p.seen[view] = 0;
}

}  // namespace CarParticle

// ---- The cars' spawners --------------------------------------------------------------

using namespace CarParticle;

void QVVehicle::EmitSparks(const VECTOR3* position, float intensity, const VECTOR3* /*direction*/) {
    const NewtonBody* body = GetBody();
    if (!body || !position || !carMaySpawn(this, body)) return;
    CarEffectEmitter* E = FindEmitter(kSparks);
    if (!E || E->number <= 0) return;
    const float i = std::min(1.0f, std::max(0.0f, intensity));
    const int count = std::max(1, int(float(E->number) * i * i));
    const CollisionReport& r = body->report;
    const VECTOR3 D = normalised(mirror(r.frictionKind == 2 ? r.frictionImpulse : body->velocity));
    const VECTOR3 A = normalised(mirror(r.normalImpulse));
    const VECTOR3 base = mirror(body->velocity);
    for (int n = 0; n < count; ++n) {
        const float u = 0.75f + 0.25f * random01();
        VECTOR3 V = base;
        V.x += 6.0f * random01() - 3.0f;
        V.y += 6.0f * random01() - 3.0f;
        V.z += 6.0f * random01() - 3.0f;
        CarParticleRecord* p = SpawnParticle(E, position, u, &D, &A, &V, true, false);
        if (!p) continue;
        p->life = int16_t(std::max(1, p->life - randomBelow(p->life / 2)));
        p->burstCount = uint8_t(randomBelow(3));
    }
}

void QVVehicle::EmitExhaust(const VECTOR3* position, float intensity) {
    const NewtonBody* body = GetBody();
    if (!body || !position || !carMaySpawn(this, body)) return;
    CarEffectEmitter* E = FindEmitter(kExhaust);
    if (!E || E->number <= 0) return;
    const float u = std::min(1.0f, std::max(0.0f, intensity));
    const MATRIX3& m = body->orientation;
    const VECTOR3 D{-m.m[6], m.m[7], m.m[8]};
    const VECTOR3 V = mirror(body->velocity);
    SpawnParticle(E, position, u, &D, nullptr, &V, true, true);
}

void QVVehicle::EmitWheelParticles(int wheel, const VECTOR3* position, int typeId, float intensity) {
    if (!(intensity > 0.0f) || wheel < 0 || wheel > 3 || !position) return;
    const NewtonBody* body = GetBody();
    if (!body || !carMaySpawn(this, body)) return;
    CarEffectEmitter* E = FindEmitter(typeId);
    if (!E || E->number <= 0) return;
    const float u = std::min(1.0f, intensity);
    const bool rightSide = wheel == 1 || wheel == 2;
    const MATRIX3& m = body->orientation;
    const VECTOR3 f{m.m[6], m.m[7], m.m[8]}, r{m.m[0], m.m[1], m.m[2]};
    VECTOR3 h{-f.x, 0.0f, f.z};
    float angle = mWheels[wheel].slipAngle;
    if (mWheels[wheel].spin < 0.0f) {
        h = {f.x, 0.0f, -f.z};
        angle += (rightSide ? -0.125f : 0.125f) * kTurn;
    }
    const float s = std::sin(angle), c = std::cos(angle);
    const VECTOR3 D{s * h.z + c * h.x, 0.0f, c * h.z - s * h.x};
    const VECTOR3 A = rightSide ? VECTOR3{r.x, r.y, -r.z} : VECTOR3{-r.x, -r.y, r.z};
    const VECTOR3 V = mirror(body->velocity);
    VECTOR3 P = *position;
    if (wheel <= 1) P = sub(P, scale(V, 1.0f / 30.0f));
    const float spinSign = rightSide ? 1.0f : -1.0f;
    for (int n = 0; n < E->number; ++n) {
        CarParticleRecord* p = SpawnParticle(E, &P, u, &D, &A, &V, true, IsFadingType(typeId));
        if (!p) continue;
        p->angleRate *= spinSign;
        p->position.y += p->size * 0.5f;
    }
}

// ---- Test seam -----------------------------------------------------------------------

void CarParticleTestSeam::SetDetail(const Detail* detail) { gDetailOverride = detail; }
void CarParticleTestSeam::SetEyes(const VECTOR3* eyes, int count) {
    gEyeOverrideCount = eyes ? std::max(0, std::min(count, kViews)) : 0;
    for (int i = 0; i < gEyeOverrideCount; ++i) gEyeOverride[i] = eyes[i];
}
void CarParticleTestSeam::SetDataRoot(const char* root) { gRootOverride = root; }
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
    std::memset(static_cast<void*>(gEmitters), 0, sizeof gEmitters);
    gEmitterCount = 0;
    char iniPath[512];
    std::snprintf(iniPath, sizeof iniPath, "%sParticle\\carfx.ini", dataRoot());
    loadSettings(iniPath, image, size);
}
void CarParticleTestSeam::SetEmitterCount(int n) { gEmitterCount = std::max(0, std::min(n, kMaxEmitters)); }
const ZOLT::GeoPrimState* CarParticleTestSeam::State(int which) {
    return which == 0 ? &gNormalState : which == 1 ? &gAdditiveState : &gSplatterState;
}
