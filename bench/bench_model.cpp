// Model draws: one model with one textured part, linked from an object made
// by the model emitter, drawn again and again inside one frame. On the gl
// back end this is the draw calls per second of one model; on the null back
// end what the library itself costs per model draw (culling test, matrices,
// the draw-list walk and the render method).
#include <benchmark/benchmark.h>

#include <cstdarg>

#include "cmn/zolt/Device.h"
#include "cmn/zolt/DynamicLoader.h"
#include "cmn/zolt/Model.h"
#include "cmn/zolt/RenderContext.h"
#include "cmn/zolt/Viewport.h"
#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8ext.h"
#include "tests/cmn/zolt/ModelObjects.h"
#include "tests/support/LowHeap.h"
#include "tests/support/ZoltHeap.h"

namespace {

int Silent(const char*, va_list) { return 0; }

class Setup {
public:
    explicit Setup(D3D8Backend backend) {
        D3D8_SetBackend(backend);
        testsupport::SetZoltHeap(testsupport::LowZoltAlloc, testsupport::LowZoltFree);
        ZOLT::SetPrintHook(&Silent);
        mDevice = new ZOLT::Device();
        if (!mDevice->Init()) return;
        mContext = mDevice->CreateRenderContext();
        if (!mContext) return;
        mContext->SetDisplayMode(RenderContext::MODE_WINDOWED);
        mContext->SetResolution(256, 256);
        mContext->SetZBufferDepth(24);
        if (mContext->Open() != 1) return;
        mViewport = mContext->CreateViewport();
        mViewport->SetViewport(0, 0, 256, 256, 0, 1);
        mViewport->SetPerspective(90.0f, 1.0f, 1.0f, 100.0f);
        ZOLT::Matrix4 view;
        view.SetIdentity();
        mViewport->SetViewMatrix(&view);
        mViewport->SetCulling(1);
        const Bytes object = modeltest::TexturedSquareObject();
        if (object.empty()) return;
        mSize = uint32_t(object.size());
        mpImage = testsupport::LowCopy(object.data(), object.size());
        mLoader = new ZOLT::DynamicLoader(mpImage, mSize, nullptr);
        void* address = nullptr;
        if (!mLoader->GetAddr("Model", "square", &address)) return;
        mModel = static_cast<ZOLT::Model*>(address);
        mReady = mModel->IsDrawable();
    }

    ~Setup() {
        delete mLoader;
        testsupport::LowFree(mpImage);
        if (mDevice) {
            mDevice->Shutdown();
            delete mDevice;
        }
        ZOLT::SetPrintHook(static_cast<ZOLT::PrintHook>(nullptr));
        D3D8_CallLog().Clear();
        D3D8_SetBackend(D3D8Backend::GL);
        testsupport::SetZoltHeap(nullptr, nullptr);
    }
    Setup(const Setup&) = delete;
    Setup& operator=(const Setup&) = delete;

    bool Ready() const { return mReady; }
    ZOLT::Model* Model() const { return mModel; }
    RenderContext* Context() const { return mContext; }
    ZOLT::Viewport* Viewport() const { return mViewport; }

private:
    ZOLT::Device* mDevice = nullptr;
    RenderContext* mContext = nullptr;
    ZOLT::Viewport* mViewport = nullptr;
    void* mpImage = nullptr;
    uint32_t mSize = 0;
    ZOLT::DynamicLoader* mLoader = nullptr;
    ZOLT::Model* mModel = nullptr;
    bool mReady = false;
};

// Arg 0: drawn; arg 1: culled by its sphere (behind the camera).
void ModelDraws(benchmark::State& state, D3D8Backend backend) {
    Setup setup(backend);
    if (!setup.Ready()) {
        state.SkipWithError("no device, context or model");
        return;
    }
    ZOLT::Matrix4 world;
    world.SetTranslation(0, 0, state.range(0) ? 5.0f : -2.0f);
    setup.Context()->BeginFrame();
    setup.Viewport()->Begin();
    int64_t draws = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(setup.Model()->Draw(&world));
        if (backend == D3D8Backend::Null && (++draws & 4095) == 0) D3D8_CallLog().Clear();
    }
    setup.Viewport()->End();
    setup.Context()->EndFrame();
    state.SetItemsProcessed(state.iterations());
}

void BM_GlModelDraw(benchmark::State& state) { ModelDraws(state, D3D8Backend::GL); }
void BM_NullModelDraw(benchmark::State& state) { ModelDraws(state, D3D8Backend::Null); }

}  // namespace

BENCHMARK(BM_GlModelDraw)->Arg(0)->Arg(1);
BENCHMARK(BM_NullModelDraw)->Arg(0)->Arg(1);
