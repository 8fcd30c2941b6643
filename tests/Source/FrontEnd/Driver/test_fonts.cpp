// The fonts manager and the driver's text: the font list, sizes tried when a
// sheet is too large, the glyph-page cache, font records and their file,
// point sizes, measuring and drawing, and the number and time formats.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Source/Core/Game/GameRules.h"
#include "Source/Core/IniLayer.h"
#include "Source/Core/Text.h"
#include "tests/Source/FrontEnd/Driver/DriverTestEnv.h"
#include "tests/support/PrintCapture.h"
#include "tools/demo/demohangul.h"

namespace {

// Works on a copy because MakeNarrow converts the string in place and the argument is const. A
// null narrow pointer becomes "", so callers can compare the result directly.
std::string FontNarrow(const GUIStr& s) {
    GUIStr copy(s);
    copy.MakeNarrow();
    const char* p = copy.GetNarrow();
    return p ? p : "";
}

// Binary mode keeps each "\r\n" in the text exactly as given, on every platform.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// A file that cannot be opened reads as an empty string, not as an error. Callers find out from
// their next check, such as FONT_check or a search for a section.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

using Fonts = drivertest::Env;

// A demo font file as written, read for the figures the tests expect.
struct FontFile {
    // The bytes go into 32-bit words so that the cast to FONTDATA in Data() is aligned. A file
    // that fails FONT_check is recorded as a test failure, but construction goes on.
    explicit FontFile(const std::string& path) {
        const std::string bytes = ReadText(path);
        // Rounds up to whole words: a file of 10 bytes takes (10 + 3) / 4 = 3 words, the last one
        // padded with zeros.
        words.resize((bytes.size() + 3) / 4);
        // An empty vector may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!bytes.empty()) std::memcpy(words.data(), bytes.data(), bytes.size());
        EXPECT_TRUE(FONT_check(Data(), uint32_t(bytes.size()))) << path;
    }
    const FONTDATA* Data() const { return reinterpret_cast<const FONTDATA*>(words.data()); }
    const FONTGLYPH* Glyph(int code) const { return FONT_getglyph(Data(), code); }
    // The line-height byte, else the height: what a point size is measured against.
    int Line() const { return Data()->lineheight ? Data()->lineheight : FONT_height(Data()); }
    // The ink of a line of text at scale 1, pen from (0, 0).
    GRect Ink(const char* text) const {
        // x is the pen and previous the code of the last character that had a glyph, 0 before the
        // first. l, t, r and b are the edges of the ink so far.
        int x = 0, previous = 0, l = 0, t = 0, r = 0, b = 0;
        bool placed = false;
        for (; *text; ++text) {
            const FONTGLYPH* g = Glyph(static_cast<unsigned char>(*text));
            // A character without a glyph neither moves the pen nor changes previous, so the next
            // glyph is kerned against the last one actually placed.
            if (!g) continue;
            x += FONT_kerning(Data(), g, previous);
            const int gl = x + g->xoffset, gt = g->yoffset, gr = gl + g->width, gb = gt + g->height;
            // The first glyph sets the box outright. Starting from the zeros would stretch the ink
            // back to the pen's origin: a first glyph at x offset 2 would give a left edge of 0
            // instead of 2.
            if (!placed) l = gl, t = gt, r = gr, b = gb;
            l = std::min(l, gl), t = std::min(t, gt), r = std::max(r, gr), b = std::max(b, gb);
            placed = true;
            // The advance moves only the pen. It is not part of the ink, so blank space after the
            // last glyph does not widen the result.
            x += FONT_advance(Data(), g);
            previous = static_cast<unsigned char>(*text);
        }
        // Text in which no character has a glyph leaves all four edges at 0 and gives an empty
        // rectangle at the origin.
        return GRect(l, t, r - l, b - t);
    }
    std::vector<uint32_t> words;
};

// A record's style names in the toolkit's font file.
std::string RecordStyle(const std::string& gdc, const std::string& record) {
    // Cuts out one section, from its header to the next line that starts with "[", or to the end
    // of the text for the last one. The result keeps the "style=" key and stops before the
    // carriage return. A missing record and a record without a style both give "".
    const size_t at = gdc.find("[" + record + "]");
    if (at == std::string::npos) return "";
    const size_t end = gdc.find("\n[", at);
    const std::string section = gdc.substr(at, end == std::string::npos ? std::string::npos : end - at);
    const size_t style = section.find("style=");
    return style == std::string::npos ? "" : section.substr(style, section.find('\r', style) - style);
}

// Each test hears its damaged files afresh, however it ends.
struct FreshDataFaults {
    // A damaged file is reported once until the faults are forgotten. Clearing on entry lets a
    // test count its own reports, and clearing on exit keeps them from silencing a later test that
    // damages a file of the same name.
    FreshDataFaults() { PRINT_forgetdatafaults(); }
    ~FreshDataFaults() { PRINT_forgetdatafaults(); }
};

// Sections 0, 2 and 4 become entries 0, 1 and 2: section 1 is absent, section 3 names no file and
// section 5's name is too long. Entry numbers are therefore positions in the list, not the numbers
// in the section names.
TEST_F(Fonts, TheListNumbersTheSectionsThatNameAFileWithoutGaps) {
    WriteText("FRONTEND/fonts.ini",
              "[font0]\r\nfontfile=Editor\r\n\r\n[font2]\r\nfontfile=Title24\r\nwhen=2\r\npatchwork=1\r\n"
              "[font3]\r\nwhen=1\r\n"
              "[font4]\r\nfontfile=ABCDEFGHIJKLMNOPQRSTUVWXYZ0\r\n"
              "[font5]\r\nfontfile=ABCDEFGHIJKLMNOPQRSTUVWXYZ01\r\n");
    FontsManager fonts;
    fonts.ReadFontList();
    ASSERT_EQ(fonts.GetCount(), 3);
    EXPECT_STREQ(fonts.GetFontName(0), "Editor.ffn");
    EXPECT_STREQ(fonts.GetFontName(1), "Title24.ffn");
    EXPECT_EQ(fonts.GetEntry(1)->when, 2);
    EXPECT_TRUE(fonts.GetEntry(1)->patchwork);
    // 27 characters fit the name field with ".ffn"; 28 are refused, never cut.
    EXPECT_STREQ(fonts.GetFontName(2), "ABCDEFGHIJKLMNOPQRSTUVWXYZ0.ffn");
    // With three entries, 3 is the first index past the end. Out-of-range indices, negative ones
    // included, give null or a scale of 0.
    EXPECT_EQ(fonts.GetFontName(3), nullptr);
    EXPECT_EQ(fonts.GetFont(-1), nullptr);
    EXPECT_EQ(fonts.GetLoadScale(7), 0.0f);
    // Outside Korean a patchwork font is drawn by the font module.
    ASSERT_NE(fonts.GetFont(1), nullptr);
    // The flag was true straight after the list was read. It is cleared by the GetFont call above,
    // so these checks hold only after that call.
    EXPECT_FALSE(fonts.GetEntry(1)->patchwork);
    EXPECT_EQ(fonts.GetGlyphCache(1), nullptr);
}

// A damaged entry of the font list is said once on the alert channel, naming
// the file, the entry and what the list does instead; the others still load.
TEST_F(Fonts, EachDamagedFontListValueIsNamedOnceWithWhatTheListDoesInstead) {
    FreshDataFaults fresh;
    const struct {
        const char* entry;  // [font1]'s keys
        const char* said;
        int count;
    } rows[] = {
        {"fontfile=ABCDEFGHIJKLMNOPQRSTUVWXYZ01\r\n",
         "[font1] fontfile \"ABCDEFGHIJKLMNOPQRSTUVWXYZ01...\" is longer than 27 characters; that font is left out", 1},
        {"fontfile=Title24\r\npatchwork=yes\r\n", "[font1] patchwork is not a number; 0 is used", 2},
        {"fontfile=Title24\r\nwhen=race\r\n", "[font1] when is not a number; 0 is used", 2},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.entry);
        WriteText("FRONTEND/fonts.ini", std::string("[font0]\r\nfontfile=Editor\r\n[font1]\r\n") + r.entry);
        // Each row rewrites the same path, so a cached copy of the previous row's file must be
        // dropped or it would be read again.
        ReleaseAllCachedIniFiles();
        PRINT_forgetdatafaults();
        testsupport::WarningCapture warnings;
        testsupport::DeviceCapture alert(PRINTDEV_CONSOLE, PRINTCH_ALERT);
        testsupport::DeviceCapture general(PRINTDEV_DEBUGGER, PRINTCH_GENERAL);
        // A second manager reads the same damaged list and must fall back the same way without
        // saying it again.
        for (int read = 0; read < 2; ++read) {
            FontsManager fonts;
            fonts.ReadFontList();
            EXPECT_EQ(fonts.GetCount(), r.count);
            EXPECT_STREQ(fonts.GetFontName(0), "Editor.ffn");
            // The row whose name is too long leaves only [font0], so there is no entry 1 to look
            // at.
            if (r.count > 1) {
                EXPECT_FALSE(fonts.GetEntry(1)->patchwork);
                EXPECT_EQ(fonts.GetEntry(1)->when, 0);
            }
        }
        // One message in total for both reads. The two checks after it make sure that nothing also
        // reached the general channel or a warning.
        ASSERT_EQ(alert.size(), 1u) << alert.takeText();
        EXPECT_TRUE(alert.contains({"fonts.ini", r.said})) << alert[0];
        EXPECT_TRUE(general.empty()) << general.front();
        EXPECT_TRUE(warnings.empty()) << warnings.front();
    }
}

// The digits at the end of a face's name are its size, and smaller sizes are tried in turn. Face16
// and Face15 are both too wide and there is no Face14, so the search passes over a misfit and a
// gap before it settles on Face13.
TEST_F(Fonts, ASheetTooLargeTakesTheNextSmallerSizeThatFits) {
    std::string error;
    // "Face16" has a sheet wider than allowed; "Face13" fits.
    FntfFont big = demofonts::MakeFace(2, false);
    // Packed 512 wide, twice the limit of 256 set below, so the same face serves for each file
    // that must not fit.
    PackFntfSheet(&big, 512, &error);
    ASSERT_TRUE(WriteFntfFile("FRONTEND/Face16.ffn", big, &error)) << error;
    ASSERT_TRUE(WriteFntfFile("FRONTEND/Face15.ffn", big, &error)) << error;
    ASSERT_TRUE(WriteFntfFile("FRONTEND/Face13.ffn", demofonts::MakeFace(1, false), &error)) << error;
    ASSERT_TRUE(WriteFntfFile("FRONTEND/Wide.ffn", big, &error)) << error;
    WriteText("FRONTEND/fonts.ini",
              "[font0]\r\nfontfile=Face16\r\n[font1]\r\nfontfile=Wide\r\n[font2]\r\nfontfile=Missing12\r\n");
    // The limit is static and outlasts this manager, so it is put back to 0, 0 at the end. Only
    // EXPECT checks stand between the two calls, so a failed check cannot skip the reset.
    FontsManager::SetMaxSheetSize(256, 256);
    FontsManager fonts;
    fonts.ReadFontList();
    EXPECT_NE(fonts.GetFont(0), nullptr);
    // The text is drawn from the 16 face's substitute, so the scale records the ratio of the
    // sizes: 13 / 16 = 0.8125.
    EXPECT_FLOAT_EQ(fonts.GetLoadScale(0), 13.0f / 16.0f);
    EXPECT_EQ(fonts.GetFont(1), nullptr) << "no digits: size 20, never retried";
    EXPECT_EQ(fonts.GetFont(2), nullptr);
    FontsManager::SetMaxSheetSize(0, 0);
}

// Each case takes a good file and overwrites one header field, at the byte offset given, with a
// value far beyond what the file holds. All the cases share one font list, with a sound face last.
TEST_F(Fonts, BrokenFontFilesAreRefusedAtLoad) {
    std::string error;
    Bytes good;
    ASSERT_TRUE(BuildFntf(demofonts::MakeFace(1, false), &good, &error)) << error;
    struct Case {
        const char* name;
        size_t offset;
        uint32_t value;
    } cases[] = {
        {"GlyphTable", 20, 0x7FFFFFF0u},
        {"Sheet", 28, 0x7FFFFFF0u},
        {"Count", 10, 0xFFFFu},
        {"Size", 4, 0xFFFFFFu},
    };
    std::string ini;
    for (size_t i = 0; i < std::size(cases); ++i) {
        Bytes bad = good;
        // The count is a 16-bit field. Copying four bytes here as for the others would also
        // overwrite the flags that start at byte 12, and the file could then be refused for
        // another reason.
        if (cases[i].offset == 10)
            bad[10] = 0xFF, bad[11] = 0xFF;
        else
            std::memcpy(&bad[cases[i].offset], &cases[i].value, 4);
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the fonts manager opens it.
        std::ofstream(std::string("FRONTEND/") + cases[i].name + ".ffn", std::ios::binary)
            .write(reinterpret_cast<const char*>(bad.data()), std::streamsize(bad.size()));
        ini += "[font" + std::to_string(i) + "]\r\nfontfile=" + cases[i].name + "\r\n";
    }
    // A good face after them: what their text is drawn with.
    ini += "[font" + std::to_string(std::size(cases)) + "]\r\nfontfile=Title24\r\n";
    WriteText("FRONTEND/fonts.ini", ini);
    FreshDataFaults fresh;
    testsupport::WarningCapture warnings;
    testsupport::DeviceCapture said{PRINTDEV_CONSOLE, PRINTCH_ALERT};
    FontsManager fonts;
    fonts.ReadFontList();
    // Asked for again and again, as every frame that draws their text does.
    for (int pass = 0; pass < 3; ++pass)
        for (size_t i = 0; i < std::size(cases); ++i) {
            EXPECT_EQ(fonts.GetFont(int(i)), nullptr) << cases[i].name;
            // The sound face follows the four broken ones, so its index equals their number, 4,
            // and each broken font is drawn with it.
            EXPECT_EQ(fonts.GetDrawnFace(int(i)), int(std::size(cases))) << cases[i].name;
        }
    EXPECT_TRUE(warnings.empty()) << "no assertion box for a damaged file";
    const std::vector<std::string> lines = said.take();
    for (size_t i = 0; i < std::size(cases); ++i) {
        int reports = 0;
        // A line counts only if it names both the broken file and Title24.ffn, its replacement.
        // Three passes over the fonts must still leave exactly one such line for each.
        for (const std::string& line : lines)
            reports += line.find(std::string(cases[i].name) + ".ffn") != std::string::npos &&
                       line.find("Title24.ffn") != std::string::npos;
        EXPECT_EQ(reports, 1) << cases[i].name << ": refused once, reported once, naming what draws instead";
    }
}

// Puts the language back however a test ends.
struct KoreanRun {
    // 6 is the language index under which patchwork fonts go through the glyph cache. The index is
    // a global, so the destructor restores it even when an ASSERT leaves the test early.
    KoreanRun() : saved(LanguageIndex) { LanguageIndex = 6; }
    ~KoreanRun() { LanguageIndex = saved; }
    int saved;
};

TEST_F(Fonts, AKoreanFontWhoseSheetClaimsMoreRowsThanItsFileHoldsIsRefused) {
    KoreanRun korean;
    FreshDataFaults fresh;
    std::error_code ec;
    std::filesystem::create_directories("FRONTEND/Korean", ec);
    std::string error;
    Bytes record;
    ASSERT_TRUE(BuildFntf(demohangul::MakeFace(2, false), &record, &error)) << error;
    uint32_t sheet = 0;
    // The header holds the sheet's offset at byte 28. The sheet's own row count lies 6 bytes into
    // the sheet and is patched next.
    std::memcpy(&sheet, &record[28], 4);
    // A sheet of 0x7000 rows in a file of a few hundred, and a glyph down
    // there, inside the rows the sheet claims.
    const uint16_t rows = 0x7000, row = 0x6F00;
    std::memcpy(&record[sheet + 6], &rows, 2);
    uint32_t flags = 0;
    std::memcpy(&flags, &record[12], 4);
    // The glyph table is taken to start at byte 128, with records of 12 or 16 bytes depending on
    // the flag. Record 5 is then at 128 + 60 = 188 or 128 + 80 = 208, and its row on the sheet is
    // 6 bytes further in.
    const size_t glyph = 128 + 5 * ((flags & FONT_FLAG_GLYPH16) ? 16 : 12);
    // Row 0x6F00 is below the claimed 0x7000, so the glyph agrees with its sheet. Only comparing
    // the sheet with the real size of the file shows that the pixels are not there.
    std::memcpy(&record[glyph + 6], &row, 2);
    std::ofstream("FRONTEND/Korean/Tall.ffn", std::ios::binary)
        .write(reinterpret_cast<const char*>(record.data()), std::streamsize(record.size()));
    WriteText("FRONTEND/fonts.ini", "[font0]\r\nfontfile=Tall\r\npatchwork=1\r\n");
    testsupport::DeviceCapture said{PRINTDEV_CONSOLE, PRINTCH_ALERT};
    FontsManager fonts;
    fonts.ReadFontList();
    EXPECT_EQ(fonts.GetFont(0), nullptr);
    EXPECT_EQ(fonts.GetGlyphCache(0), nullptr);
    // Drawing with the refused font must do no harm, and neither this call nor the GetFont after
    // it may add a second report.
    fonts.DrawStringW(0, driver->GetViewport(), 10, 10, u"Hi \uD55C");
    EXPECT_EQ(fonts.GetFont(0), nullptr);
    int reports = 0;
    for (const std::string& line : said.take()) reports += line.find("Tall.ffn") != std::string::npos;
    EXPECT_EQ(reports, 1);
}

// A font record built in memory, kept 4-byte aligned.
struct BuiltFont {
    // The file is rounded up to whole words for alignment, while size keeps the exact byte count
    // that FONT_check is given. Tests must look at ok before they use get().
    explicit BuiltFont(const FntfFont& face) {
        Bytes bytes;
        std::string error;
        ok = BuildFntf(face, &bytes, &error);
        storage.resize((bytes.size() + 3) / 4);
        std::memcpy(storage.data(), bytes.data(), bytes.size());
        size = uint32_t(bytes.size());
        ok = ok && FONT_check(get(), size);
    }
    FONTDATA* get() { return reinterpret_cast<FONTDATA*>(storage.data()); }
    std::vector<uint32_t> storage;
    uint32_t size = 0;
    bool ok = false;
};

// n small glyphs from code 0x100 on.
FntfFont ManyGlyphs(int n) {
    // Codes run without gaps from 0x100 to 0x100 + n - 1. Each glyph is 4 x 4, so it needs exactly
    // 16 pixels.
    FntfFont face;
    for (int i = 0; i < n; ++i) {
        FntfGlyph g;
        g.code = 0x100 + i;
        g.width = 4, g.height = 4, g.advance = 5;
        g.pixels.assign(16, 15);
        face.glyphs.push_back(g);
    }
    face.lineHeight = 6;
    face.height = 6;
    PackFntfSheet(&face, 256);
    return face;
}

// The font has 300 glyphs for 256 slots, so the cache must overflow. The front of the use list is
// the glyph used last and the back is the next to give up its slot.
TEST_F(Fonts, TheGlyphCacheGivesWayLeastRecentlyUsedFirst) {
    BuiltFont font(ManyGlyphs(300));
    ASSERT_TRUE(font.ok);
    GlyphPageCache cache(font.get());
    ASSERT_EQ(cache.GetSlotCount(), 256) << "one page of 16 x 16 cells";
    // Fills every slot. Afterwards 0x1FF is at the front of the use list and 0x100 at the back,
    // next to go.
    for (int i = 0; i < 256; ++i) cache.CacheGlyph(font.get(), 0x100 + i);
    // A hit moves the first glyph to the front; the next new glyph takes
    // the slot of the least recently used one, the second.
    cache.CacheGlyph(font.get(), 0x100);
    EXPECT_EQ(cache.GetSlot(cache.GetUseList().front()).code, 0x100);
    EXPECT_EQ(cache.GetSlot(cache.GetUseList().back()).code, 0x101);
    cache.CacheGlyph(font.get(), 0x100 + 256);
    EXPECT_EQ(cache.GetSlot(cache.GetUseList().front()).code, 0x100 + 256);
    bool first = false, second = false;
    // Looks through the slots themselves, not the use list, to show that 0x101 has really been
    // overwritten and 0x100 kept.
    for (int i = 0; i < cache.GetSlotCount(); ++i) {
        first = first || cache.GetSlot(i).code == 0x100;
        second = second || cache.GetSlot(i).code == 0x101;
    }
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
    // Codes outside the table find no slot.
    EXPECT_EQ(cache.FindSlot(font.get(), 5), nullptr);
    // The table covers 0x100 to 0x22B, so 5 lies before its first code and 0xFFFF after its last.
    EXPECT_EQ(cache.FindSlot(font.get(), 0xFFFF), nullptr);

    // A string of more distinct characters than slots draws only those
    // still cached once the whole string has been cached.
    std::u16string text;
    // 260 characters are 4 more than the slots. The last four take the places of 0x100 to 0x103,
    // which leaves 0x104 to 0x203, exactly 256 glyphs.
    for (int i = 0; i < 260; ++i) text += char16_t(0x100 + i);
    GlyphPageCache drawer(font.get());
    drawer.DrawString(font.get(), driver->GetViewport(), 0, 0, text.c_str());
    int drawn = 0;
    for (int i = 0; i < drawer.GetSlotCount(); ++i) drawn += drawer.GetSlot(i).code >= 0x104 ? 1 : 0;
    EXPECT_EQ(drawn, 256);
}

TEST_F(Fonts, CacheCellsHoldTheTallestGlyphAndItsPixels) {
    FntfFont face = demofonts::MakeFace(1, false);
    face.glyphs[5].height = 40;  // '%', not the last glyph
    // The pixels must match the new height, and the sheet must be packed again because the old
    // glyph positions no longer fit.
    face.glyphs[5].pixels.assign(size_t(face.glyphs[5].width) * 40, 15);
    PackFntfSheet(&face, 256);
    BuiltFont font(face);
    ASSERT_TRUE(font.ok);
    GlyphPageCache cache(font.get());
    EXPECT_EQ(cache.GetCellWidth(), 16);
    // The cell height comes from the tallest glyph anywhere in the font, here 40.
    EXPECT_EQ(cache.GetCellHeight(), 40);
    cache.CacheGlyph(font.get(), '%');
    const GlyphPageCache::Slot& percent = cache.GetSlot(cache.GetUseList().front());
    EXPECT_EQ(percent.height, 40) << "not cut to a shorter cell";
    cache.CacheGlyph(font.get(), 'A');
    const GlyphPageCache::Slot& a = cache.GetSlot(cache.GetUseList().front());
    // 'A' starts with an empty row of its cell, then ink in its first column.
    EXPECT_EQ(cache.PagePixel(a.page, a.cellX, a.cellY + 1), 0xFFFFu);
    // The top four bits of a page pixel are its alpha. Only they are compared, so the colour under
    // a transparent pixel does not matter.
    EXPECT_EQ(cache.PagePixel(a.page, a.cellX + 2, a.cellY + 1) >> 12, 0) << "transparent";
}

TEST_F(Fonts, RecordsComeFromTheFontFileAndGoBackWithTheirValues) {
    // Read before anything is saved, so the expected styles come from the same file that the
    // driver's records were loaded from.
    const std::string gdc = ReadText("system/fonts.gdc");
    const std::string headingStyle = RecordStyle(gdc, "Heading");
    ASSERT_NE(headingStyle, "") << "the heading has a style";
    EXPECT_EQ(driver->EnumFonts(nullptr, nullptr, 0), 0) << "no callback";
    int count = 0;
    // The callback is a plain function without captures, so the counter travels through the user
    // pointer.
    driver->EnumFonts([](const GUIStr&, GHandle, void* n, uintptr_t) { ++*static_cast<int*>(n); }, &count, 0);
    EXPECT_EQ(count, 5) << "Body, Heading, Gauge, Small and Countdown";
    const GHandle body = driver->GetFont(GUIStr("Body")), heading = driver->GetFont(GUIStr("Heading"));
    const GHandle small = driver->GetFont(GUIStr("Small"));
    ASSERT_NE(body, 0u);
    ASSERT_NE(heading, 0u);
    ASSERT_NE(small, 0u);
    int bold = 0, shadow = 0, underline = 0, size = 0;
    GUIStr face;
    ASSERT_EQ(driver->GetFontInfo(heading, &size, &bold, nullptr, &underline, &shadow, nullptr, &face, nullptr,
                                  nullptr),
              1);
    EXPECT_EQ(bold, headingStyle.find("FEF_BOLD") != std::string::npos ? 1 : 0) << headingStyle;
    EXPECT_EQ(shadow, 1) << headingStyle;
    EXPECT_EQ(underline, 0) << headingStyle;
    EXPECT_EQ(FontNarrow(face), "Title24");
    ASSERT_EQ(driver->GetFontInfo(small, nullptr, nullptr, nullptr, &underline, nullptr, nullptr, &face, nullptr,
                                  nullptr),
              1);
    EXPECT_EQ(underline, 1);
    EXPECT_EQ(FontNarrow(face), "Editor") << "face names match regardless of case";

    // Faces.
    std::vector<std::string> faces;
    driver->EnumFontFaces([](const GUIStr& name, void* out, uintptr_t) {
        static_cast<std::vector<std::string>*>(out)->push_back(FontNarrow(name));
    }, &faces, 0);
    EXPECT_EQ(faces, (std::vector<std::string>{"Editor", "Title24"}));
    EXPECT_EQ(ZOLTDisplayDriver::FindFace(GUIStr("title24")), 1);
    // An unknown name gives 0, which is also the index of Editor, the first face. The result alone
    // does not tell the two apart.
    EXPECT_EQ(ZOLTDisplayDriver::FindFace(GUIStr("nothing")), 0);

    // Saving writes the face, both scales with 4 decimals and the style names.
    EXPECT_EQ(driver->SaveFont(GUIStr("Nobody")), FEDRV_NOTFOUND);
    // Sets italic and strikeout and drops the underline the record had. The face is given in
    // capitals to show that the file gets the listed spelling, Title24.
    ASSERT_EQ(driver->SetFontInfo(small, 12, 0, 1, 0, 0, 1, GUIStr("TITLE24")), 1);
    ASSERT_EQ(driver->SaveFont(GUIStr("Small")), FEDRV_OK);
    const std::string file = ReadText("system/fonts.gdc");
    const size_t at = file.find("[Small]");
    ASSERT_NE(at, std::string::npos);
    const std::string section = file.substr(at);
    EXPECT_NE(section.find("face=Title24"), std::string::npos) << section;
    EXPECT_NE(section.find("style=FEF_ITALIC|FEF_STRIKEOUT"), std::string::npos) << section;
    // Discards the records in memory, so the values checked below can only come from the file just
    // saved.
    driver->ReloadResources();
    const GHandle again = driver->GetFont(GUIStr("Small"));
    ASSERT_NE(again, 0u);
    EXPECT_NE(again, small) << "handles are never reused";
    ASSERT_EQ(driver->GetFontInfo(again, &size, nullptr, nullptr, nullptr, nullptr, nullptr, &face, nullptr, nullptr),
              1);
    EXPECT_EQ(FontNarrow(face), "Title24");
    EXPECT_EQ(size, 12);
}

TEST_F(Fonts, PointSizesBecomeScalesThatCoverFourThirdsOfAPixelPerPoint) {
    // A point size is measured against the face's line height: 18 points are 24 pixels.
    const FontFile title("FRONTEND/Title24.ffn");
    const int line = title.Line(), full = FONT_height(title.Data());
    ASSERT_GT(line, 0);
    // View space and screen have the same size, so a view unit is one pixel and the sizes below
    // can be compared directly.
    GUI_SetViewSpace(GRect(0, 0, 640, 480), GRect(0, 0, 640, 480));
    struct Case {
        int size;
        int pixels;  // the line at that size; 0: the face as drawn
    } cases[] = {{18, 24}, {27, 36}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const int pixels = c.pixels ? c.pixels : line;
        const GHandle h = driver->CreateFont(c.size, 1, 0, 0, 0, 0, GUIStr("Title24"), 0, 0);
        ASSERT_NE(h, 0u);
        int size = 0, lineHeight = 0, height = 0;
        driver->GetFontInfo(h, &size, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &lineHeight, &height);
        // Size 0 keeps the face at its own scale, and its point size is worked back from the line:
        // a line of 24 pixels would be 24 * 3 / 4 = 18 points. The tolerance of 1 allows for
        // rounding.
        EXPECT_NEAR(size, c.size ? c.size : line * 3 / 4, 1);
        EXPECT_NEAR(lineHeight, pixels, 1);
        EXPECT_NEAR(height, full * pixels / line, 1) << "the whole face at the same scale";
    }
    // Reuse finds the same unnamed record; without it, a new one.
    const GHandle a = driver->CreateFont(18, 0, 0, 1, 0, 0, GUIStr("Editor"), 0, 1);
    EXPECT_EQ(driver->CreateFont(18, 0, 0, 1, 0, 0, GUIStr("Editor"), 0, 1), a);
    EXPECT_NE(driver->CreateFont(18, 0, 0, 1, 0, 0, GUIStr("Editor"), 0, 0), a);
}

TEST_F(Fonts, TextIsMeasuredInViewUnitsAndDrawnAsOneRunPerPass) {
    GUI_SetViewSpace(GRect(0, 0, 640, 480), GRect(0, 0, 640, 480));
    // Size 0 draws the face at scale 1, which is what lets the measurements below equal the font
    // file's own figures.
    const GHandle h = driver->CreateFont(0, 0, 0, 0, 0, 0, GUIStr("Editor"), 0, 0);
    driver->SelectFont(h);
    const FontFile editor("FRONTEND/Editor.ffn");
    const FONTGLYPH* a = editor.Glyph('A');
    ASSERT_NE(a, nullptr);
    GRect rect;
    ASSERT_EQ(driver->MeasureText(GUIStr("AB"), &rect), 1);
    // The glyphs' ink, placed by their advances and kerning.
    EXPECT_EQ(rect, editor.Ink("AB"));
    EXPECT_GT(rect.width, a->width);
    EXPECT_EQ(driver->MeasureText(GUIStr(""), &rect), 0);
    GUIStr wide(u"\n\n");
    // Line breaks alone count as text, so the call succeeds, but they leave no ink and the
    // rectangle is empty. An empty string returns 0 instead.
    EXPECT_EQ(driver->MeasureText(wide, &rect), 1);
    EXPECT_EQ(rect, GRect(0, 0, 0, 0));
    GCharMetrics m{};
    ASSERT_EQ(driver->GetCharMetrics('A', &m), 1);
    EXPECT_EQ(m.mWidth, a->width);
    EXPECT_EQ(m.mAdvance, FONT_advance(editor.Data(), a));
    // Code 10, the line feed, is answered with the font's line metrics instead of a glyph's.
    ASSERT_EQ(driver->GetCharMetrics(10, &m), 1);
    EXPECT_EQ(m.mLineSpacing[0], editor.Data()->lineheight);
    EXPECT_EQ(m.mLineSpacing[1], editor.Data()->descent);
    EXPECT_EQ(driver->GetCharMetrics(5, &m), 0) << "codes below 32 find no glyph";

    // A drop-shadowed text: the shadow in black with the text's alpha, then
    // the text; each run of glyphs is one draw.
    driver->BeginFrame();
    const GHandle shadowed = driver->CreateFont(0, 0, 0, 0, 1, 0, GUIStr("Editor"), 0, 0);
    driver->SelectFont(shadowed);
    // Cleared after the frame has begun and the font is selected, so only the draws of the text
    // itself are counted.
    D3D8_CallLog().Clear();
    const GColor red(0x80FF0000u);
    GRect drawn;
    ASSERT_EQ(driver->DrawText(GUIStr("Hello %s%n"), 10, 20, &red, &drawn), 1);
    const auto draws = D3D8_CallLog().Filter("DrawIndexedPrimitiveUP");
    // Two draws for the whole string, one for the shadow pass and one for the text pass, however
    // many glyphs it has.
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(drawn.x, 10);
    // Measured on the screen and taken back to view units: within a unit of the file's figures.
    EXPECT_NEAR(drawn.width, editor.Ink("Hello %s%n").width, 1) << "the text as given, no format read from it";
    driver->EndFrame();
}

TEST_F(Fonts, ThousandsGetCommasAndTimesTheLanguagesSeparators) {
    const struct {
        int value;
        const char* text;
    } numbers[] = {{999, "999"},          {1000, "1,000"},          {-1000, "-1000"},       {1234567, "1,234,567"},
                   {0, "0"},              {1234567890, "1234,567,890"}, {999999, "999,999"}, {-5, "-5"}};
    for (const auto& n : numbers) EXPECT_EQ(FontNarrow(FormatIntegerWithCommas(n.value)), n.text) << n.value;

    // 3723 frames at 60 a second are 62.05 seconds, as 3 / 60 is 0.05. In the table, kind 2 shows
    // all of it as 1:02.05, kind 1 zeroes the hundredths and kind 0 the seconds.
    const int time = 3600 + 2 * 60 + 3;  // 1:02 and three 60ths
    const struct {
        int language;
        const char* kinds[3];
    } languages[] = {
        {0, {"1:00", "1:02.00", "1:02.05"}},       {1, {"1'00", "1'02\"00", "1'02\"05"}},
        {2, {"1:00", "1:02:00", "1:02:05"}},       {3, {"1'.00", "1'.02\".00", "1'.02\".05"}},
        {4, {"1:00", "1:02:00", "1:02:05"}},       {5, {"1:00", "1:02:00", "1:02:05"}},
        {6, {"1:00", "1:02:00", "1:02:05"}},       {9, {"1:00", "1:02.00", "1:02.05"}},
    };
    const int saved = LanguageIndex;
    for (const auto& l : languages) {
        LanguageIndex = l.language;
        for (int kind = 0; kind < 3; ++kind) {
            EXPECT_EQ(FontNarrow(FormatFrameTime(time, kind)), l.kinds[kind]) << l.language << " " << kind;
            // The sign is dropped: a negative time reads the same as its positive counterpart.
            EXPECT_EQ(FontNarrow(FormatFrameTime(-time, kind)), l.kinds[kind]) << "negative";
        }
        // Kinds run from 0 to 2, and 3 gives an empty string.
        EXPECT_EQ(FontNarrow(FormatFrameTime(time, 3)), "");
    }
    LanguageIndex = saved;
}

}  // namespace
