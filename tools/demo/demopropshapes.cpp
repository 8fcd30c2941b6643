#include "tools/demo/demopropshapes.h"

#include <algorithm>
#include <cmath>

namespace demoprops {
namespace {

struct P {
    float x, y, z;
};
P operator+(P a, P b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
P operator-(P a, P b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
P operator*(P a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(P a, P b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
P Cross(P a, P b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
P Unit(P a) {
    const float l = std::sqrt(Dot(a, a));
    return l > 0.0f ? a * (1.0f / l) : P{0, 1, 0};
}
P Centroid(const std::vector<P>& poly) {
    P c{0, 0, 0};
    for (const P& p : poly) c = c + p;
    return c * (1.0f / float(poly.size()));
}

struct UV {
    float u, v;
};
// Every texture is a 4 x 4 grid of flat colours, 16 pixels a cell; the
// barrel's and the strip's give their top half (cells 0-7) to a pattern
// that repeats across. Flat cells keep their colour when filtered.
UV Cell(int index) { return {(float(index % 4) + 0.5f) / 4.0f, (float(index / 4) + 0.5f) / 4.0f}; }
constexpr float kPatternTop = 1.0f / 64.0f, kPatternBottom = 31.0f / 64.0f;

uint32_t Rgb(int r, int g, int b) {
    auto c = [](int v) { return uint32_t(std::clamp(v, 0, 255)); };
    return 0xFF000000u | c(r) << 16 | c(g) << 8 | c(b);
}

class Mesh {
public:
    // One triangle turned clockwise as seen from the side n points to.
    void Tri(P a, P b, P c, P n, UV ta, UV tb, UV tc) {
        if (Dot(Cross(b - a, c - a), n) > 0.0f) {
            std::swap(b, c);
            std::swap(tb, tc);
        }
        for (const auto& [p, t] : {std::pair{a, ta}, std::pair{b, tb}, std::pair{c, tc}})
            out.push_back({p.x, p.y, p.z, n.x, n.y, n.z, 0xFFFFFFFFu, t.u, t.v});
    }
    // A flat convex polygon facing away from a point inside the solid.
    void Face(const std::vector<P>& poly, P inside, const std::function<UV(size_t)>& uv) {
        P n{0, 0, 0};
        for (size_t i = 0; i < poly.size(); ++i) n = n + Cross(poly[i], poly[(i + 1) % poly.size()]);
        n = Unit(n);
        if (Dot(n, Centroid(poly) - inside) < 0.0f) n = n * -1.0f;
        for (size_t i = 1; i + 1 < poly.size(); ++i) Tri(poly[0], poly[i], poly[i + 1], n, uv(0), uv(i), uv(i + 1));
    }
    void Face(const std::vector<P>& poly, P inside, int cell) {
        Face(poly, inside, [cell](size_t) { return Cell(cell); });
    }
    // The convex polygon drawn out along d into a solid: its two ends in
    // capCell, its sides in sideCell.
    void Prism(const std::vector<P>& base, P d, int capCell, int sideCell) {
        const P inside = Centroid(base) + d * 0.5f;
        std::vector<P> top;
        for (const P& p : base) top.push_back(p + d);
        Face(base, inside, capCell);
        Face(top, inside, capCell);
        for (size_t i = 0; i < base.size(); ++i) {
            const size_t j = (i + 1) % base.size();
            Face({base[i], base[j], top[j], top[i]}, inside, sideCell);
        }
    }
    // A bar of square section (half its side h) from a to b.
    void Beam(P a, P b, float h, int cell) {
        const P d = b - a;
        const P up{0, 1, 0};
        P s = Cross(d, up);
        if (Dot(s, s) < 1e-8f) s = {1, 0, 0};
        s = Unit(s) * h;
        const P t = Unit(Cross(s, d)) * h;
        Prism({a + s + t, a + s - t, a - s - t, a - s + t}, d, cell, cell);
    }
    // An upright n-sided cylinder about (x, z) from y0 to y1.
    void Drum(float x, float z, float radius, float y0, float y1, int sides, int capCell, int sideCell) {
        Prism(Ring(x, z, radius, y0, sides), {0, y1 - y0, 0}, capCell, sideCell);
    }
    static std::vector<P> Ring(float x, float z, float radius, float y, int sides) {
        std::vector<P> ring;
        for (int i = 0; i < sides; ++i) {
            const float a = 6.2831853f * float(i) / float(sides);
            ring.push_back({x + radius * std::cos(a), y, z + radius * std::sin(a)});
        }
        return ring;
    }
    // Rings of the same count joined one to the next, each quad coloured by
    // cell(segment, side); the first and last rings closed.
    void Loft(const std::vector<std::vector<P>>& rings, const std::function<int(size_t, size_t)>& cell, int capCell) {
        for (size_t k = 0; k + 1 < rings.size(); ++k) {
            const P inside = (Centroid(rings[k]) + Centroid(rings[k + 1])) * 0.5f;
            const size_t n = rings[k].size();
            for (size_t i = 0; i < n; ++i) {
                const size_t j = (i + 1) % n;
                Face({rings[k][i], rings[k][j], rings[k + 1][j], rings[k + 1][i]}, inside, cell(k, i));
            }
        }
        Face(rings.front(), Centroid(rings[1]), capCell);
        Face(rings.back(), Centroid(rings[rings.size() - 2]), capCell);
    }

    std::vector<Vertex> out;
};

// ---- The helicopter ---------------------------------------------------------------------

// The game turns the rotors about these points of the helicopter's body
// frame; the model's z runs the other way.
constexpr P kMainHub{0.0f, 1.328f, 0.0f};
constexpr P kTailHub{-0.15348f, 0.24160f, -5.60369f};

enum HeliCell { kBlue, kWhite, kGlass, kSkid, kMetal, kRed, kDeepBlue };

// A cross-section of the fuselage at z, half as wide as w, from yb to yt:
// twelve points round from the top right, its corners cut off. The sides
// between them: 0 and 10 the upper corners, 1 and 9 the upper sides, 2 and 8
// the middle band, 3 and 7 the lower sides, 4 and 6 the lower corners, 5 the
// belly, 11 the roof.
std::vector<P> HullRing(float z, float w, float yb, float yt) {
    const float h = yt - yb;
    const float right[6][2] = {{0.50f, yt},           {0.90f, yt - 0.12f * h}, {1.00f, yb + 0.62f * h},
                               {1.00f, yb + 0.40f * h}, {0.88f, yb + 0.10f * h}, {0.50f, yb}};
    std::vector<P> ring;
    for (const auto& r : right) ring.push_back({r[0] * w, r[1], z});
    for (int i = 5; i >= 0; --i) ring.push_back({-right[i][0] * w, right[i][1], z});
    return ring;
}
enum HullSide { kUpperCorner, kUpperSide, kBand, kLowerSide, kLowerCorner, kBelly, kRoof };
HullSide SideOf(size_t i) {
    static const HullSide sides[12] = {kUpperCorner, kUpperSide,  kBand,      kLowerSide, kLowerCorner, kBelly,
                                       kLowerCorner, kLowerSide,  kBand,      kUpperSide, kUpperCorner, kRoof};
    return sides[i];
}

std::vector<Vertex> Helicopter() {
    Mesh m;
    // The cabin: a rounded nose at +z, its widest under the rotor, narrowing
    // into the tail boom.
    const float stations[8][4] = {{2.75f, 0.18f, -0.45f, -0.05f}, {2.45f, 0.62f, -0.72f, 0.35f},
                                  {1.95f, 0.92f, -0.84f, 0.85f},  {1.20f, 1.04f, -0.88f, 1.06f},
                                  {0.20f, 1.05f, -0.88f, 1.10f},  {-0.90f, 0.98f, -0.82f, 1.05f},
                                  {-1.70f, 0.72f, -0.50f, 0.92f}, {-2.30f, 0.34f, 0.02f, 0.72f}};
    std::vector<std::vector<P>> hull;
    for (const auto& s : stations) hull.push_back(HullRing(s[0], s[1], s[2], s[3]));
    // The glass wraps round the front: the windscreen over the nose, then
    // the side windows, each row down reaching one segment further back.
    m.Loft(hull,
           [](size_t k, size_t i) {
               const HullSide s = SideOf(i);
               if (s == kBand) return int(kWhite);
               if ((s == kRoof && k < 2) || (s == kUpperCorner && k < 3) || (s == kUpperSide && k < 4)) return int(kGlass);
               return int(s == kBelly ? kDeepBlue : kBlue);
           },
           kBlue);
    // The tail boom, thin at its end where the tail rotor turns beside it.
    m.Loft({HullRing(-1.90f, 0.30f, 0.02f, 0.66f), HullRing(-4.60f, 0.11f, 0.14f, 0.43f),
            HullRing(-5.95f, 0.085f, 0.17f, 0.40f)},
           [](size_t, size_t i) { return int(SideOf(i) == kBand ? kWhite : kBlue); }, kBlue);
    // The fin swept back over the boom's end, the tail plane ahead of it.
    m.Prism({{-0.035f, 0.30f, -5.25f}, {-0.035f, 0.30f, -5.98f}, {-0.035f, 1.40f, -6.18f}, {-0.035f, 1.40f, -5.88f}},
            {0.07f, 0, 0}, kBlue, kBlue);
    m.Prism({{-0.72f, 0.25f, -4.45f}, {0.72f, 0.25f, -4.45f}, {0.72f, 0.25f, -4.72f}, {-0.72f, 0.25f, -4.72f}},
            {0, 0.04f, 0}, kBlue, kBlue);
    // The gearbox the tail rotor turns on.
    m.Beam({0.0f, kTailHub.y, kTailHub.z}, {kTailHub.x + 0.03f, kTailHub.y, kTailHub.z}, 0.045f, kMetal);
    // The engine cowling on the roof and the mast up to the rotor's hub.
    m.Prism({{-0.42f, 0.85f, 0.55f}, {0.42f, 0.85f, 0.55f}, {0.48f, 1.12f, 0.55f}, {0.30f, 1.22f, 0.55f},
             {-0.30f, 1.22f, 0.55f}, {-0.48f, 1.12f, 0.55f}},
            {0, 0, -1.95f}, kBlue, kBlue);
    m.Drum(kMainHub.x, kMainHub.z, 0.09f, 1.15f, kMainHub.y - 0.03f, 8, kMetal, kMetal);
    // Red beacons on the cowling and the fin, a searchlight under the nose.
    m.Drum(0.0f, -1.15f, 0.07f, 1.20f, 1.25f, 6, kRed, kRed);  // under the blades
    m.Drum(0.0f, -6.03f, 0.05f, 1.39f, 1.46f, 6, kRed, kRed);
    m.Drum(0.0f, 1.90f, 0.12f, -0.95f, -0.80f, 8, kMetal, kMetal);
    // The skids on their struts, turned up at the front.
    for (float side : {-1.0f, 1.0f}) {
        const float x = 0.85f * side, y = -1.045f;
        m.Beam({x, y, -1.45f}, {x, y, 1.55f}, 0.04f, kSkid);
        m.Beam({x, y, 1.55f}, {x, -0.88f, 1.85f}, 0.04f, kSkid);
        for (float z : {0.95f, -0.85f}) m.Beam({x, y, z}, {0.55f * side, -0.72f, z}, 0.035f, kSkid);
    }
    return m.out;
}

uint32_t HelicopterTexel(int x, int y) {
    static const uint32_t cells[16] = {
        Rgb(44, 70, 168),  Rgb(240, 242, 246), Rgb(28, 36, 52), Rgb(34, 34, 38),   Rgb(140, 144, 150), Rgb(236, 28, 24),
        Rgb(30, 48, 120),  Rgb(44, 70, 168),   Rgb(44, 70, 168), Rgb(44, 70, 168), Rgb(44, 70, 168),   Rgb(44, 70, 168),
        Rgb(44, 70, 168),  Rgb(44, 70, 168),   Rgb(44, 70, 168), Rgb(44, 70, 168)};
    uint32_t c = cells[(y / 16) * 4 + x / 16];
    // A pale streak across the glass: it reads as glass from afar.
    if ((y / 16) * 4 + x / 16 == kGlass && ((x % 16) + (y % 16)) % 16 < 3) c = Rgb(70, 84, 104);
    return c;
}

// The rotors: dark blades with light tips, turning about the game's pivots.
enum RotorCell { kBlade, kHub, kTip };

std::vector<Vertex> MainRotor() {
    Mesh m;
    const P c = kMainHub;
    m.Drum(c.x, c.z, 0.20f, c.y - 0.06f, c.y + 0.06f, 8, kHub, kHub);
    // Four blades: two would be seen end on, a thin line, from half the
    // angles the chase camera meets them at.
    for (int k = 0; k < 4; ++k) {
        const P along = k % 2 ? P{0, 0, k < 2 ? 1.0f : -1.0f} : P{k < 2 ? 1.0f : -1.0f, 0, 0};
        const P across = Cross(P{0, 1, 0}, along) * 0.16f;
        auto blade = [&](float r0, float r1, int cell) {
            const P a = c + along * r0 - P{0, 0.02f, 0};
            m.Prism({a - across, a + across, a + across + P{0, 0.04f, 0}, a - across + P{0, 0.04f, 0}}, along * (r1 - r0),
                    cell, cell);
        };
        blade(0.15f, 4.25f, kBlade);
        blade(4.25f, 4.55f, kTip);
    }
    return m.out;
}

std::vector<Vertex> TailRotor() {
    Mesh m;
    const P c = kTailHub;
    std::vector<P> hub;
    for (int i = 0; i < 8; ++i) {
        const float a = 6.2831853f * float(i) / 8.0f;
        hub.push_back({c.x - 0.055f, c.y + 0.07f * std::cos(a), c.z + 0.07f * std::sin(a)});
    }
    m.Prism(hub, {0.11f, 0, 0}, kHub, kHub);
    for (float side : {-1.0f, 1.0f}) {
        auto blade = [&](float r0, float r1, int cell) {
            const float y0 = c.y + side * r0, y1 = c.y + side * r1;
            m.Prism({{c.x - 0.019f, y0, c.z - 0.065f}, {c.x + 0.019f, y0, c.z - 0.065f}, {c.x + 0.019f, y0, c.z + 0.065f},
                     {c.x - 0.019f, y0, c.z + 0.065f}},
                    {0, y1 - y0, 0}, cell, cell);
        };
        blade(0.05f, 0.60f, kBlade);
        blade(0.60f, 0.68f, kTip);
    }
    return m.out;
}

uint32_t RotorTexel(int x, int y) {
    switch ((y / 16) * 4 + x / 16) {
    case kHub: return Rgb(24, 24, 26);
    case kTip: return Rgb(236, 204, 40);
    default: return Rgb(70, 72, 76);
    }
}

// ---- The barrels and the spike strips ---------------------------------------------------

// A hazard pattern: diagonal stripes of the two colours, 8 pixels wide.
uint32_t Stripes(int x, int y, uint32_t a, uint32_t b) { return ((x + y) / 8) % 2 ? b : a; }

enum BarrelCell { kHoop = 8, kLid, kOrange };
constexpr int kBarrelSides = 10;

// An orange drum with a band of black and orange stripes round its middle
// and dark hoops above and below it and at its rims.
std::vector<Vertex> Barrel() {
    Mesh m;
    constexpr float kHalfHeight = 0.45f, kRadius = 0.28f, kHoopRadius = 0.30f;
    const std::vector<P> bottom = Mesh::Ring(0, 0, kRadius, -kHalfHeight, kBarrelSides);
    const P inside{0, 0, 0};
    auto v = [&](float y) { return kPatternTop + (kHalfHeight - y) / (2 * kHalfHeight) * (kPatternBottom - kPatternTop); };
    for (int i = 0; i < kBarrelSides; ++i) {
        const P a = bottom[size_t(i)], b = bottom[size_t((i + 1) % kBarrelSides)];
        const P up{0, 2 * kHalfHeight, 0};
        // The pattern goes twice round.
        const float u0 = 2.0f * float(i) / kBarrelSides, u1 = 2.0f * float(i + 1) / kBarrelSides;
        const UV uv[4] = {{u0, v(-kHalfHeight)}, {u1, v(-kHalfHeight)}, {u1, v(kHalfHeight)}, {u0, v(kHalfHeight)}};
        m.Face({a, b, b + up, a + up}, inside, [&](size_t k) { return uv[k]; });
    }
    m.Face(bottom, inside, kLid);
    std::vector<P> top;
    for (const P& p : bottom) top.push_back(p + P{0, 2 * kHalfHeight, 0});
    m.Face(top, inside, kLid);
    for (const auto& [y0, y1] : {std::pair{-0.45f, -0.41f}, std::pair{-0.22f, -0.16f}, std::pair{0.16f, 0.22f},
                                 std::pair{0.41f, 0.45f}})
        m.Drum(0, 0, kHoopRadius, y0, y1, kBarrelSides, kHoop, kHoop);
    return m.out;
}

uint32_t BarrelTexel(int x, int y) {
    const uint32_t orange = Rgb(250, 110, 16), black = Rgb(22, 22, 22);
    if (y < 32) return (y >= 10 && y < 22) ? Stripes(x, y, orange, black) : orange;
    switch ((y / 16) * 4 + x / 16) {
    case kHoop: return black;
    case kLid: return Rgb(60, 56, 52);
    default: return orange;
    }
}

enum StripCell { kEdge = 8, kSpike };

// A low strip, yellow and black stripes on top, with three rows of steel
// spikes along it.
std::vector<Vertex> SpikeStrip() {
    Mesh m;
    constexpr float kLength = 1.98f, kWidth = 0.28f, kFoot = -0.05f, kDeck = -0.012f, kTop = 0.048f;
    const P inside{0, (kFoot + kDeck) / 2, 0};
    auto uv = [&](P p) {
        return UV{(p.x + kLength) / 1.0f, kPatternTop + (p.z + kWidth) / (2 * kWidth) * (kPatternBottom - kPatternTop)};
    };
    const std::vector<P> deck = {{-kLength, kDeck, -kWidth}, {kLength, kDeck, -kWidth}, {kLength, kDeck, kWidth},
                                 {-kLength, kDeck, kWidth}};
    m.Face(deck, inside, [&](size_t k) { return uv(deck[k]); });
    std::vector<P> foot;
    for (const P& p : deck) foot.push_back({p.x, kFoot, p.z});
    m.Face(foot, inside, kEdge);
    // The long sides striped as the top: low down they are what a car's
    // driver sees of it.
    for (size_t i = 0; i < 4; ++i) {
        const size_t j = (i + 1) % 4;
        const std::vector<P> side = {foot[i], foot[j], deck[j], deck[i]};
        if (i % 2) {
            m.Face(side, inside, kEdge);
        } else {
            m.Face(side, inside, [&](size_t k) {
                return UV{(side[k].x + kLength) / 1.0f, side[k].y == kDeck ? kPatternTop : kPatternBottom};
            });
        }
    }
    constexpr int kSpikes = 25;
    constexpr float kStep = 2 * 1.85f / (kSpikes - 1), kBase = 0.03f;
    for (int row = 0; row < 3; ++row) {
        const float z = 0.16f * float(row - 1), shift = row == 1 ? kStep / 2 : 0.0f;
        for (int k = 0; k < kSpikes - (row == 1 ? 1 : 0); ++k) {
            const float x = -1.85f + kStep * float(k) + shift;
            const P tip{x, kTop, z};
            const P corners[4] = {{x - kBase, kDeck, z - kBase}, {x + kBase, kDeck, z - kBase},
                                  {x + kBase, kDeck, z + kBase}, {x - kBase, kDeck, z + kBase}};
            const P centre{x, kDeck + 0.01f, z};
            for (int i = 0; i < 4; ++i) m.Face({corners[i], corners[(i + 1) % 4], tip}, centre, kSpike);
        }
    }
    return m.out;
}

uint32_t SpikeStripTexel(int x, int y) {
    if (y < 32) return Stripes(x, y, Rgb(240, 196, 20), Rgb(20, 20, 20));
    return (y / 16) * 4 + x / 16 == kSpike ? Rgb(170, 172, 180) : Rgb(26, 26, 26);
}

}  // namespace

std::vector<Vertex> PoliceModel(const std::string& model) {
    if (model == "police_heli") return Helicopter();
    if (model == "heli_rotor") return MainRotor();
    if (model == "heli_tail") return TailRotor();
    if (model == "police_barrel") return Barrel();
    if (model == "spike_strip") return SpikeStrip();
    return {};
}

std::function<uint32_t(int, int)> PoliceTexture(const std::string& shape) {
    if (shape == "heli") return HelicopterTexel;
    if (shape == "rotr") return RotorTexel;
    if (shape == "brl0") return BarrelTexel;
    if (shape == "spk0") return SpikeStripTexel;
    return {};
}

}  // namespace demoprops
