// The vehicle manager (System Manager slot 12): the car table, the list of up
// to 16 rendered cars of a race or of the front end, and the car detail
// switches the car renderer reads. The world reaches it through its face
// (GameVehicles, Source/Core/GameCars.h).
#pragma once
#include <cstdint>

#include "Source/Core/GameCars.h"
#include "Source/Core/Subsystem.h"
#include "Source/Game_Objects/car/CarTable.h"
#include "Source/Game_Objects/car/RenderedCar.h"
#include "Source/Game_Objects/car/VehicleResources.h"
#include "nixa/math.h"

class VehicleManager : public Subsystem, public GameVehicles {
public:
    static constexpr int kVehicleSlots = 16;

    VehicleManager() = default;
    ~VehicleManager() override;

    void Init() override {}
    void DeInit() override;
    void LevelInit() override;
    void LevelDeInit() override;
    void LevelReset() override;
    void FrontEndInit() override;
    void FrontEndDeInit() override;
    void PostInit() override { mCarTable.Load(); }

    // The next free vehicle of the list, set up for a car id and skin number;
    // null, with a report, when there is no list or it is full.
    Vehicle* AddVehicle(int carId, int skin);
    // Releases a vehicle of the list; the others keep their places, so the
    // vehicle added last is the one to remove.
    void RemoveVehicle(Vehicle* vehicle);
    void UpdateAll() override;
    void CreateAllDrivers() override;
    void RemoveAllDrivers() override;
    Vehicle* FindVehicleByCar(int carId);  // null none
    void RebuildVehicleList();

    // The car detail switches for a detail level 0..4: the menus' level 3 in
    // the front end, else GameRules' car detail; other levels change nothing.
    void ApplyDetailLevel();

    Vehicle* GetVehicleList() const { return mVehicles; }
    int GetVehicleCount() const { return mVehicleCount; }
    bool IsInFrontEnd() const override { return mFrontEnd != 0; }

    // ---- The world's face.
    int32_t GetEnvMapMode() const override { return mEnvMapMode; }
    const void* GetCommonShapes() const override { return mResources.mCommonShapes; }
    void SetDetailCeiling(float ceiling) override { mDetailCeiling = ceiling; }
    void RestoreDetailCeiling() override { mDetailCeiling = mBaseDetailCeiling; }
    void SetDrawOwnCar(bool draw) override { mDrawOwnCar = draw ? 1 : 0; }

    CarTable mCarTable;
    VehicleResources mResources;
    Vehicle* mVehicles = nullptr;  // kVehicleSlots of them, or null
    int32_t mEnvMapMode = 2;       // 0 none, 1 static map, 2 dynamic reflection
    int32_t mSpareSwitch = 1;
    int32_t mDamageDetail = 1;     // deformable models, damage animation and texture
    int32_t mDriverDetail = 1;     // the driver is drawn
    int32_t mShaderVariant = 0;    // 0, 1 or 2
    int32_t mWidgetReflection = 1;
    uint8_t mFrontEnd = 1;         // set while the menus run
    uint8_t mDrawOwnCar = 1;       // cleared by the reflection pass
    int32_t mVehicleCount = 0;
    float mDetailCeiling = 100.0f;      // upper bound of the car detail percentage now
    float mBaseDetailCeiling = 100.0f;  // 100 with drivers drawn, else 65

private:
    // The list for a race or the menus; an existing one is kept.
    void AllocateList();
    void ReleaseList();
};

// The car table of the vehicle manager; null when there is none.
CarTable* GetCarTable();
