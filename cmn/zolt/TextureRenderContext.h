// Drawing into a texture instead of the screen: a texture render context holds
// a colour render target (and optionally a depth-stencil target), owns its own
// view ports, and keeps both targets in two restore lists so their surfaces
// can be fetched again after a device reset.
#pragma once
#include <cstdint>

#include "cmn/zolt/TAR.h"
#include "platform/d3d8/d3d8.h"

class RenderContext;

namespace ZOLT {
class Device;
class Viewport;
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
