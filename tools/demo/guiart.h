// Writer for the front end's art: the GUI art archive
// "FRONTEND/gui/guiart.viv" with a single-image shape file and an atlas
// shape file, and the toolkit's palette file "system/Palettes.gdc".
//
// GUIICONS.fsh (single-image, 32-bit ARGB shapes):
//   "DISC" 32 x 32  a yellow disc on transparent, centre (16, 16)
//   "CHEK" 16 x 16  a 4 x 4 blue and white checker
//   "WIDE" 24 x 16  not a power of two in width (draws nothing)
// GUIATLAS.fsh (atlas: 1 x 1 placeholders, "MAIN" last):
//   "RED " (0, 0, 16, 16)  red, "GRN " (16, 0, 16, 16) green,
//   "BLU " (0, 16, 16, 16) blue, "UP" (long name "UP") (16, 16, 16, 16) a
//   white arrow on magenta; "MAIN" 32 x 32 holds the four squares.
// HUDART.fsh: the HUD's dials, needle and marks (tools/demo/hudart.h).
// TRACKS.fsh, TRACKDIR.fsh: the track selection's pictures (tools/demo/trackart.h).
// HUDPURS.fsh (single-image, the HUD's pursuit art):
//   "STAR" 16 x 16  a gold star on transparent (a pursuit level)
//   "BAR " 128 x 8  the pursuit meter, blue into red from the left
//   "BAR2" 128 x 8  its blinking twin, bright red
//   "MARK" 16 x 16  a white arrow pointing up, centre (8, 8), for the map's
//                   car markers (the map tints it by the car's state)
// MENUART.fsh: the menus' backdrops, the game's name, buttons and panels
// (tools/demo/menuart.h).
// FEPART.fsh: the menus' particle sprites (tools/demo/feparticleart.h).
// CARTHUMB.fsh, CARLOGO.fsh: the car selection's thumbnails and badges
// (tools/demo/carart.h).
// Palettes.gdc: "Demo" (CLRS_NORMAL, CLRS_FOCUS, CLRS_SELECTED, CLRS_BACKGROUND
// and CLRS_EDGE set),
// "DemoButton" (grey buttons' label colours) and "EdgeOnly" (only CLRS_EDGE).
#pragma once
#include <string>

#include "tools/formats/bytes.h"

namespace guiart {

Bytes BuildSingleImageFile();
Bytes BuildAtlasFile();
Bytes BuildPursuitArtFile();
// The palette file's text.
std::string PalettesText();

// The archive under outDir + "/FRONTEND/gui" and the palette file under
// outDir + "/system" (folders made when missing).
bool WriteDemoGuiArt(const std::string& outDir, std::string* error = nullptr);

}  // namespace guiart
