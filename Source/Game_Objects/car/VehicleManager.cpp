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
// The row index is the detail level. Levels 0 and 1 have no driver detail, which also lowers the
// detail ceiling in ApplyDetailLevel.
constexpr DetailRow kDetailRows[5] = {
    {0, 0, 0, 2, 0, 0}, {1, 0, 0, 1, 1, 0}, {1, 0, 1, 0, 1, 0}, {1, 1, 1, 0, 1, 1}, {2, 1, 1, 0, 1, 1},
};
constexpr int kMenuDetailLevel = 3;

}  // namespace

CarTable* GetCarTable() {
    VehicleManager* vehicles = GetSubsystem<VehicleManager>(SLOT_VEHICLEMANAGER);
    return vehicles ? &vehicles->mCarTable : nullptr;
}

// ---------------------------------------------------------------- manager

VehicleManager::~VehicleManager() {
    RemoveRaceVehiclePass();
    ReleaseList();
    CarShaderGlobals::Unregister();
}

void VehicleManager::ApplyDetailLevel() {
    int level = kMenuDetailLevel;
    if (!mFrontEnd) {
        const GameRules* rules = GetGameRules();
        // Without rules, or with a level outside the table, the previous settings stay in force.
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
    // Levels 2 to 4 give 100, levels 0 and 1 give 65.
    mBaseDetailCeiling = mDriverDetail ? 100.0f : 65.0f;
}

void VehicleManager::AllocateList() {
    if (mVehicles) return;
    // All slots are constructed at once and the array does not grow, so a Vehicle pointer stays
    // valid until the list is released. mVehicleCount is the end of the used range, not the number
    // of cars in use.
    mVehicles = new ("VEHICLE MANAGER VEHICLE LIST", CLASS_CARS) Vehicle[kVehicleSlots];
    mVehicleCount = 0;
}

// Vehicles in use are released before their storage is deleted; pointers handed out by AddVehicle
// are invalid afterwards. Without a list this does nothing.
void VehicleManager::ReleaseList() {
    if (mVehicles)
        for (int i = 0; i < mVehicleCount && i < kVehicleSlots; ++i)
            if (mVehicles[i].mInUse) mVehicles[i].Release();
    delete[] mVehicles;
    mVehicles = nullptr;
    mVehicleCount = 0;
}

void VehicleManager::DeInit() {
    CarShaderGlobals::Unregister();
    mResources.ReleaseAll();
}

void VehicleManager::LevelInit() {
    ApplyDetailLevel();
    mResources.ClearCheck();
    // Comes before Register, which is handed the shared shapes and environment map.
    mResources.LoadShared();
    CarShaderGlobals::Register(mResources.mCommonShapes, mResources.mStaticEnvMap);
    AllocateList();
    InstallRaceVehiclePass();
}

void VehicleManager::LevelDeInit() {
    RemoveRaceVehiclePass();
    ReleaseList();
    // Unregistered before the resources go, since the shader globals were given pointers to them.
    CarShaderGlobals::Unregister();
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
    CarShaderGlobals::Register(mResources.mCommonShapes, mResources.mStaticEnvMap);
    if (mVehicles) {
        // The existing list and its vehicles are kept.
        DebugPrintf("%s(%d) Warning: FrontEndInit called inappropriately\r\n", __FILE__, 261);
        return;
    }
    AllocateList();
}

void VehicleManager::FrontEndDeInit() {
    // Only a warning: the teardown below still runs, and ReleaseList accepts a missing list.
    if (!mVehicles) DebugPrintf("%s(%d) Warning: FrontEndDeInit called inappropriately\r\n", __FILE__, 284);
    ReleaseList();
    CarShaderGlobals::Unregister();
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
    // Takes the slot after the last used one; gaps further down are not refilled.
    Vehicle* vehicle = &mVehicles[mVehicleCount++];
    vehicle->Init(carId, skin);
    return vehicle;
}

void VehicleManager::RemoveVehicle(Vehicle* vehicle) {
    // The range test comes before mInUse is read, so a pointer from outside the list is not
    // followed.
    if (!mVehicles || !vehicle || vehicle < mVehicles || vehicle >= mVehicles + mVehicleCount || !vehicle->mInUse) {
        PRINT_printf(PRINTCH_GENERAL, "Vehicle manager: asked to remove a vehicle that is not in use\n");
        return;
    }
    // The count shrinks only from the end. With slots 0 to 2 in use, removing 1 leaves it at 3;
    // removing 2 after that drops it to 1.
    vehicle->Release();
    // A vehicle removed out of turn leaves a gap: the ones after it stay
    // where they are and in use.
    while (mVehicleCount > 0 && !mVehicles[mVehicleCount - 1].mInUse) --mVehicleCount;
}

void VehicleManager::UpdateAll() {
    // The list is tested in the loop condition, so a call without one does nothing.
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
    // If two vehicles share a car id, the one in the lowest slot is returned.
    for (int i = 0; mVehicles && i < mVehicleCount; ++i)
        if (mVehicles[i].mInUse && mVehicles[i].mCarId == carId) return &mVehicles[i];
    return nullptr;
}

void VehicleManager::RebuildVehicleList() {
    // Vehicles go before the car and skin resources. The new list is empty, so the cars must be
    // added again, and older Vehicle pointers are no longer valid.
    ReleaseList();
    mResources.ReleaseCarsAndSkins();
    AllocateList();
}
