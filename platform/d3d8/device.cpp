// The part of the device both back ends share: every argument check, the state
// the device holds, resource bookkeeping, device loss and the call log.
#include "platform/d3d8/device.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <thread>

#include "platform/d3d8/format.h"

namespace {
// One switch for the whole process, read by each FramePacer on each Wait. Relaxed order is enough
// because no other data is published through the flag; a change simply shows up at some later
// Wait.
std::atomic<bool> gPresentPacing{true};
}

void D3D8_SetPresentPacing(bool on) { gPresentPacing.store(on, std::memory_order_relaxed); }
bool D3D8_GetPresentPacing() { return gPresentPacing.load(std::memory_order_relaxed); }

namespace d3d8impl {

// Sleeps until the next frame's deadline. The new deadline is counted from the old one, not from
// the moment the thread woke, so oversleeping does not add up. With a period of 16 ms, mNext at
// 100 and now at 90, it sleeps until 100 and sets 116 even if it woke at 101.
void FramePacer::Wait() {
    if (mPeriod.count() <= 0) return;
    if (!D3D8_GetPresentPacing()) {
        // With the deadline cleared, the first Wait after pacing is switched on again takes the
        // else branch and starts a fresh schedule.
        mNext = {};
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    // A deadline already past, or more than two periods ahead, is not waited for; the schedule
    // restarts from now. A late frame is thus not followed by a burst of short ones, and with a 16
    // ms period a deadline 40 ms away causes no sleep.
    if (mNext > now && mNext - now <= 2 * mPeriod) {
        std::this_thread::sleep_until(mNext);
        mNext += mPeriod;
    } else {
        mNext = now + mPeriod;
    }
}

namespace {

// 256 MiB for a single resource, whatever its pool: FitsVideoMemory tests this before it looks at
// the pool.
constexpr size_t kLargestResource = 256u << 20;  // larger requests answer out of video memory

D3DMATRIX Identity() {
    D3DMATRIX m;
    std::memset(&m, 0, sizeof m);
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

// Takes the pointer out of the list and keeps the order of the rest. The object itself is not
// deleted, and an item that is not listed changes nothing.
template <typename T>
void Erase(std::vector<T*>& list, T* item) {
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

// Relies on the enum running without gaps from D3DPT_POINTLIST (1) to D3DPT_TRIANGLEFAN (6), so 0
// and 7 are refused.
bool ValidPrimitive(D3DPRIMITIVETYPE type) { return type >= D3DPT_POINTLIST && type <= D3DPT_TRIANGLEFAN; }

bool ValidPool(D3DPOOL pool) {
    return pool == D3DPOOL_DEFAULT || pool == D3DPOOL_MANAGED || pool == D3DPOOL_SYSTEMMEM;
}

bool HasStencil(D3DFORMAT format) {
    return format == D3DFMT_D24S8 || format == D3DFMT_D15S1 || format == D3DFMT_D24X4S4;
}

// Scans a token stream for its end token; false when none is found within the limit.
bool HasEndToken(const DWORD* tokens, DWORD endToken, size_t limit) {
    // The limit counts tokens, not bytes. Reading stops at the first match, so a stream whose end
    // token is the tenth DWORD has exactly ten read.
    for (size_t i = 0; i < limit; ++i)
        if (tokens[i] == endToken) return true;
    return false;
}

// Index of the i-th index of an index array.
inline UINT IndexAt(const void* indices, bool index32, UINT i) {
    // The copy through memcpy allows for an index array that is not aligned to its element size,
    // which a caller's pointer may well not be.
    if (index32) {
        uint32_t v;
        std::memcpy(&v, static_cast<const uint8_t*>(indices) + i * 4u, 4);
        return v;
    }
    uint16_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(indices) + i * 2u, 2);
    return v;
}

// True when every index lies in [first, first + number). Testing index < first beforehand keeps
// the subtraction from wrapping, and first + number, which could overflow, is never formed. With
// first 10 and number 5, index 14 gives 4 and passes, 15 gives 5 and fails. A count of zero
// passes.
bool IndicesInRange(const void* indices, bool index32, UINT count, UINT first, UINT number) {
    for (UINT i = 0; i < count; ++i) {
        const UINT index = IndexAt(indices, index32, i);
        if (index < first || index - first >= number) return false;
    }
    return true;
}

// A display mode carries no alpha, so the two alpha formats turn into the X formats of the same
// layout; other formats are returned unchanged.
D3DFORMAT DisplayFormatOf(D3DFORMAT backBuffer) {
    if (backBuffer == D3DFMT_A8R8G8B8) return D3DFMT_X8R8G8B8;
    if (backBuffer == D3DFMT_A1R5G5B5) return D3DFMT_X1R5G5B5;
    return backBuffer;
}

}  // namespace

// Walks the vertex components in the fixed order FVF prescribes and adds up their sizes, so each
// offset is the size so far. For XYZ, NORMAL and one two-float texture set: normal at 12, texture
// at 24, size 32. Only the last lines set size and valid; an early return may leave other fields
// filled in, so callers must test valid before using any of them.
VertexLayout LayoutOf(DWORD fvf) {
    VertexLayout l;
    if (fvf & (D3DFVF_RESERVED0 | D3DFVF_RESERVED2)) return l;
    UINT size;
    switch (fvf & D3DFVF_POSITION_MASK) {
    case D3DFVF_XYZ: size = 12; break;
    case D3DFVF_XYZRHW: size = 16; l.rhw = true; break;
    // Each blend weight adds one float to the 12 bytes of x, y and z: XYZB1 is 16 bytes, XYZB5 is
    // 32.
    case D3DFVF_XYZB1: size = 16; break;
    case D3DFVF_XYZB2: size = 20; break;
    case D3DFVF_XYZB3: size = 24; break;
    case D3DFVF_XYZB4: size = 28; break;
    case D3DFVF_XYZB5: size = 32; break;
    default: return l;
    }
    if (fvf & D3DFVF_NORMAL) {
        // Vertices that are already transformed are not lit, so a normal next to XYZRHW makes the
        // code invalid.
        if (l.rhw) return l;
        l.normal = static_cast<int>(size);
        size += 12;
    }
    if (fvf & D3DFVF_PSIZE) {
        l.pointSize = static_cast<int>(size);
        size += 4;
    }
    if (fvf & D3DFVF_DIFFUSE) {
        l.diffuse = static_cast<int>(size);
        size += 4;
    }
    if (fvf & D3DFVF_SPECULAR) {
        l.specular = static_cast<int>(size);
        size += 4;
    }
    l.texCount = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    // The count field is four bits wide and can say up to 15, while at most eight sets exist; the
    // test also bounds the loop that fills the arrays below.
    if (l.texCount > 8) return l;
    for (UINT i = 0; i < l.texCount; ++i) {
        // Two bits per set, from bit 16 up, choose the number of floats, and the code is not the
        // number itself: 0 means 2, 1 means 3, 2 means 4 and 3 means 1. An FVF of 0x00040000 thus
        // gives set 1 three floats, while sets whose bits are zero have the usual two.
        static const int kFloats[4] = {2, 3, 4, 1};
        const int floats = kFloats[(fvf >> (16 + 2 * i)) & 3];
        l.texOffset[i] = static_cast<int>(size);
        l.texSize[i] = floats;
        size += static_cast<UINT>(floats) * 4;
    }
    l.size = size;
    l.valid = true;
    return l;
}

// Number of vertices, or indices, that a draw consumes: four triangles take 12 as a list and 6 as
// a strip or fan. Zero primitives of a strip or fan still yield 2, so the result does not tell
// whether there is anything to draw. The arithmetic is 32-bit.
UINT VerticesForPrimitives(D3DPRIMITIVETYPE type, UINT primitives) {
    switch (type) {
    case D3DPT_POINTLIST: return primitives;
    case D3DPT_LINELIST: return primitives * 2;
    case D3DPT_LINESTRIP: return primitives + 1;
    case D3DPT_TRIANGLELIST: return primitives * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return primitives + 2;
    }
    return 0;
}

// ---- Life ------------------------------------------------------------------------

Device::Device(Direct3D* direct3d, UINT adapter, D3DHWND focusWindow, DWORD behaviorFlags, D3D8CallLog* log)
    : mDirect3D(direct3d),
      mLog(log),
      mId(NextObjectId()),
      mAdapter(adapter),
      mFocusWindow(focusWindow),
      mBehavior(behaviorFlags),
      mView(Identity()),
      mProjection(Identity()),
      mWorld(256, Identity()) {
    // The device keeps its Direct3D object alive; the destructor gives this reference back.
    mDirect3D->AddRef();
    // A copy, since Create lets the back end change the figures for this device.
    mCaps = direct3d->Adapter().caps;
    mTextureTransforms.fill(Identity());
    for (int i = 0; i < 256; ++i) {
        // Multiplying by 257 spreads 0..255 evenly over 0..65535 (1 becomes 257, 255 becomes
        // 65535), which makes the starting ramp a straight line.
        const WORD v = static_cast<WORD>(i * 257);
        mGamma.red[i] = mGamma.green[i] = mGamma.blue[i] = v;
    }
}

Device::~Device() { mDirect3D->Release(); }

// The order matters: the back end must exist before it is asked for caps or surfaces, the surfaces
// are sized from mPresent, and SetDefaultState points the render target and depth buffer at them.
// The first failure is returned at once and the later steps do not run.
HRESULT Device::Create(const D3DPRESENT_PARAMETERS& parameters) {
    mPresent = parameters;
    HRESULT hr = BackendCreate(parameters);
    if (FAILED(hr)) return hr;
    BackendCaps(&mCaps);
    // Set after BackendCaps, which is handed the whole structure and may have overwritten it.
    mCaps.AdapterOrdinal = mAdapter;
    hr = MakeImplicitSurfaces();
    if (FAILED(hr)) return hr;
    SetDefaultState();
    return D3D_OK;
}

// Builds the back buffer and, if asked for, the depth buffer from mPresent, which must already
// hold the final sizes and formats. Neither goes through ResourceAdded or into mSurfaceList, so
// they do not count as default-pool resources that would block Reset.
HRESULT Device::MakeImplicitSurfaces() {
    const UINT w = mPresent.BackBufferWidth, h = mPresent.BackBufferHeight;
    try {
        mBackBuffer.reset(new Surface(this, SurfaceKind::BackBuffer, w, h, mPresent.BackBufferFormat,
                                      D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, nullptr, 0));
        if (mPresent.EnableAutoDepthStencil) {
            mAutoDepth.reset(new Surface(this, SurfaceKind::DepthStencil, w, h, mPresent.AutoDepthStencilFormat,
                                         D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, nullptr, 0));
            // Zero means nobody but the device holds the surface. Reset takes any count above zero
            // as a reference the application still has to release.
            mAutoDepth->mRefs = 0;
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    for (Surface* s : {mBackBuffer.get(), mAutoDepth.get()}) {
        if (!s) continue;
        if (!BackendCreateSurface(s)) return D3DERR_OUTOFVIDEOMEMORY;
        // A surface whose contents the back end keeps needs no memory here; ReadRaw and WriteRaw
        // send such surfaces to the back end.
        if (!s->mBackendContents && !s->AllocateMemory()) return E_OUTOFMEMORY;
    }
    return D3D_OK;
}

void Device::DropImplicitSurfaces() {
    // The back end is told while the surface objects still exist, since it is passed pointers to
    // them.
    if (mBackBuffer) BackendDestroySurface(mBackBuffer.get());
    if (mAutoDepth) BackendDestroySurface(mAutoDepth.get());
    mBackBuffer.reset();
    mAutoDepth.reset();
}

// Shared by Create and Reset. Palettes, shader objects, shader constants and the gamma ramp are
// not touched, so they outlive a Reset, while bindings, lights, transforms and render states do
// not.
void Device::SetDefaultState() {
    DWORD* rs = mRenderStates.data();
    // States not named below start at zero. The table holds DWORDs, so states that are floats are
    // stored as the bits of the float.
    mRenderStates.fill(0);
    const DWORD one = FloatBits(1.0f);
    // Depth testing starts on only when the device made its own depth buffer.
    rs[D3DRS_ZENABLE] = mPresent.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
    rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
    rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    rs[D3DRS_ZWRITEENABLE] = TRUE;
    rs[D3DRS_LASTPIXEL] = TRUE;
    rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    rs[D3DRS_CULLMODE] = D3DCULL_CCW;
    rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_FOGSTART] = FloatBits(0.0f);
    rs[D3DRS_FOGEND] = one;
    rs[D3DRS_FOGDENSITY] = one;
    rs[D3DRS_STENCILFAIL] = D3DSTENCILOP_KEEP;
    rs[D3DRS_STENCILZFAIL] = D3DSTENCILOP_KEEP;
    rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
    rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_STENCILMASK] = 0xFFFFFFFF;
    rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFF;
    rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
    rs[D3DRS_CLIPPING] = TRUE;
    rs[D3DRS_LIGHTING] = TRUE;
    rs[D3DRS_COLORVERTEX] = TRUE;
    rs[D3DRS_LOCALVIEWER] = TRUE;
    rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
    rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
    rs[D3DRS_AMBIENTMATERIALSOURCE] = D3DMCS_MATERIAL;
    rs[D3DRS_EMISSIVEMATERIALSOURCE] = D3DMCS_MATERIAL;
    rs[D3DRS_SOFTWAREVERTEXPROCESSING] = (mBehavior & D3DCREATE_SOFTWARE_VERTEXPROCESSING) ? TRUE : FALSE;
    rs[D3DRS_POINTSIZE] = one;
    rs[D3DRS_POINTSIZE_MIN] = FloatBits(0.0f);
    rs[D3DRS_POINTSCALE_A] = one;
    rs[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
    rs[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFF;
    rs[D3DRS_PATCHSEGMENTS] = one;
    rs[D3DRS_POINTSIZE_MAX] = FloatBits(64.0f);
    rs[D3DRS_COLORWRITEENABLE] = 0xF;
    rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;

    for (DWORD stage = 0; stage < D3D8_MAX_TEXTURE_STAGES; ++stage) {
        auto& s = mStageStates[stage];
        s.fill(0);
        // Only stage 0 starts enabled. The disabled stage 1 ends the chain, whatever the later
        // stages hold.
        s[D3DTSS_COLOROP] = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        s[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        s[D3DTSS_COLORARG2] = D3DTA_CURRENT;
        s[D3DTSS_ALPHAOP] = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        s[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        s[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        // Each stage starts out reading the texture coordinate set of its own number.
        s[D3DTSS_TEXCOORDINDEX] = stage;
        s[D3DTSS_ADDRESSU] = D3DTADDRESS_WRAP;
        s[D3DTSS_ADDRESSV] = D3DTADDRESS_WRAP;
        s[D3DTSS_ADDRESSW] = D3DTADDRESS_WRAP;
        s[D3DTSS_MAGFILTER] = D3DTEXF_POINT;
        s[D3DTSS_MINFILTER] = D3DTEXF_POINT;
        s[D3DTSS_MIPFILTER] = D3DTEXF_NONE;
        s[D3DTSS_MAXANISOTROPY] = 1;
        s[D3DTSS_COLORARG0] = D3DTA_CURRENT;
        s[D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
        s[D3DTSS_RESULTARG] = D3DTA_CURRENT;
        mDirtyStages[stage].set();
    }
    mView = mProjection = Identity();
    mTextureTransforms.fill(Identity());
    std::fill(mWorld.begin(), mWorld.end(), Identity());
    mMaterial = {};
    mLights.clear();
    // Bindings are plain pointers that hold no reference, so clearing them releases nothing.
    mTextures.fill(nullptr);
    mStreams.fill(Stream{});
    mIndices = nullptr;
    mBaseVertex = 0;
    mVertexShader = 0;
    mPixelShader = 0;
    // Needs the surfaces from MakeImplicitSurfaces, which must run first. After a Reset this
    // replaces the pointers to the surfaces that were dropped.
    mRenderTarget = mBackBuffer.get();
    mDepthStencil = mAutoDepth.get();
    mViewport = {0, 0, mPresent.BackBufferWidth, mPresent.BackBufferHeight, 0.0f, 1.0f};
    mInScene = false;
    // Everything is marked as changed, because the back end cannot know which of its settings
    // still match these values.
    mDirtyStates.set();
    mDirtyTransforms = mDirtyLights = mDirtyMaterial = mDirtyViewport = mDirtyTarget = mDirtyTextures = true;
}

// Only the null device keeps a log; calls naming objects check for it first,
// as looking an object's id up is a chain of casts on every draw's bindings.
void Device::Log(const char* name, std::initializer_list<uint32_t> args) {
    if (mLog) mLog->Add(name, args);
}

// ---- Device and presentation -------------------------------------------------------

HRESULT Device::TestCooperativeLevel() {
    Log("TestCooperativeLevel", {});
    // Steps a lost device towards recovery, one poll at a time. After SimulateLoss(2, true) the
    // answers are DEVICELOST, DEVICELOST, then DEVICENOTRESET until a Reset succeeds; with
    // needsReset false the third poll answers D3D_OK and the device works again.
    switch (mLoss) {
    case LossState::None: return D3D_OK;
    case LossState::Lost:
        // Polling here is what uses the count up. Reset does not lower it and answers DEVICELOST
        // while any of it is left.
        if (mLostPolls > 0) {
            --mLostPolls;
            return D3DERR_DEVICELOST;
        }
        if (!mNeedsReset) {
            mLoss = LossState::None;
            return D3D_OK;
        }
        mLoss = LossState::NotReset;
        return D3DERR_DEVICENOTRESET;
    case LossState::NotReset: return D3DERR_DEVICENOTRESET;
    }
    return D3D_OK;
}

UINT Device::GetAvailableTextureMem() {
    Log("GetAvailableTextureMem", {});
    const size_t budget = mDirect3D->Adapter().textureMemory;
    // Comparing first keeps the unsigned subtraction from wrapping. A budget of 0 reports no free
    // memory here, although FitsVideoMemory takes it as no limit.
    return budget > mDefaultPoolBytes ? static_cast<UINT>(budget - mDefaultPoolBytes) : 0;
}

HRESULT Device::GetDirect3D(IDirect3D8** direct3d) {
    Log("GetDirect3D", {});
    if (!direct3d) return D3DERR_INVALIDCALL;
    // The caller receives a reference of its own and has to release it.
    mDirect3D->AddRef();
    *direct3d = mDirect3D;
    return D3D_OK;
}

HRESULT Device::GetDeviceCaps(D3DCAPS8* caps) {
    Log("GetDeviceCaps", {});
    if (!caps) return D3DERR_INVALIDCALL;
    *caps = mCaps;
    return D3D_OK;
}

HRESULT Device::GetDisplayMode(D3DDISPLAYMODE* mode) {
    Log("GetDisplayMode", {});
    if (!mode) return D3DERR_INVALIDCALL;
    // A windowed device shows the desktop's mode. Full screen, the back buffer's size and format
    // are the mode, and a refresh rate left at 0 is reported as 60.
    if (mPresent.Windowed) {
        *mode = mDirect3D->Adapter().desktop;
    } else {
        const UINT rate = mPresent.FullScreen_RefreshRateInHz ? mPresent.FullScreen_RefreshRateInHz : 60;
        *mode = {mPresent.BackBufferWidth, mPresent.BackBufferHeight, rate, DisplayFormatOf(mPresent.BackBufferFormat)};
    }
    return D3D_OK;
}

HRESULT Device::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* parameters) {
    Log("GetCreationParameters", {});
    if (!parameters) return D3DERR_INVALIDCALL;
    *parameters = {mAdapter, D3DDEVTYPE_HAL, mFocusWindow, mBehavior};
    return D3D_OK;
}

// Runs in two parts. Up to the check of outstanding references nothing is destroyed, so a refusal
// there leaves the old surfaces in place. After that the surfaces are dropped, the back end reset
// and new ones made. A failure in either part leaves the device in NotReset, where Present fails
// and draws are dropped until a Reset succeeds.
HRESULT Device::Reset(D3DPRESENT_PARAMETERS* pp) {
    Log("Reset", {pp ? pp->BackBufferWidth : 0u, pp ? pp->BackBufferHeight : 0u,
                  pp ? static_cast<uint32_t>(pp->BackBufferFormat) : 0u, pp ? static_cast<uint32_t>(pp->Windowed) : 0u});
    if (!pp) return D3DERR_INVALIDCALL;
    if (mLoss == LossState::Lost && mLostPolls > 0) return D3DERR_DEVICELOST;
    // Everything in the default pool and every reference to the device's own
    // surfaces must be gone first.
    const bool outstanding = mDefaultPoolCount > 0 || (mBackBuffer && mBackBuffer->mRefs > 0) ||
                             (mAutoDepth && mAutoDepth->mRefs > 0);
    // CompletePresentation fills in a copy, so the caller's structure changes only when the whole
    // Reset succeeds.
    D3DPRESENT_PARAMETERS completed = *pp;
    if (outstanding || FAILED(mDirect3D->CompletePresentation(mAdapter, mFocusWindow, &completed))) {
        mLoss = LossState::NotReset;
        return D3DERR_INVALIDCALL;
    }
    // The old surfaces belong to the old back-end state and have to go before BackendReset
    // replaces it.
    DropImplicitSurfaces();
    HRESULT hr = BackendReset(completed);
    if (SUCCEEDED(hr)) {
        // Set between the two steps because MakeImplicitSurfaces reads its sizes and formats from
        // mPresent, which keeps the old values if BackendReset fails.
        mPresent = completed;
        hr = MakeImplicitSurfaces();
    }
    if (FAILED(hr)) {
        mLoss = LossState::NotReset;
        return hr;
    }
    *pp = completed;
    // Comes after the surfaces are made, as it takes their addresses for the render target and
    // depth buffer.
    SetDefaultState();
    mLoss = LossState::None;
    mLostPolls = 0;
    return D3D_OK;
}

HRESULT Device::Present(const RECT* sourceRect, const RECT* destRect, D3DHWND destWindowOverride,
                        const void* dirtyRegion) {
    Log("Present", {sourceRect ? 1u : 0u, destRect ? 1u : 0u, destWindowOverride, dirtyRegion ? 1u : 0u});
    // NotReset is reported as DEVICELOST too; TestCooperativeLevel is the call that tells the two
    // states apart.
    if (mLoss != LossState::None) return D3DERR_DEVICELOST;
    // Not allowed between BeginScene and EndScene. The rectangles, window and region only reach
    // the log: BackendPresent takes no arguments.
    if (mInScene) return D3DERR_INVALIDCALL;
    return BackendPresent();
}

HRESULT Device::GetBackBuffer(UINT backBuffer, D3DBACKBUFFER_TYPE type, IDirect3DSurface8** surface) {
    Log("GetBackBuffer", {backBuffer, type});
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    // One buffer stands for all of them: the device draws into it and presents it.
    if (backBuffer >= mPresent.BackBufferCount || type != D3DBACKBUFFER_TYPE_MONO || !mBackBuffer)
        return D3DERR_INVALIDCALL;
    // Until the caller releases this reference, Reset counts it as outstanding and refuses.
    mBackBuffer->AddRef();
    *surface = mBackBuffer.get();
    return D3D_OK;
}

void Device::SetGammaRamp(DWORD flags, const D3DGAMMARAMP* ramp) {
    Log("SetGammaRamp", {flags});
    if (!ramp) return;
    // Kept so that GetGammaRamp can answer from here without asking the back end.
    mGamma = *ramp;
    BackendSetGamma(mGamma);
}

void Device::GetGammaRamp(D3DGAMMARAMP* ramp) {
    Log("GetGammaRamp", {});
    if (ramp) *ramp = mGamma;
}

// ---- Resources ------------------------------------------------------------------------

void Device::ResourceAdded(D3DPOOL pool, size_t bytes) {
    // Each resource counts as a reference on the device, in every pool. ResourceRemoved undoes
    // only the pool figures below, not this count.
    ++mRefs;
    if (pool == D3DPOOL_DEFAULT) {
        ++mDefaultPoolCount;
        mDefaultPoolBytes += bytes;
    }
}

void Device::ResourceRemoved(D3DPOOL pool, size_t bytes) {
    if (pool == D3DPOOL_DEFAULT) {
        --mDefaultPoolCount;
        // Clamped so that the total stops at zero; an unsigned wrap would make every later
        // default-pool request look too large.
        mDefaultPoolBytes -= std::min(bytes, mDefaultPoolBytes);
    }
}

// The size limit applies to all pools, the adapter's budget to the default pool only, and a budget
// of 0 means unlimited. With a budget of 64 MiB and 60 in use, 4 more fit and 5 do not.
bool Device::FitsVideoMemory(D3DPOOL pool, size_t bytes) const {
    if (bytes > kLargestResource) return false;
    if (pool != D3DPOOL_DEFAULT) return true;
    const size_t budget = mDirect3D->Adapter().textureMemory;
    return budget == 0 || mDefaultPoolBytes + bytes <= budget;
}

// The display format that resource formats are checked against: the desktop's when windowed,
// otherwise that of the full-screen mode.
D3DFORMAT Device::AdapterFormat() const {
    return mPresent.Windowed ? mDirect3D->Adapter().desktop.Format : DisplayFormatOf(mPresent.BackBufferFormat);
}

// Works from cheap checks to costly steps: arguments, format, object, budget, back end, then
// memory for each level. Each failure after the object exists undoes the steps before it, and only
// a finished texture is listed, counted and handed out, so *texture stays null on every error.
HRESULT Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DTexture8** texture) {
    Log("CreateTexture", {width, height, levels, usage, format, pool});
    if (!texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (width == 0 || height == 0 || width > mCaps.MaxTextureWidth || height > mCaps.MaxTextureHeight)
        return D3DERR_INVALIDCALL;
    if (usage & ~static_cast<DWORD>(D3DUSAGE_RENDERTARGET | D3DUSAGE_DYNAMIC)) return D3DERR_INVALIDCALL;
    // Render target textures may live only in the default pool.
    if (!ValidPool(pool) || ((usage & D3DUSAGE_RENDERTARGET) && pool != D3DPOOL_DEFAULT)) return D3DERR_INVALIDCALL;
    if (FAILED(mDirect3D->DoCheckDeviceFormat(mAdapter, D3DDEVTYPE_HAL, AdapterFormat(), usage & D3DUSAGE_RENDERTARGET,
                                              D3DRTYPE_TEXTURE, format)))
        return D3DERR_INVALIDCALL;
    UINT maxLevels = 1;
    // One level for each halving of the longer side down to 1, plus the top level: 256 by 64 is
    // halved eight times and gets 9 levels. A request for 0 levels means this full chain, and more
    // than it is refused.
    for (UINT size = std::max(width, height); size > 1; size >>= 1) ++maxLevels;
    if (levels == 0) levels = maxLevels;
    if (levels > maxLevels) return D3DERR_INVALIDCALL;

    Texture* t;
    try {
        t = new Texture(this, width, height, levels, usage, format, pool);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // Checked after construction because the texture object is what knows its total size over all
    // levels.
    if (!FitsVideoMemory(pool, t->mBytes)) {
        delete t;
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    if (!BackendCreateTexture(t)) {
        delete t;
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    for (auto& level : t->mLevels) {
        // Levels held by the back end need no memory here. If one allocation fails, the back end's
        // texture is destroyed before the object it was made for.
        if (!level->mBackendContents && !level->AllocateMemory()) {
            BackendDestroyTexture(t);
            delete t;
            return pool == D3DPOOL_DEFAULT ? D3DERR_OUTOFVIDEOMEMORY : E_OUTOFMEMORY;
        }
    }
    // Listing and counting come last, so the failure paths above have no bookkeeping to undo.
    mTextureList.push_back(t);
    ResourceAdded(pool, t->mBytes);
    *texture = t;
    return D3D_OK;
}

HRESULT Device::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                   IDirect3DVertexBuffer8** vertexBuffer) {
    Log("CreateVertexBuffer", {length, usage, fvf, pool});
    if (!vertexBuffer) return D3DERR_INVALIDCALL;
    *vertexBuffer = nullptr;
    if (length == 0 || !ValidPool(pool)) return D3DERR_INVALIDCALL;
    if (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) return D3DERR_INVALIDCALL;
    // An FVF of 0 declares no layout and any length is accepted. Otherwise at least one whole
    // vertex must fit: XYZ with DIFFUSE needs 16 bytes, so a length of 12 is refused.
    if (fvf != 0) {
        const VertexLayout layout = LayoutOf(fvf);
        if (!layout.valid || length < layout.size) return D3DERR_INVALIDCALL;
    }
    // The size of a buffer is known up front, so unlike a texture it is checked before anything is
    // allocated.
    if (!FitsVideoMemory(pool, length)) return D3DERR_OUTOFVIDEOMEMORY;
    VertexBuffer* b;
    try {
        b = new VertexBuffer(this, length, usage, fvf, pool);
    } catch (const std::bad_alloc&) {
        // The same failure is reported as the pool the caller asked for would have it: out of
        // video memory for the default pool, out of memory for the others.
        return pool == D3DPOOL_DEFAULT ? D3DERR_OUTOFVIDEOMEMORY : E_OUTOFMEMORY;
    }
    mVertexBufferList.push_back(b);
    ResourceAdded(pool, length);
    *vertexBuffer = b;
    return D3D_OK;
}

HRESULT Device::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DIndexBuffer8** indexBuffer) {
    Log("CreateIndexBuffer", {length, usage, format, pool});
    if (!indexBuffer) return D3DERR_INVALIDCALL;
    *indexBuffer = nullptr;
    if (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32) return D3DERR_INVALIDCALL;
    // Room for at least one index: 2 bytes or 4, depending on the format.
    if (length < (format == D3DFMT_INDEX16 ? 2u : 4u) || !ValidPool(pool)) return D3DERR_INVALIDCALL;
    if (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) return D3DERR_INVALIDCALL;
    if (!FitsVideoMemory(pool, length)) return D3DERR_OUTOFVIDEOMEMORY;
    IndexBuffer* b;
    try {
        b = new IndexBuffer(this, length, usage, format, pool);
    } catch (const std::bad_alloc&) {
        return pool == D3DPOOL_DEFAULT ? D3DERR_OUTOFVIDEOMEMORY : E_OUTOFMEMORY;
    }
    mIndexBufferList.push_back(b);
    ResourceAdded(pool, length);
    *indexBuffer = b;
    return D3D_OK;
}

// The common end of CreateDepthStencilSurface and CreateImageSurface, which have already checked
// the arguments and set *surface to null. The surface is listed and counted only once it is
// complete.
HRESULT Device::NewSurface(SurfaceKind kind, UINT width, UINT height, D3DFORMAT format, DWORD usage, D3DPOOL pool,
                           IDirect3DSurface8** surface) {
    Surface* s;
    try {
        s = new Surface(this, kind, width, height, format, usage, pool, nullptr, 0);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // The back end is asked only when the size fits. On either failure it holds nothing for this
    // surface, so deleting the object is enough.
    if (!FitsVideoMemory(pool, s->Bytes()) || !BackendCreateSurface(s)) {
        delete s;
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    if (!s->mBackendContents && !s->AllocateMemory()) {
        BackendDestroySurface(s);
        delete s;
        return E_OUTOFMEMORY;
    }
    mSurfaceList.push_back(s);
    ResourceAdded(pool, s->Bytes());
    *surface = s;
    return D3D_OK;
}

HRESULT Device::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                          IDirect3DSurface8** surface) {
    Log("CreateDepthStencilSurface", {width, height, format, multiSample});
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (width == 0 || height == 0 || width > 16384 || height > 16384 || multiSample != D3DMULTISAMPLE_NONE)
        return D3DERR_INVALIDCALL;
    if (FAILED(mDirect3D->DoCheckDeviceFormat(mAdapter, D3DDEVTYPE_HAL, AdapterFormat(), D3DUSAGE_DEPTHSTENCIL,
                                              D3DRTYPE_SURFACE, format)))
        return D3DERR_INVALIDCALL;
    return NewSurface(SurfaceKind::DepthStencil, width, height, format, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, surface);
}

HRESULT Device::CreateImageSurface(UINT width, UINT height, D3DFORMAT format, IDirect3DSurface8** surface) {
    Log("CreateImageSurface", {width, height, format});
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    const FormatInfo* info = FindFormat(format);
    // The test of info must come before info->depth, as a format that is not known has no entry.
    // Image surfaces lie in system memory, so they use none of the video memory budget and do not
    // block Reset.
    if (width == 0 || height == 0 || width > 16384 || height > 16384 || !info || info->depth)
        return D3DERR_INVALIDCALL;
    return NewSurface(SurfaceKind::Image, width, height, format, 0, D3DPOOL_SYSTEMMEM, surface);
}

// Turns an interface pointer into this device's surface, or null when it is null or belongs to
// another device. The cast itself checks nothing, so callers have to test the result.
Surface* Device::Own(IDirect3DSurface8* surface) const {
    auto* s = static_cast<Surface*>(surface);
    return s && s->mDevice == this ? s : nullptr;
}

// Copies the bytes of a rectangle, in the surface's own format, to rows dstPitch apart. The
// rectangle is not checked here: it must lie inside the surface and, for block formats, start on a
// multiple of 4. False means the bytes could not be had.
bool Device::ReadRaw(Surface* s, const RECT& r, uint8_t* dst, UINT dstPitch) {
    if (s->mBackendContents) return BackendRead(s, r, dst, dstPitch);
    if (s->mMemory.empty()) return false;
    const FormatInfo* info = FindFormat(s->mFormat);
    const bool blocks = info->blockBytes != 0;
    // Block formats are stored in 4 by 4 blocks, so heights and widths are rounded up: 10 rows
    // make 3 rows of blocks, and 10 pixels across with 8-byte blocks take 24 bytes. At 32 bits a
    // pixel the same 10 pixels take 40.
    const UINT rows = blocks ? (static_cast<UINT>(r.bottom - r.top) + 3) / 4 : static_cast<UINT>(r.bottom - r.top);
    const UINT width = static_cast<UINT>(r.right - r.left);
    const UINT rowBytes = blocks ? (width + 3) / 4 * info->blockBytes : width * (info->bitsPerPixel / 8);
    // Offset of the rectangle's first byte. For blocks the coordinates are divided by 4 first: top
    // 8 and left 4 give two pitches plus one block.
    const size_t first = blocks ? static_cast<size_t>(r.top / 4) * s->mPitch + static_cast<size_t>(r.left / 4) * info->blockBytes
                                : static_cast<size_t>(r.top) * s->mPitch + static_cast<size_t>(r.left) * (info->bitsPerPixel / 8);
    for (UINT row = 0; row < rows; ++row)
        std::memcpy(dst + static_cast<size_t>(row) * dstPitch, &s->mMemory[first + static_cast<size_t>(row) * s->mPitch], rowBytes);
    return true;
}

// The reverse of ReadRaw, with the same demands on the rectangle and the same block arithmetic.
bool Device::WriteRaw(Surface* s, const RECT& r, const uint8_t* src, UINT srcPitch) {
    if (s->mBackendContents) {
        BackendWrite(s, r, src, srcPitch);
        return true;
    }
    if (s->mMemory.empty()) return false;
    // The back end hears of the write before the bytes change and MarkWritten follows once they
    // have; the copy has to stay between the two. GetFrontBuffer keeps the same order.
    BackendWillWrite(s, r, true);
    const FormatInfo* info = FindFormat(s->mFormat);
    const bool blocks = info->blockBytes != 0;
    const UINT rows = blocks ? (static_cast<UINT>(r.bottom - r.top) + 3) / 4 : static_cast<UINT>(r.bottom - r.top);
    const UINT width = static_cast<UINT>(r.right - r.left);
    const UINT rowBytes = blocks ? (width + 3) / 4 * info->blockBytes : width * (info->bitsPerPixel / 8);
    const size_t first = blocks ? static_cast<size_t>(r.top / 4) * s->mPitch + static_cast<size_t>(r.left / 4) * info->blockBytes
                                : static_cast<size_t>(r.top) * s->mPitch + static_cast<size_t>(r.left) * (info->bitsPerPixel / 8);
    for (UINT row = 0; row < rows; ++row)
        std::memcpy(&s->mMemory[first + static_cast<size_t>(row) * s->mPitch], src + static_cast<size_t>(row) * srcPitch, rowBytes);
    s->MarkWritten(r);
    return true;
}

// Null until SetPaletteEntries has filled the current palette, as SetCurrentTexturePalette accepts
// numbers that have no entries yet.
const PALETTEENTRY* Device::CurrentPalette() const {
    const auto it = mPalettes.find(mCurrentPalette);
    return it == mPalettes.end() ? nullptr : it->second.entries.data();
}

// Lets a holder of converted texels see whether they are stale by comparing one number instead of
// 256 entries.
uint32_t Device::CurrentPaletteSerial() const {
    const auto it = mPalettes.find(mCurrentPalette);
    return it == mPalettes.end() ? kNoPaletteSerial : it->second.serial;
}

// Reads the raw bytes into a buffer of its own and decodes them row by row. The output has no
// padding, so argb needs width times height values. Fails for formats that cannot be decoded.
bool Device::ReadArgb(Surface* s, const RECT& r, uint32_t* argb) {
    if (!CanDecode(s->mFormat)) return false;
    const UINT width = static_cast<UINT>(r.right - r.left), height = static_cast<UINT>(r.bottom - r.top);
    const UINT pitch = RowPitch(s->mFormat, width);
    std::vector<uint8_t> raw;
    try {
        raw.resize(static_cast<size_t>(pitch) * height);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!ReadRaw(s, r, raw.data(), pitch)) return false;
    for (UINT y = 0; y < height; ++y)
        DecodeRow(s->mFormat, &raw[static_cast<size_t>(y) * pitch], width, argb + static_cast<size_t>(y) * width, CurrentPalette());
    return true;
}

// Goes over the rectangles twice: the first pass checks all of them, the second copies. A bad
// rectangle at the end of the list is therefore refused before the first one has been written.
HRESULT Device::CopyRects(IDirect3DSurface8* source, const RECT* sourceRects, UINT rectCount,
                          IDirect3DSurface8* destination, const POINT* destPoints) {
    if (mLog) Log("CopyRects", {D3D8_ObjectId(source), rectCount, D3D8_ObjectId(destination)});
    Surface* src = Own(source);
    Surface* dst = Own(destination);
    // Bytes are copied without conversion, which is why both formats must be equal. A copy within
    // one surface is refused.
    if (!src || !dst || src == dst || src->mFormat != dst->mFormat) return D3DERR_INVALIDCALL;
    if (src->mKind == SurfaceKind::DepthStencil || dst->mKind == SurfaceKind::DepthStencil) return D3DERR_INVALIDCALL;
    const RECT whole = {0, 0, static_cast<LONG>(src->mWidth), static_cast<LONG>(src->mHeight)};
    // Without rectangles the whole source is copied once and rectCount is ignored; a list with a
    // count of zero is a successful copy of nothing.
    const UINT count = sourceRects ? rectCount : 1;
    if (count == 0) return D3D_OK;
    for (UINT i = 0; i < count; ++i) {
        const RECT r = sourceRects ? sourceRects[i] : whole;
        // Without points each rectangle lands where it came from. With them only the corner moves:
        // {8, 8, 24, 16} at point (0, 4) becomes {0, 4, 16, 12}.
        const POINT at = destPoints ? destPoints[i] : POINT{r.left, r.top};
        const RECT to = {at.x, at.y, at.x + (r.right - r.left), at.y + (r.bottom - r.top)};
        // The signs and the order of the edges are tested first, so right and bottom are known to
        // be positive when they are cast to unsigned. Empty rectangles fail as well.
        auto inside = [](const RECT& q, const Surface* s) {
            return q.left >= 0 && q.top >= 0 && q.right > q.left && q.bottom > q.top &&
                   static_cast<UINT>(q.right) <= s->mWidth && static_cast<UINT>(q.bottom) <= s->mHeight;
        };
        if (!inside(r, src) || !inside(to, dst)) return D3DERR_INVALIDCALL;
        // Joining the corners with OR tests all four at once: if any is not a multiple of 4, one
        // of the two low bits is set. For 8, 4, 0 and 6 the OR is 14, and 14 & 3 is 2, so it is
        // refused.
        if (IsBlockCompressed(src->mFormat) && ((r.left | r.top | to.left | to.top) & 3)) return D3DERR_INVALIDCALL;
    }
    for (UINT i = 0; i < count; ++i) {
        const RECT r = sourceRects ? sourceRects[i] : whole;
        const POINT at = destPoints ? destPoints[i] : POINT{r.left, r.top};
        const RECT to = {at.x, at.y, at.x + (r.right - r.left), at.y + (r.bottom - r.top)};
        const UINT pitch = RowPitch(src->mFormat, static_cast<UINT>(r.right - r.left));
        // Goes through a buffer because either surface may have its contents in the back end,
        // where there is no memory to copy from or to directly.
        std::vector<uint8_t> rows;
        try {
            rows.resize(static_cast<size_t>(pitch) * RowCount(src->mFormat, static_cast<UINT>(r.bottom - r.top)));
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        if (!ReadRaw(src, r, rows.data(), pitch) || !WriteRaw(dst, to, rows.data(), pitch)) return D3DERR_INVALIDCALL;
    }
    return D3D_OK;
}

// The destination must be A8R8G8B8 with its bytes in memory here, so the 32-bit pixels can be
// copied in without conversion. The back end is asked for an image of the destination's size.
HRESULT Device::GetFrontBuffer(IDirect3DSurface8* destination) {
    if (mLog) Log("GetFrontBuffer", {D3D8_ObjectId(destination)});
    Surface* dst = Own(destination);
    if (!dst || dst->mFormat != D3DFMT_A8R8G8B8 || dst->mBackendContents || dst->mMemory.empty())
        return D3DERR_INVALIDCALL;
    std::vector<uint32_t> argb;
    try {
        argb.resize(static_cast<size_t>(dst->mWidth) * dst->mHeight);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    BackendFrontBuffer(argb.data(), dst->mWidth, dst->mHeight);
    BackendWillWrite(dst, RECT{0, 0, static_cast<LONG>(dst->mWidth), static_cast<LONG>(dst->mHeight)}, true);
    // Row by row, as the surface's rows are mPitch apart while those of the picture follow each
    // other directly.
    for (UINT y = 0; y < dst->mHeight; ++y)
        std::memcpy(&dst->mMemory[static_cast<size_t>(y) * dst->mPitch], &argb[static_cast<size_t>(y) * dst->mWidth],
                    static_cast<size_t>(dst->mWidth) * 4);
    dst->MarkWritten();
    return D3D_OK;
}

// Bindings hold no reference, so a texture can be destroyed while it is bound. Each device pointer
// to it, or to one of its levels, is cleared here; one left over would be used by the next draw.
void Device::OnTextureDestroyed(Texture* texture) {
    for (auto& bound : mTextures)
        if (bound == texture) {
            bound = nullptr;
            mDirtyTextures = true;
        }
    for (auto& level : texture->mLevels)
        if (mRenderTarget == level.get()) {
            // Drawing falls back to the device's own back buffer, so there is still a target.
            mRenderTarget = mBackBuffer.get();
            mDirtyTarget = mDirtyViewport = true;
        }
    BackendDestroyTexture(texture);
    Erase(mTextureList, texture);
    ResourceRemoved(texture->mPool, texture->mBytes);
}

void Device::OnSurfaceDestroyed(Surface* surface) {
    // Unlike a render target, a depth buffer has no fallback: the device goes on without one, and
    // a Clear that asks for depth then fails.
    if (mDepthStencil == surface) {
        mDepthStencil = nullptr;
        mDirtyTarget = true;
    }
    BackendDestroySurface(surface);
    Erase(mSurfaceList, surface);
    ResourceRemoved(surface->mPool, surface->Bytes());
}

void Device::OnVertexBufferDestroyed(VertexBuffer* buffer) {
    // Clears the stride along with the buffer. No dirty flag is needed, as the draw calls read the
    // stream afresh each time.
    for (auto& stream : mStreams)
        if (stream.buffer == buffer) stream = Stream{};
    BackendDestroyBuffer(buffer->mStore);
    Erase(mVertexBufferList, buffer);
    // The bytes given back are the store's memory size, which has to equal the length counted at
    // creation for the pool total to balance.
    ResourceRemoved(buffer->mPool, buffer->mStore.memory.size());
}

void Device::OnIndexBufferDestroyed(IndexBuffer* buffer) {
    if (mIndices == buffer) mIndices = nullptr;
    BackendDestroyBuffer(buffer->mStore);
    Erase(mIndexBufferList, buffer);
    ResourceRemoved(buffer->mPool, buffer->mStore.memory.size());
}

// Hands the bytes written under a lock, from writeBegin up to but not including writeEnd, to the
// back end. Draws from a buffer that is still locked pass closing as false, which keeps the range.
// An empty range hands on nothing.
void Device::TakeBufferWrites(BufferStore& store, bool closing) {
    if (store.writeEnd > store.writeBegin) {
        if (store.index) {
            // Turns the byte range into an index range, rounding outwards so that an index touched
            // only in part is included. Bytes 3 to 9 of 16-bit indices give 1 to 5, which covers
            // indices 1 through 4.
            const UINT size = store.index32 ? 4 : 2;
            store.SummariseIndices(static_cast<UINT>(store.writeBegin / size),
                                   static_cast<UINT>((store.writeEnd + size - 1) / size));
        }
        // Raised before the back end is called, so it already sees the number that belongs to the
        // new bytes.
        ++store.version;
        BackendBufferWritten(store, store.writeBegin, store.writeEnd, store.lockFlags);
    }
    // While a lock stays open its bytes may still change: they are handed on
    // again when it closes.
    if (closing) {
        store.writeBegin = store.writeEnd = 0;
        store.lockFlags = 0;
    }
}

// ---- Render targets and scenes ----------------------------------------------------------

HRESULT Device::SetRenderTarget(IDirect3DSurface8* renderTarget, IDirect3DSurface8* depthStencil) {
    if (mLog) Log("SetRenderTarget", {D3D8_ObjectId(renderTarget), D3D8_ObjectId(depthStencil)});
    // The two nulls differ: a null render target keeps the current one, a null depth surface
    // removes the depth buffer.
    Surface* target = renderTarget ? Own(renderTarget) : mRenderTarget;
    Surface* depth = depthStencil ? Own(depthStencil) : nullptr;
    // Own gives null for a surface of another device, so that case is caught here too. Of a
    // texture, only the top level can be drawn to.
    if (!target || !target->IsRenderTarget() || target->mLevel != 0) return D3DERR_INVALIDCALL;
    if (depthStencil && (!depth || depth->mKind != SurfaceKind::DepthStencil)) return D3DERR_INVALIDCALL;
    // The depth buffer may be larger than the target but not smaller in either direction: 1024 by
    // 512 serves a 640 by 480 target, 512 by 512 does not.
    if (depth && (depth->mWidth < target->mWidth || depth->mHeight < target->mHeight)) return D3DERR_INVALIDCALL;
    // The back end has its say before any member changes, so a refused call leaves the old target,
    // depth buffer and viewport in force.
    const HRESULT usable = BackendCheckTarget(target, depth);
    if (FAILED(usable)) return usable;
    mRenderTarget = target;
    mDepthStencil = depth;
    // The viewport returns to the whole target even when only the depth buffer was changed, so a
    // smaller one must be set again after this call.
    mViewport = {0, 0, target->mWidth, target->mHeight, 0.0f, 1.0f};
    mDirtyTarget = mDirtyViewport = true;
    return D3D_OK;
}

HRESULT Device::GetRenderTarget(IDirect3DSurface8** renderTarget) {
    Log("GetRenderTarget", {});
    if (!renderTarget) return D3DERR_INVALIDCALL;
    *renderTarget = mRenderTarget;
    if (mRenderTarget) mRenderTarget->AddRef();
    return mRenderTarget ? D3D_OK : D3DERR_NOTFOUND;
}

HRESULT Device::GetDepthStencilSurface(IDirect3DSurface8** depthStencil) {
    Log("GetDepthStencilSurface", {});
    if (!depthStencil) return D3DERR_INVALIDCALL;
    *depthStencil = mDepthStencil;
    if (!mDepthStencil) return D3DERR_NOTFOUND;
    mDepthStencil->AddRef();
    return D3D_OK;
}

HRESULT Device::BeginScene() {
    Log("BeginScene", {});
    // Scenes do not nest. The flag serves this pair and Present; the draw calls do not look at it.
    if (mInScene) return D3DERR_INVALIDCALL;
    mInScene = true;
    return D3D_OK;
}

HRESULT Device::EndScene() {
    Log("EndScene", {});
    if (!mInScene) return D3DERR_INVALIDCALL;
    mInScene = false;
    return D3D_OK;
}

HRESULT Device::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) {
    Log("Clear", {count, flags, color, FloatBits(z), stencil});
    const DWORD all = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL;
    if (flags == 0 || (flags & ~all) || (count > 0 && !rects)) return D3DERR_INVALIDCALL;
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !mDepthStencil) return D3DERR_INVALIDCALL;
    if ((flags & D3DCLEAR_STENCIL) && !HasStencil(mDepthStencil->mFormat)) return D3DERR_INVALIDCALL;
    // Placed after the checks, so a lost device still reports bad arguments and only drops the
    // clearing.
    if (mLoss != LossState::None) return D3D_OK;
    // The order of the arguments matters for NaN: std::max(0.0f, z) returns its first argument
    // when the comparison is false, so NaN becomes 0.
    z = std::min(1.0f, std::max(0.0f, z));
    const RECT view = {static_cast<LONG>(mViewport.X), static_cast<LONG>(mViewport.Y),
                       static_cast<LONG>(mViewport.X + mViewport.Width), static_cast<LONG>(mViewport.Y + mViewport.Height)};
    // Without rectangles the whole viewport is cleared, not the whole target.
    if (count == 0) return BackendClear(view, flags, color, z, stencil);
    for (DWORD i = 0; i < count; ++i) {
        // Cuts the rectangle to the viewport: 0 to 100 against a viewport from 50 to 200 leaves 50
        // to 100.
        const RECT r = {std::max(rects[i].x1, view.left), std::max(rects[i].y1, view.top),
                        std::min(rects[i].x2, view.right), std::min(rects[i].y2, view.bottom)};
        // Rectangles that miss the viewport are skipped. If all of them do, nothing is cleared and
        // the call still succeeds.
        if (r.right > r.left && r.bottom > r.top) {
            const HRESULT hr = BackendClear(r, flags, color, z, stencil);
            if (FAILED(hr)) return hr;
        }
    }
    return D3D_OK;
}

// ---- Fixed-function state --------------------------------------------------------------------

D3DMATRIX* Device::TransformSlot(D3DTRANSFORMSTATETYPE state) {
    // Gives SetTransform and GetTransform the same matrix for a state, or null for a state that
    // has none. The 256 world matrices fill the range from D3DTS_WORLD up, matching the size
    // mWorld is built with.
    if (state == D3DTS_VIEW) return &mView;
    if (state == D3DTS_PROJECTION) return &mProjection;
    if (state >= D3DTS_TEXTURE0 && state <= D3DTS_TEXTURE7) return &mTextureTransforms[state - D3DTS_TEXTURE0];
    if (state >= D3DTS_WORLD && state < D3DTS_WORLD + 256) return &mWorld[state - D3DTS_WORLD];
    return nullptr;
}

HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
    Log("SetTransform", {state});
    if (mLog && matrix && D3D8_NullConfig().keepDrawData) mLog->AttachData(matrix, sizeof *matrix);
    D3DMATRIX* slot = TransformSlot(state);
    if (!slot || !matrix) return D3DERR_INVALIDCALL;
    *slot = *matrix;
    mDirtyTransforms = true;
    if (state == D3DTS_VIEW) mDirtyLights = true;  // lights are given in world space
    return D3D_OK;
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
    Log("GetTransform", {state});
    D3DMATRIX* slot = TransformSlot(state);
    if (!slot || !matrix) return D3DERR_INVALIDCALL;
    *matrix = *slot;
    return D3D_OK;
}

HRESULT Device::SetViewport(const D3DVIEWPORT8* viewport) {
    Log("SetViewport", viewport ? std::initializer_list<uint32_t>{viewport->X, viewport->Y, viewport->Width,
                                                                  viewport->Height, FloatBits(viewport->MinZ),
                                                                  FloatBits(viewport->MaxZ)}
                                : std::initializer_list<uint32_t>{});
    if (!viewport || !mRenderTarget) return D3DERR_INVALIDCALL;
    const D3DVIEWPORT8& v = *viewport;
    // Added in 64 bits: with X at 0xFFFFFFFF and Width 2 a 32-bit sum would wrap to 1 and pass the
    // test.
    const uint64_t right = static_cast<uint64_t>(v.X) + v.Width, bottom = static_cast<uint64_t>(v.Y) + v.Height;
    if (v.Width == 0 || v.Height == 0 || right > mRenderTarget->mWidth || bottom > mRenderTarget->mHeight)
        return D3DERR_INVALIDCALL;
    // Written as a negated "in range" so that NaN, for which each comparison is false, is refused.
    // MinZ may be greater than MaxZ.
    if (!(v.MinZ >= 0.0f && v.MinZ <= 1.0f && v.MaxZ >= 0.0f && v.MaxZ <= 1.0f)) return D3DERR_INVALIDCALL;
    mViewport = v;
    mDirtyViewport = true;
    return D3D_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT8* viewport) {
    Log("GetViewport", {});
    if (!viewport) return D3DERR_INVALIDCALL;
    *viewport = mViewport;
    return D3D_OK;
}

HRESULT Device::SetMaterial(const D3DMATERIAL8* material) {
    Log("SetMaterial", material ? std::initializer_list<uint32_t>{FloatBits(material->Diffuse.r),
                                                                  FloatBits(material->Ambient.r),
                                                                  FloatBits(material->Ambient.a)}
                                : std::initializer_list<uint32_t>{});
    if (!material) return D3DERR_INVALIDCALL;
    mMaterial = *material;
    mDirtyMaterial = true;
    return D3D_OK;
}

HRESULT Device::GetMaterial(D3DMATERIAL8* material) {
    Log("GetMaterial", {});
    if (!material) return D3DERR_INVALIDCALL;
    *material = mMaterial;
    return D3D_OK;
}

HRESULT Device::SetLight(DWORD index, const D3DLIGHT8* light) {
    Log("SetLight", {index, light ? static_cast<uint32_t>(light->Type) : 0u});
    if (!light || light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL) return D3DERR_INVALIDCALL;
    // The negated test refuses a NaN range as well as a negative one. Directional lights have no
    // range, so theirs is not looked at.
    if (light->Type != D3DLIGHT_DIRECTIONAL && !(light->Range >= 0.0f)) return D3DERR_INVALIDCALL;
    // Replacing a light keeps its enabled flag, while one set for the first time starts switched
    // off until LightEnable.
    auto it = mLights.find(index);
    if (it == mLights.end())
        mLights[index] = Light{*light, false};
    else
        it->second.light = *light;
    mDirtyLights = true;
    return D3D_OK;
}

HRESULT Device::GetLight(DWORD index, D3DLIGHT8* light) {
    Log("GetLight", {index});
    const auto it = mLights.find(index);
    if (!light || it == mLights.end()) return D3DERR_INVALIDCALL;
    *light = it->second.light;
    return D3D_OK;
}

HRESULT Device::LightEnable(DWORD index, BOOL enable) {
    Log("LightEnable", {index, static_cast<uint32_t>(enable)});
    // Any index is accepted. One never set is created on the spot, even when the call disables it,
    // so GetLight and GetLightEnable find it afterwards.
    auto it = mLights.find(index);
    if (it == mLights.end()) {
        // A light never set is the default white directional light along +z.
        D3DLIGHT8 light = {};
        light.Type = D3DLIGHT_DIRECTIONAL;
        light.Diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
        light.Direction = {0.0f, 0.0f, 1.0f};
        it = mLights.emplace(index, Light{light, false}).first;
    }
    it->second.enabled = enable != FALSE;
    mDirtyLights = true;
    return D3D_OK;
}

HRESULT Device::GetLightEnable(DWORD index, BOOL* enable) {
    Log("GetLightEnable", {index});
    const auto it = mLights.find(index);
    if (!enable || it == mLights.end()) return D3DERR_INVALIDCALL;
    *enable = it->second.enabled ? TRUE : FALSE;
    return D3D_OK;
}

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    Log("SetRenderState", {state, value});
    // Only the state's number is checked; the value is stored as given.
    if (state == 0 || state >= D3D8_RENDERSTATE_COUNT) return D3DERR_INVALIDCALL;
    mRenderStates[state] = value;
    mDirtyStates.set(state);
    // These two states also enter into the lit colours, so changing either marks the material to
    // be passed on again.
    if (state == D3DRS_SPECULARENABLE || state == D3DRS_AMBIENT) mDirtyMaterial = true;
    return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
    Log("GetRenderState", {state});
    if (state == 0 || state >= D3D8_RENDERSTATE_COUNT || !value) return D3DERR_INVALIDCALL;
    *value = mRenderStates[state];
    return D3D_OK;
}

HRESULT Device::ValidateDevice(DWORD* passes) {
    Log("ValidateDevice", {});
    if (!passes) return D3DERR_INVALIDCALL;
    *passes = 0;
    const auto& hook = mDirect3D->Adapter().validateDevice;
    // When the adapter supplies its own answer, that replaces all the checks below; *passes is
    // already 0 by then.
    if (hook) return hook(passes);
    // Programmable shaders are created and counted but never drawn.
    if ((mVertexShader & 1) || mPixelShader != 0) return D3DERR_INVALIDCALL;
    for (DWORD stage = 0; stage < D3D8_MAX_TEXTURE_STAGES; ++stage) {
        const auto& s = mStageStates[stage];
        const DWORD colourOp = s[D3DTSS_COLOROP];
        // The first disabled stage ends the chain, so later stages are not checked whatever they
        // hold.
        if (colourOp == D3DTOP_DISABLE) break;
        if (stage >= mCaps.MaxTextureBlendStages) return D3DERR_TOOMANYOPERATIONS;
        // The upper bound is tested first because the operation's number selects the bit to look
        // up in the caps.
        if (colourOp > D3DTOP_LERP || !(mCaps.TextureOpCaps & D3DTEXOPCAPS_BIT(colourOp)))
            return D3DERR_UNSUPPORTEDCOLOROPERATION;
        const DWORD alphaOp = s[D3DTSS_ALPHAOP];
        if (alphaOp < D3DTOP_DISABLE || alphaOp > D3DTOP_LERP || !(mCaps.TextureOpCaps & D3DTEXOPCAPS_BIT(alphaOp)))
            return D3DERR_UNSUPPORTEDALPHAOPERATION;
        // The mask strips the modifier bits, so a complemented texture argument counts as a plain
        // texture argument. What remains must not exceed D3DTA_SPECULAR, which leaves out the
        // temporary register.
        for (auto arg : {D3DTSS_COLORARG0, D3DTSS_COLORARG1, D3DTSS_COLORARG2})
            if ((s[arg] & D3DTA_SELECTMASK) > D3DTA_SPECULAR) return D3DERR_UNSUPPORTEDCOLORARG;
        for (auto arg : {D3DTSS_ALPHAARG0, D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2})
            if ((s[arg] & D3DTA_SELECTMASK) > D3DTA_SPECULAR) return D3DERR_UNSUPPORTEDALPHAARG;
        // Stages can write only to the current colour, not to the temporary register.
        if (s[D3DTSS_RESULTARG] != D3DTA_CURRENT) return D3DERR_UNSUPPORTEDCOLORARG;
    }
    *passes = 1;
    return D3D_OK;
}

HRESULT Device::SetPaletteEntries(UINT paletteNumber, const PALETTEENTRY* entries) {
    Log("SetPaletteEntries", {paletteNumber});
    if (!entries || paletteNumber > 0xFFFF) return D3DERR_INVALIDCALL;
    auto it = mPalettes.find(paletteNumber);
    if (it == mPalettes.end()) {
        it = mPalettes.emplace(paletteNumber, Palette{}).first;
    } else if (std::memcmp(it->second.entries.data(), entries, sizeof(PALETTEENTRY) * 256) == 0) {
        return D3D_OK;  // the same entries again: textures converted with them stay good
    }
    std::copy(entries, entries + 256, it->second.entries.begin());
    // Each real change takes a fresh serial, also when a palette returns to entries it had before:
    // A, B, A gives three different numbers. Comparing serials is therefore enough to find stale
    // conversions.
    it->second.serial = mNextPaletteSerial++;
    return D3D_OK;
}

HRESULT Device::GetPaletteEntries(UINT paletteNumber, PALETTEENTRY* entries) {
    Log("GetPaletteEntries", {paletteNumber});
    const auto it = mPalettes.find(paletteNumber);
    if (!entries || it == mPalettes.end()) return D3DERR_INVALIDCALL;
    std::copy(it->second.entries.begin(), it->second.entries.end(), entries);
    return D3D_OK;
}

HRESULT Device::SetCurrentTexturePalette(UINT paletteNumber) {
    Log("SetCurrentTexturePalette", {paletteNumber});
    if (paletteNumber > 0xFFFF) return D3DERR_INVALIDCALL;
    // The palette need not have entries yet; until it does, CurrentPalette returns null.
    mCurrentPalette = paletteNumber;
    return D3D_OK;
}

HRESULT Device::GetCurrentTexturePalette(UINT* paletteNumber) {
    Log("GetCurrentTexturePalette", {});
    if (!paletteNumber) return D3DERR_INVALIDCALL;
    *paletteNumber = mCurrentPalette;
    return D3D_OK;
}

HRESULT Device::GetTexture(DWORD stage, IDirect3DBaseTexture8** texture) {
    Log("GetTexture", {stage});
    if (!texture || stage >= D3D8_MAX_TEXTURE_STAGES) return D3DERR_INVALIDCALL;
    *texture = mTextures[stage];
    // An empty stage is not an error: the caller gets a null pointer and D3D_OK, and there is no
    // reference to release.
    if (mTextures[stage]) mTextures[stage]->AddRef();
    return D3D_OK;
}

HRESULT Device::SetTexture(DWORD stage, IDirect3DBaseTexture8* texture) {
    if (mLog) Log("SetTexture", {stage, D3D8_ObjectId(texture)});
    if (stage >= D3D8_MAX_TEXTURE_STAGES) return D3DERR_INVALIDCALL;
    auto* t = static_cast<Texture*>(texture);
    if (t && t->mDevice != this) return D3DERR_INVALIDCALL;
    // No reference is taken. OnTextureDestroyed clears the stage when the texture goes away while
    // bound.
    mTextures[stage] = t;
    mDirtyTextures = true;
    return D3D_OK;
}

HRESULT Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
    Log("GetTextureStageState", {stage, type});
    if (!value || stage >= D3D8_MAX_TEXTURE_STAGES || type == 0 || type >= D3D8_STAGESTATE_COUNT)
        return D3DERR_INVALIDCALL;
    *value = mStageStates[stage][type];
    return D3D_OK;
}

HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    Log("SetTextureStageState", {stage, type, value});
    // Number 12 is a gap in the enum, between D3DTSS_TEXCOORDINDEX and D3DTSS_ADDRESSU.
    if (stage >= D3D8_MAX_TEXTURE_STAGES || type == 0 || type == 12 || type >= D3D8_STAGESTATE_COUNT)
        return D3DERR_INVALIDCALL;
    mStageStates[stage][type] = value;
    mDirtyStages[stage].set(type);
    return D3D_OK;
}

// ---- Drawing ----------------------------------------------------------------------------------

HRESULT Device::CheckFvfHandle(VertexLayout* layout) const {
    // mVertexShader holds either a shader handle, which is odd, or an FVF code. Past this test it
    // must be an FVF code and can go to LayoutOf. A value of 0 names no position format and is
    // refused there, so nothing draws until a vertex format is set.
    if ((mVertexShader & 1) || mPixelShader != 0) return D3DERR_INVALIDCALL;  // never drawn, see ValidateDevice
    *layout = LayoutOf(mVertexShader);
    return layout->valid ? D3D_OK : D3DERR_INVALIDCALL;
}

// The last step of all four draw calls. They have checked their arguments by now, so a bad call
// fails on a lost device just as on a working one.
HRESULT Device::Draw(DrawCall& call) {
    if (mLoss != LossState::None) return D3D_OK;  // a lost device drops its draws
    return BackendDraw(call);
}

HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) {
    Log("DrawPrimitive", {type, startVertex, primitiveCount});
    if (!ValidPrimitive(type)) return D3DERR_INVALIDCALL;
    // An empty draw succeeds before bindings and vertex format are looked at, so it does not need
    // any.
    if (primitiveCount == 0) return D3D_OK;
    DrawCall call = {};
    if (FAILED(CheckFvfHandle(&call.layout))) return D3DERR_INVALIDCALL;
    const Stream& stream = mStreams[0];
    // The stride may exceed the layout's size, which leaves unused bytes between vertices, but a
    // smaller one would make vertices overlap.
    if (!stream.buffer || stream.stride < call.layout.size) return D3DERR_INVALIDCALL;
    BufferStore& store = stream.buffer->mStore;
    // 64 bits, so that adding startVertex cannot wrap. A 320-byte buffer with stride 32 holds 10
    // vertices: two listed triangles from vertex 4 end exactly at 10 and pass, from vertex 5 they
    // are refused.
    const uint64_t vertices = VerticesForPrimitives(type, primitiveCount);
    const uint64_t available = store.memory.size() / stream.stride;
    if (primitiveCount > mCaps.MaxPrimitiveCount || startVertex + vertices > available) return D3DERR_INVALIDCALL;
    if (store.locks) TakeBufferWrites(store, false);  // drawn from while locked: take what is there
    call.type = type;
    call.primitiveCount = primitiveCount;
    call.vertexCount = static_cast<UINT>(vertices);
    // Points at the start of the buffer, with vertexOffset 0; the start vertex travels in
    // firstVertex instead. The indexed call differs in that it moves the pointer by the base
    // vertex.
    call.vertices = store.memory.data();
    call.stride = stream.stride;
    call.fvf = mVertexShader;
    call.firstVertex = startVertex;
    call.numVertices = static_cast<UINT>(vertices);
    call.vertexBuffer = &store;
    call.vertexOffset = 0;
    return Draw(call);
}

HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices, UINT startIndex,
                                     UINT primitiveCount) {
    Log("DrawIndexedPrimitive", {type, minIndex, numVertices, startIndex, primitiveCount});
    if (!ValidPrimitive(type)) return D3DERR_INVALIDCALL;
    if (primitiveCount == 0) return D3D_OK;
    DrawCall call = {};
    if (FAILED(CheckFvfHandle(&call.layout))) return D3DERR_INVALIDCALL;
    const Stream& stream = mStreams[0];
    if (!stream.buffer || !mIndices || stream.stride < call.layout.size || numVertices == 0) return D3DERR_INVALIDCALL;
    BufferStore& vertexStore = stream.buffer->mStore;
    BufferStore& indexStore = mIndices->mStore;
    const bool index32 = indexStore.index32;
    const uint64_t indexCount = VerticesForPrimitives(type, primitiveCount);
    const uint64_t verticesAvailable = vertexStore.memory.size() / stream.stride;
    if (primitiveCount > mCaps.MaxPrimitiveCount || startIndex + indexCount > indexStore.IndexCount())
        return D3DERR_INVALIDCALL;
    // Checks the range the caller declares: base 100, minIndex 0 and 50 vertices need 150 in the
    // buffer. Widening to 64 bits keeps the sum from wrapping.
    if (static_cast<uint64_t>(mBaseVertex) + minIndex + numVertices > verticesAvailable) return D3DERR_INVALIDCALL;
    // Drawn from while locked: take what is there (and check it) first.
    if (indexStore.locks) TakeBufferWrites(indexStore, false);
    if (vertexStore.locks) TakeBufferWrites(vertexStore, false);
    // Every index must name a vertex of the declared range, which lies inside
    // the vertex buffer; the bounds kept since the indices were written say so
    // without reading them all.
    UINT low, high;
    // Has to follow TakeBufferWrites, which sums up the freshly written indices of a locked
    // buffer; otherwise these bounds would describe the old ones.
    indexStore.IndexBounds(startIndex, static_cast<UINT>(indexCount), &low, &high);
    // The first test keeps the subtraction from wrapping. With minIndex 10 and 20 vertices, a
    // highest index of 29 gives 19 and passes, 30 gives 20 and is refused.
    if (low < minIndex || high - minIndex >= numVertices) return D3DERR_INVALIDCALL;
    call.type = type;
    call.primitiveCount = primitiveCount;
    call.vertexCount = static_cast<UINT>(indexCount);
    // Indices count from the base vertex, so it is applied once to the pointer here and
    // firstVertex below stays relative to it.
    call.vertexOffset = static_cast<size_t>(mBaseVertex) * stream.stride;
    call.vertices = vertexStore.memory.data() + call.vertexOffset;
    call.stride = stream.stride;
    call.fvf = mVertexShader;
    // Passes on the range in use, which may be tighter than the declared one: lowest 12 and
    // highest 29 mean 18 vertices from 12.
    call.firstVertex = low;
    call.numVertices = high - low + 1;
    call.indexOffset = static_cast<size_t>(startIndex) * (index32 ? 4 : 2);
    call.indices = indexStore.memory.data() + call.indexOffset;
    call.index32 = index32;
    call.vertexBuffer = &vertexStore;
    call.indexBuffer = &indexStore;
    return Draw(call);
}

HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertexData,
                                UINT vertexStride) {
    Log("DrawPrimitiveUP", {type, primitiveCount, vertexStride});
    if (!ValidPrimitive(type) || !vertexData) return D3DERR_INVALIDCALL;
    DrawCall call = {};
    if (FAILED(CheckFvfHandle(&call.layout)) || vertexStride < call.layout.size) return D3DERR_INVALIDCALL;
    if (primitiveCount > mCaps.MaxPrimitiveCount) return D3DERR_INVALIDCALL;
    // A user-pointer draw leaves stream 0 unbound.
    mStreams[0] = Stream{};
    // Comes after the unbinding, so an empty draw clears stream 0 as well.
    if (primitiveCount == 0) return D3D_OK;
    call.type = type;
    call.primitiveCount = primitiveCount;
    call.vertexCount = VerticesForPrimitives(type, primitiveCount);
    // The memory belongs to the caller and is lent for this call only. vertexBuffer stays null
    // from the initialiser, which tells the back end there is no buffer store behind the pointer.
    call.vertices = static_cast<const uint8_t*>(vertexData);
    call.stride = vertexStride;
    call.fvf = mVertexShader;
    call.firstVertex = 0;
    call.numVertices = call.vertexCount;
    if (mLog && D3D8_NullConfig().keepDrawData)
        mLog->AttachData(vertexData, static_cast<size_t>(call.vertexCount) * vertexStride);
    return Draw(call);
}

HRESULT Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex, UINT numVertexIndices,
                                       UINT primitiveCount, const void* indexData, D3DFORMAT indexFormat,
                                       const void* vertexData, UINT vertexStride) {
    Log("DrawIndexedPrimitiveUP", {type, minVertexIndex, numVertexIndices, primitiveCount, indexFormat, vertexStride});
    if (!ValidPrimitive(type) || !indexData || !vertexData || numVertexIndices == 0) return D3DERR_INVALIDCALL;
    if (indexFormat != D3DFMT_INDEX16 && indexFormat != D3DFMT_INDEX32) return D3DERR_INVALIDCALL;
    DrawCall call = {};
    if (FAILED(CheckFvfHandle(&call.layout)) || vertexStride < call.layout.size) return D3DERR_INVALIDCALL;
    if (primitiveCount > mCaps.MaxPrimitiveCount) return D3DERR_INVALIDCALL;
    const bool index32 = indexFormat == D3DFMT_INDEX32;
    const UINT indexCount = VerticesForPrimitives(type, primitiveCount);
    // Reads every index, as no bounds are kept for a caller's array. It also runs before the
    // bindings are cleared, so a refused call leaves them as they were.
    if (!IndicesInRange(indexData, index32, indexCount, minVertexIndex, numVertexIndices)) return D3DERR_INVALIDCALL;
    // A user-pointer draw leaves stream 0 and the indices unbound.
    mStreams[0] = Stream{};
    mIndices = nullptr;
    mBaseVertex = 0;
    if (primitiveCount == 0) return D3D_OK;
    call.type = type;
    call.primitiveCount = primitiveCount;
    call.vertexCount = indexCount;
    call.vertices = static_cast<const uint8_t*>(vertexData);
    call.stride = vertexStride;
    call.fvf = mVertexShader;
    // The declared range is passed on as it is, since the check above says only that the indices
    // stay inside it, not which of them are used.
    call.firstVertex = minVertexIndex;
    call.numVertices = numVertexIndices;
    call.indices = indexData;
    call.index32 = index32;
    return Draw(call);
}

// ---- Streams and shaders ----------------------------------------------------------------------

HRESULT Device::SetStreamSource(UINT stream, IDirect3DVertexBuffer8* vertexBuffer, UINT stride) {
    if (mLog) Log("SetStreamSource", {stream, D3D8_ObjectId(vertexBuffer), stride});
    // Both limits are needed: the caps say what the device offers, the array's size what can be
    // stored.
    if (stream >= mCaps.MaxStreams || stream >= mStreams.size()) return D3DERR_INVALIDCALL;
    auto* b = static_cast<VertexBuffer*>(vertexBuffer);
    if (b && (b->mDevice != this || stride == 0 || stride > mCaps.MaxStreamStride)) return D3DERR_INVALIDCALL;
    // A null buffer unbinds the stream and its stride is stored as 0, whatever the caller gave. As
    // with textures, no reference is taken.
    mStreams[stream] = Stream{b, b ? stride : 0};
    return D3D_OK;
}

HRESULT Device::GetStreamSource(UINT stream, IDirect3DVertexBuffer8** vertexBuffer, UINT* stride) {
    Log("GetStreamSource", {stream});
    if (!vertexBuffer || !stride || stream >= mStreams.size()) return D3DERR_INVALIDCALL;
    *vertexBuffer = mStreams[stream].buffer;
    *stride = mStreams[stream].stride;
    if (*vertexBuffer) (*vertexBuffer)->AddRef();
    return D3D_OK;
}

HRESULT Device::SetIndices(IDirect3DIndexBuffer8* indexBuffer, UINT baseVertexIndex) {
    if (mLog) Log("SetIndices", {D3D8_ObjectId(indexBuffer), baseVertexIndex});
    auto* b = static_cast<IndexBuffer*>(indexBuffer);
    if (b && b->mDevice != this) return D3DERR_INVALIDCALL;
    mIndices = b;
    // Not checked here, because the vertex buffer it applies to may still change;
    // DrawIndexedPrimitive checks it against the buffer bound at that time.
    mBaseVertex = baseVertexIndex;
    return D3D_OK;
}

HRESULT Device::GetIndices(IDirect3DIndexBuffer8** indexBuffer, UINT* baseVertexIndex) {
    Log("GetIndices", {});
    if (!indexBuffer || !baseVertexIndex) return D3DERR_INVALIDCALL;
    *indexBuffer = mIndices;
    *baseVertexIndex = mBaseVertex;
    if (mIndices) mIndices->AddRef();
    return D3D_OK;
}

HRESULT Device::CreateVertexShader(const DWORD* declaration, const DWORD* function, DWORD* handle, DWORD usage) {
    Log("CreateVertexShader", {declaration ? 1u : 0u, function ? 1u : 0u, usage});
    if (!declaration || !handle || (usage & ~static_cast<DWORD>(D3DUSAGE_SOFTWAREPROCESSING))) return D3DERR_INVALIDCALL;
    // No hardware vertex shaders: only software processing can run one.
    const bool software = (usage & D3DUSAGE_SOFTWAREPROCESSING) || (mBehavior & D3DCREATE_SOFTWARE_VERTEXPROCESSING);
    // A device created for hardware vertex processing refuses even when the usage flag asks for
    // software.
    if (!software || (mBehavior & D3DCREATE_HARDWARE_VERTEXPROCESSING)) return D3DERR_INVALIDCALL;
    if (!HasEndToken(declaration, 0xFFFFFFFFu, 4096)) return D3DERR_INVALIDCALL;
    // A null function is allowed: the shader is then a declaration alone. Otherwise the first
    // token must carry the vertex shader mark 0xFFFE in its upper half, and an end token must
    // follow within the limit.
    if (function && ((function[0] & 0xFFFF0000u) != 0xFFFE0000u || !HasEndToken(function, 0x0000FFFFu, 65536)))
        return D3DERR_INVALIDCALL;
    // A counter of 5 gives handle 11, the next one 13. The low bit alone tells SetVertexShader and
    // CheckFvfHandle that a value is a shader.
    const DWORD h = mNextVertexShader * 2 + 1;  // odd: never an FVF code
    ++mNextVertexShader;
    // Only the usage is kept. The tokens are not stored, since such a shader is never drawn with.
    mVertexShaders[h] = VertexShaderObject{usage};
    *handle = h;
    Log("VertexShaderHandle", {h});
    return D3D_OK;
}

HRESULT Device::SetVertexShader(DWORD handle) {
    Log("SetVertexShader", {handle});
    // Even values are taken as FVF codes without a look at their contents; a malformed one is
    // refused at the draw by CheckFvfHandle.
    if ((handle & 1) && mVertexShaders.find(handle) == mVertexShaders.end()) return D3DERR_INVALIDCALL;
    mVertexShader = handle;
    return D3D_OK;
}

HRESULT Device::GetVertexShader(DWORD* handle) {
    Log("GetVertexShader", {});
    if (!handle) return D3DERR_INVALIDCALL;
    *handle = mVertexShader;
    return D3D_OK;
}

HRESULT Device::DeleteVertexShader(DWORD handle) {
    Log("DeleteVertexShader", {handle});
    if (mVertexShaders.erase(handle) == 0) return D3DERR_INVALIDCALL;
    // Without this the current handle would name a shader that is gone. With 0, draws are refused
    // until another one is set.
    if (mVertexShader == handle) mVertexShader = 0;
    return D3D_OK;
}

HRESULT Device::SetVertexShaderConstant(DWORD reg, const void* data, DWORD count) {
    Log("SetVertexShaderConstant", {reg, count});
    // There are 96 registers of four floats. Testing reg first keeps 96 - reg from wrapping: from
    // register 90, 6 registers fit and 7 do not.
    if (!data || reg > 96 || count > 96 - reg) return D3DERR_INVALIDCALL;
    std::memcpy(&mVertexConstants[reg * 4], data, count * 16u);
    return D3D_OK;
}

HRESULT Device::CreatePixelShader(const DWORD* function, DWORD* handle) {
    Log("CreatePixelShader", {function ? function[0] : 0u});
    if (!function || !handle) return D3DERR_INVALIDCALL;
    if ((function[0] & 0xFFFF0000u) != 0xFFFF0000u || !HasEndToken(function, 0x0000FFFFu, 65536))
        return D3DERR_INVALIDCALL;
    // Pixel shader handles are plain consecutive numbers. They share no range with FVF codes, so
    // they need no mark like the odd vertex shader handles; 0 stands for no shader.
    const DWORD h = mNextPixelShader++;
    mPixelShaders[h] = true;
    *handle = h;
    Log("PixelShaderHandle", {h});
    return D3D_OK;
}

HRESULT Device::SetPixelShader(DWORD handle) {
    Log("SetPixelShader", {handle});
    if (handle != 0 && mPixelShaders.find(handle) == mPixelShaders.end()) return D3DERR_INVALIDCALL;
    mPixelShader = handle;
    return D3D_OK;
}

HRESULT Device::GetPixelShader(DWORD* handle) {
    Log("GetPixelShader", {});
    if (!handle) return D3DERR_INVALIDCALL;
    *handle = mPixelShader;
    return D3D_OK;
}

HRESULT Device::DeletePixelShader(DWORD handle) {
    Log("DeletePixelShader", {handle});
    if (mPixelShaders.erase(handle) == 0) return D3DERR_INVALIDCALL;
    if (mPixelShader == handle) mPixelShader = 0;
    return D3D_OK;
}

HRESULT Device::SetPixelShaderConstant(DWORD reg, const void* data, DWORD count) {
    Log("SetPixelShaderConstant", {reg, count});
    // The same test as for vertex constants, with 8 registers: from register 6, 2 fit and 3 do
    // not.
    if (!data || reg > 8 || count > 8 - reg) return D3DERR_INVALIDCALL;
    std::memcpy(&mPixelConstants[reg * 4], data, count * 16u);
    return D3D_OK;
}

// ---- Extras ------------------------------------------------------------------------------------

HRESULT Device::SimulateLoss(int lostPolls, bool needsReset) {
    // Sets the state only; no resource is touched. From here TestCooperativeLevel counts the polls
    // down, and a negative number is taken as 0, so the first poll already moves on.
    mLoss = LossState::Lost;
    mLostPolls = std::max(0, lostPolls);
    mNeedsReset = needsReset;
    return D3D_OK;
}

// Surfaces are those NewSurface has listed: the device's own back buffer and depth buffer are not
// among them. The default-pool figure covers every kind of resource made there.
void Device::Counts(D3D8ResourceCounts* counts) const {
    counts->textures = static_cast<uint32_t>(mTextureList.size());
    counts->surfaces = static_cast<uint32_t>(mSurfaceList.size());
    counts->vertexBuffers = static_cast<uint32_t>(mVertexBufferList.size());
    counts->indexBuffers = static_cast<uint32_t>(mIndexBufferList.size());
    counts->vertexShaders = static_cast<uint32_t>(mVertexShaders.size());
    counts->pixelShaders = static_cast<uint32_t>(mPixelShaders.size());
    counts->defaultPool = mDefaultPoolCount;
}

}  // namespace d3d8impl

HRESULT D3D8_SimulateDeviceLoss(IDirect3DDevice8* device, int lostPolls, bool needsReset) {
    if (!device) return D3DERR_INVALIDCALL;
    // The cast is unchecked, so the pointer has to be a device made by this library; the same goes
    // for the functions below.
    return static_cast<d3d8impl::Device*>(device)->SimulateLoss(lostPolls, needsReset);
}

HRESULT D3D8_SimulateLostStorage(IDirect3DSurface8* surface) {
    if (!surface) return D3DERR_INVALIDCALL;
    auto* s = static_cast<d3d8impl::Surface*>(surface);
    // The surface itself leads to its device, so the caller need not pass one.
    return s->mDevice->SimulateLostStorage(s);
}

HRESULT D3D8_GetDataStats(IDirect3DDevice8* device, D3D8DataStats* stats) {
    if (!device || !stats) return D3DERR_INVALIDCALL;
    *stats = static_cast<d3d8impl::Device*>(device)->DataStats();
    return D3D_OK;
}

HRESULT D3D8_GetResourceCounts(IDirect3DDevice8* device, D3D8ResourceCounts* counts) {
    if (!device || !counts) return D3DERR_INVALIDCALL;
    static_cast<d3d8impl::Device*>(device)->Counts(counts);
    return D3D_OK;
}
