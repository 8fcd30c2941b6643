// Bodies against the walls of the road (marked face edges) and the level's
// static collision objects: test points are swept over the next 1/30 s and
// a crossing pushes the body back and gives it an impulse off the wall.
#include <cmath>

#include "Source/Core/BodyMath.h"
#include "Source/Core/GameSound.h"
#include "Source/Core/SystemManager.h"
#include "Source/Game_Objects/car/Cars.h"
#include "Source/Sim/Physics/Collide.h"
#include "nixa/math.h"

using namespace body;

namespace {

enum { kSoundWall = 20 };

const int kBeltPoints[] = {22, 8, 23, 11, 24, 9, 25, 10};
const int kCornerPoints[] = {0, 1, 2, 3, 4, 5, 6, 7};
const int kAllPoints[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                          13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25};

}  // namespace

int COLLIDE_pushout(NewtonBody* b, const VECTOR3* normal, const VECTOR3* planePoint, VECTOR3* bodyPoint) {
    const float depth = Dot(Sub(*bodyPoint, *planePoint), *normal);
    if (!(depth < 0.0f)) return 0;
    const VECTOR3 move = Scale(*normal, -depth);
    b->position = Add(b->position, move);
    *bodyPoint = Add(*bodyPoint, move);
    return 1;
}

void COLLIDE_wallsound(const NewtonBody* b) {
    const CollisionReport& r = b->report;
    const float speed = r.effectiveMass != 0.0f ? 0.5f * r.impulse / r.effectiveMass : 0.5f * r.impulse * b->inverseMass;
    if (GameSound* sound = GetGameSound())
        sound->PlayCollisionSound(&r.contactPoint, b->material, kSoundWall, speed, 0.0f);
}

int ResolveWallHit(NewtonBody* b, const VECTOR3* normal, const VECTOR3* hit, float travel, const FrictionPair* pair,
                   float top, int code) {
    const VECTOR3* world = COLLIDE_getworldpoints(b);
    int best = -1;
    float bestDepth = 0.0f;
    for (int i = 0; i < kBodyTestPoints; ++i) {
        if (world[i].y > top) continue;
        const float a = Dot(Sub(world[i], *hit), *normal);
        const float side = Dot(Sub(world[i], b->position), *normal);
        if (a < travel && side < 0.0f && (best < 0 || a < bestDepth)) {
            best = i;
            bestDepth = a;
        }
    }
    if (best < 0) return 0;
    VECTOR3 point = world[best];
    COLLIDE_pushout(b, normal, hit, &point);
    return COLLIDE_wallimpulse(b, &point, normal, pair, code);
}

void CollideBodyWithWorld(NewtonBody* b, bool wallFlag) {
    int player = -1;
    QVVehicle* car = b->GetOwnerCar();
    if (car && car->IsHumanDriven()) player = car->mPlayerIndex;
    if (!car || car->IsNearAPlayer(150.0f)) wallFlag = true;
    const int layer = b->roadContact.face ? b->roadContact.face->Layer() : 0;

    const int* points;
    int count;
    if (b->contactCounter == 0 && std::fabs(b->roadNormalInBody.y) > 0.707f && !b->IsPlayerBody()) {
        points = kBeltPoints;
        count = 8;
    } else if (car) {
        points = kAllPoints;
        count = kBodyTestPoints;
    } else {
        points = kCornerPoints;
        count = 8;
    }
    VECTOR3 nextPosition = b->position;
    MATRIX3 nextOrientation = b->orientation;
    NEWTON_predictpose(1.0f / 30.0f, &b->velocity, &b->angularVelocity, &nextPosition, &nextOrientation, &b->comOffset);
    for (int k = 0; k < count; ++k) {
        const VECTOR3& p = b->testPoints[points[k]];
        const VECTOR3 now = Add(Mul(p, b->orientation), b->position);
        const VECTOR3 end = Add(Mul(p, nextOrientation), nextPosition);
        // Swept from the body's centre at the point's height: a point that
        // already lies past a wall (turned there by the impulse on another
        // point, or pushed by the suspension) is found again. Swept from the
        // point itself it started outside, never crossed, and the body sank
        // into the wall until a deeper point hit and threw it out.
        const VECTOR3 start = V(b->position.x, now.y, b->position.z);
        VECTOR3 normal, hit;
        float top;
        const int mark = TestSegmentAgainstWorld(&start, &end, &normal, &hit, &top, player, layer);
        if (!mark) continue;
        if (mark == 255 && !wallFlag) continue;
        const float travel = std::sqrt((end.x - now.x) * (end.x - now.x) + (end.z - now.z) * (end.z - now.z));
        if (!ResolveWallHit(b, &normal, &hit, travel, &kRoadFriction, top, 0)) continue;
        COLLIDE_wallsound(b);
        nextPosition = b->position;
        nextOrientation = b->orientation;
        NEWTON_predictpose(1.0f / 30.0f, &b->velocity, &b->angularVelocity, &nextPosition, &nextOrientation,
                           &b->comOffset);
    }
}
