// The game's one-player HUD from the demo's layouts, drawn by the game's
// display driver on the gl back end, headless: the dials from the HUD art,
// the speedometer's needle where the car's speed puts it, and the texts.
// QRZ_KEEP_FRAMES names a folder to keep the frame in (PPM).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Source/AI/AISystem.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Game/Race.h"
#include "Source/Core/GameClock.h"
#include "Source/Core/Options.h"
#include "Source/FrontEnd/FrontEnd.h"
#include "Source/FrontEnd/Handlers/FEHandlers.h"
#include "Source/FrontEnd/Hud/MNeedle.h"
#include "Source/Game_Objects/car/CarManager.h"
#include "Source/World/Render/Graphics.h"
#include "Source/World/Render/RenderCapsTestSeam.h"
#include "cmn/zolt/RenderContext.h"
#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8ext.h"
#include "tests/Source/BackBuffer.h"
#include "tests/Source/FrontEnd/Driver/DriverTestEnv.h"
#include "tests/Source/FrontEnd/FrontEndTestEnv.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/GlTestEnv.h"
#include "tests/support/TempDir.h"
#include "tools/writers/demofonts.h"
#include "tools/writers/guiart.h"

namespace {

class HudGl : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureGameHeap();
        RegisterFrontEndClasses();
        gltestenv::KeepGlDriverLoaded();
        ASSERT_NE(getcwd(mSavedDir, sizeof mSavedDir), nullptr);
        ASSERT_EQ(chdir(mData.path().c_str()), 0);
        D3D8_SetBackend(D3D8Backend::GL);
        SetRenderCapsFolder("");
        mSavedScreenshots = gOptions.flags[OPT_screenshots];
        gOptions.flags[OPT_screenshots] = 1;
        std::string error;
        ASSERT_TRUE(guiart::WriteDemoGuiArt(".", &error)) << error;
        ASSERT_TRUE(demofonts::WriteDemoFonts(".", &error)) << error;
        ASSERT_EQ(StartGraphics(), 0);
        ASSERT_EQ(gSystemManager, nullptr);
        drivertest::InstallFrontEndPaths();
        rules = new ("GameRules", CLASS_LEVEL) GameRules();
        gSystemManager->SetSlot(SLOT_GAMERULES, rules);
        cars = new ("CarManager", CLASS_CARS) CarManager();
        gSystemManager->SetSlot(SLOT_CARMANAGER, cars);
        rules->mPlayerCarSlot[0] = 0;
        rules->SetSetting(kSettingHudVisible, 1);
        cars->mCars[0] = &car;
        ASSERT_EQ(GUI_Init(&drivertest::kHost, 4 << 20, nullptr, GUI_VERSION), GUI_OK);
        GUI_SetArchive(fetest::DemoGuiArchive().data(), fetest::DemoGuiArchive().size());
        float w = 0, h = 0;
        GetGraphicsContext()->GetResolution(&w, &h);
        GUI_SetViewSpace(GRect(0, 0, 640, 480), GRect(0, 0, int(w), int(h)));
        driver = new ZOLTDisplayDriver(GetGraphicsContext());
        driver->MakeCurrent();
        driver->ReloadResources();
        SimulationPaused = false;
    }
    void TearDown() override {
        cars->mCars[0] = nullptr;
        delete driver;
        driver = nullptr;
        GUI_Shutdown();
        drivertest::RemoveFrontEndPaths();
        ShutdownGraphics();
        ResetRenderSettings();
        SetRenderCapsFolder(nullptr);
        gOptions.flags[OPT_screenshots] = mSavedScreenshots;
        EXPECT_EQ(chdir(mSavedDir), 0);
    }

    std::vector<uint32_t> Frame(GUI* root, const char* name) {
        driver->BeginFrame();
        root->DrawTree(driver, GUIDRAW_LAYOUT);
        float w = 0, h = 0;
        GetGraphicsContext()->GetResolution(&w, &h);
        width = int(w), height = int(h);
        std::vector<uint32_t> pixels = ReadBackBuffer(GetGraphicsContext(), width, height);
        driver->EndFrame();
        if (const char* folder = std::getenv("QRZ_KEEP_FRAMES"); folder && *folder) {
            if (FILE* f = std::fopen((std::string(folder) + "/" + name + ".ppm").c_str(), "wb")) {
                std::fprintf(f, "P6\n%d %d\n255\n", width, height);
                for (uint32_t p : pixels) {
                    const unsigned char rgb[3] = {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
                    std::fwrite(rgb, 1, 3, f);
                }
                std::fclose(f);
            }
        }
        return pixels;
    }
    uint32_t At(const std::vector<uint32_t>& pixels, int vx, int vy) const {
        const GPoint p = GUI_ViewToScreenPoint(GPoint(vx, vy));
        if (p.x < 0 || p.y < 0 || p.x >= width || p.y >= height) return 0xDEADBEEFu;
        return pixels[size_t(p.y) * size_t(width) + size_t(p.x)] & 0x00FFFFFFu;
    }
    static bool Near(uint32_t got, uint32_t want, int tolerance) {
        for (int shift : {16, 8, 0})
            if (std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)) > tolerance) return false;
        return true;
    }

    testsupport::TempDir mData{"qrz_hudgl"};
    char mSavedDir[4096] = {};
    int mSavedScreenshots = 0;
    ZOLTDisplayDriver* driver = nullptr;
    GameRules* rules = nullptr;
    CarManager* cars = nullptr;
    QVVehicle car;
    int width = 0, height = 0;
};

TEST_F(HudGl, TheDialsNeedlesAndTextsDrawFromTheHudArt) {
    GUI* screen = GUI_CreateClass("GWidget", nullptr);
    screen->mBounds = GRect(0, 0, 640, 480);
    GUI* hud = GUI_CreateWidget(GUIStr("System\\GInterface.gui"), GUIStr("<HUD>"), GUIStr("GWidget"), screen);
    ASSERT_NE(hud, nullptr);
    screen->Begin();
    car.mSpeed = 60.0f / 2.23699f;  // 60 mph
    car.mGearByte = 4;
    car.mEngineSpeed = 600.0f;
    AI::CreateEntityList();
    auto driverEntity = std::make_unique<AI::StandInEntity>();
    driverEntity->mType = kRacerKindPlayer;
    car.mController = driverEntity.get();
    GUI* view = hud->FindChild("<VIEW1>");
    ASSERT_NE(view, nullptr);
    view->Broadcast(HUDEVENT_UPDATE, 0, 0, 0);
    auto* speedo = static_cast<MNeedle*>(view->FindChild("<SPEEDO>"));
    ASSERT_NE(speedo, nullptr);
    speedo->Glide(100.0f);
    EXPECT_NEAR(speedo->GetCurrent(), 0.375f, 1e-3f);
    const std::vector<uint32_t> pixels = Frame(screen, "hud");
    car.mController = nullptr;
    AI::GetEntityList()->Clear();
    driverEntity.reset();
    AI::DestroyEntityList();
    // The dial's dark face and light rim.
    EXPECT_TRUE(Near(At(pixels, 8 + 64, 340 + 100), 0x000000, 40)) << std::hex << At(pixels, 72, 440);
    // The needle's blade, 48 pixels from the pivot towards 60 mph.
    EXPECT_TRUE(Near(At(pixels, 8 + 37, 340 + 24), 0xFF8020, 60)) << std::hex << At(pixels, 45, 364);
    // The gear and the speed texts drew something light.
    int light = 0;
    for (int y = 340 + 76; y < 340 + 108; ++y)
        for (int x = 502 + 48; x < 502 + 80; ++x) light += Near(At(pixels, x, y), 0xFFD040, 60);
    EXPECT_GT(light, 10);
    GUI_DestroyWidget(screen);
}

}  // namespace
