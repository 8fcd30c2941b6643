// The demo cars' drawing data in a scratch folder (its CARS folder, the
// render methods the car models link against), the graphics started on the
// null back end, and a System Manager with the path system, CRC system,
// skeleton system, game rules, vehicle manager and shadow manager in their
// slots.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "Source/Core/CRCSystem.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/IniLayer.h"
#include "Source/Core/Options.h"
#include "Source/Core/PathSystem.h"
#include "Source/Core/SystemManager.h"
#include "Source/Game_Objects/car/CarRenderModel.h"
#include "Source/Game_Objects/car/VehicleManager.h"
#include "Source/World/Render/RenderCapsTestSeam.h"
#include "Source/World/Render/RenderModule.h"
#include "Source/World/Render/ShadowManager.h"
#include "Source/World/Render/SkeletonSystem.h"
#include "Source/World/Render/Graphics.h"
#include "nixa/memory.h"
#include "platform/d3d8/d3d8ext.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/GlTestEnv.h"
#include "tests/support/TempDir.h"
#include "tools/demo/democarini.h"
#include "tools/formats/initext.h"
#include "tools/demo/democar.h"
#include "tools/demo/demomodel.h"
#include "tools/formats/viv.h"

class CarDataEnv : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureGameHeap();
        dir.enter();
        std::string error;
        ASSERT_TRUE(demomodel::WriteDemoModel(dir.path(), &error)) << error;
        ASSERT_TRUE(WriteDemoCars(dir / "CARS", &error)) << error;
        ASSERT_TRUE(democar::WriteDemoCarData(dir / "CARS", &error)) << error;
        gSystemManager = new ("System Manager", CLASS_LEVEL) SystemManager();
        paths = new ("PathSystem", CLASS_LEVEL) PathSystem();
        gSystemManager->SetSlot(SLOT_PATH, paths);
        std::snprintf(paths->mPaths[8], kPathLength, "%s/CARS/", dir.path().c_str());
        std::snprintf(paths->mPaths[2], kPathLength, "%s/TRACKS/", dir.path().c_str());
        crc = new ("CRC System", CLASS_LEVEL) CRCSystem(32, 0x04C11DB7u, 0xFFFFFFFFu, 0xFFFFFFFFu, true);
        crc->Init();
        gSystemManager->SetSlot(SLOT_CRC, crc);
        skeletons = new ("Skeleton System", CLASS_LEVEL) SkeletonSystem();
        skeletons->Init();
        skeletons->LevelInit();
        gSystemManager->SetSlot(SLOT_SKELETON, skeletons);
        rules = new ("GameRules", CLASS_LEVEL) GameRules();
        gSystemManager->SetSlot(SLOT_GAMERULES, rules);
        vehicles = new ("VehicleManager", CLASS_LEVEL) VehicleManager();
        gSystemManager->SetSlot(SLOT_VEHICLEMANAGER, vehicles);
        if (UseGl()) {
            gltestenv::KeepGlDriverLoaded();
            D3D8_SetBackend(D3D8Backend::GL);
            SetRenderCapsFolder("");
            savedScreenshots = gOptions.flags[OPT_screenshots];
            gOptions.flags[OPT_screenshots] = 1;  // a back buffer that can be read
        } else {
            D3D8_SetBackend(D3D8Backend::Null);
            D3D8_ResetNullConfig();
        }
        ASSERT_EQ(StartGraphics(), 0);
        // As at the game's start: the shadow constants the cars' shadow
        // modules link against, and the car constants (the paint's
        // environment map among them) the car modules link against.
        shadows = new ("ShadowManager", CLASS_LEVEL) ShadowManager();
        shadows->Init();
        gSystemManager->SetSlot(SLOT_SHADOWS, shadows);
        int32_t images = 0;
        LoadConvertedShapeFile((dir / "CARS/common.fsh").c_str(), &images, &commonShapes, CLASS_CARS);
        CarShaderGlobals::Register(commonShapes, nullptr);
    }
    // The gl back end instead of the null one.
    virtual bool UseGl() const { return false; }
    void TearDown() override {
        resources.ReleaseAll();
        CarShaderGlobals::Unregister();
        if (commonShapes) MEM_free(commonShapes);
        commonShapes = nullptr;
        gSystemManager->DestroyAll();
        delete gSystemManager;
        gSystemManager = nullptr;
        ShutdownGraphics();
        ResetRenderSettings();
        if (UseGl()) {
            SetRenderCapsFolder(nullptr);
            gOptions.flags[OPT_screenshots] = savedScreenshots;
        }
        D3D8_ResetNullConfig();
        D3D8_SetBackend(D3D8Backend::GL);
        ReleaseAllCachedIniFiles();
        EXPECT_TRUE(dir.remove());
    }

    // Replaces a car's "car.viv" with these members.
    void WriteCarArchive(const std::string& car, const std::vector<VivMember>& members) {
        std::string error;
        ASSERT_TRUE(WriteVivFile(dir / ("CARS/" + car + "/car.viv"), members, VivOptions{}, &error)) << error;
    }

    testsupport::TempDir dir{"qrz_cardata"};
    PathSystem* paths = nullptr;
    CRCSystem* crc = nullptr;
    SkeletonSystem* skeletons = nullptr;
    GameRules* rules = nullptr;
    VehicleManager* vehicles = nullptr;
    ShadowManager* shadows = nullptr;
    VehicleResources resources;
    void* commonShapes = nullptr;  // CARS\\common.fsh, for the car constants
    int savedScreenshots = 0;
};
