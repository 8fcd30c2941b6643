// A menu-sized GUI frame through the game's display driver: 200 widgets,
// each a filled panel with a ten-character label (2,000 glyphs), laid out and
// drawn between the frame's begin and end. On the null back end: our CPU
// time per frame (aim: under 1 ms) and the draw calls in the counters (a run
// of glyphs is one draw). On the gl back end (headless where SDL's offscreen
// driver is chosen): the same frame with the driver's real work. The gl
// submission variant times only our thread's share: the driver's begin, the
// widgets' drawing and every GL draw it issues, with the frame's end (present)
// and a read-back that waits for the rasterizer outside the timed region.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <mutex>
#include <string>

#include "Source/Core/Memory.h"
#include "Source/Core/PathSystem.h"
#include "Source/Core/SystemManager.h"
#include "Source/FrontEnd/Driver/ZOLTDisplayDriver.h"
#include "Source/FrontEnd/Fonts/FontsManager.h"
#include "Source/World/Render/Graphics.h"
#include "Source/World/Render/RenderCapsTestSeam.h"
#include "cmn/zolt/RenderContext.h"
#include "gui/GToolkit.h"
#include "gui/GUI.h"
#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8ext.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/TempDir.h"
#include "tools/demo/demofonts.h"
#include "tools/demo/guiart.h"

namespace {

void* MakeLock() { return new std::recursive_mutex; }
void EnterLock(void* lock) { static_cast<std::recursive_mutex*>(lock)->lock(); }
void LeaveLock(void* lock) { static_cast<std::recursive_mutex*>(lock)->unlock(); }
void DeleteLock(void* lock) { delete static_cast<std::recursive_mutex*>(lock); }
const GUIHostCallbacks kHost = {nullptr, MakeLock, EnterLock, LeaveLock, DeleteLock};

// A panel with a label.
class Labelled : public GUI {
public:
    Labelled(GUI* parent, const GRect& bounds, GHandle font, const char* label)
        : GUI(parent), mFontHandle(font), mLabel(label) {
        mBounds = bounds;
    }
    const char* GetClassName() const override { return "Labelled"; }
    void Draw(GDisplayDriver* driver) override {
        const GColor back(0xFF203040u), ink(0xFFFFFFFFu);
        const GRect r = driver->GetWidgetRect();
        driver->DrawRect(r, &back, 1);
        if (!mFontHandle) return;
        const GHandle previous = driver->SelectFont(mFontHandle);
        driver->DrawText(mLabel, r.x + 2, r.y + 2, &ink, nullptr);
        driver->SelectFont(previous);
    }
    GHandle mFontHandle;
    GUIStr mLabel;
};

enum class Timed { WholeFrame, Submission };

// Waits until OpenGL has drawn everything sent so far: a read of the back
// buffer cannot finish before the pixels are there.
void WaitForTheRasterizer() {
    RenderContext* context = GetGraphicsContext();
    IDirect3DSurface8* back = context ? context->GetBackBufferSurface() : nullptr;
    D3DLOCKED_RECT locked;
    const RECT corner{0, 0, 1, 1};
    if (back && back->LockRect(&locked, &corner, D3DLOCK_READONLY) == D3D_OK) back->UnlockRect();
}

uint64_t GlDraws() {
    D3D8DataStats stats;
    IDirect3DDevice8* device = ZOLT::GetD3DDevice();
    return device && D3D8_GetDataStats(device, &stats) == D3D_OK ? stats.drawCalls : 0;
}

void MenuFrame(benchmark::State& state, D3D8Backend backend, Timed timed = Timed::WholeFrame) {
    EnsureGameHeap();
    testsupport::TempDir data{"qrz_bench_guidriver"};
    char saved[PATH_MAX];
    std::string error;
    if (!getcwd(saved, sizeof saved) || chdir(data.path().c_str()) != 0 ||
        !guiart::WriteDemoGuiArt(".", &error) || !demofonts::WriteDemoFonts(".", &error)) {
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
    gSystemManager = new ("System Manager", CLASS_LEVEL) SystemManager();
    auto* paths = new ("Path System", CLASS_LEVEL) PathSystem();
    std::snprintf(paths->mPaths[9], kPathLength, ".\\FRONTEND\\");
    std::snprintf(paths->mPaths[10], kPathLength, ".\\FRONTEND\\GUI\\");
    gSystemManager->SetSlot(SLOT_PATH, paths);
    auto* fonts = new ("FontsManager", CLASS_UI) FontsManager();
    gSystemManager->SetSlot(SLOT_FONTSMANAGER, fonts);
    fonts->Init();
    GUI_Init(&kHost, 4 << 20, nullptr, GUI_VERSION);
    auto* driver = new ZOLTDisplayDriver(GetGraphicsContext());
    driver->MakeCurrent();
    driver->ReloadResources();
    const GHandle font = driver->GetFont(GUIStr("Body"));

    auto* root = new Labelled(nullptr, GRect(0, 0, 640, 480), 0, "");
    for (int i = 0; i < 200; ++i) {
        char label[16];
        std::snprintf(label, sizeof label, "Item %05d", i);
        new Labelled(root, GRect(4 + (i % 10) * 63, 4 + (i / 10) * 23, 60, 20), font, label);
    }
    uint64_t draws = 0, frames = 0;
    const uint64_t glDrawsBefore = GlDraws();
    if (timed == Timed::Submission) {
        for (auto _ : state) {
            driver->BeginFrame();
            root->DrawTree(driver, GUIDRAW_LAYOUT);
            state.PauseTiming();
            driver->EndFrame();
            WaitForTheRasterizer();
            state.ResumeTiming();
            ++frames;
        }
    } else {
        for (auto _ : state) {
            D3D8_CallLog().Clear();
            driver->BeginFrame();
            root->DrawTree(driver, GUIDRAW_LAYOUT);
            driver->EndFrame();
            draws += D3D8_CallLog().Filter("DrawPrimitiveUP").size() +
                     D3D8_CallLog().Filter("DrawIndexedPrimitiveUP").size();
            ++frames;
        }
    }
    // The null back end logs its calls; the gl one counts what reached OpenGL.
    if (backend == D3D8Backend::GL) draws = GlDraws() - glDrawsBefore;
    if (frames) state.counters["draws_per_frame"] = double(draws) / double(frames);
    if (!font) state.SkipWithError("no font record");

    GUI_DestroyWidget(root);
    delete driver;
    GUI_Shutdown();
    CloseAllBigArchives();
    gSystemManager->DestroyAll();
    delete gSystemManager;
    gSystemManager = nullptr;
    ShutdownGraphics();
    ResetRenderSettings();
    SetRenderCapsFolder(nullptr);
    D3D8_ResetNullConfig();
    D3D8_SetBackend(D3D8Backend::GL);
    if (chdir(saved) != 0) state.SkipWithError("cannot go back");
}

void BM_GuiMenuFrameNull(benchmark::State& state) { MenuFrame(state, D3D8Backend::Null); }
void BM_GuiMenuFrameGl(benchmark::State& state) { MenuFrame(state, D3D8Backend::GL); }
BENCHMARK(BM_GuiMenuFrameNull)->Unit(benchmark::kMicrosecond);
void BM_GuiMenuFrameGlSubmission(benchmark::State& state) {
    MenuFrame(state, D3D8Backend::GL, Timed::Submission);
}
BENCHMARK(BM_GuiMenuFrameGl)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GuiMenuFrameGlSubmission)->Unit(benchmark::kMicrosecond);

}  // namespace
