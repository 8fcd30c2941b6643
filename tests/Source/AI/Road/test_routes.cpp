// Shortest routes over the road network.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>

#include "Source/AI/Road/RoadNetwork.h"
#include "Source/AI/Road/RouteGraph.h"
#include "tests/Source/AI/Road/RoadFixtures.h"

using roadtest::Add;
using roadtest::Line;
using roadtest::MakeNetwork;
using roadtest::MakePath;
using roadtest::P;

namespace {

std::vector<AI::Path*> Segments(const AI::Route& route) {
    std::vector<AI::Path*> out;
    for (int i = 0; i < route.GetCount(); ++i) out.push_back(route.Get(i));
    return out;
}

// The search as a plain scan: every round the cheapest unvisited node, the
// first in node order of equals; then back from the goal over the first edge
// a cheapest way can have come by.
struct ScanResult {
    std::vector<float> cost;
};

ScanResult ScanAll(const AI::RouteGraph& graph, int start) {
    const int n = graph.GetNodeCount();
    ScanResult r;
    r.cost.assign(size_t(n), FLT_MAX);
    std::vector<bool> visited(size_t(n), false);
    r.cost[size_t(start)] = 0.0f;
    for (;;) {
        int pick = -1;
        for (int i = 0; i < n; ++i)
            if (!visited[size_t(i)] && (pick < 0 || r.cost[size_t(i)] < r.cost[size_t(pick)])) pick = i;
        if (pick < 0) break;
        visited[size_t(pick)] = true;
        const AI::RouteNode* node = graph.GetNode(pick);
        for (int e = 0; e < node->edgeCount; ++e) {
            const int m = int(node->edges[e].neighbour - graph.GetNode(0));
            const float x = r.cost[size_t(pick)] + node->edges[e].segment->GetLength() + 0.01f;
            if (r.cost[size_t(m)] > x) r.cost[size_t(m)] = x;
        }
    }
    return r;
}

std::vector<AI::Path*> ScanRoute(const AI::RouteGraph& graph, const ScanResult& r, int start, int goal) {
    std::vector<AI::Path*> back;
    if (!(r.cost[size_t(goal)] < FLT_MAX) || goal == start) return back;
    int at = goal;
    while (at != start) {
        const AI::RouteNode* node = graph.GetNode(at);
        int from = -1;
        for (int e = 0; e < node->edgeCount && from < 0; ++e) {
            const int m = int(node->edges[e].neighbour - graph.GetNode(0));
            const float reach = r.cost[size_t(at)] + 0.01f;
            if (m != at && r.cost[size_t(m)] + node->edges[e].segment->GetLength() + 0.01f <= reach) {
                from = m;
                back.push_back(node->edges[e].segment);
            }
        }
        if (from < 0) return {};
        at = from;
    }
    return std::vector<AI::Path*>(back.rbegin(), back.rend());
}

}  // namespace

TEST(RoadRoutes, ThreeSegmentsOfTenCostThirtyPointZeroThree) {
    auto network = MakeNetwork();
    AI::Path* s[3];
    for (int k = 0; k < 3; ++k) s[k] = Add(*network, MakePath(Line({10.0f * float(k), 0, 0}, {10.0f * float(k + 1), 0, 0}, 3)));
    AI::Route route;
    EXPECT_NEAR(network->ShortestRoute(0, 3, &route), 30.03f, 1e-4f);
    EXPECT_EQ(Segments(route), (std::vector<AI::Path*>{s[0], s[1], s[2]}));
    EXPECT_NEAR(network->ShortestRoute(3, 0, &route), 30.03f, 1e-4f);
    EXPECT_EQ(Segments(route), (std::vector<AI::Path*>{s[2], s[1], s[0]}));
    EXPECT_EQ(network->ShortestRoute(2, 2, &route), 0.0f);
    EXPECT_EQ(route.GetCount(), 0);
}

TEST(RoadRoutes, OfParallelSegmentsTheCheaperThenTheFirstIsTaken) {
    struct Case {
        std::vector<P> first, second;
        int taken;  // 0 first, 1 second
    } cases[] = {
        {{{0, 0, 0}, {100, 0, 0}}, {{0, 0, 0}, {50, 0, 0}, {100, 0, 0}}, 0},       // equal lengths
        {{{0, 0, 0}, {50, 30, 0}, {100, 0, 0}}, {{0, 0, 0}, {100, 0, 0}}, 1},      // the second is shorter
        {{{0, 0, 0}, {100, 0, 0}}, {{100, 0, 0}, {50, 0, 20}, {0, 0, 0}}, 0},      // one runs the other way
    };
    for (const Case& c : cases) {
        auto network = MakeNetwork();
        AI::Path* paths[2] = {Add(*network, MakePath(c.first)), Add(*network, MakePath(c.second))};
        AI::Route route;
        for (int goal : {0, 1}) {
            const float cost = network->ShortestRoute(1 - goal, goal, &route);
            EXPECT_NEAR(cost, paths[c.taken]->GetLength() + 0.01f, 1e-3f);
            EXPECT_EQ(Segments(route), std::vector<AI::Path*>{paths[c.taken]}) << c.taken << " to " << goal;
        }
    }
}

TEST(RoadRoutes, AGoalOutOfReachCostsFltMaxWithNoRoute) {
    auto network = MakeNetwork();
    Add(*network, MakePath({{0, 0, 0}, {10, 0, 0}}));
    Add(*network, MakePath({{50, 0, 0}, {60, 0, 0}}));
    AI::Route route;
    route.Append(nullptr);
    EXPECT_EQ(network->ShortestRoute(0, 3, &route), FLT_MAX);
    EXPECT_EQ(route.GetCount(), 0);
    // Junctions that do not exist are out of reach too.
    EXPECT_EQ(network->ShortestRoute(0, 99, &route), FLT_MAX);
    EXPECT_EQ(network->ShortestRoute(-1, 1, &route), FLT_MAX);
    EXPECT_EQ(route.GetCount(), 0);
}

TEST(RoadRoutes, TheGraphFollowsChangesToTheNetwork) {
    auto network = MakeNetwork();
    Add(*network, MakePath({{0, 0, 0}, {10, 0, 0}}));
    AI::Route route;
    EXPECT_EQ(network->ShortestRoute(0, 1, &route), 10.01f);
    EXPECT_FALSE(network->mDirty);
    Add(*network, MakePath({{10, 0, 0}, {10, 0, 10}}));
    EXPECT_TRUE(network->mDirty);
    EXPECT_NEAR(network->ShortestRoute(0, 2, &route), 20.02f, 1e-4f);
    network->Clear();
    EXPECT_EQ(network->ShortestRoute(0, 2, &route), FLT_MAX);
}

// J0 -a(100)- J1 -b(100)- J2, with points every 10.
struct Chain {
    std::unique_ptr<AI::RoadNetwork> network = MakeNetwork();
    AI::Path* a = Add(*network, MakePath(Line({0, 0, 0}, {100, 0, 0}, 11)));
    AI::Path* b = Add(*network, MakePath(Line({100, 0, 0}, {200, 0, 0}, 11)));
};

TEST(RoadRoutes, FromARoadPointLeavingByTheCheaperEnd) {
    Chain c;
    AI::Route route;
    int leaving = 0;
    // From 30 along a to J2: out by a's end, 70 + 100.01.
    EXPECT_NEAR(c.network->RouteFromPoint(c.a, 3, 2, &route, &leaving), 170.01f, 1e-3f);
    EXPECT_EQ(leaving, 1);
    EXPECT_EQ(Segments(route), std::vector<AI::Path*>{c.b});
    // From 30 along b back to J0: out by b's start.
    EXPECT_NEAR(c.network->RouteFromPoint(c.b, 3, 0, &route, &leaving), 130.01f, 1e-3f);
    EXPECT_EQ(leaving, 1);
    EXPECT_EQ(Segments(route), std::vector<AI::Path*>{c.a});
    // From the middle of a to J0: its start; equal ways keep the start.
    EXPECT_NEAR(c.network->RouteFromPoint(c.a, 5, 0, &route, &leaving), 50.0f, 1e-3f);
    EXPECT_EQ(leaving, 0);
    EXPECT_EQ(route.GetCount(), 0);
}

TEST(RoadRoutes, BetweenRoadPointsTheCheapestOfFourWays) {
    Chain c;
    AI::Route route;
    int leaving = 0;
    // On one segment: along it, no route, no junction.
    EXPECT_EQ(c.network->RouteBetweenPoints(c.a, 4, c.a, 1, &route, &leaving), 30.0f);
    EXPECT_EQ(leaving, -1);
    EXPECT_EQ(route.GetCount(), 0);
    // a at 30 to b at 20: a's end is b's start, 70 + 0 + 20.
    EXPECT_NEAR(c.network->RouteBetweenPoints(c.a, 3, c.b, 2, &route, &leaving), 90.0f, 1e-3f);
    EXPECT_EQ(leaving, 1);
    EXPECT_EQ(route.GetCount(), 0);
    // With a third segment on from J2, reached over b.
    AI::Path* d = Add(*c.network, MakePath(Line({200, 0, 0}, {200, 0, 100}, 11)));
    EXPECT_NEAR(c.network->RouteBetweenPoints(c.a, 3, d, 4, &route, &leaving), 70 + 100.01f + 40, 1e-3f);
    EXPECT_EQ(leaving, 1);
    EXPECT_EQ(Segments(route), std::vector<AI::Path*>{c.b});
    EXPECT_NEAR(c.network->RouteBetweenPoints(d, 4, c.a, 3, &route, &leaving), 40 + 100.01f + 70, 1e-3f);
    EXPECT_EQ(leaving, d->GetStartJunction());
    EXPECT_EQ(Segments(route), std::vector<AI::Path*>{c.b});
}

TEST(RoadRoutes, BetweenPositionsProjectedOntoTheRoad) {
    Chain c;
    AI::Route route;
    int leaving = 0;
    const VECTOR3 onA{35, 0, 4}, onB{118, 0, -2}, behind{12, 0, 0};
    EXPECT_NEAR(c.network->RouteBetweenPositions(c.a, 3, &onA, c.b, 2, &onB, &route, &leaving), 65 + 18.0f, 1e-3f);
    EXPECT_EQ(leaving, 1);
    // On one segment the distance is signed: negative when the goal is behind.
    EXPECT_NEAR(c.network->RouteBetweenPositions(c.a, 3, &onA, c.a, 1, &behind, &route, &leaving), -23.0f, 1e-3f);
    EXPECT_EQ(leaving, -1);
    EXPECT_NEAR(c.network->RouteBetweenPositions(c.a, 1, &behind, c.a, 3, &onA, &route, &leaving), 23.0f, 1e-3f);
}

// The search visits the nodes as a scan for the cheapest would and gives the
// scan's costs and routes, ties and all, on networks full of equal ways.
TEST(RoadRoutes, TheSearchMatchesTheScanOnGridsWithManyTies) {
    std::mt19937 random(1234);
    for (int round = 0; round < 12; ++round) {
        auto network = MakeNetwork();
        constexpr int kSide = 14;  // 196 junctions
        auto at = [](int i) { return P{10.0f * float(i % kSide), 0.0f, 10.0f * float(i / kSide)}; };
        // Junctions in a shuffled order, so that node order and position differ.
        std::vector<int> order(kSide * kSide);
        for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
        std::shuffle(order.begin(), order.end(), random);
        for (int i : order) {
            const P p = at(i);
            const VECTOR3 v{p.x, p.y, p.z};
            network->FindJunction(&v);
        }
        std::uniform_int_distribution<int> coin(0, 2);
        for (int i = 0; i < kSide * kSide && network->GetSegmentCount() < AI::kMaxSegments; ++i) {
            const int x = i % kSide, z = i / kSide;
            if (x + 1 < kSide && coin(random) != 0) Add(*network, MakePath({at(i), at(i + 1)}));
            if (z + 1 < kSide && coin(random) == 0 && network->GetSegmentCount() < AI::kMaxSegments)
                Add(*network, MakePath({at(i + kSide), at(i)}));  // some run the other way
        }
        network->EnsureGraph();
        const AI::RouteGraph& graph = network->GetGraph();
        ASSERT_EQ(graph.GetNodeCount(), kSide * kSide);
        for (int start : {0, 77, kSide * kSide - 1}) {
            const ScanResult scan = ScanAll(graph, start);
            for (int goal = 0; goal < graph.GetNodeCount(); ++goal) {
                AI::Route route;
                const float cost = network->ShortestRoute(start, goal, &route);
                ASSERT_EQ(cost, scan.cost[size_t(goal)]) << round << " " << start << "->" << goal;
                ASSERT_EQ(Segments(route), ScanRoute(graph, scan, start, goal)) << round << " " << start << "->" << goal;
            }
        }
    }
}
