// The key-name table: its size, its shape, the awkward names (trailing blanks,
// names outside the searched prefixes), and look-ups of every name.
#include "Source/Core/TextKeys.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>

#include "Source/Core/Text.h"

namespace {

// Numbers whose names were ours to choose; everything else is fixed.
const std::set<int> kOurNames = {497, 505, 506, 507, 509, 510, 511, 515, 560, 1694, 2629};

// Each number needs a name of its own because the look-up goes from name to number: two equal
// names could not both find their way back, and EveryNameLooksUpToItsNumber relies on that.
TEST(TextKeys, SizeAndUniqueness) {
    // Numbers run from 0 to 2640, so the table holds 2641 entries and kLastTextNumber is one less
    // than the count.
    EXPECT_EQ(sizeof(TextKeyTable) / sizeof(TextKeyTable[0]), 2641u);
    EXPECT_EQ(kLastTextNumber, 2640);
    std::set<std::string> seen;
    for (int i = 0; i < kTextKeyCount; ++i) {
        // An ASSERT, since the next line builds a std::string from the pointer, which must not be
        // null.
        ASSERT_NE(TextKeyTable[i], nullptr) << i;
        EXPECT_TRUE(seen.insert(TextKeyTable[i]).second) << "duplicate name at " << i << ": " << TextKeyTable[i];
    }
}

TEST(TextKeys, NamesAreIdentifiersWithAtMostOneTrailingBlank) {
    for (int i = 0; i < kTextKeyCount; ++i) {
        std::string name = TextKeyTable[i];
        // Takes off one blank at most. A second one would stay in the name and fail the character
        // check below.
        if (!name.empty() && name.back() == ' ') name.pop_back();
        ASSERT_FALSE(name.empty()) << i;
        // The cast matters: isalnum is undefined for negative values, which a plain char can hold.
        for (char c : name)
            EXPECT_TRUE(isalnum(static_cast<unsigned char>(c)) || c == '_') << i << ": " << TextKeyTable[i];
    }
}

// The whole fixed part of the table against a fingerprint of the key list,
// so that a changed, dropped or shifted name anywhere is caught.
TEST(TextKeys, FingerprintOfTheFixedNames) {
    // 32-bit FNV-1a, starting from its offset basis: each byte is xored in first and the sum then
    // multiplied by the prime. Swapping the two steps gives another fingerprint.
    uint32_t h = 0x811C9DC5u;
    size_t characters = 0;
    for (int i = 0; i < kTextKeyCount; ++i) {
        // Names listed in kOurNames may be reworded without touching the two expected values
        // below. Adding a number to that set, or taking one out, changes both of them.
        if (kOurNames.count(i)) continue;
        // The loop ends inside its body because the closing zero has to be hashed too, as a
        // newline. That marks where a name ends, so "ab","c" and "a","bc" give different results.
        // The character count leaves these ends out.
        for (const char* p = TextKeyTable[i];; ++p) {
            h = (h ^ uint8_t(*p ? *p : '\n')) * 0x01000193u;
            if (!*p) break;
            ++characters;
        }
    }
    EXPECT_EQ(characters, 37089u);
    EXPECT_EQ(h, 0x21FF737Du);
}

// Names the entry that is wrong, which the fingerprint cannot do. The rows also pin numbers that
// do not follow from the name: kTxtCHEvent7 stands at 3, while event 6 is 920 and event 8 is 921.
TEST(TextKeys, LandmarkEntries) {
    struct Row {
        int number;
        const char* name;
    };
    const Row rows[] = {
        {0, "kTxtNULL"}, {1, "kTxtManual"}, {2, "kTxtLapsColon"}, {3, "kTxtCHEvent7"},
        {51, "kTxtCorvetteZ06"}, {112, "kTxt060mphss"}, {256, "kTxtCoastalParklandsT11"},
        {274, "kTxtTestbed"}, {516, "kTxtJOY_UPJOY_DOWNselectgamemode"}, {793, "kTxtAldebaranBlack"},
        {914, "kTxtCHEvent0"}, {920, "kTxtCHEvent6"}, {921, "kTxtCHEvent8"}, {945, "kTxtCHEvent32"},
        {2056, "kErrCorruptFiles"}, {2195, "KTxtcred3110"}, {2610, "kTxtcred1000000"},
        {2611, "kTxtEngServRejPass"}, {2639, "kTxtUnInstallQrzDemo"}, {2640, "kTxtPlayDemoQ"},
    };
    for (const Row& r : rows) EXPECT_STREQ(TextKeyTable[r.number], r.name) << r.number;
}

TEST(TextKeys, ThirteenNamesEndWithABlank) {
    const std::pair<int, const char*> expected[] = {
        {814, "kTxtCarbonBlack "},     {1055, "kTxtRightTstickLeft "}, {1171, "kTxtSaveToHardDisk "},
        {1356, "kTxtSearchFor "},      {1436, "kTxtBarchettaAbrev "},  {1472, "kTxtTotal "},
        {1480, "kTxtPts "},            {1608, "kTxtWarning "},         {1609, "kTxtServerBandSpec "},
        {1612, "kTxtReqCarServ "},     {1620, "kTxtYouAreDrivA "},     {1653, "kTxtTrackNotFound "},
        {1897, "kTxtNumPad "},
    };
    std::set<int> withBlank;
    for (int i = 0; i < kTextKeyCount; ++i) {
        size_t n = strlen(TextKeyTable[i]);
        // The test of n comes first, as n - 1 would wrap round for an empty name.
        if (n && TextKeyTable[i][n - 1] == ' ') withBlank.insert(i);
    }
    // Thirteen found, and each of the thirteen expected ones among them, means the two sets are
    // equal; either check alone would let a swap through.
    EXPECT_EQ(withBlank.size(), 13u);
    for (const auto& e : expected) {
        EXPECT_TRUE(withBlank.count(e.first)) << e.first;
        EXPECT_STREQ(TextKeyTable[e.first], e.second);
    }
}

TEST(TextKeys, FifteenNamesOutsideTheTxtPrefix) {
    const std::pair<int, const char*> expected[] = {
        {1454, "kYTxtGoCaps"},         {1492, "kTixIssued"},          {2195, "KTxtcred3110"},
        {2056, "kErrCorruptFiles"},    {2057, "kErrNotSetGraphUnknown"}, {2058, "kErrNotSetGraphDepthBuff"},
        {2059, "kErrNotEnoughFreeSpace"}, {2060, "kErrCouldNotLink"}, {2061, "kErr300MBRequired"},
        {2062, "kErrMissingRegistry"}, {2063, "kErrTRQQRZError"},     {2073, "kErrProbInitGraph"},
        {2074, "kErrTRQQRZ"},          {2075, "kErrDX81Required"},    {2076, "kErrUnabletoCon"},
    };
    std::set<int> outside;
    for (int i = 0; i < kTextKeyCount; ++i) {
        // The comparison minds case, so KTxtcred3110 counts as outside although it differs from
        // the prefix in one capital.
        if (strncmp(TextKeyTable[i], "kTxt", 4) != 0) outside.insert(i);
        EXPECT_NE(strncmp(TextKeyTable[i], "kText", 5), 0) << i;
        EXPECT_NE(strncmp(TextKeyTable[i], "kMenu", 5), 0) << i;
    }
    EXPECT_EQ(outside.size(), 15u);
    for (const auto& e : expected) {
        EXPECT_TRUE(outside.count(e.first)) << e.first;
        EXPECT_STREQ(TextKeyTable[e.first], e.second);
    }
}

// Every name finds its own number, except those the prefixes never search.
TEST(TextKeys, EveryNameLooksUpToItsNumber) {
    for (int i = 0; i < kTextKeyCount; ++i) {
        // A name outside kTxt must give -1 even though it stands in the table: kErrCorruptFiles is
        // entry 2056 and is still not found.
        int expected = strncmp(TextKeyTable[i], "kTxt", 4) == 0 ? i : -1;
        EXPECT_EQ(LookupTextKey(TextKeyTable[i], nullptr), expected) << TextKeyTable[i];
    }
}

TEST(TextKeys, LookupsOfTheAwkwardNames) {
    // The match is exact in case and blanks. Entry 814 is found with its trailing blank and not
    // without it, and kTxtManual with a blank added is not found either.
    const std::pair<const char*, int> rows[] = {
        {"kTxtNULL", 0},           {"kTxtManual", 1},          {"kTxtPlayDemoQ", 2640},
        {"kTxtCarbonBlack", -1},   {"kTxtCarbonBlack ", 814},  {"kTxtNumPad", -1},
        {"kTxtNumPad ", 1897},     {"kErrCorruptFiles", -1},   {"KTxtcred3110", -1},
        {"kTxtCHEvent7", 3},       {"kTxtCHEvent0", 914},      {"kTxtCHEvent32", 945},
        {"kTxtmanual", -1},        {"kTxtManual ", -1},
    };
    for (const auto& r : rows) EXPECT_EQ(LookupTextKey(r.first, nullptr), r.second) << '"' << r.first << '"';
}

}  // namespace
