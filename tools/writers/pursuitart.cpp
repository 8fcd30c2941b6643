/*
 * Draws four small pictures from formulas and packs them into one shape file in memory.
 * BuildPursuitArtFile has Pixels ask a colour function for each pixel, then wraps the bytes as an
 * image. The colour functions hard-code their picture's size, so a new size must be changed in
 * both places.
 */
#include "tools/writers/pursuitart.h"

#include <cmath>
#include <functional>

#include "tools/writers/shape.h"

namespace pursuitart {

namespace {

// Row by row, x fastest; little-endian order stores 0xAARRGGBB with blue first.
Bytes Pixels(int w, int h, const std::function<uint32_t(int, int)>& colour) {
    Bytes out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) PutU32LE(out, colour(x, y));
    return out;
}

// A five-pointed star: inside when the radius at that angle is under the
// star's outline (alternating outer and inner points).
uint32_t Star(int x, int y) {
    const double dx = x + 0.5 - 8.0, dy = y + 0.5 - 8.0;
    const double r = std::sqrt(dx * dx + dy * dy);
    // Zero is straight up; adding 1.0 keeps the value positive for fmod.
    const double turn = std::atan2(dx, -dy) / (2.0 * 3.14159265358979) + 1.0;
    const double phase = std::fmod(turn * 5.0, 1.0);  // 0 at an outer point
    // The outline is 7.5 at a point (phase 0) and 3.2 midway between points (phase 0.5).
    const double edge = 3.2 + 4.3 * std::fabs(phase - 0.5) * 2.0;
    return r <= edge ? 0xFFFFC814u : 0x00000000u;
}

uint32_t Bar(int x, int y) {
    if (y == 0 || y == 7) return 0xFF101010u;
    // x = 64 gives red 128 and blue 127.
    const uint32_t red = uint32_t(x * 255 / 127), blue = 255 - red;
    return 0xFF000000u | (red << 16) | 0x2000u | blue;
}

uint32_t BlinkBar(int, int y) { return (y == 0 || y == 7) ? 0xFF101010u : 0xFFFF2020u; }

uint32_t Arrow(int x, int y) {
    // The head widens downwards, from x 7 to 8 in row 1 to all 16 pixels in row 8.
    const bool head = y >= 1 && y < 9 && x >= 8 - y && x < 8 + y;
    const bool stem = y >= 9 && y < 15 && x >= 6 && x < 10;
    return head || stem ? 0xFFFFFFFFu : 0x00000000u;
}

}  // namespace

Bytes BuildPursuitArtFile() {
    ShapeFileContents contents;
    contents.shapes.push_back({"STAR", {MakeShapeImage(0x7D, 16, 16, 0, Pixels(16, 16, Star))}});
    contents.shapes.push_back({"BAR ", {MakeShapeImage(0x7D, 128, 8, 0, Pixels(128, 8, Bar))}});
    contents.shapes.push_back({"BAR2", {MakeShapeImage(0x7D, 128, 8, 0, Pixels(128, 8, BlinkBar))}});
    contents.shapes.push_back({"MARK", {MakeShapeImage(0x7D, 16, 16, 0, Pixels(16, 16, Arrow), 0, 8, 8)}});
    Bytes out;
    BuildShapeFile(contents, &out, nullptr);
    return out;
}

}  // namespace pursuitart
