/*
 * Builds two object files in memory, the render methods and a textured box that imports one of
 * them, and writes them to disk. Where pcode names a parameter by number, that is its position in
 * parameterNames, and a primitive lists its inputs in the same order, so names, pcode and input
 * lists must change together. EmitBoxModel lays down texture, state, light and imports first, then
 * the primitives that refer to them, then the model.
 */
#include "tools/demo/demomodel.h"

#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <vector>

#include "tools/formats/elfobject.h"
#include "tools/formats/model.h"
#include "tools/formats/rendermethod.h"
#include "tools/formats/shape.h"

namespace demomodel {
namespace {

constexpr uint32_t kFvf = 0x152;  // XYZ | NORMAL | DIFFUSE | TEX1
// Position takes 12 bytes, normal 12, colour 4 and texture coordinates 8. A new vertex format
// needs kFvf, kStride and Vertex changed together.
constexpr uint32_t kStride = 36;

static_assert(sizeof(Vertex) == kStride, "vertex layout");

// The two triangles of one face, clockwise as seen from outside. The face's
// corners go top left, top right, bottom left, bottom right from outside.
void AddFace(std::vector<Vertex>& out, const float (&corner)[4][3], const float (&normal)[3]) {
    const float uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    // Corners 1 and 2 are written twice, as the list has no indices, so a face is six vertices.
    // Both triangles, 0-1-2 and 2-1-3, turn the same way; reordering one would turn it inside out.
    for (int i : {0, 1, 2, 2, 1, 3})
        out.push_back({corner[i][0], corner[i][1], corner[i][2], normal[0], normal[1], normal[2], 0xFFFFFFFFu,
                       uv[i][0], uv[i][1]});
}

std::vector<Vertex> Sides() {
    const float h = kHalf;
    std::vector<Vertex> out;
    AddFace(out, {{-h, h, h}, {h, h, h}, {-h, -h, h}, {h, -h, h}}, {0, 0, 1});      // front (+z)
    AddFace(out, {{h, h, h}, {h, h, -h}, {h, -h, h}, {h, -h, -h}}, {1, 0, 0});      // right
    AddFace(out, {{h, h, -h}, {-h, h, -h}, {h, -h, -h}, {-h, -h, -h}}, {0, 0, -1});  // back
    AddFace(out, {{-h, h, -h}, {-h, h, h}, {-h, -h, -h}, {-h, -h, h}}, {-1, 0, 0});  // left
    return out;
}

// The back edge counts as the face's top here, so the texture's left half falls at -x.
std::vector<Vertex> Roof() {
    const float h = kHalf;
    std::vector<Vertex> out;
    AddFace(out, {{-h, h, -h}, {h, h, -h}, {-h, h, h}, {h, h, h}}, {0, 1, 0});
    return out;
}

// A GeoPrimState record: triangle lists, texturing on, the other words the
// defaults.
// Direction rows (x, y, z of the three lights), three RGBA colours, ambient.
std::vector<float> LightBlock() {
    // Directions are stored by component: floats 0 to 3 hold x, 4 to 7 y and 8 to 11 z, so light 0
    // uses floats 0, 4 and 8. The colours start at 12, 16 and 20 and the ambient at 24; lights 1
    // and 2 stay black.
    std::vector<float> block(28, 0.0f);
    block[8] = 1.0f;  // light 0 lies towards +z
    for (int i = 0; i < 3; ++i) block[12 + i] = kLightLevel;
    block[15] = 1.0f;
    block[27] = 1.0f;  // ambient black, opaque
    return block;
}

bool MakeDir(const std::string& path, std::string* error) {
    // mkdir makes one level only, so the parent must exist already. A path that exists counts as
    // success.
    if (mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) return true;
    *error = "cannot make the folder " + path;
    return false;
}

}  // namespace

rmwriter::EffectSpec ReflectiveEffect(uint32_t fvf) {
    // Device numbers: texture-stage operations and arguments.
    constexpr uint32_t kSelectArg2 = 3, kBlendFactorAlpha = 14, kCurrent = 1, kTexture = 2;
    constexpr uint32_t kCameraSpaceNormal = 0x10000, kTwoCoordinates = 2;
    rmwriter::EffectSpec effect = rmwriter::FixedFunctionEffect(fvf);
    std::vector<uint32_t> stages = rmwriter::DefaultStageBlock();
    // The block keeps eight stages for each state in turn, so set(16, 1, ...) writes word 129.
    // Word 136, set below, is the first after the 17 states.
    auto set = [&](uint32_t state, uint32_t stage, uint32_t value) { stages[state * 8 + stage] = value; };
    set(0, 1, kBlendFactorAlpha);  // colour: map x factor alpha + lit texture x (1 - factor alpha)
    set(2, 1, kTexture);
    set(3, 1, kCurrent);
    set(4, 1, kSelectArg2);  // alpha: the texture's
    set(7, 1, kCurrent);
    set(13, 1, kCameraSpaceNormal | 1);
    set(16, 1, kTwoCoordinates);
    stages[136] = 1;  // the last stage in use
    rmwriter::PassSpec& pass = effect.techniques[0].passes[0];
    // Overwrites the assignment FixedFunctionEffect put at index 2, so this index depends on the
    // order used there.
    pass.assignments[2] = rmwriter::StageBlockAssignment(stages);
    pass.assignments.push_back(rmwriter::TextureAssignment(0, 0));
    pass.assignments.push_back(rmwriter::TextureAssignment(1, 1));
    return effect;
}

std::vector<float> SphereMapTransform() {
    // The map's disc reaches a little past the unit sphere (the composite's
    // scale of 140.8 of 256 over 128): normals straight at the camera look
    // up its centre, sideways ones its rim.
    constexpr float kScale = 0.55f;
    // With row vectors, u = 0.55x + 0.5 and v = 0.5 - 0.55y. A normal of (0, 0, 1) gives (0.5,
    // 0.5), and one straight up gives v = -0.05, just past the map's top edge.
    return {kScale, 0, 0, 0, 0, -kScale, 0, 0, 0, 0, 1, 0, 0.5f, 0.5f, 0, 1};
}

Bytes BuildRenderMethods() {
    elfobj::ObjectWriter w;
    std::map<std::string, uint32_t> symbols;
    {
        rmwriter::RenderMethodSpec spec;
        spec.name = kReflectiveMethodName;
        // The ops below count from 0 in this list: ReflectionMap is 4, Gloss 5, World 7. Inserting
        // a name shifts the numbers after it, and AddReflectivePrimitive must gain an input at the
        // same position.
        spec.parameterNames = {"Draw", "State",   "Texture", "Reflection", "ReflectionMap", "Gloss",
                               "Vertices", "World", "View", "Projection", "Light"};
        spec.effect = ReflectiveEffect(kFvf);
        spec.pcode.Technique(1);
        spec.pcode.Op(1);                            // the draw record
        spec.pcode.Op(10);                           // State
        spec.pcode.Op(32, {0, 48});                  // Texture into slot 0, 48 bytes per variant
        spec.pcode.Op(32, {1, 0});                   // Reflection into slot 1, one for every variant
        spec.pcode.Op(54, {4});                      // ReflectionMap: stage 1's texture transform
        spec.pcode.Op(77, {5});                      // Gloss
        spec.pcode.DynamicStream(0, kStride, kFvf);  // Vertices
        spec.pcode.Op(51, {7});                      // World
        spec.pcode.Op(52, {8});                      // View
        spec.pcode.Op(61, {9});                      // Projection
        spec.pcode.Op(50, {10, 1});                  // Light, on
        spec.pcode.Op(47);                           // draw counted
        spec.pcode.End();
        rmwriter::EmitRenderMethod(w, spec, symbols);
    }
    rmwriter::RenderMethodSpec spec;
    spec.name = kMethodName;
    spec.parameterNames = {"Draw", "State", "Texture", "Vertices", "World", "View", "Projection", "Light"};
    spec.effect = rmwriter::FixedFunctionEffect(kFvf);
    spec.effect.techniques[0].passes[0].assignments.push_back(rmwriter::TextureAssignment(0, 0));
    spec.pcode.Technique(1);
    spec.pcode.Op(1);                            // the draw record
    spec.pcode.Op(10);                           // State
    spec.pcode.Op(32, {0, 48});                  // Texture into slot 0, 48 bytes per variant
    spec.pcode.DynamicStream(0, kStride, kFvf);  // Vertices
    spec.pcode.Op(51, {4});                      // World
    spec.pcode.Op(52, {5});                      // View
    spec.pcode.Op(61, {6});                      // Projection
    spec.pcode.Op(50, {7, 1});                   // Light, on
    spec.pcode.Op(47);                           // draw counted
    spec.pcode.End();
    rmwriter::EmitRenderMethod(w, spec, symbols);
    return w.Build();
}

uint32_t AddStateRecord(elfobj::ObjectWriter& w, uint32_t section) {
    // The record is this word and the sixteen of the loop, 68 bytes in a row. The returned place
    // is that of the first word.
    const uint32_t at = w.AppendU32(section, 4);
    for (uint32_t word : {1u, 0u, 1u, 4u, 1u, 1u, 16u, 5u, 1u, 1u, 3u, 1u, 5u, 6u, 0x3F800000u, 0xFFFFFFFFu})
        w.AppendU32(section, word);
    return at;
}

// Appends the vertices and a draw record holding their count, then lists the eight inputs in the
// order of the method's parameters. The count is given again beside the vertices' place, and the
// two must match. Data of this object is referred to by place, the matrices by import.
uint32_t AddLitTexturedPrimitive(elfobj::ObjectWriter& w, const LitTexturedInputs& in, uint32_t tar,
                                 const std::vector<Vertex>& vertices) {
    using modelobj::Local;
    const uint32_t data = in.data;
    const uint32_t at = w.Append(data, vertices.data(), vertices.size() * sizeof(Vertex));
    const uint32_t count = uint32_t(vertices.size());
    const uint32_t record = modelobj::AddDrawRecord(w, data, count, 0, 0, 0);
    return modelobj::AddGeoPrim(w, data, {in.method, 0},
                                {{1, Local(w, data, record)},
                                 {1, Local(w, data, in.state)},
                                 {1, Local(w, data, tar)},
                                 {count, Local(w, data, at)},
                                 {1, {in.world, 0}},
                                 {1, {in.view, 0}},
                                 {1, {in.projection, 0}},
                                 {1, Local(w, data, in.lightAt)}});
}

// Fills only the two places; the caller sets method and reflection itself.
void AddReflectionData(elfobj::ObjectWriter& w, uint32_t section, float share, ReflectionInputs* out) {
    const std::vector<float> map = SphereMapTransform();
    out->mapAt = w.Append(section, map.data(), map.size() * sizeof(float), 16);
    // The alpha steers stage 1's blend: a share of 0.25 shows a quarter map and three quarters lit
    // texture.
    const float gloss[4] = {1.0f, 1.0f, 1.0f, share};
    out->glossAt = w.Append(section, gloss, sizeof gloss);
}

// Works like AddLitTexturedPrimitive, with the reflection, its transform and the gloss between
// Texture and Vertices. AddReflectionData must have filled the two places in r before.
uint32_t AddReflectivePrimitive(elfobj::ObjectWriter& w, const LitTexturedInputs& in, const ReflectionInputs& r,
                                uint32_t tar, const std::vector<Vertex>& vertices) {
    using modelobj::Local;
    const uint32_t data = in.data;
    const uint32_t at = w.Append(data, vertices.data(), vertices.size() * sizeof(Vertex));
    const uint32_t count = uint32_t(vertices.size());
    const uint32_t record = modelobj::AddDrawRecord(w, data, count, 0, 0, 0);
    return modelobj::AddGeoPrim(w, data, {r.method, 0},
                                {{1, Local(w, data, record)},
                                 {1, Local(w, data, in.state)},
                                 {1, Local(w, data, tar)},
                                 {1, {r.reflection, 0}},
                                 {1, Local(w, data, r.mapAt)},
                                 {1, Local(w, data, r.glossAt)},
                                 {count, Local(w, data, at)},
                                 {1, {in.world, 0}},
                                 {1, {in.view, 0}},
                                 {1, {in.projection, 0}},
                                 {1, Local(w, data, in.lightAt)}});
}

// If the texture chain cannot be built, this returns before adding any symbol, import or model.
// The sides and the roof share one TAR, state record and light block, so a change to any of them
// shows on both.
void EmitBoxModel(elfobj::ObjectWriter& w, const std::string& modelName, const std::string& group, uint32_t left,
                  uint32_t right) {
    using modelobj::Local;
    const uint32_t data = w.Data();
    Bytes pixels;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) PutU32LE(pixels, x < 4 ? left : right);
    std::vector<ShapeBlock> chain;
    chain.push_back(MakeShapeImage(0x7D, 8, 8, 0, pixels));
    chain.push_back(MakeShapeInfo(64));
    Bytes chainBytes;
    std::string error;
    if (!BuildShapeChain(chain, &chainBytes, &error)) return;
    w.AddShapeSymbol(group, data, w.Append(data, chainBytes, 16), 0);
    const uint32_t tar = w.AddTARRecord(group, data, group, 1, 0, 0);
    const uint32_t state = AddStateRecord(w, data);
    const std::vector<float> light = LightBlock();
    const uint32_t lightAt = w.Append(data, light.data(), light.size() * sizeof(float));
    const uint32_t method = w.AddImport(std::string("__RenderMethod:::") + kMethodName);
    const uint32_t world = w.AddImport("ZOLT::ViewPort::gpModelMatrix");
    const uint32_t view = w.AddImport("ZOLT::ViewPort::gpViewMatrix");
    const uint32_t projection = w.AddImport("ZOLT::ViewPort::gpProjectionMatrix");

    // All seven members are uint32_t and set by position, so the compiler will not notice two
    // swapped ones.
    const LitTexturedInputs in{data, method, world, view, projection, state, lightAt};
    const uint32_t body = AddLitTexturedPrimitive(w, in, tar, Sides());
    const uint32_t roof = AddLitTexturedPrimitive(w, in, tar, Roof());
    modelobj::ModelSpec spec;
    spec.name = modelName;
    spec.parts = {"body", "roof"};
    // An empty run comes first, so body and roof are runs 1 and 2 while their names are parts 0
    // and 1.
    spec.runs = {{}, {body}, {roof}};
    spec.bounds[0] = {-kHalf, -kHalf, -kHalf, 0};
    spec.bounds[1] = {kHalf, kHalf, kHalf, 0};
    spec.sphereRadius = kHalf * 1.7321f;  // the box's half diagonal, rounded up
    spec.textureGroups = {{group, {Local(w, data, tar)}}};
    modelobj::AddModel(w, data, spec);
}

Bytes BuildModel() {
    elfobj::ObjectWriter w;
    EmitBoxModel(w, kModelName, "demo", kTexelLeft, kTexelRight);
    return w.Build();
}

// Needs a valid error pointer and an outDir that exists. Both objects are built before the disk is
// touched, but writing stops at the first failure, so the methods file can be there without the
// model's.
bool WriteDemoModel(const std::string& outDir, std::string* error) {
    const Bytes methods = BuildRenderMethods();
    const Bytes model = BuildModel();
    if (methods.empty() || model.empty()) {
        *error = "cannot build the demo model";
        return false;
    }
    if (!MakeDir(outDir + "/ZOLT", error) || !MakeDir(outDir + "/MODELS", error)) return false;
    for (const auto& [path, bytes] : {std::pair<std::string, const Bytes*>{kRenderMethodsPath, &methods},
                                      std::pair<std::string, const Bytes*>{kModelPath, &model}})
        if (!WriteBytesToFile(outDir + "/" + path, *bytes)) {
            *error = "cannot write " + outDir + "/" + path;
            return false;
        }
    return true;
}

}  // namespace demomodel
