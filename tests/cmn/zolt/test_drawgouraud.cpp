// The Gouraud batchers on the null back end: batches split at the capacity by
// the primitive type's rules (strips and fans carry their seam vertices), the
// end-of-primitive flushes of both twins, and what one flush sends.
#include <gtest/gtest.h>

#include <cstdarg>
#include <memory>
#include <string>
#include <vector>

#include "cmn/zolt/Device.h"
#include "cmn/zolt/DrawGouraud.h"
#include "cmn/zolt/RenderContext.h"
#include "cmn/zolt/RenderMethod.h"
#include "cmn/zolt/TAR.h"
#include "cmn/zolt/Viewport.h"
#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8ext.h"

#include "tests/support/GlTestEnv.h"
#include "tests/support/ZoltHeap.h"

namespace {

using ZOLT::DrawGouraud;
using ZOLT::DrawGouraudTextured;

// Takes the place of the library's printing for the length of a test: it drops the message and
// reports zero characters.
int QuietDrawgouraud(const char*, va_list) { return 0; }

// 16,384 vertices; the expected counts below are worked out from it.
constexpr uint32_t kCapacity = DrawGouraud::kCapacity;

class GouraudTest : public ::testing::Test {
protected:
    // The order matters. The null back end is chosen before the device exists, the heap hook is
    // set before the batchers allocate their arrays, and the context is given its mode and size
    // before it is opened. The asserts stop the set-up at the first failure, so a test body never
    // runs on a half-built device.
    void SetUp() override {
        D3D8_SetBackend(D3D8Backend::Null);
        D3D8_ResetNullConfig();
        ZOLT::SetPrintHook(QuietDrawgouraud);
        testsupport::SetZoltHeap(testsupport::LowZoltAlloc, testsupport::LowZoltFree);
        mDevice = new ZOLT::Device();
        ASSERT_TRUE(mDevice->Init());
        mContext = mDevice->CreateRenderContext();
        ASSERT_NE(mContext, nullptr);
        mContext->SetDisplayMode(RenderContext::MODE_WINDOWED);
        mContext->SetResolution(64, 48);
        ASSERT_EQ(mContext->Open(), 1);
        mPlainBatcher = std::make_unique<DrawGouraud>();
        mTexturedBatcher = std::make_unique<DrawGouraudTextured>();
        ASSERT_TRUE(Plain().Init());
        ASSERT_TRUE(Textured().Init());
        // Last of all, so that the log a test reads holds none of the calls made by the set-up.
        D3D8_CallLog().Clear();
    }

    // Undoes the set-up roughly backwards. The back end, print hook and heap hook are global, so
    // whatever is left set here would leak into the next test in the same process.
    void TearDown() override {
        // The arrays go back through the hook that made them.
        mPlainBatcher.reset();
        mTexturedBatcher.reset();
        mDevice->Shutdown();
        delete mDevice;
        testsupport::SetZoltHeap(nullptr, nullptr);
        ZOLT::SetPrintHook(static_cast<ZOLT::PrintHook>(nullptr));
        D3D8_ResetNullConfig();
        D3D8_SetBackend(D3D8Backend::GL);
    }

    // (primitive type, primitive count) of each user-pointer draw since the log was cleared.
    static std::vector<std::pair<uint32_t, uint32_t>> Draws() {
        // Filters on the call's name, so draws of both batchers end up in the same list. A test
        // that uses both has to check or clear the log between them.
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const D3D8Call& call : D3D8_CallLog().Filter("DrawPrimitiveUP")) out.push_back({call.args[0], call.args[1]});
        return out;
    }

    // Vertex i: a position that names i (w = 2 is divided out), colour i.
    static VECTOR4 Position(uint32_t i) { return {2.0f * float(i), 2.0f * float(i % 7), 2.0f, 2.0f}; }

    // Owned by the fixture and deleted in TearDown; the context below comes from the device and is
    // not deleted here.
    ZOLT::Device* mDevice = nullptr;
    RenderContext* mContext = nullptr;
    // Held by pointer so that TearDown can destroy the batchers while the heap hook is still in
    // place. As plain members they would live until the fixture's own destructor, after the hook
    // is gone.
    std::unique_ptr<DrawGouraud> mPlainBatcher;
    std::unique_ptr<DrawGouraudTextured> mTexturedBatcher;
    DrawGouraud& Plain() { return *mPlainBatcher; }
    DrawGouraudTextured& Textured() { return *mTexturedBatcher; }
};

TEST_F(GouraudTest, BatchesSplitAtTheCapacityByTheTypesRules) {
    struct Case {
        const char* name;
        int32_t type;
        uint32_t vertices;
        std::vector<std::pair<uint32_t, uint32_t>> draws;  // after EndPrimitive and Flush
        uint32_t carried;                                  // vertices left after the first kCapacity adds
    };
    // For the triangle strip, the first batch draws 16,384 - 2 = 16,382 triangles. Two vertices
    // are carried and 3,616 more added, which makes 3,618 vertices and 3,616 triangles, so the
    // total is 19,998, the same as for one unbroken strip of 20,000. The carried pair starts at
    // the even vertex 16,382, so the alternating winding goes on unchanged. The triangle list
    // draws 5,461 * 3 = 16,383 vertices, and its one left over makes no triangle and no second
    // draw.
    const Case cases[] = {
        // Lists flush on a whole primitive before the array is full.
        {"triangle list", ZOLT::PT_TRIANGLELIST, kCapacity, {{4, 5461}}, 1},
        {"line list", ZOLT::PT_LINELIST, kCapacity + 2, {{2, 8192}, {2, 1}}, 0},
        {"point list", ZOLT::PT_POINTLIST, kCapacity + 1, {{1, kCapacity}, {1, 1}}, 0},
        // Strips and fans lose no primitive at the seam.
        {"line strip", ZOLT::PT_LINESTRIP, 16500, {{3, kCapacity - 1}, {3, 16500 - kCapacity}}, 1},
        {"triangle strip", ZOLT::PT_TRIANGLESTRIP, 20000, {{5, kCapacity - 2}, {5, 20000 - kCapacity}}, 2},
        {"triangle fan", ZOLT::PT_TRIANGLEFAN, 17000, {{6, kCapacity - 2}, {6, 17000 - kCapacity}}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        D3D8_CallLog().Clear();
        // The case before ended with an empty batch, so changing the type here sends no draw of
        // its own.
        Plain().SetPrimitiveType(c.type);
        for (uint32_t i = 0; i < c.vertices; ++i) {
            // The low 24 bits of the colour hold the vertex's index, which the seam checks read
            // back with the mask 0xFFFFFF. The largest index, 19,999, fits easily.
            Plain().AddVertex(Position(i), 0xFF000000u | i);
            // The checks below run once per case, straight after the add that reaches the
            // capacity, when what was carried over the seam is all that the array holds.
            if (i + 1 != kCapacity) continue;
            ASSERT_EQ(Plain().GetVertexCount(), c.carried);
            const DrawGouraud::GouraudVertex* v = Plain().GetVertices();
            if (c.type == ZOLT::PT_TRIANGLESTRIP) {
                EXPECT_EQ(v[0].colour & 0xFFFFFF, kCapacity - 2);
                EXPECT_EQ(v[1].colour & 0xFFFFFF, kCapacity - 1);
            } else if (c.type == ZOLT::PT_TRIANGLEFAN) {
                EXPECT_EQ(v[0].colour & 0xFFFFFF, 0u);  // the fan's centre goes on
                EXPECT_EQ(v[1].colour & 0xFFFFFF, kCapacity - 1);
            } else if (c.type == ZOLT::PT_LINESTRIP) {
                // One shared vertex is enough for a line strip: the next line starts where the
                // last one ended.
                EXPECT_EQ(v[0].colour & 0xFFFFFF, kCapacity - 1);
            } else if (c.type == ZOLT::PT_TRIANGLELIST) {
                // The 16,383rd vertex flushed; the 16,384th opened the next batch.
                EXPECT_EQ(v[0].colour & 0xFFFFFF, kCapacity - 1);
            }
            // Carried vertices keep their stored position.
            if (c.carried) EXPECT_FLOAT_EQ(v[c.carried - 1].x, float(kCapacity - 1));
        }
        // For strips and fans this already sends the rest, and the Flush after it finds nothing.
        // Point and triangle lists keep their vertices here, so they need the explicit Flush.
        Plain().EndPrimitive();
        Plain().Flush();
        EXPECT_EQ(Draws(), c.draws);
        EXPECT_EQ(Plain().GetVertexCount(), 0u);
        // The third argument is the stride, the size of one plain vertex in bytes.
        for (const D3D8Call& call : D3D8_CallLog().Filter("DrawPrimitiveUP")) EXPECT_EQ(call.args[2], 16u);
    }
}

TEST_F(GouraudTest, TheTexturedTwinSplitsTheSameWayWith24ByteVertices) {
    Textured().SetPrimitiveType(ZOLT::PT_TRIANGLESTRIP);
    for (uint32_t i = 0; i < 20000; ++i) Textured().AddVertex(Position(i), 0xFFFFFFFFu, {float(i), 4.0f, 2.0f});
    // Checked before EndPrimitive, which would empty the array. One seam has been passed, so
    // 20,000 - 16,384 + 2 = 3,618 vertices remain.
    ASSERT_EQ(Textured().GetVertexCount(), 20000 - kCapacity + 2);
    // u / r and v / r; the seam's vertices were carried as stored.
    EXPECT_FLOAT_EQ(Textured().GetVertices()[0].u, float(kCapacity - 2) / 2.0f);
    EXPECT_FLOAT_EQ(Textured().GetVertices()[0].v, 2.0f);
    Textured().EndPrimitive();
    const auto draws = D3D8_CallLog().Filter("DrawPrimitiveUP");
    ASSERT_EQ(draws.size(), 2u);
    // A strip of n vertices has n - 2 triangles, so the two draws together must make 19,998, with
    // none lost or drawn twice at the seam.
    EXPECT_EQ(draws[0].args[1] + draws[1].args[1], 20000u - 2u);
    EXPECT_EQ(draws[0].args[2], 24u);
}

TEST_F(GouraudTest, EndPrimitiveFlushesByType) {
    struct Case {
        int32_t type;
        bool plainFlushes, texturedFlushes;
    };
    // The twins differ in one row: at the end of a primitive the plain batcher flushes a line
    // list, while the textured one keeps it.
    const Case cases[] = {
        {ZOLT::PT_POINTLIST, false, false},     {ZOLT::PT_LINELIST, true, false},
        {ZOLT::PT_LINESTRIP, true, true},       {ZOLT::PT_TRIANGLELIST, false, false},
        {ZOLT::PT_TRIANGLESTRIP, true, true},   {ZOLT::PT_TRIANGLEFAN, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Plain().SetPrimitiveType(c.type);
        Textured().SetPrimitiveType(c.type);
        // Six vertices make whole primitives for both list types, three lines or two triangles, so
        // a batch that stays is not held back for being incomplete.
        for (uint32_t i = 0; i < 6; ++i) {
            Plain().AddVertex(Position(i), 0xFFFFFFFFu);
            Textured().AddVertex(Position(i), 0xFFFFFFFFu, {0.0f, 0.0f, 1.0f});
        }
        Plain().EndPrimitive();
        Textured().EndPrimitive();
        EXPECT_EQ(Plain().GetVertexCount(), c.plainFlushes ? 0u : 6u);
        EXPECT_EQ(Textured().GetVertexCount(), c.texturedFlushes ? 0u : 6u);
        // Empties both batchers, so that the next case starts from zero and its type change has
        // nothing to flush.
        Plain().Flush();
        Textured().Flush();
    }
    // Fewer than three free slots flush any type.
    Plain().SetPrimitiveType(ZOLT::PT_POINTLIST);
    // 16,382 vertices leave two free slots. A point list kept its six vertices in the table above,
    // so the flush expected here can only come from the lack of room.
    for (uint32_t i = 0; i < kCapacity - 2; ++i) Plain().AddVertex(Position(i), 0xFFFFFFFFu);
    ASSERT_EQ(Plain().GetVertexCount(), kCapacity - 2);
    Plain().EndPrimitive();
    EXPECT_EQ(Plain().GetVertexCount(), 0u);
}

TEST_F(GouraudTest, ATypeChangeOrANewTextureFlushesWhatWasAdded) {
    Plain().SetPrimitiveType(ZOLT::PT_TRIANGLELIST);
    for (uint32_t i = 0; i < 3; ++i) Plain().AddVertex(Position(i), 0xFFFFFFFFu);
    Plain().SetPrimitiveType(ZOLT::PT_TRIANGLELIST);  // the same type: nothing happens
    EXPECT_EQ(Plain().GetVertexCount(), 3u);
    // A batch is drawn with a single type, so the three vertices must go out as a triangle before
    // the new type takes effect.
    Plain().SetPrimitiveType(ZOLT::PT_LINELIST);
    EXPECT_EQ(Plain().GetVertexCount(), 0u);
    int32_t stateType = 0;
    Plain().GetState().GetPrimitiveType(&stateType);
    EXPECT_EQ(stateType, ZOLT::PT_LINELIST);
    // A state given later keeps the batcher's type.
    ZOLT::GeoPrimState other;
    other.SetPrimitiveType(ZOLT::PT_POINTLIST);
    Plain().SetState(other);
    Plain().GetState().GetPrimitiveType(&stateType);
    EXPECT_EQ(stateType, ZOLT::PT_LINELIST);
    // One triangle in all: neither the repeated type nor SetState added a draw. This is checked
    // before the textured batcher is used, as its draws would show up in the same list.
    EXPECT_EQ(Draws(), (std::vector<std::pair<uint32_t, uint32_t>>{{4, 1}}));

    for (uint32_t i = 0; i < 3; ++i) Textured().AddVertex(Position(i), 0xFFFFFFFFu, {0.0f, 0.0f, 1.0f});
    ZOLT::TAR* texture = ZOLT::CreateTARFromShape(ZOLT::GetFallbackShape());
    ASSERT_NE(texture, nullptr);
    // The vertices already added belong to the old texture, so they are flushed before the new one
    // is taken.
    Textured().SetTexture(texture);
    EXPECT_EQ(Textured().GetVertexCount(), 0u);
    EXPECT_EQ(Textured().GetTexture(), texture);
    for (uint32_t i = 0; i < 3; ++i) Textured().AddVertex(Position(i), 0xFFFFFFFFu, {0.0f, 0.0f, 1.0f});
    // Drops the draw caused by SetTexture, so that the search below sees only the flush made with
    // the new texture.
    D3D8_CallLog().Clear();
    Textured().Flush();
    // The texture is bound before the draw.
    const auto calls = D3D8_CallLog().Texts();
    // The size of the list stands for "not found". The search keeps the first texture call for
    // stage 0 and the last draw. If no texture was bound, the first comparison fails, and if
    // nothing was drawn, the second one does.
    size_t bound = calls.size(), drawn = calls.size();
    for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].rfind("SetTexture(0,", 0) == 0 && bound == calls.size()) bound = i;
        if (calls[i].rfind("DrawPrimitiveUP(", 0) == 0) drawn = i;
    }
    EXPECT_LT(bound, drawn);
    EXPECT_LT(drawn, calls.size());
    // The batcher lets go of the texture before it is destroyed. The batch is empty at this point,
    // so the change draws nothing.
    Textured().SetTexture(nullptr);
    ZOLT::DestroyTAR(texture);
}

TEST_F(GouraudTest, AFlushDrawsUnlitWithItsOwnTransformsAndFormat) {
    ZOLTInternal::HandlerStateCache& handlers = ZOLTInternal::GetHandlerStateCache();
    // The cached states start at the opposite of what the flush needs. If they were already 0, the
    // checks after the flush would pass even if it did nothing.
    handlers.lighting = 1;
    handlers.fogEnable = 1;
    handlers.viewProjectionIdentity = 1;
    ZOLT::Matrix4 model;
    model.SetTranslation(5.0f, 6.0f, 7.0f);
    Plain().SetModelMatrix(model);
    Plain().SetPrimitiveType(ZOLT::PT_TRIANGLELIST);
    for (uint32_t i = 0; i < 3; ++i) Plain().AddVertex(Position(i), 0xFFFFFFFFu);
    ASSERT_EQ(Plain().Flush(), D3D_OK);
    EXPECT_EQ(handlers.lighting, 0u);
    EXPECT_EQ(handlers.fogEnable, 0u);
    EXPECT_EQ(handlers.viewProjectionIdentity, 0u);
    const D3D8CallLog& log = D3D8_CallLog();
    // In Direct3D 8 this call takes a vertex format code as well as a shader handle. The
    // comparison is with the whole list, so the format must be set exactly once.
    EXPECT_EQ(log.Texts("SetVertexShader"), std::vector<std::string>{"SetVertexShader(66)"});
    const auto renderStates = log.Texts("SetRenderState");
    auto has = [&](const std::string& text) {
        for (const std::string& s : renderStates)
            if (s == text) return true;
        return false;
    };
    // The cache alone is not enough: the render states must reach the device as well, or the cache
    // and the device would disagree.
    EXPECT_TRUE(has("SetRenderState(137,0)"));  // lighting
    EXPECT_TRUE(has("SetRenderState(28,0)"));   // fog
    const auto transforms = log.Filter("SetTransform");
    ASSERT_EQ(transforms.size(), 3u);
    EXPECT_EQ(transforms[0].args[0], 256u);  // world first
    EXPECT_EQ(Draws(), (std::vector<std::pair<uint32_t, uint32_t>>{{4, 1}}));
    // Nothing to draw: no device call at all.
    D3D8_CallLog().Clear();
    EXPECT_EQ(Plain().Flush(), D3D_OK);
    EXPECT_EQ(D3D8_CallLog().Size(), 0u);
}

// A flush on a lost device returns the error and still empties the array. The vertices are not
// kept for another try, so a caller that wants them drawn has to add them again.
TEST_F(GouraudTest, ALostDeviceDropsTheBatch) {
    ASSERT_EQ(D3D8_SimulateDeviceLoss(ZOLT::GetD3DDevice(), 100, true), D3D_OK);
    Plain().SetPrimitiveType(ZOLT::PT_TRIANGLELIST);
    for (uint32_t i = 0; i < 3; ++i) Plain().AddVertex(Position(i), 0xFFFFFFFFu);
    EXPECT_EQ(Plain().Flush(), D3DERR_DEVICELOST);
    EXPECT_EQ(Plain().GetVertexCount(), 0u);
    EXPECT_TRUE(Draws().empty());
}

// Runs without the fixture, so there is no device and no Init call. AddVertex must then drop the
// vertex instead of writing to an array that was never allocated, and flushing the empty batch
// counts as success.
TEST(GouraudUninitialised, AddsNothingAndDrawsNothing) {
    DrawGouraud batcher;
    batcher.AddVertex({1, 2, 3, 1}, 0xFFFFFFFFu);
    EXPECT_EQ(batcher.GetVertexCount(), 0u);
    EXPECT_EQ(batcher.Flush(), D3D_OK);
    DrawGouraudTextured textured;
    textured.AddVertex({1, 2, 3, 1}, 0xFFFFFFFFu, {0, 0, 1});
    EXPECT_EQ(textured.GetVertexCount(), 0u);
}

}  // namespace
