// GameRules: defaults, the setting table, ChangeSetting's consequences and
// the broadcasts they send to the front end.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Options.h"
#include "Source/Core/SystemManager.h"
#include "Source/Core/Text.h"
#include "Source/FrontEnd/FrontEnd.h"
#include "Source/Game_Objects/car/Cars.h"
#include "Source/World/World.h"
#include "nixa/math.h"
#include "tests/Source/Core/TestHeap.h"

namespace {

// Every broadcast as a short line: E<control>:<list>, T<control>:<text>,
// F<control>:<flag>, V<control>:<value>.
class Recorder : public FrontEnd::BroadcastRecorder {
public:
    // An empty list still leaves a line such as "E15:", which tells an emptied choice from one
    // that was not sent.
    void GameEvent(int control, int count, const int32_t* list) override {
        std::string s = "E" + std::to_string(control) + ":";
        for (int i = 0; i < count; ++i) s += (i ? "," : "") + std::to_string(list[i]);
        lines.push_back(s);
    }
    void GameText(int control, const char* text) override {
        lines.push_back("T" + std::to_string(control) + ":" + text);
    }
    void GameFlag(int control, int flag) override {
        lines.push_back("F" + std::to_string(control) + ":" + std::to_string(flag));
    }
    void LoadingValue(int control, int value) override {
        lines.push_back("V" + std::to_string(control) + ":" + std::to_string(value));
    }
    // Kept in order of arrival, so comparing the whole vector checks order and repeats as well as
    // content.
    std::vector<std::string> lines;
};

// Writes both ends inclusive in the Recorder's list format: range(1, 3) gives "1,2,3".
std::string range(int first, int last) {
    std::string s;
    for (int v = first; v <= last; ++v) s += (v > first ? "," : "") + std::to_string(v);
    return s;
}

HardwareFacts gFacts;
// Hands out a copy of gFacts as it stands at the moment of the call, so a test changes the machine
// by editing gFacts and then asking again or running Init again.
HardwareFacts fakeFacts() { return gFacts; }

// Builds a small game around a fresh GameRules: system manager, front end, track manager and level
// of detail, with the Recorder listening to the front end. Tests prepare state with SetSetting,
// which has no consequences, and then watch what ChangeSetting does.
class GameRulesTest : public ::testing::Test {
protected:
    // Runs once, ahead of the tagged new expressions in SetUp.
    static void SetUpTestSuite() { EnsureGameHeap(); }
    // The order matters: hardware facts, options and language are in place before Init, which
    // derives settings from them. The slots are filled before it too.
    void SetUp() override {
        gFacts = HardwareFacts{};
        gFacts.cpuClock = 2000000000ull;
        gFacts.supportsDxt3 = true;
        SetHardwareFactsSource(fakeFacts);
        memset(&gOptions, 0, sizeof gOptions);
        SetLanguage(0);
        gSystemManager = new ("System Manager", CLASS_LEVEL) SystemManager();
        frontEnd = new ("FrontEnd", CLASS_UI) FrontEnd();
        frontEnd->mBroadcastRecorder = &recorder;
        tracks = new ("TrackManager", CLASS_TRACK) TrackManager();
        lod = new ("LOD", CLASS_LEVEL) LOD();
        gSystemManager->SetSlot(SLOT_FRONTEND, frontEnd);
        gSystemManager->SetSlot(SLOT_TRACKMANAGER, tracks);
        gSystemManager->SetSlot(SLOT_LOD, lod);
        rules = new ("GameRules", CLASS_LEVEL) GameRules();
        gSystemManager->SetSlot(SLOT_GAMERULES, rules);
        rules->Init();
        // Drops anything sent during Init, so a test sees its own broadcasts alone.
        recorder.lines.clear();
    }
    void TearDown() override {
        // The recorder is a member of the fixture, so it is detached before the front end goes
        // down and nothing sent on the way reaches the log.
        frontEnd->mBroadcastRecorder = nullptr;
        // The objects in the slots are not deleted one by one here; they are left to the manager,
        // which therefore has to go after them.
        gSystemManager->DestroyAll();
        delete gSystemManager;
        gSystemManager = nullptr;
        SetHardwareFactsSource(nullptr);
        memset(&gOptions, 0, sizeof gOptions);
        // The car table is static and outlives the fixture. The random race tests edit its
        // entries, so the count and the contents are put back for whichever test runs next.
        CarTable::SetCarCount(6);
        for (int id = 0; id < CarTable::kStubCars; ++id)
            if (CarTableEntry* e = CarTable::GetEntry(id)) *e = CarTableEntry{};
    }

    Recorder recorder;
    // Plain pointers to objects that sit in the system manager's slots; they are good from SetUp
    // until DestroyAll.
    FrontEnd* frontEnd = nullptr;
    TrackManager* tracks = nullptr;
    LOD* lod = nullptr;
    GameRules* rules = nullptr;
};

// ---------------------------------------------------------------- defaults

TEST_F(GameRulesTest, InitGivesTheDefaultsOfEverySetting) {
    struct Case {
        int setting;
        int32_t value;
    };
    // Settings 32 to 34 are left out because Init works them out from the hardware;
    // DetailLevelsFollowTheHardware covers them. The zeros for 17 and 44 belong to language 0,
    // which SetUp selects.
    const Case cases[] = {
        {1, 1},   {2, 0},   {5, 0},   {6, 0},   {7, 2},   {8, 1},   {9, 0},   {10, 0},  {11, 1},  {12, 0},
        {13, 1},  {14, 0},  {15, 7},  {16, 0},  {17, 0},  {18, 1},  {19, 3},  {20, 0},  {21, 4},  {26, 1},
        {27, 0},  {35, 1},  {36, 1},  {38, 1},  {39, 1},  {40, 1},  {41, 1},  {42, 1},  {43, 1},  {44, 0},
        {45, 1},  {46, 1},  {47, 1},  {48, 100}, {49, 100}, {50, 100}, {51, 100}, {52, 100}, {53, 100},
        {54, 100}, {55, 100}, {56, 100}, {57, 100}, {59, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(rules->GetSetting(c.setting), c.value) << "setting " << c.setting;
    EXPECT_EQ(rules->mReplayPlayback, 0);
    EXPECT_EQ(rules->mPlayerCarSlot[0], 0);
    EXPECT_EQ(rules->mPlayerCarSlot[1], 1);
    // One human and no computer racers make one entry.
    EXPECT_EQ(rules->mTotalEntries, 1);
}

TEST_F(GameRulesTest, GridStartsWithTheHumanPlayerInEntryZero) {
    for (int i = 0; i < kGridEntries; ++i) {
        const RaceEntry* e = rules->GetRaceEntry(i);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->mHuman, i == 0 ? 1 : 0) << i;
        EXPECT_EQ(e->mRemote, 0) << i;
        EXPECT_EQ(e->mNotCop, 1) << i;
        EXPECT_EQ(e->mStartPosition, -1) << i;
        EXPECT_EQ(e->mScale, 1.0f) << i;
    }
    // The indices just outside both ends give null, so a caller looping too far does not get a
    // pointer past the grid.
    EXPECT_EQ(rules->GetRaceEntry(-1), nullptr);
    EXPECT_EQ(rules->GetRaceEntry(kGridEntries), nullptr);
}

// An option takes effect through its flag together with its text value. Five racers plus the one
// human give six entries, and the no-chase option turns setting 59 from its default of 1 to 0.
TEST_F(GameRulesTest, AiCarsOptionsSetTheRacersAndTheChase) {
    gOptions.flags[OPT_aicars] = 1;
    strcpy(gOptions.values[OPT_aicars], "5");
    gOptions.flags[OPT_aicarsnochase] = 1;
    strcpy(gOptions.values[OPT_aicarsnochase], "1");
    rules->Init();
    EXPECT_EQ(rules->GetSetting(14), 5);
    EXPECT_EQ(rules->mTotalEntries, 6);
    EXPECT_EQ(rules->GetSetting(59), 0);
}

TEST_F(GameRulesTest, MetricUnitsForEveryLanguageButEnglish) {
    const int metric[kLanguageCount] = {0, 1, 1, 1, 1, 1, 1};
    for (int language = 0; language < kLanguageCount; ++language) {
        SetLanguage(language);
        // Init carries the language into settings 17 and 44, so it runs again after each change.
        rules->Init();
        EXPECT_EQ(rules->GetSetting(17), language);
        EXPECT_EQ(rules->GetSetting(44), metric[language]) << language;
    }
}

TEST_F(GameRulesTest, DetailLevelsFollowTheHardware) {
    struct Case {
        uint64_t clock;
        bool dxt3, hwVertex;
        const char* adapter;
        int d32, d33, d34;
    };
    // The first two rows are the low level: a slow processor or missing DXT3 is enough for it,
    // whatever else the machine has. 800 MHz already counts as middle. The top level needs
    // hardware vertex processing as well as speed: 1200 MHz reaches it, while 1100 MHz with it and
    // 1300 MHz without it stay in the middle. The RADEON 8500 row differs from the top level in
    // setting 34 alone.
    const Case cases[] = {
        {700000000ull, true, true, "", 1, 0, 1},
        {1300000000ull, false, true, "", 1, 0, 1},
        {1100000000ull, true, false, "", 2, 3, 3},
        {1100000000ull, true, true, "", 2, 3, 3},
        {1300000000ull, true, false, "", 2, 3, 3},
        {1300000000ull, true, true, "NV fast", 2, 4, 4},
        {1300000000ull, true, true, "ATI RADEON 8500", 2, 4, 3},
        {1300000000ull, true, true, "ATI RADEON 9000", 2, 4, 4},
        {800000000ull, true, false, "", 2, 3, 3},
        {1200000000ull, true, true, "", 2, 4, 4},
    };
    for (const Case& c : cases) {
        gFacts.cpuClock = c.clock;
        gFacts.supportsDxt3 = c.dxt3;
        gFacts.hardwareVertex = c.hwVertex;
        gFacts.adapterDescription = c.adapter;
        rules->Init();
        EXPECT_EQ(rules->GetSetting(32), c.d32) << c.clock << " " << c.adapter;
        EXPECT_EQ(rules->GetSetting(33), c.d33) << c.clock << " " << c.adapter;
        EXPECT_EQ(rules->GetSetting(34), c.d34) << c.clock << " " << c.adapter;
    }
}

TEST_F(GameRulesTest, HardwareLimitsAndAdapterTests) {
    EXPECT_EQ(GetHardwareDetailLimit(0), 4);
    EXPECT_EQ(GetHardwareDetailLimit(1), 3);
    EXPECT_EQ(GetHardwareDetailLimit(2), 3);
    // An index past the three known limits gives 0.
    EXPECT_EQ(GetHardwareDetailLimit(3), 0);
    // The three facts are switched together, so these checks fix their joint effect and do not
    // show which one moves which limit. The third limit goes up, from 3 to 4, while the other two
    // go down by one.
    gFacts.capabilityBit0 = gFacts.capabilityBit1 = gFacts.raceModeHasStencil = true;
    EXPECT_EQ(GetHardwareDetailLimit(0), 3);
    EXPECT_EQ(GetHardwareDetailLimit(1), 2);
    EXPECT_EQ(GetHardwareDetailLimit(2), 4);

    struct Case {
        uint32_t id;
        bool a, b, nvidia;
    };
    // The two rows ending in 0020 and 0021 share their upper half yet differ in the answer, so the
    // full id counts. In these rows group B takes in both ids of group A and one more.
    const Case cases[] = {
        {0x10025144u, true, true, false}, {0x10025159u, true, true, false}, {0x10024C59u, false, true, false},
        {0x10DE0020u, false, false, true}, {0x10DE0021u, false, false, false}, {0u, false, false, false},
    };
    for (const Case& c : cases) {
        gFacts.adapterId = c.id;
        EXPECT_EQ(IsAtiDeviceGroupA(), c.a) << std::hex << c.id;
        EXPECT_EQ(IsAtiDeviceGroupB(), c.b) << std::hex << c.id;
        EXPECT_EQ(IsNvidiaDevice0020(), c.nvidia) << std::hex << c.id;
    }
}

// ---------------------------------------------------------------- the table

TEST_F(GameRulesTest, OptionSettingsLiveAtTheirBlockOffsets) {
    struct Case {
        int setting;
        size_t offset;
    };
    // The offsets do not follow the setting numbers: 52 sits at 24, before 50 at 40. Inserting or
    // reordering a field in the block moves the ones behind it and fails here.
    const Case cases[] = {
        {17, 0},  {19, 4},  {20, 8},  {21, 12}, {48, 16}, {49, 20}, {52, 24}, {50, 40},  {51, 44},  {18, 48},
        {44, 52}, {45, 56}, {46, 60}, {47, 64}, {32, 68}, {33, 72}, {34, 76}, {35, 80},  {36, 84},  {38, 88},
        {40, 92}, {39, 96}, {41, 100}, {42, 104}, {43, 108}, {53, 120}, {54, 124}, {55, 128}, {56, 132}, {57, 136},
    };
    for (const Case& c : cases) {
        // The marker carries the setting number, for example 0x5A000011 for setting 17, so a value
        // that lands in another setting's place is recognised.
        const int32_t marker = 0x5A000000 + c.setting;
        rules->SetSetting(c.setting, marker);
        int32_t stored;
        // Reads the raw bytes instead of asking GetSetting, which would agree with SetSetting even
        // if both used the same wrong offset.
        memcpy(&stored, reinterpret_cast<const uint8_t*>(&rules->mOptions) + c.offset, 4);
        EXPECT_EQ(stored, marker) << "setting " << c.setting;
        EXPECT_EQ(rules->GetSetting(c.setting), marker);
    }
}

TEST_F(GameRulesTest, GridSettingsReachEntriesZeroAndOne) {
    struct Case {
        int setting;
        int entry;
        // A pointer to member lets the table name the field, so one loop covers three different
        // fields of two entries.
        int32_t RaceEntry::*field;
    };
    const Case cases[] = {
        {22, 0, &RaceEntry::mCarId},     {23, 1, &RaceEntry::mCarId}, {24, 0, &RaceEntry::mFlagValue},
        {25, 1, &RaceEntry::mFlagValue}, {26, 0, &RaceEntry::mHuman}, {27, 1, &RaceEntry::mHuman},
    };
    for (const Case& c : cases) {
        rules->SetSetting(c.setting, 40 + c.setting);
        EXPECT_EQ(rules->GetRaceEntry(c.entry)->*c.field, 40 + c.setting) << "setting " << c.setting;
    }
}

TEST_F(GameRulesTest, SettingsOutsideTheTableReadZeroAndAreNotWritten) {
    int32_t limits[kKindLimitCount];
    // A snapshot to show that refused numbers do not spill into the kind limits.
    memcpy(limits, rules->mKindLimits, sizeof limits);
    for (int n : {0, -1, 63, 1000}) {
        rules->SetSetting(n, 77);
        rules->ChangeSetting(n, 77);
        EXPECT_EQ(rules->GetSetting(n), 0) << n;
    }
    EXPECT_EQ(memcmp(limits, rules->mKindLimits, sizeof limits), 0);
    // ChangeSetting also returns without telling the menus when the number is refused.
    EXPECT_TRUE(recorder.lines.empty());
}

// SetSetting is the plain store. The same values through ChangeSetting would cap 250 laps at 100,
// set a time limit for race type 4 and reload the level of detail for setting 34.
TEST_F(GameRulesTest, SetSettingHasNoConsequences) {
    rules->SetSetting(7, 250);
    rules->SetSetting(2, 4);
    rules->SetSetting(34, 2);
    EXPECT_EQ(rules->GetSetting(7), 250);
    EXPECT_EQ(rules->mTimeLimit, 0);
    EXPECT_EQ(lod->mLoadCount, 0);
    EXPECT_TRUE(recorder.lines.empty());
}

TEST_F(GameRulesTest, KindLimits) {
    for (int k = 0; k < kKindLimitCount; ++k) EXPECT_EQ(rules->GetKindLimit(k), 3) << k;
    EXPECT_EQ(rules->GetKindLimit(10), 0);
    EXPECT_EQ(rules->GetKindLimit(-1), 0);
    rules->SetKindLimit(10, 9);
    rules->SetKindLimit(-1, 9);
    rules->SetKindLimit(7, 0);
    // Runs after the two writes outside the range, so it shows both that they were ignored and
    // that a limit of 0 is kept as a real value for kind 7.
    for (int k = 0; k < kKindLimitCount; ++k) EXPECT_EQ(rules->GetKindLimit(k), k == 7 ? 0 : 3) << k;
}

TEST_F(GameRulesTest, ProfilesAndLastLap) {
    EXPECT_EQ(rules->GetDriverProfile(0), &rules->mProfiles[0]);
    EXPECT_EQ(rules->GetDriverProfile(1), &rules->mProfiles[1]);
    EXPECT_EQ(rules->GetDriverProfile(2), nullptr);
    EXPECT_EQ(rules->GetDriverProfile(-1), nullptr);
    PlayerProfile p;
    p.mMoney = 1234;
    rules->SetDriverProfile(1, p);
    // An index without a profile is ignored.
    rules->SetDriverProfile(2, p);
    EXPECT_EQ(rules->mProfiles[1].mMoney, 1234);
    EXPECT_NE(rules->mProfiles[0].mMoney, 1234);

    // The index is laps - 1 but does not drop below 0, so 0 laps and 1 lap both give 0.
    const int laps[][2] = {{0, 0}, {1, 0}, {2, 1}, {100, 99}};
    for (const auto& l : laps) {
        rules->SetSetting(7, l[0]);
        EXPECT_EQ(rules->GetLastLapIndex(), l[1]);
    }
}

TEST_F(GameRulesTest, CurrentEventProgressFollowsTheGameMode) {
    rules->mCurrentEvent = 5;
    struct Case {
        int mode;
        int event;
        EventProgress* expected;
    };
    PlayerProfile& p = rules->mProfiles[0];
    // Mode 2 uses the pursuit tree and mode 4 the championship tree; modes 1 and 3 use the quick
    // race record. An index of -1 or one past the end falls back to that record as well, so the
    // caller still gets a usable pointer.
    const Case cases[] = {
        {2, 5, &p.mPursuitTree[5].mProgress},  {4, 5, &p.mChampionshipTree[5].mProgress},
        {3, 5, &p.mQuickRace},                 {1, 5, &p.mQuickRace},
        {2, kEventTreeSize, &p.mQuickRace},    {4, -1, &p.mQuickRace},
    };
    for (const Case& c : cases) {
        rules->SetSetting(1, c.mode);
        rules->mCurrentEvent = c.event;
        EXPECT_EQ(rules->GetCurrentEventProgress(), c.expected) << c.mode << " " << c.event;
    }
    rules->SetSetting(1, 3);
    // Mode 3 counts as a tree mode here even though its progress, as shown above, is kept in the
    // quick race record.
    EXPECT_TRUE(rules->IsEventTreeMode());
    rules->SetSetting(1, 5);
    EXPECT_FALSE(rules->IsEventTreeMode());
}

TEST_F(GameRulesTest, RaceSetupBlockCopiesGoalAndAwards) {
    EventGoal goal;
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 3; ++j) goal.mThresholds[i][j] = i * 10 + j;
    // Each cell has its own value, such as 21 for row 2, column 1, so swapped rows or columns
    // would show.
    const int32_t awards[3] = {100, 200, 300};
    rules->SetRaceSetupBlock(goal, awards);
    EventGoal out{};
    int32_t outAwards[3] = {};
    rules->GetRaceSetupBlock(&out, outAwards);
    EXPECT_EQ(memcmp(&out, &goal, sizeof goal), 0);
    EXPECT_EQ(outAwards[2], 300);
}

// ---------------------------------------------------------------- ChangeSetting

TEST_F(GameRulesTest, LapsAreCappedAtOneHundred) {
    const int cases[][2] = {{250, 100}, {101, 100}, {100, 100}, {5, 5}, {0, 0}};
    for (const auto& c : cases) {
        rules->ChangeSetting(7, c[0]);
        EXPECT_EQ(rules->GetSetting(7), c[1]) << c[0];
    }
    // SetSetting stores 250 uncapped. ReapplyAllSettings sends the stored value through the capped
    // path again, which brings it down to 100.
    rules->SetSetting(7, 250);
    rules->ReapplyAllSettings();
    EXPECT_EQ(rules->GetSetting(7), 100);
}

// One change and its surroundings: the settings in force before it, the setting and value passed
// to ChangeSetting, the lines the menus must receive in order, and the three counts afterwards.
struct BroadcastCase {
    const char* name;
    int mode, setting60, humans, racers, copsOn, opponentClass, raceType;
    int setting;
    int32_t value;
    std::vector<std::string> expected;
    int humansAfter, racersAfter, copsAfter;
};

// Covers settings 11, 13 and 14, whose effects depend on one another. In mode 1 setting 60 picks
// between sets of rules. In other modes the rows for 11 and 13 expect the change itself to be
// refused, not just kept quiet: 13 stays at 1 and 11 stays on. Setting 14 is accepted there and
// refills the choices.
TEST_F(GameRulesTest, ChangeSettingBroadcastsToTheMenus) {
    const std::string opp = "T15:<OPPONENT_CARS_SINGLE_RACE>";
    // In the case names v is the new value, A the racer count and B the human count before the
    // change. Example: with 13 set to 1 and no racers, the racer count is filled in from the
    // opponent class, giving 1 racer and the <CAR> text for class 7, but 7 racers and the
    // opponents text for class 8. In the knockout rows control 7 is offered exactly the new racer
    // count, 3 or 1.
    const BroadcastCase cases[] = {
        {"13=2 offers 0,1,7", 1, 0, 1, 1, 1, 7, 0, 13, 2, {"E14:0,1,7"}, 2, 1, 1},
        {"13=1, no racers, car", 1, 0, 2, 0, 1, 7, 0, 13, 1,
         {"E14:1,7", "T15:<CAR>", "F14:1", "F15:1", "F16:1", "F11:1"}, 1, 1, 1},
        {"13=1, no racers, opponents", 1, 0, 2, 0, 1, 8, 0, 13, 1,
         {"E14:1,7", opp, "F14:1", "F15:1", "F16:1", "F11:1"}, 1, 7, 1},
        {"13=1 with racers", 1, 2, 2, 3, 1, 7, 0, 13, 1, {"E14:1,7", "F16:1", "F11:1"}, 1, 3, 1},
        {"13 outside single race", 2, 0, 1, 1, 1, 7, 0, 13, 2, {}, 1, 1, 1},
        {"13, mode 1 of 60, v = A + 1", 1, 1, 1, 2, 0, 7, 0, 13, 3, {"F15:0", "F16:0"}, 3, 2, 0},
        {"13, mode 1 of 60, v = A", 1, 1, 1, 2, 1, 7, 0, 13, 2, {"T15:<CAR>", "F15:1", "F16:1"}, 2, 2, 1},
        {"13, mode 1 of 60, A = B", 1, 1, 2, 2, 1, 7, 0, 13, 1, {"F16:1", "F15:1", opp, "F15:1"}, 1, 2, 1},
        {"13, other 60", 1, 3, 1, 1, 1, 7, 0, 13, 2, {}, 2, 1, 1},
        {"14=0 closes, cops off", 1, 0, 1, 3, 0, 7, 0, 14, 0, {"F15:0", "F16:0"}, 1, 0, 0},
        {"14=0 closes, cops on", 1, 0, 1, 3, 1, 7, 0, 14, 0, {"F15:0"}, 1, 0, 1},
        {"14=1 car", 1, 0, 1, 3, 1, 7, 0, 14, 1, {"T15:<CAR>", "F15:1", "F16:1"}, 1, 1, 1},
        {"14=3 opponents", 1, 2, 1, 0, 1, 7, 0, 14, 3, {opp, "F15:1", "F16:1"}, 1, 3, 1},
        {"14, mode 1 of 60, v = B - 1", 1, 1, 2, 3, 1, 7, 0, 14, 1, {"F15:0"}, 2, 1, 1},
        {"14, mode 1 of 60, v = B", 1, 1, 2, 3, 1, 7, 0, 14, 2, {"T15:<CAR>", "F15:1", "F16:1"}, 2, 2, 1},
        {"14, mode 1 of 60, A = B", 1, 1, 2, 2, 1, 7, 0, 14, 5, {"F16:1", "F15:1", opp, "F15:1"}, 2, 5, 1},
        {"14 in a tree mode, knockout", 2, 0, 1, 1, 1, 7, 1, 14, 3,
         {"T15:<OPP_CLASS>", "E16:0,1,2", "E7:3"}, 1, 3, 1},
        {"14 in a tree mode, lap race", 2, 0, 1, 1, 1, 7, 0, 14, 4, {"T15:<OPP_CLASS>", "E16:0,1,2"}, 1, 4, 1},
        {"14=1 in a tree mode", 2, 0, 1, 3, 1, 7, 0, 14, 1,
         {"T15:<CAR>", "E15:" + range(0, 23), "E16:0,1,2", "E14:1,7"}, 1, 1, 1},
        {"14=1 in a tree mode, knockout", 2, 0, 1, 3, 1, 7, 1, 14, 1,
         {"T15:<CAR>", "E15:" + range(0, 23), "E16:0,1,2", "E7:1"}, 1, 1, 1},
        {"14=0 with two humans", 4, 0, 2, 3, 1, 7, 0, 14, 0, {"E15:", "E16:"}, 2, 0, 1},
        {"11=0 with no racers", 1, 0, 1, 0, 1, 7, 0, 11, 0, {"F16:0"}, 1, 0, 0},
        {"11=0 with racers", 1, 0, 1, 2, 1, 7, 0, 11, 0, {"F16:1"}, 1, 2, 0},
        {"11=0, mode 1 of 60, A = B - 1", 1, 1, 2, 1, 1, 7, 0, 11, 0, {"F16:0"}, 2, 1, 0},
        {"11=0, mode 1 of 60, A != B - 1", 1, 1, 2, 3, 1, 7, 0, 11, 0, {"F16:1"}, 2, 3, 0},
        {"11 outside single race", 3, 0, 1, 2, 1, 7, 0, 11, 0, {}, 1, 2, 1},
    };
    for (const BroadcastCase& c : cases) {
        // The starting point goes in through SetSetting, so the order of these lines does not
        // matter and no row triggers effects of its own before the change under test.
        rules->SetSetting(1, c.mode);
        rules->SetSetting(60, c.setting60);
        rules->SetSetting(13, c.humans);
        rules->SetSetting(14, c.racers);
        rules->SetSetting(11, c.copsOn);
        rules->SetSetting(15, c.opponentClass);
        rules->SetSetting(2, c.raceType);
        recorder.lines.clear();
        rules->ChangeSetting(c.setting, c.value);
        // Compares the full list, including repeats: the A = B rows expect F15:1 twice, before and
        // after the text.
        EXPECT_EQ(recorder.lines, c.expected) << c.name;
        EXPECT_EQ(rules->GetSetting(13), c.humansAfter) << c.name;
        EXPECT_EQ(rules->GetSetting(14), c.racersAfter) << c.name;
        EXPECT_EQ(rules->GetSetting(11), c.copsAfter) << c.name;
    }
}

TEST_F(GameRulesTest, TrackChoiceSelectsTheTrackAndOffersVariants) {
    struct Case {
        int track;
        const char* offered;
        int selected;
    };
    // Tracks 6 and 8 offer variants 0, 2 and 3, the other rows 0, 1 and 3. For 12 and -1 the
    // number is still stored in setting 5 and variants are still offered, but no track gets
    // selected.
    const Case cases[] = {
        {3, "E10:0,1,3", 3}, {6, "E10:0,2,3", 6}, {8, "E10:0,2,3", 8}, {9, "E10:0,1,3", 9},
        {11, "E10:0,1,3", 11}, {12, "E10:0,1,3", -1}, {-1, "E10:0,1,3", -1},
    };
    for (const Case& c : cases) {
        // Cleared for each row, so a selection left by the previous track cannot pass for a new
        // one.
        tracks->mSelectedIndex = -1;
        recorder.lines.clear();
        rules->ChangeSetting(5, c.track);
        EXPECT_EQ(rules->GetSetting(5), c.track);
        EXPECT_EQ(recorder.lines, std::vector<std::string>{c.offered}) << c.track;
        EXPECT_EQ(tracks->mSelectedIndex, c.selected) << c.track;
    }
}

TEST_F(GameRulesTest, DetailSettingThirtyFourReloadsTheLevelOfDetail) {
    rules->ChangeSetting(34, 2);
    EXPECT_EQ(rules->GetSetting(34), 2);
    EXPECT_EQ(lod->mLoadCount, 1);
    rules->ChangeSetting(33, 2);
    // The count stays at 1: changing setting 33 does not cause another load.
    EXPECT_EQ(lod->mLoadCount, 1);
}

TEST_F(GameRulesTest, RaceTypeRefillsTheChoices) {
    struct Case {
        int type;
        int racersBefore;
        std::vector<std::string> expected;
        int timed, timeLimit, racersAfter;
    };
    // The usual last two lists. Type 4 narrows control 11 to the single choice 1, and type 5
    // narrows both controls to 0.
    const std::string closing11 = "E11:0,1,2", closing12 = "E12:0,1,2,3";
    // Type 1 ties laps to racers: 4 racers give 4 laps, and 0 racers are first raised to 1. Type 4
    // is the timed one, with a limit of 18000. Type 9 is unknown: it is stored and sends nothing,
    // but the timed flag is still cleared.
    const Case cases[] = {
        {0, 3, {"E7:" + range(1, 8), "E8:1", "E14:" + range(0, 7), closing11, closing12}, 0, 0, 3},
        {1, 0, {"E7:1", "V7:1", "E8:1", "E14:" + range(1, 8), "V14:1", closing11, closing12}, 0, 0, 1},
        {1, 4, {"E7:4", "V7:4", "E8:1", "E14:" + range(1, 8), "V14:4", closing11, closing12}, 0, 0, 4},
        {2, 3, {"E7:" + range(1, 8), "E8:" + range(1, 7), "E14:8", closing11, closing12}, 0, 0, 3},
        {3, 3, {"E7:" + range(1, 8), "E8:1", "E14:0", closing11, closing12}, 0, 0, 3},
        {4, 3, {"E7:", "E8:1", "E14:" + range(0, 8), "E11:1", closing12}, 1, 18000, 3},
        {5, 3, {"E7:" + range(1, 100), "E8:1", "E14:0", "E11:0", "E12:0"}, 0, 0, 3},
        {9, 3, {}, 0, 0, 3},
    };
    for (const Case& c : cases) {
        // The menus are told in mode 2; in mode 1, as the next test shows, applying a race type
        // sends nothing.
        rules->SetSetting(1, 2);
        rules->SetSetting(14, c.racersBefore);
        // Cleared so that the row after type 4 does not begin with its 18000.
        rules->SetSetting(3, 0);
        // Starts from the opposite of the expected value, so the flag passes only if the call
        // writes it, whether to 0 or to 1.
        rules->mTimedRace = 1 - c.timed;
        recorder.lines.clear();
        rules->ChangeSetting(2, c.type);
        EXPECT_EQ(rules->GetSetting(2), c.type);
        EXPECT_EQ(recorder.lines, c.expected) << "type " << c.type;
        EXPECT_EQ(rules->mTimedRace, c.timed) << "type " << c.type;
        EXPECT_EQ(rules->GetSetting(3), c.timeLimit) << "type " << c.type;
        EXPECT_EQ(rules->GetSetting(14), c.racersAfter) << "type " << c.type;
    }
}

TEST_F(GameRulesTest, RaceTypeLapsAndSingleRaceMode) {
    rules->SetSetting(1, 1);
    // A lap count of -1 stands for no choice made: type 0 replaces it with 2, and type 5 then sets
    // 100.
    rules->SetSetting(7, -1);
    rules->ApplyRaceType(0);
    EXPECT_EQ(rules->GetSetting(7), 2);
    rules->ApplyRaceType(5);
    EXPECT_EQ(rules->GetSetting(7), 100);
    EXPECT_TRUE(recorder.lines.empty());
}

// The random quick race draws from what player 0's profile has unlocked.
TEST_F(GameRulesTest, RandomQuickRaceUsesTheUnlockedTrackAndCar) {
    for (int t = 0; t < 12; ++t) tracks->mTracks[t] = TrackListEntry{};
    tracks->mTrackCount = 12;
    // Class 5 must come back in setting 15, and three paints limit the drawn colour to 0, 1 or 2.
    CarTable::GetEntry(4)->carClass = 5;
    CarTable::GetEntry(4)->paintCount = 3;
    struct Case {
        bool loop;
        int laps;
    };
    // A loop track is raced over two laps, any other over one.
    for (const Case c : {Case{true, 2}, Case{false, 1}}) {
        PlayerProfile& p = rules->mProfiles[0];
        // With everything locked except one car and one track variant, the draw has a single
        // possible outcome for both, whatever the seed.
        memset(p.mCarUnlocked, 0, sizeof p.mCarUnlocked);
        memset(p.mTrackUnlocked, 0, sizeof p.mTrackUnlocked);
        p.mCarUnlocked[4] = 1;
        // Four variants are stored per track, so the index is track * 4 + variant: 14 means track
        // 3, variant 2, expected below in settings 5 and 6.
        p.mTrackUnlocked[3 * 4 + 2] = 1;
        tracks->mTracks[3].loop = c.loop;
        // These values differ on purpose from what a quick race needs, to show that the draw
        // overwrites them and does not merely find them right.
        rules->SetSetting(2, 3);
        rules->SetSetting(13, 2);
        rules->SetSetting(11, 0);
        rules->SetSetting(16, 2);
        rules->GetRaceEntry(0)->mCop = 1;
        // Fixed seeds make a failure repeatable. Colour and setting 12 vary with the seed and are
        // checked as ranges; the others must come out the same for all eight.
        for (uint32_t seed = 1; seed <= 8; ++seed) {
            MATH_seedrandom(seed);
            // Changing setting 1 to 0 is what starts the draw.
            rules->ChangeSetting(1, 0);
            EXPECT_EQ(rules->GetSetting(1), 0);
            EXPECT_EQ(rules->GetSetting(2), 0);
            EXPECT_EQ(rules->GetSetting(13), 1);
            EXPECT_EQ(tracks->mSelectedIndex, 3);
            EXPECT_EQ(rules->GetSetting(5), 3);
            EXPECT_EQ(rules->GetSetting(6), 2);
            EXPECT_EQ(rules->GetSetting(22), 4);
            EXPECT_GE(rules->GetRaceEntry(0)->mColour, 0);
            EXPECT_LT(rules->GetRaceEntry(0)->mColour, 3);
            EXPECT_EQ(rules->GetRaceEntry(0)->mHuman, 1);
            EXPECT_EQ(rules->GetRaceEntry(0)->mCop, 0);
            EXPECT_EQ(rules->GetSetting(14), 7);
            EXPECT_EQ(rules->GetSetting(15), 5);
            EXPECT_EQ(rules->GetSetting(16), 0);
            EXPECT_EQ(rules->GetSetting(7), c.laps);
            EXPECT_GE(rules->GetSetting(12), 0);
            EXPECT_LE(rules->GetSetting(12), 3);
            EXPECT_EQ(rules->GetSetting(11), 1);
        }
    }
}

// With nothing to draw from, the car and colour already chosen stay and no track is selected. The
// opponent class is still taken from the car kept, here 6 for car 2.
TEST_F(GameRulesTest, RandomQuickRaceKeepsTheCarWhenNoneIsUnlocked) {
    PlayerProfile& p = rules->mProfiles[0];
    memset(p.mCarUnlocked, 0, sizeof p.mCarUnlocked);
    memset(p.mTrackUnlocked, 0, sizeof p.mTrackUnlocked);
    CarTable::GetEntry(2)->carClass = 6;
    rules->SetSetting(22, 2);
    rules->GetRaceEntry(0)->mColour = 9;
    rules->ChangeSetting(1, 0);
    EXPECT_EQ(rules->GetSetting(22), 2);
    EXPECT_EQ(rules->GetRaceEntry(0)->mColour, 9);
    EXPECT_EQ(rules->GetSetting(15), 6);
    EXPECT_EQ(tracks->mSelectedIndex, -1);
}

// Sends the stored values through ChangeSetting's consequences once more. The selected track and
// the broadcasts show that the effects ran, while the settings must not drift. Race type 3 is
// used, which unlike type 1 does not tie laps to the racer count.
TEST_F(GameRulesTest, ReapplyAllSettingsKeepsTheValues) {
    rules->SetSetting(1, 2);
    rules->SetSetting(2, 3);
    rules->SetSetting(5, 4);
    rules->SetSetting(7, 6);
    rules->SetSetting(14, 5);
    rules->ReapplyAllSettings();
    EXPECT_EQ(rules->GetSetting(1), 2);
    EXPECT_EQ(rules->GetSetting(2), 3);
    EXPECT_EQ(rules->GetSetting(5), 4);
    EXPECT_EQ(rules->GetSetting(7), 6);
    EXPECT_EQ(rules->GetSetting(14), 5);
    EXPECT_EQ(tracks->mSelectedIndex, 4);
    EXPECT_FALSE(recorder.lines.empty());
}

TEST_F(GameRulesTest, NoFrontEndMeansNoBroadcastAndNoCrash) {
    // Emptying the slot is enough to cut the menus off, since broadcasts look the front end up
    // there.
    gSystemManager->SetSlot(SLOT_FRONTEND, nullptr);
    rules->SetSetting(1, 2);
    rules->ChangeSetting(2, 0);
    rules->ChangeSetting(14, 1);
    // Put back before TearDown, so the front end is destroyed with the other objects.
    gSystemManager->SetSlot(SLOT_FRONTEND, frontEnd);
    EXPECT_TRUE(recorder.lines.empty());
    // The setting is still stored; just the messages are left out.
    EXPECT_EQ(rules->GetSetting(14), 1);
}

}  // namespace
