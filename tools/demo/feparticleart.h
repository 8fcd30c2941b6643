// Writer for the menus' particle sprites: the shape file "FEPART.fsh" of the
// GUI art archive, single images in 32-bit ARGB, white so that the emitter's
// colours tint them:
//   "GLOW" 16 x 16  a soft round glow, opaque in the middle, clear at the edge
//   "SPRK" 16 x 16  a four-pointed sparkle with a small glowing heart
// Layouts name them "[FE:FEPART]GLOW" and "[FE:FEPART]SPRK".
#pragma once
#include "tools/formats/bytes.h"

namespace feparticleart {

constexpr const char* kMemberName = "FEPART.fsh";
Bytes BuildParticleArtFile();

}  // namespace feparticleart
