// Little-endian numbers in byte images (files, archives, records), read the
// same on any host and at any alignment.
//
// le::U16/U32/... read at a pointer whose bytes the caller has already
// checked. le::Bytes reads at an offset into a block of known size and
// refuses any read that would leave it, so a loader that takes a count or an
// offset from the data cannot be led outside its buffer by it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace le {

inline uint16_t U16(const void* at) {
    const auto* p = static_cast<const uint8_t*>(at);
    return uint16_t(p[0] | p[1] << 8);
}
inline int16_t I16(const void* at) { return int16_t(U16(at)); }
inline uint32_t U32(const void* at) {
    const auto* p = static_cast<const uint8_t*>(at);
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline int32_t I32(const void* at) { return int32_t(U32(at)); }
inline float F32(const void* at) {
    const uint32_t bits = U32(at);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// A block of bytes read by offset. Every read names how it went: a read
// outside the block gives false (or the fallback) and leaves *out alone.
class Bytes {
public:
    Bytes(const void* data, size_t size) : mData(static_cast<const uint8_t*>(data)), mSize(data ? size : 0) {}

    size_t size() const { return mSize; }
    const uint8_t* data() const { return mData; }
    // Whether `count` bytes from `at` lie inside the block (no overflow for
    // any offset or count the data may hold).
    bool Has(size_t at, size_t count) const { return at <= mSize && count <= mSize - at; }

    bool U16(size_t at, uint16_t* out) const { return read(at, out, &le::U16); }
    bool I16(size_t at, int16_t* out) const { return read(at, out, &le::I16); }
    bool U32(size_t at, uint32_t* out) const { return read(at, out, &le::U32); }
    bool I32(size_t at, int32_t* out) const { return read(at, out, &le::I32); }
    bool F32(size_t at, float* out) const { return read(at, out, &le::F32); }

    // The value at `at`, or `fallback` when it lies outside the block.
    uint16_t U16Or(size_t at, uint16_t fallback) const { return Has(at, 2) ? le::U16(mData + at) : fallback; }
    uint32_t U32Or(size_t at, uint32_t fallback) const { return Has(at, 4) ? le::U32(mData + at) : fallback; }
    int32_t I32Or(size_t at, int32_t fallback) const { return Has(at, 4) ? le::I32(mData + at) : fallback; }

private:
    template <typename T>
    bool read(size_t at, T* out, T (*get)(const void*)) const {
        if (!Has(at, sizeof(T))) return false;
        *out = get(mData + at);
        return true;
    }

    const uint8_t* mData;
    size_t mSize;
};

}  // namespace le
