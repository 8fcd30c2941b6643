// A menu decoration that emits small sprites (sparkles, glows, smoke) from
// its own rectangle: each particle is the emitter's image, rotated, scaled
// and tinted, moving with velocity, acceleration and drag, turning, growing
// and fading through a start, a mid and an end colour over its life. Two
// toolkit timers drive it: a 30 Hz update and a spawn timer at the spawn
// rate. With the focus styles it only shows while its parent (or a sibling)
// holds the keyboard focus.
#pragma once
#include <cstdint>

#include "gui/GResource.h"
#include "gui/GTypes.h"
#include "gui/widgets/GImage.h"

// FEPS_ flags ("FEP.mFEPStyle").
enum : uint32_t {
    FEPS_NOWINDUP = 0x1,        // starts empty instead of with a full life's worth
    FEPS_ONFOCUS = 0x2,         // shows while a focused widget holds it
    FEPS_ONSIBLINGFOCUS = 0x4,  // shows while a sibling has the focus
};
// Blend modes of "FEP.mBlendMode", passed to the driver as they stand.
enum : uint32_t { GDC_BLEND_NORMAL = 0, GDC_BLEND_ADDITIVE = 1 };

extern const GFlagEntry gFEParticleStyleFlags[];
extern const GFlagEntry gFEParticleBlendModes[];

// A vector of the emitter, in view units.
struct FEVector2 {
    float x = 0.0f;
    float y = 0.0f;
};

// One particle. A life left of exactly 0 marks a free record.
struct FEParticleRecord {
    float x, y;    // view units from the emitter's top left
    float vx, vy;  // units per second
    float red, green, blue, alpha;  // 0..1
    float life;    // seconds left
    float angle;   // turns
    float angleVel;  // turns per second
    float size;    // scale of the image
    int32_t sortKey;
};
static_assert(sizeof(FEParticleRecord) == 52, "a particle is thirteen words");

class FEParticle : public GImage {
public:
    explicit FEParticle(GUI* parent);
    ~FEParticle() override;

    GUI_KIND(FEParticle, GImage)
    int ReadProperties(GPropertyStore* store) override;
    int WriteProperties(GPropertyStore* store) override;
    void LayoutChildren(GDisplayDriver* driver) override;
    void Draw(GDisplayDriver* driver) override;
    GResult OnBegin() override;
    void OnTimer(uint32_t timerId) override;

    // Fills the emitter with about a life's worth of particles at once.
    void WindUp();
    void FreeParticles();
    // Frees, then makes the array and sets the spawn period when there is an
    // image and a spawn rate.
    void AllocateParticles();
    // Record i; null outside the array or without one.
    FEParticleRecord* GetParticle(int i);

    void Spawn();
    void Update(float dt);
    void DrawParticle(GDisplayDriver* driver, const FEParticleRecord& p);

    uint32_t GetUpdateTimerId() const { return mUpdateTimer; }
    uint32_t GetSpawnTimerId() const { return mSpawnTimer; }
    bool HasParticles() const { return mParticles != nullptr; }

    // Vectors kept as components; layouts give them as length and direction
    // (degrees, 0 along +y, 90 along +x).
    static FEVector2 FromLengthDir(float length, float degrees);
    static float LengthOf(const FEVector2& v);
    static float DirectionOf(const FEVector2& v);

    float mUpdatePeriod = 0.033333335f;
    GShape mImage;
    int32_t mMaxParticles = 0;
    uint32_t mStartColor = 0, mMidColor = 0, mEndColor = 0;
    float mSpawnRate = 0.0f;
    float mLife = 0.0f;
    float mMidLife = 0.5f;
    float mFadeInRate = 1.0f, mFadeOutRate = 1.0f;
    float mAngle = 0.0f, mAngleRand = 0.0f;
    float mAngleVel = 0.0f, mAngleSpread = 0.0f;
    float mAngleDrag = 0.0f;
    FEVector2 mVelocity, mDrag, mAcceleration;
    float mSpread = 0.0f;
    float mScatterX = 0.0f, mScatterY = 0.0f;
    float mStartSize = 1.0f, mGrowBy = 0.0f;
    GPoint mCG;
    uint32_t mBlendMode = GDC_BLEND_NORMAL;
    int32_t mSortDir = 1;
    uint32_t mFEPStyle = 0;

private:
    uint32_t mUpdateTimer = 0;
    uint32_t mSpawnTimer = 0;
    int32_t mSortCounter = 0;
    FEParticleRecord* mParticles = nullptr;
};

GUI* QRZ_CreateFEParticle(void* parent);
