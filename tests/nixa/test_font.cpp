// Glyph layout: lookup, kerning, the pen walk handed to a recording renderer,
// measuring, and the checks that refuse damaged font records. The records are
// laid out here byte by byte, independently of the font writer in tools/.
#include "nixa/font.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "nixa/print.h"
#include "nixa/system.h"
#include "tests/support/PrintCapture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Stores the low 16 bits, least significant byte first, and drops the rest. The index is not
// checked, so the buffer must already reach at + 2.
void put16(Bytes& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
// Same byte order as put16: 0x40000 becomes the bytes 0, 0, 4, 0. The four bytes must already
// exist in the buffer.
void fontPut32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
// Copies the bit pattern instead of converting the value, so a NaN scale reaches the record as it
// is.
void putF(Bytes& b, size_t at, float f) {
    uint32_t v;
    memcpy(&v, &f, 4);
    fontPut32(b, at, v);
}
// Reads in the byte order of the machine, so it undoes fontPut32 on a little-endian one. The
// tests' casts of record bytes to FONTDATA depend on the same thing.
uint32_t fontGet32(const Bytes& b, size_t at) {
    uint32_t v;
    memcpy(&v, &b[at], 4);
    return v;
}

// One glyph as a test states it. There is no field for its place on the sheet: Build leaves glyph
// bytes 4 to 7 at 0, so each image starts at the sheet's corner.
struct TGlyph {
    int code, width, height, advance, dx, dy;
    std::vector<std::pair<int, int>> kerning;  // (previous character, adjustment)
};

// A record: 128-byte header, glyph table at 128, kerning data, then a
// 64 x 32 four-bit sheet (header and pixels) at a 16-byte boundary.
struct Layout {
    std::vector<TGlyph> glyphs;  // sorted by code
    bool wide = false;
    // Their sum is the step of a new line: 12 + 5 = 17, which takes a pen at y 20 to 37 in the
    // print tests.
    int line = 12, descent = 5;
    // hs multiplies advances and kerning, vs the line step; measuring scales the images by them as
    // well.
    float hs = 1.0f, vs = 1.0f;
    // Stored in a field of its own and read back by FONT_height. The line step does not come from
    // it: 15 here against 17.
    int height = 15;
    // 12-byte fonts: pairs {previous, adjustment, code} placed before the
    // glyphs' own pairs in the shared table.
    std::vector<std::array<int, 3>> leadingPairs;

    // Byte offsets of the parts, filled by Build.
    mutable size_t kerningAt = 0, sheetAt = 0;

    // Appends the parts in file order and fills in each header offset once the part's position is
    // known. The method is const, yet it records kerningAt and sheetAt, so a test that patches the
    // record must use the same Layout object after this call. The narrow test font has its kerning
    // at 200, its sheet at 224 and 1264 bytes in all; the wide one has 240, 256 and 1296.
    Bytes Build() const {
        const size_t gsize = wide ? 16 : 12;
        // Zero filling matters: header fields and glyph bytes not written below are meant to read
        // as 0.
        Bytes b(128 + glyphs.size() * gsize, 0);
        memcpy(b.data(), "FNTF", 4);
        put16(b, 10, uint32_t(glyphs.size()));
        fontPut32(b, 12, wide ? 0x40000u : 0u);
        b[18] = uint8_t(line);
        b[19] = uint8_t(descent);
        fontPut32(b, 20, 128);
        fontPut32(b, 32, 0xFFFFFFFFu);
        fontPut32(b, 36, uint32_t(height));
        putF(b, 44, 1.0f);
        putF(b, 56, hs);
        putF(b, 60, vs);
        // The first four bytes are kept for the pair count, which is known only after the glyph
        // loop. Pair n therefore lies at 4 + 4 * n.
        Bytes kern(4, 0);
        uint32_t pairs = 0;
        // Appends one four-byte pair: 16-bit previous character, signed adjustment, glyph code. An
        // adjustment of -2 is stored as 0xFE. The table grows before put16 runs because put16 does
        // not extend it.
        auto pair = [&](int previous, int adjustment, int code) {
            size_t at = kern.size();
            kern.resize(at + 4);
            put16(kern, at, uint32_t(previous));
            kern[at + 2] = uint8_t(int8_t(adjustment));
            kern[at + 3] = uint8_t(code);
            ++pairs;
        };
        // Only the narrow format searches one shared table by glyph code. A 16-byte glyph names
        // the start of its own run, so a foreign pair would have no part in it.
        if (!wide)
            for (const auto& p : leadingPairs) pair(p[0], p[1], p[2]);
        for (size_t i = 0; i < glyphs.size(); ++i) {
            const TGlyph& g = glyphs[i];
            size_t at = 128 + i * gsize;
            put16(b, at, uint32_t(g.code));
            b[at + 2] = uint8_t(g.width);
            b[at + 3] = uint8_t(g.height);
            b[at + 9] = uint8_t(int8_t(g.dx));
            b[at + 10] = uint8_t(int8_t(g.dy));
            // The count is a single byte, so a glyph can have at most 255 pairs.
            b[at + 11] = uint8_t(g.kerning.size());
            if (wide) {
                // Must run before this glyph's pairs are appended below, while the counter still
                // equals the index of its first pair. In the wide test font 'A' gets 0 and adds
                // two pairs, so the euro sign gets 2.
                put16(b, at + 12, pairs);
                // Sixteen signed bits hold advances that a byte cannot, such as 200 or -300
                // (stored as 0xFED4).
                put16(b, at + 14, uint32_t(uint16_t(int16_t(g.advance))));
            } else {
                // A signed byte, so the range is -128 to 127; an advance of 200 would come back as
                // -56.
                b[at + 8] = uint8_t(int8_t(g.advance));
            }
            // In the narrow format the fourth byte ties the pair to its glyph; in the wide one the
            // run index does that and the byte stays 0.
            for (const auto& k : g.kerning) pair(k.first, k.second, wide ? 0 : g.code);
        }
        // The count covers pairs only, not the four bytes that hold it.
        fontPut32(kern, 0, pairs);
        while (b.size() % 4) b.push_back(0);
        kerningAt = b.size();
        fontPut32(b, 24, uint32_t(kerningAt));
        b.insert(b.end(), kern.begin(), kern.end());
        while (b.size() % 16) b.push_back(0);
        // Taken after the padding, because a sheet that is not aligned gets the record refused.
        sheetAt = b.size();
        fontPut32(b, 28, uint32_t(sheetAt));
        // 16 header bytes plus 64 * 32 / 2 = 1024 bytes of pixels at two per byte, all zero.
        b.resize(b.size() + 16 + 64 * 32 / 2, 0);
        b[sheetAt] = 0x79;
        put16(b, sheetAt + 4, 64);
        put16(b, sheetAt + 6, 32);
        // Written last, when the buffer has its final length.
        fontPut32(b, 4, uint32_t(b.size()));
        return b;
    }
};

// Space, '#'-less, 'A' kerned after 'V' (and after the euro sign in the wide
// font), 'V', 'b', 127, capital E acute; the wide font adds the euro sign
// with an advance too large for a byte.
Layout TestFont(bool wide, bool with127 = true) {
    Layout f;
    f.wide = wide;
    // 'V' then 'A' closes up by 2, while the opposite order has no pair; the tests use this to
    // tell the two directions apart.
    std::vector<std::pair<int, int>> aKerning = {{'V', -2}};
    if (wide) aKerning.push_back({0x20AC, -1});
    f.glyphs = {
        {' ', 0, 0, 4, 0, 0, {}},
        {'A', 8, 10, 9, 0, 2, aKerning},
        {'V', 8, 10, 9, 1, 2, {}},
        {'b', 6, 10, 7, 0, 2, {}},
    };
    // Glyph 127 stands in for characters the font lacks; without it they are skipped. It has to be
    // added here, between 'b' (98) and 0xC9, because Build does not sort and an unsorted table is
    // refused.
    if (with127) f.glyphs.push_back({127, 6, 8, 7, 0, 4, {}});
    f.glyphs.push_back({0xC9, 8, 12, 9, 0, 0, {}});
    if (wide) f.glyphs.push_back({0x20AC, 8, 10, 200, 0, 2, {{'V', -3}}});
    // A pair for 'b' after 'V' that 'b' (no kerning pairs of its own) and
    // 'A' (another code) must both ignore.
    f.leadingPairs = {{'V', -5, 'b'}};
    return f;
}

// ---------------------------------------------------------------- renderer

std::vector<std::string> gFontCalls;
// The font most recently passed to a hook, whichever hook it was.
FONTDATA* gLastFont = nullptr;
// What the release hook returns, so a test can see the value travel back through FONT_release.
// SetUp does not reset it, so a test that depends on it sets it first.
int gReleaseResult = 7;

// %g prints whole numbers without decimals, so a pen at 10.0, 20.0 gives "65@10,20", the form the
// expected lists are written in.
std::string Describe(const FONTGLYPH* g, float x, float y) {
    char text[64];
    snprintf(text, sizeof text, "%u@%g,%g", unsigned(g->code), double(x), double(y));
    return text;
}
// The glyph is turned into text at once, so the log stays valid after the test's record is gone.
void RecDraw(FONTDATA* f, const FONTGLYPH* g, float x, float y) {
    gLastFont = f;
    gFontCalls.push_back(Describe(g, x, y));
}
void RecBegin(FONTDATA* f) { gLastFont = f, gFontCalls.push_back("begin"); }
void RecEnd(FONTDATA* f) { gLastFont = f, gFontCalls.push_back("end"); }
void RecCreate(FONTDATA* f) { gLastFont = f, gFontCalls.push_back("create"); }
int RecRelease(FONTDATA* f) {
    gLastFont = f;
    gFontCalls.push_back("release");
    return gReleaseResult;
}
// The entries go by position: draw, begin, end, create, release.
const FONTRENDEROPS kRecorder = {RecDraw, RecBegin, RecEnd, RecCreate, RecRelease};

// Starts each test with an empty log and the recorder installed, and afterwards puts the built-in
// renderer back so that later tests do not write to the log. Warnings are captured for as long as
// the fixture object lives.
class Font : public ::testing::Test {
protected:
    void SetUp() override {
        gFontCalls.clear();
        gLastFont = nullptr;
        FONT_setrenderer(&kRecorder);
    }
    void TearDown() override {
        FONT_setrenderer(nullptr);
    }
    // A created font kept in its own exact-size buffer.
    FONTDATA* Create(Bytes& record) {
        // The font is the record itself, used in place: FONT_create returns the pointer it was
        // given. The caller must keep the vector alive and not resize it while the font is in use.
        FONTDATA* f = FONT_create(reinterpret_cast<FONTDATA*>(record.data()), uint32_t(record.size()));
        EXPECT_NE(f, nullptr) << (warnings.empty() ? "" : warnings.back());
        // Drops the "create" entry, so tests compare only the calls they make themselves.
        gFontCalls.clear();
        return f;
    }
    testsupport::WarningCapture warnings;
};

// Above 0xFF, so 8-bit text cannot name it and only the wide test font contains it.
const char16_t kEuro = 0x20AC;

// ---------------------------------------------------------------- lookup

TEST(FontLookup, OtherCaseOfLatin1Letters) {
    // Covers the ends of each letter range and their neighbours; 0 means there is no other case.
    // 0xD7 and 0xF7 are the multiplication and division signs inside the letter ranges, and 0xDF
    // and 0xFF have no capital in Latin-1. 0x141 would pass for 'A' (0x41) if it were cut to a
    // byte.
    struct Case {
        int c, other;
    } cases[] = {
        {'A', 'a'}, {'Z', 'z'}, {'a', 'A'}, {'z', 'Z'}, {0xC0, 0xE0}, {0xDE, 0xFE},
        {0xE0, 0xC0}, {0xFE, 0xDE}, {0xD7, 0}, {0xF7, 0}, {'@', 0}, {'[', 0}, {'`', 0},
        {'{', 0}, {'1', 0}, {0xBF, 0}, {0xDF, 0}, {0xFF, 0}, {0, 0}, {0x141, 0}, {-65, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(FONT_othercase(c.c), c.other) << c.c;
}

TEST(FontLookup, BisectionFindsEveryCodeAndNothingElse) {
    for (bool wide : {false, true}) {
        Bytes record = TestFont(wide).Build();
        const uint8_t* table = record.data() + 128;
        const int size = wide ? 16 : 12;
        // The count is the 16-bit field at offset 10, which is the upper half of the word at 8.
        const int count = int(fontGet32(record, 8) >> 16);
        ASSERT_EQ(count, wide ? 7 : 6);
        for (int i = 0; i < count; ++i) {
            const FONTGLYPH* expected = reinterpret_cast<const FONTGLYPH*>(table + i * size);
            EXPECT_EQ(FONT_findglyph(expected->code, table, count, size), expected) << expected->code;
            // A table cut short still finds what it holds.
            EXPECT_EQ(FONT_findglyph(expected->code, table, i + 1, size), expected);
            if (i + 1 < count) {
                // The glyph just past the shortened table is still in memory, so finding it would
                // mean the search had read beyond its count.
                const FONTGLYPH* next = reinterpret_cast<const FONTGLYPH*>(table + (i + 1) * size);
                EXPECT_EQ(FONT_findglyph(next->code, table, i + 1, size), nullptr);
            }
        }
        // Mostly direct neighbours of codes that are present. 'a' is absent because this search
        // does not fall back to the other case, and 0x10020 would match the blank (0x20) if the
        // code were cut to 16 bits.
        for (int absent : {0, 31, 33, int('B'), int('a'), 126, 128, 0xC8, 0xCA, 0xFFFF, -1, 0x10020})
            EXPECT_EQ(FONT_findglyph(absent, table, count, size), nullptr) << absent;
        EXPECT_EQ(FONT_findglyph('A', table, 0, size), nullptr);
        EXPECT_EQ(FONT_findglyph('A', nullptr, count, size), nullptr);
        // The entry size has to be 12 or 16.
        EXPECT_EQ(FONT_findglyph('A', table, count, 14), nullptr);
    }
}

TEST(FontLookup, GetGlyphByDirectIndexOrBisection) {
    // Dense from 32: every code sits at index code - 32.
    Layout dense;
    for (int c = 32; c < 40; ++c) dense.glyphs.push_back({c, 1, 1, 1, 0, 0, {}});
    // Sparse: index code - 32 holds another code, or is past the end.
    Layout sparse;
    // Here code 34 would sit at index 2, which holds 35, and code 35 at index 3, past the end.
    // Both are found only if the direct index is checked and the search follows.
    sparse.glyphs = {{32, 1, 1, 1, 0, 0, {}}, {34, 1, 1, 1, 0, 0, {}}, {35, 1, 1, 1, 0, 0, {}}};
    for (Layout* layout : {&dense, &sparse}) {
        Bytes record = layout->Build();
        const FONTDATA* font = reinterpret_cast<const FONTDATA*>(record.data());
        ASSERT_TRUE(FONT_check(font, uint32_t(record.size())));
        for (size_t i = 0; i < layout->glyphs.size(); ++i) {
            int code = layout->glyphs[i].code;
            const FONTGLYPH* g = FONT_getglyph(font, code);
            ASSERT_NE(g, nullptr) << code;
            EXPECT_EQ(reinterpret_cast<const uint8_t*>(g), record.data() + 128 + 12 * i);
        }
        // Only the dense font has 33; in the sparse one index 1 holds 34 and must not be returned
        // in its place.
        EXPECT_EQ(FONT_getglyph(font, 33) == nullptr, layout == &sparse);
        EXPECT_EQ(FONT_getglyph(font, 31), nullptr);
        EXPECT_EQ(FONT_getglyph(font, 40), nullptr);
        EXPECT_EQ(FONT_getglyph(nullptr, 32), nullptr);
    }
}

// In the narrow table the first pair with 'V' as previous character belongs to 'b' and says -5.
// 'A' must pass over it and find its own -2, and 'b' must get 0 because its pair count is 0. The
// wide font reaches the same results through run indexes.
TEST(FontLookup, KerningPairsOfBothRecordSizes) {
    for (bool wide : {false, true}) {
        Bytes record = TestFont(wide).Build();
        const FONTDATA* font = reinterpret_cast<const FONTDATA*>(record.data());
        ASSERT_TRUE(FONT_check(font, uint32_t(record.size())));
        const FONTGLYPH* a = FONT_getglyph(font, 'A');
        const FONTGLYPH* b = FONT_getglyph(font, 'b');
        const FONTGLYPH* v = FONT_getglyph(font, 'V');
        struct Case {
            const FONTGLYPH* glyph;
            int previous, adjustment;
        } cases[] = {
            {a, 'V', -2},
            {a, 'W', 0},
            {a, 0, 0},
            {a, 'V' + 0x10000, 0},          // previous characters are 16-bit
            {a, kEuro, wide ? -1 : 0},      // a 16-bit previous character
            {b, 'V', 0},                    // 'b' has no pairs of its own
            {v, 'V', 0},
        };
        for (const Case& c : cases)
            EXPECT_EQ(FONT_kerning(font, c.glyph, c.previous), c.adjustment)
                << "wide " << wide << " glyph " << c.glyph->code << " after " << c.previous;
        if (wide) {
            EXPECT_EQ(FONT_kerning(font, FONT_getglyph(font, kEuro), 'V'), -3);
        }
        EXPECT_EQ(FONT_kerning(nullptr, a, 'V'), 0);
        EXPECT_EQ(FONT_kerning(font, nullptr, 'V'), 0);
    }
}

TEST(FontLookup, AdvanceAndHeightFields) {
    Bytes narrow = TestFont(false).Build();
    Bytes wide = TestFont(true).Build();
    const FONTDATA* n = reinterpret_cast<const FONTDATA*>(narrow.data());
    const FONTDATA* w = reinterpret_cast<const FONTDATA*>(wide.data());
    EXPECT_EQ(FONT_advance(n, FONT_getglyph(n, 'V')), 9);
    EXPECT_EQ(FONT_advance(w, FONT_getglyph(w, 'V')), 9);
    EXPECT_EQ(FONT_advance(w, FONT_getglyph(w, kEuro)), 200);
    // Negative advances check that both field widths are sign-extended: -3 from a byte, then -300,
    // which only the 16-bit field can hold.
    Layout negative;
    negative.glyphs = {{'A', 1, 1, -3, 0, 0, {}}};
    Bytes back = negative.Build();
    const FONTDATA* nb = reinterpret_cast<const FONTDATA*>(back.data());
    EXPECT_EQ(FONT_advance(nb, FONT_getglyph(nb, 'A')), -3);
    negative.wide = true;
    negative.glyphs[0].advance = -300;
    Bytes wideBack = negative.Build();
    const FONTDATA* wb = reinterpret_cast<const FONTDATA*>(wideBack.data());
    EXPECT_EQ(FONT_advance(wb, FONT_getglyph(wb, 'A')), -300);
    EXPECT_EQ(FONT_height(n), 15);
    EXPECT_EQ(FONT_height(nullptr), 0);
}

// ---------------------------------------------------------------- layout

TEST_F(Font, PrintHandsEachGlyphToTheRenderer) {
    // The renderer gets the pen position, not the corner of the image: 'V' is reported at 10
    // although its dx is 1. In "VA" the second pen is 10 + 9 - 2 = 17. With scales 2 and 1.5 it is
    // 10 + (9 - 2) * 2 = 24, and the new line steps by 25, from 20 to 45.
    struct Case {
        const char* name;
        const char* text;
        float hs, vs;
        bool with127;
        std::vector<std::string> draws;
    } cases[] = {
        {"one glyph", "A", 1, 1, true, {"65@10,20"}},
        {"kerning after V", "VA", 1, 1, true, {"86@10,20", "65@17,20"}},
        {"no pair the other way", "AV", 1, 1, true, {"65@10,20", "86@19,20"}},
        {"missing characters draw 127", "##", 1, 1, true, {"127@10,20", "127@17,20"}},
        {"lower case falls back to capital", "a", 1, 1, true, {"65@10,20"}},
        {"Latin-1 lower case to capital", "\xe9", 1, 1, true, {"201@10,20"}},
        {"new line back to x, a line down", "a\nb", 1, 1, true, {"65@10,20", "98@10,37"}},
        {"new line clears the previous character", "V\nA", 1, 1, true, {"86@10,20", "65@10,37"}},
        {"a skipped character keeps the previous one", "V#A", 1, 1, false, {"86@10,20", "65@17,20"}},
        {"127 stands in and breaks the pair", "V#A", 1, 1, true,
         {"86@10,20", "127@19,20", "65@26,20"}},
        {"nothing to draw", "##", 1, 1, false, {}},
        {"empty", "", 1, 1, true, {}},
        // Scales: advances and kerning times 2, line step trunc(17 x 1.5).
        {"scaled", "VA\nA", 2, 1.5f, true, {"86@10,20", "65@24,20", "65@10,45"}},
    };
    for (bool wide : {false, true}) {
        for (const Case& c : cases) {
            Layout layout = TestFont(wide, c.with127);
            layout.hs = c.hs;
            layout.vs = c.vs;
            Bytes record = layout.Build();
            FONTDATA* font = Create(record);
            ASSERT_NE(font, nullptr);
            FONT_print(font, 10, 20, c.text);
            // Begin and end frame the text even when nothing is drawn between them.
            std::vector<std::string> expected = {"begin"};
            expected.insert(expected.end(), c.draws.begin(), c.draws.end());
            expected.push_back("end");
            EXPECT_EQ(gFontCalls, expected) << c.name << (wide ? " (16-byte glyphs)" : "");
            EXPECT_EQ(gLastFont, font);
            gFontCalls.clear();
            // The clipped variant must hand over the same calls; any clipping is left to the
            // renderer.
            FONT_printclipped(font, 10, 20, c.text);
            EXPECT_EQ(gFontCalls, expected) << c.name << ", clipped";
        }
    }
}

TEST_F(Font, WideTextUsesSixteenBitCodesAndKerning) {
    Bytes record = TestFont(true).Build();
    FONTDATA* font = Create(record);
    ASSERT_NE(font, nullptr);
    // Euro after V (-3), then A after the euro (-1) past its 200-unit advance.
    const char16_t text[] = {'V', kEuro, 'A', 0xE9, 0x4E00, '\n', 'b', 0};
    // Pen positions: 10 + 9 - 3 = 16 for the euro sign, 16 + 200 - 1 = 215 for 'A', then 224 and
    // 233. 0xE9 falls back to the capital 0xC9 (201), and 0x4E00, which the font lacks, is drawn
    // as 127.
    FONT_printw(font, 10, 20, text);
    std::vector<std::string> expected = {"begin",     "86@10,20",  "8364@16,20", "65@215,20",
                                         "201@224,20", "127@233,20", "98@10,37",  "end"};
    EXPECT_EQ(gFontCalls, expected);
    gFontCalls.clear();
    FONT_printclippedw(font, 10, 20, text);
    EXPECT_EQ(gFontCalls, expected);
    gFontCalls.clear();
    FONT_printw(font, 0, 0, nullptr);
    EXPECT_EQ(gFontCalls, (std::vector<std::string>{"begin", "end"}));
}

TEST_F(Font, EmptyOperationsAreSkipped) {
    Bytes record = TestFont(false).Build();
    FONTDATA* font = Create(record);
    ASSERT_NE(font, nullptr);
    // Hooks may be null and are then passed over: printing logs two glyphs without begin or end,
    // release gives 0, and create still succeeds.
    const FONTRENDEROPS drawOnly = {RecDraw, nullptr, nullptr, nullptr, nullptr};
    FONT_setrenderer(&drawOnly);
    FONT_print(font, 0, 0, "VA");
    EXPECT_EQ(gFontCalls, (std::vector<std::string>{"86@0,0", "65@7,0"}));
    EXPECT_EQ(FONT_release(font), 0);
    Bytes other = TestFont(true).Build();
    EXPECT_NE(FONT_create(reinterpret_cast<FONTDATA*>(other.data()), uint32_t(other.size())), nullptr);
    // The built-in renderer draws nothing.
    FONT_setrenderer(nullptr);
    FONT_print(font, 0, 0, "VA");
    // Still the two entries from the draw-only renderer, so the last print did not reach the
    // recorder.
    EXPECT_EQ(gFontCalls.size(), 2u);
    EXPECT_EQ(FONT_release(font), 0);
    FONT_print(nullptr, 0, 0, "VA");
}

// ---------------------------------------------------------------- measuring

struct Box {
    // Holds sizes rather than right and bottom edges, in the order of FONT_extent's outputs.
    float left, top, width, height;
};

TEST_F(Font, ExtentIsTheBoxOfThePlacedImages) {
    struct Case {
        const char* text;
        float hs, vs;
        bool with127;
        Box box;
    } cases[] = {
        {"", 1, 1, true, {0, 0, 0, 0}},
        {"A", 1, 1, true, {0, 2, 8, 10}},
        // V over 1..9; A at pen 9 kerned by -2 over 7..15.
        {"VA", 1, 1, true, {1, 2, 14, 10}},
        {"AV", 1, 1, true, {0, 2, 18, 10}},
        // The blank's empty box at (9, 0) still counts.
        {"A ", 1, 1, true, {0, 0, 9, 12}},
        {"###", 1, 1, true, {0, 4, 20, 8}},
        // b one line (17) down: 19..29.
        {"A\nb", 1, 1, true, {0, 2, 8, 27}},
        {"###", 1, 1, false, {0, 0, 0, 0}},
        {"\n\n", 1, 1, true, {0, 0, 0, 0}},
        // V over 2..18, A at 18 - 4 over 14..30; heights 3..18.
        {"VA", 2, 1.5f, true, {2, 3, 28, 15}},
    };
    for (bool wide : {false, true}) {
        for (const Case& c : cases) {
            Layout layout = TestFont(wide, c.with127);
            layout.hs = c.hs;
            layout.vs = c.vs;
            Bytes record = layout.Build();
            FONTDATA* font = Create(record);
            ASSERT_NE(font, nullptr);
            // Starts at -1 so that an output left unwritten shows up, even where 0 is expected.
            Box b{-1, -1, -1, -1};
            FONT_extent(font, c.text, &b.left, &b.top, &b.width, &b.height);
            std::string what = std::string("\"") + c.text + "\" wide " + (wide ? "1" : "0");
            EXPECT_FLOAT_EQ(b.left, c.box.left) << what;
            EXPECT_FLOAT_EQ(b.top, c.box.top) << what;
            EXPECT_FLOAT_EQ(b.width, c.box.width) << what;
            EXPECT_FLOAT_EQ(b.height, c.box.height) << what;
            EXPECT_TRUE(gFontCalls.empty()) << "measuring draws nothing";
        }
    }
}

TEST_F(Font, WideExtentAndNullOutputs) {
    Bytes record = TestFont(true).Build();
    FONTDATA* font = Create(record);
    ASSERT_NE(font, nullptr);
    const char16_t text[] = {'V', kEuro, 'A', 0};
    Box b{-1, -1, -1, -1};
    // V 1..9, euro at 6 over 6..14, A at 6 + 200 - 1 over 205..213.
    FONT_extentw(font, text, &b.left, &b.top, &b.width, &b.height);
    EXPECT_FLOAT_EQ(b.left, 1);
    EXPECT_FLOAT_EQ(b.width, 212);
    EXPECT_FLOAT_EQ(b.top, 2);
    EXPECT_FLOAT_EQ(b.height, 10);
    FONT_extentw(font, u"", &b.left, &b.top, &b.width, &b.height);
    EXPECT_EQ(b.left + b.top + b.width + b.height, 0.0f);
    float width = -1;
    FONT_extent(font, "VA", nullptr, nullptr, &width, nullptr);
    EXPECT_FLOAT_EQ(width, 14);
    // A null font still writes its outputs: the 14 from the call before has to become 0.
    FONT_extent(nullptr, "VA", nullptr, nullptr, &width, nullptr);
    EXPECT_EQ(width, 0.0f);
    FONT_extent(font, nullptr, nullptr, nullptr, nullptr, nullptr);
}

TEST_F(Font, WildScalesStayFinite) {
    // A scale that is not a number, or one whose line step overflows an int,
    // must not make the walk undefined.
    for (float vs : {__builtin_nanf(""), 3.0e38f}) {
        // Only the vertical scale is wild. Each line starts again at x 0, so the width stays that
        // of a single 'A', 8, whatever happens to the line step.
        Layout layout = TestFont(false);
        layout.vs = vs;
        Bytes record = layout.Build();
        FONTDATA* font = Create(record);
        ASSERT_NE(font, nullptr);
        float width = -1;
        FONT_extent(font, "A\nA\n\nA", nullptr, nullptr, &width, nullptr);
        EXPECT_FLOAT_EQ(width, 8);
        FONT_print(font, 0, 0, "A\nA");
        // Begin, two glyphs and end: both letters are still handed over, wherever the second line
        // lands.
        EXPECT_EQ(gFontCalls.size(), 4u);
        gFontCalls.clear();
    }
}

// ---------------------------------------------------------------- create, release

TEST_F(Font, CreateAndReleaseGoThroughTheRenderer) {
    Bytes record = TestFont(false).Build();
    FONTDATA* given = reinterpret_cast<FONTDATA*>(record.data());
    EXPECT_EQ(FONT_create(given, uint32_t(record.size())), given);
    EXPECT_EQ(gFontCalls, std::vector<std::string>{"create"});
    EXPECT_EQ(gLastFont, given);
    gReleaseResult = 7;
    EXPECT_EQ(FONT_release(given), 7);
    gReleaseResult = -2;
    EXPECT_EQ(FONT_release(given), -2);
    // A null font gives 0 without reaching the renderer, so the log checked next holds just two
    // releases.
    EXPECT_EQ(FONT_release(nullptr), 0);
    EXPECT_EQ(gFontCalls, (std::vector<std::string>{"create", "release", "release"}));
    EXPECT_TRUE(warnings.empty());

    // A size field smaller than the bytes loaded is the record's extent.
    record.resize(record.size() + 40, 0xEE);
    // The resize may have moved the bytes, so the pointer is taken again. The size field still
    // states the old length, 40 bytes less than what is loaded.
    given = reinterpret_cast<FONTDATA*>(record.data());
    EXPECT_EQ(FONT_create(given, uint32_t(record.size())), given);
}

// Each case spoils one thing in a valid record. Glyph i starts at 128 plus i times the entry size,
// so 128 + 12 is 'A' in the narrow font. Setting its sheet position to 60 makes the 8-wide image
// end at 68 on a 64-wide sheet, and giving it the code 'z' puts it out of order before 'V'.
TEST_F(Font, DamagedRecordsAreRefused) {
    struct Case {
        const char* name;
        bool wide;
        void (*damage)(Bytes& b, const Layout& l);
        size_t loaded = 0;  // bytes handed over; 0: all
        size_t shift = 0;   // the record placed this many bytes into its buffer
    } cases[] = {
        {"shorter than the header", false, [](Bytes&, const Layout&) {}, 127},
        {"wrong tag", false, [](Bytes& b, const Layout&) { b[3] = 'X'; }},
        {"size field past the bytes loaded", false,
         [](Bytes& b, const Layout&) { fontPut32(b, 4, uint32_t(b.size() + 1)); }},
        {"size field inside the header", false, [](Bytes& b, const Layout&) { fontPut32(b, 4, 64); }},
        {"size field cuts the glyph table", false, [](Bytes& b, const Layout&) { fontPut32(b, 4, 140); }},
        {"glyph table inside the header", false, [](Bytes& b, const Layout&) { fontPut32(b, 20, 64); }},
        {"glyph table past the end", false,
         [](Bytes& b, const Layout&) { fontPut32(b, 20, 0xFFFFFFF0u); }},
        {"glyph count past the end", true, [](Bytes& b, const Layout&) { put16(b, 10, 0xFFFF); }},
        {"glyph table not sorted", false,
         [](Bytes& b, const Layout&) { put16(b, 128 + 12, 'z'); }},
        {"kerning data past the end", false,
         [](Bytes& b, const Layout&) { fontPut32(b, 24, uint32_t(b.size() - 2)); }},
        {"kerning data inside the header", true, [](Bytes& b, const Layout&) { fontPut32(b, 24, 100); }},
        {"shared pair count past the end", false,
         [](Bytes& b, const Layout& l) { fontPut32(b, l.kerningAt, 0x7FFFFFFF); }},
        {"kerning run index past the data", true,
         [](Bytes& b, const Layout&) { put16(b, 128 + 16 * 1 + 12, 0xFFFF); }},
        {"kerning run longer than the data", true,
         [](Bytes& b, const Layout& l) {
             // 'A' starts at the last pair the record holds and has two.
             put16(b, 128 + 16 * 1 + 12, uint32_t((b.size() - l.kerningAt - 4) / 4 - 1));
         }},
        {"kerning pairs without kerning data", false, [](Bytes& b, const Layout&) { fontPut32(b, 24, 0); }},
        {"no glyph sheet", false, [](Bytes& b, const Layout&) { fontPut32(b, 28, 0); }},
        {"unaligned glyph sheet", false,
         [](Bytes& b, const Layout& l) { fontPut32(b, 28, uint32_t(l.sheetAt + 2)); }},
        {"glyph sheet header cut off", false,
         [](Bytes& b, const Layout&) { fontPut32(b, 28, uint32_t(b.size() - 8)); }},
        {"empty glyph sheet", false, [](Bytes& b, const Layout& l) { put16(b, l.sheetAt + 4, 0); }},
        {"negative glyph sheet", false,
         [](Bytes& b, const Layout& l) { put16(b, l.sheetAt + 6, 0x8000); }},
        {"glyph outside the sheet", false,
         [](Bytes& b, const Layout&) { put16(b, 128 + 12 * 1 + 4, 60); }},
        // The sheet as a whole must fit the record, not only its header.
        {"glyph sheet of more rows than the record holds", false,
         [](Bytes& b, const Layout& l) { put16(b, l.sheetAt + 6, 0x4000); }},
        {"glyph sheet chained to a block past the end", true,
         [](Bytes& b, const Layout& l) { b[l.sheetAt + 3] = 0x10; }},
        {"record not aligned", false, [](Bytes&, const Layout&) {}, 0, 2},
    };
    for (const Case& c : cases) {
        Layout layout = TestFont(c.wide);
        Bytes record = layout.Build();
        // Runs after Build because several cases read the offsets that Build stores in the layout.
        c.damage(record, layout);
        // Leading bytes move the record off its alignment without changing its contents; the shift
        // is 0 except in the last case.
        Bytes buffer(c.shift, 0);
        buffer.insert(buffer.end(), record.begin(), record.end());
        warnings.clear();
        gFontCalls.clear();
        size_t loaded = c.loaded ? c.loaded : record.size();
        FONTDATA* font = reinterpret_cast<FONTDATA*>(buffer.data() + c.shift);
        EXPECT_EQ(FONT_create(font, uint32_t(loaded)), nullptr) << c.name;
        EXPECT_TRUE(gFontCalls.empty()) << c.name << ": create must not see a refused record";
        // Exactly one warning per refusal. This has to be an ASSERT because the next line reads
        // the first entry.
        ASSERT_EQ(warnings.size(), 1u) << c.name;
        EXPECT_NE(warnings[0].find("refused"), std::string::npos) << warnings[0];
        // Called after the warnings were counted, so the count above belongs to FONT_create alone.
        EXPECT_FALSE(FONT_check(font, uint32_t(loaded))) << c.name;
    }
    EXPECT_EQ(FONT_create(nullptr, 1000), nullptr);
}

// ---------------------------------------------------------------- built-in font

TEST_F(Font, DefaultFontIsCreatedOnceAndReleasedOnce) {
    FONTDATA* font = FONT_createdefault();
    ASSERT_NE(font, nullptr);
    // A second request returns the same font, and the log shows that the renderer saw it created
    // once.
    EXPECT_EQ(FONT_createdefault(), font);
    EXPECT_EQ(gFontCalls, std::vector<std::string>{"create"});
    EXPECT_TRUE(FONT_check(font, font->size));
    // Released by the exit callbacks, then not again.
    SYS_runexitcallbacks();
    EXPECT_EQ(gFontCalls, (std::vector<std::string>{"create", "release"}));
    EXPECT_EQ(gLastFont, font);
    // The exit callbacks have already released the font, so this must not reach the renderer a
    // second time.
    FONT_releasedefault();
    EXPECT_EQ(gFontCalls.size(), 2u);

    // Released directly: the exit callback is gone.
    gFontCalls.clear();
    // The built-in font can be created again after its release, and the renderer is told again.
    ASSERT_NE(FONT_createdefault(), nullptr);
    FONT_releasedefault();
    FONT_releasedefault();
    SYS_runexitcallbacks();
    // Two direct releases and a run of the exit callbacks add up to a single release in the log.
    EXPECT_EQ(gFontCalls, (std::vector<std::string>{"create", "release"}));
}

TEST(FontDefaults, SettingsBlockLargerThanTheModulesIsCut) {
    // Copying all 100000 bytes would run past the module's block (ASan).
    std::vector<uint32_t> huge(100000 / 4, 0);
    // The first word states the block's size in bytes. The vector really holds that many, so
    // reading it in full stays in bounds and only the copy's destination could overflow.
    huge[0] = 100000;
    FONT_setdefaults(huge.data());
    FONT_setdefaults(nullptr);
}

}  // namespace
