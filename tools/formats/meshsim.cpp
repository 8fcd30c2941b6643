/*
 * Serialises road faces with a grid of per-cell face lists, and generates two kinds of road to
 * feed it. WriteMeshSim only measures the faces and derives a grid; WriteMeshSimGrid then appends
 * the header, face records, grid values, one list header per cell and finally the lists, strictly
 * in that order. The road makers just fill face vectors and write no bytes. MakeLoopRoad and
 * LoopRoadCentre both take their height from loopY, so the centre line and the quads agree at a
 * given angle.
 */
#include "tools/formats/meshsim.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

void meshPutF32(Bytes& b, float f) {
    uint32_t v;
    memcpy(&v, &f, 4);
    PutU32LE(b, v);
}

int16_t packNormal(float n) {
    // A component of 1.0 scales to 32768, one past the int16 range, and is stored as 32767; -1.0
    // fits exactly as -32768.
    long v = std::lround(n * 32768.0f);
    return int16_t(std::clamp(v, -32768L, 32767L));
}

float loopY(const LoopRoad& road, float angle) { return road.hill * std::sin(angle); }

}  // namespace

Bytes WriteMeshSimGrid(const std::vector<MeshSimFace>& faces, float x0, float z0, float dx, float dz, int32_t nx,
                       int32_t nz) {
    Bytes b;
    PutU32LE(b, uint32_t(faces.size()));
    PutU32LE(b, 0);  // face pointer slot
    // Each face takes 64 bytes: 48 of corners, 4 of brightness, 6 of normal, then surface, layer
    // with flags, and 4 edge marks.
    for (const MeshSimFace& f : faces) {
        for (const auto& c : f.corner)
            for (float v : c) meshPutF32(b, v);
        for (uint8_t v : f.brightness) PutU8(b, v);
        for (float n : f.normal) PutU16LE(b, uint16_t(packNormal(n)));
        PutU8(b, f.surface);
        // Layer 3 with flags 2 packs to 0x23.
        PutU8(b, uint32_t(f.layer & 0x0F) | uint32_t(f.flags << 4));
        for (uint8_t e : f.edge) PutU8(b, e);
    }
    meshPutF32(b, x0);
    meshPutF32(b, z0);
    meshPutF32(b, dx);
    meshPutF32(b, dz);
    PutU32LE(b, uint32_t(nx));
    PutU32LE(b, uint32_t(nz));
    // Cells are stored with x running fastest, so cell (i, j) is at i + j * nx; the output below
    // keeps this order.
    std::vector<std::vector<uint16_t>> lists(size_t(nx) * size_t(nz));
    for (size_t k = 0; k < faces.size(); ++k) {
        // The bounds start inside out so that the first corner replaces both ends. Index 0 is x
        // and index 1 is z; height plays no part in the grid.
        float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
        for (const auto& c : faces[k].corner) {
            lo[0] = std::min(lo[0], c[0]);
            hi[0] = std::max(hi[0], c[0]);
            lo[1] = std::min(lo[1], c[2]);
            hi[1] = std::max(hi[1], c[2]);
        }
        // Cell i covers x0 + (i - 0.5) dx .. x0 + (i + 0.5) dx.
        const int i0 = std::max(0, int(std::floor((lo[0] - x0) / dx + 0.5f)));
        // With x0 = 5 and dx = 10, a face from x = 10 to 20 lands in cells 1 and 2, since a face
        // touching a border is listed on both sides. A face wholly outside the grid ends with its
        // low index above its high one and is listed nowhere.
        const int i1 = std::min(nx - 1, int(std::floor((hi[0] - x0) / dx + 0.5f)));
        const int j0 = std::max(0, int(std::floor((lo[1] - z0) / dz + 0.5f)));
        const int j1 = std::min(nz - 1, int(std::floor((hi[1] - z0) / dz + 0.5f)));
        for (int j = j0; j <= j1; ++j)
            for (int i = i0; i <= i1; ++i) lists[size_t(i) + size_t(j) * size_t(nx)].push_back(uint16_t(k));
    }
    // Empty cells get a header too, with count 0. As the pointer slot holds 0, a list's start has
    // to be found by adding up the counts of the cells before it.
    for (const auto& l : lists) {
        PutU16LE(b, uint32_t(l.size()));
        PutU16LE(b, 0);
        PutU32LE(b, 0);  // list pointer slot
    }
    for (const auto& l : lists)
        for (uint16_t v : l) PutU16LE(b, v);
    return b;
}

Bytes WriteMeshSim(const std::vector<MeshSimFace>& faces, float cellSize) {
    float lo[2] = {0, 0}, hi[2] = {0, 0};
    // Seeding from the first corner keeps the origin out of the bounds of a road that lies far
    // from it. With no faces the bounds stay 0 and the grid is a single cell.
    bool first = true;
    for (const MeshSimFace& f : faces) {
        for (const auto& c : f.corner) {
            if (first) {
                lo[0] = hi[0] = c[0];
                lo[1] = hi[1] = c[2];
                first = false;
            }
            lo[0] = std::min(lo[0], c[0]);
            hi[0] = std::max(hi[0], c[0]);
            lo[1] = std::min(lo[1], c[2]);
            hi[1] = std::max(hi[1], c[2]);
        }
    }
    // The extra cell holds the far edge: an extent of 100 with cells of 10 gives 11 cells, and a
    // corner exactly at 100 falls in cell 10, the last.
    const int32_t nx = int32_t(std::floor((hi[0] - lo[0]) / cellSize)) + 1;
    const int32_t nz = int32_t(std::floor((hi[1] - lo[1]) / cellSize)) + 1;
    // The grid writer takes the centre of cell 0 as its origin, hence the half cell added to the
    // lowest corner.
    return WriteMeshSimGrid(faces, lo[0] + cellSize / 2, lo[1] + cellSize / 2, cellSize, cellSize, nx, nz);
}

void LoopRoadCentre(const LoopRoad& road, float t, float out[3]) {
    const float a = t * 6.2831853f;
    out[0] = road.radius * std::cos(a);
    out[1] = loopY(road, a);
    out[2] = road.radius * std::sin(a);
}

std::vector<std::vector<MeshSimFace>> MakeLoopRoad(const LoopRoad& road) {
    // Out-of-range counts are clamped, not rejected, so 0 gives one compartment.
    const int parts = std::clamp(road.compartments, 1, 9);
    std::vector<std::vector<MeshSimFace>> out(static_cast<size_t>(parts));
    const int lanes = std::max(1, road.lanes);
    for (int k = 0; k < road.segments; ++k) {
        // Row k + 1 starts from the same expression that ends row k, so neighbouring rows meet at
        // identical corners, with no error building up along the loop.
        const float a0 = 6.2831853f * float(k) / float(road.segments);
        const float a1 = 6.2831853f * float(k + 1) / float(road.segments);
        for (int lane = 0; lane < lanes; ++lane) {
            // With radius 200, width 20 and 4 lanes, lane 0 runs from 190 to 195 and lane 3 from
            // 205 to 210.
            const float rIn = road.radius - road.width / 2 + road.width * float(lane) / float(lanes);
            const float rOut = road.radius - road.width / 2 + road.width * float(lane + 1) / float(lanes);
            MeshSimFace f;
            const float pts[4][2] = {{rIn, a0}, {rOut, a0}, {rOut, a1}, {rIn, a1}};
            for (int c = 0; c < 4; ++c) {
                f.corner[c][0] = pts[c][0] * std::cos(pts[c][1]);
                f.corner[c][1] = loopY(road, pts[c][1]);
                f.corner[c][2] = pts[c][0] * std::sin(pts[c][1]);
            }
            // Normal of the plane through c0, c1, c3, pointing up.
            float u[3], v[3], n[3];
            for (int i = 0; i < 3; ++i) {
                u[i] = f.corner[1][i] - f.corner[0][i];
                v[i] = f.corner[3][i] - f.corner[0][i];
            }
            n[0] = u[1] * v[2] - u[2] * v[1];
            n[1] = u[2] * v[0] - u[0] * v[2];
            n[2] = u[0] * v[1] - u[1] * v[0];
            const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            // With this corner order the cross product comes out pointing down: in row 0, u lies
            // along +x and v has a positive z, so n[1] is negative and the sign flips it.
            const float sign = n[1] < 0 ? -1.0f : 1.0f;
            for (int i = 0; i < 3; ++i) f.normal[i] = sign * n[i] / len;
            // In each 16 rows, row 8 gets 2 and row 12 gets 18. All three values fit in the low 5
            // bits, which leaves the high 3 for the zone.
            f.surface = uint8_t((k % 16 == 8) ? 2 : (k % 16 == 12) ? 18 : 1);
            // Zone 3 on surface 18 gives 18 + 96 = 114. Where zones overlap, the later one in the
            // list wins, because the old zone bits are masked off first.
            for (const LoopZone& z : road.zones)
                if (k >= z.firstRow && k <= z.lastRow) f.surface = uint8_t((f.surface & 0x1F) | (z.zone & 7) << 5);
            if (lane == lanes - 1) f.edge[1] = 255;  // outer wall
            if (lane == 0) f.edge[3] = 1;            // inner kerb
            // The pattern stays within 96 to 191; the first quad gets 96, 109, 122 and 135.
            for (int c = 0; c < 4; ++c) f.brightness[c] = uint8_t(96 + (k * 7 + lane * 5 + c * 13) % 96);
            // Integer division gives contiguous runs of rows: with 64 rows and 4 parts, rows 0 to
            // 15 go to part 0 and row 16 opens part 1. With fewer rows than parts, some
            // compartments stay empty.
            out[size_t(k * parts / road.segments)].push_back(f);
        }
    }
    return out;
}

std::vector<MeshSimFace> MakeStraightRoad(const StraightRoad& road) {
    std::vector<MeshSimFace> faces;
    const int lanes = std::max(1, road.lanes);
    const float laneWidth = road.width / float(lanes);
    // Rows are the outer loop, so the face of row r and lane l is at index r * lanes + l.
    for (int r = 0; r < road.rows; ++r)
        for (int l = 0; l < lanes; ++l) {
            MeshSimFace f;
            const float xa = road.x0 + float(r) * road.length, xb = xa + road.length;
            const float za = road.z0 + float(l) * laneWidth, zb = za + laneWidth;
            // The winding matches the loop road's, so edge i joins corner i to the next one. The
            // normal keeps its default of straight up, which is right for a flat road.
            const float c[4][2] = {{xa, za}, {xb, za}, {xb, zb}, {xa, zb}};
            for (int i = 0; i < 4; ++i) {
                f.corner[i][0] = c[i][0];
                f.corner[i][1] = road.y;
                f.corner[i][2] = c[i][1];
            }
            f.surface = road.surface;
            // Edges: 0 along z low, 1 the far end, 2 along z high, 3 the near end.
            if (l == 0) f.edge[0] = road.sideMark;
            if (l == lanes - 1) f.edge[2] = road.sideMark;
            if (r == road.rows - 1) f.edge[1] = road.endMark;
            if (r == 0) f.edge[3] = road.endMark;
            faces.push_back(f);
        }
    return faces;
}
