// RenderMethod::Execute per draw on the null back end: a one-pass
// fixed-function method over a static stream (a model's part), over a
// dynamic stream re-filled every draw, and with a technique parameter and
// transforms. The null back end records its calls; the log is emptied now
// and then so that it does not grow without end.
#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cmn/zolt/Device.h"
#include "cmn/zolt/DynamicLoader.h"
#include "cmn/zolt/GeoPrimState.h"
#include "cmn/zolt/RenderContext.h"
#include "cmn/zolt/RenderMethod.h"
#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8ext.h"
#include "tests/support/LowHeap.h"
#include "tests/support/ZoltHeap.h"
#include "tools/formats/elfobject.h"
#include "tools/formats/rendermethod.h"

namespace {

// Installed as the print hook while a Setup lives, so that ZOLT's messages are dropped and cost
// the timed loop no output.
int Silent(const char*, va_list) { return 0; }

// The programs below spell this value out as 0x42, beside the 16-byte stride of the four-word
// vertices Setup builds; the three must change together.
constexpr uint32_t kFvf = 0x42;
// Must stay a multiple of three, as the draw record counts kVertices / 3 = 32 triangles, and must
// match the 96 in the stream_table lines.
constexpr uint32_t kVertices = 96;

// Copies the bit pattern, so that floats and whole words can share one vector: 0.5f becomes
// 0x3F000000.
uint32_t Bits(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return v;
}

class Setup {
public:
    // A step that fails returns early and leaves mReady false. The object still counts as
    // constructed, so the destructor runs and releases what was made up to then.
    explicit Setup(const std::string& program, const std::vector<std::string>& names) {
        testsupport::SetZoltHeap(testsupport::LowZoltAlloc, testsupport::LowZoltFree);
        D3D8_SetBackend(D3D8Backend::Null);
        ZOLT::SetPrintHook(&Silent);
        mDevice = new ZOLT::Device();
        if (!mDevice->Init()) return;
        mContext = mDevice->CreateRenderContext();
        if (!mContext) return;
        mContext->SetDisplayMode(RenderContext::MODE_WINDOWED_CALLER);
        mContext->SetWindowHandle(&mWindow);
        mContext->SetResolution(256, 256);
        if (mContext->Open() != 1) return;

        std::vector<uint32_t> vertices;
        // Four words a vertex: vertex 8 is 1, 3, 0.5 and 0xFF000008.
        for (uint32_t v = 0; v < kVertices; ++v)
            for (uint32_t w : {Bits(float(v % 7)), Bits(float(v % 5)), Bits(0.5f), 0xFF000000u | v}) vertices.push_back(w);
        elfobj::ObjectWriter w;
        std::map<std::string, uint32_t> symbols;
        const uint32_t data = w.Data();
        const uint32_t at = w.Append(data, vertices.data(), vertices.size() * 4, 16);
        // The static programs reach the vertices in the object through this symbol, as @verts.
        symbols["verts"] = w.AddSymbol("verts", data, at, uint32_t(vertices.size() * 4));
        rmwriter::RenderMethodSpec spec;
        spec.name = "bench";
        std::string error;
        if (!spec.pcode.Assemble(program, &error)) return;
        spec.effect = rmwriter::FixedFunctionEffect(kFvf);
        spec.parameterNames = names;
        rmwriter::EmitRenderMethod(w, spec, symbols);
        const Bytes bytes = w.Build();
        // Kept in low memory because the method inside the image is later named by a 32-bit
        // address in the primitive.
        mImage = testsupport::LowCopy(bytes.data(), bytes.size());
        mLoader = new ZOLT::DynamicLoader(mImage, uint32_t(bytes.size()), nullptr);
        void* address = nullptr;
        if (!mLoader->GetAddr("RenderMethod", "bench", &address)) return;
        mMethod = static_cast<ZOLT::RenderMethod*>(address);

        // Parameters: draw record, state, vertices, matrix.
        const uint32_t draw[4] = {kVertices, 0, kVertices / 3, 0};
        ZOLT::GeoPrimState state;
        const float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        // The order here is the parameter order, and the counts below run parallel to it.
        mData = {testsupport::LowCopy(draw, sizeof draw), testsupport::LowCopy(&state, sizeof state),
                 testsupport::LowCopy(vertices.data(), vertices.size() * 4), testsupport::LowCopy(matrix, sizeof matrix)};
        // The primitive is a run of 32-bit words: the method's address, then a count and an
        // address for each parameter. Three names make 1 + 3 * 2 = 7 words, four make 9.
        std::vector<uint32_t> prim = {ToAddr32(mMethod)};
        const uint32_t counts[4] = {1, 1, kVertices, 1};
        // Data is matched to names by position, not by text, so a caller must list draw, state,
        // vertices and matrix in that order and may only leave names off the end.
        for (size_t i = 0; i < names.size() && i < mData.size(); ++i) {
            prim.push_back(counts[i]);
            prim.push_back(ToAddr32(mData[i]));
        }
        mPrim = static_cast<ZOLT::GeoPrim*>(testsupport::LowCopy(prim.data(), prim.size() * 4));
        mReady = mMethod->IsConstructed();
    }
    ~Setup() {
        // The loader goes first, while the image it was built over and the device are still there;
        // the heap hooks are reset only after the frees.
        delete mLoader;
        testsupport::LowFree(mPrim);
        for (void* d : mData) testsupport::LowFree(d);
        testsupport::LowFree(mImage);
        if (mDevice) {
            mDevice->Shutdown();
            delete mDevice;
        }
        D3D8_CallLog().Clear();
        testsupport::SetZoltHeap(nullptr, nullptr);
        ZOLT::SetPrintHook(nullptr);
    }
    // A copy would free the same raw pointers a second time.
    Setup(const Setup&) = delete;
    Setup& operator=(const Setup&) = delete;

    bool mReady = false;
    // Points at what the loader found, so it is not freed on its own and is not to be used after
    // the loader is gone.
    ZOLT::RenderMethod* mMethod = nullptr;
    ZOLT::GeoPrim* mPrim = nullptr;

private:
    ZOLT::Device* mDevice = nullptr;
    RenderContext* mContext = nullptr;
    HWND mWindow = 0x77;
    void* mImage = nullptr;
    ZOLT::DynamicLoader* mLoader = nullptr;
    std::vector<void*> mData;
};

void Run(benchmark::State& state, const std::string& program, const std::vector<std::string>& names) {
    Setup s(program, names);
    if (!s.mReady) {
        state.SkipWithError("render method not made");
        return;
    }
    uint32_t n = 0;
    for (auto _ : state) {
        s.mMethod->Execute(s.mPrim);
        // The clearing is inside the timed loop, its cost spread over 4096 draws. After 10,000
        // draws the log has been emptied twice and holds the calls of the last 1,808.
        if (++n == 4096) {
            n = 0;
            D3D8_CallLog().Clear();
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ExecuteStaticStream(benchmark::State& state) {
    Run(state, "technique 1\nblank\nstate\nstream_table 0 16 0x42 0 0 @verts 96 -1\ndraw\nend\n",
        {"draw", "state", "vertices"});
}
BENCHMARK(BM_ExecuteStaticStream);

// Differs from BM_ExecuteStaticStream only by the world line and the matrix parameter, so the gap
// between the two times is the cost of the transform.
void BM_ExecuteStaticStreamWithWorld(benchmark::State& state) {
    Run(state, "technique 1\nblank\nstate\nstream_table 0 16 0x42 0 0 @verts 96 -1\nworld 3\ndraw\nend\n",
        {"draw", "state", "vertices", "matrix"});
}
BENCHMARK(BM_ExecuteStaticStreamWithWorld);

// Names no @verts: the vertices come from the third parameter.
void BM_ExecuteDynamicStream(benchmark::State& state) {
    Run(state, "technique 1\nblank\nstate\ndynamic_stream 0 16 0x42\ndraw_counted\nend\n",
        {"draw", "state", "vertices"});
}
BENCHMARK(BM_ExecuteDynamicStream);

}  // namespace
