// Input devices: the device table, the system keyboard and mouse, and
// force-feedback effects, over the DirectInput-shaped layer in platform/dinput.
// Game thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/dinput/dinput.h"

// State selectors shared by every ..._getstate / ..._setstate call.
enum {
    INPUT_STATE_COUNT = 1,       // number of devices
    INPUT_STATE_ABOUT = 2,       // the device's INPUTINFO
    INPUT_STATE_X = 3,           // mouse x
    INPUT_STATE_Y = 4,           // mouse y
    INPUT_STATE_Z = 5,           // mouse z (wheel)
    INPUT_STATE_READ = 6,        // read the device state now
    INPUT_STATE_ACCESSMODE = 7,  // mouse access mode
    INPUT_STATE_AXISMODE = 8,    // axis mode / mouse position mode
    INPUT_STATE_CLAMP = 9,       // mouse clamping to its limits
};

// Mouse access modes (INPUT_STATE_ACCESSMODE).
enum {
    INPUT_ACCESS_WINDOWS = 4,  // the window's cursor
    INPUT_ACCESS_EXCLUSIVE = 5,
    INPUT_ACCESS_NONEXCLUSIVE = 6,
};
// Axis modes (INPUT_STATE_AXISMODE).
enum {
    INPUT_AXIS_ABSOLUTE = 2,
    INPUT_AXIS_RELATIVE = 3,  // for the mouse: take the device values as the position
};

// Device types (low byte of INPUTINFO::type and of the polled record).
enum {
    INPUT_TYPE_DEVICE = 1,
    INPUT_TYPE_MOUSE = 2,
    INPUT_TYPE_KEYBOARD = 3,
    INPUT_TYPE_JOYSTICK = 4,
};

enum {
    INPUT_MAXDEVICES = 32,
    INPUT_STATESIZE = 256,
};

// INPUTINFO::flags
enum {
    INPUTINFO_ATTACHED = 1,
    INPUTINFO_FORCEFEEDBACK = 2,
};

// Device information record (byte layout read by callers).
struct INPUTINFO {
    uint32_t type;     // DirectInput device type; subtype in bits 8-15
    uint32_t flags;    // INPUTINFO_*
    uint32_t axes;     // bit k: axis at joystick offset 4k
    uint32_t buttons;  // bit j: button j
    uint32_t povs;     // bit n: hat n
    char instancename[260];
    char productname[260];
};
static_assert(sizeof(INPUTINFO) == 540, "INPUTINFO layout");
static_assert(offsetof(INPUTINFO, instancename) == 20, "INPUTINFO layout");
static_assert(offsetof(INPUTINFO, productname) == 280, "INPUTINFO layout");

// What INPUT_getstate(device, INPUT_STATE_READ) points at: the device type
// followed by the state buffer (DIJOYSTATE, DIMOUSESTATE or the key table).
struct INPUTSTATE {
    uint32_t type;
    uint8_t state[INPUT_STATESIZE];
};
static_assert(offsetof(INPUTSTATE, state) == 4, "INPUTSTATE layout");

// Mouse state returned by MOUSE_getstate(INPUT_STATE_READ).
struct MOUSESTATE {
    int32_t x, y, z;
    uint8_t buttons[4];  // non-zero while held
};
static_assert(sizeof(MOUSESTATE) == 16, "MOUSESTATE layout");

// Device table --------------------------------------------------------------
bool INPUT_init();
void INPUT_shutdown();
bool INPUT_isinit();
// Counts, pointers and settings come back in one integer: cast as the
// selector says (INPUTINFO* for ABOUT, INPUTSTATE* for READ).
intptr_t INPUT_getstate(int device, int selector);
bool INPUT_setstate(int device, int selector, intptr_t value);
HRESULT INPUT_readdevice(int device, void* buffer, uint32_t size);
HRESULT INPUT_getinfo(int device, INPUTINFO* info);
HRESULT INPUT_setaxismode(int device, int mode);
int INPUT_getaxismode(int device);

// Typed helpers over INPUT_getstate.
inline const INPUTINFO* INPUT_about(int device) {
    return reinterpret_cast<const INPUTINFO*>(INPUT_getstate(device, INPUT_STATE_ABOUT));
}
inline const INPUTSTATE* INPUT_poll(int device) {
    return reinterpret_cast<const INPUTSTATE*>(INPUT_getstate(device, INPUT_STATE_READ));
}

// Keyboard ------------------------------------------------------------------
using KEYREADER = int (*)();

bool KEYBOARD_init();
void KEYBOARD_release();
void KEYBOARD_shutdown();
bool KEYBOARD_isactive();
// INPUT_STATE_ABOUT: INPUTINFO* (null on failure); anything else: the
// 256-byte key table, read now.
void* KEYBOARD_getstate(int selector);
inline const uint8_t* KEYBOARD_keys() { return static_cast<const uint8_t*>(KEYBOARD_getstate(INPUT_STATE_READ)); }
int KEYBOARD_getkey();      // next key from the installed reader, 0 when none
int KEYBOARD_ringkey();     // next key of the main window's ring (low 16 bits)
int KEYBOARD_consolekey();  // a key from the console when one waits, else 0
int KEYBOARD_tochar(int scancode);
void KEYBOARD_flush();
int KEYBOARD_readkey();
int KEYBOARD_waitkey(uint32_t ticks);
KEYREADER KEYBOARD_getreader();
bool KEYBOARD_capslock();

// Mouse ---------------------------------------------------------------------
bool MOUSE_init();
void MOUSE_release();
void MOUSE_shutdown();
bool MOUSE_setstate(int selector, intptr_t value);
// INPUT_STATE_ABOUT: INPUTINFO* (0 without the DirectInput mouse); READ:
// MOUSESTATE*; ACCESSMODE, AXISMODE, CLAMP: the setting.
intptr_t MOUSE_getstate(int selector);
void MOUSE_setlimits(int32_t xmin, int32_t ymin, int32_t zmin, int32_t xmax, int32_t ymax, int32_t zmax);
void MOUSE_getlimits(int32_t* xmin, int32_t* ymin, int32_t* zmin, int32_t* xmax, int32_t* ymax, int32_t* zmax);
inline const MOUSESTATE* MOUSE_read() { return reinterpret_cast<const MOUSESTATE*>(MOUSE_getstate(INPUT_STATE_READ)); }

// Force feedback ------------------------------------------------------------
enum {
    FFB_MAXSLOTS = 32,
};
// Effect types of FFBEFFECT::type.
enum {
    FFB_CONSTANT = 0,
    FFB_RAMP = 1,
    FFB_CUSTOM = 2,
    FFB_SQUARE = 3,
    FFB_SINE = 4,
    FFB_TRIANGLE = 5,
    FFB_SAWTOOTHUP = 6,
    FFB_SAWTOOTHDOWN = 7,
    FFB_SPRING = 8,
    FFB_SPRING2 = 9,  // two conditions, direction forced to 90 degrees
    FFB_DAMPER = 10,
    FFB_INERTIA = 11,
    FFB_FRICTION = 12,
};
// FFB_command commands.
enum {
    FFB_CMD_RESET = 1,
    FFB_CMD_STOPALL = 2,
    FFB_CMD_PAUSE = 4,
    FFB_CMD_CONTINUE = 8,
    FFB_CMD_ACTUATORSON = 16,
    FFB_CMD_ACTUATORSOFF = 32,
};
// FFB_update commands.
enum {
    FFB_UPDATE_START = 1,
    FFB_UPDATE_STARTNOW = 2,
    FFB_UPDATE_DOWNLOAD = 3,
};

// The caller's effect description.
struct FFBEFFECT {
    int32_t type;           // FFB_*
    uint8_t params[48];     // DirectInput's type-specific block for the type
    int32_t duration;       // microseconds, -1 infinite
    int32_t gain;           // percent
    int32_t axes;           // 1 x only, 2 y only, other x and y
    int32_t triggerbutton;  // -1 none, else button number
    int32_t triggerrepeat;
    int32_t direction;  // degrees
};
static_assert(sizeof(FFBEFFECT) == 76, "FFBEFFECT layout");
static_assert(offsetof(FFBEFFECT, duration) == 52, "FFBEFFECT layout");

struct FFBENVELOPE {
    uint32_t attacklevel;
    uint32_t attacktime;
    uint32_t fadelevel;
    uint32_t fadetime;
};

void FFB_initslots();
int FFB_freeslot();
HRESULT FFB_initdevice(int device);
HRESULT FFB_reset(int device);
void FFB_releasedevice(int device);
void FFB_shutdown();
HRESULT FFB_command(int device, uint32_t command);
int FFB_create(int device, const FFBEFFECT* effect);
HRESULT FFB_download(int slot);
HRESULT FFB_unload(int slot);
HRESULT FFB_start(int slot);
HRESULT FFB_stop(int slot);
bool FFB_isplaying(int slot);
bool FFB_update(int slot, int command, const void* params, const int32_t* duration, const int32_t* gain,
                const int32_t* triggerbutton, const int32_t* direction, const FFBENVELOPE* envelope);
HRESULT FFB_setautocenter(int device, bool on);
HRESULT FFB_pause(int device);
HRESULT FFB_continue(int device);
HRESULT FFB_actuatorson(int device);
HRESULT FFB_actuatorsoff(int device);
HRESULT FFB_stopall(int device);
HRESULT FFB_setgain(int device, int percent);
