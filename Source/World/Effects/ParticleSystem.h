// The world's particles: smoke, steam, sparks and dust from fixed places of
// the level. Camera-facing coloured quads that move under velocity, drag and
// gravity, change size and colour over their life and are sorted coarsely by
// distance into 50-unit bands for the translucent queue.
#pragma once
#include <cstdint>

#include "Source/Core/Subsystem.h"
#include "Source/World/Render/LOD.h"
#include "Source/World/Effects/ParticleEffects.h"
#include "Source/World/Render/Translucent.h"
#include "cmn/zolt/GeoPrimState.h"
#include "nixa/math.h"

class PlayerView;

struct Particle {
    VECTOR3 position;  // drawing frame
    float age;         // seconds
    VECTOR3 velocity;  // units per second
    float inverseLife;
    float width, height;  // half extents at birth
    float widthChange, heightChange;
    float rotation;  // turns
    float spin;      // turns per second
    float depth;     // along the view direction, written when drawn
    const ParticleEffect* effect;
    uint32_t colour;  // ARGB, written when drawn
};

class ParticlePool : public MemObject {
public:
    static constexpr int kCapacity = 1000;
    ParticlePool() { Reset(); }
    // Null when every record is live; else the first free one with only its
    // effect set.
    Particle* Alloc(const ParticleEffect* effect);
    // Gives back the record Alloc handed out last (one the spawner did not fill).
    void FreeLast();
    void RemoveEffect(const ParticleEffect* effect);
    void Reset();
    // One 1/30 s step: ageing, dying, moving.
    void Tick();
    int Count() const { return mCount; }
    Particle* Live(int i) const { return (i >= 0 && i < mCount) ? mLive[i] : nullptr; }

private:
    Particle mRecords[kCapacity];
    Particle* mLive[kCapacity];
    int32_t mCount = 0;
};

// The camera of one view as the particles see it, all in the drawing frame.
struct ParticleCamera {
    VECTOR3 eye{0, 0, 0};
    VECTOR3 right{1, 0, 0}, up{0, 1, 0}, forward{0, 0, 1};
};
// The director's current view in the drawing frame; false when it has none.
bool ParticleCameraOf(PlayerView* director, ParticleCamera* out);

class ParticleRenderer;

struct ParticleBucket {
    struct Item : TranslucentObject {
        void Draw() override;
        float ViewDistance(ZOLT::Viewport*) override;
        ParticleBucket* bucket = nullptr;
    };
    float depth = 0.0f;
    int32_t head = -1, tail = -1;
    int32_t first = 0, end = 0;
    Item item;
    ParticleRenderer* renderer = nullptr;
};

class ParticleRenderer : public MemObject {
public:
    static constexpr int kBuckets = 18;
    static constexpr float kBucketScale = 0.02f;  // 50 units per band
    ParticleRenderer();

    // The particle goes into its band's chain.
    void Insert(Particle* particle);
    // Bands laid out in drawing order; each band with particles gets its
    // depth and is queued (null queue: laid out only).
    void Queue(const ParticleCamera& camera, TranslucentQueue* queue);
    // The band's run, one quad per particle.
    void DrawBucket(const ParticleBucket& bucket);
    void Clear();

    int Count() const { return mCount; }
    const ParticleBucket& Bucket(int i) const { return mBuckets[i]; }
    Particle* Drawn(int i) const { return (i >= 0 && i < mCount) ? mDrawOrder[i] : nullptr; }
    const ZOLT::GeoPrimState& UntexturedState() const { return mStates[0]; }
    const ZOLT::GeoPrimState& TexturedState() const { return mStates[1]; }

private:
    int32_t mCount = 0;
    Particle* mInserted[ParticlePool::kCapacity];
    int32_t mNext[ParticlePool::kCapacity];
    Particle* mDrawOrder[ParticlePool::kCapacity];
    ParticleBucket mBuckets[kBuckets];
    ZOLT::GeoPrimState mStates[2];
    VECTOR3 mRight{1, 0, 0}, mUp{0, 1, 0};
};

// The pool's part of a view's drawing: depth, far limit and fade, colour
// ramp, and insertion into the renderer.
void DrawParticles(ParticlePool* pool, ParticleRenderer* renderer, const ParticleCamera& camera,
                   const WorldParticleSettings& settings);

class ParticleSystem : public Subsystem {
public:
    ~ParticleSystem() override;
    void Init() override;
    void DeInit() override;
    void LevelInit() override;
    void LevelDeInit() override;
    void LevelReset() override;

    void Tick(bool odd);
    // A view's passes, in this order, the translucent queue flushed between
    // the second and the third.
    void Draw(PlayerView* director);
    void QueueTranslucent(PlayerView* director);
    void ClearBuckets();

    ParticlePool* Pool() const { return mPool; }
    ParticleRenderer* Renderer() const { return mRenderer; }
    ParticleManager* Manager() const { return mManager; }

private:
    ParticlePool* mPool = nullptr;
    ParticleRenderer* mRenderer = nullptr;
    ParticleManager* mManager = nullptr;
};

// The live subsystem and the detail level's settings (null outside Init).
extern ParticleSystem* gParticleSystem;
extern WorldParticleSettings* gWorldParticleSettings;
