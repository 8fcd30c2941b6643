// Road segments and networks built in code for the road tests.
#pragma once
#include <memory>
#include <vector>

#include "Source/AI/Road/AIPaths.h"
#include "Source/AI/Road/RoadNetwork.h"
#include "tests/Source/TestHeap.h"

namespace roadtest {

struct P {
    float x, y, z;
};

// A segment through the points: edges +-half, offset C and speed as given.
inline AI::Path* MakePath(const std::vector<P>& points, int difficulty = 1, float half = 5.0f, float speed = 20.0f,
                          float offsetC = 0.0f) {
    EnsureGameHeap();
    std::vector<AI::RoadPoint> road;
    for (const P& p : points) road.push_back({p.x, p.y, p.z, half, -half, offsetC, speed, 0.0f});
    AI::Path* path = new AI::Path();
    path->SetPoints(road.data(), int(road.size()));
    path->mDifficulty = difficulty;
    return path;
}

// count points evenly from a to b (both included).
inline std::vector<P> Line(P a, P b, int count) {
    std::vector<P> out;
    for (int i = 0; i < count; ++i) {
        const float f = count > 1 ? float(i) / float(count - 1) : 0.0f;
        out.push_back({a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f});
    }
    return out;
}

// A network on the heap (it is large); it owns the segments added.
inline std::unique_ptr<AI::RoadNetwork> MakeNetwork() {
    EnsureGameHeap();
    return std::make_unique<AI::RoadNetwork>();
}

// Adds the segment, which the network then owns.
inline AI::Path* Add(AI::RoadNetwork& network, AI::Path* path) {
    if (!network.AddSegment(path)) {
        delete path;
        return nullptr;
    }
    return path;
}

inline std::unique_ptr<AI::RoadLayers> MakeLayers() {
    EnsureGameHeap();
    return std::make_unique<AI::RoadLayers>();
}

}  // namespace roadtest
