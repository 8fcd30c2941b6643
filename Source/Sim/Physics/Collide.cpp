// The collision step, contact with the road and body against body.
#include "Source/Sim/Physics/Collide.h"

#include <cmath>
#include <cstring>

#include "Source/Core/BodyMath.h"
#include "Source/Core/GameSound.h"
#include "Source/Core/SystemManager.h"
#include "Source/Game_Objects/car/Cars.h"
#include "Source/World/TickTrace.h"
#include "Source/World/Level/Surfaces.h"
#include "nixa/print.h"

using namespace body;

const FrictionPair kRoadFriction = {0.5f, 0.43f};

namespace {

constexpr float kGravity = 9.81f;
constexpr float kCarTick = 1.0f / 30.0f;
constexpr int kSubSteps = 32;
constexpr float kRestBand = 0.0762f;
enum { kSoundRoad = 19 };

VECTOR3 gContactPoint;
VECTOR3 gContactNormal;

// Four-entry history of changes: the newest goes last.
struct History {
    VECTOR3 e[4];
    void Push(const VECTOR3& v) {
        e[0] = e[1];
        e[1] = e[2];
        e[2] = e[3];
        e[3] = v;
    }
};

// One body's share of an impulse sub-step: the normal and friction impulses at
// offset r, smoothed over the last four sub-steps, added to the body's motion
// and to the step's totals.
struct SmoothedMotion {
    History linear{}, angular{};
    VECTOR3 linearTotal = V(0, 0, 0), angularTotal = V(0, 0, 0);
    void Step(NewtonBody* body, const VECTOR3& normal, const VECTOR3& friction, const VECTOR3& r, const VECTOR3& u,
              VECTOR3& v, VECTOR3& w) {
        VECTOR3 dv1, dw1, dv2, dw2;
        COLLIDE_applyforce(body, &normal, &r, &u, &dv1, &dw1);
        COLLIDE_applyforce(body, &friction, &r, &u, &dv2, &dw2);
        linear.Push(Add(dv1, dv2));
        angular.Push(Add(dw1, dw2));
        const VECTOR3 dv = COLLIDE_rk4average(linear.e), dw = COLLIDE_rk4average(angular.e);
        v = Add(v, dv);
        w = Add(w, dw);
        linearTotal = Add(linearTotal, dv);
        angularTotal = Add(angularTotal, dw);
    }
};

void playSound(const VECTOR3* where, int material, int kind, float speed, float mass) {
    if (GameSound* sound = GetGameSound()) sound->PlayCollisionSound(where, material, kind, speed, mass);
}

// ½·J/c from a report; ½·J·fallback when c is 0.
float impactSpeed(const CollisionReport& r, float fallback) {
    return r.effectiveMass != 0.0f ? 0.5f * r.impulse / r.effectiveMass : 0.5f * r.impulse * fallback;
}

bool isInUseAndActive(const NewtonBody* b) { return NEWTON_isinuse(b) && b->active; }

// The shape's surface as triangles of test points.
const uint8_t kBoxTriangles[][3] = {{0, 4, 5}, {5, 1, 0}, {5, 6, 2}, {5, 2, 1}, {6, 7, 3}, {6, 3, 2},
                                    {7, 4, 0}, {7, 0, 3}, {0, 1, 2}, {0, 2, 3}, {5, 4, 7}, {5, 7, 6}};
const uint8_t kPyramidDownTriangles[][3] = {{13, 4, 5}, {5, 6, 13}, {6, 7, 13}, {7, 4, 13}, {5, 4, 7}, {5, 7, 6}};
const uint8_t kPyramidUpTriangles[][3] = {{0, 1, 3}, {1, 2, 3}, {12, 1, 0}, {12, 2, 1}, {12, 3, 2}, {12, 0, 3}};
const uint8_t kRoundTriangles[][3] = {
    {18, 1, 13}, {1, 19, 13}, {19, 2, 13}, {2, 21, 13},  {21, 3, 13},  {3, 20, 13}, {20, 0, 13}, {0, 18, 13},
    {5, 14, 12}, {14, 4, 12}, {4, 16, 12}, {16, 7, 12},  {7, 17, 12},  {17, 6, 12}, {6, 15, 12}, {15, 5, 12},
    {4, 14, 8},  {14, 5, 8},  {5, 1, 8},   {1, 18, 8},   {18, 0, 8},   {0, 4, 8},   {6, 17, 9},  {17, 7, 9},
    {7, 3, 9},   {3, 21, 9},  {21, 2, 9},  {2, 6, 9},    {5, 15, 11},  {15, 6, 11}, {6, 2, 11},  {2, 19, 11},
    {19, 1, 11}, {1, 5, 11},  {7, 16, 10}, {16, 4, 10},  {4, 0, 10},   {0, 20, 10}, {20, 3, 10}, {3, 7, 10}};

const uint8_t (*shapeTriangles(int shape, int* count))[3] {
    switch (shape) {
    case kShapeBox:
    case kShapeWedge:
        *count = int(sizeof kBoxTriangles / sizeof kBoxTriangles[0]);
        return kBoxTriangles;
    case kShapePyramidDown:
        *count = int(sizeof kPyramidDownTriangles / sizeof kPyramidDownTriangles[0]);
        return kPyramidDownTriangles;
    case kShapePyramidUp:
        *count = int(sizeof kPyramidUpTriangles / sizeof kPyramidUpTriangles[0]);
        return kPyramidUpTriangles;
    case kShapeCylinder:
    case kShapeSphere:
        *count = int(sizeof kRoundTriangles / sizeof kRoundTriangles[0]);
        return kRoundTriangles;
    default:
        *count = 0;
        return nullptr;
    }
}

// Adds the linear and angular totals of a sub-stepped response to the
// body, unless they are not numbers (then nothing changes, with a report).
bool applyTotals(NewtonBody* b, const VECTOR3& linear, const VECTOR3& angular) {
    if (!Finite(linear) || !Finite(angular)) {
        PRINT_printf(PRINTCH_GENERAL, "COLLIDE: body %d: a contact gave a change that is not a number; refused\n",
                     int(b->poolIndex));
        return false;
    }
    b->velocity = Add(b->velocity, linear);
    b->angularVelocity = Add(b->angularVelocity, Scale(angular, 1.0f / kTwoPi));
    return true;
}

// Immovable: its anchor holds against the other body's kinetic energy.
bool holdsAgainst(const NewtonBody* body, const NewtonBody* other) {
    return other->kineticEnergy < body->anchorEnergy;
}

}  // namespace

// ---------------------------------------------------------------- the step

void COLLIDE_clearrace() {}
void COLLIDE_drawdebug() {}

void COLLIDE_integratebodies() {
    TickTrace::Note("COLLIDE_integratebodies");  // the game loop's order tests watch this
    const int highest = NEWTON_highestinuse();
    for (int i = 0; i <= highest; ++i) {
        NewtonBody* b = NEWTON_getbody(i);
        if (isInUseAndActive(b)) b->Integrate();
    }
}

void COLLIDE_step(bool first) {
    TickTrace::Note("COLLIDE_step");  // the game loop's order tests watch this
    NEWTON_counttick();
    const uint32_t tick = NEWTON_tickcount();
    const int highest = NEWTON_highestinuse();
    if (first)
        for (int i = 0; i <= highest; ++i)
            if (NEWTON_isinuse(NEWTON_getbody(i))) NEWTON_getbody(i)->ClearReport();
    for (int i = 0; i <= highest; ++i) {
        NewtonBody* b = NEWTON_getbody(i);
        if (!isInUseAndActive(b)) continue;
        if (b->objectFlag == 0) b->AdvancePose(1.0f / 60.0f, tick);
        else if (first) b->AdvancePose(kCarTick, tick);
    }
    if (!first) return;
    for (int i = 0; i <= NEWTON_highestinuse(); ++i) {
        NewtonBody* a = NEWTON_getbody(i);
        if (!isInUseAndActive(a)) continue;
        // Road contact.
        if (a->anchorEnergy == 0.0f) {
            uint16_t& counter = a->contactCounter;
            if (counter != 0) {
                if (counter < 0xFFFF) ++counter;  // stays unsupported rather than wrapping to "resting"
            } else if (a->objectFlag == 1 && !COLLIDE_restcheck(a)) {
                counter = 1;
            }
            if (QVVehicle* car = a->GetOwnerCar()) {
                if (car->SupportOnGround()) counter = 0;
                else if (counter == 0) counter = 1;
            }
            if (a->heightAboveRoad - a->radius >= 0.6f) {
                if (counter == 0) counter = 1;
            } else if (counter != 0 && COLLIDE_groundcontact(a) > 0) {
                if (COLLIDE_restcheck(a)) counter = 0;
                playSound(&a->position, a->material, kSoundRoad, impactSpeed(a->report, a->inverseMass), 0.0f);
            }
        }
        // Body against body, culled by the bounding cubes.
        if (a->holdoff == 0) {
            for (int k = i + 1; k <= NEWTON_highestinuse(); ++k) {
                NewtonBody* b = NEWTON_getbody(k);
                if (!isInUseAndActive(b) || b->holdoff != 0) continue;
                const float reach = a->radius + b->radius;
                if (!(std::fabs(a->position.x - b->position.x) < reach &&
                      std::fabs(a->position.y - b->position.y) < reach &&
                      std::fabs(a->position.z - b->position.z) < reach))
                    continue;
                if (!COLLIDE_separateboxes(a, b)) continue;
                for (int call = 1; call < 31; ++call)
                    if (!COLLIDE_separateboxes(a, b)) break;
                const VECTOR3 n = Unit(Scale(gContactNormal, -1.0f));
                COLLIDE_bodyimpulse(a, b, &gContactPoint, &n);
            }
        }
        // Walls and static objects; computer-driven cars may pass open walls.
        CollideBodyWithWorld(a, !a->IsComputerDrivenCar());
        a->SettleOnRoad();
    }
}

// ---------------------------------------------------------------- the road

int COLLIDE_groundcontact(NewtonBody* b) {
    struct Mark {
        int point;
        VECTOR3 plane, normal;
        int surface;
    } marks[kBodyTestPoints];
    int marked = 0;
    VECTOR3 offsets[kBodyTestPoints];
    for (int i = 0; i < kBodyTestPoints; ++i) {
        offsets[i] = Mul(b->testPoints[i], b->orientation);
        const VECTOR3& o = offsets[i];
        if (o.y > 0.0f) continue;
        RoadContact contact = b->roadContact;
        const VECTOR3 q = Add(b->position, o);
        if (!RoadMesh::FindFace(&q, &contact)) continue;
        const VECTOR3 n = contact.normal;
        const float depth = Dot(Sub(q, contact.planePoint), n);
        if (depth - b->velocity.y / 30.0f >= -1.0f && depth < 0.0f && Dot(o, n) < 0.0f) {
            b->position = Add(b->position, Scale(n, -depth));
            marks[marked++] = {i, contact.planePoint, n, SURFACE_idOf(contact.surface)};
        }
    }
    int count = 0;
    for (int m = 0; m < marked; ++m) {
        const VECTOR3 q = Add(b->position, offsets[marks[m].point]);
        if (Dot(Sub(q, marks[m].plane), marks[m].normal) > 0.001f) continue;
        const SurfaceInfo* info = SURFACE_getinfo(marks[m].surface);
        const int code = info ? info->material : 0;
        if (COLLIDE_worldimpulse(b, &q, &marks[m].normal, &kRoadFriction, code)) {
            ++count;
            b->report.kind = 1;
        }
    }
    return count;
}

namespace {

// The impulse against an immovable surface; with `slideAxis` the friction
// acts along that axis only.
int worldImpulse(NewtonBody* b, const VECTOR3* point, const VECTOR3* n, const FrictionPair* pair, int code,
                 const VECTOR3* slideAxis) {
    const float c = b->mass;
    const VECTOR3 r = COLLIDE_centreoffset(b, point);
    const VECTOR3 rUnit = Unit(r);
    VECTOR3 v = b->velocity;
    VECTOR3 w = Scale(b->angularVelocity, kTwoPi);
    SmoothedMotion motion;
    int i = 0;
    for (; i < kSubSteps; ++i) {
        const VECTOR3 p = Scale(Add(Cross(w, r), v), c);
        const float h = Dot(p, *n);
        if (!(h < 0.0f)) break;  // leaving the surface (or not a number)
        VECTOR3 normalImpulse = Scale(*n, -h);
        VECTOR3 friction;
        int kind = COLLIDE_friction(&p, h, n, pair, &friction);
        if (slideAxis) {
            friction = Scale(*slideAxis, Dot(friction, *slideAxis));
            if (Length(friction) == 0.0f) kind = 0;
        }
        if (i == 0) {
            CollisionReport& rep = b->report;
            rep.otherBody = nullptr;
            rep.impulse = -h;
            rep.normalImpulse = normalImpulse;
            rep.frictionImpulse = friction;
            rep.frictionKind = kind;
            rep.contactPoint = *point;
            rep.kind = 1;
            rep.otherMaterial = code;
            rep.effectiveMass = c;
            rep.normal = *n;
        }
        const float share = float(i) / float(kSubSteps);
        normalImpulse = Scale(normalImpulse, share);
        friction = Scale(friction, share);
        motion.Step(b, normalImpulse, friction, r, rUnit, v, w);
    }
    if (i == 0) return 0;
    return applyTotals(b, motion.linearTotal, motion.angularTotal) ? 1 : 0;
}

}  // namespace

int COLLIDE_worldimpulse(NewtonBody* b, const VECTOR3* point, const VECTOR3* n, const FrictionPair* pair, int code) {
    return worldImpulse(b, point, n, pair, code, nullptr);
}

int COLLIDE_wallimpulse(NewtonBody* b, const VECTOR3* point, const VECTOR3* n, const FrictionPair* pair, int code) {
    // A wall holds a body off it and rubs along it, but carries none of its
    // weight: that rests on the road (a car's on its suspension, which lifts
    // it by position and lets it down by velocity). Friction across the wall
    // that stopped the body sinking back caught it at each lift, and a car
    // pushed against a wall walked up it.
    const VECTOR3 along = Unit(Cross(*n, V(0.0f, 1.0f, 0.0f)));
    if (!(Length(along) > 0.0f)) return worldImpulse(b, point, n, pair, code, nullptr);
    return worldImpulse(b, point, n, pair, code, &along);
}

bool COLLIDE_restcheck(NewtonBody* b) {
    const VECTOR3* world = COLLIDE_getworldpoints(b);
    if (b->objectFlag == 0) return false;
    int count = 0;
    const uint8_t(*triangles)[3] = shapeTriangles(b->shape, &count);
    if (!triangles) {
        PRINT_warning("Undefined Object Shape\n");
        return false;
    }
    VECTOR3 corners[kBodyTestPoints];
    memcpy(corners, world, sizeof corners);  // the settle below overwrites the shared array
    const VECTOR3& p = b->position;
    for (int t = 0; t < count; ++t) {
        bool inside = true;
        for (int e = 0; e < 3 && inside; ++e) {
            const VECTOR3& s = corners[triangles[t][e]];
            const VECTOR3& f = corners[triangles[t][(e + 1) % 3]];
            inside = (p.x - s.x) * (f.z - s.z) - (p.z - s.z) * (f.x - s.x) >= 0.0f;
        }
        if (inside)
            return COLLIDE_settletriangle(b, &corners[triangles[t][0]], &corners[triangles[t][1]],
                                          &corners[triangles[t][2]], kRestBand);
    }
    return false;
}

bool COLLIDE_settletriangle(NewtonBody* b, const VECTOR3* a, const VECTOR3* bb, const VECTOR3* cc, float band) {
    const VECTOR3* corner[3] = {a, bb, cc};
    VECTOR3 road[3], normal[3];
    float depth[3];
    float smallest = 0.0f;
    for (int k = 0; k < 3; ++k) {
        RoadContact contact = b->roadContact;
        road[k] = *corner[k];
        normal[k] = RoadMesh::GroundHeight(&contact, &road[k]) ? contact.normal : V(0, 1, 0);
        depth[k] = corner[k]->y - road[k].y;
        if (k == 0 || depth[k] < smallest) smallest = depth[k];
    }
    if (!(smallest <= band)) return false;
    const VECTOR3 w = Scale(b->angularVelocity, kTwoPi);
    int touching = 0;
    for (int k = 0; k < 3; ++k) {
        const VECTOR3 r = COLLIDE_centreoffset(b, corner[k]);
        const float s = Dot(Add(Cross(w, r), b->velocity), normal[k]);
        if (band > (s - kGravity / 30.0f) / 30.0f + depth[k]) ++touching;
    }
    if (touching < 3) return false;
    const VECTOR3 nb = COLLIDE_triangleupnormal(*a, *bb, *cc);
    const VECTOR3 nr = COLLIDE_triangleupnormal(road[0], road[1], road[2]);
    const VECTOR3 turn = Cross(nb, nr);
    b->angularVelocity.x = 0.875f * b->angularVelocity.x + 0.3333f * turn.x;
    b->angularVelocity.z = 0.875f * b->angularVelocity.z + 0.3333f * turn.z;
    if (smallest <= 0.0f) {
        b->position = Add(b->position, Scale(nr, -smallest));
        const float into = Dot(b->velocity, nr);
        if (into < 0.0f) b->velocity = Add(b->velocity, Scale(nr, -into));
    }
    const float load = nr.y * b->mass * kGravity;
    if (load <= 0.0f) return true;
    const VECTOR3 along = Cross(Cross(b->velocity, nr), nr);  // minus the tangential velocity
    const float u = Length(along);
    const VECTOR3 t = Unit(along);
    const float spin = Dot(b->angularVelocity, nr) * kTwoPi;
    const float brake = b->mass * (std::fabs(16.0f * u) + std::fabs(16.0f * spin));
    if (brake == 0.0f) return true;
    float share;
    if (kRoadFriction.stick * load >= brake) {
        b->report.frictionKind = 1;
        share = 1.0f;
    } else {
        b->report.frictionKind = 2;
        share = kRoadFriction.slide * load / brake;
    }
    b->velocity = Add(b->velocity, Scale(t, u * share));
    b->angularVelocity = Sub(b->angularVelocity, Scale(nr, share * spin / kTwoPi));
    b->report.frictionImpulse = Scale(t, brake);
    return true;
}

// ---------------------------------------------------------------- body against body

const VECTOR3* COLLIDE_contactpoint() { return &gContactPoint; }
const VECTOR3* COLLIDE_contactnormal() { return &gContactNormal; }

VECTOR3 COLLIDE_rk4average(const VECTOR3 e[4]) {
    return Scale(Add(Add(e[0], Scale(e[1], 2.0f)), Add(Scale(e[2], 2.0f), e[3])), 1.0f / 6.0f);
}

int COLLIDE_friction(const VECTOR3* p, float h, const VECTOR3* n, const FrictionPair* pair, VECTOR3* out) {
    *out = V(0, 0, 0);
    const float a = -h;
    if (!(a > 0.0f)) return 0;
    const VECTOR3 t = Add(*p, Scale(*n, a));
    const float length = Length(t);
    if (length == 0.0f) return 0;
    if (a * pair->stick < length) {
        *out = Scale(t, -a * pair->slide / length);
        return 2;
    }
    *out = Scale(t, -1.0f);
    return 1;
}

namespace {

const float kLattice[5] = {-1.0f, -0.5f, 0.0f, 0.5f, 1.0f};
const int kFaceCentres[6][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}};

// Search state of a pair for one call: each box's axes, scaled by its half
// extents, expressed on the other box's axes; per pass the centre offset on
// both. A point a, b, c of one box then lies on the other's axes at
// offset + a·axis0 + b·axis1 + c·axis2, with no world transform per point.
struct PairState {
    const NewtonBody* a;
    const NewtonBody* b;
    VECTOR3 bOnA[3], aOnB[3];
    VECTOR3 dOnA, dOnB;  // b's centre on a's axes; a's centre on b's axes

    PairState(const NewtonBody* first, const NewtonBody* second) : a(first), b(second) {
        const float hb[3] = {b->halfExtents.x, b->halfExtents.y, b->halfExtents.z};
        const float ha[3] = {a->halfExtents.x, a->halfExtents.y, a->halfExtents.z};
        for (int k = 0; k < 3; ++k) {
            bOnA[k] = Mul(Scale(Row(b->orientation, k), hb[k]), a->inverseOrientation);
            aOnB[k] = Mul(Scale(Row(a->orientation, k), ha[k]), b->inverseOrientation);
        }
    }
    void Pass() {
        const VECTOR3 d = Sub(b->position, a->position);
        dOnA = Mul(d, a->inverseOrientation);
        dOnB = Mul(Scale(d, -1.0f), b->inverseOrientation);
    }
};

// Is the point (u, v, w) of a box, on the other box's axes through the
// offset and scaled axes given, inside that box of half extents h?
bool latticeInside(const VECTOR3& offset, const VECTOR3 axes[3], float u, float v, float w, const VECTOR3& h,
                   VECTOR3* local) {
    local->x = offset.x + u * axes[0].x + v * axes[1].x + w * axes[2].x;
    if (!(std::fabs(local->x) <= h.x)) return false;
    local->y = offset.y + u * axes[0].y + v * axes[1].y + w * axes[2].y;
    if (!(std::fabs(local->y) <= h.y)) return false;
    local->z = offset.z + u * axes[0].z + v * axes[1].z + w * axes[2].z;
    return std::fabs(local->z) <= h.z;
}

// The world position of the point (u, v, w) of a box.
VECTOR3 boxPoint(const NewtonBody* box, float u, float v, float w) {
    const VECTOR3 offset = V(u * box->halfExtents.x, v * box->halfExtents.y, w * box->halfExtents.z);
    return Add(Mul(offset, box->orientation), box->position);
}

// The normal for a lattice point inside box x (the containing box); the
// result points from a toward b.
void COLLIDE_choosenormal(const NewtonBody* a, const NewtonBody* b, bool xIsA, const VECTOR3& local) {
    const NewtonBody* x = xIsA ? a : b;
    const NewtonBody* y = xIsA ? b : a;
    const float coord[3] = {local.x, local.y, local.z};
    VECTOR3 axis[3];
    for (int k = 0; k < 3; ++k) {
        const float sign = (coord[k] >= 0.0f) == xIsA ? 1.0f : -1.0f;
        axis[k] = Scale(Row(x->orientation, k), sign);
    }
    const VECTOR3 rel = Sub(y->velocity, x->velocity);
    float largest = std::fabs(rel.x);
    if (std::fabs(rel.y) > largest) largest = std::fabs(rel.y);
    if (std::fabs(rel.z) > largest) largest = std::fabs(rel.z);
    int pick;
    if (largest > 15.0f) {
        const float u = std::fabs(Dot(y->velocity, axis[0])), v = std::fabs(Dot(y->velocity, axis[1])),
                    w = std::fabs(Dot(y->velocity, axis[2]));
        pick = (u > v && w < u) ? 0 : (w < v ? 1 : 2);
    } else {
        const float dx = x->halfExtents.x - std::fabs(local.x), dy = x->halfExtents.y - std::fabs(local.y),
                    dz = x->halfExtents.z - std::fabs(local.z);
        pick = (dx < dy && dx < dz) ? 0 : (dy < dz ? 1 : 2);
    }
    gContactNormal = axis[pick];
}

// Tests the point (u, v, w) of one box of the pair (b's when ofB, else a's)
// inside the other box. When it is inside, the shared contact point is that
// point in world space and, for a face centre, the shared normal is that
// face's direction turned to point from a toward b; local gets the point on
// the containing box's axes, from which a lattice point's normal is chosen.
bool COLLIDE_boxpointinbox(const PairState& s, bool ofB, float u, float v, float w, bool faceCentre, VECTOR3* local) {
    const NewtonBody* box = ofB ? s.b : s.a;
    const NewtonBody* container = ofB ? s.a : s.b;
    if (!latticeInside(ofB ? s.dOnA : s.dOnB, ofB ? s.bOnA : s.aOnB, u, v, w, container->halfExtents, local))
        return false;
    gContactPoint = boxPoint(box, u, v, w);
    if (faceCentre) {
        const VECTOR3 outward = Mul(V(u, v, w), box->orientation);
        gContactNormal = ofB ? Scale(outward, -1.0f) : outward;
    }
    return true;
}

// One pass of the search: true when a contact point was found. B's points
// inside A are tried first, then A's inside B; face centres before the lattice.
bool findContact(const PairState& s) {
    VECTOR3 local;
    for (const bool ofB : {true, false}) {
        for (const auto& f : kFaceCentres)
            if (COLLIDE_boxpointinbox(s, ofB, float(f[0]), float(f[1]), float(f[2]), true, &local)) return true;
        for (float la : kLattice)
            for (float lb : kLattice)
                for (float lc : kLattice)
                    if (COLLIDE_boxpointinbox(s, ofB, la, lb, lc, false, &local)) {
                        // The containing box is a when the point is b's.
                        COLLIDE_choosenormal(s.a, s.b, ofB, local);
                        return true;
                    }
    }
    return false;
}

}  // namespace

int COLLIDE_separateboxes(NewtonBody* a, NewtonBody* b) {
    PairState state(a, b);
    bool found = false;
    for (int pass = 0; pass < 30; ++pass) {
        state.Pass();
        if (!findContact(state)) return found ? 1 : 0;
        found = true;
        const VECTOR3 n = Unit(Sub(b->position, a->position));
        const bool bHolds = holdsAgainst(b, a), aHolds = holdsAgainst(a, b);
        if (aHolds == bHolds) {
            const float s = 1.0f / (a->mass + b->mass);
            a->position = Sub(a->position, Scale(n, s * b->mass / 30.0f));
            b->position = Add(b->position, Scale(n, s * a->mass / 30.0f));
        } else if (bHolds) {
            a->position = Sub(a->position, Scale(n, 1.0f / 30.0f));
        } else {
            b->position = Add(b->position, Scale(n, 1.0f / 30.0f));
        }
    }
    return 1;
}

int COLLIDE_bodyimpulse(NewtonBody* a, NewtonBody* b, const VECTOR3* point, const VECTOR3* n) {
    const bool aHolds = holdsAgainst(a, b), bHolds = holdsAgainst(b, a);
    float c;
    if (aHolds == bHolds) c = a->mass * b->mass / (a->mass + b->mass);
    else if (aHolds) c = b->mass;
    else c = a->mass;
    const VECTOR3 rA = COLLIDE_centreoffset(a, point), rB = COLLIDE_centreoffset(b, point);
    const VECTOR3 uA = Unit(rA), uB = Unit(rB);
    VECTOR3 vA = a->velocity, vB = b->velocity;
    VECTOR3 wA = Scale(a->angularVelocity, kTwoPi), wB = Scale(b->angularVelocity, kTwoPi);
    SmoothedMotion motionA, motionB;
    int i = 0;
    for (; i < kSubSteps; ++i) {
        const VECTOR3 p = Scale(Sub(Add(Cross(wA, rA), vA), Add(Cross(wB, rB), vB)), c);
        const float h = Dot(p, *n);
        if (!(h < 0.0f)) break;  // separating (or not a number)
        const float j = -h;
        VECTOR3 pn = Scale(*n, j);
        VECTOR3 f;
        const int kind = COLLIDE_friction(&p, h, n, &kRoadFriction, &f);
        if (i == 0) {
            CollisionReport& ra = a->report;
            ra.otherBody = b;
            ra.impulse = j;
            ra.normalImpulse = pn;
            ra.frictionImpulse = f;
            ra.frictionKind = kind;
            ra.contactPoint = *point;
            ra.kind = 2;
            ra.otherMaterial = b->material;
            ra.effectiveMass = c;
            ra.normal = *n;
            CollisionReport& rb = b->report;
            rb = ra;
            rb.otherBody = a;
            rb.normalImpulse = Scale(pn, -1.0f);
            rb.frictionImpulse = Scale(f, -1.0f);
            rb.otherMaterial = a->material;
        }
        const float share = float(i) / float(kSubSteps);
        pn = Scale(pn, share);
        f = Scale(f, share);
        if (!aHolds) {
            motionA.Step(a, pn, f, rA, uA, vA, wA);
            a->anchorEnergy = 0.0f;
        }
        if (!bHolds) {
            motionB.Step(b, Scale(pn, -1.0f), Scale(f, -1.0f), rB, uB, vB, wB);
            b->anchorEnergy = 0.0f;
        }
    }
    if (i == 0) return 0;
    // Both or neither: a change that is not a number is refused for the pair.
    if (!Finite(motionA.linearTotal) || !Finite(motionA.angularTotal) || !Finite(motionB.linearTotal) ||
        !Finite(motionB.angularTotal)) {
        PRINT_printf(PRINTCH_GENERAL, "COLLIDE: bodies %d and %d: a contact gave a change that is not a number; refused\n",
                     int(a->poolIndex), int(b->poolIndex));
        return 0;
    }
    applyTotals(a, motionA.linearTotal, motionA.angularTotal);
    applyTotals(b, motionB.linearTotal, motionB.angularTotal);
    playSound(&b->position, a->material, b->material, impactSpeed(b->report, 1.0f / b->mass), b->mass);
    return 1;
}
