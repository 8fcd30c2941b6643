// The game's one-player HUD from the demo's layouts, drawn by the game's
// display driver on the gl back end, headless: the dials from the HUD art,
// the speedometer's needle where the car's speed puts it, and the texts.
// QRZ_KEEP_FRAMES names a folder to keep the frame in (PPM).
#include <memory>
#include <vector>

#include "Source/AI/AISystem.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Game/Race.h"
#include "Source/Core/GameClock.h"
#include "Source/FrontEnd/Flow/FrontEndClasses.h"
#include "Source/FrontEnd/Handlers/FEHandlers.h"
#include "Source/FrontEnd/Hud/MNeedle.h"
#include "Source/Game_Objects/car/CarManager.h"
#include "tests/Source/FrontEnd/FrontEndGlEnv.h"
#include "tests/Source/FrontEnd/FrontEndTestEnv.h"
#include "tests/support/FakeCarEntity.h"

namespace {

class HudGl : public FrontEndGl {
protected:
    HudGl() : FrontEndGl("qrz_hudgl") {}
    void SetUp() override {
        RegisterFrontEndClasses();
        RegisterFrontEndHandlers();
        FrontEndGl::SetUp();
        if (HasFatalFailure()) return;
        rules = new ("GameRules", CLASS_LEVEL) GameRules();
        gSystemManager->SetSlot(SLOT_GAMERULES, rules);
        cars = new ("CarManager", CLASS_CARS) CarManager();
        gSystemManager->SetSlot(SLOT_CARMANAGER, cars);
        rules->mPlayerCarSlot[0] = 0;
        rules->SetSetting(kSettingHudVisible, 1);
        cars->mCars[0] = &car;
        GUI_SetArchive(fetest::DemoGuiArchive().data(), fetest::DemoGuiArchive().size());
        SimulationPaused = false;
        AI::CreateEntityList();
        driverEntity = std::make_unique<testsupport::FakeCarEntity>();
        driverEntity->mType = kRacerKindPlayer;
        car.mController = driverEntity.get();
    }
    void TearDown() override {
        if (cars) cars->mCars[0] = nullptr;
        car.mController = nullptr;
        if (AI::GetEntityList()) AI::GetEntityList()->Clear();
        driverEntity.reset();
        AI::DestroyEntityList();
        FrontEndGl::TearDown();
    }

    GameRules* rules = nullptr;
    CarManager* cars = nullptr;
    QVVehicle car;
    std::unique_ptr<testsupport::FakeCarEntity> driverEntity;
};

TEST_F(HudGl, TheDialsNeedlesAndTextsDrawFromTheHudArt) {
    GUI* screen = GUI_CreateClass("GWidget", nullptr);
    screen->mBounds = GRect(0, 0, 640, 480);
    GUI* hud = GUI_CreateWidget(GUIStr("System\\GInterface.gui"), GUIStr("<HUD>"), GUIStr("GWidget"), screen);
    ASSERT_NE(hud, nullptr);
    screen->Begin();
    car.mSpeed = 60.0f / 2.23699f;  // 60 mph
    car.mGearByte = 4;
    GUI* view = hud->FindChild("<VIEW1>");
    ASSERT_NE(view, nullptr);
    view->Broadcast(HUDEVENT_UPDATE, 0, 0, 0);
    auto* speedo = static_cast<MNeedle*>(view->FindChild("<SPEEDO>"));
    ASSERT_NE(speedo, nullptr);
    speedo->Glide(100.0f);
    EXPECT_NEAR(speedo->GetCurrent(), 0.375f, 1e-3f);

    driver->BeginFrame();
    screen->DrawTree(driver, GUIDRAW_LAYOUT);
    const std::vector<uint32_t> pixels = Read();
    driver->EndFrame();
    Keep(pixels, "hud");
    // The dial's dark face.
    EXPECT_TRUE(Near(At(pixels, 8 + 64, 340 + 100), 0x000000, 40)) << std::hex << At(pixels, 72, 440);
    // The needle's blade, 48 pixels from the pivot towards 60 mph.
    EXPECT_TRUE(Near(At(pixels, 8 + 37, 340 + 24), 0xFF8020, 60)) << std::hex << At(pixels, 45, 364);
    // The gear drew in its colour on the tachometer.
    int light = 0;
    for (int y = 340 + 76; y < 340 + 108; ++y)
        for (int x = 502 + 48; x < 502 + 80; ++x) light += Near(At(pixels, x, y), 0xFFD040, 60);
    EXPECT_GT(light, 10);
    GUI_DestroyWidget(screen);
}

}  // namespace
