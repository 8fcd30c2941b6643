/*
 * Computes two white 16 x 16 sprites from formulas of each pixel's distance to the centre, with
 * the picture held in alpha alone, and packs them into one shape file returned as bytes.
 */
#include "tools/demo/feparticleart.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "tools/formats/shape.h"

namespace feparticleart {

namespace {

uint32_t White(float alpha) {
    const float a = std::min(std::max(alpha, 0.0f), 1.0f);
    return (uint32_t(std::lround(a * 255.0f)) << 24) | 0x00FFFFFFu;
}

// Distance of the pixel's centre from the image's centre, in pixels.
float Radius(int x, int y, float* dx = nullptr, float* dy = nullptr) {
    // The centre lies between pixels 7 and 8, so these give -0.5 and +0.5 and the sprite comes out
    // symmetrical.
    const float ox = float(x) + 0.5f - 8.0f, oy = float(y) + 0.5f - 8.0f;
    if (dx) *dx = std::fabs(ox);
    if (dy) *dy = std::fabs(oy);
    return std::sqrt(ox * ox + oy * oy);
}

uint32_t Glow(int x, int y) {
    const float t = 1.0f - Radius(x, y) / 8.0f;
    return White(t * t);
}

uint32_t Sparkle(int x, int y) {
    float dx = 0, dy = 0;
    const float r = Radius(x, y, &dx, &dy);
    // Two thin rays, fading towards their tips, over a small heart.
    const float ray = std::max(dx < 1.0f ? 1.0f - dy / 8.0f : 0.0f, dy < 1.0f ? 1.0f - dx / 8.0f : 0.0f);
    // Falls below zero past 3.5 pixels, where the ray's floor of 0 wins. The rays cover columns
    // and rows 7 and 8.
    const float heart = 1.0f - r / 3.5f;
    return White(std::max(ray, heart));
}

}  // namespace

Bytes BuildParticleArtFile() {
    ShapeFileContents contents;
    contents.shapes.push_back({"GLOW", {MakeShapeImage(0x7D, 16, 16, 0, ShapePixels32(16, 16, Glow))}});
    contents.shapes.push_back({"SPRK", {MakeShapeImage(0x7D, 16, 16, 0, ShapePixels32(16, 16, Sparkle))}});
    Bytes out;
    BuildShapeFile(contents, &out, nullptr);
    return out;
}

}  // namespace feparticleart
