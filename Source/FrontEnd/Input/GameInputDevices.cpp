// The toolkit's input devices over the game's keyboard, mouse and pad.
#include "Source/FrontEnd/Input/GameInputDevices.h"

#include "Source/Core/Game/InputSystem.h"
#include "Source/Core/Text.h"
#include "Source/World/Render/RenderCaps.h"
#include "nixa/input.h"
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

void GameKeyboardDevice::SetKeysFrom(const uint8_t* keys, bool numLock, int language) {
    for (uint32_t code = 0; code < 256; ++code) SetKey(code, keys[code] != 0);
    // Right Alt is AltGr on these layouts: it types, it does not command.
    if (language != kLanguageEnglish && language != kLanguageKorean) SetKey(GKEY_RALT, 0);
    for (const KeypadMapping& m : kKeypadMappings)
        if (keys[m.keypad]) SetKey(numLock ? m.numLockOn : m.numLockOff, 1);
}

int GameKeyboardDevice::Read() {
    PollInput();
    const uint8_t* keys = KEYBOARD_keys();
    if (!keys) return 0;
    SetKeysFrom(keys, (GetKeyState(VK_NUMLOCK) & 1) != 0, GetLanguage());
    const int ch = KEYBOARD_getkey();
    if (ch & 0xFF) SetChar(ch);
    return 1;
}

void GameKeyboardDevice::Reset() {
    GKeyboardDevice::Reset();
    KEYBOARD_flush();
}

// ---------------------------------------------------------------- mouse

int GameMouseDevice::Read() {
    const MOUSESTATE* state = MOUSE_read();
    if (!state) return 0;
    SetMovement(state->x, state->y, state->z);
    POINT cursor{};
    if (RenderCapabilities::IsFullscreen() && GetCursorPos(&cursor)) SetMovement(cursor.x, cursor.y, state->z);
    for (uint32_t button = 0; button < 4; ++button) SetButton(button, state->buttons[button] != 0);
    return 1;
}

void GameMouseDevice::ResetWheel() { MOUSE_setstate(INPUT_STATE_Z, GMOUSE_WHEELREST); }

// ---------------------------------------------------------------- pad

namespace {

constexpr int32_t kAxisCentre = 32767;
constexpr int32_t kAxisDeadZone = 16384;  // half way out before the stick counts
constexpr uint32_t kPadNext = 1;
constexpr uint32_t kPadPrevious = 2;
constexpr uint32_t kPadAccept = 7;
constexpr uint32_t kPadCancel = 8;

}  // namespace

void GamePadDevice::SetButtonsFrom(int32_t x, int32_t y, uint32_t hat, const uint8_t* buttons, int buttonCount) {
    bool next = x > kAxisCentre + kAxisDeadZone || y > kAxisCentre + kAxisDeadZone;
    bool previous = x < kAxisCentre - kAxisDeadZone || y < kAxisCentre - kAxisDeadZone;
    if (hat < 36000) {
        // Right and down move on; up and left go back.
        if (hat > 4500 && hat <= 22500)
            next = true;
        else
            previous = true;
    }
    SetButton(kPadNext, next && !previous);
    SetButton(kPadPrevious, previous && !next);
    SetButton(kPadAccept, buttonCount > 0 && buttons[0] != 0);
    SetButton(kPadCancel, buttonCount > 1 && buttons[1] != 0);
}

int GamePadDevice::Read() {
    const intptr_t count = INPUT_getstate(0, INPUT_STATE_COUNT);
    for (int device = 0; device < count && device < INPUT_MAXDEVICES; ++device) {
        const INPUTSTATE* state = INPUT_poll(device);
        if (!state || (state->type & 0xFF) != INPUT_TYPE_JOYSTICK) continue;
        DIJOYSTATE joy;
        static_assert(sizeof joy <= sizeof state->state, "joystick state fits the record");
        memcpy(&joy, state->state, sizeof joy);
        SetButtonsFrom(joy.lX, joy.lY, joy.rgdwPOV[0], joy.rgbButtons, 32);
        return 1;
    }
    return 0;
}
