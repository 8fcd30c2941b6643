// The AI tuning block of "racetune.ini".
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Source/AI/AISystem.h"
#include "Source/AI/Tuning.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/TempDir.h"
#include "tools/demo/demoai.h"
#include "tools/formats/aiini.h"

namespace {

// Tests AI::LoadTuningFrom, which fills an AI::Tuning block from the sections that a difficulty
// and a cop mode select. The tests write a scratch "racetune.ini", load it into a block with known
// contents and check the values, the count returned and the messages captured. Broad checks walk
// AI::kTuningKeys and read each value by its offset with floatAt or intAt; the narrower ones look
// at named fields. Faults are reported once per file, so tests that expect a report first forget
// those already made. The last test checks the block inside AI::System instead of a file.
float floatAt(const AI::Tuning& t, const AI::TuningKey& key) {
    float v;
    // The offset is in bytes from the start of the block. Copying the bytes avoids reading the
    // block through a pointer of another type.
    memcpy(&v, reinterpret_cast<const unsigned char*>(&t) + key.offset, sizeof v);
    return v;
}
// For keys marked isInt only; a float value read this way would give its bit pattern, not its
// number.
int32_t intAt(const AI::Tuning& t, const AI::TuningKey& key) {
    int32_t v;
    memcpy(&v, reinterpret_cast<const unsigned char*>(&t) + key.offset, sizeof v);
    return v;
}
bool isZero(const AI::Tuning& t) {
    static const AI::Tuning zero{};
    // Compares every byte of the block, so a value added later is covered without a change here.
    return memcmp(&t, &zero, sizeof t) == 0;
}

class TuneFile : public ::testing::Test {
protected:
    void SetUp() override { EnsureGameHeap(); }
    // Rewrites the same file each time, so a test can load one version and then write the next
    // over it.
    std::string write(const IniText& ini) {
        EXPECT_TRUE(dir.write("racetune.ini", BuildIniText(ini)));
        return dir / "racetune.ini";
    }
    testsupport::TempDir dir{"qrz_tune"};
};

TEST(TuningKeys, TheBlockAndTheWriterAgreeOnEveryKey) {
    const auto& written = aiini::RaceTuneKeys();
    // Must stop the test on a mismatch, because the loop uses the same index for both lists.
    ASSERT_EQ(size_t(AI::kTuningValues), written.size());
    for (int i = 0; i < AI::kTuningValues; ++i) {
        EXPECT_STREQ(written[size_t(i)].name, AI::kTuningKeys[i].name) << i;
        EXPECT_EQ(written[size_t(i)].isInt, AI::kTuningKeys[i].isInt) << i;
        // The keys must stand in the order of the block's fields, four bytes apart with no gaps:
        // key 3 lies at byte 12. A new value therefore needs its key at the matching place in both
        // lists.
        EXPECT_EQ(size_t(i) * 4, AI::kTuningKeys[i].offset) << AI::kTuningKeys[i].name;
    }
}

// Every key of the demo file lands in the block, from the section its
// difficulty and cop mode pick.
TEST_F(TuneFile, TheDemoFileFillsEveryValueFromItsSection) {
    const std::string path = write(aiini::DemoRaceTuneIni());
    for (int difficulty = 0; difficulty < 3; ++difficulty)
        for (bool copMode : {false, true}) {
            // A fresh block for each pass, so that a value left by the section before cannot pass
            // for one read now.
            AI::Tuning t{};
            testsupport::DeviceCapture out(PRINTDEV_CONSOLE, PRINTCH_GENERAL);
            EXPECT_EQ(AI::kTuningValues, AI::LoadTuningFrom(path.c_str(), &t, difficulty, copMode));
            EXPECT_TRUE(out.empty()) << out.takeText();
            for (const AI::TuningKey& key : AI::kTuningKeys) {
                // Observation keys have one section for all difficulties. Cop keys come from the
                // cop section in either mode, and the remaining keys move there only in cop mode.
                // For difficulty 0 without cop mode, racer keys come from Beginner and cop keys
                // from Beginner_CopMode.
                const char* section = key.section == AI::kTuningObservations ? "Observations"
                                      : (copMode || key.section == AI::kTuningCop)
                                          ? AI::TuningCopSection(difficulty)
                                          : AI::TuningDifficultySection(difficulty);
                const std::string text = aiini::DemoTuneValue(section, key.name);
                if (key.isInt)
                    EXPECT_EQ(std::stoi(text), intAt(t, key)) << key.name << " " << section;
                else
                    EXPECT_FLOAT_EQ(std::stof(text), floatAt(t, key)) << key.name << " " << section;
            }
            // No value of the demo is 0 where a 0 stops the AI.
            EXPECT_GT(t.racerOverallSpeedFactor, 0.0f);
            EXPECT_GT(t.copBustSpeed, 0.0f);
        }
}

TEST_F(TuneFile, CopModeReadsTheDifficultyKeysFromTheCopSection) {
    IniText ini = {{"Intermediate", {{"Racer.SkillSpeedRange", "0.5"}, {"Cop.Bust.time", "9"}}},
                   {"Intermediate_CopMode", {{"Racer.SkillSpeedRange", "0.25"}, {"Cop.Bust.time", "2"}}},
                   {"Advanced", {{"Racer.SkillSpeedRange", "0.75"}}}};
    const std::string path = write(ini);
    // The bust time 9 in the plain Intermediate section is ignored in both modes; the 2 of the cop
    // section counts. Advanced has no cop section here, so its bust time stays 0, and difficulty 5
    // is treated as 2.
    const struct {
        int difficulty;
        bool copMode;
        float skillRange, bustTime;
    } cases[] = {{1, false, 0.5f, 2.0f}, {1, true, 0.25f, 2.0f}, {2, false, 0.75f, 0.0f}, {5, false, 0.75f, 0.0f}};
    for (const auto& c : cases) {
        AI::Tuning t{};
        testsupport::DeviceCapture out(PRINTDEV_CONSOLE, PRINTCH_GENERAL);
        AI::LoadTuningFrom(path.c_str(), &t, c.difficulty, c.copMode);
        EXPECT_EQ(c.skillRange, t.racerSkillSpeedRange) << c.difficulty << c.copMode;
        EXPECT_EQ(c.bustTime, t.copBustTime) << c.difficulty << c.copMode;
    }
}

// A difficulty outside the three takes the nearest one's tuning and is said
// once on the alert channel, naming the file, however often it is loaded.
TEST_F(TuneFile, ADifficultyOutsideTheThreeIsSaidOnceNamingTheFile) {
    const std::string path = write(aiini::DemoRaceTuneIni());
    for (int difficulty : {-1, 3, 7}) {
        // Each difficulty uses the same file name, so without this only the first would be
        // reported.
        PRINT_forgetdatafaults();
        testsupport::DeviceCapture out(PRINTDEV_CONSOLE, PRINTCH_ALERT);
        // The second load must add no further message.
        for (int load = 0; load < 2; ++load) {
            AI::Tuning t{};
            EXPECT_EQ(AI::kTuningValues, AI::LoadTuningFrom(path.c_str(), &t, difficulty, false)) << difficulty;
        }
        ASSERT_EQ(out.size(), 1u) << out.takeText();
        EXPECT_TRUE(out.contains({"racetune.ini", "difficulty " + std::to_string(difficulty),
                                  AI::TuningDifficultySection(difficulty)}))
            << out[0];
    }
    PRINT_forgetdatafaults();
}

TEST_F(TuneFile, OnlyTheFirstSectionOfANameIsSearched) {
    const std::string path = write({{"Advanced", {{"Racer.ClassFactor", "1.5"}}},
                                    {"Advanced", {{"Racer.ClassFactor", "2.5"}, {"Racer.FastResetDist", "9"}}}});
    AI::Tuning t{};
    testsupport::DeviceCapture out(PRINTDEV_CONSOLE, PRINTCH_GENERAL);
    AI::LoadTuningFrom(path.c_str(), &t, 2, false);
    // The first Advanced section gives 1.5. The reset distance stands only in the second one, so
    // it is not found and stays 0.
    EXPECT_EQ(1.5f, t.racerClassFactor);
    EXPECT_EQ(0.0f, t.racerFastResetDist);
}

// A missing file or key leaves 0, which stops the racers and makes busts
// impossible: each is said (once per file, as damaged data is).
TEST_F(TuneFile, MissingFileSectionOrKeyIsReported) {
    IniText noKey = aiini::DemoRaceTuneIni();
    ASSERT_TRUE(RemoveIniKey(&noKey, "Beginner", "Racer.OverallSpeedFactor"));
    IniText noSection = aiini::DemoRaceTuneIni();
    // Erasing by position relies on the section order of the demo file; if that changes, the check
    // for [Beginner_CopMode] below fails.
    noSection.erase(noSection.begin() + 3);  // Beginner_CopMode
    AI::Tuning t{};
    PRINT_forgetdatafaults();
    testsupport::DeviceCapture out(PRINTDEV_CONSOLE, PRINTCH_ALERT);
    int read = AI::LoadTuningFrom(write(noKey).c_str(), &t, 0, false);
    EXPECT_TRUE(out.contains({"[Beginner]", "Racer.OverallSpeedFactor"})) << out.takeText();
    EXPECT_EQ(0.0f, t.racerOverallSpeedFactor);
    EXPECT_EQ(AI::kTuningValues - 1, read);

    out.clear();
    PRINT_forgetdatafaults();
    // The first load set copBustSpeed, so the block is cleared to make the 0 expected below come
    // from the missing section.
    t = AI::Tuning{};
    read = AI::LoadTuningFrom(write(noSection).c_str(), &t, 0, false);
    EXPECT_TRUE(out.contains({"[Beginner_CopMode]"})) << out.takeText();
    EXPECT_EQ(0.0f, t.copBustSpeed);
    int copKeys = 0;
    for (const AI::TuningKey& key : AI::kTuningKeys) copKeys += key.section == AI::kTuningCop;
    // All cop keys go unread although cop mode is off, since they are looked up in the cop section
    // in either mode.
    EXPECT_EQ(AI::kTuningValues - copKeys, read);

    out.clear();
    // A missing file gives 0 values read, unlike the -1 of the prototype loader. Its name has not
    // been reported yet, so nothing needs forgetting first.
    EXPECT_EQ(0, AI::LoadTuningFrom((dir / "none.ini").c_str(), &t, 0, false));
    EXPECT_TRUE(out.contains({"none.ini", "missing"})) << out.takeText();
    PRINT_forgetdatafaults();
}

TEST_F(TuneFile, AValueThatIsNotANumberKeepsWhatWasThere) {
    const std::string path = write({{"Beginner", {{"Racer.ClassFactor", "fast"}, {"Racer.MaxPathDifficulty", "x7"}}}});
    AI::Tuning t{};
    // Neither value is 0, so a value that was kept can be told from one that was reset.
    t.racerClassFactor = 0.25f;
    t.racerMaxPathDifficulty = 3;
    PRINT_forgetdatafaults();
    testsupport::DeviceCapture out(PRINTDEV_CONSOLE, PRINTCH_ALERT);
    AI::LoadTuningFrom(path.c_str(), &t, 0, false);
    EXPECT_EQ(0.25f, t.racerClassFactor);
    EXPECT_EQ(3, t.racerMaxPathDifficulty);
    // Two bad values, and the many keys this file lacks, still make a single message.
    EXPECT_EQ(out.size(), 1u) << "said once: " << out.takeText();
    PRINT_forgetdatafaults();
}

TEST(AISystemTuning, EveryValueIsZeroAfterInitAndAfterLevelDeInit) {
    EnsureGameHeap();
    AI::System ai;
    EXPECT_TRUE(isZero(ai.GetTuning()));
    // Two values are set first, so the last check passes only if LevelDeInit really clears the
    // block.
    ai.mTuning.racerOverallSpeedFactor = 1.0f;
    ai.mTuning.copterMinimumPayload = 2;
    ai.LevelDeInit();
    EXPECT_TRUE(isZero(ai.GetTuning()));
}

}  // namespace
