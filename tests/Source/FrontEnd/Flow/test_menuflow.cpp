// The menu loop: the screen stack and the flow codes screens end with.
#include <gtest/gtest.h>

#include "Source/FrontEnd/Driver/ZOLTDisplayDriver.h"
#include "Source/FrontEnd/Dialogs/MMsgBox.h"
#include "tests/Source/FrontEnd/FlowTestEnv.h"

namespace {

using flowtest::Ran;
using flowtest::Script;
using flowtest::Step;

void push(FrontEnd* fe, const char* instance) { fe->PushScreen(GUIStr(instance), GUIStr("FlowScreen")); }

class MenuFlow : public flowtest::Env {
protected:
    void SetUp() override {
        flowtest::Env::SetUp();
        if (HasFatalFailure()) return;
        WriteInterfaces({"A.FlowScreen", "B.FlowScreen", "C.FlowScreen", "Main.MainMenu", "MainF.MainMenu",
                         "Brakhan.TreeScreen", "Championship.TreeScreen", "TourneyStatus.TourneyStatus",
                         "Multiplayer.MultiplayerScreen", "TrackList.GInterface"});
    }
};

TEST_F(MenuFlow, TheStackIsLastInFirstOutAndGoesWhenEmpty) {
    EXPECT_TRUE(fe->IsScreenStackEmpty());
    EXPECT_EQ(fe->GetTopScreen(), nullptr);
    fe->PopScreen();  // nothing to pop
    push(fe, "A");
    push(fe, "B");
    ASSERT_NE(fe->GetTopScreen(), nullptr);
    EXPECT_TRUE(fe->GetTopScreen()->mInstance.EqualsText("B"));
    EXPECT_EQ(fe->GetScreenCount(), 2u);
    fe->PopScreen();
    EXPECT_TRUE(fe->GetTopScreen()->mInstance.EqualsText("A"));
    fe->PopScreen();
    EXPECT_TRUE(fe->IsScreenStackEmpty());
    EXPECT_EQ(fe->mScreenStack, nullptr) << "the stack is deleted once empty";
    push(fe, "A");
    push(fe, "B");
    fe->ClearScreenStack();
    EXPECT_EQ(fe->mScreenStack, nullptr);
}

// RunScreens("A") with the stack as the steps leave it: what it returns and
// which screens ran.
struct ScreensCase {
    const char* name;
    std::vector<Step> script;
    int result;
    std::vector<std::string> ran;
};

TEST_F(MenuFlow, RunScreensFollowsTheStackAndTheCodes) {
    auto pop = [](FrontEnd* f, GUI*) { f->PopScreen(); };
    auto clear = [](FrontEnd* f, GUI*) { f->ClearScreenStack(); };
    auto pushB = [](FrontEnd* f, GUI*) { push(f, "B"); };
    const ScreensCase cases[] = {
        {"back from the only screen: 5 on an empty stack", {{"A", 5, pop}}, 5, {"A"}},
        {"16 after emptying the stack", {{"A", 16, clear}}, 7, {"A"}},
        {"16 runs the top again", {{"A", 16, nullptr}, {"A", 6, clear}}, 6, {"A", "A"}},
        {"forward, then the race", {{"A", 4, pushB}, {"B", 4, clear}}, 4, {"A", "B"}},
        {"forward, back, quit", {{"A", 4, pushB}, {"B", 5, pop}, {"A", 6, clear}}, 6, {"A", "B", "A"}},
        {"a code with entries left goes on", {{"A", 2, nullptr}, {"A", 3, clear}}, 3, {"A", "A"}},
    };
    for (const ScreensCase& c : cases) {
        SCOPED_TRACE(c.name);
        Script().assign(c.script.begin(), c.script.end());
        Ran().clear();
        EXPECT_EQ(fe->RunScreens(GUIStr("A"), GUIStr("FlowScreen")), c.result);
        EXPECT_EQ(Ran(), c.ran);
        EXPECT_TRUE(Script().empty());
        EXPECT_EQ(fe->mCurrentInterface, nullptr);
        fe->ClearScreenStack();
    }
}

TEST_F(MenuFlow, AScreenThatCannotBeMadeEndsTheLoopWith7) {
    const struct {
        const char* instance;
        const char* className;
    } cases[] = {{"Missing", "FlowScreen"}, {"A", "NoSuchScreenClass"}, {"", "FlowScreen"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.instance + std::string(".") + c.className);
        Ran().clear();
        EXPECT_EQ(fe->RunScreens(GUIStr(c.instance), GUIStr(c.className)), kFlowCannotRun);
        EXPECT_TRUE(Ran().empty());
        fe->ClearScreenStack();
    }
}

// RunMenus by type: the stack it builds below the screen it runs.
TEST_F(MenuFlow, RunMenusBuildsTheStackOfItsType) {
    struct Case {
        int type;
        int gameMode;
        bool minfront;
        const char* runs;
        std::vector<std::string> below;  // top first
    };
    const Case cases[] = {
        {0, 0, false, "Main", {}},
        {3, 0, false, "Main", {}},
        {8, 0, true, "TrackList", {"Left"}},
        {25, 0, false, "TourneyStatus", {"Main", "Left"}},
        {25, 2, false, "TourneyStatus", {"Brakhan", "Main", "Left"}},
        {25, 3, false, "TourneyStatus", {"Championship", "Main", "Left"}},
        {26, 0, false, "Brakhan", {"Main"}},
        {27, 0, false, "Championship", {"Main"}},
        {29, 0, false, "Multiplayer", {"Main"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        fe->ClearScreenStack();
        push(fe, "Left");  // what an earlier visit left
        rules->mGameMode = c.gameMode;
        gOptions.flags[OPT_minfront] = c.minfront ? 1 : 0;
        std::vector<std::string> seen;
        // The names below the running screen, top first.
        Script().assign({Step{c.runs, kFlowNextScreen, [&seen](FrontEnd* f, GUI*) {
                                  for (uint32_t i = 1; i < f->GetScreenCount(); ++i)
                                      seen.push_back(flowtest::Narrow(
                                          static_cast<FrontEnd::ScreenEntry*>(f->mScreenStack->GetAt(i))->mInstance));
                                  f->ClearScreenStack();
                              }}});
        Ran().clear();
        EXPECT_EQ(fe->RunMenus(c.type), kFlowNextScreen);
        EXPECT_EQ(Ran(), std::vector<std::string>{c.runs});
        EXPECT_EQ(seen, c.below);
    }
}

TEST_F(MenuFlow, AFrenchProfileRunsTheFrenchMainMenu) {
    rules->SetSetting(kSettingLanguage, 1);
    Script().assign({Step{"MainF", kFlowQuit, [](FrontEnd* f, GUI*) { f->ClearScreenStack(); }}});
    EXPECT_EQ(fe->RunMenus(0), kFlowQuit);
    EXPECT_EQ(Ran(), std::vector<std::string>{"MainF"});
}

// A screen that cannot be made never starts a race: the menus go back to
// the screen below it, and with none the game ends.
TEST_F(MenuFlow, AMissingScreenGoesBackToTheMenuBelowInsteadOfRacing) {
    // (Ended with 2: the game's own main menu empties the stack on 4.)
    Script().assign({Step{"Main", kFlowAccept, [](FrontEnd* f, GUI*) { push(f, "Missing"); }},
                     Step{"Main", kFlowQuit, [](FrontEnd* f, GUI*) { f->ClearScreenStack(); }}});
    EXPECT_EQ(fe->RunMenus(0), kFlowQuit);
    EXPECT_EQ(Ran(), (std::vector<std::string>{"Main", "Main"}));

    WriteInterfaces({"A.FlowScreen"});  // no main menu at all
    Ran().clear();
    Script().clear();
    EXPECT_EQ(fe->RunMenus(0), kFlowQuit) << "nothing to show: the game ends rather than racing";
    EXPECT_TRUE(Ran().empty());
}

// A last profile the start could not load is told of once, over the first
// menu, with its name.
TEST_F(MenuFlow, TheFirstMenuTellsOfALastProfileThatCouldNotBeLoaded) {
    const int mode = MMsgBox::SetUnattended(1);
    fe->mUnloadedProfile = GUIStr("Ann");
    int shown = MMsgBox::ShownCount();
    Script().assign({Step{"A", kFlowQuit, [](FrontEnd* f, GUI*) { f->ClearScreenStack(); }}});
    fe->RunScreens(GUIStr("A"), GUIStr("FlowScreen"));
    EXPECT_EQ(MMsgBox::ShownCount(), shown + 1);
    EXPECT_EQ(MMsgBox::LastFlags(), uint32_t(MSGBOX_OK | MSGBOX_SOUND));
    shown = MMsgBox::ShownCount();
    Script().assign({Step{"A", kFlowQuit, [](FrontEnd* f, GUI*) { f->ClearScreenStack(); }}});
    fe->RunScreens(GUIStr("A"), GUIStr("FlowScreen"));
    EXPECT_EQ(MMsgBox::ShownCount(), shown) << "once";
    MMsgBox::SetUnattended(mode);
}

TEST_F(MenuFlow, TheFirstScreenOfTheRunNamesBothProfiles) {
    PlayerProfile* one = rules->GetDriverProfile(0);
    PlayerProfile* two = rules->GetDriverProfile(1);
    one->mName[0] = 0;
    std::strcpy(two->mName, "Renamed");
    Script().assign({Step{"A", kFlowQuit, [](FrontEnd* f, GUI*) { f->ClearScreenStack(); }}});
    fe->RunScreens(GUIStr("A"), GUIStr("FlowScreen"));
    EXPECT_TRUE(fe->mProfilesNamed);
    EXPECT_STRNE(two->mName, "Renamed");
    // Player 1's profile loaded at start keeps its own name.
    fe->mProfilesNamed = false;
    std::strcpy(one->mName, "Loaded");
    Script().assign({Step{"A", kFlowQuit, [](FrontEnd* f, GUI*) { f->ClearScreenStack(); }}});
    fe->RunScreens(GUIStr("A"), GUIStr("FlowScreen"));
    EXPECT_STREQ(one->mName, "Loaded");
    std::strcpy(one->mName, "Renamed");
    Script().assign({Step{"A", kFlowQuit, [](FrontEnd* f, GUI*) { f->ClearScreenStack(); }}});
    fe->RunScreens(GUIStr("A"), GUIStr("FlowScreen"));
    EXPECT_STREQ(one->mName, "Renamed") << "later runs leave the names";
}

}  // namespace

namespace {

// One display driver at a time: the menus' with the UI class lent the
// track's pool, the race's with the UI class's own pool; a side already
// taken is kept as it is.
TEST_F(MenuFlow, TheMenuAndRaceSidesTakeTurnsWithTheUiClass) {
    scratch.makeDir("system");
    ASSERT_TRUE(scratch.write("system/GDC.INI", "[VIEWSPACE]\r\nPC=[0, 0] 640, 480\r\n"));
    fe->mMenuDriver = nullptr;  // the environment's driver is not the front end's
    const int32_t ownUi = CLASS_UI;
    fe->UseMenuDisplayDriver();
    ZOLTDisplayDriver* menus = fe->mMenuDriver;
    ASSERT_NE(menus, nullptr);
    EXPECT_EQ(fe->mRaceDriver, nullptr);
    EXPECT_EQ(CLASS_UI, CLASS_TRACK);
    EXPECT_EQ(fe->mDesignRect, GRect(0, 0, 640, 480)) << "read from SYSTEM\\GDC.INI";
    fe->UseMenuDisplayDriver();
    EXPECT_EQ(fe->mMenuDriver, menus) << "not made again";
    EXPECT_EQ(CLASS_UI, CLASS_TRACK);
    EXPECT_EQ(fe->UseRaceDisplayDriver(), 0);
    EXPECT_EQ(fe->mMenuDriver, nullptr);
    ASSERT_NE(fe->mRaceDriver, nullptr);
    EXPECT_EQ(CLASS_UI, ownUi);
    fe->UseMenuDisplayDriver();
    EXPECT_EQ(fe->mRaceDriver, nullptr);
    EXPECT_EQ(CLASS_UI, CLASS_TRACK);
    fe->DeInit();
    EXPECT_EQ(fe->mMenuDriver, nullptr);
    EXPECT_EQ(CLASS_UI, ownUi) << "the UI class is its own again";
}

}  // namespace
