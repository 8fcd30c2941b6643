// The toolkit's input devices over the game's keyboard, mouse and pad.
#include "Source/FrontEnd/Input/GameInputDevices.h"

#include "Source/Core/Game/InputSystem.h"
#include "Source/Core/Text.h"
#include "Source/World/Render/RenderCaps.h"
#include "gui/widgets/GListBox.h"
#include "gui/widgets/GTree.h"
#include "nixa/input.h"
#include "nixa/window.h"
#include "platform/window.h"

#include <cstring>

const KeypadMapping kKeypadMappings[kKeypadMappingCount] = {
    {79, 2, 207},  {80, 3, 208},  {81, 4, 209},  {75, 5, 203},  {76, 6, 76},   {77, 7, 205},
    {71, 8, 199},  {72, 9, 200},  {73, 10, 201}, {82, 11, 210}, {156, 28, 28},
};

namespace {

constexpr int kLanguageEnglish = 0;
constexpr int kLanguageKorean = 6;

}  // namespace

uint32_t FrontEndTicksFromMs(uint32_t ms, uint32_t ticksPerSecond) {
    return uint32_t(uint64_t(ms) * ticksPerSecond / 1000u);
}

// ---------------------------------------------------------------- keyboard

uint8_t GameKeyboardDevice::KeypadAlias(uint8_t scanCode, bool numLock) {
    for (const KeypadMapping& m : kKeypadMappings)
        if (m.keypad == scanCode) {
            const uint8_t alias = numLock ? m.numLockOn : m.numLockOff;
            return alias == scanCode ? 0 : alias;
        }
    return 0;
}

bool GameKeyboardDevice::QueueKeyEvent(uint8_t scanCode, bool down, bool numLock, int language) {
    // Right Alt is AltGr on these layouts: it types, it does not command.
    if (scanCode == GKEY_RALT && language != kLanguageEnglish && language != kLanguageKorean) return false;
    if (down) {
        QueueKey(scanCode, 1, KeypadAlias(scanCode, numLock));
        return true;
    }
    // NumLock may have changed while the key was held: both of its codes go up.
    QueueKey(scanCode, 0, KeypadAlias(scanCode, true));
    if (const uint8_t other = KeypadAlias(scanCode, false)) QueueKey(other, 0);
    return true;
}

int GameKeyboardDevice::Read() {
    PollInput();
    if (!KEYBOARD_keys()) return 0;
    const bool numLock = (GetKeyState(VK_NUMLOCK) & 1) != 0;
    const int language = GetLanguage();
    KEYEVENT event;
    // A release takes up to two places; what does not fit waits in the window's ring.
    while (GetQueuedKeyCount() + 2 <= kKeyQueueSize && getkeyevent(&event))
        QueueKeyEvent(event.scancode, event.down != 0, numLock, language);
    const int ch = KEYBOARD_getkey();
    if (ch & 0xFF) SetChar(ch);
    return 1;
}

void GameKeyboardDevice::Reset() {
    GKeyboardDevice::Reset();
    KEYBOARD_flush();
    KEYEVENT event;
    while (getkeyevent(&event)) {
    }
}

// ---------------------------------------------------------------- mouse

int GameMouseDevice::Read() {
    // The platform holds the wheel within limits that nothing sets (all 0):
    // clamped, it could never rest at 127 and every pass would read a turn
    // down, scrolling whatever has the focus. The menus' wheel runs free.
    if (MOUSE_getstate(INPUT_STATE_CLAMP)) {
        MOUSE_setstate(INPUT_STATE_CLAMP, 0);
        MOUSE_setstate(INPUT_STATE_Z, GMOUSE_WHEELREST);
    }
    const MOUSESTATE* state = MOUSE_read();
    if (!state) return 0;
    SetMovement(state->x, state->y, state->z);
    POINT cursor{};
    if (RenderCapabilities::IsFullscreen() && GetCursorPos(&cursor)) SetMovement(cursor.x, cursor.y, state->z);
    for (uint32_t button = 0; button < 4; ++button) SetButton(button, state->buttons[button] != 0);
    // A full-screen window sits at the screen's corner: its points are the screen's.
    BUTTONEVENT event;
    while (GetQueuedButtonCount() < kButtonQueueSize && getbuttonevent(&event))
        QueueButton(event.button, event.down, event.x, event.y);
    return 1;
}

void GameMouseDevice::ResetWheel() { MOUSE_setstate(INPUT_STATE_Z, GMOUSE_WHEELREST); }

// ---------------------------------------------------------------- pad

namespace {

constexpr int32_t kAxisCentre = 32767;
constexpr int32_t kAxisDeadZone = 16384;  // half way out before the stick counts
constexpr uint32_t kPadNext = 1;
constexpr uint32_t kPadPrevious = 2;
constexpr uint32_t kPadRight = 3;
constexpr uint32_t kPadLeft = 4;
constexpr uint32_t kPadAccept = 7;
constexpr uint32_t kPadCancel = 8;

// A list box or a tree has the focus: rows one above the other.
bool FocusIsAList() {
    GUI* focus = GUI_GetFocusWidget();
    return focus &&
           (focus->IsKindOfClass(&GListBox::StaticClassName) || focus->IsKindOfClass(&GTree::StaticClassName));
}

}  // namespace

int GamePadDevice::CancelAsEscape(GUI* target, int event, GParam a, GParam b) {
    if (a != kPadCancel || !target) return 0;
    GUI* modal = GUI_GetModalWidget();
    // Driving, the pad's buttons are the car's: the second one pauses nothing.
    if (modal && modal->IsKindOf("SimGUIInterface")) return 0;
    if (event == GEVENT_BUTTONDOWN) {
        if (modal) modal->PostEvent(GEVENT_SYSKEYDOWN, GKEY_ESCAPE, b);
        target->PostEvent(GEVENT_KEYDOWN, GKEY_ESCAPE, b);
        return 1;
    }
    if (event == GEVENT_BUTTONUP) {
        target->PostEvent(GEVENT_KEYUP, GKEY_ESCAPE, b);
        return 1;
    }
    return 0;
}

void GamePadDevice::Reset() {
    GPadDevice::Reset();
    for (uint32_t& b : mDirectionButtons) b = 0;
}

void GamePadDevice::SetButtonsFrom(int32_t x, int32_t y, uint32_t hat, const uint8_t* buttons, int buttonCount) {
    bool down = y > kAxisCentre + kAxisDeadZone;
    bool up = y < kAxisCentre - kAxisDeadZone;
    bool right = x > kAxisCentre + kAxisDeadZone;
    bool left = x < kAxisCentre - kAxisDeadZone;
    if (hat < 36000) {
        // Hundredths of a degree clockwise from up; a diagonal is both ways.
        if (hat > 9000 && hat < 27000) down = true;
        if (hat < 9000 || hat > 27000) up = true;
        if (hat > 0 && hat < 18000) right = true;
        if (hat > 18000) left = true;
    }
    // Down and up move the focus as the arrow keys do; right and left are
    // the toolkit's value buttons (a choice, a slider), which move the focus
    // where a widget has no value to change. A list's rows run down the
    // screen: there down and up are its value buttons, and right and left
    // leave it, as the arrow keys do. A direction keeps its button while it
    // is held, wherever the focus goes meanwhile.
    const bool pushed[4] = {down && !up, up && !down, right && !left, left && !right};
    static const uint32_t kElsewhere[4] = {kPadNext, kPadPrevious, kPadRight, kPadLeft};
    static const uint32_t kOnAList[4] = {kPadRight, kPadLeft, kPadNext, kPadPrevious};
    const bool list = FocusIsAList();
    for (int i = 0; i < 4; ++i) {
        if (!pushed[i])
            mDirectionButtons[i] = 0;
        else if (mDirectionButtons[i] == 0)
            mDirectionButtons[i] = (list ? kOnAList : kElsewhere)[i];
        if (mDirectionButtons[i]) SetButton(mDirectionButtons[i], 1);
    }
    SetButton(kPadAccept, buttonCount > 0 && buttons[0] != 0);
    SetButton(kPadCancel, buttonCount > 1 && buttons[1] != 0);
}

int GamePadDevice::Read() {
    const intptr_t count = INPUT_getstate(0, INPUT_STATE_COUNT);
    const CInputMediator* input = GetInputSystem();
    for (int device = 0; device < count && device < INPUT_MAXDEVICES; ++device) {
        DIJOYSTATE joy;
        static_assert(sizeof joy == kJoyStateSize, "the input system keeps whole joystick states");
        // A pad the game's input already read this pass is not read again: a
        // press shorter than a pass shows in one read only.
        if (!input || !input->GetDeviceState(device, &joy)) {
            const INPUTSTATE* state = INPUT_poll(device);
            if (!state || (state->type & 0xFF) != INPUT_TYPE_JOYSTICK) continue;
            static_assert(sizeof joy <= sizeof state->state, "joystick state fits the record");
            memcpy(&joy, state->state, sizeof joy);
        }
        SetButtonsFrom(joy.lX, joy.lY, joy.rgdwPOV[0], joy.rgbButtons, 32);
        return 1;
    }
    return 0;
}
