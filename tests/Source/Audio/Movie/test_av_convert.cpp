// YUV to RGB for movie textures, against the reference formula
// R = 1.164 (Y - 16) + 1.596 (V - 128), G = 1.164 (Y - 16) - 0.813 (V - 128)
// - 0.391 (U - 128), B = 1.164 (Y - 16) + 2.018 (U - 128), clamped.
#include <algorithm>
#include <cmath>
#include <vector>

#include "Source/Audio/Movie/AvConvert.h"

namespace {

// Plain ints rather than bytes, since the doubled-picture test adds four colours into one of
// these, up to 1020 a channel.
struct Rgb {
    int r, g, b;
};
// Sums in double and rounds once per channel, so the clamp comes last. Y 235 with U and V at 128
// gives 1.164 * 219 = 254.9, so 255 in all three channels.
Rgb Reference(int y, int u, int v) {
    auto c = [](double d) { return std::clamp(int(std::lround(d)), 0, 255); };
    const double l = 1.164 * (y - 16);
    return {c(l + 1.596 * (v - 128)), c(l - 0.813 * (v - 128) - 0.391 * (u - 128)), c(l + 2.018 * (u - 128))};
}

// 16x4 planes sweeping the whole range of each component.
struct Planes {
    // Both must stay even: a chroma plane has half the width and half the height.
    static constexpr int W = 16, H = 4;
    uint8_t y[W * H], u[W / 2 * H / 2], v[W / 2 * H / 2];
    explicit Planes(int seed) {
        // An odd factor repeats no value within 256 steps, so the 64 luma samples of one seed all
        // differ. Many lie outside 16 to 235, which brings the clamp into play.
        for (int i = 0; i < W * H; ++i) y[i] = uint8_t((i * 37 + seed * 11) & 255);
        for (int i = 0; i < W * H / 4; ++i) {
            u[i] = uint8_t((i * 53 + seed * 29) & 255);
            v[i] = uint8_t((i * 71 + seed * 7 + 13) & 255);
        }
    }
    // One chroma sample serves a 2x2 block: x 5, row 3 reads index 1 * 8 + 2 = 10.
    int U(int x, int row) const { return u[(row / 2) * (W / 2) + x / 2]; }
    int V(int x, int row) const { return v[(row / 2) * (W / 2) + x / 2]; }
};

TEST(AvConvert, ThirtyTwoBitPixelsMatchTheReferenceFormula) {
    for (int seed = 0; seed < 16; ++seed) {
        const Planes p(seed);
        // Aligned to 8 so that pixel 0 lands at the start of the row; a destination aligned only
        // to 4 is shifted by a pixel, as the last test shows.
        alignas(8) uint8_t out[Planes::H][Planes::W * 4];
        ASSERT_EQ(0, AV::ConvertYUV(p.y, p.u, p.v, Planes::W, Planes::W, Planes::H, out, Planes::W * 4, 1));
        for (int row = 0; row < Planes::H; ++row)
            for (int x = 0; x < Planes::W; ++x) {
                const Rgb want = Reference(p.y[row * Planes::W + x], p.U(x, row), p.V(x, row));
                // Bytes in memory run B, G, R, alpha.
                const uint8_t* px = &out[row][x * 4];
                // Each term is rounded on its own: at most one step apart.
                EXPECT_NEAR(want.b, px[0], 1);
                EXPECT_NEAR(want.g, px[1], 1);
                EXPECT_NEAR(want.r, px[2], 1);
                EXPECT_EQ(255, px[3]);
            }
    }
}

// A 16-bit pixel of an even (A1 R5 G5 B5) or odd (R5 G6 B5) kind, scaled to 8 bits.
Rgb Unpack(uint16_t px, int kind) {
    // The low bits stay zero, so a full 5-bit channel comes back as 248, not 255. The comparisons
    // have to allow for that loss.
    if (kind % 2 == 0) return {(px >> 10 & 31) << 3, (px >> 5 & 31) << 3, (px & 31) << 3};
    return {(px >> 11) << 3, (px >> 5 & 63) << 2, (px & 31) << 3};
}

TEST(AvConvert, SixteenBitPixelsAreTheDitheredFormula) {
    for (int kind : {2, 3, 4, 5}) {
        const Planes p(kind);
        // Kinds 4 and 5 write each pixel twice along the row, 2 and 3 once.
        const int step = kind >= 4 ? 2 : 1;
        // Wide enough for the doubled kinds. The pitch is 64 bytes for all four, so kinds 2 and 3
        // fill just the first half of each row.
        alignas(8) uint16_t out[Planes::H][Planes::W * 2];
        ASSERT_EQ(0, AV::ConvertYUV(p.y, p.u, p.v, Planes::W, Planes::W, Planes::H, out, Planes::W * 4, kind));
        for (int row = 0; row < Planes::H; ++row)
            for (int x = 0; x < Planes::W; ++x) {
                const Rgb want = Reference(p.y[row * Planes::W + x], p.U(x, row), p.V(x, row));
                const uint16_t px = out[row][x * step];
                if (step == 2) EXPECT_EQ(px, out[row][x * 2 + 1]) << "doubled";
                if (kind % 2 == 0) EXPECT_TRUE(px & 0x8000) << "alpha bit";
                const Rgb got = Unpack(px, kind);
                // Truncated to 5 or 6 bits after a dither bias of up to 6.
                EXPECT_LE(std::abs(want.r - got.r - 1), 8) << kind;
                // The 1 shifts the window, as truncation lowers a value a little further than the
                // dither raises it: for 100 wanted, 91 to 107 passes.
                EXPECT_LE(std::abs(want.g - got.g - 1), 8) << kind;
                EXPECT_LE(std::abs(want.b - got.b - 1), 8) << kind;
            }
    }
}

TEST(AvConvert, DoubledPicturesAverageTheirNeighbours) {
    constexpr int W = Planes::W, H = Planes::H;
    for (int kind : {6, 7}) {
        const Planes p(kind);
        alignas(8) uint16_t out[H * 2][W * 2];
        ASSERT_EQ(0, AV::ConvertYUV(p.y, p.u, p.v, W, W, H, out, W * 4, kind));
        for (int oy = 0; oy < H * 2; ++oy)
            for (int ox = 0; ox < W * 2; ++ox) {
                // Inserted pixels and rows: between their neighbours, the last ones repeated.
                const int x0 = ox / 2, x1 = ox % 2 ? std::min(x0 + 1, W - 1) : x0;
                // For oy 7, r0 is 3 and r1 would be 4, so it is held at 3, the last row.
                const int r0 = oy / 2, r1 = oy % 2 ? std::min(r0 + 1, H - 1) : r0;
                // Sums four samples whatever the position. On even ox and oy they are the same
                // sample four times, so dividing by 4 gives it back unchanged.
                Rgb want{0, 0, 0};
                for (int r : {r0, r1})
                    for (int x : {x0, x1}) {
                        // Converted and clamped before averaging, each sample with its own chroma.
                        const Rgb c = Reference(p.y[r * W + x], p.U(x, r), p.V(x, r));
                        want.r += c.r, want.g += c.g, want.b += c.b;
                    }
                const uint16_t px = out[oy][ox];
                if (kind == 6) EXPECT_TRUE(px & 0x8000) << "alpha bit";
                const Rgb got = Unpack(px, kind);
                // As the 16-bit kinds, and up to two steps lost in halving.
                EXPECT_LE(std::abs(want.r / 4 - got.r - 1), 10) << kind << " " << ox << "," << oy;
                EXPECT_LE(std::abs(want.g / 4 - got.g - 1), 10) << kind << " " << ox << "," << oy;
                EXPECT_LE(std::abs(want.b / 4 - got.b - 1), 10) << kind << " " << ox << "," << oy;
            }
    }
}

TEST(AvConvert, OnlyTheBufferedKindLimitsTheWidth) {
    const std::vector<uint8_t> y(1026, 100), c(513, 128);
    std::vector<uint32_t> out(1026 * 2);  // two rows of 2052 16-bit pixels
    // Kind 7 takes 1022 and 1024 but refuses 1026, and 1023 too although it is below 1024. Kind 6
    // takes the same 1026.
    const struct {
        int width, kind, result;
    } rows[] = {{1023, 7, 5}, {1026, 7, 5}, {1024, 7, 0}, {1022, 7, 0}, {1026, 6, 0}};
    for (const auto& r : rows)
        EXPECT_EQ(r.result, AV::ConvertYUV(y.data(), c.data(), c.data(), 1026, r.width, 1, out.data(), 1026 * 4, r.kind))
            << r.width << " " << r.kind;
}

TEST(AvConvert, PackedYuy2KeepsTheSamples) {
    const Planes p(3);
    // One 32-bit word holds two pixels, from the low byte up: Y, U, next Y, V. Samples are copied,
    // not computed, so the comparison is exact.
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
    // Aligned to 16 so that the offset alone decides the alignment under test; the 16 spare bytes
    // leave room for it.
    alignas(16) uint8_t out[Planes::H * Planes::W * 4 + 16] = {};
    // Each row but the last breaks one rule: unknown kind, stride below the width of 16, pitch
    // below 64 or 32 bytes, destination off its pixel size.
    const struct {
        int stride, pitch, kind, offset, result;
    } rows[] = {{16, 64, 8, 0, 1}, {15, 64, 1, 0, 2}, {16, 60, 1, 0, 3}, {16, 30, 2, 0, 3},
                {16, 64, 1, 2, 4}, {16, 32, 2, 1, 4}, {16, 64, 1, 0, 0}};
    for (const auto& r : rows)
        EXPECT_EQ(r.result, AV::ConvertYUV(p.y, p.u, p.v, r.stride, 16, 4, out + r.offset, r.pitch, r.kind))
            << r.kind << " " << r.offset;
    // Aligned to 4, not 8: from one pixel further, one narrower (width made even: 14).
    std::fill(std::begin(out), std::end(out), uint8_t(0xEE));
    // Skipping one pixel leaves 15, made even 14, so bytes 8 to 63 of the buffer are written.
    ASSERT_EQ(0, AV::ConvertYUV(p.y, p.u, p.v, 16, 16, 1, out + 4, 64, 1));
    EXPECT_EQ(0xEE, out[4]);
    EXPECT_NE(0xEE, out[11]) << "alpha of the first pixel written";
    // Alpha of the pixel after the fourteenth. A written alpha is 255, so it cannot pass for the
    // 0xEE fill as a colour byte might.
    EXPECT_EQ(0xEE, out[8 + 14 * 4 + 3]);
}

}  // namespace
