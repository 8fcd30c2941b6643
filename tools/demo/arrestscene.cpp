#include "tools/demo/arrestscene.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>

#include "tools/formats/anim.h"
#include "tools/demo/democar.h"
#include "tools/formats/elfobject.h"
#include "tools/formats/shape.h"

namespace arrestscene {
namespace {

constexpr float kPi = 3.14159265f;
// The car the scene's cars are: the first of the race's cars, which the
// patrol cops drive too.
const char* const kSceneCar = "hsvcgts";
// What the rig orbits and looks at: the middle of the busted car and the
// police car behind it, at the cars' middle height.
constexpr float kSceneMiddle[3] = {0.8f, 0.8f, -3.0f};

float Ease(float t) { return t * t * (3.0f - 2.0f * t); }

// A root-only animation: per frame the root's turn (degrees about x, y, z)
// and its translation.
uint32_t EmitRootPath(elfobj::ObjectWriter& w, uint16_t id, const std::vector<std::vector<float>>& frames) {
    return animwriter::EmitSignatureChannel(w, id, {{animwriter::kSigEuler, animwriter::kSigTranslation}}, frames);
}

}  // namespace

Spot OfficerEnd(int animation) {
    switch (animation) {
        case 1: return {-2.0f, 1.0f, 0.6f};
        case 2: return {2.0f, 1.0f, 0.2f};
        default: return {0.0f, 1.0f, -3.2f};
    }
}

Spot OfficerStart(int animation) {
    switch (animation) {
        case 1: return {-7.0f, 1.0f, 3.0f};
        case 2: return {7.0f, 1.0f, -2.0f};
        default: return {-0.9f, 1.0f, -8.5f};  // from the police car's far side
    }
}

Orbit CameraOrbit(int animation) {
    switch (animation) {
        case 1: return {11.5f, 3.4f, 40.0f, 140.0f};
        case 2: return {11.5f, 4.6f, -60.0f, 60.0f};
        default: return {11.0f, 2.6f, 200.0f, 100.0f};
    }
}

const demoactor::Character& Officer() {
    static const demoactor::Character c{"Cop", 0xFF182858};
    return c;
}

const demoactor::Character& CameraRig() {
    static const demoactor::Character c{"Camera", 0xFF808080, false};
    return c;
}

const demoactor::Character& BustedCar() {
    static const demoactor::Character c{"BustedCar", 0xFF9A1C1C};
    return c;
}

const demoactor::Character& PoliceCar() {
    static const demoactor::Character c{"PoliceCar", 0xFFF0F0F0};
    return c;
}

Spot CarSpot(int animation) { return animation == 2 ? Spot{1.6f, 0.0f, -6.3f} : Spot{0.0f, 0.0f, 0.0f}; }

float CarHeading(int animation) { return animation == 2 ? -12.0f : 0.0f; }

namespace {
// A white texture for the parts whose vertices carry their colours.
ShapeEntry PlainTexture() {
    Bytes pixels;
    for (int i = 0; i < 64; ++i) PutU32LE(pixels, 0xFFFFFFFFu);
    return {"lbar", {MakeShapeImage(0x7D, 8, 8, 0, pixels)}};
}
}  // namespace

std::vector<ShapeEntry> CarTextures(const demoactor::Character& c) {
    std::vector<ShapeEntry> textures = democar::CarTextures(kSceneCar, &c == &PoliceCar() ? 15 : 0);
    textures.push_back(PlainTexture());
    return textures;
}

Bytes BuildCarModel(const demoactor::Character& c) {
    // The race's car as its model draws it, turned round to face +z (the
    // car models face -z), its wheels on y = 0; the police car in the
    // police livery with a light bar across its roof. The spoiler is an
    // add-on the demo's paints leave off.
    std::vector<demoactor::LitPart> parts;
    for (democar::ModelPart& p : democar::ModelParts(kSceneCar)) {
        if (p.name.find("ADDON") != std::string::npos) continue;
        for (demomodel::Vertex& v : p.vertices) {
            v.x = -v.x;
            v.z = -v.z;
            v.nx = -v.nx;
            v.nz = -v.nz;
        }
        parts.push_back({p.name, p.group, std::move(p.vertices)});
    }
    if (&c == &PoliceCar()) {
        const float roof = democar::SizeOf(kSceneCar).height;
        constexpr uint32_t kBar = 0xFF202020u, kRed = 0xFFE01818u, kBlue = 0xFF1840E0u;
        std::vector<demomodel::Vertex> bar;
        democar::AppendBox(bar, {-0.62f, roof - 0.02f, -0.16f}, {0.62f, roof + 0.04f, 0.16f}, kBar);
        democar::AppendBox(bar, {-0.58f, roof + 0.04f, -0.13f}, {-0.02f, roof + 0.15f, 0.13f}, kRed);
        democar::AppendBox(bar, {0.02f, roof + 0.04f, -0.13f}, {0.58f, roof + 0.15f, 0.13f}, kBlue);
        parts.push_back({"LIGHTBAR", "lbar", bar});
    }
    return demoactor::BuildLitCharacterModel(c.name, CarTextures(c), parts, 2.5f);
}

Bytes BuildCarBank() {
    elfobj::ObjectWriter w;
    std::vector<std::pair<std::string, uint32_t>> entries;
    for (int a = 1; a <= 2; ++a) {
        const Spot at = CarSpot(a);
        const std::vector<std::vector<float>> frames(kSceneFrames + 1, {0.0f, CarHeading(a), 0.0f, at.x, at.y, at.z});
        const uint32_t path = EmitRootPath(w, uint16_t(20 + a), frames);
        entries.push_back(
            {"t" + std::to_string(a) + "_q", animwriter::EmitComposite(w, uint16_t(20 + a), kSceneFrames, {path})});
    }
    animwriter::EmitBank(w, "CarBank", entries);
    return w.Build();
}

Bytes BuildOfficerBank() {
    elfobj::ObjectWriter w;
    std::vector<std::pair<std::string, uint32_t>> entries;
    for (int a = 1; a <= kSceneAnimations; ++a) {
        const Spot from = OfficerStart(a), to = OfficerEnd(a);
        // Walks over the first two thirds, facing the way it walks, then
        // turns to the car and stands.
        const float heading = std::atan2(to.x - from.x, to.z - from.z) * 180.0f / kPi;
        const float atCar = std::atan2(-to.x, -to.z) * 180.0f / kPi;
        std::vector<std::vector<float>> frames;
        for (int f = 0; f <= kSceneFrames; ++f) {
            const float walk = std::fmin(1.0f, float(f) / (kSceneFrames * 2.0f / 3.0f));
            const float e = Ease(walk);
            const float turn = walk < 1.0f ? heading : atCar;
            const float bob = walk < 1.0f ? 0.04f * std::fabs(std::sin(float(f) * 0.5f)) : 0.0f;
            frames.push_back({0.0f, turn, 0.0f, from.x + (to.x - from.x) * e, to.y + bob,
                              from.z + (to.z - from.z) * e});
        }
        const uint32_t path = EmitRootPath(w, uint16_t(a), frames);
        entries.push_back({"t" + std::to_string(a) + "_q", animwriter::EmitComposite(w, uint16_t(a), kSceneFrames, {path})});
    }
    animwriter::EmitBank(w, "CopBank", entries);
    return w.Build();
}

Bytes BuildCameraBank() {
    elfobj::ObjectWriter w;
    std::vector<std::pair<std::string, uint32_t>> entries;
    for (int a = 1; a <= kSceneAnimations; ++a) {
        const Orbit o = CameraOrbit(a);
        const float pitch = std::atan2(o.height - kSceneMiddle[1], o.radius) * 180.0f / kPi;
        std::vector<std::vector<float>> frames;
        for (int f = 0; f <= kSceneFrames; ++f) {
            const float angle = o.from + (o.to - o.from) * Ease(float(f) / kSceneFrames);
            const float r = angle * kPi / 180.0f;
            // On the circle, turned to look down at its centre.
            frames.push_back({pitch, angle + 180.0f, 0.0f, kSceneMiddle[0] + o.radius * std::sin(r), o.height,
                              kSceneMiddle[2] + o.radius * std::cos(r)});
        }
        const uint32_t path = EmitRootPath(w, uint16_t(10 + a), frames);
        entries.push_back(
            {"t" + std::to_string(a) + "_q", animwriter::EmitComposite(w, uint16_t(10 + a), kSceneFrames, {path})});
    }
    animwriter::EmitBank(w, "CameraBank", entries);
    return w.Build();
}

std::string SceneFileText(int n) {
    // Actors: officers by their animation, the busted car and the police
    // car, the rig last; the offset type keeps every actor at the scene's
    // spot with its animation's root shown. Every sequence has the cars and
    // the rig besides the officers it lists.
    struct Scene {
        std::vector<int> officers;
        int camera;
        std::vector<std::vector<int>> sequences;  // officers' actor ids per sequence
    };
    static const Scene scenes[] = {
        {{1, 2}, 1, {}},
        {{1, 2, 3}, 2, {{0, 1}, {0, 1, 2}}},
        {{3, 1}, 3, {{0, 1}}},
    };
    const Scene& s = scenes[(n >= 1 && n <= 3) ? n - 1 : 0];
    const std::pair<const demoactor::Character*, int> cars[] = {{&BustedCar(), 1}, {&PoliceCar(), 2}};
    const int count = int(s.officers.size()) + 3;
    std::string t = "[header]\nnumActors = " + std::to_string(count) +
                    "\nX = 0\nY = 0\nZ = 0\nDX = 0\nDY = 0\nDZ = 1\noffsetType = I\nnumSequences = " +
                    std::to_string(s.sequences.size()) + "\n";
    int i = 1;
    auto actor = [&](const demoactor::Character& c, int animation) {
        t += "\n[actor" + std::to_string(i++) + "]\nactorName = " + c.name + "\nanimation = " + std::to_string(animation) + "\n";
    };
    for (int a : s.officers) actor(Officer(), a);
    for (const auto& [car, animation] : cars) actor(*car, animation);
    actor(CameraRig(), s.camera);
    for (size_t j = 0; j < s.sequences.size(); ++j) {
        std::vector<int> ids = s.sequences[j];
        for (int k = int(s.officers.size()); k < count; ++k) ids.push_back(k);
        t += "\n[sequence" + std::to_string(j + 1) + "]\nnumActors = " + std::to_string(ids.size()) + "\n";
        for (size_t k = 0; k < ids.size(); ++k) t += "actorId" + std::to_string(k + 1) + " = " + std::to_string(ids[k]) + "\n";
    }
    return t;
}

bool WriteArrestScenes(const std::string& outDir, std::string* error) {
    const std::string actors = outDir + "/ACTORS";
    if (!demoactor::MakeFolder(actors, error) || !demoactor::MakeFolder(actors + "/ActorDef", error)) return false;
    struct Made {
        const demoactor::Character* character;
        Bytes bank, model;
    };
    const Made characters[] = {{&Officer(), BuildOfficerBank(), demoactor::BuildCharacterModel(Officer())},
                               {&CameraRig(), BuildCameraBank(), demoactor::BuildCharacterModel(CameraRig())},
                               {&BustedCar(), BuildCarBank(), BuildCarModel(BustedCar())},
                               {&PoliceCar(), BuildCarBank(), BuildCarModel(PoliceCar())}};
    auto texture = [](const demoactor::Character& c) {
        if (&c != &BustedCar() && &c != &PoliceCar()) return demoactor::BuildCharacterTexture(c);
        ShapeFileContents contents;
        contents.shapes = CarTextures(c);
        Bytes out;
        return BuildShapeFile(contents, &out) ? out : Bytes{};
    };
    for (const auto& [c, bank, model] : characters) {
        const std::string folder = actors + "/" + c->name;
        const std::string definition = "[actor]\nmodelNumber = 0\ntextureNumber = 0\nactorName = " + c->name +
                                       "\nfps = " + std::to_string(int(kSceneFps)) + "\nscale = 1.0\n";
        if (!demoactor::MakeFolder(folder, error) || !demoactor::MakeFolder(folder + "/Model0", error) ||
            !demoactor::WriteOrReport(actors + "/ActorDef/" + c->name + ".adf", Bytes(definition.begin(), definition.end()), error) ||
            !demoactor::WriteOrReport(folder + "/animbank.o", bank, error) ||
            !demoactor::WriteOrReport(folder + "/Model0/model.o", model, error) ||
            !demoactor::WriteOrReport(folder + "/Model0/Tex0.fsh", texture(*c), error))
            return false;
    }
    for (int n = 1; n <= 3; ++n) {
        const std::string text = SceneFileText(n);
        if (!demoactor::WriteOrReport(actors + "/ActorDef/ArrestSeq" + std::to_string(n) + ".ini", Bytes(text.begin(), text.end()),
                   error))
            return false;
    }
    return true;
}

}  // namespace arrestscene
