// An owned byte block on the toolkit heap, and the 32-bit name hash that keys
// every toolkit registry.
#pragma once
#include <cstddef>
#include <cstdint>
#include "gui/GObject.h"

class GMemBlock : public GObject {
public:
    GMemBlock() = default;
    GMemBlock(uint32_t size, uint32_t flags);
    GMemBlock(const void* data, uint32_t size, uint32_t flags);
    GMemBlock(const GMemBlock& other);
    GMemBlock& operator=(const GMemBlock&) = delete;
    ~GMemBlock() override;

    // Drops the contents and takes a new block; null for size 0 or failure.
    void* Allocate(uint32_t size, uint32_t flags);
    void Free();
    void Fill(uint8_t value);
    void CopyIn(const void* data, uint32_t size);
    // Unsigned bytes over min(size, length): 0 equal, -1 block smaller, 1 larger.
    int Compare(const void* data, uint32_t length) const;

    void* GetData() const { return mData; }
    uint32_t GetSize() const { return mSize; }

private:
    void* mData = nullptr;
    uint32_t mSize = 0;
};

const GMemBlock& GUI_NullMemBlock();

// Reflected CRC-32 (polynomial 0xEDB88320) from 0xFFFFFFFF without the final
// inversion: "abc" gives 0xCADBBE3D. Names differing in case hash differently.
class GCrc {
public:
    uint32_t value = 0;

    GCrc() = default;
    explicit GCrc(uint32_t v) : value(v) {}
    // Null: 0; a count of 0 gives 0xFFFFFFFF.
    static GCrc FromBytes(const void* data, size_t count);
    // Null or "": 0.
    static GCrc FromString(const char* text);
    // Null or empty: 0; the characters' bytes low byte first.
    static GCrc FromWide(const char16_t* text);

    operator uint32_t() const { return value; }
};
