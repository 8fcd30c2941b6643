// The Direct3D object: adapters, display modes, format checks, capabilities and
// device creation, for both back ends. The gl back end answers from SDL and
// the standard rules below; the null back end from its configuration.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/d3d8/device.h"
#include "platform/d3d8/format.h"
#include "platform/sdlstart.h"

namespace d3d8impl {

// ---- Standard answers ---------------------------------------------------------

D3DCAPS8 StandardCaps() {
    // Zeroing the whole structure first makes any capability not set below read as absent.
    // TextureOpCaps depends on it too, because the loop further down only ORs bits into that
    // field.
    D3DCAPS8 c = {};
    c.DeviceType = D3DDEVTYPE_HAL;
    c.Caps2 = D3DCAPS2_FULLSCREENGAMMA | D3DCAPS2_CANRENDERWINDOWED | D3DCAPS2_DYNAMICTEXTURES;
    c.PresentationIntervals = D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_IMMEDIATE;
    c.DevCaps = D3DDEVCAPS_EXECUTESYSTEMMEMORY | D3DDEVCAPS_TLVERTEXSYSTEMMEMORY | D3DDEVCAPS_TEXTURESYSTEMMEMORY |
                D3DDEVCAPS_TEXTUREVIDEOMEMORY | D3DDEVCAPS_DRAWPRIMTLVERTEX | D3DDEVCAPS_CANRENDERAFTERFLIP |
                D3DDEVCAPS_DRAWPRIMITIVES2 | D3DDEVCAPS_DRAWPRIMITIVES2EX | D3DDEVCAPS_HWTRANSFORMANDLIGHT |
                D3DDEVCAPS_HWRASTERIZATION;
    c.PrimitiveMiscCaps = D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW |
                          D3DPMISCCAPS_COLORWRITEENABLE | D3DPMISCCAPS_BLENDOP;
    c.RasterCaps = D3DPRASTERCAPS_DITHER | D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_FOGVERTEX | D3DPRASTERCAPS_FOGTABLE |
                   D3DPRASTERCAPS_MIPMAPLODBIAS | D3DPRASTERCAPS_ZBIAS | D3DPRASTERCAPS_FOGRANGE |
                   D3DPRASTERCAPS_COLORPERSPECTIVE;
    c.ZCmpCaps = D3DPCMPCAPS_ALL;
    // Source mask 0x1FFF has thirteen bits set and destination mask 0x03FF has ten. The three left
    // out for destinations are the saturated source alpha factor and the two "both source alpha"
    // factors.
    c.SrcBlendCaps = 0x1FFF;   // every factor
    c.DestBlendCaps = 0x03FF;  // every factor up to inverse destination colour
    c.AlphaCmpCaps = D3DPCMPCAPS_ALL;
    c.ShadeCaps = D3DPSHADECAPS_COLORGOURAUDRGB | D3DPSHADECAPS_SPECULARGOURAUDRGB |
                  D3DPSHADECAPS_ALPHAGOURAUDBLEND | D3DPSHADECAPS_FOGGOURAUD;
    c.TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_ALPHAPALETTE |
                    D3DPTEXTURECAPS_PROJECTED | D3DPTEXTURECAPS_MIPMAP;
    c.TextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MIPFPOINT |
                          D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
    c.TextureAddressCaps = D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR | D3DPTADDRESSCAPS_CLAMP |
                           D3DPTADDRESSCAPS_BORDER | D3DPTADDRESSCAPS_INDEPENDENTUV | D3DPTADDRESSCAPS_MIRRORONCE;
    c.LineCaps = D3DLINECAPS_TEXTURE | D3DLINECAPS_ZTEST | D3DLINECAPS_BLEND | D3DLINECAPS_ALPHACMP | D3DLINECAPS_FOG;
    c.MaxTextureWidth = 4096;
    c.MaxTextureHeight = 4096;
    c.MaxTextureRepeat = 8192;
    c.MaxTextureAspectRatio = 4096;
    c.MaxAnisotropy = 1;
    c.MaxVertexW = 1.0e10f;
    c.GuardBandLeft = -16384.0f;
    c.GuardBandTop = -16384.0f;
    c.GuardBandRight = 16384.0f;
    c.GuardBandBottom = 16384.0f;
    c.StencilCaps = D3DSTENCILCAPS_ALL;
    c.FVFCaps = 8;
    // Operations the combiners can do; bump mapping and pre-modulation cannot.
    for (DWORD op = D3DTOP_DISABLE; op <= D3DTOP_LERP; ++op)
        if (op != D3DTOP_BUMPENVMAP && op != D3DTOP_BUMPENVMAPLUMINANCE && op != D3DTOP_PREMODULATE)
            c.TextureOpCaps |= D3DTEXOPCAPS_BIT(op);
    // Stages and simultaneous textures are the same number, so a texture can be bound at each
    // blend stage.
    c.MaxTextureBlendStages = 4;
    c.MaxSimultaneousTextures = 4;
    c.VertexProcessingCaps = D3DVTXPCAPS_TEXGEN | D3DVTXPCAPS_DIRECTIONALLIGHTS | D3DVTXPCAPS_POSITIONALLIGHTS |
                             D3DVTXPCAPS_LOCALVIEWER;
    c.MaxActiveLights = 8;
    c.MaxPointSize = 64.0f;
    c.MaxPrimitiveCount = 0xFFFFF;
    c.MaxVertexIndex = 0xFFFFFF;
    c.MaxStreams = 16;
    c.MaxStreamStride = 256;
    // Zero for both shader versions tells the caller that no programmable shaders exist, so it has
    // to stay on the fixed-function path.
    c.VertexShaderVersion = 0;
    c.PixelShaderVersion = 0;
    return c;
}

// Builds the mode list from the fixed table and then from the caller's extra modes, and sorts the
// result. Each accepted size becomes two entries, one 16-bit and one 32-bit, so 640 x 480 at 60 Hz
// alone gives two modes.
std::vector<D3DDISPLAYMODE> StandardModes(UINT maxWidth, UINT maxHeight, const std::vector<D3DDISPLAYMODE>& extra) {
    static const UINT kSizes[][2] = {{640, 480},   {800, 600},   {1024, 768},  {1152, 864},  {1280, 720},
                                     {1280, 800},  {1280, 960},  {1280, 1024}, {1366, 768},  {1440, 900},
                                     {1600, 900},  {1600, 1200}, {1680, 1050}, {1920, 1080}, {1920, 1200},
                                     {2560, 1440}, {3840, 2160}};
    std::vector<D3DDISPLAYMODE> modes;
    auto add = [&modes](UINT w, UINT h, UINT rate) {
        for (D3DFORMAT format : {D3DFMT_R5G6B5, D3DFMT_X8R8G8B8}) {
            // The list is searched before each insert, so an extra mode that repeats a table
            // entry, say 1920 x 1080 at 60 Hz, is not listed twice. The same size at another rate
            // counts as a different mode.
            const bool seen = std::any_of(modes.begin(), modes.end(), [&](const D3DDISPLAYMODE& m) {
                return m.Width == w && m.Height == h && m.RefreshRate == rate && m.Format == format;
            });
            if (!seen) modes.push_back({w, h, rate, format});
        }
    };
    // Both dimensions have to fit. With limits of 1366 x 768, the table's 1280 x 720 and 1366 x
    // 768 pass, while 1152 x 864 fails on height although its width fits.
    for (const auto& size : kSizes)
        // 640 x 480 and 800 x 600 are always offered: the game asks for them.
        if ((size[0] <= maxWidth && size[1] <= maxHeight) || size[0] <= 800) add(size[0], size[1], 60);
    // Extra modes are not tested against the maximum size. One with a zero dimension is skipped,
    // and a zero refresh rate is taken as 60. Its own format is ignored, because add lists both
    // formats anyway.
    for (const D3DDISPLAYMODE& mode : extra)
        if (mode.Width && mode.Height) add(mode.Width, mode.Height, mode.RefreshRate ? mode.RefreshRate : 60);
    // Puts all 16-bit modes first, then orders by width, height and rate. Callers see this order,
    // since modes are enumerated by index. The format test is a valid ordering only while the list
    // holds just these two formats; a third would need a real ranking.
    std::stable_sort(modes.begin(), modes.end(), [](const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b) {
        if (a.Format != b.Format) return a.Format == D3DFMT_R5G6B5;
        if (a.Width != b.Width) return a.Width < b.Width;
        if (a.Height != b.Height) return a.Height < b.Height;
        return a.RefreshRate < b.RefreshRate;
    });
    return modes;
}

// Display formats carry no alpha. X1R5G5B5 is accepted here although StandardModes never lists it,
// so with that list a full-screen request for it passes the format check but finds no matching
// mode.
bool IsDisplayFormat(D3DFORMAT format) {
    return format == D3DFMT_X8R8G8B8 || format == D3DFMT_R5G6B5 || format == D3DFMT_X1R5G5B5;
}

// Serves plain textures and plain surfaces alike in StandardCheckDeviceFormat. A format missing
// from the cases is refused by the default, so a newly supported one has to be added here before
// callers are told of it.
bool IsTextureFormat(D3DFORMAT format) {
    switch (format) {
    case D3DFMT_R8G8B8: case D3DFMT_A8R8G8B8: case D3DFMT_X8R8G8B8: case D3DFMT_R5G6B5: case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: case D3DFMT_A4R4G4B4: case D3DFMT_R3G3B2: case D3DFMT_A8: case D3DFMT_A8R3G3B2:
    case D3DFMT_X4R4G4B4: case D3DFMT_A8P8: case D3DFMT_P8: case D3DFMT_L8: case D3DFMT_A8L8: case D3DFMT_A4L4:
    case D3DFMT_DXT1: case D3DFMT_DXT2: case D3DFMT_DXT3: case D3DFMT_DXT4: case D3DFMT_DXT5:
        return true;
    default:
        return false;
    }
}

// These are the three display formats plus the alpha variants of the two that have one, so
// whatever Presentable accepts as a back buffer is also a valid render target.
bool IsRenderTargetFormat(D3DFORMAT format) {
    return format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8 || format == D3DFMT_R5G6B5 ||
           format == D3DFMT_X1R5G5B5 || format == D3DFMT_A1R5G5B5;
}

// Other depth formats, such as D15S1 or the lockable D16, are reported as unavailable.
bool IsDepthStencilFormatSupported(D3DFORMAT format) {
    return format == D3DFMT_D16 || format == D3DFMT_D24X8 || format == D3DFMT_D24S8 || format == D3DFMT_D32;
}

namespace {
// The back-buffer formats a display format can present.
bool Presentable(D3DFORMAT display, D3DFORMAT backBuffer) {
    // A back buffer must have the display's colour layout and may differ only by using the spare
    // bits as alpha. No depth conversion is offered, so a 16-bit back buffer on a 32-bit display
    // is refused. R5G6B5 has no spare bits and so matches only itself.
    switch (display) {
    case D3DFMT_X8R8G8B8: return backBuffer == D3DFMT_X8R8G8B8 || backBuffer == D3DFMT_A8R8G8B8;
    case D3DFMT_R5G6B5: return backBuffer == D3DFMT_R5G6B5;
    case D3DFMT_X1R5G5B5: return backBuffer == D3DFMT_X1R5G5B5 || backBuffer == D3DFMT_A1R5G5B5;
    default: return false;
    }
}
}  // namespace

// A window shares the desktop's mode, so a windowed check has to name the desktop format. On an
// X8R8G8B8 desktop, R5G6B5 for both display and back buffer fails when windowed but succeeds full
// screen.
HRESULT StandardCheckDeviceType(const D3DDISPLAYMODE& desktop, D3DFORMAT display, D3DFORMAT backBuffer,
                                BOOL windowed) {
    if (!IsDisplayFormat(display)) return D3DERR_NOTAVAILABLE;
    if (windowed && display != desktop.Format) return D3DERR_NOTAVAILABLE;
    return Presentable(display, backBuffer) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

// A bad adapter format is a caller error and gives D3DERR_INVALIDCALL; a valid question with a
// negative answer gives D3DERR_NOTAVAILABLE. Usage is looked at before resource type, and
// depth-stencil before render target, so if both bits are set the depth rule answers.
HRESULT StandardCheckDeviceFormat(D3DFORMAT adapterFormat, DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format) {
    if (!IsDisplayFormat(adapterFormat)) return D3DERR_INVALIDCALL;
    if (usage & D3DUSAGE_DEPTHSTENCIL) {
        if (type != D3DRTYPE_SURFACE && type != D3DRTYPE_TEXTURE) return D3DERR_NOTAVAILABLE;
        // The && binds tighter than the conditional, so a depth texture ends up as
        // D3DERR_NOTAVAILABLE whatever its format; only depth surfaces can pass.
        return type == D3DRTYPE_SURFACE && IsDepthStencilFormatSupported(format) ? D3D_OK : D3DERR_NOTAVAILABLE;
    }
    if (usage & D3DUSAGE_RENDERTARGET) {
        if (type != D3DRTYPE_SURFACE && type != D3DRTYPE_TEXTURE) return D3DERR_NOTAVAILABLE;
        return IsRenderTargetFormat(format) ? D3D_OK : D3DERR_NOTAVAILABLE;
    }
    // Reached when neither depth-stencil nor render-target usage is set. Other usage bits have no
    // effect on the answer, and cube or volume resources fall to the default.
    switch (type) {
    case D3DRTYPE_TEXTURE:
    case D3DRTYPE_SURFACE: return IsTextureFormat(format) ? D3D_OK : D3DERR_NOTAVAILABLE;
    case D3DRTYPE_VERTEXBUFFER: return format == D3DFMT_VERTEXDATA ? D3D_OK : D3DERR_NOTAVAILABLE;
    case D3DRTYPE_INDEXBUFFER:
        return format == D3DFMT_INDEX16 || format == D3DFMT_INDEX32 ? D3D_OK : D3DERR_NOTAVAILABLE;
    default: return D3DERR_NOTAVAILABLE;
    }
}

// Colour and depth sizes are not compared: any supported target goes with any supported depth
// format, for example R5G6B5 with D24S8.
HRESULT StandardCheckDepthStencilMatch(D3DFORMAT adapterFormat, D3DFORMAT renderTarget, D3DFORMAT depth) {
    if (!IsDisplayFormat(adapterFormat)) return D3DERR_INVALIDCALL;
    if (!IsRenderTargetFormat(renderTarget) || !IsDepthStencilFormatSupported(depth)) return D3DERR_NOTAVAILABLE;
    return D3D_OK;
}

// ---- The Direct3D object ---------------------------------------------------------

Direct3D::Direct3D(D3D8Backend backend, const D3D8NullConfig& adapter)
    : mBackend(backend),
      mAdapter(adapter),
      mLog(backend == D3D8Backend::Null ? &D3D8_CallLog() : nullptr),
      mId(NextObjectId()) {
    if (mBackend == D3D8Backend::GL) mOwnsVideo = true;  // GlAdapter started SDL video for us
}

Direct3D::~Direct3D() {
    // SDL counts the starts of a subsystem, so this gives back one start. A null back-end object
    // leaves mOwnsVideo alone in its constructor and must not drop a count that somebody else
    // holds.
    if (mOwnsVideo) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// Text that is too long is cut to fit and still terminated. Passing it through "%s" keeps percent
// signs in it from being read as format codes.
void Direct3D::SetDescription(const char* text) {
    std::snprintf(mAdapter.identifier.Description, sizeof mAdapter.identifier.Description, "%s", text);
}

UINT Direct3D::GetAdapterCount() {
    // mLog is null on the gl back end, so only the null back end records calls. Here and in the
    // methods below, logging comes before argument checks, so rejected calls are recorded as well.
    if (mLog) mLog->Add("GetAdapterCount", {});
    return mAdapter.adapterCount;
}

HRESULT Direct3D::GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER8* identifier) {
    if (mLog) mLog->Add("GetAdapterIdentifier", {adapter, flags});
    if (!ValidAdapter(adapter) || !identifier) return D3DERR_INVALIDCALL;
    *identifier = mAdapter.identifier;
    // Clears the level in the caller's structure only; the adapter's stored identifier keeps its
    // value.
    if (flags & D3DENUM_NO_WHQL_LEVEL) identifier->WHQLLevel = 0;
    return D3D_OK;
}

// There is no error code to return, so an invalid adapter reports zero modes. The count covers all
// formats together.
UINT Direct3D::GetAdapterModeCount(UINT adapter) {
    if (mLog) mLog->Add("GetAdapterModeCount", {adapter});
    return ValidAdapter(adapter) ? static_cast<UINT>(mAdapter.modes.size()) : 0;
}

HRESULT Direct3D::EnumAdapterModes(UINT adapter, UINT mode, D3DDISPLAYMODE* displayMode) {
    if (mLog) mLog->Add("EnumAdapterModes", {adapter, mode});
    // The index is compared with the list size, so a caller may count upwards until the first
    // failure to find the end.
    if (!ValidAdapter(adapter) || !displayMode || mode >= mAdapter.modes.size()) return D3DERR_INVALIDCALL;
    *displayMode = mAdapter.modes[mode];
    return D3D_OK;
}

HRESULT Direct3D::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* displayMode) {
    if (mLog) mLog->Add("GetAdapterDisplayMode", {adapter});
    if (!ValidAdapter(adapter) || !displayMode) return D3DERR_INVALIDCALL;
    *displayMode = mAdapter.desktop;
    return D3D_OK;
}

HRESULT Direct3D::CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat, D3DFORMAT backBufferFormat,
                                  BOOL windowed) {
    if (mLog) mLog->Add("CheckDeviceType", {adapter, type, displayFormat, backBufferFormat, static_cast<uint32_t>(windowed)});
    // The public method logs and then delegates. CompletePresentation calls the Do variant
    // directly, so its internal checks do not show up in the log as if the application had made
    // them.
    return DoCheckDeviceType(adapter, type, displayFormat, backBufferFormat, windowed);
}

HRESULT Direct3D::DoCheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat,
                                    D3DFORMAT backBufferFormat, BOOL windowed) const {
    if (!ValidAdapter(adapter)) return D3DERR_INVALIDCALL;
    if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    // A configured callback replaces the standard rule completely, but it is asked only after the
    // adapter and device type have passed. The other two checks with callbacks work the same way.
    if (mAdapter.checkDeviceType) return mAdapter.checkDeviceType(adapter, displayFormat, backBufferFormat, windowed);
    return StandardCheckDeviceType(mAdapter.desktop, displayFormat, backBufferFormat, windowed);
}

HRESULT Direct3D::CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                    D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) {
    if (mLog) mLog->Add("CheckDeviceFormat", {adapter, type, adapterFormat, usage, resourceType, checkFormat});
    return DoCheckDeviceFormat(adapter, type, adapterFormat, usage, resourceType, checkFormat);
}

HRESULT Direct3D::DoCheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                      D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) const {
    if (!ValidAdapter(adapter)) return D3DERR_INVALIDCALL;
    if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    if (mAdapter.checkDeviceFormat)
        return mAdapter.checkDeviceFormat(adapter, adapterFormat, usage, resourceType, checkFormat);
    return StandardCheckDeviceFormat(adapterFormat, usage, resourceType, checkFormat);
}

HRESULT Direct3D::CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT surfaceFormat, BOOL windowed,
                                             D3DMULTISAMPLE_TYPE multiSampleType) {
    if (mLog)
        mLog->Add("CheckDeviceMultiSampleType",
                  {adapter, type, surfaceFormat, static_cast<uint32_t>(windowed), multiSampleType});
    if (!ValidAdapter(adapter)) return D3DERR_INVALIDCALL;
    if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    // Only unsampled surfaces are offered, whatever the format. This has to agree with
    // CompletePresentation, which refuses any other sample type.
    return multiSampleType == D3DMULTISAMPLE_NONE ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT Direct3D::CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                         D3DFORMAT renderTargetFormat, D3DFORMAT depthStencilFormat) {
    if (mLog) mLog->Add("CheckDepthStencilMatch", {adapter, type, adapterFormat, renderTargetFormat, depthStencilFormat});
    if (!ValidAdapter(adapter)) return D3DERR_INVALIDCALL;
    if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    if (mAdapter.checkDepthStencilMatch)
        return mAdapter.checkDepthStencilMatch(adapter, adapterFormat, renderTargetFormat, depthStencilFormat);
    return StandardCheckDepthStencilMatch(adapterFormat, renderTargetFormat, depthStencilFormat);
}

HRESULT Direct3D::GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS8* caps) {
    if (mLog) mLog->Add("GetDeviceCaps", {adapter, type});
    if (!ValidAdapter(adapter) || !caps) return D3DERR_INVALIDCALL;
    if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    *caps = mAdapter.caps;
    // One caps record serves all adapters, so the ordinal is filled in for the adapter that was
    // asked about.
    caps->AdapterOrdinal = adapter;
    return D3D_OK;
}

// Checks the presentation parameters and fills in their defaults in place, so the caller sees the
// values actually used. The structure may be partly changed on failure: a windowed request with a
// bad depth format returns with its format and size already filled in.
HRESULT Direct3D::CompletePresentation(UINT adapter, D3DHWND focusWindow, D3DPRESENT_PARAMETERS* pp) {
    if (!pp) return D3DERR_INVALIDCALL;
    // Zero is allowed here and becomes one at the end.
    if (pp->BackBufferCount > 3) return D3DERR_INVALIDCALL;
    if (pp->SwapEffect < D3DSWAPEFFECT_DISCARD || pp->SwapEffect > D3DSWAPEFFECT_COPY_VSYNC) return D3DERR_INVALIDCALL;
    if (pp->MultiSampleType != D3DMULTISAMPLE_NONE) return D3DERR_INVALIDCALL;
    // Masks out the one supported flag; any bit that remains is an unsupported flag.
    if (pp->Flags & ~static_cast<DWORD>(D3DPRESENTFLAG_LOCKABLE_BACKBUFFER)) return D3DERR_INVALIDCALL;
    // The copy effects work with a single back buffer. A count of zero passes, since it will
    // become one.
    if ((pp->SwapEffect == D3DSWAPEFFECT_COPY || pp->SwapEffect == D3DSWAPEFFECT_COPY_VSYNC) && pp->BackBufferCount > 1)
        return D3DERR_INVALIDCALL;
    // The device window wins and the focus window is the fallback. Only the gl back end needs the
    // handle to name a real SDL window; the null back end never looks it up, so any value will do
    // there.
    const D3DHWND window = pp->hDeviceWindow ? pp->hDeviceWindow : focusWindow;
    SDL_Window* sdlWindow = mBackend == D3D8Backend::GL ? D3D8_WindowFromHandle(window) : nullptr;
    if (mBackend == D3D8Backend::GL && !sdlWindow) return D3DERR_INVALIDCALL;

    if (pp->Windowed) {
        // Refresh rate and interval belong to full-screen modes; a windowed request has to leave
        // both at their defaults.
        if (pp->FullScreen_RefreshRateInHz != 0 || pp->FullScreen_PresentationInterval != D3DPRESENT_INTERVAL_DEFAULT)
            return D3DERR_INVALIDCALL;
        // This must come before the device check, because the standard rule would refuse
        // D3DFMT_UNKNOWN as a back-buffer format.
        if (pp->BackBufferFormat == D3DFMT_UNKNOWN) pp->BackBufferFormat = mAdapter.desktop.Format;
        if (FAILED(DoCheckDeviceType(adapter, D3DDEVTYPE_HAL, mAdapter.desktop.Format, pp->BackBufferFormat, TRUE)))
            return D3DERR_INVALIDCALL;
        if (pp->BackBufferWidth == 0 || pp->BackBufferHeight == 0) {
            // The null back end has no window to measure, so 640 x 480 stands in. Each dimension
            // is filled separately: a request of 800 x 0 on a 1024 x 768 window becomes 800 x 768.
            // The lower bound of 1 keeps an empty window from giving a zero-sized buffer.
            int w = 640, h = 480;
            if (sdlWindow) SDL_GetWindowSize(sdlWindow, &w, &h);
            if (pp->BackBufferWidth == 0) pp->BackBufferWidth = static_cast<UINT>(std::max(w, 1));
            if (pp->BackBufferHeight == 0) pp->BackBufferHeight = static_cast<UINT>(std::max(h, 1));
        }
    } else {
        // Modes are listed without alpha, so the display format is the back-buffer format with its
        // alpha bits treated as unused: A8R8G8B8 is looked up as X8R8G8B8. Unlike the windowed
        // branch, nothing is filled in here for an unknown format or a zero size.
        D3DFORMAT display = pp->BackBufferFormat;
        if (display == D3DFMT_A8R8G8B8) display = D3DFMT_X8R8G8B8;
        if (display == D3DFMT_A1R5G5B5) display = D3DFMT_X1R5G5B5;
        if (FAILED(DoCheckDeviceType(adapter, D3DDEVTYPE_HAL, display, pp->BackBufferFormat, FALSE)))
            return D3DERR_INVALIDCALL;
        // The size must match a listed mode exactly. A refresh rate of zero accepts any rate;
        // otherwise that must match too.
        const bool modeListed = std::any_of(mAdapter.modes.begin(), mAdapter.modes.end(), [&](const D3DDISPLAYMODE& m) {
            return m.Width == pp->BackBufferWidth && m.Height == pp->BackBufferHeight && m.Format == display &&
                   (pp->FullScreen_RefreshRateInHz == 0 || m.RefreshRate == pp->FullScreen_RefreshRateInHz);
        });
        if (!modeListed) return D3DERR_INVALIDCALL;
        const DWORD interval = pp->FullScreen_PresentationInterval;
        if (interval != D3DPRESENT_INTERVAL_DEFAULT && !(interval & mAdapter.caps.PresentationIntervals))
            return D3DERR_INVALIDCALL;
        // Clearing the lowest set bit leaves zero only if a single interval was asked for. ONE
        // together with IMMEDIATE is 0x80000001, which can pass the mask test above, but ANDed
        // with 0x80000000 it stays non-zero and is refused.
        if (interval != D3DPRESENT_INTERVAL_DEFAULT && (interval & (interval - 1)) != 0) return D3DERR_INVALIDCALL;
    }
    // Tested after the defaults are in, so a size taken from the window is limited as well.
    if (pp->BackBufferWidth > 16384 || pp->BackBufferHeight > 16384) return D3DERR_INVALIDCALL;
    if ((pp->Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) && pp->MultiSampleType != D3DMULTISAMPLE_NONE)
        return D3DERR_INVALIDCALL;
    if (pp->EnableAutoDepthStencil) {
        // The depth check wants a display format. A window uses the desktop's; full screen repeats
        // the alpha-to-X mapping from above, because that variable went out of scope with its
        // branch. The two mappings must stay the same.
        const D3DFORMAT adapterFormat = pp->Windowed ? mAdapter.desktop.Format
                                        : pp->BackBufferFormat == D3DFMT_A8R8G8B8 ? D3DFMT_X8R8G8B8
                                        : pp->BackBufferFormat == D3DFMT_A1R5G5B5 ? D3DFMT_X1R5G5B5
                                                                                   : pp->BackBufferFormat;
        if (FAILED(DoCheckDeviceFormat(adapter, D3DDEVTYPE_HAL, adapterFormat, D3DUSAGE_DEPTHSTENCIL,
                                       D3DRTYPE_SURFACE, pp->AutoDepthStencilFormat)))
            return D3DERR_INVALIDCALL;
    }
    // The count and window defaults are written only once all checks have passed.
    if (pp->BackBufferCount == 0) pp->BackBufferCount = 1;
    if (pp->hDeviceWindow == 0) pp->hDeviceWindow = focusWindow;
    return D3D_OK;
}

// Validates the request, completes the parameters, then builds the device in two steps: the back
// end's factory makes the object and Create sets it up. The caller's pointer is cleared early and
// set only at the very end, so later failures leave it null.
HRESULT Direct3D::CreateDevice(UINT adapter, D3DDEVTYPE type, D3DHWND focusWindow, DWORD behaviorFlags,
                               D3DPRESENT_PARAMETERS* pp, IDirect3DDevice8** returnedDevice) {
    if (mLog) mLog->Add("CreateDevice", {adapter, type, focusWindow, behaviorFlags});
    if (!returnedDevice) return D3DERR_INVALIDCALL;
    *returnedDevice = nullptr;
    if (!ValidAdapter(adapter) || !pp) return D3DERR_INVALIDCALL;
    if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    const DWORD processing = behaviorFlags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                                              D3DCREATE_MIXED_VERTEXPROCESSING);
    // Exactly one vertex-processing mode must be chosen. Software with hardware is 0x20 | 0x40 =
    // 0x60, and 0x60 & 0x5F = 0x40 is not zero, so the pair is refused.
    if (processing == 0 || (processing & (processing - 1)) != 0) return D3DERR_INVALIDCALL;
    if (behaviorFlags & D3DCREATE_PUREDEVICE) return D3DERR_INVALIDCALL;  // not offered by the caps
    // Lets the configuration force a failure. It sees the parameters before defaults are filled
    // in, and a success code only lets the normal path continue; it does not supply a device.
    if (mAdapter.createDevice) {
        const HRESULT forced = mAdapter.createDevice(adapter, behaviorFlags, *pp);
        if (FAILED(forced)) return forced;
    }
    const HRESULT checked = CompletePresentation(adapter, focusWindow, pp);
    if (FAILED(checked)) return checked;

    Device* device = mBackend == D3D8Backend::GL ? CreateGlDevice(this, adapter, focusWindow, behaviorFlags)
                                                 : CreateNullDevice(this, adapter, focusWindow, behaviorFlags);
    if (!device) return E_OUTOFMEMORY;
    const HRESULT created = device->Create(*pp);
    // The object exists although its setup failed, so the reference held here must be released or
    // the device would leak. The caller gets the error from Create.
    if (FAILED(created)) {
        device->Release();
        return created;
    }
    *returnedDevice = device;
    return D3D_OK;
}

}  // namespace d3d8impl

// ---- Entry points ------------------------------------------------------------------

namespace {
// Read when Direct3DCreate8 runs. Each Direct3D object then keeps its own mBackend, so changing
// this later affects only objects created afterwards.
D3D8Backend gBackend = D3D8Backend::GL;
}

void D3D8_SetBackend(D3D8Backend backend) { gBackend = backend; }
D3D8Backend D3D8_GetBackend() { return gBackend; }

// Returns null on a version mismatch or if SDL video cannot start; there is no error code to tell
// the two apart.
IDirect3D8* Direct3DCreate8(UINT sdkVersion) {
    if (sdkVersion != D3D_SDK_VERSION) return nullptr;
    if (gBackend == D3D8Backend::Null) {
        // No display behind this device: the display connection held for the
        // desktop's questions goes (the GL device takes it over instead).
        SDLSTART_releasevideohold();
        auto* d3d = new d3d8impl::Direct3D(D3D8Backend::Null, D3D8_NullConfig());
        // The log is reached through the new object, so this entry can be added only after
        // construction.
        if (d3d->Log()) d3d->Log()->Add("Direct3DCreate8", {sdkVersion});
        return d3d;
    }
    // Video has to be running before GlAdapter is evaluated, since the adapter's answers come from
    // SDL. If it fails, nothing has been allocated yet.
    if (SDLSTART_init(SDL_INIT_VIDEO) != 0) return nullptr;
    return new d3d8impl::Direct3D(D3D8Backend::GL, d3d8impl::GlAdapter());
}

// The handle is SDL's window ID rather than a pointer. Zero is never a valid ID, so it can stand
// for no window in both directions.
D3DHWND D3D8_WindowHandle(SDL_Window* window) { return window ? SDL_GetWindowID(window) : 0; }

// An ID whose window has since been destroyed also gives null here, which CompletePresentation
// reports as D3DERR_INVALIDCALL on the gl back end.
SDL_Window* D3D8_WindowFromHandle(D3DHWND handle) { return handle ? SDL_GetWindowFromID(handle) : nullptr; }
