// The rendered car (see RenderedCar.h).
#include "Source/Game_Objects/car/RenderedCar.h"

#include <cmath>

#include "Source/Core/CarDrivers.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/GameView.h"
#include "Source/Core/SystemManager.h"
#include "Source/Game_Objects/car/CarManager.h"
#include "Source/Game_Objects/car/CarTable.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/Game_Objects/car/VehicleManager.h"
#include "Source/World/Bodies/Newton.h"
#include "Source/World/Render/FrameRender.h"
#include "Source/World/Render/Graphics.h"
#include "Source/World/Render/SkeletonSystem.h"
#include "nixa/math.h"
#include "cmn/zolt/Viewport.h"
#include "cmn/zolt/anim/Skeleton.h"

namespace {

VehicleManager* vehicleManager() { return GetSubsystem<VehicleManager>(SLOT_VEHICLEMANAGER); }

constexpr float kDegrees = MATH_TWOPI / 360.0f;  // one degree in radians

QUATERNION axisTurn(int axis, float radians) {
    const float s = std::sin(radians * 0.5f);
    QUATERNION q{0.0f, 0.0f, 0.0f, std::cos(radians * 0.5f)};
    (axis == 0 ? q.x : axis == 1 ? q.y : q.z) = s;
    return q;
}

QUATERNION mul(const QUATERNION& a, const QUATERNION& b) {
    return QUATERNION{a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                      a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// The bone's pose rotation followed by a turn in the bone's own frame.
void turnBone(float* pose, const QUATERNION& local) {
    float* r = pose + ZOLTAnim::kPoseRotation;
    const QUATERNION q = mul(QUATERNION{r[0], r[1], r[2], r[3]}, local);
    r[0] = q.x, r[1] = q.y, r[2] = q.z, r[3] = q.w;
}

// Wheel bones with the physics wheel they follow (wheels 0/1 front left and
// right, 2/3 rear right and left) and whether they spin.
struct WheelBone {
    const char* name;
    int wheel;
    bool spins;
};
constexpr WheelBone kWheelBones[] = {
    {"WHEEL_FRONT_LEFT", 0, true},   {"WHEEL_FRONT_RIGHT", 1, true},  {"WHEEL_REAR_LEFT", 3, true},
    {"WHEEL_REAR_RIGHT", 2, true},   {"BRAKE_FRONT_LEFT", 0, false},  {"BRAKE_FRONT_RIGHT", 1, false},
    {"BRAKE_REAR_LEFT", 3, false},   {"BRAKE_REAR_RIGHT", 2, false},
};
// A blown tyre leans over and wobbles.
constexpr float kBlownTilt = 4.0f;      // degrees
constexpr float kBlownWobble = 0.125f;  // turns per wheel index

}  // namespace

void PoseVehicleWheels(const VehicleSkeleton& skeleton, const QVVehicle* car, bool inFrontEnd, float frontOffset,
                       float rearOffset) {
    for (const WheelBone& b : kWheelBones) {
        float* pose = skeleton.GetBonePose(VehicleSkeleton::FindBoneIndex(b.name));
        if (!pose) continue;
        const bool front = b.wheel < 2;
        const VehicleWheel* wheel = car ? &car->mWheels[b.wheel] : nullptr;
        float spinTurns = 0.0f, steerTurns = 0.0f, travel = 0.0f, tilt = 0.0f;
        float roll = 0.0f, pitch = 0.0f;  // degrees
        if (inFrontEnd) {
            spinTurns = 1.0f / 360.0f;
            roll = pitch = 1.0f;
        } else if (car) {
            spinTurns = car->mWheelPhase[front ? 1 : 0];
            steerTurns = wheel->steerAngle;
            travel = wheel->travel;
            roll = car->mBodyRoll * 360.0f;
            pitch = car->mBodyPitch * 360.0f;
            if (car->mDamage.IsTireBlown(b.wheel)) {
                tilt = kBlownTilt;
                spinTurns += kBlownWobble * float(b.wheel);
                travel = std::fmin(travel, 0.0f);
            }
            if (wheel->tyre)
                travel = std::fmax(wheel->tyre->renderTravelDown, std::fmin(travel, wheel->tyre->renderTravelUp));
        }
        if (!b.spins) spinTurns = 0.0f;
        // Outermost first: body pitch, body roll, steering, the blown lean, the spin.
        QUATERNION q = axisTurn(0, -pitch * kDegrees);
        q = mul(q, axisTurn(2, roll * kDegrees));
        q = mul(q, axisTurn(1, -steerTurns * MATH_TWOPI));
        q = mul(q, axisTurn(2, tilt * kDegrees));
        q = mul(q, axisTurn(0, spinTurns * MATH_TWOPI));
        turnBone(pose, q);
        pose[ZOLTAnim::kPoseTranslation + 1] += travel + (front ? frontOffset : rearOffset);
    }
}

float RenderSpringAngle(const float* spring) {
    return spring ? (spring[0] + 2.0f * spring[1] + 2.0f * spring[2] + spring[3]) / 6.0f : 0.0f;
}

void Vehicle::UpdateHoodAndTrunk(bool inFrontEnd) {
    PoseVehicleWheels(mSkeleton, mpPhysicsCar, inFrontEnd, mFrontWheelOffset, mRearWheelOffset);
    if (!mDamage.Enabled() || !mpPhysicsCar) return;
    // A wrecked panel's spring is stepped by the frame, then its angle
    // swings the panel (turns, about the bone's x axis; bounce in degrees).
    if (mBounceHood != 0.0f && mDamage.HoodOpen()) {
        mpPhysicsCar->UpdateBodyRoll(mBounceHood / 360.0f);
        const float a = RenderSpringAngle(mpPhysicsCar->mRollSpring);
        if (float* pose = mSkeleton.GetBonePose(VehicleSkeleton::FindBoneIndex("DAMAGE02")))
            turnBone(pose, axisTurn(0, (a > 0.0f ? a : 0.0f) * MATH_TWOPI));
    }
    if (mBounceTrunk != 0.0f && mDamage.TrunkOpen()) {
        mpPhysicsCar->UpdateBodyPitch(mBounceTrunk / 360.0f);
        const float a = RenderSpringAngle(mpPhysicsCar->mPitchSpring);
        if (float* pose = mSkeleton.GetBonePose(VehicleSkeleton::FindBoneIndex("DAMAGE08")))
            turnBone(pose, axisTurn(0, (a > 0.0f ? -a : 0.0f) * MATH_TWOPI));
    }
}

VehicleView VehicleView::FromDirector(PlayerView* director) {
    VehicleView view;
    view.port = GetWorldViewport();
    if (const VehicleManager* vehicles = vehicleManager()) view.drawOwnCar = vehicles->mDrawOwnCar != 0;
    view.director = director;
    if (!director) return view;
    // The eye of the camera the view was set up from this frame.
    view.eye = director->viewBlock.position;
    view.cameraType = director->GetCameraType();
    if (director->followedCar) view.followedSlot = director->followedCar->mSlot;
    return view;
}

Vehicle::Vehicle() { mModelMatrix.SetIdentity(); }

void Vehicle::halfExtents() {
    mHalfExtents = VECTOR3{(mNormalMax.x - mNormalMin.x) * 0.5f, (mNormalMax.y - mNormalMin.y) * 0.5f,
                           (mNormalMax.z - mNormalMin.z) * 0.5f};
}

void Vehicle::RecomputeBounds() {
    const CarTable* table = GetCarTable();
    const CarTableEntry* entry = table ? table->FindEntry(mCarId) : nullptr;
    if (entry) {
        const float* n = entry->normalBounds;
        const float* a = entry->addOnBounds;
        mNormalMin = VECTOR3{n[0], n[1], n[2]};
        mNormalMax = VECTOR3{n[3], n[4], n[5]};
        mAddOnMin = VECTOR3{a[0], a[1], a[2]};
        mAddOnMax = VECTOR3{a[3], a[4], a[5]};
    }
    halfExtents();
}

void Vehicle::RefreshAddOns(const CarTableEntry& entry) {
    mAddOnsEnabled = entry.Skin(mSkin).addOnsEnabled;
    if (mAddOnsEnabled) mRenderModel.mGeometry.EnableAllAddOns();
}

void Vehicle::Init(int carId, int skin) {
    VehicleManager* vehicles = vehicleManager();
    if (vehicles) vehicles->ApplyDetailLevel();
    mCarId = carId;
    mSkin = skin;
    mInUse = true;
    mDriver.Release();
    mResets = 0;
    mUpdates = 0;
    mVisible = 0;
    mDamage.Release();
    mRenderModel.mpDamage = &mDamage;
    mRenderModel.mpPhysicsCar = mpPhysicsCar = nullptr;
    mRenderModel.ResetLighting();

    const CarTable* table = vehicles ? &vehicles->mCarTable : nullptr;
    const CarTableEntry* entry = table ? table->FindEntry(carId) : nullptr;
    mpCarName = entry ? entry->name : nullptr;
    mTraffic = entry ? entry->traffic : 0;
    RecomputeBounds();
    if (!entry || !mpCarName || !mpCarName[0]) return;  // nothing to draw it with

    // The car's files and its skin; a skin the car lacks falls back to 0.
    if (vehicles->mResources.AcquireCar(carId, mpCarName, &mResources)) {
        mHoldsResources = true;
        mpSkinShape = vehicles->mResources.AcquireSkin(carId, skin, mpCarName);
        if (!mpSkinShape && skin != 0) {
            mSkin = skin = 0;
            mpSkinShape = vehicles->mResources.AcquireSkin(carId, 0, mpCarName);
        }
    }

    const CarDrawWorld world = CarDrawWorld::FromWorld();
    CarRenderModel& model = mRenderModel;
    model.mSkinNumber = mSkin;
    model.SetSkinLighting(*entry, entry->Skin(mSkin));
    const ModuleExtent carExtent{mResources.carLoader, mResources.carModule, mResources.carModuleSize};
    const ModuleExtent shadowExtent{mResources.shadowLoader, mResources.shadowModule, mResources.shadowModuleSize};
    model.Init(mResources.carShapes, mResources.damageShapes, mResources.carLoader, mResources.shadowLoader,
               mpSkinShape, mResources.variation, world, carExtent, shadowExtent);
    if (model.mpModel) model.mGeometry.Load(model.mpModel, mpCarName);
    model.mTraffic = mTraffic;
    model.SetSplatSize(entry->splatShadowScale, mHalfExtents);

    RefreshAddOns(*entry);
    if (mResources.skeletonLoader) mSkeleton.Build(mResources.skeletonLoader);
    mBounceTrunk = table->GetBounceTrunk(carId);
    mBounceHood = table->GetBounceHood(carId);
    mWheelAnimSpeed = table->GetWheelAnimSpeed(carId);
    // Damage only with damage detail on and a car that allows it; a car
    // without its damage bank stays undamaged.
    if (world.damageDetail == 1 && entry->damageDisabled == 0) mDamage.Setup(mpCarName, mNormalMin, mNormalMax);
    mFrontWheelOffset = entry->frontWheelRenderOffset;
    mRearWheelOffset = entry->rearWheelRenderOffset;
    if (!world.inFrontEnd && !mTraffic) CreateDriver();
    mLightGlows.Load(mpCarName, &mSkeleton, vehicles->mResources.mCommonShapes);
    mPaintColour = entry->Skin(mSkin).paintColor | 0xFF000000u;
}

void Vehicle::Release() {
    VehicleManager* vehicles = vehicleManager();
    mLightGlows.Release();
    mDriver.Release();
    mDamage.Release();
    mRenderModel.ReleaseDamageTexture();
    mSkeleton.Release();
    if (mHoldsResources && vehicles) {
        // The full table's placeholder holds no slot: giving it back would
        // take a use from another vehicle's skin of the same number.
        if (mpSkinShape && mpSkinShape != VehicleResources::FullTablePlaceholder())
            vehicles->mResources.ReleaseSkin(mCarId, mSkin);
        vehicles->mResources.ReleaseCar(mCarId, mResources.variation);
    }
    mHoldsResources = false;
    mpSkinShape = nullptr;
    mResources = CarResourceSet{};
    mRenderModel.mpModel = nullptr;
    mRenderModel.mpShadowModel = nullptr;
    mRenderModel.mGeometry = VehicleGeometry{};
    mRenderModel.mpPhysicsCar = mpPhysicsCar = nullptr;
    mInUse = false;
    mVisible = 0;
    mCarId = -1;
}

QVVehicle* Vehicle::AttachPhysicsCar(QVVehicle* car) {
    mpPhysicsCar = car;
    mRenderModel.mpPhysicsCar = car;
    mDriver.SetPhysicsCar(car);
    return car;
}

void Vehicle::Reset() {
    ++mResets;
    mRenderModel.ResetLighting();
    mDamage.Reset();
    if (mDriver.Exists() && !mTraffic) mDriver.Restart();
}

void Vehicle::Update() {
    ++mUpdates;
    // The wheels turn with the car, held to the car's animation speed.
    if (mpPhysicsCar && mWheelAnimSpeed != 0.0f) mpPhysicsCar->UpdateWheelPhases(mWheelAnimSpeed);
}

void Vehicle::CreateDriver() {
    // Only cars with a seat for the driver, and never traffic. A second
    // actor would be left behind in the character system's list.
    SkeletonModel* skeleton = mSkeleton.Model();
    if (mTraffic || !skeleton || !mSkeleton.HasBone(kBonePlayer) || mDriver.liveActor()) return;
    // The seat is read from the skeleton at rest in car space.
    mSkeleton.SetRestPose();
    skeleton->mRootMatrix.SetIdentity();
    mSkeleton.ComputeMatrices();
    const CarTable* table = GetCarTable();
    const CarTableEntry* entry = table ? table->FindEntry(mCarId) : nullptr;
    mDriver.Place(mSkin == VehicleDriver::kCopSkin, entry && entry->leftSideDrive, &mSkeleton, mpPhysicsCar);
}

void Vehicle::GetBounds(VECTOR3* min, VECTOR3* max) {
    if (min) *min = mNormalMin;
    if (max) *max = mNormalMax;
    halfExtents();
}

VECTOR3 Vehicle::ModelOrigin(const VECTOR3& centre, const MATRIX3& orientation) const {
    VECTOR3 c = BoundsCentre();
    const float* m = orientation.m;
    // Bounds from a file that are not numbers leave the model on the centre.
    if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.z)) c = VECTOR3{0, 0, 0};
    return VECTOR3{centre.x - (c.x * m[0] + c.y * m[3] + c.z * m[6]),
                   centre.y - (c.x * m[1] + c.y * m[4] + c.z * m[7]),
                   centre.z - (c.x * m[2] + c.y * m[5] + c.z * m[8])};
}

void Vehicle::GetHalfExtents(VECTOR3* out) {
    halfExtents();
    if (out) *out = mHalfExtents;
}

bool Vehicle::GetBoneTransform(int bone, QUATERNION* rotation, VECTOR3* position) const {
    if (!mSkeleton.HasBone(bone)) return false;
    return mSkeleton.GetNodeTransform(bone, rotation, position);
}

int Vehicle::GetSkinColorId(int skin) const {
    const CarTable* table = GetCarTable();
    const CarTableEntry* entry = table ? table->FindEntry(mCarId) : nullptr;
    return entry ? entry->GetSkinColorId(skin) : -1;
}

bool Vehicle::IsVisibleFrom(const VehicleView& view) {
    // The followed car is hidden from its own bumper view and from the
    // reflection pass.
    if ((view.cameraType == VehicleView::kBumperCamera || !view.drawOwnCar) && mpPhysicsCar &&
        view.followedSlot >= 0 && mpPhysicsCar->mSlot == view.followedSlot)
        return false;
    const float distance = CarDetailDistance(view.eye, mPosition);
    if (!(distance <= kFarRange)) return false;  // also a distance that is not a number
    if (distance > kNearRoadRange) {
        const NewtonBody* body = mpPhysicsCar ? mpPhysicsCar->GetBody() : nullptr;
        if (!body || !body->roadContact.face) return false;
    }
    halfExtents();
    const float radius = std::fmax(mHalfExtents.x, std::fmax(mHalfExtents.y, mHalfExtents.z));
    return !view.port || view.port->IsSphereVisible(&mPosition, radius);
}

bool Vehicle::Draw(const VehicleView& view, const VECTOR3& position, const MATRIX3& orientation) {
    mPosition = position;
    mOrientation = orientation;
    mModelMatrix.SetFromMatrix3Vector3(&orientation, &position);
    mVisible = (mInUse && IsVisibleFrom(view)) ? 1 : 0;
    if (mVisible) {
        mRenderModel.mEyePosition = view.eye;
        visibleDraw(view);
    }
    return mVisible != 0;
}

void Vehicle::visibleDraw(const VehicleView& view) {
    const CarDrawWorld world = CarDrawWorld::FromWorld();
    const VehicleManager* vehicles = vehicleManager();
    CarDetailInputs in;
    in.inFrontEnd = world.inFrontEnd;
    if (vehicles) {
        in.baseCeiling = vehicles->mBaseDetailCeiling;
        in.ceiling = vehicles->mDetailCeiling;
    }
    if (const GameRules* rules = GetGameRules()) in.carDetailLevel = rules->GetSetting(kSettingCarDetail);
    in.distance = CarDetailDistance(mRenderModel.mEyePosition, mPosition);
    in.traffic = mTraffic != 0;
    mRenderModel.mDetail = CarRenderModel::ComputeDetail(in);

    // The driver follows the controls and the last hit (the hit is used up
    // by this draw whatever the driver made of it).
    mDriver.Animate(mDamage.mLastHitKind);
    if (DrawsDriver(vehicles && vehicles->mDriverDetail, mRenderModel.mDetail))
        mDriver.Draw(view.director, const_cast<ZOLT::Viewport*>(view.port), mOrientation, mPosition);

    // The skeleton at rest under an identity root, crumpled by the damage,
    // wheels and hood posed; the skinning matrices follow the pose.
    if (SkeletonModel* skeleton = mSkeleton.Model()) {
        mSkeleton.SetRestPose();
        if (float* pose = GetSkeletonBuffers().pose)
            mDamage.ApplyToPose(pose, uint32_t(skeleton->BoneCount()) * uint32_t(ZOLTAnim::kPoseFloats));
        UpdateHoodAndTrunk(world.inFrontEnd);
        skeleton->mRootMatrix.SetIdentity();
        mSkeleton.ComputeMatrices();
    }
    mRenderModel.mModelMatrixCopy.Copy(&mModelMatrix);
    mRenderModel.UpdateLightLevel(true, world);
    mRenderModel.Draw(mModelMatrix, mPosition, world);

    UpdateLightGroups(world.inFrontEnd);
    if (mSkeleton.Model()) mLightGlows.UpdatePositions(mModelMatrix);
    mDamage.ExpireHits();
}

void Vehicle::UpdateLightGroups(bool inFrontEnd) {
    // The lamps follow the driver's controls.
    VehicleLightGlows::CarState state{inFrontEnd, 0.0f, false, 1};
    if (mpPhysicsCar) {
        state.brakeFactor = float(mpPhysicsCar->mControls.brake) / 255.0f;
        state.gear = mpPhysicsCar->mGear;
        state.siren = mpPhysicsCar->mSiren != 0;
    }
    mLightGlows.UpdateGroups(state);
}

void Vehicle::DrawLightGlows(PlayerView* director) {
    if (mVisible) mLightGlows.Draw(director, &mOrientation);
}

// ---------------------------------------------------------------- race view

void BodyToLevelFrame(const VECTOR3& position, const MATRIX3& orientation, VECTOR3* levelPosition,
                      MATRIX3* levelOrientation) {
    *levelPosition = VECTOR3{position.x, position.y, -position.z};
    // The level frame is the simulation frame with z turned round: an
    // element changes sign when exactly one of its row and column is z.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            levelOrientation->m[r * 3 + c] = ((r == 2) != (c == 2)) ? -orientation.m[r * 3 + c] : orientation.m[r * 3 + c];
}

bool DrawRaceVehicle(QVVehicle* car, const VehicleView& view) {
    Vehicle* vehicle = car ? car->mVehicle : nullptr;
    const NewtonBody* body = car ? car->GetBody() : nullptr;
    if (!vehicle || !vehicle->mInUse || !body) return false;
    if (vehicle->mpPhysicsCar != car) vehicle->AttachPhysicsCar(car);
    VECTOR3 position;
    MATRIX3 orientation;
    BodyToLevelFrame(body->position, body->orientation, &position, &orientation);
    return vehicle->Draw(view, vehicle->ModelOrigin(position, orientation), orientation);
}

void DrawRaceVehicleGlow(QVVehicle* car, PlayerView* director) {
    Vehicle* vehicle = car ? car->mVehicle : nullptr;
    if (vehicle && vehicle->mInUse && vehicle->mpPhysicsCar == car) vehicle->DrawLightGlows(director);
}

int DrawRaceVehicles(PlayerView* director) {
    CarManager* cars = GetCarManager();
    if (!cars) return 0;
    const VehicleView view = VehicleView::FromDirector(director);
    int drawn = 0;
    for (int slot = 0; slot < CarManager::kCarSlots; ++slot) drawn += DrawRaceVehicle(cars->GetCarInSlot(slot), view) ? 1 : 0;
    return drawn;
}

void DrawRaceVehicleGlows(PlayerView* director) {
    CarManager* cars = GetCarManager();
    for (int slot = 0; cars && slot < CarManager::kCarSlots; ++slot) DrawRaceVehicleGlow(cars->GetCarInSlot(slot), director);
}

namespace {
// In a race the AI draws the cars of its entities; without one (the tools,
// a bare track) every loaded car is drawn.
CarDrivers* raceAI() {
    CarDrivers* drivers = GetCarDrivers();
    return drivers && drivers->HasDrivers() ? drivers : nullptr;
}
void drawRaceVehiclesPass(PlayerView* director) {
    if (CarDrivers* ai = raceAI())
        ai->DrawCars(director);
    else
        DrawRaceVehicles(director);
}
void drawRaceVehicleGlowsPass(PlayerView* director) {
    if (CarDrivers* ai = raceAI())
        ai->DrawCarsSecondPass(director);
    else
        DrawRaceVehicleGlows(director);
}
void drawPerpMarkersPass(PlayerView* director) {
    if (CarDrivers* ai = raceAI()) ai->DrawPerpMarkers(director);
}
}  // namespace

void InstallRaceVehiclePass() {
    FrameNeighbours& frame = GetFrameNeighbours();
    if (!frame.drawCars) frame.drawCars = drawRaceVehiclesPass;
    if (!frame.drawCarsSecondPass) frame.drawCarsSecondPass = drawRaceVehicleGlowsPass;
    if (!frame.drawPerpMarkers) frame.drawPerpMarkers = drawPerpMarkersPass;
}

void RemoveRaceVehiclePass() {
    FrameNeighbours& frame = GetFrameNeighbours();
    if (frame.drawCars == drawRaceVehiclesPass) frame.drawCars = nullptr;
    if (frame.drawCarsSecondPass == drawRaceVehicleGlowsPass) frame.drawCarsSecondPass = nullptr;
    if (frame.drawPerpMarkers == drawPerpMarkersPass) frame.drawPerpMarkers = nullptr;
}
