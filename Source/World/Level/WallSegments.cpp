// A segment against the level's walls (see WallSegments.h).
//
// A segment is tested in the cells of its two ends and, when it is longer
// than that, in every cell it crosses in between: a fast body cannot pass a
// wall that is listed only in a cell the segment skips over.
#include "Source/World/Level/WallSegments.h"

#include <cmath>
#include <utility>

#include "Source/Core/BodyMath.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/SystemManager.h"
#include "Source/World/Level/LevelManager.h"
#include "Source/World/Level/StaticRefs.h"
#include "Source/World/Track/Track.h"
#include "nixa/print.h"

using namespace body;

namespace {

constexpr float kStaticCellSize = 50.0f;
// A segment longer than this many cells in x or z is cut to the grid; the
// sweep of 1/30 s never comes near it.
constexpr int kMaxCellSpan = 256;

struct Hit {
    VECTOR3 normal, point;
};

// Does the segment s-e pass through the axis-aligned rectangle (x-z)?
bool segmentTouchesRect(const VECTOR3& s, const VECTOR3& e, float x0, float z0, float x1, float z1) {
    float t0 = 0.0f, t1 = 1.0f;
    const float d[2] = {e.x - s.x, e.z - s.z};
    const float o[2] = {s.x, s.z};
    const float lo[2] = {x0, z0}, hi[2] = {x1, z1};
    for (int k = 0; k < 2; ++k) {
        if (d[k] == 0.0f) {
            if (o[k] < lo[k] || o[k] > hi[k]) return false;
            continue;
        }
        float a = (lo[k] - o[k]) / d[k], b = (hi[k] - o[k]) / d[k];
        if (a > b) std::swap(a, b);
        if (a > t0) t0 = a;
        if (b < t1) t1 = b;
        if (t0 > t1) return false;
    }
    return true;
}

// Calls f(i, j) for the cells of a regular grid (cell k centred on
// origin + k * size, counts n) that the segment crosses, in row order; the
// callers skip the cells of the two ends, which they have tested already.
// Nothing when both ends lie in the grid in the same or neighbouring cells:
// then those two cells hold everything the segment can cross.
template <typename F>
void forCellsBetween(const VECTOR3& s, const VECTOR3& e, float x0, float z0, float dx, float dz, int nx, int nz,
                     F f) {
    if (!(dx > 0.0f) || !(dz > 0.0f) || nx <= 0 || nz <= 0 || !Finite(s) || !Finite(e)) return;
    const float fis = std::floor((s.x - x0) / dx + 0.5f), fjs = std::floor((s.z - z0) / dz + 0.5f);
    const float fie = std::floor((e.x - x0) / dx + 0.5f), fje = std::floor((e.z - z0) / dz + 0.5f);
    auto inGrid = [](float k, int n) { return k >= 0.0f && k < float(n); };
    if (inGrid(fis, nx) && inGrid(fie, nx) && inGrid(fjs, nz) && inGrid(fje, nz) && std::fabs(fis - fie) <= 1.0f &&
        std::fabs(fjs - fje) <= 1.0f)
        return;
    auto clampTo = [](float k, int n) { return k < 0.0f ? 0 : (k > float(n - 1) ? n - 1 : int(k)); };
    int iLo = clampTo(std::fmin(fis, fie), nx), iHi = clampTo(std::fmax(fis, fie), nx);
    int jLo = clampTo(std::fmin(fjs, fje), nz), jHi = clampTo(std::fmax(fjs, fje), nz);
    if (iHi - iLo > kMaxCellSpan) iHi = iLo + kMaxCellSpan;
    if (jHi - jLo > kMaxCellSpan) jHi = jLo + kMaxCellSpan;
    for (int j = jLo; j <= jHi; ++j)
        for (int i = iLo; i <= iHi; ++i) {
            const float cx = x0 + float(i) * dx, cz = z0 + float(j) * dz;
            if (segmentTouchesRect(s, e, cx - 0.5f * dx, cz - 0.5f * dz, cx + 0.5f * dx, cz + 0.5f * dz)) f(i, j);
        }
}

// The normal (c0.z - c1.z, 0, c1.x - c0.x), unit; false when degenerate.
bool edgeNormal(const VECTOR3& c0, const VECTOR3& c1, VECTOR3* n) {
    *n = V(c0.z - c1.z, 0.0f, c1.x - c0.x);
    const float l = Length(*n);
    if (!(l > 0.0f)) return false;
    *n = Scale(*n, 1.0f / l);
    return true;
}

// ---- static objects

// The level's static object behind a grid reference; null (with a report)
// when the table is missing, the reference is out of range or the footprint
// is not a set of numbers.
const StaticObjectRecord* staticObject(int ref) {
    LevelManager* level = GetSubsystem<LevelManager>(SLOT_LEVELMANAGER);
    const StaticObjectRecord* object = level ? level->GetStaticObject(ref) : nullptr;
    if (!object) {
        PRINT_printf(PRINTCH_GENERAL, "COLLIDE: static object %d is not in the level's table; skipped\n", ref);
        return nullptr;
    }
    for (const auto& c : object->corner)
        if (!std::isfinite(c[0]) || !std::isfinite(c[1])) {
            // The footprints are the level file's own: said once, not every tick.
            PRINT_datafault(GetLevelFilePath("level.dat"),
                            "static object %d has a corner that is not a number; cars pass through it", ref);
            return nullptr;
        }
    return object;
}

// The first footprint edge the segment crosses outward gives the hit.
bool TestSegmentAgainstStaticObject(const StaticObjectRecord* object, const VECTOR3& s, const VECTOR3& e, Hit* hit) {
    for (int k = 0; k < 4; ++k) {
        const VECTOR3 c0 = V(object->corner[k][0], s.y, object->corner[k][1]);
        const VECTOR3 c1 = V(object->corner[(k + 1) & 3][0], s.y, object->corner[(k + 1) & 3][1]);
        if (!SegmentsCross2D(&c0, &c1, &s, &e)) continue;
        VECTOR3 n;
        if (!edgeNormal(c0, c1, &n)) continue;
        hit->normal = n;
        hit->point = c0;
        return true;
    }
    return false;
}

bool testStaticCell(const StaticRefCell* cell, const VECTOR3& s, const VECTOR3& e, Hit* hit) {
    if (!cell || cell->count <= 0) return false;
    if (!cell->refs) {
        PRINT_printf(PRINTCH_GENERAL, "COLLIDE: a grid cell lists %d static objects without a list; skipped\n",
                     int(cell->count));
        return false;
    }
    for (int32_t k = 0; k < cell->count; ++k) {
        const StaticObjectRecord* object = staticObject(cell->refs[k]);
        if (object && TestSegmentAgainstStaticObject(object, s, e, hit)) return true;
    }
    return false;
}

bool testStatics(const VECTOR3& s, const VECTOR3& e, Hit* hit) {
    const StaticRefCell* first = StaticRefs_CellAt(&s);
    if (testStaticCell(first, s, e, hit)) return true;
    const StaticRefCell* last = StaticRefs_CellAt(&e);
    if (last != first && testStaticCell(last, s, e, hit)) return true;
    // Cell k is centred on (k - 32) * 50.
    bool found = false;
    forCellsBetween(s, e, -32.0f * kStaticCellSize, -32.0f * kStaticCellSize, kStaticCellSize, kStaticCellSize,
                    kStaticRefCells, kStaticRefCells, [&](int i, int j) {
                        const StaticRefCell* cell = StaticRefs_GetCell(i, j);
                        if (!found && cell != first && cell != last) found = testStaticCell(cell, s, e, hit);
                    });
    return found;
}

// ---- road edges

struct MeshList {
    RoadMesh* mesh[6];
    int count = 0;
};

MeshList meshesOf(int player) {
    MeshList list;
    Track* track = GetSubsystem<Track>(SLOT_TRACK);
    if (!track) return list;
    int players[2] = {player, -1};
    if (player < 0) {
        players[0] = 0;
        GameRules* rules = GetSubsystem<GameRules>(SLOT_GAMERULES);
        if (rules && rules->IsTwoPlayer()) players[1] = 1;
    }
    for (int p : players) {
        if (p < 0) continue;
        for (int which : {2, 1, 0}) {  // previous, current, next
            RoadMesh* mesh = track->GetRoadMesh(which, p);
            if (!mesh || !mesh->valid) continue;
            bool seen = false;
            for (int k = 0; k < list.count; ++k) seen = seen || list.mesh[k] == mesh;
            if (!seen) list.mesh[list.count++] = mesh;
        }
    }
    return list;
}

// A wall edge counts only when the point 0.1 beyond its middle lies on none
// of the other meshes: at a compartment seam the road goes on.
bool IsOpenWallEdge(const VECTOR3& c0, const VECTOR3& c1, const RoadMesh* own, const MeshList& meshes) {
    const float ex = c1.x - c0.x, ez = c1.z - c0.z;
    const float length = std::sqrt(ex * ex + ez * ez);
    if (!(length > 0.0f)) return true;
    const VECTOR3 probe = V(0.5f * (c0.x + c1.x) + 0.1f * ez / length, c0.y,
                            0.5f * (c0.z + c1.z) - 0.1f * ex / length);
    for (int k = 0; k < meshes.count; ++k)
        if (meshes.mesh[k] != own && RoadMesh::ContainsPoint(meshes.mesh[k], &probe)) return false;
    return true;
}

// The mark of the face's first marked edge (0..3) the segment crosses
// outward, with the hit: the wall normal laid into the face's plane. 0 when
// the segment crosses none.
int FindCrossedFaceEdge(const RoadMesh* mesh, const RoadFace* face, const VECTOR3& faceNormal, const VECTOR3& s,
                        const VECTOR3& e, const MeshList& meshes, Hit* hit) {
    for (int edge = 0; edge < 4; ++edge) {
        const uint8_t mark = face->edge[edge];
        if (mark == 0) continue;
        const VECTOR3& c0 = face->corner[edge];
        const VECTOR3& c1 = face->corner[(edge + 1) & 3];
        if (!SegmentsCross2D(&c0, &c1, &s, &e)) continue;
        if (mark == 255 && !IsOpenWallEdge(c0, c1, mesh, meshes)) continue;
        VECTOR3 n;
        if (!edgeNormal(c0, c1, &n)) continue;
        n.y = -Dot(faceNormal, n);
        hit->normal = Unit(n);
        hit->point = c0;
        return mark;
    }
    return 0;
}

int testRoadCell(const RoadMesh* mesh, const RoadCell* cell, const VECTOR3& s, const VECTOR3& e, int layer,
                 const MeshList& meshes, Hit* hit) {
    if (!cell) return 0;
    const uint16_t* list = cell->list.get();
    for (uint16_t k = 0; k < cell->count; ++k) {
        const RoadFace* face = RoadMesh::GetFace(mesh, list[k]);
        if (layer != 0 && face->Layer() != 0 && face->Layer() != layer) continue;
        VECTOR3 faceNormal;
        RoadMesh::GetFaceNormal(mesh, face, &faceNormal);
        if (!(Length(faceNormal) > 0.0f)) continue;
        if (int mark = FindCrossedFaceEdge(mesh, face, faceNormal, s, e, meshes, hit)) return mark;
    }
    return 0;
}

int testRoadEdges(const VECTOR3& s, const VECTOR3& e, int player, int layer, Hit* hit) {
    const MeshList meshes = meshesOf(player);
    for (int m = 0; m < meshes.count; ++m) {
        const RoadMesh* mesh = meshes.mesh[m];
        const RoadCell* first = RoadMesh::GetCell(mesh, &s);
        if (int mark = testRoadCell(mesh, first, s, e, layer, meshes, hit)) return mark;
        const RoadCell* last = RoadMesh::GetCell(mesh, &e);
        if (last != first)
            if (int mark = testRoadCell(mesh, last, s, e, layer, meshes, hit)) return mark;
        int found = 0;
        forCellsBetween(s, e, mesh->origin[0], mesh->origin[1], mesh->cellSize[0], mesh->cellSize[1],
                        mesh->cellCounts[0], mesh->cellCounts[1], [&](int i, int j) {
                            if (found) return;
                            const VECTOR3 centre =
                                V(mesh->origin[0] + float(i) * mesh->cellSize[0], 0.0f,
                                  mesh->origin[1] + float(j) * mesh->cellSize[1]);
                            const RoadCell* cell = RoadMesh::GetCell(mesh, &centre);
                            if (cell != first && cell != last)
                                found = testRoadCell(mesh, cell, s, e, layer, meshes, hit);
                        });
        if (found) return found;
    }
    return 0;
}

}  // namespace

bool SegmentsCross2D(const VECTOR3* c0, const VECTOR3* c1, const VECTOR3* s, const VECTOR3* e) {
    const float ez = c0->z - c1->z, ex = c0->x - c1->x;
    if (!(ez * (s->x - c1->x) >= ex * (s->z - c1->z))) return false;
    if (!(ez * (e->x - c1->x) < ex * (e->z - c1->z))) return false;
    const float sz = s->z - e->z, sx = s->x - e->x;
    return sz * (c0->x - e->x) < sx * (c0->z - e->z) && sz * (c1->x - e->x) >= sx * (c1->z - e->z);
}

int TestSegmentAgainstWorld(const VECTOR3* start, const VECTOR3* end, VECTOR3* normal, VECTOR3* hitPoint, float* top,
                            int player, int layer) {
    Hit hit;
    int result = 0;
    if (testStatics(*start, *end, &hit)) result = 1;
    else result = testRoadEdges(*start, *end, player, layer, &hit);
    if (result) {
        *normal = hit.normal;
        *hitPoint = hit.point;
        *top = float(kWallTop);
    }
    return result;
}
