// ControlInput: one driver's controls for one simulation tick. The Input
// System fills the first seven bytes; the replay keeps the whole 16-byte
// record per tick, so the layout is fixed.
#pragma once
#include <cstddef>
#include <cstdint>

// Bits of ControlInput::mFlags.
namespace ControlFlags {
constexpr uint32_t kTrackFlag = 1u << 0;         // only in recorded entries
constexpr uint32_t kHandBrake = 1u << 1;
constexpr uint32_t kCycleCamera = 1u << 2;
constexpr uint32_t kShiftUp = 1u << 3;
constexpr uint32_t kShiftDown = 1u << 4;
constexpr uint32_t kReset = 1u << 5;
constexpr uint32_t kLookBehind = 1u << 6;
constexpr uint32_t kLookLeft = 1u << 7;
constexpr uint32_t kLookRight = 1u << 8;
constexpr uint32_t kHorn = 1u << 9;
constexpr uint32_t kCallBackUp = 1u << 10;
constexpr uint32_t kCallRoadBlock = 1u << 11;
constexpr uint32_t kCallCopter = 1u << 12;
constexpr uint32_t kThrottleAnalog = 1u << 13;
constexpr uint32_t kBrakeAnalog = 1u << 14;
constexpr uint32_t kSteeringAnalog = 1u << 15;
constexpr uint32_t kGearReverse = 1u << 16;
constexpr uint32_t kGearNeutral = 1u << 17;
constexpr uint32_t kGear1 = 1u << 18;            // gears 1..6 are bits 18..23
constexpr uint32_t kGear2 = 1u << 19;
constexpr uint32_t kGear3 = 1u << 20;
constexpr uint32_t kGear4 = 1u << 21;
constexpr uint32_t kGear5 = 1u << 22;
constexpr uint32_t kGear6 = 1u << 23;

// Reported only on the tick they become set.
constexpr uint32_t kEdgeMask = kCycleCamera | kShiftUp | kShiftDown | kReset |
                               kCallBackUp | kCallRoadBlock | kCallCopter |
                               kGearReverse | kGearNeutral | kGear1 | kGear2 |
                               kGear3 | kGear4 | kGear5 | kGear6;
static_assert(kEdgeMask == 0x00FF1C3Cu, "edge bits");
}  // namespace ControlFlags

struct ControlInput {
    uint32_t mFlags;          // ControlFlags bits
    int8_t mSteering;         // -127..127, positive = right
    uint8_t mThrottle;        // 0..255
    uint8_t mBrake;           // 0..255
    uint8_t mSpare;           // left alone by the Input System
    // The replay's own bytes.
    uint8_t mTrackByte;
    uint8_t mUnused[3];
    uint32_t mCheck;          // bit pattern of the car's rigid-body value

    // Only the control bytes; the replay's bytes stay as they were.
    ControlInput() : mFlags(0), mSteering(0), mThrottle(0), mBrake(0) {}
};

static_assert(sizeof(ControlInput) == 16, "ControlInput is a 16-byte record");
static_assert(offsetof(ControlInput, mFlags) == 0, "layout");
static_assert(offsetof(ControlInput, mSteering) == 4, "layout");
static_assert(offsetof(ControlInput, mThrottle) == 5, "layout");
static_assert(offsetof(ControlInput, mBrake) == 6, "layout");
static_assert(offsetof(ControlInput, mSpare) == 7, "layout");
static_assert(offsetof(ControlInput, mTrackByte) == 8, "layout");
static_assert(offsetof(ControlInput, mCheck) == 12, "layout");
