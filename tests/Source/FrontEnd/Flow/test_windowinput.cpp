// The player's keys and clicks on the game's window, through the window's
// events and the game's message pump into the menus, in the whole game on
// the demo's data and shipped layouts (the null graphics device: no picture
// is looked at). Taps shorter than a pass of the menus still count, each one
// in its order, also across a change of screen; the Yes/No boxes answer to
// the arrow keys, Tab, Return and a single click.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "Source/Core/Game/Controllers.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Game/PlayerProfile.h"
#include "Source/FrontEnd/Dialogs/MMsgBox.h"
#include "Source/FrontEnd/Profiles/DriverProfiles.h"
#include "Source/FrontEnd/Screens/ControllerScreen.h"
#include "Source/FrontEnd/Screens/TitleScreen.h"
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

// A press acts once, on the screen that had the focus when it was made:
// Return that ends the title leaves the menu on its first button, and the
// next Return opens the car selection, and its release there starts no race.
TEST(WindowInput, TheReturnThatEndsTheTitleActsOnlyThere) {
    testsupport::Player player;
    static std::string focus;
    focus.clear();
    player.script = {{"TitleScreen", 1, nullptr, ScriptStep::kCall, 0,
                      [](GUI* title) {
                          const bool ready = static_cast<GDialog*>(title)->mElapsed > kTitleKeyDelay;
                          testsupport::RepeatUnless(ready);
                          if (ready) testsupport::TapKey(kReturn);
                      }},
                     NoteFrom("Main"),
                     // Held down across the change of screen: let go on the car selection.
                     {"Main", 30, nullptr, ScriptStep::kCall, 0,
                      [](GUI*) {
                          focus = Focused();
                          testsupport::PushKey(kReturn, true);
                      }},
                     {"CarSelect", 2, nullptr, ScriptStep::kCall, 0,
                      [](GUI*) { testsupport::PushKey(kReturn, false); }},
                     CloseOn("CarSelect", 30)};
    EXPECT_EQ(RunGame(&player), 0);
    EXPECT_EQ(player.next, player.script.size()) << "screens: " << ::testing::PrintToString(player.seen);
    EXPECT_EQ(focus, "<SingleChallenge>");
    EXPECT_EQ(ScreenLog(), (std::vector<std::string>{"Main", "CarSelect"}))
        << "the menu stayed until the second Return, which opened the car selection";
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

// ---- the driver profiles and the controls page, by keys alone and by a pad alone

namespace {

constexpr uint32_t kBackspace = 14, kKeyX = 45;

// The save folder of a run: a scratch one, so the player's own is never touched.
class ProfileFolder {
public:
    ProfileFolder() : mPrevious(SetProfileFolderOverride(mDir.path().c_str())) {}
    ~ProfileFolder() { SetProfileFolderOverride(mPrevious); }
    bool Has(const std::string& name) const { return std::filesystem::exists(mDir.path() + "/" + name + ".sav"); }
    const std::string& Path() const { return mDir.path(); }

private:
    testsupport::TempDir mDir{"qrz_profilekeys"};
    const char* mPrevious;
};

PlayerProfile* PlayerOne() {
    GameRules* rules = GetGameRules();
    return rules ? rules->GetDriverProfile(0) : nullptr;
}

// A step that acts once the script reaches it.
ScriptStep Do(const char* screen, int afterIdles, std::function<void(GUI*)> act) {
    return {screen, afterIdles, nullptr, ScriptStep::kCall, 0, std::move(act)};
}

// What the runs saw.
struct Seen {
    std::string offered;                // the profile the chooser first offered to load
    std::string loaded;                 // the profile the chooser gave to load
    std::string deleted;                // and the one it gave to delete
    std::string nameAfterLoad;          // player 1's name after the load
    std::string remapText;              // the remap box's question
    int remapTextHeight = 0;            // and the height it has on the box
    uint32_t remapped = 0;              // the binding of the remapped action after the box
    std::vector<std::string> sliders;   // the dead-zone sliders' names, as shown
    std::string sliderValue;            // the first slider's value, as shown
    int deadZoneBefore = -1, deadZoneAfter = -1;  // the first axis's dead zone
    std::string focusOnTheProfiles;     // what had the focus when the profile screen came up
};
Seen gSeen;

// The chooser's profile as it stands.
std::string Chosen(GUI* chooser) {
    GUI* list = chooser->FindChild("<PROFILES>");
    if (!list || !list->IsKindOf("GToggleButton")) return "";
    auto* toggle = static_cast<GToggleButton*>(list);
    const int row = toggle->GetFirstSelected();
    const GListItem* item = row >= 0 ? toggle->GetItem(row, 0) : nullptr;
    GUIStr text = item ? item->mText : GUIStr();
    return text.MakeNarrow() && text.GetNarrow() ? text.GetNarrow() : "";
}

std::string Joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += n + " ";
    return out;
}

std::string Narrow(GUIStr text) { return text.MakeNarrow() && text.GetNarrow() ? text.GetNarrow() : ""; }

// The name in an input box's field.
std::string EditText(GUI* box) {
    GUI* edit = box->FindChild("<EDIT>");
    return edit ? Narrow(edit->GetText()) : "";
}

ControllerScreen* ControlsPage(GUI* options) {
    GUI* view = options ? options->FindChild("<VIEW>") : nullptr;
    GUI* page = view ? view->FindChild("Controls") : nullptr;
    return page && page->IsKindOf("ControllerScreen") ? static_cast<ControllerScreen*>(page) : nullptr;
}

// The first axis binding of player 1 and its dead zone (-1: none).
int FirstAxisDeadZone() {
    const PlayerProfile* p = PlayerOne();
    if (!p) return -1;
    for (uint32_t word : p->mBindings) {
        const Controllers::Binding b(word);
        if (b.Kind() != Controllers::kBindAxis) continue;
        const BindingTable::Entry* e = p->mBindingTable.Find(b.AxisIndex(), b.ZeroEnd(), b.FullEnd());
        return e ? e->mDeadZone : 0;
    }
    return -1;
}

void LookAtTheRemapBox(GUI* box) {
    if (GUI* text = box->FindChild("<TEXT>")) {
        gSeen.remapText = Narrow(text->GetText());
        gSeen.remapTextHeight = text->IsVisible() ? text->mBounds.height : 0;
    }
}

void LookAtTheDeadZones(GUI* dialog) {
    gSeen.deadZoneBefore = FirstAxisDeadZone();
    for (int i = 0; i < 6; ++i) {
        GUIStr tag;
        tag.FormatA("<AXIS_%d>", i);
        GUI* slider = dialog->FindChild(tag.GetNarrow());
        if (!slider || !slider->IsVisible()) continue;
        GUI* title = slider->FindChild("<TITLE>");
        gSeen.sliders.push_back(title ? Narrow(title->GetText()) : "");
    }
}

void LookAtTheFirstSlider(GUI* dialog) {
    GUI* slider = dialog->FindChild("<AXIS_0>");
    GUI* value = slider ? slider->FindChild("<VALUE>") : nullptr;
    GUI_Render(dialog->GetRoot());  // the value follows the slider as it is drawn
    gSeen.sliderValue = value ? Narrow(value->GetText()) : "";
}

// The boxes wait for the player from the title on; the start-up (which
// tells of the pad) runs as the tests' unattended runs do.
ScriptStep AttendFromTheTitle() {
    return Do("TitleScreen", 1, [](GUI*) { MMsgBox::SetUnattended(0); });
}
class UnattendedAfter {
public:
    UnattendedAfter() : mWas(MMsgBox::SetUnattended(1)) {}
    ~UnattendedAfter() { MMsgBox::SetUnattended(mWas); }

private:
    int mWas;
};

// The profile screen's buttons and the controls page's rows by keys: make
// Ann and Bob, load the other one by the chooser, save, delete one; change
// the gas's key; move the first dead zone.
TEST(WindowInput, AKeyboardPlayerMakesLoadsSavesAndDeletesProfilesAndSetsTheControls) {
    UnattendedAfter boxes;
    ProfileFolder saves;
    testsupport::VirtualPad pad;  // a pad with axes: the dead zones can be set
    ASSERT_TRUE(pad.Ready()) << SDL_GetError();
    gSeen = Seen{};
    testsupport::Player player;
    const auto enter = [](const char* box) { return Taps(box, 2, {kReturn}); };
    const auto make = [&](const char* name) {
        return std::vector<ScriptStep>{
            Taps("DriverProfile", 2, {kReturn}),
            Taps("CreateProfile", 2, {kBackspace, kBackspace, kBackspace, kBackspace, kBackspace, kBackspace}),
            // The typing once the keys have emptied the field, Return once it is in.
            Do("CreateProfile", 3, [name](GUI* box) {
                const bool empty = EditText(box).empty();
                testsupport::RepeatUnless(empty);
                if (empty) testsupport::TypeText(name);
            }),
            Do("CreateProfile", 4, [name](GUI* box) {
                const bool typed = EditText(box) == name;
                testsupport::RepeatUnless(typed);
                if (typed) testsupport::TapKey(kReturn);
            }),
            enter("Message1b"), enter("Message1b")};
    };
    player.script = {AttendFromTheTitle(), ClickTitle(), Taps("Main", 1, {kDown, kDown, kReturn}),
                     Do("DriverProfile", 1, [](GUI* s) {
                         gSeen.focusOnTheProfiles = Focused();
                         NoteFrom("DriverProfile").call(s);
                         for (uint32_t key : {kRight, kRight, kRight, kLeft, kLeft, kLeft}) testsupport::TapKey(key);
                     })};
    for (const char* name : {"Ann", "Bob"})
        for (const ScriptStep& step : make(name)) player.script.push_back(step);
    const std::vector<ScriptStep> rest = {
        // Load: the chooser's other profile.
        Taps("DriverProfile", 2, {kRight, kReturn}),
        Do("LoadProfile", 2, [](GUI* box) {
            gSeen.offered = Chosen(box);
            testsupport::TapKey(kRight);
        }),
        Do("LoadProfile", 8, [](GUI* box) {
            gSeen.loaded = Chosen(box);
            testsupport::TapKey(kReturn);
        }),
        enter("Message1b"),
        // Save, then delete the chooser's first profile (Yes is left of No).
        Do("DriverProfile", 2, [](GUI*) {
            if (const PlayerProfile* p = PlayerOne()) gSeen.nameAfterLoad = p->mName;
            testsupport::TapKey(kRight);
            testsupport::TapKey(kReturn);
        }), enter("Message1b"), Taps("DriverProfile", 2, {kRight, kReturn}),
        Do("LoadProfile", 2, [](GUI* box) {
            gSeen.deleted = Chosen(box);
            testsupport::TapKey(kReturn);
        }),
        Taps("Message2b", 2, {kLeft, kReturn}), enter("Message1b"),
        // Back to the menu and into the controls page: the gas (third row)
        // gets X.
        Taps("DriverProfile", 2, {kEscape}), Taps("Main", 2, {kUp, kReturn}),
        Taps("Options", 10, {kDown, kDown, kDown, kRight, kReturn}),
        Do("QRZControlRemap", 2, [](GUI* box) {
            LookAtTheRemapBox(box);
            testsupport::TapKey(kKeyX);
        }),
        Do("Options", 2, [](GUI* options) {
            if (ControllerScreen* page = ControlsPage(options)) gSeen.remapped = page->mBindings[2];
            testsupport::TapKey(kRight);
            testsupport::TapKey(kReturn);
        }),
        Do("Deadzone", 2, [](GUI* dialog) {
            LookAtTheDeadZones(dialog);
            testsupport::TapKey(kRight);
            testsupport::TapKey(kRight);
        }),
        Do("Deadzone", 10, [](GUI* dialog) {
            LookAtTheFirstSlider(dialog);
            testsupport::TapKey(kReturn);
        }),
        Do("Options", 2, [](GUI*) {
            gSeen.deadZoneAfter = FirstAxisDeadZone();
            testsupport::TapKey(kEscape);
        }),
        CloseOn("Main", 2)};
    player.script.insert(player.script.end(), rest.begin(), rest.end());
    EXPECT_EQ(RunGame(&player), 0);
    EXPECT_EQ(player.next, player.script.size()) << "the script was played to its end; screens: " << Joined(player.seen)
                                                 << "; focus: " << Joined(FocusLog());

    EXPECT_EQ(gSeen.focusOnTheProfiles, "<NEW>") << "the screen opens on its first button";
    const std::vector<std::string> walk(FocusLog().begin(), FocusLog().begin() + std::min<size_t>(FocusLog().size(), 7));
    EXPECT_EQ(walk, (std::vector<std::string>{"<NEW>", "<LOAD>", "<SAVE>", "<DELETE>", "<SAVE>", "<LOAD>", "<NEW>"}))
        << "Right and Left walk the row of buttons";
    EXPECT_NE(gSeen.loaded, gSeen.offered) << "Right in the chooser picks the other profile";
    EXPECT_TRUE(gSeen.loaded == "Ann" || gSeen.loaded == "Bob") << gSeen.loaded;
    EXPECT_EQ(gSeen.nameAfterLoad, gSeen.loaded);
    EXPECT_FALSE(gSeen.deleted.empty());
    EXPECT_FALSE(saves.Has(gSeen.deleted)) << gSeen.deleted << " deleted";
    EXPECT_TRUE(saves.Has(gSeen.deleted == "Ann" ? "Bob" : "Ann")) << "the other one kept";

    EXPECT_NE(gSeen.remapText.find("Accelerate"), std::string::npos) << "the box asks for the gas: \"" << gSeen.remapText << "\"";
    EXPECT_GT(gSeen.remapTextHeight, 0) << "the question is shown";
    EXPECT_EQ(Controllers::Binding(gSeen.remapped).Kind(), Controllers::kBindKeys);
    EXPECT_EQ(Controllers::Binding(gSeen.remapped).FirstKey(), int(kKeyX)) << "the gas is on X";
    ASSERT_FALSE(gSeen.sliders.empty()) << "a slider per bound axis";
    for (const std::string& name : gSeen.sliders) EXPECT_FALSE(name.empty()) << "every slider is named";
    EXPECT_EQ(gSeen.sliderValue, "10") << "the value shows: two steps of 5 from 0";
    EXPECT_EQ(gSeen.deadZoneBefore, 0);
    EXPECT_EQ(gSeen.deadZoneAfter, ControlsPage::SliderToDeadZone(10)) << "the dead zone is kept";
}

}  // namespace

namespace {

testsupport::VirtualPad* gPad = nullptr;

// One tap of the pad: "down", "up", "right", "left" on the d-pad, "A" and
// "B" its first two buttons, "X" its third.
void PadTap(const std::string& t) {
    if (t == "down") gPad->TapHat(SDL_HAT_DOWN);
    else if (t == "up") gPad->TapHat(SDL_HAT_UP);
    else if (t == "right") gPad->TapHat(SDL_HAT_RIGHT);
    else if (t == "left") gPad->TapHat(SDL_HAT_LEFT);
    else if (t == "A") gPad->TapButton(0);
    else if (t == "B") gPad->TapButton(1);
    else if (t == "X") gPad->TapButton(2);
}

// A pad's taps come with a look at the pad between each and the next, as a
// hand makes them: taps between two looks read as one press of each, and a
// tap in each of two looks in a row as one press held.
struct PadScript {
    std::vector<ScriptStep> steps;
    PadScript& Taps(const char* screen, int afterIdles, std::initializer_list<const char*> taps) {
        int after = afterIdles;
        for (const char* t : taps) {
            const std::string tap = t;
            steps.push_back(Do(screen, after, [tap](GUI*) { PadTap(tap); }));
            after += 2;
        }
        return *this;
    }
    PadScript& Then(ScriptStep step) {
        steps.push_back(std::move(step));
        return *this;
    }
};

// The same by a pad alone: a profile made under the name the box offers,
// a second one in the folder, loaded by the chooser, saved and deleted; a
// row of the controls page given a pad button; a dead zone moved.
TEST(WindowInput, APadPlayerMakesLoadsSavesAndDeletesProfilesAndSetsTheControls) {
    UnattendedAfter boxes;
    ProfileFolder saves;
    testsupport::VirtualPad pad;
    ASSERT_TRUE(pad.Ready()) << SDL_GetError();
    gPad = &pad;
    gSeen = Seen{};
    static std::string folder;
    folder = saves.Path();
    PadScript script;
    script.Then(AttendFromTheTitle())
        .Taps("TitleScreen", 60, {"A"})
        .Taps("Main", 2, {"down", "down", "A"})
        .Then(Do("DriverProfile", 1, [](GUI* s) {
            gSeen.focusOnTheProfiles = Focused();
            NoteFrom("DriverProfile").call(s);
        }))
        .Taps("DriverProfile", 2, {"right", "right", "right", "left", "left", "left"})
        // New: the name the box offers.
        .Taps("DriverProfile", 16, {"A"})
        .Taps("CreateProfile", 2, {"A"})
        .Taps("Message1b", 2, {"A"})
        .Taps("Message1b", 2, {"A"})
        // A second profile beside it, then Load by the chooser.
        .Then(Do("DriverProfile", 2, [](GUI*) {
            std::filesystem::copy_file(folder + "/Driver.sav", folder + "/Zed.sav");
        }))
        .Taps("DriverProfile", 3, {"right", "A"})
        .Then(Do("LoadProfile", 2, [](GUI* box) {
            gSeen.offered = Chosen(box);
            PadTap("right");
        }))
        .Then(Do("LoadProfile", 4, [](GUI* box) {
            gSeen.loaded = Chosen(box);
            PadTap("A");
        }))
        .Taps("Message1b", 2, {"A"})
        // Save, then delete the chooser's first profile (Yes is left of No).
        .Then(Do("DriverProfile", 2, [](GUI*) {
            if (const PlayerProfile* p = PlayerOne()) gSeen.nameAfterLoad = p->mName;
        }))
        .Taps("DriverProfile", 3, {"right", "A"})
        .Taps("Message1b", 2, {"A"})
        .Taps("DriverProfile", 2, {"right", "A"})
        .Then(Do("LoadProfile", 2, [](GUI* box) {
            gSeen.deleted = Chosen(box);
            PadTap("A");
        }))
        .Taps("Message2b", 2, {"left", "A"})
        .Taps("Message1b", 2, {"A"})
        // Back by the Back button, into the controls page: the gas gets the
        // pad's third button, the first dead zone two steps.
        .Taps("DriverProfile", 2, {"down", "down", "A"})
        .Taps("Main", 2, {"up", "A"})
        .Taps("Options", 10, {"down", "down", "down", "right", "A"})
        // The box looks at the pads once it has been up a tenth of a second
        // and seen them let go.
        .Then(Do("QRZControlRemap", 2, [](GUI* box) {
            const auto* remap = static_cast<QRZControlRemapDlg*>(box);
            const bool looking = remap->mReleased && remap->mElapsed > uint32_t(GUI_SecondsToTicks(0.1f));
            testsupport::RepeatUnless(looking);
            if (!looking) return;
            LookAtTheRemapBox(box);
            PadTap("X");
        }))
        .Then(Do("Options", 2, [](GUI* options) {
            if (ControllerScreen* page = ControlsPage(options)) gSeen.remapped = page->mBindings[2];
        }))
        .Taps("Options", 3, {"down", "A"})
        .Then(Do("Deadzone", 2, [](GUI* dialog) { LookAtTheDeadZones(dialog); }))
        .Taps("Deadzone", 3, {"right", "right"})
        .Then(Do("Deadzone", 10, [](GUI* dialog) {
            LookAtTheFirstSlider(dialog);
            PadTap("A");
        }))
        .Then(Do("Options", 2, [](GUI*) {
            gSeen.deadZoneAfter = FirstAxisDeadZone();
            testsupport::PushCloseRequest();
        }));
    testsupport::Player player;
    player.script = script.steps;
    EXPECT_EQ(RunGame(&player), 0);
    gPad = nullptr;
    EXPECT_EQ(player.next, player.script.size()) << "the script was played to its end; screens: " << Joined(player.seen);

    EXPECT_EQ(gSeen.focusOnTheProfiles, "<NEW>");
    const std::vector<std::string> walk(FocusLog().begin(), FocusLog().begin() + std::min<size_t>(FocusLog().size(), 7));
    EXPECT_EQ(walk, (std::vector<std::string>{"<NEW>", "<LOAD>", "<SAVE>", "<DELETE>", "<SAVE>", "<LOAD>", "<NEW>"}))
        << "the pad's right and left walk the row of buttons";
    EXPECT_NE(gSeen.loaded, gSeen.offered) << "the pad's right picks the other profile";
    EXPECT_TRUE(gSeen.loaded == "Driver" || gSeen.loaded == "Zed") << gSeen.loaded;
    EXPECT_EQ(gSeen.nameAfterLoad, gSeen.loaded);
    EXPECT_FALSE(gSeen.deleted.empty());
    EXPECT_FALSE(saves.Has(gSeen.deleted)) << gSeen.deleted << " deleted";
    EXPECT_TRUE(saves.Has(gSeen.deleted == "Driver" ? "Zed" : "Driver")) << "the other one kept";

    EXPECT_GT(gSeen.remapTextHeight, 0);
    EXPECT_EQ(Controllers::Binding(gSeen.remapped).Kind(), Controllers::kBindButton);
    EXPECT_EQ(Controllers::Binding(gSeen.remapped).ButtonNumber(), 2) << "the gas is on the pad's third button";
    ASSERT_FALSE(gSeen.sliders.empty());
    EXPECT_EQ(gSeen.sliderValue, "10");
    EXPECT_EQ(gSeen.deadZoneAfter, ControlsPage::SliderToDeadZone(10));
}

}  // namespace

// ---- keys and buttons held as a hand holds them: the controls page, its
// boxes and the screens a pad backs out of. The screens run on the pass
// clock, so a hold's length is the game's own time, whatever the machine.

namespace {

uint32_t GameMs() { return testsupport::PassClockNow().load(); }

// The pad's buttons as SDL's virtual pad numbers them, and its d-pad.
constexpr int kButtonA = 0, kButtonB = 1, kButtonX = 2;
enum Pad : int { kPadA, kPadB, kPadX, kPadUp, kPadDown, kPadLeft, kPadRight };

testsupport::VirtualPad* gHeldPad = nullptr;

void SetPad(Pad what, bool down) {
    switch (what) {
    case kPadA: gHeldPad->SetButton(kButtonA, down); break;
    case kPadB: gHeldPad->SetButton(kButtonB, down); break;
    case kPadX: gHeldPad->SetButton(kButtonX, down); break;
    case kPadUp: gHeldPad->SetHat(down ? SDL_HAT_UP : SDL_HAT_CENTERED); break;
    case kPadDown: gHeldPad->SetHat(down ? SDL_HAT_DOWN : SDL_HAT_CENTERED); break;
    case kPadLeft: gHeldPad->SetHat(down ? SDL_HAT_LEFT : SDL_HAT_CENTERED); break;
    case kPadRight: gHeldPad->SetHat(down ? SDL_HAT_RIGHT : SDL_HAT_CENTERED); break;
    }
}

// What SDL has seen of the pad: the button or d-pad direction held, or not.
bool SeenPad(Pad what, bool down) {
    switch (what) {
    case kPadA: return gHeldPad->SeenButton(kButtonA) == down;
    case kPadB: return gHeldPad->SeenButton(kButtonB) == down;
    case kPadX: return gHeldPad->SeenButton(kButtonX) == down;
    case kPadUp: return (gHeldPad->SeenHat() == SDL_HAT_UP) == down;
    case kPadDown: return (gHeldPad->SeenHat() == SDL_HAT_DOWN) == down;
    case kPadLeft: return (gHeldPad->SeenHat() == SDL_HAT_LEFT) == down;
    case kPadRight: return (gHeldPad->SeenHat() == SDL_HAT_RIGHT) == down;
    }
    return false;
}

// A press of the pad made and let go while the game is busy in one pass (a
// screen being made, a machine under load): nobody tells SDL of it; it is
// held until SDL has seen it, and for 30 ms of a hand, and let go the same
// way. False when SDL never saw it (in ten seconds, for a slow machine).
bool PressWithinOnePass(Pad what) {
    const auto until = [what](bool down) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!SeenPad(what, down) && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return SeenPad(what, down);
    };
    const auto set = [what](bool down) {
        switch (what) {
        case kPadA: gHeldPad->SetButtonUnreported(kButtonA, down); break;
        case kPadB: gHeldPad->SetButtonUnreported(kButtonB, down); break;
        case kPadX: gHeldPad->SetButtonUnreported(kButtonX, down); break;
        case kPadUp: gHeldPad->SetHatUnreported(down ? SDL_HAT_UP : SDL_HAT_CENTERED); break;
        case kPadDown: gHeldPad->SetHatUnreported(down ? SDL_HAT_DOWN : SDL_HAT_CENTERED); break;
        case kPadLeft: gHeldPad->SetHatUnreported(down ? SDL_HAT_LEFT : SDL_HAT_CENTERED); break;
        case kPadRight: gHeldPad->SetHatUnreported(down ? SDL_HAT_RIGHT : SDL_HAT_CENTERED); break;
        }
    };
    set(true);
    if (!until(true)) {
        set(false);
        return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    set(false);
    return until(false);
}

// A player's script of held presses: each one goes down on its screen and
// is let go once it has been held that long, on whatever screen then runs
// (the press may have opened a box or left the screen). The next press
// waits a little after the release, as a hand does.
struct HeldHands {
    std::vector<ScriptStep> steps;

    HeldHands& Hold(const char* screen, int afterIdles, std::function<void(bool down)> press, uint32_t ms) {
        auto start = std::make_shared<uint32_t>(0);
        steps.push_back(Do(screen, afterIdles, [press, start](GUI*) {
            press(true);
            *start = GameMs();
        }));
        steps.push_back(Do("*", 0, [press, start, ms](GUI*) {
            const bool longEnough = GameMs() - *start >= ms;
            testsupport::RepeatUnless(longEnough);
            if (longEnough) press(false);
        }));
        return Wait(60);
    }
    HeldHands& Key(const char* screen, int afterIdles, uint32_t key, uint32_t ms = 80) {
        return Hold(screen, afterIdles, [key](bool down) { testsupport::PushKey(key, down); }, ms);
    }
    HeldHands& Keys(const char* screen, int afterIdles, std::initializer_list<uint32_t> keys, uint32_t ms = 60) {
        for (uint32_t k : keys) {
            Key(screen, afterIdles, k, ms);
            afterIdles = 0;
        }
        return *this;
    }
    HeldHands& Button(const char* screen, int afterIdles, Pad what, uint32_t ms = 80) {
        return Hold(screen, afterIdles, [what](bool down) { SetPad(what, down); }, ms);
    }
    HeldHands& Buttons(const char* screen, int afterIdles, std::initializer_list<Pad> presses, uint32_t ms = 60) {
        for (Pad p : presses) {
            Button(screen, afterIdles, p, ms);
            afterIdles = 0;
        }
        return *this;
    }
    // Whatever screen runs, a while of the game's time.
    HeldHands& Wait(uint32_t ms) {
        auto start = std::make_shared<uint32_t>(0);
        auto begun = std::make_shared<bool>(false);
        steps.push_back(Do("*", 0, [start, begun, ms](GUI*) {
            if (!*begun) {
                *start = GameMs();
                *begun = true;
            }
            testsupport::RepeatUnless(GameMs() - *start >= ms);
        }));
        return *this;
    }
    // Pressed and let go within one pass of the game (see PressWithinOnePass).
    HeldHands& Quick(const char* screen, int afterIdles, Pad what) {
        steps.push_back(Do(screen, afterIdles, [what](GUI*) {
            EXPECT_TRUE(PressWithinOnePass(what)) << "SDL never saw the press";
        }));
        return Wait(60);
    }
    // A press held since an earlier step let go and pressed again within one
    // pass, then held that long.
    HeldHands& Again(Pad what, uint32_t ms) {
        return Hold("*", 0, [what](bool down) {
            if (down) SetPad(what, false);
            SetPad(what, down);
        }, ms);
    }
    HeldHands& Then(ScriptStep step) {
        steps.push_back(std::move(step));
        return *this;
    }
};

int RunHeld(const std::vector<ScriptStep>& script, testsupport::Player* player) {
    player->script = script;
    player->screensOnPassClock = true;
    return RunGame(player);
}

// The gas's binding word on the controls page.
uint32_t gGas = 0;
bool gBoxWaited = false;

ScriptStep NoteTheGasAndClose() {
    return Do("Options", 2, [](GUI* options) {
        if (ControllerScreen* page = ControlsPage(options)) gGas = page->mBindings[2];
        testsupport::PushCloseRequest();
    });
}

// The box has been up a while with nothing taken.
ScriptStep WhenTheBoxHasWaited() {
    return Do("QRZControlRemap", 1, [](GUI* box) {
        const auto* remap = static_cast<QRZControlRemapDlg*>(box);
        const bool waited = remap->mElapsed > uint32_t(GUI_SecondsToTicks(0.3f));
        testsupport::RepeatUnless(waited);
        if (waited) gBoxWaited = remap->mCaptured == 0;
    });
}

uint32_t KeyWord(uint32_t key) {
    Controllers::Binding b;
    b.SetKeys(int(key), 0);
    return b.mWord;
}

// Return (or the pad's accept) on Change held as a hand holds it: the box
// opens at the press and waits; the held key or button, let go, is not the
// answer. Pressed again, Return is (the gas then reads Enter); otherwise
// the next key or button is.
TEST(HeldInput, TheKeyOrButtonThatOpensTheRemapBoxIsNeverItsAnswer) {
    UnattendedAfter boxes;
    testsupport::VirtualPad pad;
    ASSERT_TRUE(pad.Ready()) << SDL_GetError();
    gHeldPad = &pad;
    const struct Case {
        bool byPad;
        uint32_t holdMs;
        bool returnAgain;
    } cases[] = {{false, 30, false}, {false, 120, false}, {false, 200, false}, {false, 120, true},
                 {true, 30, false},  {true, 120, false},  {true, 200, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.byPad ? "pad" : "keys") + " held " + std::to_string(c.holdMs) + " ms" +
                     (c.returnAgain ? ", Return again" : ""));
        gGas = 0;
        gBoxWaited = false;
        MMsgBox::SetUnattended(1);  // the start-up's boxes, as the tests' unattended runs have them
        ProfileFolder saves;        // a fresh player: no profile of an earlier run
        HeldHands hands;
        hands.Then(AttendFromTheTitle()).Then(ClickTitle());
        if (c.byPad) {
            hands.Buttons("Main", 2, {kPadDown, kPadA})
                .Buttons("Options", 10, {kPadDown, kPadDown, kPadDown, kPadRight})
                .Button("Options", 0, kPadA, c.holdMs)
                .Then(WhenTheBoxHasWaited())
                .Button("QRZControlRemap", 0, kPadX);
        } else {
            hands.Keys("Main", 2, {kDown, kReturn})
                .Keys("Options", 10, {kDown, kDown, kDown, kRight})
                .Key("Options", 0, kReturn, c.holdMs)
                .Then(WhenTheBoxHasWaited())
                .Key("QRZControlRemap", 0, c.returnAgain ? kReturn : kKeyX);
        }
        hands.Then(NoteTheGasAndClose());
        testsupport::Player player;
        EXPECT_EQ(RunHeld(hands.steps, &player), 0);
        EXPECT_EQ(player.next, player.script.size()) << "screens: " << Joined(player.seen);
        EXPECT_TRUE(gBoxWaited) << "the box waited for a control";
        const Controllers::Binding gas(gGas);
        if (c.byPad) {
            EXPECT_EQ(gas.Kind(), Controllers::kBindButton) << std::hex << gGas;
            EXPECT_EQ(gas.ButtonNumber(), kButtonX) << "the gas is on the pad's third button";
        } else {
            EXPECT_EQ(gGas, KeyWord(c.returnAgain ? kReturn : kKeyX)) << std::hex << gGas;
        }
    }
    gHeldPad = nullptr;
}

}  // namespace

namespace {

// What the controls page shows after each press of a walk: the widget with
// the focus, the action list's selected row, and whether that row is in the
// list's view.
struct WalkStep {
    std::string focus;
    int row;
    bool rowShown;
    bool operator==(const WalkStep& o) const { return focus == o.focus && row == o.row && rowShown == o.rowShown; }
};
std::ostream& operator<<(std::ostream& out, const WalkStep& s) {
    return out << s.focus << " row " << s.row << (s.rowShown ? "" : " (out of sight)");
}
std::vector<WalkStep> gWalk;

ScriptStep LookAtTheList() {
    return Do("Options", 0, [](GUI* options) {
        ControllerScreen* page = ControlsPage(options);
        GListBox* list = page ? page->mList : nullptr;
        if (!list) return;
        const int row = list->GetTable().GetFirstSelected();
        const bool shown = row >= list->GetFirstVisibleRow() && row <= list->GetLastVisibleRow();
        gWalk.push_back({Focused(), row, shown});
    });
}

// The arrow keys on the controls page, and the pad's d-pad the same way:
// down from the page chooser enters the action list on its first row, in
// sight; down and up walk the rows, right goes on to Change and left comes
// back to the list.
TEST(HeldInput, ThePadsDirectionsWalkTheActionListAsTheArrowKeysDo) {
    UnattendedAfter boxes;
    testsupport::VirtualPad pad;
    ASSERT_TRUE(pad.Ready()) << SDL_GetError();
    gHeldPad = &pad;
    const uint32_t keys[] = {kDown, kDown, kDown, kUp, kUp, kRight, kLeft, kDown, kUp, kUp};
    const Pad pads[] = {kPadDown, kPadDown, kPadDown, kPadUp, kPadUp, kPadRight, kPadLeft, kPadDown, kPadUp, kPadUp};
    const std::vector<WalkStep> expected = {
        {"<PAGES>", 0, true},
        {"<LIST>", 0, true}, {"<LIST>", 1, true},  {"<LIST>", 2, true}, {"<LIST>", 1, true}, {"<LIST>", 0, true},
        {"<REMAP>", 0, true}, {"<LIST>", 0, true}, {"<LIST>", 1, true}, {"<LIST>", 0, true}, {"<LIST>", 0, true}};
    for (bool byPad : {false, true}) {
        SCOPED_TRACE(byPad ? "pad" : "keys");
        MMsgBox::SetUnattended(1);
        ProfileFolder saves;  // a fresh player: no profile of an earlier run
        gWalk.clear();
        HeldHands hands;
        hands.Then(ClickTitle());
        if (byPad)
            hands.Buttons("Main", 2, {kPadDown, kPadA});
        else
            hands.Keys("Main", 2, {kDown, kReturn});
        hands.Then(LookAtTheList());
        for (size_t i = 0; i < std::size(keys); ++i) {
            if (byPad)
                hands.Button("Options", 0, pads[i], 40 + 20 * (i % 8));
            else
                hands.Key("Options", 0, keys[i], 40 + 20 * (i % 8));
            hands.Then(LookAtTheList());
        }
        hands.Then(CloseOn("Options", 0));
        testsupport::Player player;
        EXPECT_EQ(RunHeld(hands.steps, &player), 0);
        EXPECT_EQ(player.next, player.script.size()) << "screens: " << Joined(player.seen);
        EXPECT_EQ(gWalk, expected);
    }
    gHeldPad = nullptr;
}

}  // namespace

namespace {

// Escape, and the pad's cancel held as a hand holds it, back out of the
// options and the driver profiles to the menu.
TEST(HeldInput, ThePadsCancelBacksOutWhereEscapeDoes) {
    UnattendedAfter boxes;
    testsupport::VirtualPad pad;
    ASSERT_TRUE(pad.Ready()) << SDL_GetError();
    gHeldPad = &pad;
    const struct Case {
        const char* screen;
        int downs;  // from the menu's first button
        bool byPad;
        uint32_t holdMs;
    } cases[] = {{"Options", 1, false, 30}, {"Options", 1, true, 30},   {"Options", 1, true, 200},
                 {"DriverProfile", 2, false, 120}, {"DriverProfile", 2, true, 120}, {"DriverProfile", 2, true, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.screen) + (c.byPad ? " by pad" : " by keys") + ", held " +
                     std::to_string(c.holdMs) + " ms");
        MMsgBox::SetUnattended(1);
        ProfileFolder saves;  // a fresh player: no profile of an earlier run
        static bool back = false;
        back = false;
        HeldHands hands;
        hands.Then(ClickTitle());
        for (int i = 0; i < c.downs; ++i) {
            if (c.byPad)
                hands.Button("Main", 2, kPadDown);
            else
                hands.Key("Main", 2, kDown);
        }
        if (c.byPad)
            hands.Button("Main", 0, kPadA).Button(c.screen, 10, kPadB, c.holdMs);
        else
            hands.Key("Main", 0, kReturn).Key(c.screen, 10, kEscape, c.holdMs);
        hands.Then(Do("Main", 0, [](GUI*) {
            back = true;
            testsupport::PushCloseRequest();
        }));
        testsupport::Player player;
        EXPECT_EQ(RunHeld(hands.steps, &player), 0);
        EXPECT_TRUE(back) << "screens: " << Joined(player.seen);
        EXPECT_EQ(player.next, player.script.size());
    }
    gHeldPad = nullptr;
}

ScriptStep OnDefaults() {
    return Do("Options", 0, [](GUI*) { EXPECT_EQ(Focused(), "<DEFAULTS>"); });
}

// The "Put back the standard controls?" box opens on No: its Yes would
// throw the player's controls away. The gas is first put on X; Defaults,
// pressed and held across the box's opening, then answered by the accept
// (No), by the cancel (No) and by left then accept (Yes).
TEST(HeldInput, TheDefaultsBoxOpensOnNoAndTheCancelAnswersNo) {
    UnattendedAfter boxes;
    testsupport::VirtualPad pad;
    ASSERT_TRUE(pad.Ready()) << SDL_GetError();
    gHeldPad = &pad;
    static std::vector<std::string> seen;
    for (bool byPad : {false, true}) {
        SCOPED_TRACE(byPad ? "pad" : "keys");
        MMsgBox::SetUnattended(1);
        ProfileFolder saves;  // a fresh player: no profile of an earlier run
        seen.clear();
        const auto lookAtTheBox = [](GUI*) { seen.push_back("box on " + Focused()); };
        const auto lookAtTheGas = [](GUI* options) {
            ControllerScreen* page = ControlsPage(options);
            const uint32_t gas = page ? page->mBindings[2] : 0;
            seen.push_back(gas == KeyWord(kKeyX) ? "gas X" : "gas not X");
        };
        HeldHands hands;
        hands.Then(AttendFromTheTitle()).Then(ClickTitle());
        if (byPad) {
            hands.Buttons("Main", 2, {kPadDown, kPadA}).Buttons("Options", 10, {kPadDown, kPadDown, kPadDown, kPadRight});
            hands.Button("Options", 0, kPadA).Key("QRZControlRemap", 0, kKeyX).Then(Do("Options", 0, lookAtTheGas));
            // Change, Dead Zone, Cancel, Defaults (the pad has no force
            // feedback: Force Feedback is off).
            hands.Buttons("Options", 0, {kPadRight, kPadRight, kPadRight}).Then(OnDefaults());
            hands.Button("Options", 0, kPadA, 150).Then(Do("Message2b", 0, lookAtTheBox)).Button("Message2b", 0, kPadA);
            hands.Then(Do("Options", 0, lookAtTheGas));
            hands.Button("Options", 0, kPadA, 120).Then(Do("Message2b", 0, lookAtTheBox)).Button("Message2b", 0, kPadB);
            hands.Then(Do("Options", 0, lookAtTheGas));
            hands.Button("Options", 0, kPadA, 40)
                .Then(Do("Message2b", 0, lookAtTheBox))
                .Buttons("Message2b", 0, {kPadLeft, kPadA});
        } else {
            hands.Keys("Main", 2, {kDown, kReturn}).Keys("Options", 10, {kDown, kDown, kDown, kRight});
            hands.Key("Options", 0, kReturn).Key("QRZControlRemap", 0, kKeyX).Then(Do("Options", 0, lookAtTheGas));
            hands.Keys("Options", 0, {kRight, kRight, kRight});
            hands.Then(OnDefaults());
            hands.Key("Options", 0, kReturn, 150).Then(Do("Message2b", 0, lookAtTheBox)).Key("Message2b", 0, kReturn);
            hands.Then(Do("Options", 0, lookAtTheGas));
            hands.Key("Options", 0, kReturn, 120).Then(Do("Message2b", 0, lookAtTheBox)).Key("Message2b", 0, kEscape);
            hands.Then(Do("Options", 0, lookAtTheGas));
            hands.Key("Options", 0, kReturn, 40)
                .Then(Do("Message2b", 0, lookAtTheBox))
                .Keys("Message2b", 0, {kLeft, kReturn});
        }
        hands.Then(Do("Options", 0, lookAtTheGas)).Then(CloseOn("Options", 0));
        testsupport::Player player;
        EXPECT_EQ(RunHeld(hands.steps, &player), 0);
        EXPECT_EQ(player.next, player.script.size()) << "screens: " << Joined(player.seen);
        EXPECT_EQ(seen, (std::vector<std::string>{"gas X", "box on <B1>", "gas X", "box on <B1>", "gas X",
                                                  "box on <B1>", "gas not X"}));
    }
    gHeldPad = nullptr;
}

}  // namespace

namespace {

// Every press of the pad counts around the "Put back the standard
// controls?" box, however busy the game: Defaults and the box's arrows
// pressed and let go within one pass; the accept, held while it answers No,
// let go and pressed again within one pass (the box opens again); the
// cancel within one pass; and left then the accept, both pressed within one
// pass, answer Yes (the accept acts on the button the left went to).
TEST(HeldInput, EveryPadPressAroundTheDefaultsBoxCounts) {
    UnattendedAfter boxes;
    testsupport::VirtualPad pad;
    ASSERT_TRUE(pad.Ready()) << SDL_GetError();
    gHeldPad = &pad;
    MMsgBox::SetUnattended(1);
    ProfileFolder saves;
    static std::vector<std::string> seen;
    seen.clear();
    const auto look = [](GUI* screen) { seen.push_back(testsupport::NarrowName(screen) + " " + Focused()); };
    const auto lookAtTheGas = [](GUI* options) {
        ControllerScreen* page = ControlsPage(options);
        const Controllers::Binding gas(page ? page->mBindings[2] : 0);
        const bool onX = gas.Kind() == Controllers::kBindButton && gas.ButtonNumber() == kButtonX;
        seen.push_back(onX ? "gas on X" : "gas not on X");
    };
    HeldHands hands;
    hands.Then(AttendFromTheTitle()).Then(ClickTitle());
    hands.Buttons("Main", 2, {kPadDown, kPadA}).Buttons("Options", 10, {kPadDown, kPadDown, kPadDown, kPadRight});
    hands.Button("Options", 0, kPadA).Then(WhenTheBoxHasWaited()).Button("QRZControlRemap", 0, kPadX);
    hands.Then(Do("Options", 0, lookAtTheGas));
    hands.Buttons("Options", 0, {kPadRight, kPadRight, kPadRight}).Then(OnDefaults());
    hands.Quick("Options", 0, kPadA).Then(Do("Message2b", 0, look));
    hands.Quick("Message2b", 0, kPadLeft).Then(Do("Message2b", 0, look));
    hands.Quick("Message2b", 0, kPadRight).Then(Do("Message2b", 0, look));
    // The accept on No, held; the box closes, and opens again.
    hands.steps.push_back(Do("Message2b", 0, [](GUI*) { SetPad(kPadA, true); }));
    hands.Then(Do("Options", 0, look));
    hands.Again(kPadA, 80).Then(Do("Message2b", 0, look));
    hands.Quick("Message2b", 0, kPadB).Then(Do("Options", 0, look));
    // Left and the accept at once.
    hands.Button("Options", 0, kPadA).Then(Do("Message2b", 0, look));
    hands.Hold("Message2b", 0, [](bool down) {
        SetPad(kPadLeft, down);
        if (down) SetPad(kPadA, true);
        else SetPad(kPadA, false);
    }, 80);
    hands.Then(Do("Options", 0, lookAtTheGas)).Then(CloseOn("Options", 0));
    testsupport::Player player;
    EXPECT_EQ(RunHeld(hands.steps, &player), 0);
    EXPECT_EQ(player.next, player.script.size()) << "screens: " << Joined(player.seen);
    EXPECT_EQ(seen, (std::vector<std::string>{"gas on X", "Message2b <B1>", "Message2b <B0>", "Message2b <B1>",
                                              "Options <DEFAULTS>", "Message2b <B1>", "Options <DEFAULTS>",
                                              "Message2b <B1>", "gas not on X"}));
    gHeldPad = nullptr;
}

}  // namespace
