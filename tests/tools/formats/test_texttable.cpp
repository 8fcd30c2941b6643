// Text-table writer against the game's reader, in both formats and several
// languages; the writer's refusals.
#include "tools/formats/texttable.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Source/Core/Options.h"
#include "Source/Core/Text.h"
#include "Source/Core/TextKeys.h"
#include "nixa/filesys.h"
#include "nixa/print.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/TempDir.h"

namespace {

// Copies the table into a block from the FILESYS allocator and hands over that block instead of
// the test's own vector. Tests call FreeTextTable before they install the next table.
bool install(const Bytes& b, bool wide) {
    uint8_t* block = static_cast<uint8_t*>(FILESYS_alloc("table", int32_t(b.size()), 0));
    memcpy(block, b.data(), b.size());
    return InstallTextTable(block, uint32_t(b.size()), wide, "table");
}

// UTF-8 of what the reader gives for a number, from either table kind.
std::string readBack(int number) {
    const void* t = GetText(number);
    // A visible marker keeps a missing text apart from an empty one, which comes back as "".
    if (!t) return "<null>";
    std::string out;
    if (!IsTextTableWide()) {
        for (const unsigned char* p = static_cast<const unsigned char*>(t); *p; ++p) {
            // Latin-1 codes equal the first 256 code points, so a high byte becomes two UTF-8
            // bytes: 0xE8 gives C3 A8.
            if (*p < 0x80) out += char(*p);
            else out += {char(0xC0 | (*p >> 6)), char(0x80 | (*p & 0x3F))};
        }
        return out;
    }
    for (const char16_t* p = static_cast<const char16_t*>(t); *p; ++p) {
        uint32_t cp = *p;
        // A code point above 0xFFFF takes two units. D83C DFCE gives 0x10000 + 0xF000 + 0x3CE =
        // 0x1F3CE, and the extra step skips the second unit so that it is not read as a character.
        if (cp >= 0xD800 && cp < 0xDC00) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        }
        // Uses the shortest UTF-8 form for each range, as the samples do, so results can be
        // compared byte for byte.
        if (cp < 0x80) out += char(cp);
        else if (cp < 0x800) out += {char(0xC0 | (cp >> 6)), char(0x80 | (cp & 0x3F))};
        else if (cp < 0x10000) out += {char(0xE0 | (cp >> 12)), char(0x80 | ((cp >> 6) & 0x3F)), char(0x80 | (cp & 0x3F))};
        else
            out += {char(0xF0 | (cp >> 18)), char(0x80 | ((cp >> 12) & 0x3F)), char(0x80 | ((cp >> 6) & 0x3F)),
                    char(0x80 | (cp & 0x3F))};
    }
    return out;
}

// Characters of a UTF-8 text as the table counts them (16-bit units or bytes).
int units(const std::string& s, bool wide) {
    int n = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // Continuation bytes belong to a character that was counted at its first byte.
        if ((c & 0xC0) == 0x80) continue;
        // A lead byte from 0xF0 up starts a four-byte sequence, which needs a surrogate pair in
        // the wide table: the sample ending in " car" counts 2 + 4 = 6.
        n += (wide && c >= 0xF0) ? 2 : 1;
    }
    return n;
}

// The installed table is global state, so it is released both before and after each test, and no
// test sees another's texts.
class TextTableWriter : public ::testing::Test {
protected:
    void SetUp() override {
        FreeTextTable();
    }
    void TearDown() override { FreeTextTable(); }
    testsupport::WarningCapture warnings;
};

// Samples need at least two entries: the file test takes the first for 8-bit files and the second
// for wide ones.
struct Language {
    int index;
    bool narrowToo;  // the 8-bit table holds Latin-1 only
    std::vector<std::string> samples;
};

// Some literals are split because a hex escape swallows every hex digit after it: without the
// break, \xA7 followed by "ais" would read the a as a third digit. The last language has no 8-bit
// table and includes a character outside the 16-bit range.
const Language kLanguages[] = {
    {0, true, {"Quick Race", "Options", "Press START", "Laps:"}},
    {1, true, {"Course rapide", "Param\xC3\xA8tres", "\xC3\x89v\xC3\xA9nement", "Fran\xC3\xA7" "ais"}},
    {2, true, {"Schnelles Rennen", "Stra\xC3\x9F" "e", "\xC3\x9C" "bung", "Gr\xC3\xB6\xC3\x9F" "e"}},
    {5, true, {"Snabbt lopp", "\xC3\x85terst\xC3\xA4ll", "F\xC3\xB6rare", "Tr\xC3\xA4" "ff"}},
    {6, false, {"\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4", "\xEB\xA0\x88\xEC\x9D\xB4\xEC\x8A\xA4", "OK",
                "\xF0\x9F\x8F\x8E car"}},
};

// Fills the whole table for each language and width, and compares both the text and the length of
// each number.
TEST_F(TextTableWriter, RoundTripThroughTheReader) {
    for (const Language& lang : kLanguages) {
        std::vector<std::string> texts(kTextTableEntries);
        // Text numbers start at 1. Appending the number makes each text different, so an entry
        // read from the wrong place cannot pass.
        for (int i = 1; i < kTextTableEntries; ++i)
            texts[size_t(i)] = lang.samples[size_t(i) % lang.samples.size()] + " " + std::to_string(i);
        texts[7] = "";  // empty texts count too
        for (bool wide : {true, false}) {
            if (!wide && !lang.narrowToo) continue;
            SCOPED_TRACE("language " + std::to_string(lang.index) + (wide ? " wide" : " 8-bit"));
            Bytes b;
            std::string error;
            ASSERT_TRUE(BuildTextTable(texts, wide, &b, &error)) << error;
            ASSERT_TRUE(install(b, wide));
            EXPECT_EQ(IsTextTableWide(), wide);
            for (int i = 1; i < kTextTableEntries; ++i) {
                ASSERT_EQ(readBack(i), texts[size_t(i)]) << i;
                ASSERT_EQ(GetTextLength(i), units(texts[size_t(i)], wide)) << i;
            }
            FreeTextTable();
        }
    }
    EXPECT_TRUE(warnings.empty());
}

TEST_F(TextTableWriter, ShortListsGiveEmptyTextsToTheEnd) {
    Bytes b;
    ASSERT_TRUE(BuildTextTable({"ignored", "one", "two"}, false, &b));
    // 2641 four-byte offsets, 4 bytes each for "one" and "two" with terminators, and one
    // terminator for each of the 2638 other texts. Number 0 has an offset but no text of its own,
    // so "ignored" adds nothing.
    EXPECT_EQ(b.size(), 2641u * 4 + 4 + 4 + 2638);
    ASSERT_TRUE(install(b, false));
    EXPECT_EQ(readBack(1), "one");
    EXPECT_EQ(readBack(2), "two");
    EXPECT_EQ(readBack(3), "");
    EXPECT_EQ(readBack(2640), "");
    EXPECT_EQ(GetTextLength(2640), 0);
}

// Writes the files by path first and enters the folder afterwards, because LoadTextTable is given
// only a language and no folder.
TEST_F(TextTableWriter, FilesLoadByLanguage) {
    testsupport::TempDir scratch("qrz_texttable");
    const char* tmpl = scratch.path().c_str();
    for (const Language& lang : kLanguages) {
        // Wide files repeat the second sample and 8-bit files the first, so a single text is
        // enough to tell which file was loaded.
        std::vector<std::string> texts(kTextTableEntries, lang.samples[1]);
        std::string error;
        ASSERT_TRUE(WriteTextTableFile(tmpl, lang.index, texts, true, &error)) << error;
        if (lang.narrowToo) {
            std::vector<std::string> narrowTexts(kTextTableEntries, lang.samples[0]);
            ASSERT_TRUE(WriteTextTableFile(tmpl, lang.index, narrowTexts, false, &error)) << error;
        }
    }
    scratch.enter();
    for (const Language& lang : kLanguages) {
        for (bool gedit : {false, true}) {
            if (gedit && !lang.narrowToo) continue;
            // This option makes the loader take the 8-bit file, so languages without one are
            // skipped above.
            gOptions.flags[OPT_gedit] = gedit;
            LoadTextTable(lang.index);
            EXPECT_EQ(readBack(100), lang.samples[gedit ? 0 : 1]) << lang.index;
            FreeTextTable();
        }
    }
    // The options are global and outlive this test.
    gOptions.flags[OPT_gedit] = 0;
    EXPECT_TRUE(scratch.remove());
}

// The width picks the base name and the language index the extension. An index outside the table
// gives an empty name, and writing a file for such a language fails with a message.
TEST_F(TextTableWriter, FileNames) {
    EXPECT_EQ(TextTableFileName(true, 0), "unicodeText.ENG");
    EXPECT_EQ(TextTableFileName(false, 1), "text.FRE");
    EXPECT_EQ(TextTableFileName(true, 6), "unicodeText.KOR");
    EXPECT_EQ(TextTableFileName(false, 4), "text.SPA");
    EXPECT_EQ(TextTableFileName(true, 7), "");
    EXPECT_EQ(TextTableFileName(false, -1), "");
    std::string error;
    EXPECT_FALSE(WriteTextTableFile("/tmp", 9, {}, true, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(WriteTextTableFile("/nonexistent-folder/x", 0, {}, true, &error));
}

// Each row breaks one rule on text count, UTF-8 form or character range, and must produce a
// message and no output.
TEST_F(TextTableWriter, RefusesWhatTheTablesCannotHold) {
    struct Row {
        const char* what;
        std::vector<std::string> texts;
        bool wide;
    };
    // Index 0 is not counted as a text, so 2642 strings mean 2641 texts, one more than the last
    // number, 2640.
    std::vector<std::string> tooMany(2642, "x");
    // C0 AF spells '/' in two bytes, ED A0 80 is the surrogate D800, and F4 90 80 80 is 0x110000,
    // one past the last code point. The euro sign is 0x20AC, too large for one byte. The zero
    // character needs an explicit length, or the string would stop at "a".
    const Row rows[] = {
        {"2641 texts", tooMany, true},
        {"zero character", {"", std::string("a\0b", 3)}, true},
        {"lone continuation byte", {"", "a\x80"}, true},
        {"cut sequence", {"", "\xC3"}, false},
        {"overlong form", {"", "\xC0\xAF"}, true},
        {"encoded surrogate", {"", "\xED\xA0\x80"}, true},
        {"past the last code point", {"", "\xF4\x90\x80\x80"}, true},
        {"Korean in an 8-bit table", {"", "\xED\x95\x9C"}, false},
        {"euro sign in an 8-bit table", {"", "\xE2\x82\xAC"}, false},
    };
    for (const Row& r : rows) {
        // Filled in advance to show that a refused build leaves the caller's bytes as they were.
        Bytes out = {1, 2, 3};
        std::string error;
        EXPECT_FALSE(BuildTextTable(r.texts, r.wide, &out, &error)) << r.what;
        EXPECT_FALSE(error.empty()) << r.what;
        EXPECT_EQ(out, (Bytes{1, 2, 3})) << r.what;
    }
}

}  // namespace
