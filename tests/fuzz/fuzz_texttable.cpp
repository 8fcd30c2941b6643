// Arbitrary bytes as a text file: the first byte picks the kind (bit 0: wide),
// the rest is the file. Whatever the reader accepts must answer every text
// and its length from inside the file; key look-ups take any bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "Source/Core/Text.h"
#include "nixa/filesys.h"
#include "nixa/print.h"

namespace {

void quiet(const char*, ...) {}

void check(bool ok) {
    if (!ok) __builtin_trap();
}

void readAll(const uint8_t* block, uint32_t size, bool wide) {
    const uint8_t* end = block + size;
    for (int n = 0; n <= kLastTextNumber + 1; ++n) {
        const void* t = GetText(n);
        const int length = GetTextLength(n);
        check(length >= 0);
        if (n < 1 || n > kLastTextNumber) {
            check(t == nullptr && length == 0);
            continue;
        }
        check(t != nullptr);
        const uint8_t* p = static_cast<const uint8_t*>(t);
        check(p >= block + kTextOffsetTableSize && p < end);
        const size_t unit = wide ? 2 : 1;
        // The text up to its terminator, and `length` characters, are both in the file.
        size_t count = 0;
        if (wide) {
            for (const char16_t* c = static_cast<const char16_t*>(t); *c; ++c) ++count;
        } else {
            count = strlen(static_cast<const char*>(t));
        }
        check(p + (count + 1) * unit <= end);
        check(p + size_t(length) * unit <= end);
        if (n == kLastTextNumber) check(size_t(length) == count);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PRINT_messagehook = quiet;
    if (size < 1 || size > (1u << 24)) return 0;
    const bool wide = data[0] & 1;
    const uint32_t fileSize = uint32_t(size - 1);

    uint8_t* block = static_cast<uint8_t*>(FILESYS_alloc("fuzz", int32_t(fileSize ? fileSize : 1), 0));
    if (fileSize) memcpy(block, data + 1, fileSize);
    const bool accepted = CheckTextTable(block, fileSize, wide, "fuzz");
    if (InstallTextTable(block, fileSize, wide, "fuzz") != accepted) __builtin_trap();
    if (accepted) {
        check(IsTextTableWide() == wide);
        readAll(block, fileSize, wide);
        FreeTextTable();
    }

    // The last bytes as a key, with each of the prefixes that lead somewhere.
    const size_t tail = size < 24 ? size : 24;
    std::string rest(reinterpret_cast<const char*>(data + size - tail), tail);
    rest = rest.c_str();  // up to the first zero
    for (const char* prefix : {"", "kEnum", "kTxt", "kText", "kMenu"}) {
        const std::string key = prefix + rest;
        int out = -7;
        const int n = LookupTextKey(key.c_str(), &out);
        check(n == out && n >= -1 && n <= kLastTextNumber);
        if (n > 0 && !strncmp(key.c_str(), "kTxt", 4)) check(key == TextKeyTable[n]);
    }
    return 0;
}
