// The menus' 3D widgets on the gl back end, headless: the demo cars' data
// and the vehicle manager's menu list, the demo characters and the
// character system, the world lights, the menus' camera director, and the
// toolkit drawing through the game's display driver. A page filled with one
// colour stands behind the widget under test. QRZ_KEEP_FRAMES names a folder
// to keep each frame in (PPM).
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Source/FrontEnd/Driver/ZOLTDisplayDriver.h"
#include "Source/FrontEnd/Flow/FrontEndClasses.h"
#include "Source/FrontEnd/Fonts/FontsManager.h"
#include "Source/FrontEnd/Widgets/ZOLTWidget.h"
#include "Source/View/Camera/CameraDirector.h"
#include "Source/World/Characters/CharacterSystem.h"
#include "Source/World/Render/WorldLights.h"
#include "cmn/zolt/anim/FnAnim.h"
#include "gui/GToolkit.h"
#include "gui/GTimerTestSeam.h"
#include "gui/widgets/GImage.h"
#include "tests/support/Frame.h"
#include "tests/Source/CarDataEnv.h"
#include "tests/Source/FrontEnd/Driver/DriverTestEnv.h"
#include "tests/gui/ScriptedInput.h"
#include "Source/World/Render/Graphics.h"
#include "tools/demo/demoactor.h"

namespace modelgl {

constexpr uint32_t kBackground = 0x203040;
// The widget's rectangle in the 640 x 480 view.
const GRect kWidgetRect(120, 90, 400, 300);

class ModelWidgetGl : public CarDataEnv {
protected:
    bool UseGl() const override { return true; }

    void SetUp() override {
        CarDataEnv::SetUp();
        if (HasFatalFailure()) return;
        std::string error;
        ASSERT_TRUE(guiart::WriteDemoGuiArt(".", &error)) << error;
        ASSERT_TRUE(demofonts::WriteDemoFonts(".", &error)) << error;
        ASSERT_TRUE(demoactor::WriteDemoActors(dir.path(), &error)) << error;
        std::snprintf(paths->mPaths[3], kPathLength, "%s/ACTORS/", dir.path().c_str());
        std::snprintf(paths->mPaths[9], kPathLength, ".\\FRONTEND\\");
        std::snprintf(paths->mPaths[10], kPathLength, ".\\FRONTEND\\GUI\\");
        auto* fonts = new ("FontsManager", CLASS_UI) FontsManager();
        gSystemManager->SetSlot(SLOT_FONTSMANAGER, fonts);
        fonts->Init();
        lights = new ("WorldLightManager", CLASS_LEVEL) WorldLightManager();
        gSystemManager->SetSlot(SLOT_WORLDLIGHT, lights);
        ASSERT_FALSE(ZOLTAnim::IsInitialised());
        characters = new ("CharacterSystem", CLASS_LEVEL) CharacterSystem();
        gSystemManager->SetSlot(SLOT_CHARACTER, characters);
        characters->Init();
        characters->FrontEndInit();
        vehicles->PostInit();
        vehicles->FrontEndInit();
        // The menus' camera, as the camera system makes it.
        director = new ("VQCameraDirector", CLASS_LEVEL) VQCameraDirector(0);
        director->BuildFrontEndCamera();
        gCameraDirectors[0] = director;

        ManualClock::Install();
        ASSERT_EQ(GUI_Init(&drivertest::kHost, 4 << 20, nullptr, GUI_VERSION), GUI_OK);
        RegisterFrontEndClasses();
        driver = drivertest::StartDisplayDriver();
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
        if (characters) {
            characters->FrontEndDeInit();
            characters->DeInit();
        }
        CarDataEnv::TearDown();
    }

    // A menu page filled with the background colour, and a widget of type T
    // on it with the lights of the menus.
    template <typename T>
    T* Page(const GVector& position) {
        auto* page = new GImageBox(nullptr);
        page->mBounds = GRect(0, 0, 640, 480);
        page->mBoxStyle = IBS_FILL;
        page->mColor = 0xFF000000u | kBackground;
        root = page;
        auto* widget = new T(page);
        widget->mBounds = kWidgetRect;
        widget->mPosition = position;
        widget->mAngularVelocity = GVector(0.0f, 3.0f, 0.0f);
        widget->mAmbientSky = GVector(0.5f, 0.5f, 0.5f);
        widget->mAmbientGround = GVector(0.2f, 0.2f, 0.2f);
        for (FELight& light : widget->mFElights) {
            light.mColor = GVector(1.0f, 1.0f, 1.0f);
            light.mIntensity = 1.0f;
        }
        widget->ResetMotion();
        return widget;
    }
    void Begin() { root->Begin(); }

    std::vector<uint32_t> Frame(const char* name) {
        driver->BeginFrame();
        root->DrawTree(driver, GUIDRAW_LAYOUT);
        float w = 0, h = 0;
        GetGraphicsContext()->GetResolution(&w, &h);
        width = int(w), height = int(h);
        std::vector<uint32_t> pixels = testsupport::ReadBackBuffer(GetGraphicsContext(), width, height);
        driver->EndFrame();
        Keep(pixels, name);
        return pixels;
    }
    void Keep(const std::vector<uint32_t>& pixels, const char* name) const {
        if (name) testsupport::KeepFrame(std::string("ModelWidgetGl_") + name, pixels, width, height);
    }
    // Pixels inside the view-space rectangle that pass the test.
    template <typename Test>
    int Count(const std::vector<uint32_t>& pixels, const GRect& view, Test test) const {
        const GRect r = GUI_ViewToScreenRect(view);
        return testsupport::CountIn(pixels, width, height, {r.x, r.y, r.x + r.width, r.y + r.height}, test);
    }
    int Area(const GRect& view) const {
        const GRect r = GUI_ViewToScreenRect(view);
        return r.width * r.height;
    }
    static bool Background(int r, int g, int b) {
        return std::abs(r - 0x20) < 6 && std::abs(g - 0x30) < 6 && std::abs(b - 0x40) < 6;
    }
    static bool Red(int r, int g, int b) { return r > 60 && r > 2 * g && r > 2 * b; }

    WorldLightManager* lights = nullptr;
    CharacterSystem* characters = nullptr;
    VQCameraDirector* director = nullptr;
    ZOLTDisplayDriver* driver = nullptr;
    GUI* root = nullptr;
    int width = 0, height = 0;
};

}  // namespace modelgl
