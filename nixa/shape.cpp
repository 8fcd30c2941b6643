// Shape files and blocks: layout, sizes, checks, lookup, palettes, pixel
// addressing, creation, copying and the allocation hooks.
#include "nixa/shape.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "nixa/memory.h"
#include "nixa/print.h"
#include "nixa/shape_private.h"
#include "nixa/unpack.h"
#include "platform/littleendian.h"

using namespace shapeimpl;

namespace {

// Bits per pixel by the type's low 7 bits; 15-bit types say 15.
const uint8_t* DepthTable() {
    // Codes missing from the rows stay 0, and the rest of the code reads 0 bits as "this type
    // holds no pixels".
    static uint8_t table[128] = {};
    // A static's initialiser runs once even when several threads arrive first together, so the
    // table needs no lock.
    static bool built = [] {
        struct Row {
            uint8_t bits;
            uint8_t codes[16];
        };
        const Row rows[] = {
            {4, {0x01, 0x10, 0x18, 0x1E, 0x40, 0x58, 0x60, 0x79, 0x7A}},
            {8, {0x02, 0x11, 0x12, 0x19, 0x41, 0x59, 0x61, 0x62, 0x64, 0x7B}},
            {12, {0x1C, 0x6C}},
            {15, {0x03, 0x15, 0x20, 0x2D, 0x32, 0x39, 0x42, 0x5A, 0x7E}},
            {16, {0x06, 0x13, 0x14, 0x1A, 0x29, 0x30, 0x31, 0x5B, 0x5C, 0x65, 0x67, 0x68, 0x6D, 0x78}},
            {24, {0x04, 0x22, 0x24, 0x43, 0x5D, 0x66, 0x7F}},
            {32, {0x05, 0x16, 0x21, 0x2A, 0x2C, 0x2E, 0x33, 0x38, 0x5E, 0x6A, 0x7D}},
        };
        // Rows shorter than 16 codes are padded with zeros; skipping them keeps type 0 at 0 bits.
        for (const Row& row : rows)
            for (uint8_t code : row.codes)
                if (code) table[code] = row.bits;
        return true;
    }();
    (void)built;
    return table;
}

void* DefaultPlain(const char* tag, int32_t size, uint32_t flags) { return MEM_alloc(tag, size, flags); }
void* DefaultAligned(const char* tag, int32_t size, uint32_t, uint32_t align, uint32_t flags) {
    return MEM_allocaligned(tag, size, align, 0, flags);
}
void DefaultFree(void* block) { MEM_free(block); }

SHAPEALLOC gPlain = DefaultPlain;
SHAPEALLOCALIGNED gAligned = DefaultAligned;
SHAPEFREE gFree = DefaultFree;

// The shared answer when there is no usable palette, so SHAPE_getpalette never returns null.
const uint32_t kZeroPalette[256] = {};

// Moves up to the next multiple of 16 and leaves exact multiples alone: 17 gives 32, and 32 stays
// 32.
int64_t RoundUp16(int64_t v) { return (v + 15) & ~int64_t(15); }

bool IsInfoWithData(const uint8_t* b) { return b[0] == SHAPE_INFO && (b[6] & 0x10); }

// A size field of 0 stands for 64 bytes. Ask only about blocks that IsInfoWithData accepts.
int32_t InfoDataSize(const uint8_t* b) {
    const int32_t field = le::U16(b + 4);
    return field ? field : 64;
}

// Bytes of an image block by its header. A palette's entries are read by
// its width alone, so its block holds at least one row of them whatever the
// height and levels say.
int32_t ImageBlockSize(int type, int width, int height, int mips, bool swizzled) {
    const int32_t size = SHAPE_imagesize(type, width, height, mips, swizzled);
    if (!SHAPE_ispalette(type & 0x7F)) return size;
    // A palette of type 0x2A with width 256 and height 0 has an image size of 0, but its one row
    // gives 16 + 1024 = 1040 bytes, and that larger figure is returned.
    const int32_t row = SHAPE_imagesize(type, width, 1, 0, swizzled);
    return row > size ? row : size;
}

// Bytes a block occupies when copied: its block size, a bare header for
// types without a size.
int64_t CopyBytes(const SHAPEHEADER* b) {
    const int32_t size = SHAPE_blocksize(b);
    return size > 0 ? size : 16;
}

// The packed stream of a packed image block and a length that is safe for a
// checked chain (the stream is known to end inside it).
const uint8_t* PackedStream(const SHAPEHEADER* b) { return SHAPE_data(b); }

// Warning helper for the checks: names the function and, for files, the shape.
bool Refuse(const char* what, int32_t shape, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Set while a quiet check runs on this thread: refusals are written here
// instead of being warned.
thread_local char* tQuietReason = nullptr;
// Kept per thread, so a quiet check on one thread does not silence warnings on another.
thread_local int32_t tQuietReasonSize = 0;

// The result is always false, so a check can report and fail in one return statement. Details are
// cut at 159 characters.
bool Refuse(const char* what, int32_t shape, const char* format, ...) {
    char detail[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(detail, sizeof detail, format, args);
    va_end(args);
    if (tQuietReason) {
        // Only the first refusal is kept, as later ones find the buffer no longer empty.
        if (tQuietReasonSize > 0 && !tQuietReason[0]) {
            if (shape >= 0)
                std::snprintf(tQuietReason, size_t(tQuietReasonSize), "shape %d: %s", static_cast<int>(shape), detail);
            else
                std::snprintf(tQuietReason, size_t(tQuietReasonSize), "%s", detail);
        }
        return false;
    }
    // PRINT_warning ends the program unless a message hook that returns is installed. Callers that
    // must go on after a damaged shape without such a hook need the variants that return a reason.
    if (shape >= 0)
        PRINT_warning("%s - shape %d: %s\n", what, static_cast<int>(shape), detail);
    else
        PRINT_warning("%s - %s\n", what, detail);
    return false;
}

// Checks one chain of `room` bytes; `shape` names it in warnings (-1: none).
bool CheckChain(const uint8_t* b, int64_t room, const char* what, int32_t shape) {
    // Adds up the layout SHAPE_copyattachments would write, so a chain that passes can also be
    // copied. All sums are 64-bit, which keeps sizes read from the file from wrapping.
    int64_t total = 0;  // bytes a copy of the chain needs
    bool first = true;
    for (;;) {
        // Four bytes hold the type and the 24-bit next offset, the part that every kind of block
        // has.
        if (room < 4) return Refuse(what, shape, "a block header runs past the end (%" PRId64 " bytes left)", room);
        const int type = b[0];
        // The header fields every shape function reads need a full header.
        if (first && (type == SHAPE_LONGNAME || type == SHAPE_COMMENT || type == SHAPE_TABLE))
            return Refuse(what, shape, "the shape starts with an attachment (type $%02x) instead of an image", type);
        // footprint and copySize differ for a block with its data elsewhere: here it takes only
        // its header and offset word, while a copy also needs room for the data.
        int64_t footprint = 16;  // bytes the block itself takes before the next one may start
        int64_t copySize = 16;
        if (type == SHAPE_LONGNAME) {
            if (room < 5) return Refuse(what, shape, "a long-name block runs past the end");
            const void* zero = std::memchr(b + 4, 0, size_t(room - 4));
            if (!zero) return Refuse(what, shape, "a long name is not terminated");
            // Counts the four header bytes and the terminator: the name "abc" ends at byte 7, so
            // the block takes 8 bytes, as SHAPE_blocksize also finds.
            footprint = copySize = static_cast<const uint8_t*>(zero) - b + 1;
        } else if (type == SHAPE_COMMENT) {
            if (room < 8) return Refuse(what, shape, "a comment block runs past the end");
            // Read as unsigned into 64 bits, so a huge size cannot turn negative and slip past the
            // test.
            const int64_t s = le::U32(b + 4);
            if (s > room - 8) return Refuse(what, shape, "a comment of %" PRId64 " bytes runs past the end", s);
            footprint = copySize = s + 8;
        } else if (type == SHAPE_TABLE) {
            if (room < 8) return Refuse(what, shape, "a table block runs past the end");
            const int64_t n = le::U32(b + 4);
            // Entries take 8 bytes each behind an 8-byte header, so 40 bytes of room allow (40 -
            // 8) / 8 = 4 of them.
            if (n > (room - 8) / 8) return Refuse(what, shape, "a table of %" PRId64 " entries runs past the end", n);
            footprint = copySize = 8 * n + 8;
        } else {
            if (room < 16) return Refuse(what, shape, "a block header runs past the end (%" PRId64 " bytes left)", room);
            const auto* h = reinterpret_cast<const SHAPEHEADER*>(b);
            const uint32_t flags = le::U32(b + 12);
            const int low = type & 0x7F;
            const int bits = SHAPE_typebits(low);
            const int width = SHAPE_width(h), height = SHAPE_height(h);
            // Where the data starts (any block but info may say elsewhere).
            int64_t dataAt = 16;
            if (type != SHAPE_INFO && (flags & SHAPEF_ELSEWHERE)) {
                if (room < 20) return Refuse(what, shape, "a data-elsewhere offset runs past the end");
                dataAt = le::U32(b + 16);
                // The offset counts from the block's own start. Below 16 it would point into the
                // header; an offset equal to the room passes here, but then leaves no space for
                // pixels.
                if (dataAt < 16 || dataAt > room)
                    return Refuse(what, shape, "data-elsewhere offset %" PRId64 " outside the %" PRId64 " bytes", dataAt,
                                  room);
                // Header plus the 4-byte offset word. The data may lie anywhere later in the room,
                // even behind following blocks.
                footprint = 20;
            }
            if (type == SHAPE_INFO) {
                footprint = copySize = IsInfoWithData(b) ? 16 + InfoDataSize(b) : 16;
                if (footprint > room) return Refuse(what, shape, "an info block runs past the end");
            } else if (bits > 0) {
                const bool swizzled = (flags & SHAPEF_SWIZZLED) != 0;
                // A packed block's header describes the unpacked image, so this size is what the
                // stream must yield, not what the block takes.
                const int32_t image = (type & 0x80) ? SHAPE_imagesize(low, width, height, SHAPE_mips(h), swizzled)
                                                    : ImageBlockSize(low, width, height, SHAPE_mips(h), swizzled);
                // The type has bits and both sides are positive, so a size of 0 can only mean that
                // it does not fit 32 bits.
                if (image == 0 && width > 0 && height > 0)
                    return Refuse(what, shape, "an image of %d x %d pixels is too large", width, height);
                // The image is reordered by Morton index; palettes behind it are not.
                const bool reordered = first ? (low != 0x20 && low != 0x21) : !SHAPE_ispalette(low);
                // A power of two shares no bit with the number below it: 16 & 15 is 0, but 12 & 11
                // is 8. SHAPE_morton works from rounded-down logarithms and would give wrong
                // positions for other sides.
                if (swizzled && image > 0 && reordered && ((width & (width - 1)) || (height & (height - 1))))
                    return Refuse(what, shape, "a swizzled image of %d x %d is not a power of two", width,
                                  height);
                if (type & 0x80) {
                    int32_t packed = 0;
                    const int64_t avail = room - dataAt;
                    const int32_t unpacked = UNPACK_packedsize(b + dataAt, int32_t(avail > 0x7FFFFFFF ? 0x7FFFFFFF : avail), &packed);
                    if (packed == 0) return Refuse(what, shape, "a packed image's stream is bad or truncated");
                    // The sizes must agree exactly, or an unpacker writing into a buffer sized
                    // from the header could overrun it or leave part unfilled.
                    if (image == 0 || unpacked != image - 16)
                        return Refuse(what, shape, "a packed image unpacks to %d bytes instead of %d", unpacked,
                                      image > 0 ? image - 16 : 0);
                    // A copy holds a fresh header with the packed bytes directly behind it,
                    // wherever they lie now.
                    copySize = 16 + int64_t(packed);
                    if (!(flags & SHAPEF_ELSEWHERE)) footprint = copySize;
                } else {
                    const int64_t pixels = image > 0 ? image - 16 : 0;
                    if (dataAt + pixels > room)
                        return Refuse(what, shape, "%" PRId64 " bytes of pixels run past the end (%" PRId64 " bytes left)", pixels,
                                      room - dataAt);
                    copySize = image > 0 ? image : 16;
                    if (!(flags & SHAPEF_ELSEWHERE)) footprint = copySize;
                }
            }
        }
        // Later blocks start on a 16-byte boundary in a copy: blocks of 20 and 40 bytes need 32 +
        // 40 = 72.
        total = (first ? 0 : RoundUp16(total)) + copySize;
        if (total > 0x3FFFFFFF) return Refuse(what, shape, "the chain is too large to copy");
        first = false;
        const int64_t next = b[1] | (b[2] << 8) | (b[3] << 16);
        if (next == 0) return true;
        // The footprint is never zero, so each step moves forward and the walk must end even on
        // damaged data.
        if (next < footprint)
            return Refuse(what, shape, "a block overlaps the next one (next offset %" PRId64 ", block %" PRId64 " bytes)", next,
                          footprint);
        if (next >= room) return Refuse(what, shape, "a next offset of %" PRId64 " runs past the end", next);
        // Room shrinks along with the move, so every limit above is measured from the current
        // block.
        b += next;
        room -= next;
    }
}

}  // namespace

// ---- Private helpers ---------------------------------------------------------------------
namespace shapeimpl {

void SetType(SHAPEHEADER* b, int type) { Bytes(b)[0] = static_cast<uint8_t>(type); }
void SetSize(SHAPEHEADER* b, int width, int height) {
    Wr16(Bytes(b) + 4, static_cast<uint32_t>(width));
    Wr16(Bytes(b) + 6, static_cast<uint32_t>(height));
}
void SetFlags(SHAPEHEADER* b, uint32_t flags) { Wr32(Bytes(b) + 12, flags); }
// Stores the low 24 bits only. NewImage and SHAPE_copyattachments test for larger offsets before
// they link.
void SetNext(SHAPEHEADER* b, uint32_t offset) {
    uint8_t* p = Bytes(b);
    p[1] = static_cast<uint8_t>(offset);
    p[2] = static_cast<uint8_t>(offset >> 8);
    p[3] = static_cast<uint8_t>(offset >> 16);
}

int StorageBits(int type) {
    const int bits = SHAPE_typebits(type & 0x7F);
    // 15-bit pixels occupy two bytes. Without the rounding a row of 10 would come out as 19 bytes
    // instead of 20.
    return bits == 15 ? 16 : bits;
}

bool IsDxt(int type) {
    const int t = type & 0x7F;
    return t >= 0x60 && t <= 0x62;
}

int LevelSide(int side, int level) {
    // Each level halves the side, rounding down but never below 1: a side of 5 gives 2, then 1.
    // Shifting an int by 32 or more is undefined, hence the guard on large levels.
    const int s = level < 31 ? side >> level : 0;
    return s > 1 ? s : 1;
}

// For DXT types this is a row of 4x4 blocks, not of pixels: type 0x60 at width 10 needs 3 blocks
// of 8 bytes, 24 in all. Other rows round up to whole bytes, so 5 pixels of 4 bits take 3.
int64_t RowBytes(int type, int levelWidth) {
    if (IsDxt(type)) return int64_t((levelWidth + 3) / 4) * ((type & 0x7F) == 0x60 ? 8 : 16);
    return (int64_t(levelWidth) * StorageBits(type) + 7) / 8;
}

int64_t LevelBytes(int type, int width, int height, int level) {
    const int w = LevelSide(width, level), h = LevelSide(height, level);
    // Partial blocks count as whole ones, so even a 1x1 level of type 0x60 takes 8 bytes.
    if (IsDxt(type)) return RowBytes(type, w) * ((h + 3) / 4);
    return RowBytes(type, w) * h;
}

void* AllocPlain(const char* tag, int64_t size, uint32_t flags) {
    // The 64-bit size is tested before it is narrowed for the hook, which takes 32 bits.
    if (size <= 0 || size > 0x7FFFFFFF) return nullptr;
    return gPlain(tag, static_cast<int32_t>(size), flags);
}

void* AllocAligned(const char* tag, int64_t size, uint32_t flags) {
    if (size <= 0 || size > 0x7FFFFFFF) return nullptr;
    return gAligned(tag, static_cast<int32_t>(size), 0, 16, flags);
}

void Release(void* block) {
    if (block) gFree(block);
}

const SHAPEHEADER* Attachments(const SHAPEHEADER* image) { return SHAPE_next(image); }

// Lays out one allocation: header and pixels, an optional 256-entry palette, then copies of the
// attachments, with the latter two on 16-byte boundaries. The pixels are left unset for the caller
// to fill. Null comes back when the image is too large or the memory hook fails.
SHAPEHEADER* NewImage(const char* tag, bool aligned, const SHAPEHEADER* like, int type, int width, int height,
                      int mips, uint32_t flags, const SHAPEHEADER* attachments, const uint32_t* palette) {
    const int32_t image = SHAPE_imagesize(type, width, height, mips, false);
    if (image == 0 && width > 0 && height > 0 && SHAPE_typebits(type) > 0) return nullptr;  // too large
    const int64_t imageBytes = image > 0 ? image : 16;
    // An 8-bit image of 10 x 10 takes 116 bytes, so its palette goes to 128 and, being 1040 bytes
    // long, puts the attachments at 1168.
    const int64_t paletteAt = RoundUp16(imageBytes);
    const int64_t paletteBytes = palette ? 16 + 1024 : 0;
    const int64_t at = RoundUp16(paletteAt + paletteBytes);
    const int64_t extra = attachments ? SHAPE_attachmentsize(attachments) : 0;
    bool link = attachments && extra > 0;
    // A next offset holds 24 bits. Beyond that the image is still made, but without palette or
    // attachments.
    if ((link || palette) && at > 0xFFFFFF) {
        PRINT_warning("SHAPE - an image of %d bytes is too large to keep its attachments\n", static_cast<int>(image));
        link = false;
        palette = nullptr;
    }
    const int64_t total = link ? at + extra : palette ? paletteAt + paletteBytes : imageBytes;
    void* memory = aligned ? AllocAligned(tag, total, 0) : AllocPlain(tag, total, 0);
    if (!memory) return nullptr;
    auto* b = static_cast<SHAPEHEADER*>(memory);
    uint8_t* base = Bytes(b);
    if (like) {
        // Only bytes 8 to 11 survive from the model header; type, next offset, size and flags are
        // all written anew below.
        std::memcpy(b, like, 16);
    } else {
        std::memset(b, 0, 16);
    }
    SetType(b, type);
    SetSize(b, width, height);
    // The four mip bits replace whatever the given flags had on top. The elsewhere flag is dropped
    // because the pixels here follow the header.
    SetFlags(b, (flags & 0x0FFFFFFFu & ~SHAPEF_ELSEWHERE) | (static_cast<uint32_t>(mips & 15) << SHAPEF_MIPSHIFT));
    SetNext(b, 0);
    // Clears the padding and the palette header, whose remaining fields are not set one by one.
    if (total > imageBytes) std::memset(base + imageBytes, 0, size_t(total - imageBytes));
    if (palette) {
        auto* p = reinterpret_cast<SHAPEHEADER*>(base + paletteAt);
        SetType(p, 0x2A);
        SetSize(p, 256, 1);
        std::memcpy(base + paletteAt + 16, palette, 1024);
        SetNext(b, static_cast<uint32_t>(paletteAt));
        // Next offsets count from the block that holds them, not from the start of the allocation.
        if (link) SetNext(p, static_cast<uint32_t>(at - paletteAt));
    } else if (link) {
        SetNext(b, static_cast<uint32_t>(at));
    }
    if (link) SHAPE_copyattachments(base + at, attachments);
    return b;
}

}  // namespace shapeimpl

// ---- Header fields ---------------------------------------------------------------------------
int SHAPE_type(const SHAPEHEADER* block) { return block ? Bytes(block)[0] : 0; }
// The field is read as signed 16-bit, so a stored side above 32767 would come back negative;
// SHAPE_create and SHAPE_build refuse such sides.
int SHAPE_width(const SHAPEHEADER* block) { return block ? static_cast<int16_t>(le::U16(Bytes(block) + 4)) : 0; }
int SHAPE_height(const SHAPEHEADER* block) { return block ? static_cast<int16_t>(le::U16(Bytes(block) + 6)) : 0; }
uint32_t SHAPE_flags(const SHAPEHEADER* block) { return block ? le::U32(Bytes(block) + 12) : 0; }
// The count fills the top of the flags word, so an unsigned shift leaves nothing else to mask off.
int SHAPE_mips(const SHAPEHEADER* block) { return static_cast<int>(SHAPE_flags(block) >> SHAPEF_MIPSHIFT); }

uint32_t SHAPE_nextoffset(const SHAPEHEADER* block) {
    if (!block) return 0;
    const uint8_t* p = Bytes(block);
    return p[1] | (p[2] << 8) | (p[3] << 16);
}

// Follows the offset without knowing where the memory ends, so chains read from a file must pass
// one of the checks first.
SHAPEHEADER* SHAPE_next(const SHAPEHEADER* block) {
    const uint32_t next = SHAPE_nextoffset(block);
    if (!next) return nullptr;
    return reinterpret_cast<SHAPEHEADER*>(const_cast<uint8_t*>(Bytes(block)) + next);
}

uint8_t* SHAPE_data(const SHAPEHEADER* block) {
    if (!block) return nullptr;
    uint8_t* p = const_cast<uint8_t*>(Bytes(block));
    // Only images and palettes keep their data elsewhere; an info block's
    // flags word is its own.
    if (p[0] != SHAPE_INFO && (SHAPE_flags(block) & SHAPEF_ELSEWHERE)) return p + le::U32(p + 16);
    return p + 16;
}

// ---- Checks ------------------------------------------------------------------------------------
bool SHAPE_checkchain(const void* block, int32_t room) {
    if (!block || room <= 0) return Refuse("SHAPE_checkchain", -1, "no shape");
    return CheckChain(static_cast<const uint8_t*>(block), room, "SHAPE_checkchain", -1);
}

namespace {
// Runs a check with its refusal written into why instead of being reported.
bool CheckQuietly(bool (*check)(const void*, int32_t), const void* data, int32_t size, char* why, int32_t whySize) {
    char ignored[1];
    char* reason = why && whySize > 0 ? why : ignored;
    // Must be empty before the check, because Refuse writes only into an empty buffer. After a
    // pass the caller's text therefore stays empty.
    reason[0] = 0;
    tQuietReason = reason;
    tQuietReasonSize = why && whySize > 0 ? whySize : 1;
    const bool ok = check(data, size);
    // Cleared as soon as the check returns, or later refusals on this thread would go unheard and
    // be written through a stale pointer.
    tQuietReason = nullptr;
    tQuietReasonSize = 0;
    return ok;
}
}  // namespace

bool SHAPE_checkchainreason(const void* block, int32_t room, char* why, int32_t whySize) {
    return CheckQuietly(SHAPE_checkchain, block, room, why, whySize);
}

bool SHAPE_checkfilereason(const void* file, int32_t size, char* why, int32_t whySize) {
    return CheckQuietly(SHAPE_checkfile, file, size, why, whySize);
}

bool SHAPE_checkfile(const void* file, int32_t size) {
    if (!file || size < 16) return Refuse("SHAPE_checkfile", -1, "a file of %d bytes has no directory", size);
    const auto* f = static_cast<const uint8_t*>(file);
    const int64_t count = static_cast<int32_t>(le::U32(f + 8));
    // The directory is a 16-byte header with the count at byte 8, then 8 bytes per shape, so a
    // file of 40 bytes can list at most 3.
    if (count < 0 || count > (size - 16) / 8)
        return Refuse("SHAPE_checkfile", -1, "a directory of %" PRId64 " shapes does not fit %d bytes", count, size);
    for (int64_t i = 0; i < count; ++i) {
        const int64_t offset = static_cast<int32_t>(le::U32(f + 20 + 8 * i));
        // Shapes may start only behind the directory: with 3 entries the lowest offset allowed is
        // 40.
        if (offset < 16 + 8 * count || offset >= size)
            return Refuse("SHAPE_checkfile", int32_t(i), "offset %" PRId64 " outside the file of %d bytes", offset, size);
        // The room runs to the end of the file and not to the next shape, so the directory need
        // not be in offset order.
        if (!CheckChain(f + offset, size - offset, "SHAPE_checkfile", int32_t(i))) return false;
    }
    return true;
}

// ---- Lookup ----------------------------------------------------------------------------------------
int32_t SHAPE_count(const void* file) {
    return file ? static_cast<int32_t>(le::U32(static_cast<const uint8_t*>(file) + 8)) : 0;
}

SHAPEHEADER* SHAPE_getbyindex(const void* file, int32_t index) {
    if (!file || index < 0 || index >= SHAPE_count(file)) return nullptr;
    auto* f = const_cast<uint8_t*>(static_cast<const uint8_t*>(file));
    // The offset is used as it stands; SHAPE_checkfile is what proves that it lies inside the
    // file.
    return reinterpret_cast<SHAPEHEADER*>(f + le::U32(f + 20 + 8 * index));
}

// The buffer must hold 5 bytes. A four-letter name fills its directory field without a terminator,
// so one is added.
int SHAPE_getname(const void* file, int32_t index, char* out) {
    if (!file || !out || index < 0 || index >= SHAPE_count(file)) return 0;
    std::memcpy(out, static_cast<const uint8_t*>(file) + 16 + 8 * index, 4);
    out[4] = 0;
    return 1;
}

SHAPEHEADER* SHAPE_find(const void* file, const char* name) {
    if (!file || !name) return nullptr;
    const int32_t count = SHAPE_count(file);
    for (int32_t i = 0; i < count; ++i) {
        SHAPEHEADER* shape = SHAPE_getbyindex(file, i);
        if (const char* longName = SHAPE_getlongname(shape)) {
            if (std::strcmp(longName, name) == 0) return shape;
            // A long name replaces the short one: such a shape is not found by its directory name.
            // Where names repeat, the first shape in directory order wins.
            continue;
        }
        char shortName[5];
        SHAPE_getname(file, i, shortName);
        if (std::strcmp(shortName, name) == 0) return shape;
    }
    return nullptr;
}

SHAPEHEADER* SHAPE_findinfile(const void* file, const char* name) { return SHAPE_find(file, name); }

// ---- Inspection --------------------------------------------------------------------------------------
int SHAPE_typebits(int type) { return DepthTable()[type & 0x7F]; }
int SHAPE_bits(const SHAPEHEADER* block) { return block ? SHAPE_typebits(SHAPE_type(block) & 0x7F) : 0; }

int32_t SHAPE_pitch(const SHAPEHEADER* block) {
    if (!block) return 0;
    const int type = SHAPE_type(block) & 0x7F;
    const int width = SHAPE_width(block);
    // Returned before the test on the width, so this one type passes a negative width through
    // instead of giving 0.
    if (type == 0x7B) return width;
    if (width <= 0) return 0;
    return static_cast<int32_t>(RowBytes(type, width));
}

// Expects the plain type. A packed type, 0x80 and up, lies outside the range and is never a
// palette unless the caller masks it first.
bool SHAPE_ispalette(int type) {
    if (type < 0x20 || type > 0x38) return false;
    if (type == 0x23 || (type >= 0x25 && type <= 0x28) || type == 0x2B || type == 0x2F) return false;
    return !(type >= 0x34 && type <= 0x37);
}

// The search starts with the block itself, so a palette passed in directly is its own answer.
SHAPEHEADER* SHAPE_findpalette(const SHAPEHEADER* block) {
    for (const SHAPEHEADER* b = block; b; b = SHAPE_next(b))
        if (SHAPE_ispalette(SHAPE_type(b))) return const_cast<SHAPEHEADER*>(b);
    return nullptr;
}

const uint32_t* SHAPE_alpharamp() {
    static uint32_t ramp[256];
    static bool built = [] {
        // White with the index as its alpha: entry 128 is 0x80FFFFFF. SHAPE_getpalette uses it for
        // type 0x64 when no palette is attached.
        for (uint32_t i = 0; i < 256; ++i) ramp[i] = (i << 24) | 0x00FFFFFFu;
        return true;
    }();
    (void)built;
    return ramp;
}

namespace {
// Repeats the top bits in the gap below, so that the full range is reached: 31 becomes 248 | 7 =
// 255, and 16 becomes 132.
inline uint32_t Widen5(uint32_t c) { return (c << 3) | (c >> 2); }
inline uint32_t Widen6(uint32_t c) { return (c << 2) | (c >> 4); }
inline uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return (a << 24) | (r << 16) | (g << 8) | b; }
}  // namespace

// Use the returned pointer, not out: it may point into the shape itself, to a shared table or to
// out. Inside the shape it is valid only as long as the shape is.
const uint32_t* SHAPE_getpalette(const SHAPEHEADER* block, uint32_t* out) {
    if (!block) return kZeroPalette;
    const SHAPEHEADER* palette = SHAPE_findpalette(block);
    if (!palette) return (SHAPE_type(block) & 0x7F) == 0x64 ? SHAPE_alpharamp() : kZeroPalette;
    const int type = SHAPE_type(palette);
    int count = SHAPE_width(palette);
    if (count < 0) count = 0;
    const uint8_t* data = SHAPE_data(palette);
    // A full table of aligned 32-bit entries is used in place; all others must be decoded into
    // out.
    if (type == 0x2A && count >= 256 && (reinterpret_cast<uintptr_t>(data) & 3) == 0)
        return reinterpret_cast<const uint32_t*>(data);
    if (!out) return kZeroPalette;
    if (count > 256) count = 256;
    // A palette with fewer than 256 entries leaves the rest at 0, so every pixel value of an 8-bit
    // image has an entry.
    std::memset(out, 0, 256 * sizeof(uint32_t));
    for (int i = 0; i < count; ++i) {
        switch (type) {
        case 0x22: {
            const uint8_t* e = data + 3 * i;
            // Scales 0..63 to 0..255 with rounding: 63 gives 255, and 32 gives (8160 + 32) / 63 =
            // 130.
            auto six = [](uint32_t c) { return ((c & 0x3F) * 255 + 32) / 63; };
            // These entries have no alpha of their own; index 255 is made transparent and the
            // others opaque.
            out[i] = Argb(i == 255 ? 0 : 255, six(e[0]), six(e[1]), six(e[2]));
            break;
        }
        case 0x24: {
            const uint8_t* e = data + 3 * i;
            out[i] = Argb(i == 255 ? 0 : 255, e[0], e[1], e[2]);
            break;
        }
        case 0x29: {
            const uint32_t v = le::U16(data + 2 * i);
            out[i] = Argb(255, Widen5(v >> 11), Widen6((v >> 5) & 63), Widen5(v & 31));
            break;
        }
        case 0x2A:
            out[i] = le::U32(data + 4 * i);
            break;
        case 0x2C: {
            const uint32_t v = le::U32(data + 4 * i);
            out[i] = Argb(v >> 24, Widen5((v >> 11) & 31), Widen6((v >> 5) & 63), Widen5(v & 31));
            break;
        }
        case 0x2D: {
            // The top bit alone decides the alpha: 0xFC00 becomes 0xFFFF0000, an opaque full red.
            const uint32_t v = le::U16(data + 2 * i);
            out[i] = Argb((v & 0x8000) ? 255 : 0, Widen5((v >> 10) & 31), Widen5((v >> 5) & 31), Widen5(v & 31));
            break;
        }
        case 0x2E: {
            const uint32_t v = le::U32(data + 4 * i);
            out[i] = Argb(v >> 24, Widen5((v >> 10) & 31), Widen5((v >> 5) & 31), Widen5(v & 31));
            break;
        }
        default:
            return out;  // a palette type without a decoding: zeros
        }
    }
    return out;
}

void* SHAPE_findinfo(const SHAPEHEADER* block) {
    // The first info block settles it: if that one has no data the answer is null, even if another
    // info block follows.
    for (const SHAPEHEADER* b = block; b; b = SHAPE_next(b))
        if (SHAPE_type(b) == SHAPE_INFO) return IsInfoWithData(Bytes(b)) ? const_cast<uint8_t*>(Bytes(b)) + 16 : nullptr;
    return nullptr;
}

int32_t SHAPE_infosize(const SHAPEHEADER* info) {
    if (!info || SHAPE_type(info) != SHAPE_INFO || !IsInfoWithData(Bytes(info))) return 0;
    return InfoDataSize(Bytes(info));
}

// Read the text by its length, as the chain check does not require a terminator in a comment.
const char* SHAPE_getcomment(const SHAPEHEADER* block, int32_t* length) {
    for (const SHAPEHEADER* b = block; b; b = SHAPE_next(b)) {
        if (SHAPE_type(b) != SHAPE_COMMENT) continue;
        if (length) *length = static_cast<int32_t>(le::U32(Bytes(b) + 4));
        return reinterpret_cast<const char*>(Bytes(b) + 8);
    }
    if (length) *length = 0;
    return nullptr;
}

const char* SHAPE_getlongname(const SHAPEHEADER* block) {
    for (const SHAPEHEADER* b = block; b; b = SHAPE_next(b))
        if (SHAPE_type(b) == SHAPE_LONGNAME) return reinterpret_cast<const char*>(Bytes(b) + 4);
    return nullptr;
}

// The result includes the 16-byte header. 0 covers a type without pixels, sides that are not
// positive and a size beyond 32 bits alike.
int32_t SHAPE_imagesize(int type, int width, int height, int mips, bool swizzled) {
    const int t = type & 0x7F;
    const int bits = StorageBits(t);
    if (bits == 0 || width <= 0 || height <= 0 || mips < 0) return 0;
    int64_t sum = 0;
    if ((t == 0x20 || t == 0x21) && swizzled) {
        // These two palette types are sized by a padded entry count, ignoring height and levels. A
        // width of 8 counts as 16, and one of 16 as 24, so 16 entries of type 0x21 need 24 * 4 +
        // 16 = 112 bytes.
        int64_t count = width;
        const int low = static_cast<int>(count & 31);
        if (low >= 16 && low <= 23) count = (count & ~int64_t(31)) | 24;
        else if (low >= 8 && low <= 15) count += 8;
        sum = bits * count / 8;
    } else {
        // mips counts the levels after the first, hence the inclusive end: an 8-bit 4x4 image with
        // 2 mips has 16 + 4 + 1 = 21 pixel bytes.
        for (int k = 0; k <= mips; ++k) sum += LevelBytes(t, width, height, k);
    }
    if (sum == 0) return 0;
    sum += 16;
    return sum > 0x7FFFFFFF ? 0 : static_cast<int32_t>(sum);
}

int32_t SHAPE_blocksize(const SHAPEHEADER* block) {
    if (!block) return 0;
    const uint8_t* b = Bytes(block);
    const int type = b[0];
    switch (type) {
    case SHAPE_INFO:
        return IsInfoWithData(b) ? 16 + InfoDataSize(b) : 16;
    case SHAPE_COMMENT: {
        const uint32_t s = le::U32(b + 4);
        // The limit keeps the sum with the 8 header bytes inside a positive 32-bit result.
        return s > 0x7FFFFFF0u ? 0 : static_cast<int32_t>(s + 8);
    }
    case SHAPE_LONGNAME:
        return static_cast<int32_t>(std::strlen(reinterpret_cast<const char*>(b + 4)) + 5);
    case SHAPE_TABLE: {
        const uint32_t n = le::U32(b + 4);
        return n > 0x0FFFFFFEu ? 0 : static_cast<int32_t>(8 * n + 8);
    }
    default:
        break;
    }
    if ((type & 0x80) && SHAPE_typebits(type) > 0) {
        int32_t packed = 0;
        // The header gives only the unpacked dimensions, so the length has to come from the
        // stream. No real bound is passed, so the block must have been checked before.
        UNPACK_packedsize(PackedStream(block), 0x7FFFFFFF, &packed);
        return packed ? 16 + packed : 0;
    }
    return ImageBlockSize(type, SHAPE_width(block), SHAPE_height(block), SHAPE_mips(block),
                          (SHAPE_flags(block) & SHAPEF_SWIZZLED) != 0);
}

// Gives the space SHAPE_copyattachments needs, counting the block passed in as well. Both must
// round in the same way: blocks of 116 and 40 bytes need 128 + 40 = 168. Null or a total beyond 32
// bits gives 0.
int32_t SHAPE_attachmentsize(const SHAPEHEADER* block) {
    int64_t pos = 0;
    bool first = true;
    for (const SHAPEHEADER* b = block; b; b = SHAPE_next(b)) {
        if (!first) pos = RoundUp16(pos);
        pos += CopyBytes(b);
        first = false;
        if (pos > 0x7FFFFFFF) return 0;
    }
    return static_cast<int32_t>(pos);
}

uint32_t SHAPE_morton(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    // Holds each byte with a zero bit between its bits, so binary 11 becomes 101. Two lookups then
    // spread a 16-bit coordinate.
    static uint16_t spread[256];
    static bool built = [] {
        for (uint32_t v = 0; v < 256; ++v) {
            uint32_t s = 0;
            for (int i = 0; i < 8; ++i) s |= ((v >> i) & 1) << (2 * i);
            spread[v] = static_cast<uint16_t>(s);
        }
        return true;
    }();
    (void)built;
    auto Spread = [](uint32_t v) { return uint32_t(spread[v & 0xFF]) | (uint32_t(spread[(v >> 8) & 0xFF]) << 16); };
    auto Log2 = [](uint32_t v) { return v ? 31 - __builtin_clz(v) : 0; };
    const int lw = Log2(w), lh = Log2(h);
    // Bits of x take the even places and bits of y the odd ones, within a square as wide as the
    // short side. What is left of the long side counts those squares.
    if (lw < lh) return Spread(x) | (Spread(y & (w - 1)) << 1) | ((y >> lw) << (2 * lw));
    // At 8 x 4, x = 5 and y = 2: the low part of x gives 1, y gives 8, and the second square adds
    // 16, making 25.
    return Spread(x & (h - 1)) | (Spread(y) << 1) | ((x >> lh) << (2 * lh));
}

uint8_t* SHAPE_pixeladdress(const SHAPEHEADER* block, int x, int y, int level) {
    if (!block) return nullptr;
    const int type = SHAPE_type(block) & 0x7F;
    uint8_t* base = SHAPE_data(block);
    int64_t offset = 0;
    // Levels lie one after another, largest first, so the larger ones are skipped.
    for (int k = 0; k < level; ++k) offset += LevelBytes(type, SHAPE_width(block), SHAPE_height(block), k);
    const int w = LevelSide(SHAPE_width(block), level), h = LevelSide(SHAPE_height(block), level);
    int bits = StorageBits(type);
    int ux = x, uy = y, uw = w, uh = h;
    if (IsDxt(type)) {
        // The unit is a 4x4 block of 8 (DXT1) or 16 bytes.
        bits = type == 0x60 ? 64 : 128;
        // For DXT the address is that of the block covering the pixel. With type 0x60 and width
        // 16, pixel (5, 9) lies in block (1, 2), at 8 + 2 * 32 = 72 bytes.
        ux = x / 4;
        uy = y / 4;
        uw = (w + 3) / 4;
        uh = (h + 3) / 4;
    }
    if (SHAPE_flags(block) & SHAPEF_SWIZZLED) {
        const uint32_t index = SHAPE_morton(uint32_t(ux), uint32_t(uy), uint32_t(uw), uint32_t(uh));
        const bool sized = bits == 4 || bits == 8 || bits == 16 || bits == 32 || bits == 64 || bits == 128;
        return base + offset + (sized ? int64_t(index) * bits : int64_t(index)) / 8;
    }
    // With 4-bit pixels two neighbours share one byte, so the caller must still pick the right
    // half.
    return base + offset + (int64_t(bits) * ux) / 8 + RowBytes(type, w) * uy;
}

// ---- Creation ----------------------------------------------------------------------------------------
int SHAPE_typefromdepth(int depth) {
    // Accepts a plain bit count or the channel widths written as digits, such as 565 or 8888.
    // Depth 0 is unknown here; the callers that take it as 32 replace it first.
    switch (depth) {
    case 4: return 0x79;
    case 8: return 0x7B;
    case 15: case 555: case 1555: return 0x7E;
    case 16: case 565: return 0x78;
    case 24: case 888: return 0x7F;
    case 32: case 8888: return 0x7D;
    case 484: return 0x68;
    case 4444: return 0x6D;
    case 6666: return 0x66;
    case 2101010: return 0x6A;
    default: return 0;
    }
}

int SHAPE_palettetype(int paletteDepth) {
    switch (paletteDepth) {
    case 15: return 0x2D;
    case 16: return 0x29;
    case 18: return 0x22;
    case 24: return 0x24;
    case 32: return 0x2A;
    default: return 0;
    }
}

int SHAPE_palettesize(int depth) {
    const int bits = SHAPE_depthbits(depth);
    if (bits == 4) return 16;
    if (bits == 8) return 256;
    return 0;
}

// Depths such as 1555 report 15, not 16; storage sizes are computed elsewhere.
int SHAPE_depthbits(int depth) { return SHAPE_typebits(SHAPE_typefromdepth(depth == 0 ? 32 : depth)); }

int32_t SHAPE_pixelbytes(int width, int height, int depth, int mips) {
    if (width < 1 || width > 65536 || height < 1 || height > 65536) return 0;
    if (int64_t(width) * height > 1000000000) return 0;
    const int type = SHAPE_typefromdepth(depth == 0 ? 32 : depth);
    if (!type || mips < 0) return 0;
    int64_t sum = 0;
    for (int k = 0; k <= mips; ++k) {
        sum += LevelBytes(type, width, height, k);
        // Stops after the 1x1 level however many mips are asked for: an 8-bit 4x4 image with 5
        // mips needs 16 + 4 + 1 = 21 bytes.
        if (LevelSide(width, k) == 1 && LevelSide(height, k) == 1) break;
    }
    return sum > 0x7FFFFFFF ? 0 : static_cast<int32_t>(sum);
}

namespace {
bool WithPalette(int depth, int paletteDepth) {
    // An unknown depth has 0 bits and passes the first test, so the palette size has to rule it
    // out.
    return SHAPE_depthbits(depth) <= 8 && SHAPE_palettetype(paletteDepth) != 0 && SHAPE_palettesize(depth) != 0;
}
int PaletteEntryBits(int paletteDepth) {
    const int bits = SHAPE_typebits(SHAPE_palettetype(paletteDepth));
    return bits == 15 ? 16 : bits;
}
}  // namespace

int32_t SHAPE_allocsize(int width, int height, int depth, int paletteDepth, int mips, int32_t commentSize,
                        int32_t infoSize) {
    // Must add up the same layout that SHAPE_build writes, or the build would run past its memory.
    const int32_t pixels = SHAPE_pixelbytes(width, height, depth, mips);
    if (pixels == 0 || commentSize < 0 || infoSize < 0) return 0;
    int64_t size = 16 + int64_t(pixels);
    if (WithPalette(depth, paletteDepth))
        size = RoundUp16(size) + 16 + int64_t(SHAPE_palettesize(depth)) * PaletteEntryBits(paletteDepth) / 8;
    if (commentSize) size += int64_t(commentSize) + 8;
    if (infoSize) size += int64_t(infoSize) + 16;
    return size > 0x7FFFFFFF ? 0 : static_cast<int32_t>(size);
}

SHAPEHEADER* SHAPE_build(void* memory, int width, int height, int depth, int paletteDepth, int mips,
                         int32_t commentSize, int32_t infoSize) {
    // The memory must hold what SHAPE_allocsize gives for the same arguments. The pixels are left
    // as they are.
    if (!memory) return nullptr;
    if (depth == 0) depth = 32;
    const int32_t pixels = SHAPE_pixelbytes(width, height, depth, mips);
    // Larger sides would read back negative from the header, and more than 15 mips do not fit
    // their four bits.
    if (pixels == 0 || width > 32767 || height > 32767 || mips > 15) return nullptr;
    auto* shape = static_cast<SHAPEHEADER*>(memory);
    uint8_t* base = Bytes(shape);
    std::memset(base, 0, 16);
    SetType(shape, SHAPE_typefromdepth(depth));
    SetSize(shape, width, height);
    SetFlags(shape, static_cast<uint32_t>(mips) << SHAPEF_MIPSHIFT);
    int64_t end = 16 + int64_t(pixels);
    // Remembers the block linked last and its position, since each next offset is relative to its
    // own block.
    SHAPEHEADER* last = shape;
    int64_t lastAt = 0;
    if (WithPalette(depth, paletteDepth)) {
        const int64_t at = RoundUp16(16 + int64_t(pixels));
        auto* palette = reinterpret_cast<SHAPEHEADER*>(base + at);
        std::memset(palette, 0, 16);
        SetType(palette, SHAPE_palettetype(paletteDepth));
        const int count = SHAPE_palettesize(depth);
        SetSize(palette, count, 1);
        SetNext(shape, static_cast<uint32_t>(at));
        uint8_t* entries = base + at + 16;
        const int64_t bytes = int64_t(count) * PaletteEntryBits(paletteDepth) / 8;
        if (paletteDepth == 32) {
            // Starts as an opaque grey ramp, with entry 128 at 0xFF808080. Other palette depths
            // are filled with ones.
            for (int i = 0; i < count; ++i) Wr32(entries + 4 * i, 0xFF000000u | uint32_t(i) * 0x010101u);
        } else {
            std::memset(entries, 0xFF, size_t(bytes));
        }
        end = at + 16 + bytes;
        last = palette;
        lastAt = at;
    }
    if (commentSize > 0) {
        auto* comment = reinterpret_cast<SHAPEHEADER*>(base + end);
        std::memset(comment, 0, size_t(commentSize) + 8);
        // With a palette at 128 and its end at 1168, the palette's next offset is 1168 - 128 =
        // 1040.
        SetNext(last, static_cast<uint32_t>(end - lastAt));
        base[end] = SHAPE_COMMENT;
        Wr32(base + end + 4, static_cast<uint32_t>(commentSize));
        last = comment;
        lastAt = end;
        end += int64_t(commentSize) + 8;
    }
    if (infoSize > 0) {
        auto* info = reinterpret_cast<SHAPEHEADER*>(base + end);
        std::memset(info, 0, size_t(infoSize) + 16);
        SetNext(last, static_cast<uint32_t>(end - lastAt));
        base[end] = SHAPE_INFO;
        // The bit by which IsInfoWithData tells that data follows the header.
        base[end + 6] |= 0x10;
    }
    return shape;
}

SHAPEHEADER* SHAPE_create(int width, int height, int depth, int paletteDepth, int mips, uint32_t memoryFlags,
                          int32_t commentSize, int32_t infoSize) {
    // Repeats the limits of SHAPE_build before allocating, so the build cannot refuse once memory
    // is taken and leave it without an owner.
    if (width > 32767 || height > 32767 || mips > 15) return nullptr;
    const int32_t size = SHAPE_allocsize(width, height, depth, paletteDepth, mips, commentSize, infoSize);
    if (size == 0) return nullptr;
    char tag[48];
    std::snprintf(tag, sizeof tag, "SHP%dx%dx%d", width, height, depth);
    void* memory = gAligned(tag, size, 0, 16, memoryFlags);
    if (!memory) return nullptr;
    return SHAPE_build(memory, width, height, depth, paletteDepth, mips, commentSize, infoSize);
}

// Writes the chain, starting with the block given, into dest, which needs SHAPE_attachmentsize
// bytes. The return value is 0 on every path and says nothing about success.
uint32_t SHAPE_copyattachments(void* dest, const SHAPEHEADER* block) {
    if (!dest || !block) return 0;
    auto* out = static_cast<uint8_t*>(dest);
    int64_t pos = 0, previous = -1;
    for (const SHAPEHEADER* b = block; b; b = SHAPE_next(b)) {
        if (previous >= 0) pos = RoundUp16(pos);
        // Stopping here leaves a valid shorter chain, because the previous copy already has a next
        // offset of 0.
        if (previous >= 0 && pos - previous > 0xFFFFFF) {
            PRINT_warning("SHAPE_copyattachments - a block of %lld bytes is too large to link the next one\n",
                          static_cast<long long>(pos - previous));
            break;
        }
        const int64_t size = CopyBytes(b);
        const int type = SHAPE_type(b);
        uint8_t* to = out + pos;
        const bool image = type != SHAPE_INFO && type != SHAPE_COMMENT && type != SHAPE_LONGNAME &&
                           type != SHAPE_TABLE && SHAPE_typebits(type & 0x7F) > 0;
        const bool attachment = type == SHAPE_INFO || type == SHAPE_COMMENT || type == SHAPE_LONGNAME ||
                                type == SHAPE_TABLE;
        if (!attachment && (SHAPE_flags(b) & SHAPEF_ELSEWHERE)) {
            // The copy keeps its data right behind its header.
            std::memcpy(to, b, 16);
            if (image && size > 16) std::memcpy(to + 16, SHAPE_data(b), size_t(size - 16));
            // With the flag left set, SHAPE_data would take the first bytes of the copied data for
            // an offset.
            Wr32(to + 12, SHAPE_flags(b) & ~SHAPEF_ELSEWHERE);
        } else {
            std::memcpy(to, b, size_t(size));
        }
        // The source's offset does not fit the new layout. It is cleared now and filled in only
        // when a following block is placed.
        SetNext(reinterpret_cast<SHAPEHEADER*>(to), 0);
        if (previous >= 0) SetNext(reinterpret_cast<SHAPEHEADER*>(out + previous), static_cast<uint32_t>(pos - previous));
        if (type == SHAPE_INFO && size > 20) {
            // The copy's info block starts afresh (a texture's shared data is not shared with it).
            const int64_t room = size - 16;
            char text[24];
            const int n = std::snprintf(text, sizeof text, "ZOLT%d", static_cast<int>(InfoDataSize(Bytes(b))));
            // A 64-byte info block gets "ZOLT64" and its terminator, 7 bytes, cut short if the
            // data is smaller. The bytes behind them stay as copied.
            const int64_t write = n + 1 < room ? n + 1 : room;
            std::memcpy(to + 16, text, size_t(write));
        }
        previous = pos;
        pos += size;
    }
    return 0;
}

SHAPEHEADER* SHAPE_copy(const SHAPEHEADER* block) {
    if (!block) return nullptr;
    const int32_t size = SHAPE_attachmentsize(block);
    if (size <= 0) return nullptr;
    const char* tag = SHAPE_getlongname(block);
    // One allocation holds the whole chain, so a single SHAPE_free releases it. The memory is
    // tagged with the shape's long name where it has one.
    void* memory = gAligned(tag ? tag : "SHAPE_copy", size, 0, 16, 1024);
    if (!memory) return nullptr;
    SHAPE_copyattachments(memory, block);
    return static_cast<SHAPEHEADER*>(memory);
}

void SHAPE_free(SHAPEHEADER* block) {
    if (!block) return;
    // A stale pointer may then read type 0, which has no pixels, as long as the memory is not
    // reused. Pass only the start of an allocation: attachments inside it go with it.
    Bytes(block)[0] = 0;
    gFree(block);
}

// A null argument restores that default. Blocks still held at the switch will go to the new
// release function, which must be able to take them.
void SHAPE_setallocator(SHAPEALLOC plain, SHAPEALLOCALIGNED aligned, SHAPEFREE release) {
    gPlain = plain ? plain : DefaultPlain;
    gAligned = aligned ? aligned : DefaultAligned;
    gFree = release ? release : DefaultFree;
}

// ---- Format numbers ----------------------------------------------------------------------------------
int SHAPE_typefromformat(int format) {
    // The top bit only marks a swizzled image, as SHAPE_formatfromshape sets it, and does not
    // change the type.
    switch (format & 0x7FFFFFFF) {
    case 1: return 0x79;
    case 2: return 0x7B;
    case 3: case 11: return 0x7E;
    case 4: return 0x78;
    case 5: return 0x7F;
    case 6: return 0x7D;
    case 7: return 0x6D;
    case 12: return 0x60;
    case 13: return 0x61;
    case 14: return 0x62;
    case 23: return 0x64;
    case 26: return 0x65;
    default: return 0;
    }
}

// Not an exact inverse of SHAPE_typefromformat: several types share a number, so type 0x01 gives
// format 1, which leads back to 0x79.
uint32_t SHAPE_formatfromshape(const SHAPEHEADER* block) {
    if (!block) return 0;
    const int type = SHAPE_type(block);
    uint32_t format = 0;
    switch (type) {
    case 0x01: case 0x18: case 0x40: case 0x79: format = 1; break;
    case 0x02: case 0x19: case 0x29: case 0x31: case 0x41: case 0x7B: format = 2; break;
    case 0x03: case 0x42: case 0x7E: format = 3; break;
    case 0x14: case 0x21: case 0x2A: case 0x78: format = 4; break;
    case 0x04: case 0x43: case 0x7F: format = 5; break;
    case 0x05: case 0x16: case 0x20: case 0x2D: case 0x7D: format = 6; break;
    case 0x6D: format = 7; break;
    case 0x12: case 0x32: format = 8; break;
    case 0x30: format = 9; break;
    case 0x68: format = 10; break;
    case 0x1E: case 0x60: format = 12; break;
    case 0x15: format = 15; break;
    case 0x10: format = 24; break;
    case 0x11: format = 25; break;
    case 0x13: case 0x65: format = 26; break;
    case 0x61: format = 13; break;
    case 0x62: format = 14; break;
    case 0x64: format = 23; break;
    case 0x83: case 0x84: case 0x94: case 0xF8: case 0xFD: {
        // For packed types the first two bytes of the stream tell the formats apart: type 0xF8
        // starting with 0x18 0xFB gives 12, with 0x1A 0xFB gives 13. Any other start leaves 0.
        const uint8_t* d = SHAPE_data(block);
        const uint8_t a = d[0], b = d[1];
        if (type == 0x83 && a == 0x18 && b == 0xFB) format = 12;
        else if (type == 0x83 && a == 0x47 && b == 0x4D) format = 19;
        else if (type == 0x84 && a == 0x47 && b == 0x4D) format = 20;
        else if (type == 0x94 && a == 0x28 && b == 0xFB) format = 12;
        else if (type == 0xF8 && a == 0x18 && b == 0xFB) format = 12;
        else if (type == 0xF8 && a == 0x1A && b == 0xFB) format = 13;
        else if (type == 0xFD && a == 0x1A && b == 0xFB) format = 13;
        break;
    }
    default: break;
    }
    // An unknown format stays 0, so callers can test for it even when the image is swizzled.
    if (format && (SHAPE_flags(block) & SHAPEF_SWIZZLED)) format |= 0x80000000u;
    return format;
}
