// The world's particle emitters and the effects they emit: fixed points that
// spawn particles of up to five effects into the shared pool at a steady
// rate, optionally in on/off phases, described by "particle.mpb" files.
#pragma once
#include <cstddef>
#include <cstdint>

#include "Source/Core/Memory.h"
#include "nixa/math.h"

namespace ZOLT {
class TAR;
}
struct WorldParticleSettings;
class ParticlePool;

// A fresh random fraction in [0, 1): the low 16 bits of the platform's
// generator over 65,536.
float ParticleRandom();

// A range drawn as minimum + r x (maximum - minimum).
struct ParticleRange {
    float minimum = 1.0f, maximum = 1.0f, span = 0.0f;
    void Set(float lo, float hi) {
        minimum = lo;
        maximum = hi;
        span = hi - lo;
    }
    float Draw() const { return minimum + ParticleRandom() * span; }
};

enum : int32_t { PHASE_CONTINUOUS = 0, PHASE_BURST = 1, PHASE_ALTERNATING = 2 };
enum : int32_t { EMIT_BOX = 0, EMIT_SPHERE = 1, EMIT_CONE = 2 };

struct ParticleEffect : MemObject {
    ParticleEffect();
    // The derived fields from the others.
    void Complete();

    int32_t phaseMode = PHASE_CONTINUOUS;
    ParticleRange onTime, offTime, spawnInterval, width, height, startScale, endScale, life;
    float velocityInheritance = 0.0f;
    int32_t emissionMode = EMIT_BOX;
    VECTOR3 boxMinimum{0, 0, 0}, boxMaximum{0, 0, 0};
    ParticleRange speed;
    float coneAngle = 0.0f;  // turns
    VECTOR3 axis{1, 0, 0};
    ParticleRange radius, rotation, spin;
    ZOLT::TAR* texture = nullptr;  // owned; null for untextured particles
    VECTOR3 gravity{0, 0, 0};
    float drag = 1.0f;  // velocity multiplier per 1/30 s step
    // Red, green, blue, alpha (0-255) at birth, half life and death.
    float colourA[4], colourB[4], colourC[4];

    // Derived: 2(B - A), 2(C - B), 2B - C, the box size, the cone spread
    // 1 - cos(angle / 2) and gravity / 30.
    float rampAB[4], rampBC[4], baseBC[4];
    VECTOR3 boxSize{0, 0, 0};
    float spread = 0.0f;
    VECTOR3 gravityStep{0, 0, 0};
};

struct EmitterSlot {
    float accumulated = 0.0f, nextInterval = 0.0f, phaseTime = 0.0f, phaseLength = 0.0f;
    int32_t on = 0;
    ParticleEffect* effect = nullptr;
};

struct ParticleEmitter : MemObject {
    static constexpr int kSlots = 5;
    ParticleEmitter();
    // Refused (false) when every slot is used; else the next slot gets the
    // effect and is restarted.
    bool AddEffect(ParticleEffect* effect);
    void RestartSlot(int slot);
    void Rewind();
    // Copies of the given values into the emitter's own ones, which it then
    // uses (name: 31 characters).
    void SetPosition(const VECTOR3& position);
    void SetVelocity(const VECTOR3& velocity);
    void SetOrientation(const MATRIX3& orientation);
    void SetName(const char* name);
    void SetActive(bool on) { active = on ? 1 : 0; }
    // One 1/30 s step of every slot while active.
    void Tick(ParticlePool* pool);

    char name[32] = {};
    const VECTOR3* position;
    const VECTOR3* velocity;
    const MATRIX3* orientation;
    VECTOR3 ownPosition{0, 0, 0};
    VECTOR3 ownVelocity{0, 0, 0};
    MATRIX3 ownOrientation{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    int32_t slotCount = 0;
    EmitterSlot slots[kSlots];
    float rateScale = 1.0f;
    uint8_t active = 0;
    char soundName[12] = {};
    int32_t soundEntry = -1;
    int32_t soundId = 0;
};

class IniHandle;

class ParticleManager : public MemObject {
public:
    static constexpr int kMaxEffects = 100;
    static constexpr int kMaxEmitters = 100;
    // The shape file holds the effects' textures; the manager frees it
    // unless it is borrowed (a compartment's, inside its archive).
    enum ShapeOwnership : bool { kOwnedShapes = true, kBorrowedShapes = false };
    ParticleManager(void* shapeFile, int32_t memoryClass, ShapeOwnership shapes = kOwnedShapes);
    ~ParticleManager();
    ParticleManager(const ParticleManager&) = delete;
    ParticleManager& operator=(const ParticleManager&) = delete;

    // Reads the file whole, parses it and lets the image go; a missing file
    // does nothing.
    void LoadFile(const char* path);
    // Makes the effects and emitters of an image of `size` bytes; returns
    // the number of emitter records processed (0 for a refused image).
    int Parse(const void* image, size_t size);
    // The older INI description of effects (the track folder's file): each
    // effect it lists is made, completed and added to the emitter's slots.
    // Returns the number of effects made.
    int LoadIni(ParticleEmitter* emitter, const char* fileName);
    int LoadIniFrom(ParticleEmitter* emitter, const IniHandle& ini);
    void ActivateAll();
    // Every emitter rewound and left inactive.
    void Reset();
    // Emitters act on odd ticks only, and not at all with "noparticles".
    void Tick(bool odd);
    void FreeShapes();
    // Frees every emitter and every effect (their live particles first).
    void FreeAll();
    ParticleEffect* NewEffect();
    ParticleEmitter* NewEmitter();
    // The first emitter of that name, any letter case; null when none.
    ParticleEmitter* FindEmitter(const char* name) const;
    // A new emitter like the given one (its own place, its slots' effects
    // restarted, inactive); null when the manager is full.
    ParticleEmitter* CopyEmitter(const ParticleEmitter* from);

    int EffectCount() const { return mEffectCount; }
    int EmitterCount() const { return mEmitterCount; }
    ParticleEffect* Effect(int i) const { return (i >= 0 && i < mEffectCount) ? mEffects[i] : nullptr; }
    ParticleEmitter* Emitter(int i) const { return (i >= 0 && i < mEmitterCount) ? mEmitters[i] : nullptr; }
    void* ShapeFile() const { return mShapeFile; }

private:
    ParticleEffect* mEffects[kMaxEffects] = {};
    int32_t mEffectCount = 0;
    ParticleEmitter* mEmitters[kMaxEmitters] = {};
    int32_t mEmitterCount = 0;
    void* mShapeFile;
    int32_t mMemoryClass;
    ShapeOwnership mShapeOwnership;
};

// The spawn interval drawn from the effect's range times the period factor;
// never below kMinSpawnInterval, so a spawn loop always ends.
constexpr float kMinSpawnInterval = 0.001f;
float NextSpawnInterval(const ParticleEffect* effect);
// A unit vector uniform over the cap of directions whose angle t to the axis
// has 1 - cos t <= spread.
void RandomDirectionInCone(const VECTOR3* axis, float spread, VECTOR3* out);
// Single draws from an effect's ranges (life with the lifetime factor,
// half sizes with the scale factor).
float DrawLife(const ParticleEffect* effect);
float DrawWidth(const ParticleEffect* effect);
float DrawHeight(const ParticleEffect* effect);
// A unit vector uniform over the sphere.
void RandomUnitVector(VECTOR3* out);
// ARGB word into red, green, blue, alpha (0-255).
void UnpackColour(uint32_t argb, float out[4]);
// One particle of the effect from the emitter (a = its age offset).
void SpawnParticle(ParticlePool* pool, const ParticleEffect* effect, const ParticleEmitter* emitter,
                   const VECTOR3* baseVelocity, float ageOffset);

// The settings the emitters use (the detail level's, else the defaults).
const WorldParticleSettings& CurrentWorldParticleSettings();
