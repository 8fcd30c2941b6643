// Test-only entry points of the car particles: fixed detail switches, fixed
// camera eyes, a data folder of the test's own and a hand-filled emitter table.
#pragma once
#include <cstddef>
#include <cstdint>

#include "Source/Game_Objects/car/CarParticle.h"

namespace CarParticleTestSeam {
// Null: the detail level's switches again.
void SetDetail(const CarParticle::Detail* detail);
// World eye positions used instead of the camera directors'; count 0: the directors' again.
void SetEyes(const VECTOR3* eyes, int count);
// The folder "Particle\..." is read from (with its trailing separator); null: the data root again.
void SetDataRoot(const char* root);
// A type's defaults read from a "particle.mpb" image into *out (cleared
// first); false when the image gives none for it.
bool ReadDefaults(const uint8_t* image, size_t size, const char* typeName, CarParticle::CarEffectEmitter* out);
// The emitter table made again from the data folder's "carfx.ini" over the
// defaults in these bytes instead of the folder's "particle.mpb".
void LoadSettingsFrom(const uint8_t* image, size_t size);
// Declares the first n emitters valid (after the test filled them in).
void SetEmitterCount(int n);
// The three render states the emitters point at: normal, additive, splatter.
const ZOLT::GeoPrimState* State(int which);
}  // namespace CarParticleTestSeam
