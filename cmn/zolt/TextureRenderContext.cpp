// Texture render contexts and their restore lists, and the render-target part
// of the texture handle they draw into.
#include "cmn/zolt/TextureRenderContext.h"

#include <new>

#include "cmn/zolt/Caps.h"
#include "cmn/zolt/Device.h"
#include "cmn/zolt/RenderContext.h"
#include "cmn/zolt/Viewport.h"

// ---------------------------------------------------------------------------
// Render-target TARs (stub of the texture code: no shapes, no sampler states).
namespace ZOLT {

namespace {

constexpr uint32_t kKindRenderTarget = 1;
constexpr uint32_t kKindDepthStencil = 2;
constexpr uint32_t kSharedPrivate = 2;  // the block belongs to one TAR

struct TARToRestore {
    TAR* mpTar;
    uint32_t mKind;
    TARToRestore* mpNext;
    TARToRestore* mpPrev;
};
TARToRestore* gpTARsToRestore = nullptr;

void AddToRestoreList(TAR* tar, uint32_t kind) {
    void* memory = Alloc(sizeof(TARToRestore), "TARExtension::TARToRestore new");
    if (!memory) {
        Report(1, "ZOLT -- WARNING: render target %p will not survive a device reset (out of memory).\n",
               static_cast<void*>(tar));
        return;
    }
    TARToRestore* entry = new (memory) TARToRestore{tar, kind, gpTARsToRestore, nullptr};
    if (gpTARsToRestore) gpTARsToRestore->mpPrev = entry;
    gpTARsToRestore = entry;
}

void RemoveFromRestoreList(TAR* tar) {
    for (TARToRestore* e = gpTARsToRestore; e; e = e->mpNext) {
        if (e->mpTar != tar) continue;
        if (e->mpPrev) e->mpPrev->mpNext = e->mpNext;
        else gpTARsToRestore = e->mpNext;
        if (e->mpNext) e->mpNext->mpPrev = e->mpPrev;
        Free(e, sizeof(TARToRestore));
        return;
    }
}

D3DFORMAT RenderTargetFormat(int32_t bits) {
    if (RenderContext* context = GetRenderContext()) {
        const uint32_t format = context->FindRenderTargetFormat(bits);
        if (format != D3DFMT_UNKNOWN) return static_cast<D3DFORMAT>(format);
    }
    return bits > 16 ? D3DFMT_A8R8G8B8 : D3DFMT_R5G6B5;
}

bool CanRenderToTextures() {
    const DeviceCapabilities* caps = GetDeviceCaps();
    return !(caps && (caps->quirks & QUIRK_NO_RENDER_TARGET_TEXTURES));
}

TAR* NewTAR() {
    void* memory = Alloc(sizeof(TAR), "ZOLT::TAR new");
    if (!memory) return nullptr;
    TAR* tar = new (memory) TAR();
    if (!tar->mpShared) {
        DestroyTAR(tar);
        return nullptr;
    }
    return tar;
}

HRESULT CreateRenderTargetTexture(::ZOLTInternal::SharedData* shared) {
    IDirect3DDevice8* device = GetD3DDevice();
    if (!device) return D3DERR_INVALIDCALL;
    return device->CreateTexture(static_cast<UINT>(shared->width), static_cast<UINT>(shared->height),
                                 static_cast<UINT>(shared->mipCount), D3DUSAGE_RENDERTARGET, shared->format,
                                 D3DPOOL_DEFAULT, &shared->texture);
}

HRESULT CreateDepthSurface(::ZOLTInternal::SharedData* shared) {
    IDirect3DDevice8* device = GetD3DDevice();
    if (!device) return D3DERR_INVALIDCALL;
    RenderContext* context = GetRenderContext();
    const auto multiSample = static_cast<D3DMULTISAMPLE_TYPE>(context ? context->GetMultiSampleType() : 0);
    return device->CreateDepthStencilSurface(static_cast<UINT>(shared->width), static_cast<UINT>(shared->height),
                                             shared->format, multiSample, &shared->surface);
}

}  // namespace

TAR::TAR() : mpExtension(this) {
    void* memory = Alloc(sizeof(::ZOLTInternal::SharedData), "ZOLTInternal::SharedData");
    if (!memory) return;
    mpShared = new (memory)::ZOLTInternal::SharedData();
    mpShared->refCount = 1;
    mpShared->flags = kSharedPrivate;
}

TAR::~TAR() {
    RemoveFromRestoreList(this);
    TextureRenderContext::ForgetTarget(this);
    ::ZOLTInternal::SharedData* shared = mpShared;
    mpShared = nullptr;
    if (!shared || --shared->refCount > 0) return;
    if (shared->texture) shared->texture->Release();
    if (shared->surface) shared->surface->Release();
    if (shared->flags & kSharedPrivate) Free(shared, sizeof(::ZOLTInternal::SharedData));
}

TAR* CreateRenderTargetTAR(int32_t width, int32_t height, int32_t bits) {
    if (!GetD3DDevice() || width <= 0 || height <= 0 || !CanRenderToTextures()) return nullptr;
    TAR* tar = NewTAR();
    if (!tar) return nullptr;
    ::ZOLTInternal::SharedData* shared = tar->mpShared;
    shared->width = width;
    shared->height = height;
    shared->mipCount = 1;
    shared->format = RenderTargetFormat(bits);
    shared->bits = GetFormatBitDepth(shared->format);
    if (FAILED(CreateRenderTargetTexture(shared))) {
        DestroyTAR(tar);
        return nullptr;
    }
    AddToRestoreList(tar, kKindRenderTarget);
    return tar;
}

TAR* CreateDepthStencilTAR(RenderContext* context, int32_t width, int32_t height, int32_t depthBits) {
    if (!context || !GetD3DDevice() || width <= 0 || height <= 0 || !CanRenderToTextures()) return nullptr;
    int depth = depthBits;
    int stencil = 0;
    uint32_t format = D3DFMT_UNKNOWN;
    if (!context->ChooseDepthStencilFormat(0, D3DDEVTYPE_HAL, &depth, &stencil, &format)) return nullptr;
    TAR* tar = NewTAR();
    if (!tar) return nullptr;
    ::ZOLTInternal::SharedData* shared = tar->mpShared;
    shared->width = width;
    shared->height = height;
    shared->mipCount = 1;
    shared->format = static_cast<D3DFORMAT>(format);
    shared->bits = depth;
    if (FAILED(CreateDepthSurface(shared))) {
        DestroyTAR(tar);
        return nullptr;
    }
    AddToRestoreList(tar, kKindDepthStencil);
    return tar;
}

void DestroyTAR(TAR* tar) {
    if (!tar) return;
    tar->~TAR();
    Free(tar, sizeof(TAR));
}

void ReleaseRenderTargetTARs() {
    for (TARToRestore* e = gpTARsToRestore; e; e = e->mpNext) {
        ::ZOLTInternal::SharedData* shared = e->mpTar->mpShared;
        if (!shared) continue;
        if (shared->texture) shared->texture->Release();
        if (shared->surface) shared->surface->Release();
        shared->texture = nullptr;
        shared->surface = nullptr;
    }
}

void RestoreRenderTargetTARs() {
    for (TARToRestore* e = gpTARsToRestore; e; e = e->mpNext) {
        ::ZOLTInternal::SharedData* shared = e->mpTar->mpShared;
        if (!shared) continue;
        if ((e->mKind & kKindRenderTarget) && !shared->texture && FAILED(CreateRenderTargetTexture(shared)))
            shared->texture = nullptr;
        if ((e->mKind & kKindDepthStencil) && !shared->surface && FAILED(CreateDepthSurface(shared)))
            shared->surface = nullptr;
    }
}

}  // namespace ZOLT

// ---------------------------------------------------------------------------
// Texture render contexts.

TextureRenderContextPrivate::FrontBufferToRestore* TextureRenderContextPrivate::gpFrontBuffers = nullptr;
TextureRenderContextPrivate::ZBufferToRestore* TextureRenderContextPrivate::gpZBuffers = nullptr;

namespace {

// Both restore lists share the entry shape: unlink, clear, free.
template <typename Entry>
void UnlinkEntry(Entry*& head, Entry* entry) {
    if (entry->mpPrev) entry->mpPrev->mpNext = entry->mpNext;
    else head = entry->mpNext;
    if (entry->mpNext) entry->mpNext->mpPrev = entry->mpPrev;
    *entry = Entry{};
    ZOLT::Free(entry, sizeof(Entry));
}

template <typename Entry>
void RemoveFirstOf(Entry*& head, TextureRenderContextPrivate* context) {
    for (Entry* e = head; e; e = e->mpNext) {
        if (e->mpContext == context) {
            UnlinkEntry(head, e);
            return;
        }
    }
}

template <typename Entry>
bool PushEntry(Entry*& head, const char* tag, TextureRenderContextPrivate* context, ZOLT::TAR* tar) {
    void* memory = ZOLT::Alloc(sizeof(Entry), tag);
    if (!memory) return false;
    Entry* entry = new (memory) Entry{context, tar, head, nullptr};
    if (head) head->mpPrev = entry;
    head = entry;
    return true;
}

}  // namespace

void TextureRenderContextPrivate::RemoveRestoreEntries() {
    RemoveFirstOf(gpFrontBuffers, this);
    RemoveFirstOf(gpZBuffers, this);
}

TextureRenderContext::TextureRenderContext(ZOLT::Device* device) : mpSelf(this), mpDevice(device) {
    mPrivate.mpOwner = this;
}

TextureRenderContext::~TextureRenderContext() {
    TextureRenderContextPrivate& p = mpSelf->mPrivate;
    while (p.mpViewports) DestroyViewport(p.mpViewports);
    p.RemoveRestoreEntries();
    if (p.mpColourSurface) p.mpColourSurface->Release();
    p.mpColourSurface = nullptr;
    p.mpDepthSurface = nullptr;
}

int TextureRenderContext::SetRenderTarget(ZOLT::TAR* colour, ZOLT::TAR* depth) {
    TextureRenderContextPrivate& p = mpSelf->mPrivate;
    // Entries are dropped even when a reset already released the surface, so a
    // context never has two entries in a list.
    p.RemoveRestoreEntries();
    if (p.mpColourSurface) p.mpColourSurface->Release();
    p.mpColourSurface = nullptr;
    p.mpDepthSurface = nullptr;

    if (!colour || !colour->mpShared) {
        ZOLT::Report(1, "TextureRenderContext::SetRenderTarget -- ERROR: no colour target.\n");
        p.mTargetInfo[2] = p.mTargetInfo[3] = 0;
        p.mBits[0] = p.mBits[1] = 0;
        return 0;
    }
    const ::ZOLTInternal::SharedData* shared = colour->mpShared;
    p.mTargetInfo[2] = shared->width;
    p.mTargetInfo[3] = shared->height;
    p.mBits[0] = shared->bits;
    if (shared->texture) shared->texture->GetSurfaceLevel(0, &p.mpColourSurface);
    if (depth && depth->mpShared) {
        p.mpDepthSurface = depth->mpShared->surface;
        p.mBits[1] = depth->mpShared->bits;
    } else {
        p.mBits[1] = 0;
    }

    if (!PushEntry(TextureRenderContextPrivate::gpFrontBuffers,
                   "TextureRenderContextPrivate::FrontBufferToRestore new", &p, colour) ||
        !PushEntry(TextureRenderContextPrivate::gpZBuffers, "TextureRenderContextPrivate::ZBufferToRestore new", &p,
                   depth)) {
        ZOLT::Report(1, "TextureRenderContext::SetRenderTarget -- WARNING: the target will not survive a device "
                        "reset (out of memory).\n");
    }
    return 1;
}

void TextureRenderContext::BeginFrame() {
    if (mpSelf->mpDevice) mpSelf->mpDevice->SetCurrentTextureRenderContext(this);
    mpSelf->mPrivate.mDrawing = 1;
}

void TextureRenderContext::EndFrame() {
    if (mpSelf->mpDevice) mpSelf->mpDevice->SetCurrentTextureRenderContext(nullptr);
    mpSelf->mPrivate.mDrawing = 0;
}

void TextureRenderContext::GetResolution(float* width, float* height) const {
    *width = static_cast<float>(mpSelf->mPrivate.mTargetInfo[2]);
    *height = static_cast<float>(mpSelf->mPrivate.mTargetInfo[3]);
}

void TextureRenderContext::ReleaseSurfaces() {
    using P = TextureRenderContextPrivate;
    for (P::FrontBufferToRestore* e = P::gpFrontBuffers; e; e = e->mpNext) {
        if (e->mpContext->mpColourSurface) e->mpContext->mpColourSurface->Release();
        e->mpContext->mpColourSurface = nullptr;
    }
    // The depth surface belongs to its TAR, which releases it for the reset:
    // forget it so nothing uses it in between.
    for (P::ZBufferToRestore* e = P::gpZBuffers; e; e = e->mpNext) {
        if (e->mpTar) e->mpContext->mpDepthSurface = nullptr;
    }
}

void TextureRenderContext::RestoreFrontBuffers() {
    using P = TextureRenderContextPrivate;
    for (P::FrontBufferToRestore* e = P::gpFrontBuffers; e;) {
        P::FrontBufferToRestore* next = e->mpNext;
        if (e->mpTar) {
            IDirect3DTexture8* texture = e->mpTar->GetTexture();
            if (texture) {
                if (e->mpContext->mpColourSurface) e->mpContext->mpColourSurface->Release();
                e->mpContext->mpColourSurface = nullptr;
                texture->GetSurfaceLevel(0, &e->mpContext->mpColourSurface);
            } else {
                UnlinkEntry(P::gpFrontBuffers, e);
            }
        }
        e = next;
    }
}

void TextureRenderContext::RestoreZBuffers() {
    using P = TextureRenderContextPrivate;
    for (P::ZBufferToRestore* e = P::gpZBuffers; e;) {
        P::ZBufferToRestore* next = e->mpNext;
        if (e->mpTar) {
            if (IDirect3DSurface8* surface = e->mpTar->GetSurface()) {
                e->mpContext->mpDepthSurface = surface;
            } else {
                e->mpContext->mpDepthSurface = nullptr;
                UnlinkEntry(P::gpZBuffers, e);
            }
        }
        e = next;
    }
}

void TextureRenderContext::ForgetTarget(ZOLT::TAR* tar) {
    using P = TextureRenderContextPrivate;
    for (P::FrontBufferToRestore* e = P::gpFrontBuffers; e;) {
        P::FrontBufferToRestore* next = e->mpNext;
        if (e->mpTar == tar) {
            // The held level would otherwise keep the texture and block a reset.
            if (e->mpContext->mpColourSurface) e->mpContext->mpColourSurface->Release();
            e->mpContext->mpColourSurface = nullptr;
            UnlinkEntry(P::gpFrontBuffers, e);
        }
        e = next;
    }
    for (P::ZBufferToRestore* e = P::gpZBuffers; e;) {
        P::ZBufferToRestore* next = e->mpNext;
        if (tar && e->mpTar == tar) {
            e->mpContext->mpDepthSurface = nullptr;
            UnlinkEntry(P::gpZBuffers, e);
        }
        e = next;
    }
}
