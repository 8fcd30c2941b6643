// Shapes: the one image format of the game. A shape is a chain of blocks,
// each opened by the 16-byte SHAPEHEADER: the image with its mip levels
// first, then attachments (palette, info, comment, long name, table). A
// shape file (".fsh") is a small directory of named shapes.
//
// Data from files is untrusted: SHAPE_checkfile (a whole shape file) and
// SHAPE_checkchain (one chain inside a known number of bytes) check every
// offset, size, chain link, data-elsewhere offset and packed stream against
// the bytes there are. Every other function expects a checked file or chain,
// or a shape this module made. Block headers and pixels inside files may
// sit at any byte address; the functions here read them byte-wise.
//
// Conversion between pixel types: shapeconv.cpp; DXT, mip levels, half size
// and swizzling: shapedxt.cpp. All values are little-endian.
#pragma once
#include <cstdint>

struct SHAPEHEADER {
    uint8_t type;      // bit 7: the data is a packed stream (nixa/unpack.h)
    uint8_t next[3];   // offset to the next block of the chain, 0 = last
    int16_t width;
    int16_t height;
    int16_t xcentre;
    int16_t ycentre;
    uint32_t flags;    // SHAPEF_*, mip levels in bits 28-31
};
static_assert(sizeof(SHAPEHEADER) == 16, "the block header is 16 bytes");

struct SHAPEENTRY {
    char name[4];
    int32_t offset;
};
struct SHAPEFILE {
    char magic[4];     // "SHPI"
    int32_t size;
    int32_t count;
    char id[4];
    SHAPEENTRY entries[1];  // count of them
};
static_assert(sizeof(SHAPEENTRY) == 8, "a directory entry is 8 bytes");

enum : uint32_t {
    SHAPEF_ELSEWHERE = 0x1000,  // the first data word is the offset from the header to the data
    SHAPEF_SWIZZLED = 0x2000,   // levels in Morton order
    SHAPEF_MIPSHIFT = 28,
};

// Attachment types.
enum : int {
    SHAPE_INFO = 0x69,      // 'i'
    SHAPE_COMMENT = 0x6F,   // 'o'
    SHAPE_LONGNAME = 0x70,  // 'p'
    SHAPE_TABLE = 0x7C,     // '|'
};

// ---- Header fields (byte-wise, any alignment) -------------------------------------
int SHAPE_type(const SHAPEHEADER* block);
int SHAPE_width(const SHAPEHEADER* block);
int SHAPE_height(const SHAPEHEADER* block);
uint32_t SHAPE_flags(const SHAPEHEADER* block);
int SHAPE_mips(const SHAPEHEADER* block);  // levels below the top, 0-15
uint32_t SHAPE_nextoffset(const SHAPEHEADER* block);
SHAPEHEADER* SHAPE_next(const SHAPEHEADER* block);  // null at the end of the chain
// The image data: 16 bytes after the header, or through the data-elsewhere offset.
uint8_t* SHAPE_data(const SHAPEHEADER* block);

// ---- Checking untrusted shapes ------------------------------------------------------
// The whole file of `size` bytes: its directory and every shape's chain. False
// with a warning naming what is wrong.
bool SHAPE_checkfile(const void* file, int32_t size);
// The same check, quiet: what is wrong goes into `why` (when given) for the
// caller to report, no warning is raised.
bool SHAPE_checkfilereason(const void* file, int32_t size, char* why, int32_t whySize);
// One chain that has `room` bytes from its first block on.
bool SHAPE_checkchain(const void* block, int32_t room);
// The same check, quiet, as SHAPE_checkfilereason.
bool SHAPE_checkchainreason(const void* block, int32_t room, char* why, int32_t whySize);

// ---- Lookup (checked files) ----------------------------------------------------------
// The first shape of that exact name: its long name when it has one, else its
// four-character directory name. Null when none.
SHAPEHEADER* SHAPE_find(const void* file, const char* name);
SHAPEHEADER* SHAPE_findinfile(const void* file, const char* name);
int32_t SHAPE_count(const void* file);
SHAPEHEADER* SHAPE_getbyindex(const void* file, int32_t index);
// Shape i's four-character name, zero-terminated into out[5]; 0 when i is out of range.
int SHAPE_getname(const void* file, int32_t index, char* out);

// ---- Inspection ------------------------------------------------------------------------
int SHAPE_typebits(int type);  // 0 for types without a depth; 15 for 15-bit types
int SHAPE_bits(const SHAPEHEADER* block);
int32_t SHAPE_pitch(const SHAPEHEADER* block);  // bytes per row of the top level
bool SHAPE_ispalette(int type);
SHAPEHEADER* SHAPE_findpalette(const SHAPEHEADER* block);
// 256 ARGB entries of the shape's palette in `out` (entries past the
// palette's own count are 0). A 0x2A palette of 256 or more entries is
// returned in place. No palette: the alpha ramp for type 0x64, else a table
// of zeros.
const uint32_t* SHAPE_getpalette(const SHAPEHEADER* block, uint32_t* out);
const uint32_t* SHAPE_alpharamp();
void* SHAPE_findinfo(const SHAPEHEADER* block);
int32_t SHAPE_infosize(const SHAPEHEADER* info);  // data bytes of an info block
// The comment's text (not terminated) and its length.
const char* SHAPE_getcomment(const SHAPEHEADER* block, int32_t* length);
const char* SHAPE_getlongname(const SHAPEHEADER* block);
int32_t SHAPE_imagesize(int type, int width, int height, int mips, bool swizzled);
int32_t SHAPE_blocksize(const SHAPEHEADER* block);
int32_t SHAPE_attachmentsize(const SHAPEHEADER* block);
uint8_t* SHAPE_pixeladdress(const SHAPEHEADER* block, int x, int y, int level);
// Index of pixel (x, y) in a swizzled w x h level (powers of two).
uint32_t SHAPE_morton(uint32_t x, uint32_t y, uint32_t w, uint32_t h);

// ---- Creation and release ----------------------------------------------------------------
int SHAPE_typefromdepth(int depth);
int SHAPE_palettetype(int paletteDepth);
int SHAPE_palettesize(int depth);
int SHAPE_depthbits(int depth);
int32_t SHAPE_pixelbytes(int width, int height, int depth, int mips);
int32_t SHAPE_allocsize(int width, int height, int depth, int paletteDepth, int mips, int32_t commentSize,
                        int32_t infoSize);
SHAPEHEADER* SHAPE_build(void* memory, int width, int height, int depth, int paletteDepth, int mips,
                         int32_t commentSize, int32_t infoSize);
SHAPEHEADER* SHAPE_create(int width, int height, int depth, int paletteDepth, int mips, uint32_t memoryFlags,
                          int32_t commentSize, int32_t infoSize);
SHAPEHEADER* SHAPE_copy(const SHAPEHEADER* block);
// Copies the chain to `dest` (SHAPE_attachmentsize bytes); an image whose
// data lies elsewhere is copied with its data behind its header. Returns the
// last copied block's next offset (0).
uint32_t SHAPE_copyattachments(void* dest, const SHAPEHEADER* block);
void SHAPE_free(SHAPEHEADER* block);

using SHAPEALLOC = void* (*)(const char* tag, int32_t size, uint32_t flags);
using SHAPEALLOCALIGNED = void* (*)(const char* tag, int32_t size, uint32_t reserved, uint32_t align,
                                    uint32_t flags);
using SHAPEFREE = void (*)(void* block);
// Null hooks restore the memory manager's.
void SHAPE_setallocator(SHAPEALLOC plain, SHAPEALLOCALIGNED aligned, SHAPEFREE release);

// Display-driver format numbers.
int SHAPE_typefromformat(int format);
uint32_t SHAPE_formatfromshape(const SHAPEHEADER* block);  // swizzle flag in bit 31

// ---- Conversion (shapeconv.cpp) ------------------------------------------------------------
// A new shape of the target type with its levels and attachments; the source
// is never changed. swizzle: 1 swizzle, -1 as the source, 0 linear. mips: 0
// top level only, 1 full chain, -1 as the source. Null (with a warning for
// unconvertible types) on failure.
SHAPEHEADER* SHAPE_converttype(const SHAPEHEADER* shape, int target, int alphaFlag, int swizzle, int mips);
SHAPEHEADER* SHAPE_convert(const SHAPEHEADER* shape, int target);
// One ARGB value packed as a pixel of the type (0 for types it cannot pack).
uint32_t SHAPE_packpixel(uint32_t argb, int type);
// The inverse colour table (32,768 palette indexes by 5:5:5 colour) and its
// 256-entry ARGB palette for conversions to 8-bit indexes. Null restores the
// built-in 3:3:2 palette.
void SHAPE_setinversetable(const uint8_t* table, const uint32_t* palette);

// ---- Layout operations (shapedxt.cpp) -----------------------------------------------------
SHAPEHEADER* SHAPE_unpack(const SHAPEHEADER* shape);
SHAPEHEADER* SHAPE_dxtpack(const SHAPEHEADER* shape, int mode, int quality);  // mode 1, 3 or 5
SHAPEHEADER* SHAPE_compress(const SHAPEHEADER* shape);
SHAPEHEADER* SHAPE_makemips(const SHAPEHEADER* shape, int levels);
SHAPEHEADER* SHAPE_fullmips(const SHAPEHEADER* shape);
SHAPEHEADER* SHAPE_halfsize(const SHAPEHEADER* shape);
SHAPEHEADER* SHAPE_swizzle(const SHAPEHEADER* shape);
SHAPEHEADER* SHAPE_unswizzle(const SHAPEHEADER* shape);

// One 4x4 block: decoded to 16 ARGB pixels (mode 1, 3 or 5), or encoded from
// a w x h corner (1-4 each) of 16 ARGB pixels (row stride 4).
void SHAPE_dxtdecodeblock(int mode, const uint8_t* block, uint32_t* argb);
void SHAPE_dxtencodeblock(int mode, int quality, const uint32_t* argb, int w, int h, uint8_t* block);
