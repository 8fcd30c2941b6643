// Writer for the front end's demo fonts: "Editor" (DejaVu Sans, 20 pixels
// to the em) and "Title24" (DejaVu Sans Bold, 26), rasterised with FreeType
// (rasterfont.h) with a dark halo round the strokes, as FNTF font files with
// the typeface's licence beside them; the list "fonts.ini" that names them
// and the toolkit's font records "system/fonts.gdc" ("Body", "Heading" with
// a drop shadow, "Small" underlined). MakeFace keeps a blocky 5 x 7 pixel
// alphabet for fixtures that want glyphs of known shape.
#pragma once
#include <string>

#include "tools/formats/fntf.h"

namespace demofonts {

// The path of a typeface file of the DejaVu family the demo is set in.
std::string TypefacePath(const std::string& file);

// The face: every printable ASCII character, each pixel of the 5 x 7
// alphabet drawn scale x scale; bold widens every stroke by one pixel.
FntfFont MakeFace(int scale, bool bold);

std::string FontsIniText();
std::string FontsGdcText();

// FRONTEND/Editor.ffn, FRONTEND/Title24.ffn, FRONTEND/DejaVu-licence.txt
// and FRONTEND/fonts.ini under
// outDir, system/fonts.gdc beside them, and the Korean faces
// (demohangul.h) in FRONTEND/Korean (folders made when missing).
bool WriteDemoFonts(const std::string& outDir, std::string* error = nullptr);

}  // namespace demofonts
