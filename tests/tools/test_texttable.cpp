// Text-table writer against the game's reader, in both formats and several
// languages; the writer's refusals; and the demo's English texts made from
// the key names.
#include "tools/writers/texttable.h"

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

// Hands the reader a copy in a block from the game's allocator, so the installed table does not
// depend on the vector b staying alive. The block is not freed here.
bool install(const Bytes& b, bool wide) {
    uint8_t* block = static_cast<uint8_t*>(FILESYS_alloc("table", int32_t(b.size()), 0));
    memcpy(block, b.data(), b.size());
    return InstallTextTable(block, uint32_t(b.size()), wide, "table");
}

// UTF-8 of what the reader gives for a number, from either table kind.
std::string readBack(int number) {
    // The pointer is to bytes or to 16-bit units depending on the installed table, so
    // IsTextTableWide has to be asked before it is cast.
    const void* t = GetText(number);
    if (!t) return "<null>";
    std::string out;
    if (!IsTextTableWide()) {
        for (const unsigned char* p = static_cast<const unsigned char*>(t); *p; ++p) {
            // Bytes are taken as Latin-1, so one from 0x80 up becomes two UTF-8 bytes: 0xE8 gives
            // 0xC0 | 3 = 0xC3 and 0x80 | 0x28 = 0xA8.
            if (*p < 0x80) out += char(*p);
            else out += {char(0xC0 | (*p >> 6)), char(0x80 | (*p & 0x3F))};
        }
        return out;
    }
    for (const char16_t* p = static_cast<const char16_t*>(t); *p; ++p) {
        uint32_t cp = *p;
        // Characters above 0xFFFF come as two units: 0xD83C 0xDFCE gives 0x10000 + 0xF000 + 0x3CE
        // = 0x1F3CE. The extra step of p keeps the second unit from being read as a character.
        if (cp >= 0xD800 && cp < 0xDC00) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        }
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
        // Only the first byte of a character counts. One from 0xF0 up starts a character that
        // takes two 16-bit units, so F0 9F 8F 8E followed by " car" is 2 + 4 = 6 units.
        if ((c & 0xC0) == 0x80) continue;
        n += (wide && c >= 0xF0) ? 2 : 1;
    }
    return n;
}

class TextTableWriter : public ::testing::Test {
protected:
    // The installed table is shared by the whole process, so it is dropped before and after each
    // test; otherwise a table left by one test could be read by the next.
    void SetUp() override {
        FreeTextTable();
    }
    void TearDown() override { FreeTextTable(); }
    testsupport::WarningCapture warnings;
};

struct Language {
    int index;
    bool narrowToo;  // the 8-bit table holds Latin-1 only
    std::vector<std::string> samples;
};

// Some literals are split because a hex escape takes in every hex digit that follows: without the
// split, the "a" of "ais" would join \xA7. The last row's car sample lies above 0xFFFF, to
// exercise surrogate pairs.
const Language kLanguages[] = {
    {0, true, {"Quick Race", "Options", "Press START", "Laps:"}},
    {1, true, {"Course rapide", "Param\xC3\xA8tres", "\xC3\x89v\xC3\xA9nement", "Fran\xC3\xA7" "ais"}},
    {2, true, {"Schnelles Rennen", "Stra\xC3\x9F" "e", "\xC3\x9C" "bung", "Gr\xC3\xB6\xC3\x9F" "e"}},
    {5, true, {"Snabbt lopp", "\xC3\x85terst\xC3\xA4ll", "F\xC3\xB6rare", "Tr\xC3\xA4" "ff"}},
    {6, false, {"\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4", "\xEB\xA0\x88\xEC\x9D\xB4\xEC\x8A\xA4", "OK",
                "\xF0\x9F\x8F\x8E car"}},
};

TEST_F(TextTableWriter, RoundTripThroughTheReader) {
    for (const Language& lang : kLanguages) {
        std::vector<std::string> texts(kTextTableEntries);
        // The added number makes each text differ from its neighbours, so an offset that is one
        // entry out shows up. In the first language text 5 takes samples[1] and becomes "Options
        // 5".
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
    // 2641 four-byte slots for the numbers 0 to 2640, then "one" and "two" at 4 bytes each with
    // their end zeros, then a lone end zero for each of the texts 3 to 2640: 10564 + 8 + 2638 =
    // 13210. "ignored" takes no room.
    EXPECT_EQ(b.size(), 2641u * 4 + 4 + 4 + 2638);
    ASSERT_TRUE(install(b, false));
    EXPECT_EQ(readBack(1), "one");
    EXPECT_EQ(readBack(2), "two");
    EXPECT_EQ(readBack(3), "");
    EXPECT_EQ(readBack(2640), "");
    EXPECT_EQ(GetTextLength(2640), 0);
}

TEST_F(TextTableWriter, FilesLoadByLanguage) {
    testsupport::TempDir scratch("qrz_texttable");
    const char* tmpl = scratch.path().c_str();
    for (const Language& lang : kLanguages) {
        // The wide file is filled with samples[1] and the 8-bit file with samples[0], so any one
        // text read later tells which file was loaded.
        std::vector<std::string> texts(kTextTableEntries, lang.samples[1]);
        std::string error;
        ASSERT_TRUE(WriteTextTableFile(tmpl, lang.index, texts, true, &error)) << error;
        if (lang.narrowToo) {
            std::vector<std::string> narrowTexts(kTextTableEntries, lang.samples[0]);
            ASSERT_TRUE(WriteTextTableFile(tmpl, lang.index, narrowTexts, false, &error)) << error;
        }
    }
    // LoadTextTable is given only a language and no folder, so the test has to enter the folder
    // holding the files before it loads them.
    scratch.enter();
    for (const Language& lang : kLanguages) {
        for (bool gedit : {false, true}) {
            if (gedit && !lang.narrowToo) continue;
            // With this flag set the 8-bit file is expected to load, hence samples[0] below;
            // languages without such a file were skipped above.
            gOptions.flags[OPT_gedit] = gedit;
            LoadTextTable(lang.index);
            EXPECT_EQ(readBack(100), lang.samples[gedit ? 0 : 1]) << lang.index;
            FreeTextTable();
        }
    }
    // gOptions outlives the test, so the flag is put back for tests that run later in the same
    // process.
    gOptions.flags[OPT_gedit] = 0;
    EXPECT_TRUE(scratch.remove());
}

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

TEST_F(TextTableWriter, RefusesWhatTheTablesCannotHold) {
    struct Row {
        const char* what;
        std::vector<std::string> texts;
        bool wide;
    };
    // The vector has a slot for number 0 too, so 2642 elements mean texts 1 to 2641, one more than
    // the table's last number, 2640.
    std::vector<std::string> tooMany(2642, "x");
    // C0 AF spells 0x2F in two bytes where one would do, ED A0 80 spells the surrogate 0xD800, and
    // F4 90 80 80 spells 0x110000, one past the last code point. The last two rows are well-formed
    // but above 0xFF, so they are tried on the 8-bit format. The zero character needs an explicit
    // length, as a plain literal would end at it.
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
        // Filled beforehand so that the last check shows a refused build leaves the caller's bytes
        // alone, neither cleared nor partly written.
        Bytes out = {1, 2, 3};
        std::string error;
        EXPECT_FALSE(BuildTextTable(r.texts, r.wide, &out, &error)) << r.what;
        EXPECT_FALSE(error.empty()) << r.what;
        EXPECT_EQ(out, (Bytes{1, 2, 3})) << r.what;
    }
}

TEST(KeyNameToWords, TableOfNames) {
    // Several rows set a rule against its near miss: a final Colon becomes ":" but SemiColon stays
    // two words, Eng is cut before CoastalParklands but not from English, and kTix is not taken
    // for the kTxt prefix. A change to the splitting has to keep both sides of such pairs.
    const std::pair<const char*, const char*> rows[] = {
        {"kTxtQuickRace", "Quick Race"},
        {"kTxtQUICKRACE", "QUICK RACE"},
        {"kTxtManual", "Manual"},
        {"kTxtGoRaceNow", "Go Race Now"},
        {"kTxtCarbonBlack ", "Carbon Black"},
        {"kTxtNumPad ", "Num Pad"},
        {"kTxt911Turbo", "911 Turbo"},
        {"kTxt360Spider", "360 Spider"},
        {"kTxtCorvetteZ06", "Corvette Z06"},
        {"kTxtCL55AMG_0to60", "CL55AMG 0 to 60"},
        {"kTxtHSVCoupeGTS", "HSV Coupe GTS"},
        {"kTxtTraffic01", "Traffic 01"},
        {"kTxtCHEvent7", "CH Event 7"},
        {"kTxt1stPlace", "1st Place"},
        {"kTxt24Cars", "24 Cars"},
        {"kTxtF14", "F14"},
        {"kTxtLapsColon", "Laps:"},
        {"kTxtSemiColon", "Semi Colon"},
        {"kTxtTIMETRIALALLCAPS", "TIME TRIAL"},
        {"kTxtCarSelectCaps", "CAR SELECT"},
        {"kTxtonnocaps", "on"},
        {"kTxtFeeltheneedChallenge", "Feel the need Challenge"},
        {"kTxtDoyoureallywanttoquittherace", "Do you really want to quit the race"},
        {"kTxtJOY_UPJOY_DOWNselectgamemode", "Up/Down: select game mode"},
        {"kTxtJOY_CROSSJOY_STARTadvancetoRaceSetup", "Cross/Start: advance to Race Setup"},
        {"kTxtJOY_R1JOY_R2JOY_RIGHT_ANALOGzoomcamera", "R1/R2/Right Analog: zoom camera"},
        {"kTxtJOY_LEFT_ANALOGrotateandtiltcar", "Left Analog: rotate and tilt car"},
        {"kTxtcred8924", "Credit 8924"},
        {"KTxtcred3110", "Credit 3110"},
        {"kTxttit2900", "Heading 2900"},
        {"kTxtEngCoastalParklands", "Coastal Parklands"},
        {"kTxtEnglish", "English"},
        {"kErrCorruptFiles", "Corrupt Files"},
        {"kErr300MBRequired", "300MB Required"},
        {"kYTxtGoCaps", "GO"},
        {"kTixIssued", "Tix Issued"},
        {"kTxtPS_RegTradeMark", "PS Reg Trade Mark"},
        {"kTxtNULL", "NULL"},
        {"kTxtPELLGROVE", "PELLGROVE"},
        {"kTxtQQ13", "QQ13"},
    };
    for (const auto& r : rows) EXPECT_EQ(KeyNameToWords(r.first), r.second) << r.first;
}

TEST(EnglishDemoTexts, EveryKeyGivesAPrintableText) {
    std::vector<bool> written;
    std::string error;
    std::vector<std::string> texts = MakeEnglishDemoTexts(TextKeyTable, kTextKeyCount, &written, &error);
    ASSERT_EQ(texts.size(), size_t(kTextKeyCount)) << error;
    ASSERT_EQ(written.size(), size_t(kTextKeyCount));
    EXPECT_EQ(texts[0], "");
    for (int i = 1; i < kTextKeyCount; ++i) {
        const std::string& t = texts[size_t(i)];
        ASSERT_FALSE(t.empty()) << TextKeyTable[i];
        // Both table formats can hold this range. A byte from 0x80 up fails whether char is
        // signed, as a negative value, or unsigned, as one above 0x7E.
        for (char c : t) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << TextKeyTable[i];
        // Written texts may keep blanks at their ends ("kTxtSpace" is one).
        if (written[size_t(i)]) continue;
        EXPECT_NE(t.front(), ' ') << TextKeyTable[i];
        EXPECT_NE(t.back(), ' ') << TextKeyTable[i];
        EXPECT_EQ(t.find("  "), std::string::npos) << TextKeyTable[i];
    }
    EXPECT_EQ(texts[733], " ");
    EXPECT_EQ(texts[5], "QUICK RACE");
    EXPECT_EQ(texts[814], "Carbon Black");
    // The car line-up's keys never show their own names: words of the demo's own.
    int lineUp = 0;
    for (int i = 1; i < kTextKeyCount; ++i) {
        const std::string name = TextKeyTable[i];
        const std::string& t = texts[size_t(i)];
        if (t.rfind("Maker ", 0) == 0 || t.rfind("Model ", 0) == 0) {
            ++lineUp;
            EXPECT_EQ(std::string::npos, t.find(name.substr(4))) << name;
        }
    }
    // Without this count the loop would pass even if no text began with either word.
    EXPECT_GT(lineUp, 30);
    for (const char* key : {"kTxtCHEVROLET", "kTxtFalconTS50", "kTxtElise_0to60", "kTxtViperGTS_BHP"}) {
        int i = 1;
        while (i < kTextKeyCount && std::strcmp(TextKeyTable[i], key) != 0) ++i;
        // The search stops at kTextKeyCount when a key is missing; asserting here keeps that value
        // from being used as an index.
        ASSERT_LT(i, kTextKeyCount) << key;
        const std::string words = KeyNameToWords(key);
        // The loop above looks for the unbroken name only; this also rules out the same name split
        // into words.
        EXPECT_NE(words, texts[size_t(i)]) << key;
    }
    for (bool wide : {true, false}) {
        Bytes b;
        ASSERT_TRUE(BuildTextTable(texts, wide, &b));
        EXPECT_TRUE(CheckTextTable(b.data(), uint32_t(b.size()), wide, "demo"));
    }
}

TEST(EnglishDemoTexts, TheCreditsRollStartsWithTheDemosOwnCredits) {
    std::vector<std::string> texts = MakeEnglishDemoTexts(TextKeyTable, kTextKeyCount);
    int first = 0, end = 0;
    for (int i = 1; i < kTextKeyCount; ++i) {
        if (std::strcmp(TextKeyTable[i], "kTxttit100") == 0) first = i;
        if (std::strcmp(TextKeyTable[i], "kTxttit800") == 0) end = i;
    }
    ASSERT_EQ(first, 2081);
    // end is still 0 if its key was not found, so this catches a missing key as well as a wrong
    // order.
    ASSERT_GT(end, first);
    EXPECT_EQ(texts[size_t(first)], "QRZ");
    EXPECT_EQ(texts[size_t(end - 1)], "Everyone who played along");
    EXPECT_EQ(texts[size_t(end)], "Heading 800") << "past the demo's credits the keys' own words";
    for (int i = first; i < end; ++i) {
        EXPECT_EQ(texts[size_t(i)].find("Heading"), std::string::npos) << TextKeyTable[i];
        // KeyNameToWords gives such words to credit keys, as in "Credit 8924", so finding them
        // means the demo's own credits did not reach this entry. The blank lets a text with
        // "Credits" pass.
        EXPECT_EQ(texts[size_t(i)].find("Credit "), std::string::npos) << TextKeyTable[i];
    }
}

TEST(EnglishDemoTexts, HandWrittenTextsComeFromTheirFile) {
    // Key names, a name written without its trailing blank, numbers, quotes
    // that keep blanks; comments and blank lines are skipped.
    const char* const names[] = {"kTxtNULL", "kTxtBack", "kTxtTotal ", "kTxtSpace", "kTxtNext"};
    // The filler shows which entries the file left alone: kTxtNULL is not in it, so entry 0 keeps
    // "words" and its written flag stays false.
    std::vector<std::string> texts(5, "words");
    std::vector<bool> written;
    std::string error;
    // An entry can also be named by its number: kEnum4 is entry 4, kTxtNext. The lines that end in
    // \r\n must give texts without the \r.
    ASSERT_TRUE(ReadDemoTexts("; the demo's texts\r\n\nkTxtBack=Back\r\nkTxtTotal=Total: %d\nkTxtSpace=\" \"\nkEnum4=Go on\n",
                              names, 5, &texts, &written, &error))
        << error;
    EXPECT_EQ(texts, (std::vector<std::string>{"words", "Back", "Total: %d", " ", "Go on"}));
    EXPECT_EQ(written, (std::vector<bool>{false, true, true, true, true}));
    // Repeats are judged by entry, not by spelling: kEnum3 and kTxtSpace both mean entry 3.
    // Entries count from 0, so with five names kEnum5 is the first number out of range, while the
    // line numbers in the messages count from 1.
    const struct {
        const char* content;
        const char* why;
    } refused[] = {
        {"kTxtBack=Back\nkTxtNoSuchText=No\n", "line 2: no text is named kTxtNoSuchText"},
        {"kTxtBack=Back\nkTxtBack=Back again\n", "line 2: kTxtBack is given twice"},
        {"kEnum3=A\nkTxtSpace=B\n", "line 2: kTxtSpace is given twice"},
        {"kTxtBack Back\n", "line 1: no '='"},
        {"kTxtBack=\n", "line 1: kTxtBack has no text"},
        {"kEnum5=Past the end\n", "line 1: no text is named kEnum5"},
    };
    for (const auto& r : refused) {
        std::vector<std::string> t(5);
        std::vector<bool> w;
        error.clear();
        EXPECT_FALSE(ReadDemoTexts(r.content, names, 5, &t, &w, &error)) << r.content;
        EXPECT_EQ(error, r.why) << r.content;
    }
}

}  // namespace
