// Writer for the front end's demo fonts: two faces drawn from one 5 x 7
// pixel alphabet (printable ASCII), "Editor" at twice its size and
// "Title24" at three times with strokes a pixel wider, as FNTF font files;
// the list "fonts.ini" that names them and the toolkit's font records
// "system/fonts.gdc" ("Body", "Heading" bold with a drop shadow, "Small"
// underlined).
#pragma once
#include <string>

#include "tools/writers/fntf.h"

namespace demofonts {

// The face: every printable ASCII character, each pixel of the 5 x 7
// alphabet drawn scale x scale; bold widens every stroke by one pixel.
FntfFont MakeFace(int scale, bool bold);

std::string FontsIniText();
std::string FontsGdcText();

// FRONTEND/Editor.ffn, FRONTEND/Title24.ffn and FRONTEND/fonts.ini under
// outDir, system/fonts.gdc beside them, and the Korean faces
// (demohangul.h) in FRONTEND/Korean (folders made when missing).
bool WriteDemoFonts(const std::string& outDir, std::string* error = nullptr);

}  // namespace demofonts
