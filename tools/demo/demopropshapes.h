// The shapes of the police props in the demo level ("levelG.o"): a police
// helicopter with a cabin, tail boom, fin and skids, its main and tail
// rotors, the barrels it drops and the spike strips; each with its texture
// for "level.fsh". Low-poly, made in code, the same on every run.
//
// Positions are in the model's own frame as the level draws it: z the other
// way round from the physics bodies'. The helicopter's nose is at +z, its
// tail at -z; the rotor models sit where the game turns them, in the
// helicopter's frame, so that they stay on the body as they spin.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/demo/demomodel.h"

namespace demoprops {

using demomodel::Vertex;

// The triangles (three vertices each, clockwise seen from outside) of the
// police prop model of that name; empty for any other name.
std::vector<Vertex> PoliceModel(const std::string& model);

// The texture (64 x 64) of the police prop texture of that shape name; an
// empty function for any other name.
constexpr int kTextureSize = 64;
std::function<uint32_t(int, int)> PoliceTexture(const std::string& shape);

}  // namespace demoprops
