// The environment reflection's geometry: the faces due on each frame, where
// each face looks from the car (and the mirrored game's side faces), the
// axes from a camera or the car, and the face meshes that fold the faces
// into the sphere map.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Source/World/Render/EnvReflection.h"

namespace {

using namespace EnvReflection;

void ExpectVector(const VECTOR3& v, float x, float y, float z, const char* what) {
    EXPECT_NEAR(v.x, x, 1e-5f) << what;
    EXPECT_NEAR(v.y, y, 1e-5f) << what;
    EXPECT_NEAR(v.z, z, 1e-5f) << what;
}

TEST(EnvReflectionSchedule, SideFacesOnOddFramesForTheDynamicMapAndTheRearFaceOnEvenFrames) {
    struct Case {
        int32_t counter, mode;
        std::vector<int> faces;
    };
    const Case cases[] = {
        {0, 2, {2}},          {1, 2, {0, 5, 1, 3}}, {2, 2, {2}}, {7, 2, {0, 5, 1, 3}},
        {0, 1, {2}},          {1, 1, {}},           {3, 0, {}},  {4, 0, {2}},
    };
    for (const Case& c : cases) {
        int faces[4] = {-1, -1, -1, -1};
        const int n = FacesDue(c.counter, c.mode, faces);
        ASSERT_EQ(n, int(c.faces.size())) << c.counter << " mode " << c.mode;
        for (int i = 0; i < n; ++i) EXPECT_EQ(faces[i], c.faces[size_t(i)]) << c.counter << " mode " << c.mode;
    }
    // Without the dynamic map only the rear view is kept, every second frame;
    // with it every face but the back one is at most one frame old.
    int rear = 0, sides[kFaceCount] = {};
    for (int frame = 0; frame < 10; ++frame) {
        int faces[4];
        const int n = FacesDue(frame, 1, faces);
        for (int i = 0; i < n; ++i) rear += faces[i] == kRearFace;
        const int m = FacesDue(frame, 2, faces);
        for (int i = 0; i < m; ++i) ++sides[faces[i]];
    }
    EXPECT_EQ(rear, 5);
    for (int face : {0, 1, 2, 3, 5}) EXPECT_EQ(sides[face], 5) << face;
    EXPECT_EQ(sides[4], 0) << "the back face is never rendered";
}

TEST(EnvReflectionViews, TargetsAndUpVectorsRoundTheCarAndTheMirroredSides) {
    const VECTOR3 p{1, 2, 3}, f{0, 0, 2}, s{1, 0, 0}, t{0, 3, 0};
    for (bool mirrored : {false, true}) {
        FaceViews v;
        ComputeFaceViews(p, f, s, t, mirrored, &v);
        const char* what = mirrored ? "mirrored" : "plain";
        ExpectVector(v.target[0], 1, 5, 3, what);
        ExpectVector(v.target[1], mirrored ? 2.0f : 0.0f, 2, 3, what);
        ExpectVector(v.target[2], 1, 2, 5, what);  // the rear face keeps its place
        ExpectVector(v.target[3], mirrored ? 0.0f : 2.0f, 2, 3, what);
        ExpectVector(v.target[4], 1, 2, 1, what);
        ExpectVector(v.target[5], 1, -1, 3, what);
        ExpectVector(v.up[0], 0, 0, -3, what);  // t x s
        for (int i = 1; i <= 4; ++i) ExpectVector(v.up[i], 0, 1, 0, what);
        ExpectVector(v.up[5], 0, 0, 3, what);  // -t x s
    }
}

TEST(EnvReflectionViews, AxesFromTheCameraAndFromTheCar) {
    VECTOR3 f, s, t;
    AxesFromEye(VECTOR3{1, 0, 5}, VECTOR3{1, 0, 0}, &f, &s, &t);
    ExpectVector(f, 0, 0, 5, "f");
    ExpectVector(s, 5, 0, 0, "s");
    ExpectVector(t, 0, 25, 0, "t");
    const MATRIX3 car{{1, 2, 3, 4, 5, 6, 7, 8, 9}};
    AxesFromCar(car, &f, &s, &t);
    ExpectVector(f, -7, -8, -9, "f from the car");
    ExpectVector(s, -1, -2, -3, "s from the car");
    ExpectVector(t, 4, 5, 6, "t from the car");
}

// An eye straight above or below the car, or at it, still gives three
// axes at right angles and six views that look six different ways (a side
// of no length made every view degenerate).
TEST(EnvReflectionViews, AnEyeStraightAboveBelowOrAtTheCarStillGivesWholeViews) {
    const VECTOR3 p{4, 1, -2};
    const VECTOR3 eyes[] = {{4, 9, -2}, {4, -3, -2}, {4, 1, -2}};
    for (const VECTOR3& eye : eyes) {
        SCOPED_TRACE(eye.y);
        VECTOR3 f, s, t;
        AxesFromEye(eye, p, &f, &s, &t);
        auto length = [](const VECTOR3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); };
        auto dot = [](const VECTOR3& a, const VECTOR3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
        EXPECT_GT(length(f), 0.0f);
        EXPECT_GT(length(s), 0.0f);
        EXPECT_GT(length(t), 0.0f);
        EXPECT_NEAR(dot(f, s), 0.0f, 1e-4f);
        EXPECT_NEAR(dot(f, t), 0.0f, 1e-4f);
        EXPECT_NEAR(dot(s, t), 0.0f, 1e-4f);
        FaceViews views;
        ComputeFaceViews(p, f, s, t, false, &views);
        for (int i = 0; i < kFaceCount; ++i) {
            const VECTOR3 d{views.target[i].x - p.x, views.target[i].y - p.y, views.target[i].z - p.z};
            EXPECT_GT(length(d), 0.0f) << "face " << i << " looks somewhere";
            EXPECT_GT(length(views.up[i]), 0.0f) << "face " << i << " has an up";
            EXPECT_NEAR(dot(d, views.up[i]), 0.0f, 1e-3f * length(d) * length(views.up[i])) << "face " << i;
            for (float c : {views.target[i].x, views.target[i].y, views.target[i].z, views.up[i].x, views.up[i].y,
                            views.up[i].z})
                EXPECT_TRUE(std::isfinite(c)) << "face " << i;
        }
    }
}

// A direction at angle theta from straight ahead lies 140.8 sin(theta / 2)
// from the map's centre, on the side its x and y point to.
void ExpectMapPlace(const Vertex& v, VECTOR3 d, const char* what) {
    const float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    d = VECTOR3{d.x / l, d.y / l, d.z / l};
    const float radius = kMapScale * std::sin(std::acos(d.z) * 0.5f);
    const float side = std::sqrt(d.x * d.x + d.y * d.y);
    EXPECT_NEAR(v.x, kMapCentre + radius * d.x / side, 1e-3f) << what;
    EXPECT_NEAR(v.y, kMapCentre + radius * d.y / side, 1e-3f) << what;
    EXPECT_FLOAT_EQ(v.z, -1.0f) << what;
}

TEST(EnvReflectionMesh, FaceVerticesPickTheirTexelAndTheirPlaceInTheMap) {
    struct Case {
        int face, column, row;
        VECTOR3 direction;
        float u, v;
    };
    const float k = 2.0f / 7.0f;
    const Case cases[] = {
        {2, 0, 0, {-1, 1, 1}, 0.0f, 1.0f},
        {2, 7, 7, {1, -1, 1}, 1.0f, 0.0f},
        {2, 2, 5, {-1 + 2 * k, 1 - 5 * k, 1}, (2 * k) * 0.5f, (2 - 5 * k) * 0.5f},
        {0, 1, 3, {-1 + 3 * k, -1, -1 + k}, (3 * k) * 0.5f, k * 0.5f},
        {1, 4, 2, {-1, 1 - 2 * k, -1 + 4 * k}, (4 * k) * 0.5f, (2 - 2 * k) * 0.5f},
        {3, 4, 2, {1, 1 - 2 * k, -1 + 4 * k}, 1.0f - (4 * k) * 0.5f, (2 - 2 * k) * 0.5f},
        {5, 6, 1, {-1 + 6 * k, 1, -1 + k}, (6 * k) * 0.5f, 1.0f - k * 0.5f},
    };
    for (const Case& c : cases) {
        const Vertex v = FaceVertex(c.face, c.column, c.row, 255, 128, 16);
        char what[48];
        std::snprintf(what, sizeof what, "face %d (%d, %d)", c.face, c.column, c.row);
        ExpectMapPlace(v, c.direction, what);
        EXPECT_NEAR(v.u, c.u, 1e-5f) << what;
        EXPECT_NEAR(v.v, c.v, 1e-5f) << what;
        EXPECT_EQ(v.colour, 0xFFFF8010u) << what;
    }
}

TEST(EnvReflectionMesh, FullFacesAreSevenBySevenQuadsInsideTheMapAndTheBackFaceIsARim) {
    std::vector<Vertex> mesh(kMeshVertices);
    for (int face : {0, 1, 2, 3, 5}) {
        ASSERT_EQ(BuildFaceMesh(face, 255, 255, 255, mesh.data()), 4 * kFaceQuads) << face;
        for (int i = 0; i < 4 * kFaceQuads; ++i) {
            const float dx = mesh[size_t(i)].x - kMapCentre, dy = mesh[size_t(i)].y - kMapCentre;
            EXPECT_LE(std::sqrt(dx * dx + dy * dy), kMapScale + 1e-3f) << face << " vertex " << i;
        }
        // Quad 8 is row 1, column 1: corners (1,1), (2,1), (2,2), (1,2).
        const Vertex expect = FaceVertex(face, 2, 2, 255, 255, 255);
        EXPECT_FLOAT_EQ(mesh[8 * 4 + 2].x, expect.x) << face;
        EXPECT_FLOAT_EQ(mesh[8 * 4 + 2].u, expect.u) << face;
    }
    ASSERT_EQ(BuildFaceMesh(4, 255, 255, 255, mesh.data()), 4 * kRimQuads);
    int outer = 0;
    for (int i = 0; i < 4 * kRimQuads; ++i) {
        const Vertex& v = mesh[size_t(i)];
        const float r = std::sqrt((v.x - kMapCentre) * (v.x - kMapCentre) + (v.y - kMapCentre) * (v.y - kMapCentre));
        if (v.u == 0.5f && v.v == 0.5f) {
            ++outer;
            EXPECT_NEAR(r, kMapScale, 1e-3f) << "rim vertex " << i;
        } else {
            EXPECT_GT(r, kMapScale * 0.9f) << "the back face's inner ring lies near the rim, vertex " << i;
        }
    }
    // Each of the 28 quads has two corners on the face's edge, corner quads three.
    EXPECT_EQ(outer, 28 * 2 + 4 * 2);
}

TEST(EnvReflectionMesh, IndicesDrawTwoTrianglesPerQuad) {
    std::vector<uint16_t> indices(kMeshIndices);
    BuildIndices(indices.data());
    const uint16_t first[12] = {0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(indices[size_t(i)], first[i]) << i;
    EXPECT_EQ(indices[kMeshIndices - 1], 48 * 4);
    EXPECT_EQ(indices[kMeshIndices - 2], 48 * 4 + 3);
}

}  // namespace
