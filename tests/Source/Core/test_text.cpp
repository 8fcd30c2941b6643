// Text tables: texts by number and by key in the 8-bit and the 16-bit table,
// loading by language from the TEXT folder (and the gedit switch), the locale
// table, and refusal of damaged tables.
#include "Source/Core/Text.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Memory.h"
#include "Source/Core/Options.h"
#include "tests/Source/TestHeap.h"
#include "nixa/filesys.h"
#include "nixa/memory.h"
#include "nixa/print.h"
#include "tests/support/Files.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/TempDir.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Overwrites four bytes in place, lowest byte first, and does not grow the vector: 0x7FFFFFFF is
// stored as FF FF FF 7F. The caller must make sure that at + 3 is inside.
void put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// A table by hand: texts[i] is text i, texts past the list are empty.
Bytes narrowTable(const std::vector<std::string>& texts) {
    // The offsets come first and start as zero. Entry 0 keeps its zero because the loop begins at
    // 1: there is no text 0.
    Bytes b(kTextOffsetTableSize, 0);
    for (int i = 1; i < kTextKeyCount; ++i) {
        // The offset is the size before the text is appended, so it counts from the start of the
        // file and text 1 begins right behind the offset table. An empty text still gets its
        // terminator, which gives every number an offset of its own inside the file.
        put32(b, size_t(i) * 4, uint32_t(b.size()));
        if (size_t(i) < texts.size()) b.insert(b.end(), texts[size_t(i)].begin(), texts[size_t(i)].end());
        b.push_back(0);
    }
    return b;
}

// The same layout with two bytes a unit, low byte first, and a terminator of two zero bytes. Every
// text therefore takes an even number of bytes, which keeps all offsets even as the reader
// requires.
Bytes wideTable(const std::vector<std::u16string>& texts) {
    Bytes b(kTextOffsetTableSize, 0);
    for (int i = 1; i < kTextKeyCount; ++i) {
        put32(b, size_t(i) * 4, uint32_t(b.size()));
        if (size_t(i) < texts.size())
            for (char16_t c : texts[size_t(i)]) {
                b.push_back(uint8_t(c));
                b.push_back(uint8_t(c >> 8));
            }
        b.push_back(0);
        b.push_back(0);
    }
    return b;
}

bool install(const Bytes& b, bool wide, const char* name = "fixture") {
    // An empty table still asks for one byte, so there is a block to hand over, while
    // InstallTextTable is told the true size of 0. The block is not freed here whatever the
    // result: it is InstallTextTable's from then on.
    uint8_t* block = static_cast<uint8_t*>(FILESYS_alloc(name, int32_t(b.size() ? b.size() : 1), 0));
    if (!b.empty()) memcpy(block, b.data(), b.size());
    return InstallTextTable(block, uint32_t(b.size()), wide, name);
}

// The marker keeps "no text at all" apart from an empty text, which comes back as "". It also
// avoids building a string from a null pointer.
std::string narrow(int number) {
    const char* t = static_cast<const char*>(GetText(number));
    return t ? t : "<null>";
}
std::u16string wide(int number) {
    const char16_t* t = static_cast<const char16_t*>(GetText(number));
    return t ? t : u"<null>";
}

using testsupport::WriteFile;

class Text : public ::testing::Test {
protected:
    // The table, the language, the setting pointer and the gedit switch are process-wide, so a
    // value left by another test would change which file is loaded. The data faults are forgotten
    // as well, since a fault already reported is not reported again.
    void SetUp() override {
        EnsureGameHeap();
        FreeTextTable();
        SetLanguage(0);
        SetTextLanguageSetting(nullptr);
        gOptions.flags[OPT_gedit] = 0;
        PRINT_forgetdatafaults();
    }
    void TearDown() override {
        FreeTextTable();
        gOptions.flags[OPT_gedit] = 0;
        SetLanguage(0);
        SetTextLanguageSetting(nullptr);
        PRINT_forgetdatafaults();
    }
    // Assertion boxes (none is wanted) and the data faults said.
    testsupport::WarningCapture warnings;
    // Holds the data fault reports since the last clear; the tests count them to prove that a
    // fault is said once.
    testsupport::DeviceCapture alerts{PRINTDEV_CONSOLE, PRINTCH_ALERT};
};

TEST_F(Text, NarrowTableByNumber) {
    std::vector<std::string> texts(kTextKeyCount);
    texts[1] = "Manual";
    texts[2] = "Laps:";
    texts[2639] = "Uninstall";
    texts[2640] = "Play the demo?";
    ASSERT_TRUE(install(narrowTable(texts), false));
    EXPECT_FALSE(IsTextTableWide());
    EXPECT_EQ(narrow(1), "Manual");
    EXPECT_EQ(narrow(2), "Laps:");
    EXPECT_EQ(narrow(3), "");
    EXPECT_EQ(narrow(2640), "Play the demo?");
    struct Row {
        int number;
        int length;
    };
    // A length of 0 does not tell an empty text from a bad number: 3 is a valid but empty text,
    // while 0, 2641 and -5 are out of range. GetText makes the difference, with "" for the first
    // and null for the others.
    for (Row r : {Row{1, 6}, Row{2, 5}, Row{3, 0}, Row{2639, 9}, Row{2640, 14}, Row{0, 0}, Row{2641, 0}, Row{-5, 0}})
        EXPECT_EQ(GetTextLength(r.number), r.length) << r.number;
    for (int n : {0, 2641, -1, 100000}) EXPECT_EQ(GetText(n), nullptr) << n;
}

TEST_F(Text, WideTableByNumber) {
    std::vector<std::u16string> texts(kTextKeyCount);
    texts[1] = u"Handbuch";
    texts[5] = u"\uD55C\uAD6D\uC5B4";  // Korean, three characters
    texts[6] = u"Fran\u00E7ais";
    texts[2640] = u"D\u00E9mo \U0001F3CE";  // a character outside the first plane: two units
    ASSERT_TRUE(install(wideTable(texts), true));
    EXPECT_TRUE(IsTextTableWide());
    EXPECT_EQ(wide(1), u"Handbuch");
    EXPECT_EQ(wide(5), texts[5]);
    EXPECT_EQ(wide(6), texts[6]);
    EXPECT_EQ(wide(2640), texts[2640]);
    EXPECT_EQ(GetTextLength(1), 8);
    EXPECT_EQ(GetTextLength(5), 3);
    EXPECT_EQ(GetTextLength(6), 8);
    EXPECT_EQ(GetTextLength(2), 0);
    // Lengths count 16-bit units, not characters: five for the word and its space, plus two for
    // the surrogate pair, make 7.
    EXPECT_EQ(GetTextLength(2640), 7);
    EXPECT_EQ(GetText(0), nullptr);
    EXPECT_EQ(GetText(2641), nullptr);
}

// Texts by key name: the key gives the number, the number the text.
TEST_F(Text, TextsByKeyInBothTables) {
    std::vector<std::string> texts(kTextKeyCount);
    std::vector<std::u16string> wideTexts(kTextKeyCount);
    texts[814] = "Carbon Black";
    wideTexts[814] = u"Carbon Black";
    texts[2640] = "Play?";
    wideTexts[2640] = u"Play?";
    for (bool isWide : {false, true}) {
        ASSERT_TRUE(isWide ? install(wideTable(wideTexts), true) : install(narrowTable(texts), false));
        // -2 is neither a text number nor the -1 of a failed lookup, so the check on n proves that
        // it was written.
        int n = -2;
        // The key is asked for with a space at its end; that spelling has to be found.
        EXPECT_EQ(LookupTextKey("kTxtCarbonBlack ", &n), 814);
        EXPECT_EQ(n, 814);
        // The two branches compare strings of different types, so each is reduced to a bool before
        // the check.
        EXPECT_EQ(isWide ? wide(n) == u"Carbon Black" : narrow(n) == "Carbon Black", true);
        EXPECT_EQ(LookupTextKey("kTxtPlayDemoQ", &n), 2640);
        EXPECT_EQ(isWide ? wide(n) == u"Play?" : narrow(n) == "Play?", true);
        // The next round installs a table of the other width and should start with none loaded.
        FreeTextTable();
    }
}

TEST_F(Text, LookupTextKeyCases) {
    // A kEnum key carries its number in the name and is good from 0 to 2640, although number 0 has
    // no text. The row of many nines must fail instead of wrapping round to some valid number.
    // Other keys need the kTxt prefix and a known name; the prefix alone, or a similar one such as
    // kText, gives -1.
    const std::pair<const char*, int> rows[] = {
        {"kEnum0", 0},         {"kEnum17", 17},        {"kEnum2640", 2640},    {"kEnum2641", -1},
        {"kEnum-1", -1},       {"kEnum", -1},          {"kEnumX", -1},         {"kEnum99999999999999999999", -1},
        {"kTxtManual", 1},     {"kTxtNoSuchText", -1}, {"kTextManual", -1},    {"kMenuManual", -1},
        {"Manual", -1},        {"", -1},               {"kTxt", -1},           {"kErrCorruptFiles", -1},
    };
    for (const auto& r : rows) {
        // The output is written on failure too: 12345 must turn into -1 and not stay as it was.
        int out = 12345;
        EXPECT_EQ(LookupTextKey(r.first, &out), r.second) << '"' << r.first << '"';
        EXPECT_EQ(out, r.second) << '"' << r.first << '"';
    }
    int out = 12345;
    EXPECT_EQ(LookupTextKey(nullptr, &out), -1);
    EXPECT_EQ(out, -1);
    // The output pointer is optional; the number is also the return value.
    EXPECT_EQ(LookupTextKey("kTxtManual", nullptr), 1);
}

TEST_F(Text, LanguageFromLocaleValue) {
    // The region does not matter: 0000040A and 00000C0A both give 4, because their low ten bits
    // are the same 0x0A. A language without a text file, such as 00000411, and values that are
    // empty or not a number end at 0.
    const std::pair<const char*, int> rows[] = {
        {"00000407", 2}, {"0000041D", 5}, {"00000412", 6}, {"00000409", 0}, {"0000040C", 1},
        {"00000410", 3}, {"0000040A", 4}, {"00000C0A", 4}, {"0000081D", 5}, {"00000807", 2},
        {"00000411", 0}, {"", 0},         {"zz", 0},
    };
    for (const auto& r : rows) EXPECT_EQ(LanguageFromLocaleValue(r.first), r.second) << r.first;
    EXPECT_EQ(LanguageFromLocaleValue(nullptr), 0);
}

TEST_F(Text, LanguageFromTheLocaleVariables) {
    struct Row {
        const char* all;
        const char* messages;
        const char* lang;
        int language;
    };
    // A language counts when its two-letter code stands alone or is followed by a separator, in
    // either case: "it" and "DE_de" match, "french" does not. The first variable that is set and
    // not empty decides even when its language is unknown, so LC_ALL=C gives 0 although LANG asks
    // for German.
    const Row rows[] = {
        {nullptr, nullptr, "de_DE.UTF-8", 2},
        {nullptr, nullptr, "fr_CA", 1},
        {nullptr, nullptr, "it", 3},
        {nullptr, nullptr, "es_ES@euro", 4},
        {nullptr, nullptr, "sv_SE.UTF-8", 5},
        {nullptr, nullptr, "ko_KR.EUC-KR", 6},
        {nullptr, nullptr, "en_GB.UTF-8", 0},
        {nullptr, nullptr, "pt_BR.UTF-8", 0},
        {nullptr, nullptr, "C", 0},
        {nullptr, nullptr, "french", 0},
        {nullptr, nullptr, "DE_de", 2},
        {nullptr, nullptr, nullptr, 0},
        {"sv_SE", "de_DE", "fr_FR", 5},   // LC_ALL first
        {"", "ko_KR.UTF-8", "en_US", 6},  // an empty variable does not count
        {nullptr, "", "it_IT", 3},
        {"C", nullptr, "de_DE", 0},
    };
    const char* vars[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::string saved[3];
    // Kept apart from the saved text, because a variable that was unset must be unset again and
    // not left behind as an empty string.
    bool had[3];
    for (int i = 0; i < 3; ++i) {
        const char* v = getenv(vars[i]);
        had[i] = v != nullptr;
        saved[i] = v ? v : "";
    }
    for (const Row& r : rows) {
        const char* values[] = {r.all, r.messages, r.lang};
        for (int i = 0; i < 3; ++i) {
            // A null entry removes the variable, so that nothing from the machine running the test
            // reaches the row; "" sets it to empty, which is a case of its own.
            if (values[i]) setenv(vars[i], values[i], 1);
            else unsetenv(vars[i]);
        }
        EXPECT_EQ(DetectLanguageFromLocale(), r.language)
            << (r.all ? r.all : "-") << " " << (r.messages ? r.messages : "-") << " " << (r.lang ? r.lang : "-");
    }
    // The environment belongs to the whole process, so it is put back for the tests that follow.
    for (int i = 0; i < 3; ++i) {
        if (had[i]) setenv(vars[i], saved[i].c_str(), 1);
        else unsetenv(vars[i]);
    }
}

TEST_F(Text, SetLanguageKeepsTheKnownRange) {
    for (int l = 0; l < kLanguageCount; ++l) {
        SetLanguage(l);
        EXPECT_EQ(GetLanguage(), l);
        EXPECT_EQ(LanguageIndex, l);
    }
    // The loop above ends on the highest language, so reading 0 here shows that 7 was turned into
    // the default and not merely ignored.
    SetLanguage(7);
    EXPECT_EQ(GetLanguage(), 0);
    SetLanguage(-1);
    EXPECT_EQ(GetLanguage(), 0);
}

// ---- damaged tables

struct Damage {
    const char* what;
    bool wide;
    // Changes a good table in place. The lambdas capture nothing, which lets them convert to this
    // plain function pointer.
    void (*apply)(Bytes&);
};

// Reads an offset back in the machine's own byte order, which agrees with put32 on a little-endian
// machine. The copy avoids reading through a misaligned pointer.
uint32_t offsetOf(const Bytes& b, int number) {
    uint32_t v;
    memcpy(&v, b.data() + 4 * size_t(number), 4);
    return v;
}

// Many rows sit right on a limit. An offset equal to the file size is already refused, since even
// an empty text needs its terminator inside the file. A wide offset on the last byte leaves room
// for half a unit. Setting the final byte of a wide table to 0x20 turns the last terminator into
// 0x2000, so that text no longer ends.
const Damage kDamages[] = {
    {"empty file", false, [](Bytes& b) { b.clear(); }},
    {"offset table only", false, [](Bytes& b) { b.resize(kTextOffsetTableSize); }},
    {"cut short inside the offset table", true, [](Bytes& b) { b.resize(4000); }},
    {"last offset past the end", false, [](Bytes& b) { put32(b, 2640 * 4, uint32_t(b.size()) + 10); }},
    {"last offset at the end", false, [](Bytes& b) { put32(b, 2640 * 4, uint32_t(b.size())); }},
    {"negative offset", false, [](Bytes& b) { put32(b, 4, 0xFFFFFFFFu); }},
    {"offset into the offset table", false, [](Bytes& b) { put32(b, 100 * 4, 100); }},
    {"offset zero", true, [](Bytes& b) { put32(b, 7 * 4, 0); }},
    {"odd offset in a wide table", true, [](Bytes& b) { put32(b, 9 * 4, offsetOf(b, 9) + 1); }},
    {"wide offset on the last byte", true, [](Bytes& b) { put32(b, 2640 * 4, uint32_t(b.size()) - 1); }},
    {"last text not terminated", false, [](Bytes& b) { b.back() = 'x'; }},
    {"last wide text not terminated", true, [](Bytes& b) { b[b.size() - 1] = 0x20; }},
    {"file cut inside the texts", false, [](Bytes& b) { b.resize(offsetOf(b, 2000) + 2); }},
    {"wide file cut to an odd size", true, [](Bytes& b) { b.resize(b.size() - 3); }},
};

TEST_F(Text, DamagedTablesAreRefusedWithAReport) {
    std::vector<std::string> texts(kTextKeyCount, "abc");
    std::vector<std::u16string> wideTexts(kTextKeyCount, u"abc");
    for (const Damage& d : kDamages) {
        SCOPED_TRACE(d.what);
        Bytes b = d.wide ? wideTable(wideTexts) : narrowTable(texts);
        d.apply(b);
        // All rows use the same file name, so the captured alerts and the remembered faults are
        // both cleared; otherwise a later row could stay silent or count an earlier report.
        alerts.clear();
        PRINT_forgetdatafaults();
        EXPECT_FALSE(CheckTextTable(b.data(), uint32_t(b.size()), d.wide, "bad.table"));
        // The count is taken before install below, which checks the same bytes again, so it covers
        // the one direct call.
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_TRUE(alerts.contains({"bad.table", "refused", "; "})) << alerts[0];
        EXPECT_TRUE(warnings.empty()) << "no assertion box: " << warnings.front();
        EXPECT_FALSE(install(b, d.wide, "bad.table"));
        EXPECT_EQ(GetText(1), nullptr);  // no table, and no file to load either
    }
}

TEST_F(Text, ARefusedTableLeavesTheLoadedOneInPlace) {
    std::vector<std::string> texts(kTextKeyCount, "good");
    ASSERT_TRUE(install(narrowTable(texts), false));
    Bytes bad = narrowTable(texts);
    // The last offset now points far past the end. The new table has to be checked before the old
    // one is let go, or text 2640 would be lost here.
    put32(bad, 2640 * 4, 0x7FFFFFFFu);
    EXPECT_FALSE(install(bad, false));
    EXPECT_EQ(narrow(2640), "good");
}

// Offsets out of number order are within the file, so the table stands; the
// length measured to the next text must not come out negative.
TEST_F(Text, OutOfOrderOffsetsGiveNoNegativeLength) {
    std::vector<std::string> texts(kTextKeyCount, "text");
    Bytes b = narrowTable(texts);
    uint32_t o10 = offsetOf(b, 10), o11 = offsetOf(b, 11);
    // Each "text" takes 5 bytes with its terminator, so o11 is o10 + 5. After the swap, number 10
    // starts at o11 and number 11 at o10.
    put32(b, 10 * 4, o11);
    put32(b, 11 * 4, o10);
    ASSERT_TRUE(install(b, false));
    // Measured to the next entry this would be o10 - o11 - 1 = -6, which has to be held at 0. The
    // text itself can still be read up to its terminator.
    EXPECT_EQ(GetTextLength(10), 0);
    EXPECT_EQ(narrow(10), "text");
    // Number 12 starts at o10 + 10, and one byte is taken off for the terminator: 10 - 1 = 9.
    EXPECT_EQ(GetTextLength(11), 9);  // runs over the next text, still inside the file
}

// ---- loading from the TEXT folder

class TextFiles : public Text {
protected:
    // The base SetUp clears the shared state first; after that the scratch folder is entered, so
    // the relative file names in these tests land there.
    void SetUp() override {
        Text::SetUp();
        scratch_.enter();
    }
    // The table is freed before the file system's own allocator is put back, because a block that
    // came from MEM_alloc must return through MEM_free. The base TearDown frees the table once
    // more, which must do nothing when none is loaded.
    void TearDown() override {
        FreeTextTable();
        FILESYS_setallocator(nullptr, nullptr);
        EXPECT_TRUE(scratch_.remove());
        Text::TearDown();
    }
    // Writes the wide and the 8-bit file of one language with different words in them, so the text
    // that comes back tells which file was read. An ASSERT that fails in here leaves this helper
    // but does not stop the calling test.
    void writeBoth(const char* extension, const char* word) {
        std::vector<std::string> texts(kTextKeyCount, std::string("narrow ") + word);
        std::vector<std::u16string> wideTexts(kTextKeyCount);
        for (auto& t : wideTexts)
            for (const char* p = "wide "; *p; ++p) t += char16_t(*p);
        for (auto& t : wideTexts)
            for (const char* p = word; *p; ++p) t += char16_t(*p);
        ASSERT_TRUE(WriteFile(std::string("unicodeText.") + extension, wideTable(wideTexts)));
        ASSERT_TRUE(WriteFile(std::string("text.") + extension, narrowTable(texts)));
    }
    // Gives either kind of text as a plain string, with "W:" in front of a wide one. GetText has
    // to be called first: it loads the table when there is none, and before that IsTextTableWide
    // has nothing to report on. Wide units are cut to one byte, which is enough for the ASCII
    // words of writeBoth.
    std::string any(int number) {
        if (!GetText(number)) return "<null>";
        if (!IsTextTableWide()) return narrow(number);
        std::u16string w = wide(number);
        return "W:" + std::string(w.begin(), w.end());
    }
    testsupport::TempDir scratch_{"qrz_text"};
};

TEST_F(TextFiles, FileExtensionsByLanguage) {
    const char* expected[] = {"ENG", "FRE", "GER", "ITA", "SPA", "SWE", "KOR"};
    for (int l = 0; l < kLanguageCount; ++l) EXPECT_STREQ(kTextFileExtensions[l], expected[l]);
}

// Before the game's language setting exists (start-up) the process language
// chooses the file.
TEST_F(TextFiles, TheWideFileFirstAndTheProcessLanguageWithoutAGameSetting) {
    writeBoth("ENG", "english");
    writeBoth("GER", "deutsch");
    // No table is loaded yet; the first text asked for loads the file of the language set at that
    // moment.
    SetLanguage(2);
    EXPECT_EQ(GetTextLanguage(), 2);
    EXPECT_EQ(any(5), "W:wide deutsch");
    EXPECT_TRUE(IsTextTableWide());
    // A language change takes effect once the table is freed.
    SetLanguage(0);
    EXPECT_EQ(any(5), "W:wide deutsch");
    FreeTextTable();
    EXPECT_EQ(any(5), "W:wide english");
    // "wide english" has 12 units, so the length too is that of the newly loaded table.
    EXPECT_EQ(GetTextLength(5), 12);
    EXPECT_TRUE(warnings.empty());
}

// With the game's language setting handed over, it chooses the file: a
// table freed and loaded again keeps the game's language, not the locale's.
TEST_F(TextFiles, TheGameLanguageSettingChoosesTheFile) {
    writeBoth("ENG", "english");
    writeBoth("GER", "deutsch");
    writeBoth("SWE", "svenska");
    // The text code keeps the address and not the value, as the later change to 5 shows. The
    // variable must therefore outlive its use, and the pointer is taken back further down.
    int32_t setting = 2;
    SetTextLanguageSetting(&setting);
    // Set against the game's setting on purpose: with 0 here and 2 there, the German text proves
    // which of them decides.
    SetLanguage(0);
    EXPECT_EQ(GetTextLanguage(), 2);
    EXPECT_EQ(any(5), "W:wide deutsch");
    FreeTextTable();
    EXPECT_EQ(any(5), "W:wide deutsch");
    setting = 5;
    EXPECT_EQ(any(5), "W:wide deutsch") << "the loaded table stays until it is freed";
    FreeTextTable();
    EXPECT_EQ(any(5), "W:wide svenska");
    // Taken back: the process language again.
    SetTextLanguageSetting(nullptr);
    FreeTextTable();
    EXPECT_EQ(any(5), "W:wide english");
    EXPECT_TRUE(warnings.empty());
}

// A language chosen in the game survives FreeTextTable (the front end's
// language option frees the table); once GameRules is gone the process
// language chooses again.
TEST_F(TextFiles, GameRulesLanguageChoiceOutlivesAFreedTable) {
    writeBoth("ENG", "english");
    writeBoth("GER", "deutsch");
    writeBoth("ITA", "italiano");
    SetLanguage(0);
    GameRules* rules = new ("GameRules", CLASS_LEVEL) GameRules();
    ASSERT_NE(rules, nullptr);
    // Constructing GameRules is enough to hand over the address of its language option; nothing
    // else in the test does so.
    EXPECT_EQ(GetTextLanguageSetting(), &rules->mOptions.mLanguage);
    rules->ChangeSetting(kSettingLanguage, 2);
    EXPECT_EQ(any(5), "W:wide deutsch");
    FreeTextTable();
    EXPECT_EQ(any(5), "W:wide deutsch");
    // A profile's options carry the language too.
    rules->mOptions.mLanguage = 3;
    // The option was written directly, without ChangeSetting, so the loaded table knows nothing of
    // it until it is freed and read again.
    FreeTextTable();
    EXPECT_EQ(any(5), "W:wide italiano");
    delete rules;
    // The setting lived inside the deleted object, so its address must be withdrawn with it, or
    // the next load would read freed memory.
    EXPECT_EQ(GetTextLanguageSetting(), nullptr);
    FreeTextTable();
    EXPECT_EQ(any(5), "W:wide english");
    EXPECT_TRUE(warnings.empty());
}

TEST_F(TextFiles, GeditTakesTheEightBitFileEvenWhenTheWideOneExists) {
    // Both files are there, so the result depends on the switch and not on a missing wide file.
    writeBoth("ITA", "italiano");
    SetLanguage(3);
    gOptions.flags[OPT_gedit] = 1;
    EXPECT_EQ(any(2640), "narrow italiano");
    EXPECT_FALSE(IsTextTableWide());
}

TEST_F(TextFiles, TheEightBitFileWhenTheWideOneIsMissing) {
    writeBoth("SPA", "espanol");
    ASSERT_EQ(unlink("unicodeText.SPA"), 0);
    // Loaded by number while the process language is still 0, which has no files here: a text
    // request uses the table already loaded, whatever its language.
    LoadTextTable(4);
    EXPECT_EQ(any(1), "narrow espanol");
}

TEST_F(TextFiles, MissingFilesLeaveNoTableAndAreTriedAgain) {
    SetLanguage(5);
    // A load that finds no file must not be remembered as final, as the request after writeBoth
    // finds the new file.
    EXPECT_EQ(GetText(1), nullptr);
    EXPECT_EQ(GetTextLength(1), 0);
    writeBoth("SWE", "svenska");
    EXPECT_EQ(any(1), "W:wide svenska");  // no FreeTextTable needed
    EXPECT_TRUE(warnings.empty());
}

TEST_F(TextFiles, NoLanguageAboveSix) {
    writeBoth("ENG", "english");
    // Both numbers are outside 0 to 6 and must load nothing. The English files are present, so
    // falling back to language 0 would show as a wide table. The valid call after them proves that
    // the files themselves can be read.
    LoadTextTable(7);
    LoadTextTable(-1);
    EXPECT_FALSE(IsTextTableWide());
    LoadTextTable(0);
    EXPECT_EQ(any(1), "W:wide english");
}

TEST_F(TextFiles, ADamagedWideFileFallsBackToTheEightBitOne) {
    writeBoth("FRE", "francais");
    std::vector<std::u16string> wideTexts(kTextKeyCount, u"x");
    Bytes bad = wideTable(wideTexts);
    // This offset lies 100 bytes past the end of the file, so the whole wide table is refused, not
    // just its last text.
    put32(bad, 2640 * 4, uint32_t(bad.size()) + 100);
    ASSERT_TRUE(WriteFile("unicodeText.FRE", bad));
    SetLanguage(1);
    EXPECT_EQ(any(3), "narrow francais");
    ASSERT_EQ(alerts.size(), 1u) << alerts.takeText();
    EXPECT_TRUE(alerts.contains({"unicodeText.FRE", "refused", "; the texts come from text.FRE"})) << alerts[0];
    EXPECT_TRUE(warnings.empty()) << "no assertion box: " << warnings.front();
}

// The text files of the language, missing, empty, cut short or garbage: each
// is named once with what the game shows instead (the 8-bit texts for the
// wide file, none for the 8-bit one), however many texts are asked for and
// however often the table is loaded again; never an assertion box.
TEST_F(TextFiles, EachDamagedTextFileIsNamedOnceWithWhatTheGameShowsInstead) {
    const struct {
        const char* file;
        // For the 8-bit file the wide one has to go as well; otherwise it would be loaded first
        // and the damage would not be met.
        const char* removed;  // the other file, gone too
        const char* instead;
        const char* shown;
        bool missingSaid;  // a missing wide file is no fault
    } cases[] = {
        {"unicodeText.ENG", nullptr, "the texts come from text.ENG", "narrow english", false},
        {"text.ENG", "unicodeText.ENG", "the game shows no texts", "<null>", true},
    };
    SetLanguage(0);
    for (const auto& c : cases) {
        for (testsupport::Damage damage : testsupport::kEveryDamage) {
            SCOPED_TRACE(std::string(c.file) + " " + testsupport::DamageName(damage));
            // Written anew in every round, since the round before left one file damaged or
            // removed.
            writeBoth("ENG", "english");
            if (c.removed) ASSERT_EQ(unlink(c.removed), 0);
            if (damage == testsupport::Damage::kMissing) ASSERT_EQ(unlink(c.file), 0);
            else ASSERT_TRUE(WriteFile(c.file, testsupport::Damaged(testsupport::ReadFile(c.file), damage, false)));
            // Done once before the two loads and not between them: the single report must hold
            // across freeing the table and six text requests.
            PRINT_forgetdatafaults();
            alerts.clear();
            for (int load = 0; load < 2; ++load) {
                FreeTextTable();
                for (int i = 1; i <= 3; ++i) EXPECT_EQ(any(i), c.shown);
            }
            EXPECT_TRUE(warnings.empty()) << "no assertion box: " << warnings.front();
            // Without a wide file the 8-bit one is simply used, so there must be no report at all
            // and the checks below do not apply.
            if (!c.missingSaid && damage == testsupport::Damage::kMissing) {
                EXPECT_TRUE(alerts.empty()) << alerts.front();
                continue;
            }
            ASSERT_EQ(alerts.size(), 1u) << alerts.takeText();
            EXPECT_TRUE(alerts.contains({c.file, c.instead})) << alerts[0];
        }
    }
}

// A damaged file with nothing to fall back on is reported once, not on every
// text request; freeing the table tries again.
TEST_F(TextFiles, ADamagedFileIsReportedOnce) {
    std::vector<std::string> texts(kTextKeyCount, "x");
    Bytes bad = narrowTable(texts);
    bad.resize(bad.size() - 1);  // the last text loses its terminator
    ASSERT_TRUE(WriteFile("text.KOR", bad));
    SetLanguage(6);
    // Ten requests in all, five for a text and five for a length, and they may cause one report
    // together.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(GetText(1 + i), nullptr);
        EXPECT_EQ(GetTextLength(1 + i), 0);
    }
    EXPECT_EQ(alerts.size(), 1u) << alerts.takeText();
    FreeTextTable();
    // The file is now whole. The table was freed just before, so the earlier refusal no longer
    // holds and the next request reads the file again, with no further report.
    ASSERT_TRUE(WriteFile("text.KOR", narrowTable(texts)));
    EXPECT_EQ(any(1), "x");
    EXPECT_EQ(alerts.size(), 1u) << alerts.takeText();
    EXPECT_TRUE(warnings.empty()) << "no assertion box: " << warnings.front();
}

// The table lives in the level class, at the top of its pool, when the file
// system allocates from the game heap.
TEST_F(TextFiles, TheTableLivesAtTheTopOfTheLevelClass) {
    // Must be set before the first text is asked for, because that request allocates the table's
    // block.
    FILESYS_setallocator(MEM_alloc, MEM_free);
    writeBoth("ENG", "english");
    // A small block of the same class, allocated first, gives an address to compare with: the
    // table must lie above it.
    void* low = MEM_alloc("probe", 64, uint32_t(CLASS_LEVEL));
    ASSERT_NE(low, nullptr);
    ASSERT_NE(GetText(1), nullptr);
    // Text 1 is written straight after the offset table, so stepping back by the size of that
    // table gives the start of the block, which MEM_flags needs.
    const uint8_t* block = static_cast<const uint8_t*>(GetText(1)) - kTextOffsetTableSize;
    EXPECT_EQ(MEM_flags(block) & MEMF_POOLMASK, uint32_t(CLASS_LEVEL));
    EXPECT_GT(block, static_cast<const uint8_t*>(low));
    MEM_free(low);
    FreeTextTable();
}

}  // namespace
