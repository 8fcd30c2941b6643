// One race frame of the demo track on the null back end: the camera riding
// the loop, every pass of the view drawn through the frame rendering: the
// game's own CPU time per frame (aim: under 2 ms), with the null device's
// recording of the calls.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

#include "Source/Core/Game/GameRules.h"
#include "Source/Core/PathSystem.h"
#include "Source/Core/SystemManager.h"
#include "Source/World/RenderCapsTestSeam.h"
#include "Source/World/World.h"
#include "nixa/asyncfile.h"
#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8ext.h"
#include "tests/Source/Core/TestHeap.h"
#include "tests/support/DemoTrackWorld.h"
#include "tests/support/TempDir.h"
#include "tools/writers/demomodel.h"
#include "tools/writers/demotrack.h"

namespace {

void BM_DemoTrackFrame(benchmark::State& state) {
    EnsureGameHeap();
    testsupport::TempDir data{"qrz_bench_frame"};
    char saved[PATH_MAX];
    std::string error;
    if (!getcwd(saved, sizeof saved) || chdir(data.path().c_str()) != 0 ||
        !demomodel::WriteDemoModel(data.path(), &error) || !WriteDemoTrack(data.path() + "/TRACKS", &error)) {
        state.SkipWithError("cannot write the demo data");
        return;
    }
    D3D8_SetBackend(D3D8Backend::Null);
    D3D8_ResetNullConfig();
    SetRenderCapsFolder("");
    if (StartGraphics() != 0) {
        state.SkipWithError("no graphics");
        return;
    }
    Track* track = testsupport::InstallDemoTrackWorld();
    track->LevelInit();
    if (!LoadTrackStandIn()) {
        state.SkipWithError("the track is not drawn");
    } else {
        int frame = 0;
        for (auto _ : state) {
            benchmark::DoNotOptimize(DrawTrackStandIn(frame));
            state.PauseTiming();
            D3D8_CallLog().Clear();
            if (++frame % 2 == 0) track->Tick(true);
            state.ResumeTiming();
        }
    }
    ReleaseTrackStandIn();
    track->LevelDeInit();
    CloseAllBigArchives();
    gSystemManager->DestroyAll();
    delete gSystemManager;
    gSystemManager = nullptr;
    ASYNCFILE_shutdown();
    ShutdownGraphics();
    ResetRenderSettings();
    SetRenderCapsFolder(nullptr);
    D3D8_ResetNullConfig();
    if (chdir(saved) != 0) state.SkipWithError("cannot go back");
}
BENCHMARK(BM_DemoTrackFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
