// Writer for the HUD's pursuit art, a member of the GUI art archive:
// "HUDPURS.fsh" (single-image, 32-bit ARGB shapes; power-of-two sizes):
//   "STAR" 16 x 16  a gold star on transparent (a pursuit level)
//   "BAR " 128 x 8  the pursuit meter, blue into red from the left
//   "BAR2" 128 x 8  its blinking twin, bright red
//   "MARK" 16 x 16  a white arrow pointing up, for the map's car markers
//                   (the map tints it by the car's pursuit state)
#pragma once
#include "tools/writers/bytes.h"

namespace pursuitart {

constexpr const char* kMemberName = "HUDPURS.fsh";

Bytes BuildPursuitArtFile();

}  // namespace pursuitart
