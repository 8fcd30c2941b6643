// A started phrase engine with a 450-entry bank table, a hand-driven tick and
// a stream callback that records every segment handed to it; small builders
// of events and banks over the speech writers.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "Source/Audio/Phrase/Phrase.h"
#include "tools/formats/speech.h"

namespace phrasetest {

inline uint32_t gTick = 0;
inline std::vector<SPEECHSEGMENT> gPlayed;

inline uint32_t Tick() { return gTick; }
inline void Record(const SPEECHSEGMENT* s) { gPlayed.push_back(*s); }

// An item of one segment of the bank with `key`, chosen freely.
inline SpeechItemDesc Item(int16_t key) {
    SpeechItemDesc i;
    i.key = key;
    return i;
}

// An event whose one alternative has `items` items of the bank with `key`.
inline SpeechEventDesc Event(uint16_t number, uint16_t priority = 10, int16_t key = 1, int items = 1) {
    SpeechEventDesc e;
    e.number = number;
    e.priority = priority;
    SpeechAltDesc alt;
    for (int i = 0; i < items; ++i) alt.items.push_back(Item(key));
    e.alts.push_back(alt);
    return e;
}

// A bank of `count` segments of `bytes` each, parameter byte = index.
inline SpeechBankDesc Bank(int16_t key, int count, uint8_t history = 0, size_t bytes = 256) {
    SpeechBankDesc b;
    b.key = key;
    b.history = history;
    for (int s = 0; s < count; ++s) {
        SpeechSegmentDesc seg;
        seg.params = {uint8_t(s)};
        seg.data = Bytes(bytes, uint8_t(s));
        b.segments.push_back(seg);
    }
    return b;
}

inline Bytes Header(const SpeechBankDesc& d) {
    SpeechBankFiles f;
    EXPECT_TRUE(BuildSpeechBank(d, &f));
    return f.header;
}

class PhraseTest : public ::testing::Test {
protected:
    void SetUp() override {
        gTick = 1000;
        gPlayed.clear();
        ASSERT_EQ(SPEECH_init(Record, 0, 4800), 1);
        SPEECH_hostops()->tick = Tick;
        table.resize(size_t(SPEECH_banktablesize(450)));
        SPEECH_setbanktable(450, table.data());
    }
    void TearDown() override { SPEECH_shutdown(); }

    bool Register(const SpeechEventFileDesc& d, int32_t channel = 0) {
        events.push_back(BuildSpeechEvents(d));
        return SPEECH_registerevents(events.back().data(), int32_t(events.back().size()), channel) == 1;
    }
    int32_t AddBank(const SpeechBankDesc& d) {
        headers.push_back(Header(d));
        return SPEECH_registerbank(headers.back().data(), int32_t(headers.back().size()));
    }
    // Queues event `number` of bank 0, group 0 with the given words.
    static int32_t Say(int32_t number, std::vector<int32_t> words = {}) {
        return SPEECH_request(SPEECH_eventid(0, 0, number), int32_t(words.size()), words.data());
    }

    std::vector<uint8_t> table;
    std::vector<Bytes> events;  // kept while registered
    std::vector<Bytes> headers;
};

}  // namespace phrasetest
