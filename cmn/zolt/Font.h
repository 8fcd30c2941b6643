// The renderer behind the platform library's glyph layout: each glyph becomes
// a textured screen-space quad (pre-transformed vertices), the quads of a run
// are batched in one vertex and index array shared by all fonts, and a run
// goes out in one indexed user-pointer draw. A run longer than the batch is
// drawn in several draws rather than written past the arrays.
//
// Each font's glyph sheet becomes a TAR. A sheet the device cannot take as it
// is (a format it lacks, or a height that is not a power of two) is converted
// first, into a shape the font owns until it is destroyed.
// Game thread only.
#pragma once
#include <cstdint>

#include "nixa/font.h"
#include "nixa/shape.h"

namespace ZOLT {

// The table to hand to FONT_setrenderer: draw glyph, begin, end, create,
// release.
const FONTRENDEROPS* GetFontRenderOps();

// The shape type sheets are converted to; 0 (the start value) means the type
// matching the back buffer, worked out the first time it is needed.
void SetFontShapeType(int type);
int GetFontShapeType();

// Glyphs per draw: the device's font batch limit when the first font was
// created, kept to what 16-bit indices can address.
uint32_t GetFontBatchCapacity();
// Fonts created and not yet destroyed.
int GetLiveFontCount();

}  // namespace ZOLT

// The sheet converted to the font shape type, its height rounded up to a power
// of two (the added rows are clear), in one block the font owns; null (with a
// report) when it cannot be converted. Free it with FONT_freeconvertedshape.
SHAPEHEADER* FONT_convertshapetype(const SHAPEHEADER* shape);
void FONT_freeconvertedshape(SHAPEHEADER* shape);
