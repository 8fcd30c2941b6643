// The race view with eight cars on the demo track at the start of the loop:
// four of each demo car (so every model variation draws), spread on the road
// ahead of the camera, every pass of the view drawn. On the null back end:
// the game's own CPU time per frame (aim: under 2 ms). On the gl back end
// (headless with SDL's offscreen driver): frames per second (aim: 60 on
// llvmpipe). The counters give the resolution, the cars drawn per frame and
// what a frame sends to OpenGL (gl back end): draws, kilobytes written into
// buffer objects and streamed, thousands of texels uploaded. Presents are not
// held to the display's rate (bench/support/PresentPacingOff.cpp).
// QRZ_KEEP_FRAMES names a folder that keeps the first and third frames of each
// back end (PPM): two builds' frames compare byte for byte.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Options.h"
#include "Source/Core/PathSystem.h"
#include "Source/Core/SystemManager.h"
#include "Source/World/Render/RenderCapsTestSeam.h"
#include "Source/World/Render/FrameRender.h"
#include "Source/World/Render/Graphics.h"
#include "Source/World/Track/Track.h"
#include "Source/View/Camera/CameraDirector.h"
#include "cmn/zolt/RenderContext.h"
#include "nixa/asyncfile.h"
#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8ext.h"
#include "tests/Source/CameraTestDirector.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/DemoRaceCars.h"
#include "tests/support/DemoTrackWorld.h"
#include "tests/support/Frame.h"
#include "tests/support/TempDir.h"
#include "tests/support/TrackStandIn.h"
#include "tools/demo/demomodel.h"
#include "tools/demo/demotrack.h"

namespace {

// Ahead and to the right of the camera, in metres.
constexpr float kPlaces[8][2] = {{8, 1.2f},  {12, -2.0f}, {16, 1.5f}, {21, -1.8f},
                                 {26, 1.0f}, {32, -1.5f}, {40, 1.2f}, {50, -1.0f}};

void RaceViewWithCars(benchmark::State& state, D3D8Backend backend, const char* frameName) {
    EnsureGameHeap();
    testsupport::TempDir data{"qrz_bench_racecars"};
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
    const bool keepFrame = std::getenv("QRZ_KEEP_FRAMES") != nullptr;
    gOptions.flags[OPT_screenshots] = keepFrame ? 1 : 0;  // a back buffer that can be read
    if (StartGraphics() != 0) {
        state.SkipWithError("no graphics");
        return;
    }
    Track* track = testsupport::InstallDemoTrackWorld();
    track->LevelInit();
    testsupport::DemoRaceCars race;
    race.Install();
    HandBuiltDirector* camera = new HandBuiltDirector(0, {CAM_LOW});
    camera->PushCamera(CAM_LOW);
    PlaceOnDemoLoop(track, 0.0f, camera->GetCurrentView());
    gCameraDirectors[0] = camera;
    int placed = 0;
    if (!LoadTrackStandIn() || !DrawTrackStandIn(0)) {
        state.SkipWithError("the track is not drawn");
    } else {
        for (int i = 0; i < 8; ++i) placed += race.Place(i, i % 2, kPlaces[i][0], kPlaces[i][1]) ? 1 : 0;
        if (RenderContext* context = GetGraphicsContext()) {
            float w = 0, h = 0;
            context->GetResolution(&w, &h);
            state.counters["width"] = w;
            state.counters["height"] = h;
        }
        state.counters["cars"] = placed;
        if (RenderContext* context = GetGraphicsContext(); context && keepFrame) {
            // The first and the third frame as the loop draws them, read
            // before they are shown: what the scene shows later depends on
            // how many frames ran. The third is drawn from buffers written
            // again, as every later frame is.
            const int w = int(state.counters["width"]), h = int(state.counters["height"]);
            for (int frame = 1; frame <= 3; ++frame) {
                context->BeginFrame();
                ClearRaceFrame();
                RenderAllViews();
                if (frame != 2)
                    testsupport::KeepFrame(frame == 1 ? std::string(frameName) : std::string(frameName) + "_3",
                                           testsupport::ReadBackBuffer(context, w, h), w, h);
                context->EndFrame();
            }
        }
        int64_t drawn = 0;
        IDirect3DDevice8* device = ZOLT::GetD3DDevice();
        D3D8DataStats before = {}, after = {};
        if (device) D3D8_GetDataStats(device, &before);
        for (auto _ : state) {
            benchmark::DoNotOptimize(DrawTrackStandIn(0));
            state.PauseTiming();
            D3D8_CallLog().Clear();
            for (int i = 0; i < placed; ++i) drawn += race.shells[i].mVehicle->mVisible;
            state.ResumeTiming();
        }
        const double frames = state.iterations() ? double(state.iterations()) : 1.0;
        state.counters["drawn"] = double(drawn) / frames;
        if (device && backend == D3D8Backend::GL) {
            D3D8_GetDataStats(device, &after);
            state.counters["gl_draws"] = double(after.drawCalls - before.drawCalls) / frames;
            state.counters["gl_buffer_kb"] = double(after.bufferBytes - before.bufferBytes) / frames / 1024.0;
            state.counters["gl_streamed_kb"] = double(after.streamedBytes - before.streamedBytes) / frames / 1024.0;
            state.counters["gl_texels_k"] = double(after.texelsUploaded - before.texelsUploaded) / frames / 1000.0;
        }
    }
    gCameraDirectors[0] = nullptr;
    delete camera;
    race.Release();
    ReleaseTrackStandIn();
    testsupport::RemoveDemoTrackWorld(track);
    ShutdownGraphics();
    gOptions.flags[OPT_screenshots] = 0;
    ResetRenderSettings();
    SetRenderCapsFolder(nullptr);
    D3D8_ResetNullConfig();
    D3D8_SetBackend(D3D8Backend::GL);
    if (chdir(saved) != 0) state.SkipWithError("cannot go back");
}

void BM_RaceViewEightCars(benchmark::State& state) { RaceViewWithCars(state, D3D8Backend::Null, "racecars_null"); }
BENCHMARK(BM_RaceViewEightCars)->Unit(benchmark::kMicrosecond);

void BM_RaceViewEightCarsGl(benchmark::State& state) {
    RaceViewWithCars(state, D3D8Backend::GL, "racecars_gl");
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RaceViewEightCarsGl)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
