// The graphics library's root object, the host's allocation/free/print hooks
// and the library-wide globals (current device and render context, the
// Direct3D 8 object, the report level, the render-method constant blocks).
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "platform/printfcheck.h"

class IDirect3D8;
class RenderContext;
class TextureRenderContext;
struct SYSVERSION;

namespace ZOLT {

class Matrix4;

// ---- Hooks installed by the host -------------------------------------------------
// Every allocation names a tag; every free passes the size that was allocated.
using AllocHook = void* (*)(size_t size, const char* tag);
using FreeHook = void (*)(void* pointer, size_t size);
using PrintHook = int (*)(const char* format, va_list args);

void SetAllocator(AllocHook hook);    // null restores malloc
void SetDeallocator(FreeHook hook);   // null restores free
void SetPrintHook(PrintHook hook);    // null restores standard output
void SetPrintHook(std::nullptr_t);
void SetReportLevel(int level);
int GetReportLevel();

void* Alloc(size_t size, const char* tag);
void Free(void* pointer, size_t size);

int VPrint(const char* format, va_list args) QRZ_PRINTF(1, 0);
int Print(const char* format, ...) QRZ_PRINTF(1, 2);
// Prints when level <= the report level; 0 when silent.
int Report(int level, const char* format, ...) QRZ_PRINTF(2, 3);

// Reports the three warning lines when the platform library's version is out
// of the range this library was made for; true when it is in range.
bool CheckPlatformVersion(const SYSVERSION* version);

// ---- The root object ---------------------------------------------------------------
class Device {
public:
    Device();

    bool Init();
    void Shutdown();

    void SetVertexBufferCount(int32_t count) { mpPrivate->mVertexBufferCount = count; }
    int32_t GetVertexBufferCount() const { return mpPrivate->mVertexBufferCount; }
    void SetIndexBufferCount(int32_t count) { mpPrivate->mIndexBufferCount = count; }
    int32_t GetIndexBufferCount() const { return mpPrivate->mIndexBufferCount; }
    void SetDynamicVertexBufferSize(int32_t bytes) { mpPrivate->mDynamicVertexBufferSize = bytes; }
    int32_t GetDynamicVertexBufferSize() const { return mpPrivate->mDynamicVertexBufferSize; }
    void SetDynamicIndexBufferSize(int32_t bytes) { mpPrivate->mDynamicIndexBufferSize = bytes; }
    int32_t GetDynamicIndexBufferSize() const { return mpPrivate->mDynamicIndexBufferSize; }
    void SetFontBatchLimit(int32_t count) { mpPrivate->mFontBatchLimit = count; }
    int32_t GetFontBatchLimit() const { return mpPrivate->mFontBatchLimit; }
    void PreferWindowedCaps() { mpPrivate->mPreferWindowedCaps = 1; }
    bool GetWindowedCapsPreference() const { return mpPrivate->mPreferWindowedCaps != 0; }

    // Context factory (ContextFactory.cpp). Lists are newest first, linked
    // through each context's next field.
    RenderContext* CreateRenderContext();
    void DestroyRenderContext(RenderContext* context);
    TextureRenderContext* CreateTextureRenderContext();
    void DestroyTextureRenderContext(TextureRenderContext* context);

    inline RenderContext* GetCurrentRenderContext() const;
    inline void SetCurrentRenderContext(RenderContext* context);
    TextureRenderContext* GetCurrentTextureRenderContext() const { return mpPrivate->mpCurrentTextureRenderContext; }
    void SetCurrentTextureRenderContext(TextureRenderContext* context) {
        mpPrivate->mpCurrentTextureRenderContext = context;
    }

    // List heads, for the factory and the device-reset code.
    RenderContext*& RenderContextList() { return mpPrivate->mpRenderContexts; }
    TextureRenderContext*& TextureRenderContextList() { return mpPrivate->mpTextureRenderContexts; }

private:
    Device* mpPrivate;  // accessors reach the fields through it
    int32_t mDynamicVertexBufferSize;
    int32_t mDynamicIndexBufferSize;
    int32_t mVertexBufferCount;
    int32_t mIndexBufferCount;
    int32_t mFontBatchLimit;
    uint8_t mPreferWindowedCaps;
    RenderContext* mpRenderContexts;
    TextureRenderContext* mpTextureRenderContexts;
    TextureRenderContext* mpCurrentTextureRenderContext;
};

// ---- Library globals -----------------------------------------------------------------
Device* GetDevice();
void SetDevice(Device* device);
RenderContext* GetRenderContext();  // the current render context
void SetRenderContext(RenderContext* context);
IDirect3D8* GetD3D();  // null before Device::Init and after Shutdown

inline RenderContext* Device::GetCurrentRenderContext() const { return GetRenderContext(); }
inline void Device::SetCurrentRenderContext(RenderContext* context) { SetRenderContext(context); }

// The identity matrix the render-method handlers share; set by Device::Init.
Matrix4& SharedIdentityMatrix();

// Blocks render methods link against by address ("&ZOLT::RenderMethodConstants::g...").
namespace RenderMethodConstants {
extern float gReflectionConstants[4];
extern float gSkinningConstants[4];
extern float gZeroOneTwoThree[4];
extern float gShadowColour[4];
extern float gShadowProjectionMatrix[16];
extern float gEnvMapConstants[4];
extern float gScreenInfo[4];
extern float gFogParameters[4];
}  // namespace RenderMethodConstants

}  // namespace ZOLT
