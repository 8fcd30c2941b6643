// A layout file holding every button, picture, image-list, marquee and frame
// class loads into a dialog headless, runs modally on scripted keys and
// mouse, and ends accepted by its grey OK button. Keys whose absence leaves
// a widget inert are reported once per layout.
#include "WidgetFixture.h"
#include "gui/GInputDevice.h"
#include "gui/GPropertyStore.h"
#include "gui/GStringCache.h"
#include "gui/widgets/GButton.h"
#include "gui/widgets/GDialog.h"
#include "gui/widgets/GFrame.h"
#include "gui/widgets/GImage.h"
#include "gui/widgets/GImageList.h"
#include "gui/widgets/GMarquee.h"
#include "tests/support/TempDir.h"

namespace {

// A section is headed by the widget's name and class, its keys by the class that reads them, and
// CHILDREN names the layout that holds its children. The missing GSpinButton.mMax and
// GImageList.mSpeed are part of the test: adding them, or leaving out another reported key,
// changes the warning counts below.
const char kScreen[] =
    "[<OK>.GButton]\r\n"
    "GButton.mButtonStyle=BS_GREYBUTTON\r\n"
    "GUI.mStyle=GS_TAB|GS_NOTIFY\r\n"
    "GUI.mBounds=[10, 10] 80, 20\r\n"
    "GUI.mText=OK\r\n"
    "[check.GButton]\r\n"
    "GButton.mButtonStyle=BS_GREYBUTTON|BS_CHECK|BS_AUTOBUTTON\r\n"
    "GUI.mStyle=GS_TAB\r\n"
    "GUI.mTabOrder=1\r\n"
    "GUI.mBounds=[100, 10] 80, 20\r\n"
    "[red.GButton]\r\n"
    "GButton.mButtonStyle=BS_RADIO|BS_DEFAULTCHECK\r\n"
    "GUI.mTabOrder=2\r\n"
    "GUI.mBounds=[10, 40] 20, 20\r\n"
    "[blue.GButton]\r\n"
    "GButton.mButtonStyle=BS_RADIO\r\n"
    "GUI.mTabOrder=3\r\n"
    "GUI.mBounds=[40, 40] 20, 20\r\n"
    "[mode.GToggleButton]\r\n"
    "GUI.mTabOrder=4\r\n"
    "GUI.mBounds=[70, 40] 80, 20\r\n"
    "[tab.GTabButton]\r\n"
    "GTabButton.mTabView=page\r\n"
    "GTabButton.mDynamicLoad=page.gui\r\n"
    "GUI.mTabOrder=5\r\n"
    "GUI.mBounds=[160, 40] 40, 20\r\n"
    "[page.GWidget]\r\n"
    "GUI.mStyle=GS_HIDE\r\n"
    "GUI.mBounds=[160, 60] 200, 100\r\n"
    "[spin.GSpinButton]\r\n"
    "GSpinButton.mMin=1\r\n"
    "GSpinButton.mAccel=50\r\n"
    "CHILDREN=spin.gui\r\n"
    "GUI.mBounds=[210, 10] 10, 20\r\n"
    "[box.GImageBox]\r\n"
    "GImageBox.mBoxStyle=IBS_BUTTON|IBS_SHADOW\r\n"
    "GUI.mBounds=[10, 200] 50, 50\r\n"
    "[knob.GStaticImage]\r\n"
    "GStaticImage.mShape=knob\r\n"
    "GStaticImage.mSIStyle=SIS_FLIPH\r\n"
    "GUI.mBounds=[70, 200] 16, 16\r\n"
    "[flag.GAnimImage]\r\n"
    "GAnimImage.mAnim=flag\r\n"
    "GAnimImage.mFPS=10.00\r\n"
    "GAnimImage.mDefaultFrame=1\r\n"
    "GUI.mBounds=[90, 200] 16, 16\r\n"
    "[bar.GImageBar]\r\n"
    "CHILDREN=bar.gui\r\n"
    "GUI.mBounds=[10, 260] 120, 10\r\n"
    "[dot.GSimpleImage]\r\n"
    "GSimpleImage.mShape=knob\r\n"
    "GUI.mBounds=[110, 200] 16, 16\r\n"
    "[cars.GImageList]\r\n"
    "GImageList.mCellSize=[40, 0]\r\n"
    "GImageList.mAnim=flag\r\n"
    "GUI.mTabOrder=6\r\n"
    "GUI.mBounds=[300, 200] 120, 40\r\n"
    "[band.GMarquee]\r\n"
    "GMarquee.mMQStyle=MQS_MOVE|MQS_SIZE\r\n"
    "GUI.mBounds=[0, 300] 640, 180\r\n"
    "[window.GWidget]\r\n"
    "CHILDREN=window.gui\r\n"
    "GUI.mStyle=GS_DONTCLIPCHILDREN\r\n"
    "GUI.mBounds=[450, 20] 150, 100\r\n";

// The spin button looks up its two halves by the names <UP> and <DOWN>, and the test checks that
// it has stored the id of the upper one.
const char kSpin[] =
    "[<UP>.GButton]\r\nGButton.mButtonStyle=BS_REPEAT\r\nGUI.mStyle=GS_NOTIFY\r\nGUI.mBounds=[0, 0] 10, 10\r\n"
    "[<DOWN>.GButton]\r\nGButton.mButtonStyle=BS_REPEAT\r\nGUI.mStyle=GS_NOTIFY\r\nGUI.mBounds=[0, 10] 10, 10\r\n";
// The sizes matter little here; the names are what the image bar needs to find its three parts.
const char kBar[] =
    "[<HEAD>.GImageBox]\r\nGUI.mBounds=[0, 0] 10, 10\r\n"
    "[<MIDDLE>.GImageBox]\r\nGUI.mBounds=[0, 0] 10, 10\r\n"
    "[<TAIL>.GImageBox]\r\nGUI.mBounds=[0, 0] 10, 10\r\n";
// No CHILDREN key refers to this layout. It is named by the tab's mDynamicLoad, so the page stays
// empty until the tab is first checked.
const char kPage[] = "[caption.GImageBox]\r\nGUI.mBounds=[0, 0] 200, 20\r\n";
const char kWindow[] =
    "[grip.GGripper]\r\nGGripper.mGripperStyle=GRS_BRINGTOTOP\r\nGUI.mBounds=[0, 0] 150, 10\r\n"
    "[edge.GFrame]\r\nGFrame.mFrameStyle=FS_GREYFRAME|FS_RESIZE\r\nGFrame.mMinWidth=40\r\n";

// The layouts are written to a scratch directory that serves as the data path, so loading, writing
// back and reading go through real files. The shapes and animations the layouts name come from the
// recording driver.
class LayoutFile : public WidgetTest {
protected:
    // The shape and animation are defined before a layout is loaded, since widgets ask for them by
    // name while their properties are read.
    void SetUp() override {
        WidgetTest::SetUp();
        driver->DefineShape("knob", 16, 16);
        driver->DefineAnim("flag", {"WAV1", "WAV2", "WAV3"}, 16, 16);
        GUI_SetDataPath((mScratch.path() + "/").c_str());
        // The time-out ends a run the script cannot end instead of hanging the test.
        ASSERT_TRUE(mScratch.write("main.gui", "[main.GDialog]\r\nCHILDREN=screen.gui\r\n"
                                               "GUI.mBounds=[0, 0] 640, 480\r\nGDialog.mTimeOut=5\r\n"));
        ASSERT_TRUE(mScratch.write("screen.gui", kScreen));
        ASSERT_TRUE(mScratch.write("spin.gui", kSpin));
        ASSERT_TRUE(mScratch.write("bar.gui", kBar));
        ASSERT_TRUE(mScratch.write("page.gui", kPage));
        ASSERT_TRUE(mScratch.write("window.gui", kWindow));
    }
    // The base class tears down first, while the data path still leads to the scratch directory.
    // The path is reset before the directory it points to is removed.
    void TearDown() override {
        WidgetTest::TearDown();
        GUI_SetDataPath(nullptr);
        EXPECT_TRUE(mScratch.remove());
    }
    // Loads the dialog without a parent and registers it as a root, which makes it mRoots.back().
    // The result is null when the load fails, so callers assert on it before use.
    GUI* Load() {
        GUI* screen = GUI_CreateWidget(GUIStr("main.gui"), GUIStr("main"), GUIStr("GDialog"), nullptr);
        if (screen) Root(screen);
        return screen;
    }
    testsupport::TempDir mScratch{"qrz_widgets"};
};

TEST_F(LayoutFile, EveryWidgetLoadsAndTheRunEndsWithTheAcceptCode) {
    // Built before the run so that its key and mouse devices exist.
    auto* keys = new ScriptedKeyboard;
    auto* mouse = new ScriptedMouse;
    GUI* screen = Load();
    ASSERT_NE(screen, nullptr);
    const char* const names[] = {"<OK>", "check", "red", "blue", "mode", "tab", "page", "spin", "box",
                                 "knob", "flag", "bar", "dot", "cars", "band", "window"};
    for (const char* name : names) EXPECT_NE(screen->FindChild(name), nullptr) << name;
    ASSERT_TRUE(screen->IsKindOf("GDialog"));
    auto* ok = static_cast<GButton*>(screen->FindChild("<OK>"));
    // The layout sets no accept id. The dialog takes it from the child named <OK>, and that is
    // what makes pressing this button end the run as accepted.
    EXPECT_EQ(static_cast<GDialog*>(screen)->mOkId, ok->mId) << "the dialog's accept button";
    EXPECT_EQ(ok->GetChildCount(), 5u) << "the grey look";
    auto* red = static_cast<GButton*>(screen->FindChild("red"));
    EXPECT_EQ(red->GetCheck(), 1) << "BS_DEFAULTCHECK";
    auto* spin = static_cast<GSpinButton*>(screen->FindChild("spin"));
    // The missing maximum reads as 0, which is below the minimum of 1 from the layout. The range
    // is kept in order by raising the maximum to 1.
    EXPECT_EQ(spin->mMax, 1) << "mMax absent: 0, raised to mMin";
    EXPECT_NE(spin->mUpId, 0u);
    auto* flag = static_cast<GAnimImage*>(screen->FindChild("flag"));
    // mDefaultFrame=1 is applied on loading, so the animation starts at its second frame.
    EXPECT_EQ(flag->mAnim.GetFrame(), 1);
    auto* cars = static_cast<GImageList*>(screen->FindChild("cars"));
    EXPECT_EQ(cars->mSpeed, 0.0f) << "the default stands";
    GUI* window = screen->FindChild("window");
    auto* edge = static_cast<GFrame*>(window->FindChild("edge"));
    ASSERT_NE(edge, nullptr);
    EXPECT_EQ(edge->GetChildCount(), 8u);
    auto* tab = static_cast<GTabButton*>(screen->FindChild("tab"));
    EXPECT_EQ(tab->mButtonStyle, 0u) << "no GButton.mButtonStyle: a plain push button";
    // Made a radio button, its first check loads the page's children.
    GUI* page = screen->FindChild("page");
    EXPECT_EQ(page->GetChildCount(), 0u);
    // The layout left the style at 0, and a push button holds no check. With BS_RADIO the press
    // checks the tab, which loads page.gui into the hidden page, begins the new child and shows
    // the page.
    tab->mButtonStyle = BS_RADIO;
    tab->SendEvent(BEVENT_PRESSED);
    ASSERT_EQ(page->GetChildCount(), 1u);
    EXPECT_TRUE(page->FindChild("caption")->IsBegun());
    EXPECT_TRUE(page->IsVisible());
    // Taking the check away and setting it again shows the page a second time; a repeated load
    // would have given it two children.
    tab->SetCheck(0);
    tab->SetCheck(1);
    EXPECT_EQ(page->GetChildCount(), 1u) << "loaded once";

    // The keys and inert widgets the layout lacks are said once each.
    const std::vector<std::string> said = mWarnings.take();
    auto count = [&](const char* key) {
        int n = 0;
        // The comparison adds 1 for each line that holds the text, so the result is a number of
        // lines, not of occurrences.
        for (const std::string& line : said) n += line.find(key) != std::string::npos;
        return n;
    };
    EXPECT_EQ(count("GSpinButton.mMax"), 1);
    EXPECT_EQ(count("GImageList.mSpeed"), 1);
    EXPECT_EQ(count("GButton.mButtonStyle"), 1);
    // Each warning names the layout it came from. Three lines here and one for each of the three
    // keys above mean that nothing else in the file was reported.
    EXPECT_EQ(count("screen.gui"), 3);

    // The run: the mouse presses the check button (it presses at once) once
    // a frame has placed it, the Return key presses "<OK>", which has the
    // focus as the first tab stop, and the dialog is accepted.
    mouse->MoveTo(120, 20).Wait(2).Press(0).Wait().Release(0);
    // The longer wait puts the Return key after the click. The other way round, the dialog would
    // close before the check button had been pressed.
    keys->Wait(5).Press(GKEY_RETURN).Wait().Release(GKEY_RETURN);
    GUI_AddInputDevice(mouse);
    GUI_AddInputDevice(keys);
    // The layout's time-out ends the run with a different result, so this also shows that the
    // scripted input arrived.
    EXPECT_EQ(screen->RunModal(), GDIALOG_ACCEPTED) << "not timed out";
    auto* check = static_cast<GButton*>(screen->FindChild("check"));
    EXPECT_EQ(check->GetCheck(), 1);
    EXPECT_GT(driver->frames, 0);
    EXPECT_GT(driver->Count("DrawRect"), 0) << "grey looks are drawn with no images";
}

TEST_F(LayoutFile, MissingKeysAreSaidOncePerLayout) {
    ASSERT_NE(Load(), nullptr);
    const size_t first = mWarnings.take().size();
    EXPECT_EQ(first, 3u);
    // The second load builds new widgets from the same file. Reports are remembered by layout and
    // key, not by widget, so it adds none.
    ASSERT_NE(Load(), nullptr);
    EXPECT_TRUE(mWarnings.take().empty()) << "the same layout again";
    // A layout written back keeps the defaults out.
    GUI* screen = mRoots.back();
    EXPECT_EQ(screen->WriteChildren(1), 0);
    const std::string written = mScratch.read("screen.gui");
    // The list has the default speed of 0, and values at their defaults are not written. Reading
    // the new file therefore gives the same widget and the same warning about the key.
    EXPECT_EQ(written.find("GImageList.mSpeed"), std::string::npos);
    EXPECT_NE(written.find("GButton.mButtonStyle=BS_GREYBUTTON"), std::string::npos);
}

// What a widget writes, read into a fresh one of its class and written
// again, gives the same file: every property survives the round trip.
TEST_F(LayoutFile, PropertiesSurviveAWriteAndARead) {
    // The set function changes a fresh widget. The keys are searched for as plain text in what it
    // writes, so an entry may be a key alone or a key with its value.
    struct Case {
        const char* cls;
        std::function<void(GUI*)> set;
        std::vector<const char*> keys;  // written (not at their defaults)
    };
    const Case cases[] = {
        {"GButton", [](GUI* w) { auto* b = static_cast<GButton*>(w); b->mButtonStyle = BS_CHECK | BS_RADIO; b->mRadioGroup = 3; },
         {"GButton.mButtonStyle=BS_CHECK|BS_RADIO", "GButton.mRadioGroup=3"}},
        {"GTabButton",
         [](GUI* w) {
             // A new tab button already has BS_RADIO and BS_AUTOBUTTON, while a layout without the
             // key reads as 0. The style therefore counts as changed and is written, though it is
             // not set here.
             auto* t = static_cast<GTabButton*>(w);
             t->mTabView = "pageX";
             t->mTabButtonStyle = TBS_BRINGTOTOP;
             t->mDynamicLoad = "p.gui";
         },
         {"GTabButton.mTabView=pageX", "GTabButtom.mTabButtonStyle=TBS_BRINGTOTOP", "GTabButton.mDynamicLoad=p.gui",
          "GButton.mButtonStyle=BS_RADIO|BS_AUTOBUTTON"}},
        {"GSpinButton", [](GUI* w) { static_cast<GSpinButton*>(w)->SetRange(-5, 50); static_cast<GSpinButton*>(w)->mAccel = 20; },
         {"GSpinButton.mMin=-5", "GSpinButton.mMax=50", "GSpinButton.mAccel=20"}},
        {"GImageBox",
         [](GUI* w) {
             auto* b = static_cast<GImageBox*>(w);
             // Flags are written in a fixed order, not the one used here, so the expected text has
             // IBS_FILL first.
             b->mBoxStyle = IBS_GOURAUD | IBS_FILL;
             b->mColorUL = 0xFF010203u;
             b->mColorBR = 0x80FFFFFFu;
         },
         {"GImageBox.mBoxStyle=IBS_FILL|IBS_GOURAUD", "GImageBox.mColorUL", "GImageBox.mColorBR"}},
        {"GStaticImage",
         [](GUI* w) {
             auto* i = static_cast<GStaticImage*>(w);
             // A shape is written by the name it was loaded under, so one has to be loaded for the
             // key to appear.
             i->mShape.Load(GUIStr("knob"));
             i->mSIStyle = SIS_TILE | SIS_FLIPV;
             // Fractions are written with two decimals, here 2.50. The values in these cases fit
             // that exactly; 2.125 would not come back the same.
             i->mTileX = 2.5f;
         },
         {"GStaticImage.mShape=knob", "GStaticImage.mTileX=2.50", "SIS_TILE"}},
        {"GAnimImage",
         [](GUI* w) {
             auto* a = static_cast<GAnimImage*>(w);
             a->mAnim.Load(GUIStr("flag"), 0);
             a->SetFPS(12.5f);
             a->mDefaultFrame = 2;
             a->mAnimStyle = AIS_NOLOOP;
         },
         {"GAnimImage.mFPS=12.50", "GAnimImage.mAnim=flag", "GAnimImage.mDefaultFrame=2", "AIS_NOLOOP"}},
        {"GImageList",
         [](GUI* w) {
             auto* l = static_cast<GImageList*>(w);
             l->mCellSize = GSize(40, 0);
             l->mCenterCell = 2;
             l->mSpeed = 3.5f;
             l->mAnim.Load(GUIStr("flag"), 0);
             l->mILStyle = ILS_CLIP;
         },
         {"GImageList.mCellSize=[40, 0]", "GImageList.mCenterCell=2", "GImageList.mSpeed=3.50", "GImageList.mAnim=flag",
          "GImageList.mILStyle=ILS_CLIP"}},
        {"GMarquee", [](GUI* w) { static_cast<GMarquee*>(w)->mMQStyle = MQS_MOVE; }, {"GMarquee.mMQStyle=MQS_MOVE", "GMarquee.mHighlightColor"}},
        {"GFrame",
         [](GUI* w) {
             auto* f = static_cast<GFrame*>(w);
             f->mFrameStyle = FS_RESIZEX;
             f->mMinWidth = 30;
             f->mMaxHeight = 90;
         },
         {"GFrame.mFrameStyle", "GFrame.mMinWidth=30", "GFrame.mMaxHeight=90"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cls);
        const std::string section = std::string("w.") + c.cls;
        // Each class has its own pair of files, so a section left by an earlier case cannot
        // satisfy a later one.
        const std::string first = std::string("a_") + c.cls + ".gui", second = std::string("b_") + c.cls + ".gui";
        GUI* a = GUI_CreateClass(c.cls, root);
        GUI* b = GUI_CreateClass(c.cls, root);
        ASSERT_TRUE(a && b);
        c.set(a);
        {
            // Each store lives in its own block and is gone before the same file is opened again
            // or read as text.
            GPropertyStore store{GUIStr(first.c_str())};
            store.SelectSection(section.c_str());  // made by the first write
            a->WriteProperties(&store);
        }
        {
            GPropertyStore store{GUIStr(first.c_str())};
            // Here the section has to exist already: a null result means that the first write did
            // not reach the file.
            ASSERT_NE(store.SelectSection(section.c_str()), nullptr);
            b->ReadProperties(&store);
        }
        {
            GPropertyStore store{GUIStr(second.c_str())};
            // The same section name is used in the second file, since the two are compared as
            // whole texts.
            store.SelectSection(section.c_str());
            b->WriteProperties(&store);
        }
        const std::string text = mScratch.read(first);
        // The second widget was never passed to set, so what it writes beyond a new widget's
        // values must have come from the first file. A property written but not read back, or read
        // with a loss, makes the texts differ.
        EXPECT_EQ(text, mScratch.read(second));
        // The comparison alone would pass if a property were left out of both files, so the
        // expected keys are looked for as well.
        for (const char* key : c.keys) EXPECT_NE(text.find(key), std::string::npos) << key << " in\n" << text;
        GUI_DestroyWidget(a);
        GUI_DestroyWidget(b);
    }
}

}  // namespace
