// Damage of the physics car from its body's collisions and the spike strips.
#include "Source/Game_Objects/car/CarDamageState.h"

#include <algorithm>
#include <cmath>

#include "Source/Core/GameClock.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/Game_Objects/car/VehicleManager.h"
#include "Source/World/Bodies/Newton.h"

namespace {
float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
// Treats v as a row vector times the matrix and adds no translation. Points must therefore be made
// relative to the body's position first, as Update does, while directions go in as they are.
VECTOR3 intoBody(const VECTOR3& v, const MATRIX3& inverse) {
    const float* m = inverse.m;
    return VECTOR3{v.x * m[0] + v.y * m[3] + v.z * m[6], v.x * m[1] + v.y * m[4] + v.z * m[7],
                   v.x * m[2] + v.y * m[5] + v.z * m[8]};
}
}  // namespace

// Leaves car out on purpose: assignment keeps the target's owner, and a copy-constructed state has
// a null owner, so its Update and AddZoneDamage return at once.
void CarDamageState::copyState(const CarDamageState& o) {
    blownTyres = o.blownTyres;
    firstBlowTick = o.firstBlowTick;
    overall = o.overall;
    for (int i = 0; i < 4; ++i) zone[i] = o.zone[i];
}

void CarDamageState::Reset() {
    blownTyres = 0;
    firstBlowTick = -1;
    overall = 0.0f;
    for (float& z : zone) z = 0.0f;
}

void CarDamageState::RepairTires() {
    blownTyres = 0;
    firstBlowTick = -1;
}

void CarDamageState::BlowTire(int wheel) {
    if (wheel < 0 || wheel > 3) return;
    // Only the first blow-out stamps the tick; later ones keep it until Reset or RepairTires
    // clears the mask.
    if (blownTyres == 0) firstBlowTick = SimTick;
    blownTyres = uint8_t(blownTyres | (1u << wheel));
}

uint8_t CarDamageState::IsTireBlown(int wheel) const {
    if (wheel < 0 || wheel > 3) return 0;
    return uint8_t((blownTyres >> wheel) & 1u);
}

void CarDamageState::AddZoneDamage(const VECTOR3& point, float amount) {
    if (!car || !car->mBody) return;
    if (point.y > 0.0f || amount < 3.0f) return;
    const VECTOR3& half = car->mBody->halfExtents;
    int first, second;
    // The corner numbers follow the wheel order, in which the x side swaps between the ends: 0 is
    // front -x, 1 front +x, 2 rear +x, 3 rear -x. Hits in the middle half of either axis damage no
    // corner.
    if (point.z > half.z * 0.5f) first = 1, second = 0;
    else if (point.z < -half.z * 0.5f) first = 2, second = 3;
    else return;
    int z;
    if (point.x > half.x * 0.5f) z = first;
    else if (point.x < -half.x * 0.5f) z = second;
    else return;
    // An amount of 4 adds 0.08, so an undamaged corner is full at 50.
    zone[z] = clamp01(zone[z] + amount * 0.02f);
}

void CarDamageState::Update() {
    if (!car || !car->mBody) return;
    const NewtonBody* body = car->mBody;
    const float J = body->report.impulse;
    // The impulse must reach 5000; the negated comparison also turns away a NaN.
    if (body->holdoff != 0 || J == 0.0f || !(J * 0.001f >= 5.0f)) return;
    const float A = J * 0.001f * car->mIdentity.damageScale;
    const VECTOR3 rel{body->report.contactPoint.x - body->position.x, body->report.contactPoint.y - body->position.y,
                      body->report.contactPoint.z - body->position.z};
    const VECTOR3 point = intoBody(rel, body->inverseOrientation);
    VECTOR3 dir = intoBody(body->report.normalImpulse, body->inverseOrientation);
    const float len = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
    // A zero impulse vector stays zero instead of being divided by its length, and then cannot
    // count as a hit from below.
    if (len > 0.0f) dir = VECTOR3{dir.x / len, dir.y / len, dir.z / len};

    // Squaring makes hard hits dominate. A = 90 gives 4 here and 9 for the frontal level, while A
    // = 45 gives 1, which AddZoneDamage ignores as below 3.
    const float corner = (A / 45.0f) * (A / 45.0f);
    AddZoneDamage(point, corner);

    const float front = (A / 30.0f) * (A / 30.0f);
    if (point.z > body->halfExtents.z * 0.25f && front > 3.0f) overall = clamp01(overall + front * 0.02f);

    // Visible damage, except for knocks from below (kerbs, landings).
    const float visible = clamp01((A * 0.025f) * (A * 0.025f));
    const bool fromBelow = point.y < -body->halfExtents.y * 0.5f && dir.y > 0.5f;
    if (!fromBelow && car->mVehicle) car->mVehicle->Hit(point, visible);
}
