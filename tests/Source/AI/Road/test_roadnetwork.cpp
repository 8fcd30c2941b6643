// The road network: junctions made from segment ends, the cursor's junction
// choice, where a driver is on the road, and the course distances.
#include <gtest/gtest.h>

#include <cmath>

#include "Source/AI/Road/RoadNetwork.h"
#include "Source/World/Level/GOBManager.h"
#include "tests/Source/AI/Road/RoadFixtures.h"
#include "tests/support/LowHeap.h"

using roadtest::Add;
using roadtest::Line;
using roadtest::MakeNetwork;
using roadtest::MakePath;
using roadtest::P;

TEST(RoadNetwork, SegmentEndsCloserThanOneOnEveryAxisShareAJunction) {
    struct Case {
        P gap;
        bool shared;
    } cases[] = {
        {{0.9f, 0.9f, 0.9f}, true},  {{-0.9f, -0.9f, -0.9f}, true}, {{1.0f, 0, 0}, false},
        {{0, 1.0f, 0}, false},       {{0, 0, -1.0f}, false},        {{0.99f, 0, 0}, true},
    };
    for (const Case& c : cases) {
        auto network = MakeNetwork();
        AI::Path* a = Add(*network, MakePath({{0, 0, 0}, {10, 0, 0}}));
        AI::Path* b = Add(*network, MakePath({{10 + c.gap.x, c.gap.y, c.gap.z}, {20, 0, 5}}));
        ASSERT_TRUE(a && b);
        EXPECT_EQ(network->GetJunctionCount(), c.shared ? 3 : 4) << c.gap.x << c.gap.y << c.gap.z;
        EXPECT_EQ(b->GetStartJunction() == a->GetEndJunction(), c.shared);
        const AI::Junction* j = network->GetJunction(a->GetEndJunction());
        ASSERT_NE(j, nullptr);
        EXPECT_EQ(j->segmentCount, c.shared ? 2 : 1);
        // The junction stays where the first end made it.
        EXPECT_EQ(j->x, 10.0f);
    }
}

TEST(RoadNetwork, SegmentsAreListedOnceAtMostEightAJunction) {
    auto network = MakeNetwork();
    // A loop whose ends meet: one junction, listed once.
    AI::Path* loop = Add(*network, MakePath({{0, 0, 0}, {50, 0, 0}, {50, 0, 50}, {0.5f, 0, 0.5f}}));
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(network->GetJunctionCount(), 1);
    EXPECT_EQ(loop->GetStartJunction(), 0);
    EXPECT_EQ(loop->GetEndJunction(), 0);
    EXPECT_EQ(network->GetJunction(0)->segmentCount, 1);
    // Eight more spokes from the same junction: the ninth segment there is
    // kept in the network but not at the junction.
    for (int k = 0; k < 8; ++k) {
        const float a = 0.5f + float(k) * 0.6f;
        ASSERT_NE(Add(*network, MakePath({{0, 0, 0}, {-30 * std::cos(a), 0, -30 * std::sin(a)}})), nullptr);
    }
    EXPECT_EQ(network->GetSegmentCount(), 9);
    EXPECT_EQ(network->GetJunction(0)->segmentCount, 8);
    EXPECT_EQ(network->GetJunction(0)->segments[0], loop);
    // A segment of fewer than 2 points is refused and stays the caller's.
    AI::Path* lone = MakePath({{5, 5, 5}});
    EXPECT_FALSE(network->AddSegment(lone));
    delete lone;
    EXPECT_EQ(network->GetSegmentCount(), 9);
    network->Clear();
    EXPECT_EQ(network->GetSegmentCount(), 0);
    EXPECT_EQ(network->GetJunctionCount(), 0);
    EXPECT_EQ(network->GetSegment(0), nullptr);
}

TEST(RoadNetwork, FindJunctionFindsOrMakesOne) {
    auto network = MakeNetwork();
    Add(*network, MakePath({{0, 0, 0}, {10, 0, 0}}));
    const VECTOR3 near{9.5f, 0.5f, -0.5f}, far{40, 0, 0};
    EXPECT_EQ(network->FindJunction(&near), 1);
    EXPECT_EQ(network->FindJunction(&far), 2);
    EXPECT_EQ(network->GetJunction(2)->segmentCount, 0);
    EXPECT_EQ(network->GetJunction(2)->x, 40.0f);
}

TEST(RoadNetwork, NoSegmentsAnswerNone) {
    auto network = MakeNetwork();
    const VECTOR3 at{1, 2, 3}, heading{1, 0, 0};
    int index = 7;
    EXPECT_EQ(network->FindNearestSegment(&at, &index), nullptr);
    EXPECT_EQ(index, -1);
    AI::RoadCursor cursor(network.get(), 3);
    int direction = 5;
    network->FindRoadPosition(&heading, &at, nullptr, false, &cursor, &index, &direction);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(direction, 0);
    EXPECT_EQ(cursor.mNetwork, nullptr);
    EXPECT_EQ(cursor.mJunction, -1);
    EXPECT_EQ(cursor.mSegment, nullptr);
    network->ComputeCourseDistances(&at, true);
    EXPECT_EQ(network->GetCourseLength(), -1.0f);
}

// A fork: a from J0 to J1, then b (difficulty 3) and c (difficulty 1) on to
// dead ends J2 and J3.
struct Fork {
    std::unique_ptr<AI::RoadNetwork> network = MakeNetwork();
    AI::Path* a = Add(*network, MakePath(Line({0, 0, 0}, {100, 0, 0}, 11), 2));
    AI::Path* b = Add(*network, MakePath(Line({100, 0, 0}, {200, 0, 0}, 11), 3));
    AI::Path* c = Add(*network, MakePath(Line({100, 0, 0}, {150, 0, 80}, 11), 1));
};

TEST(RoadCursor, AdvanceListsTheWaysOnAndTurnsBackAtADeadEnd) {
    Fork f;
    AI::RoadCursor cursor(f.network.get(), 0);
    cursor.SetSegment(f.a);
    cursor.SetSegment(nullptr);  // ignored
    EXPECT_EQ(cursor.mSegment, f.a);
    ASSERT_EQ(cursor.Advance(false), 2);
    EXPECT_EQ(cursor.mJunction, 1);
    EXPECT_EQ(cursor.mSegment, nullptr);
    EXPECT_EQ(cursor.GetCandidate(0), f.b);
    EXPECT_EQ(cursor.GetCandidate(1), f.c);
    EXPECT_EQ(cursor.PickEasiest(), f.c);
    EXPECT_EQ(cursor.mSegment, f.c);
    // At c's dead end the only candidate is c itself, still current.
    ASSERT_EQ(cursor.Advance(false), 1);
    EXPECT_EQ(cursor.mJunction, f.c->GetEndJunction());
    EXPECT_EQ(cursor.GetCandidate(0), f.c);
    EXPECT_EQ(cursor.mSegment, f.c);
    // Turning round on a: back at J1 with every segment there on offer.
    AI::RoadCursor back(f.network.get(), 0);
    back.SetSegment(f.a);
    back.Step();
    EXPECT_EQ(back.mJunction, 0);
    ASSERT_EQ(back.GetCandidateCount(), 1);  // J0 is a dead end
    AI::RoadCursor turn(f.network.get(), 1);
    turn.SetSegment(f.b);
    turn.Step();  // b's other end, then on to J1 with all three
    EXPECT_EQ(turn.mJunction, 1);
    EXPECT_EQ(turn.GetCandidateCount(), 3);
    AI::RoadCursor none(f.network.get(), 0);
    none.mCandidateCount = 2;
    none.Step();
    EXPECT_EQ(none.GetCandidateCount(), 0);
    EXPECT_EQ(none.PickEasiest(), nullptr);
    AI::RoadCursor lost(f.network.get(), -1);
    lost.SetSegment(f.a);
    EXPECT_EQ(lost.Advance(true), 0);
}

TEST(RoadNetwork, FindRoadPositionTakesTheNearestSegmentAndTheHeadingsWay) {
    Fork f;
    struct Case {
        VECTOR3 at, heading;
        AI::Path* Fork::*segment;
        int index, direction, junction;
    } cases[] = {
        {{31, 0, 2}, {1, 5, 0.2f}, &Fork::a, 3, 1, 0},
        {{31, 0, 2}, {-1, 0, 0}, &Fork::a, 3, -1, 1},
        {{170, 0, -1}, {0, 0, 1}, &Fork::b, 7, 1, 1},  // a right angle counts as along
    };
    for (const Case& c : cases) {
        AI::RoadCursor cursor;
        int index = 0, direction = 0;
        f.network->FindRoadPosition(&c.heading, &c.at, nullptr, false, &cursor, &index, &direction);
        EXPECT_EQ(cursor.mSegment, f.*c.segment);
        EXPECT_EQ(cursor.mNetwork, f.network.get());
        EXPECT_EQ(cursor.mJunction, c.junction);
        EXPECT_EQ(cursor.GetCandidateCount(), 0);
        EXPECT_EQ(index, c.index);
        EXPECT_EQ(direction, c.direction);
    }
}

// A square circuit of 1000: four sides of 250 with a point every 10,
// driven J0 (0,0) -> J1 (250,0) -> J2 (250,250) -> J3 (0,250) -> J0.
struct Square {
    std::unique_ptr<AI::RoadNetwork> network = MakeNetwork();
    AI::Path* side[4] = {Add(*network, MakePath(Line({0, 0, 0}, {250, 0, 0}, 26))),
                         Add(*network, MakePath(Line({250, 0, 0}, {250, 0, 250}, 26))),
                         Add(*network, MakePath(Line({250, 0, 250}, {0, 0, 250}, 26))),
                         Add(*network, MakePath(Line({0, 0, 250}, {0, 0, 0}, 26)))};

    float At(int s, float x, float z) const {
        const VECTOR3 p{x, 0, z};
        const int i = side[s]->FindNearestPoint(&p, nullptr);
        float d = 0;
        EXPECT_TRUE(network->GetCourseDistance(side[s], i, &p, &d));
        return d;
    }
};

TEST(RoadNetwork, CourseDistancesOnACircuitCountDownToTheReference) {
    Square sq;
    const VECTOR3 reference{245, 0, 0};  // just behind J1
    sq.network->ComputeCourseDistances(&reference, true);
    EXPECT_NEAR(sq.network->GetCourseLength(), 1000.0f, 1e-3f);
    const float expected[4] = {245, 995, 745, 495};
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(sq.network->GetJunction(j)->courseDistance, expected[j], 1e-3f) << j;
    struct Case {
        int side;
        float x, z, distance;
    } cases[] = {
        {0, 100, 0, 145}, {0, 244, 0, 1},  {0, 248, 0, 997},  // past the reference: near 1000, not below 0
        {1, 250, 100, 895}, {2, 50, 250, 545}, {3, 0, 20, 265},
    };
    for (const Case& c : cases) EXPECT_NEAR(sq.At(c.side, c.x, c.z), c.distance, 1e-2f) << c.side << " " << c.x;
}

TEST(RoadNetwork, CourseDistancesKeepTheReferenceOffTheSegmentEnds) {
    struct Case {
        VECTOR3 reference;
        float j0;
    } cases[] = {{{-5, 0, 0}, 0.1f}, {{0, 0, 0}, 0.1f}, {{252, 0, 0}, 249.9f}};
    for (const Case& c : cases) {
        Square sq;
        sq.network->ComputeCourseDistances(&c.reference, true);
        EXPECT_NEAR(sq.network->GetJunction(0)->courseDistance, c.j0, 1e-3f) << c.reference.x;
        EXPECT_NEAR(sq.network->GetCourseLength(), 1000.0f, 1e-2f);
    }
}

TEST(RoadNetwork, CourseDistancesFromEndToEnd) {
    auto network = MakeNetwork();
    AI::Path* first = Add(*network, MakePath(Line({0, 0, 0}, {100, 0, 0}, 11)));
    AI::Path* second = Add(*network, MakePath(Line({100, 0, 0}, {200, 0, 0}, 11)));
    // A side road off the middle junction, into it (hard) and out of it.
    AI::Path* in = Add(*network, MakePath(Line({100, 0, -60}, {100, 0, 0}, 7), 9));
    AI::Path* out = Add(*network, MakePath(Line({100, 0, 0}, {100, 0, 40}, 5)));
    const VECTOR3 finish{190, 0, 0};
    network->ComputeCourseDistances(&finish, false);
    EXPECT_NEAR(network->GetJunction(second->GetStartJunction())->courseDistance, 90.0f, 1e-3f);
    // The walk back takes the easier of the two ways into the middle junction.
    EXPECT_NEAR(network->GetJunction(first->GetStartJunction())->courseDistance, 190.0f, 1e-3f);
    EXPECT_NEAR(network->GetJunction(in->GetStartJunction())->courseDistance, 150.0f, 1e-3f);
    EXPECT_NEAR(network->GetJunction(out->GetEndJunction())->courseDistance, 50.0f, 1e-3f);
    EXPECT_NEAR(network->GetJunction(second->GetEndJunction())->courseDistance, -10.0f, 1e-3f);
    EXPECT_NEAR(network->GetCourseLength(), 190.0f, 1e-3f);
    const VECTOR3 p{50, 0, 1};
    float d = 0;
    EXPECT_TRUE(network->GetCourseDistance(first, 5, &p, &d));
    EXPECT_NEAR(d, 140.0f, 1e-3f);
    // Before any course is made a segment has no distance.
    auto fresh = MakeNetwork();
    AI::Path* lone = Add(*fresh, MakePath(Line({0, 0, 0}, {100, 0, 0}, 11)));
    EXPECT_FALSE(fresh->GetCourseDistance(lone, 5, &p, &d));
    EXPECT_EQ(d, -1.0f);
    EXPECT_FALSE(network->GetCourseDistance(first, 99, &p, &d));
}

TEST(RoadLocation, TiesALevelPositionToTheNearestDrivePathPoint) {
    EnsureGameHeap();
    // The drive path's points, looked up with the level position's z turned round.
    const float points[] = {0, 0, 0, 10, 0, -5, 10, 0, 5, 40, 0, 0};
    GOBPathRecord drive{};
    drive.kind = 20;
    drive.pointCount = 4;
    drive.points = static_cast<float*>(testsupport::LowCopy(points, sizeof points));
    GOBManager gob;
    gob.mDrivePath = &drive;
    GOBManager* saved = gGOBDatabase;
    gGOBDatabase = &gob;
    const float source[3] = {10.5f, 1, 5};
    AI::Location location;
    EXPECT_EQ(location.mId, 0);
    EXPECT_EQ(location.mDrivePathPoint, 0);
    location.Set(7, source);
    EXPECT_EQ(location.mId, 7);
    EXPECT_EQ(location.mSource, source);
    EXPECT_EQ(location.mX, 10.5f);
    EXPECT_EQ(location.mY, 1.0f);
    EXPECT_EQ(location.mZ, 5.0f);
    EXPECT_EQ(location.mDrivePathPoint, 1);
    location.Set(8, nullptr);
    EXPECT_EQ(location.mId, 8);
    EXPECT_EQ(location.mDrivePathPoint, -1);
    EXPECT_EQ(location.mX, 0.0f);
    EXPECT_EQ(location.mZ, 0.0f);
    gGOBDatabase = nullptr;
    location.Set(9, source);  // no level running: no point
    EXPECT_EQ(location.mDrivePathPoint, -1);
    gGOBDatabase = saved;
    gob.mDrivePath = nullptr;
    testsupport::LowFree(drive.points.get());
}
