// What an entity answers the car it drives (the drivers' face, CarDriver):
// the answers are its car's, and an entity that is no car answers no, null
// and nothing.
#include "Source/AI/Entity.h"

#include "Source/AI/AISystem.h"
#include "Source/AI/Pursuit/CopCar.h"
#include "Source/AI/Pursuit/PursuitMember.h"
#include "Source/AI/Vehicles/Car.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/SystemManager.h"

namespace AI {

// Answers a driven car's questions by passing them on to the entity's Car or pursuit side. Each
// method fetches that side anew and tests it for null, so no state is kept here. Without a Car
// most answers are null, false or no action, but IsDrivenNearAPlayer answers true and the road
// search still runs, without a route follower.
const Pursuit* Entity::GetDriverPursuit() {
    PursuitMember* member = AsPursuitMember();
    return member ? member->GetPursuit() : nullptr;
}

bool Entity::IsDrivenNearAPlayer(float range) const {
    const Car* driver = AsCarConst();
    return !driver || GetDistanceToNearestPlayer(driver->GetPosition()) < range;
}

bool Entity::FindDrivenRoadPlacement(const VECTOR3* point, bool humanDriven, VECTOR3* position,
                                     MATRIX3* orientation) {
    Car* route = AsCar();
    // Reverse needs all of these together: a human driver, a cop car, a race type other than 10,
    // no reset pending and a negative speed along the path. The null test on route must come
    // before the velocity call, since the reset test lets a null route through.
    const bool reverse = humanDriven && AsCopCar() && GetGameSetting(kSettingRaceType) != 10 &&
                         !(route && route->mResetPending) && route && route->GetVelocityAlongPath() < 0.0f;
    System* ai = GetSubsystem<System>(SLOT_AI);
    return ai &&
           ai->FindNearestRoadPosition(point, reverse, route ? route->GetRouteFollower() : nullptr, position, orientation);
}

const NewtonBody* Entity::GetDrivenBody() const {
    const Car* car = AsCarConst();
    return car ? car->GetBodyConst() : nullptr;
}

bool Entity::IsDrivenCarStopping() const {
    const Car* car = AsCarConst();
    return car && (car->IsParked() || car->IsPullingOver());
}

void Entity::TakeDrivenCar(QVVehicle* car) {
    if (Car* driver = AsCar()) driver->AttachCar(car);
}

void Entity::OnDrivenCarImpact(const CollisionReport* report) {
    if (Car* driver = AsCar()) driver->OnImpact(report);
}

void Entity::OnDrivenBodyParked() {
    if (Car* driver = AsCar()) driver->DeactivateBody();
}

}  // namespace AI
