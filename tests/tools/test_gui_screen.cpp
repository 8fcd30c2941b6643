// A whole screen: ".gui" files read from a folder or from an archive in
// memory, the widget tree built and begun, run modally with the recording
// display driver and scripted keyboard and mouse, ending with the exit code
// of the button that was accepted.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "../gui/RecordingDriver.h"
#include "../gui/ScriptedInput.h"
#include "gui/GClassRegistry.h"
#include "gui/GInterface.h"
#include "gui/GManager.h"
#include "gui/GPropertyStore.h"
#include "gui/GStringCache.h"
#include "gui/GWidget.h"
#include "gui/GToolkit.h"
#include "nixa/memory.h"
#include "nixa/print.h"
#include "tools/formats/viv.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/TempDir.h"

namespace {

// The toolkit sees its locks only as untyped pointers, so the four functions must agree on the
// type made here. A recursive mutex lets the thread that already holds the lock enter it again
// without blocking itself.
void* MakeLock() { return new std::recursive_mutex; }
void EnterLock(void* lock) { static_cast<std::recursive_mutex*>(lock)->lock(); }
void LeaveLock(void* lock) { static_cast<std::recursive_mutex*>(lock)->unlock(); }
void DeleteLock(void* lock) { delete static_cast<std::recursive_mutex*>(lock); }
const GUIHostCallbacks kHost = {nullptr, MakeLock, EnterLock, LeaveLock, DeleteLock};

// The layouts name this message in "#WEVENT_ACCEPT=MSG_CHOSEN", and OnCommand turns its number
// back into the same text. The string has to match in the layouts and in every scenario's chosen
// field.
GMessageEntry sChosen("MSG_CHOSEN");

// A button: Return or a click accepts it with the code its layout gives it.
class ScreenButton : public GWidget {
public:
    explicit ScreenButton(GUI* parent) : GWidget(parent) {}
    GUI_KIND(ScreenButton, GWidget)
    int ReadProperties(GPropertyStore* store) override {
        store->ReadInt("ScreenButton.mCode", mCode, 0);
        return GWidget::ReadProperties(store);
    }
    // Returning 1 ends the handling here. Every other key goes on to GWidget, including the Down
    // key the keyboard script taps, so moving the focus is not this class's work.
    int OnKeyDown(uint32_t key, uint32_t flags) override {
        if (key == GKEY_RETURN) {
            PostEvent(WEVENT_ACCEPT, GParam(mCode), 0);
            return 1;
        }
        return GWidget::OnKeyDown(key, flags);
    }
    int OnMouseUp(uint32_t button, uint32_t flags) override {
        // A release counts only on a widget that has the focus. In the mouse scenario it is the
        // press before it that gives "quit" the focus.
        if (button == 0 && HasFocus()) {
            PostEvent(WEVENT_ACCEPT, GParam(mCode), 0);
            return 1;
        }
        return GWidget::OnMouseUp(button, flags);
    }
    void Draw(GDisplayDriver* driver) override {
        // The text goes at the top left corner of the widget's screen rectangle, which is what
        // lets the test look up "Quit" and compare its position with the layout's 100, 160.
        const GColor color(mColor);
        driver->DrawText(GetText(), mScreenRect.x, mScreenRect.y, &color, nullptr);
    }
    int32_t mCode = 0;
};

// The screen: ends its run with the code of the accept its buttons pass up
// (their layout binds "*WEVENT_ACCEPT=GWidget_ACCEPT_PARENT").
class ScreenInterface : public GInterface {
public:
    explicit ScreenInterface(void*) {}
    GUI_KIND(ScreenInterface, GInterface)
    GResult HandleEvent(int event, GParam a, GParam b) override {
        // The first parameter is the mCode the button posted. For "play" that is 17, so Exit(17)
        // makes RunModal return 17.
        if (event == WEVENT_ACCEPT) {
            Exit(int(a));
            return 1;
        }
        return GInterface::HandleEvent(event, a, b);
    }
    // Each command is kept as "widget:message", for example "play:MSG_CHOSEN", so one string shows
    // both who sent it and what was sent.
    void OnCommand(GUI* sender, uint32_t command) override {
        commands.push_back(std::string(sender->mName.GetNarrow()) + ":" + GUI_GetMessageName(command));
    }
    // One tick per pass; a script that goes wrong ends the run instead of hanging.
    void OnIdle(uint32_t) override {
        ManualClock::Advance(1);
        // The count is raised before the comparison, so pass 501 is the one that exits. No
        // scenario expects -1, so a stuck script shows up as a wrong exit code.
        if (++passes > 500) Exit(-1);
    }
    int passes = 0;
    std::vector<std::string> commands;
};

// The class entries below tie these factories to the class names that the section headers use, as
// in "[play.ScreenButton]". A name that differs between layout and entry would leave the widget
// without its factory.
GUI* MakeButton(void* parent) { return new (0, "ScreenButton") ScreenButton(static_cast<GUI*>(parent)); }
GUI* MakeScreen(void* parent) { return new (0, "ScreenInterface") ScreenInterface(parent); }
GClassEntry sButtonClass("ScreenButton", &MakeButton, "GWidget");
GClassEntry sScreenClass("ScreenInterface", &MakeScreen, "GInterface");

// The screen's own file holds no buttons; they come from the file named by CHILDREN. That name has
// a backslash, while the folder scenario stores the file as "Menu/items.gui", so loading also
// covers the change of separator.
const char kMainGui[] =
    "[menu.ScreenInterface]\r\n"
    "CHILDREN=Menu\\items.gui\r\n"
    "GUI.mBounds=[0, 0] 640, 480\r\n";

// The two codes differ so that the exit code tells which button was accepted. The "*" line passes
// the accept to the parent, where HandleEvent ends the run, and the "#" line sends MSG_CHOSEN,
// which ends up in OnCommand.
const char kItemsGui[] =
    "[play.ScreenButton]\r\n"
    "GUI.mBounds=[100, 100] 200, 40\r\n"
    "GUI.mText=Play\r\n"
    "GUI.mStyle=GS_TAB\r\n"
    "GUI.mTabOrder=1\r\n"
    "ScreenButton.mCode=17\r\n"
    "*WEVENT_ACCEPT=GWidget_ACCEPT_PARENT\r\n"
    "#WEVENT_ACCEPT=MSG_CHOSEN\r\n"
    "[quit.ScreenButton]\r\n"
    "GUI.mBounds=[100, 160] 200, 40\r\n"
    "GUI.mText=Quit\r\n"
    "GUI.mStyle=GS_TAB\r\n"
    "GUI.mTabOrder=2\r\n"
    "ScreenButton.mCode=42\r\n"
    "*WEVENT_ACCEPT=GWidget_ACCEPT_PARENT\r\n"
    "#WEVENT_ACCEPT=MSG_CHOSEN\r\n";

enum class Source { Folder, Archive };
enum class Input { KeysAroundToPlay, ClickOnQuit };

struct Scenario {
    const char* name;
    Source source;
    Input input;
    int expectedCode;
    const char* chosen;
};

class GuiScreen : public ::testing::TestWithParam<Scenario> {
protected:
    void SetUp() override {
        // A function-local static runs its initialiser once, so all scenarios in the process share
        // one heap, while the toolkit is started and shut down again for each of them.
        static const bool heap = [] { return MEM_init(64 << 20) > 0; }();
        ASSERT_TRUE(heap);
        ManualClock::Install();
        ASSERT_EQ(GUI_Init(&kHost, 4 << 20, nullptr, GUI_VERSION), GUI_OK);
        // Both classes have to be known before GUI_CreateWidget reads a layout that names them,
        // and they are registered anew after each GUI_Init.
        GUI_RegisterClass(&sButtonClass);
        GUI_RegisterClass(&sScreenClass);
        mDir = mScratch.path();
    }
    void TearDown() override {
        EXPECT_EQ(GUI_Shutdown(), GUI_OK) << "blocks left on the toolkit heap";
        GUI_SetDataPath(nullptr);
        ManualClock::Uninstall();
        EXPECT_TRUE(mScratch.remove());
    }
    testsupport::WarningCapture mWarnings;
    testsupport::TempDir mScratch{"qrz_screen"};
    std::string mDir;
    // The toolkit is given a pointer to these bytes. As a fixture member they outlive the test
    // body and are still there when TearDown shuts the toolkit down.
    Bytes mArchive;
};

TEST_P(GuiScreen, RunsToTheExitCodeOfTheAcceptedButton) {
    const Scenario& s = GetParam();
    if (s.source == Source::Folder) {
        ASSERT_TRUE(mScratch.write("main.gui", kMainGui));
        ASSERT_TRUE(mScratch.write("Menu/items.gui", kItemsGui));
        GUI_SetDataPath((mDir + "/").c_str());
    } else {
        // Nothing on disk: everything comes from the archive.
        GUI_SetDataPath((mDir + "/nowhere/").c_str());
        // The sizeof of a string array counts its closing zero byte, so one is taken off to store
        // the text alone.
        const std::vector<VivMember> members = {
            {"main.gui", Bytes(kMainGui, kMainGui + sizeof kMainGui - 1)},
            {"Menu\\items.gui", Bytes(kItemsGui, kItemsGui + sizeof kItemsGui - 1)},
        };
        std::string error;
        ASSERT_TRUE(BuildViv(members, VivOptions{}, &mArchive, &error)) << error;
        GUI_SetArchive(mArchive.data(), mArchive.size());
    }

    // The test deletes the driver itself at the end. The keyboard and mouse are handed over with
    // GUI_AddInputDevice and are not deleted here.
    RecordingDriver* driver = new RecordingDriver;
    driver->MakeCurrent();
    auto* keys = new ScriptedKeyboard;
    auto* mouse = new ScriptedMouse;
    if (s.input == Input::KeysAroundToPlay) {
        // The run starts on the first button; down twice goes to the second
        // and wraps back to the first; Return accepts it.
        keys->Wait(2).Tap(GKEY_DOWN).Wait().Tap(GKEY_DOWN).Wait().Tap(GKEY_RETURN);
    } else {
        // Pressed once the screen has been drawn: the press focuses the
        // second button, the release accepts it.
        mouse->Wait(3).MoveTo(150, 170).Wait().Press(0).Wait().Release(0);
    }
    GUI_AddInputDevice(keys);
    GUI_AddInputDevice(mouse);

    GUI* screen = GUI_CreateWidget(GUIStr("main.gui"), GUIStr("menu"), GUIStr("ScreenInterface"), nullptr);
    ASSERT_NE(screen, nullptr);
    auto* menu = static_cast<ScreenInterface*>(screen);
    ASSERT_EQ(screen->GetChildCount(), 2u) << "the children file was loaded";
    auto* play = static_cast<ScreenButton*>(screen->FindChild("play"));
    auto* quit = static_cast<ScreenButton*>(screen->FindChild("quit"));
    ASSERT_TRUE(play && quit);
    EXPECT_EQ(play->mCode, 17);
    EXPECT_EQ(quit->mBounds, GRect(100, 160, 200, 40));
    EXPECT_TRUE(screen->IsBegun() && play->IsBegun() && quit->IsBegun());
    // This shows that the layout's "*WEVENT_ACCEPT" line became a real hook; without it the accept
    // would not reach the screen and the run would end at the safety stop.
    EXPECT_TRUE(play->IsHookedTo(WEVENT_ACCEPT, &GWidget_ACCEPT_PARENT));

    const int code = screen->RunModal();
    EXPECT_EQ(code, s.expectedCode);
    EXPECT_LT(menu->passes, 20) << "ended by the script, not the safety stop";
    // Comparing the whole list also proves that the accept was sent once and by one button only.
    EXPECT_EQ(menu->commands, (std::vector<std::string>{s.chosen}));
    // The buttons were drawn where their layout put them.
    const RecordingDriver::DrawCall* drawn = driver->FindText("Quit");
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(drawn->rect.x, 100);
    EXPECT_EQ(drawn->rect.y, 160);
    EXPECT_GE(driver->frames, 3);
    EXPECT_TRUE(driver->AreRectStacksEmpty());
    EXPECT_TRUE(mWarnings.empty()) << mWarnings.front();

    // The widgets go while the driver still exists, and before TearDown, whose GUI_Shutdown check
    // reports blocks left on the toolkit heap.
    GUI_DestroyWidget(screen);
    EXPECT_EQ(GUI_GetWidgetCount(), 0u);
    delete driver;
}

// Each source is paired with each input. The name field becomes the end of the test's name, so it
// must be unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Screens, GuiScreen,
    ::testing::Values(Scenario{"FolderKeys", Source::Folder, Input::KeysAroundToPlay, 17, "play:MSG_CHOSEN"},
                      Scenario{"ArchiveKeys", Source::Archive, Input::KeysAroundToPlay, 17, "play:MSG_CHOSEN"},
                      Scenario{"FolderMouse", Source::Folder, Input::ClickOnQuit, 42, "quit:MSG_CHOSEN"},
                      Scenario{"ArchiveMouse", Source::Archive, Input::ClickOnQuit, 42, "quit:MSG_CHOSEN"}),
    [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

}  // namespace
