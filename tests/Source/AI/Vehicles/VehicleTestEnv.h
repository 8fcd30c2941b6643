// AI cars on a straight AI road: a car class whose normal driving is
// scripted by the test, demo cars under them and the AI's entity list.
#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "tests/Source/CarsTestEnv.h"
#include "Source/AI/Vehicles/Car.h"
#include "Source/Core/Game/ControlInput.h"

// A car of any entity type that drives by the test's script.
class TestCar : public AI::Car {
public:
    explicit TestCar(int type) : mType(type) {}
    int GetType() const override { return mType; }
    void DriveNormal(ControlInput* control) override {
        ++mNormalDrives;
        if (mScript) mScript(control);
    }
    int mType;
    int mNormalDrives = 0;
    std::function<void(ControlInput*)> mScript;
};

class VehicleEnv : public CarsEnv {
protected:
    void SetUp() override {
        CarsEnv::SetUp();
        AI::CreateEntityList();
        savedTick = SimTick;
        SimTick = 1000;
        // Straight along the world's z, 10 m between points, 5 m each side.
        LoadRoad({0, 0, -100}, {0, 0, 900}, 101);
        // Eight computer rows on the grid.
        std::vector<Row> rows;
        for (int i = 0; i < 8; ++i) rows.push_back({false, false, i});
        SetRows(rows);
        manager->PlaceGrid();
    }
    void TearDown() override {
        SimTick = savedTick;
        AI::DestroyEntityList();
        CarsEnv::TearDown();
        mine.clear();
    }
    // A car of that type with a demo car at (x, z) of the world heading
    // along the forward direction (world) at the speed (m/s), active, its
    // route found.
    TestCar* MakeCar(int type, float x, float z, float speed, int slot, VECTOR3 forward = {0, 0, 1}) {
        mine.push_back(std::make_unique<TestCar>(type));
        TestCar* car = mine.back().get();
        if (!DemoCar("ts50", car, 2, true, slot, {x, 0, z}, forward)) return nullptr;
        car->SetActive(true);
        QVVehicle* v = car->GetVehicle();
        v->mBody->velocity = {forward.x * speed, 0, forward.z * speed};
        v->mLocalVelocity = {0, 0, speed};
        v->mBody->contactCounter = 0;
        car->UpdateRoute();
        return car;
    }

    int savedTick = 0;
    std::vector<std::unique_ptr<TestCar>> mine;
};
