// The police radio's scripts: which events speech asks the phrase engine
// for, with which value words, for known radio calls and pursuit states; the
// units' words, the repeat variant, the mute after the arrest, and the bank
// slots the loader fills from the speech directory archive.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Source/AI/AISystem.h"
#include "Source/AI/Pursuit/Pursuit.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/GameClock.h"
#include "nixa/memory.h"
#include "tests/Source/Audio/AudioTestEnv.h"
#include "tests/Source/SpeechRecorder.h"
#include "tools/formats/viv.h"
#include "tests/support/FakeCarEntity.h"

namespace {

// One bit per unit, indexed by unit, so unit 1's word is 2 and unit 3's is 8. Both tables hold the
// same six values, which keeps an expected word the same whichever of the two a script reads.
const int32_t kWordsA[6] = {1, 2, 4, 8, 16, 32};
const int32_t kWordsB[6] = {1, 2, 4, 8, 16, 32};
// Out of step with the unit words on purpose of comparison: for units 0, 1 and 3 the sign differs
// from the word, so a swapped pair fails a test; for unit 2 both are 4. The table has four entries
// against six words, so units 4 and 5 have words but no sign.
const int32_t kCallSigns[4] = {2, 8, 4, 32};

// Puts known words and call signs into the game's global tables for one test and hands the old
// contents back afterwards, so expected values can be written as plain numbers.
class SpeechRadio : public AudioEnv {
protected:
    void SetUp() override {
        AudioEnv::SetUp();
        // The old contents have to be copied out before the three copies below overwrite them;
        // TearDown has no other source to restore from.
        memcpy(savedA, gUnitWordsA, sizeof savedA);
        memcpy(savedB, gUnitWordsB, sizeof savedB);
        memcpy(savedSigns, gUnitCallSigns, sizeof savedSigns);
        memcpy(gUnitWordsA, kWordsA, sizeof kWordsA);
        memcpy(gUnitWordsB, kWordsB, sizeof kWordsB);
        memcpy(gUnitCallSigns, kCallSigns, sizeof kCallSigns);
        // A clock well above zero lets tests place a pursuit's start in the past, such as SimTick
        // - 601, without going negative.
        SimTick = 10000;
    }
    void TearDown() override {
        memcpy(gUnitWordsA, savedA, sizeof savedA);
        memcpy(gUnitWordsB, savedB, sizeof savedB);
        memcpy(gUnitCallSigns, savedSigns, sizeof savedSigns);
        // The slots are static and outlive the fixture, so a bank loaded by one test would still
        // be there in the next. They are emptied while the base environment is still up.
        Speech::ClearBankSlots();
        AudioEnv::TearDown();
    }
    // One radio call with the words that matter here.
    void Call(int type, int unit, int flags = 0, int offence = 0, int speed = 0, int extra = 2, int location = -1) {
        // The default location -1 selects a script's form without a place: type 4 says 172 and 171
        // with it, but 35 and 71 for location 7.
        speech->PlayEvent(type, unit, flags, offence, speed, extra, location);
    }
    // A fresh stream of sound's dice, n draws in.
    static void Dice(int n) {
        // Clearing the flag restarts the stream at the next draw, so two calls with the same n
        // leave the same number next in line. With n = 0 that is the stream's first number.
        audio::gAudio.randomSeeded = false;
        for (int i = 0; i < n; ++i) audio::Random();
    }

    int32_t savedA[6], savedB[6], savedSigns[4];
};

// The first seven fields follow the parameter order of Call. Empty events mean the call must stay
// silent, and first is then not looked at; an empty first beside an event means that event carries
// no value words.
struct ScriptCase {
    int type, unit, flags, offence, speed, extra, location;
    std::vector<int> events;       // in order, without clicks and sign-offs
    std::vector<int32_t> first;    // the first event's value words
};

// Runs each row on twelve different dice positions, so a row may only list what no draw can
// change. In the first row, type 6 from unit 1 must ask for event 33 with the unit's word 2, its
// call sign 8 and variant 1.
TEST_F(SpeechRadio, EachScriptAsksForItsEventsWhateverTheDice) {
    // Unit 1: call sign 8, words 2; unit 3: call sign 32, words 8.
    const ScriptCase cases[] = {
        {6, 1, 0, 0, 0, 2, -1, {33}, {2, 8, 1}},
        {0, 1, 0, 0, 0, 2, 234, {41}, {2, 8, 1}},        // 234 is no location
        {0, 1, 0, 0, 0, 2, 5, {42}, {5, 8, 2, 1}},
        {1, 1, 0x2000, 0, 50, 2, -1, {7}, {2, 8}},       // a slow speeder: every branch says 7
        {5, 1, 0, 0, 0, 2, -1, {34}, {2, 8, 2}},
        {8, 1, 0, 0, 0, 2, -1, {63}, {2, 8, 1}},
        {9, 1, 0, 0, 0, 2, -1, {187}, {2, 8, 1}},
        {11, 1, 0, 0, 0, 2, -1, {58}, {2, 8, 1}},
        {13, 0, 0, 0, 0, 2, -1, {53}, {1, 2, 1}},
        {14, 1, 0, 0, 0, 2, -1, {202}, {2}},
        {15, 1, 0, 0, 0, 2, -1, {72}, {}},
        {20, 1, 0, 0, 0, 2, -1, {37}, {2, 8, 2}},
        {21, 1, 0, 0, 0, 2, -1, {31}, {1, 2, 8}},
        {22, 1, 0, 0, 0, 2, -1, {201}, {2}},
        {23, 1, 0, 0, 0, 2, -1, {219}, {}},
        {25, 1, 0, 0, 0, 2, -1, {19}, {4, 32, 2}},       // the free unit 2 (units 0 and 1 speak)
        {26, 1, 0, 0, 0, 2, -1, {103}, {}},
        {27, 1, 0, 0, 0, 2, -1, {206}, {}},
        {28, 1, 0, 0, 0, 2, -1, {32}, {1, 2, 8}},
        {29, 1, 0, 0, 0, 2, -1, {}, {}},                 // past the scripts: silence
        {-1, 1, 0, 0, 0, 2, -1, {}, {}},
    };
    for (const ScriptCase& c : cases)
        for (int dice = 0; dice < 12; ++dice) {
            // A new recorder for each run keeps the requests of earlier runs out of the
            // comparison.
            SpeechRecorder rec(speech);
            // Units 0 and 1 are pinned as the speaking ones because some scripts look for a free
            // unit; the type 25 row depends on it.
            speech->mUnit[0] = 0;
            speech->mUnit[1] = 1;
            // Forgets who spoke last. SimTick stands still here, so without this the second run
            // for a unit would count as a repeat and carry variant 2 where the table expects 1.
            speech->mLastUnit = -1;
            Dice(dice);
            Call(c.type, c.unit, c.flags, c.offence, c.speed, c.extra, c.location);
            EXPECT_EQ(c.events, rec.Events()) << "type " << c.type << " dice " << dice;
            // A silent case has no first event, and the lookup below would index an empty vector.
            if (c.events.empty()) continue;
            const SpeechRecorder::Request* r = rec.Find(c.events[0]);
            ASSERT_NE(nullptr, r);
            EXPECT_EQ(c.first, r->values) << "type " << c.type << " dice " << dice;
        }
}

// The scripts that branch on the call's chance (its first draw of sound's
// dice): for each fresh stream the chance is read ahead, and the script must
// take the branch that chance and the call's words pick.
TEST_F(SpeechRadio, BranchingScriptsFollowTheCallsChance) {
    // The expected event is a function of the chance, which runs from 0 to 99. For "fast with
    // words", 71 to 99 gives 15, 0 to 30 gives 16 and 31 to 70 gives 17. The lambdas capture
    // nothing, which is what lets them convert to a plain function pointer.
    struct BranchCase {
        const char* what;
        int type, flags, offence, speed;
        int (*expected)(int chance);  // the one event the branch says first
    };
    const BranchCase cases[] = {
        {"first cop, slow, no words", 1, 0, 0, 50, [](int) { return 7; }},
        {"first cop, fast, no words", 1, 0, 0, 150, [](int) { return 15; }},
        {"first cop, offence and car",
         1, 4, 0x40, 80, [](int a) { return a > 80 ? 15 : a <= 30 ? 16 : 17; }},
        {"first cop, fast with words",
         1, 4, 0x40, 120, [](int a) { return a > 70 ? 15 : a <= 30 ? 16 : 17; }},
        {"first cop, an offence alone", 1, 4, 0, 20, [](int a) { return a > 80 ? 7 : 16; }},
        {"first cop, speeding alone", 1, 0x2000, 0x40, 90, [](int a) { return a > 80 ? 15 : 17; }},
        {"another cop, fast", 2, 4, 0x40, 120, [](int a) { return a > 70 ? 15 : 199; }},
        {"another cop, no car word", 2, 4, 0, 120, [](int) { return 15; }},
        {"another cop, slow", 2, 0, 0x40, 10, [](int) { return 7; }},
        {"announced", 3, 0, 0, 0, [](int) { return 11; }},
        {"lost, car word", 12, 0, 0x40, 0, [](int a) { return a > 50 ? 188 : 178; }},
        {"lost, no car word", 12, 0, 0, 0, [](int) { return 178; }},
        {"another unit's status", 24, 0, 0, 0, [](int a) { return a > 70 ? 25 : a > 25 ? 23 : 28; }},
    };
    for (const BranchCase& c : cases)
        for (int dice = 0; dice < 24; ++dice) {
            Dice(dice);
            // Takes the draw the script is going to make. With dice = 3, three numbers are thrown
            // away and the fourth becomes the chance.
            const int chance = int(audio::Random() % 100);
            SpeechRecorder rec(speech);
            speech->mUnit[0] = 0;
            speech->mUnit[1] = 1;
            speech->mLastUnit = -1;
            // Rewinds to the same position, so the script's first draw repeats the number read
            // above. It must come right before the call: any draw in between would shift the
            // script to another chance.
            Dice(dice);
            Call(c.type, 1, c.flags, c.offence, c.speed);
            const std::vector<int> events = rec.Events();
            // Has to stop the test on silence, since the next check reads the first event.
            ASSERT_FALSE(events.empty()) << c.what << " dice " << dice;
            EXPECT_EQ(c.expected(chance), events[0]) << c.what << " chance " << chance;
            // The announcement's second event hangs on the same chance: 86 from 51 up, 85 up to
            // 50. It is checked only when the script asked for a second event.
            if (c.type == 3 && events.size() > 1) EXPECT_EQ(chance > 50 ? 86 : 85, events[1]) << chance;
        }
}

// Each of the four types appears with location 7 and with none, and the two forms share no first
// event.
TEST_F(SpeechRadio, TheLocationScriptsPairTheirCalls) {
    const struct {
        int type, location;
        std::vector<int> events;
    } cases[] = {
        {4, 7, {35, 71}}, {4, -1, {172, 171}}, {17, 7, {40, 170}}, {17, -1, {173, 73}},
        {18, 7, {38, 170}}, {18, -1, {174, 73}}, {19, 7, {39, 170}}, {19, -1, {175, 73}},
    };
    for (const auto& c : cases) {
        SpeechRecorder rec(speech);
        Call(c.type, 1, 0, 0, 0, 2, c.location);
        EXPECT_EQ(c.events, rec.Events()) << c.type << " " << c.location;
        // With a place, the second event carries the location as its only word: type 4 at location
        // 7 asks for 35, then for 71 with {7}.
        if (c.location != -1) EXPECT_EQ(std::vector<int32_t>{c.location}, rec.Find(c.events[1])->values);
    }
}

// A unit index past a table's end names no unit: the call is still made,
// with a 0 word, and nothing is read outside the tables.
TEST_F(SpeechRadio, UnitIndexesPastTheTablesGiveNoWord) {
    // The script picks between two units by the dice, so several positions are tried and either
    // result is accepted below.
    for (int dice = 0; dice < 16; ++dice) {
        SpeechRecorder rec(speech);
        Dice(dice);
        Call(17, 3);  // the call sign of unit 3 or of unit 4
        const SpeechRecorder::Request* r = rec.Find(173);
        ASSERT_NE(nullptr, r);
        ASSERT_EQ(3u, r->values.size());
        // 32 is unit 3's call sign; 0 is the answer for unit 4, which lies one past the end of the
        // four signs. The third word is unit 3's own, 8, in both cases.
        EXPECT_TRUE(r->values[0] == 32 || r->values[0] == 0) << r->values[0];
        EXPECT_EQ(8, r->values[2]);
    }
    // Unit 4 still has words (six of them), but no call sign (four).
    const struct {
        // The rows cover a negative index, one past the signs only, the first index past both
        // tables, and one far outside. Unit 4 still yields word 16 beside sign 0.
        int unit;
        int32_t words, sign;
    } cases[] = {{-1, 0, 0}, {4, 16, 0}, {6, 0, 0}, {1000, 0, 0}};
    for (const auto& c : cases) {
        SpeechRecorder rec(speech);
        Call(6, c.unit);
        ASSERT_NE(nullptr, rec.Find(33)) << c.unit;
        EXPECT_EQ(c.words, rec.Find(33)->values[0]) << c.unit;
        EXPECT_EQ(c.sign, rec.Find(33)->values[1]) << c.unit;
    }
}

// The calls fall at ticks 10000, 11199, 12399 and 12399. The second comes 1199 frames after the
// first and gets variant 2; the third comes 1200 after the second, which is already too late; the
// fourth is another unit. That gives 1, 2, 1, 1.
TEST_F(SpeechRadio, TheSameUnitWithin1200FramesSpeaksItsSecondVariant) {
    SpeechRecorder rec(speech);
    Call(6, 2);
    SimTick += 1199;
    Call(6, 2);
    SimTick += 1200;
    Call(6, 2);
    Call(6, 1);
    std::vector<int32_t> variants;
    // Calls may add requests of their own around the script's event, so only event 33 is counted;
    // its third word is the variant.
    for (const auto& r : rec.requests)
        if (r.event == 33) variants.push_back(r.values[2]);
    EXPECT_EQ((std::vector<int32_t>{1, 2, 1, 1}), variants);
}

TEST_F(SpeechRadio, NothingIsSaidWhileSpeechPlaysOrAfterTheArrest) {
    SpeechRecorder rec(speech);
    // At this stream state a call is dropped altogether rather than queued: nothing shows up after
    // the state returns to 0 except the arrest call's own events.
    speech->mStreamState = kSpeechItemLimit;
    Call(6, 1);
    EXPECT_TRUE(rec.requests.empty());
    speech->mStreamState = 0;
    // The arrest is one call that speaks several scripts' events: 206, 221, then 188 or 178, the
    // same pair the type 12 script chooses from when it has a car word.
    Call(7, 1, 0, 0x40);
    const std::vector<int> arrest = rec.Events();
    ASSERT_GE(arrest.size(), 3u);
    EXPECT_EQ(206, arrest[0]);
    EXPECT_EQ(221, arrest[1]);
    EXPECT_TRUE(arrest[2] == 188 || arrest[2] == 178);
    // The arrest leaves the item limit at 0, and from then on calls are silent, even type 23,
    // which otherwise speaks without value words.
    EXPECT_EQ(0, speech->mItemLimit);
    rec.Clear();
    Call(6, 1);
    Call(23, 1);
    EXPECT_TRUE(rec.requests.empty());
    // And nothing at all while a replay plays back.
    speech->mItemLimit = kSpeechItemLimit;
    rules->mReplayPlayback = 1;
    Call(6, 1);
    speech->PlayLapPhrase(0);
    EXPECT_TRUE(rec.requests.empty());
    rules->mReplayPlayback = 0;
}

// Three calls at 120 give 8, 128 and 8, so that speed has two words that take turns. At 50 there
// is one word, 4, and repeating the speed adds nothing; 20 adds nothing either.
TEST_F(SpeechRadio, TheSpeedReportNamesANewBandOrPlaceEachTime) {
    SpeechRecorder rec(speech);
    Call(16, 0, 0, 0, 120);
    Call(16, 0, 0, 0, 120);
    Call(16, 0, 0, 0, 120);
    Call(16, 0, 0, 0, 50);
    Call(16, 0, 0, 0, 50);  // said already
    Call(16, 0, 0, 0, 20);  // too slow to report
    std::vector<int32_t> words;
    for (const auto& r : rec.requests)
        if (r.event == 112) words.push_back(r.values[0]);
    EXPECT_EQ((std::vector<int32_t>{8, 128, 8, 4}), words);
}

TEST_F(SpeechRadio, TheStatusCallAlternatesItsThreePhrasings) {
    SpeechRecorder rec(speech);
    // Fixes the starting point of the rotation; the expected order 47, 56, 50 holds only from
    // here.
    speech->mAlternation = 1;
    Call(10, 1, 0, 0, 150, 2, 9);  // 47 with the band, then the place
    Call(10, 1, 0, 0, 150, 2, 9);
    Call(10, 1, 0, 0, 150, 2, 9);
    EXPECT_EQ((std::vector<int>{47, 56, 50}), rec.Events());
    // 150 mph lies in the third band: 100 gives 1, 120 gives 2, 140 gives 4.
    EXPECT_EQ(4, rec.Find(47)->values[2]);  // 140..159 mph
    EXPECT_EQ(9, rec.Find(56)->values[3]);
}

// From 100 up, each step of 20 moves the bit one place: 339 is in step 11, giving 2048, and 340
// starts step 12, giving 4096, where it stays for higher speeds. Below 100 the word is 0. With
// metric units the speed is converted first: 70 mph is about 112 km/h and gives 1, 62 mph is just
// under 100 km/h and gives 0.
TEST_F(SpeechRadio, SpeedBands) {
    const struct {
        int mph, metric;
        int32_t word;
    } cases[] = {{0, 0, 0}, {99, 0, 0}, {100, 0, 1}, {119, 0, 1}, {120, 0, 2}, {339, 0, 2048},
                 {340, 0, 4096}, {1000, 0, 4096}, {70, 1, 1}, {62, 1, 0}};
    for (const auto& c : cases) {
        rules->SetSetting(kSettingMetricUnits, c.metric);
        EXPECT_EQ(c.word, Speech::SpeedBandWord(c.mph)) << c.mph << " " << c.metric;
    }
}

TEST_F(SpeechRadio, EachPursuitGetsAUnitNotSpeakingYet) {
    speech->PickVariant(false, 100);
    EXPECT_EQ(0, speech->mUnit[0]);
    EXPECT_EQ(100, speech->mUnitKey);
    // The first argument chooses which of the two speakers is set. Unit 0 is already speaking in
    // the other place, so this one gets 1.
    speech->PickVariant(true, 200);
    EXPECT_EQ(1, speech->mUnit[1]);
    // Set by hand to show that picking again for a known key keeps the unit but clears the flag,
    // which allows the opening call once more.
    speech->mOpeningReported = 1;
    speech->PickVariant(false, 100);  // the same pursuit's cop: its unit again
    EXPECT_EQ(0, speech->mUnit[0]);
    EXPECT_EQ(0, speech->mOpeningReported);
    speech->mUnit[1] = 2;
    // An unknown key with unit 0 in this place and 2 in the other leaves 1 as the unit not
    // speaking yet.
    speech->PickVariant(false, 300);
    EXPECT_EQ(1, speech->mUnit[0]);
    speech->mUnit[0] = 0;
    speech->mUnit[1] = 1;
    speech->mUnitKey = -1;
    for (int dice = 0; dice < 8; ++dice) {
        // Each pick overwrites the second unit, so both are put back every round; with 0 and 1
        // taken, the answer must be 2 each time.
        speech->mUnit[0] = 0;
        speech->mUnit[1] = 1;
        speech->PickVariant(true, 5);
        EXPECT_EQ(2, speech->mUnit[1]);
    }
}

// The status report's opening call for a known pursuit: the roadblock's
// call when one stands, else the unit's position call, once per pursuit.
TEST_F(SpeechRadio, TheOpeningCallOfAPursuitFollowsItsTactic) {
    AI::Entity::List* list = AI::CreateEntityList();
    ASSERT_NE(nullptr, list);
    {
        // The inner block makes the pursuit and the speeder go out of scope before the entity list
        // is destroyed below.
        testsupport::FakeCarEntity speeder;
        speeder.mHasCar = false;
        speeder.mType = AI::kEntityPlayer;
        AI::Pursuit pursuit;
        pursuit.mSpeeder = &speeder;
        pursuit.mDuration = 1200;
        // Half of the 1200 frames is 600, so 601 elapsed frames are just enough for the report.
        pursuit.mStartFrame = SimTick - 601;
        pursuit.mLevel = 0;  // no further reports
        speech->mUnit[0] = 1;

        const struct {
            int roadblockLocation, strategy;
            // Each entry is one acceptable sequence of events; two entries mean that either may be
            // chosen. The {{}} in the last row is a list holding one empty sequence, so silence is
            // what it accepts.
            std::vector<std::vector<int>> allowed;
        } cases[] = {
            {1, 0, {{31}}}, {0, 0, {{31}, {32}}}, {2, 0, {{31}, {32}}}, {-1, 3, {{41}}}, {-1, 0, {{}}},
        };
        for (const auto& c : cases) {
            SpeechRecorder rec(speech);
            speech->mLastUnit = -1;
            // Reopens the report for each row, since the call below closes it.
            speech->mOpeningReported = 0;
            pursuit.mRoadblockLocation = c.roadblockLocation;
            pursuit.mStrategy = int16_t(c.strategy);
            speech->ReportPursuitStatus(&pursuit);
            bool matched = false;
            for (const auto& a : c.allowed) matched = matched || a == rec.Events();
            EXPECT_TRUE(matched) << c.roadblockLocation << " " << c.strategy;
            // The flag is set even in the row where nothing was said, so a pursuit without a
            // fitting call is not tried again.
            EXPECT_EQ(1, speech->mOpeningReported);
            rec.Clear();
            speech->ReportPursuitStatus(&pursuit);
            EXPECT_TRUE(rec.requests.empty()) << "once per pursuit";
        }
        // Not before half the pursuit's time.
        SpeechRecorder rec(speech);
        speech->mOpeningReported = 0;
        // Location 1 is the row that always says 31, so silence here can only come from the
        // elapsed time: exactly 600 frames is still too early.
        pursuit.mRoadblockLocation = 1;
        pursuit.mStartFrame = SimTick - 600;
        speech->ReportPursuitStatus(&pursuit);
        EXPECT_TRUE(rec.requests.empty());
        EXPECT_EQ(0, speech->mOpeningReported);
    }
    AI::DestroyEntityList();
}

TEST_F(SpeechRadio, TheSpeedReportWaitsItsDrawnDelay) {
    AI::Entity::List* list = AI::CreateEntityList();
    ASSERT_NE(nullptr, list);
    {
        testsupport::FakeCarEntity speeder;
        speeder.mHasCar = false;
        AI::Pursuit pursuit;
        pursuit.mSpeeder = &speeder;
        pursuit.mStartFrame = SimTick - 50;
        SpeechRecorder rec(speech);
        // A start of 0 means no wait is running. The first call then only stores the frames
        // elapsed so far, 10000 - 9950 = 50, and draws a delay from 300 to 1499.
        speech->mSpeedReportStart = 0;
        speech->ReportSuspectSpeed(&pursuit);
        EXPECT_EQ(50, speech->mSpeedReportStart);
        const int delay = speech->mSpeedReportDelay;
        EXPECT_GE(delay, 300);
        EXPECT_LT(delay, 1500);
        const int before = speech->mEventCount;
        // The delay itself is not enough; the report needs one frame more. With a delay of 300,
        // tick 10300 stays quiet and tick 10301 reports.
        SimTick += delay;
        speech->ReportSuspectSpeed(&pursuit);
        EXPECT_EQ(before, speech->mEventCount);
        SimTick += 1;
        speech->ReportSuspectSpeed(&pursuit);
        // Compares the count of events rather than the recorder's requests, because a type 16 call
        // can be made and still say nothing at a low speed.
        EXPECT_EQ(before + 1, speech->mEventCount);
        EXPECT_EQ(16, speech->mLastEvent);
        // After the report the wait is reset to not running, and the delay is left at a large
        // value until the next draw.
        EXPECT_EQ(0, speech->mSpeedReportStart);
        EXPECT_EQ(100000, speech->mSpeedReportDelay);
    }
    AI::DestroyEntityList();
}

TEST_F(SpeechRadio, CommentaryWords) {
    SpeechRecorder rec(speech);
    speech->PlayTrackChosen(3);
    speech->PlayTrackChosen(12);
    speech->PlayCarChosen(1);
    speech->PlayLapPhrase(0);
    speech->PlayLapPhrase(1);
    speech->PlayLapPhrase(2);
    speech->PlayLapPhrase(3);
    // Seven calls give six requests, in call order: two tracks, one car, then lap kinds 0, 1 and
    // 2. The indexes below rely on that count.
    ASSERT_EQ(6u, rec.requests.size());  // kind 3 says nothing
    EXPECT_EQ(155, rec.requests[0].event);
    EXPECT_EQ(std::vector<int32_t>{0x40}, rec.requests[0].values);
    // Track 12 has no word, yet the request is still made, with 0 in its place.
    EXPECT_EQ(std::vector<int32_t>{0}, rec.requests[1].values);
    EXPECT_EQ(146, rec.requests[2].event);
    EXPECT_EQ((std::vector<int32_t>{2, 0x80000}), rec.requests[2].values);
    EXPECT_EQ((std::vector<int32_t>{0x100000}), rec.requests[3].values);
    EXPECT_EQ((std::vector<int32_t>{1}), rec.requests[4].values);
    EXPECT_EQ(220, rec.requests[5].event);
    EXPECT_EQ(Speech::GridWord(2, 1), 16);
    EXPECT_EQ(Speech::GridWord(4, 0), 0);
    EXPECT_EQ(Speech::LevelWord(3, false), 16);
    EXPECT_EQ(Speech::LevelWord(3, true), 0);
}

// ---------------------------------------------------------------- loading

class SpeechBanks : public SpeechRadio {
protected:
    // A directory archive holding these headers, as speech loads it.
    void Directory(const std::vector<std::string>& names) {
        std::vector<VivMember> members;
        // Sixteen zero bytes stand for each header, since these tests look only at whether a slot
        // got a header and not at what it says.
        for (const std::string& n : names) members.push_back({n, Bytes(16, 0)});
        Bytes viv;
        ASSERT_TRUE(BuildViv(members, VivOptions{}, &viv));
        // Taken from the game heap because it is given back with MEM_free. The old pointer is
        // overwritten without being freed, so a test that calls this twice must free the first
        // archive itself.
        speech->mDirArchive = static_cast<uint8_t*>(MEM_alloc("speechdr", int32_t(viv.size()), uint32_t(CLASS_AUDIO)));
        memcpy(speech->mDirArchive, viv.data(), viv.size());
        speech->mDirArchiveSize = int32_t(viv.size());
    }
    void TearDown() override {
        // A test that already freed the archive leaves a null pointer here, and the release is
        // skipped.
        if (speech->mDirArchive) MEM_free(speech->mDirArchive);
        speech->mDirArchive = nullptr;
        SpeechRadio::TearDown();
    }
};

// Slot 0 takes the one bank of the ini; locations follow, pass by pass, at 1 + (pass - 1) * 2 +
// location for the two places. Bridge in pass 1 is slot 1, Dock in pass 5 is slot 10, Bridge in
// pass 6 is slot 11, and slot 12 is the last.
TEST_F(SpeechBanks, BanksFromTheIniAndSixPassesOverTheLocations) {
    snprintf(paths->mPaths[6], kPathLength, "%s/SPEECH/", dir.path().c_str());
    dir.write("SPEECH/english/spchbnks.ini", "[speech]\r\nnumbanks=1\r\n[bank0]\r\nbank=cops\r\nviv=copbank\r\n");
    dir.write("SPEECH/english/location.ini", "[locations]\r\nnumloc=2\r\nloc0=Bridge\r\nloc1=Dock\r\n");
    for (int language : {0, 1}) {
        // Empties the slots between the languages, so a header found in the second round was
        // loaded in that round.
        Speech::ClearBankSlots();
        rules->SetSetting(kSettingLanguage, language);
        Directory({"files\\copbank\\cops.hdr", "files\\19locations\\19Bridge.hdr", "files\\19locations\\Bridge.hdr",
                   "files\\rtrlocations\\DockR.hdr", "files\\dlocations\\BridgeD.hdr"});
        speech->LoadBanks();
        const SpeechBankSlot* s = Speech::sBankSlots;
        EXPECT_NE(nullptr, s[0].header);
        EXPECT_NE(std::string::npos, std::string(s[0].path).find("copbank.viv"));
        EXPECT_EQ(-1, s[0].dataOffset) << "no bank archive on disk";
        // Slot 1: pass 1, Bridge; slot 2: pass 1, Dock (missing).
        EXPECT_NE(nullptr, s[1].header) << language;
        // Dock has no header in the 19locations folder. Its slot stays empty but is still counted,
        // which keeps the later slot numbers fixed.
        EXPECT_EQ(nullptr, s[2].header);
        EXPECT_NE(std::string::npos, std::string(s[1].path).find("19loc.viv"));
        EXPECT_NE(nullptr, s[10].header) << "pass 5, Dock";
        EXPECT_NE(nullptr, s[11].header) << "pass 6, Bridge";
        EXPECT_EQ(nullptr, s[12].header);
        MEM_free(speech->mDirArchive);
        // Nulling the pointer keeps TearDown from freeing the same block again.
        speech->mDirArchive = nullptr;
    }
}

// A bank archive path that does not fit the slot's 80 characters leaves
// the slot empty instead of running past it.
TEST_F(SpeechBanks, AnArchivePathTooLongForTheSlotIsRefused) {
    // Ninety characters exceed the slot's path on their own, however short the scratch folder's
    // path is.
    const std::string longFolder(90, 'x');
    snprintf(paths->mPaths[6], kPathLength, "%s/%s/", dir.path().c_str(), longFolder.c_str());
    Directory({"files\\copbank\\cops.hdr"});
    speech->LoadBank("cops", 0, "copbank", "copbank");
    EXPECT_EQ(nullptr, Speech::sBankSlots[0].header);
    EXPECT_EQ(-1, Speech::sBankSlots[0].handle);
    // Same archive and same names with a short folder: now the load succeeds, which shows that the
    // length alone caused the refusal.
    snprintf(paths->mPaths[6], kPathLength, "S/");
    speech->LoadBank("cops", 0, "copbank", "copbank");
    EXPECT_NE(nullptr, Speech::sBankSlots[0].header);
    EXPECT_STREQ("S/english\\copbank.viv", Speech::sBankSlots[0].path);
    // The first index past the end; the call has to return without touching a slot.
    speech->LoadBank("cops", kSpeechBankSlots, "copbank", "copbank");  // no slot 450
}

}  // namespace
