// The level objects' tick and draw over the static reference grid: which
// nodes are updated around the cars and drawn around the camera.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Source/World/Level/GOBManager.h"
#include "Source/World/Level/StaticRefs.h"
#include "Source/World/TickTrace.h"
#include "tests/Source/WorldTestEnv.h"
#include "Source/World/Level/LevelObjects.h"

namespace {

// Cell (i, j) of the grid is centred on (50 (i - 32), 50 (j - 32)).
VECTOR3 centreOf(int i, int j) { return {50.0f * float(i - 32), 0, 50.0f * float(j - 32)}; }

// Counts the calls it gets, and can unlink or move itself from inside its own Update, while the
// tick is still walking the list that holds it.
class Node : public StaticRefNode {
public:
    Node(int i, int j) : pos(centreOf(i, j)) {}
    void GetPosition(VECTOR3* out) override { *out = pos; }
    void Update() override {
        ++updates;
        if (leaveOnUpdate) Unlink();
        // The new position is set before MakeMoving. Clearing moveTo makes the move happen once,
        // on the first update only. The pointer is not owned, so its target must outlive the tick.
        if (moveTo) {
            pos = *moveTo;
            MakeMoving();
            moveTo = nullptr;
        }
    }
    void Draw(void* view, void* viewport) override {
        ++draws;
        lastView = view;
        lastViewport = viewport;
    }
    VECTOR3 pos;
    const VECTOR3* moveTo = nullptr;
    bool leaveOnUpdate = false;
    int updates = 0, draws = 0;
    void* lastView = nullptr;
    void* lastViewport = nullptr;
};

class LevelObjectsTest : public WorldEnv {
protected:
    void SetUp() override {
        WorldEnv::SetUp();
        StaticRefs_BuildFrom(nullptr, 0);
    }
    // The nodes are destroyed while the grid they were filed in still exists. The grid is freed
    // after them, and the base environment goes last.
    void TearDown() override {
        nodes.clear();
        StaticRefs_BuildFrom(nullptr, 0);
        StaticRefs_Free();
        WorldEnv::TearDown();
    }
    // The fixture owns the node. The returned pointer stays good while the vector grows, since
    // only the unique_ptr moves, but it dangles after nodes.clear().
    Node* Add(int i, int j) {
        nodes.push_back(std::make_unique<Node>(i, j));
        nodes.back()->InsertInCell();
        return nodes.back().get();
    }
    // The square reaches 3 cells each way, both ends included: round cell 32 it covers 29 to 35,
    // so 49 cells away from the edges.
    static bool InSquare(int i, int j, int ci, int cj) { return std::abs(i - ci) <= 3 && std::abs(j - cj) <= 3; }
    std::vector<std::unique_ptr<Node>> nodes;
};

TEST_F(LevelObjectsTest, TickUpdatesTheCellsAroundTheCars) {
    struct Row {
        const char* what;
        int car0[2];
        int car1[2];  // -1: one player
    } rows[] = {
        {"one car", {32, 32}, {-1, -1}},
        {"two cars apart", {20, 20}, {30, 24}},
        {"two cars overlapping", {32, 32}, {34, 30}},
        {"at the edge of the grid", {0, 63}, {-1, -1}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Each row starts from no nodes and an empty grid, so counts from the row before cannot
        // leak in.
        nodes.clear();
        StaticRefs_BuildFrom(nullptr, 0);
        // A node in every cell of a wide region round both cars.
        for (int i = 0; i < 64; ++i)
            for (int j = 0; j < 64; ++j)
                if (std::abs(i - r.car0[0]) <= 5 || (r.car1[0] >= 0 && std::abs(i - r.car1[0]) <= 5)) Add(i, j);
        const VECTOR3 p0 = centreOf(r.car0[0], r.car0[1]);
        const VECTOR3 p1 = r.car1[0] >= 0 ? centreOf(r.car1[0], r.car1[1]) : p0;
        LevelObjects_Tick(&p0, r.car1[0] >= 0 ? &p1 : nullptr);
        int updated = 0;
        for (const auto& n : nodes) {
            int i, j;
            StaticRefs_CellOf(&n->pos, &i, &j);
            // A cell in both squares still expects one update: cars at (32,32) and (34,30) share
            // columns 31 to 35 and rows 29 to 33, 25 cells. At (0,63) the grid cuts the square
            // down to 16 cells.
            const bool expected = InSquare(i, j, r.car0[0], r.car0[1]) ||
                                  (r.car1[0] >= 0 && InSquare(i, j, r.car1[0], r.car1[1]));
            ASSERT_EQ(expected ? 1 : 0, n->updates) << "cell " << i << "," << j << ": each cell at most once";
            updated += n->updates;
        }
        EXPECT_GT(updated, 0);
    }
}

TEST_F(LevelObjectsTest, TickRunsTheAlwaysListAndRefilesMovers) {
    Node* always = Add(0, 0);
    always->AddToTickList();
    // Added second of three, so whether the list grows at its head or its tail, another node
    // follows it in the walk.
    Node* leaver = Add(0, 1);
    leaver->AddToTickList();
    leaver->leaveOnUpdate = true;
    Node* after = Add(0, 2);
    after->AddToTickList();
    Node* mover = Add(32, 32);
    // This is (400, 0, 400), in cell (40,40). That lies outside the car's square of 29 to 35, so
    // the mover has to change cells.
    const VECTOR3 target = centreOf(40, 40);
    mover->moveTo = &target;
    Node* far = Add(50, 50);

    const VECTOR3 car = centreOf(32, 32);
    LevelObjects_Tick(&car, nullptr);
    EXPECT_EQ(1, always->updates);
    EXPECT_EQ(1, leaver->updates);
    EXPECT_EQ(1, after->updates) << "a node leaving the list does not cut the walk";
    EXPECT_FALSE(leaver->IsLinked());
    EXPECT_EQ(1, mover->updates);
    EXPECT_EQ(0, far->updates);
    // The mover was filed under its new cell by the end of the tick.
    EXPECT_EQ(mover, StaticRefs_GetCell(40, 40)->head.mNext);
    EXPECT_EQ(nullptr, StaticRefs_GetMovingList()->head.mNext);
    // The mover was the only node in this cell, so an empty list shows it was taken out and not
    // filed twice.
    EXPECT_EQ(nullptr, StaticRefs_GetCell(32, 32)->head.mNext);

    // Without a car only the always-updated list runs.
    LevelObjects_Tick(nullptr, nullptr);
    EXPECT_EQ(2, always->updates);
    EXPECT_EQ(1, mover->updates);
}

TEST_F(LevelObjectsTest, DrawCoversTheCameraSquareAndTheAlwaysList) {
    Node* always = Add(5, 5);
    always->AddToTickList();
    Node* near = Add(33, 29);
    // Exactly 3 cells off on both axes, the last cell drawn. The next node is 4 off on one axis
    // and must be skipped.
    Node* corner = Add(35, 35);
    Node* outside = Add(36, 32);
    int view = 0, viewport = 0;
    const VECTOR3 camera = centreOf(32, 32);
    LevelObjects_Draw(&view, &viewport, &camera);
    EXPECT_EQ(1, always->draws);
    EXPECT_EQ(1, near->draws);
    EXPECT_EQ(1, corner->draws);
    EXPECT_EQ(0, outside->draws);
    EXPECT_EQ(&view, near->lastView);
    EXPECT_EQ(&viewport, near->lastViewport);
    for (const auto& n : nodes) EXPECT_EQ(0, n->updates) << "drawing updates nothing";
    DrawLevelObjects(&view, &viewport, nullptr);
    EXPECT_EQ(2, always->draws);
    EXPECT_EQ(1, near->draws) << "no camera: the always list only";
}

std::vector<std::string> gNotes;
// The sink gets only the step's name, so the steps go into a global, which the test clears before
// it ticks.
void note(const char* step) { gNotes.push_back(step); }

TEST_F(LevelObjectsTest, TheGameTickRunsTheListWithoutACar) {
    Node* always = Add(1, 1);
    always->AddToTickList();
    // Cell (32,32) is centred on the origin, so a tick that took a missing car position as zero
    // would update this node and fail the test.
    Node* cell = Add(32, 32);
    gNotes.clear();
    const TickTrace::Sink saved = TickTrace::SetSink(note);
    TickLevelObjects();
    // The earlier sink is put back before the checks, so later tests do not write into gNotes.
    TickTrace::SetSink(saved);
    EXPECT_EQ(std::vector<std::string>{"TickLevelObjects"}, gNotes);
    EXPECT_EQ(1, always->updates);
    EXPECT_EQ(0, cell->updates) << "no car position yet: no cells around it";
}

}  // namespace
