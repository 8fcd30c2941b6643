// Rigid bodies: the pool, set-up, integration, pose advance and the queries
// that keep a body over the road.
#include "Source/World/Bodies/Newton.h"

#include <cmath>
#include <cstring>

#include "Source/Core/BodyMath.h"
#include "Source/Core/GameCars.h"
#include "Source/Core/GameMath.h"
#include "Source/Core/SystemManager.h"
#include "Source/World/Level/BoomObject.h"
#include "Source/World/Level/Surfaces.h"
#include "nixa/print.h"

using namespace body;

namespace {

constexpr float kGravity = 9.81f;
// Step used by Integrate: gravity takes 9.81 / 30, about 0.327, off velocity.y in one call.
constexpr float kCarTick = 1.0f / 30.0f;

NewtonBody gBodies[kBodyPoolSize];
// 1 marks a body that can be handed out, 0 one in use.
uint8_t gFree[kBodyPoolSize];
// An upper bound for walking the pool, not proof of use: it is 0 after a reset, when no body is
// taken. NEWTON_isinuse tells the two apart.
int gHighestInUse = 0;
uint32_t gTick = 0;
VECTOR3 gWorldPoints[kBodyTestPoints];

// Area factors and inertia of a shape; false for an unknown shape.
bool shapeTables(NewtonBody* b) {
    const float m = b->mass;
    const float x = b->halfExtents.x, y = b->halfExtents.y, z = b->halfExtents.z;
    const float w = 2.0f * x, h = 2.0f * y, d = 2.0f * z;
    // Solid box inertia from full side lengths: mass 12 with half extents of 1 gives 12 * (4 + 4)
    // / 12 = 8 about each axis.
    const float boxX = m * (h * h + d * d) / 12.0f, boxY = m * (w * w + d * d) / 12.0f,
                boxZ = m * (w * w + h * h) / 12.0f;
    const float pyrX = 0.0125f * m * (4.0f * d * d + 8.0f * h * h), pyrY = 0.05f * m * (d * d + w * w),
                pyrZ = 0.0125f * m * (4.0f * w * w + 8.0f * h * h);
    switch (b->shape) {
    case kShapeBox:
        b->areaFactors = V(1, 1, 1);
        b->inertia = V(boxX, boxY, boxZ);
        return true;
    case kShapePyramidDown:
    case kShapePyramidUp:
        b->areaFactors = V(0.5f, 1, 0.5f);
        b->inertia = V(pyrX, pyrY, pyrZ);
        return true;
    case kShapeWedge:
        if (x > z) {
            b->areaFactors = V(1, 1, 0.5f);
            b->inertia = V(boxX, boxY, pyrZ);
        } else {
            b->areaFactors = V(0.5f, 1, 1);
            b->inertia = V(pyrX, boxY, boxZ);
        }
        return true;
    case kShapeCylinder:
        b->areaFactors = V(1, 0.707f, 1);
        b->inertia = V(boxX, m * (x * x + z * z) / 2.0f, boxZ);
        return true;
    case kShapeSphere:
        b->areaFactors = V(0.707f, 0.707f, 0.707f);
        // Reading x alone is enough because Setup has already made the three half extents of a
        // sphere equal.
        b->inertia = V(0.4f * m * x * x, 0.4f * m * x * x, 0.4f * m * x * x);
        return true;
    default:
        return false;
    }
}

VECTOR3 mean4(const VECTOR3* p, int a, int b, int c, int d) {
    return Scale(Add(Add(p[a], p[b]), Add(p[c], p[d])), 0.25f);
}
VECTOR3 mid(const VECTOR3* p, int a, int b) { return Scale(Add(p[a], p[b]), 0.5f); }

void buildTestPoints(NewtonBody* b) {
    // Points 0 to 3 are the bottom corners and 4 to 7 the top ones, 8 to 13 the face centres, 14
    // to 17 the middles of the top edges, 18 to 21 of the bottom edges and 22 to 25 of the upright
    // edges. Integrate relies on 8 to 13 being the faces, so the numbering must not change.
    const float x = b->halfExtents.x, y = b->halfExtents.y, z = b->halfExtents.z;
    VECTOR3* p = b->testPoints;
    p[0] = V(-x, -y, z);
    p[1] = V(x, -y, z);
    p[2] = V(x, -y, -z);
    p[3] = V(-x, -y, -z);
    p[4] = V(-x, y, z);
    p[5] = V(x, y, z);
    p[6] = V(x, y, -z);
    p[7] = V(-x, y, -z);
    // Corners are merged into a tip or ridge before the face centres and edge middles are taken,
    // so that those follow the real shape.
    if (b->shape == kShapePyramidDown)
        for (int i = 0; i < 4; ++i) p[i] = V(0, -y, 0);
    if (b->shape == kShapePyramidUp)
        for (int i = 4; i < 8; ++i) p[i] = V(0, y, 0);
    if (b->shape == kShapeWedge) {
        // The ridge runs along the longer horizontal side; when x equals z it runs along z.
        if (x > z) {
            p[4] = p[7] = V(-x, y, 0);
            p[5] = p[6] = V(x, y, 0);
        } else {
            p[4] = p[5] = V(0, y, z);
            p[6] = p[7] = V(0, y, -z);
        }
    }
    p[8] = mean4(p, 0, 1, 4, 5);
    p[9] = mean4(p, 2, 3, 6, 7);
    p[10] = mean4(p, 0, 3, 4, 7);
    p[11] = mean4(p, 1, 2, 5, 6);
    p[12] = mean4(p, 4, 5, 6, 7);
    p[13] = mean4(p, 0, 1, 2, 3);
    p[14] = mid(p, 4, 5);
    p[15] = mid(p, 5, 6);
    p[16] = mid(p, 4, 7);
    p[17] = mid(p, 6, 7);
    p[18] = mid(p, 0, 1);
    p[19] = mid(p, 1, 2);
    p[20] = mid(p, 0, 3);
    p[21] = mid(p, 2, 3);
    // Pulls the corners onto the round rim: a corner at (1, 1) lies 1.414 from the axis and moves
    // to (0.707, 0.707), at distance 1. The face centres and edge middles were taken from the
    // square corners and already touch the rim, so this has to come after them.
    if (b->shape == kShapeCylinder)
        for (int i = 0; i < 8; ++i) {
            p[i].x *= 0.707f;
            p[i].z *= 0.707f;
        }
    // Corners and edge middles are drawn in, while the face centres keep the full radius.
    if (b->shape == kShapeSphere) {
        for (int i = 0; i < 8; ++i) p[i] = Scale(p[i], 0.707f);
        for (int i = 14; i < 22; ++i) p[i].y *= 0.707f;
    }
    // Taken last so that they follow the drawn-in corners: on a cylinder of radius 1, point 22 is
    // at (-0.707, 0, 0.707).
    p[22] = mid(p, 0, 4);
    p[23] = mid(p, 1, 5);
    p[24] = mid(p, 2, 6);
    p[25] = mid(p, 3, 7);
}

// A finite value at least low; NaN and infinities (untrusted data) give low.
float atLeast(float v, float low) { return (std::isfinite(v) && v >= low) ? v : low; }

// A body put back at its last on-road position stops falling: it stands on
// the road there, and a fall kept up would carry it under the road again.
void stopFalling(NewtonBody* b) {
    if (b->velocity.y < 0.0f) b->velocity.y = 0.0f;
}

void parkCar(NewtonBody* b) {
    // The body stays allocated; being inactive, it gets no more gravity or road checks from
    // Integrate. The owner's hook is optional.
    b->active = 0;
    const CarBodyAnswers& cars = GetCarBodyAnswers();
    if (QVVehicle* car = b->GetOwnerCar())
        if (cars.bodyParked) cars.bodyParked(car);
}

// Every body starts free, before the first level resets the pool.
struct PoolStart {
    // gFree starts as zeros, which mean in use, so without this NEWTON_allocbody would find
    // nothing before the first reset. It must stay below the arrays, since objects in one source
    // file are initialised in order.
    PoolStart() { NEWTON_resetbodies(); }
} gPoolStart;

}  // namespace

// ---------------------------------------------------------------- the pool

NewtonBody* NEWTON_allocbody() {
    // Gives out the lowest free body, or null when there is none. The body still holds its last
    // user's state until Setup or Reset clears it.
    for (int i = 0; i < kBodyPoolSize; ++i) {
        if (!gFree[i]) continue;
        gFree[i] = 0;
        // The index is kept in a byte, so the pool can hold at most 256 bodies.
        gBodies[i].poolIndex = uint8_t(i);
        if (i > gHighestInUse) gHighestInUse = i;
        return &gBodies[i];
    }
    PRINT_printf(PRINTCH_GENERAL, "NEWTON: all %d bodies are in use; no body given\n", kBodyPoolSize);
    return nullptr;
}

void NEWTON_freebody(NewtonBody* body) {
    // Null and pointers from outside the pool are ignored, so the subtraction below stays within
    // the array.
    if (!body || body < gBodies || body >= gBodies + kBodyPoolSize) return;
    const int i = int(body - gBodies);
    body->active = 0;
    gFree[i] = 1;
    // Only freeing the topmost body can lower the mark: with 0, 2 and 5 in use, freeing 5 gives 2.
    // If no lower body is in use the mark stays, still a valid upper bound.
    if (i == gHighestInUse)
        for (int k = i - 1; k >= 0; --k)
            if (!gFree[k]) {
                gHighestInUse = k;
                break;
            }
}

void NEWTON_resetbodies() {
    for (int i = 0; i < kBodyPoolSize; ++i) {
        // Owners are not told, so a pointer kept across a reset refers to a body that may be
        // handed to someone else.
        gBodies[i].Reset();
        gBodies[i].poolIndex = uint8_t(i);
        gFree[i] = 1;
    }
    gHighestInUse = 0;
    gTick = 0;
}

uint32_t NEWTON_tickcount() { return gTick; }
void NEWTON_counttick() { ++gTick; }
void NEWTON_resettickcount() { gTick = 0; }

NewtonBody* NEWTON_getbody(int index) {
    // Also returns free bodies; only the index is checked.
    return (index >= 0 && index < kBodyPoolSize) ? &gBodies[index] : nullptr;
}

bool NEWTON_isinuse(const NewtonBody* body) {
    return body && body >= gBodies && body < gBodies + kBodyPoolSize && !gFree[body - gBodies];
}

int NEWTON_highestinuse() { return gHighestInUse; }

// ---------------------------------------------------------------- set-up

void NewtonBody::Reset() {
    owner = nullptr;
    // Callers that keep the body must restore its index, as Setup and NEWTON_resetbodies do.
    poolIndex = 0;
    objectFlag = 0;
    velocity = angularVelocity = comOffset = roadNormalInBody = halfExtents = inertia = areaFactors = lastOnRoad =
        position = V(0, 0, 0);
    mass = inverseMass = anchorEnergy = radius = dragCoefficient = heightAboveRoad = horizontalSpeed = kineticEnergy =
        0.0f;
    material = kBodyMaterialReset;
    // Both matrices become all zeros, not identity, so a body cannot be posed until Setup has run.
    memset(&inverseOrientation, 0, sizeof inverseOrientation);
    memset(&orientation, 0, sizeof orientation);
    shape = 0;
    memset(testPoints, 0, sizeof testPoints);
    RoadContact::Clear(&roadContact);
    zone = 0;
    contactCounter = 0;
    ClearReport();
    active = visible = 0;
    holdoff = 0;
    recordsHitter = 0;
    firstHitter = nullptr;
}

void NewtonBody::ClearReport() { memset(&report, 0, sizeof report); }

bool NewtonBody::Setup(float givenMass, float x, float y, float z, int givenShape, int givenMaterial) {
    const uint8_t index = poolIndex;
    Reset();
    poolIndex = index;
    // Sizes below 0.25, and those that are not finite, become 0.25, so a solid shape has some
    // extent on each axis.
    halfExtents = V(atLeast(x, 0.25f), atLeast(y, 0.25f), atLeast(z, 0.25f));
    if (givenShape == kShapeSphere) {
        // A sphere takes the largest of the three as its radius: (1, 2, 1.5) becomes (2, 2, 2).
        float r = halfExtents.x;
        if (halfExtents.y > r) r = halfExtents.y;
        if (halfExtents.z > r) r = halfExtents.z;
        halfExtents = V(r, r, r);
    }
    shape = givenShape;
    material = givenMaterial;
    // The distance from centre to corner of the surrounding box: half extents (1, 2, 2) give 3.
    // SettleOnRoad uses it as the depth a body may sink.
    radius = Length(halfExtents);
    // A mass of 0 means the default; one that is not a positive number is refused the same way.
    mass = (std::isfinite(givenMass) && givenMass > 0.0f) ? givenMass : 1000.0f;
    inverseMass = 1.0f / mass;
    dragCoefficient = 0.31f;
    // An unknown shape keeps the zero inertia and test points left by Reset; the result is how the
    // caller learns of it.
    bool known = shapeTables(this);
    if (!known) PRINT_warning("Undefined Object Shape\n");
    else buildTestPoints(this);
    if (material == 6) dragCoefficient = 0.37f;
    orientation = inverseOrientation = Identity();
    velocity = angularVelocity = V(0, 0, 0);
    roadNormalInBody = V(0, 1, 0);
    contactCounter = 0;
    ClearReport();
    holdoff = 0;
    RoadContact::Clear(&roadContact);
    active = visible = 1;
    return known;
}

bool NewtonBody::InitFromObject(BoomObject* object, bool force) {
    const BoomTypePhysics* type = object ? object->Type() : nullptr;
    if (!type) {
        // On failure the body goes back to the pool, so the caller must drop its pointer when this
        // returns false.
        NEWTON_freebody(this);
        return false;
    }
    VECTOR3 at;
    MATRIX3 turn;
    object->GetPosition(&at);
    object->GetOrientation(&turn);
    // Without force, an object that has no road face under it gets no body. The search uses a
    // contact of its own and leaves the body's untouched.
    if (!force) {
        RoadContact contact;
        RoadContact::Clear(&contact);
        if (!RoadMesh::FindFace(&at, &contact)) {
            NEWTON_freebody(this);
            return false;
        }
    }
    active = visible = 1;
    // Setup begins with a Reset, so the pose, owner and anchor can only be written after it.
    Setup(atLeast(type->mass, 20.0f), atLeast(type->halfExtents[0], 0.15f), atLeast(type->halfExtents[1], 0.15f),
          atLeast(type->halfExtents[2], 0.15f), type->shape, type->material);
    position = at;
    orientation = turn;
    inverseOrientation = Transpose(orientation);
    velocity = angularVelocity = V(0, 0, 0);
    // Finds the ground while owner and objectFlag are still clear. Were objectFlag already 1,
    // KeepOverRoad would treat an object off the road as a lost prop and give the body back in the
    // middle of set-up.
    NEWTON_updategroundcontact(this, kGroundKeepOrientation);
    // The ground update may have moved the body, so the object's own pose is put back.
    position = at;
    orientation = turn;
    inverseOrientation = Transpose(orientation);
    RoadContact::Clear(&roadContact);
    owner = object;
    objectFlag = 1;
    // At least 1, so a prop starts anchored: Integrate holds it still for as long as this is not
    // 0.
    anchorEnergy = atLeast(type->anchorEnergy, 1.0f);
    comOffset.y = 0.0f;
    return true;
}

bool NewtonBody::IsPlayerBody() const {
    GameCars* cars = GetGameCars();
    if (!cars) return false;
    for (int player = 0; player < 2; ++player)
        if (cars->GetPlayerCarBody(player) == this) return true;
    return false;
}

bool NewtonBody::IsComputerDrivenCar() const {
    const CarBodyAnswers& cars = GetCarBodyAnswers();
    const QVVehicle* car = GetOwnerCar();
    // A missing hook counts as no, so the body is then treated like a player's car.
    return car && cars.isComputerDriven && cars.isComputerDriven(car);
}

bool NewtonBody::RefuseBadMotion(const char* where) {
    if (Finite(velocity) && Finite(angularVelocity)) return false;
    PRINT_printf(PRINTCH_GENERAL, "NEWTON: body %d had a velocity that is not a number (%s); stopped\n",
                 int(poolIndex), where);
    // Both velocities are cleared even if only one is bad, because either would spread into the
    // pose and from there into the road search.
    velocity = angularVelocity = V(0, 0, 0);
    kineticEnergy = 0.0f;
    return true;
}

// ---------------------------------------------------------------- forces

const VECTOR3* COLLIDE_getworldpoints(const NewtonBody* b) {
    // The result lives in one shared buffer that the next call overwrites, so copy it before
    // asking for a second body's points.
    for (int i = 0; i < kBodyTestPoints; ++i) gWorldPoints[i] = Add(Mul(b->testPoints[i], b->orientation), b->position);
    return gWorldPoints;
}

VECTOR3 COLLIDE_centreoffset(const NewtonBody* b, const VECTOR3* point) {
    // Measured from the centre of mass, whose offset is kept in body axes and so is turned into
    // the world first.
    return Sub(*point, Add(b->position, Mul(b->comOffset, b->orientation)));
}

void COLLIDE_applyforce(const NewtonBody* b, const VECTOR3* force, const VECTOR3* offset, const VECTOR3* unitOffset,
                        VECTOR3* linear, VECTOR3* angular) {
    // Only a force pointing inwards, against the offset, moves the body as a whole. With force (0,
    // -10, 0) at unit offset (0, 1, 0) and inverse mass 0.5, along is -10 and linear is (0, -5,
    // 0). A force pulling outwards or sideways gives no linear part.
    const float along = Dot(*force, *unitOffset);
    *linear = along < 0.0f ? Scale(Unit(*force), -along * b->inverseMass) : V(0, 0, 0);
    // Inertia is stored per body axis, so torque and offset are brought into body axes here and
    // the result is turned back to the world at the end.
    const VECTOR3 torque = Mul(Cross(*offset, *force), b->inverseOrientation);
    const VECTOR3 r = Mul(*offset, b->inverseOrientation);
    const float m = b->mass;
    // The mass terms shift the inertia to the point of contact: inertia 8, mass 12 and r = (0, 1,
    // 1) give 8 + 24 = 32 about x, so a torque of 64 yields 2. Both outputs are accelerations that
    // the caller multiplies by time.
    const VECTOR3 alpha = V(torque.x / (b->inertia.x + m * (r.y * r.y + r.z * r.z)),
                            torque.y / (b->inertia.y + m * (r.x * r.x + r.z * r.z)),
                            torque.z / (b->inertia.z + m * (r.x * r.x + r.y * r.y)));
    *angular = Mul(alpha, b->orientation);
}

// ---------------------------------------------------------------- integration

void NewtonBody::RefreshRoadNormal() {
    // Without a face the ground counts as level. The dot products with the orientation rows
    // express the world normal in body axes.
    const VECTOR3 n = roadContact.face ? roadContact.normal : V(0, 1, 0);
    roadNormalInBody = V(Dot(Row(orientation, 0), n), Dot(Row(orientation, 1), n), Dot(Row(orientation, 2), n));
    zone = roadContact.face ? uint8_t(SURFACE_zoneOf(uint8_t(roadContact.surface))) : 0;
}

void NewtonBody::Integrate() {
    // Counts down for inactive bodies too.
    if (holdoff != 0) --holdoff;
    // Must come before the road query, which works from a position these velocities feed.
    RefuseBadMotion("before integration");
    if (active) {
        horizontalSpeed = std::sqrt(velocity.x * velocity.x + velocity.z * velocity.z);
        KeepOverRoad();
        RefreshRoadNormal();
        // Asked again because KeepOverRoad may have parked the car or given the body back to the
        // pool.
        if (active) {
            // An anchored body is held still and gets no gravity; otherwise it would gather speed
            // while standing.
            if (anchorEnergy != 0.0f) velocity = angularVelocity = V(0, 0, 0);
            else velocity.y -= kGravity * kCarTick;
        }
    }
    // Air drag applies to props that have touched something; cars skip it.
    if (objectFlag == 1 && contactCounter != 0) {
        const float s = Length(velocity);
        if (s > 0.0f) {
            const VECTOR3 dir = Scale(velocity, 1.0f / s);
            const float hx = halfExtents.x, hy = halfExtents.y, hz = halfExtents.z;
            // Adds up the faces by how squarely each meets the motion: a box with half extents of
            // 1 moving along its own x axis shows an area of 4.
            const float area = 4.0f * hy * hz * areaFactors.x * std::fabs(Dot(dir, Row(orientation, 0))) +
                               4.0f * hx * hz * areaFactors.y * std::fabs(Dot(dir, Row(orientation, 1))) +
                               4.0f * hx * hy * areaFactors.z * std::fabs(Dot(dir, Row(orientation, 2)));
            // Velocity times speed makes drag grow with the square of speed: coefficient 0.31,
            // area 4 and speed 10 give a force of about 76 against the motion.
            const VECTOR3 force = Scale(velocity, -dragCoefficient * 0.6125f * area * s);
            const VECTOR3* world = COLLIDE_getworldpoints(this);
            VECTOR3 linearSum = V(0, 0, 0), angularSum = V(0, 0, 0);
            for (int i = 8; i <= 13; ++i) {
                const VECTOR3 r = Sub(world[i], position);
                // Only face centres on the leading side take the force; those behind or level with
                // the centre are skipped.
                if (Dot(r, velocity) <= 0.0f) continue;
                const VECTOR3 unit = Unit(r);
                VECTOR3 lin, ang;
                COLLIDE_applyforce(this, &force, &r, &unit, &lin, &ang);
                linearSum = Add(linearSum, lin);
                angularSum = Add(angularSum, ang);
            }
            velocity = Add(velocity, Scale(linearSum, kCarTick));
            // The factor is kCarTick / (2 pi), because angular velocity is kept in turns per
            // second. The energy below multiplies by 2 pi to return to radians.
            angularVelocity = Add(angularVelocity, Scale(angularSum, 0.005305164f));
        }
    }
    const float w = kTwoPi * Length(angularVelocity);
    // The length of the inertia vector stands for one overall moment, so the spin energy is an
    // estimate that ignores the axis of rotation.
    kineticEnergy = 0.5f * Length(inertia) * w * w + 0.5f * mass * Dot(velocity, velocity);
    if (objectFlag == 1) {
        // A prop with many contacts loses 1% of its motion per call, about a quarter over 30
        // calls, which helps it come to rest.
        if (contactCounter > 15) {
            velocity = Scale(velocity, 0.99f);
            angularVelocity = Scale(angularVelocity, 0.99f);
        }
        const float spin = Length(angularVelocity);
        // Limits spin to 10 turns per second and keeps its axis: a spin of 20 is halved.
        if (spin > 10.0f) angularVelocity = Scale(angularVelocity, 10.0f / spin);
    }
    RefuseBadMotion("after integration");
}

void NEWTON_predictpose(float dt, const VECTOR3* v, const VECTOR3* w, VECTOR3* position, MATRIX3* orientation,
                        const VECTOR3* comOffset) {
    // Turning happens about the body's origin, so the centre of mass is noted before and after and
    // the difference added to the position. The body thus turns about its centre of mass; with a
    // zero offset the correction vanishes. Position and orientation are both read and overwritten.
    const VECTOR3 c0 = Add(Mul(*comOffset, *orientation), *position);
    MatrixRotateXYZ(orientation, w->x * dt, w->y * dt, w->z * dt, orientation);
    const VECTOR3 c1 = Add(Mul(*comOffset, *orientation), *position);
    *position = Add(Add(*position, Scale(*v, dt)), Sub(c0, c1));
}

void NewtonBody::AdvancePose(float dt, uint32_t tick) {
    // A body whose velocity is not a number stays where it is.
    RefuseBadMotion("pose advance");
    NEWTON_predictpose(dt, &velocity, &angularVelocity, &position, &orientation, &comOffset);
    const uint32_t count = objectFlag == 0 ? tick : tick / 2;
    // Removes rounding drift from the rotation, without which the transpose below would no longer
    // be its inverse. The pool index spreads the work over the ticks: body 5 has its turn at ticks
    // 5 and 261 when objectFlag is 0, and at 10, 11 and 522 as a prop.
    if (poolIndex == count % 256) Mat3Orthonormalize(&orientation);
    inverseOrientation = Transpose(orientation);
    RefreshRoadNormal();
}

// ---------------------------------------------------------------- the road

void NewtonBody::KeepOverRoad() {
    if (RoadMesh::HeightAbove(&roadContact, &position, &heightAboveRoad)) {
        lastOnRoad = position;
        // Never a point under the road: a body pushed below it (by a pair
        // separation, say) deeper than the face search reaches would come
        // back under the road and fall there for ever.
        if (heightAboveRoad < 0.0f) lastOnRoad.y -= heightAboveRoad;
        return;
    }
    if (objectFlag == 1) {
        // A prop off the road returns to its last good place and keeps its sideways speed. The
        // query is repeated because contact and height still describe the place it left.
        position = lastOnRoad;
        stopFalling(this);
        if (!RoadMesh::HeightAbove(&roadContact, &position, &heightAboveRoad)) {
            // Off the road for good: the prop gives its body back.
            if (owner) static_cast<BoomObject*>(owner)->ReleaseBody();
            else NEWTON_freebody(this);
        }
        return;
    }
    // A computer-driven car is parked where it is instead of being put back.
    if (IsComputerDrivenCar()) {
        parkCar(this);
        return;
    }
    position = lastOnRoad;
    // Other cars also lose their horizontal speed, so that they do not run straight off the same
    // edge again.
    velocity.x = velocity.z = 0.0f;
    stopFalling(this);
    RoadMesh::HeightAbove(&roadContact, &position, &heightAboveRoad);
}

void NewtonBody::SettleOnRoad() {
    if (!RoadMesh::HeightAbove(&roadContact, &position, &heightAboveRoad)) {
        if (IsComputerDrivenCar()) {
            parkCar(this);
        } else {
            // An impact already reported this time is kept. Otherwise leaving the road is reported
            // as a hit of half the momentum: mass 1000 at speed 10 gives 5000. This must precede
            // the clearing of velocity below.
            if (report.impulse == 0.0f) {
                report.impulse = 0.5f * Length(velocity) * mass;
                report.contactPoint = position;
                report.kind = 1;
                report.otherMaterial = kBodyMaterialReset;
                report.normalImpulse = Scale(velocity, -0.5f * mass);
                report.otherBody = nullptr;
            }
            position = lastOnRoad;
            velocity.x = velocity.z = 0.0f;
            stopFalling(this);
            RoadMesh::HeightAbove(&roadContact, &position, &heightAboveRoad);
        }
    }
    // A body deeper than its radius is lifted to one radius above the road: at y = -3 with height
    // -3 and radius 2, it ends at y = 2.
    if (heightAboveRoad < -radius) {
        position.y = position.y - heightAboveRoad + radius;
        velocity.y *= 0.95f;
    }
}

void NEWTON_updategroundcontact(NewtonBody* b, int flags) {
    if (!b) return;
    RoadContact::Clear(&b->roadContact);
    // Set before the road check, so a body that was just moved falls back to its new place and not
    // to where it stood before.
    b->lastOnRoad = b->position;
    if (b->active) {
        b->horizontalSpeed = std::sqrt(b->velocity.x * b->velocity.x + b->velocity.z * b->velocity.z);
        b->KeepOverRoad();
        b->RefreshRoadNormal();
    }
    // Without kGroundKeepOrientation the body is set upright, facing along the world axes.
    if (!(flags & kGroundKeepOrientation)) b->orientation = Identity();
    b->inverseOrientation = Transpose(b->orientation);
    b->roadNormalInBody = V(0, 1, 0);
    // Repeated for inactive bodies, which skipped the block above, and the normal is then worked
    // out against the final orientation.
    RoadMesh::HeightAbove(&b->roadContact, &b->position, &b->heightAboveRoad);
    b->RefreshRoadNormal();
}

void NEWTON_resetmotion(NewtonBody* b) {
    if (!b) return;
    // Stops the body but leaves its pose, anchor and last on-road position alone. Callers that
    // have moved it need NEWTON_updategroundcontact to find the road again.
    b->velocity = b->angularVelocity = V(0, 0, 0);
    b->roadNormalInBody = V(0, 1, 0);
    b->contactCounter = 0;
    b->ClearReport();
    b->holdoff = 0;
    RoadContact::Clear(&b->roadContact);
}
