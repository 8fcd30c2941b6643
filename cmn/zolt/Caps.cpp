// The capability record, the adapter probe, chip corrections, the hardware
// decisions and the format choices of device creation.
#include "cmn/zolt/Caps.h"
#include "cmn/zolt/ETTObject.h"
#include "cmn/zolt/CapsTestSeam.h"

#include <cstdio>
#include <cstring>

#include "cmn/zolt/Device.h"
#include "cmn/zolt/RenderContext.h"
#include "platform/window.h"

namespace ZOLT {

// An entry's position here is also its slot in the record's textureFormats, which ReadDeviceCaps
// fills index by index. Reordering the table moves the slots with it. The depth formats at the end
// are probed as textures too, not as depth surfaces.
const D3DFORMAT kTextureProbeFormats[kTextureFormatCount] = {
    D3DFMT_R8G8B8,   D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5,   D3DFMT_X1R5G5B5,     D3DFMT_A1R5G5B5,
    D3DFMT_A4R4G4B4, D3DFMT_R3G3B2,   D3DFMT_A8,       D3DFMT_A8R3G3B2, D3DFMT_X4R4G4B4,     D3DFMT_A8P8,
    D3DFMT_P8,       D3DFMT_L8,       D3DFMT_A8L8,     D3DFMT_A4L4,     D3DFMT_V8U8,         D3DFMT_L6V5U5,
    D3DFMT_X8L8V8U8, D3DFMT_Q8W8V8U8, D3DFMT_V16U16,   D3DFMT_W11V11U10, D3DFMT_UYVY,        D3DFMT_YUY2,
    D3DFMT_DXT1,     D3DFMT_DXT2,     D3DFMT_DXT3,     D3DFMT_DXT4,     D3DFMT_DXT5,         D3DFMT_D16_LOCKABLE,
    D3DFMT_D32,      D3DFMT_D15S1,    D3DFMT_D24S8,    D3DFMT_D16,      D3DFMT_D24X8,        D3DFMT_D24X4S4,
};

namespace {

// The one record ReadDeviceCaps fills and returns. After reads for both kinds of mode the two
// pointers below hold the same address, and a new read changes what earlier holders of the pointer
// see.
DeviceCapabilities gRecord;
DeviceCapabilities* gFullScreenCaps = nullptr;
DeviceCapabilities* gWindowedCaps = nullptr;
// Both flags stay false until DecideHardwareFlags runs, and ForgetDeviceCaps puts them back to
// false.
bool gUseHardwareVertexProcessing = false;
bool gHardwareTransformAndLight = false;

const char kProbeClassName[] = "ZOLT PC Caps Retrieval";
HWND gProbeWindow = 0;  // the probe context points at it

// Each list is in order of preference, since the searches return the first entry that passes.
// FindBackBufferFormat also relies on the first two 16-bit entries as its fallback for deeper
// requests.
const D3DFORMAT kList8[] = {D3DFMT_R3G3B2};
const D3DFORMAT kList16[] = {D3DFMT_R5G6B5, D3DFMT_A1R5G5B5, D3DFMT_X1R5G5B5, D3DFMT_A8R3G3B2, D3DFMT_X4R4G4B4};
const D3DFORMAT kList24[] = {D3DFMT_R8G8B8};
const D3DFORMAT kList32[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8};

// Gives the candidates for an exact bit depth. Any other depth, 15 for instance, returns false and
// leaves both outputs untouched. The counts are written by hand and must follow the array sizes.
bool FormatList(int bits, const D3DFORMAT** list, size_t* count) {
    switch (bits) {
    case 8: *list = kList8; *count = 1; return true;
    case 16: *list = kList16; *count = 5; return true;
    case 24: *list = kList24; *count = 1; return true;
    case 32: *list = kList32; *count = 2; return true;
    default: return false;
    }
}

// "<call> failed: err = 0x<code>" and a new line.
void WriteError(char* text, const char* call, HRESULT hr) {
    // The write has no bound, so the caller's buffer must fit the longest message: with the
    // GetCreationParameters call name and eight hex digits that is 64 characters and the
    // terminator.
    if (text) std::sprintf(text, "%s failed: err = 0x%x\n", call, static_cast<unsigned>(hr));
}

// Modes 0 and 2 are full screen. SetCapsPointer files any other value under windowed, while
// GetDeviceCaps accepts only 1 and 3 there and answers null for the rest.
bool IsFullScreenMode(uint32_t mode) { return mode == 0 || mode == 2; }

// Creates a throw-away device on a hidden window only to read the record.
bool Probe(bool windowed) {
    // Opening the context needs both the library's device object and Direct3D, so without either
    // the probe gives up before it makes a window or a context.
    Device* device = GetDevice();
    if (!device || !GetD3D()) return false;
    RenderContext* context = device->CreateRenderContext();
    if (!context) return false;
    context->SetResolution(640.0f, 480.0f);
    context->SetColourDepth(16);
    context->SetZBufferDepth(16);

    WNDCLASSA windowClass = {};
    windowClass.style = CS_CLASSDC;
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.lpszClassName = kProbeClassName;
    RegisterClassA(&windowClass);  // already there when an earlier probe failed
    // A failed probe leaves its window; a new one would lose it for good.
    if (!gProbeWindow || !IsWindow(gProbeWindow))
        gProbeWindow = CreateWindowExA(0, kProbeClassName, kProbeClassName, 0, CW_USEDEFAULT, CW_USEDEFAULT, 100, 100);
    if (gProbeWindow) UpdateWindow(gProbeWindow);

    // The context gets the address of the handle, not its value, so the handle has to be a static:
    // on the failure path below the context is not destroyed here and outlives this call.
    context->SetWindowHandle(&gProbeWindow);
    context->SetDisplayMode(windowed ? RenderContext::MODE_WINDOWED_CALLER : RenderContext::MODE_FULLSCREEN_CALLER);
    if (!context->OpenOnCallerWindow(true)) {
        // The context keeps the error for the game; a probe that failed before
        // device creation (no window, no format pair) must not leave a success code.
        if (SUCCEEDED(context->mLastError)) context->mLastError = static_cast<HRESULT>(0x80004005);  // E_FAIL
        return false;
    }

    // The order matters: the context goes while its window still exists, and the class goes last
    // because Windows refuses to unregister a class that still has a window. Clearing the handle
    // keeps ForgetDeviceCaps from destroying the window a second time.
    device->DestroyRenderContext(context);
    DestroyWindow(gProbeWindow);
    gProbeWindow = 0;
    UnregisterClassA(kProbeClassName);
    return true;
}

// Both ends belong to the range.
bool InRange(uint32_t id, uint32_t first, uint32_t last) { return id >= first && id <= last; }

// The array size is deduced from the argument, so an id can be added to a table below without
// touching a count.
template <size_t N>
bool OneOf(uint32_t id, const uint32_t (&ids)[N]) {
    for (uint32_t candidate : ids)
        if (candidate == id) return true;
    return false;
}

}  // namespace

DeviceCapabilities* GetFullScreenCaps() { return gFullScreenCaps; }
DeviceCapabilities* GetWindowedCaps() { return gWindowedCaps; }

// Stores the pointer without copying, so the record must stay alive as long as it is set here.
// Null makes the next GetDeviceCaps for that kind of mode read again.
void SetCapsPointer(uint32_t displayMode, DeviceCapabilities* record) {
    if (IsFullScreenMode(displayMode))
        gFullScreenCaps = record;
    else
        gWindowedCaps = record;
}

// Returns this state to what it was at program start, so that the next GetDeviceCaps reads afresh.
// The window is destroyed before its class is unregistered, and both steps also cover what a
// failed probe left behind.
void ForgetDeviceCaps() {
    if (gProbeWindow) DestroyWindow(gProbeWindow);
    gProbeWindow = 0;
    UnregisterClassA(kProbeClassName);
    gFullScreenCaps = nullptr;
    gWindowedCaps = nullptr;
    gUseHardwareVertexProcessing = false;
    gHardwareTransformAndLight = false;
    // This also clears valid, so a caller still holding the old pointer sees an invalid record
    // rather than stale capabilities.
    std::memset(&gRecord, 0, sizeof gRecord);
    // Effects validate against a copy of the record: it goes with it.
    ZOLTInternal::ForgetEffectCaps();
}

// Returns the record for the preferred or current kind of mode, reading it on first use. With a
// live device it reads that device; without one it runs Probe, which creates and destroys a window
// and a device, so a first call can be slow. Null means that no record could be had.
DeviceCapabilities* GetDeviceCaps() {
    Device* device = GetDevice();
    const bool preferWindowed = device && device->GetWindowedCapsPreference();
    const bool needWindowed = preferWindowed && !gWindowedCaps;
    const bool needFullScreen = !preferWindowed && !gFullScreenCaps;
    // At most one of the two is true, since they test opposite values of the preference. One call
    // therefore reads at most one record.
    if (needWindowed || needFullScreen) {
        if (IDirect3DDevice8* live = GetD3DDevice()) {
            // A device exists already: a probe would replace it, so read it.
            DeviceCapabilities* record = ReadDeviceCaps(live, nullptr);
            if (!record) return nullptr;
            SetCapsPointer(needWindowed ? 1u : 0u, record);
        } else if (!Probe(needWindowed)) {
            return nullptr;
        }
    }
    // The device's preference for windowed capabilities wins over the mode of the open context.
    // Without that preference the open context's mode chooses, and with no context or device the
    // full-screen record is the answer.
    if (preferWindowed && gWindowedCaps) return gWindowedCaps;
    RenderContext* context = GetRenderContext();
    if (GetD3DDevice() && context) {
        switch (context->GetDisplayMode()) {
        case 0:
        case 2: return gFullScreenCaps;
        case 1:
        case 3: return gWindowedCaps;
        default: return nullptr;
        }
    }
    return gFullScreenCaps;
}

// Reads the adapter, its display modes, its texture formats and the device capabilities into the
// shared record. errorText may be null; otherwise it receives a message for each failure that
// returns null. valid is set last, so a read that stops half way leaves a partly filled record
// with valid at 0.
DeviceCapabilities* ReadDeviceCaps(IDirect3DDevice8* device, char* errorText) {
    // Clearing first matters beyond the failure case: the mode count must start at 0 for the merge
    // below, and quirks must start empty because ApplyChipCorrections mostly adds bits.
    std::memset(&gRecord, 0, sizeof gRecord);
    if (!device) {
        if (errorText) std::strcpy(errorText, "pDevice is NULL\n");
        return nullptr;
    }
    IDirect3D8* d3d = nullptr;
    HRESULT hr = device->GetDirect3D(&d3d);
    if (FAILED(hr) || !d3d) {
        WriteError(errorText, "IDirect3DDevice8_GetDirect3D", hr);
        return nullptr;
    }
    // The library holds the Direct3D object for as long as the device lives.
    d3d->Release();
    D3DDEVICE_CREATION_PARAMETERS creation = {};
    hr = device->GetCreationParameters(&creation);
    if (FAILED(hr)) {
        WriteError(errorText, "IDirect3DDevice8_GetCreationParameters", hr);
        return nullptr;
    }
    const UINT adapter = creation.AdapterOrdinal;
    gRecord.adapter = adapter;

    D3DADAPTER_IDENTIFIER8 identifier = {};
    hr = d3d->GetAdapterIdentifier(adapter, D3DENUM_NO_WHQL_LEVEL, &identifier);
    if (FAILED(hr)) {
        WriteError(errorText, "IDirect3D8_GetAdapterIdentifier", hr);
        return nullptr;
    }
    gRecord.vendorId = identifier.VendorId;
    gRecord.deviceId = identifier.DeviceId;
    // Vendor in the upper half, device in the lower: vendor 0x10DE and device 0x0171 give
    // 0x10DE0171, the form used by the chip tables below. The mask keeps a larger device number
    // from spilling into the vendor half.
    gRecord.hardwareId = (identifier.VendorId << 16) | (identifier.DeviceId & 0xFFFFu);
    // The copy takes a fixed number of bytes and may cut the text before its terminator, so the
    // last byte is set to zero afterwards.
    std::memcpy(gRecord.description, identifier.Description, sizeof gRecord.description);
    gRecord.description[sizeof gRecord.description - 1] = '\0';

    const UINT modeCount = d3d->GetAdapterModeCount(adapter);
    // Direct3D lists a mode once per refresh rate; here those collapse into one entry per width,
    // height and format. For example, 640 x 480 in one format at 60, 75 and 85 Hz becomes a single
    // entry with lowest 60 and highest 85. The scan ends when the table is full.
    for (UINT i = 0; i < modeCount && gRecord.modeCount < kMaxDisplayModes; ++i) {
        D3DDISPLAYMODE mode = {};
        if (FAILED(d3d->EnumAdapterModes(adapter, i, &mode))) continue;
        DisplayModeEntry* match = nullptr;
        for (uint32_t e = 0; e < gRecord.modeCount; ++e) {
            DisplayModeEntry& entry = gRecord.modes[e];
            if (entry.width == mode.Width && entry.height == mode.Height && entry.format == mode.Format) {
                match = &entry;
                break;
            }
        }
        if (match) {
            if (mode.RefreshRate > match->highestRefreshRate) match->highestRefreshRate = mode.RefreshRate;
            if (mode.RefreshRate < match->lowestRefreshRate) match->lowestRefreshRate = mode.RefreshRate;
        } else {
            DisplayModeEntry& entry = gRecord.modes[gRecord.modeCount++];
            // A new entry starts with both rates equal, so the comparisons above can widen the
            // range from the first repeat on.
            entry = {1, mode.Width, mode.Height, mode.RefreshRate, mode.RefreshRate, mode.Format};
        }
    }

    // Must come before the format loop, which asks about textures relative to this display format.
    device->GetDisplayMode(&gRecord.displayMode);
    for (int i = 0; i < kTextureFormatCount; ++i) {
        const D3DFORMAT format = kTextureProbeFormats[i];
        const HRESULT ok = d3d->CheckDeviceFormat(adapter, D3DDEVTYPE_HAL, gRecord.displayMode.Format, 0,
                                                  D3DRTYPE_TEXTURE, format);
        // An unsupported format leaves 0 in its own slot instead of closing the gap, which keeps
        // the slots in step with the probe table. Searches through the array have to skip zeros.
        gRecord.textureFormats[i] = SUCCEEDED(ok) ? static_cast<uint32_t>(format) : 0u;
    }
    hr = device->GetDeviceCaps(&gRecord.caps);
    if (FAILED(hr)) {
        WriteError(errorText, "IDirect3DDevice8_GetDeviceCaps", hr);
        return nullptr;
    }
    // Has to follow GetDeviceCaps, which fills the whole caps structure and would overwrite the
    // corrected values.
    ApplyChipCorrections(&gRecord);
    gRecord.valid = 1;
    return &gRecord;
}

// Adjusts a record in place: first one quirk derived from the reported blend capabilities, then at
// most one branch chosen by hardwareId. Chips that match no branch keep what the driver reported.
void ApplyChipCorrections(DeviceCapabilities* record) {
    if (!record) return;
    D3DCAPS8& caps = record->caps;
    // Either missing bit sets the quirk. Some chip branches below set it again even when both bits
    // are reported, so this test has to run before them.
    if (!(caps.SrcBlendCaps & D3DPBLENDCAPS_SRCALPHA) || !(caps.DestBlendCaps & D3DPBLENDCAPS_ONE))
        record->quirks |= QUIRK_NO_SRCALPHA_ONE_BLEND;
    else
        record->quirks &= ~QUIRK_NO_SRCALPHA_ONE_BLEND;

    static const uint32_t kSingleTextureNoRaster[] = {0x10024742, 0x10024744, 0x10024749, 0x10024C42,
                                                      0x10024C44, 0x10024C47, 0x10024C49};
    static const uint32_t kSingleTexture[] = {0x003D00D1, 0x110B0004, 0x53335631, 0x5333883D, 0x53338A01, 0x80867800};
    static const uint32_t kSingleTextureBlend[] = {0x1033002A, 0x10330046};
    static const uint32_t kSingleTextureQuirk5[] = {0x104C3D07, 0x3D3D0009};
    static const uint32_t kSingleTextureQuirks45[] = {0x12D20018, 0x12D20019};
    static const uint32_t kNoRenderTargets[] = {0x121A0002, 0x10DE0020, 0x3D3D000A};
    static const uint32_t kQuirks01Clear2[] = {0x53338A20, 0x53338A21};

    const uint32_t id = record->hardwareId;
    // Setting RasterCaps to 0 drops all the raster capabilities the driver reported, not a single
    // one, so later tests of any raster bit fail on these chips.
    if (OneOf(id, kSingleTextureNoRaster) || InRange(id, 0x1002474D, 0x10024751) ||
        InRange(id, 0x10024C4A, 0x10024C53)) {
        caps.MaxSimultaneousTextures = 1;
        caps.RasterCaps = 0;
    } else if (InRange(id, 0x10025041, 0x100250FE) || InRange(id, 0x10025241, 0x100252FE) ||
               InRange(id, 0x10025341, 0x100253FE)) {
        caps.RasterCaps = 0;
    } else if (OneOf(id, kSingleTexture)) {
        caps.MaxSimultaneousTextures = 1;
    } else if (OneOf(id, kSingleTextureBlend)) {
        caps.MaxSimultaneousTextures = 1;
        record->quirks |= QUIRK_NO_SRCALPHA_ONE_BLEND;
    } else if (OneOf(id, kSingleTextureQuirk5)) {
        caps.MaxSimultaneousTextures = 1;
        record->quirks |= QUIRK_5;
        caps.RasterCaps = 0;
    } else if (OneOf(id, kSingleTextureQuirks45)) {
        caps.MaxSimultaneousTextures = 1;
        record->quirks |= QUIRK_NO_SRCALPHA_ONE_BLEND | QUIRK_5;
        caps.RasterCaps = 0;
    } else if (id == 0x121A0001) {
        caps.MaxSimultaneousTextures = 1;
        record->quirks |= QUIRK_NO_RENDER_TARGET_TEXTURES;
    } else if (OneOf(id, kNoRenderTargets) || InRange(id, 0x10DE0028, 0x10DE002F)) {
        record->quirks |= QUIRK_NO_RENDER_TARGET_TEXTURES;
    } else if (OneOf(id, kQuirks01Clear2)) {
        // The clear matters for a record that arrives with QUIRK_2 already set; one coming from
        // ReadDeviceCaps started with no quirks.
        record->quirks &= ~QUIRK_2;
        record->quirks |= QUIRK_NO_RENDER_TARGET_TEXTURES | QUIRK_1;
    } else if (id == 0x53338A22) {
        record->quirks |= QUIRK_NO_RENDER_TARGET_TEXTURES | QUIRK_1;
    } else if (id == 0x53339102) {
        record->quirks |= QUIRK_NO_RENDER_TARGET_TEXTURES | QUIRK_1 | QUIRK_6;
        caps.GuardBandLeft = caps.GuardBandTop = caps.GuardBandRight = caps.GuardBandBottom = 0.0f;
    }
}

// Derives the two flags from a record that should already be corrected and filled. Null changes
// nothing. The second flag is rewritten on each call, while the first is written only when the
// full test below passes and otherwise keeps its value.
void DecideHardwareFlags(const DeviceCapabilities* record) {
    if (!record) return;
    const DWORD devCaps = record->caps.DevCaps;
    const bool rasterisation = (devCaps & D3DDEVCAPS_HWRASTERIZATION) != 0;
    const bool transformAndLight = (devCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) != 0;
    const bool pure = (devCaps & D3DDEVCAPS_PUREDEVICE) != 0;
    static const uint32_t kSoftwareVertexChips[] = {0x10DE0171, 0x10024C57, 0x10025157, 0x53339102};
    // Needs hardware rasterisation, hardware transform and light, a pure device and vertex shaders
    // of major version 1 or more. A listed chip such as 0x10DE0171 passes all that and still gets
    // false, while its transform-and-light flag below becomes true.
    if (rasterisation && transformAndLight && pure && D3DSHADER_VERSION_MAJOR(record->caps.VertexShaderVersion) >= 1)
        gUseHardwareVertexProcessing = !OneOf(record->hardwareId, kSoftwareVertexChips);
    gHardwareTransformAndLight = rasterisation && transformAndLight;
}

bool UseHardwareVertexProcessing() { return gUseHardwareVertexProcessing; }
bool HasHardwareTransformAndLight() { return gHardwareTransformAndLight; }

// Counts storage bits per pixel, unused ones included: X8R8G8B8 is 32 and X4R4G4B4 is 16. Formats
// not listed, among them the compressed, palette and depth formats, give 0.
int GetFormatBitDepth(uint32_t format) {
    switch (format) {
    case D3DFMT_R8G8B8: return 24;
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8: return 32;
    case D3DFMT_R3G3B2:
    case D3DFMT_A8: return 8;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_A8R3G3B2:
    case D3DFMT_X4R4G4B4: return 16;
    default: return 0;
    }
}

}  // namespace ZOLT

// ---- Format choices of the context ---------------------------------------------------------------
using ZOLT::FormatList;
using ZOLT::kList16;
using ZOLT::kList32;

// depthBits and stencilBits are in and out: they bring the wanted sizes and, on success, return
// those of the chosen format, which can differ from the request in either direction. On false all
// three outputs are untouched. mAdapterFormat must be set before, since every check is made
// against it.
bool RenderContext::ChooseDepthStencilFormat(int adapter, uint32_t deviceType, int* depthBits, int* stencilBits,
                                             uint32_t* format) {
    IDirect3D8* d3d = ZOLT::GetD3D();
    if (!d3d || !depthBits || !stencilBits || !format) return false;
    const UINT a = static_cast<UINT>(adapter);
    const D3DDEVTYPE type = static_cast<D3DDEVTYPE>(deviceType);
    const D3DFORMAT adapterFormat = static_cast<D3DFORMAT>(mAdapterFormat);
    auto formatOk = [&](D3DFORMAT f) {
        return SUCCEEDED(d3d->CheckDeviceFormat(a, type, adapterFormat, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, f));
    };
    // The adapter format also stands in as the render target format, so a match holds for a back
    // buffer of that same format.
    auto matchOk = [&](D3DFORMAT f) {
        return SUCCEEDED(d3d->CheckDepthStencilMatch(a, type, adapterFormat, adapterFormat, f));
    };
    // Returns true so that a choice can be written as one return statement, and so that the
    // outputs change only once a format has passed its checks.
    auto take = [&](D3DFORMAT f, int depth, int stencil) {
        *format = f;
        *depthBits = depth;
        *stencilBits = stencil;
        return true;
    };
    const int d = *depthBits;
    const int s = *stencilBits;
    // First pass, smallest sufficient format first. A request for 16 and 0 tries D16, skips D15S1
    // because 16 is more than 15, then goes on to D24X8. A request for 24 and 8 skips straight to
    // D24S8.
    if (d <= 16 && s == 0 && formatOk(D3DFMT_D16) && matchOk(D3DFMT_D16)) return take(D3DFMT_D16, 16, 0);
    if (d <= 15 && s <= 1 && formatOk(D3DFMT_D15S1) && matchOk(D3DFMT_D15S1)) return take(D3DFMT_D15S1, 15, 1);
    if (d <= 24 && s == 0 && formatOk(D3DFMT_D24X8) && matchOk(D3DFMT_D24X8)) return take(D3DFMT_D24X8, 24, 0);
    if (d <= 24 && s <= 8 && formatOk(D3DFMT_D24S8) && matchOk(D3DFMT_D24S8)) return take(D3DFMT_D24S8, 24, 8);
    if (d <= 24 && s <= 4 && formatOk(D3DFMT_D24X4S4)) {
        if (matchOk(D3DFMT_D24X4S4)) return take(D3DFMT_D24X4S4, 24, 4);
        // When D24X4S4 exists but does not match the adapter format, D16 is accepted in its place,
        // even for a request that wanted more depth or some stencil. Callers have to look at the
        // returned sizes.
        if (formatOk(D3DFMT_D16) && matchOk(D3DFMT_D16)) return take(D3DFMT_D16, 16, 0);
    }
    if (d > 32) return false;
    // Second pass for whatever is left, up to 32 bits of depth, with the stencil size no longer
    // tested: 32 and 8 can end as D32 with no stencil. For the first three formats, one that is
    // available but does not match ends the search with false.
    if (formatOk(D3DFMT_D32)) return matchOk(D3DFMT_D32) && take(D3DFMT_D32, 32, 0);
    if (formatOk(D3DFMT_D24S8)) return matchOk(D3DFMT_D24S8) && take(D3DFMT_D24S8, 24, 8);
    if (formatOk(D3DFMT_D24X4S4)) return matchOk(D3DFMT_D24X4S4) && take(D3DFMT_D24X4S4, 24, 4);
    if (formatOk(D3DFMT_D24X8) && matchOk(D3DFMT_D24X8)) return take(D3DFMT_D24X8, 24, 0);
    return false;
}

// Returns 0 when nothing fits. In a window the desktop's format is the answer and colourDepth is
// ignored; full screen tries the preference lists.
uint32_t RenderContext::FindBackBufferFormat(int adapter, int colourDepth, bool windowed) {
    IDirect3D8* d3d = ZOLT::GetD3D();
    if (!d3d) return 0;
    const UINT a = static_cast<UINT>(adapter);
    if (windowed) {
        D3DDISPLAYMODE mode = {};
        if (FAILED(d3d->GetAdapterDisplayMode(a, &mode))) return 0;
        // Only the windowed path stores the result in the context, and it does so for the support
        // queries below as well, as they come through here.
        mBackBufferFormat = mode.Format;
        return mode.Format;
    }
    const D3DDEVTYPE type = static_cast<D3DDEVTYPE>(mDeviceType);
    // The same format is tested for display and back buffer, and FALSE asks about full-screen use.
    auto accepted = [&](D3DFORMAT f) { return SUCCEEDED(d3d->CheckDeviceType(a, type, f, f, FALSE)); };
    // Any depth above 16 takes the 32-bit list, so a request for 24 does too. The counts must
    // match the sizes of the two lists.
    const D3DFORMAT* list = colourDepth > 16 ? kList32 : kList16;
    const size_t count = colourDepth > 16 ? 2 : 5;
    for (size_t i = 0; i < count; ++i)
        if (accepted(list[i])) return list[i];
    // A deep request that finds no 32-bit format falls back to R5G6B5 and then A1R5G5B5, so the
    // result can have fewer bits than asked for.
    if (colourDepth > 16)
        for (size_t i = 0; i < 2; ++i)
            if (accepted(kList16[i])) return kList16[i];
    return 0;
}

// Unlike ChooseDepthStencilFormat this takes the sizes literally and offers no substitute: 24 and
// 8 is D24S8 or nothing, and 16 and 8 gives 0. At 32 bits of depth the stencil size is not looked
// at.
uint32_t RenderContext::FindDepthStencilFormat(int adapter, uint32_t backBufferFormat, int depthBits,
                                               int stencilBits) {
    IDirect3D8* d3d = ZOLT::GetD3D();
    if (!d3d) return 0;
    D3DFORMAT candidate = D3DFMT_UNKNOWN;
    if (depthBits == 16 && stencilBits == 0)
        candidate = D3DFMT_D16;
    else if (depthBits == 15 && stencilBits == 1)
        candidate = D3DFMT_D15S1;
    else if (depthBits == 24 && stencilBits == 0)
        candidate = D3DFMT_D24X8;
    else if (depthBits == 24 && stencilBits == 8)
        candidate = D3DFMT_D24S8;
    else if (depthBits == 24 && stencilBits == 4)
        candidate = D3DFMT_D24X4S4;
    else if (depthBits == 32)
        candidate = D3DFMT_D32;
    else
        return 0;
    const UINT a = static_cast<UINT>(adapter);
    const D3DDEVTYPE type = static_cast<D3DDEVTYPE>(mDeviceType);
    const D3DFORMAT back = static_cast<D3DFORMAT>(backBufferFormat);
    // The back buffer format serves as the adapter format too. The candidate must exist as a depth
    // surface and also work together with that back buffer.
    if (FAILED(d3d->CheckDeviceFormat(a, type, back, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, candidate)) ||
        FAILED(d3d->CheckDepthStencilMatch(a, type, back, back, candidate)))
        return 0;
    return candidate;
}

// The depth format depends on the back buffer's, so that one is found first; a 0 from either step
// means unsupported.
bool RenderContext::IsDepthStencilSupported(int adapter, int colourDepth, int depthBits, int stencilBits,
                                            bool windowed) {
    const uint32_t back = FindBackBufferFormat(adapter, colourDepth, windowed);
    return back != 0 && FindDepthStencilFormat(adapter, back, depthBits, stencilBits) != 0;
}

bool RenderContext::IsMultiSampleSupported(int adapter, int colourDepth, int depthBits, int stencilBits,
                                           uint32_t multiSampleType, bool windowed) {
    IDirect3D8* d3d = ZOLT::GetD3D();
    if (!d3d) return false;
    const uint32_t back = FindBackBufferFormat(adapter, colourDepth, windowed);
    if (!back) return false;
    const uint32_t depth = FindDepthStencilFormat(adapter, back, depthBits, stencilBits);
    if (!depth) return false;
    const UINT a = static_cast<UINT>(adapter);
    const D3DDEVTYPE type = static_cast<D3DDEVTYPE>(mDeviceType);
    const D3DMULTISAMPLE_TYPE ms = static_cast<D3DMULTISAMPLE_TYPE>(multiSampleType);
    // Direct3D needs the back buffer and the depth buffer to use the same multisample type, so
    // both formats must accept it.
    return SUCCEEDED(d3d->CheckDeviceMultiSampleType(a, type, static_cast<D3DFORMAT>(back), windowed, ms)) &&
           SUCCEEDED(d3d->CheckDeviceMultiSampleType(a, type, static_cast<D3DFORMAT>(depth), windowed, ms));
}

// Returns the preferred available texture format of exactly this depth, or 0. It is const, yet
// GetDeviceCaps may run the probe when no record has been read.
uint32_t RenderContext::FindTextureFormat(int bits) const {
    const D3DFORMAT* list = nullptr;
    size_t count = 0;
    const ZOLT::DeviceCapabilities* record = ZOLT::GetDeviceCaps();
    if (!record || !FormatList(bits, &list, &count)) return 0;
    // The list is the outer loop so that its order decides, not the order of the record: for 32
    // bits A8R8G8B8 wins over X8R8G8B8 when both are available.
    for (size_t i = 0; i < count; ++i)
        for (uint32_t available : record->textureFormats)
            if (available != 0 && available == static_cast<uint32_t>(list[i])) return list[i];
    return 0;
}

uint32_t RenderContext::FindRenderTargetFormat(int bits) const {
    const D3DFORMAT* list = nullptr;
    size_t count = 0;
    const ZOLT::DeviceCapabilities* record = ZOLT::GetDeviceCaps();
    IDirect3D8* d3d = ZOLT::GetD3D();
    if (!record || !d3d || !FormatList(bits, &list, &count)) return 0;
    for (size_t i = 0; i < count; ++i) {
        bool listed = false;
        for (uint32_t available : record->textureFormats)
            if (available != 0 && available == static_cast<uint32_t>(list[i])) listed = true;
        // The record was probed for plain textures only, so rendering to the format has to be
        // asked separately, here against the context's own adapter and format. A candidate that
        // fails passes the turn to the next in the list.
        if (listed && SUCCEEDED(d3d->CheckDeviceFormat(static_cast<UINT>(mAdapter), D3DDEVTYPE_HAL,
                                                       static_cast<D3DFORMAT>(mAdapterFormat), D3DUSAGE_RENDERTARGET,
                                                       D3DRTYPE_TEXTURE, list[i])))
            return list[i];
    }
    return 0;
}
