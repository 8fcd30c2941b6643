#include "tools/demo/menuart.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "tools/demo/demofonts.h"
#include "tools/formats/rasterfont.h"
#include "tools/formats/shape.h"

namespace menuart {

namespace {

struct Rgba {
    float r = 0, g = 0, b = 0, a = 0;
};

Rgba Mix(const Rgba& x, const Rgba& y, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
}

Rgba Hex(uint32_t rgb, float a = 1.0f) {
    return {float(rgb >> 16 & 255) / 255.0f, float(rgb >> 8 & 255) / 255.0f, float(rgb & 255) / 255.0f, a};
}

// A picture composed layer over layer (colours not premultiplied).
class Canvas {
public:
    Canvas(int w, int h) : mW(w), mH(h), mPixels(size_t(w) * size_t(h)) {}
    // Over a picture of ARGB pixels, rows top first.
    Canvas(int w, int h, const std::vector<uint32_t>& argb) : Canvas(w, h) {
        for (size_t i = 0; i < mPixels.size() && i < argb.size(); ++i) {
            const uint32_t p = argb[i];
            mPixels[i] = {float((p >> 16) & 0xFF) / 255.0f, float((p >> 8) & 0xFF) / 255.0f, float(p & 0xFF) / 255.0f,
                          float(p >> 24) / 255.0f};
        }
    }
    int W() const { return mW; }
    int H() const { return mH; }

    void Over(int x, int y, const Rgba& c, float cover = 1.0f) {
        if (x < 0 || y < 0 || x >= mW || y >= mH) return;
        const float a = std::clamp(c.a * cover, 0.0f, 1.0f);
        if (a <= 0.0f) return;
        Rgba& d = mPixels[size_t(y) * size_t(mW) + size_t(x)];
        const float out = a + d.a * (1.0f - a);
        if (out <= 0.0f) return;
        d.r = (c.r * a + d.r * d.a * (1.0f - a)) / out;
        d.g = (c.g * a + d.g * d.a * (1.0f - a)) / out;
        d.b = (c.b * a + d.b * d.a * (1.0f - a)) / out;
        d.a = out;
    }
    void Add(int x, int y, const Rgba& c, float amount) {
        if (x < 0 || y < 0 || x >= mW || y >= mH) return;
        Rgba& d = mPixels[size_t(y) * size_t(mW) + size_t(x)];
        d.r = std::min(1.0f, d.r + c.r * amount);
        d.g = std::min(1.0f, d.g + c.g * amount);
        d.b = std::min(1.0f, d.b + c.b * amount);
    }
    // Every pixel: colour from its centre (in pixels).
    void Fill(const std::function<Rgba(float, float)>& f) {
        for (int y = 0; y < mH; ++y)
            for (int x = 0; x < mW; ++x) Over(x, y, f(float(x) + 0.5f, float(y) + 0.5f));
    }
    // A shape given by an inside test, 4 x 4 samples a pixel within the box.
    void Shape(float x0, float y0, float x1, float y1, const std::function<bool(float, float)>& inside,
               const std::function<Rgba(float, float)>& colour) {
        const int ix0 = std::max(0, int(std::floor(x0))), iy0 = std::max(0, int(std::floor(y0)));
        const int ix1 = std::min(mW - 1, int(std::ceil(x1))), iy1 = std::min(mH - 1, int(std::ceil(y1)));
        for (int y = iy0; y <= iy1; ++y)
            for (int x = ix0; x <= ix1; ++x) {
                int hits = 0;
                for (int sy = 0; sy < 4; ++sy)
                    for (int sx = 0; sx < 4; ++sx)
                        hits += inside(float(x) + (float(sx) + 0.5f) / 4.0f, float(y) + (float(sy) + 0.5f) / 4.0f);
                if (hits) Over(x, y, colour(float(x) + 0.5f, float(y) + 0.5f), float(hits) / 16.0f);
            }
    }
    Bytes Pixels() const {
        return ShapePixels32(mW, mH, [this](int x, int y) { return At(x, y); });
    }
    // ARGB, rows top first.
    std::vector<uint32_t> Argb() const {
        std::vector<uint32_t> out;
        out.reserve(mPixels.size());
        for (int y = 0; y < mH; ++y)
            for (int x = 0; x < mW; ++x) out.push_back(At(x, y));
        return out;
    }

private:
    uint32_t At(int x, int y) const {
        const Rgba& p = mPixels[size_t(y) * size_t(mW) + size_t(x)];
        auto byte = [](float v) { return uint32_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
        return byte(p.a) << 24 | byte(p.r) << 16 | byte(p.g) << 8 | byte(p.b);
    }

    int mW, mH;
    std::vector<Rgba> mPixels;
};

// A small repeatable generator for the skyline and the lights.
struct Lcg {
    uint32_t s;
    float Next() {
        s = s * 1664525u + 1013904223u;
        return float(s >> 8) / 16777216.0f;
    }
};

// The scene's frame: 640 x 480 stretched onto the image, the horizon at 300
// and the road's vanishing point at 320.
constexpr float kHorizon = 300.0f, kVanishX = 320.0f;

// What moves on the road: the yellow dashes down its middle, spaced by
// depth, and the light trails of cars, red going away on the left lane,
// white coming on the right, as streaks along the lanes. `travel` moves the
// dashes towards the viewer and draws the red lights off towards the horizon
// while the white ones come on, a whole cycle from 0 to 1.
void RoadTraffic(Canvas& c, float travel) {
    const float sx = float(c.W()) / 640.0f, sy = float(c.H()) / 480.0f;
    const float horizon = kHorizon, vx = kVanishX;
    c.Shape((vx - 6.0f) * sx, horizon * sy, (vx + 6.0f) * sx, float(c.H()),
            [&](float x, float y) {
                const float X = x / sx, Y = y / sy;
                if (Y <= horizon + 1.0f) return false;
                const float t = (Y - horizon) / (480.0f - horizon);
                if (std::fabs(X - vx) > 5.0f * t) return false;
                return std::fmod(40.0f / t + 24.0f * travel, 24.0f) < 12.0f;  // equal steps along the ground
            },
            [&](float, float) { return Hex(0xF0C020, 0.95f); });
    Lcg lights{99};
    for (int i = 0; i < 14; ++i) {
        const bool away = i % 2 == 0;
        const float lane = away ? -0.45f : 0.45f;
        float t0 = lights.Next() * 0.7f + (away ? -0.7f : 0.7f) * travel;
        t0 = 0.08f + (t0 - 0.7f * std::floor(t0 / 0.7f));
        const float length = 0.04f + 0.12f * t0;
        // Faint where a light comes in at one end of its run and leaves at
        // the other.
        const float ends = std::clamp(std::min(t0 - 0.08f, 0.78f - t0) / 0.08f, 0.0f, 1.0f);
        const Rgba colour = away ? Hex(0xFF3020) : Hex(0xFFF0C0);
        for (float t = t0; t < t0 + length; t += 0.002f) {
            const float Y = horizon + t * (480.0f - horizon);
            const float fade = (t - t0) / length;
            for (float side : {-0.08f, 0.08f}) {
                const float X = vx + (lane + side) * t * 420.0f;
                const float radius = 1.0f + 2.5f * t;
                for (float dy = -radius; dy <= radius; dy += 0.5f)
                    for (float dx = -radius; dx <= radius; dx += 0.5f) {
                        const float d = std::sqrt(dx * dx + dy * dy) / radius;
                        if (d < 1.0f)
                            c.Add(int((X + dx) * sx), int((Y + dy) * sy), colour,
                                  0.05f * ends * (1.0f - d) * (away ? 1.0f - fade : fade));
                    }
            }
        }
    }
}

// The road scene shared by the backdrops and the intro movie. `dusk` runs
// from the night of the loading screen (0: a darker sky, stars, the city lit)
// to the dusk of the menus (1: the low sun); `traffic` adds what moves on the
// road, moved along by `travel`.
void RoadScene(Canvas& c, float dusk, float travel, bool traffic) {
    const bool night = dusk <= 0.0f;
    const float sx = float(c.W()) / 640.0f, sy = float(c.H()) / 480.0f;
    const float horizon = kHorizon;
    const Rgba top = Mix(Hex(0x05081A), Hex(0x0B1236), dusk), mid = Mix(Hex(0x1A1040), Hex(0x4A1D5A), dusk),
               low = Mix(Hex(0x3A2050), Hex(0xF07838), dusk), under = Hex(0x0A0A12);
    c.Fill([&](float x, float y) {
        const float Y = y / sy;
        if (Y < horizon) {
            const float t = Y / horizon;
            return t < 0.6f ? Mix(top, mid, t / 0.6f) : Mix(mid, low, (t - 0.6f) / 0.4f);
        }
        return Mix(Hex(0x18121E), under, (Y - horizon) / (480.0f - horizon));
        (void)x;
    });
    // The low sun, banded, half behind the city; coming up out of the dark.
    if (!night) {
        const float cx = 320.0f, cy = horizon - 20.0f + 60.0f * (1.0f - dusk), r = 90.0f;
        c.Shape(
            (cx - r) * sx, (cy - r) * sy, (cx + r) * sx, horizon * sy,
            [&](float x, float y) {
                const float X = x / sx, Y = y / sy, dx = X - cx, dy = Y - cy;
                if (dx * dx + dy * dy > r * r || Y > horizon) return false;
                const float below = (Y - (cy - 30.0f)) / 80.0f;  // bands thicken downwards
                return below < 0.0f || std::fmod(Y, 12.0f) > 4.0f * std::clamp(below, 0.0f, 1.0f) + 1.0f;
            },
            [&](float, float y) {
                Rgba sun = Mix(Hex(0xFFE070), Hex(0xFF4070), (y / sy - (cy - r)) / (1.6f * r));
                sun.a = dusk;
                return sun;
            });
    }
    // Stars at night, fading as the sky lightens.
    Lcg stars{7};
    if (dusk < 1.0f)
        for (int i = 0; i < 120; ++i) {
            const float X = stars.Next() * 640.0f, Y = stars.Next() * 220.0f;
            c.Over(int(X * sx), int(Y * sy), Hex(0xFFFFFF), (0.3f + 0.6f * stars.Next()) * (1.0f - dusk));
        }
    // The skyline: towers of random width and height, lit windows.
    Lcg city{1234};
    for (int layer = 0; layer < 2; ++layer) {
        const Rgba body = layer == 0 ? Hex(0x2A1838) : Hex(0x120A1A);
        float X = -10.0f;
        while (X < 650.0f) {
            const float w = 18.0f + city.Next() * 34.0f;
            const float h = (layer == 0 ? 40.0f : 20.0f) + city.Next() * (layer == 0 ? 90.0f : 70.0f);
            const float x0 = X, x1 = X + w, y0 = horizon - h;
            c.Shape(x0 * sx, y0 * sy, x1 * sx, horizon * sy, [](float, float) { return true; },
                    [&](float, float) { return body; });
            if (layer == 1)
                for (float wy = y0 + 6.0f; wy < horizon - 6.0f; wy += 7.0f)
                    for (float wx = x0 + 4.0f; wx < x1 - 4.0f; wx += 6.0f)
                        if (city.Next() < 0.4f - 0.22f * dusk)
                            c.Over(int(wx * sx), int(wy * sy), Hex(city.Next() < 0.7f ? 0xFFD080 : 0x90C0FF),
                                   0.5f + 0.4f * city.Next());
            X = x1 + (layer == 0 ? 0.0f : 2.0f + city.Next() * 8.0f);
        }
    }
    // The road: from the full width at the bottom to a point at the horizon.
    const float vx = kVanishX;
    auto edgeAt = [&](float Y, float side) {  // side -1 left, 1 right, on the road's edge
        const float t = (Y - horizon) / (480.0f - horizon);
        return vx + side * t * 420.0f;
    };
    c.Shape(0, horizon * sy, float(c.W()), float(c.H()),
            [&](float x, float y) {
                const float X = x / sx, Y = y / sy;
                return Y > horizon && X > edgeAt(Y, -1) && X < edgeAt(Y, 1);
            },
            [&](float, float y) {
                return Mix(Hex(0x2A2830), Hex(0x46444E), (y / sy - horizon) / (480.0f - horizon));
            });
    // Its white edges a little inside; then its traffic.
    for (float offset : {-0.9f, 0.9f})
        c.Shape(0, horizon * sy, float(c.W()), float(c.H()),
                [&](float x, float y) {
                    const float X = x / sx, Y = y / sy;
                    if (Y <= horizon + 1.0f) return false;
                    const float t = (Y - horizon) / (480.0f - horizon);
                    return std::fabs(X - (vx + offset * t * 420.0f)) <= 6.0f * t;
                },
                [&](float, float) { return Hex(0xE8E8E8, 0.9f); });
    if (traffic) RoadTraffic(c, travel);
    // A glow along the horizon.
    c.Fill([&](float, float y) {
        const float d = std::fabs(y / sy - horizon) / 30.0f;
        Rgba glow = Mix(Hex(0x6040A0), Hex(0xFF9060), dusk);
        glow.a = 0.25f * std::max(0.0f, 1.0f - d);
        return glow;
    });
}

Bytes Image(const Canvas& c) { return c.Pixels(); }

// A button face: a rounded box, shaded top to bottom, with a rim.
Canvas Button(const Rgba& topColour, const Rgba& bottomColour, const Rgba& rim, float rimWidth, float glow) {
    Canvas c(256, 64);
    const float r = 14.0f, inset = 3.0f;
    auto inside = [&](float x, float y, float grow) {
        const float x0 = inset - grow, y0 = inset - grow, x1 = 256.0f - inset + grow, y1 = 64.0f - inset + grow;
        const float rr = r + grow;
        const float cx = std::clamp(x, x0 + rr, x1 - rr), cy = std::clamp(y, y0 + rr, y1 - rr);
        const float dx = x - cx, dy = y - cy;
        return x >= x0 && x <= x1 && y >= y0 && y <= y1 && dx * dx + dy * dy <= rr * rr;
    };
    if (glow > 0.0f)
        for (int k = 3; k >= 1; --k)
            c.Shape(0, 0, 256, 64, [&](float x, float y) { return inside(x, y, float(k)); },
                    [&](float, float) { return Rgba{rim.r, rim.g, rim.b, glow * 0.25f}; });
    c.Shape(0, 0, 256, 64, [&](float x, float y) { return inside(x, y, 0.0f); },
            [&](float, float) { return rim; });
    c.Shape(0, 0, 256, 64, [&](float x, float y) { return inside(x, y, -rimWidth); },
            [&](float, float y) { return Mix(topColour, bottomColour, (y - inset) / (64.0f - 2.0f * inset)); });
    // A sheen over the upper half.
    c.Shape(0, 0, 256, 64,
            [&](float x, float y) { return y < 30.0f && inside(x, y, -rimWidth - 2.0f); },
            [&](float, float y) { return Rgba{1, 1, 1, 0.16f * (1.0f - (y - 5.0f) / 25.0f)}; });
    return c;
}

Canvas Panel() {
    Canvas c(128, 128);
    c.Fill([](float x, float y) {
        const float edge = std::min(std::min(x, 128.0f - x), std::min(y, 128.0f - y));
        if (edge < 1.5f) return Hex(0x9AB0D8, 0.9f);
        if (edge < 3.0f) return Hex(0x0C1428, 0.9f);
        return Mix(Hex(0x1C2848, 0.82f), Hex(0x0A1020, 0.88f), y / 128.0f);
    });
    return c;
}

bool Logo(Canvas* out, std::string* error) {
    rasterfont::TextImage big, small;
    if (!rasterfont::RasteriseText(demofonts::TypefacePath("DejaVuSans-BoldOblique.ttf"), 70, "TARVEX", &big,
                                   error) ||
        !rasterfont::RasteriseText(demofonts::TypefacePath("DejaVuSans-BoldOblique.ttf"), 34, "BRAKHAN  II", &small,
                                   error))
        return false;
    Canvas c(512, 128);
    // The light bar behind the name: red and blue halves, soft.
    c.Shape(20, 80, 492, 92, [](float, float) { return true; },
            [](float x, float) { return x < 256.0f ? Hex(0xE02030, 0.85f) : Hex(0x2050F0, 0.85f); });
    c.Shape(20, 80, 492, 83, [](float, float) { return true; }, [](float, float) { return Hex(0xFFFFFF, 0.35f); });
    struct Word {
        const rasterfont::TextImage* image;
        int x, y;
        Rgba top, bottom;
    };
    const Word words[2] = {{&big, (512 - big.width) / 2, 2, Hex(0xFFF6C0), Hex(0xF0A020)},
                           {&small, (512 - small.width) / 2, 84, Hex(0xFFFFFF), Hex(0xB8C8E8)}};
    for (const Word& w : words) {
        const rasterfont::TextImage& t = *w.image;
        // The outline: the coverage grown by three texels, dark; then a
        // drop of the same below right.
        for (int pass = 0; pass < 2; ++pass)
            for (int y = -4; y < t.height + 4; ++y)
                for (int x = -4; x < t.width + 4; ++x) {
                    float grown = 0.0f;
                    for (int dy = -3; dy <= 3; ++dy)
                        for (int dx = -3; dx <= 3; ++dx)
                            if (dx * dx + dy * dy <= 10) grown = std::max(grown, t.At(x + dx, y + dy));
                    if (pass == 0)
                        c.Over(w.x + x + 4, w.y + y + 4, Hex(0x000000, 0.5f), grown);
                    else
                        c.Over(w.x + x, w.y + y, Hex(0x140A04), grown);
                }
        for (int y = 0; y < t.height; ++y)
            for (int x = 0; x < t.width; ++x) {
                const float v = float(y - t.baseline / 4) / float(t.baseline);
                Rgba fill = Mix(w.top, w.bottom, v);
                if (v > 0.5f && v < 0.56f) fill = Mix(fill, Hex(0xFFFFFF), 0.5f);  // a bright crease
                c.Over(w.x + x, w.y + y, fill, t.At(x, y));
            }
    }
    *out = std::move(c);
    return true;
}

}  // namespace

std::vector<uint32_t> RoadScenePixels(int w, int h, float dusk) {
    Canvas c(w, h);
    RoadScene(c, std::clamp(dusk, 0.0f, 1.0f), 0.0f, false);
    return c.Argb();
}

std::vector<uint32_t> WithRoadTraffic(const std::vector<uint32_t>& scene, int w, int h, float travel) {
    Canvas c(w, h, scene);
    RoadTraffic(c, travel);
    return c.Argb();
}

std::vector<uint32_t> LogoPixels(int* w, int* h, std::string* error) {
    Canvas logo(1, 1);
    if (!Logo(&logo, error)) return {};
    *w = logo.W();
    *h = logo.H();
    return logo.Argb();
}

Bytes BuildMenuArtFile(std::string* error) {
    Canvas back(512, 512), load(512, 512), logo(1, 1);
    RoadScene(back, 1.0f, 0.0f, true);
    RoadScene(load, 0.0f, 0.0f, true);
    if (!Logo(&logo, error)) return {};
    ShapeFileContents contents;
    auto add = [&](const char* name, const Canvas& c) {
        contents.shapes.push_back({name, {MakeShapeImage(0x7D, c.W(), c.H(), 0, Image(c))}});
    };
    add("BACK", back);
    add("LOAD", load);
    add("LOGO", logo);
    add("BTUP", Button(Hex(0x34507E, 0.94f), Hex(0x101A34, 0.94f), Hex(0x8EA8D8), 2.0f, 0.0f));
    add("BTFO", Button(Hex(0xFFD060), Hex(0xE07010), Hex(0xFFF0B0), 2.5f, 1.0f));
    add("BTDN", Button(Hex(0xB05010), Hex(0xF09020), Hex(0xFFE0A0), 2.5f, 0.6f));
    add("BTDI", Button(Hex(0x383C48, 0.7f), Hex(0x20242C, 0.7f), Hex(0x5A606E, 0.7f), 1.5f, 0.0f));
    add("PANL", Panel());
    Bytes out;
    if (!BuildShapeFile(contents, &out, error)) return {};
    return out;
}

}  // namespace menuart
