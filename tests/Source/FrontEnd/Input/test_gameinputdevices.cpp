// The menus' keyboard, mouse and pad as the toolkit reads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <vector>

#include "Source/FrontEnd/Input/GameInputDevices.h"
#include "platform/dinput/dinput.h"

namespace {

// Feeds key events and pad positions straight into the device classes, then compares what lands in
// the key queue and the button array with tables of expected results. Each case builds a fresh
// device, so no queued entry or held key carries over into the next. The last test covers the
// arithmetic that turns milliseconds into ticks.
constexpr int kEnglish = 0;

// What the device queued: (code, alias, down) per entry, oldest first.
struct Queued {
    uint32_t code, alias, down;
    bool operator==(const Queued& o) const { return code == o.code && alias == o.alias && down == o.down; }
};
// Starts at mQueueFirst and wraps at kKeyQueueSize, so the order holds wherever the ring begins.
// It only reads, and the device keeps its entries.
std::vector<Queued> QueuedKeys(const GKeyboardDevice& device) {
    std::vector<Queued> out;
    for (int i = 0; i < device.mQueueCount; ++i) {
        const auto& e = device.mQueue[(device.mQueueFirst + i) % GKeyboardDevice::kKeyQueueSize];
        out.push_back({e.code, e.alias, e.down});
    }
    return out;
}
// gtest finds this through argument-dependent lookup and prints the three fields when a comparison
// fails, instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Queued& q) {
    return os << "{" << q.code << ", " << q.alias << ", " << q.down << "}";
}

struct KeypadCase {
    uint8_t keypad;
    bool numLock;
    uint32_t alias;  // the second code the press reports; 0 none
};

// Each keypad key: its digit (NumLock on) or its cursor key (NumLock off);
// keypad 5 has no cursor key and Enter is Enter both ways.
const KeypadCase kKeypadCases[] = {
    {79, true, 2},    {79, false, 207},  {80, true, 3},    {80, false, 208},  {81, true, 4},  {81, false, 209},
    {75, true, 5},    {75, false, 203},  {76, true, 6},    {76, false, 0},    {77, true, 7},  {77, false, 205},
    {71, true, 8},    {71, false, 199},  {72, true, 9},    {72, false, 200},  {73, true, 10}, {73, false, 201},
    {82, true, 11},   {82, false, 210},  {156, true, 28},  {156, false, 28},
};

TEST(GameKeyboardDevice, KeypadKeysReportTheirNumLockCodeAndReleaseBoth) {
    for (const KeypadCase& c : kKeypadCases) {
        SCOPED_TRACE(testing::Message() << "keypad " << int(c.keypad) << " NumLock " << c.numLock);
        GameKeyboardDevice device;
        EXPECT_EQ(GameKeyboardDevice::KeypadAlias(c.keypad, c.numLock), c.alias);
        ASSERT_TRUE(device.QueueKeyEvent(c.keypad, true, c.numLock, kEnglish));
        // The release passes the opposite NumLock state on purpose. Keypad 79 pressed with NumLock
        // on reports 2, but would map to 207 at release time, so the device has to remember what
        // the press reported.
        ASSERT_TRUE(device.QueueKeyEvent(c.keypad, false, !c.numLock, kEnglish));
        const std::vector<Queued> queued = QueuedKeys(device);
        // Stops the test before the indexing below could run past a short queue.
        ASSERT_GE(queued.size(), 2u);
        EXPECT_EQ(queued[0], (Queued{c.keypad, c.alias, 1}));
        // NumLock changed while the key was held: whatever it reported goes up.
        std::vector<uint32_t> released;
        // The release may be spread over several entries, so codes and aliases are pooled and
        // their order is not checked.
        for (size_t i = 1; i < queued.size(); ++i) {
            EXPECT_EQ(queued[i].down, 0u);
            released.push_back(queued[i].code);
            if (queued[i].alias) released.push_back(queued[i].alias);
        }
        EXPECT_NE(std::find(released.begin(), released.end(), c.keypad), released.end());
        // Keypad 5 with NumLock off has alias 0, meaning none, so only its own code must be
        // released.
        if (c.alias) EXPECT_NE(std::find(released.begin(), released.end(), c.alias), released.end());
    }
}

TEST(GameKeyboardDevice, OrdinaryKeysQueueAsTheyCome) {
    GameKeyboardDevice device;
    device.QueueKeyEvent(DIK_ESCAPE, true, true, kEnglish);
    device.QueueKeyEvent(DIK_A, true, true, kEnglish);
    device.QueueKeyEvent(DIK_A, false, true, kEnglish);
    EXPECT_EQ(QueuedKeys(device), (std::vector<Queued>{{DIK_ESCAPE, 0, 1}, {DIK_A, 0, 1}, {DIK_A, 0, 0}}));
}

TEST(GameKeyboardDevice, RightAltReadsOnlyInEnglishAndKorean) {
    // Indexed by language number: 0 and 6 accept right Alt, and 1 to 5 refuse it.
    const bool expected[7] = {true, false, false, false, false, false, true};
    for (int language = 0; language < 7; ++language) {
        GameKeyboardDevice device;
        EXPECT_EQ(device.QueueKeyEvent(GKEY_RALT, true, false, language), expected[language]) << "language " << language;
        EXPECT_TRUE(device.QueueKeyEvent(GKEY_LALT, true, false, language)) << "language " << language;
        // A refused key must leave nothing behind: the count is 2 when both Alts were queued and 1
        // when only left Alt was.
        EXPECT_EQ(device.mQueueCount, expected[language] ? 2 : 1) << "language " << language;
    }
}

// One pad position and the buttons it should give. The axes run from 0 to 65535 with 32767 as
// centre, the hat is in hundredths of a degree clockwise from up, and a pressed button has its
// high bit set (0x80).
struct PadCase {
    const char* what;
    int32_t x, y;
    uint32_t hat;
    uint8_t button0, button1;
    std::vector<uint32_t> down;  // toolkit pad buttons held
};

// Down and up move the focus (1 and 2); right and left are the value
// buttons (3 and 4).
const PadCase kPadCases[] = {
    {"at rest", 32767, 32767, DIJOY_POVCENTERED, 0, 0, {}},
    {"stick a little right", 40000, 32767, DIJOY_POVCENTERED, 0, 0, {}},
    {"stick right", 65535, 32767, DIJOY_POVCENTERED, 0, 0, {3}},
    {"stick down", 32767, 65535, DIJOY_POVCENTERED, 0, 0, {1}},
    {"stick left", 0, 32767, DIJOY_POVCENTERED, 0, 0, {4}},
    {"stick up", 32767, 0, DIJOY_POVCENTERED, 0, 0, {2}},
    {"stick down and right", 65535, 65535, DIJOY_POVCENTERED, 0, 0, {1, 3}},
    {"hat up", 32767, 32767, 0, 0, 0, {2}},
    {"hat right", 32767, 32767, 9000, 0, 0, {3}},
    {"hat down", 32767, 32767, 18000, 0, 0, {1}},
    {"hat left", 32767, 32767, 27000, 0, 0, {4}},
    {"hat up and left", 32767, 32767, 31500, 0, 0, {2, 4}},
    {"stick right, hat left", 65535, 32767, 27000, 0, 0, {}},
    {"stick up, hat down", 32767, 0, 18000, 0, 0, {}},
    {"first button", 32767, 32767, DIJOY_POVCENTERED, 0x80, 0, {7}},
    {"second button", 32767, 32767, DIJOY_POVCENTERED, 0, 0x80, {8}},
};

// Stick and hat feed the same four direction buttons. Opposite directions cancel, so x 65535 with
// the hat at 27000 holds neither 3 nor 4. A small deflection is ignored: x 40000 is 7233 off
// centre and gives nothing.
TEST(GamePadDevice, StickHatAndButtonsMapToTheToolkitsButtons) {
    for (const PadCase& c : kPadCases) {
        GamePadDevice device;
        const uint8_t buttons[2] = {c.button0, c.button1};
        device.SetButtonsFrom(c.x, c.y, c.hat, buttons, 2);
        std::vector<uint32_t> down;
        // Collects in ascending order, so the expected lists in the table must be sorted too.
        // Scanning all of 0 to 16 also catches a button that should not be down.
        for (uint32_t b = 0; b <= 16; ++b)
            if (device.mButtons[b]) down.push_back(b);
        EXPECT_EQ(down, c.down) << c.what;
    }
}

TEST(GameInputDevices, DoubleClickTimeCountsThePlatformsTicks) {
    EXPECT_EQ(FrontEndTicksFromMs(500, 120), 60u);
    EXPECT_EQ(FrontEndTicksFromMs(500, 128), 64u);
    // 1 * 120 / 1000 is 0.12, which rounds down to no ticks.
    EXPECT_EQ(FrontEndTicksFromMs(1, 120), 0u);
    // The product with 1000 does not fit in 32 bits, so this holds only if the intermediate value
    // is wider.
    EXPECT_EQ(FrontEndTicksFromMs(0xFFFFFFFFu, 1000), 0xFFFFFFFFu);
}

}  // namespace
