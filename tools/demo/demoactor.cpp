#include "tools/demo/demoactor.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <map>

#include "tools/demo/demofigure.h"
#include "tools/formats/anim.h"
#include "tools/demo/democar.h"
#include "tools/demo/demomodel.h"
#include "tools/formats/elfobject.h"
#include "tools/formats/model.h"
#include "tools/formats/shape.h"

namespace demoactor {

bool MakeFolder(const std::string& path, std::string* error) {
    if (mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) return true;
    if (error) *error = "cannot make the folder " + path;
    return false;
}

bool WriteOrReport(const std::string& path, const Bytes& bytes, std::string* error) {
    if (!bytes.empty() && WriteBytesToFile(path, bytes)) return true;
    if (error) *error = "cannot write " + path;
    return false;
}

namespace {

constexpr float kPi = 3.14159265f;

// The seated figure's bones at rest, in figure space: where each sits, its
// parent and the mirror bone. The figure faces -z, the way the car's front
// lies in the car model it is drawn with; its left is -x, the car's left
// (the side of the left wheels) as the picture shows it.
struct SeatBone {
    const char* name;
    int32_t parent;
    float x, y, z;
    int32_t mirror;
};
constexpr SeatBone kSeatBones[] = {
    {"hips", -1, 0.0f, 0.0f, 0.0f, -1},     {"spine", 0, 0.0f, 0.12f, 0.0f, -1}, {"head", 1, 0.0f, 0.47f, 0.0f, -1},
    {"arm_l", 1, -0.19f, 0.42f, 0.0f, 4},   {"arm_r", 1, 0.19f, 0.42f, 0.0f, 3},
};
enum SeatBoneIndex : uint32_t { kHips, kSpine, kHead, kArmLeft, kArmRight, kSeatBoneCount };

// The pose floats of a bone's rotation.
std::vector<uint16_t> RotationOffsets(std::initializer_list<uint32_t> bones) {
    std::vector<uint16_t> offsets;
    for (uint32_t b : bones)
        for (uint16_t i = 0; i < 4; ++i) offsets.push_back(uint16_t(b * 12 + 4 + i));
    return offsets;
}

// A turn about one axis (0 x, 1 y, 2 z) as quaternion floats.
std::vector<float> Turn(int axis, float degrees) {
    const float half = degrees * kPi / 360.0f;
    std::vector<float> q = {0.0f, 0.0f, 0.0f, std::cos(half)};
    q[size_t(axis)] = std::sin(half);
    return q;
}

// A one-shot: the bones turn about the axis out to the angle and back over
// kOneShotFrames (one key per frame, the last one at rest).
uint32_t EmitSwing(elfobj::ObjectWriter& w, uint16_t id, std::initializer_list<uint32_t> bones, int axis,
                   float degrees) {
    std::vector<std::vector<float>> frames;
    for (int f = 0; f <= kOneShotFrames; ++f) {
        const float a = degrees * std::sin(kPi * float(f) / float(kOneShotFrames));
        std::vector<float> keys;
        for (size_t b = 0; b < bones.size(); ++b) {
            const std::vector<float> q = Turn(axis, a);
            keys.insert(keys.end(), q.begin(), q.end());
        }
        frames.push_back(keys);
    }
    const uint32_t channel = animwriter::EmitRawChannel(w, id, RotationOffsets(bones), frames);
    return animwriter::EmitComposite(w, uint16_t(id + 1), kOneShotFrames, {channel});
}

std::string AnimationName(int32_t id) { return "t" + std::to_string(id) + "_q"; }

}  // namespace

const std::vector<Character>& DemoCharacters() {
    static const std::vector<Character> characters = {{"Driver", 0xFF3060C0}, {"CopDriver", 0xFF202040}};
    return characters;
}

namespace {
// A lit model of named parts, each drawn with the texture of its group:
// the colours are the textures' and the vertices' own, and only the diffuse
// light takes them (the engine's ambient is an untinted grey, which would
// wash every colour towards it). So a key light from above and ahead, two
// fills from behind either side, and hardly any ambient.
void EmitLitTexturedModel(elfobj::ObjectWriter& w, const std::string& name, const std::vector<ShapeEntry>& textures,
                          const std::vector<LitPart>& parts, float half) {
    using modelobj::Local;
    const uint32_t data = w.Data();
    std::map<std::string, uint32_t> tars;
    for (const ShapeEntry& e : textures) {
        Bytes chain;
        if (!BuildShapeChain(e.chain, &chain)) return;
        w.AddShapeSymbol(e.name, data, w.Append(data, chain, 16), 0);
        tars[e.name] = w.AddTARRecord(e.name, data, e.name, 1, 0, 0);
    }
    const uint32_t state = demomodel::AddStateRecord(w, data);
    std::vector<float> light(28, 0.0f);
    const float towards[3][3] = {{0.0f, 0.7f, 0.7f}, {0.7f, 0.4f, -0.6f}, {-0.7f, 0.4f, -0.6f}};
    const float level[3] = {0.8f, 0.45f, 0.45f};
    for (int i = 0; i < 3; ++i) {
        for (int axis = 0; axis < 3; ++axis) light[4 * axis + i] = towards[i][axis];
        for (int c = 0; c < 3; ++c) light[12 + 4 * i + c] = level[i];
        light[15 + 4 * i] = 1.0f;
    }
    for (int i = 0; i < 3; ++i) light[24 + i] = 0.08f;
    light[27] = 1.0f;
    const uint32_t lightAt = w.Append(data, light.data(), light.size() * sizeof(float));
    const demomodel::LitTexturedInputs in{data,
                                          w.AddImport(std::string("__RenderMethod:::") + demomodel::kMethodName),
                                          w.AddImport("ZOLT::ViewPort::gpModelMatrix"),
                                          w.AddImport("ZOLT::ViewPort::gpViewMatrix"),
                                          w.AddImport("ZOLT::ViewPort::gpProjectionMatrix"),
                                          state,
                                          lightAt};
    modelobj::ModelSpec spec;
    spec.name = name;
    spec.runs.push_back({});
    for (const LitPart& p : parts) {
        const auto tar = tars.find(p.group);
        if (tar == tars.end()) return;
        spec.parts.push_back(p.name);
        spec.runs.push_back({demomodel::AddLitTexturedPrimitive(w, in, tar->second, p.vertices)});
    }
    spec.bounds[0] = {-half, -half, -half, 0};
    spec.bounds[1] = {half, half, half, 0};
    spec.sphereRadius = half * 1.7321f;
    for (const ShapeEntry& e : textures) spec.textureGroups.push_back({e.name, {Local(w, data, tars[e.name])}});
    modelobj::AddModel(w, data, spec);
}

// The figures' kind: vertex colours over one white texture "body".
void EmitLitModel(elfobj::ObjectWriter& w, const std::string& name, const std::vector<demomodel::Vertex>& body,
                  const std::vector<demomodel::Vertex>& head, float half) {
    Bytes pixels;
    for (int i = 0; i < 64; ++i) PutU32LE(pixels, 0xFFFFFFFFu);
    const ShapeEntry white{"body", {MakeShapeImage(0x7D, 8, 8, 0, pixels), MakeShapeInfo(64)}};
    EmitLitTexturedModel(w, name, {white}, {{"body", "body", body}, {"roof", "body", head}}, half);
}

// A standing figure facing +z, its feet at y = -kHalf and the top of its cap
// near kHalf - 0.1: shoes, legs, belt, a jacket in the character's colour
// with a badge, bare hands and face, a peaked cap. Lit from above and in
// front with some ambient, so its back is not black.
void EmitStandingFigure(elfobj::ObjectWriter& w, const Character& c) {
    constexpr uint32_t kSkin = 0xFFE0B090u, kShoe = 0xFF141414u, kBelt = 0xFF101010u, kBadge = 0xFFE8C040u;
    const float foot = -demomodel::kHalf;
    auto darker = [](uint32_t col) { return 0xFF000000u | ((col & 0xFEFEFEu) >> 1); };
    const uint32_t trousers = darker(c.colour);
    std::vector<demomodel::Vertex> body, head;
    for (float x : {-0.1f, 0.1f}) {
        democar::AppendEllipsoid(body, {x, foot + 0.04f, 0.04f}, {0.065f, 0.045f, 0.12f}, kShoe);
        democar::AppendTube(body, {x, foot + 0.07f, 0.0f}, {x * 0.95f, foot + 0.95f, 0.0f}, 0.065f, 0.085f, trousers);
    }
    democar::AppendEllipsoid(body, {0.0f, foot + 0.95f, 0.0f}, {0.18f, 0.1f, 0.11f}, trousers);
    democar::AppendTube(body, {0.0f, foot + 0.96f, 0.0f}, {0.0f, foot + 1.03f, 0.0f}, 0.17f, 0.17f, kBelt);
    democar::AppendTube(body, {0.0f, foot + 1.0f, 0.0f}, {0.0f, foot + 1.45f, 0.0f}, 0.165f, 0.2f, c.colour);
    democar::AppendEllipsoid(body, {0.0f, foot + 1.45f, 0.0f}, {0.24f, 0.08f, 0.12f}, c.colour);
    democar::AppendEllipsoid(body, {0.09f, foot + 1.33f, 0.17f}, {0.03f, 0.035f, 0.015f}, kBadge);
    for (float x : {-0.235f, 0.235f}) {
        democar::AppendTube(body, {x, foot + 1.43f, 0.0f}, {x * 1.12f, foot + 1.15f, 0.02f}, 0.06f, 0.05f, c.colour);
        democar::AppendTube(body, {x * 1.12f, foot + 1.15f, 0.02f}, {x * 1.12f, foot + 0.92f, 0.06f}, 0.05f, 0.042f, c.colour);
        democar::AppendEllipsoid(body, {x * 1.12f, foot + 0.87f, 0.07f}, {0.04f, 0.055f, 0.04f}, kSkin);
    }
    democar::AppendTube(head, {0.0f, foot + 1.48f, 0.0f}, {0.0f, foot + 1.58f, 0.0f}, 0.05f, 0.05f, kSkin);
    democar::AppendEllipsoid(head, {0.0f, foot + 1.67f, 0.01f}, {0.1f, 0.12f, 0.11f}, kSkin);
    democar::AppendTube(head, {0.0f, foot + 1.73f, 0.0f}, {0.0f, foot + 1.84f, -0.01f}, 0.112f, 0.125f, trousers);
    democar::AppendEllipsoid(head, {0.0f, foot + 1.74f, 0.1f}, {0.1f, 0.014f, 0.08f}, kBelt);
    EmitLitModel(w, c.name, body, head, demomodel::kHalf);
}
}  // namespace

Bytes BuildLitCharacterModel(const std::string& name, const std::vector<demomodel::Vertex>& body,
                             const std::vector<demomodel::Vertex>& top, float half) {
    elfobj::ObjectWriter w;
    animwriter::EmitSkeleton(w, name, animwriter::DemoFigureBones());
    EmitLitModel(w, name, body, top, half);
    return w.Build();
}

Bytes BuildLitCharacterModel(const std::string& name, const std::vector<ShapeEntry>& textures,
                             const std::vector<LitPart>& parts, float half) {
    elfobj::ObjectWriter w;
    animwriter::EmitSkeleton(w, name, animwriter::DemoFigureBones());
    EmitLitTexturedModel(w, name, textures, parts, half);
    return w.Build();
}

Bytes BuildCharacterModel(const Character& c) {
    elfobj::ObjectWriter w;
    animwriter::EmitSkeleton(w, c.name, animwriter::DemoFigureBones());
    if (c.figure)
        EmitStandingFigure(w, c);
    else
        demomodel::EmitBoxModel(w, c.name, "body", c.colour, 0xFFFFFFFF);
    return w.Build();
}

Bytes BuildCharacterBank() {
    elfobj::ObjectWriter w;
    const uint32_t sway = animwriter::EmitRawChannel(w, 2, {0}, {{0.0f}, {0.1f}, {0.0f}});
    const uint32_t idle = animwriter::EmitComposite(w, 1, 30, {sway});
    const uint32_t events = animwriter::EmitEventTrack(w, 3, {{0, 15.0f}});
    w.SetPointer(w.Data(), events + 8, w.AddImport("event.step"), 0);
    // Steering: a turn to the left brings the left hand down (a negative
    // turn about x lowers what lies ahead of the shoulder, ahead being -z)
    // and the right hand up.
    std::vector<std::vector<float>> steer;
    for (int f = 0; f <= kSteerFrames; ++f) {
        const float lock = -1.0f + 2.0f * float(f) / float(kSteerFrames);  // -1 full left .. 1 full right
        std::vector<float> keys = Turn(0, lock * kSteerArmAngle);
        const std::vector<float> right = Turn(0, -lock * kSteerArmAngle);
        keys.insert(keys.end(), right.begin(), right.end());
        steer.push_back(keys);
    }
    const uint32_t steerChannel = animwriter::EmitRawChannel(w, 10, RotationOffsets({kArmLeft, kArmRight}), steer);
    const uint32_t steering = animwriter::EmitComposite(w, 11, kSteerFrames, {steerChannel});
    // A gear change takes one hand down to the lever and back; a hit throws
    // the body against the blow's way (the turns about x are signed for a
    // figure facing -z; those about z act across the car).
    const uint32_t gearRight = EmitSwing(w, 12, {kArmRight}, 0, -40.0f);
    const uint32_t gearLeft = EmitSwing(w, 14, {kArmLeft}, 0, -40.0f);
    const uint32_t hitFront = EmitSwing(w, 16, {kSpine}, 0, -20.0f);
    const uint32_t hitLeft = EmitSwing(w, 18, {kSpine}, 2, 15.0f);
    const uint32_t hitRight = EmitSwing(w, 20, {kSpine}, 2, -15.0f);
    animwriter::EmitBank(w, "CharacterBank",
                         {{"t1_q", idle},
                          {"E_t1", events},
                          {AnimationName(kSteerAnimation), steering},
                          {AnimationName(kGearRightAnimation), gearRight},
                          {AnimationName(kHitFrontAnimation), hitFront},
                          {AnimationName(kHitLeftAnimation), hitLeft},
                          {AnimationName(kHitRightAnimation), hitRight},
                          {AnimationName(kGearLeftAnimation), gearLeft}});
    return w.Build();
}

std::vector<animwriter::BoneSpec> SeatedFigureBones() {
    std::vector<animwriter::BoneSpec> bones;
    for (const SeatBone& s : kSeatBones) {
        animwriter::BoneSpec b;
        b.name = s.name;
        b.parent = s.parent;
        b.mirror = s.mirror;
        const SeatBone* parent = s.parent >= 0 ? &kSeatBones[s.parent] : nullptr;
        b.translation[0] = s.x - (parent ? parent->x : 0.0f);
        b.translation[1] = s.y - (parent ? parent->y : 0.0f);
        b.translation[2] = s.z - (parent ? parent->z : 0.0f);
        // Skinning takes a vertex from the bone's rest place to its pose.
        b.inverseBind[12] = -s.x;
        b.inverseBind[13] = -s.y;
        b.inverseBind[14] = -s.z;
        bones.push_back(b);
    }
    return bones;
}

Bytes BuildDriverModel(const Character& c) {
    using modelobj::Local;
    elfobj::ObjectWriter w;
    const uint32_t data = w.Data();
    animwriter::EmitSkeleton(w, c.name + "Seated", SeatedFigureBones());
    // The model's own texture; the texture file replaces it when bound.
    Bytes pixels;
    for (int i = 0; i < 64; ++i) PutU32LE(pixels, 0xFFFFFFFFu);
    Bytes chain;
    if (!BuildShapeChain({MakeShapeImage(0x7D, 8, 8, 0, pixels), MakeShapeInfo(64)}, &chain)) return {};
    w.AddShapeSymbol("body", data, w.Append(data, chain, 16), 0);
    const uint32_t tar = w.AddTARRecord("body", data, "body", 1, 0, 0);
    const uint32_t state = demomodel::AddStateRecord(w, data);
    std::vector<float> light(28, 0.0f);
    // One light from above and in front, some ambient: the cabin is dim.
    light[4] = 0.8f;
    light[8] = 0.6f;
    for (int i = 0; i < 3; ++i) light[12 + i] = 0.8f;
    light[15] = 1.0f;
    for (int i = 0; i < 3; ++i) light[24 + i] = 0.35f;
    light[27] = 1.0f;
    const uint32_t lightAt = w.Append(data, light.data(), light.size() * sizeof(float));
    const demomodel::LitTexturedInputs in{data,
                                          0,
                                          w.AddImport("ZOLT::ViewPort::gpModelMatrix"),
                                          w.AddImport("ZOLT::ViewPort::gpViewMatrix"),
                                          w.AddImport("ZOLT::ViewPort::gpProjectionMatrix"),
                                          state,
                                          lightAt};
    // Legs forward (-z) on the seat, the torso, the head, and each arm
    // reaching from its shoulder to the wheel ahead.
    // A helmet in the character's colour with a dark visor, gloved hands.
    constexpr uint32_t kLegs = 0xFF303038u, kGlove = 0xFF202020u, kVisor = 0xFF101018u;
    std::vector<democar::SkinnedPart> parts(5);
    parts[0] = {"legs", kHips, {}};
    for (float x : {-0.09f, 0.09f})
        democar::AppendTube(parts[0].vertices, {x, 0.07f, 0.02f}, {x, 0.09f, -0.42f}, 0.075f, 0.06f, kLegs);
    democar::AppendEllipsoid(parts[0].vertices, {0.0f, 0.07f, 0.0f}, {0.17f, 0.08f, 0.1f}, kLegs);
    parts[1] = {"torso", kSpine, {}};
    democar::AppendTube(parts[1].vertices, {0.0f, 0.0f, 0.02f}, {0.0f, 0.4f, 0.03f}, 0.14f, 0.17f, c.colour);
    democar::AppendEllipsoid(parts[1].vertices, {0.0f, 0.4f, 0.03f}, {0.21f, 0.07f, 0.11f}, c.colour);
    democar::AppendTube(parts[1].vertices, {0.0f, 0.42f, 0.02f}, {0.0f, 0.49f, 0.01f}, 0.05f, 0.05f, kGlove);
    parts[2] = {"head", kHead, {}};
    democar::AppendEllipsoid(parts[2].vertices, {0.0f, 0.59f, 0.0f}, {0.115f, 0.125f, 0.125f}, c.colour);
    democar::AppendEllipsoid(parts[2].vertices, {0.0f, 0.58f, -0.045f}, {0.1f, 0.045f, 0.09f}, kVisor);
    const float armY = kSeatBones[kArmLeft].y - 0.03f;
    parts[3] = {"arm_l", kArmLeft, {}};
    parts[4] = {"arm_r", kArmRight, {}};
    for (int side = 0; side < 2; ++side) {
        auto& v = parts[size_t(3 + side)].vertices;
        const float x = side == 0 ? -0.19f : 0.19f, elbowX = x * 1.05f;
        democar::AppendTube(v, {x, armY, 0.0f}, {elbowX, armY - 0.1f, -0.24f}, 0.055f, 0.05f, c.colour);
        democar::AppendTube(v, {elbowX, armY - 0.1f, -0.24f}, {x, armY, -kArmReach + 0.04f}, 0.05f, 0.04f, c.colour);
        democar::AppendEllipsoid(v, {x, armY, -kArmReach + 0.02f}, {0.045f, 0.045f, 0.05f}, kGlove);
    }
    const std::vector<uint32_t> primitives =
        democar::AddSkinnedParts(w, c.name + ".seated", parts, kSeatBoneCount, in, tar);
    modelobj::ModelSpec spec;
    spec.name = c.name + "Seated";
    spec.runs.push_back({});
    for (size_t i = 0; i < parts.size(); ++i) {
        spec.parts.push_back(parts[i].name);
        spec.runs.push_back({primitives[i]});
    }
    spec.bounds[0] = {-0.25f, 0.0f, -0.55f, 0};
    spec.bounds[1] = {0.25f, 0.75f, 0.15f, 0};
    spec.sphereCentre = {0.0f, 0.35f, -0.2f};
    spec.sphereRadius = 0.6f;
    spec.textureGroups = {{"body", {Local(w, data, tar)}}};
    modelobj::AddModel(w, data, spec);
    return w.Build();
}

Bytes BuildDriverTexture(const Character& c) {
    (void)c;  // the model's vertex colours carry the character's colours
    Bytes pixels;
    for (int i = 0; i < 64; ++i) PutU32LE(pixels, 0xFFF0F0F0u);
    ShapeFileContents contents;
    contents.shapes.push_back({"body", {MakeShapeImage(0x7D, 8, 8, 0, pixels)}});
    Bytes out;
    if (!BuildShapeFile(contents, &out)) return {};
    return out;
}

Bytes BuildCharacterTexture(const Character& c) {
    // A figure's vertex colours carry its colours; a box takes the texture's.
    Bytes pixels;
    for (int i = 0; i < 64; ++i) PutU32LE(pixels, c.figure ? 0xFFF0F0F0u : c.colour);
    ShapeFileContents contents;
    contents.shapes.push_back({"body", {MakeShapeImage(0x7D, 8, 8, 0, pixels)}});
    Bytes out;
    if (!BuildShapeFile(contents, &out)) return {};
    return out;
}

std::string ActorDefinitionText(const Character& c) {
    return "[actor]\nmodelNumber = 0\ntextureNumber = 0\nactorName = " + c.name +
           "\nfps = 20\ndefaultAnimation = 1\nscale = 1.0\nsoundID = 1004\n";
}

bool WriteDemoActors(const std::string& outDir, std::string* error) {
    const std::string actors = outDir + "/ACTORS";
    if (!MakeFolder(actors, error) || !MakeFolder(actors + "/ActorDef", error)) return false;
    for (const Character& c : DemoCharacters()) {
        const std::string folder = actors + "/" + c.name;
        const std::string text = ActorDefinitionText(c);
        if (!MakeFolder(folder, error) || !MakeFolder(folder + "/Model0", error) || !MakeFolder(folder + "/Model1", error) ||
            !WriteOrReport(actors + "/ActorDef/" + c.name + ".adf", Bytes(text.begin(), text.end()), error) ||
            !WriteOrReport(folder + "/animbank.o", BuildCharacterBank(), error) ||
            !WriteOrReport(folder + "/Model0/model.o", BuildCharacterModel(c), error) ||
            !WriteOrReport(folder + "/Model0/Tex0.fsh", BuildCharacterTexture(c), error) ||
            !WriteOrReport(folder + "/Model1/model.o", BuildDriverModel(c), error) ||
            !WriteOrReport(folder + "/Model1/Tex1.fsh", BuildDriverTexture(c), error))
            return false;
    }
    return true;
}

}  // namespace demoactor
