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

// Runs the keyboard and pad devices against a scripted input back end and the window's message
// handler, then checks what Read leaves in the key queue and the buttons. The fixture picks the
// back end and adds its devices before the input modules start, and shuts those modules down
// before counting live objects.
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
        // The low bit of GetKeyState is the toggle state. The tests change NumLock, so TearDown
        // puts this value back.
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

// The window's key messages for keypad 8, pressed and released.
void KeypadEightThroughTheWindow(bool down) {
    LRESULT result = 0;
    // Built as Windows packs it: repeat count 1 in the low word and scan code 0x48 from bit 16. A
    // release also carries the previous-state and transition bits.
    const LPARAM lp = 1 | (LPARAM(0x48) << 16) | (down ? 0 : (KF_REPEAT_BIT | KF_UP_BIT));
    callmessagehandler(kWindow, down ? WM_KEYDOWN : WM_KEYUP, VK_NUMPAD8, lp, &result);
}

TEST_F(PlatformDevices, TheKeyboardTakesTheWindowsKeysAndReadsTheKeypadByTheNumLockToggle) {
    for (bool numLock : {true, false}) {
        SCOPED_TRACE(numLock);
        GameKeyboardDevice keyboard;
        keyboard.Reset();
        ASSERT_TRUE(SetLockKeyToggle(VK_NUMLOCK, numLock));
        KeypadEightThroughTheWindow(true);
        KeypadEightThroughTheWindow(false);
        ASSERT_EQ(keyboard.Read(), 1);
        ASSERT_GE(keyboard.mQueueCount, 2);
        const auto& press = keyboard.mQueue[keyboard.mQueueFirst];
        EXPECT_EQ(press.code, DIK_NUMPAD8);
        // The code stays the keypad key's own, and only the alias follows the toggle.
        EXPECT_EQ(press.alias, numLock ? DIK_8 : DIK_UP);
        EXPECT_EQ(press.down, 1);
        EXPECT_EQ(keyboard.mQueue[(keyboard.mQueueFirst + 1) % GKeyboardDevice::kKeyQueueSize].down, 0);
        // What came before the device was reset is not for it.
        KeypadEightThroughTheWindow(true);
        keyboard.Reset();
        // Read still returns 1 with nothing queued, so its result does not tell whether keys
        // arrived.
        ASSERT_EQ(keyboard.Read(), 1);
        EXPECT_EQ(keyboard.mQueueCount, 0);
    }
}

TEST_F(PlatformDevices, ThePadReadsTheFirstJoystick) {
    GamePadDevice device;
    // Starts from a centred state because zeros are not neutral: an axis at 0 is fully left or up,
    // and a hat at 0 points up.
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
