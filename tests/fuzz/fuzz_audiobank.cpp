// Arbitrary bytes as a ".bnk" file before the sound engine sees it: the
// audio's bank check must read only inside the bytes and never hang, and a
// bank it accepts has its offset table and every tag inside the file.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Source/Audio/Audio.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 24)) return 0;
    // A block of exactly the file's size, so any overrun shows.
    std::vector<uint8_t> bank(data, data + size);
    char why[128];
    const bool ok = Audio_CheckBank(bank.data(), int32_t(bank.size()), why, sizeof why);
    if (ok) {
        const uint32_t n = uint32_t(bank[6]) | uint32_t(bank[7]) << 8;
        if (20 + 4ull * n > bank.size()) __builtin_trap();
    }
    return 0;
}
