// The graphics library's screen: the window Direct3D presents into, the one
// Direct3D device of the program, its default states, the frame brackets and
// the survival of a lost device. Also the context's fog, gamma, screen-shot
// and back-buffer operations and the format choices device creation needs.
#pragma once
#include <cstdint>

#include "platform/d3d8/d3d8.h"
#include "platform/window.h"

#include "cmn/zolt/Device.h"

namespace ZOLT {
class Device;
class TAR;
class Viewport;
}  // namespace ZOLT

class RenderContext {
public:
    using Callback = void (*)();

    // Display modes.
    enum : uint32_t {
        MODE_FULLSCREEN = 0,         // full screen on the library window
        MODE_WINDOWED = 1,           // windowed on the library window
        MODE_FULLSCREEN_CALLER = 2,  // full screen on the caller's window
        MODE_WINDOWED_CALLER = 3,    // windowed on the caller's window
    };
    static constexpr int kWindowNameCapacity = 256;

    // Made by ZOLT::Device::CreateRenderContext; ZOLT::Device::DestroyRenderContext
    // runs Close before the destructor.
    explicit RenderContext(ZOLT::Device* device);
    ~RenderContext();
    RenderContext(const RenderContext&) = delete;
    RenderContext& operator=(const RenderContext&) = delete;

    // ---- Life cycle ----------------------------------------------------------
    int Open();  // 1 on success, 0 on failure (the context stays usable)
    void Close();
    void BeginFrame();
    void EndFrame();
    void PresentToFirstBackBuffer();
    void HandleDeviceLost();
    // Library internals of opening, used by the capability probe as well.
    HRESULT CreateDevice(bool probing);
    HRESULT ResetDevice();
    bool OpenOnCallerWindow(bool probing);  // display modes 2 and 3

    // ---- Settings ------------------------------------------------------------
    bool SetResolution(float width, float height);
    int GetResolution(float* width, float* height) const;  // returns 0
    bool SetColourDepth(int bits);
    int GetColourDepth() const { return mColourDepth; }
    int GetActualColourDepth() const { return mActualColourDepth; }
    bool SetZBufferDepth(int bits);
    int GetZBufferDepth() const { return mDepthBits; }
    bool SetStencilBits(int bits);
    int GetStencilBits() const { return mStencilBits; }
    bool SetBackBufferCount(int count);
    int GetBackBufferCount() const { return mBackBufferCount; }
    bool SetWaitForVSync(bool wait);
    bool GetWaitForVSync() const { return mWaitForVSync != 0; }
    bool SetDisplayMode(uint32_t mode);
    uint32_t GetDisplayMode() const { return mDisplayMode; }
    bool SetWindowHandle(HWND* window);
    HWND* GetWindowHandle() const { return mCallerWindow; }
    bool SetWindowName(const char* name);
    bool GetWindowName(char** name) const;
    bool SetMultiSampleType(uint32_t type);
    uint32_t GetMultiSampleType() const { return mMultiSampleType; }
    bool SetSwapEffect(uint32_t selector);
    uint32_t GetSwapEffect() const { return mSwapEffect; }
    bool SetRefreshRatePreference(int preference);
    int GetRefreshRatePreference() const { return mRefreshRatePreference; }
    bool SetAdapter(int ordinal);
    int GetAdapter() const { return mAdapter; }
    int GetAdapterCount() const;
    char* GetAdapterName(int ordinal) const;  // 512-byte block the caller frees, or null
    int GetLightCount() const { return mLightCount; }
    bool SetDither(bool on);
    bool GetDither() const { return mDither != 0; }
    bool SetZWriteEnable(bool on);
    bool GetZWriteEnable() const { return mDepthWrite != 0; }
    bool SetCullMode(uint32_t mode);
    uint32_t GetCullMode() const { return mCullMode; }
    bool SetZEnable(uint32_t on);
    uint32_t GetZEnable() const { return mDepthTest; }
    bool SetStencilZFail(uint32_t op);
    uint32_t GetStencilZFail() const { return mStencilZFail; }
    bool SetStencilPass(uint32_t op);
    uint32_t GetStencilPass() const { return mStencilPass; }
    bool SetStencilFail(uint32_t op);
    uint32_t GetStencilFail() const { return mStencilFail; }
    bool SetStencilFunc(uint32_t func);
    uint32_t GetStencilFunc() const { return mStencilFunc; }
    bool SetStencilRef(uint32_t ref);
    uint32_t GetStencilRef() const { return mStencilRef; }
    bool SetStencilMask(uint32_t mask);
    uint32_t GetStencilMask() const { return mStencilReadMask; }
    bool SetStencilWriteMask(uint32_t mask);
    uint32_t GetStencilWriteMask() const { return mStencilWriteMask; }
    bool SetStencilEnable(bool on);
    bool GetStencilEnable() const { return mStencilEnable != 0; }
    bool SetColourWriteEnable(uint32_t mask);
    uint32_t GetColourWriteEnable() const { return mColourWriteMask; }
    bool SetSoftwareVertexProcessing(bool on);
    bool SetLockableBackBuffer();
    bool ClearLockableBackBuffer();
    bool SetLostCallback(Callback callback);
    bool SetResetFailedCallback(Callback callback);
    HRESULT GetLastError() const { return mLastError; }
    uint32_t GetAdapterFormat() const { return mAdapterFormat; }
    uint32_t GetDepthStencilFormat() const { return mDepthStencilFormat; }
    int GetBackBufferIndex() const { return mBackBufferIndex; }
    IDirect3DSurface8* GetBackBufferSurface() const { return mBackBufferSurface; }
    IDirect3DSurface8* GetDepthStencilSurface() const { return mDepthStencilSurface; }

    // ---- Fog, gamma, screen shots, back buffer ----------------------------------
    bool SetGammaRamp(const uint16_t* ramp);  // 3 x 256 entries: red, green, blue
    bool SetGammaScale(float red, float green, float blue);
    bool SetFogEnable(bool on);
    bool GetFogEnable() const { return mFogEnable != 0; }
    bool SetFogTableMode(uint32_t mode);
    uint32_t GetFogTableMode() const { return mFogTableMode; }
    bool SetFogVertexMode(uint32_t mode);
    uint32_t GetFogVertexMode() const { return mFogVertexMode; }
    bool SetFogStart(float start);
    float GetFogStart() const { return mFogStart; }
    bool SetFogEnd(float end);
    float GetFogEnd() const { return mFogEnd; }
    bool SetFogDensity(float density);
    float GetFogDensity() const { return mFogDensity; }
    bool SetFogColour(uint32_t argb);
    uint32_t GetFogColour() const { return mFogColour; }
    uint32_t GetBackBufferFormat() const { return mBackBufferFormat; }
    bool SaveScreenShot(const char* path, bool forceOpaque);
    // The game core's entry: false without a context.
    static bool SaveScreenShot(RenderContext* context, const char* name, int forceOpaque);
    bool SaveFrontBufferBitmap(const char* path);
    void* CopyBackBuffer();  // "Image Buffer" block of width x height x bytes per pixel
    bool ReadBackBuffer(void** block);

    // ---- Screen-region visibility effect -------------------------------------------
    // Adds the texture over the screen, tinted by how much of a small square
    // around (x, y) shows only the far background. 32-bit full screen only.
    bool CreateVisibilityEffect();
    void DestroyVisibilityEffect();
    void DrawVisibilityEffect(ZOLT::TAR* texture, int x, int y, float quadSize, float sampleSize);
    // A 32-bit texture holding that rectangle of the back buffer (clamped to
    // the screen); null when nothing of it is on the screen or on failure.
    ZOLT::TAR* CopyBackBufferRegion(int left, int top, int width, int height);

    // ---- Formats ---------------------------------------------------------------------
    bool ChooseDepthStencilFormat(int adapter, uint32_t deviceType, int* depthBits, int* stencilBits,
                                  uint32_t* format);
    uint32_t FindBackBufferFormat(int adapter, int colourDepth, bool windowed);
    uint32_t FindDepthStencilFormat(int adapter, uint32_t backBufferFormat, int depthBits, int stencilBits);
    bool IsDepthStencilSupported(int adapter, int colourDepth, int depthBits, int stencilBits, bool windowed);
    bool IsMultiSampleSupported(int adapter, int colourDepth, int depthBits, int stencilBits,
                                uint32_t multiSampleType, bool windowed);
    uint32_t FindTextureFormat(int bits) const;
    uint32_t FindRenderTargetFormat(int bits) const;

    // ---- Texture sampling of every TAR ---------------------------------------------------
    void SetFilterOverride(uint32_t filter);
    void ClearFilterOverride();
    int32_t GetFilterOverride() const;  // -1 = none
    void SetMipFilterOverride(uint32_t filter);
    void ClearMipFilterOverride();
    int32_t GetMipFilterOverride() const;  // -1 = none
    void SetMipMapLODBias(uint32_t floatBits);  // 0.0 = none
    void ClearMipMapLODBias();

    // ---- View ports (defined with the view ports) -------------------------------------
    ZOLT::Viewport* CreateViewport();
    void DestroyViewport(ZOLT::Viewport* viewport);
    ZOLT::Viewport* GetActiveViewport() const { return mActiveViewport; }
    void SetActiveViewport(ZOLT::Viewport* viewport) { mActiveViewport = viewport; }
    ZOLT::Viewport* GetViewports() const { return mViewports; }

    // ---- The device's list of contexts -------------------------------------------------
    RenderContext* GetNext() const { return mNext; }
    void SetNext(RenderContext* next) { mNext = next; }
    ZOLT::Device* GetDevice() const { return mDevice; }

private:
    bool OpenFullScreen();  // mode 0
    bool OpenWindowed();    // mode 1
    bool RegisterWindowClass();
    void ForgetWindowOnModeChange();
    bool FillFullScreenParameters(bool probing);
    bool FillWindowParameters();
    void FillCommonParameters();
    void SetDefaultLightsAndMaterial();
    void ResetCaches();
    bool PresentOnce();  // false when the device reported itself lost

public:
    // Fields in the documented order (the private part is the context itself).
    HRESULT mLastError = 0;
    RenderContext* mPrivate;
    RenderContext* mOwner;
    uint32_t mAdapterFormat = 0;
    uint32_t mBackBufferFormat = 0;
    uint32_t mDepthStencilFormat = 0;
    uint32_t mMultiSampleType = 0;
    uint32_t mSwapEffect = 0;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    int32_t mColourDepth = 0;
    int32_t mActualColourDepth = 0;
    int32_t mStencilBits = 0;
    int32_t mDepthBits = 0;
    int32_t mBackBufferCount = 1;
    uint8_t mWaitForVSync = 1;
    uint32_t mCullMode = 3;
    uint8_t mDither = 0;
    uint32_t mDepthTest = 1;
    uint32_t mStencilZFail = 1;
    uint32_t mStencilPass = 1;
    uint32_t mStencilFail = 1;
    uint32_t mStencilFunc = 8;
    uint32_t mStencilRef = 0;
    uint32_t mStencilReadMask = 0xFFFFFFFFu;
    uint32_t mStencilWriteMask = 0xFFFFFFFFu;
    uint32_t mColourWriteMask = 15;
    uint8_t mStencilEnable = 0;
    uint8_t mDepthWrite = 1;
    uint8_t mFogEnable = 0;
    uint32_t mFogTableMode = 0;
    uint32_t mFogVertexMode = 0;
    float mFogStart = 0.0f;
    float mFogEnd = 1.0f;
    float mFogDensity = 1.0f;
    uint32_t mFogColour = 0;
    int32_t mBackBufferIndex = 1;
    int32_t mAdapter = 0;
    int32_t mLightCount = 0;
    int32_t mRefreshRatePreference = 0;
    uint32_t mDisplayMode = 0;
    uint32_t mPreviousDisplayMode = 0xFFFFFFFFu;
    HWND* mCallerWindow = nullptr;
    uint32_t mDeviceType = 1;
    uint8_t mFirstOpen = 1;
    uint32_t mPresentationFlags = 0;
    int32_t mWindowNameCapacity = kWindowNameCapacity;
    char* mWindowName = nullptr;
    uint8_t mClassRegistered = 0;
    Callback mLostCallback;
    Callback mResetFailedCallback;
    IDirect3DSurface8* mBackBufferSurface = nullptr;
    IDirect3DSurface8* mDepthStencilSurface = nullptr;
    ZOLT::Viewport* mViewports = nullptr;
    ZOLT::Viewport* mActiveViewport = nullptr;
    RenderContext* mNext = nullptr;
    ZOLT::Device* mDevice = nullptr;
};

namespace ZOLT {
// Library-wide state of the screen, shared by every context.
IDirect3DDevice8* GetD3DDevice();          // null until the first successful Open
int GetFrameCount();                       // frames presented since the last open or reset
uint32_t GetAvailableTextureMemory();      // 0 without a device
const uint16_t* GetSavedGammaRamp();       // 3 x 256 entries
}  // namespace ZOLT
