// The rendered car (see RenderedCar.h).
#include "Source/Game_Objects/car/RenderedCar.h"

#include <cmath>

#include "Source/Core/Game/GameRules.h"
#include "Source/Core/SystemManager.h"
#include "Source/Game_Objects/Common/Newton.h"
#include "Source/Game_Objects/car/CarManager.h"
#include "Source/Game_Objects/car/CarTable.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/Game_Objects/car/VehicleManager.h"
#include "Source/World/FrameRender.h"
#include "Source/World/Graphics.h"
#include "Source/World/World.h"
#include "cmn/zolt/Viewport.h"

namespace {

VehicleManager* vehicleManager() { return GetSubsystem<VehicleManager>(SLOT_VEHICLEMANAGER); }

}  // namespace

VehicleView VehicleView::FromDirector(VQCameraDirector* director) {
    VehicleView view;
    view.port = GetWorldViewport();
    if (const VehicleManager* vehicles = vehicleManager()) view.drawOwnCar = vehicles->mDrawOwnCar != 0;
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

void Vehicle::Init(int carId, int skin) {
    VehicleManager* vehicles = vehicleManager();
    if (vehicles) vehicles->ApplyDetailLevel();
    mCarId = carId;
    mSkin = skin;
    mInUse = true;
    mHasDriver = false;
    mResets = 0;
    mUpdates = 0;
    mVisible = 0;
    mDamage = VehicleDamageStandIn{};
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

    mAddOnsEnabled = entry->Skin(mSkin).addOnsEnabled;
    if (mAddOnsEnabled) model.mGeometry.EnableAllAddOns();
    if (mResources.skeletonLoader) mSkeleton.Build(mResources.skeletonLoader);
    mBounceTrunk = entry->bounceTrunk;
    mBounceHood = entry->bounceHood;
    mWheelAnimSpeed = entry->wheelAnimSpeed;
    // Damage animation needs the damage system; the stand-in only keeps the
    // zones' amounts, so it is enabled under the same conditions.
    mDamage.enabled = world.damageDetail == 1 && entry->damageDisabled == 0;
    mFrontWheelOffset = entry->frontWheelRenderOffset;
    mRearWheelOffset = entry->rearWheelRenderOffset;
    if (!world.inFrontEnd && !mTraffic) CreateDriver();
    mLightGlows.Load(mpCarName, &mSkeleton, vehicles->mResources.mCommonShapes);
    mPaintColour = entry->Skin(mSkin).paintColor | 0xFF000000u;
}

void Vehicle::Release() {
    VehicleManager* vehicles = vehicleManager();
    mLightGlows.Release();
    mRenderModel.ReleaseDamageTexture();
    mSkeleton.Release();
    if (mHoldsResources && vehicles) {
        // The full table's placeholder holds no slot: giving it back would
        // take a use from another vehicle's skin of the same number.
        if (mpSkinShape && mpSkinShape != VehicleResources::FullTablePlaceholder())
            vehicles->mResources.ReleaseSkin(mCarId, mSkin);
        vehicles->mResources.ReleaseCar(mCarId);
    }
    mHoldsResources = false;
    mpSkinShape = nullptr;
    mResources = CarResourceSet{};
    mRenderModel.mpModel = nullptr;
    mRenderModel.mpShadowModel = nullptr;
    mRenderModel.mGeometry = VehicleGeometry{};
    mRenderModel.mpPhysicsCar = mpPhysicsCar = nullptr;
    mInUse = false;
    mHasDriver = false;
    mVisible = 0;
    mCarId = -1;
}

QVVehicle* Vehicle::AttachPhysicsCar(QVVehicle* car) {
    mpPhysicsCar = car;
    mRenderModel.mpPhysicsCar = car;
    return car;
}

void Vehicle::Reset() {
    ++mResets;
    mRenderModel.ResetLighting();
    mDamage.ClearZones();
    // A driver would restart here; the stand-in driver has nothing to restart.
}

void Vehicle::Update() { ++mUpdates; }

void Vehicle::CreateDriver() {
    // Only cars with a seat for the driver, and never traffic.
    if (mTraffic) return;
    if (mSkeleton.Model() && !mSkeleton.HasBone(kBonePlayer)) return;
    mHasDriver = true;
}

void Vehicle::GetBounds(VECTOR3* min, VECTOR3* max) {
    if (min) *min = mNormalMin;
    if (max) *max = mNormalMax;
    halfExtents();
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
        visibleDraw();
    }
    return mVisible != 0;
}

void Vehicle::visibleDraw() {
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
    mRenderModel.mDetail = ComputeCarDetail(in);

    // The skeleton at rest under an identity root; the skinning matrices
    // follow it (no damage animation moves a bone yet).
    if (SkeletonModel* skeleton = mSkeleton.Model()) {
        mSkeleton.SetRestPose();
        skeleton->mRootMatrix.SetIdentity();
        mSkeleton.ComputeMatrices();
    }
    mRenderModel.mModelMatrixCopy.Copy(&mModelMatrix);
    mRenderModel.UpdateLightLevel(true, world);
    mRenderModel.Draw(mModelMatrix, mPosition, world);

    // The lamps follow the driver's controls.
    VehicleLightGlows::CarState state{world.inFrontEnd, 0.0f, false, 1};
    if (mpPhysicsCar) {
        state.brakeFactor = float(mpPhysicsCar->mControls.brake) / 255.0f;
        state.gear = mpPhysicsCar->mGear;
    }
    mLightGlows.UpdateGroups(state);
    if (mSkeleton.Model()) mLightGlows.UpdatePositions(mModelMatrix);
}

void Vehicle::DrawLightGlows(VQCameraDirector* director) {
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

int DrawRaceVehicles(VQCameraDirector* director) {
    CarManager* cars = GetCarManager();
    if (!cars) return 0;
    const VehicleView view = VehicleView::FromDirector(director);
    int drawn = 0;
    for (int slot = 0; slot < CarManager::kCarSlots; ++slot) {
        QVVehicle* car = cars->GetCarInSlot(slot);
        Vehicle* vehicle = car ? car->mVehicle : nullptr;
        const NewtonBody* body = car ? car->GetBody() : nullptr;
        if (!vehicle || !vehicle->mInUse || !body) continue;
        if (vehicle->mpPhysicsCar != car) vehicle->AttachPhysicsCar(car);
        VECTOR3 position;
        MATRIX3 orientation;
        BodyToLevelFrame(body->position, body->orientation, &position, &orientation);
        drawn += vehicle->Draw(view, position, orientation) ? 1 : 0;
    }
    return drawn;
}

void DrawRaceVehicleGlows(VQCameraDirector* director) {
    CarManager* cars = GetCarManager();
    for (int slot = 0; cars && slot < CarManager::kCarSlots; ++slot) {
        QVVehicle* car = cars->GetCarInSlot(slot);
        Vehicle* vehicle = car ? car->mVehicle : nullptr;
        if (vehicle && vehicle->mInUse && vehicle->mpPhysicsCar == car) vehicle->DrawLightGlows(director);
    }
}

namespace {
void drawRaceVehiclesPass(VQCameraDirector* director) { DrawRaceVehicles(director); }
}  // namespace

void InstallRaceVehiclePass() {
    FrameNeighbours& frame = GetFrameNeighbours();
    if (!frame.drawCars) frame.drawCars = drawRaceVehiclesPass;
    if (!frame.drawCarsSecondPass) frame.drawCarsSecondPass = DrawRaceVehicleGlows;
}

void RemoveRaceVehiclePass() {
    FrameNeighbours& frame = GetFrameNeighbours();
    if (frame.drawCars == drawRaceVehiclesPass) frame.drawCars = nullptr;
    if (frame.drawCarsSecondPass == DrawRaceVehicleGlows) frame.drawCarsSecondPass = nullptr;
}
