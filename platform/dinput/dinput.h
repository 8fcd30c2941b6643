// The DirectInput-7-shaped layer the input module reads devices through.
// Numbers (scan codes, device types, flags, result codes) and the state
// records keep their DirectInput values and byte layouts: the game's
// bindings, profiles and tests depend on them. Only the operations the input
// module calls exist. What stands behind the devices (SDL, or a scripted back
// end for tests) is chosen in dinputext.h.
//
// Objects are reference counted: Create* and QueryInterface hand out a
// reference that the caller gives back with Release.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/wintypes.h"

#define DIRECTINPUT_VERSION 0x0700

// ---- Result codes ------------------------------------------------------------
#define DI_OK ((HRESULT)0)
#define DI_NOEFFECT ((HRESULT)1)  // nothing to do (also "not attached", "property unchanged")
#define DI_POLLEDDEVICE ((HRESULT)2)
#define DI_DOWNLOADSKIPPED ((HRESULT)3)
#define DI_EFFECTRESTARTED ((HRESULT)4)
#define DI_TRUNCATED ((HRESULT)8)
#define DIERR_GENERIC ((HRESULT)0x80004005)
#define DIERR_UNSUPPORTED ((HRESULT)0x80004001)
#define DIERR_NOINTERFACE ((HRESULT)0x80004002)
#define DIERR_INVALIDPARAM ((HRESULT)0x80070057)
#define DIERR_OUTOFMEMORY ((HRESULT)0x8007000E)
#define DIERR_OBJECTNOTFOUND ((HRESULT)0x80070002)
#define DIERR_OTHERAPPHASPRIO ((HRESULT)0x80070005)
#define DIERR_NOTACQUIRED ((HRESULT)0x8007000C)
#define DIERR_NOTINITIALIZED ((HRESULT)0x80070015)
#define DIERR_INPUTLOST ((HRESULT)0x8007001E)
#define DIERR_ACQUIRED ((HRESULT)0x800700AA)
#define DIERR_DEVICENOTREG ((HRESULT)0x80040154)
#define DIERR_DEVICEFULL ((HRESULT)0x80040201)
#define DIERR_NOTDOWNLOADED ((HRESULT)0x80040203)
#define DIERR_HASEFFECTS ((HRESULT)0x80040204)
#define DIERR_NOTEXCLUSIVEACQUIRED ((HRESULT)0x80040205)
#define DIERR_INCOMPLETEEFFECT ((HRESULT)0x80040206)
#define DIERR_EFFECTPLAYING ((HRESULT)0x80040208)
#define DIERR_UNPLUGGED ((HRESULT)0x80040209)

// ---- Identifiers ---------------------------------------------------------------
// A GUID names devices, interfaces and effect types. The values here are this
// layer's own; nothing stores them.
struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
typedef const GUID& REFGUID;
typedef const GUID& REFIID;
bool IsEqualGUID(REFGUID a, REFGUID b);
inline bool operator==(const GUID& a, const GUID& b) { return IsEqualGUID(a, b); }
inline bool operator!=(const GUID& a, const GUID& b) { return !IsEqualGUID(a, b); }

extern const GUID GUID_NULL;
extern const GUID GUID_SysKeyboard;
extern const GUID GUID_SysMouse;
extern const GUID IID_IDirectInput7;
extern const GUID IID_IDirectInputDevice7;
extern const GUID IID_IDirectInputDevice2;  // the interface with polling and effects
extern const GUID IID_IDirectInputDevice;
// Object types (DIDEVICEOBJECTINSTANCE::guidType).
extern const GUID GUID_XAxis, GUID_YAxis, GUID_ZAxis, GUID_RxAxis, GUID_RyAxis, GUID_RzAxis, GUID_Slider;
extern const GUID GUID_Button, GUID_Key, GUID_POV;
// Effect types.
extern const GUID GUID_ConstantForce, GUID_RampForce, GUID_Square, GUID_Sine, GUID_Triangle, GUID_SawtoothUp,
    GUID_SawtoothDown, GUID_Spring, GUID_Damper, GUID_Inertia, GUID_Friction, GUID_CustomForce;

// ---- Device types and capabilities ------------------------------------------------
#define DIDEVTYPE_DEVICE 1
#define DIDEVTYPE_MOUSE 2
#define DIDEVTYPE_KEYBOARD 3
#define DIDEVTYPE_JOYSTICK 4
#define DIDEVTYPE_HID 0x00010000
#define GET_DIDEVICE_TYPE(t) ((BYTE)(t))
#define GET_DIDEVICE_SUBTYPE(t) ((BYTE)((t) >> 8))
// Joystick subtypes (bits 8-15 of the device type).
#define DIDEVTYPEJOYSTICK_UNKNOWN 1
#define DIDEVTYPEJOYSTICK_TRADITIONAL 2
#define DIDEVTYPEJOYSTICK_FLIGHTSTICK 3
#define DIDEVTYPEJOYSTICK_GAMEPAD 4
#define DIDEVTYPEJOYSTICK_RUDDER 5
#define DIDEVTYPEJOYSTICK_WHEEL 6
#define DIDEVTYPEJOYSTICK_HEADTRACKER 7

#define DIDC_ATTACHED 0x00000001
#define DIDC_POLLEDDEVICE 0x00000002
#define DIDC_EMULATED 0x00000004
#define DIDC_POLLEDDATAFORMAT 0x00000008
#define DIDC_FORCEFEEDBACK 0x00000100
#define DIDC_FFATTACK 0x00000200
#define DIDC_FFFADE 0x00000400

// EnumDevices
#define DIEDFL_ALLDEVICES 0x00000000
#define DIEDFL_ATTACHEDONLY 0x00000001
#define DIEDFL_FORCEFEEDBACK 0x00000100
#define DIENUM_STOP 0
#define DIENUM_CONTINUE 1

// SetCooperativeLevel
#define DISCL_EXCLUSIVE 0x00000001
#define DISCL_NONEXCLUSIVE 0x00000002
#define DISCL_FOREGROUND 0x00000004
#define DISCL_BACKGROUND 0x00000008

// Property lookups (DIPROPHEADER::dwHow) and property ids.
#define DIPH_DEVICE 0
#define DIPH_BYOFFSET 1
#define DIPH_BYID 2
typedef uintptr_t DIPROPID;
#define DIPROP_BUFFERSIZE ((DIPROPID)1)
#define DIPROP_AXISMODE ((DIPROPID)2)
#define DIPROP_GRANULARITY ((DIPROPID)3)
#define DIPROP_RANGE ((DIPROPID)4)
#define DIPROP_DEADZONE ((DIPROPID)5)
#define DIPROP_SATURATION ((DIPROPID)6)
#define DIPROP_FFGAIN ((DIPROPID)7)
#define DIPROP_FFLOAD ((DIPROPID)8)
#define DIPROP_AUTOCENTER ((DIPROPID)9)
#define DIPROPAXISMODE_ABS 0
#define DIPROPAXISMODE_REL 1
#define DIPROPAUTOCENTER_OFF 0
#define DIPROPAUTOCENTER_ON 1

// ---- Force feedback ------------------------------------------------------------
#define DI_FFNOMINALMAX 10000
#define DI_SECONDS 1000000
#define DI_DEGREES 100
#define INFINITE 0xFFFFFFFFu
#define DIEB_NOTRIGGER 0xFFFFFFFFu

#define DIEFF_OBJECTIDS 0x00000001
#define DIEFF_OBJECTOFFSETS 0x00000002
#define DIEFF_CARTESIAN 0x00000010
#define DIEFF_POLAR 0x00000020
#define DIEFF_SPHERICAL 0x00000040

#define DIEP_DURATION 0x00000001
#define DIEP_SAMPLEPERIOD 0x00000002
#define DIEP_GAIN 0x00000004
#define DIEP_TRIGGERBUTTON 0x00000008
#define DIEP_TRIGGERREPEATINTERVAL 0x00000010
#define DIEP_AXES 0x00000020
#define DIEP_DIRECTION 0x00000040
#define DIEP_ENVELOPE 0x00000080
#define DIEP_TYPESPECIFICPARAMS 0x00000100
#define DIEP_STARTDELAY 0x00000200
#define DIEP_ALLPARAMS 0x000003FF
#define DIEP_START 0x20000000
#define DIEP_NORESTART 0x40000000
#define DIEP_NODOWNLOAD 0x80000000

#define DIES_SOLO 0x00000001
#define DIES_NODOWNLOAD 0x80000000

#define DIEGES_PLAYING 0x00000001
#define DIEGES_EMULATED 0x00000002

#define DISFFC_RESET 0x00000001
#define DISFFC_STOPALL 0x00000002
#define DISFFC_PAUSE 0x00000004
#define DISFFC_CONTINUE 0x00000008
#define DISFFC_SETACTUATORSON 0x00000010
#define DISFFC_SETACTUATORSOFF 0x00000020

#define DIGFFS_EMPTY 0x00000001
#define DIGFFS_STOPPED 0x00000002
#define DIGFFS_PAUSED 0x00000004
#define DIGFFS_ACTUATORSON 0x00000010
#define DIGFFS_ACTUATORSOFF 0x00000020

// ---- State records -------------------------------------------------------------
struct DIJOYSTATE {
    LONG lX, lY, lZ;
    LONG lRx, lRy, lRz;
    LONG rglSlider[2];
    DWORD rgdwPOV[4];     // hundredths of a degree clockwise from up; 0xFFFFFFFF centred
    BYTE rgbButtons[32];  // 0x80 while held
};
static_assert(sizeof(DIJOYSTATE) == 80, "DIJOYSTATE layout");
static_assert(offsetof(DIJOYSTATE, lRx) == 12, "DIJOYSTATE layout");
static_assert(offsetof(DIJOYSTATE, rglSlider) == 24, "DIJOYSTATE layout");
static_assert(offsetof(DIJOYSTATE, rgdwPOV) == 32, "DIJOYSTATE layout");
static_assert(offsetof(DIJOYSTATE, rgbButtons) == 48, "DIJOYSTATE layout");

// Axis range the joystick format reports (absolute mode).
#define DIJOY_AXISMIN 0
#define DIJOY_AXISMAX 65535
#define DIJOY_POVCENTERED 0xFFFFFFFFu

struct DIMOUSESTATE {
    LONG lX, lY, lZ;
    BYTE rgbButtons[4];  // 0x80 while held
};
static_assert(sizeof(DIMOUSESTATE) == 16, "DIMOUSESTATE layout");
static_assert(offsetof(DIMOUSESTATE, rgbButtons) == 12, "DIMOUSESTATE layout");

// Object offsets inside the state records.
#define DIJOFS_X 0
#define DIJOFS_Y 4
#define DIJOFS_Z 8
#define DIJOFS_RX 12
#define DIJOFS_RY 16
#define DIJOFS_RZ 20
#define DIJOFS_SLIDER(n) (24 + (n)*4)
#define DIJOFS_POV(n) (32 + (n)*4)
#define DIJOFS_BUTTON(n) (48 + (n))
#define DIMOFS_X 0
#define DIMOFS_Y 4
#define DIMOFS_Z 8
#define DIMOFS_BUTTON0 12

// Data formats. The layer knows the three standard formats; only their size
// and kind matter.
struct DIDATAFORMAT {
    DWORD dwSize;
    DWORD dwObjSize;
    DWORD dwFlags;
    DWORD dwDataSize;
    DWORD dwNumObjs;
    const void* rgodf;
};
extern const DIDATAFORMAT c_dfDIKeyboard;
extern const DIDATAFORMAT c_dfDIMouse;
extern const DIDATAFORMAT c_dfDIJoystick;

// ---- Information records -----------------------------------------------------------
struct DIDEVICEINSTANCE {
    DWORD dwSize;
    GUID guidInstance;
    GUID guidProduct;
    DWORD dwDevType;
    char tszInstanceName[260];
    char tszProductName[260];
    GUID guidFFDriver;
    WORD wUsagePage;
    WORD wUsage;
};

struct DIDEVCAPS {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwDevType;
    DWORD dwAxes;
    DWORD dwButtons;
    DWORD dwPOVs;
    DWORD dwFFSamplePeriod;
    DWORD dwFFMinTimeResolution;
    DWORD dwFirmwareRevision;
    DWORD dwHardwareRevision;
    DWORD dwFFDriverVersion;
};

struct DIDEVICEOBJECTINSTANCE {
    DWORD dwSize;
    GUID guidType;
    DWORD dwOfs;
    DWORD dwType;
    DWORD dwFlags;
    char tszName[260];
    DWORD dwFFMaxForce;
    DWORD dwFFForceResolution;
};

struct DIPROPHEADER {
    DWORD dwSize;
    DWORD dwHeaderSize;
    DWORD dwObj;
    DWORD dwHow;
};
struct DIPROPDWORD {
    DIPROPHEADER diph;
    DWORD dwData;
};
struct DIPROPRANGE {
    DIPROPHEADER diph;
    LONG lMin;
    LONG lMax;
};

// ---- Effect records --------------------------------------------------------------------
struct DIENVELOPE {
    DWORD dwSize;
    DWORD dwAttackLevel;
    DWORD dwAttackTime;
    DWORD dwFadeLevel;
    DWORD dwFadeTime;
};
struct DICONSTANTFORCE {
    LONG lMagnitude;
};
struct DIRAMPFORCE {
    LONG lStart;
    LONG lEnd;
};
struct DIPERIODIC {
    DWORD dwMagnitude;
    LONG lOffset;
    DWORD dwPhase;
    DWORD dwPeriod;
};
struct DICONDITION {
    LONG lOffset;
    LONG lPositiveCoefficient;
    LONG lNegativeCoefficient;
    DWORD dwPositiveSaturation;
    DWORD dwNegativeSaturation;
    LONG lDeadBand;
};
// The samples travel as a 32-bit address so the record keeps its 16 bytes.
struct DICUSTOMFORCE {
    DWORD cChannels;
    DWORD dwSamplePeriod;
    DWORD cSamples;
    uint32_t rglForceData;  // address of cSamples LONGs (below 4 GiB)
};
static_assert(sizeof(DICONSTANTFORCE) == 4, "effect parameter layout");
static_assert(sizeof(DIRAMPFORCE) == 8, "effect parameter layout");
static_assert(sizeof(DIPERIODIC) == 16, "effect parameter layout");
static_assert(sizeof(DICONDITION) == 24, "effect parameter layout");
static_assert(sizeof(DICUSTOMFORCE) == 16, "effect parameter layout");

struct DIEFFECT {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwDuration;  // microseconds, INFINITE
    DWORD dwSamplePeriod;
    DWORD dwGain;  // 0..10000
    DWORD dwTriggerButton;
    DWORD dwTriggerRepeatInterval;
    DWORD cAxes;
    DWORD* rgdwAxes;
    LONG* rglDirection;
    DIENVELOPE* lpEnvelope;
    DWORD cbTypeSpecificParams;
    void* lpvTypeSpecificParams;
    DWORD dwStartDelay;
};

// ---- Interfaces ---------------------------------------------------------------------
class IUnknownDI {
public:
    virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    virtual ~IUnknownDI() = default;
};

class IDirectInputEffect : public IUnknownDI {
public:
    virtual HRESULT GetEffectGuid(GUID* guid) = 0;
    virtual HRESULT GetParameters(DIEFFECT* effect, DWORD flags) = 0;
    virtual HRESULT SetParameters(const DIEFFECT* effect, DWORD flags) = 0;
    virtual HRESULT Start(DWORD iterations, DWORD flags) = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT GetEffectStatus(DWORD* status) = 0;
    virtual HRESULT Download() = 0;
    virtual HRESULT Unload() = 0;
};

class IDirectInputDevice7 : public IUnknownDI {
public:
    virtual HRESULT GetCapabilities(DIDEVCAPS* caps) = 0;
    virtual HRESULT GetProperty(DIPROPID prop, DIPROPHEADER* header) = 0;
    virtual HRESULT SetProperty(DIPROPID prop, const DIPROPHEADER* header) = 0;
    virtual HRESULT Acquire() = 0;
    virtual HRESULT Unacquire() = 0;
    virtual HRESULT GetDeviceState(DWORD size, void* data) = 0;
    virtual HRESULT SetDataFormat(const DIDATAFORMAT* format) = 0;
    // `window` is the window the device follows for focus (opaque here).
    virtual HRESULT SetCooperativeLevel(void* window, DWORD flags) = 0;
    virtual HRESULT GetObjectInfo(DIDEVICEOBJECTINSTANCE* info, DWORD obj, DWORD how) = 0;
    virtual HRESULT GetDeviceInfo(DIDEVICEINSTANCE* info) = 0;
    // The second interface: polling and effects.
    virtual HRESULT CreateEffect(REFGUID type, const DIEFFECT* effect, IDirectInputEffect** out, void* outer) = 0;
    virtual HRESULT GetForceFeedbackState(DWORD* state) = 0;
    virtual HRESULT SendForceFeedbackCommand(DWORD flags) = 0;
    virtual HRESULT Poll() = 0;

    // Not part of DirectInput: this layer's own. What the device reads with
    // nothing on it held (buttons up, hats centred, sticks centred, triggers
    // and pedals released), in its data format (`size` is the format's), as
    // only the back end knows it. The input module reads a device that is no
    // longer attached as this, where DirectInput would leave it at its last
    // state: a pad pulled out with a trigger held would keep driving.
    virtual HRESULT GetRestState(DWORD size, void* data) = 0;
};
typedef IDirectInputDevice7 IDirectInputDevice;
typedef IDirectInputDevice7 IDirectInputDevice2;

typedef BOOL (*LPDIENUMDEVICESCALLBACK)(const DIDEVICEINSTANCE* instance, void* ref);

class IDirectInput7 : public IUnknownDI {
public:
    virtual HRESULT CreateDevice(REFGUID instance, IDirectInputDevice7** out, void* outer) = 0;
    virtual HRESULT EnumDevices(DWORD devType, LPDIENUMDEVICESCALLBACK callback, void* ref, DWORD flags) = 0;
    virtual HRESULT GetDeviceStatus(REFGUID instance) = 0;
};
typedef IDirectInput7 IDirectInput;

// Creates the DirectInput object over the current back end (dinputext.h).
// `instance` is the module instance (unused here); `version` must be at most
// DIRECTINPUT_VERSION.
HRESULT DirectInputCreateEx(void* instance, DWORD version, REFIID iid, void** out, void* outer);

// ---- Keyboard scan codes -----------------------------------------------------------------
#define DIK_ESCAPE 0x01
#define DIK_1 0x02
#define DIK_2 0x03
#define DIK_3 0x04
#define DIK_4 0x05
#define DIK_5 0x06
#define DIK_6 0x07
#define DIK_7 0x08
#define DIK_8 0x09
#define DIK_9 0x0A
#define DIK_0 0x0B
#define DIK_MINUS 0x0C
#define DIK_EQUALS 0x0D
#define DIK_BACK 0x0E
#define DIK_TAB 0x0F
#define DIK_Q 0x10
#define DIK_W 0x11
#define DIK_E 0x12
#define DIK_R 0x13
#define DIK_T 0x14
#define DIK_Y 0x15
#define DIK_U 0x16
#define DIK_I 0x17
#define DIK_O 0x18
#define DIK_P 0x19
#define DIK_LBRACKET 0x1A
#define DIK_RBRACKET 0x1B
#define DIK_RETURN 0x1C
#define DIK_LCONTROL 0x1D
#define DIK_A 0x1E
#define DIK_S 0x1F
#define DIK_D 0x20
#define DIK_F 0x21
#define DIK_G 0x22
#define DIK_H 0x23
#define DIK_J 0x24
#define DIK_K 0x25
#define DIK_L 0x26
#define DIK_SEMICOLON 0x27
#define DIK_APOSTROPHE 0x28
#define DIK_GRAVE 0x29
#define DIK_LSHIFT 0x2A
#define DIK_BACKSLASH 0x2B
#define DIK_Z 0x2C
#define DIK_X 0x2D
#define DIK_C 0x2E
#define DIK_V 0x2F
#define DIK_B 0x30
#define DIK_N 0x31
#define DIK_M 0x32
#define DIK_COMMA 0x33
#define DIK_PERIOD 0x34
#define DIK_SLASH 0x35
#define DIK_RSHIFT 0x36
#define DIK_MULTIPLY 0x37
#define DIK_LMENU 0x38
#define DIK_SPACE 0x39
#define DIK_CAPITAL 0x3A
#define DIK_F1 0x3B
#define DIK_F2 0x3C
#define DIK_F3 0x3D
#define DIK_F4 0x3E
#define DIK_F5 0x3F
#define DIK_F6 0x40
#define DIK_F7 0x41
#define DIK_F8 0x42
#define DIK_F9 0x43
#define DIK_F10 0x44
#define DIK_NUMLOCK 0x45
#define DIK_SCROLL 0x46
#define DIK_NUMPAD7 0x47
#define DIK_NUMPAD8 0x48
#define DIK_NUMPAD9 0x49
#define DIK_SUBTRACT 0x4A
#define DIK_NUMPAD4 0x4B
#define DIK_NUMPAD5 0x4C
#define DIK_NUMPAD6 0x4D
#define DIK_ADD 0x4E
#define DIK_NUMPAD1 0x4F
#define DIK_NUMPAD2 0x50
#define DIK_NUMPAD3 0x51
#define DIK_NUMPAD0 0x52
#define DIK_DECIMAL 0x53
#define DIK_OEM_102 0x56
#define DIK_F11 0x57
#define DIK_F12 0x58
#define DIK_F13 0x64
#define DIK_F14 0x65
#define DIK_F15 0x66
#define DIK_KANA 0x70
#define DIK_ABNT_C1 0x73
#define DIK_CONVERT 0x79
#define DIK_NOCONVERT 0x7B
#define DIK_YEN 0x7D
#define DIK_ABNT_C2 0x7E
#define DIK_NUMPADEQUALS 0x8D
#define DIK_CIRCUMFLEX 0x90
#define DIK_AT 0x91
#define DIK_COLON 0x92
#define DIK_UNDERLINE 0x93
#define DIK_KANJI 0x94
#define DIK_STOP 0x95
#define DIK_AX 0x96
#define DIK_UNLABELED 0x97
#define DIK_NEXTTRACK 0x99
#define DIK_NUMPADENTER 0x9C
#define DIK_RCONTROL 0x9D
#define DIK_MUTE 0xA0
#define DIK_CALCULATOR 0xA1
#define DIK_PLAYPAUSE 0xA2
#define DIK_MEDIASTOP 0xA4
#define DIK_VOLUMEDOWN 0xAE
#define DIK_VOLUMEUP 0xB0
#define DIK_WEBHOME 0xB2
#define DIK_NUMPADCOMMA 0xB3
#define DIK_DIVIDE 0xB5
#define DIK_SYSRQ 0xB7
#define DIK_RMENU 0xB8
#define DIK_PAUSE 0xC5
#define DIK_HOME 0xC7
#define DIK_UP 0xC8
#define DIK_PRIOR 0xC9
#define DIK_LEFT 0xCB
#define DIK_RIGHT 0xCD
#define DIK_END 0xCF
#define DIK_DOWN 0xD0
#define DIK_NEXT 0xD1
#define DIK_INSERT 0xD2
#define DIK_DELETE 0xD3
#define DIK_LWIN 0xDB
#define DIK_RWIN 0xDC
#define DIK_APPS 0xDD
#define DIK_POWER 0xDE
#define DIK_SLEEP 0xDF
#define DIK_WAKE 0xE3
#define DIK_WEBSEARCH 0xE5
#define DIK_WEBFAVORITES 0xE6
#define DIK_WEBREFRESH 0xE7
#define DIK_WEBSTOP 0xE8
#define DIK_WEBFORWARD 0xE9
#define DIK_WEBBACK 0xEA
#define DIK_MYCOMPUTER 0xEB
#define DIK_MAIL 0xEC
#define DIK_MEDIASELECT 0xED
