// The prototypes of "AIRacers.ini" and the vehicle descriptions they hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Source/AI/Appearance.h"
#include "Source/AI/Entity.h"
#include "Source/AI/Protos.h"
#include "Source/Core/IniLayer.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/TempDir.h"
#include "tools/demo/demoai.h"
#include "tools/formats/aiini.h"

namespace {

// Tests how AI::LoadProtosFrom turns the numbered sections of an ini text into a table of
// prototypes. Each test writes a scratch "AIRacers.ini" through load or loadText, which empty the
// fixture's table before reading, so one test can load many files in a row. The result is then
// examined through the typed casts of AI::Proto, often by way of only(), which expects a single
// entry. The game heap is made ready before any load, and the table is emptied again after each
// test. The last test needs no file and asks the skin, colour and model lookups directly.
class ProtoFile : public ::testing::Test {
protected:
    void SetUp() override { EnsureGameHeap(); }
    void TearDown() override { table.DestroyAll(); }
    int load(const std::vector<aiini::ProtoSpec>& protos) { return loadText(BuildIniText(aiini::BuildAIRacersIni(protos))); }
    // Returns the loader's own result, which counts the sections read and not the prototypes made;
    // the two differ when a type is skipped or the table is full. A missing file gives -1.
    int loadText(const std::string& text) {
        table.DestroyAll();
        EXPECT_TRUE(dir.write("AIRacers.ini", text));
        return AI::LoadProtosFrom((dir / "AIRacers.ini").c_str(), &table);
    }
    // A wrong count is recorded but does not stop the test, because the ASSERT macros cannot be
    // used in a function that returns a value. Several callers therefore check the pointer before
    // using it.
    AI::Proto* only() {
        EXPECT_EQ(1, table.count);
        return table.Get(0);
    }
    testsupport::TempDir dir{"qrz_protos"};
    AI::ProtoTable table;
};

TEST_F(ProtoFile, TypesThatMakeNoPrototypeAreSkippedAndReadingGoesOn) {
    // NetCar counts as read, hence 3, though it adds nothing to the table.
    EXPECT_EQ(3, load({{"Racer", {}}, {"NetCar", {}}, {"Cop", {}}}));
    ASSERT_EQ(2, table.count);
    EXPECT_EQ(0, table.Get(0)->GetId());
    EXPECT_NE(nullptr, table.Get(0)->AsRacerProto());
    // The id is the section's number, not the place in the table: Cop stands at index 1 but came
    // from entity2, so its id is 2.
    EXPECT_EQ(2, table.Get(1)->GetId());
    EXPECT_NE(nullptr, table.Get(1)->AsCopProto());
}

TEST_F(ProtoFile, EachTypeMakesItsClass) {
    const struct {
        const char* type;
        int number;
    } cases[] = {{"Racer", 0},  {"Player", 1}, {"PlayerCop", 2},  {"Cop", 3},
                 {"Traffic", 4}, {"Perp", 5},   {"Helicopter", 7}, {"Spikestrip", 8}};
    for (const auto& c : cases) {
        load({{c.type, {}}});
        AI::Proto* p = only();
        ASSERT_NE(nullptr, p) << c.type;
        EXPECT_EQ(c.number, p->GetType()) << c.type;
        // Each cast must succeed for its own type number and for no other in the list. A Perp,
        // number 5, has racer attributes too but must not pass as a racer prototype.
        EXPECT_EQ(c.number == 0, p->AsRacerProto() != nullptr) << c.type;
        EXPECT_EQ(c.number == 5, p->AsPerpProto() != nullptr) << c.type;
        EXPECT_EQ(c.number == 4, p->AsTrafficProto() != nullptr) << c.type;
        EXPECT_EQ(c.number == 8, p->IsSpikestripProto()) << c.type;
    }
    // Types by exact name only.
    EXPECT_EQ(1, load({{"racer", {}}}));
    // The lower-case "racer" was read as a section, but it matches no type and so makes no entry.
    EXPECT_EQ(0, table.count);
}

TEST_F(ProtoFile, AGapOrAnEmptyTypeEndsTheFile) {
    // With entity1 absent, reading stops after entity0, and the valid Cop in entity2 is not
    // reached.
    EXPECT_EQ(1, loadText("[entity0]\r\ntype = Racer\r\n[entity2]\r\ntype = Cop\r\n"));
    EXPECT_EQ(1, table.count);
    // A section that is there but has an empty type ends the file as well and is not counted
    // itself, so the result is again 1.
    EXPECT_EQ(1, loadText("[entity0]\r\ntype = Racer\r\n[entity1]\r\ntype =\r\n[entity2]\r\ntype = Cop\r\n"));
    EXPECT_EQ(1, table.count);
}

TEST_F(ProtoFile, TheTableHoldsFortyFiveAndTheRestAreLeftOutWithAReport) {
    // Two more than the table's 45 places: ids 0 to 44 fit, while entity45 and entity46 are left
    // out but still counted in the result.
    std::vector<aiini::ProtoSpec> protos(47, aiini::ProtoSpec{"Cop", {}});
    // A file's faults are reported once, so what has been said already must be forgotten first; a
    // report from an earlier test on the same file name could otherwise silence the one expected
    // here.
    PRINT_forgetdatafaults();
    testsupport::DeviceCapture out(PRINTDEV_CONSOLE, PRINTCH_ALERT);
    EXPECT_EQ(47, load(protos));
    ASSERT_EQ(AI::kMaxProtos, table.count);
    EXPECT_EQ(44, table.Get(44)->GetId());
    ASSERT_EQ(1u, out.size()) << "the file is named once: " << out.takeText();
    EXPECT_TRUE(out.contains({"AIRacers.ini", "entity45", "left out"})) << out[0];
    PRINT_forgetdatafaults();
}

TEST_F(ProtoFile, NoFileGivesMinusOneAndAnEmptyTable) {
    PRINT_forgetdatafaults();
    testsupport::DeviceCapture out(PRINTDEV_CONSOLE, PRINTCH_ALERT);
    EXPECT_EQ(-1, AI::LoadProtosFrom((dir / "none.ini").c_str(), &table));
    EXPECT_EQ(0, table.count);
    EXPECT_TRUE(out.contains({"none.ini", "missing", "no AI prototypes"}));
    PRINT_forgetdatafaults();
}

TEST_F(ProtoFile, RacerKeysFollowTheirTablesExactly) {
    // A missing key and an unknown value can differ: no colour gives 2, while "Blue", which fails
    // on its capital letter, gives -1. For attitude and style both give 0. A skill of 12 is held
    // to 10, and a skill that is no number stays 0.
    const struct {
        std::vector<std::pair<std::string, std::string>> keys;
        int skill, colour, attitude, style;
    } cases[] = {
        {{}, 0, 2, 0, 0},
        {{{"attitude", "Angry"}}, 0, 2, 0, 0},
        {{{"attitude", "angry"}}, 0, 2, 5, 0},
        {{{"attitude", "timid"}, {"style", "defaultStyle"}}, 0, 2, 1, 1},
        {{{"style", "defaultstyle"}}, 0, 2, 0, 0},
        {{{"color", "light blue"}}, 0, 11, 0, 0},
        {{{"color", "Blue"}}, 0, -1, 0, 0},
        {{{"skill", "7"}}, 7, 2, 0, 0},
        {{{"skill", "12"}}, 10, 2, 0, 0},  // held to the skills in use
        {{{"skill", "fast"}}, 0, 2, 0, 0},
    };
    for (const auto& c : cases) {
        for (const char* type : {"Racer", "Perp"}) {
            load({{type, c.keys}});
            AI::Proto* p = only();
            ASSERT_NE(nullptr, p);
            // Both types carry the same attributes block, so one set of cases serves for both. The
            // reference points into the prototype in the table and holds only until the next load
            // destroys it.
            const AI::RacerAttributes& a =
                p->AsRacerProto() ? p->AsRacerProto()->mAttributes : p->AsPerpProto()->mAttributes;
            const std::string what = std::string(type) + " " + (c.keys.empty() ? "" : c.keys[0].second);
            EXPECT_EQ(c.skill, a.skill) << what;
            EXPECT_EQ(c.colour, a.colour) << what;
            EXPECT_EQ(c.attitude, a.attitude) << what;
            EXPECT_EQ(c.style, a.style) << what;
        }
    }
}

TEST_F(ProtoFile, TrafficSpeedIsInMilesPerHour) {
    // The expected speeds are miles per hour times 0.44703: 30 becomes 13.4109, and the default
    // 24.58665 is 55. A negative speed or one that is no number falls back to that default; the
    // delay is stored unscaled.
    const struct {
        std::vector<std::pair<std::string, std::string>> keys;
        float speed, delay;
    } cases[] = {
        {{}, 24.58665f, 0.0f},
        {{{"speed", "30"}}, 13.4109f, 0.0f},
        {{{"speed", "30"}, {"delay", "2.5"}}, 13.4109f, 2.5f},
        {{{"speed", "lots"}}, 24.58665f, 0.0f},
        {{{"speed", "-5"}}, 24.58665f, 0.0f},
    };
    for (const auto& c : cases) {
        load({{"Traffic", c.keys}});
        AI::TrafficCarProto* t = only()->AsTrafficProto();
        ASSERT_NE(nullptr, t);
        EXPECT_FLOAT_EQ(c.speed, t->mTraffic.speed);
        EXPECT_FLOAT_EQ(c.delay, t->mTraffic.delay);
    }
}

TEST_F(ProtoFile, HelicopterTopSpeed) {
    load({{"Helicopter", {}}});
    // The same factor applies here: the default is 300 miles per hour, and 100 becomes 44.703.
    EXPECT_FLOAT_EQ(134.10901f, only()->AsHelicopterProto()->mMaxSpeed);
    load({{"Helicopter", {{"maxspeed", "100"}}}});
    EXPECT_FLOAT_EQ(44.703f, only()->AsHelicopterProto()->mMaxSpeed);
}

TEST_F(ProtoFile, VehicleDescriptionNameModelSkinAndHorns) {
    const std::string forty(40, 'n');
    load({{"Cop",
           {{"name", forty},
            {"car", "troadstr"},
            {"skin", "skin05"},
            {"HonkBlocking", "ABCDEFGHIJKLMNOPQRST"},
            {"HonkAngry", "aBa"}}}});
    AI::AICopProto* cop = only()->AsCopProto();
    ASSERT_NE(nullptr, cop);
    // The name of 40 letters is cut to 31, and below, the horn pattern of 20 letters is cut to its
    // first 15.
    EXPECT_EQ(std::string(31, 'n'), cop->mDescription.name);
    EXPECT_EQ(2, cop->mDescription.model);
    // Numbered skins are stored one lower than their name says, so "skin05" is 4.
    EXPECT_EQ(4, cop->mDescription.skin);
    EXPECT_STREQ("ABCDEFGHIJKLMNO", cop->mDescription.horns[AI::kHornBlocking]);
    EXPECT_STREQ("aBa", cop->mDescription.horns[AI::kHornAngry]);
    EXPECT_STREQ("", cop->mDescription.horns[AI::kHornOncoming]);

    // An unknown car gives model -1, but no car key at all gives 0. An unknown skin such as
    // "skin16" gives 0, the same as "skin01", while "skincop" and "skinqr" have the numbers 15 and
    // 16.
    const struct {
        const char* car;
        const char* skin;
        int model, skinId;
    } cases[] = {
        {"falcon", "skin01", -1, 0}, {"unknown", "skin16", -1, 0}, {"ts50", "skincop", 1, 15},
        {"HSVCGTS", "skinqr", -1, 16}, {nullptr, nullptr, 0, 0},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<std::string, std::string>> keys;
        if (c.car) keys = {{"car", c.car}, {"skin", c.skin}};
        load({{"Player", keys}});
        AI::AIPlayerProto* p = only()->AsPlayerProto();
        ASSERT_NE(nullptr, p);
        EXPECT_EQ(c.model, p->mDescription.model) << (c.car ? c.car : "none");
        EXPECT_EQ(c.skinId, p->mDescription.skin) << (c.skin ? c.skin : "none");
    }
}

TEST_F(ProtoFile, HornPatternsWithCharactersOutsideTheAlphabetAreRefused) {
    // Only the letters A to Z and a to z are allowed. '@', '[' and '`' are the characters just
    // outside those two ranges, so they test the limits. One bad character drops the whole
    // pattern: "A@A" keeps nothing.
    const struct {
        const char* pattern;
        const char* kept;
    } cases[] = {{"ABA", "ABA"}, {"zZ", "zZ"}, {"A@A", ""}, {"AB[", ""}, {"A1", ""}, {"A B", ""}, {"`a", ""}};
    for (const auto& c : cases) {
        // Every case writes the same file name, so without this the second refused pattern would
        // go unreported.
        PRINT_forgetdatafaults();
        testsupport::DeviceCapture out(PRINTDEV_CONSOLE, PRINTCH_ALERT);
        load({{"Racer", {{"HonkCollision4", c.pattern}}}});
        AI::AIRacerProto* r = only()->AsRacerProto();
        ASSERT_NE(nullptr, r);
        EXPECT_STREQ(c.kept, r->mDescription.horns[AI::kHornCollision4]) << c.pattern;
        // The report must appear exactly when nothing was kept; an accepted pattern must not cause
        // one.
        EXPECT_EQ(*c.kept == 0, out.contains({"HonkCollision4", "no horn"})) << c.pattern;
        EXPECT_EQ(*c.kept != 0, AI::IsValidHornPattern(c.pattern)) << c.pattern;
    }
    PRINT_forgetdatafaults();
}

TEST_F(ProtoFile, TheDemoFileMakesEveryPrototypeItsSectionsName) {
    const std::vector<aiini::ProtoSpec> demo = aiini::DemoProtos();
    PRINT_forgetdatafaults();
    testsupport::DeviceCapture out(PRINTDEV_CONSOLE, PRINTCH_ALERT);
    EXPECT_EQ(int(demo.size()), loadText(BuildIniText(aiini::DemoAIRacersIni())));
    EXPECT_TRUE(out.empty()) << out.takeText();
    ASSERT_EQ(int(demo.size()), table.count);
    int skills[5] = {}, racers = 0;
    for (int i = 0; i < table.count; ++i) {
        AI::Proto* p = table.Get(i);
        EXPECT_EQ(AI::GetEntityTypeByName(demo[size_t(i)].type.c_str()), p->GetType()) << i;
        EXPECT_EQ(i, p->GetId());
        if (AI::AIRacerProto* r = p->AsRacerProto()) {
            // Guards the write below: a sixth racer would run past the end of skills.
            ASSERT_LT(racers, 5);
            skills[racers++] = r->mAttributes.skill;
            // Attitude 0 is what a missing or misspelt name gives and colour -1 an unknown one, so
            // these two checks catch bad names in the demo data.
            EXPECT_GT(r->mAttributes.attitude, 0);
            EXPECT_GE(r->mAttributes.colour, 0);
        }
        if (AI::TrafficCarProto* t = p->AsTrafficProto()) EXPECT_STREQ("troadstr", AI::GetModelName(t->mDescription.model));
    }
    EXPECT_EQ(5, racers) << "one for each rival of a race without cops";
    for (int i = 0; i < racers; ++i)
        for (int j = i + 1; j < racers; ++j) EXPECT_NE(skills[i], skills[j]) << i << " " << j;
}

TEST(AppearanceTables, SkinsColoursAndModels) {
    // "skin00" and "skin01" share number 0; from "skin02" on the number is one less than the
    // name's.
    EXPECT_EQ(0, AI::FindSkinByName("skin00"));
    EXPECT_EQ(0, AI::FindSkinByName("skin01"));
    EXPECT_EQ(1, AI::FindSkinByName("skin02"));
    EXPECT_EQ(16, AI::FindSkinByName("skinqr"));
    EXPECT_EQ(0, AI::FindSkinByName(nullptr));
    EXPECT_EQ(15, AI::ValidateSkin(15));
    // The highest skin is 16, so 17 is out of range and becomes 0, or the caller's own answer
    // where one is given, as further down.
    EXPECT_EQ(0, AI::ValidateSkin(17));
    EXPECT_EQ(12, AI::FindPaintColour("light green"));
    EXPECT_EQ(-1, AI::FindPaintColour("unknown"));
    EXPECT_EQ(0x1000u, AI::GetPaintColourBit(12));
    // Colour n has bit 1 << n, so 12 gives 0x1000. Anything outside 0 to 12 shares bit 13, which
    // is 0x2000.
    EXPECT_EQ(0x2000u, AI::GetPaintColourBit(-1));
    EXPECT_EQ(0x2000u, AI::GetPaintColourBit(13));
    EXPECT_STREQ("troadstr", AI::GetModelName(2));
    EXPECT_STREQ("unknown", AI::GetModelName(-1));
    EXPECT_EQ(-1, AI::FindModelByName("unknown"));
    EXPECT_EQ(1, AI::FindModelByName("ts50"));
    EXPECT_EQ(-1, AI::ValidateModel(3));
    EXPECT_EQ(0x80000u, AI::GetModelBits(1));
    EXPECT_EQ(0u, AI::GetModelBits(-1));
    // The lookups with a caller's answer, and the reverse ones.
    EXPECT_EQ(7, AI::FindSkinByName("skin16", 7));
    EXPECT_EQ(15, AI::FindSkinByName("skincop", 7));
    EXPECT_STREQ("skin00", AI::GetSkinName(0));
    EXPECT_STREQ("???", AI::GetSkinName(17));
    EXPECT_STREQ("none", AI::GetSkinName(-1, "none"));
    EXPECT_EQ(-3, AI::ValidateSkin(17, -3));
    EXPECT_STREQ("gold", AI::GetPaintColourName(6));
    EXPECT_STREQ("unknown", AI::GetPaintColourName(13));
    EXPECT_EQ(0xFF808020u, AI::GetPaintColour(6));
    EXPECT_EQ(0xFF7F7FACu, AI::GetPaintColour(-1));
    EXPECT_EQ(10, AI::FindPaintColourByBit(0x400));
    // The shared bit for invalid colours does not turn back into a colour 13.
    EXPECT_EQ(-1, AI::FindPaintColourByBit(0x2000));
    // Empty bits give model 0, not -1. As GetModelBits(-1) is 0, an invalid model does not survive
    // the way there and back.
    EXPECT_EQ(0, AI::FindModelByBits(0));
    EXPECT_EQ(2, AI::FindModelByBits(0x400));
    EXPECT_EQ(-1, AI::FindModelByBits(0x1));
}

}  // namespace
