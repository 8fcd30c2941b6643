// The shape-file writer: every type code of the depth table, packed or not,
// laid out so that the shape reader accepts it and finds the same bytes;
// names and attachments.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "nixa/shape.h"
#include "tools/formats/shape.h"

namespace {

// Allocator callback for the shape library; only the size matters here, and Release gives the
// block back.
void* Plain(const char*, int32_t size, uint32_t) { return std::malloc(size_t(size)); }
// Rounds the size up to a multiple of 16, because aligned_alloc expects a multiple of the
// alignment: 20 bytes become 32. Alignments below 16 are raised to 16.
void* Aligned(const char*, int32_t size, uint32_t, uint32_t align, uint32_t) {
    return std::aligned_alloc(align < 16 ? 16 : align, (size_t(size) + 15) & ~size_t(15));
}
// One release function serves both allocators, since free accepts blocks from malloc and from
// aligned_alloc.
void Release(void* p) { std::free(p); }

// Installs the callbacks before each test and clears them afterwards, so the tests here can call
// library functions that allocate, such as SHAPE_unpack.
class ShapeWriter : public ::testing::Test {
protected:
    void SetUp() override { SHAPE_setallocator(Plain, Aligned, Release); }
    void TearDown() override { SHAPE_setallocator(nullptr, nullptr, nullptr); }
};

// Grouped by depth in bits, given at the end of each row. Codes stay below 0x80, because the round
// trip expects that bit to mark a packed image.
const int kTypesWithDepth[] = {
    0x01, 0x10, 0x18, 0x1E, 0x40, 0x58, 0x60, 0x79, 0x7A,                                      // 4
    0x02, 0x11, 0x12, 0x19, 0x41, 0x59, 0x61, 0x62, 0x64, 0x7B,                                // 8
    0x1C, 0x6C,                                                                                // 12
    0x03, 0x15, 0x20, 0x2D, 0x32, 0x39, 0x42, 0x5A, 0x7E,                                      // 15
    0x06, 0x13, 0x14, 0x1A, 0x29, 0x30, 0x31, 0x5B, 0x5C, 0x65, 0x67, 0x68, 0x6D, 0x78,        // 16
    0x04, 0x22, 0x24, 0x43, 0x5D, 0x66, 0x7F,                                                  // 24
    0x05, 0x16, 0x21, 0x2A, 0x2C, 0x2E, 0x33, 0x38, 0x5E, 0x6A, 0x7D,                          // 32
};

// Steps unevenly by 2, 2 and 3 (0, 2, 4, 7, 9, 11, 14) and wraps at 256, so shifted or swapped
// bytes show up in a comparison.
Bytes Ramp(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 7 / 3);
    return b;
}

// Each type goes through image, optional packing, file, lookup and unpacking, and must come back
// with its fields and pixel bytes intact.
TEST_F(ShapeWriter, EveryTypeCodePackedOrNotReadsBack) {
    for (int type : kTypesWithDepth) {
        for (bool packed : {false, true}) {
            SCOPED_TRACE(testing::Message() << "type " << type << (packed ? " packed" : ""));
            // Both sides are multiples of 4, so the top level divides evenly into the 4x4 blocks
            // of the DXT types.
            const int w = 12, h = 8, mips = 2;
            const size_t bytes = ShapePixelBytes(type, w, h, mips);
            // The writer counts pixel bytes alone while the reader's size includes the 16-byte
            // block header, hence the 16 added here.
            ASSERT_EQ(int32_t(bytes + 16), SHAPE_imagesize(type, w, h, mips, false)) << "writer and reader size alike";
            const Bytes pixels = Ramp(bytes);
            ShapeBlock image = MakeShapeImage(type, w, h, mips, pixels, 0x00ABC00Du, 3, -4);
            if (packed) PackShapeImage(&image);
            ShapeFileContents contents;
            contents.shapes.push_back({"img", {image, MakeShapeComment("c")}});
            Bytes file;
            ASSERT_TRUE(BuildShapeFile(contents, &file));
            ASSERT_TRUE(SHAPE_checkfile(file.data(), int32_t(file.size())));
            // The name was given as "img"; the file stores four characters, so the search uses the
            // padded form.
            const SHAPEHEADER* shape = SHAPE_find(file.data(), "img ");
            ASSERT_NE(shape, nullptr);
            // Packing only sets the top bit of the type code: 0x7D is stored as 0xFD.
            EXPECT_EQ(SHAPE_type(shape), packed ? type | 0x80 : type);
            EXPECT_EQ(SHAPE_width(shape), w);
            EXPECT_EQ(SHAPE_height(shape), h);
            EXPECT_EQ(SHAPE_mips(shape), mips);
            // Only the low 28 bits have to match the value passed in; the top four are left out of
            // the comparison.
            EXPECT_EQ(SHAPE_flags(shape) & 0x0FFFFFFFu, 0x00ABC00Du);
            int32_t length = 0;
            EXPECT_NE(SHAPE_getcomment(shape, &length), nullptr);
            // The length leaves out a terminator: "c" counts as 1.
            EXPECT_EQ(length, 1);
            SHAPEHEADER* plain = SHAPE_unpack(shape);
            ASSERT_NE(plain, nullptr);
            // Unpacking a packed DXT image only undoes the packing and gives back the DXT blocks
            // under their own type. An unpacked one has no such layer, so the same call decodes
            // its blocks to pixels, and the original bytes can no longer be compared.
            if (type >= 0x60 && type <= 0x62 && !packed) {
                EXPECT_EQ(SHAPE_type(plain), 0x7D) << "DXT blocks decode to 32-bit pixels";
            } else {
                EXPECT_EQ(SHAPE_type(plain), type);
                EXPECT_EQ(std::memcmp(SHAPE_data(plain), pixels.data(), bytes), 0);
            }
            SHAPE_free(plain);
        }
    }
}

// Builds one file with two shapes that differ in name length, attachments and data position, then
// checks the header, the lookups and the palettes.
TEST_F(ShapeWriter, NamesPalettesAndAttachments) {
    ShapeFileContents contents;
    contents.directoryId = "GIMX";
    // 40 is not a multiple of 16, so the alignment check further down also shows that padding does
    // not push the blocks off their boundary.
    contents.padding = Bytes(40, 0);
    contents.shapes.push_back({"ab", {MakeShapeImage(0x7B, 2, 2, 0, {0, 1, 2, 3}), MakeShapePalette32({0xFF112233u, 5}),
                                  MakeShapeLongName("a_long_name"), MakeShapeTable({7, 9}), MakeShapeInfo(64, 1)}});
    ShapeBlock moved = MakeShapeImage(0x78, 2, 1, 0, {1, 2, 3, 4});
    // Separates the pixels from their header, so the reader has to follow the stored position.
    MoveShapeDataElsewhere(&moved, 8);
    contents.shapes.push_back({"cdef", {moved, MakeShapePalette(0x24, 2, {1, 2, 3, 4, 5, 6})}});
    Bytes file;
    ASSERT_TRUE(BuildShapeFile(contents, &file));
    ASSERT_TRUE(SHAPE_checkfile(file.data(), int32_t(file.size())));
    EXPECT_EQ(std::memcmp(file.data(), "SHPI", 4), 0);
    EXPECT_EQ(std::memcmp(file.data() + 12, "GIMX", 4), 0);
    // Reads the low two bytes of the little-endian size, which is enough for a file this small.
    EXPECT_EQ(file[4] | file[5] << 8, int(file.size()));
    EXPECT_EQ(SHAPE_count(file.data()), 2);
    // Room for the four name characters and a terminator.
    char name[5];
    ASSERT_EQ(SHAPE_getname(file.data(), 0, name), 1);
    EXPECT_STREQ(name, "ab  ");
    EXPECT_EQ(SHAPE_find(file.data(), "a_long_name"), SHAPE_getbyindex(file.data(), 0));
    EXPECT_EQ(SHAPE_find(file.data(), "ab  "), nullptr) << "a long name hides the short one";
    const SHAPEHEADER* first = SHAPE_getbyindex(file.data(), 0);
    uint32_t palette[256];
    EXPECT_EQ(SHAPE_getpalette(first, palette)[0], 0xFF112233u);
    EXPECT_NE(SHAPE_findinfo(first), nullptr);
    const SHAPEHEADER* second = SHAPE_find(file.data(), "cdef");
    ASSERT_NE(second, nullptr);
    // Pixels that were not moved would begin at byte 16, right after the header.
    EXPECT_EQ(SHAPE_data(second), reinterpret_cast<const uint8_t*>(second) + 28);
    EXPECT_EQ(SHAPE_data(second)[0], 1);
    // Entry 1 comes from bytes 4, 5 and 6 of the 24-bit palette, first byte highest, and the
    // reader adds a full alpha of 0xFF.
    EXPECT_EQ(SHAPE_getpalette(second, palette)[1], 0xFF040506u);
    // Every block starts on a 16-byte boundary of the file.
    for (const SHAPEHEADER* s : {first, second})
        for (const SHAPEHEADER* b = s; b; b = SHAPE_next(b))
            EXPECT_EQ((reinterpret_cast<const uint8_t*>(b) - file.data()) % 16, 0);

    // Seven characters do not fit the four-character name field. The writer refuses instead of
    // shortening the name, and its message says which shape is at fault.
    std::string error;
    ShapeFileContents longName;
    longName.shapes.push_back({"toolong", {MakeShapeImage(0x7B, 1, 1, 0, {0})}});
    EXPECT_FALSE(BuildShapeFile(longName, &file, &error));
    EXPECT_NE(error.find("toolong"), std::string::npos);
}

}  // namespace
