// A car's physics tuning, read once per car from its car ini file, and the
// tyre type table the tyre files pick their curves from.
#pragma once
#include <cstdint>

// Gear slots: 0 reverse, 1 neutral, 2.. forward gears.
constexpr int kCarGearSlots = 8;
// Torque table entries: 0, 500, 1000 .. 12000 rpm.
constexpr int kTorqueEntries = 25;
constexpr int kTorqueStepRpm = 500;
constexpr int kTorqueTopRpm = 12000;
// Tyre curves: entry 0 is 0, entries 1..25 are slip-angle steps of 2 degrees.
constexpr int kTyreCurveEntries = 26;
constexpr int kTyreTypeCount = 13;

// One row of the built-in tyre type table.
struct TyreType {
    char name[28];
    int32_t gripClass;
    float lateralForce[25];    // at a wheel load of 4000
    float aligningMoment[25];
};
extern const TyreType kTyreTypes[kTyreTypeCount];

// What a tyre look-up needs of its wheel.
struct TyreSample {
    float slipAngle = 0.0f;      // turns
    float load = 0.0f;
    float widthGrip = 1.0f;      // the wheel's width grip factor
    float reservedAngle = 0.0f;  // 0 in practice
};

struct TyreParams {
    int32_t sectionWidth = 0;   // mm
    int32_t aspectRatio = 0;    // percent
    int32_t rimDiameter = 0;    // inches
    int32_t reserved = 0;
    float reservedAngle = 0.0f;
    float rollingResistance = 0.0f;
    float peakFriction = 0.0f;
    float camberFactor = 0.0f;
    float growthConstant = 0.0f;
    float forceScale = 1.0f;
    float slipAngleScale = 1.0f;
    float aligningMomentScale = 1.0f;
    float renderTravelDown = -0.1524f;
    float renderTravelUp = 0.0762f;
    float lateralForceCurve[kTyreCurveEntries] = {};
    float aligningMomentCurve[kTyreCurveEntries] = {};
    float slipRatio = 1.0f;
    float tractionCoefficient = 0.4f;
    int32_t gripClass = 0;

    // Rolling radius from the tyre's size, metres.
    float Radius() const;
    float LateralForce(const TyreSample& wheel) const;
    float AligningMoment(const TyreSample& wheel) const;
};

struct BrakeParams {
    int32_t reserved = 0;
    int32_t material = 0;
    float diameter = 0.0f;  // m
    int32_t antiLock = 0;
};

// What a car keeps beside its parameter block.
struct CarIdentity {
    char name[32] = {};
    char hornBank[32] = {};
    float damageScale = 0.0f;
    // Drive-line values the engine reader clears.
    float driveLineSpeed = 0.0f;
    float driveLineTorque = 0.0f;
};

// Car types that choose the file: 1 "car_qr.ini", 2 "carracer.ini",
// 3 "car_cop.ini", any other "car.ini".
const char* CarIniFileName(int carType);

struct CarPhysicsParams {
    float aeroDrag = 0.0f;
    float frontDownforce = 0.0f;
    float rearDownforce = 0.0f;
    float bodyLift = 0.0f;
    float underbodyDrag = 1.1f;
    float mass = 0.0f;
    float unsprungMass = 0.0f;
    float wheelBase = 0.0f;
    float frontTrack = 0.0f;
    float rearTrack = 0.0f;
    float height = 0.0f;
    float cogHeight = 0.0f;
    float frontWeightShare = 0.0f;
    int32_t bodyShape = 0;
    float frontDriveRatio = 0.0f;
    float rearSlideFactor = 0.0f;
    uint8_t drivenWheels[4] = {};
    float speedGovernor = 0.0f;
    float computerSpeedFactor = 1.0f;
    float handbrakeScale = 1.0f;
    int32_t rearWheelsSteer = 0;
    float turningCircle = 0.0f;
    float turnInRamp = 0.0f;
    float turnOutRamp = 0.0f;
    float baseDampingVelocity = 0.0f;
    float dampingVelocityRange = 0.0f;
    float dampingLimit = 0.0f;
    float yawInertiaFactor = 0.0f;
    float frontRollStiffness = 0.0f;
    float rearRollStiffness = 0.0f;
    float antiDive = 0.0f;
    float antiSquat = 0.0f;
    float frontAntiRoll = 0.0f;
    float rearAntiRoll = 0.0f;
    float damperFront = 0.0f;
    float damperRear = 0.0f;
    float travelFront = 0.0f;
    float travelRear = 0.0f;
    int32_t minRpm = 0;
    int32_t redLine = 0;
    char engineSound[4] = {};
    float torque[kTorqueEntries] = {};
    float flywheelInertiaFactor = 1.0f;
    int32_t warningLine = 0;
    uint8_t automatic = 0;
    int32_t gearCount = 0;
    int32_t shiftDelay = 0;
    float gearRatio[kCarGearSlots] = {};
    float gearEfficiency[kCarGearSlots] = {};
    float upShiftSpeed[kCarGearSlots] = {};
    float finalRatio = 0.0f;
    float frontFinalRatio = 0.0f;
    float finalDriveScale = 0.0f;
    float torqueConverterRatio = 0.0f;
    int32_t torqueConverterMaxRpm = 0;
    float shiftPointCoefficient = 0.9f;
    TyreParams frontTyre;
    TyreParams rearTyre;
    BrakeParams frontBrake;
    BrakeParams rearBrake;
    int32_t hasHornBank = 0;

    // Reads the car's file from the cars folder into this block: true when
    // every required key was found and every value is usable.
    bool Load(CarIdentity* car, const char* name, int carType, bool automatic);
    // The same from another cars folder (ends with a separator).
    bool LoadFrom(const char* carsFolder, CarIdentity* car, const char* name, int carType, bool automatic);
    // Reads one car ini file.
    bool LoadFile(const char* path, CarIdentity* car, const char* name, bool automatic);

    // Engine torque at an rpm (kept within 0..12000).
    float TorqueAt(int rpm) const;
    // The larger of the two final ratios.
    float FinalDrive() const { return finalRatio > frontFinalRatio ? finalRatio : frontFinalRatio; }
};
