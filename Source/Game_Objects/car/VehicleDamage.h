// The drawn car's damage: ten zones around the car's box, each posing its
// damage animation from the car's animation bank at a frame equal to the
// damage it has taken. Hits arrive from the physics car's damage state as a
// point in car space and an amount; the zone amounts also feed the car
// shader, and the front and rear zones open the hood and the trunk.
#pragma once
#include <cstdint>

#include "Source/Core/Memory.h"
#include "Source/World/Characters/AnimTable.h"
#include "Source/World/Characters/AnimationChannels.h"
#include "nixa/math.h"

constexpr int32_t kDamageZones = 10;
constexpr int32_t kDamageChannelsPerZone = 3;
constexpr int32_t kDamageChannels = kDamageZones * kDamageChannelsPerZone;
// Ticks a zone stays marked as hit.
constexpr int32_t kDamageHitTicks = 200;
// A hit's amount (0..1) in animation frames.
constexpr float kDamagePerHit = 16.0f;
// The share of its maximum past which zone 0 opens the hood and zone 7 the trunk.
constexpr float kHoodOpensAt = 0.7f;
constexpr float kTrunkOpensAt = 0.9f;
constexpr int32_t kHoodZone = 0;
constexpr int32_t kTrunkZone = 7;

struct DamageZone : MemObject {
    int32_t mAnimationId = 0;
    int32_t mRow = 0;
    int32_t mChannelCount = kDamageChannelsPerZone;
    int32_t mChannels[kDamageChannelsPerZone] = {};
    VECTOR3 mLow = {0, 0, 0}, mHigh = {0, 0, 0};
    uint8_t mHasAnimation = 0;
    uint8_t mHit = 0;
    int32_t mHitTick = 0;
    float mDamage = 0.0f;
    float mMaxDamage = 0.0f;
    float mMaxDamageCopy = 0.0f;
};

// The zone table: box fractions and how the car reacts to a hit there.
struct DamageZoneShape {
    VECTOR3 half;    // half-size, as fractions of the car's box
    VECTOR3 centre;  // centre, as fractions of the car's box
    int32_t reaction;
};
extern const DamageZoneShape kDamageZoneShapes[kDamageZones];

class VehicleDamage : public MemObject {
public:
    VehicleDamage() = default;
    ~VehicleDamage() { Release(); }
    VehicleDamage(const VehicleDamage&) = delete;
    VehicleDamage& operator=(const VehicleDamage&) = delete;

    // Zones from the box and animations from "<cars folder><car>\animbank.o".
    bool Setup(const char* carName, const VECTOR3& boxMin, const VECTOR3& boxMax);
    // The same with the animation table already filled.
    bool SetupZones(const VECTOR3& boxMin, const VECTOR3& boxMax);
    // point: car space with z backward; its z is negated in place.
    void Hit(VECTOR3* point, float amount);
    // 0 when damage is off or there is no such zone (0..9).
    float GetZoneDamage(int32_t zone) const;
    float GetZoneMaxDamage(int32_t zone) const;
    void Reset();
    // Poses the damaged zones' animations into the pose (poseFloats floats).
    void ApplyToPose(float* pose, uint32_t poseFloats);
    // After each visible draw.
    void ExpireHits();
    void Release();

    // Whether zone 0 is past 70% of its maximum / zone 7 past 90%.
    bool HoodOpen() const;
    bool TrunkOpen() const;

    // Operations kept for tools and tests.
    bool GetZoneBox(int32_t zone, VECTOR3* low, VECTOR3* high) const;
    // amount x maximum x 0.01 for one zone, or every zone with -1.
    void SetZoneDamage(int32_t zone, float amount);
    bool ZoneHasDamage(int32_t zone) const;
    void ClearZone(int32_t zone);
    bool ZoneContains(int32_t zone, const VECTOR3& point) const;

    const DamageZone* Zone(int32_t zone) const;
    bool Enabled() const { return mEnabled != 0; }

    AnimationChannels mChannels;
    uint8_t mEnabled = 0;
    VECTOR3 mBoxMin = {0, 0, 0}, mBoxMax = {0, 0, 0};
    int32_t mLastZone = -1;
    int32_t mLastHitKind = 0;
    int32_t mChannelCount = kDamageChannels;
    AnimTable mAnimTable;
    DamageZone* mpZones = nullptr;

private:
    DamageZone* zone(int32_t index) const;
};
