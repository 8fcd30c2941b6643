// Drawing into a texture instead of the screen: a texture render context holds
// a colour render target (and optionally a depth-stencil target), owns its own
// view ports, and keeps both targets in two restore lists so their surfaces
// can be fetched again after a device reset.
#pragma once
#include <cstdint>

#include "platform/d3d8/d3d8.h"

class RenderContext;

namespace ZOLT {
class Device;
class Viewport;
}  // namespace ZOLT

// ---------------------------------------------------------------------------
// Stub of the library's texture handle: only what render targets need. The
// full texture code (shapes, sampler states, palettes) replaces this.
namespace ZOLTInternal {
struct SharedData {
    int32_t refCount = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t mipCount = 0;
    int32_t bits = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    IDirect3DTexture8* texture = nullptr;
    IDirect3DSurface8* surface = nullptr;  // depth-stencil targets
    int32_t paletteNumber = -1;
    const void* shape = nullptr;
    const void* palette = nullptr;
    const void* pixels = nullptr;
    uint32_t flags = 0;
    uint32_t* pitch = nullptr;
};
}  // namespace ZOLTInternal

namespace ZOLT {

class TAR {
public:
    TAR();
    ~TAR();
    TAR(const TAR&) = delete;
    TAR& operator=(const TAR&) = delete;

    ::ZOLTInternal::SharedData* GetSharedData() const { return mpShared; }
    IDirect3DTexture8* GetTexture() const { return mpShared ? mpShared->texture : nullptr; }
    IDirect3DSurface8* GetSurface() const { return mpShared ? mpShared->surface : nullptr; }

    uint32_t mStage = 0;
    uint32_t mClampMode = 1;
    uint32_t mAddressU = 1, mAddressV = 1, mAddressW = 1;
    uint32_t mMaxAnisotropy = 1;
    uint32_t mFilter = 2;
    float mMipLODBias = 0.0f;
    uint32_t mMipFilter = 2;
    ::ZOLTInternal::SharedData* mpShared = nullptr;
    TAR* mpExtension;
};

// A one-level render-target texture in the default pool, re-created after a
// device reset; null without a device or when the card cannot render to
// textures.
TAR* CreateRenderTargetTAR(int32_t width, int32_t height, int32_t bits);
// A depth-stencil surface, likewise re-created after a reset.
TAR* CreateDepthStencilTAR(RenderContext* context, int32_t width, int32_t height, int32_t depthBits);
// Destroys and frees a TAR made by the two above (null is ignored).
void DestroyTAR(TAR* tar);
// Around a device reset: release the default-pool objects of every
// render-target TAR before, re-create them after.
void ReleaseRenderTargetTARs();
void RestoreRenderTargetTARs();

}  // namespace ZOLT

// ---------------------------------------------------------------------------
class TextureRenderContext;

struct TextureRenderContextPrivate {
    TextureRenderContext* mpOwner = nullptr;
    int32_t mTargetInfo[4] = {};  // [2] width, [3] height of the target
    int32_t mBits[3] = {};        // [0] colour, [1] depth bits per pixel
    ZOLT::Viewport* mpActiveViewport = nullptr;
    ZOLT::Viewport* mpViewports = nullptr;
    uint32_t mReserved0[2] = {};
    IDirect3DSurface8* mpColourSurface = nullptr;  // holds a reference
    IDirect3DSurface8* mpDepthSurface = nullptr;   // no reference held
    uint32_t mReserved1[2] = {};
    uint8_t mDrawing = 0;

    // Restore-list entries: one per context in each list.
    struct FrontBufferToRestore {
        TextureRenderContextPrivate* mpContext;
        ZOLT::TAR* mpTar;
        FrontBufferToRestore* mpNext;
        FrontBufferToRestore* mpPrev;
    };
    struct ZBufferToRestore {
        TextureRenderContextPrivate* mpContext;
        ZOLT::TAR* mpTar;
        ZBufferToRestore* mpNext;
        ZBufferToRestore* mpPrev;
    };
    static FrontBufferToRestore* gpFrontBuffers;
    static ZBufferToRestore* gpZBuffers;

    void RemoveRestoreEntries();
};

class TextureRenderContext {
public:
    explicit TextureRenderContext(ZOLT::Device* device);
    ~TextureRenderContext();
    TextureRenderContext(const TextureRenderContext&) = delete;
    TextureRenderContext& operator=(const TextureRenderContext&) = delete;

    // Colour target and optional depth target; always 1.
    int SetRenderTarget(ZOLT::TAR* colour, ZOLT::TAR* depth);
    void BeginFrame();
    void EndFrame();
    bool IsDrawing() const { return mpSelf->mPrivate.mDrawing != 0; }
    void GetResolution(float* width, float* height) const;

    ZOLT::Viewport* CreateViewport();
    // Also forgets the view port when it was the active one.
    void DestroyViewport(ZOLT::Viewport* viewport);
    ZOLT::Viewport* GetActiveViewport() const { return mpSelf->mPrivate.mpActiveViewport; }
    void SetActiveViewport(ZOLT::Viewport* viewport) { mpSelf->mPrivate.mpActiveViewport = viewport; }
    ZOLT::Viewport* GetViewports() const { return mpSelf->mPrivate.mpViewports; }

    IDirect3DSurface8* GetColourSurface() const { return mpSelf->mPrivate.mpColourSurface; }
    IDirect3DSurface8* GetDepthSurface() const { return mpSelf->mPrivate.mpDepthSurface; }
    int32_t GetColourBitsPerPixel() const { return mpSelf->mPrivate.mBits[0]; }
    int32_t GetDepthBitsPerPixel() const { return mpSelf->mPrivate.mBits[1]; }
    ZOLT::Device* GetDevice() const { return mpSelf->mpDevice; }

    // Link in the device's list of texture render contexts.
    TextureRenderContext* GetNext() const { return mpNext; }
    void SetNext(TextureRenderContext* next) { mpNext = next; }

    // The device layer runs the first before a Reset and the others after
    // it, once the render-target TARs were re-created.
    static void ReleaseSurfaces();
    // A target TAR is going away: contexts drawing into it lose it and its
    // restore entries.
    static void ForgetTarget(ZOLT::TAR* tar);
    static void RestoreFrontBuffers();
    static void RestoreZBuffers();

    TextureRenderContext* mpSelf;
    TextureRenderContextPrivate mPrivate;
    ZOLT::Device* mpDevice;
    TextureRenderContext* mpNext = nullptr;
};
