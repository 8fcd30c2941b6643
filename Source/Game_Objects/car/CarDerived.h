// Tables a car works out once from its parameter block when it is loaded:
// chassis geometry and inertias, per-gear speed and ratio tables, up-shift
// speeds, drivetrain inertias and the per-wheel constants.
#pragma once
#include <cstdint>

#include "Source/Game_Objects/car/CarPhysicsParams.h"

class NewtonBody;

constexpr float kCarGravity = 9.81f;
constexpr int kGearForceSpeeds = 135;  // 0..134 m/s

// Half extents of the car's rigid body, metres.
struct CarBodyExtents {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

struct CarWheelConstants {
    float travel = 0.0f;
    float staticLoad = 0.0f;
    float radius = 0.0f;
    float inertia = 0.0f, inverseInertia = 0.0f;
    float spinInertia = 0.0f, inverseSpinInertia = 0.0f;  // inertia + w^2 / 12
    float widthGrip = 1.0f;
    int32_t gripClass = 0;
    float peakFriction = 0.0f;
    float reservedAngle = 0.0f;
    uint8_t driven = 0;
    uint8_t steers = 0;
    float torqueShare = 0.0f;
    float position[3] = {};
};

struct CarDerived {
    float frontAxleZ = 0.0f, rearAxleZ = 0.0f;
    float cogToFront = 0.0f, cogToRear = 0.0f;
    float frontalArea = 0.0f;
    float maxSteer = 0.0f;  // turns
    float rearPitchLimit = 0.0f, frontPitchLimit = 0.0f, rollLimit = 0.0f;
    float pitchInertia = 0.0f, yawInertia = 0.0f, rollInertia = 0.0f;
    float inversePitch = 0.0f, inverseYaw = 0.0f, inverseRoll = 0.0f;
    float bodyCentreY = 0.0f, bodyCentreZ = 0.0f;
    float rpmPerSpeed[kCarGearSlots] = {};
    float speedPerRpm[kCarGearSlots] = {};
    float inverseTopSpeed[kCarGearSlots] = {};
    float driveRatio[kCarGearSlots] = {};
    float gearInertia[kCarGearSlots] = {};
    float finalDriveInertia = 0.0f;
    float engineInertiaTerm = 0.0f;
    float frontTyreRadius = 0.0f, rearTyreRadius = 0.0f;
    float rakeAngle = 0.0f;  // turns
    CarWheelConstants wheels[4];  // 0, 1 front; 2, 3 rear
};

// Inertia factors a (pitch) and b (roll) of a body shape.
void CarInertiaFactors(int bodyShape, float* a, float* b);

// The three steps in the order a car runs them, with the up-shift speeds
// between the wheels and the drivetrain. Clamps the gear efficiencies of the
// block, overrides its front drive ratio and fills its up-shift speeds.
void DeriveCar(CarPhysicsParams* params, const CarBodyExtents& body, CarDerived* out);
void DeriveChassis(CarPhysicsParams* params, const CarBodyExtents& body, CarDerived* out);
void InitWheels(CarPhysicsParams* params, const CarBodyExtents& body, CarDerived* out);
void ComputeShiftSpeeds(CarPhysicsParams* params, const CarDerived& derived);
void DeriveDrivetrain(CarPhysicsParams* params, CarDerived* out);

// Road resistance at a speed (m/s).
float CarResistance(const CarPhysicsParams& params, const CarDerived& derived, int speed);
// Drive force at the road in gear k for each speed 0..134 m/s.
void BuildGearForceCurve(const CarPhysicsParams& params, const CarDerived& derived, int gear,
                         float out[kGearForceSpeeds]);
// Up-shift speed of gear k (m/s), -1 for a gear outside 2 .. count - 2.
float ComputeShiftPoint(const CarPhysicsParams& params, const CarDerived& derived, int gear);

// Fits the car body's collision test points to its wheels: the nose and tail
// points reach past the tyres, the underside points sit at the tyres' height.
void FitBodyToWheels(NewtonBody* body, const CarPhysicsParams& params, const CarDerived& derived);
// Shapes the body's test points and face factors by the car's body shape and
// sets its drag coefficient and centre offsets.
void ApplyBodyShape(NewtonBody* body, const CarPhysicsParams& params, const CarDerived& derived);
