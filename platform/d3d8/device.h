// Inside the device: the Direct3D object, the resources and the part of the
// device both back ends share (argument checks, state, resource bookkeeping,
// device loss, the call log). A back end supplies the hooks at the end of
// `Device`.
#pragma once
#include <array>
#include <bitset>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8ext.h"
#include "platform/refcounted.h"

namespace d3d8impl {

class Device;
class Direct3D;
class Texture;

uint32_t NextObjectId();

// ---- Adapter answers shared by both back ends ------------------------------
D3DCAPS8 StandardCaps();
std::vector<D3DDISPLAYMODE> StandardModes(UINT maxWidth, UINT maxHeight, const std::vector<D3DDISPLAYMODE>& extra);
bool IsDisplayFormat(D3DFORMAT format);
bool IsTextureFormat(D3DFORMAT format);
bool IsRenderTargetFormat(D3DFORMAT format);
bool IsDepthStencilFormatSupported(D3DFORMAT format);
HRESULT StandardCheckDeviceType(const D3DDISPLAYMODE& desktop, D3DFORMAT display, D3DFORMAT backBuffer, BOOL windowed);
HRESULT StandardCheckDeviceFormat(D3DFORMAT adapterFormat, DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format);
HRESULT StandardCheckDepthStencilMatch(D3DFORMAT adapterFormat, D3DFORMAT renderTarget, D3DFORMAT depth);

// ---- The Direct3D object -------------------------------------------------------
class Direct3D final : public platform::RefCounted<IDirect3D8> {
public:
    Direct3D(D3D8Backend backend, const D3D8NullConfig& adapter);

    UINT GetAdapterCount() override;
    HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER8* identifier) override;
    UINT GetAdapterModeCount(UINT adapter) override;
    HRESULT EnumAdapterModes(UINT adapter, UINT mode, D3DDISPLAYMODE* displayMode) override;
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* displayMode) override;
    HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat, D3DFORMAT backBufferFormat,
                            BOOL windowed) override;
    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                              D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) override;
    HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT surfaceFormat, BOOL windowed,
                                       D3DMULTISAMPLE_TYPE multiSampleType) override;
    HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                   D3DFORMAT renderTargetFormat, D3DFORMAT depthStencilFormat) override;
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS8* caps) override;
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, D3DHWND focusWindow, DWORD behaviorFlags,
                         D3DPRESENT_PARAMETERS* presentationParameters, IDirect3DDevice8** returnedDevice) override;

    // Checks and completes presentation parameters (sizes of 0, count 0,
    // unknown windowed format); D3DERR_INVALIDCALL when they cannot be used.
    HRESULT CompletePresentation(UINT adapter, D3DHWND focusWindow, D3DPRESENT_PARAMETERS* parameters);

    // The checks without the call log (the device uses them too).
    HRESULT DoCheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat, D3DFORMAT backBufferFormat,
                              BOOL windowed) const;
    HRESULT DoCheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) const;

    const D3D8NullConfig& Adapter() const { return mAdapter; }
    void SetDescription(const char* text);
    D3D8Backend Backend() const { return mBackend; }
    D3D8CallLog* Log() const { return mLog; }
    uint32_t Id() const { return mId; }

private:
    ~Direct3D() override;
    bool ValidAdapter(UINT adapter) const { return adapter < mAdapter.adapterCount; }

    D3D8Backend mBackend;
    D3D8NullConfig mAdapter;
    D3D8CallLog* mLog;
    uint32_t mId;
    bool mOwnsVideo = false;
};

// ---- Resources ------------------------------------------------------------------
enum class SurfaceKind { Level, Image, DepthStencil, BackBuffer };

class Surface final : public IDirect3DSurface8 {
public:
    Surface(Device* device, SurfaceKind kind, UINT width, UINT height, D3DFORMAT format, DWORD usage, D3DPOOL pool,
            Texture* container, UINT level);
    ~Surface() override;

    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetDevice(IDirect3DDevice8** device) override;
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect() override;

    // Allocates the memory copy (rows x pitch bytes, zeroed).
    bool AllocateMemory();
    UINT Bytes() const { return mPitch * RowCount(); }
    UINT RowCount() const;
    bool Lockable() const;
    bool IsRenderTarget() const { return mKind == SurfaceKind::BackBuffer || (mUsage & D3DUSAGE_RENDERTARGET); }

    Device* mDevice;
    SurfaceKind mKind;
    UINT mWidth, mHeight;
    D3DFORMAT mFormat;
    DWORD mUsage;
    D3DPOOL mPool;
    Texture* mContainer;
    UINT mLevel;
    UINT mPitch;
    std::vector<uint8_t> mMemory;  // the contents, or a lock copy when they live in the back end
    bool mBackendContents = false;  // the back end holds the pixels (render targets, depth)
    // Writes to the memory the back end may not have taken yet: each write
    // bumps mVersion and widens mChanged, which covers everything written
    // since version mChangedSince.
    uint32_t mVersion = 1;
    uint32_t mChangedSince = 1;
    RECT mChanged = {};
    void MarkWritten(const RECT& rect);
    void MarkWritten() { MarkWritten(RECT{0, 0, static_cast<LONG>(mWidth), static_cast<LONG>(mHeight)}); }
    void ChangesTaken() {
        mChangedSince = mVersion;
        mChanged = {};
    }
    ULONG mRefs;
    bool mLocked = false;
    DWORD mLockFlags = 0;
    RECT mLockRect = {};
    uint32_t mId;
    unsigned mGlName = 0;  // gl back end: renderbuffer of depth surfaces and the back buffer
};

class Texture final : public platform::RefCounted<IDirect3DTexture8> {
public:
    Texture(Device* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool);
    ~Texture() override;
    void Destroy() override;

    HRESULT GetDevice(IDirect3DDevice8** device) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD GetLevelCount() override { return static_cast<DWORD>(mLevels.size()); }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface8** surface) override;
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect(UINT level) override;

    Device* mDevice;
    UINT mWidth, mHeight;
    DWORD mUsage;
    D3DFORMAT mFormat;
    D3DPOOL mPool;
    std::vector<std::unique_ptr<Surface>> mLevels;
    uint32_t mId;
    size_t mBytes = 0;
    // gl back end: the GL texture of a render target; otherwise the copies
    // made from the memory, one per palette for paletted formats.
    unsigned mGlName = 0;
    struct GlCopy {
        uint32_t palette = 0;                // serial of the palette converted with (0: not paletted)
        unsigned name = 0;
        std::vector<uint32_t> levelVersion;  // level versions it holds (0: must be sent whole)
        std::array<DWORD, 10> sampler{};     // sampler values last given to it
        bool samplerValid = false;
        uint64_t lastUse = 0;
    };
    std::vector<GlCopy> mGlCopies;
};

// The contents of a vertex or index buffer. The memory is what callers lock;
// writes are handed to the back end when the last lock closes.
struct BufferStore {
    std::vector<uint8_t> memory;
    DWORD usage = 0;
    int locks = 0;
    DWORD lockFlags = 0;                // flags of the open locks together
    size_t writeBegin = 0, writeEnd = 0;  // bytes the open locks may write (none when equal)
    uint32_t version = 1;               // bumped whenever written bytes are handed on

    // Index buffers: the lowest and highest index of each block of
    // kIndexBlock indices, kept as the indices are written, so a draw's
    // range is checked without reading all its indices.
    bool index = false, index32 = false;
    std::vector<uint32_t> blockLow, blockHigh;
    static constexpr UINT kIndexBlock = 64;

    // Vertex buffers made for pre-transformed vertices: their size, the
    // stride at which the gl back end stores them ready to draw (each
    // position as clip coordinates, which take the same 16 bytes).
    UINT rhwStride = 0;

    // gl back end
    unsigned glName = 0;
    uint32_t glVersion = 0;        // version the GL object holds
    unsigned glClipName = 0;       // pre-transformed positions as clip coordinates
    uint32_t glClipVersion = 0;
    UINT glClipStride = 0;

    bool Dynamic() const { return (usage & D3DUSAGE_DYNAMIC) != 0; }
    UINT IndexCount() const { return static_cast<UINT>(memory.size() / (index32 ? 4 : 2)); }
    UINT IndexAt(UINT i) const;
    // Brings the block bounds of indices [first, end) up to date.
    void SummariseIndices(UINT first, UINT end);
    // The lowest and highest of `count` indices from `first` (count > 0, in range).
    void IndexBounds(UINT first, UINT count, UINT* low, UINT* high) const;
};

class VertexBuffer final : public platform::RefCounted<IDirect3DVertexBuffer8> {
public:
    VertexBuffer(Device* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool);
    ~VertexBuffer() override;
    void Destroy() override;

    HRESULT GetDevice(IDirect3DDevice8** device) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
    HRESULT Lock(UINT offset, UINT size, BYTE** data, DWORD flags) override;
    HRESULT Unlock() override;
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) override;

    Device* mDevice;
    DWORD mUsage, mFvf;
    D3DPOOL mPool;
    BufferStore mStore;
    uint32_t mId;
};

class IndexBuffer final : public platform::RefCounted<IDirect3DIndexBuffer8> {
public:
    IndexBuffer(Device* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool);
    ~IndexBuffer() override;
    void Destroy() override;

    HRESULT GetDevice(IDirect3DDevice8** device) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }
    HRESULT Lock(UINT offset, UINT size, BYTE** data, DWORD flags) override;
    HRESULT Unlock() override;
    HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) override;

    Device* mDevice;
    DWORD mUsage;
    D3DFORMAT mFormat;
    D3DPOOL mPool;
    BufferStore mStore;
    uint32_t mId;
};

// ---- Vertex layout of an FVF code ---------------------------------------------------
struct VertexLayout {
    bool valid = false;
    bool rhw = false;
    UINT size = 0;
    int normal = -1, diffuse = -1, specular = -1, pointSize = -1;
    UINT texCount = 0;
    int texOffset[8] = {};
    int texSize[8] = {};  // floats per coordinate set
};
VertexLayout LayoutOf(DWORD fvf);

// Everything a back end needs to draw one call; the device checked it all:
// every vertex the call reads lies inside the vertex data.
struct DrawCall {
    D3DPRIMITIVETYPE type;
    UINT primitiveCount;
    UINT vertexCount;           // vertices (non-indexed) or indices to draw
    const uint8_t* vertices;    // vertex 0 of the call (after the base vertex index)
    UINT stride;
    DWORD fvf;
    VertexLayout layout;
    UINT firstVertex;           // range of vertices the call reads: every index is
    UINT numVertices;           // in [firstVertex, firstVertex + numVertices)
    const void* indices;        // null for non-indexed draws
    bool index32;
    // Where the data lives when it comes from buffers (null for user memory).
    BufferStore* vertexBuffer;
    size_t vertexOffset;        // bytes from the buffer start to vertex 0
    BufferStore* indexBuffer;
    size_t indexOffset;         // bytes from the buffer start to the first index
};

UINT VerticesForPrimitives(D3DPRIMITIVETYPE type, UINT primitives);

// Holds presents to a steady rate without syncing to anything: a present
// returns no earlier than a period after the one before. Late (a long
// frame, a load), the next one is due a period from now, with no burst to
// catch up; due further away than two periods, the clock jumped. With the
// pacing turned off (D3D8_SetPresentPacing) nothing waits.
class FramePacer {
public:
    // A period of 0 lets every present return at once.
    void SetPeriod(std::chrono::nanoseconds period) {
        mPeriod = period;
        mNext = {};
    }
    std::chrono::nanoseconds Period() const { return mPeriod; }
    void Wait();

private:
    std::chrono::nanoseconds mPeriod{0};
    std::chrono::steady_clock::time_point mNext{};
};

// ---- The device --------------------------------------------------------------------------
class Device : public platform::RefCounted<IDirect3DDevice8> {
public:
    Device(Direct3D* direct3d, UINT adapter, D3DHWND focusWindow, DWORD behaviorFlags, D3D8CallLog* log);

    // Finishes creation; on failure the caller releases the device.
    HRESULT Create(const D3DPRESENT_PARAMETERS& parameters);

    HRESULT TestCooperativeLevel() override;
    UINT GetAvailableTextureMem() override;
    HRESULT GetDirect3D(IDirect3D8** direct3d) override;
    HRESULT GetDeviceCaps(D3DCAPS8* caps) override;
    HRESULT GetDisplayMode(D3DDISPLAYMODE* mode) override;
    HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* parameters) override;
    HRESULT Reset(D3DPRESENT_PARAMETERS* presentationParameters) override;
    HRESULT Present(const RECT* sourceRect, const RECT* destRect, D3DHWND destWindowOverride,
                    const void* dirtyRegion) override;
    HRESULT GetBackBuffer(UINT backBuffer, D3DBACKBUFFER_TYPE type, IDirect3DSurface8** surface) override;
    void SetGammaRamp(DWORD flags, const D3DGAMMARAMP* ramp) override;
    void GetGammaRamp(D3DGAMMARAMP* ramp) override;
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture8** texture) override;
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                               IDirect3DVertexBuffer8** vertexBuffer) override;
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer8** indexBuffer) override;
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                      IDirect3DSurface8** surface) override;
    HRESULT CreateImageSurface(UINT width, UINT height, D3DFORMAT format, IDirect3DSurface8** surface) override;
    HRESULT CopyRects(IDirect3DSurface8* source, const RECT* sourceRects, UINT rectCount,
                      IDirect3DSurface8* destination, const POINT* destPoints) override;
    HRESULT GetFrontBuffer(IDirect3DSurface8* destination) override;
    HRESULT SetRenderTarget(IDirect3DSurface8* renderTarget, IDirect3DSurface8* depthStencil) override;
    HRESULT GetRenderTarget(IDirect3DSurface8** renderTarget) override;
    HRESULT GetDepthStencilSurface(IDirect3DSurface8** depthStencil) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
    HRESULT SetViewport(const D3DVIEWPORT8* viewport) override;
    HRESULT GetViewport(D3DVIEWPORT8* viewport) override;
    HRESULT SetMaterial(const D3DMATERIAL8* material) override;
    HRESULT GetMaterial(D3DMATERIAL8* material) override;
    HRESULT SetLight(DWORD index, const D3DLIGHT8* light) override;
    HRESULT GetLight(DWORD index, D3DLIGHT8* light) override;
    HRESULT LightEnable(DWORD index, BOOL enable) override;
    HRESULT GetLightEnable(DWORD index, BOOL* enable) override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
    HRESULT ValidateDevice(DWORD* passes) override;
    HRESULT SetPaletteEntries(UINT paletteNumber, const PALETTEENTRY* entries) override;
    HRESULT GetPaletteEntries(UINT paletteNumber, PALETTEENTRY* entries) override;
    HRESULT SetCurrentTexturePalette(UINT paletteNumber) override;
    HRESULT GetCurrentTexturePalette(UINT* paletteNumber) override;
    HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture8** texture) override;
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture8* texture) override;
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices, UINT startIndex,
                                 UINT primitiveCount) override;
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertexData,
                            UINT vertexStride) override;
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex, UINT numVertexIndices,
                                   UINT primitiveCount, const void* indexData, D3DFORMAT indexFormat,
                                   const void* vertexData, UINT vertexStride) override;
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer8* vertexBuffer, UINT stride) override;
    HRESULT GetStreamSource(UINT stream, IDirect3DVertexBuffer8** vertexBuffer, UINT* stride) override;
    HRESULT SetIndices(IDirect3DIndexBuffer8* indexBuffer, UINT baseVertexIndex) override;
    HRESULT GetIndices(IDirect3DIndexBuffer8** indexBuffer, UINT* baseVertexIndex) override;
    HRESULT CreateVertexShader(const DWORD* declaration, const DWORD* function, DWORD* handle, DWORD usage) override;
    HRESULT SetVertexShader(DWORD handle) override;
    HRESULT GetVertexShader(DWORD* handle) override;
    HRESULT DeleteVertexShader(DWORD handle) override;
    HRESULT SetVertexShaderConstant(DWORD reg, const void* data, DWORD count) override;
    HRESULT CreatePixelShader(const DWORD* function, DWORD* handle) override;
    HRESULT SetPixelShader(DWORD handle) override;
    HRESULT GetPixelShader(DWORD* handle) override;
    HRESULT DeletePixelShader(DWORD handle) override;
    HRESULT SetPixelShaderConstant(DWORD reg, const void* data, DWORD count) override;

    // ---- Used by the resources and d3d8ext ----
    void OnTextureDestroyed(Texture* texture);
    void OnSurfaceDestroyed(Surface* surface);
    void OnVertexBufferDestroyed(VertexBuffer* buffer);
    void OnIndexBufferDestroyed(IndexBuffer* buffer);
    // Hands the bytes written under a buffer's open locks on (index bounds,
    // back end); `closing` when the last lock closes.
    void TakeBufferWrites(BufferStore& store, bool closing);
    void ResourceAdded(D3DPOOL pool, size_t bytes);
    void ResourceRemoved(D3DPOOL pool, size_t bytes);
    HRESULT SimulateLoss(int lostPolls, bool needsReset);
    void Counts(D3D8ResourceCounts* counts) const;
    D3D8DataStats DataStats() {
        BackendSyncStats();
        return mStats;
    }
    virtual HRESULT SimulateLostStorage(Surface* surface) = 0;
    void Log(const char* name, std::initializer_list<uint32_t> args);
    bool Lost() const { return mLoss != LossState::None; }
    DWORD PresentFlags() const { return mPresent.Flags; }
    uint32_t Id() const { return mId; }
    bool OwnsSurface(const Surface* surface) const {
        return surface == mBackBuffer.get() || surface == mAutoDepth.get();
    }

    // Reads any surface as rows of 32-bit ARGB (the back end reads render
    // targets); false when the surface cannot be read.
    bool ReadArgb(Surface* surface, const RECT& rect, uint32_t* argb);
    // Reads raw rows of the surface's own format into `dst`.
    bool ReadRaw(Surface* surface, const RECT& rect, uint8_t* dst, UINT dstPitch);
    // Writes raw rows into the surface (memory or back end).
    bool WriteRaw(Surface* surface, const RECT& rect, const uint8_t* src, UINT srcPitch);

    // Called by a surface lock/unlock of contents held by the back end.
    virtual bool BackendRead(Surface* surface, const RECT& rect, uint8_t* dst, UINT dstPitch) = 0;
    virtual void BackendWrite(Surface* surface, const RECT& rect, const uint8_t* src, UINT srcPitch) = 0;
    // Resource life of the back end's own objects.
    virtual bool BackendCreateTexture(Texture* texture) = 0;
    virtual void BackendDestroyTexture(Texture* texture) = 0;
    virtual bool BackendCreateSurface(Surface* surface) = 0;
    virtual void BackendDestroySurface(Surface* surface) = 0;
    // Bytes [begin, end) of the buffer were written under locks with `flags`.
    virtual void BackendBufferWritten(BufferStore& store, size_t begin, size_t end, DWORD flags) = 0;
    virtual void BackendDestroyBuffer(BufferStore& store) = 0;
    // The memory copy of the surface is about to change in `rect` (each byte
    // of it when `replaced`, else the old bytes may still be read).
    virtual void BackendWillWrite(Surface*, const RECT&, bool /*replaced*/) {}

protected:
    ~Device() override;

    // Back-end hooks.
    virtual HRESULT BackendCreate(const D3DPRESENT_PARAMETERS& parameters) = 0;
    virtual HRESULT BackendReset(const D3DPRESENT_PARAMETERS& parameters) = 0;
    virtual HRESULT BackendPresent() = 0;
    // Clear and draw fail (and do nothing) when the target cannot be drawn into.
    virtual HRESULT BackendClear(const RECT& area, DWORD flags, D3DCOLOR color, float z, DWORD stencil) = 0;
    virtual HRESULT BackendDraw(const DrawCall& call) = 0;
    // Whether the back end can draw into this colour and depth pair.
    virtual HRESULT BackendCheckTarget(Surface* target, Surface* depth) = 0;
    virtual void BackendSetGamma(const D3DGAMMARAMP& ramp) = 0;
    // Fills `argb` (width x height) with what was presented last.
    virtual void BackendFrontBuffer(uint32_t* argb, UINT width, UINT height) = 0;
    // The caps of this device (the back end may narrow the adapter's).
    virtual void BackendCaps(D3DCAPS8* caps) = 0;
    // Brings the counters up to date before they are read.
    virtual void BackendSyncStats() {}

    void SetDefaultState();
    HRESULT MakeImplicitSurfaces();
    void DropImplicitSurfaces();
    bool FitsVideoMemory(D3DPOOL pool, size_t bytes) const;
    D3DFORMAT AdapterFormat() const;
    HRESULT NewSurface(SurfaceKind kind, UINT width, UINT height, D3DFORMAT format, DWORD usage, D3DPOOL pool,
                       IDirect3DSurface8** surface);
    Surface* Own(IDirect3DSurface8* surface) const;
    const PALETTEENTRY* CurrentPalette() const;
    // Names the contents of the current palette: equal serials, equal entries.
    uint32_t CurrentPaletteSerial() const;
    D3DMATRIX* TransformSlot(D3DTRANSFORMSTATETYPE state);
    HRESULT Draw(DrawCall& call);
    HRESULT CheckFvfHandle(VertexLayout* layout) const;

    enum class LossState { None, Lost, NotReset };

    Direct3D* mDirect3D;
    D3D8CallLog* mLog;
    uint32_t mId;
    UINT mAdapter;
    D3DHWND mFocusWindow;
    DWORD mBehavior;
    D3DPRESENT_PARAMETERS mPresent = {};
    D3DCAPS8 mCaps = {};

    LossState mLoss = LossState::None;
    int mLostPolls = 0;
    bool mNeedsReset = true;
    bool mInScene = false;

    // Implicit surfaces and bindings (no references held).
    std::unique_ptr<Surface> mBackBuffer;
    std::unique_ptr<Surface> mAutoDepth;
    Surface* mRenderTarget = nullptr;
    Surface* mDepthStencil = nullptr;
    std::array<Texture*, D3D8_MAX_TEXTURE_STAGES> mTextures{};
    struct Stream {
        VertexBuffer* buffer = nullptr;
        UINT stride = 0;
    };
    std::array<Stream, 16> mStreams{};
    IndexBuffer* mIndices = nullptr;
    UINT mBaseVertex = 0;

    // State.
    std::array<DWORD, D3D8_RENDERSTATE_COUNT> mRenderStates{};
    std::array<std::array<DWORD, D3D8_STAGESTATE_COUNT>, D3D8_MAX_TEXTURE_STAGES> mStageStates{};
    D3DMATRIX mView, mProjection;
    std::array<D3DMATRIX, 8> mTextureTransforms;
    std::vector<D3DMATRIX> mWorld;  // 256 world matrices
    D3DVIEWPORT8 mViewport = {};
    D3DMATERIAL8 mMaterial = {};
    struct Light {
        D3DLIGHT8 light;
        bool enabled;
    };
    std::map<DWORD, Light> mLights;
    struct Palette {
        std::array<PALETTEENTRY, 256> entries;
        uint32_t serial;  // new whenever the entries change
    };
    std::map<UINT, Palette> mPalettes;
    UINT mCurrentPalette = 0;
    static constexpr uint32_t kNoPaletteSerial = 1;  // the current palette was never set
    uint32_t mNextPaletteSerial = 2;
    D3DGAMMARAMP mGamma;

    // Change marks for the back end.
    std::bitset<D3D8_RENDERSTATE_COUNT> mDirtyStates;
    std::array<std::bitset<D3D8_STAGESTATE_COUNT>, D3D8_MAX_TEXTURE_STAGES> mDirtyStages{};
    bool mDirtyTransforms = true, mDirtyLights = true, mDirtyMaterial = true, mDirtyViewport = true,
         mDirtyTarget = true, mDirtyTextures = true;

    // Shaders.
    struct VertexShaderObject {
        DWORD usage;
    };
    std::map<DWORD, VertexShaderObject> mVertexShaders;
    std::map<DWORD, bool> mPixelShaders;
    DWORD mNextVertexShader = 1;
    DWORD mNextPixelShader = 1;
    DWORD mVertexShader = 0;
    DWORD mPixelShader = 0;
    std::array<float, 96 * 4> mVertexConstants{};
    std::array<float, 8 * 4> mPixelConstants{};

    // Live resources.
    std::vector<Texture*> mTextureList;
    std::vector<Surface*> mSurfaceList;
    std::vector<VertexBuffer*> mVertexBufferList;
    std::vector<IndexBuffer*> mIndexBufferList;
    uint32_t mDefaultPoolCount = 0;
    size_t mDefaultPoolBytes = 0;

    D3D8DataStats mStats;  // kept by the back end
};

inline uint32_t FloatBits(float value) {
    uint32_t bits;
    static_assert(sizeof bits == sizeof value, "32-bit floats");
    __builtin_memcpy(&bits, &value, sizeof bits);
    return bits;
}
inline float BitsFloat(DWORD bits) {
    float value;
    __builtin_memcpy(&value, &bits, sizeof value);
    return value;
}

// Whether an OpenGL context with this version string, profile and extension
// list can carry the gl back end; otherwise `missing` names what it lacks.
bool GlContextUsable(const char* version, bool coreProfile, const std::vector<std::string>& extensions,
                     std::string* missing);

// Back-end factories.
Device* CreateNullDevice(Direct3D* direct3d, UINT adapter, D3DHWND focusWindow, DWORD behaviorFlags);
Device* CreateGlDevice(Direct3D* direct3d, UINT adapter, D3DHWND focusWindow, DWORD behaviorFlags);
// The gl back end's adapter answers (desktop from SDL, modes, caps).
D3D8NullConfig GlAdapter();

}  // namespace d3d8impl
