/*
 * Sizes Direct3D 8 surface formats and converts rows of pixels between them and 32-bit ARGB. The
 * size questions are answered from one table of formats, where a format missing from it counts as
 * unknown. DecodeRow widens each stored channel to 8 bits and EncodeRow narrows it again, so ARGB
 * is the meeting point between any two formats. Callers ask CanDecode or CanEncode first, because
 * the row functions report no failure. Nothing here keeps state between calls.
 */
#include "platform/d3d8/format.h"
#include "platform/littleendian.h"

#include <cstring>

namespace d3d8impl {
namespace {

// The second number is bits per pixel and the third is bytes per 4x4 block; each entry sets just
// one of them, and RowPitch chooses its formula by which it is.
const FormatInfo kFormats[] = {
    {D3DFMT_R8G8B8, 24, 0, false, false},   {D3DFMT_A8R8G8B8, 32, 0, false, true},
    {D3DFMT_X8R8G8B8, 32, 0, false, false}, {D3DFMT_R5G6B5, 16, 0, false, false},
    {D3DFMT_X1R5G5B5, 16, 0, false, false}, {D3DFMT_A1R5G5B5, 16, 0, false, true},
    {D3DFMT_A4R4G4B4, 16, 0, false, true},  {D3DFMT_R3G3B2, 8, 0, false, false},
    {D3DFMT_A8, 8, 0, false, true},         {D3DFMT_A8R3G3B2, 16, 0, false, true},
    {D3DFMT_X4R4G4B4, 16, 0, false, false}, {D3DFMT_A8P8, 16, 0, false, true},
    {D3DFMT_P8, 8, 0, false, true},         {D3DFMT_L8, 8, 0, false, false},
    {D3DFMT_A8L8, 16, 0, false, true},      {D3DFMT_A4L4, 8, 0, false, true},
    {D3DFMT_DXT1, 0, 8, false, true},       {D3DFMT_DXT2, 0, 16, false, true},
    {D3DFMT_DXT3, 0, 16, false, true},      {D3DFMT_DXT4, 0, 16, false, true},
    {D3DFMT_DXT5, 0, 16, false, true},      {D3DFMT_D16_LOCKABLE, 16, 0, true, false},
    {D3DFMT_D32, 32, 0, true, false},       {D3DFMT_D15S1, 16, 0, true, false},
    {D3DFMT_D24S8, 32, 0, true, false},     {D3DFMT_D24X8, 32, 0, true, false},
    {D3DFMT_D24X4S4, 32, 0, true, false},   {D3DFMT_D16, 16, 0, true, false},
};

// Repeats the value's top bits in the freed low bits, so 0 stays 0 and the largest value becomes
// exactly 255. Three bits 101 give 160 + 20 + 2 = 182; a plain shift would stop at 224 for full
// white. The value must already be masked to its width.
inline uint32_t Expand(uint32_t value, int bits) {
    switch (bits) {
    case 1: return value ? 255 : 0;
    case 2: return value * 85;
    case 3: return (value << 5) | (value << 2) | (value >> 1);
    case 4: return value * 17;
    case 5: return (value << 3) | (value >> 2);
    case 6: return (value << 2) | (value >> 4);
    default: return value & 0xFF;
    }
}

// 8-bit channel to `bits` bits, rounded to nearest.
inline uint32_t Reduce(uint32_t value, int bits) {
    // Adding 127, half of 255, before dividing does the rounding: 128 to 5 bits is (128 * 31 +
    // 127) / 255 = 16. A value widened by Expand comes back unchanged.
    const uint32_t top = (1u << bits) - 1;
    return (value * top + 127) / 255;
}

// Nothing is masked here: a channel above 255 would spill into its neighbour.
inline uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return (a << 24) | (r << 16) | (g << 8) | b; }

// Low byte first whatever the machine's order, and byte by byte, so an odd address will do.
inline void Write16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

inline uint32_t Luminance(uint32_t argb) {
    const uint32_t r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    // The weights add up to 256, so a grey keeps its exact value and white stays 255; the 128
    // rounds to nearest.
    return (r * 77 + g * 150 + b * 29 + 128) >> 8;
}

inline uint32_t PaletteArgb(const PALETTEENTRY* palette, uint32_t index, uint32_t alpha) {
    // Without a palette the pixel turns black but keeps the alpha it was given.
    if (!palette) return Argb(alpha, 0, 0, 0);
    const PALETTEENTRY& e = palette[index & 0xFF];
    return Argb(alpha, e.peRed, e.peGreen, e.peBlue);
}

}  // namespace

// Null for a format not in the table; otherwise the pointer stays good for the whole run.
const FormatInfo* FindFormat(D3DFORMAT format) {
    for (const FormatInfo& info : kFormats)
        if (info.format == format) return &info;
    return nullptr;
}

bool IsBlockCompressed(D3DFORMAT format) {
    const FormatInfo* info = FindFormat(format);
    return info && info->blockBytes != 0;
}

UINT RowPitch(D3DFORMAT format, UINT width) {
    const FormatInfo* info = FindFormat(format);
    if (!info) return 0;
    // A row here is a row of blocks, and a partly covered block counts whole: width 5 in DXT1 is 2
    // blocks, 16 bytes.
    if (info->blockBytes) return ((width + 3) / 4) * info->blockBytes;
    const UINT bytes = width * (info->bitsPerPixel / 8);
    // Three R8G8B8 pixels take 9 bytes and are padded to 12.
    return (bytes + 3) & ~3u;  // rows start on 4-byte boundaries
}

// Counts the rows RowPitch measures, so the two multiplied give the surface size: height 5 is 2
// rows of blocks when compressed.
UINT RowCount(D3DFORMAT format, UINT height) { return IsBlockCompressed(format) ? (height + 3) / 4 : height; }

// Keep in step with the switch in DecodeRow: a format listed here without a case there would
// decode to all zeros. Block-compressed and depth formats have sizes in the table but are refused
// here.
bool CanDecode(D3DFORMAT format) {
    switch (format) {
    case D3DFMT_R8G8B8: case D3DFMT_A8R8G8B8: case D3DFMT_X8R8G8B8: case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5: case D3DFMT_A1R5G5B5: case D3DFMT_A4R4G4B4: case D3DFMT_X4R4G4B4:
    case D3DFMT_R3G3B2: case D3DFMT_A8: case D3DFMT_A8R3G3B2: case D3DFMT_L8: case D3DFMT_A8L8:
    case D3DFMT_A4L4: case D3DFMT_P8: case D3DFMT_A8P8:
        return true;
    default:
        return false;
    }
}

// Palette formats can only be read: EncodeRow gets no palette in which to look for a matching
// index.
bool CanEncode(D3DFORMAT format) { return CanDecode(format) && format != D3DFMT_P8 && format != D3DFMT_A8P8; }

// Reads just the pixels, not the padding at a row's end, so the caller steps from row to row by
// the pitch. The palette matters only to P8 and A8P8 and may be null.
void DecodeRow(D3DFORMAT format, const uint8_t* src, UINT count, uint32_t* argb, const PALETTEENTRY* palette) {
    for (UINT i = 0; i < count; ++i) {
        uint32_t out = 0;
        switch (format) {
        case D3DFMT_R8G8B8: {
            const uint8_t* p = src + i * 3;
            out = Argb(255, p[2], p[1], p[0]);
            break;
        }
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8: {
            const uint8_t* p = src + i * 4;
            // The X byte may hold anything, so it is ignored and the pixel made opaque.
            out = Argb(format == D3DFMT_A8R8G8B8 ? p[3] : 255, p[2], p[1], p[0]);
            break;
        }
        case D3DFMT_R5G6B5: {
            const uint32_t v = le::U16(src + i * 2);
            out = Argb(255, Expand(v >> 11, 5), Expand((v >> 5) & 63, 6), Expand(v & 31, 5));
            break;
        }
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5: {
            const uint32_t v = le::U16(src + i * 2);
            const uint32_t a = format == D3DFMT_A1R5G5B5 ? Expand(v >> 15, 1) : 255;
            out = Argb(a, Expand((v >> 10) & 31, 5), Expand((v >> 5) & 31, 5), Expand(v & 31, 5));
            break;
        }
        case D3DFMT_A4R4G4B4:
        case D3DFMT_X4R4G4B4: {
            const uint32_t v = le::U16(src + i * 2);
            const uint32_t a = format == D3DFMT_A4R4G4B4 ? Expand(v >> 12, 4) : 255;
            out = Argb(a, Expand((v >> 8) & 15, 4), Expand((v >> 4) & 15, 4), Expand(v & 15, 4));
            break;
        }
        case D3DFMT_R3G3B2: {
            const uint32_t v = src[i];
            out = Argb(255, Expand(v >> 5, 3), Expand((v >> 2) & 7, 3), Expand(v & 3, 2));
            break;
        }
        case D3DFMT_A8R3G3B2: {
            const uint32_t v = le::U16(src + i * 2);
            // The high byte is alpha, already 8 bits wide; the low byte is laid out as in R3G3B2.
            out = Argb(v >> 8, Expand((v >> 5) & 7, 3), Expand((v >> 2) & 7, 3), Expand(v & 3, 2));
            break;
        }
        case D3DFMT_A8: out = Argb(src[i], 0, 0, 0); break;
        case D3DFMT_L8: out = Argb(255, src[i], src[i], src[i]); break;
        case D3DFMT_A8L8: {
            const uint8_t* p = src + i * 2;
            out = Argb(p[1], p[0], p[0], p[0]);
            break;
        }
        case D3DFMT_A4L4: {
            const uint32_t l = Expand(src[i] & 15, 4);
            out = Argb(Expand(src[i] >> 4, 4), l, l, l);
            break;
        }
        case D3DFMT_P8: {
            // A P8 pixel has no alpha of its own, so the palette entry's peFlags supplies it; A8P8
            // below uses its second byte instead.
            const uint32_t alpha = palette ? palette[src[i]].peFlags : 255;
            out = PaletteArgb(palette, src[i], alpha);
            break;
        }
        case D3DFMT_A8P8: {
            const uint8_t* p = src + i * 2;
            out = PaletteArgb(palette, p[0], p[1]);
            break;
        }
        default: break;
        }
        argb[i] = out;
    }
}

// For a format CanEncode refuses, dst is left untouched. Padding after the last pixel is not
// written either.
void EncodeRow(D3DFORMAT format, const uint32_t* argb, UINT count, uint8_t* dst) {
    for (UINT i = 0; i < count; ++i) {
        const uint32_t c = argb[i];
        const uint32_t a = c >> 24, r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
        switch (format) {
        case D3DFMT_R8G8B8:
            dst[i * 3] = static_cast<uint8_t>(b);
            dst[i * 3 + 1] = static_cast<uint8_t>(g);
            dst[i * 3 + 2] = static_cast<uint8_t>(r);
            break;
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8: {
            const uint32_t v = format == D3DFMT_X8R8G8B8 ? (c | 0xFF000000u) : c;
            std::memcpy(dst + i * 4, &v, 4);
            break;
        }
        case D3DFMT_R5G6B5: Write16(dst + i * 2, (Reduce(r, 5) << 11) | (Reduce(g, 6) << 5) | Reduce(b, 5)); break;
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5: {
            // One bit of alpha splits at the middle: 127 becomes 0 and 128 becomes 1. The X format
            // has its spare bit set.
            const uint32_t top = format == D3DFMT_A1R5G5B5 ? (a >= 128 ? 1u : 0u) : 1u;
            Write16(dst + i * 2, (top << 15) | (Reduce(r, 5) << 10) | (Reduce(g, 5) << 5) | Reduce(b, 5));
            break;
        }
        case D3DFMT_A4R4G4B4:
        case D3DFMT_X4R4G4B4: {
            const uint32_t top = format == D3DFMT_A4R4G4B4 ? Reduce(a, 4) : 15u;
            Write16(dst + i * 2, (top << 12) | (Reduce(r, 4) << 8) | (Reduce(g, 4) << 4) | Reduce(b, 4));
            break;
        }
        case D3DFMT_R3G3B2: dst[i] = static_cast<uint8_t>((Reduce(r, 3) << 5) | (Reduce(g, 3) << 2) | Reduce(b, 2)); break;
        case D3DFMT_A8R3G3B2:
            Write16(dst + i * 2, (a << 8) | (Reduce(r, 3) << 5) | (Reduce(g, 3) << 2) | Reduce(b, 2));
            break;
        case D3DFMT_A8: dst[i] = static_cast<uint8_t>(a); break;
        case D3DFMT_L8: dst[i] = static_cast<uint8_t>(Luminance(c)); break;
        case D3DFMT_A8L8:
            dst[i * 2] = static_cast<uint8_t>(Luminance(c));
            dst[i * 2 + 1] = static_cast<uint8_t>(a);
            break;
        // Grey is worked out at 8 bits first and then narrowed: opaque white gives 0xFF, opaque
        // black 0xF0.
        case D3DFMT_A4L4: dst[i] = static_cast<uint8_t>((Reduce(a, 4) << 4) | Reduce(Luminance(c), 4)); break;
        default: break;
        }
    }
}

// Counts the whole pixel, alpha and unused bits included, but only for formats with red, green and
// blue channels stored directly. Luminance, alpha-only, palette, depth and compressed formats give
// 0, even where the table has a bit count for them.
UINT ColourBits(D3DFORMAT format) {
    switch (format) {
    case D3DFMT_A8R8G8B8: case D3DFMT_X8R8G8B8: return 32;
    case D3DFMT_R8G8B8: return 24;
    case D3DFMT_R5G6B5: case D3DFMT_X1R5G5B5: case D3DFMT_A1R5G5B5: case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4: case D3DFMT_A8R3G3B2: return 16;
    case D3DFMT_R3G3B2: return 8;
    default: return 0;
    }
}

}  // namespace d3d8impl
