// Layouts of event files and bank headers, and the checks made when they are
// registered: after these, every offset and index the engine follows lies
// inside the file and its tables.
#include <cstdint>

#include "Source/Audio/Phrase/PhraseState.h"

namespace phrase {

// Works out where each variable-length part of an event record, an alternative and a bank header
// begins, and checks those places against the size given at registration. The layout functions
// test nothing and keep nothing: they are run again from the raw bytes at each use, so the checks
// and the playing code share the same arithmetic. CheckEvents descends from record to alternative
// to item, and CheckBank covers segment offsets, aliases and history. SegmentSpan relies on
// CheckBank having passed.
EventLayout LayOutEvent(const uint8_t* r) {
    EventLayout e{};
    e.n = r[6];
    e.k1 = r[7] & 15;
    // The shift keeps the sign: 0x23 gives k1 3 and k2 2, 0xF3 gives k2 -1.
    e.k2 = int8_t(r[7]) >> 4;
    e.flags = r[10];
    // Each block starts where the one before ends, aligned. With n 2, k1 4 and k2 4 the conditions
    // are at 16, the masks at 28 and the presence block at 40.
    e.conditions = Align4(12 + 2 * e.n);
    e.masks = Align4(e.conditions + 3 * e.k1);
    int32_t at = Align4(e.masks + 3 * (e.k2 > 0 ? e.k2 : 0));
    e.presence = -1;
    e.follow = -1;
    if (e.flags & EF_PRESENCE) {
        e.presence = at;
        at += 4 + 2 * e.n;
    }
    if (e.flags & EF_FOLLOW) e.follow = at;
    // The end leaves out the follow list, whose length is in its own data; CheckRecord tests it
    // apart.
    e.end = at;
    return e;
}

AltLayout LayOutAlt(const uint8_t* alt, int32_t k2) {
    AltLayout a{};
    a.items = alt[4] >> 2;
    a.masks = Align4(8 + a.items);
    a.end = a.masks + 4 * (k2 > 0 ? k2 : 0);
    return a;
}

namespace {

// An item: its value index and the value indexes and reporting indexes of its
// conditions must name request words and condition entries that exist.
bool CheckItem(const uint8_t* item, int32_t k1) {
    if (item[2] > SPEECH_VALUES) return false;
    // A negative count means no conditions and passes.
    const int32_t conditions = int8_t(item[4]);
    if (conditions > 4) return false;
    for (int32_t j = 0; j < conditions; ++j) {
        const uint8_t value = item[8 + j];
        if (value > SPEECH_VALUES && value < 254) return false;
        const uint8_t report = item[12 + j];
        if (report != 255 && report >= k1) return false;
    }
    return true;
}

bool CheckRecord(const uint8_t* file, int32_t size, int32_t at) {
    if (at < 24 || at > size - 12) return false;
    const uint8_t* r = file + at;
    const int32_t room = size - at;
    const EventLayout e = LayOutEvent(r);
    if (e.end > room) return false;
    // The count byte must be known to lie inside before it is read for the list's length.
    if (e.follow >= 0 && (e.follow + 2 > room || e.follow + 2 + 2 * int32_t(r[e.follow]) > room)) return false;
    for (int32_t c = 0; c < e.k1; ++c) {
        const uint8_t* entry = r + e.conditions + 3 * c;
        if (entry[1] > SPEECH_VALUES || entry[2] > 3) return false;
    }
    for (int32_t c = 0; c < e.k2; ++c)
        if (r[e.masks + 3 * c + 1] > SPEECH_VALUES) return false;
    for (int32_t a = 0; a < e.n; ++a) {
        const int32_t altAt = int32_t(le::U16(r + 12 + 2 * a)) * 4;
        // Eight bytes have to fit before LayOutAlt reads the item count.
        if (altAt < 12 || altAt > room - 8) return false;
        const uint8_t* alt = r + altAt;
        const AltLayout l = LayOutAlt(alt, e.k2);
        if (l.end > room - altAt) return false;
        for (int32_t i = 0; i < l.items; ++i) {
            const int32_t itemAt = altAt + int32_t(alt[8 + i]) * 4;
            if (itemAt > room - kItemSize || !CheckItem(r + itemAt, e.k1)) return false;
        }
    }
    return true;
}

}  // namespace

bool CheckEvents(const uint8_t* file, int32_t size) {
    if (!file || size < 24 || file[0] != 3 || file[1] != 11) return false;
    const int32_t count = int32_t(le::U16(file + 16));
    if (24 + 2 * count > size) return false;
    for (int32_t i = 0; i < count; ++i)
        if (!CheckRecord(file, size, int32_t(le::U16(file + 24 + 2 * i)) * 4)) return false;
    return true;
}

BankLayout LayOutBank(const uint8_t* h) {
    BankLayout b{};
    b.key = int16_t(le::U16(h));
    b.key2 = int32_t(le::U16(h + 2));
    // A byte of 0xA3 means 3 parameters, 2 groups and a partition.
    b.params = h[4] & 15;
    b.used = b.params < 4 ? b.params : 4;
    b.groups = (h[4] >> 4) & 7;
    b.partition = (h[4] & 0x80) != 0;
    b.segments = h[5];
    b.history = h[6];
    b.unitBytes = (int32_t(h[7]) + 1) * 256;
    b.end = int32_t(le::U16(h + 8));
    b.variants = le::U16(h + 10) == 0xFFFF ? -1 : int32_t(le::U16(h + 10));
    b.table = 12;
    int32_t at = b.table + (2 + b.params) * b.segments;
    b.groupTable = at;
    at += 2 * b.groups;
    b.partitionCount = b.partitionBits = -1;
    if (b.partition) {
        b.partitionCount = at;
        b.partitionBits = at + 1;
        at += 1 + (b.segments + 7) / 8;
    }
    b.historyPos = -1;
    if (b.history > 0) {
        b.historyPos = at;
        at += 1 + b.history;
    }
    b.variantBits = at;
    if (b.variants > 0) at += int32_t((int64_t(b.variants) * b.segments + 7) / 8);
    b.size = at;
    return b;
}

namespace {
inline bool IsAlias(const uint8_t* h, const BankLayout& b, int32_t s) {
    return (h[b.table + (2 + b.params) * s] & 0x80) != 0;
}
inline int32_t UnitOffset(const uint8_t* h, const BankLayout& b, int32_t s) {
    const uint8_t* e = h + b.table + (2 + b.params) * s;
    return int32_t(e[0]) << 8 | e[1];  // big-endian
}
// The unit offset where a (non-alias) segment's data ends.
int32_t UnitEnd(const uint8_t* h, const BankLayout& b, int32_t s) {
    // Aliases have no data of their own and are skipped: offsets 0, alias, 6 with end 9 give 0 to
    // 6 and 6 to 9.
    for (int32_t t = s + 1; t < b.segments; ++t)
        if (!IsAlias(h, b, t)) return UnitOffset(h, b, t);
    return b.end;
}
// Variants lie one whole bank's data apart, counted in 256-byte steps and cut to 24 bits: an end
// of 100 with 512-byte units puts variant 2 at 400 * 256.
inline int64_t VariantBase(const BankLayout& b, int32_t v) {
    return int64_t(uint32_t(int64_t(b.end) * (b.unitBytes / 256) * v) & 0xFFFFFFu) * 256;
}
}  // namespace

bool CheckBank(const uint8_t* h, int32_t size) {
    if (!h || size < 12) return false;
    const BankLayout b = LayOutBank(h);
    if (b.size > size) return false;
    int32_t last = 0;
    for (int32_t s = 0; s < b.segments; ++s) {
        const uint8_t* e = h + b.table + (2 + b.params) * s;
        if (e[0] & 0x80) {
            // An alias plays a real segment's data, never another alias.
            if (e[1] >= b.segments || IsAlias(h, b, e[1])) return false;
        } else {
            const int32_t at = UnitOffset(h, b, s);
            // Offsets may not fall, or UnitEnd would yield a negative length.
            if (at < last || at > b.end) return false;
            last = at;
        }
    }
    // Every byte offset the callback can be given must fit its 32-bit word.
    const int64_t data = int64_t(b.end) * b.unitBytes;
    if (data > INT32_MAX) return false;
    // Each variant is tested, as the 24-bit cut means the last need not lie highest.
    for (int32_t v = 1; v < b.variants; ++v)
        if (VariantBase(b, v) + data > INT32_MAX) return false;
    if (b.history > 0) {
        if (h[b.historyPos] >= b.history) return false;
        for (int32_t i = 0; i < b.history; ++i) {
            const uint8_t s = h[b.historyPos + 1 + i];
            // 0xFF marks an empty slot; it cannot be a segment, since the count is one byte.
            if (s != 0xFF && s >= b.segments) return false;
        }
    }
    return true;
}

void SegmentSpan(const uint8_t* h, const BankLayout& b, int32_t segment, int32_t variant, int32_t* offset,
                 int32_t* length) {
    int32_t s = segment;
    // One step is enough because CheckBank refuses an alias of an alias.
    if (IsAlias(h, b, s)) s = h[b.table + (2 + b.params) * s + 1];
    const int32_t at = UnitOffset(h, b, s);
    int64_t bytes = int64_t(at) * b.unitBytes;
    if (variant >= 0) bytes += VariantBase(b, variant);
    *offset = int32_t(bytes);
    *length = (UnitEnd(h, b, s) - at) * b.unitBytes;
}

}  // namespace phrase
