// Arbitrary bytes as a speech bank header: registration must refuse what does
// not hold together, and an accepted header is played from (every parameter,
// every variant, through its history and partition bits) without reading or
// writing outside it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Source/Audio/Phrase/Phrase.h"
#include "tools/formats/speech.h"

namespace {
void Ignore(const SPEECHSEGMENT*) {}

// Events 1..3 on the bank's key: chosen freely, by parameter, by variant.
Bytes EventsFor(int16_t key) {
    SpeechEventFileDesc file;
    for (uint16_t n = 1; n <= 3; ++n) {
        SpeechEventDesc e;
        e.number = n;
        SpeechAltDesc alt;
        for (int i = 0; i < 3; ++i) {
            SpeechItemDesc item;
            item.key = key;
            if (n == 2) item.conditions = {SpeechItemCondition{1, 255, 0xFFFFFFFFu}, SpeechItemCondition{254}};
            if (n == 3) {
                item.kind = 2;
                item.valueIndex = 2;
                item.conditions = {SpeechItemCondition{255, 255, 0xFFFFFFFFu}};
            }
            alt.items.push_back(item);
        }
        e.alts.push_back(alt);
        file.events.push_back(e);
    }
    return BuildSpeechEvents(file);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::vector<uint8_t> table(size_t(SPEECH_banktablesize(4)));
    SPEECH_init(Ignore, int32_t(size), 4800);
    SPEECH_setbanktable(4, table.data());
    std::vector<uint8_t> header(data, data + size);  // exact size: a read past it is caught
    if (SPEECH_registerbank(header.data(), int32_t(header.size())) >= 0) {
        const Bytes events = EventsFor(int16_t(header[0] | header[1] << 8));
        SPEECH_registerevents(events.data(), int32_t(events.size()), 0);
        SPEECH_setvoice(3);
        for (int32_t round = 0; round < 40; ++round) {
            const int32_t words[2] = {int32_t(1u << (round % 32)), round % 5};
            SPEECH_request(SPEECH_eventid(0, 0, 1 + round % 3), 2, words);
            SPEECH_commit(0);
        }
    }
    SPEECH_shutdown();
    return 0;
}
