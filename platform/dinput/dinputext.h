// What stands behind the DirectInput-shaped layer: a swappable back end that
// lists the attached devices, reads their raw state and plays force-feedback
// effects. Two exist: SDL (keyboard, mouse, joysticks and game controllers,
// SDL haptics or controller rumble) and a scripted one for tests (states set
// or queued by the test, focus switched by the test, and a fake haptic device
// that records every effect call).
#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/dinput/dinput.h"

namespace dinput {

// A joystick record with nothing held: axes at the middle of the range
// (sliders at 0), hats centred, no button.
inline DIJOYSTATE CentredJoystick() {
    DIJOYSTATE s{};
    s.lX = s.lY = s.lZ = s.lRx = s.lRy = s.lRz = 32767;
    for (DWORD& pov : s.rgdwPOV)
        pov = DIJOY_POVCENTERED;
    return s;
}

// One attached device as the back end describes it.
struct DeviceDesc {
    uint32_t type = DIDEVTYPE_JOYSTICK;  // DIDEVTYPE_* with the subtype in bits 8-15
    std::string instanceName;
    std::string productName;
    uint32_t axes = 0;     // bit k: the axis at joystick offset 4k (mouse: bits 0-2 = x, y, z)
    uint32_t buttons = 0;  // button count (at most 32)
    uint32_t povs = 0;     // hat count (at most 4)
    bool forceFeedback = false;
    // What the device reads with nothing on it held, as a joystick record:
    // only its back end knows where its axes rest (a controller's triggers
    // and a wheel's pedals rest at one end of their range, sticks in the
    // middle).
    DIJOYSTATE rest = CentredJoystick();
};

// Effect kinds the back ends play (one per effect GUID).
enum class EffectKind {
    Constant,
    Ramp,
    Square,
    Sine,
    Triangle,
    SawtoothUp,
    SawtoothDown,
    Spring,
    Damper,
    Inertia,
    Friction,
    Custom
};

// An effect as downloaded to a device, in DirectInput units.
struct EffectSpec {
    EffectKind kind = EffectKind::Constant;
    uint32_t duration = 0;  // microseconds, INFINITE
    uint32_t samplePeriod = 0;
    uint32_t gain = DI_FFNOMINALMAX;  // 0..10000
    uint32_t triggerButton = DIEB_NOTRIGGER;
    uint32_t triggerRepeat = 0;
    uint32_t startDelay = 0;
    uint32_t axisCount = 0;
    uint32_t axes[2] = {};
    int32_t direction[2] = {};  // polar: direction[0] in hundredths of a degree
    bool hasEnvelope = false;
    DIENVELOPE envelope = {};
    uint32_t paramSize = 0;
    uint8_t params[48] = {};  // DICONSTANTFORCE, DIRAMPFORCE, DIPERIODIC, DICONDITION[1..2], DICUSTOMFORCE
};

// Which record a read fills.
enum class StateKind { Keyboard, Mouse, Joystick };

class Backend {
public:
    virtual ~Backend() = default;
    virtual const char* Name() const = 0;

    // Brings the device list up to date; the ids of the attached devices in
    // enumeration order. An id stays the same while its device is plugged in,
    // and a device pulled out comes back under it when it (or, to SDL, one of
    // its kind in its place) is plugged back in.
    virtual std::vector<uint32_t> Devices() = 0;
    // The device behind GUID_SysKeyboard / GUID_SysMouse; 0 when none.
    virtual uint32_t SystemDevice(uint32_t type) = 0;
    // False when the device is unknown or unplugged.
    virtual bool Describe(uint32_t id, DeviceDesc* desc) = 0;
    virtual bool Attached(uint32_t id) = 0;
    // Opens the device for a new device object; false refuses its creation.
    virtual bool Open(uint32_t id) = 0;
    // Whether the game's window has the input focus (foreground devices
    // lose their acquisition without it).
    virtual bool HasFocus() = 0;

    // Polls a polled device (joysticks). False when unplugged.
    virtual bool Poll(uint32_t id) = 0;
    // Fills the record of `kind`: the 256-byte key table, a DIMOUSESTATE
    // whose x, y, z are running totals (the device layer makes them relative),
    // or a DIJOYSTATE with absolute axes 0..65535. False when unplugged.
    virtual bool Read(uint32_t id, StateKind kind, void* state) = 0;

    // Force feedback. Handles are the back end's, >= 0; -1 is a failure.
    virtual int CreateEffect(uint32_t id, const EffectSpec& spec) = 0;
    virtual bool UpdateEffect(uint32_t id, int handle, const EffectSpec& spec) = 0;
    virtual bool StartEffect(uint32_t id, int handle, uint32_t iterations) = 0;
    virtual bool StopEffect(uint32_t id, int handle) = 0;
    virtual void DestroyEffect(uint32_t id, int handle) = 0;
    // -1 unknown, else 1 playing / 0 not.
    virtual int EffectPlaying(uint32_t id, int handle) = 0;
    virtual bool Command(uint32_t id, uint32_t command) = 0;  // one DISFFC_* flag
    virtual bool SetGain(uint32_t id, uint32_t gain) = 0;     // 0..10000
    virtual bool SetAutocenter(uint32_t id, bool on) = 0;
};

// The back end that DirectInputCreateEx objects use from now on. Objects made
// before the switch keep their devices but read through the new back end;
// tests switch before creating anything. The default is SDL.
void SetBackend(std::unique_ptr<Backend> backend);
Backend* CurrentBackend();
class ScriptedBackend;
// Installs a fresh scripted back end and returns it.
ScriptedBackend* UseScripted();
void UseSDL();

// Live object counts (leak checks in tests).
int LiveObjects();

// ---- SDL values to DirectInput values (the SDL back end's conversions) -------
// Stick axis -32768..32767 to 0..65535.
int32_t AxisFromSDL(int16_t value);
// Trigger 0..32767 to 0..65535 (resting at 0).
int32_t TriggerFromSDL(int16_t value);
// Hat bits to hundredths of a degree clockwise from up, 0xFFFFFFFF centred.
uint32_t PovFromSDLHat(uint8_t hat);
// An effect as SDL haptics plays it; false for kinds SDL cannot play.
bool HapticFromSpec(const EffectSpec& spec, union SDL_HapticEffect* out);
// Rumble strength 0..10000 an effect asks of rumble motors; -1 when they cannot play it.
int RumbleFromSpec(const EffectSpec& spec);

// ---- SDL scancodes to DirectInput scan codes ---------------------------------
// 0 for a key DirectInput has no code for.
uint8_t ScanCodeFromSDL(int sdlScancode);
// The SDL scancode that reports a DirectInput scan code; 0 when no key of
// this platform does.
int SDLScancodeFromScanCode(uint8_t scanCode);

// ---- The scripted back end ----------------------------------------------------
struct HapticCall {
    enum Op { Create, Update, Start, Stop, Destroy, Command, Gain, Autocenter };
    Op op = Create;
    uint32_t device = 0;
    int handle = -1;
    EffectSpec spec;     // Create, Update
    uint32_t value = 0;  // Start: iterations; Command: DISFFC_*; Gain; Autocenter
};

class ScriptedBackend : public Backend {
public:
    ScriptedBackend();
    const char* Name() const override { return "scripted"; }

    // Devices. The constructor adds nothing; tests add what they need.
    uint32_t AddKeyboard();
    uint32_t AddMouse(uint32_t buttons = 3);
    uint32_t AddDevice(const DeviceDesc& desc);
    // A pad with x, y, rotation x, rotation y, 12 buttons and one hat.
    uint32_t AddPad(const std::string& name, bool forceFeedback = false);
    // A wheel: x, y, z, 16 buttons, one hat, force feedback.
    uint32_t AddWheel(const std::string& name);
    void Unplug(uint32_t id);  // reads fail from now on; the id leaves the list
    // The device pulled out plugged back in under its id, as the SDL back
    // end brings a pad back: at rest, its effects gone with the pull, listed last.
    void Replug(uint32_t id);
    void SetFocus(bool focused) { focus_ = focused; }

    // Keyboard: the current key table, or frames taken one per read.
    void SetKey(uint8_t scanCode, bool down);
    void SetKeys(const uint8_t keys[256]);
    void QueueKeys(const uint8_t keys[256]);
    // Mouse: motion and wheel add to the running totals.
    void MoveMouse(int32_t dx, int32_t dy, int32_t dz = 0);
    void SetMouseButton(int button, bool down);
    // Joystick: the current state, or frames taken one per poll.
    void SetJoystick(uint32_t id, const DIJOYSTATE& state);
    void QueueJoystick(uint32_t id, const DIJOYSTATE& state);
    static DIJOYSTATE CentredJoystick() { return dinput::CentredJoystick(); }

    // Fake haptic device.
    const std::vector<HapticCall>& HapticLog() const { return log_; }
    void ClearHapticLog() { log_.clear(); }
    int LiveEffects(uint32_t id) const;
    bool Playing(uint32_t id, int handle) const;
    const EffectSpec* Effect(uint32_t id, int handle) const;
    uint32_t Gain(uint32_t id) const;
    bool Autocenter(uint32_t id) const;
    // Failure injection: set-up of this device fails (device creation refused).
    void RefuseCreation(uint32_t id, bool refuse);
    // Effects beyond this many per device are refused (device full).
    void SetEffectCapacity(int capacity) { effectCapacity_ = capacity; }
    int Polls(uint32_t id) const;

    // Backend
    std::vector<uint32_t> Devices() override;
    uint32_t SystemDevice(uint32_t type) override;
    bool Describe(uint32_t id, DeviceDesc* desc) override;
    bool Attached(uint32_t id) override;
    bool Open(uint32_t id) override;
    bool HasFocus() override { return focus_; }
    bool Poll(uint32_t id) override;
    bool Read(uint32_t id, StateKind kind, void* state) override;
    int CreateEffect(uint32_t id, const EffectSpec& spec) override;
    bool UpdateEffect(uint32_t id, int handle, const EffectSpec& spec) override;
    bool StartEffect(uint32_t id, int handle, uint32_t iterations) override;
    bool StopEffect(uint32_t id, int handle) override;
    void DestroyEffect(uint32_t id, int handle) override;
    int EffectPlaying(uint32_t id, int handle) override;
    bool Command(uint32_t id, uint32_t command) override;
    bool SetGain(uint32_t id, uint32_t gain) override;
    bool SetAutocenter(uint32_t id, bool on) override;

private:
    void Log(HapticCall::Op op, uint32_t id, int handle, const EffectSpec& spec = EffectSpec{}, uint32_t value = 0);
    struct FakeEffect {
        EffectSpec spec;
        bool playing = false;
    };
    struct Dev {
        DeviceDesc desc;
        bool attached = true;
        bool refuse = false;
        DIJOYSTATE joy{};
        std::deque<DIJOYSTATE> joyFrames;
        std::map<int, FakeEffect> effects;
        int nextHandle = 0;
        uint32_t gain = DI_FFNOMINALMAX;
        bool autocenter = true;
        int polls = 0;
    };
    Dev* Find(uint32_t id);
    const Dev* Find(uint32_t id) const;
    FakeEffect* FindEffect(uint32_t id, int handle);

    std::map<uint32_t, Dev> devs_;
    std::vector<uint32_t> order_;
    uint32_t nextId_ = 1;
    bool focus_ = true;
    uint8_t keys_[256] = {};
    std::deque<std::vector<uint8_t>> keyFrames_;
    int32_t mouse_[3] = {};
    uint8_t mouseButtons_[4] = {};
    std::vector<HapticCall> log_;
    int effectCapacity_ = 16;
};

}  // namespace dinput
