// The Input System: polls the input devices once per simulation tick, reads
// each player's 26 action bindings into a ControlInput record, and hands
// those records to the player's car as control events. It also reads the
// force-feedback tuning values of "RumbleValues.ini".
#pragma once
#include <cstdint>

#include "Source/Core/Game/ControlInput.h"
#include "Source/Core/Game/Controllers.h"
#include "Source/Core/EventManager.h"
#include "Source/Core/Subsystem.h"

namespace AI {
class Entity;
}
class QVVehicle;

// Tuning values of "RumbleValues.ini" for the vehicle's force feedback; the
// initial values stand when the file or a key is missing.
namespace RumbleValues {
extern float fRumbleStartSpeed;
extern float fSpeedFactor;
extern float fSpeedFactorSkid;
extern int32_t nFeedback_TireBlown;
extern int32_t nFeedback_TireSkids;
extern int32_t nFeedback_CarHitsCar_Hard;
extern int32_t nFeedback_CarHitsCar_Light;
extern int32_t nFeedback_CarRampCollision;
extern int32_t nFeedback_CarLightCollision;
extern int32_t nFeedback_BottomOutHeavy;
extern int32_t nFeedback_BottomOutMedium;
extern int32_t nFeedback_BottomOutLight;
// Reads the values a file has; the others keep what they were.
void Read(const char* path);
}  // namespace RumbleValues

// Control events of channel 4: (control number, value, analog flag).
enum CarControl {
    kControlThrottle = 0,
    kControlBrake = 1,
    kControlSteering = 2,
    kControlCycleCamera = 3,
    kControlHandBrake = 4,
    kControlReset = 5,
    kControlShiftUp = 6,
    kControlShiftDown = 7,
    kControlLookBehind = 8,
    kControlLookLeft = 9,
    kControlLookRight = 10,
    kControlHorn = 11,
    kControlCallBackUp = 12,
    kControlCallRoadBlock = 13,
    kControlCallCopter = 14,
    kControlGearReverse = 15,  // 15..22: gears 0..7
    kControlGear6 = 22,
};
constexpr int kCarControlChannel = 4;
constexpr int kDeviceSlots = 32;
constexpr int kJoyStateSize = 80;
constexpr int kBindingWords = 2 * Controllers::kActionCount;

// Turns ControlInput records into control events and applies them to the
// car made current for the moment.
class CarControlListener : public EventListener {
public:
    static CarControlListener& Instance();
    void OnEvent(GameEvent* event) override;
    // Sends the events of `controls` and applies them to the entity's car.
    void ProcessForCar(AI::Entity* carEntity, const ControlInput& controls);

    QVVehicle* mCar = nullptr;
    bool mAutomatic = true;
    int mPlayer = -1;
    uint32_t mLastCycle[2] = {0, 0};  // per player: the camera steps on a non-zero value after a zero
};

class CInputMediator : public Subsystem {
public:
    CInputMediator();
    ~CInputMediator() override;

    void Init() override;
    void DeInit() override {}
    void LevelInit() override;
    void LevelDeInit() override;
    void LevelReset() override;

    // Reads the keyboard and the present joysticks (when the input layer runs).
    void PollInput();
    // The key's byte of the last poll; 0 outside 0..255 or before a poll.
    uint8_t GetKeyDown(int scanCode) const;
    // With edge: true only on the first call that sees the key down.
    bool KeyPressed(int scanCode, bool edge);
    bool PollInputAnyKey();
    void ReadPlayerControls(int player, ControlInput* out);

    // Binding words: player 1's actions 0..25, then player 2's.
    void SetBinding(int action, uint32_t word);
    uint32_t GetBinding(int action) const;
    void ApplyBindings();

    // Device slots (the input layer's device indexes 0..31).
    void ClearDeviceSlots();
    void MarkDevicePresent(int slot);
    bool IsDevicePresent(int slot) const;
    // A polled 80-byte joystick state for a present slot; false otherwise.
    bool SetDeviceState(int slot, const void* state);
    // The joystick state the last poll read for a present slot (80 bytes);
    // false when the slot was not polled.
    bool GetDeviceState(int slot, void* state) const;
    // A binding's value 0..255 now; analog set for axis bindings.
    int ReadBinding(uint32_t word, bool* analog) const;

    int32_t GetIdleStartTick() const { return mIdleStart; }
    int32_t GetLastThrottleTick() const { return mLastThrottleTick; }

private:
    struct DeviceSlot {
        bool present = false;
        bool polled = false;
        uint8_t state[kJoyStateSize] = {};
    };
    const DeviceSlot* polledSlot(int device) const;
    int readAxis(uint32_t word) const;

    uint32_t mRemembered[2] = {0, 0};
    uint32_t mBindings[kBindingWords] = {};
    uint8_t mKeyEdges[256] = {};
    DeviceSlot mSlots[kDeviceSlots];
    uint8_t mKeys[256] = {};
    bool mKeysPolled = false;
    int32_t mIdleStart = 0;
    int32_t mLastThrottleTick = 0;
};

// The Input System of the System Manager's slot, null when there is none.
CInputMediator* GetInputSystem();
// Forwarders to the Input System for the game loop and the rules.
void PollInput();
uint8_t GetKeyDown(int scanCode);
