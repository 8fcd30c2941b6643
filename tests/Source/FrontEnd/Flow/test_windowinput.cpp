// The player's keys and clicks on the game's window, through the window's
// events and the game's message pump into the menus, in the whole game on
// the demo's data and shipped layouts (the null graphics device: no picture
// is looked at). Taps shorter than a pass of the menus still count, each one
// in its order, also across a change of screen; the Yes/No boxes answer to
// the arrow keys, Tab, Return and a single click.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Source/FrontEnd/Dialogs/MMsgBox.h"
#include "Source/FrontEnd/Widgets/ValueControls.h"
#include "tests/support/WholeGameFlow.h"

namespace {

using testsupport::ScriptStep;

constexpr uint32_t kEscape = 1, kTab = 15, kReturn = 28, kUp = 200, kLeft = 203, kRight = 205, kDown = 208;

std::string Focused() {
    GUI* focus = GUI_GetFocusWidget();
    return focus ? testsupport::NarrowName(focus) : "";
}

// While noted: every widget that takes the focus, and every screen made
// (a root widget begun; a screen may be over before it idles once).
std::vector<std::string>& FocusLog() {
    static std::vector<std::string> log;
    return log;
}
std::vector<std::string>& ScreenLog() {
    static std::vector<std::string> log;
    return log;
}
GResult NoteFocus(GUI* widget, int event, GParam, GParam) {
    if (event == GEVENT_FOCUSSET) FocusLog().push_back(testsupport::NarrowName(widget));
    return 0;
}
GResult NoteScreen(GUI* widget, int event, GParam, GParam) {
    if (event == GEVENT_BEGIN && !widget->GetParent()) ScreenLog().push_back(testsupport::NarrowName(widget));
    return 0;
}
// The hooks go with the toolkit when the game ends.
ScriptStep NoteFrom(const char* screen) {
    return {screen, 1, nullptr, ScriptStep::kCall, 0, [](GUI* s) {
                FocusLog() = {Focused()};
                ScreenLog() = {testsupport::NarrowName(s)};
                GUI_SetGlobalHook(GEVENT_FOCUSSET, &NoteFocus);
                GUI_SetGlobalHook(GEVENT_BEGIN, &NoteScreen);
            }};
}

// A step that taps the keys on the window, all before the game looks again.
ScriptStep Taps(const char* screen, int afterIdles, std::vector<uint32_t> keys) {
    return {screen, afterIdles, nullptr, ScriptStep::kCall, 0, [keys](GUI*) {
                for (uint32_t key : keys) testsupport::TapKey(key);
            }};
}

// The title ends on a click (a key within its first quarter second would not).
ScriptStep ClickTitle() {
    return {"TitleScreen", 2, nullptr, ScriptStep::kCall, 0, [](GUI*) { testsupport::ClickAt(20, 20); }};
}
// From the title on, the game asks before it is left (the start-up screen
// still took its short time).
ScriptStep AskBeforeLeaving() {
    return {"TitleScreen", 1, nullptr, ScriptStep::kCall, 0, [](GUI*) { gOptions.flags[OPT_nofrustration] = 0; }};
}

// The window's close box, for a run the script would otherwise leave waiting.
ScriptStep CloseOn(const char* screen, int afterIdles) {
    return {screen, afterIdles, nullptr, ScriptStep::kCall, 0, [](GUI*) { testsupport::PushCloseRequest(); }};
}

int RunGame(testsupport::Player* player) {
    player->backend = D3D8Backend::Null;
    player->giveUpAfterIdles = 3000;
    std::string why;
    const int exitCode = testsupport::RunScriptedGame(player, &why);
    EXPECT_NE(exitCode, -1) << why;
    return exitCode;
}

TEST(WindowInput, KeyTapsMoveTheMenuFocusEveryTimeAndInOrder) {
    testsupport::Player player;
    // Return on Exit leaves the game (nothing asks before it here).
    player.script = {ClickTitle(), NoteFrom("Main"), Taps("Main", 1, {kDown, kDown, kUp, kDown, kDown, kReturn}),
                     CloseOn("Main", 200)};
    EXPECT_EQ(RunGame(&player), 0);
    EXPECT_EQ(FocusLog(), (std::vector<std::string>{"<SingleChallenge>", "<Options>", "<Profiles>", "<Options>",
                                                    "<Profiles>", "<Exit>"}));
    EXPECT_EQ(player.next, 3u) << "left by Return on Exit, not by the close box";
    EXPECT_EQ(player.seen, (std::vector<std::string>{"LoadScreen", "TitleScreen", "Main"}));
}

// Keys pressed before the screen they are for is up wait for it: Options is
// chosen and opened, left with Escape, and the first Escape back on the
// menu leaves the game.
TEST(WindowInput, KeysTypedAheadReachTheScreensTheyAreFor) {
    testsupport::Player player;
    player.script = {ClickTitle(), NoteFrom("Main"), Taps("Main", 1, {kDown, kReturn, kEscape, kEscape}),
                     CloseOn("Main", 200)};
    EXPECT_EQ(RunGame(&player), 0);
    EXPECT_EQ(ScreenLog(), (std::vector<std::string>{"Main", "Options", "Main"}));
    EXPECT_EQ(player.next, 3u) << "left by the keys, not by the close box";
}

// Every Right on the options page chooser turns one page.
TEST(WindowInput, EachRightTapTurnsTheOptionsPage) {
    testsupport::Player player;
    static int page = -1;
    page = -1;
    player.script = {ClickTitle(), Taps("Main", 1, {kDown, kReturn}), Taps("Options", 1, {kRight, kRight, kRight}),
                     {"Options", 100, nullptr, ScriptStep::kCall, 0, [](GUI* screen) {
                          if (GUI* chooser = screen->FindChild("<PAGES>"))
                              page = static_cast<TypeSpinCtl*>(chooser)->GetSelection();
                          testsupport::PushCloseRequest();
                      }}};
    EXPECT_EQ(RunGame(&player), 0);
    EXPECT_EQ(page, 3);
}

// The boxes wait for the player here, as they do on a display.
class AttendedBoxes {
public:
    AttendedBoxes() : mWas(MMsgBox::SetUnattended(0)) {}
    ~AttendedBoxes() { MMsgBox::SetUnattended(mWas); }

private:
    int mWas;
};

// The box's buttons, in the order they took the focus.
std::vector<std::string> ButtonFocus() {
    std::vector<std::string> out;
    for (const std::string& name : FocusLog())
        if (name == "<B0>" || name == "<B1>") out.push_back(name == "<B0>" ? "Yes" : "No");
    return out;
}

// The Exit box (Yes, No; No focused first): every key that moves the focus
// moves it to the other button, and Return answers with the focused one.
TEST(WindowInput, TheExitBoxAnswersYesByKeyboard) {
    AttendedBoxes attended;
    testsupport::Player player;
    player.script = {AskBeforeLeaving(), ClickTitle(), NoteFrom("Main"), Taps("Main", 1, {kUp, kReturn}),
                     Taps("Message2b", 1, {kRight, kLeft, kDown, kUp, kTab, kReturn}), CloseOn("Message2b", 200)};
    EXPECT_EQ(RunGame(&player), 0);
    EXPECT_EQ(ButtonFocus(), (std::vector<std::string>{"No", "Yes", "No", "Yes", "No", "Yes"}));
    EXPECT_EQ(player.next, 5u) << "left by Yes, not by the close box";
    EXPECT_EQ(ScreenLog(), (std::vector<std::string>{"Main"})) << "Yes ends the game at once";
}

// Return on No goes back to the menu, and Escape answers No.
TEST(WindowInput, TheExitBoxAnswersNoByReturnOnNoAndByEscape) {
    AttendedBoxes attended;
    testsupport::Player player;
    static int boxes = 0;
    boxes = 0;
    player.script = {AskBeforeLeaving(), ClickTitle(), Taps("Main", 1, {kUp, kReturn}),
                     {"Message2b", 1, nullptr, ScriptStep::kCall, 0, [](GUI*) {
                          ++boxes;
                          testsupport::TapKey(kReturn);
                      }},
                     Taps("Main", 1, {kReturn}),
                     {"Message2b", 1, nullptr, ScriptStep::kCall, 0, [](GUI*) {
                          ++boxes;
                          testsupport::TapKey(kEscape);
                      }},
                     CloseOn("Main", 1)};
    EXPECT_EQ(RunGame(&player), 0);
    EXPECT_EQ(boxes, 2);
    EXPECT_EQ(player.next, player.script.size()) << "back on the menu after each box";
}

// One click on Yes answers the Exit box.
TEST(WindowInput, OneClickOnYesAnswersTheExitBox) {
    AttendedBoxes attended;
    testsupport::Player player;
    player.script = {AskBeforeLeaving(), ClickTitle(), Taps("Main", 1, {kUp, kReturn}),
                     {"Message2b", 2, nullptr, ScriptStep::kCall, 0, [](GUI* box) {
                          if (GUI* yes = box->FindChild("<B0>")) testsupport::ClickWidget(yes);
                      }},
                     CloseOn("Message2b", 200)};
    EXPECT_EQ(RunGame(&player), 0);
    EXPECT_EQ(player.next, 4u) << "left by the click, not by the close box";
}

// The screens that ran modally (the race's loading screen shows between
// two of them only when the load takes a while).
std::vector<std::string> Modal(const std::vector<std::string>& seen) {
    std::vector<std::string> out;
    for (const std::string& s : seen)
        if (s != "QuickRaceLoad") out.push_back(s);
    return out;
}

ScriptStep ClickChild(const char* screen, int afterIdles, const char* child) {
    return {screen, afterIdles, nullptr, ScriptStep::kCall, 0, [child](GUI* s) {
                if (GUI* w = s->FindChild(child)) testsupport::ClickWidget(w);
            }};
}

// Quit Race in the pause menu asks with a Yes/No box: one click on Yes
// leaves the race for the menus; there one close request ends the game.
TEST(WindowInput, OneClickOnYesLeavesTheRaceAndOneCloseRequestThenQuits) {
    AttendedBoxes attended;
    testsupport::Player player;
    player.script = {ClickTitle(),
                     Taps("Main", 1, {kReturn}),
                     Taps("CarSelect", 5, {kReturn}),
                     Taps("<STARTGRID>", 5, {kReturn}),
                     Taps("SimGUI", 5, {kEscape}),
                     ClickChild("<PAUSE>", 2, "<QUIT>"),
                     ClickChild("Message2b", 2, "<B0>"),
                     {"FeatureList", 2, nullptr, ScriptStep::kCall, 0, [](GUI*) { testsupport::ClickAt(20, 20); }},
                     CloseOn("TitleScreen", 2)};
    EXPECT_EQ(RunGame(&player), 0);
    EXPECT_EQ(player.next, player.script.size());
    const std::vector<std::string> expected = {"LoadScreen", "TitleScreen", "Main",      "CarSelect",
                                               "<STARTGRID>", "SimGUI",     "<PAUSE>",   "Message2b",
                                               "FeatureList", "TitleScreen"};
    EXPECT_EQ(Modal(player.seen), expected);
}

}  // namespace
