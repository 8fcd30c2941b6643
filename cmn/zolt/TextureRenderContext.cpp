// Texture render contexts and their restore lists.
#include "cmn/zolt/TextureRenderContext.h"

#include <new>

#include "cmn/zolt/Caps.h"
#include "cmn/zolt/Device.h"
#include "cmn/zolt/RenderContext.h"
#include "cmn/zolt/Viewport.h"

// ---------------------------------------------------------------------------
// Texture render contexts.

TextureRenderContextPrivate::FrontBufferToRestore* TextureRenderContextPrivate::gpFrontBuffers = nullptr;
// Both heads are static, so one pair of lists serves the contexts of every device.
TextureRenderContextPrivate::ZBufferToRestore* TextureRenderContextPrivate::gpZBuffers = nullptr;

namespace {

// Both restore lists share the entry shape: unlink, clear, free.
template <typename Entry>
void UnlinkEntry(Entry*& head, Entry* entry) {
    // An entry without a predecessor is the head, so the head itself has to move on. For A-B,
    // unlinking A makes B the head and clears B's mpPrev.
    if (entry->mpPrev) entry->mpPrev->mpNext = entry->mpNext;
    else head = entry->mpNext;
    if (entry->mpNext) entry->mpNext->mpPrev = entry->mpPrev;
    *entry = Entry{};
    // The entry is gone after this, so a loop that goes on must read mpNext before unlinking.
    ZOLT::Free(entry, sizeof(Entry));
}

template <typename Entry>
void RemoveFirstOf(Entry*& head, TextureRenderContextPrivate* context) {
    // Stopping at the first match is enough because SetRenderTarget removes a context's old
    // entries before it pushes new ones. No match leaves the list as it was.
    for (Entry* e = head; e; e = e->mpNext) {
        if (e->mpContext == context) {
            UnlinkEntry(head, e);
            return;
        }
    }
}

// Puts a new entry in front of the list. When memory runs out it returns false and leaves the list
// unchanged.
template <typename Entry>
bool PushEntry(Entry*& head, const char* tag, TextureRenderContextPrivate* context, ZOLT::TAR* tar) {
    void* memory = ZOLT::Alloc(sizeof(Entry), tag);
    if (!memory) return false;
    // The initialisers follow the member order: context, TAR, next, previous. Pushing B onto a
    // list headed by A gives B-A, with A's mpPrev then set to B.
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
    // The entries point at this context's private part, so they must leave the static lists before
    // it dies.
    p.RemoveRestoreEntries();
    // Only the colour surface is released, since the depth pointer holds no reference.
    if (p.mpColourSurface) p.mpColourSurface->Release();
    p.mpColourSurface = nullptr;
    p.mpDepthSurface = nullptr;
}

// Drops the old target first, then takes the new one. Without a usable colour target it returns 0,
// and the context is left with no surfaces, zero sizes and no restore entries.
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
    // GetSurfaceLevel adds a reference, which the context must release later. A TAR without a
    // texture leaves the colour surface null.
    if (shared->texture) shared->texture->GetSurfaceLevel(0, &p.mpColourSurface);
    if (depth && depth->mpShared) {
        // Borrowed from the TAR without AddRef, so it is valid only while the TAR keeps its
        // surface.
        p.mpDepthSurface = depth->mpShared->surface;
        p.mBits[1] = depth->mpShared->bits;
    } else {
        p.mBits[1] = 0;
    }

    // A null depth still gets an entry, which is why the loops over the depth list test mpTar. If
    // the first push fails, the second is not tried.
    if (!PushEntry(TextureRenderContextPrivate::gpFrontBuffers,
                   "TextureRenderContextPrivate::FrontBufferToRestore new", &p, colour) ||
        !PushEntry(TextureRenderContextPrivate::gpZBuffers, "TextureRenderContextPrivate::ZBufferToRestore new", &p,
                   depth)) {
        ZOLT::Report(1, "TextureRenderContext::SetRenderTarget -- WARNING: the target will not survive a device "
                        "reset (out of memory).\n");
    }
    return 1;
}

// The device is optional; without one only the drawing flag changes.
void TextureRenderContext::BeginFrame() {
    if (mpSelf->mpDevice) mpSelf->mpDevice->SetCurrentTextureRenderContext(this);
    mpSelf->mPrivate.mDrawing = 1;
}

// Passes null rather than an earlier context, so nested BeginFrame and EndFrame pairs do not bring
// the outer one back.
void TextureRenderContext::EndFrame() {
    if (mpSelf->mpDevice) mpSelf->mpDevice->SetCurrentTextureRenderContext(nullptr);
    mpSelf->mPrivate.mDrawing = 0;
}

void TextureRenderContext::GetResolution(float* width, float* height) const {
    *width = static_cast<float>(mpSelf->mPrivate.mTargetInfo[2]);
    *height = static_cast<float>(mpSelf->mPrivate.mTargetInfo[3]);
}

// Direct3D 8 refuses a Reset while default-pool surfaces are still referenced. The entries stay
// linked, so the restore functions can find each context and its TAR again.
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
                // Usually null by now after ReleaseSurfaces. If a surface is still held, it must
                // be released before GetSurfaceLevel overwrites the pointer.
                if (e->mpContext->mpColourSurface) e->mpContext->mpColourSurface->Release();
                e->mpContext->mpColourSurface = nullptr;
                texture->GetSurfaceLevel(0, &e->mpContext->mpColourSurface);
            } else {
                // The TAR has no texture to fetch from, so the context drops out of later restores
                // until SetRenderTarget is called again.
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
                // A plain copy matches the borrowed pointer set in SetRenderTarget; nothing
                // releases it here.
                e->mpContext->mpDepthSurface = surface;
            } else {
                e->mpContext->mpDepthSurface = nullptr;
                UnlinkEntry(P::gpZBuffers, e);
            }
        }
        e = next;
    }
}

// Several contexts may share one TAR, so both loops run to the end of their lists.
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
        // Depth entries may hold a null TAR, and without this test a null argument would unlink
        // those. Colour entries need no such test, as SetRenderTarget rejects a null colour.
        if (tar && e->mpTar == tar) {
            e->mpContext->mpDepthSurface = nullptr;
            UnlinkEntry(P::gpZBuffers, e);
        }
        e = next;
    }
}
