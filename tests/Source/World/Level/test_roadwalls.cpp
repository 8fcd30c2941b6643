// Segments against the wall edges of the road meshes in the track's ring,
// and the debug map's fills and lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Source/World/Level/WallSegments.h"
#include "tests/Source/WorldTestEnv.h"

namespace {

class RoadWallsTest : public WorldEnv {
protected:
    // Three faces along z 0..10 in cells 10 wide (cell i covers x 10i..10i+10):
    // a 255 wall on x = 30 (face 0, edge c1-c2), a 1 kerb on x = 50 (face 1,
    // edge c3-c0), and a face whose edges are all open (face 2).
    RoadMesh* Walled() {
        MeshSimFace wall = Quad(20, 0, 30, 10, 0);
        wall.edge[1] = 255;
        MeshSimFace kerb = Quad(50, 0, 60, 10, 0);
        kerb.edge[3] = 1;
        MeshSimFace open = Quad(80, 0, 90, 10, 0);
        return Mesh(WriteMeshSimGrid({wall, kerb, open}, 5, 5, 10, 10, 12, 4));
    }
    // The mark of the wall edge the segment leaves a face through (0: none),
    // with the wall's normal (x-z), as the collision code and the cameras ask.
    static int Wall(const VECTOR3& a, const VECTOR3& b, VECTOR3* normal = nullptr) {
        VECTOR3 n{}, hit{};
        float top = 0;
        const int mark = TestSegmentAgainstWorld(&a, &b, &n, &hit, &top, -1, 0);
        if (normal) *normal = n;
        return mark;
    }
};

// A wall counts where the segment leaves its face through it (the collision
// code sweeps bodies outwards); the normal points back the way it came.
TEST_F(RoadWallsTest, SegmentsAgainstMarkedEdges) {
    RoadMesh* mesh = Walled();
    ASSERT_NE(nullptr, mesh);
    Ring(mesh);
    struct Row {
        const char* what;
        float ax, az, bx, bz;
        int mark;  // 0: no hit
        float normalX;
    } rows[] = {
        {"inside a face", 22, 5, 28, 5, 0, 0},
        {"across the 255 wall", 25, 5, 35, 5, 255, -1},
        {"across the kerb backwards", 55, 5, 45, 5, 1, 1},
        {"into the wall's face from outside", 35, 5, 25, 5, 0, 0},
        {"long and fast: the wall", 1, 5, 115, 5, 255, -1},
        {"long and fast the other way: the kerb", 115, 5, 1, 5, 1, 1},
        {"open edges are no wall", 75, 5, 95, 5, 0, 0},
        {"beside the faces", 1, 15, 115, 15, 0, 0},
        {"ending on the wall", 25, 5, 30, 5, 0, 0},
        {"along the wall", 30, 2, 30, 8, 0, 0},
        {"a point on the wall", 30, 4, 30, 4, 0, 0},
        {"a point off the wall", 29, 4, 29, 4, 0, 0},
        {"outside the grid", -100, 5, -50, 5, 0, 0},
        {"from outside the grid", -100, 5, 35, 5, 255, -1},
        {"through the wall's end corner", 20, 20, 40, 0, 255, -1},
        {"far beyond the grid both ways", -1e6f, 5, 1e6f, 5, 255, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        VECTOR3 normal{};
        EXPECT_EQ(r.mark, Wall({r.ax, 1, r.az}, {r.bx, 3, r.bz}, &normal));
        if (!r.mark) continue;
        EXPECT_NEAR(r.normalX, normal.x, 1e-6f);
        EXPECT_NEAR(0.0f, normal.z, 1e-6f);
    }
}

// A small wall listed only in a cell that the segment crosses for a short
// stretch near the cell's corner: sampling the segment once per cell along
// its longer axis steps over that cell; the search must not.
TEST_F(RoadWallsTest, ACellCrossedOnlyNearItsCornerIsSearched) {
    // Cells 10 wide (cell i covers 10 i .. 10 i + 10). The wall edge is
    // x = 19.5, z 10.1 .. 10.9, in cell (1, 1) alone, left towards +x.
    MeshSimFace wall = Quad(19.2f, 10.1f, 19.5f, 10.9f, 0);
    wall.edge[1] = 255;
    RoadMesh* mesh = Mesh(WriteMeshSimGrid({wall}, 5, 5, 10, 10, 6, 4));
    ASSERT_NE(nullptr, mesh);
    Ring(mesh);
    int listed = 0;
    for (int c = 0; c < 6 * 4; ++c) listed += mesh->cells[c].count;
    ASSERT_EQ(1, listed);
    ASSERT_EQ(1, mesh->cells[1 + 1 * 6].count) << "in cell (1, 1) alone";
    struct Row {
        float ax, az, bx, bz;
        int mark;
    } rows[] = {
        {0.5f, 0.5f, 39.5f, 20.5f, 255},   // enters cell (1, 1) at x 19.03
        {39.5f, 20.5f, 0.5f, 0.5f, 0},     // the same backwards: into the face, no wall
        {0.5f, 0.5f, 78.5f, 40.5f, 255},   // twice as long, past the grid's end
        {0.5f, 1.5f, 39.5f, 21.5f, 0},     // a unit higher: over the wall's top end
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.ax << "," << r.az << " -> " << r.bx << "," << r.bz);
        EXPECT_EQ(r.mark, Wall({r.ax, 0, r.az}, {r.bx, 0, r.bz}));
    }
}

TEST_F(RoadWallsTest, BadInputsFindNothing) {
    RoadMesh* mesh = Walled();
    ASSERT_NE(nullptr, mesh);
    Ring(mesh);
    const VECTOR3 a = {25, 0, 5}, b = {35, 0, 5}, nan = {std::nanf(""), 0, 5}, inf = {INFINITY, 0, 5};
    ASSERT_EQ(255, Wall(a, b));
    EXPECT_EQ(0, Wall(nan, b));
    EXPECT_EQ(0, Wall(a, inf));
    EXPECT_EQ(0, Wall(inf, nan));
    RoadMesh unset;
    Ring(&unset);
    EXPECT_EQ(0, Wall(a, b)) << "a mesh that is not set up";
    Ring(nullptr);
    EXPECT_EQ(0, Wall(a, b)) << "no mesh";
    Ring(mesh);
    mesh->cellSize[0] = 0;
    EXPECT_EQ(0, Wall(a, b)) << "a zero cell size gives no cell";
}

// On the loop road (outer wall 255, inner kerb 1), the search finds a wall
// whenever one of the marked edges of any face is crossed outwards, for short
// segments and for segments crossing many cells at any angle.
TEST_F(RoadWallsTest, TheSearchMissesNoCellOfTheLoop) {
    LoopRoad road;
    road.compartments = 4;
    std::vector<MeshSimFace> faces;
    for (const auto& part : MakeLoopRoad(road)) faces.insert(faces.end(), part.begin(), part.end());
    RoadMesh* mesh = Mesh(WriteMeshSim(faces, 7));
    ASSERT_NE(nullptr, mesh);
    Ring(mesh);
    // Every marked edge the segment leaves through: their marks.
    auto everyFace = [&](const VECTOR3& a, const VECTOR3& b) {
        std::vector<int> marks;
        for (uint32_t f = 0; f < mesh->faceBlock->count; ++f) {
            const RoadFace* face = RoadMesh::GetFace(mesh, int(f));
            for (int e = 0; e < 4; ++e)
                if (face->edge[e] && SegmentsCross2D(&face->corner[e], &face->corner[(e + 1) & 3], &a, &b))
                    marks.push_back(face->edge[e]);
        }
        return marks;
    };
    uint32_t seed = 12345;
    auto random = [&](float lo, float hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * float(seed >> 8) / float(1 << 24);
    };
    int hits = 0, longHits = 0;
    for (int n = 0; n < 800; ++n) {
        const float angle = random(0, 6.2831853f), radius = random(150, 250);
        const VECTOR3 a = {radius * std::cos(angle), 0, radius * std::sin(angle)};
        const float length = n % 2 ? random(1, 30) : random(60, 450);
        const float heading = random(0, 6.2831853f);
        const VECTOR3 b = {a.x + length * std::cos(heading), 0, a.z + length * std::sin(heading)};
        SCOPED_TRACE(testing::Message() << a.x << "," << a.z << " -> " << b.x << "," << b.z);
        const std::vector<int> marks = everyFace(a, b);
        const int mark = Wall(a, b);
        ASSERT_EQ(!marks.empty(), mark != 0);
        if (marks.empty()) continue;
        ++hits;
        longHits += length > 60;
        EXPECT_NE(marks.end(), std::find(marks.begin(), marks.end(), mark)) << "a mark of an edge crossed";
    }
    EXPECT_GT(longHits, 100) << "the table must exercise long segments";
    EXPECT_GT(hits, 150);
}

// ---- The debug map

struct Recorder : RoadOverlaySink {
    struct FillCall {
        std::vector<VECTOR3> points;
        std::vector<uint32_t> colours;
    };
    struct LineCall {
        VECTOR3 a, b;
        uint32_t colour;
    };
    void Fill(const VECTOR3* p, const uint32_t* c, int n) override {
        fills.push_back({std::vector<VECTOR3>(p, p + n), std::vector<uint32_t>(c, c + n)});
    }
    void Line(const VECTOR3& a, const VECTOR3& b, uint32_t colour) override { lines.push_back({a, b, colour}); }
    std::vector<FillCall> fills;
    std::vector<LineCall> lines;
};

TEST_F(RoadWallsTest, OverlayFillsLayersWallsAndBrightness) {
    std::vector<MeshSimFace> faces;
    for (int layer = 0; layer < 5; ++layer) faces.push_back(Quad(10.0f * layer, 0, 10.0f * layer + 10, 10, 0, layer));
    faces[0].edge[0] = 255;
    faces[0].edge[2] = 1;
    faces[1].edge[1] = 1;
    faces[2].edge[3] = 7;  // an unusual mark: no line, a blue tint
    // Face 4 a triangle: c2 == c3.
    for (int i = 0; i < 3; ++i) faces[4].corner[3][i] = faces[4].corner[2][i];
    const uint8_t grey[4] = {0, 64, 128, 255};
    std::copy(grey, grey + 4, faces[3].brightness);
    RoadMesh* mesh = Mesh(WriteMeshSim(faces, 20));
    ASSERT_NE(nullptr, mesh);

    RoadOverlaySettings s;
    s.layers = 1;
    s.brightness = 1;
    s.originX = 10;
    s.originZ = 5;
    s.scale = 0.5f;
    Recorder r;
    EXPECT_EQ(5, RoadOverlay_DrawMesh(mesh, s, &r));
    // Per face: a layer fill, the wall tint when marked, the brightness fill.
    ASSERT_EQ(5u + 3u + 5u, r.fills.size());
    const uint32_t layerColours[5] = {0x3FFFFFFFu, 0x3FFF0000u, 0x3F00FF00u, 0x3F0000FFu, 0x3FFF00FFu};
    size_t at = 0;
    for (int f = 0; f < 5; ++f) {
        SCOPED_TRACE(f);
        const size_t n = f == 4 ? 3 : 4;
        ASSERT_EQ(n, r.fills[at].points.size());
        EXPECT_EQ(layerColours[f], r.fills[at].colours[0]);
        // Corner c0 of face f is (10 f, 0) in x-z; mapped from the origin.
        EXPECT_FLOAT_EQ((10.0f * f - 10) * 0.5f, r.fills[at].points[0].x);
        EXPECT_FLOAT_EQ((0 - 5) * 0.5f, r.fills[at].points[0].y);
        EXPECT_FLOAT_EQ(-20.0f, r.fills[at].points[0].z);
        ++at;
        if (f <= 2) {
            EXPECT_EQ(f == 0 ? 0x3FFF0000u : 0x3F0000FFu, r.fills[at].colours[0]) << "red with a 255 mark, else blue";
            ++at;
        }
        if (f == 3) EXPECT_EQ((std::vector<uint32_t>{0xFF000000u, 0xFF404040u, 0xFF808080u, 0xFFFFFFFFu}),
                              r.fills[at].colours);
        ++at;
    }
    ASSERT_EQ(3u, r.lines.size()) << "lines for marks 255 and 1 only";
    EXPECT_EQ(0xFF00C800u, r.lines[0].colour);
    EXPECT_EQ(0xFF0000C8u, r.lines[1].colour);
    EXPECT_EQ(0xFF0000C8u, r.lines[2].colour);
    EXPECT_FLOAT_EQ((10 - 10) * 0.5f, r.lines[0].b.x) << "edge c0-c1 of face 0 ends at x 10";

    // Edges off, layers off: brightness only.
    Recorder quiet;
    s.edges = 0;
    s.layers = 0;
    RoadOverlay_DrawMesh(mesh, s, &quiet);
    EXPECT_EQ(5u, quiet.fills.size());
    EXPECT_TRUE(quiet.lines.empty());
}

TEST_F(RoadWallsTest, OverlayDrawsOnlyWhenSwitchedOn) {
    MeshSimFace f = Quad(0, 0, 10, 10, 0);
    f.edge[0] = 255;
    RoadMesh* mesh = Mesh(WriteMeshSim({f}, 20));
    ASSERT_NE(nullptr, mesh);
    Ring(mesh);
    const RoadOverlaySettings saved = gRoadOverlay;
    const VECTOR3 car = {4, 0, 6};
    Recorder off;
    EXPECT_EQ(0, RoadOverlay_Draw(&car, &off));
    EXPECT_TRUE(off.fills.empty() && off.lines.empty()) << "off by default";
    gRoadOverlay.on = 1;
    Recorder on;
    EXPECT_EQ(1, RoadOverlay_Draw(&car, &on));
    EXPECT_EQ(4.0f, gRoadOverlay.originX);
    EXPECT_EQ(6.0f, gRoadOverlay.originZ);
    ASSERT_EQ(1u, on.lines.size()) << "edges are on by default";
    EXPECT_FLOAT_EQ(-4 * 0.05f, on.lines[0].a.x);
    EXPECT_FLOAT_EQ(-6 * 0.05f, on.lines[0].a.y);
    Ring(nullptr);
    Recorder none;
    EXPECT_EQ(0, RoadOverlay_Draw(&car, &none)) << "no current mesh";
    gRoadOverlay = saved;
}

}  // namespace
