// Skid marks: strips start at their first point, extend by one quad per
// turn, stretch in a straight line, recycle the oldest finished strip when
// the pool runs dry, and the quad writer's alphas, columns and vertex cap;
// on the null device the texture's life and the quads the mesh receives.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Memory.h"
#include "Source/Core/SystemManager.h"
#include "Source/World/Render/DynamicMesh.h"
#include "Source/World/Render/FrameRender.h"
#include "Source/World/Effects/SkidMarks.h"
#include "cmn/zolt/GeoPrimState.h"
#include "cmn/zolt/RenderContext.h"
#include "nixa/print.h"
#include "tests/Source/NullGraphicsEnv.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/Files.h"
#include "tests/support/PrintCapture.h"
#include "tools/demo/democar.h"
#include "tools/formats/shape.h"

namespace {

class SkidMarksTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureGameHeap();
        skids = new ("SkidSystem", CLASS_LEVEL) SkidSystem();
        skids->Init();
        skids->LevelReset();
    }
    void TearDown() override { delete skids; }

    // A strip laid straight along +x from (1, 0, 1), one point per step.
    SkidStrip* StraightStrip(int points, float step, float width = 0.3f) {
        SkidStrip* s = skids->NewStrip();
        for (int i = 0; i < points; ++i) skids->ExtendStrip(s, {1.0f + step * float(i), 0.0f, 1.0f}, width, 1, 0.5f);
        return s;
    }
    static int Segments(const SkidStrip* s) {
        int n = 0;
        for (const SkidSegment* g = s->newest; g; g = g->next) ++n;
        return n;
    }
    SkidSystem* skids = nullptr;
};

TEST_F(SkidMarksTest, FirstPointOnlyStoresThePositionAndCloseOnesAreIgnored) {
    SkidStrip* s = skids->NewStrip();
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(skids->ExtendStrip(s, {5, 1, 5}, 0.5f, 2, 1.0f));
    EXPECT_EQ(Segments(s), 0);
    EXPECT_FLOAT_EQ(s->last.x, 5.0f);
    // Less than one width away: nothing.
    EXPECT_TRUE(skids->ExtendStrip(s, {5.3f, 1, 5}, 0.5f, 2, 1.0f));
    EXPECT_EQ(Segments(s), 0);
    EXPECT_FLOAT_EQ(s->last.x, 5.0f);
    // A width away: the first quad, from the stored point to the new one.
    EXPECT_TRUE(skids->ExtendStrip(s, {6, 1, 5}, 0.5f, 2, 0.75f));
    ASSERT_EQ(Segments(s), 1);
    const SkidSegment& g = *s->newest;
    EXPECT_EQ(g.kind, 2);
    EXPECT_FLOAT_EQ(g.intensity, 0.75f);
    // Direction last - P is -x, side = dir x up = (0, 0, -1) x 0.25.
    EXPECT_FLOAT_EQ(s->direction.x, -1.0f);
    EXPECT_NEAR(g.corners[0].z, 4.75f, 1e-6f);
    EXPECT_NEAR(g.corners[1].z, 5.25f, 1e-6f);
    EXPECT_NEAR(g.corners[2].x, 6.0f, 1e-6f);
    EXPECT_NEAR(g.corners[3].z, 4.75f, 1e-6f);
    EXPECT_NEAR(g.corners[0].x, 5.0f, 1e-6f);
}

TEST_F(SkidMarksTest, StraightSkidStretchesOneQuadAndATurnStartsAnother) {
    SkidStrip* s = StraightStrip(10, 1.0f);
    ASSERT_EQ(Segments(s), 1);
    EXPECT_NEAR(s->newest->corners[2].x, 10.0f, 1e-5f);
    EXPECT_NEAR(s->newest->corners[3].x, 10.0f, 1e-5f);
    EXPECT_NEAR(s->newest->corners[0].x, 1.0f, 1e-5f) << "the start stays where the quad began";
    // Turns of 3 and 10 degrees from the last point.
    struct Case {
        float degrees;
        int segments;
    } cases[] = {{3.0f, 1}, {10.0f, 2}};
    for (const Case& c : cases) {
        SkidStrip* t = StraightStrip(3, 1.0f);
        const float r = c.degrees * 3.14159265f / 180.0f;
        VECTOR3 p{t->last.x + std::cos(r), 0.0f, t->last.z + std::sin(r)};
        EXPECT_TRUE(skids->ExtendStrip(t, p, 0.3f, 1, 0.5f));
        EXPECT_EQ(Segments(t), c.segments) << c.degrees << " degrees";
    }
}

TEST_F(SkidMarksTest, DryPoolRecyclesTheOldestFinishedStripOnly) {
    const int total = skids->FreeNodes();
    EXPECT_EQ(total, SkidSystem::kPoolNodes);
    // Fill the pool with strips of one quad each (two nodes).
    SkidStrip* first = StraightStrip(2, 1.0f);
    first->Finish();
    SkidStrip* second = StraightStrip(2, 1.0f);
    while (skids->FreeNodes() >= 2) StraightStrip(2, 1.0f);
    while (skids->FreeNodes() > 0) skids->NewStrip();
    EXPECT_EQ(skids->FreeNodes(), 0);
    const int strips = skids->StripCount();
    // A new strip takes the place of the finished oldest one with its segment.
    SkidStrip* fresh = skids->NewStrip();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(skids->Newest(), fresh);
    EXPECT_EQ(skids->Oldest(), second);
    EXPECT_EQ(skids->StripCount(), strips);
    EXPECT_EQ(skids->FreeNodes(), 1) << "the freed segment node is left";
    // Nothing finished any more: a further strip is refused, a segment too.
    EXPECT_NE(skids->NewStrip(), nullptr);
    EXPECT_EQ(skids->NewStrip(), nullptr);
    SkidStrip* grow = StraightStrip(1, 1.0f);
    EXPECT_EQ(grow, nullptr);
    EXPECT_TRUE(skids->ExtendStrip(fresh, {3, 0, 3}, 0.3f, 0, 1.0f));
    EXPECT_FALSE(skids->ExtendStripOrRecycle(fresh, {9, 0, 3}, 0.3f, 0, 1.0f));
    // Finishing one lets the extension recycle it.
    second->Finish();
    EXPECT_TRUE(skids->ExtendStripOrRecycle(fresh, {9, 0, 3}, 0.3f, 0, 1.0f));
    EXPECT_EQ(Segments(fresh), 1);
    // A reset gives the whole pool back and moves the epoch on.
    const uint32_t epoch = skids->Epoch();
    skids->LevelReset();
    EXPECT_EQ(skids->FreeNodes(), total);
    EXPECT_EQ(skids->StripCount(), 0);
    EXPECT_NE(skids->Epoch(), epoch);
}

TEST_F(SkidMarksTest, AFinishedStripBeingExtendedIsNotRecycledUnderItsHolder) {
    SkidStrip* held = StraightStrip(2, 1.0f);
    held->Finish();
    while (skids->FreeNodes() > 0) skids->NewStrip();
    EXPECT_FALSE(skids->ExtendStripOrRecycle(held, {2, 0, 10}, 0.3f, 0, 1.0f));  // a turn: needs a node
    EXPECT_EQ(skids->Oldest(), held);
    EXPECT_EQ(Segments(held), 1);
}

TEST_F(SkidMarksTest, UnusablePointsAndWidthsLayNothing) {
    SkidStrip* s = StraightStrip(2, 1.0f);
    const int free = skids->FreeNodes();
    const VECTOR3 far{50, 0, 50};
    EXPECT_TRUE(skids->ExtendStrip(s, far, 0.0f, 0, 1.0f));
    EXPECT_TRUE(skids->ExtendStrip(s, far, -1.0f, 0, 1.0f));
    EXPECT_TRUE(skids->ExtendStrip(s, far, NAN, 0, 1.0f));
    EXPECT_TRUE(skids->ExtendStrip(s, {NAN, 0, 0}, 0.5f, 0, 1.0f));
    EXPECT_EQ(skids->FreeNodes(), free);
    EXPECT_FLOAT_EQ(s->last.x, 2.0f);
    EXPECT_FALSE(skids->ExtendStrip(nullptr, far, 0.5f, 0, 1.0f));
}

TEST_F(SkidMarksTest, QuadWriterAlphasColumnsAndVertexCap) {
    skids->SetTextureWidth(128);
    EXPECT_FLOAT_EQ(skids->UStart(3), 3.0f / 8.0f);
    EXPECT_FLOAT_EQ(skids->UEnd(3), (4.0f * 128.0f / 8.0f - 1.0f) / 128.0f);
    SkidSegment g{};
    g.corners[0] = {0, 0, 0};
    g.corners[1] = {1, 0, 0};
    g.corners[2] = {1, 0, 1};
    g.corners[3] = {0, 0, 1};
    g.kind = 3;
    struct Case {
        float own, prev, distA, distB;
        uint32_t alphaA, alphaB;
    } cases[] = {
        {1.0f, 1.0f, 0.0f, 0.0f, 143, 143},
        {0.5f, 1.0f, 25.0f, 10.0f, 57, 71},  // (1 - 0.2) x 71.5 = 57.2; (1 - 0.5) x 143 = 71.5
        {2.0f, -1.0f, 60.0f, 0.0f, 143, 0},  // intensities clamped, far side below zero
    };
    for (const Case& c : cases) {
        skids->WriteVisible({0, 0, 1000}, {0, 0, 1});  // nothing in the list: count back to 0
        ASSERT_TRUE(skids->WriteQuad(g, c.own, c.prev, c.distA, c.distB));
        const SkidVertex* v = skids->Vertices();
        EXPECT_EQ(v[0].colour >> 24, c.alphaA);
        EXPECT_EQ(v[1].colour >> 24, c.alphaA);
        EXPECT_EQ(v[2].colour >> 24, c.alphaB);
        EXPECT_EQ(v[3].colour >> 24, c.alphaB);
        EXPECT_EQ(v[0].colour & 0xFFFFFFu, 0xFFFFFFu);
    }
    const SkidVertex* v = skids->Vertices();
    EXPECT_FLOAT_EQ(v[0].u, skids->UStart(3));
    EXPECT_FLOAT_EQ(v[1].u, skids->UEnd(3));
    EXPECT_FLOAT_EQ(v[2].v, 1.0f);
    EXPECT_FLOAT_EQ(v[4].x, v[0].x);
    EXPECT_FLOAT_EQ(v[5].z, v[2].z);
    EXPECT_EQ(skids->VertexCount(), 6);
    int quads = 1;
    while (skids->WriteQuad(g, 1, 1, 0, 0)) ++quads;
    EXPECT_EQ(quads, 333);
    EXPECT_EQ(skids->VertexCount(), 1998);
}

TEST_F(SkidMarksTest, OnlyMarksAheadAndWithinRangeAreWritten) {
    struct Case {
        VECTOR3 eye, forward;
        int vertices;
    } cases[] = {
        {{0, 1, 0}, {1, 0, 0}, 6},     // the quad from x 2 to 10 lies ahead and close
        {{0, 1, 0}, {-1, 0, 0}, 0},    // behind the eye
        {{-80, 1, 0}, {1, 0, 0}, 0},   // ahead but farther than 50
        {{-45, 1, 0}, {1, 0, 0}, 6},   // one end inside the range
    };
    StraightStrip(10, 1.0f);
    for (const Case& c : cases) {
        skids->WriteVisible(c.eye, c.forward);
        EXPECT_EQ(skids->VertexCount(), c.vertices) << c.eye.x << " " << c.forward.x;
    }
    // Each segment fades from its own intensity to the newer one's.
    SkidStrip* s = skids->NewStrip();
    skids->ExtendStrip(s, {0, 0, 5}, 0.3f, 0, 1.0f);
    skids->ExtendStrip(s, {1, 0, 5}, 0.3f, 0, 1.0f);
    skids->ExtendStrip(s, {1, 0, 6}, 0.3f, 0, 0.5f);
    skids->WriteVisible({0, 1, 5}, {1, 0, 0});
    ASSERT_EQ(skids->VertexCount(), 18);
    const SkidVertex* v = skids->Vertices();
    // The newest segment (0.5) uses its own intensity at both ends; the older
    // one (1.0) takes 0.5 at its far corners.
    EXPECT_LT(v[0].colour >> 24, 80u);
    EXPECT_LT(v[2].colour >> 24, 80u);
    EXPECT_GT(v[6].colour >> 24, 100u);
    EXPECT_LT(v[8].colour >> 24, 80u);
}

TEST_F(SkidMarksTest, TheFramePassIsHookedWhileTheSystemIsUp) {
    EXPECT_NE(GetFrameNeighbours().drawSkidMarks, nullptr);
    skids->DeInit();
    EXPECT_EQ(GetFrameNeighbours().drawSkidMarks, nullptr);
    // Without a device the level keeps its marks but makes no mesh.
    skids->LevelInit();
    EXPECT_EQ(skids->FreeNodes(), SkidSystem::kPoolNodes);
    EXPECT_EQ(skids->Mesh(), nullptr);
    EXPECT_EQ(skids->Texture(), nullptr);
    SkidStrip* s = StraightStrip(3, 1.0f);
    EXPECT_NE(s, nullptr);
    skids->DrawView({0, 1, 0}, {1, 0, 0});  // written, with nothing to draw through
    EXPECT_EQ(skids->VertexCount(), 6);
    skids->LevelDeInit();
}

// ---- On the null device -------------------------------------------------------------

class SkidMarksOnDevice : public nullgraphics::Env {
protected:
    void SetUp() override {
        nullgraphics::Env::SetUp();
        skids = new ("SkidSystem", CLASS_LEVEL) SkidSystem();
        skids->Init();
    }
    void TearDown() override {
        delete skids;
        skids = nullptr;
        nullgraphics::Env::TearDown();
    }
    // The cars folder is the current one here (no path system).
    void WriteTexture(const Bytes& bytes) {
        ASSERT_TRUE(testsupport::WriteFile(scratch.path() + "/skidmarks.fsh", bytes));
    }
    static uint32_t LiveTextures() {
        D3D8ResourceCounts counts;
        EXPECT_EQ(D3D8_GetResourceCounts(ZOLT::GetD3DDevice(), &counts), D3D_OK);
        return counts.textures;
    }
    // One quad of each kind side by side along x from z = 2, ahead of an
    // eye at the origin looking along +z; kind k is laid k-th.
    void LayOneQuadPerKind() {
        for (int k = 0; k < SkidSystem::kKinds; ++k) {
            SkidStrip* s = skids->NewStrip();
            ASSERT_NE(s, nullptr);
            const float x = float(k) - 3.0f;
            skids->ExtendStrip(s, {x, 0.0f, 2.0f}, 0.4f, k, 1.0f);
            skids->ExtendStrip(s, {x, 0.0f, 6.0f}, 0.4f, k, 1.0f);
        }
    }
    SkidSystem* skids = nullptr;
};

TEST_F(SkidMarksOnDevice, TheTextureIsLoadedAtLevelStartAndReleasedAtLevelEnd) {
    WriteTexture(democar::BuildSkidShapes());
    const uint32_t before = LiveTextures();
    // Twice: a second level start finds nothing left over.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        skids->LevelInit();
        ASSERT_NE(skids->Texture(), nullptr);
        ASSERT_NE(skids->Mesh(), nullptr);
        EXPECT_EQ(skids->Mesh()->GetVertexCount(), SkidSystem::kMaxVertices);
        EXPECT_EQ(LiveTextures(), before + 1);
        // The columns follow the image: 128 wide, 16 texels a kind.
        EXPECT_EQ(skids->TextureWidth(), 128);
        EXPECT_FLOAT_EQ(skids->UStart(2), 2.0f / 8.0f);
        EXPECT_FLOAT_EQ(skids->UEnd(2), 47.0f / 128.0f);
        skids->LevelDeInit();
        EXPECT_EQ(skids->Texture(), nullptr);
        EXPECT_EQ(skids->Mesh(), nullptr);
        EXPECT_EQ(skids->TextureWidth(), 256);
        EXPECT_EQ(LiveTextures(), before);
    }
}

TEST_F(SkidMarksOnDevice, AMissingOrBadTextureIsReportedOnceAndTheMarksDrawUntextured) {
    const Bytes good = democar::BuildSkidShapes();
    Bytes noImages;
    ASSERT_TRUE(BuildShapeFile(ShapeFileContents{}, &noImages));
    struct Case {
        const char* name;
        bool write;
        Bytes bytes;
        const char* word;  // in the report
    };
    const Case cases[] = {
        {"missing", false, {}, "missing"},
        {"empty", true, {}, "usable"},
        {"not a shape file", true, Bytes(200, 0x5A), "refused"},
        {"cut short", true, Bytes(good.begin(), good.begin() + long(good.size() / 2)), "refused"},
        {"no images", true, noImages, "usable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::RemoveTree(scratch.path() + "/skidmarks.fsh");
        if (c.write) WriteTexture(c.bytes);
        const uint32_t before = LiveTextures();
        testsupport::WarningCapture warnings;
        PRINT_forgetdatafaults();
        testsupport::DeviceCapture out(PRINTDEV_CONSOLE, PRINTCH_ALERT);
        skids->LevelInit();
        EXPECT_TRUE(out.contains({"skidmarks.fsh", c.word, "untextured"})) << out.takeText();
        // Read at every level start: said once.
        skids->LevelDeInit();
        skids->LevelInit();
        EXPECT_EQ(out.size(), 1u) << out.takeText();
        EXPECT_TRUE(warnings.empty()) << "no assertion box: " << warnings.front();
        PRINT_forgetdatafaults();
        EXPECT_EQ(skids->Texture(), nullptr);
        EXPECT_EQ(skids->TextureWidth(), 256);
        EXPECT_EQ(LiveTextures(), before);
        // The marks still draw, dark rubber from the vertex colours.
        ASSERT_NE(skids->Mesh(), nullptr);
        LayOneQuadPerKind();
        D3D8_CallLog().Clear();
        skids->DrawView({0, 1, 0}, {0, 0, 1});
        ASSERT_EQ(skids->VertexCount(), 36);
        const auto* v = static_cast<const SkidVertex*>(skids->Mesh()->GetBoundInterleaved());
        ASSERT_NE(v, nullptr);
        for (int i = 0; i < 36; ++i) {
            EXPECT_EQ(v[i].colour & 0xFFFFFFu, 0x141414u) << i;
            EXPECT_GT(v[i].colour >> 24, 0u) << i;
        }
        EXPECT_EQ(D3D8_CallLog().Count("DrawIndexedPrimitive"), 1u);
        for (const D3D8Call& call : D3D8_CallLog().Filter("SetTexture")) EXPECT_EQ(call.args[1], 0u);
        skids->LevelDeInit();
    }
}

TEST_F(SkidMarksOnDevice, TheMeshReceivesEachKindsQuadWithItsTextureColumn) {
    WriteTexture(democar::BuildSkidShapes());
    skids->LevelInit();
    ASSERT_NE(skids->Texture(), nullptr);
    ASSERT_NE(skids->Mesh(), nullptr);
    LayOneQuadPerKind();
    D3D8_CallLog().Clear();
    skids->DrawView({0, 1, 0}, {0, 0, 1});
    ASSERT_EQ(skids->VertexCount(), 36);
    const auto* v = static_cast<const SkidVertex*>(skids->Mesh()->GetBoundInterleaved());
    ASSERT_NE(v, nullptr);
    // Newest strip first: the quad of kind 5 leads. Corners 1 to 4 take
    // (start, 0), (end, 0), (end, 1), (start, 1); then 1 and 3 again.
    for (int q = 0; q < 6; ++q) {
        const int kind = 5 - q;
        SCOPED_TRACE(kind);
        const float u0 = float(kind) / 8.0f, u1 = (float(kind + 1) * 16.0f - 1.0f) / 128.0f;
        const float us[6] = {u0, u1, u1, u0, u0, u1}, vs[6] = {0, 0, 1, 1, 0, 1};
        for (int i = 0; i < 6; ++i) {
            const SkidVertex& x = v[q * 6 + i];
            EXPECT_FLOAT_EQ(x.u, us[i]) << i;
            EXPECT_FLOAT_EQ(x.v, vs[i]) << i;
            EXPECT_EQ(x.colour & 0xFFFFFFu, 0xFFFFFFu) << "white under the texture";
            EXPECT_NEAR(x.x, float(kind) - 3.0f, 0.21f) << i;
        }
    }
    // One indexed draw of the twelve triangles, with a texture bound.
    const auto draws = D3D8_CallLog().Filter("DrawIndexedPrimitive");
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].args[4], 12u);
    bool textured = false;
    for (const D3D8Call& call : D3D8_CallLog().Filter("SetTexture")) textured = textured || call.args[1] != 0;
    EXPECT_TRUE(textured);
    // A second view with fewer marks in sight draws only those (the other
    // buffer of the pair is handed out and swapped in).
    D3D8_CallLog().Clear();
    skids->DrawView({-2, 1, 0}, {-1, 0, 0});  // only the kind-0 quad lies ahead
    ASSERT_EQ(skids->VertexCount(), 6);
    const auto* w = static_cast<const SkidVertex*>(skids->Mesh()->GetBoundInterleaved());
    EXPECT_NE(w, v);
    EXPECT_FLOAT_EQ(w[1].u, 15.0f / 128.0f);
    const auto second = D3D8_CallLog().Filter("DrawIndexedPrimitive");
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].args[4], 2u);
    skids->LevelDeInit();
}

// Culling follows the track: a mirrored one turns the quads over on screen.
// Depth writes are off for the marks and on again after them.
TEST_F(SkidMarksOnDevice, TheRenderStatesFollowTheTrackVariant) {
    WriteTexture(democar::BuildSkidShapes());
    gSystemManager = new ("System Manager", CLASS_LEVEL) SystemManager();
    GameRules* rules = new ("GameRules", CLASS_LEVEL) GameRules();
    gSystemManager->SetSlot(SLOT_GAMERULES, rules);
    struct Case {
        int variant;
        uint32_t cullMode;  // D3DCULL_CW 2, D3DCULL_CCW 3
    } const cases[] = {{0, 2}, {1, 2}, {2, 3}, {3, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        rules->SetSetting(kSettingTrackVariant, c.variant);
        skids->LevelInit();
        LayOneQuadPerKind();
        ZOLT::GeoPrimState::ResetStateCache();
        D3D8_CallLog().Clear();
        skids->DrawView({0, 1, 0}, {0, 0, 1});
        std::vector<std::string> states;
        for (const D3D8Call& call : D3D8_CallLog().Calls())
            if (std::string(call.name) == "SetRenderState" || std::string(call.name) == "DrawIndexedPrimitive")
                states.push_back(call.Text());
        auto at = [&](const std::string& text) {
            for (size_t i = 0; i < states.size(); ++i)
                if (states[i] == text) return int(i);
            return -1;
        };
        const int draw = at("DrawIndexedPrimitive(4,0,36,0,12)");
        ASSERT_GE(draw, 0);
        const int cull = at("SetRenderState(22," + std::to_string(c.cullMode) + ")");
        EXPECT_GE(cull, 0);
        EXPECT_LT(cull, draw);
        const int writesOff = at("SetRenderState(14,0)"), writesOn = at("SetRenderState(14,1)");
        EXPECT_GE(writesOff, 0);
        EXPECT_LT(writesOff, draw);
        EXPECT_GT(writesOn, draw);
        EXPECT_GE(at("SetRenderState(27,1)"), 0) << "alpha blending on";
        skids->LevelDeInit();
    }
    gSystemManager->DestroyAll();
    delete gSystemManager;
    gSystemManager = nullptr;
}

}  // namespace
