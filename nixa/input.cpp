// Input devices over the DirectInput-shaped layer: the device table, the
// system keyboard with its character tables, the system mouse and the
// force-feedback effect slots. Game thread only; module-wide state, no locks.
#include "nixa/input.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "nixa/print.h"
#include "nixa/system.h"
#include "nixa/timer.h"
#include "nixa/window.h"

namespace {

// ---- shared helpers ------------------------------------------------------------------

void* FocusWindow() { return reinterpret_cast<void*>(static_cast<uintptr_t>(getfocuswindow())); }

// Both results mean the device is open but not held at the moment, which happens when the focus
// moves away. One Acquire may cure them; other failures go back to the caller untouched.
bool NeedsAcquire(HRESULT hr) { return hr == DIERR_NOTACQUIRED || hr == DIERR_INPUTLOST; }
// Force-feedback calls need exclusive access, so a device held non-exclusively also counts as one
// to acquire again. Used by WithAcquire, while plain reads use NeedsAcquire.
bool NeedsExclusive(HRESULT hr) {
    return hr == DIERR_NOTEXCLUSIVEACQUIRED || hr == DIERR_NOTACQUIRED || hr == DIERR_INPUTLOST;
}

// Poll, read, and on a lost or unacquired device acquire and try once more.
// A device that cannot be read keeps its previous contents in `buffer` (the
// window lost the focus: what is held is still held), except one that is no
// longer attached: nobody holds anything on it, and it reads as `rest` when
// given (its at-rest record, at least `size` bytes).
HRESULT ReadDevice(IDirectInputDevice7* dev, void* buffer, uint32_t size, const uint8_t* rest) {
    // The size limit protects `old` below, which holds INPUT_STATESIZE bytes.
    if (!dev || !buffer || size > INPUT_STATESIZE) return DIERR_INVALIDPARAM;
    HRESULT hr = dev->Poll();
    if (NeedsAcquire(hr)) {
        // The results of this Acquire and second Poll are not looked at: if the device is still
        // not held, GetDeviceState below fails with the same kind of error and the retry there
        // deals with it.
        dev->Acquire();
        dev->Poll();
    }
    // Saved before the first read, because a failed GetDeviceState gives no promise about what it
    // leaves in `buffer`.
    uint8_t old[INPUT_STATESIZE];
    std::memcpy(old, buffer, size);
    // Puts defined contents back into `buffer` and passes the error through. An unplugged device
    // without a `rest` record falls back to its old contents like any other failure.
    auto unread = [&](HRESULT why) {
        std::memcpy(buffer, why == DIERR_UNPLUGGED && rest ? rest : old, size);
        return why;
    };
    hr = dev->GetDeviceState(size, buffer);
    if (NeedsAcquire(hr)) {
        HRESULT acquired = dev->Acquire();
        // Acquire's own error is reported rather than that of the read: it can be DIERR_UNPLUGGED
        // where the read said just "not acquired", and that decides between the rest state and the
        // old contents.
        if (FAILED(acquired)) return unread(acquired);
        hr = dev->GetDeviceState(size, buffer);
    }
    return FAILED(hr) ? unread(hr) : hr;
}

// A property DirectInput refuses while the device is acquired is set again
// after unacquiring it.
HRESULT SetDwordProperty(IDirectInputDevice7* dev, DIPROPID prop, DWORD value) {
    DIPROPDWORD p{};
    p.diph.dwSize = sizeof p;
    p.diph.dwHeaderSize = sizeof p.diph;
    p.diph.dwObj = 0;
    // DIPH_DEVICE with dwObj 0 addresses the device as a whole and not one of its axes or buttons.
    p.diph.dwHow = DIPH_DEVICE;
    p.dwData = value;
    HRESULT hr = dev->SetProperty(prop, &p.diph);
    if (hr == DIERR_ACQUIRED) {
        // The device stays unacquired after this. Reads through ReadDevice and effect calls
        // through WithAcquire acquire it again when they next need it.
        dev->Unacquire();
        hr = dev->SetProperty(prop, &p.diph);
    }
    return hr;
}

// Copies at most 259 characters and a terminator, so `dst` must have room for 260 bytes.
void CopyCut(char* dst, const char* src) {
    size_t n = strnlen(src, 259);
    std::memcpy(dst, src, n);
    dst[n] = 0;
}

// Fills an information record from a device.
HRESULT FillInfo(IDirectInputDevice7* dev, INPUTINFO* info) {
    // Cleared first, so that a failure leaves no values of an earlier device behind. If
    // GetDeviceInfo fails the record stays zero; if GetCapabilities fails the type and names are
    // already filled in.
    std::memset(info, 0, sizeof *info);
    if (!dev) return DIERR_INVALIDPARAM;
    DIDEVICEINSTANCE inst{};
    inst.dwSize = sizeof inst;
    HRESULT hr = dev->GetDeviceInfo(&inst);
    if (FAILED(hr)) return hr;
    info->type = inst.dwDevType;
    inst.tszInstanceName[259] = 0;
    inst.tszProductName[259] = 0;
    CopyCut(info->instancename, inst.tszInstanceName);
    CopyCut(info->productname, inst.tszProductName);

    DIDEVCAPS caps{};
    caps.dwSize = sizeof caps;
    hr = dev->GetCapabilities(&caps);
    if (FAILED(hr)) return hr;
    if (caps.dwFlags & DIDC_ATTACHED) info->flags |= INPUTINFO_ATTACHED;
    if (caps.dwFlags & DIDC_FORCEFEEDBACK) info->flags |= INPUTINFO_FORCEFEEDBACK;

    DIDEVICEOBJECTINSTANCE obj{};
    // Asks whether the device has an object at this byte offset of its data format. The size field
    // is set again before each query because `obj` is reused as the output.
    auto probe = [&](DWORD offset) {
        obj.dwSize = sizeof obj;
        return SUCCEEDED(dev->GetObjectInfo(&obj, offset, DIPH_BYOFFSET));
    };
    uint8_t type = GET_DIDEVICE_TYPE(inst.dwDevType);
    // Buttons start at a different offset in the mouse and joystick formats. -1 skips the button
    // search for other types, whose `buttons` mask stays 0.
    int buttonBase = type == INPUT_TYPE_MOUSE ? DIMOFS_BUTTON0 : type == INPUT_TYPE_JOYSTICK ? DIJOFS_BUTTON(0) : -1;
    if (buttonBase >= 0) {
        DWORD found = 0;
        // The mask may have gaps, since a bit stands for an offset and not for a running number: a
        // device reporting three buttons and having them at positions 0, 1 and 3 gives 0xB. The
        // search ends once the reported number is found or 32 positions are tried.
        for (int j = 0; j < 32 && found < caps.dwButtons; ++j)
            if (probe(static_cast<DWORD>(buttonBase + j))) {
                info->buttons |= 1u << j;
                ++found;
            }
    }
    DWORD found = 0;
    // Axes are 4-byte values at the front of the state, so bit k stands for offset 4 x k. Eight
    // steps reach offset 28, the second slider of DIJOYSTATE.
    for (int k = 0; k < 8 && found < caps.dwAxes; ++k)
        if (probe(static_cast<DWORD>(4 * k))) {
            info->axes |= 1u << k;
            ++found;
        }
    if (caps.dwPOVs) {
        found = 0;
        // DIJOYSTATE has room for four hats; bit n stands for hat n.
        for (int n = 0; n < 4 && found < caps.dwPOVs; ++n)
            if (probe(static_cast<DWORD>(DIJOFS_POV(n)))) {
                info->povs |= 1u << n;
                ++found;
            }
    }
    return DI_OK;
}

// Takes the pointer by reference and clears it, so a second call does nothing and Record stops
// handing the device out.
void ReleaseDevice(IDirectInputDevice7*& dev) {
    if (dev) {
        dev->Unacquire();
        dev->Release();
        dev = nullptr;
    }
}

// Call this after ReleaseDevice for the devices made from the interface; like it, a null pointer
// is left alone.
void ReleaseDI(IDirectInput7*& di) {
    if (di) {
        di->Release();
        di = nullptr;
    }
}

// On success the caller owns one reference and gives it back through ReleaseDI.
HRESULT CreateDI(IDirectInput7** di) {
    return DirectInputCreateEx(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput7, reinterpret_cast<void**>(di), nullptr);
}

// ---- device table ----------------------------------------------------------------------

struct DeviceRecord {
    // Owned reference, null while the entry is empty. Record refuses an entry whose pointer is
    // null.
    IDirectInputDevice7* dev;
    uint32_t flags;  // bit 0: force feedback reset and in use
    INPUTSTATE st;   // device type, then the state buffer
    // What the device reads with nothing held, as its back end knows it:
    // before its first read, and once it is no longer attached.
    uint8_t rest[INPUT_STATESIZE];
};
// Set by FFB_initdevice after a successful reset and required by FFB_create; FFB_releasedevice
// clears it.
enum { DEVICE_FFBINUSE = 1 };

// The index is the device number callers use. Entries are filled from 0 without gaps, and those at
// gDeviceCount and above are not in use.
DeviceRecord gDevices[INPUT_MAXDEVICES];
int gDeviceCount = 0;
IDirectInput7* gDI = nullptr;
bool gInputInit = false;
// Storage behind the pointer that INPUT_getstate returns for INPUT_STATE_ABOUT. The next such
// query overwrites it, whichever device it asks about.
INPUTINFO gInfo;

// Turns a caller's device number into its record, or null when the number is out of range or the
// device is gone. Public functions go through it before they touch a device.
DeviceRecord* Record(int device) {
    if (device < 0 || device >= gDeviceCount || !gDevices[device].dev) return nullptr;
    return &gDevices[device];
}

// Must agree with the data format SetUpDevice picks for the type, since GetDeviceState is called
// with this size. For a type not listed the size is 0: no rest state is fetched and INPUT_getstate
// just polls.
uint32_t StateSize(uint32_t type) {
    switch (GET_DIDEVICE_TYPE(type)) {
        case INPUT_TYPE_DEVICE:
        case INPUT_TYPE_JOYSTICK: return sizeof(DIJOYSTATE);
        case INPUT_TYPE_MOUSE: return sizeof(DIMOUSESTATE);
        case INPUT_TYPE_KEYBOARD: return 256;
        default: return 0;
    }
}

// Creates one enumerated device; true when every step succeeded.
bool SetUpDevice(DeviceRecord& rec, const DIDEVICEINSTANCE* instance) {
    // Emptied first, so a failure on the way leaves an entry that Record refuses and that the next
    // enumerated device can take.
    rec.dev = nullptr;
    rec.flags &= ~static_cast<uint32_t>(DEVICE_FFBINUSE);
    IDirectInputDevice7* first = nullptr;
    if (FAILED(gDI->CreateDevice(instance->guidInstance, &first, nullptr))) return false;
    IDirectInputDevice7* dev = nullptr;
    HRESULT hr = first->QueryInterface(IID_IDirectInputDevice2, reinterpret_cast<void**>(&dev));
    // The queried interface holds its own reference, so the first one is given back whether or not
    // the query succeeded.
    first->Release();
    if (FAILED(hr)) return false;
    rec.st.type = instance->dwDevType;
    uint8_t type = GET_DIDEVICE_TYPE(instance->dwDevType);
    const DIDATAFORMAT* format = type == INPUT_TYPE_MOUSE      ? &c_dfDIMouse
                                 : type == INPUT_TYPE_KEYBOARD ? &c_dfDIKeyboard
                                                               : &c_dfDIJoystick;
    // Joysticks are taken exclusively because DirectInput plays force feedback only for an
    // exclusive owner. Mice and keyboards are shared with the rest of the system. In the
    // foreground mode used for both, a device is lost when the window loses the focus.
    DWORD coop =
        type == INPUT_TYPE_JOYSTICK ? (DISCL_EXCLUSIVE | DISCL_FOREGROUND) : (DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
    if (FAILED(dev->SetDataFormat(format)) || FAILED(dev->SetCooperativeLevel(FocusWindow(), coop))) {
        dev->Release();
        return false;
    }
    // Until a read succeeds (a foreground pad of a window without the focus)
    // the device reads at rest as its back end knows it: all zeros would be
    // a stick pushed up and left with its hat up, every axis centred a
    // controller's triggers half pressed.
    std::memset(rec.rest, 0, sizeof rec.rest);
    // With size 0 the call is skipped and the rest state stays all zero.
    if (uint32_t size = StateSize(instance->dwDevType)) dev->GetRestState(size, rec.rest);
    std::memcpy(rec.st.state, rec.rest, sizeof rec.rest);
    // Stored last, after the format, cooperative level and rest state are in place, so the record
    // never exposes a half-prepared device.
    rec.dev = dev;
    return true;
}

BOOL EnumCallback(const DIDEVICEINSTANCE* instance, void*) {
    // Tested before the array is indexed; the test at the end stops the enumeration as soon as the
    // last entry is taken.
    if (gDeviceCount >= INPUT_MAXDEVICES) return DIENUM_STOP;
    // A device that fails to set up is not counted, and the next one reuses its entry: if the
    // second of three fails, the third becomes device 1.
    if (SetUpDevice(gDevices[gDeviceCount], instance)) ++gDeviceCount;
    return gDeviceCount >= INPUT_MAXDEVICES ? DIENUM_STOP : DIENUM_CONTINUE;
}

// ---- keyboard -----------------------------------------------------------------------------

IDirectInput7* gKbDI = nullptr;
IDirectInputDevice7* gKbDev = nullptr;
// One byte per scan code, nonzero while the key is held. ReadKeyboard refills it, and it is all
// zero whenever the keyboard cannot be read.
uint8_t gKeys[256];
// The module's own toggle, flipped by KEYBOARD_tochar when it is given the Caps Lock scan code. It
// is not taken from the system's lock state.
bool gCapsLock = false;
// Set by KEYBOARD_init even when the device could not be opened, because KEYBOARD_ringkey does not
// use gKbDev.
bool gKbActive = false;
bool gKbAtexit = false;
// Source of keys for KEYBOARD_getkey: the console until KEYBOARD_init switches to the window's
// keys, and again after KEYBOARD_shutdown.
KEYREADER gKeyReader = KEYBOARD_consolekey;
INPUTINFO gKbInfo;
// A console key that KEYBOARD_readkey looked at but did not consume; -1 when there is none.
// ConsoleTake hands it out before it reads anything new.
int gConsolePending = -1;

// The five character tables for scan codes 0x00-0x5F: plain, Shift, Caps
// Lock, Ctrl, Alt.
enum { TABLE_PLAIN, TABLE_SHIFT, TABLE_CAPS, TABLE_CTRL, TABLE_ALT, TABLE_COUNT };
// Indexed by table and then scan code. A byte below 0x80 is a character; a higher one is a packed
// key code that KEYBOARD_tochar unpacks. 0 means the key gives nothing.
struct CharTables {
    uint8_t t[TABLE_COUNT][96];
};

CharTables BuildCharTables() {
    // Starts all zero, so combinations not written below give no character. The Shift and Ctrl
    // keys themselves are such cases.
    CharTables c{};
    // Writes the values to consecutive scan codes from `first` on. There is no range check, so
    // `first` plus the number of values must not exceed 96.
    auto row = [&](int table, int first, std::initializer_list<int> values) {
        int sc = first;
        for (int v : values)
            c.t[table][sc++] = static_cast<uint8_t>(v);
    };
    auto all = [&](int sc, int v) {
        for (int t = 0; t < TABLE_COUNT; ++t)
            c.t[t][sc] = static_cast<uint8_t>(v);
    };
    // Makes `count` consecutive values: span(0x90, 10) is 0x90 to 0x99, which rowv then lays over
    // scan codes 0x10 to 0x19.
    auto span = [](int from, int count) {
        std::vector<int> v;
        for (int i = 0; i < count; ++i)
            v.push_back(from + i);
        return v;
    };
    // Same as `row` for a list computed at run time, which cannot be passed as an
    // initializer_list.
    auto rowv = [&](int table, int first, const std::vector<int>& values) {
        int sc = first;
        for (int v : values)
            c.t[table][sc++] = static_cast<uint8_t>(v);
    };

    all(0x01, 0x1B);
    // Digits row.
    row(TABLE_PLAIN, 0x02, {'1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '-', '='});
    row(TABLE_SHIFT, 0x02, {'!', 0x40, '#', '$', '%', '^', '&', 0x2A, '(', ')', '_', '+'});
    // Caps Lock acts on letters alone: digits and punctuation here match the plain table, while
    // the letter rows below match the Shift table.
    row(TABLE_CAPS, 0x02, {'1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '-', '='});
    row(TABLE_CTRL, 0x02, {'!', 0x00, '#', '$', '%', 0x1E, '&', 0x2A, '(', ')', 0x1F, 0xB3});
    row(TABLE_ALT, 0x02, {'!', 0x40, '#', '$', '%', '^', '&', 0x2A, '(', ')', '_', '+'});
    row(TABLE_PLAIN, 0x0E, {0x08, 0x09});
    row(TABLE_SHIFT, 0x0E, {0x08, 0x8F});
    row(TABLE_CAPS, 0x0E, {0x08, 0x8F});
    row(TABLE_CTRL, 0x0E, {0x7F, 0x09});
    row(TABLE_ALT, 0x0E, {0x08, 0x8F});
    // Top letter row.
    row(TABLE_PLAIN, 0x10, {'q', 'w', 'e', 'r', 't', 'y', 'u', 'i', 'o', 'p', '[', ']'});
    row(TABLE_SHIFT, 0x10, {'Q', 'W', 'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P', '{', '}'});
    row(TABLE_CAPS, 0x10, {'Q', 'W', 'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P', '[', ']'});
    row(TABLE_CTRL, 0x10, {0x11, 0x17, 0x05, 0x12, 0x14, 0x19, 0x15, 0x09, 0x0F, 0x10, 0x1B, 0x1D});
    // Alt with a letter stores the key's scan code with bit 7 set. Q has scan code 0x10 and stores
    // 0x90, which KEYBOARD_tochar returns as 0x1000. The two lower letter rows do the same from
    // 0x9E and 0xAC.
    rowv(TABLE_ALT, 0x10, span(0x90, 10));
    row(TABLE_ALT, 0x1A, {'{', '}'});
    all(0x1C, 0x0D);
    // Home row.
    row(TABLE_PLAIN, 0x1E, {'a', 's', 'd', 'f', 'g', 'h', 'j', 'k', 'l', ';', '\'', 0x60});
    row(TABLE_SHIFT, 0x1E, {'A', 'S', 'D', 'F', 'G', 'H', 'J', 'K', 'L', ':', 0x22, '~'});
    row(TABLE_CAPS, 0x1E, {'A', 'S', 'D', 'F', 'G', 'H', 'J', 'K', 'L', ';', '\'', 0x60});
    row(TABLE_CTRL, 0x1E, {0x01, 0x13, 0x04, 0x06, 0x07, 0x08, 0x0A, 0x0B, 0x0C, ';', ',', 0x60});
    rowv(TABLE_ALT, 0x1E, span(0x9E, 9));
    row(TABLE_ALT, 0x27, {':', 0x22, '~'});
    row(TABLE_PLAIN, 0x2B, {0x5C});
    row(TABLE_SHIFT, 0x2B, {0x7C});
    row(TABLE_CAPS, 0x2B, {0x5C});
    row(TABLE_CTRL, 0x2B, {0x1C});
    row(TABLE_ALT, 0x2B, {0x7C});
    // Bottom row.
    row(TABLE_PLAIN, 0x2C, {'z', 'x', 'c', 'v', 'b', 'n', 'm', ',', '.', '/'});
    row(TABLE_SHIFT, 0x2C, {'Z', 'X', 'C', 'V', 'B', 'N', 'M', '<', '>', '?'});
    row(TABLE_CAPS, 0x2C, {'Z', 'X', 'C', 'V', 'B', 'N', 'M', ',', '.', '/'});
    // M breaks the pattern of the other letters: its control code would be 0x0D, which is what
    // Enter gives. It stores 0xB2 instead, returned as 0x3200, so the two keys can be told apart.
    row(TABLE_CTRL, 0x2C, {0x1A, 0x18, 0x03, 0x16, 0x02, 0x0E, 0xB2, '<', '>', '?'});
    rowv(TABLE_ALT, 0x2C, span(0xAC, 7));
    row(TABLE_ALT, 0x33, {'<', '>', '?'});
    row(TABLE_PLAIN, 0x37, {0x2A});
    row(TABLE_SHIFT, 0x37, {0x2A});
    all(0x39, 0x20);
    // F1-F10.
    rowv(TABLE_PLAIN, 0x3B, span(0xBB, 10));
    rowv(TABLE_SHIFT, 0x3B, span(0xD4, 10));
    rowv(TABLE_CAPS, 0x3B, span(0xD4, 10));
    rowv(TABLE_CTRL, 0x3B, span(0xDE, 10));
    row(TABLE_ALT, 0x3B, {0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF, 0x80, 0x81});
    // Keypad, the same in every table.
    static const int keypad[13] = {0xC7, 0xC8, 0xC9, 0x2D, 0xCB, 0xCC, 0xCD, 0x2B, 0xCF, 0xD0, 0xD1, 0xD2, 0xD3};
    for (int i = 0; i < 13; ++i)
        all(0x47 + i, keypad[i]);
    // F11, F12.
    row(TABLE_PLAIN, 0x57, {0x87, 0x88});
    row(TABLE_SHIFT, 0x57, {0x89, 0x8A});
    row(TABLE_CAPS, 0x57, {0x89, 0x8A});
    row(TABLE_CTRL, 0x57, {0x8B, 0x8C});
    row(TABLE_ALT, 0x57, {0x8D, 0x8E});
    return c;
}

const CharTables& Tables() {
    // Built on the first call and kept; later calls return the same tables.
    static const CharTables tables = BuildCharTables();
    return tables;
}

bool ReadKeyboard() {
    // Without the keyboard (none, released, or the focus gone) no key reads
    // as held: a state read before must not live on.
    if (!gKbDev) {
        std::memset(gKeys, 0, sizeof gKeys);
        return false;
    }
    HRESULT hr = gKbDev->GetDeviceState(sizeof gKeys, gKeys);
    // One attempt to get the keyboard back. If Acquire fails, `hr` keeps the first error and the
    // keys are cleared below. ReadDevice differs here: it keeps the old contents when the focus is
    // lost.
    if (NeedsAcquire(hr) && SUCCEEDED(gKbDev->Acquire())) hr = gKbDev->GetDeviceState(sizeof gKeys, gKeys);
    if (FAILED(hr)) std::memset(gKeys, 0, sizeof gKeys);
    return SUCCEEDED(hr);
}

bool ConsoleWaiting() {
    // Input from a pipe or a file is ignored, so a redirected stdin is never consumed as key
    // presses.
    if (!isatty(STDIN_FILENO)) return false;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    // A timeout of 0 makes this a test that returns at once.
    return poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

int ConsoleTake() {
    // The key that was looked at comes first, otherwise keys would arrive out of order.
    if (gConsolePending >= 0) {
        int key = gConsolePending;
        gConsolePending = -1;
        return key;
    }
    // Checked before the read, which would otherwise block until something is typed. 0 is the
    // answer for "no key", so a zero byte from the terminal reads as none too.
    if (!ConsoleWaiting()) return 0;
    unsigned char c = 0;
    return read(STDIN_FILENO, &c, 1) == 1 ? c : 0;
}

// ---- mouse ------------------------------------------------------------------------------------

IDirectInput7* gMsDI = nullptr;
IDirectInputDevice7* gMsDev = nullptr;
// The state MOUSE_getstate hands out a pointer to. In absolute mode the positions also serve as
// the running sums to which ReadMouse adds the next deltas.
MOUSESTATE gMouse;
DIMOUSESTATE gMouseRaw;
// INPUT_ACCESS_WINDOWS reads the system cursor through the window layer; the other modes read
// gMsDev. ReadMouse picks its branch by this.
int gAccessMode = INPUT_ACCESS_WINDOWS;
// Used for DirectInput reads: relative stores the deltas themselves, absolute adds them up. The
// device itself is asked for relative data either way.
int gPositionMode = INPUT_AXIS_ABSOLUTE;
int gClamp = 1;
// All 0 until set: with clamping on, a mouse read through DirectInput stays
// at (0, 0) and the wheel at 0 until MOUSE_setlimits gives it room.
int32_t gLimitMin[3] = {0, 0, 0};
int32_t gLimitMax[3] = {0, 0, 0};
// Wheel movement collected by WheelHandler since the last read in window mode. ReadMouse moves it
// into gMouse.z and sets it back to 0, so no step counts twice.
int32_t gWheel = 0;
// Keeps repeated MOUSE_init calls from installing the handler again; MOUSE_release leaves the
// handler in place.
bool gWheelHandler = false;
bool gMsAtexit = false;
INPUTINFO gMsInfo;

int WheelHandler(MAINWINDOW*, HWND, uint32_t, WPARAM wparam, LPARAM, LRESULT*) {
    // The wheel distance is the signed high word of wparam. The cast to 16 bits restores the sign:
    // a high word of 0xFF88 becomes -120.
    gWheel += static_cast<int16_t>(static_cast<uint16_t>(wparam >> 16));
    return 0;
}

// Takes a 64-bit value so that callers can add a delta to a position near the 32-bit limits
// without overflow. The upper limit is applied last and wins if the two limits are crossed.
int32_t ClampAxis(int64_t v, int axis) {
    return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(v, gLimitMin[axis]), gLimitMax[axis]));
}

void ReadMouse() {
    if (gAccessMode == INPUT_ACCESS_WINDOWS) {
        int buttons = 0, x = 0, y = 0;
        getmousestate(&buttons, &x, &y);
        // Taken as the cursor reports them, without ClampAxis; MOUSE_setlimits passes the x and y
        // limits on to the cursor. Just the wheel position is clamped here.
        gMouse.x = x;
        gMouse.y = y;
        int64_t z = static_cast<int64_t>(gMouse.z) + gWheel;
        gMouse.z = gClamp ? ClampAxis(z, 2) : static_cast<int32_t>(z);
        gWheel = 0;
        // A held button reads 0x70 in this branch, while the other branch copies DirectInput's own
        // byte. Comparing with 0 works for both.
        gMouse.buttons[0] = (buttons & 1) ? 0x70 : 0;
        gMouse.buttons[1] = (buttons & 2) ? 0x70 : 0;
        gMouse.buttons[2] = (buttons & 4) ? 0x70 : 0;
        // The window layer's mask is read for three buttons; the fourth is cleared so that none
        // stays held from an earlier DirectInput read.
        gMouse.buttons[3] = 0;
        return;
    }
    DIMOUSESTATE d{};
    // A mouse that cannot be read moves nothing (its old deltas must not repeat).
    if (!gMsDev || FAILED(ReadDevice(gMsDev, &d, sizeof d, nullptr))) return;
    gMouseRaw = d;
    int32_t delta[3] = {d.lX, d.lY, d.lZ};
    // In the same order as `delta` and the limit arrays: x, y, wheel.
    int32_t* axis[3] = {&gMouse.x, &gMouse.y, &gMouse.z};
    for (int i = 0; i < 3; ++i) {
        if (gPositionMode == INPUT_AXIS_RELATIVE) {
            *axis[i] = delta[i];
        } else {
            // With limits 0 to 639, a position of 630 and a delta of 20 give 650, stored as 639.
            // The excess is dropped, so a later movement of -1 gives 638 at once.
            int64_t v = static_cast<int64_t>(*axis[i]) + delta[i];
            *axis[i] = gClamp ? ClampAxis(v, i) : static_cast<int32_t>(v);
        }
    }
    std::memcpy(gMouse.buttons, d.rgbButtons, 4);
}

void SetAccessMode(int mode) {
    // Setting the current mode again does nothing; in particular it does not move the cursor.
    if (mode == gAccessMode) return;
    if (!gMsDev) {
        PRINT_warning(
            "MOUSE_setstate(INPUT_STATE_ACCESSMODE) - Cannot change the access mode as Direct Input was not "
            "initialized correctly\n");
        gAccessMode = mode;
        return;
    }
    if (mode == INPUT_ACCESS_WINDOWS) {
        // DirectInput lets go of the mouse first; then the system cursor is put where gMouse
        // stands, so the position does not jump with the next read.
        gMsDev->Unacquire();
        setmouseposition(gMouse.x, gMouse.y);
    } else if (mode == INPUT_ACCESS_EXCLUSIVE || mode == INPUT_ACCESS_NONEXCLUSIVE) {
        DWORD flags = (mode == INPUT_ACCESS_EXCLUSIVE ? DISCL_EXCLUSIVE : DISCL_NONEXCLUSIVE) | DISCL_FOREGROUND;
        // DirectInput refuses a new cooperative level while the device is acquired, so a failure
        // is answered by unacquiring, setting the level again and acquiring. When the first call
        // succeeds, the next read acquires the device if necessary.
        if (FAILED(gMsDev->SetCooperativeLevel(FocusWindow(), flags)) && SUCCEEDED(gMsDev->Unacquire())) {
            gMsDev->SetCooperativeLevel(FocusWindow(), flags);
            gMsDev->Acquire();
        }
    }
    gAccessMode = mode;
}

// ---- force feedback --------------------------------------------------------------------------

struct FFBSlot {
    // Holds pointers to `axes`, `direction`, `params` and later `env` of the same slot. A slot
    // must therefore stay at its address while in use and must not be copied to another.
    DIEFFECT eff;
    // 48 bytes, the largest size in kParamBytes.
    uint8_t params[48];
    // Not used by the effect until FFB_update is given an envelope and points `eff` at it.
    DIENVELOPE env;
    LONG direction[2];
    DWORD axes[2];
    // What the module believes, not a query of the device: set by FFB_start, cleared by stopping,
    // by freeing the slot and when the device is found unplugged.
    int started;
    int type;
    // Owned reference, given back by FreeSlot.
    IDirectInputEffect* effect;
    // Device number, or -1 for a free slot. 0 is a real device, so zeroed memory does not mean
    // free.
    int device;
};
FFBSlot gSlots[FFB_MAXSLOTS];
// False until FFB_initslots has set each slot's device to -1. Before that the zeroed slots would
// look as if they belonged to device 0.
bool gSlotsReady = false;

// Indexed by effect type, in step with kParamBytes. Types 8 and 9 are both springs: the first has
// one 24-byte condition block, the second two, 48 bytes.
const GUID* const kEffectGuids[13] = {&GUID_ConstantForce, &GUID_RampForce, &GUID_CustomForce, &GUID_Square,
                                      &GUID_Sine,          &GUID_Triangle,  &GUID_SawtoothUp,  &GUID_SawtoothDown,
                                      &GUID_Spring,        &GUID_Spring,    &GUID_Damper,      &GUID_Inertia,
                                      &GUID_Friction};
const DWORD kParamBytes[13] = {4, 8, 16, 16, 16, 16, 16, 16, 24, 48, 24, 24, 24};

// Gives the slot for a caller's number, or null when it is out of range, free or without an
// effect.
FFBSlot* UsedSlot(int slot) {
    if (slot < 0 || slot >= FFB_MAXSLOTS || gSlots[slot].device < 0 || !gSlots[slot].effect) return nullptr;
    return &gSlots[slot];
}

// Null when the slot's device no longer has a record; WithAcquire then makes its call once,
// without a retry.
IDirectInputDevice7* SlotDevice(const FFBSlot& s) {
    DeviceRecord* rec = Record(s.device);
    return rec ? rec->dev : nullptr;
}

// Runs an effect call, acquiring the device and trying once more when
// DirectInput says it is not (exclusively) acquired.
template <typename Fn>
HRESULT WithAcquire(IDirectInputDevice7* dev, Fn fn) {
    HRESULT hr = fn();
    if (dev && NeedsExclusive(hr)) {
        // The result is not checked: if the device could not be acquired, the second call fails
        // and its error is returned.
        dev->Acquire();
        hr = fn();
    }
    return hr;
}

// Marks the slot free for FFB_freeslot. The rest of its contents stays until FFB_create clears the
// slot for a new effect.
void FreeSlot(FFBSlot& s, bool releaseEffect) {
    if (releaseEffect && s.effect) s.effect->Release();
    s.effect = nullptr;
    s.device = -1;
    s.started = 0;
}

}  // namespace

// ==== device table ==================================================================================

bool INPUT_init() {
    if (gInputInit) return true;
    std::memset(gDevices, 0, sizeof gDevices);
    gDeviceCount = 0;
    // Just the devices attached now are listed. One plugged in later gets no number until
    // INPUT_shutdown and another INPUT_init.
    if (FAILED(CreateDI(&gDI)) || FAILED(gDI->EnumDevices(0, EnumCallback, nullptr, DIEDFL_ATTACHEDONLY))) {
        // Undoes a partial start: devices the enumeration already opened are released along with
        // the interface, so a later call starts afresh.
        INPUT_shutdown();
        PRINT_warning("INPUT_init - Error initializing\n");
        return false;
    }
    FFB_initslots();
    SYS_atexit(INPUT_shutdown);
    gInputInit = true;
    return true;
}

void INPUT_shutdown() {
    // Effects go first: releasing them and resetting their devices needs the device records and
    // gDeviceCount, which the next lines clear. The interface that made the devices goes last.
    FFB_shutdown();
    for (DeviceRecord& rec : gDevices)
        ReleaseDevice(rec.dev);
    gDeviceCount = 0;
    ReleaseDI(gDI);
    gInputInit = false;
}

bool INPUT_isinit() { return gInputInit; }

intptr_t INPUT_getstate(int device, int selector) {
    DeviceRecord* rec = Record(device);
    // Holds for INPUT_STATE_COUNT as well: the count is given for a valid device number, and with
    // no devices at all the answer is 0.
    if (!rec) return 0;
    switch (selector) {
        case INPUT_STATE_COUNT: return gDeviceCount;
        case INPUT_STATE_ABOUT: return INPUT_getinfo(device, &gInfo) == DI_OK ? reinterpret_cast<intptr_t>(&gInfo) : 0;
        case INPUT_STATE_READ: {
            uint32_t size = StateSize(rec->st.type);
            if (size) {
                // The result is dropped because the buffer has usable contents in any case: the
                // new state, the previous one, or the rest state of an unplugged device.
                INPUT_readdevice(device, rec->st.state, size);
            } else {
                rec->dev->Poll();
            }
            // Points into the device table, so the next read of this device changes what the
            // caller sees.
            return reinterpret_cast<intptr_t>(&rec->st);
        }
        case INPUT_STATE_AXISMODE: return INPUT_getaxismode(device);
        default: PRINT_warning("[INPUT] - Invalid getstate (%d)\n", selector); return 0;
    }
}

bool INPUT_setstate(int device, int selector, intptr_t value) {
    if (selector == INPUT_STATE_AXISMODE) {
        if (!Record(device)) return false;
        return SUCCEEDED(INPUT_setaxismode(device, static_cast<int>(value)));
    }
    PRINT_warning("[INPUT] - Invalid setstate (%d)\n", selector);
    return false;
}

// The buffer must hold a valid state before the call, for instance that of the last read: when the
// device cannot be read, those contents are put back. `size` may be at most INPUT_STATESIZE.
HRESULT INPUT_readdevice(int device, void* buffer, uint32_t size) {
    DeviceRecord* rec = Record(device);
    if (!rec) return DIERR_INVALIDPARAM;
    HRESULT hr = ReadDevice(rec->dev, buffer, size, rec->rest);
    // Its effects stopped with it: marked so, the game's next start (it
    // starts what is not playing) plays them again once it is plugged back in.
    if (hr == DIERR_UNPLUGGED && gSlotsReady)
        for (FFBSlot& s : gSlots)
            if (s.device == device) s.started = 0;
    return hr;
}

HRESULT INPUT_getinfo(int device, INPUTINFO* info) {
    if (!info) return E_POINTER;
    DeviceRecord* rec = Record(device);
    if (!rec) {
        // Cleared for an invalid device too, so a caller that ignores the result sees no flags,
        // buttons or axes.
        std::memset(info, 0, sizeof *info);
        return DIERR_INVALIDPARAM;
    }
    return FillInfo(rec->dev, info);
}

HRESULT INPUT_setaxismode(int device, int mode) {
    DeviceRecord* rec = Record(device);
    if (!rec) return DIERR_INVALIDPARAM;
    // The axis mode cannot be changed on an acquired device. Unacquiring one that is not acquired
    // counts as success, so this does not stop the change.
    HRESULT hr = rec->dev->Unacquire();
    if (FAILED(hr)) return hr;
    // Any mode other than INPUT_AXIS_ABSOLUTE selects relative.
    return SetDwordProperty(rec->dev, DIPROP_AXISMODE,
                            mode == INPUT_AXIS_ABSOLUTE ? DIPROPAXISMODE_ABS : DIPROPAXISMODE_REL);
}

int INPUT_getaxismode(int device) {
    DeviceRecord* rec = Record(device);
    if (!rec) return 0;
    DIPROPDWORD p{};
    p.diph.dwSize = sizeof p;
    p.diph.dwHeaderSize = sizeof p.diph;
    p.diph.dwHow = DIPH_DEVICE;
    if (FAILED(rec->dev->GetProperty(DIPROP_AXISMODE, &p.diph))) return 0;
    return p.dwData == DIPROPAXISMODE_ABS ? INPUT_AXIS_ABSOLUTE : INPUT_AXIS_RELATIVE;
}

// ==== keyboard =========================================================================================

bool KEYBOARD_init() {
    // Drops the device of an earlier call first, so calling this again reopens the keyboard
    // without leaking the old one.
    KEYBOARD_release();
    // The chain stops at the first step that fails, and KEYBOARD_release then frees whatever had
    // been created.
    bool ok = SUCCEEDED(CreateDI(&gKbDI)) && SUCCEEDED(gKbDI->CreateDevice(GUID_SysKeyboard, &gKbDev, nullptr)) &&
              SUCCEEDED(gKbDev->SetDataFormat(&c_dfDIKeyboard)) &&
              SUCCEEDED(gKbDev->SetCooperativeLevel(FocusWindow(), DISCL_NONEXCLUSIVE | DISCL_FOREGROUND));
    if (!ok) KEYBOARD_release();
    if (!gKbAtexit) {
        SYS_atexit(KEYBOARD_shutdown);
        gKbAtexit = true;
    }
    gKbActive = true;
    gKeyReader = KEYBOARD_ringkey;
    return ok;
}

void KEYBOARD_release() {
    ReleaseDevice(gKbDev);
    ReleaseDI(gKbDI);
}

void KEYBOARD_shutdown() {
    // The reader goes back to the console, so KEYBOARD_getkey keeps working after the shutdown.
    gKeyReader = KEYBOARD_consolekey;
    KEYBOARD_release();
    // Together with clearing gKbAtexit, this lets a later KEYBOARD_init register the exit call
    // again.
    SYS_removeatexit(KEYBOARD_shutdown);
    gKbAtexit = false;
    gKbActive = false;
}

bool KEYBOARD_isactive() { return gKbActive; }

void* KEYBOARD_getstate(int selector) {
    if (selector == INPUT_STATE_ABOUT) {
        if (!gKbDev || FAILED(FillInfo(gKbDev, &gKbInfo))) return nullptr;
        return &gKbInfo;
    }
    // The result is not needed: on failure the array is all zero, which reads as no key held. The
    // caller gets the module's own array, and the next read changes it.
    ReadKeyboard();
    return gKeys;
}

int KEYBOARD_getkey() { return gKeyReader ? gKeyReader() : 0; }

int KEYBOARD_ringkey() { return getkey() & 0xFFFF; }

int KEYBOARD_consolekey() { return ConsoleTake(); }

KEYREADER KEYBOARD_getreader() { return gKeyReader; }
bool KEYBOARD_capslock() { return gCapsLock; }

int KEYBOARD_tochar(int scancode) {
    // The Caps Lock key flips the toggle and gives no character, so pass it in once per press and
    // not for its release.
    if (scancode == DIK_CAPITAL) {
        gCapsLock = !gCapsLock;
        return 0;
    }
    if (scancode < 0 || scancode >= 0x60) return 0;
    const uint8_t* keys = KEYBOARD_keys();
    int table = TABLE_PLAIN;
    // The first match wins: Alt, Ctrl, Shift, then Caps Lock. Shift together with Caps Lock uses
    // the Shift table, so letters stay capitals.
    if (keys[DIK_LMENU] || keys[DIK_RMENU]) {
        table = TABLE_ALT;
    } else if (keys[DIK_LCONTROL] || keys[DIK_RCONTROL]) {
        table = TABLE_CTRL;
    } else if (keys[DIK_LSHIFT] || keys[DIK_RSHIFT]) {
        table = TABLE_SHIFT;
    } else if (gCapsLock) {
        table = TABLE_CAPS;
    }
    int b = Tables().t[table][scancode];
    // Three cases: 0x61 is returned as 'a'; 0x87 (F11) becomes 0x8700; 0xBB (F1) loses bit 7 and
    // becomes 0x3B00. A result above 0xFF is thus a key code and not a character.
    if (b < 0x80) return b;
    if (b < 0x90) return b << 8;
    return (b & 0x7F) << 8;
}

void KEYBOARD_flush() {
    if (!getmainwindow()) return;
    // Takes keys until getkey returns 0, which stands for an empty queue.
    while (getkey()) {
    }
}

int KEYBOARD_readkey() {
    if (getmainwindow()) return peekkey() & 0xFFFF;
    // Reads a new key just when none is waiting, so repeated calls return the same key until
    // ConsoleTake consumes it. 0 is not stored, as it means that no key was there.
    if (gConsolePending < 0) {
        int key = ConsoleTake();
        if (key) gConsolePending = key;
    }
    return gConsolePending < 0 ? 0 : gConsolePending;
}

int KEYBOARD_waitkey(uint32_t ticks) {
    uint32_t start = TIMER_gettick();
    for (;;) {
        int key = KEYBOARD_getkey();
        if (key) return key;
        // A limit of 0 waits without end. The unsigned subtraction survives a wrap of the counter:
        // from 0xFFFFFFF0 to 0x10 is 32 ticks. The key is tried before the time is checked, so
        // even a short limit gets one attempt.
        if (ticks && TIMER_gettick() - start >= ticks) return 0;
        SYNCTASK_poll(0);
        // Give the processor away between tries.
        THREAD_sleep(1);
    }
}

// ==== mouse ===============================================================================================

bool MOUSE_init() {
    if (!gWheelHandler) {
        setmessagehandler(WM_MOUSEWHEEL, WheelHandler);
        gWheelHandler = true;
    }
    MOUSE_release();
    // The device is set to relative data because ReadMouse adds up deltas itself. No cooperative
    // level is set here; SetAccessMode does that when a DirectInput mode is chosen.
    bool ok = SUCCEEDED(CreateDI(&gMsDI)) && SUCCEEDED(gMsDI->CreateDevice(GUID_SysMouse, &gMsDev, nullptr)) &&
              SUCCEEDED(gMsDev->SetDataFormat(&c_dfDIMouse)) &&
              SUCCEEDED(SetDwordProperty(gMsDev, DIPROP_AXISMODE, DIPROPAXISMODE_REL));
    if (!ok) MOUSE_release();
    std::memset(&gMouse, 0, sizeof gMouse);
    std::memset(&gMouseRaw, 0, sizeof gMouseRaw);
    gWheel = 0;
    MOUSE_setstate(INPUT_STATE_AXISMODE, INPUT_AXIS_ABSOLUTE);
    MOUSE_setstate(INPUT_STATE_CLAMP, 1);
    if (gMsDev) MOUSE_setstate(INPUT_STATE_ACCESSMODE, INPUT_ACCESS_WINDOWS);
    if (!gMsAtexit) {
        SYS_atexit(MOUSE_shutdown);
        gMsAtexit = true;
    }
    // Taken from the system cursor after the clearing above, so absolute positions continue from
    // where the cursor is.
    int x = 0, y = 0;
    getmousestate(nullptr, &x, &y);
    gMouse.x = x;
    gMouse.y = y;
    return ok;
}

void MOUSE_release() {
    ReleaseDevice(gMsDev);
    ReleaseDI(gMsDI);
}

void MOUSE_shutdown() { MOUSE_release(); }

bool MOUSE_setstate(int selector, intptr_t value) {
    auto v = static_cast<int32_t>(value);
    switch (selector) {
        case INPUT_STATE_X:
        case INPUT_STATE_Y:
            (selector == INPUT_STATE_X ? gMouse.x : gMouse.y) = v;
            // In window mode the next read takes the position from the cursor, so the cursor has
            // to move too or the new value would be lost. In DirectInput modes the stored position
            // is itself the base for later deltas.
            if (gAccessMode == INPUT_ACCESS_WINDOWS) setmouseposition(gMouse.x, gMouse.y);
            return true;
        case INPUT_STATE_Z: gMouse.z = v; return true;
        case INPUT_STATE_ACCESSMODE: SetAccessMode(v); return true;
        case INPUT_STATE_AXISMODE: gPositionMode = v; return true;
        case INPUT_STATE_CLAMP: gClamp = v; return true;
        default: PRINT_warning("[MOUSE] - Invalid setstate\n"); return false;
    }
}

intptr_t MOUSE_getstate(int selector) {
    switch (selector) {
        case INPUT_STATE_ABOUT:
            if (!gMsDev) {
                PRINT_warning("MOUSE_getstate(INPUT_STATE_ABOUT) - Error initializing Direct Input\n");
                return 0;
            }
            return SUCCEEDED(FillInfo(gMsDev, &gMsInfo)) ? reinterpret_cast<intptr_t>(&gMsInfo) : 0;
        // Each read uses up the movement gathered since the last one, so two readers in one frame
        // would share it between them. The pointer is to the module's own state.
        case INPUT_STATE_READ: ReadMouse(); return reinterpret_cast<intptr_t>(&gMouse);
        case INPUT_STATE_ACCESSMODE: return gAccessMode;
        case INPUT_STATE_AXISMODE: return gPositionMode;
        case INPUT_STATE_CLAMP: return gClamp;
        default: PRINT_warning("[MOUSE] - Invalid getstate\n"); return 0;
    }
}

// Positions already outside the new range are not changed here; ReadMouse clamps at the next read.
// The system cursor gets the x and y limits, while the wheel limits matter to ReadMouse alone.
void MOUSE_setlimits(int32_t xmin, int32_t ymin, int32_t zmin, int32_t xmax, int32_t ymax, int32_t zmax) {
    gLimitMin[0] = xmin;
    gLimitMin[1] = ymin;
    gLimitMin[2] = zmin;
    gLimitMax[0] = xmax;
    gLimitMax[1] = ymax;
    gLimitMax[2] = zmax;
    setcursorlimits(xmin, ymin, xmax, ymax);
}

void MOUSE_getlimits(int32_t* xmin, int32_t* ymin, int32_t* zmin, int32_t* xmax, int32_t* ymax, int32_t* zmax) {
    if (xmin) *xmin = gLimitMin[0];
    if (ymin) *ymin = gLimitMin[1];
    if (zmin) *zmin = gLimitMin[2];
    if (xmax) *xmax = gLimitMax[0];
    if (ymax) *ymax = gLimitMax[1];
    if (zmax) *zmax = gLimitMax[2];
}

// ==== force feedback ======================================================================================

void FFB_initslots() {
    // Runs once: clearing slots in use would lose their effect references.
    if (gSlotsReady) return;
    for (FFBSlot& s : gSlots) {
        std::memset(&s, 0, sizeof s);
        s.device = -1;
    }
    gSlotsReady = true;
}

// Gives the lowest free slot without reserving it. It counts as free until FFB_create stores a
// device number in it.
int FFB_freeslot() {
    FFB_initslots();
    for (int i = 0; i < FFB_MAXSLOTS; ++i)
        if (gSlots[i].device < 0) return i;
    return -1;
}

HRESULT FFB_initdevice(int device) {
    DeviceRecord* rec = Record(device);
    if (!rec) return DIERR_INVALIDPARAM;
    // A second call must not reset the device again, since that would drop the effects created
    // meanwhile.
    if (rec->flags & DEVICE_FFBINUSE) return DI_OK;
    INPUTINFO info;
    if (FAILED(INPUT_getinfo(device, &info)) || !(info.flags & INPUTINFO_FORCEFEEDBACK)) return DIERR_UNSUPPORTED;
    HRESULT hr = FFB_reset(device);
    if (SUCCEEDED(hr)) rec->flags |= DEVICE_FFBINUSE;
    return hr;
}

HRESULT FFB_reset(int device) {
    if (!Record(device)) return DIERR_INVALIDPARAM;
    FFB_initslots();
    // The reset unloads every effect of the device; their slots and
    // interfaces go with it.
    for (FFBSlot& s : gSlots)
        if (s.device == device) FreeSlot(s, true);
    return FFB_command(device, DISFFC_RESET);
}

void FFB_releasedevice(int device) {
    DeviceRecord* rec = Record(device);
    if (!rec || !(rec->flags & DEVICE_FFBINUSE)) return;
    FFB_reset(device);
    // Cleared whatever the reset returned, so FFB_create refuses the device until FFB_initdevice
    // is called again.
    rec->flags &= ~static_cast<uint32_t>(DEVICE_FFBINUSE);
}

void FFB_shutdown() {
    if (gSlotsReady)
        for (FFBSlot& s : gSlots)
            if (s.device >= 0) FreeSlot(s, true);
    // Runs over gDeviceCount, so it has to come before the device table is emptied. Devices never
    // prepared for force feedback are skipped.
    for (int d = 0; d < gDeviceCount; ++d)
        FFB_releasedevice(d);
}

HRESULT FFB_command(int device, uint32_t command) {
    DeviceRecord* rec = Record(device);
    if (!rec) return DIERR_INVALIDPARAM;
    IDirectInputDevice7* dev = rec->dev;
    return WithAcquire(dev, [&] { return dev->SendForceFeedbackCommand(command); });
}

int FFB_create(int device, const FFBEFFECT* effect) {
    DeviceRecord* rec = Record(device);
    // FFB_initdevice must have succeeded for the device before an effect can be created.
    if (!rec || !(rec->flags & DEVICE_FFBINUSE) || !effect) return -1;
    int slot = FFB_freeslot();
    if (slot < 0 || effect->type < 0 || effect->type > FFB_FRICTION) return -1;
    FFBSlot& s = gSlots[slot];
    std::memset(&s, 0, sizeof s);
    // Clearing made this 0, which would be device 0; -1 keeps the slot free until the effect
    // exists.
    s.device = -1;
    s.type = effect->type;
    std::memcpy(s.params, effect->params, sizeof s.params);
    // DirectInput counts direction in hundredths of a degree: 90 becomes 9000. FFB_SPRING2 ignores
    // the caller's direction and uses that value.
    s.direction[0] = effect->type == FFB_SPRING2 ? 9000 : effect->direction * DI_DEGREES;
    if (effect->axes == 1) {
        s.axes[0] = DIJOFS_X;
        s.eff.cAxes = 1;
    } else if (effect->axes == 2) {
        s.axes[0] = DIJOFS_Y;
        // With a single axis, its offset sits in entry 0 whichever axis it is. Any `axes` value
        // other than 1 or 2 selects both axes.
        s.eff.cAxes = 1;
    } else {
        s.axes[0] = DIJOFS_X;
        s.axes[1] = DIJOFS_Y;
        s.eff.cAxes = 2;
    }
    s.eff.dwSize = sizeof(DIEFFECT);
    s.eff.dwFlags = DIEFF_OBJECTOFFSETS | DIEFF_POLAR;
    // Microseconds. A duration of -1 becomes INFINITE through the cast, the value FFB_isplaying
    // tests for.
    s.eff.dwDuration = static_cast<DWORD>(effect->duration);
    s.eff.dwSamplePeriod = 2000;
    // A gain beyond 100 percent is out of DirectInput's range.
    s.eff.dwGain = static_cast<DWORD>(std::clamp(effect->gain, 0, 100) * 100);
    s.eff.dwTriggerButton =
        effect->triggerbutton == -1 ? DIEB_NOTRIGGER : static_cast<DWORD>(effect->triggerbutton + DIJOFS_BUTTON(0));
    s.eff.dwTriggerRepeatInterval = static_cast<DWORD>(effect->triggerrepeat);
    s.eff.rgdwAxes = s.axes;
    s.eff.rglDirection = s.direction;
    s.eff.lpEnvelope = nullptr;
    // Set by type, so that DirectInput does not take the unused end of the 48-byte block as
    // parameters. FFB_update relies on the same size.
    s.eff.cbTypeSpecificParams = kParamBytes[effect->type];
    s.eff.lpvTypeSpecificParams = s.params;
    s.env.dwSize = sizeof s.env;
    IDirectInputEffect* e = nullptr;
    if (FAILED(rec->dev->CreateEffect(*kEffectGuids[effect->type], &s.eff, &e, nullptr)) || !e) {
        s.device = -1;
        return -1;
    }
    s.effect = e;
    // The slot becomes taken here, after the effect exists; each earlier return leaves it free.
    s.device = device;
    // Creating an effect on an acquired device also loads it. This takes it off again, so it uses
    // no device memory until FFB_download or FFB_start.
    e->Unload();
    return slot;
}

HRESULT FFB_download(int slot) {
    FFBSlot* s = UsedSlot(slot);
    if (!s) return DIERR_INVALIDPARAM;
    return WithAcquire(SlotDevice(*s), [&] { return s->effect->Download(); });
}

HRESULT FFB_unload(int slot) {
    FFBSlot* s = UsedSlot(slot);
    if (!s) return DIERR_INVALIDPARAM;
    return s->effect->Unload();
}

HRESULT FFB_start(int slot) {
    FFBSlot* s = UsedSlot(slot);
    if (!s) return DIERR_INVALIDPARAM;
    HRESULT hr = WithAcquire(SlotDevice(*s), [&] { return s->effect->Start(1, 0); });
    // Results 0 and 1 mark the effect as started, which FFB_isplaying and FFB_update rely on.
    s->started = (hr == 0 || hr == 1) ? 1 : 0;
    return hr;
}

HRESULT FFB_stop(int slot) {
    FFBSlot* s = UsedSlot(slot);
    if (!s) return DIERR_INVALIDPARAM;
    HRESULT hr = s->effect->Stop();
    s->started = 0;
    return hr;
}

bool FFB_isplaying(int slot) {
    FFBSlot* s = UsedSlot(slot);
    // Just endless effects count as playing. A finite one ends without telling the module, so it
    // reads as not playing and FFB_update may start it again.
    return s && s->started && s->eff.dwDuration == INFINITE;
}

// A null pointer leaves that setting as it is. Changes are gathered as flags and sent in one call;
// the result says whether there were any.
bool FFB_update(int slot, int command, const void* params, const int32_t* duration, const int32_t* gain,
                const int32_t* triggerbutton, const int32_t* direction, const FFBENVELOPE* envelope) {
    FFBSlot* s = UsedSlot(slot);
    if (!s) return false;
    DWORD flags = 0;
    if (direction) {
        LONG d = *direction * DI_DEGREES;
        if (d != s->direction[0]) {
            s->direction[0] = d;
            flags |= DIEP_DIRECTION;
        }
    }
    if (duration) {
        DWORD d = static_cast<DWORD>(*duration);
        // Caps a finite duration at 1.5 seconds. -1 is INFINITE and passes; other negative values
        // are huge once unsigned, so -2 becomes 1500000.
        if (d != INFINITE && d > 1500000) d = 1500000;
        if (d != s->eff.dwDuration) {
            s->eff.dwDuration = d;
            flags |= DIEP_DURATION;
        }
    }
    if (gain) {
        DWORD g = static_cast<DWORD>(std::clamp(*gain, 0, 100) * 100);
        if (g != s->eff.dwGain) {
            s->eff.dwGain = g;
            flags |= DIEP_GAIN;
        }
    }
    if (params) {
        // Only the type's own bytes: the caller's block may be no longer.
        DWORD n = s->eff.cbTypeSpecificParams;
        // Compared first, so an unchanged block causes no transfer to the device.
        if (std::memcmp(s->params, params, n) != 0) {
            std::memcpy(s->params, params, n);
            flags |= DIEP_TYPESPECIFICPARAMS;
        }
    }
    if (triggerbutton) {
        s->eff.dwTriggerButton =
            *triggerbutton == -1 ? DIEB_NOTRIGGER : static_cast<DWORD>(*triggerbutton + DIJOFS_BUTTON(0));
        // Set without a comparison: giving a trigger button counts as a change even when it is the
        // same one.
        flags |= DIEP_TRIGGERBUTTON;
    }
    if (envelope) {
        if (s->env.dwAttackLevel != envelope->attacklevel || s->env.dwAttackTime != envelope->attacktime ||
            s->env.dwFadeLevel != envelope->fadelevel || s->env.dwFadeTime != envelope->fadetime) {
            s->env.dwAttackLevel = envelope->attacklevel;
            s->env.dwAttackTime = envelope->attacktime;
            s->env.dwFadeLevel = envelope->fadelevel;
            s->env.dwFadeTime = envelope->fadetime;
            // The envelope reaches the device with the description from now on.
            s->eff.lpEnvelope = &s->env;
            flags |= DIEP_ENVELOPE;
        }
    }
    bool changed = flags != 0;
    if (changed) s->effect->SetParameters(&s->eff, flags);
    // FFB_UPDATE_START starts whatever is not playing, and FFB_UPDATE_STARTNOW just when something
    // changed. An endless effect already playing is left running with its new settings.
    if ((command == FFB_UPDATE_START || (command == FFB_UPDATE_STARTNOW && changed)) && !FFB_isplaying(slot)) {
        FFB_start(slot);
    } else if (command == FFB_UPDATE_DOWNLOAD) {
        FFB_download(slot);
    }
    return changed;
}

HRESULT FFB_setautocenter(int device, bool on) {
    DeviceRecord* rec = Record(device);
    if (!rec) return DIERR_INVALIDPARAM;
    return SetDwordProperty(rec->dev, DIPROP_AUTOCENTER, on ? DIPROPAUTOCENTER_ON : DIPROPAUTOCENTER_OFF);
}

HRESULT FFB_pause(int device) { return FFB_command(device, DISFFC_PAUSE); }
HRESULT FFB_continue(int device) { return FFB_command(device, DISFFC_CONTINUE); }
HRESULT FFB_actuatorson(int device) { return FFB_command(device, DISFFC_SETACTUATORSON); }
HRESULT FFB_actuatorsoff(int device) { return FFB_command(device, DISFFC_SETACTUATORSOFF); }

HRESULT FFB_stopall(int device) {
    FFB_initslots();
    HRESULT hr = FFB_command(device, DISFFC_STOPALL);
    // The slots are marked even when the command failed. The effects stay allocated and can be
    // started again.
    for (FFBSlot& s : gSlots)
        if (s.device == device) s.started = 0;
    return hr;
}

HRESULT FFB_setgain(int device, int percent) {
    DeviceRecord* rec = Record(device);
    if (!rec) return DIERR_INVALIDPARAM;
    FFB_initslots();
    // Percent to DirectInput's scale with both ends limited: 55 gives 5500, 120 gives
    // DI_FFNOMINALMAX and -5 gives 0.
    DWORD gain = percent > 100 ? DI_FFNOMINALMAX : percent < 0 ? 0 : static_cast<DWORD>(percent) * 100;
    // Setting the gain may unacquire the device, so its effects are unloaded before and loaded
    // again after. FFB_download acquires the device if needed, and it also loads effects that were
    // not loaded before the call.
    for (int i = 0; i < FFB_MAXSLOTS; ++i)
        if (gSlots[i].device == device) FFB_unload(i);
    HRESULT hr = SetDwordProperty(rec->dev, DIPROP_FFGAIN, gain);
    for (int i = 0; i < FFB_MAXSLOTS; ++i)
        if (gSlots[i].device == device) FFB_download(i);
    return hr;
}
