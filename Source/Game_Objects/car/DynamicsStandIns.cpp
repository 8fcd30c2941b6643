// STAND-IN: drivetrain, gear logic and tyre model of the physics car, until
// their own files arrive. Each does the least that keeps a step sane: no
// drive force, no brake force, no tyre side force, wheels rolling with the
// road. Delete this file when the real ones are linked.
#include "Source/Game_Objects/car/QVVehicle.h"

// STAND-IN
void VehicleWheel::UpdateSteerAngle(float steering) {
    steerAngle = steers && owner ? steering * owner->mDerived.maxSteer : 0.0f;
}
// STAND-IN
void VehicleWheel::UpdateSlipAngle() { slipAngle = 0.0f; }
// STAND-IN
void VehicleWheel::UpdateLateralForce() {}
// STAND-IN
float VehicleWheel::TractionFactor() const { return 1.0f; }
// STAND-IN
void VehicleWheel::ApplyBrake(float, uint8_t) {}
// STAND-IN
uint8_t VehicleWheel::IsTurningAgainstGear() const { return 0; }
// STAND-IN: the wheel rolls with the road.
void VehicleWheel::IntegrateSpin() { spin = radius > 0.0f ? groundSpeed / radius : 0.0f; }
// STAND-IN
void VehicleWheel::LimitToFrictionCircle() {}

// STAND-IN
void QVVehicle::UpdateAutomaticDirection() {}
// STAND-IN
void QVVehicle::ApplyManualGear() {}
// STAND-IN
void QVVehicle::ApplyAutomaticGear() {}
// STAND-IN: no drive force.
void QVVehicle::UpdateDrivetrain() {
    for (VehicleWheel& w : mWheels) w.driveTorque = 0.0f;
}
// STAND-IN
void QVVehicle::ResetDrivetrain() {}
// STAND-IN
float QVVehicle::ComputeSteering() { return mSteer; }
// STAND-IN
void QVVehicle::UpdateWheelGroundSpeeds() {
    for (VehicleWheel& w : mWheels) w.groundSpeed = mLocalVelocity.z;
}
// STAND-IN
void QVVehicle::ApplyRollingResistance() {}
// STAND-IN
void QVVehicle::UpdateTyreForces() {}
// STAND-IN
void QVVehicle::ApplyBrakes() {}
// STAND-IN
void QVVehicle::UpdateWheelRolling() {
    for (VehicleWheel& w : mWheels) w.IntegrateSpin();
}
// STAND-IN: no tyre torques on the body.
void QVVehicle::ComputeBodyTorques() { mLocalAngularAccel = VECTOR3{0.0f, 0.0f, 0.0f}; }
