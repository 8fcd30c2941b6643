// Arbitrary bytes as the police radio's header archive ("speechdr.viv") and
// as its bank archive ("radio.viv"): the loader takes only headers that lie
// inside the archive and hold together, looks their data up in the bank
// archive without trusting its directory, and the radio calls built from the
// banks it took read and write nothing outside them.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/FuzzSpeech.h"

namespace {
bool gReady = false;
}  // namespace

// The set-up (the game's heap, the demo's speech files) runs before the
// first input, outside the time an input is given: on a loaded machine it
// took longer than that alone.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gReady = fuzzspeech::SetUp("qrz_fuzz_speechdir_");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!gReady) __builtin_trap();
    fuzzspeech::WriteWhole(fuzzspeech::Language() + "/radio.viv", data, size);
    fuzzspeech::Run(data, size);
    return 0;
}
