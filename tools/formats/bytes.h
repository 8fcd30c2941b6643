// Little helpers for building byte-exact files in memory.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Higher bits are dropped without notice: 0x1FF is stored as 0xFF, so callers must keep counts
// within the field's width.
inline void PutU8(Bytes& b, uint32_t v) { b.push_back(uint8_t(v)); }
inline void PutU16LE(Bytes& b, uint32_t v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); }
inline void PutU32LE(Bytes& b, uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i))); }
inline void PutU16BE(Bytes& b, uint32_t v) { b.push_back(uint8_t(v >> 8)); b.push_back(uint8_t(v)); }
inline void PutU32BE(Bytes& b, uint32_t v) { for (int i = 3; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i))); }
// The source must not lie inside b, because growing the vector may move the bytes being read.
inline void PutBytes(Bytes& b, const void* p, size_t n) {
    const uint8_t* s = static_cast<const uint8_t*>(p);
    b.insert(b.end(), s, s + n);
}
// A zero byte inside the string is copied like any other.
inline void PutString(Bytes& b, const std::string& s, bool terminate = true) {
    PutBytes(b, s.data(), s.size());
    if (terminate) b.push_back(0);
}
// Overwrites four bytes already present and never grows the buffer, so at + 4 must not exceed its
// size.
inline void SetU32LE(Bytes& b, size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i)); }
inline void SetU32BE(Bytes& b, size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * (3 - i))); }
// Writes the bytes to a file; false on failure.
bool WriteBytesToFile(const std::string& path, const Bytes& b);
