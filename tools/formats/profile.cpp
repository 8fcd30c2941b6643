// Profile file writer (see profile.h).
#include "tools/formats/profile.h"

#include <cstring>

namespace profilefile {

namespace {

// Offsets in the player profile.
constexpr size_t kName = 0, kSecondName = 26, kTransmission = 52, kBindings = 56, kStats = 164, kMoney = 1800,
                 kCarUnlocks = 1888, kTrackUnlocks = 1898, kOptionInts = 1948, kOptionFlags = 1980,
                 kQuickRace = 1996, kPursuitTree = 2616, kChampionshipTree = 23208, kControlMap = 43800,
                 kBindingTable = 44008, kBindingCount = 44520;
// A record is a 4-byte status followed by the progress. A tree of 33 records takes 20592 bytes,
// which is exactly the distance from kPursuitTree to kChampionshipTree and from there to
// kControlMap.
constexpr size_t kEventRecordSize = 624, kEventProgressSize = 620;
constexpr int kTreeEvents = 33, kRaces = 8, kRacers = 24;

void put32(Bytes& b, size_t at, int32_t v) { SetU32LE(b, at, uint32_t(v)); }
void put16(Bytes& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
// Copies at most room - 1 bytes and writes no terminator; the closing zero comes from the buffer
// being zero-filled beforehand.
void putText(Bytes& b, size_t at, size_t room, const std::string& text) {
    const size_t n = text.size() < room - 1 ? text.size() : room - 1;
    memcpy(&b[at], text.data(), n);
}

// One event's progress: a tournament of `races` races with `run` of them
// run, a grid of one human and seven AI racers, their places so far.
void putEventProgress(Bytes& b, size_t at, int races, int run, bool inProgress) {
    // The race count is stored less 2, in three bits. Four races with one run and still in
    // progress give 1 + 4 + 16 = 0x15 in the low byte.
    const uint32_t packed = (inProgress ? 1u : 0u) | (uint32_t(races - 2) & 7u) << 1 | (uint32_t(run) & 15u) << 4 |
                            7u << 9 /* AI racers */ | 1u << 18 /* traffic level */ | 1u << 20 /* difficulty */ |
                            3u << 24 /* opponent class */;
    put32(b, at, int32_t(packed));
    // All eight slots are filled whatever the race count. Race 5 has track 5, variant 1, 4 laps
    // and the odd-race bit, which packs to 0x1425.
    for (int race = 0; race < kRaces; ++race) {
        const uint32_t track = uint32_t(race % 12), variant = uint32_t(race % 4), laps = 2 + uint32_t(race % 3);
        put16(b, at + 4 + 2 * size_t(race), track | variant << 5 | laps << 8 | (race & 1u) << 12);
    }
    // Entries are 12 bytes each, and the third word is left at zero. The 24 of them end at offset
    // 308, where the table of places begins.
    for (int r = 0; r < kRacers; ++r) {
        const size_t g = at + 20 + 12 * size_t(r);
        if (r < 8) {
            const uint32_t human = r == 0 ? 1u : 0u;
            const uint32_t word = human | 8u /* not a cop */ | uint32_t(r) << 6 /* prototype */ |
                                  uint32_t(r % 6) << 12 /* car */ | uint32_t(r) << 18 /* start position */;
            put32(b, g, int32_t(word));
            put32(b, g + 4, r % 4);  // colour
        } else {
            put32(b, g, int32_t(63u << 6 | 63u << 12));  // empty entry: no prototype, no car
        }
    }
    // Places count from 0 and rotate by one each race: racer 7 is at 7 in race 0 and at 0 in race
    // 1. Races not yet run and empty entries hold 0xFF.
    for (int race = 0; race < kRaces; ++race)
        for (int r = 0; r < kRacers; ++r)
            b[at + 308 + size_t(race) * kRacers + size_t(r)] = uint8_t(race < run && r < 8 ? (r + race) % 8 : 0xFF);
    for (int r = 0; r < 8; ++r) {
        put16(b, at + 500 + 2 * size_t(r), 3000 + 17 * uint32_t(r));
        put16(b, at + 548 + 2 * size_t(r), 9000 + 31 * uint32_t(r));
    }
}

void putTree(Bytes& b, size_t at) {
    // The first event gets status 5, the next two 1 and the rest 0. Only the first has progress
    // written; the others keep the buffer's zeros there.
    for (int i = 0; i < kTreeEvents; ++i) {
        const size_t record = at + kEventRecordSize * size_t(i);
        const int32_t status = i == 0 ? 5 : (i < 3 ? 1 : 0);  // the first won with the top award
        put32(b, record, status);
        // Both of its two races are run, which is why it is not in progress.
        if (i == 0) putEventProgress(b, record + 4, 2, 2, false);
    }
}

void putOptions(Bytes& b, size_t at, int32_t language) {
    put32(b, at, language);
    put32(b, at + 4, 3);
    put32(b, at + 8, 0);
    put32(b, at + 12, 4);
    for (int i = 0; i < 8; ++i) put32(b, at + 16 + 4 * size_t(i), 100);
    put32(b, at + 48, 1);                      // music type
    put32(b, at + 52, language == 0 ? 0 : 1);  // metric units
    // These 14 words end at offset 112; the two words before the next group at 120 are left at
    // zero.
    for (int i = 0; i < 14; ++i) put32(b, at + 56 + 4 * size_t(i), 1);
    for (int i = 0; i < 5; ++i) put32(b, at + 120 + 4 * size_t(i), 100);
}

uint32_t crcByte(uint32_t crc, uint8_t byte) {
    crc ^= byte;
    // The subtraction turns the low bit into a mask of all ones or all zeros, so the polynomial is
    // applied only when the bit shifted out was 1.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    return crc;
}

}  // namespace

const char kRunsMarker[7] = "QRZRUN";

// The four checksum bytes count as zero, so the result is the same before and after the field is
// filled in, and a finished file can be checked by calling this again.
uint32_t Checksum(const Bytes& file) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < file.size(); ++i)
        crc = crcByte(crc, (i >= kChecksumAt && i < kChecksumAt + 4) ? 0 : file[i]);
    return crc ^ 0xFFFFFFFFu;
}

Bytes Write(const ProfileSpec& spec) {
    // The zero fill matters: the helpers skip reserved words, unused entries and text terminators,
    // relying on them being 0 already.
    Bytes b(kFileSize, 0);
    putText(b, kName, 26, spec.name);
    putText(b, kSecondName, 26, spec.name);
    put32(b, kTransmission, 1);
    // Keyboard bindings: right, left, up, down (kind 4, key in bits 8-15).
    const uint32_t keys[6] = {0xCD, 0xCB, 0xC8, 0, 0xD0, 0};
    // A key of 0 means no binding, and its word stays 0. Action 0 is stored as 0xCD04.
    for (int a = 0; a < 6; ++a)
        if (keys[a]) put32(b, kBindings + 4 * size_t(a), int32_t(keys[a] << 8 | 4u));
    put32(b, kStats, 7);                // races run
    put32(b, kStats + 552, 2 * 3600);   // a best time on track 0
    put32(b, kMoney, spec.money);
    b[kCarUnlocks] = b[kCarUnlocks + 1] = 1;
    b[kTrackUnlocks + 10 * 4] = 1;
    const int32_t optionInts[8] = {10, 0, -1, 0, 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i) put32(b, kOptionInts + 4 * size_t(i), optionInts[i]);
    b[kOptionFlags] = b[kOptionFlags + 1] = 1;
    // The quick race counts as in progress only while fewer races are run than planned.
    putEventProgress(b, kQuickRace, spec.raceCount, spec.racesRun, spec.racesRun < spec.raceCount);
    putTree(b, kPursuitTree);
    putTree(b, kChampionshipTree);
    // One controller saved with the bindings: "seed pad" on device 1.
    putText(b, kControlMap, 64, "seed pad");
    put32(b, kControlMap + 64, 1);
    put32(b, kControlMap + 204, 1);
    // All 32 entries are marked unused with -1 first, and entry 0 is then overwritten, so this
    // loop has to come before the lines that fill it.
    for (int i = 0; i < 32; ++i) put32(b, kBindingTable + 16 * size_t(i), -1);
    put32(b, kBindingTable, 0);  // axis 0, ends 128..255, dead zone 20
    put32(b, kBindingTable + 4, 128);
    put32(b, kBindingTable + 8, 255);
    put32(b, kBindingTable + 12, 20);
    put32(b, kBindingCount, 1);
    putOptions(b, kProfileSize, spec.language);
    put32(b, kVersionAt, spec.version);
    put32(b, kValidAt, 1);
    // Must stay the last write, as the checksum covers the whole file, version and valid flag
    // included.
    put32(b, kChecksumAt, int32_t(Checksum(b)));
    static_assert(kProfileSize + kOptionsSize + 12 == kFileSize, "the record's parts fill the file");
    static_assert(kQuickRace + kEventProgressSize == kPursuitTree, "the trees follow the quick race");
    return b;
}

// Writes the six marker bytes without their closing zero, then three bytes per run: a 16-bit
// length, low byte first, and the value. The bytes 5 5 5 0 become 3 0 5 and 1 0 0. The length
// limit splits 70000 equal bytes into runs of 65535 and 4465.
Bytes PackRuns(const Bytes& bytes) {
    Bytes out(kRunsMarker, kRunsMarker + 6);
    for (size_t i = 0; i < bytes.size();) {
        size_t n = 1;
        while (i + n < bytes.size() && n < 65535 && bytes[i + n] == bytes[i]) ++n;
        PutU16LE(out, uint32_t(n));
        PutU8(out, bytes[i]);
        i += n;
    }
    return out;
}

// Returns the number of bytes unpacked, or -1 with out untouched when the data is null, too short
// or lacks the marker. Out must have room for outSize bytes; whatever the runs do not reach is
// left zero.
long UnpackRuns(const uint8_t* data, size_t size, uint8_t* out, size_t outSize) {
    if (!data || size < 6 || memcmp(data, kRunsMarker, 6) != 0) return -1;
    memset(out, 0, outSize);
    size_t at = 0;
    // An incomplete group of one or two bytes at the end is ignored, and runs past a full output
    // are not read.
    for (size_t i = 6; i + 3 <= size && at < outSize; i += 3) {
        size_t n = size_t(data[i]) | size_t(data[i + 1]) << 8;
        // A run longer than the space left is cut to fit, so the result never exceeds outSize.
        if (n > outSize - at) n = outSize - at;
        memset(out + at, data[i + 2], n);
        at += n;
    }
    return long(at);
}

}  // namespace profilefile
