// Vertex and index buffers and the buffer manager. Every buffer lives in the
// device's default pool, so the manager keeps a slot table of live buffers to
// release them before a device reset and re-create them afterwards; buffers
// made from caller data keep that data to refill themselves.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/d3d8/d3d8types.h"

class IDirect3DVertexBuffer8;
class IDirect3DIndexBuffer8;

namespace ZOLT {

// Processing modes of a technique.
enum ProcessingMode : int32_t {
    PROCESSING_VERTEX_SHADER = 0,
    PROCESSING_FIXED_FUNCTION = 1,
};

// Usage for a mode: adds software processing when the device has no
// hardware processing for it.
uint32_t ProcessingUsage(uint32_t usage, int32_t processingMode);

class VertexBuffer {
public:
    VertexBuffer(uint32_t length, uint32_t stride, uint32_t usage, uint32_t fvf);
    // A second device buffer with the same contents.
    VertexBuffer(const VertexBuffer& other);
    VertexBuffer& operator=(const VertexBuffer&) = delete;
    virtual ~VertexBuffer();
    virtual void ReleaseDeviceBuffer();
    virtual void RecreateDeviceBuffer();

    // Tagged allocation through the library's hooks; the deleting destructor
    // hands the most-derived size back to the free hook.
    static void* operator new(size_t size, const char* tag) noexcept;
    static void operator delete(void* pointer, size_t size);

    HRESULT SetData(const void* data, uint32_t bytes);
    HRESULT Lock(uint32_t offset, uint32_t bytes, uint8_t** data, uint32_t flags);
    HRESULT Unlock();
    // True when `count` vertices fit from vertex `first` on.
    bool Fits(uint32_t first, uint32_t count) const;

    IDirect3DVertexBuffer8* GetDeviceBuffer() const { return mpDeviceBuffer; }
    uint32_t GetFilledBytes() const { return mFilledBytes; }
    uint32_t GetLength() const { return mLength; }
    uint32_t GetStride() const { return mStride; }
    uint32_t GetUsage() const { return mUsage; }
    uint32_t GetFVF() const { return mFVF; }
    const void* GetSourceData() const { return mpSourceData; }

protected:
    friend class BufferManager;
    // Creates the device buffer with the stored length, usage and FVF.
    void CreateDeviceBuffer(uint32_t usage);
    bool Fill(const void* source, uint32_t bytes);

    IDirect3DVertexBuffer8* mpDeviceBuffer = nullptr;
    uint32_t mFilledBytes = 0;
    uint32_t mLength = 0;
    uint32_t mStride = 0;
    void* mpReserved = nullptr;
    const void* mpSourceData = nullptr;
    uint32_t mUsage = 0;
    uint32_t mFVF = 0;
};

// Regions one copy of a skinned mesh uses in one frame.
struct SkinnedVertexBufferDescriptor {
    static constexpr int32_t kCapacity = 64;
    int32_t mFrame;
    int32_t mUses;
    int32_t mCapacity;
    int32_t mOffsets[kCapacity];  // region byte offsets, -1 = none yet
};
static_assert(sizeof(SkinnedVertexBufferDescriptor) == 67 * 4, "descriptor is 67 words");

// Hands out one fresh region per draw and frame so a mesh skinned on the
// processor can be drawn several times a frame without overwriting vertices
// the device has not used yet.
class SkinnedVertexBuffer : public VertexBuffer {
public:
    SkinnedVertexBuffer(uint32_t copies, uint32_t regionBytes, uint32_t stride, uint32_t usage, uint32_t fvf,
                        bool singleRegion);
    ~SkinnedVertexBuffer() override;
    SkinnedVertexBuffer(const SkinnedVertexBuffer&) = delete;
    SkinnedVertexBuffer& operator=(const SkinnedVertexBuffer&) = delete;
    void ReleaseDeviceBuffer() override;
    void RecreateDeviceBuffer() override;

    // Locks a region for one draw of copy `variant` (copy 0 when out of
    // range) and returns its first vertex. Regions beyond the descriptor's
    // 64 in one frame are refused: -1, *data null, nothing locked.
    int32_t LockRegion(uint8_t** data, const void* fillSource, int32_t variant);
    // Rewrites every region of a copy from the source data.
    void RefreshCopy(int32_t copy);

    uint32_t GetRegionsGrown() const { return mRegionsGrown; }
    uint32_t GetRegionBytes() const { return mRegionBytes; }
    uint32_t GetVerticesPerRegion() const { return mVerticesPerRegion; }
    uint32_t GetCopies() const { return mCopies; }
    const SkinnedVertexBufferDescriptor* GetDescriptor(uint32_t copy) const;

private:
    friend class BufferManager;
    // Adds one region at the end; its offset, or -1 when the device refused.
    int32_t Grow(const void* fillSource);
    void ForgetFrames();

    int32_t mFrameMark = 0;
    uint32_t mRegionsGrown = 1;
    uint32_t mLocksThisFrame = 0;
    uint32_t mRegionBytes = 0;
    uint32_t mVerticesPerRegion = 0;
    uint32_t mCopies = 1;
    SkinnedVertexBufferDescriptor* mpDescriptors = nullptr;
    uint8_t mSingleRegion = 0;
};

class IndexBuffer {
public:
    IndexBuffer(uint32_t length, uint32_t usage);
    ~IndexBuffer();
    IndexBuffer(const IndexBuffer&) = delete;
    IndexBuffer& operator=(const IndexBuffer&) = delete;

    static void* operator new(size_t size, const char* tag) noexcept;
    static void operator delete(void* pointer, size_t size);

    HRESULT Lock(uint32_t offset, uint32_t bytes, uint8_t** data, uint32_t flags);
    HRESULT Unlock();
    void ReleaseDeviceBuffer();
    void RecreateDeviceBuffer();

    IDirect3DIndexBuffer8* GetDeviceBuffer() const { return mpDeviceBuffer; }
    uint32_t GetFilledBytes() const { return mFilledBytes; }
    uint32_t GetLength() const { return mLength; }
    uint32_t GetUsage() const { return mUsage; }
    const void* GetSourceData() const { return mpSourceData; }

private:
    friend class BufferManager;
    void CreateDeviceBuffer();
    bool Fill(const void* source, uint32_t bytes);

    IDirect3DIndexBuffer8* mpDeviceBuffer = nullptr;  // 16-bit indices
    uint32_t mFilledBytes = 0;
    uint32_t mLength = 0;
    uint32_t mUsage = 0;
    const void* mpSourceData = nullptr;
};

// Scratch while stream tables are built: vertex formats seen so far.
struct VertexBufferType {
    uint32_t mFVF;
    uint32_t mStride;
    uint32_t mEarlierCount;  // earlier types with the same FVF and stride
    uint32_t mReserved;
    VertexBuffer** mpSlots;  // one per vertex-buffer slot, made on first use

    VertexBuffer** Slots();
};

class BufferManager {
public:
    static constexpr int32_t kDefaultSlots = 255;

    // Once per run; ignored while initialised.
    static void Init(int32_t vertexSlots = kDefaultSlots, int32_t indexSlots = kDefaultSlots);
    static void Shutdown();

    // New buffers go into the first empty slot. With every slot taken (or
    // the manager not initialised) creation is refused with a report and
    // null: an untracked buffer would not survive a device reset. Vertex and
    // index buffers alike: every caller must handle the null, the render
    // methods' mesh loading (still to come) included.
    static VertexBuffer* CreateVertexBuffer(uint32_t length, uint32_t stride, uint32_t usage, uint32_t fvf,
                                            int32_t processingMode, uint32_t size = 0);
    static VertexBuffer* CreateVertexBufferFromData(uint32_t length, uint32_t stride, uint32_t usage, uint32_t fvf,
                                                    const void* source, int32_t processingMode);
    // A static buffer read by vertex shaders (no FVF).
    static VertexBuffer* CreateVertexShaderBufferFromData(uint32_t length, uint32_t stride, uint32_t usage,
                                                          const void* source);
    static SkinnedVertexBuffer* CreateSkinnedVertexBuffer(int32_t copies, uint32_t regionBytes, uint32_t stride,
                                                          uint32_t usage, uint32_t fvf, const void* source,
                                                          int32_t processingMode, bool singleRegion);
    // Deletes a slotted buffer and nulls the caller's pointer; forgets it in
    // the stream cache. Buffers not in a slot are left alone.
    static void DestroyVertexBuffer(VertexBuffer** buffer, uint32_t stream);

    static IndexBuffer* CreateIndexBuffer(uint32_t length, int32_t processingMode, uint32_t usage);
    static IndexBuffer* CreateIndexBufferFromData(uint32_t length, const void* source, uint32_t* baseOut,
                                                  int32_t processingMode);
    static void DestroyIndexBuffer(IndexBuffer** buffer);

    // Around a device reset.
    static void ReleaseAll();
    static void RecreateAll();

    static int32_t GetVertexBufferCount();  // live, slotted
    static int32_t GetIndexBufferCount();
};

}  // namespace ZOLT
