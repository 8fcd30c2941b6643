// The demo level's particles: "particle.mpb" and "particle.fsh".
#pragma once
#include <string>

#include "tools/formats/bytes.h"
#include "tools/formats/particlempb.h"

// The demo level's emitters: a smoke column and a fountain of sparks in
// on/off phases beside the start of the loop, and a steam vent.
MpbFile DemoParticleMpb();
// "particle.fsh": the demo effects' textures (a soft round puff "smok" and a
// spark "sprk", 32-bit with alpha).
Bytes BuildDemoParticleShapes();
// Writes particle.mpb and particle.fsh into the level folder; false with the
// reason in *error.
bool WriteDemoParticles(const std::string& levelFolder, std::string* error);
