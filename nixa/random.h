// The six-word add-with-carry generator behind the game's random numbers.
// Each user keeps its own state; the seeding offsets are shared.
#pragma once
#include <cstdint>

struct RAND6 {
    uint32_t s[6];
};

void RAND6_seed(RAND6* r, uint32_t seed);
uint32_t RAND6_next(RAND6* r);
