// Writer for the menus' drawn art: the shape file "MENUART.fsh" of the GUI
// art archive (single-image, 32-bit ARGB shapes), which layouts name as
// "[GUI:MENUART]BACK" and so on.
//   "BACK" 512 x 512  the menus' backdrop, drawn for a 640 x 480 screen: a
//                     dusk sky over a city skyline, a road running to the
//                     horizon with its lines and the lights of cars on it
//   "LOAD" 512 x 512  the loading screen's backdrop: the same road at night
//   "LOGO" 512 x 128  the game's name, set in DejaVu Sans Bold Oblique with a
//                     gold fill, a dark outline and a police light bar
//   "BTUP" 256 x 64   a button at rest: dark blue glass, light rim
//   "BTFO" 256 x 64   with the focus: amber, glowing rim
//   "BTDN" 256 x 64   pressed: deeper amber, shaded from the top
//   "BTDI" 256 x 64   greyed: dim slate, half see-through
//   "PANL" 128 x 128  a panel: dark glass with a thin light edge
// Same bytes on every run (for the same typeface file).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/formats/bytes.h"

namespace menuart {

constexpr const char* kMemberName = "MENUART.fsh";

// The shape file; empty with the reason in *error when the typeface cannot
// be read.
Bytes BuildMenuArtFile(std::string* error = nullptr);

// The backdrops' road scene for the intro movie, w x h ARGB pixels (rows
// top first), without what moves on the road: `dusk` from the loading
// screen's night (0) to the menus' dusk (1, the sun up).
std::vector<uint32_t> RoadScenePixels(int w, int h, float dusk);
// The scene with its traffic over it: the road's dashes and the cars' light
// trails, moved along by `travel` (towards the viewer, a whole cycle from 0
// to 1).
std::vector<uint32_t> WithRoadTraffic(const std::vector<uint32_t>& scene, int w, int h, float travel);
// "LOGO" as ARGB pixels; empty with the reason when the typeface cannot be
// read.
std::vector<uint32_t> LogoPixels(int* w, int* h, std::string* error = nullptr);

}  // namespace menuart
