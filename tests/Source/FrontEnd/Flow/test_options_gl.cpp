// The options kept over a restart, on the gl back end, headless: a scripted
// player goes from the first menu to the options, turns the menu music up on
// the audio page, goes back and leaves the game; started again in the same
// folder, the game shows the new volume. QRZ_KEEP_FRAMES names a folder that
// keeps the options screen's frames (PPM).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Source/Core/Game/GameRules.h"
#include "Source/FrontEnd/Profiles/DriverProfiles.h"
#include "Source/FrontEnd/Widgets/ValueControls.h"
#include "tests/support/WholeGameFlow.h"

namespace {

using testsupport::ScriptStep;

constexpr uint32_t kEnter = 28, kEscape = 1, kDown = 208, kRight = 205;

struct Seen {
    int volume = -1;       // the menu-music setting when the audio page showed
    int sliderPos = -1;    // and its slider
    int page = -1;         // the options page shown
};
Seen gSeen;

GUI* AudioSlider(GUI* screen) {
    GUI* view = screen ? screen->FindChild("<VIEW>") : nullptr;
    GUI* page = view ? view->FindChild("Audio") : nullptr;
    GUI* slider = page ? page->FindChild("<MENU_MUSIC_VOLUME>") : nullptr;
    return slider && slider->IsKindOf("CmnSlider") ? slider : nullptr;
}

void Look(GUI* screen) {
    gSeen.volume = GetGameSetting(kSettingMenuMusicVolume);
    gSeen.page = GetGameSetting(kSettingOptionsView);
    if (GUI* slider = AudioSlider(screen)) gSeen.sliderPos = static_cast<CmnSlider*>(slider)->GetPos();
}

// The player moves down from the page chooser into the page: the first
// volume takes the focus.
void FocusMenuMusic(GUI* screen) {
    Look(screen);
    if (GUI* slider = AudioSlider(screen)) slider->SetFocus();
}

std::vector<ScriptStep> ToTheAudioPage() {
    return {
        {"TitleScreen", 60, nullptr, ScriptStep::kKey, kEnter},
        {"Main", 10, nullptr, ScriptStep::kKey, kDown},      // from the race button to the options
        {"Main", 14, "menu_options", ScriptStep::kKey, kEnter},
        {"Options", 10, nullptr, ScriptStep::kKey, kRight},  // controls -> audio
    };
}

class OptionsOverARestart : public ::testing::Test {
protected:
    void SetUp() override {
        mPreviousFolder = SetProfileFolderOverride(mSaves.path().c_str());
        gSeen = Seen{};
    }
    void TearDown() override { SetProfileFolderOverride(mPreviousFolder); }

    void Run(std::vector<ScriptStep> script, const char* keepAs) {
        testsupport::Player player;
        player.script = std::move(script);
        std::string why;
        const int exitCode = testsupport::RunScriptedGame(&player, &why, &mData);
        ASSERT_NE(exitCode, -1) << why;
        EXPECT_EQ(exitCode, 0);
        EXPECT_EQ(player.next, player.script.size()) << "the script was played to its end";
        const char* keep = std::getenv("QRZ_KEEP_FRAMES");
        for (const auto& [name, pixels] : player.frames) {
            ASSERT_EQ(pixels.size(), size_t(player.width) * size_t(player.height)) << name;
            if (!keep) continue;
            const std::string path = std::string(keep) + "/" + keepAs + "_" + name + ".ppm";
            if (FILE* f = std::fopen(path.c_str(), "wb")) {
                std::fprintf(f, "P6\n%d %d\n255\n", player.width, player.height);
                for (uint32_t c : pixels) {
                    const unsigned char rgb[3] = {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)};
                    std::fwrite(rgb, 1, 3, f);
                }
                std::fclose(f);
            }
        }
    }

    testsupport::TempDir mData{"qrz_optionsgame"};
    testsupport::TempDir mSaves{"qrz_optionssaves"};
    const char* mPreviousFolder = nullptr;
};

TEST_F(OptionsOverARestart, TheMusicVolumeSetOnTheAudioPageIsThereWhenTheGameStartsAgain) {
    std::vector<ScriptStep> first = ToTheAudioPage();
    first.push_back({"Options", 20, nullptr, ScriptStep::kCall, 0, &FocusMenuMusic});
    first.push_back({"Options", 22, nullptr, ScriptStep::kKey, kRight});
    first.push_back({"Options", 24, nullptr, ScriptStep::kKey, kRight});
    first.push_back({"Options", 30, "options_audio", ScriptStep::kKey, kEscape});
    first.push_back({"Main", 10, nullptr, ScriptStep::kKey, kEscape});
    Run(first, "first");
    if (HasFatalFailure()) return;
    ASSERT_EQ(gSeen.page, 1) << "Right on the page chooser shows the audio page";
    const int before = gSeen.volume;
    ASSERT_GE(before, 0);
    ASSERT_EQ(gSeen.sliderPos, before);
    const int expected = before + 16 > 127 ? 127 : before + 16;

    std::vector<ScriptStep> second = ToTheAudioPage();
    second.push_back({"Options", 20, "options_again", ScriptStep::kCall, 0, &Look});
    second.push_back({"Options", 22, nullptr, ScriptStep::kKey, kEscape});
    second.push_back({"Main", 10, nullptr, ScriptStep::kKey, kEscape});
    gSeen = Seen{};
    Run(second, "second");
    EXPECT_EQ(gSeen.volume, expected) << "the setting came back with the profile";
    EXPECT_EQ(gSeen.sliderPos, expected) << "and the slider shows it";
}

}  // namespace
