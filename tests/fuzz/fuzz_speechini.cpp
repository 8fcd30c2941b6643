// Arbitrary bytes as the police radio's bank list ("spchbnks.ini") and its
// location list ("location.ini"; their sections do not overlap, so one seed
// carries both): whatever counts and names they give, the loader fills no
// more than its bank slots, keeps every archive path inside its slot, and
// the demo's headers and recordings are read only where they are.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/fuzz/FuzzSpeech.h"

namespace {
bool gReady = false;
}  // namespace

// The set-up (the game's heap, the demo's speech files) runs before the
// first input, outside the time an input is given: on a loaded machine it
// took longer than that alone.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gReady = fuzzspeech::SetUp("qrz_fuzz_speechini_");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!gReady) __builtin_trap();
    static const std::string headers = fuzzspeech::ReadWhole(fuzzspeech::Language() + "/speechdr.viv");
    if (headers.empty()) __builtin_trap();
    for (const char* file : {"/spchbnks.ini", "/location.ini"})
        fuzzspeech::WriteWhole(fuzzspeech::Language() + file, data, size);
    fuzzspeech::Run(reinterpret_cast<const uint8_t*>(headers.data()), headers.size());
    return 0;
}
