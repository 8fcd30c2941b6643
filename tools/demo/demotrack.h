// The demo track: "Tracks.ini" naming it as track 10, and its folder with
// the compartment archives ("comp%02d.viv", each holding its "mesh.sim" of a
// loop road, its lamps and its effects). Same bytes on every run.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/formats/leveldat.h"
#include "tools/formats/meshsim.h"
#include "tools/formats/particlempb.h"
#include "tools/formats/viv.h"

constexpr const char* kDemoTrackName = "Demo";
constexpr int kDemoCompartments = 6;

std::string MakeTracksIni(const std::string& name, int id, int loop, float length);
// The demo's track list: its one looped track with the loop's length.
std::string DemoTracksIni();
// The loop road of the demo track.
LoopRoad DemoLoopRoad();
// The demo level: the start grid, police spawns, arrest spots, roadblocks,
// the sun and the start line on the loop, a static object beside the road,
// and the drive path round the loop (file frame: z stored negated).
LevelDat DemoLevel();
// The lamp positions of one compartment of the demo loop (the file's frame).
std::vector<std::array<float, 3>> DemoLamps(const LoopRoad& road, size_t compartment, size_t compartments);
// The effects of one compartment of the demo loop ("particle.mpb" of its
// archive, textured from "particle.fsh"): a column of smoke beside the outer
// edge in the middle of the compartment, and in even compartments a fountain
// of sparks a little further on. Positions in the drawing frame (z negated).
MpbFile DemoCompartmentParticles(const LoopRoad& road, size_t compartment, size_t compartments);
// The members of compartment k's archive "comp%02d.viv" (parts: the demo
// loop's faces by compartment): its road mesh, lamps and effects.
std::vector<VivMember> DemoCompartmentMembers(const std::vector<std::vector<MeshSimFace>>& parts, size_t k);
// The render geometry of one compartment: the model "compNN" with the part
// "opaque" drawing the faces (file frame: z negated) and, along every edge
// the mesh marks as a wall, a barrier 1.1 m high (red and white blocks over
// concrete), with the demo render method, which the object imports.
Bytes BuildCompartmentObject(const std::vector<MeshSimFace>& faces, int index);
// "comp00.o" ... of the demo track, in compartment order.
std::vector<Bytes> DemoCompartmentObjects();
// The common CRC-32 of the bytes.
uint32_t DemoChecksum(const Bytes& bytes);
// "persist.viv": the track, sky and light-glow shapes, and the track and sky
// models ("trackg.o": a ground plane, "skyg.o": a box of sky round the
// camera whose sides reach below the horizon).
Bytes BuildDemoPersist();
// The demo props: type name, level model name and texture shape; level.dat
// names the models, "levelG.o" holds them, "level.fsh" their textures.
struct DemoPropModel {
    const char* type;
    const char* model;
    const char* shape;
    float half[3];
};
extern const DemoPropModel kDemoPropModels[3];
// The police props, listed after the road-side props in this order: the
// helicopter with its two rotors, five barrels it drops and two spike
// strips. They wait out of sight under the ground until the police use them.
extern const DemoPropModel kDemoPoliceProps[10];
// The roadblock spots' positions along the loop (fractions of a lap).
extern const float kDemoRoadblockSpots[3];
// "level.fsh": one picture per prop type (road-side, then police: the
// police ones from demopropshapes.h).
Bytes BuildDemoLevelShapes();
// "levelG.o": per prop type its model drawn with the demo render method,
// textured from the level shapes (imported, not held): the road-side props
// boxes of their half extents, the police props their own shapes
// (demopropshapes.h) with bounds that hold them.
Bytes BuildDemoLevelModels();
// "drvpath.ini" (compartment count, start node, compartment ids) and
// "lighting.ini" (glow and shadow values, per-compartment fog, the cars' lights).
std::string MakeDrvPathIni(int compartments);
std::string MakeLightingIni(int compartments);
// Writes tracksDir/Tracks.ini, tracksDir/Demo/comp00.viv, comp00.o ...,
// persist.viv and tracksDir/Demo/level00/level.dat, level.fsh, levelG.o,
// aipaths.dat, drvpath.ini and lighting.ini; false with the reason in *error.
bool WriteDemoTrack(const std::string& tracksDir, std::string* error);
