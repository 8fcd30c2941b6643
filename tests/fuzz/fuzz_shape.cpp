// Arbitrary bytes as a shape file: SHAPE_checkfile refuses what is bad, and
// every shape of a file it accepts can be looked up, copied, expanded,
// converted, halved, mipped and swizzled without reading outside the file.
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "nixa/print.h"
#include "nixa/shape.h"

namespace {

// Warnings are expected for bad input; FUZZ_VERBOSE shows them when a
// crash is looked into.
QRZ_PRINTF(1, 2) void quiet(const char* format, ...) {
    if (!std::getenv("FUZZ_VERBOSE")) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

void check(bool ok) {
    if (!ok) __builtin_trap();
}

// Shapes on the C heap, so the sanitizer sees each block's bounds.
void* Plain(const char*, int32_t size, uint32_t) { return std::malloc(size_t(size)); }
void* Aligned(const char*, int32_t size, uint32_t, uint32_t align, uint32_t) {
    return std::aligned_alloc(align < 16 ? 16 : align, (size_t(size) + 15) & ~size_t(15));
}
void Release(void* p) { std::free(p); }

// Exercises one shape this module made (a copy, or a conversion's result).
void Exercise(const SHAPEHEADER* shape) {
    if (!shape) return;
    const int32_t size = SHAPE_attachmentsize(shape);
    check(size > 0);
    check(SHAPE_checkchain(shape, size));
    uint32_t palette[256];
    SHAPE_getpalette(shape, palette);
    SHAPE_pixeladdress(shape, 0, 0, SHAPE_mips(shape));
}

void Try(SHAPEHEADER* made) {
    Exercise(made);
    SHAPE_free(made);
}

bool Small(const SHAPEHEADER* shape) {
    const int w = SHAPE_width(shape), h = SHAPE_height(shape);
    return w > 0 && h > 0 && int64_t(w) * h <= 256 * 256;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PRINT_messagehook = quiet;
    SHAPE_setallocator(Plain, Aligned, Release);
    if (size > (1u << 20)) return 0;
    const std::vector<uint8_t> file(data, data + size);
    const uint8_t* f = file.empty() ? nullptr : file.data();
    if (!SHAPE_checkfile(f, int32_t(size))) {
        SHAPE_checkchain(f, int32_t(size));
        return 0;
    }
    const int32_t count = SHAPE_count(f);
    for (int32_t i = 0; i < count && i < 16; ++i) {
        const SHAPEHEADER* shape = SHAPE_getbyindex(f, i);
        check(shape != nullptr);
        char name[5];
        check(SHAPE_getname(f, i, name) == 1);
        check(SHAPE_find(f, name) != nullptr || SHAPE_getlongname(shape) != nullptr);
        if (const char* longName = SHAPE_getlongname(shape)) SHAPE_find(f, longName);
        SHAPE_blocksize(shape);
        SHAPE_bits(shape);
        SHAPE_pitch(shape);
        SHAPE_findinfo(shape);
        int32_t length = 0;
        SHAPE_getcomment(shape, &length);
        uint32_t palette[256];
        SHAPE_getpalette(shape, palette);
        SHAPE_formatfromshape(shape);

        Try(SHAPE_copy(shape));
        Try(SHAPE_unpack(shape));
        if (!Small(shape)) continue;
        for (int target : {0x7D, 0x78, 0x7E, 0x7B, 0x6D, 0x68, 0x65, 0x60, 0x62}) {
            Try(SHAPE_converttype(shape, target, 1, -1, -1));
        }
        Try(SHAPE_converttype(shape, 0x7D, 0, 1, 1));
        Try(SHAPE_halfsize(shape));
        Try(SHAPE_makemips(shape, 3));
        Try(SHAPE_swizzle(shape));
        Try(SHAPE_unswizzle(shape));
        Try(SHAPE_compress(shape));
    }
    SHAPE_setallocator(nullptr, nullptr, nullptr);
    return 0;
}
