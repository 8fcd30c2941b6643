#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Source/Core/Options.h"
#include "nixa/print.h"
#include "tests/support/PrintCapture.h"

namespace {
struct Parsed {
    CommandLineOptions o;
    bool all;
};

Parsed parse(std::vector<std::string> args) {
    Parsed p{};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(&a[0]);
    p.all = ParseCommandLine(&p.o, int(argv.size()), argv.data());
    return p;
}
}  // namespace

TEST(Options, PrefixIsAnyFirstCharacterAndNamesIgnoreCase) {
    struct Case { const char* arg; int option; };
    const Case cases[] = {
        {"-nomovie", OPT_nomovie}, {"/NOMOVIE", OPT_nomovie}, {"xNoFrontEnd", OPT_nofrontend},
        {"+screenshots", OPT_screenshots}, {"-nowin2khook", OPT_nowin2khook}, {"-AICARSNOCHASE", OPT_aicarsnochase},
    };
    for (const Case& c : cases) {
        Parsed p = parse({c.arg});
        EXPECT_TRUE(p.all) << c.arg;
        EXPECT_EQ(p.o.flags[c.option], 1) << c.arg;
        int set = 0;
        for (int f : p.o.flags) set += f;
        EXPECT_EQ(set, 1) << c.arg << " set other options";
    }
}

TEST(Options, UnknownAndEmptyArgumentsMakeTheResultFalse) {
    EXPECT_FALSE(parse({"-bogus"}).all);
    EXPECT_FALSE(parse({""}).all);
    EXPECT_FALSE(parse({"nomovie"}).all);  // "n" is taken as the prefix
    EXPECT_FALSE(parse({"-"}).all);
}

TEST(Options, ValueIsTheNextArgumentUnlessItStartsWithDash) {
    Parsed p = parse({"-car", "Viper", "-nomovie"});
    EXPECT_STREQ(p.o.values[OPT_car], "Viper");
    EXPECT_FALSE(p.all);  // the value is examined as an option too
    EXPECT_EQ(p.o.flags[OPT_nomovie], 1);

    Parsed q = parse({"-car", "-nomovie"});
    EXPECT_EQ(q.o.flags[OPT_car], 1);
    EXPECT_STREQ(q.o.values[OPT_car], "");
    EXPECT_EQ(q.o.flags[OPT_nomovie], 1);
    EXPECT_TRUE(q.all);

    Parsed m = parse({"-money", "5000"});
    EXPECT_STREQ(m.o.values[OPT_money], "5000");
    EXPECT_FALSE(m.all);
}

TEST(Options, ValuesAreCutTo23Characters) {
    Parsed p = parse({"-skin", "abcdefghijklmnopqrstuvwxyz0123"});
    EXPECT_EQ(std::string(p.o.values[OPT_skin]), "abcdefghijklmnopqrstuvw");
}

TEST(Options, Implications) {
    Parsed f = parse({"-nofrustration"});
    EXPECT_EQ(f.o.flags[OPT_nomovie], 1);

    Parsed d = parse({"-dedsvrinstance", "alpha"});
    EXPECT_EQ(d.o.flags[OPT_dedicated], 1);
    EXPECT_EQ(d.o.flags[OPT_server], 1);
    EXPECT_EQ(d.o.flags[OPT_savedata], 1);
    EXPECT_STREQ(d.o.values[OPT_savedata], "alpha");

    Parsed a = parse({"-aicarsnochase", "1", "-playercop"});
    EXPECT_EQ(a.o.flags[OPT_aicarsnochase], 1);
    EXPECT_STREQ(a.o.values[OPT_aicarsnochase], "1");
    EXPECT_EQ(a.o.flags[OPT_playercop], 1);
    EXPECT_STREQ(a.o.values[OPT_playercop], "");
}

TEST(Options, TableCoversEveryNumberButTheThreeGaps) {
    bool seen[OPT_COUNT] = {};
    int rows = 0;
    for (const OptionRow* r = kOptionTable; r->number >= 0; ++r, ++rows) {
        ASSERT_LT(r->number, OPT_COUNT);
        EXPECT_FALSE(seen[r->number]) << r->name;
        seen[r->number] = true;
    }
    EXPECT_EQ(rows, 74);
    EXPECT_FALSE(seen[21]);
    EXPECT_FALSE(seen[27]);
    EXPECT_FALSE(seen[28]);
    EXPECT_STREQ(GetOptionName(0), "aiprint");
    EXPECT_EQ(GetOptionName(77), nullptr);
}

namespace {
// What the parser says on the alert channel (standard error and the game's
// log) for a command line that starts with the program's path, as the game
// hands it over.
std::vector<std::string> reportsOf(std::vector<std::string> args) {
    args.insert(args.begin(), "/opt/games/qrz-game");
    testsupport::DeviceCapture alerts{PRINTDEV_CONSOLE, PRINTCH_ALERT};
    parse(args);
    return alerts.take();
}
}  // namespace

TEST(Options, EachWordTheGameCannotUseIsNamedOnceWithItsOption) {
    struct Case {
        std::vector<std::string> args;
        // Each report is one line that holds every word of one entry here.
        std::vector<std::vector<std::string>> reports;
    };
    const Case cases[] = {
        {{"-bogus"}, {{"unknown option", "\"-bogus\"", "ignored"}}},
        {{"-"}, {{"unknown option", "\"-\""}}},
        {{"-nomovie", "-bogus", "-nofrontend", "/other"},
         {{"unknown option", "\"-bogus\""}, {"unknown option", "\"/other\""}}},
        // A word after an option that takes no value is not that option's value.
        {{"-nofrontend", "foo"}, {{"unknown option", "\"foo\""}}},
        {{"-aicars", "x"}, {{"-aicars", "\"x\"", "not a number", "reads 0"}}},
        {{"-aicops", "3x"}, {{"-aicops", "\"3x\"", "not a number", "reads 3"}}},
        {{"-money", "0x10"}, {{"-money", "\"0x10\"", "not a number", "reads 0"}}},
        {{"-AICARSNOCHASE", "1.5"}, {{"-aicarsnochase", "\"1.5\"", "not a number", "reads 1"}}},
        {{"-money", "99999999999"}, {{"-money", "\"99999999999\"", "out of range", "reads 2147483647"}}},
        {{"-money", "3000000000"}, {{"-money", "\"3000000000\"", "out of range", "reads 2147483647"}}},
        {{"-money", "-99999999999"}, {{"unknown option", "\"-99999999999\""}, {"-money", "has no number"}}},
        {{"-money", "99999999999999999999"}, {{"-money", "out of range", "reads 2147483647"}}},
        {{"-aicops", "4294967296x"}, {{"-aicops", "out of range", "reads 2147483647"}}},
        {{"-aicars"}, {{"-aicars", "has no number"}}},
        // A negative count is an option of its own to the parser: both are named.
        {{"-aicars", "-3", "-nomovie"}, {{"unknown option", "\"-3\""}, {"-aicars", "has no number"}}},
        // A count given twice is read by the value it is left with.
        {{"-aicars", "x", "-aicars", "4"}, {}},
        {{"-aicars", "4", "-aicars"}, {}},
        {{"-aicars", "4", "-aicars", "y"}, {{"-aicars", "\"y\""}}},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args) line += " " + a;
        const std::vector<std::string> said = reportsOf(c.args);
        ASSERT_EQ(said.size(), c.reports.size()) << line << testing::PrintToString(said);
        for (size_t k = 0; k < said.size(); ++k) {
            EXPECT_EQ(said[k].rfind("qrz: ", 0), 0u) << said[k];
            EXPECT_EQ(said[k].find('\n'), said[k].size() - 1) << "one line: " << said[k];
            for (const std::string& word : c.reports[k])
                EXPECT_NE(said[k].find(word), std::string::npos) << line << ": \"" << word << "\" not in " << said[k];
        }
    }
}

// What the readers make of a counting option's value is what its report says.
TEST(Options, ACountReadsTheDigitsItBeginsWithHeldTo32Bits) {
    const struct {
        const char* value;
        int32_t reads;
    } cases[] = {
        {"5000", 5000},        {"3x", 3},           {"x", 0},
        {"", 0},               {"+1", 1},           {"2147483647", INT32_MAX},
        {"3000000000", INT32_MAX}, {"99999999999999999999", INT32_MAX}, {"-3000000000", INT32_MIN},
    };
    const CommandLineOptions saved = gOptions;
    for (const auto& c : cases) {
        snprintf(gOptions.values[OPT_money], sizeof gOptions.values[0], "%s", c.value);
        EXPECT_EQ(OptionInt(OPT_money), c.reads) << c.value;
    }
    gOptions = saved;
}

TEST(Options, WhatTheGameCanUseSaysNothing) {
    const std::vector<std::vector<std::string>> lines = {
        {},
        // An empty command line reaches the parser as one empty word.
        {""},
        {"-nomovie", "/NOFRONTEND", "xscreenshots"},
        // The values of options that take one are not options of their own;
        // a car or skin name is checked by the game against its cars.
        {"-car", "NOPE", "-skin", "nope", "-savedata", "foo", "-dedsvrinstance", "bar"},
        {"-aicars", "5", "-aicops", "0", "-aicarsnochase", "+1", "-money", "2147483647"},
    };
    for (size_t n = 0; n < lines.size(); ++n) {
        const std::vector<std::string> said = reportsOf(lines[n]);
        EXPECT_TRUE(said.empty()) << "line " << n << ": " << testing::PrintToString(said);
    }
}

TEST(Options, TheProgramPathIsNeverNamed) {
    for (const char* program : {"/opt/games/qrz-game", "qrz", "-bogus", "relative/path", "x"}) {
        testsupport::DeviceCapture alerts{PRINTDEV_CONSOLE, PRINTCH_ALERT};
        const Parsed p = parse({program, "-nomovie"});
        EXPECT_EQ(p.o.flags[OPT_nomovie], 1) << program;
        EXPECT_TRUE(alerts.empty()) << program << ": " << alerts.takeText();
    }
}

TEST(Options, ReportsLeaveTheParsedOptionsAsTheyWere) {
    // Whatever is said, the options read as before: the readers go on as
    // they always did.
    const Parsed p = parse({"/opt/games/qrz-game", "-aicars", "3x", "-bogus", "-money", "x", "-car", "NOPE"});
    EXPECT_FALSE(p.all);
    EXPECT_EQ(p.o.flags[OPT_aicars], 1);
    EXPECT_STREQ(p.o.values[OPT_aicars], "3x");
    EXPECT_STREQ(p.o.values[OPT_money], "x");
    EXPECT_STREQ(p.o.values[OPT_car], "NOPE");
}
