// The menus' particle emitter (see FEParticle.h).
#include "Source/FrontEnd/Widgets/FEParticle.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Source/Core/Memory.h"
#include "gui/GClassRegistry.h"
#include "gui/GColor.h"
#include "gui/GDisplayDriver.h"
#include "gui/GPropertyStore.h"
#include "gui/GTimer.h"
#include "nixa/math.h"
#include "nixa/memory.h"
#include "nixa/print.h"

// Runs a sprite emitter on a fixed array of records that are reused rather than allocated one by
// one. Reading the layout sets the parameters and then builds the array; without an image, a spawn
// rate and a positive count there is no array, and spawning, updating and drawing all return at
// once. The spawn timer fills one record at a time, the update timer ages every live one, and Draw
// walks the array in order. A life of exactly 0 is the shared sign of a free record: Update leaves
// it behind, Spawn looks for it, and Draw skips it.
const GFlagEntry gFEParticleStyleFlags[] = {
    {"FEPS_NOWINDUP", 0, FEPS_NOWINDUP},
    {"FEPS_ONFOCUS", 0, FEPS_ONFOCUS},
    {"FEPS_ONSIBLINGFOCUS", 0, FEPS_ONSIBLINGFOCUS},
    {nullptr, 0, 0},
};

// The property store gets both tables without a length, so the null row must stay last.
const GFlagEntry gFEParticleBlendModes[] = {
    {"GDC_BLEND_NORMAL", 0, GDC_BLEND_NORMAL},
    {"GDC_BLEND_ADDITIVE", 0, GDC_BLEND_ADDITIVE},
    {nullptr, 0, 0},
};

namespace {

constexpr float kTwoPi = 6.2831853f;
// The constructor's timer period. OnTimer passes mUpdatePeriod, which holds the same number, as
// the time step; change both together or the particles run too fast or too slow.
constexpr float kUpdatePeriod = 0.033333335f;
constexpr int32_t kMostParticles = 100;
// Far outside any view: a corner beyond it means the particle ran away.
constexpr float kFarAway = 1.0e6f;

// 0 to 1 (never 1), from the program's one generator.
float Random01() { return float(MATH_random() & 0xFFFF) / 65536.0f; }

// Shift 24 picks alpha, 16 red, 8 green and 0 blue; a byte of 128 gives about 0.502.
float Channel(uint32_t argb, int shift) { return float((argb >> shift) & 0xFF) / 255.0f; }

// A colour value 0..1 as a byte; values outside (and not-a-number) are held in range.
uint32_t Byte(float v) {
    const float b = v * 255.0f;
    // Negated because every comparison with not-a-number is false: a plain b <= 0 test would let
    // it through to the cast, where the result is undefined.
    if (!(b > 0.0f)) return 0;
    if (b >= 255.0f) return 255;
    // Cuts off the fraction: 0.5 becomes 127.5 and then 127.
    return uint32_t(b);
}

// DrawParticle asks this before it turns floats into ints, since a float beyond the int range has
// no defined conversion.
bool Placeable(float v) { return std::isfinite(v) && std::fabs(v) < kFarAway; }

float Clamp(float v, float lo, float hi) {
    if (!(v >= lo)) return lo;  // not-a-number takes the low end
    return v > hi ? hi : v;
}

// A float as the layout file holds it, with two decimals.
float AsWritten(float v) {
    // The largest float prints as 39 digits, a point, two decimals and perhaps a sign, so 64
    // characters hold any value.
    char text[64];
    std::snprintf(text, sizeof text, "%0.2f", double(v));
    return std::strtof(text, nullptr);
}

}  // namespace

// ---------------------------------------------------------------- vectors

FEVector2 FEParticle::FromLengthDir(float length, float degrees) {
    // Sine gives x and cosine gives y, which puts 0 degrees along +y. Length 10 at 90 degrees
    // gives x 10 and y about 0.
    const float a = degrees / 360.0f * kTwoPi;
    return FEVector2{std::sin(a) * length, std::cos(a) * length};
}

float FEParticle::LengthOf(const FEVector2& v) { return std::sqrt(v.x * v.x + v.y * v.y); }

// The arguments are x first, to match FromLengthDir. Results run from -180 to 180, so 270 degrees
// comes back as -90; a zero vector gives 0, so a direction is lost once the length is 0.
float FEParticle::DirectionOf(const FEVector2& v) { return std::atan2(v.x, v.y) / kTwoPi * 360.0f; }

// ---------------------------------------------------------------- life cycle

FEParticle::FEParticle(GUI* parent) : GImage(parent) {
    // Both timers are made once here and kept until the destructor; AllocateParticles only changes
    // the spawn timer's period.
    mUpdateTimer = GUI_SetTimer(mId, kUpdatePeriod);
    // Idle until a layout gives the spawn rate.
    mSpawnTimer = GUI_SetTimer(mId, 0.0f);
}

FEParticle::~FEParticle() {
    FreeParticles();
    if (mUpdateTimer) GUI_KillTimer(mUpdateTimer);
    if (mSpawnTimer) GUI_KillTimer(mSpawnTimer);
    mImage.Release();
}

void FEParticle::FreeParticles() {
    if (mParticles) MEM_free(mParticles);
    // The null pointer is what makes Spawn, Update and Draw stop early after a free.
    mParticles = nullptr;
}

void FEParticle::AllocateParticles() {
    FreeParticles();
    // The old array is already gone here, so a layout that loses its image or rate also loses its
    // particles.
    if (!mImage.GetHandle() || mSpawnRate == 0.0f || mMaxParticles < 1) return;
    const int32_t bytes = int32_t(sizeof(FEParticleRecord)) * mMaxParticles;
    mParticles = static_cast<FEParticleRecord*>(MEM_alloc("FEParticle", bytes, uint32_t(CLASS_UI)));
    if (!mParticles) {
        PRINT_alert("FEParticle \"%s\": no memory for %d particles\n", mName.GetNarrow() ? mName.GetNarrow() : "",
                    int(mMaxParticles));
        return;
    }
    // All-zero bytes read as a life of 0, so every record starts free.
    std::memset(mParticles, 0, size_t(bytes));
    const float period = 1.0f / mSpawnRate;
    // A rate of 20 gives a period of 0.05 seconds. A rate so small that its inverse overflows to
    // infinity leaves the timer idle instead.
    if (mSpawnTimer) GUI_SetTimerPeriod(mSpawnTimer, std::isfinite(period) ? period : 0.0f);
}

FEParticleRecord* FEParticle::GetParticle(int i) {
    if (!mParticles || i < 0 || i >= mMaxParticles) return nullptr;
    return &mParticles[i];
}

// ---------------------------------------------------------------- properties

namespace {

// A vector given as length and direction; absent keys keep the current ones.
void ReadLengthDir(GPropertyStore* store, const char* lengthKey, const char* dirKey, FEVector2& v) {
    // The present vector supplies the fallbacks: if it is 3 long along +y and the layout gives
    // only a direction of 90, it becomes 3 along +x.
    float length = FEParticle::LengthOf(v), dir = FEParticle::DirectionOf(v);
    store->ReadFloat(lengthKey, length, length);
    store->ReadFloat(dirKey, dir, dir);
    v = FEParticle::FromLengthDir(length, dir);
}

// Written as length and direction; the components are then rebuilt from the
// written values, so that what is kept is what a reload would give.
void WriteLengthDir(GPropertyStore* store, const char* lengthKey, const char* dirKey, FEVector2& v) {
    // The length is never negative here: a layout's -5 at direction 0 is written as 5 with the
    // direction half a turn round, which is the same vector.
    const float length = FEParticle::LengthOf(v), dir = FEParticle::DirectionOf(v);
    store->WriteFloat(lengthKey, length, 2, 0.0f);
    store->WriteFloat(dirKey, dir, 2, 0.0f);
    v = FEParticle::FromLengthDir(AsWritten(length), AsWritten(dir));
}

void ReadColour(GPropertyStore* store, const char* key, uint32_t& out) {
    GColor c(out);
    store->ReadColor(key, c, GColor(0u));
    out = c.mColor;
}

}  // namespace

int FEParticle::ReadProperties(GPropertyStore* store) {
    if (store) {
        store->ReadShape("FEP.mImage", mImage);
        store->ReadInt("FEP.mMaxParticles", mMaxParticles, 0);
        store->ReadEnum("FEP.mBlendMode", mBlendMode, gFEParticleBlendModes, 0);
        store->ReadFlags("FEP.mFEPStyle", mFEPStyle, gFEParticleStyleFlags, 0);
        ReadColour(store, "FEP.mStartColor", mStartColor);
        ReadColour(store, "FEP.mMidColor", mMidColor);
        ReadColour(store, "FEP.mEndColor", mEndColor);
        store->ReadFloat("FEP.mSpawnRate", mSpawnRate, 0.0f);
        store->ReadFloat("FEP.mLife", mLife, 0.0f);
        store->ReadFloat("FEP.mMidLife", mMidLife, 0.5f);
        store->ReadFloat("FEP.mFadeInRate", mFadeInRate, 1.0f);
        store->ReadFloat("FEP.mFadeOutRate", mFadeOutRate, 1.0f);
        store->ReadFloat("FEP.mAngle", mAngle, 0.0f);
        store->ReadFloat("FEP.mAngleRand", mAngleRand, 0.0f);
        store->ReadFloat("FEP.mAngleVel", mAngleVel, 0.0f);
        store->ReadFloat("FEP.mAngleSpread", mAngleSpread, 0.0f);
        store->ReadFloat("FEP.mAngleDrag", mAngleDrag, 0.0f);
        store->ReadFloat("FEP.mStartSize", mStartSize, 0.0f);
        store->ReadFloat("FEP.mGrowBy", mGrowBy, 0.0f);
        store->ReadFloat("FEP.mScatterX", mScatterX, 0.0f);
        store->ReadFloat("FEP.mScatterY", mScatterY, 0.0f);
        store->ReadPos("FEP.mCG", mCG, GPoint());
        ReadLengthDir(store, "FEP.mVelocity", "FEP.mVelocityDir", mVelocity);
        ReadLengthDir(store, "FEP.mDrag", "FEP.mDragDir", mDrag);
        ReadLengthDir(store, "FEP.mAcceleration", "FEP.mAccelerationDir", mAcceleration);
        store->ReadFloat("FEP.mSpread", mSpread, 0.0f);
        store->ReadInt("FEP.mSortDir", mSortDir, 0);

        // 99 stays 99, while 100 and above become 100, so the array is at most 5200 bytes.
        if (mMaxParticles > 99) mMaxParticles = kMostParticles;
        // A negative count would size the array below nothing.
        if (mMaxParticles < 0) {
            PRINT_alert("FEParticle \"%s\": its layout gives %d particles; it makes none\n",
                        mName.GetNarrow() ? mName.GetNarrow() : "", int(mMaxParticles));
            mMaxParticles = 0;
        }
        // Update divides by mMidLife and by 1 - mMidLife, so neither may reach 0.
        mMidLife = Clamp(mMidLife, 0.01f, 0.99f);
        // The two rates are exponents in Update, where the base can be 0; a negative one would
        // give infinity. At rate 0 the power is 1 throughout, which holds the start colour until
        // mid life and the end colour after it.
        mFadeInRate = Clamp(mFadeInRate, 0.0f, 10.0f);
        mFadeOutRate = Clamp(mFadeOutRate, 0.0f, 10.0f);
        // Must follow the reads and the clamps, as it uses the image, the count and the rate. Each
        // read of the properties therefore drops the particles that were alive.
        AllocateParticles();
    }
    return GImage::ReadProperties(store);
}

// Keys and defaults pair with those in ReadProperties and must change with them. Floats go out
// with two decimals, so finer steps are lost on a reload.
int FEParticle::WriteProperties(GPropertyStore* store) {
    if (store) {
        store->WriteShape("FEP.mImage", mImage);
        store->WriteInt("FEP.mMaxParticles", mMaxParticles, 0);
        store->WriteEnum("FEP.mBlendMode", mBlendMode, gFEParticleBlendModes, 0);
        store->WriteFlags("FEP.mFEPStyle", mFEPStyle, gFEParticleStyleFlags, 0);
        store->WriteColor("FEP.mStartColor", GColor(mStartColor), GColor(0u));
        store->WriteColor("FEP.mMidColor", GColor(mMidColor), GColor(0u));
        store->WriteColor("FEP.mEndColor", GColor(mEndColor), GColor(0u));
        store->WriteFloat("FEP.mSpawnRate", mSpawnRate, 2, 0.0f);
        store->WriteFloat("FEP.mLife", mLife, 2, 0.0f);
        store->WriteFloat("FEP.mMidLife", mMidLife, 2, 0.5f);
        store->WriteFloat("FEP.mFadeInRate", mFadeInRate, 2, 1.0f);
        store->WriteFloat("FEP.mFadeOutRate", mFadeOutRate, 2, 1.0f);
        store->WriteFloat("FEP.mAngle", mAngle, 2, 0.0f);
        store->WriteFloat("FEP.mAngleRand", mAngleRand, 2, 0.0f);
        store->WriteFloat("FEP.mAngleVel", mAngleVel, 2, 0.0f);
        store->WriteFloat("FEP.mAngleSpread", mAngleSpread, 2, 0.0f);
        store->WriteFloat("FEP.mAngleDrag", mAngleDrag, 2, 0.0f);
        store->WriteFloat("FEP.mStartSize", mStartSize, 2, 0.0f);
        store->WriteFloat("FEP.mGrowBy", mGrowBy, 2, 0.0f);
        store->WriteFloat("FEP.mScatterX", mScatterX, 2, 0.0f);
        store->WriteFloat("FEP.mScatterY", mScatterY, 2, 0.0f);
        store->WritePos("FEP.mCG", mCG, GPoint());
        // These three calls also change the live vectors, so saving can shift the motion slightly.
        WriteLengthDir(store, "FEP.mVelocity", "FEP.mVelocityDir", mVelocity);
        WriteLengthDir(store, "FEP.mDrag", "FEP.mDragDir", mDrag);
        WriteLengthDir(store, "FEP.mAcceleration", "FEP.mAccelerationDir", mAcceleration);
        store->WriteFloat("FEP.mSpread", mSpread, 2, 0.0f);
        store->WriteInt("FEP.mSortDir", mSortDir, 0);
    }
    return GImage::WriteProperties(store);
}

// ---------------------------------------------------------------- running

GResult FEParticle::OnBegin() {
    const GResult result = GImage::OnBegin();
    if (!(mFEPStyle & FEPS_NOWINDUP)) WindUp();
    // Starts hidden; LayoutChildren shows it once the focus fits. OnTimer skips hidden emitters,
    // so wound-up particles wait unchanged until then.
    if (mFEPStyle & (FEPS_ONFOCUS | FEPS_ONSIBLINGFOCUS)) Show(0);
    return result;
}

void FEParticle::WindUp() {
    // The last test also turns away a negative or not-a-number product.
    if (mMaxParticles == 0 || mSpawnRate == 0.0f || mLife == 0.0f || !(mLife * mSpawnRate > 0.0f)) return;
    const float step = 1.0f / mSpawnRate;
    const float limit = mLife * mSpawnRate;
    float elapsed = 0.0f;
    // Each round spawns one particle and ages all of them by one spawn interval, so they end up
    // spread along their paths as if the timers had run. At rate 10 the first is 0.3 seconds old
    // after three rounds, the third 0.1.
    for (int32_t round = 0; round < mMaxParticles; ++round) {
        Spawn();
        Update(step);
        elapsed += step;
        if (!(elapsed < limit)) break;
    }
}

void FEParticle::OnTimer(uint32_t timerId) {
    // A hidden emitter neither spawns nor ages. Id 0 is refused because a timer member may itself
    // be 0.
    if (timerId != 0 && IsVisible()) {
        // The step is fixed, not measured, so late ticks slow the motion rather than make it jump.
        if (timerId == mUpdateTimer) Update(mUpdatePeriod);
        else if (timerId == mSpawnTimer) Spawn();
    }
    GImage::OnTimer(timerId);
}

void FEParticle::LayoutChildren(GDisplayDriver* driver) {
    if (mFEPStyle & (FEPS_ONFOCUS | FEPS_ONSIBLINGFOCUS)) {
        const GUI* focus = GUI_GetFocusWidget();
        // The emitter must lie inside the focused widget, at any depth.
        const bool inside = (mFEPStyle & FEPS_ONFOCUS) && focus && IsDescendantOf(focus);
        const bool beside = (mFEPStyle & FEPS_ONSIBLINGFOCUS) && focus && FindSiblingById(focus->GetId());
        // With no focus widget both tests fail and the emitter hides. Without either style its
        // visibility is left alone.
        Show(inside || beside ? 1 : 0);
    }
    GImage::LayoutChildren(driver);
}

void FEParticle::Spawn() {
    if (!mParticles || mMaxParticles < 1) return;
    // A free record, else the one closest to its end.
    FEParticleRecord* p = nullptr;
    // The exact comparison works because Update stops life at 0 and never goes below.
    for (int32_t i = 0; i < mMaxParticles && !p; ++i)
        if (mParticles[i].life == 0.0f) p = &mParticles[i];
    // A full array gives up its record with the least life left, so a new particle always appears;
    // on a tie the lowest index goes.
    if (!p) {
        p = &mParticles[0];
        for (int32_t i = 1; i < mMaxParticles; ++i)
            if (mParticles[i].life < p->life) p = &mParticles[i];
    }
    std::memset(p, 0, sizeof *p);
    p->life = mLife;
    // Scatter is the full width of the spawn area: 40 gives offsets from -20 to just under 20
    // around the centre.
    p->x = (Random01() - 0.5f) * mScatterX + float(mBounds.width / 2);
    p->y = (Random01() - 0.5f) * mScatterY + float(mBounds.height / 2);
    FEVector2 v = mVelocity;
    // Only the direction varies, the speed stays: a spread of 30 turns the vector by up to 15
    // degrees either way.
    if (mSpread != 0.0f) v = FromLengthDir(LengthOf(v), DirectionOf(v) + (Random01() - 0.5f) * mSpread);
    p->vx = v.x;
    p->vy = v.y;
    p->alpha = Channel(mStartColor, 24);
    p->red = Channel(mStartColor, 16);
    p->green = Channel(mStartColor, 8);
    p->blue = Channel(mStartColor, 0);
    p->size = mStartSize;
    // The random part only adds, unlike the spreads: mAngle 90 with mAngleRand 180 gives 90 to 270
    // degrees, kept as 0.25 to 0.75 turns.
    p->angle = (Random01() * mAngleRand + mAngle) / 360.0f;
    p->sortKey = mSortCounter;
    // Wraps after a few billion spawns instead of overflowing.
    mSortCounter = int32_t(uint32_t(mSortCounter) + uint32_t(mSortDir));
    p->angleVel = ((Random01() - 0.5f) * mAngleSpread + mAngleVel) / 360.0f;
    // Draw follows array order, so mSortDir 1 draws the newest last and -1 draws it first. Sorting
    // moves records, so p and any pointer from GetParticle may now point at another particle.
    if (mSortDir != 0)
        std::stable_sort(mParticles, mParticles + mMaxParticles,
                         [](const FEParticleRecord& a, const FEParticleRecord& b) { return a.sortKey < b.sortKey; });
}

void FEParticle::Update(float dt) {
    if (!mParticles || mLife == 0.0f) return;
    // Red, green, blue, alpha: the same order as the colour pointers in the loop.
    const float start[4] = {Channel(mStartColor, 16), Channel(mStartColor, 8), Channel(mStartColor, 0),
                            Channel(mStartColor, 24)};
    const float mid[4] = {Channel(mMidColor, 16), Channel(mMidColor, 8), Channel(mMidColor, 0),
                          Channel(mMidColor, 24)};
    const float end[4] = {Channel(mEndColor, 16), Channel(mEndColor, 8), Channel(mEndColor, 0),
                          Channel(mEndColor, 24)};
    const float m = mMidLife;
    for (int32_t i = 0; i < mMaxParticles; ++i) {
        FEParticleRecord& p = mParticles[i];
        if (p.life == 0.0f) continue;
        // Runs from 0 at birth towards 1 at the end: with mLife 2 and 1.5 seconds left, t is 0.25.
        const float t = 1.0f - p.life / mLife;
        float* colour[4] = {&p.red, &p.green, &p.blue, &p.alpha};
        if (t < m) {
            // With mMidLife 0.5 and t 0.25, rate 1 gives an even mix of start and mid; rate 2
            // gives s 0.25, so the mid colour comes in sooner.
            const float s = std::pow(1.0f - t / m, mFadeInRate);
            for (int c = 0; c < 4; ++c) *colour[c] = start[c] * s + mid[c] * (1.0f - s);
        } else {
            // Starts at 0 when t equals m, so for rates above 0 the colour passes through mid
            // without a jump.
            const float s = std::pow((t - m) / (1.0f - m), mFadeOutRate);
            for (int c = 0; c < 4; ++c) *colour[c] = mid[c] * (1.0f - s) + end[c] * s;
        }
        // Acceleration comes first, then drag, then the move with the new velocity. Drag works per
        // axis: a speed of 100 with drag 3 falls to about 90 in one thirtieth of a second.
        p.vx = (p.vx + dt * mAcceleration.x) * (1.0f - dt * mDrag.x);
        p.vy = (p.vy + dt * mAcceleration.y) * (1.0f - dt * mDrag.y);
        p.x += dt * p.vx;
        p.y += dt * p.vy;
        p.angleVel -= dt * p.angleVel * mAngleDrag;
        p.angle += dt * p.angleVel;
        p.size += dt * mGrowBy;
        // Stopping at exactly 0 is what frees the record; a negative rest would keep it alive for
        // Draw and Spawn.
        p.life = std::max(p.life - dt, 0.0f);
    }
}

// ---------------------------------------------------------------- drawing

void FEParticle::Draw(GDisplayDriver* driver) {
    if (!driver || !mParticles || !mImage.GetHandle()) return;
    for (int32_t i = 0; i < mMaxParticles; ++i)
        if (mParticles[i].life != 0.0f) DrawParticle(driver, mParticles[i]);
}

void FEParticle::DrawParticle(GDisplayDriver* driver, const FEParticleRecord& p) {
    const GRect widget = driver->GetWidgetRect();
    // Half the scaled width, as the corners are laid out around the centre: a 64-wide image at
    // size 0.5 gives 16.
    const float w = float(mImage.GetWidth()) * p.size / 2.0f;
    const float h = float(mImage.GetHeight()) * p.size / 2.0f;
    const float c = std::cos(p.angle * kTwoPi), s = std::sin(p.angle * kTwoPi);
    const float cgx = float(mCG.x), cgy = float(mCG.y);
    // The mCG offset is turned and scaled like the corners below, so it stays fixed to the image.
    // An mCG of (10, 0) at size 1 moves the centre 10 right at angle 0 and 10 up at a quarter
    // turn.
    const float fx = (s * cgy + c * cgx) * p.size + float(widget.x) + p.x;
    const float fy = c * cgy * p.size + float(widget.y) + p.y - s * cgx * p.size;
    // A particle whose numbers ran away (a layout's drag of more than the
    // update rate makes them grow without end) is not drawn.
    if (!Placeable(fx) || !Placeable(fy) || !Placeable(w) || !Placeable(h)) return;
    const float px = float(int(fx)), py = float(int(fy));
    // Goes round the edge from the top left corner, as seen before turning; DrawShapeQuad gets the
    // corners in this order.
    const float local[4][2] = {{-w, -h}, {w, -h}, {w, h}, {-w, h}};
    GPoint corner[4];
    for (int k = 0; k < 4; ++k) {
        const float lx = local[k][0], ly = local[k][1];
        corner[k] = GPoint(int(std::nearbyint(px + lx * c + ly * s)), int(std::nearbyint(py - lx * s + ly * c)));
    }
    // Packs the bytes in the layout that Channel unpacks.
    const GColor colour((Byte(p.alpha) << 24) | (Byte(p.red) << 16) | (Byte(p.green) << 8) | Byte(p.blue));
    driver->DrawShapeQuad(mImage.GetHandle(), &corner[0], &corner[1], &corner[2], &corner[3], &colour,
                          int(mBlendMode));
}

// ---------------------------------------------------------------- registration

GUI* QRZ_CreateFEParticle(void* p) { return new (0, "FEParticle") FEParticle(static_cast<GUI*>(p)); }

