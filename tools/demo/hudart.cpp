#include "tools/demo/hudart.h"

#include <cmath>
#include <cstdint>
#include <functional>

#include "tools/formats/shape.h"

namespace hudart {

namespace {

constexpr float kTurn = 6.2831853f;

// Colour channels as floats 0..1, alpha not premultiplied.
struct Rgba {
    float r = 0, g = 0, b = 0, a = 0;
};
Rgba Of(uint32_t argb, float alpha = 1.0f) {
    return {float((argb >> 16) & 0xFF) / 255.0f, float((argb >> 8) & 0xFF) / 255.0f, float(argb & 0xFF) / 255.0f,
            float(argb >> 24) / 255.0f * alpha};
}
Rgba Mix(const Rgba& a, const Rgba& b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}
// `top` laid over `under`.
Rgba Over(const Rgba& under, const Rgba& top) {
    const float a = top.a + under.a * (1.0f - top.a);
    if (a <= 0.0f) return {};
    auto ch = [&](float t, float u) { return (t * top.a + u * under.a * (1.0f - top.a)) / a; };
    return {ch(top.r, under.r), ch(top.g, under.g), ch(top.b, under.b), a};
}
uint32_t Pack(const Rgba& c) {
    auto b = [](float v) { return uint32_t(std::lround(std::fmin(1.0f, std::fmax(0.0f, v)) * 255.0f)); };
    return (b(c.a) << 24) | (b(c.r) << 16) | (b(c.g) << 8) | b(c.b);
}
// How much of a pixel a shape covers, from the signed distance (pixels) of
// the pixel's centre outside its edge: smooth edges one pixel wide.
float Cover(float outside) { return std::fmin(1.0f, std::fmax(0.0f, 0.5f - outside)); }
// Distance from p to the segment a-b.
float SegmentDistance(float px, float py, float ax, float ay, float bx, float by) {
    const float vx = bx - ax, vy = by - ay;
    const float t = std::fmin(1.0f, std::fmax(0.0f, ((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy)));
    const float dx = px - ax - t * vx, dy = py - ay - t * vy;
    return std::sqrt(dx * dx + dy * dy);
}

// A dial: a translucent dark face shaded darker towards its edge, a bevelled
// metal rim lit from above, 16 long and 16 short ticks.
uint32_t Dial(int x, int y) {
    const float dx = float(x) + 0.5f - 64.0f, dy = float(y) + 0.5f - 64.0f;
    const float r = std::sqrt(dx * dx + dy * dy);
    const float shade = 1.0f - r / 63.0f;
    Rgba c = Mix(Of(0xD0080C14u), Of(0xB0182434u), shade);
    c.a *= Cover(r - 62.5f);
    // The rim: light above, darker below.
    const float lit = 0.5f - 0.5f * dy / std::fmax(r, 1.0f);
    const Rgba rim = Mix(Of(0xFF707880u), Of(0xFFF0F0F4u), lit);
    const float inRim = Cover(r - 62.5f) * Cover(58.5f - r);
    c = Over(c, Rgba{rim.r, rim.g, rim.b, inRim});
    // Ticks: at every 22.5 degrees long and bright, half way between short;
    // none in the bottom quarter the needles never reach, where the readout sits.
    for (int k = 0; k < 32; ++k) {
        if (k > 4 && k < 12) continue;
        const float a = float(k) * kTurn / 32.0f;
        const bool major = k % 2 == 0;
        const float inner = major ? 46.0f : 51.0f, outer = 56.0f;
        const float d = SegmentDistance(dx, dy, std::cos(a) * inner, std::sin(a) * inner, std::cos(a) * outer,
                                        std::sin(a) * outer);
        const float cover = Cover(d - (major ? 1.2f : 0.6f));
        if (cover > 0.0f) c = Over(c, Of(major ? 0xFFF4F4F4u : 0xFFB8C0C8u, cover));
    }
    return Pack(c);
}

// The image's centre lies half way out: the blade runs from the pivot (the
// bottom edge) to the tip (the top edge), tapering to a point, with a light
// ridge down its middle.
uint32_t Needle(int x, int y) {
    const float cx = float(x) + 0.5f - 4.0f, along = 64.0f - (float(y) + 0.5f);  // 0 at the pivot
    const float half = 2.6f - 2.2f * along / 64.0f;
    const float cover = Cover(std::fabs(cx) - half) * Cover(along - 63.0f);
    const Rgba blade = Mix(Of(0xFFFF8020u), Of(0xFFFFC080u), std::fmax(0.0f, 1.0f - std::fabs(cx) / 1.2f) * 0.6f);
    return Pack(Rgba{blade.r, blade.g, blade.b, cover});
}

// A red lamp with a light spot.
uint32_t Mark(int x, int y) {
    const float dx = float(x) + 0.5f - 4.0f, dy = float(y) + 0.5f - 4.0f;
    const float r = std::sqrt(dx * dx + dy * dy);
    const float spot = std::fmax(0.0f, 1.0f - std::sqrt((dx + 1.0f) * (dx + 1.0f) + (dy + 1.0f) * (dy + 1.0f)) / 2.5f);
    const Rgba c = Mix(Of(0xFFE02020u), Of(0xFFFFC0C0u), spot);
    return Pack(Rgba{c.r, c.g, c.b, Cover(r - 3.3f)});
}

// The shift lamp: a rounded red lens, lighter at the top, in a light frame.
uint32_t Shift(int x, int y) {
    const float px = float(x) + 0.5f, py = float(y) + 0.5f;
    auto roundRect = [&](float inset, float radius) {
        const float qx = std::fabs(px - 32.0f) - (32.0f - inset - radius);
        const float qy = std::fabs(py - 8.0f) - (8.0f - inset - radius);
        const float ox = std::fmax(qx, 0.0f), oy = std::fmax(qy, 0.0f);
        return std::sqrt(ox * ox + oy * oy) + std::fmin(std::fmax(qx, qy), 0.0f) - radius;
    };
    Rgba c = Of(0xFFE8E8ECu, Cover(roundRect(0.0f, 5.0f)));
    const Rgba lens = Mix(Of(0xFFFF6A5Au), Of(0xFFB01010u), py / 16.0f);
    c = Over(c, Rgba{lens.r, lens.g, lens.b, Cover(roundRect(1.5f, 3.5f))});
    return Pack(c);
}

// Signed distance (pixels) of a pixel centre outside a rectangle with round
// corners, inset from the edges of a side x side picture.
float OutsideRoundSquare(float px, float py, float side, float inset, float radius) {
    const float half = side * 0.5f;
    const float qx = std::fabs(px - half) - (half - inset - radius);
    const float qy = std::fabs(py - half) - (half - inset - radius);
    const float ox = std::fmax(qx, 0.0f), oy = std::fmax(qy, 0.0f);
    return std::sqrt(ox * ox + oy * oy) + std::fmin(std::fmax(qx, qy), 0.0f) - radius;
}

constexpr float kMapSide = 128.0f;
constexpr float kMapFrame = 7.0f;  // the frame's width

// Under the map: a translucent dark face like the dials', darker towards the
// frame, with a faint chart grid; it reaches under the frame.
uint32_t MapFace(int x, int y) {
    const float px = float(x) + 0.5f, py = float(y) + 0.5f;
    const float outside = OutsideRoundSquare(px, py, kMapSide, 2.0f, 6.0f);
    const float shade = std::fmin(1.0f, std::fmax(0.0f, -outside / 40.0f));
    Rgba c = Mix(Of(0xE8080C14u), Of(0xD0182838u), shade);
    // The grid: a line every 16 pixels, smoothed over two.
    const float gx = std::fabs(std::fmod(px, 16.0f) - 8.0f), gy = std::fabs(std::fmod(py, 16.0f) - 8.0f);
    const float line = std::fmax(Cover(7.5f - gx), Cover(7.5f - gy)) * 0.5f * shade;
    c = Over(c, Of(0x18A0C0E0u, line));
    c.a *= Cover(outside);
    return Pack(c);
}

// Over the map: a bevelled metal frame lit from above, dark lines along both
// its edges, and a soft shadow it casts inwards on the map; clear inside.
uint32_t MapFrame(int x, int y) {
    const float px = float(x) + 0.5f, py = float(y) + 0.5f;
    const float outer = OutsideRoundSquare(px, py, kMapSide, 0.0f, 3.0f);
    const float inner = OutsideRoundSquare(px, py, kMapSide, kMapFrame, 4.0f);
    // The inward shadow, deepest at the frame's inner edge.
    const float fall = std::fmax(0.0f, 1.0f - std::fmax(0.0f, -inner) / 6.0f);
    Rgba c = Of(0xFF000000u, 0.55f * fall * fall * Cover(inner));
    const float dx = px - kMapSide * 0.5f, dy = py - kMapSide * 0.5f;
    const float lit = 0.5f - 0.5f * dy / std::fmax(std::fmax(std::fabs(dx), std::fabs(dy)), 1.0f);
    // Across the band: 0 at the outer edge, kMapFrame at the inner; a ridge
    // of light along its middle.
    const float across = -outer;
    const float ridge = std::fmax(0.0f, 1.0f - std::fabs(across - kMapFrame * 0.45f) / 2.5f);
    Rgba metal = Mix(Of(0xFF606870u), Of(0xFFE8ECF0u), lit);
    metal = Mix(metal, Of(0xFFFFFFFFu), 0.35f * ridge * lit);
    const float edgeLine = std::fmax(Cover(across - 1.2f), Cover(kMapFrame - 1.0f - across));
    metal = Mix(metal, Of(0xFF14181Eu), edgeLine);
    c = Over(c, Rgba{metal.r, metal.g, metal.b, Cover(outer) * Cover(-inner)});
    return Pack(c);
}

// A shape's coverage of a pixel from 4 x 4 samples of `inside`.
template <class F>
float Sampled(int x, int y, F inside) {
    int n = 0;
    for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) n += inside(float(x) + (float(sx) + 0.5f) / 4.0f, float(y) + (float(sy) + 0.5f) / 4.0f) ? 1 : 0;
    return float(n) / 16.0f;
}

// The meter's bar (128 x 8): rounded ends, blue to red along it, a gloss
// along its top and a dark edge.
uint32_t MeterBar(int x, int y, const Rgba& from, const Rgba& to) {
    const float px = float(x) + 0.5f, py = float(y) + 0.5f;
    const float qx = std::fmax(std::fabs(px - 64.0f) - 60.0f, 0.0f), qy = std::fabs(py - 4.0f);
    const float d = std::sqrt(qx * qx + std::fmax(qy - 0.0f, 0.0f) * std::fmax(qy - 0.0f, 0.0f));
    Rgba c = Of(0xFF101010u, Cover(d - 4.0f));
    Rgba fill = Mix(from, to, px / 128.0f);
    fill = Mix(fill, Of(0xFFFFFFFFu), std::fmax(0.0f, 0.45f - py / 8.0f));
    c = Over(c, Rgba{fill.r, fill.g, fill.b, Cover(d - 3.0f)});
    return Pack(c);
}

}  // namespace

uint32_t StarPixel(int x, int y) {
    const float cover = Sampled(x, y, [](float px, float py) {
        const float dx = px - 8.0f, dy = py - 8.0f;
        const float r = std::sqrt(dx * dx + dy * dy);
        const float turn = std::atan2(dx, -dy) / kTurn + 1.0f;
        const float phase = std::fmod(turn * 5.0f, 1.0f);  // 0 at an outer point
        return r <= 3.2f + 4.3f * std::fabs(phase - 0.5f) * 2.0f;
    });
    const Rgba c = Mix(Of(0xFFFFE060u), Of(0xFFE8A000u), float(y) / 16.0f);
    return Pack(Rgba{c.r, c.g, c.b, cover});
}

uint32_t BarPixel(int x, int y) { return MeterBar(x, y, Of(0xFF2030FFu), Of(0xFFFF2020u)); }
uint32_t BlinkBarPixel(int x, int y) { return MeterBar(x, y, Of(0xFFFF2020u), Of(0xFFFF4040u)); }

uint32_t ArrowPixel(int x, int y) {
    const float cover = Sampled(x, y, [](float px, float py) {
        const bool head = py >= 1.0f && py < 9.5f && std::fabs(px - 8.0f) < (py - 1.0f) * 0.8f;
        const bool stem = py >= 9.0f && py < 15.0f && std::fabs(px - 8.0f) < 2.0f;
        return head || stem;
    });
    return Pack(Of(0xFFFFFFFFu, cover));
}

Bytes BuildHudArtFile() {
    ShapeFileContents contents;
    contents.shapes.push_back({"DIAL", {MakeShapeImage(0x7D, 128, 128, 0, ShapePixels32(128, 128, Dial))}});
    contents.shapes.push_back({"NDL ", {MakeShapeImage(0x7D, 8, 64, 0, ShapePixels32(8, 64, Needle))}});
    contents.shapes.push_back({"MARK", {MakeShapeImage(0x7D, 8, 8, 0, ShapePixels32(8, 8, Mark))}});
    contents.shapes.push_back({"SHFT", {MakeShapeImage(0x7D, 64, 16, 0, ShapePixels32(64, 16, Shift))}});
    contents.shapes.push_back({"MAPB", {MakeShapeImage(0x7D, 128, 128, 0, ShapePixels32(128, 128, MapFace))}});
    contents.shapes.push_back({"MAPF", {MakeShapeImage(0x7D, 128, 128, 0, ShapePixels32(128, 128, MapFrame))}});
    Bytes out;
    BuildShapeFile(contents, &out, nullptr);
    return out;
}

}  // namespace hudart
