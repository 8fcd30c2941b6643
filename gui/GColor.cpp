// Colour conversions and compositing, palette and font records, and the
// text measuring that drivers use for the game's bitmap fonts.
#include "gui/GColor.h"

#include <cmath>
#include <cstring>

#include "nixa/font.h"

// ---------------------------------------------------------------- GColor

namespace {

// Converts packed ARGB colours to and from a byte-packed HSV form in integer arithmetic,
// composites colours, supplies palette slot names and defaults, numbers palette and font records,
// and measures text from glyph metrics. The three HSV setters read the colour through ToHSV,
// replace one byte and store the result of FromHSV, so an edit can also shift the other channels
// by rounding. The record constructors advance two counters shared by the whole program.
int32_t Clamp255(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// The 16.16 product shifted down, rounded by bit 15.
int32_t Nearest(int64_t product) { return int32_t((product >> 16) + ((product >> 15) & 1)); }

}  // namespace

// Worked through 0xFFFF8000: max 255, min 0, saturation 256 clamped to 255, h = 32896, a sixth of
// that is 5482, which rounds to hue 21. The result is 0xFF15FFFF.
uint32_t GColor::ToHSV(uint32_t argb) {
    int32_t r = int32_t((argb >> 16) & 0xFF);
    int32_t g = int32_t((argb >> 8) & 0xFF);
    int32_t b = int32_t(argb & 0xFF);
    int32_t max = r > g ? (r > b ? r : b) : (g > b ? g : b);
    int32_t min = r < g ? (r < b ? r : b) : (g < b ? g : b);
    int32_t hue = 0;
    int32_t saturation = 0;
    // Black and greys keep hue 0 and saturation 0; the test also keeps both divisions below from
    // dividing by zero.
    if (max != 0 && max != min) {
        int32_t d = max - min;
        saturation = (d * 256) / max;
        int32_t h;  // 16.16
        if (r == max)
            h = ((g - b) * 65536) / d;
        else if (g == max)
            h = ((b - r) * 65536) / d + 0x20000;
        else
            h = ((r - g) * 65536) / d + 0x40000;
        h /= 6;
        // With red largest and blue above green h is negative. Red 255, blue 128 gives -5482,
        // wrapped to 60054, hue 235.
        if (h < 0) h += 0x10000;
        hue = int32_t((int64_t(h) * 256 + 0x8000) >> 16);
    }
    // The clamps matter: min 0 makes saturation 256, and a hue just below red rounds up to 256;
    // either would spill into the next byte.
    return (argb & 0xFF000000u) | (uint32_t(Clamp255(hue)) << 16) |
           (uint32_t(Clamp255(saturation)) << 8) | uint32_t(max);
}

uint32_t GColor::FromHSV(uint32_t ahsv) {
    uint32_t alpha = ahsv & 0xFF000000u;
    int32_t h = int32_t((ahsv >> 16) & 0xFF);
    int32_t s = int32_t((ahsv >> 8) & 0xFF);
    int32_t v = int32_t(ahsv & 0xFF);
    if (v == 0) return alpha;
    if (s == 0) return alpha | (uint32_t(v) << 16) | (uint32_t(v) << 8) | uint32_t(v);
    // The high byte of hue * 6 is the sector, 0 to 5, and the low byte the position in it. Hue 21
    // gives 126: sector 0, f = 126 * 256.
    int32_t e = h * 6;
    int32_t sector = e >> 8;
    int64_t f = int64_t(e & 0xFF) << 8;
    int32_t p = ((256 - s) * v) >> 8;
    int32_t q = ((256 - Nearest(f * s)) * v) >> 8;
    int32_t t = ((256 - Nearest((0x10000 - f) * s)) * v) >> 8;
    int32_t r, g, b;
    switch (sector) {
        case 0: r = v; g = t; b = p; break;
        case 1: r = q; g = v; b = p; break;
        case 2: r = p; g = v; b = t; break;
        case 3: r = p; g = q; b = v; break;
        case 4: r = t; g = p; b = v; break;
        default: r = v; g = p; b = q; break;
    }
    return alpha | (uint32_t(Clamp255(r)) << 16) | (uint32_t(Clamp255(g)) << 8) |
           uint32_t(Clamp255(b));
}

// A grey or black has no saturation to carry the hue, so it comes back unchanged.
uint32_t GColor::SetHue(uint8_t hue) {
    mColor = FromHSV((GetHSV() & 0xFF00FFFFu) | (uint32_t(hue) << 16));
    return mColor;
}

// A grey reads as hue 0, so raising its saturation tints it red.
uint32_t GColor::SetSaturation(uint8_t saturation) {
    mColor = FromHSV((GetHSV() & 0xFFFF00FFu) | (uint32_t(saturation) << 8));
    return mColor;
}

// Value 0 stores black, which drops hue and saturation; raising the value afterwards gives a grey.
uint32_t GColor::SetValue(uint8_t value) {
    mColor = FromHSV((GetHSV() & 0xFFFFFF00u) | value);
    return mColor;
}

GColor& GColor::Blend(const GColor& source) {
    if (source.GetAlpha() == 0) return *this;
    // Nothing shows through from a fully transparent destination, so its colour bytes are ignored.
    if (GetAlpha() == 0) {
        mColor = source.mColor;
        return *this;
    }
    auto fraction = [](uint32_t byte) { return double(byte) / 255.0; };
    // The source is added unscaled, so a sum can pass 1.0; the cap keeps it inside its byte.
    // Fractions are cut, not rounded.
    auto toByte = [](double f) { return uint32_t((f > 1.0 ? 1.0 : f) * 255.0); };
    double k = 1.0 - fraction(source.GetAlpha());
    uint32_t a = toByte(1.0 - k * (1.0 - fraction(GetAlpha())));
    uint32_t r = toByte(k * fraction(GetRed()) + fraction(source.GetRed()));
    uint32_t g = toByte(k * fraction(GetGreen()) + fraction(source.GetGreen()));
    uint32_t b = toByte(k * fraction(GetBlue()) + fraction(source.GetBlue()));
    mColor = (a << 24) | (r << 16) | (g << 8) | b;
    return *this;
}

GColor GColor::Blended(const GColor& source) const {
    GColor copy(*this);
    return copy.Blend(source);
}

// ---------------------------------------------------------------- slots

namespace {

const char* const kSlotNames[GUI_PALETTE_COLORS] = {
    "CLRS_NORMAL",     "CLRS_FOCUS",      "CLRS_DISABLED",   "CLRS_SELECTED",
    "CLRS_BACKGROUND", "CLRS_EDGE",       "CLRS_EDGEHILITE", "CLRS_EDGESHADOW",
    "CLRS_DROPSHADOW", "CLRS_CARET",      "CLRS_DIVIDOR",    "CLRS_HILITE",
};

// Indexed by slot like kSlotNames, so both tables must stay in GColorSlot order.
const uint32_t kSlotDefaults[GUI_PALETTE_COLORS] = {
    0xFF7F7F7F, 0xFF7F7F7F, 0xFF7F7F7F, 0xFF7F7F7F, 0xFFFFFFFF, 0xFF000000,
    0xFFECECEC, 0xFF3F3F3F, 0xFF000000, 0xFF000000, 0xFF000000, 0x7F7F7FFF,
};

bool ValidSlot(int slot) { return slot >= 0 && slot < GUI_PALETTE_COLORS; }

// Palette handles grow by 4 before each use; font handles start at 1 and
// grow by 4 after, so the two never meet.
GHandle gPaletteCounter = 0;
GHandle gFontCounter = 1;

}  // namespace

const char* GUI_GetColorSlotNameA(int slot) { return ValidSlot(slot) ? kSlotNames[slot] : nullptr; }

GUIStr GUI_GetColorSlotName(int slot) {
    GUIStr name;
    if (ValidSlot(slot)) name = kSlotNames[slot];
    return name;
}

uint32_t GUI_GetDefaultSlotColor(int slot) { return ValidSlot(slot) ? kSlotDefaults[slot] : 0; }

// ---------------------------------------------------------------- records

GPalette::GPalette() : mHandle(gPaletteCounter += 4) { SetDefaults(); }

GPalette::GPalette(const GPalette& other)
    : GObject(other), mName(other.mName), mHandle(gPaletteCounter += 4) {
    memcpy(mColors, other.mColors, sizeof mColors);
}

GPalette& GPalette::operator=(const GPalette& other) {
    // memcpy must not get the same array as source and destination.
    if (this != &other) {
        mName = other.mName;
        memcpy(mColors, other.mColors, sizeof mColors);
    }
    return *this;
}

void GPalette::SetDefaults() { memcpy(mColors, kSlotDefaults, sizeof mColors); }

GFontEntry::GFontEntry() : mHandle(gFontCounter) { gFontCounter += 4; }

// ---------------------------------------------------------------- measuring

int GUI_CharToLower(int ch) { return FONT_othercase(ch); }

// Walks a pen along the text and grows a box around the glyphs. At scale 1 without kerning, two
// glyphs of xoffset 1, width 6 and advance 8 span 1 to 7 and 9 to 15: left 1, width 14.
void MeasureTextBounds(const FONTDATA* font, const char* text, float* left, float* top,
                       float* width, float* height) {
    // An inside-out box, so the first glyph placed sets all four edges.
    float minX = 1e7f, minY = 1e7f, maxX = -1e7f, maxY = -1e7f;
    if (font) {
        const float hs = font->scalex;
        const float vs = font->scaley;
        // The line step in float: no conversion that a wild scale could overflow.
        const float lineStep = std::trunc(vs * float(int(font->lineheight) + int(font->descent)));
        float x = 0.0f;
        float y = 0.0f;
        int previous = 0;
        for (const char* s = text ? text : ""; *s; ++s) {
            const int c = static_cast<unsigned char>(*s);
            const FONTGLYPH* glyph = FONT_getglyph(font, c);
            if (!glyph) {
                // Code 10 breaks the line only when the font has no glyph for it.
                if (c == 10) {
                    x = 0.0f;
                    y += lineStep;
                    previous = 0;
                    continue;
                }
                // Fallback order is the other case, then glyph 127; failing both, the character is
                // skipped and the pen stays put.
                const int partner = GUI_CharToLower(c);
                if (partner) glyph = FONT_getglyph(font, partner);
                if (!glyph) glyph = FONT_getglyph(font, 127);
                if (!glyph) continue;
            }
            const int k = FONT_kerning(font, glyph, previous);
            const int advance = FONT_advance(font, glyph);
            const float l = x + hs * float(k + glyph->xoffset);
            float r = l + hs * float(glyph->width);
            // A space is widened by its advance so that trailing spaces count.
            if (c == 32) r += hs * float(advance);
            const float t = y + vs * float(glyph->yoffset);
            const float b = t + vs * float(glyph->height);
            if (l < minX) minX = l;
            if (r > maxX) maxX = r;
            if (t < minY) minY = t;
            if (b > maxY) maxY = b;
            x += hs * float(k + advance);
            previous = c;
        }
    }
    // An axis with no extent still holds the starting values or a zero span, and reports 0 for
    // both outputs.
    const bool across = minX < maxX;
    const bool down = minY < maxY;
    if (left) *left = across ? minX : 0.0f;
    if (width) *width = across ? maxX - minX : 0.0f;
    if (top) *top = down ? minY : 0.0f;
    if (height) *height = down ? maxY - minY : 0.0f;
}
