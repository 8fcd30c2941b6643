// Glyph layout for "FNTF" bitmap fonts: lays out 8-bit and 16-bit strings,
// measures them and answers glyph and kerning questions. Nothing is drawn
// here; each placed glyph goes to the installed renderer's operations.
//
// A font record comes from a file and is used in place. FONT_create (or
// FONT_check) checks it against the number of bytes loaded before anything
// else reads it; the other functions expect a record that passed and that
// keeps its tables unchanged until FONT_release.
//
// Font record, all numbers little-endian, offsets from the record's start:
//   0   4  "FNTF"
//   4   4  size of the record in bytes (at most the bytes loaded)
//   8   2  reserved (written 0, not read)
//   10  2  number of glyphs
//   12  4  flags; FONT_FLAG_GLYPH16 (0x40000): 16-byte glyph records, else 12
//   16  2  reserved
//   18  1  line height, first part (the line-height byte)
//   19  1  line height, second part (the descent byte); a new line steps down
//          by the sum of the two
//   20  4  offset of the glyph table
//   24  4  offset of the kerning data, 0 when the font has none
//   28  4  offset of the glyph sheet, a shape: 16-byte shape header (type
//          byte, 24-bit next-block offset, int16 width at 4, int16 height
//          at 6, ...), pixels, then its palette block
//   32  4  text colour, ARGB (set by the caller before drawing)
//   36  4  height reported by FONT_height (int32)
//   40  4  z (float)            - renderer's run settings, written by its
//   44  4  rhw (float)            create operation
//   48  4  u offset in texels (float)
//   52  4  v offset in texels (float)
//   56  4  horizontal scale (float)
//   60  4  vertical scale (float)
//   64  8  reserved
//   72  4  filter flag (1: linear)
//   76  4  depth mode
//   80 32  reserved
//   112 4  the renderer's texture (32-bit address, written by create)
//   116 4  the renderer's converted sheet (32-bit address, written by create)
//   120 4  1 / sheet height (float, written by create)
//   124 4  1 / sheet width (float, written by create)
// The header is 128 bytes; the glyph table, kerning data and sheet lie after
// it (the renderer writes into bytes 40-127, so nothing may overlap them).
//
// Glyph record, 12 or 16 bytes, the table sorted by code:
//   0   2  character code
//   2   1  width in pixels
//   3   1  height in pixels
//   4   2  sheet x: left edge of the glyph's image in the sheet, in texels
//   6   2  sheet y: top edge of the glyph's image in the sheet, in texels
//   8   1  advance (signed), 12-byte records; unused in 16-byte records
//   9   1  horizontal offset of the image from the pen (signed)
//   10  1  vertical offset of the image from the pen (signed)
//   11  1  number of kerning pairs (0: no kerning)
//   12  2  16-byte records: index of the glyph's first kerning pair
//   14  2  16-byte records: advance (signed)
//
// Kerning data: a 32-bit pair count, then 4-byte pairs.
//   16-byte glyphs: each glyph's pairs form a run that starts at pair
//   `kernindex` (byte 4 + 4 x index of the kerning data); a pair is
//   {u16 previous character, s8 adjustment, spare byte}. The count word is
//   not read.
//   12-byte glyphs: one shared table of `count` pairs {u16 previous
//   character, s8 adjustment, u8 character code}.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/addr32.h"

enum : uint32_t {
    FONT_FLAG_GLYPH16 = 0x40000,  // glyph records are 16 bytes
    FONT_HEADER_SIZE = 128,
};

struct FONTDATA {
    char tag[4];             // "FNTF"
    uint32_t size;
    uint16_t reserved8;
    uint16_t glyphcount;
    uint32_t flags;
    uint8_t reserved16[2];
    uint8_t lineheight;
    uint8_t descent;
    uint32_t glyphoffset;
    uint32_t kerningoffset;
    uint32_t sheetoffset;
    uint32_t colour;
    int32_t height;
    float z;
    float rhw;
    float uoffset;
    float voffset;
    float scalex;
    float scaley;
    uint8_t reserved64[8];
    uint32_t filter;
    uint32_t depthmode;
    uint8_t reserved80[32];
    Addr32<void> texture;
    Addr32<void> convertedsheet;
    float invsheetheight;
    float invsheetwidth;
};
static_assert(sizeof(FONTDATA) == FONT_HEADER_SIZE, "font header is 128 bytes");
static_assert(offsetof(FONTDATA, glyphcount) == 10 && offsetof(FONTDATA, flags) == 12 &&
                  offsetof(FONTDATA, lineheight) == 18 && offsetof(FONTDATA, glyphoffset) == 20 &&
                  offsetof(FONTDATA, sheetoffset) == 28 && offsetof(FONTDATA, height) == 36 &&
                  offsetof(FONTDATA, scalex) == 56 && offsetof(FONTDATA, filter) == 72 &&
                  offsetof(FONTDATA, texture) == 112 && offsetof(FONTDATA, invsheetwidth) == 124,
              "font header layout");

// Packed: a glyph table may start at any offset of the record. The last four
// bytes exist only in 16-byte records.
struct __attribute__((packed)) FONTGLYPH {
    uint16_t code;
    uint8_t width;
    uint8_t height;
    uint16_t sheetx;
    uint16_t sheety;
    int8_t advance;     // 12-byte records
    int8_t xoffset;
    int8_t yoffset;
    uint8_t kerncount;
    uint16_t kernindex;  // 16-byte records
    int16_t advance16;   // 16-byte records
};
static_assert(sizeof(FONTGLYPH) == 16 && alignof(FONTGLYPH) == 1, "glyph record layout");
static_assert(offsetof(FONTGLYPH, sheetx) == 4 && offsetof(FONTGLYPH, advance) == 8 &&
                  offsetof(FONTGLYPH, kerncount) == 11 && offsetof(FONTGLYPH, advance16) == 14,
              "glyph record layout");

// The renderer: the graphics library's font callbacks. Empty entries are
// skipped. A caller's table may carry more entries after these five.
struct FONTRENDEROPS {
    void (*drawglyph)(FONTDATA* font, const FONTGLYPH* glyph, float x, float y);
    void (*begin)(FONTDATA* font);
    void (*end)(FONTDATA* font);
    void (*create)(FONTDATA* font);
    int (*release)(FONTDATA* font);
};

// Installs the renderer (the table stays the caller's); null puts back the
// built-in one, which draws nothing.
void FONT_setrenderer(const FONTRENDEROPS* ops);
// The installed table; null while the built-in (drawing nothing) is in use.
const FONTRENDEROPS* FONT_getrenderer();

// True when the record's header, glyph table, kerning runs and glyph sheet
// (its pixels and the blocks chained behind it) all lie inside its first
// `size` bytes (and inside its own size field) and the glyph table is
// sorted; otherwise false with a warning (PRINT_warning).
// The record must be 4-byte aligned, as loaded records are.
bool FONT_check(const FONTDATA* font, uint32_t size);
// The same check for a loader that reports a refusal itself: the reason goes
// into `why` (one line) instead of the warning.
bool FONT_checkreason(const FONTDATA* font, uint32_t size, char* why, size_t whySize);

// Checks the record (FONT_check) and hands it to the renderer's create
// operation. Returns the font, or null when it was refused (create is then
// not called).
FONTDATA* FONT_create(FONTDATA* font, uint32_t size);
// Hands the font to the renderer's release operation; its result, 0 when the
// renderer has none or the font is null.
int FONT_release(FONTDATA* font);

// Bisection over a code-sorted table of `count` records of `recordsize`
// (12 or 16) bytes; null when absent.
const FONTGLYPH* FONT_findglyph(int code, const void* table, int count, int recordsize);
// The glyph of a code: the record at index code - 32 when it holds that code,
// else FONT_findglyph. Null when absent.
const FONTGLYPH* FONT_getglyph(const FONTDATA* font, int code);
// The other-case Latin-1 letter: A-Z and 0xC0-0xDE (not 0xD7) up by 32, a-z
// and 0xE0-0xFE (not 0xF7) down by 32; 0 for anything else.
int FONT_othercase(int c);
// The kerning adjustment (signed, glyph units) added before `glyph` when it
// follows `previous`; 0 when none.
int FONT_kerning(const FONTDATA* font, const FONTGLYPH* glyph, int previous);
// The glyph's advance in glyph units (byte 8 or bytes 14-15 by record size).
int FONT_advance(const FONTDATA* font, const FONTGLYPH* glyph);
// The record's height field.
int FONT_height(const FONTDATA* font);

// Lay out and draw from the pen position (x, y): begin, one draw per placed
// glyph, end. A character without a glyph: a new line (10) moves down by the
// integer part of line height x vertical scale and back to x; others try the
// other-case letter, then glyph 127, else are skipped.
void FONT_print(FONTDATA* font, float x, float y, const char* text);
void FONT_printw(FONTDATA* font, float x, float y, const char16_t* text);
// The same walk from (0, 0) without drawing: the bounding box of the glyph
// images. All four are 0 when no glyph was placed. Outputs may be null.
void FONT_extent(const FONTDATA* font, const char* text, float* left, float* top, float* width,
                 float* height);
void FONT_extentw(const FONTDATA* font, const char16_t* text, float* left, float* top,
                  float* width, float* height);
// The clipped variants hand glyphs to a clipped batch operation when one is
// set; none ever is, so they draw one glyph at a time as FONT_print does.
void FONT_printclipped(FONTDATA* font, float x, float y, const char* text);
void FONT_printclippedw(FONTDATA* font, float x, float y, const char16_t* text);

// Copies a settings block whose first 32-bit word is its size in bytes into
// the module (at most the module's block; nothing reads it back).
void FONT_setdefaults(const void* block);

// The built-in font: created once through the renderer, its release
// registered to run at exit. FONT_releasedefault releases it (when created)
// and unregisters the exit call.
FONTDATA* FONT_createdefault();
void FONT_releasedefault();
