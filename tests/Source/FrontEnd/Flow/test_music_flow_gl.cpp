// The menus' music through the menus, a race and back, with the sound device
// open: the screen after the race already has the menus' music, and the title
// that follows keeps it.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "Source/Audio/Audio.h"
#include "Source/Core/SystemManager.h"
#include "tests/support/WholeGameFlow.h"

namespace {

struct Heard {
    bool playing = false;
    int mode = 0;
};
std::map<std::string, Heard> gHeard;

void listen(GUI* screen) {
    const Audio* a = GetSubsystem<Audio>(SLOT_AUDIO);
    Heard h;
    if (a) h = Heard{a->IsMusicPlaying(), a->GetMusicMode()};
    const std::string name = testsupport::NarrowName(screen);
    // Screens after the race are told apart by a "+".
    const bool afterRace = gHeard.count("SimGUI") > 0 && name != "SimGUI";
    const std::string key = name + (afterRace ? "+" : "");
    if (!gHeard.count(key)) gHeard[key] = h;
}

TEST(MusicFlow, TheMenusMusicComesBackWithTheScreenAfterTheRace) {
    gHeard.clear();
    testsupport::Player player;
    player.sound = true;
    using S = testsupport::ScriptStep;
    player.script = {
        {"TitleScreen", 30, nullptr, S::kCall, 0, listen},
        {"TitleScreen", 60, nullptr, S::kCall, 0, &testsupport::ClickTheTitle},
        {"Main", 10, nullptr, S::kKey, 28},
        {"CarSelect", 150, nullptr, S::kKey, 28},
        {"<STARTGRID>", 10, nullptr, S::kKey, 28},
        {"SimGUI", 20, nullptr, S::kCall, 0, listen},
        {"SimGUI", 21, nullptr, S::kFinishRace, 0},
        {"<RACERESULTS>", 90, nullptr, S::kKey, 28},
        {"<RACERESULTS>", 100, nullptr, S::kKey, 28},
        {"<ENDGAMEMENU>", 10, nullptr, S::kKey, 28},
        {"FeatureList", 30, nullptr, S::kCall, 0, listen},
        {"FeatureList", 60, nullptr, S::kCall, 0, &testsupport::ClickTheTitle},
        {"TitleScreen", 30, nullptr, S::kCall, 0, listen},
        {"TitleScreen", 60, nullptr, S::kCall, 0, &testsupport::ClickTheTitle},
        {"Main", 10, nullptr, S::kKey, 1},
    };
    std::string why;
    ASSERT_NE(-1, testsupport::RunScriptedGame(&player, &why)) << why;
    const struct {
        const char* screen;
        int mode;  // -1 the menus' music, -2 the race's
    } cases[] = {{"TitleScreen", -1}, {"SimGUI", -2}, {"FeatureList+", -1}, {"TitleScreen+", -1}};
    for (const auto& c : cases) {
        ASSERT_TRUE(gHeard.count(c.screen)) << c.screen << " not reached";
        EXPECT_TRUE(gHeard[c.screen].playing) << c.screen << " is silent";
        EXPECT_EQ(c.mode, gHeard[c.screen].mode) << c.screen;
    }
}

}  // namespace
