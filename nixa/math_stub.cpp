// Stub of the math module: only its random generator, until vector math is built.
#include "nixa/math.h"
#include "nixa/random.h"

namespace {
RAND6 gState;
}

void MATH_seedrandom(uint32_t seed) { RAND6_seed(&gState, seed); }
uint32_t MATH_random() { return RAND6_next(&gState); }
