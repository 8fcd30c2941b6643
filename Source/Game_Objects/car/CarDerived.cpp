// Derived car tables (see CarDerived.h).
#include "Source/Game_Objects/car/CarDerived.h"

#include <cmath>
#include <initializer_list>

#include "Source/World/Bodies/Newton.h"

namespace {

constexpr float kTurn = 6.28318530718f;
constexpr float kPi = 3.14159265359f;

// Angles are in turns, so a quarter circle is 0.25.
float turnsAtan2(float y, float x) { return std::atan2(y, x) / kTurn; }
// Zero maps to zero, which keeps infinities out of the tables.
float inverseOrZero(float v) { return v != 0.0f ? 1.0f / v : 0.0f; }
float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
// Holds the block's gear count to 0..kCarGearSlots, so loops over the gears stay inside the fixed
// arrays.
int gearLimit(const CarPhysicsParams& p) {
    return p.gearCount < 0 ? 0 : (p.gearCount > kCarGearSlots ? kCarGearSlots : p.gearCount);
}

}  // namespace

void CarInertiaFactors(int bodyShape, float* a, float* b) {
    switch (bodyShape) {
    case 1: case 3: case 7: *a = 0.6f; *b = 0.7f; break;
    case 4: case 5: *a = 0.65f; *b = 0.85f; break;
    case 6: *a = 0.65f; *b = 0.8f; break;
    default: *a = 0.83f; *b = 0.84f; break;
    }
}

void DeriveChassis(CarPhysicsParams* p, const CarBodyExtents& body, CarDerived* d) {
    const float wb = p->wheelBase, m = p->mass;
    d->frontAxleZ = wb / 2.0f;
    d->rearAxleZ = -wb / 2.0f;

    // The body comes as half extents, hence the doubling to full length, height and width.
    const float L = body.z * 2.0f, H = body.y * 2.0f, W = body.x * 2.0f;
    float a, b;
    CarInertiaFactors(p->bodyShape, &a, &b);
    d->pitchInertia = a * m * (L * L + H * H) * 0.25f;
    d->yawInertia = p->yawInertiaFactor * m * (L * L + W * W) * 0.2f;
    d->rollInertia = b * m * (H * H + W * W) * 0.33333334f;
    d->inversePitch = inverseOrZero(d->pitchInertia);
    d->inverseYaw = inverseOrZero(d->yawInertia);
    d->inverseRoll = inverseOrZero(d->rollInertia);

    // The pitch at which one end has moved by its full suspension travel over the wheelbase: 0.2
    // over 2.5 gives about 0.0127 turns. Roll uses the larger travel over the body's full width.
    d->rearPitchLimit = turnsAtan2(p->travelRear, wb);
    d->frontPitchLimit = turnsAtan2(p->travelFront, wb);
    d->rollLimit = turnsAtan2(p->travelFront > p->travelRear ? p->travelFront : p->travelRear, 2.0f * body.x);

    // Gear speed factors from the rear tyre's circumference.
    const float R = float(p->redLine), fd = p->FinalDrive();
    const float circumference = kPi * p->rearTyre.Radius() * 2.0f;
    const int count = gearLimit(*p);
    for (int i = 0; i < kCarGearSlots; ++i) {
        float rpmPerSpeed = 0.0f;
        if (i < count) {
            const float ratio = p->gearRatio[i] * fd;
            // Road speed at the red line. A circumference of 2 m, 6000 rpm and a total ratio of 10
            // give 2 * 100 / 10 = 20 m/s, so the factor below is 300 rpm per m/s.
            const float top = ratio != 0.0f ? circumference * (R / 60.0f) / ratio : 0.0f;
            rpmPerSpeed = top != 0.0f ? R / top : 0.0f;
        }
        d->rpmPerSpeed[i] = rpmPerSpeed;
    }
    // Slot 1 gets no speed factor whatever its ratio, and slot 0 is forced negative whatever the
    // sign of its ratio.
    d->rpmPerSpeed[1] = 0.0f;
    d->rpmPerSpeed[0] = -std::fabs(d->rpmPerSpeed[0]);
    for (int i = 0; i < count; ++i) {
        // Written back into the parameter block, so this has to run before BuildGearForceCurve and
        // DeriveDrivetrain's callers rely on the clamped values.
        p->gearEfficiency[i] = clampf(p->gearEfficiency[i], 0.0f, 1.0f);
        // The 0.01 stands in where there is no factor, as in slot 1, and avoids a division by
        // zero.
        d->speedPerRpm[i] = d->rpmPerSpeed[i] != 0.0f ? 1.0f / d->rpmPerSpeed[i] : 0.01f;
        d->driveRatio[i] = p->gearEfficiency[i] * fd * p->gearRatio[i];
        d->inverseTopSpeed[i] = inverseOrZero(d->speedPerRpm[i] * R);
    }

    d->maxSteer = turnsAtan2(wb, p->turningCircle);
    // The axle carrying more weight is nearer the centre of gravity: a wheelbase of 2.5 with a
    // front share of 0.6 gives 1.0 to the front and 1.5 to the rear, and bodyCentreZ becomes 0.25.
    d->cogToFront = wb * (1.0f - p->frontWeightShare);
    d->cogToRear = wb * p->frontWeightShare;
    d->bodyCentreZ = wb / 2.0f - d->cogToFront;
    d->bodyCentreY = p->cogHeight - body.y;
    d->frontalArea = p->height * p->frontTrack * 0.8f;
}

void InitWheels(CarPhysicsParams* p, const CarBodyExtents& body, CarDerived* d) {
    const float rF = p->frontTyre.Radius(), rR = p->rearTyre.Radius();
    d->frontTyreRadius = rF;
    d->rearTyreRadius = rR;
    for (int i = 0; i < 4; ++i) {
        const bool front = i < 2;
        const TyreParams& t = front ? p->frontTyre : p->rearTyre;
        CarWheelConstants& w = d->wheels[i];
        w = CarWheelConstants{};
        w.travel = front ? p->travelFront : p->travelRear;
        // An even quarter of the mass; the front weight share plays no part here.
        w.staticLoad = p->mass / 4.0f;
        w.radius = front ? rF : rR;
        w.inertia = 15.0f * w.radius * w.radius;
        w.inverseInertia = inverseOrZero(w.inertia);
        // The section width is scaled by a thousandth, so 225 becomes 0.225.
        const float width = float(t.sectionWidth) * 0.001f;
        w.spinInertia = w.inertia + width * width / 12.0f;
        w.inverseSpinInertia = inverseOrZero(w.spinInertia);
        // The square root is about 1 at a width of 0.215, and the clamp holds it at 0.9 for
        // anything narrower than about 0.174, including zero.
        w.widthGrip = clampf(std::sqrt(width > 0.0f ? width * 4.6511626f : 0.0f), 0.9f, 1.5f);
        w.gripClass = t.gripClass;
        w.peakFriction = t.peakFriction;
        w.reservedAngle = t.reservedAngle / 180.0f;
        w.driven = p->drivenWheels[i] ? 1 : 0;
        w.steers = front || p->rearWheelsSteer ? 1 : 0;
    }

    const bool f0 = d->wheels[0].driven, f1 = d->wheels[1].driven;
    const int rear = d->wheels[2].driven + d->wheels[3].driven;
    // The block's split survives only when all four wheels are driven. With no driven wheel it
    // becomes 0, which suits DeriveDrivetrain's fallback to the rear pair.
    if (!f0 || !f1) p->frontDriveRatio = 0.0f;
    else if (rear == 0) p->frontDriveRatio = 1.0f;
    else if (rear == 1) p->frontDriveRatio = 0.0f;
    // All four driven: the file's split stands.

    const float yF = -(body.y + std::fmin(0.0f, rF - rR)), yR = -(body.y + std::fmin(0.0f, rR - rF));
    const float wb = p->wheelBase;
    // Same order as the wheels, with the x sides swapped between front and rear. The end with the
    // larger tyres sits at the body's bottom and the other is raised by the radius difference:
    // radii of 0.30 and 0.35 lift the front by 0.05.
    const float pos[4][3] = {{-p->frontTrack / 2.0f, yF, wb / 2.0f},
                             {p->frontTrack / 2.0f, yF, wb / 2.0f},
                             {p->rearTrack / 2.0f, yR, -wb / 2.0f},
                             {-p->rearTrack / 2.0f, yR, -wb / 2.0f}};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k) d->wheels[i].position[k] = pos[i][k];

    // At most one of the two terms is nonzero; smaller front tyres give a negative angle, equal
    // ones give 0.
    d->rakeAngle = turnsAtan2(std::fmin(0.0f, rF - rR), wb) - turnsAtan2(std::fmin(0.0f, rR - rF), wb);
}

void DeriveDrivetrain(CarPhysicsParams* p, CarDerived* d) {
    d->engineInertiaTerm = inverseOrZero(p->flywheelInertiaFactor * 0.18076809f);
    d->finalDriveInertia = p->FinalDrive() * 0.1518f;
    const int count = gearLimit(*p);
    for (int i = 0; i < count; ++i) d->gearInertia[i] = p->gearRatio[i] * 0.013971239f;
    d->gearInertia[1] = 0.0f;
    // A block that drives no wheel becomes rear driven. This needs the flags InitWheels has set.
    if (!d->wheels[0].driven && !d->wheels[1].driven && !d->wheels[2].driven && !d->wheels[3].driven)
        d->wheels[2].driven = d->wheels[3].driven = 1;
    // The four shares add up to 1: a front ratio of 0.4 gives 0.2 to each front wheel and 0.3 to
    // each rear one.
    for (int i = 0; i < 4; ++i)
        d->wheels[i].torqueShare = i < 2 ? p->frontDriveRatio / 2.0f : 0.5f - p->frontDriveRatio / 2.0f;
}

float CarResistance(const CarPhysicsParams& p, const CarDerived& d, int speed) {
    const float v = float(speed);
    // Rolling resistance drops out below 1 m/s, so a standing car meets no resistance at all.
    const float rolling = v < 1.0f ? 0.0f : 0.011f + 0.00000274f * v * v;
    return v * v * p.aeroDrag * d.frontalArea * 0.5905f + rolling * 1.1f * kCarGravity * p.mass;
}

void BuildGearForceCurve(const CarPhysicsParams& p, const CarDerived& d, int gear, float out[kGearForceSpeeds]) {
    const bool inRange = gear >= 0 && gear < kCarGearSlots;
    const float radius = d.rearTyreRadius;
    for (int v = 0; v < kGearForceSpeeds; ++v) {
        out[v] = 0.0f;
        // A gear outside the table, or a tyre radius InitWheels has not filled yet, yields an
        // all-zero curve.
        if (!inRange || radius == 0.0f) continue;
        float rpm = float(v) * d.rpmPerSpeed[gear];
        // Catches a NaN as well as the negative rpm of slot 0.
        if (!(rpm >= 0.0f)) rpm = 0.0f;
        if (rpm > float(kTorqueTopRpm)) rpm = float(kTorqueTopRpm);
        // Speeds outside the engine's band keep zero force. With 300 rpm per m/s and a band of
        // 1000..6000, only 4 to 20 m/s get a value.
        if (rpm >= float(p.minRpm) && rpm <= float(p.redLine))
            out[v] = p.TorqueAt(int(std::lround(rpm))) * p.gearRatio[gear] * p.gearEfficiency[gear] *
                     p.FinalDrive() / radius;
    }
}

// Looks for the speed at which the next gear starts to pull harder than this one, net of
// resistance. The gear limit keeps gear + 1 inside the block's gears: a count of 7 allows gears 2
// to 5.
float ComputeShiftPoint(const CarPhysicsParams& p, const CarDerived& d, int gear) {
    if (gear < 2 || gear > gearLimit(p) - 2) return -1.0f;
    float a[kGearForceSpeeds], b[kGearForceSpeeds];
    BuildGearForceCurve(p, d, gear, a);
    BuildGearForceCurve(p, d, gear + 1, b);
    for (int v = 0; v < kGearForceSpeeds; ++v) {
        const float drag = CarResistance(p, d, v);
        // Both curves are floored at zero, so a gear that cannot overcome the resistance ties with
        // another such gear instead of beating it.
        a[v] = std::fmax(0.0f, a[v] - drag);
        b[v] = std::fmax(0.0f, b[v] - drag);
    }
    const int64_t midRpm = (int64_t(p.minRpm) + p.redLine) / 2;
    for (int v = 1; v < kGearForceSpeeds; ++v) {
        // The strict second test also keeps the divisor below positive.
        if (a[v - 1] >= b[v - 1] && a[v] < b[v]) {
            // Linear interpolation between whole speeds: a lead of 100 at 19 m/s that turns into a
            // deficit of 300 at 20 crosses at 19.25.
            const float s = float(v - 1) + (a[v - 1] - b[v - 1]) / ((a[v - 1] - b[v - 1]) + (b[v] - a[v]));
            // A crossing below the middle of the rpm band is passed over and the search goes on.
            if (std::llround(s * d.rpmPerSpeed[gear]) >= midRpm) return s * p.shiftPointCoefficient;
        }
    }
    // A gear with no speed per rpm has no speed to shift at: stay in it.
    if (d.rpmPerSpeed[gear] == 0.0f) return 12000.0f;
    // Without a usable crossing the shift comes at 70% of the red line in gear 2 and 75% above it:
    // for 6000 rpm and a factor of 300, at 14 or 15 m/s.
    const int64_t rpm = gear == 2 ? int64_t(p.redLine) * 7 / 10 : int64_t(p.redLine) * 3 / 4;
    return float(rpm) / d.rpmPerSpeed[gear];
}

void ComputeShiftSpeeds(CarPhysicsParams* p, const CarDerived& d) {
    const int count = gearLimit(*p);
    // Slots 0 and 1 and those from the last gear on have no computed shift; they get extremes far
    // outside the 0..134 m/s of the curves.
    for (int k = 0; k < kCarGearSlots; ++k) {
        if (k < 2) p->upShiftSpeed[k] = -10000.0f;
        else if (k <= count - 2) p->upShiftSpeed[k] = ComputeShiftPoint(*p, d, k);
        else p->upShiftSpeed[k] = 12000.0f;
    }
}

// The order matters: the shift speeds need the speed factors and frontal area from the chassis
// step and the rear tyre radius from the wheels, without which the curves would be zero. The
// drivetrain step needs the driven flags and the front ratio InitWheels settles.
void DeriveCar(CarPhysicsParams* p, const CarBodyExtents& body, CarDerived* d) {
    DeriveChassis(p, body, d);
    InitWheels(p, body, d);
    ComputeShiftSpeeds(p, *d);
    DeriveDrivetrain(p, d);
}

namespace {

// One scaling of a test point's coordinate (axis 0 x, 1 y, 2 z).
struct PointScale {
    // point indexes the body's testPoints.
    int8_t point, axis;
    float factor;
};

const PointScale kShape1[] = {{7, 1, 0.3f}, {6, 1, 0.3f}, {17, 1, 0.3f}, {4, 1, 0.5f}, {5, 1, 0.5f},
                              {14, 1, 0.5f}, {0, 2, 0.9f}, {1, 2, 0.9f}, {18, 2, 0.9f}, {4, 2, 0.9f},
                              {5, 2, 0.9f}, {14, 2, 0.9f}};
const PointScale kShape2[] = {{6, 2, 0.8f}, {17, 2, 0.8f}, {7, 2, 0.8f}, {9, 2, 0.95f}};
const PointScale kShape4[] = {{5, 2, 0.8f}, {14, 2, 0.9f}, {4, 2, 0.8f}, {7, 1, 0.3f},
                              {6, 1, 0.3f}, {17, 1, 0.4f}, {4, 1, 0.3f}, {5, 1, 0.3f}, {14, 1, 0.4f}};
const PointScale kShape6[] = {
    {15, 1, 0.8f}, {15, 0, 0.8f}, {16, 1, 0.8f}, {16, 0, 0.8f}, {5, 0, 0.6f},  {4, 0, 0.6f},  {5, 1, 0.3f},
    {4, 1, 0.3f},  {14, 1, 0.4f}, {5, 2, 0.72f}, {4, 2, 0.75f}, {14, 2, 0.72f}, {6, 0, 0.6f}, {7, 0, 0.6f},
    {3, 2, 0.8f},  {2, 2, 0.8f},  {21, 2, 0.9f}, {7, 1, 0.5f},  {6, 1, 0.5f},  {17, 1, 0.7f}, {22, 0, 0.8f},
    {22, 2, 0.9f}, {23, 0, 0.8f}, {23, 2, 0.9f}, {24, 0, 0.9f}, {24, 2, 0.9f}, {25, 0, 0.9f}, {25, 2, 0.9f}};
const PointScale kShape7[] = {{4, 1, 0.3f}, {5, 1, 0.3f}, {14, 1, 0.3f}};
const PointScale kShapeOther[] = {{7, 1, 0.3f}, {6, 1, 0.3f}, {17, 1, 0.3f},
                                  {4, 1, 0.4f}, {5, 1, 0.4f}, {14, 1, 0.4f}};

float& coordinate(VECTOR3& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

template <size_t N>
void scalePoints(NewtonBody* body, const PointScale (&list)[N]) {
    // Scales in place about the body's origin, so a second pass over the same points would shrink
    // them again.
    for (const PointScale& s : list) coordinate(body->testPoints[s.point], s.axis) *= s.factor;
}

}  // namespace

// Needs the tyre radii from InitWheels. The y values are shifted from where they stand, so a
// repeated call moves them further, while the z values are set outright.
void FitBodyToWheels(NewtonBody* body, const CarPhysicsParams& p, const CarDerived& d) {
    if (!body) return;
    const float rF = d.frontTyreRadius, rR = d.rearTyreRadius, wb = p.wheelBase;
    const float dF = std::fmin(0.0f, rF - rR), dR = std::fmin(0.0f, rR - rF);
    VECTOR3* t = body->testPoints;
    for (int i : {0, 1}) {
        // dF is zero or negative, so this raises the points at the end with the smaller tyres, by
        // the radius difference.
        t[i].y -= dF;
        t[i].z = wb / 2.0f + rF;
    }
    for (int i : {2, 3}) {
        t[i].y -= dR;
        t[i].z = -wb / 2.0f - rR;
    }
    for (int i : {13, 19, 20}) t[i].y += (rF + rR) / 2.0f;
    t[21].y += rR;
    t[21].z = -wb / 2.0f - rR;
}

// Meant to follow FitBodyToWheels when both are used: that one sets z of points 0 to 3 and 21
// outright and would discard the scalings made here.
void ApplyBodyShape(NewtonBody* body, const CarPhysicsParams& p, const CarDerived& d) {
    if (!body) return;
    switch (p.bodyShape) {
    case 0: case 3: break;
    case 1: scalePoints(body, kShape1); break;
    // The two lists share points but no coordinate, so nothing is scaled twice.
    case 2:
        scalePoints(body, kShape2);
        scalePoints(body, kShape4);
        break;
    case 4: scalePoints(body, kShape4); break;
    case 6: scalePoints(body, kShape6); break;
    case 7: scalePoints(body, kShape7); break;
    default: scalePoints(body, kShapeOther); break;
    }
    float first = 0.8f, second = 0.8f;
    switch (p.bodyShape) {
    case 0: case 7: first = 0.9f; second = 0.95f; break;
    case 1: first = 0.8f; second = 0.95f; break;
    case 6: first = 0.9f; second = 0.8f; break;
    default: break;
    }
    body->areaFactors.x = first;
    body->areaFactors.y = 1.0f;
    body->areaFactors.z = second;
    body->dragCoefficient = p.aeroDrag;
    // The same offset as bodyCentreZ, positive when the front axle carries more than half the
    // weight.
    body->comOffset.z = p.wheelBase / 2.0f - d.cogToFront;
    // Uses ten elevenths of the centre of gravity's height: 0.55 with a half height of 0.7 gives
    // 0.5 - 0.7 = -0.2.
    body->comOffset.y = p.cogHeight * 0.9090909f - body->halfExtents.y;
}
