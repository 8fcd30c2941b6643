/*
 * Wraps Direct3D 8 vertex and index buffers and keeps the live ones in slot tables, so that device
 * memory can be dropped and rebuilt while callers keep their object pointers. Creation claims a
 * slot, builds the wrapper, asks the device for memory, copies any source data in and records the
 * wrapper in the table. The tables and counts sit in one global state: Init must come before
 * creation, and Shutdown deletes what is left. Around a device reset, ReleaseAll comes first and
 * RecreateAll after it. Skinned buffers also grow while drawing, handing out one region per draw
 * and reusing those regions in later frames.
 */
#include "cmn/zolt/Buffers.h"
#include "cmn/zolt/BuffersTestSeam.h"

#include <cstring>
#include <limits>

#include "cmn/zolt/Caps.h"
#include "cmn/zolt/Device.h"
#include "cmn/zolt/RenderContext.h"
#include "cmn/zolt/StateCache.h"
#include "platform/d3d8/d3d8.h"

namespace ZOLT {
namespace {

IDirect3DDevice8* Dev() { return GetD3DDevice(); }

// Offsets are signed 32-bit words in the descriptors, so no buffer grows past this.
constexpr uint64_t kMaxBufferBytes = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());

// Usage for re-creation: software processing when the device has neither kind of hardware processing.
uint32_t RecreateUsage(uint32_t usage) {
    if (!UseHardwareVertexProcessing() && !HasHardwareTransformAndLight()) usage |= D3DUSAGE_SOFTWAREPROCESSING;
    return usage;
}

// The sum is taken in 64 bits so it cannot wrap: offset 4294967295 with 2 bytes gives 4294967297
// and is refused, where a 32-bit sum would give 1 and pass.
bool RangeFits(uint32_t offset, uint32_t bytes, uint32_t length) {
    return static_cast<uint64_t>(offset) + bytes <= length;
}

}  // namespace

uint32_t ProcessingUsage(uint32_t usage, int32_t processingMode) {
    // Hardware support is asked for separately per mode, so one device can give fixed-function
    // buffers plain usage and shader buffers software usage. Any value other than
    // PROCESSING_FIXED_FUNCTION is judged as vertex-shader processing.
    const bool hardware =
        processingMode == PROCESSING_FIXED_FUNCTION ? HasHardwareTransformAndLight() : UseHardwareVertexProcessing();
    return hardware ? usage : usage | D3DUSAGE_SOFTWAREPROCESSING;
}

// ---- VertexBuffer -------------------------------------------------------------------------

VertexBuffer::VertexBuffer(uint32_t length, uint32_t stride, uint32_t usage, uint32_t fvf)
    : mLength(length), mStride(stride), mUsage(usage), mFVF(fvf) {}

// Both objects share the source pointer, while the device memory is separate and copied through
// two locks. If either lock fails, the new object still exists but mFilledBytes stays 0. The
// constructor takes no manager slot for the copy.
VertexBuffer::VertexBuffer(const VertexBuffer& other)
    : mLength(other.mLength),
      mStride(other.mStride),
      mpSourceData(other.mpSourceData),
      mUsage(other.mUsage),
      mFVF(other.mFVF) {
    CreateDeviceBuffer(mUsage);
    if (!mpDeviceBuffer || !other.mpDeviceBuffer || mLength == 0) return;
    BYTE* from = nullptr;
    BYTE* to = nullptr;
    if (other.mpDeviceBuffer->Lock(0, mLength, &from, D3DLOCK_READONLY) != D3D_OK) return;
    if (mpDeviceBuffer->Lock(0, mLength, &to, D3DLOCK_DISCARD) == D3D_OK) {
        std::memcpy(to, from, mLength);
        mpDeviceBuffer->Unlock();
        mFilledBytes = other.mFilledBytes;
    }
    // The source was locked first, so it must be unlocked whether or not the second lock worked.
    other.mpDeviceBuffer->Unlock();
}

VertexBuffer::~VertexBuffer() {
    // The state cache can hold a pointer to this object, so it has to let go before the object and
    // its device buffer disappear.
    DeviceStateCache::ForgetVertexBuffer(this);
    if (mpDeviceBuffer) mpDeviceBuffer->Release();
    mpDeviceBuffer = nullptr;
}

// Being noexcept, this may return null, in which case the new expression skips the constructor and
// yields null. That is why the creators below test the result of new.
void* VertexBuffer::operator new(size_t size, const char* tag) noexcept { return Alloc(size, tag); }
void VertexBuffer::operator delete(void* pointer, size_t size) { Free(pointer, size); }

// Replaces any device buffer already held. With no device, or when the device refuses,
// mpDeviceBuffer stays null and later Lock calls return D3DERR_INVALIDCALL, so the object itself
// remains usable for another attempt. The usage argument is not stored in mUsage.
void VertexBuffer::CreateDeviceBuffer(uint32_t usage) {
    if (mpDeviceBuffer) mpDeviceBuffer->Release();
    mpDeviceBuffer = nullptr;
    IDirect3DDevice8* device = Dev();
    if (!device) return;
    IDirect3DVertexBuffer8* buffer = nullptr;
    if (device->CreateVertexBuffer(mLength, usage, mFVF, D3DPOOL_DEFAULT, &buffer) == D3D_OK) mpDeviceBuffer = buffer;
}

// Copies to the start of the buffer and reports success only when the whole copy was made. Null
// source, zero bytes and too many bytes are refused before locking. Updating mFilledBytes is left
// to the caller.
bool VertexBuffer::Fill(const void* source, uint32_t bytes) {
    if (!source || bytes == 0 || !RangeFits(0, bytes, mLength)) return false;
    uint8_t* data = nullptr;
    if (Lock(0, bytes, &data, 0) != D3D_OK) return false;
    std::memcpy(data, source, bytes);
    Unlock();
    return true;
}

// Only the device memory goes. Length, usage, FVF and source pointer stay, because
// RecreateDeviceBuffer builds the replacement from them.
void VertexBuffer::ReleaseDeviceBuffer() {
    if (mpDeviceBuffer) mpDeviceBuffer->Release();
    mpDeviceBuffer = nullptr;
}

void VertexBuffer::RecreateDeviceBuffer() {
    CreateDeviceBuffer(RecreateUsage(mUsage));
    // Reads mLength bytes from the caller's memory, so that memory must stay valid and at least
    // that long for as long as the buffer can be re-created. A buffer without source data comes
    // back with undefined contents.
    if (mpSourceData) Fill(mpSourceData, mLength);
}

// Replaces the contents from offset 0. The bytes are not remembered: after a re-creation the
// buffer holds what mpSourceData points to, if anything, and the caller must set this data again.
HRESULT VertexBuffer::SetData(const void* data, uint32_t bytes) {
    if (!data || bytes > mLength) {
        Report(0, "VertexBuffer::SetData - %u bytes do not fit a buffer of %u\n", bytes, mLength);
        return D3DERR_INVALIDCALL;
    }
    uint8_t* to = nullptr;
    // D3DLOCK_DISCARD gives up the whole old contents, so bytes past the new data must not be
    // relied on afterwards.
    const HRESULT result = Lock(0, bytes, &to, D3DLOCK_DISCARD);
    if (result != D3D_OK) return result;
    std::memcpy(to, data, bytes);
    Unlock();
    mFilledBytes = bytes;
    return D3D_OK;
}

HRESULT VertexBuffer::Lock(uint32_t offset, uint32_t bytes, uint8_t** data, uint32_t flags) {
    // The output is cleared before any check, so a caller sees null after each kind of failure and
    // cannot write through a stale pointer.
    if (data) *data = nullptr;
    if (!data || !mpDeviceBuffer) return D3DERR_INVALIDCALL;
    if (offset > mLength || !RangeFits(offset, bytes, mLength)) {
        Report(0, "VertexBuffer::Lock - bytes %u to %u outside a buffer of %u\n", offset, offset + bytes, mLength);
        return D3DERR_INVALIDCALL;
    }
    BYTE* bytesOut = nullptr;
    const HRESULT result = mpDeviceBuffer->Lock(offset, bytes, &bytesOut, flags);
    if (result == D3D_OK) *data = bytesOut;
    return result;
}

HRESULT VertexBuffer::Unlock() { return mpDeviceBuffer ? mpDeviceBuffer->Unlock() : D3DERR_INVALIDCALL; }

// Counts in whole vertices of mStride bytes. With a length of 1200 and a stride of 12, first 90
// and count 10 end at byte 1200 and fit; count 11 ends at 1212 and does not.
bool VertexBuffer::Fits(uint32_t first, uint32_t count) const {
    return (static_cast<uint64_t>(first) + count) * mStride <= mLength;
}

// ---- SkinnedVertexBuffer ----------------------------------------------------------------

SkinnedVertexBuffer::SkinnedVertexBuffer(uint32_t copies, uint32_t regionBytes, uint32_t stride, uint32_t usage,
                                         uint32_t fvf, bool singleRegion)
    : VertexBuffer(regionBytes, stride, usage, fvf),
      mFrameMark(GetFrameCount() - 1),
      mRegionBytes(regionBytes),
      mVerticesPerRegion(stride ? regionBytes / stride : 0),
      mCopies(copies < 1 ? 1 : copies),
      mSingleRegion(singleRegion ? 1 : 0) {
    // The array carries its 32-bit count in front, as array allocations do.
    const size_t bytes = sizeof(uint32_t) + static_cast<size_t>(mCopies) * sizeof(SkinnedVertexBufferDescriptor);
    // One raw block holds the count and then the descriptors. A descriptor is 67 words, or 268
    // bytes, so two copies take 4 + 536 = 540 bytes. If the allocation fails, mpDescriptors stays
    // null, which CreateSkinnedVertexBuffer checks for.
    auto* block = static_cast<uint8_t*>(Alloc(bytes, "ZOLT::SkinnedVertexBufferDescriptor new[]"));
    if (!block) return;
    std::memcpy(block, &mCopies, sizeof(uint32_t));
    // The stored pointer lies four bytes inside the block, so it must not be passed to Free as it
    // is; the destructor steps back over the count first.
    mpDescriptors = reinterpret_cast<SkinnedVertexBufferDescriptor*>(block + sizeof(uint32_t));
    for (uint32_t copy = 0; copy < mCopies; ++copy) {
        SkinnedVertexBufferDescriptor& descriptor = mpDescriptors[copy];
        // The mark is one less than the current frame count, so the first LockRegion sees a
        // different frame and starts its count afresh.
        descriptor.mFrame = mFrameMark;
        descriptor.mUses = 0;
        descriptor.mCapacity = SkinnedVertexBufferDescriptor::kCapacity;
        // Zero is a valid byte offset, so -1 marks an entry that has no region yet.
        for (int32_t& offset : descriptor.mOffsets) offset = -1;
    }
}

SkinnedVertexBuffer::~SkinnedVertexBuffer() {
    if (mpDescriptors) {
        const size_t bytes =
            sizeof(uint32_t) + static_cast<size_t>(mCopies) * sizeof(SkinnedVertexBufferDescriptor);
        // Start address and size must both match the constructor's allocation, count word
        // included. The base destructor then runs and releases the device buffer.
        Free(reinterpret_cast<uint8_t*>(mpDescriptors) - sizeof(uint32_t), bytes);
    }
    mpDescriptors = nullptr;
}

const SkinnedVertexBufferDescriptor* SkinnedVertexBuffer::GetDescriptor(uint32_t copy) const {
    return mpDescriptors && copy < mCopies ? &mpDescriptors[copy] : nullptr;
}

// Makes each copy look as if it was last used in an earlier frame, so the next LockRegion begins
// again at its first region. The region offsets are kept, since the re-created buffer has the same
// length and layout.
void SkinnedVertexBuffer::ForgetFrames() {
    mLocksThisFrame = 0;
    mFrameMark = GetFrameCount() - 1;
    if (!mpDescriptors) return;
    for (uint32_t copy = 0; copy < mCopies; ++copy) {
        mpDescriptors[copy].mFrame = mFrameMark;
        mpDescriptors[copy].mUses = 0;
    }
}

// Device buffers have a fixed size, so growing means creating a longer one, copying the old bytes
// over and swapping. With regions of 1200 bytes, a buffer of 2400 becomes 3600 and the returned
// offset is 2400, the old length. The failures that return -1 happen before the swap and leave the
// old buffer and mLength untouched.
int32_t SkinnedVertexBuffer::Grow(const void* fillSource) {
    const uint64_t newLength = static_cast<uint64_t>(mLength) + mRegionBytes;
    if (newLength > kMaxBufferBytes) {
        Report(0, "SkinnedVertexBuffer::Grow - buffer of %u bytes cannot grow further\n", mLength);
        return -1;
    }
    IDirect3DDevice8* device = Dev();
    if (!device || !mpDeviceBuffer) return -1;
    IDirect3DVertexBuffer8* grown = nullptr;
    if (device->CreateVertexBuffer(static_cast<UINT>(newLength), mUsage, mFVF, D3DPOOL_DEFAULT, &grown) != D3D_OK ||
        !grown)
        return -1;
    BYTE* from = nullptr;
    BYTE* to = nullptr;
    // The old contents are only read here, which keeps the promise D3DLOCK_NOOVERWRITE makes and
    // lets the lock go ahead while the device is still drawing from the buffer.
    if (mpDeviceBuffer->Lock(0, mLength, &from, D3DLOCK_NOOVERWRITE) == D3D_OK) {
        if (grown->Lock(0, mLength, &to, D3DLOCK_DISCARD) == D3D_OK) {
            std::memcpy(to, from, mLength);
            grown->Unlock();
        }
        mpDeviceBuffer->Unlock();
    }
    // A null fillSource leaves the new region undefined, so the caller of LockRegion then has to
    // write all of it. Otherwise fillSource must hold mRegionBytes bytes.
    if (fillSource && grown->Lock(mLength, mRegionBytes, &to, D3DLOCK_NOOVERWRITE) == D3D_OK) {
        std::memcpy(to, fillSource, mRegionBytes);
        grown->Unlock();
    }
    mpDeviceBuffer->Release();
    mpDeviceBuffer = grown;
    // Taken before mLength changes, because the new region starts where the old buffer ended.
    const auto offset = static_cast<int32_t>(mLength);
    mLength = static_cast<uint32_t>(newLength);
    mFilledBytes = mLength;
    // Streams bound to the old device buffer are gone.
    DeviceStateCache::ClearStreams();
    return offset;
}

// Each copy counts its draws per frame and uses that count to pick an entry in mOffsets. Three
// draws in one frame take entries 0, 1 and 2, growing the buffer where an entry is still -1; three
// draws in the next frame reuse the same entries without growing. After a successful call the
// caller writes the vertices and must call Unlock before drawing.
int32_t SkinnedVertexBuffer::LockRegion(uint8_t** data, const void* fillSource, int32_t variant) {
    if (data) *data = nullptr;
    if (!data || !mpDeviceBuffer || !mpDescriptors || mRegionBytes == 0) return -1;
    // In this mode one region at offset 0 serves each draw, so variant and fillSource have no
    // effect and the first vertex is 0. The lock uses no flags, so it may wait until the device
    // has finished with the buffer.
    if (mSingleRegion) {
        if (Lock(0, mRegionBytes, data, 0) != D3D_OK) return -1;
        return 0;
    }
    const uint32_t copy = (variant < 0 || static_cast<uint32_t>(variant) >= mCopies) ? 0 : static_cast<uint32_t>(variant);
    SkinnedVertexBufferDescriptor& descriptor = mpDescriptors[copy];
    const int32_t frame = GetFrameCount();
    // The first use of a copy in a new frame rewinds it to entry 0. Clearing the shared lock count
    // also makes the next lock an ordinary one.
    if (descriptor.mFrame != frame) {
        descriptor.mFrame = frame;
        descriptor.mUses = 0;
        mLocksThisFrame = 0;
    }
    const int32_t use = descriptor.mUses;
    if (use < 0 || use >= SkinnedVertexBufferDescriptor::kCapacity) {
        Report(0, "SkinnedVertexBuffer::LockRegion - copy %u drawn more than %d times this frame\n", copy,
               SkinnedVertexBufferDescriptor::kCapacity);
        return -1;
    }
    int32_t offset = descriptor.mOffsets[use];
    if (offset == -1) {
        offset = Grow(fillSource);
        if (offset < 0) return -1;
        descriptor.mOffsets[use] = offset;
        ++mRegionsGrown;
    }
    // The use is counted before the lock, so if the lock fails, that entry is still spent for this
    // frame.
    descriptor.mUses = use + 1;
    // After a rewind the region may still be read for an earlier frame, so that lock uses no flags
    // and lets the device finish. Later locks go to regions not yet used in this frame and can
    // promise not to overwrite.
    const uint32_t flags = mLocksThisFrame == 0 ? 0 : D3DLOCK_NOOVERWRITE;
    if (Lock(static_cast<uint32_t>(offset), mRegionBytes, data, flags) != D3D_OK) return -1;
    ++mLocksThisFrame;
    // Turns the byte offset into a vertex index. With 1200-byte regions and a stride of 12 there
    // are 100 vertices per region, so offset 2400 is region 2 and gives vertex 200. The region
    // size must be a multiple of the stride, or this index would not match the byte offset.
    return static_cast<int32_t>((static_cast<uint32_t>(offset) / mRegionBytes) * mVerticesPerRegion);
}

// Rewinds the copy as well as rewriting it, so the next LockRegion starts at entry 0. An index out
// of range means copy 0, as in LockRegion.
void SkinnedVertexBuffer::RefreshCopy(int32_t copy) {
    if (!mpDescriptors) return;
    if (copy < 0 || static_cast<uint32_t>(copy) >= mCopies) copy = 0;
    SkinnedVertexBufferDescriptor& descriptor = mpDescriptors[copy];
    descriptor.mFrame = GetFrameCount() - 1;
    descriptor.mUses = 0;
    mLocksThisFrame = 0;
    if (!mpSourceData) return;
    // Source data holds one block of mRegionBytes per copy, one after another: copy 2 with
    // 1200-byte regions starts at byte 2400. A source shorter than mCopies blocks would be read
    // past its end.
    const auto* source = static_cast<const uint8_t*>(mpSourceData) + static_cast<size_t>(copy) * mRegionBytes;
    for (int32_t region = 0; region < SkinnedVertexBufferDescriptor::kCapacity; ++region) {
        const int32_t offset = descriptor.mOffsets[region];
        // Entries are filled in order of use, so the first -1 ends the list. A failed lock only
        // skips its own region.
        if (offset == -1) break;
        uint8_t* to = nullptr;
        if (Lock(static_cast<uint32_t>(offset), mRegionBytes, &to, 0) != D3D_OK) continue;
        std::memcpy(to, source, mRegionBytes);
        Unlock();
    }
}

void SkinnedVertexBuffer::ReleaseDeviceBuffer() {
    VertexBuffer::ReleaseDeviceBuffer();
    // The frame counts described the released memory, so they are reset together with it.
    ForgetFrames();
}

void SkinnedVertexBuffer::RecreateDeviceBuffer() {
    // mLength already includes the regions added by Grow, so the new buffer is created at full
    // size and the recorded offsets remain valid. Its contents are new, which is why each copy is
    // refreshed next.
    CreateDeviceBuffer(RecreateUsage(mUsage));
    for (uint32_t copy = 0; copy < mCopies; ++copy) RefreshCopy(static_cast<int32_t>(copy));
}

// ---- IndexBuffer --------------------------------------------------------------------------

IndexBuffer::IndexBuffer(uint32_t length, uint32_t usage) : mLength(length), mUsage(usage) {}

IndexBuffer::~IndexBuffer() {
    // As with vertex buffers, the cache drops its pointer before the object goes away.
    DeviceStateCache::ForgetIndexBuffer(this);
    if (mpDeviceBuffer) mpDeviceBuffer->Release();
    mpDeviceBuffer = nullptr;
}

void* IndexBuffer::operator new(size_t size, const char* tag) noexcept { return Alloc(size, tag); }
void IndexBuffer::operator delete(void* pointer, size_t size) { Free(pointer, size); }

// The length is in bytes and each index takes two, so 36 indices need a length of 72. On failure
// mpDeviceBuffer stays null and Lock refuses, until a later re-creation succeeds.
void IndexBuffer::CreateDeviceBuffer() {
    if (mpDeviceBuffer) mpDeviceBuffer->Release();
    mpDeviceBuffer = nullptr;
    IDirect3DDevice8* device = Dev();
    if (!device) return;
    IDirect3DIndexBuffer8* buffer = nullptr;
    if (device->CreateIndexBuffer(mLength, mUsage, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &buffer) == D3D_OK)
        mpDeviceBuffer = buffer;
}

bool IndexBuffer::Fill(const void* source, uint32_t bytes) {
    if (!source || bytes == 0 || bytes > mLength) return false;
    uint8_t* data = nullptr;
    if (Lock(0, bytes, &data, 0) != D3D_OK) return false;
    std::memcpy(data, source, bytes);
    Unlock();
    return true;
}

// Follows the same contract as VertexBuffer::Lock: the output is null unless the lock succeeded,
// and a range past the end is reported and refused. A successful lock must be paired with Unlock.
HRESULT IndexBuffer::Lock(uint32_t offset, uint32_t bytes, uint8_t** data, uint32_t flags) {
    if (data) *data = nullptr;
    if (!data || !mpDeviceBuffer) return D3DERR_INVALIDCALL;
    if (offset > mLength || !RangeFits(offset, bytes, mLength)) {
        Report(0, "IndexBuffer::Lock - bytes %u to %u outside a buffer of %u\n", offset, offset + bytes, mLength);
        return D3DERR_INVALIDCALL;
    }
    BYTE* bytesOut = nullptr;
    const HRESULT result = mpDeviceBuffer->Lock(offset, bytes, &bytesOut, flags);
    if (result == D3D_OK) *data = bytesOut;
    return result;
}

HRESULT IndexBuffer::Unlock() { return mpDeviceBuffer ? mpDeviceBuffer->Unlock() : D3DERR_INVALIDCALL; }

void IndexBuffer::ReleaseDeviceBuffer() {
    if (mpDeviceBuffer) mpDeviceBuffer->Release();
    mpDeviceBuffer = nullptr;
}

void IndexBuffer::RecreateDeviceBuffer() {
    CreateDeviceBuffer();
    // Needs mLength readable bytes behind the source pointer, which this class neither copies nor
    // frees.
    if (mpSourceData) Fill(mpSourceData, mLength);
}

// ---- BufferManager ----------------------------------------------------------------------

namespace {

// The slot counts are also the array sizes handed back to Free, so they must not change while the
// arrays exist. A null entry in a buffer array is an empty slot, and the live counts go up in
// Track and down in the destroy functions.
struct ManagerState {
    bool initialised = false;
    int32_t vertexSlots = BufferManager::kDefaultSlots;
    int32_t indexSlots = BufferManager::kDefaultSlots;
    VertexBuffer** vertexBuffers = nullptr;
    IndexBuffer** indexBuffers = nullptr;
    int32_t* vertexFreePositions = nullptr;
    int32_t* indexFreePositions = nullptr;
    VertexBufferType* types = nullptr;
    int32_t liveVertexBuffers = 0;
    int32_t liveIndexBuffers = 0;
};
ManagerState gManager;

// Zero bytes serve as the starting state: null pointers mean empty slots, and a null mpSlots means
// a table not made yet. No constructors run, so T must be a type that is valid when zeroed.
template <typename T>
T* AllocZeroed(int32_t count, const char* tag) {
    const size_t bytes = static_cast<size_t>(count) * sizeof(T);
    void* block = Alloc(bytes, tag);
    if (block) std::memset(block, 0, bytes);
    return static_cast<T*>(block);
}

// The count must equal the one used for the allocation, since Free is given the size. The pointer
// is nulled through the reference, so a second call does nothing.
template <typename T>
void FreeArray(T*& block, int32_t count) {
    if (block) Free(block, static_cast<size_t>(count) * sizeof(T));
    block = nullptr;
}

// Returns the lowest empty slot, so slots freed by a destroy are used again. The scan is linear in
// the table size.
int32_t FirstEmpty(void* const* slots, int32_t count) {
    if (!slots) return -1;
    for (int32_t slot = 0; slot < count; ++slot)
        if (!slots[slot]) return slot;
    return -1;
}

// The slot for a new vertex buffer, or -1 with a report.
int32_t ClaimVertexSlot(const char* caller) {
    if (!gManager.initialised) {
        Report(0, "%s - the buffer manager is not initialised\n", caller);
        return -1;
    }
    // This only finds a slot and does not reserve it. The creators call Track once the object
    // exists, so a failure in between leaves the table as it was, and nothing else may claim a
    // slot in that time.
    const int32_t slot = FirstEmpty(reinterpret_cast<void* const*>(gManager.vertexBuffers), gManager.vertexSlots);
    if (slot < 0) Report(0, "%s - all %d vertex-buffer slots are taken\n", caller, gManager.vertexSlots);
    return slot;
}

int32_t ClaimIndexSlot(const char* caller) {
    if (!gManager.initialised) {
        Report(0, "%s - the buffer manager is not initialised\n", caller);
        return -1;
    }
    const int32_t slot = FirstEmpty(reinterpret_cast<void* const*>(gManager.indexBuffers), gManager.indexSlots);
    if (slot < 0) Report(0, "%s - all %d index-buffer slots are taken\n", caller, gManager.indexSlots);
    return slot;
}

// The slot must come from a claim made just before, as neither range nor emptiness is checked
// here.
void Track(int32_t slot, VertexBuffer* buffer) {
    gManager.vertexBuffers[slot] = buffer;
    ++gManager.liveVertexBuffers;
}

void Track(int32_t slot, IndexBuffer* buffer) {
    gManager.indexBuffers[slot] = buffer;
    ++gManager.liveIndexBuffers;
}

}  // namespace

// Makes the table on first use, with one entry per vertex-buffer slot. The result is null when the
// manager is not initialised or memory ran out, so callers must check it. Shutdown frees the
// table.
VertexBuffer** VertexBufferType::Slots() {
    if (!mpSlots && gManager.initialised)
        mpSlots = AllocZeroed<VertexBuffer*>(gManager.vertexSlots, "VertexBufferType");
    return mpSlots;
}

void BufferManager::Init(int32_t vertexSlots, int32_t indexSlots) {
    if (gManager.initialised) return;
    if (vertexSlots < 1 || indexSlots < 1) {
        Report(0, "BufferManager::Init - slot counts %d and %d; using %d\n", vertexSlots, indexSlots, kDefaultSlots);
        // Each count is corrected on its own: Init(0, 100) gives 255 vertex slots and 100 index
        // slots.
        if (vertexSlots < 1) vertexSlots = kDefaultSlots;
        if (indexSlots < 1) indexSlots = kDefaultSlots;
    }
    // The state is built in a local and copied to gManager only when all the arrays exist, so a
    // failed Init leaves the manager uninitialised and it can be called again.
    ManagerState state;
    state.vertexSlots = vertexSlots;
    state.indexSlots = indexSlots;
    state.vertexBuffers = AllocZeroed<VertexBuffer*>(vertexSlots, "ZOLT::BufferManager::mVertexBufferArray");
    state.indexBuffers = AllocZeroed<IndexBuffer*>(indexSlots, "ZOLT::BufferManager::mIndexBufferArray");
    state.vertexFreePositions =
        AllocZeroed<int32_t>(vertexSlots, "ZOLT::BufferManager::mVertexBufferFreePositionArray");
    state.indexFreePositions = AllocZeroed<int32_t>(indexSlots, "ZOLT::BufferManager::mIndexBufferFreePositionArray");
    state.types = AllocZeroed<VertexBufferType>(vertexSlots, "ZOLT::VertexBufferType new[]");
    if (!state.vertexBuffers || !state.indexBuffers || !state.vertexFreePositions || !state.indexFreePositions ||
        !state.types) {
        Report(0, "BufferManager::Init - out of memory for %d and %d slots\n", vertexSlots, indexSlots);
        FreeArray(state.vertexBuffers, vertexSlots);
        FreeArray(state.indexBuffers, indexSlots);
        FreeArray(state.vertexFreePositions, vertexSlots);
        FreeArray(state.indexFreePositions, indexSlots);
        FreeArray(state.types, vertexSlots);
        return;
    }
    state.initialised = true;
    gManager = state;
}

// Deletes the buffers still in slots, so pointers that callers hold to them are dangling
// afterwards. Resetting gManager at the end clears the counts and allows another Init.
void BufferManager::Shutdown() {
    if (!gManager.initialised) return;
    for (int32_t slot = 0; slot < gManager.indexSlots; ++slot) {
        if (IndexBuffer* buffer = gManager.indexBuffers[slot]) delete buffer;
        gManager.indexBuffers[slot] = nullptr;
    }
    for (int32_t slot = 0; slot < gManager.vertexSlots; ++slot) {
        if (VertexBuffer* buffer = gManager.vertexBuffers[slot]) delete buffer;
        gManager.vertexBuffers[slot] = nullptr;
    }
    // The per-type tables hang off the types array, so they must be freed before it.
    for (int32_t type = 0; type < gManager.vertexSlots; ++type)
        FreeArray(gManager.types[type].mpSlots, gManager.vertexSlots);
    FreeArray(gManager.types, gManager.vertexSlots);
    FreeArray(gManager.vertexBuffers, gManager.vertexSlots);
    FreeArray(gManager.indexBuffers, gManager.indexSlots);
    FreeArray(gManager.vertexFreePositions, gManager.vertexSlots);
    FreeArray(gManager.indexFreePositions, gManager.indexSlots);
    gManager = ManagerState();
}

bool BufferManagerTestSeam::IsInitialised() { return gManager.initialised; }

VertexBuffer* BufferManager::CreateVertexBuffer(uint32_t length, uint32_t stride, uint32_t usage, uint32_t fvf,
                                                int32_t processingMode, uint32_t size) {
    // `size` sized the object itself where objects had a fixed 32-bit layout; ours are plain C++ objects.
    (void)size;
    const int32_t slot = ClaimVertexSlot("BufferManager::CreateVertexBuffer");
    if (slot < 0) return nullptr;  // every slot taken: callers must handle the null
    // Buffers read by vertex shaders are created with FVF 0; only the fixed-function pipeline
    // needs the vertex format.
    const uint32_t deviceFVF = processingMode == PROCESSING_FIXED_FUNCTION ? fvf : 0;
    auto* buffer = new ("ZOLT::VertexBuffer new")
        VertexBuffer(length, stride, ProcessingUsage(usage, processingMode), deviceFVF);
    if (!buffer) return nullptr;
    // The result is not checked here. A buffer whose device memory could not be created is still
    // tracked and returned, with GetDeviceBuffer giving null, and RecreateAll tries again for it.
    buffer->CreateDeviceBuffer(buffer->mUsage);
    Track(slot, buffer);
    return buffer;
}

VertexBuffer* BufferManager::CreateVertexBufferFromData(uint32_t length, uint32_t stride, uint32_t usage,
                                                        uint32_t fvf, const void* source, int32_t processingMode) {
    VertexBuffer* buffer = CreateVertexBuffer(length, stride, usage, fvf, processingMode, 0);
    if (!buffer) return nullptr;
    if (!source) {
        Report(0, "BufferManager::CreateVertexBufferFromData - no source data\n");
        return buffer;
    }
    // Stored before the copy is tried, so if Fill fails, a later re-creation can still load the
    // data. The caller keeps ownership and must keep the memory alive.
    buffer->mpSourceData = source;
    if (buffer->Fill(source, length)) buffer->mFilledBytes += length;
    return buffer;
}

VertexBuffer* BufferManager::CreateVertexShaderBufferFromData(uint32_t length, uint32_t stride, uint32_t usage,
                                                              const void* source) {
    return CreateVertexBufferFromData(length, stride, usage, 0, source, PROCESSING_VERTEX_SHADER);
}

SkinnedVertexBuffer* BufferManager::CreateSkinnedVertexBuffer(int32_t copies, uint32_t regionBytes, uint32_t stride,
                                                              uint32_t usage, uint32_t fvf, const void* source,
                                                              int32_t processingMode, bool singleRegion) {
    // Both values are used as divisors, the stride in the constructor and the region size in
    // LockRegion, so zero is refused here. The upper limit keeps region offsets within a signed
    // 32-bit value.
    if (regionBytes == 0 || stride == 0 || regionBytes > kMaxBufferBytes) {
        Report(0, "BufferManager::CreateSkinnedVertexBuffer - region of %u bytes with stride %u\n", regionBytes,
               stride);
        return nullptr;
    }
    const int32_t slot = ClaimVertexSlot("BufferManager::CreateSkinnedVertexBuffer");
    if (slot < 0) return nullptr;
    const uint32_t deviceFVF = processingMode == PROCESSING_FIXED_FUNCTION ? fvf : 0;
    auto* buffer = new ("ZOLT::SkinnedVertexBuffer new") SkinnedVertexBuffer(
        copies < 1 ? 1u : static_cast<uint32_t>(copies), regionBytes, stride, ProcessingUsage(usage, processingMode),
        deviceFVF, singleRegion);
    if (!buffer) return nullptr;
    if (!buffer->mpDescriptors) {
        Report(0, "BufferManager::CreateSkinnedVertexBuffer - out of memory for %d copies\n", copies);
        // The buffer has not been tracked yet, so a plain delete is enough and the table needs no
        // change.
        delete buffer;
        return nullptr;
    }
    buffer->CreateDeviceBuffer(buffer->mUsage);
    buffer->mpSourceData = source;
    // Only the first region's worth of source is copied now. The blocks of further copies are read
    // by RefreshCopy, and a null source simply leaves the buffer unfilled.
    if (buffer->Fill(source, regionBytes)) buffer->mFilledBytes += regionBytes;
    Track(slot, buffer);
    return buffer;
}

// Looks the buffer up by address. The caller's pointer is nulled only when a slot held it, so a
// pointer that is still set afterwards means nothing was deleted.
void BufferManager::DestroyVertexBuffer(VertexBuffer** buffer, uint32_t stream) {
    if (!buffer || !*buffer) return;
    VertexBuffer* target = *buffer;
    if (DeviceStateCache::GetStreamSource(stream) == target) DeviceStateCache::ForgetVertexBuffer(target);
    if (!gManager.initialised) return;
    for (int32_t slot = 0; slot < gManager.vertexSlots; ++slot) {
        if (gManager.vertexBuffers[slot] != target) continue;
        // The device unbinds it from every stream; so must the cache.
        DeviceStateCache::ForgetVertexBuffer(target);
        // The destructor is virtual, so a skinned buffer also frees its descriptors here.
        delete target;
        gManager.vertexBuffers[slot] = nullptr;
        --gManager.liveVertexBuffers;
        *buffer = nullptr;
        return;
    }
}

IndexBuffer* BufferManager::CreateIndexBuffer(uint32_t length, int32_t processingMode, uint32_t usage) {
    const int32_t slot = ClaimIndexSlot("BufferManager::CreateIndexBuffer");
    if (slot < 0) return nullptr;  // every slot taken: callers must handle the null
    auto* buffer =
        new ("ZOLT::IndexBuffer new") IndexBuffer(length, ProcessingUsage(usage | D3DUSAGE_WRITEONLY, processingMode));
    if (!buffer) return nullptr;
    buffer->CreateDeviceBuffer();
    Track(slot, buffer);
    return buffer;
}

IndexBuffer* BufferManager::CreateIndexBufferFromData(uint32_t length, const void* source, uint32_t* baseOut,
                                                      int32_t processingMode) {
    const int32_t slot = ClaimIndexSlot("BufferManager::CreateIndexBufferFromData");
    if (slot < 0) return nullptr;  // every slot taken: callers must handle the null
    auto* buffer =
        new ("ZOLT::IndexBuffer new") IndexBuffer(length, ProcessingUsage(D3DUSAGE_WRITEONLY, processingMode));
    if (!buffer) return nullptr;
    buffer->CreateDeviceBuffer();
    if (source) {
        buffer->mpSourceData = source;
        if (buffer->Fill(source, length)) buffer->mFilledBytes = length;
    } else {
        Report(0, "BufferManager::CreateIndexBufferFromData - no source data\n");
    }
    // The data fills a buffer of its own from the start, so the base is 0. When null is returned,
    // baseOut is left unwritten.
    if (baseOut) *baseOut = 0;
    Track(slot, buffer);
    return buffer;
}

void BufferManager::DestroyIndexBuffer(IndexBuffer** buffer) {
    if (!buffer || !*buffer) return;
    IndexBuffer* target = *buffer;
    // The pending pointer is cleared before the delete, so the cache cannot later try to bind a
    // buffer that no longer exists.
    if (DeviceStateCache::GetPendingIndices() == target) DeviceStateCache::SetIndices(nullptr);
    if (!gManager.initialised) return;
    for (int32_t slot = 0; slot < gManager.indexSlots; ++slot) {
        if (gManager.indexBuffers[slot] != target) continue;
        delete target;  // also forgets the committed pair
        gManager.indexBuffers[slot] = nullptr;
        --gManager.liveIndexBuffers;
        *buffer = nullptr;
        return;
    }
}

// Direct3D 8 refuses to reset a device while default-pool resources exist, so this must run before
// the reset. Wrappers and slots stay in place, and the virtual call lets skinned buffers reset
// their frame counts too.
void BufferManager::ReleaseAll() {
    if (!gManager.initialised) return;
    for (int32_t slot = 0; slot < gManager.vertexSlots; ++slot)
        if (VertexBuffer* buffer = gManager.vertexBuffers[slot]) buffer->ReleaseDeviceBuffer();
    for (int32_t slot = 0; slot < gManager.indexSlots; ++slot)
        if (IndexBuffer* buffer = gManager.indexBuffers[slot]) buffer->ReleaseDeviceBuffer();
}

// Runs after a successful reset. Only buffers with source data get contents back; owners of the
// others must write them again before drawing.
void BufferManager::RecreateAll() {
    if (!gManager.initialised) return;
    for (int32_t slot = 0; slot < gManager.vertexSlots; ++slot)
        if (VertexBuffer* buffer = gManager.vertexBuffers[slot]) buffer->RecreateDeviceBuffer();
    for (int32_t slot = 0; slot < gManager.indexSlots; ++slot)
        if (IndexBuffer* buffer = gManager.indexBuffers[slot]) buffer->RecreateDeviceBuffer();
}

// The initialised test is needed because the default state already carries 255 as its slot count,
// although no table exists then.
int32_t BufferManagerTestSeam::GetVertexSlotCount() { return gManager.initialised ? gManager.vertexSlots : 0; }
int32_t BufferManager::GetVertexBufferCount() { return gManager.liveVertexBuffers; }
int32_t BufferManager::GetIndexBufferCount() { return gManager.liveIndexBuffers; }

VertexBuffer* BufferManagerTestSeam::GetVertexBufferSlot(int32_t slot) {
    return gManager.initialised && slot >= 0 && slot < gManager.vertexSlots ? gManager.vertexBuffers[slot] : nullptr;
}

VertexBufferType* BufferManagerTestSeam::GetVertexBufferTypes() { return gManager.initialised ? gManager.types : nullptr; }

}  // namespace ZOLT
