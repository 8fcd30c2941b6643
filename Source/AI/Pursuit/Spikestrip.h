// Spike strips: level props named "spikestrip..." that a roadblock lays
// across the road beside its cop cars. Race cars ask each strip every tick
// which of their wheels roll over it and blow those tyres.
//
// Frames: a strip works in the physics frame of its body (the corners too);
// only GetPosition answers in the AI frame (z negated), as every entity does.
#pragma once
#include <cstdint>

#include "Source/AI/Vehicles/Vehicle.h"

class BoomObject;
class NewtonBody;

namespace AI {

class Car;
class Proto;
class RoadblockLocation;
struct ProtoTable;

class Spikestrip : public Entity, public virtual PhysicalObject {
public:
    explicit Spikestrip(const Proto* proto) : mProto(proto) {}
    ~Spikestrip() override = default;

    int GetType() const override { return kEntitySpikestrip; }
    const VECTOR3* GetPosition() const override;
    Path* GetSegment() const override;
    int GetPointIndex() const override;
    // Puts a strip laid where no ground was found on the ground once there is.
    bool Think() override;
    // Only a laid strip becomes active.
    bool SetActive(bool active) override;
    NewtonBody* GetBody() override { return mBody; }
    const NewtonBody* GetBodyConst() const override { return mBody; }

    // Back to the pool: not laid, no location, hidden, inactive.
    void TakeAway();
    // Lays the strip at a pose (physics frame) and settles it on the ground.
    void Place(const VECTOR3* position, const MATRIX3* orientation);
    // Fits the strip to the ground under it; false while there is none, or
    // when the strip stands so that it has no direction along the ground.
    bool Settle();
    // The strip's rectangle on the road from its body's box and pose.
    void ComputeCorners();
    // The wheels (bit i: wheel i) of the race car that are over the strip now.
    int HitTest(const Car* raceCar);

    const Proto* mProto;
    NewtonBody* mBody = nullptr;
    BoomObject* mBoom = nullptr;
    bool mPlaced = false;
    bool mSettling = false;
    VECTOR3 mCorners[4] = {};
    RoadblockLocation* mLocation = nullptr;
};

// The wheels (bit i: wheel i) the spike strip hits on that car now; 0 for
// anything that is not a strip.
int SpikeStripHitMask(Entity* strip, const Car* car);
// The bang of one of the car's tyres blowing out, heard at the car.
void PlayTyreBlowOut(Car* car);
// Whether the entity is an AI cop holding a roadblock: one the director set
// there, now in its roadblock state.
bool IsCopAtRoadblock(const Entity* entity);

// Which wheels lie over a rectangle on the road. Corners and wheel points are
// world points; the car's axes are the rows of its orientation (z forward)
// and its velocity is in those axes. A wheel counts only when it touches the
// ground, and it is hit when the rectangle overlaps the box around it that
// grows in the direction the car moves.
int SpikeWheelMask(const VECTOR3 (&corners)[4], const VECTOR3 (&wheels)[4], const bool (&onGround)[4],
                   const MATRIX3& carOrientation, const VECTOR3& localVelocity);

// The director's strips: at most two per level.
class SpikestripPool {
public:
    static constexpr int kMaxStrips = 2;
    SpikestripPool() = default;
    ~SpikestripPool();
    SpikestripPool(const SpikestripPool&) = delete;
    SpikestripPool& operator=(const SpikestripPool&) = delete;

    // A strip for each of the level's first two props whose type name starts
    // with "spikestrip" (exactly so), made with the first strip prototype.
    // A level without such props, or without the prototype, has none.
    void Build(const ProtoTable* protos);
    // Level reset: every strip taken away, given its body again, hidden.
    void Reset();
    // Level end: forgets the strips (the entity list deletes them).
    void Release();
    bool HasFree() const;
    // The first strip not laid, now laid and shown; null when both are out.
    Spikestrip* TakeFree();
    int GetCount() const { return mCount; }
    Spikestrip* Get(int i) const { return (i >= 0 && i < mCount) ? mStrips[i] : nullptr; }

    Spikestrip* mStrips[kMaxStrips] = {};
    int32_t mCount = 0;
};

}  // namespace AI
