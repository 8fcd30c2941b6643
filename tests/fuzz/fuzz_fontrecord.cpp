// Bitmap font records over arbitrary bytes: FONT_create either refuses the
// record or accepts one whose layout, measuring and kerning stay inside it,
// and whose glyphs handed to the renderer lie in its glyph table and sheet.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gui/GColor.h"
#include "nixa/font.h"
#include "nixa/print.h"

namespace {

void Quiet(const char*, ...) {}

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

const uint8_t* gBegin = nullptr;
const uint8_t* gEnd = nullptr;
int gDrawn = 0;

void Draw(FONTDATA* font, const FONTGLYPH* glyph, float, float) {
    const uint8_t* g = reinterpret_cast<const uint8_t*>(glyph);
    const size_t size = (font->flags & FONT_FLAG_GLYPH16) ? 16 : 12;
    Check(g >= gBegin + font->glyphoffset && g + size <= gEnd);
    // Everything a renderer reads of the glyph: its place in the sheet.
    int16_t sheetWidth, sheetHeight;
    memcpy(&sheetWidth, gBegin + font->sheetoffset + 4, 2);
    memcpy(&sheetHeight, gBegin + font->sheetoffset + 6, 2);
    if (glyph->width && glyph->height)
        Check(glyph->sheetx + glyph->width <= sheetWidth && glyph->sheety + glyph->height <= sheetHeight);
    ++gDrawn;
}
void Create(FONTDATA* font) { Check(reinterpret_cast<const uint8_t*>(font) == gBegin); }
const FONTRENDEROPS kOps = {Draw, nullptr, nullptr, Create, nullptr};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = [] {
        PRINT_messagehook = Quiet;
        FONT_setrenderer(&kOps);
        return true;
    }();
    (void)once;
    if (size > (1u << 20)) return 0;
    // An exact-size copy, so a read past the record is caught.
    std::vector<uint8_t> record(data, data + size);
    gBegin = record.data();
    gEnd = record.data() + record.size();
    FONTDATA* font = FONT_create(reinterpret_cast<FONTDATA*>(record.data()), uint32_t(record.size()));
    if (!font) return 0;

    static const char* const texts[] = {"", "A", "AV", "Va a", "x\ny\n\nz", "\x7f\xc0\xe0\xff#"};
    static const char16_t wide[] = {'A', 'V', 0x20AC, 'a', 10, 0xE9, 0xFFFF, 0x4E00, 127, 0};
    char all[256];
    for (int i = 0; i < 255; ++i) all[i] = char(i + 1);
    all[255] = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (const char* text : texts) {
            const char* t = pass ? all : text;
            float left, top, width, height;
            MeasureTextBounds(font, t, &left, &top, &width, &height);
            Check(!(width < 0) && !(height < 0));
            // (A negative scale gives a negative extent; only the walk matters.)
            FONT_extent(font, t, &left, &top, &width, &height);
            FONT_print(font, 0, 0, t);
        }
    }
    FONT_extentw(font, wide, nullptr, nullptr, nullptr, nullptr);
    FONT_printw(font, 0, 0, wide);
    // Every glyph's kerning against a few previous characters.
    const int count = font->glyphcount;
    for (int i = 0; i < count && i < 512; ++i) {
        const int code = reinterpret_cast<const FONTGLYPH*>(
                             record.data() + font->glyphoffset +
                             size_t(i) * ((font->flags & FONT_FLAG_GLYPH16) ? 16 : 12))
                             ->code;
        const FONTGLYPH* g = FONT_getglyph(font, code);
        Check(g != nullptr);
        for (int previous : {0, int('A'), int('V'), code, 0x20AC}) {
            const int k = FONT_kerning(font, g, previous);
            Check(k >= -128 && k <= 127);
        }
    }
    FONT_release(font);
    return 0;
}
