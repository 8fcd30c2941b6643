// The tyre model of the physics car: steering, contact-patch speeds, slip,
// side forces, rolling resistance, brakes, wheel spin, the friction circle
// and the torques the four tyre forces put on the body.
#include <algorithm>
#include <cmath>

#include "Source/Core/GameClock.h"
#include "Source/Game_Objects/car/QVVehicle.h"

namespace {

// One simulation step in seconds. Where the code below multiplies by a bare 30 it divides by this
// step, so the two must change together.
constexpr float kDt = 1.0f / 30.0f;
// Angles and yaw rates are held in turns, a quarter turn being 0.25; this factor makes them
// radians.
constexpr float kTurn = 6.2831855f;
constexpr float kPi = 3.14159265f;
constexpr float kG = 9.81f;
constexpr float kRpmToRad = 0.10471976f;

float sinT(float turns) { return std::sin(turns * kTurn); }
float cosT(float turns) { return std::cos(turns * kTurn); }
float atan2T(float y, float x) { return std::atan2(y, x) / kTurn; }

// Lateral (u) and longitudinal (o) velocity of the car at a wheel, car frame.
void velocityAtWheel(const QVVehicle& car, int index, float* u, float* o) {
    // Wheels 0 and 1 are the left and right front, 2 and 3 the right and left rear. A positive yaw
    // rate adds forward speed on the left and takes it off on the right.
    const float wy = car.mLocalAngularVelocity.y * kTurn;
    const float vx = car.mLocalVelocity.x, vz = car.mLocalVelocity.z;
    const float a = car.mDerived.cogToFront, b = car.mDerived.cogToRear;
    *u = index < 2 ? vx + a * wy : vx - b * wy;
    const float halfF = car.mParams.frontTrack * 0.5f, halfR = car.mParams.rearTrack * 0.5f;
    switch (index) {
        case 0: *o = vz + wy * halfF; break;
        case 1: *o = vz - wy * halfF; break;
        case 2: *o = vz - wy * halfR; break;
        default: *o = vz + wy * halfR; break;
    }
}

float surfaceRollingFactor(int surface) {
    switch (surface) {
        case 2: return 1.5f;
        case 3:
        case 4: return 2.0f;
        case 5:
        case 9: return 2.5f;
        case 10: return 3.0f;
        default: return 1.0f;
    }
}

}  // namespace

// ---------------------------------------------------------------- steering

float QVVehicle::MoveSpeed() const {
    // The yaw term is the sideways speed of the axle farther from the centre of gravity, so a car
    // spinning on the spot counts as moving: 0.1 turn/s on a 1.5 m arm adds about 0.94 m/s.
    const float wy = mLocalAngularVelocity.y * kTurn;
    return std::fabs(mSpeed) + std::fabs(std::max(mDerived.cogToFront, mDerived.cogToRear) * wy);
}

float QVVehicle::ComputeSteering() {
    // A rear slide may always be caught, whatever the speed limit.
    const float slide = mLocalAngularVelocity.y > 0.0f ? mWheels[3].slipAngle : mWheels[2].slipAngle;
    const float c = mDerived.maxSteer != 0.0f ? std::clamp(slide / mDerived.maxSteer, -1.0f, 1.0f) : 0.0f;
    const float s = std::fabs(mSteer);
    const float over = std::fabs(mLocalVelocity.z) - mParams.baseDampingVelocity;
    float t;
    if (mParams.dampingVelocityRange > 0.0f) t = std::clamp(over / mParams.dampingVelocityRange, 0.0f, 1.0f);
    else t = over >= 0.0f ? 1.0f : 0.0f;
    // At t = 0 the input passes unchanged, at t = 1 it is squared, which softens small movements.
    // An input of 0.5 at t = 0.5 gives 0.5 * (0.25 + 0.5) = 0.375.
    float shaped = std::min(s * (t * s + 1.0f - t), 1.0f);
    if (mSteer < 0.0f) shaped = -shaped;
    const float limit = t * mParams.dampingLimit + (1.0f - t);
    // The slide widens the range on its own side only: limit 0.4 with c = 0.7 allows -0.4 to 0.7.
    return std::clamp(shaped, std::min(-limit, c), std::max(limit, c));
}

void VehicleWheel::UpdateSteerAngle(float steering) {
    steerAngle = 0.0f;
    if (!owner || !owner->mDerived.wheels[index].steers) return;
    const QVVehicle& car = *owner;
    const float d = car.mDerived.maxSteer * steering;
    // Almost straight, the steered wheels share one angle, which also keeps tan of zero out of the
    // division below.
    if (std::fabs(d) < 0.001f) {
        steerAngle = d;
        return;
    }
    // The inside wheel turns further (Ackermann).
    const float L = car.mDerived.cogToFront + car.mDerived.cogToRear;
    // With L = 2.5, a track of 1.5 and d = 0.1 turn, the inside wheel gets about 0.145 turn.
    const float o = atan2T(L, L / std::tan(std::fabs(d) * kTurn) - car.mParams.frontTrack);
    if (d > 0.0f) steerAngle = index == 1 ? o : d;
    else steerAngle = index == 0 ? -o : d;
}

// ---------------------------------------------------------------- speeds and slip

void QVVehicle::UpdateWheelGroundSpeeds() {
    const float vm = MoveSpeed();
    for (VehicleWheel& w : mWheels) {
        // Starts the step's spin acceleration afresh, so this has to run before ApplyBrake and
        // IntegrateSpin build on it.
        w.spinAccel.x = 0.0f;
        if (!w.inContact) {
            // In the air the wheel's own rim speed stands in for the road, so it starts without
            // slip.
            w.groundSpeed = w.radius * w.spin;
        } else if (vm <= 0.25f) {
            // A car at rest gets exactly 0, for which ApplyBrake pushes neither way.
            w.groundSpeed = std::fabs(mLocalVelocity.z) <= 0.25f ? 0.0f : mLocalVelocity.z;
        } else {
            float u, o;
            velocityAtWheel(*this, w.index, &u, &o);
            w.groundSpeed = cosT(w.steerAngle) * o + sinT(w.steerAngle) * u;
        }
    }
}

void VehicleWheel::UpdateSlipAngle() {
    if (!RaceStarted || !owner) {
        slipAngle = 0.0f;
        return;
    }
    float u, o;
    velocityAtWheel(*owner, index, &u, &o);
    const float c = cosT(steerAngle), s = sinT(steerAngle);
    const float x = c * u - s * o;
    const float z = c * o + s * u;
    // The absolute forward speed keeps the angle within a quarter turn either side, also in
    // reverse. 1 m/s sideways at 10 m/s forward gives about 0.016 turn.
    slipAngle = atan2T(x, std::fabs(z));
}

// Needs the load in force.y and a fresh slip angle. A wheel without load or contact loses its
// longitudinal force too; otherwise force.z is left alone.
void VehicleWheel::UpdateLateralForce() {
    force.x = 0.0f;
    if (!owner || !tyre || force.y <= 0.0f || !inContact) {
        force.x = force.z = 0.0f;
        alignMoment = 0.0f;
        return;
    }
    const QVVehicle& car = *owner;
    const float vm = car.MoveSpeed();
    float fx;
    if (vm < 0.25f) {
        // Each wheel takes a quarter of the mass. For 1200 kg drifting at 0.1 m/s,
        // UpdateTyreForces sets -3 m/s2, which makes -900 N a wheel.
        fx = car.mParams.mass * 0.25f * car.mLocalAccel.x;
        alignMoment = 0.0f;
    } else {
        if (vm < 6.0f && slipRatio < 0.15f) {
            // Near standstill the slip angle is damped toward a small value.
            const float o = (vm - 0.25f) * 0.17391305f;
            slipAngle = std::clamp(sinT(slipAngle) / 120.0f * (1.0f - o) + slipAngle * o, -1.0f, 1.0f);
        }
        TyreSample sample;
        sample.slipAngle = slipAngle;
        sample.load = force.y;
        sample.widthGrip = car.mDerived.wheels[index].widthGrip;
        sample.reservedAngle = camber;
        fx = tyre->LateralForce(sample);
        alignMoment = tyre->AligningMoment(sample);
        if (car.mDamage.IsTireBlown(index)) fx *= 0.5f;
    }
    if (std::fabs(fx) <= 10.0f && vm > 6.0f) fx = 0.0f;
    force.x = fx;
}

void QVVehicle::UpdateTyreForces() {
    // Nearly at rest, the sideways speed is replaced by the acceleration that stops it in one
    // step. UpdateLateralForce reads that acceleration, so this comes before the loop.
    if (MoveSpeed() <= 0.25f) {
        mLocalAngularVelocity.y *= 0.95f;
        mLocalAccel.x = mLocalVelocity.x * -30.0f;
        mLocalVelocity.x = 0.0f;
    }
    for (VehicleWheel& w : mWheels) {
        w.UpdateSlipAngle();
        w.UpdateLateralForce();
    }
}

float VehicleWheel::TractionFactor() const {
    const float s = slipRatio;
    // Comparisons with NaN are false, so without this test it would fall through to the last line
    // and come out as NaN in the forces.
    if (std::isnan(s)) return 1.0f;
    if (s >= 0.0f) {
        // The driving side is made of pieces that meet: 1 up to a slip of 0.15, 0.65 at 1, about
        // 0.25 at 8, then falling to the floor of 0.0625 at 32.
        if (s <= 0.15f) return 1.0f;
        if (s < 1.0f) return (1.0f - s) * 0.4117647f + 0.65f;
        if (s <= 8.0f) return 0.7071f - s * 0.0571f;
        return std::max(2.0f / s, 0.0625f);
    }
    if (s >= -0.05f) return 1.0f;
    if (s >= -0.2f) return -4.375f * s;
    if (s > -1.0f) return 0.875f - std::fabs(0.375f * s);
    return std::max(std::fabs(0.5f / s), 0.125f);
}

// ---------------------------------------------------------------- resistance and brakes

void QVVehicle::ApplyRollingResistance() {
    // Down to the speed of a car at rest, not only above 2 m/s: below that
    // nothing else slows a car whose engine idles faster than its wheels,
    // and it rolled on for ever, too fast to park.
    const float v = std::fabs(mSpeed);
    if (v < 0.25f) return;
    const float base = v * v * 0.00000274f + 0.011f;
    for (VehicleWheel& w : mWheels) {
        if (!w.tyre) continue;
        const float c = base * w.tyre->rollingResistance * surfaceRollingFactor(w.surface);
        const float u = std::fabs(w.slipAngle * 180.0f);
        // Running at an angle raises the resistance: 0.025 turn gives u = 4.5 and a factor of
        // about 2.19.
        const float k = std::clamp(u * (u * 0.0988f + 0.0831f) / 2.0f + 1.0f, 1.0f, 8.0f);
        float R = w.force.y * w.TractionFactor() * cosT(std::fabs(mGroundPitch)) * k * c;
        // The force opposes the wheel's spin, not the car's motion.
        if (w.spin >= 0.0f) R = -R;
        if (w.inContact && w.spin != 0.0f && w.force.y != 0.0f) w.force.z += R;
    }
}

void QVVehicle::ApplyBrakes() {
    float h = 0.0f;
    const bool handbrake = mControls.handbrake != 0;
    if (handbrake) {
        mHandbrakeTicks = std::min(mHandbrakeTicks + 1, 30);
        // An S-curve over 30 steps of holding: about 0.5 on the first, 0.75 on the 15th, almost 1
        // on the 30th. Letting go starts it again.
        h = 0.5f / (1.0f + std::exp(-4.0f * kPi * (float(mHandbrakeTicks) / 30.0f - 0.5f))) + 0.5f;
    } else {
        mHandbrakeTicks = 0;
    }
    const float handbrakeAmount = mParams.handbrakeScale * h;
    for (VehicleWheel& w : mWheels) {
        // One case per wheel, in this order: a pulled handbrake replaces the pedal on the rear
        // wheels, and only the pedal may use anti-lock.
        if (w.IsTurningAgainstGear()) w.ApplyBrake(1.0f, 0);
        else if (handbrake && !w.IsFront()) w.ApplyBrake(handbrakeAmount, 0);
        else if (mBrakeFactor != 0.0f) w.ApplyBrake(mBrakeFactor, 1);
    }
}

// Gear 0 is reverse and gears from 2 up go forward; gear 1 never counts. A standing wheel counts
// in a forward gear but not in reverse.
uint8_t VehicleWheel::IsTurningAgainstGear() const {
    if (!owner || !owner->mParams.drivenWheels[index]) return 0;
    const int gear = owner->mGear;
    if (gear == 0) return spin > 0.0f;
    if (gear >= 2) return spin <= 0.0f;
    return 0;
}

// Takes the braking force off force.z and slows the spin through spinAccel.x. It reads force.x and
// slipAngle, so the side forces must be worked out first.
void VehicleWheel::ApplyBrake(float amount, uint8_t mayHold) {
    if (!inContact || !(force.y > 0.0f) || !brake || !owner) return;
    const QVVehicle& car = *owner;
    const float V = groundSpeed, r = radius, N = force.y, w = spin;
    const bool hold = std::fabs(V) < 0.25f || (mayHold && brake->antiLock != 0);
    // The spin this step would end with, times 30; an acceleration of -g therefore stops the wheel
    // exactly at the end of the step.
    const float g = w * 30.0f + spinAccel.x;
    const int gear = std::clamp(car.mGear, 0, kCarGearSlots - 1);
    const CarWheelConstants& k = car.mDerived.wheels[index];
    // The wheel also has to slow its share of the gear train, which depends on the gear.
    const float I = car.mDerived.gearInertia[gear] * k.torqueShare * 0.5f + k.inertia;

    float T;
    if (std::fabs(V) <= 1.0f) {
        // At 1 m/s and below the load sets the torque instead of the brake's size, so full braking
        // asks for a force equal to the load.
        T = std::min(amount, 1.0f) * r * N;
    } else {
        static constexpr float kMaterial[4] = {0.85f, 0.9f, 0.95f, 1.0f};
        const float m = kMaterial[std::clamp(brake->material, 0, 3)];
        const float half = brake->diameter * 0.5f;
        const float T0 = half * half * kPi * 16.310127f * 2500.0f * m * amount;
        T = std::fabs(w) < 0.05f ? T0 - std::min(std::fabs(spinAccel.x * I), T0 * 0.5f) : T0;
    }
    if (hold) {
        // Never more than the grip left beside the side force.
        const float grip = gripPeak * N;
        // The friction circle: a grip of 5000 N with 3000 N of side force leaves 4000 N for
        // braking.
        const float left = grip * grip - force.x * force.x;
        const float root = (grip != 0.0f && left > 0.0f) ? std::sqrt(left) : 0.0f;
        T = std::min(T, r * root);
    }
    float change;
    if (I > 0.0f) change = g > 0.0f ? std::max(-T / I, -g) : std::min(T / I, -g);
    else change = -g;
    // A held wheel is set to rolling speed and earlier spin changes are overwritten: spin 20 at V
    // = 3 and r = 0.3 gets -300, which ends the step at 10.
    if (hold) spinAccel.x = r != 0.0f ? -(w - V / r) * 30.0f : -w * 30.0f;
    else spinAccel.x += change;

    float kf;
    // A front wheel that is not held loses braking quickly as it slides sideways: 0.01 turn leaves
    // about 0.38 of it, a quarter turn none.
    if (IsFront() && !hold) kf = 1.0f - std::pow(4.0f * std::min(std::fabs(slipAngle), 0.25f), 0.15f);
    else kf = cosT(slipAngle);
    const float braking = (r != 0.0f ? std::fabs(T / r) : 0.0f) * kf;
    // The brake opposes the motion; a wheel standing still is pushed neither way.
    if (V > 0.0f) force.z -= braking;
    else if (V < 0.0f) force.z += braking;
}

// ---------------------------------------------------------------- spin

void VehicleWheel::IntegrateSpin() {
    if (!owner || !tyre) return;
    const QVVehicle& car = *owner;
    if (force.y > 0.0f && inContact) {
        const float roll = radius != 0.0f ? groundSpeed / radius : 0.0f;
        // The acceleration that brings the wheel to rolling speed in one step: spin 50 against a
        // roll of 40 gives -300.
        const float u = -((spin - roll) * 30.0f + spinAccel.x);
        const float F = std::sqrt(force.x * force.x + force.z * force.z);
        float v = 1.0f;
        // Forces beyond the tyre's peak weaken that pull, so the wheel can go on slipping.
        if (tyre->tractionCoefficient * gripPeak * force.y < F)
            v = TractionFactor() / F * force.y * tyre->tractionCoefficient * gripSlide;
        spinAccel.x += car.mDamage.IsTireBlown(index) ? u * v * 0.3f : u * v;
    }
    spin += spinAccel.x * kDt;

    // A manual gearbox cuts the driven wheels at the red line.
    if (car.mAutomatic || !car.mParams.drivenWheels[index]) return;
    const int G = car.mGear;
    const float final = IsFront() ? car.mParams.frontFinalRatio : car.mParams.finalRatio;
    const float redLine = float(car.mParams.redLine) * kRpmToRad;
    if (G > 1 && G < car.mParams.gearCount && G < kCarGearSlots) {
        const float overall = car.mParams.gearRatio[G] * final;
        // The wheel speed at the red line: 7000 rpm is about 733 rad/s, and an overall ratio of
        // 10.5 makes that 69.8.
        const float m = overall != 0.0f ? redLine / overall : 0.0f;
        if (spin > m && m > 0.0f) {
            // The brake starts at half and grows with the overspeed: at twice the limit it is
            // 0.75.
            ApplyBrake(1.0f - std::min(m / spin, 1.0f) * 0.5f, 0);
            spin = m;
        }
    } else if (G == 0) {
        const float overall = car.mParams.gearRatio[0] * final;
        // Reverse turns the wheel backwards, so limit and comparisons change sign.
        const float m = overall != 0.0f ? -redLine / overall : 0.0f;
        if (spin < m && m < 0.0f) {
            ApplyBrake(1.0f - std::min(m / spin, 1.0f) * 0.5f, 0);
            spin = m;
        }
    }
}

void QVVehicle::UpdateWheelRolling() {
    if (!RaceStarted) return;
    for (VehicleWheel& w : mWheels) {
        // The spin comes first, because radius, rim speed and slip below are worked out from its
        // new value.
        w.IntegrateSpin();
        const float R0 = mDerived.wheels[w.index].radius;
        const float growth = w.tyre ? w.tyre->growthConstant : 0.0f;
        const float deflection = std::clamp(w.force.y * 0.001f * 0.005f, 0.0f, 0.05f);
        // Load flattens the tyre and spin makes it grow. 4000 N gives 0.02 m of deflection; the
        // radius can rise at most 0.01 m above its base.
        w.radius = R0 - std::clamp(deflection - 0.001f * growth * w.spin * w.spin * R0 / kG, -0.01f, growth);
        // Turns rad/s into turns per step: 1 / (30 * 2 pi).
        w.rotation += w.spin * 0.005305165f;
        w.rollingSpeed = w.spin * w.radius;
        w.axleLateralSpeed = w.IsFront() ? mLocalVelocity.x + mDerived.cogToFront * mLocalAngularVelocity.y
                                         : mLocalVelocity.x - mDerived.cogToRear * mLocalAngularVelocity.y;
        const float d = w.radius * w.spin - w.groundSpeed;
        float slip = 0.0f;
        // Differences up to 0.25 m/s count as no slip, and a zero ground speed is not divided by.
        // A rim at 12 m/s over ground at 10 gives 0.2, a locked wheel -1.
        if (std::fabs(d) > 0.25f) slip = w.groundSpeed != 0.0f ? d / w.groundSpeed : d;
        w.slipRatio = std::clamp(slip, -1.0f, 100000.0f);
        float camber = w.tyre ? w.tyre->reservedAngle / 180.0f : 0.0f;
        if (w.inContact) camber += std::fabs(mBodyRoll * (w.IsFront() ? 1.05f : 1.02f));
        w.camber = std::clamp(camber, -1.0f / 12.0f, 1.0f / 12.0f);
    }
    // Comes last because IntegrateSpin compares the uncut forces with the grip, and the cut needs
    // the new slip ratio.
    for (VehicleWheel& w : mWheels) w.LimitToFrictionCircle();
}

void VehicleWheel::LimitToFrictionCircle() {
    const float f = std::sqrt(force.x * force.x + force.z * force.z);
    if (gripPeak * force.y < f && f > 0.0f) {
        const float k = gripSlide * force.y / f;
        // The square root eases the cut: k = 0.6 scales the forces by about 0.77.
        const float s = std::sqrt(std::max(0.99f * k, 0.0f));
        force.x *= s;
        force.z *= s;
        alignMoment *= k;
    }
    if (owner && tyre && owner->IsHumanDriven() && std::fabs(owner->mSpeed) < 18.0f && slipRatio != 0.0f) {
        const float t = TractionFactor();
        force.x *= std::pow(t, tyre->slipRatio);
        force.z *= std::pow(t, 0.25f);
        alignMoment *= t;
    }
}

// ---------------------------------------------------------------- body torques

void QVVehicle::ComputeBodyTorques() {
    const float a = mDerived.cogToFront, b = mDerived.cogToRear;
    const float hs = mParams.cogHeight / 1.1f;
    const float tf = mParams.frontTrack * 0.5f, tr = mParams.rearTrack * 0.5f;
    // Same wheel order as velocityAtWheel: left, right, right, left.
    const float rx[4] = {-tf, tf, tr, -tr};
    const float rz[4] = {a, a, -b, -b};
    float pitch = 0.0f, yaw = 0.0f, roll = 0.0f, align = 0.0f;
    for (int i = 0; i < 4; ++i) {
        const VehicleWheel& w = mWheels[i];
        // F x r with F = (Fx, 0, Fz), r = (rx, hs, rz).
        pitch += -w.force.z * hs;
        yaw += w.force.z * rx[i] - w.force.x * rz[i];
        roll += w.force.x * hs * (i < 2 ? 1.0f - mParams.frontAntiRoll : 1.0f - mParams.rearAntiRoll);
        align += std::fabs(w.alignMoment);
    }
    VECTOR3 acc;
    // Dividing by kTurn gives turns, the unit of the angular velocity.
    acc.x = pitch * mPitchTransferFactor * mDerived.inversePitch / kTurn;
    acc.y = -yaw * mDerived.inverseYaw / kTurn;
    const float settle = align * mDerived.inverseYaw / kTurn;
    // The aligning moments were summed as magnitudes, so their sign is chosen here to work against
    // the present yaw.
    acc.y += mLocalAngularVelocity.y > 0.0f ? -settle : settle;
    acc.z = roll * mDerived.inverseRoll / kTurn;
    mLocalAngularAccel = acc;
}
