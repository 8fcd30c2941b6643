// The device's factory and lists of render contexts and texture render
// contexts (newest first, linked through each context's next field).
#include <new>

#include "cmn/zolt/Device.h"
#include "cmn/zolt/RenderContext.h"
#include "cmn/zolt/TextureRenderContext.h"

namespace ZOLT {

namespace {

// Unlinks `context` from the list at `head`; false when it is not there.
template <typename T>
bool Unlink(T*& head, T* context) {
    if (head == context) {
        head = context->GetNext();
        context->SetNext(nullptr);
        return true;
    }
    for (T* c = head; c; c = c->GetNext()) {
        if (c->GetNext() == context) {
            c->SetNext(context->GetNext());
            context->SetNext(nullptr);
            return true;
        }
    }
    return false;
}

}  // namespace

RenderContext* Device::CreateRenderContext() {
    void* memory = Alloc(sizeof(RenderContext), "RenderContext new");
    if (!memory) return nullptr;
    RenderContext* context = new (memory) RenderContext(this);
    RenderContext*& head = RenderContextList();
    context->SetNext(head);
    head = context;
    SetCurrentRenderContext(context);
    return context;
}

void Device::DestroyRenderContext(RenderContext* context) {
    if (!context) return;
    RenderContext*& head = RenderContextList();
    // Freeing a context this device does not own would leave another list dangling.
    if (!Unlink(head, context)) {
        Report(1, "ZOLT::Device::DestroyRenderContext -- ERROR: render context %p is not in the list.\n",
               static_cast<void*>(context));
        return;
    }
    const bool wasCurrent = GetCurrentRenderContext() == context;
    context->Close();
    context->~RenderContext();
    Free(context, sizeof(RenderContext));
    if (wasCurrent) SetCurrentRenderContext(head);
}

TextureRenderContext* Device::CreateTextureRenderContext() {
    void* memory = Alloc(sizeof(TextureRenderContext), "TextureRenderContext new");
    if (!memory) return nullptr;
    TextureRenderContext* context = new (memory) TextureRenderContext(this);
    TextureRenderContext*& head = TextureRenderContextList();
    context->SetNext(head);
    head = context;
    return context;
}

void Device::DestroyTextureRenderContext(TextureRenderContext* context) {
    if (!context) return;
    if (!Unlink(TextureRenderContextList(), context)) {
        Report(1, "ZOLT::Device::DestroyTextureRenderContext -- ERROR: texture render context %p is not in the list.\n",
               static_cast<void*>(context));
        return;
    }
    // A destroyed context must not stay the drawing target.
    if (GetCurrentTextureRenderContext() == context) SetCurrentTextureRenderContext(nullptr);
    context->~TextureRenderContext();
    Free(context, sizeof(TextureRenderContext));
}

}  // namespace ZOLT
