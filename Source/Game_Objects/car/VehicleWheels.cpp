// The four wheels of the physics car: which touch the road, how the car's
// weight is spread over them and moved by acceleration and body attitude,
// and how the suspension carries the body over the ground.
#include <cmath>

#include "Source/Core/BodyMath.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/World/Bodies/Newton.h"
#include "Source/World/Level/Surfaces.h"

using namespace body;

namespace {

// Works out wheel contact, wheel loads and the suspension of the physics car. UpdateWheelContacts
// records which wheels touch, and the other steps read that. DistributeLoads rewrites the wheel
// forces from the car's weight, so the two transfer methods, which adjust those forces, must come
// after it. SupportOnGround fits a plane through three wheels, derives the road and body angles
// that the load methods use, and turns the body by springs and dampers. Angles and angular
// velocities are in turns, hence the factors of two pi.
constexpr float kG = kCarGravity;
constexpr float kPi = 3.14159265f;

// NaN fails both comparisons and passes through unchanged, so callers that may have one test for
// it themselves.
float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
float atLeastZero(float v) { return v > 0.0f ? v : 0.0f; }  // NaN gives 0 too

// Wheels 0 and 1 front; 0 and 3 on the -x side.
bool isFront(int i) { return i < 2; }

// A zero track or wheelbase thus gives no load transfer instead of an infinite one.
float safeDiv(float num, float den) { return den != 0.0f ? num / den : 0.0f; }

}  // namespace

// ---------------------------------------------------------------- wheel record

void VehicleWheel::TakeConstants(const CarWheelConstants& c) {
    travel = c.travel;
    radius = c.radius;
    steers = c.steers;
    driven = c.driven;
    widthFactor = c.widthGrip;
    peakFriction = c.peakFriction;
    attachPoint = V(c.position[0], c.position[1], c.position[2]);
}

void VehicleWheel::Reset() {
    const NewtonBody* body = owner ? owner->mBody : nullptr;
    // Starts from the road contact the body already has; a wheel without an owner or body starts
    // from a cleared one.
    if (body) contact = body->roadContact;
    else RoadContact::Clear(&contact);
    steerAngle = camber = slipAngle = slipRatio = groundSpeed = spin = 0.0f;
    spinAccel = V(0, 0, 0);
    driveTorque = alignMoment = suspensionOffset = groundOffset = rotation = bump = 0.0f;
    surface = contact.face ? SURFACE_idOf(contact.face->surface) : 0;
    gripPeak = 1.0f;
    gripSlide = 0.8f;
    const float mass = owner ? owner->mParams.mass : 0.0f;
    force = V(0.0f, -0.25f * mass * kG, 0.0f);
    inContact = 1;
    // Replaces the radius from TakeConstants with the derived one of the axle, so calling
    // TakeConstants after this would undo it.
    if (owner) radius = isFront(index) ? owner->mDerived.frontTyreRadius : owner->mDerived.rearTyreRadius;
}

// ---------------------------------------------------------------- contacts

void QVVehicle::UpdateWheelContacts() {
    mWheelsOnGround = 0;
    // Without a body the count is 0, but the wheels keep their last contact state.
    if (!mBody) return;
    VECTOR3 position = mBody->position;
    MATRIX3 orientation = mBody->orientation;
    // Moves local copies one step ahead, so contact is judged where the car will be; the body
    // itself is not changed.
    NEWTON_predictpose(kStepTime, &mBody->velocity, &mBody->angularVelocity, &position, &orientation,
                       &mBody->comOffset);
    for (VehicleWheel& w : mWheels) {
        VECTOR3 p = Add(position, Mul(w.attachPoint, orientation));
        const float y0 = p.y;
        // Off the mesh the point keeps its height: the wheel counts as
        // touching with its suspension at rest.
        if (!RoadMesh::GroundHeight(&w.contact, &p) || !std::isfinite(p.y)) p.y = y0;
        float d = p.y - y0;
        // Still needed after the test above: if the attach point's own height is not finite, so is
        // the difference.
        if (!std::isfinite(d)) d = 0.0f;
        // d is the ground's height relative to the attach point, negative when the ground is
        // below. With travel 0.2 and ground offset 0.05 the limit is -0.15: ground 0.1 below
        // touches, ground 0.18 below does not.
        w.inContact = d > w.groundOffset - w.travel ? 1 : 0;
        if (w.inContact) ++mWheelsOnGround;
        w.surface = w.contact.face ? SURFACE_idOf(w.contact.face->surface) : 0;
        // The range is uneven: with travel 0.2 it runs from -0.2 to 0.06.
        w.suspensionOffset = clampf(d, -w.travel, 0.3f * w.travel);
    }
}

void QVVehicle::UpdateWheelBumps() {
    // All four wheels are gathered for a single call, and only the bumps are copied back. Contact
    // and surface come from UpdateWheelContacts, and the last bump goes in as input.
    WheelBumpCar car;
    car.distance = mState.distance;
    car.forwardSpeed = mLocalVelocity.z;
    for (int i = 0; i < 4; ++i) {
        const VehicleWheel& w = mWheels[i];
        WheelBumpWheel& b = car.wheel[i];
        b.onGround = w.inContact != 0;
        b.tyreBlown = mDamage.IsTireBlown(i);
        // From turns to radians: a rotation of 0.25 becomes about 1.57.
        b.rotation = w.rotation * kTwoPi;
        b.radius = w.radius;
        b.suspensionTravel = w.travel;
        b.surface = w.surface;
        b.bump = w.bump;
    }
    ComputeWheelSurfaceBumps(&car);
    for (int i = 0; i < 4; ++i) mWheels[i].bump = car.wheel[i].bump;
}

// ---------------------------------------------------------------- loads

void QVVehicle::DistributeLoads() {
    // With fewer than two wheels down the forces of the last call stay in place.
    if (mWheelsOnGround < 2) return;
    const float M = mParams.mass;
    const float a = mDerived.cogToFront, b = mDerived.cogToRear;
    const float L = a + b;
    float load[4];
    // These are masses until multiplied by the factor below. The nearer axle carries more: for
    // mass 1000, a = 1 and b = 1.5, each front wheel gets 500 / 2.5 * 1.5 = 300 and each rear
    // wheel 200.
    load[0] = load[1] = safeDiv(M * 0.5f, L) * b;
    load[2] = load[3] = safeDiv(M * 0.5f, L) * a;

    const float hs = mParams.cogHeight / 1.1f;
    // A positive ground roll moves load to wheels 0 and 3, a negative one to 1 and 2. What one
    // wheel of an axle gains the other loses, so the sum stays the same.
    const float Df = (load[0] + load[1]) / 2.0f * safeDiv(hs, mParams.frontTrack) * kPi * mGroundRoll;
    const float Dr = (load[3] + load[2]) / 2.0f * safeDiv(hs, mParams.rearTrack) * kPi * mGroundRoll;

    bool taken[4] = {false, false, false, false};
    // Hands over the whole load of a lifted wheel, so the total is kept.
    auto give = [&](int to, int from) {
        load[to] += load[from];
        load[from] = 0.0f;
        taken[from] = true;
    };
    const bool c0 = mWheels[0].inContact, c1 = mWheels[1].inContact;
    const bool c2 = mWheels[2].inContact, c3 = mWheels[3].inContact;
    const int count = int(c0) + int(c1) + int(c2) + int(c3);
    if (count == 4) {
        load[0] += Df, load[1] -= Df, load[3] += Dr, load[2] -= Dr;
    } else if (count == 3) {
        // The lifted wheel's load goes to its partner on the same axle, and only the axle with
        // both wheels down gets the roll shift. With 300 in front and 200 behind, lifting wheel 2
        // leaves wheel 3 with 400.
        if (!c0) {
            give(1, 0);
            load[3] += Dr, load[2] -= Dr;
        } else if (!c1) {
            give(0, 1);
            load[3] += Dr, load[2] -= Dr;
        } else {
            load[0] += Df, load[1] -= Df;
            if (!c2) give(3, 2);
            else give(2, 3);
        }
    } else if (count == 2) {
        if (c0 && c1) {
            // A whole axle is up, so each wheel passes its load along its own side: 3 to 0 and 2
            // to 1. In the other pairings each axle still has one wheel down, which takes its
            // partner's load.
            give(0, 3), give(1, 2);
            load[0] += Df, load[1] -= Df;
        } else if (c2 && c3) {
            give(3, 0), give(2, 1);
            load[3] += Dr, load[2] -= Dr;
        } else if (c0 && c3) {
            give(0, 1), give(3, 2);
        } else if (c1 && c2) {
            give(1, 0), give(2, 3);
        } else if (c1 && c3) {
            give(1, 0), give(3, 2);
        } else {  // 0 and 2
            give(0, 1), give(2, 3);
        }
    }

    // Lean on a banked turn; a car that is not turning (or whose radius is
    // not a usable number) gets no extra load rather than a division by zero.
    float c = 0.0f;
    if (mYawTurnRadius != 0.0f && std::isfinite(mYawTurnRadius))
        c = mSpeed * mSpeed * MATH_sin(mGroundRoll) / mYawTurnRadius;
    if (!std::isfinite(c)) c = 0.0f;
    // The lean only ever adds load, whatever its sign, and by at most 10. Speed 30, radius 100 and
    // a bank whose sine is 0.1 give 900 * 0.1 / 100 = 0.9.
    const float factor = kG + std::fmin(std::fabs(c), 10.0f);
    for (int i = 0; i < 4; ++i) {
        VehicleWheel& w = mWheels[i];
        // Replaces the whole vector, so earlier transfers and any sideways force are gone after
        // this.
        w.force = V(0.0f, taken[i] ? 0.0f : atLeastZero(load[i] * factor), 0.0f);
    }
}

void QVVehicle::TransferLoadByAcceleration() {
    // A quarter turn is 90 degrees; on steeper ground the loads stay as they are.
    if (std::fabs(mGroundPitch) > 0.25f) return;
    const float hs = mParams.cogHeight / 1.1f;
    const float a = mDerived.cogToFront, b = mDerived.cogToRear;
    const float L = a + b;
    const float M = mParams.mass;
    if (std::fabs(mLocalAccel.z) > kG * 0.02f) {
        // Forward acceleration gives a negative t, which lightens the front and loads the rear.
        // With hs 0.5, L 2.5, acceleration 5 and mass 1000, t is -500 for each front wheel.
        const float t = -safeDiv(hs, L) * mLocalAccel.z * M * 0.5f;
        for (int i = 0; i < 4; ++i) {
            VehicleWheel& w = mWheels[i];
            w.force.y = atLeastZero(w.force.y + (isFront(i) ? t : -t));
        }
    }
    // The speed that yaw gives the axle farther from the centre of gravity, so a car spinning on
    // the spot also counts as moving.
    const float yawReach = std::fmax(a, b) * mLocalAngularVelocity.y * kTwoPi;
    if (std::fabs(mLocalAccel.x) > kG * 0.02f && std::fabs(mSpeed) + std::fabs(yawReach) > 6.0f) {
        const float Ff = std::fmax(hs - mDerived.frontTyreRadius * 0.8f, 0.0f);
        const float Fr = std::fmax(hs - mDerived.rearTyreRadius * 0.8f, 0.0f);
        // Force divided by gravity gives the mass on the axle, already changed by the fore and aft
        // transfer above. Acceleration towards +x loads the -x wheels, 0 and 3.
        const float J = safeDiv((mWheels[1].force.y + mWheels[0].force.y) / kG * Ff * mLocalAccel.x, mParams.frontTrack);
        const float N = safeDiv((mWheels[2].force.y + mWheels[3].force.y) / kG * Fr * mLocalAccel.x, mParams.rearTrack);
        mWheels[0].force.y = atLeastZero(mWheels[0].force.y + J);
        mWheels[1].force.y = atLeastZero(mWheels[1].force.y - J);
        mWheels[3].force.y = atLeastZero(mWheels[3].force.y + N);
        mWheels[2].force.y = atLeastZero(mWheels[2].force.y - N);
    }
}

void QVVehicle::TransferLoadByBodyAngles() {
    if (std::fabs(mGroundPitch) > 0.25f || mWheelsOnGround == 0) return;
    const float a = mDerived.cogToFront, b = mDerived.cogToRear;
    const float L = a + b;
    const float yawReach = std::fmax(a, b) * mLocalAngularVelocity.y * kTwoPi;
    // A car that is nearly at rest gets no load from its body angles.
    if (std::fabs(mSpeed) + std::fabs(yawReach) <= 0.25f) return;
    const float W = SprungMass() * kG;
    const float stiffness = mParams.frontRollStiffness + mParams.rearRollStiffness;
    const float sf = safeDiv(mParams.frontRollStiffness, stiffness);
    const float sr = safeDiv(mParams.rearRollStiffness, stiffness);
    auto add = [&](int i, float d) {
        // Wheels in the air are skipped, so their share is not handed to another wheel.
        if (mWheels[i].inContact) mWheels[i].force.y += d;
    };
    const float roll = MATH_sin(-mBodyRoll);
    const float m = roll * sr * W, n = roll * sf * W;
    add(0, m), add(1, -m), add(3, n), add(2, -n);
    // Nose up is positive, so the negated angle lightens the front wheels and loads the rear ones.
    const float pitch = 2.0f * MATH_sin(-mBodyPitch);
    const float p = safeDiv(pitch, L) * sr * W * a;
    const float q = safeDiv(pitch, L) * sf * W * b;
    add(0, p), add(1, p), add(2, -q), add(3, -q);
    // Clamped once, after both parts: a force of 100 with -150 from roll and +100 from pitch must
    // end at 50, and clamping in between would make it 100.
    for (VehicleWheel& w : mWheels) w.force.y = atLeastZero(w.force.y);
}

float QVVehicle::RollSpringRate() const {
    // Rate per degree: the springs less the tipping moment of the sprung weight. It can fall below
    // zero for a high, soft car, which is why the damping below guards its square root.
    return (mParams.frontRollStiffness + mParams.rearRollStiffness) -
           SprungMass() * kG * mParams.cogHeight * 0.3181818f * kPi / 180.0f;
}

// ---------------------------------------------------------------- suspension

namespace {

// Is p inside the quadrilateral q (wheel order) in x-z? Each edge test is a
// cross product that must be >= 0 for one winding; either winding is taken.
bool insideXZ(const VECTOR3& p, const VECTOR3 q[4]) {
    bool allPos = true, allNeg = true;
    for (int i = 0; i < 4; ++i) {
        const VECTOR3& a = q[i];
        const VECTOR3& b = q[(i + 1) & 3];
        // For the square (0,0), (2,0), (2,2), (0,2), the point (1,1) gives 2 on each edge and is
        // inside; (3,1) gives 2 and then -2, so it is outside. A point on an edge gives 0 and
        // counts as inside.
        const float c = (b.x - a.x) * (p.z - a.z) - (b.z - a.z) * (p.x - a.x);
        if (c < 0.0f) allPos = false;
        if (c > 0.0f) allNeg = false;
    }
    return allPos || allNeg;
}

}  // namespace

// Returns 1 when the suspension carries the car. An early return gives 0 and leaves the body's
// motion and the last angles untouched.
int32_t QVVehicle::SupportOnGround() {
    mSupportedOnGround = false;
    NewtonBody* body = mBody;
    const float M = mParams.mass;
    const float a = mDerived.cogToFront, b = mDerived.cogToRear;
    const float L = a + b;
    // A car without tables has no suspension to carry it.
    if (!body || !(M > 0.0f) || !(L > 0.0f) || !(mDerived.pitchInertia > 0.0f) || !(mDerived.rollInertia > 0.0f))
        return 0;
    const MATRIX3& R = body->orientation;
    VECTOR3 attach[4];
    for (int i = 0; i < 4; ++i) attach[i] = Add(body->position, Mul(mWheels[i].attachPoint, R));
    // The body's position must lie above the wheel rectangle, which a car tipped far onto its side
    // fails.
    if (!insideXZ(body->position, attach)) return 0;
    const float maxTravel = std::fmax(mParams.travelFront, mParams.travelRear);

    VECTOR3 ground[4], normal[4];
    float h[4];
    float lowest = 0.0f;
    for (int i = 0; i < 4; ++i) {
        // A copy for each wheel, so these probes do not move the body's own road contact.
        RoadContact contact = body->roadContact;
        VECTOR3 g = attach[i];
        if (RoadMesh::GroundHeight(&contact, &g) && contact.face) normal[i] = contact.normal;
        else {
            // Put back because the failed query may have changed the point; the wheel then has
            // level ground at its own attach height.
            g = attach[i];
            normal[i] = V(0, 1, 0);
        }
        g.y -= mWheels[i].groundOffset;
        ground[i] = g;
        h[i] = attach[i].y - g.y;
        if (i == 0 || h[i] < lowest) lowest = h[i];
    }
    // Even the lowest attach point is beyond the suspension's travel, so the car is in the air.
    if (lowest > maxTravel) return 0;

    int chosen[3];
    int taken = 0;
    const VECTOR3 com = Add(body->position, Mul(body->comOffset, R));
    const VECTOR3 w = Scale(body->angularVelocity, kTwoPi);
    for (int i = 0; i < 4 && taken < 3; ++i) {
        const VECTOR3 v = Add(body->velocity, Cross(w, Sub(attach[i], com)));
        // Estimates the gap a thirtieth of a second ahead, including the speed gravity adds by
        // then. Falling at 3 alone closes the gap by 0.1.
        const float reach = (Dot(v, normal[i]) - kG / 30.0f) / 30.0f + h[i] - mWheels[i].groundOffset;
        if (reach < maxTravel || mWheels[i].inContact) chosen[taken++] = i;
    }
    // A plane needs three points. If all four wheels qualify, the first three in order are used
    // and wheel 3 is left out.
    if (taken < 3) return 0;

    const VECTOR3 nAw = COLLIDE_triangleupnormal(attach[chosen[0]], attach[chosen[1]], attach[chosen[2]]);
    const VECTOR3 nG = COLLIDE_triangleupnormal(ground[chosen[0]], ground[chosen[1]], ground[chosen[2]]);
    const MATRIX3& toBody = body->inverseOrientation;
    const VECTOR3 nA = Mul(nAw, toBody);
    const VECTOR3 nGb = Mul(nG, toBody);
    VECTOR3 wb = Mul(body->angularVelocity, toBody);

    const VECTOR3 right = Row(R, 0), up = Row(R, 1), forward = Row(R, 2);
    // The y parts of the three rows are world up as seen from the body. Subtracting the road
    // normal's angle in that same frame cancels the body's own tilt and leaves the slope of the
    // road.
    mGroundPitch = MATH_atan2(forward.y, up.y) - MATH_atan2(nGb.z, nGb.y) + mDerived.rakeAngle;
    mGroundRoll = MATH_atan2(right.y, up.y) - MATH_atan2(nGb.x, nGb.y);
    const VECTOR3 base = Sub(body->position, Scale(up, body->halfExtents.y));
    mBodyHeave = std::fmax(0.0f, Dot(Sub(base, ground[chosen[0]]), nG));
    // Pitch is positive nose up: then, as with the roll, a positive angle
    // takes a positive spin to come back, and turning the body by the angle
    // lays it back onto the road plane. Counted nose down, the spring pushed
    // the nose further and the car frame held twice the body's pitch.
    mBodyPitch = clampf(MATH_atan2(nGb.z, nGb.y) - MATH_atan2(nA.z, nA.y), -MATH_atan2(mParams.travelRear, L),
                        MATH_atan2(mParams.travelFront, L));
    const float rollLimit = mDerived.rollLimit;
    mBodyRoll = clampf(MATH_atan2(nA.x, nA.y) - MATH_atan2(nGb.x, nGb.y), -rollLimit, rollLimit);

    const float s = SprungMass() / M;
    // The rate depends on the end that dips: front springs for nose down, rear for nose up. The
    // weight's tipping moment per degree is taken off.
    const float Kpitch = 2.0f * (mBodyPitch < 0.0f ? mParams.frontRollStiffness : mParams.rearRollStiffness) -
                         SprungMass() * mParams.cogHeight * 0.45454544f * kG * 0.017453292f;
    const float Kroll = RollSpringRate();
    // The factor 57.29 makes the rate per radian; the guard keeps a negative rate from giving NaN.
    const float Dpitch = std::sqrt(std::fmax(0.0f, Kpitch * 57.2957763f * mDerived.pitchInertia * s));
    const float Droll = std::sqrt(std::fmax(0.0f, Kroll * 57.2957763f * mDerived.rollInertia * s));
    const float damper = wb.x > 0.0f ? mParams.damperFront : mParams.damperRear;
    const float meanDamper = (mParams.damperFront + mParams.damperRear) / 2.0f;
    // The spring rates are per degree (the dampers turn them into per-radian
    // rates) and the angles are in turns: 360 degrees to the turn. With half
    // that, hard braking or full throttle pitched the body past its travel
    // and lifted one axle off the road.
    const float pitchTorque = mBodyPitch * Kpitch * 360.0f - Dpitch * damper * 2.0f * wb.x * kTwoPi;
    // The last factor equals 1 / (30 * two pi): a thirtieth of a second of torque, turned back
    // into turns per second. Only x and z change here, so the yaw spin is kept.
    wb.x += pitchTorque * mDerived.inversePitch * s * 0.005305165f;
    const float rollTorque = mBodyRoll * Kroll * 360.0f - Droll * meanDamper * 2.0f * wb.z * kTwoPi;
    wb.z += rollTorque * mDerived.inverseRoll * s * 0.005305165f;
    const VECTOR3 newAngular = Mul(wb, R);
    // A result that is not finite is dropped, and the body keeps its old spin.
    if (Finite(newAngular)) body->angularVelocity = newAngular;

    // Taken before the velocity is corrected, so the bottom-out below still gets the real impact
    // speed.
    const float Vn = Dot(nG, body->velocity);
    if (lowest <= 0.0f) {
        // lowest is negative here, so subtracting lifts the body: -0.02 moves it 0.02 along the
        // normal. Only speed into the road is removed; a car already rising keeps its motion.
        if (lowest < 0.0f) body->position = Sub(body->position, Scale(nG, lowest));
        if (Vn < 0.0f) body->velocity = Add(body->velocity, Scale(nG, -Vn));
    }
    // Coming down from unsupported motion onto the suspension bottoms it out.
    if (body->contactCounter != 0 && Vn < 0.0f) OnBottomOut(-Vn);
    mSupportedOnGround = true;
    return 1;
}
