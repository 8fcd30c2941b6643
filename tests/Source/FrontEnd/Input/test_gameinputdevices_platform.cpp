// The menus' devices reading the platform's keyboard and pad (the scripted
// input back end): what the toolkit is told.
#include <gtest/gtest.h>

#include "Source/FrontEnd/Input/GameInputDevices.h"
#include "nixa/input.h"
#include "nixa/window.h"
#include "platform/dinput/dinputext.h"
#include "platform/window.h"
#include "tests/support/PrintCapture.h"

namespace {

constexpr HWND kWindow = 4245;

class PlatformDevices : public ::testing::Test {
protected:
    void SetUp() override {
        be = dinput::UseScripted();
        setmainwindow(kWindow, kWindow, 0);
        be->AddKeyboard();
        be->AddMouse();
        pad = be->AddPad("Pad");
        ASSERT_TRUE(INPUT_init());
        ASSERT_TRUE(KEYBOARD_init());
        numLockWas = (GetKeyState(VK_NUMLOCK) & 1) != 0;
    }
    void TearDown() override {
        SetLockKeyToggle(VK_NUMLOCK, numLockWas);
        INPUT_shutdown();
        KEYBOARD_shutdown();
        MOUSE_shutdown();
        EXPECT_EQ(0, dinput::LiveObjects()) << "a device was not released";
    }

    testsupport::WarningCapture warnings;
    dinput::ScriptedBackend* be = nullptr;
    uint32_t pad = 0;
    bool numLockWas = false;
};

TEST_F(PlatformDevices, TheKeyboardReadsTheKeypadByTheNumLockToggle) {
    GameKeyboardDevice keyboard;
    be->SetKey(DIK_NUMPAD8, true);
    for (bool numLock : {true, false}) {
        ASSERT_TRUE(SetLockKeyToggle(VK_NUMLOCK, numLock));
        ASSERT_EQ(keyboard.Read(), 1);
        EXPECT_TRUE(keyboard.IsKeyDown(DIK_NUMPAD8)) << "NumLock " << numLock;
        EXPECT_EQ(keyboard.IsKeyDown(DIK_8) != 0, numLock) << "NumLock " << numLock;
        EXPECT_EQ(keyboard.IsKeyDown(DIK_UP) != 0, !numLock) << "NumLock " << numLock;
    }
    be->SetKey(DIK_NUMPAD8, false);
    ASSERT_EQ(keyboard.Read(), 1);
    EXPECT_FALSE(keyboard.IsKeyDown(DIK_NUMPAD8));
    EXPECT_FALSE(keyboard.IsKeyDown(DIK_UP));
}

TEST_F(PlatformDevices, ThePadReadsTheFirstJoystick) {
    GamePadDevice device;
    DIJOYSTATE state = dinput::ScriptedBackend::CentredJoystick();
    be->SetJoystick(pad, state);
    ASSERT_EQ(device.Read(), 1);
    for (uint32_t b = 0; b <= 16; ++b) EXPECT_EQ(device.mButtons[b], 0) << b;
    state.rgdwPOV[0] = 18000;  // down
    state.rgbButtons[0] = 0x80;
    be->SetJoystick(pad, state);
    ASSERT_EQ(device.Read(), 1);
    EXPECT_EQ(device.mButtons[1], 1) << "down moves the focus on";
    EXPECT_EQ(device.mButtons[7], 1) << "the first button accepts";
}

}  // namespace
