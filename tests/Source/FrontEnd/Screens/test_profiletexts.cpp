// The driver profile screen with the demo's own texts: every statistics row
// of every page shows its figures, and the boxes of a new profile name it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Source/Core/Game/PlayerProfile.h"
#include "Source/Core/Text.h"
#include "Source/FrontEnd/Profiles/DriverProfiles.h"
#include "Source/FrontEnd/Screens/DriverProfileScreen.h"
#include "gui/widgets/GButton.h"
#include "gui/widgets/GListBox.h"
#include "tests/Source/FrontEnd/DemoTexts.h"
#include "tests/Source/FrontEnd/FrontEndTestEnv.h"
#include "tests/support/TempDir.h"

namespace {

// Works on its own copy, so the caller's string keeps its form. A null narrow pointer becomes an
// empty string, because building a std::string from null is undefined.
std::string Narrow(GUIStr s) {
    s.MakeNarrow();
    return s.GetNarrow() ? s.GetNarrow() : "";
}

// Filled by the prompt hook, a plain function with no access to the fixture. Both vectors grow
// together, so one index names the same prompt in each, and SetUp empties them for each test.
std::vector<ProfilePrompt::Kind> gKinds;
std::vector<std::string> gTexts;

// Types "Ann" at the name prompt; every box takes its first button.
int AnswerAnn(ProfilePrompt& prompt) {
    gKinds.push_back(prompt.kind);
    gTexts.push_back(Narrow(prompt.text));
    if (prompt.kind == ProfilePrompt::kName) *prompt.name = "Ann";
    return 2;
}

// A text in words: no key, no blank left unfilled.
bool InWords(const std::string& text) {
    // An empty text fails too. Any percent sign counts as an unfilled blank, even one meant
    // literally.
    return !text.empty() && text.find("kT") == std::string::npos && text.find('%') == std::string::npos;
}

class ProfileDemoTexts : public FrontEndWidgetTest {
protected:
    void SetUp() override {
        FrontEndWidgetTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // checked for here.
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(fetest::InstallDemoTexts());
        // A member rather than a local, so the pointer handed over on the next line stays valid
        // until TearDown puts the previous folder back.
        folder = scratch.path() + "/";
        previousFolder = SetProfileFolderOverride(folder.c_str());
        previousHook = SetProfilePromptHook(&AnswerAnn);
        gKinds.clear();
        gTexts.clear();
    }
    void TearDown() override {
        // The widgets go first, while the hook, the folder and the texts they were opened with are
        // still in place.
        for (GUI* w : roots) GUI_DestroyWidget(w);
        roots.clear();
        SetProfilePromptHook(previousHook);
        SetProfileFolderOverride(previousFolder);
        fetest::RemoveDemoTexts();
        FrontEndWidgetTest::TearDown();
    }
    PlayerProfile& Player1() { return *rules->GetDriverProfile(0); }
    // Returns a value, so it can't use the ASSERT macros; callers check for null themselves.
    DriverProfileScreen* Open() {
        GUI* screen = Root(GUI_CreateInterface("DriverProfile", "GInterface"));
        GUI* panel = screen ? screen->FindChild("<PANEL>") : nullptr;
        EXPECT_TRUE(panel && panel->IsKindOf("DriverProfileScreen"));
        GUI_DispatchMessages();
        return panel ? static_cast<DriverProfileScreen*>(panel) : nullptr;
    }

    testsupport::TempDir scratch{"qrz_profile_texts"};
    std::string folder;
    // Null from the start, because TearDown runs even when SetUp stopped early.
    const char* previousFolder = nullptr;
    ProfilePromptHook previousHook = nullptr;
};

TEST_F(ProfileDemoTexts, ANewProfilesBoxesNameIt) {
    Player1().mName[0] = 0;
    ASSERT_NE(Open(), nullptr);
    // Fatal, since the lines below index the first entry; three means the name prompt and at least
    // two boxes.
    ASSERT_GE(gKinds.size(), 3u) << "the name, then the boxes";
    EXPECT_EQ(gKinds[0], ProfilePrompt::kName);
    EXPECT_TRUE(InWords(gTexts[0])) << gTexts[0];
    for (size_t i = 1; i < gTexts.size(); ++i) {
        EXPECT_EQ(gKinds[i], ProfilePrompt::kBox);
        EXPECT_TRUE(InWords(gTexts[i])) << gTexts[i];
        EXPECT_NE(gTexts[i].find("Ann"), std::string::npos) << gTexts[i];
    }
}

TEST_F(ProfileDemoTexts, EveryRowOfEveryPageShowsItsFigures) {
    std::snprintf(Player1().mName, sizeof Player1().mName, "Ann");
    ProfileStats& s = Player1().mStats;
    s.mWinsByType[0] = 2, s.mRacesByType[0] = 5;
    s.mWinsByType[1] = 1, s.mRacesByType[1] = 3;
    s.mWinsByType[2] = 4, s.mRacesByType[2] = 6;
    s.mEscapes = 7, s.mTimesBusted = 8, s.mBustsMade = 9;
    s.mTopSpeed = 50.0f;
    s.mTotalDistance = 1000.0f;
    s.mTotalTime = 100 * 60;
    s.mPursuitRaces = 11, s.mChampionshipRaces = 12;
    // Gives 1 of 4, 2 of 5 and 3 of 6, so wins never exceed races.
    for (int d = 0; d < 3; ++d) s.mWinsByDifficulty[d] = d + 1, s.mRacesByDifficulty[d] = d + 4;
    DriverProfileScreen* panel = Open();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->mPages && panel->mStats);
    int rows = 0;
    for (int r = 0; r < panel->mPages->GetRowCount(); ++r) {
        const int page = panel->mPages->GetItemValue(r, 0);
        panel->mPages->SelectItem(r, 1);
        // Hands the panel the selection event directly, so the rows read next belong to this page.
        panel->OnChildEvent(panel->mPages, CEVENT_ITEMSELECTED, 0, 0);
        GListItemTable& table = panel->mStats->GetTable();
        for (int row = 0; row < table.GetRowCount(); ++row) {
            const std::string text = Narrow(table.GetItemText(row, 0));
            EXPECT_TRUE(InWords(text)) << "page " << page << ": " << text;
            // The pages without figures say so in a row of their own.
            if (table.GetRowCount() == 1 && text == Narrow(GUIStr(uint32_t(LookupTextKey("kTxtNone", nullptr)))))
                continue;
            // One digit anywhere is enough; the values themselves aren't compared.
            EXPECT_NE(text.find_first_of("0123456789"), std::string::npos) << "page " << page << ": " << text;
            ++rows;
        }
    }
    // At least 22 rows with figures, which also fails the test if the loops found nothing to
    // check.
    EXPECT_GE(rows, 11 + 4 + 4 + 3) << "the overview, the two event pages and the difficulties";
}

}  // namespace
