// Attribute tables: small keyed values carried by animations. In memory as
// stored: a 32-bit entry count, then 8-byte entries sorted by key (16-bit
// key, 16-bit length in bytes, 32-bit value: the value itself or the address
// of `length` bytes). Tables sit inside loaded images, unaligned reads only.
#pragma once
#include <cstdint>

namespace ZOLT {

struct AttributeEntry {
    uint16_t mKey;
    uint16_t mLength;
    uint32_t mValue;
};
static_assert(sizeof(AttributeEntry) == 8, "attribute entries are 8 bytes");

class AttributeTable {
public:
    // The entry with this key (low 16 bits), null when absent. `table` may be null.
    static const AttributeEntry* Find(const void* table, uint32_t key);
    // The entry's 32-bit value; false when absent.
    static bool GetValue(const void* table, uint32_t key, uint32_t* value);
    // Copies the entry's `length` bytes from the address its value holds.
    static bool GetData(const void* table, uint32_t key, void* out);
    // The value itself when the length is below 5, else the data it points at.
    static bool GetValueOrData(const void* table, uint32_t key, void* out);
};

}  // namespace ZOLT
