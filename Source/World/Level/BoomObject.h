// Smashable props: signs, meters, poles, bins and the like along the road.
// A prop stands still in the static reference grid until a car comes near;
// then it takes a rigid body anchored in place, which a hard enough hit
// knocks loose; once it rests away from the players it gives the body back
// and freezes where it lies.
//
// Frames: the prop keeps its pose in the level frame; its body lives in the
// simulation frame. Between them z is negated (and, of the orientation, the
// four entries that mix z with x or y).
#pragma once
#include <cstdint>

#include "Source/World/Level/LevelData.h"
#include "Source/World/Level/StaticRefs.h"
#include "nixa/math.h"

class NewtonBody;
namespace ZOLT {
class Matrix4;
class Model;
}  // namespace ZOLT

// A prop type's physics record in "level.dat" (row 3 of the definitions,
// 120 bytes): the fields in the order the level data lists them.
struct BoomTypePhysics {
    float mass;
    float anchorEnergy;
    int32_t shape;
    int32_t material;
    float halfExtents[3];  // the half height doubles as the ground offset
    float radius;          // bounding radius
    char name[88];         // type name, NUL-terminated within the field
};
static_assert(sizeof(BoomTypePhysics) == 120, "type physics records are 120 bytes");

namespace Boom {
constexpr float kTakeBodyGap = 3.57624f;
constexpr float kReleaseGap = 300.0f;
constexpr float kRestReleaseGap = 20.0f;
constexpr float kMinTypeMass = 25.0f;
}  // namespace Boom

class BoomObject : public StaticRefNode {
public:
    BoomObject() = default;
    ~BoomObject() override;

    // Level frame: z negated for the simulation frame.
    void GetPosition(VECTOR3* out) override;
    void GetOrientation(MATRIX3* out) override;
    const void* GetTypeDef() override { return mType; }
    void Update() override;
    // Draws the prop's model when its sphere is in view (viewport: the
    // view's ZOLT::Viewport), then the objects attached to it.
    void Draw(void* view, void* viewport) override;
    // Rotation rows from the orientation, translation from the position.
    void GetMatrix(ZOLT::Matrix4* out) const;

    // Placement at level start from the object's record.
    void Init(const GOBObjectRecord* record);
    // Under its parent (appended as the last of the parent's attached
    // objects) when its record names one, else in its grid cell unless its
    // kind is 2. booms/count: the level's props, which parent indexes name.
    // A parent outside them, the prop itself or one of its own descendants
    // is refused with a report and the prop stays unplaced.
    void AttachToParentOrGrid(BoomObject* booms, int32_t count);
    // Prop material and sound rows by type name; -1 when the name is not listed.
    void LookupPropInfo(const char* typeName);
    // The gap between the prop's bounding sphere and the nearest free car
    // body (300 when none is nearer).
    float DistanceToNearestCar();
    // Body upkeep on the car tick: follow the body, give it back at rest or far away.
    void UpdateBody();
    // Gives the body back to the pool. A body the pool has since taken back
    // (reset under the prop) or handed to someone else is only forgotten.
    void ReleaseBody();
    void SyncFromBody();
    // Takes a body now (forced: even away from the road); false without one.
    bool MakePhysical(bool force);
    void Reset();

    const BoomTypePhysics* Type() const { return mType; }
    NewtonBody* Body() const { return mBody; }
    int Kind() const { return mRecord ? mRecord->kind : 2; }
    // The physics record of an object record's type; null without one.
    static BoomTypePhysics* TypeOf(const GOBObjectRecord* record);
    // The model name of the record's type (cut to its 56-byte field) into
    // out; false when the type has no model reference.
    static bool ModelNameOf(const GOBObjectRecord* record, char (&out)[57]);

    int32_t mSoundEmitter = 0;
    BoomObject* mFirstAttached = nullptr;
    BoomObject* mNextSibling = nullptr;
    VECTOR3 mPosition = {0, 0, 0};
    MATRIX3 mOrientation = {{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    const GOBObjectRecord* mRecord = nullptr;
    BoomTypePhysics* mType = nullptr;
    NewtonBody* mBody = nullptr;
    ZOLT::Model* mModel = nullptr;
    uint32_t mGroundFace = 0;
    uint8_t mNeedsGroundSnap = 0;
    uint8_t mMayRelease = 1;
    int32_t mPropMaterial = -1;
    int32_t mEffectSoundRow = -1;
    int32_t mTriggerSoundRow = -1;
    uint8_t mKnockedLoose = 0;

private:
    bool takeBody(bool force);
    void copyFromBody();
    bool snapToGround(VECTOR3* position);
    bool modelShows() const;
    void drawAttached(const ZOLT::Matrix4& parent, int depth) const;
};

// The level's props (gGOBDatabase). Level start: each prop placed from its
// record. Level end: every body given back. Level init and reset: each prop
// back at its placement, the grid rebuilt and the props filed again.
void InitBooms();
void ReleaseAllBoomBodies();
void ResetBooms();

// The props' light for their render methods, by name: "gpBoomAmbientColor"
// (1, 1, 1, 1), "gpBoomLightDir" and "gpBoomLightColor" (0, 0, 0, 1); four
// floats each, never changed in play. Null with *found false for any other name.
void* BoomLight_ResolveSymbol(const char* name, bool* found);

// Mirrors a pose between the level frame and the simulation frame (the same
// both ways).
void Boom_MirrorPosition(const VECTOR3* in, VECTOR3* out);
void Boom_MirrorOrientation(const MATRIX3* in, MATRIX3* out);
