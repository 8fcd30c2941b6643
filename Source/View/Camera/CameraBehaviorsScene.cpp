// The behaviours of the cameras that do not chase: the bumper mount, the
// bound look-at point, the pause and matrix orbits, the arrest-scene camera
// and the turntable.
#include <cmath>

#include "Source/Core/Game/GameRules.h"
#include "Source/Core/SystemManager.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/View/Camera/CameraBehaviors.h"
#include "Source/View/Camera/CameraDirector.h"
#include "Source/World/Bodies/Newton.h"
#include "nixa/math.h"
#include "Source/World/Characters/CharacterSystem.h"
#include "nixa/timer.h"

namespace {
// Compared with the director's camera type in LookAtMountOnCarBehavior, where it decides whose up
// vector the view takes.
constexpr int kBumperType = 3;

VECTOR3 row(const MATRIX3& m, int r) { return {m.m[3 * r], m.m[3 * r + 1], m.m[3 * r + 2]}; }
// Sums the matrix rows weighted by v, so row 0 is the body's side axis, row 1 its up axis and row
// 2 its forward axis in world space. It only rotates; callers add the body's position themselves.
VECTOR3 toWorld(const MATRIX3& m, const VECTOR3& v) {
    const VECTOR3 a = row(m, 0), b = row(m, 1), c = row(m, 2);
    return {a.x * v.x + b.x * v.y + c.x * v.z, a.y * v.x + b.y * v.y + c.y * v.z, a.z * v.x + b.z * v.y + c.z * v.z};
}
VECTOR3 add(const VECTOR3& a, const VECTOR3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
}  // namespace

// ---------------------------------------------------------------- bumper

void PositionMountOnCarBehavior::Update(CameraView* view) {
    if (!view || !body) return;
    VECTOR3 o = offset;
    // The height takes the place of offset.y, so only x and z of the stored offset reach the eye.
    o.y = height;
    if (const VQCameraDirector* owner = view->owner) {
        // The look flags are applied in turn and later ones overwrite earlier ones: a side look
        // cancels the z set by looking back, and right wins over left.
        if (owner->lookBack) o.z = -body->halfExtents.z;
        if (owner->lookLeft) {
            o.x = -body->halfExtents.x;
            o.z = 0.0f;
        }
        if (owner->lookRight) {
            o.x = body->halfExtents.x;
            o.z = 0.0f;
        }
    }
    VECTOR3 eye = add(body->position, toWorld(body->orientation, o));
    // No car constraint: the eye sits inside the car's own box.
    CameraKeepOutOfWalls(&contact, &eye, body, 1.5f);
    CameraKeepAboveGround(&contact, &eye, 1.0f);
    CameraUpdateContact(&eye, body, &contact);
    view->eye = eye;
}

// Drops the remembered road contact, so the next update does not start from one found at an
// earlier place.
void PositionMountOnCarBehavior::Reset(CameraView*) { RoadContact::Clear(&contact); }

void LookAtMountOnCarBehavior::Update(CameraView* view) {
    if (!view || !body) return;
    VECTOR3 d = direction;
    const VQCameraDirector* owner = view->owner;
    if (owner) {
        // These directions are in car axes and each replaces the one before, so right wins here
        // too, in step with the mount's choice of side.
        if (owner->lookBack == 1) d = {0.0f, 0.0f, -2.0f * body->halfExtents.z};
        if (owner->lookLeft) d = {-2.0f * body->halfExtents.x, 0.0f, 0.0f};
        if (owner->lookRight) d = {2.0f * body->halfExtents.x, 0.0f, 0.0f};
    }
    // On the bumper the horizon rolls with the car; with another camera type, or no director, it
    // stays level.
    if (owner && owner->GetCameraType() == kBumperType) view->up = row(body->orientation, 1);
    else view->up = {0.0f, 1.0f, 0.0f};
    // The target is built from view->eye, so the position behaviour has to write the eye first or
    // the aim lags behind it.
    view->target = add(view->eye, toWorld(body->orientation, d));
}

void LookAtPointBehavior::Update(CameraView* view) {
    if (view && point) view->target = *point;
}

// ---------------------------------------------------------------- orbits

void PositionPauseBehavior::Update(CameraView* view) {
    // The angle counts in turns and moves on even without a view or body. On reaching a full turn
    // either way it restarts at 0 and drops the remainder.
    angle += speed;
    if (angle >= 1.0f || angle <= -1.0f) angle = 0.0f;
    if (!view || !body) return;
    float s, c;
    MATH_sincos(angle, &s, &c);
    // The orbit lies in world axes, so a tilted car does not tilt it. The half-rate sine lifts the
    // eye by 1 at angle 0.5 and is back near 0 at the wrap, which hides the restart.
    VECTOR3 eye = {body->position.x + c * radiusX, body->position.y + MATH_sin(angle * 0.5f) + height,
                   body->position.z + s * radiusZ};
    CameraKeepOutOfWalls(&contact, &eye, body, 2.0f);
    CameraKeepAboveGround(&contact, &eye, 1.0f);
    CameraKeepOutOfCars(&eye, body->GetOwnerCar(), 2.0f);
    CameraUpdateContact(&eye, body, &contact);
    view->eye = eye;
}

void PositionMatrixBehavior::Update(CameraView* view) {
    angle += speed;
    if (angle >= 0.75f) {
        // One turn done: the camera takes itself off.
        angle = -0.25f;
        if (view && view->owner) view->owner->EndMatrixCamera();
    }
    if (!view || !body) return;
    float s, c;
    MATH_sincos(angle, &s, &c);
    // Unlike the pause orbit this one turns with the car. At angle -0.25 the cosine is 0 and the
    // sine -1, so the turn starts straight behind the car, and it ends there at 0.75. triggerValue
    // widens both radii alike.
    const VECTOR3 local = {(arm.x + triggerValue) * c, MATH_sin(angle * 0.5f) + arm.y, (arm.z + triggerValue) * s};
    VECTOR3 eye = add(body->position, toWorld(body->orientation, local));
    CameraKeepOutOfWalls(&contact, &eye, body, 1.5f);
    CameraKeepAboveGround(&contact, &eye, 1.0f);
    CameraKeepOutOfCars(&eye, body->GetOwnerCar(), 1.5f);
    CameraUpdateContact(&eye, body, &contact);
    view->eye = eye;
}

// ---------------------------------------------------------------- arrest scene

void ActorClipBehavior::Update(CameraView* view) {
    if (view) view->nearPlane = 0.1f;  // close actors are not clipped
}

void ActorTransformationBehavior::Update(CameraView* view) {
    CharacterSystem* characters = GetSubsystem<CharacterSystem>(SLOT_CHARACTER);
    // Without a character system or a camera matrix the view keeps what it last held.
    const float* m = characters ? characters->GetCameraMatrix() : nullptr;
    if (view && m) CameraViewFromMatrix(view, m);
}

void PositionSetupBehavior::Update(CameraView* view) {
    if (!view || !view->owner) return;
    const VECTOR3 focus = view->owner->focusPoint;
    view->target = focus;
    const uint32_t frequency = TIMER_getfrequency();
    // The angle comes from the clock, not from a count of updates, so the frame rate does not
    // change the turning speed. The whole turns are removed in double, before narrowing, to keep
    // the fraction exact after a long run: 12.25 turns give 0.25. A zero frequency keeps the last
    // angle.
    if (frequency != 0) {
        // speed turns per 1/60 s of wall-clock time
        const double turns = double(TIMER_gettick()) * double(speed) * 60.0 / double(frequency);
        angle = float(turns - std::floor(turns));
    }
    float s, c;
    MATH_sincos(angle, &s, &c);
    view->eye = {focus.x + c * radiusX, focus.y + height, focus.z + s * radiusZ};
    view->fieldOfView = view->baseFieldOfView = 75.0f;
    view->up = {0.0f, 1.0f, 0.0f};
}

void RollBehavior::Update(CameraView* view) {
    if (!view) return;
    const int keys = GetArrowKeyMask();
    float angle = 0.0f;
    if (keys & kRollLeftBit) angle += 0.5f * 0.005f;
    if (keys & kRollRightBit) angle -= 0.5f * 0.005f;
    // Both keys together cancel to exactly 0 and leave the up vector untouched.
    if (angle == 0.0f) return;
    VECTOR3 axis = {view->target.x - view->eye.x, view->target.y - view->eye.y, view->target.z - view->eye.z};
    MATH_normalize(&axis, &axis);
    MATRIX3 turn;
    MATH_makerotaxis3(&axis, angle, &turn);
    // Turning about the line of sight moves neither eye nor target. The result replaces view->up,
    // so the roll adds up from one update to the next.
    MATH_transformpoints(1, &view->up, &turn, &view->up);
}

// ---------------------------------------------------------------- helpers

void CameraViewFromMatrix(CameraView* view, const float* m) {
    if (!view || !m) return;
    view->eye = {m[12], m[13], m[14]};
    // The axes are read down the matrix columns but the position from its last row. The target is
    // the eye plus the third column.
    view->target = {m[12] + m[2], m[13] + m[6], m[14] + m[10]};
    view->up = {m[1], m[5], m[9]};
}

// Crosses the two lines as seen from above; t is the fraction along c to d and is not clamped, so
// the point may lie beyond either end. The height is taken from c and d alone. In (x, z), a (1,0),
// b (1,4), c (0,2), d (4,2) give num 4, den 16, t 0.25 and the point (1,2).
VECTOR3 SegmentIntersectXZ(const VECTOR3* a, const VECTOR3* b, const VECTOR3* c, const VECTOR3* d) {
    const float num = (a->x - c->x) * (b->z - a->z) - (a->z - c->z) * (b->x - a->x);
    const float den = (d->x - c->x) * (b->z - a->z) - (d->z - c->z) * (b->x - a->x);
    // Parallel lines have no crossing: the segment's start stands for it.
    const float t = den != 0.0f ? num / den : 0.0f;
    return {c->x + (d->x - c->x) * t, c->y + (d->y - c->y) * t, c->z + (d->z - c->z) * t};
}

// Bytes 0x60 to 0xA0 inclusive are a dead zone that gives 0. Outside it the value grows from the
// zone's edge, so there is no jump: 0x5F gives about -0.01, 0 gives -1, and 0xFF gives 95/96, just
// short of 1.
float AxisByteToFloat(uint8_t b) {
    if (b < 0x60) return (float(b) - float(0x60)) / 96.0f;
    if (b > 0xA0) return (float(b) - float(0xA0)) / 96.0f;
    return 0.0f;
}
