// The physics world with a level loaded from "level.dat" bytes, the game
// rules and the track manager in their slots and an entity list current:
// what the police's spots, strips and helicopter read at a level's start.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

#include "Source/AI/Entity.h"
#include "Source/World/Level/BoomObject.h"
#include "Source/World/Level/GOBManager.h"
#include "nixa/memory.h"
#include "tests/Source/PhysicsTestEnv.h"
#include "Source/World/Track/TrackManager.h"
#include "tools/formats/leveldat.h"

class PursuitLevelEnv : public PhysicsEnv {
protected:
    void SetUp() override {
        PhysicsEnv::SetUp();
        rules = new ("GameRules", CLASS_LEVEL) GameRules();
        gSystemManager->SetSlot(SLOT_GAMERULES, rules);
        tracks = new ("TrackManager", CLASS_TRACK) TrackManager();
        gSystemManager->SetSlot(SLOT_TRACKMANAGER, tracks);
        list = AI::CreateEntityList();
    }
    // Derived fixtures let their entities go first.
    void TearDown() override {
        AI::DestroyEntityList();
        if (gGOBDatabase) tracks->LevelDeInit();
        PhysicsEnv::TearDown();
    }
    // The level manager takes the level, then the track manager starts it.
    void StartLevel(const LevelDat& l) {
        const Bytes bytes = WriteLevelDat(l);
        void* image = MEM_alloc("level.dat", int32_t(bytes.size()), uint32_t(CLASS_LEVEL));
        ASSERT_NE(nullptr, image);
        memcpy(image, bytes.data(), bytes.size());
        ASSERT_TRUE(level->SetUpImage(image, bytes.size(), -1, -1));
        tracks->LevelInit();
        ASSERT_NE(nullptr, gGOBDatabase);
    }
    // Props of one box size whose types have these names, in order, `step`
    // apart along x from `first`.
    static LevelDat PropLevel(std::initializer_list<const char*> names, const float (&half)[3], VECTOR3 first,
                              float step, int kind) {
        LevelDat l;
        const float radius = half[0] + half[1] + half[2];
        int t = 0;
        for (const char* name : names) {
            l.rows[0].push_back(LevelDatTypePhysics(100, 0, 0, 0, half, radius, name));
            l.defs.push_back({t, -1, -1, -1, -1});
            LevelDatObject o;
            o.position[0] = first.x + step * float(t);
            o.position[1] = first.y;
            o.position[2] = first.z;
            o.kind = int16_t(kind);
            o.def = t++;
            l.objects.push_back(o);
        }
        return l;
    }
    BoomObject* Boom(int k) { return &gGOBDatabase->mBooms[k]; }

    GameRules* rules = nullptr;
    TrackManager* tracks = nullptr;
    AI::Entity::List* list = nullptr;
};
