// The physics world with the race set-up, the car manager, the cameras, the
// AI and a cars folder holding the demo cars: what loading and placing cars needs.
#pragma once
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/Source/PhysicsTestEnv.h"
#include "Source/Core/GameClock.h"
#include "Source/Core/IniLayer.h"
#include "Source/Core/PathSystem.h"
#include "Source/Game_Objects/car/VehicleManager.h"
#include "Source/World/Level/GOBManager.h"
#include "nixa/memory.h"
#include "tests/support/TempDir.h"
#include "tools/demo/democarini.h"
#include "tools/formats/aipaths.h"
#include "tools/formats/initext.h"
#include "tools/formats/leveldat.h"
#include "tests/support/FakeCarEntity.h"
#include "Source/View/Camera/CameraSystem.h"

class CarsEnv : public PhysicsEnv {
protected:
    void SetUp() override {
        PhysicsEnv::SetUp();
        rules = new ("GameRules", CLASS_LEVEL) GameRules();
        gSystemManager->SetSlot(SLOT_GAMERULES, rules);
        manager = new ("CarManager", CLASS_CARS) CarManager();
        gSystemManager->SetSlot(SLOT_CARMANAGER, manager);
        cameras = new ("CameraSystem", CLASS_LEVEL) CameraSystem();
        gSystemManager->SetSlot(SLOT_CAMERAS, cameras);
        ai = new ("AI::System", CLASS_LEVEL) AI::System();
        gSystemManager->SetSlot(SLOT_AI, ai);
        paths = new ("PathSystem", CLASS_LEVEL) PathSystem();
        gSystemManager->SetSlot(SLOT_PATH, paths);
        snprintf(paths->mPaths[8], kPathLength, "%s/CARS/", dir.path().c_str());
        rules->mPlayerCarSlot[0] = rules->mPlayerCarSlot[1] = -1;
        startedBefore = RaceStarted;
        ticksBefore = RaceTicks;
        RaceStarted = false;
        RaceTicks = 0;
    }
    void TearDown() override {
        manager->LevelDeInit();
        if (vehicles) vehicles->LevelDeInit();
        manager->FrontEndDeInit();
        delete gGOBDatabase;
        gGOBDatabase = nullptr;
        ReleaseAllCachedIniFiles();
        RaceStarted = startedBefore;
        RaceTicks = ticksBefore;
        PhysicsEnv::TearDown();
    }

    void WriteCars() {
        std::string error;
        ASSERT_TRUE(WriteDemoCars(dir / "CARS", &error)) << error;
    }

    // The demo cars' files and the vehicle manager with its car table read
    // from them: a car loaded then gets its rendered car and, as in the
    // game, a body sized from the car's bounds. There is no drawing data
    // (the car is not drawn; the first load of each car says so on stderr).
    void WriteCarsWithBodies() {
        if (vehicles) return;
        WriteCars();
        if (HasFatalFailure()) return;
        vehicles = new ("VehicleManager", CLASS_CARS) VehicleManager();
        gSystemManager->SetSlot(SLOT_VEHICLEMANAGER, vehicles);
        vehicles->PostInit();
        ASSERT_EQ(int(DemoCarNames().size()), vehicles->mCarTable.count);
        vehicles->mFrontEnd = 0;
        vehicles->LevelInit();
    }

    // Upright, facing along (x, z) on the road.
    static MATRIX3 Facing(float x, float z) {
        const float l = std::sqrt(x * x + z * z);
        const float fx = x / l, fz = z / l;
        return MATRIX3{{fz, 0, -fx, 0, 1, 0, fx, 0, fz}};  // rows: right, up, forward
    }

    // A demo car with the body the game builds for it, loaded into a slot
    // of the grid rows set before (SetRows) at `at`, facing along
    // `forward`, awake and at rest. Null when it cannot be loaded.
    QVVehicle* DemoCar(const std::string& name, AI::Entity* driver, int carType = 0, bool automatic = true,
                       int slot = 0, VECTOR3 at = {30, 0, 10}, VECTOR3 forward = {1, 0, 0}) {
        WriteCarsWithBodies();
        if (HasFatalFailure()) return nullptr;
        const RaceEntry* row = rules->GetRaceEntry(slot);
        const int grid = row ? row->mStartPosition : slot;
        if (grid < 0 || grid >= CarManager::kCarSlots) return nullptr;
        manager->mStartPositions[grid] = at;
        manager->mStartOrientations[grid] = Facing(forward.x, forward.z);
        QVVehicle* car = manager->LoadCar(name.c_str(), 0, driver, carType, automatic, slot);
        if (!car || !car->mBody || !car->mVehicle) return nullptr;
        car->mBody->active = 1;
        car->ClearDynamics();
        return car;
    }

    // Grid rows: a player row drives player p's car; each row's grid position given.
    struct Row {
        bool human = false;
        bool cop = false;
        int grid = 0;
    };
    void SetRows(const std::vector<Row>& rows) {
        rules->mTotalEntries = int(rows.size());
        int player = 0;
        for (size_t r = 0; r < rows.size(); ++r) {
            RaceEntry* e = rules->GetRaceEntry(int(r));
            e->mHuman = rows[r].human;
            e->mCop = rows[r].cop;
            e->mStartPosition = rows[r].grid;
            if (rows[r].human && player < 2) rules->mPlayerCarSlot[player++] = int(r);
        }
    }

    // Loads a level image with the given start grid and drive path.
    void LoadLevel(const LevelDat& l) {
        const Bytes bytes = WriteLevelDat(l);
        void* image = MEM_alloc("level.dat", int32_t(bytes.size()), uint32_t(CLASS_LEVEL));
        memcpy(image, bytes.data(), bytes.size());
        ASSERT_TRUE(level->SetUpImage(image, bytes.size(), -1, -1));
        delete gGOBDatabase;
        gGOBDatabase = new ("GOBManager", CLASS_TRACK) GOBManager();
    }

    // The AI's road on layer 0: one straight segment of points from a to b
    // (simulation frame; the file keeps z negated).
    void LoadRoad(VECTOR3 a, VECTOR3 b, int points) {
        AiPathsFile file;
        AiPath road;
        road.name = "road";
        for (int i = 0; i < points; ++i) {
            const float t = float(i) / float(points - 1);
            road.points.push_back({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, -(a.z + (b.z - a.z) * t), 5, -5, 0, 20});
        }
        file.layers[0].paths.push_back(road);
        const Bytes bytes = BuildAiPaths(file);
        ASSERT_EQ(AI::PathsLoad::Loaded, ai->mRoads.LoadImage(bytes.data(), bytes.size()));
    }

    // An entity of a kind (0 racer, 1 player, 2 player cop, 3 cop, 4 traffic, 6 network car).
    testsupport::FakeCarEntity* Entity(int type) {
        entities.push_back(std::make_unique<testsupport::FakeCarEntity>());
        entities.back()->mType = type;
        return entities.back().get();
    }

    GameRules* rules = nullptr;
    CarManager* manager = nullptr;
    CameraSystem* cameras = nullptr;
    AI::System* ai = nullptr;
    PathSystem* paths = nullptr;
    VehicleManager* vehicles = nullptr;
    testsupport::TempDir dir;
    std::vector<std::unique_ptr<testsupport::FakeCarEntity>> entities;
    bool startedBefore = false;
    int ticksBefore = 0;
};
