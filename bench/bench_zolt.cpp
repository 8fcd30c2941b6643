// Draw calls through the graphics library's state caches: on the gl back end
// (what a frame of cached draws costs), and the caches alone on the null back
// end (what a binding costs when the cache skips it, and when it does not).
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdarg>
#include <vector>

#include "cmn/zolt/Buffers.h"
#include "cmn/zolt/Device.h"
#include "cmn/zolt/RenderContext.h"
#include "cmn/zolt/StateCache.h"
#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8ext.h"

namespace {

struct Vertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
};
constexpr DWORD kFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
constexpr uint32_t kTriangles = 64;

int Silent(const char*, va_list) { return 0; }

// A library device with an open context and two vertex buffers, an index
// buffer and two texture-stage blocks to switch between.
class Setup {
public:
    explicit Setup(D3D8Backend backend) {
        D3D8_SetBackend(backend);
        ZOLT::SetPrintHook(&Silent);
        mDevice = new ZOLT::Device();
        if (!mDevice->Init()) return;
        mContext = mDevice->CreateRenderContext();
        if (!mContext) return;
        mContext->SetDisplayMode(RenderContext::MODE_WINDOWED);
        mContext->SetResolution(256, 256);
        if (mContext->Open() != 1) return;
        std::vector<Vertex> vertices(kTriangles * 3);
        for (uint32_t i = 0; i < vertices.size(); ++i)
            vertices[i] = {static_cast<float>((i * 37) % 256), static_cast<float>((i * 91) % 256), 0.5f, 1.0f,
                           0xFF000000u | (i * 0x010203u)};
        mVertices = vertices;
        for (auto& buffer : mBuffers)
            buffer = ZOLT::BufferManager::CreateVertexBufferFromData(
                static_cast<uint32_t>(mVertices.size() * sizeof(Vertex)), sizeof(Vertex), D3DUSAGE_WRITEONLY, kFvf,
                mVertices.data(), ZOLT::PROCESSING_FIXED_FUNCTION);
        for (uint16_t i = 0; i < kTriangles * 3; ++i) mIndices.push_back(i);
        mIndexBuffer = ZOLT::BufferManager::CreateIndexBufferFromData(
            static_cast<uint32_t>(mIndices.size() * 2), mIndices.data(), nullptr, ZOLT::PROCESSING_FIXED_FUNCTION);
        mBlocks[1].mStates[ZOLT::TextureStageStates::COLOROP][0] = D3DTOP_SELECTARG1;
        mBlocks[1].mStates[ZOLT::TextureStageStates::COLORARG1][0] = D3DTA_DIFFUSE;
        mBlocks[0].mStates[ZOLT::TextureStageStates::COLOROP][0] = D3DTOP_SELECTARG2;
        mBlocks[0].mStates[ZOLT::TextureStageStates::COLORARG2][0] = D3DTA_DIFFUSE;
        ZOLT::GetD3DDevice()->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        ZOLT::DeviceStateCache::SetPrimitiveType(D3DPT_TRIANGLELIST);
        mReady = mBuffers[0] && mBuffers[1] && mIndexBuffer;
    }

    ~Setup() {
        mDevice->Shutdown();
        delete mDevice;
        ZOLT::SetPrintHook(static_cast<ZOLT::PrintHook>(nullptr));
        D3D8_CallLog().Clear();
        D3D8_SetBackend(D3D8Backend::GL);
    }

    bool Ready() const { return mReady; }

    // One draw's bindings; `alternate` switches buffers and stage states every
    // draw, as batches of different materials do, otherwise they repeat.
    void Bind(uint32_t i, bool alternate) {
        const uint32_t pick = alternate ? (i & 1) : 0;
        ZOLT::DeviceStateCache::SetVertexShaderHandle(kFvf);
        ZOLT::DeviceStateCache::SetStreamSource(0, mBuffers[pick]);
        ZOLT::DeviceStateCache::SetIndices(mIndexBuffer);
        ZOLT::DeviceStateCache::SetBaseVertexIndex(pick * 3);
        ZOLT::DeviceStateCache::CommitIndices();
        ZOLT::DeviceStateCache::SetTextureFactor(alternate ? 0xFF000000u | i : 0xFFFFFFFFu);
        ZOLT::TextureStageStates::Apply(&mBlocks[pick]);
    }

    RenderContext* Context() const { return mContext; }

private:
    bool mReady = false;
    ZOLT::Device* mDevice = nullptr;
    RenderContext* mContext = nullptr;
    std::vector<Vertex> mVertices;
    std::vector<uint16_t> mIndices;
    ZOLT::VertexBuffer* mBuffers[2] = {};
    ZOLT::IndexBuffer* mIndexBuffer = nullptr;
    ZOLT::TextureStageStates mBlocks[2];
};

void Draws(benchmark::State& state, D3D8Backend backend, bool draw) {
    Setup setup(backend);
    if (!setup.Ready()) {
        state.SkipWithError("no device");
        return;
    }
    const bool alternate = state.range(0) != 0;
    IDirect3DDevice8* device = ZOLT::GetD3DDevice();
    // Warm up: the driver builds its pipelines on first use.
    for (uint32_t w = 0; w < 8; ++w) {
        setup.Bind(w, true);
        ZOLT::DeviceStateCache::DrawIndexedPrimitive(0, 3, (w % kTriangles) * 3, 1);
    }
    setup.Context()->BeginFrame();
    device->BeginScene();
    uint32_t i = 0;
    for (auto _ : state) {
        setup.Bind(i, alternate);
        if (draw) ZOLT::DeviceStateCache::DrawIndexedPrimitive(0, 3, (i % (kTriangles - 1)) * 3, 1);
        benchmark::ClobberMemory();
        if (++i % 4096 == 0) {
            device->EndScene();
            setup.Context()->EndFrame();
            setup.Context()->BeginFrame();
            device->BeginScene();
            if (backend == D3D8Backend::Null) D3D8_CallLog().Clear();
        }
    }
    device->EndScene();
    state.SetItemsProcessed(state.iterations());
}

void BM_GlDrawThroughCaches(benchmark::State& state) { Draws(state, D3D8Backend::GL, true); }
void BM_NullCachesOnly(benchmark::State& state) { Draws(state, D3D8Backend::Null, false); }
void BM_NullDrawThroughCaches(benchmark::State& state) { Draws(state, D3D8Backend::Null, true); }

// Argument: 0 repeated bindings (the caches skip them), 1 bindings that change every draw.
BENCHMARK(BM_GlDrawThroughCaches)->Arg(0)->Arg(1);
BENCHMARK(BM_NullCachesOnly)->Arg(0)->Arg(1);
BENCHMARK(BM_NullDrawThroughCaches)->Arg(0)->Arg(1);

}  // namespace
