// DXT blocks decoded and encoded, whole shapes compressed and expanded, mip
// chains, half size and swizzling.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "nixa/shape.h"
#include "tests/nixa/ShapeHooks.h"
#include "tests/support/PrintCapture.h"
#include "tools/formats/shape.h"

namespace {

using shapetest::MallocHooks;
using shapetest::Owned;

class Dxt : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(mHooks.Live(), 0u) << "shapes left alive"; }
    MallocHooks mHooks;
};

uint32_t DxtArgb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }
uint32_t DxtRd32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t Rd16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

Bytes Pixels32(const std::vector<uint32_t>& px) {
    Bytes b;
    for (uint32_t v : px) PutU32LE(b, v);
    return b;
}

SHAPEHEADER* Head(Bytes& b) { return reinterpret_cast<SHAPEHEADER*>(b.data()); }

TEST_F(Dxt, DecodingKnownBlocks) {
    // c0 = c1 = 0, every index 3: transparent black.
    uint32_t px[16];
    const uint8_t black[8] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    SHAPE_dxtdecodeblock(1, black, px);
    for (uint32_t p : px) EXPECT_EQ(p, 0u);
    const uint8_t transparent[8] = {0, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    SHAPE_dxtdecodeblock(1, transparent, px);
    for (uint32_t p : px) EXPECT_EQ(p, 0u);
    // c0 = 0xFFFF, c1 = 0: entry 0 is 252, 254, 252; entry 2 (5 x 248) >> 3 =
    // 155 in red and blue, (5 x 252) >> 3 = 157 in green; entry 3 the 3/8 mix.
    const uint8_t ramp[8] = {0xFF, 0xFF, 0, 0, 0b11100100, 0, 0, 0};
    SHAPE_dxtdecodeblock(1, ramp, px);
    EXPECT_EQ(px[0], DxtArgb(255, 252, 254, 252));
    EXPECT_EQ(px[1], DxtArgb(255, 4, 2, 4));
    EXPECT_EQ(px[2], DxtArgb(255, 155, 157, 155));
    EXPECT_EQ(px[3], DxtArgb(255, 93, 94, 93));
    // Three colours: c0 < c1 gives the mean and transparent black.
    const uint8_t three[8] = {0x00, 0x00, 0x1F, 0x00, 0b11100100, 0, 0, 0};
    SHAPE_dxtdecodeblock(1, three, px);
    EXPECT_EQ(px[2], DxtArgb(255, 0, 0, 124));
    EXPECT_EQ(px[3], 0u);
    // DXT3: 4-bit alpha times 17, row r in bytes 2r..2r+1.
    uint8_t dxt3[16] = {0x10, 0x32, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
    SHAPE_dxtdecodeblock(3, dxt3, px);
    EXPECT_EQ(px[0] >> 24, 0u);
    EXPECT_EQ(px[1] >> 24, 17u);
    EXPECT_EQ(px[3] >> 24, 51u);
    EXPECT_EQ(px[12] >> 24, 255u);
    EXPECT_EQ(px[0] & 0xFFFFFF, 0xFCFEFCu);
    // DXT5: eight-value ramp when a0 > a1, six values plus 0 and 255 otherwise.
    uint8_t dxt5[16] = {200, 60, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Pixels 0..7 take indexes 0..7 (3 bits each, low bits first).
    const uint32_t bits = 0 | 1 << 3 | 2 << 6 | 3 << 9 | 4 << 12 | 5 << 15 | 6 << 18 | 7 << 21;
    dxt5[2] = uint8_t(bits);
    dxt5[3] = uint8_t(bits >> 8);
    dxt5[4] = uint8_t(bits >> 16);
    SHAPE_dxtdecodeblock(5, dxt5, px);
    const uint32_t eight[8] = {200, 60, (6 * 200 + 60 + 3) / 7, (5 * 200 + 120 + 3) / 7, (4 * 200 + 180 + 3) / 7,
                               (3 * 200 + 240 + 3) / 7, (2 * 200 + 300 + 3) / 7, (200 + 360 + 3) / 7};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(px[i] >> 24, eight[i]) << i;
    dxt5[0] = 60;
    dxt5[1] = 200;
    SHAPE_dxtdecodeblock(5, dxt5, px);
    const uint32_t six[8] = {60, 200, (4 * 60 + 200 + 2) / 5, (3 * 60 + 400 + 2) / 5, (2 * 60 + 600 + 2) / 5,
                             (60 + 800 + 2) / 5, 0, 255};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(px[i] >> 24, six[i]) << i;
}

// DXT3 and DXT5 colour halves are always four-colour blocks: ends that are
// equal or ascending keep the 5/8 and 3/8 mixes in entries 2 and 3 (only
// DXT1 has the three-colour form with transparent black). Row 0 takes
// indexes 0, 1, 2, 3; decoded block by block and as whole opaque shapes.
TEST_F(Dxt, ColourHalvesOfDxt3AndDxt5HaveFourColoursWhateverTheEndsOrder) {
    struct Ends {
        const char* name;
        uint16_t c0, c1;
        uint32_t entry[4];  // RGB
    };
    // 0x8410 widens to 128 in every channel; 0x001F and 0xF800 to 248 in blue and red.
    const Ends ends[] = {
        {"equal", 0x8410, 0x8410, {0x848284, 0x848284, 0x808080, 0x808080}},
        {"ascending", 0x001F, 0xF800,
         {0x0402FC, 0xFC0204, uint32_t((3 * 248) >> 3) << 16 | (5 * 248) >> 3,
          uint32_t((5 * 248) >> 3) << 16 | (3 * 248) >> 3}},
    };
    for (const Ends& e : ends) {
        for (int mode : {3, 5}) {
            SCOPED_TRACE(std::string(e.name) + (mode == 3 ? " DXT3" : " DXT5"));
            uint8_t block[16] = {};
            // Opaque alpha: every DXT3 nibble 15; DXT5 a0 = a1 = 255.
            if (mode == 3) std::memset(block, 0xFF, 8);
            else block[0] = block[1] = 255;
            block[8] = uint8_t(e.c0), block[9] = uint8_t(e.c0 >> 8);
            block[10] = uint8_t(e.c1), block[11] = uint8_t(e.c1 >> 8);
            block[12] = 0b11100100;
            uint32_t px[16];
            SHAPE_dxtdecodeblock(mode, block, px);
            for (int k = 0; k < 4; ++k) EXPECT_EQ(px[k], 0xFF000000u | e.entry[k]) << "index " << k;
            // A level of opaque blocks decodes its colours alone.
            Bytes image;
            std::string error;
            ASSERT_TRUE(BuildShapeChain({MakeShapeImage(mode == 3 ? 0x61 : 0x62, 4, 4, 0, Bytes(block, block + 16))},
                                        &image, &error))
                << error;
            Owned made(SHAPE_unpack(Head(image)));
            ASSERT_NE(made.get(), nullptr);
            ASSERT_EQ(SHAPE_type(made.get()), 0x7D);
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(DxtRd32(SHAPE_data(made.get()) + 4 * k), 0xFF000000u | e.entry[k]) << "index " << k;
        }
    }
    // DXT1 keeps the three-colour form: equal ends give transparent black for index 3.
    const uint8_t dxt1[8] = {0x10, 0x84, 0x10, 0x84, 0b11100100, 0, 0, 0};
    uint32_t px[16];
    SHAPE_dxtdecodeblock(1, dxt1, px);
    EXPECT_EQ(px[2], 0xFF808080u);
    EXPECT_EQ(px[3], 0u);
}

TEST_F(Dxt, EncodingRulesOfTheFormat) {
    uint8_t block[16];
    // All alpha 0x5F: transparent, c0 = 0, c1 = 0x0821, indexes 3.
    std::vector<uint32_t> px(16, 0x5F123456u);
    SHAPE_dxtencodeblock(1, 100, px.data(), 4, 4, block);
    EXPECT_EQ(Rd16(block), 0u);
    EXPECT_EQ(Rd16(block + 2), 0x0821u);
    EXPECT_EQ(DxtRd32(block + 4), 0xFFFFFFFFu);
    // One opaque colour: c0 = it, c1 = 0, indexes 0.
    px.assign(16, 0xFFF80000u);
    SHAPE_dxtencodeblock(1, 100, px.data(), 4, 4, block);
    EXPECT_EQ(Rd16(block), 0xF800u);
    EXPECT_EQ(Rd16(block + 2), 0u);
    EXPECT_EQ(DxtRd32(block + 4), 0u);
    // Two opaque colours: the larger 5:6:5 value goes to c0.
    for (int i = 0; i < 16; ++i) px[size_t(i)] = i % 3 ? 0xFF0000F8u : 0xFF00FC00u;
    SHAPE_dxtencodeblock(1, 100, px.data(), 4, 4, block);
    EXPECT_EQ(Rd16(block), 0x07E0u);
    EXPECT_EQ(Rd16(block + 2), 0x001Fu);
    for (int i = 0; i < 16; ++i) EXPECT_EQ((block[4 + i / 4] >> (2 * (i % 4))) & 3, i % 3 ? 1 : 0) << i;
    // One colour beside transparent pixels: three-colour block, index 3 for the transparent ones.
    for (int i = 0; i < 16; ++i) px[size_t(i)] = i < 8 ? 0xFF808080u : 0x00000000u;
    SHAPE_dxtencodeblock(1, 100, px.data(), 4, 4, block);
    EXPECT_LT(Rd16(block), Rd16(block + 2));
    uint32_t out[16];
    SHAPE_dxtdecodeblock(1, block, out);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i] >> 24, i < 8 ? 255u : 0u) << i;
    // Black beside transparent: equal ends keep the three-colour block.
    for (int i = 0; i < 16; ++i) px[size_t(i)] = i < 8 ? 0xFF000000u : 0x00000000u;
    SHAPE_dxtencodeblock(1, 100, px.data(), 4, 4, block);
    SHAPE_dxtdecodeblock(1, block, out);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i] >> 24, i < 8 ? 255u : 0u) << i;
    // DXT3 keeps each pixel's alpha >> 4.
    for (int i = 0; i < 16; ++i) px[size_t(i)] = uint32_t(i * 17) << 24 | 0x102030;
    SHAPE_dxtencodeblock(3, 100, px.data(), 4, 4, block);
    SHAPE_dxtdecodeblock(3, block, out);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i] >> 24, uint32_t(i * 17)) << i;
    // An edge block of 2 x 3 pixels writes index 0 outside it.
    px.assign(16, 0xFFFFFFFFu);
    for (int i = 0; i < 16; ++i) px[size_t(i)] = (i % 4) < 2 && i < 12 ? (i % 2 ? 0xFF0000FFu : 0xFFFF0000u) : 0xFF00FF00u;
    SHAPE_dxtencodeblock(1, 100, px.data(), 2, 3, block);
    EXPECT_EQ(block[7], 0);
    EXPECT_EQ(block[4] & 0xF0, 0);
}

// A block of 16 distinct colours: the chosen pair is the first of the 120
// with the smallest error, as an exhaustive search here finds it.
TEST_F(Dxt, SixteenColoursSearchEveryPair) {
    std::mt19937 rng(7);
    for (int round = 0; round < 50; ++round) {
        std::vector<uint32_t> px(16);
        for (auto& p : px) p = 0xFF000000u | (rng() & 0xF8FCF8u);
        std::sort(px.begin(), px.end());
        if (std::unique(px.begin(), px.end()) != px.end()) continue;
        std::shuffle(px.begin(), px.end(), rng);
        uint8_t block[8];
        SHAPE_dxtencodeblock(1, 100, px.data(), 4, 4, block);
        // Reference search.
        struct E {
            int r, g, b;
            uint32_t v;
        };
        std::vector<E> e;
        for (uint32_t p : px) {
            const int r = int(p >> 19 & 31), g = int(p >> 10 & 63), b = int(p >> 3 & 31);
            e.push_back({r, g, b, uint32_t(r << 11 | g << 5 | b)});
        }
        uint32_t best = 0xFFFFFFFFu, c0 = 0, c1 = 0;
        for (size_t i = 0; i < 16; ++i)
            for (size_t j = i + 1; j < 16; ++j) {
                const E& hi = e[i].v > e[j].v ? e[i] : e[j];
                const E& lo = e[i].v > e[j].v ? e[j] : e[i];
                const int p2[3] = {(43690 * (2 * hi.r + lo.r) + 21845) >> 17, (43690 * (2 * hi.g + lo.g) + 21845) >> 17,
                                   (43690 * (2 * hi.b + lo.b) + 21845) >> 17};
                const int p3[3] = {(43690 * (hi.r + 2 * lo.r) + 21845) >> 17, (43690 * (hi.g + 2 * lo.g) + 21845) >> 17,
                                   (43690 * (hi.b + 2 * lo.b) + 21845) >> 17};
                const int pal[4][3] = {{hi.r, hi.g, hi.b}, {lo.r, lo.g, lo.b}, {p2[0], p2[1], p2[2]}, {p3[0], p3[1], p3[2]}};
                uint32_t error = 0;
                for (const E& x : e) {
                    int d[4];
                    for (int k = 0; k < 4; ++k) d[k] = std::abs(x.r - pal[k][0]) + std::abs(x.g - pal[k][1]) + std::abs(x.b - pal[k][2]);
                    const int idx = d[2] >= d[0] ? 0 : d[3] > d[2] ? 2 : d[1] <= d[3] ? 1 : 3;
                    const int dr = 8 * (x.r - pal[idx][0]), dg = 4 * (x.g - pal[idx][1]), db = 8 * (x.b - pal[idx][2]);
                    error += uint32_t(dr * dr + dg * dg + db * db);
                }
                if (error < best) {
                    best = error;
                    c0 = hi.v;
                    c1 = lo.v;
                }
            }
        EXPECT_EQ(Rd16(block), c0);
        EXPECT_EQ(Rd16(block + 2), c1);
    }
}

// Test images: a smooth gradient, hard edges, and noise with alpha.
std::vector<uint32_t> Image(int kind, int w, int h) {
    std::mt19937 rng(uint32_t(kind) + 99);
    std::vector<uint32_t> px(size_t(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t v;
            if (kind == 0) v = DxtArgb(255 * x / (w - 1), 255 * x / (w - 1), 255 * y / (h - 1), 128);
            else if (kind == 1) v = ((x / 8 + y / 8) & 1) ? 0xFFE0E0E0u : 0x80202020u;
            else v = rng();
            px[size_t(y * w + x)] = v;
        }
    return px;
}

// Largest per-channel difference between the image and its compressed copy.
int MaxError(int mode, const std::vector<uint32_t>& px, int w, int h, bool alpha) {
    Bytes chain;
    EXPECT_TRUE(BuildShapeChain({MakeShapeImage(0x7D, w, h, 0, Pixels32(px))}, &chain));
    Owned packed(SHAPE_dxtpack(Head(chain), mode, 100));
    EXPECT_TRUE(packed);
    if (!packed) return 999;
    EXPECT_EQ(SHAPE_type(packed.get()), mode == 1 ? 0x60 : mode == 3 ? 0x61 : 0x62);
    Owned back(SHAPE_unpack(packed.get()));
    EXPECT_TRUE(back);
    if (!back) return 999;
    EXPECT_EQ(SHAPE_type(back.get()), 0x7D);
    const int rw = SHAPE_width(back.get());
    int worst = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t a = px[size_t(y * w + x)], b = DxtRd32(SHAPE_data(back.get()) + 4 * (y * rw + x));
            for (int c = 0; c < (alpha ? 32 : 24); c += 8)
                worst = std::max(worst, std::abs(int((a >> c) & 255) - int((b >> c) & 255)));
        }
    return worst;
}

TEST_F(Dxt, EncodeThenDecodeStaysWithinBounds) {
    // Bounds: a gradient block spans at most 2 quantisation steps per
    // channel, so the four-colour palette stays within a step plus the 8-bit
    // rounding of the 5/8 weights; DXT3 alpha loses the low nibble (<= 15
    // after x 17), DXT5 alpha an eighth of the block's range.
    struct Case {
        int mode, kind, w, h;
        bool alpha;
        int bound;
    };
    const Case cases[] = {
        {1, 0, 64, 64, false, 12}, {3, 0, 64, 64, true, 15}, {5, 0, 64, 64, true, 12},
        {1, 1, 30, 18, false, 8},  {3, 1, 30, 18, true, 15}, {5, 1, 30, 18, true, 8},
        {5, 2, 16, 16, false, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " image " << c.kind);
        std::vector<uint32_t> px = Image(c.kind, c.w, c.h);
        // DXT1 makes pixels below alpha 0x60 transparent black: compare colours of opaque ones.
        if (c.mode == 1)
            for (uint32_t& v : px) v |= 0xFF000000u;
        EXPECT_LE(MaxError(c.mode, px, c.w, c.h, c.alpha), c.bound);
    }
    // Flat colours come back exact up to the half step added on decoding.
    std::vector<uint32_t> flat(64, 0xFF8040C0u);
    EXPECT_LE(MaxError(1, flat, 8, 8, false), 4);
    EXPECT_LE(MaxError(5, std::vector<uint32_t>(64, 0x7F8040C0u), 8, 8, true), 4);
}

TEST_F(Dxt, CompressPicksTheModeByDepth) {
    Bytes chain;
    ASSERT_TRUE(BuildShapeChain({MakeShapeImage(0x7F, 4, 4, 0, Bytes(48, 0x40))}, &chain));
    Owned a(SHAPE_compress(Head(chain)));
    ASSERT_TRUE(a);
    EXPECT_EQ(SHAPE_type(a.get()), 0x60);
    ASSERT_TRUE(BuildShapeChain({MakeShapeImage(0x7D, 4, 4, 0, Bytes(64, 0x40)), MakeShapeInfo(64)}, &chain));
    Owned b(SHAPE_compress(Head(chain)));
    ASSERT_TRUE(b);
    EXPECT_EQ(SHAPE_type(b.get()), 0x61);
    EXPECT_NE(SHAPE_findinfo(b.get()), nullptr);
    // Every level is compressed.
    ASSERT_TRUE(BuildShapeChain({MakeShapeImage(0x7D, 8, 8, 3, Bytes(4 * (64 + 16 + 4 + 1), 0x40))}, &chain));
    Owned levels(SHAPE_dxtpack(Head(chain), 1, 100));
    ASSERT_TRUE(levels);
    EXPECT_EQ(SHAPE_mips(levels.get()), 3);
    EXPECT_EQ(SHAPE_blocksize(levels.get()), 16 + 32 + 8 + 8 + 8);
}

TEST_F(Dxt, UnpackRoundsDxtUpAndExpandsPacked) {
    Bytes chain;
    ASSERT_TRUE(BuildShapeChain({MakeShapeImage(0x60, 2, 2, 0, {0xFF, 0xFF, 0, 0, 0, 0, 0, 0})}, &chain));
    Owned out(SHAPE_unpack(Head(chain)));
    ASSERT_TRUE(out);
    EXPECT_EQ(SHAPE_type(out.get()), 0x7D);
    EXPECT_EQ(SHAPE_width(out.get()), 4);
    EXPECT_EQ(SHAPE_height(out.get()), 4);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(DxtRd32(SHAPE_data(out.get()) + 4 * i), DxtArgb(255, 252, 254, 252));
    // DXT3 whose alpha is all opaque decodes colours only; its colour half
    // is a four-colour block whatever the order of its ends (index 3 is the
    // 5/8 mix towards c1, never transparent black).
    Bytes dxt3(16, 0xFF);
    dxt3[8] = 0; dxt3[9] = 0; dxt3[10] = 0x1F; dxt3[11] = 0;
    ASSERT_TRUE(BuildShapeChain({MakeShapeImage(0x61, 4, 4, 0, dxt3)}, &chain));
    Owned opaque(SHAPE_unpack(Head(chain)));
    ASSERT_TRUE(opaque);
    EXPECT_EQ(DxtRd32(SHAPE_data(opaque.get())), DxtArgb(255, 0, 0, (5 * 248) >> 3));
    dxt3[0] = 0xFE;  // one pixel not opaque: alpha replaces the colour pass's alpha
    ASSERT_TRUE(BuildShapeChain({MakeShapeImage(0x61, 4, 4, 0, dxt3)}, &chain));
    Owned mixed(SHAPE_unpack(Head(chain)));
    ASSERT_TRUE(mixed);
    EXPECT_EQ(DxtRd32(SHAPE_data(mixed.get())) >> 24, 0xEEu);
    EXPECT_EQ(DxtRd32(SHAPE_data(mixed.get()) + 4), DxtArgb(255, 0, 0, (5 * 248) >> 3));
    // A packed image expands to its type without bit 7.
    ShapeBlock packed = MakeShapeImage(0x7B, 16, 16, 0, Bytes(256, 7));
    PackShapeImage(&packed);
    ASSERT_TRUE(BuildShapeChain({packed}, &chain));
    Owned plain(SHAPE_unpack(Head(chain)));
    ASSERT_TRUE(plain);
    EXPECT_EQ(SHAPE_type(plain.get()), 0x7B);
    EXPECT_EQ(Bytes(SHAPE_data(plain.get()), SHAPE_data(plain.get()) + 256), Bytes(256, 7));
}

TEST_F(Dxt, MipChainsAndHalfSize) {
    Bytes chain;
    ASSERT_TRUE(BuildShapeChain({MakeShapeImage(0x7D, 64, 16, 0, Pixels32(Image(0, 64, 16)))}, &chain));
    Owned mipped(SHAPE_makemips(Head(chain), 8));
    ASSERT_TRUE(mipped);
    EXPECT_EQ(SHAPE_mips(mipped.get()), 4);
    // Level 1 pixel (i, j) is the mean of the four below it.
    const std::vector<uint32_t> src = Image(0, 64, 16);
    const uint8_t* level1 = SHAPE_pixeladdress(mipped.get(), 0, 0, 1);
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 32; ++i) {
            const uint32_t got = DxtRd32(level1 + 4 * (j * 32 + i));
            for (int c = 0; c < 32; c += 8) {
                const uint32_t sum = (src[size_t(2 * j * 64 + 2 * i)] >> c & 255) + (src[size_t(2 * j * 64 + 2 * i + 1)] >> c & 255) +
                                     (src[size_t((2 * j + 1) * 64 + 2 * i)] >> c & 255) + (src[size_t((2 * j + 1) * 64 + 2 * i + 1)] >> c & 255);
                ASSERT_EQ(got >> c & 255, sum >> 2);
            }
        }
    Owned full(SHAPE_fullmips(Head(chain)));
    ASSERT_TRUE(full);
    EXPECT_EQ(SHAPE_mips(full.get()), 4);
    // Half size of a chain with levels drops the top level without filtering.
    Owned half(SHAPE_halfsize(mipped.get()));
    ASSERT_TRUE(half);
    EXPECT_EQ(SHAPE_width(half.get()), 32);
    EXPECT_EQ(SHAPE_mips(half.get()), 3);
    EXPECT_EQ(std::memcmp(SHAPE_data(half.get()), level1, 32 * 8 * 4), 0);

    struct Filter {
        int type;
        Bytes quad;  // 2 x 2
        Bytes expect;
    };
    const Filter filters[] = {
        // Alpha bits 1, 1, 1, 0 give alpha 0; colours 31/4 = 7 each: 0x1CE7.
        {0x7E, {0xFF, 0xFF, 0x00, 0x80, 0x00, 0x80, 0x00, 0x00}, {0xE7, 0x1C}},
        {0x7E, {0xFF, 0xFF, 0x00, 0x80, 0x00, 0x80, 0x00, 0x80}, {0xE7, 0x9C}},
        // Blue 31, red 31, green 63, black: 7, 15, 7 = 0x39E7.
        {0x78, {0x1F, 0x00, 0x00, 0xF8, 0xE0, 0x07, 0x00, 0x00}, {0xE7, 0x39}},
        {0x6D, {0x00, 0xF0, 0x0F, 0x00, 0xF0, 0x00, 0x00, 0x0F}, {0x33, 0x33}},
        {0x7B, {9, 8, 7, 6}, {9}},
        // The left pixels of the upper row: low nibbles 1 and 3.
        {0x79, {0x21, 0x43}, {0x31}},
        {0x65, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80}, {0x40, 0x50}},
    };
    for (const Filter& f : filters) {
        SCOPED_TRACE(f.type);
        const int w = f.type == 0x79 ? 4 : 2, h = f.type == 0x79 ? 1 * 2 : 2;
        Bytes quad = f.quad;
        if (f.type == 0x79) quad = {0x21, 0x43, 0x65, 0x87};  // 4 x 2: rows 0x21 0x43 / 0x65 0x87
        ASSERT_TRUE(BuildShapeChain({MakeShapeImage(f.type, w, h, 0, quad)}, &chain));
        Owned h2(SHAPE_halfsize(Head(chain)));
        ASSERT_TRUE(h2);
        EXPECT_EQ(Bytes(SHAPE_data(h2.get()), SHAPE_data(h2.get()) + f.expect.size()), f.expect);
    }
    // No filter for DXT or 6:6:6 colour... only the types of the table.
    ASSERT_TRUE(BuildShapeChain({MakeShapeImage(0x6A, 2, 2, 0, Bytes(16, 0))}, &chain));
    EXPECT_EQ(SHAPE_halfsize(Head(chain)), nullptr);
    EXPECT_EQ(SHAPE_makemips(Head(chain), 1), nullptr);
    ASSERT_TRUE(BuildShapeChain({MakeShapeImage(0x7D, 1, 4, 0, Bytes(16, 0))}, &chain));
    EXPECT_EQ(SHAPE_halfsize(Head(chain)), nullptr);
}

TEST_F(Dxt, TypesWithoutADepthHaveNothingToFilter) {
    // A header of type 0 (no depth) with levels, swizzled or not: no
    // pixels to halve or to mip, and no endless unswizzle-and-retry.
    for (uint32_t flags : {1u << 28, uint32_t(SHAPEF_SWIZZLED), SHAPEF_SWIZZLED | 2u << 28}) {
        SCOPED_TRACE(flags);
        Bytes bare(16, 0);
        bare[4] = 8;
        bare[6] = 8;
        SetU32LE(bare, 12, flags);
        EXPECT_EQ(SHAPE_halfsize(Head(bare)), nullptr);
        EXPECT_EQ(SHAPE_makemips(Head(bare), 2), nullptr);
    }
    // A swizzled 0x20 palette of 4 entries holds 8 bytes whatever its
    // height says: it is copied as it is, never reordered as 4 x 114 pixels.
    Bytes palette(16 + 8, 0x5A);
    palette[0] = 0x20;
    palette[1] = palette[2] = palette[3] = 0;
    palette[4] = 4;
    palette[5] = 0;
    palette[6] = 114;
    palette[7] = 0;
    SetU32LE(palette, 12, SHAPEF_SWIZZLED);
    ASSERT_TRUE(SHAPE_checkchain(palette.data(), int32_t(palette.size())));
    Owned linear(SHAPE_unswizzle(Head(palette)));
    ASSERT_TRUE(linear);
    EXPECT_EQ(Bytes(SHAPE_data(linear.get()), SHAPE_data(linear.get()) + 8), Bytes(8, 0x5A));
    testsupport::WarningCapture warnings;
    EXPECT_EQ(SHAPE_converttype(Head(palette), 0x7D, 1, 0, -1), nullptr);
    // A palette type as the image itself is reordered like any 16-bit image,
    // and must be a power of two to be swizzled at all.
    Bytes swizzled565;
    Bytes pixels(16);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 4; ++x) pixels[2 * SHAPE_morton(x, y, 4, 2)] = uint8_t(y * 4 + x);
    ASSERT_TRUE(BuildShapeChain({MakeShapeImage(0x29, 4, 2, 0, pixels, SHAPEF_SWIZZLED)}, &swizzled565));
    ASSERT_TRUE(SHAPE_checkchain(swizzled565.data(), int32_t(swizzled565.size())));
    Owned plain(SHAPE_converttype(Head(swizzled565), 0x78, 1, 0, -1));
    ASSERT_TRUE(plain);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(SHAPE_data(plain.get())[2 * i], i);
    swizzled565[4] = 3;
    EXPECT_FALSE(SHAPE_checkchain(swizzled565.data(), int32_t(swizzled565.size())));
    // Nor is it halved or mipped, with or without levels in its flags.
    for (uint32_t flags : {uint32_t(SHAPEF_SWIZZLED), SHAPEF_SWIZZLED | 3u << 28, 3u << 28}) {
        SetU32LE(palette, 12, flags);
        EXPECT_EQ(SHAPE_halfsize(Head(palette)), nullptr);
        EXPECT_EQ(SHAPE_makemips(Head(palette), 2), nullptr);
    }
}

TEST_F(Dxt, SwizzleMovesPixelsToMortonOrderAndBack) {
    for (int type : {0x7B, 0x78, 0x7D}) {
        SCOPED_TRACE(type);
        const int bytes = type == 0x7B ? 1 : type == 0x78 ? 2 : 4;
        Bytes pixels;
        for (int i = 0; i < (8 * 4 + 4 * 2 + 2 + 1) * bytes; ++i) pixels.push_back(uint8_t(i * 13 + 1));
        Bytes chain;
        ASSERT_TRUE(BuildShapeChain({MakeShapeImage(type, 8, 4, 3, pixels)}, &chain));
        Owned sw(SHAPE_swizzle(Head(chain)));
        ASSERT_TRUE(sw);
        EXPECT_NE(SHAPE_flags(sw.get()) & SHAPEF_SWIZZLED, 0u);
        for (int level = 0; level < 3; ++level)
            for (int y = 0; y < (4 >> level); ++y)
                for (int x = 0; x < (8 >> level); ++x)
                    ASSERT_EQ(std::memcmp(SHAPE_pixeladdress(sw.get(), x, y, level), SHAPE_pixeladdress(Head(chain), x, y, level),
                                          size_t(bytes)),
                              0);
        Owned back(SHAPE_unswizzle(sw.get()));
        ASSERT_TRUE(back);
        EXPECT_EQ(SHAPE_flags(back.get()) & SHAPEF_SWIZZLED, 0u);
        EXPECT_EQ(Bytes(SHAPE_data(back.get()), SHAPE_data(back.get()) + pixels.size()), pixels);
    }
    // 24-bit levels keep their order; sides that are not powers of two are not swizzled.
    Bytes chain;
    ASSERT_TRUE(BuildShapeChain({MakeShapeImage(0x7F, 2, 2, 0, Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})}, &chain));
    Owned sw24(SHAPE_swizzle(Head(chain)));
    ASSERT_TRUE(sw24);
    EXPECT_EQ(std::memcmp(SHAPE_data(sw24.get()), chain.data() + 16, 12), 0);
    ASSERT_TRUE(BuildShapeChain({MakeShapeImage(0x7D, 3, 2, 0, Bytes(24, 1))}, &chain));
    Owned npot(SHAPE_swizzle(Head(chain)));
    ASSERT_TRUE(npot);
    EXPECT_EQ(SHAPE_flags(npot.get()) & SHAPEF_SWIZZLED, 0u);
}

}  // namespace
