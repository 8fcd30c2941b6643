// Writer for "FNTF" glyph fonts, the records the platform library's font
// module (nixa/font.h) lays text out with.
//
// Record written, all numbers little-endian, offsets from the record's start:
//   0   4  "FNTF"
//   4   4  size of the record in bytes
//   8   2  0
//   10  2  number of glyphs
//   12  4  flags: 0x40000 when glyph records are 16 bytes, else 0
//   16  2  0
//   18  1  line-height byte
//   19  1  descent byte (a new line steps down by the sum of the two)
//   20  4  offset of the glyph table (128)
//   24  4  offset of the kerning data
//   28  4  offset of the glyph sheet (16-byte aligned)
//   32  4  text colour, ARGB
//   36  4  height (int32, what FONT_height answers)
//   40  4  z (float 0)
//   44  4  rhw (float 1)
//   48  8  u and v offsets (float 0)
//   56  4  horizontal scale (float)
//   60  4  vertical scale (float)
//   64  8  0
//   72  4  filter flag (1: linear)
//   76  4  depth mode
//   80 48  0 (the renderer's texture, converted sheet and reciprocal sheet
//          size live at 112-127 once the font is created)
//   128    glyph table, sorted by code, 12 or 16 bytes a glyph:
//          0 u16 code, 2 u8 width, 3 u8 height,
//          4 u16 sheet x, 6 u16 sheet y (top-left texel of the glyph's image
//            in the sheet),
//          8 s8 advance (12-byte records; 0 in 16-byte records),
//          9 s8 x offset, 10 s8 y offset of the image from the pen,
//          11 u8 number of kerning pairs,
//          12 u16 index of the first pair, 14 s16 advance (16-byte records)
//   then   kerning data (4-byte aligned): u32 total pair count, then 4-byte
//          pairs. 16-byte glyphs: each glyph's pairs in a run at its index,
//          {u16 previous character, s8 adjustment, 0}. 12-byte glyphs: one
//          table {u16 previous character, s8 adjustment, u8 character code}.
//   then   the glyph sheet, a shape (16-byte aligned): header {type 0x79
//          (4-bit palette index, left pixel in the low nibble), 24-bit offset
//          to the palette block, s16 width, s16 height, 0, 0, flags 0}, the
//          rows of pixels (ceil(width / 2) bytes each), then at the next
//          16-byte boundary the palette block {type 0x2A, 0, s16 16 entries,
//          s16 1, 0, 0, 0} and 16 ARGB entries.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/formats/bytes.h"

struct FntfGlyph {
    int code = 0;            // 0..65535
    int width = 0;           // 0..255
    int height = 0;          // 0..255
    int sheetX = 0;          // position in the sheet
    int sheetY = 0;
    int advance = 0;         // -128..127 with 12-byte records, else 16-bit
    int xOffset = 0;         // -128..127
    int yOffset = 0;         // -128..127
    // (previous character, adjustment -128..127) pairs kerned before this
    // glyph. With 12-byte records the glyph's code and the previous
    // characters must fit 8 and 16 bits.
    std::vector<std::pair<int, int>> kerning;
    // Optional image, width x height palette indices (0..15) row by row,
    // copied into the sheet at (sheetX, sheetY).
    Bytes pixels;
};

struct FntfFont {
    std::vector<FntfGlyph> glyphs;  // any order; written sorted by code
    bool glyph16 = false;           // 16-byte glyph records
    int lineHeight = 0;             // 0..255
    int descent = 0;                // 0..255
    int32_t height = 0;
    uint32_t colour = 0xFFFFFFFFu;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    uint32_t filter = 0;
    uint32_t depthMode = 0;
    // The sheet; every glyph image must lie inside it. 1..32767 each.
    int sheetWidth = 0;
    int sheetHeight = 0;
    // sheetWidth x sheetHeight indices (0..15), row by row; empty: all 0
    // before the glyph images are copied in.
    Bytes sheetPixels;
    // Palette entry i, ARGB; the default is white with alpha 17 x i.
    uint32_t palette[16];

    FntfFont();
};

// Places every glyph in the sheet, left to right in rows of the given width
// (one texel apart), and sets the sheet size: that width and the rows'
// height rounded up to a power of two. False when a glyph is wider than the
// row.
bool PackFntfSheet(FntfFont* font, int sheetWidth = 256, std::string* error = nullptr);

// Builds the record. False (out untouched, the reason in *error when given)
// when a value does not fit its field, two glyphs share a code, or a glyph
// lies outside the sheet.
bool BuildFntf(const FntfFont& font, Bytes* out, std::string* error = nullptr);

// BuildFntf written to a file; false on either failure.
bool WriteFntfFile(const std::string& path, const FntfFont& font, std::string* error = nullptr);
