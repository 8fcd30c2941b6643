// STAND-IN for the car's visible damage until it is built: only what the
// rendered car and its render model read of it. Ten damage zones whose
// amount is 1 - current / maximum (1 while undamaged or disabled), the kind
// of the zone hit last, and the hits the physics reports. Nothing deforms,
// no animation runs; the real damage replaces this file.
#pragma once
#include <cstdint>

#include "nixa/math.h"

struct VehicleDamageStandIn {
    static constexpr int kZones = 10;

    bool enabled = false;  // set up (damage detail on, the car allows it)
    float current[kZones] = {};
    float maximum[kZones] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    int32_t lastHitZoneKind = 0;
    int32_t hits = 0;
    VECTOR3 lastHitPoint{0.0f, 0.0f, 0.0f};
    float lastHitAmount = 0.0f;

    // What a zone shows: 1 undamaged, down to 0 wrecked. A zone outside the
    // table, a disabled damage state or a zone without a maximum shows 1.
    float ZoneAmount(int zone) const {
        if (!enabled || zone < 0 || zone >= kZones || !(maximum[zone] > 0.0f)) return 1.0f;
        const float a = 1.0f - current[zone] / maximum[zone];
        return a < 0.0f ? 0.0f : (a > 1.0f ? 1.0f : a);
    }
    void ClearZones() {
        for (float& c : current) c = 0.0f;
        lastHitZoneKind = 0;
    }
    void Hit(const VECTOR3& point, float amount) {
        ++hits;
        lastHitPoint = point;
        lastHitAmount = amount;
    }
};
