// Arbitrary bytes as the police radio's bank list ("spchbnks.ini") and its
// location list ("location.ini"; their sections do not overlap, so one seed
// carries both): whatever counts and names they give, the loader fills no
// more than its bank slots, keeps every archive path inside its slot, and
// the demo's headers and recordings are read only where they are.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/fuzz/FuzzSpeech.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = fuzzspeech::SetUp("qrz_fuzz_speechini_");
    if (!ready) __builtin_trap();
    static const std::string headers = fuzzspeech::ReadWhole(fuzzspeech::Language() + "/speechdr.viv");
    if (headers.empty()) __builtin_trap();
    for (const char* file : {"/spchbnks.ini", "/location.ini"})
        fuzzspeech::WriteWhole(fuzzspeech::Language() + file, data, size);
    fuzzspeech::Run(reinterpret_cast<const uint8_t*>(headers.data()), headers.size());
    return 0;
}
