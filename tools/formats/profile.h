// Profile files ("%s.sav"): the 44,524-byte player profile, the 172-byte
// option block, the format version, the CRC-32 of the whole record and the
// valid flag, 44,708 bytes in all. Built from the file layout alone, so a
// reader is checked against bytes it did not write itself.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/formats/bytes.h"

namespace profilefile {

constexpr size_t kProfileSize = 44524;
constexpr size_t kOptionsSize = 172;
constexpr size_t kFileSize = 44708;
constexpr size_t kVersionAt = 44696;
constexpr size_t kChecksumAt = 44700;
constexpr size_t kValidAt = 44704;

struct ProfileSpec {
    int32_t version = 224;
    std::string name = "Seed";
    int32_t money = 12500;
    int32_t language = 0;
    // A tournament of this many races (2..9) in progress in the quick-race
    // record, with this many races run.
    int raceCount = 3;
    int racesRun = 1;
};

// A whole profile file; its checksum matches its bytes.
Bytes Write(const ProfileSpec& spec);
// The CRC-32 (reflected 0x04C11DB7, initial value and final XOR all ones)
// of a record, its checksum field counted as 0.
uint32_t Checksum(const Bytes& file);

// The compact form the profile fuzz seeds are kept in: the marker, then
// runs of (count as 16-bit little-endian, 1..65535; byte).
extern const char kRunsMarker[7];  // "QRZRUN" and a terminator
Bytes PackRuns(const Bytes& bytes);
// Unpacks into out (the rest of it zero); the number of bytes the runs
// filled, or -1 when the input is not in run form.
long UnpackRuns(const uint8_t* data, size_t size, uint8_t* out, size_t outSize);

}  // namespace profilefile
