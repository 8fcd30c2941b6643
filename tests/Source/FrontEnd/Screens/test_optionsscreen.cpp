// The options screen and its audio and graphics pages, made from the demo's
// layouts: the page number held within the view's pages, the display modes
// the graphics page offers from a mode table of the test's own, the colour
// depth in a window, the hardware's detail limits, and the audio page without
// playlists.
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Game/GameRulesTestSeam.h"
#include "Source/Core/Game/PlayerProfile.h"
#include "Source/FrontEnd/Dialogs/MMsgBox.h"
#include "Source/FrontEnd/Profiles/DriverProfiles.h"
#include "Source/FrontEnd/Hud/MTicker.h"
#include "Source/FrontEnd/Screens/OptionsScreen.h"
#include "Source/FrontEnd/Text/GameStringProvider.h"
#include "Source/FrontEnd/Widgets/Credits.h"
#include "Source/FrontEnd/Widgets/QRZWidgets.h"
#include "Source/FrontEnd/Widgets/ValueControls.h"
#include "Source/World/Render/Graphics.h"
#include "Source/World/Render/RenderCaps.h"
#include "Source/World/Render/RenderCapsTestSeam.h"
#include "cmn/zolt/Caps.h"
#include "gui/widgets/GSliderBar.h"
#include "tests/Source/FrontEnd/DemoTexts.h"
#include "tests/Source/FrontEnd/FrontEndTestEnv.h"
#include "tests/gui/ScriptedInput.h"
#include "Source/Core/IniLayer.h"
#include "nixa/print.h"
#include "tests/support/Files.h"
#include "tests/support/PrintCapture.h"

namespace {

// The mode table the graphics page reads in place of the device's. It is reached through plain
// function pointers, so it has to live outside the fixture, whose SetUp fills it afresh for each
// test.
ZOLT::DeviceCapabilities gModes;
// The desktop the page is told of. SetUp does not set these again, so a test that changes them
// puts them back itself.
int gDesktopW = 1280, gDesktopH = 1024, gDesktopDepth = 24;

const ZOLT::DeviceCapabilities* FakeModes() { return &gModes; }
// Each of the three pointers may be null, for a caller that wants only some of the values.
void FakeDesktop(int* w, int* h, int* bits) {
    if (w) *w = gDesktopW;
    if (h) *h = gDesktopH;
    if (bits) *bits = gDesktopDepth;
}

// The slot number matters beyond storage: it is the value the resolution list holds for the mode
// and the index of the race mode.
void SetMode(int slot, int w, int h, D3DFORMAT format) {
    ZOLT::DisplayModeEntry& e = gModes.modes[slot];
    e.inUse = 1;
    e.width = uint32_t(w);
    e.height = uint32_t(h);
    e.format = uint32_t(format);
}

HardwareFacts NoRenderTargets() {
    HardwareFacts f;
    f.noRenderTargetTextures = true;
    return f;
}

// Runs the options screen and its pages with a mode table, desktop and settings folder of the
// test's own. Pages can be made alone, as Graphics does, or within the whole screen through
// OpenModal and CloseModal.
class OptionsScreens : public FrontEndWidgetTest {
protected:
    void SetUp() override {
        // What leaving the options keeps ("rendercaps.ini") goes to a folder
        // of the test's own, never the current one, which others share.
        SetRenderCapsFolder(mCapsFolder.c_str());
        FrontEndWidgetTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be asked
        // for before going on.
        if (HasFatalFailure()) return;
        GUI_SetStringProvider(&TheGameStringProvider());
        gModes = ZOLT::DeviceCapabilities{};
        // Chosen so that each filter rule has a mode to act on: slot 0 is below 640 x 480, slot 5
        // is larger than the desktop, slot 7 is exactly the desktop's size, and slot 6 repeats
        // slot 2's size at 32 bits.
        SetMode(0, 320, 240, D3DFMT_R5G6B5);
        SetMode(1, 640, 480, D3DFMT_R5G6B5);
        SetMode(2, 800, 600, D3DFMT_R5G6B5);
        SetMode(3, 1024, 768, D3DFMT_R5G6B5);
        SetMode(4, 1152, 864, D3DFMT_R5G6B5);
        SetMode(5, 1600, 1200, D3DFMT_R5G6B5);
        SetMode(6, 800, 600, D3DFMT_X8R8G8B8);
        SetMode(7, 1280, 1024, D3DFMT_R5G6B5);
        mSavedTable = GraphicsScreen::sModeTable;
        GraphicsScreen::sModeTable = &FakeModes;
        GetGraphicsNeighbours().desktopMode = &FakeDesktop;
        // Resets first, because the values set below would otherwise be lost again.
        ResetRenderSettings();
        DisplayModeBlock& race = RenderCapabilities::Block(false);
        // The race mode must agree with slot 2 of the table, since the page looks for its current
        // choice there.
        race.index = 2, race.width = 800, race.height = 600, race.colourDepth = 16;
        RenderCapabilities::Block(true) = race;
        gRenderSettings.fullScreen = 1;
        gRenderSettings.limitResolution = 0;
    }
    void TearDown() override {
        // The table, desktop and hardware sources are global function pointers, so they are put
        // back before another test can call them.
        GraphicsScreen::sModeTable = mSavedTable;
        GetGraphicsNeighbours().desktopMode = nullptr;
        SetHardwareFactsSource(nullptr);
        ResetRenderSettings();
        GUI_SetStringProvider(nullptr);
        // A test stopped by a fatal check may not have reached CloseModal, so the front end's
        // pointer to its screen is cleared here too.
        if (fe) fe->mCurrentInterface = nullptr;
        FrontEndWidgetTest::TearDown();
        // The folder itself belongs to mCaps, which is destroyed after TearDown, so the setting is
        // taken back while the folder still exists.
        SetRenderCapsFolder(nullptr);
    }
    // Makes the graphics page by itself, without the options screen around it. Desktop, render
    // settings and hardware facts must be set before the call, because the lists are filled during
    // it. Returns null if the page is missing or of another class.
    GraphicsScreen* Graphics() {
        GUI* page = Root(GUI_CreateWidget(GUIStr("System\\GInterface.gui"), GUIStr("Graphics"),
                                          GUIStr("GraphicsScreen"), nullptr));
        if (!page || !page->IsKindOf("GraphicsScreen")) return nullptr;
        page->Begin();
        Idle();  // its initial update fills the lists
        return static_cast<GraphicsScreen*>(page);
    }
    std::vector<int> Values(const ToggleButton* t) {
        // A null control gives an empty list, so a missing one shows up as a failed comparison
        // instead of a crash.
        std::vector<int> out;
        for (int r = 0; t && r < t->GetRowCount(); ++r) out.push_back(t->GetItemValue(r, 0));
        return out;
    }
    // The options screen run as the front end runs it, after its first idle pass.
    GUI* OpenModal() {
        GUI* screen = GUI_CreateInterface("Options", "OptionsScreen");
        if (!screen) return nullptr;
        // The front end must know its current screen before the modal run begins; on failure
        // CloseModal takes this back.
        fe->mCurrentInterface = screen;
        if (screen->BeginModal() == 0) {
            CloseModal(screen);
            return nullptr;
        }
        Idle();
        return screen;
    }
    void CloseModal(GUI* screen) {
        // Cleared before the screen is destroyed, so the front end is not left pointing at a dead
        // widget. Leaving the screen is also what saves the settings, so tests of saving look at
        // the files after this call.
        fe->mCurrentInterface = nullptr;
        screen->EndModal();
        GUI_DestroyWidget(screen);
    }
    GraphicsScreen::ModeTableFunction mSavedTable = nullptr;
    // Must stay declared before mCapsFolder: members are initialised in the order of declaration,
    // and the string is built from this folder's path.
    testsupport::TempDir mCaps{"qrz_optionscaps"};
    const std::string mCapsFolder = mCaps.path() + "/";
};

TEST_F(OptionsScreens, APageNumberTheViewHasNoPageForStartsOnTheFirstPage) {
    // Pages 1 and 7 exist and are kept. 9 lies past the end and -3 before the beginning, and both
    // turn into page 0.
    struct Case {
        int32_t stored, shown;
    } const cases[] = {{1, 1}, {7, 7}, {9, 0}, {-3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        rules->SetSetting(kSettingOptionsView, c.stored);
        GUI* screen = GUI_CreateInterface("Options", "OptionsScreen");
        ASSERT_NE(screen, nullptr);
        ASSERT_TRUE(screen->IsKindOf("OptionsScreen"));
        fe->mCurrentInterface = screen;
        screen->Begin();
        Idle();
        // The corrected number has to reach the setting as well as the view, or the two would
        // disagree about the page on show.
        EXPECT_EQ(rules->GetSetting(kSettingOptionsView), c.shown);
        const GUI* view = screen->FindChild("<VIEW>");
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(static_cast<const QRZOptionsView*>(view)->mShownView, c.shown);
        fe->mCurrentInterface = nullptr;
        GUI_DestroyWidget(screen);
    }
}

TEST_F(OptionsScreens, TheKeysReachEveryControlOfThePage) {
    rules->SetSetting(kSettingOptionsView, 0);
    rules->SetSetting(kSettingMenuMusicVolume, 40);
    GUI* screen = OpenModal();
    ASSERT_NE(screen, nullptr);
    // Sends the key to the focused widget, or to the screen when there is none, and lets the front
    // end run before the caller looks.
    auto press = [&](uint32_t key) {
        GUI* focus = GUI_GetFocusWidget();
        (focus ? focus : screen)->PostEvent(GEVENT_KEYDOWN, key, 0);
        Idle();
        Idle();
    };
    auto focused = [] { return Name(GUI_GetFocusWidget()); };
    EXPECT_EQ(focused(), "<PAGES>");
    press(GKEY_RIGHT);
    EXPECT_EQ(rules->GetSetting(kSettingOptionsView), 1) << "right turns to the audio page";
    press(GKEY_DOWN);
    EXPECT_EQ(focused(), "<MENU_MUSIC_VOLUME>");
    const GUI* page = static_cast<QRZOptionsView*>(screen->FindChild("<VIEW>"))->GetPage();
    ASSERT_NE(page, nullptr);
    const GUI* lit = page->FindChild("<MENU_MUSIC_VOLUME_LABEL>");
    const GUI* plain = page->FindChild("<RACE_MUSIC_VOLUME_LABEL>");
    ASSERT_TRUE(lit && plain);
    // Compares two labels of the same page instead of fixed colours, so the test does not depend
    // on the layout's choice of colour.
    EXPECT_NE(lit->mColor, plain->mColor) << "the focused control's label lights up";
    press(GKEY_RIGHT);
    // One press moves the slider by one step, here from 40 to 48.
    EXPECT_EQ(rules->GetSetting(kSettingMenuMusicVolume), 48);
    std::vector<std::string> order;
    // Seven presses go once round from the menu music slider: four more sliders or controls of
    // sound, the audio mode, Back, and then the page chooser again at the top.
    for (int i = 0; i < 7; ++i) {
        press(GKEY_DOWN);
        order.push_back(focused());
    }
    EXPECT_EQ(order, (std::vector<std::string>{"<RACE_MUSIC_VOLUME>", "<ENGINE_VOLUME>", "<VOICE_VOLUME>",
                                               "<SFX_VOLUME>", "<AUDIO_MODE>", "<Back>", "<PAGES>"}));
    CloseModal(screen);
}

// The mouse as the toolkit reads it: clicks on the page chooser's arrows turn
// the pages, a click on a slider's arrow moves it, a click on Back leaves.
TEST_F(OptionsScreens, TheMouseTurnsThePagesAndWorksTheControls) {
    rules->SetSetting(kSettingOptionsView, 0);
    rules->SetSetting(kSettingMenuMusicVolume, 40);
    GUI* screen = OpenModal();
    ASSERT_NE(screen, nullptr);
    auto* mouse = new ScriptedMouse;
    GUI_AddInputDevice(mouse);
    // Clicks the middle of a widget. The position is worked out at the time of the call, so the
    // widget must belong to the page now in view.
    auto click = [&](const GUI* w) {
        ASSERT_NE(w, nullptr);
        const GPoint at = w->ClientToScreen(GPoint(w->mBounds.width / 2, w->mBounds.height / 2));
        mouse->MoveTo(at.x, at.y).Wait().Click(0).Wait(2);
        // At most eight rounds, so a script that does not finish ends in a failed check rather
        // than an endless loop.
        for (int i = 0; i < 8 && !mouse->Done(); ++i) {
            driver->RenderTree(screen);  // where each widget stands, as a frame leaves it
            GUI_PollInputDevices(screen);
            Idle();
            Idle();
        }
    };
    GUI* chooser = screen->FindChild("<PAGES>");
    ASSERT_TRUE(chooser && chooser->IsKindOf(TypeSpinCtl::StaticClassName()));
    auto* spin = static_cast<TypeSpinCtl*>(chooser);
    // Read from the chooser itself, so that adding a page does not break the test.
    const int last = spin->GetValueAt(spin->GetCount() - 1);
    // Each step starts from the page the one before it reached. The run goes 0, 1, 2, 1, 0, round
    // to the last page, back to 0 and ends on 1, the audio page that the slider click below needs.
    struct Step {
        const char* arrow;
        int page;
    } const steps[] = {
        {"<bR>", 1}, {"<bR>", 2}, {"<bL>", 1}, {"<bL>", 0},
        {"<bL>", last},  // round to the last page
        {"<bR>", 0}, {"<bR>", 1},
    };
    for (const Step& s : steps) {
        click(chooser->FindChild(s.arrow));
        EXPECT_EQ(rules->GetSetting(kSettingOptionsView), s.page) << s.arrow;
    }
    // The audio page: the menu music slider's plus arrow.
    GUI* page = static_cast<QRZOptionsView*>(screen->FindChild("<VIEW>"))->GetPage();
    ASSERT_NE(page, nullptr);
    GUI* slider = page->FindChild("<MENU_MUSIC_VOLUME>");
    ASSERT_TRUE(slider && slider->IsKindOf("CmnSlider"));
    // The arrow is found by the id the slider keeps for it.
    click(slider->FindChildById(static_cast<GSliderBar*>(slider)->mPlusId));
    EXPECT_GT(rules->GetSetting(kSettingMenuMusicVolume), 40) << "the plus arrow turned the music up";
    click(screen->FindChild("<Back>"));
    EXPECT_NE(screen->mExitCode, 0) << "Back left the screen";
    CloseModal(screen);
}

// The help line is a ticker: the page's text four times round, held, in the
// ticker's colour; a page change starts it over with the new page's text.
TEST_F(OptionsScreens, TheHelpTickerTellsOfThePageInView) {
    rules->SetSetting(kSettingOptionsView, 0);
    GUI* screen = OpenModal();
    ASSERT_NE(screen, nullptr);
    GUI* help = screen->FindChild("<FOCUS_STATE>");
    ASSERT_TRUE(help && help->IsKindOf(MTicker::StaticClassName()));
    auto* ticker = static_cast<MTicker*>(help);
    const auto* view = static_cast<QRZOptionsView*>(screen->FindChild("<VIEW>"));
    // Gathers the messages of both queues, because a message moves from waiting to shown and the
    // total should not depend on when it is counted.
    auto messages = [&] {
        std::vector<const MTickerMessage*> all(ticker->Waiting().begin(), ticker->Waiting().end());
        all.insert(all.end(), ticker->Shown().begin(), ticker->Shown().end());
        return all;
    };
    // Page 0 is looked at as it opened, page 1 after turning to it with the key.
    for (int page : {0, 1}) {
        SCOPED_TRACE(page);
        if (page == 1) {
            screen->FindChild("<PAGES>")->SetFocus();
            GUI_GetFocusWidget()->PostEvent(GEVENT_KEYDOWN, GKEY_RIGHT, 0);
            Idle();
            Idle();
            Idle();
            ASSERT_EQ(rules->GetSetting(kSettingOptionsView), 1);
        }
        // An id of 0 on both sides would make the comparison below succeed without any help text.
        ASSERT_NE(view->mHelpTextId, 0u);
        EXPECT_EQ(static_cast<OptionsScreen*>(screen)->mHelpTextShown, view->mHelpTextId);
        const GUIStr text(view->mHelpTextId);
        EXPECT_TRUE(ticker->GetText() == text);
        const auto all = messages();
        // If the new page's text were added to the old, there would be eight.
        ASSERT_EQ(all.size(), 4u) << "started over, not added to";
        for (const MTickerMessage* m : all) {
            EXPECT_TRUE(m->mText == text);
            EXPECT_TRUE(m->Has(MTF_HELD));
            EXPECT_EQ(m->mBaseColor, ticker->mColor);
        }
    }
    CloseModal(screen);
}

// A page's help is read whole across the line as soon as the page is turned
// to (a help that ran in from the edge showed a few letters before the next
// page started it over), and stays the while.
TEST_F(OptionsScreens, TheHelpLineShowsThePagesWholeHelpRightAway) {
    // The check measures the width of the text, so it needs a font and the game's real words.
    driver->AddFont("Body", 9, 14);
    ASSERT_NO_FATAL_FAILURE(fetest::InstallDemoTexts());
    rules->SetSetting(kSettingOptionsView, 0);
    GUI* screen = OpenModal();
    ASSERT_NE(screen, nullptr);
    auto* ticker = static_cast<MTicker*>(screen->FindChild("<FOCUS_STATE>"));
    ASSERT_TRUE(ticker && ticker->IsKindOf(MTicker::StaticClassName()));
    screen->FindChild("<PAGES>")->SetFocus();
    GUI_GetFocusWidget()->PostEvent(GEVENT_KEYDOWN, GKEY_RIGHT, 0);
    Idle();
    ASSERT_EQ(rules->GetSetting(kSettingOptionsView), 1);
    // Drawn sixty times a second: within a second of the turn the help
    // stands whole within the line, at half strength or more, and is still
    // whole two seconds later.
    const int width = ticker->mBounds.width;
    auto whole = [&] {
        if (ticker->Shown().empty()) return false;
        const MTickerMessage* m = ticker->Shown().front();
        const int left = width - m->mX;
        return m->mTextWidth > 0 && left >= 0 && left + m->mTextWidth <= width && (m->mColor >> 24) >= 0x80;
    };
    // Counts the ticks spent, both to stop after one second and to report the wait when the check
    // fails.
    int waited = 0;
    while (!whole() && waited < GUI_SecondsToTicks(1.0f)) Idle(2), waited += 2;
    // Describes the ticker for the failure message, including the case where nothing is shown and
    // there is no front message to read.
    auto state = [&] {
        if (ticker->Shown().empty()) return std::string("nothing shown, ") + std::to_string(ticker->Waiting().size()) + " waiting";
        const MTickerMessage* m = ticker->Shown().front();
        return "x " + std::to_string(m->mX) + ", width " + std::to_string(m->mTextWidth) + " of " +
               std::to_string(width) + ", alpha " + std::to_string(m->mColor >> 24);
    };
    EXPECT_TRUE(whole()) << "after " << waited << " ticks: " << state();
    for (int t = 0; t < GUI_SecondsToTicks(2.0f); t += 2) Idle(2);
    EXPECT_TRUE(whole()) << "two seconds on: " << state();
    CloseModal(screen);
    fetest::RemoveDemoTexts();
}

TEST_F(OptionsScreens, OnlyModesThatPassTheFilterAreOffered) {
    using F = GraphicsScreen::ModeFilter;
    // The base case, full screen with a 16-bit race mode; the other filters are copies that differ
    // in one respect more.
    F full;
    full.raceWidth = 800, full.raceHeight = 600, full.raceDepth = 16;
    full.desktopWidth = 1280, full.desktopHeight = 1024;
    // The limit drops 1600 x 1200 and still lets 1280 x 1024 through.
    F limited = full;
    limited.limitResolution = true;
    // On a small adapter the limit is tighter: 1152 x 864 and 1280 x 1024 go as well, and 1024 x
    // 768 is the largest left.
    F small = limited;
    small.smallAdapter = true;
    // In a window a mode must be smaller than the desktop, so slot 7, which is just as large, is
    // out along with slot 5.
    F window = full;
    window.windowed = true;
    // A race mode that is itself below 640 x 480 opens the list to slot 0, which is otherwise kept
    // out.
    F tinyRace = full;
    tinyRace.raceWidth = 320, tinyRace.raceHeight = 240;
    // The filters are held by reference and must outlive the table. Slot 6 is in none of the
    // lists, because its 32 bits differ from the race depth of 16.
    struct Case {
        const char* what;
        const F& filter;
        std::vector<int> slots;
    } const cases[] = {
        {"full screen", full, {1, 2, 3, 4, 5, 7}},
        {"limited", limited, {1, 2, 3, 4, 7}},
        {"limited, small adapter", small, {1, 2, 3}},
        {"windowed", window, {1, 2, 3, 4}},
        {"a race mode below 640 x 480", tinyRace, {0, 1, 2, 3, 4, 5, 7}},
    };
    for (const Case& c : cases) {
        std::vector<int> offered;
        for (int i = 0; i < ZOLT::kMaxDisplayModes; ++i)
            if (GraphicsScreen::OffersMode(gModes.modes[i], c.filter)) offered.push_back(i);
        EXPECT_EQ(offered, c.slots) << c.what;
    }
}

TEST_F(OptionsScreens, TheGraphicsPageListsTheDevicesModesAndTheirDepths) {
    GraphicsScreen* page = Graphics();
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->mResolution, nullptr);
    ASSERT_NE(page->mColourDepth, nullptr);
    // The values are slots of the mode table, not row numbers: row 1 holds slot 2, which is 800 x
    // 600. Slot 6 has the same size and is not listed a second time.
    EXPECT_EQ(Values(page->mResolution), (std::vector<int>{1, 2, 3, 4, 5, 7}));
    EXPECT_TRUE(page->mResolution->GetItemText(1, 0).EqualsText("800 x 600"));
    EXPECT_EQ(page->mResolution->GetSelectedValue(), 2);
    EXPECT_EQ(rules->GetSetting(kSettingScreenResolution), 2);
    // 800 x 600 is in the table at both depths, through slots 2 and 6, so both are offered and the
    // control stays enabled.
    EXPECT_EQ(Values(page->mColourDepth), (std::vector<int>{16, 32}));
    EXPECT_TRUE(page->mColourDepth->GetItemText(1, 0).EqualsText("32 bit"));
    EXPECT_EQ(page->mColourDepth->mStyle & GS_DISABLE, 0u);

    // Choosing a mode makes it the race mode and saves it.
    testsupport::TempDir folder{"qrz_graphicspage"};
    // The folder name is given with its final slash, as the fixture does for its own.
    const std::string slash = folder.path() + "/";
    SetRenderCapsFolder(slash.c_str());
    // Choosing by value picks slot 3, 1024 x 768, whichever row it stands in.
    page->mResolution->SelectByValue(3);
    EXPECT_EQ(RenderCapabilities::Block(false).index, 3);
    EXPECT_EQ(RenderCapabilities::Block(false).width, 1024);
    EXPECT_EQ(RenderCapabilities::Block(false).height, 768);
    EXPECT_TRUE(testsupport::FileExists(folder.path() + "/rendercaps.ini"));
    // Back to the fixture's folder before the local one is removed at the end of the test.
    SetRenderCapsFolder(mCapsFolder.c_str());
}

TEST_F(OptionsScreens, AWindowOffersOnlyTheDesktopDepthAndModesSmallerThanTheDesktop) {
    // Set before the page is made, since it fills its lists on its first update.
    gRenderSettings.windowedAllowed = 1;
    gRenderSettings.fullScreen = 0;
    // The desktop now has exactly the size of slot 4, so that mode drops out and only slots 1 to 3
    // are smaller.
    gDesktopW = 1152, gDesktopH = 864, gDesktopDepth = 16;
    GraphicsScreen* page = Graphics();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Values(page->mResolution), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(Values(page->mColourDepth), (std::vector<int>{16}));
    // With a single depth there is nothing to choose, and the control is disabled.
    EXPECT_NE(page->mColourDepth->mStyle & GS_DISABLE, 0u);
    ASSERT_NE(page->mBrightness, nullptr);
    EXPECT_NE(page->mBrightness->mStyle & GS_DISABLE, 0u) << "brightness only in full screen";
    // These are globals that SetUp leaves alone, so the next test would otherwise see the small
    // desktop.
    gDesktopW = 1280, gDesktopH = 1024, gDesktopDepth = 24;
}

TEST_F(OptionsScreens, ADetailAboveTheHardwaresLimitGoesBackToTheLimit) {
    // The limit comes from the hardware facts, so the source is in place before the page is made.
    SetHardwareFactsSource(&NoRenderTargets);
    testing::internal::CaptureStderr();
    GraphicsScreen* page = Graphics();
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->mCarDetail, nullptr);
    const int shown = MMsgBox::ShownCount();
    page->mCarDetail->SetPos(4);
    // The change is reported to the page by hand, as the slider would report it after being moved.
    page->OnChildEvent(page->mCarDetail, SLEVENT_SLIDERCHANGED, 0, 0);
    testing::internal::GetCapturedStderr();
    // Without render target textures the car detail stops at 3, so 4 is taken back both on the
    // slider and in the setting.
    EXPECT_EQ(page->mCarDetail->GetPos(), 3);
    EXPECT_EQ(rules->GetSetting(kSettingCarDetail), 3);
    EXPECT_EQ(MMsgBox::ShownCount(), shown + 1) << "the player is told";
}

// Leaving the options screen keeps its settings in "rendercaps.ini" and the
// player's profile; on a full disk neither can be written, and the player is
// told so, as the driver profile screen tells of a profile it cannot save.
TEST_F(OptionsScreens, LeavingOnAFullDiskTellsThePlayerTheSettingsWereNotSaved) {
    testsupport::TempDir folder{"qrz_optionsfull"};
    const std::string slash = folder.path() + "/";
    SetRenderCapsFolder(slash.c_str());
    const char* previousFolder = SetProfileFolderOverride(slash.c_str());
    // The profile's name decides the name of its file, here "Driver.sav".
    std::snprintf(rules->GetDriverProfile(0)->mName, sizeof rules->GetDriverProfile(0)->mName, "Driver");
    // The run with room comes first and shows that both files are normally written; only then does
    // their absence in the second run mean anything.
    for (bool full : {false, true}) {
        SCOPED_TRACE(full ? "full disk" : "room");
        // A new player's profile, written under its name where none is.
        ResetProfileTie();
        GUI* screen = OpenModal();
        ASSERT_NE(screen, nullptr);
        GUI* focus = GUI_GetFocusWidget();
        (focus ? focus : screen)->PostEvent(GEVENT_KEYDOWN, GKEY_ESCAPE, 0);
        Idle();
        Idle();
        EXPECT_NE(screen->mExitCode, 0) << "Escape left the screen";
        // Counted after Escape has been handled, so that only a box raised while the screen closes
        // and saves is compared.
        const int shown = MMsgBox::ShownCount();
        testing::internal::CaptureStderr();
        {
            // Lives in a block of its own, so the limit is lifted before the checks and before the
            // folder is used again.
            std::unique_ptr<testsupport::FileSizeLimit> limit;
            if (full) {
                // Removes the files of the first run, which would otherwise still be there and
                // hide the failed writing.
                testsupport::EmptyFolder(folder.path());
                limit = std::make_unique<testsupport::FileSizeLimit>(16);
                ASSERT_TRUE(limit->Active());
            }
            CloseModal(screen);
        }
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(MMsgBox::ShownCount(), shown + (full ? 1 : 0)) << "the player is told only when it failed";
        // On the full disk neither file may exist at all, not even one cut short.
        EXPECT_EQ(testsupport::FileExists(folder.path() + "/rendercaps.ini"), !full);
        EXPECT_EQ(testsupport::FileExists(folder.path() + "/Driver.sav"), !full);
    }
    ResetProfileTie();
    SetProfileFolderOverride(previousFolder);
    SetRenderCapsFolder(mCapsFolder.c_str());
}

TEST_F(OptionsScreens, ReflectionBrightnessAndTheStatisticsPageAreTheScreensValues) {
    // Pairs each setting with the variable behind it. The loop writes through one and reads
    // through the other, in both directions, so a setting with storage of its own would fail.
    struct Case {
        int setting;
        int32_t* value;
    } const cases[] = {{kSettingReflection, &GraphicsScreen::gReflection},
                       {kSettingGamma, &GraphicsScreen::gGamma},
                       {kSettingDriverStatsList, &gDriverStatsPage}};
    for (const Case& c : cases) {
        // The variables are static and outlive the test, so each gets its old value back.
        const int32_t saved = *c.value;
        rules->SetSetting(c.setting, 77);
        EXPECT_EQ(*c.value, 77) << c.setting;
        *c.value = 5;
        EXPECT_EQ(rules->GetSetting(c.setting), 5) << c.setting;
        *c.value = saved;
    }
    // The brightness slider sets the gamma scale and the setting.
    const int32_t savedGamma = GraphicsScreen::gGamma;
    GraphicsScreen* page = Graphics();
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->mBrightness, nullptr);
    // The slider counts in hundredths: 150 becomes a gamma scale of 1.5.
    page->mBrightness->SetPos(150);
    page->OnChildEvent(page->mBrightness, SLEVENT_SLIDERCHANGED, 0, 0);
    EXPECT_EQ(rules->GetSetting(kSettingGamma), 150);
    EXPECT_FLOAT_EQ(gRenderSettings.gammaScale, 1.5f);
    GraphicsScreen::gGamma = savedGamma;
}

TEST_F(OptionsScreens, WithoutPlaylistsTheMusicSourceIsHidden) {
    // Set before the page is made, to see the slider take its place from the setting.
    rules->SetSetting(kSettingMenuMusicVolume, 64);
    GUI* page = Root(GUI_CreateWidget(GUIStr("System\\GInterface.gui"), GUIStr("Audio"), GUIStr("AudioScreen"), nullptr));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->IsKindOf("AudioScreen"));
    page->Begin();
    Idle();
    const GUI* music = page->FindChild("<MUSIC_TYPE>");
    ASSERT_NE(music, nullptr);
    // The control still exists when there are no playlists. It must be disabled as well as hidden.
    EXPECT_NE(music->mStyle & GS_HIDE, 0u);
    EXPECT_NE(music->mStyle & GS_DISABLE, 0u);
    const GUI* menuMusic = page->FindChild("<MENU_MUSIC_VOLUME>");
    ASSERT_NE(menuMusic, nullptr);
    ASSERT_TRUE(menuMusic->IsKindOf("CmnSlider"));
    const auto* slider = static_cast<const CmnSlider*>(menuMusic);
    EXPECT_EQ(slider->GetPos(), 64) << slider->mMin << ".." << slider->mMax << " step " << slider->mStep << " setting "
                                    << slider->mDataEnum << " = " << rules->GetSetting(kSettingMenuMusicVolume);
}

}  // namespace

namespace {

TEST_F(OptionsScreens, OnTheCreditsPageDownFastForwardsUpRewindsAndLettingGoRestores) {
    rules->SetSetting(kSettingOptionsView, 5);
    GUI* screen = GUI_CreateInterface("Options", "OptionsScreen");
    ASSERT_NE(screen, nullptr);
    fe->mCurrentInterface = screen;
    ASSERT_NE(screen->BeginModal(), 0);
    Idle();
    const GUI* page = static_cast<QRZOptionsView*>(screen->FindChild("<VIEW>"))->GetPage();
    ASSERT_NE(page, nullptr);
    GUI* found = page->FindChild("<credits>");
    ASSERT_TRUE(found && found->IsKindOf("QRZCredits"));
    auto* roll = static_cast<QRZCredits*>(found);
    // Sends a key going down or up to the focused widget, since letting go of a key matters here
    // as much as pressing it.
    auto send = [&](int event, uint32_t key) {
        GUI* focus = GUI_GetFocusWidget();
        (focus ? focus : screen)->PostEvent(event, key, 0);
        Idle();
    };
    // Speed 1 is the normal roll, 8 runs ahead and -8 runs back. Each release must return to 1
    // before the next key; the last step turns the page, and its speed is not looked at.
    struct Step {
        int event;
        uint32_t key;
        int speed;
    } const steps[] = {
        {GEVENT_KEYDOWN, GKEY_DOWN, 8}, {GEVENT_KEYUP, GKEY_DOWN, 1}, {GEVENT_KEYDOWN, GKEY_UP, -8},
        {GEVENT_KEYUP, GKEY_UP, 1},     {GEVENT_KEYDOWN, GKEY_DOWN, 8}, {GEVENT_KEYUP, GKEY_DOWN, 1},
        {GEVENT_KEYDOWN, GKEY_RIGHT, 1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(Name(GUI_GetFocusWidget()));
        // Kept from before the key, so that the widget can be looked up by id afterwards. Only
        // when the lookup gives the same roll is its speed read.
        const uint32_t id = roll->mId;
        send(s.event, s.key);
        if (s.key == GKEY_RIGHT) break;  // turns the page: the roll is gone
        ASSERT_EQ(GUI_GetWidget(id), roll);
        EXPECT_EQ(roll->mSpeed, s.speed) << s.key;
    }
    fe->mCurrentInterface = nullptr;
    screen->EndModal();
    GUI_DestroyWidget(screen);
}

// ---- the profile the options are kept in

// The options screen keeps what the player changed in the profile file that
// player 1's profile came from (so it is there after a restart), and never
// writes over a file the start could not load, nor back one the player
// deleted; a last profile that could not be loaded is told of.
class OptionsKeptInTheProfile : public OptionsScreens {
protected:
    void SetUp() override {
        OptionsScreens::SetUp();
        if (HasFatalFailure()) return;
        // The path is kept in a member so that the characters handed to the override stay valid
        // for the whole test.
        mFolder = saves.path() + "/";
        mPrevious = SetProfileFolderOverride(mFolder.c_str());
    }
    void TearDown() override {
        // The override and the tie to a profile file go before the base fixture closes down, so
        // the next test starts without either.
        SetProfileFolderOverride(mPrevious);
        ResetProfileTie();
        OptionsScreens::TearDown();
    }
    PlayerProfile& P1() { return *rules->GetDriverProfile(0); }
    // Writes a real profile file whose name inside matches the file's name. The money serves as a
    // mark that tells who wrote the file last.
    void WriteProfile(const char* name, int32_t money) {
        DriverProfile record;
        record.SetName(name);
        record.SetSecondName(name);
        record.mProfile.mMoney = money;
        ASSERT_TRUE(record.Save((saves.path() + "/" + name + ".sav").c_str()));
    }
    // Gives -1 for a file that is missing and for one that cannot be loaded, so tests use amounts
    // above zero.
    int32_t MoneyIn(const char* name) {
        DriverProfile record;
        return record.Load((saves.path() + "/" + name + ".sav").c_str()) ? record.mProfile.mMoney : -1;
    }
    // The game starting: player 1 new, then the last profile.
    bool Start() {
        // Begins with an empty profile, as nothing in memory survives a restart; the money of the
        // visit before must not carry over.
        rules->SetDriverProfile(0, PlayerProfile());
        const bool loaded = FrontEnd::LoadLastProfile();
        // The first menu names a profile that came from nowhere.
        if (P1().mName[0] == 0) std::snprintf(P1().mName, sizeof P1().mName, "Player");
        return loaded;
    }
    // Changes the money in memory and then only opens and closes the options. The new amount
    // appears in a file only if closing the screen saved the profile there.
    void VisitOptions(int32_t money) {
        P1().mMoney = money;
        GUI* screen = OpenModal();
        ASSERT_NE(screen, nullptr);
        CloseModal(screen);
    }

    testsupport::TempDir saves{"qrz_optionsaves"};
    std::string mFolder;
    const char* mPrevious = nullptr;
};

TEST_F(OptionsKeptInTheProfile, OnlyTheProfileThePlayerHasIsWrittenAndOnlyWhileItIsWhole) {
    const std::string damaged(2000, 'x');
    // The cases differ in the note of the last profile and in the files present. A null note means
    // no note file at all, while "" is a note that names nobody, as after a deletion in the game.
    struct Case {
        const char* what;
        const char* note;           // null: no note at all
        std::function<void()> files;
        bool loaded;
        const char* untold;         // the profile the player is told of
        int32_t annAfter, playerAfter;  // money in the files after a visit (-1: none there)
        const char* annBytes;       // "damaged": the file as it was
    };
    // Existing files hold 7 and the visit brings 33, so the number found shows who wrote. A new
    // player gets a file of 33 only where none stood: beside an older "Player" the 7 stays,
    // because that file was not where this profile came from.
    const Case cases[] = {
        {"a new player", nullptr, [] {}, false, "", -1, 33, nullptr},
        {"a new player beside a profile of that name", nullptr, [&] { WriteProfile("Player", 7); }, false, "", -1, 7,
         nullptr},
        {"the last profile", "Ann", [&] { WriteProfile("Ann", 7); }, true, "", 33, -1, nullptr},
        {"a damaged last profile", "Ann", [&] { ASSERT_TRUE(saves.write("Ann.sav", damaged)); }, false, "Ann", -1, -1,
         "damaged"},
        {"a last profile gone", "Ann", [] {}, false, "Ann", -1, -1, nullptr},
        {"the last profile deleted in the game", "", [] {}, false, "", -1, -1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the case before left, the note included, so that each case starts with an
        // empty folder.
        for (const char* f : {"Ann.sav", "Player.sav", "lastprof.ini"}) std::remove((saves.path() + "/" + f).c_str());
        c.files();
        if (c.note) ASSERT_TRUE(WriteLastProfileName(GUIStr(c.note)));
        EXPECT_EQ(Start(), c.loaded);
        EXPECT_EQ(std::string(fe->mUnloadedProfile.GetNarrow() ? fe->mUnloadedProfile.GetNarrow() : ""), c.untold);
        // Cleared by hand, since otherwise the name would still be there when the next case is
        // checked.
        fe->mUnloadedProfile = GUIStr();
        VisitOptions(33);
        EXPECT_EQ(MoneyIn("Ann"), c.annAfter);
        EXPECT_EQ(MoneyIn("Player"), c.playerAfter);
        // MoneyIn gives -1 for any file it cannot load, so only the bytes show that the damaged
        // one was left as it was.
        if (c.annBytes) EXPECT_EQ(saves.read("Ann.sav"), damaged) << "never written over";
    }
}

// A note of the last profile that is damaged, or lost while profiles are
// there, is named once at the start (the path as this system writes it), and
// player 1 starts as a new player as before; a note the game itself left, or
// none on a first run, says nothing.
TEST_F(OptionsKeptInTheProfile, ADamagedOrLostNoteIsNamedOnceAndANewPlayerStarts) {
    // The profile a new player's race results are saved under, without a note.
    GUIStr defaultName;
    // Taken from the text tables, because the name of a new player's file depends on the game's
    // words.
    defaultName.SetTextKey("kTxtDefaultPlayerName");
    ASSERT_TRUE(defaultName.MakeNarrow() && defaultName.GetNarrow() && *defaultName.GetNarrow());
    const std::string newPlayer = defaultName.GetNarrow();
    struct Case {
        const char* what;
        const char* note;     // lastprof.ini's bytes; null: none
        const char* profile;  // in the save folder (null: none; "": the new player's)
        bool named;
    };
    // Damage is an empty, garbled or cut note, and a missing note counts as lost only beside
    // somebody's profile. The last case is whole but names nobody, which is how the game notes a
    // deletion, so it passes in silence.
    const Case cases[] = {
        {"an empty note", "", "Ann", true},
        {"a note of garbage", "\x81\x92 no note here \x01\x02", "Ann", true},
        {"a note cut after its header", "[lastprof]\r\n", "Ann", true},
        {"a note cut in its key", "[lastprof]\r\npro", "Ann", true},
        {"no note beside a profile", nullptr, "Ann", true},
        {"no note on a first run", nullptr, nullptr, false},
        {"no note beside the new player's saved results", nullptr, "", false},
        {"the note of a deleted profile", "[lastprof]\r\nprof=\r\n", "Ann", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& f : {std::string("Ann.sav"), newPlayer + ".sav", std::string("lastprof.ini")})
            std::remove((saves.path() + "/" + f).c_str());
        if (c.profile) WriteProfile(*c.profile ? c.profile : newPlayer.c_str(), 7);
        if (c.note) ASSERT_TRUE(saves.write("lastprof.ini", c.note));
        // A note read in the case before may still be held in memory; letting it go makes the next
        // start read the file itself.
        ReleaseAllCachedIniFiles();
        // A fault is told only once, so the record of what was told is cleared before each case.
        PRINT_forgetdatafaults();
        testsupport::DeviceCapture alerts{PRINTDEV_CONSOLE, PRINTCH_ALERT};
        EXPECT_FALSE(Start()) << "a new player";
        EXPECT_TRUE(fe->mUnloadedProfile.IsEmpty());
        fe->mUnloadedProfile = GUIStr();
        std::vector<std::string> lines;
        // Other alerts may come up at the start; only those that name the note are counted.
        for (const std::string& line : alerts.take())
            if (line.find("lastprof.ini") != std::string::npos) lines.push_back(line);
        if (!c.named) {
            EXPECT_TRUE(lines.empty()) << testing::PrintToString(lines);
            continue;
        }
        EXPECT_EQ(lines.size(), 1u) << testing::PrintToString(lines);
        // The checks below read the first line, which must not be touched when there is none.
        if (lines.size() != 1) continue;
        // Searching backwards from position 0 can match only at the very beginning, so this asks
        // whether the line starts with the path.
        EXPECT_EQ(lines[0].rfind(saves.path() + "/lastprof.ini", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find("a new profile"), std::string::npos) << lines[0];
    }
    PRINT_forgetdatafaults();
}

TEST_F(OptionsKeptInTheProfile, AProfileDeletedInTheGameDoesNotComeBack) {
    WriteProfile("Ann", 7);
    ASSERT_TRUE(WriteLastProfileName(GUIStr("Ann")));
    ASSERT_TRUE(Start());
    // Shows first that the profile is tied to its file, or the missing file later would prove
    // nothing.
    VisitOptions(8);
    EXPECT_EQ(MoneyIn("Ann"), 8) << "the options kept in the profile";
    ASSERT_EQ(DeleteProfileFiles("Ann.sav"), 1);
    // The profile is still in memory with its name, and the visit would write 9 if the deletion
    // had not ended its tie to the file.
    VisitOptions(9);
    EXPECT_EQ(MoneyIn("Ann"), -1) << "not brought back by the options";
    EXPECT_FALSE(Start()) << "nor at the next start";
    EXPECT_TRUE(fe->mUnloadedProfile.IsEmpty()) << "a deleted profile is no news";
    // After the restart player 1 is a new player named "Player", so a visit must create neither
    // Ann's file nor one under the new name.
    VisitOptions(10);
    EXPECT_EQ(MoneyIn("Ann"), -1);
    EXPECT_EQ(MoneyIn("Player"), -1) << "nor under the new player's name";
}

// A new player's profile kept under its name (by the automatic save after a
// race, which leaves no note) and then deleted is not brought back either.
TEST_F(OptionsKeptInTheProfile, ANewPlayersProfileDeletedInTheGameDoesNotComeBack) {
    WriteProfile("Player", 7);
    // The file is there, but without a note it is not loaded; the new player merely has the same
    // name.
    EXPECT_FALSE(Start()) << "a new player";
    ASSERT_STREQ(P1().mName, "Player");
    ASSERT_EQ(DeleteProfileFiles("Player.sav"), 1);
    // No file of this name stands in the way any more, yet after the deletion the options must not
    // write a new one.
    VisitOptions(9);
    EXPECT_EQ(MoneyIn("Player"), -1) << "not brought back by the options";
}

}  // namespace
