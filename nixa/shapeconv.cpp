// Shape type conversion: steps over the 12 x 12 table of pixel classes, each
// step one row routine from the current format to the step's result.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "nixa/print.h"
#include "nixa/shape.h"
#include "nixa/shape_private.h"
#include "platform/littleendian.h"

using namespace shapeimpl;

namespace {

// ---- Classes and the step table ------------------------------------------------------
int ClassOf(int type) {
    // Types with the same pixel layout share a class, so 0x7B and 0x64 both use row and column 2
    // of the step table. Only low-seven-bit values are listed, which is why callers mask the type
    // with 0x7F first. A result of -1 makes SHAPE_converttype give up with a warning, so it must
    // not be used as a table index.
    switch (type) {
    case 0x7A: return 0;
    case 0x79: return 1;
    case 0x7B: case 0x64: return 2;
    case 0x7E: case 0x2D: return 3;
    case 0x78: case 0x29: return 4;
    case 0x7F: case 0x24: return 5;
    case 0x7D: case 0x2A: return 6;
    case 0x6D: return 7;
    case 0x66: return 8;
    case 0x6A: return 9;
    case 0x68: return 10;
    case 0x65: return 11;
    default: return -1;
    }
}

// The row is the class of the current type, the column the class of the target, and the entry is
// the type to make next. Going from 0x6D to 0x78, row 7 column 4 gives 0x7D, then row 6 column 4
// gives 0x78. An entry off the diagonal needs a matching case in FindRoutine, or the whole-image
// path in Step when 0x68 is involved; otherwise Step would copy bytes of the wrong layout.
const uint8_t kStep[12][12] = {
    {0x7A, 0x79, 0x79, 0x79, 0x79, 0x79, 0x79, 0x79, 0x79, 0x79, 0x79, 0x79},
    {0x7A, 0x79, 0x7B, 0x7E, 0x78, 0x7B, 0x7D, 0x7B, 0x7B, 0x7B, 0x7D, 0x7D},
    {0x79, 0x79, 0x7B, 0x7E, 0x78, 0x7F, 0x7D, 0x6D, 0x7D, 0x7D, 0x7D, 0x7D},
    {0x78, 0x78, 0x78, 0x7E, 0x78, 0x78, 0x7D, 0x6D, 0x7D, 0x7D, 0x7D, 0x7D},
    {0x7B, 0x7B, 0x7B, 0x7E, 0x78, 0x7F, 0x7D, 0x6D, 0x7D, 0x7D, 0x7D, 0x7D},
    {0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7F, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D},
    {0x78, 0x78, 0x78, 0x7E, 0x78, 0x7F, 0x7D, 0x6D, 0x66, 0x6A, 0x68, 0x65},
    {0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x6D, 0x7D, 0x7D, 0x7D, 0x7D},
    {0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x66, 0x7D, 0x7D, 0x7D},
    {0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x6A, 0x7D, 0x7D},
    {0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x68, 0x7D},
    {0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x65},
};

// ---- Channel helpers ------------------------------------------------------------------
inline uint32_t W5(uint32_t c) { return (c << 3) | (c >> 2); }
// Repeating the top two bits at the bottom makes the range reach both ends: 0 stays 0, 63 becomes
// 252 | 3 = 255, and 32 becomes 128 | 2 = 130.
inline uint32_t W6(uint32_t c) { return (c << 2) | (c >> 4); }
inline uint32_t ConvArgb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return (a << 24) | (r << 16) | (g << 8) | b; }

// A pixel with zero alpha becomes 0 whatever its colour; any other alpha is ignored. The low bits
// are cut, not rounded: 0xFF8040C0 gives 16, 16 and 24, packed as 0x8218.
inline uint32_t To565(uint32_t argb) {
    if ((argb >> 24) == 0) return 0;
    return (((argb >> 19) & 31) << 11) | (((argb >> 10) & 63) << 5) | ((argb >> 3) & 31);
}
// The single alpha bit is set for every non-zero alpha, so an alpha of 1 already counts as opaque.
// Zero alpha clears the colour too.
inline uint32_t To1555(uint32_t argb) {
    if ((argb >> 24) == 0) return 0;
    return 0x8000u | (((argb >> 19) & 31) << 10) | (((argb >> 11) & 31) << 5) | ((argb >> 3) & 31);
}
// Each channel keeps its top four bits, so 0x80FF10EF becomes 0x8F1E. Alpha survives in steps
// here, so a transparent pixel keeps its colour, unlike in the two packers above.
inline uint32_t To4444(uint32_t argb) {
    return ((argb >> 28) << 12) | (((argb >> 20) & 15) << 8) | (((argb >> 12) & 15) << 4) | ((argb >> 4) & 15);
}

// The palettes of one conversion (kept on the stack, so conversions on two
// threads do not meet).
struct Context {
    // Points at an array local to SHAPE_converttype, so it is valid only while that call runs.
    const uint32_t* pal32 = nullptr;
    // The same palette already packed to the 16-bit format of the step, so the row routines only
    // look up and need not know the format.
    uint16_t pal16[256] = {};
    // 32768 palette indexes, addressed by a colour of five bits per channel. Set before a step
    // from 5:6:5 to 8-bit indexes.
    const uint8_t* inverse = nullptr;
    // Read only by From565To1555, whose source has no alpha of its own.
    bool alpha = false;
};

using RowFn = void (*)(const uint8_t* s, uint8_t* d, int w, const Context& c);

// ---- Row routines -------------------------------------------------------------------------
void SwapNibbles(const uint8_t* s, uint8_t* d, int w, const Context&) {
    // Swapping is its own inverse, so one routine serves both directions between 0x7A and 0x79.
    // Rounding up covers the last byte of an odd width.
    for (int i = 0; i < (w + 1) / 2; ++i) d[i] = static_cast<uint8_t>((s[i] << 4) | (s[i] >> 4));
}
void Expand4(const uint8_t* s, uint8_t* d, int w, const Context&) {
    // The even pixel sits in the low nibble: byte 0xB3 gives 3, then 11. The opposite order of
    // 0x7A must therefore pass through SwapNibbles first, as the step table arranges.
    for (int x = 0; x < w; ++x) d[x] = (x & 1) ? s[x / 2] >> 4 : s[x / 2] & 15;
}
void Pack4(const uint8_t* s, uint8_t* d, int w, const Context&) {
    // Only the low four bits of an index are kept, so an index above 15 wraps: 0x1F becomes 15 and
    // 0x12 becomes 2.
    for (int i = 0; i < (w + 1) / 2; ++i) {
        // With an odd width the last high nibble has no source pixel; it is set to 0 instead of
        // reading past the row.
        const uint8_t hi = 2 * i + 1 < w ? (s[2 * i + 1] & 15) : 0;
        d[i] = static_cast<uint8_t>((s[2 * i] & 15) | (hi << 4));
    }
}
inline uint32_t Index4(const uint8_t* s, int x) { return (x & 1) ? s[x / 2] >> 4 : s[x / 2] & 15; }
void Pal16From4(const uint8_t* s, uint8_t* d, int w, const Context& c) {
    for (int x = 0; x < w; ++x) Wr16(d + 2 * x, c.pal16[Index4(s, x)]);
}
void Pal16From8(const uint8_t* s, uint8_t* d, int w, const Context& c) {
    for (int x = 0; x < w; ++x) Wr16(d + 2 * x, c.pal16[s[x]]);
}
void Pal24From8(const uint8_t* s, uint8_t* d, int w, const Context& c) {
    for (int x = 0; x < w; ++x) {
        // The alpha byte of the palette entry is dropped, and the other bytes are written blue,
        // green, red.
        const uint32_t v = c.pal32[s[x]];
        d[3 * x] = static_cast<uint8_t>(v);
        d[3 * x + 1] = static_cast<uint8_t>(v >> 8);
        d[3 * x + 2] = static_cast<uint8_t>(v >> 16);
    }
}
void Pal32From4(const uint8_t* s, uint8_t* d, int w, const Context& c) {
    for (int x = 0; x < w; ++x) Wr32(d + 4 * x, c.pal32[Index4(s, x)]);
}
void Pal32From8(const uint8_t* s, uint8_t* d, int w, const Context& c) {
    for (int x = 0; x < w; ++x) Wr32(d + 4 * x, c.pal32[s[x]]);
}
void Inverse565(const uint8_t* s, uint8_t* d, int w, const Context& c) {
    for (int x = 0; x < w; ++x) {
        const uint32_t v = le::U16(s + 2 * x);
        // The table has five bits per channel, so the six-bit green is halved. 0xFFFF gives 31 *
        // 1024 + 31 * 32 + 31 = 32767, the last entry.
        d[x] = c.inverse[(v >> 11) * 1024 + ((v >> 5) & 63) / 2 * 32 + (v & 31)];
    }
}
void From1555To565(const uint8_t* s, uint8_t* d, int w, const Context&) {
    for (int x = 0; x < w; ++x) {
        const uint32_t v = le::U16(s + 2 * x);
        const uint32_t g5 = (v >> 5) & 31;
        // Green grows from five to six bits by repeating its top bit, so 31 becomes 63 and 16
        // becomes 33. The alpha bit is lost.
        Wr16(d + 2 * x, (((v >> 10) & 31) << 11) | ((g5 * 2 + (g5 >> 4)) << 5) | (v & 31));
    }
}
void From565To1555(const uint8_t* s, uint8_t* d, int w, const Context& c) {
    // The source has no alpha, so the caller's flag decides one bit for the whole row.
    const uint32_t a = c.alpha ? 0x8000u : 0;
    for (int x = 0; x < w; ++x) {
        const uint32_t v = le::U16(s + 2 * x);
        Wr16(d + 2 * x, a | ((v >> 11) << 10) | ((((v >> 5) & 63) >> 1) << 5) | (v & 31));
    }
}
void From1555To4444(const uint8_t* s, uint8_t* d, int w, const Context&) {
    for (int x = 0; x < w; ++x) {
        const uint32_t v = le::U16(s + 2 * x);
        // One alpha bit can only become the two ends of the four-bit range, 15 or 0.
        const uint32_t a = (v & 0x8000) ? 15 : 0;
        Wr16(d + 2 * x, (a << 12) | ((((v >> 10) & 31) >> 1) << 8) | ((((v >> 5) & 31) >> 1) << 4) | ((v & 31) >> 1));
    }
}
void From565To4444(const uint8_t* s, uint8_t* d, int w, const Context&) {
    for (int x = 0; x < w; ++x) {
        const uint32_t v = le::U16(s + 2 * x);
        // The source has no alpha, so every pixel is made opaque. Red and blue lose one bit, green
        // two.
        Wr16(d + 2 * x, 0xF000u | (((v >> 11) >> 1) << 8) | ((((v >> 5) & 63) >> 2) << 4) | ((v & 31) >> 1));
    }
}
void From565To888(const uint8_t* s, uint8_t* d, int w, const Context&) {
    for (int x = 0; x < w; ++x) {
        const uint32_t v = le::U16(s + 2 * x);
        d[3 * x] = static_cast<uint8_t>(W5(v & 31));
        d[3 * x + 1] = static_cast<uint8_t>(W6((v >> 5) & 63));
        d[3 * x + 2] = static_cast<uint8_t>(W5(v >> 11));
    }
}
void From1555To8888(const uint8_t* s, uint8_t* d, int w, const Context&) {
    for (int x = 0; x < w; ++x) {
        const uint32_t v = le::U16(s + 2 * x);
        Wr32(d + 4 * x, ConvArgb((v & 0x8000) ? 255 : 0, W5((v >> 10) & 31), W5((v >> 5) & 31), W5(v & 31)));
    }
}
void From565To8888(const uint8_t* s, uint8_t* d, int w, const Context&) {
    for (int x = 0; x < w; ++x) {
        const uint32_t v = le::U16(s + 2 * x);
        Wr32(d + 4 * x, ConvArgb(255, W5(v >> 11), W6((v >> 5) & 63), W5(v & 31)));
    }
}
void From888To8888(const uint8_t* s, uint8_t* d, int w, const Context&) {
    // Source bytes run blue, green, red, hence the descending indexes. Alpha is set to opaque.
    for (int x = 0; x < w; ++x) Wr32(d + 4 * x, ConvArgb(255, s[3 * x + 2], s[3 * x + 1], s[3 * x]));
}
void From8888To565(const uint8_t* s, uint8_t* d, int w, const Context&) {
    for (int x = 0; x < w; ++x) Wr16(d + 2 * x, To565(le::U32(s + 4 * x)));
}
void From8888To1555(const uint8_t* s, uint8_t* d, int w, const Context&) {
    for (int x = 0; x < w; ++x) Wr16(d + 2 * x, To1555(le::U32(s + 4 * x)));
}
void From8888To888(const uint8_t* s, uint8_t* d, int w, const Context&) {
    for (int x = 0; x < w; ++x) {
        d[3 * x] = s[4 * x];
        d[3 * x + 1] = s[4 * x + 1];
        d[3 * x + 2] = s[4 * x + 2];
    }
}
void From8888To4444(const uint8_t* s, uint8_t* d, int w, const Context&) {
    for (int x = 0; x < w; ++x) Wr16(d + 2 * x, To4444(le::U32(s + 4 * x)));
}
void From8888To6666(const uint8_t* s, uint8_t* d, int w, const Context&) {
    for (int x = 0; x < w; ++x) {
        const uint32_t v = le::U32(s + 4 * x);
        // Four six-bit channels fill exactly 24 bits, alpha on top and blue at the bottom. The
        // three bytes are then stored lowest first, which From6666To8888 relies on when it reads
        // them back.
        const uint32_t p = ((v >> 26) << 18) | (((v >> 18) & 63) << 12) | (((v >> 10) & 63) << 6) | ((v >> 2) & 63);
        d[3 * x] = static_cast<uint8_t>(p);
        d[3 * x + 1] = static_cast<uint8_t>(p >> 8);
        d[3 * x + 2] = static_cast<uint8_t>(p >> 16);
    }
}
void From8888To2101010(const uint8_t* s, uint8_t* d, int w, const Context&) {
    for (int x = 0; x < w; ++x) {
        const uint32_t v = le::U32(s + 4 * x);
        // Alpha is cut to its top two bits. Colours are shifted up by two, leaving the low bits
        // zero, so 255 is stored as 1020. The reverse routine shifts them off again, and eight-bit
        // colours return unchanged.
        Wr32(d + 4 * x, ((v >> 30) << 30) | ((((v >> 16) & 255) << 2) << 20) | ((((v >> 8) & 255) << 2) << 10) |
                            ((v & 255) << 2));
    }
}
void From8888ToAL(const uint8_t* s, uint8_t* d, int w, const Context&) {
    for (int x = 0; x < w; ++x) {
        const uint32_t v = le::U32(s + 4 * x);
        // The low byte is taken from red alone, with no weighting of the channels. That is exact
        // for grey pixels; for others green and blue have no effect.
        Wr16(d + 2 * x, ((v >> 24) << 8) | ((v >> 16) & 255));
    }
}
void From4444To8888(const uint8_t* s, uint8_t* d, int w, const Context&) {
    for (int x = 0; x < w; ++x) {
        const uint32_t v = le::U16(s + 2 * x);
        // Multiplying by 17 repeats the four bits, so 10 becomes 0xAA and 15 becomes 255.
        Wr32(d + 4 * x, ConvArgb((v >> 12) * 17, ((v >> 8) & 15) * 17, ((v >> 4) & 15) * 17, (v & 15) * 17));
    }
}
void From6666To8888(const uint8_t* s, uint8_t* d, int w, const Context&) {
    for (int x = 0; x < w; ++x) {
        const uint32_t v = s[3 * x] | (s[3 * x + 1] << 8) | (s[3 * x + 2] << 16);
        Wr32(d + 4 * x, ConvArgb(W6((v >> 18) & 63), W6((v >> 12) & 63), W6((v >> 6) & 63), W6(v & 63)));
    }
}
void From2101010To8888(const uint8_t* s, uint8_t* d, int w, const Context&) {
    for (int x = 0; x < w; ++x) {
        const uint32_t v = le::U32(s + 4 * x);
        // The two-bit alpha is spread over the full range with rounding: 0, 1, 2 and 3 give 0, 85,
        // 170 and 255.
        Wr32(d + 4 * x, ConvArgb(((v >> 30) * 255 + 2) / 3, (v >> 22) & 255, (v >> 12) & 255, (v >> 2) & 255));
    }
}
void FromALTo8888(const uint8_t* s, uint8_t* d, int w, const Context&) {
    for (int x = 0; x < w; ++x) {
        const uint32_t v = le::U16(s + 2 * x);
        const uint32_t l = v & 255;
        Wr32(d + 4 * x, ConvArgb(v >> 8, l, l, l));
    }
}

// ---- YUV 4:2:2 ---------------------------------------------------------------------------
// Pairs run through the whole pixel data (rows and levels follow one another
// without gaps), so a row that starts 2 bytes past a 4-byte boundary starts
// with the second half of a pair. An odd last pixel makes a half pair: its
// missing V reads as neutral and is not written.
inline uint8_t ClampByte(float v) {
    // Written as a negated test so that a NaN also ends up as 0 and never reaches the cast. Values
    // between the limits are truncated, not rounded.
    if (!(v > 0.0f)) return 0;
    if (v > 255.0f) return 255;
    return static_cast<uint8_t>(v);
}

// `pixels` counts all levels together, since pairs may cross row and level ends. Two source bytes
// per pixel become four.
void DecodeYuv(const uint8_t* s, uint8_t* d, int64_t pixels) {
    for (int64_t i = 0; i < pixels; i += 2) {
        const uint8_t* pair = s + 2 * i;
        const float u = static_cast<float>(pair[1]) - 128.0f;
        // The fourth byte of a lone last pixel lies past the data, so it is not read; 128 minus
        // 128 leaves V without effect.
        const float v = (i + 1 < pixels ? static_cast<float>(pair[3]) : 128.0f) - 128.0f;
        for (int64_t k = i; k < i + 2 && k < pixels; ++k) {
            // Both pixels of a pair share U and V and differ only in this luma byte, at offset 0
            // or 2. The scale takes 240 to 255.
            const float y = static_cast<float>(pair[(k - i) * 2]) * 1.0625f;
            const float r = y + 1.14f * v;
            const float g = y - 0.394f * u - 0.581f * v;
            const float b = y + 2.028f * u;
            Wr32(d + 4 * k, ConvArgb(255, ClampByte(r), ClampByte(g), ClampByte(b)));
        }
    }
}

void EncodeYuv(const uint8_t* s, uint8_t* d, int64_t pixels) {
    auto luma = [](uint32_t argb) {
        const float y = 0.299f * static_cast<float>((argb >> 16) & 255) + 0.587f * static_cast<float>((argb >> 8) & 255) +
                        0.114f * static_cast<float>(argb & 255);
        const uint32_t t = ClampByte(y);
        // Squeezes 0 to 255 into 16 to 240: 100 gives 22400 / 255 = 87, plus 16 = 103.
        return static_cast<uint8_t>(t * 224 / 255 + 16);
    };
    for (int64_t i = 0; i < pixels; i += 2) {
        const uint32_t p0 = le::U32(s + 4 * i);
        const bool whole = i + 1 < pixels;
        // A lone last pixel is paired with itself, so the averages below are simply its own
        // colour.
        const uint32_t p1 = whole ? le::U32(s + 4 * (i + 1)) : p0;
        const float r = (static_cast<float>((p0 >> 16) & 255) + static_cast<float>((p1 >> 16) & 255)) * 0.5f;
        const float g = (static_cast<float>((p0 >> 8) & 255) + static_cast<float>((p1 >> 8) & 255)) * 0.5f;
        const float b = (static_cast<float>(p0 & 255) + static_cast<float>(p1 & 255)) * 0.5f;
        // This is the unscaled luma of the averaged colour, not the byte stored by the lambda. The
        // chroma bytes are differences from it, centred on 128.
        const float yavg = 0.299f * r + 0.587f * g + 0.114f * b;
        uint8_t* pair = d + 2 * i;
        pair[0] = luma(p0);
        pair[1] = ClampByte((b - yavg) * 0.493f + 128.0f);
        // The output of an odd count ends after two bytes for the last pixel; writing the other
        // two would run past the pixel data.
        if (!whole) break;
        pair[2] = luma(p1);
        pair[3] = ClampByte((r - yavg) * 0.877f + 128.0f);
    }
}

// ---- Routine lookup -------------------------------------------------------------------------
// The routine from the current type to the result type; null when the
// result has the current class (a plain copy).
RowFn FindRoutine(int from, int to) {
    // Works on classes for the source but on exact types for the result, which is enough because
    // results come from the step table.
    const int fc = ClassOf(from);
    switch (fc) {
    case 0: return to == 0x79 ? SwapNibbles : nullptr;
    case 1:
        switch (to) {
        case 0x7A: return SwapNibbles;
        case 0x7B: return Expand4;
        // One routine serves three formats because the difference lies in ctx.pal16, which
        // SHAPE_converttype packs for the step beforehand.
        case 0x7E: case 0x78: case 0x6D: return Pal16From4;
        case 0x7D: return Pal32From4;
        default: return nullptr;
        }
    case 2:
        switch (to) {
        case 0x79: return Pack4;
        case 0x7E: case 0x78: case 0x6D: return Pal16From8;
        case 0x7F: return Pal24From8;
        case 0x7D: return Pal32From8;
        default: return nullptr;
        }
    case 3:
        switch (to) {
        case 0x78: return From1555To565;
        case 0x7D: return From1555To8888;
        case 0x6D: return From1555To4444;
        default: return nullptr;
        }
    case 4:
        switch (to) {
        // Needs ctx.inverse; SHAPE_converttype sets it for exactly this step.
        case 0x7B: return Inverse565;
        case 0x7E: return From565To1555;
        case 0x7F: return From565To888;
        case 0x7D: return From565To8888;
        case 0x6D: return From565To4444;
        default: return nullptr;
        }
    case 5: return to == 0x7D ? From888To8888 : nullptr;
    case 6:
        switch (to) {
        case 0x78: return From8888To565;
        case 0x7E: return From8888To1555;
        case 0x7F: return From8888To888;
        case 0x6D: return From8888To4444;
        case 0x66: return From8888To6666;
        case 0x6A: return From8888To2101010;
        case 0x65: return From8888ToAL;
        default: return nullptr;  // 0x68 is whole-image
        }
    case 7: return to == 0x7D ? From4444To8888 : nullptr;
    case 8: return to == 0x7D ? From6666To8888 : nullptr;
    case 9: return to == 0x7D ? From2101010To8888 : nullptr;
    case 11: return to == 0x7D ? FromALTo8888 : nullptr;
    default: return nullptr;
    }
}

// ---- The inverse colour table ---------------------------------------------------------------
const uint8_t* gInverse = nullptr;
// Set and cleared together with gInverse, since the table's indexes mean nothing without their
// palette.
const uint32_t* gInversePalette = nullptr;

// Supplies the table and palette used when none was registered. The palette is a fixed 3-3-2
// colour cube, so each index is itself a packed colour. Both arrays are static, so callers must
// not free them.
const uint8_t* BuiltInInverse(const uint32_t** palette) {
    static uint8_t table[32768];
    static uint32_t colours[256];
    // A static initialised by a lambda runs its body once, and the language makes other threads
    // wait until it has finished.
    static bool built = [] {
        for (uint32_t i = 0; i < 256; ++i) {
            const uint32_t r3 = i >> 5, g3 = (i >> 2) & 7, b2 = i & 3;
            // The short channels are widened by repeating their bits. Index 0xE3 has red 7, green
            // 0 and blue 3, which gives 0xFFFF00FF.
            colours[i] = ConvArgb(255, (r3 << 5) | (r3 << 2) | (r3 >> 1), (g3 << 5) | (g3 << 2) | (g3 >> 1), b2 * 85);
        }
        // Each entry keeps the top three, three and two bits of the colour. Red 31, green 0, blue
        // 31 gives 7 << 5 | 3 = 0xE3, the magenta entry above. The index formula must match the
        // one in Inverse565.
        for (uint32_t r = 0; r < 32; ++r)
            for (uint32_t g = 0; g < 32; ++g)
                for (uint32_t b = 0; b < 32; ++b) table[r * 1024 + g * 32 + b] = static_cast<uint8_t>(((r >> 2) << 5) | ((g >> 2) << 2) | (b >> 3));
        return true;
    }();
    (void)built;
    *palette = colours;
    return table;
}

void Free(SHAPEHEADER* shape, const SHAPEHEADER* keep) {
    // `keep` is the caller's shape, which is never this module's to release; null is accepted when
    // there is no intermediate yet.
    if (shape && shape != keep) SHAPE_free(shape);
}

bool TargetIsDxt(int target) { return target == 0x60 || target == 0x61 || target == 0x62 || (target & 0x80); }

// One step: the current shape into a new one of `result`.
SHAPEHEADER* Step(const SHAPEHEADER* current, int result, Context& ctx, bool topOnly, const uint32_t* addPalette) {
    // Always makes a new block and leaves `current` untouched, so the caller has to free both in
    // turn. The high type bit is masked off because only the pixel format matters here.
    const int from = SHAPE_type(current) & 0x7F;
    const int fromBits = StorageBits(from), toBits = StorageBits(result);
    char tag[32];
    std::snprintf(tag, sizeof tag, "%dto%d", fromBits, toBits);
    const int width = SHAPE_width(current), height = SHAPE_height(current);
    // With topOnly the new shape gets just the first level; the loops below then stop after it and
    // never reach the smaller ones.
    const int mips = topOnly ? 0 : SHAPE_mips(current);
    SHAPEHEADER* out = NewImage(tag, false, current, result, width, height, mips, SHAPE_flags(current),
                                Attachments(current), addPalette);
    if (!out) return nullptr;
    const uint8_t* src = SHAPE_data(current);
    uint8_t* dst = SHAPE_data(out);
    if (width <= 0 || height <= 0) return out;
    const RowFn routine = FindRoutine(from, result);
    // 0x68 cannot go row by row, because with an odd width a pair spans two rows. The table enters
    // it only from 32-bit pixels and leaves it only for 0x7D, which is what both coders expect.
    if (result == 0x68 || from == 0x68) {
        int64_t pixels = 0;
        // Sums all levels: 5 x 3 with two further levels is 15 + 2 + 1 = 18 pixels.
        for (int k = 0; k <= mips; ++k) pixels += int64_t(LevelSide(width, k)) * LevelSide(height, k);
        if (result == 0x68 && from != 0x68) EncodeYuv(src, dst, pixels);
        else if (from == 0x68 && result != 0x68) DecodeYuv(src, dst, pixels);
        else std::memcpy(dst, src, size_t(SHAPE_imagesize(from, width, height, mips, false) - 16));
        return out;
    }
    // Apart from the 0x68 steps above, no routine means that the class stays the same, so the
    // pixels can be copied as they are.
    if (!routine) {
        std::memcpy(dst, src, size_t(SHAPE_imagesize(from, width, height, mips, false) - 16));
        return out;
    }
    for (int k = 0; k <= mips; ++k) {
        const int w = LevelSide(width, k), h = LevelSide(height, k);
        const int64_t srcRow = RowBytes(from, w), dstRow = RowBytes(result, w);
        for (int y = 0; y < h; ++y) routine(src + srcRow * y, dst + dstRow * y, w, ctx);
        // Source and result rows differ in length, so each pointer advances by its own size.
        // Levels follow one another without gaps on both sides.
        src += srcRow * h;
        dst += dstRow * h;
    }
    (void)fromBits;
    return out;
}

}  // namespace

void SHAPE_setinversetable(const uint8_t* table, const uint32_t* palette) {
    // If either pointer is null both are cleared, which brings back the built-in table. Only the
    // pointers are stored, so the caller must keep both arrays alive as long as they may be used.
    gInverse = table && palette ? table : nullptr;
    gInversePalette = table && palette ? palette : nullptr;
}

// Unpacks and unswizzles if necessary, walks the step table, then adds levels, packs to DXT or
// swizzles. The caller's shape is never freed or changed here, and a non-null result is a separate
// block for the caller to free. A `mips` of 0 keeps only the top level, 1 builds levels if there
// are none, and other values leave them alone.
SHAPEHEADER* SHAPE_converttype(const SHAPEHEADER* shape, int target, int alphaFlag, int swizzle, int mips) {
    if (!shape) return nullptr;
    // The palette the index steps look up: noted from the caller's shape.
    const SHAPEHEADER* paletteHolder = shape;
    // Until a step brings its own palette, the holder is the caller's shape, which outlives the
    // loop. After that it must follow the newest result, because the older ones are freed.
    bool holderIsIntermediate = false;

    const SHAPEHEADER* current = shape;
    SHAPEHEADER* owned = nullptr;  // the intermediate this function made
    const int type = SHAPE_type(shape);
    // The step table has no rows for packed or DXT data, so these are expanded first.
    if ((type & 0x80) || IsDxt(type)) {
        owned = SHAPE_unpack(shape);
        if (!owned) return nullptr;
        current = owned;
        if ((SHAPE_type(owned) & 0x7F) == target) return owned;
    }
    const bool wasSwizzled = (SHAPE_flags(current) & SHAPEF_SWIZZLED) != 0;
    if (wasSwizzled) {
        // The row routines take pixels in linear order, so swizzled data has to be rearranged
        // before any step.
        SHAPEHEADER* linear = SHAPE_unswizzle(current);
        Free(owned, shape);
        if (!linear) return nullptr;
        if (SHAPE_flags(linear) & SHAPEF_SWIZZLED) {  // nothing that could be put in linear order
            SHAPE_free(linear);
            return nullptr;
        }
        owned = linear;
        current = linear;
    }
    // Noted before the loop, because a step that drops levels would otherwise hide whether the
    // source had them.
    const bool hadLevels = SHAPE_mips(current) != 0;
    const bool dxt = TargetIsDxt(target);
    // DXT blocks are made from 32-bit pixels, so the steps aim for 0x7D and the packing follows
    // after the loop.
    const int stepTarget = dxt ? 0x7D : target;

    Context ctx;
    ctx.alpha = alphaFlag != 0;
    uint32_t pal32[256];
    SHAPEHEADER* result = nullptr;
    // At least one step always runs, so a shape already of the target type still yields a new
    // copy. The longest route in the table has five steps, for example 0x6D, 0x7D, 0x78, 0x7B,
    // 0x79, 0x7A; the limit only guards against never arriving.
    for (int step = 0; step < 10; ++step) {
        const int from = SHAPE_type(current) & 0x7F;
        const int fc = ClassOf(from), tc = ClassOf(stepTarget);
        if (fc < 0 || tc < 0) {
            PRINT_warning(
                "SHAPE_converttype - UNABLE TO CONVERT TO TARGET SHAPE TYPE.\nInitial shape type ($%02x). Target shape "
                "type ($%02x)\n",
                static_cast<unsigned>(SHAPE_type(current)), static_cast<unsigned>(target));
            Free(owned, shape);
            return nullptr;
        }
        const int next = kStep[fc][tc];
        const int fromBits = SHAPE_typebits(from), nextBits = SHAPE_typebits(next);
        // A palette is needed only where indexes turn into direct colours. Steps between index
        // formats leave the indexes' meaning alone.
        if (fromBits <= 8 && nextBits > 8) {
            const uint32_t* p = SHAPE_getpalette(paletteHolder, pal32);
            // The lookup may return a pointer other than the buffer passed in; copying gives ctx
            // one array that stays valid after the holder is freed.
            if (p != pal32) std::memcpy(pal32, p, sizeof pal32);
            ctx.pal32 = pal32;
            if (StorageBits(next) == 16) {
                for (int i = 0; i < 256; ++i) {
                    uint32_t v;
                    // 0x6D fills 16 bits just as 5:6:5 does, so it is recognised by type; 1555 is
                    // recognised by its count of 15 bits.
                    if (stepTarget == 0x6D) v = To4444(pal32[i]);
                    else if (nextBits == 15) v = To1555(pal32[i]);
                    else v = To565(pal32[i]);
                    ctx.pal16[i] = static_cast<uint16_t>(v);
                }
            }
        }
        const uint32_t* addPalette = nullptr;
        if (ClassOf(from) == 4 && next == 0x7B) {
            // 5:6:5 to 8-bit indexes: the indexes refer to the inverse table's
            // palette, which the result carries as its first attachment.
            if (gInverse) {
                ctx.inverse = gInverse;
                addPalette = gInversePalette;
            } else {
                ctx.inverse = BuiltInInverse(&addPalette);
            }
        }
        result = Step(current, next, ctx, mips == 0 && hadLevels, addPalette);
        // Only now may the previous intermediate go, since Step reads its pixels and attachments.
        // Freeing before the null check also keeps a failed step from leaking it.
        Free(owned, shape);
        owned = nullptr;
        if (!result) return nullptr;
        current = result;
        owned = result;
        // Intermediates are freed step by step; the palette travels with the attachments.
        if (addPalette || holderIsIntermediate) {
            paletteHolder = result;
            holderIsIntermediate = true;
        }
        if (next == stepTarget) break;
    }
    // Covers running out of steps before the exact target type was reached.
    if ((SHAPE_type(current) & 0x7F) != stepTarget) {
        Free(owned, shape);
        return nullptr;
    }
    // Levels are built after the conversion but before DXT packing and swizzling, so they are
    // computed from plain linear pixels and then treated along with the top level.
    if (mips == 1 && !hadLevels) {
        SHAPEHEADER* mipped = SHAPE_fullmips(result);
        SHAPE_free(result);
        if (!mipped) return nullptr;
        result = mipped;
    }
    if (dxt) {
        // 0x61 and 0x62 select modes 3 and 5; any other DXT target gets mode 1. This path returns
        // before the swizzle argument is considered.
        const int mode = (target == 0x61) ? 3 : (target == 0x62) ? 5 : 1;
        SHAPEHEADER* packed = SHAPE_dxtpack(result, mode, 100);
        SHAPE_free(result);
        return packed;
    }
    const int rt = SHAPE_type(result) & 0x7F;
    // 1 asks for swizzling and -1 restores the order the source had; other values leave the result
    // linear. 0x68 is left out, as its pixels only have meaning in pairs.
    if ((swizzle == 1 || (swizzle == -1 && wasSwizzled)) && !(SHAPE_flags(result) & SHAPEF_SWIZZLED) && !IsDxt(rt) &&
        rt != 0x68) {
        SHAPEHEADER* swizzled = SHAPE_swizzle(result);
        SHAPE_free(result);
        return swizzled;
    }
    return result;
}

// Colours without alpha become opaque in 1555, a swizzled source gives a swizzled result where
// possible, and levels are neither dropped nor built.
SHAPEHEADER* SHAPE_convert(const SHAPEHEADER* shape, int target) { return SHAPE_converttype(shape, target, 1, -1, -1); }

// Packs one pixel in the same way as the row routines, so a change to a format has to be made in
// both places. 0x66 uses the low 24 bits.
uint32_t SHAPE_packpixel(uint32_t argb, int type) {
    switch (type) {
    case 0x66:
        return ((argb >> 26) << 18) | (((argb >> 18) & 63) << 12) | (((argb >> 10) & 63) << 6) | ((argb >> 2) & 63);
    case 0x6A:
        return ((argb >> 30) << 30) | ((((argb >> 16) & 255) << 2) << 20) | ((((argb >> 8) & 255) << 2) << 10) |
               ((argb & 255) << 2);
    case 0x6D: return To4444(argb);
    case 0x78: return To565(argb);
    case 0x7E: return To1555(argb);
    // For 0x7F the alpha byte is still in the top bits; a caller storing three bytes drops it.
    case 0x7D: case 0x7F: return argb;
    // Zero is also a valid packed pixel, so it cannot be used to detect an unsupported type.
    default: return 0;
    }
}
