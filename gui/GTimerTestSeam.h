// Test seam of the toolkit timers: a clock the test steps by hand, and the
// number of live timers.
#pragma once
#include <cstdint>

#include "gui/GTimer.h"

// Replaces the platform tick count and tick rate; null functions restore them.
void GUI_SetClock(uint32_t (*tickCount)(), uint32_t (*tickRate)());
uint32_t GUI_GetTimerCount();
