// The game-object database of the running level: the level's paths as keyed
// curves and the drive path along the road (grid placement, resets, how far
// along the track a car is), and one prop (BoomObject) per level object.
#pragma once
#include <cstdint>

#include "Source/Core/Memory.h"
#include "Source/World/Level/KeyedCurve.h"
#include "Source/World/Level/LevelData.h"
#include "nixa/math.h"

class BoomObject;

class GOBManager : public MemObject {
public:
    // Built from gGOBDefs; without it the database is empty.
    GOBManager();
    ~GOBManager();
    GOBManager(const GOBManager&) = delete;
    GOBManager& operator=(const GOBManager&) = delete;

    int GetDrivePathPointCount() const;
    // The drive-path point nearest in x-z (stored coordinates); 0 without one.
    int FindNearestDrivePathPoint(const VECTOR3* position) const;
    int StepDrivePathPoint(const VECTOR3* position, int last) const;
    // Position (simulation frame, on the road) and heading at point i;
    // nothing written without a drive path or for an index outside it.
    void GetDrivePathPlacement(int i, VECTOR3* position, MATRIX3* orientation) const;
    // Files every prop under its parent or in its grid cell. Earlier links
    // are dropped first, so attaching again (each level reset) never lists a
    // prop twice.
    void AttachBooms();

    int32_t mCurrentIndex = 0;
    int32_t mBoomCount = 0;
    int32_t mPathCount = 0;
    int32_t mPathLocCount = 0;
    KeyedCurve* mPaths = nullptr;
    uint8_t* mPathLocs = nullptr;
    GOBPathRecord* mDrivePath = nullptr;
    float* mDrivePathDists = nullptr;
    float mDrivePathLoopLength = -1.0f;
    BoomObject* mBooms = nullptr;  // element k belongs to level object k
    int32_t* mBoomCRCs = nullptr;  // kept beside the props; nothing fills it yet

private:
    const float* point(int i) const { return mDrivePath->points.get() + size_t(i) * 3; }
    float distanceSquaredXZ(const VECTOR3* p, int i) const;
};
extern GOBManager* gGOBDatabase;

// What a keyed curve takes from a level path record: the points and the
// record's words at bytes 0 (source value), 4 (end mode) and 8 (reverse).
KeyedCurveSource KeyedCurveSourceOf(const GOBPathRecord* path);

// ---- The level objects' passes over the static reference grid.
// The tick around the players' cars (car1 null: one player, or both in one
// place); either null skips the cells around it. Steps that wait for the
// characters and the props are called as they stand.
void LevelObjects_Tick(const VECTOR3* car0, const VECTOR3* car1);
// The draw around the camera position (null: the always-updated list only).
void LevelObjects_Draw(void* view, void* viewport, const VECTOR3* cameraPosition);
// The rigid-body pool's live level-object bodies with an owner each update
// their owner (the prop follows its body or gives it back).
void LevelObjects_UpdateBodies();
