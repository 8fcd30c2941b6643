#include "tools/writers/democar.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

#include "tools/writers/demomodel.h"
#include "tools/writers/elfobject.h"
#include "tools/writers/lightglowdat.h"
#include "tools/writers/model.h"
#include "tools/writers/rendermethod.h"
#include "tools/writers/shape.h"
#include "tools/writers/viv.h"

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

// A box like Box, each face cut along the planes x = xCuts[i] and z =
// zCuts[i] that cross it, so that its vertices can follow different bones.
void GridBox(std::vector<Vertex>& out, const V3& lo, const V3& hi, uint32_t colour, const std::vector<float>& xCuts,
             const std::vector<float>& zCuts, int faces = 0x3F) {
    auto steps = [](float a, float b, const std::vector<float>& cuts) {
        std::vector<float> at = {a};
        for (float c : cuts)
            if (c > a && c < b) at.push_back(c);
        at.push_back(b);
        return at;
    };
    const std::vector<float> xs = steps(lo[0], hi[0], xCuts), zs = steps(lo[2], hi[2], zCuts);
    const float y0 = lo[1], y1 = hi[1];
    for (size_t i = 0; i + 1 < zs.size(); ++i) {
        const float z0 = zs[i], z1 = zs[i + 1];
        for (float x : {hi[0], lo[0]}) {
            const bool high = x == hi[0];
            if (faces & (high ? 1 : 2))
                Quad(out, {x, y0, z0}, {x, y1, z0}, {x, y1, z1}, {x, y0, z1}, {high ? 1.0f : -1.0f, 0, 0}, colour);
        }
        for (size_t j = 0; j + 1 < xs.size(); ++j) {
            const float x0 = xs[j], x1 = xs[j + 1];
            if (faces & 4) Quad(out, {x0, y1, z0}, {x1, y1, z0}, {x1, y1, z1}, {x0, y1, z1}, {0, 1, 0}, colour);
            if (faces & 8) Quad(out, {x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}, {0, -1, 0}, colour);
        }
    }
    for (size_t j = 0; j + 1 < xs.size(); ++j) {
        const float x0 = xs[j], x1 = xs[j + 1];
        const float z0 = lo[2], z1 = hi[2];
        if (faces & 16) Quad(out, {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}, {0, 0, 1}, colour);
        if (faces & 32) Quad(out, {x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0}, {0, 0, -1}, colour);
    }
}

// An eight-sided wheel turning about x.
void Wheel(std::vector<Vertex>& out, const V3& c, float radius, float halfWidth, uint32_t tyre, uint32_t hub) {
    constexpr int kSides = 8;
    const float pi = 3.14159265f;
    auto at = [&](int k, float x) {
        const float a = 2.0f * pi * float(k) / kSides;
        return V3{x, c[1] + radius * std::cos(a), c[2] + radius * std::sin(a)};
    };
    // The hub: a smaller disc just outside each face.
    auto hubAt = [&](int k, float x) {
        const float a = 2.0f * pi * float(k) / kSides;
        return V3{x, c[1] + 0.55f * radius * std::cos(a), c[2] + 0.55f * radius * std::sin(a)};
    };
    const float out1 = c[0] + halfWidth, out0 = c[0] - halfWidth;
    for (int k = 0; k < kSides; ++k) {
        const float a = 2.0f * pi * (float(k) + 0.5f) / kSides;
        const V3 n = {0, std::cos(a), std::sin(a)};
        Quad(out, at(k, out0), at(k + 1, out0), at(k + 1, out1), at(k, out1), n, tyre);
        Tri(out, {out1, c[1], c[2]}, at(k, out1), at(k + 1, out1), {1, 0, 0}, tyre);
        Tri(out, {out0, c[1], c[2]}, at(k, out0), at(k + 1, out0), {-1, 0, 0}, tyre);
        Tri(out, {out1 + 0.005f, c[1], c[2]}, hubAt(k, out1 + 0.005f), hubAt(k + 1, out1 + 0.005f), {1, 0, 0}, hub);
        Tri(out, {out0 - 0.005f, c[1], c[2]}, hubAt(k, out0 - 0.005f), hubAt(k + 1, out0 - 0.005f), {-1, 0, 0}, hub);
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
// The wheel texture is plain: vertex colours make the tyre and the hub.
constexpr uint32_t kWheelTexel = 0xFFE0E0E0u;
constexpr uint32_t kTyre = 0xFF202020u, kHub = 0xFFB0B0B8u;
// Tinted and see-through: the driver and the cabin show behind it.
constexpr uint32_t kGlass = 0x58304860u;
constexpr uint32_t kHeadLamp = 0xFFFFF4C0u, kTailLamp = 0xFFE01010u, kInterior = 0xFF303030u;
constexpr uint32_t kLampHousing = 0xFF101010u;
// The lamp texture: head-lamp colour in its left half, tail-lamp red in its
// right half; a lens samples the middle of its half.
constexpr float kHeadLampU = 0.25f, kTailLampU = 0.75f;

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

std::vector<float> DentCutsX(const CarSize& s) { return {-kDentSideAt * s.halfWidth, kDentSideAt * s.halfWidth}; }
std::vector<float> DentCutsZ(const CarSize& s) { return {-kDentEndAt * s.halfLength, kDentEndAt * s.halfLength}; }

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
    {
        auto& v = add("GEOM_BODY", "skin");
        parts.back().dents = true;
        GridBox(v, {-w, sill, -l}, {w, belt, l}, white, DentCutsX(s), DentCutsZ(s));
        // The cabin's roof and pillars; between them the windows.
        Box(v, {-cabinW, h - 0.04f, cabinFront}, {cabinW, h, cabinBack}, white);
        const float p = 0.07f;
        for (float x : {-cabinW, cabinW - p})
            for (float z : {cabinFront, cabinBack - p}) Box(v, {x, belt, z}, {x + p, h - 0.04f, z + p}, white);
        // Dark lamp housings a little larger than the lenses: the lenses add
        // their light to what lies behind them, and over bare paint a red
        // lens on a blue or white car showed pink or white. Trim: they
        // reflect nothing either (the sky in them showed through as pink).
        auto& trim = parts.back().trim;
        const float rim = 0.015f;
        for (float x0 : lampX) {
            const float x1 = x0 + lampW + rim, y0 = lampY - 0.1f - rim, y1 = lampY + rim;
            Box(trim, {x0 - rim, y0, -l - 0.01f}, {x1, y1, -l}, kLampHousing, 0x20);
            Box(trim, {x0 - rim, y0, l}, {x1, y1, l + 0.01f}, kLampHousing, 0x10);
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
        // A little inside the pillars' outer faces: never in their plane.
        const float in = 0.015f;
        Box(v, {-cabinW + in, belt, cabinFront + in}, {cabinW - in, h - 0.04f, cabinBack - in}, white, 0x33);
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
        const PanelHinges hinges = HingesOf(s);
        const float panelW = w - 0.05f, t = 0.025f;
        add("GEOM_HOOD", "skin");
        Box(parts.back().vertices, {-panelW, belt, -l + 0.02f}, {panelW, belt + t, hinges.hoodZ}, white);
        parts.back().bone = "Root.DAMAGE02";
        add("GEOM_TRUNK", "skin");
        Box(parts.back().vertices, {-panelW, belt, hinges.trunkZ}, {panelW, belt + t, l - 0.02f}, white);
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

Bytes BuildCarModel(const std::string& car, bool mirrored, const std::string& base, int variations, bool skinned) {
    using modelobj::Local;
    elfobj::ObjectWriter w;
    const uint32_t data = w.Data();
    // Default textures; the car and skin shape files replace them.
    const std::vector<ShapeEntry> own = {Image("skin", PaintColour(car, 0), PaintColour(car, 0), false),
                                         Image("whel", kWheelTexel, kWheelTexel, false), Image("glas", kGlass, kGlass, false),
                                         LampImage()};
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
    if (car == "ts50") return skin == 0 ? 0xFF1040C0u : 0xFFE8E8E0u;  // blue, white
    if (car == "troadstr") return skin == 0 ? 0xFF2A8040u : 0xFFD8C8A0u;  // green, cream
    return skin == 0 ? 0xFFC01818u : 0xFFE0B010u;                     // red, yellow
}

Bytes BuildSkinShapes(const std::string& car, int skin) {
    // The police paint is white and black in a check; the others are plain.
    if (skin == 15) return ShapeFile({Image("skin", PaintColour(car, skin), 0xFF101010u, true)});
    return ShapeFile({Image("skin", PaintColour(car, skin), PaintColour(car, skin), false)});
}

Bytes BuildCarShapes(const std::string& car) {
    (void)car;
    return ShapeFile({Image("whel", kWheelTexel, kWheelTexel, false), Image("glas", kGlass, kGlass, false),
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
