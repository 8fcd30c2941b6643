// The cars' particle data under the data root's "Particle" folder:
// "carfx.ini" (one section per effect type, "[a,r,g,b]" colours), the
// defaults file "particle.mpb" (emitters named like the types) and the images
// "particle.fsh" and "carfx.fsh". The demo set is fixed (no randomness).
#pragma once
#include <string>
#include <vector>

#include "tools/formats/bytes.h"
#include "tools/formats/particlempb.h"

// A shape file of 16 x 16 32-bit images with these names (4 characters at
// most): soft round puffs, except "sprk" (a hard dot).
Bytes BuildCarFxShapes(const std::vector<std::string>& names);
// The demo's defaults: emitters for dirt, sparks, grass, smoke, exhaust and
// the helicopter barrels' trail, dust, blast and sparks.
MpbFile DemoCarFxMpb();
std::string DemoCarFxIni();
// Writes Particle/{particle.fsh,carfx.fsh,particle.mpb,carfx.ini} under the
// data root (the folder is made when missing); false with the reason in *error.
bool WriteDemoCarFx(const std::string& dataRoot, std::string* error);
