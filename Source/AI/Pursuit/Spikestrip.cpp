// Spike strips (see Spikestrip.h).
#include "Source/AI/Pursuit/Spikestrip.h"

#include <cmath>
#include <cstring>

#include "Source/AI/Protos.h"
#include "Source/Core/GameSound.h"
#include "Source/Core/SystemManager.h"
#include "Source/AI/Pursuit/Locations.h"
#include "Source/AI/Pursuit/AICop.h"
#include "Source/AI/Vehicles/Car.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/World/Bodies/Newton.h"
#include "Source/World/Level/BoomObject.h"
#include "Source/World/Level/GOBManager.h"
#include "Source/World/Level/RoadMesh.h"

namespace AI {

namespace {

// Lays spike strips on the road and works out which wheels of a car are over them. The pool ties
// strips to level props in Build, gives them bodies in Reset and hands them out through TakeFree;
// Place then sets the pose and Settle aligns it with the ground, with Think repeating Settle while
// no ground is found. HitTest compares the strip's corners with the car's wheels through
// SpikeWheelMask. The mPlaced flag is shared by pool and strip: it marks a strip as taken and
// gates activation.
VECTOR3 row(const MATRIX3& m, int r) { return {m.m[3 * r], m.m[3 * r + 1], m.m[3 * r + 2]}; }
VECTOR3 sub(const VECTOR3& a, const VECTOR3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float dot(const VECTOR3& a, const VECTOR3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
VECTOR3 cross(const VECTOR3& a, const VECTOR3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// p x M + t: a body point to the world.
VECTOR3 toWorld(const VECTOR3& p, const MATRIX3& m, const VECTOR3& t) {
    const float* a = m.m;
    return {p.x * a[0] + p.y * a[3] + p.z * a[6] + t.x, p.x * a[1] + p.y * a[4] + p.z * a[7] + t.y,
            p.x * a[2] + p.y * a[5] + p.z * a[8] + t.z};
}
MATRIX3 transpose(const MATRIX3& m) {
    return {{m.m[0], m.m[3], m.m[6], m.m[1], m.m[4], m.m[7], m.m[2], m.m[5], m.m[8]}};
}

// Position, orientation and inverse are written together so that they cannot disagree. The
// transpose is the inverse only while the three rows are perpendicular unit vectors, so pass no
// scaled or skewed matrix.
void setBody(NewtonBody* body, const VECTOR3& position, const MATRIX3& orientation) {
    body->position = position;
    body->orientation = orientation;
    body->inverseOrientation = transpose(orientation);
}

// The prop follows the body and moves with the world's moving objects.
void followBody(BoomObject* boom) {
    if (!boom) return;
    boom->SyncFromBody();
    boom->MakeMoving();
}

}  // namespace

int SpikeWheelMask(const VECTOR3 (&corners)[4], const VECTOR3 (&wheels)[4], const bool (&onGround)[4],
                   const MATRIX3& carOrientation, const VECTOR3& localVelocity) {
    // The box around a wheel reaches 0.25 to each side and 0.5 ahead and behind, plus 0.05 of the
    // velocity on the side the car moves towards. At a forward velocity of 20 the front is 1.5 and
    // the back stays at -0.5, so a fast car is less likely to step over the strip between two
    // tests.
    const float right = std::fmax(0.0f, localVelocity.x * 0.05f) + 0.25f;
    const float left = std::fmin(0.0f, localVelocity.x * 0.05f) - 0.25f;
    const float front = std::fmax(0.0f, localVelocity.z * 0.05f) + 0.5f;
    const float back = std::fmin(0.0f, localVelocity.z * 0.05f) - 0.5f;
    const VECTOR3 side = row(carOrientation, 0), forward = row(carOrientation, 2);
    int mask = 0;
    for (int w = 0; w < 4; ++w) {
        if (!onGround[w]) continue;
        // Starts with all bits set, so that after the four ANDs only the sides that every corner
        // lies beyond remain.
        int common = ~0;
        for (const VECTOR3& corner : corners) {
            const VECTOR3 d = sub(corner, wheels[w]);
            const float x = dot(d, side), z = dot(d, forward);
            int code = 0;
            if (x > right) code |= 32;
            if (x < left) code |= 16;
            if (z > front) code |= 2;
            if (z < back) code |= 1;
            common &= code;
        }
        // A bit left over means the whole rectangle is past one side of the box, a miss. With
        // corners at x = -3 and x = 3 no side is shared, so a strip spanning the box counts
        // although none of its corners is inside.
        if (common == 0) mask |= 1 << w;
    }
    return mask;
}

// ---- the strip

const VECTOR3* Spikestrip::GetPosition() const {
    UpdatePosition();
    return &mCachedPosition;
}

Path* Spikestrip::GetSegment() const { return mLocation ? mLocation->mRoadSegment : nullptr; }
int Spikestrip::GetPointIndex() const { return mLocation ? mLocation->mRoadPoint : -1; }

bool Spikestrip::Think() {
    if (IsActive() && mSettling) Settle();
    return false;
}

// Because of this gate mPlaced has to be set before a strip is activated, as TakeFree does; the
// other way round the strip would stay inactive.
bool Spikestrip::SetActive(bool active) { return Entity::SetActive(mPlaced ? active : false); }

void Spikestrip::TakeAway() {
    if (!mPlaced) return;
    mPlaced = false;
    mLocation = nullptr;
    if (mBody) mBody->visible = 0;
    SetActive(false);
}

void Spikestrip::ComputeCorners() {
    if (!mBody) return;
    const float w = mBody->halfExtents.x, l = mBody->halfExtents.z;
    // The corners lie in the plane through the body's centre, not on its underside, and follow one
    // another around the rectangle.
    const VECTOR3 local[4] = {{-w, 0.0f, l}, {w, 0.0f, l}, {w, 0.0f, -l}, {-w, 0.0f, -l}};
    for (int i = 0; i < 4; ++i) mCorners[i] = toWorld(local[i], mBody->orientation, mBody->position);
}

void Spikestrip::Place(const VECTOR3* position, const MATRIX3* orientation) {
    if (!mBody || !position || !orientation) return;
    setBody(mBody, *position, *orientation);
    mSettling = true;
    // The contact belongs to wherever the body was before, so it is cleared before Settle looks
    // for ground at the new pose.
    RoadContact::Clear(&mBody->roadContact);
    // Without ground the strip keeps the pose it was given, and its corners and prop are still
    // brought up to date here; Settle does both itself when it succeeds.
    if (!Settle()) {
        ComputeCorners();
        followBody(mBoom);
    }
}

bool Spikestrip::Settle() {
    if (!mBody) return false;
    VECTOR3 ground = mBody->position;
    // Returning here leaves mSettling set, which is what lets Think try again on a later tick.
    if (!RoadMesh::GroundHeight(&mBody->roadContact, &ground)) return false;
    const VECTOR3 n = mBody->roadContact.normal;
    // The two cross products remove from the strip's x axis its part along the ground normal,
    // which keeps its heading while tilting it to the slope. On flat ground, with normal (0,1,0)
    // and axis (1,0,0), t is (0,0,-1) and a is (1,0,0) again.
    const VECTOR3 t = cross(n, row(mBody->orientation, 0));
    VECTOR3 a = cross(t, n);
    const float length = std::sqrt(dot(a, a));
    // The length is zero when the x axis runs along the normal. Another try from the same pose
    // would end the same way, so mSettling is cleared and Think stops trying. The test is written
    // so that a NaN length ends here too.
    if (!(length > 0.0f)) {
        mSettling = false;
        return false;
    }
    a = {a.x / length, a.y / length, a.z / length};
    const VECTOR3 c = cross(a, n);
    const MATRIX3 m = {{a.x, a.y, a.z, n.x, n.y, n.z, c.x, c.y, c.z}};
    const float h = mBody->halfExtents.y;
    // The centre is raised by half the body's height along the normal, so that the underside rests
    // on the ground.
    setBody(mBody, {ground.x + n.x * h, ground.y + n.y * h, ground.z + n.z * h}, m);
    ComputeCorners();
    followBody(mBoom);
    mSettling = false;
    return true;
}

int Spikestrip::HitTest(const Car* raceCar) {
    if (!IsActive() || !mPlaced || !mLocation || !mBody || !raceCar || !raceCar->IsActive()) return 0;
    const QVVehicle* car = raceCar->GetVehicle();
    const NewtonBody* carBody = raceCar->GetBodyConst();
    if (!car || !carBody || carBody->contactCounter != 0) return 0;
    const VECTOR3 gap = sub(carBody->position, mBody->position);
    // A cheap distance check, on squared lengths to avoid a root, rejects cars further off than
    // three body radii before any corner or wheel is worked out.
    const float reach = 3.0f * mBody->radius;
    if (dot(gap, gap) > reach * reach) return 0;
    ComputeCorners();
    VECTOR3 wheels[4];
    bool onGround[4];
    for (int w = 0; w < 4; ++w) {
        wheels[w] = toWorld(car->mWheels[w].attachPoint, carBody->orientation, carBody->position);
        onGround[w] = car->mWheels[w].inContact != 0;
    }
    return SpikeWheelMask(mCorners, wheels, onGround, carBody->orientation, *raceCar->GetLocalVelocity());
}

int SpikeStripHitMask(Entity* strip, const Car* car) {
    Spikestrip* s = strip ? strip->AsSpikestrip() : nullptr;
    return s ? s->HitTest(car) : 0;
}

namespace {
// A one-shot (0x200) on channel 118 (0x004), played at full volume (0x800).
constexpr int32_t kTyreBlowOutFlags = 0x200 | 0x004 | 0x800;
constexpr int32_t kTyreBlowOutPatch = 4;
}  // namespace

void PlayTyreBlowOut(Car* car) {
    const QVVehicle* vehicle = car ? car->GetVehicle() : nullptr;
    GameSound* audio = GetGameSound();
    if (!vehicle || !vehicle->mBody || !audio) return;
    // Heard within 25 m of the car, both volumes full.
    audio->StartSound(kTyreBlowOutFlags, 0, kTyreBlowOutPatch, 25, &vehicle->mBody->position,
                      &vehicle->mLocalVelocity, 127, 127);
}

bool IsCopAtRoadblock(const Entity* entity) {
    const AICop* cop = entity ? entity->AsCop<AICop>() : nullptr;
    return cop && cop->IsRoadblockCop() && cop->GetState() == kCopRoadblock;
}

// ---- the pool

SpikestripPool::~SpikestripPool() {
    // Strips in the entity list are its to delete; one that never got a slot
    // there is only ever ours.
    for (int i = 0; i < mCount; ++i)
        if (mStrips[i] && mStrips[i]->GetListIndex() < 0) delete mStrips[i];
}

void SpikestripPool::Build(const ProtoTable* protos) {
    // Earlier pointers are overwritten without being deleted, so a previous level's strips must
    // have been let go through Release first.
    mStrips[0] = mStrips[1] = nullptr;
    mCount = 0;
    const Proto* proto = nullptr;
    for (int i = 0; protos && i < protos->count && !proto; ++i)
        if (protos->protos[i] && protos->protos[i]->GetType() == kEntitySpikestrip) proto = protos->protos[i];
    if (!proto || !gGOBDatabase || !gGOBDatabase->mBooms) return;
    for (int i = 0; i < gGOBDatabase->mBoomCount && mCount < kMaxStrips; ++i) {
        BoomObject* boom = &gGOBDatabase->mBooms[i];
        const BoomTypePhysics* type = boom->Type();
        // Comparing ten characters makes this a case-sensitive prefix test: "spikestrip_a"
        // matches, "Spikestrip" does not.
        if (!type || std::strncmp(type->name, "spikestrip", 10) != 0) continue;
        // The new strip has no body yet; Reset supplies it. Until then Place, ComputeCorners and
        // HitTest do nothing for it.
        Spikestrip* strip = new ("AI::Spikestrip", CLASS_LEVEL) Spikestrip(proto);
        if (!strip) break;
        strip->mBoom = boom;
        boom->mMayRelease = 0;
        mStrips[mCount++] = strip;
    }
}

void SpikestripPool::Reset() {
    for (int i = 0; i < mCount; ++i) {
        Spikestrip* s = mStrips[i];
        if (!s) continue;
        // Taken away first, while mBody is still the old body, so that one is hidden before it is
        // replaced.
        s->TakeAway();
        if (s->mBoom && s->mBoom->MakePhysical(true)) {
            s->mBody = s->mBoom->Body();
            s->mBoom->mMayRelease = 0;
            s->mBody->active = 0;
            s->mBody->visible = 0;
        }
        // TakeAway returns early for a strip that was not laid, so the inactive state is set here
        // for both cases.
        s->SetActive(false);
    }
}

void SpikestripPool::Release() {
    for (int i = mCount - 1; i >= 0; --i) {
        // This still touches the strips, so Release has to run before the entity list deletes
        // them.
        if (mStrips[i]) mStrips[i]->TakeAway();
        mStrips[i] = nullptr;
    }
    mCount = 0;
}

bool SpikestripPool::HasFree() const {
    for (int i = 0; i < mCount; ++i)
        if (mStrips[i] && !mStrips[i]->mPlaced) return true;
    return false;
}

Spikestrip* SpikestripPool::TakeFree() {
    for (int i = 0; i < mCount; ++i) {
        Spikestrip* s = mStrips[i];
        if (!s || s->mPlaced) continue;
        // Set first, since SetActive refuses a strip that is not placed. The caller still has to
        // call Place and set mLocation: until then the corners come from the old pose, and HitTest
        // reports no wheels without a location.
        s->mPlaced = true;
        s->SetActive(true);
        if (s->mBody) s->mBody->visible = 1;
        s->ComputeCorners();
        return s;
    }
    return nullptr;
}

}  // namespace AI
