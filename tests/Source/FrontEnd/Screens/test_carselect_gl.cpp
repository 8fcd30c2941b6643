// The car selection screen from the demo's layouts over the demo cars, drawn
// by the game's display driver on the gl back end, headless, on a stepped
// clock: once the countdown has run out the first car stands turning in its
// view. The frame is compared with the reference picture in
// tests/Source/FrontEnd/Screens/reference (QRZ_UPDATE_REFERENCES=1 writes it
// afresh, QRZ_KEEP_FRAMES keeps the frames).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Source/FrontEnd/Flow/FrontEndClasses.h"
#include "Source/FrontEnd/FrontEnd.h"
#include "Source/FrontEnd/Handlers/FEHandlers.h"
#include "Source/FrontEnd/Screens/CarSelectScreen.h"
#include "Source/FrontEnd/Widgets/CarWidget.h"
#include "Source/FrontEnd/Widgets/ListWidgets.h"
#include "Source/View/Camera/CameraDirector.h"
#include "Source/World/Render/WorldLights.h"
#include "gui/GInterface.h"
#include "tests/support/Frame.h"
#include "tests/Source/CarDataEnv.h"
#include "tests/Source/FrontEnd/DemoTexts.h"
#include "tests/Source/FrontEnd/Driver/DriverTestEnv.h"
#include "tests/Source/FrontEnd/FrontEndTestEnv.h"
#include "tests/gui/ScriptedInput.h"
#include "tests/support/ReferenceFrames.h"
#include "Source/World/Render/Graphics.h"

namespace {

constexpr int kTolerance = 40;  // per channel, per cell

class CarSelectGl : public CarDataEnv {
protected:
    bool UseGl() const override { return true; }

    void SetUp() override {
        CarDataEnv::SetUp();
        if (HasFatalFailure()) return;
        RegisterFrontEndClasses();
        RegisterFrontEndHandlers();
        std::string error;
        ASSERT_TRUE(guiart::WriteDemoGuiArt(".", &error)) << error;
        ASSERT_TRUE(demofonts::WriteDemoFonts(".", &error)) << error;
        std::snprintf(paths->mPaths[9], kPathLength, ".\\FRONTEND\\");
        std::snprintf(paths->mPaths[10], kPathLength, ".\\FRONTEND\\GUI\\");
        auto* fonts = new ("FontsManager", CLASS_UI) FontsManager();
        gSystemManager->SetSlot(SLOT_FONTSMANAGER, fonts);
        fonts->Init();
        gSystemManager->SetSlot(SLOT_WORLDLIGHT, new ("WorldLightManager", CLASS_LEVEL) WorldLightManager());
        vehicles->PostInit();
        vehicles->FrontEndInit();
        // The menus' camera, as the camera system makes it.
        director = new ("VQCameraDirector", CLASS_LEVEL) VQCameraDirector(0);
        director->BuildFrontEndCamera();
        gCameraDirectors[0] = director;

        ManualClock::Install();
        ASSERT_EQ(GUI_Init(&drivertest::kHost, 4 << 20, nullptr, GUI_VERSION), GUI_OK);
        GUI_SetArchive(fetest::DemoGuiArchive().data(), fetest::DemoGuiArchive().size());
        ASSERT_NO_FATAL_FAILURE(fetest::InstallDemoTexts());
        float w = 0, h = 0;
        GetGraphicsContext()->GetResolution(&w, &h);
        GUI_SetViewSpace(GRect(0, 0, 640, 480), GRect(0, 0, int(w), int(h)));
        driver = new ZOLTDisplayDriver(GetGraphicsContext());
        driver->MakeCurrent();
        driver->ReloadResources();
    }
    void TearDown() override {
        if (screen) {
            screen->EndModal();
            GUI_DestroyWidget(screen);
        }
        screen = nullptr;
        delete driver;
        driver = nullptr;
        EXPECT_EQ(GUI_GetWidgetCount(), 0u);
        fetest::RemoveDemoTexts();
        ReleaseAllCachedIniFiles();
        EXPECT_EQ(GUI_Shutdown(), GUI_OK);
        ManualClock::Uninstall();
        CloseAllBigArchives();
        gCameraDirectors[0] = nullptr;
        delete director;
        director = nullptr;
        if (vehicles) vehicles->FrontEndDeInit();
        CarDataEnv::TearDown();
    }

    static void Idle(uint32_t ticks) {
        ManualClock::Advance(ticks);
        GUI_DispatchMessages();
    }
    std::vector<uint32_t> Frame() {
        driver->BeginFrame();
        screen->DrawTree(driver, GUIDRAW_LAYOUT);
        float w = 0, h = 0;
        GetGraphicsContext()->GetResolution(&w, &h);
        width = int(w), height = int(h);
        std::vector<uint32_t> pixels = testsupport::ReadBackBuffer(GetGraphicsContext(), width, height);
        driver->EndFrame();
        return pixels;
    }
    // Red pixels (the first car's paint) inside a view-space rectangle, and
    // the mean column of them.
    int RedIn(const std::vector<uint32_t>& pixels, const GRect& view, float* column = nullptr) const {
        const GRect r = GUI_ViewToScreenRect(view);
        int n = 0;
        double sum = 0;
        for (int y = std::max(r.y, 0); y < std::min(r.y + r.height, height); ++y)
            for (int x = std::max(r.x, 0); x < std::min(r.x + r.width, width); ++x) {
                const uint32_t p = pixels[size_t(y) * size_t(width) + size_t(x)];
                const int red = int((p >> 16) & 0xFF), green = int((p >> 8) & 0xFF), blue = int(p & 0xFF);
                if (red > 60 && red > 2 * green && red > 2 * blue) ++n, sum += x;
            }
        if (column) *column = n ? float(sum / n) : -1.0f;
        return n;
    }

    // Pixels inside a view-space rectangle that wear the paint given (ARGB):
    // its colour lit brighter or darker, every channel within 20 of the
    // paint scaled to the pixel's brightness.
    int PaintIn(const std::vector<uint32_t>& pixels, const GRect& view, uint32_t paint) const {
        const GRect r = GUI_ViewToScreenRect(view);
        const float pr = float((paint >> 16) & 0xFF), pg = float((paint >> 8) & 0xFF), pb = float(paint & 0xFF);
        int n = 0;
        for (int y = std::max(r.y, 0); y < std::min(r.y + r.height, height); ++y)
            for (int x = std::max(r.x, 0); x < std::min(r.x + r.width, width); ++x) {
                const uint32_t p = pixels[size_t(y) * size_t(width) + size_t(x)];
                const float red = float((p >> 16) & 0xFF), green = float((p >> 8) & 0xFF), blue = float(p & 0xFF);
                const float k = (red + green + blue) / (pr + pg + pb);
                if (k < 0.35f || k > 1.4f) continue;
                if (std::fabs(red - k * pr) <= 20.0f && std::fabs(green - k * pg) <= 20.0f &&
                    std::fabs(blue - k * pb) <= 20.0f)
                    ++n;
            }
        return n;
    }
    // Down on the paint chooser, as the player picks the next paint, and the
    // car in its view again.
    void PickNextPaint() {
        ASSERT_NE(screen->mColours, nullptr);
        screen->mColours->SetFocus();
        GUI_PostMessage(screen->mColours->mId, GEVENT_KEYDOWN, GKEY_DOWN, 0);
        GUI_PostMessage(screen->mColours->mId, GEVENT_KEYUP, GKEY_DOWN, 0);
        for (int i = 0; i < 200; ++i) Idle(1);
    }

    VQCameraDirector* director = nullptr;
    ZOLTDisplayDriver* driver = nullptr;
    CarSelectScreen* screen = nullptr;
    int width = 0, height = 0;
};

TEST_F(CarSelectGl, TheFirstCarTurnsInItsView) {
    PlayerProfile* profile = rules->GetDriverProfile(0);
    profile->mLastCar = 0;
    GUI* made = GUI_CreateInterface("CarSelect", "CarSelectScreen");
    ASSERT_NE(made, nullptr);
    ASSERT_TRUE(made->IsKindOf("CarSelectScreen"));
    screen = static_cast<CarSelectScreen*>(made);
    ASSERT_NE(screen->BeginModal(), 0);
    // The countdown (the key-repeat delay and 0.1 s) runs out: the car loads.
    for (int i = 0; i < 200 && screen->mLoadedCar < 0; ++i) Idle(1);
    ASSERT_EQ(screen->mLoadedCar, 0);
    ASSERT_NE(screen->mView, nullptr);
    ASSERT_TRUE(screen->mView->HasCar()) << "the demo's first car is in the view";
    EXPECT_TRUE(screen->mView->IsVisible());
    EXPECT_EQ(screen->mView->mRotates, 1) << "an owned car turns";

    const std::vector<uint32_t> first = Frame();
    ASSERT_FALSE(first.empty());
    const GRect view = screen->mView->mBounds;
    float before = 0.0f;
    EXPECT_GT(RedIn(first, view, &before), 500) << "the red car fills part of its view";
    const GRect outside(0, 110, 110, 220);  // beside the view
    EXPECT_LT(RedIn(first, outside), 20) << "and stays inside it";

    // A second later (30 timer ticks of 3 degrees) it has turned.
    for (int i = 0; i < 40; ++i) Idle(3);
    const std::vector<uint32_t> later = Frame();
    float after = 0.0f;
    EXPECT_GT(RedIn(later, view, &after), 500);
    int changed = 0;
    const GRect r = GUI_ViewToScreenRect(view);
    for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x)
            changed += first[size_t(y) * size_t(width) + size_t(x)] != later[size_t(y) * size_t(width) + size_t(x)];
    EXPECT_GT(changed, 200) << "the car turned";

    testsupport::ExpectFramesMatchReferences({{"carselect_view", first}, {"carselect_view_later", later}}, width, height,
                                             "tests/Source/FrontEnd/Screens/reference", kTolerance);

    // The second paint picked: the car's body, red before, wears the colour
    // of the second swatch (its grey trim wore it already).
    const CarTableEntry* entry = vehicles->mCarTable.FindEntry(0);
    ASSERT_NE(entry, nullptr);
    const uint32_t swatch = entry->Skin(1).paintColor;
    const int redBody = RedIn(later, view);
    const int swatchBefore = PaintIn(later, view, swatch);
    ASSERT_NO_FATAL_FAILURE(PickNextPaint());
    EXPECT_EQ(screen->mLoadedPaint, 1);
    const std::vector<uint32_t> second = Frame();
    EXPECT_LT(RedIn(second, view), 100) << "the first paint is gone";
    EXPECT_GT(PaintIn(second, view, swatch) - swatchBefore, redBody / 2)
        << "the body in the second swatch's colour (" << std::hex << swatch << ")";
}

}  // namespace
