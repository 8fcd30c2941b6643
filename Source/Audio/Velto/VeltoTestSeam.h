// For tests only: the clock and the two ticks, driven by hand.
#pragma once
#include <cstdint>

// The engine's millisecond clock (null: the platform timer's again).
void VELTOTEST_setclock(int32_t (*clock)());
void VELTOTEST_tasktick();
void VELTOTEST_soundtick();
// Ends the engine whatever its state, freeing its items (between tests).
void VELTOTEST_reset();
