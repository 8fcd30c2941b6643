// One car tick of the vehicle dynamics for a full grid of 24 cars on a flat
// road, and the whole simulation tick (integration, 24 car steps, collision
// step) with 24 cars and 16 loose bodies: 40 bodies. Each iteration starts
// from the same saved state.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "Source/Audio/Audio.h"
#include "Source/Core/GameClock.h"
#include "Source/Core/SystemManager.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/Sim/Physics/Collide.h"
#include "Source/World/Bodies/Newton.h"
#include "Source/World/Level/RoadMesh.h"
#include "nixa/math.h"
#include "Source/World/Track/Track.h"
#include "tests/Source/StubTrack.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/LowHeap.h"
#include "tools/formats/meshsim.h"

namespace {

constexpr int kCars = 24;

// A large rear-drive sedan's figures, enough for the chassis and wheel tables.
void fillParams(CarPhysicsParams& p) {
    p.mass = 1700.0f;
    p.unsprungMass = 170.0f;
    p.wheelBase = 2.9f;
    p.frontTrack = p.rearTrack = 1.6f;
    p.height = 1.4f;
    p.cogHeight = 0.55f;
    p.frontWeightShare = 0.5f;
    p.aeroDrag = 0.33f;
    p.frontRollStiffness = 900.0f;
    p.rearRollStiffness = 700.0f;
    p.damperFront = p.damperRear = 1.0f;
    p.travelFront = p.travelRear = 0.15f;
    p.turnInRamp = 8.0f;
    p.turnOutRamp = 12.0f;
    for (TyreParams* t : {&p.frontTyre, &p.rearTyre}) {
        t->sectionWidth = 235;
        t->aspectRatio = 55;
        t->rimDiameter = 17;
        t->peakFriction = 1.0f;
    }
}

// Builds the whole scene in its constructor, runs it for 60 ticks and then saves every body and
// car, so that both benchmarks measure from a state already in motion rather than from the moment
// of placing.
struct Grid {
    Grid() {
        EnsureGameHeap();
        gSystemManager = new ("System Manager", CLASS_LEVEL) SystemManager();
        StubTrack* track = new ("Track", CLASS_TRACK) StubTrack();
        gSystemManager->SetSlot(SLOT_TRACK, track);
        gSystemManager->SetSlot(SLOT_AUDIO, new ("Audio", CLASS_AUDIO) Audio());
        StraightRoad road;
        road.rows = 40;
        road.lanes = 4;
        road.width = 40.0f;
        const Bytes bytes = WriteMeshSim(MakeStraightRoad(road), 10.0f);
        void* image = testsupport::LowCopy(bytes.data(), bytes.size());
        RoadMesh::SetUpFromImage(&mesh, image, bytes.size());
        // The stub track keeps the address of this member, so the mesh has to live as long as the
        // track is used.
        track->mStubMeshes[0][1] = &mesh;

        RaceStarted = true;
        NEWTON_resetbodies();
        for (int i = 0; i < kCars; ++i) {
            auto car = std::make_unique<QVVehicle>();
            fillParams(car->mParams);
            NewtonBody* b = NEWTON_allocbody();
            b->Setup(car->mParams.mass, 0.9f, 0.6f, 2.3f, kShapeBox, kBodyMaterialCar);
            b->objectFlag = 0;
            b->owner = car.get();
            // Four cars abreast, 9 apart in z, with 60 in x between rows: car 5 stands at x = 70,
            // z = 14.
            b->position = {10.0f + float(i / 4) * 60.0f, 0.9f, 5.0f + float(i % 4) * 9.0f};
            b->orientation = MATRIX3{{0, 0, -1, 0, 1, 0, 1, 0, 0}};
            // The inverse of a rotation is its transpose, so this line must change together with
            // the orientation above.
            b->inverseOrientation = MATRIX3{{0, 0, 1, 0, 1, 0, -1, 0, 0}};
            b->lastOnRoad = b->position;
            b->KeepOverRoad();
            car->mBody = b;
            car->DeriveChassis();
            car->InitWheels();
            car->ClearDynamics();
            // Speed, steering and brake repeat every 5, 3 and 4 cars, which mixes the cases: car 4
            // gets speed 16, steering 0 and brake 120.
            b->velocity = {float(i % 5) * 4.0f, 0.0f, 0.0f};
            car->mControls.steering = float(i % 3 - 1) * 0.3f;
            car->mControls.brake = uint8_t(i % 4 == 0 ? 120 : 0);
            // Moving the pointer leaves the car at its address, so the body's owner stays valid as
            // the vector grows.
            cars.push_back(std::move(car));
        }
        // Takes every body left in the pool, since the save and restore loops walk all
        // kBodyPoolSize of them.
        for (int i = kCars; i < kBodyPoolSize; ++i) {
            NewtonBody* b = NEWTON_allocbody();
            b->Setup(80.0f, 0.5f, 0.5f, 0.5f, i % 6, 1);
            b->objectFlag = 1;
            b->position = {float(i - kCars) * 12.0f + 30.0f, 0.6f, 2.0f};
            b->lastOnRoad = b->position;
            b->KeepOverRoad();
        }
        for (int t = 1; t <= 60; ++t) Tick(t);
        for (int i = 0; i < kBodyPoolSize; ++i) savedBodies.push_back(*NEWTON_getbody(i));
        for (auto& c : cars) savedCars.push_back(*c);
    }
    // An odd tick moves the bodies, then steps the cars, then collides; an even tick runs just the
    // collision step with odd false, so the 60 ticks of the run-in update each car 30 times.
    void Tick(int t) {
        const bool odd = (t & 1) != 0;
        if (odd) {
            COLLIDE_integratebodies();
            for (auto& c : cars) c->UpdatePhysics();
        }
        COLLIDE_step(odd);
    }
    // Assigns into the existing objects instead of replacing them, so the pointers between a car
    // and its body still hold. The benchmarks call it inside the timed loop, so the copying is
    // part of their figures.
    void Restore() {
        for (int i = 0; i < kBodyPoolSize; ++i) *NEWTON_getbody(i) = savedBodies[size_t(i)];
        for (size_t i = 0; i < cars.size(); ++i) *cars[i] = savedCars[i];
    }
    RoadMesh mesh;
    std::vector<std::unique_ptr<QVVehicle>> cars;
    std::vector<NewtonBody> savedBodies;
    std::vector<QVVehicle> savedCars;
};

// Built once on the first call, so both benchmarks share one scene.
Grid& grid() {
    static Grid g;
    return g;
}

void BM_UpdatePhysics24Cars(benchmark::State& state) {
    Grid& g = grid();
    for (auto _ : state) {
        g.Restore();
        for (auto& c : g.cars) c->UpdatePhysics();
    }
}
BENCHMARK(BM_UpdatePhysics24Cars)->Unit(benchmark::kMicrosecond);

// The odd simulation tick: integration, the car steps, the full collision step.
void BM_SimulationTick24Cars40Bodies(benchmark::State& state) {
    Grid& g = grid();
    for (auto _ : state) {
        g.Restore();
        g.Tick(1);
    }
}
BENCHMARK(BM_SimulationTick24Cars40Bodies)->Unit(benchmark::kMicrosecond);

}  // namespace
