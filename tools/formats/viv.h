// Writer for ".viv" archives: header, directory and member data, in any of
// the three header kinds the archive reader (nixa/bigdir.h) accepts.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/formats/bytes.h"

struct VivMember {
    std::string name;
    Bytes data;
};

struct VivOptions {
    // 1: 0xC0 0xFB header, 3-byte fields; 2: "BIGF", 4-byte fields;
    // 3: "BIG" + the digit of fieldWidth.
    int kind = 2;
    // Kind 3 only: offset field width in bytes (1..9; only the last four bytes
    // carry the value); the size field is the same but at most 4 bytes.
    int fieldWidth = 4;
    // Optional directory trailer: letter, three digits of the version, u32 value.
    bool trailer = false;
    char trailerLetter = 'V';
    int trailerVersion = 0;  // 0..999
    uint32_t trailerValue = 0;
};

// Builds the whole archive: the directory lists the members in the order given
// and their data follows it in the same order. False (out untouched, the reason
// in *error when given) when the members cannot be written in this kind: a
// value does not fit its field, a name holds a zero byte, or the directory's
// last 8 bytes would read as a trailer when none was asked for.
bool BuildViv(const std::vector<VivMember>& members, const VivOptions& options, Bytes* out,
              std::string* error = nullptr);

// BuildViv written to a file; false on either failure.
bool WriteVivFile(const std::string& path, const std::vector<VivMember>& members,
                  const VivOptions& options, std::string* error = nullptr);
