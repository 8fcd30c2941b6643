// Colours (HSV form, compositing), palette slots and records, the case
// partner of measuring, and the bounding box of text in a bitmap font record.
#include <gtest/gtest.h>

#include <memory>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "TestHeap.h"

#include "gui/GColor.h"
#include "gui/GToolkit.h"
#include "nixa/font.h"
#include "nixa/memory.h"
#include "nixa/print.h"
#include "tests/support/PrintCapture.h"

namespace {

// The first records of the program, made before any test runs: numbering
// starts at 4 for palettes and at 1 for fonts.
const GHandle kFirstPaletteHandle = GPalette().mHandle;
const GHandle kFirstFontHandle = GFontEntry().mHandle;

const GUIHostCallbacks kColorsHost = {nullptr, nullptr, nullptr, nullptr, nullptr};

class ColorToolkit : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testheap::Ensure());
        ASSERT_EQ(GUI_Init(&kColorsHost, 1 << 20, nullptr, GUI_VERSION), 0);
    }
    void TearDown() override { EXPECT_EQ(GUI_Shutdown(), 0); }
};

std::string Text(const GUIStr& s) {
    const char* n = s.GetNarrow();
    return n ? n : "";
}

// ---------------------------------------------------------------- HSV

TEST(ColorHSV, ToHSVOfKnownColours) {
    struct Case {
        uint32_t argb;
        uint32_t ahsv;
    } cases[] = {
        {0xFFFF0000, 0xFF00FFFF},  // red: hue 0, saturation clamped from 256
        {0xFF00FF00, 0xFF55FFFF},  // green: hue 85
        {0xFF0000FF, 0xFFABFFFF},  // blue: 4/6 of a turn rounds to 171
        {0x80808080, 0x80000080},  // grey: no hue or saturation, alpha kept
        {0x12000000, 0x12000000},  // black
        {0xFFFF00FF, 0xFFD5FFFF},  // magenta: negative hue wraps, 5/6 turn
        {0xFF804020, 0xFF0EC080},  // r max, g > b: (0x40-0x20)/0x60 of a sixth
        {0xFF2040FF, 0xFFA5DFFF},  // blue max: 4 + (r - g) / d
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GColor::ToHSV(c.argb), c.ahsv) << std::hex << c.argb;
        EXPECT_EQ(GColor(c.argb).GetHSV(), c.ahsv) << std::hex << c.argb;
    }
}

TEST(ColorHSV, FromHSVOfKnownForms) {
    struct Case {
        uint32_t ahsv;
        uint32_t argb;
    } cases[] = {
        {0xFF00FFFF, 0xFFFF0000},  // red back
        {0xFF55FFFF, 0xFF02FF00},  // not lossless: red 2
        {0x7F123400, 0x7F000000},  // value 0: black, alpha kept
        {0x40AB0080, 0x40808080},  // saturation 0: grey
        {0xFFAAFFFF, 0xFF0004FF},  // hue 170 is just short of blue
        {0xFF2A80C8, 0xFFC8C664},  // sector 0 with a fraction
        {0xFFFF80C8, 0xFFC86466},  // last sector
    };
    for (const Case& c : cases) EXPECT_EQ(GColor::FromHSV(c.ahsv), c.argb) << std::hex << c.ahsv;
}

TEST(ColorHSV, ComponentAccessorsAndSetters) {
    GColor c(0xFF00FF00);
    EXPECT_EQ(c.GetHue() & 0xFF, 0x55u);
    EXPECT_EQ(c.GetSaturation() & 0xFF, 0xFFu);
    EXPECT_EQ(c.GetValue() & 0xFF, 0xFFu);
    // The accessors are plain shifts: the alpha and hue ride along above.
    EXPECT_EQ(c.GetHue(), 0xFF55u);

    GColor red(0xFFFF0000);
    EXPECT_EQ(red.SetValue(0x80), 0xFF800000u);
    EXPECT_EQ(red.mColor, 0xFF800000u);
    EXPECT_EQ(red.SetSaturation(0), 0xFF808080u);
    GColor blue(0xFF0000FF);
    EXPECT_EQ(blue.SetHue(0), 0xFFFF0000u);
}

// ---------------------------------------------------------------- blending

TEST(ColorBlend, CompositesSourceOverDestination) {
    struct Case {
        uint32_t dest, source, result;
    } cases[] = {
        {0xFF123456, 0xFFFFFFFF, 0xFFFFFFFF},  // opaque white wins
        {0x80000000, 0xFFFFFFFF, 0xFFFFFFFF},
        {0xFF123456, 0x00FFFFFF, 0xFF123456},  // transparent source: unchanged
        {0x00123456, 0x80402010, 0x80402010},  // transparent destination: the source
        {0xFF808080, 0x80202020, 0xFF5F5F5F},  // k = 127/255: 127*128/255 + 32 = 95.7
        {0xFFFFFFFF, 0x80FFFFFF, 0xFFFFFFFF},  // capped at 1.0
        {0x80C80000, 0x40000040, 0x9F950040},  // alpha 1 - (191/255)(127/255)
    };
    for (const Case& c : cases) {
        GColor d(c.dest);
        GColor blended = d.Blended(GColor(c.source));
        EXPECT_EQ(blended.mColor, c.result) << std::hex << c.dest << " " << c.source;
        EXPECT_EQ(d.mColor, c.dest) << "Blended leaves the colour alone";
        EXPECT_EQ(d.Blend(GColor(c.source)).mColor, c.result);
        EXPECT_EQ(d.mColor, c.result);
    }
}

// ---------------------------------------------------------------- slots and records

TEST_F(ColorToolkit, SlotNamesAndDefaults) {
    const char* names[] = {"CLRS_NORMAL",     "CLRS_FOCUS",      "CLRS_DISABLED",
                           "CLRS_SELECTED",   "CLRS_BACKGROUND", "CLRS_EDGE",
                           "CLRS_EDGEHILITE", "CLRS_EDGESHADOW", "CLRS_DROPSHADOW",
                           "CLRS_CARET",      "CLRS_DIVIDOR",    "CLRS_HILITE"};
    const uint32_t defaults[] = {0xFF7F7F7F, 0xFF7F7F7F, 0xFF7F7F7F, 0xFF7F7F7F,
                                 0xFFFFFFFF, 0xFF000000, 0xFFECECEC, 0xFF3F3F3F,
                                 0xFF000000, 0xFF000000, 0xFF000000, 0x7F7F7FFF};
    for (int i = 0; i < GUI_PALETTE_COLORS; ++i) {
        EXPECT_EQ(Text(GUI_GetColorSlotName(i)), names[i]);
        EXPECT_EQ(GUI_GetDefaultSlotColor(i), defaults[i]) << i;
    }
    for (int slot : {-1, 12, 1000}) {
        EXPECT_TRUE(GUI_GetColorSlotName(slot).IsEmpty()) << slot;
        EXPECT_EQ(GUI_GetColorSlotNameA(slot), nullptr);
        EXPECT_EQ(GUI_GetDefaultSlotColor(slot), 0u);
    }
}

TEST_F(ColorToolkit, PaletteHandlesCopiesAndAssignment) {
    EXPECT_EQ(kFirstPaletteHandle, 4u);
    GPalette a;
    GPalette b;
    EXPECT_EQ(b.mHandle, a.mHandle + 4);
    EXPECT_EQ(a.mHandle % 4, 0u);
    for (int i = 0; i < GUI_PALETTE_COLORS; ++i) EXPECT_EQ(a.mColors[i], GUI_GetDefaultSlotColor(i));
    EXPECT_TRUE(a.mName.IsEmpty());

    a.mName = "Menu";
    a.mColors[CLRS_CARET] = 0xFF00FF00;
    GPalette copy(a);
    EXPECT_EQ(copy.mHandle, b.mHandle + 4) << "a copy is a new palette";
    EXPECT_EQ(Text(copy.mName), "Menu");
    EXPECT_EQ(copy.mColors[CLRS_CARET], 0xFF00FF00u);

    GHandle kept = b.mHandle;
    b = a;
    EXPECT_EQ(b.mHandle, kept);
    EXPECT_EQ(Text(b.mName), "Menu");
    EXPECT_EQ(b.mColors[CLRS_CARET], 0xFF00FF00u);
}

TEST_F(ColorToolkit, FontEntryHandlesNeverMeetPaletteHandles) {
    EXPECT_EQ(kFirstFontHandle, 1u);
    GFontEntry a;
    GFontEntry b;
    EXPECT_EQ(b.mHandle, a.mHandle + 4);
    EXPECT_EQ(a.mHandle % 4, 1u);
    a.mName = "Title";
    EXPECT_EQ(Text(a.mName), "Title");
}

// ---------------------------------------------------------------- case partner

TEST(CharToLower, LatinLettersSwapCase) {
    struct Case {
        int ch, partner;
    } cases[] = {
        {'A', 'a'}, {'Z', 'z'}, {'a', 'A'}, {'z', 'Z'}, {192, 224}, {214, 246}, {216, 248},
        {222, 254}, {224, 192}, {254, 222},
        // Not letters: the multiplication and division signs, digits, 255.
        {215, 0},   {247, 0},   {'0', 0},   {'@', 0},   {'[', 0},   {255, 0},   {0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(GUI_CharToLower(c.ch), c.partner) << c.ch;
}

// ---------------------------------------------------------------- measuring

// Builds "FNTF" records: 128-byte header, glyph table, kerning data and a
// small glyph sheet (shape header and 4-bit pixels).
struct FontBuilder {
    struct G {
        int code, width, height, advance, left, top;
        std::vector<std::pair<int, int>> kerning;  // (previous, adjustment)
    };
    std::vector<G> glyphs;
    bool wide = false;  // 16-byte glyph records
    int line0 = 12, line1 = 4;
    float hs = 1.0f, vs = 1.0f;

    std::vector<uint8_t> Build() const {
        std::vector<uint8_t> out(128, 0);
        memcpy(out.data(), "FNTF", 4);
        put16(out, 10, uint16_t(glyphs.size()));
        put32(out, 12, wide ? 0x40000u : 0u);
        out[18] = uint8_t(line0);
        out[19] = uint8_t(line1);
        put32(out, 20, 128);
        memcpy(out.data() + 56, &hs, 4);
        memcpy(out.data() + 60, &vs, 4);
        int size = wide ? 16 : 12;
        std::vector<uint8_t> kern(4, 0);
        uint32_t pairs = 0;
        for (const G& g : glyphs) {
            size_t at = out.size();
            out.resize(at + size, 0);
            put16(out, at, uint16_t(g.code));
            out[at + 2] = uint8_t(g.width);
            out[at + 3] = uint8_t(g.height);
            out[at + 9] = uint8_t(int8_t(g.left));
            out[at + 10] = uint8_t(int8_t(g.top));
            out[at + 11] = uint8_t(g.kerning.size());
            if (wide) {
                put16(out, at + 12, uint16_t(pairs));
                put16(out, at + 14, uint16_t(int16_t(g.advance)));
            } else {
                out[at + 8] = uint8_t(int8_t(g.advance));
            }
            for (auto& k : g.kerning) {
                size_t p = kern.size();
                kern.resize(p + 4, 0);
                put16(kern, p, uint16_t(k.first));
                kern[p + 2] = uint8_t(int8_t(k.second));
                kern[p + 3] = wide ? 0 : uint8_t(g.code);
                ++pairs;
            }
        }
        put32(kern, 0, pairs);
        while (out.size() % 4) out.push_back(0);
        put32(out, 24, uint32_t(out.size()));
        out.insert(out.end(), kern.begin(), kern.end());
        while (out.size() % 16) out.push_back(0);
        size_t sheet = out.size();
        put32(out, 28, uint32_t(sheet));
        out.resize(sheet + 16 + 16 * 16 / 2, 0);  // 16 x 16 texels, 4 bits each
        out[sheet] = 0x79;
        put16(out, sheet + 4, 16);
        put16(out, sheet + 6, 16);
        put32(out, 4, uint32_t(out.size()));
        return out;
    }
    static void put16(std::vector<uint8_t>& v, size_t at, uint16_t x) { memcpy(&v[at], &x, 2); }
    static void put32(std::vector<uint8_t>& v, size_t at, uint32_t x) { memcpy(&v[at], &x, 4); }
};

struct Box {
    float left, top, width, height;
};

const FONTDATA* Checked(const std::vector<uint8_t>& record) {
    const FONTDATA* font = reinterpret_cast<const FONTDATA*>(record.data());
    EXPECT_TRUE(FONT_check(font, uint32_t(record.size())));
    return font;
}

Box Measure(std::vector<uint8_t> record, const char* text, float hs = 0, float vs = 0) {
    if (hs) memcpy(&record[56], &hs, 4);
    if (vs) memcpy(&record[60], &vs, 4);
    Box b{-1, -1, -1, -1};
    MeasureTextBounds(Checked(record), text, &b.left, &b.top, &b.width, &b.height);
    return b;
}

// A small font: space, 'A' (kerned after 'V'), 'V', '!', glyph 127.
FontBuilder SmallFont(bool wide) {
    FontBuilder f;
    f.wide = wide;
    f.glyphs = {
        {' ', 0, 0, 4, 0, 0, {}},
        {'!', 2, 10, 3, 1, 2, {}},
        {'A', 8, 10, 9, 0, 2, {{'V', -2}}},
        {'V', 8, 10, 9, 1, 2, {}},
        {127, 6, 8, 7, 0, 4, {}},
    };
    return f;
}

TEST(MeasureTextBounds, BoxesOfStrings) {
    for (bool wide : {false, true}) {
        std::vector<uint8_t> font = SmallFont(wide).Build();
        struct Case {
            const char* text;
            Box box;
        } cases[] = {
            {"", {0, 0, 0, 0}},
            {"A", {0, 2, 8, 10}},
            {"!", {1, 2, 2, 10}},
            // V at 1..9, then A kerned by -2: pen 9, left 9 - 2 = 7, right 15.
            {"VA", {1, 2, 14, 10}},
            // Without the kerning pair: A at 9..17.
            {"AV", {0, 2, 18, 10}},
            // A blank's box reaches over its advance: 9 + 0 + 4.
            {"A ", {0, 0, 13, 12}},
            // Lower case falls back to its capital.
            {"a", {0, 2, 8, 10}},
            // Unknown characters take glyph 127.
            {"#", {0, 4, 6, 8}},
            // Line feed: x back to 0, y down by the line height (12 + 4).
            {"A\n!", {0, 2, 8, 26}},
        };
        for (const Case& c : cases) {
            Box b = Measure(font, c.text);
            EXPECT_FLOAT_EQ(b.left, c.box.left) << c.text << " wide " << wide;
            EXPECT_FLOAT_EQ(b.top, c.box.top) << c.text << " wide " << wide;
            EXPECT_FLOAT_EQ(b.width, c.box.width) << c.text << " wide " << wide;
            EXPECT_FLOAT_EQ(b.height, c.box.height) << c.text << " wide " << wide;
        }
    }
}

TEST(MeasureTextBounds, ScalesAndSkippedCharacters) {
    FontBuilder f = SmallFont(false);
    // Without glyph 127 an unknown character is skipped entirely.
    f.glyphs.pop_back();
    std::vector<uint8_t> font = f.Build();
    Box skipped = Measure(font, "#A#");
    EXPECT_FLOAT_EQ(skipped.left, 0);
    EXPECT_FLOAT_EQ(skipped.width, 8);
    Box none = Measure(font, "###");
    EXPECT_FLOAT_EQ(none.width, 0);
    EXPECT_FLOAT_EQ(none.height, 0);

    // Scales multiply every glyph value; the line step is truncated.
    Box scaled = Measure(font, "A\n!", 2.0f, 1.5f);
    EXPECT_FLOAT_EQ(scaled.left, 0);
    EXPECT_FLOAT_EQ(scaled.width, 16);
    EXPECT_FLOAT_EQ(scaled.top, 3);
    // Line 16 x 1.5 = 24; '!' bottom 24 + 1.5 x 12 = 42; 42 - 3.
    EXPECT_FLOAT_EQ(scaled.height, 39);
    Box truncated = Measure(font, "\n!", 1.0f, 1.3f);
    // Line 16 x 1.3 = 20.8, truncated to 20; top 20 + 2 x 1.3.
    EXPECT_FLOAT_EQ(truncated.top, 22.6f);
    // Null outputs, text and font are allowed.
    const FONTDATA* view = Checked(font);
    MeasureTextBounds(view, "A", nullptr, nullptr, nullptr, nullptr);
    MeasureTextBounds(view, nullptr, nullptr, nullptr, nullptr, nullptr);
    float w = -1;
    MeasureTextBounds(nullptr, "A", nullptr, nullptr, &w, nullptr);
    EXPECT_EQ(w, 0.0f);
}

TEST(MeasureTextBounds, DamagedRecordsNeverReachMeasuring) {
    auto warnings = std::make_unique<testsupport::WarningCapture>();
    std::vector<uint8_t> good = SmallFont(false).Build();
    // Kerning tables that run past the record are refused by the font
    // module's check, which every font passes before it is measured.
    std::vector<uint8_t> bad = good;
    uint32_t kerning;
    memcpy(&kerning, &bad[24], 4);
    FontBuilder::put32(bad, kerning, 0x7FFFFFFF);
    warnings->clear();
    EXPECT_FALSE(FONT_check(reinterpret_cast<const FONTDATA*>(bad.data()), uint32_t(bad.size())));
    std::vector<uint8_t> runs = SmallFont(true).Build();
    FontBuilder::put16(runs, 128 + 2 * 16 + 12, 0xFFFF);  // 'A'
    EXPECT_FALSE(FONT_check(reinterpret_cast<const FONTDATA*>(runs.data()), uint32_t(runs.size())));
    EXPECT_EQ(warnings->size(), 2u);
    warnings.reset();

    // Scales that are not numbers do not make the line step undefined.
    std::vector<uint8_t> nan = good;
    float q = __builtin_nanf("");
    memcpy(&nan[60], &q, 4);
    float w = -1, left = -1;
    MeasureTextBounds(Checked(nan), "A\nA\n", nullptr, nullptr, &w, nullptr);
    EXPECT_FLOAT_EQ(w, 8);

    // Line steps too large for an int add up without overflowing.
    std::vector<uint8_t> tall = good;
    float huge = 3.0e9f;
    memcpy(&tall[60], &huge, 4);
    MeasureTextBounds(Checked(tall), "\n\n\n\nA", &left, nullptr, &w, nullptr);
    EXPECT_FLOAT_EQ(w, 8);
}

}  // namespace
