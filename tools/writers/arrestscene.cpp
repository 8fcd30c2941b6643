/*
 * Builds the arrest scenes' data and writes it below an ACTORS folder: a bank of root motion for
 * the officer, another for the camera rig, and three scene texts that name both. The animation
 * number ties it together: it picks the spots and orbit, names the bank entries, and appears again
 * in the scene texts, so a new animation has to be added in all of these places. The officer and
 * rig records supply the names used for folders, definition files and actor entries alike.
 */
#include "tools/writers/arrestscene.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>

#include "tools/writers/anim.h"
#include "tools/writers/elfobject.h"

namespace arrestscene {
namespace {

constexpr float kPi = 3.14159265f;

// Smooth step with zero slope at both ends, so moves start and stop softly. It doesn't clamp, so
// callers pass 0 to 1; 0.25 gives 0.0625 * 2.5 = 0.15625.
float Ease(float t) { return t * t * (3.0f - 2.0f * t); }

// A root-only animation: per frame the root's turn (degrees about x, y, z)
// and its translation.
uint32_t EmitRootPath(elfobj::ObjectWriter& w, uint16_t id, const std::vector<std::vector<float>>& frames) {
    // The channel order fixes the layout of a frame: three angles first, then x, y, z, six floats
    // in all.
    return animwriter::EmitSignatureChannel(w, id, {{animwriter::kSigEuler, animwriter::kSigTranslation}}, frames);
}

}  // namespace

// Where the officer stands once the walk is over, relative to the car at the origin. Any number
// other than 1 or 2 gets the third spot.
Spot OfficerEnd(int animation) {
    switch (animation) {
        case 1: return {-2.0f, 1.0f, 0.6f};
        case 2: return {2.0f, 1.0f, 0.2f};
        default: return {0.0f, 1.0f, -3.2f};
    }
}

// Where the walk begins. The bank uses only x and z from here; the height comes from the end spot.
Spot OfficerStart(int animation) {
    switch (animation) {
        case 1: return {-7.0f, 1.0f, 3.0f};
        case 2: return {7.0f, 1.0f, -2.0f};
        default: return {1.5f, 1.0f, -9.0f};
    }
}

// Angles are in degrees around the origin and may run downwards, as the default does from 200 to
// 100.
Orbit CameraOrbit(int animation) {
    switch (animation) {
        case 1: return {9.0f, 2.5f, 40.0f, 140.0f};
        case 2: return {11.0f, 4.0f, -60.0f, 60.0f};
        default: return {8.0f, 1.6f, 200.0f, 100.0f};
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

Bytes BuildOfficerBank() {
    elfobj::ObjectWriter w;
    std::vector<std::pair<std::string, uint32_t>> entries;
    for (int a = 1; a <= kSceneAnimations; ++a) {
        const Spot from = OfficerStart(a), to = OfficerEnd(a);
        // Walks over the first two thirds, facing the way it walks, then
        // turns to the car and stands.
        const float heading = std::atan2(to.x - from.x, to.z - from.z) * 180.0f / kPi;
        // Angle 0 faces +z, hence x before z in atan2. Animation 1 walks by (5, -2.4), a heading
        // of about 116 degrees, then faces the origin at about 107.
        const float atCar = std::atan2(-to.x, -to.z) * 180.0f / kPi;
        std::vector<std::vector<float>> frames;
        // Both ends are included, giving kSceneFrames + 1 frames, the last one exactly at the end
        // pose.
        for (int f = 0; f <= kSceneFrames; ++f) {
            // Reaches 1 at two thirds of the scene and is held there. Halfway through, walk is
            // 0.75 and the officer has covered about 0.84 of the way.
            const float walk = std::fmin(1.0f, float(f) / (kSceneFrames * 2.0f / 3.0f));
            const float e = Ease(walk);
            const float turn = walk < 1.0f ? heading : atCar;
            // The absolute sine only lifts the body, by at most 0.04, and the bob stops with the
            // walk.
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
        std::vector<std::vector<float>> frames;
        for (int f = 0; f <= kSceneFrames; ++f) {
            // Animation 1 is at 90 degrees halfway: x = 9, z = 0, turned to 270, which looks back
            // along -x.
            const float angle = o.from + (o.to - o.from) * Ease(float(f) / kSceneFrames);
            const float r = angle * kPi / 180.0f;
            // On the circle, turned to look at its centre.
            frames.push_back({0.0f, angle + 180.0f, 0.0f, o.radius * std::sin(r), o.height, o.radius * std::cos(r)});
        }
        // Camera ids start at 11, apart from the officer's, which start at 1.
        const uint32_t path = EmitRootPath(w, uint16_t(10 + a), frames);
        entries.push_back(
            {"t" + std::to_string(a) + "_q", animwriter::EmitComposite(w, uint16_t(10 + a), kSceneFrames, {path})});
    }
    animwriter::EmitBank(w, "CameraBank", entries);
    return w.Build();
}

std::string SceneFileText(int n) {
    // Actors: officers by their animation, the rig last; the offset type
    // keeps every actor at the scene's spot with its animation's root shown.
    struct Scene {
        std::vector<int> officers;
        int camera;
        std::vector<std::vector<int>> sequences;  // actor ids per sequence
    };
    // Sequence ids count actors from 0 while the section names count from 1. In the second scene
    // the officers are 0 to 2 and the rig is 3.
    static const Scene scenes[] = {
        {{1, 2}, 1, {}},
        {{1, 2, 3}, 2, {{0, 1, 3}, {0, 1, 2, 3}}},
        {{3, 1}, 3, {{0, 1, 2}}},
    };
    // A number outside 1 to 3 falls back to the first scene.
    const Scene& s = scenes[(n >= 1 && n <= 3) ? n - 1 : 0];
    std::string t = "[header]\nnumActors = " + std::to_string(s.officers.size() + 1) +
                    "\nX = 0\nY = 0\nZ = 0\nDX = 0\nDY = 0\nDZ = 1\noffsetType = I\nnumSequences = " +
                    std::to_string(s.sequences.size()) + "\n";
    int i = 1;
    for (int a : s.officers)
        t += "\n[actor" + std::to_string(i++) + "]\nactorName = " + Officer().name + "\nanimation = " +
             std::to_string(a) + "\n";
    t += "\n[actor" + std::to_string(i) + "]\nactorName = " + CameraRig().name + "\nanimation = " +
         std::to_string(s.camera) + "\n";
    for (size_t j = 0; j < s.sequences.size(); ++j) {
        t += "\n[sequence" + std::to_string(j + 1) + "]\nnumActors = " + std::to_string(s.sequences[j].size()) + "\n";
        for (size_t k = 0; k < s.sequences[j].size(); ++k)
            t += "actorId" + std::to_string(k + 1) + " = " + std::to_string(s.sequences[j][k]) + "\n";
    }
    return t;
}

bool WriteArrestScenes(const std::string& outDir, std::string* error) {
    const std::string actors = outDir + "/ACTORS";
    if (!demoactor::MakeFolder(actors, error) || !demoactor::MakeFolder(actors + "/ActorDef", error)) return false;
    // The pointers stay valid because both records are function-local statics.
    const std::pair<const demoactor::Character*, Bytes> characters[] = {{&Officer(), BuildOfficerBank()},
                                                                        {&CameraRig(), BuildCameraBank()}};
    for (const auto& [c, bank] : characters) {
        const std::string folder = actors + "/" + c->name;
        const std::string definition = "[actor]\nmodelNumber = 0\ntextureNumber = 0\nactorName = " + c->name +
                                       "\nfps = " + std::to_string(int(kSceneFps)) + "\nscale = 1.0\n";
        // Parent folders come before their contents, and the chain stops at the first failure,
        // leaving files already written in place.
        if (!demoactor::MakeFolder(folder, error) || !demoactor::MakeFolder(folder + "/Model0", error) ||
            !demoactor::WriteOrReport(actors + "/ActorDef/" + c->name + ".adf", Bytes(definition.begin(), definition.end()), error) ||
            !demoactor::WriteOrReport(folder + "/animbank.o", bank, error) ||
            !demoactor::WriteOrReport(folder + "/Model0/model.o", demoactor::BuildCharacterModel(*c), error) ||
            !demoactor::WriteOrReport(folder + "/Model0/Tex0.fsh", demoactor::BuildCharacterTexture(*c), error))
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
