// The AI system reads its prototypes at Init and its tuning at every level
// start from the AI folder of the path system: the demo's files as mkdemo
// writes them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Source/AI/AISystem.h"
#include "Source/AI/Appearance.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Options.h"
#include "Source/Core/PathSystem.h"
#include "Source/Core/SystemManager.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/TempDir.h"
#include "tools/demo/demoai.h"
#include "tools/formats/aiini.h"

namespace {

// Each test here runs against a small working game: SetUp fills the manager's slots with the game
// rules, a path system and the AI system, then writes the demo's AI files to a temporary folder
// that the path system points at. The files are read by Init and LevelInit, not by the
// constructor, so writing them last is early enough. Tests set the rules or the global options
// first, call Init or LevelInit, and then read the result from the AI system or the rules.
class AISystemData : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureGameHeap();
        gSystemManager = new ("System Manager", CLASS_LEVEL) SystemManager();
        rules = new ("GameRules", CLASS_LEVEL) GameRules();
        gSystemManager->SetSlot(SLOT_GAMERULES, rules);
        paths = new ("PathSystem", CLASS_LEVEL) PathSystem();
        gSystemManager->SetSlot(SLOT_PATH, paths);
        // Must name the same folder that WriteDemoAIFiles fills below. This entry ends in a slash,
        // while the writer takes the folder without one.
        snprintf(paths->mPaths[14], kPathLength, "%s/AI/", dir.path().c_str());
        ai = new ("AI::System", CLASS_LEVEL) AI::System();
        gSystemManager->SetSlot(SLOT_AI, ai);
        std::string error;
        ASSERT_TRUE(aiini::WriteDemoAIFiles(dir / "AI", &error)) << error;
    }
    void TearDown() override {
        // The three systems were handed to the manager's slots, so the fixture deletes none of
        // them itself. DestroyAll has to run while the manager still exists.
        gSystemManager->DestroyAll();
        delete gSystemManager;
        gSystemManager = nullptr;
    }
    // As a member it is built before SetUp and destroyed after TearDown, so the folder outlives
    // the systems that read from it.
    testsupport::TempDir dir{"qrz_aidata"};
    GameRules* rules = nullptr;
    PathSystem* paths = nullptr;
    AI::System* ai = nullptr;
};

TEST_F(AISystemData, InitReadsTheDemoPrototypesAndTheRulesPickFromThem) {
    testsupport::DeviceCapture out(PRINTDEV_CONSOLE, PRINTCH_GENERAL);
    ai->Init();
    EXPECT_TRUE(out.empty()) << out.takeText();
    EXPECT_EQ(int(aiini::DemoProtos().size()), ai->mProtos.count);
    // The racers' skills are 2, 5 and 9 (ids 1, 2, 3), then 1 and 3 (ids 14, 15);
    // the perpetrators are ids 9 to 13.
    EXPECT_EQ(2, ai->PickRandomProtoInRange(4, 6));
    // The ranges leave the random pick no choice. Of the skills 1, 2, 3, 5 and 9 only 5 lies in 4
    // to 6, which gives id 2 above, and none lies in 6 to 8, which gives -1.
    EXPECT_EQ(-1, ai->PickRandomProtoInRange(6, 8));
    const int perp = ai->PickRandomPerpProto();
    // This pick stays random, so only the id range can be checked.
    EXPECT_TRUE(perp >= 9 && perp <= 13) << perp;
    ai->DeInit();
    EXPECT_EQ(0, ai->mProtos.count);
}

TEST_F(AISystemData, EachLevelStartReadsTheTuningOfTheDifficultyAndCopMode) {
    ai->Init();
    // The difficulty picks the section's base name, 0 for Beginner, 1 for Intermediate and 2 for
    // Advanced. Cops mode 2 adds _CopMode, while mode 0 uses the plain section.
    const struct {
        int difficulty, cops;
        const char* section;
    } cases[] = {{0, 0, "Beginner"}, {2, 0, "Advanced"}, {1, 2, "Intermediate_CopMode"}};
    for (const auto& c : cases) {
        // Both rules must be set before LevelInit, which chooses the section from them. Init runs
        // once, ahead of the loop.
        rules->mDifficulty = c.difficulty;
        rules->mAICops = c.cops;
        testsupport::DeviceCapture out(PRINTDEV_CONSOLE, PRINTCH_GENERAL);
        ai->LevelInit();
        // Only text that mentions racetune.ini fails the test, so other output of the level start
        // is let through.
        EXPECT_FALSE(out.contains({"racetune.ini"})) << out.takeText();
        // The expected value is parsed from the demo's own table, so a change to the demo's tuning
        // needs no change here.
        EXPECT_FLOAT_EQ(std::stof(aiini::DemoTuneValue(c.section, "Racer.OverallSpeedFactor")),
                        ai->GetTuning().racerOverallSpeedFactor)
            << c.section;
        EXPECT_EQ(std::stoi(aiini::DemoTuneValue(c.section, "Racer.MaxPathDifficulty")),
                  ai->GetTuning().racerMaxPathDifficulty)
            << c.section;
        ai->LevelDeInit();
        // The factor must be back at zero, so the next case cannot pass on tuning left over from
        // this one.
        EXPECT_EQ(0.0f, ai->GetTuning().racerOverallSpeedFactor);
    }
}

// The command-line options Init applies: the players' skin and car, the
// cops' chase flag of the game rules and "cops always win".
TEST_F(AISystemData, InitAppliesTheCommandLineOptions) {
    // The options and the win flag are globals shared with other tests, so they are put back after
    // the loop.
    const CommandLineOptions saved = gOptions;
    const bool savedWin = AI::gCopsAlwaysWin;
    const struct {
        const char* chase;  // "aicarsnochase" value, null when absent
        int wantChase;
    } cases[] = {{nullptr, 1}, {"1", 0}, {"0", 1}, {"", 1}};
    for (const auto& c : cases) {
        gOptions = CommandLineOptions{};
        // Starts at 1 so that the "1" case can be seen to clear it.
        rules->mAIChase = 1;
        AI::gCopsAlwaysWin = false;
        gOptions.flags[OPT_aicopswin] = 1;
        gOptions.flags[OPT_skin] = 1;
        snprintf(gOptions.values[OPT_skin], sizeof gOptions.values[OPT_skin], "skin05");
        gOptions.flags[OPT_car] = 1;
        snprintf(gOptions.values[OPT_car], sizeof gOptions.values[OPT_car], "troadstr");
        if (c.chase) {
            gOptions.flags[OPT_aicarsnochase] = 1;
            snprintf(gOptions.values[OPT_aicarsnochase], sizeof gOptions.values[OPT_aicarsnochase], "%s", c.chase);
            // For "0" the flag starts at 0, so the 1 expected afterwards can only come from Init.
            // The empty value fails the *c.chase test and keeps the starting 1, which Init must
            // leave standing.
            if (c.wantChase == 1 && *c.chase) rules->mAIChase = 0;  // "0" turns the chase back on
        }
        ai->Init();
        EXPECT_EQ(c.wantChase, rules->mAIChase) << (c.chase ? c.chase : "absent");
        EXPECT_TRUE(AI::gCopsAlwaysWin);
        int players = 0;
        for (int i = 0; i < ai->mProtos.count; ++i) {
            AI::Proto* p = ai->mProtos.protos[i];
            // The As... calls give null for a prototype of another kind, so each one is checked
            // only against the rule for its own kind.
            if (AI::AIPlayerProto* player = p->AsPlayerProto()) {
                ++players;
                EXPECT_EQ(AI::FindSkinByName("skin05"), player->mDescription.skin);
                EXPECT_EQ(AI::FindModelByName("troadstr"), player->mDescription.model);
            } else if (AI::AIRacerProto* racer = p->AsRacerProto()) {
                EXPECT_NE(AI::FindSkinByName("skin05"), racer->mDescription.skin) << "a racer keeps its own skin";
            }
        }
        // Without this count the loop would also pass if no player prototype had been found.
        EXPECT_EQ(1, players);
        ai->DeInit();
    }
    gOptions = saved;
    AI::gCopsAlwaysWin = savedWin;
}

// A car or skin name the game does not have is named once, with every name
// it does have; Init goes on as it always did.
TEST_F(AISystemData, InitNamesACarOrSkinItDoesNotHaveWithTheNamesItHas) {
    const CommandLineOptions saved = gOptions;
    std::vector<std::string> cars, skins;
    for (int id = 0; id < AI::kModelCount; ++id) cars.push_back(AI::GetModelName(id));
    // The skin table has no count here; the walk ends at the first row whose name is null.
    for (int row = 0; AI::GetSkinTableName(row); ++row) skins.push_back(AI::GetSkinTableName(row));
    // With an empty list the name checks further down would pass without checking anything.
    ASSERT_FALSE(cars.empty());
    ASSERT_FALSE(skins.empty());
    // Cars and skins are looked up in separate sets of names: "skinqr" is accepted as a skin but
    // reported as a car.
    const struct {
        const char* car;   // "car" value, null when absent
        const char* skin;  // "skin" value, null when absent
        const char* carSaid;   // what names the car, null when nothing is said of it
        const char* skinSaid;  // the same for the skin
    } cases[] = {
        {nullptr, nullptr, nullptr, nullptr},
        {"ts50", "skin05", nullptr, nullptr},
        {"skinqr", "skinqr", "no car \"skinqr\"", nullptr},
        {"NOPE", nullptr, "no car \"NOPE\"", nullptr},
        {"TS50", "Skin05", "no car \"TS50\"", "no skin \"Skin05\""},  // names are exact
        {"", "", "-car has no name", "-skin has no name"},
        {"troadstr", "skin99", nullptr, "no skin \"skin99\""},
    };
    for (const auto& c : cases) {
        const std::string label = std::string(c.car ? c.car : "(no -car)") + " / " + (c.skin ? c.skin : "(no -skin)");
        gOptions = CommandLineOptions{};
        if (c.car) {
            gOptions.flags[OPT_car] = 1;
            snprintf(gOptions.values[OPT_car], sizeof gOptions.values[OPT_car], "%s", c.car);
        }
        if (c.skin) {
            gOptions.flags[OPT_skin] = 1;
            snprintf(gOptions.values[OPT_skin], sizeof gOptions.values[OPT_skin], "%s", c.skin);
        }
        testsupport::DeviceCapture alerts{PRINTDEV_CONSOLE, PRINTCH_ALERT};
        ai->Init();
        const std::vector<std::string> said = alerts.take();
        // One alert is expected for each name that is refused: two for the empty pair, one for
        // "troadstr" with "skin99", none when both are known or absent.
        const size_t expected = (c.carSaid ? 1 : 0) + (c.skinSaid ? 1 : 0);
        ASSERT_EQ(expected, said.size()) << label << testing::PrintToString(said);
        for (const std::string& line : said) {
            // Searching backwards from position 0 can match only at the start, so a result of 0
            // means the line begins with the prefix.
            EXPECT_EQ(0u, line.rfind("qrz: ", 0)) << line;
            // The null test comes first because find must not be given a null pointer.
            const bool aboutCar = c.carSaid && line.find(c.carSaid) != std::string::npos;
            const bool aboutSkin = c.skinSaid && line.find(c.skinSaid) != std::string::npos;
            // Two bools that differ mean exactly one is true: a line speaks of the car or of the
            // skin, not of both or neither.
            EXPECT_NE(aboutCar, aboutSkin) << label << ": " << line;
            for (const std::string& name : aboutCar ? cars : skins)
                EXPECT_NE(std::string::npos, line.find(name)) << label << ": " << name << " not in " << line;
        }
        // The player's prototype is set as before the names were checked.
        for (int i = 0; i < ai->mProtos.count; ++i)
            if (AI::AIPlayerProto* player = ai->mProtos.protos[i]->AsPlayerProto()) {
                if (c.car) EXPECT_EQ(AI::FindModelByName(c.car), player->mDescription.model) << label;
                // The expected skin goes through ValidateSkin, while the expected model above is
                // the plain lookup result. Both hold for unknown names too, so a refused name
                // still has a defined outcome.
                if (c.skin) EXPECT_EQ(AI::ValidateSkin(AI::FindSkinByName(c.skin)), player->mDescription.skin) << label;
            }
        ai->DeInit();
    }
    gOptions = saved;
}

}  // namespace
