// Input devices: keyboard, mouse and pad objects that turn the raw state the
// host reads (keys down, mouse position, wheel and buttons) into widget
// events: presses, releases, auto-repeat, modifier bits, double clicks and
// the wheel. Keys are DirectInput keyboard scan codes. Events are posted to
// the focused widget (keys, characters, pad buttons, the wheel) or to the
// widget under the mouse (mouse events).
#pragma once
#include <cstdint>

#include "gui/GObject.h"
#include "gui/GTypes.h"
#include "gui/GUI.h"

// Device types.
enum : int { GINPUT_MOUSE = 2, GINPUT_KEYBOARD = 3, GINPUT_PAD = 4 };

// Scan codes the toolkit itself knows.
enum : uint32_t {
    GKEY_ESCAPE = 1,
    GKEY_TAB = 15,
    GKEY_RETURN = 28,
    GKEY_LCONTROL = 29,
    GKEY_LSHIFT = 42,
    GKEY_RSHIFT = 54,
    GKEY_LALT = 56,
    GKEY_SPACE = 57,
    GKEY_RCONTROL = 157,
    GKEY_RALT = 184,
    GKEY_UP = 200,
    GKEY_PAGEUP = 201,
    GKEY_LEFT = 203,
    GKEY_RIGHT = 205,
    GKEY_DOWN = 208,
    GKEY_PAGEDOWN = 209,
};

// Bits of the b argument of input events.
enum : uint32_t {
    GINPUT_REPEATMASK = 0xFF,     // repeat count of a key or button
    GMOD_LSHIFT = 0x10000,
    GMOD_RSHIFT = 0x20000,
    GMOD_LCONTROL = 0x40000,
    GMOD_RCONTROL = 0x80000,
    GMOD_LALT = 0x100000,
    GMOD_RALT = 0x200000,
    GMOD_SHIFT = 0x30000,
    GMOD_CONTROLALT = 0x3C0000,
    GINPUT_WIDECHAR = 0x400000,   // GEVENT_CHAR: a 16-bit character
    GINPUT_BUTTON0 = 0x400000,    // mouse events: mouse button 0 down
    GINPUT_BUTTON1 = 0x800000,
    GINPUT_BUTTON2 = 0x1000000,
    GINPUT_BUTTONS = 0x1C00000,
    GINPUT_DOUBLECLICK = 0x2000000,
    GINPUT_DEVICESHIFT = 28,      // top 4 bits: device index
};

// Pad buttons every widget reads: 1 and 2 move the focus on and back, 3 and
// 4 change a widget's value (a choice on and back, a list's row down and up)
// and move the focus as Right and Left do on a widget without one, 7
// accepts and 8 cancels.
enum : uint32_t { GPAD_NEXT = 1, GPAD_PREV = 2, GPAD_RIGHT = 3, GPAD_LEFT = 4, GPAD_ACCEPT = 7, GPAD_CANCEL = 8 };

// Neutral value of the mouse wheel.
constexpr int GMOUSE_WHEELREST = 127;

// (target, event, a, b) -> nonzero to consume the event before it is posted.
using GKeyFilter = int (*)(GUI* target, int event, GParam a, GParam b);

class GInputDevice : public GObject {
public:
    explicit GInputDevice(int type) : mType(type) {}
    ~GInputDevice() override = default;
    GInputDevice(const GInputDevice&) = delete;
    GInputDevice& operator=(const GInputDevice&) = delete;

    // Reads the device and posts its events; the widget they went to (null
    // when nothing was read or there is no root).
    virtual GUI* Poll(GUI* root) = 0;
    // Repeat timer restamped, repeat count 0.
    virtual void Reset();

    int GetType() const { return mType; }

    int mType;
    uint32_t mRepeatStamp = 0;
    uint32_t mRepeatCount = 0;

protected:
    // A press: repeats start over after the delay.
    void RestampRepeat();
    // 1 when a repeat is due now (and counts it).
    int IsRepeatDue();
};

class GKeyboardDevice : public GInputDevice {
public:
    explicit GKeyboardDevice(uint32_t deviceIndex);
    ~GKeyboardDevice() override;

    GUI* Poll(GUI* root) override;
    void Reset() override;
    // The host's: fills the key table with SetKey and the pending character
    // with SetChar / SetWideChar; 0 when no state could be read.
    virtual int Read() = 0;

    void SetKey(uint32_t scanCode, int down) { mKeys[scanCode & 0xFF] = down ? 1 : 0; }
    // A host that sees every press and release (a window's key messages)
    // queues them here in order instead of filling the key table. Each poll
    // then takes the releases up to the next press and that press, so a tap
    // shorter than a pass is never missed and each press reaches the widget
    // that has the focus once the one before has been handled; the key table
    // follows the queue. alias: a second code the same key also reports (0:
    // none). When the queue is full the oldest entry is lost.
    void UseKeyQueue(int on) { mQueueDriven = on ? 1 : 0; }
    void QueueKey(uint32_t scanCode, int down, uint32_t alias = 0);
    int GetQueuedKeyCount() const { return mQueueCount; }
    void SetChar(int ch);
    void SetWideChar(int ch);
    uint32_t GetModifiers() const { return mModifiers; }
    void SetKeyFilter(GKeyFilter filter) { mFilter = filter; }
    int IsKeyDown(uint32_t scanCode) const { return mKeys[scanCode & 0xFF] != 0; }
    int IsAnyKeyNewlyPressed() const;
    int IsAnyKeyHeld() const;

    uint8_t mChar = 0;
    uint16_t mWideChar = 0;
    GKeyFilter mFilter = nullptr;
    uint8_t mKeys[256] = {};
    uint8_t mCounters[256] = {};
    uint32_t mModifiers = 0;
    uint32_t mDeviceIndex;

    struct QueuedKey {
        uint8_t code;
        uint8_t alias;
        uint8_t down;
    };
    static constexpr int kKeyQueueSize = 64;
    QueuedKey mQueue[kKeyQueueSize] = {};
    int mQueueFirst = 0;
    int mQueueCount = 0;
    int mQueueDriven = 0;

private:
    // Unless the filter consumes it, SYSKEYDOWN to the modal widget and
    // KEYDOWN to the target.
    void KeyDown(GUI* target, GUI* modal, uint32_t code, uint32_t b);
    uint32_t ModifiersOfKeys() const;
    // The queue's part of a poll: true when it delivered a press.
    bool TakeQueuedKeys(GUI* target, GUI* modal);
};

class GMouseDevice : public GInputDevice {
public:
    GMouseDevice();
    ~GMouseDevice() override = default;

    GUI* Poll(GUI* root) override;
    void Reset() override;
    // The host's: SetMovement and SetButton; 0 when no state could be read.
    virtual int Read() = 0;
    // The host's: brings its wheel back to GMOUSE_WHEELREST.
    virtual void ResetWheel() = 0;

    void SetMovement(int x, int y, int wheel) {
        mX = x;
        mY = y;
        mWheel = wheel;
    }
    void SetButton(uint32_t index, int down) {
        if (index < 4) mButtons[index] = down ? 1 : 0;
    }
    // As the keyboard's queue: a host that sees every press and release of
    // the buttons queues them with the place they happened; each poll takes
    // one, at its place, so a click shorter than a pass is a whole click.
    void UseButtonQueue(int on) { mQueueDriven = on ? 1 : 0; }
    void QueueButton(uint32_t button, int down, int x, int y);
    int GetQueuedButtonCount() const { return mQueueCount; }
    void SetReleaseTime(uint32_t button);
    int IsDoubleClickPending(uint32_t button) const;
    void EnableWheel(int on) { mWheelOn = on ? 1 : 0; }

    uint32_t mReleaseTime[4] = {};
    // Raw state of this read, screen coordinates.
    int mX = 0;
    int mY = 0;
    int mWheel = 0;
    uint8_t mButtons[4] = {};
    // State of the previous poll.
    int mPrevX = 0;
    int mPrevY = 0;
    int mPrevWheel = 0;
    uint8_t mCounters[4] = {};
    int mWheelOn = 1;

    struct QueuedButton {
        uint8_t button;
        uint8_t down;
        int x, y;
    };
    static constexpr int kButtonQueueSize = 32;
    QueuedButton mQueue[kButtonQueueSize] = {};
    int mQueueFirst = 0;
    int mQueueCount = 0;
    int mQueueDriven = 0;
    uint8_t mHeld[4] = {};  // the buttons down as the queue has it
};

class GPadDevice : public GInputDevice {
public:
    explicit GPadDevice(uint32_t deviceIndex);
    ~GPadDevice() override = default;

    GUI* Poll(GUI* root) override;
    void Reset() override;
    // The host's: SetButton(1 to 16, down); 0 when no state could be read.
    virtual int Read() = 0;

    void SetButton(uint32_t index, int down) {
        if (index >= 1 && index <= 16) mButtons[index] = down ? 1 : 0;
    }
    void SetKeyFilter(GKeyFilter filter) { mFilter = filter; }

    uint8_t mButtons[17] = {};
    uint8_t mCounters[17] = {};
    GKeyFilter mFilter = nullptr;
    uint32_t mDeviceIndex;
};

// Shared settings in platform ticks: repeat interval 16, delay 48, double
// click 32 until the host sets others.
void GUI_SetKeyRepeat(uint32_t interval, uint32_t delay);
void GUI_GetKeyRepeat(uint32_t* interval, uint32_t* delay);
void GUI_SetDoubleClickTime(uint32_t ticks);
uint32_t GUI_GetDoubleClickTime();

// The mouse position in view space, updated by each mouse poll.
GPoint GUI_GetMousePos();
// The current keyboard's modifiers ORed with the mouse-button bits.
uint32_t GUI_GetModifierState();
// Ticks since the last input event; 0 when there was none.
uint32_t GUI_GetInputIdleTime();
void GUI_MarkInputTime();
// Ticks since the mouse last moved.
uint32_t GUI_GetMouseIdleTime();

// Part of GUI_Init / GUI_Shutdown: clears the shared input state; 0.
int GUI_InitInputState();
int GUI_ShutdownInputState();
