// Little-endian numbers read from byte images: the same value at every
// alignment, and no read outside a block, whatever offset the data names.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "platform/littleendian.h"

namespace {

// Bytes as a file holds them, and what each reading makes of them.
struct Number {
    // The 16-bit fields are read from the first two bytes, the 32-bit fields from all four.
    std::vector<uint8_t> bytes;
    uint16_t u16;
    int16_t i16;
    uint32_t u32;
    int32_t i32;
};

// The signed and unsigned columns hold the same bits. For FF 7F 00 80 the lowest byte comes first,
// giving 0x80007FFF; with the top bit set, the signed value is that minus 2^32, or -2147450881.
// The 16-bit reading of the same row is 0x7FFF and stays positive.
const Number kNumbers[] = {
    {{0x00, 0x00, 0x00, 0x00}, 0, 0, 0, 0},
    {{0x01, 0x00, 0x00, 0x00}, 1, 1, 1, 1},
    {{0x34, 0x12, 0x78, 0x56}, 0x1234, 0x1234, 0x56781234u, 0x56781234},
    {{0xFF, 0x7F, 0x00, 0x80}, 0x7FFF, 32767, 0x80007FFFu, -2147450881},
    {{0x00, 0x80, 0xFF, 0xFF}, 0x8000, -32768, 0xFFFF8000u, -32768},
    {{0xFE, 0xFF, 0xFF, 0xFF}, 0xFFFE, -2, 0xFFFFFFFEu, -2},
    {{0xFF, 0xFF, 0xFF, 0x7F}, 0xFFFF, -1, 0x7FFFFFFFu, 2147483647},
};

// Puts each number behind 0 to 7 bytes of filler and reads it both through the plain functions and
// through the block with its bounds checks.
TEST(LittleEndian, NumbersReadTheSameAtEveryAlignment) {
    for (const Number& n : kNumbers)
        for (size_t shift = 0; shift < 8; ++shift) {
            // The filler is not zero, so a read that starts too early picks up 0xAA and fails the
            // comparison.
            std::vector<uint8_t> image(shift, 0xAA);
            image.insert(image.end(), n.bytes.begin(), n.bytes.end());
            const uint8_t* at = image.data() + shift;
            SCOPED_TRACE(testing::Message() << std::hex << n.u32 << " at +" << shift);
            EXPECT_EQ(le::U16(at), n.u16);
            EXPECT_EQ(le::I16(at), n.i16);
            EXPECT_EQ(le::U32(at), n.u32);
            EXPECT_EQ(le::I32(at), n.i32);

            // The block ends exactly where the number ends. At shift 3 it holds 7 bytes, and the
            // 4-byte read from 3 to 7 must still be accepted.
            const le::Bytes block(image.data(), image.size());
            uint16_t u16 = 0;
            int16_t i16 = 0;
            uint32_t u32 = 0;
            int32_t i32 = 0;
            EXPECT_TRUE(block.U16(shift, &u16) && block.I16(shift, &i16) && block.U32(shift, &u32) && block.I32(shift, &i32));
            EXPECT_EQ(u16, n.u16);
            EXPECT_EQ(i16, n.i16);
            EXPECT_EQ(u32, n.u32);
            EXPECT_EQ(i32, n.i32);
        }
}

// The bytes are the IEEE single-precision patterns with the lowest byte first: 00 00 20 C1 is
// 0xC1200000, which is -10.
TEST(LittleEndian, FloatsKeepTheirBits) {
    const struct {
        std::vector<uint8_t> bytes;
        float value;
    } floats[] = {
        {{0x00, 0x00, 0x80, 0x3F}, 1.0f},
        {{0x00, 0x00, 0x20, 0xC1}, -10.0f},
        {{0x00, 0x00, 0x00, 0x80}, -0.0f},
        {{0x00, 0x00, 0x80, 0x7F}, std::numeric_limits<float>::infinity()},
        {{0x01, 0x00, 0x00, 0x00}, std::numeric_limits<float>::denorm_min()},
    };
    for (const auto& f : floats) {
        SCOPED_TRACE(f.value);
        EXPECT_EQ(le::F32(f.bytes.data()), f.value);
        // -0.0 compares equal to 0.0, so a lost sign would show only here.
        EXPECT_EQ(std::signbit(le::F32(f.bytes.data())), std::signbit(f.value));
        float read = 0;
        EXPECT_TRUE(le::Bytes(f.bytes.data(), f.bytes.size()).F32(0, &read));
        EXPECT_EQ(read, f.value);
    }
}

// Reads that would leave a block of 6 bytes, offsets near the top of the
// address range among them, are refused and leave the value alone.
TEST(LittleEndian, ReadsOutsideTheBlockAreRefused) {
    // With 6 bytes, a 4-byte read fits up to offset 2, where it ends at 6, and a 2-byte read fits
    // up to offset 4.
    const uint8_t image[6] = {1, 2, 3, 4, 5, 6};
    const le::Bytes block(image, sizeof image);
    // Offsets near this value make a plain sum wrap: kMax - 3 plus 4 is 0, which would pass a test
    // of the form at + count <= size.
    constexpr size_t kMax = std::numeric_limits<size_t>::max();
    const struct {
        size_t at;
        bool u16;  // a 2-byte read fits
        bool u32;  // a 4-byte read fits
    } cases[] = {
        {0, true, true}, {2, true, true},       {3, true, false},        {4, true, false},
        {5, false, false}, {6, false, false},   {7, false, false},       {kMax, false, false},
        {kMax - 1, false, false}, {kMax - 3, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at);
        // Start values that no read from this image can produce, so an unchanged variable proves
        // that a refused read wrote nothing.
        uint16_t u16 = 0xBEEF;
        uint32_t u32 = 0xDEADBEEF;
        int32_t i32 = 7;
        float f = 0.5f;
        EXPECT_EQ(block.U16(c.at, &u16), c.u16);
        EXPECT_EQ(block.U32(c.at, &u32), c.u32);
        EXPECT_EQ(block.I32(c.at, &i32), c.u32);
        EXPECT_EQ(block.F32(c.at, &f), c.u32);
        if (!c.u16) EXPECT_EQ(u16, 0xBEEF);
        if (!c.u32) {
            EXPECT_EQ(u32, 0xDEADBEEFu);
            EXPECT_EQ(i32, 7);
            EXPECT_EQ(f, 0.5f);
        }
        // The plain le::U32 takes only a pointer and knows no bounds, so it is called just where
        // the read fits. At offset 2 both sides give 0x06050403; at offset 3 the fallback 99 comes
        // back.
        EXPECT_EQ(block.U32Or(c.at, 99u), c.u32 ? le::U32(image + c.at) : 99u);
        EXPECT_EQ(block.U16Or(c.at, 99), c.u16 ? le::U16(image + c.at) : 99);
    }
    EXPECT_TRUE(block.Has(6, 0)) << "nothing at the end is inside";
    EXPECT_FALSE(block.Has(7, 0));
    // 1 + kMax wraps to 0, so the count has to be compared with the space left and not added to
    // the offset.
    EXPECT_FALSE(block.Has(1, kMax)) << "a count the data names cannot wrap round";
}

// A null pointer outweighs the stated size of 100: the block reports size 0, so each read is
// refused or gives its fallback.
TEST(LittleEndian, NoDataHoldsNothing) {
    const le::Bytes none(nullptr, 100);
    uint32_t v = 5;
    EXPECT_EQ(none.size(), 0u);
    EXPECT_FALSE(none.U32(0, &v));
    EXPECT_EQ(v, 5u);
    EXPECT_EQ(none.I32Or(0, -1), -1);
}

}  // namespace
