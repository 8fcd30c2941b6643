// A 400-unit straight road along x with the demo cars and an entity list of
// the test's own: the police tests place their cars on it. Entities made
// with Make are destroyed at the end of the test.
#pragma once
#include <memory>
#include <new>
#include <vector>

#include "Source/AI/AISystem.h"
#include "Source/Core/GameClock.h"
#include "tests/Source/CarsTestEnv.h"

class PoliceRoadEnv : public CarsEnv {
protected:
    // Grid rows as CarsEnv::SetRows takes them.
    void SetUpRoad(const std::vector<Row>& rows) {
        savedList = AI::GetCurrentEntityList();
        list = std::make_unique<AI::Entity::List>();
        AI::SetCurrentEntityList(list.get());
        Road(roadMesh);
        LoadRoad(VECTOR3{0, 0, 10}, VECTOR3{400, 0, 10}, 41);
        WriteCarsWithBodies();
        SetRows(rows);
        simTickBefore = SimTick;
        noPlayerCopBefore = AI::gNoPlayerCop;
        AI::gNoPlayerCop = true;
        SimTick = 100000;
    }
    void TearDown() override {
        ai->LevelDeInit();
        for (AI::Entity* e : made) delete e;
        made.clear();
        AI::SetCurrentEntityList(savedList);
        SimTick = simTickBefore;
        AI::gNoPlayerCop = noPlayerCopBefore;
        CarsEnv::TearDown();
    }
    template <class T, class... A>
    T* Make(A... args) {
        T* e = new ("AI::Entity", CLASS_LEVEL) T(args...);
        made.push_back(e);
        return e;
    }

    StraightRoad roadMesh = [] {
        StraightRoad r;
        r.rows = 40;  // 400 units along x
        return r;
    }();
    AI::Entity::List* savedList = nullptr;
    std::unique_ptr<AI::Entity::List> list;
    std::vector<AI::Entity*> made;
    int simTickBefore = 0;
    bool noPlayerCopBefore = true;
};
