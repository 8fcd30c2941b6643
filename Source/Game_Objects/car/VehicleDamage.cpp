/*
 * Keeps a car's visible damage in ten overlapping boxes laid over its bounds, each tied to an
 * animation that shows the dent. SetupZones builds the boxes and binds three animation channels to
 * each, and Hit then adds damage to the boxes that hold the struck point. The damage amount
 * doubles as the animation frame: ApplyToPose sets the channels to it and evaluates them into the
 * car's pose. Until setup has succeeded, and again after Release, hits are ignored and damage
 * reads as zero.
 */
#include "Source/Game_Objects/car/VehicleDamage.h"

#include "Source/Core/GameClock.h"
#include "Source/Core/Game/GameRules.h"

namespace {

constexpr int32_t kCarsPathSlot = 8;
constexpr float kDamageRate = 0.333333f;

// Rows at the car's sides take no damage on a mirrored track: their
// animations would dent the wrong side.
bool IsSideRow(int32_t row) { return row == 2 || row == 3 || row == 4 || row == 5 || row == 8 || row == 9; }

// Track variants 2 and 3 are the mirrored ones.
bool TrackMirrored() {
    const int32_t variant = GetGameSetting(kSettingTrackVariant);
    return variant == 2 || variant == 3;
}

// Both edges put the centre at a share of the upper bound. Bounds of -1 to 1 with centre -0.8 and
// half 0.3 give -1.1 to -0.5, so a box may reach past the car.
float ZoneLow(float centre, float half, float lo, float hi) { return centre * hi + half * lo; }
float ZoneHigh(float centre, float half, float hi) { return centre * hi + half * hi; }

}  // namespace

// Rows 0 and 1 share one box, as do 6 and 7, so a hit there damages both zones of the pair.
const DamageZoneShape kDamageZoneShapes[kDamageZones] = {
    {{0.65f, 1.5f, 0.65f}, {0.0f, 0.0f, -0.8f}, 3}, {{0.65f, 1.5f, 0.65f}, {0.0f, 0.0f, -0.8f}, 3},
    {{0.3f, 1.5f, 0.45f}, {-0.8f, 0.0f, -0.8f}, 1}, {{0.3f, 1.5f, 0.45f}, {0.8f, 0.0f, -0.8f}, 2},
    {{0.3f, 1.5f, 0.4f}, {-0.8f, 0.0f, 0.0f}, 1},   {{0.3f, 1.5f, 0.4f}, {0.8f, 0.0f, 0.0f}, 2},
    {{0.65f, 1.5f, 0.3f}, {0.0f, 0.0f, 0.8f}, 4},   {{0.65f, 1.5f, 0.3f}, {0.0f, 0.0f, 0.8f}, 4},
    {{0.3f, 1.5f, 0.45f}, {-0.8f, 0.0f, 0.8f}, 1},  {{0.3f, 1.5f, 0.45f}, {0.8f, 0.0f, 0.8f}, 2},
};

DamageZone* VehicleDamage::zone(int32_t index) const {
    // Ten zones: 0..9, nothing past them.
    return mpZones && index >= 0 && index < kDamageZones ? &mpZones[index] : nullptr;
}

const DamageZone* VehicleDamage::Zone(int32_t index) const { return zone(index); }

bool VehicleDamage::Setup(const char* carName, const VECTOR3& boxMin, const VECTOR3& boxMax) {
    Release();
    // Without its damage bank the car stays undamaged: hits are ignored.
    if (!mAnimTable.LoadDamage(carName ? carName : "", kCarsPathSlot, CLASS_CARS)) return false;
    return SetupZones(boxMin, boxMax);
}

// Can be called again: the old channels and zones are freed first. The animation table has to be
// loaded by then, as the channels are bound from it.
bool VehicleDamage::SetupZones(const VECTOR3& boxMin, const VECTOR3& boxMax) {
    mChannels.Free();
    delete[] mpZones;
    mBoxMin = boxMin;
    mBoxMax = boxMax;
    mpZones = new ("VEHICLE DAMAGE ZONE LIST", CLASS_CARS) DamageZone[kDamageZones];
    if (!mpZones) return false;
    mEnabled = 1;
    mLastZone = -1;
    mLastHitKind = 0;
    for (int32_t n = 0; n < kDamageZones; ++n) {
        DamageZone& z = mpZones[n];
        const DamageZoneShape& s = kDamageZoneShapes[n];
        // Animation numbers start at 1, zone rows at 0.
        z.mAnimationId = n + 1;
        z.mRow = n;
        for (int32_t k = 0; k < kDamageChannelsPerZone; ++k) z.mChannels[k] = kDamageChannelsPerZone * n + k;
        z.mLow = {ZoneLow(s.centre.x, s.half.x, boxMin.x, boxMax.x), ZoneLow(s.centre.y, s.half.y, boxMin.y, boxMax.y),
                  ZoneLow(s.centre.z, s.half.z, boxMin.z, boxMax.z)};
        z.mHigh = {ZoneHigh(s.centre.x, s.half.x, boxMax.x), ZoneHigh(s.centre.y, s.half.y, boxMax.y),
                   ZoneHigh(s.centre.z, s.half.z, boxMax.z)};
    }
    mChannelCount = kDamageChannels;
    // The boxes are already in place, so setup counts as done even without channels.
    if (!mChannels.Allocate(kDamageChannels, "VEHICLE ANIM CHANNEL LIST", CLASS_CARS)) return true;
    for (int32_t n = 0; n < kDamageZones; ++n) {
        DamageZone& z = mpZones[n];
        const AnimTableEntry* base = mAnimTable.FindEntry(z.mAnimationId);
        // A zone without a base animation keeps its box but gets no channels.
        if (!base) continue;
        const AnimTableEntry* second = mAnimTable.FindEntry(z.mAnimationId + kAnimSecondOffset);
        const AnimTableEntry* third = mAnimTable.FindEntry(z.mAnimationId + kAnimEventOffset);
        ZOLTAnim::FnAnim* b = base->mpAnimation;
        mChannels.SetChannel(z.mChannels[0], b, kDamageRate, 0.0f);
        // Without a second animation the base one is played in its place.
        mChannels.SetChannel(z.mChannels[1], second ? second->mpAnimation : b, kDamageRate, 0.0f);
        mChannels.SetChannelBlend(z.mChannels[2], third ? third->mpAnimation : nullptr, b, kDamageRate, 0.0f);
        z.mHasAnimation = 1;
        // The length of the base animation is the most damage a zone can take, so the damage can
        // be used directly as a frame.
        z.mMaxDamage = z.mMaxDamageCopy = mChannels.Channel(z.mChannels[0])->mLength;
        z.mDamage = 0.0f;
    }
    return true;
}

void VehicleDamage::Hit(VECTOR3* point, float amount) {
    if (!mEnabled || !point || !mpZones) return;
    // Changes the caller's point, so passing the same variable twice would turn it back.
    point->z = -point->z;
    const float damage = amount * kDamagePerHit;
    const bool mirrored = TrackMirrored();
    for (int32_t n = 0; n < kDamageZones; ++n) {
        // The loop does not stop at the first match: each box holding the point takes the full
        // damage, and mLastZone ends as the highest of them.
        if (!ZoneContains(n, *point)) continue;
        DamageZone& z = mpZones[n];
        mLastZone = z.mRow;
        mLastHitKind = kDamageZoneShapes[z.mRow].reaction;
        z.mHit = 1;
        z.mHitTick = SimTick;
        // The hit itself is already recorded; only the damage is skipped.
        if (mirrored && IsSideRow(z.mRow)) continue;
        const float next = z.mDamage + damage;
        z.mDamage = next < z.mMaxDamage ? next : z.mMaxDamage;
    }
}

float VehicleDamage::GetZoneDamage(int32_t index) const {
    const DamageZone* z = mEnabled ? zone(index) : nullptr;
    return z ? z->mDamage : 0.0f;
}

float VehicleDamage::GetZoneMaxDamage(int32_t index) const {
    const DamageZone* z = mEnabled ? zone(index) : nullptr;
    return z ? z->mMaxDamage : 0.0f;
}

// Boxes, channels and the last hit zone stay as they are.
void VehicleDamage::Reset() {
    if (!mEnabled || !mpZones) return;
    for (int32_t n = 0; n < kDamageZones; ++n) {
        mpZones[n].mHit = 0;
        mpZones[n].mDamage = 0.0f;
    }
}

void VehicleDamage::ApplyToPose(float* pose, uint32_t poseFloats) {
    if (!mEnabled || !mpZones || !pose) return;
    for (int32_t n = 0; n < kDamageZones; ++n) {
        const DamageZone& z = mpZones[n];
        if (!z.mHasAnimation || !(z.mDamage > 0.0f)) continue;
        // Only the first two channels are played here; the third, blended one is not.
        for (int32_t k = 0; k < 2; ++k) {
            mChannels.SetChannelFrame(z.mChannels[k], z.mDamage);
            mChannels.Evaluate(z.mChannels[k], pose, poseFloats);
        }
    }
}

void VehicleDamage::ExpireHits() {
    if (!mEnabled || !mpZones) return;
    // Cleared on each call, so the last zone and kind can only be read between a hit and the next
    // call.
    mLastZone = -1;
    mLastHitKind = 0;
    for (int32_t n = 0; n < kDamageZones; ++n)
        if (SimTick - mpZones[n].mHitTick > kDamageHitTicks) mpZones[n].mHit = 0;
}

void VehicleDamage::Release() {
    // The channels go before the table, because they were bound to its animations.
    mChannels.Free();
    mAnimTable.Clear();
    delete[] mpZones;
    mpZones = nullptr;
    mEnabled = 0;
}

bool VehicleDamage::HoodOpen() const {
    // The strict comparison keeps the hood shut when both values are 0, as with damage switched
    // off.
    return GetZoneDamage(kHoodZone) > kHoodOpensAt * GetZoneMaxDamage(kHoodZone);
}

bool VehicleDamage::TrunkOpen() const {
    return GetZoneDamage(kTrunkZone) > kTrunkOpensAt * GetZoneMaxDamage(kTrunkZone);
}

bool VehicleDamage::GetZoneBox(int32_t index, VECTOR3* low, VECTOR3* high) const {
    const DamageZone* z = zone(index);
    if (!z) return false;
    if (low) *low = z->mLow;
    if (high) *high = z->mHigh;
    return true;
}

// The amount is a percentage of the zone's maximum and replaces the old damage: 50 on a maximum of
// 30 sets 15. Index -1 sets all zones. Unlike in Hit, nothing caps amounts above 100.
void VehicleDamage::SetZoneDamage(int32_t index, float amount) {
    if (index == -1) {
        for (int32_t n = 0; n < kDamageZones; ++n) SetZoneDamage(n, amount);
        return;
    }
    if (DamageZone* z = zone(index)) z->mDamage = amount * z->mMaxDamage * 0.01f;
}

bool VehicleDamage::ZoneHasDamage(int32_t index) const {
    const DamageZone* z = zone(index);
    return z && z->mDamage > 0.0f;
}

void VehicleDamage::ClearZone(int32_t index) {
    if (DamageZone* z = zone(index)) {
        z->mHit = 0;
        z->mDamage = 0.0f;
    }
}

bool VehicleDamage::ZoneContains(int32_t index, const VECTOR3& p) const {
    const DamageZone* z = zone(index);
    // The edges belong to the box, so a point on a shared edge is in both boxes. The point must
    // have its z already turned, as Hit does.
    return z && p.x >= z->mLow.x && p.x <= z->mHigh.x && p.y >= z->mLow.y && p.y <= z->mHigh.y &&
           p.z >= z->mLow.z && p.z <= z->mHigh.z;
}
