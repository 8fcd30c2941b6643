// The Input System (see InputSystem.h).
#include "Source/Core/Game/InputSystem.h"
#include "Source/Core/Game/InputSystemTestSeam.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Source/AI/AISystem.h"
#include "Source/AI/Racing/AIPlayer.h"
#include "Source/Core/DebugPrint.h"
#include "Source/Core/Game/Simulation.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/IniLayer.h"
#include "Source/Core/PathSystem.h"
#include "Source/Core/SystemManager.h"
#include "Source/Game_Objects/car/Cars.h"
#include "Source/World/Level/Surfaces.h"
#include "Source/View/Camera/CameraDirector.h"
#include "nixa/disk.h"
#include "nixa/input.h"
#include "nixa/print.h"

using Controllers::Binding;

// ---------------------------------------------------------------- RumbleValues.ini

namespace RumbleValues {
// The fields carry no initialisers of their own; Reset supplies the defaults, and Read then
// replaces those that a file sets.
float fRumbleStartSpeed;
float fSpeedFactor;
float fSpeedFactorSkid;
int32_t nFeedback_TireBlown;
int32_t nFeedback_TireSkids;
int32_t nFeedback_CarHitsCar_Hard;
int32_t nFeedback_CarHitsCar_Light;
int32_t nFeedback_CarRampCollision;
int32_t nFeedback_CarLightCollision;
int32_t nFeedback_BottomOutHeavy;
int32_t nFeedback_BottomOutMedium;
int32_t nFeedback_BottomOutLight;

// The strength defaults stay inside the 0..65535 that readStrength accepts, so a default obeys the
// same limit as a value from the file.
void Reset() {
    fRumbleStartSpeed = 7.5f;
    fSpeedFactor = 0.006f;
    fSpeedFactorSkid = 0.006f;
    nFeedback_TireBlown = 32767;
    nFeedback_TireSkids = 3250;
    nFeedback_CarHitsCar_Hard = 65535;
    nFeedback_CarHitsCar_Light = 50000;
    nFeedback_CarRampCollision = 50000;
    nFeedback_CarLightCollision = 40000;
    nFeedback_BottomOutHeavy = 65535;
    nFeedback_BottomOutMedium = 50000;
    nFeedback_BottomOutLight = 40000;
}

namespace {
// The comma expression runs Reset for its side effect during this file's static initialisation.
// Static initialisers in other files may run earlier and would then still read zeros.
const bool gInitialised = (Reset(), true);

// Strengths are 16-bit; anything else in the file is refused.
void readStrength(const IniHandle& ini, const char* path, const char* section, const char* key, int32_t* value) {
    // Starts from the current value and writes back only after the range test, so a missing key or
    // a refused number such as -1 or 65536 leaves the setting as it was.
    int32_t v = *value;
    if (!ini.GetInt(section, key, &v)) return;
    if (v < 0 || v > 65535) {
        char shown[600];
        PRINT_printf(PRINTCH_ALERT, "RumbleValues - %s: [%s] %s = %d is not 0..65535; kept %d\n",
                     FILEW32_shownpath(path, shown, sizeof shown), section, key, int(v), int(*value));
        return;
    }
    *value = v;
}

// Only infinities and NaN are refused, since they would spread through later arithmetic. There is
// no range limit, so zero and negative factors pass.
void readFactor(const IniHandle& ini, const char* path, const char* section, const char* key, float* value) {
    float v = *value;
    if (!ini.GetFloat(section, key, &v)) return;
    if (!std::isfinite(v)) {
        char shown[600];
        PRINT_printf(PRINTCH_ALERT, "RumbleValues - %s: [%s] %s is not a number; kept %g\n",
                     FILEW32_shownpath(path, shown, sizeof shown), section, key, double(*value));
        return;
    }
    *value = v;
}
}  // namespace

// Lays the file over the current values without calling Reset first, so values from an earlier
// read survive where this file has no usable key.
void Read(const char* path) {
    (void)gInitialised;
    IniHandle ini(path, false);
    const char* tyres = "TireRumbleOnSpeed";
    const char* hits = "Collision_Feedback";
    readFactor(ini, path, tyres, "fRumbleStartSpeed", &fRumbleStartSpeed);
    readFactor(ini, path, tyres, "fSpeedFactor", &fSpeedFactor);
    readFactor(ini, path, tyres, "fSpeedFactorSkid", &fSpeedFactorSkid);
    readStrength(ini, path, tyres, "nFeedback_TireBlown", &nFeedback_TireBlown);
    readStrength(ini, path, tyres, "nFeedback_TireSkids", &nFeedback_TireSkids);
    readStrength(ini, path, hits, "nFeedback_CarHitsCar_Hard", &nFeedback_CarHitsCar_Hard);
    readStrength(ini, path, hits, "nFeedback_CarHitsCar_Light", &nFeedback_CarHitsCar_Light);
    readStrength(ini, path, hits, "nFeedback_CarRampCollision", &nFeedback_CarRampCollision);
    readStrength(ini, path, hits, "nFeedback_CarLightCollision", &nFeedback_CarLightCollision);
    readStrength(ini, path, hits, "nFeedback_BottomOutHeavy", &nFeedback_BottomOutHeavy);
    readStrength(ini, path, hits, "nFeedback_BottomOutMedium", &nFeedback_BottomOutMedium);
    readStrength(ini, path, hits, "nFeedback_BottomOutLight", &nFeedback_BottomOutLight);
}
}  // namespace RumbleValues

// ---------------------------------------------------------------- the car control listener

namespace {
constexpr float kMetresPerSecondPerMph = 0.44703f;
// Equals 35 * 0.44703, the same speed the reset event computes when there is a controller but no
// AI system. Change the two together.
constexpr float kResetSpeedWithoutController = 15.64605f;  // 35 miles per hour

// Returns null for the -1 that marks a car without a player, and the array entry may be null as
// well, so callers test the result.
VQCameraDirector* cameraDirector(int player) {
    if (player != 0 && player != 1) return nullptr;
    return gCameraDirectors[player];
}

bool mirrored() {
    const int32_t variant = GetGameSetting(kSettingTrackVariant);
    return variant == 2 || variant == 3;
}

// Reduces a flag at any position to 0 or 1, so bit 20 gives 1 and not 1048576.
uint32_t bit(uint32_t flags, uint32_t mask) { return (flags & mask) ? 1u : 0u; }
}  // namespace

// One object, built on first use, serves the whole program; adding and removing the listener must
// name the same address for the removal to find it.
CarControlListener& CarControlListener::Instance() {
    static CarControlListener listener;
    return listener;
}

// The events carry no car, so OnEvent depends on mCar, mAutomatic and mPlayer as set here.
// Everything posted for one car therefore has to be dispatched before the next car is handled. It
// takes effect only while LevelInit's subscription stands.
void CarControlListener::ProcessForCar(AI::Entity* carEntity, const ControlInput& controls) {
    AI::Car* car = carEntity ? carEntity->AsCar() : nullptr;
    const int slot = car ? car->GetCarIndex() : -1;
    CarManager* cars = GetSubsystem<CarManager>(SLOT_CARMANAGER);
    mCar = cars ? cars->GetCarInSlot(slot) : nullptr;
    mAutomatic = mCar ? mCar->IsAutomatic() : true;
    // Stays -1 for a car that neither player drives, which disables the camera controls. The slot
    // >= 0 test keeps a missing car's -1 from matching a player slot that also holds -1.
    mPlayer = -1;
    if (GameRules* rules = GetGameRules())
        for (int p = 0; p < 2; ++p)
            if (slot >= 0 && rules->mPlayerCarSlot[p] == slot) mPlayer = p;

    CEventManager* events = GetSubsystem<CEventManager>(SLOT_EVENTMANAGER);
    if (events) {
        const uint32_t f = controls.mFlags;
        auto send = [&](int control, uint32_t value, uint32_t analog) {
            GameEvent e;
            e.mChannel = kCarControlChannel;
            e.mData[0] = uint32_t(control);
            e.mData[1] = value;
            e.mData[2] = analog;
            events->PostEvent(e);
        };
        using namespace ControlFlags;
        // The value travels as an unsigned word with its sign extended: -127 is sent as
        // 0xFFFFFF81, and OnEvent casts it back to a signed number.
        send(kControlSteering, uint32_t(int32_t(controls.mSteering)), bit(f, kSteeringAnalog));
        send(kControlThrottle, controls.mThrottle, bit(f, kThrottleAnalog));
        send(kControlBrake, controls.mBrake, bit(f, kBrakeAnalog));
        // Zeros are sent as well as presses: OnEvent needs them to release the handbrake, to end
        // looking back and to arm the camera button again.
        send(kControlCycleCamera, bit(f, kCycleCamera), 0);
        send(kControlHandBrake, bit(f, kHandBrake), 0);
        send(kControlReset, bit(f, kReset), 0);
        send(kControlShiftUp, bit(f, kShiftUp), 0);
        send(kControlShiftDown, bit(f, kShiftDown), 0);
        // Relies on the control numbers and flag bits running in the same order: kControlHorn is
        // 11, so it takes bit 11 - 8 + 6 = 9.
        for (int c = kControlLookBehind; c <= kControlCallCopter; ++c)  // bits 6..12
            send(c, bit(f, 1u << (c - kControlLookBehind + 6)), 0);
        // Same scheme for the gears: control 17 takes bit 17 - 15 + 16 = 18.
        for (int c = kControlGearReverse; c <= kControlGear6; ++c)  // bits 16..23
            send(c, bit(f, 1u << (c - kControlGearReverse + 16)), 0);
    }
    // Must run while mCar is still set, because OnEvent drops control events that find no current
    // car.
    DispatchQueued();
    // Leaves no pointer to a car behind, so an event on this channel that arrives outside this
    // call changes nothing.
    mCar = nullptr;
}

void CarControlListener::OnEvent(GameEvent* event) {
    if (!event || event->mChannel != kCarControlChannel || !mCar) return;
    const int control = int(event->mData[0]);
    const uint32_t value = event->mData[1];
    const bool analog = event->mData[2] != 0;
    QVVehicle* car = mCar;
    switch (control) {
        case kControlThrottle:
            car->mControls.throttle = uint8_t(value);
            car->mControls.throttleAnalog = analog;
            break;
        case kControlBrake:
            car->mControls.brake = uint8_t(value);
            car->mControls.brakeAnalog = analog;
            break;
        case kControlSteering:
            // Scales -127..127 to -1..1; the signed cast must come first, or a left turn would
            // become a huge positive number.
            car->mControls.steering = float(int32_t(value)) * (1.0f / 127.0f);
            car->mControls.steeringAnalog = analog;
            break;
        case kControlCycleCamera:
            // Remembered per player, so two players pressing on the same tick both step.
            if (mPlayer != 0 && mPlayer != 1) break;
            if (value != 0 && mLastCycle[mPlayer] == 0)
                if (VQCameraDirector* d = cameraDirector(mPlayer)) d->CycleDrivingCamera();
            // Stored after the comparison and even when there is no camera director, so a held
            // button steps once and must be released before it can step again.
            mLastCycle[mPlayer] = value;
            break;
        case kControlHandBrake: car->mControls.handbrake = uint8_t(value); break;
        case kControlHorn: car->mControls.horn = uint8_t(value); break;
        case kControlReset: {
            // A zero arrives whenever the button is not pressed and must not count as a request.
            // For a car with a player controller, pursuers nearby turn the request into
            // mResetRefused and the car stays where it is.
            if (value == 0) break;
            AI::AIPlayer* controller = car->GetPlayerController();
            if (controller && !controller->IsClearOfPursuers()) {
                car->mResetRefused = true;
                break;
            }
            float speed = kResetSpeedWithoutController;
            if (controller) {
                AI::System* ai = GetSubsystem<AI::System>(SLOT_AI);
                // The tuning value is in miles per hour, while ResetOnRoad is given metres per
                // second; 35 becomes 15.64605.
                speed = (ai ? ai->GetTuning().playerResetSpeedMPH : 35.0f) * kMetresPerSecondPerMph;
            }
            car->ResetOnRoad(speed);
            break;
        }
        case kControlShiftUp:
            // Shift requests count only with a manual gearbox; ShiftUp's result is stored as the
            // requested gear.
            if (value != 0 && !mAutomatic) car->mRequestedGear = car->ShiftUp();
            break;
        case kControlShiftDown:
            if (value != 0 && !mAutomatic) car->mRequestedGear = car->ShiftDown();
            break;
        case kControlLookBehind:
            if (VQCameraDirector* d = cameraDirector(mPlayer)) d->lookBack = value != 0;
            break;
        default:
            // Gear controls 15..22 become gears 0..7. A zero is ignored, so letting go of a gear
            // button keeps the last request. The look left, look right and call controls also land
            // here and have no effect in this listener.
            if (control >= kControlGearReverse && control <= kControlGear6 && value != 0 && !mAutomatic)
                car->mRequestedGear = car->SelectGear(control - kControlGearReverse);
            break;
    }
}

// ---------------------------------------------------------------- the Input System

CInputMediator::CInputMediator() = default;

// The listener is a static object that does not belong to this one, so it is taken off every
// channel here in case LevelDeInit did not run.
CInputMediator::~CInputMediator() {
    if (CEventManager* events = GetSubsystem<CEventManager>(SLOT_EVENTMANAGER))
        events->RemoveListenerFromAll(&CarControlListener::Instance());
}

// The file is optional and is read by two consumers, the rumble values and the surface feedback.
// The 32 extra bytes leave room for the 16-character name and its terminator; snprintf cuts a
// longer path instead of overrunning the buffer.
void CInputMediator::Init() {
    char path[kPathLength + 32];
    snprintf(path, sizeof path, "%sRumbleValues.ini", GetPath(2));
    if (FileExists(path)) {
        RumbleValues::Read(path);
        SURFACE_loadfeedback(path);
    }
    ScanControllers(-1);
    ApplyBindings();
}

// Bindings are copied from the profile again, so changes made since Init take effect when a level
// starts.
void CInputMediator::LevelInit() {
    ApplyBindings();
    if (CEventManager* events = GetSubsystem<CEventManager>(SLOT_EVENTMANAGER))
        events->AddListener(kCarControlChannel, &CarControlListener::Instance());
}

void CInputMediator::LevelDeInit() {
    DebugPrintf("CInputMediator(): LEVEL DEINIT!!!!!!\n");
    if (CEventManager* events = GetSubsystem<CEventManager>(SLOT_EVENTMANAGER))
        events->RemoveListener(kCarControlChannel, &CarControlListener::Instance());
}

// Forgetting the remembered buttons means one still held across the reset is reported as a new
// press. The edge marks of KeyPressed are not cleared, so a held key there still needs a release.
void CInputMediator::LevelReset() {
    mIdleStart = 0;
    mLastThrottleTick = 0;
    mRemembered[0] = mRemembered[1] = 0;
}

// When the input layer is not running, or gives no keyboard data, the previous key bytes stay in
// place. Only slots marked present are polled.
void CInputMediator::PollInput() {
    if (!INPUT_isinit()) return;
    if (const uint8_t* keys = KEYBOARD_keys()) {
        memcpy(mKeys, keys, sizeof mKeys);
        mKeysPolled = true;
    }
    for (int d = 0; d < kDeviceSlots; ++d) {
        DeviceSlot& s = mSlots[d];
        if (!s.present) continue;
        // A device that is gone from the table reads 0 rather than its last state.
        const INPUTSTATE* state = INPUT_poll(d);
        // Only the low byte of the type is compared. A failed poll leaves the old state bytes in
        // the slot, but polledSlot hides them while this flag is false.
        s.polled = state && (state->type & 0xFF) == INPUT_TYPE_JOYSTICK;
        if (s.polled) memcpy(s.state, state->state, sizeof s.state);
    }
}

uint8_t CInputMediator::GetKeyDown(int scanCode) const {
    if (!mKeysPolled || scanCode < 0 || scanCode > 255) return 0;
    return mKeys[scanCode];
}

// The edge mark is kept per key and shared by all callers, so the first one to ask with edge set
// consumes the press for the others.
bool CInputMediator::KeyPressed(int scanCode, bool edge) {
    const bool down = GetKeyDown(scanCode) != 0;
    if (!edge) return down;
    // An out-of-range code reads as not down, so without this test the next branch would write
    // outside mKeyEdges.
    if (scanCode < 0 || scanCode > 255) return false;
    if (!down) {
        // A release is noticed only when an edge call happens while the key is up; a quick release
        // and press between two calls counts as one long hold.
        mKeyEdges[scanCode] = 0;
        return false;
    }
    if (mKeyEdges[scanCode]) return false;
    mKeyEdges[scanCode] = 1;
    return true;
}

// Takes a fresh poll, then tests keys and mouse buttons; joystick buttons do not count. It reports
// what is held, so a key kept down gives true on every call.
bool CInputMediator::PollInputAnyKey() {
    PollInput();
    for (int k = 0; k < 256; ++k)
        if (GetKeyDown(k)) return true;
    if (!INPUT_isinit()) return false;
    const MOUSESTATE* mouse = MOUSE_read();
    if (!mouse) return false;
    for (uint8_t b : mouse->buttons)
        if (b) return true;
    return false;
}

void CInputMediator::SetBinding(int action, uint32_t word) {
    if (action < 0 || action >= kBindingWords) return;
    const int kind = int(word & 0xFF);
    // A word whose low byte is not a known kind clears the binding to 0 instead of keeping the
    // previous one.
    mBindings[action] = (kind >= Controllers::kBindAxis && kind <= Controllers::kBindKeys) ? word : 0;
}

uint32_t CInputMediator::GetBinding(int action) const {
    return (action >= 0 && action < kBindingWords) ? mBindings[action] : 0;
}

// Both players get the bindings of profile 0: action 4 fills entries 4 and 30. The table is
// cleared first, so without game rules it is left at zero.
void CInputMediator::ApplyBindings() {
    memset(mBindings, 0, sizeof mBindings);
    GameRules* rules = GetGameRules();
    if (!rules) return;
    const PlayerProfile& profile = rules->mProfiles[0];
    for (int k = 0; k < Controllers::kActionCount; ++k) {
        SetBinding(k, profile.mBindings[k]);
        SetBinding(Controllers::kActionCount + k, profile.mBindings[k]);
    }
}

void CInputMediator::ClearDeviceSlots() {
    for (DeviceSlot& s : mSlots) s = DeviceSlot();
}

// Marking alone gives no readings; the slot still counts as unpolled until PollInput or
// SetDeviceState fills it.
void CInputMediator::MarkDevicePresent(int slot) {
    if (slot >= 0 && slot < kDeviceSlots) mSlots[slot].present = true;
}

bool CInputMediator::IsDevicePresent(int slot) const {
    return slot >= 0 && slot < kDeviceSlots && mSlots[slot].present;
}

// The caller must supply kJoyStateSize bytes. The state lasts until the next PollInput, which
// replaces it or marks the slot unpolled.
bool CInputMediator::SetDeviceState(int slot, const void* state) {
    if (!state || !IsDevicePresent(slot)) return false;
    memcpy(mSlots[slot].state, state, kJoyStateSize);
    mSlots[slot].polled = true;
    return true;
}

bool CInputMediator::GetDeviceState(int slot, void* state) const {
    const DeviceSlot* s = polledSlot(slot);
    if (!s || !state) return false;
    memcpy(state, s->state, kJoyStateSize);
    return true;
}

// The gate for reading a device: a slot that is absent, unpolled or out of range gives null, which
// the binding readers turn into 0.
const CInputMediator::DeviceSlot* CInputMediator::polledSlot(int device) const {
    if (device < 0 || device >= kDeviceSlots) return nullptr;
    const DeviceSlot& s = mSlots[device];
    return (s.present && s.polled) ? &s : nullptr;
}

namespace {
// Copies the bytes instead of casting the pointer, which avoids alignment and aliasing trouble.
// The caller must keep offset + 4 within the state.
int32_t readInt(const uint8_t* state, int offset) {
    int32_t v;
    memcpy(&v, state + offset, sizeof v);
    return v;
}
}  // namespace

// Maps the travel from the binding's zero end to its full end onto 0..255, in either direction,
// then applies the dead zone.
int CInputMediator::readAxis(uint32_t word) const {
    const Binding b(word);
    const DeviceSlot* s = polledSlot(b.Device());
    if (!s) return 0;
    // Axes are 32-bit values at the start of the state; dividing by 256 brings them to the scale
    // of the binding's ends, so 49152 becomes 192.
    const int p = readInt(s->state, 4 * b.AxisIndex()) / 256;
    const int full = b.FullEnd(), zero = b.ZeroEnd();
    int value = 0;
    // The ends are tested first, so a binding with equal ends never reaches a division by zero.
    if (p == full) {
        value = 255;
    } else if (p == zero) {
        value = 0;
    } else if (zero < full) {
        // With zero end 128 and full end 255, position 192 gives 255 * 64 / 127 = 128. Positions
        // beyond the zero end read 0, so two opposite actions can share one axis.
        value = (p < zero || p > full) ? 0 : 255 * (p - zero) / (full - zero);
    } else if (zero > full) {
        value = (p > zero || p < full) ? 0 : 255 * (zero - p) / (zero - full);
    }
    // Used unless profile 0 has an entry for this axis and these same ends. The cut does not
    // rescale: 13 becomes 0 while 14 stays 14.
    int deadZone = 13;
    if (GameRules* rules = GetGameRules())
        if (const BindingTable::Entry* e = rules->mProfiles[0].mBindingTable.Find(b.AxisIndex(), zero, full))
            deadZone = e->mDeadZone;
    return value <= deadZone ? 0 : value;
}

// The analog flag follows the binding's kind alone, so it is set for an axis even when the device
// is missing and the value is 0.
int CInputMediator::ReadBinding(uint32_t word, bool* analog) const {
    const Binding b(word);
    if (analog) *analog = b.Kind() == Controllers::kBindAxis;
    switch (b.Kind()) {
        case Controllers::kBindAxis: return readAxis(word);
        case Controllers::kBindButton: {
            const DeviceSlot* s = polledSlot(b.Device());
            if (!s) return 0;
            const int n = b.ButtonNumber();
            // Buttons take one byte each from offset 48, so number 31 is the last byte of the
            // 80-byte state.
            if (n < 32) return s->state[48 + n] ? 255 : 0;
            if (n < Controllers::kHatButtonBase + 4) {
                static const uint32_t kAngles[4] = {0, 9000, 18000, 27000};
                const uint32_t hat = uint32_t(readInt(s->state, 32));
                // Only the low bytes are compared: the four angles give 0, 40, 80 and 120, which
                // stay distinct. A hat value of -1 gives 255 and a diagonal of 4500 gives 148, so
                // neither presses a button.
                return (hat & 0xFF) == (kAngles[n - Controllers::kHatButtonBase] & 0xFF) ? 255 : 0;
            }
            return 0;
        }
        case Controllers::kBindHat: {
            const DeviceSlot* s = polledSlot(b.Device());
            if (!s || b.HatIndex() >= Controllers::kMaxHats) return 0;
            // Here the whole angle must match, so a binding for 9000 does not respond to 4500.
            return uint32_t(readInt(s->state, 32 + 4 * b.HatIndex())) == uint32_t(b.HatAngle()) ? 255 : 0;
        }
        case Controllers::kBindKeys: return GetKeyDown(b.FirstKey()) ? 255 : 0;
        default: return 0;
    }
}

// Each call moves the remembered buttons on, so a second call for the same player in one tick
// would lose the new presses.
void CInputMediator::ReadPlayerControls(int player, ControlInput* out) {
    if (!out || (player != 0 && player != 1)) return;
    const int a = player * Controllers::kActionCount;
    auto read = [&](int k, bool* analog) { return ReadBinding(mBindings[a + k], analog); };
    const bool mirror = mirrored();
    uint32_t flags = 0;

    bool rightAnalog = false, leftAnalog = false;
    // Each side reads 0..255, so half the difference lies in -127..127 and fits the signed byte:
    // full right alone gives 127, and both sides full give 0.
    const int right = read(0, &rightAnalog);
    const int left = read(1, &leftAnalog);
    // Positive steering turns the car towards its +x side, which the chase
    // camera shows on the right (the view flips z, not x): Right is positive.
    int steering = (right - left) / 2;
    // Steering is analog when both bindings are axes, or when the only side in use is one. A stick
    // and a key pressed against each other count as digital.
    const bool steeringAnalog = (rightAnalog && leftAnalog) || (right != 0 && left == 0 && rightAnalog) ||
                                (left != 0 && right == 0 && leftAnalog);
    if (steeringAnalog) flags |= ControlFlags::kSteeringAnalog;
    if (mirror) steering = -steering;

    bool analog = false;
    int throttle = read(2, &analog);
    // The second binding is read only when the first gives 0, and it then also decides the analog
    // flag.
    if (throttle == 0) throttle = read(3, &analog);
    if (analog) flags |= ControlFlags::kThrottleAnalog;
    if (throttle != 0) {
        mIdleStart = 0;
        mLastThrottleTick = SimTick;
    } else if (mIdleStart == 0) {
        // Stamped only on the first read without throttle, so it keeps the start of the idle time;
        // 0 means not idle.
        mIdleStart = SimTick;
    }

    int brake = read(4, &analog);
    if (brake == 0) brake = read(5, &analog);
    if (analog) flags |= ControlFlags::kBrakeAnalog;

    // Indexed by action - 6, in action order and not in flag bit order: action 8 is entry 2, shift
    // up. The entries must match actions 6..25.
    static const uint32_t kActionBits[20] = {
        ControlFlags::kHandBrake,    ControlFlags::kCycleCamera,    ControlFlags::kShiftUp,
        ControlFlags::kShiftDown,    ControlFlags::kReset,          ControlFlags::kLookBehind,
        ControlFlags::kLookLeft,     ControlFlags::kLookRight,      ControlFlags::kHorn,
        ControlFlags::kCallBackUp,   ControlFlags::kCallRoadBlock,  ControlFlags::kCallCopter,
        ControlFlags::kGearReverse,  ControlFlags::kGearNeutral,    ControlFlags::kGear1,
        ControlFlags::kGear2,        ControlFlags::kGear3,          ControlFlags::kGear4,
        ControlFlags::kGear5,        ControlFlags::kGear6,
    };
    for (int k = 6; k < Controllers::kActionCount; ++k) {
        int action = k;
        // On a mirrored track the look left and look right bindings trade places: action 13's
        // binding is read for k = 12 and sets kLookLeft.
        if (mirror && k == 12) action = 13;
        else if (mirror && k == 13) action = 12;
        if (read(action, nullptr) != 0) flags |= kActionBits[k - 6];
    }

    // Removes the edge-type buttons that were already down at this player's previous read. A
    // button in kEdgeMask held for three reads is reported in the first only, while other flags
    // repeat each time.
    out->mFlags = flags & ~mRemembered[player];
    mRemembered[player] = flags & ControlFlags::kEdgeMask;
    out->mSteering = int8_t(steering);
    out->mThrottle = uint8_t(throttle);
    out->mBrake = uint8_t(brake);
}

// ---------------------------------------------------------------- forwarders

CInputMediator* GetInputSystem() { return GetSubsystem<CInputMediator>(SLOT_INPUT); }

void PollInput() {
    if (CInputMediator* input = GetInputSystem()) input->PollInput();
}

uint8_t GetKeyDown(int scanCode) {
    CInputMediator* input = GetInputSystem();
    return input ? input->GetKeyDown(scanCode) : 0;
}
