#include "Source/AI/Road/RouteGraph.h"

#include <cfloat>

#include "Source/AI/Road/Path.h"
#include "Source/AI/Road/RoadNetwork.h"

namespace AI {

namespace {

constexpr float kEdgeCost = 0.01f;

// What reaching a neighbour over a segment costs from a node.
float costOver(const RouteNode& from, const Path* segment) { return from.cost + segment->GetLength() + kEdgeCost; }

// The unvisited nodes ordered by cost, the first in node order of equals:
// the order a scan for the cheapest unvisited node would visit them in, so
// the visits, the costs and the routes are the scan's.
class NodeHeap {
public:
    explicit NodeHeap(RouteNode* nodes) : mNodes(nodes) {
        for (int i = 0; i < kRouteNodes; ++i) mAt[i] = -1;
    }
    bool Empty() const { return mSize == 0; }
    void Push(int node) {
        mAt[node] = int16_t(mSize);
        mHeap[mSize++] = int16_t(node);
        up(mSize - 1);
    }
    int Pop() {
        const int top = mHeap[0];
        mAt[top] = -1;
        if (--mSize > 0) {
            mHeap[0] = mHeap[mSize];
            mAt[mHeap[0]] = 0;
            down(0);
        }
        return top;
    }
    // The node's cost fell.
    void Lowered(int node) {
        if (mAt[node] >= 0) up(mAt[node]);
    }

private:
    bool before(int a, int b) const {
        const float ca = mNodes[a].cost, cb = mNodes[b].cost;
        return ca < cb || (ca == cb && a < b);
    }
    void place(int slot, int node) {
        mHeap[slot] = int16_t(node);
        mAt[node] = int16_t(slot);
    }
    void up(int slot) {
        const int node = mHeap[slot];
        while (slot > 0) {
            const int parent = (slot - 1) / 2;
            if (!before(node, mHeap[parent])) break;
            place(slot, mHeap[parent]);
            slot = parent;
        }
        place(slot, node);
    }
    void down(int slot) {
        const int node = mHeap[slot];
        for (;;) {
            int child = 2 * slot + 1;
            if (child >= mSize) break;
            if (child + 1 < mSize && before(mHeap[child + 1], mHeap[child])) ++child;
            if (!before(mHeap[child], node)) break;
            place(slot, mHeap[child]);
            slot = child;
        }
        place(slot, node);
    }

    RouteNode* mNodes;
    int16_t mHeap[kRouteNodes];
    int16_t mAt[kRouteNodes];
    int mSize = 0;
};

}  // namespace

void RouteGraph::Clear() {
    mNodeCount = 0;
    mOrigin = nullptr;
}

void RouteGraph::AddNode(const Junction& junction) {
    if (mNodeCount >= kRouteNodes) return;
    RouteNode& n = mNodes[mNodeCount++];
    n.x = junction.x;
    n.y = junction.y;
    n.z = junction.z;
    n.edgeCount = 0;
    n.visited = false;
    n.cost = FLT_MAX;
}

void RouteGraph::AddEdge(Path* segment) {
    if (!segment) return;
    const int a = segment->GetStartJunction(), b = segment->GetEndJunction();
    if (a < 0 || a >= mNodeCount || b < 0 || b >= mNodeCount) return;
    RouteNode& na = mNodes[a];
    RouteNode& nb = mNodes[b];
    if (na.edgeCount < kNodeEdges) na.edges[na.edgeCount++] = {&nb, segment};
    if (nb.edgeCount < kNodeEdges) nb.edges[nb.edgeCount++] = {&na, segment};
}

void RouteGraph::ResetFrom(int start) {
    for (int i = 0; i < mNodeCount; ++i) {
        mNodes[i].visited = false;
        mNodes[i].cost = FLT_MAX;
    }
    mOrigin = (start >= 0 && start < mNodeCount) ? &mNodes[start] : nullptr;
    if (mOrigin) mOrigin->cost = 0.0f;
}

void RouteGraph::RunSearch() {
    NodeHeap heap(mNodes);
    for (int i = 0; i < mNodeCount; ++i)
        if (!mNodes[i].visited) heap.Push(i);
    while (!heap.Empty()) {
        RouteNode& n = mNodes[heap.Pop()];
        n.visited = true;
        for (int e = 0; e < n.edgeCount; ++e) {
            RouteNode* m = n.edges[e].neighbour;
            const float x = costOver(n, n.edges[e].segment);
            if (m->cost > x) {
                m->cost = x;
                if (!m->visited) heap.Lowered(int(m - mNodes));
            }
        }
    }
}

float RouteGraph::WalkBack(int goal, Route* route) const {
    if (route) route->Clear();
    if (goal < 0 || goal >= mNodeCount || !mOrigin) return FLT_MAX;
    const RouteNode* n = &mNodes[goal];
    const float cost = n->cost;
    if (!(cost < FLT_MAX) || n == mOrigin || !route) return cost;
    // Back from the goal over the first edge that a cheapest way can have
    // come by. A way never has more segments than the graph has nodes, and a
    // segment that ends where it starts is never on one: either would only
    // come round again.
    Path* back[kRouteNodes];
    int count = 0;
    while (n != mOrigin) {
        const float reach = n->cost + kEdgeCost;
        const RouteNode* from = nullptr;
        Path* segment = nullptr;
        for (int e = 0; e < n->edgeCount && !from; ++e) {
            const RouteNode* m = n->edges[e].neighbour;
            if (m == n) continue;
            if (costOver(*m, n->edges[e].segment) <= reach) {
                from = m;
                segment = n->edges[e].segment;
            }
        }
        if (!from || count >= mNodeCount) return cost;  // rounding left no way back: no route
        back[count++] = segment;
        n = from;
    }
    for (int i = count - 1; i >= 0; --i) route->Append(back[i]);
    return cost;
}

float RouteGraph::Search(int start, int goal, Route* route) {
    if (route) route->Clear();
    if (start < 0 || start >= mNodeCount || goal < 0 || goal >= mNodeCount) return FLT_MAX;
    ResetFrom(start);
    RunSearch();
    return WalkBack(goal, route);
}

}  // namespace AI
