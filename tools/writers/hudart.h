// Writer for the HUD's pictures: the shape file "HUDART.fsh" of the GUI art
// archive, single images in 32-bit ARGB, every side a power of two:
//   "DIAL" 128 x 128  a dark round dial with a light rim and 16 ticks
//   "NDL " 8 x 64     a needle pointing up: an orange blade its whole length
//   "MARK" 8 x 8      a red dial mark
//   "SHFT" 64 x 16    a red "shift" lamp with a light border
// Layouts name them "[HUD:HUDART]DIAL" and so on.
#pragma once
#include "tools/writers/bytes.h"

namespace hudart {

constexpr const char* kMemberName = "HUDART.fsh";
Bytes BuildHudArtFile();

}  // namespace hudart
