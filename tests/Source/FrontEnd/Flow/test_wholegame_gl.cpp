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
#include "gui/widgets/GListBox.h"
#include "gui/widgets/GText.h"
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

std::string PointsText(const GUIStr& text) {
    std::string out;
    for (int i = 0; i < text.GetLength(); ++i) out += char(text.GetAt(i));
    return out;
}
std::string PointsKeyText(const char* key) {
    GUIStr s;
    s.SetTextKey(key);
    return PointsText(s);
}

// What the points page shows: every text on screen (the texts and the list
// cells of the visible widgets) and the list's first column.
struct PointsPage {
    bool seen = false;
    std::string bank, total;  // the two labels in the game's texts
    std::vector<std::string> shown, lines;
};
PointsPage gPoints;
void CollectPointsShown(GUI* w) {
    if (!w || !w->IsVisible()) return;
    if (w->IsKindOfClass(&GListBox::StaticClassName)) {
        const auto* list = static_cast<GListBox*>(w);
        for (int row = 0; row < list->GetRowCount(); ++row)
            gPoints.shown.push_back(PointsText(list->GetTable().GetItemText(row, 0)));
    } else if (w->IsKindOfClass(&GText::StaticClassName)) {
        gPoints.shown.push_back(PointsText(w->GetText()));
    }
    for (uint32_t i = 0; i < w->GetChildCount(); ++i) CollectPointsShown(w->GetChildAt(int(i)));
}
void NoteThePointsPage(GUI* results) {
    GUI* page = results->FindChild("02Points");
    GUI* list = page ? page->FindChild("<LIST>") : nullptr;
    gPoints.seen = page && page->IsVisible() && list && list->IsKindOfClass(&GListBox::StaticClassName);
    if (!gPoints.seen) return;
    gPoints.bank = PointsKeyText("kTxtTRQBank");
    gPoints.total = PointsKeyText("kTxtTotal ");
    CollectPointsShown(results);
    const auto* rows = static_cast<GListBox*>(list);
    for (int row = 0; row < rows->GetRowCount(); ++row) gPoints.lines.push_back(PointsText(rows->GetTable().GetItemText(row, 0)));
}

TEST(WholeGameFlow, AScriptedPlayerGoesFromTheTitleThroughARaceBackToTheMenuAndOut) {
    testsupport::Player player;
    player.script = testsupport::DefaultScript();
    using testsupport::ScriptStep;
    const auto grid = std::find_if(player.script.begin(), player.script.end(),
                                   [](const ScriptStep& s) { return std::string(s.screen) == "<STARTGRID>"; });
    ASSERT_NE(grid, player.script.end());
    player.script.insert(grid, ScriptStep{"<STARTGRID>", 5, nullptr, ScriptStep::kCall, 0, &NoteTheGearbox});
    const auto points = std::find_if(player.script.begin(), player.script.end(), [](const ScriptStep& s) {
        return s.frame && std::string(s.frame) == "points";
    });
    ASSERT_NE(points, player.script.end());
    player.script.insert(points, ScriptStep{"<RACERESULTS>", 10, nullptr, ScriptStep::kCall, 0, &NoteThePointsPage});
    gAutomatic = -1;
    gPoints = PointsPage{};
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

    // The points page lists the total and the bank once, right under the
    // lines that scored (none, in a race finished before its start).
    ASSERT_TRUE(gPoints.seen) << "the points page was shown";
    const std::string &bank = gPoints.bank, &total = gPoints.total;
    EXPECT_EQ(std::count(gPoints.shown.begin(), gPoints.shown.end(), bank), 1) << "\"" << bank << "\" on the page";
    const auto at = std::find(gPoints.lines.begin(), gPoints.lines.end(), total);
    ASSERT_NE(at, gPoints.lines.end()) << "the total is listed";
    EXPECT_EQ(std::count(gPoints.lines.begin(), at, std::string()), 0) << "empty rows above the total";

    // A few cells may differ (the cars' places in the race move).
    testsupport::ExpectFramesMatchReferences(player.frames, player.width, player.height,
                                             "tests/Source/FrontEnd/Flow/reference", kTolerance);
}

}  // namespace
