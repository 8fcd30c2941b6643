// "mesh.sim" writer: road faces and the grid of cells that lists them, and a
// loop road cut into compartments for fixtures and the demo track.
#pragma once
#include <cstdint>
#include <vector>

#include "tools/formats/bytes.h"

struct MeshSimFace {
    float corner[4][3] = {};  // x, y, z; counter-clockwise seen from above (x right, z up)
    uint8_t brightness[4] = {128, 128, 128, 128};
    float normal[3] = {0, 1, 0};  // unit; packed as value * 32768
    uint8_t surface = 1;
    uint8_t layer = 0;  // low 4 bits
    uint8_t flags = 0;  // high 4 bits of the layer byte
    uint8_t edge[4] = {0, 0, 0, 0};
};

// Lists every face in every cell that its x-z bounds touch. Cells are
// cellSize square, cell 0 centred half a cell inside the faces' lowest x and z.
Bytes WriteMeshSim(const std::vector<MeshSimFace>& faces, float cellSize);
// The same with the grid given: origin x0, z0, cell size dx, dz, counts nx, nz.
Bytes WriteMeshSimGrid(const std::vector<MeshSimFace>& faces, float x0, float z0, float dx, float dz, int32_t nx,
                       int32_t nz);

// A flat-ish loop road round the origin: segments rows of lanes quads between
// the inner and outer radius, the y rising and falling by hill over the loop, walls
// marked on both sides, surfaces varying; cut into compartments (4 to 9)
// that tile the loop in order. Row k spans angles k and k + 1, lane 0 innermost.
// Road zones (the surface byte's high 3 bits) cover runs of rows.
struct LoopZone {
    int firstRow, lastRow;  // inclusive
    uint8_t zone;           // 1..7
};
struct LoopRoad {
    int segments = 64;
    float radius = 200.0f;  // centre line
    float width = 20.0f;
    float hill = 4.0f;
    int compartments = 4;
    int lanes = 4;  // quads across the road
    std::vector<LoopZone> zones;
};
std::vector<std::vector<MeshSimFace>> MakeLoopRoad(const LoopRoad& road);
// The centre line point at loop position t (0..1 round the loop).
void LoopRoadCentre(const LoopRoad& road, float t, float out[3]);

// A straight flat road along +x for physics fixtures: rows of lanes quads,
// x from x0 to x0 + rows * length, z from z0 to z0 + width, at height y.
// The two long sides are walls marked sideMark, the two ends endMark (0 open).
struct StraightRoad {
    int rows = 10;
    float length = 10.0f;  // of one row, along x
    int lanes = 2;
    float width = 20.0f;
    float x0 = 0.0f, z0 = 0.0f, y = 0.0f;
    uint8_t sideMark = 1;
    uint8_t endMark = 0;
    uint8_t surface = 1;
};
std::vector<MeshSimFace> MakeStraightRoad(const StraightRoad& road);
