// The chase cameras' behaviours and the eye constraints every moving camera
// shares.
#include "Source/View/Camera/CameraBehaviors.h"

#include <cmath>
#include <cstdio>

#include "Source/AI/AISystem.h"
#include "Source/AI/Pursuit/Pursuit.h"
#include "Source/AI/Pursuit/PursuitMember.h"
#include "Source/Core/GameClock.h"
#include "Source/Core/GameMath.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/View/Camera/CameraDirector.h"
#include "Source/World/Bodies/Newton.h"
#include "Source/World/Level/WallSegments.h"

namespace {
constexpr float kStep = 1.0f / 60.0f;
constexpr float kLagSpeed = 2.23515f;        // 5 mph
constexpr float kFastPitchSpeed = 26.8218f;  // 60 mph
constexpr float kReverseSpeed = -4.4703f;    // 10 mph backwards
constexpr float kFovSpeed = 22.3515f;        // 50 mph
// A view of this type gets the wider 3.75 wall radius and goes without the acceleration lag, the
// shake and the look-at lead.
constexpr int kBirdType = 2;

VECTOR3 add(const VECTOR3& a, const VECTOR3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
VECTOR3 sub(const VECTOR3& a, const VECTOR3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
VECTOR3 scale(const VECTOR3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float vdot(const VECTOR3& a, const VECTOR3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
VECTOR3 cross(const VECTOR3& a, const VECTOR3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
VECTOR3 normalised(const VECTOR3& v) {
    VECTOR3 out;
    MATH_normalize(&v, &out);
    return out;
}
VECTOR3 row(const MATRIX3& m, int r) { return {m.m[3 * r], m.m[3 * r + 1], m.m[3 * r + 2]}; }
// Body axes to world axes (the rows are the body's axes in world space).
VECTOR3 toWorld(const MATRIX3& m, const VECTOR3& v) {
    return add(add(scale(row(m, 0), v.x), scale(row(m, 1), v.y)), scale(row(m, 2), v.z));
}
// Undoes toWorld by projecting onto each row. That is an inverse only while the rows are
// perpendicular unit vectors, so a scaled or skewed matrix would give wrong angles in orbit.
VECTOR3 toBody(const MATRIX3& m, const VECTOR3& v) { return {vdot(v, row(m, 0)), vdot(v, row(m, 1)), vdot(v, row(m, 2))}; }
float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

NewtonBody* bodyOf(const QVVehicle* car) { return car ? car->mBody : nullptr; }
const VQCameraDirector* ownerOf(const CameraView* view) { return view ? view->owner : nullptr; }

// The arm's horizontal reach; a height above the length leaves no reach.
float armReach(const ChaseArmParams& p) {
    // Pythagoras with the arm as hypotenuse: length 5 and height 3 leave a reach of 4.
    const float r = p.armLength * p.armLength - p.armHeight * p.armHeight;
    return r > 0.0f ? std::sqrt(r) : 0.0f;
}

// A wall close behind the followed car (the car backed up to it) pushes the
// eye in towards the car, and the push out of the car's box then leaves it
// just over the roof, looking down into the cabin. Pushed in, the eye climbs
// instead, as far as the arm's sphere about `centre` rises between where it
// stood (`free`) and where it was pushed: it keeps the arm's length from
// the car and looks down on the whole car. Pushed sideways or outwards it
// does not move.
void climbWhenPushedIn(VECTOR3* eye, const VECTOR3& free, const VECTOR3& centre, float radius) {
    auto flat = [&](const VECTOR3& p) {
        const float x = p.x - centre.x, z = p.z - centre.z;
        return x * x + z * z;
    };
    // Squared horizontal distances from the centre, before and after the push; comparing squares
    // is enough to tell whether the eye came closer.
    const float r2 = radius * radius, before = flat(free), after = flat(*eye);
    if (!(after < before && after < r2)) return;
    // With radius 5, an eye pushed from 4 to 3 units out rises from sqrt(25 - 16) = 3 to sqrt(25 -
    // 9) = 4, so it climbs 1. The fmax covers an eye that started outside the sphere, where the
    // root would have a negative argument.
    eye->y += std::sqrt(r2 - after) - std::sqrt(std::fmax(0.0f, r2 - before));
}

}  // namespace

// ---------------------------------------------------------------- springs

float SpringHistory::Step(float s, float d) {
    // Callers pass d as a negative number, so this term opposes the averaged velocity. The history
    // has to shift from the oldest entry up, or values would be overwritten before they are
    // copied. From a cleared history, s = 6 gives a new velocity of 0.1 but a weighted one of 0.1
    // / 6, so motion builds up over several steps.
    const float a = s + d * Weighted();
    h[0] = h[1];
    h[1] = h[2];
    h[2] = h[3];
    h[3] = h[3] + a * kStep;
    return Weighted() * kStep;
}

// ---------------------------------------------------------------- position follow car

PositionFollowCarBehavior::PositionFollowCarBehavior() {
    // The other tuning values stay zero until they are filled in, and a zero out-tension makes
    // orbit skip that angle's spring.
    params.accSpring = 1.5f;
    params.accDamper = 0.4f;
}

// Puts all three springs at rest and forgets the last wall push. Callers that set `pushed`
// themselves, as place does, must do so after this call.
void PositionFollowCarBehavior::ClearHistories() {
    accHistory.Clear();
    yawHistory.Clear();
    pitchHistory.Clear();
    pushed = 0;
}

void PositionFollowCarBehavior::StartShake(const VECTOR3* direction, float strength) {
    if (shakeFrames != 0 || !direction) return;
    shakeDirection = *direction;
    shakeAmplitude = strength * shakeAmplitudeFactor;
    // The fraction is dropped: with the default factor 15, strength 0.5 gives 7 updates, and a
    // strength below 1/15 gives none, so nothing shakes.
    shakeFrames = int32_t(strength * shakeLengthFactor);
}

void PositionFollowCarBehavior::StoreLayout(int layout) {
    if (layout >= 0 && layout < kViewLayouts) layouts[layout] = params;
}
// Replaces the whole set of tuning values but leaves the spring histories and accOffset alone, so
// the eye eases to the new arm's angles instead of restarting.
void PositionFollowCarBehavior::SelectLayout(int layout) {
    if (layout >= 0 && layout < kViewLayouts) params = layouts[layout];
}

// The returned text lives in this object's buffer and is overwritten by the next call.
const char* PositionFollowCarBehavior::GetDebugText() {
    if (!bodyOf(car)) {
        snprintf(debugText, sizeof debugText, "Bad Newton");
        return debugText;
    }
    snprintf(debugText, sizeof debugText, "Velocity Yaw: %0.3f, Pitch: %0.3f\nTheta Yaw: %0.3f, Pitch: %0.3f",
             double(yawHistory.Weighted()), double(pitchHistory.Weighted()), double(yawAngle), double(pitchAngle));
    return debugText;
}

bool PositionFollowCarBehavior::HoldWhileTumbling(CameraView* view) {
    NewtonBody* body = bodyOf(car);
    if (!body) return false;
    const VECTOR3& w = body->angularVelocity;
    // m[4] is the vertical part of the body's up axis: 1 when upright, below 0.707 once the car
    // leans more than about 45 degrees.
    const bool tumbling = std::fabs(w.y) > 2.0f || body->orientation.m[4] < 0.707f || std::fabs(w.x) > 1.0f ||
                          std::fabs(w.z) > 1.0f;
    // A body in holdoff cancels the hold, and Update then sets the eye straight onto the arm
    // through place.
    if (body->holdoff != 0) {
        snapCountdown = 0;
        return false;
    }
    // The countdown is armed once. Tumbling again halfway pauses it rather than restarting it from
    // 15, because it has to reach zero before it can be armed again.
    if (tumbling && snapCountdown == 0) snapCountdown = kTumbleHoldUpdates;
    if (snapCountdown != 0) {
        if (!tumbling && body->contactCounter == 0) --snapCountdown;
        // A fixed world offset: the eye does not turn with a rolling car.
        VECTOR3 eye = add(body->position, offsetFromCar);
        // The constraints work on a local eye. Update returns early during a hold and leaves
        // offsetFromCar as it was, so pushes from walls or cars do not pile up from one update to
        // the next.
        CameraKeepOutOfWalls(&contact, &eye, body, view->type == kBirdType ? 3.75f : 1.5f);
        CameraKeepAboveGround(&contact, &eye, 1.0f);
        CameraKeepOutOfCars(&eye, car, 1.0f);
        CameraUpdateContact(&eye, body, &contact);
        ClearHistories();
        orbitEye = eye;
        view->eye = eye;
    }
    return snapCountdown != 0;
}

void PositionFollowCarBehavior::stepAccelerationLag() {
    const float v = car->mSpeed;
    const float g = car->mLocalAccel.z;
    // At low speed the spring is dropped and the offset fades by 5% per update, so the eye drifts
    // back to its rest distance.
    if (!(v > kLagSpeed)) {
        accHistory.Clear();
        accOffset *= 0.95f;
    } else {
        // Speeding up gives a negative force, which lengthens the arm and lets the car pull ahead;
        // slowing down brings the eye closer. Under the brakes or handbrake the pull is three
        // times as strong.
        float force = -0.5f * g;
        if ((car->mBrakeFactor != 0.0f || car->mControls.handbrake) && g < 0.0f) force = -1.5f * g;
        // The side of the rest position the eye is on picks the spring pair, not the sign of the
        // acceleration.
        const bool ahead = accOffset > 0.0f;
        const float k = ahead ? params.deAccSpring : params.accSpring;
        const float damper = ahead ? params.deAccDamper : params.accDamper;
        // Damping scales with the root of the stiffness, so the damper value acts as a ratio and
        // keeps its feel when the spring is retuned. The minus sign is what SpringHistory::Step
        // expects.
        const float d = -std::sqrt(k > 0.0f ? k : 0.0f) * damper;
        float change = accHistory.Step(force - k * accOffset, d);
        // Falling back towards the rest position never overshoots it.
        if (accHistory.Weighted() * accOffset < 0.0f) {
            const float limit = std::fabs(accOffset);
            change = clampf(change, -limit, limit);
        }
        accOffset += change;
    }
    accOffset = clampf(accOffset, -3.0f, 1.0f);
}

// Sets the eye rigidly at the arm's end, without springs, for held look directions, the update
// after their release, and holdoff. Histories are cleared first so that orbit later resumes from
// rest.
void PositionFollowCarBehavior::place(CameraView* view, const VECTOR3* arm, float wallRadius) {
    NewtonBody* body = car->mBody;
    ClearHistories();
    VECTOR3 eye = add(body->position, toWorld(body->orientation, *arm));
    const VECTOR3 free = eye;
    pushed = CameraKeepOutOfWalls(&contact, &eye, body, wallRadius) ? 1 : 0;
    CameraKeepAboveGround(&contact, &eye, 1.0f);
    CameraKeepOutOfCars(&eye, car, pushed ? 1.5f : 1.0f);
    climbWhenPushedIn(&eye, free, add(body->position, {0.0f, params.armHeight, 0.0f}), std::hypot(arm->x, arm->z));
    CameraUpdateContact(&eye, body, &contact);
    // Unlike orbit, this keeps the constrained eye, so the next orbit starts from where the view
    // really stood.
    orbitEye = eye;
    view->eye = eye;
}

// Carries the last eye along with the car, turns its position into yaw and pitch in the car's
// frame, lets the springs pull both towards zero, and rebuilds the eye from the angles. The
// distance is not sprung here: it comes from the arm, which already includes accOffset.
void PositionFollowCarBehavior::orbit(CameraView* view, const VECTOR3* arm, float wallRadius) {
    NewtonBody* body = car->mBody;
    const float v = car->mSpeed;
    // Where last update's eye stands when it moves along with the car.
    VECTOR3 relative = sub(add(orbitEye, sub(body->position, previousCarPosition)), body->position);
    // Angles are measured about a centre armHeight above the car; the same height is added back
    // once the new point on the sphere is known.
    relative.y -= params.armHeight;
    const VECTOR3 local = toBody(body->orientation, relative);
    // Negating z makes zero yaw mean straight behind the car.
    yawAngle = MATH_atan2(local.x, -local.z);
    pitchAngle = MATH_atan2(local.y, std::sqrt(local.x * local.x + local.z * local.z));

    if (params.yawOutTension != 0.0f) {
        float k = -params.yawOutTension;
        // Beyond 1/16 of a turn the pull stiffens with the angle: at 1/8 of a turn the factor is
        // 2. At exactly 1/16 it is 1, so there is no jump at the threshold.
        if (std::fabs(yawAngle) > 1.0f / 16.0f) k *= 16.0f * std::fabs(yawAngle);
        float d = -std::sqrt(std::fabs(k)) * params.yawBackTension;
        if (yawHistory.Weighted() * yawAngle > 0.0f) d *= 2.0f;  // swinging away from behind the car
        yawAngle += yawHistory.Step(k * yawAngle, d);
    }
    if (params.pitchOutTension != 0.0f) {
        float k = -params.pitchOutTension;
        if (std::fabs(pitchAngle) > 1.0f / 24.0f) k *= 24.0f * std::fabs(pitchAngle);
        // The constant is 1 / kFastPitchSpeed, so the factor starts at 1 at the threshold and
        // reaches 2 at twice that speed.
        if (v > kFastPitchSpeed) k *= v * 0.037283104f;
        float d = -std::sqrt(std::fabs(k)) * params.pitchBackTension;
        if (pitchHistory.Weighted() * pitchAngle > 0.0f) d *= 2.0f;
        pitchAngle += pitchHistory.Step(k * pitchAngle, d);
    }
    if (v < kReverseSpeed && car->mGearByte == 0) {
        yawAngle *= 0.95f;
        pitchAngle *= 0.95f;
    }

    const float r = std::fabs(arm->z);
    float sy, cy, sp, cp;
    MATH_sincos(yawAngle, &sy, &cy);
    MATH_sincos(pitchAngle, &sp, &cp);
    // The inverse of the two atan2 calls above: zero yaw and pitch give (0, 0, -r), straight
    // behind.
    const VECTOR3 onSphere = {r * cp * sy, r * sp, -r * cp * cy};
    VECTOR3 eye = add(body->position, toWorld(body->orientation, onSphere));
    eye.y += params.armHeight;
    // Saved before the constraints and the shake, so neither feeds back into the springs; once a
    // wall is gone the view returns to the undisturbed orbit.
    orbitEye = eye;

    VECTOR3 kept = eye;
    // This first push uses the wall result of the previous update for its margin; the wall test
    // below then refreshes it.
    CameraKeepOutOfCars(&kept, car, pushed ? 1.5f : 1.0f);
    pushed = CameraKeepOutOfWalls(&contact, &kept, body, wallRadius) ? 1 : 0;
    CameraKeepAboveGround(&contact, &kept, 1.0f);
    // Repeated because the wall push may have moved the eye back into a car.
    CameraKeepOutOfCars(&kept, car, pushed ? 1.5f : 1.0f);
    climbWhenPushedIn(&kept, eye, add(body->position, {0.0f, params.armHeight, 0.0f}), r);
    if (!CameraUpdateContact(&kept, nullptr, &contact)) kept = orbitEye;  // off the road: unconstrained

    // Applied after the constraints and to the shown eye alone. Frames are counted down here, so a
    // shake pauses while the eye is held or placed.
    if (shakeFrames > 0 && view->type != kBirdType) {
        CameraWobble(&kept, shakeAmplitude, &shakeDirection);
        --shakeFrames;
    }
    view->eye = kept;
}

void PositionFollowCarBehavior::Update(CameraView* view) {
    NewtonBody* body = bodyOf(car);
    if (!view || !body) return;
    if (HoldWhileTumbling(view)) {
        // Keeps the reference position current during a hold; otherwise the next orbit would shift
        // the eye by all the distance the car covered meanwhile.
        previousCarPosition = body->position;
        return;
    }
    VECTOR3 arm = {0.0f, params.armHeight, -armReach(params)};
    const float wallRadius = view->type == kBirdType ? 3.75f : 1.5f;

    bool snap = false;
    const VQCameraDirector* owner = ownerOf(view);
    const bool back = owner && owner->lookBack, left = owner && owner->lookLeft, right = owner && owner->lookRight;
    if (back) arm.z = -arm.z;
    // With a reach of 4, arm.z is -4 and the eye goes to x = +4, the side opposite the look
    // direction.
    if (left) arm = {-arm.z, arm.y, 0.0f};
    if (right) arm = {arm.z, arm.y, 0.0f};
    if (back || left || right) {
        // Remembers that a look direction is held. On the first update after release the eye jumps
        // behind the car instead of swinging round through the springs.
        snapFlag = 1;
    } else if (snapFlag) {
        snapFlag = 0;
        snap = true;
    } else if (accelerationFlag && view->type != kBirdType) {
        stepAccelerationLag();
        arm.z += accOffset;
    }

    if (snap || snapFlag || body->holdoff != 0) place(view, &arm, wallRadius);
    else orbit(view, &arm, wallRadius);

    previousCarPosition = body->position;
    // The offset HoldWhileTumbling freezes if the car starts to tumble on a later update.
    offsetFromCar = sub(view->eye, body->position);
}

void PositionFollowCarBehavior::Reset(CameraView* view) {
    NewtonBody* body = bodyOf(car);
    if (!view || !body) return;
    offsetFromCar = scale(normalised(sub(view->eye, body->position)), armReach(params));
    // Gives the road search a starting face near the car before Update runs the constraints.
    contact = body->roadContact;
    previousCarPosition = body->position;
    // orbit reduces this point to angles, so its distance has no effect; on a level car it yields
    // zero yaw and pitch.
    const VECTOR3 behind = {0.0f, params.armHeight, -params.armLength};
    orbitEye = add(body->position, toWorld(body->orientation, behind));
    shakeFrames = 0;
    shakeAmplitude = 0.0f;
    shakeDirection = {0.0f, 0.0f, 0.0f};
    ClearHistories();
    // Must come last, since it reads the contact, the car position and the orbit eye set above.
    Update(view);
}

// ---------------------------------------------------------------- look at follow car

void LookAtFollowCarBehavior::Update(CameraView* view) {
    // -2 means no special aim, -1 looking back, and 0 or more is the neighbour index set by
    // AimAtPursuers. That index lasts only if AimAtPursuers runs after this method.
    aimingAt = -2;
    if (!view || !body || !body->GetOwnerCar()) return;
    const VECTOR3 e = view->eye;
    VECTOR3 p = body->position;
    const VECTOR3 u = view->up;
    if (view->type != kBirdType) {
        // The point moves forward along the car as the eye swings to its side.
        const VECTOR3 local = toBody(body->orientation, sub(e, p));
        // For an upright car s is 1 and the angle counts once; for a car on its side s is 0 and it
        // counts double.
        const float s = std::fabs(body->orientation.m[4]);
        const float a = clampf(std::fabs(2.0f * (1.0f - 0.5f * s) * MATH_atan2(local.x, -local.z)), 0.0f, 1.0f);
        // The angle is in turns, so an eye level with an upright car's side gives a = 0.25. With a
        // half length of 2 the lead heads for 0.5, closing 1/30 of the gap per update.
        lead += (a * body->halfExtents.z - lead) / 30.0f;
        p = add(p, toWorld(body->orientation, {0.0f, 0.0f, lead}));
    }
    VECTOR3 f = normalised(sub(p, e));
    // Looking almost along the up vector would make the cross product below vanish, so the aim
    // falls back to the car's centre.
    if (std::fabs(vdot(u, f)) > 0.99f) f = normalised(sub(body->position, e));
    const VECTOR3 right = normalised(cross(u, f));
    const VECTOR3 up = cross(f, right);
    float s, c;
    MATH_sincos(pitch, &s, &c);
    const VECTOR3 pitched = sub(scale(f, c), scale(up, s));  // a positive pitch looks down
    const VQCameraDirector* owner = ownerOf(view);
    if (owner && owner->lookBack) aimingAt = -1;
    // The target is one unit from the eye; it carries the direction, not the distance to the car.
    view->target = add(e, pitched);
}

void LookAtFollowCarBehavior::Reset(CameraView*) { lead = 0.0f; }

// Each qualifying neighbour blends the target towards itself on top of the earlier blends, so
// later ones in the list count for more. The caller must fill in the target beforehand, because it
// becomes the view's target even when nobody pulled.
bool LookAtFollowCarBehavior::AimAtPursuers(CameraView* view, VECTOR3* target) {
    if (!view || !target) return false;
    AI::System* ai = GetSubsystem<AI::System>(SLOT_AI);
    QVVehicle* car = ai ? ai->GetFocusCar() : nullptr;
    const NewtonBody* carBody = bodyOf(car);
    const AI::Entity* entity = carBody ? AI::EntityOf(car->mController) : nullptr;
    bool blended = false;
    const int count = entity ? entity->GetNeighbourCount() : 0;
    for (int i = 0; i < count; ++i) {
        AI::Entity* other = entity->GetNeighbour(i);
        AI::PursuitMember* member = other ? other->AsPursuitMember() : nullptr;
        const AI::Pursuit* pursuit = member ? member->GetPursuit() : nullptr;
        if (!pursuit || !pursuit->HasCop(other)) continue;
        AI::Car* cop = other->AsCar();
        const NewtonBody* b = cop ? cop->GetBody() : nullptr;
        if (!b) continue;
        const VECTOR3 offset = sub(b->position, carBody->position);
        const float distance = std::sqrt(vdot(offset, offset));
        if (distance > 40.0f) continue;
        const VECTOR3 local = toBody(carBody->orientation, offset);
        // Here z is not negated, so zero is straight ahead of the nose.
        const float angle = std::fabs(MATH_atan2(local.x, local.z));
        if (angle > 0.125f) continue;
        // Both factors reach zero at the cut-offs above, so a cop entering the range does not make
        // the view jump. Dead ahead at 20 m the root is 0.5 and the weight 0.25.
        const float root = (1.0f - 8.0f * angle) * (1.0f - 0.025f * distance);
        const float w = root * root;
        *target = add(scale(b->position, w), scale(*target, 1.0f - w));
        aimingAt = i;
        blended = true;
    }
    view->target = *target;
    return blended;
}

void LookAtFollowCarBehavior::StoreLayout(int layout) {
    if (layout >= 0 && layout < kViewLayouts) layoutPitch[layout] = pitch;
}
void LookAtFollowCarBehavior::SelectLayout(int layout) {
    if (layout >= 0 && layout < kViewLayouts) pitch = layoutPitch[layout];
}
const char* LookAtFollowCarBehavior::GetDebugText() {
    snprintf(debugText, sizeof debugText, "m_aimingAt: %d, m_dot: %0.3f", int(aimingAt), double(dot));
    return debugText;
}

// ---------------------------------------------------------------- field of view

float FovFollowCarBehavior::ComputeDesired() const {
    float c = baseFov;
    const float v = car ? car->mSpeed : 0.0f;
    // Widens by 1.4 per unit of speed above the threshold: 10 above it turns a base of 50 into 64.
    // The sum is capped at 170.
    if (v > kFovSpeed) c += (v - kFovSpeed) * 1.4f;
    return c < 170.0f ? c : 170.0f;
}

void FovFollowCarBehavior::Update(CameraView* view) {
    if (!enabled || !view) return;
    const float c = ComputeDesired();
    desiredFov = c;
    // Closes 5% of the gap per update, so about half of it is gone after 14 updates.
    currentFov += (c - currentFov) * 0.05f;
    view->fieldOfView = currentFov;
}

void FovFollowCarBehavior::Reset(CameraView* view) {
    if (!view || !view->owner) return;
    const int layout = GetViewLayout();
    if (layout < 0 || layout >= kViewLayouts) return;
    // Setting all three values together makes the change immediate, with no easing from the
    // previous field of view.
    baseFov = desiredFov = currentFov = layoutBase[layout];
}

void FovFollowCarBehavior::StoreLayout(int layout) {
    if (layout < 0 || layout >= kViewLayouts) return;
    // Stores the base, not the eased value, so a speed-widened view does not leak into the layout.
    layoutBase[layout] = baseFov;
    if (layout == 0) oneViewBase = baseFov;
}
void FovFollowCarBehavior::SelectLayout(int layout) {
    if (layout >= 0 && layout < kViewLayouts) baseFov = desiredFov = currentFov = layoutBase[layout];
}
const char* FovFollowCarBehavior::GetDebugText() {
    snprintf(debugText, sizeof debugText, "FOV: current=%0.2f, desired=%0.2f", double(currentFov), double(desiredFov));
    return debugText;
}

// ---------------------------------------------------------------- up vector

void UpVectorFollowCarBehavior::Update(CameraView* view) {
    if (!view) return;
    // Nothing feeds the roll yet: it stays 0 and the view stays upright.
    roll -= roll * rotationTension;
    const float angle = 0.01f * std::fabs(roll * roll * roll) * MATH_TWOPI / 360.0f;
    NewtonBody* body = bodyOf(car);
    VECTOR3 axis = body ? sub(view->eye, body->position) : VECTOR3{0.0f, 0.0f, 0.0f};
    axis.y = 0.0f;
    axis = normalised(axis);
    // With no angle or no axis there is nothing to turn about, so the view takes the unrotated up
    // vector.
    if (angle == 0.0f || vdot(axis, axis) == 0.0f) {
        view->up = upVector;
        return;
    }
    MATRIX3 turn;
    MATH_makerotaxis3(&axis, angle, &turn);
    // The result goes to the view; upVector stays unrotated, so turns do not add up over updates.
    MATH_transformpoints(1, &upVector, &turn, &view->up);
}

void UpVectorFollowCarBehavior::StoreLayout(int layout) {
    if (layout >= 0 && layout < kViewLayouts) layoutTension[layout] = rotationTension;
}
void UpVectorFollowCarBehavior::SelectLayout(int layout) {
    if (layout >= 0 && layout < kViewLayouts) rotationTension = layoutTension[layout];
}

// ---------------------------------------------------------------- constraints

bool CameraKeepOutOfWalls(RoadContact* contact, VECTOR3* eye, NewtonBody* body, float r) {
    QVVehicle* car = body ? body->GetOwnerCar() : nullptr;
    if (!car || !car->IsHumanDriven() || !eye || !contact) return false;
    const int cameraLayer = contact->face ? contact->face->Layer() : 0;
    // The car and the camera may touch faces on different layers, so the segment between them is
    // tested with the bits of both.
    const int layer = (body->roadContact.face ? body->roadContact.face->Layer() : 0) | cameraLayer;
    bool moved = false;
    VECTOR3 n, h;
    float top;
    // The eye seen from the car: never behind a wall between them.
    if (TestSegmentAgainstWorld(&body->position, eye, &n, &h, &top, car->mPlayerIndex, layer)) {
        // Signed distance of the eye from the wall in the x-z plane, negative when behind it. With
        // r = 1.5 and nd = -1 the eye moves 1.75 along a horizontal unit normal and ends 0.75 in
        // front.
        const float nd = n.x * (eye->x - h.x) + n.z * (eye->z - h.z);
        if (nd < 0.0f) {
            eye->x += n.x * (0.5f * r - nd);
            eye->z += n.z * (0.5f * r - nd);
            moved = true;
        }
    }
    // Then a ring of probes keeps it a radius away from any wall.
    for (int k = 0; k < 16; ++k) {
        float s, c;
        MATH_sincos(float(k) / 16.0f, &s, &c);
        const VECTOR3 probe = {eye->x + r * s, eye->y, eye->z + r * c};
        if (!TestSegmentAgainstWorld(eye, &probe, &n, &h, &top, car->mPlayerIndex, cameraLayer)) continue;
        // Negative by as much as the probe pokes through. With r = 1.5 and a wall 1 away, the
        // probe facing it gives -0.5 and the eye backs off to 1.5. Later probes start from the
        // corrected eye.
        const float e = n.x * (probe.x - h.x) + n.z * (probe.z - h.z);
        if (e < 0.0f) {
            eye->x -= n.x * e;
            eye->z -= n.z * e;
            moved = true;
        }
    }
    return moved;
}

void CameraKeepAboveGround(const RoadContact* contact, VECTOR3* eye, float clearance) {
    // A plane with normal.y of zero is vertical and has no single height at a given x and z.
    if (!contact || !contact->face || !eye || contact->normal.y == 0.0f) return;
    const float h = PlaneHeightAtXZ(&contact->normal, &contact->planePoint, eye);
    if (eye->y < h + clearance) eye->y = h + clearance;
}

bool CameraUpdateContact(const VECTOR3* eye, const NewtonBody* body, RoadContact* contact) {
    if (!eye || !contact) return false;
    if (body) *contact = body->roadContact;
    // The search runs on a copy, so a miss keeps the starting contact, which is the body's if one
    // was given.
    RoadContact found = *contact;
    if (!RoadMesh::FindFace(eye, &found)) return false;
    *contact = found;
    return true;
}

bool CameraPushOutOfBox(VECTOR3* point, const VECTOR3* position, const VECTOR3* half, const MATRIX3* orientation,
                        float margin, bool upper) {
    // Works in the box's own frame. Points inside the enlarged box are tested against the
    // ellipsoid that fits in it and moved along the box's up axis onto its surface, so the push
    // shrinks smoothly towards the edges and the corners are left alone.
    VECTOR3 l = toBody(*orientation, sub(*point, *position));
    const float a = half->x + margin, b = half->y + margin, c = half->z + margin;
    if (!(std::fabs(l.x) < a && std::fabs(l.y) < b && std::fabs(l.z) < c)) return false;
    // With `upper` the point leaves on the side of the centre where it already is; without it, on
    // the opposite side.
    float s = l.y > 0.0f ? 1.0f : -1.0f;
    if (!upper) s = -s;
    const float t = 1.0f - (l.x * l.x / (a * a) + l.z * l.z / (c * c));
    if (!(t >= 0.0f)) return false;
    // Height of the ellipsoid at this x and z: with a = 2, b = 1.7 and the point at x = 1, z = 0,
    // t is 0.75 and h about 1.47.
    const float h = std::sqrt(b * b * t);
    if (!(std::fabs(l.y) < h)) return false;
    l.y = s * h;
    VECTOR3 offset = toWorld(*orientation, l);
    offset.y = std::fabs(offset.y);  // never pushed under the car
    *point = add(*position, offset);
    return true;
}

bool CameraKeepOutOfCars(VECTOR3* eye, QVVehicle* car, float margin) {
    NewtonBody* body = bodyOf(car);
    if (!eye || !body) return false;
    // The followed car is handled first and needs no AI entity; the neighbours come from the
    // entity's list.
    bool result = CameraPushOutOfBox(eye, &body->position, &body->halfExtents, &body->orientation, margin, true);
    const AI::Entity* entity = AI::EntityOf(car->mController);
    if (!entity) return result;
    const int count = entity->GetNeighbourCount();
    for (int i = 0; i < count; ++i) {
        AI::Entity* other = entity->GetNeighbour(i);
        AI::Car* driven = other ? other->AsCar() : nullptr;
        NewtonBody* b = driven ? driven->GetBody() : nullptr;
        if (!b || !b->active) continue;
        if (MATH_distance(&b->position, eye) > 20.0f) break;  // nearest first: the rest are farther
        result = CameraPushOutOfBox(eye, &b->position, &b->halfExtents, &b->orientation, margin, true);
    }
    return result;
}

void CameraWobble(VECTOR3* eye, float amplitude, const VECTOR3* d) {
    if (!eye || !d || !(amplitude > 0.0f)) return;
    const float a = amplitude < 12.0f ? amplitude : 12.0f;
    const float t = float(SimTick);
    // Three sines of decreasing size: at amplitude 10 they add up to at most 0.195 before the
    // direction factor. The first one's frequency also grows with the amplitude, so harder shakes
    // are faster.
    const float a1 = 0.01f * a, a2 = 0.005f * a, a3 = 0.0045f * a;
    const float f1 = 0.03022285f * a * t, f2 = 0.3314868f * t, f3 = 0.02148678f * t;
    auto wave = [&](float m) { return a1 * MATH_sin(m * f1) + a2 * MATH_sin(m * f2) + a3 * MATH_sin(m * f3); };
    // Adding 1 lets a zero direction still shake every axis, while a component of -1 cancels its
    // axis.
    eye->x += (d->x + 1.0f) * wave(0.1235711f);
    eye->y += (d->y + 1.0f) * wave(1.0f);
    eye->z += (d->z + 1.0f) * wave(0.1175321f);
}
