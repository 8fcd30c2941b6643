// The demo's textures.
#pragma once
#include <string>

// Demo data: ZOLT/demo.fsh under `outDir` (made when missing), a few small
// textures in the formats the game uses: a packed 5:6:5 road with mip levels,
// a 32-bit sky, an 8-bit logo with a palette and a long name, a 1:5:5:5
// skid mark, a 4-bit marking with a 16-bit palette, a DXT1 kerb and an 8:8
// alpha-luminance glow. False with the reason in *error.
bool WriteDemoShapes(const std::string& outDir, std::string* error = nullptr);
