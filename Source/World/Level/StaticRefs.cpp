/*
 * Sorts a level's static objects and live nodes into one shared grid, so that a lookup near a
 * position reads a few cells. A build counts the entries per cell, carves one block into per-cell
 * index lists and fills them; it also empties every node list, so nodes are to be linked after it.
 * A node sits in one list at a time: a cell, the tick list or the moving list. Nodes marked as
 * moving leave their cell until the rebucket files them by their current position.
 */
#include "Source/World/Level/StaticRefs.h"

#include <cmath>
#include <cstring>

#include "Source/Core/Memory.h"
#include "Source/Core/SystemManager.h"
#include "nixa/math.h"
#include "Source/World/Level/LevelManager.h"
#include "nixa/memory.h"
#include "nixa/print.h"

namespace {

StaticRefCell gCells[kStaticRefCells * kStaticRefCells];
StaticRefCell gTickList;
StaticRefCell gMovingList;
uint16_t* gBlock = nullptr;

// 0.02 is one over the 50-unit cell size, and 32 puts the world origin in the middle of cell 32: c
// = 100 gives 34, c = -1600 gives 0. Positions outside the grid go to the border cells, clamped
// before the cast because an out-of-range float has no defined int value.
int cellIndex(float c) {
    const float f = std::nearbyint(c * 0.02f + 32.0f);
    if (!(f >= 0.0f)) return 0;  // below the grid, or not a number
    if (f > 63.0f) return 63;
    return int(f);
}

// The node must be out of every list already. Its mPrev is the sentinel even in first place, so
// IsLinked holds and Unlink needs no case for the head.
void linkAtHead(StaticRefNode* head, StaticRefNode* node) {
    node->mNext = head->mNext;
    node->mPrev = head;
    if (head->mNext) head->mNext->mPrev = node;
    head->mNext = node;
}

// Empties a list, clearing each node's links so that a later unlink of a
// forgotten node cannot write into the list that replaces it.
void emptyList(StaticRefCell* cell) {
    StaticRefNode* n = cell->head.mNext;
    while (n) {
        StaticRefNode* next = n->mNext;
        n->mNext = n->mPrev = nullptr;
        n = next;
    }
    cell->head.mNext = nullptr;
}

}  // namespace

StaticRefNode::~StaticRefNode() { Unlink(); }

void StaticRefNode::GetPosition(VECTOR3* out) { *out = {0, 0, 0}; }

void StaticRefNode::GetOrientation(MATRIX3* out) {
    memset(out, 0, sizeof(*out));
    out->m[0] = out->m[4] = out->m[8] = 1.0f;
}

void StaticRefNode::InsertInCell() {
    Unlink();
    VECTOR3 p;
    GetPosition(&p);
    linkAtHead(&StaticRefs_CellAt(&p)->head, this);
}

void StaticRefNode::Unlink() {
    if (mPrev) mPrev->mNext = mNext;
    if (mNext) mNext->mPrev = mPrev;
    mNext = mPrev = nullptr;
}

void StaticRefNode::MakeMoving() {
    Unlink();
    linkAtHead(&gMovingList.head, this);
}

void StaticRefNode::AddToTickList() {
    Unlink();
    linkAtHead(&gTickList.head, this);
}

void StaticRefs_CellOf(const VECTOR3* position, int* i, int* j) {
    *i = cellIndex(position->x);
    *j = cellIndex(position->z);
}

StaticRefCell* StaticRefs_CellAt(const VECTOR3* position) {
    int i, j;
    StaticRefs_CellOf(position, &i, &j);
    return &gCells[i * kStaticRefCells + j];
}

StaticRefCell* StaticRefs_GetCell(int i, int j) {
    if (i < 0 || i >= kStaticRefCells || j < 0 || j >= kStaticRefCells) return nullptr;
    return &gCells[i * kStaticRefCells + j];
}

StaticRefCell* StaticRefs_GetTickList() { return &gTickList; }
StaticRefCell* StaticRefs_GetMovingList() { return &gMovingList; }

void StaticRefs_FootprintCells(const float corners[4][2], int* iMin, int* jMin, int* iMax, int* jMax) {
    *iMin = *jMin = 63;
    *iMax = *jMax = 0;
    // The bounds start inverted, so the first corner sets both. The result is the box around the
    // footprint, ends included, so a slanted footprint may also claim cells it does not touch.
    for (int k = 0; k < 4; ++k) {
        const int i = cellIndex(corners[k][0]);
        const int j = cellIndex(corners[k][1]);
        if (i < *iMin) *iMin = i;
        if (i > *iMax) *iMax = i;
        if (j < *jMin) *jMin = j;
        if (j > *jMax) *jMax = j;
    }
}

void StaticRefs_Free() {
    MEM_free(gBlock);
    gBlock = nullptr;
    for (StaticRefCell& c : gCells) {
        c.refs = nullptr;
        c.count = 0;
    }
}

bool StaticRefs_BuildFrom(const StaticObjectRecord* objects, int32_t count) {
    StaticRefs_Free();
    for (StaticRefCell& c : gCells) emptyList(&c);
    emptyList(&gTickList);
    emptyList(&gMovingList);
    if (!objects || count <= 0) return true;
    int64_t total = 0;
    for (int32_t k = 0; k < count; ++k) {
        int i0, j0, i1, j1;
        StaticRefs_FootprintCells(objects[k].corner, &i0, &j0, &i1, &j1);
        for (int i = i0; i <= i1; ++i)
            for (int j = j0; j <= j1; ++j) ++gCells[i * kStaticRefCells + j].count;
        total += int64_t(i1 - i0 + 1) * (j1 - j0 + 1);
    }
    if (total == 0) return true;
    // Static indexes are 16-bit and the block's size a 32-bit int.
    if (count > 0x10000 || total > 0x3FFFFFFF) {
        PRINT_datafault(GetLevelFilePath("level.dat"),
                        "%d static objects in %lld cell entries, too many; cars and the AI do not meet them", count,
                        static_cast<long long>(total));
        // The counting pass has already raised the counts while refs is null; clearing them keeps
        // readers from walking a null list.
        StaticRefs_Free();
        return false;
    }
    gBlock = static_cast<uint16_t*>(MEM_alloc("StaticRefs", int32_t(total * 2), uint32_t(CLASS_LEVEL)));
    if (!gBlock) {
        PRINT_datafault(GetLevelFilePath("level.dat"),
                        "its static objects take %lld cell entries, more than there is room for; cars and the AI do "
                        "not meet them",
                        static_cast<long long>(total));
        StaticRefs_Free();
        return false;
    }
    // Counts of 2, 0 and 3 give lists starting at entries 0, 2 and 2. Each count restarts at zero
    // as the write position and climbs back to its total.
    uint16_t* next = gBlock;
    for (StaticRefCell& c : gCells) {
        c.refs = next;
        next += c.count;
        c.count = 0;
    }
    for (int32_t k = 0; k < count; ++k) {
        int i0, j0, i1, j1;
        StaticRefs_FootprintCells(objects[k].corner, &i0, &j0, &i1, &j1);
        for (int i = i0; i <= i1; ++i) {
            for (int j = j0; j <= j1; ++j) {
                StaticRefCell& c = gCells[i * kStaticRefCells + j];
                c.refs[c.count++] = uint16_t(k);
            }
        }
    }
    return true;
}

bool StaticRefs_Build() {
    LevelManager* level = GetSubsystem<LevelManager>(SLOT_LEVELMANAGER);
    if (!level) return StaticRefs_BuildFrom(nullptr, 0);
    return StaticRefs_BuildFrom(level->GetStaticObject(0), level->GetStaticObjectCount());
}

// Filing a node unlinks it from this list, hence next is read first. A node that moves again must
// call MakeMoving again.
void StaticRefs_Rebucket() {
    StaticRefNode* n = gMovingList.head.mNext;
    while (n) {
        StaticRefNode* next = n->mNext;
        n->InsertInCell();
        n = next;
    }
    gMovingList.head.mNext = nullptr;
}

// Update may unlink its own node but must leave the saved next one in place. A node that files
// itself into a cell still ahead in the walk is updated twice; MakeMoving avoids that by waiting
// for the rebucket.
void StaticRefs_UpdateSquare(int ci, int cj, int radius) {
    for (int i = ci - radius; i <= ci + radius; ++i) {
        for (int j = cj - radius; j <= cj + radius; ++j) {
            StaticRefCell* cell = StaticRefs_GetCell(i, j);
            if (!cell) continue;
            StaticRefNode* n = cell->head.mNext;
            while (n) {
                StaticRefNode* next = n->mNext;
                n->Update();
                n = next;
            }
        }
    }
}
