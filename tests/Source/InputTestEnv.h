// A small game for the input tests: the heap, the toolkit heap (ini files),
// a scratch Controllers folder, the scripted input back end, and a System
// Manager holding the subsystems the Input System talks to.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Source/AI/AISystem.h"
#include "Source/Core/Game/Controllers.h"
#include "Source/Core/EventManager.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/IniLayer.h"
#include "Source/Core/Game/InputSystem.h"
#include "Source/Core/PathSystem.h"
#include "Source/Core/Game/Rumble.h"
#include "Source/Core/Game/RumbleTestSeam.h"
#include "Source/Core/SystemManager.h"
#include "Source/Game_Objects/car/Cars.h"
#include "Source/View/Camera/CameraSystem.h"
#include "gui/GToolkit.h"
#include "nixa/input.h"
#include "nixa/print.h"
#include "nixa/system.h"
#include "nixa/window.h"
#include "platform/dinput/dinputext.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/TempDir.h"

namespace inputtest {

constexpr HWND kWindow = 4243;
constexpr int kTestPrintDevice = 6;

class InputEnv : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureGameHeap();
        THREAD_init();
        static const GUIHostCallbacks host = {nullptr, nullptr, nullptr, nullptr, nullptr};
        ASSERT_EQ(GUI_Init(&host, 4 << 20, nullptr, GUI_VERSION), 0);
        dir = scratch.path();
        ASSERT_TRUE(scratch.makeDir("Controllers"));

        be = dinput::UseScripted();
        be->AddKeyboard();  // device 0; joysticks added by a test follow it
        setmainwindow(kWindow, kWindow, 0);

        gSystemManager = new ("System Manager", CLASS_LEVEL) SystemManager();
        // As in the game, GameRules and its profiles come before the folders
        // are known, so building them reads no controller files.
        rules = new ("GameRules", CLASS_LEVEL) GameRules();
        gSystemManager->SetSlot(SLOT_GAMERULES, rules);
        paths = new ("Path System", CLASS_LEVEL) PathSystem();
        snprintf(paths->mPaths[Controllers::kControllersPath], kPathLength, "%s/Controllers/", dir.c_str());
        snprintf(paths->mPaths[2], kPathLength, "%s/", dir.c_str());
        gSystemManager->SetSlot(SLOT_PATH, paths);
        events = new ("CEventManager", CLASS_LEVEL) CEventManager();
        gSystemManager->SetSlot(SLOT_EVENTMANAGER, events);
        cars = new ("CarManager", CLASS_CARS) CarManager();
        gSystemManager->SetSlot(SLOT_CARMANAGER, cars);
        cameras = new ("CameraSystem", CLASS_LEVEL) CameraSystem();
        gSystemManager->SetSlot(SLOT_CAMERAS, cameras);
        ai = new ("AI::System", CLASS_LEVEL) AI::System();
        gSystemManager->SetSlot(SLOT_AI, ai);
        input = new ("Input System", CLASS_LEVEL) CInputMediator();
        gSystemManager->SetSlot(SLOT_INPUT, input);
    }

    void TearDown() override {
        FreeControllerLists();
        ResetRumbleState();
        gSystemManager->DestroyAll();
        delete gSystemManager;
        gSystemManager = nullptr;
        FFB_shutdown();
        INPUT_shutdown();
        KEYBOARD_shutdown();
        MOUSE_shutdown();
        ReleaseAllCachedIniFiles();
        EXPECT_EQ(GUI_Shutdown(), 0);
        EXPECT_TRUE(scratch.remove());
    }

    void WriteControllerFile(const char* name, const std::string& text) {
        scratch.write(std::string("Controllers/") + name, text);
    }
    void WriteFile(const char* name, const std::string& text) { scratch.write(name, text); }
    // True when some warning or alert mentions every one of the given words.
    bool Reported(std::initializer_list<std::string_view> words) const { return alerts.contains(words); }
    // Starts the input layer over the devices added so far.
    void StartInput() {
        ASSERT_TRUE(INPUT_init());
        ASSERT_TRUE(KEYBOARD_init());
    }
    PlayerProfile& Profile() { return rules->mProfiles[0]; }

    // Warnings and what the alert channel prints, in one list.
    testsupport::WarningCapture alerts;
    testsupport::DeviceCapture alertDevice{kTestPrintDevice, alerts};
    testsupport::TempDir scratch{"qrz_input"};
    std::string dir;
    dinput::ScriptedBackend* be = nullptr;
    PathSystem* paths = nullptr;
    GameRules* rules = nullptr;
    CEventManager* events = nullptr;
    CarManager* cars = nullptr;
    CameraSystem* cameras = nullptr;
    AI::System* ai = nullptr;
    CInputMediator* input = nullptr;
};

}  // namespace inputtest
