// The Input System over the scripted back end: polling, key state and key
// edges, reading every kind of binding (axis scaling and dead zones,
// buttons, hat directions, keys), per-tick ControlInput records, the control
// events they become and what the listener does to the car, and the
// force-feedback tuning file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/Source/CameraTestDirector.h"
#include "Source/AI/Racing/AIPlayer.h"
#include "Source/Core/Game/InputSystemTestSeam.h"
#include "Source/Core/Game/Simulation.h"
#include "Source/Core/GameClock.h"
#include "Source/World/Level/Surfaces.h"
#include "tests/Source/InputTestEnv.h"
#include "tests/support/FakeCarEntity.h"
#include "Source/View/Camera/CameraDirector.h"

using namespace Controllers;
using dinput::ScriptedBackend;

namespace {

// Common fixture for the input tests. The base class provides the scripted back end as be and the
// system under test as input. A change made on be stays invisible to input until a poll copies it,
// so the tests run in the order set, poll, read.
class InputSystemTest : public inputtest::InputEnv {
protected:
    void SetUp() override {
        // The base set-up runs first. SimTick is a global that Tick() advances, so it goes back to
        // 0 here to keep one test's ticks out of the next.
        InputEnv::SetUp();
        SimTick = 0;
    }
    // One pad at device 1, listed as present.
    void AttachPad() {
        // The pad is plugged in before the input layer starts, and slot 1 is marked only
        // afterwards. Both are needed: bindings that name a device whose slot is not marked read
        // 0.
        pad = be->AddPad("Pad");
        StartInput();
        input->MarkDevicePresent(1);
    }
    // Polls right after the change, so the caller can read bindings at once without a separate
    // PollInput.
    void SetPad(const DIJOYSTATE& s) {
        be->SetJoystick(pad, s);
        input->PollInput();
    }
    // Builds the packed word for a one-key binding, leaving the second key argument at 0. The word
    // is what SetBinding takes and GetBinding returns, so tests also compare against it.
    static uint32_t Keys(int key) {
        Binding b;
        b.SetKeys(key, 0);
        return b.mWord;
    }
    // Player 1's action bound to a key (both players read the profile).
    void BindKey(int action, int key) { input->SetBinding(action, Keys(key)); }
    // Runs one tick for player 1 (index 0). SimTick moves on only after the read, so the record is
    // made at the tick the test set: with SimTick = 100 the read sees 100 and leaves 101 behind.
    ControlInput Tick() {
        input->PollInput();
        ControlInput c;
        input->ReadPlayerControls(0, &c);
        ++SimTick;
        return c;
    }
    uint32_t pad = 0;
};

// ---- keys ----

TEST_F(InputSystemTest, KeyStateComesFromTheLastPoll) {
    StartInput();
    be->SetKey(DIK_UP, true);
    EXPECT_EQ(0, input->GetKeyDown(DIK_UP)) << "nothing before the first poll";
    input->PollInput();
    EXPECT_NE(0, input->GetKeyDown(DIK_UP));
    EXPECT_NE(0, GetKeyDown(DIK_UP)) << "the forwarder reaches the slot's Input System";
    be->SetKey(DIK_UP, false);
    EXPECT_NE(0, input->GetKeyDown(DIK_UP)) << "until the next poll";
    PollInput();
    EXPECT_EQ(0, input->GetKeyDown(DIK_UP));
    // Valid key codes run from 0 to 255. A code just outside either end, or far beyond, reads as
    // not pressed rather than indexing the key table.
    for (int bad : {-1, 256, 100000}) EXPECT_EQ(0, input->GetKeyDown(bad)) << bad;
}

// StartInput is deliberately not called. The key is down in the back end, yet both the poll and
// the any-key query must come back empty instead of failing.
TEST_F(InputSystemTest, PollingNeedsTheInputLayer) {
    be->SetKey(DIK_A, true);
    input->PollInput();
    EXPECT_EQ(0, input->GetKeyDown(DIK_A));
    EXPECT_FALSE(input->PollInputAnyKey());
}

TEST_F(InputSystemTest, KeyEdgesReportOncePerPress) {
    StartInput();
    be->SetKey(DIK_SPACE, true);
    input->PollInput();
    // With true, KeyPressed asks for a new press and uses it up, so the same question fails while
    // the key stays down. With false it asks only whether the key is down, which still holds.
    EXPECT_TRUE(input->KeyPressed(DIK_SPACE, true));
    EXPECT_FALSE(input->KeyPressed(DIK_SPACE, true)) << "still held";
    EXPECT_TRUE(input->KeyPressed(DIK_SPACE, false));
    be->SetKey(DIK_SPACE, false);
    input->PollInput();
    // The query made while the key is up lies between the two presses, so the next press counts as
    // new.
    EXPECT_FALSE(input->KeyPressed(DIK_SPACE, true));
    be->SetKey(DIK_SPACE, true);
    input->PollInput();
    EXPECT_TRUE(input->KeyPressed(DIK_SPACE, true)) << "pressed again";
    // Code 300 is past the 256 keys and must read as no press.
    EXPECT_FALSE(input->KeyPressed(300, true));
}

TEST_F(InputSystemTest, AnyKeyOrMouseButton) {
    be->AddMouse();
    StartInput();
    ASSERT_TRUE(MOUSE_init());
    ASSERT_TRUE(MOUSE_setstate(INPUT_STATE_ACCESSMODE, INPUT_ACCESS_NONEXCLUSIVE));
    // PollInputAnyKey does its own polling: no PollInput stands between the state changes and the
    // queries in this test.
    EXPECT_FALSE(input->PollInputAnyKey());
    be->SetKey(DIK_RETURN, true);
    EXPECT_TRUE(input->PollInputAnyKey());
    be->SetKey(DIK_RETURN, false);
    EXPECT_FALSE(input->PollInputAnyKey());
    be->SetMouseButton(0, true);
    EXPECT_TRUE(input->PollInputAnyKey());
}

// ---- reading bindings ----

TEST_F(InputSystemTest, AxisRangesScaleWithDeadZones) {
    AttachPad();
    // The 16-bit device value is first cut to its high byte, so 128 * 256 + 255 counts as 128. It
    // is then scaled from the zero end to the full end: for 255 to 128 at 200 the travel is 255 -
    // 200 = 55 out of 127, giving 255 * 55 / 127 = 110. A result must exceed the dead zone to
    // count and is not rescaled after it, so 13 gives 0 and 14 gives 14.
    const struct {
        int zero, full;
        int32_t value;  // device axis value 0..65535
        int deadZone;   // -1: none in the table (13)
        int expected;
    } cases[] = {
        {0, 255, 0, -1, 0},
        {0, 255, 13 * 256, -1, 0},     // not above the dead zone
        {0, 255, 14 * 256, -1, 14},    // just above: linear from there
        {0, 255, 128 * 256 + 255, -1, 128},
        {0, 255, 65535, -1, 255},
        {0, 255, 100 * 256, 120, 0},   // the table's dead zone for this range
        {0, 255, 121 * 256, 120, 121},
        {0, 255, 100 * 256, 0, 100},
        {255, 128, 127 * 256, -1, 0},  // inverted half axis: below its range
        {255, 128, 0, -1, 0},
        {255, 128, 128 * 256, -1, 255},  // at the full end
        {255, 128, 200 * 256, -1, 255 * 55 / 127},
        {255, 128, 65535, -1, 0},      // at the zero end
        {128, 0, 32767, -1, 0},        // a centred stick reads nothing either way
        {128, 255, 32767, -1, 0},
        {128, 0, 0, -1, 255},
        {128, 0, 64 * 256, -1, 255 * 64 / 128},
        {128, 0, 200 * 256, -1, 0},    // the other half
        {50, 50, 50 * 256, -1, 255},   // degenerate range: the full end wins
        {50, 50, 51 * 256, -1, 0},
    };
    for (const auto& c : cases) {
        // The table is emptied for each row, or a dead zone set by an earlier row would still
        // apply. Rows with -1 add no entry and so test the built-in 13.
        Profile().mBindingTable.Clear();
        if (c.deadZone >= 0) Profile().mBindingTable.Set(1, c.zero, c.full, c.deadZone);
        DIJOYSTATE s = ScriptedBackend::CentredJoystick();
        s.lY = c.value;
        SetPad(s);
        Binding b;
        // The arguments are axis, zero end, full end and device. Axis 1 is lY, the field set
        // above; the analog-flag test uses 0 for lX and 2 for lZ.
        b.SetAxis(1, c.zero, c.full, 1);
        // Starts false so the check below proves that ReadBinding sets it, even in rows where the
        // axis reads 0.
        bool analog = false;
        EXPECT_EQ(c.expected, input->ReadBinding(b.mWord, &analog))
            << "zero " << c.zero << " full " << c.full << " value " << c.value;
        EXPECT_TRUE(analog);
    }
}

TEST_F(InputSystemTest, DigitalBindingsAndAbsentDevices) {
    AttachPad();
    DIJOYSTATE s = ScriptedBackend::CentredJoystick();
    // DirectInput marks a pressed button with the high bit, 0x80. Hat angles are in hundredths of
    // a degree clockwise from up, so 9000 is right and 27000 is left.
    s.rgbButtons[3] = 0x80;
    s.rgbButtons[31] = 0x80;
    s.rgdwPOV[0] = 9000;
    s.rgdwPOV[1] = 27000;
    SetPad(s);
    Binding b;
    // All rows share the one binding b. Braced initialisers are evaluated left to right, so each
    // row copies mWord before the next row changes b. Button numbers from 32 on stand for
    // directions of hat 0, and 36 is already past them.
    const struct {
        const char* what;
        uint32_t word;
        int expected;
    } cases[] = {
        {"button 3", (b.SetButton(3, 1), b.mWord), 255},
        {"button 4", (b.SetButton(4, 1), b.mWord), 0},
        {"button 31", (b.SetButton(31, 1), b.mWord), 255},
        {"hat 0 up as button 32", (b.SetButton(32, 1), b.mWord), 0},
        {"hat 0 right as button 33", (b.SetButton(33, 1), b.mWord), 255},
        {"button 36: none", (b.SetButton(36, 1), b.mWord), 0},
        {"a huge button number", (b.SetButton(0xFFFFF, 1), b.mWord), 0},
        {"button on device 2 (absent)", (b.SetButton(3, 2), b.mWord), 0},
        {"hat 0 right", (b.SetHat(9000, 0, 1), b.mWord), 255},
        {"hat 0 left", (b.SetHat(27000, 0, 1), b.mWord), 0},
        {"hat 1 left", (b.SetHat(27000, 1, 1), b.mWord), 255},
        {"hat 9", (b.SetHat(27000, 9, 1), b.mWord), 0},
        {"hat on an absent device", (b.SetHat(9000, 0, 3), b.mWord), 0},
        {"axis on an absent device", (b.SetAxis(0, 0, 255, 3), b.mWord), 0},
        {"kind 0", 0u, 0},
        {"kind 9", 9u, 0},
    };
    for (const auto& c : cases) {
        // Starts true so that the digital kinds have to clear it. The low byte of the word holds
        // the kind, and that alone decides the flag: an axis on an absent device reads 0 but still
        // reports analog.
        bool analog = true;
        EXPECT_EQ(c.expected, input->ReadBinding(c.word, &analog)) << c.what;
        EXPECT_EQ(int(c.word & 0xFF) == kBindAxis, analog) << c.what;
    }
    // Hat-as-button compares only the low byte of the angle.
    s.rgdwPOV[0] = 0xFFFFFFFF;
    // 0xFFFFFFFF is a centred hat. Its low byte is 0xFF while the angle for up has 0, so button 32
    // stays off. The reads from here on also show that the analog pointer may be null.
    SetPad(s);
    b.SetButton(32, 1);
    EXPECT_EQ(0, input->ReadBinding(b.mWord, nullptr)) << "centred";
    // A slot that is marked but never polled reads nothing.
    input->ClearDeviceSlots();
    // The pad still holds button 3 in the back end, but clearing the slots dropped the polled
    // copy. Marking the slot again does not bring the state back.
    input->MarkDevicePresent(1);
    b.SetButton(3, 1);
    EXPECT_EQ(0, input->ReadBinding(b.mWord, nullptr));
    // SetDeviceState writes a slot directly, without a poll, and the button reads at once. It
    // returns false for a slot that is not marked and for an index outside the slots, such as 32
    // or -1.
    EXPECT_TRUE(input->SetDeviceState(1, &s));
    EXPECT_EQ(255, input->ReadBinding(b.mWord, nullptr));
    EXPECT_FALSE(input->SetDeviceState(2, &s)) << "absent slot";
    EXPECT_FALSE(input->SetDeviceState(32, &s));
    EXPECT_FALSE(input->SetDeviceState(-1, &s));

    // The input layer restarted without the pad: its slot is still marked,
    // but the held button must not stay held.
    input->PollInput();
    // This read is the baseline: only because the button is held here does the 0 at the end prove
    // that the poll cleared it.
    ASSERT_EQ(255, input->ReadBinding(b.mWord, nullptr));
    // The pad goes before the layer restarts, so the new device list lacks it while input still
    // has slot 1 marked. That mismatch is the case being tested.
    be->Unplug(pad);
    INPUT_shutdown();
    ASSERT_TRUE(INPUT_init());
    ASSERT_TRUE(input->IsDevicePresent(1));
    input->PollInput();
    EXPECT_EQ(0, input->ReadBinding(b.mWord, nullptr)) << "a device gone from the table reads 0";
}

TEST_F(InputSystemTest, SetBindingKeepsOnlyKnownKinds) {
    // Only the low byte, the kind, decides. 0x12345601 has kind 1 and is kept whole, upper bits
    // included; kinds 5, 0 and 0xFF are stored as 0.
    const struct {
        uint32_t word, kept;
    } cases[] = {{0x00000104u, 0x00000104u}, {0x12345601u, 0x12345601u}, {0x00000005u, 0},
                 {0xFFFFFF00u, 0},           {0xFFFFFFFFu, 0}};
    for (const auto& c : cases) {
        input->SetBinding(7, c.word);
        EXPECT_EQ(c.kept, input->GetBinding(7)) << std::hex << c.word;
    }
    // There are 52 bindings, 26 for each of two players, so 52 is one past the end and -1 is
    // before the start. Writes to either are dropped, and reading 52 gives 0.
    input->SetBinding(52, Keys(DIK_A));
    input->SetBinding(-1, Keys(DIK_A));
    EXPECT_EQ(0u, input->GetBinding(52));
    Profile().mBindings[2] = Keys(DIK_UP);
    // Binding 40 is player 2's action 14 (26 + 14). ApplyBindings replaces both halves from the
    // profile, where action 14 is unbound, so this hand-made binding must disappear.
    input->SetBinding(40, Keys(DIK_A));
    input->ApplyBindings();
    EXPECT_EQ(Keys(DIK_UP), input->GetBinding(2));
    EXPECT_EQ(Keys(DIK_UP), input->GetBinding(26 + 2)) << "player 2 takes player 1's table";
    EXPECT_EQ(0u, input->GetBinding(40));
}

// ---- per-tick controls ----

TEST_F(InputSystemTest, SteeringThrottleAndBrakeFromKeys) {
    StartInput();
    BindKey(0, DIK_RIGHT);
    BindKey(1, DIK_LEFT);
    BindKey(2, DIK_UP);
    BindKey(3, DIK_W);
    BindKey(4, DIK_DOWN);
    BindKey(5, DIK_S);
    // Steering is half the difference between the right and left readings, truncated toward zero.
    // Left alone gives (0 - 255) / 2 = -127, and both keys together cancel to 0. Throttle and
    // brake each take the full 0 to 255 from either of their two bindings.
    const struct {
        std::vector<int> held;
        int steering, throttle, brake;
    } cases[] = {
        {{}, 0, 0, 0},
        {{DIK_LEFT}, -127, 0, 0},
        {{DIK_RIGHT}, 127, 0, 0},
        {{DIK_LEFT, DIK_RIGHT}, 0, 0, 0},
        {{DIK_UP}, 0, 255, 0},
        {{DIK_W}, 0, 255, 0},   // the second throttle binding
        {{DIK_S, DIK_LEFT}, -127, 0, 255},
    };
    for (const auto& c : cases) {
        // All six keys are released first, because the back end would otherwise carry keys over
        // from the row before.
        for (int k : {DIK_RIGHT, DIK_LEFT, DIK_UP, DIK_W, DIK_DOWN, DIK_S}) be->SetKey(uint8_t(k), false);
        for (int k : c.held) be->SetKey(uint8_t(k), true);
        const ControlInput in = Tick();
        EXPECT_EQ(c.steering, in.mSteering);
        EXPECT_EQ(c.throttle, in.mThrottle);
        EXPECT_EQ(c.brake, in.mBrake);
        EXPECT_EQ(0u, in.mFlags & (ControlFlags::kSteeringAnalog | ControlFlags::kThrottleAnalog |
                                   ControlFlags::kBrakeAnalog))
            << "keys are digital";
    }
}

TEST_F(InputSystemTest, AnalogFlagsFollowTheReadsThatCount) {
    AttachPad();
    Binding left, right, gas;
    // Left and right are the two halves of one axis, both with their zero end at 128. With lX at 0
    // the left half reads 255 and the right half 0, so steering comes out at -127.
    left.SetAxis(0, 128, 0, 1);
    right.SetAxis(0, 128, 255, 1);
    gas.SetAxis(2, 0, 255, 1);
    input->SetBinding(0, right.mWord);
    input->SetBinding(1, left.mWord);
    input->SetBinding(2, gas.mWord);
    // Throttle now has an axis on action 2 and a key on action 3. With the axis at 0 the key is
    // read too and its digital result sets the flag.
    BindKey(3, DIK_W);
    DIJOYSTATE s = ScriptedBackend::CentredJoystick();
    s.lX = 0;
    s.lZ = 0;
    SetPad(s);
    ControlInput in = Tick();
    EXPECT_EQ(-127, in.mSteering) << "the stick full left";
    EXPECT_TRUE(in.mFlags & ControlFlags::kSteeringAnalog);
    EXPECT_EQ(0, in.mThrottle);
    EXPECT_FALSE(in.mFlags & ControlFlags::kThrottleAnalog) << "the last read was the key";

    be->SetKey(DIK_W, true);
    in = Tick();
    EXPECT_EQ(255, in.mThrottle);
    EXPECT_FALSE(in.mFlags & ControlFlags::kThrottleAnalog);
    // W is still held here, but the axis now gives a non-zero reading first and so decides the
    // flag.
    s.lZ = 65535;
    SetPad(s);
    in = Tick();
    EXPECT_TRUE(in.mFlags & ControlFlags::kThrottleAnalog);

    // Key against axis: analog only when the non-zero one is the axis.
    BindKey(0, DIK_RIGHT);
    in = Tick();
    EXPECT_TRUE(in.mFlags & ControlFlags::kSteeringAnalog) << "the key reads 0, the axis counts";
    // The stick is still full left, so the key's 255 and the axis's 255 cancel. The flag needs
    // each non-zero side to be an axis, so the key clears it.
    be->SetKey(DIK_RIGHT, true);
    in = Tick();
    EXPECT_FALSE(in.mFlags & ControlFlags::kSteeringAnalog) << "both non-zero, one digital";
    EXPECT_EQ((255 - 255) / 2, in.mSteering);
}

TEST_F(InputSystemTest, EdgeActionsReportOnceHeldActionsEveryTick) {
    StartInput();
    BindKey(8, DIK_A);      // shift up (edge)
    BindKey(6, DIK_SPACE);  // handbrake (held)
    BindKey(14, DIK_H);     // horn (held)
    BindKey(20, DIK_1);     // gear 1 (edge)
    be->SetKey(DIK_A, true);
    be->SetKey(DIK_SPACE, true);
    be->SetKey(DIK_H, true);
    be->SetKey(DIK_1, true);
    int shifts = 0, handbrakes = 0, horns = 0, gears = 0;
    // The keys stay down for all 50 ticks. Edge actions must therefore count once and held actions
    // 50 times.
    for (int t = 0; t < 50; ++t) {
        const ControlInput in = Tick();
        shifts += (in.mFlags & ControlFlags::kShiftUp) != 0;
        handbrakes += (in.mFlags & ControlFlags::kHandBrake) != 0;
        horns += (in.mFlags & ControlFlags::kHorn) != 0;
        gears += (in.mFlags & ControlFlags::kGear1) != 0;
    }
    EXPECT_EQ(1, shifts);
    EXPECT_EQ(1, gears);
    EXPECT_EQ(50, handbrakes);
    EXPECT_EQ(50, horns);
    be->SetKey(DIK_A, false);
    // This tick does more than check: it lets the Input System see the key released, without which
    // the next press would look like the same hold.
    EXPECT_FALSE(Tick().mFlags & ControlFlags::kShiftUp);
    be->SetKey(DIK_A, true);
    EXPECT_TRUE(Tick().mFlags & ControlFlags::kShiftUp) << "pressed again";

    // Player 2 remembers its own edges.
    input->SetBinding(26 + 8, Keys(DIK_A));
    ControlInput two;
    input->ReadPlayerControls(1, &two);
    EXPECT_TRUE(two.mFlags & ControlFlags::kShiftUp);
    // A is not released, so only the forgotten held state can make the next tick report the shift
    // again.
    input->LevelReset();
    EXPECT_TRUE(Tick().mFlags & ControlFlags::kShiftUp) << "a level reset forgets the held keys";
}

TEST_F(InputSystemTest, EveryActionHasItsBit) {
    StartInput();
    const struct {
        int action;
        uint32_t bit;
    } actions[] = {
        {6, ControlFlags::kHandBrake},     {7, ControlFlags::kCycleCamera},  {8, ControlFlags::kShiftUp},
        {9, ControlFlags::kShiftDown},     {10, ControlFlags::kReset},       {11, ControlFlags::kLookBehind},
        {12, ControlFlags::kLookLeft},     {13, ControlFlags::kLookRight},   {14, ControlFlags::kHorn},
        {15, ControlFlags::kCallBackUp},   {16, ControlFlags::kCallRoadBlock}, {17, ControlFlags::kCallCopter},
        {18, ControlFlags::kGearReverse},  {19, ControlFlags::kGearNeutral}, {20, ControlFlags::kGear1},
        {25, ControlFlags::kGear6},
    };
    for (const auto& a : actions) {
        // G is released and pressed again between two polls, so the Input System sees it as held
        // throughout. LevelReset forgets that hold, which lets the edge actions report in each
        // round.
        input->LevelReset();
        // With all 52 bindings cleared, the comparison below can cover the whole flag word: the
        // action must set its own bit and no other.
        for (int k = 0; k < 52; ++k) input->SetBinding(k, 0);
        BindKey(a.action, DIK_G);
        be->SetKey(DIK_G, true);
        EXPECT_EQ(a.bit, Tick().mFlags) << a.action;
        be->SetKey(DIK_G, false);
    }
}

TEST_F(InputSystemTest, MirroredTracksSwapSteeringAndLooks) {
    StartInput();
    BindKey(1, DIK_LEFT);
    BindKey(12, DIK_Q);
    be->SetKey(DIK_LEFT, true);
    be->SetKey(DIK_Q, true);
    // Variants 2 and 3 are the mirrored ones. There the steering changes sign and look left is
    // reported as look right. Both actions are held ones, so the keys can stay down across all
    // four ticks.
    for (int variant : {0, 1, 2, 3}) {
        rules->SetSetting(kSettingTrackVariant, variant);
        const ControlInput in = Tick();
        const bool mirror = variant >= 2;
        EXPECT_EQ(mirror ? 127 : -127, in.mSteering) << variant;
        EXPECT_EQ(mirror ? ControlFlags::kLookRight : ControlFlags::kLookLeft, in.mFlags) << variant;
    }
}

TEST_F(InputSystemTest, IdleTimersFollowTheThrottle) {
    StartInput();
    BindKey(2, DIK_UP);
    // The idle start is the tick of the first read without throttle. The second idle tick runs at
    // 101 and must not move it from 100; throttle then sets it to 0, which here means not idle.
    SimTick = 100;
    Tick();
    EXPECT_EQ(100, input->GetIdleStartTick());
    Tick();
    EXPECT_EQ(100, input->GetIdleStartTick()) << "kept while idle";
    be->SetKey(DIK_UP, true);
    SimTick = 150;
    Tick();
    EXPECT_EQ(0, input->GetIdleStartTick());
    EXPECT_EQ(150, input->GetLastThrottleTick());
    input->LevelReset();
    EXPECT_EQ(0, input->GetLastThrottleTick());
    ControlInput in;
    // The value is a marker. It must survive both an ignored player index and a normal read, which
    // fills the record but leaves this byte alone.
    in.mSpare = 0x5A;
    input->ReadPlayerControls(2, &in);
    EXPECT_EQ(0x5A, in.mSpare) << "a third player is ignored";
    input->ReadPlayerControls(0, &in);
    EXPECT_EQ(0x5A, in.mSpare) << "the replay's byte is left alone";
}

// ---- control events ----

class InputRecorder : public EventListener {
public:
    // Copies the first three data words, which carry the control number, its value and the analog
    // flag, so the test can inspect them after the event is gone.
    void OnEvent(GameEvent* e) override { seen.push_back({e->mData[0], e->mData[1], e->mData[2]}); }
    struct Seen {
        uint32_t control, value, analog;
    };
    std::vector<Seen> seen;
};

// Starts in the high camera; each accepted cycle steps to the next one.
class Director : public HandBuiltDirector {
public:
    Director() { PushCamera(CAM_HIGH); }
};

// Adds one drivable car to the input fixture and follows the whole chain: ProcessForCar turns a
// ControlInput into events on the car control channel, the game's listener applies them to the car
// or camera, and the recorder on the same channel notes what was sent.
class CarEventsTest : public InputSystemTest {
protected:
    void SetUp() override {
        InputSystemTest::SetUp();
        events->Init();
        // Slot 5 ties the pieces together. The car knows its slot, player 0 is recorded as owning
        // that slot, and director 0 is that player's camera, so a camera event for this car can
        // find its director.
        cars->mCars[5] = &car;
        car.mSlot = 5;
        entity.mCar = &car;
        rules->mPlayerCarSlot[0] = 5;
        gCameraDirectors[0] = &director;
        // LevelInit puts the game's own listener on the channel. The event system must be
        // initialised before this and before the recorder is added.
        input->LevelInit();
        events->AddListener(kCarControlChannel, &recorder);
    }
    void TearDown() override {
        // The channel and the global tables hold plain pointers to members of this fixture. They
        // are removed here, before those members are destroyed and before the base tears down.
        input->LevelDeInit();
        events->RemoveListenerFromAll(&recorder);
        cars->mCars[5] = nullptr;
        gCameraDirectors[0] = nullptr;
        // The listener is the game's one: it forgets the presses of this test.
        CarControlListener::Instance().mLastCycle[0] = CarControlListener::Instance().mLastCycle[1] = 0;
        InputSystemTest::TearDown();
    }
    // The game's listener acts during ProcessForCar itself, while the recorder's copies wait until
    // DispatchQueued hands them to OnEvent. Checks on recorder.seen need that second step.
    void Send(const ControlInput& c) {
        CarControlListener::Instance().ProcessForCar(&entity, c);
        recorder.DispatchQueued();
    }
    static ControlInput Flags(uint32_t flags) {
        ControlInput c;
        c.mFlags = flags;
        return c;
    }
    QVVehicle car;
    testsupport::FakeCarEntity entity;
    Director director;
    InputRecorder recorder;
};

TEST_F(CarEventsTest, EventsGoOutInOrderWithTheirValues) {
    ControlInput c;
    c.mFlags = ControlFlags::kSteeringAnalog | ControlFlags::kBrakeAnalog | ControlFlags::kHandBrake |
               ControlFlags::kLookLeft | ControlFlags::kCallCopter | ControlFlags::kGear3;
    c.mSteering = -100;
    c.mThrottle = 17;
    c.mBrake = 200;
    Send(c);
    ASSERT_EQ(23u, recorder.seen.size());
    // Steering, control 2, goes out ahead of throttle and brake; the rest follow in number order.
    // All 23 are sent even when their value is 0, which is how a release reaches the listener.
    const int order[23] = {2, 0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22};
    for (int i = 0; i < 23; ++i) EXPECT_EQ(uint32_t(order[i]), recorder.seen[i].control) << i;
    // The event word is unsigned, so -100 travels as its two's complement bit pattern and the
    // receiver must read it as signed again. Once applied to the car it becomes -100 / 127, about
    // -0.79.
    EXPECT_EQ(uint32_t(-100), recorder.seen[0].value);
    EXPECT_EQ(1u, recorder.seen[0].analog);
    EXPECT_EQ(17u, recorder.seen[1].value);
    EXPECT_EQ(0u, recorder.seen[1].analog);
    EXPECT_EQ(200u, recorder.seen[2].value);
    EXPECT_EQ(1u, recorder.seen[2].analog);
    for (int i = 3; i < 23; ++i) {
        const uint32_t control = recorder.seen[i].control;
        // The last eight controls are the gears, from reverse at 15 and neutral at 16. Gear 3 is
        // therefore 15 + 4 = 19.
        const bool on = control == 4 || control == 9 || control == 14 || control == 15 + 4;  // gear 3 is bit 20
        EXPECT_EQ(on ? 1u : 0u, recorder.seen[i].value) << "control " << control;
    }

    EXPECT_FLOAT_EQ(-100.0f / 127.0f, car.mControls.steering);
    EXPECT_TRUE(car.mControls.steeringAnalog);
    EXPECT_EQ(17, car.mControls.throttle);
    EXPECT_EQ(200, car.mControls.brake);
    EXPECT_TRUE(car.mControls.brakeAnalog);
    EXPECT_EQ(1, car.mControls.handbrake);
    EXPECT_EQ(0, car.mControls.horn);
    EXPECT_EQ(nullptr, CarControlListener::Instance().mCar) << "the car is current only while processing";
}

TEST_F(CarEventsTest, CameraStepsOncePerPressAndLooksBack) {
    Send(Flags(ControlFlags::kCycleCamera));
    Send(Flags(ControlFlags::kCycleCamera));
    EXPECT_EQ(CAM_LOW, director.GetCameraType()) << "a second non-zero value without a zero between";
    // The zero value ends the press. The next one then steps from the low camera to the bumper
    // camera.
    Send(Flags(0));
    Send(Flags(ControlFlags::kCycleCamera | ControlFlags::kLookBehind));
    EXPECT_EQ(CAM_BUMPER, director.GetCameraType());
    EXPECT_TRUE(director.lookBack);
    Send(Flags(0));
    EXPECT_FALSE(director.lookBack);

    // The zero sent just before would let a new press count, so the unchanged camera can only come
    // from the car's slot 5 matching no player.
    rules->mPlayerCarSlot[0] = 9;  // this car belongs to no player now
    Send(Flags(ControlFlags::kCycleCamera));
    EXPECT_EQ(CAM_BUMPER, director.GetCameraType());
}

TEST_F(CarEventsTest, TwoPlayersStepTheirCamerasOnTheSameTick) {
    QVVehicle second;
    testsupport::FakeCarEntity secondEntity;
    Director secondDirector;
    cars->mCars[6] = &second;
    second.mSlot = 6;
    secondEntity.mCar = &second;
    rules->mPlayerCarSlot[1] = 6;
    gCameraDirectors[1] = &secondDirector;
    // Tick 0 presses, tick 1 releases and tick 2 presses again, so each director takes two steps,
    // high to low to bumper. Were the last press remembered for both players together, the first
    // car's press would swallow the second's.
    for (int tick = 0; tick < 3; ++tick) {
        const uint32_t flags = tick == 1 ? 0u : ControlFlags::kCycleCamera;
        Send(Flags(flags));
        CarControlListener::Instance().ProcessForCar(&secondEntity, Flags(flags));
    }
    EXPECT_EQ(CAM_BUMPER, director.GetCameraType());
    EXPECT_EQ(CAM_BUMPER, secondDirector.GetCameraType()) << "one player's press does not hide the other's";
    // The second car and director are locals, and TearDown clears only the entries of the first
    // player. These pointers must go before the function returns.
    cars->mCars[6] = nullptr;
    gCameraDirectors[1] = nullptr;
    rules->mPlayerCarSlot[1] = -1;
}

TEST_F(CarEventsTest, GearsOnlyWithAManualTransmission) {
    // The eight gears are reverse at index 0, neutral at 1 and gears 1 to 6 at 2 to 7. A starting
    // index of 2 is thus first gear.
    car.mParams.gearCount = 8;
    car.mRevLimitRpm = 6000;
    car.mGear = car.mRequestedGear = 2;
    Send(Flags(ControlFlags::kShiftUp));
    Send(Flags(ControlFlags::kGear5));
    EXPECT_EQ(2, car.mRequestedGear) << "automatic";
    car.mAutomatic = false;
    Send(Flags(ControlFlags::kShiftUp));
    EXPECT_EQ(3, car.mRequestedGear);
    EXPECT_EQ(2, car.mGear) << "the car's own step changes the gear";
    // Shifts count from the gear the car is in, not from the pending request: mGear is still 2, so
    // down gives 1, where counting from the requested 3 would give 2.
    Send(Flags(ControlFlags::kShiftDown));
    EXPECT_EQ(1, car.mRequestedGear);
    Send(Flags(ControlFlags::kGear5));
    EXPECT_EQ(6, car.mRequestedGear) << "gear 5 is gear index 6";
    Send(Flags(ControlFlags::kGearReverse));
    EXPECT_EQ(0, car.mRequestedGear);
}

TEST_F(CarEventsTest, ResetDependsOnTheController) {
    // The car may be reset: the race runs and is past its first ten seconds.
    const bool started = RaceStarted;
    // The race state is global and outlives the test, so both values are saved here and put back
    // at the end.
    const int ticks = RaceTicks;
    RaceStarted = true;
    RaceTicks = 600;
    Send(Flags(ControlFlags::kReset));
    EXPECT_EQ(1, car.mState.resetCount);
    EXPECT_FLOAT_EQ(15.64605f, car.mSpeed) << "35 mph without a controller";

    // Driven by a human player's race car: the tuning's reset speed.
    AI::AIPlayer player(nullptr);
    player.mCar = &car;
    // The previous controller is kept because player is a local. The end of the test restores it
    // and clears player.mCar, so neither object keeps a pointer to the other.
    AI::Entity* const controllerBefore = AI::EntityOf(car.mController);
    car.mController = &player;
    ai->mTuning.playerResetSpeedMPH = 50.0f;
    // The cooldown is zeroed before each further reset, so it cannot be the reason for the
    // outcome.
    car.mResetCooldown = 0;
    CarControlListener::Instance().ProcessForCar(&player, Flags(ControlFlags::kReset));
    recorder.DispatchQueued();
    EXPECT_EQ(2, car.mState.resetCount);
    EXPECT_FLOAT_EQ(50.0f * 0.44703f, car.mSpeed);

    // In a pursuit with a cop 5 units away (the car has no body: it stands
    // at the origin) the reset is refused.
    testsupport::FakeCarEntity cop;
    cop.mHasCar = false;
    // The distance of 5 is well inside the bust distance of 30 set below. The refused reset leaves
    // the count at 2 and sets mResetRefused.
    cop.mPosition = VECTOR3{5.0f, 0.0f, 0.0f};
    AI::Pursuit pursuit;
    pursuit.mCops[0] = &cop;
    pursuit.mCopCount = 1;
    player.JoinPursuit(&pursuit);
    ai->GetPursuitDirector()->mDefs.playerBustResetCopDist = 30.0f;
    car.mResetCooldown = 0;
    CarControlListener::Instance().ProcessForCar(&player, Flags(ControlFlags::kReset));
    recorder.DispatchQueued();
    EXPECT_EQ(2, car.mState.resetCount);
    EXPECT_TRUE(car.mResetRefused);
    car.mController = controllerBefore;
    player.mCar = nullptr;
    RaceStarted = started;
    RaceTicks = ticks;
}

TEST_F(CarEventsTest, NothingHappensWithoutACarOrAfterTheLevel) {
    // This entity gets no car. Neither it nor a null entity may reach the fixture's car, whose
    // throttle must stay at 0.
    testsupport::FakeCarEntity nobody;
    ControlInput c;
    c.mThrottle = 99;
    CarControlListener::Instance().ProcessForCar(&nobody, c);
    CarControlListener::Instance().ProcessForCar(nullptr, c);
    EXPECT_EQ(0, car.mControls.throttle);
    // The queue is drained and the record emptied, so the 23 counted later come from one Send
    // alone.
    recorder.DispatchQueued();
    recorder.seen.clear();

    // Takes only the game's listener off the channel. The recorder stays, which separates sending
    // the events from applying them; the LevelInit below shows that the listener can be added
    // again.
    input->LevelDeInit();
    Send(c);
    EXPECT_EQ(0, car.mControls.throttle) << "the listener left channel 4";
    EXPECT_EQ(23u, recorder.seen.size()) << "the events still went out";
    input->LevelInit();
    Send(c);
    EXPECT_EQ(99, car.mControls.throttle);
}

// ---- RumbleValues.ini ----

TEST_F(InputSystemTest, InitReadsTheTuningFileAndScansControllers) {
    // The tuning values and surface feedback are shared globals, so they are reset before the test
    // for known starting values and again at the end for the tests that follow.
    RumbleValues::Reset();
    SURFACE_resetfeedback();
    input->Init();
    EXPECT_EQ(3250, SURFACE_getinfo(8)->normalFeedback) << "no file: the surfaces keep their values";
    EXPECT_FLOAT_EQ(7.5f, RumbleValues::fRumbleStartSpeed);

    // The file mixes good and bad entries. 100000 and -5 are out of range and nan is not taken as
    // a number, so those three settings keep their earlier values while their neighbours in the
    // same sections are still read.
    WriteFile("RumbleValues.ini",
              "[TireRumbleOnSpeed]\nfRumbleStartSpeed = 9.25\nnFeedback_TireSkids = 100000\n"
              "fSpeedFactor = nan\n"
              "[Collision_Feedback]\nnFeedback_CarHitsCar_Light = 1234\nnFeedback_BottomOutLight = -5\n"
              "[Tires_Normal_Surface_Feedback]\nkICE_SURFACE = 4321\n");
    // The first Init already looked for this file. Without dropping the cached ini files, the
    // second one could miss the file just written.
    ReleaseAllCachedIniFiles();
    input->Init();
    EXPECT_FLOAT_EQ(9.25f, RumbleValues::fRumbleStartSpeed);
    EXPECT_EQ(1234, RumbleValues::nFeedback_CarHitsCar_Light);
    EXPECT_EQ(3250, RumbleValues::nFeedback_TireSkids) << "out of range: kept";
    EXPECT_EQ(40000, RumbleValues::nFeedback_BottomOutLight);
    EXPECT_FLOAT_EQ(0.006f, RumbleValues::fSpeedFactor);
    EXPECT_EQ(65535, RumbleValues::nFeedback_CarHitsCar_Hard) << "missing: kept";
    EXPECT_TRUE(Reported({"nFeedback_TireSkids"}));
    EXPECT_TRUE(Reported({"nFeedback_BottomOutLight"}));
    EXPECT_EQ(4321, SURFACE_getinfo(8)->normalFeedback) << "the surfaces read the same file";
    RumbleValues::Reset();
    SURFACE_resetfeedback();
}

TEST_F(InputSystemTest, ANewProfileDrivesWithTheKeyboard) {
    WriteControllerFile("defaults.ini",
                        "[joystick 0]\nname = keyboard\nInputRight = key SC_RIGHT\nInputLeft = key SC_LEFT\n"
                        "InputGas = key SC_UP\n");
    StartInput();
    input->Init();
    EXPECT_EQ(0u, input->GetBinding(2)) << "the Input System leaves an unmapped profile to the profile screens";
    EXPECT_EQ(0u, Profile().mBindings[2]);

    // SetDefaults fills only the profile, from the keyboard section written above. The Input
    // System keeps its own table, so the new keys take effect only after ApplyBindings copies
    // them.
    Profile().SetDefaults();  // a new profile
    input->ApplyBindings();
    EXPECT_EQ(Keys(DIK_UP), input->GetBinding(2));
    be->SetKey(DIK_UP, true);
    EXPECT_EQ(255, Tick().mThrottle) << "the keyboard drives with no set-up";
}

}  // namespace
