// Rigid bodies: one fixed pool of 40, taken by every car for its whole life
// and by level objects (and the AI's flying things) while they move. A body
// is a box-like shape with 26 test points, integrated at 1/30 s on the car
// tick; car bodies advance their poses every 1/60 s tick. The pool is the
// world's, below the cars: what it asks of a car body's car goes through the
// core's face (Source/Core/GameCars.h).
//
// Frames: bodies live in the simulation frame (the road meshes' frame).
// Orientation rows are the body's axes in world space; a body point p is at
// p x orientation + position. Angular velocity is in turns per second.
#pragma once
#include <cstdint>

#include "Source/World/Level/RoadMesh.h"
#include "nixa/math.h"

class BoomObject;
class NewtonBody;
class QVVehicle;

// The last contact of a tick (cleared at the start of each full collision step).
struct CollisionReport {
    NewtonBody* otherBody;    // null for the world
    float impulse;            // magnitude of the normal impulse
    VECTOR3 normalImpulse;    // applied to this body
    VECTOR3 frictionImpulse;  // applied to this body
    int32_t frictionKind;     // 0 none, 1 sticking, 2 sliding
    VECTOR3 contactPoint;
    int32_t kind;             // 0 none, 1 world, 2 another body
    int32_t otherMaterial;    // the other body's material, or the road/wall code
    float effectiveMass;
    VECTOR3 normal;           // world: out of the surface; pairs: from the second body to the first
};

enum { kBodyTestPoints = 26, kBodyPoolSize = 40, kBodyMaterialReset = 31, kBodyMaterialCar = 15 };

enum BodyShape { kShapeBox = 0, kShapePyramidDown, kShapeWedge, kShapeCylinder, kShapeSphere, kShapePyramidUp };

class NewtonBody {
public:
    void* owner;  // the QVVehicle of a car body, the level object of an object body
    uint8_t poolIndex;
    uint8_t objectFlag;  // 0 car, 1 level object
    VECTOR3 velocity;
    VECTOR3 angularVelocity;  // turns per second, world axes
    float mass;
    float inverseMass;
    int32_t material;
    VECTOR3 comOffset;  // body frame
    float anchorEnergy;  // non-zero: held in place until hit hard enough
    MATRIX3 inverseOrientation;
    VECTOR3 roadNormalInBody;
    VECTOR3 halfExtents;
    float radius;
    int32_t shape;
    VECTOR3 testPoints[kBodyTestPoints];
    VECTOR3 inertia;
    float dragCoefficient;
    VECTOR3 areaFactors;
    float heightAboveRoad;
    VECTOR3 lastOnRoad;
    RoadContact roadContact;
    // The road zone under the body (sounds: rumble strips, reverb), from the
    // face's surface byte; 0 off the road.
    uint8_t zone;
    float horizontalSpeed;
    uint16_t contactCounter;  // 0 resting or on wheels; counts unsupported ticks
    float kineticEnergy;
    CollisionReport report;
    uint8_t active;
    uint8_t visible;
    int32_t holdoff;  // ticks without body-against-body tests
    // A prop that wants to know who knocked it first sets the flag; the first
    // car to hit it is kept.
    uint8_t recordsHitter;
    QVVehicle* firstHitter;
    VECTOR3 position;
    MATRIX3 orientation;

    // Zeroes every field; material 31.
    void Reset();
    // Mass (0: 1000), half extents (each at least 0.25), shape 0..5, material.
    // Returns false (with the assertion) for an unknown shape.
    bool Setup(float mass, float x, float y, float z, int shape, int material);
    // Sets the body up from a prop (its type's physics, its pose). Unless
    // forced, a prop with no road under it gets no body: the body goes back
    // to the pool and false is returned.
    bool InitFromObject(BoomObject* object, bool force);
    QVVehicle* GetOwnerCar() const { return objectFlag == 0 ? static_cast<QVVehicle*>(owner) : nullptr; }
    bool IsPlayerBody() const;
    bool IsComputerDrivenCar() const;

    // The car-tick integration: gravity, air drag of loose objects, damping.
    void Integrate();
    // Moves and turns the body by its velocities over dt, about its centre of mass.
    void AdvancePose(float dt, uint32_t tick);
    void KeepOverRoad();
    void SettleOnRoad();
    // Refreshes the road normal in body frame and the zone from the road contact.
    void RefreshRoadNormal();
    void ClearReport();
    // Refuses a non-finite velocity or angular velocity: both are set to 0,
    // with a report. True when something was refused.
    bool RefuseBadMotion(const char* where);
};

// The pool.
NewtonBody* NEWTON_allocbody();  // null, with a report, when all 40 are in use
void NEWTON_freebody(NewtonBody* body);
void NEWTON_resetbodies();
NewtonBody* NEWTON_getbody(int index);  // the pool element, in use or not; null outside 0..39
bool NEWTON_isinuse(const NewtonBody* body);
int NEWTON_highestinuse();

// The tick count the pose advance reads (each body re-orthonormalised once in
// 256 advances); counted by the collision step, back to 0 with the pool.
uint32_t NEWTON_tickcount();
void NEWTON_counttick();
// Back to tick 0 at a level reset: the count decides on which ticks each
// body's orientation is re-orthonormalised, so a replayed race must count
// from where the race did.
void NEWTON_resettickcount();

void NEWTON_predictpose(float dt, const VECTOR3* velocity, const VECTOR3* angularVelocity, VECTOR3* position,
                        MATRIX3* orientation, const VECTOR3* comOffset);
enum { kGroundKeepOrientation = 16 };
void NEWTON_updategroundcontact(NewtonBody* body, int flags);
void NEWTON_resetmotion(NewtonBody* body);

// The 26 test points in world space, in one shared array the next call overwrites.
const VECTOR3* COLLIDE_getworldpoints(const NewtonBody* body);
// point - (position + comOffset x orientation).
VECTOR3 COLLIDE_centreoffset(const NewtonBody* body, const VECTOR3* point);
// The linear and angular (radians per second per unit of force and time)
// response of a body to a force at an offset from its centre of mass.
void COLLIDE_applyforce(const NewtonBody* body, const VECTOR3* force, const VECTOR3* offset,
                        const VECTOR3* unitOffset, VECTOR3* linear, VECTOR3* angular);
