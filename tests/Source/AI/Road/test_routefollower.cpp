// The route follower: legs across segment ends, points by offset, the
// target ahead and the road under a car.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Source/AI/Road/RouteFollower.h"
#include "Source/AI/Road/AIPaths.h"
#include "tests/Source/AI/Road/RoadFixtures.h"
#include "tools/demo/demoaipaths.h"
#include "tools/formats/aipaths.h"

using roadtest::Add;
using roadtest::Line;
using roadtest::MakeNetwork;
using roadtest::MakePath;
using roadtest::P;

namespace {

// A vehicle as the follower sees it: its network, type, the segment it
// would take (the first candidate unless told) and its preferred way.
class FakeDriver : public AI::RouteDriver {
public:
    explicit FakeDriver(AI::RoadNetwork* network, int type = 0) : mNetwork(network), mType(type) {}
    AI::RoadNetwork* GetRoadNetwork() override { return mNetwork; }
    int GetDriverType() const override { return mType; }
    AI::Path* ChooseSegment(const AI::RoadCursor& candidates) override {
        ++mChoices;
        mOffered = candidates.GetCandidateCount();
        if (mChoice) {
            for (int i = 0; i < candidates.GetCandidateCount(); ++i)
                if (candidates.GetCandidate(i) == mChoice) return mChoice;
            return nullptr;
        }
        return candidates.GetCandidate(0);
    }
    int GetPreferredDirection() override { return mPreferred; }

    AI::RoadNetwork* mNetwork;
    int mType;
    AI::Path* mChoice = nullptr;
    int mPreferred = 1;
    int mChoices = 0;
    int mOffered = 0;
};

// previous (7 points) -> current (10 points, along +x, 10 apart) -> next
// (6 points); either neighbour joined at its start or at its end.
struct Legs {
    std::unique_ptr<AI::RoadNetwork> network = MakeNetwork();
    AI::Path* previous;
    AI::Path* current;
    AI::Path* next;
    AI::RouteFollower follower;

    Legs(bool previousReversed, bool nextReversed) {
        std::vector<P> before = Line({-60, 0, -30}, {0, 0, 0}, 7);
        std::vector<P> after = Line({90, 0, 0}, {140, 0, 0}, 6);
        if (previousReversed) std::reverse(before.begin(), before.end());
        if (nextReversed) std::reverse(after.begin(), after.end());
        previous = Add(*network, MakePath(before));
        current = Add(*network, MakePath(Line({0, 0, 0}, {90, 0, 0}, 10)));
        next = Add(*network, MakePath(after));
        // Drive the previous segment, then on to the current one.
        FakeDriver driver(network.get());
        driver.mChoice = current;
        const int into = current->GetStartJunction();
        const bool prevForward = previous->GetEndJunction() == into;
        AI::RoadCursor cursor(network.get(), prevForward ? previous->GetStartJunction() : previous->GetEndJunction());
        cursor.SetSegment(previous);
        follower.SetRoute(cursor, prevForward ? 0 : previous->GetPointCount() - 1, prevForward ? 1 : -1, &driver);
        driver.mChoice = next;
        AI::RoadCursor on(network.get(), into);
        on.SetSegment(current);
        follower.SetRoute(on, 0, 1, &driver);
    }
    void At(int index) { follower.mCurrent.pointIndex = index; }
};

}  // namespace

TEST(RouteFollower, SettingARouteKeepsTheLegItCameFrom) {
    Legs legs(false, false);
    const AI::RouteFollower& f = legs.follower;
    EXPECT_EQ(f.Previous().segment, legs.previous);
    EXPECT_EQ(f.Previous().direction, 1);
    EXPECT_EQ(f.Current().segment, legs.current);
    EXPECT_EQ(f.Next().segment, legs.next);
    EXPECT_EQ(f.Next().pointIndex, 0);
    EXPECT_EQ(f.Next().direction, 1);
    EXPECT_EQ(f.GetLookOffset(), 1);
    // Joined at its end, the next leg is driven against its points.
    Legs back(false, true);
    EXPECT_EQ(back.follower.Next().pointIndex, back.next->GetPointCount() - 1);
    EXPECT_EQ(back.follower.Next().direction, -1);
    // A route on a segment that was not the next one forgets the previous leg.
    FakeDriver driver(legs.network.get());
    AI::RoadCursor cursor(legs.network.get(), legs.previous->GetStartJunction());
    cursor.SetSegment(legs.previous);
    legs.follower.SetRoute(cursor, 2, 1, &driver);
    EXPECT_EQ(legs.follower.Previous().segment, nullptr);
    EXPECT_EQ(legs.follower.Previous().direction, 0);
}

TEST(RouteFollower, LocateAcrossLegs) {
    struct Case {
        bool previousReversed, nextReversed;
        int at, offset;
        int leg;  // 0 previous, 1 current, 2 next
        int index;
    } cases[] = {
        {false, false, 9, 2, 2, 2},  // past the end: the next leg's point 2
        {false, true, 9, 2, 2, 3},   // joined at its end: count - 3
        {false, false, 9, 1, 2, 1},
        {false, false, 8, 1, 1, 9},
        {false, false, 4, -3, 1, 1},
        {false, false, 0, -2, 0, 4},  // behind: previous joined at its end, count - 3
        {true, false, 0, -2, 0, 2},   // previous joined at its start
        {false, false, 9, 100, 2, 5},  // beyond the next leg: its last point
        {false, true, 9, 100, 2, 0},
        {false, false, 0, -100, 0, 0},
    };
    for (const Case& c : cases) {
        Legs legs(c.previousReversed, c.nextReversed);
        legs.At(c.at);
        int index = -7;
        const AI::RouteLeg* leg = legs.follower.Locate(c.offset, &index);
        const AI::RouteLeg* want[3] = {&legs.follower.Previous(), &legs.follower.Current(), &legs.follower.Next()};
        EXPECT_EQ(leg, want[c.leg]) << c.at << " " << c.offset;
        EXPECT_EQ(index, c.index) << c.at << " " << c.offset;
        EXPECT_EQ(legs.follower.GetPointAt(c.offset), leg->segment->GetPoint(index));
        EXPECT_EQ(legs.follower.GetSegmentAt(c.offset), leg->segment);
    }
}

TEST(RouteFollower, LocateWithoutALegThereStaysOnTheCurrentSegment) {
    Legs legs(false, false);
    legs.At(9);
    legs.follower.ClearNext();
    int index = 0;
    EXPECT_EQ(legs.follower.Locate(2, &index), &legs.follower.Current());
    EXPECT_EQ(index, 9);
    legs.At(1);
    legs.follower.mPrevious.Clear();
    EXPECT_EQ(legs.follower.Locate(-3, &index), &legs.follower.Current());
    EXPECT_EQ(index, 0);
    // Driving against the points, ahead is lower indices.
    legs.follower.mCurrent.direction = -1;
    legs.At(5);
    EXPECT_EQ(legs.follower.Locate(2, &index), &legs.follower.Current());
    EXPECT_EQ(index, 3);
    // An empty follower answers with no point.
    AI::RouteFollower empty;
    EXPECT_EQ(empty.GetPointAt(0), nullptr);
    EXPECT_EQ(empty.GetCurrentPoint(), nullptr);
    EXPECT_FALSE(empty.HasSegment());
}

TEST(RouteFollower, PointsAheadAndBehindCountAcrossLegs) {
    Legs legs(false, false);
    legs.At(3);
    EXPECT_EQ(legs.follower.PointsAhead(0), 6 + 10 - 3);
    EXPECT_EQ(legs.follower.PointsAhead(4), 4);
    EXPECT_EQ(legs.follower.PointsBehind(0), -(3 + 7));
    EXPECT_EQ(legs.follower.PointsBehind(-2), -2);
    legs.follower.mCurrent.direction = -1;
    EXPECT_EQ(legs.follower.PointsAhead(0), 3 + 6);
    EXPECT_EQ(legs.follower.PointsBehind(0), -(10 + 7 - 3));
    const AI::RoadPoint* p = legs.follower.GetCurrentPoint();
    EXPECT_EQ(legs.follower.EdgeForDirection(p), p->edgeA);
    legs.follower.mCurrent.direction = 1;
    EXPECT_EQ(legs.follower.EdgeForDirection(p), p->edgeB);
    EXPECT_FLOAT_EQ(legs.follower.DistanceAlongCurrent(false), 30.0f);
    EXPECT_FLOAT_EQ(legs.follower.DistanceAlongCurrent(true), 60.0f);
}

// One straight segment along +x, a point every 10 with speeds 10, 12, 14 ...
// and the racing line 1 to the lateral side; it ends in a dead end.
struct StraightRun {
    std::unique_ptr<AI::RoadNetwork> network = MakeNetwork();
    AI::Path* road;
    AI::RouteFollower follower;
    FakeDriver driver{network.get()};

    StraightRun() {
        EnsureGameHeap();
        std::vector<AI::RoadPoint> points;
        for (int i = 0; i < 8; ++i)
            points.push_back({10.0f * float(i), 0, 0, 6, -6, 1.0f, 10.0f + 2.0f * float(i), 0});
        road = new AI::Path();
        road->SetPoints(points.data(), int(points.size()));
        Add(*network, road);
        AI::RoadCursor cursor(network.get(), road->GetStartJunction());
        cursor.SetSegment(road);
        follower.SetRoute(cursor, 2, 1, &driver);
    }
};

TEST(RouteFollower, ADeadEndTurnsTheNextLegBack) {
    StraightRun s;
    EXPECT_EQ(s.driver.mOffered, 0);
    EXPECT_EQ(s.follower.Next().segment, s.road);
    EXPECT_EQ(s.follower.Next().direction, -1);
    EXPECT_EQ(s.follower.Next().pointIndex, s.road->GetPointCount() - 1);
    // Reversing exchanges the legs and turns each round.
    s.follower.Reverse();
    EXPECT_EQ(s.follower.Current().direction, -1);
    EXPECT_EQ(s.follower.Previous().segment, s.road);
    EXPECT_EQ(s.follower.Previous().direction, 1);
    EXPECT_EQ(s.follower.Next().segment, nullptr);
}

TEST(RouteFollower, FindPointAheadInterpolatesBetweenPoints) {
    StraightRun s;
    struct Case {
        float carX, distance;
        bool reversed;
        float x, speed;
        int pointIndex;
    } cases[] = {
        // The target is the distance beyond the car, wherever the car is
        // about its current point (point 2, at 20).
        {23, 15, false, 38, 0.2f * 16 + 0.8f * 18, 4},
        {20, 11, false, 31, 0.9f * 16 + 0.1f * 18, 4},
        {20, 0.5f, false, 20.5f, 0.95f * 14 + 0.05f * 16, 3},
        {28, 5, false, 33, 0.7f * 16 + 0.3f * 18, 4},
        // Short of the point by more than the distance: back from the point
        // towards the one behind.
        {12, 5, false, 17, 0.3f * 12 + 0.7f * 14, 2},
        // Reversed counts the other way: 12 beyond point 2.
        {23, 15, true, 32, 0.8f * 16 + 0.2f * 18, 4},
    };
    for (const Case& c : cases) {
        const VECTOR3 car{c.carX, 0, 0};
        VECTOR3 target{};
        float speed = 0;
        AI::RoadPoint* point = nullptr;
        AI::RoadFrame frame{};
        ASSERT_TRUE(s.follower.FindPointAhead(&car, c.distance, c.reversed, &target, &speed, &point, &frame));
        EXPECT_NEAR(frame.position.x, c.x, 1e-3f) << c.carX << " " << c.distance;
        EXPECT_NEAR(speed, c.speed, 1e-3f) << c.carX << " " << c.distance;
        EXPECT_EQ(point, s.road->GetPoint(c.pointIndex));
        // The target is on the racing line: lateral (flat.z, 0, -flat.x) = (0, 0, -1).
        EXPECT_NEAR(target.x, c.x, 1e-3f);
        EXPECT_NEAR(target.z, -1.0f, 1e-4f);
        EXPECT_NEAR(frame.forward.x, 1.0f, 1e-5f);
        EXPECT_NEAR(frame.edgeA.z, -6.0f, 1e-4f);
    }
    const VECTOR3 car{20, 0, 0};
    VECTOR3 target{};
    float speed = 5;
    EXPECT_FALSE(s.follower.FindPointAhead(&car, -1, false, &target, &speed, nullptr, nullptr));
    EXPECT_EQ(speed, 0.0f);
    AI::RouteFollower empty;
    EXPECT_FALSE(empty.FindPointAhead(&car, 10, false, &target, &speed, nullptr, nullptr));
}

// The point the walk along the route's points reaches `metres` (measured
// flat) beyond `from`, which lies on the chord from point n0 - 1 to n0.
VECTOR3 followerDemoWalk(const AI::RouteFollower& route, int n0, VECTOR3 from, float metres) {
    for (int n = n0;; ++n) {
        const AI::RoadPoint* q = route.GetPointAt(n);
        const VECTOR3 to{q->x, q->y, q->z};
        const float step = std::hypot(to.x - from.x, to.z - from.z);
        if (step >= metres || n > 200) {
            const float r = step > 0.0f ? metres / step : 0.0f;
            return {from.x + (to.x - from.x) * r, from.y + (to.y - from.y) * r, from.z + (to.z - from.z) * r};
        }
        metres -= step;
        from = to;
    }
}

// On the demo loop, wherever a car is about its route's current point (short
// of it or past it, by up to nearly a point's spacing), the look-ahead target
// lies the asked distance beyond the car along the road, never behind it.
TEST(RouteFollower, OnTheDemoRoadTheTargetIsTheDistanceBeyondTheCar) {
    auto layers = roadtest::MakeLayers();
    const Bytes file = BuildAiPaths(DemoAiPaths());
    char why[256] = "";
    ASSERT_EQ(AI::LoadPathsImage(file.data(), file.size(), layers->Get(0), layers->Get(1), why, sizeof why),
              AI::PathsLoad::Loaded)
        << why;
    AI::RoadNetwork* cars = layers->Get(0);
    FakeDriver driver{cars};
    const float pasts[] = {-0.9f, -0.4f, 0.0f, 0.3f, 0.6f, 0.9f};  // of the spacing to the neighbour point
    const float distances[] = {3.0f, 12.0f, 40.0f, 90.0f};
    int checked = 0;
    for (int piece = 0; piece < kDemoAiLoopPieces; ++piece) {
        AI::Path* road = cars->GetSegment(piece);
        for (int index : {1, road->GetPointCount() / 2, road->GetPointCount() - 2}) {
            AI::RoadCursor cursor(cars, road->GetStartJunction());
            cursor.SetSegment(road);
            AI::RouteFollower route;
            route.SetRoute(cursor, index, 1, &driver);
            for (float past : pasts) {
                // The car on the chord to the point ahead (past > 0) or from the point behind.
                const int n0 = past > 0.0f ? 1 : 0;
                const AI::RoadPoint* a = route.GetPointAt(past > 0.0f ? 0 : -1);
                const AI::RoadPoint* b = route.GetPointAt(past > 0.0f ? 1 : 0);
                const float r = past > 0.0f ? past : 1.0f + past;
                const VECTOR3 car{a->x + (b->x - a->x) * r, a->y + (b->y - a->y) * r, a->z + (b->z - a->z) * r};
                for (float D : distances) {
                    VECTOR3 target{};
                    AI::RoadFrame frame{};
                    ASSERT_TRUE(route.FindPointAhead(&car, D, false, &target, nullptr, nullptr, &frame));
                    const VECTOR3 want = followerDemoWalk(route, n0, car, D);
                    const float miss = std::hypot(frame.position.x - want.x, frame.position.z - want.z);
                    EXPECT_LT(miss, 0.5f) << "piece " << piece << " point " << index << " past " << past << " D " << D;
                    const float ahead = (frame.position.x - car.x) * (b->x - a->x) + (frame.position.z - car.z) * (b->z - a->z);
                    EXPECT_GT(ahead, 0.0f) << "behind the car: piece " << piece << " point " << index << " past " << past
                                           << " D " << D;
                    ++checked;
                }
            }
        }
    }
    EXPECT_EQ(checked, kDemoAiLoopPieces * 3 * 6 * 4);
}

TEST(RouteFollower, WalkAheadKeepsTheOffsetItReached) {
    StraightRun s;
    AI::RoadPoint* reached = nullptr;
    EXPECT_FLOAT_EQ(s.follower.Probe(25, &reached), 30.0f);
    EXPECT_EQ(reached, s.road->GetPoint(5));
    EXPECT_EQ(s.follower.GetLookOffset(), 1);
    EXPECT_FLOAT_EQ(s.follower.WalkAhead(25, &reached), 30.0f);
    EXPECT_EQ(s.follower.GetLookOffset(), 3);
    EXPECT_EQ(s.follower.GetLookPoint(), s.road->GetPoint(5));
    VECTOR3 at{};
    EXPECT_FLOAT_EQ(s.follower.DistanceToFork(15, &at), 20.0f);
    EXPECT_FLOAT_EQ(at.x, 40.0f);
}

TEST(RouteFollower, DistanceToForkStopsAtAJunctionWithWaysToChoose) {
    auto network = MakeNetwork();
    AI::Path* in = Add(*network, MakePath(Line({0, 0, 0}, {50, 0, 0}, 6)));
    Add(*network, MakePath(Line({50, 0, 0}, {100, 0, 0}, 6)));
    Add(*network, MakePath(Line({50, 0, 0}, {50, 0, 50}, 6)));
    FakeDriver driver(network.get());
    AI::RouteFollower follower;
    AI::RoadCursor cursor(network.get(), in->GetStartJunction());
    cursor.SetSegment(in);
    follower.SetRoute(cursor, 1, 1, &driver);
    EXPECT_EQ(driver.mOffered, 2);
    VECTOR3 at{};
    EXPECT_FLOAT_EQ(follower.DistanceToFork(200, &at), 40.0f);
    EXPECT_FLOAT_EQ(at.x, 50.0f);
}

TEST(RouteFollower, TheRoadUnderTheCarIncludesItsEdges) {
    Legs legs(false, false);
    legs.At(9);
    struct Case {
        VECTOR3 at;
        int which;  // 0 none, 1 current, 2 next
    } cases[] = {
        {{95, 0, 0}, 2},     {{95, 0, -5}, 2},  // the edge of the road ahead counts as on it
        {{90, 0, 0}, 2},                        // the line between the two quads: ahead
        {{95, 0, -5.1f}, 0}, {{85, 0, 4}, 1},   {{75, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        AI::Path* want[3] = {nullptr, legs.current, legs.next};
        EXPECT_EQ(legs.follower.FindSegmentUnder(&c.at), want[c.which]) << c.at.x << " " << c.at.z;
    }
    legs.follower.ClearNext();
    const VECTOR3 ahead{95, 0, 0};
    EXPECT_EQ(legs.follower.FindSegmentUnder(&ahead), nullptr);
}

TEST(RouteFollower, InitFindsTheRoadAndTheWayToDrive) {
    Legs legs(false, false);
    const VECTOR3 at{41, 0, 1}, against{-1, 0, 0};
    struct Case {
        int type, preferred, direction;
    } cases[] = {{3, 1, -1}, {7, 1, -1}, {0, 1, 1}, {4, -1, -1}};
    for (const Case& c : cases) {
        FakeDriver driver(legs.network.get(), c.type);
        driver.mPreferred = c.preferred;
        AI::RouteFollower f;
        f.Init(legs.network.get(), &against, &at, &driver);
        EXPECT_EQ(f.Current().segment, legs.current) << c.type;
        EXPECT_EQ(f.Current().pointIndex, 4);
        EXPECT_EQ(f.Current().direction, c.direction) << c.type;
        EXPECT_EQ(f.GetLookOffset(), 1);
        EXPECT_NE(f.Next().segment, nullptr);
        EXPECT_TRUE(f.SnapToNearest(&at));
    }
    AI::RouteFollower none;
    EXPECT_FALSE(none.SnapToNearest(&at));
}

TEST(RouteFollower, VectorHelpers) {
    float v[3] = {1, 2, 3}, out[3];
    EXPECT_EQ(AI::Vec3Scale(out, v, -2), out);
    EXPECT_EQ(out[2], -6.0f);
    AI::Vec3Clear(v);
    EXPECT_TRUE(v[0] == 0 && v[1] == 0 && v[2] == 0);
}
