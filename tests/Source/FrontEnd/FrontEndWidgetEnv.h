// Shared set-up of the front-end widget tests: the game heap, the toolkit on
// a stepped clock with a recording display driver (fonts "Body" and
// "Heading", 8 x 16 pixels a character), a scratch data folder holding the
// files of the demo's GUI archive, a System Manager with the game
// rules and the front end, and scripted keyboards whose polls step the clock.
#pragma once
#include <gtest/gtest.h>

#include <cctype>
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
#include "tools/writers/guilayouts.h"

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
        ASSERT_TRUE(WriteGuiFiles());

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

    // The demo GUI archive's files, loose in the data folder (the names in
    // lower case: the file layer finds them in any case).
    bool WriteGuiFiles() {
        std::vector<VivMember> members;
        std::string error;
        if (!guilayouts::ReadArchiveMembers(&members, &error)) {
            ADD_FAILURE() << error;
            return false;
        }
        for (const VivMember& m : members) {
            std::string path = m.name;
            for (char& c : path) c = c == '\\' ? '/' : char(std::tolower(static_cast<unsigned char>(c)));
            if (!scratch.write(path, std::string(m.data.begin(), m.data.end()))) return false;
        }
        return true;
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

    testsupport::TempDir scratch{"qrz_fewidgets"};
    RecordingDriver* driver = nullptr;
    GameRules* rules = nullptr;
    FrontEnd* frontEnd = nullptr;
    std::vector<GUI*> roots;
    testsupport::WarningCapture warnings;
    testsupport::DeviceCapture alerts{PRINTDEV_CONSOLE, warnings};
};
