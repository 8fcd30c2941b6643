// The collision step: integration of the rigid bodies, their poses, contact
// with the road, body against body, and bodies against walls and the
// level's static objects.
//
// Tick order (the one place it is written down; the game tick follows it):
//   odd ticks:  COLLIDE_integratebodies(), then the car manager's per-car
//               logic and the traffic, then COLLIDE_step(true);
//   even ticks: COLLIDE_step(false), which only advances the car bodies'
//               poses by 1/60 s.
// Bodies are visited in pool order throughout, and nothing reads a clock or a
// random number, so the same start gives the same bodies bit for bit.
#pragma once
#include <cstdint>

#include "Source/World/Bodies/Newton.h"
#include "Source/World/Level/WallSegments.h"

struct FrictionPair {
    float stick;  // static coefficient
    float slide;  // sliding coefficient
};
extern const FrictionPair kRoadFriction;  // 0.5, 0.43: road, walls, bodies

void COLLIDE_integratebodies();
void COLLIDE_step(bool firstSubStep);
void COLLIDE_clearrace();
void COLLIDE_drawdebug();

// Road contact.
int COLLIDE_groundcontact(NewtonBody* body);
int COLLIDE_worldimpulse(NewtonBody* body, const VECTOR3* point, const VECTOR3* normal, const FrictionPair* pair,
                         int code);
// The same against a wall: the friction acts only along the wall, level
// (across the normal and the vertical), never up or down it.
int COLLIDE_wallimpulse(NewtonBody* body, const VECTOR3* point, const VECTOR3* normal, const FrictionPair* pair,
                        int code);
bool COLLIDE_restcheck(NewtonBody* body);
bool COLLIDE_settletriangle(NewtonBody* body, const VECTOR3* a, const VECTOR3* b, const VECTOR3* c, float band);

// Body against body.
int COLLIDE_separateboxes(NewtonBody* a, NewtonBody* b);
// The contact point and normal (from the first body toward the second) the
// last search found.
const VECTOR3* COLLIDE_contactpoint();
const VECTOR3* COLLIDE_contactnormal();
int COLLIDE_bodyimpulse(NewtonBody* a, NewtonBody* b, const VECTOR3* point, const VECTOR3* normal);
int COLLIDE_friction(const VECTOR3* momentum, float normalPart, const VECTOR3* normal, const FrictionPair* pair,
                     VECTOR3* out);
VECTOR3 COLLIDE_rk4average(const VECTOR3 history[4]);

// Walls and static objects (the segment test is the level's: WallSegments.h).
void CollideBodyWithWorld(NewtonBody* body, bool wallFlag);
int ResolveWallHit(NewtonBody* body, const VECTOR3* normal, const VECTOR3* hit, float travel, const FrictionPair* pair,
                   float top, int code);
int COLLIDE_pushout(NewtonBody* body, const VECTOR3* normal, const VECTOR3* planePoint, VECTOR3* bodyPoint);
void COLLIDE_wallsound(const NewtonBody* body);
