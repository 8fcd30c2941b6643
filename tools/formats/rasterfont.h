// Glyph fonts rasterised from an outline typeface file (TrueType, through
// FreeType): characters 32 to 126 and 160 to 255, hinted lightly, with the
// face's kerning pairs, each glyph's coverage in the sheet's 16 levels and,
// when asked, a dark halo round every stroke so the text reads over any
// picture behind it.
//
// The sheet's palette then holds two ramps (the text colour tints both):
//   0       clear
//   1..4    the halo alone: black, more opaque towards the stroke
//   5..15   the stroke's coverage over the halo: grey into white, opaque
// Without the halo, 1..15 are white with rising alpha (the font record's
// default palette).
// The same typeface file and FreeType give the same bytes on every run.
#pragma once
#include <string>
#include <vector>

#include "tools/formats/fntf.h"

namespace rasterfont {

struct FaceStyle {
    int pixelSize = 16;  // the em square in texels
    bool halo = false;   // a dark outline round the strokes
};

// The font of the typeface at `ttfPath`; false with the reason in *error.
bool RasteriseFace(const std::string& ttfPath, const FaceStyle& style, FntfFont* out, std::string* error);

// A line of text (8-bit characters) set in the typeface at `pixelSize`,
// kerned: its coverage (0..1) row by row, `width` x `height` texels with
// the baseline at `baseline`. False with the reason in *error.
struct TextImage {
    int width = 0, height = 0, baseline = 0;
    std::vector<float> coverage;
    float At(int x, int y) const {
        return x < 0 || y < 0 || x >= width || y >= height ? 0.0f : coverage[size_t(y) * size_t(width) + size_t(x)];
    }
};
bool RasteriseText(const std::string& ttfPath, int pixelSize, const std::string& text, TextImage* out,
                   std::string* error);

}  // namespace rasterfont
