// The race classes and the factory: every race type's rules.
#include <gtest/gtest.h>

#include <climits>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "tests/Source/RaceFakes.h"

namespace {

class RaceModesTest : public RaceWorld {};

// ---------------------------------------------------------------- the factory

TEST_F(RaceModesTest, TheFactoryPicksTheClassByRaceTypeAndGameMode) {
    // A type_info cannot be copied, so the table holds type_index values, which can be stored and
    // compared.
    const std::type_index lap = typeid(LapRace), t0 = typeid(LapRaceType0), t1 = typeid(LapRaceType1),
                          t2 = typeid(TournamentRace), t3 = typeid(TimeTrialRace), t4 = typeid(TimedRaceType4),
                          t5 = typeid(LapRaceType5), t6 = typeid(TimedRaceType6), t7 = typeid(LapRaceType7),
                          t9 = typeid(TimedRaceType9), t11 = typeid(TimedRaceType11), t12 = typeid(TimedRaceType12),
                          t13 = typeid(TimedRaceType13);
    // Columns: game modes 0, 1, 2, 3, 4, 5.
    struct Row {
        int raceType;
        std::type_index byMode[6];
    } rows[] = {
        {0, {t0, t0, t0, t0, t0, t0}},          {1, {t1, t1, t1, t1, t1, t1}},
        {2, {t2, t2, t2, t2, t2, t2}},          {3, {t3, t3, t3, t3, t3, t3}},
        {4, {t4, t4, t4, t4, lap, lap}},        {5, {t5, t5, t5, t5, t5, t5}},
        {6, {t6, t6, lap, lap, lap, lap}},      {7, {t7, t7, t7, t7, t7, t7}},
        {8, {lap, lap, lap, lap, lap, lap}},    {9, {t9, t9, t9, t9, t9, t9}},
        {10, {t4, t4, t4, t4, t4, t4}},         {11, {t11, t11, t11, t11, t11, t11}},
        {12, {t12, t12, t12, t12, t12, t12}},   {13, {t13, t13, t13, t13, t13, t13}},
        {14, {lap, lap, lap, lap, lap, lap}},   {-1, {lap, lap, lap, lap, lap, lap}},
    };
    // Type 4 falls back to LapRace from game mode 4 on and type 6 from mode 2 on, while type 10
    // stays TimedRaceType4 in all six. Types without a class of their own, such as 8, 14 and -1,
    // give a LapRace rather than null.
    for (const Row& row : rows) {
        for (int mode = 0; mode < 6; ++mode) {
            Race* r = CreateRace(row.raceType, mode, "factory", CLASS_LEVEL);
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(std::type_index(typeid(*r)), row.byMode[mode]) << "type " << row.raceType << " mode " << mode;
            // The race keeps the type and mode it was asked for even when the class is the LapRace
            // fallback.
            EXPECT_EQ(r->GetRaceType(), row.raceType);
            EXPECT_EQ(r->GetGameMode(), mode);
            // The caller owns what the factory returns.
            delete r;
        }
    }
}

TEST_F(RaceModesTest, ClassFlagsAndClonesKeepTheClass) {
    struct Row {
        int raceType;
        bool scores;
        bool hasCops;
    } rows[] = {
        {0, true, false},  {1, true, false},  {2, true, false},  {3, true, false}, {4, true, true},
        {5, false, false}, {6, false, true},  {7, true, false},  {8, true, false}, {9, true, true},
        {10, true, true},  {11, true, true},  {12, true, true},  {13, true, false},
    };
    for (const Row& row : rows) {
        makeRace(row.raceType);
        EXPECT_EQ(race->ScoresEvents(), row.scores) << row.raceType;
        EXPECT_EQ(race->HasCops(), row.hasCops) << row.raceType;
        EXPECT_EQ(race->IsTimeLimitedLapRace(), row.raceType == 7) << row.raceType;
        // An arbitrary value that shows Clone copies the contents as well as the class.
        race->mRoundsLeft = 17;
        Race* copy = race->Clone();
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(std::type_index(typeid(*copy)), std::type_index(typeid(*race))) << row.raceType;
        EXPECT_EQ(copy->mRoundsLeft, 17);
        delete copy;
    }
}

TEST_F(RaceModesTest, ResultColumnsCycleByRaceType) {
    struct Row {
        int raceType;
        int laps;
        int humans;
        // The display kinds in the order they follow each other; the last leads back to the first.
        // Kind 1 drops out of type 8 with a single lap, and kind 4 drops out of types 1 and 8 with
        // two humans.
        std::vector<int> cycle;
    } rows[] = {
        {8, 3, 1, {1, 0, 4, 6, 7}}, {8, 1, 1, {0, 4, 6, 7}},    {8, 3, 2, {1, 0, 6, 7}},
        {1, 1, 1, {1, 0, 4, 6, 7}}, {1, 3, 2, {1, 0, 6, 7}},    {3, 2, 1, {0, 4, 6, 7}},
        {3, 3, 1, {1, 0, 4, 6, 7}}, {7, 3, 1, {0, 6, 7}},       {4, 3, 1, {3, 6, 7}},
        {10, 3, 1, {3, 6, 7}},      {6, 3, 2, {5, 6, 7}},       {9, 3, 1, {0, 6, 7}},
        {11, 3, 1, {0, 6, 7}},      {12, 3, 1, {1, 0, 4, 6, 7}},
    };
    for (const Row& row : rows) {
        makeRace(row.raceType);
        // Set after the race is made, so NextDisplayKind has to read the laps and the number of
        // humans when it is called.
        rules->SetSetting(kSettingLaps, row.laps);
        rules->SetSetting(kSettingHumanPlayers, row.humans);
        // The index wraps with the modulo: for {3, 6, 7}, kind 3 gives 6, 6 gives 7 and 7 gives 3
        // again.
        const int n = int(row.cycle.size());
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(race->NextDisplayKind(row.cycle[i]), row.cycle[(i + 1) % n]) << "type " << row.raceType;
        // An unknown kind starts the cycle.
        EXPECT_EQ(race->NextDisplayKind(99), row.cycle[0]) << "type " << row.raceType;
    }
}

// The same three racers are sorted under two rules. In types 4, 10 and 6 the human cop with two
// busts beats the human with one escape, and the AI racer is not listed. In types 8 and 12 the cop
// is left out, and the arrested AI racer comes behind racer 0.
TEST_F(RaceModesTest, StandingsSortFinishersInCopRacesAndPositionsElsewhere) {
    struct Case {
        int raceType;
        int first;
    } cases[] = {{4, 1}, {10, 1}, {6, 1}, {8, 0}, {12, 0}};
    for (const Case& c : cases) {
        makeRace(c.raceType);
        addRacer(0, kRacerKindPlayer);
        addRacer(1, kRacerKindPlayerCop);
        addRacer(2, kRacerKindRacer);
        entry(1).mBustsMade = 2;
        entry(0).mEscapes = 1;
        entry(2).mArrested = true;
        int order[kRaceMaxRacers];
        int count = 0;
        race->SortStandings(order, count);
        // Stops before order[0] is read, since the array is not initialised and only the first
        // count elements are filled.
        ASSERT_GE(count, 1);
        EXPECT_EQ(order[0], c.first) << c.raceType;
        // Finishers are the humans only; positions leave the cops out.
        EXPECT_EQ(count, 2) << c.raceType;
    }
}

// ---------------------------------------------------------------- type 0

TEST_F(RaceModesTest, Type0ABustTakesTheRacerOutAtOnce) {
    makeRace(0);
    rules->mBustLimit = 5;  // the bust limit does not matter here
    addField(2);
    addRacer(5, kRacerKindCop);
    // The expected end tick is measured from here.
    SimTick = 10;
    race->OnRacerBusted(5, 2, 0);
    EXPECT_TRUE(entry(2).mArrested);
    EXPECT_EQ(entry(2).mTimesBusted, 1);
    // In this type the cop gets no credit for the bust.
    EXPECT_EQ(entry(5).mBustsMade, 0);
    // -1 means no end is scheduled: losing an AI racer does not stop the race.
    EXPECT_EQ(race->GetScheduledEndTick(), -1);
    race->OnRacerBusted(5, 0, 0);
    EXPECT_TRUE(entities[0]->mResetPending);
    // A busted human ends the race at the tick of the bust itself, with no delay added.
    EXPECT_EQ(race->GetScheduledEndTick(), 10);
}

// ---------------------------------------------------------------- type 1, lap knockout

class KnockoutTest : public RaceWorld {
protected:
    void SetUp() override {
        RaceWorld::SetUp();
        // The race has to exist before addField, which enters the racers in it.
        makeRace(1);
        addField(3);  // four racers over three laps
    }
};

// With four racers in, the third to complete the lap decides it: the one who has not crossed is
// out without having to reach the line.
TEST_F(KnockoutTest, TheLastRacerGoesAsSoonAsTheThirdHasCrossed) {
    race->OnLineCrossed(0, 1, 600);
    race->OnLineCrossed(1, 1, 610);
    EXPECT_FALSE(entry(3).IsKnockedOut());
    race->OnLineCrossed(2, 1, 620);
    // Knock-out orders count from 1 in the order of leaving, so the first one out ends up last.
    EXPECT_EQ(entry(3).mKnockOutOrder, 1);
    EXPECT_TRUE(entities[3]->IsPullingOver());
    EXPECT_TRUE(entities[3]->mFinished);
    EXPECT_EQ(race->CountRacers(), 3);
    // The place counts from 1 and the position below from 0, so last of four is 4 here and 3
    // there.
    EXPECT_EQ(race->GetRacerPlace(3), 4);
    EXPECT_EQ(race->ComputeRacerPosition(3), 3);  // behind the three still in
    EXPECT_EQ(speech->mLapPhraseCount, 0);  // an AI racer: no phrase
    // A late crossing of the knocked-out racer changes nothing.
    race->OnLineCrossed(3, 1, 700);
    EXPECT_EQ(entry(3).mKnockOutOrder, 1);
}

// One racer goes per lap: 3 when 0, 1 and 2 have crossed, 2 when 1 and 0 have, and 1 when 0
// completes lap three alone. The knock-out orders 1, 2 and 3 then give the final ranking in
// reverse, behind the survivor.
TEST_F(KnockoutTest, TheRaceEndsFourSecondsAfterTheSecondToLastCompletesLapThree) {
    SimTick = 1000;
    runLaps(0, 1, 600);
    race->OnLineCrossed(1, 1, 610);
    race->OnLineCrossed(2, 1, 620);  // 3 out
    race->OnLineCrossed(1, 2, 1200);
    race->OnLineCrossed(0, 2, 1210);  // 2 out
    EXPECT_EQ(entry(2).mKnockOutOrder, 2);
    // Two racers are still in, so the second knock-out schedules nothing yet.
    EXPECT_EQ(race->GetScheduledEndTick(), -1);
    race->OnLineCrossed(0, 3, 1800);  // 1 out, and the end
    EXPECT_EQ(entry(1).mKnockOutOrder, 3);
    // The simulation runs 60 ticks a second, so four seconds are 240 ticks.
    EXPECT_EQ(race->GetScheduledEndTick(), 1000 + 240);
    int order[kRaceMaxRacers];
    int count = 0;
    race->SortByPosition(order, count);
    ASSERT_EQ(count, 4);
    EXPECT_EQ(order[0], 0);
    EXPECT_EQ(order[1], 1);
    EXPECT_EQ(order[2], 2);
    EXPECT_EQ(order[3], 3);
}

// Racer 0 is the human. The three AI racers cross first, so he is the one left over on lap one.
TEST_F(KnockoutTest, AHumanKnockedOutHearsThePhraseAndEndsTheRace) {
    SimTick = 50;
    race->OnLineCrossed(1, 1, 600);
    race->OnLineCrossed(2, 1, 610);
    race->OnLineCrossed(3, 1, 620);
    EXPECT_EQ(entry(0).mKnockOutOrder, 1);
    EXPECT_EQ(speech->mLapPhraseCount, 1);
    EXPECT_EQ(speech->mLastLapPhrase, 2);
    // Never busted: the end comes 3 seconds later.
    EXPECT_EQ(race->GetScheduledEndTick(), 50 + 180);
}

TEST_F(KnockoutTest, ABustKnocksOutAndABustedHumanEndsTheRaceAtOnce) {
    SimTick = 70;
    // -1 stands for a bust with no cop to credit; the racer is knocked out all the same.
    race->OnRacerBusted(-1, 2, 0);
    EXPECT_EQ(entry(2).mKnockOutOrder, 1);
    EXPECT_EQ(entry(2).mTimesBusted, 1);
    race->OnRacerBusted(-1, 0, 0);
    EXPECT_EQ(entry(0).mKnockOutOrder, 2);
    // The bust count is already 1 when he is knocked out, so the 180 ticks given to a human who
    // was merely too slow do not apply.
    EXPECT_EQ(race->GetScheduledEndTick(), 70);
    // A second knock-out of the same racer changes nothing.
    race->KnockOutRacer(0);
    // Keeping order 2 matters: a new number would move him up in the ranking, and a second
    // subtraction would make the count below 1 instead of 2.
    EXPECT_EQ(entry(0).mKnockOutOrder, 2);
    EXPECT_EQ(race->CountRacers(), 2);
}

TEST_F(KnockoutTest, RankingAndCounts) {
    EXPECT_EQ(race->mCriteria[0], kRankLaps);
    EXPECT_EQ(race->mCriteria[4], kRankRetired);
    // kRankNone closes the list of criteria, which has five real entries here.
    EXPECT_EQ(race->mCriteria[5], kRankNone);
    race->KnockOutRacer(3);
    race->SetRacerRetired(3, true);
    race->SetRacerRetired(2, true);
    // Two of the four racers are marked retired, yet the count drops by only one, because one of
    // them, racer 3, has also been knocked out. The count is not simply the field minus the marks.
    EXPECT_EQ(race->CountRacersNotRetired(), 3);
    EXPECT_TRUE(race->IsLastToCompleteLap(1, 0) == false);
    // Lap indexes and crossing orders both count from 0, so order 2 at index 1 means third across
    // at the end of lap two, the last of the three still in.
    entry(1).mLapOrders[1] = 2;  // three racers start lap 2
    EXPECT_TRUE(race->IsLastToCompleteLap(1, 1));
    // Resetting the racers also brings the knocked-out one back into the count.
    race->ResetRacers();
    EXPECT_EQ(race->CountRacers(), 4);
}

// ---------------------------------------------------------------- type 2, tournament

class TournamentTest : public RaceWorld {
protected:
    void SetUp() override {
        RaceWorld::SetUp();
        rules->SetSetting(kSettingRaceCount, 3);
        rules->SetSetting(kSettingLaps, 2);
        ep = rules->GetCurrentEventProgress();
        // Zeroed so that the first Setup finds no event to continue and starts a new one.
        memset(ep, 0, sizeof *ep);
        // One row for each race of the event. The first two values become the track and its
        // variant, so race 0 runs on track 4, variant 1, and race 1 on track 6.
        const int32_t setups[3][7] = {{4, 1, 2, 1, 0, 0, 0}, {6, 0, 3, 1, 1, 0, 0}, {2, 2, 1, 1, 0, 1, 0}};
        for (int i = 0; i < 3; ++i) ep->SetRaceSetup(i, setups[i]);
        makeRace(2);
    }
    EventProgress* ep = nullptr;
};

TEST_F(TournamentTest, TheFirstSetupStartsTheEventAndLoadsItsFirstRace) {
    race->Setup(false);
    EXPECT_TRUE(ep->IsInProgress());
    EXPECT_EQ(ep->GetRaceCount(), 3);
    EXPECT_EQ(ep->GetRacesRun(), 0);
    EXPECT_EQ(ep->GetHumanPlayers(), 1);
    EXPECT_EQ(rules->GetSetting(kSettingTrack), 4);
    EXPECT_EQ(rules->GetSetting(kSettingTrackVariant), 1);
    EXPECT_EQ(rules->GetSetting(kSettingLaps), 2);
    // Storing the track in the settings is not enough; it has to be selected in the track list as
    // well.
    EXPECT_EQ(tracks->mSelectedIndex, 4);
}

TEST_F(TournamentTest, TheNextRaceKeepsTheGridAndPutsTheLeadersInFront) {
    race->Setup(false);
    const int racers = rules->GetSetting(kSettingAIRacers);
    // Entries 1 and 2 are used below and must be part of the grid.
    ASSERT_GE(racers, 2);
    // One race run: entry 2 won, entry 1 was third, everybody else eighth.
    for (int r = 0; r < kGridEntries; ++r) ep->SetRacePlace(r, 0, 7);
    // Stored places count from 0, so 0 is the win, 2 is third and the 7 given to the others is
    // eighth.
    ep->SetRacePlace(2, 0, 0);
    ep->SetRacePlace(1, 0, 2);
    // One race run makes the next Setup load the race at index 1 rather than start the event
    // again.
    ep->SetRacesRun(1);
    race->Setup(false);
    EXPECT_EQ(rules->GetSetting(kSettingTrack), 6);
    EXPECT_EQ(tracks->mSelectedIndex, 6);
    // The front of the grid has the highest start position: the leader of the standings gets 7 and
    // the runner-up 6.
    EXPECT_EQ(rules->GetRaceEntry(2)->mStartPosition, 7);
    EXPECT_EQ(rules->GetRaceEntry(1)->mStartPosition, 6);
    // There is one human, so the second player has no car slot.
    EXPECT_EQ(rules->mPlayerCarSlot[1], -1);
}

TEST_F(TournamentTest, TheLastRaceCompletesTheEventAndRanksTheStandings) {
    race->Setup(false);
    addField(2);
    // Makes the number of AI racers agree with the two that addField entered.
    rules->SetSetting(kSettingAIRacers, 2);
    // Two races already run: 1 won both, 2 was second in both, the human last.
    for (int k = 0; k < 2; ++k) {
        ep->SetRacePlace(1, k, 0);
        ep->SetRacePlace(2, k, 1);
        ep->SetRacePlace(0, k, 2);
    }
    // Two of the three races are done, so RecordResults stores this one at index 2 and completes
    // the event.
    ep->SetRacesRun(2);
    ep->SetInProgress(true);
    // This race: the human wins, 2 second, 1 third.
    runLaps(0, 2, 500);
    runLaps(2, 2, 600);
    runLaps(1, 2, 700);
    race->RecordResults();
    EXPECT_TRUE(ep->IsComplete());
    EXPECT_FALSE(ep->IsInProgress());
    EXPECT_EQ(ep->GetRacePlace(0, 2), 0);
    EXPECT_EQ(ep->GetRacePlace(1, 2), 2);
    // Places keep this race's order, award places the standings (1: 8+8+6,
    // 2: 7+7+7, human: 6+6+8).
    EXPECT_EQ(race->GetPlace(0), 0);
    EXPECT_EQ(race->GetPlace(2), 1);
    EXPECT_EQ(race->GetPlace(1), 2);
    // At 8, 7 and 6 points for the first three places the totals are 22, 21 and 20: today's winner
    // comes last in the standings and today's last wins the event.
    EXPECT_EQ(race->GetAwardPlace(1), 0);
    EXPECT_EQ(race->GetAwardPlace(2), 1);
    EXPECT_EQ(race->GetAwardPlace(0), 2);
}

TEST_F(TournamentTest, ABustMarksTheRacerOutOfTheCurrentRace) {
    race->Setup(false);
    addField(2);
    addRacer(6, kRacerKindCop);
    race->OnRacerBusted(6, 2, 0);
    // A busted racer is stored as 72 plus his index, 74 for racer 2, where a finisher would have
    // his place counted from 0.
    EXPECT_EQ(ep->GetRacePlace(2, 0), 72 + 2);
    // While a replay plays back, a bust must not write to the event record again.
    rules->mReplayPlayback = 1;
    race->OnRacerBusted(6, 1, 0);
    EXPECT_NE(ep->GetRacePlace(1, 0), 72 + 1);
}

TEST_F(TournamentTest, ARestartAfterTheEndReplaysTheSameRace) {
    race->Setup(false);
    addField(1);
    // Stands for a race whose result has been counted. Because the race has ended, the reset takes
    // that count back from 1 to 0, and the same race is loaded again.
    ep->SetRacesRun(1);
    race->mRaceEnded = true;
    race->LevelReset();
    EXPECT_EQ(ep->GetRacesRun(), 0);
    EXPECT_TRUE(ep->IsInProgress());
    // Without an end nothing is stepped back.
    ep->SetRacesRun(1);
    race->mRaceEnded = false;
    race->LevelReset();
    EXPECT_EQ(ep->GetRacesRun(), 1);
}

TEST_F(TournamentTest, AnAbandonedRaceRestoresTheRecordedValues) {
    // Written before Setup, which remembers the record at this point; a later write would not be
    // what gets restored.
    ep->SetRaceWordA(3, 111);
    race->Setup(false);
    ep->SetRaceWordA(3, 999);
    race->LevelDeInit();
    EXPECT_EQ(ep->GetRaceWordA(3), 111);
    ep->SetRaceWordA(3, 555);
    // Once the race has ended its results count, so the same call leaves the record as it is.
    race->mRaceEnded = true;
    race->LevelDeInit();
    EXPECT_EQ(ep->GetRaceWordA(3), 555);
}

// ---------------------------------------------------------------- type 3, time trial

TEST_F(RaceModesTest, Type3TheClockStartsAtTheFirstCrossing) {
    makeRace(3);
    addField(0);
    // The ticks already run before the first crossing must not count: 1000 - 400 gives the 600
    // expected below.
    RaceTicks = 400;
    EXPECT_EQ(race->GetRaceTime(), 0);
    race->OnLineCrossed(0, 0, 0);  // the flying start
    RaceTicks = 1000;
    EXPECT_EQ(race->GetRaceTime(), 600);
    // Forgets the start, so the clock reads 0 until the line is crossed again.
    race->ResetRacers();
    EXPECT_EQ(race->GetRaceTime(), 0);
}

// ---------------------------------------------------------------- type 5, free run

TEST_F(RaceModesTest, Type5ScoresNothingAndHasNoLastLap) {
    makeRace(5);
    rules->SetSetting(kSettingLaps, 100);
    addField(2);
    // 99 of 100 laps done would put a racer on the last lap in a race that has one; here the
    // number of laps is ignored.
    runLaps(1, 99, 600);
    EXPECT_FALSE(race->IsRacerOnLastLap(1));
    EXPECT_EQ(entry(1).GetStat(kStatLapLead), 0);
    race->OnRacerEvent(-1, 0, 3);
    EXPECT_EQ(entry(0).GetStat(kStatEscapes), 0);
}

// ---------------------------------------------------------------- type 7

TEST_F(RaceModesTest, Type7EveryCrossingFinishesAndTheGoalTimeCountsDown) {
    makeRace(7);
    addField(2);
    EventGoal goal;
    // Bytes of 0xFF read as -1 in a signed integer, so the race time set next is the only goal
    // given a real value.
    memset(&goal, 0xFF, sizeof goal);
    goal.mThresholds[kGoalRaceTime][0] = 90;
    int32_t awards[3] = {0, 0, 0};
    rules->SetRaceSetupBlock(goal, awards);
    RaceTicks = 600;
    // The goal is in seconds and the race time in ticks: 90 * 60 - 600 leaves 4800.
    EXPECT_EQ(race->GetRacerTimeLeft(1), 90 * 60 - 600);
    race->OnLineCrossed(1, 1, 600);
    EXPECT_EQ(entry(1).mFinishClock, 600);
    RaceTicks = 900;
    // The finish clock of 600 freezes racer 1 at 4800; a running countdown would show 4500 by now.
    EXPECT_EQ(race->GetRacerTimeLeft(1), 90 * 60 - 600);
    // Lap number 0 completes no lap, so no finish clock is set and it stays at -1.
    race->OnLineCrossed(2, 0, 900);  // refused laps finish nobody
    EXPECT_EQ(entry(2).mFinishClock, -1);
    // Over once the race time passes the time limit.
    EXPECT_FALSE(race->IsRaceOver());
    RaceTicks = 10801;
    EXPECT_TRUE(race->IsRaceOver());
}

// ---------------------------------------------------------------- timed races

TEST_F(RaceModesTest, TimedSetupReplacesTimeLimitsOutsideADay) {
    // A day at 60 ticks a second is 24 * 3600 * 60 = 5184000 ticks. Limits from 0 up to and
    // including that are kept; one tick more, or anything negative, becomes 10800, which is three
    // minutes.
    struct Case {
        int limit;
        int expected;
    } cases[] = {{5184001, 10800}, {-1, 10800}, {5184000, 5184000}, {0, 0}, {18000, 18000}, {INT_MIN, 10800}};
    for (int type : {9, 12, 13}) {
        for (const Case& c : cases) {
            makeRace(type);
            rules->SetSetting(kSettingTimeLimit, c.limit);
            race->Setup(false);
            EXPECT_EQ(rules->GetSetting(kSettingTimeLimit), c.expected) << type << " " << c.limit;
        }
    }
}

TEST_F(RaceModesTest, TimedRacesEndFourSecondsAfterTheTimeLimitExceptType9) {
    struct Case {
        int raceType;
        bool checksTime;
    } cases[] = {{4, true}, {10, true}, {11, true}, {12, true}, {13, true}, {9, false}, {6, false}};
    for (const Case& c : cases) {
        makeRace(c.raceType);
        rules->SetSetting(kSettingTimeLimit, 1000);
        SimTick = 5000;
        // Exactly at the limit the race still runs; the end is scheduled only when the time is
        // past it, at 1001.
        RaceTicks = 1000;
        race->Tick();
        EXPECT_EQ(race->GetScheduledEndTick(), -1) << c.raceType;
        RaceTicks = 1001;
        race->Tick();
        // The end is counted from the simulation tick, not from the race time: 5000 + 240.
        EXPECT_EQ(race->GetScheduledEndTick(), c.checksTime ? 5000 + 240 : -1) << c.raceType;
        EXPECT_FALSE(race->IsRacerOnLastLap(0));
    }
}

TEST_F(RaceModesTest, Type4CopsScoreBustsAndAHumanCopPausesFourSeconds) {
    for (int type : {4, 10}) {
        makeRace(type);
        rules->SetSetting(kSettingDifficulty, 1);
        addRacer(0, kRacerKindPlayerCop);
        addRacer(1, kRacerKindRacer);
        addRacer(5, kRacerKindCop);
        SimTick = 100;
        // The cop comes first and the busted racer second. Racer 1 is caught twice in the same
        // tick, because in these types a bust neither counts against him nor takes him out.
        race->OnRacerBusted(0, 1, 50);
        race->OnRacerBusted(5, 1, 50);
        EXPECT_EQ(entry(0).mBustsMade, 1);
        // The score is 75 at difficulty 1; the type 13 test expects 100 at difficulty 2.
        EXPECT_EQ(entry(0).GetStat(kStatBusts), 75);
        EXPECT_EQ(entry(5).mBustsMade, 1);
        EXPECT_EQ(entry(1).mTimesBusted, 0);
        // The arrest flag is what holds the human cop still for the pause; an AI cop carries on at
        // once.
        EXPECT_TRUE(entry(0).mArrested);
        EXPECT_FALSE(entry(5).mArrested);
        // The bust came at tick 100 and the pause is 240 ticks, so 339 is the last tick with the
        // flag set and Tick clears it at 340.
        SimTick = 339;
        race->Tick();
        EXPECT_TRUE(entry(0).mArrested);
        SimTick = 340;
        race->Tick();
        EXPECT_FALSE(entry(0).mArrested);
        // Line crossings are ignored.
        race->OnLineCrossed(1, 1, 600);
        EXPECT_EQ(entry(1).mLapsCompleted, 0);
    }
}

TEST_F(RaceModesTest, Type9OnlyTheFirstBustEndsTheRace) {
    makeRace(9);
    addRacer(0, kRacerKindPlayer);
    addRacer(5, kRacerKindCop);
    addRacer(6, kRacerKindCop);
    SimTick = 200;
    race->OnRacerBusted(5, 0, 10);
    // Type 9 does not end at its time limit but 240 ticks after the human is caught.
    EXPECT_EQ(race->GetScheduledEndTick(), 200 + 240);
    SimTick = 300;
    race->OnRacerBusted(6, 0, 10);
    // The second bust would have given 540. It still counts for its cop, but the end stays at 440.
    EXPECT_EQ(race->GetScheduledEndTick(), 200 + 240);
    EXPECT_EQ(entry(5).mBustsMade, 1);
    EXPECT_EQ(entry(6).mBustsMade, 1);
}

TEST_F(RaceModesTest, Type11BustsCountOnlyForHumans) {
    makeRace(11);
    addRacer(0, kRacerKindPlayerCop);
    addRacer(1, kRacerKindPlayer);
    addRacer(2, kRacerKindRacer);
    addRacer(5, kRacerKindCop);
    // A bust by the human cop counts on both sides. The next one, an AI cop catching an AI racer,
    // moves neither count.
    race->OnRacerBusted(0, 1, 0);
    race->OnRacerBusted(5, 2, 0);
    EXPECT_EQ(entry(0).mBustsMade, 1);
    EXPECT_EQ(entry(5).mBustsMade, 0);
    EXPECT_EQ(entry(1).mTimesBusted, 1);
    EXPECT_EQ(entry(2).mTimesBusted, 0);
    EXPECT_EQ(race->GetScheduledEndTick(), -1);
}

TEST_F(RaceModesTest, Type12CountsTheBustAgainstTheBusted) {
    makeRace(12);
    // Allows kind 3 to be used, so that the support below is counted before the bust.
    rules->SetKindLimit(3, 3);
    addRacer(0, kRacerKindPlayer);
    addRacer(5, kRacerKindCop);
    race->UseRacerSupport(0, 3);
    race->OnRacerBusted(5, 0, 0);
    EXPECT_EQ(entry(0).mTimesBusted, 1);
    // The bust starts this count again, so the support used before it no longer shows.
    EXPECT_EQ(entry(0).mSupportsSinceBust, 0);
    EXPECT_EQ(entry(5).mBustsMade, 0);
}

TEST_F(RaceModesTest, Type13BustsScoreForTheCop) {
    makeRace(13);
    rules->SetSetting(kSettingDifficulty, 2);
    addRacer(0, kRacerKindPlayerCop);
    addRacer(1, kRacerKindRacer);
    race->OnRacerBusted(0, 1, 0);
    EXPECT_EQ(entry(0).mBustsMade, 1);
    EXPECT_EQ(entry(0).GetStat(kStatBusts), 100);
    // The cop scores, but nothing is held against the racer he caught.
    EXPECT_EQ(entry(1).mTimesBusted, 0);
}

// ---------------------------------------------------------------- type 6, cop versus perp

class CopVersusPerpTest : public RaceWorld {
protected:
    void SetUp() override {
        RaceWorld::SetUp();
        // The race count serves as the number of rounds and has to be set before the race is made.
        rules->SetSetting(kSettingRaceCount, 3);  // three rounds
        rules->SetSetting(kSettingHumanPlayers, 2);
        // Ties the two players to racers 0 and 1, the indexes that spawn uses for the cop and the
        // perp.
        rules->mPlayerCarSlot[0] = 0;
        rules->mPlayerCarSlot[1] = 1;
        makeRace(6);
        spawn();
    }
    // The players' cars, as the AI spawns them for each round.
    void spawn() {
        race->SetupRacerEntry(0, kRacerKindPlayerCop, "cop", nullptr, 0, 0);
        race->SetupRacerEntry(1, kRacerKindPlayer, "perp", nullptr, 0, 0);
    }
    // The starting grid of the next round resets the level.
    void nextRound() {
        // The reset has to come first: it ends the old round and clears the arrests, after which
        // the cars are entered anew. Scores and rounds left carry over.
        race->LevelReset();
        spawn();
    }
    // Deadlines are compared with SimTick inside Tick, so moving the clock alone has no effect.
    void tickTo(int tick) {
        SimTick = tick;
        race->Tick();
    }
};

TEST_F(CopVersusPerpTest, EachRoundEndsWithTheStartingGridOfTheNext) {
    EXPECT_EQ(race->mRoundsLeft, 3);
    SimTick = 100;
    // No cop is named, so the point goes to racer 0, the player's cop.
    race->OnRacerBusted(-1, 1, 0);
    EXPECT_TRUE(entry(1).mArrested);
    EXPECT_EQ(race->mScores[0], 1);
    EXPECT_EQ(race->mRoundsLeft, 2);
    tickTo(339);
    EXPECT_EQ(fe->InRaceState, 0);
    tickTo(340);
    EXPECT_EQ(fe->InRaceState, kFlowRestartRace);
    // The round stays inactive until the level reset, so the time between counts for neither side.
    EXPECT_FALSE(static_cast<TimedRaceType6*>(race)->mRoundActive);

    // Cleared by hand so that the next check sees a new request and not the old one.
    fe->InRaceState = 0;
    nextRound();
    SimTick = 1000;
    // The perp got away from the cop. The arrest flag goes to the loser of the round, which is the
    // cop this time.
    race->OnRacerEvent(0, 1, 2);
    EXPECT_TRUE(entry(0).mArrested);
    EXPECT_EQ(entry(1).mEscapes, 1);
    EXPECT_EQ(entry(1).GetStat(kStatEscapes), 0);  // no scoring in this match
    EXPECT_EQ(race->mScores[1], 1);
    tickTo(1240);
    EXPECT_EQ(fe->InRaceState, kFlowRestartRace);

    // The third round decides the match: results 4 seconds later.
    fe->InRaceState = 0;
    nextRound();
    SimTick = 2000;
    race->OnRacerBusted(-1, 1, 0);
    // The bust only records the result; it is the next Tick that finds no rounds left and
    // schedules the end at 2000 + 240.
    tickTo(2000);
    EXPECT_EQ(race->GetScheduledEndTick(), 2240);
    // Rounds one and three were won by the cop and round two by the perp, so these counts have to
    // survive the level resets in between.
    EXPECT_EQ(entry(0).mBustsMade, 2);
    EXPECT_EQ(entry(1).mEscapes, 1);
    tickTo(2240);
    EXPECT_EQ(fe->InRaceState, kFlowCopVsPerpResults);
    // The match starts over.
    EXPECT_EQ(race->mRoundsLeft, 3);
    EXPECT_EQ(race->mScores[0], 0);
    // The race itself is already reset for a new match, so the final places have to be read from
    // the clone: the cop won 2:1 and is first.
    Race* clone = races->GetClone();
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetPlace(0), 0);
    EXPECT_EQ(clone->GetPlace(1), 1);
}

TEST_F(CopVersusPerpTest, ABustByAnAICopIsThatCops) {
    race->SetupRacerEntry(2, kRacerKindCop, "ai cop", nullptr, 0, 0);
    SimTick = 100;
    race->OnRacerBusted(2, 1, 0);
    EXPECT_TRUE(entry(1).mArrested);
    EXPECT_EQ(entry(1).mTimesBusted, 1);
    EXPECT_EQ(entry(2).mBustsMade, 1);
    // The score table is indexed by racer, so the AI cop's point goes to index 2 and leaves player
    // 1 at 0.
    EXPECT_EQ(race->mScores[2], 1);
    EXPECT_EQ(entry(0).mBustsMade, 0) << "player 1 made no bust";
    EXPECT_EQ(race->mScores[0], 0);
    EXPECT_EQ(race->mRoundsLeft, 2);
    tickTo(340);
    EXPECT_EQ(fe->InRaceState, kFlowRestartRace) << "the round is over all the same";
}

TEST_F(CopVersusPerpTest, AMatchDecidedEarlyEndsWithoutPlayingTheLastRound) {
    SimTick = 100;
    race->OnRacerBusted(-1, 1, 0);
    tickTo(340);
    nextRound();
    SimTick = 500;
    race->OnRacerBusted(-1, 1, 0);  // 2:0 with one round left
    // The bust takes off only its own round; the match still shows one to play.
    EXPECT_EQ(race->mRoundsLeft, 1);
    tickTo(500);
    EXPECT_EQ(race->GetScheduledEndTick(), 740);
    // At 2:0 the perp can no longer catch up, so Tick drops the last round and schedules the end
    // instead of a new grid.
    EXPECT_EQ(race->mRoundsLeft, 0);
}

TEST_F(CopVersusPerpTest, RepeatedAndReplayedReportsAreIgnored) {
    race->OnRacerBusted(-1, 1, 0);
    // The arrest flag set by the first report makes the second one count for nothing, so one bust
    // cannot use up two rounds.
    race->OnRacerBusted(-1, 1, 0);  // already arrested
    EXPECT_EQ(race->mScores[0], 1);
    EXPECT_EQ(race->mRoundsLeft, 2);
    // Clears the arrest, so the reports below are turned away by the replay flag alone.
    nextRound();
    rules->mReplayPlayback = 1;
    race->OnRacerBusted(-1, 1, 0);
    race->OnRacerEvent(0, 1, 1);
    EXPECT_EQ(race->mScores[0], 1);
    EXPECT_EQ(race->mScores[1], 0);
    rules->mReplayPlayback = 0;
    // Marks the cop as the loser by hand, leaving this flag as the only reason to refuse the
    // escape.
    race->SetRacerArrestFlag(0, true);
    race->OnRacerEvent(0, 1, 1);  // the cop already lost this round
    EXPECT_EQ(race->mScores[1], 0);
}

}  // namespace
