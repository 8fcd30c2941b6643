// Damaged or missing AI data is said out loud: "AIRacers.ini",
// "AIChaseDefs.ini", "racetune.ini" and "aipaths.dat", each missing, empty, cut short or full
// of garbage, are named on exactly one line of the alert channel (which a
// normal run keeps on) with what the game does instead, never through an
// assertion box.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Source/AI/Protos.h"
#include "Source/AI/Pursuit/ChaseDefs.h"
#include "Source/AI/Road/AIPaths.h"
#include "Source/AI/Tuning.h"
#include "Source/Core/IniLayer.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/Files.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/TempDir.h"
#include "tools/writers/aiini.h"
#include "tools/writers/aipaths.h"

namespace {

using testsupport::Damage;
using testsupport::Damaged;

class AIDataFaults : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureGameHeap();
        std::string error;
        ASSERT_TRUE(aiini::WriteDemoAIFiles(dir.path(), &error)) << error;
        ASSERT_TRUE(WriteDemoAiPaths(dir.path(), &error)) << error;
        PRINT_forgetdatafaults();
    }
    void TearDown() override {
        ReleaseAllCachedIniFiles();
        PRINT_forgetdatafaults();
    }
    testsupport::TempDir dir{"qrz_aidata"};
};

TEST_F(AIDataFaults, EachDamagedFileIsNamedOnceWithWhatTheGameDoesInstead) {
    using Load = void (*)(const std::string& path);
    const struct {
        const char* file;
        Load load;
    } loaders[] = {
        {"AIRacers.ini",
         [](const std::string& path) {
             AI::ProtoTable table;
             AI::LoadProtosFrom(path.c_str(), &table);
             table.DestroyAll();
         }},
        {"AIChaseDefs.ini",
         [](const std::string& path) {
             AI::ChaseDefs defs;
             defs.LoadFrom(path.c_str(), 1);
         }},
        {"racetune.ini",
         [](const std::string& path) {
             AI::Tuning tuning{};
             AI::LoadTuningFrom(path.c_str(), &tuning, 1, false);
         }},
        {"aipaths.dat",
         [](const std::string& path) {
             auto layers = std::make_unique<AI::RoadLayers>();
             layers->Load(path.c_str());
         }},
    };
    for (const auto& loader : loaders) {
        const std::string file = loader.file;
        const std::string path = dir / file;
        const std::string good = dir.read(file);
        ASSERT_FALSE(good.empty()) << file;
        const bool ini = file.compare(file.size() - 4, 4, ".ini") == 0;
        {
            testsupport::DeviceCapture printed{PRINTDEV_CONSOLE, PRINTCH_ALERT};
            loader.load(path);
            EXPECT_TRUE(printed.empty()) << file << ": " << printed.front();
        }
        for (Damage damage : testsupport::kEveryDamage) {
            SCOPED_TRACE(file + " " + testsupport::DamageName(damage));
            if (damage == Damage::kMissing) ASSERT_TRUE(testsupport::RemoveTree(path));
            else ASSERT_TRUE(dir.write(file, Damaged(good, damage, ini)));
            ReleaseAllCachedIniFiles();
            PRINT_forgetdatafaults();
            testsupport::WarningCapture warnings;
            testsupport::DeviceCapture printed{PRINTDEV_CONSOLE, PRINTCH_ALERT};
            // Read at every level start: said once.
            loader.load(path);
            loader.load(path);
            ASSERT_EQ(printed.size(), 1u) << printed.takeText();
            EXPECT_NE(printed[0].find(file), std::string::npos) << printed[0];
            EXPECT_NE(printed[0].find("; "), std::string::npos) << "says what the game does instead: " << printed[0];
            EXPECT_TRUE(warnings.empty()) << warnings.front();
        }
        ASSERT_TRUE(dir.write(file, good));
    }
}

}  // namespace
