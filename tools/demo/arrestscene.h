// The arrest scene's content in ACTORS: the officer figure "Cop", the cars
// "BustedCar" and "PoliceCar" and the camera rig "Camera" (each a character
// folder like the demo characters, with a bank of scene animations all
// kScenesFrames long), their actor
// definitions, and the scene files "ActorDef\ArrestSeq1..3.ini" that place
// two or three officers around the busted car and the rig filming them.
// The cars are the race's first car as its model draws it: the busted car in
// its team paint (the game dresses it in the skin of the car raced), the
// police car in the police livery with a light bar.
// Same bytes on every run.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/formats/bytes.h"
#include "tools/formats/shape.h"
#include "tools/demo/demoactor.h"

namespace arrestscene {

// Scene animations 1..3: officers walking up to the left door, the right
// door and the back of the car; the rig's orbit of scene 1, 2 or 3.
constexpr int32_t kSceneAnimations = 3;
constexpr uint16_t kSceneFrames = 120;
constexpr float kSceneFps = 20.0f;
// Where each officer animation ends up, in the scene's frame (x across the
// car, z along its facing, y the hips' height).
struct Spot {
    float x, y, z;
};
Spot OfficerEnd(int animation);
Spot OfficerStart(int animation);
// The rig's orbit for a scene animation: radius, height and the angle (in
// degrees about y, 0 on the +z side) at its first and last frame, about the
// middle of the two cars, which it looks down at.
struct Orbit {
    float radius, height, from, to;
};
Orbit CameraOrbit(int animation);

const demoactor::Character& Officer();
const demoactor::Character& CameraRig();
// The busted car at the scene's centre facing +z (animation 1) and the
// police car pulled up behind it to its right, turned a little towards it
// (animation 2): lit models standing on y = 0, with their textures (as the
// car's texture file "Tex0.fsh" holds them).
const demoactor::Character& BustedCar();
const demoactor::Character& PoliceCar();
Spot CarSpot(int animation);
float CarHeading(int animation);  // degrees about y, from +z towards +x
std::vector<ShapeEntry> CarTextures(const demoactor::Character& c);
Bytes BuildCarModel(const demoactor::Character& c);
Bytes BuildCarBank();

Bytes BuildOfficerBank();
Bytes BuildCameraBank();
// The scene file n (1..3).
std::string SceneFileText(int n);

// Writes the characters, definitions and scene files under outDir/ACTORS
// (the folder and ActorDef exist or are made); false with the reason.
bool WriteArrestScenes(const std::string& outDir, std::string* error);

}  // namespace arrestscene
