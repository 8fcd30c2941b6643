// One 1/30 s physics step of a car: controls, sprung-body attitude, the
// three dynamics branches (upset, airborne, on its wheels), aerodynamics and
// the car's share of the body's velocity. The body itself is moved by the
// collision step; this only changes its velocities.
//
// Nothing here reads a clock or a random number: the same controls and the
// same start give the same car bit for bit.
#include <algorithm>
#include <cmath>

#include "Source/Core/BodyMath.h"
#include "Source/Core/GameClock.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/World/Bodies/Newton.h"
#include "Source/World/Level/Surfaces.h"

using namespace body;

namespace {

// Turns a car's contacts and controls into new linear and angular velocity for its body.
// UpdatePhysics rebuilds the sprung attitude first, since the local velocities are measured in
// that frame, then picks one branch from the road normal and the wheels on the ground. The wheels'
// force vectors carry the result between steps: the aerodynamic methods alter their vertical part,
// and ComputeForces sums the rest into mLocalAccel. UpdatePhysics turns that into mWorldAccel,
// which IntegrateVelocity applies to the body. Until RaceStarted is set, the same path runs but
// the car is held in place.
constexpr float kG = kCarGravity;
constexpr float kDt = QVVehicle::kStepTime;

float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
float atLeastZero(float v) { return v > 0.0f ? v : 0.0f; }

MATRIX3 mul3(const MATRIX3& a, const MATRIX3& b) {
    MATRIX3 out;
    MATH_matmul3(&a, &b, &out);
    return out;
}

// Body velocity (world) / (2 pi x angular velocity about one axis).
float turnRadius(float velocity, float angular) {
    // A zero or tiny rate would give infinity or NaN, so both ends return the no-turn value.
    // Velocity 20 at rate 0.5 gives 20 / (6.283 x 0.5), about 6.37.
    if (angular == 0.0f) return QVVehicle::kNoTurnRadius;
    const float r = velocity / (kTwoPi * angular);
    return std::isfinite(r) ? r : QVVehicle::kNoTurnRadius;
}

}  // namespace

// ---------------------------------------------------------------- the step

void QVVehicle::UpdatePhysics() {
    NewtonBody* body = mBody;
    if (!body) return;
    ++mPhysicsSteps;

    // Has to come before the two products below: it rebuilds mWorldToBody, and with the old matrix
    // the local velocities would be in the previous step's frame.
    UpdateSprungBody();
    mLocalAngularVelocity = Mul(body->angularVelocity, mWorldToBody);
    mLocalVelocity = Mul(body->velocity, mWorldToBody);

    mYawTurnRadius = turnRadius(body->velocity.z, body->angularVelocity.y);
    mPitchTurnRadius = turnRadius(body->velocity.z, body->angularVelocity.x);
    // Vertical motion is left out and the sign tells the direction: x 3 and z -4 give -5.
    mSpeed = std::sqrt(mLocalVelocity.x * mLocalVelocity.x + mLocalVelocity.z * mLocalVelocity.z);
    if (mLocalVelocity.z < 0.0f) mSpeed = -mSpeed;
    // Taking the size of z keeps the angle within a quarter turn either way, so x 1 gives about
    // 0.785 for z 1 and for z -1 alike.
    mSideSlip = MATH_atan2(mLocalVelocity.x, std::fabs(mLocalVelocity.z));
    if (std::isnan(mSideSlip)) mSideSlip = 0.0f;

    UpdateWheelContacts();
    UpdateWheelBumps();
    UpdateControls();
    for (VehicleWheel& w : mWheels) w.spinAccel = V(0, 0, 0);
    mSteerOutput = ComputeSteering();
    for (VehicleWheel& w : mWheels) w.UpdateSteerAngle(mSteerOutput);

    // 0.85 is the cosine of about 32 degrees between the body's up axis and the road normal. It is
    // tested before the wheel count, so a car leaning further is upset even with its wheels
    // touching.
    if (body->roadNormalInBody.y < 0.85f) {
        // Upset: on its side or roof.
        for (VehicleWheel& w : mWheels)
            if (!w.inContact || !(w.force.y > 0.0f)) w.force = V(0, 0, 0);
        // This branch does not go through IntegrateVelocity; the drag method writes the body's
        // velocity itself.
        ApplyUpsetDrag();
        UpdateDrivetrain();
    } else if (mWheelsOnGround <= 1) {
        // Airborne or balanced on one wheel.
        for (VehicleWheel& w : mWheels) w.force = V(0, 0, 0);
        ApplyDownforce();
        // Double what ComputeForces gives for the same downforce: 1000 with an inverse mass of
        // 0.001 yields -2 here and -1 there. Gravity is not part of this sum.
        mLocalAccel = V(0.0f, -2.0f * mDownforce * body->inverseMass, 0.0f);
        mWorldAccel = Mul(mLocalAccel, mBodyToWorld);
        IntegrateVelocity();
        ApplyDragAndLift();
        UpdateDrivetrain();
    } else {
        DistributeLoads();
        const bool computer = IsComputerDriven();
        for (VehicleWheel& w : mWheels) {
            const int id = w.contact.face ? SURFACE_idOf(w.contact.face->surface) : 0;
            // A computer driver gets the grip of surface row 1 whatever it drives on; a player
            // gets the row under each wheel, or row 0 without a contact face.
            const SurfaceInfo* row = SURFACE_getinfo(computer ? 1 : id);
            // Tyre width may change grip by 5% at most: a width factor of 1.2 counts as 1.05. Both
            // grips take the same factor, so their ratio stays that of the surface.
            const float factor = clampf(w.widthFactor, 0.95f, 1.05f) * w.peakFriction;
            w.gripPeak = row->grip1 * factor;
            w.gripSlide = row->grip2 * factor;
        }
        if (!RaceStarted) mLocalVelocity = mLocalAccel = mLocalAngularVelocity = mLocalAngularAccel = V(0, 0, 0);
        ComputeForces();
        // Drops sideways creep before the conversion to world axes, so it does not reach the
        // body's velocity.
        if (std::fabs(mLocalAccel.x) < 0.001f) mLocalAccel.x = 0.0f;
        mWorldAccel = Mul(mLocalAccel, mBodyToWorld);
        IntegrateVelocity();

        if (mWheelsOnGround > 2) {
            const float halfLength = body->halfExtents.z;
            // Adds the speed of the car's end from yawing to its travel speed, so a car spinning
            // on the spot is not at rest. With a half length of 2, speed 0.1 and yaw rate 0.05 sum
            // to 0.2 and count as rest; yaw rate 0.1 sums to 0.3 and does not.
            const bool atRest = std::fabs(mSpeed) + std::fabs(halfLength * mLocalAngularVelocity.y) < 0.25f;
            if (std::fabs(mSpeed) < 6.0f) {
                VECTOR3 w = Mul(body->angularVelocity, body->inverseOrientation);
                if (std::fabs(w.y) < 0.0027777778f || atRest) w.y = 0.0f;
                body->angularVelocity = Mul(w, body->orientation);
            }
            if (mParams.rearSlideFactor > 0.0f || atRest) {
                VECTOR3 v = Mul(body->velocity, body->inverseOrientation);
                if (mParams.rearSlideFactor > 0.0f && computer && body->report.impulse == 0.0f &&
                    mSteerOutput * v.x < 0.0f && mLocalVelocity.z > 6.0f) {
                    // Bleeds off the sideways slide of a computer car that steers against it. With
                    // a factor of 3 and v.x of 2 the step is 0.2, leaving 1.8; the limits at zero
                    // stop a large factor from reversing the slide.
                    const float step = std::fabs(mParams.rearSlideFactor * kDt * v.x);
                    v.x = v.x > 0.0f ? std::fmax(0.0f, v.x - step) : std::fmin(0.0f, v.x + step);
                }
                if (atRest) v.x = 0.0f;
                body->velocity = Mul(v, body->orientation);
            }
        }
    }
    StepNearestPathPoint();
}

// ---------------------------------------------------------------- attitude

void QVVehicle::UpdateSprungBody() {
    NewtonBody* body = mBody;
    // mLocalAccel still holds the previous result here. An antiDive of 0.3 under braking leaves
    // 0.7 of the transfer, and the clamp keeps odd parameters from reversing or amplifying it.
    if (mLocalAccel.z > 0.0f) mPitchTransferFactor = 1.0f - mParams.antiSquat;
    else if (mLocalAccel.z < 0.0f) mPitchTransferFactor = 1.0f - mParams.antiDive;
    else mPitchTransferFactor = 1.0f;
    mPitchTransferFactor = clampf(mPitchTransferFactor, 0.0f, 1.0f);

    // With two wheels down the pitch, roll and heave are left as they stand and only their rates
    // are cleared; the easing below is for a car off its wheels.
    if (mWheelsOnGround >= 2) {
        mBodyPitchRate = mBodyRollRate = mBodyHeaveRate = 0.0f;
    } else {
        const MATRIX3& R = body->orientation;
        const VECTOR3 right = Row(R, 0), up = Row(R, 1), forward = Row(R, 2);
        const float maxTravel = std::fmax(mParams.travelFront, mParams.travelRear);
        // Fades the attitude terms out as the car tips: 1 when upright, 0 on its side or roof.
        const float u = clampf(up.y, 0.0f, 1.0f);
        const VECTOR3 n = body->roadNormalInBody;
        mGroundPitch = u * MATH_atan2(forward.y, std::fabs(up.y)) - MATH_atan2(n.z, n.y) + mDerived.rakeAngle;
        mGroundRoll = u * MATH_atan2(right.y, std::fabs(up.y)) - MATH_atan2(n.x, n.y);
        // The heave to ease towards: the largest of the drop of the box's side, the drop of its
        // end, and 0.66 of the longest travel. Roll 0.1 with a half width of 0.9 gives 0.09, but a
        // travel of 0.2 gives 0.132 and wins.
        const float clearance =
            std::fmax(std::fmax(std::fabs(MATH_sin(mBodyRoll) * body->halfExtents.x),
                                std::fabs(MATH_sin(mBodyPitch) * body->halfExtents.z)),
                      u * maxTravel * 0.66f);
        // Each step removes a sixtieth of what is left, so about 60% of the angle remains after 30
        // steps.
        mBodyPitchRate = -mBodyPitch / 60.0f;
        mBodyRollRate = -mBodyRoll / 60.0f;
        mBodyHeaveRate = (clearance - mBodyHeave) / 60.0f;
        mBodyPitch += mBodyPitchRate;
        mBodyRoll += mBodyRollRate;
        mBodyHeave += mBodyHeaveRate;
        const float L = mDerived.cogToFront + mDerived.cogToRear;
        // The limits are the angles at which one axle's travel is used up over the wheelbase:
        // travel 0.15 over 2.5 allows about 0.06 radians.
        mBodyPitch = clampf(mBodyPitch, -MATH_atan2(mParams.travelRear, L), MATH_atan2(mParams.travelFront, L));
        mBodyRoll = clampf(mBodyRoll, -mDerived.rollLimit, mDerived.rollLimit);
        mBodyHeave = clampf(mBodyHeave, 0.0f, maxTravel);
    }
    MATRIX3 rx, rz;
    MATH_makerotx3(&rx, mBodyPitch);
    MATH_makerotz3(&rz, mBodyRoll);
    mBodyToWorld = mul3(mul3(rx, rz), body->orientation);
    // The transpose is the inverse only because the matrix is a product of pure rotations; a scale
    // in it would break each conversion to local axes.
    mWorldToBody = Transpose(mBodyToWorld);
}

// ---------------------------------------------------------------- forces

void QVVehicle::ComputeForces() {
    NewtonBody* body = mBody;
    UpdateWheelGroundSpeeds();
    // This step's acceleration is not known until the forces are summed, so load transfer works
    // from the previous one, turned into the current frame.
    mLocalAccel = Mul(mWorldAccel, mWorldToBody);
    mLocalAccel.y = 0.0f;
    TransferLoadByAcceleration();
    TransferLoadByBodyAngles();
    // Both this and ApplyDownforce stop wheel loads at zero, so their order matters: load 100,
    // lift 150 and downforce 80 end at 80 this way round, but at 30 the other.
    ApplyDragAndLift();
    ApplyDownforce();
    ApplyRollingResistance();
    UpdateDrivetrain();
    UpdateTyreForces();
    ApplyBrakes();
    if (RaceStarted) UpdateWheelRolling();
    for (VehicleWheel& w : mWheels) {
        if (!w.inContact) {
            w.force = V(0, 0, 0);
        } else if (w.steerAngle != 0.0f) {
            // Turns the force from the wheel's axes to the car's, before the torques and sums use
            // it. A forward force of 100 at 0.1 radians becomes about 10 sideways and 99.5
            // forward.
            const float c = MATH_cos(w.steerAngle), s = MATH_sin(w.steerAngle);
            const float fx = w.force.x, fz = w.force.z;
            w.force.x = c * fx + s * fz;
            w.force.z = c * fz - s * fx;
        }
    }
    ComputeBodyTorques();

    const float inverseMass = body->inverseMass;
    float total = 0.0f;
    for (const VehicleWheel& w : mWheels) total += w.force.y;
    // Without any load on the wheels the tyres add nothing, and only downforce and drag are left.
    if (total / kG > 0.0f) {
        float sx = 0.0f, sz = 0.0f;
        for (const VehicleWheel& w : mWheels) sx += w.force.x, sz += w.force.z;
        mLocalAccel = V(sx * inverseMass, -mDownforce * inverseMass, (mAeroDrag + sz) * inverseMass);
        if (RaceStarted && std::fabs(mLocalVelocity.z) < 0.25f) {
            float s = mBrakeFactor;
            if (s == 0.0f) {
                bool against = false;
                for (const VehicleWheel& w : mWheels) against = against || w.IsTurningAgainstGear();
                if (mControls.handbrake || (mThrottle == 0.0f && against)) s = 1.0f;
            }
            if (s != 0.0f) {
                // Replaces the summed forces near standstill. Over a 1/30 s step, 30 x s takes
                // away exactly the share s of the speed: 0.2 at s 1 becomes 0, where a fixed brake
                // force could push the car backwards.
                mLocalAccel.z = -30.0f * s * mLocalVelocity.z;
                for (VehicleWheel& w : mWheels) w.spin *= 1.0f - s;
            }
        }
    } else {
        mLocalAccel = V(0.0f, -mDownforce * inverseMass, mAeroDrag * inverseMass);
    }

    mWorldAngularAccel = Mul(mLocalAngularAccel, mBodyToWorld);
    // Angular velocity is integrated here and not in IntegrateVelocity, which adds only the linear
    // part.
    body->angularVelocity = Mul(mLocalAngularVelocity, mBodyToWorld);
    if (RaceStarted) body->angularVelocity = Add(body->angularVelocity, Scale(mWorldAngularAccel, kDt));
}

void QVVehicle::IntegrateVelocity() {
    NewtonBody* body = mBody;
    if (RaceStarted) {
        body->velocity = Add(body->velocity, Scale(mWorldAccel, kDt));
        return;
    }
    // A waiting car may only settle: up and down, pitch and roll.
    mLocalVelocity = Mul(body->velocity, body->inverseOrientation);
    mLocalAngularVelocity = Mul(body->angularVelocity, body->inverseOrientation);
    mLocalVelocity.x = mLocalVelocity.z = 0.0f;
    mLocalAngularVelocity.y = 0.0f;
    body->velocity = Mul(mLocalVelocity, body->orientation);
    body->angularVelocity = Mul(mLocalAngularVelocity, body->orientation);
    // Cleared so that the next step's load transfer does not start from an acceleration the held
    // car never had.
    mWorldAccel = mWorldAngularAccel = V(0, 0, 0);
}

// ---------------------------------------------------------------- aerodynamics

void QVVehicle::ApplyDownforce() {
    // Downforce grows linearly with forward speed and is figured per wheel, which is why the total
    // below counts each axle's value twice.
    const float k = std::fabs(mLocalVelocity.z) * kG * 0.5f;
    mFrontDownforce = mParams.frontDownforce * k;
    mRearDownforce = mParams.rearDownforce * k;
    for (int i = 0; i < 4; ++i)
        mWheels[i].force.y = atLeastZero(mWheels[i].force.y + (i < 2 ? mFrontDownforce : mRearDownforce));
    mDownforce = 2.0f * mFrontDownforce + 2.0f * mRearDownforce;
}

void QVVehicle::ApplyDragAndLift() {
    ApplyUnderbodyDrag();
    const float v = std::fabs(mLocalVelocity.z);
    const float area = mDerived.frontalArea;
    const float D = v * v * area * mParams.aeroDrag * 0.601f;
    // Drag opposes the motion, so its sign flips in reverse.
    mAeroDrag = mLocalVelocity.z >= 0.0f ? -D : D;
    const float L = mDerived.cogToFront + mDerived.cogToRear;
    mDragPitchLoad = (MATH_sin(mBodyPitch) * L + mParams.cogHeight / 1.1f) * D;
    // While the body has contacts the wheel loads stay untouched, but mAeroDrag and mDragPitchLoad
    // are already set for the caller.
    if (mBody->contactCounter != 0) return;
    const float front = mDerived.cogToFront > 0.0f ? mDragPitchLoad / mDerived.cogToFront / 2.0f : 0.0f;
    const float rear = mDerived.cogToRear > 0.0f ? mDragPitchLoad / mDerived.cogToRear / 2.0f : 0.0f;
    for (int i = 0; i < 4; ++i)
        mWheels[i].force.y = atLeastZero(mWheels[i].force.y + (i < 2 ? -front : rear));
    if (mWheels[0].inContact && mWheels[1].inContact && mWheels[2].inContact && mWheels[3].inContact) {
        const float lift = mParams.bodyLift * area * v * v * 0.601f / 4.0f;
        for (VehicleWheel& w : mWheels) w.force.y = atLeastZero(w.force.y - lift);
    }
}

void QVVehicle::ApplyUnderbodyDrag() {
    NewtonBody* body = mBody;
    if (body->contactCounter == 0 || mLocalVelocity.y > 0.0f) return;
    const float vy = mLocalVelocity.y;
    // 4 x half width x half length is the full area of the underside. The result is positive,
    // pushing up against a body that sinks, and goes straight into the velocity.
    const float a = vy * vy * (4.0f * body->halfExtents.x * body->halfExtents.z * mParams.underbodyDrag) * 0.601f *
                    body->inverseMass;
    body->velocity = Add(body->velocity, Scale(Mul(V(0.0f, a, 0.0f), mBodyToWorld), kDt));
}

void QVVehicle::ApplyUpsetDrag() {
    NewtonBody* body = mBody;
    const float horizontal = std::sqrt(body->velocity.x * body->velocity.x + body->velocity.z * body->velocity.z);
    // Only a car that is just past the upset limit, tilted up to about 41 degrees, and still fast
    // is pressed down.
    if (body->roadNormalInBody.y > 0.75f && horizontal > 10.0f) {
        ApplyDownforce();
        const VECTOR3 push = Mul(V(0.0f, -mDownforce * body->inverseMass, 0.0f), mBodyToWorld);
        body->velocity = Add(body->velocity, Scale(push, kDt));
    }
    if (body->contactCounter == 0) return;
    const MATRIX3& R = body->orientation;
    const VECTOR3 right = Row(R, 0), up = Row(R, 1), forward = Row(R, 2);
    auto slow = [](float v, float f, float u, float r) {
        // Scraping drag grows with the square of speed and depends on which body axis lies along
        // the motion. At speed 30 with the up axis along it, the loss is 900 x 0.006 / 30 = 0.18.
        const float d = v * v * (0.002f * std::fabs(f) + 0.006f * std::fabs(u) + 0.004f * std::fabs(r)) * kDt;
        return v > 0.0f ? std::fmax(0.0f, v - d) : std::fmin(0.0f, v + d);
    };
    body->velocity.x = slow(body->velocity.x, forward.x, up.x, right.x);
    body->velocity.z = slow(body->velocity.z, forward.z, up.z, right.z);
}

