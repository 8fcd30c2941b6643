// "level.dat" set-up: part 1 pointers, level tables, filters and z flips,
// and the checks that refuse a damaged file.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "Source/World/Level/LevelData.h"
#include "Source/World/Level/StaticRefs.h"
#include "Source/World/Level/LevelManager.h"
#include "Source/World/Track/TrackManager.h"
#include "tests/Source/WorldTestEnv.h"
#include "nixa/filesys.h"
#include "nixa/memory.h"
#include "tests/support/Files.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/TempDir.h"
#include "tools/formats/leveldat.h"

namespace {

// Fixture that gives the system manager a fresh level manager and track manager, because functions
// such as StaticRefs_Build and GetLevelFilePath are called without being passed either. Most tests
// set a level up from bytes in memory through setUp; the last one loads it from disk.
class LevelDatTest : public WorldEnv {
protected:
    void SetUp() override {
        WorldEnv::SetUp();
        level = new ("LevelManager", CLASS_LEVEL) LevelManager();
        gSystemManager->SetSlot(SLOT_LEVELMANAGER, level);
        tracks = new ("TrackManager", CLASS_TRACK) TrackManager();
        gSystemManager->SetSlot(SLOT_TRACKMANAGER, tracks);
    }
    // The bytes in a block of the game heap, handed to the manager.
    bool setUp(const Bytes& bytes, int tree = -1, int event = -1) {
        // The four extra bytes keep the request above zero for an empty file. SetUpImage is told
        // the true size, so they do not count as file data.
        void* image = MEM_alloc("level.dat", int32_t(bytes.size() + 4), uint32_t(CLASS_LEVEL));
        memcpy(image, bytes.data(), bytes.size());
        return level->SetUpImage(image, bytes.size(), tree, event);
    }
    static LevelDatLevelObject obj(float x, float z, int tree, int event) {
        LevelDatLevelObject o;
        o.position[0] = x;
        o.position[2] = z;
        o.tree = tree;
        o.event = event;
        return o;
    }
    // The level most tests start from. The numbers they expect are derived from these records, so
    // a change here must be carried through to them and to the byte offsets in the damage table.
    static LevelDat sample() {
        LevelDat l;
        LevelDatObject a, b, c;
        a.def = 1;
        a.position[2] = 5;
        b.def = -1;
        c.kind = 2;
        c.def = 77;  // no definition: left as it is
        l.objects = {a, b, c};
        // Each definition has one index per row, with -1 for no reference. In the second
        // definition, index 1 picks the second 56-byte record of rows[1], the one that holds 9.5.
        l.defs = {{0, -1, -1, -1, -1}, {-1, 1, 0, -1, 0}};
        l.rows[0] = {LevelDatRecord(120)};
        l.rows[1] = {LevelDatRecord(56), LevelDatRecord(56, {{0, 9.5f}})};
        l.rows[2] = {LevelDatRecord(68)};
        l.rows[4] = {LevelDatRecord(16)};
        LevelDatPath walk, drive;
        // Paths share one run of points: the walk takes the first two, so the drive begins 2 * 3 =
        // 6 floats in.
        walk.points = {{1, 2, 3}, {4, 5, 6}};
        drive.kind = 20;
        drive.points = {{10, 0, 10}, {20, 0, 10}, {20, 0, 20}};
        l.paths = {walk, drive};
        // The last two values are the tree and event an object belongs to, and -1 fits any. Each z
        // is x + 1, so a test can work out the flipped z from x alone.
        l.levelObjects[0] = {obj(1, 2, -1, -1), obj(3, 4, -1, 3), obj(5, 6, 1, 3), obj(7, 8, 1, -1), obj(9, 10, 0, 3)};
        l.levelObjects[5] = {obj(11, 12, -1, -1)};
        l.tables[0] = {LevelDatRecord(20, {{0, 1.0f}}), LevelDatRecord(20)};
        // Four corners of 12 bytes start at offset 52: (0,1,1), (3,0,2), (10,0,9) and (1,0,1).
        // Corners 0 and 2 are farthest apart, with a squared distance of 100 + 1 + 64 = 165,
        // against 145 for corners 2 and 3.
        Bytes b2 = LevelDatRecord(140, {{20, 7.0f}, {52, 0}, {56, 1}, {60, 1}, {64, 3}, {68, 0}, {72, 2},
                                         {76, 10}, {80, 0}, {84, 9}, {88, 1}, {92, 0}, {96, 1}});
        b2[4] = 2;
        l.tables[1] = {LevelDatRecord(140, {{20, 4.0f}, {52, 1.0f}, {60, 2.0f}}), b2};
        l.tables[3] = {LevelDatRecord(44), LevelDatRecord(44, {{0, 50.0f}})};
        l.tables[4] = {LevelDatRecord(124, {{0, 1.5f}})};
        l.tables[6] = {LevelDatRecord(16, {{12, 2.5f}})};
        return l;
    }
    LevelManager* level = nullptr;
    TrackManager* tracks = nullptr;
};

TEST_F(LevelDatTest, FiltersByTreeAndEventAndFlipsZ) {
    // For tree 1 and event 3 the object at x 9 is dropped because it belongs to tree 0. With -1
    // for both, just the object that names neither remains.
    struct Row {
        int tree, event;
        std::vector<float> xs;  // x of the kept grid records, in order
    } rows[] = {
        {-1, -1, {1}},
        {1, 3, {1, 3, 5, 7}},
        {0, 3, {1, 3, 9}},
        {2, 0, {1}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.tree << "/" << r.event);
        ASSERT_TRUE(setUp(WriteLevelDat(sample()), r.tree, r.event));
        ASSERT_EQ(int(r.xs.size()), level->GetCount(LT_GRID));
        for (size_t i = 0; i < r.xs.size(); ++i) {
            // Kept records are found at indexes 0 upwards without gaps and in file order, so the
            // index is not the record's place in the file.
            const LevelObjectRecord* o = level->GetLevelObject(LT_GRID, int(i));
            ASSERT_NE(nullptr, o);
            EXPECT_EQ(r.xs[i], o->position[0]);
            EXPECT_EQ(-(r.xs[i] + 1), o->position[2]) << "z flipped";
        }
        EXPECT_EQ(nullptr, level->GetLevelObject(LT_GRID, int(r.xs.size())));
        EXPECT_EQ(nullptr, level->GetLevelObject(LT_STARTLINE, 1)) << "the count is not a record";
        EXPECT_EQ(-12.0f, level->GetLevelObject(LT_STARTLINE, 0)->position[2]);
        // A table number outside the range gives null, just as a record index past the count does.
        EXPECT_EQ(nullptr, level->GetLevelObject(6, 0));
        EXPECT_EQ(nullptr, level->GetLevelObject(-1, 0));
    }
}

TEST_F(LevelDatTest, PartOnePointersAndTables) {
    ASSERT_TRUE(setUp(WriteLevelDat(sample())));
    ASSERT_NE(nullptr, gGOBDefs);
    EXPECT_EQ(3, gGOBDefs->ObjectCount());
    // Loading turns the stored index 1 into a pointer to that definition, and an index of -1 into
    // null.
    EXPECT_EQ(gGOBDefs->Def(1), gGOBDefs->Object(0)->def.get());
    EXPECT_EQ(nullptr, gGOBDefs->Object(1)->def.get());
    EXPECT_EQ(77u, gGOBDefs->Object(2)->def.raw()) << "kind 2 keeps its word";
    EXPECT_EQ(5.0f, gGOBDefs->Object(0)->position[2]) << "part 1 keeps the stored z";
    const GOBDefRecord* d = gGOBDefs->Def(1);
    EXPECT_EQ(nullptr, d->ref[0].get());
    // Reference i looks in row i, whose records begin at start[i + 2]. Index 1 in rows[1] is
    // therefore one 56-byte record past start[3].
    EXPECT_EQ(gGOBDefs->start[3] + 56, d->ref[1].get());
    float f;
    memcpy(&f, d->ref[1].get(), 4);
    EXPECT_EQ(9.5f, f);
    EXPECT_EQ(gGOBDefs->start[4], d->ref[2].get());
    EXPECT_EQ(gGOBDefs->start[6], d->ref[4].get());
    EXPECT_EQ(2, gGOBDefs->PathCount());
    EXPECT_EQ(reinterpret_cast<float*>(gGOBDefs->start[8]), gGOBDefs->Path(0)->points.get());
    EXPECT_EQ(reinterpret_cast<float*>(gGOBDefs->start[8]) + 6, gGOBDefs->Path(1)->points.get());
    // Float 3 is the x of the path's second point, (20, 0, 10).
    EXPECT_EQ(20.0f, gGOBDefs->Path(1)->points.get()[3]);
    EXPECT_EQ(20, gGOBDefs->Path(1)->kind);

    EXPECT_EQ(2, level->GetCount(LT_A));
    ASSERT_NE(nullptr, level->GetSpeechLocation(0));
    EXPECT_EQ(nullptr, level->GetSpeechLocation(2));
    EXPECT_EQ(2, level->GetStaticObjectCount());
    EXPECT_EQ(50.0f, level->GetStaticObject(1)->corner[0][0]);
    EXPECT_EQ(nullptr, level->GetStaticObject(2)) << "index checked";
    EXPECT_EQ(nullptr, level->GetStaticObject(-1));
    ASSERT_NE(nullptr, level->GetActorPlacement(0));
    EXPECT_EQ(nullptr, level->GetActorPlacement(1));
    // Table B: z flipped; kind 2 takes its farthest corner pair (0 and 2
    // here) as corners 0 and 1 with z flipped, 2 and 3 as they were.
    float b[4];
    // Offset 20 holds the record's z, stored as 4.
    memcpy(b, level->mTables.start[LT_B] + 20, 4);
    EXPECT_EQ(-4.0f, b[0]);
    const uint8_t* b2 = level->mTables.start[LT_B] + 140;
    float c[4][3];
    // The farthest pair (0,1,1) and (10,0,9) is written to the first two corners as (0,1,-1) and
    // (10,0,-9). The third corner keeps the stored (10,0,9), z included.
    memcpy(c, b2 + 52, sizeof c);
    EXPECT_EQ(0.0f, c[0][0]);
    EXPECT_EQ(-1.0f, c[0][2]);
    EXPECT_EQ(10.0f, c[1][0]);
    EXPECT_EQ(-9.0f, c[1][2]);
    EXPECT_EQ(10.0f, c[2][0]) << "unchanged";
    EXPECT_EQ(9.0f, c[2][2]);
    memcpy(b, level->mTables.start[LT_G] + 12, 4);
    EXPECT_EQ(-2.5f, b[0]);

    // The level's static objects feed the grid.
    ASSERT_TRUE(StaticRefs_Build());
    EXPECT_EQ(2, StaticRefs_GetCell(32, 32)->count) << "both footprints reach the middle cell";
    // Object 0 has all its corners at zero and stays in the middle cell. Object 1 has a corner at
    // x 50, which carries it into the next cell along x, so that cell lists index 1 alone.
    ASSERT_EQ(1, StaticRefs_GetCell(33, 32)->count);
    EXPECT_EQ(1, StaticRefs_GetCell(33, 32)->refs[0]);
    StaticRefs_Free();

    level->LevelDeInit();
    EXPECT_EQ(nullptr, gGOBDefs);
    EXPECT_EQ(0, level->GetCount(LT_GRID));
    EXPECT_EQ(nullptr, level->GetStaticObject(0));
}

TEST_F(LevelDatTest, EmptyPartOneIsValid) {
    LevelDat empty;
    // Counts of zero are valid and must not be taken for damage: the definitions exist but hold
    // nothing.
    ASSERT_TRUE(setUp(WriteLevelDat(empty)));
    EXPECT_EQ(0, gGOBDefs->ObjectCount());
    EXPECT_EQ(0, gGOBDefs->PathCount());
    EXPECT_EQ(nullptr, level->GetLevelObject(0, 0));
}

TEST_F(LevelDatTest, DamagedFilesAreRefused) {
    const Bytes good = WriteLevelDat(sample());
    // A count word comes before each array: 4 bytes, then three objects of 36 bytes, then the
    // definition count, which puts the first definition at 4 + 108 + 4 = 116.
    const size_t objects = 4, defs = objects + 3 * 36 + 4;
    // Part 2's header sits where the writer put it: after the last point.
    size_t header = good.size();
    {
        // With the part 2 tables emptied, the file ends right after the 35-word header. Its size
        // less 140 bytes is where the header starts, and that is the same place in the full file.
        LevelDat l = sample();
        for (auto& t : l.levelObjects) t.clear();
        for (auto& t : l.tables) t.clear();
        header = WriteLevelDat(l).size() - 35 * 4;
    }
    // Each row makes one change to a whole file, so a refusal can be put down to that change.
    // Indexes are set just outside their range, such as 2 where there are two definitions.
    struct Row {
        const char* what;
        std::function<void(Bytes&)> damage;
    } rows[] = {
        {"empty", [](Bytes& b) { b.clear(); }},
        {"cut in part 1", [](Bytes& b) { b.resize(50); }},
        {"cut in the header", [&](Bytes& b) { b.resize(header + 20); }},
        {"cut in a table", [](Bytes& b) { b.resize(b.size() - 1); }},
        {"negative object count", [](Bytes& b) { SetU32LE(b, 0, 0xFFFFFFFFu); }},
        {"huge object count", [](Bytes& b) { SetU32LE(b, 0, 0x7FFFFFFF); }},
        {"definition index past the table", [](Bytes& b) { SetU32LE(b, 4 + 32, 2); }},
        {"definition index below -1", [](Bytes& b) { SetU32LE(b, 4 + 32, 0xFFFFFFFEu); }},
        {"row index past its row", [&](Bytes& b) { SetU32LE(b, defs + 20 + 4, 2); }},
        {"paths take more points than there are", [&](Bytes& b) {
             // The walk path's point count (path records follow rows 3 to 7).
             const size_t paths = defs + 2 * 20 + 4 + 120 + 4 + 2 * 56 + 4 + 68 + 4 + 4 + 16 + 4;
             // The path records start at 496, so this is the word at 516. The first path then
             // claims 1000 points where the file has five.
             SetU32LE(b, paths + 20, 1000);
         }},
        {"table count past the end", [&](Bytes& b) { SetU32LE(b, header + 0, 1000); }},
        {"table offset past the end", [&](Bytes& b) { SetU32LE(b, header + 6 * 4, 0x10000000); }},
        {"negative table offset", [&](Bytes& b) { SetU32LE(b, header + 21 * 4, 0xFFFFFFF0u); }},
        {"misaligned table offset", [&](Bytes& b) { SetU32LE(b, header + 13 * 4, 2); }},
        {"table J offset past the end", [&](Bytes& b) { SetU32LE(b, header + 34 * 4, 0x7FFFFFF0); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The damage goes into a copy, so rows do not add up.
        Bytes bad = good;
        r.damage(bad);
        PRINT_forgetdatafaults();
        testsupport::WarningCapture warnings;
        testsupport::DeviceCapture printed{PRINTDEV_CONSOLE, PRINTCH_ALERT};
        char why[200] = "";
        void* copy = testsupport::LowCopy(bad.data(), bad.size());
        // The check is run by itself first. It has to give a reason and leave the bytes as they
        // were, since the comparison below expects an untouched copy.
        EXPECT_FALSE(LevelDat_Check(copy, bad.size(), why, sizeof why));
        EXPECT_NE('\0', why[0]);
        EXPECT_EQ(0, memcmp(copy, bad.data(), bad.size()));
        testsupport::LowFree(copy);
        // The same bytes through the manager: it must report the refusal and leave no definitions
        // or records behind.
        EXPECT_FALSE(setUp(bad));
        EXPECT_TRUE(printed.contains({"level.dat", "refused", "; "})) << printed.takeText();
        EXPECT_TRUE(warnings.empty()) << "no assertion box: " << warnings.front();
        EXPECT_EQ(nullptr, gGOBDefs);
        EXPECT_EQ(0, level->GetCount(LT_GRID));
    }
}

TEST_F(LevelDatTest, LevelNumberAndPaths) {
    struct Row {
        // An odd mirror value selects the alternate level, three above the plain one: id 0 with
        // mirror 3 gives 3, while id 3 with mirror 2 gives 0. An id of -1 still yields a level, 2.
        int id, mirror, level;
    } rows[] = {{4, 1, 4}, {5, 0, 2}, {0, 3, 3}, {3, 2, 0}, {-1, 0, 2}};
    for (const Row& r : rows) EXPECT_EQ(r.level, LevelNumberOf(r.id, r.mirror)) << r.id << "/" << r.mirror;
    tracks->mTracks[10].id = 4;
    snprintf(tracks->mTracks[10].name, sizeof tracks->mTracks[10].name, "Demo");
    tracks->mTrackCount = 11;
    tracks->SelectTrack(10);
    EXPECT_STREQ("Demo\\level01\\level.dat", GetLevelFilePath("level.dat"));
    EXPECT_STREQ("Demo\\x.ini", GetTrackFilePath("x.ini"));
}

// The level's "level.dat" missing, empty, cut short or garbage: named once
// on the alert channel with what the race does without it, never through an
// assertion box, however often the level is set up; the level has no
// objects or tables, and the next whole file loads again.
TEST_F(LevelDatTest, EachDamagedLevelDatIsNamedOnceAndTheLevelGoesOnWithoutIt) {
    // Id 4 leads to the level01 folder, where the test puts its file.
    tracks->mTracks[10].id = 4;
    snprintf(tracks->mTracks[10].name, sizeof tracks->mTracks[10].name, "Demo");
    tracks->mTrackCount = 11;
    tracks->SelectTrack(10);
    testsupport::TempDir dir{"qrz_leveldat"};
    // Written with forward slashes for the disk, while the game's own path uses backslashes. The
    // whole file loading below shows that both lead to the same place.
    const char* const file = "Demo/level01/level.dat";
    const Bytes bytes = WriteLevelDat(sample());
    const std::string good(bytes.begin(), bytes.end());
    ASSERT_TRUE(dir.makeDir("Demo") && dir.makeDir("Demo/level01") && dir.write(file, good));
    dir.enter();
    FILESYS_setallocator(MEM_alloc, MEM_free);  // as the game loads files: into its heap
    {
        // The whole file first: it must load without a report, or the single reports counted below
        // would mean nothing. The block ends this capture before the loop opens its own.
        testsupport::DeviceCapture printed{PRINTDEV_CONSOLE, PRINTCH_ALERT};
        level->LevelInit();
        EXPECT_NE(nullptr, gGOBDefs);
        EXPECT_TRUE(printed.empty()) << printed.front();
    }
    for (testsupport::Damage damage : testsupport::kEveryDamage) {
        SCOPED_TRACE(testsupport::DamageName(damage));
        if (damage == testsupport::Damage::kMissing) ASSERT_TRUE(testsupport::RemoveTree(dir / file));
        else ASSERT_TRUE(dir.write(file, testsupport::Damaged(good, damage, false)));
        // Forgotten once for each kind of damage and not between the two passes, so the second
        // pass must stay silent for the count of one to hold.
        PRINT_forgetdatafaults();
        testsupport::WarningCapture warnings;
        testsupport::DeviceCapture printed{PRINTDEV_CONSOLE, PRINTCH_ALERT};
        for (int pass = 0; pass < 2; ++pass) {
            // The first pass of the loop runs with the good level still set up, so the null
            // definitions also show that a failed load does not keep the old level.
            level->LevelInit();
            EXPECT_EQ(nullptr, gGOBDefs);
            EXPECT_EQ(0, level->mLoaded);
            EXPECT_EQ(0, level->GetCount(LT_GRID));
        }
        ASSERT_EQ(printed.size(), 1u) << printed.takeText();
        EXPECT_TRUE(printed.contains({"level.dat", "; the level has no objects"})) << printed[0];
        EXPECT_TRUE(warnings.empty()) << "no assertion box: " << warnings.front();
    }
    ASSERT_TRUE(dir.write(file, good));
    level->LevelInit();
    EXPECT_NE(nullptr, gGOBDefs);
    // The level is ended before the file system loses the heap functions its image was loaded
    // with.
    level->LevelDeInit();
    FILESYS_setallocator(nullptr, nullptr);
    dir.leave();
    PRINT_forgetdatafaults();
}

}  // namespace
