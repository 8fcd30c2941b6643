// The DirectInput-shaped layer over the scripted back end: enumeration,
// acquisition and focus, device loss, state records, axis modes, effects
// against the fake haptic device; the SDL key map and value conversions.
#include <SDL.h>
#include <gtest/gtest.h>

#include <functional>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/dinput/dinput.h"
#include "platform/dinput/dinputext.h"

using namespace dinput;

namespace {

// Only the address of this constant is used: it is a non-null window argument for
// SetCooperativeLevel. The object is const, so nothing may write through the pointer Window()
// hands out after its const_cast.
const int kWindow = 1;
void* Window() { return const_cast<int*>(&kWindow); }

// Each test starts with a scripted back end and a DirectInput object but no devices, and adds the
// devices it needs itself. Objects put in the two vectors are released at the end. An object the
// test releases itself must stay out of them, or it would be released twice.
class DInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The back end is chosen before the DirectInput object is created, so the object and every
        // device made from it are driven by the script.
        be = UseScripted();
        ASSERT_EQ(DI_OK, DirectInputCreateEx(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput7,
                                             reinterpret_cast<void**>(&di), nullptr));
    }
    void TearDown() override {
        // Release runs from the inside out: effects, then their devices, then the DirectInput
        // object. Only after that can the count of live objects be expected to be zero, which
        // makes each test of this fixture a leak check as well.
        for (auto* e : effects)
            e->Release();
        for (auto* d : devices)
            d->Release();
        di->Release();
        EXPECT_EQ(0, LiveObjects()) << "a DirectInput object was leaked";
    }

    // Gives the instance GUID of the nth attached device, counted from zero in enumeration order.
    // If there are fewer devices the context keeps its first value and GUID_NULL comes back, which
    // UnpluggedDeviceIsLost uses to show that a device is no longer listed.
    static GUID InstanceOf(IDirectInput7* di, uint32_t nth) {
        struct Ctx {
            uint32_t want, seen;
            GUID guid;
        } ctx{nth, 0, GUID_NULL};
        // The callback is a plain function pointer, so its lambda can capture nothing. The wanted
        // index, the counter and the result travel through the reference pointer instead.
        di->EnumDevices(
            0,
            [](const DIDEVICEINSTANCE* inst, void* ref) -> BOOL {
                auto* c = static_cast<Ctx*>(ref);
                // The old count is compared, then raised. For want = 1 the first call compares 0
                // with 1 and goes on; the second compares 1 with 1, stores the GUID and stops.
                if (c->seen++ == c->want) {
                    c->guid = inst->guidInstance;
                    return DIENUM_STOP;
                }
                return DIENUM_CONTINUE;
            },
            &ctx, DIEDFL_ATTACHEDONLY);
        return ctx.guid;
    }

    // A device object with a data format and cooperative level, not acquired.
    IDirectInputDevice7* Make(uint32_t nth, const DIDATAFORMAT* format, DWORD coop) {
        IDirectInputDevice7* dev = nullptr;
        // The checks here are EXPECT, not ASSERT, because a fatal gtest assertion can only be used
        // in a function returning void. A failed creation is reported and answered with null.
        EXPECT_EQ(DI_OK, di->CreateDevice(InstanceOf(di, nth), &dev, nullptr));
        if (!dev) return nullptr;
        // From here the fixture owns the reference. The test uses the returned pointer but must
        // not release it.
        devices.push_back(dev);
        EXPECT_EQ(DI_OK, dev->SetDataFormat(format));
        EXPECT_EQ(DI_OK, dev->SetCooperativeLevel(Window(), coop));
        return dev;
    }

    // Hands an effect to the fixture for release and returns the same pointer. Null is passed
    // over, so the result of a creation that may have failed can be given to it directly.
    IDirectInputEffect* Track(IDirectInputEffect* e) {
        if (e) effects.push_back(e);
        return e;
    }

    // Fills in a valid endless sine at 80 percent gain (8000 of 10000). The record only points at
    // the caller's axes, direction and periodic parameters, so those must outlive its use, and a
    // change made through the record changes the caller's arrays.
    static DIEFFECT SineOn(DWORD* axes, LONG* dir, DIPERIODIC* p, DWORD axisCount = 2) {
        DIEFFECT e{};
        e.dwSize = sizeof e;
        // Both flags are needed: axes named by their offset in the data format, and a coordinate
        // system for the direction. BadDescriptionsAreRefused drops each in turn and expects
        // DIERR_INVALIDPARAM.
        e.dwFlags = DIEFF_OBJECTOFFSETS | DIEFF_POLAR;
        e.dwDuration = INFINITE;
        e.dwSamplePeriod = 2000;
        e.dwGain = 8000;
        e.dwTriggerButton = DIEB_NOTRIGGER;
        e.cAxes = axisCount;
        e.rgdwAxes = axes;
        e.rglDirection = dir;
        e.cbTypeSpecificParams = sizeof *p;
        e.lpvTypeSpecificParams = p;
        return e;
    }

    // Counts the log entries of one kind since the log was last cleared; each comparison adds 0 or
    // 1.
    int Count(HapticCall::Op op) const {
        int n = 0;
        for (const auto& c : be->HapticLog())
            n += c.op == op;
        return n;
    }

    ScriptedBackend* be = nullptr;
    IDirectInput7* di = nullptr;
    // One reference is owned per entry, which TearDown gives back. Make adds its devices by
    // itself; a test calling CreateDevice directly has to push the device here or release it.
    std::vector<IDirectInputDevice7*> devices;
    std::vector<IDirectInputEffect*> effects;
};

TEST_F(DInputTest, CreationChecksVersionInterfaceAndOutput) {
    void* out = nullptr;
    // Each call has a single thing wrong, so the code returned tells which check refused it:
    // version 0x0800 with a valid interface, then a device interface with a valid version, then no
    // place for the result.
    EXPECT_EQ(DIERR_INVALIDPARAM, DirectInputCreateEx(nullptr, 0x0800, IID_IDirectInput7, &out, nullptr));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(DIERR_NOINTERFACE, DirectInputCreateEx(nullptr, 0x0700, IID_IDirectInputDevice7, &out, nullptr));
    EXPECT_EQ(E_POINTER, DirectInputCreateEx(nullptr, 0x0700, IID_IDirectInput7, nullptr, nullptr));
}

TEST_F(DInputTest, EnumerationListsDevicesInOrderWithFilters) {
    be->AddKeyboard();
    be->AddMouse();
    be->AddPad("Pad One");
    be->AddWheel("Wheel Two");
    struct Seen {
        std::vector<std::string> names;
        std::vector<DWORD> types;
    };
    // Runs one enumeration with the given type filter and flags and returns the names and types in
    // the order the callback saw them. The callback always continues, so the lists are complete
    // for that filter.
    auto collect = [&](DWORD type, DWORD flags) {
        Seen s;
        EXPECT_EQ(DI_OK, di->EnumDevices(
                             type,
                             [](const DIDEVICEINSTANCE* inst, void* ref) -> BOOL {
                                 auto* s = static_cast<Seen*>(ref);
                                 s->names.push_back(inst->tszProductName);
                                 s->types.push_back(inst->dwDevType);
                                 return DIENUM_CONTINUE;
                             },
                             &s, flags));
        return s;
    };
    Seen all = collect(0, DIEDFL_ATTACHEDONLY);
    EXPECT_EQ((std::vector<std::string>{"Keyboard", "Mouse", "Pad One", "Wheel Two"}), all.names);
    // A wheel keeps the main type joystick and is told apart by its subtype, held in the next byte
    // of dwDevType. That is why the joystick filter below finds both the pad and the wheel.
    EXPECT_EQ(DIDEVTYPEJOYSTICK_WHEEL, GET_DIDEVICE_SUBTYPE(all.types[3]));
    EXPECT_EQ(DIDEVTYPE_JOYSTICK, GET_DIDEVICE_TYPE(all.types[2]));
    EXPECT_EQ((std::vector<std::string>{"Pad One", "Wheel Two"}), collect(DIDEVTYPE_JOYSTICK, 0).names);
    // Type 0 lets every kind through, so the force feedback flag alone does the filtering here: of
    // the four devices only the wheel remains.
    EXPECT_EQ((std::vector<std::string>{"Wheel Two"}), collect(0, DIEDFL_FORCEFEEDBACK).names);

    // Four devices are attached, but the callback asks to stop at once, so it must have been
    // called exactly one time.
    int calls = 0;
    di->EnumDevices(
        0,
        [](const DIDEVICEINSTANCE*, void* ref) -> BOOL {
            ++*static_cast<int*>(ref);
            return DIENUM_STOP;
        },
        &calls, 0);
    EXPECT_EQ(1, calls);
    EXPECT_EQ(DIERR_INVALIDPARAM, di->EnumDevices(0, nullptr, nullptr, 0));
}

TEST_F(DInputTest, CreateDeviceBySystemGuidInstanceOrNot) {
    be->AddPad("Pad");
    IDirectInputDevice7* dev = nullptr;
    // GUID_SysKeyboard is a fixed name and not a promise that a keyboard exists. The same
    // DirectInput object succeeds once one is added below, so the lookup is made at each call and
    // not from a list kept since creation.
    EXPECT_EQ(DIERR_DEVICENOTREG, di->CreateDevice(GUID_SysKeyboard, &dev, nullptr)) << "no keyboard attached";
    // GUID_Sine names an effect type, not a device, so it is refused like an unknown device, and
    // the output pointer is still null after both failures.
    EXPECT_EQ(DIERR_DEVICENOTREG, di->CreateDevice(GUID_Sine, &dev, nullptr));
    EXPECT_EQ(nullptr, dev);
    be->AddKeyboard();
    ASSERT_EQ(DI_OK, di->CreateDevice(GUID_SysKeyboard, &dev, nullptr));
    DIDEVICEINSTANCE inst{};
    // The caller states the record's size before the call; LongNamesAreCutToTheRecord shows a
    // wrong size being refused.
    inst.dwSize = sizeof inst;
    EXPECT_EQ(DI_OK, dev->GetDeviceInfo(&inst));
    EXPECT_EQ(DIDEVTYPE_KEYBOARD, GET_DIDEVICE_TYPE(inst.dwDevType));
    IDirectInputDevice7* second = nullptr;
    // Asking for the older interface gives the same object with one more reference. The count is
    // then 2, so releasing through second leaves 1 and the last Release below ends the object. The
    // device is not in the fixture's list for that reason.
    EXPECT_EQ(DI_OK, dev->QueryInterface(IID_IDirectInputDevice2, reinterpret_cast<void**>(&second)));
    EXPECT_EQ(dev, second);
    EXPECT_EQ(1u, second->Release());
    dev->Release();
}

TEST_F(DInputTest, RefusedDeviceCannotBeCreated) {
    uint32_t id = be->AddPad("Broken");
    be->RefuseCreation(id, true);
    IDirectInputDevice7* dev = nullptr;
    // Any failure code will do here. What callers depend on is that the output pointer stays null,
    // so that no half-made device is used or leaked.
    EXPECT_TRUE(FAILED(di->CreateDevice(InstanceOf(di, 0), &dev, nullptr)));
    EXPECT_EQ(nullptr, dev);
}

TEST_F(DInputTest, LongNamesAreCutToTheRecord) {
    std::string longName(400, 'n');
    be->AddPad(longName);
    IDirectInputDevice7* dev = Make(0, &c_dfDIJoystick, DISCL_EXCLUSIVE | DISCL_FOREGROUND);
    DIDEVICEINSTANCE inst{};
    inst.dwSize = sizeof inst;
    ASSERT_EQ(DI_OK, dev->GetDeviceInfo(&inst));
    // The name field holds MAX_PATH characters, 260 with the terminator. Of the 400 letters 259
    // are kept, and strlen also shows that the cut name is still terminated.
    EXPECT_EQ(259u, std::strlen(inst.tszProductName));
    // 12 is not the size of the record, so the call must be refused even though the buffer itself
    // is large enough.
    inst.dwSize = 12;
    EXPECT_EQ(DIERR_INVALIDPARAM, dev->GetDeviceInfo(&inst));
}

TEST_F(DInputTest, AcquireRules) {
    be->AddPad("Pad");
    IDirectInputDevice7* dev = nullptr;
    // The device is created by hand because Make would set the data format and cooperative level,
    // and this test needs to see what happens without them.
    ASSERT_EQ(DI_OK, di->CreateDevice(InstanceOf(di, 0), &dev, nullptr));
    devices.push_back(dev);
    EXPECT_EQ(DIERR_INVALIDPARAM, dev->Acquire()) << "no data format yet";
    ASSERT_EQ(DI_OK, dev->SetDataFormat(&c_dfDIJoystick));
    EXPECT_EQ(DIERR_INVALIDPARAM,
              dev->SetCooperativeLevel(Window(), DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE | DISCL_FOREGROUND));
    // The level must name one of exclusive and nonexclusive and one of foreground and background.
    // The call above gives both of the first pair; this one gives none of the second.
    EXPECT_EQ(DIERR_INVALIDPARAM, dev->SetCooperativeLevel(Window(), DISCL_EXCLUSIVE));
    ASSERT_EQ(DI_OK, dev->SetCooperativeLevel(Window(), DISCL_EXCLUSIVE | DISCL_FOREGROUND));

    be->SetFocus(false);
    EXPECT_EQ(DIERR_OTHERAPPHASPRIO, dev->Acquire()) << "a foreground device needs the focus";
    be->SetFocus(true);
    EXPECT_EQ(DI_OK, dev->Acquire());
    // Acquisition does not nest: a second Acquire succeeds without doing anything, and the single
    // Unacquire further down is enough to let the device go, since the one after it has no effect
    // either.
    EXPECT_EQ(DI_NOEFFECT, dev->Acquire());

    // While acquired the format, level and axis mode are fixed.
    EXPECT_EQ(DIERR_ACQUIRED, dev->SetDataFormat(&c_dfDIJoystick));
    EXPECT_EQ(DIERR_ACQUIRED, dev->SetCooperativeLevel(Window(), DISCL_NONEXCLUSIVE | DISCL_FOREGROUND));
    DIPROPDWORD mode{};
    // The header carries the size of the whole record, its own size, the object and how the object
    // is named. DIPH_DEVICE with object 0 addresses the device as a whole.
    mode.diph = {sizeof mode, sizeof mode.diph, 0, DIPH_DEVICE};
    mode.dwData = DIPROPAXISMODE_REL;
    EXPECT_EQ(DIERR_ACQUIRED, dev->SetProperty(DIPROP_AXISMODE, &mode.diph));

    // A second exclusive object on the same device is refused until the first lets go.
    IDirectInputDevice7* other = Make(0, &c_dfDIJoystick, DISCL_EXCLUSIVE | DISCL_FOREGROUND);
    // Exclusive access is settled between device objects, so two of them in one program shut each
    // other out just as two programs would. Once dev lets go, other gets the device.
    EXPECT_EQ(DIERR_OTHERAPPHASPRIO, other->Acquire());
    EXPECT_EQ(DI_OK, dev->Unacquire());
    EXPECT_EQ(DI_NOEFFECT, dev->Unacquire());
    EXPECT_EQ(DI_OK, other->Acquire());
    // The same call was refused while dev was acquired. It succeeds now although other holds the
    // device, so the lock on settings belongs to the object and not to the device behind it.
    EXPECT_EQ(DI_OK, dev->SetProperty(DIPROP_AXISMODE, &mode.diph));
}

TEST_F(DInputTest, FocusLossUnacquiresForegroundDevicesOnly) {
    be->AddKeyboard();
    be->AddPad("Pad");
    // Indexes follow the order of adding: the keyboard is 0, the pad 1.
    IDirectInputDevice7* fg = Make(1, &c_dfDIJoystick, DISCL_EXCLUSIVE | DISCL_FOREGROUND);
    IDirectInputDevice7* bg = Make(0, &c_dfDIKeyboard, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND);
    ASSERT_EQ(DI_OK, fg->Acquire());
    ASSERT_EQ(DI_OK, bg->Acquire());
    be->SetFocus(false);
    DIJOYSTATE js;
    uint8_t keys[256];
    // The first call after the loss gets DIERR_INPUTLOST, and later ones get DIERR_NOTACQUIRED
    // until the device is acquired again. The order of these two checks matters, because the first
    // one uses up the message.
    EXPECT_EQ(DIERR_INPUTLOST, fg->Poll()) << "the loss is told once";
    EXPECT_EQ(DIERR_NOTACQUIRED, fg->Poll());
    EXPECT_EQ(DIERR_NOTACQUIRED, fg->GetDeviceState(sizeof js, &js));
    EXPECT_EQ(DIERR_OTHERAPPHASPRIO, fg->Acquire());
    EXPECT_EQ(DI_OK, bg->GetDeviceState(sizeof keys, keys));
    be->SetFocus(true);
    // DI_OK, and not DI_NOEFFECT, shows that the return of the focus did not acquire the device by
    // itself. The program has to call Acquire again.
    EXPECT_EQ(DI_OK, fg->Acquire());
    EXPECT_EQ(DI_OK, fg->Poll());
}

TEST_F(DInputTest, UnpluggedDeviceIsLost) {
    uint32_t id = be->AddPad("Pad");
    IDirectInputDevice7* dev = Make(0, &c_dfDIJoystick, DISCL_EXCLUSIVE | DISCL_FOREGROUND);
    // The GUID is taken while the pad is still listed; after Unplug the enumeration could no
    // longer supply it.
    GUID instance = InstanceOf(di, 0);
    EXPECT_EQ(DI_OK, di->GetDeviceStatus(instance));
    ASSERT_EQ(DI_OK, dev->Acquire());
    be->Unplug(id);
    EXPECT_EQ(DIERR_INPUTLOST, dev->Poll());
    // An unplugged device has its own code here, so a caller can tell it from a lost focus, where
    // Acquire answers DIERR_OTHERAPPHASPRIO and may succeed later.
    EXPECT_EQ(DIERR_UNPLUGGED, dev->Acquire());
    DIDEVCAPS caps{};
    caps.dwSize = sizeof caps;
    // The device object outlives the hardware: its capabilities can still be asked for, with only
    // the attached flag telling of the loss.
    ASSERT_EQ(DI_OK, dev->GetCapabilities(&caps));
    EXPECT_EQ(0u, caps.dwFlags & DIDC_ATTACHED);
    EXPECT_EQ(DI_NOEFFECT, di->GetDeviceStatus(instance)) << "not attached";
    EXPECT_EQ(GUID_NULL, InstanceOf(di, 0)) << "no longer listed";
}

// What a device reads with nothing held is its back end's, in the data
// format set: a wheel's pedals released at the top of their range; in
// relative axis mode no axis moves; a keyboard's keys up. Pulled out, the
// device still tells it.
TEST_F(DInputTest, RestStateIsTheBackEndsInTheDataFormat) {
    DeviceDesc wheel;
    // The main type is in the low byte and the subtype in the byte above it, hence the shift by 8.
    wheel.type = DIDEVTYPE_JOYSTICK | (DIDEVTYPEJOYSTICK_WHEEL << 8);
    wheel.instanceName = wheel.productName = "Wheel";
    wheel.axes = 0x07;
    wheel.buttons = 8;
    wheel.povs = 1;
    wheel.rest = CentredJoystick();
    // Two axes rest at the top of the range while the rest of the record is centred, so an answer
    // that took every axis to rest in the middle would fail the comparison.
    wheel.rest.lY = wheel.rest.lZ = 65535;
    const uint32_t id = be->AddDevice(wheel);
    be->AddKeyboard();
    IDirectInputDevice7* dev = nullptr;
    ASSERT_EQ(DI_OK, di->CreateDevice(InstanceOf(di, 0), &dev, nullptr));
    devices.push_back(dev);
    DIJOYSTATE s;
    EXPECT_EQ(DIERR_NOTINITIALIZED, dev->GetRestState(sizeof s, &s)) << "no data format yet";
    ASSERT_EQ(DI_OK, dev->SetDataFormat(&c_dfDIJoystick));
    // The size passed must be that of the data format's record. The mouse record is smaller than
    // the joystick one set above, so it is refused.
    EXPECT_EQ(DIERR_INVALIDPARAM, dev->GetRestState(sizeof(DIMOUSESTATE), &s));
    EXPECT_EQ(E_POINTER, dev->GetRestState(sizeof s, nullptr));
    // The record is filled with a pattern first. Any byte the call failed to write would keep 0x55
    // and show up in the comparison of the whole record.
    std::memset(&s, 0x55, sizeof s);
    ASSERT_EQ(DI_OK, dev->GetRestState(sizeof s, &s));
    EXPECT_EQ(0, std::memcmp(&s, &wheel.rest, sizeof s));
    be->Unplug(id);
    std::memset(&s, 0x55, sizeof s);
    ASSERT_EQ(DI_OK, dev->GetRestState(sizeof s, &s));
    EXPECT_EQ(0, std::memcmp(&s, &wheel.rest, sizeof s)) << "pulled out";
    DIPROPDWORD mode{};
    mode.diph = {sizeof mode, sizeof mode.diph, 0, DIPH_DEVICE};
    mode.dwData = DIPROPAXISMODE_REL;
    ASSERT_EQ(DI_OK, dev->SetProperty(DIPROP_AXISMODE, &mode.diph));
    ASSERT_EQ(DI_OK, dev->GetRestState(sizeof s, &s));
    DIJOYSTATE still = wheel.rest;
    // The record begins with its eight axis values, six axes and two sliders, each a LONG. Only
    // these are cleared: in relative mode an axis at rest reports no change, while the hat and
    // buttons keep their resting values.
    std::memset(&still, 0, sizeof(LONG) * 8);
    EXPECT_EQ(0, std::memcmp(&s, &still, sizeof s)) << "relative axes: no change";

    // The keyboard was added second but is number 0 now, because the unplugged wheel is no longer
    // counted.
    IDirectInputDevice7* kb = Make(0, &c_dfDIKeyboard, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
    // A key is held down on purpose: the rest state must come back as all keys up, whatever is
    // pressed at the moment. The device has not been acquired either, so GetRestState does not
    // need that.
    be->SetKey(DIK_A, true);
    uint8_t keys[256];
    std::memset(keys, 0x55, sizeof keys);
    ASSERT_EQ(DI_OK, kb->GetRestState(sizeof keys, keys));
    EXPECT_EQ(std::vector<uint8_t>(256, 0), std::vector<uint8_t>(keys, keys + 256));
}

TEST_F(DInputTest, GetDeviceStateChecksSizeAndFormat) {
    be->AddKeyboard();
    IDirectInputDevice7* dev = nullptr;
    ASSERT_EQ(DI_OK, di->CreateDevice(GUID_SysKeyboard, &dev, nullptr));
    devices.push_back(dev);
    uint8_t keys[256];
    // The checks come in a fixed order: a missing data format is reported before missing
    // acquisition, and the size and pointer are only tried once the device is acquired.
    EXPECT_EQ(DIERR_NOTINITIALIZED, dev->GetDeviceState(sizeof keys, keys));
    ASSERT_EQ(DI_OK, dev->SetDataFormat(&c_dfDIKeyboard));
    EXPECT_EQ(DIERR_NOTACQUIRED, dev->GetDeviceState(sizeof keys, keys));
    // No cooperative level was set, yet Acquire succeeds, so a device has a usable level from the
    // start. The data format is the one setting that must come first.
    ASSERT_EQ(DI_OK, dev->Acquire());
    EXPECT_EQ(DIERR_INVALIDPARAM, dev->GetDeviceState(80, keys));
    EXPECT_EQ(E_POINTER, dev->GetDeviceState(sizeof keys, nullptr));
    be->SetKey(DIK_LEFT, true);
    be->SetKey(DIK_A, true);
    ASSERT_EQ(DI_OK, dev->GetDeviceState(sizeof keys, keys));
    // All 256 entries are checked, not just the two held keys, so a key landing at a wrong scan
    // code is noticed. A pressed key reads exactly 0x80.
    for (int k = 0; k < 256; ++k)
        EXPECT_EQ((k == DIK_LEFT || k == DIK_A) ? 0x80 : 0, keys[k]) << "scan code " << k;
    EXPECT_EQ(DI_NOEFFECT, dev->Poll()) << "a keyboard is not a polled device";
}

TEST_F(DInputTest, KeyboardFramesAreTakenOnePerRead) {
    be->AddKeyboard();
    IDirectInputDevice7* dev = Make(0, &c_dfDIKeyboard, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
    ASSERT_EQ(DI_OK, dev->Acquire());
    uint8_t frame[256] = {};
    for (int f = 0; f < 3; ++f) {
        // The same buffer is refilled for each frame, so the test relies on QueueKeys copying it.
        // Frame 0 holds only the key 1, frame 1 only 2 and frame 2 only 3.
        std::memset(frame, 0, sizeof frame);
        frame[DIK_1 + f] = 0x80;
        be->QueueKeys(frame);
    }
    uint8_t keys[256];
    // Four reads are made of three frames, with no Poll between them: GetDeviceState itself moves
    // the keyboard on. The keys read are 1, 2, 3 and 3 again, because an empty queue leaves the
    // last frame in force.
    for (int f = 0; f < 4; ++f) {
        ASSERT_EQ(DI_OK, dev->GetDeviceState(sizeof keys, keys));
        int expected = DIK_1 + (f < 3 ? f : 2);  // the last frame stays
        for (int k = DIK_1; k <= DIK_3; ++k)
            EXPECT_EQ(k == expected ? 0x80 : 0, keys[k]) << "read " << f;
    }
}

TEST_F(DInputTest, MouseReportsDeltasInRelativeModeAndTotalsInAbsolute) {
    be->AddMouse();
    IDirectInputDevice7* dev = nullptr;
    ASSERT_EQ(DI_OK, di->CreateDevice(GUID_SysMouse, &dev, nullptr));
    devices.push_back(dev);
    ASSERT_EQ(DI_OK, dev->SetDataFormat(&c_dfDIMouse));
    DIPROPDWORD mode{};
    mode.diph = {sizeof mode, sizeof mode.diph, 0, DIPH_DEVICE};
    // The mode has not been set by the test, so what is read back is the one that came with the
    // mouse data format.
    ASSERT_EQ(DI_OK, dev->GetProperty(DIPROP_AXISMODE, &mode.diph));
    EXPECT_EQ(DWORD(DIPROPAXISMODE_REL), mode.dwData) << "the mouse format is relative";
    // This movement sets the starting position to (100, 100). In relative mode the count begins at
    // acquisition, so the first read must give 0 and not 100.
    be->MoveMouse(100, 100, 0);  // before acquisition: not reported
    ASSERT_EQ(DI_OK, dev->Acquire());
    DIMOUSESTATE m;
    ASSERT_EQ(DI_OK, dev->GetDeviceState(sizeof m, &m));
    EXPECT_EQ(0, m.lX);
    be->MoveMouse(5, -3, 120);
    be->SetMouseButton(1, true);
    ASSERT_EQ(DI_OK, dev->GetDeviceState(sizeof m, &m));
    EXPECT_EQ(5, m.lX);
    EXPECT_EQ(-3, m.lY);
    EXPECT_EQ(120, m.lZ);
    EXPECT_EQ(0, m.rgbButtons[0]);
    EXPECT_EQ(0x80, m.rgbButtons[1]);
    ASSERT_EQ(DI_OK, dev->GetDeviceState(sizeof m, &m));
    EXPECT_EQ(0, m.lX) << "a delta is reported once";

    // The axis mode is fixed while the device is acquired, so it has to be let go before the
    // switch to absolute.
    ASSERT_EQ(DI_OK, dev->Unacquire());
    mode.dwData = DIPROPAXISMODE_ABS;
    ASSERT_EQ(DI_OK, dev->SetProperty(DIPROP_AXISMODE, &mode.diph));
    ASSERT_EQ(DI_OK, dev->Acquire());
    ASSERT_EQ(DI_OK, dev->GetDeviceState(sizeof m, &m));
    // Absolute mode gives the running total and includes movement from before the acquisition: 100
    // + 5 = 105 and 100 - 3 = 97.
    EXPECT_EQ(105, m.lX);
    EXPECT_EQ(97, m.lY);
    mode.dwData = 7;
    // The device is released first so that the refusal below is for the value 7, which is neither
    // of the two modes, and not for being acquired.
    ASSERT_EQ(DI_OK, dev->Unacquire());
    EXPECT_EQ(DIERR_INVALIDPARAM, dev->SetProperty(DIPROP_AXISMODE, &mode.diph));
}

TEST_F(DInputTest, JoystickFramesAdvancePerPollAndRelativeModeGivesChanges) {
    uint32_t id = be->AddPad("Pad");
    IDirectInputDevice7* dev = Make(0, &c_dfDIJoystick, DISCL_EXCLUSIVE | DISCL_FOREGROUND);
    // Both frames start from the centred record, so each differs from rest only in the fields set
    // below, and b has its hat centred and its buttons up again.
    DIJOYSTATE a = ScriptedBackend::CentredJoystick(), b = a;
    a.lX = 0;
    a.rgbButtons[3] = 0x80;
    a.rgdwPOV[0] = 9000;
    b.lX = 65535;
    be->QueueJoystick(id, a);
    be->QueueJoystick(id, b);
    ASSERT_EQ(DI_OK, dev->Acquire());
    DIJOYSTATE s;
    ASSERT_EQ(DI_OK, dev->GetDeviceState(sizeof s, &s));
    // Acquire takes nothing from the queue. Frame a is only seen after the first Poll, and reading
    // the state any number of times does not move a joystick on.
    EXPECT_EQ(32767, s.lX) << "no poll yet: the resting state";
    EXPECT_EQ(DIJOY_POVCENTERED, s.rgdwPOV[0]);
    ASSERT_EQ(DI_OK, dev->Poll());
    ASSERT_EQ(DI_OK, dev->GetDeviceState(sizeof s, &s));
    EXPECT_EQ(0, s.lX);
    EXPECT_EQ(0x80, s.rgbButtons[3]);
    EXPECT_EQ(9000u, s.rgdwPOV[0]);
    // The first of these two polls takes frame b; the second finds the queue empty and keeps it.
    // Both still count, so the back end has seen three polls by the end.
    ASSERT_EQ(DI_OK, dev->Poll());
    ASSERT_EQ(DI_OK, dev->Poll());
    ASSERT_EQ(DI_OK, dev->GetDeviceState(sizeof s, &s));
    EXPECT_EQ(65535, s.lX) << "the last frame stays";
    EXPECT_EQ(3, be->Polls(id));

    ASSERT_EQ(DI_OK, dev->Unacquire());
    DIPROPDWORD mode{};
    mode.diph = {sizeof mode, sizeof mode.diph, 0, DIPH_DEVICE};
    mode.dwData = DIPROPAXISMODE_REL;
    ASSERT_EQ(DI_OK, dev->SetProperty(DIPROP_AXISMODE, &mode.diph));
    ASSERT_EQ(DI_OK, dev->Acquire());
    ASSERT_EQ(DI_OK, dev->GetDeviceState(sizeof s, &s));
    // Acquiring again takes the current position as the new starting point, so the axis reads 0
    // although it stands at 65535.
    EXPECT_EQ(0, s.lX);
    DIJOYSTATE c = b;
    c.lX = 60000;
    c.lY = 40000;
    // SetJoystick changes the current state directly, so the next read shows it without a Poll.
    // The changes are 60000 - 65535 = -5535 on X, and on Y 40000 less the centre 32767, or 7233.
    be->SetJoystick(id, c);
    ASSERT_EQ(DI_OK, dev->GetDeviceState(sizeof s, &s));
    EXPECT_EQ(-5535, s.lX);
    EXPECT_EQ(40000 - 32767, s.lY);
}

TEST_F(DInputTest, CapabilitiesAndObjectsFollowTheDescription) {
    be->AddPad("Pad");  // x, y, rx, ry; 12 buttons; 1 hat
    IDirectInputDevice7* dev = Make(0, &c_dfDIJoystick, DISCL_EXCLUSIVE | DISCL_FOREGROUND);
    DIDEVCAPS caps{};
    caps.dwSize = sizeof caps;
    ASSERT_EQ(DI_OK, dev->GetCapabilities(&caps));
    EXPECT_EQ(4u, caps.dwAxes);
    EXPECT_EQ(12u, caps.dwButtons);
    EXPECT_EQ(1u, caps.dwPOVs);
    EXPECT_TRUE(caps.dwFlags & DIDC_ATTACHED);
    EXPECT_TRUE(caps.dwFlags & DIDC_POLLEDDEVICE);
    EXPECT_FALSE(caps.dwFlags & DIDC_FORCEFEEDBACK);

    // Offsets are positions in the joystick data format. The cases try each side of what the pad
    // has: button 11 is the last of twelve and 12 is absent. Offset 2 lies inside the X axis
    // instead of at the start of an object, and 80 is just past the end of the record.
    struct Case {
        DWORD offset;
        bool found;
    } cases[] = {{DIJOFS_X, true},
                 {DIJOFS_Y, true},
                 {DIJOFS_Z, false},
                 {DIJOFS_RX, true},
                 {DIJOFS_RY, true},
                 {DIJOFS_RZ, false},
                 {DIJOFS_SLIDER(0), false},
                 {DIJOFS_POV(0), true},
                 {DIJOFS_POV(1), false},
                 {DIJOFS_BUTTON(0), true},
                 {DIJOFS_BUTTON(11), true},
                 {DIJOFS_BUTTON(12), false},
                 {2, false},
                 {80, false}};
    for (const Case& c : cases) {
        DIDEVICEOBJECTINSTANCE obj{};
        obj.dwSize = sizeof obj;
        HRESULT hr = dev->GetObjectInfo(&obj, c.offset, DIPH_BYOFFSET);
        EXPECT_EQ(c.found ? DI_OK : DIERR_OBJECTNOTFOUND, hr) << "offset " << c.offset;
        if (c.found) {
            EXPECT_EQ(c.offset, obj.dwOfs);
        }
    }
    DIPROPRANGE range{};
    range.diph = {sizeof range, sizeof range.diph, 0, DIPH_DEVICE};
    // No range was set by the test, so this is the default one, and it matches the 0 to 65535 used
    // by the scripted frames.
    ASSERT_EQ(DI_OK, dev->GetProperty(DIPROP_RANGE, &range.diph));
    EXPECT_EQ(0, range.lMin);
    EXPECT_EQ(65535, range.lMax);
}

// ---- effects against the fake haptic device ----

class DInputEffectTest : public DInputTest {
protected:
    // The wheel is the first device of every effect test, so it is number 0 for Make. It is left
    // unacquired, since whether an effect is downloaded at creation depends on that; tests call
    // Acquire when they want it.
    void SetUp() override {
        DInputTest::SetUp();
        wheel = be->AddWheel("Wheel");
        dev = Make(0, &c_dfDIJoystick, DISCL_EXCLUSIVE | DISCL_FOREGROUND);
        periodic = {5000, 0, 0, 100000};
    }
    IDirectInputEffect* CreateSine() {
        DIEFFECT e = SineOn(axes, dir, &periodic);
        IDirectInputEffect* fx = nullptr;
        HRESULT hr = dev->CreateEffect(GUID_Sine, &e, &fx, nullptr);
        // SUCCEEDED is used instead of comparing with DI_OK because DI_DOWNLOADSKIPPED, the answer
        // while the device is not acquired, is also a success and comes with a valid effect.
        EXPECT_TRUE(SUCCEEDED(hr)) << std::hex << hr;
        return Track(fx);
    }
    uint32_t wheel = 0;
    IDirectInputDevice7* dev = nullptr;
    DWORD axes[2] = {DIJOFS_X, DIJOFS_Y};
    // A polar direction uses the first entry only, in hundredths of a degree: 9000 is 90 degrees.
    // The second entry is 0.
    LONG dir[2] = {9000, 0};
    DIPERIODIC periodic{};
};

TEST_F(DInputEffectTest, EffectIsDownloadedOnlyWhileExclusivelyAcquired) {
    DIEFFECT e = SineOn(axes, dir, &periodic);
    IDirectInputEffect* fx = nullptr;
    // The effect object is made although nothing is sent to the device. It keeps its parameters,
    // and that lets Start download it later.
    EXPECT_EQ(DI_DOWNLOADSKIPPED, dev->CreateEffect(GUID_Sine, &e, &fx, nullptr));
    Track(fx);
    ASSERT_NE(nullptr, fx);
    EXPECT_EQ(0, be->LiveEffects(wheel));
    EXPECT_EQ(DIERR_NOTEXCLUSIVEACQUIRED, fx->Start(1, 0));
    EXPECT_EQ(DIERR_NOTEXCLUSIVEACQUIRED, fx->Download());
    ASSERT_EQ(DI_OK, dev->Acquire());
    // DIES_NODOWNLOAD forbids the download that Start would otherwise make, so an effect that has
    // never been loaded cannot be started this way even when the device is held.
    EXPECT_EQ(DIERR_NOTDOWNLOADED, fx->Start(1, DIES_NODOWNLOAD));
    ASSERT_EQ(DI_OK, fx->Start(1, 0)) << "start downloads first";
    ASSERT_EQ(1, be->LiveEffects(wheel));
    // Exactly two entries, the creation and the start: none of the refused calls above reached the
    // device.
    ASSERT_EQ(2u, be->HapticLog().size());
    const HapticCall create = be->HapticLog()[0];
    EXPECT_EQ(HapticCall::Create, create.op);
    EXPECT_EQ(EffectKind::Sine, create.spec.kind);
    EXPECT_EQ(INFINITE, create.spec.duration);
    EXPECT_EQ(8000u, create.spec.gain);
    EXPECT_EQ(9000, create.spec.direction[0]);
    EXPECT_EQ(2u, create.spec.axisCount);
    // The parameters are kept as raw bytes, so they are copied into a typed record instead of
    // being read through a cast pointer.
    DIPERIODIC sent;
    std::memcpy(&sent, create.spec.params, sizeof sent);
    EXPECT_EQ(5000u, sent.dwMagnitude);
    EXPECT_EQ(100000u, sent.dwPeriod);
    EXPECT_EQ(HapticCall::Start, be->HapticLog()[1].op);
    EXPECT_TRUE(be->Playing(wheel, create.handle));
    DWORD status = 0;
    EXPECT_EQ(DI_OK, fx->GetEffectStatus(&status));
    EXPECT_EQ(DWORD(DIEGES_PLAYING), status);
    EXPECT_EQ(DI_OK, fx->Stop());
    EXPECT_FALSE(be->Playing(wheel, create.handle));
    EXPECT_EQ(DI_OK, fx->GetEffectStatus(&status));
    EXPECT_EQ(0u, status);
}

TEST_F(DInputEffectTest, ParameterUpdateReachesThePlayingEffect) {
    ASSERT_EQ(DI_OK, dev->Acquire());
    IDirectInputEffect* fx = CreateSine();
    ASSERT_EQ(1, be->LiveEffects(wheel)) << "created while acquired: downloaded at once";
    ASSERT_EQ(DI_OK, fx->Start(1, 0));
    // Only the fields named by the flags are looked at. The others stay zero here, including an
    // axis count of 0 that would be refused at creation, and the direction sent with the update is
    // still the old one.
    DIEFFECT e{};
    e.dwSize = sizeof e;
    e.dwGain = 2500;
    e.dwDuration = 1500000;
    ASSERT_EQ(DI_OK, fx->SetParameters(&e, DIEP_GAIN | DIEP_DURATION));
    // The change must arrive as an update of the loaded effect, not as a new one. The handle in
    // this entry is then checked to be still playing, so the effect was not left stopped by the
    // change.
    const HapticCall last = be->HapticLog().back();
    EXPECT_EQ(HapticCall::Update, last.op);
    EXPECT_EQ(2500u, last.spec.gain);
    EXPECT_EQ(1500000u, last.spec.duration);
    EXPECT_EQ(9000, last.spec.direction[0]) << "unchanged parts stay";
    EXPECT_TRUE(be->Playing(wheel, last.handle));

    DIEFFECT got{};
    got.dwSize = sizeof got;
    ASSERT_EQ(DI_OK, fx->GetParameters(&got, DIEP_GAIN | DIEP_DURATION));
    EXPECT_EQ(2500u, got.dwGain);
    EXPECT_EQ(1500000u, got.dwDuration);
}

TEST_F(DInputEffectTest, BadDescriptionsAreRefused) {
    // Each case damages one field of an otherwise valid description, so its error can come from
    // that field alone. The device is not acquired: a good description would have returned
    // DI_DOWNLOADSKIPPED.
    struct Case {
        const char* what;
        void (*spoil)(DIEFFECT&);
        HRESULT expected;
    } cases[] = {
        {"wrong record size", [](DIEFFECT& e) { e.dwSize = 40; }, DIERR_INVALIDPARAM},
        {"gain above nominal", [](DIEFFECT& e) { e.dwGain = 10001; }, DIERR_INVALIDPARAM},
        {"parameter size", [](DIEFFECT& e) { e.cbTypeSpecificParams = 4; }, DIERR_INVALIDPARAM},
        {"no parameters", [](DIEFFECT& e) { e.lpvTypeSpecificParams = nullptr; }, DIERR_INVALIDPARAM},
        {"three axes", [](DIEFFECT& e) { e.cAxes = 3; }, DIERR_INVALIDPARAM},
        {"no axes", [](DIEFFECT& e) { e.cAxes = 0; }, DIERR_INVALIDPARAM},
        {"axis the device lacks", [](DIEFFECT& e) { e.rgdwAxes[1] = DIJOFS_RZ; }, DIERR_INVALIDPARAM},
        {"no coordinate system", [](DIEFFECT& e) { e.dwFlags = DIEFF_OBJECTOFFSETS; }, DIERR_INVALIDPARAM},
        {"axes not by offset", [](DIEFFECT& e) { e.dwFlags = DIEFF_POLAR; }, DIERR_INVALIDPARAM},
    };
    for (const Case& c : cases) {
        // The axes are made afresh for each case because one of them writes through the record's
        // pointer. With the shared array of the fixture, that damage would carry over into the
        // cases after it.
        DWORD ax[2] = {DIJOFS_X, DIJOFS_Y};
        DIEFFECT e = SineOn(ax, dir, &periodic);
        c.spoil(e);
        IDirectInputEffect* fx = nullptr;
        EXPECT_EQ(c.expected, dev->CreateEffect(GUID_Sine, &e, &fx, nullptr)) << c.what;
        EXPECT_EQ(nullptr, fx) << c.what;
    }
    DIEFFECT e = SineOn(axes, dir, &periodic);
    IDirectInputEffect* fx = nullptr;
    EXPECT_EQ(DIERR_DEVICENOTREG, dev->CreateEffect(GUID_Button, &e, &fx, nullptr)) << "not an effect type";

    // Conditions take one block, or one per axis.
    DICONDITION cond[2] = {};
    e.lpvTypeSpecificParams = cond;
    // One condition block is 24 bytes, so 48 gives each of the two axes its own and 24 serves
    // both. The 36 tried last is one block and a half, and is refused.
    e.cbTypeSpecificParams = sizeof cond;
    EXPECT_EQ(DI_DOWNLOADSKIPPED, dev->CreateEffect(GUID_Spring, &e, &fx, nullptr));
    Track(fx);
    e.cbTypeSpecificParams = sizeof cond[0];
    // The spring is already in the fixture's list. The pointer is cleared so that a failed second
    // creation cannot put the same effect there twice.
    fx = nullptr;
    EXPECT_EQ(DI_DOWNLOADSKIPPED, dev->CreateEffect(GUID_Damper, &e, &fx, nullptr));
    Track(fx);
    e.cbTypeSpecificParams = 36;
    EXPECT_EQ(DIERR_INVALIDPARAM, dev->CreateEffect(GUID_Friction, &e, &fx, nullptr));
}

TEST_F(DInputEffectTest, DeviceWithoutForceFeedbackHasNoEffects) {
    be->AddPad("Plain pad");
    IDirectInputDevice7* pad = Make(1, &c_dfDIJoystick, DISCL_EXCLUSIVE | DISCL_FOREGROUND);
    // The pad is acquired exclusively first, so the refusals below are due to the missing force
    // feedback and not to missing acquisition.
    ASSERT_EQ(DI_OK, pad->Acquire());
    DIEFFECT e = SineOn(axes, dir, &periodic);
    IDirectInputEffect* fx = nullptr;
    EXPECT_EQ(DIERR_DEVICENOTREG, pad->CreateEffect(GUID_Sine, &e, &fx, nullptr));
    EXPECT_EQ(DIERR_UNSUPPORTED, pad->SendForceFeedbackCommand(DISFFC_RESET));
}

TEST_F(DInputEffectTest, FocusLossStopsAndUnloadsEffects) {
    ASSERT_EQ(DI_OK, dev->Acquire());
    IDirectInputEffect* fx = CreateSine();
    ASSERT_EQ(DI_OK, fx->Start(1, 0));
    // The log is emptied so that the single Stop and Destroy counted below come from the loss of
    // focus alone.
    be->ClearHapticLog();
    be->SetFocus(false);
    // Starts at 1 so that the 0 checked below must have been written by the call.
    DWORD status = 1;
    EXPECT_EQ(DI_OK, fx->GetEffectStatus(&status));
    EXPECT_EQ(0u, status);
    EXPECT_EQ(0, be->LiveEffects(wheel)) << "the rumble must not go on in the background";
    EXPECT_EQ(1, Count(HapticCall::Stop));
    EXPECT_EQ(1, Count(HapticCall::Destroy));
    EXPECT_EQ(DIERR_NOTEXCLUSIVEACQUIRED, fx->Start(1, 0));
    be->SetFocus(true);
    ASSERT_EQ(DI_OK, dev->Acquire());
    EXPECT_EQ(DI_OK, fx->Start(1, 0)) << "downloaded again with the parameters it had";
    EXPECT_EQ(1, be->LiveEffects(wheel));
    // The last entry is the start and the one before it the new creation. The effect object kept
    // its parameters while it was unloaded, so the caller does not need to set them again.
    EXPECT_EQ(EffectKind::Sine, be->HapticLog()[be->HapticLog().size() - 2].spec.kind);
}

TEST_F(DInputEffectTest, CommandsNeedExclusiveAcquisition) {
    DWORD state = 0;
    EXPECT_EQ(DIERR_NOTEXCLUSIVEACQUIRED, dev->SendForceFeedbackCommand(DISFFC_STOPALL));
    EXPECT_EQ(DIERR_NOTEXCLUSIVEACQUIRED, dev->GetForceFeedbackState(&state));
    ASSERT_EQ(DI_OK, dev->Acquire());
    // A command is exactly one flag: two together are refused, and so is none.
    EXPECT_EQ(DIERR_INVALIDPARAM, dev->SendForceFeedbackCommand(DISFFC_RESET | DISFFC_STOPALL));
    EXPECT_EQ(DIERR_INVALIDPARAM, dev->SendForceFeedbackCommand(0));
    IDirectInputEffect* a = CreateSine();
    IDirectInputEffect* b = CreateSine();
    ASSERT_EQ(DI_OK, a->Start(1, 0));
    ASSERT_EQ(DI_OK, b->Start(1, 0));
    ASSERT_EQ(DI_OK, dev->SendForceFeedbackCommand(DISFFC_STOPALL));
    ASSERT_EQ(DI_OK, dev->GetForceFeedbackState(&state));
    EXPECT_TRUE(state & DIGFFS_STOPPED);
    // Stopping everything leaves the effects loaded, so they can be started again at once. The
    // reset further down is stronger and unloads them.
    EXPECT_EQ(2, be->LiveEffects(wheel));
    ASSERT_EQ(DI_OK, a->Start(1, DIES_SOLO));
    // Effect a was started alone just before. Starting b alone must end a, which the two status
    // reads then tell apart.
    ASSERT_EQ(DI_OK, b->Start(1, DIES_SOLO));
    DWORD sa = 0, sb = 0;
    a->GetEffectStatus(&sa);
    b->GetEffectStatus(&sb);
    EXPECT_EQ(0u, sa) << "a solo start stops the others";
    EXPECT_EQ(DWORD(DIEGES_PLAYING), sb);
    ASSERT_EQ(DI_OK, dev->SendForceFeedbackCommand(DISFFC_RESET));
    EXPECT_EQ(0, be->LiveEffects(wheel));
    EXPECT_EQ(DWORD(DISFFC_RESET), be->HapticLog().back().value);
}

TEST_F(DInputEffectTest, DeviceFullAndGainAndAutocenter) {
    be->SetEffectCapacity(1);
    ASSERT_EQ(DI_OK, dev->Acquire());
    // This fills the only place the device has. The next creation fails and leaves no object
    // behind, in contrast to one made while not acquired, which succeeds without a download.
    CreateSine();
    DIEFFECT e = SineOn(axes, dir, &periodic);
    IDirectInputEffect* second = nullptr;
    EXPECT_EQ(DIERR_DEVICEFULL, dev->CreateEffect(GUID_Sine, &e, &second, nullptr));
    EXPECT_EQ(nullptr, second);
    EXPECT_EQ(1, be->LiveEffects(wheel));
    DIPROPDWORD p{};
    p.diph = {sizeof p, sizeof p.diph, 0, DIPH_DEVICE};
    p.dwData = 5000;
    EXPECT_EQ(DI_OK, dev->SetProperty(DIPROP_FFGAIN, &p.diph));
    EXPECT_EQ(5000u, be->Gain(wheel));
    // Gain goes up to 10000, so 10001 is the first value out of range.
    p.dwData = 10001;
    EXPECT_EQ(DIERR_INVALIDPARAM, dev->SetProperty(DIPROP_FFGAIN, &p.diph));
    p.dwData = DIPROPAUTOCENTER_OFF;
    // The gain could be changed while the device was acquired, but autocentering cannot: it takes
    // an Unacquire first, and the same record is then accepted.
    EXPECT_EQ(DIERR_ACQUIRED, dev->SetProperty(DIPROP_AUTOCENTER, &p.diph));
    ASSERT_EQ(DI_OK, dev->Unacquire());
    EXPECT_EQ(DI_OK, dev->SetProperty(DIPROP_AUTOCENTER, &p.diph));
    EXPECT_FALSE(be->Autocenter(wheel));
}

TEST_F(DInputEffectTest, DirectionsConvertToPolar) {
    ASSERT_EQ(DI_OK, dev->Acquire());
    // Cartesian directions become angles in hundredths of a degree, clockwise from (0, -1), which
    // is 0. So (1, 0) gives 9000, (0, 5) gives 18000 and (1, -1) gives 4500. The length of the
    // vector plays no part, and a polar angle passes unchanged.
    struct Case {
        DWORD flags;
        LONG x, y;
        LONG polar;
    } cases[] = {
        {DIEFF_POLAR, 27000, 0, 27000}, {DIEFF_CARTESIAN, 0, -1, 0},     {DIEFF_CARTESIAN, 1, 0, 9000},
        {DIEFF_CARTESIAN, 0, 5, 18000}, {DIEFF_CARTESIAN, -3, 0, 27000}, {DIEFF_CARTESIAN, 1, -1, 4500},
    };
    for (const Case& c : cases) {
        LONG d[2] = {c.x, c.y};
        DIEFFECT e = SineOn(axes, d, &periodic);
        e.dwFlags = DIEFF_OBJECTOFFSETS | c.flags;
        IDirectInputEffect* fx = nullptr;
        ASSERT_EQ(DI_OK, dev->CreateEffect(GUID_Sine, &e, &fx, nullptr));
        // The device is acquired, so creating the effect logs its download as the last entry. It
        // is read before Release, while that entry is still the last.
        EXPECT_EQ(c.polar, be->HapticLog().back().spec.direction[0]) << c.x << "," << c.y;
        fx->Release();
    }
}

// ---- SDL key map and conversions ----

struct KeyRow {
    // Used only in failure messages; the checks go by the scan code.
    const char* name;
    uint8_t scan;
};
// Every key the game names, with its DirectInput scan code.
const KeyRow kGameKeys[] = {
    {"ESC", 0x01},        {"1", 0x02},           {"2", 0x03},
    {"3", 0x04},          {"4", 0x05},           {"5", 0x06},
    {"6", 0x07},          {"7", 0x08},           {"8", 0x09},
    {"9", 0x0a},          {"0", 0x0b},           {"MINUS", 0x0c},
    {"EQUAL", 0x0d},      {"BACK", 0x0e},        {"TAB", 0x0f},
    {"Q", 0x10},          {"W", 0x11},           {"E", 0x12},
    {"R", 0x13},          {"T", 0x14},           {"Y", 0x15},
    {"U", 0x16},          {"I", 0x17},           {"O", 0x18},
    {"P", 0x19},          {"LBRACKET", 0x1a},    {"RBRACKET", 0x1b},
    {"ENTER", 0x1c},      {"LCTRL", 0x1d},       {"A", 0x1e},
    {"S", 0x1f},          {"D", 0x20},           {"F", 0x21},
    {"G", 0x22},          {"H", 0x23},           {"J", 0x24},
    {"K", 0x25},          {"L", 0x26},           {"SEMICOLON", 0x27},
    {"APOSTROPHE", 0x28}, {"GRAVE", 0x29},       {"LSHIFT", 0x2a},
    {"BACKSLASH", 0x2b},  {"Z", 0x2c},           {"X", 0x2d},
    {"C", 0x2e},          {"V", 0x2f},           {"B", 0x30},
    {"N", 0x31},          {"M", 0x32},           {"COMMA", 0x33},
    {"PERIOD", 0x34},     {"SLASH", 0x35},       {"RSHIFT", 0x36},
    {"MULTIPLY", 0x37},   {"LALT", 0x38},        {"SPACE", 0x39},
    {"CAPLOCK", 0x3a},    {"F1", 0x3b},          {"F2", 0x3c},
    {"F3", 0x3d},         {"F4", 0x3e},          {"F5", 0x3f},
    {"F6", 0x40},         {"F7", 0x41},          {"F8", 0x42},
    {"F9", 0x43},         {"F10", 0x44},         {"NUMLOCK", 0x45},
    {"SCROLLLOCK", 0x46}, {"NUMPAD7", 0x47},     {"NUMPAD8", 0x48},
    {"NUMPAD9", 0x49},    {"SUBTRACT", 0x4a},    {"NUMPAD4", 0x4b},
    {"NUMPAD5", 0x4c},    {"NUMPAD6", 0x4d},     {"ADD", 0x4e},
    {"NUMPAD1", 0x4f},    {"NUMPAD2", 0x50},     {"NUMPAD3", 0x51},
    {"NUMPAD0", 0x52},    {"DECIMAL", 0x53},     {"F11", 0x57},
    {"F12", 0x58},        {"F13", 0x64},         {"F14", 0x65},
    {"F15", 0x66},        {"KANA", 0x70},        {"CONVERT", 0x79},
    {"NOCONVERT", 0x7b},  {"YEN", 0x7d},         {"NUMPADEQUALS", 0x8d},
    {"CIRCUMFLEX", 0x90}, {"AT", 0x91},          {"COLON", 0x92},
    {"UNDERLINE", 0x93},  {"KANJI", 0x94},       {"STOP", 0x95},
    {"AX", 0x96},         {"UNLABELED", 0x97},   {"NUMPADENTER", 0x9c},
    {"RCTRL", 0x9d},      {"NUMPADCOMMA", 0xb3}, {"DIVIDE", 0xb5},
    {"SYSRQ", 0xb7},      {"RALT", 0xb8},        {"PAUSE", 0xc5},
    {"HOME", 0xc7},       {"UP", 0xc8},          {"PAGEUP", 0xc9},
    {"LEFT", 0xcb},       {"RIGHT", 0xcd},       {"END", 0xcf},
    {"DOWN", 0xd0},       {"PAGEDOWN", 0xd1},    {"INSERT", 0xd2},
    {"DELETE", 0xd3},     {"LWIN", 0xdb},        {"RWIN", 0xdc},
    {"APPS", 0xdd},       {"POWER", 0xde},       {"SLEEP", 0xdf},
    {"QUOTE", 0x56},
};
// Keys of old Japanese keyboards that no key of this platform reports.
const uint8_t kNoKeyHere[] = {0x91, 0x92, 0x93, 0x96, 0x97};

TEST(DInputKeyMap, EveryGameKeyHasAnSDLKeyThatMapsBack) {
    // Guards the table itself: a row added or dropped by accident fails here. The number has to be
    // changed together with the table.
    ASSERT_EQ(124u, sizeof kGameKeys / sizeof kGameKeys[0]);
    for (const KeyRow& k : kGameKeys) {
        bool absent = std::find(std::begin(kNoKeyHere), std::end(kNoKeyHere), k.scan) != std::end(kNoKeyHere);
        int sdl = SDLScancodeFromScanCode(k.scan);
        if (absent) {
            // The exceptions are checked too. If one of these keys gains an SDL key, this fails
            // and the key has to leave kNoKeyHere.
            EXPECT_EQ(0, sdl) << k.name;
            continue;
        }
        ASSERT_NE(0, sdl) << "no SDL key reports SC_" << k.name;
        // The trip goes from scan code to SDL and back and must end where it began. The opposite
        // trip is not asked for, as several SDL keys may give one scan code.
        EXPECT_EQ(k.scan, ScanCodeFromSDL(sdl)) << k.name;
    }
}

TEST(DInputKeyMap, KeysLandAtTheirPositions) {
    // Positional keys: the SDL key at the same place on a US keyboard.
    struct Pair {
        SDL_Scancode sdl;
        uint8_t scan;
    } pairs[] = {
        {SDL_SCANCODE_Q, DIK_Q},
        {SDL_SCANCODE_A, DIK_A},
        {SDL_SCANCODE_Z, DIK_Z},
        {SDL_SCANCODE_M, DIK_M},
        {SDL_SCANCODE_0, DIK_0},
        {SDL_SCANCODE_1, DIK_1},
        {SDL_SCANCODE_GRAVE, DIK_GRAVE},
        {SDL_SCANCODE_RETURN, DIK_RETURN},
        {SDL_SCANCODE_KP_ENTER, DIK_NUMPADENTER},
        {SDL_SCANCODE_LCTRL, DIK_LCONTROL},
        {SDL_SCANCODE_RCTRL, DIK_RCONTROL},
        {SDL_SCANCODE_LALT, DIK_LMENU},
        {SDL_SCANCODE_RALT, DIK_RMENU},
        {SDL_SCANCODE_UP, DIK_UP},
        {SDL_SCANCODE_KP_8, DIK_NUMPAD8},
        {SDL_SCANCODE_KP_DIVIDE, DIK_DIVIDE},
        {SDL_SCANCODE_KP_MULTIPLY, DIK_MULTIPLY},
        {SDL_SCANCODE_NONUSBACKSLASH, DIK_OEM_102},
        {SDL_SCANCODE_NONUSHASH, DIK_BACKSLASH},
        {SDL_SCANCODE_PRINTSCREEN, DIK_SYSRQ},
        {SDL_SCANCODE_F12, DIK_F12},
        {SDL_SCANCODE_PAUSE, DIK_PAUSE},
    };
    for (const Pair& p : pairs)
        EXPECT_EQ(p.scan, ScanCodeFromSDL(p.sdl)) << SDL_GetScancodeName(p.sdl);
    // Zero means no key in both directions. The values -1 and SDL_NUM_SCANCODES lie just outside
    // the valid SDL codes and must be answered with it as well.
    EXPECT_EQ(0, ScanCodeFromSDL(SDL_SCANCODE_UNKNOWN));
    EXPECT_EQ(0, ScanCodeFromSDL(-1));
    EXPECT_EQ(0, ScanCodeFromSDL(SDL_NUM_SCANCODES));
    EXPECT_EQ(0, SDLScancodeFromScanCode(0));
}

TEST(DInputKeyMap, NoTwoKeysOfTheGameShareAnSDLKey) {
    std::vector<int> seen;
    for (const KeyRow& k : kGameKeys) {
        int sdl = SDLScancodeFromScanCode(k.scan);
        // Keys without an SDL key all give 0. They are left out, as they would otherwise count as
        // sharing one.
        if (!sdl) continue;
        EXPECT_EQ(seen.end(), std::find(seen.begin(), seen.end(), sdl)) << k.name;
        seen.push_back(sdl);
    }
}

TEST(DInputConversions, AxesCoverTheWholeRange) {
    // A stick is moved up by 32768: -32768 gives 0, 0 gives 32768 and 32767 gives 65535. A trigger
    // uses only the upper half, stretched over the whole range, with negative input giving 0. The
    // expected values are in * 65535 / 32767 with the fraction dropped: 16384 gives 32768.
    struct Case {
        int16_t in;
        int32_t stick, trigger;
    } cases[] = {{-32768, 0, 0}, {-1, 32767, 0},        {0, 32768, 0},
                 {1, 32769, 2},  {16384, 49152, 32768}, {32767, 65535, 65535}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.stick, AxisFromSDL(c.in)) << c.in;
        EXPECT_EQ(c.trigger, TriggerFromSDL(c.in)) << c.in;
    }
}

TEST(DInputConversions, HatBitsBecomeAngles) {
    // Angles run clockwise from up in hundredths of a degree, 4500 for each eighth of a turn. The
    // centred hat and the impossible pair up and down both give 0xFFFFFFFF, the value for no
    // direction.
    struct Case {
        uint8_t hat;
        uint32_t angle;
    } cases[] = {{SDL_HAT_CENTERED, 0xFFFFFFFFu}, {SDL_HAT_UP, 0},
                 {SDL_HAT_RIGHTUP, 4500},         {SDL_HAT_RIGHT, 9000},
                 {SDL_HAT_RIGHTDOWN, 13500},      {SDL_HAT_DOWN, 18000},
                 {SDL_HAT_LEFTDOWN, 22500},       {SDL_HAT_LEFT, 27000},
                 {SDL_HAT_LEFTUP, 31500},         {SDL_HAT_UP | SDL_HAT_DOWN, 0xFFFFFFFFu}};
    for (const Case& c : cases)
        EXPECT_EQ(c.angle, PovFromSDLHat(c.hat)) << int(c.hat);
}

TEST(DInputConversions, EffectsBecomeSDLHapticEffects) {
    EffectSpec sine;
    sine.kind = EffectKind::Sine;
    sine.duration = INFINITE;
    sine.gain = 5000;
    sine.direction[0] = 9000;
    DIPERIODIC p{10000, -10000, 9000, 250000};
    std::memcpy(sine.params, &p, sizeof p);
    sine.paramSize = sizeof p;
    SDL_HapticEffect e;
    ASSERT_TRUE(HapticFromSpec(sine, &e));
    EXPECT_EQ(SDL_HAPTIC_SINE, e.type);
    EXPECT_EQ(SDL_HAPTIC_INFINITY, e.periodic.length);
    EXPECT_EQ(SDL_HAPTIC_POLAR, e.periodic.direction.type);
    EXPECT_EQ(9000, e.periodic.direction.dir[0]);
    EXPECT_EQ(250, e.periodic.period) << "microseconds to milliseconds";
    // DirectInput's 10000 corresponds to SDL's 32767. Half gain makes that 16383.5, and the
    // fraction is dropped.
    EXPECT_EQ(16383, e.periodic.magnitude) << "full magnitude at half gain";
    EXPECT_EQ(-32767, e.periodic.offset) << "the offset is not scaled by gain";
    EXPECT_EQ(9000, e.periodic.phase);
    // The rumble strength stays on DirectInput's scale up to 10000: magnitude 10000 at gain 5000
    // is 5000.
    EXPECT_EQ(5000, RumbleFromSpec(sine));

    EffectSpec spring;
    spring.kind = EffectKind::Spring;
    spring.duration = 2000000;
    spring.axisCount = 2;
    // Each block holds offset, positive and negative coefficient, positive and negative
    // saturation, and dead band. The positive side becomes SDL's right and the negative its left.
    // A coefficient of 10000 becomes 32767, while saturation has the full unsigned range: 10000
    // becomes 65535 and 5000 becomes 32767.
    DICONDITION c[2] = {{0, 10000, -10000, 10000, 5000, 100}, {1000, 5000, 5000, 10000, 10000, 0}};
    std::memcpy(spring.params, c, sizeof c);
    spring.paramSize = sizeof c;
    ASSERT_TRUE(HapticFromSpec(spring, &e));
    EXPECT_EQ(SDL_HAPTIC_SPRING, e.type);
    EXPECT_EQ(2000u, e.condition.length);
    EXPECT_EQ(32767, e.condition.right_coeff[0]);
    EXPECT_EQ(-32767, e.condition.left_coeff[0]);
    EXPECT_EQ(65535, e.condition.right_sat[0]);
    EXPECT_EQ(32767, e.condition.left_sat[0]);
    EXPECT_EQ(16383, e.condition.right_coeff[1]) << "the second axis has its own condition";
    EXPECT_EQ(-1, RumbleFromSpec(spring)) << "rumble motors cannot play a spring";

    EffectSpec custom;
    custom.kind = EffectKind::Custom;
    // A custom effect has no translation, so the function says false and its output is not looked
    // at.
    EXPECT_FALSE(HapticFromSpec(custom, &e));
}

// The SDL back end headless: the keyboard and mouse are listed; without a
// focused window a foreground device cannot be acquired.
TEST(DInputSDL, HeadlessKeyboardAndMouse) {
    ASSERT_EQ(0, SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
    UseSDL();
    IDirectInput7* di = nullptr;
    ASSERT_EQ(DI_OK, DirectInputCreateEx(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput7, reinterpret_cast<void**>(&di),
                                         nullptr));
    IDirectInputDevice7* kb = nullptr;
    ASSERT_EQ(DI_OK, di->CreateDevice(GUID_SysKeyboard, &kb, nullptr));
    ASSERT_EQ(DI_OK, kb->SetDataFormat(&c_dfDIKeyboard));
    ASSERT_EQ(DI_OK, kb->SetCooperativeLevel(Window(), DISCL_NONEXCLUSIVE | DISCL_FOREGROUND));
    EXPECT_EQ(DIERR_OTHERAPPHASPRIO, kb->Acquire());
    kb->Unacquire();
    ASSERT_EQ(DI_OK, kb->SetCooperativeLevel(Window(), DISCL_NONEXCLUSIVE | DISCL_BACKGROUND));
    ASSERT_EQ(DI_OK, kb->Acquire());
    uint8_t keys[256];
    // A pattern is put in first, so the zeros expected below must have been written by the call.
    std::memset(keys, 0xEE, sizeof keys);
    ASSERT_EQ(DI_OK, kb->GetDeviceState(sizeof keys, keys));
    for (uint8_t k : keys)
        EXPECT_EQ(0, k);
    IDirectInputDevice7* mouse = nullptr;
    ASSERT_EQ(DI_OK, di->CreateDevice(GUID_SysMouse, &mouse, nullptr));
    ASSERT_EQ(DI_OK, mouse->SetDataFormat(&c_dfDIMouse));
    // No level was set for the mouse, and there is no focused window. That it is acquired shows
    // that the level a device starts with does not ask for the focus.
    ASSERT_EQ(DI_OK, mouse->Acquire());
    DIMOUSESTATE m;
    EXPECT_EQ(DI_OK, mouse->GetDeviceState(sizeof m, &m));
    EXPECT_EQ(0, m.lX);
    // There is no fixture here, so the objects are released by hand, the devices before the
    // DirectInput object.
    mouse->Release();
    kb->Release();
    di->Release();
    UseScripted();  // the SDL back end lets go of SDL before SDL_Quit
    SDL_Quit();
    EXPECT_EQ(0, LiveObjects());
}

// Headless, with pads to be read in the background (SDL's hint), the game's
// window counts as focused: a foreground device is acquired and read.
TEST(DInputSDL, HeadlessWithBackgroundPadsCountsAsFocused) {
    ASSERT_EQ(0, SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
    // The hint is set before the SDL back end is chosen. Apart from it, the keyboard is set up as
    // in the test above, where Acquire was refused for want of focus.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    UseSDL();
    IDirectInput7* di = nullptr;
    ASSERT_EQ(DI_OK, DirectInputCreateEx(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput7, reinterpret_cast<void**>(&di),
                                         nullptr));
    IDirectInputDevice7* kb = nullptr;
    ASSERT_EQ(DI_OK, di->CreateDevice(GUID_SysKeyboard, &kb, nullptr));
    ASSERT_EQ(DI_OK, kb->SetDataFormat(&c_dfDIKeyboard));
    ASSERT_EQ(DI_OK, kb->SetCooperativeLevel(Window(), DISCL_NONEXCLUSIVE | DISCL_FOREGROUND));
    EXPECT_EQ(DI_OK, kb->Acquire());
    kb->Release();
    di->Release();
    UseScripted();
    // The hint applies to the whole process, so it is taken back before later tests can be
    // affected by it.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, nullptr);
    SDL_Quit();
    EXPECT_EQ(0, LiveObjects());
}

// The first pad DirectInput lists, with the joystick data format, acquired
// in the background; nullptr (the step that failed reported) otherwise. The
// caller releases the device and *di.
IDirectInputDevice7* AcquireFirstPad(IDirectInput7** di) {
    *di = nullptr;
    if (DirectInputCreateEx(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput7, reinterpret_cast<void**>(di), nullptr) !=
            DI_OK ||
        !*di) {
        // ADD_FAILURE records the error and goes on to the return; a fatal assertion could not be
        // used in a function that returns a pointer.
        ADD_FAILURE() << "no DirectInput";
        return nullptr;
    }
    // Stays zero if the enumeration finds no pad. No device has that GUID, so CreateDevice then
    // fails and the missing pad is reported there.
    GUID instance{};
    (*di)->EnumDevices(
        DIDEVTYPE_JOYSTICK,
        [](const DIDEVICEINSTANCE* inst, void* ref) -> BOOL {
            *static_cast<GUID*>(ref) = inst->guidInstance;
            return DIENUM_STOP;
        },
        &instance, DIEDFL_ATTACHEDONLY);
    IDirectInputDevice7* dev = nullptr;
    if ((*di)->CreateDevice(instance, &dev, nullptr) != DI_OK || !dev) {
        ADD_FAILURE() << "no pad listed";
        return nullptr;
    }
    EXPECT_EQ(DI_OK, dev->SetDataFormat(&c_dfDIJoystick));
    // The background level is needed because these tests have no focused window; a foreground one
    // would be refused.
    EXPECT_EQ(DI_OK, dev->SetCooperativeLevel(Window(), DISCL_NONEXCLUSIVE | DISCL_BACKGROUND));
    EXPECT_EQ(DI_OK, dev->Acquire());
    return dev;
}

// A pad's press shorter than the time between two reads (pressed and let go
// between them) still reads as pressed in the next read, once; one let go
// and pressed again between two reads reads as let go, then pressed: the
// button, and the hat pushed one way; two presses, one read after the other. SDL's virtual joystick stands in for
// the pad; each SDL_JoystickUpdate is the pad's driver reporting a change.
// A virtual pad whose changes nobody reports is looked at all the same
// while the reader is busy elsewhere: its press is not lost either.
TEST(DInputSDL, APadsTapBetweenTwoReadsShowsInTheNextReadOnce) {
    ASSERT_EQ(0, SDL_InitSubSystem(SDL_INIT_JOYSTICK)) << SDL_GetError();
    // The virtual pad has two axes, four buttons and one hat. The cases below use button 2 and hat
    // 0.
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 4, 1);
    ASSERT_GE(index, 0) << SDL_GetError();
    // The test opens the pad itself, because the virtual button and hat are set through this
    // handle. The back end reads the same pad by its own way.
    SDL_Joystick* pad = SDL_JoystickOpen(index);
    ASSERT_NE(pad, nullptr) << SDL_GetError();
    UseSDL();
    IDirectInput7* di = nullptr;
    IDirectInputDevice7* dev = AcquireFirstPad(&di);
    ASSERT_NE(dev, nullptr);
    // One read is a Poll followed by GetDeviceState. All the counting below is in such reads,
    // since each one moves on by at most one waiting change.
    auto read = [&] {
        DIJOYSTATE state{};
        dev->Poll();
        EXPECT_EQ(DI_OK, dev->GetDeviceState(sizeof state, &state));
        return state;
    };
    // Each case sets an input on the pad, tells from the DirectInput record whether it reads as
    // pressed, and asks SDL directly for the same thing. The last is what lets the test see
    // whether a change has been picked up before any read is made.
    struct Case {
        const char* what;
        std::function<void(bool down)> press;
        std::function<bool(const DIJOYSTATE&)> pressed;
        std::function<bool()> sdlHasIt;  // SDL's own state shows the press
    } const cases[] = {
        {"button", [&](bool down) { SDL_JoystickSetVirtualButton(pad, 2, down ? 1 : 0); },
         [](const DIJOYSTATE& s) { return s.rgbButtons[2] == 0x80; },
         [&] { return SDL_JoystickGetButton(pad, 2) != 0; }},
        {"hat", [&](bool down) { SDL_JoystickSetVirtualHat(pad, 0, down ? SDL_HAT_DOWN : SDL_HAT_CENTERED); },
         [](const DIJOYSTATE& s) { return s.rgdwPOV[0] == 18000; },
         [&] { return SDL_JoystickGetHat(pad, 0) == SDL_HAT_DOWN; }},
    };
    // Waits (ten seconds at most, for a slow machine) until SDL's state is as wanted.
    auto until = [](const std::function<bool()>& holds) {
        // The wait never calls SDL_JoystickUpdate itself. If SDL's state does change, the back end
        // was the one that looked at the pad.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!holds() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Asked once more after the loop, so a state reached just at the time limit still counts.
        return holds();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(c.pressed(read()));
        // The pad goes down and up with an update after each, so both changes are noted before the
        // read. The next read gives the press and the one after it the release.
        c.press(true);
        SDL_JoystickUpdate();
        c.press(false);
        SDL_JoystickUpdate();
        EXPECT_TRUE(c.pressed(read())) << "the tap between the reads";
        EXPECT_FALSE(c.pressed(read())) << "once";
        // Held across reads, it reads as held, and let go as let go.
        c.press(true);
        SDL_JoystickUpdate();
        EXPECT_TRUE(c.pressed(read()));
        EXPECT_TRUE(c.pressed(read()));
        c.press(false);
        SDL_JoystickUpdate();
        EXPECT_FALSE(c.pressed(read()));
        // Held across a read, let go and pressed again before the next: a
        // second press, not one long one.
        c.press(true);
        SDL_JoystickUpdate();
        EXPECT_TRUE(c.pressed(read()));
        c.press(false);
        SDL_JoystickUpdate();
        c.press(true);
        SDL_JoystickUpdate();
        // Two changes are waiting, up and then down. SDL's current state is already pressed, so a
        // read that only looked at it would show one long press; the release has to be read first.
        EXPECT_FALSE(c.pressed(read())) << "let go";
        EXPECT_TRUE(c.pressed(read())) << "pressed again";
        c.press(false);
        SDL_JoystickUpdate();
        EXPECT_FALSE(c.pressed(read()));
        // Nobody reports the change: the back end looks at the pad itself.
        c.press(true);
        ASSERT_TRUE(until(c.sdlHasIt)) << "the pad was looked at while the reader was away";
        // No update is called in this part, so the press must last long enough for the back end to
        // look at the pad while it is down.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));  // held as a hand holds it
        c.press(false);
        // The release must also have been picked up before the read. Only then does a pressed
        // reading prove that the press was kept and is not just the current state.
        ASSERT_TRUE(until([&] { return !c.sdlHasIt(); }));
        EXPECT_TRUE(c.pressed(read())) << "the press made between the reads";
        EXPECT_FALSE(c.pressed(read()));
    }
    // Two presses between two reads read one after the other, in the order
    // they were made, each let go after: the hat, then the button.
    const Case& button = cases[0];
    const Case& hat = cases[1];
    hat.press(true);
    SDL_JoystickUpdate();
    button.press(true);
    SDL_JoystickUpdate();
    // The hat moved first, so this read shows the hat alone. The next adds the button, with the
    // hat still held.
    const DIJOYSTATE first = read();
    EXPECT_TRUE(hat.pressed(first));
    EXPECT_FALSE(button.pressed(first)) << "one change a read";
    const DIJOYSTATE second = read();
    EXPECT_TRUE(hat.pressed(second));
    EXPECT_TRUE(button.pressed(second));
    hat.press(false);
    button.press(false);
    SDL_JoystickUpdate();
    // Both releases came with one update, but a read takes one change, so two reads are needed
    // before both are up. Which goes first is not checked.
    read();  // one of the two let go
    const DIJOYSTATE after = read();
    EXPECT_FALSE(hat.pressed(after));
    EXPECT_FALSE(button.pressed(after));
    dev->Release();
    di->Release();
    // The order matters: the device and DirectInput objects go first, then the SDL back end is
    // replaced, and only then is the pad closed and detached and the subsystem shut down, so the
    // back end never outlives what it reads.
    UseScripted();
    SDL_JoystickClose(pad);
    SDL_JoystickDetachVirtual(index);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    EXPECT_EQ(0, LiveObjects());
}

// A game controller's press reaches SDL as a joystick button's and as the
// controller's: the press shows in the very next read and its release in the
// one after, for the accept button and the d-pad alike.
TEST(DInputSDL, AGameControllersPressShowsInTheNextRead) {
    ASSERT_EQ(0, SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER)) << SDL_GetError();
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    // The virtual controller has as many axes and buttons as SDL names for controllers, so the
    // controller button constants can be used directly as joystick button numbers below.
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "controller";
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(index, 0) << SDL_GetError();
    // If SDL did not take it for a game controller, presses would only arrive as joystick buttons,
    // and the double report this test is about would not happen.
    ASSERT_TRUE(SDL_IsGameController(index)) << "SDL maps its virtual controller";
    SDL_Joystick* pad = SDL_JoystickOpen(index);
    ASSERT_NE(pad, nullptr) << SDL_GetError();
    UseSDL();
    IDirectInput7* di = nullptr;
    IDirectInputDevice7* dev = AcquireFirstPad(&di);
    ASSERT_NE(dev, nullptr);
    auto read = [&] {
        DIJOYSTATE state{};
        dev->Poll();
        EXPECT_EQ(DI_OK, dev->GetDeviceState(sizeof state, &state));
        return state;
    };
    // The d-pad is pressed as a button on the virtual pad but must be read as the hat: down is
    // 18000. The A button is read as button 0.
    const struct {
        const char* what;
        int button;
        std::function<bool(const DIJOYSTATE&)> pressed;
    } cases[] = {
        {"A", SDL_CONTROLLER_BUTTON_A, [](const DIJOYSTATE& s) { return s.rgbButtons[0] == 0x80; }},
        {"d-pad down", SDL_CONTROLLER_BUTTON_DPAD_DOWN, [](const DIJOYSTATE& s) { return s.rgdwPOV[0] == 18000; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(c.pressed(read()));
        SDL_JoystickSetVirtualButton(pad, c.button, 1);
        SDL_JoystickUpdate();
        EXPECT_TRUE(c.pressed(read())) << "pressed";
        EXPECT_TRUE(c.pressed(read())) << "held";
        SDL_JoystickSetVirtualButton(pad, c.button, 0);
        SDL_JoystickUpdate();
        // The press was reported to SDL in two ways but must count as one change. Counted twice, a
        // leftover change would still be waiting and the release would be read late.
        EXPECT_FALSE(c.pressed(read())) << "let go";
        // A full tap between two reads gives one pressed read and then a released one, the same as
        // for a plain joystick.
        SDL_JoystickSetVirtualButton(pad, c.button, 1);
        SDL_JoystickUpdate();
        SDL_JoystickSetVirtualButton(pad, c.button, 0);
        SDL_JoystickUpdate();
        EXPECT_TRUE(c.pressed(read())) << "tapped between two reads";
        EXPECT_FALSE(c.pressed(read())) << "once";
    }
    dev->Release();
    di->Release();
    // The SDL back end is given up before the pad is closed and the controller subsystem ends, as
    // in the test before.
    UseScripted();
    SDL_JoystickClose(pad);
    SDL_JoystickDetachVirtual(index);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    EXPECT_EQ(0, LiveObjects());
}

}  // namespace
