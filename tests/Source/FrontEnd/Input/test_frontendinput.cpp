// The front end's part of the toolkit's start: data folders, handlers and
// classes registered, and the double-click time in the toolkit's own ticks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "Source/Core/PathSystem.h"
#include "gui/GClassRegistry.h"
#include "gui/GInputDevice.h"
#include "gui/GStringCache.h"
#include "tests/Source/FrontEnd/FrontEndTestEnv.h"

namespace {

class FrontEndInput : public fetest::FrontEndEnv {};

TEST_F(FrontEndInput, CreateInputDevicesSetsTheFoldersAndTheDoubleClickTime) {
    auto* paths = new ("Path System", CLASS_LEVEL) PathSystem();
    std::snprintf(paths->mPaths[10], kPathLength, "data\\FRONTEND\\GUI\\");
    gSystemManager->SetSlot(SLOT_PATH, paths);
    fe->CreateInputDevices();
    EXPECT_STREQ(GUI_GetDataPath(), "data\\FRONTEND\\GUI\\");
    EXPECT_STREQ(GUI_GetDataPath2(), "data\\FRONTEND\\GUI\\");
    // Half a second at the toolkit's 120 ticks a second.
    EXPECT_EQ(GUI_GetDoubleClickTime(), 60u);
    for (const char* name : {"QuickRaceLoadingScreen", "TitleScreen", "MainMenu"})
        EXPECT_NE(GUI_FindClassFactory(name), nullptr) << name;
}

}  // namespace
