// The context's gamma ramp, fog settings, screen shots and back-buffer copies.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "cmn/zolt/Caps.h"
#include "cmn/zolt/Device.h"
#include "cmn/zolt/RenderContext.h"
#include "platform/d3d8/d3dx8.h"

namespace ZOLTInternal {
void ReadSavedGammaRamp();  // RenderContext.cpp
}

namespace {

// Raster capability bits for the fog mode checks: from the stored capability record when there is
// one, otherwise asked of the device. With neither, the zeroed caps give 0.
uint32_t RasterCaps() {
    if (const ZOLT::DeviceCapabilities* record = ZOLT::GetDeviceCaps()) return record->caps.RasterCaps;
    D3DCAPS8 caps = {};
    if (IDirect3DDevice8* device = ZOLT::GetD3DDevice()) device->GetDeviceCaps(&caps);
    return caps.RasterCaps;
}

// SetRenderState takes a DWORD, so a float state travels as its bit pattern: 1.0f goes as
// 0x3F800000, where a cast would send 1.
DWORD FloatBits(float value) {
    DWORD bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Whole bytes per pixel: depths 15 and 16 give 2, 24 gives 3, 32 gives 4. CopyBackBuffer and
// ReadBackBuffer both size rows with it, so the block one allocates fits what the other writes.
int BytesPerPixel(int colourDepth) {
    if (colourDepth <= 16) return 2;
    if (colourDepth <= 24) return 3;
    return 4;
}

// The part of the back buffer the context covers: never more than the surface holds.
void CoveredSize(const RenderContext& context, const D3DSURFACE_DESC& desc, UINT* width, UINT* height) {
    // A context size of zero or less means the whole surface in that direction. A context of 800 x
    // 600 on a 640 x 480 surface covers 640 x 480, which keeps the locked rectangle inside the
    // surface.
    const UINT w = context.mWidth > 0 ? static_cast<UINT>(context.mWidth) : desc.Width;
    const UINT h = context.mHeight > 0 ? static_cast<UINT>(context.mHeight) : desc.Height;
    *width = std::min(w, desc.Width);
    *height = std::min(h, desc.Height);
}

}  // namespace

// ---- Gamma -------------------------------------------------------------------------------------
bool RenderContext::SetGammaRamp(const uint16_t* ramp) {
    IDirect3DDevice8* device = ZOLT::GetD3DDevice();
    // Having no device counts as success; a null ramp fails only once a device exists.
    if (!device) return true;
    if (!ramp) return false;
    D3DGAMMARAMP copy;
    // Reads 256 16-bit entries each for red, green and blue, so the caller's ramp must hold 1536
    // bytes.
    std::memcpy(&copy, ramp, sizeof copy);
    device->SetGammaRamp(D3DSGR_NO_CALIBRATION, &copy);
    ZOLTInternal::ReadSavedGammaRamp();
    return true;
}

// Scales the saved ramp per channel; the 16-bit entries stay 16-bit (clamped).
bool RenderContext::SetGammaScale(float red, float green, float blue) {
    IDirect3DDevice8* device = ZOLT::GetD3DDevice();
    if (!device) return true;
    const uint16_t* saved = ZOLT::GetSavedGammaRamp();
    const float factors[3] = {red, green, blue};
    D3DGAMMARAMP ramp;
    uint16_t* out[3] = {ramp.red, ramp.green, ramp.blue};
    for (int channel = 0; channel < 3; ++channel) {
        for (int i = 0; i < 256; ++i) {
            // Adding 0.5 makes the truncating cast below round to nearest: 1001 at factor 0.5
            // gives 501.0, stored as 501. Full scale 65535 at 1.0 gives 65535.5, which the clamp
            // brings back to 65535.
            const double t = static_cast<double>(saved[channel * 256 + i]) * factors[channel] + 0.5;
            // NaN and negative factors give black, large ones saturate.
            const double clamped = t >= 65535.0 ? 65535.0 : (t > 0.0 ? t : 0.0);
            out[channel][i] = static_cast<uint16_t>(clamped);
        }
    }
    // The scaled ramp is not written back to the saved one, so scales do not build up: 0.5 set
    // twice is still half.
    device->SetGammaRamp(D3DSGR_NO_CALIBRATION, &ramp);
    return true;
}

// ---- Fog ---------------------------------------------------------------------------------------
bool RenderContext::SetFogEnable(bool on) {
    // The fog switch, modes, start and end are only stored here; density and colour also go to the
    // device at once.
    mFogEnable = on ? 1 : 0;
    return true;
}

bool RenderContext::SetFogTableMode(uint32_t mode) {
    // A mode is refused only when a device is present and lacks table fog, and the stored mode
    // then stays as it was. Before there is a device it is taken unchecked.
    if (ZOLT::GetD3DDevice() && !(RasterCaps() & D3DPRASTERCAPS_FOGTABLE)) return false;
    mFogTableMode = mode;
    return true;
}

bool RenderContext::SetFogVertexMode(uint32_t mode) {
    if (ZOLT::GetD3DDevice() && !(RasterCaps() & D3DPRASTERCAPS_FOGVERTEX)) return false;
    mFogVertexMode = mode;
    return true;
}

bool RenderContext::SetFogStart(float start) {
    mFogStart = start;
    return true;
}

bool RenderContext::SetFogEnd(float end) {
    mFogEnd = end;
    return true;
}

bool RenderContext::SetFogDensity(float density) {
    mFogDensity = density;
    if (IDirect3DDevice8* device = ZOLT::GetD3DDevice())
        device->SetRenderState(D3DRS_FOGDENSITY, FloatBits(-density));
    return true;
}

bool RenderContext::SetFogColour(uint32_t argb) {
    mFogColour = argb;
    if (IDirect3DDevice8* device = ZOLT::GetD3DDevice()) device->SetRenderState(D3DRS_FOGCOLOR, argb);
    return true;
}

// ---- Screen shots ------------------------------------------------------------------------------
bool RenderContext::SaveScreenShot(RenderContext* context, const char* name, int forceOpaque) {
    return context && context->SaveScreenShot(name, forceOpaque != 0);
}

bool RenderContext::SaveScreenShot(const char* path, bool forceOpaque) {
    IDirect3DDevice8* device = ZOLT::GetD3DDevice();
    if (!device || !path) return false;
    IDirect3DSurface8* surface = nullptr;
    if (FAILED(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &surface)) || !surface) return false;
    D3DSURFACE_DESC desc = {};
    // Only a 32-bit surface passes, because the rows are written below as four bytes per pixel.
    // Each early return must release the surface GetBackBuffer handed out.
    if (FAILED(surface->GetDesc(&desc)) || mActualColourDepth <= 24 || ZOLT::GetFormatBitDepth(desc.Format) != 32) {
        surface->Release();
        return false;
    }
    UINT width = 0;
    UINT height = 0;
    CoveredSize(*this, desc, &width, &height);
    const RECT rect = {0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
    D3DLOCKED_RECT locked = {};
    if (FAILED(surface->LockRect(&locked, &rect, 0)) || !locked.pBits) {
        surface->Release();
        return false;
    }
    // Opened only after the lock succeeds: "wb" empties an existing file, so a failed lock leaves
    // an earlier shot alone.
    FILE* file = std::fopen(path, "wb");
    if (!file) {
        surface->UnlockRect();
        surface->Release();
        return false;
    }
    // An uncompressed true-colour Targa header. Sizes are little-endian: a width of 640 (0x0280)
    // is stored as 0x80, 0x02. The 0x28 means 8 alpha bits and a top-left origin, which lets the
    // rows be written top down.
    uint8_t header[18] = {};
    header[2] = 2;
    header[12] = static_cast<uint8_t>(width & 0xFF);
    header[13] = static_cast<uint8_t>(width >> 8);
    header[14] = static_cast<uint8_t>(height & 0xFF);
    header[15] = static_cast<uint8_t>(height >> 8);
    header[16] = static_cast<uint8_t>(mActualColourDepth);
    header[17] = 0x28;
    bool written = std::fwrite(header, 1, sizeof header, file) == sizeof header;

    uint8_t* bits = static_cast<uint8_t*>(locked.pBits);
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    for (UINT y = 0; y < height && written; ++y) {
        // Surface rows are Pitch bytes apart, which can be more than width x 4, so each row is
        // written on its own. Forcing alpha edits the locked back buffer itself, not a copy.
        uint8_t* row = bits + static_cast<ptrdiff_t>(y) * locked.Pitch;
        if (forceOpaque)
            for (UINT x = 0; x < width; ++x) row[x * 4 + 3] = 0xFF;
        written = std::fwrite(row, 1, rowBytes, file) == rowBytes;
    }
    // A short write is a failed shot, not a truncated success.
    written = (std::fclose(file) == 0) && written;
    surface->UnlockRect();
    surface->Release();
    if (!written) std::remove(path);
    return written;
}

bool RenderContext::SaveFrontBufferBitmap(const char* path) {
    IDirect3DDevice8* device = ZOLT::GetD3DDevice();
    if (!device || !path) return false;
    D3DDISPLAYMODE mode = {};
    if (FAILED(device->GetDisplayMode(&mode))) return false;
    IDirect3DSurface8* surface = nullptr;
    // GetFrontBuffer delivers 32-bit ARGB at the display mode's size, so the surface is made to
    // match that and not the context's size.
    if (FAILED(device->CreateImageSurface(mode.Width, mode.Height, D3DFMT_A8R8G8B8, &surface)) || !surface)
        return false;
    bool saved = SUCCEEDED(device->GetFrontBuffer(surface)) &&
                 SUCCEEDED(D3DXSaveSurfaceToFileA(path, D3DXIFF_BMP, surface, nullptr, nullptr));
    surface->Release();
    return saved;
}

// ---- Back-buffer copies -------------------------------------------------------------------------
void* RenderContext::CopyBackBuffer() {
    if (mWidth <= 0 || mHeight <= 0) return nullptr;
    // 640 x 480 at depth 16 takes 640 x 480 x 2 = 614400 bytes. The caller owns the block.
    const size_t bytes = static_cast<size_t>(mWidth) * static_cast<size_t>(mHeight) *
                         static_cast<size_t>(BytesPerPixel(mActualColourDepth));
    void* block = ZOLT::Alloc(bytes, "Image Buffer");
    if (!block) return nullptr;
    void* target = block;
    ReadBackBuffer(&target);
    return block;
}

bool RenderContext::ReadBackBuffer(void** block) {
    IDirect3DDevice8* device = ZOLT::GetD3DDevice();
    if (!block || !*block || !device) return false;
    IDirect3DSurface8* surface = nullptr;
    if (FAILED(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &surface)) || !surface) return false;
    D3DSURFACE_DESC desc = {};
    D3DLOCKED_RECT locked = {};
    if (FAILED(surface->GetDesc(&desc)) || FAILED(surface->LockRect(&locked, nullptr, 0)) || !locked.pBits) {
        surface->Release();
        return false;
    }
    // The block holds width x height x b bytes for the context's size; the
    // surface may be smaller or have fewer bytes per pixel, so only what
    // both hold is copied.
    const size_t b = static_cast<size_t>(BytesPerPixel(mActualColourDepth));
    const size_t rowBytes = static_cast<size_t>(std::max(mWidth, 0)) * b;
    const int surfaceBits = ZOLT::GetFormatBitDepth(desc.Format);
    const size_t surfaceRow = static_cast<size_t>(desc.Width) * static_cast<size_t>(surfaceBits / 8);
    // A 640-wide context at 32 bits has a rowBytes of 2560; on a 16-bit surface of that width
    // surfaceRow is 1280, so 1280 bytes are copied per row.
    const size_t copyBytes = std::min(rowBytes, surfaceRow);
    const int rows = std::min(std::max(mHeight, 0), static_cast<int>(desc.Height));
    uint8_t* out = static_cast<uint8_t*>(*block);
    const uint8_t* in = static_cast<const uint8_t*>(locked.pBits);
    // Block rows are packed rowBytes apart, surface rows Pitch apart. Parts of the block the
    // surface does not cover keep their old contents.
    for (int y = 0; y < rows; ++y)
        std::memcpy(out + static_cast<size_t>(y) * rowBytes, in + static_cast<ptrdiff_t>(y) * locked.Pitch, copyBytes);
    surface->UnlockRect();
    surface->Release();
    return true;
}
