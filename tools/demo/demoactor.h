// The demo characters in ACTORS: "Driver" and "CopDriver", each a folder
// with its animation bank ("animbank.o": "t1_q" a short sway of the hips
// and its event track "E_t1", and the driver's animations below), the model
// folder "Model0" holding the skinned model ("model.o": the small figure's
// skeleton and a standing figure named after the character, texture group "body")
// and its texture "Tex0.fsh", and the model folder "Model1" holding the
// driver at the wheel ("model.o": a seated figure skinned on its own
// skeleton, hands forward at the wheel; "Tex1.fsh"); and their actor
// definitions "ActorDef\<name>.adf". The models import their render method
// from ZOLT\zoltrm.o. Same bytes on every run.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/formats/anim.h"
#include "tools/formats/bytes.h"
#include "tools/formats/shape.h"
#include "tools/demo/demomodel.h"

namespace demoactor {

struct Character {
    std::string name;
    uint32_t colour;     // the jacket's (a figure) or the texture's (a box) colour
    bool figure = true;  // a standing figure; else a plain box (a camera rig)
};
const std::vector<Character>& DemoCharacters();
// The animation id of the demo characters' one animation.
constexpr int32_t kIdleAnimation = 1;

// The driver's animations (frames at 20 a second): the steering, arms turning
// the wheel from full left (frame 0) to full right (the last frame), as the
// driver poses it by its steering fraction (0 full left, 1 full right); a gear
// change with the right hand and one with the left; the body thrown forward
// (a hit at the front), towards -x (a hit on the -x side) and towards +x.
constexpr int32_t kSteerAnimation = 90902;
constexpr int32_t kGearRightAnimation = 90903;
constexpr int32_t kHitFrontAnimation = 90904;
constexpr int32_t kHitLeftAnimation = 90905;
constexpr int32_t kHitRightAnimation = 90906;
constexpr int32_t kGearLeftAnimation = 90907;
constexpr uint16_t kSteerFrames = 20;    // the steering's length
constexpr uint16_t kOneShotFrames = 16;  // each gear change and hit reaction
// How far the arms swing at full lock, degrees.
constexpr float kSteerArmAngle = 25.0f;
// How far ahead (-z) of the shoulders the hands reach at rest, metres.
constexpr float kArmReach = 0.50f;

Bytes BuildCharacterModel(const Character& c);
// A character of the demo's lit kind from its vertices (colours in the
// vertices, texture group "body"): its body and its top part, within a
// cube of half edge `half` about the model's origin.
Bytes BuildLitCharacterModel(const std::string& name, const std::vector<demomodel::Vertex>& body,
                             const std::vector<demomodel::Vertex>& top, float half);
// The same kind with textures of its own: each named part drawn with the
// texture of its group (the textures' names), within the cube of half edge
// `half`.
struct LitPart {
    std::string name, group;
    std::vector<demomodel::Vertex> vertices;
};
Bytes BuildLitCharacterModel(const std::string& name, const std::vector<ShapeEntry>& textures,
                             const std::vector<LitPart>& parts, float half);
// The seated figure: bones "hips" (the seat, at the skeleton's origin),
// "spine", "head", "arm_l", "arm_r" (shoulders); the car's forward is -z, as
// in the car models, and its left -x.
std::vector<animwriter::BoneSpec> SeatedFigureBones();
Bytes BuildDriverModel(const Character& c);
Bytes BuildDriverTexture(const Character& c);
Bytes BuildCharacterBank();
Bytes BuildCharacterTexture(const Character& c);
// The definition text: model 0, texture 0, the character, 20 frames per second.
std::string ActorDefinitionText(const Character& c);

// Writes everything under outDir/ACTORS; false with the reason in *error.
bool WriteDemoActors(const std::string& outDir, std::string* error);

// A folder made (or already there), and bytes written to a file (never
// empty); false with the reason in `error` (when given) otherwise.
bool MakeFolder(const std::string& path, std::string* error);
bool WriteOrReport(const std::string& path, const Bytes& bytes, std::string* error);

}  // namespace demoactor
