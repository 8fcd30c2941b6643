// Arbitrary bytes as a speech event file: registration must refuse what does
// not hold together, and every event it accepts is queued, built and played
// against a small bank, with and without its value words, without reading
// outside the file.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Source/Audio/Phrase/Phrase.h"
#include "tools/formats/speech.h"

namespace {
uint32_t gTick = 0;
uint32_t Tick() { return gTick; }
void Ignore(const SPEECHSEGMENT*) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::vector<uint8_t> table(size_t(SPEECH_banktablesize(8)));
    // Banks for the keys a small file is likely to name.
    static std::vector<Bytes> headers = [] {
        std::vector<Bytes> h;
        for (int16_t key = 0; key < 4; ++key) {
            SpeechBankDesc d;
            d.key = key;
            d.paramCount = 2;
            d.history = 2;
            for (int s = 0; s < 5; ++s) {
                SpeechSegmentDesc seg;
                seg.params = {uint8_t(s), uint8_t(s * 7)};
                seg.data = Bytes(300, 0);
                d.segments.push_back(seg);
            }
            d.variantHas = {{true, true, false, true, true}, {false, true, true, true, true}};
            d.variants = {{Bytes(300, 1), Bytes(300, 1), Bytes(300, 1), Bytes(300, 1), Bytes(300, 1)}};
            SpeechBankFiles f;
            BuildSpeechBank(d, &f);
            h.push_back(f.header);
        }
        return h;
    }();
    SPEECH_init(Ignore, 0, 4800);
    SPEECH_hostops()->tick = Tick;
    SPEECH_setbanktable(8, table.data());
    std::vector<Bytes> banks = headers;  // fresh histories every run
    for (Bytes& b : banks) SPEECH_registerbank(b.data(), int32_t(b.size()));
    const std::vector<uint8_t> file(data, data + size);  // exact size: a read past it is caught
    if (SPEECH_registerevents(file.data(), int32_t(file.size()), 0) == 1) {
        const int32_t count = int32_t(file[16] | file[17] << 8);
        for (int32_t mode = 0; mode < 3; ++mode) {
            SPEECH_setmode(mode, 0);
            for (int32_t i = 0; i < count && i < 64; ++i) {
                const size_t at = size_t(file[24 + 2 * i] | file[25 + 2 * i] << 8) * 4;
                const int32_t id = SPEECH_eventid(file[8], file[9], file[at] | file[at + 1] << 8);
                int32_t words[19];
                for (int32_t w = 0; w < 19; ++w) words[w] = w & 1 ? -1 : int32_t(0x55555555u >> (i & 3));
                SPEECH_request(id, 0, nullptr);
                SPEECH_request(id, 19, words);
                gTick += 3;
                SPEECH_commit(0);
                SPEECH_service(0);
            }
        }
    }
    SPEECH_shutdown();
    return 0;
}
