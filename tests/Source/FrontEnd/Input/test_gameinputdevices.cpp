// The menus' keyboard, mouse and pad as the toolkit reads them.
#include <gtest/gtest.h>

#include <vector>

#include "Source/FrontEnd/Input/GameInputDevices.h"
#include "platform/dinput/dinput.h"

namespace {

std::vector<uint32_t> KeysDown(const GKeyboardDevice& device) {
    std::vector<uint32_t> down;
    for (uint32_t code = 0; code < 256; ++code)
        if (device.IsKeyDown(code)) down.push_back(code);
    return down;
}

constexpr int kEnglish = 0;

struct KeypadCase {
    uint8_t keypad;
    bool numLock;
    std::vector<uint32_t> reported;  // ascending
};

// Each keypad key alone: itself, plus its digit (NumLock on) or its cursor
// key (NumLock off); keypad 5 has no cursor key and Enter is Enter both ways.
const KeypadCase kKeypadCases[] = {
    {79, true, {2, 79}},    {79, false, {79, 207}},  {80, true, {3, 80}},    {80, false, {80, 208}},
    {81, true, {4, 81}},    {81, false, {81, 209}},  {75, true, {5, 75}},    {75, false, {75, 203}},
    {76, true, {6, 76}},    {76, false, {76}},       {77, true, {7, 77}},    {77, false, {77, 205}},
    {71, true, {8, 71}},    {71, false, {71, 199}},  {72, true, {9, 72}},    {72, false, {72, 200}},
    {73, true, {10, 73}},   {73, false, {73, 201}},  {82, true, {11, 82}},   {82, false, {82, 210}},
    {156, true, {28, 156}}, {156, false, {28, 156}},
};

TEST(GameKeyboardDevice, KeypadKeysReportTheirNumLockCode) {
    for (const KeypadCase& c : kKeypadCases) {
        GameKeyboardDevice device;
        uint8_t keys[256] = {};
        keys[c.keypad] = 0x80;
        device.SetKeysFrom(keys, c.numLock, kEnglish);
        EXPECT_EQ(KeysDown(device), c.reported) << "keypad " << int(c.keypad) << " NumLock " << c.numLock;
    }
}

TEST(GameKeyboardDevice, OrdinaryKeysPassThroughAndReleasedKeysReadUp) {
    GameKeyboardDevice device;
    uint8_t keys[256] = {};
    keys[DIK_ESCAPE] = 0x80;
    keys[DIK_A] = 0x80;
    device.SetKeysFrom(keys, true, kEnglish);
    EXPECT_EQ(KeysDown(device), (std::vector<uint32_t>{DIK_ESCAPE, DIK_A}));
    keys[DIK_A] = 0;
    device.SetKeysFrom(keys, true, kEnglish);
    EXPECT_EQ(KeysDown(device), (std::vector<uint32_t>{DIK_ESCAPE}));
}

TEST(GameKeyboardDevice, RightAltReadsOnlyInEnglishAndKorean) {
    const bool expected[7] = {true, false, false, false, false, false, true};
    for (int language = 0; language < 7; ++language) {
        GameKeyboardDevice device;
        uint8_t keys[256] = {};
        keys[GKEY_RALT] = 0x80;
        keys[GKEY_LALT] = 0x80;
        device.SetKeysFrom(keys, false, language);
        EXPECT_EQ(device.IsKeyDown(GKEY_RALT) != 0, expected[language]) << "language " << language;
        EXPECT_TRUE(device.IsKeyDown(GKEY_LALT)) << "language " << language;
    }
}

struct PadCase {
    const char* what;
    int32_t x, y;
    uint32_t hat;
    uint8_t button0, button1;
    std::vector<uint32_t> down;  // toolkit pad buttons held
};

const PadCase kPadCases[] = {
    {"at rest", 32767, 32767, DIJOY_POVCENTERED, 0, 0, {}},
    {"stick a little right", 40000, 32767, DIJOY_POVCENTERED, 0, 0, {}},
    {"stick right", 65535, 32767, DIJOY_POVCENTERED, 0, 0, {1}},
    {"stick down", 32767, 65535, DIJOY_POVCENTERED, 0, 0, {1}},
    {"stick left", 0, 32767, DIJOY_POVCENTERED, 0, 0, {2}},
    {"stick up", 32767, 0, DIJOY_POVCENTERED, 0, 0, {2}},
    {"hat up", 32767, 32767, 0, 0, 0, {2}},
    {"hat right", 32767, 32767, 9000, 0, 0, {1}},
    {"hat down", 32767, 32767, 18000, 0, 0, {1}},
    {"hat left", 32767, 32767, 27000, 0, 0, {2}},
    {"stick right, hat left", 65535, 32767, 27000, 0, 0, {}},
    {"first button", 32767, 32767, DIJOY_POVCENTERED, 0x80, 0, {7}},
    {"second button", 32767, 32767, DIJOY_POVCENTERED, 0, 0x80, {8}},
};

TEST(GamePadDevice, StickHatAndButtonsMapToTheToolkitsButtons) {
    for (const PadCase& c : kPadCases) {
        GamePadDevice device;
        const uint8_t buttons[2] = {c.button0, c.button1};
        device.SetButtonsFrom(c.x, c.y, c.hat, buttons, 2);
        std::vector<uint32_t> down;
        for (uint32_t b = 0; b <= 16; ++b)
            if (device.mButtons[b]) down.push_back(b);
        EXPECT_EQ(down, c.down) << c.what;
    }
}

TEST(GameInputDevices, DoubleClickTimeCountsThePlatformsTicks) {
    EXPECT_EQ(FrontEndTicksFromMs(500, 120), 60u);
    EXPECT_EQ(FrontEndTicksFromMs(500, 128), 64u);
    EXPECT_EQ(FrontEndTicksFromMs(1, 120), 0u);
    EXPECT_EQ(FrontEndTicksFromMs(0xFFFFFFFFu, 1000), 0xFFFFFFFFu);
}

}  // namespace
