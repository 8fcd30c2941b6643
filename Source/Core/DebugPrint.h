#pragma once
#include "platform/printfcheck.h"

// The game's trace output. It prints nothing in a shipped build; trace lines
// stay in the code for the developers.
int DebugPrintf(const char* format, ...) QRZ_PRINTF(1, 2);
