// The demo's English texts: made from the key names, the demo's own
// credits, and the hand-written ones read from their file.
#include "tools/demo/demotexts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Source/Core/Text.h"
#include "Source/Core/TextKeys.h"
#include "tools/formats/texttable.h"

namespace {

// Each row pins a splitting rule or an exception to one. A final "Colon" turns into ":" after
// "Laps" but stays a word in "Semi Colon". A "Caps" or "ALLCAPS" ending disappears and puts the
// rest in capitals, while "nocaps" just disappears. Digits stay joined in "Z06", "F14" and "1st"
// but stand apart in "Traffic 01". "Eng" is dropped before "CoastalParklands", yet "English" stays
// whole.
TEST(KeyNameToWords, TableOfNames) {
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

// Runs over the real key table, so a newly added key is checked here too. The blank checks apply
// only to texts made from key names, which `written` tells apart from the hand-written ones.
TEST(EnglishDemoTexts, EveryKeyGivesAPrintableText) {
    std::vector<bool> written;
    std::string error;
    std::vector<std::string> texts = MakeEnglishDemoTexts(TextKeyTable, kTextKeyCount, &written, &error);
    // Both sizes must match before the loops below index the two vectors by key number.
    ASSERT_EQ(texts.size(), size_t(kTextKeyCount)) << error;
    ASSERT_EQ(written.size(), size_t(kTextKeyCount));
    // Entry 0 is the one text allowed to be empty, which is why the loops start at 1.
    EXPECT_EQ(texts[0], "");
    for (int i = 1; i < kTextKeyCount; ++i) {
        const std::string& t = texts[size_t(i)];
        // Has to stop the test: front() and back() below are undefined on an empty string.
        ASSERT_FALSE(t.empty()) << TextKeyTable[i];
        // Printable ASCII only. A byte of 0x80 or more fails whether char is signed (negative,
        // below 0x20) or unsigned (above 0x7E).
        for (char c : t) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << TextKeyTable[i];
        // Written texts may keep blanks at their ends ("kTxtSpace" is one).
        if (written[size_t(i)]) continue;
        EXPECT_NE(t.front(), ' ') << TextKeyTable[i];
        EXPECT_NE(t.back(), ' ') << TextKeyTable[i];
        EXPECT_EQ(t.find("  "), std::string::npos) << TextKeyTable[i];
    }
    // Fixed positions catch texts that slip out of step with the key table, which the loop above
    // would not notice.
    EXPECT_EQ(texts[733], " ");
    EXPECT_EQ(texts[5], "QUICK RACE");
    EXPECT_EQ(texts[814], "Carbon Black");
    // The car line-up's keys never show their own names: words of the demo's own.
    int lineUp = 0;
    for (int i = 1; i < kTextKeyCount; ++i) {
        const std::string name = TextKeyTable[i];
        const std::string& t = texts[size_t(i)];
        // rfind with position 0 matches only at the start, so this is a prefix test.
        if (t.rfind("Maker ", 0) == 0 || t.rfind("Model ", 0) == 0) {
            ++lineUp;
            // substr(4) cuts off "kTxt", so for kTxtCHEVROLET the text may not contain "CHEVROLET"
            // anywhere.
            EXPECT_EQ(std::string::npos, t.find(name.substr(4))) << name;
        }
    }
    // Without this the loop would pass even if no text began with "Maker " or "Model ".
    EXPECT_GT(lineUp, 30);
    // The loop above skips a key that fell back to its own words, as its text would have neither
    // prefix; these four are therefore looked up by name.
    for (const char* key : {"kTxtCHEVROLET", "kTxtFalconTS50", "kTxtElise_0to60", "kTxtViperGTS_BHP"}) {
        int i = 1;
        while (i < kTextKeyCount && std::strcmp(TextKeyTable[i], key) != 0) ++i;
        // The search ends at kTextKeyCount when the key is not in the table, which would be past
        // the end of `texts`.
        ASSERT_LT(i, kTextKeyCount) << key;
        const std::string words = KeyNameToWords(key);
        EXPECT_NE(words, texts[size_t(i)]) << key;
    }
    // The same texts must build a table that passes its check in both the wide and the narrow
    // form.
    for (bool wide : {true, false}) {
        Bytes b;
        ASSERT_TRUE(BuildTextTable(texts, wide, &b));
        EXPECT_TRUE(CheckTextTable(b.data(), uint32_t(b.size()), wide, "demo"));
    }
}

TEST(EnglishDemoTexts, TheCreditsRollStartsWithTheDemosOwnCredits) {
    std::vector<std::string> texts = MakeEnglishDemoTexts(TextKeyTable, kTextKeyCount);
    // 0 stands for "not found", since the search starts at 1.
    int first = 0, end = 0;
    for (int i = 1; i < kTextKeyCount; ++i) {
        if (std::strcmp(TextKeyTable[i], "kTxttit100") == 0) first = i;
        if (std::strcmp(TextKeyTable[i], "kTxttit800") == 0) end = i;
    }
    ASSERT_EQ(first, 2081);
    // Also fails if kTxttit800 was not found, and keeps end - 1 inside the credits.
    ASSERT_GT(end, first);
    EXPECT_EQ(texts[size_t(first)], "QRZ");
    EXPECT_EQ(texts[size_t(end - 1)], "Everyone who played along");
    EXPECT_EQ(texts[size_t(end)], "Heading 800") << "past the demo's credits the keys' own words";
    for (int i = first; i < end; ++i) {
        // "Heading" or "Credit " here would mean a key in the demo's range still shows words made
        // from its name.
        EXPECT_EQ(texts[size_t(i)].find("Heading"), std::string::npos) << TextKeyTable[i];
        EXPECT_EQ(texts[size_t(i)].find("Credit "), std::string::npos) << TextKeyTable[i];
    }
}

TEST(EnglishDemoTexts, HandWrittenTextsComeFromTheirFile) {
    // Key names, a name written without its trailing blank, numbers, quotes
    // that keep blanks; comments and blank lines are skipped.
    const char* const names[] = {"kTxtNULL", "kTxtBack", "kTxtTotal ", "kTxtSpace", "kTxtNext"};
    // The filler shows what the reader leaves alone: entry 0 is not in the content, so it keeps
    // "words" and its written flag stays false.
    std::vector<std::string> texts(5, "words");
    std::vector<bool> written;
    std::string error;
    // kEnum4 names an entry by its index, here kTxtNext. Line ends are mixed on purpose, and no
    // "\r" may end up in a text.
    ASSERT_TRUE(ReadDemoTexts("; the demo's texts\r\n\nkTxtBack=Back\r\nkTxtTotal=Total: %d\nkTxtSpace=\" \"\nkEnum4=Go on\n",
                              names, 5, &texts, &written, &error))
        << error;
    EXPECT_EQ(texts, (std::vector<std::string>{"words", "Back", "Total: %d", " ", "Go on"}));
    EXPECT_EQ(written, (std::vector<bool>{false, true, true, true, true}));
    // Duplicates are judged by entry, not by spelling: kEnum3 and kTxtSpace are both entry 3. With
    // five names kEnum4 is the last, so kEnum5 is refused. Lines are counted from 1.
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
        // Cleared so that a message left from the previous row cannot pass for this one's.
        error.clear();
        EXPECT_FALSE(ReadDemoTexts(r.content, names, 5, &t, &w, &error)) << r.content;
        EXPECT_EQ(error, r.why) << r.content;
    }
}

}  // namespace
