// The front end's screens on a recording display driver: the toolkit on a
// stepped clock, the demo's GUI archive (the layouts under content/gui) in
// memory, and a System Manager holding GameRules and the FrontEnd.
// FrontEndWidgetTest adds the fonts "Body" and "Heading" (8 x 16 pixels a
// character), a scratch data folder, an archive with members of a test's
// own, and scripted keyboards whose polls step the clock.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Source/Core/Game/GameRules.h"
#include "Source/Core/SystemManager.h"
#include "Source/FrontEnd/Driver/ZOLTDisplayDriver.h"
#include "Source/FrontEnd/Flow/FrontEndClasses.h"
#include "Source/FrontEnd/FrontEnd.h"
#include "Source/FrontEnd/Handlers/FEHandlers.h"
#include "Source/FrontEnd/Dialogs/MMsgBox.h"
#include "gui/GInputDeviceTestSeam.h"
#include "gui/GManager.h"
#include "gui/GStringCache.h"
#include "gui/GToolkit.h"
#include "tests/Source/TestHeap.h"
#include "tests/gui/RecordingDriver.h"
#include "tests/gui/ToolkitHarness.h"
#include "tests/support/TempDir.h"
#include "tools/demo/guilayouts.h"
#include "tools/formats/viv.h"

namespace fetest {

// The demo's GUI archive, built once per program from the content files.
inline const Bytes& DemoGuiArchive() {
    static const Bytes archive = [] {
        std::vector<VivMember> members;
        std::string error;
        Bytes out;
        if (guilayouts::ReadArchiveMembers(&members, &error)) BuildViv(members, VivOptions{}, &out, &error);
        return out;
    }();
    return archive;
}

class FrontEndEnv : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureGameHeap();
        RegisterFrontEndClasses();
        RegisterFrontEndHandlers();
        ManualClock::Install();
        ASSERT_EQ(GUI_Init(&harness::kHost, 4 << 20, nullptr, GUI_VERSION), GUI_OK);
        GUI_SetViewSpace(GRect(0, 0, 640, 480), GRect(0, 0, 640, 480));
        driver = new RecordingDriver;
        driver->MakeCurrent();
        ASSERT_FALSE(DemoGuiArchive().empty()) << "the content files make an archive";
        GUI_SetArchive(DemoGuiArchive().data(), DemoGuiArchive().size());

        gSystemManager = new ("System Manager", CLASS_LEVEL) SystemManager();
        rules = new ("GameRules", CLASS_LEVEL) GameRules();
        gSystemManager->SetSlot(SLOT_GAMERULES, rules);
        fe = new ("FrontEnd", CLASS_LEVEL) FrontEnd();
        gSystemManager->SetSlot(SLOT_FRONTEND, fe);
    }
    void TearDown() override {
        if (fe && fe->mCurrentInterface) GUI_DestroyWidget(fe->mCurrentInterface);
        if (fe) fe->mCurrentInterface = nullptr;
        for (GUI* w : roots) GUI_DestroyWidget(w);
        roots.clear();
        if (fe && fe->mRaceDriver == raceSide) fe->mRaceDriver = nullptr;
        delete raceSide;
        raceSide = nullptr;
        // Drivers the front end made for itself.
        if (fe) fe->DestroyDisplayDrivers();
        if (fe) fe->ClearScreenStack();
        if (gSystemManager) gSystemManager->DestroyAll();
        delete gSystemManager;
        gSystemManager = nullptr;
        if (driver) driver->ReleaseCurrent();
        delete driver;
        EXPECT_EQ(GUI_GetWidgetCount(), 0u);
        EXPECT_EQ(GUI_Shutdown(), GUI_OK);
        ManualClock::Uninstall();
    }
    // The front end is on the race side already (a driver without a screen
    // holds its place), so its race screens draw through the recording driver.
    void OnRaceSide() {
        raceSide = new ZOLTDisplayDriver(nullptr);
        fe->mRaceDriver = raceSide;
        driver->MakeCurrent();
    }
    GUI* Keep(GUI* w) {
        if (w) roots.push_back(w);
        return w;
    }
    static void Idle(uint32_t ticks = 1) {
        ManualClock::Advance(ticks);
        GUI_DispatchMessages();
    }

    RecordingDriver* driver = nullptr;
    GameRules* rules = nullptr;
    FrontEnd* fe = nullptr;
    ZOLTDisplayDriver* raceSide = nullptr;
    std::vector<GUI*> roots;
    testsupport::WarningCapture warnings;
    testsupport::DeviceCapture alerts{PRINTDEV_CONSOLE, warnings};
};

}  // namespace fetest

// A keyboard whose every poll is one tick of the clock, so that modal runs
// get their idle turns without real time.
class TickingKeys : public ScriptedKeyboard {
public:
    int Read() override {
        ManualClock::Advance(1);
        return ScriptedKeyboard::Read();
    }
};

// Puts the unattended mode back however a test ends.
class UnattendedMode {
public:
    explicit UnattendedMode(int mode) : mPrevious(MMsgBox::SetUnattended(mode)) {}
    ~UnattendedMode() { MMsgBox::SetUnattended(mPrevious); }

private:
    int mPrevious;
};

// A widget's instance name; "" for none.
inline std::string Name(const GUI* w) { return w && w->GetName().GetNarrow() ? w->GetName().GetNarrow() : ""; }

class FrontEndWidgetTest : public fetest::FrontEndEnv {
protected:
    void SetUp() override {
        fetest::FrontEndEnv::SetUp();
        if (HasFatalFailure()) return;
        driver->AddFont("Body");
        driver->AddFont("Heading");
        GUI_SetDataPath((scratch.path() + "/").c_str());
    }
    void TearDown() override {
        fetest::FrontEndEnv::TearDown();
        GUI_SetDataPath(nullptr);
        GUI_SetMousePos(GPoint(0, 0));
    }

    // The demo's archive with one member replaced (or added).
    void UseArchiveWith(const char* member, const std::string& text) {
        std::vector<VivMember> members;
        std::string error;
        ASSERT_TRUE(guilayouts::ReadArchiveMembers(&members, &error)) << error;
        bool replaced = false;
        for (VivMember& m : members)
            if (m.name == member) m.data.assign(text.begin(), text.end()), replaced = true;
        if (!replaced) members.push_back({member, Bytes(text.begin(), text.end())});
        ASSERT_TRUE(BuildViv(members, VivOptions{}, &mArchive, &error)) << error;
        GUI_SetArchive(mArchive.data(), mArchive.size());
    }

    // The demo's archive with the dialogs file lacking one box's template
    // (its "[name.Class]" section).
    void UseDialogsWithout(const char* templateName) {
        std::vector<VivMember> members;
        std::string error;
        ASSERT_TRUE(guilayouts::ReadArchiveMembers(&members, &error)) << error;
        std::string dialogs;
        for (const VivMember& m : members)
            if (m.name == kDialogLayouts) dialogs.assign(m.data.begin(), m.data.end());
        const size_t from = dialogs.find("[" + std::string(templateName) + ".");
        ASSERT_NE(from, std::string::npos) << templateName << " is not in " << kDialogLayouts;
        const size_t to = dialogs.find("\n[", from);
        dialogs.erase(from, to == std::string::npos ? std::string::npos : to + 1 - from);
        UseArchiveWith(kDialogLayouts, dialogs);
    }

    template <class T>
    T* Root(T* widget) {
        Keep(widget);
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

    testsupport::TempDir scratch{"qrz_fewidgets"};
    Bytes mArchive;
};
