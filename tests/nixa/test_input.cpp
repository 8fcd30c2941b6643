// The input module over the scripted back end: the device table and its
// state records, information records, device loss, axis modes, the keyboard's
// character tables and key readers, the mouse in both access modes, and
// force-feedback slots against the fake haptic device; pads pulled out and
// plugged back in through SDL's back end, SDL's virtual pads standing in.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "nixa/input.h"
#include "nixa/print.h"
#include "nixa/system.h"
#include "nixa/timer.h"
#include "nixa/window.h"
#include "platform/dinput/dinputext.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/VirtualPads.h"

using dinput::HapticCall;
using dinput::ScriptedBackend;

namespace {

const HWND kWindow = 4242;  // an adopted window id; no SDL window behind it

template <typename T>
T At(const INPUTSTATE* s, size_t offset) {
    T v;
    std::memcpy(&v, s->state + offset, sizeof v);
    return v;
}

class InputTest : public ::testing::Test {
protected:
    void SetUp() override {
        THREAD_init();
        be = dinput::UseScripted();
        setmainwindow(kWindow, kWindow, 0);
        while (getkey()) {
        }
        resetcursorlimits();
        updatemouse(0, 0, 0);
    }
    void TearDown() override {
        if (KEYBOARD_capslock()) KEYBOARD_tochar(DIK_CAPITAL);  // the next test types in lower case
        INPUT_shutdown();
        KEYBOARD_shutdown();
        MOUSE_shutdown();
        EXPECT_EQ(0, dinput::LiveObjects()) << "a device or effect was not released";
    }

    // Keyboard, mouse and the given pads, then the device table.
    void Attach(int pads, bool wheel = false) {
        be->AddKeyboard();
        be->AddMouse();
        for (int i = 0; i < pads; ++i)
            padIds.push_back(be->AddPad("Pad " + std::to_string(i)));
        if (wheel) wheelId = be->AddWheel("Wheel");
        ASSERT_TRUE(INPUT_init());
    }

    testsupport::WarningCapture warnings;
    ScriptedBackend* be = nullptr;
    std::vector<uint32_t> padIds;
    uint32_t wheelId = 0;
};

// ---- device table ----

TEST_F(InputTest, TableHoldsEveryDeviceInEnumerationOrder) {
    Attach(2);
    ASSERT_EQ(4, INPUT_getstate(0, INPUT_STATE_COUNT));
    EXPECT_EQ(4, INPUT_getstate(3, INPUT_STATE_COUNT));
    EXPECT_EQ(0, INPUT_getstate(4, INPUT_STATE_COUNT)) << "beyond the count: 0, not the count";
    EXPECT_EQ(0, INPUT_getstate(-1, INPUT_STATE_COUNT));
    const int types[4] = {INPUT_TYPE_KEYBOARD, INPUT_TYPE_MOUSE, INPUT_TYPE_JOYSTICK, INPUT_TYPE_JOYSTICK};
    for (int d = 0; d < 4; ++d) {
        const INPUTSTATE* s = INPUT_poll(d);
        ASSERT_NE(nullptr, s);
        EXPECT_EQ(types[d], int(s->type & 0xFF)) << d;
    }
    EXPECT_STREQ("Pad 1", INPUT_about(3)->productname);

    be->AddPad("Late");
    EXPECT_TRUE(INPUT_init()) << "already running: nothing changes";
    EXPECT_EQ(4, INPUT_getstate(0, INPUT_STATE_COUNT));
    INPUT_shutdown();
    EXPECT_FALSE(INPUT_isinit());
    EXPECT_EQ(0, INPUT_getstate(0, INPUT_STATE_COUNT));
    ASSERT_TRUE(INPUT_init());
    EXPECT_EQ(5, INPUT_getstate(0, INPUT_STATE_COUNT)) << "a new start enumerates again";
}

TEST_F(InputTest, OnlyTheFirst32DevicesThatCompleteSetUpGetRecords) {
    for (int i = 0; i < 40; ++i) {
        uint32_t id = be->AddPad("Pad " + std::to_string(i));
        if (i == 3 || i == 10) be->RefuseCreation(id, true);
    }
    ASSERT_TRUE(INPUT_init());
    ASSERT_EQ(32, INPUT_getstate(0, INPUT_STATE_COUNT));
    EXPECT_STREQ("Pad 2", INPUT_about(2)->productname);
    EXPECT_STREQ("Pad 4", INPUT_about(3)->productname);
    EXPECT_STREQ("Pad 11", INPUT_about(9)->productname);
    EXPECT_STREQ("Pad 33", INPUT_about(31)->productname);
    EXPECT_EQ(nullptr, INPUT_about(32));
}

TEST_F(InputTest, DevicesNeedTheFocusWindow) {
    setmainwindow(0, 0, 0);
    be->AddPad("Pad");
    ASSERT_TRUE(INPUT_init());
    EXPECT_EQ(0, INPUT_getstate(0, INPUT_STATE_COUNT)) << "a foreground level needs a window";
}

TEST_F(InputTest, InformationRecords) {
    Attach(1, true);
    struct Case {
        int device;
        int type, subtype;
        uint32_t flags, axes, buttons, povs;
        const char* name;
    } cases[] = {
        {0, INPUT_TYPE_KEYBOARD, 0, INPUTINFO_ATTACHED, 0, 0, 0, "Keyboard"},
        {1, INPUT_TYPE_MOUSE, 0, INPUTINFO_ATTACHED, 0x7, 0x7, 0, "Mouse"},
        {2, INPUT_TYPE_JOYSTICK, DIDEVTYPEJOYSTICK_GAMEPAD, INPUTINFO_ATTACHED, 0x1B, 0xFFF, 0x1, "Pad 0"},
        {3, INPUT_TYPE_JOYSTICK, DIDEVTYPEJOYSTICK_WHEEL, INPUTINFO_ATTACHED | INPUTINFO_FORCEFEEDBACK, 0x7, 0xFFFF,
         0x1, "Wheel"},
    };
    for (const Case& c : cases) {
        const INPUTINFO* info = INPUT_about(c.device);
        ASSERT_NE(nullptr, info) << c.device;
        EXPECT_EQ(c.type, int(info->type & 0xFF)) << c.device;
        EXPECT_EQ(c.subtype, int((info->type >> 8) & 0xFF)) << c.device;
        EXPECT_EQ(c.flags, info->flags) << c.device;
        EXPECT_EQ(c.axes, info->axes) << c.device;
        EXPECT_EQ(c.buttons, info->buttons) << c.device;
        EXPECT_EQ(c.povs, info->povs) << c.device;
        EXPECT_STREQ(c.name, info->productname) << c.device;
        EXPECT_STREQ(c.name, info->instancename) << c.device;
    }
    INPUTINFO mine;
    std::memset(&mine, 0x55, sizeof mine);
    EXPECT_NE(DI_OK, INPUT_getinfo(9, &mine));
    EXPECT_EQ(0u, mine.type) << "a failed fill leaves a cleared record";
}

TEST_F(InputTest, JoystickStateLayout) {
    Attach(1);
    DIJOYSTATE js = ScriptedBackend::CentredJoystick();
    js.lX = 1000;
    js.lY = 65535;
    js.lRx = 7;
    js.rglSlider[1] = 99;
    js.rgdwPOV[0] = 27000;
    js.rgbButtons[0] = 0x80;
    js.rgbButtons[31] = 0x80;
    be->QueueJoystick(padIds[0], js);
    const INPUTSTATE* s = INPUT_poll(2);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(1000, At<int32_t>(s, 0));
    EXPECT_EQ(65535, At<int32_t>(s, 4));
    EXPECT_EQ(32767, At<int32_t>(s, 8));
    EXPECT_EQ(7, At<int32_t>(s, 12));
    EXPECT_EQ(99, At<int32_t>(s, 28));
    EXPECT_EQ(27000u, At<uint32_t>(s, 32));
    EXPECT_EQ(0xFFFFFFFFu, At<uint32_t>(s, 36));
    EXPECT_EQ(0x80, s->state[48]);
    EXPECT_EQ(0, s->state[49]);
    EXPECT_EQ(0x80, s->state[79]);
    EXPECT_EQ(0, s->state[80]) << "a joystick read fills 80 bytes";
}

TEST_F(InputTest, KeyboardAndMouseStateLayouts) {
    Attach(0);
    be->SetKey(DIK_UP, true);
    be->SetKey(DIK_ESCAPE, true);
    const INPUTSTATE* kb = INPUT_poll(0);
    for (int k = 0; k < 256; ++k)
        EXPECT_EQ((k == DIK_UP || k == DIK_ESCAPE) ? 0x80 : 0, kb->state[k]) << k;

    INPUT_poll(1);  // acquires; the mouse reports what moves from here on
    be->MoveMouse(3, -4, 120);
    be->SetMouseButton(2, true);
    const INPUTSTATE* ms = INPUT_poll(1);
    EXPECT_EQ(3, At<int32_t>(ms, 0));
    EXPECT_EQ(-4, At<int32_t>(ms, 4));
    EXPECT_EQ(120, At<int32_t>(ms, 8));
    EXPECT_EQ(0, ms->state[12]);
    EXPECT_EQ(0x80, ms->state[14]);
}

// Pads whose axes rest in different places, each with a press a hand makes
// on it, after the keyboard and the mouse (devices 2, 3, 4).
struct RestingPad {
    const char* what;
    dinput::DeviceDesc desc;
    DIJOYSTATE held;   // a press held on it
    DIJOYSTATE again;  // another one, once it is back
    uint32_t id = 0;
};

std::vector<RestingPad> RestingPads() {
    std::vector<RestingPad> pads(3);
    DIJOYSTATE rest = dinput::CentredJoystick();
    // A pad: stick pushed right, first button, hat right; then stick left
    // and the sixth button.
    RestingPad& pad = pads[0];
    pad.what = "pad";
    pad.desc.type = DIDEVTYPE_JOYSTICK | (DIDEVTYPEJOYSTICK_GAMEPAD << 8);
    pad.desc.axes = 0x1B;
    pad.desc.buttons = 12;
    pad.desc.povs = 1;
    pad.desc.rest = rest;
    pad.held = rest;
    pad.held.lX = 65535;
    pad.held.rgbButtons[0] = 0x80;
    pad.held.rgdwPOV[0] = 9000;
    pad.again = rest;
    pad.again.lX = 0;
    pad.again.rgbButtons[5] = 0x80;
    // A game controller: its triggers (z and rotation z) rest released, at 0,
    // not in the middle. The right trigger held, and the stick down.
    RestingPad& controller = pads[1];
    controller.what = "controller";
    controller.desc = pad.desc;
    controller.desc.axes = 0x3F;
    controller.desc.buttons = 11;
    controller.desc.rest.lZ = controller.desc.rest.lRz = 0;
    controller.held = controller.desc.rest;
    controller.held.lZ = 65535;
    controller.held.lY = 65535;
    controller.held.rgbButtons[1] = 0x80;
    controller.again = controller.desc.rest;
    controller.again.lRz = 40000;
    controller.again.rgdwPOV[0] = 18000;
    // A wheel: its pedals (y and z) rest released at the top of the range.
    // The gas pressed down with the wheel turned; then the brake.
    RestingPad& wheel = pads[2];
    wheel.what = "wheel";
    wheel.desc = pad.desc;
    wheel.desc.type = DIDEVTYPE_JOYSTICK | (DIDEVTYPEJOYSTICK_WHEEL << 8);
    wheel.desc.axes = 0x07;
    wheel.desc.buttons = 16;
    wheel.desc.rest.lY = wheel.desc.rest.lZ = 65535;
    wheel.held = wheel.desc.rest;
    wheel.held.lY = 0;
    wheel.held.lX = 20000;
    wheel.held.rgbButtons[3] = 0x80;
    wheel.again = wheel.desc.rest;
    wheel.again.lZ = 1000;
    for (RestingPad& p : pads) p.desc.instanceName = p.desc.productName = p.what;
    return pads;
}

DIJOYSTATE JoystickOf(const INPUTSTATE* s) {
    DIJOYSTATE js;
    std::memcpy(&js, s->state, sizeof js);
    return js;
}

bool Same(const DIJOYSTATE& a, const DIJOYSTATE& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::string Shown(const DIJOYSTATE& s) {
    std::string out = "axes";
    for (const LONG axis : {s.lX, s.lY, s.lZ, s.lRx, s.lRy, s.lRz, s.rglSlider[0], s.rglSlider[1]})
        out += " " + std::to_string(axis);
    out += ", hat " + std::to_string(int32_t(s.rgdwPOV[0])) + ", buttons";
    for (int b = 0; b < 32; ++b)
        if (s.rgbButtons[b]) out += " " + std::to_string(b);
    return out;
}

// A pad never read (its window without the focus from the start) reads at
// rest as its kind rests: not as a stick pushed up and left with its hat up,
// nor with a controller's triggers or a wheel's pedals half pressed.
TEST_F(InputTest, AJoystickNotReadYetReadsAtRest) {
    be->SetFocus(false);
    be->AddKeyboard();
    be->AddMouse();
    std::vector<RestingPad> pads = RestingPads();
    for (RestingPad& p : pads) {
        p.id = be->AddDevice(p.desc);
        be->SetJoystick(p.id, p.held);
    }
    ASSERT_TRUE(INPUT_init());
    for (size_t i = 0; i < pads.size(); ++i) {
        SCOPED_TRACE(pads[i].what);
        const INPUTSTATE* s = INPUT_poll(int(2 + i));
        ASSERT_NE(s, nullptr);
        EXPECT_TRUE(Same(JoystickOf(s), pads[i].desc.rest)) << Shown(JoystickOf(s));
    }
    be->SetFocus(true);
    for (size_t i = 0; i < pads.size(); ++i)
        EXPECT_TRUE(Same(JoystickOf(INPUT_poll(int(2 + i))), pads[i].held)) << pads[i].what << ": read once the focus comes";
}

TEST_F(InputTest, LostJoystickKeepsItsLastState) {
    Attach(1);
    DIJOYSTATE before = ScriptedBackend::CentredJoystick();
    before.lX = 12345;
    before.rgbButtons[2] = 0x80;
    be->SetJoystick(padIds[0], before);
    ASSERT_EQ(12345, At<int32_t>(INPUT_poll(2), 0));

    be->SetFocus(false);
    DIJOYSTATE after = ScriptedBackend::CentredJoystick();
    after.lX = 1;
    be->SetJoystick(padIds[0], after);
    const INPUTSTATE* s = INPUT_poll(2);
    EXPECT_EQ(12345, At<int32_t>(s, 0)) << "the read fails and the buffer is restored";
    EXPECT_EQ(0x80, s->state[50]);
    uint8_t buf[80];
    std::memset(buf, 0x33, sizeof buf);
    EXPECT_TRUE(FAILED(INPUT_readdevice(2, buf, sizeof buf)));
    EXPECT_EQ(0x33, buf[0]);

    be->SetFocus(true);
    EXPECT_EQ(1, At<int32_t>(INPUT_poll(2), 0)) << "acquired again with the focus";
}

// A pad pulled out with something on it held: nobody holds anything on it
// any more, and from the very next read on it reads at rest as its kind
// rests (a controller's trigger and a wheel's gas released, not centred),
// however often it is read, with the focus or without; the read says it is
// unplugged. Plugged back in, the same device number reads it again. The
// other pads go on reading what is held on them meanwhile.
TEST_F(InputTest, APadPulledOutReadsAtRestAndPluggedBackInReadsAgain) {
    be->AddKeyboard();
    be->AddMouse();
    std::vector<RestingPad> pads = RestingPads();
    for (RestingPad& p : pads) p.id = be->AddDevice(p.desc);
    ASSERT_TRUE(INPUT_init());
    const int kHold = 6;  // reads of a press held some 100 ms at the game's 60 reads a second
    for (size_t i = 0; i < pads.size(); ++i) {
        const RestingPad& p = pads[i];
        SCOPED_TRACE(p.what);
        const int device = int(2 + i);
        const RestingPad& other = pads[(i + 1) % pads.size()];
        const int otherDevice = int(2 + (i + 1) % pads.size());
        be->SetJoystick(other.id, other.held);
        be->SetJoystick(p.id, p.held);
        for (int r = 0; r < kHold; ++r)
            ASSERT_TRUE(Same(JoystickOf(INPUT_poll(device)), p.held)) << "held, read " << r;

        be->Unplug(p.id);
        for (int r = 0; r < kHold; ++r) {
            const DIJOYSTATE now = JoystickOf(INPUT_poll(device));
            EXPECT_TRUE(Same(now, p.desc.rest)) << "read " << r << " after the pull: " << Shown(now);
            EXPECT_TRUE(Same(JoystickOf(INPUT_poll(otherDevice)), other.held)) << "the other pad, read " << r;
        }
        be->SetFocus(false);
        EXPECT_TRUE(Same(JoystickOf(INPUT_poll(device)), p.desc.rest)) << "without the focus";
        be->SetFocus(true);
        uint8_t buf[sizeof(DIJOYSTATE)];
        std::memset(buf, 0x33, sizeof buf);
        EXPECT_EQ(DIERR_UNPLUGGED, INPUT_readdevice(device, buf, sizeof buf));
        EXPECT_EQ(0, std::memcmp(buf, &p.desc.rest, sizeof buf)) << "a caller's own buffer reads at rest too";
        ASSERT_NE(nullptr, INPUT_about(device));
        EXPECT_EQ(0u, INPUT_about(device)->flags & INPUTINFO_ATTACHED);

        be->Replug(p.id);
        be->SetJoystick(p.id, p.again);
        for (int r = 0; r < kHold; ++r) {
            const DIJOYSTATE now = JoystickOf(INPUT_poll(device));
            EXPECT_TRUE(Same(now, p.again)) << "read " << r << " plugged back in: " << Shown(now);
        }
        EXPECT_NE(0u, INPUT_about(device)->flags & INPUTINFO_ATTACHED);
        be->SetJoystick(p.id, p.desc.rest);
        be->SetJoystick(other.id, other.desc.rest);
    }
    EXPECT_EQ(5, INPUT_getstate(0, INPUT_STATE_COUNT)) << "the same table throughout";
}

TEST_F(InputTest, AxisModeAndInvalidSelectors) {
    Attach(1);
    EXPECT_EQ(INPUT_AXIS_ABSOLUTE, INPUT_getstate(2, INPUT_STATE_AXISMODE));
    INPUT_poll(2);  // acquired now; the mode change must let go first
    EXPECT_TRUE(INPUT_setstate(2, INPUT_STATE_AXISMODE, INPUT_AXIS_RELATIVE));
    EXPECT_EQ(INPUT_AXIS_RELATIVE, INPUT_getaxismode(2));
    INPUT_poll(2);
    DIJOYSTATE js = ScriptedBackend::CentredJoystick();
    js.lX = 32767 + 500;
    be->SetJoystick(padIds[0], js);
    EXPECT_EQ(500, At<int32_t>(INPUT_poll(2), 0));
    EXPECT_EQ(0, At<int32_t>(INPUT_poll(2), 0));
    EXPECT_TRUE(INPUT_setstate(2, INPUT_STATE_AXISMODE, INPUT_AXIS_ABSOLUTE));
    EXPECT_EQ(32767 + 500, At<int32_t>(INPUT_poll(2), 0));

    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(0, INPUT_getstate(2, 7));
    EXPECT_FALSE(INPUT_setstate(2, 3, 0));
    EXPECT_EQ((std::vector<std::string>{"[INPUT] - Invalid getstate (7)\n", "[INPUT] - Invalid setstate (3)\n"}), warnings.lines());
    EXPECT_EQ(0, INPUT_getaxismode(17));
    EXPECT_FALSE(INPUT_setstate(17, INPUT_STATE_AXISMODE, 2));
}

// ---- keyboard ----

TEST_F(InputTest, CharacterTables) {
    be->AddKeyboard();
    ASSERT_TRUE(KEYBOARD_init());
    struct Case {
        std::vector<uint8_t> held;
        bool caps;
        int scan;
        int expected;
    } cases[] = {
        {{}, false, 0x10, 'q'},
        {{DIK_LSHIFT}, false, 0x10, 'Q'},
        {{DIK_RSHIFT}, false, 0x03, '@'},
        {{}, true, 0x10, 'Q'},
        {{}, true, 0x02, '1'},
        {{}, true, 0x1A, '['},
        {{DIK_LSHIFT}, true, 0x1A, '{'},
        {{}, false, 0x01, 0x1B},
        {{}, false, 0x0E, 0x08},
        {{DIK_LCONTROL}, false, 0x0E, 0x7F},
        {{DIK_LSHIFT}, false, 0x0F, 0x8F00},
        {{DIK_LSHIFT}, false, 0x3B, 0x5400},
        {{}, false, 0x3B, 0x3B00},
        {{}, false, 0x44, 0x4400},
        {{DIK_LCONTROL}, false, 0x3B, 0x5E00},
        {{DIK_LMENU}, false, 0x10, 0x1000},
        {{DIK_RMENU}, false, 0x19, 0x1900},
        {{DIK_LMENU}, false, 0x1A, '{'},
        {{DIK_LMENU}, false, 0x1E, 0x1E00},
        {{DIK_LMENU}, false, 0x26, 0x2600},
        {{DIK_LMENU}, false, 0x2C, 0x2C00},
        {{DIK_LMENU}, false, 0x32, 0x3200},
        {{DIK_LMENU}, false, 0x3B, 0x7800},
        {{DIK_LMENU}, false, 0x43, 0x8000},
        {{DIK_LMENU}, false, 0x44, 0x8100},
        {{DIK_LMENU, DIK_LCONTROL}, false, 0x10, 0x1000},
        {{DIK_RCONTROL}, false, 0x03, 0},
        {{DIK_LCONTROL}, false, 0x07, 0x1E},
        {{DIK_LCONTROL}, false, 0x0D, 0x3300},
        {{DIK_LCONTROL}, false, 0x32, 0x3200},
        {{DIK_LCONTROL}, false, 0x28, ','},
        {{DIK_LCONTROL}, false, 0x2B, 0x1C},
        {{DIK_LCONTROL}, false, 0x1E, 0x01},
        {{}, false, 0x37, '*'},
        {{}, true, 0x37, 0},
        {{}, false, 0x39, ' '},
        {{}, false, 0x4A, '-'},
        {{DIK_LMENU}, false, 0x4E, '+'},
        {{}, false, 0x47, 0x4700},
        {{}, false, 0x53, 0x5300},
        {{}, false, 0x57, 0x8700},
        {{DIK_LSHIFT}, false, 0x58, 0x8A00},
        {{DIK_LCONTROL}, false, 0x58, 0x8C00},
        {{DIK_LMENU}, false, 0x57, 0x8D00},
        {{}, false, 0x29, '`'},
        {{DIK_LSHIFT}, false, 0x29, '~'},
        {{}, false, 0x2B, '\\'},
        {{}, false, 0x54, 0},
        {{}, false, 0x60, 0},
        {{}, false, 0xC8, 0},
        {{}, false, -1, 0},
    };
    for (const Case& c : cases) {
        uint8_t keys[256] = {};
        for (uint8_t k : c.held)
            keys[k] = 0x80;
        be->SetKeys(keys);
        if (KEYBOARD_capslock() != c.caps) {
            EXPECT_EQ(0, KEYBOARD_tochar(DIK_CAPITAL));
        }
        EXPECT_EQ(c.expected, KEYBOARD_tochar(c.scan)) << "scan 0x" << std::hex << c.scan << " caps " << c.caps;
    }
}

TEST_F(InputTest, CapsLockTogglesAndGivesNothing) {
    be->AddKeyboard();
    ASSERT_TRUE(KEYBOARD_init());
    bool was = KEYBOARD_capslock();
    EXPECT_EQ(0, KEYBOARD_tochar(0x3A));
    EXPECT_NE(was, KEYBOARD_capslock());
    if (!KEYBOARD_capslock()) KEYBOARD_tochar(0x3A);
    EXPECT_EQ('Q', KEYBOARD_tochar(0x10));
    EXPECT_EQ('1', KEYBOARD_tochar(0x02));
    KEYBOARD_tochar(0x3A);
    EXPECT_EQ('q', KEYBOARD_tochar(0x10));
}

TEST_F(InputTest, KeyReadersFollowInitAndShutdown) {
    be->AddKeyboard();
    EXPECT_EQ(KEYREADER(KEYBOARD_consolekey), KEYBOARD_getreader());
    ASSERT_TRUE(KEYBOARD_init());
    EXPECT_TRUE(KEYBOARD_isactive());
    EXPECT_EQ(KEYREADER(KEYBOARD_ringkey), KEYBOARD_getreader());

    putkey(0x4800, 0x48);  // translated key: its own code
    putkey(0, 0x1E);       // character entry: made from the scan code
    be->SetKey(DIK_LSHIFT, true);
    putkey(0, 0x1F);
    EXPECT_EQ(0x4800, KEYBOARD_readkey()) << "peeking does not take";
    EXPECT_EQ(0x4800, KEYBOARD_getkey());
    EXPECT_EQ('A', KEYBOARD_getkey()) << "made when read, with Shift now held";
    EXPECT_EQ('S', KEYBOARD_getkey());
    EXPECT_EQ(0, KEYBOARD_getkey());
    be->SetKey(DIK_LSHIFT, false);

    putkey('x', 0x2D);
    putkey('y', 0x15);
    KEYBOARD_flush();
    EXPECT_EQ(0, KEYBOARD_getkey());
    putkey('z', 0x2C);
    EXPECT_EQ('z', KEYBOARD_waitkey(0)) << "a waiting key comes at once";

    KEYBOARD_shutdown();
    EXPECT_FALSE(KEYBOARD_isactive());
    EXPECT_EQ(KEYREADER(KEYBOARD_consolekey), KEYBOARD_getreader());
    putkey('k', 0x25);
    EXPECT_EQ(0, KEYBOARD_getkey()) << "the console reader does not read the ring";
    EXPECT_EQ('k', getkey() & 0xFFFF);
}

TEST_F(InputTest, WaitKeyGivesUpAfterItsTicks) {
    ASSERT_EQ(120u, TIMER_init(120));
    be->AddKeyboard();
    ASSERT_TRUE(KEYBOARD_init());
    EXPECT_EQ(0, KEYBOARD_waitkey(2));
    TIMER_shutdown();
}

TEST_F(InputTest, KeyboardStateAndInformation) {
    be->AddKeyboard();
    ASSERT_TRUE(KEYBOARD_init());
    auto* info = static_cast<const INPUTINFO*>(KEYBOARD_getstate(INPUT_STATE_ABOUT));
    ASSERT_NE(nullptr, info);
    EXPECT_EQ(INPUT_TYPE_KEYBOARD, int(info->type & 0xFF));
    be->SetKey(DIK_W, true);
    EXPECT_EQ(0x80, KEYBOARD_keys()[DIK_W]);
    be->SetFocus(false);
    EXPECT_EQ(0, KEYBOARD_keys()[DIK_W]) << "without the focus no key is held";
    be->SetFocus(true);
    EXPECT_EQ(0x80, KEYBOARD_keys()[DIK_W]);
    KEYBOARD_shutdown();
    EXPECT_EQ(0, KEYBOARD_keys()[DIK_W]) << "a key held when the keyboard went away is not held for ever";
}

TEST_F(InputTest, KeyboardWithoutDeviceStillTakesTheRing) {
    EXPECT_FALSE(KEYBOARD_init()) << "no keyboard attached";
    EXPECT_TRUE(KEYBOARD_isactive());
    EXPECT_EQ(nullptr, KEYBOARD_getstate(INPUT_STATE_ABOUT));
    EXPECT_EQ(0, KEYBOARD_keys()[DIK_A]);
    if (KEYBOARD_capslock()) KEYBOARD_tochar(DIK_CAPITAL);
    putkey(0, 0x1E);
    EXPECT_EQ('a', KEYBOARD_getkey());
}

// ---- mouse ----

class MouseTest : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        // The limits are the module's own (the mouse's start does not touch
        // them): back to the start, all 0, without holding the window cursor.
        MOUSE_setlimits(0, 0, 0, 0, 0, 0);
        resetcursorlimits();
        be->AddMouse();
        ASSERT_TRUE(MOUSE_init());
    }
    const MOUSESTATE& Read() {
        const MOUSESTATE* m = MOUSE_read();
        EXPECT_NE(nullptr, m);
        return *m;
    }
    static void Wheel(int notches) {
        LRESULT r = 0;
        auto delta = static_cast<uint16_t>(static_cast<int16_t>(notches * 120));
        callmessagehandler(kWindow, WM_MOUSEWHEEL, static_cast<WPARAM>(delta) << 16, 0, &r);
    }
};

TEST_F(MouseTest, StartsInWindowsModeWithClamping) {
    EXPECT_EQ(INPUT_ACCESS_WINDOWS, MOUSE_getstate(INPUT_STATE_ACCESSMODE));
    EXPECT_EQ(INPUT_AXIS_ABSOLUTE, MOUSE_getstate(INPUT_STATE_AXISMODE));
    EXPECT_EQ(1, MOUSE_getstate(INPUT_STATE_CLAMP));
    auto* info = reinterpret_cast<const INPUTINFO*>(MOUSE_getstate(INPUT_STATE_ABOUT));
    ASSERT_NE(nullptr, info);
    EXPECT_EQ(INPUT_TYPE_MOUSE, int(info->type & 0xFF));
    EXPECT_EQ(0x7u, info->buttons);
    EXPECT_TRUE(warnings.empty());
}

TEST_F(MouseTest, WindowsModeReadsTheCursorAndTheWheel) {
    MOUSE_setlimits(0, 0, -240, 640, 480, 200);
    updatemouse(100, 50, 1 | 4);
    Wheel(1);
    const MOUSESTATE& m = Read();
    EXPECT_EQ(100, m.x);
    EXPECT_EQ(50, m.y);
    EXPECT_EQ(120, m.z);
    EXPECT_EQ(0x70, m.buttons[0]);
    EXPECT_EQ(0, m.buttons[1]);
    EXPECT_EQ(0x70, m.buttons[2]);
    EXPECT_EQ(0, m.buttons[3]);
    Wheel(1);
    EXPECT_EQ(200, Read().z) << "clamped to the wheel's maximum";
    EXPECT_EQ(200, Read().z) << "the wheel is counted once";
    Wheel(-5);
    EXPECT_EQ(-240, Read().z);
    MOUSE_setstate(INPUT_STATE_CLAMP, 0);
    Wheel(-1);
    EXPECT_EQ(-360, Read().z);

    EXPECT_TRUE(MOUSE_setstate(INPUT_STATE_X, 600));
    EXPECT_TRUE(MOUSE_setstate(INPUT_STATE_Y, 700));
    int x = 0, y = 0;
    getmousestate(nullptr, &x, &y);
    EXPECT_EQ(600, x) << "the window cursor moves with the mouse";
    EXPECT_EQ(480, y) << "within the cursor limits";
    int32_t lim[6];
    MOUSE_getlimits(&lim[0], &lim[1], &lim[2], &lim[3], &lim[4], &lim[5]);
    EXPECT_EQ((std::vector<int32_t>{0, 0, -240, 640, 480, 200}), std::vector<int32_t>(lim, lim + 6));
    MOUSE_getlimits(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

TEST_F(MouseTest, DirectInputModesAddClampedDeltas) {
    MOUSE_setlimits(0, 0, 0, 640, 480, 1000);
    ASSERT_TRUE(MOUSE_setstate(INPUT_STATE_ACCESSMODE, INPUT_ACCESS_NONEXCLUSIVE));
    EXPECT_EQ(INPUT_ACCESS_NONEXCLUSIVE, MOUSE_getstate(INPUT_STATE_ACCESSMODE));
    MOUSE_setstate(INPUT_STATE_X, 320);
    MOUSE_setstate(INPUT_STATE_Y, 240);
    Read();
    be->MoveMouse(30, -20, 240);
    be->SetMouseButton(0, true);
    const MOUSESTATE& m = Read();
    EXPECT_EQ(350, m.x);
    EXPECT_EQ(220, m.y);
    EXPECT_EQ(240, m.z);
    EXPECT_EQ(0x80, m.buttons[0]) << "the device's own button value";
    be->MoveMouse(1000, -1000, 0);
    EXPECT_EQ(640, Read().x);
    EXPECT_EQ(0, Read().y);

    MOUSE_setstate(INPUT_STATE_CLAMP, 0);
    be->MoveMouse(5, -5, 0);
    EXPECT_EQ(645, Read().x);

    MOUSE_setstate(INPUT_STATE_AXISMODE, INPUT_AXIS_RELATIVE);
    be->MoveMouse(-7, 9, 0);
    const MOUSESTATE& r = Read();
    EXPECT_EQ(-7, r.x) << "position mode 3 takes the device values as they are";
    EXPECT_EQ(9, r.y);
    EXPECT_EQ(0, r.z);

    be->SetFocus(false);
    MOUSE_setstate(INPUT_STATE_AXISMODE, INPUT_AXIS_ABSOLUTE);
    MOUSE_setstate(INPUT_STATE_X, 100);
    EXPECT_EQ(100, Read().x) << "a mouse that cannot be read does not repeat its last move";

    be->SetFocus(true);
    ASSERT_TRUE(MOUSE_setstate(INPUT_STATE_ACCESSMODE, INPUT_ACCESS_WINDOWS));
    int x = 0;
    getmousestate(nullptr, &x, nullptr);
    EXPECT_EQ(100, x) << "back to the window cursor at the mouse's position";
}

// Until limits are set they are all 0, and with clamping on the mouse
// stays at the origin.
TEST_F(MouseTest, WithEveryLimitZeroClampingPinsTheMouseToTheOrigin) {
    ASSERT_TRUE(MOUSE_setstate(INPUT_STATE_ACCESSMODE, INPUT_ACCESS_NONEXCLUSIVE));
    Read();
    be->MoveMouse(30, -20, 240);
    const MOUSESTATE& m = Read();
    EXPECT_EQ(0, m.x);
    EXPECT_EQ(0, m.y);
    EXPECT_EQ(0, m.z);
    MOUSE_setstate(INPUT_STATE_CLAMP, 0);
    be->MoveMouse(30, -20, 240);
    EXPECT_EQ(30, Read().x) << "clamping off: the deltas are added";

    MOUSE_setstate(INPUT_STATE_CLAMP, 1);
    ASSERT_TRUE(MOUSE_setstate(INPUT_STATE_ACCESSMODE, INPUT_ACCESS_WINDOWS));
    MOUSE_setstate(INPUT_STATE_Z, 0);
    Wheel(2);
    EXPECT_EQ(0, Read().z) << "the wheel is held at 0 too";
}

// In a fresh process (a child running only this test), before anything sets
// them, every limit is 0.
[[noreturn]] void exitWithTheStartLimits() {
    int32_t lim[6] = {1, 1, 1, 1, 1, 1};
    MOUSE_getlimits(&lim[0], &lim[1], &lim[2], &lim[3], &lim[4], &lim[5]);
    bool zero = true;
    for (int32_t l : lim) zero = zero && l == 0;
    fprintf(stderr, "limits %s\n", zero ? "all zero" : "set");
    std::exit(zero ? 0 : 1);
}

TEST(MouseLimitsDeathTest, AllZeroAtTheStart) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exitWithTheStartLimits(), ::testing::ExitedWithCode(0), "limits all zero");
}

TEST_F(MouseTest, ExclusiveModeIsTakenAgainAfterRefusal) {
    MOUSE_setlimits(0, 0, 0, 640, 480, 1000);
    ASSERT_TRUE(MOUSE_setstate(INPUT_STATE_ACCESSMODE, INPUT_ACCESS_NONEXCLUSIVE));
    Read();  // acquired: the level cannot change without letting go first
    ASSERT_TRUE(MOUSE_setstate(INPUT_STATE_ACCESSMODE, INPUT_ACCESS_EXCLUSIVE));
    // The module holds the mouse exclusively again: another exclusive user is refused.
    IDirectInput7* di = nullptr;
    ASSERT_EQ(DI_OK, DirectInputCreateEx(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput7, reinterpret_cast<void**>(&di),
                                         nullptr));
    IDirectInputDevice7* other = nullptr;
    ASSERT_EQ(DI_OK, di->CreateDevice(GUID_SysMouse, &other, nullptr));
    ASSERT_EQ(DI_OK, other->SetDataFormat(&c_dfDIMouse));
    ASSERT_EQ(DI_OK, other->SetCooperativeLevel(reinterpret_cast<void*>(uintptr_t(kWindow)),
                                                DISCL_EXCLUSIVE | DISCL_FOREGROUND));
    EXPECT_EQ(DIERR_OTHERAPPHASPRIO, other->Acquire());
    other->Release();
    di->Release();
    be->MoveMouse(4, 0, 0);
    int32_t x = Read().x;
    be->MoveMouse(4, 0, 0);
    EXPECT_EQ(x + 4, Read().x) << "still read after the change";
}

TEST_F(MouseTest, InvalidSelectorsAndMissingMouse) {
    EXPECT_FALSE(MOUSE_setstate(2, 0));
    EXPECT_EQ(0, MOUSE_getstate(INPUT_STATE_X));
    EXPECT_EQ((std::vector<std::string>{"[MOUSE] - Invalid setstate\n", "[MOUSE] - Invalid getstate\n"}), warnings.lines());
    warnings.clear();
    MOUSE_shutdown();
    be = dinput::UseScripted();  // no mouse attached
    EXPECT_FALSE(MOUSE_init());
    EXPECT_EQ(0, MOUSE_getstate(INPUT_STATE_ABOUT));
    EXPECT_TRUE(MOUSE_setstate(INPUT_STATE_ACCESSMODE, INPUT_ACCESS_EXCLUSIVE));
    EXPECT_EQ(INPUT_ACCESS_EXCLUSIVE, MOUSE_getstate(INPUT_STATE_ACCESSMODE)) << "stored anyway";
    ASSERT_EQ(2u, warnings.size());
    EXPECT_EQ("MOUSE_getstate(INPUT_STATE_ABOUT) - Error initializing Direct Input\n", warnings[0]);
    EXPECT_EQ(
        "MOUSE_setstate(INPUT_STATE_ACCESSMODE) - Cannot change the access mode as Direct Input was not "
        "initialized correctly\n",
        warnings[1]);
    const MOUSESTATE& m = Read();  // no device: the position stays
    EXPECT_EQ(0, m.x);
    MOUSE_setstate(INPUT_STATE_ACCESSMODE, INPUT_ACCESS_WINDOWS);
}

// ---- force feedback ----

class FFBTest : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        Attach(1, true);  // 0 keyboard, 1 mouse, 2 pad, 3 wheel
        be->SetEffectCapacity(64);
        ASSERT_EQ(DI_OK, FFB_initdevice(kWheel));
        be->ClearHapticLog();
    }
    static FFBEFFECT Sine(int32_t magnitude, int32_t duration = -1) {
        FFBEFFECT e{};
        e.type = FFB_SINE;
        DIPERIODIC p{static_cast<DWORD>(magnitude), 0, 0, 50000};
        std::memcpy(e.params, &p, sizeof p);
        e.duration = duration;
        e.gain = 100;
        e.axes = 0;
        e.triggerbutton = -1;
        e.direction = 90;
        return e;
    }
    int Count(HapticCall::Op op) const {
        int n = 0;
        for (const auto& c : be->HapticLog())
            n += c.op == op;
        return n;
    }
    // A copy: the log grows under later calls. Device 0 when there is none.
    HapticCall Last(HapticCall::Op op) const {
        const auto& log = be->HapticLog();
        for (auto it = log.rbegin(); it != log.rend(); ++it)
            if (it->op == op) return *it;
        return HapticCall();
    }
    static const int kWheel = 3;
};

TEST_F(FFBTest, InitDeviceOnlyForForceFeedbackDevices) {
    EXPECT_TRUE(FAILED(FFB_initdevice(2))) << "a pad without force feedback";
    EXPECT_TRUE(FAILED(FFB_initdevice(40)));
    FFBEFFECT e = Sine(5000);
    EXPECT_EQ(-1, FFB_create(2, &e)) << "not in use";
    EXPECT_EQ(DI_OK, FFB_initdevice(kWheel)) << "already in use";
    EXPECT_EQ(0, Count(HapticCall::Command)) << "no second reset";
}

TEST_F(FFBTest, CreateFillsTheSlotAndLeavesTheEffectUnloaded) {
    FFBEFFECT e = Sine(6000);
    e.triggerbutton = 2;
    e.gain = 75;
    int slot = FFB_create(kWheel, &e);
    ASSERT_EQ(0, slot);
    const HapticCall made = Last(HapticCall::Create);
    ASSERT_EQ(wheelId, made.device);
    EXPECT_EQ(dinput::EffectKind::Sine, made.spec.kind);
    EXPECT_EQ(INFINITE, made.spec.duration);
    EXPECT_EQ(7500u, made.spec.gain);
    EXPECT_EQ(2000u, made.spec.samplePeriod);
    EXPECT_EQ(uint32_t(DIJOFS_BUTTON(2)), made.spec.triggerButton);
    EXPECT_EQ(9000, made.spec.direction[0]);
    EXPECT_EQ(2u, made.spec.axisCount);
    EXPECT_EQ(0, be->LiveEffects(wheelId)) << "unloaded after creation";
    EXPECT_EQ(1, FFB_freeslot());
    EXPECT_FALSE(FFB_isplaying(slot));
}

TEST_F(FFBTest, CreateRefusals) {
    FFBEFFECT e = Sine(1000);
    e.type = 13;
    EXPECT_EQ(-1, FFB_create(kWheel, &e));
    e.type = -1;
    EXPECT_EQ(-1, FFB_create(kWheel, &e));
    EXPECT_EQ(-1, FFB_create(kWheel, nullptr));
    EXPECT_EQ(-1, FFB_create(99, &e));
    e = Sine(1000);
    e.axes = 1;
    e.params[0] = 0;
    FFBEFFECT bad = e;
    bad.type = FFB_SPRING2;  // two conditions on one axis
    EXPECT_EQ(-1, FFB_create(kWheel, &bad));
    EXPECT_EQ(0, FFB_freeslot()) << "a failed creation leaves the slot free";
    for (int i = 0; i < FFB_MAXSLOTS; ++i)
        ASSERT_EQ(i, FFB_create(kWheel, &e));
    EXPECT_EQ(-1, FFB_freeslot());
    EXPECT_EQ(-1, FFB_create(kWheel, &e));
}

TEST_F(FFBTest, AxesFieldChoosesTheAxes) {
    struct Case {
        int axes;
        uint32_t count, first;
    } cases[] = {{1, 1, DIJOFS_X}, {2, 1, DIJOFS_Y}, {0, 2, DIJOFS_X}, {3, 2, DIJOFS_X}};
    for (const Case& c : cases) {
        FFBEFFECT e = Sine(1000);
        e.axes = c.axes;
        ASSERT_GE(FFB_create(kWheel, &e), 0);
        EXPECT_EQ(c.count, Last(HapticCall::Create).spec.axisCount) << c.axes;
        EXPECT_EQ(c.first, Last(HapticCall::Create).spec.axes[0]) << c.axes;
    }
}

TEST_F(FFBTest, DoubleSpringDirectionIsForced) {
    FFBEFFECT e{};
    e.type = FFB_SPRING2;
    DICONDITION c[2] = {{0, 5000, 5000, 10000, 10000, 0}, {0, 2000, 2000, 10000, 10000, 0}};
    std::memcpy(e.params, c, sizeof c);
    e.duration = -1;
    e.gain = 100;
    e.triggerbutton = -1;
    e.direction = 45;
    ASSERT_GE(FFB_create(kWheel, &e), 0);
    const HapticCall made = Last(HapticCall::Create);
    EXPECT_EQ(dinput::EffectKind::Spring, made.spec.kind);
    EXPECT_EQ(9000, made.spec.direction[0]);
    EXPECT_EQ(48u, made.spec.paramSize);
}

TEST_F(FFBTest, StartStopAndPlaying) {
    FFBEFFECT e = Sine(6000);
    int slot = FFB_create(kWheel, &e);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(DI_OK, FFB_start(slot));
    EXPECT_EQ(1, be->LiveEffects(wheelId));
    const HapticCall started = Last(HapticCall::Start);
    ASSERT_EQ(wheelId, started.device);
    EXPECT_TRUE(be->Playing(wheelId, started.handle));
    EXPECT_TRUE(FFB_isplaying(slot));
    EXPECT_EQ(DI_OK, FFB_stop(slot));
    EXPECT_FALSE(be->Playing(wheelId, started.handle));
    EXPECT_FALSE(FFB_isplaying(slot));

    FFBEFFECT brief = Sine(6000, 500000);
    int other = FFB_create(kWheel, &brief);
    EXPECT_EQ(DI_OK, FFB_start(other));
    EXPECT_FALSE(FFB_isplaying(other)) << "only an endless effect counts as playing";
    EXPECT_EQ(DIERR_INVALIDPARAM, FFB_start(31)) << "a free slot";
    EXPECT_EQ(DIERR_INVALIDPARAM, FFB_stop(-1));
    EXPECT_FALSE(FFB_isplaying(99));
}

TEST_F(FFBTest, UpdateCollectsChangesIntoOneCall) {
    FFBEFFECT e = Sine(6000);
    int slot = FFB_create(kWheel, &e);
    ASSERT_EQ(DI_OK, FFB_start(slot));
    be->ClearHapticLog();

    int32_t duration = 2000000, gain = 50;
    EXPECT_TRUE(FFB_update(slot, 0, nullptr, &duration, &gain, nullptr, nullptr, nullptr));
    ASSERT_EQ(1, Count(HapticCall::Update));
    EXPECT_EQ(1500000u, Last(HapticCall::Update).spec.duration) << "capped";
    EXPECT_EQ(5000u, Last(HapticCall::Update).spec.gain);

    duration = 1500000;
    EXPECT_FALSE(FFB_update(slot, 0, nullptr, &duration, &gain, nullptr, nullptr, nullptr)) << "nothing changed";
    EXPECT_EQ(1, Count(HapticCall::Update));

    DIPERIODIC p{9000, 0, 0, 50000};
    int32_t direction = 180;
    FFBENVELOPE env{1000, 200000, 500, 300000};
    int32_t trigger = -1;
    EXPECT_TRUE(FFB_update(slot, 0, &p, nullptr, nullptr, &trigger, &direction, &env));
    const HapticCall u = Last(HapticCall::Update);
    DIPERIODIC sent;
    std::memcpy(&sent, u.spec.params, sizeof sent);
    EXPECT_EQ(9000u, sent.dwMagnitude);
    EXPECT_EQ(18000, u.spec.direction[0]);
    EXPECT_TRUE(u.spec.hasEnvelope) << "the envelope reaches the device";
    EXPECT_EQ(200000u, u.spec.envelope.dwAttackTime);
    EXPECT_EQ(300000u, u.spec.envelope.dwFadeTime);
    EXPECT_TRUE(FFB_update(slot, 0, nullptr, nullptr, nullptr, &trigger, nullptr, nullptr))
        << "a given trigger button always counts as a change";
}

TEST_F(FFBTest, UpdateCommands) {
    FFBEFFECT e = Sine(6000);
    int slot = FFB_create(kWheel, &e);
    int32_t gain = 100;
    // Command 1 starts an effect that is not playing, even without a change.
    EXPECT_FALSE(FFB_update(slot, FFB_UPDATE_START, nullptr, nullptr, &gain, nullptr, nullptr, nullptr));
    EXPECT_EQ(1, Count(HapticCall::Start));
    EXPECT_TRUE(FFB_isplaying(slot));
    // ... and leaves an endless playing one alone.
    EXPECT_FALSE(FFB_update(slot, FFB_UPDATE_START, nullptr, nullptr, &gain, nullptr, nullptr, nullptr));
    EXPECT_EQ(1, Count(HapticCall::Start));
    FFB_stop(slot);
    // Command 2 without a change does nothing; with one it starts.
    EXPECT_FALSE(FFB_update(slot, FFB_UPDATE_STARTNOW, nullptr, nullptr, &gain, nullptr, nullptr, nullptr));
    EXPECT_EQ(1, Count(HapticCall::Start));
    gain = 30;
    EXPECT_TRUE(FFB_update(slot, FFB_UPDATE_STARTNOW, nullptr, nullptr, &gain, nullptr, nullptr, nullptr));
    EXPECT_EQ(2, Count(HapticCall::Start));
    // Command 3 downloads.
    FFB_unload(slot);
    EXPECT_EQ(0, be->LiveEffects(wheelId));
    EXPECT_FALSE(FFB_update(slot, FFB_UPDATE_DOWNLOAD, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(1, be->LiveEffects(wheelId));
    EXPECT_FALSE(FFB_update(7, FFB_UPDATE_START, nullptr, nullptr, &gain, nullptr, nullptr, nullptr)) << "free slot";
}

// The window losing the focus, and the wheel pulled out and plugged back
// in, stop its rumble; the game's effect starts again on it once it is back,
// as the game asks for it (a start unless it is playing). Pulled out, it is
// no longer playing from the read that finds it gone.
TEST_F(FFBTest, FocusLossOrAPullStopsTheRumbleAndStartBringsItBack) {
    const struct Case {
        const char* what;
        bool pulled;
        std::function<void(ScriptedBackend*, uint32_t)> lose, back;
    } cases[] = {
        {"focus", false, [](ScriptedBackend* b, uint32_t) { b->SetFocus(false); },
         [](ScriptedBackend* b, uint32_t) { b->SetFocus(true); }},
        {"pulled out", true, [](ScriptedBackend* b, uint32_t id) { b->Unplug(id); },
         [](ScriptedBackend* b, uint32_t id) { b->Replug(id); }},
    };
    FFBEFFECT e = Sine(6000);
    int slot = FFB_create(kWheel, &e);
    const int32_t gain = 80;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(DI_OK, FFB_start(slot));
        ASSERT_EQ(1, be->LiveEffects(wheelId));
        c.lose(be, wheelId);
        INPUT_poll(kWheel);  // the game notices the loss on its next poll
        EXPECT_EQ(0, be->LiveEffects(wheelId));
        if (c.pulled) EXPECT_FALSE(FFB_isplaying(slot)) << "stopped with the wheel";
        EXPECT_TRUE(FAILED(FFB_start(slot)));
        EXPECT_FALSE(FFB_isplaying(slot));
        c.back(be, wheelId);
        INPUT_poll(kWheel);
        be->ClearHapticLog();
        FFB_update(slot, FFB_UPDATE_START, nullptr, nullptr, &gain, nullptr, nullptr, nullptr);
        EXPECT_EQ(1, be->LiveEffects(wheelId));
        EXPECT_TRUE(FFB_isplaying(slot));
        EXPECT_EQ(wheelId, Last(HapticCall::Start).device);
        EXPECT_EQ(dinput::EffectKind::Sine, Last(HapticCall::Create).spec.kind) << "the game's effect, made again";
        EXPECT_EQ(8000u, Last(HapticCall::Create).spec.gain);
        FFB_stop(slot);
    }
}

TEST_F(FFBTest, ReleaseResetAndShutdownFreeEverything) {
    FFBEFFECT e = Sine(6000);
    int a = FFB_create(kWheel, &e);
    int b = FFB_create(kWheel, &e);
    FFB_start(a);
    int live = dinput::LiveObjects();
    FFB_releasedevice(kWheel);
    EXPECT_EQ(live - 2, dinput::LiveObjects()) << "the reset releases the slots' effects";
    EXPECT_EQ(0, be->LiveEffects(wheelId));
    EXPECT_EQ(uint32_t(DISFFC_RESET), Last(HapticCall::Command).value);
    EXPECT_EQ(0, FFB_freeslot());
    EXPECT_EQ(DIERR_INVALIDPARAM, FFB_start(b)) << "a freed slot";
    EXPECT_EQ(-1, FFB_create(kWheel, &e)) << "the device is no longer in use";
    ASSERT_EQ(DI_OK, FFB_initdevice(kWheel));
    EXPECT_EQ(0, FFB_create(kWheel, &e));
    FFB_shutdown();
    EXPECT_EQ(0, FFB_freeslot());
    EXPECT_EQ(-1, FFB_create(kWheel, &e));
}

TEST_F(FFBTest, GainAutocenterAndCommands) {
    FFBEFFECT e = Sine(6000);
    int slot = FFB_create(kWheel, &e);
    FFB_download(slot);
    struct Case {
        int percent;
        uint32_t gain;
    } cases[] = {{150, 10000}, {-5, 0}, {40, 4000}, {100, 10000}};
    for (const Case& c : cases) {
        EXPECT_EQ(DI_OK, FFB_setgain(kWheel, c.percent));
        EXPECT_EQ(c.gain, be->Gain(wheelId)) << c.percent;
        EXPECT_EQ(1, be->LiveEffects(wheelId)) << "downloaded again";
    }
    EXPECT_EQ(DI_OK, FFB_setautocenter(kWheel, false)) << "refused while acquired, set after letting go";
    EXPECT_FALSE(be->Autocenter(wheelId));
    EXPECT_EQ(DI_OK, FFB_start(slot));
    EXPECT_EQ(DI_OK, FFB_stopall(kWheel));
    EXPECT_FALSE(FFB_isplaying(slot));
    EXPECT_EQ(DI_OK, FFB_pause(kWheel));
    EXPECT_EQ(DI_OK, FFB_continue(kWheel));
    EXPECT_EQ(DI_OK, FFB_actuatorsoff(kWheel));
    EXPECT_EQ(DI_OK, FFB_actuatorson(kWheel));
    EXPECT_EQ(uint32_t(DISFFC_SETACTUATORSON), Last(HapticCall::Command).value);
    EXPECT_EQ(DIERR_INVALIDPARAM, FFB_command(55, DISFFC_PAUSE));
}

// ---- pads through SDL: pulled out and plugged back in ----

// One of SDL's virtual pads, standing in for a pad plugged into the machine:
// a game controller with rumble motors that count what they are asked, or a
// joystick with a hat. Pulled out when it goes.
class SDLPad {
public:
    enum Kind { kController, kJoystick };
    SDLPad(Kind kind, const char* name) : kind_(kind) {
        SDL_VirtualJoystickDesc desc;
        SDL_zero(desc);
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.name = name;
        if (kind == kController) {
            desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
            desc.naxes = SDL_CONTROLLER_AXIS_MAX;
            desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
            desc.userdata = this;
            desc.Rumble = &SDLPad::Rumble;
        } else {
            desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;
            desc.naxes = kJoystickAxes;
            desc.nbuttons = 8;
            desc.nhats = 1;
        }
        handle_ = testsupport::PlugVirtualPad(desc);
    }
    ~SDLPad() { Pull(); }
    SDLPad(const SDLPad&) = delete;
    SDLPad& operator=(const SDLPad&) = delete;

    bool Plugged() const { return handle_ != nullptr; }
    void Pull() {
        testsupport::PullVirtualPad(handle_);
        handle_ = nullptr;
    }
    // A press made or let go as the pad's driver reports it: a controller's
    // A, right trigger and left stick to the right (which 1: B and the left
    // trigger); a joystick's fourth button (sixth), its hat to the right and
    // its first axis to the left.
    void Press(bool down, int which = 0) {
        if (kind_ == kController) {
            SDL_JoystickSetVirtualButton(handle_, which ? SDL_CONTROLLER_BUTTON_B : SDL_CONTROLLER_BUTTON_A, down);
            const int trigger = which ? SDL_CONTROLLER_AXIS_TRIGGERLEFT : SDL_CONTROLLER_AXIS_TRIGGERRIGHT;
            SDL_JoystickSetVirtualAxis(handle_, trigger, down ? SDL_JOYSTICK_AXIS_MAX : SDL_JOYSTICK_AXIS_MIN);
            SDL_JoystickSetVirtualAxis(handle_, SDL_CONTROLLER_AXIS_LEFTX, down ? SDL_JOYSTICK_AXIS_MAX : 0);
        } else {
            SDL_JoystickSetVirtualButton(handle_, which ? 5 : 3, down);
            SDL_JoystickSetVirtualHat(handle_, 0, down ? SDL_HAT_RIGHT : SDL_HAT_CENTERED);
            SDL_JoystickSetVirtualAxis(handle_, 0, down ? SDL_JOYSTICK_AXIS_MIN : 0);
        }
        SDL_JoystickUpdate();
    }
    // The press, as a read shows it.
    bool Shows(const DIJOYSTATE& s, int which = 0) const {
        if (kind_ == kController)
            return s.rgbButtons[which ? 1 : 0] == 0x80 && (which ? s.lRz : s.lZ) == 65535 && s.lX == 65535;
        return s.rgbButtons[which ? 5 : 3] == 0x80 && s.rgdwPOV[0] == 9000 && s.lX == 0;
    }
    // What a read shows with nothing held, as the back end lays it out: a
    // controller's sticks centred and triggers released; a joystick's axes
    // where they were when it was plugged in (centred).
    DIJOYSTATE Rest() const {
        DIJOYSTATE s{};
        for (DWORD& pov : s.rgdwPOV)
            pov = DIJOY_POVCENTERED;
        if (kind_ == kController) {
            s.lX = s.lY = s.lRx = s.lRy = dinput::AxisFromSDL(0);
        } else {
            LONG axes[8] = {};
            for (int a = 0; a < kJoystickAxes; ++a)
                axes[a] = dinput::AxisFromSDL(0);
            std::memcpy(&s, axes, sizeof axes);
        }
        return s;
    }
    int RumbleLevel() const { return rumble_.load(); }

private:
    static constexpr int kJoystickAxes = 4;
    // SDL asks from whichever thread renews or ends the rumble.
    static int SDLCALL Rumble(void* self, Uint16 low, Uint16 high) {
        static_cast<SDLPad*>(self)->rumble_.store(std::max(low, high));
        return 0;
    }
    Kind kind_;
    SDL_Joystick* handle_ = nullptr;
    std::atomic<int> rumble_{0};
};

class InputSDLTest : public ::testing::Test {
protected:
    void SetUp() override {
        THREAD_init();
        // Headless, the window never has the focus: pads are read without it.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ASSERT_EQ(0, SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER)) << SDL_GetError();
        dinput::UseSDL();
        setmainwindow(kWindow, kWindow, 0);
    }
    void TearDown() override {
        INPUT_shutdown();
        pads.clear();
        dinput::UseScripted();  // the SDL back end lets go of SDL first
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER);
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, nullptr);
        EXPECT_EQ(0, dinput::LiveObjects()) << "a device or effect was not released";
    }
    SDLPad* Plug(SDLPad::Kind kind, const char* name) {
        pads.push_back(std::make_unique<SDLPad>(kind, name));
        EXPECT_TRUE(pads.back()->Plugged()) << SDL_GetError();
        return pads.back().get();
    }
    // The game's reads of a device for a press held some 100 ms (60 reads a
    // second); the last read.
    static DIJOYSTATE Reads(int device, int reads = 6) {
        DIJOYSTATE last{};
        for (int r = 0; r < reads; ++r) {
            const INPUTSTATE* s = INPUT_poll(device);
            if (s) last = JoystickOf(s);
        }
        return last;
    }
    static bool Listed(int device) {
        const INPUTINFO* info = INPUT_about(device);
        return info && (info->flags & INPUTINFO_ATTACHED);
    }

    std::vector<std::unique_ptr<SDLPad>> pads;
};

// A pad pulled out with its presses held reads at rest from the very next
// read (a controller's trigger released, not centred); a pad of its kind
// plugged in then takes its place: the same device number reads its presses
// and its releases, in a table that did not change.
TEST_F(InputSDLTest, APulledPadReadsAtRestAndOneOfItsKindComesBackUnderItsNumber) {
    for (SDLPad::Kind kind : {SDLPad::kController, SDLPad::kJoystick}) {
        SCOPED_TRACE(kind == SDLPad::kController ? "game controller" : "joystick");
        SDLPad* pad = Plug(kind, "Pad");
        ASSERT_TRUE(INPUT_init());
        ASSERT_EQ(3, INPUT_getstate(0, INPUT_STATE_COUNT));
        const int device = 2;
        EXPECT_TRUE(Same(Reads(device), pad->Rest())) << "nothing held yet: " << Shown(Reads(device, 1));
        pad->Press(true);
        ASSERT_TRUE(pad->Shows(Reads(device))) << Shown(Reads(device, 1));

        pad->Pull();
        for (int r = 0; r < 6; ++r) {
            const DIJOYSTATE now = Reads(device, 1);
            EXPECT_TRUE(Same(now, pad->Rest())) << "read " << r << " after the pull: " << Shown(now);
        }
        uint8_t buf[sizeof(DIJOYSTATE)];
        EXPECT_EQ(DIERR_UNPLUGGED, INPUT_readdevice(device, buf, sizeof buf));
        EXPECT_FALSE(Listed(device));

        SDLPad* back = Plug(kind, "Pad");
        EXPECT_TRUE(Same(Reads(device), back->Rest())) << "back, nothing held";
        EXPECT_TRUE(Listed(device));
        back->Press(true);
        EXPECT_TRUE(back->Shows(Reads(device))) << "the new press: " << Shown(Reads(device, 1));
        back->Press(false);
        EXPECT_TRUE(Same(Reads(device), back->Rest())) << "let go: " << Shown(Reads(device, 1));
        EXPECT_EQ(3, INPUT_getstate(0, INPUT_STATE_COUNT));
        INPUT_shutdown();
        pads.clear();
    }
}

// The rumble the game made on a controller plays on the one that takes its
// place: whether the game read the pad while it was out (its effect stopped
// with it, and it asks for the rumble again every frame) or never looked
// until it was back (the effect is made again on the new pad).
TEST_F(InputSDLTest, TheGamesRumbleShakesThePadThatComesBack) {
    for (bool readsBetween : {true, false}) {
        SCOPED_TRACE(readsBetween ? "read while out" : "not looked at while out");
        SDLPad* pad = Plug(SDLPad::kController, "Shaker");
        ASSERT_TRUE(INPUT_init());
        const int device = 2;
        ASSERT_EQ(DI_OK, FFB_initdevice(device));
        FFBEFFECT e{};
        e.type = FFB_SINE;
        const DIPERIODIC wave{6000, 0, 0, 50000};
        std::memcpy(e.params, &wave, sizeof wave);
        e.duration = -1;
        e.gain = 100;
        e.triggerbutton = -1;
        const int slot = FFB_create(device, &e);
        ASSERT_GE(slot, 0);
        const int32_t gain = 100;
        // A frame of the game: the pads read, the rumble asked for.
        const auto frame = [&] {
            INPUT_poll(device);
            FFB_update(slot, FFB_UPDATE_START, nullptr, nullptr, &gain, nullptr, nullptr, nullptr);
        };
        for (int f = 0; f < 3; ++f) frame();
        ASSERT_GT(pad->RumbleLevel(), 0) << "the first pad shakes";

        pad->Pull();
        if (readsBetween)
            for (int f = 0; f < 6; ++f) frame();
        SDLPad* back = Plug(SDLPad::kController, "Shaker");
        for (int f = 0; f < 3; ++f) frame();
        EXPECT_GT(back->RumbleLevel(), 0) << "the pad plugged back in shakes";
        EXPECT_TRUE(FFB_isplaying(slot));
        INPUT_shutdown();
        pads.clear();
    }
}

// Two pads alike, pulled out one after the other and plugged back in the
// other order, each come back in a place of their own: the first one back
// takes the place that was left first; a press on one never shows on the
// other's number.
TEST_F(InputSDLTest, TwoPadsAlikePluggedBackInTheOtherOrderEachTakeAPlace) {
    SDLPad* first = Plug(SDLPad::kController, "Twin");
    SDLPad* second = Plug(SDLPad::kController, "Twin");
    ASSERT_TRUE(INPUT_init());
    ASSERT_EQ(4, INPUT_getstate(0, INPUT_STATE_COUNT));
    const int kFirst = 2, kSecond = 3;
    first->Press(true);
    ASSERT_TRUE(first->Shows(Reads(kFirst)));
    ASSERT_FALSE(first->Shows(Reads(kSecond)));
    first->Press(false);
    first->Pull();
    Reads(kFirst);
    Reads(kSecond);
    second->Pull();
    Reads(kFirst);
    Reads(kSecond);
    SDLPad* secondBack = Plug(SDLPad::kController, "Twin");
    SDLPad* firstBack = Plug(SDLPad::kController, "Twin");
    struct Case {
        SDLPad* pad;
        int which;  // A and the right trigger, or B and the left
        int device;
        const char* what;
    } const cases[] = {{secondBack, 0, kFirst, "the first one back, in the first place left"},
                       {firstBack, 1, kSecond, "the second one back"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.pad->Press(true, c.which);
        EXPECT_TRUE(c.pad->Shows(Reads(c.device), c.which)) << Shown(Reads(c.device, 1));
        const int other = c.device == kFirst ? kSecond : kFirst;
        EXPECT_TRUE(Same(Reads(other), c.pad->Rest())) << "not on the other: " << Shown(Reads(other, 1));
        c.pad->Press(false, c.which);
        EXPECT_TRUE(Same(Reads(c.device), c.pad->Rest()));
    }
    EXPECT_EQ(4, INPUT_getstate(0, INPUT_STATE_COUNT));
}

// A place is taken only by a pad of its kind plugged in after it went: not
// by a joystick, nor by a controller of another make (its name), nor by one
// alike that was plugged in before the pull. Such a pad is new to the game:
// it is listed at the next listing (a new start of the input, as a change of
// display mode makes), not before. A pad of the kind plugged in after still
// takes the place.
TEST_F(InputSDLTest, APlaceIsTakenOnlyByAPadOfItsKindPluggedInAfterItWent) {
    const struct Case {
        const char* what;
        SDLPad::Kind kind;
        const char* name;
        bool before;
    } cases[] = {{"a joystick", SDLPad::kJoystick, "Pad", false},
                 {"a controller of another make", SDLPad::kController, "Other", false},
                 {"one alike plugged in before the pull", SDLPad::kController, "Pad", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SDLPad* pad = Plug(SDLPad::kController, "Pad");
        ASSERT_TRUE(INPUT_init());
        ASSERT_EQ(3, INPUT_getstate(0, INPUT_STATE_COUNT));
        const int device = 2;
        SDLPad* other = c.before ? Plug(c.kind, c.name) : nullptr;
        Reads(device);
        pad->Pull();
        Reads(device);
        if (!other) other = Plug(c.kind, c.name);
        other->Press(true);
        EXPECT_TRUE(Same(Reads(device), pad->Rest())) << Shown(Reads(device, 1));
        EXPECT_FALSE(Listed(device));
        EXPECT_EQ(3, INPUT_getstate(0, INPUT_STATE_COUNT)) << "not listed before the next listing";

        SDLPad* alike = Plug(SDLPad::kController, "Pad");
        alike->Press(true, 1);
        EXPECT_TRUE(alike->Shows(Reads(device), 1)) << "one of its kind takes it: " << Shown(Reads(device, 1));

        INPUT_shutdown();
        ASSERT_TRUE(INPUT_init());
        ASSERT_EQ(4, INPUT_getstate(0, INPUT_STATE_COUNT)) << "listed now";
        int shows = 0;
        for (int d = 2; d < 4; ++d)
            shows += other->Shows(Reads(d)) ? 1 : 0;
        EXPECT_EQ(1, shows) << "the new pad reads under a number of its own";
        INPUT_shutdown();
        pads.clear();
    }
}

}  // namespace
