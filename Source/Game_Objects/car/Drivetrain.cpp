// The physics car's controls, engine, clutch, gearbox and final drive: the
// smoothing of the pedals and the steering, the manual and automatic gear
// logic, and the drive force at each driven wheel. One call per 1/30 s step.
#include <algorithm>
#include <cmath>

#include "Source/Core/GameSound.h"
#include "Source/Core/GameClock.h"
#include "Source/Core/SystemManager.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/World/Bodies/Newton.h"

namespace {

constexpr float kDt = 1.0f / 30.0f;
constexpr float kRadToRpm = 9.549296f;
constexpr float kRpmToRad = 0.10471976f;
constexpr float kTurn = 6.2831855f;
// At or below this driveshaft speed the car counts as standing, which is what allows a change of
// direction: the manual step from neutral into reverse, and the automatic's swap between forward
// and reverse.
constexpr float kStoppedShaftSpeed = 50.0f;
constexpr float kDirectionSpeed = 2.23515f;  // 5 mph
constexpr int kAutoShiftLock = 30;

float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
// Rounds to the nearest whole rpm for speeds from zero up, since adding a half and truncating
// rounds only non-negative values.
int rpmOf(float engineSpeed) { return int(engineSpeed * kRadToRpm + 0.5f); }
bool validGear(int g) { return g >= 0 && g < kCarGearSlots; }

}  // namespace

// ---------------------------------------------------------------- queries

int QVVehicle::GetEngineRPM() const { return rpmOf(mEngineSpeed); }

// Turns a road speed into driveshaft speed through the first driven wheel in index order, so a car
// driven on both axles uses its front ratio and radius. The derived radius stands in while the
// wheel has none yet. AutoShift compares the result with mDriveshaftSpeed, which UpdateDrivetrain
// builds from spin times the same final ratio.
float QVVehicle::DriveshaftSpeedFor(float roadSpeed) const {
    for (int i = 0; i < 4; ++i) {
        if (!mParams.drivenWheels[i]) continue;
        const float final = i < 2 ? mParams.frontFinalRatio : mParams.finalRatio;
        const float r = mWheels[i].radius > 0.0f ? mWheels[i].radius : mDerived.wheels[i].radius;
        return r > 0.0f ? roadSpeed * final / r : 0.0f;
    }
    return 0.0f;
}

// ---------------------------------------------------------------- gear requests

int QVVehicle::ShiftUp() {
    if (mAutomatic) return mGear;
    int g;
    // Gear 0 is reverse, 1 neutral and 2 the first forward gear, so leaving reverse goes through
    // neutral. Only the selector is written here; the gear itself changes when mRequestedGear is
    // applied.
    if (mGearSelector == 0) g = 1;
    else g = mGear < mParams.gearCount - 1 ? mGear + 1 : mGear;
    mGearSelector = uint8_t(g);
    return g;
}

int QVVehicle::ShiftDown() {
    if (mAutomatic) return mGear;
    int g;
    if (mGear >= 2) g = mGear - 1;
    else if (mGear == 1) g = std::fabs(mDriveshaftSpeed) <= kStoppedShaftSpeed ? 0 : 1;
    else g = 0;
    mGearSelector = uint8_t(g);
    return g;
}

// Answers which gear the car may take and changes nothing itself. A refusal returns the present
// gear: reverse while the shaft still turns, or a gear that would over-rev the engine. With the
// shaft at 300 rad/s and a ratio of 2.0 the engine would turn at 5730 rpm, so a limit of 5500
// refuses it.
int QVVehicle::SelectGear(int gear) {
    if (mAutomatic) return mGear;
    const int top = std::min(mParams.gearCount, kCarGearSlots) - 1;
    if (gear > top) gear = top;
    if (gear < 0) gear = 0;
    if (gear == 0 && mGear != 0 && std::fabs(mDriveshaftSpeed) > kStoppedShaftSpeed) return mGear;
    const long rpm = std::lround(double(std::fabs(mDriveshaftSpeed) * mParams.gearRatio[gear] * kRadToRpm));
    if (rpm > mRevLimitRpm) return mGear;
    return gear;
}

// ---------------------------------------------------------------- resets

void QVVehicle::InitDrivetrain() {
    // Must be set before ResetDrivetrain, which divides by it to get the rev fraction. The lower
    // of the two values keeps later torque look-ups inside the table even when the red line lies
    // above it.
    mRevLimitRpm = std::min(mParams.redLine, kTorqueTopRpm);
    mRpmLimitLow = float(mParams.warningLine);
    ResetDrivetrain();
}

void QVVehicle::ResetDrivetrain() {
    mDriveFlags = 1;
    mGearSelector = mAutomatic ? 3 : 1;
    mAutoShiftTimer = 0;
    mClutch = mClutchEngage = 0.0f;
    mGearboxInputTorque = mAxleTorque = 0.0f;
    mWheelSideEngineSpeed = mDriveshaftSpeed = 0.0f;
    mShiftTimer = 0;
    mCurveTorque = mEngineTorque = 0.0f;
    mGear = 1;
    mGearByte = 1;
    // The car stands in neutral with first gear requested. The difference between mGear and
    // mRequestedGear is what makes the gear logic engage first: a manual at its next controls
    // step, an automatic once the race has started.
    mRequestedGear = 2;
    mIdleRpm = mParams.minRpm;
    mInvEngineInertia = mDerived.engineInertiaTerm;
    mEngineSpeed = float(mParams.minRpm) * kRpmToRad;
    mRpmFraction = mRevLimitRpm > 0 ? float(rpmOf(mEngineSpeed)) / float(mRevLimitRpm) : 0.0f;
}

// ---------------------------------------------------------------- controls

float QVVehicle::BrakeCurve() const {
    // The curve is gentle at first and steep at the end: half pedal (128) gives about 0.38 and a
    // full pedal gives 1.
    const float b = float(mBrakeApplied) / 255.0f;
    return clamp01(b * (b + 1.0f) * 0.5f);
}

void QVVehicle::UpdateControls() {
    // This has to run before the smoothing, because it may swap the throttle and brake inputs that
    // the ramps below read.
    if (mAutomatic && RaceStarted) UpdateAutomaticDirection();
    const bool human = IsHumanDriven();

    // A keyboard's throttle ramps in; analog pedals and computer drivers are taken as given.
    int ramped = mThrottleRamped;
    const int input = mControls.throttle;
    if (mControls.throttleAnalog || !human) {
        ramped = input;
    } else {
        const int d = input - ramped;
        // Large gaps close by 16 a step upwards and 32 downwards, small ones by halves, and the
        // single-unit cases are needed because half of 1 is 0. From 0 to 255 takes 21 steps, the
        // way back 13.
        if (d >= 32) ramped += 16;
        else if (d >= 2) ramped += std::min(d / 2, 8);
        else if (d == 1) ramped += 1;
        else if (d <= -32) ramped -= 32;
        else if (d <= -2) ramped -= (-d) / 2;
        else if (d == -1) ramped -= 1;
    }
    mThrottleRamped = uint8_t(std::clamp(ramped, 0, 255));

    // The brake rises by 10 a step and lets go at once.
    if (mControls.brakeAnalog || !human) mBrakeApplied = mControls.brake;
    else if (mControls.brake > mBrakeApplied) mBrakeApplied = uint8_t(std::min(mBrakeApplied + 10, int(mControls.brake)));
    else mBrakeApplied = mControls.brake;

    const float request = mControls.steering;
    // Steering back to the centre or towards the other side uses the turn-out rate until the wheel
    // has crossed zero. Easing from 0.4 to 0.2 is not such a case and still uses the turn-in rate.
    // The min and max below stop the step from passing the request.
    const bool turningOut = (request >= 0.0f && mSteer < 0.0f) || (request <= 0.0f && mSteer > 0.0f);
    const float rate = turningOut ? mParams.turnOutRamp : mParams.turnInRamp;
    if (request > mSteer) mSteer = std::min(mSteer + rate, request);
    else if (request < mSteer) mSteer = std::max(mSteer - rate, request);
    mSteer = std::clamp(mSteer, -1.0f, 1.0f);

    if (mAutomatic) ApplyAutomaticGear();
    else ApplyManualGear();

    // Holds the car until the start. It stands after the brake ramp, which would overwrite it, and
    // before BrakeCurve, which reads it.
    if (!RaceStarted) mBrakeApplied = 255;

    const float previous = mThrottle;
    mThrottle = clamp01(float(mThrottleRamped) / 255.0f);
    if (mThrottle < previous) mDriveFlags |= 4;
    else mDriveFlags &= ~4;
    mBrakeFactor = BrakeCurve();
}

// Chooses between forward, reverse and parked from the pedals and the speed, and rewrites
// mControls in place. It needs freshly filled controls each step: run again on its own output, the
// 255 of a parked brake would read as a request for reverse.
void QVVehicle::UpdateAutomaticDirection() {
    mGearboxFlags &= ~1u;
    const bool stopped = std::fabs(mLocalVelocity.x) < 1.0f && std::fabs(mDriveshaftSpeed) <= kStoppedShaftSpeed;
    bool mayPark = false, toReverse = false;
    if (mGear != 0) {
        if (mControls.brake != 0 && mLocalVelocity.z < kDirectionSpeed && stopped) toReverse = true;
        else if (mGear == 1 && mControls.throttle != 0) mRequestedGear = 2;
        else mayPark = true;
    } else {
        if (mControls.brake != 0) {
            toReverse = true;
        } else if (mControls.throttle == 0) {
            mayPark = true;
        } else if (mLocalVelocity.z > -kDirectionSpeed && stopped) {
            mRequestedGear = 2;
        } else {
            // Still backing: the throttle pedal brakes.
            mControls.brakeAnalog = mControls.throttleAnalog;
            // The throttle must be copied before it is cleared. Clearing the ramped value too
            // stops a keyboard's throttle from fading out against the brake.
            mControls.brake = mControls.throttle;
            mControls.throttle = 0;
            mControls.throttleAnalog = false;
            mThrottleRamped = 0;
        }
    }
    if (toReverse) {
        // In reverse the brake pedal is the throttle.
        mRequestedGear = 0;
        mControls.throttleAnalog = mControls.brakeAnalog;
        mControls.throttle = mControls.brake;
        mControls.brake = 0;
        mControls.brakeAnalog = false;
        mBrakeApplied = 0;
    }
    // For an automatic the selector holds a direction, not a gear: 1 for reverse and 3 for
    // forward. ApplyAutomaticGear calls AutoShift only at 3.
    if (mRequestedGear == 0) mGearSelector = 1;
    else if (mRequestedGear >= 2) mGearSelector = 3;
    if (mayPark && std::fabs(mLocalVelocity.z) < 1.0f && std::fabs(mLocalVelocity.x) < 1.0f &&
        mControls.throttle == 0) {
        // This bit lasts one step, as it is cleared at the top. It freezes the engine torque and
        // removes the wheel spin and drive force. Marking the brake as analog lets the full 255
        // pass the smoothing.
        mGearboxFlags |= 1u;
        mControls.brake = 255;
        mControls.brakeAnalog = true;
        mBrakeApplied = 255;
    }
}

namespace {
void changeGear(QVVehicle* car, bool setSelector) {
    const int from = car->mGear;
    const int to = std::clamp(car->mRequestedGear, 0, kCarGearSlots - 1);
    car->mShiftTimer = car->mParams.shiftDelay;
    car->mGear = to;
    car->mGearByte = uint8_t(to);
    if (setSelector) car->mGearSelector = uint8_t(to);
    // Only an upshift to gear 3 or higher raises the event, so pulling away from neutral into gear
    // 2 does not.
    if (to > from && to > 2) car->mEvents |= 0x1000;
    if (GameSound* sound = GetGameSound()) sound->PlaySample(122, 0, 64, 127, 0, 0);
}
}  // namespace

void QVVehicle::ApplyManualGear() {
    if (mRequestedGear != mGear) changeGear(this, true);
}

void QVVehicle::ApplyAutomaticGear() {
    // Returning before the gear change leaves the car in its present gear with first requested,
    // ready for the first step of the race.
    if (!RaceStarted) {
        mRequestedGear = 2;
        mGearSelector = 3;
        return;
    }
    if (mRequestedGear != mGear) changeGear(this, false);
    else if (mGearSelector == 3) AutoShift();
}

// Shifts on both shaft and road speed, so spinning wheels alone cause no upshift. The downshift
// point is 0.9 of the lower gear's upshift speed: if gear 2 shifts up above 20, gear 3 returns
// only below 18. Table speeds of 10000 or more are compared with the shaft unconverted.
void QVVehicle::AutoShift() {
    const int g = mGear;
    if (g < 2 || g >= kCarGearSlots) return;
    const int highest = std::min(mParams.gearCount, kCarGearSlots) - 1;
    const float upSpeed = mParams.upShiftSpeed[g];
    const float downSpeed = mParams.upShiftSpeed[g - 1];
    const float up = std::fabs(upSpeed) < 10000.0f ? DriveshaftSpeedFor(upSpeed) : upSpeed;
    const float down = (std::fabs(downSpeed) < 10000.0f ? DriveshaftSpeedFor(downSpeed) : downSpeed) * 0.9f;

    // The sign tells which way the last shift went. After an upshift the positive timer blocks
    // downshifts for 30 calls, after a downshift the negative one blocks upshifts, while further
    // shifts in the same direction stay possible.
    if (mAutoShiftTimer > 0) --mAutoShiftTimer;
    else if (mAutoShiftTimer < 0) ++mAutoShiftTimer;

    if (mDriveshaftSpeed > up && mAutoShiftTimer >= 0 && mLocalVelocity.z > upSpeed) {
        if (g < highest) {
            mRequestedGear = g + 1;
            mAutoShiftTimer = kAutoShiftLock;
        } else {
            mRequestedGear = g;
        }
    } else if (mDriveshaftSpeed < down && mAutoShiftTimer <= 0 && 0.9f * downSpeed > mLocalVelocity.z) {
        if (g > 2) {
            mRequestedGear = g - 1;
            mAutoShiftTimer = -kAutoShiftLock;
        } else {
            mRequestedGear = g;
        }
    }
}

// ---------------------------------------------------------------- drivetrain step

namespace {
bool governorReached(const QVVehicle& car) {
    return car.mParams.speedGovernor != 0.0f && car.mLocalVelocity.z >= car.mParams.speedGovernor;
}
float finalRatioOf(const QVVehicle& car, int wheel) {
    return wheel < 2 ? car.mParams.frontFinalRatio : car.mParams.finalRatio;
}
}  // namespace

void QVVehicle::UpdateDrivetrain() {
    // The fastest driven wheel on the road gives the driveshaft speed (signed).
    bool found = false;
    float shaft = 0.0f;
    for (int i = 0; i < 4; ++i) {
        const VehicleWheel& w = mWheels[i];
        if (!(mDerived.wheels[i].torqueShare > 0.0f) || !w.inContact) continue;
        const float s = w.spin * finalRatioOf(*this, i);
        if (!found || std::fabs(s) > std::fabs(shaft)) shaft = s;
        found = true;
    }
    // With no driven wheel on the road the last shaft speed is kept, so a jump does not look like
    // a standstill to the gear logic.
    if (found) mDriveshaftSpeed = shaft;
    const float ratio = validGear(mGear) ? mParams.gearRatio[mGear] : 0.0f;
    // The reverse ratio is kept positive; backing wheels turn the engine forward.
    mWheelSideEngineSpeed = mGear == 1 ? 0.0f : (mGear == 0 ? -ratio : ratio) * mDriveshaftSpeed;

    float clutch;
    if (!RaceStarted) {
        clutch = 0.0f;
    } else if (!mAutomatic && mShiftTimer > 0) {
        const float delay = float(std::max(mParams.shiftDelay, 1));
        // The clutch closes along a quarter sine as the timer runs down. With a delay of 8 it is 0
        // at timer 8, 0.29 at 4 and 0.80 at 1.
        clutch = clamp01(1.0f - std::sin(kTurn * (float(mShiftTimer) * 0.25f / delay)));
    } else if (!mBody || mBody->contactCounter == 0) {
        clutch = 1.0f;
    } else {
        clutch = clamp01(mClutch - 0.1f);
    }
    mClutch = mClutchEngage = clutch;

    UpdateEngine();
    UpdateDriveTorque();
    ApplyDriveForces();
    SpillDriveForces();
}

void QVVehicle::UpdateEngine() {
    const float r = mRpmFraction;
    const float T = mThrottle;
    const float I = mInvEngineInertia != 0.0f ? 1.0f / mInvEngineInertia : 0.0f;
    // The torque that would close the gap between engine and wheel side within one step at full
    // clutch. It is later scaled by the squared rev fraction: with a gap of 50 rad/s and half revs
    // it takes off 12.5 rad/s.
    const float C = (mEngineSpeed - mWheelSideEngineSpeed) * I * mClutchEngage * 30.0f;
    const bool parked = (mGearboxFlags & 1u) != 0;
    // A speed set from outside (a reset at speed) may lie past the rev limit;
    // the torque table is never read beyond it, where its curve is not defined.
    const int rpm = std::min(rpmOf(mEngineSpeed), std::max(mRevLimitRpm, mParams.minRpm));
    if (!parked) {
        if (rpm < mParams.minRpm) {
            mEngineSpeed = float(mParams.minRpm) * kRpmToRad;
            mEngineTorque = mParams.TorqueAt(mParams.minRpm);
            mClutch *= 0.5f;
        } else {
            mCurveTorque = mParams.TorqueAt(rpm);
            // Half throttle already gives 75 percent of the curve torque. A closed throttle brakes
            // with up to 40 percent of it, less at lower revs.
            if (T > 0.0f) mEngineTorque = mCurveTorque * (1.0f - (1.0f - T) * (1.0f - T));
            else mEngineTorque = -std::fabs(r * mCurveTorque * 0.4f);
        }
    }
    float net = (mGear == 1 || mClutch == 0.0f) ? mEngineTorque : mEngineTorque * (1.0f - r) - C * r * r;
    const bool governed = governorReached(*this);
    if (governed && net > 0.0f) net = 0.0f;
    float accel = net * mInvEngineInertia;
    // In gear the engine loses at most 1600 rad/s² at full revs, about 509 rpm a step.
    if (mGearByte != 1) accel = std::max(accel, -1600.0f * r);
    mEngineSpeed += accel * kDt;
    mEngineSpeed = std::clamp(mEngineSpeed, float(mParams.minRpm) * kRpmToRad, float(mRevLimitRpm) * kRpmToRad);
    if (governed && validGear(mGearByte)) {
        const long atSpeed = std::lround(double(mDerived.rpmPerSpeed[mGearByte] * mLocalVelocity.z));
        // At the governed speed the engine is lowered to the revs that match the road speed, never
        // raised to them.
        mEngineSpeed = float(std::min(long(rpmOf(mEngineSpeed)), atSpeed)) * kRpmToRad;
    }
    mRpmFraction = mRevLimitRpm > 0 ? float(rpmOf(mEngineSpeed)) / float(mRevLimitRpm) : 0.0f;
}

void QVVehicle::UpdateDriveTorque() {
    const bool parked = (mGearboxFlags & 1u) != 0;
    mGearboxInputTorque = mClutchEngage * mEngineTorque;
    // Off the throttle with a partly open clutch, engine braking is not passed on. A small fixed
    // torque makes the car creep instead, until the shaft reaches 1 rad/s.
    if (!parked && mEngineTorque <= 0.0f && mClutch < 1.0f) mGearboxInputTorque = mDriveshaftSpeed < 1.0f ? 10.0f : 0.0f;
    if (governorReached(*this)) mGearboxInputTorque = 0.0f;

    if (mGear == 1 || !validGear(mGear)) {
        mAxleTorque = 0.0f;
    } else if (mShiftTimer > 0) {
        // Counted after the clutch has read the timer this step. Manual and automatic cars alike
        // get no axle torque until it reaches 0.
        --mShiftTimer;
        mAxleTorque = 0.0f;
    } else {
        constexpr float kFinalDriveScale = 1.0f;
        mAxleTorque = mParams.gearEfficiency[mGear] * mParams.gearRatio[mGear] * kFinalDriveScale * mGearboxInputTorque;
    }
    for (int i = 0; i < 4; ++i)
        mWheels[i].driveTorque = mDerived.wheels[i].torqueShare * mAxleTorque * finalRatioOf(*this, i);

    if (mAutomatic && mGearSelector != 0) {
        // In either direction the wheel-side speed is positive when the car moves the way its gear
        // drives, so a negative value means it is rolling against the gear.
        if (mWheelSideEngineSpeed < 0.0f && mClutch == 0.0f) mDriveFlags |= 0x20;
        else mDriveFlags &= ~0x20;
    }
}

void QVVehicle::ApplyDriveForces() {
    if (!validGear(mGear)) return;
    const bool reverse = mGear == 0;
    const bool parked = (mGearboxFlags & 1u) != 0;
    const bool rollingBack = (mDriveFlags & 0x20) != 0;
    const float vz = mLocalVelocity.z;
    const int rpm = GetEngineRPM();
    const float topSpeed = std::fabs(mDerived.speedPerRpm[mGear] * float(mParams.redLine));
    const uint8_t blown = mDamage.blownTyres;
    float elapsed = 0.0f;
    if (blown) elapsed = float(SimTick - mDamage.firstBlowTick) / 600.0f;

    for (int i = 0; i < 4; ++i) {
        VehicleWheel& w = mWheels[i];
        const float overall = mParams.gearRatio[mGear] * finalRatioOf(*this, i);
        if (!mParams.drivenWheels[i] || overall == 0.0f) continue;
        float drive;
        if (rollingBack) {
            w.spin = 0.0f;
            w.spinAccel.x = 0.0f;
            drive = 0.0f;
        } else {
            drive = reverse ? -w.driveTorque : w.driveTorque;
        }
        float force = w.radius > 0.0f ? drive / w.radius : 0.0f;
        // Backing faster than the engine allows cuts the drive, never the
        // engine braking: coasting wheels always turn the engine past its
        // speed, so a backing car would otherwise never be slowed by it.
        if (reverse && force < 0.0f && float(rpm) * mDerived.speedPerRpm[0] > vz) force = 0.0f;
        if (parked) {
            w.spin = w.spinAccel.x = 0.0f;
            force = 0.0f;
        }
        if (mGearByte != 1 && force != 0.0f) {
            // The wheel follows the engine.
            const float target = reverse ? -mEngineSpeed / overall : mEngineSpeed / overall;
            // Reaches the engine's speed in one step: at 400 rad/s and an overall ratio of 10 the
            // target is 40, so a spin of 38 gives 60 rad/s². A force pushing away from the target
            // is dropped.
            w.spinAccel.x = (target - w.spin) * 30.0f;
            if ((force > 0.0f && w.spinAccel.x < 0.0f) || (force < 0.0f && w.spinAccel.x > 0.0f)) force = 0.0f;
        }
        if (std::fabs(vz) > topSpeed) force = 0.0f;
        if (blown) {
            float cap;
            // One blown tyre limits every driven wheel, the blown one hardest. At elapsed 0.5 the
            // caps are about 13.9 and 56.3, and both meet at 0.89406 when it reaches 1. The cap
            // never gets to zero, which the division below relies on.
            if (elapsed > 1.0f) cap = 0.89406f;
            else if (mDamage.IsTireBlown(i)) cap = 26.8218f - elapsed * 25.92774f;
            else cap = 111.7575f - elapsed * 110.86344f;
            if (std::fabs(vz) > cap) force = 0.0f;
            else force *= 1.0f - std::fabs(vz) / cap;
        }
        if (w.inContact && w.force.y != 0.0f) w.force.z += force;
    }
}

// Moves forward force that a rear wheel cannot hold to its paired front wheel, keeping the sum.
// With a rear limit of 3000 and a force of 3600, a front wheel at 2700 of 3000 takes 300 and the
// rear keeps 3300. It must follow ApplyDriveForces, which adds the forces it shares out.
void QVVehicle::SpillDriveForces() {
    if (mParams.frontDriveRatio == 0.0f) return;
    auto mu = [](const VehicleWheel& w) { return w.slipRatio < 1.0f ? w.gripPeak : w.gripSlide; };
    const int pairs[2][2] = {{2, 1}, {3, 0}};
    for (const auto& pair : pairs) {
        VehicleWheel& rear = mWheels[pair[0]];
        VehicleWheel& front = mWheels[pair[1]];
        const float limit = mu(rear) * rear.force.y;
        if (!(rear.force.z > limit)) continue;
        if (!front.inContact || front.force.y == 0.0f) continue;
        const float excess = std::max(rear.force.z - limit, 0.0f);
        const float room = std::max(mu(front) * front.force.y - front.force.z, 0.0f);
        const float moved = std::min(room, excess);
        rear.force.z -= moved;
        front.force.z += moved;
    }
}
