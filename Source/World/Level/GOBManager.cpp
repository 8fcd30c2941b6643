/*
 * Turns the level definitions into run-time tables when the manager is built, and answers
 * questions about the drive path afterwards. The constructor makes the path distances, the curves
 * and the bare props; AttachBooms links the props later. Searches along the drive path use the
 * stored x-z coordinates, while GetDrivePathPlacement hands out a pose with z negated, so the two
 * must not be mixed. The arrays belong to the manager, but the drive path record is only pointed
 * to.
 */
#include "Source/World/Level/GOBManager.h"

#include <cmath>
#include <cstring>
#include <new>

#include "Source/World/Level/BoomObject.h"
#include "Source/World/Level/RoadMesh.h"
#include "nixa/memory.h"
#include "nixa/print.h"

GOBManager* gGOBDatabase = nullptr;

KeyedCurveSource KeyedCurveSourceOf(const GOBPathRecord* path) {
    KeyedCurveSource s;
    s.keys = reinterpret_cast<const VECTOR3*>(path->points.get());
    s.keyCount = path->pointCount;
    memcpy(&s.sourceValue, path->unused0, 4);
    memcpy(&s.endMode, path->unused0 + 4, 4);
    memcpy(&s.reverse, path->unused0 + 8, 4);
    return s;
}

GOBManager::GOBManager() {
    const GOBDefs* defs = gGOBDefs;
    if (!defs) return;
    // The first path of kind 20 becomes the drive path; a later one is just another curve.
    for (int i = 0; i < defs->PathCount(); ++i) {
        if (defs->Path(i)->kind == 20) {
            mDrivePath = defs->Path(i);
            break;
        }
    }
    if (mDrivePath && mDrivePath->pointCount > 0) {
        const int n = mDrivePath->pointCount;
        mDrivePathDists = static_cast<float*>(MEM_alloc("Drive Path Dists", int32_t(sizeof(float)) * n,
                                                        uint32_t(CLASS_LEVEL)));
        if (mDrivePathDists) {
            // Entry k is the length from point 0 to point k, heights included: points (0, 0, 0),
            // (3, 0, 4) and (3, 0, 10) give 0, 5 and 11. The loop length then adds the stretch
            // from the last point back to the first.
            mDrivePathDists[0] = 0;
            for (int k = 1; k < n; ++k) {
                const float* a = point(k - 1);
                const float* b = point(k);
                const float dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
                mDrivePathDists[k] = mDrivePathDists[k - 1] + std::sqrt(dx * dx + dy * dy + dz * dz);
            }
            const float* a = point(n - 1);
            const float* b = point(0);
            const float dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
            mDrivePathLoopLength = mDrivePathDists[n - 1] + std::sqrt(dx * dx + dy * dy + dz * dz);
        }
    }
    mPathCount = defs->PathCount();
    if (mPathCount > 0) {
        void* block = MEM_alloc("Path Data", int32_t(sizeof(KeyedCurve)) * mPathCount, uint32_t(CLASS_LEVEL));
        if (block) {
            mPaths = static_cast<KeyedCurve*>(block);
            for (int i = 0; i < mPathCount; ++i) {
                // The block is raw memory, so each curve is constructed in place before Build,
                // which starts by freeing the pointers it finds.
                new (&mPaths[i]) KeyedCurve();
                mPaths[i].Build(KeyedCurveSourceOf(defs->Path(i)), CLASS_LEVEL);
            }
        } else {
            mPathCount = 0;
        }
    }
    for (int i = 0; i < defs->ObjectCount(); ++i) {
        const GOBObjectRecord* o = defs->Object(i);
        if (o->kind != 2 && o->def.get() && o->def->ref[4].get()) ++mPathLocCount;
    }
    if (mPathLocCount > 0) {
        mPathLocs = static_cast<uint8_t*>(MEM_alloc("Path Locs", 16 * mPathLocCount, uint32_t(CLASS_LEVEL)));
        if (mPathLocs) memset(mPathLocs, 0, size_t(16) * size_t(mPathLocCount));
    }
    const int32_t booms = defs->ObjectCount();
    // The block's size is a 32-bit int.
    if (booms > int32_t(0x7FFFFFFF / sizeof(BoomObject))) {
        PRINT_printf(PRINTCH_GENERAL, "GOBManager: %d level objects are too many; the level has none\n", booms);
    } else if (booms > 0) {
        void* block = MEM_alloc("booms", int32_t(sizeof(BoomObject)) * booms, uint32_t(CLASS_LEVEL));
        mBoomCRCs = static_cast<int32_t*>(MEM_alloc("boomCRCs", int32_t(sizeof(int32_t)) * booms, uint32_t(CLASS_LEVEL)));
        // The count is set only once both blocks exist, so after a failure the loops over the
        // props run zero times.
        if (block && mBoomCRCs) {
            mBooms = static_cast<BoomObject*>(block);
            for (int i = 0; i < booms; ++i) new (&mBooms[i]) BoomObject();
            memset(mBoomCRCs, 0, sizeof(int32_t) * size_t(booms));
            mBoomCount = booms;
        } else {
            PRINT_printf(PRINTCH_GENERAL, "GOBManager: no memory for %d level objects; the level has none\n", booms);
            MEM_free(block);
            MEM_free(mBoomCRCs);
            mBoomCRCs = nullptr;
        }
    }
}

GOBManager::~GOBManager() {
    for (int i = 0; i < mPathCount; ++i) mPaths[i].~KeyedCurve();
    MEM_free(mPaths);
    MEM_free(mDrivePathDists);
    MEM_free(mPathLocs);
    for (int i = 0; i < mBoomCount; ++i) mBooms[i].~BoomObject();
    MEM_free(mBooms);
    MEM_free(mBoomCRCs);
}

void GOBManager::AttachBooms() {
    // All links are cleared before any prop attaches. In a single loop, prop 0 filed under prop 5
    // would be lost when prop 5 came to be cleared.
    for (int i = 0; i < mBoomCount; ++i) mBooms[i].mFirstAttached = mBooms[i].mNextSibling = nullptr;
    for (int i = 0; i < mBoomCount; ++i) mBooms[i].AttachToParentOrGrid(mBooms, mBoomCount);
}

int GOBManager::GetDrivePathPointCount() const { return mDrivePath ? mDrivePath->pointCount : 0; }

float GOBManager::distanceSquaredXZ(const VECTOR3* p, int i) const {
    const float* q = point(i);
    const float dx = p->x - q[0], dz = p->z - q[2];
    return dx * dx + dz * dz;
}

int GOBManager::FindNearestDrivePathPoint(const VECTOR3* position) const {
    const int n = GetDrivePathPointCount();
    int best = 0;
    float bestD = 0;
    for (int i = 0; i < n; ++i) {
        const float d = distanceSquaredXZ(position, i);
        // The first point seeds the search, and on a tie the lower index stays.
        if (i == 0 || d < bestD) {
            bestD = d;
            best = i;
        }
    }
    return best;
}

// Looks only at the last point and its two neighbours, wrapping at the ends, so the index moves by
// at most one point unless a full search is started.
int GOBManager::StepDrivePathPoint(const VECTOR3* position, int last) const {
    const int n = GetDrivePathPointCount();
    if (n == 0) return 0;
    // An index that is not a point of the path starts a fresh search.
    if (last < 0 || last >= n) return FindNearestDrivePathPoint(position);
    const float e = distanceSquaredXZ(position, last);
    const int p = last == 0 ? n - 1 : last - 1;
    const int q = last + 1 >= n ? 0 : last + 1;
    // This is a squared distance: more than about 122 units from the last point, the whole path is
    // searched.
    if (e > 15000.0f) return FindNearestDrivePathPoint(position);
    const float f = distanceSquaredXZ(position, p);
    const float g = distanceSquaredXZ(position, q);
    // With squared distances of 900 behind, 400 here and 100 ahead, the point ahead is returned.
    if (e < f && e < g) return last;
    if (e > g && g < f) return q;
    return p;
}

void GOBManager::GetDrivePathPlacement(int i, VECTOR3* position, MATRIX3* orientation) const {
    const int n = GetDrivePathPointCount();
    if (n == 0 || i < 0 || i >= n) return;
    const float* a = point(i);
    *position = {a[0], a[1], -a[2]};
    RoadContact contact;
    RoadContact::Clear(&contact);
    RoadMesh::GroundHeight(&contact, position);
    const float* b = point(i + 1 >= n ? 0 : i + 1);
    memset(orientation, 0, sizeof(*orientation));
    // A next point at the same x-z gives no heading and would mean dividing by zero, so the
    // identity is used.
    if (b[0] == position->x && -b[2] == position->z) {
        orientation->m[0] = orientation->m[4] = orientation->m[8] = 1.0f;
        return;
    }
    float dx = b[0] - position->x, dz = -b[2] - position->z;
    const float len = std::sqrt(dx * dx + dz * dz);
    dx /= len;
    dz /= len;
    // The rows are side, up and forward, kept level whatever the slope. A next point straight
    // along +x gives dx 1 and dz 0, so forward is (1, 0, 0) and side is (0, 0, -1).
    const float rows[9] = {dz, 0, -dx, 0, 1, 0, dx, 0, dz};
    memcpy(orientation->m, rows, sizeof rows);
}
