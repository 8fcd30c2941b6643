// Draw calls per second through the device: the gl back end (what a frame
// costs on llvmpipe or a real GPU), and the null back end alone (the checks and
// state keeping every draw pays before any drawing happens).
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstring>

#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8ext.h"

namespace {

struct Vertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
};
constexpr DWORD kFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
constexpr UINT kTriangles = 64;

class Setup {
public:
    explicit Setup(D3D8Backend backend) {
        D3D8_SetBackend(backend);
        if (backend == D3D8Backend::GL) {
            if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return;
            mVideo = true;
            mWindow = SDL_CreateWindow("bench", 0, 0, 256, 256, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
            if (!mWindow) return;
        }
        mD3d = Direct3DCreate8(D3D_SDK_VERSION);
        if (!mD3d) return;
        D3DPRESENT_PARAMETERS pp = {};
        pp.BackBufferWidth = 256;
        pp.BackBufferHeight = 256;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.Windowed = TRUE;
        pp.hDeviceWindow = D3D8_WindowHandle(mWindow);
        pp.EnableAutoDepthStencil = TRUE;
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        if (mD3d->CreateDevice(0, D3DDEVTYPE_HAL, pp.hDeviceWindow, D3DCREATE_MIXED_VERTEXPROCESSING, &pp, &mDevice) != D3D_OK)
            return;
        if (mDevice->CreateVertexBuffer(kTriangles * 3 * sizeof(Vertex), D3DUSAGE_WRITEONLY, kFvf, D3DPOOL_DEFAULT, &mVb) != D3D_OK)
            return;
        BYTE* data = nullptr;
        mVb->Lock(0, 0, &data, 0);
        for (UINT i = 0; i < kTriangles * 3; ++i) {
            const float x = static_cast<float>((i * 37) % 256), y = static_cast<float>((i * 91) % 256);
            const Vertex v = {x, y, 0.5f, 1.0f, 0xFF000000u | (i * 0x010203u)};
            std::memcpy(data + i * sizeof(Vertex), &v, sizeof v);
        }
        mVb->Unlock();
        mDevice->SetVertexShader(kFvf);
        mDevice->SetStreamSource(0, mVb, sizeof(Vertex));
        mDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        mDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        mDevice->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    }

    ~Setup() {
        if (mVb) mVb->Release();
        if (mDevice) mDevice->Release();
        if (mD3d) mD3d->Release();
        if (mWindow) SDL_DestroyWindow(mWindow);
        if (mVideo) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        D3D8_CallLog().Clear();
        D3D8_SetBackend(D3D8Backend::GL);
    }

    IDirect3DDevice8* Device() const { return mVb ? mDevice : nullptr; }

private:
    bool mVideo = false;
    SDL_Window* mWindow = nullptr;
    IDirect3D8* mD3d = nullptr;
    IDirect3DDevice8* mDevice = nullptr;
    IDirect3DVertexBuffer8* mVb = nullptr;
};

// One triangle per draw; `changeState` toggles blending between draws, as
// batches of different materials do.
void Draws(benchmark::State& state, D3D8Backend backend, bool changeState) {
    Setup setup(backend);
    IDirect3DDevice8* device = setup.Device();
    if (!device) {
        state.SkipWithError("no device");
        return;
    }
    // Warm up: the driver builds its pipelines for these states on first use.
    for (UINT w = 0; w < 8; ++w) {
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, w & 1);
        device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1);
    }
    device->Present(nullptr, nullptr, 0, nullptr);
    device->BeginScene();
    UINT i = 0;
    for (auto _ : state) {
        if (changeState) device->SetRenderState(D3DRS_ALPHABLENDENABLE, i & 1);
        benchmark::DoNotOptimize(device->DrawPrimitive(D3DPT_TRIANGLELIST, (i % kTriangles) * 3, 1));
        if (++i % 4096 == 0) {
            device->EndScene();
            device->Present(nullptr, nullptr, 0, nullptr);
            device->BeginScene();
            if (backend == D3D8Backend::Null) D3D8_CallLog().Clear();
        }
    }
    device->EndScene();
    state.SetItemsProcessed(state.iterations());
}

void BM_GlDraw(benchmark::State& state) { Draws(state, D3D8Backend::GL, false); }
void BM_GlDrawWithStateChange(benchmark::State& state) { Draws(state, D3D8Backend::GL, true); }
void BM_NullDraw(benchmark::State& state) { Draws(state, D3D8Backend::Null, false); }
void BM_NullDrawWithStateChange(benchmark::State& state) { Draws(state, D3D8Backend::Null, true); }

BENCHMARK(BM_GlDraw);
BENCHMARK(BM_GlDrawWithStateChange);
BENCHMARK(BM_NullDraw);
BENCHMARK(BM_NullDrawWithStateChange);

}  // namespace
