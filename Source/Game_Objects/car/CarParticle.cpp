// The car particles' tables, detail switches and level life; reading the
// settings, moving and drawing are in CarParticleSettings.cpp,
// CarParticleMotion.cpp and CarParticleDraw.cpp.
#include "Source/Game_Objects/car/CarParticle.h"

#include <algorithm>
#include <cstring>

#include "Source/Core/SystemManager.h"
#include "Source/Game_Objects/car/CarParticleInternal.h"
#include "Source/Game_Objects/car/CarParticleTestSeam.h"
#include "Source/World/Render/FrameRender.h"
#include "Source/World/Render/LOD.h"

namespace CarParticle {

namespace internal {
// A record is free when its life is zero or less, so a zero-filled pool is an empty one, and the
// records' next links are only meaningful after SortForView has rebuilt the lists.
CarParticleRecord gPool[kPoolSize];
CarEffectEmitter gEmitters[kMaxEmitters];
int gEmitterCount = 0;
ArtEntry gArt[kMaxArt];
int gArtCount = 0;
ScreenSplatter gSplatters[kViews][kMaxSplatters];
// Indexed by type id directly, so entry 0 belongs to no type.
int32_t gSplatterCounts[kViews][kCountedIds];
uint32_t gMotionClock = 0;
CarParticleRecord* gStreaks = nullptr;
ZOLT::GeoPrimState gNormalState, gAdditiveState, gSplatterState;
}  // namespace internal

using namespace internal;

namespace {

// Held by pointer and not copied, so the caller's Detail must stay alive until null is set again.
const Detail* gDetailOverride = nullptr;  // the tests'

// The three states differ only in blend and depth test. Culling is off because the streak
// triangles can face either way.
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

// Leaves emitters, art and render states alone. The streak head has to go with the pool, since it
// points into it.
void clearParticles() {
    std::memset(static_cast<void*>(gPool), 0, sizeof gPool);
    std::memset(static_cast<void*>(gSplatters), 0, sizeof gSplatters);
    std::memset(gSplatterCounts, 0, sizeof gSplatterCounts);
    gStreaks = nullptr;
    gMotionClock = 0;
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

// The test override wins over the LOD subsystem; with neither, the defaults of Detail leave
// everything switched on.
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

// With duplicate ids the lowest index wins.
CarEffectEmitter* FindEmitter(int typeId) {
    for (int i = 0; i < gEmitterCount; ++i)
        if (gEmitters[i].id == typeId) return &gEmitters[i];
    return nullptr;
}

// ---- Level life ----------------------------------------------------------------------

namespace {
void drawPass(PlayerView* d) { Draw(d); }
void spritePass(PlayerView* d) { DrawScreenSprites(d); }
}  // namespace

// The draw hooks go in last, after states, art and settings are set up. Splatters use CMP_ALWAYS
// so that scene depth cannot hide them, while particles use CMP_LESS and vanish behind nearer
// geometry.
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

// Particles point to emitters and emitters to art, so the pool is emptied before either goes. Each
// hook is cleared only if it still holds this module's function, which keeps a replacement
// installed by other code.
void FreeAll() {
    clearParticles();
    FreeArt();
    std::memset(static_cast<void*>(gEmitters), 0, sizeof gEmitters);
    gEmitterCount = 0;
    FrameNeighbours& n = GetFrameNeighbours();
    if (n.drawCarParticles == drawPass) n.drawCarParticles = nullptr;
    if (n.drawScreenSprites == spritePass) n.drawScreenSprites = nullptr;
}

// Emitters, art and hooks stay, so new particles can spawn straight away.
void ClearAll() { clearParticles(); }

}  // namespace CarParticle

// ---- Test seam -----------------------------------------------------------------------

using namespace CarParticle;

void CarParticleTestSeam::SetDetail(const Detail* detail) { gDetailOverride = detail; }
// Clamped to the table: 40 becomes 32 and -1 becomes 0.
void CarParticleTestSeam::SetEmitterCount(int n) { gEmitterCount = std::max(0, std::min(n, kMaxEmitters)); }
const ZOLT::GeoPrimState* CarParticleTestSeam::State(int which) {
    return which == 0 ? &gNormalState : which == 1 ? &gAdditiveState : &gSplatterState;
}
