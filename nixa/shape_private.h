// Helpers the three shape source files share (not for other modules).
#pragma once
#include <cstdint>
#include <cstring>

#include "nixa/shape.h"

namespace shapeimpl {

inline void Wr16(void* p, uint32_t v) {
    const uint16_t w = static_cast<uint16_t>(v);
    std::memcpy(p, &w, 2);
}
inline void Wr32(void* p, uint32_t v) { std::memcpy(p, &v, 4); }

inline const uint8_t* Bytes(const SHAPEHEADER* b) { return reinterpret_cast<const uint8_t*>(b); }
inline uint8_t* Bytes(SHAPEHEADER* b) { return reinterpret_cast<uint8_t*>(b); }

// Header writers (byte-wise).
void SetType(SHAPEHEADER* b, int type);
void SetSize(SHAPEHEADER* b, int width, int height);
void SetFlags(SHAPEHEADER* b, uint32_t flags);
void SetNext(SHAPEHEADER* b, uint32_t offset);  // 24 bits

// Bits per pixel as stored (15 counts as 16).
int StorageBits(int type);
bool IsDxt(int type);  // 0x60-0x62 (low 7 bits)
// Bytes of one level of an image type (DXT in 4x4 blocks).
int64_t LevelBytes(int type, int width, int height, int level);
// Bytes of one row of a level (DXT: one row of blocks).
int64_t RowBytes(int type, int levelWidth);
int LevelSide(int side, int level);  // max(1, side >> level)

// Allocation through the module's hooks; tags are formatted by the caller.
void* AllocPlain(const char* tag, int64_t size, uint32_t flags);
void* AllocAligned(const char* tag, int64_t size, uint32_t flags);
void Release(void* block);

// A new shape: an image block of the given header fields with room for the
// source's attachments behind it, the attachments copied and linked (after a
// 256-entry 0x2A palette when `palette` is given). The pixels are left for
// the caller. Null when the size is 0 or too large or the allocation fails.
SHAPEHEADER* NewImage(const char* tag, bool aligned, const SHAPEHEADER* like, int type, int width, int height,
                      int mips, uint32_t flags, const SHAPEHEADER* attachments, const uint32_t* palette = nullptr);
// The source's first attachment (the block after the image), or null.
const SHAPEHEADER* Attachments(const SHAPEHEADER* image);

}  // namespace shapeimpl
