// The physics world with the race set-up, the car manager, the cameras, the
// AI and a cars folder holding the demo cars: what loading and placing cars needs.
#pragma once
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "PhysicsTestEnv.h"
#include "Source/Core/GameClock.h"
#include "Source/Core/IniLayer.h"
#include "Source/Core/PathSystem.h"
#include "Source/World/GOBManager.h"
#include "nixa/memory.h"
#include "tests/support/TempDir.h"
#include "tools/writers/carini.h"
#include "tools/writers/leveldat.h"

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

    // An entity of a kind (0 racer, 1 player, 2 player cop, 3 cop, 4 traffic, 6 network car).
    AI::Entity* Entity(int type) {
        entities.push_back(std::make_unique<AI::Entity>());
        entities.back()->mType = type;
        return entities.back().get();
    }

    GameRules* rules = nullptr;
    CarManager* manager = nullptr;
    CameraSystem* cameras = nullptr;
    AI::System* ai = nullptr;
    PathSystem* paths = nullptr;
    testsupport::TempDir dir;
    std::vector<std::unique_ptr<AI::Entity>> entities;
    bool startedBefore = false;
    int ticksBefore = 0;
};
