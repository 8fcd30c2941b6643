// The DirectInput-shaped device layer: acquisition, cooperative levels, data
// formats, axis modes and effect bookkeeping over a swappable back end.
#include "platform/dinput/dinput.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "platform/dinput/dinputext.h"
#include "platform/refcounted.h"

namespace dinput {
// Emulates DirectInput 7 objects on top of an abstract back end that does the real device work.
// DirectInputCreateEx yields a DirectInput object, which turns an instance GUID into a back-end id
// and a Device; a Device in turn creates Effects. A caller sets a data format, optionally a
// cooperative level, then acquires before reading live state or playing forces. Loss of focus or
// plug is noticed lazily, when a call that depends on acquisition checks for it. Losing
// acquisition unloads the device's effects, but they keep their settings and can be downloaded
// again.
std::unique_ptr<Backend> MakeSDLBackend();  // dinput_sdl.cpp
}

using namespace dinput;

// ---- Identifiers -----------------------------------------------------------------
bool IsEqualGUID(REFGUID a, REFGUID b) {
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           std::memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
}

// Our own numbering: Data2 marks the group, Data1 the member.
#define QRZ_GUID(group, n)                                                       \
    {                                                                            \
        (n), 0x5152, (group), { 0x51, 0x52, 0x5A, 0x44, 0x49, 0x4E, 0x50, 0x54 } \
    }
const GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
// In these GUIDs the group number sits in Data3; Data2 is the same constant throughout. KindOfGuid
// relies on that layout.
const GUID GUID_SysKeyboard = QRZ_GUID(1, 1);
const GUID GUID_SysMouse = QRZ_GUID(1, 2);
const GUID IID_IDirectInput7 = QRZ_GUID(2, 1);
const GUID IID_IDirectInputDevice7 = QRZ_GUID(2, 2);
const GUID IID_IDirectInputDevice2 = QRZ_GUID(2, 3);
const GUID IID_IDirectInputDevice = QRZ_GUID(2, 4);
const GUID GUID_XAxis = QRZ_GUID(3, 1);
const GUID GUID_YAxis = QRZ_GUID(3, 2);
const GUID GUID_ZAxis = QRZ_GUID(3, 3);
const GUID GUID_RxAxis = QRZ_GUID(3, 4);
const GUID GUID_RyAxis = QRZ_GUID(3, 5);
const GUID GUID_RzAxis = QRZ_GUID(3, 6);
const GUID GUID_Slider = QRZ_GUID(3, 7);
const GUID GUID_Button = QRZ_GUID(3, 8);
const GUID GUID_Key = QRZ_GUID(3, 9);
const GUID GUID_POV = QRZ_GUID(3, 10);
// Effect GUIDs: Data1 is the EffectKind.
const GUID GUID_ConstantForce = QRZ_GUID(4, 0);
const GUID GUID_RampForce = QRZ_GUID(4, 1);
const GUID GUID_Square = QRZ_GUID(4, 2);
const GUID GUID_Sine = QRZ_GUID(4, 3);
const GUID GUID_Triangle = QRZ_GUID(4, 4);
const GUID GUID_SawtoothUp = QRZ_GUID(4, 5);
const GUID GUID_SawtoothDown = QRZ_GUID(4, 6);
const GUID GUID_Spring = QRZ_GUID(4, 7);
const GUID GUID_Damper = QRZ_GUID(4, 8);
const GUID GUID_Inertia = QRZ_GUID(4, 9);
const GUID GUID_Friction = QRZ_GUID(4, 10);
const GUID GUID_CustomForce = QRZ_GUID(4, 11);
// An instance GUID carries the back-end id in Data1, so CreateDevice and GetDeviceStatus can
// recover the id without a lookup table.
static const uint16_t kInstanceGroup = 5;
// A product GUID carries a hash of the product name in Data1, so devices with the same product
// name share it.
static const uint16_t kProductGroup = 6;

// Axis-mode flags of the data formats.
static const DWORD DIDF_ABSAXIS = 1;
static const DWORD DIDF_RELAXIS = 2;
// One byte per key, 256 in all. The relative flag is only the default axis mode; GetDeviceState
// skips the delta step for keyboards because the buffer holds no axes.
const DIDATAFORMAT c_dfDIKeyboard = {sizeof(DIDATAFORMAT), 16, DIDF_RELAXIS, 256, 256, nullptr};
// The 7 objects are three 4-byte axes at offsets 0, 4 and 8 and four button bytes at 12 to 15, the
// offsets GetObjectInfo answers for.
const DIDATAFORMAT c_dfDIMouse = {sizeof(DIDATAFORMAT), 16, DIDF_RELAXIS, sizeof(DIMOUSESTATE), 7, nullptr};
// The 44 objects are 8 axes at offsets 0 to 31, 4 hats at 32 to 47 and 32 button bytes at 48 to
// 79.
const DIDATAFORMAT c_dfDIJoystick = {sizeof(DIDATAFORMAT), 16, DIDF_ABSAXIS, sizeof(DIJOYSTATE), 44, nullptr};

// ---- Back end and object counts ------------------------------------------------------
namespace {
std::unique_ptr<Backend>& BackendSlot() {
    // A function-local static is built on first use, so the slot is usable even from another
    // file's static initialiser.
    static std::unique_ptr<Backend> slot;
    return slot;
}
// Raised in the constructors and lowered in the destructors of Device, Effect and DirectInput, so
// it returns to zero once all of them have been released.
int gLiveObjects = 0;

bool KindOfGuid(REFGUID guid, EffectKind* kind) {
    // The range check comes before the cast below, so no value beyond the last EffectKind is ever
    // produced.
    if (guid.Data2 != 0x5152 || guid.Data3 != 4 || guid.Data1 > static_cast<uint32_t>(EffectKind::Custom)) return false;
    // Rebuilding the full GUID and comparing it also checks the Data4 bytes, which the test above
    // leaves out.
    GUID probe = QRZ_GUID(4, guid.Data1);
    if (!IsEqualGUID(probe, guid)) return false;
    *kind = static_cast<EffectKind>(guid.Data1);
    return true;
}

uint32_t HashName(const std::string& s) {
    // This is 32-bit FNV-1a: xor the byte in, then multiply. The result depends only on the bytes,
    // so a product keeps its GUID from run to run.
    uint32_t h = 2166136261u;
    for (unsigned char c : s)
        h = (h ^ c) * 16777619u;
    return h;
}

void CopyName(char (&dst)[260], const std::string& src) {
    // Names longer than 259 bytes are cut, which leaves room for the terminator written below.
    size_t n = std::min<size_t>(src.size(), sizeof dst - 1);
    std::memcpy(dst, src.data(), n);
    dst[n] = 0;
}

int PopCount(uint32_t v) {
    int n = 0;
    // Each round clears the lowest set bit, so the loop runs once per set bit: binary 1011 becomes
    // 1010, 1000, then 0, giving 3.
    for (; v; v &= v - 1)
        ++n;
    return n;
}

// True when one flag is set and the other is not; both together or neither gives false.
bool ExactlyOneOf(DWORD flags, DWORD a, DWORD b) { return ((flags & a) != 0) != ((flags & b) != 0); }

class Device;
// Which device object holds a back-end device exclusively.
std::map<uint32_t, Device*>& ExclusiveOwners() {
    // Keyed by back-end id, because several Device objects may exist for one physical device.
    // Entries are unowned pointers, so LoseAcquisition must erase a device's entry before the
    // object dies.
    static std::map<uint32_t, Device*> owners;
    return owners;
}
}  // namespace

namespace dinput {
// Replacing the back end destroys the previous one. Devices and effects fetch the current back end
// on every call, yet hold ids and handles issued by the earlier one, so swap only while none are
// live.
void SetBackend(std::unique_ptr<Backend> backend) { BackendSlot() = std::move(backend); }
Backend* CurrentBackend() {
    // The SDL back end is built only if nothing was installed before the first use, so a test that
    // calls UseScripted first never starts it.
    if (!BackendSlot()) BackendSlot() = MakeSDLBackend();
    return BackendSlot().get();
}
ScriptedBackend* UseScripted() {
    auto scripted = std::make_unique<ScriptedBackend>();
    // The slot owns the object; the returned pointer is valid only until the back end is next
    // replaced.
    ScriptedBackend* raw = scripted.get();
    SetBackend(std::move(scripted));
    return raw;
}
void UseSDL() { SetBackend(MakeSDLBackend()); }
int LiveObjects() { return gLiveObjects; }

}  // namespace dinput

namespace {

class Effect;

// QueryInterface of an object that is known by an interface: one more
// reference, handed out as that interface.
template <class Interface, class Object>
HRESULT HandOutAs(Object* object, bool known, void** out) {
    if (!out) return E_POINTER;
    // An unknown interface must leave the caller with a null pointer as well as an error code.
    if (!known) {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The caller gets its own reference and must release it separately from the one it already
    // holds.
    object->AddRef();
    *out = static_cast<Interface*>(object);
    return DI_OK;
}

// One acquisition session at a time on one back-end device. Effects hold references to their
// Device, while the Device keeps only plain pointers back, so there is no ownership cycle and a
// Device outlives its effects.
class Device final : public platform::RefCounted<IDirectInputDevice7> {
public:
    // The description is a copy taken at creation and is not refreshed later; whether the device
    // is attached is asked of the back end each time.
    Device(uint32_t id, const DeviceDesc& desc) : id_(id), desc_(desc) { ++gLiveObjects; }

    HRESULT QueryInterface(REFIID iid, void** out) override {
        // The older interface ids are accepted too, and all three receive the same
        // IDirectInputDevice7 pointer.
        const bool known =
            iid == IID_IDirectInputDevice7 || iid == IID_IDirectInputDevice2 || iid == IID_IDirectInputDevice;
        return HandOutAs<IDirectInputDevice7>(this, known, out);
    }

    HRESULT GetCapabilities(DIDEVCAPS* caps) override {
        if (!caps) return E_POINTER;
        if (caps->dwSize != sizeof(DIDEVCAPS)) return DIERR_INVALIDPARAM;
        std::memset(caps, 0, sizeof *caps);
        // The memset above wiped the size the caller filled in, so it is put back.
        caps->dwSize = sizeof(DIDEVCAPS);
        if (B()->Attached(id_)) caps->dwFlags |= DIDC_ATTACHED;
        if (Polled()) caps->dwFlags |= DIDC_POLLEDDEVICE;
        if (desc_.forceFeedback) caps->dwFlags |= DIDC_FORCEFEEDBACK | DIDC_FFATTACK | DIDC_FFFADE;
        caps->dwDevType = desc_.type;
        // desc_.axes is a bit mask with one bit per axis slot, so the number of axes is its number
        // of set bits.
        caps->dwAxes = static_cast<DWORD>(PopCount(desc_.axes));
        // Buttons are capped at 32 and hats at 4 because that is all the joystick state layout has
        // room for.
        caps->dwButtons = std::min<uint32_t>(desc_.buttons, 32);
        caps->dwPOVs = std::min<uint32_t>(desc_.povs, 4);
        if (desc_.forceFeedback) {
            caps->dwFFSamplePeriod = 1000;
            caps->dwFFMinTimeResolution = 1000;
        }
        return DI_OK;
    }

    HRESULT GetProperty(DIPROPID prop, DIPROPHEADER* header) override {
        if (!header) return E_POINTER;
        if (header->dwHeaderSize != sizeof(DIPROPHEADER)) return DIERR_INVALIDPARAM;
        // Handled before the common checks because it uses the larger DIPROPRANGE structure. The
        // answer is the same fixed range for any axis, so dwHow and dwObj are not looked at.
        if (prop == DIPROP_RANGE) {
            if (header->dwSize != sizeof(DIPROPRANGE)) return DIERR_INVALIDPARAM;
            auto* range = reinterpret_cast<DIPROPRANGE*>(header);
            range->lMin = DIJOY_AXISMIN;
            range->lMax = DIJOY_AXISMAX;
            return DI_OK;
        }
        if (header->dwSize != sizeof(DIPROPDWORD) || header->dwHow != DIPH_DEVICE) return DIERR_INVALIDPARAM;
        auto* word = reinterpret_cast<DIPROPDWORD*>(header);
        if (prop == DIPROP_AXISMODE) {
            word->dwData = axisMode_;
            return DI_OK;
        }
        if (prop == DIPROP_FFGAIN || prop == DIPROP_AUTOCENTER) {
            if (!desc_.forceFeedback) return DIERR_UNSUPPORTED;
            word->dwData = prop == DIPROP_FFGAIN ? gain_ : (autocenter_ ? DIPROPAUTOCENTER_ON : DIPROPAUTOCENTER_OFF);
            return DI_OK;
        }
        return DIERR_UNSUPPORTED;
    }

    HRESULT SetProperty(DIPROPID prop, const DIPROPHEADER* header) override {
        if (!header) return E_POINTER;
        if (header->dwHeaderSize != sizeof(DIPROPHEADER) || header->dwSize != sizeof(DIPROPDWORD) ||
            header->dwHow != DIPH_DEVICE)
            return DIERR_INVALIDPARAM;
        DWORD value = reinterpret_cast<const DIPROPDWORD*>(header)->dwData;
        // Refreshing first means a device that has just lost focus or its plug no longer counts as
        // acquired, so the DIERR_ACQUIRED tests below see the real state.
        Sync();
        if (prop == DIPROP_AXISMODE) {
            if (acquired_) return DIERR_ACQUIRED;
            if (value != DIPROPAXISMODE_ABS && value != DIPROPAXISMODE_REL) return DIERR_INVALIDPARAM;
            axisMode_ = value;
            return DI_OK;
        }
        // Unlike axis mode and autocentering, the gain may be changed while the device is
        // acquired.
        if (prop == DIPROP_FFGAIN) {
            if (!desc_.forceFeedback) return DIERR_UNSUPPORTED;
            if (value > DI_FFNOMINALMAX) return DIERR_INVALIDPARAM;
            gain_ = value;
            return B()->SetGain(id_, value) ? DI_OK : DIERR_GENERIC;
        }
        if (prop == DIPROP_AUTOCENTER) {
            if (!desc_.forceFeedback) return DIERR_UNSUPPORTED;
            if (acquired_) return DIERR_ACQUIRED;
            if (value != DIPROPAUTOCENTER_OFF && value != DIPROPAUTOCENTER_ON) return DIERR_INVALIDPARAM;
            autocenter_ = value == DIPROPAUTOCENTER_ON;
            return B()->SetAutocenter(id_, autocenter_) ? DI_OK : DIERR_GENERIC;
        }
        return DIERR_UNSUPPORTED;
    }

    // The order of checks decides which error a caller sees: a missing format first, then a
    // missing device, then lack of focus, then another exclusive owner.
    HRESULT Acquire() override {
        Sync();
        if (!format_) return DIERR_INVALIDPARAM;
        if (!B()->Attached(id_)) return DIERR_UNPLUGGED;
        if (acquired_) return DI_NOEFFECT;
        if ((coop_ & DISCL_FOREGROUND) && !B()->HasFocus()) return DIERR_OTHERAPPHASPRIO;
        // Only exclusive requests consult the owner table, so a nonexclusive Device can be
        // acquired while another Device holds the same id exclusively.
        if (coop_ & DISCL_EXCLUSIVE) {
            auto& owners = ExclusiveOwners();
            auto it = owners.find(id_);
            if (it != owners.end() && it->second != this) return DIERR_OTHERAPPHASPRIO;
            owners[id_] = this;
        }
        acquired_ = true;
        // A fresh acquisition cancels a loss that has not been reported yet.
        lost_ = false;
        // Forgetting the baseline makes the first relative read after acquiring report zero
        // movement rather than everything that moved in between.
        haveBaseline_ = false;
        return DI_OK;
    }

    HRESULT Unacquire() override {
        Sync();
        if (!acquired_) return DI_NOEFFECT;
        // Giving the device up voluntarily takes the same path as losing it, so effects are
        // unloaded here as well. Clearing lost_ afterwards keeps it from being reported as lost
        // input.
        LoseAcquisition();
        lost_ = false;
        return DI_OK;
    }

    HRESULT GetDeviceState(DWORD size, void* data) override {
        Sync();
        if (!format_) return DIERR_NOTINITIALIZED;
        if (!data) return E_POINTER;
        // The size must match the format exactly, not merely be large enough.
        if (size != format_->dwDataSize) return DIERR_INVALIDPARAM;
        // A loss found by Sync is reported once as DIERR_INPUTLOST; further calls get
        // DIERR_NOTACQUIRED until Acquire succeeds.
        if (lost_) {
            lost_ = false;
            return DIERR_INPUTLOST;
        }
        if (!acquired_) return DIERR_NOTACQUIRED;
        // Large enough for the biggest of the three formats, the keyboard's 256 bytes, and aligned
        // for the 32-bit axis values at its start.
        alignas(4) uint8_t raw[256] = {};
        if (!B()->Read(id_, Kind(), raw)) {
            // The loss is reported straight away by the return below, so lost_ stays clear and the
            // next call answers DIERR_NOTACQUIRED.
            LoseAcquisition();
            return DIERR_INPUTLOST;
        }
        if (axisMode_ == DIPROPAXISMODE_REL && Kind() != StateKind::Keyboard) MakeRelative(raw);
        std::memcpy(data, raw, size);
        return DI_OK;
    }

    // Answers from the stored description without asking the back end, so it needs a data format
    // but no acquisition.
    HRESULT GetRestState(DWORD size, void* data) override {
        if (!format_) return DIERR_NOTINITIALIZED;
        if (!data) return E_POINTER;
        if (size != format_->dwDataSize) return DIERR_INVALIDPARAM;
        // Keys and mouse buttons up, and in relative axis mode nothing moves.
        alignas(4) uint8_t raw[256] = {};
        if (Kind() == StateKind::Joystick) {
            std::memcpy(raw, &desc_.rest, sizeof desc_.rest);
            // Clears just the eight axis values, 32 bytes; hats and buttons keep their rest
            // values.
            if (axisMode_ == DIPROPAXISMODE_REL) std::memset(raw, 0, sizeof(int32_t) * 8);
        }
        std::memcpy(data, raw, size);
        return DI_OK;
    }

    HRESULT SetDataFormat(const DIDATAFORMAT* format) override {
        if (!format) return E_POINTER;
        if (acquired_) return DIERR_ACQUIRED;
        if (format->dwSize != sizeof(DIDATAFORMAT)) return DIERR_INVALIDPARAM;
        // Formats are recognised by address, not by content, so a caller's copy of a standard
        // format is refused. Kind and GetObjectInfo depend on this when they compare format_
        // pointers.
        if (format != &c_dfDIKeyboard && format != &c_dfDIMouse && format != &c_dfDIJoystick) {
            // Only the three standard formats are known here.
            return DIERR_INVALIDPARAM;
        }
        format_ = format;
        // Setting a format resets the axis mode to the format's default, so a caller who wants
        // another mode must set DIPROP_AXISMODE afterwards.
        axisMode_ = (format->dwFlags & DIDF_RELAXIS) ? DIPROPAXISMODE_REL : DIPROPAXISMODE_ABS;
        return DI_OK;
    }

    HRESULT SetCooperativeLevel(void* window, DWORD flags) override {
        if (acquired_) return DIERR_ACQUIRED;
        // Each pair needs exactly one flag: exclusive with foreground passes, while exclusive
        // alone is refused because neither foreground nor background is given.
        if (!ExactlyOneOf(flags, DISCL_EXCLUSIVE, DISCL_NONEXCLUSIVE) ||
            !ExactlyOneOf(flags, DISCL_FOREGROUND, DISCL_BACKGROUND))
            return DIERR_INVALIDPARAM;
        if ((flags & DISCL_FOREGROUND) && !window) return DIERR_INVALIDPARAM;
        window_ = window;
        coop_ = flags;
        return DI_OK;
    }

    // Translates a byte offset in the current data format into an object. Which offsets exist
    // depends on both the format and what the device description says is present.
    HRESULT GetObjectInfo(DIDEVICEOBJECTINSTANCE* info, DWORD obj, DWORD how) override {
        if (!info) return E_POINTER;
        if (info->dwSize != sizeof(DIDEVICEOBJECTINSTANCE)) return DIERR_INVALIDPARAM;
        if (how != DIPH_BYOFFSET) return DIERR_UNSUPPORTED;
        if (!format_) return DIERR_NOTINITIALIZED;
        std::memset(info, 0, sizeof *info);
        info->dwSize = sizeof(DIDEVICEOBJECTINSTANCE);
        info->dwOfs = obj;
        static const GUID* const axisGuids[8] = {&GUID_XAxis,  &GUID_YAxis,  &GUID_ZAxis,  &GUID_RxAxis,
                                                 &GUID_RyAxis, &GUID_RzAxis, &GUID_Slider, &GUID_Slider};
        static const char* const axisNames[8] = {"X Axis",     "Y Axis",     "Z Axis",   "X Rotation",
                                                 "Y Rotation", "Z Rotation", "Slider 0", "Slider 1"};
        char name[64] = "";
        bool found = false;
        if (format_ == &c_dfDIJoystick) {
            // Axes sit four bytes apart: offset 12 gives index 3, which is the X rotation and is
            // found only if bit 3 of the axis mask is set.
            if (obj < 32 && obj % 4 == 0 && (desc_.axes >> (obj / 4) & 1)) {
                info->guidType = *axisGuids[obj / 4];
                std::snprintf(name, sizeof name, "%s", axisNames[obj / 4]);
                found = true;
            } else if (obj >= 32 && obj < 48 && obj % 4 == 0 && (obj - 32) / 4 < desc_.povs) {
                // Offset 36 gives (36 - 32) / 4 = 1, so "Hat 1"; numbering starts at zero.
                info->guidType = GUID_POV;
                std::snprintf(name, sizeof name, "Hat %u", static_cast<unsigned>((obj - 32) / 4));
                found = true;
            } else if (obj >= 48 && obj < 80 && obj - 48 < desc_.buttons) {
                // Buttons take one byte each, so offset 50 is "Button 2".
                info->guidType = GUID_Button;
                std::snprintf(name, sizeof name, "Button %u", static_cast<unsigned>(obj - 48));
                found = true;
            }
        } else if (format_ == &c_dfDIMouse) {
            // The mouse layout has only three axes, so buttons start at offset 12 instead of 48.
            if (obj < 12 && obj % 4 == 0 && (desc_.axes >> (obj / 4) & 1)) {
                info->guidType = *axisGuids[obj / 4];
                std::snprintf(name, sizeof name, "%s", axisNames[obj / 4]);
                found = true;
            } else if (obj >= 12 && obj < 16 && obj - 12 < desc_.buttons) {
                info->guidType = GUID_Button;
                std::snprintf(name, sizeof name, "Button %u", static_cast<unsigned>(obj - 12));
                found = true;
            }
        } else if (GET_DIDEVICE_TYPE(desc_.type) == DIDEVTYPE_KEYBOARD && obj > 0 && obj < 256) {
            // For a keyboard the offset is itself the key code, and offset 0 names no key.
            info->guidType = GUID_Key;
            std::snprintf(name, sizeof name, "Key %u", static_cast<unsigned>(obj));
            found = true;
        }
        if (!found) return DIERR_OBJECTNOTFOUND;
        std::snprintf(info->tszName, sizeof info->tszName, "%s", name);
        return DI_OK;
    }

    HRESULT GetDeviceInfo(DIDEVICEINSTANCE* info) override {
        if (!info) return E_POINTER;
        if (info->dwSize != sizeof(DIDEVICEINSTANCE)) return DIERR_INVALIDPARAM;
        FillInstance(id_, desc_, info);
        return DI_OK;
    }

    HRESULT CreateEffect(REFGUID type, const DIEFFECT* effect, IDirectInputEffect** out, void* outer) override;
    HRESULT GetForceFeedbackState(DWORD* state) override;
    HRESULT SendForceFeedbackCommand(DWORD flags) override;

    HRESULT Poll() override {
        Sync();
        if (lost_) {
            lost_ = false;
            return DIERR_INPUTLOST;
        }
        if (!acquired_) return DIERR_NOTACQUIRED;
        // Keyboards and mice need no polling, so this succeeds without reaching the back end, but
        // only after the acquisition checks above.
        if (!Polled()) return DI_NOEFFECT;
        if (!B()->Poll(id_)) {
            LoseAcquisition();
            return DIERR_INPUTLOST;
        }
        return DI_OK;
    }

    // Static so that EnumDevices can describe a device without creating a Device object for it.
    static void FillInstance(uint32_t id, const DeviceDesc& desc, DIDEVICEINSTANCE* info) {
        std::memset(info, 0, sizeof *info);
        info->dwSize = sizeof(DIDEVICEINSTANCE);
        info->guidInstance = QRZ_GUID(kInstanceGroup, id);
        info->guidProduct = QRZ_GUID(kProductGroup, HashName(desc.productName));
        info->dwDevType = desc.type;
        CopyName(info->tszInstanceName, desc.instanceName);
        CopyName(info->tszProductName, desc.productName);
    }

    // For effects.
    uint32_t Id() const { return id_; }
    bool ExclusivelyAcquired() {
        // Sync may drop the acquisition and unload the effects, so calling this can change an
        // effect's handle and playing flag.
        Sync();
        return acquired_ && (coop_ & DISCL_EXCLUSIVE);
    }
    // Accepts only offsets that name one of the eight axis slots and whose bit is set: offset 4
    // needs bit 1, offset 6 is never an axis.
    bool HasAxisAt(DWORD offset) const { return offset < 32 && offset % 4 == 0 && (desc_.axes >> (offset / 4) & 1); }
    void Attach(Effect* e) { effects_.push_back(e); }
    // Called from the Effect destructor; a pointer left behind would be followed by the next loss
    // of acquisition.
    void Detach(Effect* e) { effects_.erase(std::remove(effects_.begin(), effects_.end(), e), effects_.end()); }
    const std::vector<Effect*>& Effects() const { return effects_; }

private:
    ~Device() override {
        // No effects remain at this point, since each one holds a reference to the device, so the
        // work left is to free the exclusive ownership entry.
        if (acquired_) LoseAcquisition();
        --gLiveObjects;
    }
    static Backend* B() { return CurrentBackend(); }
    bool Polled() const {
        uint8_t t = GET_DIDEVICE_TYPE(desc_.type);
        return t != DIDEVTYPE_KEYBOARD && t != DIDEVTYPE_MOUSE;
    }
    StateKind Kind() const {
        if (format_ == &c_dfDIKeyboard) return StateKind::Keyboard;
        if (format_ == &c_dfDIMouse) return StateKind::Mouse;
        // Also the answer when no format is set, so callers check format_ first.
        return StateKind::Joystick;
    }
    // A foreground device loses its acquisition with the focus; an unplugged
    // one with its plug.
    void Sync() {
        // Without an acquisition there is nothing to lose, and lost_ must not be raised for a
        // device that was never acquired.
        if (!acquired_) return;
        if (((coop_ & DISCL_FOREGROUND) && !B()->HasFocus()) || !B()->Attached(id_)) {
            LoseAcquisition();
            // Remembered so that the next GetDeviceState or Poll can tell the caller, since the
            // loss may be noticed in a call that reports something else.
            lost_ = true;
        }
    }
    // Defined after Effect because it calls into effects, and only a declaration of that class is
    // visible here.
    void LoseAcquisition();
    // Relative axis mode: report each axis as the change since the last read.
    void MakeRelative(uint8_t* raw) {
        // Only the leading axis values are rewritten; the hats and buttons behind them stay as
        // read.
        int axes = Kind() == StateKind::Mouse ? 3 : 8;
        int32_t now[8];
        std::memcpy(now, raw, sizeof(int32_t) * axes);
        for (int i = 0; i < axes; ++i) {
            // With a baseline of 100 and a reading of 130 the result is 30. The subtraction is
            // done unsigned because signed overflow would be undefined for values at opposite ends
            // of the range.
            int32_t delta =
                haveBaseline_
                    ? static_cast<int32_t>(static_cast<uint32_t>(now[i]) - static_cast<uint32_t>(baseline_[i]))
                    : 0;
            baseline_[i] = now[i];
            std::memcpy(raw + 4 * i, &delta, 4);
        }
        haveBaseline_ = true;
    }

    uint32_t id_;
    DeviceDesc desc_;
    const DIDATAFORMAT* format_ = nullptr;
    DWORD coop_ = DISCL_NONEXCLUSIVE | DISCL_BACKGROUND;
    void* window_ = nullptr;
    bool acquired_ = false;
    // Set when Sync ended the acquisition and the caller has not been told yet.
    bool lost_ = false;
    DWORD axisMode_ = DIPROPAXISMODE_ABS;
    bool haveBaseline_ = false;
    // Raw axis values of the previous relative read, meaningful only while haveBaseline_ is true.
    int32_t baseline_[8] = {};
    DWORD gain_ = DI_FFNOMINALMAX;
    bool autocenter_ = true;
    bool paused_ = false;
    bool actuatorsOff_ = false;
    // Unowned; effects add themselves when constructed and remove themselves when destroyed.
    std::vector<Effect*> effects_;
};

// Returns the only parameter size acceptable for this kind. SetParameters compares it with the
// given size, so a wrong size is refused there, not here.
size_t ParamSizeOf(EffectKind kind, uint32_t axisCount, size_t given) {
    switch (kind) {
        case EffectKind::Constant: return sizeof(DICONSTANTFORCE);
        case EffectKind::Ramp: return sizeof(DIRAMPFORCE);
        case EffectKind::Custom: return sizeof(DICUSTOMFORCE);
        case EffectKind::Spring:
        case EffectKind::Damper:
        case EffectKind::Inertia:
        case EffectKind::Friction:
            // One condition for all axes, or one per axis.
            if (given == sizeof(DICONDITION) * std::max<uint32_t>(axisCount, 1)) return given;
            return sizeof(DICONDITION);
        default: return sizeof(DIPERIODIC);
    }
}

// Holds the settings of one effect and, while loaded, its back-end handle. Settings can be changed
// without an acquisition; loading, starting and stopping need an exclusive one.
class Effect final : public platform::RefCounted<IDirectInputEffect> {
public:
    Effect(Device* device, EffectKind kind) : device_(device) {
        // This reference keeps the device alive until the effect's destructor releases it.
        device_->AddRef();
        device_->Attach(this);
        spec_.kind = kind;
        ++gLiveObjects;
    }

    HRESULT QueryInterface(REFIID, void** out) override {
        if (out) *out = nullptr;
        return E_NOINTERFACE;
    }

    HRESULT GetEffectGuid(GUID* guid) override {
        if (!guid) return E_POINTER;
        *guid = QRZ_GUID(4, static_cast<uint32_t>(spec_.kind));
        return DI_OK;
    }

    HRESULT GetParameters(DIEFFECT* effect, DWORD flags) override {
        if (!effect) return E_POINTER;
        if (effect->dwSize != sizeof(DIEFFECT)) return DIERR_INVALIDPARAM;
        if (flags & DIEP_DURATION) effect->dwDuration = spec_.duration;
        if (flags & DIEP_SAMPLEPERIOD) effect->dwSamplePeriod = spec_.samplePeriod;
        if (flags & DIEP_GAIN) effect->dwGain = spec_.gain;
        if (flags & DIEP_TRIGGERBUTTON) effect->dwTriggerButton = spec_.triggerButton;
        if (flags & DIEP_TRIGGERREPEATINTERVAL) effect->dwTriggerRepeatInterval = spec_.triggerRepeat;
        if (flags & DIEP_STARTDELAY) effect->dwStartDelay = spec_.startDelay;
        if (flags & DIEP_AXES) {
            // The caller states its array size in cAxes, which must cover the stored axes; on
            // success it is overwritten with the real number.
            if (effect->cAxes < spec_.axisCount || !effect->rgdwAxes) return DIERR_INVALIDPARAM;
            std::memcpy(effect->rgdwAxes, spec_.axes, sizeof(DWORD) * spec_.axisCount);
            effect->cAxes = spec_.axisCount;
        }
        if (flags & DIEP_DIRECTION) {
            if (!effect->rglDirection || effect->cAxes < spec_.axisCount) return DIERR_INVALIDPARAM;
            std::memcpy(effect->rglDirection, spec_.direction, sizeof(LONG) * spec_.axisCount);
            // Directions are stored as angles, so a direction set as Cartesian reads back as
            // polar.
            effect->dwFlags = (effect->dwFlags & ~(DIEFF_CARTESIAN | DIEFF_SPHERICAL)) | DIEFF_POLAR;
        }
        if (flags & DIEP_TYPESPECIFICPARAMS) {
            if (!effect->lpvTypeSpecificParams || effect->cbTypeSpecificParams < spec_.paramSize)
                return DIERR_INVALIDPARAM;
            std::memcpy(effect->lpvTypeSpecificParams, spec_.params, spec_.paramSize);
            effect->cbTypeSpecificParams = spec_.paramSize;
        }
        if ((flags & DIEP_ENVELOPE) && effect->lpEnvelope) {
            if (!spec_.hasEnvelope) {
                // A null envelope pointer tells the caller that the effect has none.
                effect->lpEnvelope = nullptr;
            } else {
                *effect->lpEnvelope = spec_.envelope;
            }
        }
        return DI_OK;
    }

    // Works on a copy and commits only after all checks pass, so a rejected structure changes
    // nothing. A failure after the commit, such as a refused download, leaves the new settings
    // stored.
    HRESULT SetParameters(const DIEFFECT* effect, DWORD flags) override {
        if (!effect) return E_POINTER;
        if (effect->dwSize != sizeof(DIEFFECT)) return DIERR_INVALIDPARAM;
        if (flags & ~(DIEP_ALLPARAMS | DIEP_START | DIEP_NORESTART | DIEP_NODOWNLOAD)) return DIERR_INVALIDPARAM;
        EffectSpec next = spec_;
        // Lets a direction use axes given in this same call or in an earlier one.
        bool axesKnown = haveAxes_;
        if (flags & DIEP_DURATION) next.duration = effect->dwDuration;
        if (flags & DIEP_SAMPLEPERIOD) next.samplePeriod = effect->dwSamplePeriod;
        if (flags & DIEP_GAIN) {
            if (effect->dwGain > DI_FFNOMINALMAX) return DIERR_INVALIDPARAM;
            next.gain = effect->dwGain;
        }
        if (flags & DIEP_TRIGGERBUTTON) next.triggerButton = effect->dwTriggerButton;
        if (flags & DIEP_TRIGGERREPEATINTERVAL) next.triggerRepeat = effect->dwTriggerRepeatInterval;
        if (flags & DIEP_STARTDELAY) next.startDelay = effect->dwStartDelay;
        if (flags & DIEP_AXES) {
            // Axes are accepted only as byte offsets into the data format, because HasAxisAt
            // checks them in that form.
            if (!(effect->dwFlags & DIEFF_OBJECTOFFSETS)) return DIERR_INVALIDPARAM;
            if (effect->cAxes < 1 || effect->cAxes > 2 || !effect->rgdwAxes) return DIERR_INVALIDPARAM;
            for (DWORD i = 0; i < effect->cAxes; ++i) {
                if (!device_->HasAxisAt(effect->rgdwAxes[i])) return DIERR_INVALIDPARAM;
                next.axes[i] = effect->rgdwAxes[i];
            }
            next.axisCount = effect->cAxes;
            axesKnown = true;
        }
        if (flags & DIEP_DIRECTION) {
            if (!axesKnown || !effect->rglDirection) return DIERR_INCOMPLETEEFFECT;
            const LONG* d = effect->rglDirection;
            if (effect->dwFlags & DIEFF_CARTESIAN) {
                // Cartesian: keep the angle the vector points at, clockwise from up.
                double x = d[0], y = next.axisCount > 1 ? d[1] : 0.0;
                // Swapping the arguments and negating y makes up zero and turns clockwise: (0, -1)
                // gives 0 degrees, (1, 0) gives 90 and (0, 1) gives 180. (-1, 0) gives -90, which
                // the next line turns into 270.
                double deg = std::atan2(x, -y) * 180.0 / 3.14159265358979323846;
                if (deg < 0) deg += 360.0;
                // Stored in hundredths of a degree, so 90 degrees is 9000. Rounding can lift an
                // angle just under 360 to 36000, which the remainder folds back to 0.
                next.direction[0] = static_cast<int32_t>(std::lround(deg * DI_DEGREES)) % 36000;
                next.direction[1] = 0;
            } else if (effect->dwFlags & (DIEFF_POLAR | DIEFF_SPHERICAL)) {
                next.direction[0] = d[0];
                next.direction[1] = 0;
            } else {
                return DIERR_INVALIDPARAM;
            }
        }
        if (flags & DIEP_ENVELOPE) {
            if (effect->lpEnvelope) {
                if (effect->lpEnvelope->dwSize != sizeof(DIENVELOPE)) return DIERR_INVALIDPARAM;
                next.envelope = *effect->lpEnvelope;
                next.hasEnvelope = true;
            } else {
                // Passing the envelope flag with a null pointer removes an existing envelope.
                next.hasEnvelope = false;
            }
        }
        bool paramsKnown = haveParams_;
        if (flags & DIEP_TYPESPECIFICPARAMS) {
            // Uses the new axis count, so axes and per-axis conditions can be changed together in
            // one call.
            size_t want = ParamSizeOf(spec_.kind, next.axisCount, effect->cbTypeSpecificParams);
            if (!effect->lpvTypeSpecificParams || effect->cbTypeSpecificParams != want || want > sizeof next.params)
                return DIERR_INVALIDPARAM;
            std::memset(next.params, 0, sizeof next.params);
            std::memcpy(next.params, effect->lpvTypeSpecificParams, want);
            next.paramSize = static_cast<uint32_t>(want);
            paramsKnown = true;
        }
        // The commit comes before the acquisition test, so settings made on an unacquired device
        // are kept for a later download.
        spec_ = next;
        haveAxes_ = axesKnown;
        haveParams_ = paramsKnown;
        if (flags & DIEP_NODOWNLOAD) return DI_OK;
        // Lacking exclusive access is an error only if a start was requested; otherwise the caller
        // gets a success code saying the download was skipped.
        if (!device_->ExclusivelyAcquired())
            return (flags & DIEP_START) ? DIERR_NOTEXCLUSIVEACQUIRED : DI_DOWNLOADSKIPPED;
        HRESULT hr = DI_OK;
        // An effect already loaded is updated in place and keeps its handle; otherwise it is
        // loaded once it is complete.
        if (handle_ >= 0) {
            if (!B()->UpdateEffect(device_->Id(), handle_, spec_)) return DIERR_GENERIC;
        } else if (Complete()) {
            hr = Download();
            if (FAILED(hr)) return hr;
        } else {
            return (flags & DIEP_START) ? DIERR_INCOMPLETEEFFECT : DI_DOWNLOADSKIPPED;
        }
        if (flags & DIEP_START) return Start(1, 0);
        return DI_OK;
    }

    HRESULT Start(DWORD iterations, DWORD flags) override {
        if (!device_->ExclusivelyAcquired()) return DIERR_NOTEXCLUSIVEACQUIRED;
        // Starting loads the effect on demand, which also restores one that was unloaded with a
        // lost acquisition.
        if (handle_ < 0) {
            if (flags & DIES_NODOWNLOAD) return DIERR_NOTDOWNLOADED;
            HRESULT hr = Download();
            if (FAILED(hr)) return hr;
        }
        if (flags & DIES_SOLO) {
            // Stop changes flags only and leaves the effect list alone, so walking the list here
            // is sound.
            for (Effect* other : device_->Effects())
                if (other != this) other->Stop();
        }
        if (!B()->StartEffect(device_->Id(), handle_, iterations)) return DIERR_GENERIC;
        playing_ = true;
        return DI_OK;
    }

    HRESULT Stop() override {
        if (!device_->ExclusivelyAcquired()) return DIERR_NOTEXCLUSIVEACQUIRED;
        // The back end is told only if the effect was started; stopping an idle effect still
        // returns success.
        if (handle_ >= 0 && playing_) B()->StopEffect(device_->Id(), handle_);
        playing_ = false;
        return DI_OK;
    }

    HRESULT GetEffectStatus(DWORD* status) override {
        if (!status) return E_POINTER;
        // The result is ignored on purpose: if the acquisition is gone, the call has already
        // cleared handle_ and playing_.
        device_->ExclusivelyAcquired();  // notice a lost focus
        bool playing = false;
        if (handle_ >= 0 && playing_) {
            int known = B()->EffectPlaying(device_->Id(), handle_);
            // A negative answer means the back end cannot tell, so the effect counts as playing,
            // as playing_ says.
            playing = known < 0 ? true : known != 0;
        }
        *status = playing ? DIEGES_PLAYING : 0;
        return DI_OK;
    }

    HRESULT Download() override {
        if (!device_->ExclusivelyAcquired()) return DIERR_NOTEXCLUSIVEACQUIRED;
        if (!Complete()) return DIERR_INCOMPLETEEFFECT;
        // Reached only with exclusive access and complete settings, so those errors take
        // precedence over the no-effect answer.
        if (handle_ >= 0) return DI_NOEFFECT;
        handle_ = B()->CreateEffect(device_->Id(), spec_);
        // The negative handle stays stored and still means not loaded, so a later attempt can try
        // again.
        if (handle_ < 0) return DIERR_DEVICEFULL;
        return DI_OK;
    }

    HRESULT Unload() override {
        Drop();
        return DI_OK;
    }

    // The device lost its acquisition or was reset: the effect leaves it.
    void Drop() {
        // No acquisition check here: LoseAcquisition calls this after clearing acquired_, and the
        // back end must still free the handle.
        if (handle_ >= 0) {
            if (playing_) B()->StopEffect(device_->Id(), handle_);
            B()->DestroyEffect(device_->Id(), handle_);
        }
        handle_ = -1;
        playing_ = false;
    }
    // Used after a stop-all command, where one device command replaces a back-end stop per effect.
    void MarkStopped() { playing_ = false; }
    bool Playing() const { return playing_; }

private:
    ~Effect() override {
        // Drop needs the device's id and Detach its list, so the reference is released after both;
        // that release may destroy the device.
        Drop();
        device_->Detach(this);
        device_->Release();
        --gLiveObjects;
    }
    static Backend* B() { return CurrentBackend(); }
    // Axes and type-specific parameters must have been supplied; direction, envelope and timing
    // may keep their initial values.
    bool Complete() const { return haveAxes_ && haveParams_; }

    Device* device_;
    EffectSpec spec_;
    bool haveAxes_ = false;
    bool haveParams_ = false;
    // Negative while the effect is not loaded in the back end.
    int handle_ = -1;
    bool playing_ = false;
};

void Device::LoseAcquisition() {
    // Cleared before the effects are dropped, so a nested acquisition check would see the device
    // as already lost and not enter here again.
    acquired_ = false;
    auto& owners = ExclusiveOwners();
    auto it = owners.find(id_);
    // The entry may belong to another Device on the same id, for example when this one was
    // acquired nonexclusively, and must then stay.
    if (it != owners.end() && it->second == this) owners.erase(it);
    // Effects do not survive the loss of the device.
    for (Effect* e : effects_)
        e->Drop();
}

// A null effect structure is allowed: the object is then created empty and needs SetParameters
// before it can be downloaded.
HRESULT Device::CreateEffect(REFGUID type, const DIEFFECT* effect, IDirectInputEffect** out, void* outer) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return DIERR_INVALIDPARAM;
    if (!desc_.forceFeedback) return DIERR_DEVICENOTREG;
    EffectKind kind;
    if (!KindOfGuid(type, &kind)) return DIERR_DEVICENOTREG;
    auto* e = new Effect(this, kind);
    HRESULT hr = DI_OK;
    if (effect) {
        hr = e->SetParameters(effect, DIEP_ALLPARAMS);
        if (FAILED(hr)) {
            // Releasing destroys the half-made effect, which detaches it from this device and
            // returns its device reference.
            e->Release();
            return hr;
        }
    }
    *out = e;
    // May be a success code other than DI_OK, such as DI_DOWNLOADSKIPPED when the device is not
    // exclusively acquired, so callers should test with FAILED.
    return hr;
}

HRESULT Device::GetForceFeedbackState(DWORD* state) {
    if (!state) return E_POINTER;
    if (!desc_.forceFeedback) return DIERR_UNSUPPORTED;
    if (!ExclusivelyAcquired()) return DIERR_NOTEXCLUSIVEACQUIRED;
    bool any = false, playing = false;
    // With no effects, not paused and actuators on, the result is empty, stopped and actuators-on
    // together.
    for (Effect* e : effects_) {
        any = true;
        playing = playing || e->Playing();
    }
    *state = (any ? 0 : DIGFFS_EMPTY) | (playing ? 0 : DIGFFS_STOPPED) | (paused_ ? DIGFFS_PAUSED : 0) |
             (actuatorsOff_ ? DIGFFS_ACTUATORSOFF : DIGFFS_ACTUATORSON);
    return DI_OK;
}

HRESULT Device::SendForceFeedbackCommand(DWORD flags) {
    if (!desc_.forceFeedback) return DIERR_UNSUPPORTED;
    // Exactly one command per call: flags combined with each other match no case and are refused.
    switch (flags) {
        case DISFFC_RESET:
        case DISFFC_STOPALL:
        case DISFFC_PAUSE:
        case DISFFC_CONTINUE:
        case DISFFC_SETACTUATORSON:
        case DISFFC_SETACTUATORSOFF: break;
        default: return DIERR_INVALIDPARAM;
    }
    if (!ExclusivelyAcquired()) return DIERR_NOTEXCLUSIVEACQUIRED;
    if (flags == DISFFC_RESET) {
        // The effects are unloaded from the back end but the objects live on, and Start loads them
        // again.
        for (Effect* e : effects_)
            e->Drop();
        paused_ = false;
        actuatorsOff_ = false;
    } else if (flags == DISFFC_STOPALL) {
        // Playing flags are cleared here so that later status queries agree with the command sent
        // below.
        for (Effect* e : effects_)
            e->MarkStopped();
    } else if (flags == DISFFC_PAUSE) {
        paused_ = true;
    } else if (flags == DISFFC_CONTINUE) {
        paused_ = false;
    } else {
        actuatorsOff_ = flags == DISFFC_SETACTUATORSOFF;
    }
    return B()->Command(id_, flags) ? DI_OK : DIERR_GENERIC;
}

class DirectInput final : public platform::RefCounted<IDirectInput7> {
public:
    DirectInput() { ++gLiveObjects; }

    HRESULT QueryInterface(REFIID iid, void** out) override {
        return HandOutAs<IDirectInput7>(this, iid == IID_IDirectInput7, out);
    }

    HRESULT CreateDevice(REFGUID instance, IDirectInputDevice7** out, void* outer) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (outer) return DIERR_INVALIDPARAM;
        Backend* b = CurrentBackend();
        uint32_t id = 0;
        if (instance == GUID_SysKeyboard) {
            id = b->SystemDevice(DIDEVTYPE_KEYBOARD);
        } else if (instance == GUID_SysMouse) {
            id = b->SystemDevice(DIDEVTYPE_MOUSE);
        } else {
            // Data1 is taken as the id only if the whole GUID matches the instance pattern;
            // otherwise id stays 0, which means no device.
            GUID probe = QRZ_GUID(kInstanceGroup, instance.Data1);
            if (probe == instance) id = instance.Data1;
        }
        DeviceDesc desc;
        if (id == 0 || !b->Describe(id, &desc)) return DIERR_DEVICENOTREG;
        // The device is opened before the object exists, so a failed open leaves nothing to clean
        // up and *out stays null.
        if (!b->Open(id)) return DIERR_GENERIC;
        *out = new Device(id, desc);
        return DI_OK;
    }

    HRESULT EnumDevices(DWORD devType, LPDIENUMDEVICESCALLBACK callback, void* ref, DWORD flags) override {
        if (!callback) return DIERR_INVALIDPARAM;
        Backend* b = CurrentBackend();
        for (uint32_t id : b->Devices()) {
            DeviceDesc desc;
            // An id that can no longer be described is skipped instead of ending the enumeration.
            if (!b->Describe(id, &desc)) continue;
            if (devType != 0 && GET_DIDEVICE_TYPE(desc.type) != devType) continue;
            if ((flags & DIEDFL_FORCEFEEDBACK) && !desc.forceFeedback) continue;
            if ((flags & DIEDFL_ATTACHEDONLY) && !b->Attached(id)) continue;
            DIDEVICEINSTANCE info;
            Device::FillInstance(id, desc, &info);
            // The info structure lives only for this round, so a callback that wants to keep it
            // must copy it.
            if (callback(&info, ref) == DIENUM_STOP) break;
        }
        return DI_OK;
    }

    HRESULT GetDeviceStatus(REFGUID instance) override {
        GUID probe = QRZ_GUID(kInstanceGroup, instance.Data1);
        // Only instance GUIDs as given by EnumDevices are understood; the system keyboard and
        // mouse GUIDs are refused here.
        if (probe != instance) return DIERR_DEVICENOTREG;
        // Both answers are success codes, so the caller has to compare with DI_OK to tell attached
        // from not attached.
        return CurrentBackend()->Attached(instance.Data1) ? DI_OK : DI_NOEFFECT;
    }

private:
    ~DirectInput() override { --gLiveObjects; }
};

}  // namespace

HRESULT DirectInputCreateEx(void*, DWORD version, REFIID iid, void** out, void* outer) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Any nonzero version up to the one built against is accepted, and it does not alter the
    // behaviour of the object.
    if (outer || version == 0 || version > DIRECTINPUT_VERSION) return DIERR_INVALIDPARAM;
    if (iid != IID_IDirectInput7) return DIERR_NOINTERFACE;
    // Creates the default back end now, if none is installed, rather than in the first device
    // call.
    CurrentBackend();
    *out = static_cast<IDirectInput7*>(new DirectInput());
    return DI_OK;
}
