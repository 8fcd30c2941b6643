// The look-ahead planner of the AI cars.
#include "Source/AI/Vehicles/Car.h"

namespace AI {

bool Car::ComputeSteerTarget(const VECTOR3* point, VECTOR3* outPoint, float speed, float* outSpeed, float lookAheadTime) {
    (void)lookAheadTime;
    *outPoint = *point;
    *outSpeed = speed;
    return false;
}

void Car::ObserveEntity(LookAhead* planner, Entity* entity, float speed) {
    (void)planner;
    (void)entity;
    (void)speed;
}

}  // namespace AI
