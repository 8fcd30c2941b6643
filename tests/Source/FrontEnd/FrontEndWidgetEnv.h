// Shared set-up of the front-end widget tests: the game heap, the toolkit on
// a stepped clock with a recording display driver (fonts "Body" and
// "Heading", 8 x 16 pixels a character), a scratch data folder holding the
// repository's dialog layouts under "system", a System Manager with the game
// rules and the front end, and scripted keyboards whose polls step the clock.
#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Source/Core/Game/GameRules.h"
#include "Source/Core/SystemManager.h"
#include "Source/FrontEnd/FrontEnd.h"
#include "gui/GInputDeviceTestSeam.h"
#include "gui/GStringCache.h"
#include "gui/GToolkit.h"
#include "tests/Source/TestHeap.h"
#include "tests/gui/RecordingDriver.h"
#include "tests/gui/ToolkitHarness.h"
#include "tests/support/TempDir.h"

// A keyboard whose every poll is one tick of the clock, so that modal runs
// get their idle turns without real time.
class TickingKeys : public ScriptedKeyboard {
public:
    int Read() override {
        ManualClock::Advance(1);
        return ScriptedKeyboard::Read();
    }
};

// A widget's instance name; "" for none.
inline std::string Name(const GUI* w) { return w && w->GetName().GetNarrow() ? w->GetName().GetNarrow() : ""; }

class FrontEndWidgetTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureGameHeap(); }

    void SetUp() override {
        ManualClock::Install();
        harness::Journal().clear();
        ASSERT_EQ(GUI_Init(&harness::kHost, 4 << 20, nullptr, GUI_VERSION), GUI_OK);
        GUI_SetViewSpace(GRect(0, 0, 640, 480), GRect(0, 0, 640, 480));
        driver = new RecordingDriver;
        driver->AddFont("Body");
        driver->AddFont("Heading");
        driver->MakeCurrent();
        GUI_SetDataPath((scratch.path() + "/").c_str());
        for (const char* name : kDialogFiles) ASSERT_TRUE(CopyContent(name)) << name;

        gSystemManager = new ("System Manager", CLASS_LEVEL) SystemManager();
        rules = new ("GameRules", CLASS_LEVEL) GameRules();
        frontEnd = new ("FrontEnd", CLASS_UI) FrontEnd();
        gSystemManager->SetSlot(SLOT_GAMERULES, rules);
        gSystemManager->SetSlot(SLOT_FRONTEND, frontEnd);
    }

    void TearDown() override {
        for (GUI* w : roots) GUI_DestroyWidget(w);
        roots.clear();
        gSystemManager->DestroyAll();
        delete gSystemManager;
        gSystemManager = nullptr;
        EXPECT_EQ(GUI_GetWidgetCount(), 0u);
        driver->ReleaseCurrent();
        delete driver;
        GUI_SetMousePos(GPoint(0, 0));
        EXPECT_EQ(GUI_Shutdown(), GUI_OK) << "blocks left on the toolkit heap";
        GUI_SetDataPath(nullptr);
        ManualClock::Uninstall();
    }

    // The repository's layouts beside the program's data.
    bool CopyContent(const std::string& name) {
        std::ifstream in(std::string(QRZ_CONTENT_DIR) + "/system/" + name, std::ios::binary);
        if (!in) return false;
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return scratch.write("system/" + name, bytes.str());
    }

    template <class T>
    T* Root(T* widget) {
        roots.push_back(widget);
        return widget;
    }
    // A begun root of 640 x 480 (the screen a box stands on).
    Probe* Screen(const char* name = "screen") {
        Probe* screen = Root(new Probe(nullptr, name));
        screen->mBounds = GRect(0, 0, 640, 480);
        screen->Begin();
        return screen;
    }
    TickingKeys* AddKeys() {
        auto* keys = new TickingKeys;
        GUI_AddInputDevice(keys);
        return keys;
    }
    static void Idle(uint32_t ticks = 1) {
        ManualClock::Advance(ticks);
        GUI_DispatchMessages();
    }

    static constexpr const char* kDialogFiles[] = {
        "GDialogs.gui",          "Generic2b1e_items.gui", "Message0b_items.gui",    "Message0b_lg_items.gui",
        "Message1b_items.gui",   "Message1b_lg_items.gui", "Message2b_items.gui",   "Message2b_lg_items.gui",
        "Message3b_items.gui",   "Message3b_lg_items.gui", "Message4b_items.gui",   "Message4b_lg_items.gui",
    };

    testsupport::TempDir scratch{"qrz_fewidgets"};
    RecordingDriver* driver = nullptr;
    GameRules* rules = nullptr;
    FrontEnd* frontEnd = nullptr;
    std::vector<GUI*> roots;
    testsupport::WarningCapture warnings;
    testsupport::DeviceCapture alerts{PRINTDEV_CONSOLE, warnings};
};
