// Segments against the wall edges of a road mesh. The cells are walked as the
// segment passes through them (every cell it touches, corners included), so a
// segment many cells long cannot jump over a cell that holds a wall.
#include <algorithm>
#include <cmath>

#include "Source/World/Level/RoadMesh.h"

namespace {

float cross(float ax, float az, float bx, float bz) { return ax * bz - az * bx; }

// Segment p + t d (t in 0..1) against edge a-b in x-z: the smallest t where
// they meet (touching counts), or a negative value when they do not.
float crossing(const VECTOR3& p, float dx, float dz, const VECTOR3& a, const VECTOR3& b) {
    const float ex = b.x - a.x, ez = b.z - a.z;
    if (ex == 0.0f && ez == 0.0f) return -1.0f;  // a corner, not a wall
    const float wx = a.x - p.x, wz = a.z - p.z;
    const float denom = cross(dx, dz, ex, ez);
    if (denom != 0.0f) {
        const float t = cross(wx, wz, ex, ez) / denom;
        const float s = cross(wx, wz, dx, dz) / denom;
        return (t >= 0.0f && t <= 1.0f && s >= 0.0f && s <= 1.0f) ? t : -1.0f;
    }
    // Parallel: they meet only when on one line.
    if (cross(wx, wz, ex, ez) != 0.0f) return -1.0f;
    const float dd = dx * dx + dz * dz;
    if (dd == 0.0f) {
        // The segment is a point on the edge's line: inside the edge?
        const float s = -(wx * ex + wz * ez) / (ex * ex + ez * ez);
        return (s >= 0.0f && s <= 1.0f) ? 0.0f : -1.0f;
    }
    const float t0 = (wx * dx + wz * dz) / dd;
    const float t1 = ((b.x - p.x) * dx + (b.z - p.z) * dz) / dd;
    const float lo = std::max(std::min(t0, t1), 0.0f), hi = std::min(std::max(t0, t1), 1.0f);
    return lo <= hi ? lo : -1.0f;
}

struct Search {
    const RoadMesh* mesh;
    VECTOR3 p;
    float dx, dz;
    RoadWallHit best;
    bool found = false;

    void Cell(int i, int j) {
        const int nx = mesh->cellCounts[0], nz = mesh->cellCounts[1];
        if (i < 0 || j < 0 || i >= nx || j >= nz) return;
        const RoadCell& cell = mesh->cells[size_t(i) + size_t(j) * size_t(nx)];
        const uint16_t* list = cell.list.get();
        for (uint16_t k = 0; k < cell.count; ++k) {
            const RoadFace* face = RoadMesh::GetFace(mesh, list[k]);
            for (int e = 0; e < 4; ++e) {
                if (!face->edge[e]) continue;
                const float t = crossing(p, dx, dz, face->corner[e], face->corner[(e + 1) & 3]);
                if (t < 0.0f || (found && t >= best.fraction)) continue;
                found = true;
                best.face = face;
                best.edge = e;
                best.mark = face->edge[e];
                best.fraction = t;
            }
        }
    }
};

}  // namespace

bool RoadMesh::SegmentHitsWall(const RoadMesh* mesh, const VECTOR3* a, const VECTOR3* b, RoadWallHit* hit) {
    if (!mesh || !mesh->valid || !a || !b) return false;
    const float cx = mesh->cellSize[0], cz = mesh->cellSize[1];
    const int32_t nx = mesh->cellCounts[0], nz = mesh->cellCounts[1];
    if (cx == 0.0f || cz == 0.0f || nx <= 0 || nz <= 0) return false;
    // Grid space: cell (i, j) covers u in [i, i + 1), v in [j, j + 1), as
    // GetCell rounds (x - x0) / dx to the nearest cell.
    const double u0 = (double(a->x) - mesh->origin[0]) / cx + 0.5, v0 = (double(a->z) - mesh->origin[1]) / cz + 0.5;
    const double u1 = (double(b->x) - mesh->origin[0]) / cx + 0.5, v1 = (double(b->z) - mesh->origin[1]) / cz + 0.5;
    if (!std::isfinite(u0) || !std::isfinite(v0) || !std::isfinite(u1) || !std::isfinite(v1)) return false;
    const double du = u1 - u0, dv = v1 - v0;
    // Clip to the grid so that the walk starts and ends inside it.
    double tIn = 0.0, tOut = 1.0;
    auto clip = [&](double start, double delta, double high) {
        if (delta == 0.0) return start >= 0.0 && start <= high;
        double t0 = (0.0 - start) / delta, t1 = (high - start) / delta;
        if (t0 > t1) std::swap(t0, t1);
        tIn = std::max(tIn, t0);
        tOut = std::min(tOut, t1);
        return tIn <= tOut;
    };
    if (!clip(u0, du, double(nx)) || !clip(v0, dv, double(nz))) return false;

    Search s{mesh, *a, b->x - a->x, b->z - a->z, {}, false};
    auto cellOf = [](double c, int32_t n) { return int(std::clamp(std::floor(c), 0.0, double(n - 1))); };
    int i = cellOf(u0 + du * tIn, nx), j = cellOf(v0 + dv * tIn, nz);
    const int iEnd = cellOf(u0 + du * tOut, nx), jEnd = cellOf(v0 + dv * tOut, nz);
    const int si = du > 0 ? 1 : -1, sj = dv > 0 ? 1 : -1;
    // Segment parameter at the next cell boundary along each axis.
    auto nextBoundary = [&](int cell, int step, double start, double delta) {
        if (delta == 0.0) return HUGE_VAL;
        return (double(step > 0 ? cell + 1 : cell) - start) / delta;
    };
    double ti = nextBoundary(i, si, u0, du), tj = nextBoundary(j, sj, v0, dv);
    const double stepI = du != 0.0 ? std::fabs(1.0 / du) : HUGE_VAL, stepJ = dv != 0.0 ? std::fabs(1.0 / dv) : HUGE_VAL;
    // Every step moves one cell nearer the end along one axis.
    for (int64_t guard = int64_t(nx) + nz + 2; guard-- > 0;) {
        s.Cell(i, j);
        const double leave = std::min(ti, tj);
        // Cells come in segment order: a hit before this cell's exit ends it.
        if (s.found && s.best.fraction <= leave) break;
        if (i == iEnd && j == jEnd) break;
        if (ti == tj) {
            // Through a corner: the two cells beside it touch the segment too.
            s.Cell(i + si, j);
            s.Cell(i, j + sj);
            i += si;
            j += sj;
            ti += stepI;
            tj += stepJ;
        } else if (ti < tj) {
            i += si;
            ti += stepI;
        } else {
            j += sj;
            tj += stepJ;
        }
        if (i < 0 || j < 0 || i >= nx || j >= nz) break;
    }
    if (!s.found) return false;
    if (hit) {
        *hit = s.best;
        const float t = hit->fraction;
        hit->point = {a->x + (b->x - a->x) * t, a->y + (b->y - a->y) * t, a->z + (b->z - a->z) * t};
    }
    return true;
}
