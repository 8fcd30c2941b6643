// The first menu from the demo's layouts: Enter on its first button starts
// the race, Escape and its exit button leave the game.
#include <gtest/gtest.h>

#include "Source/Core/Options.h"
#include "Source/FrontEnd/Screens/MainMenu.h"
#include "gui/GInputDevice.h"
#include "tests/Source/FrontEnd/FrontEndTestEnv.h"

namespace {

class MainMenuTest : public fetest::FrontEndEnv {
protected:
    void SetUp() override {
        FrontEndEnv::SetUp();
        savedNoFrustration = gOptions.flags[OPT_nofrustration];
        savedAiCars = gOptions.flags[OPT_aicars];
        gOptions.flags[OPT_aicars] = 0;
    }
    void TearDown() override {
        if (menu) {
            menu->EndModal();
            GUI_DestroyWidget(menu);
        }
        gOptions.flags[OPT_nofrustration] = savedNoFrustration;
        gOptions.flags[OPT_aicars] = savedAiCars;
        FrontEndEnv::TearDown();
    }
    // The menu as the menu loop makes and starts it.
    void Open() {
        fe->PushScreen(GUIStr("Main"), GUIStr("MainMenu"));
        menu = GUI_CreateInterface("Main", "MainMenu");
        ASSERT_NE(menu, nullptr);
        ASSERT_NE(menu->BeginModal(), 0);
    }
    void Press(uint32_t key) {
        GUI* focus = GUI_GetFocusWidget();
        (focus ? focus : menu)->PostEvent(GEVENT_KEYDOWN, key, 0);
        GUI_DispatchMessages();
    }

    GUI* menu = nullptr;
    int32_t savedNoFrustration = 0;
    int32_t savedAiCars = 0;
};

TEST_F(MainMenuTest, EnterOnTheFirstButtonStartsTheQuickRace) {
    Open();
    GUI* focus = GUI_GetFocusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_STREQ(focus->GetName().GetNarrow(), "<QuickRace>");
    Press(GKEY_RETURN);
    EXPECT_EQ(menu->mExitCode, kFlowNextScreen);
    EXPECT_TRUE(fe->IsScreenStackEmpty()) << "the menus end: the race runs";
    EXPECT_EQ(rules->mGameMode, 0) << "a quick race";
    EXPECT_EQ(rules->mCopsOn, 1) << "with the police on the road";
    EXPECT_EQ(rules->mAIRacers, 3);
    EXPECT_EQ(rules->mTotalEntries, rules->mHumanPlayers + 3);
    EXPECT_EQ(rules->mLaps, 3);
}

TEST_F(MainMenuTest, TheOptionsAndProfilesButtonsGoOnWithoutARace) {
    struct Case {
        int downs;
        const char* instance;
        const char* className;
    } const cases[] = {{1, "Options", "OptionsScreen"}, {2, "DriverProfile", "GInterface"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.instance);
        Open();
        rules->mGameMode = 1;
        for (int i = 0; i < c.downs; ++i) Press(GKEY_DOWN);
        Press(GKEY_RETURN);
        EXPECT_EQ(menu->mExitCode, kFlowNextScreen);
        ASSERT_EQ(fe->GetScreenCount(), 2u) << "the screen above the menu";
        EXPECT_TRUE(fe->GetTopScreen()->mInstance.EqualsText(c.instance));
        EXPECT_TRUE(fe->GetTopScreen()->mClass.EqualsText(c.className));
        EXPECT_EQ(rules->mGameMode, 1) << "no race is set up";
        menu->EndModal();
        GUI_DestroyWidget(menu);
        menu = nullptr;
        fe->ClearScreenStack();
    }
}

TEST_F(MainMenuTest, EscapeLeavesTheGameWithNoFrustration) {
    gOptions.flags[OPT_nofrustration] = 1;
    Open();
    Press(GKEY_ESCAPE);
    EXPECT_EQ(menu->mExitCode, kFlowQuit);
}

TEST_F(MainMenuTest, EscapeAnsweredNoKeepsTheMenu) {
    gOptions.flags[OPT_nofrustration] = 0;
    Open();
    Press(GKEY_ESCAPE);
    EXPECT_EQ(menu->mExitCode, 0);
}

TEST_F(MainMenuTest, TheExitButtonLeavesTheGame) {
    gOptions.flags[OPT_nofrustration] = 1;
    Open();
    for (const char* button : {"<Options>", "<Profiles>", "<Exit>"}) {
        Press(GKEY_DOWN);
        GUI* focus = GUI_GetFocusWidget();
        ASSERT_NE(focus, nullptr);
        EXPECT_STREQ(focus->GetName().GetNarrow(), button);
    }
    Press(GKEY_RETURN);
    EXPECT_EQ(menu->mExitCode, kFlowQuit);
}

}  // namespace
