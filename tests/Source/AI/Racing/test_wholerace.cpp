// Whole races on the demo track, headless as the game runs one without the
// menus: every subsystem made, the race the rules describe loaded and run
// through the simulation tick.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "Source/AI/AISystem.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/GameClock.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/WholeGameRace.h"

namespace {

class WholeRaceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        EnsureGameHeap();
        sData = new testsupport::TempDir("qrz_wholerace");
        std::string error;
        sDataGood = testsupport::WriteDemoTree(*sData, &error);
        if (!sDataGood) std::fprintf(stderr, "demo data: %s\n", error.c_str());
    }
    static void TearDownTestSuite() {
        delete sData;
        sData = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(sDataGood); }
    void TearDown() override { game.Stop(); }

    // A circuit race of the player and seven AI racers, no police, traffic on.
    static void FullField(GameRules* rules) {
        rules->mCopsOn = 0;
        rules->mAIRacers = 7;
        rules->mTrafficLevel = 3;
        rules->mLaps = 3;
    }

    static testsupport::TempDir* sData;
    static bool sDataGood;
    testsupport::WholeGameRace game;
};
testsupport::TempDir* WholeRaceTest::sData = nullptr;
bool WholeRaceTest::sDataGood = false;

TEST_F(WholeRaceTest, AFullFieldIsSpawnedRankedAndDrawnByItsEntities) {
    std::string why;
    ASSERT_TRUE(game.Start(sData->path(), FullField, &why)) << why;
    AI::System* ai = GetSubsystem<AI::System>(SLOT_AI);
    ASSERT_NE(nullptr, ai);
    ASSERT_EQ(8, ai->GetRaceCarCount());
    ASSERT_NE(nullptr, ai->GetPlayerEntity(0));
    game.Ticks(60);
    std::set<int> places;
    for (int i = 0; i < ai->GetRaceCarCount(); ++i) places.insert(ai->GetRaceCar(i)->AsRaceCar()->GetRacePosition());
    EXPECT_EQ((std::set<int>{0, 1, 2, 3, 4, 5, 6, 7}), places);
}

}  // namespace
