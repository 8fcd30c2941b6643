// The level start's spawning from the grid: rows in order, the humans'
// cars in their rows' slots and as the players' entities, racers or (once a
// human cop is seen) perpetrators for the AI rows, police cars not raced,
// and the traffic cars loaded asleep into the traffic pool.
#include <gtest/gtest.h>

#include <vector>

#include "Source/AI/AISystem.h"
#include "Source/Game_Objects/car/CarManager.h"
#include "tests/Source/CarsTestEnv.h"
#include "tests/support/PrintCapture.h"

namespace {

class SpawnLevelTest : public CarsEnv {
protected:
    void SetUp() override {
        CarsEnv::SetUp();
        WriteCarsWithBodies();
        ai->Init();
        // The level's traffic comes from its traffic prototypes.
        if (ai->mProtos.count == 0) ai->mProtos.Add(AI::CreateProto(AI::kEntityTraffic));
    }
    void TearDown() override {
        ai->LevelDeInit();
        ai->DeInit();
        CarsEnv::TearDown();
    }
    struct Grid {
        bool human, cop, remote;
    };
    void SetGrid(const std::vector<Grid>& rows, int humans, int traffic = 0) {
        rules->mTotalEntries = int(rows.size());
        rules->mHumanPlayers = humans;
        rules->mTrafficEntries = traffic;
        rules->mPlayerCarSlot[0] = 0;
        rules->mPlayerCarSlot[1] = 1;
        for (size_t r = 0; r < rows.size(); ++r) {
            RaceEntry* e = rules->GetRaceEntry(int(r));
            e->mHuman = rows[r].human;
            e->mCop = rows[r].cop;
            e->mRemote = rows[r].remote;
            e->mCarId = -1;  // the demo cars in turn
            e->mStartPosition = int(r);
        }
    }
    std::vector<int> RaceCarTypes() const {
        std::vector<int> out;
        for (int i = 0; i < ai->GetRaceCarCount(); ++i) out.push_back(ai->GetRaceCar(i)->GetType());
        return out;
    }
};

TEST_F(SpawnLevelTest, AIRowsAfterAHumanCopArePerpetrators) {
    SetGrid({{false, false, false}, {false, false, false}, {true, true, false}, {false, false, false}, {false, false, false}},
            1);
    ai->SpawnLevel();
    EXPECT_EQ((std::vector<int>{AI::kEntityRacer, AI::kEntityRacer, AI::kEntityPerp, AI::kEntityPerp}), RaceCarTypes());
    AI::Entity* player = ai->GetPlayerEntity(0);
    ASSERT_NE(nullptr, player);
    EXPECT_EQ(AI::kEntityPlayerCop, player->GetType());
    EXPECT_EQ(2, rules->mPlayerCarSlot[0]) << "the human's row";
    EXPECT_EQ(-1, rules->mPlayerCarSlot[1]) << "the second player takes no part";
    EXPECT_EQ(manager->GetCarInSlot(2), player->AsCar()->GetVehicle()) << "a human's car goes into its row's slot";
}

TEST_F(SpawnLevelTest, HumansTakeTheirRowsAndRemoteRowsAreSkipped) {
    SetGrid({{true, false, false}, {true, false, true}, {true, false, false}, {false, true, false}, {false, false, false}}, 2);
    ai->SpawnLevel();
    EXPECT_EQ((std::vector<int>{AI::kEntityPlayer, AI::kEntityPlayer, AI::kEntityRacer}), RaceCarTypes());
    EXPECT_EQ(0, rules->mPlayerCarSlot[0]);
    EXPECT_EQ(2, rules->mPlayerCarSlot[1]) << "the remote row takes no human index";
    EXPECT_EQ(ai->GetRaceCar(1), ai->GetPlayerEntity(1));
}

}  // namespace
