// The game's one-player HUD from the demo's layouts, drawn by the game's
// display driver on the gl back end, headless: the dials from the HUD art,
// the speedometer's needle where the car's speed puts it, and the texts.
// QRZ_KEEP_FRAMES names a folder to keep the frame in (PPM).
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Source/AI/AISystem.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Game/Race.h"
#include "Source/Core/GameClock.h"
#include "Source/FrontEnd/Flow/FrontEndClasses.h"
#include "Source/FrontEnd/Handlers/FEHandlers.h"
#include "Source/FrontEnd/Hud/FlashText.h"
#include "Source/FrontEnd/Hud/MNeedle.h"
#include "Source/Game_Objects/car/CarManager.h"
#include "tests/Source/FrontEnd/FrontEndGlEnv.h"
#include "tests/Source/FrontEnd/FrontEndTestEnv.h"
#include "tests/support/FakeCarEntity.h"

namespace {

class HudGl : public FrontEndGl {
protected:
    // A 640x480 screen holding a HUD arrangement of the shipped layouts, its
    // pursuit view's map showing a racer-ahead line; null parts if missing.
    struct MapHud {
        GUI* screen = nullptr;
        GUI* hud = nullptr;
        GUI* pursuit = nullptr;
        GUI* map = nullptr;
        GUI* text = nullptr;
    };
    static MapHud ShowMapHud(const char* arrangement) {
        MapHud h;
        h.screen = GUI_CreateClass("GWidget", nullptr);
        h.screen->mBounds = GRect(0, 0, 640, 480);
        h.hud = GUI_CreateWidget(GUIStr("System\\GInterface.gui"), GUIStr(arrangement), GUIStr("GWidget"), h.screen);
        h.pursuit = h.hud ? h.hud->FindChild("<PURSUIT>") : nullptr;
        h.map = h.pursuit ? h.pursuit->FindChild("<MAP>") : nullptr;
        h.text = h.map ? h.map->FindChild("<TEXT>") : nullptr;
        if (!h.text) return h;
        h.screen->Begin();
        h.text->SetText(GUIStr("2nd: WWWWWWWW"));
        h.text->Show(1);
        return h;
    }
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

// The track map sits on a shaded face in a metal frame lit from above (the
// HUD art under and over it), not on a flat rectangle; the racer ahead is
// named under the map, outside its square.
TEST_F(HudGl, TheMapIsFramedArtAndNamesTheRacerAheadUnderIt) {
    rules->SetSetting(kSettingHudMap, 1);
    const MapHud h = ShowMapHud("<HUD>");
    ASSERT_NE(h.text, nullptr);
    GUI* screen = h.screen;
    GUI* map = h.map;

    driver->BeginFrame();
    screen->DrawTree(driver, GUIDRAW_LAYOUT);
    const std::vector<uint32_t> pixels = Read();
    driver->EndFrame();
    Keep(pixels, "hud_map");
    const GRect m = map->mScreenRect;
    ASSERT_EQ(m.width, 120);
    auto grey = [](uint32_t c) { return int(((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF)) / 3; };
    auto blue = [](uint32_t c) { return int(c & 0xFF); };
    const int cx = m.x + m.width / 2, cy = m.y + m.height / 2;
    // The frame: light metal along the top, darker along the bottom.
    const uint32_t top = At(pixels, cx, m.y + 3), bottom = At(pixels, cx, m.y + m.height - 4);
    EXPECT_GT(grey(top), 160) << std::hex << top;
    EXPECT_LT(grey(bottom) + 40, grey(top)) << std::hex << bottom;
    // The face: dark blue, lighter in the middle than near the frame.
    const uint32_t middle = At(pixels, cx + 4, cy + 4), nearFrame = At(pixels, cx + 4, m.y + m.height - 12);
    EXPECT_LT(grey(middle), 60) << std::hex << middle;
    EXPECT_GT(blue(middle), int((middle >> 16) & 0xFF)) << std::hex << middle;
    EXPECT_GT(blue(middle), blue(nearFrame)) << std::hex << middle << " " << nearFrame;
    // The racer ahead's line, in its yellow, under the map.
    int lit = 0;
    for (int y = m.y + m.height; y < m.y + m.height + 20; ++y)
        for (int x = m.x; x < m.x + m.width; ++x) lit += Near(At(pixels, x, y), 0xFFDC50, 80);
    EXPECT_GT(lit, 20) << "the racer ahead's name shows under the map";
    GUI_DestroyWidget(screen);
}

// In the split screens the first player's map and the racer-ahead line
// under it keep clear of that player's own dials, texts and shift lamp, and
// of the pursuit meter, and lie whole inside the player's view.
TEST_F(HudGl, TheSplitScreensMapAndItsLineLeaveTheViewsPartsRoom) {
    rules->SetSetting(kSettingHudMap, 1);
    auto meets = [](const GRect& a, const GRect& b) {
        return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
    };
    auto within = [](const GRect& a, const GRect& outer) {
        return a.x >= outer.x && a.y >= outer.y && a.x + a.width <= outer.x + outer.width &&
               a.y + a.height <= outer.y + outer.height;
    };
    for (const char* arrangement : {"<HUD2PH>", "<HUD2PV>"}) {
        SCOPED_TRACE(arrangement);
        const MapHud h = ShowMapHud(arrangement);
        ASSERT_NE(h.text, nullptr);
        GUI* screen = h.screen;
        GUI* view = h.hud->FindChild("<VIEW1>");
        ASSERT_NE(view, nullptr);
        GUI* pursuit = h.pursuit;
        GUI* map = h.map;
        GUI* text = h.text;
        driver->BeginFrame();
        screen->DrawTree(driver, GUIDRAW_LAYOUT);
        Keep(Read(), arrangement[6] == 'H' ? "hud_split_h" : "hud_split_v");
        driver->EndFrame();
        const GRect area = view->mScreenRect, m = map->mScreenRect, t = text->mScreenRect;
        EXPECT_EQ(m.width, 92);
        EXPECT_TRUE(within(m, area)) << "the map lies in the view";
        EXPECT_TRUE(within(t, area)) << "the racer ahead's line lies in the view";
        int checked = 0;
        for (const char* part : {"<STATLABEL1>", "<STAT1>", "<STATLABEL2>", "<STAT2>", "<STATLABEL3>", "<STAT3>",
                                 "<SPEEDODIAL>", "<SPEED>", "<TACHDIAL>", "<GEAR>", "<RPM>", "<SHIFT>", "<PLACE>",
                                 "<OFPLACE>", "<POINTS>", "<IND1>", "<IND2>", "<IND3>", "<MIRROR>", "<CUFF>"}) {
            SCOPED_TRACE(part);
            GUI* w = view->FindChild(part);
            if (!w) w = pursuit->FindChild(part);
            if (!w) continue;
            ++checked;
            EXPECT_FALSE(meets(m, w->mScreenRect)) << "the map covers it";
            EXPECT_FALSE(meets(t, w->mScreenRect)) << "the racer ahead's line covers it";
        }
        EXPECT_GE(checked, 18);
        GUI_DestroyWidget(screen);
    }
}

}  // namespace

namespace {

// The box around the pixels two frames differ in (x0, y0, x1, y1; x1 < x0
// when none).
struct HudGlBox {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    int Width() const { return x1 - x0 + 1; }
    int Height() const { return y1 - y0 + 1; }
};
HudGlBox HudGlDiff(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int w, int h) {
    HudGlBox box;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y) * size_t(w) + size_t(x);
            if (testsupport::NearColour(a[i], b[i] & 0xFFFFFF, 40)) continue;
            box.x0 = std::min(box.x0, x), box.y0 = std::min(box.y0, y);
            box.x1 = std::max(box.x1, x), box.y1 = std::max(box.y1, y);
        }
    return box;
}

// A changed best lap, place, the busted sign or the countdown's number
// flashes: halfway through the flash its ghosts are the text grown alike both
// ways (a bigger copy of it, not one stretched sideways) and still whole on
// the screen.
TEST_F(HudGl, AFlashingTextGrowsIntoABiggerCopyOfItselfOnTheScreen) {
    GUI* screen = GUI_CreateClass("GWidget", nullptr);
    screen->mBounds = GRect(0, 0, 640, 480);
    // The HUD and the countdown above it, as the race's screen holds them.
    GUI* hud = GUI_CreateWidget(GUIStr("System\\GInterface.gui"), GUIStr("<HUD>"), GUIStr("GWidget"), screen);
    ASSERT_NE(hud, nullptr);
    GUI* countdown =
        GUI_CreateWidget(GUIStr("System\\GInterface.gui"), GUIStr("<COUNTDOWN>"), GUIStr("QRZCountDown"), screen);
    ASSERT_NE(countdown, nullptr);
    screen->Begin();
    RaceStarted = true;
    struct Case {
        const char* name;
        const char* text;
    } cases[] = {{"<STAT3>", "0:59.60"}, {"<PLACE>", "5"}, {"<BUSTED_1>", nullptr}, {"<COUNT>", "3"}};
    const GColor ground(0xFF406080);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto find = [](GUI* root, const char* name, auto&& self) -> GUI* {
            if (root->mName.EqualsText(name)) return root;
            for (uint32_t i = 0; i < root->GetChildCount(); ++i)
                if (GUI* f = self(root->GetChildAt(int(i)), name, self)) return f;
            return nullptr;
        };
        auto* text = static_cast<FlashText*>(find(screen, c.name, find));
        ASSERT_NE(text, nullptr);
        // The view's refresh would empty texts without a race: none comes.
        SimulationPaused = true;
        if (c.text) text->SetText(GUIStr(c.text));
        text->Show(0);
        const std::vector<uint32_t> without = Frame(screen, "flash_none", &ground);
        text->Show(1);
        const std::vector<uint32_t> still = Frame(screen, "flash_still", &ground);
        text->Flash();
        for (int i = 0; i < 25; ++i) text->OnTimer(text->GetTimerId());
        ASSERT_NEAR(text->GetPhase(), 0.5f, 1e-3f);
        const std::vector<uint32_t> flashing = Frame(screen, (std::string("flash_") + c.name).c_str(), &ground);
        while (text->IsFlashing()) text->OnTimer(text->GetTimerId());
        text->Show(0);
        SimulationPaused = false;
        const HudGlBox own = HudGlDiff(without, still, width, height);
        const HudGlBox all = HudGlDiff(without, flashing, width, height);
        ASSERT_GT(own.Width(), 0);
        ASSERT_GT(all.Width(), 0);
        const float grownX = float(all.Width()) / float(own.Width());
        const float grownY = float(all.Height()) / float(own.Height());
        EXPECT_GT(grownX, 1.1f) << "the ghosts grow";
        EXPECT_NEAR(grownX, grownY, 0.25f) << "grown " << grownX << " across, " << grownY << " up";
        EXPECT_TRUE(all.x0 > 0 && all.y0 > 0 && all.x1 < width - 1 && all.y1 < height - 1)
            << "ghosts cut by the screen's edge: " << all.x0 << ", " << all.y0 << " - " << all.x1 << ", " << all.y1;
    }
    RaceStarted = false;
    GUI_DestroyWidget(screen);
}

}  // namespace
