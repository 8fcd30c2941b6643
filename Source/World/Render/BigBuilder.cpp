/*
 * Builds "BIGF" archives in memory, one heap block per archive, by adding one file at a time. The
 * block holds a 16-byte header, a directory of entries and then the file data, with header and
 * entry numbers stored big-endian. No state is kept beside the block: each query or addition reads
 * the directory afresh and refuses a block whose numbers do not fit together. Adding a file
 * lengthens the directory, which can push the existing data up and change the stored offsets, and
 * the block itself may be replaced.
 */
#include "Source/World/Render/BigBuilder.h"

#include <algorithm>
#include <cstring>

#include "Source/Core/Memory.h"
#include "nixa/memory.h"
#include "nixa/print.h"

// While negative, archives are allocated in CLASS_TRACK; a value of 0 or more names another memory
// class.
int32_t gBigMemoryClass = -1;

namespace {

// The mark "BIGF", then the total size at 4, the entry count at 8 and the directory's end at 12.
constexpr uint32_t kHeader = 16;
// File offset and size, four bytes each; the zero-terminated name follows them.
constexpr uint32_t kEntryFields = 8;
// Blocks stay well inside what the heap's signed sizes can say.
constexpr uint64_t kLargestArchive = 0x7FFF0000u;

int32_t bigClass() { return gBigMemoryClass >= 0 ? gBigMemoryClass : CLASS_TRACK; }

// The alignment need not be a power of two, but must not be 0: 17 rounded to 12 gives 24.
uint64_t roundUp(uint64_t value, uint32_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// What the header and directory of an archive block say, checked against the
// block: every entry whole within the directory, every file within the total.
struct Layout {
    uint32_t total = 0;
    uint32_t count = 0;
    uint32_t listEnd = kHeader;  // where the last entry ends
    uint32_t dataStart = 0;      // lowest file offset (entries only)
    uint32_t dataEnd = 0;        // highest file end (entries only)
    uint8_t* last = nullptr;
};

// Fills the layout only as far as the checks pass, so callers must not use it after false.
bool readLayout(uint8_t* a, Layout* l) {
    if (!a) return false;
    const int32_t block = MEM_size(a);
    if (block < int32_t(kHeader) || std::memcmp(a, "BIGF", 4) != 0) return false;
    l->total = ReadBigEndian(a + 4, 4);
    l->count = ReadBigEndian(a + 8, 4);
    const uint32_t dirEnd = ReadBigEndian(a + 12, 4);
    if (l->total > uint32_t(block) || dirEnd < kHeader || dirEnd > l->total) return false;
    uint32_t pos = kHeader;
    l->dataStart = l->total;
    l->dataEnd = dirEnd;
    for (uint32_t i = 0; i < l->count; ++i) {
        // An entry needs at least nine bytes, its two numbers and the name's closing zero. The
        // subtraction cannot wrap, because pos has not passed dirEnd.
        if (dirEnd - pos < kEntryFields + 1) return false;
        const uint8_t* nameStart = a + pos + kEntryFields;
        const void* zero = std::memchr(nameStart, 0, dirEnd - pos - kEntryFields);
        if (!zero) return false;
        const uint32_t offset = ReadBigEndian(a + pos, 4), size = ReadBigEndian(a + pos + 4, 4);
        // Comparing size with the room left after offset avoids a sum that could overflow 32 bits.
        if (offset < dirEnd || offset > l->total || size > l->total - offset) return false;
        l->dataStart = std::min(l->dataStart, offset);
        l->dataEnd = std::max(l->dataEnd, offset + size);
        l->last = a + pos;
        pos = uint32_t(static_cast<const uint8_t*>(zero) - a) + 1;
    }
    // May lie before dirEnd when the directory ends in padding; the next entry then starts over
    // that padding.
    l->listEnd = pos;
    // Without entries both bounds must be equal, so that QXSBIG_add finds 0 bytes of existing
    // data.
    if (l->count == 0) l->dataStart = l->dataEnd = dirEnd;
    return true;
}

// The archive reader takes a letter and three digits in the directory's last
// 8 bytes for a version trailer and would drop the last entry.
bool looksLikeTrailer(const uint8_t* t) {
    const auto letter = [](uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    const auto digit = [](uint8_t c) { return c >= '0' && c <= '9'; };
    return letter(t[0]) && digit(t[1]) && digit(t[2]) && digit(t[3]);
}

}  // namespace

// Keeps the low count bytes, highest first: 0x1234 with count 2 writes 12 34. Other counts than 1
// to 4 write nothing.
void WriteBigEndian(void* destination, uint32_t value, int count) {
    if (count < 1 || count > 4) return;
    uint8_t* d = static_cast<uint8_t*>(destination);
    for (int i = 0; i < count; ++i) d[i] = uint8_t(value >> (8 * (count - 1 - i)));
}

uint32_t ReadBigEndian(const void* source, int count) {
    if (count < 1 || count > 4) return 0;
    const uint8_t* s = static_cast<const uint8_t*>(source);
    uint32_t v = 0;
    for (int i = 0; i < count; ++i) v = (v << 8) | s[i];
    return v;
}

void* QXSBIG_create() {
    uint8_t* a = static_cast<uint8_t*>(MEM_alloc("BigFile", int32_t(kHeader), uint32_t(bigClass())));
    if (!a) return nullptr;
    std::memcpy(a, "BIGF", 4);
    WriteBigEndian(a + 4, kHeader, 4);
    WriteBigEndian(a + 8, 0, 4);
    WriteBigEndian(a + 12, kHeader, 4);
    return a;
}

// Points into the archive block, so the result is stale after the next QXSBIG_add. Null for an
// empty archive too.
uint8_t* QXSBIG_lastentry(void* archive) {
    Layout l;
    return readLayout(static_cast<uint8_t*>(archive), &l) ? l.last : nullptr;
}

uint32_t QXSBIG_size(const void* archive) {
    Layout l;
    return readLayout(static_cast<uint8_t*>(const_cast<void*>(archive)), &l) ? l.total : 0;
}

// On success the caller must go on with the returned pointer, since the old block may have been
// freed. On failure the result is null and an archive passed in still belongs to the caller. A
// null archive starts a new one. Name and data must lie outside the block, which is rearranged
// before they are copied. Names are not compared, so adding one twice makes two entries.
void* QXSBIG_add(void* archive, const char* name, uint32_t size, const void* data, uint32_t alignment) {
    if (!name || (!data && size > 0)) return nullptr;
    if (alignment == 0) alignment = 1;
    const bool fresh = archive == nullptr;
    uint8_t* a = static_cast<uint8_t*>(fresh ? QXSBIG_create() : archive);
    Layout l;
    if (!readLayout(a, &l)) {
        if (a) PRINT_warning("QXSBIG_add - %s is not added: the archive's directory does not hold together\n", name);
        if (fresh && a) MEM_free(a);
        return nullptr;
    }
    const uint32_t nameLength = uint32_t(std::strlen(name));
    // Includes the gaps between files: the data moves as one piece, so one shift corrects every
    // old offset.
    const uint32_t existing = l.dataEnd - l.dataStart;

    // Where everything goes; four zero bytes after the new entry when its
    // last bytes would pass for a trailer.
    uint64_t dirEnd = 0, dataStart = 0, fileOffset = 0, total = 0;
    uint8_t entry[kEntryFields];
    // Example with alignment 16: "a.txt" of 100 bytes in an empty archive gives dirEnd 30 and
    // offset 32. Adding "b.bin" of 10 bytes gives dirEnd 44, moves the old data from 32 to 48 and
    // puts the new file at 160, total 170.
    for (uint32_t pad : {0u, 4u}) {
        dirEnd = uint64_t(l.listEnd) + kEntryFields + nameLength + 1 + pad;
        dataStart = roundUp(l.count ? std::max<uint64_t>(l.dataStart, dirEnd) : dirEnd, alignment);
        fileOffset = roundUp(dataStart + existing, alignment);
        total = fileOffset + size;
        // The padded round needs no second test: the fourth of the last eight bytes is then the
        // name's closing zero, not a digit.
        if (pad || total > kLargestArchive) break;
        WriteBigEndian(entry, uint32_t(fileOffset), 4);
        WriteBigEndian(entry + 4, size, 4);
        uint8_t tail[8];
        // A name shorter than seven characters leaves room for bytes of the entry's numbers, which
        // could look like a trailer as well. A name ending in "B104.gz" triggers the padding.
        const uint32_t fromName = std::min<uint32_t>(8, nameLength + 1);
        std::memcpy(tail, entry + fromName, 8 - fromName);
        std::memcpy(tail + 8 - fromName, name + nameLength + 1 - fromName, fromName);
        if (!looksLikeTrailer(tail)) break;
    }
    if (total > kLargestArchive) {
        PRINT_warning("QXSBIG_add - %s would make the archive larger than it can be\n", name);
        if (fresh) MEM_free(a);
        return nullptr;
    }

    uint8_t* to = a;
    const int32_t held = MEM_size(a);
    if (held < int32_t(total)) {
        MEM_resize(a, int32_t(total));
        // The size is measured again to learn whether the block really grew.
        if (MEM_size(a) < int32_t(total)) {
            // Room taken in place but not enough goes back first.
            MEM_resize(a, held);
            to = static_cast<uint8_t*>(MEM_alloc("BigFile2", int32_t(total), uint32_t(bigClass())));
            if (!to) {
                PRINT_warning("QXSBIG_add - OUT OF MEMORY ALLOCATING BIG FILE\n");
                if (fresh) MEM_free(a);
                return nullptr;
            }
        }
    }
    // The data first: in place it moves up, clear of the directory.
    const uint32_t shift = uint32_t(dataStart) - (l.count ? l.dataStart : uint32_t(dataStart));
    // Must come before the new entry is written, which may land where the first file's data was.
    // Old and new ranges can overlap, hence memmove.
    if (existing) std::memmove(to + dataStart, a + l.dataStart, existing);
    if (to != a) {
        std::memcpy(to, a, l.listEnd);
        MEM_free(a);
    }
    // Gaps are zero: nothing of an old layout is left in them.
    std::memset(to + l.listEnd, 0, size_t(dataStart - l.listEnd));
    std::memset(to + dataStart + existing, 0, size_t(fileOffset - dataStart - existing));

    uint8_t* e = to + l.listEnd;
    WriteBigEndian(e, uint32_t(fileOffset), 4);
    WriteBigEndian(e + 4, size, 4);
    std::memcpy(e + kEntryFields, name, nameLength + 1);
    if (size) std::memcpy(to + fileOffset, data, size);

    // Walks the old entries only; the new one was written with its final offset.
    if (shift) {
        uint32_t pos = kHeader;
        for (uint32_t i = 0; i < l.count; ++i) {
            WriteBigEndian(to + pos, ReadBigEndian(to + pos, 4) + shift, 4);
            pos += kEntryFields + uint32_t(std::strlen(reinterpret_cast<const char*>(to + pos + kEntryFields))) + 1;
        }
    }
    // The header comes last, since the walk above still counts with the old layout. The total is
    // the end of the new file, which can be less than the block's size.
    WriteBigEndian(to + 4, uint32_t(total), 4);
    WriteBigEndian(to + 8, l.count + 1, 4);
    WriteBigEndian(to + 12, uint32_t(dirEnd), 4);
    return to;
}
