// The car selection screen in the whole game on the gl back end, headless:
// a scripted player goes from the title through the first menu to the car
// selection, where the demo's first car turns in its view (a frame compared
// with the reference picture in tests/Source/FrontEnd/Flow/reference),
// zooms the camera both ways, picks the second car, its second paint and
// the Manual gearbox and goes on to the race, whose grid holds the car and
// paint picked and as many rivals as the main menu's description of the
// single challenge says, and whose player car has the gearbox chosen. The
// menu leaves a request for more than one opponent with the police on; the
// race makes that a field of six cars (five rivals) and four police cars.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Source/AI/AISystem.h"
#include "Source/AI/Pursuit/PursuitDirector.h"
#include "Source/AI/Vehicles/Car.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/FrontEnd/FrontEnd.h"
#include "Source/FrontEnd/Screens/CarSelectScreen.h"
#include "Source/FrontEnd/Widgets/CarWidget.h"
#include "Source/FrontEnd/Widgets/ListWidgets.h"
#include "Source/Game_Objects/car/CarManager.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/Game_Objects/car/RenderedCar.h"
#include "gui/GInputDevice.h"
#include "gui/widgets/GButton.h"
#include "tests/support/ReferenceFrames.h"
#include "tests/support/WholeGameFlow.h"

namespace {

constexpr int kTolerance = 40;  // per channel, per cell

// What the player saw on the way, checked once the game has ended.
struct Seen {
    int firstLoadedCar = -2;
    bool firstCarShown = false;
    float zoomOut = 0.0f, zoomIn = 0.0f;
    bool zoomFrozen = false;
    int pickedCar = -2, pickedPaint = -2;
    int racedCar = -2, racedSkin = -2;
    int gridCar = -2, gridPaint = -2;
    std::string description;  // the main menu's line for the single challenge
    int rivals = -1;
    int askedRacers = -1, askedCopsOn = -1;  // the set-up the car selection gets
    int gridRacers = -1, police = -1;        // what the race made of it
    int automatic = -1;
};
Seen gSeen;

CarSelectScreen* AsCarSelect(GUI* screen) {
    return screen && screen->IsKindOf("CarSelectScreen") ? static_cast<CarSelectScreen*>(screen) : nullptr;
}

void Key(GUI* screen, uint32_t key) {
    GUI* target = GUI_GetFocusWidget();
    if (!target) target = screen;
    GUI_PostMessage(target->mId, GEVENT_KEYDOWN, key, 0);
    GUI_PostMessage(target->mId, GEVENT_KEYUP, key, 0);
}

std::string Narrow(const GUIStr& text) {
    std::string out;
    for (int i = 0; i < text.GetLength(); ++i) out += char(text.GetAt(i));
    return out;
}

// The line scrolling under the heading, for the focused single challenge;
// then Enter on it.
void ReadTheDescription(GUI* menu) {
    GUI* single = menu->FindChild("<SingleChallenge>");
    GUI* ticker = single ? single->FindSibling("<TITLEDATA>") : nullptr;
    if (ticker) gSeen.description = Narrow(ticker->GetText());
    Key(menu, GKEY_RETURN);
}

// The number the description gives after "against", as a word.
int RivalsSaid(const std::string& description) {
    static const char* const kWords[] = {"no", "one", "two", "three", "four", "five", "six", "seven", "eight"};
    const size_t at = description.find("against ");
    if (at == std::string::npos) return -1;
    const std::string rest = description.substr(at + 8);
    for (int n = 0; n < int(sizeof kWords / sizeof kWords[0]); ++n) {
        const size_t length = std::strlen(kWords[n]);
        if (rest.compare(0, length, kWords[n]) == 0 && rest.size() > length && rest[length] == ' ') return n;
    }
    return -1;
}

void NoteFirstCarAndZoom(GUI* widget) {
    CarSelectScreen* screen = AsCarSelect(widget);
    if (!screen || !screen->mView) return;
    if (GameRules* rules = GetGameRules()) {
        gSeen.askedRacers = rules->GetSetting(kSettingAIRacers);
        gSeen.askedCopsOn = rules->GetSetting(kSettingCopsOn);
    }
    gSeen.firstLoadedCar = screen->mLoadedCar;
    gSeen.firstCarShown = screen->mView->HasCar() && screen->mView->IsVisible();
    // The zoom keys drive the camera's target to its ends and a release
    // stops the glide where the camera is.
    for (int i = 0; i < 3; ++i) screen->OnKeyDown(12, 0);
    gSeen.zoomOut = screen->mView->GetZoomTarget();
    for (int i = 0; i < 3; ++i) screen->OnKeyDown(78, 0);
    gSeen.zoomIn = screen->mView->GetZoomTarget();
    screen->OnKeyUp(78, 0);
    gSeen.zoomFrozen = screen->mView->GetZoomTarget() == screen->mView->GetCameraCurrent().z;
    Key(screen, GKEY_RIGHT);  // the second car
}

void SecondPaintAndManual(GUI* widget) {
    CarSelectScreen* screen = AsCarSelect(widget);
    if (!screen || !screen->mColours) return;
    screen->mColours->SetFocus();
    Key(screen, GKEY_DOWN);
    if (!screen->mGearbox) return;
    screen->mGearbox->SetFocus();
    Key(screen, GKEY_RIGHT);
}

void NoteAndGoOn(GUI* widget) {
    CarSelectScreen* screen = AsCarSelect(widget);
    if (!screen) return;
    gSeen.pickedCar = screen->mLoadedCar;
    gSeen.pickedPaint = screen->mLoadedPaint;
    if (GUI* next = screen->FindChild("Next")) next->SetFocus();
    Key(screen, GKEY_RETURN);
}

void NoteRacedCar(GUI* grid) {
    GameRules* rules = GetGameRules();
    if (const RaceEntry* e = rules ? rules->GetRaceEntry(rules->mPlayerCarSlot[0]) : nullptr) {
        gSeen.gridCar = e->mCarId;
        gSeen.gridPaint = e->mColour;
    }
    if (rules) gSeen.gridRacers = rules->GetSetting(kSettingAIRacers);
    CarManager* cars = GetCarManager();
    const QVVehicle* car = cars ? cars->GetCar(0) : nullptr;
    if (car && car->mVehicle) {
        gSeen.racedCar = car->mVehicle->mCarId;
        gSeen.racedSkin = car->mVehicle->mSkin;
    }
    if (AI::System* ai = GetSubsystem<AI::System>(SLOT_AI)) {
        AI::Entity* player = ai->GetPlayerEntity(0);
        gSeen.rivals = 0;
        for (int i = 0; i < ai->GetRaceCarCount(); ++i) gSeen.rivals += ai->GetRaceCar(i) != player ? 1 : 0;
        AI::Car* driven = player ? player->AsCar() : nullptr;
        if (driven && driven->GetVehicle()) gSeen.automatic = driven->GetVehicle()->IsAutomatic() ? 1 : 0;
        if (const AI::PursuitDirector* director = ai->GetPursuitDirector())
            gSeen.police = director->GetPatrolCopCount() + director->GetRoadblockCopCount();
    }
    grid->Exit(kFlowQuit);  // the race itself is the whole game's test
}

TEST(CarSelectFlow, TheDemoCarTurnsInItsViewAndTheCarPickedIsRaced) {
    using testsupport::ScriptStep;
    gSeen = Seen{};
    testsupport::Player player;
    player.script = {
        {"TitleScreen", 60, nullptr, ScriptStep::kKey, 28},
        {"Main", 10, nullptr, ScriptStep::kCall, 0, &ReadTheDescription},
        {"CarSelect", 150, "carselect", ScriptStep::kCall, 0, &NoteFirstCarAndZoom},
        {"CarSelect", 300, nullptr, ScriptStep::kCall, 0, &SecondPaintAndManual},
        {"CarSelect", 450, "carselect_second", ScriptStep::kCall, 0, &NoteAndGoOn},
        {"<STARTGRID>", 10, nullptr, ScriptStep::kCall, 0, &NoteRacedCar},
        {"FeatureList", 10, nullptr, ScriptStep::kKey, 28},
    };
    std::string why;
    const int exitCode = testsupport::RunScriptedGame(&player, &why);
    ASSERT_NE(exitCode, -1) << why;
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(player.next, player.script.size()) << "the script was played to its end";

    EXPECT_EQ(gSeen.firstLoadedCar, 0);
    EXPECT_TRUE(gSeen.firstCarShown) << "the demo's first car is in the view";
    EXPECT_FLOAT_EQ(gSeen.zoomOut, 23.0f);
    EXPECT_FLOAT_EQ(gSeen.zoomIn, 1.0f);
    EXPECT_TRUE(gSeen.zoomFrozen) << "releasing the key stops the glide";
    EXPECT_EQ(gSeen.pickedCar, 1);
    EXPECT_EQ(gSeen.pickedPaint, 1);
    EXPECT_EQ(gSeen.gridCar, 1);
    EXPECT_EQ(gSeen.gridPaint, 1);
    EXPECT_EQ(gSeen.racedCar, 1) << "the car raced is the one picked";
    EXPECT_EQ(gSeen.racedSkin, 1) << "in the paint picked";
    EXPECT_EQ(gSeen.automatic, 0) << "with the gearbox picked";
    const int said = RivalsSaid(gSeen.description);
    EXPECT_GT(said, 0) << "the menu names the rivals: " << gSeen.description;
    EXPECT_EQ(gSeen.rivals, said) << "the rivals on the grid, as the menu says: " << gSeen.description;
    // Why five: the menu asks for a field (two stands for "more than one");
    // a lap race with the police on makes the field six cars with the
    // player, and the police take up to four of the other six of a dozen.
    EXPECT_EQ(gSeen.askedRacers, 2);
    EXPECT_EQ(gSeen.askedCopsOn, 1);
    EXPECT_EQ(gSeen.gridRacers, 5);
    EXPECT_EQ(gSeen.rivals, 5);
    EXPECT_EQ(gSeen.police, 4);

    testsupport::ExpectFramesMatchReferences(player.frames, player.width, player.height,
                                             "tests/Source/FrontEnd/Flow/reference", kTolerance);
}

}  // namespace
