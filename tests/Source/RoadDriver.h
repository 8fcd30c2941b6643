// A scripted driver for whole-race tests: steers the player's car along the
// road 24 units ahead and holds the throttle down below a target speed.
#pragma once
#include <cmath>
#include <cstring>

#include "Source/AI/AISystem.h"
#include "Source/Core/Game/ControlInput.h"
#include "Source/Core/SystemManager.h"
#include "Source/Game_Objects/Common/Newton.h"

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

// Fills the control record: along the road at up to `speed` m/s.
inline bool DriveAlongRoad(int player, ControlInput* out, float speed) {
    std::memset(static_cast<void*>(out), 0, sizeof *out);
    AI::System* ai = GetSubsystem<AI::System>(SLOT_AI);
    AI::Entity* e = ai ? ai->GetPlayerEntity(player) : nullptr;
    AI::Car* car = e ? e->AsCar() : nullptr;
    const NewtonBody* body = nullptr;
    const float now = PlayerSpeed(player, &body);
    if (!body) return true;
    AI::Car::RoutePoint ahead;
    if (!car->FindPointAhead(24.0f, &ahead)) return true;
    const VECTOR3* at = e->GetPosition();
    const VECTOR3 d{ahead.position.x - at->x, ahead.position.y - at->y, -(ahead.position.z - at->z)};
    const float* m = body->orientation.m;
    const float side = d.x * m[0] + d.y * m[1] + d.z * m[2];
    const float front = d.x * m[6] + d.y * m[7] + d.z * m[8];
    const float steer = std::atan2(side, front) * 2.5f;
    out->mSteering = int8_t(std::fmax(-1.0f, std::fmin(1.0f, steer)) * 127.0f);
    out->mThrottle = now < speed ? 255 : 0;
    return true;
}

}  // namespace testsupport
