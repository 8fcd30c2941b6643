// The game's display driver on the null back end in a scratch folder that
// holds the demo GUI art and palettes, with the toolkit started on a stepped
// clock, the demo fonts in the fonts manager and a 640 x 480 view mapped onto the render context's screen.
#pragma once
#include <gtest/gtest.h>

#include <mutex>

#include "Source/Core/Memory.h"
#include "Source/Core/PathSystem.h"
#include "Source/Core/SystemManager.h"
#include "Source/FrontEnd/Flow/FrontEndClasses.h"
#include "Source/FrontEnd/Fonts/FontsManager.h"
#include "Source/FrontEnd/Driver/ZOLTDisplayDriver.h"
#include "Source/World/Render/Graphics.h"
#include "cmn/zolt/RenderContext.h"
#include "gui/GTimer.h"
#include "gui/GTimerTestSeam.h"
#include "gui/GToolkit.h"
#include "tests/Source/NullGraphicsEnv.h"
#include "tools/demo/demofonts.h"
#include "tools/demo/guiart.h"

namespace drivertest {

inline void* MakeLock() { return new std::recursive_mutex; }
inline void EnterLock(void* lock) { static_cast<std::recursive_mutex*>(lock)->lock(); }
inline void LeaveLock(void* lock) { static_cast<std::recursive_mutex*>(lock)->unlock(); }
inline void DeleteLock(void* lock) { delete static_cast<std::recursive_mutex*>(lock); }
inline const GUIHostCallbacks kHost = {nullptr, MakeLock, EnterLock, LeaveLock, DeleteLock};

struct Clock {
    static uint32_t& Tick() {
        static uint32_t tick = 1000;
        return tick;
    }
    static uint32_t GetTick() { return Tick(); }
    static uint32_t GetRate() { return 120; }
};

// A system manager holding a path system with the front-end folders, as the
// game's path system has them (the scratch folder is the current one).
inline void InstallFrontEndPaths() {
    gSystemManager = new ("System Manager", CLASS_LEVEL) SystemManager();
    auto* paths = new ("Path System", CLASS_LEVEL) PathSystem();
    snprintf(paths->mPaths[9], kPathLength, ".\\FRONTEND\\");
    snprintf(paths->mPaths[10], kPathLength, ".\\FRONTEND\\GUI\\");
    gSystemManager->SetSlot(SLOT_PATH, paths);
    auto* fonts = new ("FontsManager", CLASS_UI) FontsManager();
    gSystemManager->SetSlot(SLOT_FONTSMANAGER, fonts);
    fonts->Init();
}

inline void RemoveFrontEndPaths() {
    CloseAllBigArchives();
    if (!gSystemManager) return;
    gSystemManager->DestroyAll();
    delete gSystemManager;
    gSystemManager = nullptr;
}

// The toolkit's 640 x 480 view mapped onto the render context's screen and
// the game's display driver on it, current, its resources loaded. The toolkit
// is started already.
inline ZOLTDisplayDriver* StartDisplayDriver() {
    float w = 0, h = 0;
    GetGraphicsContext()->GetResolution(&w, &h);
    GUI_SetViewSpace(GRect(0, 0, 640, 480), GRect(0, 0, int(w), int(h)));
    auto* driver = new ZOLTDisplayDriver(GetGraphicsContext());
    driver->MakeCurrent();
    driver->ReloadResources();
    return driver;
}

class Env : public nullgraphics::Env {
protected:
    void SetUp() override {
        nullgraphics::Env::SetUp();
        if (HasFatalFailure()) return;
        std::string error;
        ASSERT_TRUE(guiart::WriteDemoGuiArt(".", &error)) << error;
        ASSERT_TRUE(demofonts::WriteDemoFonts(".", &error)) << error;
        ASSERT_EQ(gSystemManager, nullptr);
        InstallFrontEndPaths();
        Clock::Tick() = 1000;
        GUI_SetClock(&Clock::GetTick, &Clock::GetRate);
        ASSERT_EQ(GUI_Init(&kHost, 4 << 20, nullptr, GUI_VERSION), GUI_OK);
        RegisterFrontEndClasses();
        driver = StartDisplayDriver();
        float w = 0, h = 0;
        GetGraphicsContext()->GetResolution(&w, &h);
        screenW = int(w), screenH = int(h);
        D3D8_CallLog().Clear();
    }
    void TearDown() override {
        delete driver;
        driver = nullptr;
        ZOLTDisplayDriver::SetCaretBlinkPeriod(-1);
        GUI_Shutdown();
        GUI_SetClock(nullptr, nullptr);
        RemoveFrontEndPaths();
        nullgraphics::Env::TearDown();
    }

    ZOLTDisplayDriver* driver = nullptr;
    int screenW = 0, screenH = 0;
};

}  // namespace drivertest
