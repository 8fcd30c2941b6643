// Loading progress: nested scopes and the fraction of the bar they give.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Source/FrontEnd/Loading/LoadProgress.h"

namespace {

// Runs a script of "oN" (open a scope of N steps), "s" (step the innermost),
// "c" (close the innermost) and "=F" (the total fraction is F now).
void RunScript(const std::string& script) {
    // The innermost scope is at the back, so "s" and "c" act on back() alone. Each scope sits
    // behind a unique_ptr, because it has to stay at one address while the vector grows and must
    // close at the moment the script says.
    std::vector<std::unique_ptr<LoadProgress>> open;
    std::istringstream in(script);
    std::string word;
    int position = 0;
    while (in >> word) {
        ++position;
        const std::string where = "\"" + script + "\" word " + std::to_string(position);
        switch (word[0]) {
            case 'o': open.push_back(std::make_unique<LoadProgress>(std::stoi(word.substr(1)))); break;
            case 's':
                // A fatal assertion leaves RunScript only; the calling test carries on with its
                // next case.
                ASSERT_FALSE(open.empty()) << where;
                open.back()->Step();
                break;
            case 'c':
                ASSERT_FALSE(open.empty()) << where;
                open.pop_back();
                break;
            case '=': EXPECT_FLOAT_EQ(LoadProgress::GetTotalFraction(), std::stof(word.substr(1))) << where; break;
            default: FAIL() << "bad word " << where;
        }
    }
    while (!open.empty()) open.pop_back();
    // All the scopes are closed by now, innermost first, so anything left over here would leak
    // into the next script through the static counters.
    EXPECT_EQ(LoadProgress::OpenScopes(), 0);
    EXPECT_FLOAT_EQ(LoadProgress::GetTotalFraction(), 0.0f) << "no scope open";
}

struct FractionCase {
    const char* what;
    const char* script;
};

// An inner scope divides the one step its parent is in. With "o4 o10" and five inner steps that is
// 0/4 + 1/4 * 5/10 = 0.125; closing the inner scope drops its share back to 0 until the outer one
// steps. Three levels of two, each stepped once, give 1/2 + 1/4 + 1/8 = 0.875.
const FractionCase kFractionCases[] = {
    {"nothing open", "=0"},
    {"one scope", "o4 =0 s =0.25 s =0.5 s s =1"},
    {"a track of 10 steps inside the first of 4 level steps",
     "o4 o10 s s s s s =0.125 s s s s s =0.25 c =0 s =0.25"},
    {"surplus steps move nothing past the end", "o2 s s =1 s s =1"},
    {"surplus steps of an inner scope are clamped", "o2 o1 s s s =1"},
    {"a negative count is no steps", "o-3 =0 s =0"},
    {"a scope of no steps does not divide its child's share", "o0 o4 s =0.25 s s s =1"},
    {"three levels", "o2 s o2 s o2 s =0.875"},
    {"a new inner scope after a step starts at the step's start", "o4 s =0.25 o2 =0.25 s =0.375"},
};

TEST(LoadProgress, TotalFractionOfNestedScopes) {
    for (const FractionCase& c : kFractionCases) {
        SCOPED_TRACE(c.what);
        RunScript(c.script);
    }
}

TEST(LoadProgress, StepCountsAndOwnFraction) {
    LoadProgress outer(4);
    EXPECT_FLOAT_EQ(outer.GetFraction(), 0.0f);
    EXPECT_EQ(outer.Step(), 1);
    EXPECT_EQ(outer.Step(), 2);
    EXPECT_FLOAT_EQ(outer.GetFraction(), 0.5f);
    // A scope of no steps has to answer 0 instead of dividing by its count, while Step() still
    // counts up from 1.
    LoadProgress none(0);
    EXPECT_FLOAT_EQ(none.GetFraction(), 0.0f);
    EXPECT_EQ(none.Step(), 1) << "surplus steps are counted";
    EXPECT_EQ(LoadProgress::OpenScopes(), 2);
}

TEST(LoadProgress, TallyCountsEveryStepAndTheLastScope) {
    // The tally is shared by the whole program, so steps of earlier tests would be counted without
    // this reset.
    LoadProgress::GetTally() = {};
    {
        LoadProgress a(3);
        a.Step();
        LoadProgress b(-1);
        b.Step();
    }
    EXPECT_EQ(LoadProgress::GetTally().stepsTaken, 2);
    // The scope a closes last and has 3 steps, so the 0 comes from b: the last scope opened, its
    // -1 taken as no steps.
    EXPECT_EQ(LoadProgress::GetTally().lastScopeSteps, 0);
}

}  // namespace
