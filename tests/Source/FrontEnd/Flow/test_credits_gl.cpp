// The credits page of the options on the gl back end, headless: a scripted
// player goes from the first menu to the options and turns to the credits
// page; the roll, held at its first lines, shows the headings in gold and the
// lines in white. QRZ_KEEP_FRAMES names a folder that keeps the frame (PPM).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Source/Core/Game/GameRules.h"
#include "Source/FrontEnd/Widgets/Credits.h"
#include "Source/FrontEnd/Widgets/QRZWidgets.h"
#include "tests/support/WholeGameFlow.h"

namespace {

using testsupport::ScriptStep;

constexpr uint32_t kEnter = 28, kEscape = 1, kDown = 208, kRight = 205;

struct Seen {
    int page = -1;
    bool roll = false;
    GRect rect;  // the roll on the screen
};
Seen gSeen;

QRZCredits* Roll(GUI* screen) {
    GUI* view = screen ? screen->FindChild("<VIEW>") : nullptr;
    GUI* page = view ? view->FindChild("Credits") : nullptr;
    GUI* roll = page ? page->FindChild("<credits>") : nullptr;
    return roll && roll->IsKindOf(QRZCredits::StaticClassName()) ? static_cast<QRZCredits*>(roll) : nullptr;
}

// However fast the machine, the picture shows the first lines: the roll is
// held at the top.
void HoldAtTheTop(GUI* screen) {
    if (QRZCredits* roll = Roll(screen)) {
        roll->SetPause(1000.0f);
        roll->mScroll = 0;
    }
}

void Look(GUI* screen) {
    gSeen.page = GetGameSetting(kSettingOptionsView);
    if (QRZCredits* roll = Roll(screen)) {
        gSeen.roll = true;
        gSeen.rect = roll->GetScreenRect();
    }
}

TEST(CreditsPage, TheRollShowsGoldHeadingsAndWhiteLinesOnTheGlBackEnd) {
    testsupport::TempDir data{"qrz_creditsgame"};
    testsupport::Player player;
    player.script = {
        {"TitleScreen", 60, nullptr, ScriptStep::kKey, kEnter},
        {"Main", 10, nullptr, ScriptStep::kKey, kDown},  // from the race button to the options
        {"Main", 14, nullptr, ScriptStep::kKey, kEnter},
    };
    // Five pages to the right of the controls.
    for (int i = 0; i < 5; ++i) player.script.push_back({"Options", 10 + 2 * i, nullptr, ScriptStep::kKey, kRight});
    player.script.push_back({"Options", 24, nullptr, ScriptStep::kCall, 0, &HoldAtTheTop});
    player.script.push_back({"Options", 28, "options_credits", ScriptStep::kCall, 0, &Look});
    player.script.push_back({"Options", 30, nullptr, ScriptStep::kKey, kEscape});
    player.script.push_back({"Main", 10, nullptr, ScriptStep::kKey, kEscape});
    gSeen = Seen{};
    std::string why;
    const int exitCode = testsupport::RunScriptedGame(&player, &why, &data);
    ASSERT_NE(exitCode, -1) << why;
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(player.next, player.script.size()) << "the script was played to its end";
    ASSERT_EQ(gSeen.page, 5) << "five pages on is the credits page";
    ASSERT_TRUE(gSeen.roll) << "the credits page holds the roll";

    const auto found = player.frames.find("options_credits");
    ASSERT_NE(found, player.frames.end());
    const std::vector<uint32_t>& pixels = found->second;
    ASSERT_EQ(pixels.size(), size_t(player.width) * size_t(player.height));
    testsupport::KeepFrame("credits_options_credits", pixels, player.width, player.height);
    // The frame may be larger than the 640 x 480 view: count in view units.
    int gold = 0, white = 0;
    const GRect r = gSeen.rect;
    for (int y = 0; y < player.height; ++y) {
        const int vy = y * 480 / player.height;
        if (vy < r.y || vy >= r.y + r.height) continue;
        for (int x = 0; x < player.width; ++x) {
            const int vx = x * 640 / player.width;
            if (vx < r.x || vx >= r.x + r.width) continue;
            const uint32_t c = pixels[size_t(y) * size_t(player.width) + size_t(x)];
            const int red = int(c >> 16) & 0xFF, green = int(c >> 8) & 0xFF, blue = int(c) & 0xFF;
            gold += red > 200 && green > 150 && green < 230 && blue < 110;
            white += red > 220 && green > 220 && blue > 220;
        }
    }
    EXPECT_GT(gold, 50) << "the headings are drawn in their own colour";
    EXPECT_GT(white, 50) << "the lines in the roll's colour";
}

}  // namespace
