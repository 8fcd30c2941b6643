// "level.dat" writer: the game-object definitions and the level tables.
// Records are given as the file holds them (level frame: z as stored).
#pragma once
#include <array>
#include <initializer_list>
#include <utility>
#include <cstdint>
#include <vector>

#include "tools/formats/bytes.h"

struct LevelDatObject {
    float rotation[4] = {0, 0, 0, 1};
    float position[3] = {0, 0, 0};
    int16_t kind = 0;
    uint16_t parent = 0xFFFF;
    int32_t def = -1;
};

struct LevelDatPath {
    int32_t kind = 0;  // 20: the drive path
    std::vector<std::array<float, 3>> points;
};

struct LevelDatLevelObject {
    float position[3] = {0, 0, 0};
    float rotation[4] = {0, 0, 0, 1};
    int32_t tree = -1;
    int32_t event = -1;
};

struct LevelDat {
    std::vector<LevelDatObject> objects;
    std::vector<std::array<int32_t, 5>> defs;
    // Rows 3 to 7 as raw records of 120, 56, 68, 116 and 16 bytes.
    std::vector<Bytes> rows[5];
    std::vector<LevelDatPath> paths;
    // Tables 0 to 5: grid, police spawns, arrest spots, roadblocks, sun, start line.
    std::vector<LevelDatLevelObject> levelObjects[6];
    // Tables A to J as raw records (sizes 20, 140, 56, 44, 124, 100, 16, 192,
    // 180, 76); J is located only by its offset (its count is never read).
    std::vector<Bytes> tables[10];
};

// Sizes of the raw rows and tables.
extern const uint32_t kLevelDatRowSize[5];
extern const uint32_t kLevelDatTableSize[10];

Bytes WriteLevelDat(const LevelDat& level);
// A prop type's physics record (row 3, 120 bytes): mass, anchor energy,
// shape, material, half extents, bounding radius, then the type name.
Bytes LevelDatTypePhysics(float mass, float anchorEnergy, int32_t shape, int32_t material, const float halfExtents[3],
                          float radius, const char* name);
// A record of a raw table with some floats set at byte offsets.
Bytes LevelDatRecord(uint32_t size, std::initializer_list<std::pair<uint32_t, float>> floats = {});
