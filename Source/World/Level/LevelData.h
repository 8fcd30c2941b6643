// "level.dat": the game-object definitions (part 1) and the level tables
// (part 2), used in place. Pointer slots in the image are patched as 32-bit
// addresses (the image lives below 4 GiB) once the whole image has been
// checked: counts, offsets, indexes and the paths' point runs.
#pragma once
#include <cstddef>
#include <cstdint>

#include "Source/Core/Memory.h"
#include "platform/addr32.h"

struct GOBDefRecord {
    Addr32<uint8_t> ref[5];  // rows 3 to 7; null for -1
};
static_assert(sizeof(GOBDefRecord) == 20, "definition records are 20 bytes");

struct GOBObjectRecord {
    float rotation[4];
    float position[3];
    int16_t kind;      // 0 normal, 1 never updated, 2 without definition
    uint16_t parent;   // 0xFFFF none
    Addr32<GOBDefRecord> def;
};
static_assert(sizeof(GOBObjectRecord) == 36, "object records are 36 bytes");

struct GOBPathRecord {
    uint8_t unused0[12];
    int32_t kind;  // 20: the drive path
    uint8_t unused1[4];
    int32_t pointCount;
    uint8_t unused2[8];
    Addr32<float> points;  // x, y, z per point
};
static_assert(sizeof(GOBPathRecord) == 36, "path records are 36 bytes");

struct LevelObjectRecord {
    float position[3];
    float rotation[4];
    int32_t tree;
    int32_t event;
};
static_assert(sizeof(LevelObjectRecord) == 36, "level objects are 36 bytes");

// The parsed part 1.
class GOBDefs : public MemObject {
public:
    // Row sizes of part 1 in order (objects, definitions, rows 3 to 7, paths, points).
    static constexpr int kRows = 9;
    static const uint32_t kRecordSize[kRows];
    int32_t count[kRows] = {};
    uint8_t* start[kRows] = {};

    int32_t ObjectCount() const { return count[0]; }
    GOBObjectRecord* Object(int i) const;
    int32_t PathCount() const { return count[7]; }
    GOBPathRecord* Path(int i) const;
    GOBDefRecord* Def(int i) const;
};
extern GOBDefs* gGOBDefs;

// Level table ids: the six level-object tables, then A to J.
enum LevelTable {
    LT_GRID = 0, LT_POLICE, LT_ARREST, LT_ROADBLOCK, LT_SUN, LT_STARTLINE,
    LT_A, LT_B, LT_C, LT_D, LT_E, LT_F, LT_G, LT_H, LT_I, LT_J,
    LT_COUNT,
};
extern const uint32_t kLevelTableRecordSize[LT_COUNT];

struct LevelTables {
    int32_t count[LT_COUNT] = {};
    uint8_t* start[LT_COUNT] = {};
};

// Checks the whole image; on refusal false with the reason in why.
bool LevelDat_Check(const void* image, size_t size, char* why, size_t whyLength);
// Checks, then parses part 1 into defs (patching the image) and takes the
// tables of part 2 (offsets made absolute), filters the level objects by
// tree and event (-1, -1 outside event-tree mode), and flips the z values.
// False, with a report naming the file and nothing patched, when the image
// is refused.
bool LevelDat_SetUp(void* image, size_t size, int tree, int event, GOBDefs* defs, LevelTables* tables,
                    const char* file = "level.dat");
