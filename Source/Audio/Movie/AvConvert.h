// YUV 4:2:0 frames into texture pixels for movie playback.
#pragma once
#include <cstdint>

namespace AV {

// Conversion kinds: 0 packed YUY2 words (Y0 | U << 8 | Y1 << 16 | V << 24),
// 1 32-bit B, G, R, A; 2 16-bit A1 R5 G5 B5; 3 16-bit R5 G6 B5 (both
// 16-bit kinds with an ordered dither); 4 and 5 as 2 and 3 with every pixel
// written twice side by side; 6 and 7 as 2 and 3 twice as wide and twice as
// high, the inserted pixels and rows the averages of their neighbours.
// Returns 0, or why it refused: 1 unknown kind, 2 odd Y stride, 3 a pitch
// that is not a multiple of 8 (kind 1) or 4, 4 a misaligned destination,
// 5 a width above 1022 other than 1024 for kind 7.
// A destination aligned to 4 but not 8 (kind 1), or to 2 but not 4, is
// written from one pixel further and one pixel narrower.
int ConvertYUV(const uint8_t* y, const uint8_t* u, const uint8_t* v, int yStride, int width, int height,
               void* destination, int pitch, int kind);

}  // namespace AV
