#include "tools/demo/democar.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#include "tools/demo/democarini.h"
#include "tools/demo/demolamps.h"
#include "tools/demo/demomodel.h"
#include "tools/formats/elfobject.h"
#include "tools/formats/lightglowdat.h"
#include "tools/formats/model.h"
#include "tools/formats/rendermethod.h"
#include "tools/formats/shape.h"
#include "tools/formats/viv.h"

namespace democar {
namespace {

using demomodel::Vertex;
using V3 = std::array<float, 3>;

V3 Sub(const V3& a, const V3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
V3 Cross(const V3& a, const V3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float Dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A triangle facing along the normal: clockwise as seen from that side, the
// demo method's front face.
void Tri(std::vector<Vertex>& out, V3 a, V3 b, V3 c, const V3& n, uint32_t colour) {
    if (Dot(Cross(Sub(b, a), Sub(c, a)), n) > 0) std::swap(b, c);
    const float uv[3][2] = {{0, 0}, {1, 0}, {0, 1}};
    const V3* p[3] = {&a, &b, &c};
    for (int i = 0; i < 3; ++i)
        out.push_back({(*p[i])[0], (*p[i])[1], (*p[i])[2], n[0], n[1], n[2], colour, uv[i][0], uv[i][1]});
}

void Quad(std::vector<Vertex>& out, const V3& a, const V3& b, const V3& c, const V3& d, const V3& n, uint32_t colour) {
    Tri(out, a, b, c, n, colour);
    Tri(out, a, c, d, n, colour);
}

// An axis-aligned box; faces listed in `faces` (bits: +x -x +y -y +z -z).
void Box(std::vector<Vertex>& out, const V3& lo, const V3& hi, uint32_t colour, int faces = 0x3F) {
    const float x0 = lo[0], y0 = lo[1], z0 = lo[2], x1 = hi[0], y1 = hi[1], z1 = hi[2];
    if (faces & 1) Quad(out, {x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1}, {1, 0, 0}, colour);
    if (faces & 2) Quad(out, {x0, y0, z0}, {x0, y1, z0}, {x0, y1, z1}, {x0, y0, z1}, {-1, 0, 0}, colour);
    if (faces & 4) Quad(out, {x0, y1, z0}, {x1, y1, z0}, {x1, y1, z1}, {x0, y1, z1}, {0, 1, 0}, colour);
    if (faces & 8) Quad(out, {x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}, {0, -1, 0}, colour);
    if (faces & 16) Quad(out, {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}, {0, 0, 1}, colour);
    if (faces & 32) Quad(out, {x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0}, {0, 0, -1}, colour);
}

// A flat polygon (a fan from its first corner) facing the side `out`
// points to; its texture coordinates map length to u and height to v
// through `uv`.
struct BodyMap {
    float halfLength, sill, roof;
    float U(float z) const { return 0.5f + 0.5f * z / halfLength; }
    float V(float y) const { return 1.0f - (y - sill) / (roof - sill); }
};
void Face(std::vector<Vertex>& out, const std::vector<V3>& corners, const V3& outward, uint32_t colour, const BodyMap& map) {
    if (corners.size() < 3) return;
    V3 n = Cross(Sub(corners[1], corners[0]), Sub(corners[2], corners[0]));
    const float len = std::sqrt(Dot(n, n));
    if (len <= 0.0f) return;
    if (Dot(n, outward) < 0) n = {-n[0], -n[1], -n[2]};
    n = {n[0] / len, n[1] / len, n[2] / len};
    for (size_t i = 1; i + 1 < corners.size(); ++i) {
        const size_t from = out.size();
        Tri(out, corners[0], corners[i], corners[i + 1], n, colour);
        for (size_t k = from; k < out.size(); ++k) out[k].u = map.U(out[k].z), out[k].v = map.V(out[k].y);
    }
}

// A round wheel turning about x, textured from the wheel picture: each face
// shows the rim and the tyre's side wall (the disc in the texture's left
// half), the tread the grooved band of its right half.
void Wheel(std::vector<Vertex>& out, const V3& c, float radius, float halfWidth, uint32_t tyre, uint32_t hub) {
    constexpr int kSides = 18;
    const float pi = 3.14159265f;
    auto at = [&](int k, float x) {
        const float a = 2.0f * pi * float(k) / kSides;
        return V3{x, c[1] + radius * std::cos(a), c[2] + radius * std::sin(a)};
    };
    const float out1 = c[0] + halfWidth, out0 = c[0] - halfWidth;
    for (int k = 0; k < kSides; ++k) {
        const float a = 2.0f * pi * (float(k) + 0.5f) / kSides;
        size_t from = out.size();
        Quad(out, at(k, out0), at(k + 1, out0), at(k + 1, out1), at(k, out1), {0, std::cos(a), std::sin(a)}, tyre);
        for (size_t i = from; i < out.size(); ++i) {
            Vertex& p = out[i];
            p.u = p.x > c[0] ? 0.95f : 0.55f;
            // The step round the wheel, the same turn for both ends of a quad.
            const float step = std::atan2(p.z - c[2], p.y - c[1]) / (2.0f * pi) * kSides;
            float rounded = std::round(step);
            if (rounded < float(k) - 0.5f) rounded += kSides;
            p.v = rounded / kSides;
        }
        for (float x : {out1, out0}) {
            from = out.size();
            Tri(out, {x, c[1], c[2]}, at(k, x), at(k + 1, x), {x > c[0] ? 1.0f : -1.0f, 0, 0}, hub);
            for (size_t i = from; i < out.size(); ++i) {
                Vertex& p = out[i];
                p.u = 0.25f + 0.235f * (p.y - c[1]) / radius;
                p.v = 0.5f + 0.47f * (p.z - c[2]) / radius;
            }
        }
    }
}

// Mirrors x and keeps every triangle facing out.
void Mirror(std::vector<Vertex>& v) {
    for (Vertex& p : v) {
        p.x = -p.x;
        p.nx = -p.nx;
    }
    for (size_t i = 0; i + 2 < v.size(); i += 3) std::swap(v[i + 1], v[i + 2]);
}

Bytes Pixels(uint32_t light, uint32_t dark, bool checked) {
    Bytes pixels;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) PutU32LE(pixels, (checked && ((x ^ y) & 4)) ? dark : light);
    return pixels;
}

ShapeEntry Image(const std::string& name, uint32_t light, uint32_t dark, bool checked) {
    ShapeEntry e;
    e.name = name;
    e.chain.push_back(MakeShapeImage(0x7D, 8, 8, 0, Pixels(light, dark, checked)));
    return e;
}

Bytes ShapeFile(const std::vector<ShapeEntry>& shapes) {
    ShapeFileContents contents;
    contents.shapes = shapes;
    Bytes out;
    return BuildShapeFile(contents, &out) ? out : Bytes{};
}

// Texture colours the model's own shapes carry (the car and skin files
// replace them when the car is drawn).
// Wheels and tyres take their look from the wheel picture (WheelImage).
constexpr uint32_t kTyre = 0xFFFFFFFFu, kHub = 0xFFFFFFFFu;
// Tinted and see-through: the driver and the cabin show behind it.
constexpr uint32_t kGlass = 0x58304860u;
constexpr uint32_t kHeadLamp = 0xFFFFF4C0u, kTailLamp = 0xFFE01010u, kInterior = 0xFF303030u;
constexpr uint32_t kLampHousing = 0xFF101010u;
// The lamp texture: head-lamp colour in its left half, tail-lamp red in its
// right half; a lens samples the middle of its half.
constexpr float kHeadLampU = 0.25f, kTailLampU = 0.75f;

uint32_t Grey(int level) {
    const uint32_t g = uint32_t(std::clamp(level, 0, 255));
    return 0xFF000000u | g << 16 | g << 8 | g;
}

// The wheel picture, 64 x 32: the left half a wheel's face (a five-spoke
// silver rim in a tyre's side wall), the right half the tread's blocks.
ShapeEntry WheelImage() {
    ShapeEntry e;
    e.name = "whel";
    Bytes pixels;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            uint32_t c;
            if (x < 32) {
                const float dx = (float(x) + 0.5f - 16.0f) / 15.5f, dy = (float(y) + 0.5f - 16.0f) / 15.5f;
                const float d = std::sqrt(dx * dx + dy * dy), a = std::atan2(dy, dx);
                const float spoke = std::cos(5.0f * a);  // 1 on a spoke's middle
                if (d < 0.14f) c = Grey(215);
                else if (d < 0.2f) c = Grey(120);
                else if (d < 0.58f) c = spoke > 0.45f ? Grey(int(170 + 50 * (1.0f - d))) : Grey(38);
                else if (d < 0.66f) c = Grey(int(200 - 60 * std::fabs(d - 0.62f) / 0.04f));
                else if (d < 0.7f) c = Grey(70);
                else c = Grey(d > 0.84f && d < 0.87f ? 58 : 34);
            } else {
                // Blocks two grooves across, staggered row by row.
                const int across = x - 32, row = y / 3;
                const bool groove = across % 11 == 0 || (y % 3 == 0 && ((across + row * 5) % 11) < 6);
                c = groove ? Grey(14) : Grey(40);
            }
            PutU32LE(pixels, c);
        }
    e.chain.push_back(MakeShapeImage(0x7D, 64, 32, 0, pixels));
    return e;
}

ShapeEntry LampImage() {
    ShapeEntry e;
    e.name = "lite";
    Bytes pixels;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) PutU32LE(pixels, x < 4 ? kHeadLamp : kTailLamp);
    e.chain.push_back(MakeShapeImage(0x7D, 8, 8, 0, pixels));
    return e;
}

// Where the hood and the trunk lid are hinged: along x at the deck's top, at
// the cabin's edges.
struct PanelHinges {
    float y, hoodZ, trunkZ;
};
PanelHinges HingesOf(const CarSize& s) {
    return {s.height * 0.55f, -s.halfLength * 0.55f, s.halfLength * 0.25f};
}

// Where the body crumples: cut across at a share of the half width and
// along at a share of the half length into nine regions. Each outer region
// follows the bone its damage zones' animations move (DamageDents); the
// middle one, the cabin floor, stays on the root.
constexpr float kDentSideAt = 0.5f, kDentEndAt = 0.6f;


// The bone a vertex of the body at (x, z) follows (a vertex on a cut stays
// with the middle).
const char* DentBone(const CarSize& s, float x, float z) {
    const float e = 1e-4f;
    const int across = x < -kDentSideAt * s.halfWidth - e ? 0 : x > kDentSideAt * s.halfWidth + e ? 2 : 1;
    const int along = z < -kDentEndAt * s.halfLength - e ? 0 : z > kDentEndAt * s.halfLength + e ? 2 : 1;
    static const char* const kBones[3][3] = {
        {"Root.LIGHT_HEAD_LEFT1", "Root.BUMPER_FRONT", "Root.LIGHT_HEAD_RIGHT1"},
        {"Root.DOOR_FRONT_LEFT", "Root.Root", "Root.DOOR_FRONT_RIGHT"},
        {"Root.LIGHT_TAIL_LEFT1", "Root.BUMPER_REAR", "Root.LIGHT_TAIL_RIGHT1"}};
    return kBones[along][across];
}

struct PartGeometry {
    std::string name;
    std::string group;  // texture group (a shape of 4 characters)
    std::vector<Vertex> vertices;
    std::string bone = "Root.Root";  // the bone a skinned model binds it to
    bool dents = false;              // each vertex follows its region's bone instead (DentBone)
    std::vector<Vertex> trim;        // of the same group, drawn without the reflection
};

std::vector<PartGeometry> Parts(const std::string& car) {
    const CarSize s = SizeOf(car);
    const float w = s.halfWidth, h = s.height, l = s.halfLength, r = s.wheelRadius;
    // The front is -z: the way the car drives once its body is turned into
    // the level frame, and where the damage zones and the hood are.
    const float sill = r * 0.6f, belt = HingesOf(s).y;
    const float cabinFront = HingesOf(s).hoodZ, cabinBack = HingesOf(s).trunkZ, cabinW = w * 0.85f;
    // The wheels stand a little proud of the body's sides.
    const float wheelHalf = 0.11f, wheelX = w - wheelHalf + 0.04f, wheelZ = l * 0.68f;
    // The lamps: a pair at each end, their left edges at lampX, tops at lampY.
    const float lampW = w * 0.28f, lampY = belt - 0.12f;
    const float lampX[2] = {-w + 0.06f, w - 0.06f - lampW};
    std::vector<PartGeometry> parts;
    auto add = [&](const char* name, const char* group) -> std::vector<Vertex>& {
        PartGeometry part;
        part.name = name;
        part.group = group;
        parts.push_back(part);
        return parts.back().vertices;
    };
    const uint32_t white = 0xFFFFFFFFu;
    // Stations along the car, front to back, with the deck's height at
    // each: the bonnet falls to the nose, the boot a little to the tail.
    // The dent cuts and the cabin's ends are stations, so every face lies
    // inside one dent region.
    const PanelHinges hinges = HingesOf(s);
    const float cutZ = kDentEndAt * l, cutX = kDentSideAt * w;
    struct Station {
        float z, top;
    };
    const Station stations[] = {{-l, belt - 0.07f},        {-0.8f * l, belt - 0.02f}, {-cutZ, belt},
                                {cabinFront, belt},        {cabinBack, belt},         {cutZ, belt},
                                {0.8f * l, belt - 0.01f},  {l, belt - 0.04f}};
    constexpr int kStations = int(sizeof(stations) / sizeof(stations[0]));
    auto deckAt = [&](float z) {
        for (int i = 0; i + 1 < kStations; ++i)
            if (z <= stations[i + 1].z) {
                const float t = (z - stations[i].z) / (stations[i + 1].z - stations[i].z);
                return stations[i].top + t * (stations[i + 1].top - stations[i].top);
            }
        return stations[kStations - 1].top;
    };
    // The shoulder: the sides rise straight to it, then bevel in to the deck.
    const float bevelIn = 0.06f, bevelDown = 0.07f;
    const BodyMap map{l, sill, h};
    {
        auto& v = add("GEOM_BODY", "skin");
        parts.back().dents = true;
        auto& trim = parts.back().trim;
        for (int i = 0; i + 1 < kStations; ++i) {
            const Station a = stations[i], b = stations[i + 1];
            for (float side : {-1.0f, 1.0f}) {
                const float x = side * w, xi = side * (w - bevelIn);
                Face(v, {{x, sill, a.z}, {x, a.top - bevelDown, a.z}, {x, b.top - bevelDown, b.z}, {x, sill, b.z}},
                     {side, 0, 0}, white, map);
                Face(v, {{x, a.top - bevelDown, a.z}, {xi, a.top, a.z}, {xi, b.top, b.z}, {x, b.top - bevelDown, b.z}},
                     {side, 1, 0}, white, map);
            }
            // The deck, cut across at the dent cuts; dark where the cabin's
            // floor shows through the glass.
            const bool cabinFloor = a.z >= cabinFront && b.z <= cabinBack;
            const float xs[] = {-(w - bevelIn), -cutX, cutX, w - bevelIn};
            for (int j = 0; j < 3; ++j)
                Face(cabinFloor ? trim : v, {{xs[j], a.top, a.z}, {xs[j + 1], a.top, a.z}, {xs[j + 1], b.top, b.z}, {xs[j], b.top, b.z}},
                     {0, 1, 0}, cabinFloor ? kInterior : white, map);
            Face(v, {{-w, sill, a.z}, {w, sill, a.z}, {w, sill, b.z}, {-w, sill, b.z}}, {0, -1, 0}, white, map);
        }
        // The nose and the tail, cut like the deck.
        for (const Station& e : {stations[0], stations[kStations - 1]}) {
            const float out = e.z < 0 ? -1.0f : 1.0f, shoulder = e.top - bevelDown;
            for (float side : {-1.0f, 1.0f}) {
                Face(v, {{side * w, sill, e.z}, {side * cutX, sill, e.z}, {side * cutX, e.top, e.z},
                         {side * (w - bevelIn), e.top, e.z}, {side * w, shoulder, e.z}},
                     {0, 0, out}, white, map);
            }
            Face(v, {{-cutX, sill, e.z}, {cutX, sill, e.z}, {cutX, e.top, e.z}, {-cutX, e.top, e.z}}, {0, 0, out}, white, map);
            // A dark bumper across the foot of each end and a grille between
            // the head lamps.
            const float o = out * 0.03f;
            Box(trim, {-w + 0.02f, sill - 0.02f, out < 0 ? e.z + o : e.z - 0.01f},
                {w - 0.02f, sill + 0.11f, out < 0 ? e.z + 0.01f : e.z + o}, kLampHousing, out < 0 ? 0x2F : 0x1F);
            if (out < 0)
                Box(trim, {lampX[0] + lampW + 0.05f, lampY - 0.09f, e.z - 0.006f}, {lampX[1] - 0.05f, lampY - 0.01f, e.z},
                    kLampHousing, 0x20);
        }
        // Dark lamp housings a little larger than the lenses: the lenses add
        // their light to what lies behind them, and over bare paint a red
        // lens on a blue or white car showed pink or white. Trim: they
        // reflect nothing either (the sky in them showed through as pink).
        const float rim = 0.015f;
        for (float x0 : lampX) {
            const float x1 = x0 + lampW + rim, y0 = lampY - 0.1f - rim, y1 = lampY + rim;
            Box(trim, {x0 - rim, y0, -l - 0.01f}, {x1, y1, -l}, kLampHousing, 0x20);
            Box(trim, {x0 - rim, y0, l}, {x1, y1, l + 0.01f}, kLampHousing, 0x10);
        }
        // Wheel arches: a dark disc on each side behind each wheel, a little
        // larger than the tyre, down to the sill.
        for (float side : {-1.0f, 1.0f})
            for (float wz : {-wheelZ, wheelZ}) {
                const float R = r * 1.16f, x = side * (w + 0.004f), pi = 3.14159265f;
                const float below = std::asin(std::min(1.0f, (r - sill) / R));
                std::vector<V3> arch = {{x, r, wz}};
                constexpr int kSteps = 12;
                for (int k = 0; k <= kSteps; ++k) {
                    const float a = -below + (pi + 2.0f * below) * float(k) / kSteps;
                    arch.push_back({x, r + R * std::sin(a), wz + R * std::cos(a)});
                }
                for (size_t k = 1; k + 1 < arch.size(); ++k)
                    Face(trim, {arch[0], arch[k], arch[k + 1]}, {side, 0, 0}, kLampHousing, map);
            }
        // The cabin: raked screens front and back, a narrower roof, pillars
        // framing the glass.
        const float roofW = cabinW - 0.1f, roofFront = cabinFront + 0.5f * (h - belt) + 0.1f,
                    roofBack = cabinBack - 0.35f * (h - belt), roofT = 0.04f;
        const V3 bl0 = {-cabinW, belt, cabinFront}, br0 = {cabinW, belt, cabinFront};
        const V3 bl1 = {-cabinW, belt, cabinBack}, br1 = {cabinW, belt, cabinBack};
        const V3 tl0 = {-roofW, h - roofT, roofFront}, tr0 = {roofW, h - roofT, roofFront};
        const V3 tl1 = {-roofW, h - roofT, roofBack}, tr1 = {roofW, h - roofT, roofBack};
        Face(v, {{-roofW, h, roofFront}, {roofW, h, roofFront}, {roofW, h, roofBack}, {-roofW, h, roofBack}}, {0, 1, 0}, white, map);
        Face(v, {tl0, tr0, {roofW, h, roofFront}, {-roofW, h, roofFront}}, {0, 0.3f, -1}, white, map);
        Face(v, {tl1, tr1, {roofW, h, roofBack}, {-roofW, h, roofBack}}, {0, 0.3f, 1}, white, map);
        for (float side : {-1.0f, 1.0f})
            Face(v, {{side * roofW, h - roofT, roofFront}, {side * roofW, h, roofFront}, {side * roofW, h, roofBack},
                     {side * roofW, h - roofT, roofBack}},
                 {side, 0, 0}, white, map);
        // A pillar: a strip along the edge a-b, `width` into the face whose
        // inward direction is `in`, standing `lift` off it.
        auto lerp = [](const V3& a, const V3& b, float t) {
            return V3{a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), a[2] + t * (b[2] - a[2])};
        };
        auto pillar = [&](const V3& a, const V3& b, const V3& in, const V3& outward, float width) {
            const float lift = 0.012f;
            const float ol = std::sqrt(Dot(outward, outward));
            const V3 o = {outward[0] / ol * lift, outward[1] / ol * lift, outward[2] / ol * lift};
            auto at = [&](const V3& p, float k) {
                return V3{p[0] + in[0] * k + o[0], p[1] + in[1] * k + o[1], p[2] + in[2] * k + o[2]};
            };
            Face(v, {at(a, 0), at(b, 0), at(b, width), at(a, width)}, outward, white, map);
        };
        auto unit = [](const V3& a) {
            const float n = std::sqrt(Dot(a, a));
            return V3{a[0] / n, a[1] / n, a[2] / n};
        };
        const float pw = 0.08f;
        for (float side : {-1.0f, 1.0f}) {
            const V3 b0 = side < 0 ? bl0 : br0, t0 = side < 0 ? tl0 : tr0, b1 = side < 0 ? bl1 : br1, t1 = side < 0 ? tl1 : tr1;
            const V3 sideOut = unit(Cross(Sub(t0, b0), Sub(b1, b0)));
            const V3 sideN = Dot(sideOut, V3{side, 0, 0}) > 0 ? sideOut : V3{-sideOut[0], -sideOut[1], -sideOut[2]};
            // The screens' edges seen from the side and from the front.
            pillar(b0, t0, {0, 0, 1}, sideN, pw);
            pillar(b1, t1, {0, 0, -1}, sideN, pw * 1.6f);
            pillar(b0, t0, {-side, 0, 0}, {side * 0.3f, 0.3f, -1}, pw);
            pillar(b1, t1, {-side, 0, 0}, {side * 0.3f, 0.3f, 1}, pw);
            // The middle pillar and the sill under the side windows.
            const V3 mb = lerp(b0, b1, 0.5f), mt = lerp(t0, t1, 0.5f);
            pillar(mb, mt, {0, 0, 1}, sideN, pw * 0.8f);
            pillar(b0, b1, {0, 1, 0}, sideN, 0.03f);
        }
    }
    const V3 wheels[4] = {{-wheelX, r, -wheelZ}, {wheelX, r, -wheelZ}, {-wheelX, r, wheelZ}, {wheelX, r, wheelZ}};
    const char* wheelNames[4] = {"GEOM_WHEEL_FRONT_LEFT", "GEOM_WHEEL_FRONT_RIGHT", "GEOM_WHEEL_REAR_LEFT",
                                 "GEOM_WHEEL_REAR_RIGHT"};
    const char* wheelBones[4] = {"Root.WHEEL_FRONT_LEFT", "Root.WHEEL_FRONT_RIGHT", "Root.WHEEL_REAR_LEFT",
                                 "Root.WHEEL_REAR_RIGHT"};
    for (int i = 0; i < 4; ++i) {
        Wheel(add(wheelNames[i], "whel"), wheels[i], r, wheelHalf, kTyre, kHub);
        parts.back().bone = wheelBones[i];
    }
    {
        auto& v = add("GEOM_WINDOWS_ALPHA_TRANS", "glas");
        parts.back().dents = true;
        // The cabin's screens and side windows, a little inside the
        // pillars: never in their plane.
        const float roofW = cabinW - 0.1f, roofFront = cabinFront + 0.5f * (h - belt) + 0.1f,
                    roofBack = cabinBack - 0.35f * (h - belt), top = h - 0.04f;
        const BodyMap map{l, sill, h};
        const V3 bl0 = {-cabinW, belt, cabinFront}, br0 = {cabinW, belt, cabinFront};
        const V3 bl1 = {-cabinW, belt, cabinBack}, br1 = {cabinW, belt, cabinBack};
        const V3 tl0 = {-roofW, top, roofFront}, tr0 = {roofW, top, roofFront};
        const V3 tl1 = {-roofW, top, roofBack}, tr1 = {roofW, top, roofBack};
        Face(v, {bl0, br0, tr0, tl0}, {0, 0.3f, -1}, white, map);
        Face(v, {bl1, br1, tr1, tl1}, {0, 0.3f, 1}, white, map);
        Face(v, {bl0, bl1, tl1, tl0}, {-1, 0, 0}, white, map);
        Face(v, {br0, br1, tr1, tr0}, {1, 0, 0}, white, map);
    }
    {
        auto& v = add("GEOM_LIGHTS_ALPHA_ADD", "lite");
        parts.back().dents = true;
        // Each lens takes its colour from its half of the lamp texture: lit
        // by the scene, a white texel under a red vertex came out pink.
        auto lens = [&](const V3& lo, const V3& hi, uint32_t colour, int face, float u) {
            const size_t from = v.size();
            Box(v, lo, hi, colour, face);
            for (size_t i = from; i < v.size(); ++i) v[i].u = u, v[i].v = 0.5f;
        };
        for (float x0 : lampX) {
            lens({x0, lampY - 0.1f, -l - 0.02f}, {x0 + lampW, lampY, -l}, kHeadLamp, 0x20, kHeadLampU);
            lens({x0, lampY - 0.1f, l}, {x0 + lampW, lampY, l + 0.02f}, kTailLamp, 0x10, kTailLampU);
        }
    }
    {
        auto& v = add("GEOM_STEERINGWHEEL", "whel");
        Wheel(v, SteeringWheelCentre(car), kSteeringWheelRadius, 0.02f, kInterior, kInterior);
    }
    {
        // The hood and the trunk lid lie on the deck at either end of the
        // cabin, each hanging on its panel bone hinged at the cabin's edge,
        // so a wrecked panel swings up about the hinge.
        const float panelW = w - bevelIn - 0.02f, t = 0.025f;
        auto panel = [&](float z0, float z1) {
            auto& v = parts.back().vertices;
            std::vector<float> zs = {z0};
            for (const Station& st : stations)
                if (st.z > z0 && st.z < z1) zs.push_back(st.z);
            zs.push_back(z1);
            for (size_t i = 0; i + 1 < zs.size(); ++i) {
                const float a = zs[i], b = zs[i + 1], ya = deckAt(a) + t, yb = deckAt(b) + t;
                Face(v, {{-panelW, ya, a}, {panelW, ya, a}, {panelW, yb, b}, {-panelW, yb, b}}, {0, 1, 0}, white, map);
                for (float side : {-1.0f, 1.0f})
                    Face(v, {{side * panelW, ya - t, a}, {side * panelW, ya, a}, {side * panelW, yb, b}, {side * panelW, yb - t, b}},
                         {side, 0, 0}, white, map);
            }
            for (float z : {z0, z1})
                Face(v, {{-panelW, deckAt(z), z}, {panelW, deckAt(z), z}, {panelW, deckAt(z) + t, z}, {-panelW, deckAt(z) + t, z}},
                     {0, 0, z == z0 ? -1.0f : 1.0f}, white, map);
        };
        add("GEOM_HOOD", "skin");
        panel(-l + 0.02f, hinges.hoodZ);
        parts.back().bone = "Root.DAMAGE02";
        add("GEOM_TRUNK", "skin");
        panel(hinges.trunkZ, l - 0.02f);
        parts.back().bone = "Root.DAMAGE08";
    }
    {
        auto& v = add("GEOM_ADDON_SPOILER", "skin");
        parts.back().dents = true;
        Box(v, {-w * 0.9f, belt + 0.12f, l - 0.3f}, {w * 0.9f, belt + 0.16f, l}, white);
        Box(v, {-w * 0.6f, belt, l - 0.2f}, {-w * 0.6f + 0.05f, belt + 0.12f, l - 0.1f}, white);
        Box(v, {w * 0.6f - 0.05f, belt, l - 0.2f}, {w * 0.6f, belt + 0.12f, l - 0.1f}, white);
    }
    return parts;
}

}  // namespace

const std::vector<std::string>& VehicleBoneNames() {
    static const std::vector<std::string> names = {
        "Root.Root", "Root.WHEEL_FRONT", "Root.WHEEL_FRONT_LEFT", "Root.WHEEL_FRONT_RIGHT", "Root.WHEEL_REAR",
        "Root.WHEEL_REAR_LEFT", "Root.WHEEL_REAR_RIGHT", "Root.WHEEL_REAR_RIGHT_GROUND",
        "Root.WHEEL_REAR_LEFT_GROUND", "Root.WHEEL_FRONT_RIGHT_GROUND", "Root.WHEEL_FRONT_LEFT_GROUND",
        "Root.BRAKE_FRONT", "Root.BRAKE_FRONT_LEFT", "Root.BRAKE_FRONT_RIGHT", "Root.BRAKE_REAR",
        "Root.BRAKE_REAR_LEFT", "Root.BRAKE_REAR_RIGHT", "Root.BUMPER_FRONT", "Root.BUMPER_REAR", "Root.EXHAUST_1",
        "Root.EXHAUST_2", "Root.LIGHT_HEAD", "Root.LIGHT_HEAD_LEFT1", "Root.LIGHT_HEAD_RIGHT1", "Root.LIGHT_TAIL",
        "Root.LIGHT_TAIL_LEFT1", "Root.LIGHT_TAIL_LEFT2", "Root.LIGHT_TAIL_RIGHT1", "Root.LIGHT_TAIL_RIGHT2",
        "Root.DOOR_FRONT_LEFT", "Root.DOOR_FRONT_RIGHT", "Root.DOOR_REAR_LEFT", "Root.DOOR_FRONT_RIGHT",
        "Root.LIGHT_REVERSE1", "Root.LIGHT_REVERSE2", "Root.WINDOW_REAR_LEFT", "Root.WINDOW_REAR_RIGHT",
        "Root.ENGINE", "Root.DAMAGE02", "Root.TRUNK", "Root.PLAYER", "Root.LIGHT_COP_B", "Root.LIGHT_COP_W",
        "Root.LIGHT_COP_R", "Root.DAMAGE08"};
    return names;
}

std::array<float, 3> SteeringWheelCentre(const std::string& car) {
    const CarSize s = SizeOf(car);
    const PanelHinges hinges = HingesOf(s);
    return {-s.halfWidth * 0.85f * 0.45f, hinges.y + 0.1f, hinges.hoodZ + 0.25f};
}

CarSize SizeOf(const std::string& car) {
    // The second demo car is a little longer and lower.
    if (car == "ts50") return {0.92f, 1.32f, 2.35f, 0.33f};
    // The traffic car is smaller all round.
    if (car == "troadstr") return {0.85f, 1.25f, 1.95f, 0.3f};
    return {0.9f, 1.4f, 2.2f, 0.34f};
}

std::vector<animwriter::BoneSpec> Bones(const std::string& car) {
    const CarSize s = SizeOf(car);
    const float w = s.halfWidth, h = s.height, l = s.halfLength, r = s.wheelRadius;
    const float wx = w - 0.07f, wz = l * 0.68f, lampY = h * 0.55f - 0.17f;  // wheel centres as the model has them
    const float lampX = w * 0.86f - 0.06f;  // the middle of each lamp's lens: its glow shines from there
    const PanelHinges hinges = HingesOf(s);
    const V3 wheel = SteeringWheelCentre(car);
    struct Place {
        const char* name;
        float x, y, z;
    };
    const Place places[] = {
        {"Root.WHEEL_FRONT", 0, r, -wz},          {"Root.WHEEL_FRONT_LEFT", -wx, r, -wz},
        {"Root.WHEEL_FRONT_RIGHT", wx, r, -wz},   {"Root.WHEEL_REAR", 0, r, wz},
        {"Root.WHEEL_REAR_LEFT", -wx, r, wz},   {"Root.WHEEL_REAR_RIGHT", wx, r, wz},
        {"Root.WHEEL_REAR_RIGHT_GROUND", wx, 0, wz}, {"Root.WHEEL_REAR_LEFT_GROUND", -wx, 0, wz},
        {"Root.WHEEL_FRONT_RIGHT_GROUND", wx, 0, -wz}, {"Root.WHEEL_FRONT_LEFT_GROUND", -wx, 0, -wz},
        {"Root.BRAKE_FRONT", 0, r, -wz},          {"Root.BRAKE_FRONT_LEFT", -wx + 0.1f, r, -wz},
        {"Root.BRAKE_FRONT_RIGHT", wx - 0.1f, r, -wz}, {"Root.BRAKE_REAR", 0, r, wz},
        {"Root.BRAKE_REAR_LEFT", -wx + 0.1f, r, wz}, {"Root.BRAKE_REAR_RIGHT", wx - 0.1f, r, wz},
        {"Root.BUMPER_FRONT", 0, r, -l},          {"Root.BUMPER_REAR", 0, r, l},
        {"Root.EXHAUST_1", -w * 0.5f, r * 0.7f, l}, {"Root.EXHAUST_2", w * 0.5f, r * 0.7f, l},
        {"Root.LIGHT_HEAD", 0, lampY, -l - 0.02f}, {"Root.LIGHT_HEAD_LEFT1", -lampX, lampY, -l - 0.02f},
        {"Root.LIGHT_HEAD_RIGHT1", lampX, lampY, -l - 0.02f}, {"Root.LIGHT_TAIL", 0, lampY, l + 0.02f},
        {"Root.LIGHT_TAIL_LEFT1", -lampX, lampY, l + 0.02f}, {"Root.LIGHT_TAIL_RIGHT1", lampX, lampY, l + 0.02f},
        {"Root.DOOR_FRONT_LEFT", -w, h * 0.5f, -l * 0.1f}, {"Root.DOOR_FRONT_RIGHT", w, h * 0.5f, -l * 0.1f},
        {"Root.ENGINE", 0, h * 0.4f, -l * 0.6f}, {"Root.TRUNK", 0, h * 0.55f, l * 0.8f},
        // The seat, behind the steering wheel and low enough for the head to
        // clear the roof: the seated driver's hands, half a metre ahead and
        // 0.36 m up, on the wheel's near half.
        {"Root.PLAYER", wheel[0], wheel[1] - 0.36f, wheel[2] + kSteeringWheelRadius + 0.43f},
        {"Root.DAMAGE02", 0, hinges.y, hinges.hoodZ},  {"Root.DAMAGE08", 0, hinges.y, hinges.trunkZ},
    };
    std::vector<animwriter::BoneSpec> bones;
    animwriter::BoneSpec root;
    root.name = "Root.Root";
    bones.push_back(root);
    for (const Place& p : places) {
        animwriter::BoneSpec b;
        b.name = p.name;
        b.parent = 0;
        b.translation[0] = p.x;
        b.translation[1] = p.y;
        b.translation[2] = p.z;
        // Skinning takes a vertex from the bone's rest place to its pose.
        b.inverseBind[12] = -p.x;
        b.inverseBind[13] = -p.y;
        b.inverseBind[14] = -p.z;
        bones.push_back(b);
    }
    return bones;
}

Bytes BuildSkeleton(const std::string& car) {
    elfobj::ObjectWriter w;
    animwriter::EmitSkeleton(w, car, Bones(car));
    return w.Build();
}

std::vector<ModelPart> ModelParts(const std::string& car) {
    std::vector<ModelPart> out;
    for (const PartGeometry& p : Parts(car)) {
        out.push_back({p.name, p.group, p.vertices});
        out.back().vertices.insert(out.back().vertices.end(), p.trim.begin(), p.trim.end());
    }
    return out;
}

std::vector<std::string> PartNames() {
    std::vector<std::string> names;
    for (const PartGeometry& p : Parts("")) names.push_back(p.name);
    return names;
}

namespace {

// A skinned vertex: position, the blend word (its palette entry in the low
// byte), normal, colour, texture coordinates.
struct SkinnedVertex {
    float x, y, z;
    uint32_t blend;
    float nx, ny, nz;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(SkinnedVertex) == 40, "skinned vertex layout");
constexpr uint32_t kSkinnedFvf = 0x156;  // XYZB1 | NORMAL | DIFFUSE | TEX1
constexpr uint32_t kPaletteEntries = 64;

// How much of the world a texture group reflects (0: none): the paint
// some, the glass more.
float ReflectionShare(const std::string& group) {
    if (group == "skin") return 0.3f;
    if (group == "glas") return 0.45f;
    return 0.0f;
}

// A method skinning one part's vertices by the bone matrices of the
// animation buffer, then drawing them lit and textured. Its parameters:
// Draw, State, Texture, [Reflection, ReflectionMap, Gloss when reflective:
// as "lit_textured_reflective" has them,] BlendTable, Matrices, Skin and
// Indices (unused), World, View, Projection, Light. Returns the method's
// symbol.
uint32_t AddSkinnedMethod(elfobj::ObjectWriter& w, const std::string& name, const std::vector<SkinnedVertex>& vertices,
                          uint32_t paletteEntries, std::map<std::string, uint32_t>& symbols, bool reflective = false) {
    const uint32_t data = w.Data();
    const std::string source = name + ".vertices";
    const uint32_t at = w.Append(data, vertices.data(), vertices.size() * sizeof(SkinnedVertex), 16);
    symbols[source] = w.AddSymbol(source, data, at, uint32_t(vertices.size() * sizeof(SkinnedVertex)));
    // Skinned vertices land wherever the skinned buffer has room: only an
    // indexed draw starts at them, so the list is drawn through indices.
    const std::string indexName = name + ".indices";
    std::vector<uint16_t> indices(vertices.size());
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = uint16_t(i);
    const uint32_t indexAt = w.Append(data, indices.data(), indices.size() * 2, 4);
    symbols[indexName] = w.AddSymbol(indexName, data, indexAt, uint32_t(indices.size() * 2));
    rmwriter::RenderMethodSpec spec;
    spec.name = name;
    spec.parameterNames = {"Draw", "State", "Texture"};
    if (reflective) spec.parameterNames.insert(spec.parameterNames.end(), {"Reflection", "ReflectionMap", "Gloss"});
    spec.parameterNames.insert(spec.parameterNames.end(), {"BlendTable", "Matrices", "Skin", "Indices", "World", "View",
                                                           "Projection", "Light"});
    if (reflective) {
        spec.effect = demomodel::ReflectiveEffect(kSkinnedFvf);
    } else {
        spec.effect = rmwriter::FixedFunctionEffect(kSkinnedFvf);
        spec.effect.techniques[0].passes[0].assignments.push_back(rmwriter::TextureAssignment(0, 0));
    }
    const uint32_t shift = reflective ? 3 : 0;
    spec.pcode.Technique(1);
    spec.pcode.Op(1);                            // the draw record
    spec.pcode.Op(10);                           // State
    spec.pcode.Op(32, {0, 48});                  // Texture into slot 0
    if (reflective) {
        spec.pcode.Op(32, {1, 0});               // Reflection into slot 1, one for every variant
        spec.pcode.Op(54, {4});                  // ReflectionMap: stage 1's texture transform
        spec.pcode.Op(77, {5});                  // Gloss
    }
    spec.pcode.Op(28, {0, 0, paletteEntries});   // BlendTable: one matrix an entry
    spec.pcode.Op(22, {0, 4 * kPaletteEntries});  // Matrices into the palette
    spec.pcode.SkinStream(0, sizeof(SkinnedVertex), kSkinnedFvf, source, 0, uint32_t(vertices.size()), -1);
    spec.pcode.IndexBuffer(indexName, 0, uint32_t(indices.size()));
    spec.pcode.Op(51, {7 + shift});              // World
    spec.pcode.Op(52, {8 + shift});              // View
    spec.pcode.Op(61, {9 + shift});              // Projection
    spec.pcode.Op(50, {10 + shift, 1});          // Light, on
    spec.pcode.Op(48);                           // indexed draw, triangles from the index count
    spec.pcode.End();
    rmwriter::EmitRenderMethod(w, spec, symbols);
    return symbols["__RenderMethod:::" + name];
}

// The primitive of a skinned part: its method drawing `count` vertices,
// skinned by the animation buffer's first `boneCount` matrices through the
// blend table; with the reflection's inputs when given (the method must
// then be reflective).
uint32_t SkinnedPrimitive(elfobj::ObjectWriter& w, uint32_t method, uint32_t count, uint32_t boneCount,
                          uint32_t blendTable, uint32_t animationBuffer, const demomodel::LitTexturedInputs& in,
                          uint32_t tar, const demomodel::ReflectionInputs* reflection = nullptr) {
    using modelobj::Local;
    const uint32_t data = in.data;
    const uint32_t record = modelobj::AddDrawRecord(w, data, count, count, count / 3, 0);
    std::vector<modelobj::Param> params = {{1, Local(w, data, record)}, {1, Local(w, data, in.state)},
                                           {1, Local(w, data, tar)}};
    if (reflection)
        params.insert(params.end(), {{1, {reflection->reflection, 0}},
                                     {1, Local(w, data, reflection->mapAt)},
                                     {1, Local(w, data, reflection->glossAt)}});
    params.insert(params.end(), {{boneCount, Local(w, data, blendTable)},
                                 {boneCount, {animationBuffer, 0}},
                                 {0, {}},
                                 {0, {}},
                                 {1, {in.world, 0}},
                                 {1, {in.view, 0}},
                                 {1, {in.projection, 0}},
                                 {1, Local(w, data, in.lightAt)}});
    return modelobj::AddGeoPrim(w, data, {method, 0}, params);
}

// The blend table giving each of the bones its own palette entry (its index).
uint32_t AddBlendTable(elfobj::ObjectWriter& w, uint32_t boneCount) {
    std::vector<uint32_t> table;
    for (uint32_t i = 0; i < boneCount; ++i) {
        float one = 1.0f;
        uint32_t word;
        std::memcpy(&word, &one, 4);
        table.insert(table.end(), {(word & ~0xFFu) | i, 0, 0, 0});
    }
    return w.Append(w.Data(), table.data(), table.size() * 4, 16);
}

std::string OtherSide(std::string bone) {
    for (auto [from, to] : {std::pair<const char*, const char*>{"LEFT", "RIGHT"}, {"RIGHT", "LEFT"}}) {
        const size_t at = bone.find(from);
        if (at != std::string::npos) return bone.replace(at, std::strlen(from), to);
    }
    return bone;
}

}  // namespace

std::string VariationName(const std::string& base, int variation) {
    return variation == 0 ? base : base + ".variation" + std::to_string(variation);
}

namespace {
uint32_t Scale(uint32_t c, float k) {
    uint32_t out = c & 0xFF000000u;
    for (int shift : {16, 8, 0})
        out |= uint32_t(std::clamp(float((c >> shift) & 0xFFu) * k, 0.0f, 255.0f)) << shift;
    return out;
}

// The paint as the body maps it, 32 x 32: rows run from the roof (top) to
// the sills (foot), columns from the nose to the tail. The paint lightens a
// little towards the top; the racers wear a
// stripe along their flanks, the police car black doors under a white top
// with a blue band, the traffic car plain paint.
ShapeEntry LiveryImage(const std::string& car, int skin) {
    ShapeEntry e;
    e.name = "skin";
    Bytes pixels;
    const uint32_t paint = PaintColour(car, skin);
    const int brightness = int((paint >> 16) & 0xFF) + int((paint >> 8) & 0xFF) + int(paint & 0xFF);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const float v = (float(y) + 0.5f) / 32.0f;
            uint32_t c = Scale(paint, 1.08f - 0.16f * v);
            if (skin == 15) {
                if (v > 0.73f) c = 0xFF141418u;
                else if (v > 0.67f) c = 0xFF1838B0u;
                else c = Scale(0xFFF4F4F4u, 1.0f - 0.06f * v);
            } else if (car != "troadstr" && v > 0.66f && v < 0.72f) {
                c = brightness > 450 ? 0xFF202020u : 0xFFF0F0F0u;
            }
            PutU32LE(pixels, c);
        }
    e.chain.push_back(MakeShapeImage(0x7D, 32, 32, 0, pixels));
    return e;
}
}  // namespace

Bytes BuildCarModel(const std::string& car, bool mirrored, const std::string& base, int variations, bool skinned) {
    using modelobj::Local;
    elfobj::ObjectWriter w;
    const uint32_t data = w.Data();
    // Default textures; the car and skin shape files replace them.
    const std::vector<ShapeEntry> own = CarTextures(car, 0);
    for (const ShapeEntry& e : own) {
        Bytes chain;
        if (!BuildShapeChain(e.chain, &chain)) return {};
        w.AddShapeSymbol(e.name, data, w.Append(data, chain, 16), 0);
    }
    std::vector<float> light(28, 0.0f);
    // One light from above and in front, a little ambient.
    light[4] = 0.8f;
    light[8] = 0.6f;
    for (int i = 0; i < 3; ++i) light[12 + i] = 0.8f;
    light[15] = 1.0f;
    for (int i = 0; i < 3; ++i) light[24 + i] = 0.3f;
    light[27] = 1.0f;
    const uint32_t lightAt = w.Append(data, light.data(), light.size() * sizeof(float));
    const uint32_t method = w.AddImport(std::string("__RenderMethod:::") + demomodel::kMethodName);
    const uint32_t world = w.AddImport("ZOLT::ViewPort::gpModelMatrix");
    const uint32_t view = w.AddImport("ZOLT::ViewPort::gpViewMatrix");
    const uint32_t projection = w.AddImport("ZOLT::ViewPort::gpProjectionMatrix");
    std::vector<PartGeometry> parts = Parts(car);
    if (mirrored)
        for (PartGeometry& p : parts) {
            Mirror(p.vertices);
            Mirror(p.trim);
            // A mirrored wheel hangs on the bone of the side it moved to.
            p.bone = OtherSide(p.bone);
        }
    const CarSize s = SizeOf(car);

    // Skinned: a method per part, shared by the variations; the palette
    // entry of each bone is its index, and the matrices are the animation
    // buffer's.
    std::vector<uint32_t> skinMethods, trimMethods;
    uint32_t blendTable = 0, animationBuffer = 0;
    const auto bones = Bones(car);
    const uint32_t boneCount = uint32_t(bones.size());
    if (skinned) {
        blendTable = AddBlendTable(w, boneCount);
        animationBuffer = w.AddImport("ZOLTAnimationBuffer");
        std::map<std::string, uint32_t> symbols;
        auto boneIndex = [&](const std::string& name) {
            uint32_t bone = 0;
            for (uint32_t i = 0; i < boneCount; ++i)
                if (bones[i].name == name) bone = i;
            return bone;
        };
        for (const PartGeometry& p : parts) {
            const uint32_t bone = boneIndex(p.bone);
            auto skin = [&](const std::vector<Vertex>& from) {
                std::vector<SkinnedVertex> vertices;
                for (const Vertex& v : from) {
                    const uint32_t own = p.dents ? boneIndex(DentBone(s, v.x, v.z)) : bone;
                    vertices.push_back({v.x, v.y, v.z, own, v.nx, v.ny, v.nz, v.colour, v.u, v.v});
                }
                return vertices;
            };
            skinMethods.push_back(AddSkinnedMethod(w, car + "." + base + "." + p.name, skin(p.vertices), boneCount,
                                                   symbols, ReflectionShare(p.group) > 0.0f));
            trimMethods.push_back(p.trim.empty() ? 0
                                                 : AddSkinnedMethod(w, car + "." + base + "." + p.name + ".trim",
                                                                    skin(p.trim), boneCount, symbols));
        }
    }
    // The paint and the glass reflect the world round the car: the
    // environment map the car constants publish (which must be registered
    // before the module links).
    const uint32_t reflectiveMethod =
        w.AddImport(std::string("__RenderMethod:::") + demomodel::kReflectiveMethodName);
    const uint32_t enviro = w.AddTypedImport("ZOLT::TAR", "gTextureEnviro");
    std::map<std::string, demomodel::ReflectionInputs> reflections;
    for (const PartGeometry& p : parts) {
        const float share = ReflectionShare(p.group);
        if (share <= 0.0f || reflections.count(p.group)) continue;
        demomodel::ReflectionInputs r{reflectiveMethod, enviro, 0, 0};
        demomodel::AddReflectionData(w, data, share, &r);
        reflections[p.group] = r;
    }
    auto primitive = [&](size_t part, uint32_t tar, uint32_t state) {
        const PartGeometry& p = parts[part];
        const demomodel::LitTexturedInputs in{data, method, world, view, projection, state, lightAt};
        const auto found = reflections.find(p.group);
        const demomodel::ReflectionInputs* reflection = found == reflections.end() ? nullptr : &found->second;
        if (!skinned)
            return reflection ? demomodel::AddReflectivePrimitive(w, in, *reflection, tar, p.vertices)
                              : demomodel::AddLitTexturedPrimitive(w, in, tar, p.vertices);
        return SkinnedPrimitive(w, skinMethods[part], uint32_t(p.vertices.size()), boneCount, blendTable,
                                animationBuffer, in, tar, reflection);
    };
    auto trimPrimitive = [&](size_t part, uint32_t tar, uint32_t state) {
        const PartGeometry& p = parts[part];
        const demomodel::LitTexturedInputs in{data, method, world, view, projection, state, lightAt};
        if (!skinned) return demomodel::AddLitTexturedPrimitive(w, in, tar, p.trim);
        return SkinnedPrimitive(w, trimMethods[part], uint32_t(p.trim.size()), boneCount, blendTable, animationBuffer,
                                in, tar);
    };

    // Each variation has its own textures, so each vehicle can wear its own skin.
    for (int v = 0; v < variations; ++v) {
        const std::string name = VariationName(base, v);
        std::map<std::string, uint32_t> tars;
        for (const ShapeEntry& e : own) tars[e.name] = w.AddTARRecord(name + "." + e.name, data, e.name, 1, 0, 0);
        // One state for every part of the variation: the car's passes set
        // its blending through the model's "State" input.
        const uint32_t state = demomodel::AddStateRecord(w, data);
        modelobj::ModelSpec spec;
        spec.name = name;
        spec.parameters.push_back({"State", {1, 0, 0}});
        spec.parameterValues.push_back({0, Local(w, data, state)});
        spec.runs.push_back({});
        for (size_t i = 0; i < parts.size(); ++i) {
            spec.parts.push_back(parts[i].name);
            spec.runs.push_back({primitive(i, tars[parts[i].group], state)});
            if (!parts[i].trim.empty()) spec.runs.back().push_back(trimPrimitive(i, tars[parts[i].group], state));
        }
        spec.bounds[0] = {-s.halfWidth, 0, -s.halfLength - 0.02f, 0};
        spec.bounds[1] = {s.halfWidth, s.height, s.halfLength + 0.02f, 0};
        spec.sphereCentre = {0, s.height * 0.5f, 0};
        spec.sphereRadius = std::sqrt(s.halfWidth * s.halfWidth + s.height * s.height * 0.25f +
                                      s.halfLength * s.halfLength) + 0.05f;
        for (const ShapeEntry& e : own) spec.textureGroups.push_back({e.name, {Local(w, data, tars[e.name])}});
        modelobj::AddModel(w, data, spec);
    }
    return w.Build();
}

namespace {

// The projected shadow's method. Positions go through one matrix, the shadow
// manager's "gShadowTransform" (model, flattening onto the ground along the
// sun, view and projection in one), so view and projection are identities;
// colour and alpha are its "gShadowColor" (r, g, b and strength, each 0..1)
// through the texture factor. Parameters: Draw, State, Vertices, Transform,
// View, Projection, Colour.
constexpr uint32_t kShadowFvf = 0x152;  // the demo vertex: XYZ | NORMAL | DIFFUSE | TEX1
constexpr uint32_t kSelectArg1 = 2, kTextureFactorArg = 3;

uint32_t AddShadowMethod(elfobj::ObjectWriter& w, const std::string& name) {
    rmwriter::RenderMethodSpec spec;
    spec.name = name;
    spec.parameterNames = {"Draw", "State", "Vertices", "Transform", "View", "Projection", "Colour"};
    spec.effect = rmwriter::FixedFunctionEffect(kShadowFvf);
    std::vector<uint32_t> stages = rmwriter::DefaultStageBlock(kSelectArg1);
    stages[2 * 8] = kTextureFactorArg;  // stage 0 colour argument 1
    stages[6 * 8] = kTextureFactorArg;  // stage 0 alpha argument 1
    spec.effect.techniques[0].passes[0].assignments[2] = rmwriter::StageBlockAssignment(stages);
    spec.pcode.Technique(1);
    spec.pcode.Op(1);                                           // the draw record
    spec.pcode.Op(10);                                          // State
    spec.pcode.DynamicStream(0, sizeof(Vertex), kShadowFvf);  // Vertices
    spec.pcode.Op(51, {3});                                     // Transform as the world matrix
    spec.pcode.Op(52, {4});                                     // View
    spec.pcode.Op(61, {5});                                     // Projection
    spec.pcode.Op(77, {6});                                     // Colour
    spec.pcode.Op(47);                                          // draw counted
    spec.pcode.End();
    std::map<std::string, uint32_t> symbols;
    rmwriter::EmitRenderMethod(w, spec, symbols);
    return symbols["__RenderMethod:::" + name];
}

}  // namespace

Bytes BuildShadowModel(const std::string& car) {
    using modelobj::Local;
    elfobj::ObjectWriter w;
    const uint32_t data = w.Data();
    const uint32_t method = AddShadowMethod(w, car + ".shadow");
    const uint32_t state = demomodel::AddStateRecord(w, data);
    const std::array<float, 16> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const uint32_t identityAt = w.Append(data, identity.data(), sizeof identity);
    const uint32_t transform = w.AddImport("gShadowTransform");
    const uint32_t colour = w.AddImport("gShadowColor");

    // The car's mass as two closed boxes, the body from the ground to the
    // waist and the cabin above it. Flattened, the faces overlap: the stencil
    // darkens each pixel once.
    const CarSize s = SizeOf(car);
    const float w0 = s.halfWidth, l = s.halfLength, h = s.height, belt = h * 0.55f;
    const float cabinW = w0 * 0.85f, cabinFront = l * 0.25f, cabinBack = -l * 0.55f;
    std::vector<Vertex> v;
    Box(v, {-w0, 0.0f, -l}, {w0, belt, l}, 0xFF000000u);
    Box(v, {-cabinW, belt, cabinBack}, {cabinW, h, cabinFront}, 0xFF000000u);
    const uint32_t at = w.Append(data, v.data(), v.size() * sizeof(Vertex));
    const uint32_t count = uint32_t(v.size());
    const uint32_t record = modelobj::AddDrawRecord(w, data, count, 0, 0, 0);
    const uint32_t primitive = modelobj::AddGeoPrim(w, data, {method, 0},
                                                    {{1, Local(w, data, record)},
                                                     {1, Local(w, data, state)},
                                                     {count, Local(w, data, at)},
                                                     {1, {transform, 0}},
                                                     {1, Local(w, data, identityAt)},
                                                     {1, Local(w, data, identityAt)},
                                                     {1, {colour, 0}}});
    modelobj::ModelSpec spec;
    spec.name = "shadow";
    spec.parts = {"shadow"};
    spec.runs = {{}, {primitive}};
    spec.bounds[0] = {-w0, 0, -l, 0};
    spec.bounds[1] = {w0, h, l, 0};
    spec.sphereCentre = {0, h * 0.5f, 0};
    spec.sphereRadius = std::sqrt(w0 * w0 + h * h * 0.25f + l * l);
    modelobj::AddModel(w, data, spec);
    return w.Build();
}

IniText GeomDataIni(const std::string& car) {
    (void)car;
    IniText ini;
    const std::vector<std::string> names = PartNames();
    SetIniKey(&ini, "geomdata", "geomnum", std::to_string(names.size()));
    for (const std::string& name : names) {
        // Far off only the body and the lights are drawn; the steering wheel
        // only close up.
        std::string lodoff = "0", lodon = "100";
        if (name.find("WHEEL_") != std::string::npos || name.find("WINDOWS") != std::string::npos) lodoff = "15";
        if (name.find("STEERINGWHEEL") != std::string::npos) lodoff = "60";
        if (name.find("ADDON_") != std::string::npos) lodoff = "10";
        SetIniKey(&ini, name, "lodoff", lodoff);
        SetIniKey(&ini, name, "lodon", lodon);
        SetIniKey(&ini, name, "damagezoneid", name == "GEOM_BODY" ? "0" : "-1");
        SetIniKey(&ini, name, "damageversion", "0");
    }
    return ini;
}

uint32_t PaintColour(const std::string& car, int skin) {
    if (skin == 15) return 0xFFF4F4F4u;  // the police paint: white
    // The paint the car selection's swatch shows: the skin's "paintcolor%d"
    // of the car's vehicle.ini, so the car wears the colour picked.
    const std::string section = "paintcolor" + std::to_string(skin);
    uint32_t argb = 0;
    int found = 0;
    for (const IniTextSection& s : DemoVehicleIni(car)) {
        if (s.name != section) continue;
        const char* const keys[4] = {"painta", "paintr", "paintg", "paintb"};
        for (int k = 0; k < 4; ++k)
            for (const auto& [key, value] : s.keys)
                if (key == keys[k]) {
                    argb |= uint32_t(std::clamp(std::atoi(value.c_str()), 0, 255)) << (24 - 8 * k);
                    ++found;
                }
        break;
    }
    return found == 4 ? argb | 0xFF000000u : 0xFF808080u;  // a skin without a paint: plain grey
}

std::vector<ShapeEntry> CarTextures(const std::string& car, int skin) {
    return {LiveryImage(car, skin), WheelImage(), Image("glas", kGlass, kGlass, false), LampImage()};
}

Bytes BuildSkinShapes(const std::string& car, int skin) { return ShapeFile({LiveryImage(car, skin)}); }

Bytes BuildCarShapes(const std::string& car) {
    (void)car;
    return ShapeFile({WheelImage(), Image("glas", kGlass, kGlass, false),
                      LampImage()});
}

Bytes BuildDamageShapes() { return ShapeFile({Image("dmge", 0xFF505050u, 0xFF303030u, true)}); }

namespace {
// Pale sky at the top down to a dark ground: the world as a reflection's
// map shows it, when no better picture is at hand.
ShapeEntry SkyToGround(const std::string& name) {
    ShapeEntry e;
    e.name = name;
    Bytes pixels;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const uint32_t level = uint32_t(230 - y * 24);
            PutU32LE(pixels, 0xFF000000u | (level * 8 / 10) << 16 | (level * 9 / 10) << 8 | level);
        }
    e.chain.push_back(MakeShapeImage(0x7D, 8, 8, 0, pixels));
    return e;
}
}  // namespace

Bytes BuildCommonShapes() {
    return ShapeFile({SkyToGround("refl"), Image("swap", 0xFF808080u, 0xFF808080u, false),
                      Image("spla", 0x80000000u, 0x80000000u, false), ShapeEntry{"glow", {SoftGlowImage()}}});
}

// The skid mark texture: eight 16-pixel columns, one per skid kind (six
// used): dark rubber, soft at the edges, each kind with its own streaks.
Bytes BuildSkidShapes() {
    ShapeEntry e;
    e.name = "skid";
    Bytes pixels;
    const int width = 128, height = 16;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int kind = x / 16, across = x % 16;
            const int edge = across < 8 ? across : 15 - across;  // 0 at the rim, 7 in the middle
            uint32_t alpha = uint32_t(80 + edge * 25);
            if (((across + y * (kind + 1)) % (kind + 3)) == 0) alpha = alpha * 2 / 3;  // streaks
            const uint32_t grey = kind == 3 ? 0x50u : (kind == 2 || kind == 4 ? 0x40u : 0x18u);
            PutU32LE(pixels, alpha << 24 | grey << 16 | grey << 8 | grey);
        }
    e.chain.push_back(MakeShapeImage(0x7D, width, height, 0, pixels));
    return ShapeFile({e});
}

Bytes BuildStaticEnvMap() { return ShapeFile({SkyToGround("envm")}); }

bool WriteStaticEnvMap(const std::string& trackDir, std::string* error) {
    const std::string path = trackDir + "/staticenvmap.fsh";
    const Bytes bytes = BuildStaticEnvMap();
    if (!bytes.empty() && WriteBytesToFile(path, bytes)) return true;
    if (error) *error = "cannot write " + path;
    return false;
}

Bytes BuildCarArchive(const std::string& car) {
    std::vector<VivMember> members = {{"car.fsh", BuildCarShapes(car)},
                                      {"damage.fsh", BuildDamageShapes()},
                                      {"car.o", BuildCarModel(car, false, "car", kModelVariations, true)},
                                      {"carRigid.o", BuildCarModel(car, false)},
                                      {"carM.o", BuildCarModel(car, true, "car", kModelVariations, true)},
                                      {"carRigidM.o", BuildCarModel(car, true)},
                                      {"shadow.o", BuildShadowModel(car)}, {"skeleton.o", BuildSkeleton(car)}};
    Bytes out;
    return BuildViv(members, VivOptions{}, &out) ? out : Bytes{};
}

Bytes BuildSkinArchive(const std::string& car) {
    std::vector<VivMember> members = {{"skin00.fsh", BuildSkinShapes(car, 0)},
                                      {"skin01.fsh", BuildSkinShapes(car, 1)},
                                      {"skincop.fsh", BuildSkinShapes(car, 15)}};
    Bytes out;
    return BuildViv(members, VivOptions{}, &out) ? out : Bytes{};
}

const std::vector<DentSpec>& DamageDents() {
    // Zones 1 and 2 hold the front, 7 and 8 the back; 3, 5 and 9 the left
    // side front to back, 4, 6 and 10 the right. Each pushes its region in
    // from where the hit came and a little down; the front and back hits
    // buckle the hood or the trunk lid about its hinge (the way it swings
    // open).
    using P = std::pair<std::string, std::array<float, 3>>;
    const P noseIn{"Root.BUMPER_FRONT", {0.0f, -0.05f, 0.30f}}, tailIn{"Root.BUMPER_REAR", {0.0f, -0.04f, -0.25f}};
    const std::vector<P> nose = {noseIn,
                                 {"Root.LIGHT_HEAD_LEFT1", {0.02f, -0.03f, 0.22f}},
                                 {"Root.LIGHT_HEAD_RIGHT1", {-0.02f, -0.03f, 0.22f}}};
    const std::vector<P> tail = {tailIn,
                                 {"Root.LIGHT_TAIL_LEFT1", {0.02f, -0.03f, -0.18f}},
                                 {"Root.LIGHT_TAIL_RIGHT1", {-0.02f, -0.03f, -0.18f}}};
    static const std::vector<DentSpec> dents = {
        {1, nose, "Root.DAMAGE02", 0.1f},
        {2, nose, "Root.DAMAGE02", 0.1f},
        {3, {{"Root.LIGHT_HEAD_LEFT1", {0.16f, -0.04f, 0.14f}}}, "", 0.0f},
        {4, {{"Root.LIGHT_HEAD_RIGHT1", {-0.16f, -0.04f, 0.14f}}}, "", 0.0f},
        {5, {{"Root.DOOR_FRONT_LEFT", {0.14f, -0.02f, 0.0f}}}, "", 0.0f},
        {6, {{"Root.DOOR_FRONT_RIGHT", {-0.14f, -0.02f, 0.0f}}}, "", 0.0f},
        {7, tail, "Root.DAMAGE08", -0.08f},
        {8, tail, "Root.DAMAGE08", -0.08f},
        {9, {{"Root.LIGHT_TAIL_LEFT1", {0.16f, -0.04f, -0.12f}}}, "", 0.0f},
        {10, {{"Root.LIGHT_TAIL_RIGHT1", {-0.16f, -0.04f, -0.12f}}}, "", 0.0f},
    };
    return dents;
}

Bytes BuildDamageBank(const std::string& car) {
    const std::vector<animwriter::BoneSpec> bones = Bones(car);
    auto indexOf = [&](const std::string& name) {
        for (size_t i = 0; i < bones.size(); ++i)
            if (bones[i].name == name) return int(i);
        return -1;
    };
    elfobj::ObjectWriter w;
    std::vector<std::pair<std::string, uint32_t>> animations;
    for (const DentSpec& d : DamageDents()) {
        // Pose floats of the skeleton: 12 a bone, translation from 8,
        // rotation (x, y, z, w) from 4. Frames hold the values themselves.
        std::vector<uint16_t> offsets;
        std::vector<int> moved;
        for (const auto& [name, push] : d.pushes) {
            const int bone = indexOf(name);
            if (bone <= 0) return {};
            moved.push_back(bone);
            for (int k = 0; k < 3; ++k) offsets.push_back(uint16_t(bone * 12 + 8 + k));
        }
        const int panel = d.panel.empty() ? -1 : indexOf(d.panel);
        if (panel > 0)
            for (int k = 0; k < 4; ++k) offsets.push_back(uint16_t(panel * 12 + 4 + k));
        std::vector<std::vector<float>> frames;
        for (int f = 0; f <= kDamageBankFrames; ++f) {
            const float t = float(f) / float(kDamageBankFrames);
            std::vector<float> values;
            for (size_t i = 0; i < moved.size(); ++i)
                for (int k = 0; k < 3; ++k)
                    values.push_back(bones[size_t(moved[i])].translation[k] + d.pushes[i].second[size_t(k)] * t);
            if (panel > 0) {
                const float half = 0.5f * d.buckle * t;
                values.insert(values.end(), {std::sin(half), 0.0f, 0.0f, std::cos(half)});
            }
            frames.push_back(values);
        }
        const uint32_t raw = animwriter::EmitRawChannel(w, 2, offsets, frames);
        const uint32_t anim = animwriter::EmitComposite(w, uint16_t(d.animation), kDamageBankFrames, {raw});
        animations.push_back({"anim_damage" + std::to_string(d.animation) + "_q", anim});
    }
    animwriter::EmitBank(w, "damage", animations);
    return w.Build();
}

bool WriteDemoCarData(const std::string& carsDir, std::string* error) {
    auto write = [&](const std::string& path, const Bytes& bytes) {
        if (!bytes.empty() && WriteBytesToFile(path, bytes)) return true;
        if (error) *error = "cannot write " + path;
        return false;
    };
    if (!write(carsDir + "/common.fsh", BuildCommonShapes())) return false;
    if (!write(carsDir + "/skidmarks.fsh", BuildSkidShapes())) return false;
    for (const std::string& car : DemoCarNames()) {
        const std::string folder = carsDir + "/" + car;
        if (!write(folder + "/car.viv", BuildCarArchive(car)) || !write(folder + "/skin.viv", BuildSkinArchive(car)) ||
            !write(folder + "/animbank.o", BuildDamageBank(car)) ||
            !WriteIniText(folder + "/geomdata.ini", GeomDataIni(car), error))
            return false;
    }
    return true;
}

void AppendBox(std::vector<demomodel::Vertex>& out, const std::array<float, 3>& lo, const std::array<float, 3>& hi,
               uint32_t colour) {
    Box(out, lo, hi, colour);
}

namespace {
// A triangle oriented by its corners' mean normal, each corner then shaded
// by its own normal (normalAt) so that round shapes look round.
template <typename NormalAt>
void SmoothTri(std::vector<Vertex>& out, const V3& a, const V3& b, const V3& c, uint32_t colour, NormalAt normalAt) {
    const V3 na = normalAt(a), nb = normalAt(b), nc = normalAt(c);
    const V3 mean = {na[0] + nb[0] + nc[0], na[1] + nb[1] + nc[1], na[2] + nb[2] + nc[2]};
    if (Dot(Cross(Sub(b, a), Sub(c, a)), Cross(Sub(b, a), Sub(c, a))) <= 0.0f) return;
    const size_t from = out.size();
    Tri(out, a, b, c, mean, colour);
    for (size_t i = from; i < out.size(); ++i) {
        const V3 n = normalAt(V3{out[i].x, out[i].y, out[i].z});
        out[i].nx = n[0], out[i].ny = n[1], out[i].nz = n[2];
    }
}

V3 Unit(const V3& v) {
    const float n = std::sqrt(Dot(v, v));
    return n > 0.0f ? V3{v[0] / n, v[1] / n, v[2] / n} : V3{0, 1, 0};
}
}  // namespace

void AppendEllipsoid(std::vector<demomodel::Vertex>& out, const std::array<float, 3>& c, const std::array<float, 3>& r,
                     uint32_t colour) {
    constexpr int kSlices = 12, kStacks = 8;
    const float pi = 3.14159265f;
    auto at = [&](int i, int j) {
        const float lat = pi * float(j) / kStacks - pi / 2, lon = 2 * pi * float(i) / kSlices;
        return V3{c[0] + r[0] * std::cos(lat) * std::cos(lon), c[1] + r[1] * std::sin(lat),
                  c[2] + r[2] * std::cos(lat) * std::sin(lon)};
    };
    auto normalAt = [&](const V3& p) {
        return Unit({(p[0] - c[0]) / (r[0] * r[0]), (p[1] - c[1]) / (r[1] * r[1]), (p[2] - c[2]) / (r[2] * r[2])});
    };
    for (int j = 0; j < kStacks; ++j)
        for (int i = 0; i < kSlices; ++i) {
            SmoothTri(out, at(i, j), at(i + 1, j), at(i + 1, j + 1), colour, normalAt);
            SmoothTri(out, at(i, j), at(i + 1, j + 1), at(i, j + 1), colour, normalAt);
        }
}

void AppendTube(std::vector<demomodel::Vertex>& out, const std::array<float, 3>& a, const std::array<float, 3>& b,
                float ra, float rb, uint32_t colour) {
    constexpr int kSides = 10;
    const float pi = 3.14159265f;
    const V3 axis = Unit(Sub(b, a));
    const V3 side = Unit(std::fabs(axis[1]) < 0.9f ? Cross(axis, V3{0, 1, 0}) : Cross(axis, V3{1, 0, 0}));
    const V3 up = Cross(side, axis);
    auto ring = [&](const V3& o, float radius, int k) {
        const float t = 2 * pi * float(k) / kSides;
        return V3{o[0] + radius * (std::cos(t) * side[0] + std::sin(t) * up[0]),
                  o[1] + radius * (std::cos(t) * side[1] + std::sin(t) * up[1]),
                  o[2] + radius * (std::cos(t) * side[2] + std::sin(t) * up[2])};
    };
    // Round the axis: the point less its part along the axis.
    auto radial = [&](const V3& p) {
        const V3 d = Sub(p, a);
        const float along = Dot(d, axis);
        return Unit({d[0] - along * axis[0], d[1] - along * axis[1], d[2] - along * axis[2]});
    };
    for (int k = 0; k < kSides; ++k) {
        SmoothTri(out, ring(a, ra, k), ring(a, ra, k + 1), ring(b, rb, k + 1), colour, radial);
        SmoothTri(out, ring(a, ra, k), ring(b, rb, k + 1), ring(b, rb, k), colour, radial);
        const V3 back = {-axis[0], -axis[1], -axis[2]};
        SmoothTri(out, a, ring(a, ra, k), ring(a, ra, k + 1), colour, [&](const V3&) { return back; });
        SmoothTri(out, b, ring(b, rb, k), ring(b, rb, k + 1), colour, [&](const V3&) { return axis; });
    }
}

std::vector<uint32_t> AddSkinnedParts(elfobj::ObjectWriter& w, const std::string& prefix,
                                      const std::vector<SkinnedPart>& parts, uint32_t boneCount,
                                      const demomodel::LitTexturedInputs& in, uint32_t tar) {
    const uint32_t blendTable = AddBlendTable(w, boneCount);
    const uint32_t animationBuffer = w.AddImport("ZOLTAnimationBuffer");
    std::map<std::string, uint32_t> symbols;
    std::vector<uint32_t> primitives;
    for (const SkinnedPart& p : parts) {
        std::vector<SkinnedVertex> vertices;
        for (const Vertex& v : p.vertices)
            vertices.push_back({v.x, v.y, v.z, p.bone, v.nx, v.ny, v.nz, v.colour, v.u, v.v});
        const uint32_t method = AddSkinnedMethod(w, prefix + "." + p.name, vertices, boneCount, symbols);
        primitives.push_back(
            SkinnedPrimitive(w, method, uint32_t(vertices.size()), boneCount, blendTable, animationBuffer, in, tar));
    }
    return primitives;
}

}  // namespace democar
