// Writer for the HUD's pictures: the shape file "HUDART.fsh" of the GUI art
// archive, single images in 32-bit ARGB, every side a power of two:
//   "DIAL" 128 x 128  a dark round dial with a lit metal rim and 25 ticks, none in the
//                     bottom quarter under the pivot (the readout's place)
//   "NDL " 8 x 64     a needle pointing up: a tapering orange blade its whole length
//   "MARK" 8 x 8      a red dial mark
//   "SHFT" 64 x 16    a rounded red "shift" lamp in a light frame
//   "MAPB" 128 x 128  the track map's face, drawn under the map
//   "MAPF" 128 x 128  the track map's metal frame, drawn over it, clear inside
// Every edge is smoothed over a pixel (anti-aliased).
// Layouts name them "[HUD:HUDART]DIAL" and so on.
#pragma once
#include <cstdint>

#include "tools/formats/bytes.h"

namespace hudart {

constexpr const char* kMemberName = "HUDART.fsh";
Bytes BuildHudArtFile();

// The pursuit meter's and the map's pictures, one ARGB pixel each: a star
// (16 x 16), the meter's bar and its blinking bar (128 x 8), the map's car
// arrow (16 x 16), all with smoothed edges.
uint32_t StarPixel(int x, int y);
uint32_t BarPixel(int x, int y);
uint32_t BlinkBarPixel(int x, int y);
uint32_t ArrowPixel(int x, int y);

}  // namespace hudart
