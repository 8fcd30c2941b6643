// Gouraud batch throughput into the null back end: what the batchers cost per
// triangle when the device takes the draws for free (the aim is well over
// five million triangles a second).
#include <benchmark/benchmark.h>

#include <cstdarg>

#include "cmn/zolt/Device.h"
#include "cmn/zolt/DrawGouraud.h"
#include "cmn/zolt/RenderContext.h"
#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8ext.h"
#include "tests/support/ZoltHeap.h"

namespace {

int Silent(const char*, va_list) { return 0; }

// A library device with an open context on the null back end.
class NullDevice {
public:
    NullDevice() {
        D3D8_SetBackend(D3D8Backend::Null);
        ZOLT::SetPrintHook(&Silent);
        testsupport::SetZoltHeap(testsupport::LowZoltAlloc, testsupport::LowZoltFree);
        mDevice = new ZOLT::Device();
        if (!mDevice->Init()) return;
        mContext = mDevice->CreateRenderContext();
        if (!mContext) return;
        mContext->SetDisplayMode(RenderContext::MODE_WINDOWED);
        mContext->SetResolution(256, 256);
        mReady = mContext->Open() == 1;
    }
    ~NullDevice() {
        mDevice->Shutdown();
        delete mDevice;
        testsupport::SetZoltHeap(nullptr, nullptr);
        ZOLT::SetPrintHook(static_cast<ZOLT::PrintHook>(nullptr));
        D3D8_CallLog().Clear();
        D3D8_SetBackend(D3D8Backend::GL);
    }
    bool Ready() const { return mReady; }

private:
    ZOLT::Device* mDevice = nullptr;
    RenderContext* mContext = nullptr;
    bool mReady = false;
};

// The null device logs every call; keep the log from growing through a long run.
void TrimLog(uint64_t iteration) {
    if ((iteration & 0xFFFF) == 0) D3D8_CallLog().Clear();
}

void BM_GouraudTriangles(benchmark::State& state) {
    NullDevice device;
    ZOLT::DrawGouraud batcher;
    if (!device.Ready() || !batcher.Init()) {
        state.SkipWithError("no null device");
        return;
    }
    batcher.SetPrimitiveType(ZOLT::PT_TRIANGLELIST);
    uint64_t i = 0;
    for (auto _ : state) {
        const float x = float(i & 255);
        batcher.AddVertex({x, 0.0f, 0.5f, 1.0f}, 0xFFFF0000u);
        batcher.AddVertex({x + 4.0f, 0.0f, 0.5f, 1.0f}, 0xFF00FF00u);
        batcher.AddVertex({x, 4.0f, 0.5f, 1.0f}, 0xFF0000FFu);
        TrimLog(++i);
    }
    batcher.Flush();
    state.SetItemsProcessed(int64_t(state.iterations()));  // triangles
}
BENCHMARK(BM_GouraudTriangles);

void BM_GouraudTexturedTriangles(benchmark::State& state) {
    NullDevice device;
    ZOLT::DrawGouraudTextured batcher;
    if (!device.Ready() || !batcher.Init()) {
        state.SkipWithError("no null device");
        return;
    }
    batcher.SetPrimitiveType(ZOLT::PT_TRIANGLELIST);
    uint64_t i = 0;
    for (auto _ : state) {
        const float x = float(i & 255);
        batcher.AddVertex({x, 0.0f, 0.5f, 1.0f}, 0xFFFFFFFFu, {0.0f, 0.0f, 1.0f});
        batcher.AddVertex({x + 4.0f, 0.0f, 0.5f, 1.0f}, 0xFFFFFFFFu, {1.0f, 0.0f, 1.0f});
        batcher.AddVertex({x, 4.0f, 0.5f, 1.0f}, 0xFFFFFFFFu, {0.0f, 1.0f, 1.0f});
        TrimLog(++i);
    }
    batcher.Flush();
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_GouraudTexturedTriangles);

// HUD-style quads as strips: two triangles per quad, a flush at every quad's end.
void BM_GouraudStripQuads(benchmark::State& state) {
    NullDevice device;
    ZOLT::DrawGouraud batcher;
    if (!device.Ready() || !batcher.Init()) {
        state.SkipWithError("no null device");
        return;
    }
    batcher.SetPrimitiveType(ZOLT::PT_TRIANGLESTRIP);
    uint64_t i = 0;
    for (auto _ : state) {
        const float x = float(i & 255);
        batcher.AddVertex({x, 0.0f, 0.5f, 1.0f}, 0xFFFFFFFFu);
        batcher.AddVertex({x, 4.0f, 0.5f, 1.0f}, 0xFFFFFFFFu);
        batcher.AddVertex({x + 4.0f, 0.0f, 0.5f, 1.0f}, 0xFFFFFFFFu);
        batcher.AddVertex({x + 4.0f, 4.0f, 0.5f, 1.0f}, 0xFFFFFFFFu);
        batcher.EndPrimitive();
        TrimLog(++i);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 2);
}
BENCHMARK(BM_GouraudStripQuads);

}  // namespace
