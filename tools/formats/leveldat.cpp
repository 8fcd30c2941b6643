/*
 * Serialises a level in two parts appended to one buffer. The first is purely sequential, each
 * list behind its count, so a reader must walk it in order. The second opens with a header of
 * counts and offsets that is reserved empty and filled in as each table is appended. The record
 * helpers build raw rows and tables, which are fitted to their fixed sizes on writing.
 */
#include "tools/formats/leveldat.h"

#include <algorithm>

#include <cstring>

const uint32_t kLevelDatRowSize[5] = {120, 56, 68, 116, 16};
const uint32_t kLevelDatTableSize[10] = {20, 140, 56, 44, 124, 100, 16, 192, 180, 76};

namespace {
void putF(Bytes& b, float f) {
    uint32_t v;
    memcpy(&v, &f, 4);
    PutU32LE(b, v);
}
void putRaw(Bytes& b, const std::vector<Bytes>& records, uint32_t size) {
    for (const Bytes& r : records) {
        Bytes copy = r;
        // Short records are zero-padded and long ones cut, so the records after them stay at
        // multiples of size.
        copy.resize(size, 0);
        PutBytes(b, copy.data(), copy.size());
    }
}
}  // namespace

Bytes LevelDatRecord(uint32_t size, std::initializer_list<std::pair<uint32_t, float>> floats) {
    Bytes r(size, 0);
    for (const auto& f : floats)
        if (f.first + 4 <= size) memcpy(r.data() + f.first, &f.second, 4);
    return r;
}

Bytes LevelDatTypePhysics(float mass, float anchorEnergy, int32_t shape, int32_t material, const float halfExtents[3],
                          float radius, const char* name) {
    Bytes r(120, 0);
    const float words[] = {mass, anchorEnergy};
    memcpy(r.data(), words, 8);
    memcpy(r.data() + 8, &shape, 4);
    memcpy(r.data() + 12, &material, 4);
    memcpy(r.data() + 16, halfExtents, 12);
    memcpy(r.data() + 28, &radius, 4);
    // The name field is bytes 32 to 119; copying at most 87 bytes leaves byte 119 as the
    // terminating zero.
    if (name) memcpy(r.data() + 32, name, std::min<size_t>(strlen(name), 87));
    return r;
}

Bytes WriteLevelDat(const LevelDat& level) {
    Bytes b;
    PutU32LE(b, uint32_t(level.objects.size()));
    for (const LevelDatObject& o : level.objects) {
        for (float f : o.rotation) putF(b, f);
        for (float f : o.position) putF(b, f);
        PutU16LE(b, uint16_t(o.kind));
        PutU16LE(b, o.parent);
        PutU32LE(b, uint32_t(o.def));
    }
    PutU32LE(b, uint32_t(level.defs.size()));
    for (const auto& d : level.defs)
        for (int32_t v : d) PutU32LE(b, uint32_t(v));
    for (int r = 0; r < 5; ++r) {
        PutU32LE(b, uint32_t(level.rows[r].size()));
        putRaw(b, level.rows[r], kLevelDatRowSize[r]);
    }
    PutU32LE(b, uint32_t(level.paths.size()));
    // Path records carry only a point count, and the points follow in one shared pool in path
    // order. With paths of 3 and 5 points, the second path starts at pool point 3.
    size_t points = 0;
    for (const LevelDatPath& p : level.paths) {
        Bytes rec(36, 0);
        const uint32_t kind = uint32_t(p.kind), count = uint32_t(p.points.size());
        memcpy(rec.data() + 12, &kind, 4);
        memcpy(rec.data() + 20, &count, 4);
        PutBytes(b, rec.data(), rec.size());
        points += p.points.size();
    }
    PutU32LE(b, uint32_t(points));
    for (const LevelDatPath& p : level.paths)
        for (const auto& pt : p.points)
            for (float f : pt) putF(b, f);

    // Part 2: the header, then the tables in header order.
    const size_t header = b.size();
    // The 35 words take 140 bytes, so the first table's offset is 140. Offsets count from this
    // header, not from the start of the file.
    b.resize(header + 35 * 4, 0);
    auto setWord = [&](int word, uint32_t v) { SetU32LE(b, header + size_t(word) * 4, v); };
    auto here = [&] { return uint32_t(b.size() - header); };
    for (int t = 0; t < 6; ++t) {
        setWord(t, uint32_t(level.levelObjects[t].size()));
        // Counts go in words 0 to 5 and offsets in 6 to 11. An object takes 36 bytes, so two in
        // table 0 put table 1 at 140 + 72 = 212.
        setWord(6 + t, here());
        for (const LevelDatLevelObject& o : level.levelObjects[t]) {
            for (float f : o.position) putF(b, f);
            for (float f : o.rotation) putF(b, f);
            PutU32LE(b, uint32_t(o.tree));
            PutU32LE(b, uint32_t(o.event));
        }
    }
    // (count word, offset word) of A to J; -1: no count word.
    const int words[10][2] = {{12, 13}, {14, 15}, {16, 17}, {20, 21}, {22, 23},
                              {26, 27}, {28, 29}, {30, 33}, {31, 32}, {-1, 34}};
    for (int t = 0; t < 10; ++t) {
        if (words[t][0] >= 0) setWord(words[t][0], uint32_t(level.tables[t].size()));
        // An empty table still gets an offset, the same one as the table after it.
        setWord(words[t][1], here());
        putRaw(b, level.tables[t], kLevelDatTableSize[t]);
    }
    return b;
}
