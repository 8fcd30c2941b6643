// What the car particles' files share: the tables, the test overrides and
// small helpers. The module's own files only; others use CarParticle.h.
#pragma once
#include <cstdint>

#include "Source/Core/GameMath.h"
#include "Source/Game_Objects/car/CarParticle.h"
#include "Source/World/Effects/ParticleEffects.h"
#include "cmn/zolt/GeoPrimState.h"
#include "nixa/math.h"

namespace CarParticle::internal {

constexpr float kTurn = 6.2831853f;
constexpr int16_t kMaxLife = 32767;

extern CarParticleRecord gPool[kPoolSize];
extern CarEffectEmitter gEmitters[kMaxEmitters];
extern int gEmitterCount;
extern ArtEntry gArt[kMaxArt];
extern int gArtCount;
extern ScreenSplatter gSplatters[kViews][kMaxSplatters];
extern int32_t gSplatterCounts[kViews][kCountedIds];
extern uint32_t gMotionClock;
extern CarParticleRecord* gStreaks;  // this view's streaks, made by the sorting
extern ZOLT::GeoPrimState gNormalState, gAdditiveState, gSplatterState;

// Drops the images and their shape files.
void FreeArt();

inline float dot(const VECTOR3& a, const VECTOR3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline VECTOR3 add(const VECTOR3& a, const VECTOR3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline VECTOR3 sub(const VECTOR3& a, const VECTOR3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline VECTOR3 scale(const VECTOR3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline VECTOR3 mirror(const VECTOR3& v) { return {v.x, v.y, -v.z}; }
inline VECTOR3 normalised(VECTOR3 v) {
    VecNormalize(&v);
    return v;
}

inline float random01() { return ParticleRandom(); }
// A random integer below n; 0 when n is not positive (no modulo by zero).
inline int32_t randomBelow(int32_t n) { return n > 0 ? int32_t(MATH_random() % uint32_t(n)) : 0; }

inline uint32_t byteOf(uint32_t c, int k) { return (c >> (8 * k)) & 0xFFu; }
inline uint32_t withAlpha(uint32_t c, uint32_t a) { return (c & 0x00FFFFFFu) | (a & 0xFFu) << 24; }

}  // namespace CarParticle::internal
