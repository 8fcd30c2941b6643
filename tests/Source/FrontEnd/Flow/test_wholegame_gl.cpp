// The whole game on the gl back end, headless, driven by a scripted player
// through the game loop: the start-up loading screen, the title, the first
// menu, the car selection, the race (grid, countdown, a pause, the race, results, the menu after
// it), back to the menu, and out. A frame of each screen is kept and compared, coarsely, with the
// reference pictures in tests/Source/FrontEnd/Flow/reference (a 16 x 12 grid
// of average colours); QRZ_UPDATE_REFERENCES=1 writes them afresh, and
// QRZ_KEEP_FRAMES names a folder that keeps the frames whole (PPM).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Source/AI/AISystem.h"
#include "Source/AI/Vehicles/Car.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "tests/support/ReferenceFrames.h"
#include "tests/support/WholeGameFlow.h"

namespace {

constexpr int kTolerance = 40;  // per channel, per cell

int gAutomatic = -1;
void NoteTheGearbox(GUI*) {
    AI::System* ai = GetSubsystem<AI::System>(SLOT_AI);
    AI::Entity* player = ai ? ai->GetPlayerEntity(0) : nullptr;
    AI::Car* car = player ? player->AsCar() : nullptr;
    if (car && car->GetVehicle()) gAutomatic = car->GetVehicle()->IsAutomatic() ? 1 : 0;
}

TEST(WholeGameFlow, AScriptedPlayerGoesFromTheTitleThroughARaceBackToTheMenuAndOut) {
    testsupport::Player player;
    player.script = testsupport::DefaultScript();
    using testsupport::ScriptStep;
    const auto grid = std::find_if(player.script.begin(), player.script.end(),
                                   [](const ScriptStep& s) { return std::string(s.screen) == "<STARTGRID>"; });
    ASSERT_NE(grid, player.script.end());
    player.script.insert(grid, ScriptStep{"<STARTGRID>", 5, nullptr, ScriptStep::kCall, 0, &NoteTheGearbox});
    gAutomatic = -1;
    std::string why;
    const int exitCode = testsupport::RunScriptedGame(&player, &why);
    ASSERT_NE(exitCode, -1) << why;
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(player.next, player.script.size()) << "the script was played to its end";
    const std::vector<std::string> expected = {"LoadScreen", "TitleScreen", "Main", "CarSelect", "QuickRaceLoad", "<STARTGRID>",
                                               "SimGUI", "<PAUSE>", "SimGUI", "<RACERESULTS>", "<ENDGAMEMENU>", "FeatureList",
                                               "TitleScreen", "Main"};
    std::vector<std::string> modal;
    for (const std::string& s : player.seen)
        if (s != "QuickRaceLoad") modal.push_back(s);
    std::vector<std::string> expectedModal;
    for (const std::string& s : expected)
        if (s != "QuickRaceLoad") expectedModal.push_back(s);
    EXPECT_EQ(modal, expectedModal);
    EXPECT_EQ(gAutomatic, 1) << "a new profile races the automatic gearbox";

    // A few cells may differ (the cars' places in the race move).
    testsupport::ExpectFramesMatchReferences(player.frames, player.width, player.height,
                                             "tests/Source/FrontEnd/Flow/reference", kTolerance);
}

}  // namespace
