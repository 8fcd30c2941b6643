// Road mesh set-up, the face queries and the checks on "mesh.sim" images.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "tests/Source/WorldTestEnv.h"
#include "tests/support/PrintCapture.h"

namespace {

// Builds small road meshes as "mesh.sim" bytes, sets them up in memory and asks which face lies
// under a point. The questions go down in stages: a quad test in x-z, the choice of a grid cell,
// the search through that cell's face list, and the search through the ring of current, next and
// previous meshes, which reads and refills the caller's contact. Ground height, brightness and the
// layer filter build on that contact, so it is cleared before its first ring search, and the ring
// is set before that. The last test damages an image in many places and expects each refusal to
// leave the bytes as they were.
class RoadMeshTest : public WorldEnv {};

// Points on an edge or a corner count as inside. The third quad repeats its last corner, which
// makes it a triangle; the edge between the two equal corners has no length and must not shut a
// point out. The long edge is the line x + z = 4, so (2, 2) is inside the triangle while (2.1, 2),
// with a sum of 4.1, is not.
TEST(RoadQuad, InsideTestAndWinding) {
    const VECTOR3 ccw[4] = {{0, 0, 0}, {4, 0, 0}, {4, 0, 4}, {0, 0, 4}};
    const VECTOR3 cw[4] = {{0, 0, 0}, {0, 0, 4}, {4, 0, 4}, {4, 0, 0}};
    const VECTOR3 tri[4] = {{0, 0, 0}, {4, 0, 0}, {0, 0, 4}, {0, 0, 4}};
    struct Row {
        VECTOR3 p;
        bool inCcw, inTri;
    } rows[] = {
        {{2, 9, 2}, true, true},  // on the long edge; the height plays no part
        {{1, 0, 1}, true, true},  {{0, 0, 2}, true, true},   {{4, 0, 4}, true, false},
        {{2, 0, 0}, true, true},  {{4.01f, 0, 2}, false, false}, {{2, 0, -0.01f}, false, false},
        {{-0.01f, 0, 2}, false, false}, {{2, 0, 4.01f}, false, false}, {{2, 0, 2}, true, true},
        {{2.1f, 0, 2}, true, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.p.x << "," << r.p.z);
        EXPECT_EQ(r.inCcw, RoadQuadContains(ccw, &r.p));
        EXPECT_EQ(r.inTri, RoadQuadContains(tri, &r.p));
        // A clockwise quad holds only its boundary lines' common points: none inside.
        if (r.p.x > 0 && r.p.x < 4 && r.p.z > 0 && r.p.z < 4) EXPECT_FALSE(RoadQuadContains(cw, &r.p));
    }
}

TEST_F(RoadMeshTest, CellRounding) {
    // Cells 10 wide centred on 0, 10, 20 along x and 0, 10 along z.
    RoadMesh* mesh = Mesh(WriteMeshSimGrid({Quad(0, 0, 1, 1, 0)}, 0, 0, 10, 10, 3, 2));
    ASSERT_NE(nullptr, mesh);
    // A coordinate is divided by the cell size and rounded to the nearest cell, with a tie going
    // to the even one: 5 / 10 = 0.5 gives column 0, but 15 / 10 = 1.5 gives column 2. The index is
    // column + row * 3, so (20, 10) is 2 + 1 * 3 = 5. Nothing is clamped to the grid: -5.1 rounds
    // to column -1 and 25.1 to column 3, and both must give null, as must huge values and NaN.
    struct Row {
        float x, z;
        int cell;  // -1: none
    } rows[] = {
        {0, 0, 0},      {4.9f, 0, 0},   {5, 0, 0},          {5.1f, 0, 1},  {15, 0, 2},  {-4.9f, 0, 0},
        {-5.1f, 0, -1}, {24.9f, 0, 2},  {25.1f, 0, -1},     {0, 14.9f, 3}, {20, 10, 5}, {0, 15.1f, -1},
        {1e30f, 0, -1}, {-1e30f, 0, -1}, {std::nanf(""), 0, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.x << "," << r.z);
        const VECTOR3 p = {r.x, 0, r.z};
        const RoadCell* cell = RoadMesh::GetCell(mesh, &p);
        if (r.cell < 0) {
            EXPECT_EQ(nullptr, cell);
        } else {
            EXPECT_EQ(mesh->cells + r.cell, cell);
        }
    }
    // Zeroed in a mesh that is already set up, so GetCell itself has to catch the division by
    // zero; the checks on the image ran earlier.
    mesh->cellSize[0] = 0;
    const VECTOR3 p = {0, 0, 0};
    EXPECT_EQ(nullptr, RoadMesh::GetCell(mesh, &p)) << "a zero cell size gives no cell";
}

TEST_F(RoadMeshTest, SetUpPatchesThePointersInPlace) {
    std::vector<MeshSimFace> faces = {Quad(0, 0, 10, 10, 0), Quad(10, 0, 20, 10, 0)};
    // The 5, 5 is the centre of the first cell, not its corner, so the two cells cover x 0..10 and
    // 10..20.
    const Bytes bytes = WriteMeshSimGrid(faces, 5, 5, 10, 10, 2, 1);
    void* image = testsupport::LowCopy(bytes.data(), bytes.size());
    images.push_back(image);
    // Set up by hand instead of through Mesh(), because the test needs the image's address to
    // compare the patched pointers with.
    RoadMesh mesh;
    void* end = RoadMesh::SetUpFromImage(&mesh, image, bytes.size());
    // Success returns the first byte past the image, failure returns null, so the result serves
    // both as a flag and as the place where reading stopped.
    EXPECT_EQ(static_cast<uint8_t*>(image) + bytes.size(), end);
    EXPECT_EQ(1, mesh.valid);
    // The mesh only points into the image and does not take it over here, so the image has to
    // outlive the mesh; the images list holds on to it.
    EXPECT_EQ(nullptr, mesh.ownedImage);
    // The face records start right behind the 8-byte block header that holds the count.
    EXPECT_EQ(static_cast<uint8_t*>(image) + 8, reinterpret_cast<uint8_t*>(mesh.faceBlock->faces.get()));
    EXPECT_EQ(2u, mesh.faceBlock->count);
    EXPECT_EQ(2, mesh.cellCounts[0]);
    // Each non-empty cell points at its own list, in cell order.
    const uint16_t* lists = reinterpret_cast<uint16_t*>(mesh.cells + 2);
    EXPECT_EQ(lists, mesh.cells[0].list.get());
    EXPECT_EQ(lists + mesh.cells[0].count, mesh.cells[1].list.get());
    EXPECT_EQ(&mesh.faceBlock->faces.get()[1], RoadMesh::GetFace(&mesh, 1));
    EXPECT_EQ(RoadMesh::GetFace(&mesh, 0)->corner, RoadMesh::GetQuadCorners(RoadMesh::GetFace(&mesh, 0)));
}

// Faces all in one cell; the query point, the layer and which face wins.
TEST_F(RoadMeshTest, FindFaceInCellHeightAndLayerRules) {
    struct FaceSpec {
        float y;
        int layer;
        float x0 = 0, x1 = 10;
    };
    // The search runs in list order. A face more than just under 2 above the point is passed over:
    // at y 8 a face at 10 is refused, at 8.1 it is taken. A face close to the point ends the
    // search, while one far below is only remembered and gives way to a later one. With y 11.9,
    // the face at 6.9 is 5 below and is remembered, then the face at 10 is 1.9 below and wins.
    // Layer 0 in the query accepts every face; another value accepts faces of that layer and of
    // layer 0.
    struct Row {
        const char* what;
        std::vector<FaceSpec> faces;
        float px, py;
        int layer;
        int expect;  // face index, -1 none
    } rows[] = {
        {"1.9 above the upper, 5 above the lower", {{6.9f, 0}, {10, 0}}, 5, 11.9f, 0, 1},
        {"upper first in the list", {{10, 0}, {6.9f, 0}}, 5, 11.9f, 0, 0},
        {"far above both: the last below", {{0, 0}, {3, 0}}, 5, 10, 0, 1},
        {"far above both, other order", {{3, 0}, {0, 0}}, 5, 10, 0, 1},
        {"2 below a face never takes it", {{10, 0}}, 5, 8, 0, -1},
        {"1.9 below a face takes it", {{10, 0}}, 5, 8.1f, 0, 0},
        {"layer 2 skips layer 1", {{0, 1}}, 5, 0, 2, -1},
        {"layer 2 takes layer 0", {{0, 1}, {0, 0}}, 5, 0, 2, 1},
        {"layer 2 takes layer 2", {{0, 2}}, 5, 0, 2, 0},
        {"no layer takes any", {{0, 3}}, 5, 0, 0, 0},
        {"shared edge: first in the list", {{0, 0, 0, 5}, {0, 0, 5, 10}}, 5, 0, 0, 0},
        {"outside every face", {{0, 0, 0, 4}}, 5, 0, 0, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<MeshSimFace> faces;
        for (const FaceSpec& f : r.faces) faces.push_back(Quad(f.x0, 0, f.x1, 10, f.y, f.layer));
        // One cell 100 wide centred on 5 covers -45..55, so every face is in the same list and
        // only list order, height and layer can decide.
        RoadMesh* mesh = Mesh(WriteMeshSimGrid(faces, 5, 5, 100, 100, 1, 1));
        ASSERT_NE(nullptr, mesh);
        const VECTOR3 p = {r.px, r.py, 5};
        RoadContact contact;
        // Filled with junk so that a field which the search forgets to write, or to clear when
        // nothing is found, shows up in the comparisons below.
        memset(&contact, 0x5A, sizeof(contact));
        const bool found = RoadMesh::FindFaceInCell(RoadMesh::GetCell(mesh, &p), mesh, &p, &contact, r.layer);
        EXPECT_EQ(r.expect >= 0, found);
        if (r.expect >= 0) {
            EXPECT_EQ(RoadMesh::GetFace(mesh, r.expect), contact.face);
            EXPECT_FLOAT_EQ(r.faces[size_t(r.expect)].y, contact.planePoint.y);
        } else {
            RoadContact zero;
            RoadContact::Clear(&zero);
            EXPECT_EQ(0, memcmp(&zero, &contact, sizeof(zero))) << "not found clears the contact";
        }
    }
    RoadContact contact;
    memset(&contact, 0x5A, sizeof(contact));
    const VECTOR3 p = {0, 0, 0};
    // Without a cell the mesh is not looked at, so GetCell's null can be passed straight in; the
    // contact is still cleared.
    EXPECT_FALSE(RoadMesh::FindFaceInCell(nullptr, nullptr, &p, &contact, 0));
    EXPECT_EQ(nullptr, contact.face);
}

TEST_F(RoadMeshTest, ContactCarriesTheFace) {
    MeshSimFace f = Quad(0, 0, 10, 10, 3, 2, 21);
    f.flags = 0xA;
    f.normal[0] = 0.6f;
    f.normal[1] = 0.8f;
    f.normal[2] = 0;
    // The four corner values add up to 101, and 101 / 4 = 25.25 is the brightness expected at the
    // end. The sum is chosen not to divide evenly, so an integer average of 25 would fail.
    const uint8_t bright[4] = {10, 20, 30, 41};
    memcpy(f.brightness, bright, 4);
    RoadMesh* mesh = Mesh(WriteMeshSim({f}, 50));
    ASSERT_NE(nullptr, mesh);
    Ring(mesh);
    RoadContact c;
    RoadContact::Clear(&c);
    // A contact with no face has no corner values to average and answers with the fixed 128.
    EXPECT_EQ(128.0f, GetRoadBrightness(&c));
    const VECTOR3 p = {5, 3, 5};
    ASSERT_TRUE(RoadMesh::FindFace(&p, &c));
    EXPECT_EQ(21, c.surface);
    EXPECT_EQ(0xA, c.flags);
    // Ring position 0 is the current mesh.
    EXPECT_EQ(0, c.ring);
    EXPECT_NEAR(0.6f, c.normal.x, 1e-4f);
    EXPECT_NEAR(0.8f, c.normal.y, 1e-4f);
    EXPECT_EQ(10.0f, c.corners[2].x);
    EXPECT_FLOAT_EQ(25.25f, GetRoadBrightness(&c));
}

TEST_F(RoadMeshTest, RingOrderAndCache) {
    RoadMesh* current = Mesh(WriteMeshSim({Quad(0, 0, 10, 10, 0)}, 50));
    RoadMesh* next = Mesh(WriteMeshSim({Quad(10, 0, 20, 10, 0)}, 50));
    // The second quad covers the same ground as the one in current. At x = 5 both could answer,
    // which shows that current is searched before previous; later, with current gone from the
    // ring, this copy is what the renewed search finds.
    RoadMesh* previous = Mesh(WriteMeshSim({Quad(-10, 0, 0, 10, 0), Quad(0, 0, 10, 10, 0)}, 50));
    ASSERT_TRUE(current && next && previous);
    Ring(current, next, previous);
    struct Row {
        float x;
        RoadMesh* mesh;
    } rows[] = {{5, current}, {15, next}, {-5, previous}, {25, nullptr}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.x);
        RoadContact c;
        RoadContact::Clear(&c);
        const VECTOR3 p = {r.x, 0, 5};
        EXPECT_EQ(r.mesh != nullptr, RoadMesh::FindFace(&p, &c));
        if (r.mesh) EXPECT_EQ(RoadMesh::GetFace(r.mesh, 0), c.face);
    }

    // Cache hit: the stored quad answers even far above.
    RoadContact c;
    // This one contact is carried through all the calls below, since each result depends on the
    // quad that an earlier call stored in it. A fresh contact per call would skip the cache
    // altogether.
    RoadContact::Clear(&c);
    VECTOR3 p = {5, 0, 5};
    ASSERT_TRUE(RoadMesh::FindFace(&p, &c));
    p.y = 500;
    EXPECT_TRUE(RoadMesh::FindFace(&p, &c));
    EXPECT_EQ(RoadMesh::GetFace(current, 0), c.face);
    // Once its compartment is let go the stored quad no longer answers: it is
    // searched for, and nothing is in the ring.
    Ring(nullptr);
    EXPECT_FALSE(RoadMesh::FindFace(&p, &c));
    EXPECT_EQ(nullptr, c.face);
    // Outside the stored quad: searched, and nothing is in the ring.
    p = {15, 0, 5};
    EXPECT_FALSE(RoadMesh::FindFace(&p, &c));
    EXPECT_EQ(nullptr, c.face);

    // Cache miss when the face record was replaced (its c0.x changed).
    Ring(current, next, previous);
    p = {5, 0, 5};
    ASSERT_TRUE(RoadMesh::FindFace(&p, &c));
    RoadMesh::GetFace(current, 0)->corner[0].x = 0.5f;
    Ring(nullptr, nullptr, previous);
    EXPECT_TRUE(RoadMesh::FindFace(&p, &c));
    EXPECT_EQ(RoadMesh::GetFace(previous, 1), c.face) << "searched again";
}

TEST_F(RoadMeshTest, CachedLayerFiltersTheSearch) {
    // Faces 1 and 2 cover the same ground, half a unit apart in height. Both are near enough to a
    // point at y 0 to be taken, so height cannot decide between them, only list order and layer.
    RoadMesh* mesh = Mesh(WriteMeshSim({Quad(0, 0, 10, 10, 0, 2), Quad(10, 0, 20, 10, 0, 1),
                                        Quad(10, 0, 20, 10, 0.5f, 0)},
                                       50));
    ASSERT_NE(nullptr, mesh);
    Ring(mesh);
    RoadContact c;
    RoadContact::Clear(&c);
    VECTOR3 p = {5, 0, 5};
    // Leaves face 0, and with it layer 2, in the contact; the next search takes its layer filter
    // from there.
    ASSERT_TRUE(RoadMesh::FindFace(&p, &c));
    p.x = 15;
    ASSERT_TRUE(RoadMesh::FindFace(&p, &c));
    EXPECT_EQ(RoadMesh::GetFace(mesh, 2), c.face) << "on layer 2: layer 1 skipped, layer 0 taken";
    RoadContact fresh;
    RoadContact::Clear(&fresh);
    ASSERT_TRUE(RoadMesh::FindFace(&p, &fresh));
    EXPECT_EQ(RoadMesh::GetFace(mesh, 1), fresh.face) << "no cached face: every layer";
}

TEST_F(RoadMeshTest, GroundHeightAndHeightAbove) {
    // A plane rising 0.5 per unit of x: y = 2 + 0.5 x.
    MeshSimFace f = Quad(0, 0, 10, 10, 0);
    for (auto& c : f.corner) c[1] = 2 + 0.5f * c[0];
    const float len = std::sqrt(1.25f);
    // The slope 0.5 gives the direction (-0.5, 1, 0), whose length is the square root of 1.25;
    // dividing by it makes a unit normal that agrees with the raised corners.
    f.normal[0] = -0.5f / len;
    f.normal[1] = 1 / len;
    f.normal[2] = 0;
    RoadMesh* mesh = Mesh(WriteMeshSim({f}, 50));
    ASSERT_NE(nullptr, mesh);
    Ring(mesh);
    // At x = 4 the ground is 2 + 0.5 * 4 = 4, whether the point starts 1 below it or 46 above.
    // Both x = 0 and x = 10 lie on the quad's border and still count. At x = 11 there is no face,
    // so the height must come back as it went in.
    struct Row {
        float x, y;
        bool found;
        float ground;
    } rows[] = {{0, 2, true, 2}, {4, 3, true, 4}, {10, 7, true, 7}, {11, 3, false, 3}, {4, 50, true, 4}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.x);
        RoadContact c;
        RoadContact::Clear(&c);
        // Not const, because GroundHeight replaces y with the height of the ground; x and z only
        // choose the face.
        VECTOR3 p = {r.x, r.y, 5};
        EXPECT_EQ(r.found, RoadMesh::GroundHeight(&c, &p));
        EXPECT_NEAR(r.ground, p.y, 2e-3f);
        RoadContact c2;
        RoadContact::Clear(&c2);
        const VECTOR3 q = {r.x, r.y + 1, 5};
        // Starts at -1 so that the 0 expected when no face is found must really be written. For
        // the point at (4, 50) the query is at 51 and the result is 51 - 4 = 47.
        float h = -1;
        EXPECT_EQ(r.found, RoadMesh::HeightAbove(&c2, &q, &h));
        EXPECT_NEAR(r.found ? r.y + 1 - r.ground : 0.0f, h, 2e-3f);
    }
}

TEST_F(RoadMeshTest, SampleGroundFlipped) {
    // The corners are level at height 1 but the normal given below is tilted. The two disagree on
    // purpose: a height taken from the corners would be 1, while one worked out from c0 and the
    // normal is 1 - 3.75 = -2.75.
    MeshSimFace f = Quad(0, -10, 10, 0, 1);  // lies at negative z
    f.normal[0] = 0;
    f.normal[1] = 0.8f;
    f.normal[2] = 0.6f;
    RoadMesh* mesh = Mesh(WriteMeshSim({f}, 50));
    ASSERT_NE(nullptr, mesh);
    Ring(mesh);
    VECTOR3 pos = {5, 3, 5};  // flipped z: -5, on the face at c0 height 1
    const RoadFace* face = nullptr;
    VECTOR3 n;
    ASSERT_TRUE(RoadMesh::SampleGroundFlipped(&pos, &face, &n));
    EXPECT_EQ(RoadMesh::GetFace(mesh, 0), face);
    EXPECT_EQ(5.0f, pos.z) << "z restored";
    // The normal is flipped back along with the position: the face stores +0.6 in z and the
    // caller, whose z runs the other way, gets -0.6.
    EXPECT_NEAR(-0.6f, n.z, 1e-4f);
    EXPECT_NEAR(0.8f, n.y, 1e-4f);
    // Plane through c0 = (0, 1, -10): y = 1 - ((-5 + 10) * 0.6) / 0.8.
    EXPECT_NEAR(1 - 5 * 0.6f / 0.8f, pos.y, 1e-3f);

    pos = {5, 3, -5};
    // Set to a real face first, so the null expected after the miss must be written by the call. A
    // miss also gives a normal pointing straight up and leaves the position alone.
    face = RoadMesh::GetFace(mesh, 0);
    EXPECT_FALSE(RoadMesh::SampleGroundFlipped(&pos, &face, &n));
    EXPECT_EQ(nullptr, face);
    EXPECT_EQ(0.0f, n.x);
    EXPECT_EQ(1.0f, n.y);
    EXPECT_EQ(0.0f, n.z);
    EXPECT_EQ(3.0f, pos.y);
    EXPECT_EQ(-5.0f, pos.z);
}

TEST_F(RoadMeshTest, ContainsPointAndSafePoint) {
    LoopRoad road;
    road.compartments = 4;
    const auto parts = MakeLoopRoad(road);
    RoadMesh* mesh = Mesh(WriteMeshSim(parts[0], 25));
    ASSERT_NE(nullptr, mesh);
    Ring(mesh);
    float centre[3];
    // Half a segment along the loop is the middle of the first row of faces, away from the seams
    // between rows.
    LoopRoadCentre(road, 0.5f / road.segments, centre);
    VECTOR3 p = {centre[0], 100, centre[2]};
    EXPECT_TRUE(RoadMesh::ContainsPoint(mesh, &p)) << "no height test";
    p = {0, 0, 0};
    EXPECT_FALSE(RoadMesh::ContainsPoint(mesh, &p));

    VECTOR3 safe;
    ASSERT_TRUE(RoadMesh::FindSafePoint(mesh, &safe));
    // Probes eight directions 45 degrees apart (0.785398 radians) on a small and a 4-unit circle.
    // FindFace looks in the ring, so the mesh has to be the one placed there above.
    for (float r : {0.5f, 4.0f}) {
        for (int d = 0; d < 8; ++d) {
            RoadContact c;
            RoadContact::Clear(&c);
            VECTOR3 q = {safe.x + r * std::cos(d * 0.785398f), safe.y, safe.z + r * std::sin(d * 0.785398f)};
            EXPECT_TRUE(RoadMesh::FindFace(&q, &c));
        }
    }

    // A road too narrow for a 4-unit circle has no safe point.
    RoadMesh* narrow = Mesh(WriteMeshSim({Quad(0, 0, 6, 6, 0)}, 50));
    ASSERT_NE(nullptr, narrow);
    Ring(narrow);
    EXPECT_FALSE(RoadMesh::FindSafePoint(narrow, &safe));
}

TEST_F(RoadMeshTest, LoopRoadTilesTheLoop) {
    for (int parts = 4; parts <= 9; ++parts) {
        SCOPED_TRACE(parts);
        LoopRoad road;
        road.compartments = parts;
        const auto meshes = MakeLoopRoad(road);
        ASSERT_EQ(size_t(parts), meshes.size());
        size_t total = 0;
        int walls = 0;
        std::vector<RoadMesh*> set;
        for (const auto& faces : meshes) {
            EXPECT_FALSE(faces.empty());
            total += faces.size();
            for (const MeshSimFace& f : faces) {
                // The shoelace sum over x and z, which is twice the signed area. Only its sign
                // matters: RoadQuadContains finds nothing inside a quad whose corners run the
                // other way.
                float area = 0;
                for (int i = 0; i < 4; ++i)
                    area += f.corner[i][0] * f.corner[(i + 1) % 4][2] - f.corner[(i + 1) % 4][0] * f.corner[i][2];
                EXPECT_GT(area, 0) << "counter-clockwise from above";
                EXPECT_GT(f.normal[1], 0.9f);
                // Edge 1 carries the outer 255 mark and edge 3 the inner mark 1. Each comparison
                // adds 0 or 1, so a row of faces across the road adds 2 in total, however many
                // lanes it has.
                walls += (f.edge[1] == 255) + (f.edge[3] == 1);
            }
            set.push_back(Mesh(WriteMeshSim(faces, 25)));
            ASSERT_NE(nullptr, set.back());
        }
        EXPECT_EQ(size_t(road.segments * road.lanes), total);
        EXPECT_EQ(2 * road.segments, walls) << "a wall on each side of every row";
        // Every centre point of the loop lies in exactly one compartment.
        for (int k = 0; k < road.segments; ++k) {
            float c[3];
            LoopRoadCentre(road, (k + 0.5f) / road.segments, c);
            const VECTOR3 p = {c[0], c[1], c[2]};
            int holders = 0;
            for (RoadMesh* m : set) holders += RoadMesh::ContainsPoint(m, &p) ? 1 : 0;
            EXPECT_EQ(1, holders) << "segment " << k;
        }
    }
}

// Bad images are refused before anything is patched or read past the end.
TEST_F(RoadMeshTest, BadImagesAreRefused) {
    const Bytes good = WriteMeshSimGrid({Quad(0, 0, 10, 10, 0), Quad(10, 0, 20, 10, 0)}, 5, 5, 10, 10, 2, 1);
    // Offset of the grid header: 8 bytes of block header and two 64-byte faces. The grid header
    // takes 24 bytes, with the cell size at +8 and the cell counts at +16 and +20; then come two
    // 8-byte cells and, at +40, the first list entry.
    const size_t grid = 8 + 2 * 64;
    auto setU32 = [](Bytes& b, size_t at, uint32_t v) { SetU32LE(b, at, v); };
    // The two huge counts are picked for their product: 0x7FFFFFFF squared leaves 1 in its low 32
    // bits, so a check that multiplied in 32 bits would see a grid of one cell. The face index 2
    // is the first invalid one, as the mesh has faces 0 and 1.
    struct Row {
        const char* what;
        std::function<void(Bytes&)> damage;
    } rows[] = {
        {"empty", [](Bytes& b) { b.clear(); }},
        {"cut in the faces", [](Bytes& b) { b.resize(70); }},
        {"cut in the grid header", [&](Bytes& b) { b.resize(grid + 20); }},
        {"cut in the cells", [&](Bytes& b) { b.resize(grid + 24 + 12); }},
        {"cut in the lists", [](Bytes& b) { b.resize(b.size() - 1); }},
        {"face count beyond 16 bits", [&](Bytes& b) { setU32(b, 0, 0x10000); }},
        {"face count beyond the bytes", [&](Bytes& b) { setU32(b, 0, 3); }},
        {"negative cell count", [&](Bytes& b) { setU32(b, grid + 16, 0xFFFFFFFFu); }},
        {"huge cell counts", [&](Bytes& b) { setU32(b, grid + 16, 0x7FFFFFFF); setU32(b, grid + 20, 0x7FFFFFFF); }},
        {"cell count beyond the lists", [&](Bytes& b) { b[grid + 24] = 200; }},
        {"face index out of range", [&](Bytes& b) { b[grid + 24 + 16] = 2; }},
        {"cell size not a number", [&](Bytes& b) { setU32(b, grid + 8, 0x7FC00000u); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Bytes bad = good;
        r.damage(bad);
        void* image = testsupport::LowCopy(bad.data(), bad.size());
        images.push_back(image);
        // Data faults are remembered once reported, so without this a later row could be refused
        // in silence and fail the check on the printed text.
        PRINT_forgetdatafaults();
        testsupport::WarningCapture warnings;
        testsupport::DeviceCapture printed{PRINTDEV_CONSOLE, PRINTCH_ALERT};
        RoadMesh mesh;
        // Starts as valid so that the refusal must reset it, instead of leaving a stale mesh
        // marked as usable.
        mesh.valid = 1;
        EXPECT_EQ(nullptr, RoadMesh::SetUpFromImage(&mesh, image, bad.size()));
        EXPECT_EQ(0, mesh.valid);
        EXPECT_EQ(0, memcmp(image, bad.data(), bad.size())) << "nothing patched";
        EXPECT_TRUE(printed.contains({"mesh.sim", "refused", "; "})) << printed.takeText();
        EXPECT_TRUE(warnings.empty()) << "no assertion box: " << warnings.front();
        // CheckImage gives the same verdict without setting anything up, and must fill in a reason
        // for each refusal.
        char why[128] = "";
        EXPECT_FALSE(RoadMesh::CheckImage(image, bad.size(), why, sizeof(why)));
        EXPECT_NE('\0', why[0]);
    }
    // The undamaged bytes must still pass, which shows that each refusal above came from its row's
    // damage. Mesh leaves its image at the back of the list, and CheckImage can be called without
    // a buffer for the reason.
    EXPECT_NE(nullptr, Mesh(good));
    EXPECT_TRUE(RoadMesh::CheckImage(images.back(), good.size()));
}

}  // namespace
