// The simulated car: set-up, start placement, putting it back on the road,
// stuck recovery and the driving statistics.
#include "Source/Game_Objects/car/QVVehicle.h"

#include <cmath>
#include <cstring>

#include "Source/Core/BodyMath.h"
#include "Source/Core/CarDrivers.h"
#include "Source/Core/DebugPrint.h"
#include "Source/Core/GameCars.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/GameClock.h"
#include "Source/Core/GameMath.h"
#include "Source/Core/SystemManager.h"
#include "Source/Game_Objects/car/CarManager.h"
#include "Source/Game_Objects/car/CarTable.h"
#include "Source/Game_Objects/car/RenderedCar.h"
#include "Source/Game_Objects/car/VehicleManager.h"
#include "Source/Game_Objects/car/VehicleResources.h"
#include "Source/World/Bodies/Newton.h"
#include "Source/World/Level/GOBManager.h"
#include "nixa/print.h"

using namespace body;

namespace {

constexpr float kSettleHeight = 1.5f;       // above the road after a put-back
constexpr float kStillSpeed = 0.89406f;     // 2 mph
constexpr float kStillSpin = 0.1f;          // turns per second
constexpr float kReverseSpeed = 0.44703f;   // 1 mph
constexpr float kMeasureRestart = 0.5f;
constexpr float kBrakeTestStop = 1.5f;
// The order matches VehicleState::brakeTests, since UpdateStateBlock uses one index for both;
// reordering one list alone would file stops under the wrong speed.
constexpr float kBrakeTestSpeeds[4] = {26.8218f, 44.703f, 27.778f, 44.4448f};
constexpr float kNoTurn = 100000.0f;

// Ticks the body is held off after a put-back. The manager's own value wins; the class constant
// serves when no manager exists.
int settleTicks() {
    const CarManager* m = GetCarManager();
    return m ? m->mBodySettleTicks : CarManager::kBodySettleTicks;
}
int cooldownTicks() {
    const CarManager* m = GetCarManager();
    return m ? m->mResetCooldownTicks : CarManager::kResetCooldownTicks;
}

// RaceTicks runs at 60 a second, as the average speed below assumes, so the 600 tick minimum means
// ten seconds of racing.
bool raceAllowsReset() { return RaceStarted && RaceTicks >= QVVehicle::kResetMinRaceTicks; }

// The body pool is the world's: it asks a car body's car through the core's
// face, answered here from the program's start, before any car exists.
struct BodyPoolAnswers {
    BodyPoolAnswers() {
        CarBodyAnswers answers;
        // A car without a controller also counts as computer driven, because IsHumanDriven finds
        // type -1 for it.
        answers.isComputerDriven = [](const QVVehicle* car) { return car->IsComputerDriven(); };
        answers.bodyParked = [](QVVehicle* car) {
            if (car->mController) car->mController->OnDrivenBodyParked();
        };
        SetCarBodyAnswers(answers);
    }
} gBodyPoolAnswers;

// The stored point of a drive-path placement, or of the road network, turned
// into a body pose at the road's height; false when no road lies under it.
bool settleOnRoad(NewtonBody* b, VECTOR3 at, const MATRIX3& turn, bool retryHigher) {
    // Works on a copy of the body's contact and writes to the body only after road is found, so a
    // failed call leaves pose and contact as they were.
    RoadContact contact = b->roadContact;
    VECTOR3 p = at;
    bool found = RoadMesh::GroundHeight(&contact, &p);
    if (!found && retryHigher) {
        // Starts again from the asked point, as the first call was given p to write to, and
        // searches from 100 m higher.
        p = at;
        p.y += 100.0f;
        found = RoadMesh::GroundHeight(&contact, &p);
    }
    if (!found) return false;
    // Only the height comes from the road; x and z stay as asked. Road at height 12 puts the body
    // at 13.5, from where it drops onto its wheels.
    b->position = V(at.x, p.y + kSettleHeight, at.z);
    b->orientation = turn;
    // The transpose stands in for the inverse, which holds only while turn is a pure rotation.
    b->inverseOrientation = Transpose(turn);
    b->roadContact = contact;
    return true;
}

}  // namespace

// ---------------------------------------------------------------- records

void VehicleState::Clear() { memset(this, 0, sizeof *this); }

// Null pointers and a copy onto itself do nothing; the latter matters because memcpy must not be
// given overlapping blocks.
void VehicleState::Copy(VehicleState* destination, const VehicleState* source) {
    if (destination && source && destination != source) memcpy(destination, source, sizeof *destination);
}

void VehicleWheel::Link(QVVehicle* car, TyreParams* t, BrakeParams* b, int i) {
    owner = car;
    tyre = t;
    brake = b;
    index = i;
    ClearState();
}

// Clears the contact and the motion values only. Constants taken from the derived tables, such as
// radius and attachPoint, survive it.
void VehicleWheel::ClearState() {
    RoadContact::Clear(&contact);
    groundSpeed = lastGroundSpeed = spin = slipRatio = slipAngle = 0.0f;
}

// Leaves out owner, tyre, brake, index and the skid strip with its epoch. QVVehicle's defaulted
// assignment relies on this: copied wheels keep pointing at their own car's parameters, and two
// cars do not share a strip. A new state field has to be added here by hand, or copies silently
// lose it.
void VehicleWheel::copyState(const VehicleWheel& o) {
    contact = o.contact;
    groundSpeed = o.groundSpeed;
    lastGroundSpeed = o.lastGroundSpeed;
    spin = o.spin;
    slipRatio = o.slipRatio;
    slipAngle = o.slipAngle;
    steerAngle = o.steerAngle;
    camber = o.camber;
    rollingSpeed = o.rollingSpeed;
    axleLateralSpeed = o.axleLateralSpeed;
    surface = o.surface;
    gripPeak = o.gripPeak;
    gripSlide = o.gripSlide;
    spinAccel = o.spinAccel;
    driveTorque = o.driveTorque;
    travel = o.travel;
    radius = o.radius;
    steers = o.steers;
    driven = o.driven;
    force = o.force;
    alignMoment = o.alignMoment;
    suspensionOffset = o.suspensionOffset;
    inContact = o.inContact;
    groundOffset = o.groundOffset;
    rotation = o.rotation;
    widthFactor = o.widthFactor;
    peakFriction = o.peakFriction;
    attachPoint = o.attachPoint;
    bump = o.bump;
}

// ---------------------------------------------------------------- life

QVVehicle::QVVehicle() : mDamage(this) {
    mBodyToWorld = mWorldToBody = Identity();
    linkWheels();
    mState.Clear();
}

void QVVehicle::linkWheels() {
    for (int i = 0; i < 4; ++i) {
        const bool front = i < 2;
        mWheels[i].Link(this, front ? &mParams.frontTyre : &mParams.rearTyre,
                        front ? &mParams.frontBrake : &mParams.rearBrake, i);
    }
}

// Reads mSlot to find the race row, so the slot must be set first. The row decides whether the car
// gets a player number; the tables and the start placement wait for FinishInit.
void QVVehicle::Init(const char* name, int carType, bool automatic) {
    CarManager* manager = GetCarManager();
    if (manager) {
        ++manager->mCarCount;
        ++manager->mSecondCount;
    }
    mPlayerIndex = mPlayerIndexCopies[0] = mPlayerIndexCopies[1] = -1;
    mKind = 1;
    GameRules* rules = GetGameRules();
    const RaceEntry* row = rules ? rules->GetRaceEntry(mSlot) : nullptr;
    if (row && row->mHuman) {
        // Player numbers are handed out in the order in which human cars are initialised, not by
        // slot. Without a manager the number is 0.
        const int player = manager ? manager->mNextPlayerNumber++ : 0;
        mPlayerIndex = mPlayerIndexCopies[0] = mPlayerIndexCopies[1] = player;
        mKind = 5;
    } else {
        if (manager) ++manager->mOtherCarCount;
        mKind = 3;
    }

    // The pool holds more bodies than a race has cars; should it still run
    // out, the car drives nowhere: it keeps no body and every body step skips it.
    mBody = NEWTON_allocbody();
    if (!mBody)
        PRINT_printf(PRINTCH_GENERAL, "QVVehicle %s: no rigid body left; the car stays off the road\n",
                     name ? name : "");

    mAutomatic = automatic;
    if (!mParams.Load(&mIdentity, name, carType, automatic)) {
        DebugPrintf("QVVehicle %s (%d,%s) has a fatal physic problem!\n", name ? name : "", carType,
                    automatic ? "Auto" : "Manual");
        PRINT_printf(PRINTCH_GENERAL, "QVVehicle %s (%d,%s) has a fatal physic problem!\n", name ? name : "",
                     carType, automatic ? "Auto" : "Manual");
    }
    // Repeats the constructor's linking once the parameters are read. The pointers aim into
    // mParams itself, and Link also clears each wheel's contact and motion.
    linkWheels();
}

// The order matters. ResetToStart sets up the body, whose half extents DeriveChassis and
// InitWheels then read; the shift speeds and the drivetrain come last, working from the tables
// filled so far. InitWheels also fits the body to the wheels again, now with the derived values.
void QVVehicle::FinishInit() {
    ResetToStart();
    DeriveChassis();
    InitWheels();
    ComputeShiftSpeeds(&mParams, mDerived);
    DeriveDrivetrain();
}

namespace {
CarBodyExtents extentsOf(const NewtonBody* b) {
    CarBodyExtents e;
    if (b) {
        e.x = b->halfExtents.x;
        e.y = b->halfExtents.y;
        e.z = b->halfExtents.z;
    } else {
        // Same unit box as BodyHalfExtents falls back to, so a car without a body still derives
        // finite tables.
        e.x = e.y = e.z = 1.0f;
    }
    return e;
}
}  // namespace

void QVVehicle::DeriveChassis() { ::DeriveChassis(&mParams, extentsOf(mBody), &mDerived); }

void QVVehicle::InitWheels() {
    ::InitWheels(&mParams, extentsOf(mBody), &mDerived);
    for (VehicleWheel& w : mWheels) w.TakeConstants(mDerived.wheels[w.index]);
    FitBodyToWheels(mBody, mParams, mDerived);
}

void QVVehicle::DeriveDrivetrain() {
    ::DeriveDrivetrain(&mParams, &mDerived);
    // Copied out of the derived tables, so it has to be refreshed whenever they are derived again.
    mInvEngineInertia = mDerived.engineInertiaTerm;
}

VECTOR3 QVVehicle::BodyHalfExtents(Vehicle* vehicle) {
    // The rendered car's box; a unit box without one. The box comes from a
    // file: a car too flat, too large or not a number keeps the unit box.
    const VECTOR3 unit = V(1.0f, 1.0f, 1.0f);
    if (!vehicle) return unit;
    VECTOR3 half = unit;
    vehicle->GetHalfExtents(&half);
    // The isfinite test rejects NaN and infinity, the range allows 0.05 to 20. One bad side
    // discards the whole box: half sizes (0.9, 0.02, 2.1) fail on y and give (1, 1, 1), not a mix
    // of both.
    const auto sane = [](float v) { return std::isfinite(v) && v >= kMinBodyHalfExtent && v <= kMaxBodyHalfExtent; };
    if (sane(half.x) && sane(half.y) && sane(half.z)) return half;
    // The box is the car's bounds file's: said once, at whichever reset meets it.
    const CarTable* table = GetCarTable();
    const char* name = table ? table->GetCarName(vehicle->mCarId) : nullptr;
    PRINT_datafault(CarFilePath(name ? name : "?", "bounds.ini"),
                    "[boundsnormal] gives a box of half size (%g, %g, %g) that is unusable; the car's body is a unit box",
                    double(half.x), double(half.y), double(half.z));
    return unit;
}

// Puts the car on its grid place and clears its driving state. Without a body the placement is
// skipped, but all the clearing below still runs.
void QVVehicle::ResetToStart() {
    if (mBody) {
        const VECTOR3 half = BodyHalfExtents(mVehicle);
        mBody->Setup(mParams.mass, half.x, half.y, half.z, kShapeBox, kBodyMaterialCar);
        ApplyBodyShape(mBody, mParams, mDerived);
        FitBodyToWheels(mBody, mParams, mDerived);
        mBody->objectFlag = 0;
        mBody->owner = this;

        const CarManager* manager = GetCarManager();
        GameRules* rules = GetGameRules();
        const RaceEntry* row = rules ? rules->GetRaceEntry(mSlot) : nullptr;
        // Without a race entry the slot itself serves as the grid place.
        const int grid = row ? row->mStartPosition : mSlot;
        VECTOR3 at = manager ? manager->StartPosition(grid) : V(0, 0, 0);
        MATRIX3 turn = manager ? manager->StartOrientation(grid) : Identity();

        RoadContact contact;
        RoadContact::Clear(&contact);
        // The road query works on a copy, so that at keeps the grid height for the case where no
        // road is found.
        VECTOR3 ground = at;
        if (RoadMesh::GroundHeight(&contact, &ground)) {
            // The body's position is its centre, so it is lifted by half its height: ground at 10
            // with a half height of 0.7 gives 10.7.
            at.y = ground.y + mBody->halfExtents.y;
            const VECTOR3 up = contact.normal;
            const VECTOR3 forward = Row(turn, 2);
            // Tilts the grid orientation to the road. Side is up cross forward: on flat ground
            // (0,1,0) x (0,0,1) gives (1,0,0), the x axis of this frame.
            const VECTOR3 side = Cross(up, forward);
            turn.m[0] = side.x, turn.m[1] = side.y, turn.m[2] = side.z;
            turn.m[3] = up.x, turn.m[4] = up.y, turn.m[5] = up.z;
            Mat3Orthonormalize(&turn);
            // The up row is written again because the first pass may have moved it off the road
            // normal; the second pass then squares the other rows with it.
            turn.m[3] = up.x, turn.m[4] = up.y, turn.m[5] = up.z;
            Mat3Orthonormalize(&turn);
        } else {
            at.y += mBody->halfExtents.y;
        }
        mBody->position = at;
        mBody->orientation = turn;
        mBody->inverseOrientation = Transpose(turn);
        NEWTON_updategroundcontact(mBody, kGroundKeepOrientation);
        // Has to follow the new position, as the search starts from the body's place.
        UpdateNearestPathPoint();
    }

    mWorldAccel = mLocalAccel = mLocalVelocity = V(0, 0, 0);
    mWorldAngularAccel = mLocalAngularAccel = mLocalAngularVelocity = V(0, 0, 0);
    mResetCooldown = 0;
    // Not turning: the same value a step gives a car without yaw.
    mYawTurnRadius = mPitchTurnRadius = mThirdTurnRadius = kNoTurnRadius;
    mControls = Controls{};
    mBrakeApplied = 0;
    mThrottleRamped = 0;
    mSteer = mBrakeFactor = mThrottle = 0.0f;
    mAutoShiftTimer = mHandbrakeTicks = 0;
    mGearboxFlags &= ~1u;
    InitDrivetrain();
    mBodyPitch = mBodyRoll = mBodyHeave = 0.0f;
    // These stay only for a car without a body; ClearDynamics below takes both matrices from the
    // body's orientation.
    mBodyToWorld = mWorldToBody = Identity();
    mState.Clear();
    ResetWheels();
    ClearDynamics();
    mWheelPhase[0] = mWheelPhase[1] = 0.0f;
    memset(mPitchSpring, 0, sizeof mPitchSpring);
    memset(mRollSpring, 0, sizeof mRollSpring);
    mPitchSpringTick = mRollSpringTick = -1;
    memset(mWheelSkidKind, 0, sizeof mWheelSkidKind);
    memset(mWheelSkidFlag, 0, sizeof mWheelSkidFlag);
    memset(mWheelSlip, 0, sizeof mWheelSlip);
    memset(mLastSkidPoint, 0, sizeof mLastSkidPoint);
    memset(mSkidSound, 0, sizeof mSkidSound);
    mSoundEventCount = 0;
    memset(mSoundEvents, 0, sizeof mSoundEvents);
    mStuckCountdown = 0;
    mEvents = 0;
    mDamage.Reset();
    mRumble[0] = mRumble[1] = 0;
}

void QVVehicle::ReleaseBody() {
    if (!mBody) return;
    NEWTON_freebody(mBody);
    // Cleared so that a second release does nothing and the body steps see that the car has none.
    mBody = nullptr;
}

void QVVehicle::ResetWheels() {
    mEvents &= ~(1 << 11);
    mSkidSound[0] = mSkidSound[1] = 0;
    EndSkids();
    for (VehicleWheel& w : mWheels) {
        mWheelSlip[w.index] = 0.0f;
        w.Reset();
    }
}

void QVVehicle::ClearDynamics() {
    if (mBody) {
        mBody->velocity = mBody->angularVelocity = V(0, 0, 0);
        // The matrices are taken from the body at once, so code that runs before the next step
        // does not turn vectors with the old attitude.
        mBodyToWorld = mBody->orientation;
        mWorldToBody = Transpose(mBody->orientation);
    }
    // World acceleration starts as plain gravity, not zero, while the local one starts at zero.
    mWorldAccel = V(0.0f, -kCarGravity, 0.0f);
    mLocalAccel = mLocalVelocity = mWorldAngularAccel = mLocalAngularAccel = mLocalAngularVelocity = V(0, 0, 0);
    mSpeed = mSideSlip = 0.0f;
    mAeroDrag = mDragPitchLoad = mFrontDownforce = mRearDownforce = mDownforce = 0.0f;
    mGroundPitch = mGroundRoll = mBodyPitch = mBodyRoll = mBodyHeave = 0.0f;
    mBodyPitchRate = mBodyRollRate = mBodyHeaveRate = 0.0f;
    mWheelsOnGround = 0;
    mSteerOutput = 0.0f;
    mPitchTransferFactor = 1.0f;
    ResetWheels();
    ResetDrivetrain();
    mDriveFlags |= 1;
}

// ---------------------------------------------------------------- queries

void QVVehicle::GetPosition(VECTOR3* out) const {
    if (!out) return;
    *out = mBody ? mBody->position : V(0, 0, 0);
}

bool QVVehicle::IsHumanDriven() const {
    // Without a controller the type is -1, which matches neither player kind.
    const int type = mController ? mController->GetType() : -1;
    return type == AI::kEntityPlayer || type == AI::kEntityPlayerCop;
}
bool QVVehicle::IsTraffic() const { return mController && mController->GetType() == AI::kEntityTraffic; }
bool QVVehicle::IsNetworkCar() const { return mController && mController->GetType() == AI::kEntityNetCar; }
bool QVVehicle::IsRaceCar() const { return mController && mController->AsRaceCar(); }
AI::AIPlayer* QVVehicle::GetPlayerController() { return mController ? mController->AsPlayer() : nullptr; }

const AI::Pursuit* QVVehicle::GetPursuitState() const { return mController ? mController->GetDriverPursuit() : nullptr; }

bool QVVehicle::IsNearAPlayer(float range) const { return !mController || mController->IsDrivenNearAPlayer(range); }

int QVVehicle::UpdateNearestPathPoint() {
    // With no body or no path database the last known index is returned unchanged.
    // StepNearestPathPoint does the same, but hands that index to its search as the place to
    // begin.
    if (!mBody || !gGOBDatabase) return mNearestPathPoint;
    const VECTOR3 p = V(mBody->position.x, mBody->position.y, -mBody->position.z);
    mNearestPathPoint = gGOBDatabase->FindNearestDrivePathPoint(&p);
    return mNearestPathPoint;
}

int QVVehicle::StepNearestPathPoint() {
    if (!mBody || !gGOBDatabase) return mNearestPathPoint;
    const VECTOR3 p = V(mBody->position.x, mBody->position.y, -mBody->position.z);
    mNearestPathPoint = gGOBDatabase->StepDrivePathPoint(&p, mNearestPathPoint);
    return mNearestPathPoint;
}

float QVVehicle::GearFactor(int gear) const {
    // Checks the table size as well as the gear count, so a count larger than the table cannot
    // read past its end.
    if (gear < 0 || gear >= kCarGearSlots || gear >= mParams.gearCount) return 0.0f;
    return mDerived.rpmPerSpeed[gear];
}

float QVVehicle::SpeedPerRpm(int gear) const {
    if (gear < 0 || gear >= kCarGearSlots || gear >= mParams.gearCount) return 0.0f;
    return mDerived.speedPerRpm[gear];
}

// ---------------------------------------------------------------- actions

void QVVehicle::EndSkids() {
    StopWheelEffects();
}

void QVVehicle::PlaceOnNearestRoad() {
    if (!mController || !mBody) return;
    const VECTOR3 point = V(mBody->position.x, mBody->position.y, -mBody->position.z);
    VECTOR3 at;
    MATRIX3 turn;
    // The road network answers in the physics frame.
    if (mController->FindDrivenRoadPlacement(&point, IsHumanDriven(), &at, &turn)) {
        // Returns only when the body was really settled. A placement with no road under it falls
        // through to the drive path.
        if (settleOnRoad(mBody, at, turn, true)) return;
    }
    if (!gGOBDatabase || gGOBDatabase->GetDrivePathPointCount() <= 0) return;
    // Both start from the present pose, so they hold defined values before the path call fills
    // them.
    at = mBody->position;
    turn = mBody->orientation;
    gGOBDatabase->GetDrivePathPlacement(mNearestPathPoint, &at, &turn);
    // One try only, at the path's own height; if no road lies there the body stays where it was.
    settleOnRoad(mBody, at, turn, false);
}

void QVVehicle::ResetMotion() {
    mYawTurnRadius = mPitchTurnRadius = mThirdTurnRadius = kNoTurn;
    mLocalAccel = mLocalAngularAccel = mLocalAngularVelocity = V(0, 0, 0);
    mResetCooldown = 0;
    if (mBody) {
        mBody->angularVelocity = V(0, 0, 0);
        mBody->ClearReport();
        mBody->contactCounter = 1;
        mBody->holdoff = settleTicks();
    }
    ClearDynamics();
    // Runs after ClearDynamics, because ShiftUp works from the drivetrain state that the reset has
    // just set.
    mRequestedGear = ShiftUp();
    mRumble[0] = mRumble[1] = 0;
}

void QVVehicle::RecoverOntoRoad() {
    // Counted before any test, so a recovery that moves nothing still adds to the statistics.
    ++mState.resetCount;
    if (!mBody) return;
    // For a unit normal, 0.75 is a lean of about 41 degrees from the road's upright.
    const bool upright = mBody->roadNormalInBody.y > 0.75f;
    // Magnitudes: a fast spin either way is not calm.
    const bool calm = std::fabs(mBody->angularVelocity.x) < 1.0f && std::fabs(mBody->angularVelocity.z) < 1.0f;
    if (upright && calm && mBody->roadContact.face && mBody->contactCounter <= 5) return;
    PlaceOnNearestRoad();
    mBody->velocity = V(0, 0, 0);
    ResetMotion();
    mBody->holdoff = settleTicks();
    // Must come after ResetMotion, which sets the cooldown to 0.
    mResetCooldown = cooldownTicks();
}

bool QVVehicle::CanResetOnRoad() const {
    if (!raceAllowsReset() || mResetCooldown != 0) return false;
    // The limit applies to forward speed of human drivers alone; a car rolling backwards has a
    // negative z and passes at any speed.
    return !(IsHumanDriven() && mLocalVelocity.z > kMaxHumanResetSpeed);
}

bool QVVehicle::ResetOnRoad(float speed) {
    if (!CanResetOnRoad()) return false;
    EndSkids();
    PlaceOnNearestRoad();
    if (mBody) mBody->velocity = V(0, 0, 0);
    // Counts the reset, but may return early once the car stands upright, calm and on the road.
    // That is why velocity, holdoff and cooldown are also set in this method.
    RecoverOntoRoad();
    ClearDynamics();
    mGear = mRequestedGear = 2;
    mGearByte = 2;
    if (mBody) mBody->holdoff = settleTicks();
    mEngineSpeed = float(mParams.minRpm) * kRpmToRadPerSec;
    mResetCooldown = cooldownTicks();
    // Last on purpose: ClearDynamics has zeroed the motion, and SetSpeed chooses gear, engine
    // speed and wheel spin to suit the speed asked for.
    SetSpeed(speed);
    return true;
}

void QVVehicle::SetSpeed(float speed) {
    speed = std::fabs(speed);
    // NaN or infinity becomes a standstill before it can reach the body or the wheels.
    if (!std::isfinite(speed)) speed = 0.0f;
    // A governor of 0 means no limit.
    if (mParams.speedGovernor != 0.0f && speed >= mParams.speedGovernor) speed = mParams.speedGovernor;
    EndSkids();
    mLocalVelocity = V(0, 0, speed);
    if (mBody) mBody->velocity = Mul(mLocalVelocity, mBody->orientation);
    mSpeed = speed;

    // A gearbox with fewer than one forward gear stays in its first slot.
    const int count = mParams.gearCount;
    int gear = 2;
    // Gear 2 is kept when it is the only forward gear, or when the speed is no more than it gives
    // at minimum rpm.
    if (count > 3 && !(SpeedPerRpm(2) * float(mParams.minRpm) >= speed)) {
        gear = -1;
        for (int g = 2; g <= count - 2; ++g) {
            // Takes the lowest gear whose rpm fits between minimum and red line. With factors 200
            // and 120 rpm per m/s, limits 1000 and 6000, and 40 m/s: gear 2 gives 8000 and fails,
            // gear 3 gives 4800 and is taken.
            const float rpm = GearFactor(g) * speed;
            if (rpm <= float(mParams.redLine) && rpm > float(mParams.minRpm)) {
                gear = g;
                break;
            }
        }
        // No lower gear fits, so the top one is used; the loop stops short of it.
        if (gear < 0) gear = count - 1;
    }
    mGear = mRequestedGear = gear;
    mGearByte = uint8_t(gear);
    mEngineSpeed = std::trunc(GearFactor(gear) * speed) * kRpmToRadPerSec;
    for (VehicleWheel& w : mWheels) {
        const float r = mDerived.wheels[w.index].radius;
        w.groundSpeed = w.lastGroundSpeed = speed;
        // Rolling without slip: 30 m/s on a 0.3 m radius is 100 rad/s. A wheel with no radius gets
        // 0 instead of a division by zero.
        w.spin = r > 0.0f ? speed / r : 0.0f;
    }
}

// Unlike SetSpeed, this leaves the motion alone and fits gear and engine to the speed the car
// already has. It returns the rpm unrounded, while mEngineSpeed is set from whole rpm.
float QVVehicle::SelectGearForSpeed() {
    const float v = std::fabs(mLocalVelocity.z);
    // Shifts below the red line to leave headroom: a red line of 7000 gives a ceiling of 5950.
    const float ceiling = float(mParams.redLine) * 0.85f;
    const int count = mParams.gearCount;
    int gear = 2;
    float rpm = 0.0f;
    // Rolling back at up to 1 mph does not count as reversing, so a slight roll keeps a forward
    // gear.
    if (mLocalVelocity.z < 0.0f && v > kReverseSpeed) {
        gear = 0;
        rpm = std::fmin(GearFactor(0) * v, ceiling);
    } else if (count <= 3) {
        gear = 2;
        rpm = 0.0f;
    } else if (SpeedPerRpm(2) * float(mParams.minRpm) >= v) {
        rpm = GearFactor(2) * v;
    } else {
        gear = -1;
        for (int g = 2; g <= count - 2; ++g) {
            const float r = GearFactor(g) * v;
            if (r <= ceiling && r > float(mParams.minRpm)) {
                gear = g;
                rpm = r;
                break;
            }
        }
        if (gear < 0) {
            gear = count - 1;
            // The top gear may be past the ceiling at this speed, so its rpm is capped.
            rpm = std::fmin(GearFactor(gear) * v, ceiling);
        }
    }
    mGear = mRequestedGear = gear;
    mEngineSpeed = std::trunc(rpm) * kRpmToRadPerSec;
    return rpm;
}

void QVVehicle::CheckStuck() {
    if (!mBody) return;
    // Mode 1 is a car leaning more than 60 degrees from the road normal while resets are allowed;
    // mode 2 is a car with no road face under it. Mode 2 overrides mode 1 and ignores the race
    // start, cooldown and speed conditions.
    int mode = 0;
    if (raceAllowsReset() && mResetCooldown == 0 && !(IsHumanDriven() && mLocalVelocity.z > kMaxHumanResetSpeed) &&
        mBody->roadNormalInBody.y < 0.5f)
        mode = 1;
    if (!mBody->roadContact.face) mode = 2;
    if (mode != 0) {
        // Started only when not already running, otherwise every call would set it back to 96.
        if (mStuckCountdown <= 0) mStuckCountdown = kStuckTicks;
    } else {
        mStuckCountdown = 0;
    }

    // A racer in a pursuit is the police's business: never put back.
    if (mController && mController->GetType() == 0 && mController->GetDriverPursuit()) return;

    const VECTOR3& v = mBody->velocity;
    const float horizontal = std::sqrt(v.x * v.x + v.z * v.z);
    // The countdown falls only while the car is nearly still; moving pauses it, and only mode 0
    // clears it. Mode 1 therefore needs 96 still ticks, about 3.2 s at 30 steps a second, while
    // mode 2 recovers on the first one.
    if (horizontal <= kStillSpeed && Length(mBody->angularVelocity) <= kStillSpin && mStuckCountdown > 0) {
        --mStuckCountdown;
        if (mStuckCountdown == 0 || mode == 2) RecoverOntoRoad();
    }
}

void QVVehicle::UpdateStateBlock() {
    bool active = true;
    if (mController) {
        const NewtonBody* b = mController->GetDrivenBody();
        active = b && b->active;
    }
    VehicleState& s = mState;
    const float speed = std::fabs(mLocalVelocity.z);
    s.speed = speed;
    // One car step is 1/30 s, so 30 m/s adds one metre.
    s.distance += speed / 30.0f;
    if (RaceTicks > 0 && !(mController && mController->IsDrivenCarStopping()))
        s.averageSpeed = s.distance / (float(RaceTicks) / 60.0f);
    if (!active) return;
    s.measuredDistance += speed / 30.0f;
    if (IsNetworkCar()) return;
    if (mSpeed > s.topSpeed) s.topSpeed = mSpeed;
    if (mGearByte == 0 || !RaceStarted) return;

    // Nearly standing still starts a new run: clock and measured distance go back to zero and the
    // brake tests are disarmed. The best marks are kept. The 1.5 m/s end of a brake test lies
    // above this speed, so a test can finish first.
    if (speed < kMeasureRestart) {
        s.startTick = RaceTicks;
        s.elapsedTicks = 0;
        s.measuredDistance = 0.0f;
        for (VehicleState::BrakeTest& t : s.brakeTests) t.state = 0;
    }
    s.elapsedTicks = RaceTicks - s.startTick;
    const int32_t elapsed = s.elapsedTicks;
    auto speedMark = [&](int32_t& mark, float threshold) {
        // Zero means no mark yet; after that only a quicker run replaces it. A first run of 420
        // ticks is stored, a later one of 390 takes its place.
        if (speed >= threshold && (mark == 0 || elapsed < mark)) mark = elapsed;
    };
    speedMark(s.tickAt60mph, 26.8218f);
    speedMark(s.tickAt100kmh, 27.778f);
    speedMark(s.tickAt100mph, 44.703f);
    speedMark(s.tickAt160kmh, 44.4448f);
    auto distanceMark = [&](int32_t& mark, float& markSpeed, float threshold) {
        if (s.measuredDistance >= threshold && (mark == 0 || elapsed < mark)) {
            mark = elapsed;
            markSpeed = speed;
        }
    };
    distanceMark(s.tickAtQuarterMile, s.speedAtQuarterMile, 402.336f);
    distanceMark(s.tickAt400m, s.speedAt400m, 400.0f);
    // The brake tests advance only on ticks with the brake applied, and by at most one state a
    // tick.
    if (!mBrakeApplied) return;
    for (int i = 0; i < 4; ++i) {
        VehicleState::BrakeTest& t = s.brakeTests[i];
        const float T = kBrakeTestSpeeds[i];
        // At 60 mph: braking at 30 m/s arms the test, falling to 26.5 notes distance 500, and
        // reaching 1.5 m/s at distance 536 records a 36 m stop if that is the shortest so far.
        if (t.state == 0 && speed >= T) {
            t.state = 1;
        } else if (t.state == 1 && speed <= T) {
            t.state = 2;
            t.startDistance = s.distance;
        } else if (t.state == 2 && speed <= kBrakeTestStop) {
            t.state = 0;
            const float d = s.distance - t.startDistance;
            if (t.best == 0.0f || d < t.best) t.best = d;
        }
    }
}

void QVVehicle::PushSoundEvent(int kind, int subKind, int value, float intensity, int extra) {
    // When all eight places are taken, new events are dropped and the earlier ones kept.
    if (mSoundEventCount < 0 || mSoundEventCount >= kMaxSoundEvents) return;
    if (!(intensity >= 0.0f)) intensity = 0.0f;  // NaN counts as silent
    if (intensity > 10.0f) intensity = 10.0f;
    CarSoundEvent& e = mSoundEvents[mSoundEventCount++];
    e.kind = kind;
    e.subKind = subKind;
    e.value = value;
    // Stored as an integer scaled by 655360: intensity 0.5 becomes 327680, and the cap of 10 gives
    // 6553600, well inside 32 bits.
    e.intensity = int32_t(std::lround(double(intensity) * 10.0 * 65536.0));
    e.extra = extra;
}
