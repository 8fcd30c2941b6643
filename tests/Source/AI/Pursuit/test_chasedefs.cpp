// "AIChaseDefs.ini": the defaults, every key's unit (seconds kept as frames),
// the current difficulty's keys, a level-0 duration that changes nothing,
// and a missing file that keeps every default.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "Source/AI/Pursuit/ChaseDefs.h"
#include "Source/Core/IniLayer.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/TempDir.h"

namespace {

// Writes small ini texts to a temporary directory, loads them through AI::ChaseDefs::LoadFrom and
// compares the resulting fields with expected numbers. A load takes a path and a difficulty, which
// picks the easy, medium or hard variant of a key. Fields that a file leaves unset keep their
// constructed defaults, so each check starts from a fresh ChaseDefs. The fixture readies the game
// heap before each test and releases the cached ini files after it.
class ChaseDefsTest : public ::testing::Test {
protected:
    void SetUp() override { EnsureGameHeap(); }
    void TearDown() override { ReleaseAllCachedIniFiles(); }
    std::string Write(const std::string& text) {
        // Binary mode keeps the \r\n endings exactly as given. The temporary stream closes at the
        // end of its statement, so the text is on disk before the path is returned.
        const std::string path = dir / "AIChaseDefs.ini";
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // Each test has its own fixture object, and this member is destroyed only after TearDown has
    // released the cached files.
    testsupport::TempDir dir{"chasedefs"};
};

TEST_F(ChaseDefsTest, MissingFileKeepsTheDefaults) {
    AI::ChaseDefs defs;
    EXPECT_FALSE(defs.LoadFrom((dir / "none.ini").c_str(), 1));
    // Delays are counted at 60 frames a second, so 1800 is 30 seconds.
    EXPECT_EQ(1800, defs.initialSpawnDelay);
    EXPECT_EQ(600, defs.minBackupWait);
    EXPECT_EQ(900, defs.maxBackupWait);
    EXPECT_EQ(450, defs.helicopterActivationFrames);
    EXPECT_EQ(-1, defs.startPursuitLevel);
    EXPECT_FLOAT_EQ(0.5f, defs.perpEvadeRoadblock);
    EXPECT_FLOAT_EQ(350.0f, defs.copSpawnDistanceThreshold);
}

TEST_F(ChaseDefsTest, KeysAreReadInTheirUnits) {
    const std::string path = Write(
        "[chase]\r\n"
        "copSecondsBetweenTacticCalls=2.5\r\n"
        "easyCopMeterThreshold=10\r\nmediumCopMeterThreshold=20\r\nhardCopMeterThreshold=30\r\n"
        "easyPerpEvadeRoadblock=10\r\nmediumPerpEvadeRoadblock=25\r\n"
        "initialSpawnDelay=4\r\n"
        "pursuitLevel_0_Duration=99\r\npursuitLevel_1_Duration=12\r\npursuitLevel_5_Duration=70\r\n"
        "copBoredomThreshold=3\r\ncopSpawnDistanceThreshold=123.5\r\nSecondsImmunityBeforeFinish=7\r\n"
        "playerBustResetCopDist=11\r\n"
        "[roadblock]\r\n"
        "startPursuitLevel=3\r\nfreezeCops=1\r\nspikestripSize=1.5\r\nfudgeSpacing=0.4\r\n"
        "secondsMinBackupWait=2\r\nsecondsMaxBackupWait=5\r\n"
        "[helicopter]\r\n"
        "helicopterActivationDelay=1.5\r\nhelicopterMaxFlightTime=20\r\nhelicopterProjectileDropFreqMin=0.5\r\n"
        "[cop stun]\r\nminAICopStunPeriod=0\r\nmaxAICopStunPeriod=2\r\ncopCanBeStunned=0\r\n");
    AI::ChaseDefs defs;
    // Difficulty 1 selects the medium keys: a meter threshold of 20, and 25 percent stored as the
    // fraction 0.25.
    ASSERT_TRUE(defs.LoadFrom(path.c_str(), 1));
    EXPECT_EQ(150, defs.copTacticCallFrames);
    EXPECT_EQ(20u, defs.copMeterThreshold);
    EXPECT_FLOAT_EQ(0.25f, defs.perpEvadeRoadblock);
    EXPECT_EQ(240, defs.initialSpawnDelay);
    // Level durations stay in seconds. Level 0 ignores the file's 99, levels 1 and 5 take 12 and
    // 70, and levels 2 to 4 have no key and keep 30, 45 and 45.
    const int seconds[] = {0, 12, 30, 45, 45, 70};
    for (int level = 0; level <= 5; ++level) EXPECT_EQ(seconds[level], defs.GetLevelDuration(level)) << level;
    EXPECT_EQ(180, defs.copBoredomThreshold);
    EXPECT_FLOAT_EQ(123.5f, defs.copSpawnDistanceThreshold);
    EXPECT_EQ(7, defs.secondsImmunityBeforeFinish);
    EXPECT_FLOAT_EQ(11.0f, defs.playerBustResetCopDist);
    EXPECT_EQ(3, defs.startPursuitLevel);
    EXPECT_EQ(1, defs.freezeCops);
    EXPECT_FLOAT_EQ(1.5f, defs.spikestripSize);
    EXPECT_FLOAT_EQ(0.4f, defs.fudgeSpacing);
    EXPECT_EQ(120, defs.minBackupWait);
    EXPECT_EQ(300, defs.maxBackupWait);
    EXPECT_EQ(90, defs.helicopterActivationFrames);
    EXPECT_EQ(1200, defs.helicopterMaxFlightTime);
    EXPECT_EQ(30, defs.helicopterProjectileDropFreqMin);
    EXPECT_EQ(1, defs.minAICopStunPeriod) << "a zero minimum stuns one frame";
    EXPECT_EQ(120, defs.maxAICopStunPeriod);
    EXPECT_FALSE(defs.copCanBeStunned);
}

TEST_F(ChaseDefsTest, EvadeChanceFallsBackToEvenOdds) {
    const std::string path = Write("[chase]\r\neasyPerpEvadeRoadblock=10\r\n");
    struct Case {
        int difficulty;
        float chance;
    };
    // Difficulty 0 finds its key, 10 percent. Difficulty 2 has no key in this file and 7 has no
    // variant at all, so both give 0.5.
    for (const Case c : {Case{0, 0.1f}, Case{2, 0.5f}, Case{7, 0.5f}}) {
        AI::ChaseDefs defs;
        ASSERT_TRUE(defs.LoadFrom(path.c_str(), c.difficulty));
        EXPECT_FLOAT_EQ(c.chance, defs.perpEvadeRoadblock) << c.difficulty;
        ReleaseAllCachedIniFiles();
    }
}

// A value that is not a number leaves the field at its default instead of zeroing it, and the load
// still succeeds.
TEST_F(ChaseDefsTest, NumbersThatDoNotScanKeepTheirDefaults) {
    const std::string path = Write("[chase]\r\ninitialSpawnDelay=soon\r\n[roadblock]\r\nsecondsMinBackupWait=x\r\n");
    AI::ChaseDefs defs;
    ASSERT_TRUE(defs.LoadFrom(path.c_str(), 0));
    EXPECT_EQ(1800, defs.initialSpawnDelay);
    EXPECT_EQ(600, defs.minBackupWait);
}

}  // namespace
