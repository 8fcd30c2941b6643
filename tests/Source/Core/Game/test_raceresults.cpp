// Race results: the scoring table, places by race type, the event medal,
// projected finishes, points, the players' statistics, the result columns
// and the announcement.
#include <gtest/gtest.h>

#include "tests/Source/Audio/RecordingSoundEngine.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "gui/GStrProvider.h"
#include "tests/Source/RaceFakes.h"

namespace {

// Texts "T<id>" for every id, so cells built from texts can be read back.
class NumberedTexts : public GStringProvider {
public:
    // The returned pointer is to the one shared buffer, so the next call overwrites it and a
    // caller must copy the text before asking for another. Sixteen bytes hold the longest result:
    // the T, ten digits and the terminator.
    const void* GetText(uint32_t id) override {
        snprintf(mBuffer, sizeof mBuffer, "T%u", id);
        return mBuffer;
    }
    int IsWide(uint32_t) override { return 0; }
    uint32_t FindId(const char*) override { return 0; }
    // The length is measured by formatting the text anew, so this call too overwrites what an
    // earlier GetText pointer refers to.
    int GetLength(uint32_t id) override { return int(strlen(static_cast<const char*>(GetText(id)))); }
    const char* GetKeyName(uint32_t) override { return nullptr; }
    void ForEach(void*, void*) override {}

private:
    char mBuffer[16];
};

// A string without narrow text is read as empty, since building a std::string from a null pointer
// is undefined. Cells that were left blank can therefore be compared with "".
std::string Text(const GUIStr& s) {
    const char* narrow = s.GetNarrow();
    return narrow ? narrow : "";
}

// Fixture for the tests below: the base world comes up first, then the numbered texts are
// installed, and a race of type 8 is built. Tests that need another type or game mode call
// makeRace again, which replaces what race points to.
class ResultsTest : public RaceWorld {
protected:
    void SetUp() override {
        RaceWorld::SetUp();
        GUI_SetStringProvider(&texts);
        makeRace(8);
    }
    void TearDown() override {
        // The provider is a member of this fixture, so it is unhooked before the fixture is
        // destroyed; otherwise the GUI would keep a dangling pointer.
        GUI_SetStringProvider(nullptr);
        RaceWorld::TearDown();
    }
    // A goal with only the given thresholds in use.
    static EventGoal Goal(std::initializer_list<std::pair<int, std::array<int, 3>>> criteria) {
        EventGoal g;
        // Minus one marks a criterion as unused. Zero can't serve for that, because it is a real
        // threshold: the gold level of "busted at most 2, 1, 0 times" is 0.
        for (auto& row : g.mThresholds) row[0] = row[1] = row[2] = -1;
        for (const auto& c : criteria)
            for (int level = 0; level < 3; ++level) g.mThresholds[c.first][level] = c.second[level];
        return g;
    }
    // Puts the goal and the three medal values into the rules. The values are indexed by award
    // level: 0 bronze, 1 silver, 2 gold.
    void setGoal(const EventGoal& goal, int32_t a0 = 1000, int32_t a1 = 2000, int32_t a2 = 4000) {
        const int32_t awards[3] = {a0, a1, a2};
        rules->SetRaceSetupBlock(goal, awards);
    }
    NumberedTexts texts;
};

// ---------------------------------------------------------------- scoring table

TEST_F(ResultsTest, PlacePointsByPlaceAndDifficulty) {
    // Places count from zero. A place outside the table, negative or too large, scores nothing,
    // while a difficulty outside 0 to 2 is clamped: -3 scores like 0 (1000 for the winner) and 9
    // like 2 (2000). Higher difficulties pay more but to fewer places: eight score at 0, six at 1
    // and five at 2.
    const ScoringTable& t = race->mScoringTable;
    struct Case {
        int place;
        int difficulty;
        int points;
    } cases[] = {
        {0, 0, 1000}, {1, 0, 750}, {7, 0, 10}, {8, 0, 0},   {23, 0, 0}, {24, 0, 0},  {-1, 0, 0},
        {0, 1, 1500}, {5, 1, 200}, {6, 1, 0},  {0, 2, 2000}, {4, 2, 400}, {5, 2, 0}, {7, 2, 0},
        {0, -3, 1000}, {0, 9, 2000}, {100000, 1, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(t.PlacePoints(c.place, c.difficulty), c.points) << c.place << " " << c.difficulty;
}

TEST_F(ResultsTest, BustLapLeadAndAwardValues) {
    setGoal(Goal({}), 100, 300, 700);
    makeRace(8);
    // The table is a member of the race, so the reference is taken after makeRace has built the
    // race with the new awards; one taken earlier would refer to the replaced race.
    const ScoringTable& t = race->mScoringTable;
    EXPECT_EQ(t.BustPoints(0), 50);
    EXPECT_EQ(t.BustPoints(1), 75);
    EXPECT_EQ(t.BustPoints(2), 100);
    EXPECT_EQ(t.BustPoints(-1), 50);
    // The second argument makes no difference here, 3 and 0 both giving 75, while a third argument
    // of 0 gives nothing.
    EXPECT_EQ(t.LapLeadPoints(1, 3, 1), 75);
    EXPECT_EQ(t.LapLeadPoints(1, 0, 1), 75);
    EXPECT_EQ(t.LapLeadPoints(1, 0, 0), 0);
    // A level outside 0 to 2 is worth 0 here and is not clamped, unlike in AwardDifference below.
    EXPECT_EQ(t.AwardValue(1, true), 300);
    EXPECT_EQ(t.AwardValue(1, false), 0);
    EXPECT_EQ(t.AwardValue(3, true), 0);
    EXPECT_EQ(t.AwardValue(-1, true), 0);
    // The difference is what a better medal adds to the one already held: from 100 to 700 is 600.
    // It is 0, not negative, when the level stays or falls. Levels are clamped first, so -4 to 9
    // counts as 0 to 2.
    struct Diff {
        int from;
        int to;
        int value;
    } diffs[] = {{0, 2, 600}, {0, 1, 200}, {1, 2, 400}, {2, 1, 0}, {1, 1, 0}, {-4, 9, 600}};
    for (const Diff& d : diffs) EXPECT_EQ(t.AwardDifference(d.from, d.to), d.value) << d.from << "->" << d.to;
}

// ---------------------------------------------------------------- the event goal

TEST_F(ResultsTest, EvaluateAwardTakesAPrimaryAndASecondaryCriterion) {
    // The place counts from zero but its thresholds from one, so place 1 is second and meets {3,
    // 2, 1} up to silver. Times are in ticks, 60 to the second, and their thresholds in seconds.
    // The expected value is the highest level whose thresholds are met, or -1 for no medal. A
    // missing time or place, stored as -1, must not pass as a very small one.
    struct Case {
        const char* what;
        int raceType;
        EventGoal goal;
        int place;
        int bestLap;      // ticks
        int lastLapEnd;   // ticks
        int bustsMade;
        int timesBusted;
        bool cop;
        int expected;
    } cases[] = {
        {"place first", 8, Goal({{kGoalPlace, {3, 2, 1}}}), 0, 600, 1800, 0, 0, false, 2},
        {"place second", 8, Goal({{kGoalPlace, {3, 2, 1}}}), 1, 600, 1800, 0, 0, false, 1},
        {"place fourth", 8, Goal({{kGoalPlace, {3, 2, 1}}}), 3, 600, 1800, 0, 0, false, -1},
        {"no place", 8, Goal({{kGoalPlace, {3, 2, 1}}}), -1, 600, 1800, 0, 0, false, -1},
        {"among eight", 8, Goal({{kGoalPlaceAmongEight, {12, 10, 9}}}), 8, 600, 1800, 0, 0, false, -1},
        {"among eight ok", 8, Goal({{kGoalPlaceAmongEight, {12, 10, 9}}}), 7, 600, 1800, 0, 0, false, 2},
        // Best lap 45 s: silver needs 50 s and place 2, gold 40 s.
        {"both must hold", 8, Goal({{kGoalBestLap, {60, 50, 40}}, {kGoalPlace, {3, 2, 1}}}), 0, 2700, 9000, 0, 0,
         false, 1},
        {"both must hold 2", 8, Goal({{kGoalBestLap, {60, 50, 40}}, {kGoalPlace, {3, 2, 1}}}), 2, 2700, 9000, 0, 0,
         false, 0},
        {"exactly the threshold", 8, Goal({{kGoalBestLap, {60, 50, 40}}}), 0, 2400, 9000, 0, 0, false, 2},
        {"a hundredth over", 8, Goal({{kGoalBestLap, {60, 50, 40}}}), 0, 2401, 9000, 0, 0, false, 1},
        {"no lap, no medal", 8, Goal({{kGoalBestLap, {60, 50, 40}}}), 0, -1, -1, 0, 0, false, -1},
        {"no finish, no medal", 8, Goal({{kGoalRaceTime, {300, 200, 100}}}), 0, 600, -1, 0, 0, false, -1},
        {"race time", 8, Goal({{kGoalRaceTime, {300, 200, 100}}}), 0, 600, 150 * 60, 0, 0, false, 1},
        {"race time longer wins in 12", 12, Goal({{kGoalRaceTime, {100, 200, 300}}}), 0, 600, 250 * 60, 0, 0,
         false, 1},
        {"cop busts more", 8, Goal({{kGoalBusts, {1, 3, 5}}}), 0, 600, 1800, 3, 0, true, 1},
        {"racer busted less", 8, Goal({{kGoalBusts, {2, 1, 0}}}), 0, 600, 1800, 0, 1, false, 1},
        {"busts ignored in type 1", 1, Goal({{kGoalBusts, {2, 1, 0}}, {kGoalPlace, {3, 2, 1}}}), 0, 600, 1800, 0, 9,
         false, 2},
        {"busts ignored in type 2", 2, Goal({{kGoalBusts, {2, 1, 0}}}), 0, 600, 1800, 0, 9, false, -1},
        // Best lap (primary) and place (the last used): the race time between is not compared.
        {"at most two", 8,
         Goal({{kGoalBestLap, {60, 50, 40}}, {kGoalRaceTime, {1, 1, 1}}, {kGoalPlace, {3, 2, 1}}}), 0, 2000, 9000, 0,
         0, false, 2},
        {"nothing used", 8, Goal({}), 0, 600, 1800, 0, 0, false, -1},
    };
    for (const Case& c : cases) {
        // A fresh race for each case keeps laps, busts and places of the case before from leaking
        // in.
        makeRace(c.raceType);
        addField(1);
        RacerEntry& e = entry(0);
        e.mBestLap = c.bestLap;
        // The race time is the end of the last lap, index 2 with the fixture's three laps. At -1
        // the racer has not finished.
        e.mLapEndTimes[2] = c.lastLapEnd;
        e.mBustsMade = c.bustsMade;
        e.mTimesBusted = c.timesBusted;
        // The place is written directly, without RecordResults, so that the case tests the goal
        // alone and can use places the small field could not produce, such as 8.
        race->mPlaces[0] = c.place;
        EXPECT_EQ(race->EvaluateAward(c.goal, 0, c.cop), c.expected) << c.what;
    }
}

TEST_F(ResultsTest, TournamentPointsGoalReadsTheEventRecord) {
    // The points come from the places kept for both races, 8 + 6 = 14. That meets 10 and 14 but
    // not 16, hence level 1. The place set for this racer in the race itself plays no part.
    rules->SetSetting(kSettingRaceCount, 2);
    makeRace(2);
    EventProgress* ep = rules->GetCurrentEventProgress();
    // The record belongs to the rules, so it is cleared before the test fills it. SetRacePlace
    // takes the racer, the race and the place, the last two counted from zero.
    memset(ep, 0, sizeof *ep);
    ep->SetRaceCount(2);
    ep->SetRacesRun(2);
    ep->SetRacePlace(0, 0, 0);  // 8
    ep->SetRacePlace(0, 1, 2);  // 6
    const EventGoal goal = Goal({{kGoalTournamentPoints, {10, 14, 16}}});
    EXPECT_EQ(race->EvaluateAward(goal, 0, false), 1);
}

// ---------------------------------------------------------------- places by race type

TEST_F(ResultsTest, RacesWithCopsRankTheCopsByBustsMade) {
    // The cops are ordered by busts made, 3, 2, 1, with the player's cop ranked among the
    // computer's. Racer 1 gets no place, and its being busted four times doesn't change that.
    for (int type : {4, 9, 10, 11, 12, 13}) {
        makeRace(type);
        addRacer(0, kRacerKindPlayerCop);
        addRacer(1, kRacerKindRacer);
        addRacer(5, kRacerKindCop);
        addRacer(6, kRacerKindCop);
        entry(0).mBustsMade = 1;
        entry(5).mBustsMade = 3;
        entry(6).mBustsMade = 2;
        entry(1).mTimesBusted = 4;
        race->RecordResults();
        EXPECT_EQ(race->GetPlace(5), 0) << type;
        EXPECT_EQ(race->GetPlace(6), 1) << type;
        EXPECT_EQ(race->GetPlace(0), 2) << type;
        EXPECT_EQ(race->GetPlace(1), kNoPlace) << type;
        EXPECT_EQ(race->GetAwardPlace(0), 2) << type;
    }
}

// Whether the cops are ranked is the race's own answer: race type 4 is a
// plain lap race in game modes 4 and 5, and type 6 in modes 2 to 5, so their
// racers get places there.
TEST_F(ResultsTest, CopsAreRankedOnlyWhereTheRaceHasThem) {
    // With copsRanked the two cops share the places, 6 ahead of 5 by 2 busts to 1; otherwise the
    // three racers take places 0 to 2 and the cops have none. One group or the other is placed,
    // not both.
    struct Case {
        int raceType;
        int gameMode;
        bool copsRanked;
    } cases[] = {
        {4, 1, true},  {4, 2, true},  {4, 3, true},  {4, 4, false}, {4, 5, false}, {10, 4, true},
        {10, 5, true}, {9, 4, true},  {11, 5, true}, {12, 4, true}, {13, 4, true}, {13, 1, true},
        {8, 4, false}, {0, 1, false}, {2, 5, false}, {7, 4, false}, {6, 2, false}, {6, 5, false},
    };
    for (const Case& c : cases) {
        makeRace(c.raceType, c.gameMode);
        addField(2);
        addRacer(5, kRacerKindCop);
        addRacer(6, kRacerKindCop);
        entry(5).mBustsMade = 1;
        entry(6).mBustsMade = 2;
        // Filling in the last lap is enough to rank the racers. The arguments are the lap index,
        // the order over the line and the end time, so racer 0 finishes at 1000, 1 at 1100 and 2
        // at 1200.
        for (int r = 0; r < 3; ++r) entry(r).RecordLap(2, r, 1000 + 100 * r);
        race->RecordResults();
        const char* what = c.copsRanked ? "cops" : "racers";
        SCOPED_TRACE(testing::Message() << "race type " << c.raceType << ", game mode " << c.gameMode << ": " << what);
        EXPECT_EQ(race->GetPlace(6), c.copsRanked ? 0 : kNoPlace);
        EXPECT_EQ(race->GetPlace(5), c.copsRanked ? 1 : kNoPlace);
        EXPECT_EQ(race->GetPlace(0), c.copsRanked ? kNoPlace : 0);
        EXPECT_EQ(race->GetPlace(1), c.copsRanked ? kNoPlace : 1);
        EXPECT_EQ(race->GetPlace(2), c.copsRanked ? kNoPlace : 2);
    }
    // With places the race scores: the winner's place points and win.
    makeRace(4, 4);
    addField(1);
    runLaps(0, 3, 500);
    runLaps(1, 3, 600);
    race->FinishResults();
    EXPECT_EQ(race->GetPlace(0), 0);
    EXPECT_EQ(entry(0).GetStat(kStatPlace), 1000);
    EXPECT_EQ(rules->GetDriverProfile(0)->mStats.mWinsByType[4], 1);
}

TEST_F(ResultsTest, CopVersusPerpRanksTheHumansByBustsAndEscapes) {
    // The second human is declared before the race is built. Each human is measured by its own
    // count, the cop by busts and the other by escapes: 2 escapes beat 1 bust. The computer's cop
    // stays without a place in spite of its 9 busts.
    rules->SetSetting(kSettingHumanPlayers, 2);
    makeRace(6);
    addRacer(0, kRacerKindPlayerCop);
    addRacer(1, kRacerKindPlayer);
    addRacer(4, kRacerKindCop);
    entry(0).mBustsMade = 1;
    entry(1).mEscapes = 2;
    entry(4).mBustsMade = 9;
    race->RecordResults();
    EXPECT_EQ(race->GetPlace(1), 0);
    EXPECT_EQ(race->GetPlace(0), 1);
    EXPECT_EQ(race->GetPlace(4), kNoPlace);
}

TEST_F(ResultsTest, EventModesTurnTheGoalIntoTheFirstAwardPlace) {
    // The award place is the medal turned round: gold, level 2, becomes 0, silver 1 and bronze 2,
    // and without a medal there is no award place. Racer 1, who is no player, keeps its place from
    // the race.
    struct Case {
        int place;
        int expectedAwardPlace;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, kNoPlace}};
    setGoal(Goal({{kGoalPlace, {3, 2, 1}}}));
    for (const Case& c : cases) {
        makeRace(8, 4);
        addField(3);
        // The human finishes at the given place.
        int slot = 1;
        // The others fill the places around the human in slot order. For place 1 the finishing
        // order is racer 1, the human, racer 2, racer 3, with laps of 500, 510, 520 and 530 ticks.
        for (int p = 0; p < 4; ++p) runLaps(p == c.place ? 0 : slot++, 3, 500 + 10 * p);
        race->RecordResults();
        EXPECT_EQ(race->GetPlace(0), c.place);
        EXPECT_EQ(race->GetAwardPlace(0), c.expectedAwardPlace) << c.place;
        EXPECT_EQ(race->GetAwardPlace(1), race->GetPlace(1));
    }
}

// ---------------------------------------------------------------- projection of unfinished racers

TEST_F(ResultsTest, UnfinishedAIRacersAreProjectedToTheFinish) {
    rules->SetSetting(kSettingLaps, 2);
    addField(3);
    // The human and racer 1 finish; 2 is on its second lap, 3 stopped.
    runLaps(0, 2, 1000);
    // Racer 1 is run after the human but ends at 2 x 900 = 1800 against 2000, so it must come
    // first by time, whatever the order of the calls.
    runLaps(1, 2, 900);
    race->OnLineCrossed(2, 1, 1100);
    race->OnLineCrossed(3, 1, 1200);
    entry(2).mAverageSpeed = 20.0f;
    entry(3).mAverageSpeed = 2.0f;  // stopped: speed 10 + its slot
    entities[2]->mRemainingDistance = 400.0f;
    entities[3]->mRemainingDistance = 390.0f;
    // The projection counts from this tick. It adds 11 ticks per slot, then the time to cover the
    // remaining distance at the average speed, so it has to be set before FinishResults. The
    // projected racers take the orders after those already home.
    RaceTicks = 2000;
    race->FinishResults();
    // 2: 2000 + 22 + 400 / 20 x 60 = 3222; 3: 2000 + 33 + 390 / 13 x 60 = 3833.
    EXPECT_EQ(entry(2).mLapEndTimes[1], 3222);
    EXPECT_EQ(entry(3).mLapEndTimes[1], 3833);
    EXPECT_EQ(entry(2).mLapOrders[1], 2);
    EXPECT_EQ(entry(3).mLapOrders[1], 3);
    EXPECT_EQ(race->GetPlace(1), 0);
    EXPECT_EQ(race->GetPlace(0), 1);
    EXPECT_EQ(race->GetPlace(2), 2);
    EXPECT_EQ(race->GetPlace(3), 3);
}

TEST_F(ResultsTest, ProjectedLapsFollowTheRemainingDistanceAndShrink) {
    // After a single whole lap, 600 is both the end and the duration of that lap. The lap time
    // 1011 is then used as it is for the one lap that follows the projected one, with neither
    // averaging nor shrinking. The next test separates these cases.
    rules->SetSetting(kSettingLaps, 3);
    addField(1);
    race->OnLineCrossed(1, 1, 600);
    entry(1).mAverageSpeed = 30.0f;
    entities[1]->mRemainingDistance = 300.0f;
    RaceTicks = 1000;
    race->FinishResults();
    // t = 1000 + 11 + 600 = 1611; the lap time l = 1611 - 600 = 1011.
    EXPECT_EQ(entry(1).mLapEndTimes[1], 1611);
    EXPECT_EQ(entry(1).mLapEndTimes[2], 1611 + 1011);
    EXPECT_EQ(entry(1).mLapsCompleted, 3);
}

// The lap time of the projection is the finish time minus the duration of
// the last completed lap (not its end time), averaged with the racer's
// average lap time, and shrinks by 2 % a lap, truncated.
TEST_F(ResultsTest, ProjectedLapsSubtractTheLastLapsDurationAndAverage) {
    rules->SetSetting(kSettingLaps, 5);
    addField(1);
    race->OnLineCrossed(1, 1, 600);
    race->OnLineCrossed(1, 2, 1300);  // a 700-tick lap ending at 1300
    entry(1).mAverageSpeed = 30.0f;
    entities[1]->mRemainingDistance = 300.0f;
    RaceTicks = 1500;
    race->FinishResults();
    // t = 1500 + 11 + 300 / 30 x 60 = 2111; l = 2111 - 700 = 1411; the
    // average 1300 / 1 makes it (1411 + 1300) / 2 = 1355 (1055 had the end
    // time 1300 been taken instead of the duration).
    EXPECT_EQ(entry(1).mLapEndTimes[2], 2111);
    EXPECT_EQ(entry(1).mLapEndTimes[3], 2111 + 1355);
    // 1355 x 0.98 = 1327.9, truncated.
    EXPECT_EQ(entry(1).mLapEndTimes[4], 2111 + 1355 + 1327);
    // The human has not crossed the line and is not projected, so racer 1 is the first to complete
    // the last lap.
    EXPECT_EQ(entry(1).mLapOrders[4], 0);
    EXPECT_EQ(entry(1).mLapsCompleted, 5);
}

TEST_F(ResultsTest, OrdersBeyondTheEighthAreRenumberedByTime) {
    rules->SetSetting(kSettingLaps, 1);
    // Eleven starters are needed to get past the eighth order. The first eight keep the order in
    // which they crossed; behind them 1500, 2000 and 3000 ticks give racer 10 order 8, racer 9
    // order 9 and the human order 10.
    rules->SetSetting(kSettingAIRacers, 10);
    addField(10);
    for (int slot = 1; slot <= 8; ++slot) race->OnLineCrossed(slot, 1, 100 * slot);
    race->OnLineCrossed(9, 1, 2000);   // ninth over the line
    race->OnLineCrossed(10, 1, 1500);  // tenth, but faster
    race->OnLineCrossed(0, 1, 3000);
    race->FinishResults();
    EXPECT_EQ(entry(8).mLapOrders[0], 7);
    EXPECT_EQ(entry(10).mLapOrders[0], 8);
    EXPECT_EQ(entry(9).mLapOrders[0], 9);
    EXPECT_EQ(entry(0).mLapOrders[0], 10);
    // The race's own table, indexed by lap and then racer, must follow the renumbering, or it
    // would disagree with the order kept in the racer's entry.
    EXPECT_EQ(race->mLapCrossingOrder[0][10], 8);
}

TEST_F(ResultsTest, ProjectionSkipsHumansCopsTheOutAndTimedCopRaces) {
    addField(2);
    addRacer(5, kRacerKindCop);
    // An out time marks racer 2 as out of the race, so it is left as it stands. Racer 1 is the
    // sole entry here to be carried to the full three laps.
    entry(2).mOutTime = 50;
    entities[1]->mRemainingDistance = 100.0f;
    race->FinishResults();
    EXPECT_EQ(entry(0).mLapsCompleted, 0);
    EXPECT_EQ(entry(2).mLapsCompleted, 0);
    EXPECT_EQ(entry(5).mLapsCompleted, 0);
    EXPECT_EQ(entry(1).mLapsCompleted, 3);

    // In race type 4, where the race is not won by laps, even an ordinary racer is not projected.
    makeRace(4);
    addRacer(1, kRacerKindRacer);
    race->FinishResults();
    EXPECT_EQ(entry(1).mLapsCompleted, 0);
}

TEST_F(ResultsTest, KnockoutGivesTheProjectedRacersKnockOutOrders) {
    makeRace(1);
    rules->SetSetting(kSettingLaps, 2);
    rules->SetSetting(kSettingAIRacers, 2);
    addField(2);
    entry(0).RecordLap(0, 0, 600);
    entry(0).RecordLap(1, 0, 1200);
    entities[1]->mRemainingDistance = 100.0f;
    entities[2]->mRemainingDistance = 900.0f;
    // With no lap done, the projected first lap also serves as the length of the second. Racer 1:
    // 1300 + 11 + 100 / 50 x 60 = 1431, doubled 2862. Racer 2: 1300 + 22 + 900 / 50 x 60 = 2402,
    // doubled 4804. The slower one gets the lower order, as if knocked out a lap earlier.
    entry(1).mAverageSpeed = entry(2).mAverageSpeed = 50.0f;
    RaceTicks = 1300;
    race->FinishResults();
    // Ends of the last lap: human 1200, racer 1 2862, racer 2 4804.
    EXPECT_FALSE(entry(0).IsKnockedOut());
    EXPECT_EQ(entry(1).mKnockOutOrder, 1);  // the last lap index
    EXPECT_EQ(entry(2).mKnockOutOrder, 0);  // one less
}

// ---------------------------------------------------------------- points

TEST_F(ResultsTest, PlacePointsAreCreditedOnlyWhereTheRaceScores) {
    // The human wins in every case, so a zero shows that the race, or being busted, withholds the
    // points. Difficulty 0 makes the win worth 1000.
    struct Case {
        const char* what;
        int raceType;
        int gameMode;
        int aiRacers;
        int bustsOfHuman;
        int expectedHuman;  // the human wins
    } cases[] = {
        {"single race", 8, 1, 3, 0, 1000},
        {"no AI racers", 8, 1, 0, 0, 0},
        {"game mode 5", 8, 5, 3, 0, 0},
        {"free run", 5, 1, 3, 0, 0},
        {"busted too often", 8, 1, 3, 1, 0},
    };
    for (const Case& c : cases) {
        makeRace(c.raceType, c.gameMode);
        rules->SetSetting(kSettingAIRacers, c.aiRacers);
        // A computer racer takes part even in the case without AI racers, so it is the setting
        // that decides and not the number of entries.
        addField(1);
        runLaps(0, 3, 500);
        runLaps(1, 3, 600);
        entry(0).mTimesBusted = c.bustsOfHuman;
        race->FinishResults();
        EXPECT_EQ(entry(0).GetStat(kStatPlace), c.expectedHuman) << c.what;
    }
}

TEST_F(ResultsTest, NothingIsCreditedDuringAReplay) {
    addField(1);
    runLaps(0, 3, 500);
    // The replay flag is set after the laps are run, so the result itself is a normal win and the
    // missing points are due to the flag.
    rules->mReplayPlayback = 1;
    race->FinishResults();
    EXPECT_EQ(entry(0).GetStat(kStatPlace), 0);
}

TEST_F(ResultsTest, AnEventMedalEarnsItsBonusOnceAndRaisesTheEventStatus) {
    // The bonus is the value of the new medal less that of the one held, by the default awards of
    // 1000, 2000 and 4000. Gold after bronze pays 4000 - 1000 = 3000. Gold after silver pays 2000,
    // which race type 9 doubles to 4000.
    struct Case {
        int raceType;
        int previousStatus;
        int expectedBonus;
        int expectedStatus;
    } cases[] = {
        {8, EVENT_AVAILABLE, 4000, EVENT_AWARD2},  // gold
        {8, EVENT_AWARD0, 3000, EVENT_AWARD2},     // bronze before: the difference
        {8, EVENT_AWARD2, 0, EVENT_AWARD2},        // nothing more to earn
        {9, EVENT_AWARD1, 4000, EVENT_AWARD2},     // silver before, doubled in race type 9
    };
    for (const Case& c : cases) {
        // Race type 9 places only the cops: its goal is not being busted.
        if (c.raceType == 9) setGoal(Goal({{kGoalBusts, {2, 1, 0}}}));
        else setGoal(Goal({{kGoalPlace, {3, 2, 1}}}));
        rules->mCurrentEvent = 5;
        // The record is looked up by game mode and event, so the 2 and the 5 must match the mode
        // given to makeRace and mCurrentEvent. Otherwise FinishResults would update another record
        // than the one checked.
        EventRecord* record = rules->GetDriverProfile(0)->GetEventRecord(2, 5);
        ASSERT_NE(record, nullptr);
        record->mStatus = c.previousStatus;
        makeRace(c.raceType, 2);
        addField(1);
        runLaps(0, 3, 500);
        runLaps(1, 3, 600);
        race->FinishResults();
        EXPECT_EQ(entry(0).GetStat(kStatAward), c.expectedBonus) << c.raceType << " " << c.previousStatus;
        // The entry's award level tells of a newly earned medal: when gold was held already it
        // stays -1, although the goal is met at gold level.
        EXPECT_EQ(entry(0).mAwardLevel, c.expectedBonus ? 2 : -1);
        EXPECT_EQ(record->mStatus, c.expectedStatus);
    }
}

// The last race of a tournament: the places keep the race order, the award
// places are the tournament standings. The place points, the win and the
// announcement follow the race; the event goal and the medal follow the
// standings.
TEST_F(ResultsTest, ACompleteTournamentPlacesByTheRaceAndAwardsByTheStandings) {
    for (int gameMode : {1, 4}) {
        SCOPED_TRACE(testing::Message() << "game mode " << gameMode);
        // Statistics and announcements add up, and the loop runs two tournaments in one world, so
        // both are reset for the second pass.
        rules->GetDriverProfile(0)->mStats = ProfileStats();
        speech->mAnnounceCount = 0;
        setGoal(Goal({{kGoalPlace, {3, 2, 1}}}));
        rules->SetSetting(kSettingGameMode, gameMode);
        rules->mCurrentEvent = 5;
        EventRecord* record = rules->GetDriverProfile(0)->GetEventRecord(gameMode, 5);
        // A game mode may have no event record; the checks below require one in mode 4 alone.
        if (record) record->mStatus = EVENT_AVAILABLE;
        EventProgress* ep = rules->GetCurrentEventProgress();
        ASSERT_NE(ep, nullptr);
        memset(ep, 0, sizeof *ep);
        ep->SetRaceCount(2);
        ep->Start();
        // The first race: 1, 2, 3, then the human.
        const int firstRace[4] = {3, 0, 1, 2};  // by racer
        // The places of the first race are stored before AdvanceRace moves on, so that the race
        // finished below is entered as the second and completes the tournament.
        for (int r = 0; r < 4; ++r) ep->SetRacePlace(r, 0, firstRace[r]);
        ep->AdvanceRace();

        makeRace(2, gameMode);
        addField(3);
        // The last race: the human, 1, 3, 2.
        runLaps(0, 3, 500);
        runLaps(1, 3, 510);
        runLaps(3, 3, 520);
        runLaps(2, 3, 530);
        race->FinishResults();
        ASSERT_TRUE(ep->IsComplete());
        // Points 8, 7, 6, 5 by place: the human 5 + 8, racer 1 8 + 7, racer
        // 2 7 + 5, racer 3 6 + 6; 2 is ahead of 3 by its second place.
        EXPECT_EQ(race->GetPlace(0), 0);
        EXPECT_EQ(race->GetPlace(1), 1);
        EXPECT_EQ(race->GetPlace(3), 2);
        EXPECT_EQ(race->GetPlace(2), 3);
        EXPECT_EQ(race->GetAwardPlace(1), 0);
        EXPECT_EQ(race->GetAwardPlace(2), 2);
        EXPECT_EQ(race->GetAwardPlace(3), 3);
        // FinishResults has stored the places of this race, not the standings, under race index 1.
        // Storing standings would count the first race twice.
        EXPECT_EQ(ep->GetRacePlace(0, 1), 0);
        EXPECT_EQ(ep->GetRacePlace(2, 1), 3);
        // By the race: the place points and the win.
        EXPECT_EQ(entry(0).GetStat(kStatPlace), 1000);
        EXPECT_EQ(entry(1).GetStat(kStatPlace), 750);
        EXPECT_EQ(rules->GetDriverProfile(0)->mStats.mWinsByType[2], 1);
        if (gameMode == 1) {
            // The standings, and the first place announced.
            EXPECT_EQ(race->GetAwardPlace(0), 1);
            // The announcer counts places from one: 1 is the human's win in this race, although
            // the human is second in the standings.
            EXPECT_EQ(speech->mAnnounceCount, 1);
            EXPECT_EQ(speech->mAnnouncedPlaces[0], 1);
            EXPECT_EQ(entry(0).GetStat(kStatAward), 0);
        } else {
            // Second in the standings: the goal gives silver, not gold.
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(race->GetAwardPlace(0), 1);
            // The human's race place of 0 would meet the gold threshold. Silver shows that the
            // goal was measured against the award place, 1.
            EXPECT_EQ(race->EvaluateAward(Goal({{kGoalPlace, {3, 2, 1}}}), 0, false), 1);
            EXPECT_EQ(entry(0).GetStat(kStatAward), 2000);
            EXPECT_EQ(entry(0).mAwardLevel, 1);
            EXPECT_EQ(record->mStatus, EVENT_AWARD1);
            EXPECT_EQ(speech->mAnnounceCount, 0);
        }
    }
}

// Before the last race the award places are a copy of the places and the
// goal reads the race's own place.
TEST_F(ResultsTest, AnUnfinishedTournamentAwardsByTheRace) {
    EventProgress* ep = rules->GetCurrentEventProgress();
    memset(ep, 0, sizeof *ep);
    // With three races in the tournament, finishing the first leaves it incomplete, so no
    // standings are formed yet. The human comes second here, which the goal turns into silver.
    ep->SetRaceCount(3);
    ep->Start();
    makeRace(2);
    addField(2);
    runLaps(2, 3, 500);
    runLaps(0, 3, 510);
    runLaps(1, 3, 520);
    race->FinishResults();
    ASSERT_FALSE(ep->IsComplete());
    for (int r = 0; r < 3; ++r) EXPECT_EQ(race->GetAwardPlace(r), race->GetPlace(r)) << r;
    EXPECT_EQ(race->GetPlace(2), 0);
    EXPECT_EQ(race->EvaluateAward(Goal({{kGoalPlace, {3, 2, 1}}}), 0, false), 1);
}

// ---------------------------------------------------------------- profile statistics

TEST_F(ResultsTest, ThePlayersStatisticsTakeTheRace) {
    rules->SetSetting(kSettingTrack, 3);   // track
    rules->SetSetting(kSettingDifficulty, 1);  // difficulty
    rules->GetRaceEntry(0)->mCarId = 2;
    addField(2);
    PlayerProfile* profile = rules->GetDriverProfile(0);
    ProfileStats& s = profile->mStats;
    // The records keep the better value. The old 60 survives the 50 driven in this race, while the
    // 10 stored for car 2 is replaced by it.
    s.mTopSpeed = 60.0f;
    s.mCarTopSpeed[2] = 10.0f;
    profile->mMoney = 250;
    vehicles[0].mState.topSpeed = 50.0f;
    vehicles[0].mState.averageSpeed = 30.0f;
    vehicles[0].mState.distance = 1234.5f;
    vehicles[0].mState.tickAt60mph = 280;
    vehicles[0].mState.brakeTests[3].best = 41.5f;
    // The laps last 700, 600 and 700 ticks, so the best is 600. The human also ends each lap ahead
    // of the others, at 700, 1300 and 2000 against 900, 1800 and 2700 for racer 1, which earns the
    // lead points three times.
    race->OnLineCrossed(0, 1, 700);
    race->OnLineCrossed(0, 2, 1300);
    race->OnLineCrossed(0, 3, 2000);
    runLaps(1, 3, 900);
    runLaps(2, 3, 950);
    // This event credits the human with one escape, which the points below count as 200.
    race->OnRacerEvent(-1, 0, 1);
    SimTick = 1000;  // past the end the last human home scheduled
    race->EndRace();
    // After EndRace the results are read from the copy that the race holder keeps, not through the
    // race pointer.
    Race* clone = races->GetClone();
    ASSERT_NE(clone, nullptr);
    const RacerEntry& e = *clone->GetRacerEntry(0);
    EXPECT_FLOAT_EQ(s.mTotalDistance, 1234.5f);
    EXPECT_EQ(profile->GetBestTime(3, 2), 600);
    EXPECT_FLOAT_EQ(s.mCarTopSpeed[2], 50.0f);
    EXPECT_FLOAT_EQ(s.mTrackAverageSpeed[3], 30.0f);
    EXPECT_FLOAT_EQ(s.mTopSpeed, 60.0f);  // the older best stays
    VehicleState kept;
    // The block is copied out into a VehicleState so that it can be compared byte for byte and its
    // fields read without casting the stored bytes.
    memcpy(&kept, s.mVehicleRecords, sizeof kept);
    EXPECT_EQ(0, memcmp(&kept, &vehicles[0].mState, sizeof kept)) << "the car's statistics block, whole";
    EXPECT_EQ(kept.tickAt60mph, 280);
    const int points = e.GetStat(kStatPlace) + e.GetStat(kStatLapLead) + e.GetStat(kStatEscapes);
    // At difficulty 1 the win is worth 1500, three led laps 75 apiece and the escape 200, 1925
    // together. The same sum goes into the total, the tables by type and by mode, and the money,
    // which rises from 250 to 2175.
    EXPECT_EQ(points, 1500 + 3 * 75 + 200);
    EXPECT_EQ(s.mTotalPoints, points);
    EXPECT_EQ(profile->mMoney, 250 + points) << "the points earned go to the bank";
    EXPECT_EQ(s.mPointsByType[8], points);
    EXPECT_EQ(s.mPointsByMode[1], points);
    EXPECT_EQ(s.mRacesRun, 1);
    EXPECT_EQ(s.mRacesByType[8], 1);
    EXPECT_EQ(s.mRacesByDifficulty[1], 1);
    EXPECT_EQ(s.mWinsByType[8], 1);
    EXPECT_EQ(s.mWinsByDifficulty[1], 1);
    EXPECT_EQ(s.mTotalTime, 2000);
    EXPECT_EQ(s.mEscapes, 1);
    // Player 2 has no car slot: its profile is untouched.
    EXPECT_EQ(rules->GetDriverProfile(1)->mStats.mRacesRun, 0);
}

TEST_F(ResultsTest, TimeInFreeRunsAndTimedRaces) {
    // The laps end at 3 x 500 = 1500. Race type 5 adds that to both the total and the free-run
    // time. Type 10 counts its time limit of 7200 instead and is left out of the count by
    // difficulty.
    struct Case {
        int raceType;
        int totalTime;
        int freeRunTime;
        int racesByDifficulty;
    } cases[] = {{5, 1500, 1500, 1}, {10, 7200, 0, 0}, {8, 1500, 0, 1}};
    for (const Case& c : cases) {
        // Totals carry over from race to race, so each case starts from empty statistics.
        rules->GetDriverProfile(0)->mStats = ProfileStats();
        rules->SetSetting(kSettingTimeLimit, 7200);
        makeRace(c.raceType);
        addField(1);
        runLaps(0, 3, 500);
        race->FinishResults();
        const ProfileStats& s = rules->GetDriverProfile(0)->mStats;
        EXPECT_EQ(s.mTotalTime, c.totalTime) << c.raceType;
        EXPECT_EQ(s.mFreeRunTime, c.freeRunTime) << c.raceType;
        EXPECT_EQ(s.mRacesByDifficulty[0], c.racesByDifficulty) << c.raceType;
    }
}

TEST_F(ResultsTest, BustsCountPerCarPerTrackAndInTotal) {
    rules->SetSetting(kSettingTrack, 11);
    rules->GetRaceEntry(0)->mCarId = 5;
    // A limit of 3 keeps two busts below it, so both can be recorded in one race. They have to
    // appear in the total as well as in the tables by car and by track.
    rules->mBustLimit = 3;
    makeRace(12);
    addRacer(0, kRacerKindPlayer);
    addRacer(5, kRacerKindCop);
    race->OnRacerBusted(5, 0, 0);
    race->OnRacerBusted(5, 0, 0);
    race->FinishResults();
    const ProfileStats& s = rules->GetDriverProfile(0)->mStats;
    EXPECT_EQ(s.mTimesBusted, 2);
    EXPECT_EQ(s.mBustedByCar[5], 2);
    EXPECT_EQ(s.mBustedByTrack[11], 2);
}

TEST_F(ResultsTest, StatisticsIgnoreCarsAndTracksOutsideTheProfileTables) {
    // Track 40 and car 17 have no place in the profile's tables. What belongs to them is skipped,
    // but the race itself must still be counted.
    rules->SetSetting(kSettingTrack, 40);
    rules->GetRaceEntry(0)->mCarId = 17;
    addField(1);
    runLaps(0, 3, 500);
    race->FinishResults();
    EXPECT_EQ(rules->GetDriverProfile(0)->mStats.mRacesRun, 1);
}

TEST_F(ResultsTest, ATournamentKeepsBestLapAndTimeOfEachRacer) {
    rules->SetSetting(kSettingRaceCount, 3);
    EventProgress* ep = rules->GetCurrentEventProgress();
    memset(ep, 0, sizeof *ep);
    makeRace(2);
    // Unlike the tournament tests above, this one doesn't call SetRaceCount or Start on the
    // cleared record; the race count is given as a setting before the race's own Setup runs.
    race->Setup(false);
    rules->SetSetting(kSettingLaps, 2);
    addField(1);
    runLaps(1, 2, 700);
    runLaps(0, 2, 800);
    race->FinishResults();
    // The first word holds the best lap and the second the total time: racer 1 has 700 and 2 x 700
    // = 1400. They are kept for the computer's racers too, not just for the player.
    EXPECT_EQ(ep->GetRaceWordA(1), 700);
    EXPECT_EQ(ep->GetRaceWordB(1), 1400);
    EXPECT_EQ(ep->GetRaceWordB(0), 1600);
    EXPECT_EQ(ep->GetRacesRun(), 1);
    // An unfinished tournament counts the race but not per race type.
    EXPECT_EQ(rules->GetDriverProfile(0)->mStats.mRacesRun, 1);
    EXPECT_EQ(rules->GetDriverProfile(0)->mStats.mRacesByType[2], 0);
}

// ---------------------------------------------------------------- announcement

TEST_F(ResultsTest, TheAnnouncementNamesBothPlacesAndABustedPlayerHas73) {
    rules->SetSetting(kSettingHumanPlayers, 2);
    // The second player needs a car slot of its own to have a place announced.
    rules->mPlayerCarSlot[1] = 1;
    addRacer(0, kRacerKindPlayer);
    addRacer(1, kRacerKindPlayer);
    runLaps(1, 3, 500);
    runLaps(0, 3, 600);
    // The human in slot 0 finished second, but being busted replaces that place with 73. The other
    // player's place 0 is announced as 1.
    entry(0).mTimesBusted = 1;
    race->RecordResults();
    // The engine is a local object, so the audio is started after it exists and shut down by
    // DeInit before it goes out of scope.
    RecordingSoundEngine engine;
    audio->Init();
    PretendBankLoaded(2);
    // A playing sample on channel 10 gives the announcement something to stop; a handle of -1
    // afterwards means the channel is free.
    audio->PlaySample(10, 1, 64, 127, 0, 0);
    race->AnnounceResult();
    EXPECT_EQ(speech->mAnnounceCount, 1);
    EXPECT_EQ(speech->mAnnouncedPlaces[0], 73);
    EXPECT_EQ(speech->mAnnouncedPlaces[1], 1);
    EXPECT_EQ(-1, audio->GetChannel(10)->handle) << "the sounds stop";
    audio->DeInit();
}

TEST_F(ResultsTest, EventModesStaySilentButStopTheSounds) {
    // Game mode 3 skips the speech alone. The sounds must stop in any case, so a return before
    // that step would break this test.
    makeRace(8, 3);
    addField(1);
    RecordingSoundEngine engine;
    audio->Init();
    PretendBankLoaded(2);
    audio->PlaySample(10, 1, 64, 127, 0, 0);
    race->AnnounceResult();
    EXPECT_EQ(speech->mAnnounceCount, 0);
    EXPECT_EQ(-1, audio->GetChannel(10)->handle) << "the sounds stop";
    audio->DeInit();
}

// ---------------------------------------------------------------- result columns

TEST_F(ResultsTest, ResultCellsByColumnKind) {
    rules->SetSetting(kSettingMetricUnits, 0);
    addField(3);
    runLaps(1, 3, 3723);  // 3 x 62.05 s = 3:06.15
    entry(1).mBestLap = 3723;
    entry(1).mTimesBusted = 2;
    entry(1).mBustsMade = 4;
    // The points cell adds up the totals, so they are cleared before two are set: 1000 + 125 =
    // 1125.
    for (int& total : entry(1).mStatTotals) total = 0;
    entry(1).mStatTotals[0] = 1000;
    entry(1).mStatTotals[2] = 125;
    // Speeds are stored in metres per second and cut off, not rounded: 40 is 89.5 mph and shows
    // 89, 20 is 44.7 and shows 44. In metric units 40 x 3.6 gives 144.
    entry(1).mTopSpeed = 40.0f;
    entry(1).mAverageSpeed = 20.0f;
    // Racers without a finish get a text in place of a time: T1249 for one who is out, T1263 for
    // one knocked out and T1316 for one who has simply no time, which a missing best lap shows as
    // well.
    entry(2).mOutTime = 100;
    entry(3).mKnockOutOrder = 1;
    struct Case {
        int kind;
        int racer;
        std::string text;
    } cases[] = {
        {kColumnTime, 1, "03:06.15"}, {kColumnTime, 2, "T1249"},   {kColumnTime, 3, "T1263"},
        {kColumnTime, 0, "T1316"},    {kColumnBestLap, 1, "01:02.05"}, {kColumnBestLap, 0, "T1316"},
        {kColumnTimesBusted, 1, "2"}, {kColumnBustsMade, 1, "4"},   {kColumnPoints, 1, "1125"},
        {kColumnWins, 1, "Wins"},     {kColumnTopSpeed, 1, "89"},   {kColumnAverageSpeed, 1, "44"},
        {8, 1, "QRZ STAT"},           {-1, 1, "QRZ STAT"},
    };
    for (const Case& c : cases) {
        GUIStr cell;
        race->SaveStats(c.kind, c.racer, cell);
        EXPECT_EQ(Text(cell), c.text) << "kind " << c.kind << " racer " << c.racer;
    }
    rules->SetSetting(kSettingMetricUnits, 1);
    GUIStr cell;
    race->SaveStats(kColumnTopSpeed, 1, cell);
    EXPECT_EQ(Text(cell), "144");
    // A racer index beyond the entries gives an empty cell, and the text left from the call before
    // must be cleared.
    race->SaveStats(kColumnTime, 30, cell);
    EXPECT_EQ(Text(cell), "");
}

TEST_F(ResultsTest, RacerNamesComeFromTheCarTable) {
    carTable->FindEntry(3)->displayNameId = 900;
    // Entries 1 and 2 share a car, so the " T733" in front of the second name comes from the flag
    // value 16 alone.
    rules->GetRaceEntry(1)->mCarId = 3;
    rules->GetRaceEntry(2)->mCarId = 3;
    rules->GetRaceEntry(2)->mFlagValue = 16;
    rules->GetRaceEntry(4)->mCarId = 30;  // unknown car
    GUIStr name;
    race->FormatRacerName(1, name);
    EXPECT_EQ(Text(name), "T900");
    race->FormatRacerName(2, name);
    EXPECT_EQ(Text(name), " T733T900");
    race->FormatRacerName(4, name);
    EXPECT_EQ(Text(name), "");
    // An index past the last entry gives an empty name just as an unknown car does, and must not
    // be used to read an entry.
    race->FormatRacerName(24, name);
    EXPECT_EQ(Text(name), "");
}

}  // namespace
