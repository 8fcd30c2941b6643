// Glyph layout. The record layout is described in font.h. Records are checked
// once, when they are created; lookups and kerning then stay inside the
// tables that check covered (kerning also re-bounds itself by the record's
// size field, which the check tied to the bytes loaded).
#include "nixa/font.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "nixa/print.h"
#include "nixa/shape.h"
#include "nixa/system.h"
#include "platform/littleendian.h"

namespace {

// With all hooks null, drawing, creating and releasing do nothing visible, but text can still be
// measured.
const FONTRENDEROPS kBuiltinOps = {nullptr, nullptr, nullptr, nullptr, nullptr};
// Never null: FONT_setrenderer swaps null for the built-in table, so callers test the single hooks
// and not this pointer.
const FONTRENDEROPS* gOps = &kBuiltinOps;

// FONT_setdefaults keeps the block here; nothing on this platform reads it.
uint8_t gDefaults[64];

const uint8_t* bytes(const FONTDATA* font) { return reinterpret_cast<const uint8_t*>(font); }


int glyphSize(const FONTDATA* font) { return (font->flags & FONT_FLAG_GLYPH16) ? 16 : 12; }

// Does no bounds check; the caller keeps index within 0 to glyphcount - 1. The stride comes from
// the font's flag, so plain FONTGLYPH array indexing would land wrong in a 12-byte table.
const FONTGLYPH* glyphAt(const FONTDATA* font, int index) {
    return reinterpret_cast<const FONTGLYPH*>(bytes(font) + font->glyphoffset +
                                              size_t(index) * size_t(glyphSize(font)));
}

// Where FONT_checkreason wants the reason; without it a refusal is a warning.
thread_local char* tReason = nullptr;
// Both are per thread, so a FONT_checkreason on one thread does not catch the refusals of another.
thread_local size_t tReasonSize = 0;

// Always returns false, so a failed test can report and leave in a single return statement. Text
// beyond 199 characters is cut.
QRZ_PRINTF(1, 2) bool refuse(const char* format, ...) {
    char text[200];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (tReason) snprintf(tReason, tReasonSize, "%s", text);
    else PRINT_warning("FONT_create - font record refused: %s\n", text);
    return false;
}

// Character codes of either text width, unsigned.
int codeOf(char c) { return static_cast<unsigned char>(c); }
// The char overload goes through unsigned char because a signed char holding 0xE9 would become -23
// instead of 233 and match no glyph code.
int codeOf(char16_t c) { return int(c); }

// The pen walk shared by drawing and measuring. `place` gets each placed
// glyph with the pen already moved by its kerning.
template <typename Ch, typename Place>
void walk(const FONTDATA* font, const Ch* text, float x0, float y0, Place place) {
    const float hs = font->scalex;
    const float vs = font->scaley;
    // Integer part in float: no conversion that a wild scale could overflow.
    const float lineStep = std::trunc(float(int(font->lineheight) + int(font->descent)) * vs);
    float x = x0;
    float y = y0;
    // 0 stands for no character before this one. The text ends at 0, so no character within it can
    // leave that value here.
    int previous = 0;
    for (; text && *text; ++text) {
        const int c = codeOf(*text);
        const FONTGLYPH* glyph = FONT_getglyph(font, c);
        // A font that has a glyph for code 10 draws it; only without one does code 10 start a new
        // line.
        if (!glyph) {
            if (c == 10) {
                y += lineStep;
                x = x0;
                previous = 0;
                continue;
            }
            // A missing character falls back to its other case, then to glyph 127. If neither
            // exists it is skipped, leaving the pen and the previous code as they were.
            const int other = FONT_othercase(c);
            if (other) glyph = FONT_getglyph(font, other);
            if (!glyph) glyph = FONT_getglyph(font, 127);
            if (!glyph) continue;
        }
        x += float(FONT_kerning(font, glyph, previous)) * hs;
        place(glyph, x, y);
        x += float(FONT_advance(font, glyph)) * hs;
        // Keeps the code from the text, not that of a substitute glyph: an 'a' drawn with the 'A'
        // glyph still kerns the next glyph as 97.
        previous = c;
    }
}

template <typename Ch>
void print(FONTDATA* font, float x, float y, const Ch* text) {
    if (!font) return;
    // Read once, so begin, drawglyph and end come from the same table even if a hook changes the
    // renderer. For a non-null font, begin and end run even when the text is null or empty.
    const FONTRENDEROPS* ops = gOps;
    if (ops->begin) ops->begin(font);
    walk(font, text, x, y, [&](const FONTGLYPH* glyph, float gx, float gy) {
        if (ops->drawglyph) ops->drawglyph(font, glyph, gx, gy);
    });
    if (ops->end) ops->end(font);
}

// Measures the union of the placed glyph rectangles, not the pen travel, so the advance after the
// last glyph does not count. At scale 1, two glyphs with xoffset 1, width 6 and advance 8 cover 1
// to 7 and 9 to 15, which gives left 1 and width 14.
template <typename Ch>
void extent(const FONTDATA* font, const Ch* text, float* left, float* top, float* width,
            float* height) {
    bool placed = false;
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    if (font) {
        const float hs = font->scalex;
        const float vs = font->scaley;
        walk(font, text, 0.0f, 0.0f, [&](const FONTGLYPH* glyph, float gx, float gy) {
            const float l = gx + float(glyph->xoffset) * hs;
            const float r = l + float(glyph->width) * hs;
            const float t = gy + float(glyph->yoffset) * vs;
            const float b = t + float(glyph->height) * vs;
            // The first glyph seeds the box. Starting from the zeros instead would pull the origin
            // in and report left 0 for a glyph that begins at 1.
            if (!placed) {
                minX = l, maxX = r, minY = t, maxY = b;
                placed = true;
                return;
            }
            if (l < minX) minX = l;
            if (r > maxX) maxX = r;
            if (t < minY) minY = t;
            if (b > maxY) maxY = b;
        });
    }
    // Each output may be null. A null font, or text that places no glyph, yields zeros.
    if (left) *left = placed ? minX : 0.0f;
    if (top) *top = placed ? minY : 0.0f;
    if (width) *width = placed ? maxX - minX : 0.0f;
    if (height) *height = placed ? maxY - minY : 0.0f;
}

// The built-in font: a header, no glyphs, and an 8 x 8 four-bit sheet with
// its 16-colour palette, so a renderer can make a texture of it.
constexpr uint32_t kDefaultSheet = FONT_HEADER_SIZE;
constexpr uint32_t kDefaultPixels = 8 * 8 / 2;
constexpr uint32_t kDefaultPalette = kDefaultSheet + 16 + kDefaultPixels;  // 16-aligned
// Behind the font header come a 16-byte sheet header, 32 bytes of pixels, a 16-byte palette header
// and 64 bytes of colours, 128 bytes in all.
constexpr uint32_t kDefaultSize = kDefaultPalette + 16 + 16 * 4;
alignas(16) uint8_t gDefaultRecord[kDefaultSize];
FONTDATA* gDefaultFont = nullptr;

// Rewrites the static record from zero on each call. Fields not set below stay 0, among them the
// glyph count and the kerning offset, which FONT_check reads as an empty table and no kerning.
FONTDATA* buildDefaultRecord() {
    uint8_t* p = gDefaultRecord;
    memset(p, 0, sizeof gDefaultRecord);
    FONTDATA* f = reinterpret_cast<FONTDATA*>(p);
    memcpy(f->tag, "FNTF", 4);
    f->size = kDefaultSize;
    f->lineheight = 8;
    f->glyphoffset = FONT_HEADER_SIZE;
    f->sheetoffset = kDefaultSheet;
    f->colour = 0xFFFFFFFFu;
    f->height = 8;
    f->rhw = 1.0f;
    f->scalex = 1.0f;
    f->scaley = 1.0f;
    uint8_t* sheet = p + kDefaultSheet;
    // The low byte is the block type and the upper 24 bits the distance to the next block: 16 + 32
    // = 48 bytes, so the word is 0x3079.
    const uint32_t sheetWord = 0x79u | ((kDefaultPalette - kDefaultSheet) << 8);  // 4-bit, palette next
    memcpy(sheet, &sheetWord, 4);
    const int16_t side = 8;
    memcpy(sheet + 4, &side, 2);
    memcpy(sheet + 6, &side, 2);
    uint8_t* palette = p + kDefaultPalette;
    palette[0] = 0x2A;  // 32-bit ARGB entries
    const int16_t entries = 16, one = 1;
    memcpy(palette + 4, &entries, 2);
    memcpy(palette + 6, &one, 2);
    for (uint32_t i = 0; i < 16; ++i) {
        // All entries are white and only alpha rises, in steps of 17 from 0 to 255; entry 8 is
        // 0x88FFFFFF.
        const uint32_t argb = (i * 17u) << 24 | 0xFFFFFFu;
        memcpy(palette + 16 + 4 * i, &argb, 4);
    }
    return f;
}

}  // namespace

// Keeps the pointer and copies nothing, so the table must outlive its use here.
void FONT_setrenderer(const FONTRENDEROPS* ops) { gOps = ops ? ops : &kBuiltinOps; }
// Reports the built-in table as null, so the result can be handed back to FONT_setrenderer later
// to restore the same state.
const FONTRENDEROPS* FONT_getrenderer() { return gOps == &kBuiltinOps ? nullptr : gOps; }

// The order of the tests matters: each one reads only what the earlier ones have shown to lie
// inside the record.
bool FONT_check(const FONTDATA* font, uint32_t size) {
    if (!font) return refuse("no record");
    if (reinterpret_cast<uintptr_t>(font) % 4 != 0) return refuse("record not 4-byte aligned");
    if (size < FONT_HEADER_SIZE)
        return refuse("%u bytes, shorter than the %u-byte header", size, FONT_HEADER_SIZE);
    if (memcmp(font->tag, "FNTF", 4) != 0) return refuse("no \"FNTF\" tag");
    // From here on the record's own size is the limit, which may be less than the bytes loaded.
    const uint32_t end = font->size;
    if (end < FONT_HEADER_SIZE || end > size)
        return refuse("size field %u outside the %u bytes loaded", end, size);

    const uint8_t* p = bytes(font);
    const uint32_t count = font->glyphcount;
    const uint32_t gsize = uint32_t(glyphSize(font));
    const uint32_t table = font->glyphoffset;
    // Testing table > end first keeps end - table from wrapping, and the 64-bit product cannot
    // overflow.
    if (table < FONT_HEADER_SIZE || table > end || uint64_t(count) * gsize > end - table)
        return refuse("glyph table (%u glyphs at %u) outside the record's %u bytes", count, table,
                      end);
    // FONT_findglyph's binary search needs this order. Equal codes pass; only a descending pair is
    // refused.
    for (uint32_t i = 1; i < count; ++i)
        if (le::U16(p + table + i * gsize) < le::U16(p + table + (i - 1) * gsize))
            return refuse("glyph table not sorted by code (glyph %u)", i);

    const uint32_t kerning = font->kerningoffset;
    uint64_t kerningSize = 0;
    if (kerning != 0) {
        if (kerning < FONT_HEADER_SIZE || kerning > end || end - kerning < 4)
            return refuse("kerning data at %u outside the record's %u bytes", kerning, end);
        kerningSize = end - kerning;
        // In 12-byte fonts one table serves all glyphs, a 4-byte count followed by 4-byte pairs,
        // so 3 pairs need 16 bytes. With 16-byte glyphs the runs are checked per glyph below.
        if (gsize == 12) {
            const uint64_t pairs = le::U32(p + kerning);
            if (4 + 4 * pairs > kerningSize)
                return refuse("%u kerning pairs do not fit the %u bytes at %u", uint32_t(pairs),
                              uint32_t(kerningSize), kerning);
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        const FONTGLYPH* g = reinterpret_cast<const FONTGLYPH*>(p + table + i * gsize);
        if (g->kerncount == 0) continue;
        if (kerning == 0)
            return refuse("glyph %u has kerning pairs but the font has no kerning data",
                          unsigned(g->code));
        if (gsize == 16) {
            // The index counts pairs after the 4-byte head: index 10 with 3 pairs ends at 4 + 4 *
            // 13 = 56. The sum is 64-bit so that large fields cannot wrap.
            const uint64_t runEnd = 4 + 4 * (uint64_t(g->kernindex) + g->kerncount);
            if (runEnd > kerningSize)
                return refuse("kerning run of glyph %u ends at %u, past the %u bytes of kerning data",
                              unsigned(g->code), uint32_t(runEnd), uint32_t(kerningSize));
        }
    }

    const uint32_t sheet = font->sheetoffset;
    if (sheet < FONT_HEADER_SIZE || sheet % 4 != 0 || sheet > end || end - sheet < 16)
        return refuse("glyph sheet header at %u outside the record's %u bytes (or unaligned)", sheet,
                      end);
    const int sheetWidth = le::I16(p + sheet + 4);
    const int sheetHeight = le::I16(p + sheet + 6);
    if (sheetWidth <= 0 || sheetHeight <= 0)
        return refuse("glyph sheet of %d x %d texels", sheetWidth, sheetHeight);
    // The sheet's pixels and the blocks chained behind it (its palette) must
    // lie inside the record too: the glyph-page cache reads them directly.
    char why[160];
    if (!SHAPE_checkchainreason(p + sheet, int32_t(end - sheet), why, int32_t(sizeof why)))
        return refuse("glyph sheet at %u: %s", sheet, why);
    for (uint32_t i = 0; i < count; ++i) {
        const FONTGLYPH* g = reinterpret_cast<const FONTGLYPH*>(p + table + i * gsize);
        // A glyph without area covers no texels, so its sheet position is not tested. For the
        // others, touching the edge is fine: x 4 with width 4 fits an 8-texel sheet, x 5 does not.
        if (g->width == 0 || g->height == 0) continue;
        if (g->sheetx + g->width > sheetWidth || g->sheety + g->height > sheetHeight)
            return refuse("glyph %u at (%u, %u) lies outside the %d x %d sheet", unsigned(g->code),
                          unsigned(g->sheetx), unsigned(g->sheety), sheetWidth, sheetHeight);
    }
    return true;
}

bool FONT_checkreason(const FONTDATA* font, uint32_t size, char* why, size_t whySize) {
    char scratch[8];
    // Without a usable buffer the reason goes to the scratch array, so this call still prints no
    // warning.
    tReason = why && whySize ? why : scratch;
    tReasonSize = why && whySize ? whySize : sizeof scratch;
    tReason[0] = 0;
    const bool sound = FONT_check(font, size);
    // Must be cleared before returning: the pointer may refer to the local scratch array, and a
    // later plain FONT_check on this thread would write there instead of warning.
    tReason = nullptr;
    tReasonSize = 0;
    return sound;
}

// Works in place: success returns the caller's own pointer, and no memory is allocated here. The
// renderer's create hook sees only records that passed the check.
FONTDATA* FONT_create(FONTDATA* font, uint32_t size) {
    if (!FONT_check(font, size)) return nullptr;
    if (gOps->create) gOps->create(font);
    return font;
}

// Hands the font to the renderer's hook and returns its result, or 0 without a font or a hook. The
// record's memory is not freed here.
int FONT_release(FONTDATA* font) {
    if (!font || !gOps->release) return 0;
    return gOps->release(font);
}

// Binary search over records sorted by ascending code. Among equal codes it returns whichever one
// the halving meets first.
const FONTGLYPH* FONT_findglyph(int code, const void* table, int count, int recordsize) {
    if (!table || count <= 0 || (recordsize != 12 && recordsize != 16)) return nullptr;
    const uint8_t* base = static_cast<const uint8_t*>(table);
    int lo = 0;
    int hi = count - 1;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        const FONTGLYPH* g = reinterpret_cast<const FONTGLYPH*>(base + size_t(mid) * size_t(recordsize));
        if (g->code == code) return g;
        if (g->code < code)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return nullptr;
}

const FONTGLYPH* FONT_getglyph(const FONTDATA* font, int code) {
    if (!font) return nullptr;
    const int count = font->glyphcount;
    // In a font whose codes run without gaps from 32, 'A' (65) sits at index 33 and needs no
    // search. The code is still compared, since a gap shifts later glyphs, and the search then
    // takes over.
    const int direct = code - 32;
    if (direct >= 0 && direct < count) {
        const FONTGLYPH* g = glyphAt(font, direct);
        if (g->code == code) return g;
    }
    return FONT_findglyph(code, bytes(font) + font->glyphoffset, count, glyphSize(font));
}

// Latin-1 case pairs lie 32 apart, so 0xC9 gives 0xE9. 0xD7 and 0xF7 are the multiplication and
// division signs and have no case; 0 means there is no other case.
int FONT_othercase(int c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
    if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 32;
    return 0;
}

int FONT_kerning(const FONTDATA* font, const FONTGLYPH* glyph, int previous) {
    if (!font || !glyph || glyph->kerncount == 0) return 0;
    const uint32_t kerning = font->kerningoffset;
    const uint32_t end = font->size;
    if (kerning == 0 || kerning > end || end - kerning < 4) return 0;
    const uint64_t available = end - kerning;
    const uint8_t* data = bytes(font) + kerning;
    if (font->flags & FONT_FLAG_GLYPH16) {
        // The glyph's own run of {previous, adjustment, spare} pairs.
        const uint64_t start = 4 + 4 * uint64_t(glyph->kernindex);
        for (uint64_t i = 0; i < glyph->kerncount && start + 4 * i + 4 <= available; ++i) {
            const uint8_t* pair = data + start + 4 * i;
            // The adjustment is a signed byte: 0xFE moves the pen back by 2 units before scaling.
            if (le::U16(pair) == previous) return int8_t(pair[2]);
        }
        return 0;
    }
    // One shared table of {previous, adjustment, code} pairs.
    uint64_t pairs = le::U32(data);
    // Limits the stored count to the whole pairs that fit: with 20 bytes available, at most (20 -
    // 4) / 4 = 4 are read.
    if (pairs > (available - 4) / 4) pairs = (available - 4) / 4;
    for (uint64_t i = 0; i < pairs; ++i) {
        const uint8_t* pair = data + 4 + 4 * i;
        // The pair holds the glyph's code in one byte, so a glyph with a code above 255 never
        // matches in this layout.
        if (le::U16(pair) == previous && pair[3] == glyph->code) return int8_t(pair[2]);
    }
    return 0;
}

// In unscaled font units, like FONT_kerning; walk multiplies both by scalex.
int FONT_advance(const FONTDATA* font, const FONTGLYPH* glyph) {
    if (!font || !glyph) return 0;
    return (font->flags & FONT_FLAG_GLYPH16) ? glyph->advance16 : glyph->advance;
}

// Returns the unscaled height field, which is separate from the lineheight and descent that set
// the line step in walk.
int FONT_height(const FONTDATA* font) { return font ? font->height : 0; }

void FONT_print(FONTDATA* font, float x, float y, const char* text) { print(font, x, y, text); }
void FONT_printw(FONTDATA* font, float x, float y, const char16_t* text) { print(font, x, y, text); }

void FONT_extent(const FONTDATA* font, const char* text, float* left, float* top, float* width,
                 float* height) {
    extent(font, text, left, top, width, height);
}
void FONT_extentw(const FONTDATA* font, const char16_t* text, float* left, float* top,
                  float* width, float* height) {
    extent(font, text, left, top, width, height);
}

void FONT_printclipped(FONTDATA* font, float x, float y, const char* text) { print(font, x, y, text); }
void FONT_printclippedw(FONTDATA* font, float x, float y, const char16_t* text) {
    print(font, x, y, text);
}

void FONT_setdefaults(const void* block) {
    if (!block) return;
    // The block starts with its own size in bytes, counting that field. A size of 100 is cut to
    // 64, and a smaller one leaves the rest of the stored block as it was.
    uint32_t size = le::U32(static_cast<const uint8_t*>(block));
    if (size > sizeof gDefaults) size = sizeof gDefaults;
    memcpy(gDefaults, block, size);
}

FONTDATA* FONT_createdefault() {
    if (gDefaultFont) return gDefaultFont;
    FONTDATA* font = buildDefaultRecord();
    gDefaultFont = FONT_create(font, kDefaultSize);
    // Registered only when a font was really created. Repeated calls return early above, so the
    // exit handler is not added twice.
    if (gDefaultFont) SYS_atexit(FONT_releasedefault);
    return gDefaultFont;
}

void FONT_releasedefault() {
    if (!gDefaultFont) return;
    FONTDATA* font = gDefaultFont;
    // Cleared before the release, so a second call returns at once. Dropping the exit handler as
    // well lets a later FONT_createdefault rebuild the record and register afresh.
    gDefaultFont = nullptr;
    SYS_removeatexit(FONT_releasedefault);
    FONT_release(font);
}
