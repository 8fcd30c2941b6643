// Registration of event files and bank headers: damaged data is refused
// without reading past it, the bank table and the request words keep their
// limits, a bank's history must be fresh, and a build never exceeds its
// segment table.
#include "tests/Source/Audio/Phrase/PhraseFixture.h"

namespace phrasetest {
namespace {

// Joins two bytes with the low one first, so 0x34 0x12 gives 0x1234. There is no bounds check: at
// + 1 must lie inside b.
uint32_t U16At(const Bytes& b, size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8; }

// One event with a condition entry, a value-mask entry and an item with a
// reporting condition, so every kind of index is there to damage.
SpeechEventFileDesc RichFile() {
    SpeechEventFileDesc file;
    SpeechEventDesc e = Event(5);
    e.conditions = {SpeechConditionEntry{9, 1, 0}};
    e.valueMaskIndexes = {2};
    e.alts[0].valueMasks = {0};
    // The second field, 0, is the reporting index and names the event's single condition entry.
    // That makes 1 the smallest index past the entries, which the last damage case writes.
    e.alts[0].items[0].conditions = {SpeechItemCondition{3, 0, 0xFFFFFFFFu}};
    file.events = {e};
    return file;
}

TEST_F(PhraseTest, DamagedEventFilesAreRefused) {
    const Bytes good = BuildSpeechEvents(RichFile());
    // Offsets in the file count 4-byte words. The u16 at byte 24 leads from the file's start to
    // the record, the u16 at record + 12 from the record to its alternative, and the single byte
    // at alt + 8 from the alternative to its item; a stored 6 means 24 bytes further on.
    const size_t record = U16At(good, 24) * 4;
    const size_t alt = record + U16At(good, record + 12) * 4;
    const size_t item = alt + good[alt + 8] * 4;
    const size_t conditions = record + 12 + 4;  // one alternative: 12 + 2 rounded up
    struct Case {
        const char* what;
        size_t at;
        uint8_t value;
    };
    // Each case overwrites one byte of a good file, mostly with a value at or beyond a limit:
    // value index 20 is one more than the nineteen words a request may carry. The item count sits
    // above the low two bits of its byte, hence 12 << 2.
    const Case cases[] = {
        {"format byte", 0, 4},
        {"second format byte", 1, 12},
        {"event count past the file", 16, 200},
        {"record offset past the file", 24, 0xF0},
        {"alternative count past the record", record + 6, 60},
        {"alternative offset past the file", record + 12, 0xF0},
        {"condition value index 20", conditions + 1, 20},
        {"condition kind 4", conditions + 2, 4},
        {"value-mask index 20", conditions + 4 + 1, 20},
        {"twelve items over the alternative's own bytes", alt + 4, 12 << 2},
        {"item offset past the file", alt + 8, 0xFF},
        {"item value index 20", item + 2, 20},
        {"item conditions above 4", item + 4, 5},
        {"item condition value index 20", item + 8, 20},
        {"item reporting index past the entries", item + 12, 1},
    };
    // The undamaged file must register first, otherwise the refusals below could come from a fault
    // in RichFile itself. It is taken off again before the damaged copies are tried.
    SpeechEventFileDesc ok = RichFile();
    ASSERT_TRUE(Register(ok));
    ASSERT_EQ(SPEECH_unregisterevents(events.back().data(), 0), 1);
    for (const Case& c : cases) {
        Bytes bad = good;
        ASSERT_LT(c.at, bad.size()) << c.what;
        bad[c.at] = c.value;
        EXPECT_EQ(SPEECH_registerevents(bad.data(), int32_t(bad.size()), 0), 0) << c.what;
    }
    // Lengths 0, 3, 6 and so on, stopping short of the whole file. Each copy holds just the bytes
    // kept, so a read past the cut would also leave the copy's contents.
    for (size_t cut = 0; cut < good.size(); cut += 3) {
        const Bytes shortFile(good.begin(), good.begin() + long(cut));
        EXPECT_EQ(SPEECH_registerevents(shortFile.data(), int32_t(cut), 0), 0) << "cut at " << cut;
    }
    // The data is good here, so the channel number alone causes the refusal.
    EXPECT_EQ(SPEECH_registerevents(good.data(), int32_t(good.size()), 8), 0) << "channel 8";
}

TEST_F(PhraseTest, DamagedBankHeadersAreRefused) {
    SpeechBankDesc d = Bank(1, 3, 2);
    d.segments[2].alias = 0;
    const Bytes good = Header(d);
    // The segment entries start at byte 12 and take three bytes each: two for an offset or an
    // alias index, whose first byte carries the alias mark 0x80, and one parameter byte. Segment 2
    // is the alias, so its index byte is at 12 + 2 * 3 + 1 = 19.
    const size_t entry = 12, stride = 3;
    struct Case {
        const char* what;
        size_t at;
        uint8_t value;
    };
    // The header ends with its history: a position byte, then two entries. With a ring of two and
    // three segments, position 2 and entry 3 are the first values out of range.
    const Case cases[] = {
        {"alias index past the segments", entry + 2 * stride + 1, 3},
        {"alias of an alias", entry + 1 * stride, 0x80},
        {"segment offset past the end", entry + 1 * stride + 1, 0x40},
        {"segment count past the header", 5, 40},
        {"history past the header", 6, 60},
        {"history position past the ring", good.size() - 3, 2},
        {"history entry past the segments", good.size() - 1, 3},
        {"variant bitmap past the header", 10, 8},
    };
    for (const Case& c : cases) {
        Bytes bad = good;
        ASSERT_LT(c.at, bad.size()) << c.what;
        bad[c.at] = c.value;
        EXPECT_EQ(SPEECH_registerbank(bad.data(), int32_t(bad.size())), -1) << c.what;
    }
    for (size_t cut = 0; cut < good.size(); ++cut) {
        Bytes shortHeader(good.begin(), good.begin() + long(cut));
        EXPECT_EQ(SPEECH_registerbank(shortHeader.data(), int32_t(cut)), -1) << "cut at " << cut;
    }
    // The unchanged header goes in last, showing that the damage or the cut was what got the
    // others refused.
    Bytes copy = good;
    EXPECT_GE(SPEECH_registerbank(copy.data(), int32_t(copy.size())), 0);
}

TEST_F(PhraseTest, AHeaderWhoseHistoryChangedIsRefusedAFreshCopyIsNot) {
    SpeechEventFileDesc file;
    file.events = {Event(1)};
    ASSERT_TRUE(Register(file));
    const Bytes fresh = Header(Bank(1, 2, 2));
    Bytes header = fresh;
    const int32_t first = SPEECH_registerbank(header.data(), int32_t(header.size()));
    ASSERT_GE(first, 0);
    // The same bytes may be registered twice as long as nothing has been played from them.
    EXPECT_GE(SPEECH_registerbank(header.data(), int32_t(header.size())), 0) << "still fresh";
    ASSERT_EQ(Say(1), 1);
    // Playing a segment updates the history kept inside the caller's header, so these bytes are no
    // longer fresh, while the copy made from `fresh` below still is.
    ASSERT_EQ(SPEECH_commit(0), 1);
    EXPECT_EQ(SPEECH_registerbank(header.data(), int32_t(header.size())), -1);
    Bytes copy = fresh;
    EXPECT_GE(SPEECH_registerbank(copy.data(), int32_t(copy.size())), 0);
    // The table keeps the caller's pointer, not a copy, so a header has to outlive its
    // registration.
    EXPECT_EQ(SPEECH_getbank(first), header.data());
    SPEECH_releasebank(first);
    EXPECT_EQ(SPEECH_getbank(first), nullptr);
    // Handles run from 0 to 449, so 450 is the first one outside the table.
    EXPECT_EQ(SPEECH_getbank(450), nullptr);
    EXPECT_EQ(SPEECH_getbank(-1), nullptr);
    SPEECH_releasebank(450);  // outside the table: nothing happens
}

TEST_F(PhraseTest, AnUnregisteredFileLeavesNothingQueuedThatPointsIntoIt) {
    SpeechEventFileDesc file;
    file.events = {Event(1)};
    ASSERT_GE(AddBank(Bank(1, 1)), 0);
    {
        // These bytes die at the end of the inner block, before the commit and service calls
        // below. A request left in the queue would then point into freed memory.
        const Bytes bytes = BuildSpeechEvents(file);
        ASSERT_EQ(SPEECH_registerevents(bytes.data(), int32_t(bytes.size()), 0), 1);
        ASSERT_EQ(Say(1), 1);
        ASSERT_EQ(Say(1), 1);
        // A wrong channel changes nothing: the file stays registered, which is why the next call
        // still succeeds.
        EXPECT_EQ(SPEECH_unregisterevents(bytes.data(), 1), 0) << "registered on channel 0";
        EXPECT_EQ(SPEECH_unregisterevents(bytes.data(), 0), 1);
    }
    EXPECT_EQ(SPEECH_queued(0), 0);
    EXPECT_EQ(SPEECH_commit(0), 0);
    EXPECT_EQ(SPEECH_service(0), 0);
    EXPECT_TRUE(gPlayed.empty());
}

TEST_F(PhraseTest, TheBankTableHoldsItsEntriesAndNoMore) {
    const Bytes header = Header(Bank(1, 1));
    // One copy more than the table has entries. Handles are given out in rising order from 0, and
    // the 451st header finds no free entry.
    std::vector<Bytes> copies(451, header);
    for (int i = 0; i < 450; ++i) ASSERT_EQ(SPEECH_registerbank(copies[size_t(i)].data(), int32_t(header.size())), i);
    EXPECT_EQ(SPEECH_registerbank(copies[450].data(), int32_t(header.size())), -1);
    SPEECH_setbanktable(0, nullptr);
    EXPECT_EQ(SPEECH_registerbank(copies[450].data(), int32_t(header.size())), -1) << "no table";
}

TEST_F(PhraseTest, RequestsTakeAtMostNineteenWords) {
    SpeechEventFileDesc file;
    SpeechEventDesc e = Event(1);
    e.alts[0].items[0].conditions = {SpeechItemCondition{19, 255, 0xFFFFFFFFu}};
    file.events = {e};
    ASSERT_TRUE(Register(file));
    ASSERT_GE(AddBank(Bank(1, 4)), 0);
    std::vector<int32_t> words(20, 0);
    // Words are numbered from 1, so word 19 is words[18]. Its value is a set of bits, one per
    // parameter value: 1 << 2 admits only parameter 2, which Bank gives to segment 2, at offset 2
    // * 256 = 512.
    words[18] = 1 << 2;
    // The array really holds 20 words, so it is the count that is refused here, not a short array.
    EXPECT_EQ(SPEECH_request(SPEECH_eventid(0, 0, 1), 20, words.data()), 0);
    EXPECT_EQ(SPEECH_request(SPEECH_eventid(0, 0, 1), -1, words.data()), 0);
    EXPECT_EQ(SPEECH_request(SPEECH_eventid(0, 0, 1), 19, words.data()), 1);
    ASSERT_EQ(SPEECH_commit(0), 1);
    EXPECT_EQ(gPlayed.back().offset, 2 * 256) << "word 19 chose the segment";
}

TEST_F(PhraseTest, ABuildStopsAtFortyEightSegments) {
    SpeechEventFileDesc file;
    file.events.push_back(Event(1, 10, 1, 12));
    SpeechEventDesc tail = Event(2, 10, 1, 12);
    tail.flags = 0x20;
    file.events.push_back(tail);
    ASSERT_TRUE(Register(file));
    ASSERT_GE(AddBank(Bank(1, 4)), 0);
    ASSERT_EQ(Say(1), 1);
    // Event 1 brings 12 segments and each request for event 2 another 12. Three of these fill the
    // table exactly, 12 + 3 * 12 = 48, and the fourth adds nothing.
    for (int i = 0; i < 4; ++i) ASSERT_EQ(Say(2), 1);
    EXPECT_EQ(SPEECH_commit(0), 48) << "the fifth row would take the build to 60";
    EXPECT_EQ(gPlayed.size(), 48u);
}

}  // namespace
}  // namespace phrasetest
