#include "Source/Audio/Movie/AvConvert.h"

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace AV {
namespace {

// Lanes B, G, R, A of each table entry; a pixel is Y + U + V per lane,
// clamped to 0..255. Products round half away from zero.
struct Tables {
    int16_t y[256][4], u[256][4], v[256][4];
};
const Tables& tables() {
    static const Tables t = [] {
        Tables o{};
        auto r = [](double d) { return int16_t(std::lround(d)); };
        for (int i = 0; i < 256; ++i) {
            const int16_t c = r(1.164 * (i - 16));
            o.y[i][0] = o.y[i][1] = o.y[i][2] = c;
            o.y[i][3] = 255;
            o.u[i][0] = r(2.018 * (i - 128));
            o.u[i][1] = r(-0.391 * (i - 128));
            o.v[i][1] = r(-0.813 * (i - 128));
            o.v[i][2] = r(1.596 * (i - 128));
        }
        return o;
    }();
    return t;
}

inline int clamp8(int x) { return x < 0 ? 0 : x > 255 ? 255 : x; }
inline int sat(int x, int bias) { return x + bias > 255 ? 255 : x + bias; }

// One 16-bit pixel from lanes B, G, R: A1 R5 G5 B5 (even kinds) or R5 G6 B5,
// with an ordered dither that alternates between the pixels of a pair (k)
// and between rows.
uint16_t pack16(const int* lane, int kind, bool oddRow, int k) {
    const int bias5 = oddRow ? (k ? 6 : 2) : (k ? 0 : 4);
    const int bias6 = oddRow ? (k ? 3 : 1) : (k ? 0 : 2);
    const int b = sat(lane[0], bias5), r = sat(lane[2], bias5);
    if (kind % 2 == 0) return uint16_t(0x8000 | (r >> 3) << 10 | (sat(lane[1], bias5) >> 3) << 5 | b >> 3);
    return uint16_t((r >> 3) << 11 | (sat(lane[1], bias6) >> 2) << 5 | b >> 3);
}

// Lanes B, G, R of one source row, every pixel followed by the average of it
// and its right neighbour (the last one repeated).
void doubledRow(const Tables& t, const uint8_t* yr, const uint8_t* ur, const uint8_t* vr, int width, uint8_t* out) {
    for (int x = 0; x < width; ++x)
        for (int l = 0; l < 3; ++l)
            out[x * 6 + l] = uint8_t(clamp8(t.y[yr[x]][l] + t.u[ur[x / 2]][l] + t.v[vr[x / 2]][l]));
    for (int x = 0; x < width; ++x) {
        const uint8_t* a = out + x * 6;
        const uint8_t* b = x + 1 < width ? a + 6 : a;
        for (int l = 0; l < 3; ++l) out[x * 6 + 3 + l] = uint8_t((a[l] >> 1) + (b[l] >> 1));
    }
}

// Kinds 6 and 7: twice as wide and twice as high, the inserted rows the
// average of the rows above and below (the last one repeated).
void convertDoubled(const uint8_t* y, const uint8_t* u, const uint8_t* v, int yStride, int width, int height,
                    uint8_t* dst, int pitch, int kind) {
    const Tables& t = tables();
    const int cStride = yStride / 2;
    const size_t rowBytes = size_t(width) * 6;
    std::vector<uint8_t> rows(rowBytes * 2);
    uint8_t* cur = rows.data();
    uint8_t* next = cur + rowBytes;
    doubledRow(t, y, u, v, width, cur);
    for (int row = 0; row < height; ++row) {
        const int below = row + 1 < height ? row + 1 : row;
        doubledRow(t, y + size_t(below) * yStride, u + size_t(below / 2) * cStride, v + size_t(below / 2) * cStride,
                   width, next);
        for (int half = 0; half < 2; ++half) {
            uint16_t* out = reinterpret_cast<uint16_t*>(dst + size_t(row * 2 + half) * pitch);
            for (int x = 0; x < width * 2; ++x) {
                int lane[3];
                for (int l = 0; l < 3; ++l)
                    lane[l] = half ? (cur[x * 3 + l] >> 1) + (next[x * 3 + l] >> 1) : cur[x * 3 + l];
                const uint16_t px = pack16(lane, kind, half, x & 1);
                std::memcpy(out + x, &px, 2);
            }
        }
        std::swap(cur, next);
    }
}

}  // namespace

int ConvertYUV(const uint8_t* y, const uint8_t* u, const uint8_t* v, int yStride, int width, int height,
               void* destination, int pitch, int kind) {
    if (kind < 0 || kind > 7) return 1;
    if (yStride & 1) return 2;
    const bool wide = kind == 1;
    if (pitch % (wide ? 8 : 4)) return 3;
    const uintptr_t at = reinterpret_cast<uintptr_t>(destination);
    if (at % (wide ? 4 : 2)) return 4;
    // Kind 7's row buffers hold 1024 pixels.
    if (kind == 7 && width > 1022 && width != 1024) return 5;
    uint8_t* dst = static_cast<uint8_t*>(destination);
    const int pixelBytes = wide ? 4 : kind == 0 ? 2 : kind >= 4 ? 4 : 2;
    if (at % (wide ? 8 : 4)) {
        dst += pixelBytes;
        --width;
    }
    width &= ~1;
    if (width <= 0 || height <= 0) return 0;
    if (kind >= 6) {
        convertDoubled(y, u, v, yStride, width, height, dst, pitch, kind);
        return 0;
    }
    const Tables& t = tables();
    const int cStride = yStride / 2;
    for (int row = 0; row < height; ++row) {
        const uint8_t* yr = y + size_t(row) * yStride;
        const uint8_t* ur = u + size_t(row / 2) * cStride;
        const uint8_t* vr = v + size_t(row / 2) * cStride;
        uint8_t* out = dst + size_t(row) * pitch;
        const bool odd = row & 1;
        for (int x = 0; x < width; x += 2) {
            const int uu = ur[x / 2], vv = vr[x / 2];
            if (kind == 0) {
                const uint32_t w = uint32_t(yr[x]) | uint32_t(uu) << 8 | uint32_t(yr[x + 1]) << 16 | uint32_t(vv) << 24;
                std::memcpy(out + x * 2, &w, 4);
                continue;
            }
            for (int k = 0; k < 2; ++k) {
                int lane[4];
                for (int l = 0; l < 4; ++l) lane[l] = clamp8(t.y[yr[x + k]][l] + t.u[uu][l] + t.v[vv][l]);
                if (kind == 1) {
                    const uint8_t px[4] = {uint8_t(lane[0]), uint8_t(lane[1]), uint8_t(lane[2]), uint8_t(lane[3])};
                    std::memcpy(out + (x + k) * 4, px, 4);
                    continue;
                }
                const uint16_t px = pack16(lane, kind, odd, k);
                if (kind >= 4) {
                    std::memcpy(out + (x + k) * 4, &px, 2);
                    std::memcpy(out + (x + k) * 4 + 2, &px, 2);
                } else {
                    std::memcpy(out + (x + k) * 2, &px, 2);
                }
            }
        }
    }
    return 0;
}

}  // namespace AV
