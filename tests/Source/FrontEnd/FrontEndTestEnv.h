// The front end's screens on a recording display driver: the toolkit on a
// stepped clock, the demo's GUI archive (the layouts under content/gui) in
// memory, and a System Manager holding GameRules and the FrontEnd.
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
#include "gui/GManager.h"
#include "gui/GStringCache.h"
#include "gui/GToolkit.h"
#include "tests/Source/TestHeap.h"
#include "tests/gui/RecordingDriver.h"
#include "tests/gui/ToolkitHarness.h"
#include "tools/writers/guilayouts.h"
#include "tools/writers/viv.h"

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
