#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Source/Core/Options.h"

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
