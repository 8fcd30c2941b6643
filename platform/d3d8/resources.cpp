// Textures, surfaces and buffers. Their contents live in memory; the gl back
// end keeps render targets and depth buffers in GL objects and is asked for
// their pixels when they are locked or copied. What a lock wrote is marked
// (a rectangle of a surface, a byte range of a buffer) and handed on when the
// lock closes, so the back end sends only that.
#include <algorithm>
#include <cstring>
#include <new>

#include "platform/d3d8/device.h"
#include "platform/d3d8/format.h"

namespace d3d8impl {

namespace {
// Implements the reference counting, locking and change tracking behind Direct3D 8 surfaces,
// textures and buffers. A lock checks its range and returns a pointer into the resource's own
// memory; the matching unlock either passes the bytes to the device or records them as changed. A
// texture owns its level surfaces, and those forward their reference counts to it, so the whole
// chain lives and dies together. Vertex and index buffers share one lock path over BufferStore,
// and index buffers also keep per-block minimum and maximum indices so that the range a draw uses
// can be found without reading every index.
uint32_t gNextObjectId = 1;

// Checks a lock or copy rectangle against a surface; block-compressed
// rectangles must start on block boundaries.
bool ValidRect(const RECT& r, UINT width, UINT height, D3DFORMAT format) {
    // Rejecting negative and empty rectangles first makes the unsigned casts below sound.
    if (r.left < 0 || r.top < 0 || r.right <= r.left || r.bottom <= r.top) return false;
    if (static_cast<UINT>(r.right) > width || static_cast<UINT>(r.bottom) > height) return false;
    if (IsBlockCompressed(format)) {
        if ((r.left & 3) || (r.top & 3)) return false;
        // A right or bottom edge may fall inside a block only where the surface itself ends. On a
        // compressed surface 10 wide, 8 to 10 passes because 10 is the width, while 0 to 6 fails.
        if ((r.right & 3) && static_cast<UINT>(r.right) != width) return false;
        if ((r.bottom & 3) && static_cast<UINT>(r.bottom) != height) return false;
    }
    return true;
}

// The device a resource reports holds one more reference for the caller.
HRESULT HandOutDevice(Device* device, IDirect3DDevice8** out) {
    if (!out) return D3DERR_INVALIDCALL;
    device->AddRef();
    *out = device;
    return D3D_OK;
}

// A resource's last release: its device forgets it, then loses the
// reference the resource held on it.
template <class Resource>
void DestroyResource(Resource* resource, void (Device::*forget)(Resource*)) {
    // The device pointer is copied out because the resource is gone by the time the device is
    // released. That release comes last, since it may drop the final reference and the device must
    // still be there for the forget call.
    Device* device = resource->mDevice;
    (device->*forget)(resource);
    delete resource;
    device->Release();
}
}  // namespace

// Surfaces, textures and buffers draw from one sequence starting at 1, so an id in the call log
// names one object whatever its type. A texture takes its id before its levels are built, so its
// levels get higher ids than it does.
uint32_t NextObjectId() { return gNextObjectId++; }

// ---- Surface --------------------------------------------------------------------

Surface::Surface(Device* device, SurfaceKind kind, UINT width, UINT height, D3DFORMAT format, DWORD usage,
                 D3DPOOL pool, Texture* container, UINT level)
    : mDevice(device),
      mKind(kind),
      mWidth(width),
      mHeight(height),
      mFormat(format),
      mUsage(usage),
      mPool(pool),
      mContainer(container),
      mLevel(level),
      mPitch(RowPitch(format, width)),
      mRefs(kind == SurfaceKind::Image || kind == SurfaceKind::DepthStencil ? 1 : 0),
      mId(NextObjectId()) {}

Surface::~Surface() = default;

UINT Surface::RowCount() const { return d3d8impl::RowCount(mFormat, mHeight); }

void Surface::MarkWritten(const RECT& r) {
    // Equal versions mean no change is outstanding, so the rectangle starts afresh; otherwise it
    // grows to enclose both. Writes to (0,0)-(4,4) and (8,8)-(16,16) leave (0,0)-(16,16),
    // including pixels nobody touched. Raising the version afterwards is what makes the next call
    // merge instead of replace.
    if (mChangedSince == mVersion) {
        mChanged = r;
    } else {
        mChanged.left = std::min(mChanged.left, r.left);
        mChanged.top = std::min(mChanged.top, r.top);
        mChanged.right = std::max(mChanged.right, r.right);
        mChanged.bottom = std::max(mChanged.bottom, r.bottom);
    }
    ++mVersion;
}

bool Surface::AllocateMemory() {
    try {
        // Widening to size_t before multiplying keeps the product from being computed in 32 bits.
        // Fresh memory is zeroed, and failure is reported as false so that LockRect can return an
        // error instead of letting the exception reach the application.
        mMemory.assign(static_cast<size_t>(mPitch) * RowCount(), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool Surface::Lockable() const {
    switch (mKind) {
    case SurfaceKind::Level: return !(mUsage & D3DUSAGE_RENDERTARGET);
    case SurfaceKind::Image: return true;
    case SurfaceKind::DepthStencil: return false;
    case SurfaceKind::BackBuffer: return (mDevice->PresentFlags() & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0;
    }
    return false;
}

ULONG Surface::AddRef() {
    // A texture level has no count of its own: holding a level holds the whole texture.
    if (mContainer) return mContainer->AddRef();
    const ULONG refs = ++mRefs;
    // The device's own surfaces keep the device alive while anyone holds them.
    if (refs == 1 && (mKind == SurfaceKind::BackBuffer || mDevice->OwnsSurface(this))) mDevice->AddRef();
    return refs;
}

ULONG Surface::Release() {
    if (mContainer) return mContainer->Release();
    // Keeps an extra release from wrapping the unsigned count round to a huge value.
    if (mRefs == 0) return 0;
    const ULONG refs = --mRefs;
    if (refs > 0) return refs;
    Device* device = mDevice;
    // A surface the device owns is not deleted at zero. It only gives back the device reference
    // taken when its count went from 0 to 1, and can be handed out again later.
    if (mKind == SurfaceKind::BackBuffer || device->OwnsSurface(this)) {
        device->Release();
        return 0;
    }
    device->OnSurfaceDestroyed(this);
    delete this;
    // Nothing may touch a member from here on: the surface is already deleted, which is why the
    // device was saved in a local.
    device->Release();
    return 0;
}

HRESULT Surface::GetDevice(IDirect3DDevice8** device) { return HandOutDevice(mDevice, device); }

HRESULT Surface::GetDesc(D3DSURFACE_DESC* desc) {
    if (!desc) return D3DERR_INVALIDCALL;
    desc->Format = mFormat;
    desc->Type = D3DRTYPE_SURFACE;
    desc->Usage = mUsage;
    desc->Pool = mPool;
    // The same product that AllocateMemory uses, so it is the byte size of the surface even before
    // any memory exists.
    desc->Size = mPitch * RowCount();
    desc->MultiSampleType = D3DMULTISAMPLE_NONE;
    desc->Width = mWidth;
    desc->Height = mHeight;
    return D3D_OK;
}

HRESULT Surface::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
    mDevice->Log("LockRect", {mId, rect ? static_cast<uint32_t>(rect->left) : 0u,
                              rect ? static_cast<uint32_t>(rect->top) : 0u,
                              rect ? static_cast<uint32_t>(rect->right) : mWidth,
                              rect ? static_cast<uint32_t>(rect->bottom) : mHeight, flags});
    // One lock at a time per surface, even for rectangles that do not overlap. The call was logged
    // before this check, so refused locks show up in the log too.
    if (!locked || mLocked || !Lockable()) return D3DERR_INVALIDCALL;
    const RECT area = rect ? *rect : RECT{0, 0, static_cast<LONG>(mWidth), static_cast<LONG>(mHeight)};
    if (!ValidRect(area, mWidth, mHeight, mFormat)) return D3DERR_INVALIDCALL;
    // Memory is allocated at the first lock that needs it and then kept, so a surface that is
    // never locked need not have any.
    if (mMemory.empty() && !AllocateMemory()) return E_OUTOFMEMORY;
    const FormatInfo* info = FindFormat(mFormat);
    size_t offset;
    // Compressed formats are addressed in 4 by 4 blocks, and the pitch then spans one row of
    // blocks. With 8-byte blocks, left 8 and top 4 give one pitch plus 16 bytes; with 32-bit
    // pixels, left 10 and top 2 give two pitches plus 40.
    if (info->blockBytes)
        offset = static_cast<size_t>(area.top / 4) * mPitch + static_cast<size_t>(area.left / 4) * info->blockBytes;
    else
        offset = static_cast<size_t>(area.top) * mPitch + static_cast<size_t>(area.left) * (info->bitsPerPixel / 8);
    // Only the locked rectangle is fetched. With the discard flag the fetch is skipped, yet
    // UnlockRect still sends the whole rectangle, so the caller has to fill all of it.
    if (mBackendContents && !(flags & D3DLOCK_DISCARD)) mDevice->BackendRead(this, area, &mMemory[offset], mPitch);
    // This must run before the caller gets the pointer, while the old pixels are intact: the null
    // device saves the presented picture here. The last argument is false because the caller may
    // write only part of the area, so the old bytes have to stay in place.
    if (!mBackendContents && !(flags & D3DLOCK_READONLY)) mDevice->BackendWillWrite(this, area, false);
    mLocked = true;
    mLockFlags = flags;
    mLockRect = area;
    locked->Pitch = static_cast<int32_t>(mPitch);
    locked->pBits = &mMemory[offset];
    return D3D_OK;
}

HRESULT Surface::UnlockRect() {
    mDevice->Log("UnlockRect", {mId});
    if (!mLocked) return D3DERR_INVALIDCALL;
    mLocked = false;
    // The decision rests on the flags and rectangle saved by LockRect; a read-only lock neither
    // sends pixels nor raises the version.
    if (!(mLockFlags & D3DLOCK_READONLY)) {
        if (mBackendContents) {
            const FormatInfo* info = FindFormat(mFormat);
            const size_t offset = static_cast<size_t>(mLockRect.top) * mPitch +
                                  static_cast<size_t>(mLockRect.left) * (info->bitsPerPixel / 8);
            mDevice->BackendWrite(this, mLockRect, &mMemory[offset], mPitch);
        } else {
            MarkWritten(mLockRect);
        }
    }
    return D3D_OK;
}

// ---- Texture --------------------------------------------------------------------

Texture::Texture(Device* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : mDevice(device), mWidth(width), mHeight(height), mUsage(usage), mFormat(format), mPool(pool), mId(NextObjectId()) {
    // Each level halves the one before and stops at 1, so 64 by 16 gives 4 by 1 at level 4 and 2
    // by 1 at level 5. Summing the level sizes counts the full chain, though no level has memory
    // yet.
    for (UINT level = 0; level < levels; ++level) {
        const UINT w = std::max(1u, width >> level), h = std::max(1u, height >> level);
        mLevels.emplace_back(new Surface(device, SurfaceKind::Level, w, h, format, usage, pool, this, level));
        mBytes += static_cast<size_t>(mLevels.back()->mPitch) * mLevels.back()->RowCount();
    }
}

Texture::~Texture() = default;

void Texture::Destroy() { DestroyResource(this, &Device::OnTextureDestroyed); }

HRESULT Texture::GetDevice(IDirect3DDevice8** device) { return HandOutDevice(mDevice, device); }

HRESULT Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
    if (level >= mLevels.size()) return D3DERR_INVALIDCALL;
    return mLevels[level]->GetDesc(desc);
}

HRESULT Texture::GetSurfaceLevel(UINT level, IDirect3DSurface8** surface) {
    if (!surface || level >= mLevels.size()) return D3DERR_INVALIDCALL;
    // The reference goes on the texture because the level's Release is forwarded there, so the two
    // balance.
    AddRef();
    *surface = mLevels[level].get();
    return D3D_OK;
}

HRESULT Texture::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
    if (level >= mLevels.size()) return D3DERR_INVALIDCALL;
    return mLevels[level]->LockRect(locked, rect, flags);
}

HRESULT Texture::UnlockRect(UINT level) {
    if (level >= mLevels.size()) return D3DERR_INVALIDCALL;
    return mLevels[level]->UnlockRect();
}

// ---- Buffers ----------------------------------------------------------------------

UINT BufferStore::IndexAt(UINT i) const {
    if (index32) {
        // Copying the bytes out avoids reading them through a cast pointer. There is no bounds
        // check, so the index must lie inside the buffer.
        uint32_t v;
        std::memcpy(&v, &memory[static_cast<size_t>(i) * 4], 4);
        return v;
    }
    uint16_t v;
    std::memcpy(&v, &memory[static_cast<size_t>(i) * 2], 2);
    return v;
}

void BufferStore::SummariseIndices(UINT first, UINT end) {
    const UINT count = IndexCount();
    end = std::min(end, count);
    if (first >= end) return;
    const size_t blocks = (count + kIndexBlock - 1) / kIndexBlock;
    // A block count that does not match, as on the first call, makes the old summaries useless, so
    // the range is widened to the whole buffer.
    if (blockLow.size() != blocks) {
        blockLow.assign(blocks, 0);
        blockHigh.assign(blocks, 0);
        first = 0;
        end = count;
    }
    // The range is rounded out to whole blocks, since a block's minimum and maximum cannot be
    // corrected from the changed indices alone. Were kIndexBlock 4, a change to indices 5 to 8
    // would rescan 4 to 11, or less if the buffer ends sooner.
    for (UINT block = first / kIndexBlock; block * kIndexBlock < end; ++block) {
        const UINT from = block * kIndexBlock, to = std::min(count, from + kIndexBlock);
        UINT low = ~0u, high = 0;
        for (UINT i = from; i < to; ++i) {
            const UINT v = IndexAt(i);
            low = std::min(low, v);
            high = std::max(high, v);
        }
        blockLow[block] = low;
        blockHigh[block] = high;
    }
}

// The range must lie inside the buffer and the block summaries must match its memory. An empty
// range returns low as the largest UINT and high as 0. Were kIndexBlock 4, first 3 and count 10
// would read index 3 singly, take 4 to 7 and 8 to 11 from the summaries, then read 12 singly.
void BufferStore::IndexBounds(UINT first, UINT count, UINT* low, UINT* high) const {
    UINT lo = ~0u, hi = 0;
    const UINT end = first + count;
    UINT i = first;
    // Loose indices up to a block boundary, whole blocks, loose indices after.
    for (; i < end && i % kIndexBlock != 0; ++i) {
        const UINT v = IndexAt(i);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    for (; i + kIndexBlock <= end; i += kIndexBlock) {
        lo = std::min(lo, blockLow[i / kIndexBlock]);
        hi = std::max(hi, blockHigh[i / kIndexBlock]);
    }
    for (; i < end; ++i) {
        const UINT v = IndexAt(i);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    *low = lo;
    *high = hi;
}

namespace {
HRESULT LockBuffer(BufferStore& store, UINT offset, UINT size, BYTE** data, DWORD flags) {
    if (!data) return D3DERR_INVALIDCALL;
    *data = nullptr;
    const size_t length = store.memory.size();
    if (offset > length) return D3DERR_INVALIDCALL;
    // Size 0 means everything from the offset to the end. At an offset equal to the length that is
    // an empty lock, which succeeds and still needs its unlock.
    if (size == 0) size = static_cast<UINT>(length - offset);
    // Comparing with what remains avoids a sum that could wrap: offset 96 and size 8 in 100 bytes
    // fails because 8 exceeds 4.
    if (size > length - offset) return D3DERR_INVALIDCALL;
    if (!(flags & D3DLOCK_READONLY) && size > 0) {
        // Equal ends mean nothing is pending. Later locks stretch the range, so 0 to 16 and 64 to
        // 80 become 0 to 80, gap included.
        if (store.writeBegin == store.writeEnd) {
            store.writeBegin = offset;
            store.writeEnd = static_cast<size_t>(offset) + size;
        } else {
            store.writeBegin = std::min<size_t>(store.writeBegin, offset);
            store.writeEnd = std::max<size_t>(store.writeEnd, static_cast<size_t>(offset) + size);
        }
        store.lockFlags |= flags & (D3DLOCK_DISCARD | D3DLOCK_NOOVERWRITE);
    }
    ++store.locks;
    *data = store.memory.data() + offset;
    return D3D_OK;
}

HRESULT UnlockBuffer(Device* device, BufferStore& store) {
    if (store.locks == 0) return D3DERR_INVALIDCALL;
    // Locks may nest, and the writes are handed over only when the last one closes, because until
    // then a caller may still be writing through its pointer.
    if (--store.locks == 0) device->TakeBufferWrites(store, true);
    return D3D_OK;
}
}  // namespace

VertexBuffer::VertexBuffer(Device* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool)
    : mDevice(device), mUsage(usage), mFvf(fvf), mPool(pool), mId(NextObjectId()) {
    mStore.memory.assign(length, 0);
    mStore.usage = usage;
    const VertexLayout layout = LayoutOf(fvf);
    // Set only for a valid vertex format with already transformed positions; a buffer created
    // without a format code keeps the default stride.
    if (fvf && layout.valid && layout.rhw) mStore.rhwStride = layout.size;
}

VertexBuffer::~VertexBuffer() = default;

void VertexBuffer::Destroy() { DestroyResource(this, &Device::OnVertexBufferDestroyed); }

HRESULT VertexBuffer::GetDevice(IDirect3DDevice8** device) { return HandOutDevice(mDevice, device); }

HRESULT VertexBuffer::Lock(UINT offset, UINT size, BYTE** data, DWORD flags) {
    mDevice->Log("VertexBuffer::Lock", {mId, offset, size, flags});
    return LockBuffer(mStore, offset, size, data, flags);
}

HRESULT VertexBuffer::Unlock() {
    mDevice->Log("VertexBuffer::Unlock", {mId});
    return UnlockBuffer(mDevice, mStore);
}

HRESULT VertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* desc) {
    if (!desc) return D3DERR_INVALIDCALL;
    *desc = {D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, mUsage, mPool, static_cast<UINT>(mStore.memory.size()), mFvf};
    return D3D_OK;
}

IndexBuffer::IndexBuffer(Device* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : mDevice(device), mUsage(usage), mFormat(format), mPool(pool), mId(NextObjectId()) {
    mStore.memory.assign(length, 0);
    mStore.usage = usage;
    mStore.index = true;
    mStore.index32 = format == D3DFMT_INDEX32;
    // The index width must be set first, because it decides how the bytes are read. Summarising
    // the zeroed memory now sizes the block tables, so IndexBounds works even before the first
    // lock.
    mStore.SummariseIndices(0, mStore.IndexCount());
}

IndexBuffer::~IndexBuffer() = default;

void IndexBuffer::Destroy() { DestroyResource(this, &Device::OnIndexBufferDestroyed); }

HRESULT IndexBuffer::GetDevice(IDirect3DDevice8** device) { return HandOutDevice(mDevice, device); }

HRESULT IndexBuffer::Lock(UINT offset, UINT size, BYTE** data, DWORD flags) {
    mDevice->Log("IndexBuffer::Lock", {mId, offset, size, flags});
    return LockBuffer(mStore, offset, size, data, flags);
}

HRESULT IndexBuffer::Unlock() {
    mDevice->Log("IndexBuffer::Unlock", {mId});
    return UnlockBuffer(mDevice, mStore);
}

HRESULT IndexBuffer::GetDesc(D3DINDEXBUFFER_DESC* desc) {
    if (!desc) return D3DERR_INVALIDCALL;
    *desc = {mFormat, D3DRTYPE_INDEXBUFFER, mUsage, mPool, static_cast<UINT>(mStore.memory.size())};
    return D3D_OK;
}

}  // namespace d3d8impl
