// The Direct3D-8-shaped device the graphics library draws through. Only the
// operations the library calls exist. Two back ends stand behind these
// interfaces (d3d8ext.h chooses): OpenGL through SDL, and a null device that
// keeps resources in memory and records every call for tests.
//
// Objects are reference counted: every Create*/Get* that hands out an object
// adds a reference the caller gives back with Release. Binding an object to
// the device (SetTexture, SetStreamSource, ...) takes no reference; releasing a
// bound object unbinds it.
#pragma once
#include "platform/d3d8/d3d8types.h"

class IDirect3D8;
// Resources hand back their device and the device creates resources, so the name has to be known
// before either side is defined.
class IDirect3DDevice8;

// Root of the reference-counted interfaces. Being polymorphic, it lets D3D8_ObjectId find the
// concrete class behind a pointer with dynamic_cast.
class IUnknown8 {
public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    // Protected, so callers cannot delete an object through this interface; they end their use of
    // it with Release.
    virtual ~IUnknown8() = default;
};

// Shared base of textures, vertex buffers and index buffers, which GetType tells apart when only a
// base pointer is at hand.
class IDirect3DResource8 : public IUnknown8 {
public:
    virtual HRESULT GetDevice(IDirect3DDevice8** device) = 0;
    virtual D3DRESOURCETYPE GetType() = 0;
};

// Derives straight from IUnknown8, not from IDirect3DResource8, so it declares GetDevice itself
// and has no GetType. A surface pointer cannot be passed where a resource is expected.
class IDirect3DSurface8 : public IUnknown8 {
public:
    virtual HRESULT GetDevice(IDirect3DDevice8** device) = 0;
    virtual HRESULT GetDesc(D3DSURFACE_DESC* desc) = 0;
    // Step from row to row by the pitch returned in locked, not by width times pixel size, since
    // rows may be padded. Pair each successful lock with UnlockRect.
    virtual HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
    virtual HRESULT UnlockRect() = 0;
};

// The type SetTexture and GetTexture exchange; level access needs the derived IDirect3DTexture8.
class IDirect3DBaseTexture8 : public IDirect3DResource8 {
public:
    virtual DWORD GetLevelCount() = 0;
};

class IDirect3DTexture8 : public IDirect3DBaseTexture8 {
public:
    virtual HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) = 0;
    // The surface comes with a reference of its own, so Release it separately from the texture.
    virtual HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface8** surface) = 0;
    virtual HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
    virtual HRESULT UnlockRect(UINT level) = 0;
};

class IDirect3DVertexBuffer8 : public IDirect3DResource8 {
public:
    // Offset and size count bytes, not vertices: with a 32-byte vertex, vertex 10 starts at offset
    // 320.
    virtual HRESULT Lock(UINT offset, UINT size, BYTE** data, DWORD flags) = 0;
    virtual HRESULT Unlock() = 0;
    virtual HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) = 0;
};

class IDirect3DIndexBuffer8 : public IDirect3DResource8 {
public:
    // Also in bytes: with 16-bit indices, index 6 starts at offset 12.
    virtual HRESULT Lock(UINT offset, UINT size, BYTE** data, DWORD flags) = 0;
    virtual HRESULT Unlock() = 0;
    virtual HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) = 0;
};

class IDirect3D8 : public IUnknown8 {
public:
    virtual UINT GetAdapterCount() = 0;
    virtual HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER8* identifier) = 0;
    virtual UINT GetAdapterModeCount(UINT adapter) = 0;
    // Modes are numbered from 0 to GetAdapterModeCount - 1 for the same adapter.
    virtual HRESULT EnumAdapterModes(UINT adapter, UINT mode, D3DDISPLAYMODE* displayMode) = 0;
    virtual HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* displayMode) = 0;
    virtual HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat,
                                    D3DFORMAT backBufferFormat, BOOL windowed) = 0;
    virtual HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                      D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) = 0;
    virtual HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT surfaceFormat,
                                               BOOL windowed, D3DMULTISAMPLE_TYPE multiSampleType) = 0;
    virtual HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                           D3DFORMAT renderTargetFormat, D3DFORMAT depthStencilFormat) = 0;
    // Answers before a device exists, so a caller can choose its CreateDevice arguments from the
    // capabilities.
    virtual HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS8* caps) = 0;
    virtual HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, D3DHWND focusWindow, DWORD behaviorFlags,
                                 D3DPRESENT_PARAMETERS* presentationParameters,
                                 IDirect3DDevice8** returnedDevice) = 0;
};

// The device is a state machine: Set* calls change state that stays in force for later draws, and
// the draw calls carry only what varies from one to the next. Since bindings hold no reference,
// the caller must keep bound buffers and textures alive for as long as draws need them.
class IDirect3DDevice8 : public IUnknown8 {
public:
    // Device and presentation.
    virtual HRESULT TestCooperativeLevel() = 0;
    virtual UINT GetAvailableTextureMem() = 0;
    virtual HRESULT GetDirect3D(IDirect3D8** direct3d) = 0;
    virtual HRESULT GetDeviceCaps(D3DCAPS8* caps) = 0;
    virtual HRESULT GetDisplayMode(D3DDISPLAYMODE* mode) = 0;
    virtual HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* parameters) = 0;
    // Recovery has a fixed order: poll TestCooperativeLevel until it answers
    // D3DERR_DEVICENOTRESET, release default-pool resources and references to the device's own
    // surfaces, call Reset, then create those resources again.
    virtual HRESULT Reset(D3DPRESENT_PARAMETERS* presentationParameters) = 0;
    virtual HRESULT Present(const RECT* sourceRect, const RECT* destRect, D3DHWND destWindowOverride,
                            const void* dirtyRegion) = 0;
    // The reference handed out here counts against Reset, so a back buffer pointer must not be
    // kept across one.
    virtual HRESULT GetBackBuffer(UINT backBuffer, D3DBACKBUFFER_TYPE type, IDirect3DSurface8** surface) = 0;
    virtual void SetGammaRamp(DWORD flags, const D3DGAMMARAMP* ramp) = 0;
    virtual void GetGammaRamp(D3DGAMMARAMP* ramp) = 0;

    // Resources.
    virtual HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                  D3DPOOL pool, IDirect3DTexture8** texture) = 0;
    virtual HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                       IDirect3DVertexBuffer8** vertexBuffer) = 0;
    virtual HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DIndexBuffer8** indexBuffer) = 0;
    virtual HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                              D3DMULTISAMPLE_TYPE multiSample, IDirect3DSurface8** surface) = 0;
    virtual HRESULT CreateImageSurface(UINT width, UINT height, D3DFORMAT format, IDirect3DSurface8** surface) = 0;
    // Rectangles and points pair up by index. A point gives only a position, so nothing is scaled:
    // a source rectangle (0,0)-(16,16) with point (32,8) lands on (32,8)-(48,24).
    virtual HRESULT CopyRects(IDirect3DSurface8* source, const RECT* sourceRects, UINT rectCount,
                              IDirect3DSurface8* destination, const POINT* destPoints) = 0;
    // Fills a surface the caller made beforehand, unlike GetBackBuffer, which hands out the
    // device's own.
    virtual HRESULT GetFrontBuffer(IDirect3DSurface8* destination) = 0;

    // Render targets and scenes.
    virtual HRESULT SetRenderTarget(IDirect3DSurface8* renderTarget, IDirect3DSurface8* depthStencil) = 0;
    // Adds a reference, so code that saves the current target and later restores it with
    // SetRenderTarget must still Release the saved pointer.
    virtual HRESULT GetRenderTarget(IDirect3DSurface8** renderTarget) = 0;
    virtual HRESULT GetDepthStencilSurface(IDirect3DSurface8** depthStencil) = 0;
    virtual HRESULT BeginScene() = 0;
    virtual HRESULT EndScene() = 0;
    // The flags choose which of colour, depth and stencil are cleared; the values for the others
    // are not used.
    virtual HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                          DWORD stencil) = 0;

    // Fixed-function state.
    virtual HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) = 0;
    virtual HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) = 0;
    virtual HRESULT SetViewport(const D3DVIEWPORT8* viewport) = 0;
    virtual HRESULT GetViewport(D3DVIEWPORT8* viewport) = 0;
    virtual HRESULT SetMaterial(const D3DMATERIAL8* material) = 0;
    virtual HRESULT GetMaterial(D3DMATERIAL8* material) = 0;
    virtual HRESULT SetLight(DWORD index, const D3DLIGHT8* light) = 0;
    virtual HRESULT GetLight(DWORD index, D3DLIGHT8* light) = 0;
    // Separate from SetLight: one call stores a light's parameters, this one decides whether it
    // contributes.
    virtual HRESULT LightEnable(DWORD index, BOOL enable) = 0;
    virtual HRESULT GetLightEnable(DWORD index, BOOL* enable) = 0;
    // Every state travels as a DWORD. States that hold a float, such as the fog range, take its
    // bits, not a converted number: 1.0f is passed as 0x3F800000.
    virtual HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) = 0;
    virtual HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) = 0;
    virtual HRESULT ValidateDevice(DWORD* passes) = 0;
    virtual HRESULT SetPaletteEntries(UINT paletteNumber, const PALETTEENTRY* entries) = 0;
    virtual HRESULT GetPaletteEntries(UINT paletteNumber, PALETTEENTRY* entries) = 0;
    // Selects, by number, the table that SetPaletteEntries filled; paletted textures take their
    // colours from the selected one.
    virtual HRESULT SetCurrentTexturePalette(UINT paletteNumber) = 0;
    virtual HRESULT GetCurrentTexturePalette(UINT* paletteNumber) = 0;
    // Not symmetric with SetTexture: this adds a reference while binding takes none, so a save and
    // restore of a stage has to Release the pointer it got here.
    virtual HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture8** texture) = 0;
    virtual HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture8* texture) = 0;
    virtual HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) = 0;
    virtual HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) = 0;

    // Drawing.
    virtual HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) = 0;
    // The base added to each index is not an argument but comes from SetIndices: with a base of
    // 100, index 5 fetches vertex 105. primitiveCount counts primitives, not indices, so two
    // triangles read 6 indices as a list and 4 as a strip.
    virtual HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices, UINT startIndex,
                                         UINT primitiveCount) = 0;
    virtual HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertexData,
                                    UINT vertexStride) = 0;
    // Both arrays are read from the caller's memory, so indexFormat and vertexStride supply what a
    // bound index buffer and stream would otherwise say.
    virtual HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex, UINT numVertexIndices,
                                           UINT primitiveCount, const void* indexData, D3DFORMAT indexFormat,
                                           const void* vertexData, UINT vertexStride) = 0;

    // Streams and shaders. A vertex-shader handle is either an FVF code
    // (fixed-function processing) or a handle from CreateVertexShader (odd).
    virtual HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer8* vertexBuffer, UINT stride) = 0;
    virtual HRESULT GetStreamSource(UINT stream, IDirect3DVertexBuffer8** vertexBuffer, UINT* stride) = 0;
    // Changing baseVertexIndex lets the same indices draw another batch of vertices further on in
    // the stream.
    virtual HRESULT SetIndices(IDirect3DIndexBuffer8* indexBuffer, UINT baseVertexIndex) = 0;
    virtual HRESULT GetIndices(IDirect3DIndexBuffer8** indexBuffer, UINT* baseVertexIndex) = 0;
    virtual HRESULT CreateVertexShader(const DWORD* declaration, const DWORD* function, DWORD* handle,
                                       DWORD usage) = 0;
    // The low bit separates the two kinds of handle, because FVF codes leave it clear: 0x142 is an
    // FVF code, while 0x143 could only be a created shader.
    virtual HRESULT SetVertexShader(DWORD handle) = 0;
    virtual HRESULT GetVertexShader(DWORD* handle) = 0;
    virtual HRESULT DeleteVertexShader(DWORD handle) = 0;
    // A register holds four floats and count is in registers, so a 4 x 4 matrix takes a count of 4
    // and 64 bytes of data.
    virtual HRESULT SetVertexShaderConstant(DWORD reg, const void* data, DWORD count) = 0;
    virtual HRESULT CreatePixelShader(const DWORD* function, DWORD* handle) = 0;
    // Handle 0 unbinds the pixel shader and returns to the texture stage states.
    virtual HRESULT SetPixelShader(DWORD handle) = 0;
    virtual HRESULT GetPixelShader(DWORD* handle) = 0;
    virtual HRESULT DeletePixelShader(DWORD handle) = 0;
    virtual HRESULT SetPixelShaderConstant(DWORD reg, const void* data, DWORD count) = 0;
};

// Creates the Direct3D object of the back end chosen with D3D8_SetBackend
// (d3d8ext.h); null when the SDK version is not D3D_SDK_VERSION or the back end
// cannot start (the gl back end needs SDL video).
IDirect3D8* Direct3DCreate8(UINT sdkVersion);
