// The AI cop's driving in a pursuit: along its road towards the speeder,
// faster than it while behind, at it once close, and stopped beside it
// once it has stopped.
#include <cmath>

#include "Source/AI/Pursuit/AICop.h"
#include "Source/AI/Vehicles/Vehicle.h"

namespace AI {

namespace {
constexpr float kCloseIn = 15.0f;          // world units: aim at the car itself
constexpr float kStoppedSpeed = 2.23515f;  // 5 mph
constexpr float kMinLook = 8.9406f;        // 20 mph for a second
}  // namespace

// The speed-trap spots come with the cop locations; until then the cop
// pulls over where it is.
void AICop::TakeSpotAhead() {}

Path* AICop::ChooseSegment(const RoadCursor& candidates) { return Vehicle::ChooseSegment(candidates); }

void AICop::ChaseDrive(ControlInput* control) {
    // Along the road, the way the race runs.
    mChaseDirection = 1;
    Entity* speeder = GetPursuitSpeeder();
    const Vehicle* target = speeder ? speeder->AsVehicle() : nullptr;
    if (!target) {
        BrakeToStop(control);
        return;
    }
    const float theirs = std::fabs(target->GetSpeed());
    const float distance = std::sqrt(SquaredDistanceNow(speeder));
    if (distance < kCloseIn) {
        if (theirs < kStoppedSpeed && distance < 8.0f) {
            BrakeToStop(control);
            return;
        }
        SteerTowards(speeder->GetPosition(), control);
        ComputeThrottle(std::fmax(theirs, 5.0f), control);
        return;
    }
    RoutePoint ahead;
    if (!FindPointAhead(std::fmax(std::fabs(GetSpeed()), kMinLook), &ahead)) {
        SteerTowards(speeder->GetPosition(), control);
        ComputeThrottle(std::fmax(1.2f * theirs, 20.0f), control);
        return;
    }
    SteerTowards(&ahead.position, control);
    ComputeThrottle(std::fmax(1.2f * theirs, 20.0f), control);
}

}  // namespace AI
