// The level start's spawning from the grid: rows in order, the humans'
// cars in their rows' slots and as the players' entities, racers or (once a
// human cop is seen) perpetrators for the AI rows, police cars not raced,
// and the traffic cars loaded asleep into the traffic pool.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Source/AI/AISystem.h"
#include "Source/AI/Pursuit/AICop.h"
#include "Source/AI/Pursuit/Perp.h"
#include "Source/AI/Traffic/TrafficCar.h"
#include "Source/Game_Objects/car/CarManager.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/Game_Objects/car/RenderedCar.h"
#include "tests/Source/CarsTestEnv.h"
#include "tests/support/PrintCapture.h"

namespace {

// Writes a race grid into the rules, lets the AI system spawn a level from it, and checks which
// entities come out, in what order, and which slots and pools they land in. SetGrid has to run
// before SpawnLevel, since the spawning reads the rows, the human count and the traffic count from
// the shared rules object. RaceCarTypes then reads the race list back as entity types, so one
// comparison covers count, kind and order. The last tests go on from a spawned level to pairing
// perpetrators with a human cop.
class SpawnLevelTest : public CarsEnv {
protected:
    void SetUp() override {
        CarsEnv::SetUp();
        // The car data has to be in place before a test spawns, because the tests expect loaded
        // vehicles and bodies behind their entities.
        WriteCarsWithBodies();
        ai->Init();
        // The level's traffic comes from its traffic prototypes.
        if (ai->mProtos.count == 0) ai->mProtos.Add(AI::CreateProto(AI::kEntityTraffic));
    }
    // Undone in the reverse order of the setup: the level's entities first, then the AI system,
    // then the environment they live in.
    void TearDown() override {
        ai->LevelDeInit();
        ai->DeInit();
        CarsEnv::TearDown();
    }
    // The tests brace-initialise rows in the order human, cop, remote; a row given three values
    // keeps roadblock false.
    struct Grid {
        bool human, cop, remote;
        bool roadblock = false;
    };
    // Only the fields set here are rewritten, so a test that needs another one, such as the
    // colour, sets it after this call. The player slots start as 0 and 1, which lets a test see
    // that spawning replaced them.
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
            e->mRoadblock = rows[r].roadblock ? 1 : 0;
            e->mCarId = -1;  // the demo cars in turn
            e->mStartPosition = int(r);
        }
    }
    // The types come in race list order, so an expected vector fails on a swapped pair as well as
    // on a missing car.
    std::vector<int> RaceCarTypes() const {
        std::vector<int> out;
        for (int i = 0; i < ai->GetRaceCarCount(); ++i) out.push_back(ai->GetRaceCar(i)->GetType());
        return out;
    }
};

// Row 2 is the human cop: rows 0 and 1 come before it and become racers, rows 3 and 4 come after
// it and become perpetrators. The cop itself is not in the race list, hence four types from five
// rows.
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

// Of the five rows, 0, 2 and 4 reach the race list. Row 1 is human but remote and row 3 is a
// police car, so the second player is row 2 and the second race car.
TEST_F(SpawnLevelTest, HumansTakeTheirRowsAndRemoteRowsAreSkipped) {
    SetGrid({{true, false, false}, {true, false, true}, {true, false, false}, {false, true, false}, {false, false, false}}, 2);
    ai->SpawnLevel();
    EXPECT_EQ((std::vector<int>{AI::kEntityPlayer, AI::kEntityPlayer, AI::kEntityRacer}), RaceCarTypes());
    EXPECT_EQ(0, rules->mPlayerCarSlot[0]);
    EXPECT_EQ(2, rules->mPlayerCarSlot[1]) << "the remote row takes no human index";
    EXPECT_EQ(ai->GetRaceCar(1), ai->GetPlayerEntity(1));
}

TEST_F(SpawnLevelTest, AHumanDrivesTheSkinOfItsRowAndIsNamedByItsColour) {
    SetGrid({{true, false, false}, {false, false, false}}, 1);
    rules->GetRaceEntry(0)->mColour = 1;
    ai->SpawnLevel();
    AI::Car* player = ai->GetPlayerEntity(0) ? ai->GetPlayerEntity(0)->AsCar() : nullptr;
    ASSERT_NE(nullptr, player);
    const Vehicle* look = player->GetVehicle() ? player->GetVehicle()->mVehicle : nullptr;
    ASSERT_NE(nullptr, look);
    EXPECT_EQ(1, look->mSkin) << "not skin 0 whatever the grid says";
    const int colour = look->GetSkinColorId(1);
    // A negative id on both sides would also compare equal, so the colour must be a real one
    // before the paint is checked.
    ASSERT_GE(colour, 0);
    EXPECT_EQ(colour, player->mPaintColourId);
}

TEST_F(SpawnLevelTest, TrafficCarsGoAsleepIntoThePoolAtMostEight) {
    // Eight fills the pool exactly and must stay silent; twelve still makes eight cars, and only
    // then is the pool message expected.
    const struct {
        int asked, made;
    } cases[] = {{0, 0}, {3, 3}, {8, 8}, {12, 8}};
    for (const auto& c : cases) {
        // Each case needs an empty level, or the cars of the case before would count towards its
        // pool and take up car slots.
        ai->LevelDeInit();
        manager->LevelDeInit();
        SetGrid({{true, false, false}}, 1, c.asked);
        // The capture has to exist before the spawn to catch its messages, and a new one per case
        // keeps them apart.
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

TEST_F(SpawnLevelTest, AICopsWaitAsleepForTheDirectorAndACopItRefusesIsReported) {
    // Ten patrol rows and five roadblock rows: more than the director's pools hold.
    std::vector<Grid> rows = {{true, false, false}};
    for (int i = 0; i < 10; ++i) rows.push_back({false, true, false});
    for (int i = 0; i < 5; ++i) rows.push_back({false, true, false, true});
    SetGrid(rows, 1);
    testsupport::DeviceCapture out(PRINTDEV_CONSOLE, PRINTCH_GENERAL);
    ai->SpawnLevel();
    int cops = 0;
    // This walks the entity list and not the director's pools, so cops the director refused are
    // counted too: 10 patrol and 5 roadblock rows give 15.
    AI::Entity::List::TypedIterator it(ai->GetEntityList(), AI::kEntityCop);
    for (AI::Entity* e = it.First(); e; e = it.Next()) {
        const AI::AICop* cop = e->AsCop<AI::AICop>();
        ASSERT_NE(nullptr, cop);
        EXPECT_FALSE(cop->IsActive()) << "the director wakes its cops";
        EXPECT_NE(nullptr, cop->GetVehicle()) << "with its car loaded";
        ++cops;
    }
    EXPECT_EQ(15, cops);
    const AI::PursuitDirector* director = ai->GetPursuitDirector();
    ASSERT_LE(director->GetPatrolCopCount(), AI::kMaxPatrolCops);
    ASSERT_LE(director->GetRoadblockCopCount(), AI::kMaxRoadblockCops);
    for (int i = 0; i < director->GetPatrolCopCount(); ++i) EXPECT_FALSE(director->GetPatrolCop(i)->IsRoadblockCop());
    for (int i = 0; i < director->GetRoadblockCopCount(); ++i)
        EXPECT_TRUE(director->GetRoadblockCop(i)->IsRoadblockCop());
    // Every cop the pools could not take is said, and stays asleep.
    const std::string said = out.takeText();
    // Counts how often a message occurs, as one refused cop should give one message.
    const auto count = [&](const std::string& what) {
        int n = 0;
        for (size_t at = said.find(what); at != std::string::npos; at = said.find(what, at + 1)) ++n;
        return n;
    };
    // Refusals are worked out from what the pool really took, so the check holds for different
    // pool sizes: with 8 of 10 patrol cops taken, two messages are due.
    EXPECT_EQ(10 - director->GetPatrolCopCount(), count("no room for another patrol cop")) << said;
    EXPECT_EQ(5 - director->GetRoadblockCopCount(), count("no room for another roadblock cop"));
    EXPECT_EQ((std::vector<int>{AI::kEntityPlayer}), RaceCarTypes()) << "police cars do not race";
}

TEST_F(SpawnLevelTest, AHumanCopGetsOnePerpetratorAwakeNearIt) {
    SetGrid({{true, true, false}, {false, false, false}, {false, false, false}}, 1);
    ai->SpawnLevel();
    ASSERT_EQ((std::vector<int>{AI::kEntityPerp, AI::kEntityPerp}), RaceCarTypes());
    AI::Perp* first = ai->GetRaceCar(0)->AsPerp<AI::Perp>();
    AI::Perp* second = ai->GetRaceCar(1)->AsPerp<AI::Perp>();
    first->Reset();
    second->Reset();
    second->mPullOverFrame = 0;
    // The lower frame is the older pull-over. Giving 0 to the second car and 50 to the first means
    // that picking simply by list order would fail. The frames are set after Reset so that it
    // cannot overwrite them.
    first->mPullOverFrame = 50;
    ai->PairPerpsWithCops(true);
    EXPECT_TRUE(second->IsActive()) << "the one that pulled over longest ago";
    EXPECT_EQ(ai->GetPlayerEntity(0), second->GetPerpTarget());
    EXPECT_FALSE(first->IsActive());
    ai->PairPerpsWithCops(false);
    EXPECT_FALSE(first->IsActive()) << "one per cop";

    // Once its perpetrator was busted and has gone, the next one takes over.
    second->mPullOverFrame = 100;
    // With the active one put to sleep the cop is free again. Its frame is now 100 against the
    // other's 50, so the first car is the older choice.
    second->SetActive(false);
    ai->PairPerpsWithCops(false);
    EXPECT_TRUE(first->IsActive());
}

// With no human cop in the grid the AI row becomes a racer, and the pairing call must change
// neither its type nor its being awake.
TEST_F(SpawnLevelTest, NoPerpetratorIsWokenWithoutAHumanCop) {
    SetGrid({{true, false, false}, {false, false, false}}, 1);
    ai->SpawnLevel();
    ai->PairPerpsWithCops(true);
    EXPECT_EQ((std::vector<int>{AI::kEntityPlayer, AI::kEntityRacer}), RaceCarTypes());
    EXPECT_TRUE(ai->GetRaceCar(1)->IsActive()) << "a racer is left as it is";
}

}  // namespace
