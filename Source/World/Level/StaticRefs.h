// The static reference grid: 64 x 64 cells of 50 units over the level's x-z
// plane. Each cell lists the static collision objects whose footprint reaches
// it and holds the live level objects standing in it; beside the grid, the
// always-updated list and the moving list (re-filed once per tick).
#pragma once
#include <cstdint>

#include "nixa/math.h"

// A static collision object of the level (byte-exact): a footprint of four
// x-z corners, a vertical prism of unlimited height.
struct StaticObjectRecord {
    float corner[4][2];  // x, z
    uint8_t unused[12];
};
static_assert(sizeof(StaticObjectRecord) == 44, "static objects are 44 bytes");

// The base of everything the level-object passes update and draw.
class WorldObject {
public:
    virtual void GetPosition(VECTOR3* out) = 0;
    virtual ~WorldObject() = default;
    virtual void Draw(void* view, void* viewport) = 0;
    virtual void Update() = 0;
    virtual const void* GetTypeDef() = 0;
    virtual void GetOrientation(MATRIX3* out) = 0;
};

class StaticRefNode : public WorldObject {
public:
    StaticRefNode() = default;
    ~StaticRefNode() override;
    StaticRefNode(const StaticRefNode&) = delete;
    StaticRefNode& operator=(const StaticRefNode&) = delete;

    void GetPosition(VECTOR3* out) override;
    void Draw(void*, void*) override {}
    void Update() override {}
    const void* GetTypeDef() override { return nullptr; }
    void GetOrientation(MATRIX3* out) override;

    // Links the node at the head of the cell of its position (leaving any
    // list it was in first).
    void InsertInCell();
    void Unlink();
    void MakeMoving();
    void AddToTickList();
    bool IsLinked() const { return mPrev != nullptr; }

    int32_t mUnused = 0;
    StaticRefNode* mNext = nullptr;
    StaticRefNode* mPrev = nullptr;
};

struct StaticRefCell {
    int32_t count = 0;
    uint16_t* refs = nullptr;
    StaticRefNode head;  // sentinel: head.mNext is the first node
};

constexpr int kStaticRefCells = 64;

void StaticRefs_CellOf(const VECTOR3* position, int* i, int* j);
StaticRefCell* StaticRefs_CellAt(const VECTOR3* position);
StaticRefCell* StaticRefs_GetCell(int i, int j);
StaticRefCell* StaticRefs_GetTickList();
StaticRefCell* StaticRefs_GetMovingList();
// Lists the static objects in the cells their footprints reach. Reads the
// level's table of static objects (the level manager). False, with every
// cell listing nothing, when the block cannot be had.
bool StaticRefs_Build();
// The same over a table given.
bool StaticRefs_BuildFrom(const StaticObjectRecord* objects, int32_t count);
void StaticRefs_Free();
void StaticRefs_FootprintCells(const float corners[4][2], int* iMin, int* jMin, int* iMax, int* jMax);
void StaticRefs_Rebucket();
// Calls Update on every node of the cells within radius cells of (i, j),
// taking each next node before the call.
void StaticRefs_UpdateSquare(int i, int j, int radius);
