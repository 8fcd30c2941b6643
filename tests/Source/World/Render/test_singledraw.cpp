// The single-draw helpers on the null back end, started by the graphics
// start-up: the six shared states, 2D mode and its depth, coloured and textured
// triangles and quads, lines, outlines and posts (checked in the vertices the
// device was handed), the view port they begin, and nothing drawn while the
// game is switched away.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "Source/World/Bodies/Newton.h"
#include "Source/World/Render/SingleDraw.h"
#include "cmn/zolt/DrawGouraud.h"
#include "cmn/zolt/GeoPrimState.h"
#include "cmn/zolt/TAR.h"
#include "cmn/zolt/Viewport.h"
#include "tests/Source/NullGraphicsEnv.h"

namespace {

using nullgraphics::Draws;
using nullgraphics::Drawn;

// Shorthand for a vertex. The defaults give an opaque colour and zero texture coordinates, so a
// test spells out just the parts it checks.
SingleDrawVertex V(float x, float y, float z, uint32_t colour = 0xFF102030u, float u = 0.0f, float v = 0.0f) {
    return {x, y, z, colour, u, v};
}

class SingleDrawTest : public nullgraphics::Env {
protected:
    // The helpers let go of the texture before it is destroyed, so they are not left holding a
    // freed one. The bodies are reset only when a test took one. The base class closes the
    // graphics last, because the steps above still call into them.
    void TearDown() override {
        SingleDraw_SetTexture(nullptr);
        ZOLT::DestroyTAR(texture);
        if (body) NEWTON_resetbodies();
        nullgraphics::Env::TearDown();
    }
    // Made on the first call and kept, so later calls return the same pointer and a test can
    // compare it with what the batcher holds. Tests that never ask for it leave the member null.
    ZOLT::TAR* Texture() {
        if (!texture) texture = ZOLT::CreateTARFromShape(ZOLT::GetFallbackShape());
        return texture;
    }

    ZOLT::TAR* texture = nullptr;
    NewtonBody* body = nullptr;
};

TEST_F(SingleDrawTest, StartUpMakesTheBatchersAndTheSixStatesAndShutdownFreesThem) {
    ASSERT_NE(gpZOLTSingleDraw, nullptr);
    ASSERT_NE(gpZOLTSingleDrawTex, nullptr);
    EXPECT_TRUE(gpZOLTSingleDraw->IsInitialised());
    EXPECT_TRUE(gpZOLTSingleDrawTex->IsInitialised());
    struct Case {
        const char* name;
        // The getter is stored, not the state it returns, so the same table can be asked again
        // after End2D and after the shutdown, when each getter must give null.
        ZOLT::GeoPrimState* (*get)();
        int32_t primitive, texture, blend, transparency, alphaTest, alphaMethod, compare;
    };
    // A default-constructed state supplies the expected value of each field that a row leaves at
    // its default, so a changed default does not break the table.
    const ZOLT::GeoPrimState fresh;
    const Case cases[] = {
        {"TriTexAlpha", SingleDraw_GetStateTriTexAlpha, ZOLT::PT_TRIANGLELIST, 1, ZOLT::ABM_BLEND, ZOLT::TM_ALPHA, 1,
         ZOLT::CMP_GREATER, 0},
        {"TriTexNoAlpha", SingleDraw_GetStateTriTexNoAlpha, ZOLT::PT_TRIANGLELIST, 1, fresh.mAlphaBlendMode,
         fresh.mTransparencyMethod, 0, fresh.mAlphaTestMethod, fresh.mAlphaCompareValue},
        {"TriNoTexAlpha", SingleDraw_GetStateTriNoTexAlpha, ZOLT::PT_TRIANGLELIST, 0, ZOLT::ABM_BLEND, ZOLT::TM_ALPHA,
         0, ZOLT::CMP_ALWAYS, fresh.mAlphaCompareValue},
        {"TriNoTexNoAlpha", SingleDraw_GetStateTriNoTexNoAlpha, ZOLT::PT_TRIANGLELIST, 0, fresh.mAlphaBlendMode,
         fresh.mTransparencyMethod, 0, fresh.mAlphaTestMethod, fresh.mAlphaCompareValue},
        {"LineAlpha", SingleDraw_GetStateLineAlpha, ZOLT::PT_LINELIST, 0, ZOLT::ABM_BLEND, ZOLT::TM_ALPHA, 0,
         ZOLT::CMP_ALWAYS, fresh.mAlphaCompareValue},
        {"LineNoAlpha", SingleDraw_GetStateLineNoAlpha, ZOLT::PT_LINELIST, 0, fresh.mAlphaBlendMode,
         fresh.mTransparencyMethod, 0, fresh.mAlphaTestMethod, fresh.mAlphaCompareValue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ZOLT::GeoPrimState* s = c.get();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->mPrimitiveType, c.primitive);
        EXPECT_EQ(s->mShading, ZOLT::S_GOURAUD);
        EXPECT_EQ(s->mTextureEnable, c.texture);
        EXPECT_EQ(s->mAlphaBlendMode, c.blend);
        EXPECT_EQ(s->mTransparencyMethod, c.transparency);
        EXPECT_EQ(s->mAlphaTestEnable, c.alphaTest);
        EXPECT_EQ(s->mAlphaTestMethod, c.alphaMethod);
        EXPECT_EQ(s->mAlphaCompareValue, c.compare);
        EXPECT_EQ(s->mDepthTestMethod, ZOLT::CMP_ALWAYS) << "the start leaves 2D mode on";
    }
    EXPECT_TRUE(SingleDraw_In2D());
    EXPECT_EQ(SingleDraw_GetDepth(), -1.0f);
    EXPECT_EQ(SingleDraw_GetTexture(), nullptr);
    // Leaving 2D mode must put the default depth test back in all six states, not just in the one
    // used for the next draw.
    SingleDraw_End2D();
    for (const Case& c : cases) EXPECT_EQ(c.get()->mDepthTestMethod, fresh.mDepthTestMethod) << c.name;

    // Shutting down inside the test lets the cleared pointers be checked. The triangle afterwards
    // returns false, because the helpers' return value reports that the game is switched away, not
    // that something was drawn.
    ShutdownGraphics();
    EXPECT_EQ(gpZOLTSingleDraw, nullptr);
    EXPECT_EQ(gpZOLTSingleDrawTex, nullptr);
    for (const Case& c : cases) EXPECT_EQ(c.get(), nullptr) << c.name;
    EXPECT_FALSE(SingleDraw_Triangle(V(0, 0, 0), V(1, 0, 0), V(0, 1, 0))) << "nothing to draw with, no switch";
    EXPECT_TRUE(Draws().empty());
}

// The order of the rows matters. The first relies on the depth the start-up left, and the last
// leaves 2D mode, so the matrix checks after the loop begin in 3D.
TEST_F(SingleDrawTest, TwoDModePutsEveryVertexAtTheDepthWithTheDepthTestAlways) {
    struct Case {
        const char* name;
        void (*set)();
        bool in2D;
        float z;
    };
    const Case cases[] = {
        {"initial", [] {}, true, -1.0f},
        {"far", SingleDraw_SetFarDepth, true, 9.99f},
        {"near", SingleDraw_SetNearDepth, true, 1.0f},
        {"given", [] { SingleDraw_SetDepth(0.25f); }, true, 0.25f},
        {"3D", SingleDraw_End2D, false, 5.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        D3D8_CallLog().Clear();
        c.set();
        // The vertices come in at z = 5, a depth no 2D row uses. A 2D row must therefore replace
        // it, as "given" turns 5 into 0.25, while the 3D row must let the 5 through. The x values
        // 1, 3, 1 stay as given in both modes.
        EXPECT_FALSE(SingleDraw_Triangle(V(1, 2, 5), V(3, 2, 5), V(1, 4, 5)));
        const std::vector<Drawn> draws = Draws();
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].type, uint32_t(D3DPT_TRIANGLELIST));
        EXPECT_EQ(draws[0].primitives, 1u);
        EXPECT_EQ(draws[0].z, std::vector<float>(3, c.z));
        EXPECT_EQ(draws[0].x, (std::vector<float>{1, 3, 1}));
        EXPECT_EQ(gpZOLTSingleDraw->GetState().mDepthTestMethod,
                  c.in2D ? ZOLT::CMP_ALWAYS : ZOLT::GeoPrimState().mDepthTestMethod);
    }
    // Back in 2D the matrix is identity again.
    const float scaled[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 7, 8, 9, 1};
    // The matrix is set while in 3D and read back from the batcher after a line is drawn. It
    // scales by 2 and moves by (7, 8, 9), so it cannot be mistaken for the identity expected
    // later.
    SingleDraw_SetMatrix(scaled);
    EXPECT_FALSE(SingleDraw_Line(V(0, 0, 0), V(1, 1, 1)));
    EXPECT_EQ(std::memcmp(gpZOLTSingleDraw->GetModelMatrix().m, scaled, sizeof scaled), 0) << "the matrix drawn with";
    SingleDraw_Begin2D();
    EXPECT_FALSE(SingleDraw_Line(V(0, 0, 0), V(1, 1, 1)));
    const float* m = gpZOLTSingleDraw->GetModelMatrix().m;
    // Indices 0, 5, 10 and 15 are the diagonal of a 4 by 4 matrix, the multiples of 5. The other
    // twelve must be zero, including the 7, 8 and 9 set before.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i], (i % 5 == 0) ? 1.0f : 0.0f) << i;
}

TEST_F(SingleDrawTest, AQuadIsColouredUntilATextureIsSet) {
    SingleDraw_End2D();
    // The colours end in 1 to 4 and so label the corners a to d in the recorded draw. Each
    // corner's u and v equal its x and y.
    const SingleDrawVertex a = V(0, 0, 1, 0xFF000001u, 0, 0), b = V(1, 0, 1, 0xFF000002u, 1, 0),
                           c = V(1, 1, 1, 0xFF000003u, 1, 1), d = V(0, 1, 1, 0xFF000004u, 0, 1);
    EXPECT_FALSE(SingleDraw_Quad(a, b, c, d));
    std::vector<Drawn> draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    // Three floats of position and a four-byte colour make 16 bytes. The two texture coordinates
    // of the textured vertex add 8, which gives the 24 checked below.
    EXPECT_EQ(draws[0].stride, 16u) << "coloured vertices";
    EXPECT_EQ(draws[0].primitives, 2u);
    // The quad is split along the diagonal from a to c into the triangles a, b, c and a, c, d, so
    // the colours come out as 1, 2, 3, 1, 3, 4.
    EXPECT_EQ(draws[0].colour, (std::vector<uint32_t>{0xFF000001u, 0xFF000002u, 0xFF000003u, 0xFF000001u,
                                                      0xFF000003u, 0xFF000004u}));

    ASSERT_NE(Texture(), nullptr);
    SingleDraw_SetTexture(Texture());
    D3D8_CallLog().Clear();
    EXPECT_FALSE(SingleDraw_Quad(a, b, c, d));
    draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].stride, 24u) << "textured vertices";
    // The same split seen in the texture coordinates: u of a, b, c, a, c, d is 0, 1, 1, 0, 1, 0.
    EXPECT_EQ(draws[0].u, (std::vector<float>{0, 1, 1, 0, 1, 0}));
    EXPECT_EQ(draws[0].v, (std::vector<float>{0, 0, 1, 0, 1, 1}));
    EXPECT_EQ(gpZOLTSingleDrawTex->GetTexture(), Texture());
    // The call log records objects by number, so the texture is looked up by its id. One matching
    // call on stage 0 is enough, whatever else was bound during the draw.
    const uint32_t textureId = D3D8_ObjectId(Texture()->GetTexture());
    bool bound = false;
    for (const D3D8Call& call : D3D8_CallLog().Filter("SetTexture"))
        if (call.args[0] == 0 && call.args[1] == textureId) bound = true;
    EXPECT_TRUE(bound) << "the texture is bound on stage 0";
}

TEST_F(SingleDrawTest, TheAlphaSwitchChoosesTheState) {
    struct Case {
        bool alpha, textured, line;
        ZOLT::GeoPrimState* (*state)();
    };
    const Case cases[] = {
        {true, false, false, SingleDraw_GetStateTriNoTexAlpha},
        {false, false, false, SingleDraw_GetStateTriNoTexNoAlpha},
        {true, true, false, SingleDraw_GetStateTriTexAlpha},     {false, true, false, SingleDraw_GetStateTriTexNoAlpha},
        {true, false, true, SingleDraw_GetStateLineAlpha},       {false, false, true, SingleDraw_GetStateLineNoAlpha},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "alpha " << c.alpha << " textured " << c.textured << " line " << c.line);
        SingleDraw_SetAlpha(c.alpha);
        // Rows without a texture must clear it explicitly, since the setting carries over from the
        // row before and would send the triangle to the textured batcher.
        SingleDraw_SetTexture(c.textured ? Texture() : nullptr);
        if (c.line) EXPECT_FALSE(SingleDraw_Line(V(0, 0, 0), V(1, 1, 0)));
        else EXPECT_FALSE(SingleDraw_Triangle(V(0, 0, 0), V(1, 0, 0), V(0, 1, 0)));
        // Textured triangles go through the textured batcher, while plain triangles and lines
        // share the other one. Reading the wrong batcher would compare a state left over from an
        // earlier draw.
        const ZOLT::GeoPrimState& used = c.textured ? gpZOLTSingleDrawTex->GetState() : gpZOLTSingleDraw->GetState();
        // The comparison runs on a copy, so the shared state is not altered. Only the primitive
        // type is patched: the line states say line list, but the batcher draws a strip. The rest
        // must match byte for byte, including the depth test that 2D mode has set.
        ZOLT::GeoPrimState expected = *c.state();
        expected.mPrimitiveType = c.line ? ZOLT::PT_LINESTRIP : ZOLT::PT_TRIANGLELIST;  // the batcher's own
        EXPECT_EQ(std::memcmp(&used, &expected, sizeof expected), 0);
    }
}

TEST_F(SingleDrawTest, IndexedCallsDrawEachTripleQuadrupleAndPairOnItsOwn) {
    SingleDraw_End2D();
    SingleDrawVertex v[6];
    // Each vertex has its own index as x, so the x values of a recorded draw show which indices
    // were used and in what order.
    for (int i = 0; i < 6; ++i) v[i] = V(float(i), 0, 0, 0xFF000000u | uint32_t(i));
    // The count passed is the number of triples, so 2 reads six indices. The second triple runs
    // backwards to show that the given order is kept.
    const int triples[] = {0, 1, 2, 5, 4, 3};
    EXPECT_FALSE(SingleDraw_IndexedTriangles(2, v, triples));
    std::vector<Drawn> draws = Draws();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].x, (std::vector<float>{0, 1, 2}));
    EXPECT_EQ(draws[1].x, (std::vector<float>{5, 4, 3}));

    D3D8_CallLog().Clear();
    const int quadruples[] = {0, 1, 2, 3, 5, 4, 3, 2};
    EXPECT_FALSE(SingleDraw_IndexedQuads(2, v, quadruples));
    draws = Draws();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].x, (std::vector<float>{0, 1, 2, 0, 2, 3}));
    // The second quadruple 5, 4, 3, 2 splits like a plain quad: 5, 4, 3 and then 5, 3, 2.
    EXPECT_EQ(draws[1].x, (std::vector<float>{5, 4, 3, 5, 3, 2}));

    struct LineCase {
        const char* name;
        bool (*draw)(const SingleDrawVertex*);
        // One inner list for each expected draw, holding the x values of its two ends. A polyline
        // of n points gives n - 1 draws, so four points give three, and one point gives none while
        // still returning false.
        std::vector<std::vector<float>> lines;
    };
    const LineCase lineCases[] = {
        {"indexed lines",
         [](const SingleDrawVertex* p) {
             static const int pairs[] = {4, 1, 2, 3};
             return SingleDraw_IndexedLines(2, p, pairs);
         },
         {{4, 1}, {2, 3}}},
        {"polyline", [](const SingleDrawVertex* p) { return SingleDraw_Polyline(4, p); }, {{0, 1}, {1, 2}, {2, 3}}},
        {"one point", [](const SingleDrawVertex* p) { return SingleDraw_Polyline(1, p); }, {}},
        {"line", [](const SingleDrawVertex* p) { return SingleDraw_Line(p[5], p[0]); }, {{5, 0}}},
    };
    for (const LineCase& c : lineCases) {
        SCOPED_TRACE(c.name);
        D3D8_CallLog().Clear();
        EXPECT_FALSE(c.draw(v));
        draws = Draws();
        ASSERT_EQ(draws.size(), c.lines.size());
        for (size_t i = 0; i < draws.size(); ++i) {
            EXPECT_EQ(draws[i].type, uint32_t(D3DPT_LINESTRIP));
            EXPECT_EQ(draws[i].primitives, 1u);
            EXPECT_EQ(draws[i].x, c.lines[i]);
        }
    }
}

TEST_F(SingleDrawTest, OutlinesAndPostsAreOneLineStripWithZNegated) {
    SingleDraw_End2D();
    body = NEWTON_allocbody();
    ASSERT_NE(body, nullptr);
    body->position = {0, 0, 0};
    body->orientation = MATRIX3{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    // With the body at the origin and unrotated, the test points reach the device unchanged apart
    // from the sign of z. The x value names the point, and the added 0.25 makes the negation
    // visible even for point 0, which comes out at z = -0.25.
    for (int i = 0; i < kBodyTestPoints; ++i) body->testPoints[i] = {float(i), 0.5f, float(i) + 0.25f};
    // The order in which the outline visits the body's test points. It is a single strip, so
    // points are passed more than once. The highest index is 21, so the body needs at least 22
    // test points.
    const int path[] = {3, 20, 0, 8, 1, 19, 2, 9, 6, 15, 5, 8, 4, 16, 7, 9, 3, 21, 2, 13, 0, 18, 1, 5, 11, 2, 6,
                        17, 7, 12, 5, 14, 4, 12, 0, 10, 7, 3, 13, 1, 11, 6, 12, 4, 10, 3, 20, 10, 16, 12, 15, 11, 19};
    for (bool highlighted : {false, true}) {
        SCOPED_TRACE(highlighted);
        D3D8_CallLog().Clear();
        EXPECT_FALSE(SingleDraw_BoundingBox(body, highlighted));
        const std::vector<Drawn> draws = Draws();
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].type, uint32_t(D3DPT_LINESTRIP));
        ASSERT_EQ(draws[0].x.size(), std::size(path));
        for (size_t k = 0; k < std::size(path); ++k) {
            EXPECT_EQ(draws[0].x[k], float(path[k])) << k;
            EXPECT_EQ(draws[0].z[k], -(float(path[k]) + 0.25f)) << k;
            // Opaque blue when highlighted, opaque black otherwise. The path is the same in both
            // cases.
            EXPECT_EQ(draws[0].colour[k], highlighted ? 0xFF0000FFu : 0xFF000000u) << k;
        }
    }

    D3D8_CallLog().Clear();
    // Each pair is an x and a z. With the base height 10, the corner {1, 2} gives the vertices (1,
    // 10, -2) and (1, 12, -2), a post 2 units high.
    const float corners[4][2] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
    EXPECT_FALSE(SingleDraw_CornerPosts(corners, 10.0f));
    const std::vector<Drawn> draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].type, uint32_t(D3DPT_LINESTRIP));
    // Eight vertices in one strip make seven lines: the four posts, and three that join the top of
    // one post to the foot of the next.
    EXPECT_EQ(draws[0].primitives, 7u);
    EXPECT_EQ(draws[0].x, (std::vector<float>{1, 1, 3, 3, 5, 5, 7, 7}));
    EXPECT_EQ(draws[0].y, (std::vector<float>{10, 12, 10, 12, 10, 12, 10, 12}));
    EXPECT_EQ(draws[0].z, (std::vector<float>{-2, -2, -4, -4, -6, -6, -8, -8}));
    EXPECT_EQ(draws[0].colour, std::vector<uint32_t>(8, 0xFFB78E37u));
}

TEST_F(SingleDrawTest, NothingIsDrawnWhileTheGameIsSwitchedAway) {
    SingleDraw_SetTexture(Texture());
    SwitchAway();
    SingleDrawVertex v[4] = {V(0, 0, 0), V(1, 0, 0), V(1, 1, 0), V(0, 1, 0)};
    // The same four indices serve as one triple, one quadruple and two pairs in the calls below.
    const int indices[] = {0, 1, 2, 3};
    const float corners[4][2] = {};
    body = NEWTON_allocbody();
    ASSERT_NE(body, nullptr);
    EXPECT_TRUE(SingleDraw_Triangle(v[0], v[1], v[2]));
    EXPECT_TRUE(SingleDraw_Quad(v[0], v[1], v[2], v[3]));
    EXPECT_TRUE(SingleDraw_IndexedTriangles(1, v, indices));
    EXPECT_TRUE(SingleDraw_IndexedQuads(1, v, indices));
    EXPECT_TRUE(SingleDraw_Line(v[0], v[1]));
    EXPECT_TRUE(SingleDraw_IndexedLines(2, v, indices));
    EXPECT_TRUE(SingleDraw_Polyline(4, v));
    EXPECT_TRUE(SingleDraw_BoundingBox(body, false));
    EXPECT_TRUE(SingleDraw_CornerPosts(corners, 0.0f));
    // The calls above ran with a texture set. Clearing it repeats the check for a plain triangle,
    // so both triangle paths are covered.
    SingleDraw_SetTexture(nullptr);
    EXPECT_TRUE(SingleDraw_Triangle(v[0], v[1], v[2]));
    EXPECT_TRUE(Draws().empty());
    // The refused calls must leave no vertices waiting in either batcher.
    EXPECT_EQ(gpZOLTSingleDraw->GetVertexCount(), 0u);
    EXPECT_EQ(gpZOLTSingleDrawTex->GetVertexCount(), 0u);
}

TEST_F(SingleDrawTest, BeginningAViewPortKeepsItsProjectionAndSetsItsClearColour) {
    ZOLT::Viewport* viewport = GetWorldViewport();
    ASSERT_NE(viewport, nullptr);
    viewport->SetPerspective(90.0f, 1.25f, 0.5f, 900.0f);
    SingleDraw_BeginViewport(viewport);
    EXPECT_EQ(SingleDraw_GetViewport(), viewport);
    EXPECT_TRUE(viewport->IsActive());
    EXPECT_EQ(SingleDraw_GetNearClip(), 0.5f);
    EXPECT_EQ(SingleDraw_GetFarClip(), 900.0f);
    // Half of 90 degrees is 45, whose tangent is 1. The aspect ratio of 1.25 does not enter into
    // it.
    EXPECT_NEAR(SingleDraw_GetTanHalfFieldOfView(), 1.0f, 1e-6f);
    EXPECT_EQ(viewport->GetClearColour(), 0x003A4D3Au);
    // Ended before its projection is changed and it is begun a second time.
    viewport->End();

    viewport->SetPerspective(60.0f, 1.25f, 1.0f, 100.0f);
    SingleDraw_BeginViewportWithColour(viewport, 0xFF112233u);
    EXPECT_EQ(viewport->GetClearColour(), 0xFF112233u);
    // 60 degrees halves to 30, which is pi / 6, with a tangent of about 0.577. This also shows
    // that the values are read afresh at each begin.
    EXPECT_NEAR(SingleDraw_GetTanHalfFieldOfView(), std::tan(3.14159265f / 6.0f), 1e-6f);
    EXPECT_EQ(SingleDraw_GetFarClip(), 100.0f);
    viewport->End();
}

}  // namespace
