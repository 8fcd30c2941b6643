// Layout and drawing of 200-widget toolkit screens through a display driver
// that draws nothing: the toolkit's own cost per frame (goal: under 0.5 ms).
// One screen of grey buttons and image boxes, one of scroll views with their
// bars, sliders and a tooltip.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <mutex>

#include "gui/GDisplayDriver.h"
#include "gui/GToolkit.h"
#include "gui/GUI.h"
#include "gui/GWidget.h"
#include "gui/widgets/GButton.h"
#include "gui/widgets/GImage.h"
#include "gui/widgets/GScrollBar.h"
#include "gui/widgets/GScrollView.h"
#include "gui/widgets/GSliderBar.h"
#include "gui/widgets/GToolTip.h"
#include "nixa/memory.h"

namespace {

// Every slot answers at once; colours come from the default palette.
class NullDriver : public GDisplayDriver {
public:
    int EnumPalettes(GEnumHandleProc, void*, uintptr_t) override { return 0; }
    int EnumFonts(GEnumHandleProc, void*, uintptr_t) override { return 0; }
    int EnumShapes(GEnumNameProc, void*, uintptr_t) override { return 0; }
    void ReservedA(uint32_t, uint32_t, uint32_t, uint32_t) override {}
    void ReservedB(uint32_t, uint32_t, uint32_t) override {}
    void ReservedC(uint32_t, uint32_t, uint32_t) override {}
    GHandle GetFont(const GUIStr&) override { return 0; }
    GUIStr GetFontName(GHandle) override { return GUIStr(); }
    GHandle CreateFont(int, int, int, int, int, int, const GUIStr&, int, int) override { return 0; }
    GUIStr GetFontText(uint32_t, uint32_t, uint32_t, uint32_t) override { return GUIStr(); }
    int GetFontInfo(GHandle, int*, int*, int*, int*, int*, int*, GUIStr*, int*, int*) override { return 0; }
    int SetFontInfo(GHandle, int, int, int, int, int, int, const GUIStr&) override { return 0; }
    int SaveFont(const GUIStr&) override { return 6; }
    GHandle SelectFont(GHandle) override { return 0; }
    // Gives every character a cell 8 wide and 16 high, so text has a fixed size without a font:
    // "Button" measures 48 by 16. The height agrees with GetFontHeight.
    int MeasureText(const GUIStr& text, GRect* rect) override {
        *rect = GRect(0, 0, 8 * text.GetLength(), 16);
        return 1;
    }
    int GetCharMetrics(int, GCharMetrics*) override { return 0; }
    int GetFontHeight() override { return 16; }
    GHandle CreatePalette(const GColor*, int, const GUIStr&) override { return 0; }
    GHandle GetPalette(const GUIStr&) override { return 0; }
    GUIStr GetPaletteName(GHandle) override { return GUIStr(); }
    GHandle SelectPalette(GHandle) override { return 0; }
    void SetPaletteColor(GHandle, int, const GColor*) override {}
    GColor GetColor(int slot) override { return GColor(GUI_GetDefaultSlotColor(slot)); }
    int SavePalette(const GUIStr&) override { return 6; }
    GHandle CreateShape(uint32_t, uint32_t) override { return 0; }
    GHandle LoadShape(const GUIStr&) override { return 0; }
    GHandle AddRefShape(GHandle) override { return 0; }
    GUIStr GetShapeName(GHandle) override { return GUIStr(); }
    int GetShapeInfo(GHandle, GRect*, GPoint*) override { return 0; }
    void ReleaseShape(GHandle) override {}
    GHandle LoadAnim(const GUIStr&) override { return 0; }
    GHandle AddRefAnim(GHandle) override { return 0; }
    GHandle CreateAnim(uint32_t, uint32_t, uint32_t) override { return 0; }
    void ReleaseAnim(GHandle) override {}
    int GetAnimFrameCount(GHandle, int*) override { return 0; }
    GHandle GetAnimFrame(GHandle, int) override { return 0; }
    int SetFrameShape(GHandle, GHandle, int) override { return 4; }
    int FindAnimFrame(GHandle, const GUIStr&) override { return -1; }
    int IsAnimFrame(GHandle, GHandle) override { return 0; }
    GUIStr GetAnimName(GHandle) override { return GUIStr(); }
    float GetAnimFrameRate(GHandle, int) override { return 0.0f; }
    int DrawText(const GUIStr&, int, int, const GColor*, GRect*) override { return 1; }
    void DrawShapeQuad(GHandle, const GPoint*, const GPoint*, const GPoint*, const GPoint*, const GColor*,
                       int) override {}
    void DrawShapeTiled(GHandle, const GRect&, const GColor*, const GTexCoord&, const GTexCoord&, int) override {}
    void DrawShape(GHandle, const GRect&, const GColor*, int) override {}
    void DrawLine(const GPoint&, const GPoint&, uint32_t, uint32_t) override {}
    void DrawRect4(const GRect&, const GColor*, const GColor*, const GColor*, const GColor*, int) override {}
    void DrawRect(const GRect&, const GColor*, int) override {}
    int GetLineWidth(int) override { return 1; }
    uint32_t SetCursor(uint32_t) override { return 0; }
    GSize GetCursorSize(int) override { return GSize(); }
    uint32_t GetCursor() override { return 0; }
    int ShowCursor(int show) override { return show; }
    int ReservedD() override { return 0; }
    void FlushResources() override {}
    intptr_t Escape(int, uintptr_t, void*) override { return 0; }
    void ReservedE(uint32_t, uint32_t) override {}
    uint32_t ReservedF() override { return 0; }
    int IsCaretHidden() override { return 0; }
    int ResetCaretBlink() override { return 1; }
};

// The toolkit holds the lock as an untyped pointer and the other three functions cast it back to
// the type made here, so all four must change together. The mutex is recursive so that a thread
// already holding the lock can enter it again without deadlocking.
void* MakeLock() { return new std::recursive_mutex; }
void EnterLock(void* lock) { static_cast<std::recursive_mutex*>(lock)->lock(); }
void LeaveLock(void* lock) { static_cast<std::recursive_mutex*>(lock)->unlock(); }
void DeleteLock(void* lock) { delete static_cast<std::recursive_mutex*>(lock); }
const GUIHostCallbacks kHost = {nullptr, MakeLock, EnterLock, LeaveLock, DeleteLock};

// The toolkit on a 640 x 480 view; false (the run skipped) when it does not start.
bool StartToolkit(benchmark::State& state) {
    // Runs once per process, and the result is remembered for later calls. The benchmark library
    // may call a function several times to settle its iteration count, so the heap outlives each
    // GUI_Shutdown while the toolkit is started afresh.
    static const bool heap = MEM_init(64 << 20) > 0;
    // The heap test comes first, so GUI_Init is not called without a heap.
    if (!heap || GUI_Init(&kHost, 4 << 20, nullptr, GUI_VERSION) != GUI_OK) {
        state.SkipWithError("toolkit did not start");
        return false;
    }
    GUI_SetViewSpace(GRect(0, 0, 640, 480), GRect(0, 0, 640, 480));
    return true;
}

void BM_Screen200Widgets(benchmark::State& state) {
    if (!StartToolkit(state)) return;
    {
        // The inner block destroys the driver before GUI_Shutdown runs. Within it the screen is
        // destroyed while the driver is still current, and only then is the driver released.
        NullDriver driver;
        driver.MakeCurrent();
        GWidget* screen = new (0, "bench") GWidget(nullptr);
        screen->mBounds = GRect(0, 0, 640, 480);
        // 25 grey buttons of six widgets each and 49 boxes: 200 with the screen.
        for (int i = 0; i < 25; ++i) {
            GButton* b = new (0, "bench") GButton(screen);
            b->mButtonStyle = BS_GREYBUTTON;
            // Rows of five, 120 apart across and 40 down: button 7 is at x = 250, y = 50. The last
            // row ends at y = 200, clear of the boxes, which begin at 220.
            b->mBounds = GRect(10 + (i % 5) * 120, 10 + (i / 5) * 40, 100, 30);
            b->mText = "Button";
        }
        for (int i = 0; i < 49; ++i) {
            GImageBox* box = new (0, "bench") GImageBox(screen);
            // With seven boxes to a row the two styles alternate down the columns as well as along
            // the rows, so box 7 under box 0 has the other style.
            box->mBoxStyle = (i % 2) ? (IBS_BUTTON | IBS_SHADOW) : (IBS_THINFRAME | IBS_X);
            box->mBounds = GRect(10 + (i % 7) * 90, 220 + (i / 7) * 36, 80, 30);
        }
        // Begin is called once the whole tree stands, and the dispatch after it handles the
        // messages queued by then, so the first timed frame does not pay for them.
        screen->Begin();
        GUI_DispatchMessages();
        // Counted by the toolkit itself, so a change in what a button creates shows up here
        // against the expected 200.
        state.counters["widgets"] = double(GUI_GetWidgetCount());
        // Each iteration draws one frame, with no message dispatch or tooltip call between frames,
        // unlike the other benchmark.
        for (auto _ : state) driver.RenderTree(screen);
        GUI_DestroyWidget(screen);
        driver.ReleaseCurrent();
    }
    GUI_Shutdown();
}
BENCHMARK(BM_Screen200Widgets)->Unit(benchmark::kMicrosecond);


constexpr uint32_t kPartStyle = GS_OVERLAP | GS_NOSCROLL | GS_NOTIFY | GS_NOFOCUS;

// Makes a plain widget that stands for one part of a compound control. Parts of one parent are
// told apart by their tag, so the bar and the slider each get their own minus and plus parts.
GUI* Part(GUI* parent, const char* tag, const GRect& bounds, uint32_t style = kPartStyle) {
    auto* part = new GWidget(parent);
    part->mName = tag;
    part->mBounds = bounds;
    part->mStyle = style;
    return part;
}

// 16 panels of 12 widgets each (a scroll view with a bar of five parts and
// content, a slider with three parts), a tooltip and the screen: 195.
GWidget* BuildScreen() {
    auto* screen = new GWidget(nullptr);
    screen->mBounds = GRect(0, 0, 640, 480);
    screen->mWidgetStyle = WS_STDTOOLTIP;
    for (int i = 0; i < 16; ++i) {
        // A grid of four by four cells, each 160 by 120, fills the 640 by 480 screen: panel 6
        // starts at x = 320, y = 120.
        const int x = (i % 4) * 160, y = (i / 4) * 120;
        auto* view = new GScrollView(screen);
        view->mBounds = GRect(x, y, 150, 80);
        view->mStep = GSize(10, 10);
        // The content is 300 high in a view 80 high, so there is something to scroll. It gets
        // style 0 in place of the default part style.
        Part(view, "content", GRect(0, 0, 140, 300), 0);
        auto* bar = new GScrollBar(view);
        for (const char* tag : {"<MINUS>", "<PGUP>", "<TAB>", "<PGDN>", "<PLUS>"}) Part(bar, tag, GRect(0, 0, 16, 16));
        auto* slider = new GSliderBar(screen);
        slider->mBounds = GRect(x, y + 90, 150, 20);
        slider->mMax = 100;
        // mMax is set first so that the position has its range: i * 6 reaches 90 at the last
        // panel, within 100.
        slider->SetPos(i * 6);
        Part(slider, "<MINUS>", GRect(0, 0, 20, 20));
        Part(slider, "<PLUS>", GRect(130, 0, 20, 20));
        Part(slider, "<TAB>", GRect(0, 0, 8, 20));
    }
    // Comes last, with every part already attached.
    screen->Begin();
    return screen;
}

void BM_LayoutAndDrawWidgetScreen(benchmark::State& state) {
    if (!StartToolkit(state)) return;
    {
        NullDriver driver;
        driver.MakeCurrent();
        GWidget* screen = BuildScreen();
        GUI_DispatchMessages();
        for (auto _ : state) {
            screen->DrawTree(&driver, GUIDRAW_LAYOUT);
            GUI_DrawCurrentToolTip(&driver);
            // Dispatched every frame, so messages raised by layout or drawing do not pile up from
            // one iteration to the next.
            GUI_DispatchMessages();
        }
        // Read before the screen is destroyed, while its widgets still count.
        state.counters["widgets"] = double(GUI_GetWidgetCount());
        GUI_DestroyWidget(screen);
        driver.ReleaseCurrent();
    }
    GUI_Shutdown();
}
BENCHMARK(BM_LayoutAndDrawWidgetScreen)->Unit(benchmark::kMicrosecond);

}  // namespace
