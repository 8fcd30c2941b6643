// The lamps' glow sprite and the demo track's lamps: a row along the outer
// edge of each compartment of the loop.
#pragma once
#include <array>
#include <vector>

#include "tools/formats/lightglowdat.h"
#include "tools/formats/shape.h"

// The soft round glow the cars' lamps ("glow" in CARS\common.fsh) and the
// track's lamps ("lightglows.fsh") draw: white, its alpha falling smoothly
// from full at the centre to nothing well inside the square's edges, so the
// sprite's square never shows (size x size, 32-bit).
ShapeBlock SoftGlowImage(int size = 32);
// The demo lamps of one compartment of the loop: a steady warm glow and a
// blinking amber one (every fourth lamp), lamps at the given points (the
// file's frame).
LightGlowDat DemoLightGlowDat(const std::vector<std::array<float, 3>>& lamps);
