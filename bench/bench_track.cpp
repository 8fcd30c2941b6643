// Streaming the demo track's compartments: one step round the ring (the
// prefetched archive set up, the buffers rotated, the next prefetch read in
// full from memory), a whole ring load at level reset (aim: under 10 ms a
// compartment), and the demo track's load from the files mkdemo writes, its
// objects checked and its rings read by the file system (aim: under 0.3 s
// from a warm disk cache; no device, so nothing is linked).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "Source/Core/SystemManager.h"
#include "Source/World/Track/Track.h"
#include "nixa/math.h"
#include "Source/World/Track/TrackManager.h"
#include "tests/Source/TestHeap.h"
#include "tools/demo/demotrack.h"
#include "tools/formats/viv.h"
#include "nixa/asyncfile.h"
#include "tests/support/TempDir.h"

namespace {

// Archives from memory, each load finished at once.
class MemoryFiles : public CompartmentFiles {
public:
    std::map<int, Bytes> archives;
    static int IdOf(const char* path) {
        const char* at = std::strstr(path, "comp");
        return at ? std::atoi(at + 4) : -1;
    }
    int32_t Load(const char* path, void* buffer, int32_t capacity) override {
        const Bytes& b = archives[IdOf(path)];
        if (b.empty() || int32_t(b.size()) > capacity) return -1;
        std::memcpy(buffer, b.data(), b.size());
        return int32_t(b.size());
    }
    uint32_t Start(const char* path, void* buffer, int32_t capacity) override {
        const int32_t n = Load(path, buffer, capacity);
        if (n < 0) return 0;
        mBytes = n;
        return 1;
    }
    int32_t IsDone(uint32_t) override { return 1; }
    int32_t Finish(uint32_t) override { return mBytes; }

private:
    int32_t mBytes = 0;
};

VECTOR3 gFocus{0, 0, 0};
bool view(int player, TrackView* v) {
    if (player != 0) return false;
    v->focusPoint = gFocus;
    return true;
}

struct Ring {
    Ring() {
        EnsureGameHeap();
        gSystemManager = new ("System Manager", CLASS_LEVEL) SystemManager();
        track = new ("Track", CLASS_TRACK) Track();
        gSystemManager->SetSlot(SLOT_TRACK, track);
        const auto parts = MakeLoopRoad(DemoLoopRoad());
        for (size_t k = 0; k < parts.size(); ++k) {
            Bytes viv;
            BuildViv({{"mesh.sim", WriteMeshSim(parts[k], 32.0f)}}, VivOptions{}, &viv);
            files.archives[int(k)] = viv;
        }
        track->SetFiles(&files);
        track->SetViewSource(view);
        track->SetCompartmentCount(int(parts.size()));
        for (int c = 0; c < track->CompartmentCount(); ++c)
            for (int p = 0; p < 2; ++p) track->Record(c, p).Init(c);
        track->AllocateBuffers();
        track->LevelReset();
    }
    void FocusIn(int k) {
        const LoopRoad road = DemoLoopRoad();
        const float t = (float(k) + 0.5f) / float(road.compartments);
        float c[3];
        LoopRoadCentre(road, t, c);
        const float a = t * 6.2831853f;
        gFocus = VECTOR3{c[0] + 3.0f * std::cos(a), c[1], c[2] + 3.0f * std::sin(a)};
    }
    MemoryFiles files;
    Track* track = nullptr;
};

Ring& ring() {
    static Ring r;
    return r;
}

void BM_CompartmentStep(benchmark::State& state) {
    Ring& r = ring();
    int next = r.track->GetCurrentCompartment(0);
    for (auto _ : state) {
        next = (next + 1) % r.track->CompartmentCount();
        r.FocusIn(next);
        r.track->Tick(true);  // switch and start the prefetch
        r.track->Tick(true);  // the prefetch done
    }
    benchmark::DoNotOptimize(r.track->GetRoadMesh(1, 0));
}
BENCHMARK(BM_CompartmentStep)->Unit(benchmark::kMicrosecond);

void BM_RingLoadAtReset(benchmark::State& state) {
    Ring& r = ring();
    for (auto _ : state) r.track->LevelReset();
    benchmark::DoNotOptimize(r.track->GetRoadMesh(1, 0));
}
BENCHMARK(BM_RingLoadAtReset)->Unit(benchmark::kMicrosecond);

void BM_DemoTrackLoad(benchmark::State& state) {
    Ring& r = ring();  // the heap and the System Manager
    static testsupport::TempDir data{"qrz_bench_track"};
    static bool written = WriteDemoTrack(data.path() + "/TRACKS", nullptr);
    if (!written) {
        state.SkipWithError("cannot write the demo track");
        return;
    }
    char saved[4096];
    if (!getcwd(saved, sizeof saved) || chdir((data.path() + "/TRACKS").c_str()) != 0) {
        state.SkipWithError("cannot enter the data folder");
        return;
    }
    ASYNCFILE_init(16, uint32_t(CLASS_LEVEL));
    TrackManager* tracks = new ("TrackManager", CLASS_TRACK) TrackManager();
    std::strcpy(tracks->mSelectedName, kDemoTrackName);
    gSystemManager->SetSlot(SLOT_TRACKMANAGER, tracks);
    Track* track = new ("Track", CLASS_TRACK) Track();
    track->SetViewSource(view);
    for (auto _ : state) {
        track->LevelInit();
        if (track->mCheckFailed) state.SkipWithError(track->mCheckMessage);
        track->LevelDeInit();
    }
    delete track;
    gSystemManager->SetSlot(SLOT_TRACKMANAGER, nullptr);
    delete tracks;
    ASYNCFILE_shutdown();
    if (chdir(saved) != 0) state.SkipWithError("cannot go back");
    benchmark::DoNotOptimize(r.track);
}
BENCHMARK(BM_DemoTrackLoad)->Unit(benchmark::kMillisecond);

}  // namespace
