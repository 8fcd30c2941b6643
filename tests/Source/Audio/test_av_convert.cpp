// YUV to RGB for movie textures, against the reference formula
// R = 1.164 (Y - 16) + 1.596 (V - 128), G = 1.164 (Y - 16) - 0.813 (V - 128)
// - 0.391 (U - 128), B = 1.164 (Y - 16) + 2.018 (U - 128), clamped.
#include <algorithm>
#include <cmath>

#include "Source/Audio/AvConvert.h"

namespace {

// Checks AV::ConvertYUV against a floating-point formula for each output kind, and checks its
// refusals. Planes makes repeatable test pictures from a seed, with one U and V sample for every
// 2x2 pixels, and Reference gives the colour expected for a pixel. Kind 0 is packed YUY2, 1 is
// 32-bit colour, and 2 to 5 are 16-bit.
struct Rgb {
    int r, g, b;
};
// Rounds first and clamps last: Y 16 with neutral chroma 128 gives 0, and Y 235 gives 1.164 * 219
// = 254.9, so 255.
Rgb Reference(int y, int u, int v) {
    auto c = [](double d) { return std::clamp(int(std::lround(d)), 0, 255); };
    const double l = 1.164 * (y - 16);
    return {c(l + 1.596 * (v - 128)), c(l - 0.813 * (v - 128) - 0.391 * (u - 128)), c(l + 2.018 * (u - 128))};
}

// 16x4 planes sweeping the whole range of each component.
struct Planes {
    static constexpr int W = 16, H = 4;
    uint8_t y[W * H], u[W / 2 * H / 2], v[W / 2 * H / 2];
    explicit Planes(int seed) {
        // 37 is odd, so the 64 luma values of one seed all differ modulo 256.
        for (int i = 0; i < W * H; ++i) y[i] = uint8_t((i * 37 + seed * 11) & 255);
        for (int i = 0; i < W * H / 4; ++i) {
            u[i] = uint8_t((i * 53 + seed * 29) & 255);
            v[i] = uint8_t((i * 71 + seed * 7 + 13) & 255);
        }
    }
    // Pixel 5 of row 3 takes sample 1 * 8 + 2 = 10.
    int U(int x, int row) const { return u[(row / 2) * (W / 2) + x / 2]; }
    int V(int x, int row) const { return v[(row / 2) * (W / 2) + x / 2]; }
};

TEST(AvConvert, ThirtyTwoBitPixelsMatchTheReferenceFormula) {
    for (int seed = 0; seed < 16; ++seed) {
        const Planes p(seed);
        alignas(8) uint8_t out[Planes::H][Planes::W * 4];
        ASSERT_EQ(0, AV::ConvertYUV(p.y, p.u, p.v, Planes::W, Planes::W, Planes::H, out, Planes::W * 4, 1));
        for (int row = 0; row < Planes::H; ++row)
            for (int x = 0; x < Planes::W; ++x) {
                const Rgb want = Reference(p.y[row * Planes::W + x], p.U(x, row), p.V(x, row));
                // The bytes lie in memory as blue, green, red, alpha.
                const uint8_t* px = &out[row][x * 4];
                // Each term is rounded on its own: at most one step apart.
                EXPECT_NEAR(want.b, px[0], 1);
                EXPECT_NEAR(want.g, px[1], 1);
                EXPECT_NEAR(want.r, px[2], 1);
                EXPECT_EQ(255, px[3]);
            }
    }
}

TEST(AvConvert, SixteenBitPixelsAreTheDitheredFormula) {
    for (int kind : {2, 3, 4, 5}) {
        const Planes p(kind);
        // Kinds 4 and 5 write each pixel twice side by side and fill the 64-byte pitch. Kinds 2
        // and 3 use half of it.
        const int step = kind >= 4 ? 2 : 1;
        alignas(8) uint16_t out[Planes::H][Planes::W * 2];
        ASSERT_EQ(0, AV::ConvertYUV(p.y, p.u, p.v, Planes::W, Planes::W, Planes::H, out, Planes::W * 4, kind));
        for (int row = 0; row < Planes::H; ++row)
            for (int x = 0; x < Planes::W; ++x) {
                const Rgb want = Reference(p.y[row * Planes::W + x], p.U(x, row), p.V(x, row));
                const uint16_t px = out[row][x * step];
                if (step == 2) EXPECT_EQ(px, out[row][x * 2 + 1]) << "doubled";
                int r, g, b;
                if (kind % 2 == 0) {
                    EXPECT_TRUE(px & 0x8000) << "alpha bit";
                    r = (px >> 10 & 31) << 3, g = (px >> 5 & 31) << 3, b = (px & 31) << 3;
                } else {
                    r = (px >> 11) << 3, g = (px >> 5 & 63) << 2, b = (px & 31) << 3;
                }
                // Truncated to 5 or 6 bits after a dither bias of up to 6.
                EXPECT_LE(std::abs(want.r - r - 1), 8) << kind;
                // Subtracting 1 centres the window: the reference may be from 7 below to 9 above
                // the widened value, which has lost its low bits.
                EXPECT_LE(std::abs(want.g - g - 1), 8) << kind;
                EXPECT_LE(std::abs(want.b - b - 1), 8) << kind;
            }
    }
}

TEST(AvConvert, PackedYuy2KeepsTheSamples) {
    const Planes p(3);
    alignas(8) uint32_t out[Planes::H][Planes::W / 2];
    ASSERT_EQ(0, AV::ConvertYUV(p.y, p.u, p.v, Planes::W, Planes::W, Planes::H, out, Planes::W * 2, 0));
    for (int row = 0; row < Planes::H; ++row)
        for (int x = 0; x < Planes::W; x += 2)
            EXPECT_EQ(uint32_t(p.y[row * 16 + x]) | uint32_t(p.U(x, row)) << 8 | uint32_t(p.y[row * 16 + x + 1]) << 16 |
                          uint32_t(p.V(x, row)) << 24,
                      out[row][x / 2]);
}

TEST(AvConvert, RefusesBadArgumentsAndShiftsAHalfAlignedDestination) {
    const Planes p(1);
    alignas(16) uint8_t out[Planes::H * Planes::W * 4 + 16] = {};
    // The results tell the refusals apart: 1 for an unknown kind, 2 for a luma stride of 15 at
    // width 16, 3 for a pitch too short for the row, as 60 where 16 * 4 = 64 is needed, and 4 for
    // a destination not aligned to its pixel size.
    const struct {
        int stride, pitch, kind, offset, result;
    } rows[] = {{16, 64, 8, 0, 1}, {15, 64, 1, 0, 2}, {16, 60, 1, 0, 3}, {16, 30, 2, 0, 3},
                {16, 64, 1, 2, 4}, {16, 32, 2, 1, 4}, {16, 64, 1, 0, 0}};
    for (const auto& r : rows)
        EXPECT_EQ(r.result, AV::ConvertYUV(p.y, p.u, p.v, r.stride, 16, 4, out + r.offset, r.pitch, r.kind))
            << r.kind << " " << r.offset;
    // Aligned to 4, not 8: from one pixel further, one narrower (width made even: 14).
    std::fill(std::begin(out), std::end(out), uint8_t(0xEE));
    // Writing starts at out + 8, so the first pixel's alpha is at 11. Fourteen pixels end at byte
    // 63, and byte 67 must keep its fill.
    ASSERT_EQ(0, AV::ConvertYUV(p.y, p.u, p.v, 16, 16, 1, out + 4, 64, 1));
    EXPECT_EQ(0xEE, out[4]);
    EXPECT_NE(0xEE, out[11]) << "alpha of the first pixel written";
    EXPECT_EQ(0xEE, out[8 + 14 * 4 + 3]);
}

}  // namespace
