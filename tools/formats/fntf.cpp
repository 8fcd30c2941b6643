/*
 * Checks a bitmap font description and turns it into one binary record: header, glyph records,
 * kerning pairs, a 4-bit sheet image and its palette. PackFntfSheet is an optional earlier step
 * that assigns sheet positions and the sheet size; BuildFntf takes those values as given and
 * validates them. All range checks on glyphs run before anything is written, which is what makes
 * the narrowing casts further on lossless. Section offsets are patched into the header as each
 * part's start becomes known.
 */
#include "tools/formats/fntf.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace {

// Returns false so that a check can report and leave in one statement; a null error pointer just
// drops the message.
bool fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

bool within(int v, int lo, int hi) { return v >= lo && v <= hi; }

// Writes in place without growing the buffer or checking the position, so callers size it first.
void set16(Bytes& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void setFloat(Bytes& b, size_t at, float f) {
    uint32_t v;
    memcpy(&v, &f, 4);
    SetU32LE(b, at, v);
}
void pad(Bytes& b, size_t to) {
    while (b.size() % to) b.push_back(0);
}

constexpr size_t kFntfHeader = 128;

std::string glyphName(const FntfGlyph& g) { return "glyph " + std::to_string(g.code); }

bool checkGlyph(const FntfFont& font, const FntfGlyph& g, std::string* error) {
    const std::string name = glyphName(g);
    if (!within(g.code, 0, 0xFFFF)) return fail(error, name + ": code outside 16 bits");
    if (!within(g.width, 0, 255) || !within(g.height, 0, 255))
        return fail(error, name + ": width and height must be 0 to 255");
    if (!within(g.sheetX, 0, 0xFFFF) || !within(g.sheetY, 0, 0xFFFF))
        return fail(error, name + ": sheet position outside 16 bits");
    // A glyph with zero width or height has no image, so its position is not held to the sheet's
    // bounds.
    if (g.width > 0 && g.height > 0 &&
        (g.sheetX + g.width > font.sheetWidth || g.sheetY + g.height > font.sheetHeight))
        return fail(error, name + ": image outside the sheet");
    // The wider record has a 16-bit signed advance, the 12-byte one a single signed byte.
    if (font.glyph16 ? !within(g.advance, -32768, 32767) : !within(g.advance, -128, 127))
        return fail(error, name + ": advance does not fit its field");
    if (!within(g.xOffset, -128, 127) || !within(g.yOffset, -128, 127))
        return fail(error, name + ": offsets must be -128 to 127");
    if (g.kerning.size() > 255) return fail(error, name + ": more than 255 kerning pairs");
    // In a 12-byte font each kerning pair carries its glyph's own code in one byte, so a larger
    // code would be cut.
    if (!font.glyph16 && !g.kerning.empty() && g.code > 255)
        return fail(error, name + ": 12-byte fonts kern only 8-bit codes");
    for (const auto& k : g.kerning)
        if (!within(k.first, 0, 0xFFFF) || !within(k.second, -128, 127))
            return fail(error, name + ": kerning pair out of range");
    // Pixels are optional: without them the glyph shows whatever the font's sheet already holds at
    // its place. Indices stop at 15 because each is stored in four bits.
    if (!g.pixels.empty()) {
        if (g.pixels.size() != size_t(g.width) * size_t(g.height))
            return fail(error, name + ": image is not width x height indices");
        for (uint8_t p : g.pixels)
            if (p > 15) return fail(error, name + ": palette index above 15");
    }
    return true;
}

}  // namespace

FntfFont::FntfFont() {
    // Multiplying by 17 spreads 0 to 15 evenly over 0 to 255 in the top byte, with the lower 24
    // bits all ones: entry 5 is 0x55FFFFFF.
    for (uint32_t i = 0; i < 16; ++i) palette[i] = (i * 17u) << 24 | 0xFFFFFFu;
}

bool PackFntfSheet(FntfFont* font, int sheetWidth, std::string* error) {
    if (!within(sheetWidth, 1, 32767)) return fail(error, "sheet width must be 1 to 32767");
    int x = 0, y = 0, rowHeight = 0;
    for (FntfGlyph& g : font->glyphs) {
        if (g.width > sheetWidth) return fail(error, glyphName(g) + ": wider than the sheet");
        // Glyphs are placed in list order, left to right, with a gap of one texel between
        // neighbours and between rows. On a sheet 32 wide, glyphs of 10 by 12 land at x = 0, 11
        // and 22; the fourth would start at 33, so it moves to x = 0, y = 13.
        if (x + g.width > sheetWidth) {
            x = 0;
            y += rowHeight + 1;
            rowHeight = 0;
        }
        g.sheetX = x;
        g.sheetY = y;
        x += g.width + 1;
        rowHeight = std::max(rowHeight, g.height);
    }
    // The height is the smallest power of two that holds the last row: 13 + 12 = 25 gives 32.
    // Since 32768 is over the limit, 16384 is the tallest result. On failure the glyphs have
    // already been moved, but the sheet size is unchanged.
    int height = 1;
    while (height < y + rowHeight) height *= 2;
    if (height > 32767) return fail(error, "glyphs do not fit a sheet of that width");
    font->sheetWidth = sheetWidth;
    font->sheetHeight = height;
    // Any earlier sheet image belongs to the old size and positions, so it is dropped and the
    // glyphs' own pixels must supply the picture.
    font->sheetPixels.clear();
    return true;
}

// The output is assigned only at the very end, so a failure leaves it untouched.
bool BuildFntf(const FntfFont& font, Bytes* out, std::string* error) {
    if (!within(font.lineHeight, 0, 255) || !within(font.descent, 0, 255))
        return fail(error, "line height and descent must be 0 to 255");
    if (!within(font.sheetWidth, 1, 32767) || !within(font.sheetHeight, 1, 32767))
        return fail(error, "sheet width and height must be 1 to 32767");
    const size_t sheetTexels = size_t(font.sheetWidth) * size_t(font.sheetHeight);
    if (!font.sheetPixels.empty() && font.sheetPixels.size() != sheetTexels)
        return fail(error, "sheet pixels are not width x height indices");
    for (uint8_t p : font.sheetPixels)
        if (p > 15) return fail(error, "sheet palette index above 15");
    if (font.glyphs.size() > 0xFFFF) return fail(error, "more than 65535 glyphs");

    std::vector<const FntfGlyph*> glyphs;
    std::set<int> codes;
    for (const FntfGlyph& g : font.glyphs) {
        if (!checkGlyph(font, g, error)) return false;
        // The set rejects a repeated code, so the sort below has no ties and the result does not
        // depend on the list order.
        if (!codes.insert(g.code).second) return fail(error, glyphName(g) + ": code used twice");
        // Pointers are sorted instead of glyphs, which leaves the const font alone and copies no
        // images.
        glyphs.push_back(&g);
    }
    std::sort(glyphs.begin(), glyphs.end(),
              [](const FntfGlyph* a, const FntfGlyph* b) { return a->code < b->code; });

    const size_t glyphSize = font.glyph16 ? 16 : 12;
    Bytes b(kFntfHeader + glyphs.size() * glyphSize, 0);
    memcpy(b.data(), "FNTF", 4);
    set16(b, 10, uint32_t(glyphs.size()));
    SetU32LE(b, 12, font.glyph16 ? 0x40000u : 0u);
    b[18] = uint8_t(font.lineHeight);
    b[19] = uint8_t(font.descent);
    SetU32LE(b, 20, uint32_t(kFntfHeader));
    SetU32LE(b, 32, font.colour);
    SetU32LE(b, 36, uint32_t(font.height));
    setFloat(b, 44, 1.0f);
    setFloat(b, 56, font.scaleX);
    setFloat(b, 60, font.scaleY);
    SetU32LE(b, 72, font.filter);
    SetU32LE(b, 76, font.depthMode);

    // Glyph records and their kerning pairs.
    Bytes kerning(4, 0);
    // Counts pairs over all glyphs; it is also the index where the next glyph's run starts. The
    // four bytes reserved at the front of the kerning block receive the total after the loop.
    uint32_t pairs = 0;
    for (size_t i = 0; i < glyphs.size(); ++i) {
        const FntfGlyph& g = *glyphs[i];
        const size_t at = kFntfHeader + i * glyphSize;
        set16(b, at, uint32_t(g.code));
        b[at + 2] = uint8_t(g.width);
        b[at + 3] = uint8_t(g.height);
        set16(b, at + 4, uint32_t(g.sheetX));
        set16(b, at + 6, uint32_t(g.sheetY));
        b[at + 9] = uint8_t(int8_t(g.xOffset));
        b[at + 10] = uint8_t(int8_t(g.yOffset));
        b[at + 11] = uint8_t(g.kerning.size());
        if (font.glyph16) {
            // The run start has only 16 bits. If the first kerned glyph has three pairs, it starts
            // at 0 and the next kerned one at 3.
            if (!g.kerning.empty() && pairs > 0xFFFF)
                return fail(error, glyphName(g) + ": kerning run starts past pair 65535");
            set16(b, at + 12, g.kerning.empty() ? 0 : pairs);
            set16(b, at + 14, uint32_t(uint16_t(int16_t(g.advance))));
        } else {
            b[at + 8] = uint8_t(int8_t(g.advance));
        }
        for (const auto& k : g.kerning) {
            PutU16LE(kerning, uint32_t(k.first));
            PutU8(kerning, uint32_t(uint8_t(int8_t(k.second))));
            // The 12-byte record has no room for a run start, so there the pair itself names the
            // glyph it belongs to; in the 16-byte form this byte is 0.
            PutU8(kerning, font.glyph16 ? 0 : uint32_t(g.code));
            ++pairs;
        }
    }
    SetU32LE(kerning, 0, pairs);
    // Aligns the kerning block before its offset is recorded in the header.
    pad(b, 4);
    SetU32LE(b, 24, uint32_t(b.size()));
    PutBytes(b, kerning.data(), kerning.size());

    // The sheet: indices composed, then packed two to a byte.
    Bytes texels = font.sheetPixels.empty() ? Bytes(sheetTexels, 0) : font.sheetPixels;
    // Glyph images are drawn over the font's sheet, or over zeros if it has none. Glyphs go in
    // code order, so where two overlap the higher code wins. The earlier bounds check keeps these
    // writes inside the sheet.
    for (const FntfGlyph* g : glyphs)
        for (int y = 0; y < g->height && !g->pixels.empty(); ++y)
            for (int x = 0; x < g->width; ++x)
                texels[size_t(g->sheetY + y) * size_t(font.sheetWidth) + size_t(g->sheetX + x)] =
                    g->pixels[size_t(y) * size_t(g->width) + size_t(x)];
    pad(b, 16);
    const size_t sheet = b.size();
    SetU32LE(b, 28, uint32_t(sheet));
    // Two texels share a byte, and an odd width is rounded up: 5 texels take 3 bytes.
    const size_t pitch = (size_t(font.sheetWidth) + 1) / 2;
    const size_t imageBytes = 16 + pitch * size_t(font.sheetHeight);
    // The palette begins at the next multiple of 16, counted from the sheet's start. A 5 by 3
    // sheet has 16 + 9 = 25 bytes, so its palette is at 32.
    const size_t paletteAt = (imageBytes + 15) / 16 * 16;
    // The distance is stored in the upper 24 bits of the first sheet word, which sets this limit.
    if (paletteAt > 0xFFFFFF) return fail(error, "sheet too large for its shape header");
    b.resize(sheet + paletteAt + 16 + 16 * 4, 0);
    SetU32LE(b, sheet, 0x79u | uint32_t(paletteAt) << 8);
    set16(b, sheet + 4, uint32_t(font.sheetWidth));
    set16(b, sheet + 6, uint32_t(font.sheetHeight));
    for (int y = 0; y < font.sheetHeight; ++y)
        for (int x = 0; x < font.sheetWidth; ++x) {
            const uint8_t index = texels[size_t(y) * size_t(font.sheetWidth) + size_t(x)];
            // An even x fills the low half of the byte and an odd x the high half, so indices 3
            // and 10 become 0xA3. The OR relies on resize having filled the area with zeros.
            b[sheet + 16 + size_t(y) * pitch + size_t(x) / 2] |= uint8_t(x % 2 ? index << 4 : index);
        }
    const size_t palette = sheet + paletteAt;
    b[palette] = 0x2A;
    set16(b, palette + 4, 16);
    set16(b, palette + 6, 1);
    for (int i = 0; i < 16; ++i) SetU32LE(b, palette + 16 + 4 * size_t(i), font.palette[i]);

    if (b.size() > 0xFFFFFFFFu) return fail(error, "record larger than 4 GiB");
    // The total size can be written only now that every part is in place.
    SetU32LE(b, 4, uint32_t(b.size()));
    *out = std::move(b);
    return true;
}

bool WriteFntfFile(const std::string& path, const FntfFont& font, std::string* error) {
    Bytes b;
    // The whole record is built in memory first, so an invalid font is reported before the path is
    // touched.
    if (!BuildFntf(font, &b, error)) return false;
    if (!WriteBytesToFile(path, b)) return fail(error, "cannot write " + path);
    return true;
}
