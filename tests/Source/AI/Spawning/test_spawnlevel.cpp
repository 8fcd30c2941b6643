// The level start's spawning from the grid: rows in order, the humans'
// cars in their rows' slots and as the players' entities, racers or (once a
// human cop is seen) perpetrators for the AI rows, police cars not raced,
// and the traffic cars loaded asleep into the traffic pool.
#include <gtest/gtest.h>

#include <vector>

#include "Source/AI/AISystem.h"
#include "Source/AI/Traffic/TrafficCar.h"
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

TEST_F(SpawnLevelTest, TrafficCarsGoAsleepIntoThePoolAtMostEight) {
    const struct {
        int asked, made;
    } cases[] = {{0, 0}, {3, 3}, {8, 8}, {12, 8}};
    for (const auto& c : cases) {
        ai->LevelDeInit();
        manager->LevelDeInit();
        SetGrid({{true, false, false}}, 1, c.asked);
        testsupport::DeviceCapture out(PRINTDEV_CONSOLE, PRINTCH_GENERAL);
        ai->SpawnLevel();
        const AI::TrafficPool& pool = ai->GetTrafficPool();
        ASSERT_EQ(c.made, pool.GetCount()) << c.asked << " asked";
        for (int i = 0; i < pool.GetCount(); ++i) {
            AI::TrafficCar* car = pool.Get(i);
            ASSERT_NE(nullptr, car->GetVehicle());
            EXPECT_EQ(0, car->GetBodyConst()->active) << "asleep until the pool places it";
            EXPECT_FALSE(car->IsInUse());
            EXPECT_STREQ("troadstr", car->GetVehicle()->mIdentity.name) << "the table's traffic car";
        }
        EXPECT_EQ(c.asked > 8, out.contains({"traffic pool"})) << out.takeText();
    }
}

}  // namespace
