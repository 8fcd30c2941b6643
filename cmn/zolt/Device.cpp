// The graphics library's root object, its host hooks and library globals.
#include "cmn/zolt/Device.h"
#include "cmn/zolt/DeviceTestSeam.h"

#include <cstdio>
#include <cstdlib>

#include "cmn/zolt/Caps.h"
#include "cmn/zolt/Constructors.h"
#include "cmn/zolt/Matrix4.h"
#include "cmn/zolt/SymbolPool.h"
#include "cmn/zolt/Viewport.h"
#include "nixa/cpu.h"
#include "platform/d3d8/d3d8.h"

namespace ZOLT {

namespace {
// Alloc and Free consult their hooks separately on each call, so a block must be released under
// the same pairing that produced it. Swapping hooks while blocks are live would hand a malloc
// block to the host's hook, or a host block to free().
AllocHook gAllocHook = nullptr;
FreeHook gFreeHook = nullptr;
PrintHook gPrintHook = nullptr;
// With the default of 10, Report prints levels 0 to 10 and drops 11 and above.
int gReportLevel = 10;

Device* gpDevice = nullptr;
// One current render context serves the whole library; the Device accessors read and write this
// global, not a field of their own.
RenderContext* gpRenderContext = nullptr;
IDirect3D8* gpD3D = nullptr;
Direct3DCreateHook gCreateDirect3D = nullptr;  // null: Direct3DCreate8
Matrix4 gIdentity;

struct ConstantBlock {
    const char* name;
    float* data;
};
}  // namespace

namespace RenderMethodConstants {
float gReflectionConstants[4] = {1.0f, -1.0f, 1.0f, 1.0f};
float gSkinningConstants[4] = {1.0f, 2.0f, 3.0f, 4.0f};
float gZeroOneTwoThree[4] = {0.0f, 1.0f, 2.0f, 3.0f};
float gShadowColour[4] = {1.0f, 0.01f, 0.01f, 0.01f};
// Starts as the identity: ones at elements 0, 5, 10 and 15.
float gShadowProjectionMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
float gEnvMapConstants[4] = {1.0f, 0.25f, 0.5f, 0.75f};
float gScreenInfo[4] = {0.0f, 0.0f, 0.0f, 0.0f};
float gFogParameters[4] = {0.0f, 0.0f, 0.0f, 0.0f};
}  // namespace RenderMethodConstants

namespace {
// Init registers and Shutdown removes by walking this one table, so a block added here is covered
// by both.
const ConstantBlock kConstantBlocks[] = {
    {"&ZOLT::RenderMethodConstants::gReflectionConstants", RenderMethodConstants::gReflectionConstants},
    {"&ZOLT::RenderMethodConstants::gSkinningConstants", RenderMethodConstants::gSkinningConstants},
    {"&ZOLT::RenderMethodConstants::gZeroOneTwoThree", RenderMethodConstants::gZeroOneTwoThree},
    {"&ZOLT::RenderMethodConstants::gShadowColour", RenderMethodConstants::gShadowColour},
    {"&ZOLT::RenderMethodConstants::gShadowProjectionMatrix", RenderMethodConstants::gShadowProjectionMatrix},
    {"&ZOLT::RenderMethodConstants::gEnvMapConstants", RenderMethodConstants::gEnvMapConstants},
    {"&ZOLT::RenderMethodConstants::gScreenInfo", RenderMethodConstants::gScreenInfo},
    {"&ZOLT::RenderMethodConstants::gFogParameters", RenderMethodConstants::gFogParameters},
};
}  // namespace

// ---- Hooks ---------------------------------------------------------------------------

void SetDirect3DCreateHook(Direct3DCreateHook hook) { gCreateDirect3D = hook; }

void SetAllocator(AllocHook hook) { gAllocHook = hook; }
void SetDeallocator(FreeHook hook) { gFreeHook = hook; }

void SetPrintHook(PrintHook hook) { gPrintHook = hook; }

void SetPrintHook(std::nullptr_t) { gPrintHook = nullptr; }

void SetReportLevel(int level) { gReportLevel = level; }
int GetReportLevel() { return gReportLevel; }

void* Alloc(size_t size, const char* tag) {
    if (gAllocHook) return gAllocHook(size, tag);
    return malloc(size);
}

// Null returns before the hook is reached, so a host hook need not handle it. The size matters
// only to the hook; free() ignores it.
void Free(void* pointer, size_t size) {
    if (!pointer) return;
    if (gFreeHook) {
        gFreeHook(pointer, size);
    } else {
        free(pointer);
    }
}

// The null check here also covers Print and Report, which pass their format straight through. The
// argument list is used up by the call, so a caller may only va_end it afterwards.
int VPrint(const char* format, va_list args) {
    if (!format) return 0;
    if (gPrintHook) return gPrintHook(format, args);
    return vfprintf(stdout, format, args);
}

int Print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int count = VPrint(format, args);
    va_end(args);
    return count;
}

int Report(int level, const char* format, ...) {
    // Tested before va_start, so a silenced message returns with no argument list left open.
    if (level > gReportLevel) return 0;
    va_list args;
    va_start(args, format);
    int count = VPrint(format, args);
    va_end(args);
    return count;
}

// Versions are coded as major * 100 + minor, so 430 is 4.30 and 501 is 5.1. The patch counts only
// at the two ends: 501 patch 27 fails and patch 28 passes, while 431 to 500 pass with any patch. A
// null version reads as 0 and is out of range.
bool CheckPlatformVersion(const SYSVERSION* version) {
    int v = version ? version->version : 0;
    int patch = version ? version->patch : 0;
    bool outOfRange = v < 430 || v > 501 || (v == 430 && patch < 0) || (v == 501 && patch < 28);
    if (!outOfRange) return true;
    Report(0, "/// WARNING ///\n\t");
    // Both branches pass the same numbers; at 420 and below the last one is labelled "build"
    // instead of "patch".
    if (v > 420) {
        Report(0,
               "NIXA version %i.%i patch %i to %i.%i patch %i is needed.  You are running on NIXA version %i.%i "
               "patch %i\n",
               4, 30, 0, 5, 1, 28, v / 100, v % 100, patch);
    } else {
        Report(0,
               "NIXA version %i.%i patch %i to %i.%i patch %i is needed.  You are running on NIXA version %i.%i "
               "build %i\n",
               4, 30, 0, 5, 1, 28, v / 100, v % 100, patch);
    }
    Report(0, "\tThe version of NIXA you are using may be incompatible.\n\tProceed with Caution\n");
    return false;
}

// ---- Globals -------------------------------------------------------------------------

Device* GetDevice() { return gpDevice; }
void SetDevice(Device* device) { gpDevice = device; }
RenderContext* GetRenderContext() { return gpRenderContext; }
void SetRenderContext(RenderContext* context) { gpRenderContext = context; }
IDirect3D8* GetD3D() { return gpD3D; }
Matrix4& SharedIdentityMatrix() { return gIdentity; }

// ---- Device --------------------------------------------------------------------------

Device::Device()
    : mpPrivate(this),
      mDynamicVertexBufferSize(16384),
      mDynamicIndexBufferSize(16384),
      mVertexBufferCount(255),
      mIndexBufferCount(255),
      mFontBatchLimit(1024),
      mPreferWindowedCaps(0),
      mpRenderContexts(nullptr),
      mpTextureRenderContexts(nullptr),
      mpCurrentTextureRenderContext(nullptr) {
    // Constructing a device makes it the library's current one at once and drops whatever render
    // context was current, even one belonging to an earlier device.
    gpDevice = this;
    gpRenderContext = nullptr;
    CPU_detect();
}

bool Device::Init() {
    gIdentity.SetIdentity();
    // The result is ignored on purpose of control flow: a version out of range prints its warning
    // and start-up goes on.
    CheckPlatformVersion(SYS_getversion());
    // Set again here because another device may have been constructed since this one; the last one
    // initialised becomes current.
    gpDevice = this;

    // The two pools are keyed by name separately, and "ZOLT::TAR" is in both with different
    // handlers: the type constructor fills an object it is given, the runtime one returns an
    // object. Names added here need a matching Remove in Shutdown.
    TypePool& types = TypeConstructorPool();
    types.Add("ZOLT::TAR", Constructors::TARConstructor, Constructors::TARDestructor);
    types.Add("RenderMethod", Constructors::RenderMethodConstructor, Constructors::RenderMethodDestructor);
    types.Add("Model", Constructors::ModelConstructor, Constructors::ModelDestructor);

    TypePool& runtime = RuntimeAllocPool();
    runtime.Add("ZOLT::GeoPrimState", Constructors::RuntimeAllocGeoPrimStateConstructor,
                Constructors::RuntimeAllocGeoPrimStateDestructor);
    runtime.Add("ZOLT::TAR", Constructors::RuntimeAllocTARConstructor, Constructors::RuntimeAllocTARDestructor);

    RegisterViewPortSymbols();

    for (const ConstantBlock& block : kConstantBlocks) GlobalSymbolPool().Add(block.name, block.data);

    // An existing object is kept, so a second Init without a Shutdown does not overwrite the
    // pointer and lose its reference.
    if (!gpD3D) gpD3D = gCreateDirect3D ? gCreateDirect3D(D3D_SDK_VERSION) : Direct3DCreate8(D3D_SDK_VERSION);
    // The registrations made above stay in place on this return; Shutdown takes them out again and
    // skips the null Direct3D object.
    if (!gpD3D) return false;

    // Without a capability record Init fails, yet the Direct3D object stays held until Shutdown
    // releases it.
    return GetDeviceCaps() != nullptr;
}

// Registrations go first, then the contexts, and the Direct3D object last, so it is still there
// while the contexts are being destroyed.
void Device::Shutdown() {
    for (const ConstantBlock& block : kConstantBlocks) GlobalSymbolPool().Remove(block.name);

    TypePool& types = TypeConstructorPool();
    types.Remove("ZOLT::TAR");
    types.Remove("RenderMethod");
    types.Remove("Model");
    types.Remove("DataBuffer");
    TypePool& runtime = RuntimeAllocPool();
    runtime.Remove("ZOLT::TAR");
    runtime.Remove("ZOLT::GeoPrimState");
    GlobalSymbolPool().Release();
    types.Release();
    runtime.Release();

    // Each destroy unlinks the head; stop rather than spin if one ever does not.
    while (RenderContext* head = mpPrivate->mpRenderContexts) {
        // If the destroyed head was the current context, the next in the list takes over, and the
        // last one leaves null.
        DestroyRenderContext(head);
        if (mpPrivate->mpRenderContexts == head) break;
    }
    while (TextureRenderContext* head = mpPrivate->mpTextureRenderContexts) {
        DestroyTextureRenderContext(head);
        if (mpPrivate->mpTextureRenderContexts == head) break;
    }

    if (gpD3D) {
        gpD3D->Release();
        // Clearing the pointer lets a later Init create a fresh object and makes a repeated
        // Shutdown skip the release.
        gpD3D = nullptr;
    }
}

}  // namespace ZOLT
