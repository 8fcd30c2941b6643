#pragma once
#include "platform/printfcheck.h"

// The game's trace output. It prints nothing in a shipped build; trace lines
// stay in the code for the developers.
int DebugPrintf(const char* format, ...) QRZ_PRINTF(1, 2);

// Damaged data the game refuses, or uses only in part: said once per file and
// run on the alert channel (PRINT_datafault), never in a message box. A
// compartment or an archive is taken again and again as a race goes on, so
// only the first refusal of `file` is said.
void ReportDataRefusal(const char* file, const char* format, ...) QRZ_PRINTF(2, 3);
// Forgets the files reported so far (each test starts afresh).
void ForgetDataRefusals();
