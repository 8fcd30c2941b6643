// The vehicle manager (see VehicleManager.h).
#include "Source/Game_Objects/car/VehicleManager.h"

#include "Source/Core/DebugPrint.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Memory.h"
#include "Source/Core/SystemManager.h"
#include "nixa/print.h"

namespace {

// Car detail levels 0..4.
struct DetailRow {
    int32_t envMapMode, damage, driver, shaderVariant, spare, widgetReflection;
};
constexpr DetailRow kDetailRows[5] = {
    {0, 0, 0, 2, 0, 0}, {1, 0, 0, 1, 1, 0}, {1, 0, 1, 0, 1, 0}, {1, 1, 1, 0, 1, 1}, {2, 1, 1, 0, 1, 1},
};
constexpr int kMenuDetailLevel = 3;

}  // namespace

CarTable* GetCarTable() {
    VehicleManager* vehicles = GetSubsystem<VehicleManager>(SLOT_VEHICLEMANAGER);
    return vehicles ? &vehicles->mCarTable : nullptr;
}

// ---------------------------------------------------------------- stand-in

void Vehicle::Init(int carId, int skin) {
    mCarId = carId;
    mSkin = skin;
    mInUse = true;
    mHasDriver = false;
    mResets = 0;
    mUpdates = 0;
    // The car's drawing data, shared with the other vehicles of that car.
    VehicleManager* vehicles = GetSubsystem<VehicleManager>(SLOT_VEHICLEMANAGER);
    const char* name = vehicles ? vehicles->mCarTable.GetCarName(carId) : nullptr;
    if (name && vehicles->mResources.AcquireCar(carId, name, &mResources)) {
        mHoldsResources = true;
        mpSkinShape = vehicles->mResources.AcquireSkin(carId, skin, name);
    }
}

void Vehicle::Release() {
    VehicleManager* vehicles = GetSubsystem<VehicleManager>(SLOT_VEHICLEMANAGER);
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
    mInUse = false;
    mHasDriver = false;
    mCarId = -1;
}

// ---------------------------------------------------------------- manager

VehicleManager::~VehicleManager() { ReleaseList(); }

void VehicleManager::ApplyDetailLevel() {
    int level = kMenuDetailLevel;
    if (!mFrontEnd) {
        const GameRules* rules = GetGameRules();
        if (!rules) return;
        level = rules->GetSetting(kSettingCarDetail);
    }
    if (level < 0 || level > 4) return;
    const DetailRow& row = kDetailRows[level];
    mEnvMapMode = row.envMapMode;
    mDamageDetail = row.damage;
    mDriverDetail = row.driver;
    mShaderVariant = row.shaderVariant;
    mSpareSwitch = row.spare;
    mWidgetReflection = row.widgetReflection;
    mBaseDetailCeiling = mDriverDetail ? 100.0f : 65.0f;
}

void VehicleManager::AllocateList() {
    if (mVehicles) return;
    mVehicles = new ("VEHICLE MANAGER VEHICLE LIST", CLASS_CARS) Vehicle[kVehicleSlots];
    mVehicleCount = 0;
}

void VehicleManager::ReleaseList() {
    if (mVehicles)
        for (int i = 0; i < mVehicleCount && i < kVehicleSlots; ++i)
            if (mVehicles[i].mInUse) mVehicles[i].Release();
    delete[] mVehicles;
    mVehicles = nullptr;
    mVehicleCount = 0;
}

void VehicleManager::LevelInit() {
    ApplyDetailLevel();
    mResources.ClearCheck();
    mResources.LoadShared();
    AllocateList();
}

void VehicleManager::LevelDeInit() {
    ReleaseList();
    mResources.ReleaseAll();
}

void VehicleManager::LevelReset() {
    if (!mVehicles) return;
    for (int i = 0; i < mVehicleCount; ++i)
        if (mVehicles[i].mInUse) mVehicles[i].Reset();
}

void VehicleManager::FrontEndInit() {
    ApplyDetailLevel();
    mResources.LoadShared();
    if (mVehicles) {
        DebugPrintf("%s(%d) Warning: FrontEndInit called inappropriately\r\n", __FILE__, 261);
        return;
    }
    AllocateList();
}

void VehicleManager::FrontEndDeInit() {
    if (!mVehicles) DebugPrintf("%s(%d) Warning: FrontEndDeInit called inappropriately\r\n", __FILE__, 284);
    ReleaseList();
    mResources.ReleaseAll();
}

Vehicle* VehicleManager::AddVehicle(int carId, int skin) {
    if (!mVehicles || mVehicleCount >= kVehicleSlots) {
        PRINT_printf(PRINTCH_GENERAL, "Vehicle manager: no room for car %d (%s of %d vehicles)\n", carId,
                     mVehicles ? "all" : "no list", kVehicleSlots);
        return nullptr;
    }
    // The rendered car takes the detail level as it starts.
    ApplyDetailLevel();
    Vehicle* vehicle = &mVehicles[mVehicleCount++];
    vehicle->Init(carId, skin);
    return vehicle;
}

void VehicleManager::RemoveVehicle(Vehicle* vehicle) {
    if (!mVehicles || !vehicle || vehicle < mVehicles || vehicle >= mVehicles + mVehicleCount || !vehicle->mInUse) {
        PRINT_printf(PRINTCH_GENERAL, "Vehicle manager: asked to remove a vehicle that is not in use\n");
        return;
    }
    vehicle->Release();
    // A vehicle removed out of turn leaves a gap: the ones after it stay
    // where they are and in use.
    while (mVehicleCount > 0 && !mVehicles[mVehicleCount - 1].mInUse) --mVehicleCount;
}

void VehicleManager::UpdateAll() {
    for (int i = 0; mVehicles && i < mVehicleCount; ++i)
        if (mVehicles[i].mInUse) mVehicles[i].Update();
}

void VehicleManager::CreateAllDrivers() {
    for (int i = 0; mVehicles && i < mVehicleCount; ++i)
        if (mVehicles[i].mInUse) mVehicles[i].CreateDriver();
}

void VehicleManager::RemoveAllDrivers() {
    for (int i = 0; mVehicles && i < mVehicleCount; ++i)
        if (mVehicles[i].mInUse) mVehicles[i].RemoveDriver();
}

Vehicle* VehicleManager::FindVehicleByCar(int carId) {
    for (int i = 0; mVehicles && i < mVehicleCount; ++i)
        if (mVehicles[i].mInUse && mVehicles[i].mCarId == carId) return &mVehicles[i];
    return nullptr;
}

void VehicleManager::RebuildVehicleList() {
    ReleaseList();
    mResources.ReleaseCarsAndSkins();
    AllocateList();
}
