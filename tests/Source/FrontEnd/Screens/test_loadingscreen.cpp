// The race's loading screen made from the demo's layouts and texts: its bar
// follows the loaders' steps, and its tip and pad legend are filled in words.
#include <gtest/gtest.h>

#include "Source/Core/Game/PlayerProfile.h"
#include "Source/FrontEnd/Loading/LoadProgress.h"
#include "Source/FrontEnd/Screens/LoadingScreen.h"
#include "tests/Source/FrontEnd/DemoTexts.h"
#include "tests/Source/FrontEnd/FrontEndTestEnv.h"

namespace {

// Runs the loading screen on the race side with the demo's texts installed, so tests can check
// both a text's key and the words it shows.
class LoadingScreenTest : public fetest::FrontEndEnv {
protected:
    void SetUp() override {
        FrontEndEnv::SetUp();
        OnRaceSide();
        // A fatal failure inside the helper returns from the helper alone; the wrapper passes it
        // on and ends this SetUp.
        ASSERT_NO_FATAL_FAILURE(fetest::InstallDemoTexts());
    }
    void TearDown() override {
        fetest::RemoveDemoTexts();
        FrontEndEnv::TearDown();
    }
    // The key of the text a widget shows (empty when it shows characters of
    // its own), and those characters.
    static std::string KeyOf(const GUI* w) {
        const char* key = w ? w->GetText().GetTextKey() : nullptr;
        return key ? key : "";
    }
    // Narrows a local GUIStr, not the widget's own text, and gives an empty string for a missing
    // widget or text.
    static std::string Shown(const GUI* w) {
        GUIStr text = w ? w->GetText() : GUIStr();
        text.MakeNarrow();
        return text.GetNarrow() ? text.GetNarrow() : "";
    }
    // Needs a current interface, so tests check mCurrentInterface before they ask for the bar or
    // its width.
    GUI* Bar() const { return fe->mCurrentInterface->FindChild("<BAR>"); }
    int BarWidth() const { return Bar()->mBounds.width; }
    // The width of <BACK> is taken as the full bar; expected widths are a fraction of it cut to
    // whole pixels.
    int FullWidth() const { return fe->mCurrentInterface->FindChild("<BACK>")->mBounds.width; }
    int Frames() const { return driver->frames; }
};

TEST_F(LoadingScreenTest, ShowMakesTheScreenCurrentWithItsBackgroundBehindAndDrawsItOnce) {
    // Frames are counted from here, so draws made during SetUp do not matter.
    const int before = Frames();
    EXPECT_EQ(fe->ShowRaceLoadingScreen(), 0);
    GUI* screen = fe->mCurrentInterface;
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(screen->IsKindOf("QuickRaceLoadingScreen"));
    GUI* background = screen->FindChild("RaceLoadingBackground");
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(screen->GetBackChild(), background) << "sent to the back";
    EXPECT_EQ(Frames(), before + 1);
    EXPECT_EQ(BarWidth(), 0);
    EXPECT_EQ(fe->CloseLoadingScreen(), 0);
    EXPECT_EQ(fe->mCurrentInterface, nullptr);
}

TEST_F(LoadingScreenTest, TheFrenchProfileGetsItsOwnBackground) {
    // Set before the screen is made, since the background is picked while it is being built.
    rules->SetSetting(kSettingLanguage, 1);
    fe->ShowRaceLoadingScreen();
    ASSERT_NE(fe->mCurrentInterface, nullptr);
    EXPECT_NE(fe->mCurrentInterface->FindChild("RaceLoadingBackgroundF"), nullptr);
    EXPECT_EQ(fe->mCurrentInterface->FindChild("RaceLoadingBackground"), nullptr);
}

// Each counted step moves the bar at once, but the screen is drawn only when
// its bar moved since the last draw and that draw is a fifth of a second old:
// a load of many quick steps waits for the display a few times, not at each.
TEST_F(LoadingScreenTest, TheBarFollowsEveryStepAndIsDrawnAtMostFiveTimesASecond) {
    // The number of clock ticks between two draws. The test moves the clock itself, so "quick"
    // steps happen at exactly the same time.
    const uint32_t fifth = ManualClock::Rate() / QuickRaceLoadingScreen::kDrawsPerSecond;
    const int shown = Frames();
    fe->ShowRaceLoadingScreen();
    ASSERT_NE(fe->mCurrentInterface, nullptr);
    EXPECT_EQ(Frames(), shown + 1) << "drawn once when made";
    const int full = FullWidth();
    ASSERT_GT(full, 0);
    // Scopes nest: one of the 4 level steps is a quarter of the bar, and the 10 track steps share
    // that quarter. Five of them give 5/10 of 0.25, the 0.125 checked below.
    LoadProgress level(4);
    {
        LoadProgress track(10);
        for (int i = 0; i < 5; ++i) track.Step();
        EXPECT_EQ(BarWidth(), int(0.125f * float(full)));
        EXPECT_EQ(Frames(), shown + 1) << "five quick steps draw nothing";
        ManualClock::Advance(fifth - 1);
        track.Step();
        EXPECT_EQ(Frames(), shown + 1) << "not yet a fifth of a second";
        ManualClock::Advance(1);
        track.Step();
        EXPECT_EQ(Frames(), shown + 2) << "a fifth of a second on, the moved bar is drawn";
        // Steps 8 to 10 fill the quarter but come at the time of the last draw, so the bar moves
        // without being drawn.
        for (int i = 0; i < 3; ++i) track.Step();
        EXPECT_EQ(Frames(), shown + 2);
        ManualClock::Advance(fifth);
        // An eleventh step of ten. Enough time has passed, but the bar does not move, so nothing
        // is drawn and the wait stays over.
        track.Step();
        EXPECT_EQ(Frames(), shown + 2) << "a surplus step moves nothing and draws nothing";
    }
    // The width was already a quarter after the track's ten steps. The draw comes now because
    // steps 8 to 10 moved the bar after the last draw and the clock has since gone on by a fifth.
    level.Step();
    EXPECT_EQ(BarWidth(), int(0.25f * float(full)));
    EXPECT_EQ(Frames(), shown + 3) << "the bar moved since the last draw";
    {
        // A new inner scope would pull the fraction back: the bar stays.
        LoadProgress more(3);
        ManualClock::Advance(fifth);
        // A third of the second quarter: 0.25 + 0.25 / 3, about 0.333 of the full width.
        more.Step();
        EXPECT_EQ(BarWidth(), int((0.25f + 0.25f / 3.0f) * float(full)));
        EXPECT_EQ(Frames(), shown + 4);
    }
    fe->CloseLoadingScreen();
}

TEST_F(LoadingScreenTest, TheBarNeverShrinks) {
    fe->ShowRaceLoadingScreen();
    ASSERT_NE(fe->mCurrentInterface, nullptr);
    auto* screen = static_cast<QuickRaceLoadingScreen*>(fe->mCurrentInterface);
    {
        // One step of two fills half the bar. The scope then ends, and the first of ten steps in a
        // new one stands for 0.1, less than the 0.5 already shown, so the width must stay.
        LoadProgress a(2);
        a.Step();
    }
    const int wide = BarWidth();
    EXPECT_GT(wide, 0);
    LoadProgress b(10);
    b.Step();
    EXPECT_EQ(BarWidth(), wide);
    EXPECT_FLOAT_EQ(screen->GetShownFraction(), 0.5f);
}

TEST_F(LoadingScreenTest, StepsWithoutALoadingScreenDrawNothing) {
    const int before = Frames();
    LoadProgress a(2);
    // Progress can be counted with no interface at all; loaders need not know whether a screen is
    // up.
    a.Step();
    EXPECT_EQ(Frames(), before);
    // Another interface is current: not drawn either.
    fe->mCurrentInterface = Keep(new Probe(nullptr, "other"));
    a.Step();
    EXPECT_EQ(Frames(), before);
    fe->mCurrentInterface = nullptr;
}

// The tip is one of the twenty tips' texts, in words (never its key).
TEST_F(LoadingScreenTest, TheTipIsOneOfTwenty) {
    // Thirty screens, because the tip may differ from one to the next and a single try would check
    // just one of them.
    for (int i = 0; i < 30; ++i) {
        fe->ShowRaceLoadingScreen();
        ASSERT_NE(fe->mCurrentInterface, nullptr);
        const GUI* tip = fe->mCurrentInterface->FindChild("<TIP>");
        const std::string key = KeyOf(tip);
        // rfind at position 0 tests for the prefix. It has to hold before the next line cuts off
        // those 7 characters: "kTxtTip12" leaves "12".
        ASSERT_EQ(key.rfind("kTxtTip", 0), 0u) << "shows \"" << Shown(tip) << "\"";
        const int n = std::stoi(key.substr(7));
        EXPECT_GE(n, 1);
        EXPECT_LE(n, 20);
        EXPECT_EQ(Shown(tip).find("kTxt"), std::string::npos) << Shown(tip);
        fe->CloseLoadingScreen();
    }
}

// A binding word: kind in bits 0..7, axis in bits 24..27.
constexpr uint32_t AxisBinding(int axis) { return 1u | (uint32_t(axis) << 24); }

// A key's binding word: kind 4, the scan code in bits 8..15.
constexpr uint32_t KeyBinding(int scanCode) { return 4u | (uint32_t(scanCode) << 8); }

// One row sets the player's bindings and the race type, and names the text key the legend has to
// show for them.
struct LegendCase {
    const char* what;
    int raceType;
    std::vector<std::pair<int, uint32_t>> bindings;  // index, word
    const char* expected;  // nullptr: the legend is not shown
};

// The legend tested is <AXIS_0_X>, which stands for axis 2. Without pad bindings it is hidden;
// with some, but none that fits, it shows kTxtNA. In the "first binding" row index 12 has no text,
// so index 4, the brake, wins over 6. Race type 10 is the cops race.
const LegendCase kLegendCases[] = {
    {"no binding at all", 0, {}, nullptr},
    {"a player on the keyboard has no pad to be told of", 0, {{0, KeyBinding(205)}, {2, KeyBinding(200)}}, nullptr},
    {"steering on axis 2", 0, {{0, AxisBinding(2)}}, "kTxtSteering"},
    {"the first binding with a text wins", 0, {{12, AxisBinding(2)}, {4, AxisBinding(2)}, {6, AxisBinding(2)}},
     "kTxtBrake"},
    {"a button binding does not count", 0, {{2, 2u | (2u << 24)}}, "kTxtNA"},
    {"another axis does not count", 0, {{2, AxisBinding(3)}}, "kTxtNA"},
    {"horn outside a cops race", 0, {{14, AxisBinding(2)}}, "kTxtHorn"},
    {"horn and siren in a cops race", 10, {{14, AxisBinding(2)}}, "kTxtHornSiren"},
    {"backup only in a cops race", 0, {{15, AxisBinding(2)}}, "kTxtNA"},
    {"backup in a cops race", 10, {{15, AxisBinding(2)}}, "kTxtCallBackup"},
};

TEST_F(LoadingScreenTest, ThePadLegendNamesTheActionOnItsAxis) {
    for (const LegendCase& c : kLegendCases) {
        PlayerProfile* player = rules->GetDriverProfile(0);
        // The cases share one player, so the words of the case before must be cleared first.
        for (uint32_t& word : player->mBindings) word = 0;
        for (const auto& [index, word] : c.bindings) player->mBindings[index] = word;
        rules->SetSetting(kSettingRaceType, c.raceType);
        fe->ShowRaceLoadingScreen();
        ASSERT_NE(fe->mCurrentInterface, nullptr);
        const GUI* legend = fe->mCurrentInterface->FindChild("<AXIS_0_X>");
        ASSERT_NE(legend, nullptr);
        if (!c.expected) {
            EXPECT_FALSE(legend->IsVisible()) << c.what << ": shows \"" << Shown(legend) << "\"";
        } else {
            EXPECT_TRUE(legend->IsVisible()) << c.what;
            EXPECT_EQ(KeyOf(legend), c.expected) << c.what << ": shows \"" << Shown(legend) << "\"";
        }
        // Holds for a hidden legend too: it must not carry a raw key.
        EXPECT_EQ(Shown(legend).find("kTxt"), std::string::npos) << c.what;
        fe->CloseLoadingScreen();
    }
}

// The names are toolkit strings: the toolkit runs.
class PadLegend : public fetest::FrontEndEnv {};

TEST_F(PadLegend, TextsByControlIndexAndLegendAxes) {
    // The array has 26 places and 15 initialisers, so indexes 15 to 25 are null: outside a cops
    // race they have no text.
    const char* const plain[26] = {"kTxtSteering", "kTxtSteering", "kTxtGas", "kTxtGas", "kTxtBrake", "kTxtBrake",
                                   "kTxtHandBrake", "kTxtChangeCamera", "kTxtShiftup", "kTxtShiftdown",
                                   "kTxtCarReset", "kTxtLookbehind", nullptr, nullptr, "kTxtHorn"};
    for (int i = 0; i < 26; ++i) {
        const char* got = PadLegendText(i, 0);
        // Null is turned into "(none)" on both sides, so a control without a text compares equal
        // and reads well in a failure.
        EXPECT_STREQ(got ? got : "(none)", plain[i] ? plain[i] : "(none)") << "index " << i;
    }
    // 16 and 17 have a text in race type 10 alone; the loop above expects none for them in type 0.
    EXPECT_STREQ(PadLegendText(16, 10), "kTxtCallRoadblk");
    EXPECT_STREQ(PadLegendText(17, 10), "kTxtCallCopter");
    EXPECT_EQ(PadLegendText(18, 10), nullptr);
    EXPECT_EQ(PadLegendAxis(GUIStr("<AXIS_0_X>")), 2);
    EXPECT_EQ(PadLegendAxis(GUIStr("<AXIS_1_X>")), 6);
    EXPECT_EQ(PadLegendAxis(GUIStr("<RIGHT_THUMB_UP>")), 4);
    EXPECT_EQ(PadLegendAxis(GUIStr("<RIGHT_THUMB_DOWN>")), 5);
    EXPECT_EQ(PadLegendAxis(GUIStr(u"<AXIS_1_X>")), 6) << "a wide name compares too";
    // -1 means that the name is not a known legend. Here just the last letter differs from a known
    // one.
    EXPECT_EQ(PadLegendAxis(GUIStr("<AXIS_0_Y>")), -1);
    EXPECT_EQ(PadLegendAxis(GUIStr("<axis_0_x>")), -1) << "exact comparison";
}

}  // namespace
