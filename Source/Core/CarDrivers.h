// The drivers as the cars reach them. A car asks its driver what it is and
// what it does through CarDriver, which every AI entity is; the cars ask the
// drivers as a whole (the roads, the race view's car passes, the paint table)
// through CarDrivers, which the AI subsystem answers in its slot. The cars
// never include the AI.
#pragma once
#include <cstdint>

#include "Source/Core/SystemManager.h"
#include "nixa/math.h"

class NewtonBody;
class PlayerView;
class QVVehicle;
struct CollisionReport;

namespace AI {

class AIPlayer;
class Car;
class CopCar;
class Entity;
class Pursuit;
class PursuitMember;
class RaceCar;
class Vehicle;

// Entity type numbers (GetType).
enum EntityType : int32_t {
    kEntityRacer = 0,
    kEntityPlayer = 1,
    kEntityPlayerCop = 2,
    kEntityCop = 3,
    kEntityTraffic = 4,
    kEntityPerp = 5,
    kEntityNetCar = 6,  // a remote player's car: never made in this build
    kEntityHelicopter = 7,
    kEntitySpikestrip = 8,
    kEntityHeliProjectile = 9,
};
constexpr int kEntityTypeCount = 10;

// Virtual base of every entity: its type number.
class TypedObject {
public:
    virtual int GetType() const = 0;

protected:
    ~TypedObject() = default;
};

// Virtual base of every entity: the cross-casts between its parts. Each
// answers null here and the entity itself in the classes of that kind.
class Castable {
public:
    virtual Car* AsCar() { return nullptr; }
    virtual const Car* AsCarConst() const { return nullptr; }
    virtual RaceCar* AsRaceCar() { return nullptr; }
    virtual PursuitMember* AsPursuitMember() { return nullptr; }
    virtual CopCar* AsCopCar() { return nullptr; }
    virtual Vehicle* AsVehicle() { return nullptr; }

protected:
    ~Castable() = default;
};

}  // namespace AI

// Whoever drives a car (QVVehicle::mController): its type and casts, and what
// the car asks of it. Answered by every AI entity; a driver that is no AI car
// answers no, null and nothing.
class CarDriver : public virtual AI::TypedObject, public virtual AI::Castable {
public:
    // The entity itself, for the subsystems above the cars.
    virtual AI::Entity* AsEntity() = 0;
    virtual const AI::Entity* AsEntity() const = 0;
    // The racer (type 0) and the player's race car (type 1) answer with
    // themselves; every other entity with null.
    virtual AI::AIPlayer* AsPlayer() { return nullptr; }
    virtual const AI::AIPlayer* AsPlayer() const { return nullptr; }

    // ---- What the car asks of its driver.
    // The pursuit the driver is in; null when none.
    virtual const AI::Pursuit* GetDriverPursuit() = 0;
    // Whether the driven car is within the range (m) of a local player's
    // car; yes when the driver is no AI car.
    virtual bool IsDrivenNearAPlayer(float range) const = 0;
    // The road placement nearest a point of the AI frame for the driven car
    // (the physics frame's position and orientation), facing against the road
    // for a human cop backing along it; false without a road.
    virtual bool FindDrivenRoadPlacement(const VECTOR3* point, bool humanDriven, VECTOR3* position,
                                         MATRIX3* orientation) = 0;
    // The body the driver drives; null when it is no AI car.
    virtual const NewtonBody* GetDrivenBody() const = 0;
    // Parked or pulling over.
    virtual bool IsDrivenCarStopping() const = 0;
    // The car manager hands the driver its car, reports a hit on it, and
    // parks its body.
    virtual void TakeDrivenCar(QVVehicle* car) = 0;
    virtual void OnDrivenCarImpact(const CollisionReport* report) = 0;
    virtual void OnDrivenBodyParked() = 0;

protected:
    virtual ~CarDriver() = default;
};

// The drivers as a whole: the AI subsystem in its slot.
class CarDrivers {
public:
    // Reads the level's road networks (the car manager, while the level loads).
    virtual void LoadLevelRoads() = 0;
    // The road placement nearest a point of the AI frame on the cars' road
    // (the physics frame's position and orientation); false without a road.
    virtual bool FindNearestRoad(const VECTOR3* point, VECTOR3* position, MATRIX3* orientation) = 0;
    // Whether the race has drivers: then they draw their cars in the race
    // view's passes (how many were drawn, how many marked).
    virtual bool HasDrivers() = 0;
    virtual int DrawCars(PlayerView* view) = 0;
    virtual void DrawCarsSecondPass(PlayerView* view) = 0;
    virtual int DrawPerpMarkers(PlayerView* view) = 0;
    // The AI's paint table: the id of a colour name, -1 when not found.
    virtual int FindPaintColourId(const char* name) = 0;

protected:
    virtual ~CarDrivers() = default;
};

// The drivers; null when no AI subsystem is in its slot.
inline CarDrivers* GetCarDrivers() { return GetSubsystem<CarDrivers>(SLOT_AI); }
