// Deleting profiles on the driver profile screen, by keys and clicks on the
// game's window, in the whole game on the demo's data and shipped layouts
// (the null graphics device): the screen shows the profile that is loaded,
// so once the loaded profile's file is deleted it shows none, Save asks for
// a profile instead of writing the deleted one back, and the screen entered
// again asks for a new profile.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Game/PlayerProfile.h"
#include "Source/FrontEnd/Dialogs/MMsgBox.h"
#include "Source/FrontEnd/Profiles/DriverProfiles.h"
#include "gui/GListItem.h"
#include "gui/widgets/GButton.h"
#include "tests/support/WholeGameFlow.h"

namespace {

using testsupport::ScriptStep;

constexpr uint32_t kEscKey = 1, kBackspaceKey = 14, kReturnKey = 28, kLeftKey = 203, kRightKey = 205,
                   kDownKey = 208;

// What the profile screen showed as loaded at each look, and the files then.
struct DeleteSeen {
    std::vector<std::string> shown;
    std::vector<std::string> chosen;  // what the chooser offered to delete
    std::vector<std::string> raceName;  // the name the next race gives player 1
    std::string newPlayerName;          // a new player's, before Ann was made
    bool annKeptAfterSave = true;
};
DeleteSeen gDeleteSeen;
std::string gSaveFolder;

bool SaveThere(const std::string& name) {
    return std::filesystem::exists(gSaveFolder + "/" + name + ".sav");
}

std::string ShownAsLoaded(GUI* screen) {
    GUI* current = testsupport::FindWidget(screen, "<CURRP>");
    if (!current) return "(no name shown)";
    GUIStr text = current->GetText();
    return text.MakeNarrow() && text.GetNarrow() ? text.GetNarrow() : "";
}

// The name in the input box's field.
std::string FieldText(GUI* box) {
    GUI* edit = box->FindChild("<EDIT>");
    GUIStr text = edit ? edit->GetText() : GUIStr();
    return text.MakeNarrow() && text.GetNarrow() ? text.GetNarrow() : "";
}

ScriptStep ActOn(const char* screen, int afterIdles, std::function<void(GUI*)> act) {
    return {screen, afterIdles, nullptr, ScriptStep::kCall, 0, std::move(act)};
}
ScriptStep TapOn(const char* screen, int afterIdles, std::vector<uint32_t> keys) {
    return ActOn(screen, afterIdles, [keys](GUI*) {
        for (uint32_t key : keys) testsupport::TapKey(key);
    });
}
// A click on one of the screen's buttons, where it stands on the window.
ScriptStep ClickOn(const char* screen, int afterIdles, const char* button) {
    return ActOn(screen, afterIdles, [button](GUI* s) {
        if (GUI* b = testsupport::FindWidget(s, button)) testsupport::ClickWidget(b);
    });
}
std::string Player1Name() {
    GameRules* rules = GetGameRules();
    const PlayerProfile* p = rules ? rules->GetDriverProfile(0) : nullptr;
    return p ? std::string(p->mName, strnlen(p->mName, sizeof p->mName)) : "(no profile)";
}
ScriptStep LookAtTheProfileScreen(int afterIdles) {
    return ActOn("DriverProfile", afterIdles, [](GUI* s) {
        gDeleteSeen.shown.push_back(ShownAsLoaded(s));
        gDeleteSeen.raceName.push_back(Player1Name());
    });
}
// In the chooser: the profile of that name, then Return.
ScriptStep ChooseInTheBox(const char* name) {
    return ActOn("LoadProfile", 2, [name](GUI* box) {
        GUI* list = box->FindChild("<PROFILES>");
        auto* toggle = list && list->IsKindOf("GToggleButton") ? static_cast<GToggleButton*>(list) : nullptr;
        const int row = toggle ? toggle->GetFirstSelected() : -1;
        const GListItem* item = row >= 0 ? toggle->GetItem(row, 0) : nullptr;
        GUIStr text = item ? item->mText : GUIStr();
        const std::string offered = text.MakeNarrow() && text.GetNarrow() ? text.GetNarrow() : "";
        const bool there = offered == name;
        testsupport::RepeatUnless(there);
        if (!there) {
            testsupport::TapKey(kRightKey);
            return;
        }
        gDeleteSeen.chosen.push_back(offered);
        testsupport::TapKey(kReturnKey);
    });
}

TEST(ProfileDelete, TheScreenShowsNoProfileOnceTheLoadedOnesFileIsDeleted) {
    testsupport::TempDir saves{"qrz_profiledelete"};
    gSaveFolder = saves.path();
    const char* previousFolder = SetProfileFolderOverride(saves.path().c_str());
    const int wasUnattended = MMsgBox::SetUnattended(1);
    gDeleteSeen = DeleteSeen{};
    testsupport::Player player;
    player.backend = D3D8Backend::Null;
    player.giveUpAfterIdles = 3000;
    player.script = {
        // The boxes wait for the player from the title on.
        ActOn("TitleScreen", 1, [](GUI*) { MMsgBox::SetUnattended(0); }),
        ActOn("TitleScreen", 2, [](GUI*) { testsupport::ClickAt(20, 20); }),
        ActOn("Main", 1, [](GUI*) { gDeleteSeen.newPlayerName = Player1Name(); }),
        TapOn("Main", 1, {kDownKey, kDownKey, kReturnKey}),
        // New: Ann, typed over the offered name.
        ClickOn("DriverProfile", 2, "<NEW>"),
        TapOn("CreateProfile", 2, {kBackspaceKey, kBackspaceKey, kBackspaceKey, kBackspaceKey, kBackspaceKey,
                                   kBackspaceKey}),
        // The typing once the keys have emptied the field, Return once it is in.
        ActOn("CreateProfile", 3, [](GUI* box) {
            const bool empty = FieldText(box).empty();
            testsupport::RepeatUnless(empty);
            if (empty) testsupport::TypeText("Ann");
        }),
        ActOn("CreateProfile", 4, [](GUI* box) {
            const bool typed = FieldText(box) == "Ann";
            testsupport::RepeatUnless(typed);
            if (typed) testsupport::TapKey(kReturnKey);
        }),
        TapOn("Message1b", 2, {kReturnKey}),
        TapOn("Message1b", 2, {kReturnKey}),
        LookAtTheProfileScreen(2),
        // A second profile beside it, which is deleted first: Ann stays loaded.
        ActOn("DriverProfile", 1,
              [](GUI*) { std::filesystem::copy_file(gSaveFolder + "/Ann.sav", gSaveFolder + "/Bob.sav"); }),
        ClickOn("DriverProfile", 2, "<DELETE>"),
        ChooseInTheBox("Bob"),
        TapOn("Message2b", 2, {kLeftKey, kReturnKey}),  // Yes
        TapOn("Message1b", 2, {kReturnKey}),
        LookAtTheProfileScreen(2),
        // Then Ann, the one loaded (alone now: no chooser, only the question).
        ClickOn("DriverProfile", 2, "<DELETE>"),
        TapOn("Message2b", 2, {kLeftKey, kReturnKey}),
        TapOn("Message1b", 2, {kReturnKey}),
        LookAtTheProfileScreen(2),
        // Save has no profile to write: it says so and writes nothing.
        ClickOn("DriverProfile", 2, "<SAVE>"),
        TapOn("Message1b", 2, {kReturnKey}),
        ActOn("DriverProfile", 2, [](GUI*) { gDeleteSeen.annKeptAfterSave = SaveThere("Ann"); }),
        // Out to the menu and in again: no profile is loaded, so the screen
        // asks for a new one first; Escape leaves it without one.
        TapOn("DriverProfile", 1, {kEscKey}),
        TapOn("Main", 2, {kReturnKey}),
        TapOn("CreateProfile", 2, {kEscKey}),
        LookAtTheProfileScreen(2),
        ActOn("DriverProfile", 1, [](GUI*) { testsupport::PushCloseRequest(); }),
    };
    std::string why;
    const int exitCode = testsupport::RunScriptedGame(&player, &why);
    MMsgBox::SetUnattended(wasUnattended);
    SetProfileFolderOverride(previousFolder);
    ASSERT_NE(exitCode, -1) << why;
    EXPECT_EQ(exitCode, 0);
    std::string screens;
    for (const std::string& s : player.seen) screens += s + " ";
    EXPECT_EQ(player.next, player.script.size()) << "the script was played to its end; screens: " << screens;
    EXPECT_EQ(gDeleteSeen.chosen, (std::vector<std::string>{"Bob"}));
    const std::vector<std::string> expected = {"Ann", "Ann", "", ""};
    EXPECT_EQ(gDeleteSeen.shown, expected) << "made Ann; deleted Bob; deleted Ann; entered again";
    EXPECT_FALSE(gDeleteSeen.newPlayerName.empty());
    EXPECT_NE(gDeleteSeen.newPlayerName, "Ann");
    const std::vector<std::string> raced = {"Ann", "Ann", gDeleteSeen.newPlayerName, gDeleteSeen.newPlayerName};
    EXPECT_EQ(gDeleteSeen.raceName, raced) << "the races after Ann was deleted name the player as a new one";
    EXPECT_FALSE(SaveThere("Ann")) << "the deleted profile stays deleted";
    EXPECT_FALSE(gDeleteSeen.annKeptAfterSave) << "Save wrote the deleted profile back";
    EXPECT_FALSE(SaveThere("Bob"));
}

}  // namespace
