// Vector math and the platform's random generator (the generator only, for now).
#pragma once
#include <cstdint>

void MATH_seedrandom(uint32_t seed);
uint32_t MATH_random();
