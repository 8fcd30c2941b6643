// A world with road meshes, the audio and level manager in their slots and
// a fresh body pool, for the rigid-body and collision tests. Bodies are
// scripted: tests set them up, push them and step the collision ticks.
#pragma once
#include <memory>
#include <vector>

#include "Source/AI/AISystem.h"
#include "Source/Audio/Audio.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Game_Objects/car/Cars.h"
#include "Source/Sim/Physics/Collide.h"
#include "Source/World/Bodies/Newton.h"
#include "tests/Source/WorldTestEnv.h"
#include "tests/support/FakeCarEntity.h"
#include "Source/World/Level/LevelData.h"
#include "Source/World/Level/StaticRefs.h"
#include "Source/World/Level/LevelManager.h"

class PhysicsEnv : public WorldEnv {
protected:
    void SetUp() override {
        WorldEnv::SetUp();
        NEWTON_resetbodies();
        audio = new ("Audio", CLASS_AUDIO) Audio();
        gSystemManager->SetSlot(SLOT_AUDIO, audio);
        level = new ("LevelManager", CLASS_LEVEL) LevelManager();
        gSystemManager->SetSlot(SLOT_LEVELMANAGER, level);
        StaticRefs_BuildFrom(nullptr, 0);
    }
    void TearDown() override {
        NEWTON_resetbodies();
        StaticRefs_Free();
        level->mTables = LevelTables{};
        cars.clear();
        controllers.clear();
        WorldEnv::TearDown();
    }

    // A level-object box resting free (no anchor) at the position.
    NewtonBody* Box(VECTOR3 at, VECTOR3 half = {0.5f, 0.5f, 0.5f}, float mass = 100.0f, int shape = kShapeBox) {
        NewtonBody* b = NEWTON_allocbody();
        if (!b) return nullptr;
        b->Setup(mass, half.x, half.y, half.z, shape, 1);
        b->objectFlag = 1;
        b->position = b->lastOnRoad = at;
        return b;
    }
    // A car body with a physics car that has no file of its own; computer-driven
    // cars get a racer, a player's car a player entity that the AI system
    // knows as that player's.
    NewtonBody* Car(VECTOR3 at, bool computer, int player = -1) {
        NewtonBody* b = NEWTON_allocbody();
        if (!b) return nullptr;
        b->Setup(1500.0f, 0.9f, 0.6f, 2.2f, kShapeBox, kBodyMaterialCar);
        auto car = std::make_unique<QVVehicle>();
        car->mBody = b;
        car->mPlayerIndex = player;
        if (computer || player >= 0) {
            auto controller = std::make_unique<testsupport::FakeCarEntity>();
            controller->mType = computer ? 0 : 1;  // a racer, or a player's car
            controller->mCar = car.get();
            if (player == 0 || player == 1) AISystem()->SetPlayerEntity(player, controller.get());
            car->mController = controller.get();
            controllers.push_back(std::move(controller));
        }
        b->owner = car.get();
        b->objectFlag = 0;
        b->position = b->lastOnRoad = at;
        cars.push_back(std::move(car));
        return b;
    }

    // The AI system in its slot, made when there is none.
    AI::System* AISystem() {
        AI::System* ai = GetSubsystem<AI::System>(SLOT_AI);
        if (!ai) {
            ai = new ("AI::System", CLASS_LEVEL) AI::System();
            gSystemManager->SetSlot(SLOT_AI, ai);
        }
        return ai;
    }
    // Player 0 as a bare entity (no car) standing at the point (world frame).
    void PlayerStandingAt(VECTOR3 at) {
        controllers.push_back(std::make_unique<testsupport::FakeCarEntity>());
        testsupport::FakeCarEntity* e = controllers.back().get();
        e->mType = AI::kEntityPlayer;
        e->mPosition = {at.x, at.y, -at.z};
        AISystem()->SetPlayerEntity(0, e);
    }

    // One 1/60 s tick in the game's order: on odd ticks the integration, then
    // the scripted car logic, then the full collision step.
    template <typename Logic>
    void Tick(Logic logic) {
        const bool odd = (++tick & 1) != 0;
        if (odd) {
            COLLIDE_integratebodies();
            logic();
        }
        COLLIDE_step(odd);
    }
    void Tick() {
        Tick([] {});
    }
    void Ticks(int n) {
        for (int i = 0; i < n; ++i) Tick();
    }

    // A straight walled road as player 0's current compartment.
    RoadMesh* Road(const StraightRoad& road, float cellSize = 10.0f) {
        RoadMesh* mesh = Mesh(WriteMeshSim(MakeStraightRoad(road), cellSize));
        Ring(mesh);
        return mesh;
    }

    Audio* audio = nullptr;
    LevelManager* level = nullptr;
    std::vector<std::unique_ptr<QVVehicle>> cars;
    std::vector<std::unique_ptr<testsupport::FakeCarEntity>> controllers;
    int tick = 0;
};
