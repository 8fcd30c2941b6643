// Writer for the car selection screen's art, drawn from the demo cars
// themselves (each car's size and its first paint), for the GUI art archive:
//
// CARTHUMB.fsh (single-image, 32-bit ARGB, 64 x 32 each): the strip's
//   thumbnails, a side view of the car in its first paint on a dark plate
//   "hsvx" car 0 ("hsvcgts"), "ford" car 1 ("ts50"), "ferr" any other car
//   (the same outline in grey)
// CARLOGO.fsh (single-image, 64 x 32 each): the makers' badges, an oval in
//   the car's paint with a light rim and a mark of the car's own
//   "hsvc" car 0 (a chevron), "ts50" car 1 (three bars), "mode" any other
//   car (grey, no mark)
//
// The layouts name them "gui:CARTHUMB" and "gui:CARLOGO".
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/formats/bytes.h"
#include "tools/formats/viv.h"

namespace carart {

constexpr int kThumbWidth = 64, kThumbHeight = 32;
constexpr int kLogoWidth = 64, kLogoHeight = 32;
constexpr uint32_t kPlateColour = 0xFF181C28u;   // behind a thumbnail
constexpr uint32_t kWheelColour = 0xFF101010u;
constexpr uint32_t kRimColour = 0xFFB8B8C0u;
constexpr uint32_t kGlassColour = 0xFF90B0D0u;
constexpr uint32_t kOtherCarColour = 0xFF808080u;

// A thumbnail pixel of a car of that size (metres) and paint.
uint32_t ThumbnailPixel(float halfLength, float height, float wheelRadius, uint32_t paint, int x, int y);
// A badge pixel: mark 0 a chevron, 1 three bars, anything else none.
uint32_t LogoPixel(uint32_t paint, int mark, int x, int y);

Bytes BuildThumbnailFile();
Bytes BuildLogoFile();
// Both files as members of the GUI art archive.
std::vector<VivMember> ArchiveMembers();

}  // namespace carart
