// Input devices: edge detection, auto-repeat, modifiers, double clicks and
// the wheel over the raw state the host's Read supplies. Everything is
// posted (only GEVENT_SETCURSOR is sent), so no handler runs during a poll.
#include "gui/GInputDevice.h"
#include "gui/GInputDeviceTestSeam.h"

#include <cstring>
#include <initializer_list>

#include "gui/GDisplayDriver.h"
#include "gui/GTimer.h"
#include "gui/GToolkit.h"

namespace {

// Ticks between repeats once they have started; 0 turns auto-repeat off for keys, mouse buttons
// and pad buttons alike.
uint32_t gRepeatInterval = 16;
uint32_t gRepeatDelay = 48;
uint32_t gDoubleClickTime = 32;

// 0 stands for "no input yet", which GUI_GetInputIdleTime reports as an idle time of 0.
uint32_t gLastInputTime = 0;
GPoint gMousePos;
uint32_t gMouseButtons = 0;
uint32_t gLastMouseMoveTime = 0;
// Not owned. The keyboard constructed last takes this place, and its destructor clears it; an
// earlier keyboard is not put back.
GKeyboardDevice* gCurrentKeyboard = nullptr;

void StampInput() { gLastInputTime = GUI_GetTickCount(); }

// Posts unless the filter consumes the event.
void Deliver(GKeyFilter filter, GUI* target, int event, GParam a, GParam b) {
    if (filter && filter(target, event, a, b)) return;
    target->PostEvent(event, a, b);
}

// Stops at 255 so the count stays inside GINPUT_REPEATMASK and never wraps to 0, which the polls
// read as "not held".
uint8_t NextCount(uint8_t count) { return count < 255 ? uint8_t(count + 1) : uint8_t(255); }

// Scan codes of the six modifier keys and their bits.
struct ModifierKey {
    uint32_t code;
    uint32_t bit;
};
constexpr ModifierKey kModifierKeys[] = {
    {GKEY_LSHIFT, GMOD_LSHIFT},     {GKEY_RSHIFT, GMOD_RSHIFT}, {GKEY_LCONTROL, GMOD_LCONTROL},
    {GKEY_RCONTROL, GMOD_RCONTROL}, {GKEY_LALT, GMOD_LALT},     {GKEY_RALT, GMOD_RALT},
};

}  // namespace

// ---------------------------------------------------------------- shared state

void GUI_SetKeyRepeat(uint32_t interval, uint32_t delay) {
    gRepeatInterval = interval;
    gRepeatDelay = delay;
}

void GUI_GetKeyRepeat(uint32_t* interval, uint32_t* delay) {
    if (interval) *interval = gRepeatInterval;
    if (delay) *delay = gRepeatDelay;
}

void GUI_SetDoubleClickTime(uint32_t ticks) { gDoubleClickTime = ticks; }
uint32_t GUI_GetDoubleClickTime() { return gDoubleClickTime; }

GPoint GUI_GetMousePos() { return gMousePos; }
void GUI_SetMousePos(const GPoint& point) { gMousePos = point; }

uint32_t GUI_GetModifierState() {
    // GINPUT_WIDECHAR and GINPUT_BUTTON0 share a bit. The two do not clash here, because the wide
    // flag is added only to a GEVENT_CHAR argument and never stored in the keyboard's modifiers.
    return (gCurrentKeyboard ? gCurrentKeyboard->GetModifiers() : 0) | gMouseButtons;
}

// The unsigned difference stays right when the tick counter wraps between the two readings.
uint32_t GUI_GetInputIdleTime() { return gLastInputTime ? GUI_GetTickCount() - gLastInputTime : 0; }
void GUI_MarkInputTime() { StampInput(); }
uint32_t GUI_GetMouseIdleTime() { return GUI_GetTickCount() - gLastMouseMoveTime; }

int GUI_InitInputState() {
    gLastInputTime = 0;
    // A mouse of an earlier start must not seem to have just moved.
    gLastMouseMoveTime = 0;
    return 0;
}

int GUI_ShutdownInputState() {
    gLastInputTime = 0;
    gMouseButtons = 0;
    return 0;
}

// ---------------------------------------------------------------- base

void GInputDevice::Reset() { RestampRepeat(); }

// A count of 0 makes IsRepeatDue wait for the long delay instead of the interval.
void GInputDevice::RestampRepeat() {
    mRepeatStamp = GUI_GetTickCount();
    mRepeatCount = 0;
}

// With delay 48 and interval 16, a press at tick 1000 is first due at 1048 and next at 1064. A
// positive answer moves the stamp, so a second call in the same poll would normally say no;
// callers ask once and share the result.
int GInputDevice::IsRepeatDue() {
    if (GUI_GetTickRate() == 0 || gRepeatInterval == 0) return 0;
    const uint32_t now = GUI_GetTickCount();
    const uint32_t wait = mRepeatCount == 0 ? gRepeatDelay : gRepeatInterval;
    // Wrap-safe form of now >= stamp + wait.
    if (int32_t(now - (mRepeatStamp + wait)) < 0) return 0;
    // Stamped with now, not with the time it was due, so a late poll yields one repeat and no
    // burst to catch up.
    mRepeatStamp = now;
    ++mRepeatCount;
    return 1;
}

// ---------------------------------------------------------------- keyboard

GKeyboardDevice::GKeyboardDevice(uint32_t deviceIndex) : GInputDevice(GINPUT_KEYBOARD), mDeviceIndex(deviceIndex) {
    gCurrentKeyboard = this;
}

GKeyboardDevice::~GKeyboardDevice() {
    if (gCurrentKeyboard == this) gCurrentKeyboard = nullptr;
}

// A zero low byte is ignored and leaves the pending character alone. Narrow and wide characters
// replace each other, so a poll posts at most one, the last one set.
void GKeyboardDevice::SetChar(int ch) {
    if ((ch & 0xFF) == 0) return;
    mChar = uint8_t(ch);
    mWideChar = 0;
}

void GKeyboardDevice::SetWideChar(int ch) {
    if ((ch & 0xFFFF) == 0) return;
    mWideChar = uint16_t(ch);
    mChar = 0;
}

// Posts no key-up for keys that were held. With the counters at 0, a key that the next read still
// shows as down is reported as a new press.
void GKeyboardDevice::Reset() {
    GInputDevice::Reset();
    memset(mKeys, 0, sizeof mKeys);
    memset(mCounters, 0, sizeof mCounters);
    mChar = 0;
    mWideChar = 0;
    mModifiers = 0;
    mQueueFirst = mQueueCount = 0;
}

void GKeyboardDevice::QueueKey(uint32_t scanCode, int down, uint32_t alias) {
    if ((scanCode & 0xFF) == 0) return;
    // Full ring: with first at 5 and count 64, first becomes 6 and count 63, so the new entry
    // lands in slot (6 + 63) % 64 = 5, the one just given up.
    if (mQueueCount == kKeyQueueSize) {
        mQueueFirst = (mQueueFirst + 1) % kKeyQueueSize;
        --mQueueCount;
    }
    mQueue[(mQueueFirst + mQueueCount) % kKeyQueueSize] =
        QueuedKey{uint8_t(scanCode), uint8_t(alias), uint8_t(down ? 1 : 0)};
    ++mQueueCount;
}

// Works from the key table alone, so a modifier pressed in this very read already counts. Device
// index 1 with left shift down gives 0x10010000; the low byte stays 0, leaving room for the repeat
// count.
uint32_t GKeyboardDevice::ModifiersOfKeys() const {
    uint32_t modifiers = (mDeviceIndex & 0xF) << GINPUT_DEVICESHIFT;
    for (const ModifierKey& key : kModifierKeys)
        if (mKeys[key.code]) modifiers |= key.bit;
    return modifiers;
}

// Stops after the first entry that makes a press. For A down, A up, B down, one poll takes A down
// and the next takes A up and B down. A down entry for a key already held posts nothing and does
// not end the loop.
bool GKeyboardDevice::TakeQueuedKeys(GUI* target, GUI* modal) {
    bool pressed = false;
    while (!pressed && mQueueCount > 0) {
        const QueuedKey entry = mQueue[mQueueFirst];
        mQueueFirst = (mQueueFirst + 1) % kKeyQueueSize;
        --mQueueCount;
        // Code and alias belong to one entry, so both are handled even when the first has already
        // made a press.
        for (const uint8_t code : {entry.code, entry.alias}) {
            if (code == 0) continue;
            mKeys[code] = entry.down;
            // Recomputed for each code, so every event carries the modifiers as they stood at its
            // place in the queue, not those at the end of the poll.
            mModifiers = ModifiersOfKeys();
            if (entry.down && !mCounters[code]) {
                KeyDown(target, modal, code, mModifiers);
                mCounters[code] = 1;
                pressed = true;
                StampInput();
            } else if (!entry.down && mCounters[code]) {
                Deliver(mFilter, target, GEVENT_KEYUP, code, mModifiers);
                mCounters[code] = 0;
                StampInput();
            }
        }
    }
    return pressed;
}

int GKeyboardDevice::IsAnyKeyNewlyPressed() const {
    // A zero counter on a key that is down means its press has not been reported yet, as between
    // SetKey and the rest of the poll.
    for (int code = 1; code < 256; ++code)
        if (mKeys[code] && !mCounters[code]) return 1;
    return 0;
}

int GKeyboardDevice::IsAnyKeyHeld() const {
    for (int code = 1; code < 256; ++code)
        if (mKeys[code] && mCounters[code]) return 1;
    return 0;
}

void GKeyboardDevice::KeyDown(GUI* target, GUI* modal, uint32_t code, uint32_t b) {
    // The filter is asked once, about GEVENT_KEYDOWN; consuming that also keeps GEVENT_SYSKEYDOWN
    // from the modal widget.
    if (mFilter && mFilter(target, GEVENT_KEYDOWN, code, b)) return;
    if (modal) modal->PostEvent(GEVENT_SYSKEYDOWN, code, b);
    target->PostEvent(GEVENT_KEYDOWN, code, b);
}

GUI* GKeyboardDevice::Poll(GUI* root) {
    if (!root) return nullptr;
    GUI* target = GUI_GetFocusWidget();
    if (!target) target = root;
    GUI* modal = GUI_GetModalWidget();

    // A queue-driven table keeps what the queue made of it.
    if (!mQueueDriven) memset(mKeys, 0, sizeof mKeys);
    mChar = 0;
    mWideChar = 0;
    // After a failed read the counters still describe the last poll that worked, so held keys are
    // not released and the next good read is compared with that state.
    if (!Read()) return nullptr;

    // For a queue-driven keyboard this is the state before this poll's entries are taken, and the
    // character below is posted with it.
    const uint32_t modifiers = ModifiersOfKeys();
    mModifiers = modifiers;

    if (mChar) {
        // Sign-extended, as a signed 8-bit character arrives.
        Deliver(mFilter, target, GEVENT_CHAR, GParam(intptr_t(int8_t(mChar))), modifiers);
        StampInput();
    } else if (mWideChar) {
        // Any 16-bit code counts: one whose low byte is 0 (U+AC00 and the
        // like) is a character like any other.
        Deliver(mFilter, target, GEVENT_CHAR, mWideChar, modifiers | GINPUT_WIDECHAR);
        StampInput();
    }

    if (mQueueDriven) {
        if (TakeQueuedKeys(target, modal)) {
            RestampRepeat();
        } else if (IsAnyKeyHeld() && IsRepeatDue()) {
            for (uint32_t code = 1; code < 256; ++code) {
                if (!mKeys[code] || !mCounters[code]) continue;
                // The low byte tells a press from a repeat: 0 on the press, then 1, 2 and so on up
                // to 255.
                KeyDown(target, modal, code, mModifiers | mCounters[code]);
                mCounters[code] = NextCount(mCounters[code]);
                StampInput();
            }
        }
        return target;
    }

    // A new press restarts the delay; otherwise the held keys repeat together.
    bool newPress = false;
    bool held = false;
    // Leaving at the first new press may miss held keys, which does no harm: a new press decides
    // the outcome whatever is held.
    for (int code = 1; code < 256 && !newPress; ++code) {
        if (!mKeys[code]) continue;
        if (mCounters[code])
            held = true;
        else
            newPress = true;
    }
    bool repeat = false;
    if (newPress)
        RestampRepeat();
    else if (held)
        repeat = IsRepeatDue() != 0;

    // The decision is made before this pass so that all held keys repeat in the same poll. If B is
    // pressed while A repeats, A pauses too, and both go on after the delay.
    for (uint32_t code = 1; code < 256; ++code) {
        if (mKeys[code]) {
            if (!mCounters[code]) {
                KeyDown(target, modal, code, modifiers);
                mCounters[code] = 1;
                StampInput();
            } else if (repeat) {
                KeyDown(target, modal, code, modifiers | mCounters[code]);
                mCounters[code] = NextCount(mCounters[code]);
                StampInput();
            }
        } else if (mCounters[code]) {
            // The modifiers are those after the release, so the key-up of a shift key no longer
            // has its own bit.
            Deliver(mFilter, target, GEVENT_KEYUP, code, modifiers);
            mCounters[code] = 0;
            StampInput();
        }
    }
    return target;
}

// ---------------------------------------------------------------- mouse

GMouseDevice::GMouseDevice() : GInputDevice(GINPUT_MOUSE) {}

// Acts as if the button had just been released: a press within the double-click time will carry
// GINPUT_DOUBLECLICK.
void GMouseDevice::SetReleaseTime(uint32_t button) {
    if (button < 4) mReleaseTime[button] = GUI_GetTickCount();
}

int GMouseDevice::IsDoubleClickPending(uint32_t button) const {
    if (button >= 4 || mReleaseTime[button] == 0) return 0;
    // The limit itself is excluded. With a time of 32 and a release at tick 100, tick 131 still
    // counts and 132 does not.
    return GUI_GetTickCount() - mReleaseTime[button] < gDoubleClickTime ? 1 : 0;
}

void GMouseDevice::QueueButton(uint32_t button, int down, int x, int y) {
    if (button >= 4) return;
    if (mQueueCount == kButtonQueueSize) {
        mQueueFirst = (mQueueFirst + 1) % kButtonQueueSize;
        --mQueueCount;
    }
    mQueue[(mQueueFirst + mQueueCount) % kButtonQueueSize] = QueuedButton{uint8_t(button), uint8_t(down ? 1 : 0), x, y};
    ++mQueueCount;
}

void GMouseDevice::Reset() {
    GInputDevice::Reset();
    mX = mY = mWheel = 0;
    memset(mButtons, 0, sizeof mButtons);
    memset(mCounters, 0, sizeof mCounters);
    memset(mHeld, 0, sizeof mHeld);
    // Read supplies the current position for mPrevX and mPrevY. The queue is emptied after it, so
    // entries queued during the read go as well.
    Read();
    // Presses made before are not for what comes now.
    mQueueFirst = mQueueCount = 0;
    // Where the mouse is now is where it was: no movement is reported for it.
    mPrevX = mX;
    mPrevY = mY;
    ResetWheel();
    // The wheel was just brought back to rest; comparing with the value read
    // before that would report a turn nobody made.
    mWheel = mPrevWheel = GMOUSE_WHEELREST;
    gMouseButtons = 0;
    memset(mReleaseTime, 0, sizeof mReleaseTime);
    gLastMouseMoveTime = GUI_GetTickCount();
}

GUI* GMouseDevice::Poll(GUI* root) {
    mX = mY = mWheel = 0;
    memset(mButtons, 0, sizeof mButtons);
    if (!Read()) return nullptr;
    if (mQueueDriven) {
        // One press or release a poll, where it happened: the press must have
        // been handled (the focus and capture it takes) before the release
        // finds its widget.
        while (mQueueCount > 0) {
            const QueuedButton entry = mQueue[mQueueFirst];
            mQueueFirst = (mQueueFirst + 1) % kButtonQueueSize;
            --mQueueCount;
            // Skips entries that change nothing, such as a release whose press was lost from a
            // full queue, so they do not use up the poll.
            if ((mHeld[entry.button] != 0) == (entry.down != 0)) continue;
            mHeld[entry.button] = entry.down;
            // The place of the click replaces the position just read, so target and movement are
            // worked out for where it happened.
            mX = entry.x;
            mY = entry.y;
            break;
        }
        memcpy(mButtons, mHeld, sizeof mButtons);
    }
    // Updated even without a root, so GUI_GetMousePos keeps following the mouse. mX and mY stay in
    // screen coordinates.
    gMousePos = GUI_ScreenToViewPoint(GPoint(mX, mY));
    if (!root) return nullptr;

    const uint32_t targetId = root->GetMouseTarget();
    GUI* target = targetId ? GUI_GetWidget(targetId) : nullptr;
    if (!target) target = root;

    uint32_t bits = 0;
    if (mButtons[0]) bits |= GINPUT_BUTTON0;
    if (mButtons[1]) bits |= GINPUT_BUTTON1;
    if (mButtons[2]) bits |= GINPUT_BUTTON2;
    gMouseButtons = bits;
    const uint32_t flags = bits | (gCurrentKeyboard ? gCurrentKeyboard->GetModifiers() : 0);
    const uint32_t now = GUI_GetTickCount();

    if (mX == mPrevX && mY == mPrevY) {
        // Posted on every poll without movement and deliberately not stamped as input, since that
        // would keep the input idle time from growing.
        target->PostEvent(GEVENT_MOUSEIDLE, now - gLastMouseMoveTime, flags);
    } else {
        // The masks keep a negative dx from disturbing the upper half: dx -1 and dy 2 pack to
        // 0x2FFFF. A handler has to sign-extend each 16-bit half.
        const uint32_t dx = uint32_t(mX - mPrevX) & 0xFFFF;
        const uint32_t dy = uint32_t(mY - mPrevY) & 0xFFFF;
        target->PostEvent(GEVENT_MOUSEMOVE, (dy << 16) + dx, flags);
        mPrevX = mX;
        mPrevY = mY;
        gLastMouseMoveTime = now;
        StampInput();
    }

    // Only the direction matters: 120 against a rest of 127 scrolls down, 130 scrolls up, three
    // steps each. mPrevWheel is 0 until Reset sets it to rest, so Reset has to come before the
    // first poll or a resting wheel looks turned.
    if (mWheelOn && mWheel != mPrevWheel) {
        // The wheel scrolls what has the keyboard, not what is under the mouse.
        GUI* focus = GUI_GetFocusWidget();
        if (!focus) focus = root;
        const GParam down = mWheel < mPrevWheel ? 1 : 0;
        for (int i = 0; i < 3; ++i) focus->PostEvent(WEVENT_VSCROLL, down, 0);
        ResetWheel();
        mWheel = mPrevWheel = GMOUSE_WHEELREST;
        StampInput();
    }

    bool repeatTested = false;
    bool repeat = false;
    for (uint32_t button = 0; button < 4; ++button) {
        if (mButtons[button]) {
            if (!mCounters[button]) {
                uint32_t b = flags & ~GINPUT_REPEATMASK;
                // The release stamps the time again, so a third quick click is also reported as a
                // double click.
                if (mReleaseTime[button] && now - mReleaseTime[button] < gDoubleClickTime) {
                    b |= GINPUT_DOUBLECLICK;
                    mReleaseTime[button] = now;
                }
                target->PostEvent(GEVENT_MOUSEDOWN, button, b);
                mCounters[button] = 1;
                RestampRepeat();
                StampInput();
            } else {
                if (!repeatTested) {
                    repeat = IsRepeatDue() != 0;
                    repeatTested = true;
                }
                if (repeat) {
                    // Unlike a repeated key, a repeated mouse button does not stamp the input
                    // time; a button merely held lets the idle time grow.
                    target->PostEvent(GEVENT_MOUSEDOWN, button, flags | mCounters[button]);
                    mCounters[button] = NextCount(mCounters[button]);
                }
            }
        } else if (mCounters[button]) {
            // Goes to this poll's target, which need not be the widget that got the press.
            target->PostEvent(GEVENT_MOUSEUP, button, flags);
            mCounters[button] = 0;
            mReleaseTime[button] = now;
            StampInput();
        }
    }

    if (GDisplayDriver* driver = GUI_GetDisplayDriver()) {
        // Sent because the answer is needed at once: 0 means the widget set no cursor, and cursor
        // 1 is used.
        if (!target->SendEvent(GEVENT_SETCURSOR, reinterpret_cast<GParam>(driver), 0)) driver->SetCursor(1);
    }
    return target;
}

// ---------------------------------------------------------------- pad

GPadDevice::GPadDevice(uint32_t deviceIndex) : GInputDevice(GINPUT_PAD), mDeviceIndex(deviceIndex) {}

void GPadDevice::Reset() {
    GInputDevice::Reset();
    memset(mButtons, 0, sizeof mButtons);
    memset(mCounters, 0, sizeof mCounters);
}

GUI* GPadDevice::Poll(GUI* root) {
    // The focus widget is enough here; a null root ends the poll only when nothing has the focus.
    GUI* target = GUI_GetFocusWidget();
    if (!target) target = root;
    if (!target) return nullptr;
    GUI* modal = GUI_GetModalWidget();
    memset(mButtons, 0, sizeof mButtons);
    if (!Read()) return nullptr;

    const uint32_t c = (mDeviceIndex & 0xF) << GINPUT_DEVICESHIFT;
    bool repeatTested = false;
    bool repeat = false;
    for (uint32_t button = 0; button <= 16; ++button) {
        if (mButtons[button]) {
            uint32_t b;
            if (!mCounters[button]) {
                b = c;
                // Counted before the filter is asked, so a consumed press still leads to repeats
                // and a release.
                mCounters[button] = 1;
                RestampRepeat();
                StampInput();
            } else {
                if (!repeatTested) {
                    repeat = IsRepeatDue() != 0;
                    repeatTested = true;
                }
                if (!repeat) continue;
                b = c | mCounters[button];
                mCounters[button] = NextCount(mCounters[button]);
            }
            if (mFilter && mFilter(target, GEVENT_BUTTONDOWN, button, b)) continue;
            if (modal) modal->PostEvent(GEVENT_SYSBUTTONDOWN, button, b);
            target->PostEvent(GEVENT_BUTTONDOWN, button, b);
        } else if (mCounters[button]) {
            Deliver(mFilter, target, GEVENT_BUTTONUP, button, c);
            mCounters[button] = 0;
        }
    }
    return target;
}
