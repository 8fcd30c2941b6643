// Vertex, skinned and index buffers and the buffer manager on the null back
// end: slots, refusals, contents, regions, and survival of a device reset.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cmn/zolt/Buffers.h"
#include "cmn/zolt/BuffersTestSeam.h"
#include "cmn/zolt/Caps.h"
#include "cmn/zolt/Device.h"
#include "cmn/zolt/RenderContext.h"
#include "cmn/zolt/StateCache.h"
#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8ext.h"

#include "tests/support/GlTestEnv.h"
#include "tests/support/ZoltReportCapture.h"
#include "tests/support/ZoltHeap.h"

namespace {

using ZOLT::BufferManager;
using ZOLT::BufferManagerTestSeam;
using ZOLT::DeviceStateCache;
using ZOLT::IndexBuffer;
using ZOLT::SkinnedVertexBuffer;
using ZOLT::VertexBuffer;

constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;
// Three floats of position and a four-byte diffuse colour: 12 + 4 = 16 bytes, matching kFvf.
constexpr uint32_t kStride = 16;

// Allocation hooks that give a freed buffer object's memory to the next buffer
// of its kind, as a real heap may: caches keyed by address must not be fooled.
struct ReusedBlock {
    const char* tag;
    // One object fits at a time. A larger request, or a second live object with the same tag, goes
    // to LowAlloc instead.
    alignas(16) unsigned char memory[256];
    bool inUse;
};
// Matched against the tag passed with each allocation, so objects made by the tests under other
// tags, such as "copy", stay out of these blocks.
ReusedBlock gReused[2] = {{"ZOLT::VertexBuffer new", {}, false}, {"ZOLT::IndexBuffer new", {}, false}};

void* ReusingAlloc(size_t size, const char* tag) {
    for (ReusedBlock& block : gReused) {
        // Falls through to the ordinary heap unless the tag matches, the block is free and the
        // object fits.
        if (std::strcmp(tag, block.tag) != 0 || block.inUse || size > sizeof block.memory) continue;
        block.inUse = true;
        return block.memory;
    }
    return testsupport::LowAlloc(size, tag);
}

void ReusingFree(void* pointer, size_t) {
    for (ReusedBlock& block : gReused) {
        // Recognises its own memory by address, since no tag is passed when freeing. Everything
        // else came from LowAlloc and must go back to LowFree.
        if (pointer != block.memory) continue;
        block.inUse = false;
        return;
    }
    testsupport::LowFree(pointer);
}

// Distinct bytes so a copy from the wrong place shows.
std::vector<uint8_t> Pattern(size_t bytes, uint8_t seed) {
    // Seven is odd, so the values repeat only after 256 bytes. With seed 60, byte 0 is 60 and byte
    // 48 is (60 + 336) mod 256 = 140, which tells one 48-byte region from the next.
    std::vector<uint8_t> data(bytes);
    for (size_t i = 0; i < bytes; ++i) data[i] = static_cast<uint8_t>(seed + i * 7);
    return data;
}

// Opens a 64 by 48 window context on the null back end for each test and takes everything down
// again afterwards. Opening the context is what initialises the buffer manager, so tests can
// create buffers at once and may leave them for the shutdown to free.
class BufferTest : public ::testing::Test {
protected:
    testsupport::ZoltReportCapture reports;

    // The order matters. The back end and the heap hooks must be in place before the device
    // exists, and the slot counts must be set before Open, which brings up the manager with them.
    // The call log and the reports are cleared last, so a test sees only what it caused itself.
    void SetUp() override {
        D3D8_SetBackend(D3D8Backend::Null);
        D3D8_ResetNullConfig();
        reports.clear();
        testsupport::SetZoltHeap(&ReusingAlloc, &ReusingFree);
        mDevice = new ZOLT::Device();
        ASSERT_TRUE(mDevice->Init());
        mDevice->SetVertexBufferCount(mVertexSlots);
        mDevice->SetIndexBufferCount(mIndexSlots);
        mContext = mDevice->CreateRenderContext();
        ASSERT_NE(mContext, nullptr);
        mContext->SetDisplayMode(RenderContext::MODE_WINDOWED);
        mContext->SetResolution(64, 48);
        ASSERT_EQ(mContext->Open(), 1);
        ASSERT_TRUE(BufferManagerTestSeam::IsInitialised());
        D3D8_CallLog().Clear();
        reports.clear();
    }

    void TearDown() override {
        // TearDown also runs when an assertion in SetUp failed, possibly before there was a
        // device.
        if (mDevice) {
            mDevice->Shutdown();
            delete mDevice;
        }
        EXPECT_FALSE(BufferManagerTestSeam::IsInitialised());
        // Buffers left alive by a test must have been freed by Shutdown; a block still in use
        // would mean a leaked object. The hooks are removed only after this, because the shutdown
        // frees through them.
        for (const ReusedBlock& block : gReused) EXPECT_FALSE(block.inUse) << block.tag;
        testsupport::SetZoltHeap(nullptr, nullptr);
        D3D8_ResetNullConfig();
        D3D8_SetBackend(D3D8Backend::GL);
    }

    // The bytes a vertex buffer holds on the device.
    static std::vector<uint8_t> Contents(VertexBuffer* buffer, uint32_t offset, uint32_t bytes) {
        uint8_t* data = nullptr;
        if (buffer->Lock(offset, bytes, &data, D3DLOCK_READONLY) != D3D_OK) return {};
        std::vector<uint8_t> copy(data, data + bytes);
        buffer->Unlock();
        return copy;
    }
    static std::vector<uint8_t> Contents(IndexBuffer* buffer) {
        uint8_t* data = nullptr;
        if (buffer->Lock(0, buffer->GetLength(), &data, D3DLOCK_READONLY) != D3D_OK) return {};
        std::vector<uint8_t> copy(data, data + buffer->GetLength());
        buffer->Unlock();
        return copy;
    }

    // Loses the device and lets the context reset it.
    void LoseAndReset() {
        // A failed ASSERT here leaves only this helper, not the test that called it.
        ASSERT_EQ(D3D8_SimulateDeviceLoss(ZOLT::GetD3DDevice(), 0, true), D3D_OK);
        mContext->HandleDeviceLost();
        ASSERT_EQ(ZOLT::GetD3DDevice()->TestCooperativeLevel(), D3D_OK);
    }

    // Read by SetUp, so a derived fixture can change the slot counts in its constructor.
    int32_t mVertexSlots = 255;
    int32_t mIndexSlots = 255;
    ZOLT::Device* mDevice = nullptr;
    RenderContext* mContext = nullptr;
};

// The requested usage and vertex format can differ from what reaches the device. Both are read
// back from the buffer and from the logged device call.
TEST_F(BufferTest, CreationUsageFollowsTheProcessingMode) {
    // The null device has hardware transform and lighting but no hardware vertex shaders.
    ASSERT_TRUE(ZOLT::HasHardwareTransformAndLight());
    ASSERT_FALSE(ZOLT::UseHardwareVertexProcessing());
    struct Case {
        const char* name;
        int32_t mode;
        uint32_t usage;
        uint32_t deviceUsage;
        uint32_t deviceFvf;
    };
    // For the vertex shader mode the device usage gains 0x10, Direct3D 8's software processing
    // flag, because the null device runs no vertex shaders in hardware. The vertex format becomes
    // 0, since a shader declaration describes the layout instead.
    const Case cases[] = {
        {"fixed function", ZOLT::PROCESSING_FIXED_FUNCTION, 0x208, 0x208, kFvf},
        {"vertex shader", ZOLT::PROCESSING_VERTEX_SHADER, 0x208, 0x218, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so the log comparison below can demand exactly one creation call.
        D3D8_CallLog().Clear();
        VertexBuffer* buffer = BufferManager::CreateVertexBuffer(96, kStride, c.usage, kFvf, c.mode);
        ASSERT_NE(buffer, nullptr);
        ASSERT_NE(buffer->GetDeviceBuffer(), nullptr);
        EXPECT_EQ(buffer->GetUsage(), c.deviceUsage);
        EXPECT_EQ(buffer->GetFVF(), c.deviceFvf);
        EXPECT_EQ(buffer->GetLength(), 96u);
        EXPECT_EQ(buffer->GetStride(), kStride);
        EXPECT_EQ(buffer->GetFilledBytes(), 0u);
        EXPECT_EQ(buffer->GetSourceData(), nullptr);
        EXPECT_EQ(D3D8_CallLog().Texts("CreateVertexBuffer"),
                  std::vector<std::string>{"CreateVertexBuffer(96," + std::to_string(c.deviceUsage) + "," +
                                           std::to_string(c.deviceFvf) + "," + std::to_string(D3DPOOL_DEFAULT) +
                                           ")"});
        D3D8_CallLog().Clear();
        // Asks for the dynamic flag alone.
        IndexBuffer* indices = BufferManager::CreateIndexBuffer(64, c.mode, D3DUSAGE_DYNAMIC);
        ASSERT_NE(indices, nullptr);
        EXPECT_EQ(indices->GetUsage(), c.deviceUsage);  // write-only is always added
    }
    // Both pairs are still alive here. Only the first buffer of each kind sits in its reusable
    // block; the second came from the ordinary heap.
    EXPECT_EQ(BufferManager::GetVertexBufferCount(), 2);
    EXPECT_EQ(BufferManager::GetIndexBufferCount(), 2);
}

TEST_F(BufferTest, BuffersFromDataHoldTheirSource) {
    const std::vector<uint8_t> vertices = Pattern(96, 3);
    const std::vector<uint16_t> indices = {0, 1, 2, 2, 1, 3};
    VertexBuffer* buffer = BufferManager::CreateVertexBufferFromData(96, kStride, D3DUSAGE_WRITEONLY, kFvf,
                                                                      vertices.data(), ZOLT::PROCESSING_FIXED_FUNCTION);
    // Starts at 99 so that the expected 0 proves the function wrote it.
    uint32_t base = 99;
    IndexBuffer* indexBuffer = BufferManager::CreateIndexBufferFromData(
        12, indices.data(), &base, ZOLT::PROCESSING_FIXED_FUNCTION);
    ASSERT_NE(buffer, nullptr);
    ASSERT_NE(indexBuffer, nullptr);
    EXPECT_EQ(base, 0u);
    EXPECT_EQ(buffer->GetFilledBytes(), 96u);
    // The buffer keeps the caller's pointer, not a copy of the bytes. The source must therefore
    // outlive any device reset that refills the buffer from it.
    EXPECT_EQ(buffer->GetSourceData(), vertices.data());
    EXPECT_EQ(Contents(buffer, 0, 96), vertices);
    EXPECT_EQ(indexBuffer->GetFilledBytes(), 12u);
    const std::vector<uint8_t> indexBytes(reinterpret_cast<const uint8_t*>(indices.data()),
                                          reinterpret_cast<const uint8_t*>(indices.data()) + 12);
    EXPECT_EQ(Contents(indexBuffer), indexBytes);

    // SetData replaces the filled count; more than the buffer holds is refused.
    const std::vector<uint8_t> fresh = Pattern(32, 200);
    EXPECT_EQ(buffer->SetData(fresh.data(), 32), D3D_OK);
    EXPECT_EQ(buffer->GetFilledBytes(), 32u);
    EXPECT_EQ(Contents(buffer, 0, 32), fresh);
    const std::vector<uint8_t> tooMuch = Pattern(97, 1);
    // One byte too many is refused as a whole: the filled count stays at 32 from the previous
    // call.
    EXPECT_EQ(buffer->SetData(tooMuch.data(), 97), D3DERR_INVALIDCALL);
    EXPECT_EQ(buffer->GetFilledBytes(), 32u);
    uint8_t* data = nullptr;
    // 90 + 16 = 106 runs past the 96 bytes, although the offset itself lies inside.
    EXPECT_EQ(buffer->Lock(90, 16, &data, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(data, nullptr);
    // This offset and size wrap round to 0x10 when added in 32 bits.
    EXPECT_EQ(indexBuffer->Lock(0xFFFFFFF0u, 0x20, &data, 0), D3DERR_INVALIDCALL);
    // One report for the oversized SetData and one for each refused lock.
    EXPECT_EQ(reports.size(), 3u);
    // Counts in vertices of 16 bytes: (2 + 4) * 16 = 96 just fits, while (3 + 4) * 16 = 112 does
    // not.
    EXPECT_TRUE(buffer->Fits(2, 4));
    EXPECT_FALSE(buffer->Fits(3, 4));
}

TEST_F(BufferTest, ACopyOwnsASecondDeviceBufferWithTheSameBytes) {
    const std::vector<uint8_t> vertices = Pattern(64, 40);
    VertexBuffer* original = BufferManager::CreateVertexShaderBufferFromData(64, kStride, D3DUSAGE_WRITEONLY,
                                                                             vertices.data());
    ASSERT_NE(original, nullptr);
    EXPECT_EQ(original->GetFVF(), 0u);
    // Made with new and not through BufferManager, so the test has to delete it itself.
    VertexBuffer* copy = new ("copy") VertexBuffer(*original);
    ASSERT_NE(copy->GetDeviceBuffer(), nullptr);
    EXPECT_NE(copy->GetDeviceBuffer(), original->GetDeviceBuffer());
    EXPECT_EQ(Contents(copy, 0, 64), vertices);
    EXPECT_EQ(copy->GetFilledBytes(), original->GetFilledBytes());
    EXPECT_EQ(copy->GetUsage(), original->GetUsage());
    const std::vector<uint8_t> changed = Pattern(64, 1);
    ASSERT_EQ(copy->SetData(changed.data(), 64), D3D_OK);
    // Writing to the copy must leave the original alone; a shared device buffer would show the
    // changed bytes here.
    EXPECT_EQ(Contents(original, 0, 64), vertices);
    delete copy;
}

// The state cache remembers buffers by address, so destroying one has to clear its streams there
// as well as its slot. Otherwise a later buffer at the same address would look as if it were
// already bound.
TEST_F(BufferTest, DestroyingEmptiesTheSlotAndTheStreamCache) {
    std::vector<uint8_t> source = Pattern(48, 9);
    VertexBuffer* a = BufferManager::CreateVertexBufferFromData(48, kStride, D3DUSAGE_WRITEONLY, kFvf, source.data(),
                                                                ZOLT::PROCESSING_FIXED_FUNCTION);
    VertexBuffer* b = BufferManager::CreateVertexBuffer(48, kStride, D3DUSAGE_WRITEONLY, kFvf,
                                                        ZOLT::PROCESSING_FIXED_FUNCTION);
    ASSERT_EQ(BufferManagerTestSeam::GetVertexBufferSlot(0), a);
    ASSERT_EQ(BufferManagerTestSeam::GetVertexBufferSlot(1), b);
    DeviceStateCache::SetStreamSource(2, a);
    DeviceStateCache::SetStreamSource(5, b);

    VertexBuffer* handle = a;
    // Passes a separate handle because the call sets it to null; the old address stays in a for
    // the comparison further down.
    BufferManager::DestroyVertexBuffer(&handle, 2);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(BufferManagerTestSeam::GetVertexBufferSlot(0), nullptr);
    EXPECT_EQ(BufferManager::GetVertexBufferCount(), 1);
    EXPECT_EQ(DeviceStateCache::GetStreamSource(2), nullptr);

    // Bound to another stream than the one named: still forgotten, the device unbinds it everywhere.
    handle = b;
    BufferManager::DestroyVertexBuffer(&handle, 0);
    EXPECT_EQ(DeviceStateCache::GetStreamSource(5), nullptr);

    // The first empty slot is reused, and binding at stream 2 reaches the device again
    // though the new object lives where the old one did.
    VertexBuffer* c = BufferManager::CreateVertexBuffer(48, kStride, D3DUSAGE_WRITEONLY, kFvf,
                                                        ZOLT::PROCESSING_FIXED_FUNCTION);
    EXPECT_EQ(BufferManagerTestSeam::GetVertexBufferSlot(0), c);
    // Holds because the reusable block gives the freed memory to the next vertex buffer. Without
    // the same address the check after it would prove nothing.
    EXPECT_EQ(c, a);
    D3D8_CallLog().Clear();
    DeviceStateCache::SetStreamSource(2, c);
    // A stale cache entry would make this call look redundant, and the count would be 0.
    EXPECT_EQ(D3D8_CallLog().Count("SetStreamSource"), 1u);

    // A buffer the manager does not hold is left alone.
    VertexBuffer* foreign = new ("test") VertexBuffer(48, kStride, D3DUSAGE_WRITEONLY, kFvf);
    handle = foreign;
    BufferManager::DestroyVertexBuffer(&handle, 0);
    // The handle is neither freed nor set to null, so the caller still owns the buffer.
    EXPECT_EQ(handle, foreign);
    EXPECT_EQ(BufferManager::GetVertexBufferCount(), 1);
    delete foreign;
}

TEST_F(BufferTest, DestroyingIndicesForgetsThemInTheCache) {
    const uint16_t indices[3] = {0, 1, 2};
    IndexBuffer* first = BufferManager::CreateIndexBufferFromData(6, indices, nullptr, ZOLT::PROCESSING_FIXED_FUNCTION);
    DeviceStateCache::SetIndices(first);
    // SetIndices only records the pending buffer; CommitIndices sends it to the device. Both steps
    // are needed here so that the cache holds the address as committed too.
    DeviceStateCache::CommitIndices();
    IndexBuffer* handle = first;
    BufferManager::DestroyIndexBuffer(&handle);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(DeviceStateCache::GetPendingIndices(), nullptr);
    EXPECT_EQ(BufferManager::GetIndexBufferCount(), 0);

    // A new buffer at the same address must be bound again.
    IndexBuffer* second = BufferManager::CreateIndexBufferFromData(6, indices, nullptr, ZOLT::PROCESSING_FIXED_FUNCTION);
    // The same address again, through the index buffer's reusable block. If the cache had kept the
    // old entry, the commit below would log no SetIndices call.
    EXPECT_EQ(second, first);
    D3D8_CallLog().Clear();
    DeviceStateCache::SetIndices(second);
    DeviceStateCache::CommitIndices();
    EXPECT_EQ(D3D8_CallLog().Texts("SetIndices"),
              std::vector<std::string>{"SetIndices(" + std::to_string(D3D8_ObjectId(second->GetDeviceBuffer())) +
                                       ",0)"});
}

// Allows three vertex buffers and two index buffers. The constructor runs before SetUp, which
// hands these counts to the device.
class FewSlots : public BufferTest {
protected:
    FewSlots() {
        mVertexSlots = 3;
        mIndexSlots = 2;
    }
};

// Plain, data-filled and skinned vertex buffers all draw on the same slots, so each kind is
// refused once the three are taken. Index buffers have slots of their own.
TEST_F(FewSlots, FullSlotsRefuseNewBuffersWithAReport) {
    std::vector<VertexBuffer*> vertexBuffers;
    for (int i = 0; i < 3; ++i)
        vertexBuffers.push_back(BufferManager::CreateVertexBuffer(32, kStride, D3DUSAGE_WRITEONLY, kFvf,
                                                                  ZOLT::PROCESSING_FIXED_FUNCTION));
    for (VertexBuffer* buffer : vertexBuffers) EXPECT_NE(buffer, nullptr);
    EXPECT_EQ(BufferManagerTestSeam::GetVertexSlotCount(), 3);
    const std::vector<uint8_t> region = Pattern(48, 1);
    EXPECT_EQ(BufferManager::CreateVertexBuffer(32, kStride, D3DUSAGE_WRITEONLY, kFvf, ZOLT::PROCESSING_FIXED_FUNCTION),
              nullptr);
    EXPECT_EQ(BufferManager::CreateVertexBufferFromData(48, kStride, D3DUSAGE_WRITEONLY, kFvf, region.data(),
                                                        ZOLT::PROCESSING_FIXED_FUNCTION),
              nullptr);
    EXPECT_EQ(BufferManager::CreateSkinnedVertexBuffer(1, 48, kStride, 0x208, kFvf, region.data(),
                                                       ZOLT::PROCESSING_FIXED_FUNCTION, false),
              nullptr);
    EXPECT_EQ(BufferManager::GetVertexBufferCount(), 3);

    const uint16_t indices[3] = {0, 1, 2};
    EXPECT_NE(BufferManager::CreateIndexBuffer(6, ZOLT::PROCESSING_FIXED_FUNCTION, 0), nullptr);
    EXPECT_NE(BufferManager::CreateIndexBufferFromData(6, indices, nullptr, ZOLT::PROCESSING_FIXED_FUNCTION), nullptr);
    EXPECT_EQ(BufferManager::CreateIndexBuffer(6, ZOLT::PROCESSING_FIXED_FUNCTION, 0), nullptr);
    EXPECT_EQ(BufferManager::CreateIndexBufferFromData(6, indices, nullptr, ZOLT::PROCESSING_FIXED_FUNCTION), nullptr);
    // Three refused vertex buffers and two refused index buffers.
    EXPECT_EQ(reports.size(), 5u);
    for (const std::string& report : reports) EXPECT_NE(report.find("slots are taken"), std::string::npos) << report;

    // Every buffer that exists is tracked, so a reset goes through (the device refuses while any is left).
    D3D8ResourceCounts counts;
    ASSERT_EQ(D3D8_GetResourceCounts(ZOLT::GetD3DDevice(), &counts), D3D_OK);
    // The device's own counts match the slots, so the refused creations left no device buffer
    // behind.
    EXPECT_EQ(counts.vertexBuffers, 3u);
    EXPECT_EQ(counts.indexBuffers, 2u);
    LoseAndReset();
    for (VertexBuffer* buffer : vertexBuffers) EXPECT_NE(buffer->GetDeviceBuffer(), nullptr);

    // A freed slot takes the next buffer.
    VertexBuffer* handle = vertexBuffers[1];
    BufferManager::DestroyVertexBuffer(&handle, 0);
    EXPECT_NE(BufferManager::CreateVertexBuffer(32, kStride, D3DUSAGE_WRITEONLY, kFvf, ZOLT::PROCESSING_FIXED_FUNCTION),
              nullptr);
}

// Uses no fixture, since it needs the manager without a device or a context.
TEST(BufferManagerLifetime, CreationBeforeInitIsRefused) {
    testsupport::ZoltReportCapture reports;
    ASSERT_FALSE(BufferManagerTestSeam::IsInitialised());
    EXPECT_EQ(BufferManager::CreateVertexBuffer(32, kStride, 8, kFvf, ZOLT::PROCESSING_FIXED_FUNCTION), nullptr);
    EXPECT_EQ(BufferManager::CreateIndexBuffer(32, ZOLT::PROCESSING_FIXED_FUNCTION, 0), nullptr);
    EXPECT_EQ(reports.size(), 2u);
    // Without a device the manager still keeps its slots; shutting down twice is harmless.
    BufferManager::Init(2, 2);
    BufferManager::Init(50, 50);  // ignored while initialised
    EXPECT_EQ(BufferManagerTestSeam::GetVertexSlotCount(), 2);
    VertexBuffer* buffer = BufferManager::CreateVertexBuffer(32, kStride, 8, kFvf, ZOLT::PROCESSING_FIXED_FUNCTION);
    ASSERT_NE(buffer, nullptr);
    // The object exists and takes a slot, but has no device buffer behind it, so callers must
    // check for null. Locking it fails with an error code.
    EXPECT_EQ(buffer->GetDeviceBuffer(), nullptr);
    uint8_t* data = nullptr;
    EXPECT_EQ(buffer->Lock(0, 4, &data, 0), D3DERR_INVALIDCALL);
    EXPECT_NE(BufferManagerTestSeam::GetVertexBufferTypes(), nullptr);
    EXPECT_NE(BufferManagerTestSeam::GetVertexBufferTypes()[1].Slots(), nullptr);
    // The buffer created above is left to the first call, which brings the count to 0.
    BufferManager::Shutdown();
    BufferManager::Shutdown();
    EXPECT_EQ(BufferManager::GetVertexBufferCount(), 0);
}

// Default-pool buffers do not survive a device reset, so each one is created again. What it holds
// afterwards depends on whether it was made from data.
TEST_F(BufferTest, AResetRefillsBuffersMadeFromData) {
    const std::vector<uint8_t> vertices = Pattern(96, 5);
    const std::vector<uint16_t> indices = {3, 2, 1, 0};
    const std::vector<uint8_t> skinnedSource = Pattern(2 * 48, 60);
    VertexBuffer* kept = BufferManager::CreateVertexBufferFromData(96, kStride, D3DUSAGE_WRITEONLY, kFvf,
                                                                    vertices.data(), ZOLT::PROCESSING_FIXED_FUNCTION);
    VertexBuffer* dynamic = BufferManager::CreateVertexBuffer(64, kStride, 0x208, kFvf, ZOLT::PROCESSING_FIXED_FUNCTION);
    IndexBuffer* indexBuffer =
        BufferManager::CreateIndexBufferFromData(8, indices.data(), nullptr, ZOLT::PROCESSING_FIXED_FUNCTION);
    SkinnedVertexBuffer* skinned = BufferManager::CreateSkinnedVertexBuffer(
        2, 48, kStride, 0x208, kFvf, skinnedSource.data(), ZOLT::PROCESSING_FIXED_FUNCTION, false);
    ASSERT_NE(skinned, nullptr);
    const std::vector<uint8_t> dynamicData = Pattern(64, 77);
    dynamic->SetData(dynamicData.data(), 64);
    uint8_t* region = nullptr;
    // Region 0 was filled at creation, so the first draw takes region 1, which begins at vertex 48
    // / 16 = 3. The buffer grows to two regions, 96 bytes.
    ASSERT_EQ(skinned->LockRegion(&region, skinnedSource.data() + 48, 1), 3);
    skinned->Unlock();

    // Compares ids and not pointers, because a new device buffer may land at the address of an old
    // one.
    const uint32_t oldIds[] = {D3D8_ObjectId(kept->GetDeviceBuffer()), D3D8_ObjectId(dynamic->GetDeviceBuffer()),
                               D3D8_ObjectId(indexBuffer->GetDeviceBuffer()),
                               D3D8_ObjectId(skinned->GetDeviceBuffer())};
    LoseAndReset();
    const uint32_t newIds[] = {D3D8_ObjectId(kept->GetDeviceBuffer()), D3D8_ObjectId(dynamic->GetDeviceBuffer()),
                               D3D8_ObjectId(indexBuffer->GetDeviceBuffer()),
                               D3D8_ObjectId(skinned->GetDeviceBuffer())};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NE(newIds[i], 0u) << i;
        EXPECT_NE(newIds[i], oldIds[i]) << i;
    }
    EXPECT_EQ(Contents(kept, 0, 96), vertices);
    EXPECT_EQ(Contents(dynamic, 0, 64), std::vector<uint8_t>(64, 0));  // dynamic data comes back with the next draw
    EXPECT_EQ(Contents(indexBuffer),
              std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(indices.data()),
                                   reinterpret_cast<const uint8_t*>(indices.data()) + 8));
    // The skinned buffer keeps its grown size; its copy-1 region is refilled from copy 1 of the source.
    EXPECT_EQ(skinned->GetLength(), 96u);
    EXPECT_EQ(Contents(skinned, 48, 48), std::vector<uint8_t>(skinnedSource.begin() + 48, skinnedSource.end()));
}

// ---- Skinned regions ------------------------------------------------------------------------

class SkinnedTest : public BufferTest {
protected:
    static constexpr uint32_t kRegionBytes = 48;  // three vertices
    void MakeBuffer(int32_t copies, bool singleRegion = false) {
        // The source holds one region's worth of bytes for each copy, one after another. It is a
        // member because the buffer reads it again on a refresh or a reset. Counts below one are
        // sized as a single copy, matching what the buffer does with them.
        mSource = Pattern(kRegionBytes * (copies < 1 ? 1 : copies), 11);
        mBuffer = BufferManager::CreateSkinnedVertexBuffer(copies, kRegionBytes, kStride, 0x208, kFvf, mSource.data(),
                                                           ZOLT::PROCESSING_FIXED_FUNCTION, singleRegion);
        ASSERT_NE(mBuffer, nullptr);
    }
    // Returns the first vertex of the region taken, or -1 when it is refused, in which case there
    // is nothing to unlock. LockRegion itself writes the data; the helper only checks the pointer
    // and unlocks.
    int32_t Draw(int32_t variant, uint8_t fill) {
        const std::vector<uint8_t> data(kRegionBytes, fill);
        uint8_t* region = nullptr;
        const int32_t first = mBuffer->LockRegion(&region, data.data(), variant);
        if (first >= 0) {
            EXPECT_NE(region, nullptr);
            mBuffer->Unlock();
        } else {
            EXPECT_EQ(region, nullptr);
        }
        return first;
    }
    // Lists the locks as "byte offset:flags". Only those on the present device buffer count, so
    // locks on other buffers stay out.
    std::vector<std::string> LockFlags() const {
        std::vector<std::string> flags;
        const uint32_t id = D3D8_ObjectId(mBuffer->GetDeviceBuffer());
        for (const D3D8Call& call : D3D8_CallLog().Filter("VertexBuffer::Lock"))
            if (call.args[0] == id) flags.push_back(std::to_string(call.args[1]) + ":" + std::to_string(call.args[3]));
        return flags;
    }
    std::vector<uint8_t> mSource;
    SkinnedVertexBuffer* mBuffer = nullptr;
};

TEST_F(SkinnedTest, ThreeDrawsAFrameTakeThreeRegionsReusedNextFrame) {
    MakeBuffer(1);
    EXPECT_EQ(mBuffer->GetVerticesPerRegion(), 3u);
    EXPECT_EQ(mBuffer->GetRegionsGrown(), 1u);
    EXPECT_EQ(Contents(mBuffer, 0, kRegionBytes), mSource);  // the first region is filled at creation
    // Region n starts at vertex 3 * n, so the three draws return 3, 6 and 9.
    EXPECT_EQ(Draw(0, 0xA1), 3);
    EXPECT_EQ(Draw(0, 0xA2), 6);
    EXPECT_EQ(Draw(0, 0xA3), 9);
    EXPECT_EQ(mBuffer->GetRegionsGrown(), 4u);
    EXPECT_EQ(mBuffer->GetLength(), 4 * kRegionBytes);
    // Growth keeps what earlier regions hold and fills the new one.
    EXPECT_EQ(Contents(mBuffer, 0, kRegionBytes), mSource);
    EXPECT_EQ(Contents(mBuffer, kRegionBytes, kRegionBytes), std::vector<uint8_t>(kRegionBytes, 0xA1));
    EXPECT_EQ(Contents(mBuffer, 3 * kRegionBytes, kRegionBytes), std::vector<uint8_t>(kRegionBytes, 0xA3));

    mContext->EndFrame();
    D3D8_CallLog().Clear();
    EXPECT_EQ(Draw(0, 0xB1), 3);
    EXPECT_EQ(Draw(0, 0xB2), 6);
    EXPECT_EQ(Draw(0, 0xB3), 9);
    EXPECT_EQ(mBuffer->GetRegionsGrown(), 4u);
    // The second frame fits into the four regions already there, so no device buffer is created.
    EXPECT_EQ(D3D8_CallLog().Count("CreateVertexBuffer"), 0u);
    // The first lock of a frame may wait; later ones promise not to touch regions in use.
    const std::string noOverwrite = std::to_string(D3DLOCK_NOOVERWRITE);
    EXPECT_EQ(LockFlags(), (std::vector<std::string>{"48:0", "96:" + noOverwrite, "144:" + noOverwrite}));
}

// Regions are handed out in the order of the draws, whichever copy asks: copy 2 gets vertices 3
// and 9 and copy 0 gets 6. Each copy's descriptor counts only its own uses.
TEST_F(SkinnedTest, CopiesKeepTheirOwnRegionsAndBadVariantsUseCopyZero) {
    MakeBuffer(3);
    EXPECT_EQ(mBuffer->GetCopies(), 3u);
    EXPECT_EQ(Draw(2, 0xC2), 3);
    EXPECT_EQ(Draw(0, 0xC0), 6);
    EXPECT_EQ(Draw(2, 0xC3), 9);
    EXPECT_EQ(mBuffer->GetDescriptor(2)->mUses, 2);
    EXPECT_EQ(mBuffer->GetDescriptor(0)->mUses, 1);
    EXPECT_EQ(Draw(7, 0xD0), 12);   // beyond the copies
    EXPECT_EQ(Draw(-1, 0xD1), 15);  // negative
    // One valid draw plus the two with variants 7 and -1.
    EXPECT_EQ(mBuffer->GetDescriptor(0)->mUses, 3);
    EXPECT_EQ(mBuffer->GetDescriptor(1)->mUses, 0);
}

// The limit applies to the draws of one copy within a frame.
TEST_F(SkinnedTest, MoreRegionsThanADescriptorHoldsAreRefused) {
    MakeBuffer(1);
    for (int32_t draw = 0; draw < ZOLT::SkinnedVertexBufferDescriptor::kCapacity; ++draw)
        ASSERT_EQ(Draw(0, static_cast<uint8_t>(draw)), 3 * (draw + 1)) << draw;
    const uint32_t length = mBuffer->GetLength();
    // A refused draw changes nothing: the length, the regions and the use count stay as they were,
    // and each attempt adds one report.
    EXPECT_EQ(Draw(0, 0xEE), -1);
    EXPECT_EQ(Draw(0, 0xEF), -1);
    EXPECT_EQ(mBuffer->GetLength(), length);
    // The region filled at creation plus one for each of the 64 draws that fit.
    EXPECT_EQ(mBuffer->GetRegionsGrown(), 65u);
    EXPECT_EQ(mBuffer->GetDescriptor(0)->mUses, ZOLT::SkinnedVertexBufferDescriptor::kCapacity);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_NE(reports[0].find("SkinnedVertexBuffer::LockRegion"), std::string::npos);
    // Next frame the regions are there again.
    mContext->EndFrame();
    EXPECT_EQ(Draw(0, 0x01), 3);
}

// The draws give regions 1 and 2 to copy 1 and region 3 to copy 0. Refreshing copy 1 must
// overwrite the first two from bytes 48 to 95 of the source, leave region 3 at 0x12, and set copy
// 1's use count back to 0.
TEST_F(SkinnedTest, RefreshRewritesEveryRegionOfACopy) {
    MakeBuffer(2);
    Draw(1, 0x10);
    Draw(1, 0x11);
    Draw(0, 0x12);
    mBuffer->RefreshCopy(1);
    const std::vector<uint8_t> copy1(mSource.begin() + kRegionBytes, mSource.end());
    EXPECT_EQ(Contents(mBuffer, kRegionBytes, kRegionBytes), copy1);
    EXPECT_EQ(Contents(mBuffer, 2 * kRegionBytes, kRegionBytes), copy1);
    EXPECT_EQ(Contents(mBuffer, 3 * kRegionBytes, kRegionBytes), std::vector<uint8_t>(kRegionBytes, 0x12));
    EXPECT_EQ(mBuffer->GetDescriptor(1)->mUses, 0);
    // Out of range copies refresh copy 0.
    mBuffer->RefreshCopy(5);
    EXPECT_EQ(Contents(mBuffer, 3 * kRegionBytes, kRegionBytes),
              std::vector<uint8_t>(mSource.begin(), mSource.begin() + kRegionBytes));
}

// With a single region the variant does not move the lock and the buffer does not grow, so a
// second draw takes the same 48 bytes as the first.
TEST_F(SkinnedTest, ASingleRegionBufferAlwaysLocksVertexZero) {
    MakeBuffer(4, true);
    EXPECT_EQ(Draw(2, 1), 0);
    EXPECT_EQ(Draw(2, 2), 0);
    EXPECT_EQ(mBuffer->GetRegionsGrown(), 1u);
    EXPECT_EQ(mBuffer->GetLength(), kRegionBytes);
}

TEST_F(SkinnedTest, BadShapesAreRefused) {
    // A zero stride or a zero region size is refused before a slot is taken, with one report each.
    // The vertices per region come from dividing the two, 48 / 16 = 3, so neither may be zero.
    EXPECT_EQ(BufferManager::CreateSkinnedVertexBuffer(1, 48, 0, 0x208, kFvf, nullptr, 1, false), nullptr);
    EXPECT_EQ(BufferManager::CreateSkinnedVertexBuffer(1, 0, kStride, 0x208, kFvf, nullptr, 1, false), nullptr);
    EXPECT_EQ(reports.size(), 2u);
    EXPECT_EQ(BufferManager::GetVertexBufferCount(), 0);
    // Fewer than one copy means one.
    MakeBuffer(-3);
    EXPECT_EQ(mBuffer->GetCopies(), 1u);
}

}  // namespace
