#include "tools/demo/trackart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "tools/demo/demotrack.h"
#include "tools/formats/meshsim.h"
#include "tools/formats/shape.h"

namespace trackart {

namespace {

constexpr int kShapeArgb = 0x7D;
constexpr float kTwoPi = 6.2831853f;

// The road's centre line fitted into a w x h picture with a margin: the
// picture point of loop position t, mirrored left to right on request.
struct Fit {
    LoopRoad road = DemoLoopRoad();
    float scale = 1.0f, cx = 0.0f, cy = 0.0f;
    bool mirror = false;
    Fit(int w, int h, bool mirrored) : mirror(mirrored) {
        const float extent = road.radius + road.width;
        scale = (float(std::min(w, h)) * 0.5f - 4.0f) / extent;
        cx = float(w) * 0.5f, cy = float(h) * 0.5f;
    }
    void At(float t, float* x, float* y) const {
        float c[3];
        LoopRoadCentre(road, t, c);
        *x = cx + (mirror ? -c[0] : c[0]) * scale;
        *y = cy + c[2] * scale;
    }
    // Distance of a picture point from the centre line, in picture pixels,
    // and the loop position nearest to it.
    float Distance(float px, float py, float* t) const {
        const float dx = (px - cx) / scale * (mirror ? -1.0f : 1.0f), dz = (py - cy) / scale;
        const float a = std::atan2(dz, dx);
        *t = (a < 0 ? a + kTwoPi : a) / kTwoPi;
        float x = 0, y = 0;
        At(*t, &x, &y);
        return std::hypot(px - x, py - y);
    }
};

uint32_t TrackPixel(const Fit& fit, int x, int y) {
    float t = 0;
    const float d = fit.Distance(float(x) + 0.5f, float(y) + 0.5f, &t);
    const float half = fit.road.width * 0.5f * fit.scale + 1.5f;
    if (d <= half) {
        // The start line at loop position 0, chequered.
        if (t < 0.012f || t > 0.988f) return ((x + y) & 2) ? 0xFFFFFFFFu : 0xFF101010u;
        return d > half - 1.0f ? 0xFFE8E8E8u : 0xFF505058u;
    }
    // Grass, a little darker towards the corners.
    const int shade = 110 - (std::abs(x - 64) + std::abs(y - 64)) / 3;
    return 0xFF000000u | uint32_t(24) << 16 | uint32_t(shade) << 8 | uint32_t(28);
}

uint32_t NoTrackPixel(int x, int y) {
    if (x < 2 || y < 2 || x > 125 || y > 125) return 0xFF404048u;
    // A cross over the card.
    const int d1 = std::abs(x - y), d2 = std::abs(127 - x - y);
    if (d1 < 3 || d2 < 3) return 0xFF303038u;
    return 0xFF18181Cu;
}

uint32_t DirectionPixel(const Fit& fit, bool backward, int x, int y) {
    float t = 0;
    const float d = fit.Distance(float(x) + 0.5f, float(y) + 0.5f, &t);
    if (d <= 1.6f) return 0xFFD0D0D0u;
    // The arrow: a wedge on the loop a quarter of the way round, pointing the
    // way the track is raced (position grows forward; the mirror flips the
    // picture, not the order).
    const float tip = 0.25f, len = 0.14f;
    const float along = backward ? tip - t : t - tip;  // > 0 past the tip
    const float from = -along;                          // distance behind the tip
    if (from >= 0 && from <= len) {
        const float width = 9.0f * from / len;
        if (d <= width) return 0xFFFFC020u;
    }
    return 0x00000000u;
}

// A padlock: a gold body under a grey shackle.
uint32_t LockPixel(int x, int y) {
    if (y >= 14 && y < 30 && x >= 6 && x < 26) return (y == 14 || y == 29 || x == 6 || x == 25) ? 0xFF806010u : 0xFFE0B030u;
    const float dx = float(x) + 0.5f - 16.0f, dy = float(y) + 0.5f - 14.0f;
    const float r = std::hypot(dx, dy);
    if (y < 15 && r >= 6.0f && r <= 9.5f) return 0xFFB0B0B8u;
    return 0x00000000u;
}

}  // namespace

Bytes BuildTrackPictures() {
    ShapeFileContents contents;
    const Fit fit(128, 128, false);
    for (int i = 0; i < kTrackPictures; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "T%02d", i);
        const bool demo = i == kDemoTrackIndex;
        const Bytes pixels = ShapePixels32(128, 128, [&](int x, int y) {
            return demo ? TrackPixel(fit, x, y) : NoTrackPixel(x, y);
        });
        contents.shapes.push_back({name, {MakeShapeImage(kShapeArgb, 128, 128, 0, pixels)}});
    }
    contents.shapes.push_back({"LOCK", {MakeShapeImage(kShapeArgb, 32, 32, 0, ShapePixels32(32, 32, LockPixel))}});
    Bytes out;
    BuildShapeFile(contents, &out, nullptr);
    return out;
}

Bytes BuildDirectionPictures() {
    ShapeFileContents contents;
    for (int d = 0; d < 4; ++d) {
        const Fit fit(64, 64, d >= 2);
        const bool backward = (d & 1) != 0;
        const Bytes pixels = ShapePixels32(64, 64, [&](int x, int y) { return DirectionPixel(fit, backward, x, y); });
        contents.shapes.push_back({"D" + std::to_string(d), {MakeShapeImage(kShapeArgb, 64, 64, 0, pixels)}});
    }
    Bytes out;
    BuildShapeFile(contents, &out, nullptr);
    return out;
}

}  // namespace trackart
