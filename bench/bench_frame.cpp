// One race frame of the demo track with eight cars on the road, view 0's own
// director (its cameras as built for a race) following the player's car,
// every pass of the view drawn through the frame rendering, the reflection
// round the player's car among them. On the null back end: the
// game's own CPU time per frame (aim: under 2 ms), with the null device's
// recording of the calls. On the gl back end (headless where SDL's offscreen
// driver is chosen): frames per second, the frame's size in the counters.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

#include "Source/Core/Game/GameRules.h"
#include "Source/Core/PathSystem.h"
#include "Source/Core/SystemManager.h"
#include "Source/View/Camera/CameraDirector.h"
#include "Source/World/Render/RenderCapsTestSeam.h"
#include "Source/World/Render/Graphics.h"
#include "Source/World/Track/Track.h"
#include "Source/World/Render/EnvReflectionSystem.h"
#include "cmn/zolt/RenderContext.h"
#include "nixa/asyncfile.h"
#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8ext.h"
#include "tests/Source/CameraTestDirector.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/DemoRaceCars.h"
#include "tests/support/DemoTrackWorld.h"
#include "tests/support/TempDir.h"
#include "tests/support/TrackStandIn.h"
#include "tools/demo/demomodel.h"
#include "tools/demo/demotrack.h"

namespace {

void DemoTrackFrame(benchmark::State& state, D3D8Backend backend) {
    EnsureGameHeap();
    testsupport::TempDir data{"qrz_bench_frame"};
    char saved[PATH_MAX];
    std::string error;
    if (!getcwd(saved, sizeof saved) || chdir(data.path().c_str()) != 0 ||
        !demomodel::WriteDemoModel(data.path(), &error) || !WriteDemoTrack(data.path() + "/TRACKS", &error) ||
        !testsupport::WriteDemoRaceCarData(data.path(), &error)) {
        state.SkipWithError("cannot write the demo data");
        return;
    }
    D3D8_SetBackend(backend);
    D3D8_ResetNullConfig();
    SetRenderCapsFolder("");
    if (StartGraphics() != 0) {
        state.SkipWithError("no graphics");
        return;
    }
    Track* track = testsupport::InstallDemoTrackWorld();
    track->LevelInit();
    testsupport::DemoRaceCars race;
    race.Install();
    // The director's cameras as for a race; its low camera stands at the
    // start of the loop while the cars are placed ahead of it, then it
    // follows the player's car.
    VQCameraDirector* director = new ("VQCameraDirector", CLASS_LEVEL) VQCameraDirector(0);
    director->BuildCameras();
    director->PushCamera(CAM_LOW);
    if (CameraView* view = director->GetCurrentView()) PlaceOnDemoLoop(track, 0.0f, view);
    gCameraDirectors[0] = director;
    // The first frame streams the road the cars are placed on.
    const bool drawn = LoadTrackStandIn() && DrawTrackStandIn(0);
    bool placed = drawn;
    for (int slot = 0; drawn && slot < testsupport::DemoRaceCars::kMaxCars; ++slot)
        placed = race.Place(slot, slot % 2, 9.0f + 7.0f * float(slot / 2), slot % 2 ? -2.0f : 1.5f) && placed;
    director->SetTarget(&race.shells[0]);
    // The player's car reflects the world round it (the dynamic map).
    GetSubsystem<GameRules>(SLOT_GAMERULES)->mPlayerCarSlot[0] = 0;
    EnviroReflection* reflection = new ("EnviroReflection", CLASS_CARS) EnviroReflection();
    gSystemManager->SetSlot(SLOT_ENVIROREFLECTION, reflection);
    reflection->Init();
    for (int i = 0; i < 30; ++i) director->Update();
    if (!drawn) {
        state.SkipWithError("the track is not drawn");
    } else if (!placed) {
        state.SkipWithError("the cars are not placed");
    } else {
        if (RenderContext* context = GetGraphicsContext()) {
            float w = 0, h = 0;
            context->GetResolution(&w, &h);
            state.counters["width"] = w;
            state.counters["height"] = h;
        }
        int frame = 0;
        for (auto _ : state) {
            benchmark::DoNotOptimize(DrawTrackStandIn(frame));
            state.PauseTiming();
            D3D8_CallLog().Clear();
            if (++frame % 2 == 0) track->Tick(true);
            director->Update();
            state.ResumeTiming();
        }
    }
    ReleaseTrackStandIn();
    gCameraDirectors[0] = nullptr;
    director->DestroyCameras();
    delete director;
    reflection->DeInit();
    race.Release();
    testsupport::RemoveDemoTrackWorld(track);
    ShutdownGraphics();
    ResetRenderSettings();
    SetRenderCapsFolder(nullptr);
    D3D8_ResetNullConfig();
    D3D8_SetBackend(D3D8Backend::GL);
    if (chdir(saved) != 0) state.SkipWithError("cannot go back");
}

void BM_DemoTrackFrame(benchmark::State& state) { DemoTrackFrame(state, D3D8Backend::Null); }
BENCHMARK(BM_DemoTrackFrame)->Unit(benchmark::kMicrosecond);

void BM_DemoTrackFrameGl(benchmark::State& state) {
    DemoTrackFrame(state, D3D8Backend::GL);
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DemoTrackFrameGl)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
