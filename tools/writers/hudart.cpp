#include "tools/writers/hudart.h"

#include <cmath>
#include <cstdint>
#include <functional>

#include "tools/writers/shape.h"

namespace hudart {

namespace {

uint32_t Dial(int x, int y) {
    const float dx = float(x) + 0.5f - 64.0f, dy = float(y) + 0.5f - 64.0f;
    const float r = std::sqrt(dx * dx + dy * dy);
    if (r > 63.0f) return 0x00000000u;
    if (r > 60.0f) return 0xFFD8D8D8u;
    // Ticks every 22.5 degrees near the rim.
    const float turn = std::atan2(dy, dx) / 6.2831853f * 16.0f;
    const float off = std::fabs(turn - std::round(turn));
    if (r > 50.0f && off < 0.08f) return 0xFFF0F0F0u;
    return 0xB0101820u;
}

// The image's centre lies half way out: the blade runs from the pivot (the
// bottom edge) to the tip (the top edge), narrowing at the tip.
uint32_t Needle(int x, int y) {
    const int half = y < 6 ? 1 : 2;
    return (x >= 4 - half && x < 4 + half) ? 0xFFFF8020u : 0x00000000u;
}

uint32_t Mark(int x, int y) {
    const int dx = 2 * x + 1 - 8, dy = 2 * y + 1 - 8;
    return dx * dx + dy * dy <= 36 ? 0xFFE02020u : 0x00000000u;
}

uint32_t Shift(int x, int y) {
    if (x == 0 || y == 0 || x == 63 || y == 15) return 0xFFF0F0F0u;
    return 0xFFD01818u;
}

}  // namespace

Bytes BuildHudArtFile() {
    ShapeFileContents contents;
    contents.shapes.push_back({"DIAL", {MakeShapeImage(0x7D, 128, 128, 0, ShapePixels32(128, 128, Dial))}});
    contents.shapes.push_back({"NDL ", {MakeShapeImage(0x7D, 8, 64, 0, ShapePixels32(8, 64, Needle))}});
    contents.shapes.push_back({"MARK", {MakeShapeImage(0x7D, 8, 8, 0, ShapePixels32(8, 8, Mark))}});
    contents.shapes.push_back({"SHFT", {MakeShapeImage(0x7D, 64, 16, 0, ShapePixels32(64, 16, Shift))}});
    Bytes out;
    BuildShapeFile(contents, &out, nullptr);
    return out;
}

}  // namespace hudart
