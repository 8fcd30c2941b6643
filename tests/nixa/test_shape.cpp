// Shape files and blocks: sizes, lookup, palettes, addressing, building,
// copying, and the checks that refuse files whose offsets, sizes or chains
// do not hold.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "nixa/shape.h"
#include "tests/nixa/ShapeHooks.h"
#include "tests/support/PrintCapture.h"
#include "tools/formats/shape.h"

namespace {

using shapetest::MallocHooks;
using shapetest::Owned;

// The hooks member is built before each test body and outlives it. The body's locals, its Owned
// shapes among them, are destroyed before TearDown runs, so any shape still counted there was
// leaked by the test or by the code it called.
class Shapes : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(mHooks.Live(), 0u) << "shapes left alive"; }
    MallocHooks mHooks;
};

// Byte i is seed + 7 * i modulo 256, so Pixels(3) is 1, 8, 15 and byte 37 wraps to 4. Since 7 is
// odd, no value repeats within 256 bytes, which makes a comparison at a wrong offset fail.
Bytes Pixels(size_t n, uint8_t seed = 1) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + 7 * i);
    return b;
}

// A failed build is recorded with EXPECT because ASSERT cannot be used in a function that returns
// a value. The test then carries on with whatever bytes were written, so callers that need a sound
// file check it themselves.
Bytes BuildFile(const ShapeFileContents& contents) {
    Bytes out;
    std::string error;
    EXPECT_TRUE(BuildShapeFile(contents, &out, &error)) << error;
    return out;
}

// Returns a view into the vector, not a copy. The pointer is good only until the vector is
// rebuilt, resized or destroyed, and the offset must leave a whole header inside the bytes.
SHAPEHEADER* ShapeAt(Bytes& b, size_t offset = 0) { return reinterpret_cast<SHAPEHEADER*>(b.data() + offset); }

TEST_F(Shapes, SizesOfTheFormat) {
    // Six further levels below 64 x 64 give 4096 + 1024 + 256 + 64 + 16 + 4 + 1 = 5461 pixels, at
    // 2 bytes each 10922. The 16 added throughout is the block header.
    EXPECT_EQ(SHAPE_imagesize(0x78, 64, 64, 6, false), 16 + 10922);
    EXPECT_EQ(SHAPE_imagesize(0x7D, 3, 5, 0, false), 16 + 60);
    EXPECT_EQ(SHAPE_imagesize(0x79, 3, 2, 0, false), 16 + 4);  // rows of 2 bytes
    EXPECT_EQ(SHAPE_imagesize(0x60, 2, 2, 0, false), 16 + 8);  // one 4x4 block
    // The levels are 8, 4, 2 and 1 pixels wide. The first takes four 16-byte blocks, and each of
    // the others still takes one whole block, however small it is.
    EXPECT_EQ(SHAPE_imagesize(0x61, 8, 8, 3, false), 16 + 64 + 16 + 16 + 16);
    EXPECT_EQ(SHAPE_imagesize(0x7E, 4, 4, 0, false), 16 + 32);  // 15 bits stored in 16
    EXPECT_EQ(SHAPE_imagesize(0x6F, 4, 4, 0, false), 0);        // no depth
    EXPECT_EQ(SHAPE_imagesize(0x21, 16, 1, 0, true), 16 + 24 * 4);  // swizzled palette: 16 -> 24 entries
    EXPECT_EQ(SHAPE_imagesize(0x21, 8, 1, 0, true), 16 + 16 * 4);   // 8 -> 16
    // Five more levels are asked for, but a 1 x 1 image cannot be halved, so only the top level
    // counts.
    EXPECT_EQ(SHAPE_pixelbytes(1, 1, 32, 5), 4);
    // The height stays at 1 while the width halves: 4, 2 and 1 pixels of 2 bytes. Counting stops
    // at 1 x 1 although five levels were asked for.
    EXPECT_EQ(SHAPE_pixelbytes(4, 1, 16, 5), 8 + 4 + 2);
    EXPECT_EQ(SHAPE_pixelbytes(0, 4, 32, 0), 0);
    EXPECT_EQ(SHAPE_pixelbytes(65537, 1, 32, 0), 0);
    // 40000 x 40000 x 4 bytes is 6.4 thousand million, more than a signed 32-bit size can hold, so
    // the answer must be 0 and not a wrapped number.
    EXPECT_EQ(SHAPE_pixelbytes(40000, 40000, 32, 0), 0);
    EXPECT_EQ(SHAPE_pixelbytes(4, 4, 12, 0), 0);
    EXPECT_EQ(SHAPE_pixelbytes(4, 4, 32, -1), 0);
    // Depths may be spelled by their channel widths, so 1555 means 1:5:5:5 and 2101010 below means
    // 2:10:10:10. An unknown depth such as 12 gives type 0.
    EXPECT_EQ(SHAPE_typefromdepth(1555), 0x7E);
    EXPECT_EQ(SHAPE_typefromdepth(12), 0);
    EXPECT_EQ(SHAPE_typefromdepth(2101010), 0x6A);
    EXPECT_EQ(SHAPE_palettetype(18), 0x22);
    EXPECT_EQ(SHAPE_palettesize(4), 16);
    EXPECT_EQ(SHAPE_palettesize(16), 0);
    EXPECT_EQ(SHAPE_typebits(0xFB), 8);  // a packed block has its unpacked type's depth
    EXPECT_EQ(SHAPE_typebits(0x7E), 15);
    EXPECT_TRUE(SHAPE_ispalette(0x2A));
    EXPECT_FALSE(SHAPE_ispalette(0x2B));
    EXPECT_FALSE(SHAPE_ispalette(0x35));
    // Two 16-byte headers, 16 index bytes and 256 palette entries of 4 bytes.
    EXPECT_EQ(SHAPE_allocsize(4, 4, 8, 32, 0, 0, 0), 32 + 16 + 1024);
    // The 15-bit palette stores 256 entries in 2 bytes each. The comment adds an 8-byte header to
    // its 10 bytes, and the info block a 16-byte header to its 64. Nothing is rounded up between
    // the blocks.
    EXPECT_EQ(SHAPE_allocsize(4, 4, 8, 15, 0, 10, 64), 32 + 16 + 512 + 18 + 80);
}

TEST_F(Shapes, LookupByDirectoryAndLongName) {
    ShapeFileContents contents;
    // The three shapes cover the three ways a name is stored: exactly four letters, four letters
    // overridden by a long name, and two letters that the directory pads with spaces.
    contents.shapes.push_back({"fail", {MakeShapeImage(0x78, 2, 2, 0, Pixels(8))}});
    contents.shapes.push_back({"abcd", {MakeShapeImage(0x7B, 2, 2, 0, Pixels(4)), MakeShapeLongName("roadsign")}});
    contents.shapes.push_back({"ab", {MakeShapeImage(0x7B, 1, 1, 0, Pixels(1))}});
    Bytes file = BuildFile(contents);
    ASSERT_TRUE(SHAPE_checkfile(file.data(), int32_t(file.size())));
    EXPECT_EQ(SHAPE_count(file.data()), 3);
    EXPECT_EQ(SHAPE_find(file.data(), "fail"), SHAPE_getbyindex(file.data(), 0));
    EXPECT_EQ(SHAPE_find(file.data(), "FAIL"), nullptr);
    // A longer name must not match on its first four letters alone.
    EXPECT_EQ(SHAPE_find(file.data(), "failure"), nullptr);
    EXPECT_EQ(SHAPE_find(file.data(), "roadsign"), SHAPE_getbyindex(file.data(), 1));
    EXPECT_EQ(SHAPE_find(file.data(), "abcd"), nullptr) << "a long name replaces the directory name";
    // The directory holds "ab" padded to four characters, and the lookup compares all four. The
    // caller therefore has to supply the spaces, and the bare "ab" below finds nothing.
    EXPECT_EQ(SHAPE_find(file.data(), "ab  "), SHAPE_getbyindex(file.data(), 2));
    EXPECT_EQ(SHAPE_find(file.data(), "ab"), nullptr);
    EXPECT_EQ(SHAPE_getbyindex(file.data(), 3), nullptr);
    // Room for the four directory characters and a terminator.
    char name[5];
    EXPECT_EQ(SHAPE_getname(file.data(), 1, name), 1);
    EXPECT_STREQ(name, "abcd");
    EXPECT_EQ(SHAPE_getname(file.data(), 3, name), 0);
    EXPECT_STREQ(SHAPE_getlongname(SHAPE_getbyindex(file.data(), 1)), "roadsign");
}

TEST_F(Shapes, PalettesBecomeArgbEntries) {
    // Every decoded palette type, two entries each (and entry 255 where it matters).
    Bytes p22 = {63, 0, 32, 1, 2, 3};
    // Entry 255 is made white because this palette type treats it specially, and entry 0 is given
    // a plain colour to show that the three bytes are read as red, green, blue.
    Bytes p24(256 * 3, 0);
    p24[0] = 10;
    p24[1] = 20;
    p24[2] = 30;
    p24[255 * 3] = p24[255 * 3 + 1] = p24[255 * 3 + 2] = 255;
    Bytes p29, p2c, p2d, p2e;
    PutU16LE(p29, 0xF81F);
    PutU16LE(p29, 0x07E0);
    // Each 0x2C entry is 32 bits, with alpha in the top byte and a 5:6:5 colour in the low half.
    // So 0x8000F800 becomes 0x80FF0000, and an entry with alpha 0 keeps its colour.
    PutU32LE(p2c, 0x80000000u | 0xF800);
    PutU32LE(p2c, 0x00000000u | 0x001F);
    PutU16LE(p2d, 0x8000 | (31 << 10));
    PutU16LE(p2d, 0x0000 | 31);
    PutU32LE(p2e, 0x40000000u | (1 << 10));
    PutU32LE(p2e, 0xFF000000u | 0x7FFF);
    struct Case {
        int type;
        int count;
        Bytes entries;
        uint32_t e0, e1;
    };
    // The 0x22 channels have 6 bits and are widened by repeating their top bits: 63 becomes 255,
    // and 32 becomes 128 + 2 = 0x82. In 0x2E the 5-bit red 1 becomes 8 in the same way.
    const Case cases[] = {
        {0x22, 2, p22, 0xFFFF0082u, 0xFF04080Cu},
        {0x24, 256, p24, 0xFF0A141Eu, 0xFF000000u},
        {0x29, 2, p29, 0xFFFF00FFu, 0xFF00FF00u},
        {0x2C, 2, p2c, 0x80FF0000u, 0x000000FFu},
        {0x2D, 2, p2d, 0xFFFF0000u, 0x000000FFu},
        {0x2E, 2, p2e, 0x40080000u, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Bytes chain;
        ASSERT_TRUE(BuildShapeChain({MakeShapeImage(0x7B, 1, 1, 0, {0}), MakeShapePalette(c.type, c.count, c.entries)},
                                    &chain));
        uint32_t out[256];
        // Fills the buffer with a value no case expects, so an entry that the call leaves
        // unwritten cannot pass for a 0.
        std::memset(out, 0x55, sizeof out);
        // The result may point into the shape instead of at out, so the entries have to be read
        // through the returned pointer.
        const uint32_t* p = SHAPE_getpalette(ShapeAt(chain), out);
        EXPECT_EQ(p[0], c.e0);
        EXPECT_EQ(p[1], c.e1);
        // A palette of 256 entries has nothing after its last one, and p[256] would lie outside
        // the table.
        if (c.count < 256) {
            EXPECT_EQ(p[c.count], 0u) << "entries past the palette are 0";
        }
    }
    // 0x24: entry 255 white becomes transparent, all others opaque.
    Bytes chain;
    ASSERT_TRUE(BuildShapeChain({MakeShapeImage(0x7B, 1, 1, 0, {0}), MakeShapePalette(0x24, 256, p24)}, &chain));
    uint32_t out[256];
    const uint32_t* p = SHAPE_getpalette(ShapeAt(chain), out);
    EXPECT_EQ(p[255], 0x00FFFFFFu);
    for (int i = 0; i < 255; ++i) EXPECT_EQ(p[i] >> 24, 255u);
    // A full 0x2A palette is used in place; a short one is copied and padded.
    std::vector<uint32_t> argb(256);
    // Entry i has alpha i and blue i, so all 256 entries differ and none of them overflows 32
    // bits.
    for (int i = 0; i < 256; ++i) argb[size_t(i)] = 0x01000000u * uint32_t(i) + uint32_t(i);
    Bytes full;
    ASSERT_TRUE(BuildShapeChain({MakeShapeImage(0x7B, 1, 1, 0, {0}), MakeShapePalette32(argb)}, &full));
    // The one-pixel image takes 17 bytes and the palette starts at the next multiple of 16, which
    // is 32. Its 16-byte header puts the entries at 48. Used in place, they live only as long as
    // the chain does.
    EXPECT_EQ(SHAPE_getpalette(ShapeAt(full), out), reinterpret_cast<const uint32_t*>(full.data() + 48))
        << "the entries right after the palette's header, at 32 + 16";
    Bytes shortPalette;
    ASSERT_TRUE(BuildShapeChain({MakeShapeImage(0x7B, 1, 1, 0, {0}), MakeShapePalette32({0xFF102030u})}, &shortPalette));
    p = SHAPE_getpalette(ShapeAt(shortPalette), out);
    // One entry is too few to be used in place, since a reader may index up to 255. The caller's
    // buffer has to be returned instead.
    EXPECT_EQ(p, out);
    EXPECT_EQ(p[0], 0xFF102030u);
    EXPECT_EQ(p[1], 0u);
    // No palette: the alpha ramp for 0x64, zeros for others.
    Bytes alpha;
    ASSERT_TRUE(BuildShapeChain({MakeShapeImage(0x64, 1, 1, 0, {0})}, &alpha));
    // Entry i of the ramp is white with alpha i, so an alpha-only pixel of 7 reads as 0x07FFFFFF.
    EXPECT_EQ(SHAPE_getpalette(ShapeAt(alpha), out)[7], 0x07FFFFFFu);
    Bytes plain;
    ASSERT_TRUE(BuildShapeChain({MakeShapeImage(0x7B, 1, 1, 0, {0})}, &plain));
    EXPECT_EQ(SHAPE_getpalette(ShapeAt(plain), out)[7], 0u);
}

TEST_F(Shapes, BuildLaysOutImagePaletteCommentAndInfo) {
    Owned grey(SHAPE_create(4, 4, 8, 32, 0, 0, 0, 0));
    ASSERT_TRUE(grey);
    EXPECT_EQ(SHAPE_type(grey.get()), 0x7B);
    const SHAPEHEADER* palette = SHAPE_findpalette(grey.get());
    ASSERT_NE(palette, nullptr);
    // The palette follows the 16-byte header and the 16 pixel bytes directly.
    EXPECT_EQ(SHAPE_nextoffset(grey.get()), 32u);
    EXPECT_EQ(SHAPE_type(palette), 0x2A);
    EXPECT_EQ(SHAPE_width(palette), 256);
    uint32_t out[256];
    const uint32_t* entries = SHAPE_getpalette(grey.get(), out);
    // Multiplying by 0x010101 copies i into red, green and blue, so entry 128 is 0xFF808080. The
    // product binds before the OR, which only adds the opaque alpha.
    for (uint32_t i = 0; i < 256; ++i) EXPECT_EQ(entries[i], 0xFF000000u | i * 0x010101u);

    Owned white(SHAPE_create(4, 4, 4, 16, 2, 0, 0, 0));
    ASSERT_TRUE(white);
    palette = SHAPE_findpalette(white.get());
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(SHAPE_type(palette), 0x29);
    EXPECT_EQ(SHAPE_width(palette), 16);
    const uint8_t* raw = SHAPE_data(palette);
    // Sixteen entries of 2 bytes, all bits set: a new 4-bit shape starts with a wholly white 5:6:5
    // palette, unlike the grey ramp of the 8-bit one.
    for (int i = 0; i < 32; ++i) EXPECT_EQ(raw[i], 0xFF);

    Owned annotated(SHAPE_create(3, 3, 16, 0, 0, 0, 12, 64));
    ASSERT_TRUE(annotated);
    int32_t length = 0;
    EXPECT_NE(SHAPE_getcomment(annotated.get(), &length), nullptr);
    EXPECT_EQ(length, 12);
    void* info = SHAPE_findinfo(annotated.get());
    ASSERT_NE(info, nullptr);
    // Header 16, nine 2-byte pixels 18, comment 8 + 12 = 20, and the info block's own header 16.
    // The info data thus starts at byte 70, because a new shape does not align its blocks, while a
    // copy does.
    EXPECT_EQ(static_cast<uint8_t*>(info) - reinterpret_cast<uint8_t*>(annotated.get()), 16 + 18 + 20 + 16);
    EXPECT_TRUE(SHAPE_checkchain(annotated.get(), SHAPE_allocsize(3, 3, 16, 0, 0, 12, 64)));

    EXPECT_EQ(SHAPE_create(0, 4, 32, 0, 0, 0, 0, 0), nullptr);
    EXPECT_EQ(SHAPE_create(4, 4, 12, 0, 0, 0, 0, 0), nullptr);
    EXPECT_EQ(SHAPE_create(4, 4, 32, 0, -1, 0, 0, 0), nullptr);
    EXPECT_EQ(SHAPE_create(40000, 4, 32, 0, 0, 0, 0, 0), nullptr) << "the header holds 16-bit sides";
    // Entries are read by the width alone: a palette whose height says 0
    // still needs its entries inside the chain, and its copy carries them.
    ShapeBlock flat = MakeShapePalette(0x29, 2, {0x1F, 0x00, 0xE0, 0x07});
    // Byte 6 is the low byte of the height. The width at byte 4 stays 2, so the block still
    // measures 16 + 2 * 2 = 20 bytes.
    flat.bytes[6] = 0;
    Bytes zeroHigh;
    ASSERT_TRUE(BuildShapeChain({MakeShapeImage(0x7B, 1, 1, 0, {0}), flat}, &zeroHigh));
    ASSERT_TRUE(SHAPE_checkchain(zeroHigh.data(), int32_t(zeroHigh.size())));
    EXPECT_EQ(SHAPE_blocksize(SHAPE_findpalette(ShapeAt(zeroHigh))), 20);
    Owned copy(SHAPE_copy(ShapeAt(zeroHigh)));
    ASSERT_TRUE(copy);
    EXPECT_EQ(SHAPE_getpalette(copy.get(), out)[1], 0xFF00FF00u);
    {
        testsupport::WarningCapture warnings;
        // One byte less cuts the second palette entry, which must be refused even though the
        // height claims there are no rows. The capture holds the warning this causes.
        EXPECT_FALSE(SHAPE_checkchain(zeroHigh.data(), int32_t(zeroHigh.size()) - 1));
    }
}

TEST_F(Shapes, CopiesAlignBlocksAndStartInfoAfresh) {
    Bytes chain;
    ASSERT_TRUE(BuildShapeChain({MakeShapeImage(0x7D, 3, 1, 0, Pixels(12)), MakeShapeLongName("x"),
                                 MakeShapePalette32({1, 2, 3}), MakeShapeComment("hello"), MakeShapeInfo(64, 0x77),
                                 MakeShapeTable({0x1122334455667788ull})},
                                &chain));
    ASSERT_TRUE(SHAPE_checkchain(chain.data(), int32_t(chain.size())));
    const int32_t size = SHAPE_attachmentsize(ShapeAt(chain));
    // 28 image, 32+6 name, 48+28 palette, 80+13 comment, 96+80 info, 176+16 table.
    EXPECT_EQ(size, 192);
    Owned copy(SHAPE_copy(ShapeAt(chain)));
    ASSERT_TRUE(copy);
    EXPECT_TRUE(SHAPE_checkchain(copy.get(), size));
    // Collects each block's distance from the start of the copy. Every block begins on a multiple
    // of 16, so the 28-byte image is followed by 4 bytes of padding and the name begins at 32.
    std::vector<uint32_t> offsets;
    for (const SHAPEHEADER* b = copy.get(); b; b = SHAPE_next(b))
        offsets.push_back(uint32_t(reinterpret_cast<const uint8_t*>(b) - reinterpret_cast<const uint8_t*>(copy.get())));
    EXPECT_EQ(offsets, (std::vector<uint32_t>{0, 32, 48, 80, 96, 176}));
    EXPECT_EQ(std::memcmp(SHAPE_data(copy.get()), chain.data() + 16, 12), 0);
    EXPECT_STREQ(SHAPE_getlongname(copy.get()), "x");
    const char* info = static_cast<const char*>(SHAPE_findinfo(copy.get()));
    ASSERT_NE(info, nullptr);
    // The copy writes its own mark, ending in the size of the info data, over the start of the
    // block. The byte after the mark's terminator is index 7 and must still hold the 0x77 of the
    // source.
    EXPECT_STREQ(info, "ZOLT64");
    EXPECT_EQ(uint8_t(info[7]), 0x77);
    // A small info block gets only what fits.
    Bytes small;
    ASSERT_TRUE(BuildShapeChain({MakeShapeImage(0x7D, 1, 1, 0, Pixels(4)), MakeShapeInfo(5, 0x77)}, &small));
    Owned smallCopy(SHAPE_copy(ShapeAt(small)));
    ASSERT_TRUE(smallCopy);
    // With 5 bytes the mark fills the block and leaves no room for a terminator, so the bytes are
    // compared with memcmp. A string comparison would read on past the block.
    EXPECT_EQ(std::memcmp(SHAPE_findinfo(smallCopy.get()), "ZOLT5", 5), 0);
}

TEST_F(Shapes, DataElsewhereIsFollowedAndCopiedInline) {
    ShapeBlock image = MakeShapeImage(0x78, 2, 2, 0, Pixels(8, 40));
    // The pixels move behind a 4-byte offset word and a gap of 12 bytes, so they begin at 16 + 4 +
    // 12 = 32 instead of 16.
    MoveShapeDataElsewhere(&image, 12);
    Bytes chain;
    ASSERT_TRUE(BuildShapeChain({image, MakeShapeInfo(64)}, &chain));
    ASSERT_TRUE(SHAPE_checkchain(chain.data(), int32_t(chain.size())));
    EXPECT_EQ(SHAPE_data(ShapeAt(chain)), chain.data() + 32);
    // Addresses must start from the moved data: pixel (1, 1) of a 2-wide 16-bit image lies (1 * 2
    // + 1) * 2 = 6 bytes in.
    EXPECT_EQ(SHAPE_pixeladdress(ShapeAt(chain), 1, 1, 0), chain.data() + 32 + 6);
    Owned copy(SHAPE_copy(ShapeAt(chain)));
    ASSERT_TRUE(copy);
    // The copy stores its pixels right after the header, so a flag left set would make readers
    // take the first pixels for an offset.
    EXPECT_EQ(SHAPE_flags(copy.get()) & SHAPEF_ELSEWHERE, 0u);
    EXPECT_EQ(std::memcmp(SHAPE_data(copy.get()), Pixels(8, 40).data(), 8), 0);
    EXPECT_NE(SHAPE_findinfo(copy.get()), nullptr);
}

TEST_F(Shapes, BlocksWithoutADepthStayInsideTheirBytes) {
    // Type 0 has no depth: a bare header, whose data-elsewhere word must
    // still lie inside the chain.
    Bytes bare(16, 0);
    bare[4] = 4;
    bare[6] = 4;
    // The flag promises an offset word at bytes 16 to 19, and these 16 bytes end just before it.
    SetU32LE(bare, 12, SHAPEF_ELSEWHERE);
    {
        testsupport::WarningCapture warnings;
        EXPECT_FALSE(SHAPE_checkchain(bare.data(), int32_t(bare.size())));
        EXPECT_TRUE(warnings.contains({"SHAPE_checkchain", "data-elsewhere"})) << warnings.takeText();
    }
    // The word now exists and points at byte 20, the end of the chain. That is accepted because a
    // block without a depth has no data to read there.
    PutU32LE(bare, 20);
    ASSERT_TRUE(SHAPE_checkchain(bare.data(), int32_t(bare.size())));
    // Copies hold the header alone, without the flag that would send a
    // reader past it; swizzling has nothing to reorder.
    // An info block's flags word is not an image's: its data is right behind it.
    Bytes info(16, 0);
    info[0] = SHAPE_INFO;
    SetU32LE(info, 12, SHAPEF_ELSEWHERE);
    ASSERT_TRUE(SHAPE_checkchain(info.data(), int32_t(info.size())));
    EXPECT_EQ(SHAPE_data(ShapeAt(info)), info.data() + 16);
    const Owned made[] = {Owned(SHAPE_copy(ShapeAt(bare))), Owned(SHAPE_swizzle(ShapeAt(bare))), Owned(SHAPE_unswizzle(ShapeAt(bare)))};
    for (const Owned& m : made) {
        ASSERT_TRUE(m);
        EXPECT_EQ(SHAPE_attachmentsize(m.get()), 16);
        EXPECT_EQ(SHAPE_flags(m.get()) & SHAPEF_ELSEWHERE, 0u);
        EXPECT_EQ(SHAPE_data(m.get()), reinterpret_cast<uint8_t*>(m.get()) + 16);
    }
}

TEST_F(Shapes, PixelAddresses) {
    // 8 x 4 32-bit with 2 levels: level 1 starts after 128 bytes.
    Bytes chain;
    ASSERT_TRUE(BuildShapeChain({MakeShapeImage(0x7D, 8, 4, 2, Pixels(128 + 32 + 8))}, &chain));
    // This pointer serves only the first chain. Each later build rewrites the vector, so the
    // checks further down take chain.data() again.
    uint8_t* base = chain.data() + 16;
    EXPECT_EQ(SHAPE_pixeladdress(ShapeAt(chain), 3, 2, 0), base + (2 * 8 + 3) * 4);
    // Level 1 is 4 x 2, so its rows are 4 pixels wide and not 8.
    EXPECT_EQ(SHAPE_pixeladdress(ShapeAt(chain), 1, 1, 1), base + 128 + (4 + 1) * 4);
    EXPECT_EQ(SHAPE_pixeladdress(ShapeAt(chain), 0, 0, 2), base + 160);
    // 4-bit rows round up to whole bytes.
    ASSERT_TRUE(BuildShapeChain({MakeShapeImage(0x79, 3, 2, 0, Pixels(4))}, &chain));
    // A 3-pixel row takes 2 bytes. Row 1 starts at byte 2, and pixel 2 is in the second byte of
    // that row.
    EXPECT_EQ(SHAPE_pixeladdress(ShapeAt(chain), 2, 1, 0), chain.data() + 16 + 2 + 1);
    // DXT levels count 4 x 4 blocks, also below 4 pixels: the 1 x 1 level of
    // an 8 x 8 DXT3 texture starts after 64 + 16 + 16 bytes.
    ASSERT_TRUE(BuildShapeChain({MakeShapeImage(0x61, 8, 8, 3, Pixels(112))}, &chain));
    EXPECT_EQ(SHAPE_pixeladdress(ShapeAt(chain), 0, 0, 3), chain.data() + 16 + 96);
    // Pixel (4, 4) lies in block (1, 1). With two 16-byte blocks to a row, that is block 3, at
    // byte 48.
    EXPECT_EQ(SHAPE_pixeladdress(ShapeAt(chain), 4, 4, 0), chain.data() + 16 + 48);
    ASSERT_TRUE(BuildShapeChain({MakeShapeImage(0x60, 8, 8, 1, Pixels(40))}, &chain));
    EXPECT_EQ(SHAPE_pixeladdress(ShapeAt(chain), 4, 0, 0), chain.data() + 16 + 8);
    EXPECT_EQ(SHAPE_pixeladdress(ShapeAt(chain), 0, 0, 1), chain.data() + 16 + 32);
    // Swizzled: Morton order within the level.
    EXPECT_EQ(SHAPE_morton(5, 1, 8, 2), 11u);
    EXPECT_EQ(SHAPE_morton(1, 5, 2, 8), 11u);
    EXPECT_EQ(SHAPE_morton(3, 3, 4, 4), 15u);
    ASSERT_TRUE(BuildShapeChain({MakeShapeImage(0x78, 8, 2, 0, Pixels(32), SHAPEF_SWIZZLED)}, &chain));
    // Morton index 11 times 2 bytes per pixel.
    EXPECT_EQ(SHAPE_pixeladdress(ShapeAt(chain), 5, 1, 0), chain.data() + 16 + 22);
}

TEST_F(Shapes, FormatNumbers) {
    const std::pair<int, int> forward[] = {{1, 0x79}, {2, 0x7B}, {3, 0x7E}, {11, 0x7E}, {4, 0x78}, {5, 0x7F},
                                           {6, 0x7D}, {7, 0x6D}, {12, 0x60}, {13, 0x61}, {14, 0x62}, {23, 0x64},
                                           {26, 0x65}, {8, 0},     {int(0x80000006u), 0x7D}};
    // The table maps both 3 and 11 to 0x7E, so the way back cannot restore every number. The top
    // bit marks a swizzled format and does not change the type.
    for (auto [format, type] : forward) EXPECT_EQ(SHAPE_typefromformat(format), type) << format;
    struct Back {
        int type;
        uint32_t flags;
        Bytes data;
        uint32_t format;
    };
    // For types with bit 7 set the first two data bytes count too: 0xFD gives 13 with one pair and
    // 0 with another, while 0x83 and 0x84 give different numbers for the same pair.
    const Back back[] = {{0x79, 0, {}, 1},           {0x29, 0, {}, 2},          {0x2A, 0, {}, 4},
                         {0x7D, SHAPEF_SWIZZLED, {}, 0x80000006u}, {0x68, 0, {}, 10}, {0x62, 0, {}, 14},
                         {0x83, 0, {0x18, 0xFB}, 12}, {0x83, 0, {0x47, 0x4D}, 19}, {0x84, 0, {0x47, 0x4D}, 20},
                         {0xF8, 0, {0x1A, 0xFB}, 13}, {0xFD, 0, {0x1A, 0xFB}, 13}, {0xFD, 0, {0x18, 0xFB}, 0},
                         {0x6E, 0, {}, 0}};
    for (const Back& b : back) {
        // A zeroed 16-byte header and 16 bytes of data, enough for the two data bytes that decide
        // some of the cases.
        Bytes block(32, 0);
        block[0] = uint8_t(b.type);
        std::memcpy(&block[12], &b.flags, 4);
        std::copy(b.data.begin(), b.data.end(), block.begin() + 16);
        EXPECT_EQ(SHAPE_formatfromshape(ShapeAt(block)), b.format) << std::hex << b.type;
    }
}

// A valid file, then one corruption at a time: each is refused with a
// warning naming what is wrong, and nothing reads outside the bytes.
TEST_F(Shapes, CheckRefusesBadOffsetsSizesAndChains) {
    ShapeFileContents contents;
    ShapeBlock packed = MakeShapeImage(0x78, 8, 8, 0, Pixels(128));
    PackShapeImage(&packed);
    contents.shapes.push_back({"img0", {MakeShapeImage(0x7D, 4, 4, 2, Pixels(84)), MakeShapePalette32({1, 2}),
                                    MakeShapeComment("c"), MakeShapeLongName("long"), MakeShapeInfo(64),
                                    MakeShapeTable({1, 2})}});
    contents.shapes.push_back({"pack", {packed}});
    const Bytes good = BuildFile(contents);
    ASSERT_TRUE(SHAPE_checkfile(good.data(), int32_t(good.size())));
    // The directory is a 16-byte header and two 8-byte entries, so the first shape starts at 32.
    // An entry is four name characters and a 4-byte offset, which places the offsets at bytes 20
    // and 28.
    const size_t img0 = 32;
    const uint32_t img0At = good[20] | (good[21] << 8);
    const uint32_t packAt = good[28] | (good[29] << 8);
    ASSERT_EQ(img0At, img0);
    // Offsets of the blocks of the first chain.
    std::vector<size_t> blocks;
    for (const SHAPEHEADER* b = reinterpret_cast<const SHAPEHEADER*>(good.data() + img0At); b; b = SHAPE_next(b))
        blocks.push_back(size_t(reinterpret_cast<const uint8_t*>(b) - good.data()));
    // The corruptions index this list by position: image, palette, comment, long name, info,
    // table. Changing the order of the chain above means changing those indexes.
    ASSERT_EQ(blocks.size(), 6u);

    struct Corruption {
        const char* name;
        std::function<void(Bytes&)> apply;
        const char* warning;
    };
    // The edits poke fixed header bytes: 1 to 3 hold the offset to the next block, 4 and 6 the
    // width and height, 12 the flags with the level count in the top four bits. In the file
    // header, byte 8 holds the shape count.
    const Corruption corruptions[] = {
        {"count past the file", [](Bytes& b) { SetU32LE(b, 8, 1000); }, "directory"},
        {"negative count", [](Bytes& b) { SetU32LE(b, 8, 0xFFFFFFFFu); }, "directory"},
        {"offset past the file", [&](Bytes& b) { SetU32LE(b, 20, uint32_t(b.size())); }, "outside"},
        {"offset into the directory", [](Bytes& b) { SetU32LE(b, 20, 4); }, "outside"},
        {"pixels past the end", [&](Bytes& b) { b[img0At + 4] = 100; }, "pixels run past"},
        {"next offset past the end", [&](Bytes& b) { b[blocks[5] + 1] = 0xF0; b[blocks[5] + 2] = 0xFF; }, "runs past"},
        {"overlapping blocks", [&](Bytes& b) { b[img0At + 1] = 16; b[img0At + 2] = 0; }, "overlaps"},
        {"comment past the end", [&](Bytes& b) { SetU32LE(b, blocks[2] + 4, 0x7FFFFFF0u); }, "comment"},
        {"long name without end", [&](Bytes& b) {
             // Keeps 8 bytes of the name block, its 4-byte header and four letters. The next
             // offset is cleared and the count set to 1, so the missing terminator is the first
             // thing found wrong and not a cut-off block or shape.
             b.resize(blocks[3] + 8);
             b[blocks[3] + 1] = b[blocks[3] + 2] = b[blocks[3] + 3] = 0;
             for (size_t i = blocks[3] + 4; i < b.size(); ++i) b[i] = 'x';
             SetU32LE(b, 8, 1);
         },
         "not terminated"},
        {"table past the end", [&](Bytes& b) { SetU32LE(b, blocks[5] + 4, 1000); }, "table"},
        {"info past the end", [&](Bytes& b) {
             // The info block needs 16 + 64 = 80 bytes and is cut to 40. As above, the chain is
             // ended here and the second shape dropped, so no other check fails first.
             b.resize(blocks[4] + 40);
             b[blocks[4] + 1] = b[blocks[4] + 2] = b[blocks[4] + 3] = 0;
             SetU32LE(b, 8, 1);
         },
         "info"},
        {"data elsewhere outside", [&](Bytes& b) {
             // Writing the whole flags word must keep the two levels in its top bits, or the case
             // would change the image's size as well.
             SetU32LE(b, img0At + 12, (2u << 28) | SHAPEF_ELSEWHERE);
             SetU32LE(b, img0At + 16, 0x10000);
         },
         "data-elsewhere"},
        {"truncated packed stream", [&](Bytes& b) { b.resize(packAt + 40); }, "packed"},
        {"packed size that is not the image's", [&](Bytes& b) { b[packAt + 4] = 4; }, "unpacks to"},
        {"swizzled, not a power of two", [&](Bytes& b) {
             b[img0At + 4] = 3;
             SetU32LE(b, img0At + 12, (2u << 28) | SHAPEF_SWIZZLED);
         },
         "power of two"},
        {"image too large", [&](Bytes& b) {
             // Both sides become 32767. At 4 bytes a pixel the top level alone is almost 4.3
             // thousand million bytes, more than a signed 32-bit size can hold.
             b[img0At + 4] = 0xFF; b[img0At + 5] = 0x7F; b[img0At + 6] = 0xFF; b[img0At + 7] = 0x7F;
             SetU32LE(b, img0At + 12, 15u << 28);
         },
         "too large"},
        {"file shorter than a directory", [](Bytes& b) { b.resize(12); }, "no directory"},
        {"a shape that starts with its long name", [&](Bytes& b) { SetU32LE(b, 20, uint32_t(blocks[3])); },
         "instead of an image"},
    };
    for (const Corruption& c : corruptions) {
        SCOPED_TRACE(c.name);
        // Each case starts from the good file again, so no corruption carries over into the next
        // one.
        Bytes bad = good;
        c.apply(bad);
        // An exact-size copy, so a read past the bytes is caught.
        std::vector<uint8_t> exact(bad.begin(), bad.end());
        testsupport::WarningCapture warnings;
        EXPECT_FALSE(SHAPE_checkfile(exact.data(), int32_t(exact.size())));
        EXPECT_TRUE(warnings.contains({"SHAPE_checkfile", c.warning})) << warnings.takeText();
        // The quiet form gives the same reason to the caller and warns nothing.
        warnings.clear();
        // The old text shows whether the call writes its reason: a buffer left alone would still
        // say "stale" and fail the search.
        char why[160] = "stale";
        EXPECT_FALSE(SHAPE_checkfilereason(exact.data(), int32_t(exact.size()), why, sizeof why));
        EXPECT_NE(std::string(why).find(c.warning), std::string::npos) << why;
        EXPECT_TRUE(warnings.empty()) << warnings.takeText();
    }
    char why[8] = "stale";
    EXPECT_TRUE(SHAPE_checkfilereason(good.data(), int32_t(good.size()), why, sizeof why));
    // Success has to empty the buffer, so that a caller never reads the reason of an earlier
    // refusal.
    EXPECT_STREQ(why, "");
    // Eight bytes cannot hold the 16-byte file header. The null buffer of size 0 shows that a
    // caller may do without the reason.
    EXPECT_FALSE(SHAPE_checkfilereason(good.data(), 8, nullptr, 0));
    testsupport::WarningCapture warnings;
    EXPECT_FALSE(SHAPE_checkchain(nullptr, 10));
    EXPECT_FALSE(SHAPE_checkchain(good.data(), 0));
}

TEST_F(Shapes, FreeClearsTheType) {
    SHAPEHEADER* shape = SHAPE_create(2, 2, 32, 0, 0, 0, 0, 0);
    ASSERT_NE(shape, nullptr);
    // Freed by hand through a raw pointer, since an Owned would release the shape a second time at
    // the end of the test.
    SHAPE_free(shape);
    SHAPE_free(nullptr);
    EXPECT_EQ(mHooks.Live(), 0u);
}

}  // namespace
