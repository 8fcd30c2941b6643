// Writer for the demo's Korean fonts: the demo faces' printable ASCII plus a
// few Hangul syllables and compatibility jamo, each syllable built from its
// letters' small pictures placed as Hangul places them (the first consonant
// top-left, a vertical vowel to its right or a horizontal one below, the
// final consonant along the bottom). 16-bit codes in 16-byte glyph records,
// for the fonts manager's glyph-page cache.
#pragma once
#include <string>
#include <vector>

#include "tools/formats/fntf.h"

namespace demohangul {

// The Hangul characters the faces hold, in code order.
const std::vector<char16_t>& HangulCodes();

// The ASCII face of the demo fonts at that scale with the Hangul glyphs
// added, each scale x 7 pixels square on a cell of scale x 8.
FntfFont MakeFace(int scale, bool bold);

// FRONTEND/Korean/Editor.ffn and FRONTEND/Korean/Title24.ffn under outDir:
// the faces a Korean run loads in place of the demo fonts.
bool WriteKoreanFonts(const std::string& outDir, std::string* error = nullptr);

}  // namespace demohangul
