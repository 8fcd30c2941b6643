// The screen: library window, the one Direct3D device, presentation
// parameters, default states, frames and device loss.
#include "cmn/zolt/RenderContext.h"
#include "cmn/zolt/RenderContextTestSeam.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "cmn/zolt/Buffers.h"
#include "cmn/zolt/Caps.h"
#include "cmn/zolt/Device.h"
#include "cmn/zolt/GeoPrimState.h"
#include "cmn/zolt/RenderMethod.h"
#include "cmn/zolt/PcodeContext.h"
#include "cmn/zolt/Shaders.h"
#include "cmn/zolt/StateCache.h"
#include "cmn/zolt/TextureRenderContext.h"
#include "cmn/zolt/TextureStageCache.h"
#include "nixa/window.h"

namespace {

// ---- Library-wide state shared by every context ---------------------------------
IDirect3DDevice8* gD3DDevice = nullptr;
HWND gLibraryWindow = 0;       // the device window (the caller's in modes 2 and 3)
bool gLibraryCreatedWindow = false;
bool gClassRegistered = false;
// Holds the name the class was registered under, since SetWindowName can change the context's own
// name before UnregisterClassA needs the old one.
char gRegisteredClassName[RenderContext::kWindowNameCapacity] = {};
// The Open paths clear this and fill it again, while a reset after a lost device keeps the size,
// window and swap effect left in it.
D3DPRESENT_PARAMETERS gPresent = {};
int gFrameCount = 0;
// -1 means unknown and equals neither 0 nor 1, so the next SetSoftwareVertexProcessing call passes
// its value on if there is a device.
int gSoftwareProcessingCache = -1;
uint16_t gSavedGammaRamp[3 * 256] = {};
float gAmbientLevel = 1.0f;

constexpr HRESULT kFail = static_cast<HRESULT>(0x80004005);  // E_FAIL
constexpr int kMaxLights = 16;
constexpr int kLitLights = 3;

const D3DFORMAT kFormats32[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8};
const D3DFORMAT kFormats16[] = {D3DFMT_R5G6B5, D3DFMT_A1R5G5B5, D3DFMT_X1R5G5B5, D3DFMT_A8R3G3B2, D3DFMT_X4R4G4B4};

void SleepMs(int ms) {
    if (ms <= 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void DefaultLostCallback() { SleepMs(1); }

// The index cycles through the back buffers and the front one; a count below
// zero (never a valid device) must not turn the cycle into a division by zero.
int32_t NextBackBufferIndex(int32_t index, int32_t backBufferCount) {
    // With two back buffers the cycle is 3, so the index runs 1, 2, 0, 1. The sum is done in 64
    // bits so that neither a count nor an index of INT32_MAX overflows.
    const int64_t cycle = backBufferCount < 0 ? 1 : int64_t(backBufferCount) + 1;
    return static_cast<int32_t>((int64_t(index) + 1) % cycle);
}

// Truncates like a plain cast, but NaN and values beyond int range (which a
// cast leaves undefined) become 0 or the nearest limit.
int32_t TruncateToInt(float value) {
    // Only NaN differs from itself. The upper limit below is tested with >= because 2147483647.0f
    // rounds to 2147483648, one past INT32_MAX.
    if (!(value == value)) return 0;
    if (value >= 2147483647.0f) return INT32_MAX;
    if (value <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Ends the game: a device that cannot be reset cannot draw again.
void DefaultResetFailedCallback() {
    if (gLibraryWindow) PostMessageA(gLibraryWindow, WM_CLOSE, 0, 0);
}

void DispatchOne() {
    MSG msg;
    if (PeekMessageA(&msg, 0, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

// Clearing the caller's pointer makes a second call do nothing.
void ReleaseSurface(IDirect3DSurface8*& surface) {
    if (surface) surface->Release();
    surface = nullptr;
}

// The capability record of the device, or what the device reports itself.
D3DCAPS8 CurrentCaps() {
    // With neither a record nor a device the result is all zeros, which reads as no capabilities
    // and no lights.
    D3DCAPS8 caps = {};
    if (const ZOLT::DeviceCapabilities* record = ZOLT::GetDeviceCaps())
        caps = record->caps;
    else if (gD3DDevice)
        gD3DDevice->GetDeviceCaps(&caps);
    return caps;
}

}  // namespace

// ---- Library-wide accessors ---------------------------------------------------------------
namespace ZOLT {
IDirect3DDevice8* GetD3DDevice() { return gD3DDevice; }
HWND GetLibraryWindow() { return gLibraryWindow; }
bool LibraryCreatedWindow() { return gLibraryCreatedWindow; }
D3DPRESENT_PARAMETERS* GetPresentParameters() { return &gPresent; }
int GetFrameCount() { return gFrameCount; }
uint32_t GetAvailableTextureMemory() { return gD3DDevice ? gD3DDevice->GetAvailableTextureMem() : 0; }
const uint16_t* GetSavedGammaRamp() { return gSavedGammaRamp; }

LRESULT RenderContextWindowProc(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam) {
    // Messages sent while CreateWindowExA is still making the window, such as WM_CREATE, arrive
    // before the two globals are set and so go to DefWindowProcA.
    if (gLibraryCreatedWindow && window == gLibraryWindow) {
        LRESULT result = 0;
        if (callmessagehandler(window, message, wparam, lparam, &result)) return result;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}
}  // namespace ZOLT

namespace ZOLTInternal {
// The saved ramp is refreshed from the device (gamma code).
void ReadSavedGammaRamp() {
    if (!gD3DDevice) return;
    D3DGAMMARAMP ramp;
    gD3DDevice->GetGammaRamp(&ramp);
    std::memcpy(gSavedGammaRamp, &ramp, sizeof gSavedGammaRamp);
}
}  // namespace ZOLTInternal

// ---- Construction --------------------------------------------------------------------------
RenderContext::RenderContext(ZOLT::Device* device)
    : mPrivate(this),
      mOwner(this),
      mLostCallback(DefaultLostCallback),
      mResetFailedCallback(DefaultResetFailedCallback),
      mDevice(device) {
    // The buffer has a fixed size because SetWindowName copies into it in place. If the allocation
    // fails the name stays null, and RegisterWindowClass and SetWindowName then both refuse.
    mWindowName = static_cast<char*>(ZOLT::Alloc(kWindowNameCapacity, "Window Name"));
    if (mWindowName) {
        std::memset(mWindowName, 0, kWindowNameCapacity);
        std::strcpy(mWindowName, "ZOLT PC");
    }
}

RenderContext::~RenderContext() {
    // Close has normally run (ZOLT::Device::DestroyRenderContext); only the
    // name may remain.
    if (mWindowName) ZOLT::Free(mWindowName, kWindowNameCapacity);
    mWindowName = nullptr;
}

// ---- Open and its handlers ------------------------------------------------------------------
int RenderContext::Open() {
    // The stages depend on each other: the mode's handler makes or adopts the window and creates
    // or resets the device, then the stored settings go to the device, the screen is cleared and
    // shown once, and last the buffer manager and the state caches start afresh. Returns 0 when no
    // device results; a window already made then stays in place.
    bool opened = false;
    switch (mDisplayMode) {
    case MODE_FULLSCREEN: opened = OpenFullScreen(); break;
    case MODE_WINDOWED: opened = OpenWindowed(); break;
    case MODE_FULLSCREEN_CALLER:
    case MODE_WINDOWED_CALLER: opened = OpenOnCallerWindow(false); break;
    default: opened = false; break;
    }
    if (!opened || !gD3DDevice) return 0;

    const D3DCAPS8 caps = CurrentCaps();
    ZOLTInternal::ReadSavedGammaRamp();

    const ZOLTInternal::HandlerStateCache& cache = ZOLTInternal::GetHandlerStateCache();
    IDirect3DDevice8* d = gD3DDevice;
    // These calls go straight to the device and bypass the state caches, which is why ResetCaches
    // follows further down. SetCullMode and SetZEnable only store their value, and this is where
    // it is sent.
    d->SetRenderState(D3DRS_DITHERENABLE, mDither);
    d->SetRenderState(D3DRS_ZWRITEENABLE, mDepthWrite);
    d->SetRenderState(D3DRS_CULLMODE, mCullMode);
    d->SetRenderState(D3DRS_STENCILZFAIL, mStencilZFail);
    d->SetRenderState(D3DRS_STENCILPASS, mStencilPass);
    d->SetRenderState(D3DRS_STENCILFAIL, mStencilFail);
    d->SetRenderState(D3DRS_STENCILFUNC, mStencilFunc);
    d->SetRenderState(D3DRS_STENCILREF, mStencilRef);
    d->SetRenderState(D3DRS_STENCILMASK, mStencilReadMask);
    d->SetRenderState(D3DRS_STENCILWRITEMASK, mStencilWriteMask);
    d->SetRenderState(D3DRS_STENCILENABLE, mStencilEnable);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    d->SetRenderState(D3DRS_ZENABLE, mDepthTest);
    d->SetRenderState(D3DRS_FOGENABLE, cache.fogEnable);
    if (caps.RasterCaps & D3DPRASTERCAPS_FOGTABLE) d->SetRenderState(D3DRS_FOGTABLEMODE, cache.fogTableMode);
    if (caps.RasterCaps & D3DPRASTERCAPS_FOGVERTEX) d->SetRenderState(D3DRS_FOGVERTEXMODE, cache.fogVertexMode);
    DWORD bits;
    // SetRenderState takes a DWORD but expects the float's bit pattern for these fog states. A
    // cast would convert the number instead: 1.0f has to arrive as 0x3F800000, not as 1.
    std::memcpy(&bits, &mFogStart, 4);
    d->SetRenderState(D3DRS_FOGSTART, bits);
    std::memcpy(&bits, &mFogEnd, 4);
    d->SetRenderState(D3DRS_FOGEND, bits);
    std::memcpy(&bits, &mFogDensity, 4);
    d->SetRenderState(D3DRS_FOGDENSITY, bits);
    d->SetRenderState(D3DRS_FOGCOLOR, 0xFFFFFFFFu);
    d->SetRenderState(D3DRS_NORMALIZENORMALS, 1);

    SetDefaultLightsAndMaterial();

    // Clear fails when asked to clear a depth buffer that does not exist, so the flag follows
    // EnableAutoDepthStencil.
    const DWORD clearFlags = D3DCLEAR_TARGET | (gPresent.EnableAutoDepthStencil ? D3DCLEAR_ZBUFFER : 0u);
    d->Clear(0, nullptr, clearFlags, 0xFF000000u, 1.0f, 0);
    if (!PresentOnce()) HandleDeviceLost();

    if (mFirstOpen) {
        mFirstOpen = 0;
        ZOLTInternal::ConstructBuiltInRenderMethods();
        ZOLTInternal::CompletePendingRenderMethodCopies();
    }
    if (gLibraryCreatedWindow) setcursorlimits(0, 0, mWidth, mHeight);

    mBackBufferIndex = 1;
    ZOLT::Device* device = mDevice ? mDevice : ZOLT::GetDevice();
    ZOLT::BufferManager::Init(device ? device->GetVertexBufferCount() : ZOLT::BufferManager::kDefaultSlots,
                              device ? device->GetIndexBufferCount() : ZOLT::BufferManager::kDefaultSlots);
    ResetCaches();
    gSoftwareProcessingCache = -1;
    gFrameCount = 0;
    return 1;
}

// Lights 0 to 2 on, the rest off up to the device's limit; the default
// material's ambient shares the light between the lit lights.
void RenderContext::SetDefaultLightsAndMaterial() {
    // Called by Open and again at the end of ResetDevice, because Reset drops the lights and the
    // material.
    if (!gD3DDevice) return;
    const D3DCAPS8 caps = CurrentCaps();
    const int n = static_cast<int>(caps.MaxActiveLights);
    gD3DDevice->SetRenderState(D3DRS_LIGHTING, ZOLTInternal::GetHandlerStateCache().lighting);
    // With a limit of 8, lights 0 to 2 go on, 3 to 7 go off, and the ambient level is 0.333333.
    // With a limit of 2 both go on and the level is 0.5. The loop stops at kMaxLights even if the
    // device allows more.
    for (int i = 0; i < n && i < kMaxLights; ++i) gD3DDevice->LightEnable(static_cast<DWORD>(i), i < kLitLights);
    mLightCount = n;
    if (n < 1)
        gAmbientLevel = 1.0f;
    else if (n < kLitLights)
        gAmbientLevel = 1.0f / static_cast<float>(n);
    else
        gAmbientLevel = 0.333333f;
    D3DMATERIAL8 material = {};
    material.Ambient = {gAmbientLevel, gAmbientLevel, gAmbientLevel, gAmbientLevel};
    gD3DDevice->SetMaterial(&material);
}

// The override functions take no context, so nothing of the override is kept in this object. -1
// clears it, and a filter value of 0xFFFFFFFF converts to the same -1.
void RenderContext::SetFilterOverride(uint32_t filter) { ZOLT::SetTARFilterOverride(int32_t(filter)); }
void RenderContext::ClearFilterOverride() { ZOLT::SetTARFilterOverride(-1); }
int32_t RenderContext::GetFilterOverride() const { return ZOLT::GetTARFilterOverride(); }
void RenderContext::SetMipFilterOverride(uint32_t filter) { ZOLT::SetTARMipFilterOverride(int32_t(filter)); }
void RenderContext::ClearMipFilterOverride() { ZOLT::SetTARMipFilterOverride(-1); }
int32_t RenderContext::GetMipFilterOverride() const { return ZOLT::GetTARMipFilterOverride(); }
void RenderContext::SetMipMapLODBias(uint32_t floatBits) {
    float bias;
    // The bias arrives as the raw bits of a float: 0xBF800000 means -1.0.
    memcpy(&bias, &floatBits, 4);
    ZOLT::SetTARLODBiasOverride(bias);
}
void RenderContext::ClearMipMapLODBias() { ZOLT::SetTARLODBiasOverride(0.0f); }

void RenderContext::ResetCaches() {
    ZOLT::TAR::ResetStateCache();
    ZOLT::GeoPrimState::ResetStateCache();
    ZOLT::DeviceStateCache::Reset();
    ZOLT::DeviceStateCache::ClearStreams();
    ZOLT::DeviceStateCache::ClearPixelShader();
    ZOLT::TextureStageStates::Reset();
    ZOLTInternal::ResetHandlerCaches();
}

bool RenderContext::PresentOnce() {
    SleepMs(0);
    // Only a lost device gives false; other results of Present give true. Callers test gD3DDevice
    // first, as it is used here without a check.
    return gD3DDevice->Present(nullptr, nullptr, 0, nullptr) != D3DERR_DEVICELOST;
}

bool RenderContext::RegisterWindowClass() {
    // Further calls return at once until Close clears mClassRegistered. A class left registered by
    // another context is removed first, because gRegisteredClassName has room for just one name.
    if (mClassRegistered) return true;
    if (!mWindowName) return false;
    if (gClassRegistered) {
        UnregisterClassA(gRegisteredClassName);
        gClassRegistered = false;
    }
    WNDCLASSA windowClass = {};
    windowClass.style = CS_CLASSDC;
    windowClass.lpfnWndProc = ZOLT::RenderContextWindowProc;
    windowClass.lpszClassName = mWindowName;
    if (!RegisterClassA(&windowClass)) {
        UnregisterClassA(mWindowName);
        if (!RegisterClassA(&windowClass)) return false;
    }
    // Marked only once registered, so a failed open can be tried again.
    mClassRegistered = 1;
    gClassRegistered = true;
    // The buffer starts zeroed and this copy leaves its last byte alone, so the name stays
    // terminated.
    std::strncpy(gRegisteredClassName, mWindowName, sizeof gRegisteredClassName - 1);
    return true;
}

// A new display mode discards the library's own window so the right kind is
// made; a caller's window is never destroyed.
void RenderContext::ForgetWindowOnModeChange() {
    // Must run before OpenFullScreen and OpenWindowed look at gLibraryWindow, since a null handle
    // is what makes them create a new window. With an unchanged mode the handle survives and the
    // window is reused.
    if (mDisplayMode == mPreviousDisplayMode) return;
    const bool callerWindow =
        mPreviousDisplayMode == MODE_FULLSCREEN_CALLER || mPreviousDisplayMode == MODE_WINDOWED_CALLER;
    if (!callerWindow && gLibraryCreatedWindow && gLibraryWindow) DestroyWindow(gLibraryWindow);
    gLibraryWindow = 0;
    gLibraryCreatedWindow = false;
    mPreviousDisplayMode = mDisplayMode;
}

bool RenderContext::OpenFullScreen() {
    // The order matters: the class has to exist before CreateWindowExA, the window before
    // FillCommonParameters copies its handle, and gPresent has to be zeroed before either fill
    // function runs.
    if (!RegisterWindowClass()) return false;
    ForgetWindowOnModeChange();
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    if (gLibraryWindow) {
        SetWindowPos(gLibraryWindow, 0, 0, screenWidth, screenHeight);
        UpdateWindow(gLibraryWindow);
    } else {
        const HWND window =
            CreateWindowExA(WS_EX_TOPMOST, mWindowName, mWindowName,
                            WS_POPUPWINDOW | WS_VISIBLE | WS_DLGFRAME | WS_MAXIMIZEBOX, 0, 0, screenWidth, screenHeight);
        if (!window) return false;
        gLibraryWindow = window;
        SetFocus(window);
        ShowWindow(window, SW_SHOW);
        UpdateWindow(window);
        setmainwindow(window, window, 1);
        gLibraryCreatedWindow = true;
    }
    std::memset(&gPresent, 0, sizeof gPresent);
    if (!FillFullScreenParameters(false)) return false;
    FillCommonParameters();
    // An existing device is reset rather than created again, so pointers obtained from
    // GetD3DDevice remain good across a change of size or mode.
    const HRESULT hr = gD3DDevice ? ResetDevice() : CreateDevice(false);
    return hr >= 0 && gD3DDevice;
}

bool RenderContext::OpenWindowed() {
    if (!RegisterWindowClass()) return false;
    ForgetWindowOnModeChange();
    // Sizes here are client sizes: the window manager adds the frame outside.
    const uint32_t style = WS_POPUP | WS_VISIBLE | WS_OVERLAPPEDWINDOW;
    if (gLibraryWindow) {
        SetWindowPos(gLibraryWindow, 0, 0, mWidth, mHeight);
        ShowWindow(gLibraryWindow, SW_SHOW);
        UpdateWindow(gLibraryWindow);
    } else {
        const HWND window =
            CreateWindowExA(0, mWindowName, mWindowName, style, CW_USEDEFAULT, CW_USEDEFAULT, mWidth, mHeight);
        if (!window) return false;
        gLibraryWindow = window;
        UpdateWindow(window);
        setmainwindow(window, window, 0);
        gLibraryCreatedWindow = true;
    }
    std::memset(&gPresent, 0, sizeof gPresent);
    if (!FillWindowParameters()) return false;
    FillCommonParameters();
    const HRESULT hr = gD3DDevice ? ResetDevice() : CreateDevice(false);
    return hr >= 0 && gD3DDevice;
}

bool RenderContext::OpenOnCallerWindow(bool probing) {
    // mCallerWindow points to the caller's handle variable, which is read afresh at each open and
    // so must still exist then. Without a pointer or a handle the open fails before anything is
    // changed.
    if (!mCallerWindow || !*mCallerWindow) return false;
    ForgetWindowOnModeChange();
    gLibraryWindow = *mCallerWindow;
    gLibraryCreatedWindow = false;
    std::memset(&gPresent, 0, sizeof gPresent);
    const bool ok = mDisplayMode == MODE_FULLSCREEN_CALLER ? FillFullScreenParameters(probing) : FillWindowParameters();
    if (!ok) return false;
    FillCommonParameters();
    const HRESULT hr = gD3DDevice ? ResetDevice() : CreateDevice(probing);
    return hr >= 0 && gD3DDevice;
}

bool RenderContext::FillFullScreenParameters(bool probing) {
    IDirect3D8* d3d = ZOLT::GetD3D();
    if (!d3d) return false;
    // Display formats form the outer loop, back buffer formats the inner one. If an adapter
    // refuses A8R8G8B8 as a display format, both pairs starting with it fail, and the next pair
    // tried is an X8R8G8B8 display with an A8R8G8B8 back buffer.
    auto findPair = [&](const D3DFORMAT* list, size_t count, D3DFORMAT* display, D3DFORMAT* back) {
        for (size_t i = 0; i < count; ++i)
            for (size_t j = 0; j < count; ++j)
                if (SUCCEEDED(d3d->CheckDeviceType(static_cast<UINT>(mAdapter), D3DDEVTYPE_HAL, list[i], list[j],
                                                   FALSE))) {
                    *display = list[i];
                    *back = list[j];
                    return true;
                }
        return false;
    };
    D3DFORMAT display = D3DFMT_UNKNOWN;
    D3DFORMAT back = D3DFMT_UNKNOWN;
    bool found;
    if (mColourDepth > 16) {
        found = findPair(kFormats32, 2, &display, &back);
        if (!found) {
            found = findPair(kFormats16, 2, &display, &back);
            if (found) mColourDepth = mActualColourDepth = 16;
        }
    } else {
        found = findPair(kFormats16, 5, &display, &back);
    }
    if (!found) return false;
    gPresent.Windowed = FALSE;
    mAdapterFormat = display;
    mBackBufferFormat = back;
    gPresent.BackBufferFormat = back;

    const ZOLT::DeviceCapabilities* record = probing ? nullptr : ZOLT::GetDeviceCaps();
    gPresent.FullScreen_RefreshRateInHz = 0;
    if (probing) {
        gPresent.FullScreen_PresentationInterval = D3DPRESENT_INTERVAL_ONE;
        return true;
    }
    // Preference 1 takes the lowest and 2 the highest rate listed for the size and display format.
    // The rate stays 0, the default rate, for other preferences or when no mode matches.
    if (record && (mRefreshRatePreference == 1 || mRefreshRatePreference == 2)) {
        const uint32_t count = record->modeCount < ZOLT::kMaxDisplayModes ? record->modeCount : ZOLT::kMaxDisplayModes;
        for (uint32_t i = 0; i < count; ++i) {
            const ZOLT::DisplayModeEntry& e = record->modes[i];
            // The table lists display formats: an A8R8G8B8 back buffer is shown in
            // an X8R8G8B8 mode, so the display format is what must match.
            if (e.inUse && e.width == static_cast<uint32_t>(mWidth) && e.height == static_cast<uint32_t>(mHeight) &&
                e.format == mAdapterFormat)
                gPresent.FullScreen_RefreshRateInHz =
                    mRefreshRatePreference == 1 ? e.lowestRefreshRate : e.highestRefreshRate;
        }
    }
    if (!record) {
        gPresent.FullScreen_PresentationInterval = D3DPRESENT_INTERVAL_ONE;
        return true;
    }
    const DWORD intervals = record->caps.PresentationIntervals;
    // With waiting off, immediate presentation is used where the device offers it. Otherwise one
    // interval is used, and it must be listed in the capabilities or the open fails.
    if (!mWaitForVSync && (intervals & D3DPRESENT_INTERVAL_IMMEDIATE)) {
        gPresent.FullScreen_PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        return true;
    }
    gPresent.FullScreen_PresentationInterval = D3DPRESENT_INTERVAL_ONE;
    return (intervals & D3DPRESENT_INTERVAL_ONE) != 0;
}

bool RenderContext::FillWindowParameters() {
    IDirect3D8* d3d = ZOLT::GetD3D();
    if (!d3d) return false;
    // In a window the back buffer takes the desktop's format, which replaces the colour depth
    // asked for. Reading the mode on each call also catches a desktop whose colour depth has
    // changed since the last reset.
    D3DDISPLAYMODE mode = {};
    if (FAILED(d3d->GetAdapterDisplayMode(static_cast<UINT>(mAdapter), &mode))) return false;
    gPresent.Windowed = TRUE;
    mAdapterFormat = mode.Format;
    mBackBufferFormat = mode.Format;
    gPresent.BackBufferFormat = mode.Format;
    const int b = ZOLT::GetFormatBitDepth(mode.Format);
    // Depth and stencil are kept only if they add up to the desktop depth b and a format for them
    // exists. On a 32-bit desktop 24 + 8 can stay, while 16 + 0 becomes 32 + 0. A depth of 0
    // without stencil becomes 32 as well.
    if (mDepthBits + mStencilBits != b) {
        mDepthBits = b;
    } else {
        int depth = mDepthBits;
        int stencil = mStencilBits;
        uint32_t format = 0;
        // Copies are passed because the function takes pointers and could change the values. This
        // is only a check; CreateDevice or ResetDevice makes the real choice.
        if (!ChooseDepthStencilFormat(mAdapter, mDeviceType, &depth, &stencil, &format)) mDepthBits = b;
    }
    mColourDepth = mActualColourDepth = b;
    gPresent.FullScreen_RefreshRateInHz = 0;
    gPresent.FullScreen_PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
    return true;
}

void RenderContext::FillCommonParameters() {
    // Runs only on the Open paths, once the window is known. A changed size, back buffer count or
    // multisample type therefore waits for the next Open; a reset after a lost device does not
    // pick it up.
    gPresent.BackBufferCount = static_cast<UINT>(mBackBufferCount);
    gPresent.BackBufferWidth = static_cast<UINT>(mWidth);
    gPresent.BackBufferHeight = static_cast<UINT>(mHeight);
    gPresent.hDeviceWindow = gLibraryWindow;
    // Direct3D's swap effects start at 1, so selector 0 means discard, 1 flip and 2 copy.
    gPresent.SwapEffect = static_cast<D3DSWAPEFFECT>(mSwapEffect + 1);
    gPresent.MultiSampleType = static_cast<D3DMULTISAMPLE_TYPE>(mMultiSampleType);
}

// ---- Device creation and reset -------------------------------------------------------------
HRESULT RenderContext::CreateDevice(bool probing) {
    // Tries mixed vertex processing first, which lets hardware and software processing be switched
    // at run time, and falls back to software processing alone. The caller must have filled
    // gPresent. On success the device becomes the shared one and its capabilities are recorded for
    // the display mode.
    IDirect3D8* d3d = ZOLT::GetD3D();
    if (!gPresent.hDeviceWindow || !d3d) return kFail;

    // A depth buffer was asked for: without a format the device could not give it.
    auto prepare = [this]() {
        gPresent.Flags = mPresentationFlags;
        if (mDepthBits != 0) {
            uint32_t format = 0;
            if (!ChooseDepthStencilFormat(mAdapter, mDeviceType, &mDepthBits, &mStencilBits, &format)) return false;
            mDepthStencilFormat = format;
            gPresent.EnableAutoDepthStencil = TRUE;
            gPresent.AutoDepthStencilFormat = static_cast<D3DFORMAT>(format);
        } else {
            gPresent.EnableAutoDepthStencil = FALSE;
            gPresent.AutoDepthStencilFormat = D3DFMT_UNKNOWN;
        }
        return true;
    };
    IDirect3DDevice8* device = nullptr;
    HRESULT hr = kFail;
    if (prepare())
        hr = d3d->CreateDevice(static_cast<UINT>(mAdapter), static_cast<D3DDEVTYPE>(mDeviceType), gPresent.hDeviceWindow,
                               D3DCREATE_MIXED_VERTEXPROCESSING, &gPresent, &device);
    if (FAILED(hr)) {
        hr = kFail;
        // A failed CreateDevice may have altered gPresent, so the flags and the depth fields are
        // set again before the second attempt.
        if (prepare())
            hr = d3d->CreateDevice(static_cast<UINT>(mAdapter), static_cast<D3DDEVTYPE>(mDeviceType),
                                   gPresent.hDeviceWindow, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &gPresent, &device);
    }
    mLastError = hr;
    if (FAILED(hr) || !device) return FAILED(hr) ? hr : kFail;
    gD3DDevice = device;

    ReleaseSurface(mBackBufferSurface);
    ReleaseSurface(mDepthStencilSurface);
    // Both getters add a reference, which ReleaseSurface has to give back before the device can be
    // reset or go away.
    device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &mBackBufferSurface);
    if (gPresent.EnableAutoDepthStencil) device->GetDepthStencilSurface(&mDepthStencilSurface);

    mActualColourDepth = mColourDepth = ZOLT::GetFormatBitDepth(gPresent.BackBufferFormat);
    ZOLT::DeviceCapabilities* record = ZOLT::ReadDeviceCaps(device, nullptr);
    ZOLT::SetCapsPointer(mDisplayMode, record);
    // A probe records capabilities but leaves the library's hardware flags as they are.
    if (!probing) ZOLT::DecideHardwareFlags(record);
    return hr;
}

HRESULT RenderContext::ResetDevice() {
    if (!gD3DDevice) return kFail;
    // Reset fails while resources in the default pool are still held, so buffers, surfaces, render
    // targets and shaders are let go first and made again afterwards. If both attempts fail they
    // stay released and the caller gets a failing result.
    ZOLT::BufferManager::ReleaseAll();
    ReleaseSurface(mBackBufferSurface);
    ReleaseSurface(mDepthStencilSurface);
    ZOLT::ReleaseRenderTargetTARs();
    TextureRenderContext::ReleaseSurfaces();
    ZOLT::VertexShader::ReleaseAll();
    ZOLT::PixelShader::ReleaseAll();

    // Run before each attempt, because the desktop format and what the adapter accepts may have
    // changed since the device was made.
    auto prepare = [this]() {
        gPresent.Flags = mPresentationFlags;
        if (gPresent.Windowed) {
            // The same depth rule as opening in a window: depth and stencil
            // that add up to the desktop depth are kept. Forcing the depth to
            // the desktop depth here would trade D24S8 for D32 and lose the
            // stencil buffer at the first reset.
            FillWindowParameters();
        } else {
            FillFullScreenParameters(false);
        }
        if (mDepthBits != 0) {
            uint32_t format = 0;
            if (!ChooseDepthStencilFormat(mAdapter, mDeviceType, &mDepthBits, &mStencilBits, &format)) return false;
            mDepthStencilFormat = format;
            gPresent.EnableAutoDepthStencil = TRUE;
            gPresent.AutoDepthStencilFormat = static_cast<D3DFORMAT>(format);
        } else {
            gPresent.EnableAutoDepthStencil = FALSE;
            gPresent.AutoDepthStencilFormat = D3DFMT_UNKNOWN;
        }
        return true;
    };
    if (!prepare()) return kFail;
    HRESULT hr = gD3DDevice->Reset(&gPresent);
    // There is one retry. Minimising and restoring the window and bringing it to the front can
    // give a full-screen program the screen back, which Reset needs.
    if (FAILED(hr)) {
        const HWND window = gPresent.hDeviceWindow;
        ShowWindow(window, SW_MINIMIZE);
        ShowWindow(window, SW_RESTORE);
        SetForegroundWindow(window);
        SleepMs(1);
        if (!prepare()) return kFail;
        hr = gD3DDevice->Reset(&gPresent);
        if (FAILED(hr)) return hr;
    }
    const HWND window = gPresent.hDeviceWindow;
    SetFocus(window);
    ShowWindow(window, SW_RESTORE);
    UpdateWindow(window);
    SetCursor(nullptr);

    // Capabilities are read again first, so the hardware flags are up to date when buffers and
    // shaders are made again.
    ZOLT::DeviceCapabilities* record = ZOLT::ReadDeviceCaps(gD3DDevice, nullptr);
    ZOLT::SetCapsPointer(mDisplayMode, record);
    ZOLT::DecideHardwareFlags(record);

    ZOLT::BufferManager::RecreateAll();
    gD3DDevice->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &mBackBufferSurface);
    if (gPresent.EnableAutoDepthStencil) gD3DDevice->GetDepthStencilSurface(&mDepthStencilSurface);
    ZOLT::VertexShader::RecreateAll();
    ZOLT::PixelShader::RecreateAll();
    ZOLT::RestoreRenderTargetTARs();
    TextureRenderContext::RestoreFrontBuffers();
    TextureRenderContext::RestoreZBuffers();

    SetDefaultLightsAndMaterial();
    return 0;
}

void RenderContext::HandleDeviceLost() {
    if (!gD3DDevice) return;
    // Blocks for as long as the device is lost. The callback paces the loop, by default with 1 ms
    // a round, and DispatchOne keeps the window answering messages.
    while (gD3DDevice->TestCooperativeLevel() == D3DERR_DEVICELOST) {
        if (mLostCallback) mLostCallback();
        DispatchOne();
    }
    // D3D_OK means the device needs no reset, so the caches and the frame count stay. Anything
    // else, normally D3DERR_DEVICENOTRESET, leads to a reset.
    if (gD3DDevice->TestCooperativeLevel() == D3D_OK) return;
    gSoftwareProcessingCache = -1;
    // After a failed reset the caches are still cleared and the loss callback still runs, so that
    // callback must not assume a working device.
    if (ResetDevice() < 0 && mResetFailedCallback) mResetFailedCallback();
    ResetCaches();
    gFrameCount = 0;
    if (mLostCallback) mLostCallback();
}

// ---- Close ------------------------------------------------------------------------------------
void RenderContext::Close() {
    // Render methods, viewports, surfaces and buffers go while the device still exists, since they
    // may hold its resources. The viewport loop relies on DestroyViewport taking the head off the
    // list.
    ZOLTInternal::DestroyBuiltInRenderMethods();
    while (mViewports) DestroyViewport(mViewports);
    mActiveViewport = nullptr;
    ReleaseSurface(mDepthStencilSurface);
    ReleaseSurface(mBackBufferSurface);
    ZOLT::BufferManager::Shutdown();
    if (gD3DDevice) {
        gD3DDevice->Release();
        gD3DDevice = nullptr;
    }
    // A window class cannot be unregistered while a window of it exists, so the window goes first.
    // With a caller's window gLibraryCreatedWindow is false and the window is left standing.
    if (mClassRegistered) {
        if (gLibraryCreatedWindow && gLibraryWindow) DestroyWindow(gLibraryWindow);
        gLibraryWindow = 0;
        gLibraryCreatedWindow = false;
        UnregisterClassA(gRegisteredClassName);
        gClassRegistered = false;
        mClassRegistered = 0;
    } else if (!gLibraryCreatedWindow) {
        // A caller's window stays the caller's; the library forgets it.
        gLibraryWindow = 0;
    }
    // With the name gone RegisterWindowClass and SetWindowName refuse, so after Close this context
    // no longer opens a window of its own.
    if (mWindowName) ZOLT::Free(mWindowName, kWindowNameCapacity);
    mWindowName = nullptr;
}

// ---- Frames -----------------------------------------------------------------------------------
void RenderContext::BeginFrame() {
    // Makes this context the current one, then empties the whole message queue, where DispatchOne
    // takes a single message.
    ZOLT::SetRenderContext(this);
    MSG msg;
    while (PeekMessageA(&msg, 0, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

void RenderContext::EndFrame() {
    if (!gD3DDevice) return;
    // If this present leads to a reset, HandleDeviceLost sets the frame count to 0 and the
    // increment below makes it 1. The index moves on whether or not the frame was shown.
    if (!PresentOnce()) HandleDeviceLost();
    mBackBufferIndex = NextBackBufferIndex(mBackBufferIndex, mBackBufferCount);
    ++gFrameCount;
}

void RenderContext::PresentToFirstBackBuffer() {
    if (!gD3DDevice) return;
    // Presents at least once. With one back buffer, index 1 needs one present to reach 0, while
    // index 0 needs two, by way of 1. A lost device is left for EndFrame to handle.
    do {
        PresentOnce();
        mBackBufferIndex = NextBackBufferIndex(mBackBufferIndex, mBackBufferCount);
    } while (mBackBufferIndex != 0);
}

// ---- Settings ---------------------------------------------------------------------------------
bool RenderContext::SetResolution(float width, float height) {
    // Fractions are cut off, so 640.9 becomes 640. The size is only stored and reaches the device
    // with the next Open.
    mWidth = TruncateToInt(width);
    mHeight = TruncateToInt(height);
    return true;
}

int RenderContext::GetResolution(float* width, float* height) const {
    if (width) *width = static_cast<float>(mWidth);
    if (height) *height = static_cast<float>(mHeight);
    return 0;
}

bool RenderContext::SetColourDepth(int bits) {
    mColourDepth = mActualColourDepth = bits;
    return true;
}

bool RenderContext::SetZBufferDepth(int bits) {
    mDepthBits = bits;
    return true;
}

bool RenderContext::SetStencilBits(int bits) {
    mStencilBits = bits;
    return true;
}

bool RenderContext::SetBackBufferCount(int count) {
    mBackBufferCount = count;
    return true;
}

bool RenderContext::SetWaitForVSync(bool wait) {
    mWaitForVSync = wait ? 1 : 0;
    return true;
}

bool RenderContext::SetDisplayMode(uint32_t mode) {
    // The old mode tells ForgetWindowOnModeChange whose window is open. Setting the same mode
    // twice keeps that record, so a pending change is not lost.
    if (mode != mDisplayMode) mPreviousDisplayMode = mDisplayMode;
    mDisplayMode = mode;
    return true;
}

bool RenderContext::SetWindowHandle(HWND* window) {
    // Stores the address, not the handle, so the caller may fill in the handle at any time before
    // Open.
    mCallerWindow = window;
    return true;
}

bool RenderContext::SetWindowName(const char* name) {
    if (!name || !mWindowName) return false;
    const size_t length = std::strlen(name);
    // The name must leave room for its terminator. One that is too long is refused whole and the
    // old name stays.
    if (length >= static_cast<size_t>(mWindowNameCapacity)) return false;
    std::memcpy(mWindowName, name, length + 1);
    return true;
}

bool RenderContext::GetWindowName(char** name) const {
    // Hands out the context's own buffer, so the text changes with SetWindowName and the pointer
    // dies with Close.
    if (name) *name = mWindowName;
    return true;
}

bool RenderContext::SetMultiSampleType(uint32_t type) {
    mMultiSampleType = type;
    return true;
}

bool RenderContext::SetSwapEffect(uint32_t selector) {
    // Written to both places: the member survives the clearing of gPresent on Open, and the direct
    // write lets a reset after a lost device use the new effect.
    mSwapEffect = selector;
    gPresent.SwapEffect = static_cast<D3DSWAPEFFECT>(selector + 1);
    return true;
}

bool RenderContext::SetRefreshRatePreference(int preference) {
    mRefreshRatePreference = preference;
    return true;
}

bool RenderContext::SetAdapter(int ordinal) {
    // Without Direct3D the count is 0 and every ordinal is refused.
    if (ordinal < 0 || ordinal >= GetAdapterCount()) return false;
    mAdapter = ordinal;
    return true;
}

int RenderContext::GetAdapterCount() const {
    IDirect3D8* d3d = ZOLT::GetD3D();
    return d3d ? static_cast<int>(d3d->GetAdapterCount()) : 0;
}

char* RenderContext::GetAdapterName(int ordinal) const {
    IDirect3D8* d3d = ZOLT::GetD3D();
    if (!d3d || ordinal < 0) return nullptr;
    D3DADAPTER_IDENTIFIER8 identifier = {};
    if (FAILED(d3d->GetAdapterIdentifier(static_cast<UINT>(ordinal), D3DENUM_NO_WHQL_LEVEL, &identifier)))
        return nullptr;
    // The caller owns the returned buffer. Its 512 bytes match the Description field, and the last
    // byte is forced to zero so that the text ends inside it.
    char* name = static_cast<char*>(ZOLT::Alloc(512, "ZOLT Adapter Name"));
    if (!name) return nullptr;
    std::memcpy(name, identifier.Description, 512);
    name[511] = '\0';
    return name;
}

bool RenderContext::SetZWriteEnable(bool on) {
    mDepthWrite = on ? 1 : 0;
    // GeoPrimState keeps a state cache of its own, so the change goes through it rather than
    // straight to the device.
    if (gD3DDevice) ZOLT::GeoPrimState::ApplyDepthWrite(on);
    return true;
}

bool RenderContext::SetCullMode(uint32_t mode) {
    mCullMode = mode;
    return true;
}

bool RenderContext::SetZEnable(uint32_t on) {
    mDepthTest = on;
    return true;
}

namespace {
// Keeps a render state in the context and hands it to the device when there is one.
template <typename Field>
bool keepState(Field* field, D3DRENDERSTATETYPE state, uint32_t value) {
    *field = Field(value);
    // Before Open there is no device; the kept value is sent when Open runs through these states.
    if (gD3DDevice) gD3DDevice->SetRenderState(state, value);
    return true;
}
}  // namespace

bool RenderContext::SetDither(bool on) { return keepState(&mDither, D3DRS_DITHERENABLE, on ? 1 : 0); }
bool RenderContext::SetStencilZFail(uint32_t op) { return keepState(&mStencilZFail, D3DRS_STENCILZFAIL, op); }
bool RenderContext::SetStencilPass(uint32_t op) { return keepState(&mStencilPass, D3DRS_STENCILPASS, op); }
bool RenderContext::SetStencilFail(uint32_t op) { return keepState(&mStencilFail, D3DRS_STENCILFAIL, op); }
bool RenderContext::SetStencilFunc(uint32_t func) { return keepState(&mStencilFunc, D3DRS_STENCILFUNC, func); }
bool RenderContext::SetStencilRef(uint32_t ref) { return keepState(&mStencilRef, D3DRS_STENCILREF, ref); }
bool RenderContext::SetStencilMask(uint32_t mask) { return keepState(&mStencilReadMask, D3DRS_STENCILMASK, mask); }
bool RenderContext::SetStencilWriteMask(uint32_t mask) {
    return keepState(&mStencilWriteMask, D3DRS_STENCILWRITEMASK, mask);
}
bool RenderContext::SetStencilEnable(bool on) { return keepState(&mStencilEnable, D3DRS_STENCILENABLE, on ? 1 : 0); }

bool RenderContext::SetColourWriteEnable(uint32_t mask) {
    mColourWriteMask = mask;
    // The mask is kept even if the device lacks the capability; only the device call is left out.
    if (gD3DDevice && (CurrentCaps().PrimitiveMiscCaps & D3DPMISCCAPS_COLORWRITEENABLE))
        gD3DDevice->SetRenderState(D3DRS_COLORWRITEENABLE, mask);
    return true;
}

bool RenderContext::SetSoftwareVertexProcessing(bool on) {
    const int value = on ? 1 : 0;
    // The cached value is shared by all contexts, so repeating a setting costs nothing. A real
    // change also resets the device state and pixel shader caches before the device is switched.
    // Without a device the value is still cached, and Open sets it back to -1.
    if (value != gSoftwareProcessingCache) {
        gSoftwareProcessingCache = value;
        ZOLT::DeviceStateCache::Reset();
        ZOLT::DeviceStateCache::ClearPixelShader();
        if (gD3DDevice) gD3DDevice->SetRenderState(D3DRS_SOFTWAREVERTEXPROCESSING, static_cast<DWORD>(value));
    }
    return true;
}

bool RenderContext::SetLockableBackBuffer() {
    // Takes effect when CreateDevice or ResetDevice next copies mPresentationFlags into gPresent.
    mPresentationFlags |= D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    return true;
}

bool RenderContext::ClearLockableBackBuffer() {
    mPresentationFlags &= ~static_cast<uint32_t>(D3DPRESENTFLAG_LOCKABLE_BACKBUFFER);
    return true;
}

bool RenderContext::SetLostCallback(Callback callback) {
    // Null is accepted, but then nothing slows the loop in HandleDeviceLost, so a replacement
    // should wait briefly as the default does.
    mLostCallback = callback;
    return true;
}

bool RenderContext::SetResetFailedCallback(Callback callback) {
    // Replaces the default, which asks the library window to close; with null a failed reset
    // brings no call.
    mResetFailedCallback = callback;
    return true;
}
