// For tests only: the engine's pick with history, called directly.
#pragma once
#include <cstdint>

// A value below n, avoiding the recent picks of the same key (and recorded
// among them).
int32_t SPEECHTEST_pick(int32_t n, int32_t key);
