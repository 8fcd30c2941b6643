// Stubs of the world services: thin until the world subsystem exists.
#include "Source/World/World.h"
#include "Source/World/StubJournal.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "Source/Core/Memory.h"
#include "Source/Core/Options.h"
#include "cmn/zolt/Caps.h"
#include "cmn/zolt/Device.h"
#include "cmn/zolt/RenderContext.h"
#include "nixa/memory.h"

namespace {
StubJournal::Sink gJournal = nullptr;
}  // namespace

StubJournal::Sink StubJournal::SetSink(Sink sink) {
    Sink old = gJournal;
    gJournal = sink;
    return old;
}

void StubJournal::Note(const char* step) {
    if (gJournal) gJournal(step);
}

void Track::Tick(bool) { StubJournal::Note("Track::Tick"); }
void Track::TickCounted(bool) { StubJournal::Note("Track::TickCounted"); }


void ParticleSystem::Tick(bool) { StubJournal::Note("ParticleSystem::Tick"); }
void StartLine::Tick() { StubJournal::Note("StartLine::Tick"); }

namespace {
bool gDevice = false;
ZOLT::Device* gZOLTDev = nullptr;
RenderContext* gContext = nullptr;

void graphicsFree(void* p, size_t) { GraphicsFreeHook(p); }

void dropDevice() {
    if (!gZOLTDev) return;
    gZOLTDev->Shutdown();
    gZOLTDev->~Device();
    MEM_free(gZOLTDev);
    gZOLTDev = nullptr;
    ZOLT::SetDevice(nullptr);
}
}  // namespace

// Until the world's own graphics start exists: the device and one windowed
// 800x600 context on the library's window, so the game has its window.
int StartGraphics() {
    ZOLT::SetAllocator(GraphicsAllocHook);
    ZOLT::SetDeallocator(graphicsFree);
    // A server run without graphics makes no device.
    gDevice = !(OptionSet(OPT_server) && OptionSet(OPT_nographics));
    if (!gDevice) return 0;
    void* block = MEM_alloc("gZOLTDev", int32_t(sizeof(ZOLT::Device)), uint32_t(CLASS_RENDER));
    if (!block) return 3;
    gZOLTDev = new (block) ZOLT::Device();
    gZOLTDev->SetVertexBufferCount(7500);
    gZOLTDev->SetIndexBufferCount(7500);
    MemPushScope("gZOLTDev_Init", CLASS_RENDER);
    const bool ok = gZOLTDev->Init();
    MemPopScope();
    if (!ok) {
        dropDevice();
        gDevice = false;
        return 1;
    }
    gContext = gZOLTDev->CreateRenderContext();
    if (!gContext) return 3;
    gContext->SetWaitForVSync(false);
    gContext->SetResolution(800.0f, 600.0f);
    gContext->SetColourDepth(32);
    gContext->SetZBufferDepth(24);
    gContext->SetBackBufferCount(1);
    gContext->SetDisplayMode(1);
    if (!gContext->Open()) return 2;
    return 0;
}

void ShutdownGraphics() {
    if (gZOLTDev && gContext) gZOLTDev->DestroyRenderContext(gContext);
    gContext = nullptr;
    dropDevice();
    gDevice = false;
}
bool GraphicsDeviceExists() { return gDevice; }

bool RenderCapabilities::SameModeForRaceAndFrontEnd() { return true; }
bool RenderCapabilities::IsFullscreen() { return false; }
// Stub: the race and the front end share the one context StartGraphics opens.
bool RenderCapabilities::HasStencil(bool) { return gContext && gContext->GetStencilBits() > 0; }

bool DeviceSupportsDXT3() {
    const ZOLT::DeviceCapabilities* caps = ZOLT::GetDeviceCaps();
    if (!caps) return false;
    for (uint32_t format : caps->textureFormats)
        if (format == uint32_t(D3DFMT_DXT3)) return true;
    return false;
}

void ApplyDisplayMode(int) {}
void TrackRenderHook(int) {}
void ReleaseCursorClip() {}
void HandleAppDeactivation() {}
