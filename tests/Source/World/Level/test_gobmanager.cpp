// The game-object database: the drive path and the level's paths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Source/World/Level/GOBManager.h"
#include "tests/Source/WorldTestEnv.h"
#include "Source/World/Level/LevelData.h"
#include "Source/World/Level/LevelManager.h"
#include "nixa/memory.h"
#include "tools/formats/leveldat.h"

namespace {

class GOBTest : public WorldEnv {
protected:
    void SetUp() override {
        WorldEnv::SetUp();
        level = new ("LevelManager", CLASS_LEVEL) LevelManager();
        gSystemManager->SetSlot(SLOT_LEVELMANAGER, level);
    }
    void TearDown() override {
        delete gGOBDatabase;
        gGOBDatabase = nullptr;
        WorldEnv::TearDown();
    }
    void load(const LevelDat& l) {
        const Bytes bytes = WriteLevelDat(l);
        void* image = MEM_alloc("level.dat", int32_t(bytes.size()), uint32_t(CLASS_LEVEL));
        memcpy(image, bytes.data(), bytes.size());
        ASSERT_TRUE(level->SetUpImage(image, bytes.size(), -1, -1));
        delete gGOBDatabase;
        gGOBDatabase = new ("GOBManager", CLASS_TRACK) GOBManager();
    }
    static LevelDatPath path(int kind, std::vector<std::array<float, 3>> pts) {
        LevelDatPath p;
        p.kind = kind;
        p.points = std::move(pts);
        return p;
    }
    LevelManager* level = nullptr;
};

TEST_F(GOBTest, DrivePathDistancesNearestAndStep) {
    LevelDat l;
    // A square of side 100 (stored z), after a walking path.
    l.paths = {path(3, {{0, 0, 0}, {1, 0, 0}}),
               path(20, {{0, 0, 0}, {100, 0, 0}, {100, 0, 100}, {0, 0, 100}})};
    load(l);
    GOBManager& g = *gGOBDatabase;
    EXPECT_EQ(4, g.GetDrivePathPointCount());
    EXPECT_EQ(gGOBDefs->Path(1), g.mDrivePath);
    EXPECT_EQ(0.0f, g.mDrivePathDists[0]);
    EXPECT_EQ(200.0f, g.mDrivePathDists[2]);
    EXPECT_EQ(400.0f, g.mDrivePathLoopLength);
    EXPECT_EQ(2, g.mPathCount);
    EXPECT_EQ(4, g.mPaths[0].mCount) << "each path is a keyed curve";

    struct Row {
        VECTOR3 p;
        int last, nearest, step;
    } rows[] = {
        {{1, 50, 1}, 0, 0, 0},        // nearest the last point
        {{90, 0, 5}, 0, 1, 1},        // on to the next
        {{10, 0, 95}, 0, 3, 3},       // the one before (wrapping)
        {{50, 0, 0}, 0, 0, 3},        // equal distances: the first point; e = g with g above f: p
        {{100, 0, 60}, 0, 2, 1},      // within 122.5 of the last: neighbours only
        {{100, 0, 80}, 0, 2, 2},      // more than 122.5 from the last: a full scan
        {{100, 0, 80}, 9, 2, 2},      // an index outside the path: a full scan
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.p.x << "," << r.p.z << " from " << r.last);
        EXPECT_EQ(r.nearest, g.FindNearestDrivePathPoint(&r.p));
        EXPECT_EQ(r.step, g.StepDrivePathPoint(&r.p, r.last));
    }
    // e equal to g with g below f: the previous point.
    const VECTOR3 mid = {50, 0, -10};
    EXPECT_EQ(3, g.StepDrivePathPoint(&mid, 0));
}

TEST_F(GOBTest, PlacementOnTheRoad) {
    RoadMesh* mesh = Mesh(WriteMeshSim({Quad(-10, -110, 120, 10, 3)}, 200));
    ASSERT_NE(nullptr, mesh);
    Ring(mesh);
    LevelDat l;
    l.paths = {path(20, {{0, 50, 0}, {0, 50, 100}, {100, 50, 100}})};
    load(l);
    VECTOR3 pos;
    MATRIX3 m;
    gGOBDatabase->GetDrivePathPlacement(0, &pos, &m);
    EXPECT_EQ(0.0f, pos.x);
    EXPECT_EQ(3.0f, pos.y) << "on the road";
    EXPECT_EQ(-0.0f, pos.z);
    // Towards (0, -100) in the simulation frame: d = (0, 0, -1).
    const float want0[9] = {-1, 0, 0, 0, 1, 0, 0, 0, -1};
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(want0[k], m.m[k], 1e-6f) << k;
    gGOBDatabase->GetDrivePathPlacement(1, &pos, &m);
    EXPECT_EQ(-100.0f, pos.z);
    const float want1[9] = {0, 0, -1, 0, 1, 0, 1, 0, 0};
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(want1[k], m.m[k], 1e-6f) << k;
    // Off the road the height stays the stored one; outside the path nothing.
    Ring(nullptr);
    gGOBDatabase->GetDrivePathPlacement(2, &pos, &m);
    EXPECT_EQ(50.0f, pos.y);
    pos = {7, 7, 7};
    gGOBDatabase->GetDrivePathPlacement(3, &pos, &m);
    gGOBDatabase->GetDrivePathPlacement(-1, &pos, &m);
    EXPECT_EQ(7.0f, pos.x);
}

TEST_F(GOBTest, OnePointAndNoDrivePath) {
    LevelDat l;
    l.paths = {path(20, {{5, 0, 5}})};
    load(l);
    VECTOR3 pos;
    MATRIX3 m;
    memset(&m, 0x7F, sizeof m);
    gGOBDatabase->GetDrivePathPlacement(0, &pos, &m);
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_EQ(0, memcmp(identity, m.m, sizeof identity)) << "the next point is the same point";
    EXPECT_EQ(0.0f, gGOBDatabase->mDrivePathLoopLength);

    load(LevelDat{});
    const VECTOR3 p = {1, 2, 3};
    EXPECT_EQ(0, gGOBDatabase->GetDrivePathPointCount());
    EXPECT_EQ(0, gGOBDatabase->FindNearestDrivePathPoint(&p));
    EXPECT_EQ(0, gGOBDatabase->StepDrivePathPoint(&p, 5));
    EXPECT_EQ(-1.0f, gGOBDatabase->mDrivePathLoopLength);
    VECTOR3 pos2 = {9, 9, 9};
    gGOBDatabase->GetDrivePathPlacement(0, &pos2, &m);
    EXPECT_EQ(9.0f, pos2.x) << "unchanged";

    // Without any level.dat the database is empty rather than missing.
    level->LevelDeInit();
    GOBManager empty;
    EXPECT_EQ(0, empty.mBoomCount);
    EXPECT_EQ(nullptr, empty.mDrivePath);
}

}  // namespace
