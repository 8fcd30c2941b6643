// Fixed tables of the MAD movie codec, shared by the decoder and the encoder
// in tools/ (header only: the encoder must code exactly what we decode).
#pragma once
#include <cmath>
#include <cstdint>

namespace mad {

// Coefficient k of a block goes to position p = 8 * row + column (the MPEG-1
// zigzag with rows and columns exchanged).
constexpr uint8_t kScan[64] = {0,  8,  1,  2,  9,  16, 24, 17, 10, 3,  4,  11, 18, 25, 32, 40,
                               33, 26, 19, 12, 5,  6,  13, 20, 27, 34, 41, 48, 56, 49, 42, 35,
                               28, 21, 14, 7,  15, 22, 29, 36, 43, 50, 57, 58, 51, 44, 37, 30,
                               23, 31, 38, 45, 52, 59, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63};

// Quantiser weight of each position: the MPEG-1 default intra matrix, raster order.
constexpr uint8_t kWeight[64] = {8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37,
                                 19, 22, 26, 27, 29, 34, 34, 38, 22, 22, 26, 27, 29, 34, 37, 40,
                                 22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32, 35, 40, 48, 58,
                                 26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};

// One code of the coefficient table: `bits` long (sign bit not counted).
struct CoefCode {
    uint16_t code;
    uint8_t bits;
    uint8_t run;
    uint8_t level;
};

// The MPEG-1 DCT coefficient code for coefficients after the first (the sign
// bit follows each code). "10" ends a block, "000001" is the escape.
constexpr CoefCode kCoefCodes[] = {
    {0b11, 2, 0, 1},              {0b011, 3, 1, 1},             {0b0100, 4, 0, 2},
    {0b0101, 4, 2, 1},            {0b00101, 5, 0, 3},           {0b00111, 5, 3, 1},
    {0b00110, 5, 4, 1},           {0b000110, 6, 1, 2},          {0b000111, 6, 5, 1},
    {0b000101, 6, 6, 1},          {0b000100, 6, 7, 1},          {0b0000110, 7, 0, 4},
    {0b0000100, 7, 2, 2},         {0b0000111, 7, 8, 1},         {0b0000101, 7, 9, 1},
    {0b00100110, 8, 0, 5},        {0b00100001, 8, 0, 6},        {0b00100101, 8, 1, 3},
    {0b00100100, 8, 3, 2},        {0b00100111, 8, 10, 1},       {0b00100011, 8, 11, 1},
    {0b00100010, 8, 12, 1},       {0b00100000, 8, 13, 1},       {0b0000001010, 10, 0, 7},
    {0b0000001100, 10, 1, 4},     {0b0000001011, 10, 2, 3},     {0b0000001111, 10, 4, 2},
    {0b0000001001, 10, 5, 2},     {0b0000001110, 10, 14, 1},    {0b0000001101, 10, 15, 1},
    {0b0000001000, 10, 16, 1},    {0b000000011101, 12, 0, 8},   {0b000000011000, 12, 0, 9},
    {0b000000010011, 12, 0, 10},  {0b000000010000, 12, 0, 11},  {0b000000011011, 12, 1, 5},
    {0b000000010100, 12, 2, 4},   {0b000000011100, 12, 3, 3},   {0b000000010010, 12, 4, 3},
    {0b000000011110, 12, 6, 2},   {0b000000010101, 12, 7, 2},   {0b000000010001, 12, 8, 2},
    {0b000000011111, 12, 17, 1},  {0b000000011010, 12, 18, 1},  {0b000000011001, 12, 19, 1},
    {0b000000010111, 12, 20, 1},  {0b000000010110, 12, 21, 1},  {0b0000000011010, 13, 0, 12},
    {0b0000000011001, 13, 0, 13}, {0b0000000011000, 13, 0, 14}, {0b0000000010111, 13, 0, 15},
    {0b0000000010110, 13, 1, 6},  {0b0000000010101, 13, 1, 7},  {0b0000000010100, 13, 2, 5},
    {0b0000000010011, 13, 3, 4},  {0b0000000010010, 13, 5, 3},  {0b0000000010001, 13, 9, 2},
    {0b0000000010000, 13, 10, 2}, {0b0000000011111, 13, 22, 1}, {0b0000000011110, 13, 23, 1},
    {0b0000000011101, 13, 24, 1}, {0b0000000011100, 13, 25, 1}, {0b0000000011011, 13, 26, 1},
    {0b00000000011111, 14, 0, 16}, {0b00000000011110, 14, 0, 17}, {0b00000000011101, 14, 0, 18},
    {0b00000000011100, 14, 0, 19}, {0b00000000011011, 14, 0, 20}, {0b00000000011010, 14, 0, 21},
    {0b00000000011001, 14, 0, 22}, {0b00000000011000, 14, 0, 23}, {0b00000000010111, 14, 0, 24},
    {0b00000000010110, 14, 0, 25}, {0b00000000010101, 14, 0, 26}, {0b00000000010100, 14, 0, 27},
    {0b00000000010011, 14, 0, 28}, {0b00000000010010, 14, 0, 29}, {0b00000000010001, 14, 0, 30},
    {0b00000000010000, 14, 0, 31}, {0b000000000011000, 15, 0, 32}, {0b000000000010111, 15, 0, 33},
    {0b000000000010110, 15, 0, 34}, {0b000000000010101, 15, 0, 35}, {0b000000000010100, 15, 0, 36},
    {0b000000000010011, 15, 0, 37}, {0b000000000010010, 15, 0, 38}, {0b000000000010001, 15, 0, 39},
    {0b000000000010000, 15, 0, 40}, {0b000000000011111, 15, 1, 8}, {0b000000000011110, 15, 1, 9},
    {0b000000000011101, 15, 1, 10}, {0b000000000011100, 15, 1, 11}, {0b000000000011011, 15, 1, 12},
    {0b000000000011010, 15, 1, 13}, {0b000000000011001, 15, 1, 14}, {0b0000000000010011, 16, 1, 15},
    {0b0000000000010010, 16, 1, 16}, {0b0000000000010001, 16, 1, 17}, {0b0000000000010000, 16, 1, 18},
    {0b0000000000010100, 16, 6, 3}, {0b0000000000011010, 16, 11, 2}, {0b0000000000011001, 16, 12, 2},
    {0b0000000000011000, 16, 13, 2}, {0b0000000000010111, 16, 14, 2}, {0b0000000000010110, 16, 15, 2},
    {0b0000000000010101, 16, 16, 2}, {0b0000000000011111, 16, 27, 1}, {0b0000000000011110, 16, 28, 1},
    {0b0000000000011101, 16, 29, 1}, {0b0000000000011100, 16, 30, 1}, {0b0000000000011011, 16, 31, 1},
};
constexpr int kCoefCodeCount = int(sizeof(kCoefCodes) / sizeof(kCoefCodes[0]));
constexpr uint32_t kEndOfBlock = 0b10;  // 2 bits
constexpr uint32_t kEscape = 0b000001;  // 6 bits, then a 10-bit signed level and a 6-bit run

// Chunk tags as 32-bit words, first character in the low byte (file order).
constexpr uint32_t Tag(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}
constexpr uint32_t kTagKey = Tag('M', 'A', 'D', 'k');
constexpr uint32_t kTagPredicted = Tag('M', 'A', 'D', 'm');
constexpr uint32_t kTagUnreferenced = Tag('M', 'A', 'D', 'e');
constexpr int kChunkHeader = 24;  // bytes before the bit stream

// 16.16 dequantisation factor of position p (1..63) for quantiser q:
// ((q * weight) << 13) * inverse scale >> 16, rounded; the inverse scale is
// 8192 / (s(row) * s(column)) with s(0) = 1, s(k) = sqrt(2) cos(k pi / 16).
inline int32_t InverseScale(int p) {
    auto s = [](int k) { return k == 0 ? 1.0 : std::sqrt(2.0) * std::cos(k * 3.14159265358979323846 / 16.0); };
    return int32_t(std::lround(8192.0 / (s(p >> 3) * s(p & 7))));
}
inline int64_t DequantFactor(int q, int p) {
    if (p == 0) return 65536;
    const int64_t a = int64_t(q) * kWeight[p] * 8192;  // (q * weight) << 13, sign kept
    return (a * InverseScale(p) + 32768) >> 16;
}


// The output clamp: a sample taken as a signed 9-bit number, limited to
// -128..127 and moved up by 128.
inline uint8_t ClampSample(int32_t s) {
    const int s9 = int(uint32_t(s) & 511u) - ((uint32_t(s) & 256u) ? 512 : 0);
    return uint8_t((s9 < -128 ? -128 : s9 > 127 ? 127 : s9) + 128);
}

// Basis of the transform in 2.14 fixed point: a_0(x) = 1, a_u(x) =
// sqrt(2) cos((2x + 1) u pi / 16), so that a DC value passes unscaled.
struct Basis {
    int32_t b[8][8];  // [frequency][sample]
};
inline const Basis& TransformBasis() {
    static const Basis table = [] {
        Basis t{};
        for (int u = 0; u < 8; ++u)
            for (int x = 0; x < 8; ++x) {
                const double a = u == 0 ? 1.0 : std::sqrt(2.0) * std::cos((2 * x + 1) * u * 3.14159265358979323846 / 16.0);
                t.b[u][x] = int32_t(std::lround(a * 16384.0));
            }
        return t;
    }();
    return table;
}

// The 8x8 inverse transform of 16.16 coefficients at raster positions into
// samples (rounded, before the output clamp): separable, rows then columns,
// each pass rounded to nearest in 16.16. A block with only its DC value v
// gives v everywhere.
inline void InverseTransform(const int64_t coef[64], int32_t out[64]) {
    const Basis& B = TransformBasis();
    int64_t tmp[8][8];
    bool rowSet[8];
    for (int v = 0; v < 8; ++v) {
        const int64_t* c = coef + 8 * v;
        bool any = false, ac = false;
        for (int u = 0; u < 8; ++u) {
            any |= c[u] != 0;
            ac |= u > 0 && c[u] != 0;
        }
        rowSet[v] = any;
        if (!any) continue;
        if (!ac) {
            for (int x = 0; x < 8; ++x) tmp[v][x] = c[0];
            continue;
        }
        for (int x = 0; x < 8; ++x) {
            int64_t sum = 0;
            for (int u = 0; u < 8; ++u) sum += c[u] * B.b[u][x];
            tmp[v][x] = (sum + 8192) >> 14;
        }
    }
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 8; ++y) {
            int64_t sum = 0;
            for (int v = 0; v < 8; ++v)
                if (rowSet[v]) sum += tmp[v][x] * B.b[v][y];
            const int64_t fixed = (sum + 8192) >> 14;
            out[8 * y + x] = int32_t((fixed + 32768) >> 16);
        }
}

// A decoded block written through the output clamp (a block with only its
// DC value is filled without the transform).
inline void ReconstructBlock(uint8_t* dst, int stride, const int64_t coef[64]) {
    bool onlyDc = true;
    for (int i = 1; i < 64 && onlyDc; ++i) onlyDc = coef[i] == 0;
    if (onlyDc) {
        const uint8_t s = ClampSample(int32_t(coef[0] >> 16));
        for (int r = 0; r < 8; ++r, dst += stride)
            for (int c = 0; c < 8; ++c) dst[c] = s;
        return;
    }
    int32_t out[64];
    InverseTransform(coef, out);
    for (int r = 0; r < 8; ++r, dst += stride)
        for (int c = 0; c < 8; ++c) dst[c] = ClampSample(out[8 * r + c]);
}

// A predicted block: the reference block with 2d added, through the clamp.
inline void PredictBlock(uint8_t* dst, const uint8_t* ref, int stride, int d) {
    for (int r = 0; r < 8; ++r, dst += stride, ref += stride)
        for (int c = 0; c < 8; ++c) dst[c] = ClampSample(int32_t(ref[c]) - 128 + 2 * d);
}

}  // namespace mad
