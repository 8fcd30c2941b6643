#include "tools/demo/demotrack.h"
#include "tools/demo/demoaipaths.h"
#include "tools/demo/demolamps.h"
#include "tools/demo/demoparticles.h"
#include "tools/demo/demopropshapes.h"
#include "tools/demo/worldaudio.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>

#include "tools/formats/aipaths.h"
#include "tools/demo/demomodel.h"
#include "tools/formats/elfobject.h"
#include "tools/formats/model.h"
#include "tools/formats/shape.h"
#include "tools/formats/lightglowdat.h"
#include "tools/formats/viv.h"

namespace {
bool makeDir(const std::string& path, std::string* error) {
    if (mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) return true;
    if (error) *error = "cannot make the folder " + path;
    return false;
}

using demomodel::Vertex;

Bytes SolidShape(uint32_t light, uint32_t dark) {
    Bytes pixels;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) PutU32LE(pixels, ((x + y) & 1) ? dark : light);
    std::vector<ShapeBlock> chain = {MakeShapeImage(0x7D, 8, 8, 0, pixels), MakeShapeInfo(64)};
    Bytes out;
    BuildShapeChain(chain, &out, nullptr);
    return out;
}

// The barrier texture: a band of red and white blocks along the top over
// pale concrete, 4 m of wall to a repeat.
constexpr float kBarrierHeight = 1.1f, kBarrierRepeat = 4.0f;
Bytes BarrierShape() {
    Bytes pixels;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            uint32_t c = ((x * 7 + y * 3) % 5 == 0) ? 0xFFA8A8A0u : 0xFFB8B8B0u;  // concrete
            if (y < 5) c = x < 8 ? 0xFFC82820u : 0xFFF0F0E8u;
            if (y == 5 || y == 15) c = 0xFF808078u;  // a dark line under the band and at the foot
            PutU32LE(pixels, c);
        }
    std::vector<ShapeBlock> chain = {MakeShapeImage(0x7D, 16, 16, 0, pixels)};
    Bytes out;
    BuildShapeChain(chain, &out, nullptr);
    return out;
}

// A small hash for the pictures' grain: the same on every run.
uint32_t Grain(int x, int y, uint32_t seed) {
    uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ seed * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return h ^ (h >> 15);
}

uint32_t Rgb(int r, int g, int b) {
    auto c = [](int v) { return uint32_t(std::clamp(v, 0, 255)); };
    return 0xFF000000u | c(r) << 16 | c(g) << 8 | c(b);
}

Bytes PictureChain(int width, int height, const std::function<uint32_t(int, int)>& colour) {
    std::vector<ShapeBlock> chain = {MakeShapeImage(0x7D, width, height, 0, ShapePixels32(width, height, colour))};
    Bytes out;
    BuildShapeChain(chain, &out, nullptr);
    return out;
}

// The road, one lane a column of 32 pixels (u across the lane from the
// inside of the loop, v along it, a repeat to half a segment): asphalt with
// grain; column 0 the inner lane (a red and white kerb, a solid edge line),
// columns 1 and 3 a middle lane (a dashed line on its inner side), column 2
// the outer lane (dashed inside, solid edge line and kerb outside).
constexpr int kRoadColumns = 4;
Bytes RoadPicture() {
    return PictureChain(32 * kRoadColumns, 64, [](int x, int y) {
        const int column = x / 32, cx = x % 32;
        const uint32_t g = Grain(x, y, 1);
        const int grey = 60 + int(g % 11) - (g % 29 == 0 ? 16 : 0) + (g % 37 == 0 ? 24 : 0);
        uint32_t c = Rgb(grey, grey, grey + 4);
        const bool kerb = (column == 0 && cx < 4) || (column == 2 && cx >= 28);
        const bool solid = (column == 0 && (cx == 5 || cx == 6)) || (column == 2 && (cx == 25 || cx == 26));
        const bool dashed = column != 0 && cx < 2 && y < 22;
        if (kerb) c = ((y / 16) & 1) ? Rgb(236, 236, 228) : Rgb(200, 30, 26);
        if (solid || dashed) c = Rgb(226 + int(g % 16), 226 + int(g % 16), 214);
        return c;
    });
}

// Grass: mottled greens, low in contrast so that it does not shimmer far off.
Bytes GrassPicture() {
    return PictureChain(32, 32, [](int x, int y) {
        const uint32_t g = Grain(x, y, 2);
        const int patch = int(8.0f * std::sin(float(x) * 0.39f) * std::cos(float(y) * 0.59f));
        return Rgb(56 + int(g % 11) + patch / 2, 104 + int(g % 17) + patch, 44 + int(g % 9));
    });
}

// The sky's walls, v from their foot (0) to their top (1) with the horizon
// at kHorizonV: haze below it, then a gradient up to deep blue, with soft
// clouds in a band over the horizon; across, the clouds repeat once a wall.
constexpr float kSkyTop = 300.0f, kSkyBottom = -400.0f;
constexpr float kHorizonV = -kSkyBottom / (kSkyTop - kSkyBottom);
Bytes SkyPicture() {
    constexpr int kW = 64, kH = 128;
    return PictureChain(kW, kH, [](int x, int y) {
        const float v = (float(y) + 0.5f) / kH, u = (float(x) + 0.5f) / kW, pi = 3.14159265f;
        const float haze[3] = {176, 200, 236}, mid[3] = {128, 164, 222}, top[3] = {92, 130, 206};
        float c[3];
        const float t = v < kHorizonV ? 0.0f : (v - kHorizonV) / (1.0f - kHorizonV);
        for (int i = 0; i < 3; ++i)
            c[i] = t < 0.35f ? haze[i] + (mid[i] - haze[i]) * t / 0.35f : mid[i] + (top[i] - mid[i]) * (t - 0.35f) / 0.65f;
        if (t > 0.02f && t < 0.4f) {
            const float band = std::sin(pi * (t - 0.02f) / 0.38f);
            const float puffs = 0.5f + 0.3f * std::sin(2 * pi * (3 * u) + 1.0f) + 0.25f * std::sin(2 * pi * (7 * u) + 5 * t) +
                                0.15f * std::sin(2 * pi * (13 * u) - 9 * t);
            const float cloud = std::clamp((band * puffs - 0.35f) * 2.2f, 0.0f, 0.85f);
            for (float& ch : c) ch += (248.0f - ch) * cloud;
        }
        return Rgb(int(c[0]), int(c[1]), int(c[2]));
    });
}

// One model of triangles (three vertices each) in its own object, textured
// with a checker of the two colours, with one part "opaque"; barriers, when
// given, are drawn in that part too with the barrier texture. The texture
// repeats across; up and down only when wrapV.
Bytes BuildTriangleModel(const std::string& name, const std::vector<Vertex>& vertices, uint32_t light,
                         uint32_t dark, float ambient = 0.4f, const std::vector<Vertex>& barriers = {},
                         const Bytes& picture = {}, bool wrapV = true) {
    using modelobj::Local;
    elfobj::ObjectWriter w;
    const uint32_t data = w.Data();
    const Bytes chain = picture.empty() ? SolidShape(light, dark) : picture;
    const std::string shapeName = name.substr(0, 4);
    w.AddShapeSymbol(shapeName, data, w.Append(data, chain, 16), uint32_t(chain.size()));
    const uint32_t tar = w.AddTARRecord(name, data, shapeName, 1, 1, wrapV ? 1 : 0);
    const uint32_t state = demomodel::AddStateRecord(w, data);
    std::vector<float> light4(28, 0.0f);
    light4[4] = 1.0f;  // from above
    for (int i = 0; i < 3; ++i) light4[12 + i] = 0.6f;
    light4[15] = 1.0f;
    for (int i = 0; i < 3; ++i) light4[24 + i] = ambient;
    light4[27] = 1.0f;
    const uint32_t lightAt = w.Append(data, light4.data(), light4.size() * sizeof(float));
    const uint32_t method = w.AddImport(std::string("__RenderMethod:::") + demomodel::kMethodName);
    const uint32_t world = w.AddImport("ZOLT::ViewPort::gpModelMatrix");
    const uint32_t view = w.AddImport("ZOLT::ViewPort::gpViewMatrix");
    const uint32_t projection = w.AddImport("ZOLT::ViewPort::gpProjectionMatrix");
    const demomodel::LitTexturedInputs in{data, method, world, view, projection, state, lightAt};
    const uint32_t prim = demomodel::AddLitTexturedPrimitive(w, in, tar, vertices);
    modelobj::ModelSpec spec;
    spec.name = name;
    spec.parts = {"opaque"};
    spec.runs = {{}, {prim}};
    spec.textureGroups = {{name, {Local(w, data, tar)}}};
    if (!barriers.empty()) {
        const Bytes barrierChain = BarrierShape();
        w.AddShapeSymbol("barr", data, w.Append(data, barrierChain, 16), uint32_t(barrierChain.size()));
        const uint32_t barrierTar = w.AddTARRecord(name + ".barrier", data, "barr", 1, 1, 1);
        spec.runs[1].push_back(demomodel::AddLitTexturedPrimitive(w, in, barrierTar, barriers));
        spec.textureGroups.push_back({name + ".barrier", {Local(w, data, barrierTar)}});
    }
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    std::vector<Vertex> all = vertices;
    all.insert(all.end(), barriers.begin(), barriers.end());
    for (const Vertex& v : all) {
        const float p[3] = {v.x, v.y, v.z};
        for (int i = 0; i < 3; ++i) {
            lo[i] = std::fmin(lo[i], p[i]);
            hi[i] = std::fmax(hi[i], p[i]);
        }
    }
    if (all.empty()) lo[0] = lo[1] = lo[2] = hi[0] = hi[1] = hi[2] = 0.0f;
    spec.bounds[0] = {lo[0], lo[1], lo[2], 0};
    spec.bounds[1] = {hi[0], hi[1], hi[2], 0};
    float r = 0.0f;
    for (int i = 0; i < 3; ++i) r += (hi[i] - lo[i]) * (hi[i] - lo[i]);
    spec.sphereCentre = {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2};
    spec.sphereRadius = std::sqrt(r) / 2.0f + 1.0f;
    modelobj::AddModel(w, data, spec);
    return w.Build();
}

// Two triangles of a quad given counter-clockwise from above, in the file
// frame (z negated).
void AddQuad(std::vector<Vertex>& out, const float (&c)[4][3], uint32_t colour) {
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i : {0, 2, 1, 0, 3, 2})
        out.push_back({c[i][0], c[i][1], -c[i][2], 0, 1, 0, colour, uv[i][0], uv[i][1]});
}

std::string IniSection(const std::string& name, const std::vector<std::pair<std::string, std::string>>& keys) {
    std::string s = "[" + name + "]\r\n";
    for (const auto& [k, v] : keys) s += k + " = " + v + "\r\n";
    return s;
}
}  // namespace

namespace {
// The barrier standing on a wall edge of a face, from c0 to c1 (the mesh's
// frame), facing the face; u runs along it a repeat at a time.
void AddBarrier(std::vector<Vertex>& out, const MeshSimFace& f, int edge) {
    const float* c0 = f.corner[edge];
    const float* c1 = f.corner[(edge + 1) & 3];
    float centre[3] = {0, 0, 0};
    for (const auto& c : f.corner)
        for (int i = 0; i < 3; ++i) centre[i] += 0.25f * c[i];
    const float ex = c1[0] - c0[0], ez = c1[2] - c0[2];
    const float length = std::sqrt(ex * ex + ez * ez);
    if (!(length > 0.0f)) return;
    // Towards the road, tipped up: lit from above as the road is.
    float nx = -ez / length, nz = ex / length;
    if (nx * (centre[0] - c0[0]) + nz * (centre[2] - c0[2]) < 0.0f) nx = -nx, nz = -nz;
    const float n[3] = {0.6f * nx, 0.8f, 0.6f * nz};
    const float u1 = length / kBarrierRepeat;
    const float p[4][5] = {{c0[0], c0[1], c0[2], 0.0f, 1.0f},
                           {c1[0], c1[1], c1[2], u1, 1.0f},
                           {c1[0], c1[1] + kBarrierHeight, c1[2], u1, 0.0f},
                           {c0[0], c0[1] + kBarrierHeight, c0[2], 0.0f, 0.0f}};
    for (int i : {0, 1, 2, 0, 2, 3})
        out.push_back({p[i][0], p[i][1], -p[i][2], n[0], n[1], -n[2], 0xFFFFFFFFu, p[i][3], p[i][4]});
}
}  // namespace

Bytes BuildCompartmentObject(const std::vector<MeshSimFace>& faces, int index) {
    std::vector<Vertex> vertices, barriers;
    for (const MeshSimFace& f : faces) {
        // The face's brightness only shades the road a little: the picture
        // carries the asphalt.
        const uint32_t level = 200u + uint32_t(f.brightness[0]) * 40u / 255u;
        const size_t from = vertices.size();
        AddQuad(vertices, f.corner, 0xFF000000u | level * 0x010101u);
        // The inner lane borders the kerb, the outer one the wall.
        const int column = f.edge[3] ? 0 : f.edge[1] ? 2 : 1;
        for (size_t i = from; i < vertices.size(); ++i) {
            vertices[i].u = (float(column) + 0.03f + 0.94f * vertices[i].u) / float(kRoadColumns);
            vertices[i].v *= 2.0f;
        }
        // The walls the mesh marks on its edges, which the cars hit, are seen.
        for (int e = 0; e < 4; ++e)
            if (f.edge[e]) AddBarrier(barriers, f, e);
    }
    char name[16];
    snprintf(name, sizeof name, "comp%02d", index);
    return BuildTriangleModel(name, vertices, 0xFF606066u, 0xFF505056u, 0.4f, barriers, RoadPicture());
}

std::vector<Bytes> DemoCompartmentObjects() {
    const auto parts = MakeLoopRoad(DemoLoopRoad());
    std::vector<Bytes> out;
    for (size_t k = 0; k < parts.size(); ++k) out.push_back(BuildCompartmentObject(parts[k], int(k)));
    return out;
}

uint32_t DemoChecksum(const Bytes& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return crc ^ 0xFFFFFFFFu;
}

namespace {
// The lamps' soft round glow.
Bytes glowShapeFile() {
    ShapeFileContents contents;
    contents.shapes.push_back({"glow", {SoftGlowImage()}});
    Bytes out;
    BuildShapeFile(contents, &out, nullptr);
    return out;
}
}  // namespace

Bytes BuildDemoPersist() {
    const LoopRoad road = DemoLoopRoad();
    const float e = road.radius + road.width * 4.0f;
    std::vector<Vertex> ground, sky;
    // Drawn round the camera: a box over it, its lid high enough to fill the
    // view's top and its sides reaching well below the horizon, so that no
    // view (the reflection's sideways faces among them) looks past its edge.
    const float s = 4.0f * e;
    const float top = kSkyTop, bottom = kSkyBottom;
    const float skyQuad[4][3] = {{-s, top, s}, {s, top, s}, {s, top, -s}, {-s, top, -s}};
    AddQuad(sky, skyQuad, 0xFFFFFFFFu);
    for (Vertex& v : sky) v.v = 0.99f;  // the lid: the top of the gradient
    const float corner[5][2] = {{-s, -s}, {s, -s}, {s, s}, {-s, s}, {-s, -s}};
    for (int i = 0; i < 4; ++i) {
        const float side[4][3] = {{corner[i][0], bottom, corner[i][1]},
                                  {corner[i + 1][0], bottom, corner[i + 1][1]},
                                  {corner[i + 1][0], top, corner[i + 1][1]},
                                  {corner[i][0], top, corner[i][1]}};
        AddQuad(sky, side, 0xFFFFFFFFu);
    }
    // Below the lowest point of the road, reaching past the sky's sides
    // wherever the camera is: the ground meets them at the horizon.
    const float g = -road.hill - 1.0f, reach = 2.0f * s;
    const float groundQuad[4][3] = {{-reach, g, -reach}, {reach, g, -reach}, {reach, g, reach}, {-reach, g, reach}};
    AddQuad(ground, groundQuad, 0xFFFFFFFFu);
    // The grass repeats every 6 m.
    for (Vertex& v : ground) v.u = v.x / 6.0f, v.v = v.z / 6.0f;
    auto shapeFile = [](const std::string& name, uint32_t light, uint32_t dark) {
        Bytes pixels;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) PutU32LE(pixels, ((x + y) & 1) ? dark : light);
        ShapeFileContents contents;
        contents.shapes.push_back({name, {MakeShapeImage(0x7D, 8, 8, 0, pixels)}});
        Bytes out;
        BuildShapeFile(contents, &out, nullptr);
        return out;
    };
    std::vector<VivMember> members = {
        {"track.fsh", shapeFile("trk0", 0xFF3C6E32u, 0xFF346428u)},
        {"trackg.o", BuildTriangleModel("trackg", ground, 0xFF3C6E32u, 0xFF346428u, 0.4f, {}, GrassPicture())},
        {"sky.fsh", shapeFile("sky0", 0xFF90B0D8u, 0xFF88A8D0u)},
        // The walls reach the picture's top edge: clamped, its last row is
        // not blended with the haze of its first into a seam under the lid.
        {"skyg.o", BuildTriangleModel("skyg", sky, 0xFF90B0D8u, 0xFF88A8D0u, 1.0f, {}, SkyPicture(), false)},
        {"lightglows.fsh", glowShapeFile()},
        {"sun.fsh", glowShapeFile()},
    };
    Bytes out;
    BuildViv(members, VivOptions{}, &out, nullptr);
    return out;
}

const DemoPropModel kDemoPropModels[3] = {{"sign", "prop_sign", "sgn0", {0.4f, 1.0f, 0.1f}},
                                           {"meter", "prop_meter", "mtr0", {0.15f, 0.6f, 0.15f}},
                                           {"steeldrum", "prop_steeldrum", "drm0", {0.3f, 0.45f, 0.3f}}};

const DemoPropModel kDemoPoliceProps[10] = {
    {"helicopter", "police_heli", "heli", {1.2f, 1.1f, 4.2f}},    {"blades_main", "heli_rotor", "rotr", {4.8f, 0.05f, 0.2f}},
    {"blades_tail", "heli_tail", "rotr", {0.05f, 0.7f, 0.12f}},   {"Tbarrel1", "police_barrel", "brl0", {0.3f, 0.45f, 0.3f}},
    {"Tbarrel2", "police_barrel", "brl0", {0.3f, 0.45f, 0.3f}},    {"Tbarrel3", "police_barrel", "brl0", {0.3f, 0.45f, 0.3f}},
    {"Tbarrel4", "police_barrel", "brl0", {0.3f, 0.45f, 0.3f}},    {"Tbarrel5", "police_barrel", "brl0", {0.3f, 0.45f, 0.3f}},
    {"spikestrip1", "spike_strip", "spk0", {2.0f, 0.05f, 0.3f}},   {"spikestrip2", "spike_strip", "spk0", {2.0f, 0.05f, 0.3f}},
};

const float kDemoRoadblockSpots[3] = {0.6f, 0.2f, 0.85f};

namespace {
const uint32_t kPropColours[3][2] = {{0xFFE0E0E0u, 0xFF2050C0u}, {0xFF808890u, 0xFF505860u}, {0xFFC03020u, 0xFF802010u}};

// The police props' texture names, one each for the helicopter, its
// rotors, the barrels and the strips (drawn in demopropshapes.cpp).
const char* const kPoliceTextures[4] = {"heli", "rotr", "brl0", "spk0"};

// Every prop that gets a model: the road-side ones, then each police model once.
std::vector<DemoPropModel> modelledProps() {
    std::vector<DemoPropModel> out(std::begin(kDemoPropModels), std::end(kDemoPropModels));
    for (const DemoPropModel& p : kDemoPoliceProps) {
        bool seen = false;
        for (const DemoPropModel& q : out) seen = seen || !strcmp(q.model, p.model);
        if (!seen) out.push_back(p);
    }
    return out;
}

// The six faces of a box, two triangles each, clockwise from outside.
std::vector<Vertex> BoxVertices(const float (&half)[3]) {
    std::vector<Vertex> out;
    const float x = half[0], y = half[1], z = half[2];
    auto face = [&](const float (&c)[4][3], float nx, float ny, float nz) {
        const float uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        for (int i : {0, 1, 2, 2, 1, 3})
            out.push_back({c[i][0], c[i][1], c[i][2], nx, ny, nz, 0xFFFFFFFFu, uv[i][0], uv[i][1]});
    };
    face({{-x, y, z}, {x, y, z}, {-x, -y, z}, {x, -y, z}}, 0, 0, 1);
    face({{x, y, z}, {x, y, -z}, {x, -y, z}, {x, -y, -z}}, 1, 0, 0);
    face({{x, y, -z}, {-x, y, -z}, {x, -y, -z}, {-x, -y, -z}}, 0, 0, -1);
    face({{-x, y, -z}, {-x, y, z}, {-x, -y, -z}, {-x, -y, z}}, -1, 0, 0);
    face({{-x, y, -z}, {x, y, -z}, {-x, y, z}, {x, y, z}}, 0, 1, 0);
    face({{-x, -y, z}, {x, -y, z}, {-x, -y, -z}, {x, -y, -z}}, 0, -1, 0);
    return out;
}
}  // namespace

Bytes BuildDemoLevelShapes() {
    ShapeFileContents contents;
    // Each face of a prop shows the whole picture: the sign a white-rimmed
    // board with a chevron, the meter a grey post with a dial, the drum red
    // with dark hoops.
    const std::function<uint32_t(int, int)> pictures[3] = {
        [](int x, int y) {
            if (x < 2 || x > 29 || y < 2 || y > 29) return 0xFFF0F0F0u;
            const int along = x < 16 ? 15 - x : x - 16;  // from the middle
            const int arm = y - 8 - along / 2;
            return (arm >= 0 && arm < 7 && along < 12) ? 0xFFF4F4F4u : kPropColours[0][1];
        },
        [](int x, int y) {
            const int dx = x - 16, dy = y - 9;
            if (dx * dx + dy * dy < 36) return dx * dx + dy * dy < 20 ? 0xFFE8E8D0u : 0xFF303030u;
            return Rgb(128 + (x % 8 == 0 ? -20 : 0), 136, 144 + y / 4);
        },
        [](int x, int y) {
            if (y % 11 < 2) return 0xFF401008u;
            const int shade = 40 - std::abs(x - 12) * 2;
            return Rgb(170 + shade, 36 + shade / 3, 20);
        },
    };
    for (int t = 0; t < 3; ++t)
        contents.shapes.push_back({kDemoPropModels[t].shape, {MakeShapeImage(0x7D, 32, 32, 0, ShapePixels32(32, 32, pictures[t]))}});
    constexpr int n = demoprops::kTextureSize;
    for (const char* shape : kPoliceTextures) {
        const Bytes pixels = ShapePixels32(n, n, demoprops::PoliceTexture(shape));
        contents.shapes.push_back({shape, {MakeShapeImage(0x7D, n, n, 0, pixels)}});
    }
    Bytes out;
    BuildShapeFile(contents, &out, nullptr);
    return out;
}

Bytes BuildDemoLevelModels() {
    using modelobj::Local;
    elfobj::ObjectWriter w;
    const uint32_t data = w.Data();
    const uint32_t method = w.AddImport(std::string("__RenderMethod:::") + demomodel::kMethodName);
    const uint32_t world = w.AddImport("ZOLT::ViewPort::gpModelMatrix");
    const uint32_t view = w.AddImport("ZOLT::ViewPort::gpViewMatrix");
    const uint32_t projection = w.AddImport("ZOLT::ViewPort::gpProjectionMatrix");
    std::vector<float> light(28, 0.0f);
    light[4] = 1.0f;  // from above
    for (int i = 0; i < 3; ++i) light[12 + i] = 0.5f;
    light[15] = 1.0f;
    for (int i = 0; i < 3; ++i) light[24 + i] = 0.5f;
    light[27] = 1.0f;
    const uint32_t lightAt = w.Append(data, light.data(), light.size() * sizeof(float));
    // The police props have more of their light all round: their sides,
    // which the chase camera mostly sees, keep their paint's colours.
    for (int i = 0; i < 3; ++i) light[12 + i] = 0.35f, light[24 + i] = 0.8f;
    const uint32_t policeLightAt = w.Append(data, light.data(), light.size() * sizeof(float));
    const uint32_t state = demomodel::AddStateRecord(w, data);
    for (const DemoPropModel& p : modelledProps()) {
        const uint32_t tar = w.AddTARRecord(p.model, data, p.shape, 1, 1, 1);
        // The police props have shapes of their own; the road-side ones are
        // boxes of their bodies' size.
        std::vector<Vertex> vertices = demoprops::PoliceModel(p.model);
        const bool police = !vertices.empty();
        if (!police) vertices = BoxVertices(p.half);
        const uint32_t prim = demomodel::AddLitTexturedPrimitive(
            w, {data, method, world, view, projection, state, police ? policeLightAt : lightAt}, tar, vertices);
        modelobj::ModelSpec spec;
        spec.name = p.model;
        spec.parts = {"body"};
        spec.runs = {{}, {prim}};
        // The bounds and the sphere hold every vertex: a rotor's or the
        // tail's model reaches past its body's box.
        float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
        for (const Vertex& v : vertices) {
            const float at[3] = {v.x, v.y, v.z};
            for (int i = 0; i < 3; ++i) lo[i] = std::fmin(lo[i], at[i]), hi[i] = std::fmax(hi[i], at[i]);
        }
        spec.bounds[0] = {lo[0], lo[1], lo[2], 0};
        spec.bounds[1] = {hi[0], hi[1], hi[2], 0};
        spec.sphereCentre = {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2};
        float r2 = 0.0f;
        for (int i = 0; i < 3; ++i) r2 += (hi[i] - lo[i]) * (hi[i] - lo[i]) / 4;
        spec.sphereRadius = std::sqrt(r2);
        spec.textureGroups = {{p.model, {Local(w, data, tar)}}};
        // The inputs the level prepares: the blend state and the mirror switch.
        const uint32_t mirror = w.AppendU32(data, 0);
        spec.parameters = {{"ComputationIndex::MirrorIdx", {1, 0, 0}}, {"GifState::PropState", {1, 0, 0}}};
        spec.parameterValues = {{0, Local(w, data, mirror)}, {1, Local(w, data, state)}};
        modelobj::AddModel(w, data, spec);
    }
    return w.Build();
}

std::string MakeDrvPathIni(int compartments) {
    std::string s = IniSection("path", {{"nodenum", std::to_string(compartments)}});
    s += IniSection("Tree-1Event-1", {{"startNode", "0"}});
    for (int k = 0; k < compartments; ++k) s += IniSection("node" + std::to_string(k), {{"compartmentId", std::to_string(k)}});
    return s;
}

std::string MakeLightingIni(int compartments) {
    std::string s = IniSection("TrackGlows", {{"GlowScale", "50"}, {"GlowFadeScale", "10"}});
    s += IniSection("TrackShadow", {{"ShadowColorR", "0"}, {"ShadowColorG", "0"}, {"ShadowColorB", "0"},
                                    {"ShadowColorA", "0.5"}});
    s += IniSection("SunGlow", {{"red", "1.0"}, {"green", "0.95"}, {"blue", "0.8"}, {"size", "2000"}});
    // The cars' lighting: a pale sky, warm afternoon sun from the side, soft
    // shadows. The level's sun object places the sun; the position here is
    // what a level without one would use.
    s += IniSection("ambientsky", {{"red", "150"}, {"green", "160"}, {"blue", "180"}});
    s += IniSection("ambientground", {{"red", "70"}, {"green", "64"}, {"blue", "56"}});
    s += IniSection("sun", {{"red", "255"},
                            {"green", "240"},
                            {"blue", "210"},
                            {"position_x", "100"},
                            {"position_y", "2000"},
                            {"position_z", "100"},
                            {"carposition_x", "0.4"},
                            {"carposition_y", "1.0"},
                            {"carposition_z", "0.3"}});
    s += IniSection("shadowcolour", {{"red", "10"}, {"green", "10"}, {"blue", "20"}, {"alpha", "140"}});
    for (int k = 0; k < compartments; ++k) {
        // Haze thickening on the far side of the loop.
        const int d = k < compartments / 2 ? k : compartments - k;
        char density[16];
        snprintf(density, sizeof density, "%.3f", 0.05 + 0.01 * d);
        s += IniSection("effects" + std::to_string(k), {{"BaseEqSun", "1"},
                                                        {"sunFogDensity", density},
                                                        {"sunFogSkyDensity", "0.004"},
                                                        {"sunFogColorR", "133"},
                                                        {"sunFogColorG", "131"},
                                                        {"sunFogColorB", "123"},
                                                        {"ngcFogRampFramespan", "90"}});
    }
    return s;
}

std::string MakeTracksIni(const std::string& name, int id, int loop, float length) {
    char text[512];
    snprintf(text, sizeof text,
             "[track10]\r\nname = %s\r\ndisplayName = kTxtTestbed\r\ntrackDescrip = kTxtEasy\r\nid = %d\r\nloop = %d\r\n"
             "m_price[0] = 0\r\nm_price[1] = 0\r\nm_price[2] = 0\r\nm_price[3] = 0\r\nlength = %.2f\r\n",
             name.c_str(), id, loop, double(length));
    return text;
}

std::string DemoTracksIni() {
    // The list gives the length in kilometres.
    return MakeTracksIni(kDemoTrackName, 0, 1, 2 * 3.14159265f * DemoLoopRoad().radius / 1000.0f);
}

LoopRoad DemoLoopRoad() {
    LoopRoad road;
    road.segments = 96;
    road.radius = 300.0f;
    road.width = 24.0f;
    road.hill = 6.0f;
    road.compartments = kDemoCompartments;
    road.lanes = 4;
    // After the start: rumble strips, a stretch under cover (its own
    // reverb) and a grooved run heard at speed.
    road.zones = {{6, 7, 4}, {11, 14, 2}, {22, 25, 6}};
    return road;
}

LevelDat DemoLevel() {
    const LoopRoad road = DemoLoopRoad();
    LevelDat level;
    auto at = [&](float t, float side) {
        float c[3];
        LoopRoadCentre(road, t, c);
        const float a = t * 6.2831853f;
        LevelDatLevelObject o;
        o.position[0] = c[0] + side * std::cos(a);
        o.position[1] = c[1];
        o.position[2] = -(c[2] + side * std::sin(a));  // the file's frame
        return o;
    };
    // The grid's spots one behind another, a lane apart side to side: on the
    // curve two cars level across the road would not stand level along it.
    for (int k = 0; k < 8; ++k) level.levelObjects[0].push_back(at(0.01f + 0.002f * float(k), k % 2 ? 4.0f : -4.0f));
    // A car put at a spot turned as the start line is faces along the road,
    // the way the race goes.
    auto alongRoad = [&](float t, float side) {
        LevelDatLevelObject spot = at(t, side);
        const float half = -0.5f * t * 6.2831853f;
        spot.rotation[1] = std::sin(half);
        spot.rotation[3] = std::cos(half);
        return spot;
    };
    // Speed traps at the inner roadside, a car's width clear of the edge,
    // out of the racing cars' way; six round the loop, so that one ahead of
    // the player is always out of its sight.
    for (int k = 0; k < 6; ++k)
        level.levelObjects[1].push_back(alongRoad(0.15f + float(k) / 6.0f, -(0.5f * road.width - 2.0f)));
    // Arrest spots by the outer kerb, facing along the road, one in each
    // compartment: the scene plays at the nearest one on the loaded road.
    for (int k = 0; k < kDemoCompartments; ++k)
        level.levelObjects[2].push_back(alongRoad((float(k) + 0.45f) / float(kDemoCompartments), 8.0f));
    // Roadblock spots on the road, laid across it as the start line is.
    for (float t : kDemoRoadblockSpots) level.levelObjects[3].push_back(alongRoad(t, 0));
    LevelDatLevelObject sun;
    sun.position[0] = 500;
    sun.position[1] = 800;
    sun.position[2] = -300;
    level.levelObjects[4].push_back(sun);
    // The start line a little ahead of the grid's front row, laid straight
    // across the road there.
    {
        constexpr float kStartLine = 0.03f;
        LevelDatLevelObject line = at(kStartLine, 0);
        const float half = -0.5f * kStartLine * 6.2831853f;
        line.rotation[1] = std::sin(half);
        line.rotation[3] = std::cos(half);
        level.levelObjects[5].push_back(line);
    }
    // A block just outside the outer wall at the start.
    const float r = road.radius + road.width;
    level.tables[3].push_back(LevelDatRecord(44, {{0, r}, {4, -5}, {8, r + 10}, {12, -5}, {16, r + 10}, {20, 5},
                                                  {24, r}, {28, 5}}));
    // Props near the outer edge of the road: a sign, a meter and a drum
    // type, two of each, snapped to the road when the level starts.
    struct PropType {
        float mass, anchor;
        int32_t shape;
    } types[] = {{30, 800, 0}, {40, 1500, 3}, {60, 600, 3}};
    for (int t = 0; t < 3; ++t) {
        const PropType& p = types[t];
        const DemoPropModel& m = kDemoPropModels[t];
        const float radius = std::sqrt(m.half[0] * m.half[0] + m.half[1] * m.half[1] + m.half[2] * m.half[2]);
        level.rows[0].push_back(LevelDatTypePhysics(p.mass, p.anchor, p.shape, 0, m.half, radius, m.type));
        Bytes reference(56, 0);  // the model name leads the record
        for (size_t i = 0; m.model[i] && i < 55; ++i) reference[i] = uint8_t(m.model[i]);
        level.rows[1].push_back(reference);
        level.defs.push_back({t, t, -1, -1, -1});
    }
    for (int k = 0; k < 6; ++k) {
        const LevelDatLevelObject spot = at(0.05f + 0.15f * float(k), 0.5f * road.width - 1.5f);
        LevelDatObject prop;
        for (int i = 0; i < 3; ++i) prop.position[i] = spot.position[i];
        prop.def = k % 3;
        level.objects.push_back(prop);
    }
    // The police props under the ground near the start, never updated by
    // the level: the AI gives them bodies when it uses them.
    for (size_t k = 0; k < std::size(kDemoPoliceProps); ++k) {
        const DemoPropModel& m = kDemoPoliceProps[k];
        // The level culls a prop by this radius about its origin: it holds the
        // whole shape (the helicopter's tail, the tail rotor drawn round its
        // pivot), not only the body's box.
        float radius = std::sqrt(m.half[0] * m.half[0] + m.half[1] * m.half[1] + m.half[2] * m.half[2]);
        for (const demomodel::Vertex& v : demoprops::PoliceModel(m.model))
            radius = std::max(radius, std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z));
        const float mass = k == 0 ? 2000.0f : (k < 3 ? 40.0f : 250.0f);
        const int32_t shape = (k >= 3 && k < 8) ? 3 : 0;
        const int32_t t = int32_t(level.rows[0].size());
        level.rows[0].push_back(LevelDatTypePhysics(mass, 500.0f, shape, 0, m.half, radius, m.type));
        Bytes reference(56, 0);
        for (size_t i = 0; m.model[i] && i < 55; ++i) reference[i] = uint8_t(m.model[i]);
        level.rows[1].push_back(reference);
        level.defs.push_back({t, t, -1, -1, -1});
        LevelDatObject prop;
        prop.position[0] = road.radius + road.width + 20.0f + 12.0f * float(k);
        prop.position[1] = -60.0f;
        prop.position[2] = 0.0f;
        prop.kind = 1;
        prop.def = t;
        level.objects.push_back(prop);
    }
    LevelDatPath drive;
    drive.kind = 20;
    for (int k = 0; k < road.segments; ++k) {
        float c[3];
        LoopRoadCentre(road, float(k) / float(road.segments), c);
        drive.points.push_back({c[0], c[1], -c[2]});
    }
    level.paths.push_back(drive);
    return level;
}

std::vector<std::array<float, 3>> DemoLamps(const LoopRoad& road, size_t compartment, size_t compartments) {
    // Lamps 5 units up, just outside the outer edge, evenly along the
    // compartment's stretch of the loop.
    constexpr int kLamps = 6;
    std::vector<std::array<float, 3>> lamps;
    for (int i = 0; i < kLamps; ++i) {
        const float t = (float(compartment) + (float(i) + 0.5f) / float(kLamps)) / float(compartments);
        float c[3];
        LoopRoadCentre(road, t, c);
        const float a = t * 6.2831853f, side = 0.5f * road.width + 2.0f;
        lamps.push_back({c[0] + side * std::cos(a), c[1] + 5.0f, -(c[2] + side * std::sin(a))});
    }
    return lamps;
}

MpbFile DemoCompartmentParticles(const LoopRoad& road, size_t compartment, size_t compartments) {
    // The level's effects: smoke (0) and sparks (1), textured "smok" and "sprk".
    const MpbFile level = DemoParticleMpb();
    MpbFile f;
    f.effects = {level.effects[0], level.effects[1]};
    auto beside = [&](float along, float side, float height, float out[3]) {
        const float t = (float(compartment) + along) / float(compartments);
        float c[3];
        LoopRoadCentre(road, t, c);
        const float a = t * 6.2831853f, r = 0.5f * road.width + side;
        out[0] = c[0] + r * std::cos(a), out[1] = c[1] + height, out[2] = -(c[2] + r * std::sin(a));
    };
    char name[32];
    MpbEmitter smoke;
    snprintf(name, sizeof name, "comp%02zu_smoke", compartment);
    smoke.name = name;
    beside(0.5f, 10.0f, 1.0f, smoke.position);
    smoke.rate = 12.0f, smoke.coneSize = 0.1f, smoke.speedCentre = 3.0f, smoke.speedWidth = 1.0f;
    smoke.effects = {0};
    smoke.sound = kDemoFireSound;
    f.emitters.push_back(smoke);
    if (compartment % 2 == 0) {
        MpbEmitter sparks;
        snprintf(name, sizeof name, "comp%02zu_sparks", compartment);
        sparks.name = name;
        beside(0.7f, 6.0f, 0.5f, sparks.position);
        sparks.rate = 40.0f, sparks.coneSize = 0.2f, sparks.speedCentre = 9.0f, sparks.speedWidth = 3.0f;
        sparks.effects = {1};
        f.emitters.push_back(sparks);
    }
    return f;
}

std::vector<VivMember> DemoCompartmentMembers(const std::vector<std::vector<MeshSimFace>>& parts, size_t k) {
    const LoopRoad road = DemoLoopRoad();
    return {{"mesh.sim", WriteMeshSim(parts[k], 32.0f)},
            {"lightglow.dat", BuildLightGlowDat(DemoLightGlowDat(DemoLamps(road, k, parts.size())))},
            {"particle.mpb", BuildParticleMpb(DemoCompartmentParticles(road, k, parts.size()))},
            {"particle.fsh", BuildDemoParticleShapes()}};
}

bool WriteDemoTrack(const std::string& tracksDir, std::string* error) {
    if (!makeDir(tracksDir, error)) return false;
    const LoopRoad road = DemoLoopRoad();
    const std::string ini = DemoTracksIni();
    Bytes iniBytes(ini.begin(), ini.end());
    if (!WriteBytesToFile(tracksDir + "/Tracks.ini", iniBytes)) {
        if (error) *error = "cannot write " + tracksDir + "/Tracks.ini";
        return false;
    }
    const std::string folder = tracksDir + "/" + kDemoTrackName;
    if (!makeDir(folder, error)) return false;
    const auto parts = MakeLoopRoad(road);
    for (size_t k = 0; k < parts.size(); ++k) {
        char name[32];
        snprintf(name, sizeof name, "/comp%02zu.viv", k);
        if (!WriteVivFile(folder + name, DemoCompartmentMembers(parts, k), VivOptions{}, error)) return false;
    }
    const std::vector<Bytes> objects = DemoCompartmentObjects();
    for (size_t k = 0; k < objects.size(); ++k) {
        char name[32];
        snprintf(name, sizeof name, "/comp%02zu.o", k);
        if (objects[k].empty() || !WriteBytesToFile(folder + name, objects[k])) {
            if (error) *error = "cannot write " + folder + name;
            return false;
        }
    }
    if (!WriteBytesToFile(folder + "/persist.viv", BuildDemoPersist())) {
        if (error) *error = "cannot write " + folder + "/persist.viv";
        return false;
    }
    const std::string levelFolder = folder + "/level00";
    if (!makeDir(levelFolder, error)) return false;
    if (!WriteBytesToFile(levelFolder + "/level.dat", WriteLevelDat(DemoLevel())) ||
        !WriteBytesToFile(levelFolder + "/level.fsh", BuildDemoLevelShapes()) ||
        !WriteBytesToFile(levelFolder + "/levelG.o", BuildDemoLevelModels())) {
        if (error) *error = "cannot write the level files in " + levelFolder;
        return false;
    }
    if (!WriteDemoAiPaths(levelFolder, error)) return false;
    const std::string drvpath = MakeDrvPathIni(int(parts.size())), lighting = MakeLightingIni(int(parts.size()));
    if (!WriteBytesToFile(levelFolder + "/drvpath.ini", Bytes(drvpath.begin(), drvpath.end())) ||
        !WriteBytesToFile(levelFolder + "/lighting.ini", Bytes(lighting.begin(), lighting.end()))) {
        if (error) *error = "cannot write the ini files in " + levelFolder;
        return false;
    }
    return true;
}
