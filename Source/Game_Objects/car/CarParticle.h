// The cars' particles: dirt, gravel, grass, mud, water and leaves from the
// wheels, sparks, exhaust and damage smoke, and the helicopter's effects.
// Plain functions over fixed static tables: 19 effect types, up to 32
// emitters configured from "Particle\carfx.ini" (defaults from
// "Particle\particle.mpb"), a pool of 450 particles and, per player view, up
// to 50 splatters stuck on the lens. Positions, velocities and directions are
// held in the level frame (z mirrored against the world). Game thread only.
#pragma once
#include <cstdint>

#include "cmn/zolt/GeoPrimState.h"
#include "nixa/math.h"

namespace ZOLT {
class TAR;
}
class NewtonBody;
struct ParticleCamera;
class PlayerView;

namespace CarParticle {

constexpr int kTypes = 19;
constexpr int kMaxEmitters = 32;
constexpr int kMaxArt = 32;
constexpr int kPoolSize = 450;
constexpr int kViews = 2;
constexpr int kMaxSplatters = 50;
constexpr int kCountedIds = 20;  // per-view splatter counts by type id (1..19)
constexpr float kSpawnDistance = 150.0f;

// Type ids.
enum : int32_t {
    kDirt = 1, kSparks = 2, kGravel = 3, kGrass = 4, kSmoke = 5, kFire = 6, kWater = 7, kMud = 8, kLeaves = 9,
    kMulch = 10, kGlass = 11, kCrashDebris = 12, kExhaust = 13, kWood = 14, kSmokeBomb = 15, kExplosion = 16,
    kBurst = 17, kBombSparks = 18, kWash = 19
};

struct CarParticleRecord;

struct ArtEntry {
    char name[5];
    ZOLT::TAR* texture;         // null for an empty entry
    CarParticleRecord* head;    // this view's draw list
};

struct CarEffectEmitter {
    const char* name;
    int32_t id;
    int32_t number;
    int32_t life;
    int32_t tickDelay;
    float speedY, speedZ, speedX, speedVariance, spread;
    float spinV, spinR, spinRV;
    float gravity, rotation, vortex, drag;
    int32_t bottomHeavy;
    float size, growth, variance;
    uint32_t c_start, c_end, c_variance;
    const ZOLT::GeoPrimState* state;
    float streaky;
    float renderDist;
    ArtEntry* art;
    void* reserved;
    int32_t numSplatters;
    int32_t splatterLife;
    const ZOLT::GeoPrimState* splatterState;
    float splatterMaxSize, splatterVariance;
    uint32_t splatterARGB;
    float splatterRandom;
    ArtEntry* splatterArt;
    int32_t splatterMaxPerPlayer;
};

struct CarParticleRecord {
    CarEffectEmitter* emitter;
    int16_t life, maxLife;
    float invLife;
    VECTOR3 position, velocity;
    float size, startSize, growthRate;
    float angle, angleRate;
    float swirlAngle, swirlAngleRate, swirlRadius, swirlRadiusRate;
    uint32_t colour, startColour, endColour;
    uint8_t burstCount;
    VECTOR3 previous[kViews];
    uint8_t seen[kViews];
    CarParticleRecord* next;
};

struct ScreenSplatter {
    CarEffectEmitter* emitter;
    int32_t life;
    float angle;
    uint32_t colour;
    float x, y, z, size;
    ScreenSplatter* next;
};

// The detail level's switches for the car particles.
struct Detail {
    uint8_t generateFull = 1, generateHalf = 1, render = 1;
};

// Level life.
void LoadAll();
void FreeAll();
void ClearAll();
void LoadArt();
void LoadSettings();

// Every odd simulation tick: splatters fade, particles swirl, age and burst.
void Tick();
void TickSplatters(int view);
// A view's particles (the first view's call also moves them) and its splatters.
void Draw(PlayerView* director);
// Draw's parts: the motion by the half ticks since the last move, and the
// sorting of a view's particles into the art and streak lists (with splatters).
void MoveParticles();
void SortForView(int view, const ParticleCamera& camera);
// Sorting and drawing of a view's particles with its camera (level frame).
void DrawView(int view, const ParticleCamera& camera);
void DrawScreenSprites(PlayerView* director);
// The view's camera changed: no streak may join the old and the new camera.
void ResetViewFlags(int view);

// Spawners; world positions and velocities.
void Emit(const VECTOR3* position, const VECTOR3* direction, int typeId, float intensity, const VECTOR3* velocity,
          float minRadius, float maxRadius);
void Spawn(const NewtonBody* body, int typeId, float intensity, const VECTOR3* offset);
// The one routine that makes a particle (level frame); null when none is made.
CarParticleRecord* SpawnParticle(CarEffectEmitter* emitter, const VECTOR3* position, float intensity,
                                 const VECTOR3* direction, const VECTOR3* side, const VECTOR3* inherited, bool gated,
                                 bool fading);
// Within the spawn distance of a player camera (level frame).
bool IsNearCamera(const VECTOR3* position);
// The first valid emitter of the type id; null when none.
CarEffectEmitter* FindEmitter(int typeId);
bool IsFadingType(int typeId);

// The tables, for the car effects' tests and the benchmark.
CarParticleRecord* Pool();
int LiveCount();
CarEffectEmitter* Emitters();
int EmitterCount();
ArtEntry* Art();
int ArtCount();
ScreenSplatter* Splatters(int view);
int SplatterCount(int view, int typeId);
uint32_t MotionClock();
Detail CurrentDetail();

}  // namespace CarParticle
