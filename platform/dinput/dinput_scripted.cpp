// The scripted back end: devices, states and focus come from the test; force
// feedback goes to a fake haptic device that records every call.
#include <algorithm>
#include <cstring>

#include "platform/dinput/dinputext.h"

namespace dinput {

// Keeps every added device in devs_ under an id that is not reused, and the attached ones in
// order_, in plug order. Test calls set or queue input, which the Backend calls then hand out.
// Keys and mouse totals are held once for the whole back end, while joystick state, effects and
// gain belong to each device. Queued joystick states advance on Poll, but queued key frames
// advance on Read. Haptic calls change the device's effects or settings first, then add a log
// entry; a refused call logs nothing.
ScriptedBackend::ScriptedBackend() = default;

uint32_t ScriptedBackend::AddDevice(const DeviceDesc& desc) {
    uint32_t id = nextId_++;
    Dev& d = devs_[id];
    d.desc = desc;
    // The limits match DIJOYSTATE, which has room for 32 buttons and 4 hats.
    d.desc.buttons = std::min<uint32_t>(d.desc.buttons, 32);
    d.desc.povs = std::min<uint32_t>(d.desc.povs, 4);
    // A pad read before the test sets any state shows its rest position.
    d.joy = d.desc.rest;
    order_.push_back(id);
    return id;
}

uint32_t ScriptedBackend::AddKeyboard() {
    DeviceDesc d;
    d.type = DIDEVTYPE_KEYBOARD;
    d.instanceName = d.productName = "Keyboard";
    d.buttons = 128;
    return AddDevice(d);
}

uint32_t ScriptedBackend::AddMouse(uint32_t buttons) {
    DeviceDesc d;
    d.type = DIDEVTYPE_MOUSE;
    d.instanceName = d.productName = "Mouse";
    // One bit per axis, in the order of the state record: 7 is binary 111, so x, y and z.
    d.axes = 7;
    d.buttons = std::min<uint32_t>(buttons, 4);
    return AddDevice(d);
}

uint32_t ScriptedBackend::AddPad(const std::string& name, bool forceFeedback) {
    DeviceDesc d;
    // The subtype sits in bits 8-15, so this gives 0x00010404: joystick 4, gamepad 4 and the HID
    // flag.
    d.type = DIDEVTYPE_JOYSTICK | (DIDEVTYPEJOYSTICK_GAMEPAD << 8) | DIDEVTYPE_HID;
    d.instanceName = d.productName = name;
    d.axes = 0x1B;  // x, y, rotation x, rotation y
    d.buttons = 12;
    d.povs = 1;
    d.forceFeedback = forceFeedback;
    return AddDevice(d);
}

uint32_t ScriptedBackend::AddWheel(const std::string& name) {
    DeviceDesc d;
    d.type = DIDEVTYPE_JOYSTICK | (DIDEVTYPEJOYSTICK_WHEEL << 8) | DIDEVTYPE_HID;
    d.instanceName = d.productName = name;
    d.axes = 0x07;
    d.buttons = 16;
    d.povs = 1;
    d.forceFeedback = true;
    return AddDevice(d);
}

// The Dev entry stays in devs_, so the id can be replugged and its poll count and gain still read.
// Its effects go without Destroy entries in the log.
void ScriptedBackend::Unplug(uint32_t id) {
    if (Dev* d = Find(id)) {
        d->attached = false;
        d->effects.clear();
        order_.erase(std::remove(order_.begin(), order_.end(), id), order_.end());
    }
}

// Does nothing for a device still attached, which would otherwise be listed twice in order_. The
// device keeps its id but goes to the back of the list. Gain, autocentre, refusal and poll count
// carry over; held input and queued states do not.
void ScriptedBackend::Replug(uint32_t id) {
    Dev* d = Find(id);
    if (!d || d->attached) return;
    d->attached = true;
    d->joy = d->desc.rest;
    d->joyFrames.clear();
    order_.push_back(id);
}

void ScriptedBackend::SetKey(uint8_t scanCode, bool down) { keys_[scanCode] = down ? 0x80 : 0; }
void ScriptedBackend::SetKeys(const uint8_t keys[256]) { std::memcpy(keys_, keys, 256); }
// Each frame is a full copy of the keyboard. While frames wait, the next keyboard read overwrites
// whatever SetKey or SetKeys put in keys_.
void ScriptedBackend::QueueKeys(const uint8_t keys[256]) { keyFrames_.emplace_back(keys, keys + 256); }

// Adds to running totals that reads never reset: moves of 5 and then 3 read as 8, and a caller
// wanting motion must subtract its previous reading.
void ScriptedBackend::MoveMouse(int32_t dx, int32_t dy, int32_t dz) {
    mouse_[0] += dx;
    mouse_[1] += dy;
    mouse_[2] += dz;
}

void ScriptedBackend::SetMouseButton(int button, bool down) {
    if (button >= 0 && button < 4) mouseButtons_[button] = down ? 0x80 : 0;
}

void ScriptedBackend::SetJoystick(uint32_t id, const DIJOYSTATE& state) {
    if (Dev* d = Find(id)) d->joy = state;
}

void ScriptedBackend::QueueJoystick(uint32_t id, const DIJOYSTATE& state) {
    if (Dev* d = Find(id)) d->joyFrames.push_back(state);
}

// Counts stopped effects as well as playing ones.
int ScriptedBackend::LiveEffects(uint32_t id) const {
    const Dev* d = Find(id);
    return d ? static_cast<int>(d->effects.size()) : 0;
}

bool ScriptedBackend::Playing(uint32_t id, int handle) const {
    const Dev* d = Find(id);
    if (!d) return false;
    auto it = d->effects.find(handle);
    return it != d->effects.end() && it->second.playing;
}

// Points into the stored effect: UpdateEffect changes what it shows, and destroying the effect, a
// reset or an unplug ends its life.
const EffectSpec* ScriptedBackend::Effect(uint32_t id, int handle) const {
    const Dev* d = Find(id);
    if (!d) return nullptr;
    auto it = d->effects.find(handle);
    return it == d->effects.end() ? nullptr : &it->second.spec;
}

uint32_t ScriptedBackend::Gain(uint32_t id) const {
    const Dev* d = Find(id);
    return d ? d->gain : 0;
}

bool ScriptedBackend::Autocenter(uint32_t id) const {
    const Dev* d = Find(id);
    return d && d->autocenter;
}

void ScriptedBackend::RefuseCreation(uint32_t id, bool refuse) {
    if (Dev* d = Find(id)) d->refuse = refuse;
}

int ScriptedBackend::Polls(uint32_t id) const {
    const Dev* d = Find(id);
    return d ? d->polls : 0;
}

std::vector<uint32_t> ScriptedBackend::Devices() { return order_; }

// The earliest plugged device of the type wins, so one that was replugged comes after its peers. 0
// means none is attached.
uint32_t ScriptedBackend::SystemDevice(uint32_t type) {
    for (uint32_t id : order_)
        if (GET_DIDEVICE_TYPE(devs_[id].desc.type) == type) return id;
    return 0;
}

bool ScriptedBackend::Describe(uint32_t id, DeviceDesc* desc) {
    const Dev* d = Find(id);
    if (!d || !d->attached) return false;
    *desc = d->desc;
    return true;
}

bool ScriptedBackend::Attached(uint32_t id) {
    const Dev* d = Find(id);
    return d && d->attached;
}

// A refused device fails here while Attached still reports it present.
bool ScriptedBackend::Open(uint32_t id) {
    const Dev* d = Find(id);
    return d && d->attached && !d->refuse;
}

bool ScriptedBackend::Poll(uint32_t id) {
    Dev* d = Find(id);
    if (!d || !d->attached) return false;
    ++d->polls;
    // Takes one queued state per poll. With two queued, the first poll shows the first, the second
    // poll the second, and later polls keep the second. Reading without polling repeats the same
    // state.
    if (!d->joyFrames.empty()) {
        d->joy = d->joyFrames.front();
        d->joyFrames.pop_front();
    }
    return true;
}

// Fails only for an unknown or detached device, or an unknown kind. Asking for a kind that does
// not fit the device succeeds with a neutral record. The caller's buffer must hold the whole
// record, 256 bytes for the keyboard.
bool ScriptedBackend::Read(uint32_t id, StateKind kind, void* state) {
    Dev* d = Find(id);
    if (!d || !d->attached) return false;
    uint8_t type = GET_DIDEVICE_TYPE(d->desc.type);
    switch (kind) {
        case StateKind::Keyboard:
            // One frame is used up per read, and the last stays in keys_ once the queue is empty.
            if (type == DIDEVTYPE_KEYBOARD && !keyFrames_.empty()) {
                std::memcpy(keys_, keyFrames_.front().data(), 256);
                keyFrames_.pop_front();
            }
            if (type == DIDEVTYPE_KEYBOARD) {
                std::memcpy(state, keys_, 256);
            } else {
                std::memset(state, 0, 256);
            }
            return true;
        case StateKind::Mouse: {
            DIMOUSESTATE m{};
            if (type == DIDEVTYPE_MOUSE) {
                m.lX = mouse_[0];
                m.lY = mouse_[1];
                m.lZ = mouse_[2];
                std::memcpy(m.rgbButtons, mouseButtons_, 4);
            }
            std::memcpy(state, &m, sizeof m);
            return true;
        }
        case StateKind::Joystick: {
            DIJOYSTATE j = CentredJoystick();
            if (type != DIDEVTYPE_KEYBOARD && type != DIDEVTYPE_MOUSE) j = d->joy;
            std::memcpy(state, &j, sizeof j);
            return true;
        }
    }
    return false;
}

int ScriptedBackend::CreateEffect(uint32_t id, const EffectSpec& spec) {
    Dev* d = Find(id);
    if (!d || !d->attached || !d->desc.forceFeedback) return -1;
    // Stopped effects still take up room; only destroying, resetting or unplugging frees it.
    if (static_cast<int>(d->effects.size()) >= effectCapacity_) return -1;
    // Handles keep counting up, even across a replug, so a stale handle never reaches a newer
    // effect.
    int handle = d->nextHandle++;
    d->effects[handle].spec = spec;
    Log(HapticCall::Create, id, handle, spec);
    return handle;
}

// Treats a detached device as having no effects, which makes update, start and stop fail on it.
ScriptedBackend::FakeEffect* ScriptedBackend::FindEffect(uint32_t id, int handle) {
    Dev* d = Find(id);
    if (!d || !d->attached) return nullptr;
    auto it = d->effects.find(handle);
    return it == d->effects.end() ? nullptr : &it->second;
}

bool ScriptedBackend::UpdateEffect(uint32_t id, int handle, const EffectSpec& spec) {
    FakeEffect* e = FindEffect(id, handle);
    if (!e) return false;
    e->spec = spec;
    Log(HapticCall::Update, id, handle, spec);
    return true;
}

// The iteration count is only logged. No time is simulated, so the effect plays until it is
// stopped or removed, whatever its duration.
bool ScriptedBackend::StartEffect(uint32_t id, int handle, uint32_t iterations) {
    FakeEffect* e = FindEffect(id, handle);
    if (!e) return false;
    e->playing = true;
    Log(HapticCall::Start, id, handle, EffectSpec{}, uint32_t(iterations));
    return true;
}

bool ScriptedBackend::StopEffect(uint32_t id, int handle) {
    FakeEffect* e = FindEffect(id, handle);
    if (!e) return false;
    e->playing = false;
    Log(HapticCall::Stop, id, handle);
    return true;
}

// Erasing reports how many entries went, so destroying the same handle twice logs once.
void ScriptedBackend::DestroyEffect(uint32_t id, int handle) {
    Dev* d = Find(id);
    if (!d || d->effects.erase(handle) == 0) return;
    Log(HapticCall::Destroy, id, handle);
}

int ScriptedBackend::EffectPlaying(uint32_t id, int handle) {
    FakeEffect* e = FindEffect(id, handle);
    return e && e->playing ? 1 : 0;
}

// Reset drops the effects, while stop-all keeps them ready to start again. Other commands, such as
// pause, change nothing here and are just logged.
bool ScriptedBackend::Command(uint32_t id, uint32_t command) {
    Dev* d = Find(id);
    if (!d || !d->attached) return false;
    if (command == DISFFC_RESET) {
        d->effects.clear();
    } else if (command == DISFFC_STOPALL) {
        for (auto& e : d->effects)
            e.second.playing = false;
    }
    // Handle -1 marks an entry that concerns the whole device.
    Log(HapticCall::Command, id, -1, EffectSpec{}, uint32_t(command));
    return true;
}

bool ScriptedBackend::SetGain(uint32_t id, uint32_t gain) {
    Dev* d = Find(id);
    if (!d || !d->attached) return false;
    d->gain = gain;
    Log(HapticCall::Gain, id, -1, EffectSpec{}, uint32_t(gain));
    return true;
}

bool ScriptedBackend::SetAutocenter(uint32_t id, bool on) {
    Dev* d = Find(id);
    if (!d || !d->attached) return false;
    d->autocenter = on;
    Log(HapticCall::Autocenter, id, -1, EffectSpec{}, uint32_t(on ? 1 : 0));
    return true;
}

void ScriptedBackend::Log(HapticCall::Op op, uint32_t id, int handle, const EffectSpec& spec, uint32_t value) {
    HapticCall call;
    call.op = op;
    call.device = id;
    call.handle = handle;
    call.spec = spec;
    call.value = value;
    log_.push_back(call);
}

// Finds detached devices too, so callers that need a live one check attached themselves.
ScriptedBackend::Dev* ScriptedBackend::Find(uint32_t id) {
    auto it = devs_.find(id);
    return it == devs_.end() ? nullptr : &it->second;
}

const ScriptedBackend::Dev* ScriptedBackend::Find(uint32_t id) const {
    auto it = devs_.find(id);
    return it == devs_.end() ? nullptr : &it->second;
}

}  // namespace dinput
