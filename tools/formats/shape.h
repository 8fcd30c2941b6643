// Writer for shape files (".fsh", "SHPI" directories of shapes) and the
// packer for packed data that the unpacker (nixa/unpack.h) reads.
//
// Shape file, little-endian, offsets from the start of the file:
//   0  4  magic ("SHPI")
//   4  4  size of the file
//   8  4  number of shapes n
//   12 4  directory id ("G335")
//   16 + 8i  4  name of shape i (4 characters, blank-padded)
//   20 + 8i  4  offset of shape i's first block
//   then padding, then the blocks.
// A shape is a chain of blocks, each starting with the 16-byte header
//   0 type, 1..3 offset to the next block (24-bit, 0 = last), 4 s16 width,
//   6 s16 height, 8 s16 x centre, 10 s16 y centre, 12 u32 flags
//   (0x1000 data elsewhere, 0x2000 swizzled, bits 28-31 mip levels).
// The first block is the image; palettes ('$' family), info 'i', comment 'o',
// long name 'p' and table '|' blocks follow it.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/formats/bytes.h"

// ---- Packed data -------------------------------------------------------------
struct PackOptions {
    int kind = 0x10;          // 0x10, 0x11 (packed-size field), 0x90, 0x91 (4-byte sizes)
    bool literalsOnly = false;  // no back-references: literal runs and the end command only
    int maxDistance = 131072;   // longest back-reference looked for (1..131072)
    int chainDepth = 64;        // match candidates tried per position
};

// A packed stream of the bytes. Greedy LZ over a hash chain, using the
// shortest command form that holds each match (2-byte forms for distances up
// to 1,024 and counts 3-10, 3-byte for distances to 16,384 and counts 4-67,
// 4-byte for distances to 131,072 and counts 5-1,028).
Bytes PackData(const uint8_t* data, size_t size, const PackOptions& options = {});
inline Bytes PackData(const Bytes& data, const PackOptions& options = {}) {
    return PackData(data.data(), data.size(), options);
}

// ---- Blocks --------------------------------------------------------------------
// One block with its header; the builder fills in the next offset.
struct ShapeBlock {
    Bytes bytes;
};

// Bits per pixel of an image type as a shape stores it (15 counts as 16); 0
// for types this writer does not know.
int ShapeTypeBits(int type);
// Bytes of the pixels of all levels of an image (DXT types 0x60-0x62 in 4x4
// blocks per level).
size_t ShapePixelBytes(int type, int width, int height, int mips);

// An image block: header and pixels (which must hold ShapePixelBytes bytes).
// 32-bit ARGB pixels, row by row, of colour(x, y).
Bytes ShapePixels32(int width, int height, const std::function<uint32_t(int, int)>& colour);
ShapeBlock MakeShapeImage(int type, int width, int height, int mips, const Bytes& pixels, uint32_t flags = 0,
                          int centreX = 0, int centreY = 0);
// Replaces the pixels by a packed stream and sets bit 7 of the type.
void PackShapeImage(ShapeBlock* block, const PackOptions& options = {});
// Sets the data-elsewhere flag: the first word after the header becomes the
// offset from the header to the data, which moves `gap` bytes further on
// (the gap filled with 0xEE).
void MoveShapeDataElsewhere(ShapeBlock* block, uint32_t gap);
// A palette block of the given type with `count` entries of raw bytes
// (entry size by type: 0x22 and 0x24 3 bytes, 0x29 and 0x2D 2, others 4).
ShapeBlock MakeShapePalette(int type, int count, const Bytes& entries);
// A 32-bit (0x2A) palette from ARGB entries.
ShapeBlock MakeShapePalette32(const std::vector<uint32_t>& argb);
// An info block with `size` data bytes (size field 0 when size is 64).
ShapeBlock MakeShapeInfo(int size, uint8_t fill = 0);
ShapeBlock MakeShapeComment(const std::string& text);
ShapeBlock MakeShapeLongName(const std::string& name);
ShapeBlock MakeShapeTable(const std::vector<uint64_t>& entries);

// ---- Files ---------------------------------------------------------------------
struct ShapeEntry {
    std::string name;                // 4 characters (shorter names are blank-padded)
    std::vector<ShapeBlock> chain;   // first block is the image
};

struct ShapeFileContents {
    std::string magic = "SHPI";
    std::string directoryId = "G335";
    std::vector<ShapeEntry> shapes;
    Bytes padding;  // bytes between the directory and the first block
};

// The whole file: directory, padding, then each chain with every block at
// the next 16-byte boundary. False (out untouched, the reason in *error)
// when a name is longer than 4 characters or an offset does not fit.
bool BuildShapeFile(const ShapeFileContents& contents, Bytes* out, std::string* error = nullptr);
// One chain laid out alone (blocks at 16-byte boundaries from its start).
bool BuildShapeChain(const std::vector<ShapeBlock>& chain, Bytes* out, std::string* error = nullptr);
bool WriteShapeFile(const std::string& path, const ShapeFileContents& contents, std::string* error = nullptr);
