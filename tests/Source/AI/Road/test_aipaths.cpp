// "aipaths.dat": the demo level's networks, and damaged files refused whole
// with a report.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Source/AI/Road/AIPaths.h"
#include "tests/Source/AI/Road/RoadFixtures.h"
#include "tests/support/DemoTrackWorld.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/TempDir.h"
#include "Source/World/Track/Track.h"
#include "Source/World/Track/TrackManager.h"
#include "tools/demo/demoaipaths.h"
#include "tools/formats/aipaths.h"
#include "tools/demo/demotrack.h"
#include "tools/formats/meshsim.h"

using roadtest::MakeLayers;

namespace {

// Builds a file path of two points at height 0, with edges at +5 and -5, no offset and speed 20.
// Two points are the fewest a path can have and still be kept by the loader.
AiPath Straight(const char* name, float x0, float z0, float x1, float z1, int difficulty = 1) {
    AiPath p;
    p.name = name;
    p.difficulty = difficulty;
    p.points = {{x0, 0, z0, 5, -5, 0, 20}, {x1, 0, z1, 5, -5, 0, 20}};
    return p;
}

// A small two-layer file: two roads on layer 0, one on layer 1.
AiPathsFile Small() {
    // The offsets patched in CountsBeyondTheFileOrTheTablesAreRefused depend on this exact shape:
    // two list records of 12 bytes put layer 0's path count at 4 + 4 + 24 = 32.
    AiPathsFile f;
    f.layers[0].list = {{0, 0, 0}, {1, 2, 3}};
    f.layers[0].paths = {Straight("a", 0, 0, 100, 0), Straight("b", 100, 0, 100, 100)};
    f.layers[1].paths = {Straight("h", 0, 0, 0, 50)};
    return f;
}

// What one load produced: the result code, the loader's reason and the warnings printed meanwhile.
// Bad data is expected to give a reason but no warning.
struct Loaded {
    AI::PathsLoad result;
    std::string why;
    std::string warnings;
};

// Loads an image from memory into both layers. The capture is set up before the call so that it
// catches what the loader prints, and the reason starts as an empty string so that it can be read
// after a successful load too.
Loaded Load(AI::RoadLayers& layers, const Bytes& bytes) {
    testsupport::WarningCapture warnings;
    char why[256] = "";
    Loaded out;
    out.result = AI::LoadPathsImage(bytes.data(), bytes.size(), layers.Get(0), layers.Get(1), why, sizeof why);
    out.why = why;
    out.warnings = warnings.takeText();
    return out;
}

// Junctions are checked as well as segments, since a refused load must not leave the ends of roads
// behind after the roads themselves are gone.
bool Empty(AI::RoadLayers& layers) {
    for (int k = 0; k < AI::kRoadLayers; ++k)
        if (layers.Get(k)->GetSegmentCount() != 0 || layers.Get(k)->GetJunctionCount() != 0) return false;
    return true;
}

}  // namespace

TEST(AIPaths, TheDemoLevelHasItsLoopItsSpurAndTheHelicoptersRoad) {
    auto layers = MakeLayers();
    const Loaded loaded = Load(*layers, BuildAiPaths(DemoAiPaths()));
    ASSERT_EQ(loaded.result, AI::PathsLoad::Loaded) << loaded.why;
    EXPECT_TRUE(loaded.warnings.empty());
    AI::RoadNetwork& cars = *layers->Get(0);
    AI::RoadNetwork& heli = *layers->Get(1);
    // The extra segment is the spur, stored after the loop's pieces. A closed loop has as many
    // junctions as pieces, and the spur adds one more for its dead end.
    ASSERT_EQ(cars.GetSegmentCount(), kDemoAiLoopPieces + 1);
    EXPECT_EQ(cars.GetJunctionCount(), kDemoAiLoopPieces + 1);
    ASSERT_EQ(heli.GetSegmentCount(), kDemoAiLoopPieces);
    EXPECT_EQ(heli.GetJunctionCount(), kDemoAiLoopPieces);
    // The loop's pieces run end to start round the loop.
    for (int k = 0; k < kDemoAiLoopPieces; ++k) {
        const AI::Path* piece = cars.GetSegment(k);
        // The modulo closes the ring: the last piece has to end at the junction where piece 0
        // starts.
        EXPECT_EQ(piece->GetEndJunction(), cars.GetSegment((k + 1) % kDemoAiLoopPieces)->GetStartJunction());
        EXPECT_NEAR(heli.GetSegment(k)->GetFirstPoint()->y, piece->GetFirstPoint()->y + kDemoAiHeliHeight, 1e-3f);
        // The road points lie on the demo road's centre line (z negated).
        float c[3];
        LoopRoadCentre(DemoLoopRoad(), float(k) / float(kDemoAiLoopPieces), c);
        EXPECT_NEAR(piece->GetFirstPoint()->x, c[0], 1e-3f);
        EXPECT_NEAR(piece->GetFirstPoint()->z, -c[2], 1e-3f);
        EXPECT_GT(piece->GetFirstPoint()->edgeA, 0.0f);
        EXPECT_LT(piece->GetFirstPoint()->edgeB, 0.0f);
    }
    // At the spur's junction a driver coming round the loop may take the
    // spur or the loop on, and the easier way is the loop.
    const AI::Path* spur = cars.GetSegment(kDemoAiLoopPieces);
    EXPECT_EQ(spur->GetDifficulty(), kDemoAiSpurDifficulty);
    // The cursor starts at the beginning of piece 1, so that advancing takes it to the junction
    // where the spur leaves. The two candidates there are piece 2 and the spur; piece 1, just
    // driven, is not counted.
    AI::RoadCursor cursor(&cars, cars.GetSegment(1)->GetStartJunction());
    cursor.SetSegment(cars.GetSegment(1));
    ASSERT_EQ(cursor.Advance(false), 2);
    EXPECT_EQ(cursor.mJunction, spur->GetStartJunction());
    EXPECT_EQ(cursor.PickEasiest(), cars.GetSegment(2));
    // The spur ends in a dead end: whoever takes it turns back.
    cursor.SetSegment(cars.GetSegment(kDemoAiLoopPieces));
    // The cursor still stands at the spur's start from the step before, so this takes it to the
    // far end. With no other road there, the single candidate is the spur itself.
    ASSERT_EQ(cursor.Advance(false), 1);
    EXPECT_EQ(cursor.GetCandidate(0), spur);
}

TEST(AIPaths, CourseDistancesOnTheDemoLoopCountDownToTheStartLine) {
    auto layers = MakeLayers();
    ASSERT_EQ(Load(*layers, BuildAiPaths(DemoAiPaths())).result, AI::PathsLoad::Loaded);
    AI::RoadNetwork& cars = *layers->Get(0);
    const LoopRoad road = DemoLoopRoad();
    // Gives the road's centre at fraction t of the lap, with z negated to match the frame the road
    // points are stored in.
    auto onRoad = [&](float t) {
        float c[3];
        LoopRoadCentre(road, t, c);
        return VECTOR3{c[0], c[1], -c[2]};
    };
    // The start line lies a little past t = 0, where piece 0 begins, so the course does not start
    // at that junction.
    constexpr float kStart = 0.03f;
    const VECTOR3 reference = onRoad(kStart);
    cars.ComputeCourseDistances(&reference, true);
    // Sums the loop's pieces and leaves out the spur, which must not lengthen the course.
    float loop = 0;
    for (int k = 0; k < kDemoAiLoopPieces; ++k) loop += cars.GetSegment(k)->GetLength();
    EXPECT_NEAR(cars.GetCourseLength(), loop, 0.01f);
    // Once round from just past the start line: the distance left falls
    // steadily from the whole lap to nothing.
    float before = cars.GetCourseLength() + 1.0f;
    // Steps 0 and 200 are left out because both fall on the start line itself, where the distance
    // left could be read as a whole lap or as nothing.
    for (int step = 1; step < 200; ++step) {
        const float t = kStart + float(step) / 200.0f;
        // t runs past 1 near the end of the lap: step 199 gives 1.025, which wraps to 0.025, just
        // short of the start line.
        const VECTOR3 p = onRoad(t - std::floor(t));
        int i = -1;
        const AI::Path* s = cars.FindNearestSegment(&p, &i);
        ASSERT_NE(s, nullptr);
        float d = -1;
        ASSERT_TRUE(cars.GetCourseDistance(s, i, &p, &d)) << t;
        EXPECT_LT(d, before) << t;
        // Halfway round, at step 100, half the loop should be left. The tolerance is one hundredth
        // of a lap.
        EXPECT_NEAR(d, loop * (1.0f - float(step) / 200.0f), 0.01f * loop) << t;
        before = d;
    }
    // The spur's dead end counts back from its junction.
    const AI::Path* spur = cars.GetSegment(kDemoAiLoopPieces);
    EXPECT_NEAR(cars.GetJunction(spur->GetEndJunction())->courseDistance,
                cars.GetJunction(spur->GetStartJunction())->courseDistance - spur->GetLength(), 0.01f);
}

TEST(AIPaths, AVersionOtherThanOneIsReportedAndLeavesNoRoad) {
    auto layers = MakeLayers();
    // A good load comes first, so that the first refusal has roads to clear away.
    ASSERT_EQ(Load(*layers, BuildAiPaths(Small())).result, AI::PathsLoad::Loaded);
    EXPECT_FALSE(Empty(*layers));
    for (int32_t version : {0, 2, -1}) {
        AiPathsFile f = Small();
        f.version = version;
        const Loaded loaded = Load(*layers, BuildAiPaths(f));
        EXPECT_EQ(loaded.result, AI::PathsLoad::WrongVersion);
        // The reason must name the version found, as a signed number: -1 has to read "version -1".
        EXPECT_NE(loaded.why.find("version " + std::to_string(version)), std::string::npos) << loaded.why;
        EXPECT_TRUE(loaded.warnings.empty()) << "damaged data is no assertion: " << loaded.warnings;
        EXPECT_TRUE(Empty(*layers));
    }
}

TEST(AIPaths, EveryCutShortFileIsRefusedWhole) {
    const Bytes good = BuildAiPaths(Small());
    auto layers = MakeLayers();
    for (size_t n = 0; n < good.size(); ++n) {
        // The layers are filled again before every cut, so each refusal has to remove existing
        // roads as well as whatever it had read so far.
        ASSERT_EQ(Load(*layers, BuildAiPaths(Small())).result, AI::PathsLoad::Loaded);
        // Keeps the first n bytes. With n = 0 the image is empty, and below 4 even the version is
        // incomplete; both must count as refused, not as a wrong version.
        const Loaded loaded = Load(*layers, Bytes(good.begin(), good.begin() + long(n)));
        EXPECT_EQ(loaded.result, AI::PathsLoad::Refused) << n;
        EXPECT_FALSE(loaded.why.empty()) << n;
        EXPECT_TRUE(loaded.warnings.empty()) << n;
        EXPECT_TRUE(Empty(*layers)) << n;
    }
}

TEST(AIPaths, CountsBeyondTheFileOrTheTablesAreRefused) {
    const Bytes good = BuildAiPaths(Small());
    // Offsets in the small file: version 0, layer 0's list count 4, its two
    // records, its path count 32.
    struct Case {
        const char* what;
        // Byte position of the 32-bit word to overwrite. The last case's 32 + 4 + 32 = 68 skips
        // the path count and the 32 bytes that precede the point count in path "a".
        size_t offset;
        // The new value, written little-endian. 0xFFFFFFFF reads as -1 in a signed count, and
        // 0x10000000 records of 12 bytes would need about 3.2 GB.
        uint32_t word;
        // Text the reason must contain, which shows that the intended check refused the file and
        // not some later one.
        const char* said;
    } cases[] = {
        {"negative list", 4, 0xFFFFFFFFu, "records"},
        {"list past the end", 4, 0x10000000u, "records"},
        {"negative path count", 32, 0xFFFFFFFFu, "paths"},
        {"301 paths", 32, 301, "301 paths"},
        {"points past the end", 32 + 4 + 32, 1000, "past the end"},
    };
    auto layers = MakeLayers();
    for (const Case& c : cases) {
        // Starts from a fresh copy, so that one word at a time is wrong.
        Bytes bad = good;
        SetU32LE(bad, c.offset, c.word);
        const Loaded loaded = Load(*layers, bad);
        EXPECT_EQ(loaded.result, AI::PathsLoad::Refused) << c.what;
        EXPECT_NE(loaded.why.find(c.said), std::string::npos) << c.what << ": " << loaded.why;
        EXPECT_TRUE(Empty(*layers)) << c.what;
    }
}

TEST(AIPaths, ALayerMayMakeThreeHundredJunctionsButNoMore) {
    auto layers = MakeLayers();
    // 150 separate paths need exactly 300 junctions and 151 need 302. The order matters: the
    // refused file meets layers still holding the 150 roads and must empty them.
    for (int paths : {150, 151}) {
        // Apart from each other: two junctions a path.
        AiPathsFile f;
        for (int k = 0; k < paths; ++k)
            f.layers[0].paths.push_back(Straight("x", 10.0f * float(k), 0, 10.0f * float(k), 5));
        const Loaded loaded = Load(*layers, BuildAiPaths(f));
        if (paths == 150) {
            ASSERT_EQ(loaded.result, AI::PathsLoad::Loaded) << loaded.why;
            EXPECT_EQ(layers->Get(0)->GetJunctionCount(), 300);
            EXPECT_EQ(layers->Get(0)->GetSegmentCount(), 150);
        } else {
            EXPECT_EQ(loaded.result, AI::PathsLoad::Refused);
            EXPECT_NE(loaded.why.find("junctions"), std::string::npos) << loaded.why;
            EXPECT_TRUE(Empty(*layers));
        }
    }
}

TEST(AIPaths, PathsOfFewerThanTwoPointsAreLeftOut) {
    AiPathsFile f = Small();
    // These two lie far from the other roads. The copy is made after the resize, so one path has a
    // single point and the other has none.
    AiPath lone = Straight("lone", 500, 0, 600, 0);
    lone.points.resize(1);
    AiPath none = lone;
    none.points.clear();
    // Inserted between "a" and "b", so that a gap in the numbering would show: "b" must become
    // segment 1. Layer 1 loading properly shows that the skipped records were still read past.
    f.layers[0].paths.insert(f.layers[0].paths.begin() + 1, {lone, none});
    auto layers = MakeLayers();
    const Loaded loaded = Load(*layers, BuildAiPaths(f));
    ASSERT_EQ(loaded.result, AI::PathsLoad::Loaded) << loaded.why;
    EXPECT_EQ(layers->Get(0)->GetSegmentCount(), 2);
    EXPECT_STREQ(layers->Get(0)->GetSegment(1)->GetName(), "b");
    EXPECT_EQ(layers->Get(1)->GetSegmentCount(), 1);
}

TEST(AIPaths, TheFileIsReadWholeAndAMissingOneLeavesNoRoad) {
    testsupport::TempDir dir("aipaths");
    const Bytes bytes = BuildAiPaths(Small());
    ASSERT_TRUE(WriteBytesToFile(dir / "aipaths.dat", bytes));
    auto layers = MakeLayers();
    EXPECT_EQ(layers->Load((dir / "aipaths.dat").c_str()), AI::PathsLoad::Loaded);
    EXPECT_EQ(layers->Get(0)->GetSegmentCount(), 2);
    // A layer number out of range, on either side, gives null.
    EXPECT_EQ(layers->Get(2), nullptr);
    EXPECT_EQ(layers->Get(-1), nullptr);
    PRINT_forgetdatafaults();
    // The capture has to exist before the load, or the alert would be missed. The layers still
    // hold the roads loaded above, so the missing file must clear them.
    testsupport::DeviceCapture alert(PRINTDEV_CONSOLE, PRINTCH_ALERT);
    EXPECT_EQ(layers->Load((dir / "none.dat").c_str()), AI::PathsLoad::Missing);
    EXPECT_TRUE(Empty(*layers));
    EXPECT_TRUE(alert.contains({"none.dat", "missing", "the AI has no road"}));
    PRINT_forgetdatafaults();
    // Loaded again so that Clear has roads to remove.
    layers->Load((dir / "aipaths.dat").c_str());
    layers->Clear();
    EXPECT_TRUE(Empty(*layers));
}

TEST(AIPaths, TheDemoLevelsFileIsFoundInItsLevelFolder) {
    EnsureGameHeap();
    testsupport::TempDir dir("aipathslevel");
    std::string error;
    ASSERT_TRUE(WriteDemoTrack(dir / "TRACKS", &error)) << error;
    // LoadLevel is given no path, so the written folder must be entered and the demo track
    // installed before it is called.
    dir.enter();
    Track* track = testsupport::InstallDemoTrackWorld();
    auto layers = MakeLayers();
    EXPECT_EQ(layers->LoadLevel(), AI::PathsLoad::Loaded);
    EXPECT_EQ(layers->Get(0)->GetSegmentCount(), kDemoAiLoopPieces + 1);
    EXPECT_EQ(layers->Get(1)->GetSegmentCount(), kDemoAiLoopPieces);
    // The track list's circuit flag decides the course.
    const AI::Path* first = layers->Get(0)->GetSegment(0);
    // Takes the first segment's fourth point as the start line, a place along the road and not its
    // first point.
    const VECTOR3 start{first->GetPoint(3)->x, first->GetPoint(3)->y, first->GetPoint(3)->z};
    layers->Get(0)->ComputeCourseDistances(&start);
    EXPECT_GT(layers->Get(0)->GetCourseLength(), 1800.0f);
    // With no second argument, ComputeCourseDistances takes the kind of course from this flag. The
    // distances have to be computed again after it changes.
    GetSubsystem<TrackManager>(SLOT_TRACKMANAGER)->GetCurrentTrack()->loop = false;
    layers->Get(0)->ComputeCourseDistances(&start);
    float longest = 0;
    for (int j = 0; j < layers->Get(0)->GetJunctionCount(); ++j)
        longest = std::fmax(longest, layers->Get(0)->GetJunction(j)->courseDistance);
    // On an open course the length is the greatest distance at a junction. Starting the search at
    // 0 passes over junctions without a distance, which hold -1.
    EXPECT_EQ(layers->Get(0)->GetCourseLength(), longest);
    layers->Clear();
    // The world is taken down before the directory is left, the reverse of the order in which they
    // were set up.
    testsupport::RemoveDemoTrackWorld(track);
    dir.leave();
}
