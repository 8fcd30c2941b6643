// The AI vehicle: an entity with a physics body that follows a route on the
// road network. The AI works in its own frame, the physics frame with z
// negated; every body position or axis read here is negated in z and every
// point written back negated again.
#pragma once
#include <cstddef>
#include <cstdint>

#include "Source/AI/Entity.h"
#include "Source/AI/Road/RouteFollower.h"
#include "nixa/math.h"

class NewtonBody;
struct ControlInput;

namespace AI {

// Virtual base of every entity that has a physics body.
class PhysicalObject {
public:
    virtual NewtonBody* GetBody() = 0;
    virtual const NewtonBody* GetBodyConst() const = 0;
    // The body's forward axis (its third row) in the AI frame; zero and null
    // without a body.
    virtual VECTOR3* GetForward(VECTOR3* out) const;
    // The cached position from the body (AI frame); zero without a body.
    virtual void UpdatePosition() const;

    mutable VECTOR3 mCachedPosition{0.0f, 0.0f, 0.0f};

protected:
    ~PhysicalObject() = default;
};

// Speed thresholds (m/s) the drivers share.
constexpr float kMphToMs = 0.44703f;
constexpr float kMsToMph = 2.23699f;

class Vehicle : public Entity, public virtual PhysicalObject, public RouteDriver {
public:
    Vehicle() = default;
    ~Vehicle() override = default;

    // ---- entity operations
    const VECTOR3* GetPosition() const override;
    Path* GetSegment() const override { return mRoute.Current().segment; }
    int GetPointIndex() const override { return mRoute.Current().pointIndex; }
    void Drive(bool planOnly) override { (void)planOnly; }
    bool SetActive(bool active) override;
    void Reset() override;
    Vehicle* AsVehicle() override { return this; }

    // ---- vehicle operations
    virtual void StartPullingOver(int frames) { (void)frames; }
    virtual int GetRoadLayer() const = 0;
    // Moves a sleeping body towards the point (AI frame) at the speed.
    virtual void DriveTowards(float speed, const VECTOR3* point);
    virtual uint8_t GetThrottle() const = 0;
    virtual uint8_t GetBrake() const = 0;
    virtual float GetSteer() const = 0;
    // The velocity in the vehicle's own frame (x side, y up, z forward).
    virtual const VECTOR3* GetLocalVelocity() const = 0;
    virtual VECTOR3* GetLocalVelocity() = 0;
    virtual float GetSpeed() const;
    virtual void SetLocalVelocity(const VECTOR3* v);
    virtual void SetLocalVelocity(float x, float y, float z) = 0;
    virtual const MATRIX3* GetOrientation() const = 0;
    virtual MATRIX3* GetOrientation() = 0;
    // The segment to take at the junction ahead: of those starting there the
    // easiest, else the first candidate.
    Path* ChooseSegment(const RoadCursor& candidates) override;
    int GetPreferredDirection() override { return 1; }
    virtual const VECTOR3* GetTarget() const { return &mTarget; }
    virtual void SetTarget(const VECTOR3* point) { mTarget = *point; }
    // Re-finds the road position under the body.
    virtual void UpdateRoute();
    virtual void BrakeToStop(ControlInput* control);
    virtual void ComputeThrottle(float targetSpeed, ControlInput* control) = 0;

    // ---- route services
    RoadNetwork* GetRoadNetwork() override;
    int GetDriverType() const override { return GetType(); }
    // The follower snapped to the point nearest the current position.
    void SnapRouteToPosition();
    RoadPoint* GetLookPoint() const { return mRoute.GetLookPoint(); }
    // The speed of the current route point, at least 10 m/s.
    float GetRouteSpeed() const;
    // Whether the entity is on the previous, current or next segment.
    bool IsOnMyRoute(const Entity* entity) const;
    // The road's direction at the current point seen from the body (turns);
    // 1.0 without a road point.
    float GetRoadBearing() const;
    // -1..1 across the road (0 without a road point or road width).
    float GetLateralOffset() const;
    // The road direction against the body's heading (1.0 without a road point).
    float GetHeadingAlignment() const;
    // The body velocity along the road direction (1.0 without a road point).
    float GetVelocityAlongPath() const;
    void TurnRouteAround();
    void ReseedRoute(const VECTOR3* heading);
    // The road point about a distance ahead (or behind) that no player is
    // within the clearance of; false without a segment.
    bool FindRoadPointAhead(bool backwards, float distance, float clearance, Path** segment, int* pointIndex) const;
    // Five lines for a debugging overlay (speeds, segments, course distance);
    // false, with nothing written, without a segment.
    bool FormatDebugText(char* out, size_t size) const;
    // Those lines at the screen's left over a dark quad, in the built-in font.
    void DrawDebugText() const;
    const RouteFollower* GetRouteFollower() const { return &mRoute; }
    RouteFollower* GetRouteFollower() { return &mRoute; }

    // Fields in order.
    RouteFollower mRoute;
    VECTOR3 mTarget{0.0f, 0.0f, 0.0f};
};

// The distance from the position (AI frame) to the nearer human player's
// entity; FLT_MAX when there is none.
float GetDistanceToNearestPlayer(const VECTOR3* position);

}  // namespace AI
