/*
 * Brings the graphics device up and down and keeps the display, gamma ramp, cursor clip and
 * activation state in step with the window. StartGraphics makes the device and render context, has
 * ConfigureDisplay choose a mode and open it, then builds the view ports, symbols, render module
 * and camera on top. ApplyDisplayMode runs ConfigureDisplay again for a later mode change, and
 * ShutdownGraphics takes the parts down with the device last. The state lives in file-level
 * globals, so the order of these calls matters. Window activation arrives through a dispatch
 * observer and the context's lost callback, and both drive one small state machine.
 */
#include "Source/World/Render/Graphics.h"
#include "Source/World/Render/GraphicsTestSeam.h"

#include <algorithm>
#include <initializer_list>
#include <cstdio>
#include <cstring>
#include <new>

#include "Source/Core/GameCars.h"
#include "Source/Core/GameClock.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/GameSound.h"
#include "Source/Core/Memory.h"
#include "Source/Core/Options.h"
#include "Source/Core/PathSystem.h"
#include "Source/Core/SystemManager.h"
#include "Source/World/Level/BoomObject.h"
#include "Source/World/Render/CameraView.h"
#include "Source/World/Render/RenderCaps.h"
#include "Source/World/Render/RenderModule.h"
#include "Source/World/Render/SingleDraw.h"
#include "Source/World/Render/SkeletonSystem.h"
#include "Source/World/Render/TextureImage.h"
#include "Source/World/Render/Translucent.h"
#include "cmn/zolt/Caps.h"
#include "cmn/zolt/Device.h"
#include "cmn/zolt/Font.h"
#include "cmn/zolt/LookAt.h"
#include "cmn/zolt/RenderContext.h"
#include "cmn/zolt/SymbolPool.h"
#include "cmn/zolt/Viewport.h"
#include "gui/GTimer.h"
#include "nixa/font.h"
#include "nixa/input.h"
#include "nixa/memory.h"
#include "platform/window.h"

ZOLT::Device* gZOLTDev = nullptr;
ZOLTUtil::Camera* gZOLTCamera = nullptr;
int32_t gLastRenderedTick = 0;
uint8_t gTextureReconversion = 0;
float gTimeFactor = 0.0f;

namespace {

bool gDevice = false;  // a device was wanted and made
RenderContext* gContext = nullptr;
RenderCapabilities* gRenderCaps = nullptr;
ZOLT::DynamicLoader* gRenderModule = nullptr;
void* gRenderModuleImage = nullptr;
const ZOLT::DeviceCapabilities* gCaps = nullptr;
ZOLT::Viewport* gWorldViewport = nullptr;
ZOLT::Viewport* gDecalViewport = nullptr;
ZOLT::Viewport* gScreenViewport = nullptr;

// Three channels of 256 entries, red first; GammaScaleOfRamp reads only that first block.
uint16_t gDesktopRamp[3 * 256];
// Once true, SaveDesktopGammaRamp reads nothing more. Without this a second display set-up would
// record the game's own ramp as the desktop's.
bool gDesktopRampSaved = false;
uint8_t gCursorClipped = 0;
// Stays 0 until StartGraphics has a context. Neither activation handler has a case for 0 or for
// ACTIVATION_SHUT_DOWN, so notices in those states change nothing.
int gActivationState = 0;
// The context's own window name, copied at start-up. ConfigureDisplay opens the window under it
// and only then shows kGameWindowTitle.
char gWindowTitle[RenderContext::kWindowNameCapacity] = "";

float gZBias[4] = {0.0f, 0.0f, 100.0f, 0.0f};
float gPositionalLightSources[28];
float gStaticShadowColorScale = 1.0f;

GraphicsNeighbours gNeighbours;

constexpr uint32_t kScreenClearColour = 0xFF3A4D3Au;
constexpr float kMipLodBias = -0.9f;

// The window the library presents into; 0 before the first open.
HWND gameWindow() {
    // The window is asked of the Direct3D device each time rather than stored, so callers get 0
    // whenever there is no device and must do their window work before the device is destroyed.
    IDirect3DDevice8* device = ZOLT::GetD3DDevice();
    if (!device) return 0;
    D3DDEVICE_CREATION_PARAMETERS p{};
    return SUCCEEDED(device->GetCreationParameters(&p)) ? HWND(p.hFocusWindow) : 0;
}

// Fits the hook to the library's deallocator signature; the size is dropped.
void graphicsFree(void* p, size_t) { GraphicsFreeHook(p); }

void destroyDevice() {
    if (!gZOLTDev) return;
    // The block came from MEM_alloc with placement new, so the destructor is called by hand and
    // the memory goes back through MEM_free. The library's own device pointer is cleared last so
    // that it does not outlive the object.
    gZOLTDev->Shutdown();
    gZOLTDev->~Device();
    MEM_free(gZOLTDev);
    gZOLTDev = nullptr;
    ZOLT::SetDevice(nullptr);
}

// The pixel view matrix of the screen view port: (0, 0) top left, y down.
void setPixelViewMatrix(float width, float height) {
    if (!gScreenViewport || width <= 0.0f || height <= 0.0f) return;
    ZOLT::Matrix4 m;
    m.SetIdentity();
    // Scales pixels to the range -1..1, with y turned over. At 800 x 600, x = 400 gives 400 *
    // 2/800 - 1 = 0, y = 0 gives 1 and y = 600 gives -1.
    m.m[0] = 2.0f / width;
    m.m[5] = -2.0f / height;
    m.m[12] = -1.0f;
    m.m[13] = 1.0f;
    gScreenViewport->SetViewMatrix(&m);
}

// Passed to ChooseModes: a device without DXT1 textures, or one of the ATI group, counts as low
// end.
bool isLowEnd() { return !GetTextureImage().HasFormat(uint32_t(D3DFMT_DXT1)) || IsAtiDeviceGroupA(); }

void tellAudio() {
    if (gNeighbours.syncAudioWithFocus) gNeighbours.syncAudioWithFocus();
}

void syncAudioStandIn() {
    if (GameSound* audio = GetGameSound()) audio->SyncWithWindowFocus();
}

// The vehicle manager's front-end mark; without a manager, the menus.
bool inFrontEnd() {
    const GameVehicles* vehicles = GetGameVehicles();
    return !vehicles || vehicles->IsInFrontEnd();
}

void defaultNeighbours() {
    // Assigning a fresh struct also clears the cursor, desktop mode and animation buffer entries,
    // so a reset drops whatever their owners had filled in.
    gNeighbours = GraphicsNeighbours{};
    gNeighbours.syncAudioWithFocus = syncAudioStandIn;
    gNeighbours.inFrontEnd = inFrontEnd;
}

// The window's focus, whichever loop dispatches the news.
void followActivation(const MSG* m) {
    // WM_ACTIVATEAPP carries a nonzero wParam when the application gains activation and zero when
    // it loses it.
    if (m->message != WM_ACTIVATEAPP) return;
    if (m->wParam != 0) HandleAppReactivation();
    else HandleAppDeactivation();
}
DispatchObserver gPreviousObserver = nullptr;
bool gObserving = false;

// Fills in the defaults during static initialisation, before main can replace single entries.
struct NeighboursInit {
    NeighboursInit() { defaultNeighbours(); }
} gNeighboursInit;

}  // namespace

// ---- Seam ----------------------------------------------------------------------------------
GraphicsNeighbours& GetGraphicsNeighbours() { return gNeighbours; }
void ResetGraphicsNeighbours() { defaultNeighbours(); }
void SetActivationState(int state) { gActivationState = state; }
void ForgetDesktopGammaRamp() { gDesktopRampSaved = false; }
void SetDesktopGammaRamp(const uint16_t* ramp) {
    // The ramp must hold all 768 entries. Marking it saved keeps SaveDesktopGammaRamp from reading
    // the display's ramp over it.
    std::memcpy(gDesktopRamp, ramp, sizeof gDesktopRamp);
    gDesktopRampSaved = true;
}

// ---- Globals ------------------------------------------------------------------------------
RenderContext* GetGraphicsContext() { return gContext; }
const ZOLT::DeviceCapabilities* GetGraphicsCaps() { return gCaps; }
ZOLT::Viewport* GetWorldViewport() { return gWorldViewport; }
ZOLT::Viewport* SetWorldViewport(ZOLT::Viewport* viewport) {
    ZOLT::Viewport* old = gWorldViewport;
    gWorldViewport = viewport;
    return old;
}
ZOLT::Viewport* GetDecalViewport() { return gDecalViewport; }
ZOLT::Viewport* GetScreenViewport() { return gScreenViewport; }
bool GraphicsDeviceExists() { return gDevice; }
int GetActivationState() { return gActivationState; }
bool IsCursorClipped() { return gCursorClipped != 0; }

// ---- Desktop and window -------------------------------------------------------------------
void GetDesktopMode(int* width, int* height, int* bitsPerPixel) {
    // A replacement must accept null out-parameters: FitWindowToMode passes null for the colour
    // depth.
    if (gNeighbours.desktopMode) {
        gNeighbours.desktopMode(width, height, bitsPerPixel);
        return;
    }
    if (width) *width = GetSystemMetrics(SM_CXSCREEN);
    if (height) *height = GetSystemMetrics(SM_CYSCREEN);
    if (bitsPerPixel) *bitsPerPixel = GetDesktopBitsPerPixel();
}

void SetDefaultWindowTitle() { SetWindowTextA(gameWindow(), kGameWindowTitle); }
void RestoreWindowTitle() { SetWindowTextA(gameWindow(), gWindowTitle); }

void FitWindowToMode(bool frontEnd) {
    const HWND window = gameWindow();
    if (!window) return;
    int desktopWidth = 0, desktopHeight = 0;
    GetDesktopMode(&desktopWidth, &desktopHeight, nullptr);
    // Sizes here are client sizes: the window manager draws the frame around them.
    const int width = RenderCapabilities::GetWidth(frontEnd);
    const int height = RenderCapabilities::GetHeight(frontEnd);
    // Centres the window, and pins it to the top left corner when the mode is larger than the
    // desktop. An 800 x 600 mode on a 1920 x 1080 desktop lands at (560, 240).
    const int x = std::max(0, (desktopWidth - width) / 2);
    const int y = std::max(0, (desktopHeight - height) / 2);
    SetWindowPos(window, x, y, width, height);
}

// ---- Gamma ---------------------------------------------------------------------------------
void GammaScaleOfRamp(const uint16_t* ramp, float* scale) {
    uint16_t top = 0;
    for (int i = 0; i < 256; ++i) top = std::max(top, ramp[i]);
    *scale = float(top) / 65535.0f;
}

void BuildGammaRamp(float scale, uint16_t* ramp) {
    for (int i = 0; i < 256; ++i) {
        // At scale 1, entry 128 is 32768 and entry 255 is 65280, so GammaScaleOfRamp reads such a
        // ramp back as about 0.996. At scale 2, entry 128 would be 65536 and is held at 65535. The
        // limits are tested before the cast because converting an out-of-range float to uint16_t
        // is undefined.
        const float v = scale * float(uint16_t(i << 8));
        const uint16_t entry = v >= 65535.0f ? 65535 : v > 0.0f ? uint16_t(v) : 0;
        ramp[i] = ramp[256 + i] = ramp[512 + i] = entry;
    }
}

void SetGammaScale(float* scale) {
    if (!scale) return;
    // The resolved scale is written back even in a window, where no ramp is sent. ConfigureDisplay
    // passes the settings' own field, so later calls find a value that is no longer negative.
    if (*scale < 0.0f) {
        if (gDesktopRampSaved) GammaScaleOfRamp(gDesktopRamp, scale);
        else *scale = 1.0f;
    }
    // The display's ramp is the desktop's too: a window leaves it alone, and
    // the game's ramp applies only while the game has the screen.
    if (!gContext || gContext->GetDisplayMode() != RenderContext::MODE_FULLSCREEN) return;
    uint16_t ramp[3 * 256];
    BuildGammaRamp(*scale, ramp);
    gContext->SetGammaRamp(ramp);
}

void SaveDesktopGammaRamp() {
    if (gDesktopRampSaved) return;
    // The desktop's ramp shows through the game's window before the game
    // changes it; there is none to read until that window exists.
    const HWND window = gameWindow();
    if (window && GetDeviceGammaRamp(window, gDesktopRamp)) gDesktopRampSaved = true;
}

void RestoreDesktopGammaRamp() {
    if (!gDesktopRampSaved) return;
    if (const HWND window = gameWindow()) SetDeviceGammaRamp(window, gDesktopRamp);
}

// ---- Cursor --------------------------------------------------------------------------------
void ReleaseCursorClip() {
    gCursorClipped = 0;
    ClipCursor(nullptr);
}

bool ClipCursorToScreen(bool frontEnd) {
    if (!RenderCapabilities::IsFullscreen()) {
        // Any earlier clip is lifted here as well, so a change from full screen to a window frees
        // the cursor. False means that no clip is in force.
        ClipCursor(nullptr);
        return false;
    }
    const RECT r{0, 0, RenderCapabilities::GetWidth(frontEnd), RenderCapabilities::GetHeight(frontEnd)};
    return ClipCursor(&r);
}

// ---- Activation ----------------------------------------------------------------------------
void HandleAppDeactivation() {
    // Loss can be reported by the window message and by the context's lost callback. The first
    // notice releases the cursor and puts the desktop's ramp back; later ones only tell the audio,
    // so that work is done once per loss.
    switch (gActivationState) {
    case ACTIVATION_STARTED:
    case ACTIVATION_ACTIVE_AGAIN:
        gActivationState = ACTIVATION_DEACTIVATED;
        ReleaseCursorClip();
        RestoreDesktopGammaRamp();
        tellAudio();
        break;
    case ACTIVATION_DEACTIVATED:
        gActivationState = ACTIVATION_STILL_LOST;
        tellAudio();
        break;
    case ACTIVATION_STILL_LOST: tellAudio(); break;
    default: break;
    }
}

int HandleAppReactivation() {
    switch (gActivationState) {
    // An activation with no loss before it, such as the window's first, has nothing to restore and
    // only moves the state on.
    case ACTIVATION_STARTED: gActivationState = ACTIVATION_ACTIVE_AGAIN; break;
    case ACTIVATION_DEACTIVATED:
    case ACTIVATION_STILL_LOST: {
        gActivationState = ACTIVATION_REACTIVATING;
        GUI_RestartTimer(0);
        const bool frontEnd = gNeighbours.inFrontEnd ? gNeighbours.inFrontEnd() : true;
        // The flag stays as it was: the clip is put back, not newly taken.
        ClipCursorToScreen(frontEnd);
        // Recomputes the clock from the simulation tick at 60 ticks a second, so time spent away
        // does not count in a race: tick 600 gives 10 seconds.
        if (!frontEnd) GameClockSeconds.store(float(SimTick) * (1.0f / 60.0f));
        if (gNeighbours.restoreMouseCursor) gNeighbours.restoreMouseCursor();
        gActivationState = ACTIVATION_ACTIVE_AGAIN;
        break;
    }
    default: break;
    }
    return gActivationState;
}

// ---- Symbols -------------------------------------------------------------------------------
void RegisterGraphicsSymbols() {
    std::memset(gPositionalLightSources, 0, sizeof gPositionalLightSources);
    // Sets elements 0, 5 and 10, the diagonal of the first three rows of four; the rest of the
    // array stays zero.
    for (int row = 0; row < 3; ++row) gPositionalLightSources[row * 4 + row] = 1.0f;
    // The library is given addresses, not values, so what is registered must live until
    // ShutdownGraphics removes the same names.
    ZOLT::AddGlobalSymbol("gpzbias", gZBias);
    ZOLT::AddGlobalSymbol("gpPositionalLightSources", gPositionalLightSources);
    ZOLT::AddGlobalSymbol("ZOLTAnimationBuffer",
                          gNeighbours.animationBuffer ? gNeighbours.animationBuffer : GetAnimationBuffer());
    ZOLT::AddGlobalSymbol("gTimeFactor", &gTimeFactor);
}

ZOLT::DynamicLoader* GetRenderModule() { return gRenderModule; }

void* ResolveGameSymbol(const char* name, bool* found) {
    // The flag is cleared first so that a null name reports not found. Names other than the one
    // handled here are left to BoomLight_ResolveSymbol, which gets the same flag.
    if (found) *found = false;
    if (!name) return nullptr;
    if (std::strcmp(name, "gStaticShadowColorScale") == 0) {
        if (found) *found = true;
        return &gStaticShadowColorScale;
    }
    return BoomLight_ResolveSymbol(name, found);
}

namespace {
// The loader's form of the resolver.
void* resolveModuleSymbol(const char* name, int32_t* found) {
    bool known = false;
    void* address = ResolveGameSymbol(name, &known);
    if (found) *found = known ? 1 : 0;
    return address;
}
}  // namespace

// ---- Display -------------------------------------------------------------------------------
int ConfigureDisplay(bool frontEnd, float* width, float* height, bool* fullScreen) {
    if (!gContext) return 2;
    // Modes are chosen before the block is read, because the block supplies the resolution and
    // depths set below. Everything set on the context from here on precedes Open.
    if (!RenderCapabilities::ChooseModes(isLowEnd())) return 4;
    DisplayModeBlock& b = RenderCapabilities::Block(frontEnd);
    gContext->SetResolution(float(b.width), float(b.height));
    float w = 0.0f, h = 0.0f;
    // The size is read back from the context, so callers size their view ports by what it holds
    // rather than by what was asked for.
    gContext->GetResolution(&w, &h);
    if (width) *width = w;
    if (height) *height = h;
    gContext->SetColourDepth(b.colourDepth);
    gContext->SetZBufferDepth(b.depthBits);
    gContext->SetBackBufferCount(1);
    gContext->SetStencilBits(b.stencilBits);
    uint32_t bias;
    // The setter takes the float's bit pattern in an integer. A plain conversion of -0.9 to
    // unsigned would be undefined; the copy gives 0xBF666666.
    std::memcpy(&bias, &kMipLodBias, sizeof bias);
    gContext->SetMipMapLODBias(bias);
    if (OptionSet(OPT_screenshots)) gContext->SetLockableBackBuffer();

    // The full-screen option overrides windowed settings, and the dedicated option overrides both.
    bool windowed = !RenderCapabilities::IsFullscreen() && !OptionSet(OPT_fullscreen);
    if (OptionSet(OPT_dedicated)) windowed = true;
    if (fullScreen) *fullScreen = !windowed;
    gContext->SetDisplayMode(windowed ? RenderContext::MODE_WINDOWED : RenderContext::MODE_FULLSCREEN);

    gContext->SetWindowName(gWindowTitle);
    if (!gContext->Open()) return 2;
    SetDefaultWindowTitle();
    if (windowed) FitWindowToMode(frontEnd);

    if (RenderCapabilities::IsFullscreen()) {
        gCursorClipped = ClipCursorToScreen(frontEnd) ? 1 : 0;
    } else {
        ReleaseCursorClip();
    }
    if (const HWND window = gameWindow()) SetForegroundWindow(window);

    // The desktop's ramp has to be read before SetGammaScale: a negative scale is derived from it,
    // and in full screen the next call replaces the ramp on the display.
    SaveDesktopGammaRamp();
    SetGammaScale(&gRenderSettings.gammaScale);

    // The stencil depth the opened context reports replaces the requested one before the settings
    // are saved.
    b.stencilBits = gContext->GetStencilBits();
    if (gRenderCaps) RenderCapabilities::Save();
    return 0;
}

int ApplyDisplayMode(bool frontEnd) {
    float width = 0.0f, height = 0.0f;
    bool fullScreen = false;
    const int code = ConfigureDisplay(frontEnd, &width, &height, &fullScreen);
    // The window may have been made anew: input starts again on it.
    INPUT_shutdown();
    INPUT_init();
    KEYBOARD_shutdown();
    KEYBOARD_init();
    if (code != 0) return code;
    // Any of the three may be null, as when the display was never fully started. They take the new
    // size only after ConfigureDisplay has succeeded.
    for (ZOLT::Viewport* v : {gWorldViewport, gDecalViewport, gScreenViewport})
        if (v) v->SetViewport(0.0f, 0.0f, width, height, 0.0f, 1.0f);
    setPixelViewMatrix(width, height);
    if (!fullScreen) {
        FitWindowToMode(frontEnd);
        // A window must not change the desktop's colours.
        RestoreDesktopGammaRamp();
    }
    return 0;
}

// ---- Start and end ---------------------------------------------------------------------------
int StartGraphics() {
    int desktopWidth = 0, desktopHeight = 0, desktopBits = 0;
    GetDesktopMode(&desktopWidth, &desktopHeight, &desktopBits);
    SaveDesktopGammaRamp();
    // The hooks go in before the device is made, so that the library's allocations and frees go
    // through the same pair.
    ZOLT::SetAllocator(GraphicsAllocHook);
    ZOLT::SetDeallocator(graphicsFree);
    // A server run without graphics makes no device.
    gDevice = !(OptionSet(OPT_server) && OptionSet(OPT_nographics));
    // Success without a device: the graphics globals stay null, and callers can tell by
    // GraphicsDeviceExists.
    if (!gDevice) return 0;

    void* block = MEM_alloc("gZOLTDev", int32_t(sizeof(ZOLT::Device)), uint32_t(CLASS_RENDER));
    if (!block) {
        gDevice = false;
        return 3;
    }
    gZOLTDev = new (block) ZOLT::Device();
    // Both buffer counts are set before Init.
    gZOLTDev->SetVertexBufferCount(7500);
    gZOLTDev->SetIndexBufferCount(7500);
    MemPushScope("gZOLTDev_Init", CLASS_RENDER);
    const bool ok = gZOLTDev->Init();
    MemPopScope();
    if (!ok) {
        const RenderContext* current = gZOLTDev->GetCurrentRenderContext();
        // The error is copied out before destroyDevice, since the context it is read from is
        // reached through the device. Low words 8 and 14 give 3, the same result as the failed
        // allocation above.
        const uint32_t code = current ? uint32_t(current->mLastError) : 0u;
        destroyDevice();
        gDevice = false;
        const uint32_t low = code & 0xFFFFu;
        // There is no system message table here: code 1 keeps its own text.
        return (low == 8 || low == 14) ? 3 : 1;
    }

    // A desktop mode changed by the device start would be put back here; the
    // display's mode is never changed behind the game's back on this platform.
    GetDesktopMode(&desktopWidth, &desktopHeight, &desktopBits);

    gContext = gZOLTDev->CreateRenderContext();
    if (!gContext) return 3;
    gContext->SetWaitForVSync(false);
    gRenderCaps = new ("RENDER CAPABILITIES", CLASS_RENDER) RenderCapabilities();
    if (!gRenderCaps) RenderCapabilities::Load();  // the settings are global; only the object is missing
    gContext->SetLostCallback(HandleAppDeactivation);
    gActivationState = ACTIVATION_STARTED;
    // Installed only once, so gPreviousObserver cannot be overwritten with followActivation
    // itself; ShutdownGraphics puts the earlier observer back.
    if (!gObserving) {
        gPreviousObserver = SetDispatchObserver(followActivation);
        gObserving = true;
    }
    char* name = nullptr;
    // Must come before ConfigureDisplay, which hands this title back to the context. strncpy
    // leaves a full buffer unterminated, hence the explicit zero.
    if (gContext->GetWindowName(&name) && name) {
        std::strncpy(gWindowTitle, name, sizeof gWindowTitle - 1);
        gWindowTitle[sizeof gWindowTitle - 1] = '\0';
    }

    gCaps = ZOLT::GetDeviceCaps();
    const bool canWindow = gCaps && (gCaps->caps.Caps2 & D3DCAPS2_CANRENDERWINDOWED) != 0;
    // The desktop must exceed 800 x 600 in both directions: 1024 x 768 at 32 bits qualifies, 800 x
    // 600 itself does not.
    gRenderSettings.windowedAllowed = canWindow && (desktopBits == 16 || desktopBits == 32) &&
                                      desktopWidth > 800 && desktopHeight > 600;

    gTextureReconversion = UpdateTextureSettingsFile(GetSaveFolder()) ? 1 : 0;

    ZOLT::SetFontShapeType(109);
    const int code = ConfigureDisplay(true, nullptr, nullptr, nullptr);
    // On failure the device, context and observer are left in place; ShutdownGraphics is what
    // takes them down.
    if (code != 0) return code;
    MemPushScope("myZOLTFontInit", CLASS_RENDER);
    FONT_setrenderer(ZOLT::GetFontRenderOps());
    MemPopScope();

    float width = 0.0f, height = 0.0f;
    gContext->GetResolution(&width, &height);
    gWorldViewport = gContext->CreateViewport();
    // Views without a director of their own (the reflection's) see with it.
    SetDefaultFieldOfView(50.0f);
    gScreenViewport = gContext->CreateViewport();
    gDecalViewport = gContext->CreateViewport();
    if (gWorldViewport) {
        gWorldViewport->SetViewport(0.0f, 0.0f, width, height, 0.0f, 1.0f);
        gWorldViewport->SetPlatformParameter(1.3f);
        ZOLT::Matrix4 view;
        view.SetTranslation(0.0f, 0.0f, -5.0f);
        gWorldViewport->SetViewMatrix(&view);
    }
    if (gScreenViewport) {
        gScreenViewport->SetViewport(0.0f, 0.0f, width, height, 0.0f, 1.0f);
        gScreenViewport->SetOrthographic(1.0f, 1.0f, 1300.0f);
        gScreenViewport->SetClearColour(kScreenClearColour);
        setPixelViewMatrix(width, height);
    }
    if (gDecalViewport) gDecalViewport->SetViewport(0.0f, 0.0f, width, height, 0.0f, 1.0f);
    SingleDraw_Init();

    // The symbols are registered before the render module is loaded.
    RegisterGraphicsSymbols();

    // The shared render module; without it the game runs on, undrawn.
    char modulePath[kPathLength];
    const char* zoltFolder = GetPath(1);
    // Nothing is put between folder and file name, so the folder must end in its own separator. A
    // null or empty one falls back to the relative ZOLT folder.
    std::snprintf(modulePath, sizeof modulePath, "%szoltrm.o", zoltFolder && *zoltFolder ? zoltFolder : "ZOLT\\");
    gRenderModule = LoadRenderModule(modulePath, resolveModuleSymbol, &gRenderModuleImage, CLASS_RENDER);

    if (void* camera = MEM_alloc("gZOLTCamera", int32_t(sizeof(ZOLTUtil::Camera)), uint32_t(CLASS_RENDER))) {
        gZOLTCamera = new (camera) ZOLTUtil::Camera();
        const VECTOR4 eye{0.0f, 0.0f, 50.0f, 1.0f}, target{0.0f, 0.0f, 0.0f, 1.0f}, up{0.0f, 1.0f, 0.0f, 0.0f};
        gZOLTCamera->LookAt(&eye, &target, &up);
    }
    gLastRenderedTick = SimTick;
    GetTranslucentQueue().SetDistanceViewport(gWorldViewport);
    return 0;
}

void ShutdownGraphics() {
    SingleDraw_Shutdown();
    // Text drawn after this uses no device.
    FONT_setrenderer(nullptr);
    gActivationState = ACTIVATION_SHUT_DOWN;
    // The queue lets go of the world view port before that view port is destroyed below.
    GetTranslucentQueue().SetDistanceViewport(nullptr);
    if (gObserving) {
        SetDispatchObserver(gPreviousObserver);
        gObserving = false;
    }
    if (gZOLTCamera) {
        gZOLTCamera->~Camera();
        MEM_free(gZOLTCamera);
        gZOLTCamera = nullptr;
    }
    DestroyRenderModule(gRenderModule, gRenderModuleImage);
    gRenderModule = nullptr;
    gRenderModuleImage = nullptr;
    if (gContext) {
        // View ports are destroyed through the context that made them, so this comes before the
        // context itself goes.
        for (ZOLT::Viewport** v : {&gDecalViewport, &gScreenViewport, &gWorldViewport}) {
            if (*v) gContext->DestroyViewport(*v);
            *v = nullptr;
        }
    }
    delete gRenderCaps;
    gRenderCaps = nullptr;
    for (const char* name : {"gpzbias", "gpPositionalLightSources", "ZOLTAnimationBuffer", "gTimeFactor"})
        ZOLT::RemoveGlobalSymbol(name);
    // Needs the window, which is found through the device, so it has to run before the context and
    // device are destroyed.
    RestoreDesktopGammaRamp();
    if (gZOLTDev && gContext) gZOLTDev->DestroyRenderContext(gContext);
    gContext = nullptr;
    gCaps = nullptr;
    destroyDevice();
    gDevice = false;
    gCursorClipped = 0;
}
