// Arbitrary bytes as a packed stream: the unpacker may refuse them, but it
// never reads past the stream, writes past the room or copies from before
// its output, and what it accepts it measures the same way it decodes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "nixa/print.h"
#include "nixa/unpack.h"

namespace {

void quiet(const char*, ...) {}

void check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PRINT_messagehook = quiet;
    if (size > (1u << 20)) return 0;
    // The stream in its own allocation, so a read past it is caught.
    const std::vector<uint8_t> stream(data, data + size);
    const int32_t length = int32_t(size);
    const uint8_t* s = stream.empty() ? nullptr : stream.data();

    const int32_t declared = UNPACK_size(s, length);
    int32_t packed = 0;
    const int32_t measured = UNPACK_packedsize(s, length, &packed);
    check(packed >= 0 && packed <= length);
    UNPACK_ispacked(s, length);

    // Room for at most 4 MB of output; a larger stream is refused as too big.
    const int32_t room = declared > 0 && declared <= (4 << 20) ? declared : 64;
    std::vector<uint8_t> out(size_t(room) + 32, 0xA5);
    int32_t consumed = -1;
    const int32_t made = UNPACK_decode(out.data(), room, s, length, &consumed);
    for (size_t i = size_t(room); i < out.size(); ++i) check(out[i] == 0xA5);
    // Success (an empty output included) reports the bytes read; failure none.
    if (consumed > 0) {
        check(made <= room && made == measured);
        check(consumed == packed);
    } else {
        check(made == 0 && consumed == 0);
    }
    // A room one byte short must be refused without a write past it.
    if (made > 0) {
        std::vector<uint8_t> tight(size_t(made - 1) + 16, 0x5A);
        check(UNPACK_unpack(s, length, tight.data(), made - 1) == 0);
        for (size_t i = size_t(made - 1); i < tight.size(); ++i) check(tight[i] == 0x5A);
    }
    return 0;
}
