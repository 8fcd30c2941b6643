// The car widget on the gl back end, headless: the demo car loaded from the
// car table into the vehicle manager's menu list and drawn inside a menu
// frame, over the menu's own background, turning with the widget's timer,
// with its mirror image below it at the menus' car detail. QRZ_KEEP_FRAMES
// names a folder to keep each frame in (PPM).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Source/FrontEnd/Driver/ZOLTDisplayDriver.h"
#include "Source/FrontEnd/Fonts/FontsManager.h"
#include "Source/FrontEnd/Widgets/CarWidget.h"
#include "Source/Game_Objects/car/RenderedCar.h"
#include "Source/World/Camera/CameraDirector.h"
#include "Source/World/Camera/CameraView.h"
#include "Source/World/Render/WorldLights.h"
#include "gui/GToolkit.h"
#include "gui/GTimerTestSeam.h"
#include "gui/widgets/GImage.h"
#include "tests/Source/BackBuffer.h"
#include "tests/Source/CarDataEnv.h"
#include "tests/Source/FrontEnd/Driver/DriverTestEnv.h"
#include "tests/gui/ScriptedInput.h"

namespace {

constexpr uint32_t kBackground = 0x203040;
// The widget's rectangle in the 640 x 480 view.
const GRect kCarRect(120, 90, 400, 300);

class CarWidgetGl : public CarDataEnv {
protected:
    bool UseGl() const override { return true; }

    void SetUp() override {
        CarDataEnv::SetUp();
        if (HasFatalFailure()) return;
        std::string error;
        ASSERT_TRUE(guiart::WriteDemoGuiArt(".", &error)) << error;
        ASSERT_TRUE(demofonts::WriteDemoFonts(".", &error)) << error;
        std::snprintf(paths->mPaths[9], kPathLength, ".\\FRONTEND\\");
        std::snprintf(paths->mPaths[10], kPathLength, ".\\FRONTEND\\GUI\\");
        auto* fonts = new ("FontsManager", CLASS_UI) FontsManager();
        gSystemManager->SetSlot(SLOT_FONTSMANAGER, fonts);
        fonts->Init();
        lights = new ("WorldLightManager", CLASS_LEVEL) WorldLightManager();
        gSystemManager->SetSlot(SLOT_WORLDLIGHT, lights);
        vehicles->PostInit();
        vehicles->FrontEndInit();
        // The menus' camera, as the camera system makes it.
        director = new ("VQCameraDirector", CLASS_LEVEL) VQCameraDirector(0);
        director->BuildFrontEndCamera();
        gCameraDirectors[0] = director;

        ManualClock::Install();
        ASSERT_EQ(GUI_Init(&drivertest::kHost, 4 << 20, nullptr, GUI_VERSION), GUI_OK);
        float w = 0, h = 0;
        GetGraphicsContext()->GetResolution(&w, &h);
        GUI_SetViewSpace(GRect(0, 0, 640, 480), GRect(0, 0, int(w), int(h)));
        driver = new ZOLTDisplayDriver(GetGraphicsContext());
        driver->MakeCurrent();
        driver->ReloadResources();
    }
    void TearDown() override {
        if (root) GUI_DestroyWidget(root);
        root = nullptr;
        delete driver;
        driver = nullptr;
        EXPECT_EQ(GUI_GetWidgetCount(), 0u);
        // The cars' ini files are cached in the toolkit's heap while it runs.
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

    // A menu page filled with the background colour and the car widget on it.
    CarWidget* Page(const char* car, bool mirror) {
        auto* page = new GImageBox(nullptr);
        page->mBounds = GRect(0, 0, 640, 480);
        page->mBoxStyle = IBS_FILL;
        page->mColor = 0xFF000000u | kBackground;
        root = page;
        auto* widget = new CarWidget(page);
        widget->mBounds = kCarRect;
        widget->mPosition = GVector(0.0f, -1.0f, 6.0f);
        widget->mAngularVelocity = GVector(0.0f, 3.0f, 0.0f);
        widget->mMirrorImage = mirror ? 1 : 0;
        widget->mAmbientSky = GVector(0.5f, 0.5f, 0.5f);
        widget->mAmbientGround = GVector(0.2f, 0.2f, 0.2f);
        for (FELight& light : widget->mFElights) {
            light.mColor = GVector(1.0f, 1.0f, 1.0f);
            light.mIntensity = 1.0f;
        }
        widget->ResetMotion();
        widget->mCarName = car;
        page->Begin();
        return widget;
    }

    std::vector<uint32_t> Frame(const char* name) {
        driver->BeginFrame();
        root->DrawTree(driver, GUIDRAW_LAYOUT);
        float w = 0, h = 0;
        GetGraphicsContext()->GetResolution(&w, &h);
        width = int(w), height = int(h);
        std::vector<uint32_t> pixels = ReadBackBuffer(GetGraphicsContext(), width, height);
        driver->EndFrame();
        Keep(pixels, name);
        return pixels;
    }
    void Keep(const std::vector<uint32_t>& pixels, const char* name) const {
        const char* folder = std::getenv("QRZ_KEEP_FRAMES");
        if (!name || !folder || !*folder || pixels.empty()) return;
        FILE* f = std::fopen((std::string(folder) + "/CarWidgetGl_" + name + ".ppm").c_str(), "wb");
        if (!f) return;
        std::fprintf(f, "P6\n%d %d\n255\n", width, height);
        for (uint32_t p : pixels) {
            const unsigned char rgb[3] = {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
            std::fwrite(rgb, 1, 3, f);
        }
        std::fclose(f);
    }
    // Pixels inside the view-space rectangle that pass the test.
    template <typename Test>
    int Count(const std::vector<uint32_t>& pixels, const GRect& view, Test test) const {
        const GRect r = GUI_ViewToScreenRect(view);
        int n = 0;
        for (int y = std::max(r.y, 0); y < std::min(r.y + r.height, height); ++y)
            for (int x = std::max(r.x, 0); x < std::min(r.x + r.width, width); ++x) {
                const uint32_t p = pixels[size_t(y) * size_t(width) + size_t(x)];
                n += test(int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF)) ? 1 : 0;
            }
        return n;
    }
    static bool Background(int r, int g, int b) {
        return std::abs(r - 0x20) < 6 && std::abs(g - 0x30) < 6 && std::abs(b - 0x40) < 6;
    }
    static bool Red(int r, int g, int b) { return r > 60 && r > 2 * g && r > 2 * b; }
    // The mean column of the red pixels of a rectangle; -1 when none.
    float RedColumn(const std::vector<uint32_t>& pixels, const GRect& view) const {
        const GRect r = GUI_ViewToScreenRect(view);
        double sum = 0;
        int n = 0;
        for (int y = std::max(r.y, 0); y < std::min(r.y + r.height, height); ++y)
            for (int x = std::max(r.x, 0); x < std::min(r.x + r.width, width); ++x) {
                const uint32_t p = pixels[size_t(y) * size_t(width) + size_t(x)];
                if (Red(int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF))) sum += x, ++n;
            }
        return n ? float(sum / n) : -1.0f;
    }

    WorldLightManager* lights = nullptr;
    VQCameraDirector* director = nullptr;
    ZOLTDisplayDriver* driver = nullptr;
    GUI* root = nullptr;
    int width = 0, height = 0;
};

TEST_F(CarWidgetGl, TheDemoCarIsDrawnInsideItsWidgetOverTheMenuAndTurns) {
    CarWidget* widget = Page("hsvcgts", false);
    ASSERT_TRUE(widget->HasCar());
    EXPECT_EQ(vehicles->GetVehicleCount(), 1);
    const std::vector<uint32_t> first = Frame("side");
    ASSERT_FALSE(first.empty());
    const int area = kCarRect.width * kCarRect.height;
    EXPECT_GT(Count(first, kCarRect, Red), area / 30) << "the red demo car fills part of its widget";
    // Outside the widget the menu is untouched: only its background shows.
    const GRect left(0, 0, kCarRect.x, 480), below(0, kCarRect.y + kCarRect.height, 640, 480 - kCarRect.y - kCarRect.height);
    EXPECT_EQ(Count(first, left, Background), (GUI_ViewToScreenRect(left).width) * GUI_ViewToScreenRect(left).height);
    EXPECT_EQ(Count(first, below, Red), 0);
    // Inside the widget, round the car, the menu shows through.
    EXPECT_GT(Count(first, kCarRect, Background), area / 5);

    // Half a second of its own timer turns it by 45 degrees: another picture.
    for (int i = 0; i < 15; ++i) widget->OnTimer(widget->GetTimerId());
    const std::vector<uint32_t> turned = Frame("turned");
    EXPECT_GT(Count(turned, kCarRect, Red), area / 30);
    size_t differ = 0;
    for (size_t i = 0; i < first.size(); ++i) differ += first[i] != turned[i] ? 1 : 0;
    EXPECT_GT(differ, first.size() / 100);

    widget->ReleaseCar();
    EXPECT_FALSE(widget->HasCar());
    EXPECT_EQ(vehicles->GetVehicleCount(), 0);
    const std::vector<uint32_t> empty = Frame("empty");
    EXPECT_EQ(Count(empty, kCarRect, Red), 0);
    EXPECT_EQ(Count(empty, kCarRect, Background), GUI_ViewToScreenRect(kCarRect).width * GUI_ViewToScreenRect(kCarRect).height);
}

TEST_F(CarWidgetGl, TheMirrorImageShowsBelowTheCarOnlyAtTheHighestCarDetails) {
    CarWidget* widget = Page("hsvcgts", true);
    ASSERT_TRUE(widget->HasCar());
    ASSERT_EQ(vehicles->mWidgetReflection, 1) << "the menus draw cars at a high detail";
    const std::vector<uint32_t> mirrored = Frame("mirror");
    vehicles->mWidgetReflection = 0;
    const std::vector<uint32_t> plain = Frame("nomirror");
    // The plain car's paint ends at a row; the mirror's paint lies below it,
    // about as much as the car's own, and above it the pictures agree.
    int bottom = -1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t p = plain[size_t(y) * size_t(width) + size_t(x)];
            if (Red(int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF))) bottom = y;
        }
    ASSERT_GT(bottom, 0);
    const GRect screenAbove(0, 0, width, bottom + 1), screenBelow(0, bottom + 1, width, height - bottom - 1);
    const GRect above = GUI_ScreenToViewRect(screenAbove), below = GUI_ScreenToViewRect(screenBelow);
    const int carPaint = Count(plain, above, Red);
    EXPECT_EQ(Count(plain, below, Red), 0);
    EXPECT_GT(Count(mirrored, below, Red), carPaint / 2) << "the mirror image shows below the car";
    EXPECT_LT(Count(mirrored, below, Red), carPaint * 3 / 2);
    EXPECT_NEAR(Count(mirrored, above, Red), carPaint, carPaint / 20);
    // The image meets the car at its wheels: its paint starts just below the
    // tyres, not a car's height further down.
    int mirrorTop = -1;
    for (int y = bottom + 1; y < height && mirrorTop < 0; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t p = mirrored[size_t(y) * size_t(width) + size_t(x)];
            if (Red(int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF))) {
                mirrorTop = y;
                break;
            }
        }
    EXPECT_GT(mirrorTop, bottom);
    EXPECT_LT(mirrorTop - bottom, height / 20);
    EXPECT_EQ(widget->GetVehicle()->mMirrorDraw, 0) << "the car itself is drawn last, not mirrored";
    EXPECT_FLOAT_EQ(widget->GetVehicle()->mTint[3], 1.0f);
}

TEST_F(CarWidgetGl, ACarTheTableDoesNotKnowIsRefusedBeforeTheVehicleList) {
    CarWidget* widget = Page("nosuchcar", false);
    EXPECT_FALSE(widget->HasCar());
    EXPECT_EQ(vehicles->GetVehicleCount(), 0);
    widget->mCarName = "";
    EXPECT_EQ(widget->LoadCar(0), nullptr);
    EXPECT_EQ(vehicles->GetVehicleCount(), 0);
    widget->mCarName = "ts50";
    ASSERT_NE(widget->LoadCar(1), nullptr);
    EXPECT_EQ(widget->GetVehicle()->mSkin, 1);
    EXPECT_EQ(vehicles->GetVehicleCount(), 1);
    GUI_DestroyWidget(root);  // OnEnd gives the vehicle back
    root = nullptr;
    EXPECT_EQ(vehicles->GetVehicleCount(), 0);
}

TEST_F(CarWidgetGl, ZoomingOutMovesTheCameraAwayAndTheCarShrinks) {
    CarWidget* widget = Page("hsvcgts", false);
    ASSERT_TRUE(widget->HasCar());
    const std::vector<uint32_t> near = Frame("zoom_near");
    widget->mZoomActive = 1;
    widget->SetZoomTarget(widget->GetZoomTarget() + 22.0f);
    EXPECT_FLOAT_EQ(widget->GetZoomTarget(), CarWidget::kZoomFar);
    // 22 units at 4 a second: 5.5 seconds, drawn 10 times a second.
    for (int i = 0; i < 56; ++i) {
        ManualClock::Advance(12);
        Frame(nullptr);
    }
    const std::vector<uint32_t> far = Frame("zoom_far");
    EXPECT_FLOAT_EQ(widget->GetCameraCurrent().z, CarWidget::kZoomFar);
    EXPECT_LT(Count(far, kCarRect, Red) * 2, Count(near, kCarRect, Red));
    // Back to the camera it had when the car was loaded.
    widget->ResetCamera();
    widget->mZoomActive = 0;
    const std::vector<uint32_t> again = Frame("zoom_reset");
    EXPECT_NEAR(Count(again, kCarRect, Red), Count(near, kCarRect, Red), kCarRect.width);
}

}  // namespace
