// Grid set-up and car choice: the counts of each kind of entry, start
// positions, prototypes and the cars given out.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "Source/AI/AISystem.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Game/GridSetup.h"
#include "Source/Core/Options.h"
#include "Source/Core/Game/Race.h"
#include "Source/Core/SystemManager.h"
#include "Source/Game_Objects/car/Cars.h"
#include "tests/Source/CarTableFixture.h"
#include "nixa/math.h"
#include "tests/Source/TestHeap.h"

namespace {

// A race with cops (the race types with pursuits).
class CopRace : public Race {
public:
    using Race::Race;
    // Returning true is enough to get cops on the grid: the count table below has copsOn at 0 for
    // these races and still expects four of them.
    bool HasCops() const override { return true; }
};

// A race whose prototypes come from a script, to watch the draw.
class ScriptedProtoRace : public Race {
public:
    using Race::Race;
    // Replays the script in order and starts over at its end, so a one-element script returns the
    // same id forever. The argument is ignored. The script must be filled before Setup draws,
    // because the index is taken modulo its size.
    int ChooseRacerProto(int) override {
        ++draws;
        return script[size_t(draws - 1) % script.size()];
    }
    std::vector<int> script;
    // Counts the calls, rejected duplicates included, which is how the tests see how often Setup
    // drew again. A test may set it back to 0, which also rewinds the script.
    int draws = 0;
};

// Gives each test a fresh system manager holding the AI system and the game rules, plus a table of
// six plain cars. The races read their input from these globals and write their results back into
// the rules, so the tests set values on rules, run one step of a race and then inspect rules
// again.
class GridSetupTest : public ::testing::Test {
protected:
    // Runs once, before any SetUp, because SetUp already allocates with the game's own tagged form
    // of new.
    static void SetUpTestSuite() { EnsureGameHeap(); }
    // The order matters: the manager must exist before SetSlot is called on it, and Init runs
    // before the grid is touched. The fixed seed makes random draws repeat from run to run.
    void SetUp() override {
        memset(&gOptions, 0, sizeof gOptions);
        MATH_seedrandom(7);
        gSystemManager = new ("System Manager", CLASS_LEVEL) SystemManager();
        carTable = InstallPlainCarTable(6);
        ai = new ("AI::System", CLASS_LEVEL) AI::System();
        gSystemManager->SetSlot(SLOT_AI, ai);
        rules = new ("GameRules", CLASS_LEVEL) GameRules();
        gSystemManager->SetSlot(SLOT_GAMERULES, rules);
        rules->Init();
        // Entry 0 is the human in these tests. It needs a real car id, since a later test uses
        // that id as an array index.
        rules->mGrid[0].mCarId = 0;
    }
    // The AI system and the rules are not deleted here by hand; DestroyAll runs first, while the
    // manager still exists. Clearing the options keeps a command-line value set in one test out of
    // the next.
    void TearDown() override {
        gSystemManager->DestroyAll();
        delete gSystemManager;
        gSystemManager = nullptr;
        memset(&gOptions, 0, sizeof gOptions);
    }
    // Marks the option as given and stores its text. The copy has no length check, so the value
    // must fit the option's buffer. The option stays set until TearDown or until it is
    // overwritten.
    void setOption(int option, const char* value) {
        gOptions.flags[option] = 1;
        strcpy(gOptions.values[option], value);
    }
    // Adds prototypes with the consecutive ids first to first + count - 1, so 10 with the default
    // start gives 100 to 109. A count of 0 adds nothing. A failed ASSERT leaves only this helper,
    // not the test that called it.
    void addProtos(int count, bool perp, int first = 100) {
        for (int i = 0; i < count; ++i) {
            AI::Proto* proto = AI::CreateProto(perp ? AI::kEntityPerp : AI::kEntityRacer);
            ASSERT_TRUE(proto);
            proto->SetId(first + i);
            // Only the cast that matches the kind yields a pointer, so one loop serves racers and
            // perps. The skill runs from 0 to 9 and then repeats.
            if (AI::AIRacerProto* racer = proto->AsRacerProto()) racer->mAttributes.skill = int16_t(i % 10);
            if (AI::PerpProto* p = proto->AsPerpProto()) p->mAttributes.skill = int16_t(i % 10);
            ASSERT_TRUE(ai->mProtos.Add(proto));
        }
    }
    // Writes only the requested values. The racer count is an input here and is overwritten by
    // ComputeGridCounts, so it has to be set again before each new computation.
    void setCounts(int mode, int type, int humans, int racers, int copsOn, int traffic) {
        rules->SetSetting(kSettingGameMode, mode);
        rules->SetSetting(kSettingRaceType, type);
        rules->SetSetting(kSettingHumanPlayers, humans);
        rules->SetSetting(kSettingAIRacers, racers);
        rules->SetSetting(kSettingCopsOn, copsOn);
        rules->SetSetting(kSettingTrafficLevel, traffic);
    }

    AI::System* ai = nullptr;
    GameRules* rules = nullptr;
    CarTable* carTable = nullptr;
};

// ---------------------------------------------------------------- counts

TEST_F(GridSetupTest, CountsByModeTypeAndOptions) {
    // The first group of numbers is what goes into the settings, the After group is what
    // ComputeGridCounts must leave behind.
    struct Case {
        const char* name;
        bool cops;
        int mode, type, humans, racers, copsOn, traffic, laps;
        int racersAfter, copsAfter, trafficAfter, lapsAfter;
    };
    // A racer count of 0 or 1 is kept in the lap races, while 2, 3 or 7 all become a full field: 7
    // racers without police (1 + 7 = 8 cars) or 5 with four cops (1 + 5 + 4 = 10). With 8 racers
    // the cops shrink so that the sum is 12: 2 + 8 + 2 for the crowded row and 1 + 8 + 3 for the
    // pursuit tree.
    const Case cases[] = {
        {"cop versus perp", false, 1, 6, 2, 0, 1, 0, 2, 0, 4, 0, 2},
        {"cop versus perp, crowded", false, 1, 6, 2, 8, 1, 0, 2, 8, 2, 0, 2},
        {"race with cops", true, 1, 4, 1, 3, 0, 0, 2, 6, 4, 0, 2},
        {"race with cops in a tree", true, 2, 4, 1, 3, 0, 0, 2, 3, 4, 0, 2},
        {"championship without cops", false, 4, 0, 1, 7, 1, 0, 2, 7, 0, 0, 2},
        {"pursuit tree without cops", false, 2, 0, 1, 8, 1, 0, 2, 8, 3, 0, 2},
        {"cops off, lap race", false, 1, 0, 1, 3, 0, 0, 2, 7, 0, 0, 2},
        {"cops off, one racer", false, 1, 0, 1, 1, 0, 0, 2, 1, 0, 0, 2},
        {"cops off, knockout", false, 1, 1, 1, 3, 0, 0, 2, 3, 0, 0, 2},
        {"cops on, lap race", false, 1, 0, 1, 3, 1, 0, 2, 5, 4, 0, 2},
        {"the main menu's single challenge (or aicars 2): two asks for a field", false, 1, 0, 1, 2, 1, 0, 2, 5, 4, 0, 2},
        {"aicars 7 asks for the same field", false, 1, 0, 1, 7, 1, 0, 2, 5, 4, 0, 2},
        {"a field without the police", false, 1, 0, 1, 2, 0, 0, 2, 7, 0, 0, 2},
        {"cops on, one racer stays", false, 1, 0, 1, 1, 1, 0, 2, 1, 4, 0, 2},
        {"cops on, no racers", false, 1, 0, 1, 0, 1, 0, 2, 0, 4, 0, 2},
        {"knockout with two humans", false, 1, 1, 2, 3, 1, 0, 5, 2, 4, 0, 4},
        {"knockout with two humans, cops off", false, 1, 1, 2, 3, 0, 0, 5, 2, 0, 0, 4},
        {"traffic", false, 1, 0, 1, 3, 0, 2, 2, 7, 0, 4, 2},
    };
    for (const Case& c : cases) {
        // All inputs are written anew for each row because the previous row's computation changed
        // the racer and lap settings in place.
        setCounts(c.mode, c.type, c.humans, c.racers, c.copsOn, c.traffic);
        rules->SetSetting(kSettingLaps, c.laps);
        if (c.cops) {
            CopRace race(c.mode, c.type);
            race.ComputeGridCounts();
        } else {
            Race race(c.mode, c.type);
            race.ComputeGridCounts();
        }
        EXPECT_EQ(rules->GetSetting(kSettingAIRacers), c.racersAfter) << c.name;
        EXPECT_EQ(rules->mAICops, c.copsAfter) << c.name;
        EXPECT_EQ(rules->mTrafficEntries, c.trafficAfter) << c.name;
        EXPECT_EQ(rules->GetSetting(kSettingLaps), c.lapsAfter) << c.name;
        // The total is built from the adjusted racer count and leaves traffic out: the last row
        // expects 1 + 0 + 7 = 8 although four traffic entries exist as well.
        EXPECT_EQ(rules->mTotalEntries, c.humans + c.copsAfter + c.racersAfter) << c.name;
    }
}

// The settings ask for no cops and no traffic, so whatever appears of either must come from the
// options.
TEST_F(GridSetupTest, CommandLineOptionsForCopsAndTraffic) {
    setCounts(1, 0, 1, 3, 0, 0);
    setOption(OPT_aicops, "2");
    setOption(OPT_traffic, "");
    Race race(1, 0);
    race.ComputeGridCounts();
    EXPECT_EQ(rules->mAICops, 2);
    EXPECT_EQ(rules->GetSetting(kSettingTrafficLevel), 3);
    EXPECT_EQ(rules->mTrafficEntries, 4);
    // The three racers still grow to 7, the field for a race with cops switched off, even though
    // the option adds two cops. The four traffic cars are not part of this sum.
    EXPECT_EQ(rules->mTotalEntries, 1 + 2 + 7);
}

// Large option values must not push entries past the 24 of the grid.
TEST_F(GridSetupTest, TheGridNeverHoldsMoreThanItsTable) {
    struct Case {
        const char* aicops;
        int racers;
        int type;
    };
    // The rows overfill the grid in different ways: too many cops, too many racers, and a negative
    // cop count that must not end up below zero. In the last row one human and 23 racers already
    // make 24, which leaves no room for the traffic that setCounts switches on.
    const Case cases[] = {{"40", 3, 0}, {"20", 3, 1}, {"2", 30, 1}, {"-5", 30, 1}, {"0", 23, 1}};
    for (const Case& c : cases) {
        setCounts(1, c.type, 1, c.racers, 0, 1);
        setOption(OPT_aicops, c.aicops);
        // The copy has to be taken before Setup, so that a write running past the end of the grid
        // shows up as a difference afterwards.
        int32_t limits[kKindLimitCount];
        memcpy(limits, rules->mKindLimits, sizeof limits);
        Race race(1, c.type);
        race.Setup(false);
        // Traffic has to be added by hand because mTotalEntries does not include it, yet it takes
        // up grid entries too.
        const int total = rules->mTotalEntries + rules->mTrafficEntries;
        EXPECT_LE(total, kGridEntries) << c.aicops << " " << c.racers;
        EXPECT_GE(rules->mAICops, 0);
        EXPECT_GE(rules->GetSetting(kSettingAIRacers), 0);
        EXPECT_EQ(rules->mTotalEntries, 1 + rules->mAICops + rules->GetSetting(kSettingAIRacers));
        // What follows the grid in GameRules is untouched.
        EXPECT_EQ(memcmp(limits, rules->mKindLimits, sizeof limits), 0) << c.aicops << " " << c.racers;
        // Every flagged entry is accounted for.
        int humans = 0, cops = 0, traffic = 0;
        // Walks the whole grid, not just the counted entries, so a flag set beyond the counts is
        // noticed as well.
        for (const RaceEntry& e : rules->mGrid) {
            humans += e.mHuman;
            cops += e.mCop;
            traffic += e.mTraffic;
        }
        EXPECT_EQ(humans, 1);
        EXPECT_EQ(cops, rules->mAICops);
        EXPECT_EQ(traffic, rules->mTrafficEntries);
        // Clears the cops, racers and traffic of this row so the next one starts from a plain
        // grid. Entry 0 is spared because SetUp gave the human a car there.
        for (RaceEntry& e : rules->mGrid)
            if (&e != &rules->mGrid[0]) e.Reset();
    }
}

// ---------------------------------------------------------------- positions

TEST_F(GridSetupTest, OneHumanBehindThreeRacers) {
    setCounts(1, 1, 1, 3, 0, 0);
    addProtos(10, false);
    Race race(1, 1);
    race.Setup(false);
    // Racers are placed from position 7 downwards, here 7, 6 and 5, and the human takes the next
    // one, 7 - 3 = 4.
    const int expected[4] = {4, 7, 6, 5};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(rules->mGrid[i].mStartPosition, expected[i]) << i;
    EXPECT_EQ(rules->mGrid[0].mHuman, 1);
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(rules->mGrid[i].mHuman, 0);
        EXPECT_EQ(rules->mGrid[i].mCop, 0);
        EXPECT_EQ(rules->mGrid[i].mTraffic, 0);
    }
}

// The expected layout is the human at 0, cops at 1 to 4, the single racer at 5 and traffic at 6 to
// 9. Cops start at 10 to 13, and traffic has no start position, shown by -1.
TEST_F(GridSetupTest, CopsRacersAndTrafficFollowTheHumans) {
    setCounts(1, 0, 1, 1, 1, 2);  // one racer, cops on, traffic
    addProtos(10, false);
    // These are leftovers that Setup must clear: entry 0 is a local human, and entry 7 becomes the
    // second traffic car, so neither may keep its old flags.
    rules->mGrid[0].mRemote = 1;
    rules->mGrid[7].mHuman = 1;
    rules->mGrid[7].mRemote = 1;
    Race race(1, 0);
    race.Setup(false);
    ASSERT_EQ(rules->mAICops, 4);
    ASSERT_EQ(rules->mTrafficEntries, 4);
    EXPECT_EQ(rules->mGrid[0].mRemote, 0);
    EXPECT_EQ(rules->mGrid[0].mStartPosition, 6);
    for (int l = 0; l < 4; ++l) {
        const RaceEntry& e = rules->mGrid[1 + l];
        EXPECT_EQ(e.mCop, 1) << l;
        EXPECT_EQ(e.mNotCop, 0) << l;
        EXPECT_EQ(e.mStartPosition, 10 + l) << l;
    }
    EXPECT_EQ(rules->mGrid[5].mCop, 0);
    EXPECT_EQ(rules->mGrid[5].mStartPosition, 7);
    for (int l = 0; l < 4; ++l) {
        const RaceEntry& e = rules->mGrid[6 + l];
        EXPECT_EQ(e.mTraffic, 1) << l;
        EXPECT_EQ(e.mStartPosition, -1) << l;
        EXPECT_EQ(e.mHuman, 0) << l;
        EXPECT_EQ(e.mRemote, 0) << l;
    }
}

TEST_F(GridSetupTest, TwoHumansAndAHumanCop) {
    // With two humans the racers follow from entry 2 on. Six of them take positions 7 down to 2,
    // which leaves 1 for the first human.
    setCounts(1, 0, 2, 2, 0, 0);  // racers become 8 - 2
    rules->mGrid[1].mCarId = 1;
    // The flag is set before Setup and marks a human who drives as a cop; copsOn is 0, so no AI
    // cops are expected beside him.
    rules->mGrid[1].mCop = 1;
    addProtos(10, false);
    Race race(1, 0);
    race.Setup(false);
    ASSERT_EQ(rules->GetSetting(kSettingAIRacers), 6);
    EXPECT_EQ(rules->mGrid[0].mStartPosition, 1);
    // For grid entry 1 this is 1 + 8 = 9, outside the positions 1 to 7 used by the others.
    EXPECT_EQ(rules->mGrid[1].mStartPosition, 9) << "a human cop starts at j + 8";
    for (int l = 0; l < 6; ++l) EXPECT_EQ(rules->mGrid[2 + l].mStartPosition, 7 - l);
}

// ---------------------------------------------------------------- prototypes

TEST_F(GridSetupTest, PrototypeDrawEndsWhenTooFewPrototypesExist) {
    struct Case {
        const char* name;
        int protos;
        bool perp;
        bool cops;
        bool drawable;         // the race can draw these prototypes at all
        // When nothing can be drawn, all five racers hold -1, which the set counts as one value;
        // hence 1 and not 0 in those rows.
        size_t distinct;       // different prototypes among the five racers
    };
    const Case cases[] = {
        {"plenty", 10, false, false, true, 5},
        {"two for five racers", 2, false, false, true, 2},
        {"one", 1, false, false, true, 1},
        {"none at all", 0, false, false, false, 1},
        {"perps with cops", 10, true, true, true, 5},
        {"only perps, race without cops", 10, true, false, false, 1},
    };
    for (const Case& c : cases) {
        // Prototypes of the previous row have to go first, since each row numbers its own from 100
        // again and the range check relies on that.
        ai->mProtos.DestroyAll();
        addProtos(c.protos, c.perp);
        setCounts(1, 1, 1, 5, 0, 0);
        if (c.cops) {
            rules->SetSetting(kSettingGameMode, 2);  // event tree: the racers stay as chosen
            CopRace race(2, 9);
            race.Setup(false);
        } else {
            Race race(1, 1);
            race.Setup(false);
        }
        // Racers come after the one human and the AI cops, so their first entry depends on how
        // many cops this race has.
        const int first = 1 + rules->mAICops;
        const int racers = rules->GetSetting(kSettingAIRacers);
        ASSERT_EQ(racers, 5) << c.name;
        std::set<int> seen;
        for (int l = 0; l < racers; ++l) {
            const int proto = rules->mGrid[first + l].mProtoId;
            if (c.drawable) {
                EXPECT_GE(proto, 100) << c.name;
                // The upper bound follows the row: with two prototypes only 100 and 101 are valid,
                // and five racers have to share them.
                EXPECT_LT(proto, 100 + c.protos) << c.name;
            } else {
                EXPECT_EQ(proto, -1) << c.name;
            }
            seen.insert(proto);
        }
        EXPECT_EQ(seen.size(), c.distinct) << c.name;
    }
}

TEST_F(GridSetupTest, PrototypesAreDrawnAgainUntilTheyDiffer) {
    setCounts(1, 1, 1, 3, 0, 0);
    ScriptedProtoRace race(1, 1);
    // The first racer takes 5. The second rejects 5 and 5 and takes 7. The third rejects 7 and 5
    // and takes 9. That makes 1 + 3 + 3 = 7 draws. The ids need no prototypes behind them, as none
    // are created here.
    race.script = {5, 5, 5, 7, 7, 5, 9};
    race.Setup(false);
    EXPECT_EQ(rules->mGrid[1].mProtoId, 5);
    EXPECT_EQ(rules->mGrid[2].mProtoId, 7);
    EXPECT_EQ(rules->mGrid[3].mProtoId, 9);
    EXPECT_EQ(race.draws, 7);

    // Kept prototypes are not drawn at all.
    race.draws = 0;
    // 42 is not in the script, so finding it afterwards proves that Setup(true) left the entry
    // alone.
    rules->mGrid[2].mProtoId = 42;
    race.Setup(true);
    EXPECT_EQ(race.draws, 0);
    EXPECT_EQ(rules->mGrid[2].mProtoId, 42);
}

// The first racer needs one draw. The second sees only 3 again, uses up all kProtoDrawsPerRacer
// draws and then keeps the duplicate, so the loop ends even when no different prototype can be
// found.
TEST_F(GridSetupTest, PrototypeDrawGivesUpOnADuplicateAfterItsBound) {
    setCounts(1, 1, 1, 2, 0, 0);
    ScriptedProtoRace race(1, 1);
    race.script = {3};
    race.Setup(false);
    EXPECT_EQ(race.draws, 1 + kProtoDrawsPerRacer);
    EXPECT_EQ(rules->mGrid[2].mProtoId, 3);
}

// ---------------------------------------------------------------- cars

TEST_F(GridSetupTest, NoCarIsGivenOutMoreThanEightTimes) {
    // Only cars 0 and 1 exist, so 20 racers cannot all get one.
    SetPlainCars(carTable, 2);
    Race race(1, 0);
    RaceCarTable table;
    // The numbers after the table are the racers, the cops and the class to choose from.
    race.ChooseCarsForClass(table, 20, 3, 8);
    EXPECT_EQ(table.Count(), 2);
    int racers = 0;
    for (int k = 0; k < RaceCarTable::kKeys; ++k) {
        EXPECT_LE(table.mTotalUses[k], RaceCarTable::kMaxUses) << k;
        racers += table.mRacerAllocs[k];
    }
    // Two cars with eight uses each serve 16 racers; the remaining four of the 20 get no
    // allocation.
    EXPECT_EQ(racers, 16);
    // Each call uses up one allocation and writes the car into the given grid entry. Entry 1 is
    // reused on purpose: the 17th call finds nothing left and must overwrite the earlier car with
    // -1.
    for (int i = 0; i < 16; ++i) EXPECT_GE(race.AssignRacerCar(table, 1), 0);
    EXPECT_EQ(race.AssignRacerCar(table, 1), -1);
    EXPECT_EQ(rules->mGrid[1].mCarId, -1) << "a racer without allocation gets no car";
}

TEST_F(GridSetupTest, TheTableFillsWithCarsOfTheClass) {
    SetPlainCars(carTable, 12);
    // Cars 0 to 5 are outside the requested class 4 and cars 6 to 11 are in it; car 8 is then
    // locked, which leaves five to choose from.
    for (int id = 0; id < 12; ++id) carTable->FindEntry(id)->carClass = id < 6 ? 7 : 4;
    carTable->FindEntry(8)->lockedByDefault = 1;
    Race race(1, 0);
    RaceCarTable table;
    race.ChooseCarsForClass(table, 4, 0, 4);
    // Cars 0 and 1, then every unlocked class-4 car: 6, 7, 9, 10, 11.
    EXPECT_EQ(table.Count(), 7);
    for (int id : {6, 7, 9, 10, 11}) EXPECT_GE(table.Find(id), 0) << id;
    EXPECT_LT(table.Find(8), 0);
    int racers = 0;
    for (int k = 0; k < RaceCarTable::kKeys; ++k) {
        // Cars 0 and 1 sit in the table but belong to class 7, so being in the table must not be
        // enough to receive a racer.
        if (table.mRacerAllocs[k]) {
            EXPECT_EQ(carTable->GetClassOfCar(table.mKeys[k]), 4);
        }
        racers += table.mRacerAllocs[k];
    }
    EXPECT_EQ(racers, 4);
}

TEST_F(GridSetupTest, TrafficCarsAreNeitherDrawnNorDriven) {
    SetPlainCars(carTable, 8);
    for (int id = 0; id < 8; ++id) carTable->FindEntry(id)->carClass = id < 2 ? 7 : 4;
    // Car 5 is of the requested class 4, so only the traffic flag can keep it out.
    carTable->FindEntry(5)->traffic = 1;
    Race race(1, 0);
    RaceCarTable drawn;
    race.ChooseCarsForClass(drawn, 3, 0, 4);
    EXPECT_LT(drawn.Find(5), 0);
    for (int id : {2, 3, 4, 6, 7}) EXPECT_GE(drawn.Find(id), 0) << id;

    // A traffic car already in the table is not given to racers.
    RaceCarTable table;
    // Puts the traffic car in before the choice, which tests the handing out separately from the
    // filling. All three racers must then go to other cars.
    table.Add(5);
    race.ChooseCarsForClass(table, 3, 0, 4);
    EXPECT_EQ(table.mRacerAllocs[table.Find(5)], 0);
    int racers = 0;
    for (int k = 0; k < RaceCarTable::kKeys; ++k) racers += table.mRacerAllocs[k];
    EXPECT_EQ(racers, 3);
}

TEST_F(GridSetupTest, OneRacerOfAChosenCar) {
    Race race(1, 0);
    RaceCarTable table;
    race.ChooseCarsForClass(table, 1, 0, 2);
    const int key = table.Find(2);
    ASSERT_GE(key, 0);
    EXPECT_EQ(table.mRacerAllocs[key], 1);
    // The argument 3 is the grid entry and the result 2 is the car id; the two differ so that a
    // mix-up would show.
    EXPECT_EQ(race.AssignRacerCar(table, 3), 2);
    EXPECT_EQ(rules->mGrid[3].mCarId, 2);
}

// Class 9 follows the human in the last entry, here entry 1 with car 3, and not the first human
// with car 4. The racers fill entries 2 to 4, behind both humans.
TEST_F(GridSetupTest, ClassNineRacersDriveTheLastHumansCar) {
    setCounts(1, 0, 2, 3, 0, 0);
    carTable->FindEntry(3)->carClass = 5;
    rules->mGrid[0].mCarId = 4;
    rules->mGrid[1].mCarId = 3;
    Race race(1, 0);
    RaceCarTable table;
    table.Add(4);
    table.Add(3);
    race.ChooseCarsForClass(table, 3, 0, 9);
    // The four are cars 4 and 3, added above, and cars 0 and 1, which the choice puts in by
    // itself.
    EXPECT_EQ(table.Count(), 4) << "no further cars";
    for (int i = 0; i < 3; ++i) EXPECT_EQ(race.AssignRacerCar(table, 2 + i), 3);
}

TEST_F(GridSetupTest, CopsDrivePoliceCarsOfTheTable) {
    // The cop skin is what makes car 1 usable for cops; resetting it further down leaves them
    // without any car.
    carTable->FindEntry(1)->copSkinPresent = 1;
    Race race(1, 0);
    RaceCarTable table;
    race.ChooseCarsForClass(table, 0, 3, 8);
    const int key = table.Find(1);
    ASSERT_GE(key, 0);
    EXPECT_EQ(table.mCopAllocs[key], 3);
    EXPECT_EQ(race.AssignCopCar(table, 5, false), 1);
    EXPECT_EQ(rules->mGrid[5].mCarId, 1);
    // The last argument asks for the alternate allocations. Two of the three ordinary ones are
    // still open at this point, but they are not used as a substitute, and the entry ends with -1.
    EXPECT_EQ(race.AssignCopCar(table, 6, true), -1) << "no alternate allocations";
    EXPECT_EQ(rules->mGrid[6].mCarId, -1);

    // Without police cars the cops get none.
    carTable->FindEntry(1)->copSkinPresent = 0;
    // A fresh table is needed because the first one still holds cop allocations for car 1.
    RaceCarTable none;
    race.ChooseCarsForClass(none, 0, 2, 8);
    EXPECT_EQ(race.AssignCopCar(none, 5, false), -1);
}

TEST_F(GridSetupTest, SetupGivesEveryRacerACar) {
    setCounts(1, 0, 1, 3, 0, 0);  // racers become 7
    addProtos(10, false);
    rules->SetSetting(kSettingOpponentClass, 8);
    Race race(1, 0);
    race.Setup(false);
    ASSERT_EQ(rules->GetSetting(kSettingAIRacers), 7);
    // One counter for each of the six cars installed by SetUp. The range checks in the loop use
    // ASSERT so that a bad car id stops the test before it is used as an index.
    int uses[6] = {};
    ++uses[rules->mGrid[0].mCarId];
    for (int i = 1; i <= 7; ++i) {
        const int car = rules->mGrid[i].mCarId;
        ASSERT_GE(car, 0) << i;
        ASSERT_LT(car, 6) << i;
        ++uses[car];
    }
    for (int n : uses) EXPECT_LE(n, RaceCarTable::kMaxUses);
}

TEST_F(GridSetupTest, CarTableBasics) {
    RaceCarTable t;
    EXPECT_EQ(t.Count(), 0);
    EXPECT_EQ(t.Add(-1), -1);
    // Slots are handed out in order, so id 10 lands in slot 0 and id 17 in slot 7, after which the
    // table is full.
    for (int id = 10; id < 18; ++id) EXPECT_EQ(t.Add(id), id - 10);
    // A known id returns its existing slot even when the table is full, whereas the new id 30 is
    // refused.
    EXPECT_EQ(t.Add(12), 2);
    EXPECT_EQ(t.Add(30), -1) << "full";
    EXPECT_FALSE(t.HasFreeKey());
    EXPECT_EQ(t.Find(17), 7);
    EXPECT_EQ(t.Find(30), -1);
}

}  // namespace
