// The demo track: "Tracks.ini" naming it as track 10, and its folder with
// the compartment archives ("comp%02d.viv", each holding its "mesh.sim" of a
// loop road). Same bytes on every run.
#pragma once
#include <string>

#include "tools/writers/leveldat.h"
#include "tools/writers/meshsim.h"

constexpr const char* kDemoTrackName = "Demo";
constexpr int kDemoCompartments = 6;

std::string MakeTracksIni(const std::string& name, int id, int loop, float length);
// The loop road of the demo track.
LoopRoad DemoLoopRoad();
// The demo level: the start grid, police spawns, arrest spots, roadblocks,
// the sun and the start line on the loop, a static object beside the road,
// and the drive path round the loop (file frame: z stored negated).
LevelDat DemoLevel();
// Writes tracksDir/Tracks.ini, tracksDir/Demo/comp00.viv ... and
// tracksDir/Demo/level00/level.dat; false with the reason in *error.
bool WriteDemoTrack(const std::string& tracksDir, std::string* error);
