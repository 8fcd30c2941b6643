// The race base class: racer records, lap bookkeeping, busts and escapes,
// ranking, positions and places, the end schedule and the hand-over.
#include <gtest/gtest.h>

#include <climits>

#include "Source/AI/Pursuit/AICop.h"
#include "tests/Source/RaceFakes.h"

namespace {

// Fixture for the cases below, each of which starts on a fresh race. Two clocks run through them:
// SimTick, in 60ths of a second, dates the scheduled end, while RaceTicks supplies finish clocks
// and out times. addField(n) puts the human in slot 0 and AI racers in slots 1 to n. Laps are
// numbered from 1 when passed to OnLineCrossed but stored from index 0, and orders and positions
// also count from 0.
class RaceTest : public RaceWorld {
protected:
    void SetUp() override {
        RaceWorld::SetUp();
        // Loops over case tables call makeRace again for each row, so laps, busts and points from
        // one row cannot leak into the next. Unless a test changes the setting, a race has three
        // laps, and lap index 2 is the last.
        makeRace(8);  // a plain LapRace
    }
};

// ---------------------------------------------------------------- RacerEntry

TEST_F(RaceTest, RacerEntryStartsEmpty) {
    // Times, orders and slots start at -1 because 0 is a real value for them: slot 0 is the human
    // and order 0 is the first across the line. Only plain counters start at 0.
    RacerEntry e;
    EXPECT_EQ(e.mCarSlot, -1);
    EXPECT_EQ(e.mBestLap, -1);
    EXPECT_EQ(e.mLastLapIndex, -1);
    EXPECT_EQ(e.mLapsCompleted, 0);
    EXPECT_EQ(e.mKnockOutOrder, -1);
    EXPECT_EQ(e.mOutTime, -1);
    EXPECT_EQ(e.mFinishClock, -1);
    EXPECT_FLOAT_EQ(e.mTopSpeed, -1.0f);
    EXPECT_EQ(e.mLapEndTimes[99], -1);
    EXPECT_FALSE(e.IsKnockedOut());
}

TEST_F(RaceTest, SupportsCountUpToTheGameRulesLimitOfTheirKind) {
    struct Case {
        int kind;
        int limit;
        int tries;
        // Rows are kind, limit, tries and uses granted. A limit of 0 refuses the very first use,
        // and the last row asks for exactly its limit, so nothing is refused there.
        int counted;
    } cases[] = {
        {0, 3, 5, 3}, {3, 0, 2, 0}, {7, 1, 3, 1}, {9, 2, 2, 2},
    };
    for (const Case& c : cases) {
        RacerEntry e;
        rules->SetKindLimit(c.kind, c.limit);
        int allowed = 0;
        for (int i = 0; i < c.tries; ++i) allowed += e.UseSupport(c.kind) ? 1 : 0;
        EXPECT_EQ(allowed, c.counted) << "kind " << c.kind;
        EXPECT_EQ(e.GetSupportCount(c.kind), c.counted) << "kind " << c.kind;
        // Refused uses must not raise this counter either: five tries against a limit of 3 leave
        // it at 3.
        EXPECT_EQ(e.mSupportsSinceBust, c.counted) << "kind " << c.kind;
    }
}

TEST_F(RaceTest, SupportKindsOutsideTheTableAreRefused) {
    RacerEntry e;
    // Kinds 0 to 9 are valid, so -1 and 10 are the nearest values on either side. For a bad kind
    // the count reads -1, which keeps it apart from a valid kind with no uses.
    for (int kind : {-1, 10, 1000}) {
        EXPECT_FALSE(e.UseSupport(kind));
        e.ReturnSupport(kind);
        EXPECT_EQ(e.GetSupportCount(kind), -1);
    }
}

TEST_F(RaceTest, ReturnedSupportsNeverGoBelowZero) {
    RacerEntry e;
    rules->SetKindLimit(8, 3);
    ASSERT_TRUE(e.UseSupport(8));
    e.ReturnSupport(8);
    e.ReturnSupport(8);
    EXPECT_EQ(e.GetSupportCount(8), 0);
    // If the second return had pushed the count to -1, one use too many would later fit under the
    // limit.
    EXPECT_TRUE(e.UseSupport(8));
}

// Giving a support back lowers its use count only: the supports since the
// last bust stay until a bust or an escape clears them.
TEST_F(RaceTest, AReturnedSupportKeepsTheCountSinceTheLastBust) {
    rules->SetKindLimit(3, 3);
    rules->SetKindLimit(7, 3);
    addField(1);
    ASSERT_TRUE(race->UseRacerSupport(1, 3));
    ASSERT_TRUE(race->UseRacerSupport(1, 7));
    ASSERT_EQ(entry(1).mSupportsSinceBust, 2);
    race->ReturnRacerSupport(1, 7);
    EXPECT_EQ(entry(1).GetSupportCount(7), 0);
    EXPECT_EQ(entry(1).GetSupportCount(3), 1);
    EXPECT_EQ(entry(1).mSupportsSinceBust, 2);
    race->ReturnRacerSupport(1, 7);  // nothing left to give back
    EXPECT_EQ(entry(1).mSupportsSinceBust, 2);
    // An escape by racer 1 with no cop involved: -1 stands for the absent cop. It clears the count
    // since the last bust just as a bust does.
    race->OnRacerEvent(-1, 1, 1);
    EXPECT_EQ(entry(1).mSupportsSinceBust, 0);
}

TEST_F(RaceTest, LapTimesAndTheBestLapFollowTheRecordedLaps) {
    RacerEntry e;
    // The arguments are lap index, order and end time. End times run on from the race start, so a
    // lap time is the difference from the previous end: 1100 - 600 = 500, while lap 0 is its own
    // end time, 600.
    e.RecordLap(0, 0, 600);
    e.RecordLap(1, 1, 1100);  // 500
    e.RecordLap(2, 0, 1800);  // 700
    EXPECT_EQ(e.GetLapTime(0), 600);
    EXPECT_EQ(e.GetLapTime(1), 500);
    EXPECT_EQ(e.GetLapTime(2), 700);
    EXPECT_EQ(e.GetLapTime(-1), -1);
    EXPECT_EQ(e.GetLapTime(100), -1);
    EXPECT_EQ(e.mBestLap, 500);
    EXPECT_EQ(e.mLastLapIndex, 2);
    EXPECT_EQ(e.mLapsCompleted, 3);
    // The last end time is divided by the last lap index, 2, giving 900. After a single lap that
    // index is 0, so there is no average and the result is -1, as the next test checks.
    EXPECT_EQ(e.GetAverageLapTime(), 1800 / 2);
}

TEST_F(RaceTest, AverageLapTimeNeedsASecondLap) {
    RacerEntry e;
    EXPECT_EQ(e.GetAverageLapTime(), -1);
    e.RecordLap(0, 0, 600);
    EXPECT_EQ(e.GetAverageLapTime(), -1);
}

TEST_F(RaceTest, StatsAddUpPerCategoryAndCountEachCredit) {
    RacerEntry e;
    e.AddStat(kStatEscapes, 100);
    e.AddStat(kStatEscapes, 150);
    // A credit of 0 points still counts as a credit, so mStatCounts goes to 1 while the total
    // stays put.
    e.AddStat(kStatPlace, 0);
    // Category 7 is not kept: its total still reads 0 after a credit of 1000.
    e.AddStat(7, 1000);
    EXPECT_EQ(e.GetStat(kStatEscapes), 250);
    EXPECT_EQ(e.mStatCounts[kStatEscapes], 2);
    EXPECT_EQ(e.mStatCounts[kStatPlace], 1);
    EXPECT_EQ(e.GetStat(7), 0);
}

// ---------------------------------------------------------------- set-up of racers

TEST_F(RaceTest, HumansTakeTheProfileNameOthersTheGivenOneIntoTheGrid) {
    strcpy(rules->GetDriverProfile(0)->mName, "Alice");
    addRacer(0, kRacerKindPlayer);
    // The name has 31 characters. The racer record keeps all of them, but the grid entry holds
    // only the first 25, ending in "Thirt".
    race->SetupRacerEntry(1, kRacerKindRacer, "AVeryLongRacerNameOfThirtyChars", nullptr, 4, 5);
    EXPECT_STREQ(entry(0).mName.GetNarrow(), "Alice");
    EXPECT_STREQ(entry(1).mName.GetNarrow(), "AVeryLongRacerNameOfThirtyChars");
    EXPECT_EQ(strlen(rules->GetRaceEntry(1)->mName), 25u);
    EXPECT_EQ(strncmp(rules->GetRaceEntry(1)->mName, "AVeryLongRacerNameOfThirt", 25), 0);
    EXPECT_EQ(entry(1).mCarSlot, 1);
    EXPECT_EQ(entry(1).mValue1, 4);
    EXPECT_EQ(entry(1).mValue2, 5);
    // Out-of-range slots are ignored: no racer and no grid entry changes.
    race->SetupRacerEntry(24, kRacerKindRacer, "x", nullptr, 0, 0);
    race->SetupRacerEntry(-1, kRacerKindRacer, "x", nullptr, 0, 0);
    for (int r = 0; r < kRaceMaxRacers; ++r) {
        EXPECT_EQ(entry(r).mCarSlot, r <= 1 ? r : -1) << r;
        if (r > 1) EXPECT_TRUE(entry(r).mName.IsEmpty()) << r;
        EXPECT_STRNE(rules->GetRaceEntry(r)->mName, "x") << r;
    }
}

TEST_F(RaceTest, ARemoteHumanKeepsTheGivenName) {
    strcpy(rules->GetDriverProfile(0)->mName, "Alice");
    // The remote flag lives in the grid entry and must be set before SetupRacerEntry, which reads
    // it to choose between the local profile's name and the one passed in.
    rules->GetRaceEntry(0)->mRemote = 1;
    race->SetupRacerEntry(0, kRacerKindPlayer, "Visitor", nullptr, 0, 0);
    EXPECT_STREQ(entry(0).mName.GetNarrow(), "Visitor");
}

// ---------------------------------------------------------------- lap bookkeeping

TEST_F(RaceTest, TheFirstRacerToCompleteALapGetsOrderZero) {
    addField(3);
    // The counter holds the order given to the latest racer over that lap. Starting at -1 makes
    // the first crossing 0, and after three crossings it reads 2, not 3.
    EXPECT_EQ(race->mLapCompletionCount[0], -1);
    race->OnLineCrossed(2, 1, 600);
    race->OnLineCrossed(0, 1, 610);
    race->OnLineCrossed(3, 1, 620);
    EXPECT_EQ(entry(2).mLapOrders[0], 0);
    EXPECT_EQ(entry(0).mLapOrders[0], 1);
    EXPECT_EQ(entry(3).mLapOrders[0], 2);
    // Indexed by lap and then racer: racer 3 was third over lap 0, so its order is 2.
    EXPECT_EQ(race->mLapCrossingOrder[0][3], 2);
    EXPECT_EQ(race->mLapCompletionCount[0], 2);
    // Racer 3 is the latest across, but one of the four racers has yet to complete the lap, so it
    // is not the last. Racer 1 then takes order 3 and is.
    EXPECT_TRUE(race->IsLastToCompleteLap(3, 0) == false);
    race->OnLineCrossed(1, 1, 630);
    EXPECT_TRUE(race->IsLastToCompleteLap(1, 0));
}

TEST_F(RaceTest, ASecondReportOfTheSameLapChangesNothing) {
    addField(1);
    race->OnLineCrossed(1, 1, 600);
    // The first report wins. Accepting the second would move the end time to 900 and hand out
    // another order, shifting every racer that crosses later.
    race->OnLineCrossed(1, 1, 900);
    EXPECT_EQ(entry(1).mLapEndTimes[0], 600);
    EXPECT_EQ(race->mLapCompletionCount[0], 0);
}

TEST_F(RaceTest, LapsOutsideTheTablesAreRefusedBeforeAnythingIsRecorded) {
    addField(1);
    // Valid laps run from 1 to 100, so 0 and 101 are the nearest bad values, and INT_MIN and
    // INT_MAX cover the ends where index arithmetic could overflow.
    for (int lap : {0, -3, 101, 5000, INT_MIN, INT_MAX}) {
        race->OnLineCrossed(1, lap, 600);
        EXPECT_EQ(entry(1).mLapsCompleted, 0) << lap;
        // Numbers such as 5000 are far past the last lap, yet they must not finish the racer or
        // schedule the end of the race.
        EXPECT_EQ(race->GetScheduledEndTick(), -1) << lap;
    }
    race->OnLineCrossed(99, 1, 600);
    race->OnLineCrossed(-1, 1, 600);
    EXPECT_EQ(race->mLapCompletionCount[0], -1);
}

TEST_F(RaceTest, TheHundredthLapIsRecordedAndEndsTheRace) {
    rules->SetSetting(kSettingLaps, 100);
    addField(1);
    SimTick = 1000;
    // An AI racer's lap 99 already schedules the end, 240 ticks ahead, although the human in slot
    // 0 has not crossed at all.
    race->OnLineCrossed(1, 99, 60000);
    EXPECT_EQ(race->GetScheduledEndTick(), 1000 + 240);
    race->OnLineCrossed(1, 100, 61000);
    // Only two crossings were reported, so the completed count follows the lap number rather than
    // the number of reports.
    EXPECT_EQ(entry(1).mLapsCompleted, 100);
    EXPECT_EQ(entry(1).mLapEndTimes[99], 61000);
    // The finish clock is taken from RaceTicks at the crossing, not from the 61000 passed in as
    // the lap's end time.
    EXPECT_EQ(entry(1).mFinishClock, RaceTicks);
}

TEST_F(RaceTest, APointToPointTrackIsOneLapAndEveryCrossingFinishes) {
    tracks->GetCurrentTrack()->loop = false;
    addField(2);
    RaceTicks = 3000;
    // The reported lap, 7, is ignored on a track that is not a loop: the crossing is stored at
    // index 0 and finishes the racer. The lap end keeps the reported 2900, while the finish clock
    // takes RaceTicks, 3000.
    race->OnLineCrossed(1, 7, 2900);
    EXPECT_EQ(entry(1).mLapsCompleted, 1);
    EXPECT_EQ(entry(1).mLapEndTimes[0], 2900);
    EXPECT_EQ(entry(1).mFinishClock, 3000);
    EXPECT_TRUE(entities[1]->mFinished);
    EXPECT_TRUE(entities[1]->IsPullingOver());
    // Racer 2 has not crossed yet, but with a single lap to drive it is on the last lap from the
    // start.
    EXPECT_TRUE(race->IsRacerOnLastLap(2));
}

// Whatever the lap setting, a point-to-point track is a one-lap race
// everywhere: the crossing finishes the racer, the race ends when the humans
// are home, and results, cells and columns read lap index 0.
TEST_F(RaceTest, APointToPointTrackWithSeveralLapsSetEndsAfterOneCrossing) {
    tracks->GetCurrentTrack()->loop = false;
    for (int laps : {2, 3, 7}) {
        makeRace(8);
        rules->SetSetting(kSettingLaps, laps);
        addField(2);
        SimTick = 100;
        EXPECT_EQ(rules->GetLastLapIndex(), 0) << laps;
        EXPECT_TRUE(race->IsHumanStillRacing(false));
        race->OnLineCrossed(2, 1, 1500);
        EXPECT_FALSE(race->CanRacerContinue(2)) << laps;
        // An AI racer coming home does not end the race while the human is still out.
        EXPECT_EQ(race->GetScheduledEndTick(), -1);
        race->OnLineCrossed(0, 1, 1600);
        EXPECT_FALSE(race->IsHumanStillRacing(false)) << laps;
        EXPECT_EQ(race->GetScheduledEndTick(), 100 + 240) << laps;
        EXPECT_TRUE(race->IsRacerOnLastLap(1));
        // One lap: no best-lap column; the time cell is the only crossing.
        EXPECT_EQ(race->NextDisplayKind(-1), kColumnTime);
        GUIStr cell;
        race->SaveStats(kColumnTime, 2, cell);
        // 1500 ticks at 60 a second are 25 seconds exactly.
        EXPECT_STREQ(cell.GetNarrow(), "00:25.00");
        // Places are read only after the results are recorded. Racer 1 never crossed the line, so
        // it ranks behind both finishers.
        race->RecordResults();
        EXPECT_EQ(race->GetPlace(2), 0) << laps;
        EXPECT_EQ(race->GetPlace(0), 1) << laps;
        EXPECT_EQ(race->GetPlace(1), 2) << laps;
    }
    // Back on a loop the lap setting counts again.
    tracks->GetCurrentTrack()->loop = true;
    rules->SetSetting(kSettingLaps, 3);
    EXPECT_EQ(rules->GetLastLapIndex(), 2);
}

TEST_F(RaceTest, LapLeadPointsGoToTheFirstOverEachLap) {
    struct Case {
        int difficulty;
        int aiRacers;
        int gameMode;
        int expected;
    } cases[] = {
        {0, 3, 1, 50}, {1, 3, 1, 75}, {2, 3, 1, 100}, {0, 0, 1, 0}, {0, 3, 5, 0},
    };
    for (const Case& c : cases) {
        makeRace(8, c.gameMode);
        rules->SetSetting(kSettingDifficulty, c.difficulty);
        rules->SetSetting(kSettingAIRacers, c.aiRacers);
        addField(2);
        race->OnLineCrossed(1, 1, 600);
        race->OnLineCrossed(2, 1, 610);
        EXPECT_EQ(entry(1).GetStat(kStatLapLead), c.expected) << c.difficulty << " " << c.aiRacers;
        EXPECT_EQ(entry(2).GetStat(kStatLapLead), 0);
    }
}

TEST_F(RaceTest, TheBestHumanLapIsTheShortestHumanLap) {
    addField(1);
    race->OnLineCrossed(1, 1, 300);  // AI laps do not count
    race->OnLineCrossed(0, 1, 700);
    // The second lap took 1300 - 700 = 600, which beats the first lap's 700. The AI racer's 300
    // would win if its laps were counted.
    race->OnLineCrossed(0, 2, 1300);
    EXPECT_EQ(race->mBestHumanLap, 600);
}

TEST_F(RaceTest, TheLastLapFinishesTheRacerByItsKind) {
    addField(1);
    RaceTicks = 2500;
    runLaps(1, 3, 800);
    EXPECT_EQ(entry(1).mFinishClock, 2500);
    EXPECT_TRUE(entities[1]->IsPullingOver());
    // A finished AI racer pulls over with the longest duration an int can hold, whereas a finished
    // human gets a pending reset instead and does not pull over.
    EXPECT_EQ(entities[1]->mPullOverDuration, INT_MAX);
    EXPECT_FALSE(entities[1]->mResetPending);
    runLaps(0, 3, 810);
    EXPECT_TRUE(entities[0]->mResetPending);
    EXPECT_FALSE(entities[0]->IsPullingOver());
    EXPECT_EQ(entry(0).mFinishClock, 2500);
}

TEST_F(RaceTest, AllHumansHomeSchedulesTheEndFourSecondsAhead) {
    addField(1);
    SimTick = 500;
    runLaps(1, 3, 800);
    // The end waits for the humans: a finished AI racer alone leaves it unscheduled.
    EXPECT_EQ(race->GetScheduledEndTick(), -1);
    runLaps(0, 3, 810);
    EXPECT_EQ(race->GetScheduledEndTick(), 500 + 240);
}

// ---------------------------------------------------------------- busts and escapes

TEST_F(RaceTest, ARacerBustedAsOftenAsTheLimitStaysInTheNextBustTakesItOut) {
    rules->mBustLimit = 2;
    addField(2);
    addRacer(5, kRacerKindCop);
    RaceTicks = 700;
    race->OnRacerBusted(5, 1, 100);
    // Two busts only reach the limit of 2, so racer 1 stays in. The third goes past it, arrests
    // the racer and stamps mOutTime with the race clock, 900.
    race->OnRacerBusted(5, 1, 100);
    EXPECT_FALSE(entry(1).mArrested);
    EXPECT_EQ(entry(1).mOutTime, -1);
    EXPECT_TRUE(race->CanRacerContinue(1));
    RaceTicks = 900;
    race->OnRacerBusted(5, 1, 100);
    EXPECT_TRUE(entry(1).mArrested);
    EXPECT_EQ(entry(1).mOutTime, 900);
    EXPECT_FALSE(race->CanRacerContinue(1));
    EXPECT_EQ(entry(5).mBustsMade, 3);
    EXPECT_EQ(entry(1).mTimesBusted, 3);
}

TEST_F(RaceTest, BustsClearTheSupportsOfBothRacersAndAcceptMissingCops) {
    // A limit above the two busts that follow keeps racer 1 in the race, so only the counters are
    // under test.
    rules->mBustLimit = 5;
    rules->SetKindLimit(3, 5);
    addField(1);
    addRacer(5, kRacerKindCop);
    race->UseRacerSupport(1, 3);
    race->UseRacerSupport(5, 3);
    race->OnRacerBusted(5, 1, 0);
    EXPECT_EQ(entry(1).mSupportsSinceBust, 0);
    EXPECT_EQ(entry(5).mSupportsSinceBust, 0);
    // Each side is checked on its own. A missing cop still counts a bust against racer 1, a
    // missing racer still credits the cop in slot 5, and with both slots invalid nothing changes.
    // That makes two for each of them.
    race->OnRacerBusted(-1, 1, 0);
    race->OnRacerBusted(5, -1, 0);
    race->OnRacerBusted(24, 40, 0);
    EXPECT_EQ(entry(1).mTimesBusted, 2);
    EXPECT_EQ(entry(5).mBustsMade, 2);
}

TEST_F(RaceTest, TheLastHumanArrestedEndsTheRaceAtOnceWithOnePlayer) {
    struct Case {
        int humans;
        int seconds;
    } cases[] = {{1, 0}, {2, 3}};
    for (const Case& c : cases) {
        makeRace(8);
        rules->SetSetting(kSettingHumanPlayers, c.humans);
        addField(1);
        SimTick = 100;
        race->OnRacerBusted(-1, 0, 0);
        EXPECT_TRUE(entry(0).mArrested);
        EXPECT_TRUE(entities[0]->mResetPending);
        EXPECT_EQ(race->GetScheduledEndTick(), 100 + c.seconds * 60) << c.humans;
    }
}

TEST_F(RaceTest, EscapesScoreByLevelAndDifficulty) {
    struct Case {
        int level;
        int difficulty;
        int points;
    } cases[] = {
        {1, 0, 100}, {0, 0, 100}, {-5, 1, 200}, {8, 0, 275}, {9, 2, 1200}, {4, 2, 700}, {3, 7, 600},
    };
    for (const Case& c : cases) {
        makeRace(8);
        rules->SetSetting(kSettingDifficulty, c.difficulty);
        addField(1);
        race->OnRacerEvent(-1, 0, c.level);
        EXPECT_EQ(entry(0).mEscapes, 1);
        EXPECT_EQ(entry(0).GetStat(kStatEscapes), c.points) << c.level << " " << c.difficulty;
    }
}

TEST_F(RaceTest, EscapesScoreNothingInGameMode5) {
    makeRace(8, 5);
    addField(1);
    race->OnRacerEvent(-1, 0, 3);
    // The escape itself is still counted; only its points are withheld.
    EXPECT_EQ(entry(0).mEscapes, 1);
    EXPECT_EQ(entry(0).GetStat(kStatEscapes), 0);
}

// ---------------------------------------------------------------- ranking

TEST_F(RaceTest, DefaultRankingPutsRetiredThenArrestedThenOutTimeBeforeTime) {
    addField(3);
    // 1: fastest but retired; 2: arrested; 3: out late; 0: slow and clean.
    runLaps(1, 3, 500);
    runLaps(2, 3, 550);
    runLaps(3, 3, 600);
    runLaps(0, 3, 900);
    race->SetRacerRetired(1, true);
    // The flags are written straight into the records so that time and status disagree: by time
    // alone the order would be 1, 2, 3, 0, at 1500, 1650, 1800 and 2700 ticks.
    entry(2).mArrested = true;
    entry(3).mOutTime = 400;
    int order[kRaceMaxRacers];
    int count = 0;
    // Fills order with racer slots, best first, and count with how many were ranked. Entries from
    // count onwards are not set by this test and must not be read.
    race->SortByPosition(order, count);
    ASSERT_EQ(count, 4);
    EXPECT_EQ(order[0], 0);
    EXPECT_EQ(order[1], 3);
    EXPECT_EQ(order[2], 2);
    EXPECT_EQ(order[3], 1);
}

// Each row changes racer 1 (a) and racer 2 (b) and says whether a ranks first. A lower last-lap
// order, shorter best lap, fewer busts made and more laps rank ahead; for knock-outs and out times
// the later one does. A missing lap order or best lap loses, while a missing knock-out order wins,
// since that racer was never knocked out.
TEST_F(RaceTest, EachCriterionOrdersTwoRacers) {
    struct Case {
        int criterion;
        void (*prepare)(RacerEntry& a, RacerEntry& b);
        bool aFirst;
    } cases[] = {
        {kRankLastLapOrder, [](RacerEntry& a, RacerEntry& b) { a.mLapOrders[2] = 3; b.mLapOrders[2] = 1; }, false},
        {kRankLastLapOrder, [](RacerEntry& a, RacerEntry&) { a.mLapOrders[2] = 5; }, true},
        {kRankKnockOut, [](RacerEntry& a, RacerEntry& b) { a.mKnockOutOrder = 2; b.mKnockOutOrder = 1; }, true},
        {kRankKnockOut, [](RacerEntry&, RacerEntry& b) { b.mKnockOutOrder = 1; }, true},
        {kRankOutTime, [](RacerEntry& a, RacerEntry& b) { a.mOutTime = 100; b.mOutTime = 200; }, false},
        {kRankBustsMade, [](RacerEntry& a, RacerEntry& b) { a.mBustsMade = 1; b.mBustsMade = 0; }, false},
        {kRankBestLap, [](RacerEntry& a, RacerEntry& b) { a.mBestLap = 500; b.mBestLap = 400; }, false},
        {kRankBestLap, [](RacerEntry& a, RacerEntry&) { a.mBestLap = 500; }, true},
        {kRankArrested, [](RacerEntry& a, RacerEntry&) { a.mArrested = true; }, false},
        {kRankRetired, [](RacerEntry&, RacerEntry& b) { b.mRetired = true; }, true},
        {kRankLaps, [](RacerEntry& a, RacerEntry& b) { a.mLastLapIndex = 1; b.mLastLapIndex = 2; }, false},
    };
    for (const Case& c : cases) {
        makeRace(8);
        addField(2);
        // Clearing the whole list leaves the criterion under test as the only one that can decide.
        for (int& code : race->mCriteria) code = kRankNone;
        race->mCriteria[0] = c.criterion;
        c.prepare(entry(1), entry(2));
        EXPECT_EQ(race->RanksBefore(1, 2), c.aFirst) << "criterion " << c.criterion;
        // Asking the other way round must give the opposite answer, otherwise a sort built on this
        // comparison would depend on the order of its input.
        EXPECT_EQ(race->RanksBefore(2, 1), !c.aFirst) << "criterion " << c.criterion;
    }
}

TEST_F(RaceTest, LaterCriteriaEntriesOutrankEarlierOnes) {
    addField(2);
    for (int& code : race->mCriteria) code = kRankNone;
    race->mCriteria[0] = kRankBustsMade;  // examined last
    race->mCriteria[5] = kRankLaps;       // examined first
    // The two criteria disagree on purpose. Fewer busts made would favour racer 1, but more laps
    // favour racer 2, and laps are examined first.
    entry(1).mBustsMade = 0;
    entry(2).mBustsMade = 4;
    entry(1).mLastLapIndex = 0;
    entry(2).mLastLapIndex = 2;
    EXPECT_TRUE(race->RanksBefore(2, 1));
    // Better returns 5 when its first argument ranks ahead, 10 when the second does and 20 when
    // nothing separates them, as for a racer compared with itself.
    EXPECT_EQ(race->Better(1, 2), 10);
    EXPECT_EQ(race->Better(2, 1), 5);
    entry(2).mLastLapIndex = 0;
    EXPECT_EQ(race->Better(1, 1), 20);
}

TEST_F(RaceTest, TotalTimeTiesGoToTheHuman) {
    addField(2);
    runLaps(1, 3, 600);
    // Both totals are 3 * 600 = 1800 ticks. The AI racer came home first, so the human's win does
    // not come from crossing order.
    runLaps(0, 3, 600);
    runLaps(2, 3, 600, 1);
    EXPECT_TRUE(race->RanksBefore(0, 1));
    EXPECT_FALSE(race->RanksBefore(1, 0));
    // One tick is more than a hundredth: slower.
    EXPECT_TRUE(race->RanksBefore(1, 2));
    EXPECT_FALSE(race->RanksBefore(2, 1));
}

TEST_F(RaceTest, AFinishedRacerRanksBeforeOneWithoutATotalTime) {
    addField(2);
    runLaps(2, 3, 900);
    // Racer 1 laps much faster but has only two of three laps, so it has no total time and cannot
    // be ranked on its 200 ticks.
    runLaps(1, 2, 100);
    EXPECT_TRUE(race->RanksBefore(2, 1));
}

// ---------------------------------------------------------------- positions and places

TEST_F(RaceTest, PositionsCountRacersFurtherAheadThatAreStillIn) {
    addRacer(0, kRacerKindPlayer, 500.0f);
    addRacer(1, kRacerKindRacer, 800.0f);
    addRacer(2, kRacerKindRacer, 900.0f);
    addRacer(3, kRacerKindRacer, 100.0f);
    // Racers at 800 and 900 are ahead of the human at 500, so its position is 2. Once the one is
    // out and the other arrested, neither counts and the position drops to 0.
    EXPECT_EQ(race->ComputeRacerPosition(0), 2);
    EXPECT_EQ(race->ComputeRacerPosition(2), 0);
    EXPECT_EQ(race->ComputeRacerPosition(3), 3);
    entry(2).mArrested = true;
    entry(1).mOutTime = 5;
    EXPECT_EQ(race->ComputeRacerPosition(0), 0);
    // Places shown by GetRacerPlace start at 1, one more than the position.
    EXPECT_EQ(race->GetRacerPlace(0), 1);
    // A slot without a racer and an invalid slot both give 66, which no real position can reach.
    EXPECT_EQ(race->ComputeRacerPosition(7), 66);
    EXPECT_EQ(race->ComputeRacerPosition(-1), 66);
}

TEST_F(RaceTest, AFinishedRacerIsPlacedByItsOrderOnItsLastLap) {
    addField(2);
    // Racer 2 must run first: the sequence of these calls hands out the lap orders, and the place
    // of a finished racer is its last-lap order plus one.
    runLaps(2, 3, 500);
    runLaps(1, 3, 600);
    EXPECT_EQ(race->GetRacerPlace(2), 1);
    EXPECT_EQ(race->GetRacerPlace(1), 2);
}

TEST_F(RaceTest, RacerTimesFollowTheFinishClockOrTheRaceClock) {
    addField(1);
    RaceTicks = 1000;
    EXPECT_EQ(race->GetRacerTime(1), 1000);
    // The full time is 10800 ticks, or 180 seconds, and the race clock is taken from it.
    EXPECT_EQ(race->GetRacerTimeLeft(1), 10800 - 1000);
    EXPECT_EQ(race->GetRacerLapTime(1), 1000);
    race->OnLineCrossed(1, 1, 700);
    // The current lap runs from the last recorded lap end: 1000 - 700 = 300. Before any lap is
    // recorded it is the whole race clock.
    EXPECT_EQ(race->GetRacerLapTime(1), 300);
    race->OnLineCrossed(1, 2, 900);
    RaceTicks = 1500;
    race->OnLineCrossed(1, 3, 1500);
    EXPECT_EQ(race->GetRacerTime(1), 1500);
    // A finished racer has no time left, even though the clock itself is far from 10800. Its lap
    // time now stays that of the last lap, 1500 - 900 = 600.
    EXPECT_EQ(race->GetRacerTimeLeft(1), 0);
    EXPECT_EQ(race->GetRacerLapTime(1), 600);
}

TEST_F(RaceTest, CountsOfRacers) {
    addField(3);
    addRacer(5, kRacerKindCop);
    // Five entries are set up, but the cop is not counted as a racer.
    EXPECT_EQ(race->CountRacers(), 1 + 3);
    EXPECT_EQ(race->CountRacersNotRetired(), 4);
    race->SetRacerRetired(2, true);
    EXPECT_EQ(race->CountRacersNotRetired(), 3);
    EXPECT_TRUE(race->IsRacerRetired(2));
}

TEST_F(RaceTest, AHumanIsStillRacingUntilItHasAnOrderForTheLastLap) {
    addField(1);
    EXPECT_TRUE(race->IsHumanStillRacing(false));
    rules->GetRaceEntry(0)->mRemote = 1;
    // With true, remote humans are left out, and the only human here is remote. With false they
    // still count.
    EXPECT_FALSE(race->IsHumanStillRacing(true));
    EXPECT_TRUE(race->IsHumanStillRacing(false));
    runLaps(0, 3, 600);
    EXPECT_FALSE(race->IsHumanStillRacing(false));
}

// ---------------------------------------------------------------- the end

TEST_F(RaceTest, OnlyTheFirstScheduleCounts) {
    addField(1);
    addRacer(5, kRacerKindCop);
    // Slot 5's police car is driven by an AI cop, not the stand-in.
    entities[5]->mHasCar = false;
    auto cop = std::make_unique<AI::AICop>();
    cop->mCar = &vehicles[5];
    // Both pursuits start with a status other than 0, so that the schedule clearing them can be
    // seen.
    ai->mPursuitDirector.mPursuits[0].mStatus = 2;
    ai->mPursuitDirector.mPursuits[1].mStatus = 1;
    SimTick = 300;
    race->ScheduleFinish(4);
    SimTick = 400;
    // This would put the end at tick 400, earlier than 540, and is still ignored: a schedule once
    // set is neither moved forward nor back.
    race->ScheduleFinish(0);
    EXPECT_EQ(race->GetScheduledEndTick(), 300 + 240);
    EXPECT_EQ(ai->mPursuitDirector.mPursuits[0].mStatus, 0);
    EXPECT_EQ(ai->mPursuitDirector.mPursuits[1].mStatus, 0);
    // Humans and cops are finished; AI racers race on.
    EXPECT_TRUE(entities[0]->mResetPending);
    EXPECT_TRUE(cop->mFinished);
    // Finishing the cop stops its driver only; its race record gets no finish clock.
    EXPECT_EQ(entry(5).mFinishClock, -1);
    EXPECT_FALSE(entities[1]->mFinished);
}

TEST_F(RaceTest, EndRaceBeforeTheScheduledTickOnlySchedulesTheEndNow) {
    addField(1);
    SimTick = 50;
    // With no end scheduled, the call sets it to the current tick and returns. The race is not
    // over and no clone is made until a later call finds that tick reached.
    race->EndRace();
    EXPECT_EQ(race->GetScheduledEndTick(), 50);
    EXPECT_FALSE(race->HasEnded());
    EXPECT_EQ(races->GetClone(), nullptr);
}

TEST_F(RaceTest, TheTickEndsTheRaceAndHandsTheCloneToTheResultScreens) {
    addField(1);
    SimTick = 100;
    runLaps(1, 3, 500);
    runLaps(0, 3, 600);  // the last human home: the end is 4 seconds ahead
    ASSERT_EQ(race->GetScheduledEndTick(), 340);
    // One tick short of the schedule, 100 + 240 = 340, so this Tick must leave the race running.
    SimTick = 339;
    race->Tick();
    EXPECT_FALSE(race->HasEnded());
    SimTick = 340;
    RaceTicks = 2000;
    race->Tick();
    EXPECT_TRUE(race->HasEnded());
    EXPECT_EQ(race->mFinishClock, 2000);
    EXPECT_EQ(fe->InRaceState, kFlowResults);
    Race* clone = races->GetClone();
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone, race);
    // Places in the clone start at 0: racer 1 won with 1500 ticks against the human's 1800.
    EXPECT_EQ(clone->GetPlace(1), 0);
    EXPECT_EQ(clone->GetPlace(0), 1);
    EXPECT_EQ(speech->mAnnounceCount, 1);
    // Once only: a further tick keeps the same clone.
    race->Tick();
    EXPECT_EQ(races->GetClone(), clone);
}

TEST_F(RaceTest, AReplayEndsWithoutResults) {
    addField(1);
    rules->mReplayPlayback = 1;
    // Scheduling for the current tick first lets EndRace finish the race straight away instead of
    // only setting the schedule.
    race->ScheduleFinish(0);
    race->EndRace();
    EXPECT_TRUE(race->HasEnded());
    EXPECT_EQ(fe->InRaceState, kFlowReplayEnded);
    EXPECT_EQ(races->GetClone(), nullptr);
}

TEST_F(RaceTest, TheEndRecordsSpeedsReducingOnlyAIRacers) {
    addField(1);
    for (int r = 0; r < 2; ++r) {
        vehicles[r].mState.topSpeed = 50.0f;
        vehicles[r].mState.averageSpeed = 30.0f;
    }
    race->ScheduleFinish(0);
    race->EndRace();
    EXPECT_FLOAT_EQ(entry(0).mTopSpeed, 50.0f);
    EXPECT_FLOAT_EQ(entry(0).mAverageSpeed, 30.0f);
    // The reduction is checked as a range, from 42.5 to 50, because the exact factor is not fixed
    // here. The average speed is left alone even for AI racers.
    EXPECT_LE(entry(1).mTopSpeed, 50.0f);
    EXPECT_GE(entry(1).mTopSpeed, 50.0f * 0.85f);
    EXPECT_FLOAT_EQ(entry(1).mAverageSpeed, 30.0f);
}

TEST_F(RaceTest, RestartClearsTheEndAndTheRacers) {
    addField(1);
    runLaps(1, 2, 500);
    race->ScheduleFinish(0);
    race->EndRace();
    race->RestartRacers();
    EXPECT_FALSE(race->HasEnded());
    EXPECT_EQ(race->GetScheduledEndTick(), -1);
    EXPECT_EQ(entry(1).mLapsCompleted, 0);
    // Back to -1, so the first racer over the line after a restart gets order 0 again.
    EXPECT_EQ(race->mLapCompletionCount[0], -1);
}

TEST_F(RaceTest, ARestartOrLevelResetKeepsWhoRacesInEachEntry) {
    addField(1);
    race->SetupRacerEntry(1, kRacerKindRacer, "Racer1", nullptr, 4, 5);
    // The unary plus turns each lambda into a plain function pointer. Without it the two would
    // have different types and the braced list could not be deduced.
    for (auto reset : {+[](Race* r) { r->RestartRacers(); }, +[](Race* r) { r->LevelReset(); }}) {
        // Laps are driven again on each pass, so the second reset also has something to clear.
        runLaps(0, 2, 500);
        reset(race);
        EXPECT_EQ(entry(0).mLapsCompleted, 0) << "the laps go";
        EXPECT_EQ(entry(0).mKind, kRacerKindPlayer);
        // This depends on the entry's kind surviving. If it were wiped, no human would be found
        // and the race would have nobody to wait for.
        EXPECT_TRUE(race->IsHumanStillRacing(false)) << "the race still waits for its human";
        EXPECT_EQ(entry(1).mKind, kRacerKindRacer);
        EXPECT_STREQ(entry(1).mName.GetNarrow(), "Racer1");
        EXPECT_EQ(entry(1).mCarSlot, 1);
        EXPECT_EQ(entry(1).mValue1, 4);
        EXPECT_EQ(entry(1).mValue2, 5);
    }
}

TEST_F(RaceTest, ACloneIsAFullCopy) {
    addField(2);
    runLaps(2, 2, 500);
    race->OnRacerEvent(-1, 1, 2);
    Race* copy = race->Clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetRaceType(), race->GetRaceType());
    // Two laps of 500 ticks end at 1000, stored at lap index 1.
    EXPECT_EQ(copy->GetRacerEntry(2)->mLapEndTimes[1], 1000);
    EXPECT_EQ(copy->GetRacerEntry(1)->GetStat(kStatEscapes), entry(1).GetStat(kStatEscapes));
    EXPECT_STREQ(copy->GetRacerEntry(2)->mName.GetNarrow(), "Racer2");
    // Independent of the original.
    entry(2).mName.AssignA("changed");
    EXPECT_STREQ(copy->GetRacerEntry(2)->mName.GetNarrow(), "Racer2");
    // The caller owns a copy made with Clone, so it is deleted here.
    delete copy;
}

TEST_F(RaceTest, OnTheLastLapWhenOneLapRemains) {
    addField(1);
    EXPECT_FALSE(race->IsRacerOnLastLap(1));
    runLaps(1, 2, 500);
    EXPECT_TRUE(race->IsRacerOnLastLap(1));
    // Lowering the setting to one lap puts even racer 0, who has completed none, on the last lap.
    rules->SetSetting(kSettingLaps, 1);
    EXPECT_TRUE(race->IsRacerOnLastLap(0));
}

}  // namespace
