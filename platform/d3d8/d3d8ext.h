// What the Linux device offers beyond the Direct3D 8 shape: choosing the back
// end, turning SDL windows into device-window handles, simulating a lost
// device, the null back end's call log and configuration, resource counts and
// data path counters.
#pragma once
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/d3d8/d3d8.h"

struct SDL_Window;

// ---- Back end --------------------------------------------------------------
enum class D3D8Backend { GL, Null };
void D3D8_SetBackend(D3D8Backend backend);  // affects later Direct3DCreate8 calls
D3D8Backend D3D8_GetBackend();

// ---- Present pacing ----------------------------------------------------------------
// A present returns no earlier than a period after the one before: the
// display's rate on the gl back end, D3D8NullConfig::presentPeriodMicroseconds
// on the null one. Benchmarks that time frames turn it off, so that a present
// returns as soon as its work is done. On by default; read at every present.
void D3D8_SetPresentPacing(bool on);
bool D3D8_GetPresentPacing();

// ---- Device windows ----------------------------------------------------------
// The gl back end draws into the SDL window named by the handle, which must have
// been created with SDL_WINDOW_OPENGL. The null back end accepts any handle.
D3DHWND D3D8_WindowHandle(SDL_Window* window);
SDL_Window* D3D8_WindowFromHandle(D3DHWND handle);

// ---- Device loss ---------------------------------------------------------------
// From now on Present answers D3DERR_DEVICELOST. TestCooperativeLevel answers
// D3DERR_DEVICELOST for the next `lostPolls` calls; after that, with
// `needsReset` it answers D3DERR_DEVICENOTRESET until a Reset succeeds, and
// without it the device comes back by itself (D3D_OK). Reset is refused while
// default-pool resources or references to the device's own surfaces remain.
HRESULT D3D8_SimulateDeviceLoss(IDirect3DDevice8* device, int lostPolls = 0, bool needsReset = true);

// Makes the back end's storage of a render-target or depth-stencil surface
// unusable, as a driver losing it would: setting it as a target, and clearing
// or drawing while it is one, then fail with D3DERR_NOTAVAILABLE. The null
// back end has no such storage and answers D3DERR_INVALIDCALL.
HRESULT D3D8_SimulateLostStorage(IDirect3DSurface8* surface);

// ---- Data path counters ------------------------------------------------------------
// What the gl back end has sent to OpenGL since the device was made, so tests
// can check that unchanged data is not sent again; what the null back end did
// to keep the presented picture.
struct D3D8DataStats {
    uint64_t bufferObjects = 0;    // GL buffer objects made for vertex and index buffers
    uint64_t bufferBytes = 0;      // bytes written into them
    uint64_t streamedBytes = 0;    // bytes streamed for single draws (user memory, converted vertices)
    uint64_t textureCopies = 0;    // GL textures made from texture memory (one per palette when paletted)
    uint64_t texelsUploaded = 0;   // texels sent into them
    uint64_t drawCalls = 0;        // draws sent to OpenGL
    // Errors OpenGL flagged for the back end's own calls (none is expected);
    // the first one's code. The first is also reported on stderr.
    uint64_t glErrors = 0;
    uint32_t firstGlError = 0;
    // Null back end: bytes of presented pictures copied out of the back
    // buffer (when it was written in part after a Present), and pixels
    // decoded for GetFrontBuffer.
    uint64_t frontBytesCopied = 0;
    uint64_t frontPixelsDecoded = 0;
};
HRESULT D3D8_GetDataStats(IDirect3DDevice8* device, D3D8DataStats* stats);

// ---- Resource counts --------------------------------------------------------------
struct D3D8ResourceCounts {
    uint32_t textures = 0;
    uint32_t surfaces = 0;  // image and depth-stencil surfaces made by the caller
    uint32_t vertexBuffers = 0;
    uint32_t indexBuffers = 0;
    uint32_t vertexShaders = 0;
    uint32_t pixelShaders = 0;
    uint32_t defaultPool = 0;  // live resources that block a Reset
};
HRESULT D3D8_GetResourceCounts(IDirect3DDevice8* device, D3D8ResourceCounts* counts);

// ---- Null back end: call log ---------------------------------------------------------
// Each call of the null device (and of its Direct3D object) is one entry: the
// operation's name and its numeric arguments (floats by their bits, objects by
// a serial number, null objects as 0). With D3D8NullConfig::keepDrawData set,
// user-pointer draws also keep a copy of their vertices, and SetTransform its matrix.
struct D3D8Call {
    const char* name = "";
    uint32_t args[8] = {};
    int argCount = 0;
    std::vector<uint8_t> data;

    std::string Text() const;  // "SetRenderState(27,1)"
    bool Is(const char* callName) const;
};

class D3D8CallLog {
public:
    void Add(const char* name, std::initializer_list<uint32_t> args);
    // Copies the bytes into the last entry's data.
    void AttachData(const void* bytes, size_t size);
    void Clear() { mCalls.clear(); }
    size_t Size() const { return mCalls.size(); }
    const D3D8Call& operator[](size_t index) const { return mCalls[index]; }
    const std::vector<D3D8Call>& Calls() const { return mCalls; }
    size_t Count(const char* name) const;
    std::vector<D3D8Call> Filter(const char* name) const;
    std::vector<std::string> Texts() const;
    std::vector<std::string> Texts(const char* name) const;

private:
    std::vector<D3D8Call> mCalls;
};

D3D8CallLog& D3D8_CallLog();  // shared by every null device and Direct3D object

// The serial number the log uses for an object (0 for null).
uint32_t D3D8_ObjectId(IUnknown8* object);

// ---- Null back end: configuration ------------------------------------------------------
// What the null Direct3D object reports. Tests change it before creating the
// Direct3D object or the device; D3D8_ResetNullConfig restores the defaults,
// which answer as the gl back end does on a 1024 x 768 32-bit desktop.
struct D3D8NullConfig {
    UINT adapterCount = 1;
    D3DADAPTER_IDENTIFIER8 identifier = {};
    D3DDISPLAYMODE desktop = {};
    std::vector<D3DDISPLAYMODE> modes;
    D3DCAPS8 caps = {};
    UINT textureMemory = 0;  // bytes the default pool may hold
    // Copy the vertices of user-pointer draws into the call log (D3D8Call::data).
    bool keepDrawData = false;
    // Present holds frames this far apart (microseconds), as a display's
    // refresh would, so that a game running in real time does not spin a
    // core; 0: Present returns at once.
    UINT presentPeriodMicroseconds = 0;

    // Optional overrides; without them the standard rules of the gl back end apply.
    std::function<HRESULT(UINT adapter, D3DFORMAT display, D3DFORMAT backBuffer, BOOL windowed)> checkDeviceType;
    std::function<HRESULT(UINT adapter, D3DFORMAT adapterFormat, DWORD usage, D3DRESOURCETYPE type,
                          D3DFORMAT format)>
        checkDeviceFormat;
    std::function<HRESULT(UINT adapter, D3DFORMAT adapterFormat, D3DFORMAT renderTarget, D3DFORMAT depth)>
        checkDepthStencilMatch;
    // Runs before a device is made; a failure result is returned by CreateDevice.
    std::function<HRESULT(UINT adapter, DWORD behaviorFlags, const D3DPRESENT_PARAMETERS& parameters)> createDevice;
    // Replaces the answer of ValidateDevice.
    std::function<HRESULT(DWORD* passes)> validateDevice;
};
D3D8NullConfig& D3D8_NullConfig();
void D3D8_ResetNullConfig();
