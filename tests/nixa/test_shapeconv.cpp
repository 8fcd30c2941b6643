// Shape type conversion. Hand-computed pixels for each routine of the step
// table; then every pixel class into every other, compared pixel by pixel
// with a reference written here (each conversion's expected route, one
// channel rule per step); then the cases the format calls out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "nixa/shape.h"
#include "tests/nixa/ShapeHooks.h"
#include "tests/support/PrintCapture.h"
#include "tools/formats/shape.h"

namespace {

using shapetest::MallocHooks;
using shapetest::Owned;

// Each test gets its own hooks, and its Owned shapes are destroyed when the body returns, before
// TearDown counts. A conversion that drops an intermediate shape without freeing it therefore
// fails the test that ran it.
class Convert : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(mHooks.Live(), 0u) << "shapes left alive"; }
    MallocHooks mHooks;
};

// ---- Pixel values and their bytes -----------------------------------------------------
int Bits(int type) {
    // Gives the stored size of a pixel, so the 15-bit 0x7E counts as 16. Types not listed fall
    // into the 16-bit default, which is right for 0x78, 0x7E, 0x6D, 0x68 and 0x65. A new type of
    // another size needs its own case.
    switch (type) {
    case 0x79: case 0x7A: return 4;
    case 0x7B: case 0x64: return 8;
    case 0x7F: case 0x66: return 24;
    case 0x7D: case 0x6A: return 32;
    default: return 16;
    }
}

// Pixels of a w x h level as bytes, rows packed (4-bit: two pixels a byte).
Bytes Pack(int type, const std::vector<uint32_t>& px, int w, int h) {
    Bytes b;
    for (int y = 0; y < h; ++y) {
        if (Bits(type) == 4) {
            for (int x = 0; x < w; x += 2) {
                // An odd row ends with a half-used byte whose missing pixel is written as 0, so
                // each row starts on a fresh byte.
                const uint32_t l = px[size_t(y * w + x)] & 15, r = x + 1 < w ? px[size_t(y * w + x + 1)] & 15 : 0;
                // The two 4-bit types differ only in nibble order. Pixels 1 and 14 become 0xE1 for
                // 0x79, with the left pixel low, and 0x1E for 0x7A.
                b.push_back(uint8_t(type == 0x79 ? (l | r << 4) : (l << 4 | r)));
            }
            continue;
        }
        for (int x = 0; x < w; ++x) {
            const uint32_t v = px[size_t(y * w + x)];
            // The lowest byte goes first, so the 24-bit value 0x123456 is stored as 56 34 12.
            for (int i = 0; i < Bits(type) / 8; ++i) b.push_back(uint8_t(v >> (8 * i)));
        }
    }
    return b;
}

// Nothing is masked here, so each channel must already be at most 255, or it spills into the one
// above.
uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }
uint32_t A(uint32_t v) { return v >> 24; }
uint32_t R(uint32_t v) { return (v >> 16) & 255; }
uint32_t G(uint32_t v) { return (v >> 8) & 255; }
uint32_t B(uint32_t v) { return v & 255; }
// Widens a channel to 8 bits so that 0 stays 0 and the largest value becomes 255. Five bits repeat
// their top bits: 16 gives 128 + 4 = 132. Two bits are scaled with rounding: 1 gives 257 / 3 = 85.
uint32_t Wide(uint32_t c, int bits) {
    switch (bits) {
    case 2: return (c * 255 + 2) / 3;
    case 4: return c * 17;
    case 5: return c << 3 | c >> 2;
    case 6: return c << 2 | c >> 4;
    default: return c;
    }
}

// Repeats the three bits to fill eight: 5, which is 101, becomes 10110110, or 182.
uint32_t Wide3(uint32_t c) { return c << 5 | c << 2 | c >> 1; }
// The top byte is cast before the shift, because shifting a promoted int of 128 or more by 24
// would reach the sign bit.
uint32_t Rd32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// ---- The reference, one step at a time ---------------------------------------------------
struct Palettes {
    // Always 256 entries, so any 8-bit index is in range. A default-made set reads as 0 for every
    // index.
    std::vector<uint32_t> pal32 = std::vector<uint32_t>(256, 0);
};

// Alpha 0 gives 0 whatever the colour was, and any other alpha is dropped without effect.
uint32_t Ref565(uint32_t c) {
    return A(c) == 0 ? 0 : (R(c) >> 3) << 11 | (G(c) >> 2) << 5 | B(c) >> 3;
}
uint32_t Ref1555(uint32_t c) {
    // Any alpha above 0 sets the top bit, so 0x01123456 becomes opaque while 0x00FFFFFF becomes 0.
    return A(c) == 0 ? 0 : 0x8000 | (R(c) >> 3) << 10 | (G(c) >> 3) << 5 | B(c) >> 3;
}
// Four bits of alpha survive here, so alpha 0 needs no special rule and the colour is kept:
// 0x00FFFFFF becomes 0x0FFF.
uint32_t Ref4444(uint32_t c) { return (A(c) >> 4) << 12 | (R(c) >> 4) << 8 | (G(c) >> 4) << 4 | B(c) >> 4; }

// The limits are tested before the cast, because converting a float outside 0 to 255 to a byte is
// undefined. Values in between are cut and not rounded: 212.5 gives 212.
uint8_t Clamp(float v) { return v <= 0.0f ? 0 : v > 255.0f ? 255 : uint8_t(v); }

// One step from `from` to `to` over the pixel stream; `target` is the final type.
std::vector<uint32_t> RefStep(int from, int to, int target, const std::vector<uint32_t>& in, const Palettes& pal,
                              bool alpha) {
    std::vector<uint32_t> out(in.size());
    // Each pass reads from in and overwrites out, so a second call replaces the first result and
    // does not build on it.
    auto each = [&](auto fn) {
        for (size_t i = 0; i < in.size(); ++i) out[i] = fn(in[i]);
    };
    const bool index = from == 0x79 || from == 0x7A || from == 0x7B || from == 0x64;
    auto classOf = [](int t) {
        switch (t) {
        case 0x64: return 0x7B;
        default: return t;
        }
    };
    // 0x64 and 0x7B count as the same class, so that step hands the pixels on unchanged.
    if (classOf(from) == classOf(to)) return in;
    if (index && (to == 0x79 || to == 0x7A || to == 0x7B)) {
        each([](uint32_t v) { return v & (0xFF); });
        // Going to 4 bits keeps the low nibble of the index and does not look for a near colour:
        // 200 becomes 8.
        if (to != 0x7B) each([](uint32_t v) { return v & 15; });
        return out;
    }
    if (index) {
        each([&](uint32_t v) {
            const uint32_t c = pal.pal32[v];
            if (to == 0x7D) return c;
            if (to == 0x7F) return c & 0xFFFFFF;
            // Steps from index to index have already returned, and the routes reach 0x6D from an
            // index directly. So a final type of 0x6D means that this step writes 4:4:4:4.
            if (target == 0x6D) return Ref4444(c);
            return to == 0x7E ? Ref1555(c) : Ref565(c);
        });
        return out;
    }
    if (from == 0x78) {
        each([&](uint32_t v) -> uint32_t {
            // Splits the 5:6:5 pixel once for every target below. For 0x1234 the parts are r5 = 2,
            // g6 = 17 and b5 = 20.
            const uint32_t r5 = v >> 11, g6 = (v >> 5) & 63, b5 = v & 31;
            switch (to) {
            case 0x7B: return (r5 >> 2) << 5 | ((g6 >> 1) >> 2) << 2 | b5 >> 3;  // the built-in 3:3:2 table
            // The source has no alpha, so the caller's alpha flag decides the top bit for the
            // whole image. Of the targets here only this one uses the flag. Green drops its lowest
            // bit.
            case 0x7E: return (alpha ? 0x8000u : 0u) | r5 << 10 | (g6 >> 1) << 5 | b5;
            case 0x6D: return 0xF000u | (r5 >> 1) << 8 | (g6 >> 2) << 4 | b5 >> 1;
            case 0x7F: return Argb(0, Wide(r5, 5), Wide(g6, 6), Wide(b5, 5));
            default: return Argb(255, Wide(r5, 5), Wide(g6, 6), Wide(b5, 5));
            }
        });
        return out;
    }
    if (from == 0x7E) {
        each([&](uint32_t v) -> uint32_t {
            const uint32_t a = v >> 15, r5 = (v >> 10) & 31, g5 = (v >> 5) & 31, b5 = v & 31;
            switch (to) {
            // Green grows from 5 to 6 bits by repeating its top bit: 15 gives 30 and 31 gives 63.
            // The alpha bit is dropped.
            case 0x78: return r5 << 11 | (g5 * 2 + (g5 >> 4)) << 5 | b5;
            case 0x6D: return (a ? 15u : 0u) << 12 | (r5 >> 1) << 8 | (g5 >> 1) << 4 | b5 >> 1;
            // A clear alpha bit gives alpha 0 but leaves the colour, so 0x7FFF becomes 0x00FFFFFF
            // and only turns to 0 if a later step packs it to 16 bits.
            default: return Argb(a ? 255 : 0, Wide(r5, 5), Wide(g5, 5), Wide(b5, 5));
            }
        });
        return out;
    }
    if (from == 0x7F) {
        each([](uint32_t v) { return 0xFF000000u | v; });
        return out;
    }
    if (from == 0x6D) {
        each([](uint32_t v) { return Argb(Wide(v >> 12, 4), Wide((v >> 8) & 15, 4), Wide((v >> 4) & 15, 4), Wide(v & 15, 4)); });
        return out;
    }
    if (from == 0x66) {
        each([](uint32_t v) {
            // Four 6-bit channels fill the 24 bits with alpha on top. Each is widened by repeating
            // its top bits, so 1 becomes 4 and 32 becomes 130.
            return Argb(Wide((v >> 18) & 63, 6), Wide((v >> 12) & 63, 6), Wide((v >> 6) & 63, 6), Wide(v & 63, 6));
        });
        return out;
    }
    if (from == 0x6A) {
        // Each 10-bit channel loses its two lowest bits, so 0x200 becomes 128 and 0x0FF becomes
        // 63. Alpha has just two bits and is scaled.
        each([](uint32_t v) { return Argb(Wide(v >> 30, 2), (v >> 22) & 255, (v >> 12) & 255, (v >> 2) & 255); });
        return out;
    }
    if (from == 0x65) {
        // The low byte is a grey level copied into all three colours, and the high byte is alpha.
        each([](uint32_t v) { return Argb(v >> 8, v & 255, v & 255, v & 255); });
        return out;
    }
    if (from == 0x68) {  // pixel i holds its two bytes: Y and U (even) or Y and V (odd)
        // Works on two pixels at a time and reads in[i + 1], so the stream must hold an even
        // number of pixels.
        for (size_t i = 0; i < in.size(); i += 2) {
            const float u = float(in[i] >> 8) - 128.0f;
            const float v = float(in[i + 1] >> 8) - 128.0f;
            for (size_t k = 0; k < 2; ++k) {
                // Only the luma differs between the two pixels of a pair, while both use the same
                // U and V.
                const float y = float(in[i + k] & 255) * 1.0625f;
                out[i + k] = Argb(255, Clamp(y + 1.14f * v), Clamp(y - 0.394f * u - 0.581f * v), Clamp(y + 2.028f * u));
            }
        }
        return out;
    }
    // From 8:8:8:8.
    if (to == 0x68) {
        auto luma = [](uint32_t c) {
            const uint32_t y = Clamp(0.299f * float(R(c)) + 0.587f * float(G(c)) + 0.114f * float(B(c)));
            // Squeezes 0 to 255 into 16 to 240 with integer division: 29 gives 6496 / 255 = 25,
            // plus 16 is 41.
            return y * 224 / 255 + 16;
        };
        for (size_t i = 0; i < in.size(); i += 2) {
            const uint32_t p = in[i], q = in[i + 1];
            // The averages stay in float, so half steps such as 127.5 reach the chroma formula.
            // Luma is taken from each pixel, but chroma comes from the pair's average.
            const float r = (float(R(p)) + float(R(q))) * 0.5f, g = (float(G(p)) + float(G(q))) * 0.5f,
                        b = (float(B(p)) + float(B(q))) * 0.5f;
            const float y = 0.299f * r + 0.587f * g + 0.114f * b;
            // U goes into the high byte of the first pixel and V into that of the second, the
            // layout the decoding branch above expects.
            out[i] = luma(p) | uint32_t(Clamp((b - y) * 0.493f + 128.0f)) << 8;
            out[i + 1] = luma(q) | uint32_t(Clamp((r - y) * 0.877f + 128.0f)) << 8;
        }
        return out;
    }
    each([&](uint32_t c) -> uint32_t {
        switch (to) {
        case 0x78: return Ref565(c);
        case 0x7E: return Ref1555(c);
        case 0x7F: return c & 0xFFFFFF;
        case 0x6D: return Ref4444(c);
        case 0x66: return (A(c) >> 2) << 18 | (R(c) >> 2) << 12 | (G(c) >> 2) << 6 | B(c) >> 2;
        // The colours grow to 10 bits by a plain shift, so the two new bits are 0 and 255 becomes
        // 1020, not 1023. Decoding shifts them out again, so the 8-bit value comes back exactly.
        case 0x6A: return (A(c) >> 6) << 30 | (R(c) << 2) << 20 | (G(c) << 2) << 10 | B(c) << 2;
        // Red alone is taken as the grey level, with no weighing of the three colours: 0x80123456
        // becomes 0x8012.
        case 0x65: return A(c) << 8 | R(c);
        default: return c;
        }
    });
    return out;
}

// This order numbers both the rows and the columns of kRoutes, so an entry must not be moved or
// added without changing the table too. It also supplies the targets for the test of every class.
const int kClassTypes[12] = {0x7A, 0x79, 0x7B, 0x7E, 0x78, 0x7F, 0x7D, 0x6D, 0x66, 0x6A, 0x68, 0x65};
// The types each conversion passes through, as the format routes it: from a
// source of the row's type to a target of the column's (both in the order of
// kClassTypes; 0x64 goes as 0x7B). A 0x78 image becomes 0x79 through 0x7B,
// and 0x79 becomes 0x66 through 0x7B and 0x7D.
const char* const kRoutes[12][12] = {
    {"7A", "7A 79", "7A 79 7B", "7A 79 7E", "7A 79 78", "7A 79 7B 7F", "7A 79 7D", "7A 79 7B 6D", "7A 79 7B 7D 66",
     "7A 79 7B 7D 6A", "7A 79 7D 68", "7A 79 7D 65"},
    {"79 7A", "79", "79 7B", "79 7E", "79 78", "79 7B 7F", "79 7D", "79 7B 6D", "79 7B 7D 66", "79 7B 7D 6A",
     "79 7D 68", "79 7D 65"},
    {"7B 79 7A", "7B 79", "7B", "7B 7E", "7B 78", "7B 7F", "7B 7D", "7B 6D", "7B 7D 66", "7B 7D 6A", "7B 7D 68",
     "7B 7D 65"},
    {"7E 78 7B 79 7A", "7E 78 7B 79", "7E 78 7B", "7E", "7E 78", "7E 78 7F", "7E 7D", "7E 6D", "7E 7D 66", "7E 7D 6A",
     "7E 7D 68", "7E 7D 65"},
    {"78 7B 79 7A", "78 7B 79", "78 7B", "78 7E", "78", "78 7F", "78 7D", "78 6D", "78 7D 66", "78 7D 6A", "78 7D 68",
     "78 7D 65"},
    {"7F 7D 78 7B 79 7A", "7F 7D 78 7B 79", "7F 7D 78 7B", "7F 7D 7E", "7F 7D 78", "7F", "7F 7D", "7F 7D 6D",
     "7F 7D 66", "7F 7D 6A", "7F 7D 68", "7F 7D 65"},
    {"7D 78 7B 79 7A", "7D 78 7B 79", "7D 78 7B", "7D 7E", "7D 78", "7D 7F", "7D", "7D 6D", "7D 66", "7D 6A", "7D 68",
     "7D 65"},
    {"6D 7D 78 7B 79 7A", "6D 7D 78 7B 79", "6D 7D 78 7B", "6D 7D 7E", "6D 7D 78", "6D 7D 7F", "6D 7D", "6D",
     "6D 7D 66", "6D 7D 6A", "6D 7D 68", "6D 7D 65"},
    {"66 7D 78 7B 79 7A", "66 7D 78 7B 79", "66 7D 78 7B", "66 7D 7E", "66 7D 78", "66 7D 7F", "66 7D", "66 7D 6D",
     "66", "66 7D 6A", "66 7D 68", "66 7D 65"},
    {"6A 7D 78 7B 79 7A", "6A 7D 78 7B 79", "6A 7D 78 7B", "6A 7D 7E", "6A 7D 78", "6A 7D 7F", "6A 7D", "6A 7D 6D",
     "6A 7D 66", "6A", "6A 7D 68", "6A 7D 65"},
    {"68 7D 78 7B 79 7A", "68 7D 78 7B 79", "68 7D 78 7B", "68 7D 7E", "68 7D 78", "68 7D 7F", "68 7D", "68 7D 6D",
     "68 7D 66", "68 7D 6A", "68", "68 7D 65"},
    {"65 7D 78 7B 79 7A", "65 7D 78 7B 79", "65 7D 78 7B", "65 7D 7E", "65 7D 78", "65 7D 7F", "65 7D", "65 7D 6D",
     "65 7D 66", "65 7D 6A", "65 7D 68", "65"},
};
std::vector<int> Route(int source, int target) {
    // Finds a type's place in kClassTypes, with 0x64 sharing the row of 0x7B. Types outside that
    // list have no row, so Route may only be called with listed types or 0x64.
    auto row = [](int type) {
        for (int i = 0; i < 12; ++i)
            if (kClassTypes[i] == (type == 0x64 ? 0x7B : type)) return i;
        return -1;
    };
    std::vector<int> types;
    const char* text = kRoutes[row(source)][row(target)];
    // Reads hexadecimal numbers one after another, each starting where the last one stopped. When
    // none is left, strtol leaves end at text and the loop stops.
    for (char* end = nullptr;; text = end) {
        const long type = std::strtol(text, &end, 16);
        if (end == text) break;
        types.push_back(int(type));
    }
    // Puts the real source back at the front, since a 0x64 image has borrowed the row that begins
    // with 0x7B.
    types.front() = source;
    return types;
}

std::vector<uint32_t> Palette() {
    std::vector<uint32_t> p(256);
    // Every fifth entry has alpha 0 but keeps a colour, so the rule that alpha 0 packs to 0 gets
    // tested. The others have alpha 255 - i, down to 1 at entry 254. Entry 1 is alpha 254, red 3,
    // green 254, blue 7.
    for (uint32_t i = 0; i < 256; ++i) p[i] = Argb(i % 5 == 0 ? 0 : 255 - i, i * 3 & 255, 255 - i, i * 7 & 255);
    return p;
}

// The type path and the reference result of one conversion.
std::vector<uint32_t> Reference(int source, int target, std::vector<uint32_t> px, bool alpha, std::vector<int>* path) {
    Palettes pal;
    if (source == 0x64) {
        // 0x64 images are built without a palette, so their indexes go through the alpha ramp: 128
        // means white with alpha 128.
        for (uint32_t i = 0; i < 256; ++i) pal.pal32[i] = i << 24 | 0xFFFFFF;
    } else {
        pal.pal32 = Palette();
    }
    *path = Route(source, target);
    for (size_t step = 1; step < path->size(); ++step) {
        const int current = (*path)[step - 1], next = (*path)[step];
        px = RefStep(current, next, target, px, pal, alpha);
        // The old palette no longer fits the new indexes and has to be replaced. Index 0xE3 has
        // red 7, green 0 and blue 3, and names 0xFFFF00FF. In kRoutes only steps between index
        // types follow this one.
        if (current == 0x78 && next == 0x7B)  // the indexes now name the built-in 3:3:2 palette
            for (uint32_t i = 0; i < 256; ++i)
                pal.pal32[i] = Argb(255, Wide3(i >> 5), Wide3((i >> 2) & 7), (i & 3) * 85);
    }
    return px;
}

// Each px value is one pixel packed the way its type stores it, before Pack splits it into bytes.
// There are four, row by row, so 0x68 gets two whole pairs.
struct Source {
    int type;
    std::vector<uint32_t> px;  // 2 x 2
};

std::vector<Source> Sources() {
    return {
        {0x7A, {1, 14, 7, 0}},
        {0x79, {5, 9, 15, 10}},
        {0x7B, {3, 200, 255, 10}},
        {0x64, {0, 128, 255, 17}},
        {0x7E, {0x8000 | 31 << 10 | 16 << 5 | 1, 0x7FFF, 0x801F, 0x0000}},
        {0x78, {0xF800, 0x07E0, 0x001F, 0x1234 | 0x8421}},
        {0x7F, {0x102030, 0xFFFFFF, 0x00FF80, 0x0A0B0C}},
        {0x7D, {0xFF102030, 0x00FFFFFF, 0x80FF8040, 0x40C0A0E0}},
        {0x6D, {0xF123, 0x0FFF, 0x8421, 0x5A5A}},
        {0x66, {0xFC0FC0 | 5, 0x03F03F, 0x555555, 0x000000}},
        {0x6A, {0x40000000u | 1023u << 20 | 512u << 10 | 3u, 0xC0000000u | 0x3FFFFFFFu, 0x80000000u, 0x12345678u}},
        {0x68, {0x5064, 0x9020, 0xFF80, 0x0010}},  // Y0 U | Y1 V, Y0 U | Y1 V
        {0x65, {0xFF40, 0x0080, 0x80FF, 0x1234}},
    };
}

Bytes BuildSource(const Source& s) {
    std::vector<ShapeBlock> chain = {MakeShapeImage(s.type, 2, 2, 0, Pack(s.type, s.px, 2, 2))};
    // Only these three index types get a palette. 0x64 is left without one on purpose, so that the
    // conversion has to use the alpha ramp as Reference does.
    if (s.type == 0x79 || s.type == 0x7A || s.type == 0x7B) chain.push_back(MakeShapePalette32(Palette()));
    Bytes b;
    EXPECT_TRUE(BuildShapeChain(chain, &b));
    EXPECT_TRUE(SHAPE_checkchain(b.data(), int32_t(b.size())));
    return b;
}

// ---- Tests ------------------------------------------------------------------------------------

// Hand-computed single pixels, one per routine of the table.
TEST_F(Convert, EachRoutineOnKnownPixels) {
    struct Case {
        int from, to;
        uint32_t in, out;
        int alpha;
    };
    // The values are chosen to show one rule each, such as alpha 0 with a bright colour, or
    // channels whose low bits get lost. 0x68 is missing because it needs two pixels, and these
    // images have one.
    const Case cases[] = {
        {0x7E, 0x78, 0x8000 | 31 << 10 | 16 << 5 | 1, 0xF800 | 33 << 5 | 1, 1},   // green 16 -> 32 + 1
        {0x78, 0x7E, 0x07E0, 0x8000 | 31 << 5, 1},
        {0x78, 0x7E, 0x07E0, 31 << 5, 0},
        {0x7E, 0x6D, 0x8000 | 30 << 10 | 3 << 5 | 31, 0xFF1F, 1},
        {0x7E, 0x6D, 0x001F, 0x000F, 1},
        {0x78, 0x6D, 0x1234, 0xF14A, 1},       // r5 2 -> 1, g6 17 -> 4, b5 20 -> 10
        {0x78, 0x7F, 0xF81F, 0xFF00FF, 1},
        {0x7E, 0x7D, 0x8000 | 1 << 10, 0xFF080000, 1},
        {0x7E, 0x7D, 0x7FFF, 0x00FFFFFF, 1},
        {0x78, 0x7D, 0x0821, 0xFF080408, 1},
        {0x7F, 0x7D, 0x123456, 0xFF123456, 1},
        {0x7D, 0x78, 0xFF123456, 0x11AA, 1},   // 0x12 >> 3 = 2, 0x34 >> 2 = 13, 0x56 >> 3 = 10
        {0x7D, 0x78, 0x00FFFFFF, 0x0000, 1},   // alpha 0 gives 0
        {0x7D, 0x7E, 0x00FFFFFF, 0x0000, 1},
        {0x7D, 0x7E, 0x01123456, 0x8000 | 2 << 10 | 6 << 5 | 10, 1},
        {0x7D, 0x7F, 0x80123456, 0x123456, 1},
        {0x7D, 0x6D, 0x80123456, 0x8135, 1},
        {0x7D, 0x66, 0xFF123456, 63u << 18 | 4u << 12 | 13u << 6 | 21u, 1},
        {0x7D, 0x6A, 0x40FF0001, 1u << 30 | 1020u << 20 | 4u, 1},
        {0x7D, 0x65, 0x80123456, 0x8012, 1},
        {0x6D, 0x7D, 0xF12E, 0xFF1122EE, 1},
        {0x66, 0x7D, 63u << 18 | 1u << 12 | 32u << 6 | 0u, 0xFF048200, 1},
        {0x6A, 0x7D, 1u << 30 | 0x3FFu << 20 | 0x200u << 10 | 0x0FFu, 0x55FF803F, 1},  // alpha 01 -> 85
        {0x65, 0x7D, 0x8040, 0x80404040, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.from << " -> " << c.to << " of " << c.in);
        Bytes b;
        ASSERT_TRUE(BuildShapeChain({MakeShapeImage(c.from, 1, 1, 0, Pack(c.from, {c.in}, 1, 1))}, &b));
        // The last arguments ask for an unswizzled result and for the source's own levels. The
        // alpha flag matters only for the step from 0x78 to 0x7E, which has a case for each
        // setting.
        Owned out(SHAPE_converttype(reinterpret_cast<SHAPEHEADER*>(b.data()), c.to, c.alpha, 0, -1));
        ASSERT_TRUE(out);
        EXPECT_EQ(SHAPE_type(out.get()), c.to);
        EXPECT_EQ(Bytes(SHAPE_data(out.get()), SHAPE_data(out.get()) + Bits(c.to) / 8), Pack(c.to, {c.out}, 1, 1));
        // The reference agrees with the hand-computed value.
        std::vector<int> path;
        // Ties the reference to the same hand-made values, so that the large table test below does
        // not rest on an unchecked model. No case starts from an index type, so an empty palette
        // will do.
        EXPECT_EQ(RefStep(c.from, c.to, c.to, {c.in}, Palettes{}, c.alpha != 0)[0], c.out);
    }
}

TEST_F(Convert, YuvPairsByHand) {
    // Y 100 (x 1.0625 = 106.25) with neutral chroma: grey 106; with U 138 and V 118.
    Bytes b;
    // The four bytes are Y, U, Y, V. Chroma 128 is neutral, so each pixel must come out grey, from
    // its own Y.
    ASSERT_TRUE(BuildShapeChain({MakeShapeImage(0x68, 2, 1, 0, {100, 128, 200, 128})}, &b));
    Owned grey(SHAPE_converttype(reinterpret_cast<SHAPEHEADER*>(b.data()), 0x7D, 1, 0, -1));
    ASSERT_TRUE(grey);
    const uint8_t* p = SHAPE_data(grey.get());
    EXPECT_EQ(Rd32(p), 0xFF6A6A6Au);
    EXPECT_EQ(Rd32(p + 4), 0xFFD4D4D4u);  // 212.5
    // The buffer can be rebuilt at once, because the converted shape holds its own pixels and does
    // not refer to the source.
    ASSERT_TRUE(BuildShapeChain({MakeShapeImage(0x68, 2, 1, 0, {100, 138, 100, 118})}, &b));
    Owned tinted(SHAPE_converttype(reinterpret_cast<SHAPEHEADER*>(b.data()), 0x7D, 1, 0, -1));
    ASSERT_TRUE(tinted);
    // r = 106.25 - 11.4 = 94.85, g = 106.25 - 3.94 + 5.81 = 108.12, b = 106.25 + 20.28 = 126.53
    EXPECT_EQ(Rd32(SHAPE_data(tinted.get())), 0xFF5E6C7Eu);
    // Encoding black twice: Y = 0 * 224 / 255 + 16, U = V = 128; a blue pixel
    // beside black: averages (0, 0, 127.5), Yavg 14.535, U = 113 x 0.493 + 128
    // = 183.7, V = -14.535 x 0.877 + 128 = 115.3, and its own Y 29 -> 41.
    ASSERT_TRUE(BuildShapeChain({MakeShapeImage(0x7D, 2, 1, 0, Pack(0x7D, {0xFF000000u, 0xFF000000u}, 2, 1))}, &b));
    Owned yuv(SHAPE_converttype(reinterpret_cast<SHAPEHEADER*>(b.data()), 0x68, 1, 0, -1));
    ASSERT_TRUE(yuv);
    EXPECT_EQ(Bytes(SHAPE_data(yuv.get()), SHAPE_data(yuv.get()) + 4), (Bytes{16, 128, 16, 128}));
    ASSERT_TRUE(BuildShapeChain({MakeShapeImage(0x7D, 2, 1, 0, Pack(0x7D, {0xFF000000u, 0xFF0000FFu}, 2, 1))}, &b));
    Owned blue(SHAPE_converttype(reinterpret_cast<SHAPEHEADER*>(b.data()), 0x68, 1, 0, -1));
    ASSERT_TRUE(blue);
    // Results are cut and not rounded: U of 183.7 is stored as 183 and V of 115.3 as 115. Both
    // belong to the pair, so the black pixel shares the blue one's chroma.
    EXPECT_EQ(Bytes(SHAPE_data(blue.get()), SHAPE_data(blue.get()) + 4), (Bytes{16, 183, 41, 115}));
}

// Every class into every class, with and without the alpha flag.
TEST_F(Convert, EveryClassIntoEveryClassFollowsTheTable) {
    for (const Source& s : Sources()) {
        // Built once per source and used for all 24 conversions of that source, 12 targets with 2
        // alpha settings each. A conversion that changed its input would spoil the ones after it.
        Bytes source = BuildSource(s);
        for (int target : kClassTypes) {
            for (int alpha : {1, 0}) {
                SCOPED_TRACE(testing::Message() << std::hex << s.type << " -> " << target << " alpha " << alpha);
                std::vector<int> path;
                const std::vector<uint32_t> expected = Reference(s.type, target, s.px, alpha != 0, &path);
                const int expectType = (s.type == 0x64 && target == 0x7B) ? 0x7B : target;
                Owned out(SHAPE_converttype(reinterpret_cast<SHAPEHEADER*>(source.data()), target, alpha, 0, -1));
                ASSERT_TRUE(out);
                ASSERT_EQ(SHAPE_type(out.get()), expectType);
                EXPECT_EQ(SHAPE_width(out.get()), 2);
                const Bytes want = Pack(target, expected, 2, 2);
                // Compares exactly the pixel bytes, four pixels at the target's size. Palettes and
                // other attachments are left to the chain check below.
                EXPECT_EQ(Bytes(SHAPE_data(out.get()), SHAPE_data(out.get()) + want.size()), want);
                // The result is a well-formed shape in its own bytes.
                EXPECT_TRUE(SHAPE_checkchain(out.get(), SHAPE_attachmentsize(out.get())));
            }
        }
    }
}

TEST_F(Convert, PathsOfTheFormat) {
    std::vector<int> path;
    // Checks the route table itself and converts no shape. The zero pixels are there only because
    // Reference needs a stream; what counts is the path it returns.
    Reference(0x78, 0x79, {0, 0, 0, 0}, true, &path);
    EXPECT_EQ(path, (std::vector<int>{0x78, 0x7B, 0x79}));
    path.clear();
    Reference(0x79, 0x66, {0, 0, 0, 0}, true, &path);
    EXPECT_EQ(path, (std::vector<int>{0x79, 0x7B, 0x7D, 0x66}));
    path.clear();
    Reference(0x7E, 0x79, {0, 0, 0, 0}, true, &path);
    EXPECT_EQ(path, (std::vector<int>{0x7E, 0x78, 0x7B, 0x79}));
}

TEST_F(Convert, CasesOfTheFormat) {
    // 0x7B with a 0x24 palette to 0x78: entry 255 is transparent and becomes 0.
    Bytes p24(256 * 3);
    // Counting bytes give entry 1 the colour 3, 4, 5. Entry 255 is then set to white by the next
    // line, which makes it the transparent one.
    for (size_t i = 0; i < p24.size(); ++i) p24[i] = uint8_t(i);
    p24[255 * 3] = p24[255 * 3 + 1] = p24[255 * 3 + 2] = 0xFF;
    Bytes b;
    ASSERT_TRUE(BuildShapeChain({MakeShapeImage(0x7B, 2, 1, 0, {255, 1}), MakeShapePalette(0x24, 256, p24)}, &b));
    Owned out(SHAPE_converttype(reinterpret_cast<SHAPEHEADER*>(b.data()), 0x78, 1, 0, -1));
    ASSERT_TRUE(out);
    // Colour 3, 4, 5 keeps just one bit in 5:6:5: 4 >> 2 = 1 shifted up by 5 gives 0x0020.
    EXPECT_EQ(Bytes(SHAPE_data(out.get()), SHAPE_data(out.get()) + 4), Pack(0x78, {0x0000, (3 >> 3) << 11 | (4 >> 2) << 5 | 5 >> 3}, 2, 1));

    // To its own type: a new shape with the same pixels, also for 0x7A.
    for (int type : {0x7A, 0x7D, 0x78}) {
        // Eight pixels of n bits take exactly n bytes, so Bits(type) serves as the byte count here
        // and in the comparison: 4 for 0x7A, 16 for 0x78 and 32 for 0x7D.
        ASSERT_TRUE(BuildShapeChain({MakeShapeImage(type, 4, 2, 0, Bytes(size_t(Bits(type)), 0x5C))}, &b));
        Owned same(SHAPE_converttype(reinterpret_cast<SHAPEHEADER*>(b.data()), type, 1, 0, -1));
        ASSERT_TRUE(same);
        EXPECT_NE(same.get(), reinterpret_cast<SHAPEHEADER*>(b.data()));
        EXPECT_EQ(std::memcmp(SHAPE_data(same.get()), b.data() + 16, size_t(Bits(type))), 0);
    }

    // 0x79 asked for DXT1 reaches 0x7D and is compressed; 0x78 asked for DXT3.
    std::vector<uint32_t> idx = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0};
    ASSERT_TRUE(BuildShapeChain({MakeShapeImage(0x79, 4, 4, 0, Pack(0x79, idx, 4, 4)), MakeShapePalette32(Palette())}, &b));
    Owned dxt1(SHAPE_converttype(reinterpret_cast<SHAPEHEADER*>(b.data()), 0x60, 1, 0, -1));
    ASSERT_TRUE(dxt1);
    EXPECT_EQ(SHAPE_type(dxt1.get()), 0x60);
    Owned dxt1b(SHAPE_converttype(reinterpret_cast<SHAPEHEADER*>(b.data()), 0x85, 1, 0, -1));
    ASSERT_TRUE(dxt1b);
    EXPECT_EQ(SHAPE_type(dxt1b.get()), 0x60) << "a type with bit 7 asks for DXT1";
    ASSERT_TRUE(BuildShapeChain({MakeShapeImage(0x78, 4, 4, 0, Bytes(32, 0x3C))}, &b));
    Owned dxt3(SHAPE_converttype(reinterpret_cast<SHAPEHEADER*>(b.data()), 0x61, 1, 0, -1));
    ASSERT_TRUE(dxt3);
    EXPECT_EQ(SHAPE_type(dxt3.get()), 0x61);

    // Levels: none plus mips 1 gives a chain to the smaller side; mips 0 keeps the top only.
    ASSERT_TRUE(BuildShapeChain({MakeShapeImage(0x78, 16, 4, 0, Bytes(128, 0x11))}, &b));
    Owned full(SHAPE_converttype(reinterpret_cast<SHAPEHEADER*>(b.data()), 0x7D, 1, 0, 1));
    ASSERT_TRUE(full);
    // The smaller side halves from 4 to 2 to 1, which gives two further levels. The last one is 4
    // x 1, as the wider side does not count.
    EXPECT_EQ(SHAPE_mips(full.get()), 2);
    // Three levels of 16-bit pixels: 32 bytes for 4 x 4, 8 for 2 x 2 and 2 for 1 x 1, 42 in all.
    ASSERT_TRUE(BuildShapeChain({MakeShapeImage(0x78, 4, 4, 2, Bytes(32 + 8 + 2, 0x11))}, &b));
    Owned top(SHAPE_converttype(reinterpret_cast<SHAPEHEADER*>(b.data()), 0x7D, 1, 0, 0));
    ASSERT_TRUE(top);
    EXPECT_EQ(SHAPE_mips(top.get()), 0);
    Owned kept(SHAPE_converttype(reinterpret_cast<SHAPEHEADER*>(b.data()), 0x7D, 1, 0, -1));
    ASSERT_TRUE(kept);
    EXPECT_EQ(SHAPE_mips(kept.get()), 2);

    // Swizzle: 1 swizzles, -1 follows the source.
    Owned swizzled(SHAPE_converttype(reinterpret_cast<SHAPEHEADER*>(b.data()), 0x7D, 1, 1, -1));
    ASSERT_TRUE(swizzled);
    EXPECT_NE(SHAPE_flags(swizzled.get()) & SHAPEF_SWIZZLED, 0u);
    Owned back(SHAPE_converttype(swizzled.get(), 0x78, 1, -1, -1));
    ASSERT_TRUE(back);
    EXPECT_NE(SHAPE_flags(back.get()) & SHAPEF_SWIZZLED, 0u);
    Owned linear(SHAPE_unswizzle(back.get()));
    ASSERT_TRUE(linear);
    // Going through 0x7D loses nothing: widened 5- and 6-bit channels shift back to their old
    // values, and the opaque alpha keeps the pixels from becoming 0. The 42 bytes must therefore
    // match exactly.
    EXPECT_EQ(std::memcmp(SHAPE_data(linear.get()), b.data() + 16, 42), 0) << "all levels come back";
}

TEST_F(Convert, UnconvertibleTypesAreReported) {
    Bytes b;
    // Type 0x13 belongs to none of the pixel classes, so no route starts or ends with it. The test
    // tries it as source and then as target.
    ASSERT_TRUE(BuildShapeChain({MakeShapeImage(0x13, 2, 2, 0, Bytes(8, 0))}, &b));
    // Stays in force to the end of the test, so it also takes the warnings of later refusals. The
    // text must name both types in hexadecimal.
    testsupport::WarningCapture warnings;
    EXPECT_EQ(SHAPE_converttype(reinterpret_cast<SHAPEHEADER*>(b.data()), 0x7D, 1, 0, -1), nullptr);
    EXPECT_TRUE(warnings.contains({"UNABLE TO CONVERT", "($13)", "($7d)"})) << warnings.takeText();
    ASSERT_TRUE(BuildShapeChain({MakeShapeImage(0x7D, 2, 2, 0, Bytes(16, 0))}, &b));
    EXPECT_EQ(SHAPE_converttype(reinterpret_cast<SHAPEHEADER*>(b.data()), 0x13, 1, 0, -1), nullptr);
    EXPECT_EQ(SHAPE_converttype(nullptr, 0x7D, 1, 0, -1), nullptr);
}

TEST_F(Convert, PackedSourcesAreExpandedFirst) {
    std::vector<uint32_t> px;
    // Shifts five set bits by 0 to 4 places and mixes in i, so neighbouring pixels differ: pixel 7
    // is 0x3E00 | 7 = 0x3E07.
    for (uint32_t i = 0; i < 64; ++i) px.push_back(0xF800u >> (i % 5) | i);
    ShapeBlock image = MakeShapeImage(0x78, 8, 8, 0, Pack(0x78, px, 8, 8));
    PackShapeImage(&image);
    Bytes b;
    ASSERT_TRUE(BuildShapeChain({image, MakeShapeInfo(64)}, &b));
    ASSERT_TRUE(SHAPE_checkchain(b.data(), int32_t(b.size())));
    // Asking for the unpacked type still has work to do: the result must be plain 0x78 pixels and
    // not a copy of the packed stream.
    Owned same(SHAPE_converttype(reinterpret_cast<SHAPEHEADER*>(b.data()), 0x78, 1, 0, -1));
    ASSERT_TRUE(same);
    EXPECT_EQ(SHAPE_type(same.get()), 0x78);
    EXPECT_EQ(Bytes(SHAPE_data(same.get()), SHAPE_data(same.get()) + 128), Pack(0x78, px, 8, 8));
    EXPECT_NE(SHAPE_findinfo(same.get()), nullptr) << "attachments come along";
    Owned wide(SHAPE_converttype(reinterpret_cast<SHAPEHEADER*>(b.data()), 0x7D, 1, 0, -1));
    ASSERT_TRUE(wide);
    std::vector<int> path;
    // 64 pixels of 4 bytes. The reference starts from the unpacked values, so packing must leave
    // no trace in the result.
    EXPECT_EQ(Bytes(SHAPE_data(wide.get()), SHAPE_data(wide.get()) + 256),
              Pack(0x7D, Reference(0x78, 0x7D, px, true, &path), 8, 8));
}

TEST_F(Convert, PackPixel) {
    EXPECT_EQ(SHAPE_packpixel(0x00FFFFFF, 0x78), 0u);
    EXPECT_EQ(SHAPE_packpixel(0x01FFFFFF, 0x7E), 0xFFFFu);
    EXPECT_EQ(SHAPE_packpixel(0x80123456, 0x6D), 0x8135u);
    // Packing to 0x7F hands the value back unchanged, with the top byte still in place, so a
    // caller that stores 3 bytes drops the alpha itself.
    EXPECT_EQ(SHAPE_packpixel(0x12345678, 0x7F), 0x12345678u);
    // A type without a packing rule gives 0, which cannot be told apart from a transparent pixel.
    EXPECT_EQ(SHAPE_packpixel(0x12345678, 0x13), 0u);
}

}  // namespace
