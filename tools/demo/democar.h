// The demo cars' drawing data, in each car's folder of CARS: "car.viv" (the
// car textures "car.fsh", the damage texture "damage.fsh", the car model
// modules "car.o", "carRigid.o", "carM.o", "carRigidM.o", the shadow
// "shadow.o" and the skeleton "skeleton.o"), "skin.viv" (two paint colours,
// "skin00.fsh" and "skin01.fsh") and "geomdata.ini"; and CARS\common.fsh.
// A car is a body with a cabin, four wheels, see-through windows, head and
// tail lights, a steering wheel and an add-on spoiler, each a named part of
// the model drawn with the demo's render methods (ZOLT\zoltrm.o links
// first); its paint and glass reflect the world.
// Same bytes on every run.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/formats/anim.h"
#include "tools/formats/bytes.h"
#include "tools/formats/initext.h"
#include "tools/formats/shape.h"
#include "tools/demo/demomodel.h"

namespace democar {

// The skeleton's bone table names, in table order (index 32 repeats 30).
const std::vector<std::string>& VehicleBoneNames();

// Size of a demo car (metres): half width, height, half length, wheel radius.
struct CarSize {
    float halfWidth, height, halfLength, wheelRadius;
};
CarSize SizeOf(const std::string& car);
// The steering wheel (a disc across x) in the car model: its centre and radius.
std::array<float, 3> SteeringWheelCentre(const std::string& car);
constexpr float kSteeringWheelRadius = 0.17f;

// The car's bones: every distinct table name, parented to "Root.Root", placed
// where the part sits on the car.
std::vector<animwriter::BoneSpec> Bones(const std::string& car);
// The skeleton module ("Skeleton" object named after the car).
Bytes BuildSkeleton(const std::string& car);
// Models of one car module: the model "car" and its variations
// "car.variation1" and on, one for each vehicle of the car on screen at once.
constexpr int kModelVariations = 4;
// The name of a variation of a model ("car", "car.variation1", ...).
std::string VariationName(const std::string& base, int variation);
// The car model module; mirrored swaps left and right. The car name gives the
// size and paint; the models are named after `base`. Rigid models draw with
// the demo's lit, textured method, the paint and the glass with its
// reflective one over the car constants' environment map "gTextureEnviro"
// (which must be published before the module links). Skinned models carry
// a method per part that skins the part on the processor by the car
// skeleton's matrices in the animation buffer (the body's vertices on the
// bones of the parts of it the damage zones dent, else the root; each wheel
// on its own; the palette entry of a bone is its index in the skeleton)
// before drawing it lit and textured, reflecting as the rigid one does: the
// skeleton's matrices must be computed before a draw.
Bytes BuildCarModel(const std::string& car, bool mirrored, const std::string& base = "car",
                    int variations = kModelVariations, bool skinned = false);
// The shadow module ("shadow"): the car's mass as two boxes, drawn through
// the shadow manager's "gShadowTransform" and "gShadowColor" (which must be
// published before the module links): flattened onto the ground along the sun.
Bytes BuildShadowModel(const std::string& car);

// The parts of the car model at rest as the rigid model draws them (trim
// included), in model order: name, texture group and triangles.
struct ModelPart {
    std::string name, group;
    std::vector<demomodel::Vertex> vertices;
};
std::vector<ModelPart> ModelParts(const std::string& car);

// Model part names in model order, and the car's "geomdata.ini".
std::vector<std::string> PartNames();
IniText GeomDataIni(const std::string& car);

// The paint colours of the two skins (ARGB): those the car's vehicle.ini
// gives the car selection's swatches ("paintcolor0", "paintcolor1").
uint32_t PaintColour(const std::string& car, int skin);
// The textures the model's parts are drawn with, named as their texture
// groups: "skin" the livery of that skin (15 the police's), "whel" the
// wheels, "glas" the glass, "lite" the lamps.
std::vector<ShapeEntry> CarTextures(const std::string& car, int skin);
Bytes BuildSkinShapes(const std::string& car, int skin);
Bytes BuildCarShapes(const std::string& car);
Bytes BuildDamageShapes();
Bytes BuildCommonShapes();
Bytes BuildSkidShapes();

// A track's "staticenvmap.fsh": one sky-to-ground gradient the cars reflect.
Bytes BuildStaticEnvMap();
// Writes it into a track's folder (which must exist).
bool WriteStaticEnvMap(const std::string& trackDir, std::string* error);

// The car's damage bank ("animbank.o"): for each damage zone's animation n
// (1..10) the animation "anim_damage<n>_q", 16 frames that move the bones of
// the zone's part of the body (the body's vertices there follow them) in by
// their `push` (metres) as the zone's damage grows, and for the front and
// back zones buckle the hood or the trunk lid by `buckle` radians about x.
// No zone moves the root: a hit dents where it lands. (A corner's bone is
// moved by its side's zone and by its end's: the zone posed later wins.)
constexpr int kDamageBankZones = 10;
constexpr uint16_t kDamageBankFrames = 16;
struct DentSpec {
    int animation;
    std::vector<std::pair<std::string, std::array<float, 3>>> pushes;  // bone and push
    std::string panel;  // empty: none
    float buckle;
};
const std::vector<DentSpec>& DamageDents();
Bytes BuildDamageBank(const std::string& car);

// "car.viv" and "skin.viv" of a car as archive bytes.
Bytes BuildCarArchive(const std::string& car);
Bytes BuildSkinArchive(const std::string& car);

// Writes every car's files and common.fsh into the CARS folder (which must
// exist with the cars' folders); false with the reason in *error.
bool WriteDemoCarData(const std::string& carsDir, std::string* error);

// What other skinned demo models share with the cars.
// An axis-aligned box from lo to hi, each face lit from outside.
void AppendBox(std::vector<demomodel::Vertex>& out, const std::array<float, 3>& lo, const std::array<float, 3>& hi,
               uint32_t colour);
// An ellipsoid about c with radii r, and a tube from a (radius ra) to b
// (radius rb) closed at its ends: smooth-shaded, lit from outside.
void AppendEllipsoid(std::vector<demomodel::Vertex>& out, const std::array<float, 3>& c, const std::array<float, 3>& r,
                     uint32_t colour);
void AppendTube(std::vector<demomodel::Vertex>& out, const std::array<float, 3>& a, const std::array<float, 3>& b,
                float ra, float rb, uint32_t colour);
// A part of a skinned model: vertices at rest, moved by one bone (its palette
// entry is the bone's index in the skeleton).
struct SkinnedPart {
    std::string name;
    uint32_t bone = 0;
    std::vector<demomodel::Vertex> vertices;
};
// One primitive per part, each skinning its vertices by the animation
// buffer's matrices and drawing them lit and textured with the TAR; their
// methods are named "<prefix>.<part>". Returns the primitives in part order.
std::vector<uint32_t> AddSkinnedParts(elfobj::ObjectWriter& w, const std::string& prefix,
                                      const std::vector<SkinnedPart>& parts, uint32_t boneCount,
                                      const demomodel::LitTexturedInputs& in, uint32_t tar);

}  // namespace democar
