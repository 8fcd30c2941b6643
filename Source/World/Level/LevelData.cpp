/*
 * Turns a level image into usable tables without copying it. Part 1 is nine rows, each a count
 * followed by its records; the header of part 2 begins where the last row ends, so part 1 must be
 * walked before part 2 can be found. Patching starts only after both checks pass: stored indexes
 * become addresses, each path gets its run of points, level objects of other trees or events are
 * dropped, and z values are negated. The results point into the image, which must stay in memory
 * while they are used.
 */
#include "Source/World/Level/LevelData.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Source/World/Level/ImageRead.h"
#include "nixa/print.h"
#include "platform/littleendian.h"

GOBDefs* gGOBDefs = nullptr;

const uint32_t GOBDefs::kRecordSize[GOBDefs::kRows] = {36, 20, 120, 56, 68, 116, 16, 36, 12};
const uint32_t kLevelTableRecordSize[LT_COUNT] = {36, 36, 36, 36, 36, 36, 20, 140, 56, 44, 124, 100, 16, 192, 180, 76};

namespace {

constexpr int kHeaderWords = 35;
// Header words holding (count, offset) of each table; -1: the count is 0.
const int kCountWord[LT_COUNT] = {0, 1, 2, 3, 4, 5, 12, 14, 16, 20, 22, 26, 28, 30, 31, -1};
// Offsets count from the start of this header, not of the image. Counts and offsets are not all
// neighbours: LT_H has words 30 and 33, LT_I has 31 and 32.
const int kOffsetWord[LT_COUNT] = {6, 7, 8, 9, 10, 11, 13, 15, 17, 21, 23, 27, 29, 33, 32, 34};

using worldimage::SetWhy;
using worldimage::WriteF;

struct Layout {
    int32_t count[GOBDefs::kRows];
    size_t start[GOBDefs::kRows];
    size_t header;
};

// Walks part 1 and checks it; fills the layout.
bool checkPart1(const uint8_t* b, size_t size, Layout* l, char* why, size_t whyLength) {
    size_t at = 0;
    for (int r = 0; r < GOBDefs::kRows; ++r) {
        if (size - at < 4) {
            SetWhy(why, whyLength, "cut short before the count of row %d", r + 1);
            return false;
        }
        const int32_t n = le::I32(b + at);
        at += 4;
        // The product is taken in 64 bits so a huge count cannot wrap and seem to fit. Ten records
        // in row 0 take 360 bytes, which puts the next row's count at offset 4 + 360 = 364.
        if (n < 0 || uint64_t(n) * GOBDefs::kRecordSize[r] > size - at) {
            SetWhy(why, whyLength, "row %d: %d records of %u bytes do not fit", r + 1, n, GOBDefs::kRecordSize[r]);
            return false;
        }
        l->count[r] = n;
        l->start[r] = at;
        at += size_t(n) * GOBDefs::kRecordSize[r];
    }
    l->header = at;
    for (int32_t i = 0; i < l->count[0]; ++i) {
        const uint8_t* o = b + l->start[0] + size_t(i) * 36;
        int16_t kind;
        memcpy(&kind, o + 28, 2);
        const int32_t def = le::I32(o + 32);
        // Kind 2 passes with whatever def holds, because LevelDat_SetUp leaves that slot unpatched
        // too.
        if (kind != 2 && def != -1 && (def < 0 || def >= l->count[1])) {
            SetWhy(why, whyLength, "object %d names definition %d of %d", i, def, l->count[1]);
            return false;
        }
    }
    for (int32_t i = 0; i < l->count[1]; ++i) {
        for (int k = 0; k < 5; ++k) {
            const int32_t idx = le::I32(b + l->start[1] + size_t(i) * 20 + size_t(k) * 4);
            if (idx != -1 && (idx < 0 || idx >= l->count[2 + k])) {
                SetWhy(why, whyLength, "definition %d: index %d of row %d is outside its %d records", i, idx, 3 + k,
                       l->count[2 + k]);
                return false;
            }
        }
    }
    // LevelDat_SetUp deals the points out in path order, so only the total has to fit, and points
    // left over are accepted.
    int64_t points = 0;
    for (int32_t i = 0; i < l->count[7]; ++i) {
        const int32_t n = le::I32(b + l->start[7] + size_t(i) * 36 + 20);
        if (n < 0) {
            SetWhy(why, whyLength, "path %d has %d points", i, n);
            return false;
        }
        points += n;
    }
    if (points > l->count[8]) {
        SetWhy(why, whyLength, "the paths take %lld points of %d", static_cast<long long>(points), l->count[8]);
        return false;
    }
    return true;
}

bool checkPart2(const uint8_t* b, size_t size, size_t header, char* why, size_t whyLength) {
    if (size - header < kHeaderWords * 4) {
        SetWhy(why, whyLength, "cut short in the level table header");
        return false;
    }
    const uint8_t* h = b + header;
    const size_t room = size - header;
    for (int t = 0; t < LT_COUNT; ++t) {
        const int32_t n = kCountWord[t] < 0 ? 0 : le::I32(h + kCountWord[t] * 4);
        const int32_t offset = le::I32(h + kOffsetWord[t] * 4);
        // Signs are tested before the casts, and the offset against room before it is subtracted.
        // A table with count 0 still needs a valid offset, because set-up makes a pointer from it.
        if (n < 0 || offset < 0 || offset % 4 != 0 || size_t(offset) > room ||
            uint64_t(n) * kLevelTableRecordSize[t] > room - size_t(offset)) {
            SetWhy(why, whyLength, "level table %d: %d records at offset %d do not fit in %zu bytes", t, n, offset,
                   room);
            return false;
        }
    }
    return true;
}

// A -1 in the record matches every tree or event. For tree 1 and event 3 a record (-1, 3) stays
// and (0, 3) goes; for tree -1 only records that hold -1 stay.
bool keep(const LevelObjectRecord& r, int tree, int event) {
    return (r.tree == -1 || r.tree == tree) && (r.event == -1 || r.event == event);
}

}  // namespace

GOBObjectRecord* GOBDefs::Object(int i) const {
    return (i >= 0 && i < count[0]) ? reinterpret_cast<GOBObjectRecord*>(start[0]) + i : nullptr;
}
GOBPathRecord* GOBDefs::Path(int i) const {
    return (i >= 0 && i < count[7]) ? reinterpret_cast<GOBPathRecord*>(start[7]) + i : nullptr;
}
GOBDefRecord* GOBDefs::Def(int i) const {
    return (i >= 0 && i < count[1]) ? reinterpret_cast<GOBDefRecord*>(start[1]) + i : nullptr;
}

bool LevelDat_Check(const void* image, size_t size, char* why, size_t whyLength) {
    const uint8_t* b = static_cast<const uint8_t*>(image);
    if (!b || reinterpret_cast<uintptr_t>(b) % 4 != 0) {
        SetWhy(why, whyLength, "no image, or not on a 4-byte boundary");
        return false;
    }
    Layout l;
    return checkPart1(b, size, &l, why, whyLength) && checkPart2(b, size, l.header, why, whyLength);
}

bool LevelDat_SetUp(void* image, size_t size, int tree, int event, GOBDefs* defs, LevelTables* tables,
                    const char* file) {
    char why[200] = "";
    uint8_t* b = static_cast<uint8_t*>(image);
    Layout l;
    // The second walk only fills l, as LevelDat_Check keeps its own layout to itself.
    if (!LevelDat_Check(image, size, why, sizeof why) || !checkPart1(b, size, &l, why, sizeof why)) {
        PRINT_datafault(file && *file ? file : "level.dat", "refused (%s); the level has no objects or tables", why);
        return false;
    }
    for (int r = 0; r < GOBDefs::kRows; ++r) {
        defs->count[r] = l.count[r];
        defs->start[r] = b + l.start[r];
    }
    for (int32_t i = 0; i < l.count[0]; ++i) {
        GOBObjectRecord* o = defs->Object(i);
        if (o->kind == 2) continue;
        // Until now the slot holds an index, afterwards an address, so an image can go through
        // set-up just once.
        const int32_t def = int32_t(o->def.raw());
        o->def = def == -1 ? nullptr : defs->Def(def);
    }
    for (int32_t i = 0; i < l.count[1]; ++i) {
        GOBDefRecord* d = defs->Def(i);
        for (int k = 0; k < 5; ++k) {
            const int32_t idx = int32_t(d->ref[k].raw());
            d->ref[k] = idx == -1 ? nullptr : defs->start[2 + k] + size_t(idx) * GOBDefs::kRecordSize[2 + k];
        }
    }
    float* points = reinterpret_cast<float*>(defs->start[8]);
    for (int32_t i = 0; i < l.count[7]; ++i) {
        GOBPathRecord* p = defs->Path(i);
        p->points = points;
        // Three floats a point: a path of 10 points moves the next path's run on by 30 floats.
        points += size_t(p->pointCount) * 3;
    }

    uint8_t* h = b + l.header;
    for (int t = 0; t < LT_COUNT; ++t) {
        tables->count[t] = kCountWord[t] < 0 ? 0 : le::I32(h + kCountWord[t] * 4);
        tables->start[t] = h + le::I32(h + kOffsetWord[t] * 4);
    }
    for (int t = LT_GRID; t <= LT_STARTLINE; ++t) {
        LevelObjectRecord* r = reinterpret_cast<LevelObjectRecord*>(tables->start[t]);
        // Kept records slide down over dropped ones; kept never exceeds i, so no unread record is
        // overwritten.
        int32_t kept = 0;
        for (int32_t i = 0; i < tables->count[t]; ++i)
            if (keep(r[i], tree, event)) r[kept++] = r[i];
        tables->count[t] = kept;
        for (int32_t i = 0; i < kept; ++i) r[i].position[2] = -r[i].position[2];
    }
    for (int32_t i = 0; i < tables->count[LT_B]; ++i) {
        uint8_t* rec = tables->start[LT_B] + size_t(i) * 140;
        WriteF(rec + 20, -le::F32(rec + 20));
        if (rec[4] != 2) continue;
        float c[4][3];
        memcpy(c, rec + 52, sizeof c);
        int best0 = 0, best1 = 1;
        // Picks the two corners farthest apart in x and z. Starting at -1 lets a pair win even
        // when all corners coincide, and the strict test keeps the first of equals: (0,0), (4,0),
        // (4,3), (0,3) has two squared diagonals of 25 and yields corners 0 and 2.
        float best = -1;
        for (int a = 0; a < 4; ++a) {
            for (int bb = a + 1; bb < 4; ++bb) {
                const float dx = c[a][0] - c[bb][0], dz = c[a][2] - c[bb][2];
                const float d = dx * dx + dz * dz;
                if (d > best) {
                    best = d;
                    best0 = a;
                    best1 = bb;
                }
            }
        }
        // Only the first two corner slots are rewritten, with z negated; the other two keep their
        // stored values.
        float out[2][3] = {{c[best0][0], c[best0][1], -c[best0][2]}, {c[best1][0], c[best1][1], -c[best1][2]}};
        memcpy(rec + 52, out, sizeof out);
    }
    for (int32_t i = 0; i < tables->count[LT_G]; ++i) {
        uint8_t* rec = tables->start[LT_G] + size_t(i) * 16;
        WriteF(rec + 12, -le::F32(rec + 12));
    }
    return true;
}
