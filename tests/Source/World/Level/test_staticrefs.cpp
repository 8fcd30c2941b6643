// The static reference grid: the cell rule, static object lists, node lists.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Source/World/Level/StaticRefs.h"
#include "tests/Source/WorldTestEnv.h"
#include "Source/World/Level/LevelData.h"
#include "Source/World/Level/LevelManager.h"
#include "tests/support/PrintCapture.h"

namespace {

// Covers a 64 by 64 grid whose cells hold two separate things: arrays of static object indices,
// made in one go by a build, and linked lists of nodes, which come and go one at a time. A node's
// Update may ask to move; it then waits on a moving list until the rebucketing files it under its
// new position. The grid is shared by all the tests, so a build must come before nodes are
// inserted, and each build empties the node lists as well as the index arrays. This node type
// counts its updates and can move itself once told where to.
class Node : public StaticRefNode {
public:
    explicit Node(float x = 0, float z = 0) : pos{x, 0, z} {}
    void GetPosition(VECTOR3* out) override { *out = pos; }
    void Update() override {
        ++updates;
        if (moveTo) {
            pos = *moveTo;
            MakeMoving();
        }
    }
    VECTOR3 pos;
    // Points at the caller's vector, which has to stay alive, and is not reset after the move, so
    // each later Update asks for the same move again.
    const VECTOR3* moveTo = nullptr;
    int updates = 0;
};

class StaticRefsTest : public WorldEnv {
protected:
    // The grid outlives a single test, so it is emptied and then freed here, before the base class
    // takes down the world around it.
    void TearDown() override {
        StaticRefs_BuildFrom(nullptr, 0);
        StaticRefs_Free();
        WorldEnv::TearDown();
    }
    // Begins behind the head, which is a link of the list and not a filed node, and follows mNext
    // until null.
    static bool inCell(const StaticRefNode* node, int i, int j) {
        for (const StaticRefNode* n = StaticRefs_GetCell(i, j)->head.mNext; n; n = n->mNext)
            if (n == node) return true;
        return false;
    }
    // The corners go round the rectangle in order; the rest of the record is zeroed.
    static StaticObjectRecord box(float x0, float z0, float x1, float z1) {
        StaticObjectRecord r = {{{x0, z0}, {x1, z0}, {x1, z1}, {x0, z1}}, {}};
        return r;
    }
};

TEST_F(StaticRefsTest, CellRule) {
    // The cell is the coordinate divided by 50 and rounded, plus 32, so cell 32 covers -25..25.
    // Ties go to the even number: 25 / 50 = 0.5 stays in 32, but 75 / 50 = 1.5 becomes 2 and gives
    // 34. Results outside 0..63 are clamped, unlike in the road mesh: -1625.1 comes to -1 and ends
    // in 0. NaN goes to cell 0.
    struct Row {
        float c;
        int cell;
    } rows[] = {{0, 32},    {25, 32},      {25.0001f, 33}, {-25, 32}, {-25.01f, 31}, {75, 34},
                {-1625.1f, 0}, {5000, 63}, {-1e30f, 0},    {1e30f, 63}, {std::nanf(""), 0}, {1574.9f, 63}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.c);
        int i = -1, j = -1;
        const VECTOR3 p = {r.c, 0, r.c};
        StaticRefs_CellOf(&p, &i, &j);
        EXPECT_EQ(r.cell, i);
        EXPECT_EQ(r.cell, j);
        EXPECT_EQ(StaticRefs_GetCell(r.cell, r.cell), StaticRefs_CellAt(&p));
    }
    // Only positions are clamped. An index outside the grid gives null.
    for (int bad : {-1, 64}) {
        EXPECT_EQ(nullptr, StaticRefs_GetCell(bad, 0));
        EXPECT_EQ(nullptr, StaticRefs_GetCell(0, bad));
    }
    // In x, -30 / 50 = -0.6 rounds to -1 and gives cell 31, and 60 / 50 = 1.2 gives 33. In z, 10
    // gives 32, and 80 / 50 = 1.6 rounds to 2 and gives 34. Both ends of each range are included.
    const float corners[4][2] = {{-30, 10}, {60, 10}, {60, 80}, {-30, 80}};
    int i0, j0, i1, j1;
    StaticRefs_FootprintCells(corners, &i0, &j0, &i1, &j1);
    EXPECT_EQ(31, i0);
    EXPECT_EQ(33, i1);
    EXPECT_EQ(32, j0);
    EXPECT_EQ(34, j1);
}

// More static objects than a 16-bit index names is damaged level data:
// the level's file is named once on the alert channel, never through an
// assertion box, and no object is listed.
TEST_F(StaticRefsTest, TooManyStaticObjectsAreNamedOnceAsDamagedLevelData) {
    // 0x10001 objects need indices up to 0x10000, one more than 16 bits can hold.
    std::vector<StaticObjectRecord> objects(0x10001, box(0, 0, 1, 1));
    // Forgets earlier reports so that this one is printed; the same call at the end keeps it from
    // silencing a later test.
    PRINT_forgetdatafaults();
    testsupport::WarningCapture warnings;
    testsupport::DeviceCapture printed{PRINTDEV_CONSOLE, PRINTCH_ALERT};
    // The second round fails just like the first but must add no second message.
    for (int level = 0; level < 2; ++level) {
        EXPECT_FALSE(StaticRefs_BuildFrom(objects.data(), int32_t(objects.size())));
        EXPECT_EQ(0, StaticRefs_GetCell(32, 32)->count);
    }
    ASSERT_EQ(printed.size(), 1u) << printed.takeText();
    EXPECT_TRUE(printed.contains({"level.dat", "too many; "})) << printed[0];
    EXPECT_TRUE(warnings.empty()) << "no assertion box: " << warnings.front();
    PRINT_forgetdatafaults();
}

TEST_F(StaticRefsTest, BuildListsObjectsInTheirCells) {
    std::vector<StaticObjectRecord> objects = {
        box(-30, 0, 60, 30),   // x cells 31..33, z cells 32..33: six cells
        box(0, 0, 1, 1),       // cell (32, 32)
        box(5000, 5000, 6000, 6000),  // the corner cell
    };
    ASSERT_TRUE(StaticRefs_BuildFrom(objects.data(), int32_t(objects.size())));
    int listed = 0;
    // The total over the whole grid also catches an object listed in a cell where it does not
    // belong.
    for (int i = 0; i < 64; ++i)
        for (int j = 0; j < 64; ++j) listed += StaticRefs_GetCell(i, j)->count;
    EXPECT_EQ(6 + 1 + 1, listed);
    const StaticRefCell* c = StaticRefs_GetCell(32, 32);
    ASSERT_EQ(2, c->count);
    EXPECT_EQ(0, c->refs[0]);
    EXPECT_EQ(1, c->refs[1]) << "increasing index";
    for (int i = 31; i <= 33; ++i)
        for (int j = 32; j <= 33; ++j) EXPECT_GE(StaticRefs_GetCell(i, j)->count, 1) << i << "," << j;
    EXPECT_EQ(0, StaticRefs_GetCell(34, 32)->count);
    ASSERT_EQ(1, StaticRefs_GetCell(63, 63)->count);
    EXPECT_EQ(2, StaticRefs_GetCell(63, 63)->refs[0]);

    // From the level's table through the level manager.
    LevelManager* level = new ("LevelManager", CLASS_LEVEL) LevelManager();
    gSystemManager->SetSlot(SLOT_LEVELMANAGER, level);
    level->mTables.start[LT_D] = reinterpret_cast<uint8_t*>(objects.data());
    // The count hides the third object from the manager although it is still in memory, so index 2
    // is out of range and the corner cell must be empty after the rebuild.
    level->mTables.count[LT_D] = 2;
    EXPECT_EQ(nullptr, level->GetStaticObject(2)) << "index checked";
    EXPECT_EQ(nullptr, level->GetStaticObject(-1));
    ASSERT_TRUE(StaticRefs_Build());
    EXPECT_EQ(0, StaticRefs_GetCell(63, 63)->count);
    EXPECT_EQ(2, StaticRefs_GetCell(32, 32)->count);

    // No static objects: every cell lists nothing.
    level->mTables.count[LT_D] = 0;
    ASSERT_TRUE(StaticRefs_Build());
    for (int i = 0; i < 64; ++i)
        for (int j = 0; j < 64; ++j) ASSERT_EQ(0, StaticRefs_GetCell(i, j)->count);
    level->mTables = LevelTables{};  // the table was never the manager's image
}

TEST_F(StaticRefsTest, NodesMoveCellsAtTheRebucketing) {
    ASSERT_TRUE(StaticRefs_BuildFrom(nullptr, 0));
    // a and b share cell (32, 32). far is at 1000 / 50 + 32 = 52, well outside the square updated
    // below, and ticked goes on the tick list without being in a cell.
    Node a(0, 0), b(10, 10), far(1000, 0), ticked;
    a.InsertInCell();
    b.InsertInCell();
    far.InsertInCell();
    ticked.AddToTickList();
    EXPECT_EQ(&b, StaticRefs_GetCell(32, 32)->head.mNext) << "linked at the head";
    EXPECT_EQ(&a, b.mNext);
    EXPECT_EQ(&StaticRefs_GetCell(32, 32)->head, b.mPrev);
    EXPECT_EQ(&ticked, StaticRefs_GetTickList()->head.mNext);

    // 100 / 50 + 32 puts the target in cell 34, which is still inside the updated square of
    // 29..35. If the move were filed at once, the same pass could meet the node again and update
    // it twice.
    const VECTOR3 target = {100, 0, 0};
    a.moveTo = &target;
    StaticRefs_UpdateSquare(32, 32, 3);
    EXPECT_EQ(1, a.updates);
    EXPECT_EQ(1, b.updates);
    EXPECT_EQ(0, far.updates) << "outside the 7 x 7 square";
    EXPECT_FALSE(inCell(&a, 32, 32));
    EXPECT_FALSE(inCell(&a, 34, 32)) << "not filed before the rebucketing";
    EXPECT_EQ(&a, StaticRefs_GetMovingList()->head.mNext);
    StaticRefs_Rebucket();
    EXPECT_TRUE(inCell(&a, 34, 32));
    EXPECT_EQ(nullptr, StaticRefs_GetMovingList()->head.mNext);

    // b is taken out by hand, so the checks after the rebuild use a and ticked, which were both
    // still linked when it came.
    b.Unlink();
    EXPECT_FALSE(b.IsLinked());
    EXPECT_FALSE(inCell(&b, 32, 32));
    b.Unlink();  // twice is harmless

    // A new build empties the lists and the nodes know it.
    ASSERT_TRUE(StaticRefs_BuildFrom(nullptr, 0));
    EXPECT_FALSE(a.IsLinked());
    EXPECT_FALSE(ticked.IsLinked());
    Node c(0, 0);
    c.InsertInCell();
    // far still carries links from before the rebuild; following them could damage lists that now
    // belong to other nodes.
    far.Unlink();  // a forgotten node leaves the new lists alone
    EXPECT_EQ(&c, StaticRefs_GetCell(32, 32)->head.mNext);

    VECTOR3 p;
    MATRIX3 m;
    // The base class can be used by itself: its defaults are the origin, an identity matrix (1 at
    // indices 0 and 8 of the diagonal) and no type definition.
    StaticRefNode plain;
    plain.GetPosition(&p);
    plain.GetOrientation(&m);
    EXPECT_EQ(0.0f, p.x);
    EXPECT_EQ(1.0f, m.m[0]);
    EXPECT_EQ(1.0f, m.m[8]);
    EXPECT_EQ(0.0f, m.m[1]);
    EXPECT_EQ(nullptr, plain.GetTypeDef());
}

}  // namespace
