// Pixel-format facts and conversions shared by both back ends and the D3DX
// functions.
#pragma once
#include <cstdint>

#include "platform/d3d8/d3d8types.h"

namespace d3d8impl {

struct FormatInfo {
    D3DFORMAT format;
    uint8_t bitsPerPixel;  // 0 for block-compressed formats
    uint8_t blockBytes;    // bytes per 4x4 block, block-compressed formats only
    bool depth;
    bool hasAlpha;
};

// Facts about a format the device can hold; null for any other.
const FormatInfo* FindFormat(D3DFORMAT format);

bool IsBlockCompressed(D3DFORMAT format);

// Bytes from one row (of blocks, for block-compressed formats) to the next,
// and the number of such rows for a height.
UINT RowPitch(D3DFORMAT format, UINT width);
UINT RowCount(D3DFORMAT format, UINT height);

// True when pixels of the format can be turned to and from 32-bit ARGB.
bool CanDecode(D3DFORMAT format);
bool CanEncode(D3DFORMAT format);

// Converts `count` pixels. The palette is needed for P8 and A8P8 (256 entries;
// null reads as black).
void DecodeRow(D3DFORMAT format, const uint8_t* src, UINT count, uint32_t* argb, const PALETTEENTRY* palette);
void EncodeRow(D3DFORMAT format, const uint32_t* argb, UINT count, uint8_t* dst);

// Bits per pixel of a display or back-buffer format (0 when unknown).
UINT ColourBits(D3DFORMAT format);

}  // namespace d3d8impl
