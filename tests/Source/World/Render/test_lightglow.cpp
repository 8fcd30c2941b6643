// Gouraud arrays and glow sprites on the null back end: the array's inputs,
// indices, vertices and variables, unchanged arrays not handed over again;
// glows blinking, turning with their owner, facing the eye, fading with
// distance, and the sun showing as much as lies in the view.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/Source/CameraTestDirector.h"
#include "Source/Core/GameClock.h"
#include "Source/Core/Memory.h"
#include "Source/World/Render/GouraudArray.h"
#include "Source/World/Render/LightGlow.h"
#include "Source/World/Render/SingleDraw.h"
#include "Source/World/Render/Graphics.h"
#include "nixa/math.h"
#include "Source/View/Camera/CameraDirector.h"
#include "cmn/zolt/BuiltInRenderMethods.h"
#include "cmn/zolt/Device.h"
#include "cmn/zolt/DrawArray.h"
#include "cmn/zolt/DrawGouraud.h"
#include "cmn/zolt/RenderContext.h"
#include "cmn/zolt/RenderMethod.h"
#include "cmn/zolt/TAR.h"
#include "cmn/zolt/Viewport.h"
#include "tests/Source/NullGraphicsEnv.h"

namespace {

using nullgraphics::Draws;
using nullgraphics::Drawn;

// ---- Gouraud arrays ------------------------------------------------------------------

class GouraudArrayTest : public nullgraphics::Env {
protected:
    void TearDown() override {
        // Runs before the environment goes down, so the array is gone first. Deleting null does
        // nothing, so a test that never calls Make passes through here too.
        delete array;
        nullgraphics::Env::TearDown();
    }
    // Overwrites the pointer without deleting the previous array, so a test that calls Make again
    // must delete the old one first.
    GouraudArray* Make(int count, int type = ZOLT::PT_LINESTRIP) {
        array = new ("test array", CLASS_LEVEL) GouraudArray(count, CLASS_LEVEL, type);
        return array;
    }
    // Finds a parameter by name and returns the matching entry of the primitive's table. A missing
    // name fails the test but falls back to entry 0, so the table is not indexed with a negative
    // number. EXPECT is needed here, as ASSERT works only in functions returning void.
    const ZOLT::GeoPrimParam& Param(const char* name) const {
        const int32_t index = array->GetDrawArray()->FindParameter(name);
        EXPECT_GE(index, 0) << name;
        return array->GetGeoPrim()->Params()[index < 0 ? 0 : index];
    }
    // Owned by the fixture: Make fills it and TearDown deletes it.
    GouraudArray* array = nullptr;
};

TEST_F(GouraudArrayTest, ConstructionBindsTheBuiltInMethodAndFillsTheIndices) {
    ASSERT_NE(Make(5), nullptr);
    ASSERT_TRUE(array->IsUsable());
    EXPECT_EQ(array->GetGeoPrim()->mpRenderMethod.get(), &ZOLT::BuiltInRenderMethods::ImmediateUntextured());
    ZOLT::DrawArray* model = array->GetDrawArray();
    EXPECT_EQ(model->GetPrimitiveType(), uint32_t(ZOLT::PT_LINESTRIP));
    EXPECT_EQ(model->GetStoredCount(), 5u);
    // These checks compare addresses, so the parameters must point at the library's own globals; a
    // copy holding equal values would fail.
    EXPECT_EQ(Param("FogParams").mpData.get(), static_cast<void*>(ZOLT::RenderMethodConstants::gFogParameters));
    EXPECT_EQ(Param("WVP").mpData.get(), static_cast<void*>(&ZOLT::ViewPort::gpModelViewProjectionMatrix));
    EXPECT_EQ(Param("ProjectionMatrix").mpData.get(), static_cast<void*>(&ZOLT::ViewPort::gpProjectionMatrix));
    ASSERT_NE(array->GetState(), nullptr);
    EXPECT_EQ(array->GetState()->mPrimitiveType, ZOLT::PT_LINESTRIP);

    EXPECT_EQ(array->GetVariableCount(), 2);
    // Variable numbers start at 1, which leaves 0 free to mean "not found", as the lookup of
    // "Vertices" shows. The two variables here come with construction: indices in 1, vertices in
    // 2.
    EXPECT_EQ(array->FindVariable("Indices"), 1);
    EXPECT_EQ(array->FindVariable("InterleavedVertices"), 2);
    EXPECT_EQ(array->FindVariable("Vertices"), 0);
    const uint16_t* indices = static_cast<const uint16_t*>(array->GetVariableData(1));
    ASSERT_NE(indices, nullptr);
    // The indices count up from 0, so point i of the strip is vertex i without the caller filling
    // anything in.
    for (uint16_t i = 0; i < 5; ++i) EXPECT_EQ(indices[i], i);
}

TEST_F(GouraudArrayTest, TheStateIsCopiedWithTheArraysOwnPrimitiveType) {
    Make(3, ZOLT::PT_TRIANGLESTRIP);
    ZOLT::GeoPrimState state;
    // Deliberately differs from the array's triangle strip: SetState must take blending and
    // culling from the caller but keep the type given at construction.
    state.SetPrimitiveType(ZOLT::PT_LINELIST);
    state.SetAlphaBlendMode(ZOLT::ABM_ADD);
    state.SetCullEnable(1);
    array->SetState(state);
    state.SetAlphaBlendMode(ZOLT::ABM_OFF);  // a copy: later changes stay out
    EXPECT_EQ(array->GetState()->mPrimitiveType, ZOLT::PT_TRIANGLESTRIP);
    EXPECT_EQ(array->GetState()->mAlphaBlendMode, ZOLT::ABM_ADD);
    EXPECT_EQ(array->GetState()->mCullEnable, 1);
    array->Draw();  // the state is bound at the draw
    EXPECT_EQ(Param("State").mpData.get(), static_cast<const void*>(array->GetState()));
}

TEST_F(GouraudArrayTest, VerticesAreWrittenOnlyWithinTheArray) {
    struct Case {
        int count, index;
        bool kept;
    };
    // For a count of 4 the valid indices are 0 to 3, so 4 is one past the end and -1 one before
    // the start. An array of 0 has no valid index at all.
    const Case cases[] = {{4, 0, true}, {4, 3, true}, {4, 4, false}, {4, -1, false}, {0, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "count " << c.count << " index " << c.index);
        // Make does not free the earlier array. On the first pass the pointer is still null and
        // the delete does nothing.
        delete array;
        Make(c.count);
        // Commit clears the changed marks left by construction, so a mark seen on variable 2
        // afterwards can come only from SetVertex.
        array->Commit();
        EXPECT_FALSE(array->IsVariableChanged(2));
        array->SetVertex(c.index, VECTOR3{1.5f, 2.5f, -3.5f}, 0x80FF0010u);
        EXPECT_EQ(array->IsVariableChanged(2), c.kept);
        // The outputs start with values that no case expects, so the zeros for a refused index
        // prove that GetVertex wrote them instead of leaving them alone.
        VECTOR3 p{9, 9, 9};
        uint32_t colour = 7;
        array->GetVertex(c.index, &p, &colour);
        EXPECT_EQ(p.x, c.kept ? 1.5f : 0.0f);
        EXPECT_EQ(p.y, c.kept ? 2.5f : 0.0f);
        EXPECT_EQ(p.z, c.kept ? -3.5f : 0.0f);
        EXPECT_EQ(colour, c.kept ? 0x80FF0010u : 0u);
    }
}

TEST_F(GouraudArrayTest, AnUnchangedArrayIsNotHandedOverAgain) {
    Make(4, ZOLT::PT_LINESTRIP);
    GetWorldViewport()->Begin();
    for (int i = 0; i < 4; ++i) array->SetVertex(i, VECTOR3{float(i), 0.0f, -5.0f}, 0xFFFFFFFFu);
    struct Step {
        const char* name;
        bool change;
        uint32_t staticFlag;  // the draw record: 1 = nothing handed over since the last draw
    };
    // The steps share one array, so their order matters. The vertices set above make the first
    // draw hand data over (0); that draw clears the marks, so the second has nothing to hand over
    // (1). Changing a single vertex brings back 0, and the draw after it gives 1 again.
    const Step steps[] = {{"first", false, 0}, {"again", false, 1}, {"changed", true, 0}, {"again", false, 1}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        if (s.change) array->SetVertex(2, VECTOR3{7.0f, 0.0f, -5.0f}, 0xFF00FF00u);
        // Emptied for each step, so the texts and counts below belong to one draw.
        D3D8_CallLog().Clear();
        array->Draw();
        EXPECT_EQ(array->GetDrawArray()->GetDrawRecord().mStatic, s.staticFlag);
        EXPECT_EQ(array->GetDrawArray()->GetDrawRecord().mVertexCount, 4u);
        // Draw itself clears the marks of both variables; no Commit call is needed between draws.
        EXPECT_FALSE(array->IsVariableChanged(1));
        EXPECT_FALSE(array->IsVariableChanged(2));
        EXPECT_EQ(Param("InterleavedVertices").mpData.get(), array->GetVariableData(2));
        EXPECT_EQ(Param("Indices").mpData.get(), array->GetVariableData(1));
        // A line strip of 4 points; the vertices go to the device only when handed over.
        EXPECT_EQ(D3D8_CallLog().Texts("DrawIndexedPrimitive"),
                  std::vector<std::string>{"DrawIndexedPrimitive(3,0,4,0,3)"});
        // An unchanged array still issues its draw call, as checked above, but must not lock the
        // vertex buffer. A changed one locks it once, not once per vertex.
        EXPECT_EQ(D3D8_CallLog().Count("VertexBuffer::Lock"), s.staticFlag ? 0u : 1u);
    }
    GetWorldViewport()->End();
}

TEST_F(GouraudArrayTest, UpToTenVariables) {
    Make(2);
    // Variables 1 and 2 are taken by the indices and vertices, so the first free number is 3. The
    // limit is inclusive: kMaxVariables is itself a valid number, and the next request gets 0.
    for (int n = 3; n <= GouraudArray::kMaxVariables; ++n)
        EXPECT_EQ(array->AddVariable(("v" + std::to_string(n)).c_str(), 4, 2), n);
    EXPECT_EQ(array->AddVariable("one too many", 4, 2), 0);
    EXPECT_EQ(array->FindVariable("v7"), 7);
    EXPECT_EQ(array->FindVariable("one too many"), 0);

    // The first array is full, so the name and size checks need a fresh one, where the next number
    // is 3 again.
    delete array;
    Make(1);
    // Longer than the name capacity. The name is stored shortened rather than refused, so looking
    // up its first kNameCapacity characters finds it.
    const std::string longName(300, 'n');
    EXPECT_EQ(array->AddVariable(longName.c_str(), 4, 1), 3);
    EXPECT_EQ(array->FindVariable(longName.substr(0, GouraudArray::kNameCapacity).c_str()), 3) << "cut at 256";
    // A negative count and an element size of 0 are both refused with 0, the same answer as for a
    // full array.
    EXPECT_EQ(array->AddVariable("negative", 4, -1), 0);
    EXPECT_EQ(array->AddVariable("no size", 0, 1), 0);
}

// ---- Glows ------------------------------------------------------------------------------

// The eye is the high camera's, the one an empty stack reads.
class Director : public HandBuiltDirector {
public:
    Director() : HandBuiltDirector(0, {CAM_HIGH}) { FindController(CAM_HIGH)->view.eye = {0.0f, 0.0f, 0.0f}; }
};

// An owner that is not turned, so the owner adds no rotation of its own to the expected values.
const MATRIX3 kIdentity = {{1, 0, 0, 0, 1, 0, 0, 0, 1}};

// Holds one glow with known corners, colours and texture coordinates, and a director whose eye the
// tests move. The draws are read back from the null device's log, and the placement from the model
// matrix left in the textured batcher.
class LightGlowTest : public nullgraphics::Env {
protected:
    void SetUp() override {
        nullgraphics::Env::SetUp();
        // Three different bytes, so swapped colour channels would show up in the expected
        // 0x112233.
        glow.mRed = 0x11, glow.mGreen = 0x22, glow.mBlue = 0x33;
        // Four corners in order around a square. The glow draws them as two triangles using
        // corners 0, 1, 2 and 2, 3, 0.
        const float corners[4][4] = {{-1, -1, 0, 1}, {1, -1, 0, 1}, {1, 1, 0, 1}, {-1, 1, 0, 1}};
        std::memcpy(glow.mCorners, corners, sizeof corners);
        // There are six texture coordinates, one per triangle vertex and not per corner, so the
        // corners used twice can carry different values. Each u is i and each v is 10 + i, which
        // makes a mixed-up order visible.
        for (int i = 0; i < 6; ++i) glow.mTexCoords[i][0] = float(i), glow.mTexCoords[i][1] = float(10 + i);
        SingleDraw_SetTexture(nullptr);
    }
    void TearDown() override {
        // The tick, the glow settings and the sun visibilities are global and outlive the fixture,
        // so they are put back here to keep one test from affecting the next.
        SimTick = 0;
        GetLightGlowSettings() = LightGlowSettings{};
        ClearSunVisibility(0);
        ClearSunVisibility(1);
        glow.ReleaseTexture();
        nullgraphics::Env::TearDown();
    }
    // Eye given in the simulation frame (z is negated into the glows' frame).
    void Eye(float x, float y, float z) { director.FindController(CAM_HIGH)->view.eye = {x, y, z}; }
    // The single draw since the log was cleared (or an empty record).
    static Drawn Only() {
        // A wrong number of draws fails the test, but an empty log still gives an empty record, so
        // callers must cope with a draw that has no colours.
        const std::vector<Drawn> draws = Draws();
        EXPECT_EQ(draws.size(), 1u);
        return draws.empty() ? Drawn{} : draws[0];
    }
    // Takes the top byte of the first vertex's colour. 0xDEAD is larger than an alpha can be, so a
    // missing draw cannot match an expected value.
    static uint32_t Alpha(const Drawn& d) { return d.colour.empty() ? 0xDEADu : d.colour[0] >> 24; }
    // The length of a row's first three floats is the scale along that axis, whichever way the
    // sprite is turned. This lets tests check the size without working out the rotation.
    static float RowLength(int row) {
        const float* m = gpZOLTSingleDrawTex->GetModelMatrix().m;
        return std::sqrt(m[row * 4] * m[row * 4] + m[row * 4 + 1] * m[row * 4 + 1] + m[row * 4 + 2] * m[row * 4 + 2]);
    }

    LightGlow glow;
    Director director;
};

TEST_F(LightGlowTest, ANewGlowIsSteadyUnscaledAndBlank) {
    LightGlow g;
    EXPECT_EQ(g.mBlinkPeriod, 0.0f);
    EXPECT_EQ(g.mScale, 1.0f);
    EXPECT_EQ(g.mFactor, 1.0f);
    EXPECT_EQ(g.mHidden, 0);
    EXPECT_EQ(g.mTexture, nullptr);
    EXPECT_EQ(g.mColour, 0u);
    EXPECT_EQ(g.mDirectional + g.mDistanceFade + g.mEyeRelative + g.mRed + g.mGreen + g.mBlue, 0);
    for (const auto& corner : g.mCorners)
        for (float f : corner) EXPECT_EQ(f, 0.0f);
}

TEST_F(LightGlowTest, ASteadyGlowFacesTheEyeWithItsCornersAndTextureCoordinates) {
    Eye(0, 0, 10);  // at z = -10 in the glows' frame
    glow.mScale = 2.0f;
    const VECTOR3 at{0, 0, 0}, dir{0, 0, 1};
    LightGlow::Draw(&glow, &director, &kIdentity, &at, &dir);
    const Drawn d = Only();
    EXPECT_EQ(d.type, uint32_t(D3DPT_TRIANGLELIST));
    EXPECT_EQ(d.primitives, 2u);
    // The corners arrive unscaled although mScale is 2: the scale goes into the model matrix, not
    // into the vertices.
    EXPECT_EQ(d.x, (std::vector<float>{-1, 1, 1, 1, -1, -1}));
    EXPECT_EQ(d.y, (std::vector<float>{-1, -1, 1, 1, 1, -1}));
    EXPECT_EQ(d.u, (std::vector<float>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(d.v, (std::vector<float>{10, 11, 12, 13, 14, 15}));
    EXPECT_EQ(d.colour, std::vector<uint32_t>(6, 0xFF112233u));
    // Rows: x, y and z of the sprite (z along the line of sight), scaled; then the position.
    const float expected[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
    const float* m = gpZOLTSingleDrawTex->GetModelMatrix().m;
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], expected[i], 1e-6f) << i;

    // Off the axis the sprite turns towards the eye, so single elements are no longer simple
    // numbers. The position and the row lengths are checked instead.
    const VECTOR3 elsewhere{5, 6, 7};
    D3D8_CallLog().Clear();
    LightGlow::Draw(&glow, &director, &kIdentity, &elsewhere, &dir);
    EXPECT_EQ(Only().primitives, 2u);
    EXPECT_EQ(gpZOLTSingleDrawTex->GetModelMatrix().m[12], 5.0f);
    EXPECT_EQ(gpZOLTSingleDrawTex->GetModelMatrix().m[14], 7.0f);
    EXPECT_NEAR(RowLength(0), 2.0f, 1e-5f);
    EXPECT_NEAR(RowLength(1), 2.0f, 1e-5f);
}

TEST_F(LightGlowTest, BlinkingShowsAndHidesForAPeriodEach) {
    glow.mBlinkPeriod = 0.5f;
    const VECTOR3 at{0, 0, -10}, dir{0, 0, 1};
    struct Step {
        int tick;
        bool drawn;
    };
    // The ticks sit on both sides of each change. A period of 0.5 lasts 30 ticks, so 60 ticks make
    // one unit of time; tick / 30 rounded down is even while the glow shows (0 to 29, 60 to 89)
    // and odd while it is hidden.
    const Step steps[] = {{0, true}, {29, true}, {30, false}, {59, false}, {60, true}, {89, true}, {90, false}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.tick);
        SimTick = s.tick;
        D3D8_CallLog().Clear();
        LightGlow::Draw(&glow, &director, &kIdentity, &at, &dir);
        // In its hidden phase a glow issues no draw at all, whereas a directional glow facing the
        // wrong way is still drawn with alpha 0.
        EXPECT_EQ(Draws().size(), s.drawn ? 1u : 0u);
    }
}

TEST_F(LightGlowTest, ADirectionalGlowIsBrightestPointingAlongTheLineOfSight) {
    glow.mDirectional = 1;
    glow.mIntensity = 0.5f;
    const VECTOR3 at{0, 0, 0}, dir{0, 0, 1};
    struct Case {
        const char* name;
        VECTOR3 eye;  // simulation frame
        uint32_t alpha;
    };
    // Alphas are cut down, not rounded: 127.5 gives 127 and 63.75 gives 63. In the last case the
    // eye is at (-17.3, 0, -10) in the glows' frame, 20 units from the glow, so the line of sight
    // is (0.87, 0, 0.5) and its product with the direction is 0.5.
    const Case cases[] = {
        {"along", {0, 0, 10}, 127},     // line of sight (0, 0, 1) . (0, 0, 1) = 1: 0.5 x 255
        {"behind", {0, 0, -10}, 0},      // opposite: nothing
        {"sideways", {10, 0, 0}, 0},     // perpendicular
        {"at 60 degrees", {-std::sqrt(3.0f) * 10.0f, 0, 10}, 63},  // cos 60 = 0.5: 0.25 x 255
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Eye(c.eye.x, c.eye.y, c.eye.z);
        D3D8_CallLog().Clear();
        LightGlow::Draw(&glow, &director, &kIdentity, &at, &dir);
        const Drawn d = Only();
        EXPECT_EQ(Alpha(d), c.alpha);
        // Brightness goes into the alpha alone; the colour bytes stay the same even where the
        // alpha is 0.
        EXPECT_EQ(d.colour.empty() ? 0u : d.colour[0] & 0xFFFFFFu, 0x112233u);
    }
    // The sprite turns with its owner: its axes are the owner's turned 90 degrees about x.
    const MATRIX3 owner = {{0, 1, 0, -1, 0, 0, 0, 0, 1}};
    LightGlow::Draw(&glow, &director, &owner, &at, &dir);
    // Row by row: the sprite's x is the owner's x (0, 1, 0), its y is the owner's z (0, 0, 1), and
    // its z is the owner's y negated (1, 0, 0). The eye is still at the 60 degree place, yet does
    // not affect these axes.
    const float expected[12] = {0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0};
    const float* m = gpZOLTSingleDrawTex->GetModelMatrix().m;
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(m[i], expected[i], 1e-6f) << i;
}

TEST_F(LightGlowTest, TrackGlowsGrowAndFadeWithDistance) {
    glow.mDistanceFade = 1;
    struct Case {
        LightGlowSettings settings;
        float distance;
        uint32_t alpha;
        float scale;
    };
    // The last case gives each setting a part: the scale is 1 + 100 / 25 = 5, and the alpha is 40
    // / 100 of 255 = 102. The defaults behave like {50, 0, 10}, so at 100 units the scale is 2 and
    // the alpha 25.5, cut to 25.
    const Case cases[] = {
        {{}, 5.0f, 255, 0.1f},     // 10 / 5 is held at 1
        {{}, 100.0f, 25, 2.0f},    // 10 / 100 of 255, 100 / 50
        {{}, 10.0f, 255, 0.2f},
        {{25.0f, 1.0f, 40.0f}, 100.0f, 102, 5.0f},  // the track's own settings
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        // The settings are global, so each case replaces them whole.
        GetLightGlowSettings() = c.settings;
        Eye(0, 0, 0);
        // With the eye at the origin, the distance is simply the size of z.
        const VECTOR3 at{0, 0, -c.distance}, dir{0, 0, 1};
        D3D8_CallLog().Clear();
        LightGlow::DrawTrackGlow(&glow, &director, &kIdentity, &at, &dir);
        EXPECT_EQ(Alpha(Only()), c.alpha);
        EXPECT_NEAR(RowLength(0), c.scale, 1e-5f);
        EXPECT_EQ(std::memcmp(gpZOLTSingleDraw->GetModelMatrix().m, gpZOLTSingleDrawTex->GetModelMatrix().m,
                              sizeof(float) * 16),
                  0)
            << "both batchers get the matrix";
    }
}

TEST_F(LightGlowTest, TheSunShowsAsMuchAsLiesInTheView) {
    glow.mEyeRelative = 1;
    ZOLT::Viewport* viewport = GetWorldViewport();
    ASSERT_NE(viewport, nullptr);
    // With 90 degrees and a square view, the half-width equals the distance ahead: 100 units at z
    // = -100. The sideways offsets in the cases are measured against that.
    viewport->SetPerspective(90.0f, 1.0f, 1.0f, 1000.0f);
    ZOLT::Matrix4 view;
    view.SetIdentity();
    viewport->SetViewMatrix(&view);
    viewport->Begin();
    Eye(0, 0, 0);
    struct Case {
        const char* name;
        VECTOR3 offset;  // from the eye
        uint32_t alpha;
    };
    // At z = -100 an x of 300 is three half-widths out, well beyond the edge. An x of 95 is still
    // inside, at 0.95 of the half-width, but already shows at half strength.
    const Case cases[] = {
        {"ahead", {0, 0, -100}, 255},
        {"behind", {0, 0, 100}, 0},
        {"far off to the side", {300, 0, -100}, 0},
        {"half way into the edge fade", {95, 0, -100}, 127},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Visibility is kept between draws, so it is cleared to make the value read below come
        // from this case's draw.
        ClearSunVisibility(0);
        EXPECT_EQ(GetSunVisibility(0), 0.0f);
        D3D8_CallLog().Clear();
        // The position argument is an offset from the eye here, because mEyeRelative is set. The
        // direction may be null, as this glow is not directional.
        LightGlow::DrawTrackGlow(&glow, &director, &kIdentity, &c.offset, nullptr);
        EXPECT_NEAR(float(Alpha(Only())), float(c.alpha), 1.0f);
        // The stored visibility is a fraction from 0 to 1 and must agree with the alpha drawn,
        // within one step of 255.
        EXPECT_NEAR(GetSunVisibility(0) * 255.0f, float(c.alpha), 1.0f);
    }
    // Placed at the eye plus the offset, wherever the eye is.
    Eye(10, 20, -30);  // (10, 20, 30) in the glows' frame
    const VECTOR3 ahead{0, 0, -100};
    LightGlow::DrawTrackGlow(&glow, &director, &kIdentity, &ahead, nullptr);
    const float* m = gpZOLTSingleDrawTex->GetModelMatrix().m;
    EXPECT_EQ(m[12], 10.0f);
    EXPECT_EQ(m[13], 20.0f);
    // The eye's 30 plus the offset's -100.
    EXPECT_EQ(m[14], -70.0f);
    viewport->End();
}

TEST_F(LightGlowTest, NothingIsDrawnWhileTheGameIsSwitchedAway) {
    SwitchAway();
    const VECTOR3 at{0, 0, -10}, dir{0, 0, 1};
    LightGlow::Draw(&glow, &director, &kIdentity, &at, &dir);
    LightGlow::DrawTrackGlow(&glow, &director, &kIdentity, &at, &dir);
    EXPECT_TRUE(Draws().empty());
    // Checks the batcher as well as the log: vertices left waiting there could otherwise appear in
    // a later draw.
    EXPECT_EQ(gpZOLTSingleDrawTex->GetVertexCount(), 0u);
}

TEST_F(LightGlowTest, ReleasingTheTextureFreesIt) {
    // Counted before the texture is created, so after the release the device must be back at the
    // same number.
    D3D8ResourceCounts before, after;
    ASSERT_EQ(D3D8_GetResourceCounts(ZOLT::GetD3DDevice(), &before), D3D_OK);
    glow.mTexture = ZOLT::CreateTARFromShape(ZOLT::GetFallbackShape());
    ASSERT_NE(glow.mTexture, nullptr);
    const VECTOR3 at{0, 0, -10}, dir{0, 0, 1};
    LightGlow::Draw(&glow, &director, &kIdentity, &at, &dir);
    EXPECT_EQ(gpZOLTSingleDrawTex->GetTexture(), glow.mTexture);
    // After the draw the batcher still points at the glow's texture, as just checked. It has to
    // let go first, or it would keep a pointer to a texture the glow has released.
    gpZOLTSingleDrawTex->SetTexture(nullptr);
    glow.ReleaseTexture();
    EXPECT_EQ(glow.mTexture, nullptr);
    ASSERT_EQ(D3D8_GetResourceCounts(ZOLT::GetD3DDevice(), &after), D3D_OK);
    EXPECT_EQ(after.textures, before.textures);
    // Works because the first release set mTexture to null. TearDown relies on this too, since it
    // releases again after this test.
    glow.ReleaseTexture();  // twice is harmless
    EXPECT_EQ(glow.mTexture, nullptr);
}

}  // namespace
