// Start lines: the band's square count from the road's reach along its axis,
// the squares' corners and colours, strips made from the level's start-line
// records, built later when their road arrives, and drawn only near the eye.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Source/Core/SystemManager.h"
#include "Source/World/Render/GouraudArray.h"
#include "Source/World/Level/RoadMesh.h"
#include "Source/World/Track/StartLine.h"
#include "nixa/math.h"
#include "Source/World/Track/Track.h"
#include "Source/World/Level/LevelManager.h"
#include "cmn/zolt/DrawArray.h"
#include "tests/Source/NullGraphicsEnv.h"
#include "tests/Source/StubTrack.h"
#include "tests/support/LowHeap.h"
#include "tools/formats/leveldat.h"
#include "tools/formats/meshsim.h"

namespace {

// Each test puts a flat stub road into the track's ring and then gets strips either directly,
// through StartLineStrip::Build, or from a synthetic level image through the StartLine's LevelInit
// and Tick. Results are read back as mesh vertices, draw record counts or logged Direct3D calls. A
// strip can only be built once a road is in the ring, so the order of Road, LoadLevel and
// LevelInit decides whether LevelInit already leaves a finished mesh.
const MATRIX3 kIdentity = {{1, 0, 0, 0, 1, 0, 0, 0, 1}};

class StartLineTest : public nullgraphics::Env {
protected:
    void SetUp() override {
        nullgraphics::Env::SetUp();
        gSystemManager = new ("System Manager", CLASS_LEVEL) SystemManager();
        track = new ("Track", CLASS_TRACK) StubTrack();
        gSystemManager->SetSlot(SLOT_TRACK, track);
        level = new ("LevelManager", CLASS_LEVEL) LevelManager();
        gSystemManager->SetSlot(SLOT_LEVELMANAGER, level);
        line = new ("StartLine", CLASS_LEVEL) StartLine();
        gSystemManager->SetSlot(SLOT_STARTLINE, line);
    }
    // Only the directly built strip is deleted by hand; the track, level and line sit in system
    // manager slots and go with DestroyAll. The road images and meshes are released after that,
    // since the track holds raw pointers to them.
    void TearDown() override {
        delete strip;
        strip = nullptr;
        gSystemManager->DestroyAll();
        delete gSystemManager;
        gSystemManager = nullptr;
        for (void* p : images) testsupport::LowFree(p);
        images.clear();
        for (RoadMesh* m : meshes) delete m;
        meshes.clear();
        nullgraphics::Env::TearDown();
    }
    // A flat road at height 1 reaching halfWidth to both sides of x = 0,
    // long along z; put in player 0's ring as the current compartment.
    void Road(float halfWidth) {
        MeshSimFace f;
        const float c[4][2] = {{-halfWidth, -30}, {halfWidth, -30}, {halfWidth, 30}, {-halfWidth, 30}};
        for (int i = 0; i < 4; ++i) f.corner[i][0] = c[i][0], f.corner[i][1] = 1.0f, f.corner[i][2] = c[i][1];
        // The normal points up, matching a face that lies flat in x and z.
        f.normal[1] = 1.0f;
        f.surface = 1;
        const Bytes bytes = WriteMeshSim({f}, 8.0f);
        void* image = testsupport::LowCopy(bytes.data(), bytes.size());
        images.push_back(image);
        RoadMesh* mesh = new RoadMesh();
        meshes.push_back(mesh);
        ASSERT_NE(RoadMesh::SetUpFromImage(mesh, image, bytes.size()), nullptr);
        // The player comes first in this index, then the ring place, where 1 is the current
        // compartment. An earlier road is replaced here but stays in the vectors until TearDown.
        track->mStubMeshes[0][1] = mesh;
    }
    void LoadLevel(const LevelDat& l) {
        const Bytes bytes = WriteLevelDat(l);
        void* image = MEM_alloc("level.dat", int32_t(bytes.size()), uint32_t(CLASS_LEVEL));
        std::memcpy(image, bytes.data(), bytes.size());
        // A failing ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(level->SetUpImage(image, bytes.size(), -1, -1));
    }
    // Each step along the band takes 12 vertices: two rows of one square, each square two
    // triangles. So 60 vertices give 5, and -1 tells a missing strip or mesh from an empty one.
    static int Squares(const StartLineStrip* s) {
        return s && s->mMesh ? s->mMesh->GetCount() / 12 : -1;
    }

    StubTrack* track = nullptr;
    LevelManager* level = nullptr;
    StartLine* line = nullptr;
    StartLineStrip* strip = nullptr;
    std::vector<void*> images;
    std::vector<RoadMesh*> meshes;
};

TEST_F(StartLineTest, TheSquareCountFollowsTheRoadsReachAlongTheBand) {
    struct Case {
        float halfWidth;
        int squares;  // -1: no band
        float start;
    };
    // The values fit a band that starts 2 units inside the reach and has (w - 4) / 1.5 squares,
    // rounded down. A half width of 5 gives w = 12, so 8 / 1.5 makes 5 squares starting at -6 + 2
    // = -4.
    const Case cases[] = {
        {5.0f, 5, -4.0f},    // probes at 0, 1.5, 3, 4.5: reaches 6 and -6
        {2.0f, 1, -1.0f},    // reaches 3 and -3: w 6
        {1.0f, -1, 0.0f},    // reaches 1.5 and -1.5: 4 units or less
        {40.0f, 37, -28.0f}, // twenty probes each way: reaches 30 and -30
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.halfWidth);
        Road(c.halfWidth);
        delete strip;
        strip = new ("StartLine", CLASS_RENDER) StartLineStrip({0, 1, 0}, kIdentity, nullptr);
        strip->Build();
        EXPECT_EQ(Squares(strip), c.squares);
        // Without a band there is no mesh to read vertices from.
        if (c.squares < 0) continue;
        VECTOR3 a;
        uint32_t colour = 0;
        strip->mMesh->GetVertex(0, &a, &colour);
        EXPECT_FLOAT_EQ(a.x, c.start);
        EXPECT_FLOAT_EQ(a.y, 1.04f) << "on the road, lifted";
        EXPECT_FLOAT_EQ(a.z, -1.5f) << "mirrored in z";
    }
}

TEST_F(StartLineTest, SquaresAlternateAlongTheBandAndBetweenTheRows) {
    // The count can be had from the two reaches alone, with no road: 6 and -6 are those of the
    // 5-unit road above.
    EXPECT_EQ(StartLineStrip::SquareCount(6.0f, -6.0f, nullptr), 5);
    Road(5.0f);
    strip = new ("StartLine", CLASS_RENDER) StartLineStrip({0, 1, 0}, kIdentity, nullptr);
    strip->Build();
    // This must stop the test on a mismatch, as the loop below reads vertices up to index 59.
    ASSERT_EQ(Squares(strip), 5);
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        // p colours the first six vertices of a step and q the other six, and both swap on odd k.
        // Vertex 18, for example, is E of step 1: x = -2.5, z = 1.5 after the mirror, and dark.
        const uint32_t p = (k % 2) ? StartLineStrip::kLight : StartLineStrip::kDark;
        const uint32_t q = (k % 2) ? StartLineStrip::kDark : StartLineStrip::kLight;
        const float x = -4.0f + 1.5f * float(k);
        // A, B, C, C, D, A then E, F, C, C, D, E (x, z before the mirror).
        const float expect[12][2] = {{x, 1.5f}, {x + 1.5f, 1.5f}, {x + 1.5f, 0}, {x + 1.5f, 0}, {x, 0}, {x, 1.5f},
                                     {x, -1.5f}, {x + 1.5f, -1.5f}, {x + 1.5f, 0}, {x + 1.5f, 0}, {x, 0}, {x, -1.5f}};
        for (int v = 0; v < 12; ++v) {
            VECTOR3 pos;
            uint32_t colour;
            strip->mMesh->GetVertex(12 * k + v, &pos, &colour);
            EXPECT_FLOAT_EQ(pos.x, expect[v][0]) << v;
            EXPECT_FLOAT_EQ(pos.z, -expect[v][1]) << v;
            EXPECT_EQ(colour, v < 6 ? p : q) << v;
        }
    }
}

TEST_F(StartLineTest, StripsComeFromTheLevelsRecordsAndWaitForTheirRoad) {
    LevelDat l;
    LevelDatLevelObject o;
    o.position[0] = 0, o.position[1] = 1, o.position[2] = 0;
    // List 5 holds the start-line records. Two identical ones must still give two strips.
    l.levelObjects[5] = {o, o};
    LoadLevel(l);
    line->LevelInit();
    ASSERT_EQ(line->StripCount(), 2);
    EXPECT_EQ(line->Head()->mMesh, nullptr) << "no road yet";
    Road(5.0f);
    // Tick retries the strips that have no mesh, so every one in the list must be complete after a
    // single call.
    line->Tick();
    for (const StartLineStrip* s = line->Head(); s; s = s->mNext) EXPECT_EQ(Squares(s), 5);
    line->LevelDeInit();
    EXPECT_EQ(line->StripCount(), 0);
}

TEST_F(StartLineTest, ALevelWithoutStartLinesHasNoStrips) {
    LoadLevel(LevelDat{});
    line->LevelInit();
    EXPECT_EQ(line->StripCount(), 0);
    // Nothing is checked after these calls; with an empty list they only have to return.
    line->Tick();
    line->Draw({0, 0, 0});
}

TEST_F(StartLineTest, OnlyStripsWithinReachOfTheEyeAreDrawn) {
    // With the road in place before LevelInit, the strip is built there and needs no Tick.
    Road(5.0f);
    LevelDat l;
    LevelDatLevelObject o;
    o.position[1] = 1;
    l.levelObjects[5] = {o};
    LoadLevel(l);
    line->LevelInit();
    ASSERT_EQ(Squares(line->Head()), 5);
    const ZOLT::DrawArray* model = line->Head()->mMesh->GetDrawArray();
    // The strip stands at z = 0, so the eye is 301 and then 299 units away, either side of the
    // limit. The far eye goes first, while no earlier Draw has filled the record.
    line->Draw({0, 1, 301});
    EXPECT_EQ(model->GetDrawRecord().mVertexCount, 0u) << "too far";
    line->Draw({0, 1, 299});
    // 5 squares of 12 vertices each.
    EXPECT_EQ(model->GetDrawRecord().mVertexCount, 60u);
}

TEST_F(StartLineTest, TheTrackDrawsTheLineInItsViewsButNotInTheReflection) {
    Road(5.0f);
    LevelDat l;
    LevelDatLevelObject o;
    o.position[1] = 1;
    l.levelObjects[5] = {o};
    LoadLevel(l);
    line->LevelInit();
    ASSERT_EQ(Squares(line->Head()), 5);
    track->SetCompartmentCount(4);  // compartments without models: only the line draws
    // Only 19 or so units from the line, well within reach, so a pass without draws is not
    // explained by distance.
    const VECTOR3 eye{0, 1, 20};
    auto draws = [] {
        size_t n = 0;
        // Comparing four characters counts every call whose name begins with Draw, whichever
        // variant is used.
        for (const D3D8Call& call : D3D8_CallLog().Calls()) n += std::strncmp(call.name, "Draw", 4) == 0;
        return n;
    };
    // The order matters: the first row relies on the track not having drawn since loading, and the
    // reflection is tried both before and after a view that shows the line.
    const struct {
        const char* pass;
        bool reflection;
        bool line;
    } passes[] = {{"the first view after loading", false, false},
                  {"the reflection", true, false},
                  {"a view", false, true},
                  {"the reflection again", true, false}};
    for (const auto& p : passes) {
        SCOPED_TRACE(p.pass);
        // Cleared for each pass, so that draws of an earlier one are not counted again.
        D3D8_CallLog().Clear();
        if (p.reflection) track->DrawReflection(0, &eye);
        else track->Draw(0, &eye);
        EXPECT_EQ(draws() > 0, p.line);
    }
}

}  // namespace
