// Player profiles, event progress and the profile file: defaults, the packed
// event records, statistics, the file round trip, the refusals and the
// atomic save.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Game/GameRulesTestSeam.h"
#include "Source/Core/Options.h"
#include "Source/Core/SystemManager.h"
#include "Source/Core/Text.h"
#include "Source/Game_Objects/car/Cars.h"
#include "tests/Source/CarTableFixture.h"
#include "Source/World/Track/TrackManager.h"
#include "nixa/file.h"
#include "nixa/filesys.h"
#include "nixa/print.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/Files.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/TempDir.h"

namespace {

using Bytes = std::vector<uint8_t>;

HardwareFacts gFacts;
// Returns a copy of gFacts on each call, so a test can change a field and have it seen the next
// time the game asks.
HardwareFacts fakeFacts() { return gFacts; }

using testsupport::ReadBytes;
using testsupport::WriteFile;

// The raw memory image of the record, which is also the layout of the file. Comparing two of these
// checks every byte, not just the fields a test thinks of.
Bytes bytesOf(const DriverProfile& p) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&p);
    return Bytes(b, b + sizeof p);
}

// Builds a small game around a temporary folder: a system manager with a car table, a track
// manager and the rules, whose mProfiles the profiles are copied from and applied to.
class ProfileTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureGameHeap(); }
    void SetUp() override {
        gFacts = HardwareFacts{};
        gFacts.cpuClock = 2000000000ull;
        gFacts.supportsDxt3 = true;
        gFacts.raceModeHasStencil = true;
        SetHardwareFactsSource(fakeFacts);
        // With all options off, a new profile gets its plain defaults; OPT_money, for one, would
        // change the starting money.
        memset(&gOptions, 0, sizeof gOptions);
        SetLanguage(0);
        dir = scratch.path();
        gSystemManager = new ("System Manager", CLASS_LEVEL) SystemManager();
        // Cars and tracks come before the rules, because the defaults of a profile are worked out
        // from both lists.
        carTable = InstallPlainCarTable(6);
        tracks = new ("TrackManager", CLASS_TRACK) TrackManager();
        gSystemManager->SetSlot(SLOT_TRACKMANAGER, tracks);
        rules = new ("GameRules", CLASS_LEVEL) GameRules();
        gSystemManager->SetSlot(SLOT_GAMERULES, rules);
        rules->Init();
    }
    void TearDown() override {
        // A test that stops on an ASSERT may leave its failing hook set, and later saves would
        // then fail as well.
        SetProfileRenameHook(nullptr);
        gSystemManager->DestroyAll();
        delete gSystemManager;
        gSystemManager = nullptr;
        SetHardwareFactsSource(nullptr);
        memset(&gOptions, 0, sizeof gOptions);
        FreeTextTable();
        EXPECT_TRUE(scratch.remove());
        // The streamed part runs only when the expectation fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(warnings.empty()) << warnings.front();
    }
    std::string path(const char* name) const { return dir + "/" + name; }
    std::set<std::string> listDir() const { return testsupport::ListVisible(dir); }
    // A profile whose every part holds something recognisable.
    static void fill(DriverProfile& p) {
        // Touches the names, statistics, both event trees, the bindings and the options, so losing
        // any of these parts in a round trip shows. Index 32 is the last event of a tree. Later
        // tests look for the 4321.
        p.SetName("Alice");
        p.SetSecondName("Alice");
        p.mProfile.mMoney = 4321;
        p.mProfile.mStats.mRacesRun = 17;
        p.mProfile.RecordBestTime(3, 2, 5000);
        p.mProfile.mChampionshipTree[4].mStatus = EVENT_AWARD1;
        p.mProfile.mPursuitTree[32].mProgress.SetRaceCount(5);
        p.mProfile.mBindingTable.mEntries[31] = {2, 3, 4, 5};
        p.mOptions.mLanguage = 0;
        p.mOptions.mLevels2[4] = 55;
    }

    testsupport::WarningCapture warnings;
    testsupport::TempDir scratch{"qrz_profile"};
    std::string dir;
    TrackManager* tracks = nullptr;
    GameRules* rules = nullptr;
    CarTable* carTable = nullptr;
};

// ---------------------------------------------------------------- defaults

TEST_F(ProfileTest, NewProfileDefaults) {
    PlayerProfile p;
    EXPECT_EQ(p.mCarUnlocked[0], 1);
    EXPECT_EQ(p.mCarUnlocked[1], 1);
    // Unlock flags lie four to a track, so track 10, variant 0 is flag 40.
    EXPECT_EQ(p.mTrackUnlocked[10 * 4 + 0], 1);
    EXPECT_EQ(p.mPursuitTree[0].mStatus, EVENT_AVAILABLE);
    EXPECT_EQ(p.mChampionshipTree[0].mStatus, EVENT_AVAILABLE);
    EXPECT_EQ(p.mPursuitTree[1].mStatus, EVENT_LOCKED);
    // Compared as one block, so the eight values must lie together in this order; the third starts
    // at -1, not 0.
    const int32_t ints[8] = {10, 0, -1, 0, 0, 0, 0, 0};
    EXPECT_EQ(memcmp(p.mOptionInts, ints, sizeof ints), 0);
    EXPECT_EQ(p.mOptionFlags[0], 1);
    EXPECT_EQ(p.mOptionFlags[1], 1);
    EXPECT_EQ(p.mMoney, 0);
    EXPECT_EQ(p.mBindingTable.mCount, 0);
    for (const BindingTable::Entry& e : p.mBindingTable.mEntries) EXPECT_EQ(e.mAxis, -1);

    DriverProfile d;
    EXPECT_EQ(d.mVersion, 224);
    EXPECT_EQ(d.mValid, 1);
    EXPECT_EQ(d.mOptions.mLanguage, 0);
    EXPECT_EQ(d.mOptions.mCamera[2], 4);
    EXPECT_EQ(d.mOptions.mLevels[3], 100);
    EXPECT_EQ(d.mOptions.mSwitches[13], 1);
}

TEST_F(ProfileTest, DefaultsUnlockWhatTheCarAndTrackListsOffer) {
    // Three changes to the lists follow, and each should show in the defaults: a locked car, a
    // disabled track variant and a larger track count.
    SetPlainCars(carTable, 8);
    carTable->FindEntry(2)->lockedByDefault = 1;
    tracks->mTrackCount = 13;
    tracks->mTracks[0].variantEnabled[1] = false;
    gOptions.flags[OPT_money] = 1;
    strcpy(gOptions.values[OPT_money], "2500");
    PlayerProfile p;
    // Car 2 was locked above, so its flag alone is 0; the other five cars are open from the start.
    const uint8_t cars[6] = {1, 1, 0, 1, 1, 1};
    EXPECT_EQ(memcmp(p.mCarUnlocked, cars, 6), 0);
    // Goes through 12 tracks of 4 variants, 48 flags. Only track 0, variant 1, disabled above,
    // stays locked.
    for (int t = 0; t < 12; ++t)
        for (int v = 0; v < 4; ++v) EXPECT_EQ(p.mTrackUnlocked[t * 4 + v], (t == 0 && v == 1) ? 0 : 1) << t << v;
    EXPECT_EQ(p.mMoney, 2500);
}

TEST_F(ProfileTest, ANewProfilesMoneyIsTheOptionsNumberHeldToWhatTheBankHolds) {
    const struct {
        // The text is read as far as it is a number, so "5x" gives 5. 3000000000 is above
        // INT32_MAX, 2147483647, and is held there; the 20-digit value does not even fit in 64
        // bits and must end at the same limit instead of wrapping.
        const char* value;
        int32_t money;
    } cases[] = {{"2500", 2500}, {"5x", 5}, {"3000000000", INT32_MAX}, {"99999999999999999999", INT32_MAX}};
    gOptions.flags[OPT_money] = 1;
    for (const auto& c : cases) {
        snprintf(gOptions.values[OPT_money], sizeof gOptions.values[0], "%s", c.value);
        PlayerProfile p;
        EXPECT_EQ(p.mMoney, c.money) << c.value;
    }
}

// ---------------------------------------------------------------- event records

TEST_F(ProfileTest, PackedFieldsTouchOnlyTheirBits) {
    // Setter and getter are member pointers, so one loop can test each packed field the same way.
    // The expected value differs from the one set where a field cannot hold it: 3 human players
    // come back as 2, and traffic 4, binary 100, keeps only its low two bits, which are 0.
    struct Field {
        const char* name;
        void (EventProgress::*set)(int);
        int (EventProgress::*get)() const;
        int value, expected;
    };
    const Field fields[] = {
        {"race count", &EventProgress::SetRaceCount, &EventProgress::GetRaceCount, 9, 9},
        {"race count low", &EventProgress::SetRaceCount, &EventProgress::GetRaceCount, 2, 2},
        {"races run", &EventProgress::SetRacesRun, &EventProgress::GetRacesRun, 5, 5},
        {"players 2", &EventProgress::SetHumanPlayers, &EventProgress::GetHumanPlayers, 2, 2},
        {"players 1", &EventProgress::SetHumanPlayers, &EventProgress::GetHumanPlayers, 1, 1},
        {"players 3", &EventProgress::SetHumanPlayers, &EventProgress::GetHumanPlayers, 3, 2},
        {"racers", &EventProgress::SetAIRacers, &EventProgress::GetAIRacers, 7, 7},
        {"cops", &EventProgress::SetAICops, &EventProgress::GetAICops, 4, 4},
        {"traffic keeps two bits", &EventProgress::SetTrafficEntries, &EventProgress::GetTrafficEntries, 4, 0},
        {"traffic level", &EventProgress::SetTrafficLevel, &EventProgress::GetTrafficLevel, 3, 3},
        {"difficulty", &EventProgress::SetDifficulty, &EventProgress::GetDifficulty, 2, 2},
        {"class", &EventProgress::SetOpponentClass, &EventProgress::GetOpponentClass, 9, 9},
    };
    // On a word of zeros a setter that sets foreign bits is caught, and on a word of ones a setter
    // that clears them.
    for (uint32_t background : {0u, 0xFFFFFFFFu}) {
        for (const Field& f : fields) {
            EventProgress e{};
            e.mPacked = background;
            EventProgress before = e;
            (e.*f.set)(f.value);
            EXPECT_EQ((e.*f.get)(), f.expected) << f.name;
            // Setting the old value back restores the word exactly.
            (e.*f.set)((before.*f.get)());
            // The old field value was just put back, so any difference left in the word must lie
            // in bits that belong to another field.
            EXPECT_EQ(e.mPacked, background) << f.name;
        }
    }
    EventProgress e{};
    e.SetAIRacers(3);
    e.SetHumanPlayers(2);
    e.SetAICops(4);
    // Racers, human players and cops together: 3 + 2 + 4 = 9.
    EXPECT_EQ(e.GetRaceSetupCount(), 9);
}

TEST_F(ProfileTest, AdvanceRaceStopsAtTheRaceCount) {
    EventProgress e{};
    e.SetRaceCount(3);
    e.AdvanceRace();
    EXPECT_EQ(e.GetRacesRun(), 0) << "not in progress";
    e.Start();
    // With a race count of 3, the third call reaches the count and ends the progress. The fourth
    // then finds the event no longer in progress and leaves the count at 3.
    const int run[] = {1, 2, 3, 3};
    const bool inProgress[] = {true, true, false, false};
    for (int i = 0; i < 4; ++i) {
        e.AdvanceRace();
        EXPECT_EQ(e.GetRacesRun(), run[i]);
        EXPECT_EQ(e.IsInProgress(), inProgress[i]);
    }
    EXPECT_TRUE(e.IsComplete());
    // Gives each kind of per-race data a value, to see which survive Clear: word A keeps its 11
    // and the race count its 3, while word B, the place, the races run and the progress all go to
    // 0.
    e.SetRaceWordA(1, 11);
    e.SetRaceWordB(1, 22);
    e.SetRacePlace(1, 0, 4);
    e.Clear();
    EXPECT_EQ(e.GetRacesRun(), 0);
    EXPECT_FALSE(e.IsInProgress());
    EXPECT_EQ(e.GetRaceWordA(1), 11);
    EXPECT_EQ(e.GetRaceWordB(1), 0);
    EXPECT_EQ(e.GetRacePlace(1, 0), 0);
    EXPECT_EQ(e.GetRaceCount(), 3);
}

TEST_F(ProfileTest, PointsPlacesAndMarks) {
    EventProgress e{};
    e.SetRaceCount(9);
    e.Start();
    // Racer 2 takes places 0, 1, ... 8 in races 0..7.
    for (int race = 0; race < 8; ++race) e.SetRacePlace(2, race, race);
    // Points are 8 minus the place, with places counted from 0: the winner gets 8 and place 7 gets
    // 1. Anything outside 0 to 7 scores nothing, as checked below.
    const int points[8] = {8, 7, 6, 5, 4, 3, 2, 1};
    for (int race = 0; race < 8; ++race) {
        EXPECT_EQ(e.GetRacePoints(2, race), points[race]) << race;
        EXPECT_FALSE(e.IsPlaceNonScoring(2, race));
    }
    EXPECT_EQ(EventProgress::PointsForPlace(8), 0);
    EXPECT_EQ(EventProgress::PointsForPlace(-1), 0);
    // Totals and place counts look only at races already run. With 3 run, racer 2 has 8 + 7 + 6 =
    // 21, though places for all eight races are stored.
    e.SetRacesRun(3);
    EXPECT_EQ(e.GetTotalPoints(2), 8 + 7 + 6);
    EXPECT_EQ(e.CountPlaces(2, 1), 1);
    EXPECT_EQ(e.CountPlaces(2, 5), 0) << "race 5 not run yet";
    // The mark goes into the current race, whose index equals the races run, here 3. A racer who
    // is out gets 72 plus his own number, so racer 5 gets 77, a value that cannot be a scoring
    // place.
    e.MarkRacerOut(5);
    EXPECT_EQ(e.GetRacePlace(5, 3), 72 + 5);
    EXPECT_TRUE(e.IsPlaceNonScoring(5, 3));
    EXPECT_EQ(e.GetRacePoints(5, 3), 0);
    EXPECT_FALSE(e.HasMark96(6));
    // Also written to race 3, but with the same value, 96, whichever racer it is for.
    e.SetMark96(6);
    EXPECT_TRUE(e.HasMark96(6));
    EXPECT_EQ(e.GetRacePlace(6, 3), 96);
}

TEST_F(ProfileTest, BadRaceCountsFromAFileStayInsideTheRecord) {
    // Races run is four bits; a file can say 15 where only 8 races exist.
    EventProgress e{};
    // Place 0 everywhere gives each race 8 points, so the total shows how many races were counted:
    // 64 for the eight that exist, where 15 would give 120.
    memset(e.mPlaces, 0, sizeof e.mPlaces);
    e.SetRacesRun(15);
    EXPECT_EQ(e.GetTotalPoints(0), 8 * 8);
    EXPECT_EQ(e.CountPlaces(0, 0), 8);
    // The current race would be number 15, past the end of the table, so neither mark may be
    // written. The loop at the end of the test finds every place still 0.
    e.MarkRacerOut(3);
    e.SetMark96(4);
    EXPECT_FALSE(e.HasMark96(4));
    // Reading a race or racer outside the table gives 255, which is no place and none of the
    // marks; writing there is ignored.
    EXPECT_EQ(e.GetRacePlace(0, 8), 255);
    EXPECT_EQ(e.GetRacePlace(24, 0), 255);
    e.SetRacePlace(24, 0, 1);
    e.SetRacePlace(0, -1, 1);
    for (const auto& race : e.mPlaces)
        for (uint8_t place : race) EXPECT_EQ(place, 0);
}

TEST_F(ProfileTest, RaceSetupWordsRoundTrip) {
    EventProgress e{};
    // Seven words go into one packed number. Word 3 goes in as 0 and comes back as 1, so the
    // result is not simply an echo of the input.
    const int32_t in[7] = {11, 3, 9, 0, 1, 0, 0};
    e.SetRaceSetup(7, in);
    int32_t out[7];
    e.GetRaceSetup(7, out);
    const int32_t expected[7] = {11, 3, 9, 1, 1, 0, 0};
    EXPECT_EQ(memcmp(out, expected, sizeof out), 0);
    EXPECT_EQ(e.GetRaceTrack(7), 11);
    // The track sits in the lowest bits, the next two words start at bits 5 and 8, and word 4 is
    // bit 12: 11 + 96 + 2304 + 4096 = 6507.
    EXPECT_EQ(e.mRaceSetup[7], 11 | 3 << 5 | 9 << 8 | 1 << 12);
    // Sets word 5 in place of word 4, to show that the two flags are kept apart.
    const int32_t flag13[7] = {1, 0, 2, 0, 0, 1, 0};
    e.SetRaceSetup(0, flag13);
    e.GetRaceSetup(0, out);
    EXPECT_EQ(out[4], 0);
    EXPECT_EQ(out[5], 1);
    e.SetRaceSetup(8, in);  // ignored
    // Races are numbered 0 to 7, so the write above has no effect, and reading race 8 gives 0.
    EXPECT_EQ(e.GetRaceTrack(8), 0);
}

TEST_F(ProfileTest, GridRecordsKeepTheEntryFields) {
    EventProgress e{};
    RaceEntry in;
    in.Reset();
    in.mHuman = 0;
    in.mRemote = 1;
    in.mCop = 1;
    in.mNotCop = 0;
    in.mTraffic = 1;
    in.mFlagValue = 1;
    in.mProtoId = 44;
    in.mCarId = 5;
    in.mStartPosition = 6;
    in.mColour = 0x123456;
    in.mProtoValue = -7;
    e.SetGridEntry(3, in);
    // The four flags set to 1 give 2, 4, 16 and 32. Above them the prototype starts at bit 6, the
    // car at bit 12 and the start position at bit 18: 54 + 2816 + 20480 + 1572864 = 1596214. The
    // colour and the prototype value are not part of this word.
    EXPECT_EQ(e.mGrid[3].mPacked, 2u | 4u | 16u | 32u | 44u << 6 | 5u << 12 | 6u << 18);

    RaceEntry out;
    out.Reset();
    // Both differ from what was stored, 1 and 6, so the checks below can tell whether reading the
    // record overwrites them. It must not: these two belong to the entry being filled.
    out.mRemote = 0;
    out.mStartPosition = 2;
    e.GetGridEntry(3, &out);
    EXPECT_EQ(out.mHuman, 0);
    EXPECT_EQ(out.mCop, 1);
    EXPECT_EQ(out.mNotCop, 0);
    EXPECT_EQ(out.mTraffic, 1);
    EXPECT_EQ(out.mFlagValue, 1);
    EXPECT_EQ(out.mProtoId, 44);
    EXPECT_EQ(out.mCarId, 5);
    EXPECT_EQ(out.mColour, 0x123456);
    EXPECT_EQ(out.mProtoValue, -7);
    EXPECT_EQ(out.mRemote, 0) << "kept";
    EXPECT_EQ(out.mStartPosition, 2) << "kept";

    // A car or prototype of none comes back as none.
    in.mCarId = -1;
    in.mProtoId = -1;
    e.SetGridEntry(4, in);
    e.GetGridEntry(4, &out);
    EXPECT_EQ(out.mCarId, -1);
    EXPECT_EQ(out.mProtoId, -1);
    // Slots 24 and -1 lie outside the grid. Nothing is expected of the result; the calls only have
    // to return without harm.
    e.SetGridEntry(24, in);
    e.GetGridEntry(-1, &out);
}

TEST_F(ProfileTest, ValuesSnapshotPutsTheValuesBack) {
    EventProgress e{};
    for (int r = 0; r < kEventRacers; ++r) {
        e.SetRaceWordA(r, 100 + r);
        e.SetRaceWordB(r, 200 + r);
    }
    e.SaveValuesToSnapshot();
    // Changes the first word of one kind and the last of the other, so a restore that skips an end
    // of either array is caught. Racer 23 gets back 200 + 23 = 223.
    e.SetRaceWordA(0, 1);
    e.SetRaceWordB(23, 1);
    e.RestoreValuesFromSnapshot();
    EXPECT_EQ(e.GetRaceWordA(0), 100);
    EXPECT_EQ(e.GetRaceWordB(23), 223);
    EXPECT_EQ(e.GetRaceWordA(24), 0);
}

TEST_F(ProfileTest, EventTreesAndAwards) {
    PlayerProfile p;
    // Mode 2 picks the pursuit tree and mode 4 the championship tree, each with events 0 to 32. An
    // index outside that range, or another mode, gives null.
    EXPECT_EQ(p.GetEventRecord(2, 0), &p.mPursuitTree[0]);
    EXPECT_EQ(p.GetEventRecord(4, 32), &p.mChampionshipTree[32]);
    EXPECT_EQ(p.GetEventRecord(2, 33), nullptr);
    EXPECT_EQ(p.GetEventRecord(2, -1), nullptr);
    EXPECT_EQ(p.GetEventRecord(3, 0), nullptr);
    p.mPursuitTree[3].mStatus = EVENT_AWARD2;
    p.mPursuitTree[4].mStatus = EVENT_AWARD2;
    p.mChampionshipTree[4].mStatus = EVENT_AWARD2;
    EXPECT_EQ(p.CountEventsWithStatus(2, EVENT_AWARD2), 2);
    EXPECT_EQ(p.CountEventsWithStatus(4, EVENT_AWARD2), 1);
    // Of the 33 pursuit events one starts available and two were set to an award above, which
    // leaves 30 locked.
    EXPECT_EQ(p.CountEventsWithStatus(2, EVENT_LOCKED), 30);
    // Pairs of status and award. Statuses 3, 4 and 5 give awards 0, 1 and 2; for the others
    // GetAward returns false and leaves the caller's variable alone, which is why it starts at -1.
    const int statuses[][2] = {{0, -1}, {1, -1}, {2, -1}, {3, 0}, {4, 1}, {5, 2}, {6, -1}};
    for (const auto& s : statuses) {
        EventRecord r{};
        r.mStatus = s[0];
        int award = -1;
        EXPECT_EQ(r.GetAward(&award), s[1] >= 0) << s[0];
        EXPECT_EQ(award, s[1]) << s[0];
    }
}

TEST_F(ProfileTest, StatisticsKeepBestsAndTotals) {
    PlayerProfile p;
    // Each pair is a time offered and the best expected after it. Zero and negative times are not
    // results and are ignored, 6000 is slower than 5000, and 4000 replaces it.
    const int32_t times[][2] = {{5000, 5000}, {0, 5000}, {-3, 5000}, {6000, 5000}, {4000, 4000}};
    for (const auto& t : times) {
        p.RecordBestTime(11, 5, t[0]);
        EXPECT_EQ(p.GetBestTime(11, 5), t[1]) << t[0];
    }
    // Track 12, kind 6 and track -1 are each just outside the table of 12 tracks by 6 kinds, so
    // nothing may be recorded.
    p.RecordBestTime(12, 0, 10);
    p.RecordBestTime(0, 6, 10);
    p.RecordBestTime(-1, 0, 10);
    EXPECT_EQ(p.GetBestTime(12, 0), 0);
    // The best time of track 11, kind 5 is the last of the 72.
    int32_t last;
    // Pins the place in the record: track 11, kind 5 is entry 11 * 6 + 5 = 71, four bytes each, so
    // it lies at 716 + 284 = 1000. Moving a field in front of it would make older files
    // unreadable.
    memcpy(&last, reinterpret_cast<const uint8_t*>(&p) + 716 + 71 * 4, 4);
    EXPECT_EQ(last, 4000);

    p.SetStatPairA(2, 90, 4);
    p.SetStatPairB(2, 7, 7);
    // Whole-number division: 90 over 4 gives 22. A count of 0, as for index 3, gives 0 instead of
    // a division by zero, and so does index 16, outside the table.
    EXPECT_EQ(p.AverageOfTotals(2), 22);
    EXPECT_EQ(p.AverageOfTotals(3), 0) << "count 0";
    EXPECT_EQ(p.AverageOfTotals(16), 0);
    EXPECT_EQ(p.mStats.mPairBTotals[2], 7);

    // The best for index 1 stays at 300, since 500 is higher and 0 is not a result. The sum takes
    // the third number of each call, even for index 99, which has no best to keep: 10 + 5 + 5 + 1
    // = 21.
    p.AddRaceTotals({1, 300, 10});
    p.AddRaceTotals({1, 500, 5});
    p.AddRaceTotals({1, 0, 5});
    p.AddRaceTotals({99, 100, 1});
    EXPECT_EQ(p.mStats.mRaceTotalBests[1], 300);
    EXPECT_EQ(p.mStats.mRaceTotalSum, 21);
}

// ---------------------------------------------------------------- the file

TEST_F(ProfileTest, SaveThenLoadGivesTheSameRecord) {
    DriverProfile p;
    fill(p);
    const std::string name = path("Alice.sav");
    ASSERT_TRUE(p.Save(name.c_str()));
    const Bytes file = ReadBytes(name);
    ASSERT_EQ(file.size(), size_t(kProfileFileSize));
    // Compared with p after the save, so the checksum in the file must also have been set in the
    // record in memory.
    EXPECT_EQ(file, bytesOf(p));
    uint32_t version, valid;
    // Read by fixed offset and not through the struct, so a change in the layout fails here even
    // if saving and loading still agree with each other.
    memcpy(&version, file.data() + 44696, 4);
    memcpy(&valid, file.data() + 44704, 4);
    EXPECT_EQ(version, 224u);
    EXPECT_EQ(valid, 1u);

    DriverProfile q;
    EXPECT_TRUE(q.Load(name.c_str()));
    EXPECT_TRUE(q.IsValid());
    // Covers the checksum and the flags too, so loading must not alter anything it reads from a
    // good file.
    EXPECT_EQ(bytesOf(q), bytesOf(p));
    EXPECT_STREQ(q.GetName(), "Alice");
    EXPECT_EQ(listDir(), std::set<std::string>{"Alice.sav"}) << "no temporary file is left";
}

// The checksum is the common CRC-32 over the record with the field as 0.
TEST_F(ProfileTest, ChecksumIsTheCommonCrc32) {
    DriverProfile p;
    // The reference value is worked out with the checksum field at 0, as the record has to be seen
    // while its own checksum is computed.
    p.mChecksum = 0;
    const Bytes b = bytesOf(p);
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t byte : b) {
        crc ^= byte;
        // One bit per step: 0 minus the low bit is all ones when that bit is set and 0 otherwise,
        // so the polynomial is applied only when a 1 is shifted out.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    // Junk in the field must make no difference, or a loaded record could never match the checksum
    // it carries.
    p.mChecksum = 0x12345678u;
    EXPECT_EQ(p.ComputeChecksum(), crc ^ 0xFFFFFFFFu);
}

TEST_F(ProfileTest, DamagedFilesAreRefused) {
    DriverProfile good;
    fill(good);
    ASSERT_TRUE(good.Save(path("good.sav").c_str()));
    const Bytes original = ReadBytes(path("good.sav"));

    struct Case {
        const char* name;
        Bytes bytes;
    };
    std::vector<Case> cases;
    // Positions spread from the first byte to the last, 44707, so a checksum that left out a part
    // of the record or its closing fields would let one of these through.
    for (size_t offset : {size_t(0), size_t(1800), size_t(23208), size_t(44520), size_t(44600), size_t(44697),
                          size_t(44701), size_t(44707)}) {
        Bytes b = original;
        // Flips a single bit, the smallest damage possible.
        b[offset] ^= 0x01;
        cases.push_back({"changed byte", b});
    }
    Bytes shorter(original.begin(), original.end() - 1);
    cases.push_back({"44,707 bytes", shorter});
    Bytes longer = original;
    longer.push_back(0);
    cases.push_back({"44,709 bytes", longer});
    cases.push_back({"empty", Bytes{}});
    // Just outside the accepted range of 222 to 224 on both sides, and far outside it. The
    // checksum is worked out after the version is changed, so the version alone can be the reason
    // for the refusal.
    for (int32_t version : {221, 225, 0, -1}) {
        DriverProfile p;
        fill(p);
        p.mVersion = version;
        p.mChecksum = p.ComputeChecksum();
        cases.push_back({"version", bytesOf(p)});
    }

    for (const Case& c : cases) {
        ASSERT_TRUE(WriteFile(path("bad.sav"), c.bytes));
        DriverProfile q;
        EXPECT_FALSE(q.Load(path("bad.sav").c_str())) << c.name;
        EXPECT_FALSE(q.IsValid()) << c.name;
        EXPECT_EQ(q.mValid, 0) << c.name;
        // A file of the wrong size must not be copied even in part. For files of the right size
        // the contents after a refusal are left open; only the cleared valid flag counts.
        if (c.bytes.size() != size_t(kProfileFileSize)) {
            // Ignored entirely: the defaults stay.
            DriverProfile expected;
            expected.mValid = 0;
            EXPECT_EQ(bytesOf(q), bytesOf(expected)) << c.name;
        }
        // A refused profile changes nothing in the game.
        const PlayerProfile before = rules->mProfiles[0];
        // The cleared valid flag from the failed load has to be enough to stop this; the
        // comparison below proves that no byte of the player's profile moved.
        EXPECT_FALSE(q.ApplyToGame(0)) << c.name;
        EXPECT_EQ(memcmp(&before, &rules->mProfiles[0], sizeof before), 0) << c.name;
    }
    DriverProfile missing;
    EXPECT_FALSE(missing.Load(path("missing.sav").c_str()));
    EXPECT_EQ(missing.mValid, 0);
}

TEST_F(ProfileTest, OlderVersionsWithAGoodChecksumAreAccepted) {
    for (int32_t version : {222, 223, 224}) {
        DriverProfile p;
        fill(p);
        p.mVersion = version;
        p.mValid = 1;
        // Worked out last, because it covers the version and the valid flag set just above.
        p.mChecksum = p.ComputeChecksum();
        ASSERT_TRUE(WriteFile(path("old.sav"), bytesOf(p)));
        DriverProfile q;
        EXPECT_TRUE(q.Load(path("old.sav").c_str())) << version;
        // Loading keeps the version found in the file and does not raise it to 224.
        EXPECT_EQ(q.mVersion, version);
    }
}

// Stands in for the last step of a save, where the finished temporary file takes the real name,
// and reports failure without touching either file.
bool failingRename(const char*, const char*) { return false; }

TEST_F(ProfileTest, AnInterruptedSaveLeavesTheOldFile) {
    DriverProfile old;
    fill(old);
    const std::string name = path("Alice.sav");
    ASSERT_TRUE(old.Save(name.c_str()));
    const Bytes before = ReadBytes(name);

    DriverProfile changed;
    fill(changed);
    // Makes the new record differ from the saved one, so the old contents can be told from the
    // new.
    changed.mProfile.mMoney = 1;
    SetProfileRenameHook(failingRename);
    EXPECT_FALSE(changed.Save(name.c_str()));
    SetProfileRenameHook(nullptr);
    EXPECT_EQ(ReadBytes(name), before);
    EXPECT_EQ(listDir(), std::set<std::string>{"Alice.sav"}) << "the temporary file is removed";

    // A temporary name that cannot be written (a folder in its way) fails too.
    ASSERT_EQ(mkdir((name + ".tmp").c_str(), 0755), 0);
    // Here the save fails earlier than above, before there is anything to rename, and the old file
    // must be just as untouched.
    EXPECT_FALSE(changed.Save(name.c_str()));
    EXPECT_EQ(ReadBytes(name), before);
    // The folder has to go, or the last save below would still find its temporary name taken.
    rmdir((name + ".tmp").c_str());

    // With the rename back the save goes through.
    EXPECT_TRUE(changed.Save(name.c_str()));
    DriverProfile q;
    ASSERT_TRUE(q.Load(name.c_str()));
    EXPECT_EQ(q.mProfile.mMoney, 1);
}

TEST_F(ProfileTest, SaveIntoAMissingFolderFails) {
    DriverProfile p;
    // The folder is not created on the way. An empty or null name is refused with the same false.
    EXPECT_FALSE(p.Save(path("no/such/folder/p.sav").c_str()));
    EXPECT_FALSE(p.Save(""));
    EXPECT_FALSE(p.Save(nullptr));
}

TEST_F(ProfileTest, SaveFindsTheFileWhateverItsCase) {
    DriverProfile p;
    fill(p);
    ASSERT_TRUE(p.Save(path("Bob.sav").c_str()));
    p.mProfile.mMoney = 99;
    // Overwrites the file saved above instead of making a second one beside it, and the spelling
    // on disk stays as first written. The 99 read back at the end proves that this save reached
    // that file.
    ASSERT_TRUE(p.Save(path("BOB.SAV").c_str()));
    EXPECT_EQ(listDir(), std::set<std::string>{"Bob.sav"});
    DriverProfile q;
    ASSERT_TRUE(q.Load(path("bob.sav").c_str()));
    EXPECT_EQ(q.mProfile.mMoney, 99);
}

TEST_F(ProfileTest, ASavedProfileIsFoundInAnyCaseRightAway) {
    // The folder's listing is known before the file exists.
    EXPECT_FALSE(FILE_exists(path("carol.sav").c_str()));
    DriverProfile p;
    fill(p);
    ASSERT_TRUE(p.Save(path("Carol.sav").c_str()));
    // The earlier look found nothing, so this works only if saving also makes the new file known
    // to the folder's listing.
    EXPECT_TRUE(FILE_exists(path("CAROL.SAV").c_str()));
    DriverProfile q;
    ASSERT_TRUE(q.Load(path("carol.SAV").c_str()));
    EXPECT_EQ(q.mProfile.mMoney, 4321);
    EXPECT_EQ(listDir(), std::set<std::string>{"Carol.sav"});
}

// ---------------------------------------------------------------- the game

TEST_F(ProfileTest, CopyFromAndApplyToGame) {
    rules->mProfiles[1].mMoney = 700;
    rules->SetSetting(kSettingMenuMusicVolume, 33);
    DriverProfile p;
    // Takes the player's profile and also the current settings: the music volume of 33 arrives as
    // the first level.
    p.CopyFromGame(1);
    EXPECT_EQ(p.mProfile.mMoney, 700);
    EXPECT_EQ(p.mOptions.mLevels[0], 33);
    p.CopyFromGame(7);  // counts as player 0
    EXPECT_EQ(p.mProfile.mMoney, rules->mProfiles[0].mMoney);

    DriverProfile q;
    fill(q);
    q.mOptions.mLevels[0] = 12;
    // Saving is what gives the record a matching checksum. Applying checks it, as the unsaved
    // profile at the end shows, so the save cannot be left out.
    ASSERT_TRUE(q.Save(path("q.sav").c_str()));
    EXPECT_TRUE(q.ApplyToGame(1));
    EXPECT_EQ(rules->mProfiles[1].mMoney, 4321);
    EXPECT_EQ(rules->GetSetting(kSettingMenuMusicVolume), 12);
    // A player number out of range counts as player 0, below zero as well as above the last.
    EXPECT_TRUE(q.ApplyToGame(-3));
    EXPECT_EQ(rules->mProfiles[0].mMoney, 4321);

    DriverProfile unsaved;  // never checksummed
    EXPECT_FALSE(unsaved.ApplyToGame(0));
}

TEST_F(ProfileTest, ApplyingClampsDetailToTheHardware) {
    struct Case {
        bool bit0, bit1, stencil;
        int want32, want33, want34;
        int got32, got33, got34;
    };
    // Three settings asked for and the three expected. The first row takes 4, 4, 4 down to 2, 3, 3
    // and the second to 3, 4, 4. The last row has the limits of the first but asks for 1, 2, 3,
    // which fit, so nothing is raised or lowered.
    const Case cases[] = {
        {true, true, false, 4, 4, 4, 2, 3, 3},
        {false, false, true, 4, 4, 4, 3, 4, 4},
        {true, true, false, 1, 2, 3, 1, 2, 3},
    };
    for (const Case& c : cases) {
        gFacts.noRenderTargetTextures = c.bit0;
        gFacts.noAdditiveBlend = c.bit1;
        gFacts.raceModeHasStencil = c.stencil;
        DriverProfile p;
        // Switches 3, 4 and 5 hold the track, car and effects detail, in the order in which they
        // are checked below.
        p.mOptions.mSwitches[3] = c.want32;
        p.mOptions.mSwitches[4] = c.want33;
        p.mOptions.mSwitches[5] = c.want34;
        ASSERT_TRUE(p.Save(path("d.sav").c_str()));
        ASSERT_TRUE(p.ApplyToGame(0));
        EXPECT_EQ(rules->GetSetting(kSettingTrackDetail), c.got32);
        EXPECT_EQ(rules->GetSetting(kSettingCarDetail), c.got33);
        EXPECT_EQ(rules->GetSetting(kSettingEffectsDetail), c.got34);
    }
}

// The texts come from a table by hand: offsets, then each text.
bool installTexts(const char* first) {
    std::vector<uint8_t> b(kTextOffsetTableSize, 0);
    for (int i = 1; i < kTextKeyCount; ++i) {
        // Taken before the text is added, so it is the place where that text will begin. Key 1
        // starts right after the offset table, and with "Start" key 2 follows six bytes later,
        // counting the closing zero.
        const uint32_t off = uint32_t(b.size());
        memcpy(b.data() + size_t(i) * 4, &off, 4);
        // Only key 1 gets a text; the others are empty, just the closing zero. Key 0 is skipped
        // and keeps offset 0.
        if (i == 1) b.insert(b.end(), first, first + strlen(first));
        b.push_back(0);
    }
    uint8_t* block = static_cast<uint8_t*>(FILESYS_alloc("texts", int32_t(b.size()), 0));
    // Copied into a block of its own, because the vector is gone when this function returns and
    // the installed table must outlive it.
    memcpy(block, b.data(), b.size());
    return InstallTextTable(block, uint32_t(b.size()), false, "texts");
}

TEST_F(ProfileTest, ApplyingAnotherLanguageReloadsTheTexts) {
    // Language 0 is the one SetUp chose, so applying it changes nothing; 2 is a real change and
    // drops the table.
    for (int language : {0, 2}) {
        ASSERT_TRUE(installTexts("Start"));
        DriverProfile p;
        p.mOptions.mLanguage = language;
        ASSERT_TRUE(p.Save(path("l.sav").c_str()));
        ASSERT_TRUE(p.ApplyToGame(0));
        EXPECT_EQ(rules->GetSetting(kSettingLanguage), language);
        const char* text = static_cast<const char*>(GetText(1));
        if (language == 0) {
            ASSERT_NE(text, nullptr);
            EXPECT_STREQ(text, "Start") << "same language: the table stays";
        } else {
            EXPECT_EQ(text, nullptr) << "the table was freed and no file of that language exists here";
        }
        FreeTextTable();
    }
}

// A tournament lives in player 1's profile, so saving the profile saves it.
TEST_F(ProfileTest, TournamentProgressTravelsWithTheProfile) {
    // Mode 4 with event 7 makes the current progress the one in championship event 7 of player 0's
    // profile, as the pointer check near the end confirms.
    rules->SetSetting(kSettingGameMode, 4);
    rules->mCurrentEvent = 7;
    EventProgress* e = rules->GetCurrentEventProgress();
    e->SetRaceCount(4);
    e->Start();
    // Place 2 is worth 8 - 2 = 6 points. They count only because AdvanceRace then marks race 0 as
    // run, which gives the total of 6 expected after loading.
    e->SetRacePlace(0, 0, 2);
    e->AdvanceRace();
    RaceEntry entry;
    entry.Reset();
    entry.mCarId = 3;
    entry.mProtoId = 12;
    e->SetGridEntry(5, entry);
    rules->mProfiles[0].mChampionshipTree[7].mStatus = EVENT_AVAILABLE;

    DriverProfile p;
    p.CopyFromGame(0);
    ASSERT_TRUE(p.Save(path("t.sav").c_str()));

    // Wipes the progress from the game, so whatever is found after applying can only have come
    // from the file.
    rules->mProfiles[0] = PlayerProfile();
    EXPECT_FALSE(rules->GetCurrentEventProgress()->IsInProgress());
    DriverProfile q;
    ASSERT_TRUE(q.Load(path("t.sav").c_str()));
    ASSERT_TRUE(q.ApplyToGame(0));
    EventProgress* back = rules->GetCurrentEventProgress();
    EXPECT_EQ(back, &rules->mProfiles[0].mChampionshipTree[7].mProgress);
    EXPECT_TRUE(back->IsInProgress());
    EXPECT_EQ(back->GetRacesRun(), 1);
    EXPECT_EQ(back->GetRaceCount(), 4);
    EXPECT_EQ(back->GetTotalPoints(0), 6);
    RaceEntry out;
    out.Reset();
    back->GetGridEntry(5, &out);
    EXPECT_EQ(out.mCarId, 3);
    EXPECT_EQ(out.mProtoId, 12);
}

TEST_F(ProfileTest, NamesAreCutToTwentyFiveCharacters) {
    DriverProfile p;
    // Thirty characters go in; the first 25, A to Y, are kept and the last five dropped.
    p.SetName("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123");
    EXPECT_STREQ(p.GetName(), "ABCDEFGHIJKLMNOPQRSTUVWXY");
    p.SetSecondName("Bee");
    EXPECT_STREQ(p.mProfile.mSecondName, "Bee");
    // A null name counts as an empty one and replaces the name set before.
    p.SetName(nullptr);
    EXPECT_STREQ(p.GetName(), "");
}

}  // namespace
