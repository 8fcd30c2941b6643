// Road segments: loading a record, distances, frames, placement and the
// nearest-point queries.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>

#include "Source/AI/Road/Path.h"
#include "tests/Source/AI/Road/RoadFixtures.h"
#include "tools/formats/aipaths.h"

using roadtest::Line;
using roadtest::MakePath;
using roadtest::P;

namespace {

// One path record as the file holds it, without the layer around it.
Bytes Record(const AiPath& path) {
    // Both lists and layer 1 stay empty, so the bytes around the record have a fixed size: three
    // 4-byte words before it and two after it, whatever the path holds.
    AiPathsFile file;
    file.layers[0].paths.push_back(path);
    const Bytes all = BuildAiPaths(file);
    // version, list count, path count lead the record; layer 1 follows it.
    return Bytes(all.begin() + 12, all.end() - 8);
}

}  // namespace

TEST(RoadPath, LoadReadsTheRecordAndClampsTheEdges) {
    EnsureGameHeap();
    AiPath record;
    // At 23 characters the name is longer than its 16-byte field, so 15 are kept and the last byte
    // ends the string.
    record.name = "a-very-long-name-indeed";
    record.extra = 0xABCD1234u;
    record.difficulty = 7;
    // The first point has both edges on the wrong side of 0 and the second has them right, so
    // clamping and plain reading are both seen. The points differ by (3, 4, 0), a length of 5.
    record.points = {{1, 2, 3, -2, 3, 0.5f, 30}, {4, 6, 3, 2, -3, -0.5f, 31}};
    const Bytes bytes = Record(record);
    AI::Path path;
    const uint8_t* at = bytes.data();
    char why[200] = "";
    ASSERT_TRUE(path.Load(&at, bytes.data() + bytes.size(), why, sizeof why)) << why;
    // Load moves the read position to just past the record, which is where the next one would
    // begin.
    EXPECT_EQ(at, bytes.data() + bytes.size());
    EXPECT_STREQ(path.GetName(), "a-very-long-nam");  // 16 bytes, always terminated
    EXPECT_EQ(path.mExtra, 0xABCD1234u);
    EXPECT_EQ(path.GetDifficulty(), 7);
    ASSERT_EQ(path.GetPointCount(), 2);
    // edge A below 0 and edge B above 0 are stored as 0.
    EXPECT_EQ(path.GetPoint(0)->edgeA, 0.0f);
    EXPECT_EQ(path.GetPoint(0)->edgeB, 0.0f);
    EXPECT_EQ(path.GetPoint(1)->edgeA, 2.0f);
    EXPECT_EQ(path.GetPoint(1)->edgeB, -3.0f);
    EXPECT_EQ(path.GetPoint(1)->offsetC, -0.5f);
    EXPECT_EQ(path.GetPoint(1)->speed, 31.0f);
    // Distances are worked out in a separate step after loading; the length is read after this
    // call.
    path.ComputeDistances();
    EXPECT_FLOAT_EQ(path.GetLength(), 5.0f);
    EXPECT_FLOAT_EQ(path.GetPoint(1)->distance, 5.0f);
}

TEST(RoadPath, LoadRefusesRecordsThatDoNotFit) {
    EnsureGameHeap();
    AiPath record;
    record.name = "r";
    record.points = {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}};
    const Bytes good = Record(record);
    // Every shorter image is refused with a reason and leaves no points.
    for (size_t n = 0; n < good.size(); ++n) {
        // A new path for every cut, so that no points can be left from an earlier attempt.
        AI::Path path;
        const uint8_t* at = good.data();
        char why[200] = "";
        EXPECT_FALSE(path.Load(&at, good.data() + n, why, sizeof why)) << n;
        EXPECT_NE(why[0], 0) << n;
        EXPECT_EQ(path.GetPointCount(), 0) << n;
        // A refused load leaves the caller's read position where it was.
        EXPECT_EQ(at, good.data()) << n;
    }
    struct Case {
        const char* what;
        // Offsets within the record: the point count is at 32 and the points start at 36, 28 bytes
        // apiece with the speed 24 bytes in. So 36 + 28 + 24 is the second point's speed.
        size_t offset;
        // 0x7FFFFFFF points of 28 bytes come to more than 32 bits can hold, so the size check must
        // not wrap round. The last two words are the float patterns for not-a-number and infinity.
        uint32_t word;
    } cases[] = {
        {"negative point count", 32, 0xFFFFFFFFu},
        {"point count far beyond the bytes", 32, 0x7FFFFFFFu},
        {"x not a number", 36, 0x7FC00000u},
        {"speed infinite", 36 + 28 + 24, 0x7F800000u},
    };
    for (const Case& c : cases) {
        Bytes bad = good;
        SetU32LE(bad, c.offset, c.word);
        AI::Path path;
        const uint8_t* at = bad.data();
        char why[200] = "";
        EXPECT_FALSE(path.Load(&at, bad.data() + bad.size(), why, sizeof why)) << c.what;
        // When the second point is the bad one, the first has to be dropped too.
        EXPECT_EQ(path.GetPointCount(), 0) << c.what;
    }
}

TEST(RoadPath, ALonePointHasNoLengthDirectionOrFrame) {
    std::unique_ptr<AI::Path> path(MakePath({{3, 4, 5}}));
    path->ComputeDistances();
    EXPECT_EQ(path->GetLength(), 0.0f);
    // With no second point there is nothing to measure a direction from, so the result is a zero
    // vector and not the outcome of a division by zero.
    const VECTOR3 d = path->GetDirection(0);
    EXPECT_EQ(d.x, 0.0f);
    EXPECT_EQ(d.y, 0.0f);
    EXPECT_EQ(d.z, 0.0f);
    const AI::RoadFrame f = path->GetFrame(0);
    // The position is still filled in, although the frame has no axes.
    EXPECT_EQ(f.position.x, 3.0f);
    EXPECT_EQ(f.position.z, 5.0f);
    for (const VECTOR3* v : {&f.forward, &f.flatForward, &f.lateral})
        EXPECT_TRUE(v->x == 0.0f && v->y == 0.0f && v->z == 0.0f);
}

TEST(RoadPath, FramesAndTheirReverse) {
    std::unique_ptr<AI::Path> path(MakePath({{0, 0, 0}, {0, 3, 4}, {0, 3, 8}}, 1, 2.0f, 20.0f, 1.0f));
    path->ComputeDistances();
    // Forward is unit; the flat forward drops the climb; lateral is (flat.z, 0, -flat.x).
    const AI::RoadFrame f = path->GetFrame(0);
    // The first piece is (0, 3, 4), of length 5, so forward is (0, 0.6, 0.8). Without the climb it
    // becomes (0, 0, 1), which makes the lateral (1, 0, 0) and puts edge A at x = 2.
    EXPECT_FLOAT_EQ(f.forward.y, 0.6f);
    EXPECT_FLOAT_EQ(f.forward.z, 0.8f);
    EXPECT_FLOAT_EQ(f.flatForward.z, 1.0f);
    EXPECT_FLOAT_EQ(f.lateral.x, 1.0f);
    EXPECT_FLOAT_EQ(f.edgeA.x, 2.0f);
    EXPECT_FLOAT_EQ(f.edgeB.x, -2.0f);
    EXPECT_FLOAT_EQ(f.offsetC.x, 1.0f);
    // The last point looks back along the last piece.
    EXPECT_FLOAT_EQ(path->GetFrame(2).forward.z, 1.0f);
    // ReverseFrame changes the frame in place, so it works on a copy and f stays available for
    // comparison.
    AI::RoadFrame r = f;
    AI::Path::ReverseFrame(&r);
    EXPECT_FLOAT_EQ(r.forward.z, -0.8f);
    EXPECT_FLOAT_EQ(r.lateral.x, -1.0f);
    // The edges swap because the lateral has turned round: edge A, now at x = -2, is still on the
    // side the lateral points to.
    EXPECT_FLOAT_EQ(r.edgeA.x, f.edgeB.x);
    EXPECT_FLOAT_EQ(r.edgeB.x, f.edgeA.x);
}

TEST(RoadPath, PlacementNegatesZAndFacesAlongTheRoad) {
    struct Case {
        std::vector<P> points;
        bool reversed;
        // The physics frame has z the other way round, so a road along +z is expected to head
        // towards -z, and towards +z when reversed.
        float hx, hz;  // expected heading (physics frame)
    } cases[] = {
        {{{0, 0, 0}, {10, 0, 0}}, false, 1, 0},
        {{{0, 0, 0}, {0, 0, 10}}, false, 0, -1},
        {{{0, 0, 0}, {0, 0, 10}}, true, 0, 1},
        {{{0, 0, 0}, {0, 10, 0}}, false, 1, 0},  // straight up: faces along +x
    };
    for (const Case& c : cases) {
        std::unique_ptr<AI::Path> path(MakePath(c.points));
        path->ComputeDistances();
        VECTOR3 position;
        MATRIX3 m;
        // Point 1 is the last of two, so the heading comes from the piece behind it.
        path->GetPlacement(1, c.reversed, &position, &m);
        EXPECT_FLOAT_EQ(position.x, c.points[1].x);
        EXPECT_FLOAT_EQ(position.z, -c.points[1].z);
        // Rows (h.z, 0, -h.x), (0, 1, 0), (h.x, 0, h.z).
        EXPECT_FLOAT_EQ(m.m[6], c.hx);
        EXPECT_FLOAT_EQ(m.m[8], c.hz);
        EXPECT_FLOAT_EQ(m.m[0], c.hz);
        EXPECT_FLOAT_EQ(m.m[2], -c.hx);
        EXPECT_FLOAT_EQ(m.m[4], 1.0f);
    }
}

TEST(RoadPath, NearestPointUsesThePerpendicularToTheNearestPiece) {
    std::unique_ptr<AI::Path> path(MakePath({{0, 0, 0}, {100, 0, 0}, {100, 0, 100}}));
    path->ComputeDistances();
    struct Case {
        VECTOR3 at;
        // The nearer end of the nearest piece: 40 along a piece of 100 gives its start, 60 gives
        // its end.
        int index;
        // The distance to the piece itself, not to the chosen point. Before the start no
        // perpendicular meets the road, so (-6, 0, -8) measures 10 to the first point.
        float distance;
    } cases[] = {
        {{40, 0, 3}, 0, 3.0f},     // beside the first piece, nearer its start
        {{60, 0, -4}, 1, 4.0f},    // nearer its end
        {{103, 0, 70}, 2, 3.0f},   // beside the second piece
        {{-6, 0, -8}, 0, 10.0f},   // before the start: the end point itself
        {{100, 0, 0}, 1, 0.0f},
    };
    for (const Case& c : cases) {
        float d = 0;
        EXPECT_EQ(path->FindNearestPoint(&c.at, &d), c.index) << c.at.x << "," << c.at.z;
        EXPECT_NEAR(d, c.distance, 1e-4f);
    }
    // The nearest point alone, by its own distance.
    const VECTOR3 beside{60, 0, -4};
    // Here the points themselves are compared: point 1 is about 40.2 away and point 0 about 60.1.
    EXPECT_EQ(path->FindNearestPointIndex(&beside), 1);
    AI::Path empty;
    float d = 0;
    EXPECT_EQ(empty.FindNearestPoint(&beside, &d), -1);
    // An empty path reports its failure in both places, with index -1 and distance -1.
    EXPECT_EQ(d, -1.0f);
    EXPECT_EQ(empty.FindNearestPointIndex(&beside), -1);
    EXPECT_EQ(empty.GetFirstPoint(), nullptr);
    EXPECT_EQ(empty.GetLastPoint(), nullptr);
}

TEST(RoadPath, AdvanceByDistanceStopsBeforeAStepItCannotCover) {
    // Six points 10 apart, so a point's index is its distance divided by 10.
    std::unique_ptr<AI::Path> path(MakePath(Line({0, 0, 0}, {50, 0, 0}, 6)));
    path->ComputeDistances();
    struct Case {
        int start;
        float distance;
        // From 0, a distance of 35 covers three steps and the 5 left over is not enough for a
        // fourth; exactly 10 does cover one. A long distance stops at the last point, 5, and a
        // start beyond the path, 7, comes back unchanged.
        int index;
    } cases[] = {{0, 0, 0}, {0, 9.9f, 0}, {0, 10, 1}, {0, 35, 3}, {2, 1000, 5}, {5, 10, 5}, {7, 10, 7}};
    for (const Case& c : cases)
        EXPECT_EQ(path->AdvanceByDistance(c.start, c.distance), c.index) << c.start << " " << c.distance;
}
