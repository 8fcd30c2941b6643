/*
 * Rasterises an outline typeface through FreeType, either into a whole glyph font or into one line
 * of text. Both paths open the face through openFace and turn FreeType's 26.6 fixed-point metrics
 * into whole texels measured from the top of the line. The font path converts each glyph's
 * coverage into 4-bit palette indices, then adds kerning and has the sheet packed last. The text
 * path walks the string twice with the same pen arithmetic. The caller's result object is assigned
 * only on success, so a failure leaves it as it was.
 */
#include "tools/formats/rasterfont.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace rasterfont {

namespace {

// How opaque the halo is right beside a stroke.
constexpr float kHaloAlpha = 0.85f;
// Index 0 is clear, so 4 halo and 11 stroke levels fill the 16 palette entries exactly.
constexpr int kHaloLevels = 4, kStrokeLevels = 11;

bool fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// Gives 95 + 96 = 191 codes in ascending order, leaving out the control codes 127 to 159.
std::vector<int> Codes() {
    std::vector<int> codes;
    for (int c = 32; c < 127; ++c) codes.push_back(c);
    for (int c = 160; c < 256; ++c) codes.push_back(c);
    return codes;
}

// Clamps and rounds each part to 8 bits: for Argb(0.85, 0) the alpha is 0.85 * 255 = 216.75, so
// the result is 0xD9000000.
uint32_t Argb(float a, float grey) {
    const auto byte = [](float v) { return uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    const uint32_t g = byte(grey);
    return byte(a) << 24 | g << 16 | g << 8 | g;
}

// Coverage (0..1) of the stroke and of its halo into palette indices.
uint8_t Index(float stroke, float halo) {
    // A stroke that rounds to level 1 or more hides the halo. Coverage 11 of 255 gives 0.47 and
    // falls through to the halo; 12 gives 0.52 and becomes index 5.
    const int s = int(std::lround(stroke * kStrokeLevels));
    if (s > 0) return uint8_t(kHaloLevels + s);
    return uint8_t(std::lround(halo * kHaloLevels));
}

struct FaceCloser {
    void operator()(FT_Face f) const { FT_Done_Face(f); }
};
struct LibraryCloser {
    void operator()(FT_Library l) const { FT_Done_FreeType(l); }
};

// FreeType started and the typeface opened at a pixel size; the face goes
// before the library.
struct OpenFace {
    // Members are destroyed in reverse order, so library must stay declared before face.
    std::unique_ptr<FT_LibraryRec_, LibraryCloser> library;
    std::unique_ptr<FT_FaceRec_, FaceCloser> face;
};

// Each handle goes into *out as soon as it exists, so an early return still releases what was
// opened.
bool openFace(const std::string& ttfPath, int pixelSize, OpenFace* out, std::string* error) {
    FT_Library rawLibrary = nullptr;
    if (FT_Init_FreeType(&rawLibrary)) return fail(error, "cannot start FreeType");
    out->library.reset(rawLibrary);
    FT_Face rawFace = nullptr;
    if (FT_New_Face(rawLibrary, ttfPath.c_str(), 0, &rawFace))
        return fail(error, "cannot read the typeface " + ttfPath + " (the fonts-dejavu-core package has it)");
    out->face.reset(rawFace);
    if (FT_Set_Pixel_Sizes(rawFace, 0, FT_UInt(pixelSize)))
        return fail(error, ttfPath + ": cannot set the size " + std::to_string(pixelSize));
    return true;
}

}  // namespace

bool RasteriseFace(const std::string& ttfPath, const FaceStyle& style, FntfFont* out, std::string* error) {
    OpenFace opened;
    if (!openFace(ttfPath, style.pixelSize, &opened, error)) return false;
    const FT_Face rawFace = opened.face.get();

    const int pad = style.halo ? 1 : 0;
    // Rounds up to whole texels: 976 / 64 = 15.25 becomes 16. FreeType's descender is negative
    // below the baseline, hence the sign change on the next line.
    const int ascent = int((rawFace->size->metrics.ascender + 63) >> 6);
    const int descent = int((-rawFace->size->metrics.descender + 63) >> 6);
    FntfFont font;
    font.lineHeight = ascent;
    font.descent = descent;
    font.height = ascent + descent;
    font.filter = 1;
    if (style.halo) {
        font.palette[0] = 0;
        for (int k = 1; k <= kHaloLevels; ++k) font.palette[k] = Argb(kHaloAlpha * float(k) / kHaloLevels, 0.0f);
        for (int s = 1; s <= kStrokeLevels; ++s) {
            // A white stroke of coverage c composed over the black halo; dividing by the alpha
            // undoes the premultiplication. For s = 1, c = 0.091 gives a = 0.864 and grey 0.105.
            const float c = float(s) / kStrokeLevels, a = c + (1.0f - c) * kHaloAlpha;
            font.palette[kHaloLevels + s] = Argb(a, c / a);
        }
    }

    const std::vector<int> codes = Codes();
    for (int code : codes) {
        if (FT_Load_Char(rawFace, FT_ULong(code), FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT))
            return fail(error, ttfPath + ": cannot render character " + std::to_string(code));
        const FT_GlyphSlot slot = rawFace->glyph;
        const FT_Bitmap& bm = slot->bitmap;
        if (bm.pixel_mode != FT_PIXEL_MODE_GRAY && bm.rows && bm.width)
            return fail(error, ttfPath + ": character " + std::to_string(code) + " is not a grey image");
        const int w = int(bm.width), h = int(bm.rows);
        FntfGlyph g;
        g.code = code;
        g.advance = int((slot->advance.x + 32) >> 6);
        if (w > 0 && h > 0) {
            g.width = w + 2 * pad;
            g.height = h + 2 * pad;
            g.xOffset = slot->bitmap_left - pad;
            // bitmap_top counts upwards from the baseline, the offset downwards from the line top:
            // ascent 16, top 12 and pad 1 give 3.
            g.yOffset = ascent - slot->bitmap_top - pad;
            std::vector<float> cover(size_t(g.width) * size_t(g.height), 0.0f);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    cover[size_t(y + pad) * size_t(g.width) + size_t(x + pad)] =
                        float(bm.buffer[y * bm.pitch + x]) / 255.0f;
            auto at = [&](int x, int y) {
                return x < 0 || y < 0 || x >= g.width || y >= g.height
                           ? 0.0f
                           : cover[size_t(y) * size_t(g.width) + size_t(x)];
            };
            g.pixels.resize(cover.size());
            for (int y = 0; y < g.height; ++y)
                for (int x = 0; x < g.width; ++x) {
                    // The halo is the strongest coverage in the 3 x 3 square around the texel,
                    // corners weighted 0.6. The factor 1.5 below strengthens it: a full corner
                    // gives 0.9, which rounds to level 4.
                    float halo = 0.0f;
                    if (style.halo)
                        for (int dy = -1; dy <= 1; ++dy)
                            for (int dx = -1; dx <= 1; ++dx)
                                halo = std::max(halo, at(x + dx, y + dy) * (dx && dy ? 0.6f : 1.0f));
                    g.pixels[size_t(y) * size_t(g.width) + size_t(x)] = Index(at(x, y), std::min(1.0f, 1.5f * halo));
                }
            // Without a halo the indices just stored are replaced by plain coverage in 16 levels:
            // 128 of 255 gives 7.53, so 8.
            if (!style.halo)
                for (size_t i = 0; i < cover.size(); ++i) g.pixels[i] = uint8_t(std::lround(cover[i] * 15.0f));
        }
        font.glyphs.push_back(std::move(g));
    }
    // The face's own kerning between the printable characters.
    if (FT_HAS_KERNING(rawFace))
        for (FntfGlyph& g : font.glyphs) {
            if (g.code > 126) continue;
            const FT_UInt right = FT_Get_Char_Index(rawFace, FT_ULong(g.code));
            for (int previous = 33; previous < 127; ++previous) {
                FT_Vector k{0, 0};
                const FT_UInt left = FT_Get_Char_Index(rawFace, FT_ULong(previous));
                if (FT_Get_Kerning(rawFace, left, right, FT_KERNING_DEFAULT, &k)) continue;
                const int adjust = int(k.x >> 6);
                if (adjust != 0) g.kerning.push_back({previous, std::clamp(adjust, -128, 127)});
            }
        }
    if (!PackFntfSheet(&font, 256, error)) return false;
    *out = std::move(font);
    return true;
}

bool RasteriseText(const std::string& ttfPath, int pixelSize, const std::string& text, TextImage* out,
                   std::string* error) {
    OpenFace opened;
    if (!openFace(ttfPath, pixelSize, &opened, error)) return false;
    const FT_Face rawFace = opened.face.get();
    const int ascent = int((rawFace->size->metrics.ascender + 63) >> 6);
    const int descent = int((-rawFace->size->metrics.descender + 63) >> 6);
    // Two passes: the first measures, the second draws.
    TextImage image;
    image.height = ascent + descent;
    image.baseline = ascent;
    for (int pass = 0; pass < 2; ++pass) {
        int pen = 0, right = 0;
        FT_UInt previous = 0;
        for (unsigned char c : text) {
            const FT_UInt index = FT_Get_Char_Index(rawFace, c);
            // previous is 0 at the start of a pass, and after a character the face lacks, so no
            // kerning is applied there.
            if (previous && FT_HAS_KERNING(rawFace)) {
                FT_Vector k{0, 0};
                if (!FT_Get_Kerning(rawFace, previous, index, FT_KERNING_DEFAULT, &k)) pen += int(k.x >> 6);
            }
            if (FT_Load_Glyph(rawFace, index, FT_LOAD_RENDER))
                return fail(error, ttfPath + ": cannot render character " + std::to_string(c));
            const FT_GlyphSlot slot = rawFace->glyph;
            const FT_Bitmap& bm = slot->bitmap;
            const int x0 = pen + slot->bitmap_left, y0 = ascent - slot->bitmap_top;
            if (pass == 1)
                for (int y = 0; y < int(bm.rows); ++y)
                    for (int x = 0; x < int(bm.width); ++x) {
                        const int tx = x0 + x, ty = y0 + y;
                        // A glyph with a negative left bearing can start left of column 0; such
                        // texels are dropped.
                        if (tx < 0 || ty < 0 || tx >= image.width || ty >= image.height) continue;
                        float& at = image.coverage[size_t(ty) * size_t(image.width) + size_t(tx)];
                        // Neighbouring glyphs may overlap, so coverage adds up and is capped at 1.
                        at = std::min(1.0f, at + float(bm.buffer[y * bm.pitch + x]) / 255.0f);
                    }
            right = std::max(right, x0 + int(bm.width));
            pen += int((slot->advance.x + 32) >> 6);
            previous = index;
        }
        if (pass == 0) {
            // Ink may overhang the last advance, and trailing spaces advance without ink, so the
            // wider of the two counts; empty text still gets one column.
            image.width = std::max(1, std::max(pen, right));
            image.coverage.assign(size_t(image.width) * size_t(image.height), 0.0f);
        }
    }
    *out = std::move(image);
    return true;
}

}  // namespace rasterfont
