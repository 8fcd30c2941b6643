// The device state caches on the null back end: only changed states reach the
// device, and the user-pointer draws forget what the device unbinds.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "cmn/zolt/Buffers.h"
#include "cmn/zolt/Device.h"
#include "cmn/zolt/GeoPrimState.h"
#include "cmn/zolt/GeoPrimStateTestSeam.h"
#include "cmn/zolt/RenderContext.h"
#include "cmn/zolt/Shaders.h"
#include "cmn/zolt/StateCache.h"
#include "cmn/zolt/StateCacheTestSeam.h"
#include "cmn/zolt/TextureStageCache.h"
#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8ext.h"

#include "tests/support/GlTestEnv.h"
#include "tests/support/ZoltReportCapture.h"
#include "tests/support/ZoltHeap.h"

namespace {

using ZOLT::BufferManager;
using ZOLT::DeviceStateCache;
using ZOLT::DeviceStateCacheTestSeam;
using ZOLT::TextureStageStates;
using ZOLT::TextureStageStatesTestSeam;

// A library device with one windowed context open on the null back end.
class StateCacheTest : public ::testing::Test {
protected:
    testsupport::LowZoltHeap lowHeap;  // first: outlives the device
    testsupport::ZoltReportCapture reports;

    // Runs before the device is made; tests change what the null device reports.
    virtual void Configure(D3D8NullConfig&) {}

    void SetUp() override {
        D3D8_SetBackend(D3D8Backend::Null);
        D3D8_ResetNullConfig();
        // Has to run after the reset, which would undo its changes, and before the device is made,
        // so that the device starts with them.
        Configure(D3D8_NullConfig());
        reports.clear();
        mDevice = new ZOLT::Device();
        ASSERT_TRUE(mDevice->Init());
        mContext = mDevice->CreateRenderContext();
        ASSERT_NE(mContext, nullptr);
        mContext->SetDisplayMode(RenderContext::MODE_WINDOWED);
        mContext->SetResolution(64, 48);
        ASSERT_EQ(mContext->Open(), 1);
        ASSERT_NE(ZOLT::GetD3DDevice(), nullptr);
        // Forgets the calls and reports of the opening, so a test can count from zero.
        D3D8_CallLog().Clear();
        reports.clear();
    }

    void TearDown() override {
        if (mDevice) {
            mDevice->Shutdown();
            delete mDevice;
        }
        // Also takes back what Configure changed, which would otherwise reach the next test.
        D3D8_ResetNullConfig();
        D3D8_SetBackend(D3D8Backend::GL);
    }

    static std::vector<std::string> Calls(const char* name) { return D3D8_CallLog().Texts(name); }
    // The log names objects by id, so expected texts are built from the same id instead of an
    // address.
    static std::string Id(IUnknown8* object) { return std::to_string(D3D8_ObjectId(object)); }

    ZOLT::Device* mDevice = nullptr;
    RenderContext* mContext = nullptr;
};

// The layout must match kFvfStatecache, position first and then the colour: 3 x 4 + 4 = 16 bytes,
// the stride seen in the logged draws.
struct Vertex {
    float x, y, z;
    D3DCOLOR colour;
};
constexpr DWORD kFvfStatecache = D3DFVF_XYZ | D3DFVF_DIFFUSE;
const Vertex kTriangleStatecache[3] = {{0, 0, 0, 0xFFFFFFFF}, {1, 0, 0, 0xFFFFFFFF}, {0, 1, 0, 0xFFFFFFFF}};
const uint16_t kIndices[3] = {0, 1, 2};
const DWORD kPixelFunctionStatecache[] = {0xFFFF0101, 0x0000FFFF};  // ps.1.1, end

// Two calls give two buffers with equal contents, so a setter that sends the second one after the
// first is telling buffers apart, not their data.
ZOLT::VertexBuffer* MakeVertexBuffer() {
    return BufferManager::CreateVertexBufferFromData(sizeof(kTriangleStatecache), sizeof(Vertex), D3DUSAGE_WRITEONLY, kFvfStatecache,
                                                     kTriangleStatecache, ZOLT::PROCESSING_FIXED_FUNCTION);
}

ZOLT::IndexBuffer* MakeIndexBuffer() {
    uint32_t base = 7;
    return BufferManager::CreateIndexBufferFromData(sizeof(kIndices), kIndices, &base,
                                                    ZOLT::PROCESSING_FIXED_FUNCTION);
}

// Each setter sends its first value, skips a repeat, sends a change.
TEST_F(StateCacheTest, SettersSendOnlyChanges) {
    ZOLT::VertexBuffer* first = MakeVertexBuffer();
    ZOLT::VertexBuffer* second = MakeVertexBuffer();
    ZOLT::PixelShader* pixelA = new ZOLT::PixelShader(kPixelFunctionStatecache);
    ZOLT::PixelShader* pixelB = new ZOLT::PixelShader(kPixelFunctionStatecache);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The bound pixel shader is read back as a handle, so two equal handles would make the change
    // look like a repeat.
    ASSERT_NE(pixelA->mHandle, pixelB->mHandle);
    struct Case {
        const char* name;
        const char* call;
        std::function<void(bool)> set;  // false: the first value, true: the second
    };
    // The lambdas capture the buffers and shaders by reference, so those have to live until the
    // loop is done.
    const Case cases[] = {
        {"stream source", "SetStreamSource",
         [&](bool other) { DeviceStateCache::SetStreamSource(3, other ? second : first); }},
        {"vertex shader handle", "SetVertexShader",
         [](bool other) { DeviceStateCache::SetVertexShaderHandle(other ? D3DFVF_XYZRHW | D3DFVF_DIFFUSE : kFvfStatecache); }},
        {"pixel shader", "SetPixelShader",
         [&](bool other) { DeviceStateCache::SetPixelShader(other ? pixelB : pixelA); }},
        {"texture factor", "SetRenderState",
         [](bool other) { DeviceStateCache::SetTextureFactor(other ? 0x01020304 : 0x80402010); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        D3D8_CallLog().Clear();
        // First, first, second, second: the count must go to 1 and stay, then to 2 and stay.
        c.set(false);
        c.set(false);
        EXPECT_EQ(D3D8_CallLog().Count(c.call), 1u);
        c.set(true);
        c.set(true);
        EXPECT_EQ(D3D8_CallLog().Count(c.call), 2u);
    }
    D3D8_CallLog().Clear();
    // The loop left pixelB bound, so the first call has something to unbind, and the second finds
    // nothing bound and is skipped.
    DeviceStateCache::ClearPixelShader();
    DeviceStateCache::ClearPixelShader();
    EXPECT_EQ(Calls("SetPixelShader"), std::vector<std::string>{"SetPixelShader(0)"});

    // The stream call carries the device buffer and the stride.
    D3D8_CallLog().Clear();
    DeviceStateCache::SetStreamSource(5, first);
    EXPECT_EQ(Calls("SetStreamSource"),
              std::vector<std::string>{"SetStreamSource(5," + Id(first->GetDeviceBuffer()) + "," +
                                       std::to_string(sizeof(Vertex)) + ")"});
    // The stream count is the first index past the end. It is refused with an error and one
    // report.
    EXPECT_EQ(DeviceStateCache::SetStreamSource(DeviceStateCache::kStreamCount, first), D3DERR_INVALIDCALL);
    EXPECT_EQ(reports.size(), 1u);
    // Nothing refers to the shaders any more, since ClearPixelShader has unbound the last one.
    pixelA->Unlink();
    delete pixelA;
    pixelB->Unlink();
    delete pixelB;
}

// Constants are not cached: a repeat still reaches the device, and the
// device's answer comes back unchanged.
TEST_F(StateCacheTest, ShaderConstantsAlwaysReachTheDevice) {
    // A register holds four floats, so these are two registers' worth.
    const float values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Case {
        const char* call;
        std::function<HRESULT(DWORD, DWORD)> set;
        DWORD registers;  // what the device holds
    };
    const Case cases[] = {
        {"SetVertexShaderConstant",
         [&](DWORD reg, DWORD count) { return DeviceStateCache::SetVertexShaderConstant(reg, values, count); }, 96},
        {"SetPixelShaderConstant",
         [&](DWORD reg, DWORD count) { return DeviceStateCache::SetPixelShaderConstant(reg, values, count); }, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        D3D8_CallLog().Clear();
        EXPECT_EQ(c.set(2, 2), D3D_OK);
        EXPECT_EQ(c.set(2, 2), D3D_OK);
        // Two registers starting at the last one run over the end: 95 + 2 = 97 of 96, or 7 + 2 = 9
        // of 8. The call is still logged, so it is the device that refuses it and not the library.
        EXPECT_EQ(c.set(c.registers - 1, 2), D3DERR_INVALIDCALL);
        EXPECT_EQ(Calls(c.call), (std::vector<std::string>{std::string(c.call) + "(2,2)", std::string(c.call) + "(2,2)",
                                                           std::string(c.call) + "(" + std::to_string(c.registers - 1) +
                                                               ",2)"}));
    }
}

TEST_F(StateCacheTest, CommitSendsIndicesOnlyWhenThePairChanges) {
    ZOLT::IndexBuffer* indices = MakeIndexBuffer();
    ASSERT_NE(indices, nullptr);
    const std::string id = Id(indices->GetDeviceBuffer());
    DeviceStateCache::SetIndices(indices);
    DeviceStateCache::SetBaseVertexIndex(0);
    EXPECT_EQ(D3D8_CallLog().Count("SetIndices"), 0u);  // pending only
    DeviceStateCache::CommitIndices();
    DeviceStateCache::CommitIndices();
    // Only the base changes, but the device takes buffer and base in one call, so the pair must be
    // sent again.
    DeviceStateCache::SetBaseVertexIndex(12);
    DeviceStateCache::CommitIndices();
    DeviceStateCache::CommitIndices();
    EXPECT_EQ(Calls("SetIndices"), (std::vector<std::string>{"SetIndices(" + id + ",0)", "SetIndices(" + id + ",12)"}));
    // Forgets the committed pair too, which is why the same buffer with base 12 goes out a third
    // time below.
    DeviceStateCache::InvalidateIndices();
    EXPECT_EQ(DeviceStateCache::GetPendingIndices(), nullptr);
    DeviceStateCache::SetIndices(indices);
    DeviceStateCache::SetBaseVertexIndex(12);
    DeviceStateCache::CommitIndices();
    EXPECT_EQ(D3D8_CallLog().Count("SetIndices"), 3u);
}

TEST_F(StateCacheTest, UserPointerDrawsForgetWhatTheDeviceUnbinds) {
    ZOLT::VertexBuffer* buffer = MakeVertexBuffer();
    ZOLT::IndexBuffer* indices = MakeIndexBuffer();
    // The user-pointer draws take their type from this cached value, not from an argument.
    DeviceStateCache::SetPrimitiveType(D3DPT_TRIANGLELIST);

    // Puts something in place for stream 0 and the indices, so that forgetting it can be seen.
    DeviceStateCache::SetStreamSource(0, buffer);
    DeviceStateCache::SetIndices(indices);
    DeviceStateCache::SetBaseVertexIndex(4);
    DeviceStateCache::CommitIndices();
    EXPECT_EQ(DeviceStateCache::DrawPrimitiveUP(3, kTriangleStatecache, sizeof(Vertex)), D3D_OK);
    // This draw clears the pending pair but keeps the committed one; the commit further down,
    // skipped as a repeat, depends on that.
    EXPECT_EQ(DeviceStateCache::GetPendingIndices(), nullptr);
    EXPECT_EQ(DeviceStateCacheTestSeam::GetPendingBaseVertexIndex(), 0u);
    EXPECT_EQ(DeviceStateCache::GetStreamSource(0), nullptr);
    // The same buffer as before the draw. Had the cache kept it, this call would be skipped and
    // the draws after it would find no stream bound.
    DeviceStateCache::SetStreamSource(0, buffer);
    EXPECT_EQ(D3D8_CallLog().Count("SetStreamSource"), 2u);

    // The indexed form also forgets the committed pair.
    DeviceStateCache::SetIndices(indices);
    DeviceStateCache::SetBaseVertexIndex(4);
    DeviceStateCache::CommitIndices();  // same pair as before: skipped
    EXPECT_EQ(D3D8_CallLog().Count("SetIndices"), 1u);
    EXPECT_EQ(DeviceStateCache::DrawIndexedPrimitiveUP(0, 3, kIndices, kTriangleStatecache, 3, sizeof(Vertex)), D3D_OK);
    // Still the same pair, but now it must be sent: an indexed user-pointer draw leaves the device
    // without an index buffer.
    DeviceStateCache::SetIndices(indices);
    DeviceStateCache::SetBaseVertexIndex(4);
    DeviceStateCache::CommitIndices();
    EXPECT_EQ(D3D8_CallLog().Count("SetIndices"), 2u);
    // Type 4 is the triangle list, three vertices make one triangle, and 16 is the stride.
    EXPECT_EQ(Calls("DrawPrimitiveUP"), std::vector<std::string>{"DrawPrimitiveUP(4,1,16)"});
    EXPECT_EQ(D3D8_CallLog().Count("DrawIndexedPrimitiveUP"), 1u);
}

TEST_F(StateCacheTest, UserPointerDrawsReportALostDeviceWithoutDrawing) {
    // No recovery is run, so the device is still lost for both draws and while TearDown shuts it
    // down.
    ASSERT_EQ(D3D8_SimulateDeviceLoss(ZOLT::GetD3DDevice(), 5, true), D3D_OK);
    D3D8_CallLog().Clear();
    // The caller learns of the loss from the result, and the counts below show that no draw was
    // passed on.
    EXPECT_EQ(DeviceStateCache::DrawPrimitiveUP(3, kTriangleStatecache, sizeof(Vertex)), D3DERR_DEVICELOST);
    EXPECT_EQ(DeviceStateCache::DrawIndexedPrimitiveUP(0, 3, kIndices, kTriangleStatecache, 3, sizeof(Vertex)),
              D3DERR_DEVICELOST);
    EXPECT_EQ(D3D8_CallLog().Count("DrawPrimitiveUP"), 0u);
    EXPECT_EQ(D3D8_CallLog().Count("DrawIndexedPrimitiveUP"), 0u);
}

// Primitive counts by type, worked by hand from the vertex counts.
TEST_F(StateCacheTest, UserPointerDrawsCountPrimitivesByType) {
    struct Case {
        D3DPRIMITIVETYPE type;
        uint32_t vertices;
        uint32_t primitives;
    };
    // For n vertices: points n, line list n / 2, line strip n - 1, triangle list n / 3, strip and
    // fan n - 2. The last two cases have too few vertices, where the subtraction must give 0 and
    // not wrap round to a huge count.
    const Case cases[] = {
        {D3DPT_POINTLIST, 5, 5},     {D3DPT_LINELIST, 6, 3},      {D3DPT_LINESTRIP, 6, 5},
        {D3DPT_TRIANGLELIST, 9, 3},  {D3DPT_TRIANGLESTRIP, 6, 4}, {D3DPT_TRIANGLEFAN, 5, 3},
        {D3DPT_TRIANGLESTRIP, 1, 0}, {D3DPT_LINESTRIP, 0, 0},
    };
    // Enough for the largest case, 9. The contents do not matter to the null device.
    std::vector<Vertex> vertices(16, kTriangleStatecache[0]);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " with " + std::to_string(c.vertices) + " vertices");
        EXPECT_EQ(DeviceStateCacheTestSeam::PrimitiveCount(c.type, c.vertices), c.primitives);
        D3D8_CallLog().Clear();
        DeviceStateCache::SetPrimitiveType(c.type);
        // A draw of no primitives is still a success, but makes no device call, as the empty
        // expected list shows.
        EXPECT_EQ(DeviceStateCache::DrawPrimitiveUP(c.vertices, vertices.data(), sizeof(Vertex)), D3D_OK);
        const std::vector<std::string> expected =
            c.primitives ? std::vector<std::string>{"DrawPrimitiveUP(" + std::to_string(c.type) + "," +
                                                    std::to_string(c.primitives) + ",16)"}
                         : std::vector<std::string>{};
        EXPECT_EQ(Calls("DrawPrimitiveUP"), expected);
    }
    // Values outside the enumeration count as nothing to draw.
    EXPECT_EQ(DeviceStateCacheTestSeam::PrimitiveCount(static_cast<D3DPRIMITIVETYPE>(0), 9), 0u);
    EXPECT_EQ(DeviceStateCacheTestSeam::PrimitiveCount(static_cast<D3DPRIMITIVETYPE>(99), 9), 0u);
}

TEST_F(StateCacheTest, DrawsUseTheCachedPrimitiveType) {
    DeviceStateCache::SetPrimitiveType(D3DPT_TRIANGLESTRIP);
    // The logged calls start with the type set last, 5 for the triangle strip and 2 for the line
    // list, followed by the arguments in the order given.
    DeviceStateCache::DrawPrimitive(2, 7);
    DeviceStateCache::SetPrimitiveType(D3DPT_LINELIST);
    DeviceStateCache::DrawIndexedPrimitive(1, 9, 3, 4);
    EXPECT_EQ(Calls("DrawPrimitive"), std::vector<std::string>{"DrawPrimitive(5,2,7)"});
    EXPECT_EQ(Calls("DrawIndexedPrimitive"), std::vector<std::string>{"DrawIndexedPrimitive(2,1,9,3,4)"});
}

TEST_F(StateCacheTest, ResetForgetsEverythingAndSetsTheTextureFactor) {
    ZOLT::VertexBuffer* buffer = MakeVertexBuffer();
    ZOLT::PixelShader* pixel = new ZOLT::PixelShader(kPixelFunctionStatecache);
    // Fills the four caches with values that are set again after the reset, except for the texture
    // factor, which gets a different one.
    DeviceStateCache::SetStreamSource(0, buffer);
    DeviceStateCache::SetVertexShaderHandle(kFvfStatecache);
    DeviceStateCache::SetPixelShader(pixel);
    DeviceStateCache::SetTextureFactor(0x11223344);
    D3D8_CallLog().Clear();

    // Sends one call only: render state 60, the texture factor, set to white. Streams and shaders
    // are forgotten by the cache and not unbound on the device.
    DeviceStateCache::Reset();
    EXPECT_EQ(D3D8_CallLog().Texts(), std::vector<std::string>{"SetRenderState(60," + std::to_string(0xFFFFFFFFu) + ")"});
    EXPECT_EQ(DeviceStateCacheTestSeam::GetTextureFactor(), 0xFFFFFFFFu);
    EXPECT_EQ(DeviceStateCache::GetPixelShader(), 0u);
    DeviceStateCache::SetTextureFactor(0xFFFFFFFF);  // what the device holds now
    // The same values as before the reset. Each has to reach the device once more, because the
    // cache can no longer vouch for them.
    DeviceStateCache::SetStreamSource(0, buffer);
    DeviceStateCache::SetVertexShaderHandle(kFvfStatecache);
    DeviceStateCache::SetPixelShader(pixel);
    EXPECT_EQ(D3D8_CallLog().Count("SetRenderState"), 1u);
    EXPECT_EQ(D3D8_CallLog().Count("SetStreamSource"), 1u);
    EXPECT_EQ(D3D8_CallLog().Count("SetVertexShader"), 1u);
    EXPECT_EQ(D3D8_CallLog().Count("SetPixelShader"), 1u);

    // The count of 2 below shows both that the stream was forgotten and that the clearing itself
    // made no stream call.
    DeviceStateCache::ClearStreams();
    DeviceStateCache::SetStreamSource(0, buffer);
    EXPECT_EQ(D3D8_CallLog().Count("SetStreamSource"), 2u);
    // Unbound before it is deleted, so the cache does not keep the handle of a shader that is
    // gone.
    DeviceStateCache::ClearPixelShader();
    pixel->Unlink();
    delete pixel;
}

TEST_F(StateCacheTest, DepthWritesReachTheDeviceOnlyWhenTheyChange) {
    // After a reset the cache matches neither value, so the first call goes through whichever one
    // it carries.
    ZOLT::GeoPrimState::ResetStateCache();
    EXPECT_TRUE(ZOLT::GeoPrimState::ApplyDepthWrite(true));
    // The result tells whether a call was made: false for the repeat.
    EXPECT_FALSE(ZOLT::GeoPrimState::ApplyDepthWrite(true));
    EXPECT_TRUE(ZOLT::GeoPrimState::ApplyDepthWrite(false));
    ZOLT::GeoPrimState::ResetStateCache();
    // The device was last sent this very value, yet it goes out again, because the reset dropped
    // what was known.
    EXPECT_TRUE(ZOLT::GeoPrimState::ApplyDepthWrite(false));
    EXPECT_EQ(Calls("SetRenderState"), (std::vector<std::string>{"SetRenderState(14,1)", "SetRenderState(14,0)",
                                                                "SetRenderState(14,0)"}));
    EXPECT_EQ(ZOLT::GeoPrimStateTestSeam::GetDepthWriteCache(), 0);
}

// ---- Texture-stage states -------------------------------------------------------------

TEST(TextureStageBlock, DefaultsAndStoredBytes) {
    const TextureStageStates defaults;
    EXPECT_EQ(defaults.mStates[TextureStageStates::COLOROP][0], static_cast<uint32_t>(D3DTOP_MODULATE));
    // By default one stage is in use: stage 0 has working operations, the others are switched off
    // and each reads the texture coordinates of its own number.
    EXPECT_EQ(defaults.mStates[TextureStageStates::ALPHAOP][0], static_cast<uint32_t>(D3DTOP_SELECTARG1));
    for (uint32_t stage = 1; stage < 8; ++stage) {
        EXPECT_EQ(defaults.mStates[TextureStageStates::COLOROP][stage], static_cast<uint32_t>(D3DTOP_DISABLE));
        EXPECT_EQ(defaults.mStates[TextureStageStates::ALPHAOP][stage], static_cast<uint32_t>(D3DTOP_DISABLE));
        EXPECT_EQ(defaults.mStates[TextureStageStates::TEXCOORDINDEX][stage], stage);
    }
    EXPECT_EQ(defaults.mStates[TextureStageStates::COLORARG1][3], static_cast<uint32_t>(D3DTA_TEXTURE));
    // An index, not a count: 0 means that stage 0 alone is active.
    EXPECT_EQ(defaults.mLastStage, 0u);

    // Stored little endian: array 2 (COLORARG1) of stage 5 is word 2 x 8 + 5, the last stage word 136.
    std::vector<uint8_t> bytes(TextureStageStates::kFileBytes, 0);
    // Word 21 starts at byte 84; its two low bytes 0x34 and 0x12 read back as 0x1234. The stage
    // before it must stay 0, which shows that the index runs over stages within a state.
    bytes[(2 * 8 + 5) * 4 + 0] = 0x34;
    bytes[(2 * 8 + 5) * 4 + 1] = 0x12;
    // Word 136 follows 17 arrays of 8 stages.
    bytes[136 * 4] = 3;
    TextureStageStates read;
    ASSERT_TRUE(TextureStageStates::FromBytes(bytes.data(), bytes.size(), &read));
    EXPECT_EQ(read.mStates[TextureStageStates::COLORARG1][5], 0x1234u);
    EXPECT_EQ(read.mStates[TextureStageStates::COLORARG1][4], 0u);
    EXPECT_EQ(read.mLastStage, 3u);
    // A block that is one byte short is refused, as is a null pointer.
    EXPECT_FALSE(TextureStageStates::FromBytes(bytes.data(), bytes.size() - 1, &read));
    EXPECT_FALSE(TextureStageStates::FromBytes(nullptr, bytes.size(), &read));
}

// Limits the device to three blend stages through the Configure hook, since the capability must be
// in place before the device is made.
class ThreeStageDevice : public StateCacheTest {
protected:
    void Configure(D3D8NullConfig& config) override { config.caps.MaxTextureBlendStages = 3; }
};

TEST_F(ThreeStageDevice, ResetForcesTheDefaultsOntoTheDevice) {
    TextureStageStates::Reset();
    const TextureStageStates defaults;
    std::vector<std::string> expected;
    auto call = [](uint32_t stage, uint32_t state, uint32_t value) {
        return "SetTextureStageState(" + std::to_string(stage) + "," + std::to_string(state) + "," +
               std::to_string(value) + ")";
    };
    // Stages the device supports get their full set of states, in the block's own order translated
    // to device numbers. The values are sent without comparing, as the cache may not match the
    // device at this point.
    for (uint32_t stage = 0; stage < 3; ++stage)
        for (uint32_t index = 0; index < TextureStageStates::kStateCount; ++index)
            expected.push_back(call(stage, TextureStageStatesTestSeam::StateOf(index), defaults.mStates[index][stage]));
    // Stages beyond the device's limit get three states each, so these five add 15 calls: both
    // operations off, and the stage's own coordinate index.
    for (uint32_t stage = 3; stage < 8; ++stage) {
        expected.push_back(call(stage, D3DTSS_COLOROP, D3DTOP_DISABLE));
        expected.push_back(call(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE));
        expected.push_back(call(stage, D3DTSS_TEXCOORDINDEX, stage));
    }
    EXPECT_EQ(Calls("SetTextureStageState"), expected);
}

TEST_F(StateCacheTest, ApplySendsOnlyChangedStageStates) {
    // Makes cache and device agree on the defaults, so a default block has nothing to send.
    TextureStageStates::Reset();
    D3D8_CallLog().Clear();
    TextureStageStates block;
    TextureStageStates::Apply(&block);
    EXPECT_EQ(D3D8_CallLog().Count("SetTextureStageState"), 0u);

    block.mLastStage = 1;
    // Three changes give the three calls below: argument 2 of stage 0 (state 3), the operation of
    // stage 1 (state 1, value 7 for add) and its transform flags (state 24). The other values of
    // stage 1 equal the cached defaults and are not sent.
    block.mStates[TextureStageStates::COLORARG2][0] = D3DTA_DIFFUSE;
    block.mStates[TextureStageStates::COLOROP][1] = D3DTOP_ADD;
    block.mStates[TextureStageStates::TEXTURETRANSFORMFLAGS][1] = 2;
    TextureStageStates::Apply(&block);
    EXPECT_EQ(Calls("SetTextureStageState"),
              (std::vector<std::string>{"SetTextureStageState(0,3,0)", "SetTextureStageState(1,1,7)",
                                        "SetTextureStageState(1,24,2)"}));
    TextureStageStates::Apply(&block);
    EXPECT_EQ(D3D8_CallLog().Count("SetTextureStageState"), 3u);

    // Back to one stage: stage 1 is switched off once.
    D3D8_CallLog().Clear();
    // The block still says add for stage 1, but a stage past the last one is switched off whatever
    // its values are. Just its colour operation goes out, and the second Apply finds it disabled
    // already.
    block.mLastStage = 0;
    TextureStageStates::Apply(&block);
    TextureStageStates::Apply(&block);
    EXPECT_EQ(Calls("SetTextureStageState"), std::vector<std::string>{"SetTextureStageState(1,1,1)"});
    EXPECT_EQ(TextureStageStates::Cache().mStates[TextureStageStates::COLOROP][1],
              static_cast<uint32_t>(D3DTOP_DISABLE));
}

TEST_F(StateCacheTest, ApplyChangesNothingWhileAPixelShaderIsBound) {
    TextureStageStates::Reset();
    ZOLT::PixelShader* pixel = new ZOLT::PixelShader(kPixelFunctionStatecache);
    // With a pixel shader bound, the device does not use the stages' colour and alpha operations.
    DeviceStateCache::SetPixelShader(pixel);
    D3D8_CallLog().Clear();
    TextureStageStates block;
    block.mStates[TextureStageStates::COLOROP][0] = D3DTOP_ADD;
    TextureStageStates::Apply(&block);
    EXPECT_EQ(D3D8_CallLog().Count("SetTextureStageState"), 0u);
    DeviceStateCache::ClearPixelShader();
    // The same block as before. That it is sent now shows that the skipped Apply did not record
    // its values in the cache.
    TextureStageStates::Apply(&block);
    EXPECT_EQ(Calls("SetTextureStageState"), std::vector<std::string>{"SetTextureStageState(0,1,7)"});
    pixel->Unlink();
    delete pixel;
}

TEST_F(StateCacheTest, PassingDiffuseThroughUnbindsTheStageTexture) {
    TextureStageStates::Reset();
    struct Case {
        const char* name;
        D3DTEXTUREOP op;
        uint32_t arg1, arg2;
        bool unbinds;
    };
    // What counts is the argument the operation picks. The second case names the texture as
    // argument 1 but selects argument 2, so the texture is not read; modulate keeps the texture
    // bound even with diffuse on both sides.
    const Case cases[] = {
        {"select 1 of diffuse", D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT, true},
        {"select 2 of diffuse", D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, true},
        {"select 1 of texture", D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, false},
        {"modulate", D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_DIFFUSE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the defaults, so the block of the one before has no influence.
        TextureStageStates::Reset();
        auto* marker = reinterpret_cast<IDirect3DBaseTexture8*>(&reports);  // only compared, never used
        ZOLT::TextureStageCache::SetTexture(0, marker);
        // Cleared after the marker is bound, so the log shows just what Apply does.
        D3D8_CallLog().Clear();
        TextureStageStates block;
        block.mStates[TextureStageStates::COLOROP][0] = c.op;
        block.mStates[TextureStageStates::COLORARG1][0] = c.arg1;
        block.mStates[TextureStageStates::COLORARG2][0] = c.arg2;
        TextureStageStates::Apply(&block);
        EXPECT_EQ(Calls("SetTexture"),
                  c.unbinds ? std::vector<std::string>{"SetTexture(0,0)"} : std::vector<std::string>{});
        EXPECT_EQ(ZOLT::TextureStageCache::GetTexture(0), c.unbinds ? nullptr : marker);
    }
    // Makes the cache let go of the last marker, which is no real texture, before the device is
    // shut down.
    ZOLT::TextureStageCache::Reset();
}

TEST_F(StateCacheTest, ALastStageBeyondTheBlockIsClampedAndReported) {
    TextureStageStates::Reset();
    D3D8_CallLog().Clear();
    TextureStageStates block;
    // Gives each of the eight stages one value that differs from the default, so the number of
    // calls equals the number of stages visited.
    for (uint32_t stage = 0; stage < 8; ++stage) block.mStates[TextureStageStates::RESULTARG][stage] = D3DTA_TEMP;
    // The largest positive 32-bit value: without the clamp the loop would run far past the eight
    // stages.
    block.mLastStage = 0x7FFFFFFF;
    TextureStageStates::Apply(&block);
    EXPECT_EQ(D3D8_CallLog().Count("SetTextureStageState"), 8u);  // one per stage, none beyond
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("TextureStageStates::Apply"), std::string::npos);
}

}  // namespace
