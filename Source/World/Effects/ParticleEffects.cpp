/*
 * Reads particle effects and emitters from a binary file or an ini file and spawns their particles
 * into the shared pool. The manager owns both kinds in fixed arrays; an emitter's slots only point
 * at effects, which several emitters may share. A loader fills an effect, calls Complete for the
 * derived values, then adds it to an emitter, which draws its first timings. After that the
 * manager's Tick runs the active emitters, whose slots save up time and call SpawnParticle.
 * FreeAll ends it, taking an effect's particles out of the pool before the effect goes.
 */
#include "Source/World/Effects/ParticleEffects.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <new>

#include "Source/Core/GameMath.h"
#include "Source/Core/GameSound.h"
#include "Source/Core/IniLayer.h"
#include "Source/Core/Options.h"
#include "Source/Core/PathSystem.h"
#include "Source/World/Render/Graphics.h"
#include "Source/World/Effects/ParticleSystem.h"
#include "Source/World/Render/RenderModule.h"
#include "Source/World/Render/LOD.h"
#include "nixa/math.h"
#include "Source/World/Level/LevelManager.h"
#include "cmn/zolt/TAR.h"
#include "nixa/filesys.h"
#include "nixa/memory.h"
#include "nixa/print.h"
#include "nixa/shape.h"
#include "platform/littleendian.h"

namespace {

// Emitter time in seconds per working tick, before rateScale; the manager skips the calls whose
// odd flag is false.
constexpr float kStep = 1.0f / 30.0f;
constexpr float kTurn = 6.2831853f;
constexpr float kNoSpawn = 1000000.0f;  // the interval of an emitter that never spawns

// "particle.mpb" layout.
constexpr uint32_t kRecordType = 7;
// Type, effect count and emitter count, four bytes each. The effect records follow, then the
// emitter records: with two effects the first emitter record starts at 12 + 2 * 124 = 260.
constexpr size_t kHeader = 12;
constexpr size_t kEffectRecord = 124;
// The fixed part only; each record is followed by its four-byte effect indices and then its
// emitter references, so records differ in length.
constexpr size_t kEmitterRecord = 104;

VECTOR3 readVec(const uint8_t* p) { return {le::F32(p), le::F32(p + 4), le::F32(p + 8)}; }

// The file being read, named in what is said of its damage.
const char* gParsing = nullptr;
void report(const char* what) { PRINT_datafault(gParsing ? gParsing : "particle.mpb", "%s", what); }

// Row vector times the matrix, as the emitters' orientations turn directions.
VECTOR3 turn(const VECTOR3& v, const MATRIX3& m) {
    return {v.x * m.m[0] + v.y * m.m[3] + v.z * m.m[6], v.x * m.m[1] + v.y * m.m[4] + v.z * m.m[7],
            v.x * m.m[2] + v.y * m.m[5] + v.z * m.m[8]};
}

// Bytes alpha, red, green, blue into red, green, blue, alpha.
void readColour(const uint8_t* p, float out[4]) {
    out[0] = p[1], out[1] = p[2], out[2] = p[3], out[3] = p[0];
}

const VECTOR3 kZero{0.0f, 0.0f, 0.0f};

ZOLT::TAR* textureFrom(const void* shapeFile, const uint8_t* nameField) {
    // The ninth byte stays zero, so a name that fills all eight bytes is still terminated.
    char name[9] = {};
    std::memcpy(name, nameField, 8);
    if (!name[0] || !shapeFile || !GraphicsDeviceExists()) return nullptr;
    const void* shape = SHAPE_findinfile(shapeFile, name);
    if (!shape) return nullptr;
    void* block = MEM_alloc("particleTex", int32_t(sizeof(ZOLT::TAR)), uint32_t(CLASS_RENDER));
    return block ? new (block) ZOLT::TAR(shape) : nullptr;
}

// Where each emitter record starts, with its index counts; false when the
// records do not fit the bytes or a count is negative.
struct EmitterRecordAt {
    size_t offset;
    int32_t effects, references;
};

}  // namespace

// Sixteen random bits give steps of 1/65536 from 0 up to 65535/65536, so 1 is never returned.
float ParticleRandom() { return float(MATH_random() & 0xFFFFu) / 65536.0f; }

const WorldParticleSettings& CurrentWorldParticleSettings() {
    static WorldParticleSettings defaults;
    return gWorldParticleSettings ? *gWorldParticleSettings : defaults;
}

// ---- Effects -------------------------------------------------------------------------

ParticleEffect::ParticleEffect() {
    rotation.Set(-0.5f, 0.5f);
    spin.Set(-1.0f, 1.0f);
    radius.Set(0.0f, 0.0f);
    for (int i = 0; i < 4; ++i) colourA[i] = colourB[i] = colourC[i] = 255.0f;
    Complete();
}

// Must run again after a change to the colours, the box, the cone angle or gravity. The colour
// ramps are lines over a life running from 0 to 1: with A 0, B 100 and C 50, rampAB is 200, rampBC
// is -100 and baseBC is 150, so 0 + 200 * 0.5 and 150 - 100 * 0.5 both give 100 at mid-life, and
// 150 - 100 gives 50 at the end.
void ParticleEffect::Complete() {
    for (int i = 0; i < 4; ++i) {
        rampAB[i] = 2.0f * (colourB[i] - colourA[i]);
        rampBC[i] = 2.0f * (colourC[i] - colourB[i]);
        baseBC[i] = 2.0f * colourB[i] - colourC[i];
    }
    boxSize = {boxMaximum.x - boxMinimum.x, boxMaximum.y - boxMinimum.y, boxMaximum.z - boxMinimum.z};
    // The height of the sphere's cap inside the cone: a coneAngle of 0.25 has a half-angle of 45
    // degrees and gives about 0.293, and 1 gives 2, the whole sphere.
    spread = 1.0f - std::cos(coneAngle * 0.5f * kTurn);
    gravityStep = {gravity.x * kStep, gravity.y * kStep, gravity.z * kStep};
}

float NextSpawnInterval(const ParticleEffect* effect) {
    const float v = effect->spawnInterval.Draw() * CurrentWorldParticleSettings().periodFactor;
    // Zero, negative or NaN intervals (bad data or detail settings) would
    // never let the spawn loop end.
    return v >= kMinSpawnInterval ? v : kMinSpawnInterval;
}

// The axis must have unit length. p and q span the plane across it, u picks a direction in that
// plane and g is the cosine of the angle to the axis; drawing g evenly between 1 - spread and 1
// spreads the directions evenly over the cap. A spread of 0.293 keeps g above 0.707, within 45
// degrees.
void RandomDirectionInCone(const VECTOR3* axis, float spread, VECTOR3* out) {
    VECTOR3 p, q;
    Vec2PerpendicularXZ(axis, &p);
    q = {axis->y * p.z - axis->z * p.y, axis->z * p.x - axis->x * p.z, axis->x * p.y - axis->y * p.x};
    VecNormalize(&q);
    const float u = ParticleRandom() * kTurn;
    const VECTOR3 e{std::cos(u) * p.x + std::sin(u) * q.x, std::cos(u) * p.y + std::sin(u) * q.y,
                    std::cos(u) * p.z + std::sin(u) * q.z};
    // A spread beyond 2 (a cone wider than the sphere) stays on the sphere.
    const float g = std::min(1.0f, std::max(-1.0f, 1.0f - ParticleRandom() * spread));
    // Without the clamp above, a g outside -1..1 would make this root NaN.
    const float s = std::sqrt(1.0f - g * g);
    *out = {g * axis->x + s * e.x, g * axis->y + s * e.y, g * axis->z + s * e.z};
}

float DrawLife(const ParticleEffect* e) { return e->life.Draw() * CurrentWorldParticleSettings().lifetimeFactor; }
float DrawWidth(const ParticleEffect* e) { return e->width.Draw() * CurrentWorldParticleSettings().scaleFactor; }
float DrawHeight(const ParticleEffect* e) { return e->height.Draw() * CurrentWorldParticleSettings().scaleFactor; }

// Equal bands of height hold equal areas of a sphere, so an even z and an even angle favour no
// direction, not even the poles.
void RandomUnitVector(VECTOR3* out) {
    const float u = ParticleRandom() * kTurn;
    const float z = 2.0f * ParticleRandom() - 1.0f;
    const float w = std::sqrt(1.0f - z * z);
    *out = {std::cos(u) * w, std::sin(u) * w, z};
}

void UnpackColour(uint32_t argb, float out[4]) {
    out[0] = float((argb >> 16) & 0xFF), out[1] = float((argb >> 8) & 0xFF);
    out[2] = float(argb & 0xFF), out[3] = float(argb >> 24);
}

// Here a is the age the particle already has, because its moment of spawning fell inside the tick
// and not at its end. The position is moved on by velocity times a, so particles of one tick do
// not bunch at the emitter.
void SpawnParticle(ParticlePool* pool, const ParticleEffect* effect, const ParticleEmitter* emitter,
                   const VECTOR3* baseVelocity, float a) {
    Particle* p = pool->Alloc(effect);
    if (!p) return;
    const WorldParticleSettings& settings = CurrentWorldParticleSettings();
    const float life = effect->life.Draw() * settings.lifetimeFactor;
    // Passing this means life is above a, which is not negative, so the division below has no
    // zero; a NaN life fails it too.
    if (!(a < life)) {
        pool->FreeLast();  // born dead: the record goes back unfilled
        return;
    }
    p->age = a;
    p->inverseLife = 1.0f / life;
    const MATRIX3& m = emitter->orientation ? *emitter->orientation : emitter->ownOrientation;
    VECTOR3 v;
    if (effect->emissionMode == EMIT_SPHERE || effect->emissionMode == EMIT_CONE) {
        VECTOR3 d;
        if (effect->emissionMode == EMIT_SPHERE) {
            RandomUnitVector(&d);
        } else {
            RandomDirectionInCone(&effect->axis, effect->spread, &d);
        }
        const float speed = effect->speed.Draw();
        v = turn(VECTOR3{d.x * speed, d.y * speed, d.z * speed}, m);
        v = {v.x + baseVelocity->x, v.y + baseVelocity->y, v.z + baseVelocity->z};
        const float r = effect->radius.Draw();
        p->position = {v.x * a + d.x * r, v.y * a + d.y * r, v.z * a + d.z * r};
    } else {
        // In this mode the point drawn from the box is a velocity: the particles start at the
        // emitter and differ in where they head and how fast.
        const VECTOR3 box{effect->boxMinimum.x + ParticleRandom() * effect->boxSize.x,
                          effect->boxMinimum.y + ParticleRandom() * effect->boxSize.y,
                          effect->boxMinimum.z + ParticleRandom() * effect->boxSize.z};
        v = turn(box, m);
        v = {v.x + baseVelocity->x, v.y + baseVelocity->y, v.z + baseVelocity->z};
        p->position = {v.x * a, v.y * a, v.z * a};
    }
    p->velocity = v;
    const VECTOR3& at = emitter->position ? *emitter->position : emitter->ownPosition;
    p->position = {p->position.x + at.x, p->position.y + at.y, p->position.z + at.z};
    p->rotation = effect->rotation.Draw();
    p->spin = effect->spin.Draw();
    const float s0 = effect->startScale.Draw();
    p->width = effect->width.Draw() * settings.scaleFactor * s0;
    p->height = s0 * effect->height.Draw() * settings.scaleFactor;
    const float k = effect->endScale.Draw() - s0;
    p->widthChange = k * p->width;
    p->heightChange = k * p->height;
    p->depth = 0.0f;
    p->colour = 0;
}

// ---- Emitters ------------------------------------------------------------------------

ParticleEmitter::ParticleEmitter() : position(&ownPosition), velocity(&kZero), orientation(&ownOrientation) {}

bool ParticleEmitter::AddEffect(ParticleEffect* effect) {
    if (!effect || slotCount >= kSlots) return false;
    slots[slotCount].effect = effect;
    // slotCount has already gone up when RestartSlot runs, so its range check accepts the new
    // slot.
    RestartSlot(slotCount++);
    return true;
}

void ParticleEmitter::RestartSlot(int i) {
    if (i < 0 || i >= slotCount) return;
    EmitterSlot& s = slots[i];
    s.accumulated = 0.0f;
    s.phaseTime = 0.0f;
    s.on = 1;
    // The first particle comes only after a full interval, not at the restart, and the drawn
    // onTime is the length of the first phase.
    s.nextInterval = s.effect ? NextSpawnInterval(s.effect) : kNoSpawn;
    s.phaseLength = s.effect ? s.effect->onTime.Draw() : 0.0f;
}

void ParticleEmitter::Rewind() {
    for (int i = 0; i < slotCount; ++i) RestartSlot(i);
}

void ParticleEmitter::SetPosition(const VECTOR3& p) {
    ownPosition = p;
    position = &ownPosition;
}

void ParticleEmitter::SetVelocity(const VECTOR3& v) {
    ownVelocity = v;
    velocity = &ownVelocity;
}

void ParticleEmitter::SetOrientation(const MATRIX3& m) {
    ownOrientation = m;
    orientation = &ownOrientation;
}

void ParticleEmitter::SetName(const char* text) {
    std::memset(name, 0, sizeof name);
    if (text) std::memcpy(name, text, strnlen(text, sizeof name - 1));
}

void ParticleEmitter::Tick(ParticlePool* pool) {
    if (!active) return;
    const float dt = rateScale * kStep;
    for (int i = 0; i < slotCount; ++i) {
        EmitterSlot& s = slots[i];
        const ParticleEffect* e = s.effect;
        if (!e) continue;
        if (e->phaseMode == PHASE_BURST) {
            if (!s.on) continue;
            s.phaseTime += dt;
            if (s.phaseTime >= s.phaseLength) {
                s.on = 0;  // until the next restart
                continue;
            }
        } else if (e->phaseMode == PHASE_ALTERNATING) {
            s.phaseTime += dt;
            if (s.phaseTime >= s.phaseLength) {
                // The overshoot counts towards the next phase: a phase of 1.00 reached at 1.02
                // starts the next one at 0.02.
                s.phaseTime -= s.phaseLength;
                s.on = !s.on;
                s.phaseLength = s.on ? e->onTime.Draw() : e->offTime.Draw();
            }
            if (!s.on) continue;
        }
        // Reached only while the slot is on, so no backlog of particles builds up during an off
        // phase.
        s.accumulated += dt;
        if (!(s.accumulated > s.nextInterval)) continue;
        const VECTOR3& v = velocity ? *velocity : kZero;
        const VECTOR3 base{v.x * e->velocityInheritance, v.y * e->velocityInheritance, v.z * e->velocityInheritance};
        // With an interval of 0.01 and a first tick of 0.0333, three particles come out with ages
        // of about 0.0233, 0.0133 and 0.0033. The remainder waits for the next tick, and time is
        // used up even without a pool.
        do {
            s.accumulated -= s.nextInterval;
            if (pool) SpawnParticle(pool, e, this, &base, s.accumulated);
            s.nextInterval = NextSpawnInterval(e);
        } while (s.nextInterval < s.accumulated);
    }
    // The track's sound tables are read after the level's emitters are
    // made: the entry is found when the emitter first runs.
    GameSound* sound = GetGameSound();
    if (!sound) return;
    if (soundEntry < 0 && soundName[0]) soundEntry = sound->FindEmitterSound(soundName);
    if (soundEntry >= 0) {
        const VECTOR3 at{position->x, position->y, -position->z};
        sound->StartEmitterSoundAt(soundEntry, soundId, &at, velocity ? velocity : &kZero);
    }
}

// ---- The manager ---------------------------------------------------------------------

ParticleManager::ParticleManager(void* shapeFile, int32_t memoryClass, ShapeOwnership shapes)
    : mShapeFile(shapeFile), mMemoryClass(memoryClass), mShapeOwnership(shapes) {}

ParticleManager::~ParticleManager() {
    // The textures go first, while the shape file they were made from still exists.
    FreeAll();
    FreeShapes();
}

ParticleEffect* ParticleManager::NewEffect() {
    if (mEffectCount >= kMaxEffects) return nullptr;
    ParticleEffect* e = new ("particleEffect", mMemoryClass) ParticleEffect();
    if (e) mEffects[mEffectCount++] = e;
    return e;
}

ParticleEmitter* ParticleManager::NewEmitter() {
    if (mEmitterCount >= kMaxEmitters) return nullptr;
    ParticleEmitter* e = new ("particleEmitter", mMemoryClass) ParticleEmitter();
    if (e) mEmitters[mEmitterCount++] = e;
    return e;
}

ParticleEmitter* ParticleManager::FindEmitter(const char* name) const {
    if (!name) return nullptr;
    for (int i = 0; i < mEmitterCount; ++i)
        if (strcasecmp(mEmitters[i]->name, name) == 0) return mEmitters[i];
    return nullptr;
}

// The copy shares the source's effects but has its own timings and sound number. Position and
// orientation are taken as they are now, so it does not follow whatever the source's pointers are
// aimed at.
ParticleEmitter* ParticleManager::CopyEmitter(const ParticleEmitter* from) {
    if (!from) return nullptr;
    ParticleEmitter* e = NewEmitter();
    if (!e) return nullptr;
    std::memcpy(e->name, from->name, sizeof e->name);
    e->SetPosition(from->position ? *from->position : from->ownPosition);
    e->ownVelocity = from->ownVelocity;
    e->SetOrientation(from->orientation ? *from->orientation : from->ownOrientation);
    e->rateScale = from->rateScale;
    std::memcpy(e->soundName, from->soundName, sizeof e->soundName);
    e->soundEntry = from->soundEntry;
    GameSound* sound = GetGameSound();
    e->soundId = sound ? sound->NewEmitterId() : 0;
    for (int i = 0; i < from->slotCount; ++i) e->AddEffect(from->slots[i].effect);
    return e;
}

void ParticleManager::LoadFile(const char* path) {
    if (!path) return;
    int32_t size = 0;
    void* image = FileLoadSized(path, &size, mMemoryClass);
    if (!image) {
        PRINT_datafault(path, "%s; no particle effects from it", FileExists(path) ? "empty or unreadable" : "missing");
        return;
    }
    gParsing = path;
    Parse(image, size > 0 ? size_t(size) : 0);
    gParsing = nullptr;
    FILESYS_free(image);
}

// Works in three passes: measure the records, make emitters with their own effects, then resolve
// references. Damage to the layout makes nothing at all, while a bad index only loses that entry.
// The result counts the records gone through, including those that made no emitter.
int ParticleManager::Parse(const void* image, size_t size) {
    const uint8_t* bytes = static_cast<const uint8_t*>(image);
    if (!bytes || size < kHeader) {
        if (bytes && size >= 4 && uint32_t(le::I32(bytes)) == kRecordType)
            report("shorter than its header; no particle effects from it");
        else if (bytes)
            report("not a particle file; no particle effects from it");
        return 0;
    }
    if (uint32_t(le::I32(bytes)) != kRecordType) {
        report("not a particle file; no particle effects from it");
        return 0;
    }
    const int32_t effects = le::I32(bytes + 4), emitters = le::I32(bytes + 8);
    if (effects < 0 || emitters < 0) {
        report("negative effect or emitter count; no particle effects from it");
        return 0;
    }
    // The product is taken in 64 bits, since a huge count could wrap a 32-bit size and pass.
    if (uint64_t(effects) * kEffectRecord > size - kHeader) {
        report("the effect records run past the end; no particle effects from it");
        return 0;
    }
    // Every record is found and measured before anything is made.
    const int records = std::min(emitters, int32_t(kMaxEmitters));
    EmitterRecordAt at[kMaxEmitters];
    size_t next = kHeader + size_t(effects) * kEffectRecord;
    for (int i = 0; i < records; ++i) {
        // next never exceeds size here, because the earlier checks compared against the bytes
        // left, so the subtraction cannot wrap.
        if (size - next < kEmitterRecord) {
            report("an emitter record runs past the end; no particle effects from it");
            return 0;
        }
        const int32_t k = le::I32(bytes + next + 96), r = le::I32(bytes + next + 100);
        if (k < 0 || r < 0) {
            report("an emitter record has a negative index count; no particle effects from it");
            return 0;
        }
        // Four bytes per index: two effects and one reference take 12, so the next record starts
        // 104 + 12 = 116 bytes on.
        const uint64_t lists = 4 * (uint64_t(k) + uint64_t(r));
        if (lists > size - next - kEmitterRecord) {
            report("an emitter record's index lists run past the end; no particle effects from it");
            return 0;
        }
        at[i] = {next, k, r};
        next += kEmitterRecord + size_t(lists);
    }

    ParticleEmitter* made[kMaxEmitters] = {};
    int own[kMaxEmitters] = {};  // slots filled from each record's own effects
    bool refusedIndex = false, refusedEmitter = false, refusedEffect = false;
    for (int i = 0; i < records; ++i) {
        const uint8_t* h = bytes + at[i].offset;
        if (at[i].effects == 0 && at[i].references == 0) continue;
        ParticleEmitter* em = NewEmitter();
        if (!em) {
            refusedEmitter = true;
            continue;
        }
        std::memcpy(em->name, h, 31);
        em->name[31] = 0;
        em->ownPosition = readVec(h + 32);
        std::memcpy(em->soundName, h + 84, 11);
        em->soundName[11] = 0;
        GameSound* sound = GetGameSound();
        em->soundEntry = sound ? sound->FindEmitterSound(em->soundName) : -1;
        em->soundId = sound ? sound->NewEmitterId() : 0;
        const int32_t mode = le::I32(h + 44);
        const float rate = le::F32(h + 48);
        if (rate != 0.0f && !(rate > 0.0f)) report("a negative or invalid spawn rate counts as 0");
        for (int32_t n = 0; n < at[i].effects; ++n) {
            const int32_t index = le::I32(h + kEmitterRecord + 4 * size_t(n));
            if (index < 0 || index >= effects) {
                refusedIndex = true;
                continue;
            }
            // A new effect is made even when two emitters name the same effect record, because
            // rate, radius, cone and speed come from the emitter record.
            ParticleEffect* e = NewEffect();
            if (!e) {
                refusedEffect = true;
                continue;
            }
            const uint8_t* f = bytes + kHeader + size_t(index) * kEffectRecord;
            const float lifeValue = le::F32(f + 4), lifeSpread = le::F32(f + 8);
            // Kind 1 is a fixed life; kind 2 is a centre and a full width, so 2.0 with 0.5 draws
            // from 1.75 to 2.25. Other kinds keep the effect's default.
            switch (le::I32(f)) {
                case 1: e->life.Set(lifeValue, lifeValue); break;
                case 2: e->life.Set(lifeValue - lifeSpread * 0.5f, lifeValue + lifeSpread * 0.5f); break;
                default: break;
            }
            e->phaseMode = le::I32(f + 16);
            e->onTime.Set(le::F32(f + 20), le::F32(f + 24));
            e->offTime.Set(le::F32(f + 28), le::F32(f + 32));
            e->width.Set(le::F32(f + 36) * 0.5f, le::F32(f + 40) * 0.5f);
            e->height.Set(le::F32(f + 44) * 0.5f, le::F32(f + 48) * 0.5f);
            e->startScale.Set(le::F32(f + 52), le::F32(f + 56));
            e->endScale.Set(le::F32(f + 60), le::F32(f + 64));
            e->rotation.Set(le::F32(f + 68) / 360.0f, le::F32(f + 72) / 360.0f);
            e->spin.Set(le::F32(f + 76) / 360.0f, le::F32(f + 80) / 360.0f);
            e->velocityInheritance = le::F32(f + 84);
            readColour(f + 88, e->colourA);
            readColour(f + 92, e->colourB);
            readColour(f + 96, e->colourC);
            e->emissionMode = mode == 0 ? EMIT_CONE : mode == 1 ? EMIT_SPHERE : EMIT_BOX;
            const float interval = rate > 0.0f ? 1.0f / rate : kNoSpawn;
            e->spawnInterval.Set(interval, interval);
            e->radius.Set(le::F32(h + 52), le::F32(h + 56));
            e->axis = readVec(h + 60);
            VecNormalize(&e->axis);
            e->coneAngle = le::F32(h + 72) * 0.5f;
            const float centre = le::F32(h + 76), width = le::F32(h + 80);
            e->speed.Set(centre - width * 0.5f, centre + width * 0.5f);
            e->gravity = readVec(f + 100);
            // The file's value is per second; this is the factor for one step of 1/30 second, so 3
            // gives exp(-0.1), about 0.905.
            e->drag = std::exp(-le::F32(f + 112) / 30.0f);
            e->texture = textureFrom(mShapeFile, f + 116);
            // After the fields it derives from, and before AddEffect, which draws the slot's first
            // timings.
            e->Complete();
            em->AddEffect(e);
        }
        made[i] = em;
        own[i] = em->slotCount;
    }
    bool refusedReference = false;
    // A separate pass, since a reference may name a later record. Only the effects counted in own
    // are copied: if A refers to B and B to C, A gets B's own effects and not C's, whatever the
    // order, and a record naming itself still ends.
    for (int i = 0; i < records; ++i) {
        if (!made[i]) continue;
        const uint8_t* list = bytes + at[i].offset + kEmitterRecord + 4 * size_t(at[i].effects);
        for (int32_t n = 0; n < at[i].references; ++n) {
            const int32_t j = le::I32(list + 4 * size_t(n));
            if (j < 0 || j >= emitters) {
                refusedReference = true;
                continue;
            }
            if (j >= records || !made[j]) continue;  // a record that made no emitter
            for (int s = 0; s < own[j]; ++s) made[i]->AddEffect(made[j]->slots[s].effect);
        }
    }
    if (refusedIndex) report("effect indices outside the effect records were left out");
    if (refusedReference) report("emitter references outside the emitter records were left out");
    if (refusedEmitter) report("more than 100 emitters; the rest were not made");
    if (refusedEffect) report("more than 100 effects; the rest were not made");
    return records;
}

int ParticleManager::LoadIni(ParticleEmitter* emitter, const char* fileName) {
    if (!fileName) return 0;
    IniHandle ini(GetTrackFilePath(fileName), false);
    return LoadIniFrom(emitter, ini);
}

// With a null emitter the effects are still made and owned by the manager, only not attached.
int ParticleManager::LoadIniFrom(ParticleEmitter* emitter, const IniHandle& ini) {
    int32_t count = 0;
    ini.GetInt("efx", "numParticles", &count);
    int made = 0;
    for (int32_t i = 0; i < count; ++i) {
        char section[32];
        snprintf(section, sizeof section, "efx%03d-3-000-000", int(i));
        ParticleEffect* e = NewEffect();
        if (!e) break;  // the manager is full: the rest would be refused too
        ++made;
        float drag = 1.0f, lifetime = 1.0f, rotation = 0.0f, rate = 1.0f, spawnCount = 1.0f;
        float startSize = 1.0f, endSize = 1.0f, weight = 0.0f, box[3] = {0, 0, 0};
        ini.GetFloat(section, "airFriction", &drag);
        ini.GetFloat(section, "lifetime", &lifetime);
        ini.GetFloat(section, "randemit.x", &box[0]);
        ini.GetFloat(section, "randemit.y", &box[1]);
        ini.GetFloat(section, "randemit.z", &box[2]);
        ini.GetFloat(section, "randrotation", &rotation);
        ini.GetFloat(section, "spawnRate", &rate);
        ini.GetFloat(section, "spawnCnt", &spawnCount);
        ini.GetFloat(section, "startsize", &startSize);
        ini.GetFloat(section, "endsize", &endSize);
        ini.GetFloat(section, "weight", &weight);
        e->drag = drag;
        // Lifetimes are in sixtieths of a second: 120 gives 2 seconds.
        e->life.Set(lifetime / 60.0f, lifetime / 60.0f);
        e->boxMaximum = {std::fabs(box[0]), std::fabs(box[1]), std::fabs(box[2])};
        e->boxMinimum = {-e->boxMaximum.x, -e->boxMaximum.y, -e->boxMaximum.z};
        e->spin.Set(-rotation, rotation);
        // The small term keeps a rate of 0 from dividing by zero: with a spawnCnt of 1 it gives
        // about 16.7 seconds, where a rate of 2 gives about 0.0083.
        const float interval = spawnCount / (rate + 0.001f) / 60.0f;
        e->spawnInterval.Set(interval, interval);
        e->width.Set(startSize, startSize);
        e->height.Set(startSize, startSize);
        e->startScale.Set(1.0f, 1.0f);
        // A ratio to the start size: 4 growing to 8 gives about 2, and the small term guards
        // against a start size of 0.
        const float end = endSize / (startSize + 0.001f);
        e->endScale.Set(end, end);
        e->gravity = {0.0f, -weight, 0.0f};
        float* colours[3] = {e->colourA, e->colourB, e->colourC};
        for (int c = 0; c < 3; ++c) {
            char key[8];
            snprintf(key, sizeof key, "color.%d", c);
            // All bits set is opaque white, the colour kept when the key is absent.
            int32_t argb = -1;
            ini.GetInt(section, key, &argb);
            UnpackColour(uint32_t(argb), colours[c]);
        }
        int32_t material = 0;
        if (ini.GetInt(section, "matid", &material) && material != 0) {
            const uint32_t m = uint32_t(material);
            // The number holds up to four characters, highest byte first, so 0x61626364 names the
            // shape "abcd".
            const uint8_t name[8] = {uint8_t(m >> 24), uint8_t(m >> 16), uint8_t(m >> 8), uint8_t(m), 0, 0, 0, 0};
            e->texture = textureFrom(mShapeFile, name);
        }
        e->Complete();
        if (emitter) emitter->AddEffect(e);
    }
    return made;
}

void ParticleManager::ActivateAll() {
    for (int i = 0; i < mEmitterCount; ++i) mEmitters[i]->active = 1;
}

void ParticleManager::Reset() {
    for (int i = 0; i < mEmitterCount; ++i) {
        // Finished bursts are armed again, yet nothing spawns until active is set, as ActivateAll
        // does.
        mEmitters[i]->Rewind();
        mEmitters[i]->active = 0;
    }
}

void ParticleManager::Tick(bool odd) {
    if (!odd || OptionSet(OPT_noparticles)) return;
    // Without a pool the emitters still run, so their timers and sounds go on; the noparticles
    // option skips both.
    ParticlePool* pool = gParticleSystem ? gParticleSystem->Pool() : nullptr;
    for (int i = 0; i < mEmitterCount; ++i) mEmitters[i]->Tick(pool);
}

void ParticleManager::FreeShapes() {
    if (mShapeFile && mShapeOwnership == kOwnedShapes) MEM_free(mShapeFile);
    mShapeFile = nullptr;
}

// Emitters go first, as their slots point at effects. Each effect's particles leave the pool
// before the effect is deleted, since the pool was given that pointer when they were made; the
// counts at 0 make a second call do nothing.
void ParticleManager::FreeAll() {
    for (int i = 0; i < mEmitterCount; ++i) delete mEmitters[i];
    mEmitterCount = 0;
    ParticlePool* pool = gParticleSystem ? gParticleSystem->Pool() : nullptr;
    for (int i = 0; i < mEffectCount; ++i) {
        ParticleEffect* e = mEffects[i];
        if (pool) pool->RemoveEffect(e);
        FreeTexture(e->texture);
        delete e;
    }
    mEffectCount = 0;
}
