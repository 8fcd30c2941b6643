// Stand-in for the render-method start-up the screen needs before render
// methods exist: building the built-in methods once a device exists, finishing
// pending copies, tearing them down, and the handler caches (lighting and fog
// switches) that opening the device reads. The render-method code replaces it.
#pragma once
#include <cstdint>

namespace ZOLTInternal {

// What the render-method handlers last sent for lighting and fog.
struct HandlerStateCache {
    uint32_t lighting = 0;
    uint32_t fogEnable = 0;
    uint32_t fogTableMode = 0;
    uint32_t fogVertexMode = 0;
    // Set while the p-code has made view and projection identity; drawing
    // that sets its own transforms clears it.
    uint32_t viewProjectionIdentity = 0;
};
HandlerStateCache& GetHandlerStateCache();

// Run by RenderContext::Open on a context's first open and by Close.
void ConstructBuiltInRenderMethods();
void CompletePendingRenderMethodCopies();
void DestroyBuiltInRenderMethods();

}  // namespace ZOLTInternal
