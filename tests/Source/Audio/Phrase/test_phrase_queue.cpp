// The phrase engine's queue: continuations, row reuse when the queue is full,
// the repeat limit, the pick history and the choice of segments.
#include <set>

#include "Source/Audio/Phrase/PhraseTestSeam.h"
#include "tests/Source/Audio/Phrase/PhraseFixture.h"

namespace phrasetest {
namespace {

// Each test but the one for picks fills a SpeechEventFileDesc, registers it, adds banks for its
// events, queues requests with Say and plays them with SPEECH_commit or SPEECH_service. Return
// values tell what was accepted or played, and gPlayed tells which event or which bytes. The file
// is complete before Register, and registered before a bank is added. Say can accept a request
// that then plays nothing at commit, so the tests check the two steps apart.
TEST_F(PhraseTest, ContinuationNeedsAQueuedPrimaryRowAndPlaysAfterIt) {
    SpeechEventFileDesc file;
    file.events.push_back(Event(1));
    SpeechEventDesc tail = Event(2, 10, 2);
    tail.flags = 0x20;
    file.events.push_back(tail);
    ASSERT_TRUE(Register(file));
    ASSERT_GE(AddBank(Bank(1, 1)), 0);
    ASSERT_GE(AddBank(Bank(2, 1)), 0);

    EXPECT_EQ(Say(2), 0) << "no primary row on the channel";
    EXPECT_EQ(SPEECH_queued(0), 0);
    EXPECT_EQ(Say(1), 1);
    EXPECT_EQ(Say(2), 1);
    EXPECT_EQ(SPEECH_queued(0), 1) << "continuations are not counted";
    // Counts what was played, the primary row and its continuation, so it is 2 although
    // SPEECH_queued said 1.
    EXPECT_EQ(SPEECH_commit(0), 2);
    ASSERT_EQ(gPlayed.size(), 2u);
    EXPECT_EQ(gPlayed[0].event & 0xFFFF, 1);
    EXPECT_EQ(gPlayed[1].event & 0xFFFF, 2);
    EXPECT_EQ(SPEECH_queued(0), 0);
    EXPECT_EQ(Say(2), 0) << "the primary row was played and dropped";
}

// Fifteen rows of priority 1 and one of priority 5 fill the queue. Event 3 outranks the low rows
// and could take one of theirs, so the counts at the end, 15 low and no event 2, are what show
// which row it replaced.
TEST_F(PhraseTest, AFullQueueReusesAnExpiredRowBeforeALowerPriorityOne) {
    SpeechEventFileDesc file;
    SpeechEventDesc low = Event(1, 1);
    low.flags = 0x04;  // survives being superseded, so each low row plays in turn
    SpeechEventDesc expiring = Event(2, 5);
    expiring.expiry = 100;
    file.events = {low, expiring, Event(3, 3), Event(4, 0)};
    ASSERT_TRUE(Register(file));
    ASSERT_GE(AddBank(Bank(1, 1)), 0);

    for (int i = 0; i < 15; ++i) ASSERT_EQ(Say(1), 1);
    ASSERT_EQ(Say(2), 1);
    // Moves the clock past the expiry of 100, so the row with the highest priority in the queue
    // becomes the one to give up.
    gTick += 200;
    EXPECT_EQ(Say(3), 1);
    EXPECT_EQ(Say(4), 0) << "priority below every queued row of the channel, none expired";
    std::vector<int> order;
    while (SPEECH_service(0) > 0) order.push_back(gPlayed.back().event & 0xFFFF);
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.front(), 3);
    EXPECT_EQ(std::count(order.begin(), order.end(), 1), 15) << "the expired row made room, not a low one";
    EXPECT_EQ(std::count(order.begin(), order.end(), 2), 0);
}

TEST_F(PhraseTest, AnEventWithRepeatLimitTwoPlaysTwiceInARow) {
    SpeechEventFileDesc file;
    SpeechEventDesc e = Event(7);
    e.repeatLimit = 2;
    file.events = {e, Event(8)};
    ASSERT_TRUE(Register(file));
    ASSERT_GE(AddBank(Bank(1, 3)), 0);
    int played = 0;
    for (int i = 0; i < 3; ++i) {
        // Say accepts all three requests; the limit acts at commit, where the third adds 0 to
        // played.
        ASSERT_EQ(Say(7), 1);
        played += SPEECH_commit(0) > 0;
    }
    EXPECT_EQ(played, 2);
    // Another event in between starts the count again.
    ASSERT_EQ(Say(8), 1);
    EXPECT_EQ(SPEECH_commit(0), 1);
    ASSERT_EQ(Say(7), 1);
    EXPECT_EQ(SPEECH_commit(0), 1);
}

TEST_F(PhraseTest, WithEveryCandidateHeardTheLeastRecentlyPlayedIsChosen) {
    SpeechEventFileDesc file;
    file.events = {Event(1)};
    ASSERT_TRUE(Register(file));
    const int32_t bank = AddBank(Bank(1, 3, 3));
    ASSERT_GE(bank, 0);
    std::vector<int32_t> offsets;
    for (int i = 0; i < 7; ++i) {
        ASSERT_EQ(Say(1), 1);
        ASSERT_EQ(SPEECH_commit(0), 1);
        offsets.push_back(gPlayed.back().offset);
    }
    EXPECT_EQ(std::set<int32_t>(offsets.begin(), offsets.begin() + 3).size(), 3u) << "fresh segments first";
    // From the fourth play on the first three repeat in order, as the oldest of three is the one
    // heard three plays ago: offsets[3] equals offsets[0], offsets[4] equals offsets[1].
    for (size_t i = 3; i < offsets.size(); ++i) EXPECT_EQ(offsets[i], offsets[i - 3]) << "play " << i;
}

TEST_F(PhraseTest, PicksAvoidTheRecentValuesOfTheirOwnKey) {
    struct Case {
        int32_t n, window;
    };
    for (const Case c : {Case{2, 1}, Case{8, 4}, Case{40, 10}}) {
        std::vector<int32_t> picks;
        for (int i = 0; i < 120; ++i) {
            picks.push_back(SPEECHTEST_pick(c.n, 77));
            SPEECHTEST_pick(c.n, 5);  // another key's picks do not count
            ASSERT_GE(picks.back(), 0);
            ASSERT_LT(picks.back(), c.n);
        }
        // Compares each pick with those that follow it within the window: for window 4, pick 0
        // with picks 1 to 4. With a range of 2 and a window of 1 the picks must alternate.
        for (size_t i = 0; i < picks.size(); ++i)
            for (size_t j = i + 1; j < picks.size() && j <= i + size_t(c.window); ++j)
                EXPECT_NE(picks[i], picks[j]) << "range " << c.n << " picks " << i << ", " << j;
    }
}

TEST_F(PhraseTest, ItemConditionsChooseTheSegmentByTheRequestValue) {
    SpeechEventFileDesc file;
    SpeechEventDesc e = Event(1);
    // The 2 is the request value to test, counted from one: Say passes {0, 1 << bit}, and the set
    // bit names the segment's parameter. Bit 3 gives the segment at 3 * 256 = 768.
    e.alts[0].items[0].conditions = {SpeechItemCondition{2, 255, 0xFFFFFFFFu}};
    file.events = {e};
    ASSERT_TRUE(Register(file));
    ASSERT_GE(AddBank(Bank(1, 6)), 0);
    for (int32_t bit : {3, 0, 5, 3}) {
        ASSERT_EQ(Say(1, {0, 1 << bit}), 1);
        ASSERT_EQ(SPEECH_commit(0), 1);
        EXPECT_EQ(gPlayed.back().offset, bit * 256);
        EXPECT_EQ(gPlayed.back().length, 256);
    }
    ASSERT_EQ(Say(1, {0, 1 << 9}), 1);
    EXPECT_EQ(SPEECH_commit(0), 0) << "no segment has parameter 9";
}

TEST_F(PhraseTest, SegmentSpansFollowAliasesUnitsAndVariants) {
    SpeechBankDesc b;
    b.key = 1;
    b.unitCode = 1;  // 512-byte units
    for (size_t bytes : {700, 100, 0}) {
        SpeechSegmentDesc s;
        s.params = {uint8_t(b.segments.size())};
        s.data = Bytes(bytes, 1);
        b.segments.push_back(s);
    }
    // Segment 2 has no bytes of its own and takes the span of segment 0, in the base data and in
    // variant 1 alike.
    b.segments[2].alias = 0;
    // Variant data follows the base data, which ends at 3 * 512 = 1536. Its 1000 bytes round up to
    // two units, 1024. The second row of variantHas leaves out segment 1, so asking for that one
    // in variant 1 plays nothing.
    b.variants = {{Bytes(1000, 2), Bytes(10, 2)}};
    b.variantHas = {{true, true, true}, {true, false, true}};
    SpeechEventFileDesc file;
    SpeechEventDesc plain = Event(1);
    plain.alts[0].items[0].conditions = {SpeechItemCondition{1, 255, 0xFFFFFFFFu}};
    SpeechEventDesc variant = plain;
    variant.number = 2;
    variant.alts[0].items[0].kind = 2;
    variant.alts[0].items[0].valueIndex = 2;
    file.events = {plain, variant};
    ASSERT_TRUE(Register(file));
    ASSERT_GE(AddBank(b), 0);
    struct Case {
        int32_t number, segment, variant, offset, length;
    };
    // Base data: segment 0 at 0 (2 units), 1 at 1024 (1 unit); end = 3 units.
    const Case cases[] = {
        {1, 0, 0, 0, 1024}, {1, 1, 0, 1024, 512}, {1, 2, 0, 0, 1024},
        {2, 1, 0, 1024, 512}, {2, 0, 1, 1536, 1024}, {2, 2, 1, 1536, 1024},
        {2, 1, 1, -1, 0}, {2, 0, 2, -1, 0},  // absent in variant 1; no variant 2
    };
    for (const Case& c : cases) {
        gPlayed.clear();
        ASSERT_EQ(Say(c.number, {1 << c.segment, c.variant}), 1);
        const int32_t n = SPEECH_commit(0);
        if (c.offset < 0) {
            EXPECT_EQ(n, 0) << "segment " << c.segment << " variant " << c.variant;
            continue;
        }
        ASSERT_EQ(n, 1);
        EXPECT_EQ(gPlayed[0].offset, c.offset) << c.number << "/" << c.segment;
        EXPECT_EQ(gPlayed[0].length, c.length) << c.number << "/" << c.segment;
    }
}

}  // namespace
}  // namespace phrasetest
