// The race as the player sees it, on the gl back end, headless: the whole
// game from the title into a race in the bumper view, frames kept during the
// countdown and once the race runs, and what is on them measured.
// QRZ_KEEP_FRAMES names a folder that keeps the frames whole (PPM).
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Game/Race.h"
#include "Source/Core/Game/RaceManager.h"
#include "Source/FrontEnd/InRace/RaceDialogs.h"
#include "tests/support/ReferenceFrames.h"
#include "tests/support/WholeGameFlow.h"

namespace {

using testsupport::FindWidget;
using testsupport::RepeatUnless;
using testsupport::ScriptStep;

// What the test saw of the race screen while the frames were kept.
struct Seen {
    GRect countRect;       // the count's rectangle on the screen, in pixels
    std::string countText;
    bool mainTachShown = false;
    bool dashShown = false;
    std::vector<std::string> racerNames;  // the race's racers, as the grid and results name them
    std::string profileName;
    int captionsOverPanel = -1;  // on the grid: music captions that meet its panel
} gSeen;

std::string Narrow(const GUIStr& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) out += char(s.GetAt(i));
    return out;
}

void ChooseTheBumperView(GUI*) {
    if (GameRules* rules = GetGameRules()) rules->GetDriverProfile(0)->mDrivingCamera = 3;
}

void WaitForTheCount(GUI* screen) {
    GUI* count = FindWidget(screen, "<COUNT>");
    const std::string text = count ? Narrow(count->mText) : "";
    RepeatUnless(text == "3" || text == "2");
    if (!count || text.empty()) return;
    gSeen.countText = text;
    const GRect r = count->mScreenRect;
    const GPoint a = GUI_ViewToScreenPoint(GPoint(r.x, r.y));
    const GPoint b = GUI_ViewToScreenPoint(GPoint(r.x + r.width, r.y + r.height));
    gSeen.countRect = GRect(a.x, a.y, b.x - a.x, b.y - a.y);
}

void WaitForTheRace(GUI* screen) {
    auto* countdown = static_cast<QRZCountDown*>(FindWidget(screen, "<COUNTDOWN>"));
    RepeatUnless(!countdown || countdown->mState == -1);
}

void NoteTheRacers(GUI*) {
    RaceManager* races = GetSubsystem<RaceManager>(SLOT_RACEMANAGER);
    Race* race = races ? races->GetRace() : nullptr;
    GameRules* rules = GetGameRules();
    if (!race || !rules) return;
    gSeen.profileName = rules->GetDriverProfile(0)->mName;
    // Every racer of the grid; the patrol cops race nobody.
    for (int i = 0; i < 24; ++i)
        if (const RacerEntry* e = race->GetRacerEntry(i); e && !e->mName.IsEmpty() && (!e->IsCop() || e->IsHuman()))
            gSeen.racerNames.push_back(Narrow(e->mName));
}

// The grid's music caption, shown for a few seconds after each new tune,
// stays off its panel.
void NoteTheCaption(GUI* screen) {
    GUI* panel = FindWidget(screen, "<BANNER>");
    if (!panel) return;
    gSeen.captionsOverPanel = 0;
    for (uint32_t i = 0; i < screen->mChildren.GetCount(); ++i) {
        GUI* child = static_cast<GUI*>(screen->mChildren.GetAt(i));
        if (!child->IsKindOf("ChyronCtl")) continue;
        // Both as laid out in the screen (a hidden caption has no place drawn yet).
        const GRect a = child->mBounds, b = panel->mBounds;
        gSeen.captionsOverPanel +=
            (a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height) ? 1 : 0;
    }
}

void NoteTheGauges(GUI* screen) {
    GUI* hud = FindWidget(screen, "<HUD>");
    GUI* dash = FindWidget(hud, "<DASH>");
    GUI* tach = FindWidget(hud, "<TACH>");
    gSeen.dashShown = dash && dash->IsVisible();
    gSeen.mainTachShown = tach && tach->IsVisible();
}

void Quit(GUI*) { testsupport::PushCloseRequest(); }

// Rows of the rectangle that hold a pixel of the count's own colour.
int InkRows(const std::vector<uint32_t>& px, int w, int h, const GRect& r) {
    int rows = 0;
    for (int y = std::max(0, int(r.y)); y < std::min(h, int(r.y + r.height)); ++y) {
        bool ink = false;
        for (int x = std::max(0, int(r.x)); x < std::min(w, int(r.x + r.width)) && !ink; ++x) {
            const uint32_t c = px[size_t(y) * size_t(w) + size_t(x)];
            const int red = (c >> 16) & 0xFF, green = (c >> 8) & 0xFF, blue = c & 0xFF;
            ink = red > 220 && green > 180 && blue < 140;  // the layout's warm yellow
        }
        rows += ink ? 1 : 0;
    }
    return rows;
}

TEST(RaceView, TheRacersHaveNamesTheCaptionLeavesTheGridTheCountdownReadsLargeAndTheBumperViewShowsOneDarkDashboard) {
    testsupport::Player player;
    player.script = {
        {"TitleScreen", 60, nullptr, ScriptStep::kCall, 0, &testsupport::ClickTheTitle},
        {"Main", 10, nullptr, ScriptStep::kCall, 0, &ChooseTheBumperView},
        {"Main", 1, nullptr, ScriptStep::kKey, 28},
        {"CarSelect", 150, nullptr, ScriptStep::kKey, 28},
        {"<STARTGRID>", 10, nullptr, ScriptStep::kCall, 0, &NoteTheRacers},
        {"<STARTGRID>", 1, nullptr, ScriptStep::kCall, 0, &NoteTheCaption},
        {"<STARTGRID>", 1, nullptr, ScriptStep::kKey, 28},
        {"SimGUI", 1, nullptr, ScriptStep::kCall, 0, &WaitForTheCount},
        {"SimGUI", 1, "count", ScriptStep::kCall, 0, nullptr},
        {"SimGUI", 1, nullptr, ScriptStep::kCall, 0, &WaitForTheRace},
        {"SimGUI", 30, "bumper", ScriptStep::kCall, 0, &NoteTheGauges},
        {"SimGUI", 1, nullptr, ScriptStep::kCall, 0, &Quit},
    };
    player.giveUpAfterIdles = 20000;
    gSeen = Seen{};
    std::string why;
    ASSERT_NE(testsupport::RunScriptedGame(&player, &why), -1) << why;
    ASSERT_EQ(player.next, player.script.size()) << "the script was played to its end";
    ASSERT_EQ(player.frames.count("count"), 1u);
    ASSERT_EQ(player.frames.count("bumper"), 1u);
    const int w = player.width, h = player.height;
    if (const char* keep = std::getenv("QRZ_KEEP_FRAMES"))
        for (const auto& [name, px] : player.frames) testsupport::WritePpm(std::string(keep) + "/" + name + ".ppm", px, w, h);

    // The player goes by the profile's name, every rival by a name of its
    // own, never by a car's file name.
    ASSERT_GE(gSeen.racerNames.size(), 2u);
    const std::set<std::string> carFiles = {"hsvcgts", "ts50", "troadstr"};
    std::set<std::string> distinct;
    int players = 0;
    for (const std::string& name : gSeen.racerNames) {
        EXPECT_FALSE(name.empty());
        EXPECT_EQ(carFiles.count(name), 0u) << name;
        players += name == gSeen.profileName ? 1 : 0;
        distinct.insert(name);
    }
    EXPECT_EQ(players, 1) << "the profile's name \"" << gSeen.profileName << "\"";
    EXPECT_EQ(distinct.size(), gSeen.racerNames.size());
    EXPECT_EQ(gSeen.captionsOverPanel, 0) << "music captions over the grid's panel";

    // The count's digit stands at least a tenth of the screen high.
    const int rows = InkRows(player.frames["count"], w, h, gSeen.countRect);
    EXPECT_GE(rows, h / 10) << "the count \"" << gSeen.countText << "\" is " << rows << " pixels high on a " << h
                            << "-pixel screen";

    // In the bumper view the dashboard shows with its own tachometer, the
    // HUD's own one hides, and the strip along the bottom is dark.
    EXPECT_TRUE(gSeen.dashShown);
    EXPECT_FALSE(gSeen.mainTachShown);
    const std::vector<uint32_t>& bumper = player.frames["bumper"];
    long bright = 0, all = 0;
    for (int y = h * 6 / 7; y < h; ++y)
        for (int x = 0; x < w; ++x, ++all) {
            const uint32_t c = bumper[size_t(y) * size_t(w) + size_t(x)];
            bright += (((c >> 16) & 0xFF) > 230 && ((c >> 8) & 0xFF) > 230 && (c & 0xFF) > 230) ? 1 : 0;
        }
    EXPECT_LT(bright * 10, all) << bright << " of " << all << " pixels of the bottom strip are white";
}

}  // namespace
