// The simulated car: its tuning and the tables derived from it, its rigid
// body, four wheels, the driver's controls, the dynamics state, the driving
// statistics, skid and sound state, and the entity that drives it.
//
// Frames: x to the side, y up, z forward (simulation frame). The drive path
// and the AI road network keep z negated; every exchange with them negates z.
// Wheels 0 and 1 are the front ones, 2 and 3 the rear; 0 and 3 on the -x side.
#pragma once
#include <cstdint>

#include "Source/Game_Objects/car/CarDamageState.h"
#include "Source/Game_Objects/car/CarDerived.h"
#include "Source/Game_Objects/car/CarPhysicsParams.h"
#include "Source/World/Level/RoadMesh.h"
#include "nixa/math.h"

namespace AI {
class AIPlayer;
class Pursuit;
}  // namespace AI
class CarDriver;
class NewtonBody;
class Vehicle;
struct SkidStrip;

// Anything a camera can follow.
class PositionSource {
public:
    virtual void GetPosition(VECTOR3* out) const = 0;

protected:
    ~PositionSource() = default;
};

// Driving statistics; the race rules copy the block whole into the profiles.
struct VehicleState {
    struct BrakeTest {
        int32_t state;        // 0 armed, 1 above the speed, 2 braking
        float startDistance;  // race distance where the speed fell back to the mark
        float best;           // shortest stop, 0 none yet
    };
    int32_t startTick;
    int32_t elapsedTicks;
    int32_t resetCount;
    float distance;          // metres over the whole race
    float measuredDistance;  // metres since the measurement started, body active
    float speed;
    float topSpeed;
    float averageSpeed;
    int32_t tickAtQuarterMile;  // 402.336 m
    int32_t tickAt400m;
    float speedAtQuarterMile;
    float speedAt400m;
    int32_t tickAt60mph;   // 26.8218 m/s
    int32_t tickAt100mph;  // 44.703 m/s
    int32_t tickAt100kmh;  // 27.778 m/s
    int32_t tickAt160kmh;  // 44.4448 m/s
    BrakeTest brakeTests[4];  // 60 mph, 100 mph, 100 km/h, 160 km/h

    void Clear();
    static void Copy(VehicleState* destination, const VehicleState* source);
};
static_assert(sizeof(VehicleState) == 112, "the statistics block is 28 words");

// One wheel's links and contact. The wheel's dynamics (loads, suspension,
// slip) belong to the per-tick simulation and are only named here.
struct VehicleWheel {
    class QVVehicle* owner = nullptr;
    TyreParams* tyre = nullptr;
    BrakeParams* brake = nullptr;
    int32_t index = 0;
    RoadContact contact{};
    float groundSpeed = 0.0f;      // along the wheel, m/s
    float lastGroundSpeed = 0.0f;
    float spin = 0.0f;             // rad/s
    float slipRatio = 0.0f;
    float slipAngle = 0.0f;
    // ---- Per-tick dynamics of the wheel (loads, suspension, tyre forces).
    float steerAngle = 0.0f;  // turns
    float camber = 0.0f;      // turns
    float rollingSpeed = 0.0f;  // spin x radius, m/s
    float axleLateralSpeed = 0.0f;
    int32_t surface = 0;  // surface id under the wheel, 0..31
    float gripPeak = 1.0f, gripSlide = 0.8f;
    VECTOR3 spinAccel{};  // x: rad/s^2 this step
    float driveTorque = 0.0f;
    float travel = 0.0f;  // suspension travel, m
    float radius = 0.0f;  // rolling radius, m
    uint8_t steers = 0, driven = 0;
    VECTOR3 force{};  // x lateral, y load (N), z longitudinal
    float alignMoment = 0.0f;
    float suspensionOffset = 0.0f;  // road height against the attachment point
    uint8_t inContact = 0;
    float groundOffset = 0.0f;
    float rotation = 0.0f;  // turns
    float widthFactor = 1.0f, peakFriction = 0.0f;
    VECTOR3 attachPoint{};  // car frame
    float bump = 0.0f;  // vertical offset from the road surface, kept between steps
    // The skid strip the wheel is laying, with the skid pool's epoch it was
    // taken in (a strip from before a pool reset is dropped, not touched).
    SkidStrip* skidStrip = nullptr;
    uint32_t skidEpoch = 0;
    float Load() const { return force.y; }
    bool IsFront() const { return index < 2; }
    // Takes the body's road contact and clears the motion for a car reset.
    void Reset();
    // The wheel's constants from the car's derived tables.
    void TakeConstants(const CarWheelConstants& c);
    // Tyre model of the wheel.
    void UpdateSteerAngle(float steering);
    void UpdateSlipAngle();
    void UpdateLateralForce();
    float TractionFactor() const;
    void ApplyBrake(float amount, uint8_t mayHold);
    uint8_t IsTurningAgainstGear() const;
    void IntegrateSpin();
    void LimitToFrictionCircle();

    VehicleWheel() = default;
    // A copy takes the state only: a wheel stays linked to its own car.
    VehicleWheel(const VehicleWheel& other) { copyState(other); }
    VehicleWheel& operator=(const VehicleWheel& other) {
        copyState(other);
        return *this;
    }
    // Links and a cleared state.
    void Link(QVVehicle* car, TyreParams* t, BrakeParams* b, int i);
    void ClearState();

private:
    void copyState(const VehicleWheel& other);
};

// One sound event of the car tick.
struct CarSoundEvent {
    int32_t kind, subKind, value, intensity, extra;
};

class QVVehicle : public PositionSource {
public:
    static constexpr int kMaxSoundEvents = 8;
    static constexpr int kStuckTicks = 96;
    static constexpr int kResetMinRaceTicks = 600;
    static constexpr float kMaxHumanResetSpeed = 26.8218f;  // 60 mph
    static constexpr float kRpmToRadPerSec = 0.10471976f;

    QVVehicle();
    QVVehicle(const QVVehicle& other) : QVVehicle() { *this = other; }
    QVVehicle& operator=(const QVVehicle&) = default;
    virtual ~QVVehicle() = default;

    // First step: registers with the car manager, takes a body and reads the
    // car file. The slot and controller must be set before.
    void Init(const char* name, int carType, bool automatic);
    // Second step, after the rendered car is attached: places the car at its
    // start and derives its tables.
    void FinishInit();
    void ResetToStart();
    // The body's half size: the rendered car's box, centred on the body.
    static constexpr float kMinBodyHalfExtent = 0.05f;
    static constexpr float kMaxBodyHalfExtent = 20.0f;
    static VECTOR3 BodyHalfExtents(Vehicle* vehicle);
    void ReleaseBody();

    void GetPosition(VECTOR3* out) const override;
    bool IsHumanDriven() const;
    bool IsComputerDriven() const { return !IsHumanDriven(); }
    bool IsTraffic() const;
    bool IsNetworkCar() const;
    bool IsRaceCar() const;
    // The pursuit the car's driver is in; null when none.
    const AI::Pursuit* GetPursuitState() const;
    // Whether a player is nearer than range to the car's AI driver; true for
    // a car no AI drives.
    bool IsNearAPlayer(float range) const;
    int UpdateNearestPathPoint();
    int StepNearestPathPoint();

    bool CanResetOnRoad() const;
    bool ResetOnRoad(float speed);
    void SetSpeed(float speed);
    float SelectGearForSpeed();
    void ResetMotion();
    void RecoverOntoRoad();
    void PlaceOnNearestRoad();
    void CheckStuck();
    void UpdateStateBlock();
    void PushSoundEvent(int kind, int subKind, int value, float intensity, int extra);

    // The derivations, in the order FinishInit runs them.
    void DeriveChassis();
    void InitWheels();
    void DeriveDrivetrain();
    // Clears what the per-tick simulation keeps between ticks.
    void ResetWheels();
    void ClearDynamics();
    void InitDrivetrain();
    void EndSkids();

    // Engine rpm per m/s in a gear, and its inverse; 0 for a gear outside
    // the gearbox.
    float GearFactor(int gear) const;
    float SpeedPerRpm(int gear) const;

    // ---- Per-tick dynamics: one 1/30 s step and its parts, in the step's order.
    static constexpr float kStepTime = 1.0f / 30.0f;
    static constexpr float kNoTurnRadius = 4000000.0f;
    void UpdatePhysics();
    // Steps taken since the car was loaded: one per AI update while the body
    // is awake, whoever drives the car.
    uint32_t mPhysicsSteps = 0;
    void UpdateSprungBody();
    void UpdateWheelContacts();
    void UpdateWheelBumps();
    void DistributeLoads();
    void TransferLoadByAcceleration();
    void TransferLoadByBodyAngles();
    void ComputeForces();
    void IntegrateVelocity();
    void ApplyDownforce();
    void ApplyDragAndLift();
    void ApplyUnderbodyDrag();
    void ApplyUpsetDrag();
    // Lets the suspension carry the body this collision step: 1 when it does.
    int32_t SupportOnGround();
    // The body came down onto its suspension at this speed (m/s): sparks on
    // a hard road, rumble and a thump. The count and last impact are kept.
    void OnBottomOut(float impactSpeed);
    // The car's particles (CarParticle.cpp); positions in the level frame
    // (z negated).
    // The direction of the sparks is not used: they fly along the last contact.
    void EmitSparks(const VECTOR3* position, float intensity, const VECTOR3* direction);
    void EmitExhaust(const VECTOR3* position, float intensity);
    void EmitWheelParticles(int wheel, const VECTOR3* position, int typeId, float intensity);
    int32_t mBottomOutCount = 0;
    float mBottomOutImpact = 0.0f;

    // ---- Car effects (CarEffects.cpp): skid marks, rumble, sound events,
    // sparks and smoke, once per car tick.
    void UpdateEffects();
    void StopWheelEffects();
    void UpdateCollisionEffects();
    void UpdateWheelEffects();
    void UpdateDamageSmoke();
    void UpdateWheelSkidMark(int wheel);
    void ExtendWheelSkidMark(int wheel, int kind, float intensity);
    void UpdateSkidSounds(bool rear, int surfaceA, int surfaceB);
    // Ends the wheel's skid strip and clears its kind.
    void EndWheelSkid(int wheel);
    // Slip amount 0..1 of a wheel in contact.
    float GetWheelSlip(int wheel) const;
    // The wheel's attachment point in world space, the car's orientation and
    // the body velocity, z negated; wheels 0 and 3 mirror the first row.
    void GetWheelWorldFrame(int wheel, MATRIX3* orientation, VECTOR3* position, VECTOR3* velocity) const;
    // Raises both rumble levels to at least the value.
    void RaiseRumble(int32_t value);
    // ---- Drawing aids, stepped by the rendered car once per drawn frame:
    // the front and rear wheel phases (spin held to maxSpin turns a second),
    // and the two springs that swing the loose hood (roll) and trunk lid
    // (pitch) up to `limit` turns. Nothing moves when no game tick passed
    // since the last rendered frame, and a spring moves once per game tick
    // however many views draw the car.
    void UpdateWheelPhases(float maxSpin);
    void UpdateBodyPitch(float limit);
    void UpdateBodyRoll(float limit);
    // The surface id under a wheel: the face's low five bits, 0 without a face.
    int WheelSurface(int wheel) const;
    static bool IsHardMaterial(int material);
    // Drivetrain and tyres the step calls: declared with the drivetrain below.
    // Derived values the wheels and suspension read.
    float SprungMass() const { return mParams.mass - mParams.unsprungMass; }
    float RollSpringRate() const;

    // ---- Queries of other subsystems.
    NewtonBody* GetBody() const { return mBody; }
    // The human player's race car entity driving this car; null for any other driver.
    AI::AIPlayer* GetPlayerController();
    VehicleState* GetState() { return &mState; }
    float GetTopSpeed() const { return mState.topSpeed; }
    float GetAverageSpeed() const { return mState.averageSpeed; }
    float GetRaceDistance() const { return mState.distance; }

    bool IsAutomatic() const { return mAutomatic; }

    // ---- Drivetrain, gears, controls, tyres and brakes (Drivetrain.cpp,
    // TyreForces.cpp). Gear indexes: 0 reverse, 1 neutral, 2.. forward.
    int GetEngineRPM() const;
    // Gear requests; the caller stores the answer as the requested gear.
    int ShiftUp();
    int ShiftDown();
    int SelectGear(int gear);
    void ClearAudioEvents() { mEvents &= ~0xFFF; }
    void ResetDrivetrain();
    void UpdateControls();
    void UpdateAutomaticDirection();
    void ApplyManualGear();
    void ApplyAutomaticGear();
    void AutoShift();
    float BrakeCurve() const;
    void UpdateDrivetrain();
    void UpdateEngine();
    void UpdateDriveTorque();
    void ApplyDriveForces();
    void SpillDriveForces();
    float ComputeSteering();
    void UpdateWheelGroundSpeeds();
    void UpdateTyreForces();
    void ApplyRollingResistance();
    void ApplyBrakes();
    void UpdateWheelRolling();  // spin, radius, slip and camber of each wheel, then the friction circle
    void ComputeBodyTorques();
    float MoveSpeed() const;  // abs speed plus the turning part, m/s
    // The driveshaft speed a road speed of the lowest driven wheel gives, 0 with none driven.
    float DriveshaftSpeedFor(float roadSpeed) const;

    float mEngineSpeed = 0.0f;  // rad/s
    int32_t mDriveFlags = 0;    // bit 0 every reset, bit 2 throttle fell, bit 5 rolling back
    float mCurveTorque = 0.0f, mEngineTorque = 0.0f, mInvEngineInertia = 0.0f;
    int32_t mIdleRpm = 0, mRevLimitRpm = 0;
    float mRpmFraction = 0.0f, mRpmLimitLow = 0.0f;
    float mClutch = 0.0f, mClutchEngage = 0.0f, mGearboxInputTorque = 0.0f, mWheelSideEngineSpeed = 0.0f;
    float mAxleTorque = 0.0f, mDriveshaftSpeed = 0.0f;
    int32_t mGear = 1;
    uint8_t mGearSelector = 1;  // manual: last chosen gear; automatic: 1 reverse/neutral, 3 drive
    int32_t mShiftTimer = 0;    // steps left of a gear change
    uint32_t mGearboxFlags = 0;  // bit 0: parked
    CarDerived mDerived;  // chassis, gear, wheel tables

    // ---- Body attitude (per-tick dynamics).
    float mBodyPitch = 0.0f, mBodyRoll = 0.0f, mBodyHeave = 0.0f;
    MATRIX3 mBodyToWorld{}, mWorldToBody{};
    int32_t mWheelsOnGround = 0;
    float mPitchTransferFactor = 0.0f, mGroundPitch = 0.0f, mGroundRoll = 0.0f, mBodyPitchRate = 0.0f;
    float mBodyRollRate = 0.0f, mBodyHeaveRate = 0.0f, mSideSlip = 0.0f, mAeroDrag = 0.0f, mDragPitchLoad = 0.0f;
    float mFrontDownforce = 0.0f, mRearDownforce = 0.0f, mDownforce = 0.0f;

    CarPhysicsParams mParams;
    CarIdentity mIdentity;  // name, horn bank, damage scale

    // ---- Controls as the controller writes them; an analog input is taken
    // without ramping.
    struct Controls {
        uint8_t throttle = 0;
        bool throttleAnalog = false;
        uint8_t brake = 0;
        bool brakeAnalog = false;
        float steering = 0.0f;  // -1..1, positive = right, as in the control record
        bool steeringAnalog = false;
        uint8_t handbrake = 0;
        uint8_t horn = 0;
    };
    Controls mControls;
    // The police lights and siren: a cop car sets it while it chases.
    uint8_t mSiren = 0;
    uint8_t mBrakeApplied = 0;
    int32_t mRequestedGear = 1;
    uint8_t mGearByte = 1;  // copy of the gear, set with every change
    uint8_t mThrottleRamped = 0;
    float mSteer = 0.0f;
    float mBrakeFactor = 0.0f, mThrottle = 0.0f;
    int32_t mAutoShiftTimer = 0, mHandbrakeTicks = 0;
    bool mAutomatic = true;

    float mWheelPhase[2] = {};  // rear, front; turns
    // Render springs: positions p1..p4 (turns, p4 the newest), then their
    // velocities u1..u4; the angle drawn is RenderSpringAngle of the positions.
    float mPitchSpring[8] = {}, mRollSpring[8] = {};
    int32_t mPitchSpringTick = -1, mRollSpringTick = -1;  // game tick each was last stepped at
    uint8_t mSkidSound[3] = {};
    uint8_t mWheelSkidKind[4] = {};
    float mWheelSlip[4] = {};
    uint8_t mWheelSkidFlag[4] = {};
    VECTOR3 mLastSkidPoint[4] = {};

    NewtonBody* mBody = nullptr;
    int32_t mSlot = 0;
    int32_t mPlayerIndex = -1;  // the player on this car's grid row, -1 none
    int32_t mPlayerIndexCopies[2] = {-1, -1};
    int32_t mKind = 0;          // 1 loading, 5 a player's car, 3 any other
    int32_t mEvents = 0;
    int32_t mStuckCountdown = 0;  // car ticks
    int32_t mResetCooldown = 0;   // car ticks
    float mYawTurnRadius = 0.0f, mPitchTurnRadius = 0.0f, mThirdTurnRadius = 0.0f;
    bool mResetRefused = false;  // the HUD's "Reset" notice
    VehicleState mState{};
    VehicleWheel mWheels[4];
    float mSpeed = 0.0f;  // signed planar, m/s
    VECTOR3 mWorldAccel{}, mLocalAccel{}, mLocalVelocity{};
    VECTOR3 mWorldAngularAccel{}, mLocalAngularAccel{}, mLocalAngularVelocity{};
    int32_t mSoundEventCount = 0;
    CarSoundEvent mSoundEvents[kMaxSoundEvents] = {};
    Vehicle* mVehicle = nullptr;  // the rendered car
    CarDamageState mDamage;
    int32_t mNearestPathPoint = 0;
    CarDriver* mController = nullptr;
    float mSteerOutput = 0.0f;
    int32_t mRumble[2] = {};

    // The wheels carry the car (the wheel loads decide; kept by the dynamics).
    bool mSupportedOnGround = false;

    // The replay's per-tick check value; a body of its own until the replay
    // compares the rigid body's state.
    struct ReplayCheck {
        float mCheckValue = 0.0f;
    };
    ReplayCheck* GetRigidBody() { return mRigidBody; }
    ReplayCheck* mRigidBody = nullptr;

private:
    void linkWheels();
};

// The replay's name for the check value holder.
using RigidBody = QVVehicle::ReplayCheck;
