// The camera update of four views, each director showing its chase camera
// behind a car that drives along a straight road (the car moves and turns
// a little every tick, so the springs have work to do).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Source/AI/AISystem.h"
#include "Source/Audio/Audio.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/SystemManager.h"
#include "Source/Game_Objects/car/Cars.h"
#include "Source/View/Camera/CameraDirector.h"
#include "Source/World/Bodies/Newton.h"
#include "Source/World/Level/RoadMesh.h"
#include "nixa/math.h"
#include "Source/World/Track/Track.h"
#include "tests/Source/StubTrack.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/LowHeap.h"
#include "tools/formats/meshsim.h"

namespace {

// Times one tick of camera work for four cars, each followed by its own director. The first call
// of views() builds the whole scene: the managers in their slots, a road mesh, then a body, a car
// and a director per view. Step() moves the bodies and then updates the directors, so the small
// cost of moving the cars is part of the time. The scene is static and its tick count runs on from
// one benchmark run to the next.
constexpr int kViews = 4;

struct Views {
    Views() {
        EnsureGameHeap();
        gSystemManager = new ("System Manager", CLASS_LEVEL) SystemManager();
        StubTrack* track = new ("Track", CLASS_TRACK) StubTrack();
        gSystemManager->SetSlot(SLOT_TRACK, track);
        gSystemManager->SetSlot(SLOT_AUDIO, new ("Audio", CLASS_AUDIO) Audio());
        GameRules* rules = new ("GameRules", CLASS_LEVEL) GameRules();
        rules->mHumanPlayers = 1;
        gSystemManager->SetSlot(SLOT_GAMERULES, rules);
        gSystemManager->SetSlot(SLOT_CARMANAGER, new ("CarManager", CLASS_CARS) CarManager());
        gSystemManager->SetSlot(SLOT_AI, new ("AI::System", CLASS_LEVEL) AI::System());
        StraightRoad road;
        road.rows = 100;
        road.lanes = 4;
        road.width = 60.0f;
        const Bytes bytes = WriteMeshSim(MakeStraightRoad(road), 10.0f);
        void* image = testsupport::LowCopy(bytes.data(), bytes.size());
        RoadMesh::SetUpFromImage(&mesh, image, bytes.size());
        // The track keeps a bare pointer to the mesh member, so this object must stay where it was
        // built.
        track->mStubMeshes[0][1] = &mesh;
        NEWTON_resetbodies();
        for (int i = 0; i < kViews; ++i) {
            auto car = std::make_unique<QVVehicle>();
            NewtonBody* b = NEWTON_allocbody();
            b->Setup(1500.0f, 0.9f, 0.6f, 2.3f, kShapeBox, kBodyMaterialCar);
            b->objectFlag = 0;
            b->owner = car.get();
            // The cars start side by side at z = 8, 22, 36 and 50, inside the road's width of 60.
            b->position = {20.0f, 0.9f, 8.0f + 14.0f * float(i)};
            b->lastOnRoad = b->position;
            b->KeepOverRoad();
            car->mBody = b;
            car->mSpeed = 25.0f;
            VQCameraDirector* d = new ("VQCameraDirector", CLASS_LEVEL) VQCameraDirector(i % 2);
            d->BuildCameras();
            d->SetTarget(car.get());
            directors.push_back(d);
            // Moving the unique_ptr leaves the car at its address, so the pointers given to the
            // body and the director stay good.
            cars.push_back(std::move(car));
        }
        // Two seconds at 60 ticks a second, so timing does not start on freshly built cameras.
        for (int t = 0; t < 120; ++t) Step();
    }
    // The cars move on a little, swaying, then every director updates.
    void Step() {
        ++tick;
        for (auto& car : cars) {
            NewtonBody* b = car->mBody;
            const float yaw = 0.05f * std::sin(float(tick) * 0.05f);
            const float c = std::cos(yaw), s = std::sin(yaw);
            b->orientation = MATRIX3{{c, 0, -s, 0, 1, 0, s, 0, c}};
            // The transpose of the rotation above, which is its inverse; change both together.
            b->inverseOrientation = MATRIX3{{c, 0, s, 0, 1, 0, -s, 0, c}};
            b->position.x += 25.0f / 60.0f * c;
            // At about 0.417 units a tick the run from 20 to 900 takes some 2,100 ticks, then the
            // car jumps back.
            if (b->position.x > 900.0f) b->position.x = 20.0f;
        }
        for (VQCameraDirector* d : directors) d->Update();
    }
    RoadMesh mesh;
    std::vector<std::unique_ptr<QVVehicle>> cars;
    std::vector<VQCameraDirector*> directors;
    int tick = 0;
};

Views& views() {
    static Views v;
    return v;
}

void BM_CameraUpdate4Views(benchmark::State& state) {
    Views& v = views();
    for (auto _ : state) v.Step();
}
BENCHMARK(BM_CameraUpdate4Views)->Unit(benchmark::kMicrosecond);

}  // namespace
