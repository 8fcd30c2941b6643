/*
 * Keeps a level's live particles, moves them on 1/30 s steps and draws them as camera-facing
 * quads. LevelInit builds the pool, renderer and manager; on a tick the manager's emitters spawn
 * into the pool, which then ages and moves its particles. Init hooks three passes into the frame,
 * and they depend on their order: Draw culls, colours and sorts particles into depth buckets,
 * QueueTranslucent lays the buckets out and hands them to the translucent queue, and ClearBuckets
 * empties them. The renderer holds only pointers to the pool's records, so the pool must stay as
 * it is from the first pass until the queue has drawn.
 */
#include "Source/World/Effects/ParticleSystem.h"

#include <algorithm>
#include <cmath>

#include "Source/Core/Game/PlatformSystem.h"
#include "Source/Core/GameCars.h"
#include "Source/Core/GameView.h"
#include "Source/World/Render/CameraView.h"
#include "Source/Core/SystemManager.h"
#include "Source/World/Render/FrameRender.h"
#include "Source/World/Render/RenderModule.h"
#include "Source/World/Render/SingleDraw.h"
#include "Source/World/TickTrace.h"
#include "Source/World/Render/Graphics.h"
#include "Source/World/Render/LOD.h"
#include "nixa/math.h"
#include "Source/World/Level/LevelManager.h"
#include "cmn/zolt/DrawGouraud.h"
#include "cmn/zolt/Matrix4.h"
#include "nixa/memory.h"

ParticleSystem* gParticleSystem = nullptr;
// Points into the LOD subsystem's own settings, so it is not owned here; null when there is no
// such subsystem.
WorldParticleSettings* gWorldParticleSettings = nullptr;

namespace {

constexpr float kStep = 1.0f / 30.0f;
constexpr float kTurn = 6.2831853f;

float dot(const VECTOR3& a, const VECTOR3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// A colour channel as its integer part, held to a byte.
uint32_t channel(float v) { return v > 0.0f ? uint32_t(std::min(v, 255.0f)) : 0u; }

}  // namespace

// ---- Pool ----------------------------------------------------------------------------

Particle* ParticlePool::Alloc(const ParticleEffect* effect) {
    // The first mCount entries of mLive are the live particles and the rest are free records. Only
    // the effect is set here: the other fields still hold the values of the record's last use, so
    // the caller must fill them.
    if (mCount >= kCapacity) return nullptr;
    Particle* p = mLive[mCount++];
    p->effect = effect;
    return p;
}

// Takes back the last live entry, which is the latest Alloc's only while no removal has reordered
// the array since.
void ParticlePool::FreeLast() {
    if (mCount > 0) --mCount;
}

void ParticlePool::RemoveEffect(const ParticleEffect* effect) {
    // Must run before an effect is freed, because Tick and the drawing code read through
    // p->effect. The index stays put after a swap: removing B from A B C D gives A D C with a
    // count of 3, and D, now at index 1, is tested next.
    for (int i = 0; i < mCount;) {
        if (mLive[i]->effect != effect) {
            ++i;
            continue;
        }
        std::swap(mLive[i], mLive[mCount - 1]);
        --mCount;
    }
}

void ParticlePool::Reset() {
    mCount = 0;
    // Alloc hands out whatever pointer lies at mCount, so the entries must name each record
    // exactly once; the swaps elsewhere keep that true.
    for (int i = 0; i < kCapacity; ++i) mLive[i] = &mRecords[i];
}

void ParticlePool::Tick() {
    for (int i = 0; i < mCount;) {
        Particle* p = mLive[i];
        p->age += kStep;
        // The product is the fraction of life spent: with an inverseLife of 0.5 the particle goes
        // at an age of 2 s. The one swapped in comes from the end and has not been stepped yet, so
        // each particle still gets exactly one step.
        if (p->age * p->inverseLife >= 1.0f) {
            std::swap(mLive[i], mLive[mCount - 1]);
            --mCount;
            continue;  // the swapped-in particle is next
        }
        const ParticleEffect* e = p->effect;
        // The move uses the velocity from before this step's drag and gravity. With y velocity 3,
        // drag 0.9 and a gravity step of -0.3, the particle rises 0.1 and its velocity then
        // becomes 2.4.
        p->position = {p->position.x + p->velocity.x * kStep, p->position.y + p->velocity.y * kStep,
                       p->position.z + p->velocity.z * kStep};
        p->velocity = {p->velocity.x * e->drag + e->gravityStep.x, p->velocity.y * e->drag + e->gravityStep.y,
                       p->velocity.z * e->drag + e->gravityStep.z};
        // Rotation is in turns and spin in turns per second; DrawBucket converts to radians.
        p->rotation += p->spin * kStep;
        ++i;
    }
}

// ---- Camera --------------------------------------------------------------------------

bool ParticleCameraOf(PlayerView* director, ParticleCamera* out) {
    CameraView* view = director ? director->GetCurrentView() : nullptr;
    if (!view) return false;
    MATRIX3 m;
    view->GetOrientation(&m);
    VECTOR3 eye;
    director->GetEyePosition(&eye);
    // The particles live in the drawing frame: z mirrored against the world.
    out->eye = {eye.x, eye.y, -eye.z};
    // The matrix rows are the camera's right, up and forward axes. They need the same z flip as
    // the eye, or the depth taken along forward would mix two frames.
    out->right = {m.m[0], m.m[1], -m.m[2]};
    out->up = {m.m[3], m.m[4], -m.m[5]};
    out->forward = {m.m[6], m.m[7], -m.m[8]};
    return true;
}

// ---- Drawing -------------------------------------------------------------------------

void DrawParticles(ParticlePool* pool, ParticleRenderer* renderer, const ParticleCamera& camera,
                   const WorldParticleSettings& s) {
    if (!pool || !renderer) return;
    for (int i = 0; i < pool->Count(); ++i) {
        Particle* p = pool->Live(i);
        const VECTOR3 rel{p->position.x - camera.eye.x, p->position.y - camera.eye.y, p->position.z - camera.eye.z};
        const float depth = dot(camera.forward, rel);
        p->depth = depth;
        const float d2 = dot(rel, rel);
        // Written as a negated test so that a NaN depth or distance is also skipped.
        if (!(depth > 1.0f && depth < s.farLimit && d2 < s.farLimitSquared)) continue;
        float fade = 1.0f;
        // Fades run to zero at both limits, so particles don't pop in or out. With a far limit of
        // 100 and a fadeScale of 0.05, a distance of 90 gives 0.5; near the camera, a depth of
        // 1.25 gives 0.5 as well.
        if (d2 > s.fadeStartSquared) fade = (s.farLimit - std::sqrt(d2)) * s.fadeScale;
        else if (depth < 1.5f) fade = (depth - 1.0f) * 2.0f;
        const float h = p->age * p->inverseLife;
        const ParticleEffect* e = p->effect;
        // Both halves of the ramp are linear in h and rely on the effect's derived fields being
        // complete. For alphas 0, 200 and 100, h = 0.25 gives 0 + 0.25 x 400 = 100, and h = 0.75
        // gives 300 - 0.75 x 200 = 150; both meet at 200 when h = 0.5.
        const float* base = h <= 0.5f ? e->colourA : e->baseBC;
        const float* delta = h <= 0.5f ? e->rampAB : e->rampBC;
        const float alpha = fade * (base[3] + h * delta[3]);
        if (alpha < 0.0f) continue;
        p->colour = channel(alpha) << 24 | channel(base[0] + h * delta[0]) << 16 |
                    channel(base[1] + h * delta[1]) << 8 | channel(base[2] + h * delta[2]);
        renderer->Insert(p);
    }
}

void ParticleBucket::Item::Draw() {
    if (bucket && bucket->renderer) bucket->renderer->DrawBucket(*bucket);
}

float ParticleBucket::Item::ViewDistance(ZOLT::Viewport*) { return bucket ? bucket->depth : 0.0f; }

ParticleRenderer::ParticleRenderer() {
    for (int i = 0; i < 2; ++i) {
        // State 0 serves untextured particles and state 1 textured ones.
        ZOLT::GeoPrimState& s = mStates[i];
        s.SetShading(ZOLT::S_FLAT);
        s.SetTransparencyMethod(ZOLT::TM_ALPHA);
        s.SetAlphaBlendMode(ZOLT::ABM_BLEND);
        s.SetDepthTestMethod(ZOLT::CMP_LEQUAL);
        s.SetAlphaTestEnable(1);
        s.SetAlphaTestMethod(ZOLT::CMP_GREATER);
        s.SetAlphaCompareValue(0);
        s.SetTextureEnable(i == 1 ? 1 : 0);
    }
    for (ParticleBucket& b : mBuckets) {
        // Buckets and items hold raw pointers back to this renderer, so it must stay at its
        // address.
        b.item.bucket = &b;
        b.renderer = this;
    }
    Clear();
}

void ParticleRenderer::Insert(Particle* p) {
    if (mCount >= ParticlePool::kCapacity) return;
    const float band = p->depth * kBucketScale;
    // The upper bound is tested as a float, before the conversion, so a huge depth cannot overflow
    // the int. With a scale of 0.5 and 8 buckets, depth 5 lands in bucket 2 and depth 100 in
    // bucket 7.
    const int b = band >= float(kBuckets - 1) ? kBuckets - 1 : band > 0.0f ? int(band) : 0;
    ParticleBucket& bucket = mBuckets[b];
    const int index = mCount++;
    mInserted[index] = p;
    // Each bucket is a linked list through mNext, ended by -1. Appending at the tail keeps
    // insertion order; particles within a bucket are not sorted by depth.
    mNext[index] = -1;
    if (bucket.head < 0) bucket.head = index;
    else mNext[bucket.tail] = index;
    bucket.tail = index;
}

void ParticleRenderer::Queue(const ParticleCamera& camera, TranslucentQueue* queue) {
    // Kept for DrawBucket, which runs later from the queue and gets no camera.
    mRight = camera.right;
    mUp = camera.up;
    int at = 0;
    // Flattens the lists into one array where each bucket owns the range from first up to, but not
    // including, end. If bucket 0 holds particles 0 and 2 and bucket 1 holds 1, the order is 0, 2,
    // 1 with ranges 0-2 and 2-3.
    for (ParticleBucket& b : mBuckets) {
        b.first = at;
        for (int i = b.head; i >= 0; i = mNext[i]) mDrawOrder[at++] = mInserted[i];
        b.end = at;
    }
    for (ParticleBucket& b : mBuckets) {
        if (b.end <= b.first) continue;
        // An estimate from the first and last inserted, not the nearest and farthest: depths 10
        // and 14 give 12.
        b.depth = (mDrawOrder[b.first]->depth + mDrawOrder[b.end - 1]->depth) * 0.5f;
        if (queue) queue->Add(&b.item);
    }
}

void ParticleRenderer::DrawBucket(const ParticleBucket& b) {
    ZOLT::DrawGouraud* plain = gpZOLTSingleDraw;
    ZOLT::DrawGouraudTextured* textured = gpZOLTSingleDrawTex;
    if (!plain || !textured) return;
    plain->SetState(mStates[0]);
    textured->SetState(mStates[1]);
    // Positions are already in the drawing frame, so no model transform applies.
    ZOLT::Matrix4 identity;
    identity.SetIdentity();
    plain->SetModelMatrix(identity);
    textured->SetModelMatrix(identity);
    // The signs walk round the quad, as a triangle fan needs. At rotation 0, A points down and B
    // right, so the corners are top left, bottom left, bottom right and top right, matching the
    // texture coordinates.
    static constexpr float kU[4] = {0, 0, 1, 1}, kV[4] = {0, 1, 1, 0};
    static constexpr float kSa[4] = {-1, 1, 1, -1}, kSb[4] = {-1, -1, 1, 1};
    // The mCount test makes a bucket draw nothing once Clear has run, since Clear leaves the old
    // ranges in place.
    for (int i = b.first; i < b.end && i < mCount; ++i) {
        if (ServiceWindowMessages()) continue;
        const Particle* p = mDrawOrder[i];
        const float h = p->age * p->inverseLife;
        // These are half sizes: the corners lie at plus and minus A and B from the centre.
        const float w = p->width + h * p->widthChange, ht = p->height + h * p->heightChange;
        const float s = std::sin(p->rotation * kTurn), c = std::cos(p->rotation * kTurn);
        const VECTOR3 A{ht * (s * mRight.x - c * mUp.x), ht * (s * mRight.y - c * mUp.y), ht * (s * mRight.z - c * mUp.z)};
        const VECTOR3 B{w * (c * mRight.x + s * mUp.x), w * (c * mRight.y + s * mUp.y), w * (c * mRight.z + s * mUp.z)};
        ZOLT::TAR* texture = p->effect ? p->effect->texture : nullptr;
        if (texture) {
            textured->SetTexture(texture);
            textured->SetPrimitiveType(ZOLT::PT_TRIANGLEFAN);
        } else {
            plain->SetPrimitiveType(ZOLT::PT_TRIANGLEFAN);
        }
        for (int k = 0; k < 4; ++k) {
            const VECTOR4 v{p->position.x + kSa[k] * A.x + kSb[k] * B.x, p->position.y + kSa[k] * A.y + kSb[k] * B.y,
                            p->position.z + kSa[k] * A.z + kSb[k] * B.z, 1.0f};
            if (texture) textured->AddVertex(v, p->colour, VECTOR3{kU[k], kV[k], 1.0f});
            else plain->AddVertex(v, p->colour);
        }
        // Each quad is flushed before the next, which may change the texture or use the other
        // drawer, so the draw order holds.
        if (texture) {
            textured->EndPrimitive();
            textured->Flush();
        } else {
            plain->EndPrimitive();
            plain->Flush();
        }
    }
}

void ParticleRenderer::Clear() {
    mCount = 0;
    for (ParticleBucket& b : mBuckets) b.head = b.tail = -1;
}

// ---- The subsystem -------------------------------------------------------------------

namespace {
void drawPass(PlayerView* d) {
    if (gParticleSystem) gParticleSystem->Draw(d);
}
void queuePass(PlayerView* d) {
    if (gParticleSystem) gParticleSystem->QueueTranslucent(d);
}
void clearPass(PlayerView*) {
    if (gParticleSystem) gParticleSystem->ClearBuckets();
}
}  // namespace

ParticleSystem::~ParticleSystem() {
    LevelDeInit();
    // Only the current system unhooks itself; destroying another instance leaves the globals and
    // passes alone.
    if (gParticleSystem == this) DeInit();
}

void ParticleSystem::Init() {
    gParticleSystem = this;
    LOD* lod = GetSubsystem<LOD>(SLOT_LOD);
    gWorldParticleSettings = lod ? &lod->mWorldParticles : nullptr;
    FrameNeighbours& n = GetFrameNeighbours();
    n.drawParticles = drawPass;
    n.queueParticles = queuePass;
    n.clearParticleBuckets = clearPass;
}

void ParticleSystem::DeInit() {
    gParticleSystem = nullptr;
    gWorldParticleSettings = nullptr;
    FrameNeighbours& n = GetFrameNeighbours();
    // A pass that someone else has since replaced is left in place.
    if (n.drawParticles == drawPass) n.drawParticles = nullptr;
    if (n.queueParticles == queuePass) n.queueParticles = nullptr;
    if (n.clearParticleBuckets == clearPass) n.clearParticleBuckets = nullptr;
}

void ParticleSystem::LevelInit() {
    // Makes a repeated call release the previous level first.
    LevelDeInit();
    mPool = new ("particleBuf", CLASS_RENDER) ParticlePool();
    mRenderer = new ("particleRender", CLASS_RENDER) ParticleRenderer();
    int32_t images = 0;
    void* shapes = nullptr;
    // Without a graphics device or a loadable shape file the level still gets its emitters, with a
    // null shape file.
    if (GraphicsDeviceExists() &&
        !LoadConvertedShapeFile(GetLevelFilePath("particle.fsh"), &images, &shapes, CLASS_LEVEL))
        shapes = nullptr;
    mManager = new ("levelParticleManager", CLASS_LEVEL) ParticleManager(shapes, CLASS_LEVEL);
    if (mManager) {
        mManager->LoadFile(GetLevelFilePath("particle.mpb"));
        mManager->ActivateAll();
    } else if (shapes) {
        // The manager takes ownership of the shapes, so they are freed here only when it could not
        // be made.
        MEM_free(shapes);
    }
    if (GameCars* cars = GetGameCars()) cars->LoadCarParticles();
}

void ParticleSystem::LevelDeInit() {
    // Read before the pointers are cleared, so a call with no level loaded, such as the one from
    // the first LevelInit, leaves the cars' particles alone.
    const bool hadLevel = mManager || mRenderer || mPool;
    if (mManager) {
        mManager->FreeShapes();
        // Freeing the effects also removes their live particles, so the pool must still exist
        // here.
        mManager->FreeAll();
        delete mManager;
        mManager = nullptr;
    }
    delete mRenderer;
    mRenderer = nullptr;
    delete mPool;
    mPool = nullptr;
    GameCars* cars = GetGameCars();
    if (hadLevel && cars) cars->FreeCarParticles();
}

void ParticleSystem::LevelReset() {
    if (mManager) mManager->Reset();
    if (mPool) mPool->Reset();
    if (GameCars* cars = GetGameCars()) cars->ClearCarParticles();
}

void ParticleSystem::Tick(bool odd) {
    TickTrace::Note("ParticleSystem::Tick");  // where the tick runs it, for the game loop's tests
    // Emitters go first, so a particle spawned on an odd tick is also aged and moved in that tick.
    // The pool's step is a fixed 1/30 s, so odd ticks must come 30 times a second for particles to
    // run in real time.
    if (mManager) mManager->Tick(odd);
    if (odd && mPool) mPool->Tick();
}

void ParticleSystem::Draw(PlayerView* director) {
    ParticleCamera camera;
    if (!mPool || !mRenderer || mPool->Count() == 0 || !ParticleCameraOf(director, &camera)) return;
    // Nothing reaches the screen yet: this only fills the renderer's buckets.
    DrawParticles(mPool, mRenderer, camera, CurrentWorldParticleSettings());
}

void ParticleSystem::QueueTranslucent(PlayerView* director) {
    ParticleCamera camera;
    if (!mRenderer || mRenderer->Count() == 0 || !ParticleCameraOf(director, &camera)) return;
    mRenderer->Queue(camera, &GetTranslucentQueue());
}

void ParticleSystem::ClearBuckets() {
    if (mRenderer) mRenderer->Clear();
}
