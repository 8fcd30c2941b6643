// The first menu from the demo's layouts: the modes it offers, the race
// set-up every exit leaves, the focus it remembers, the single challenge's way
// to the car selection, the second copy of the game that quits, and Escape and
// the exit button that leave the game.
#include <gtest/gtest.h>

#include "Source/Core/Options.h"
#include "Source/FrontEnd/Dialogs/MMsgBox.h"
#include "Source/FrontEnd/Hud/MTicker.h"
#include "Source/FrontEnd/Screens/MainMenu.h"
#include "Source/World/Track/TrackManager.h"
#include "gui/GInputDevice.h"
#include "gui/GMemBlock.h"
#include "tests/Source/FrontEnd/DemoTexts.h"
#include "tests/Source/FrontEnd/FrontEndTestEnv.h"
#include "tests/Source/FrontEnd/PlayerHands.h"

namespace {

bool sHolds = true;
bool sAcquires = true;
bool HoldsLock() { return sHolds; }
bool AcquiresLock() { return sAcquires; }

// Runs the main menu against a track list of the test's own. SetUp and TearDown both reset the
// remembered focus, because it is static and outlives each menu; the no-frustration option is
// global and is put back as it was.
class MainMenuTest : public fetest::FrontEndEnv {
protected:
    void SetUp() override {
        FrontEndEnv::SetUp();
        savedNoFrustration = gOptions.flags[OPT_nofrustration];
        MainMenu::SetRememberedFocus(0);
        tracks = new ("TrackManager", CLASS_LEVEL) TrackManager();
        gSystemManager->SetSlot(SLOT_TRACKMANAGER, tracks);
        // One entry more than kListedTrack, so that the index kListedTrack is the last named track
        // of the list.
        NameTracks(TrackManager::kListedTrack + 1);
    }
    void TearDown() override {
        Close();
        gOptions.flags[OPT_nofrustration] = savedNoFrustration;
        MainMenu::SetRememberedFocus(0);
        SetMainMenuInstanceLock(nullptr, nullptr);
        sHolds = sAcquires = true;
        FrontEndEnv::TearDown();
    }
    // A track list of `count` named entries.
    void NameTracks(int count) {
        // Blanks the whole array first, so that names from a longer list do not linger behind a
        // shorter one. The selected track is left alone, which
        // TheResetTrackIsHeldWithinTheTrackList relies on.
        for (TrackListEntry& t : tracks->mTracks) t = TrackListEntry{};
        tracks->mTrackCount = count;
        for (int i = 0; i < count; ++i) std::snprintf(tracks->mTracks[i].name, sizeof tracks->mTracks[i].name, "trk%d", i % 100);
    }
    // The menu as the menu loop makes and starts it.
    void Open() {
        fe->PushScreen(GUIStr("Main"), GUIStr("MainMenu"));
        menu = GUI_CreateInterface("Main", "MainMenu");
        ASSERT_NE(menu, nullptr);
        ASSERT_NE(menu->BeginModal(), 0);
    }
    void Close() {
        // May be called with no menu open: many tests close the menu themselves and TearDown calls
        // this once more. Setting the pointer to null at the end is what makes the second call
        // harmless.
        if (!menu) return;
        menu->EndModal();
        GUI_DestroyWidget(menu);
        menu = nullptr;
    }
    void Press(uint32_t key) {
        // With nothing focused the key goes to the menu itself, so Escape still arrives.
        GUI* focus = GUI_GetFocusWidget();
        (focus ? focus : menu)->PostEvent(GEVENT_KEYDOWN, key, 0);
        GUI_DispatchMessages();
    }
    // The single challenge's named handler alone, without the rest of the
    // button's press.
    static void PressHandlerOnly(GUI* button) {
        int called = 0;
        // Finds the handler by its name and event in the toolkit's list of hooks. The count must
        // end at 1, so a handler that is missing or registered twice fails here.
        for (GHookEntry* e = GUI_GetHookEntryList(); e; e = e->mNext)
            if (std::strcmp(e->mHandlerName, "MainMenu_SingleChallenge") == 0 && e->mEvent == BEVENT_PRESSED) {
                EXPECT_EQ(e->mFunction(button, BEVENT_PRESSED, 0, 0), 0) << "the button's own press follows";
                ++called;
            }
        EXPECT_EQ(called, 1);
    }
    static std::string Focused() {
        GUI* focus = GUI_GetFocusWidget();
        return focus && focus->GetName().GetNarrow() ? focus->GetName().GetNarrow() : "";
    }
    // Lists the stack from the top down as "instance.class" and empties it on the way, so a test
    // can ask only once for the same stack.
    std::vector<std::string> Stack() const {
        std::vector<std::string> out;
        while (!fe->IsScreenStackEmpty()) {
            out.push_back(narrow(fe->GetTopScreen()->mInstance) + "." + narrow(fe->GetTopScreen()->mClass));
            fe->PopScreen();
        }
        return out;
    }
    static std::string narrow(GUIStr s) { return s.MakeNarrow() && s.GetNarrow() ? s.GetNarrow() : ""; }
    // Every value the reset writes, set to something else.
    void Scramble() {
        // The value 5 is none of the values ExpectDefaultSetUp looks for, so a setting that the
        // reset passes over is noticed. The slots, the cops and the track below differ from their
        // defaults in the same way.
        for (int setting : {kSettingRaceType, kSettingHumanPlayers, kSettingCopsOn, kSettingAIRacers,
                            kSettingOpponentClass, kSettingDifficulty, kSettingTrafficLevel, kSettingRaceCount,
                            kSettingLaps})
            rules->SetSetting(setting, 5);
        rules->mPlayerCarSlot[0] = 3;
        rules->mPlayerCarSlot[1] = 4;
        rules->mAICops = 0;
        tracks->SelectTrack(2);
    }
    // The set-up for one player against two opponents. A car slot of -1 means that player two has
    // none.
    void ExpectDefaultSetUp() const {
        EXPECT_EQ(rules->GetSetting(kSettingRaceType), 0);
        EXPECT_EQ(rules->GetSetting(kSettingHumanPlayers), 1);
        EXPECT_EQ(rules->mPlayerCarSlot[0], 0);
        EXPECT_EQ(rules->mPlayerCarSlot[1], -1);
        EXPECT_EQ(rules->GetSetting(kSettingCopsOn), 1);
        EXPECT_EQ(rules->mAICops, 1);
        EXPECT_EQ(rules->GetSetting(kSettingAIRacers), 2);
        EXPECT_EQ(rules->GetSetting(kSettingOpponentClass), 8);
        EXPECT_EQ(rules->GetSetting(kSettingDifficulty), 2);
        EXPECT_EQ(rules->GetSetting(kSettingTrafficLevel), 0);
        EXPECT_EQ(rules->GetSetting(kSettingRaceCount), 1);
        EXPECT_EQ(rules->GetSetting(kSettingLaps), 2);
    }

    GUI* menu = nullptr;
    TrackManager* tracks = nullptr;
    int32_t savedNoFrustration = 0;
};

TEST_F(MainMenuTest, OnlyTheSingleChallengeIsOfferedAmongTheModes) {
    Open();
    for (const char* mode : {"<QuickRace>", "<Brakhan>", "<Championship>", "<Multiplayer>"}) {
        GUI* button = menu->FindChild(mode);
        ASSERT_NE(button, nullptr) << mode;
        EXPECT_FALSE(button->IsEnabled()) << mode;
    }
    for (const char* open : {"<SingleChallenge>", "<Options>", "<Profiles>", "<Exit>"}) {
        GUI* button = menu->FindChild(open);
        ASSERT_NE(button, nullptr) << open;
        EXPECT_TRUE(button->IsEnabled()) << open;
    }
    // With no remembered focus the menu starts on this button.
    EXPECT_EQ(Focused(), "<SingleChallenge>");
    // Going down passes over the closed modes.
    for (const char* next : {"<Options>", "<Profiles>", "<Exit>"}) {
        // These steps fix the distances other tests count on: one press down to Options, two to
        // Profiles, three to Exit.
        Press(GKEY_DOWN);
        EXPECT_EQ(Focused(), next);
    }
}

TEST_F(MainMenuTest, BeginningGivesPlayerOneTheFirstCarSlotAndPlayerTwoNone) {
    // Both slots start with values the menu does not write, so the expected 0 and -1 can only come
    // from its beginning.
    rules->mPlayerCarSlot[0] = 5;
    rules->mPlayerCarSlot[1] = 6;
    Open();
    EXPECT_EQ(rules->mPlayerCarSlot[0], 0);
    EXPECT_EQ(rules->mPlayerCarSlot[1], -1);
}

TEST_F(MainMenuTest, EveryExitLeavesTheSingleRaceSetUp) {
    // With the option on, the exit button and Escape leave without asking; otherwise the box would
    // be answered No and the menu would stay.
    gOptions.flags[OPT_nofrustration] = 1;
    struct Case {
        const char* how;
        int downs;
        uint32_t key;
        int code;
    } const cases[] = {
        {"single challenge", 0, GKEY_RETURN, kFlowNextScreen},
        {"options", 1, GKEY_RETURN, kFlowNextScreen},
        {"profiles", 2, GKEY_RETURN, kFlowNextScreen},
        {"exit button", 3, GKEY_RETURN, kFlowQuit},
        {"escape", 0, GKEY_ESCAPE, kFlowQuit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // A menu reopens on the button that last had the focus. Without this reset the presses
        // down would be counted from the previous case's button, not from the single challenge.
        MainMenu::SetRememberedFocus(0);
        Open();
        // Done after opening because the menu's beginning already writes the car slots; this way
        // the defaults found later come from the exit.
        Scramble();
        for (int i = 0; i < c.downs; ++i) Press(GKEY_DOWN);
        Press(c.key);
        EXPECT_EQ(menu->mExitCode, c.code);
        ExpectDefaultSetUp();
        EXPECT_EQ(tracks->mSelectedIndex, 10);
        EXPECT_STREQ(tracks->mSelectedName, "trk10");
        Close();
        fe->ClearScreenStack();
    }
}

// The default track entry is held within the track list: a shorter list
// races its last named entry, a list without names keeps the current track.
TEST_F(MainMenuTest, TheResetTrackIsHeldWithinTheTrackList) {
    // The reset wants entry 10. With 4 entries it takes the last, 3; with 11 entries named only up
    // to 5 it steps back to 5; with no names, or no entries at all, the track 1 chosen beforehand
    // stays.
    struct Case {
        int count;
        int blankFrom;  // entries from here on have no name
        int selected;
        const char* name;
    } const cases[] = {
        {11, 11, 10, "trk10"}, {20, 20, 10, "trk10"}, {4, 4, 3, "trk3"}, {11, 6, 5, "trk5"}, {11, 0, 1, "trk1"},
        {0, 0, 1, "trk1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " entries, names below " << c.blankFrom);
        // A list of two entries makes track 1 a valid choice before each case. The choice then
        // survives the change to the case's own list, which shows whether the reset kept it or
        // replaced it.
        NameTracks(2);
        tracks->SelectTrack(1);
        NameTracks(c.count);
        for (int i = c.blankFrom; i < c.count; ++i) tracks->mTracks[i].name[0] = 0;
        MainMenu::ResetRaceSetup();
        EXPECT_EQ(tracks->mSelectedIndex, c.selected);
        EXPECT_STREQ(tracks->mSelectedName, c.name);
    }
}

TEST_F(MainMenuTest, ComingBackFocusesTheButtonThatHadTheFocus) {
    Open();
    EXPECT_EQ(Focused(), "<SingleChallenge>") << "nothing remembered yet";
    Press(GKEY_DOWN);
    Press(GKEY_DOWN);
    ASSERT_EQ(Focused(), "<Profiles>");
    Press(GKEY_RETURN);
    ASSERT_EQ(menu->mExitCode, kFlowNextScreen);
    // The focus is kept as a checksum of the button's name rather than as a pointer, so it still
    // fits the button of a menu made later.
    EXPECT_EQ(MainMenu::GetRememberedFocus(), uint32_t(GCrc::FromString("<Profiles>")));
    Close();
    fe->ClearScreenStack();
    Open();
    EXPECT_EQ(Focused(), "<Profiles>");
}

TEST_F(MainMenuTest, TheSingleChallengeLeadsToTheCarSelection) {
    // Starts from 0 so that the 1 found below was set by the press.
    rules->mGameMode = 0;
    Open();
    Press(GKEY_RETURN);
    EXPECT_EQ(menu->mExitCode, kFlowNextScreen);
    EXPECT_TRUE(MainMenu::IsSingleChallenge());
    EXPECT_EQ(rules->mGameMode, 1);
    EXPECT_EQ(Stack(), (std::vector<std::string>{"CarSelect.CarSelectScreen", "Main.MainMenu"}))
        << "Back from the car selection returns to the menu";
}

TEST_F(MainMenuTest, TheSingleChallengeReplacesTheScreenItsButtonNamed) {
    Open();
    GUI* single = menu->FindChild("<SingleChallenge>");
    ASSERT_NE(single, nullptr);
    // A layout whose button goes on to another screen after the handler.
    PressHandlerOnly(single);
    // Stands in for what the button's own press would do after the handler. On exit this screen
    // must give way to the car selection, not stay beneath it.
    fe->PushScreen(GUIStr("Options"), GUIStr("OptionsScreen"));
    menu->Exit(kFlowNextScreen);
    EXPECT_EQ(Stack(), (std::vector<std::string>{"CarSelect.CarSelectScreen", "Main.MainMenu"}));
}

TEST_F(MainMenuTest, OtherExitsAndANewMenuForgetTheSingleChallenge) {
    Open();
    ASSERT_NE(menu->FindChild("<SingleChallenge>"), nullptr);
    Press(GKEY_RETURN);
    ASSERT_TRUE(MainMenu::IsSingleChallenge());
    Close();
    fe->ClearScreenStack();
    Open();
    // The mark outlives the closed menu and is cleared only by opening the next one. The focus is
    // back on the single challenge, so one press down reaches Options.
    EXPECT_FALSE(MainMenu::IsSingleChallenge()) << "cleared by the new menu";
    Press(GKEY_DOWN);
    Press(GKEY_RETURN);
    EXPECT_EQ(Stack(), (std::vector<std::string>{"Options.OptionsScreen", "Main.MainMenu"}));
}

TEST_F(MainMenuTest, TheSingleChallengeGivesALoneDriverAnOpponent) {
    // Only a lone player without opponents is given one. Two players already have each other and
    // keep 0, and a chosen number such as 3 is left as it is.
    struct Case {
        int32_t opponents, players, expected;
    } const cases[] = {{0, 1, 1}, {0, 2, 0}, {3, 1, 3}};
    Open();
    GUI* single = menu->FindChild("<SingleChallenge>");
    ASSERT_NE(single, nullptr);
    for (const Case& c : cases) {
        rules->SetSetting(kSettingAIRacers, c.opponents);
        rules->SetSetting(kSettingHumanPlayers, c.players);
        // The handler sets the mode to 1, so it goes back to 0 each round to show that this
        // round's call did it.
        rules->SetSetting(kSettingGameMode, 0);
        PressHandlerOnly(single);
        EXPECT_EQ(rules->GetSetting(kSettingAIRacers), c.expected);
        EXPECT_EQ(rules->GetSetting(kSettingGameMode), 1);
    }
}

TEST_F(MainMenuTest, ASecondCopyOfTheGameQuitsAtTheFirstIdlePass) {
    // Either answer is enough to go on: the lock is already held, or it can be taken now. The game
    // quits only when both fail.
    struct Case {
        bool holds, acquires;
        int code;
    } const cases[] = {{true, false, 0}, {false, true, 0}, {false, false, kFlowQuit}};
    SetMainMenuInstanceLock(&HoldsLock, &AcquiresLock);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "holds " << c.holds << ", acquires " << c.acquires);
        sHolds = c.holds;
        sAcquires = c.acquires;
        Open();
        // A second screen on the stack shows that quitting clears the whole stack and not just the
        // top.
        fe->PushScreen(GUIStr("Options"), GUIStr("OptionsScreen"));
        EXPECT_EQ(menu->mExitCode, 0) << "nothing happens before the idle pass";
        Idle();
        EXPECT_EQ(menu->mExitCode, c.code);
        EXPECT_EQ(fe->IsScreenStackEmpty(), c.code == kFlowQuit);
        Close();
        fe->ClearScreenStack();
    }
}

TEST_F(MainMenuTest, TheFocusedButtonsDescriptionScrollsInTheTicker) {
    Open();
    GUI* tickerWidget = menu->FindChild("<TITLEDATA>");
    ASSERT_NE(tickerWidget, nullptr);
    ASSERT_TRUE(tickerWidget->IsKindOf("MTicker"));
    auto* ticker = static_cast<MTicker*>(tickerWidget);
    for (const char* button : {"<Options>", "<Profiles>"}) {
        SCOPED_TRACE(button);
        Press(GKEY_DOWN);
        ASSERT_EQ(Focused(), button);
        GUIStr tip = menu->FindChild(button)->mToolTip;
        EXPECT_FALSE(tip.IsEmpty());
        EXPECT_TRUE(ticker->GetText().EqualsText(narrow(tip).c_str()));
        size_t messages = 0;
        // A message may be waiting or already shown, so both queues are counted together and the
        // total does not depend on how far the ticker has run.
        for (const auto* queue : {&ticker->Waiting(), &ticker->Shown()})
            for (const MTickerMessage* m : *queue) {
                ++messages;
                EXPECT_TRUE(m->mText.EqualsText(narrow(tip).c_str()));
                EXPECT_EQ(m->mFlags, uint32_t(MTF_HELD));
            }
        EXPECT_EQ(messages, 9u) << "the earlier button's messages are gone";
    }
}

TEST_F(MainMenuTest, EscapeLeavesTheGameWithNoFrustration) {
    gOptions.flags[OPT_nofrustration] = 1;
    Open();
    Press(GKEY_ESCAPE);
    EXPECT_EQ(menu->mExitCode, kFlowQuit);
}

TEST_F(MainMenuTest, EscapeAnsweredNoKeepsTheMenu) {
    // With the option off the exit box comes up and, with nobody to click, is answered No, so the
    // exit code stays 0.
    gOptions.flags[OPT_nofrustration] = 0;
    Open();
    Press(GKEY_ESCAPE);
    EXPECT_EQ(menu->mExitCode, 0);
}

// The Exit box asks in the game's words, from the text tables, never by the
// texts' keys: through the Exit button and through Escape.
TEST_F(MainMenuTest, TheExitBoxAsksInTheGamesWords) {
    // A fatal check inside a helper returns from the helper alone; the wrapper ends the test as
    // well.
    ASSERT_NO_FATAL_FAILURE(fetest::InstallDemoTexts());
    gOptions.flags[OPT_nofrustration] = 0;
    // Looks the key up in the same text tables the box uses, so the test holds no wording of its
    // own.
    const auto words = [](const char* key) {
        GUIStr text;
        EXPECT_TRUE(text.SetTextKey(key)) << key;
        text.MakeNarrow();
        return std::string(text.GetNarrow() ? text.GetNarrow() : "");
    };
    Open();
    // Both ways use the same menu, which the first No left open.
    for (int way = 0; way < 2; ++way) {
        SCOPED_TRACE(way == 0 ? "Exit button" : "Escape");
        const int shown = MMsgBox::ShownCount();
        if (way == 0) {
            for (int i = 0; i < 3; ++i) Press(GKEY_DOWN);
            ASSERT_EQ(Focused(), "<Exit>");
            Press(GKEY_RETURN);
        } else {
            Press(GKEY_ESCAPE);
        }
        ASSERT_EQ(MMsgBox::ShownCount(), shown + 1) << "the box was asked";
        EXPECT_EQ(MMsgBox::LastTitle(), words("kTxtExit"));
        EXPECT_EQ(MMsgBox::LastText(), words("kTxtAreYouSure"));
        // If a text were missing, both sides of the comparisons above might show the bare key and
        // agree; this catches that.
        EXPECT_EQ(std::string(MMsgBox::LastText()).find("kTxt"), std::string::npos);
        EXPECT_EQ(menu->mExitCode, 0) << "answered No";
    }
    Close();
    fetest::RemoveDemoTexts();
}

TEST_F(MainMenuTest, TheExitButtonLeavesTheGame) {
    gOptions.flags[OPT_nofrustration] = 1;
    Open();
    for (int i = 0; i < 3; ++i) Press(GKEY_DOWN);
    ASSERT_EQ(Focused(), "<Exit>");
    Press(GKEY_RETURN);
    EXPECT_EQ(menu->mExitCode, kFlowQuit);
    EXPECT_TRUE(fe->IsScreenStackEmpty());
}

// Each offered button of the shipped menu clicked: the screen it leads to,
// or the game left after the exit box's Yes.
TEST_F(MainMenuTest, EachOfferedButtonLeadsWhereItSaysWhenClicked) {
    gOptions.flags[OPT_nofrustration] = 0;
    // Turns off the automatic answers, so the exit box waits for a click. The earlier setting is
    // returned and put back at the end.
    const int unattended = MMsgBox::SetUnattended(0);
    struct Case {
        const char* button;
        int code;
        const char* top;  // the screen on top of the stack afterwards; "" none
    } const cases[] = {
        {"<SingleChallenge>", kFlowNextScreen, "CarSelect"},
        {"<Options>", kFlowNextScreen, "Options"},
        {"<Profiles>", kFlowNextScreen, "DriverProfile"},
        {"<Exit>", kFlowQuit, ""},
    };
    Hands* hands = Hands::Install();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        MainMenu::SetRememberedFocus(0);
        fe->ClearScreenStack();
        Open();
        // The clicks are laid down before PlayOn carries them out, so the one for the exit box is
        // ready when the box appears.
        hands->Wait(2).Click(c.button).Wait(3);
        if (c.code == kFlowQuit) hands->Click("<B0>").Wait(3);  // the exit box's Yes
        EXPECT_EQ(hands->PlayOn(menu), c.code);
        // A click whose button was not found is listed as missed, which would otherwise look like
        // a button that did nothing.
        EXPECT_TRUE(hands->missed.empty());
        const auto* top = fe->GetTopScreen();
        EXPECT_EQ(top ? narrow(top->mInstance) : std::string(), c.top);
        Close();
    }
    MMsgBox::SetUnattended(unattended);
}

}  // namespace
