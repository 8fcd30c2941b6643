// Arbitrary bytes as an archive directory: whatever the reader accepts must be
// searchable without reading outside the bytes given.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "nixa/bigdir.h"
#include "nixa/print.h"

namespace {

void quiet(const char*, ...) {}

void check(bool ok) {
    if (!ok) __builtin_trap();
}

// The end pointer itself passes, so an empty entry at the very end of the bytes is accepted. With
// dir - 1 as the size, a name's terminator may sit on the directory's last byte but no further.
bool inside(const void* p, const uint8_t* data, size_t size) {
    const uint8_t* q = static_cast<const uint8_t*>(p);
    return q >= data && q <= data + size;
}

void probe(const uint8_t* data, size_t size) {
    BIGFILE_type(data, size);
    char why[64];
    const int status = BIGFILE_check(data, size, size, why, sizeof why);
    check(status >= BIGFILE_SOUND && status <= BIGFILE_REFUSED && strlen(why) < sizeof why);
    // The reason text must be empty exactly when the status is sound, so a refusal without a
    // reason traps too.
    check((status == BIGFILE_SOUND) == (why[0] == 0));
    const uint32_t dir = BIGFILE_headersize(data, size);
    const uint32_t count = BIGFILE_count(data, size);
    int version;
    uint32_t value;
    BIGFILE_trailer(data, size, &version, &value);
    check(version >= 0 && version <= 999);
    BIGFILE_version(data, size);

    std::string list;
    // A short directory is also asked for one index past its last entry: a count of 3 gives 0 to
    // 3. From 64 entries on the loop stops at index 63, which bounds the time and keeps count + 1
    // from overflowing.
    const uint32_t limit = count < 64 ? count + 1 : 64;
    for (uint32_t i = 0; i < limit; ++i) {
        uint32_t off, len;
        const char* name = BIGFILE_find(data, size, nullptr, i, &off, &len);
        if (!name) continue;
        check(inside(name, data, dir) && inside(name + strlen(name), data, dir - 1));
        std::string upper(name);
        for (char& c : upper) c = char(toupper(static_cast<unsigned char>(c)));
        uint32_t off2, len2;
        // The search has to ignore case. Only a hit is demanded, not index i, since another entry
        // may bear the same name.
        const char* again = BIGFILE_find(data, size, upper.c_str(), 0, &off2, &len2);
        check(again != nullptr);
        BIGFILE_offsetbyname(data, size, name);
        const void* byName = BIGFILE_databyname(data, size, name);
        const void* byIndex = BIGFILE_databyindex(data, size, i);
        // The sum is taken in 64 bits: off 0xFFFFFFF0 with len 0x20 would wrap to 0x10 in 32 bits
        // and pass.
        if (byIndex) check(inside(byIndex, data, size) && off + uint64_t(len) <= size);
        if (byName) check(inside(byName, data, size));
        char small[8], big[256];
        BIGFILE_namebyindex(data, size, i, small, sizeof small);
        check(strlen(small) < sizeof small);
        BIGFILE_namebyindex(data, size, i, big, sizeof big);
        // Commas separate the names in the list, so a name containing one is left out.
        if (!strchr(name, ',') && list.size() < 512) list += std::string(name) + ",";
    }
    const void* out[8];
    BIGFILE_datalist(data, size, list.c_str(), out, 8);
    BIGFILE_find(data, size, "", 0, nullptr, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PRINT_messagehook = quiet;
    // The whole input, then the directory alone as a loader would hold it, in
    // its own allocation so any read past it is caught.
    probe(data, size);
    const uint32_t dir = BIGFILE_headersize(data, size);
    // When the directory fills the whole input, the first probe has already covered this case.
    if (dir && dir < size) {
        std::vector<uint8_t> copy(data, data + dir);
        probe(copy.data(), copy.size());
    }
    // And a header cut at every length up to its full size.
    for (size_t n = 0; n < 17 && n < size; ++n) {
        std::vector<uint8_t> head(data, data + n);
        BIGFILE_type(head.data(), n);
        BIGFILE_count(head.data(), n);
    }
    return 0;
}
