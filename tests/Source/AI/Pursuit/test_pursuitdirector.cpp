// The pursuit director: the pursuit level by difficulty and earlier
// pursuits, the refusals of a pursuit start, and the cop pools that refuse
// cops past their size.
#include <gtest/gtest.h>

#include "Source/AI/AISystem.h"
#include "Source/AI/Pursuit/AICop.h"
#include "Source/AI/Pursuit/Locations.h"
#include "Source/AI/Pursuit/PursuitDirector.h"
#include "Source/Audio/Audio.h"
#include "Source/Core/GameClock.h"
#include "tests/Source/CarsTestEnv.h"

#include <vector>
#include "tests/support/FakeCarEntity.h"

namespace {

// Exercises the pursuit director without a simulated race: fake entities and cops without cars
// stand in for traffic, and the clock is a number the fixture sets. The tests write the inputs of
// a decision (difficulty, earlier pursuits, level, random seed) straight into the director, its
// records or the player, call one method and read the fields it leaves behind. The director
// belongs to the AI system and SimTick is global, so SetUp and TearDown put both into a known
// state around each test. Cops made along the way stay owned by the fixture, also when a pool
// refuses them.
class DirectorTest : public CarsEnv {
protected:
    void SetUp() override {
        CarsEnv::SetUp();
        speech = new ("Speech", CLASS_LEVEL) Speech();
        gSystemManager->SetSlot(SLOT_SPEECH, speech);
        tickBefore = SimTick;
        SimTick = 5000;
        rules->SetSetting(kSettingHumanPlayers, 1);
        director = ai->GetPursuitDirector();
        director->mDefs = AI::ChaseDefs{};
        player = Entity(AI::kEntityPlayer);
        player->mHasCar = false;
        ai->SetPlayerEntity(0, player);
        playerCop = Entity(AI::kEntityPlayerCop);
        playerCop->mHasCar = false;
    }
    void TearDown() override {
        // The records go first: a pursuit keeps pointers to its cops, so it must let go of them
        // before the loop below deletes them.
        for (int i = 0; i < AI::kPursuitRecords; ++i) director->GetPursuit(i)->Reset();
        director->LevelDeInit();
        for (AI::AICop* c : cops) delete c;
        director->mRunningPursuits = 0;
        director->mRacerPursuitRunning = false;
        director->mDefs = AI::ChaseDefs{};
        ai->SetPlayerEntity(0, nullptr);
        SimTick = tickBefore;
        // The slot is emptied before the delete, so the system manager never holds a pointer to a
        // freed object.
        gSystemManager->SetSlot(SLOT_SPEECH, nullptr);
        delete speech;
        CarsEnv::TearDown();
    }

    // A cop without a car, held by the test.
    AI::AICop* Cop() {
        // Kept in the vector from the start, so TearDown deletes the cop whether or not a pool or
        // a pursuit took it.
        cops.push_back(new ("AI::Entity", CLASS_LEVEL) AI::AICop(nullptr));
        return cops.back();
    }
    // Sets the game's random numbers so that the next draw passes the test.
    template <class F>
    void SeedSoThat(F wanted) {
        // The same seed gives the same sequence, so the first pass counts the draws that fail and
        // the second throws that many away. If the third draw is the first to pass, skip ends at 2
        // and the next draw after the second pass is that third one. The loop ends only if some
        // draw passes, and nothing else may draw before the code under test.
        SeedGameRandom(7);
        int skip = 0;
        while (!wanted(GameRandom())) ++skip;
        SeedGameRandom(7);
        for (int i = 0; i < skip; ++i) GameRandom();
    }

    std::vector<AI::AICop*> cops;
    Speech* speech = nullptr;
    AI::PursuitDirector* director = nullptr;
    testsupport::FakeCarEntity* player = nullptr;
    testsupport::FakeCarEntity* playerCop = nullptr;
    int tickBefore = 0;
};

TEST_F(DirectorTest, PursuitLevelByDifficultyAndEarlierPursuits) {
    // Rows are the difficulty, columns the pursuits the player has joined: difficulty 2 with one
    // earlier pursuit gives level 4.
    const int table[3][6] = {{1, 1, 2, 2, 3, 3}, {2, 2, 3, 3, 4, 4}, {3, 4, 4, 5, 5, 5}};
    for (int difficulty = 0; difficulty < 3; ++difficulty) {
        rules->SetSetting(kSettingDifficulty, difficulty);
        for (int p = 0; p < 6; ++p) {
            player->mPursuitsJoined = p;
            EXPECT_EQ(table[difficulty][p], director->ChooseLevel(player)) << difficulty << " " << p;
        }
    }
    // Any car not a human's is chased at level 1.
    testsupport::FakeCarEntity* racer = Entity(AI::kEntityRacer);
    rules->SetSetting(kSettingDifficulty, 2);
    // For a human these inputs would give 5, the end of the hardest row, so a result of 1 shows
    // that neither is looked at.
    racer->mPursuitsJoined = 5;
    EXPECT_EQ(1, director->ChooseLevel(racer));
}

TEST_F(DirectorTest, StartPursuitLevelForcesTheCount) {
    player->mPursuitsJoined = 0;
    // The setting counts from 1, so 3 picks column 2 of the table in the test above: level 2 on
    // difficulty 0 and level 4 on difficulty 2, although the player has joined no pursuit.
    director->mDefs.startPursuitLevel = 3;
    rules->SetSetting(kSettingDifficulty, 0);
    EXPECT_EQ(2, director->ChooseLevel(player));
    rules->SetSetting(kSettingDifficulty, 2);
    EXPECT_EQ(4, director->ChooseLevel(player));
    // 0 wraps to the top of the table.
    director->mDefs.startPursuitLevel = 0;
    // The middle row ends in 4, where its first column would give 2, so the result tells a wrap to
    // the top from a clamp to the bottom.
    rules->SetSetting(kSettingDifficulty, 1);
    EXPECT_EQ(4, director->ChooseLevel(player));
}

TEST_F(DirectorTest, HardDifficultySecondChaseOfThePlayerIsLevelFour) {
    rules->SetSetting(kSettingDifficulty, 2);
    player->mPursuitsJoined = 1;
    AI::Pursuit* p = director->StartPursuit(playerCop, player, false);
    ASSERT_TRUE(p);
    EXPECT_EQ(4u, p->mLevel);
    EXPECT_EQ(AI::kPursuitStarting, p->mPhase);
    EXPECT_EQ(1, director->mRunningPursuits);
    // The start itself counts as a joined pursuit, so the player's next one is chosen from a later
    // column.
    EXPECT_EQ(2, player->GetPursuitsJoined());
}

TEST_F(DirectorTest, StartIsRefusedWhenItCannotRun) {
    // A finished speeder.
    player->mFinished = true;
    EXPECT_FALSE(director->StartPursuit(playerCop, player, false));
    player->mFinished = false;
    // A speeder that is no race car.
    testsupport::FakeCarEntity* notRacing = Entity(AI::kEntityTraffic);
    notRacing->mHasRaceCar = false;
    EXPECT_FALSE(director->StartPursuit(playerCop, notRacing, false));

    // A second AI racer while one is chased.
    testsupport::FakeCarEntity* racers[2] = {Entity(AI::kEntityRacer), Entity(AI::kEntityRacer)};
    ASSERT_TRUE(director->StartPursuit(playerCop, racers[0], false));
    EXPECT_TRUE(director->mRacerPursuitRunning);
    // One record is still free and this cop is new, so what stands in the way is the racer chase
    // already running.
    EXPECT_FALSE(director->StartPursuit(Entity(AI::kEntityPlayerCop), racers[1], false));
    // Both records taken.
    ASSERT_TRUE(director->StartPursuit(Entity(AI::kEntityPlayerCop), player, false));
    EXPECT_EQ(2, director->mRunningPursuits);
    // Cop and speeder are both new and the speeder is human, so the refusal comes from the lack of
    // a free record.
    EXPECT_FALSE(director->StartPursuit(Entity(AI::kEntityPlayerCop), Entity(AI::kEntityPlayer), false));

    // Freeing the racer's record frees the racer slot too.
    director->EndAndFree(director->GetPursuit(0));
    EXPECT_EQ(1, director->mRunningPursuits);
    EXPECT_FALSE(director->mRacerPursuitRunning);
    // Record 0 is already free while the player's pursuit still runs in the other one; counting
    // down again would leave a running pursuit uncounted.
    director->EndAndFree(director->GetPursuit(0));
    EXPECT_EQ(1, director->mRunningPursuits) << "a free record is not freed twice";
}

TEST_F(DirectorTest, ClearPursuitStatusClearsBothRecords) {
    director->GetPursuit(0)->mStatus = 1;
    director->GetPursuit(1)->mStatus = 2;
    director->ClearPursuitStatus();
    EXPECT_EQ(0, director->GetPursuit(0)->mStatus);
    EXPECT_EQ(0, director->GetPursuit(1)->mStatus);
}

TEST_F(DirectorTest, ALevelWithoutSpotsHasNoTrapRoadblockOrArrestSpot) {
    director->LevelInit();
    AI::AICop* cop = Cop();
    ASSERT_TRUE(director->AddPatrolCop(cop));
    EXPECT_FALSE(director->SendToSpeedTrap(cop));
    EXPECT_EQ(AI::kCopInactivated, cop->GetState());
    EXPECT_FALSE(cop->IsActive());
    AI::Pursuit* p = director->StartPursuit(playerCop, player, false);
    ASSERT_TRUE(p);
    // Set by hand so that there is a roadblock to set up; the attempt then fails for want of a
    // place, and the location stays at -1, which means none.
    p->mRoadblockKind = 2;
    EXPECT_FALSE(director->SetUpRoadblock(p));
    EXPECT_EQ(-1, p->mRoadblockLocation);
    EXPECT_EQ(-1, director->ChooseArrestSpot());
    director->Update();  // idle cops find no trap: nothing happens
    EXPECT_EQ(AI::kCopInactivated, cop->GetState());
}

TEST_F(DirectorTest, CopPoolsRefuseCopsPastTheirSize) {
    director->LevelInit();
    for (int i = 0; i < AI::kMaxPatrolCops; ++i) {
        AI::AICop* cop = Cop();
        // The flag starts out wrong on purpose, to show that joining the patrol pool clears it.
        cop->SetRoadblockCop(true);
        ASSERT_TRUE(director->AddPatrolCop(cop)) << i;
        EXPECT_EQ(i, cop->mUnitNumber);
        EXPECT_FALSE(cop->IsRoadblockCop());
    }
    EXPECT_FALSE(director->AddPatrolCop(Cop()));
    EXPECT_EQ(AI::kMaxPatrolCops, director->GetPatrolCopCount());
    for (int i = 0; i < AI::kMaxRoadblockCops; ++i) {
        AI::AICop* cop = Cop();
        ASSERT_TRUE(director->AddRoadblockCop(cop)) << i;
        // Roadblock cops are numbered from 100000 and patrol cops from 0, by their place in the
        // pool, which keeps the two ranges apart.
        EXPECT_EQ(100000 + i, cop->mUnitNumber);
        EXPECT_TRUE(cop->IsRoadblockCop());
    }
    EXPECT_FALSE(director->AddRoadblockCop(Cop()));
    EXPECT_EQ(AI::kMaxRoadblockCops, director->GetRoadblockCopCount());
    EXPECT_EQ(AI::kMaxRoadblockCops, director->FreeRoadblockCopCount());
    // Every backup cop is taken at last.
    AI::Pursuit* p = director->StartPursuit(playerCop, player, false);
    ASSERT_TRUE(p);
    EXPECT_TRUE(director->AssignBackupCop(p, AI::kCopChaseLag));
    EXPECT_TRUE(director->AssignBackupCop(p, AI::kCopChaseLag));
    // The player cop that started the pursuit plus the two backups.
    EXPECT_EQ(3u, p->mCopCount);
    EXPECT_EQ(AI::kCopChaseLag, director->GetPatrolCop(0)->mMode);
    EXPECT_EQ(AI::kCopPursuit, director->GetPatrolCop(0)->GetState());
}

TEST_F(DirectorTest, OpeningTacticsByLevel) {
    director->LevelInit();
    for (int i = 0; i < 3; ++i) director->AddPatrolCop(Cop());
    struct Case {
        int level;
        uint32_t draw;     // wanted draw: (r % 3) for level 2, (r & 3) otherwise
        int roadblockCops;  // idle roadblock cops (no strip is free on this level)
        int strategy, mode, backupsWanted;
        bool helicopter, backupRequested;
        uint32_t copCount;
    };
    const Case cases[] = {
        {2, 0, 0, 0, AI::kCopChaseLag, 0, false, true, 1},
        {2, 1, 0, 1, AI::kCopChaseLag, 1, false, false, 1},
        {2, 2, 0, 2, AI::kCopChaseClose, 0, false, true, 1},
        {3, 0, 0, 0, AI::kCopChaseClose, 1, false, false, 1},
        {3, 1, 1, 2, AI::kCopChaseClose, 0, true, true, 1},  // no roadblock possible: the helicopter
        {3, 1, 2, 2, AI::kCopChaseClose, 0, true, true, 1},  // two cops but no strip
        {3, 3, 0, 3, AI::kCopChaseClose, 0, false, true, 2},  // one backup joins
        {4, 2, 0, 3, AI::kCopChaseClose, 0, true, true, 2},
        {5, 1, 0, 0, AI::kCopChaseClose, 0, true, true, 2},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < AI::kPursuitRecords; ++i) director->GetPursuit(i)->Reset();
        // A cop that joined as backup in an earlier row goes back to idle, so each row begins with
        // the same cops to call on.
        for (int i = 0; i < director->GetPatrolCopCount(); ++i)
            director->GetPatrolCop(i)->HandleEvent(AI::kCopEventDeactivate);
        while (director->GetRoadblockCopCount() < c.roadblockCops) director->AddRoadblockCop(Cop());
        // The loop above can only add cops. After the row with two, the count is written directly
        // to bring it back to 0; the fixture still owns the cops dropped from it.
        director->mRoadblockCopCount = uint16_t(c.roadblockCops);
        director->mRoadblockPursuit = nullptr;
        // This cop stays outside the patrol pool, so a count of 2 means itself plus one backup
        // drawn from the pool.
        AI::AICop* cop = Cop();
        AI::Pursuit* p = director->GetPursuit(0);
        // Started on the record directly, so the row sets the level instead of ChooseLevel.
        p->Start(cop, player, c.level);
        // The remainder tested here has to be the one the level's choice uses: by 3 at level 2,
        // the lowest bit at level 5, the lowest two bits at levels 3 and 4. A draw of 5 counts as
        // 2 at level 2 but as 1 at the others.
        if (c.level == 2)
            SeedSoThat([&](uint32_t r) { return r % 3 == c.draw; });
        else if (c.level == 5)
            SeedSoThat([&](uint32_t r) { return (r & 1) == c.draw; });
        else
            SeedSoThat([&](uint32_t r) { return (r & 3) == c.draw; });
        director->ChooseOpening(p, cop);
        EXPECT_EQ(c.strategy, p->mStrategy) << c.level << "/" << c.draw;
        EXPECT_EQ(c.mode, cop->mMode) << c.level << "/" << c.draw;
        EXPECT_EQ(c.backupsWanted, p->mBackupsWanted) << c.level << "/" << c.draw;
        EXPECT_EQ(c.helicopter, p->mHelicopterWanted) << c.level << "/" << c.draw;
        EXPECT_EQ(c.backupRequested, p->mBackupRequested) << c.level << "/" << c.draw;
        // Stays -1 in the rows with idle roadblock cops too, since cops alone do not make a
        // roadblock possible.
        EXPECT_EQ(-1, p->mRoadblockKind) << c.level << "/" << c.draw;
        EXPECT_EQ(c.copCount, p->mCopCount) << c.level << "/" << c.draw;
        p->End();
    }
}

TEST_F(DirectorTest, WithAPlayerCopNoAICopWaitsAtATrap) {
    director->LevelInit();
    director->LevelReset();
    EXPECT_EQ(1u, director->GetSpawnLocations()->mMaxActive);
    ai->SetPlayerEntity(1, playerCop);
    director->LevelReset();
    EXPECT_EQ(0u, director->GetSpawnLocations()->mMaxActive);
    // TearDown clears only player slot 0, so slot 1 has to be emptied here.
    ai->SetPlayerEntity(1, nullptr);
}

TEST_F(DirectorTest, ASlowSpeederWithACopCloseIsBustedAndArrested) {
    director->LevelInit();
    ai->mTuning.copBustSpeed = 20.0f;
    ai->mTuning.copBustTime = 1.0f;
    ai->mTuning.copBustRadius = 15.0f;
    ai->mTuning.copThreatRadius = 100.0f;
    AI::AICop* cop = Cop();
    director->AddPatrolCop(cop);
    AI::Pursuit* p = director->StartPursuit(playerCop, player, false);
    ASSERT_TRUE(p);
    ASSERT_TRUE(p->AddCop(cop));
    // Skips the starting phase, so that the loop below goes straight into the running update.
    p->mPhase = AI::kPursuitRunning;
    p->mBackupRequested = true;
    // The speeder stands (no car: speed 0) 5 from the cop (a cop without a
    // car stands at the origin).
    player->mPosition = {5, 0, 0};
    // Far outside both the bust radius of 15 and the threat radius of 100, so the patrol cop alone
    // holds the speeder.
    playerCop->mPosition = {500, 0, 0};
    speech->mUnit[0] = 0;
    int frames = 0;
    // The cap of 200 ticks makes a bust that never comes a failed check rather than an endless
    // loop.
    while (p->mPhase == AI::kPursuitRunning && frames < 200) {
        ++SimTick, ++frames;
        director->UpdateRunning(p);
    }
    EXPECT_EQ(AI::kPursuitBusted, p->mPhase);
    EXPECT_EQ(AI::kPursuitBust, p->mStatus);
    // The bust time of 1 second is 60 ticks, so an earlier bust would mean that the speeder was
    // not held for the full time.
    EXPECT_GE(frames, 60);
    // Stopped at once (no car to pull over): the arrest; without characters
    // the scene ends at once and the record is free.
    director->Update();
    EXPECT_FALSE(p->IsRunning());
    // The result outlives the pursuit: the record is free again, yet its status can still be read.
    EXPECT_EQ(AI::kPursuitBust, p->mStatus);
    EXPECT_EQ(7, speech->mLastEvent);
    EXPECT_FALSE(director->IsArrestScenePlaying());
    EXPECT_EQ(0, director->mRunningPursuits);
    EXPECT_FALSE(player->GetPursuit());
}

}  // namespace
