// The toolkit's input devices over the game's own input: the keyboard (with
// the keypad read both ways NumLock can make it), the mouse and the first pad.
// Created once by the front end's Init and owned by the toolkit after.
#pragma once
#include <cstdint>

#include "gui/GInputDevice.h"

// One row of the keypad table: the keypad key and the code it also reports
// with NumLock on (a digit, or Enter) and off (a cursor key, or Enter).
struct KeypadMapping {
    uint8_t keypad;
    uint8_t numLockOn;
    uint8_t numLockOff;
};
constexpr int kKeypadMappingCount = 11;
extern const KeypadMapping kKeypadMappings[kKeypadMappingCount];

// Keys and buttons come as the window's messages brought them, every press
// and release in order (nixa/window.h), not as a look at what is held now:
// a tap shorter than a pass of the menus still moves the focus.
class GameKeyboardDevice : public GKeyboardDevice {
public:
    GameKeyboardDevice() : GKeyboardDevice(0) { UseKeyQueue(1); }

    // Discards what the platform still has queued as well.
    void Reset() override;
    // Polls the game's input, then takes the window's presses and releases
    // and the next typed key.
    int Read() override;

    // One press or release as the toolkit sees it for the NumLock state and
    // the language: right Alt is dead outside English and Korean (it types
    // characters there), and a keypad key also reports its digit or cursor
    // key. False when the key does not read.
    bool QueueKeyEvent(uint8_t scanCode, bool down, bool numLock, int language);
    // The second code a keypad key reports (0: none).
    static uint8_t KeypadAlias(uint8_t scanCode, bool numLock);
};

class GameMouseDevice : public GMouseDevice {
public:
    GameMouseDevice() { UseButtonQueue(1); }
    // The platform's mouse (the cursor's position when full screen) and the
    // window's button presses and releases.
    int Read() override;
    // Puts the platform's wheel back at rest.
    void ResetWheel() override;
};

// The first pad drives the menus as the arrow keys do: the stick and the
// d-pad down and up move the focus (toolkit buttons 1 forward, 2 back), right
// and left are the toolkit's value buttons 3 and 4 (a choice steps, a slider
// moves; elsewhere they move the focus as Right and Left do). On a list
// (rows one above the other) down and up walk the rows (3 and 4) and right
// and left move the focus (1 and 2). The first button accepts (7) and the
// second backs out (8): in the menus it is the Escape key, so it backs out of
// a screen and answers No wherever Escape does (not over the race, where the
// pad's buttons drive the car).
class GamePadDevice : public GPadDevice {
public:
    GamePadDevice() : GPadDevice(0) { SetKeyFilter(&CancelAsEscape); }
    int Read() override;
    void Reset() override;

    // The toolkit buttons for a pad's state: axes 0..65535 centred at 32767,
    // the first hat in hundredths of degrees (0xFFFF... centred), buttons.
    // A direction keeps the button it took when pressed while it is held.
    void SetButtonsFrom(int32_t x, int32_t y, uint32_t hat, const uint8_t* buttons, int buttonCount);

    // The toolkit button each direction holds (down, up, right, left; 0 when not pushed).
    uint32_t mDirectionButtons[4] = {};

    // The pad's filter: the cancel button's press and release posted as
    // Escape's, unless the race runs under them; nonzero when it did.
    static int CancelAsEscape(GUI* target, int event, GParam a, GParam b);
};

// Ticks of the toolkit clock (the platform's) for a time in milliseconds.
uint32_t FrontEndTicksFromMs(uint32_t ms, uint32_t ticksPerSecond);
// The double-click time the menus use, in milliseconds.
constexpr uint32_t kDoubleClickMs = 500;
