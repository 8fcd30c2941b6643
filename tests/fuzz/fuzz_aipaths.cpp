// Arbitrary bytes as "aipaths.dat": whatever the loader accepts must make
// networks whose segments all hold their points and name junctions that
// exist, and the drivers' questions of them must stay inside the tables.
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Source/AI/Road/AIPaths.h"
#include "Source/AI/Road/RouteFollower.h"
#include "nixa/print.h"
#include "tests/Source/TestHeap.h"

namespace {

void quiet(const char*, ...) {}

// A driver that takes the first way offered.
class FirstWay : public AI::RouteDriver {
public:
    // The driver keeps the network pointer without owning it, so the network has to outlive the
    // driver.
    explicit FirstWay(AI::RoadNetwork* network) : mNetwork(network) {}
    AI::RoadNetwork* GetRoadNetwork() override { return mNetwork; }
    int GetDriverType() const override { return 0; }
    AI::Path* ChooseSegment(const AI::RoadCursor& candidates) override { return candidates.GetCandidate(0); }
    int GetPreferredDirection() override { return 1; }

private:
    AI::RoadNetwork* mNetwork;
};

// Aborts on a network that breaks its table limits or junction names, then puts a driver's
// questions to it. Most answers are ignored, because what matters is that asking them stays inside
// the tables.
void check(AI::RoadNetwork& network) {
    const int junctions = network.GetJunctionCount();
    if (junctions > AI::kRouteNodes || network.GetSegmentCount() > AI::kMaxSegments) std::abort();
    for (int i = 0; i < network.GetSegmentCount(); ++i) {
        const AI::Path* s = network.GetSegment(i);
        if (s->GetPointCount() < 2 || s->GetStartJunction() < 0 || s->GetStartJunction() >= junctions ||
            s->GetEndJunction() < 0 || s->GetEndJunction() >= junctions)
            std::abort();
    }
    // An accepted network may be empty. Leaving here keeps the index of the last segment from
    // becoming -1.
    if (network.GetSegmentCount() == 0) return;
    AI::Path* first = network.GetSegment(0);
    AI::Path* last = network.GetSegment(network.GetSegmentCount() - 1);
    // With at least two points checked above, half the count is a valid index: 2 points give 1, 5
    // points give 2.
    const AI::RoadPoint* p = first->GetPoint(first->GetPointCount() / 2);
    const VECTOR3 at{p->x, p->y, p->z}, heading{1, 0, 0.5f};
    network.ComputeCourseDistances(&at, true);
    float distance;
    network.GetCourseDistance(first, first->GetPointCount() / 2, &at, &distance);
    network.ComputeCourseDistances(&at, false);
    AI::Route route;
    // Some segment has named a start junction below the count, so there is at least one junction
    // and the last index is not negative.
    network.ShortestRoute(0, junctions - 1, &route);
    int leaving;
    network.RouteBetweenPoints(first, 0, last, last->GetPointCount() - 1, &route, &leaving);
    // Point 1 exists on the first segment because two points are the minimum. The route is reused
    // from the calls before, so the loop below sees what this last call leaves in it.
    network.RouteBetweenPositions(first, 1, &at, last, 0, &at, &route, &leaving);
    for (int i = 0; i < route.GetCount(); ++i)
        if (!route.Get(i)) std::abort();
    // Declared before the follower that is given its address, so it is destroyed after it.
    FirstWay driver(&network);
    AI::RouteFollower follower;
    follower.Init(&network, &heading, &at, &driver);
    VECTOR3 target;
    float speed;
    AI::RoadPoint* point;
    AI::RoadFrame frame;
    for (float ahead : {0.0f, 5.0f, 50.0f, 5000.0f}) {
        follower.FindPointAhead(&at, ahead, false, &target, &speed, &point, &frame);
        follower.FindPointAhead(&at, ahead, true, &target, &speed, &point, &frame);
        follower.WalkAhead(ahead, &point);
        follower.DistanceToFork(ahead, &target);
    }
    follower.FindSegmentUnder(&at);
    // Asks for 25 offsets, on both sides of the follower's place and at zero.
    for (int offset = -12; offset <= 12; ++offset) follower.GetFrameAt(offset);
    follower.Reverse();
    follower.GetPointAt(3);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PRINT_messagehook = quiet;
    EnsureGameHeap();
    if (size > (1u << 20)) return 0;
    // The bytes in a block of exactly their size, so any overrun shows.
    std::vector<uint8_t> image(data, data + size);
    static AI::RoadLayers* layers = new AI::RoadLayers();
    if (layers->LoadImage(image.data(), image.size()) == AI::PathsLoad::Loaded)
        for (int k = 0; k < AI::kRoadLayers; ++k) check(*layers->Get(k));
    // The layers object is shared by all runs, so it is emptied after a refused image as well as a
    // loaded one.
    layers->Clear();
    return 0;
}
