// Putting an AI car on the road: a sleeping car kept at its route position,
// a car placed at a pose, and the route point ahead the cameras look at.
#include <cmath>
#include <cstring>

#include "Source/AI/Road/RoadMath.h"
#include "Source/AI/Vehicles/Car.h"
#include "Source/Core/BodyMath.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/World/Bodies/Newton.h"
#include "Source/World/Level/RoadMesh.h"

namespace AI {

using namespace road;
using body::Transpose;

bool Car::SnapToRoute() {
    NewtonBody* body = GetBody();
    if (!body || !mRoute.HasSegment()) return false;
    // The car wakes where it has got to, turned along its road. Putting it
    // at its next route point instead makes it hop forward, tens of metres
    // on a road of sparse points, where the players can see it: a car left
    // behind a fast player falls asleep and wakes again at the edge of the
    // loaded road, over and over.
    const RoadFrame f = mRoute.GetFrameAt(0);
    VECTOR3 probe = body->position;
    probe.y += 1.5f;
    RoadContact contact;
    RoadContact::Clear(&contact);
    VECTOR3 ground = probe;
    if (!RoadMesh::GroundHeight(&contact, &ground)) return false;
    VECTOR3 h{f.forward.x, 0.0f, -f.forward.z};
    if (Normalize(&h) == 0.0f) return false;
    if (mRoute.Current().direction == -1) h = Scale(h, -1.0f);
    body->active = 1;
    body->visible = 1;
    body->position = VECTOR3{probe.x, ground.y + 1.5f, probe.z};
    const float rows[9] = {h.z, 0.0f, -h.x, 0.0f, 1.0f, 0.0f, h.x, 0.0f, h.z};
    std::memcpy(body->orientation.m, rows, sizeof rows);
    body->inverseOrientation = Transpose(body->orientation);
    body->roadContact = contact;
    mCar->ResetMotion();
    mCar->SetSpeed(mTargetSpeed > 0.0f ? mTargetSpeed : 0.0f);
    return true;
}

void Car::PlaceAt(const VECTOR3* position, const MATRIX3* orientation, bool keepRoute) {
    NewtonBody* body = GetBody();
    if (!body || !position || !orientation) return;
    mThrottleState = 0.0f;
    body->position = *position;
    body->orientation = *orientation;
    body->inverseOrientation = Transpose(*orientation);
    NEWTON_updategroundcontact(body, kGroundKeepOrientation);
    NEWTON_resetmotion(body);
    mCar->ClearDynamics();
    if (!keepRoute) mRoute.Clear();
    UpdateRoute();
    mCar->UpdateNearestPathPoint();
}

bool Car::FindPointAhead(float metres, RoutePoint* out) const {
    if (!out || !mRoute.HasSegment() || !(metres >= 0.0f)) return false;
    RoadFrame frame;
    VECTOR3 target;
    if (!mRoute.FindPointAhead(GetPosition(), metres, false, &target, nullptr, nullptr, &frame)) return false;
    out->position = frame.position;
    out->sides[0] = frame.edgeA;
    out->sides[1] = frame.edgeB;
    return true;
}

}  // namespace AI
