// Arbitrary bytes as an archive block that the in-memory archive builder is
// asked to extend. The first byte picks the alignment and the new file's
// name length; the rest is the block. The builder refuses a block whose
// directory does not hold together; what it accepts comes back as an
// archive the reader takes, with the new file last and intact, and every
// block is given back.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Source/Core/Memory.h"
#include "Source/World/Render/BigBuilder.h"
#include "nixa/bigdir.h"
#include "nixa/memory.h"
#include "nixa/print.h"

namespace {

QRZ_PRINTF(1, 2) void quiet(const char* format, ...) {
    if (!std::getenv("FUZZ_VERBOSE")) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

void check(bool ok) {
    if (!ok) __builtin_trap();
}

void Setup() {
    if (MEM_init(64 << 20) <= 0) abort();
    MemCreateClasses();
    PRINT_messagehook = quiet;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (Setup(), true);
    (void)ready;
    if (size < 1 || size > (1u << 16)) return 0;
    gBigMemoryClass = CLASS_LEVEL;
    const int32_t before = MEM_totalfree(CLASS_LEVEL);
    const uint32_t alignment = 1u << (data[0] & 7);
    const std::string name = "n" + std::string(data[0] >> 4, 'x') + "1";
    const char payload[] = "payload";

    void* block = MEM_alloc("BigFile", int32_t(size - 1 > 0 ? size - 1 : 1), uint32_t(CLASS_LEVEL));
    check(block != nullptr);
    if (size > 1) std::memcpy(block, data + 1, size - 1);
    void* grown = QXSBIG_add(block, name.c_str(), sizeof payload, payload, alignment);
    if (!grown) {
        check(size - 1 == 0 || std::memcmp(block, data + 1, size - 1) == 0);
        MEM_free(block);
    } else {
        const size_t length = QXSBIG_size(grown);
        check(length >= sizeof payload && length <= size_t(MEM_size(grown)));
        const uint32_t count = BIGFILE_count(grown, length);
        check(count >= 1);
        uint32_t offset = 0, fileSize = 0;
        const char* last = BIGFILE_find(grown, length, nullptr, count - 1, &offset, &fileSize);
        check(last && name == last && fileSize == sizeof payload && offset % alignment == 0);
        const void* stored = BIGFILE_databyindex(grown, length, count - 1);
        check(stored && std::memcmp(stored, payload, sizeof payload) == 0);
        MEM_free(grown);
    }
    check(MEM_totalfree(CLASS_LEVEL) == before);
    gBigMemoryClass = -1;
    return 0;
}
