// The options kept over a restart, on the gl back end, headless: a scripted
// player goes from the first menu to the options, gives the gas a new key on
// the controls page, turns the menu music up on the audio page, goes back and
// leaves the game; started again in the same folder, the game has the new key
// and shows the new volume. QRZ_KEEP_FRAMES names a folder that
// keeps the options screen's frames (PPM).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Source/Core/Game/GameRules.h"
#include "Source/FrontEnd/Profiles/DriverProfiles.h"
#include "Source/FrontEnd/Screens/ControllerScreen.h"
#include "Source/FrontEnd/Widgets/ValueControls.h"
#include "tests/support/WholeGameFlow.h"

namespace {

using testsupport::ScriptStep;

constexpr uint32_t kEnter = 28, kEscape = 1, kDown = 208, kRight = 205;

struct Seen {
    int volume = -1;       // the menu-music setting when the audio page showed
    int sliderPos = -1;    // and its slider
    int page = -1;         // the options page shown
    uint32_t gasBefore = 0, gasAfter = 0, gasInProfile = 0;  // the gas's binding word
};
Seen gSeen;

constexpr int kGasRow = 2, kGasBinding = 2;  // the controls page's row and word of the gas
constexpr int kKeyB = 0x30;

ControllerScreen* ControlsPage(GUI* screen) {
    GUI* view = screen ? screen->FindChild("<VIEW>") : nullptr;
    GUI* page = view ? view->FindChild("Controls") : nullptr;
    return page && page->IsKindOf("ControllerScreen") ? static_cast<ControllerScreen*>(page) : nullptr;
}

uint32_t ProfileGas() {
    GameRules* rules = GetGameRules();
    const PlayerProfile* p = rules ? rules->GetDriverProfile(0) : nullptr;
    return p ? p->mBindings[kGasBinding] : 0;
}

// The keyboard as the remap box reads it: nothing held for a few reads, then
// B held down.
int gReads = 0;
void PressBAfterAWhile(ControlsPage::CaptureDevice devices[ControlsPage::kCaptureDevices]) {
    for (int i = 0; i < ControlsPage::kCaptureDevices; ++i) devices[i] = ControlsPage::CaptureDevice();
    devices[0].type = INPUT_TYPE_KEYBOARD;
    if (++gReads > 3) devices[0].state[kKeyB] = 0x80;
}

// The player picks the gas's row and moves to the change button.
void PickTheGas(GUI* screen) {
    ControllerScreen* page = ControlsPage(screen);
    if (!page || !page->mList) return;
    gSeen.gasBefore = page->mBindings[kGasBinding];
    page->mList->GetTable().SelectItem(kGasRow, 1);
    if (GUI* remap = page->FindChild("<REMAP>")) remap->SetFocus();
    gReads = 0;
}

// The player goes back up to the page chooser.
void FocusPageChooser(GUI* screen) {
    if (GUI* pages = screen ? screen->FindChild("<PAGES>") : nullptr) pages->SetFocus();
}

void LookAtTheGas(GUI* screen) {
    if (ControllerScreen* page = ControlsPage(screen)) gSeen.gasAfter = page->mBindings[kGasBinding];
}

GUI* AudioSlider(GUI* screen) {
    GUI* view = screen ? screen->FindChild("<VIEW>") : nullptr;
    GUI* page = view ? view->FindChild("Audio") : nullptr;
    GUI* slider = page ? page->FindChild("<MENU_MUSIC_VOLUME>") : nullptr;
    return slider && slider->IsKindOf("CmnSlider") ? slider : nullptr;
}

void Look(GUI* screen) {
    gSeen.gasInProfile = ProfileGas();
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

std::vector<ScriptStep> ToTheOptions() {
    return {
        {"TitleScreen", 60, nullptr, ScriptStep::kKey, kEnter},
        {"Main", 10, nullptr, ScriptStep::kKey, kDown},      // from the single challenge to the options
        {"Main", 14, "menu_options", ScriptStep::kKey, kEnter},
    };
}

class OptionsOverARestart : public ::testing::Test {
protected:
    void SetUp() override {
        mPreviousFolder = SetProfileFolderOverride(mSaves.path().c_str());
        mPreviousSource = ControlsPage::SetCaptureSource(&PressBAfterAWhile);
        gSeen = Seen{};
    }
    void TearDown() override {
        ControlsPage::SetCaptureSource(mPreviousSource);
        SetProfileFolderOverride(mPreviousFolder);
    }

    void Run(std::vector<ScriptStep> script, const char* keepAs) {
        testsupport::Player player;
        player.script = std::move(script);
        std::string why;
        const int exitCode = testsupport::RunScriptedGame(&player, &why, &mData);
        ASSERT_NE(exitCode, -1) << why;
        EXPECT_EQ(exitCode, 0);
        EXPECT_EQ(player.next, player.script.size()) << "the script was played to its end";
        for (const auto& [name, pixels] : player.frames) {
            ASSERT_EQ(pixels.size(), size_t(player.width) * size_t(player.height)) << name;
            testsupport::KeepFrame(std::string(keepAs) + "_" + name, pixels, player.width, player.height);
        }
    }

    testsupport::TempDir mData{"qrz_optionsgame"};
    testsupport::TempDir mSaves{"qrz_optionssaves"};
    const char* mPreviousFolder = nullptr;
    ControlsPage::CaptureSource mPreviousSource = nullptr;
};

TEST_F(OptionsOverARestart, AKeyAndAMusicVolumeSetInTheOptionsAreThereWhenTheGameStartsAgain) {
    std::vector<ScriptStep> first = ToTheOptions();
    first.push_back({"Options", 10, "options_controls", ScriptStep::kCall, 0, &PickTheGas});
    first.push_back({"Options", 12, nullptr, ScriptStep::kKey, kEnter});  // the box waits for the new key
    first.push_back({"Options", 16, "options_controls_changed", ScriptStep::kCall, 0, &LookAtTheGas});
    first.push_back({"Options", 18, nullptr, ScriptStep::kCall, 0, &FocusPageChooser});
    first.push_back({"Options", 20, nullptr, ScriptStep::kKey, kRight});  // controls -> audio
    first.push_back({"Options", 26, nullptr, ScriptStep::kCall, 0, &FocusMenuMusic});
    first.push_back({"Options", 28, nullptr, ScriptStep::kKey, kRight});
    first.push_back({"Options", 30, nullptr, ScriptStep::kKey, kRight});
    first.push_back({"Options", 36, "options_audio", ScriptStep::kKey, kEscape});
    first.push_back({"Main", 10, nullptr, ScriptStep::kKey, kEscape});
    Run(first, "first");
    if (HasFatalFailure()) return;
    EXPECT_GT(gReads, 3) << "the box waited for a key";
    ASSERT_NE(gSeen.gasAfter, gSeen.gasBefore) << "the gas has a new key";
    ASSERT_EQ(gSeen.page, 1) << "Right on the page chooser shows the audio page";
    const int before = gSeen.volume;
    ASSERT_GE(before, 0);
    ASSERT_EQ(gSeen.sliderPos, before);
    const int expected = before + 16 > 127 ? 127 : before + 16;
    const uint32_t gas = gSeen.gasAfter;

    std::vector<ScriptStep> second = ToTheOptions();
    second.push_back({"Options", 10, nullptr, ScriptStep::kKey, kRight});  // controls -> audio
    second.push_back({"Options", 20, "options_again", ScriptStep::kCall, 0, &Look});
    second.push_back({"Options", 22, nullptr, ScriptStep::kKey, kEscape});
    second.push_back({"Main", 10, nullptr, ScriptStep::kKey, kEscape});
    gSeen = Seen{};
    Run(second, "second");
    EXPECT_EQ(gSeen.gasInProfile, gas) << "the key came back with the profile";
    EXPECT_EQ(gSeen.volume, expected) << "and so did the volume";
    EXPECT_EQ(gSeen.sliderPos, expected) << "which the slider shows";
}

}  // namespace
