// Font writer against the font module: what one writes the other reads, glyph
// images land where the glyph records say, and values that do not fit are
// refused by the writer.
#include "tools/formats/fntf.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "nixa/font.h"
#include "nixa/print.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

namespace {

// Builds sample fonts, packs their glyph images into a sheet, writes the record and opens it with
// the game's font module. Packing has to come before building, since it fills in the sheet's size
// and each glyph's place on it. The tests then compare metrics, kerning and texels with the source
// font, look for overlapping images, and change one value at a time to see it refused. The fixture
// gathers warnings, so a test can show why a font was rejected or that nothing was reported.
class Fntf : public ::testing::Test {
protected:
    testsupport::WarningCapture warnings;
};

// A glyph whose image is a pattern that differs from texel to texel and from
// glyph to glyph.
FntfGlyph MakeGlyph(int code, int w, int h, int advance, int dx, int dy,
                    std::vector<std::pair<int, int>> kerning = {}) {
    FntfGlyph g;
    g.code = code;
    g.width = w;
    g.height = h;
    g.advance = advance;
    g.xOffset = dx;
    g.yOffset = dy;
    g.kerning = std::move(kerning);
    // Values run from 1 to 15 and never 0. For code 65 the first texels are 6, 9, 12, so an image
    // shifted by one texel or swapped with another does not match.
    for (int i = 0; i < w * h; ++i) g.pixels.push_back(uint8_t((code + 3 * i) % 15 + 1));
    return g;
}

// Given out of code order on purpose.
FntfFont SampleFont(bool glyph16) {
    FntfFont f;
    // Selects the glyph record form. The wide form is also given an advance of 300, which the
    // narrow one cannot hold.
    f.glyph16 = glyph16;
    f.lineHeight = 13;
    f.descent = 4;
    f.height = 16;
    f.colour = 0x80FF2040;
    f.scaleX = 1.25f;
    f.scaleY = 0.75f;
    f.filter = 1;
    f.depthMode = 1;
    f.glyphs = {
        MakeGlyph('V', 9, 11, 10, 1, 2),
        MakeGlyph('A', 9, 11, 10, 0, 2, {{'V', -2}, {'T', -1}}),
        MakeGlyph(' ', 0, 0, 4, 0, 0),
        MakeGlyph(127, 6, 8, 7, 0, 4),
        MakeGlyph('T', 9, 11, glyph16 ? 300 : 10, -1, 2, {{'A', -3}}),
        MakeGlyph(0xE9, 7, 12, 8, 0, -1),
    };
    // Code 0x20AC needs more than 8 bits, both as a glyph and as the earlier character of a pair,
    // so only the wide form gets it.
    if (glyph16) f.glyphs.push_back(MakeGlyph(0x20AC, 10, 11, 11, 0, 2, {{0x20AC, 5}, {'A', -4}}));
    f.palette[3] = 0x11223344;
    return f;
}

// The palette index of texel (x, y) of the record's 4-bit glyph sheet.
int SheetTexel(const Bytes& record, int x, int y) {
    const FONTDATA* font = reinterpret_cast<const FONTDATA*>(record.data());
    int16_t width;
    memcpy(&width, &record[font->sheetoffset + 4], 2);
    // Two texels share a byte, and an odd width rounds up: 5 texels take 3 bytes.
    const size_t pitch = (size_t(width) + 1) / 2;
    const uint8_t byte = record[font->sheetoffset + 16 + size_t(y) * pitch + size_t(x) / 2];
    // The even texel is in the low four bits and the odd one in the high four: x = 3 is the high
    // half of byte 1.
    return x % 2 ? byte >> 4 : byte & 15;
}

TEST_F(Fntf, WrittenFontsReadBack) {
    for (bool glyph16 : {false, true}) {
        FntfFont source = SampleFont(glyph16);
        std::string error;
        // Packing writes the positions into the source font itself, so the checks below can
        // compare them with the record.
        ASSERT_TRUE(PackFntfSheet(&source, 32, &error)) << error;
        Bytes record;
        ASSERT_TRUE(BuildFntf(source, &record, &error)) << error;
        FONTDATA* font = reinterpret_cast<FONTDATA*>(record.data());
        // On success the module returns the pointer it was given, so the font lives inside these
        // bytes and they must not be resized while it is in use.
        ASSERT_EQ(FONT_create(font, uint32_t(record.size())), font)
            << (warnings.empty() ? "" : warnings[0]);

        EXPECT_EQ(font->size, record.size());
        EXPECT_EQ(font->glyphcount, source.glyphs.size());
        EXPECT_EQ((font->flags & FONT_FLAG_GLYPH16) != 0, glyph16);
        EXPECT_EQ(font->lineheight, 13);
        EXPECT_EQ(font->descent, 4);
        EXPECT_EQ(FONT_height(font), 16);
        EXPECT_EQ(font->colour, 0x80FF2040u);
        EXPECT_EQ(font->scalex, 1.25f);
        EXPECT_EQ(font->scaley, 0.75f);
        EXPECT_EQ(font->rhw, 1.0f);
        EXPECT_EQ(font->filter, 1u);
        EXPECT_EQ(font->depthmode, 1u);

        for (const FntfGlyph& g : source.glyphs) {
            const FONTGLYPH* r = FONT_getglyph(font, g.code);
            ASSERT_NE(r, nullptr) << g.code;
            EXPECT_EQ(r->width, g.width);
            EXPECT_EQ(r->height, g.height);
            EXPECT_EQ(r->sheetx, g.sheetX);
            EXPECT_EQ(r->sheety, g.sheetY);
            EXPECT_EQ(r->xoffset, g.xOffset);
            EXPECT_EQ(r->yoffset, g.yOffset);
            // Read through the module rather than from a field, as the range of an advance differs
            // between the two record forms.
            EXPECT_EQ(FONT_advance(font, r), g.advance) << g.code;
            for (const auto& k : g.kerning)
                EXPECT_EQ(FONT_kerning(font, r, k.first), k.second) << g.code << " after " << k.first;
            // No sample pair names Q, so the lookup must fall back to no adjustment.
            EXPECT_EQ(FONT_kerning(font, r, 'Q'), 0);
            // The image sits in the sheet where the record says.
            for (int y = 0; y < g.height; ++y)
                for (int x = 0; x < g.width; ++x)
                    ASSERT_EQ(SheetTexel(record, g.sheetX + x, g.sheetY + y),
                              g.pixels[size_t(y * g.width + x)])
                        << g.code << " texel " << x << "," << y;
        }

        // The sheet's shape header and its palette block.
        const size_t sheet = font->sheetoffset;
        EXPECT_EQ(sheet % 16, 0u);
        EXPECT_EQ(record[sheet], 0x79);
        uint32_t word;
        memcpy(&word, &record[sheet], 4);
        // The first word holds the type in its low byte and, in the upper 24 bits, the distance
        // from the sheet to its palette.
        const size_t palette = sheet + (word >> 8);
        int16_t w, h;
        memcpy(&w, &record[sheet + 4], 2);
        memcpy(&h, &record[sheet + 6], 2);
        EXPECT_EQ(w, 32);
        EXPECT_EQ(h, source.sheetHeight);
        EXPECT_EQ(h & (h - 1), 0) << "packed sheets are a power of two high";
        // A row of 32 texels takes 16 bytes, so the palette may not begin before the header and
        // all rows are past.
        EXPECT_GE(palette, sheet + 16 + size_t(16 * h));
        // The palette is the last thing in the record: a 16-byte header and 16 colours of 4 bytes.
        ASSERT_EQ(palette + 16 + 64, record.size());
        EXPECT_EQ(record[palette], 0x2A);
        uint32_t entry;
        memcpy(&entry, &record[palette + 16 + 4 * 3], 4);
        EXPECT_EQ(entry, 0x11223344u);
        memcpy(&entry, &record[palette + 16 + 4 * 15], 4);
        // The sample sets only entry 3, so this one shows the default colour, opaque white.
        EXPECT_EQ(entry, 0xFFFFFFFFu);
        EXPECT_TRUE(warnings.empty());
    }
}

TEST_F(Fntf, PackedGlyphsDoNotOverlap) {
    FntfFont font;
    // Widths from 5 to 11 and heights from 6 to 10, so the packer has to deal with rows of uneven
    // images.
    for (int c = 33; c < 127; ++c) font.glyphs.push_back(MakeGlyph(c, 5 + c % 7, 6 + c % 5, 8, 0, 0));
    std::string error;
    ASSERT_TRUE(PackFntfSheet(&font, 64, &error)) << error;
    // One cell for each texel of the sheet, holding the code of the glyph that covers it, or -1
    // while free.
    std::vector<int> owner(size_t(font.sheetWidth) * size_t(font.sheetHeight), -1);
    for (const FntfGlyph& g : font.glyphs) {
        ASSERT_LE(g.sheetX + g.width, font.sheetWidth);
        ASSERT_LE(g.sheetY + g.height, font.sheetHeight);
        for (int y = 0; y < g.height; ++y)
            for (int x = 0; x < g.width; ++x) {
                int& o = owner[size_t(g.sheetY + y) * size_t(font.sheetWidth) + size_t(g.sheetX + x)];
                EXPECT_EQ(o, -1) << g.code << " overlaps " << o;
                o = g.code;
            }
    }
    FntfFont wide;
    // A glyph 40 wide can never fit a sheet 32 wide, whatever its height, so packing must give up
    // with a message.
    wide.glyphs = {MakeGlyph('W', 40, 4, 8, 0, 0)};
    EXPECT_FALSE(PackFntfSheet(&wide, 32, &error));
    EXPECT_FALSE(error.empty());
}

TEST_F(Fntf, ValuesThatDoNotFitAreRefused) {
    // Each case breaks one rule of a font that is otherwise fit to write, mostly by a value just
    // past its limit, such as 128 for a signed byte. The width case uses the space glyph: its
    // height is 0, so 256 x 0 still matches its empty image and only the width is at fault.
    struct Case {
        const char* name;
        bool glyph16;
        std::function<void(FntfFont&)> change;
    } cases[] = {
        {"duplicate code", false, [](FntfFont& f) { f.glyphs.push_back(MakeGlyph('A', 1, 1, 1, 0, 0)); }},
        {"code past 16 bits", true, [](FntfFont& f) { f.glyphs[0].code = 0x10000; }},
        {"8-bit advance", false, [](FntfFont& f) { f.glyphs[0].advance = 128; }},
        {"16-bit advance", true, [](FntfFont& f) { f.glyphs[0].advance = -32769; }},
        {"offset", false, [](FntfFont& f) { f.glyphs[0].yOffset = -129; }},
        {"width", false, [](FntfFont& f) { f.glyphs[2].width = 256; }},
        {"image outside the sheet", false, [](FntfFont& f) { f.glyphs[0].sheetX = f.sheetWidth - 2; }},
        {"image not width x height", false, [](FntfFont& f) { f.glyphs[0].pixels.pop_back(); }},
        {"palette index", false, [](FntfFont& f) { f.glyphs[0].pixels[0] = 16; }},
        {"12-byte kerning of a wide code", false,
         [](FntfFont& f) { f.glyphs.push_back(MakeGlyph(0x141, 1, 1, 1, 0, 0, {{'A', 1}})); }},
        {"kerning adjustment", true, [](FntfFont& f) { f.glyphs[1].kerning[0].second = 128; }},
        {"too many pairs", true,
         [](FntfFont& f) { f.glyphs[1].kerning.assign(256, std::make_pair('A', 1)); }},
        {"line height", false, [](FntfFont& f) { f.lineHeight = 256; }},
        {"sheet size", false, [](FntfFont& f) { f.sheetHeight = 0; }},
        {"sheet pixels", false, [](FntfFont& f) { f.sheetPixels.assign(5, 0); }},
    };
    for (const Case& c : cases) {
        FntfFont font = SampleFont(c.glyph16);
        // Pack before the change, so that sheet positions and pixels are in order and cannot cause
        // the refusal themselves.
        ASSERT_TRUE(PackFntfSheet(&font, 64));
        c.change(font);
        // Filled beforehand to show that a refused build leaves the caller's bytes as they were.
        Bytes out = {1, 2, 3};
        std::string error;
        EXPECT_FALSE(BuildFntf(font, &out, &error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
        EXPECT_EQ(out, (Bytes{1, 2, 3})) << c.name;
    }
}

TEST_F(Fntf, FileHoldsTheBuiltRecord) {
    FntfFont font = SampleFont(true);
    ASSERT_TRUE(PackFntfSheet(&font));
    Bytes built;
    // The error argument may be left out, as here and in the packing call above.
    ASSERT_TRUE(BuildFntf(font, &built));
    testsupport::TempDir scratch("qrz_fntf");
    const std::string path = scratch / "sample.ffn";
    std::string error;
    EXPECT_TRUE(WriteFntfFile(path, font, &error)) << error;
    // The file is the record and nothing else, with no wrapper or padding around it.
    EXPECT_EQ(testsupport::ReadBytes(path), built);
    EXPECT_FALSE(WriteFntfFile("/nonexistent-dir/x.ffn", font, &error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
