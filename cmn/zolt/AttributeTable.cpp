/*
 * Finds a 16-bit key in a sorted attribute table by binary search and copies out what its entry
 * holds. The three getters all go through Find and leave the output untouched when it returns
 * null. Entries are read with memcpy because a table may start at an unaligned address.
 */
#include "cmn/zolt/AttributeTable.h"

#include <cstring>

#include "platform/addr32.h"

namespace ZOLT {

const AttributeEntry* AttributeTable::Find(const void* table, uint32_t key) {
    if (!table) return nullptr;
    const auto* t = static_cast<const uint8_t*>(table);
    uint32_t count;
    std::memcpy(&count, t, 4);
    const auto* entries = reinterpret_cast<const AttributeEntry*>(t + 4);
    key &= 0xFFFF;
    // Signed bounds: an empty table ends the search at once.
    int64_t lo = 0, hi = int64_t(count) - 1;
    while (hi >= lo) {
        const int64_t mid = lo + (hi - lo) / 2;
        uint16_t k;
        std::memcpy(&k, t + 4 + 8 * mid, 2);
        if (k < key)
            lo = mid + 1;
        else if (k == key)
            return entries + mid;
        else
            hi = mid - 1;
    }
    return nullptr;
}

bool AttributeTable::GetValue(const void* table, uint32_t key, uint32_t* value) {
    const AttributeEntry* e = Find(table, key);
    if (!e) return false;
    std::memcpy(value, reinterpret_cast<const uint8_t*>(e) + 4, 4);
    return true;
}

bool AttributeTable::GetData(const void* table, uint32_t key, void* out) {
    const AttributeEntry* e = Find(table, key);
    if (!e) return false;
    AttributeEntry entry;
    std::memcpy(&entry, e, sizeof entry);
    // A zero length copies nothing and still returns true.
    if (entry.mLength) std::memcpy(out, FromAddr32<const void>(entry.mValue), entry.mLength);
    return true;
}

bool AttributeTable::GetValueOrData(const void* table, uint32_t key, void* out) {
    const AttributeEntry* e = Find(table, key);
    if (!e) return false;
    AttributeEntry entry;
    std::memcpy(&entry, e, sizeof entry);
    // Lengths 0 to 4 copy all four bytes of the value, so out needs room for at least four; length
    // 5 copies five bytes from the address held there.
    if (entry.mLength < 5)
        std::memcpy(out, &entry.mValue, 4);
    else
        std::memcpy(out, FromAddr32<const void>(entry.mValue), entry.mLength);
    return true;
}

}  // namespace ZOLT
