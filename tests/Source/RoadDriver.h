// A scripted driver for whole-race tests: steers the player's car at the
// road some way ahead and holds a pace.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>

#include "Source/AI/AISystem.h"
#include "Source/Core/Game/ControlInput.h"
#include "Source/Core/GameClock.h"
#include "Source/Core/SystemManager.h"
#include "Source/World/Bodies/Newton.h"

namespace testsupport {

// The player's car's ground speed (m/s); 0 without a car body.
inline float PlayerSpeed(int player, const NewtonBody** bodyOut = nullptr) {
    AI::System* ai = GetSubsystem<AI::System>(SLOT_AI);
    AI::Entity* e = ai ? ai->GetPlayerEntity(player) : nullptr;
    AI::Car* car = e ? e->AsCar() : nullptr;
    const NewtonBody* body = car ? car->GetBodyConst() : nullptr;
    if (bodyOut) *bodyOut = body;
    return body ? std::sqrt(body->velocity.x * body->velocity.x + body->velocity.z * body->velocity.z) : 0.0f;
}

// Fills the control record: steers at the road `lookAhead` units ahead along
// the car's route, gives `throttle` below `speed` m/s and brakes above
// `brakeAbove`.
inline bool DriveAlongRoad(int player, ControlInput* out, float speed, float lookAhead, uint8_t throttle,
                           float brakeAbove) {
    std::memset(static_cast<void*>(out), 0, sizeof *out);
    AI::System* ai = GetSubsystem<AI::System>(SLOT_AI);
    AI::Entity* e = ai ? ai->GetPlayerEntity(player) : nullptr;
    AI::Car* car = e ? e->AsCar() : nullptr;
    const NewtonBody* body = nullptr;
    const float now = PlayerSpeed(player, &body);
    if (!body) return true;
    AI::Car::RoutePoint ahead;
    if (!car->FindPointAhead(lookAhead, &ahead)) return true;
    // The point in the car's frame (physics axes; the AI frame has z negated).
    const VECTOR3* at = e->GetPosition();
    const VECTOR3 d{ahead.position.x - at->x, ahead.position.y - at->y, -(ahead.position.z - at->z)};
    const float* m = body->orientation.m;
    const float side = d.x * m[0] + d.y * m[1] + d.z * m[2];
    const float front = d.x * m[6] + d.y * m[7] + d.z * m[8];
    const float steer = std::atan2(side, front) * 2.5f;
    out->mSteering = int8_t(std::fmax(-1.0f, std::fmin(1.0f, steer)) * 127.0f);
    out->mThrottle = now < speed ? throttle : 0;
    out->mBrake = now > brakeAbove ? 120 : 0;
    return true;
}

// Along the road at up to `speed` m/s, flat out below it, never braking.
inline bool DriveAlongRoad(int player, ControlInput* out, float speed) {
    return DriveAlongRoad(player, out, speed, 24.0f, 255, INFINITY);
}

// Gets the player's car free as the game's unattended driver does: when it
// has made no way along the road for eight seconds of race (pinned against
// a wall or a car, or turned round after a crash), it asks for the reset a
// player has. `wayTick` is the caller's, -1 to begin with.
inline void AskResetWhenHeld(int player, ControlInput* out, int* wayTick) {
    constexpr int kAskResetTicks = 480;
    AI::System* ai = GetSubsystem<AI::System>(SLOT_AI);
    AI::Entity* e = ai ? ai->GetPlayerEntity(player) : nullptr;
    AI::Car* car = e ? e->AsCar() : nullptr;
    const NewtonBody* body = car ? car->GetBodyConst() : nullptr;
    if (!body || !body->active || !RaceStarted || *wayTick < 0 || SimTick < *wayTick ||
        (car->GetSpeed() > 0.0f && car->GetVelocityAlongPath() > 2.0f)) {
        *wayTick = SimTick;
        return;
    }
    if (SimTick - *wayTick < kAskResetTicks) return;
    out->mFlags |= ControlFlags::kReset;
    *wayTick = SimTick;
}

}  // namespace testsupport
