// Library-internal pieces of model drawing.
#pragma once

namespace ZOLTInternal {

// The bounds block a drawing model fills from its two bounds vectors: the
// first vector on the diagonal, second minus first in the last row, 1 in
// the corner. Nothing reads it on this platform; it is kept for content
// that links against it.
extern float gBoundsConstants[16];
void SetBoundsConstants(const float first[4], const float second[4]);

}  // namespace ZOLTInternal
