/*
 * Builds matrices and moves pixels between memory, surfaces and image files. The matrix functions
 * write through out and return it, so calls can be nested. The pixel functions cast the interface
 * to Surface, check their arguments, and reach the pixels through the surface's own device, with
 * WriteRaw and ReadArgb. Where formats or sizes differ, pixels pass through 32-bit ARGB between
 * decoding and encoding. No state is kept between calls.
 */
#include "platform/d3d8/d3dx8.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "platform/d3d8/device.h"
#include "platform/d3d8/format.h"

using d3d8impl::Surface;

D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* m1, const D3DXMATRIX* m2) {
    // The product is built in a local because out may be an input, whose elements are still needed
    // for later rows.
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = m1->m[i][0] * m2->m[0][j] + m1->m[i][1] * m2->m[1][j] + m1->m[i][2] * m2->m[2][j] +
                        m1->m[i][3] * m2->m[3][j];
    *out = r;
    return out;
}

D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* m) {
    // Transposing in place would overwrite elements before they are read, so this too goes through
    // a local.
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r.m[i][j] = m->m[j][i];
    *out = r;
    return out;
}

D3DXMATRIX* D3DXMatrixPerspectiveFovRH(D3DXMATRIX* out, float fovY, float aspect, float zn, float zf) {
    // Cotangent of half the vertical angle: 90 degrees gives 1, and an aspect of 4/3 then makes
    // xScale 0.75.
    const float yScale = 1.0f / std::tan(fovY / 2.0f);
    const float xScale = yScale / aspect;
    std::memset(out, 0, sizeof *out);
    out->_11 = xScale;
    out->_22 = yScale;
    // With zn 1 and zf 101, _33 and _43 are both -1.01. A point at z = -1 gets depth 1.01 - 1.01 =
    // 0; at z = -101 it gets 102.01 - 1.01 = 101, which the divide by w = 101 turns into 1.
    out->_33 = zf / (zn - zf);
    // Puts -z into w, so the later divide by w shrinks distant points.
    out->_34 = -1.0f;
    out->_43 = zn * zf / (zn - zf);
    return out;
}

D3DXMATRIX* D3DXMatrixOrthoRH(D3DXMATRIX* out, float width, float height, float zn, float zf) {
    std::memset(out, 0, sizeof *out);
    out->_11 = 2.0f / width;
    out->_22 = 2.0f / height;
    // No perspective divide here, as w stays 1: with zn 1 and zf 101, z = -101 gives 1.01 - 0.01 =
    // 1 directly.
    out->_33 = 1.0f / (zn - zf);
    out->_43 = zn / (zn - zf);
    out->_44 = 1.0f;
    return out;
}

D3DXMATRIX* D3DXMatrixOrthoOffCenterRH(D3DXMATRIX* out, float left, float right, float bottom, float top, float zn,
                                       float zf) {
    std::memset(out, 0, sizeof *out);
    out->_11 = 2.0f / (right - left);
    out->_22 = 2.0f / (top - bottom);
    out->_33 = 1.0f / (zn - zf);
    // Shifts the box's centre to the origin. For left 0 and right 640 this is -1, so x = 0 maps to
    // -1 and x = 640 to 2 - 1 = 1.
    out->_41 = (left + right) / (left - right);
    out->_42 = (top + bottom) / (bottom - top);
    out->_43 = zn / (zn - zf);
    out->_44 = 1.0f;
    return out;
}

namespace {

// Right and bottom are exclusive, and empty rectangles are refused. The signed tests come first,
// so the casts to UINT never see a negative number.
bool InsideSurface(const RECT& r, const Surface* s) {
    return r.left >= 0 && r.top >= 0 && r.right > r.left && r.bottom > r.top && static_cast<UINT>(r.right) <= s->mWidth &&
           static_cast<UINT>(r.bottom) <= s->mHeight;
}

}  // namespace

HRESULT D3DXLoadSurfaceFromMemory(IDirect3DSurface8* destSurface, const PALETTEENTRY* /*destPalette*/,
                                  const RECT* destRect, const void* srcMemory, D3DFORMAT srcFormat, UINT srcPitch,
                                  const PALETTEENTRY* srcPalette, const RECT* srcRect, DWORD filter, D3DCOLOR colorKey) {
    using namespace d3d8impl;
    auto* dest = static_cast<Surface*>(destSurface);
    // srcRect is required, unlike destRect, because bare memory has no size to fall back on.
    if (!dest || !srcMemory || !srcRect || srcPitch == 0) return D3DERR_INVALIDCALL;
    const FormatInfo* srcInfo = FindFormat(srcFormat);
    if (!srcInfo || srcInfo->depth || dest->mKind == SurfaceKind::DepthStencil) return D3DERR_INVALIDCALL;
    const RECT to = destRect ? *destRect : RECT{0, 0, static_cast<LONG>(dest->mWidth), static_cast<LONG>(dest->mHeight)};
    if (!InsideSurface(to, dest)) return D3DERR_INVALIDCALL;
    const RECT& from = *srcRect;
    if (from.left < 0 || from.top < 0 || from.right <= from.left || from.bottom <= from.top) return D3DERR_INVALIDCALL;
    const UINT srcW = static_cast<UINT>(from.right - from.left), srcH = static_cast<UINT>(from.bottom - from.top);
    const UINT dstW = static_cast<UINT>(to.right - to.left), dstH = static_cast<UINT>(to.bottom - to.top);
    const auto* src = static_cast<const uint8_t*>(srcMemory);
    Device* device = dest->mDevice;

    // Same format and size: rows (of blocks) are copied as they are.
    if (srcFormat == dest->mFormat && srcW == dstW && srcH == dstH && colorKey == 0) {
        // A block covers 4 x 4 pixels, so a raw copy can start only on a block corner: left 4, top
        // 8 passes, left 6 does not.
        if (srcInfo->blockBytes && ((from.left | from.top) & 3)) return D3DERR_INVALIDCALL;
        // For block formats the pitch spans a whole row of blocks: left 8, top 4 with 8-byte
        // blocks starts at one pitch plus 16 bytes.
        const size_t first = srcInfo->blockBytes
                                 ? static_cast<size_t>(from.top / 4) * srcPitch + static_cast<size_t>(from.left / 4) * srcInfo->blockBytes
                                 : static_cast<size_t>(from.top) * srcPitch + static_cast<size_t>(from.left) * (srcInfo->bitsPerPixel / 8);
        return device->WriteRaw(dest, to, src + first, srcPitch) ? D3D_OK : D3DERR_INVALIDCALL;
    }
    // Equal formats also get here when the size differs or a colour key is set, since the key has
    // to be compared pixel by pixel.
    if (!CanDecode(srcFormat) || !CanEncode(dest->mFormat)) return D3DERR_INVALIDCALL;

    std::vector<uint32_t> source, scaled;
    std::vector<uint8_t> encoded;
    const UINT dstPitch = RowPitch(dest->mFormat, dstW);
    // All buffers are allocated before the surface is touched, so running out of memory leaves it
    // unchanged.
    try {
        source.resize(static_cast<size_t>(srcW) * srcH);
        scaled.resize(static_cast<size_t>(dstW) * dstH);
        encoded.resize(static_cast<size_t>(dstPitch) * dstH);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    const UINT bytes = srcInfo->bitsPerPixel / 8;
    for (UINT y = 0; y < srcH; ++y) {
        const uint8_t* row = src + static_cast<size_t>(from.top + static_cast<LONG>(y)) * srcPitch + static_cast<size_t>(from.left) * bytes;
        DecodeRow(srcFormat, row, srcW, &source[static_cast<size_t>(y) * srcW], srcPalette);
    }
    // Applied before scaling and on all 32 bits, so a key with alpha 0xFF does not match the same
    // colour with alpha 0. Zero means no key.
    if (colorKey != 0)
        for (uint32_t& c : source)
            if (c == colorKey) c = 0;
    // Only the low byte selects the filter. Everything but NONE, D3DX_DEFAULT included, takes the
    // point-sampling branch.
    const bool noFilter = (filter & 0xFF) == D3DX_FILTER_NONE;
    for (UINT y = 0; y < dstH; ++y) {
        for (UINT x = 0; x < dstW; ++x) {
            uint32_t c = 0;
            if (noFilter) {
                if (x < srcW && y < srcH) c = source[static_cast<size_t>(y) * srcW + x];  // outside: transparent black
            } else {
                // Multiplying in 64 bits avoids overflow, and x below dstW keeps sx below srcW:
                // from 4 to 8 pixels, x = 5 reads 20 / 8 = 2 and x = 7 reads 3.
                const UINT sx = static_cast<UINT>(static_cast<uint64_t>(x) * srcW / dstW);
                const UINT sy = static_cast<UINT>(static_cast<uint64_t>(y) * srcH / dstH);
                c = source[static_cast<size_t>(sy) * srcW + sx];
            }
            scaled[static_cast<size_t>(y) * dstW + x] = c;
        }
        EncodeRow(dest->mFormat, &scaled[static_cast<size_t>(y) * dstW], dstW, &encoded[static_cast<size_t>(y) * dstPitch]);
    }
    return device->WriteRaw(dest, to, encoded.data(), dstPitch) ? D3D_OK : D3DERR_INVALIDCALL;
}

namespace {

// Low byte first, as both file formats require, whatever the host's byte order: 0x1234 becomes 34
// 12.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

}  // namespace

HRESULT D3DXSaveSurfaceToFileA(const char* destFile, D3DXIMAGE_FILEFORMAT destFormat, IDirect3DSurface8* srcSurface,
                               const PALETTEENTRY* /*srcPalette*/, const RECT* srcRect) {
    using namespace d3d8impl;
    auto* surface = static_cast<Surface*>(srcSurface);
    if (!destFile || !surface) return D3DERR_INVALIDCALL;
    if (destFormat != D3DXIFF_TGA && destFormat != D3DXIFF_BMP) return D3DERR_INVALIDCALL;
    const RECT r = srcRect ? *srcRect : RECT{0, 0, static_cast<LONG>(surface->mWidth), static_cast<LONG>(surface->mHeight)};
    // The TGA header stores width and height in 16 bits; the bitmap path shares the limit.
    if (!InsideSurface(r, surface) || r.right - r.left > 0xFFFF || r.bottom - r.top > 0xFFFF) return D3DERR_INVALIDCALL;
    const UINT w = static_cast<UINT>(r.right - r.left), h = static_cast<UINT>(r.bottom - r.top);
    std::vector<uint32_t> argb;
    std::vector<uint8_t> file;
    try {
        argb.resize(static_cast<size_t>(w) * h);
        file.reserve(static_cast<size_t>(w) * h * 4 + 64);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // Pixels are read before the file is opened, so a failed read does not truncate an existing
    // file.
    if (!surface->mDevice->ReadArgb(surface, r, argb.data())) return D3DERR_INVALIDCALL;

    if (destFormat == D3DXIFF_TGA) {
        // Uncompressed true colour, 32 bits, 8 alpha bits, top row first.
        const uint8_t header[12] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        file.insert(file.end(), header, header + 12);
        Put16(file, w);
        Put16(file, h);
        file.push_back(32);
        // 0x20 marks the top-left origin and the low bits give the 8 alpha bits.
        file.push_back(0x28);
        for (uint32_t c : argb) Put32(file, c);  // blue, green, red, alpha
    } else {
        // Windows bitmap, 32 bits, bottom row first.
        const uint32_t pixels = w * h * 4;
        file.push_back('B');
        file.push_back('M');
        // Pixel data follows a 14-byte file header and a 40-byte info header, so a 2 x 2 image
        // makes 54 + 16 = 70 bytes.
        Put32(file, 54 + pixels);
        Put32(file, 0);
        Put32(file, 54);
        Put32(file, 40);
        Put32(file, w);
        Put32(file, h);
        Put16(file, 1);
        Put16(file, 32);
        Put32(file, 0);
        Put32(file, pixels);
        Put32(file, 2835);
        Put32(file, 2835);
        Put32(file, 0);
        Put32(file, 0);
        // A positive height in the header means bottom-up rows. Testing before the decrement lets
        // the unsigned y run from h - 1 down to 0 and stop.
        for (UINT y = h; y-- > 0;)
            for (UINT x = 0; x < w; ++x) Put32(file, argb[static_cast<size_t>(y) * w + x]);
    }
    FILE* out = std::fopen(destFile, "wb");
    if (!out) return D3DERR_INVALIDCALL;
    const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    // Closed even after a short write. Closing flushes buffered bytes, so a full disk may show up
    // only here.
    const bool closed = std::fclose(out) == 0;
    return written && closed ? D3D_OK : D3DERR_INVALIDCALL;
}
