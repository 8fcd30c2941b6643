// Shortest routes over a road network: one node per junction, one undirected
// edge per segment costing its length plus 0.01 (so that of two equally long
// routes the one with fewer segments wins), and the ordered list of segments
// a search walks back from its goal.
#pragma once
#include <cstdint>

namespace AI {

class Path;
struct Junction;

constexpr int kRouteNodes = 300;
constexpr int kRouteLength = 300;
constexpr int kNodeEdges = 8;

// Segments in driving order; appending past the capacity is ignored.
class Route {
public:
    void Clear() { mCount = 0; }
    void Append(Path* segment) {
        if (mCount < kRouteLength) mSegments[mCount++] = segment;
    }
    int GetCount() const { return mCount; }
    Path* Get(int i) const { return (i >= 0 && i < mCount) ? mSegments[i] : nullptr; }

    Path* mSegments[kRouteLength];
    uint16_t mCount = 0;
};

struct RouteNode {
    struct Edge {
        RouteNode* neighbour;
        Path* segment;
    };
    float x, y, z;
    Edge edges[kNodeEdges];
    uint16_t edgeCount;
    bool visited;
    float cost;  // FLT_MAX while no way there is known
};

class RouteGraph {
public:
    RouteGraph() = default;
    virtual ~RouteGraph() = default;

    void Clear();  // no nodes
    // A node at the junction; ignored when the graph is full.
    void AddNode(const Junction& junction);
    // The segment as an edge both ways between its junctions' nodes, at most
    // 8 edges a node; ignored when a junction has no node.
    void AddEdge(Path* segment);
    // The cost of the cheapest way from node start to node goal (0 when they
    // are one, FLT_MAX when there is none or a node does not exist) and its
    // segments in driving order.
    float Search(int start, int goal, Route* route);
    // Every node unvisited at FLT_MAX but start, at 0.
    void ResetFrom(int start);
    // Visits every node, cheapest first (the first in node order of equals),
    // from the current state.
    void RunSearch();
    // After a search: the route to goal and its cost.
    float WalkBack(int goal, Route* route) const;

    int GetNodeCount() const { return mNodeCount; }
    const RouteNode* GetNode(int i) const { return (i >= 0 && i < mNodeCount) ? &mNodes[i] : nullptr; }

    RouteNode* mOrigin = nullptr;
    RouteNode mNodes[kRouteNodes] = {};
    uint16_t mNodeCount = 0;
};

}  // namespace AI
