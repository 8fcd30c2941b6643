// RaceManager: the race and its clone over the life of a level.
#include <gtest/gtest.h>

#include <typeinfo>

#include "tests/Source/RaceFakes.h"

namespace {

// The life-cycle calls RaceManager passed on; kept outside the race so that
// they can be read once RaceManager has deleted it.
struct LifeCycleCalls {
    // All counts start at zero, so each can be compared with the exact number of calls passed on.
    int starts = 0, ends = 0, afterDeInits = 0, deInits = 0, setups = 0, inits = 0, resets = 0;
    // Starts true so that the false CreateRace hands to Setup shows as a change.
    bool lastKeepProtos = true;
};

// None of the overrides calls LapRace, so the counts show pure forwarding with no race rules mixed
// in.
class CountingRace : public LapRace {
public:
    explicit CountingRace(LifeCycleCalls& calls) : LapRace(1, 8), calls(calls) {}
    void Start() override { ++calls.starts; }
    void OnRaceEnd() override { ++calls.ends; }
    void AfterLevelDeInit() override { ++calls.afterDeInits; }
    void LevelDeInit() override { ++calls.deInits; }
    void LevelInit() override { ++calls.inits; }
    void LevelReset() override { ++calls.resets; }
    void Setup(bool keepProtos) override {
        ++calls.setups;
        calls.lastKeepProtos = keepProtos;
    }
    // A reference, so the counts survive the race; the LifeCycleCalls object must outlive it.
    LifeCycleCalls& calls;
};

class RaceManagerTest : public RaceWorld {};

// Race type 6 gives a TimedRaceType6 only in game modes 0 and 1, so both settings have to reach
// the factory. The clone must be a second object of the same class.
TEST_F(RaceManagerTest, CreateRacePicksTheClassFromGameModeAndRaceType) {
    rules->SetSetting(kSettingGameMode, 1);
    rules->SetSetting(kSettingRaceType, 6);
    races->CreateRace();
    const Race* made = races->GetRace();
    const Race* clone = races->GetClone();
    ASSERT_NE(made, nullptr);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(typeid(*made), typeid(TimedRaceType6));
    EXPECT_EQ(typeid(*clone), typeid(TimedRaceType6));
    EXPECT_NE(clone, made);
}

TEST_F(RaceManagerTest, ASecondCreateRaceOnlySetsTheGridUpAgain) {
    rules->SetSetting(kSettingRaceType, 12);
    // -1 is a limit the timed set-up replaces with 10800, so it works as a marker: if it is still
    // -1 afterwards, Setup did not run.
    rules->SetSetting(kSettingTimeLimit, -1);
    races->CreateRace();
    Race* first = races->GetRace();
    Race* clone = races->GetClone();
    EXPECT_EQ(rules->GetSetting(kSettingTimeLimit), 10800);  // the timed set-up ran
    // Puts the marker back; without it the second check would pass on the value left by the first
    // CreateRace.
    rules->SetSetting(kSettingTimeLimit, -1);
    rules->SetSetting(kSettingRaceType, 3);  // a changed menu choice does not make a new race
    races->CreateRace();
    EXPECT_EQ(races->GetRace(), first);
    EXPECT_EQ(races->GetClone(), clone);
    EXPECT_EQ(rules->GetSetting(kSettingTimeLimit), 10800);  // and again
}

TEST_F(RaceManagerTest, TheLifeCyclePassesToTheRace) {
    LifeCycleCalls calls;
    // Placed in mRace by hand before CreateRace, which then finds a race and only calls Setup on
    // it. It must come from new because RaceManager deletes it in LevelDeInit.
    races->mRace = new ("m_race", CLASS_LEVEL) CountingRace(calls);
    races->CreateRace();
    EXPECT_EQ(calls.setups, 1);
    EXPECT_FALSE(calls.lastKeepProtos);
    races->LevelInit();
    races->LevelReset();
    races->StartRace();
    races->EndRace();
    // Called before LevelDeInit despite its name: once LevelDeInit has deleted the race there is
    // nothing left to pass the call to.
    races->AfterLevelDeInit();
    EXPECT_EQ(calls.inits, 1);
    EXPECT_EQ(calls.resets, 1);
    EXPECT_EQ(calls.starts, 1);
    EXPECT_EQ(calls.ends, 1);
    EXPECT_EQ(calls.afterDeInits, 1);
    races->LevelDeInit();
    // Readable only because the counts live outside the race, which is gone by now.
    EXPECT_EQ(calls.deInits, 1);
    EXPECT_EQ(races->GetRace(), nullptr);
    EXPECT_EQ(races->GetClone(), nullptr);
    // Nothing left to pass on: the deleted race hears nothing more, no race
    // is made, and the support limits are still taken.
    races->SetValue(7, 2);
    races->AfterLevelDeInit();
    races->StartRace();
    races->EndRace();
    races->LevelReset();
    races->LevelInit();
    races->LevelDeInit();
    EXPECT_EQ(calls.inits, 1);
    EXPECT_EQ(calls.resets, 1);
    EXPECT_EQ(calls.starts, 1);
    EXPECT_EQ(calls.ends, 1);
    EXPECT_EQ(calls.afterDeInits, 1);
    EXPECT_EQ(calls.deInits, 1);
    EXPECT_EQ(races->GetRace(), nullptr);
    EXPECT_EQ(races->GetClone(), nullptr);
    // The value set at index 7 after the race was deleted still became the limit of kind 7, so
    // taking the limits does not depend on a race.
    EXPECT_EQ(rules->GetKindLimit(7), 2);
}

TEST_F(RaceManagerTest, LevelInitAndLevelResetRestartTheBookkeeping) {
    races->CreateRace();
    Race* race = races->GetRace();
    race->SetupRacerEntry(1, kRacerKindRacer, "r", nullptr, 0, 0);
    race->OnLineCrossed(1, 1, 500);
    ASSERT_EQ(races->GetRacerLap(1), 1);
    races->LevelInit();
    EXPECT_EQ(races->GetRacerLap(1), 0);
    // The same racer crosses again without another SetupRacerEntry: the restart clears laps but
    // keeps the race object and its entries usable.
    race->OnLineCrossed(1, 1, 500);
    ASSERT_EQ(races->GetRacerLap(1), 1);
    races->LevelReset();
    EXPECT_EQ(races->GetRacerLap(1), 0);
}

TEST_F(RaceManagerTest, EveryLevelResetTakesTheSupportLimitsOfBackupHelicopterAndRoadblock) {
    for (int kind = 0; kind < 10; ++kind) EXPECT_EQ(rules->GetKindLimit(kind), 3);
    races->LevelReset();
    // No value has been set yet, so values 3, 7 and 8 are 0 and overwrite the limit of 3; the
    // other kinds keep theirs.
    for (int kind = 0; kind < 10; ++kind)
        EXPECT_EQ(rules->GetKindLimit(kind), (kind == 3 || kind == 7 || kind == 8) ? 0 : 3) << kind;
    races->SetValue(7, 2);
    races->SetValue(8, 1);
    races->SetValue(3, 4);
    races->LevelReset();
    EXPECT_EQ(rules->GetKindLimit(7), 2);
    EXPECT_EQ(rules->GetKindLimit(8), 1);
    EXPECT_EQ(rules->GetKindLimit(3), 4);
}

// Valid indexes run from 0 to kValueCount - 1. One step outside on either side, a write is dropped
// and a read gives 0.
TEST_F(RaceManagerTest, TheValueTableRefusesIndexesOutsideIt) {
    races->SetValue(5, 42);
    EXPECT_EQ(races->GetValue(5), 42);
    races->SetValue(-1, 7);
    races->SetValue(RaceManager::kValueCount, 7);
    EXPECT_EQ(races->GetValue(-1), 0);
    EXPECT_EQ(races->GetValue(RaceManager::kValueCount), 0);
    // Refused, not clamped onto the first or last value.
    for (int i = 0; i < RaceManager::kValueCount; ++i) EXPECT_EQ(races->GetValue(i), i == 5 ? 42 : 0) << i;
}

TEST_F(RaceManagerTest, ReplaceCloneTakesAFreshCopy) {
    races->CreateRace();
    Race* race = races->GetRace();
    race->SetupRacerEntry(2, kRacerKindRacer, "r", nullptr, 0, 0);
    race->OnLineCrossed(2, 1, 700);
    // The clone was taken in CreateRace and does not follow the race, so the crossing at 700 is
    // missing from it.
    EXPECT_EQ(races->GetClone()->GetRacerEntry(2)->mLapsCompleted, 0);
    races->ReplaceClone(race);
    EXPECT_EQ(races->GetClone()->GetRacerEntry(2)->mLapsCompleted, 1);
    // The clone copying itself keeps its contents.
    races->ReplaceClone(races->GetClone());
    // Source and target are the same object here, so the copy has to be complete before the old
    // clone is given up.
    EXPECT_EQ(races->GetClone()->GetRacerEntry(2)->mLapEndTimes[0], 700);
    // A null source leaves no clone, which gives EnsureClone something to do. Its second call
    // finds a clone and keeps that very object.
    races->ReplaceClone(nullptr);
    EXPECT_EQ(races->GetClone(), nullptr);
    races->EnsureClone(race);
    Race* ensured = races->GetClone();
    ASSERT_NE(ensured, nullptr);
    races->EnsureClone(race);
    EXPECT_EQ(races->GetClone(), ensured);
}

// Without a race the queries return fixed answers instead of failing: a null entry, lap 0, -1 for
// times and 66 for the position.
TEST_F(RaceManagerTest, RacerQueriesWithAndWithoutARace) {
    EXPECT_EQ(races->GetRacerEntry(0), nullptr);
    EXPECT_EQ(races->GetRacerLap(0), 0);
    EXPECT_EQ(races->GetRacerBestLap(0), -1);
    EXPECT_EQ(races->GetRacerLapTime(0, 0), -1);
    EXPECT_EQ(races->GetRacerPosition(0), 66);
    races->CreateRace();
    Race* r = races->GetRace();
    race = r;  // the fixture fills this race's racers
    addRacer(0, kRacerKindPlayer, 300.0f);
    addRacer(1, kRacerKindRacer, 900.0f);
    r->OnLineCrossed(0, 1, 800);
    r->OnLineCrossed(0, 2, 1400);
    EXPECT_EQ(races->GetRacerEntry(0), r->GetRacerEntry(0));
    EXPECT_EQ(races->GetRacerEntry(24), nullptr);
    EXPECT_EQ(races->GetRacerLap(0), 2);
    // Crossings at 800 and 1400 make laps of 800 and 600, so the best is 600, which is also the
    // time at lap index 1.
    EXPECT_EQ(races->GetRacerBestLap(0), 600);
    EXPECT_EQ(races->GetRacerLapTime(0, 1), 600);
    EXPECT_EQ(races->GetRacerLapTime(0, 100), -1);
    // Positions count from 0. Racer 1, added with 900, is ahead of racer 0 with 300, although
    // racer 0 has two laps and racer 1 none.
    EXPECT_EQ(races->GetRacerPosition(0), 1);
    EXPECT_EQ(races->GetRacerPosition(1), 0);
}

TEST_F(RaceManagerTest, LevelDeInitLetsATournamentRestoreItsRecord) {
    rules->SetSetting(kSettingRaceType, 2);
    rules->SetSetting(kSettingRaceCount, 2);
    EventProgress* ep = rules->GetCurrentEventProgress();
    memset(ep, 0, sizeof *ep);
    ep->SetRaceWordB(4, 321);
    // CreateRace runs the tournament's Setup, which remembers the record as it is now. The 321
    // must therefore be written before this call, and the 1 after it stands for a change made
    // during the race.
    races->CreateRace();
    ep->SetRaceWordB(4, 1);
    // The race never ended, so leaving the level undoes the change.
    races->LevelDeInit();
    EXPECT_EQ(ep->GetRaceWordB(4), 321);
}

}  // namespace
