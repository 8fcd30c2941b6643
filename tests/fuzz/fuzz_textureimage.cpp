// Arbitrary bytes as a shape file converted for an arbitrary device: the
// first four bytes choose the device's formats, size limits and rules and the
// load options; every accepted file converts into a well-formed file or is
// refused, and never writes past the output area.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Source/World/Render/TextureImage.h"
#include "nixa/print.h"
#include "nixa/shape.h"

namespace {

// The variable is looked up at each message, so nothing is printed unless FUZZ_VERBOSE is set, to
// whatever value.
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

void* Plain(const char*, int32_t size, uint32_t) { return std::malloc(size_t(size)); }
void* Aligned(const char*, int32_t size, uint32_t, uint32_t align, uint32_t) {
    // The alignment is raised to at least 16 and the size rounded up to a multiple of 16, so 20
    // bytes become 32. Release can free blocks of either allocator.
    return std::aligned_alloc(align < 16 ? 16 : align, (size_t(size) + 15) & ~size_t(15));
}
void Release(void* p) { std::free(p); }

constexpr uint32_t kFormats[] = {23, 25, 26, 21, 20, 41, 0x31545844u, 0x33545844u, 0x35545844u};
constexpr uint8_t kGuard = 0xA5;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > (1u << 18)) return 0;
    PRINT_messagehook = quiet;
    SHAPE_setallocator(Plain, Aligned, Release);
    // The image outlives the input, so everything the first bytes choose is set anew below, and
    // each way out passes null options before the local they point to is gone.
    static TextureImage image;
    uint32_t formats[9] = {};
    int n = 0;
    // The ninth format shares bit 0 with the first and also needs the top bit of the second byte:
    // 0x05 picks entries 0 and 2, and a second byte of 0x80 adds entry 8.
    for (int i = 0; i < 9; ++i)
        if (data[0] & (1u << (i % 8)) && (i < 8 || (data[1] & 0x80))) formats[n++] = kFormats[i];
    image.SetDeviceFormats(formats, n);
    // Three bits give a power of two from 1 to 128; a second byte of 0x1A means 4 wide and 8 high.
    image.mMaxWidth = 1 << (data[1] & 7);
    image.mMaxHeight = 1 << ((data[1] >> 3) & 7);
    image.mPowerOfTwo = data[2] & 1;
    image.mSquare = (data[2] >> 1) & 1;
    image.mState = 0;
    ShapeOptions options;
    options.detectAlpha = (data[2] >> 2) & 1;
    options.unpack = (data[2] >> 3) & 1;
    options.mipMaps = (data[2] >> 4) & 1;
    options.halfSize = (data[2] >> 5) & 1;
    options.halfSizeDecompressed = (data[2] >> 6) & 1;
    image.InstallOptions(&options);
    // From 0 to 16320 bytes, so the output area is often too small.
    const size_t capacity = size_t(data[3]) * 64;

    const std::vector<uint8_t> file(data + 4, data + size);
    if (file.empty() || !SHAPE_checkfile(file.data(), int32_t(file.size()))) {
        image.InstallOptions(nullptr);
        SHAPE_setallocator(nullptr, nullptr, nullptr);
        return 0;
    }
    // Large images make slow runs without reaching new code.
    for (int32_t i = 0; i < SHAPE_count(file.data()); ++i) {
        const SHAPEHEADER* s = SHAPE_getbyindex(file.data(), i);
        if (!s || int64_t(SHAPE_width(s)) * SHAPE_height(s) > 256 * 256) {
            image.InstallOptions(nullptr);
            SHAPE_setallocator(nullptr, nullptr, nullptr);
            return 0;
        }
    }
    image.ShapeNeedsConversion(file.data());
    std::vector<uint8_t> out(capacity + 64, kGuard);
    uint8_t* end = image.ConvertShapeFile(file.data(), out.data(), capacity);
    for (size_t i = capacity; i < out.size(); ++i) check(out[i] == kGuard);
    // A null end is a refusal; otherwise it points just past the last byte written.
    if (end) {
        check(end >= out.data() && size_t(end - out.data()) <= capacity);
        check(SHAPE_checkfile(out.data(), int32_t(end - out.data())));
    }
    image.InstallOptions(nullptr);
    SHAPE_setallocator(nullptr, nullptr, nullptr);
    return 0;
}
