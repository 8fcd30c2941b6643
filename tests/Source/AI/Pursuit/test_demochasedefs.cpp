// The demo's "AIChaseDefs.ini" as the chase definitions read it.
#include <gtest/gtest.h>

#include <string>

#include "Source/AI/Pursuit/ChaseDefs.h"
#include "Source/Core/IniLayer.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/TempDir.h"
#include "tools/demo/demoai.h"
#include "tools/formats/aiini.h"

namespace {

// Writes the demo's generated chase ini to a temporary directory and loads it once per difficulty
// into a fresh AI::ChaseDefs. Only the meter threshold and the roadblock evade chance are expected
// to differ between difficulties; the other values must come out the same in each pass.
TEST(DemoChaseDefs, EveryKeyReadsAsTheDemoMeansIt) {
    EnsureGameHeap();
    testsupport::TempDir dir;
    const std::string path = dir.path() + "/AIChaseDefs.ini";
    ASSERT_TRUE(WriteIniText(path, aiini::DemoAIChaseDefsIni()));
    // From easy to hard the meter threshold falls from 60 to 40 while the evade chance rises from
    // 0.3 to 0.7.
    const struct {
        int difficulty;
        uint32_t meter;
        float evade;
    } cases[] = {{0, 60, 0.3f}, {1, 50, 0.5f}, {2, 40, 0.7f}};
    for (const auto& c : cases) {
        AI::ChaseDefs d;
        ASSERT_TRUE(d.LoadFrom(path.c_str(), c.difficulty));
        EXPECT_EQ(c.meter, d.copMeterThreshold) << c.difficulty;
        EXPECT_FLOAT_EQ(c.evade, d.perpEvadeRoadblock) << c.difficulty;
        EXPECT_EQ(300, d.initialSpawnDelay);  // cops patrol five seconds in
        // Short chases and a short finish immunity for the two-lap races.
        EXPECT_EQ(10, d.GetLevelDuration(1));
        EXPECT_EQ(15, d.GetLevelDuration(3));
        EXPECT_EQ(15, d.GetLevelDuration(5));
        EXPECT_EQ(10, d.secondsImmunityBeforeFinish);
        EXPECT_EQ(0, d.freezeCops);
        EXPECT_FLOAT_EQ(1.0f, d.spikestripSize);
        EXPECT_FLOAT_EQ(0.2f, d.fudgeSpacing);
        // This wait, the next one, the spawn distance and the activation delay equal the defaults,
        // so they hold whether or not the file sets them.
        EXPECT_EQ(600, d.minBackupWait);
        EXPECT_EQ(900, d.maxBackupWait);
        EXPECT_FLOAT_EQ(350.0f, d.copSpawnDistanceThreshold);
        EXPECT_EQ(450, d.helicopterActivationFrames);
        // Helicopter times are frames too: 3600 is 60 seconds of flight.
        EXPECT_EQ(3600, d.helicopterMaxFlightTime);
        EXPECT_EQ(180, d.helicopterProjectileDropFreqMin);
        EXPECT_EQ(600, d.helicopterProjectileDropFreqMax);
        EXPECT_EQ(300, d.helicopterPatternWaitMin);
        EXPECT_EQ(300, d.helicopterPatternWaitMax);
        EXPECT_EQ(600, d.helicopterProjectileLifetime);
        EXPECT_FLOAT_EQ(250.0f, d.helicopterProjectileMass);
        EXPECT_EQ(1, d.minAICopStunPeriod);  // 0 seconds gives one frame
        EXPECT_EQ(300, d.maxAICopStunPeriod);
        EXPECT_TRUE(d.copCanBeStunned);
    }
    // There is no fixture here, so the test releases the cached ini files itself.
    ReleaseAllCachedIniFiles();
}

}  // namespace
